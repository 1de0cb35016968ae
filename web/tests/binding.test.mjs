// The WebAssembly binding against the native build: the same status,
// messages, output and listing for every build command of every example and
// for a table of small programs, and what the binding itself adds (files as
// bytes or text, definitions, the format, no output after a failure).
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { load_assembler, native_kestrel, root, site_missing } from "./site.mjs";

const skip = site_missing || (existsSync(native_kestrel) ? false : `no native build at ${native_kestrel}`);
const examples = join(root, "examples");

// Runs the native assembler in a fresh directory holding `files` (and the
// examples, as from the top of the repository) with `args`, plus a listing.
function run_native(args, files = {}) {
  const dir = mkdtempSync(join(tmpdir(), "kestrel-web-"));
  try {
    symlinkSync(examples, join(dir, "examples"));
    for (const [name, contents] of Object.entries(files)) writeFileSync(join(dir, name), contents);
    const output = args[args.indexOf("-o") + 1];
    const listing = args.includes("-l") ? args[args.indexOf("-l") + 1] : "native.lst";
    const run = spawnSync(native_kestrel, args.includes("-l") ? args : [...args, "-l", listing], { cwd: dir });
    const read = (name) => (existsSync(join(dir, name)) ? new Uint8Array(readFileSync(join(dir, name))) : new Uint8Array(0));
    return { status: run.status, messages: run.stderr.toString(), output: read(output), listing: read(listing) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function run_binding(kestrel, files, format, definitions, syntax = "kestrel") {
  const { status, messages, output, listing } = kestrel.assemble(files, format, definitions, syntax);
  return { status, messages, output, listing };
}

// The arguments of each "; Build: ./build/kestrel ARGS" line of an example's header.
function build_commands(source) {
  return [...source.matchAll(/^; Build[^:]*: \.\/build\/kestrel (.*)$/gm)].map((m) => m[1].split(/\s+/));
}

// The files an example reads, under the names it gives them.
function example_files(source_name) {
  const files = { "main.asm": readFileSync(join(examples, source_name)) };
  for (const name of readdirSync(examples)) {
    if (!name.endsWith(".asm")) files[`examples/${name}`] = readFileSync(join(examples, name));
  }
  return files;
}

test("every build command of every example gives the native bytes and listing", { skip }, async () => {
  const kestrel = await load_assembler();
  const sources = readdirSync(examples).filter((name) => name.endsWith(".asm"));
  assert.ok(sources.length >= 3, `examples: ${sources}`);
  for (const name of sources) {
    const commands = build_commands(readFileSync(join(examples, name), "utf8"));
    assert.ok(commands.length > 0, `${name} has no build command`);
    for (const args of commands) {
      const format = args.includes("-f") ? args[args.indexOf("-f") + 1] : "bin";
      const definitions = args.filter((word) => word.startsWith("-d")).map((word) => word.slice(2));
      const syntax = args.includes("--syntax=nasm") ? "nasm" : "kestrel";
      const native = run_native(args);
      assert.equal(native.status, 0, `${args.join(" ")}: ${native.messages}`);
      assert.deepEqual(run_binding(kestrel, example_files(name), format, definitions, syntax), native, args.join(" "));
    }
  }
});

// Small programs, each assembled by both builds from main.asm.
const programs = [
  { what: "an error and a warning-free line", source: "mov ax, 1\nmov ax,\n", format: "bin" },
  { what: "a jump too long for its short form", source: "jmp short far_away\ntimes 200 nop\nfar_away: ret\n", format: "bin" },
  { what: "a .COM origin", source: "here: mov dx, here\nret\n", format: "com" },
  { what: "a definition on the command line", source: "%if LOUD\ndb 'LOUD'\n%else\ndb 'quiet'\n%endif\n", format: "bin", definitions: ["LOUD=1"] },
  { what: "a definition that is no constant", source: "db 1\n", format: "bin", definitions: ["X=Y+1"] },
  { what: "an include file that is missing", source: '%include "absent.inc"\n', format: "bin" },
  { what: "INCBIN of bytes that are not UTF-8", source: 'incbin "bytes.bin"\n', format: "bin", files: { "bytes.bin": new Uint8Array([0x00, 0x80, 0xff, 0x0d, 0x0a, 0x1a]) } },
  { what: "an unknown format", source: "nop\n", format: "exe" },
  { what: "text that is not ASCII in a string", source: 'db "grüße"\n', format: "bin" },
  { what: "a program in NASM's language", source: "msg db 'Hi', 0Ah\nstart mov si, msg\njmp start\n", format: "com", syntax: "nasm" },
  { what: "NASM's language refused where kestrel's is read", source: "msg db 'Hi', 0Ah\n", format: "bin", syntax: "kestrel" },
];

test("small programs give the native status, messages, bytes and listing", { skip }, async () => {
  const kestrel = await load_assembler();
  for (const { what, source, format, definitions = [], files = {}, syntax = "kestrel" } of programs) {
    const args = ["-f", format, "main.asm", "-o", "main.bin", "-l", "main.lst", ...definitions.map((d) => `-d${d}`),
      `--syntax=${syntax}`];
    const native = run_native(args, { "main.asm": source, ...files });
    assert.deepEqual(run_binding(kestrel, { "main.asm": source, ...files }, format, definitions, syntax), native, what);
  }
});

test("a failed run leaves no output and no listing, and the next run starts afresh", { skip }, async () => {
  const kestrel = await load_assembler();
  const failed = run_binding(kestrel, { "main.asm": "here: nop\nhere: nop\n" }, "bin", []);
  assert.equal(failed.status, 1);
  assert.match(failed.messages, /^Error: .* at line 2\n$/);
  assert.equal(failed.output.length, 0);
  assert.equal(failed.listing.length, 0);
  // Labels of one run (the command line's included) are unknown to the next.
  const probe = { "main.asm": "%ifdef X\ndb X\n%else\ndb 0xEE\n%endif\n" };
  assert.deepEqual([...run_binding(kestrel, probe, "bin", ["X=7"]).output], [7]);
  assert.deepEqual([...run_binding(kestrel, probe, "bin", []).output], [0xee]);
});

test("an output stays as it was when the module runs again", { skip }, async () => {
  const kestrel = await load_assembler();
  const first = kestrel.assemble({ "main.asm": "db 1, 2, 3\n" }, "bin", [], "kestrel").output;
  kestrel.assemble({ "main.asm": "times 100000 db 9\n" }, "bin", [], "kestrel");
  assert.deepEqual([...first], [1, 2, 3]);
});
