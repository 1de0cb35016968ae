// Tokenises the examples and the lines of highlight_cases.json with the
// TextMate engine of VS Code (vscode-textmate over vscode-oniguruma) and checks
// the innermost scope of each token there. Run with `node --test` here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import vsctm from 'vscode-textmate';
import oniguruma from 'vscode-oniguruma';

const root = fileURLToPath(new URL('../../../', import.meta.url));
const cases = JSON.parse(readFileSync(path.join(root, 'tests/editors/highlight_cases.json'), 'utf8'));
const grammar_path = path.join(root, 'editors/textmate/kestrel.tmLanguage.json');

async function load_grammar() {
  const wasm = readFileSync(createRequire(import.meta.url).resolve('vscode-oniguruma/release/onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scope) =>
      scope === 'source.kestrel' ? vsctm.parseRawGrammar(readFileSync(grammar_path, 'utf8'), grammar_path) : null,
  });
  return registry.loadGrammar('source.kestrel');
}

const grammar = await load_grammar();

// The innermost scope at every character of the line ('' where only the
// grammar's own scope applies), and the rule stack after the line.
function tokenise(text, stack) {
  const result = grammar.tokenizeLine(text, stack);
  const innermost = [];
  for (const token of result.tokens) {
    const scope = token.scopes.length > 1 ? token.scopes[token.scopes.length - 1] : '';
    for (let i = token.startIndex; i < Math.min(token.endIndex, text.length); ++i) innermost[i] = scope;
  }
  return { innermost, stack: result.ruleStack };
}

// What is wrong with the tokens of one line, as messages.
function check_tokens(where, text, innermost, tokens) {
  const failures = [];
  for (const [token, kind] of tokens) {
    const start = text.indexOf(token);
    if (start < 0) {
      failures.push(`${where}: "${token}" is not in the line`);
      continue;
    }
    const expected = cases.classes[kind].textmate;
    for (let i = start; i < start + token.length; ++i) {
      if (innermost[i] !== expected) {
        const found = innermost[i] || 'plain';
        failures.push(`${where}: "${token}" at column ${i + 1} is ${found}, not ${expected || 'plain'}`);
        break;
      }
    }
  }
  return failures;
}

test('every example tokenises with no construct left open at the end of a line', () => {
  const failures = [];
  const examples = readdirSync(path.join(root, 'examples')).filter((name) => /\.(asm|inc)$/.test(name));
  assert.notEqual(examples.length, 0);
  for (const name of examples) {
    const lines = readFileSync(path.join(root, 'examples', name), 'utf8').split('\n');
    let stack = vsctm.INITIAL;
    lines.forEach((text, index) => {
      const where = `examples/${name}:${index + 1}`;
      const result = tokenise(text, stack);
      if (result.stack.depth !== 1) failures.push(`${where}: the line ends inside a construct`);
      for (const example of cases.examples.filter((entry) => entry.file === name && text.includes(entry.find))) {
        failures.push(...check_tokens(where, text, result.innermost, example.tokens));
      }
      stack = result.stack;
    });
  }
  assert.deepEqual(failures, []);
});

test('every example line of the table is found', () => {
  const missing = cases.examples.filter(
    (entry) => !readFileSync(path.join(root, 'examples', entry.file), 'utf8').includes(entry.find),
  );
  assert.deepEqual(missing, []);
});

test('the lines of the table, each on its own, give their tokens the scopes of their classes', () => {
  const failures = [];
  for (const { text, tokens } of cases.lines) {
    const result = tokenise(text, vsctm.INITIAL);
    if (result.stack.depth !== 1) failures.push(`${text}: the line ends inside a construct`);
    failures.push(...check_tokens(text, text, result.innermost, tokens));
  }
  assert.deepEqual(failures, []);
});

test('the language configuration folds conditional blocks, nested ones too, and nothing else', () => {
  const configuration_path = path.join(root, 'editors/textmate/language-configuration.json');
  const configuration = JSON.parse(readFileSync(configuration_path, 'utf8'));
  const start = new RegExp(configuration.folding.markers.start);
  const end = new RegExp(configuration.folding.markers.end);
  const lines = ['%if HEX', '  %IfNDef LOUD', '%ELSE', '%endif', '  %ENDIF ; done',
                 '%include "a.inc"', 'iffy: nop', 'nop ; %endif'];
  const marks = lines.map((text) => (start.test(text) ? 'start' : end.test(text) ? 'end' : ''));
  assert.deepEqual(marks, ['start', 'start', '', 'end', 'end', '', '', '']);
});
