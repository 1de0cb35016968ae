// Where the tests find the built site and the native assembler, how they load
// the site's WebAssembly module into node, and how they serve the site to the
// system's Chromium.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { get } from "node:http";
import { createRequire } from "node:module";
import { createServer } from "node:net";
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

const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";
const puppeteer = await import("puppeteer-core").then((module) => module.default, () => null);

// Why the site cannot be opened in a browser here, or false when it can.
export const browser_missing = site_missing ||
  (puppeteer === null && "puppeteer-core is not installed (npm ci in web/)") ||
  (!existsSync(chromium) && `no Chromium at ${chromium} (Debian: apt-get install chromium)`) ||
  (spawnSync("python3", ["--version"]).status !== 0 && "python3 is not installed");

function free_port() {
  return new Promise((resolve) => {
    const probe = createServer().listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function answers(url) {
  return new Promise((resolve) => {
    get(url, (response) => resolve(response.statusCode === 200)).on("error", () => resolve(false));
  });
}

// The site served as the README says, by python3 -m http.server on the
// loopback address, and the system's Chromium without a network of its own.
// Gives {origin, browser, close()}.
export async function open_site() {
  const port = await free_port();
  const origin = `http://127.0.0.1:${port}`;
  const server = spawn("python3", ["-m", "http.server", "-d", site, "--bind", "127.0.0.1", String(port)], { stdio: "ignore" });
  for (let tries = 0; !(await answers(`${origin}/`)); ++tries) {
    if (tries === 100) {
      server.kill();
      throw new Error("python3 -m http.server did not answer");
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  return {
    origin,
    browser,
    async close() {
      await browser.close();
      server.kill();
    },
  };
}
