// Where the tests find the built site and the native assembler, and how they
// load the site's WebAssembly module into node.
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

export const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// bash web/build.sh build-web, unless KESTREL_SITE names another site.
export const site = resolve(process.env.KESTREL_SITE ?? join(root, "build-web"));
export const native_kestrel = resolve(process.env.KESTREL_BINARY ?? join(root, "build/kestrel"));

export const site_missing = existsSync(join(site, "kestrel.wasm"))
  ? false
  : `the site is not built (bash web/build.sh ${site})`;

// The module factory of the site's kestrel.js. The file is a script for a
// worker's importScripts, so it runs here as a CommonJS script would.
export async function load_assembler() {
  const file = join(site, "kestrel.js");
  const module = { exports: {} };
  const wrapped = vm.runInThisContext(`(function (module, exports, require, __filename, __dirname) {${readFileSync(file, "utf8")}\n})`, { filename: file });
  wrapped(module, module.exports, createRequire(file), file, site);
  // The bytes are given, so that the module does not fetch its own file.
  return module.exports({ wasmBinary: readFileSync(join(site, "kestrel.wasm")) });
}
