// kestrel's language for CodeMirror: the highlighting, from the word lists
// that the editor files are generated from, and the marks on lines in error.
import { StreamLanguage, HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { StateEffect, StateField, RangeSetBuilder } from "@codemirror/state";
import { Decoration, EditorView } from "@codemirror/view";
import { tags } from "@lezer/highlight";
import words from "../../editors/kestrel-words.json";

// Token style of each word list; the lists hold upper-case words and the
// language folds everything outside quotes to upper case.
const styles = [
  ["mnemonics", "keyword"],
  ["registers", "atom"],
  ["segment_registers", "atom"],
  ["size_words", "typeName"],
  ["directives", "meta"],
  ["preprocessor", "meta"],
];
const style_of_word = new Map(styles.flatMap(([list, style]) => words[list].map((word) => [word, style])));

// A line: [label:] [statement] [; comment]. Words run up to a blank or an
// operator; a word ending in ':' at the start of a line defines a label.
const kestrel_stream = {
  name: "kestrel",
  token(stream) {
    if (stream.eatSpace()) return null;
    if (stream.match(";")) {
      stream.skipToEnd();
      return "comment";
    }
    const quote = stream.peek();
    if (quote === "'" || quote === '"') {
      stream.next();
      let escaped = false;
      for (let c = stream.next(); c !== undefined; c = stream.next()) {
        if (c === quote && !escaped) break;
        escaped = c === "\\" && !escaped;
      }
      return "string";
    }
    if (stream.match(/^(0x[0-9a-f]+|[0-9][0-9a-f]*h|[0-9]+)\b/i)) return "number";
    if (stream.match(/^[%.\w$@?]+:?/)) {
      const word = stream.current();
      if (word.endsWith(":")) return stream.start === stream.lineStart ? "labelName" : null;
      return style_of_word.get(word.toUpperCase()) ?? (word.startsWith("$") ? "number" : "variableName");
    }
    stream.next();
    return "operator";
  },
};

const kestrel_highlight = HighlightStyle.define([
  { tag: tags.keyword, color: "#7c3aed", fontWeight: "bold" },
  { tag: tags.atom, color: "#0369a1" },
  { tag: tags.typeName, color: "#b45309" },
  { tag: tags.meta, color: "#be123c" },
  { tag: tags.labelName, color: "#15803d", fontWeight: "bold" },
  { tag: tags.string, color: "#a16207" },
  { tag: tags.number, color: "#0f766e" },
  { tag: tags.comment, color: "#6b7280", fontStyle: "italic" },
  { tag: tags.operator, color: "#475569" },
]);

export const kestrel_language = [StreamLanguage.define(kestrel_stream), syntaxHighlighting(kestrel_highlight)];

// The lines in error, as 1-based line numbers; replaced after every assembly.
export const set_error_lines = StateEffect.define();

const error_line = Decoration.line({ class: "cm-error-line" });

export const error_lines = StateField.define({
  create: () => Decoration.none,
  update(marks, transaction) {
    marks = marks.map(transaction.changes);
    for (const effect of transaction.effects) {
      if (!effect.is(set_error_lines)) continue;
      const builder = new RangeSetBuilder();
      const lines = [...new Set(effect.value)].filter((n) => n >= 1 && n <= transaction.state.doc.lines);
      for (const number of lines.sort((a, b) => a - b)) builder.add(transaction.state.doc.line(number).from, transaction.state.doc.line(number).from, error_line);
      marks = builder.finish();
    }
    return marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});
