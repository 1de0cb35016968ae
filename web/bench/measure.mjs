// Measures the playground in the system's Chromium: for the largest example
// and for the benchmark's full-size program, the time from a keystroke to the
// updated listing, the assembly alone (in the worker), the time from a
// keystroke to the next frame the page paints, and the longest task on the
// page's thread; then the size of the site. Prints a Markdown table.
//
// Usage (from web/, after bash web/build.sh build-web):  node bench/measure.mjs
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateRawSync } from "node:zlib";
import { browser_missing, open_site, root, site } from "../tests/site.mjs";

const keystrokes = 20;

if (browser_missing) {
  console.error(`cannot measure: ${browser_missing}`);
  process.exit(1);
}

function fragment(program) {
  return deflateRawSync(JSON.stringify(program)).toString("base64url");
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The example with the most lines, with the files it includes.
function largest_example() {
  const examples = join(root, "examples");
  const names = readdirSync(examples).filter((name) => name.endsWith(".asm"));
  const lines = (name) => readFileSync(join(examples, name), "utf8").split("\n").length;
  const name = names.sort((a, b) => lines(b) - lines(a))[0];
  const files = { "main.asm": readFileSync(join(examples, name), "utf8") };
  for (const other of readdirSync(examples)) {
    if (!other.endsWith(".asm")) files[`examples/${other}`] = readFileSync(join(examples, other), "utf8");
  }
  return { what: `examples/${name}`, files };
}

function full_size_program() {
  const dir = mkdtempSync(join(tmpdir(), "kestrel-bench-"));
  try {
    const generated = spawnSync("python3", [join(root, "bench/generate.py"), dir]);
    if (generated.status !== 0) throw new Error(`bench/generate.py failed: ${generated.stderr}`);
    return { what: "bench w1.asm", files: { "main.asm": readFileSync(join(dir, "w1.asm"), "utf8") } };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Types a blank and deletes it again at the end of the first line, one key
// at a time, and times each key in the page.
async function measure(browser, origin, { what, files }) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1500, height: 900 });
  await page.goto(`${origin}/#${fragment({ files, format: "bin", definitions: "" })}`);
  await page.waitForFunction(() => document.querySelector("[data-testid=listing]").dataset.generation, { timeout: 60000 });
  await page.evaluate(() => {
    window.longest_task = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longest_task = Math.max(window.longest_task, entry.duration);
    }).observe({ type: "longtask", buffered: false });
  });
  await page.click("[data-testid=editor] .cm-content");
  await page.keyboard.down("Control");
  await page.keyboard.press("Home");
  await page.keyboard.up("Control");
  await page.keyboard.press("End");
  const samples = [];
  for (let i = 0; i < keystrokes; ++i) {
    // Set up before the key is pressed; collected after.
    await page.evaluate(() => {
      const listing = document.querySelector("[data-testid=listing]");
      const generation = listing.dataset.generation;
      const sample = {};
      window.sample = new Promise((resolve) => {
        addEventListener("keydown", (event) => {
          sample.pressed = event.timeStamp;
          requestAnimationFrame(() => { sample.painted = performance.now() - event.timeStamp; });
        }, { once: true, capture: true });
        new MutationObserver((_, observer) => {
          if (listing.dataset.generation === generation) return;
          observer.disconnect();
          sample.listing = performance.now() - sample.pressed;
          sample.assembly = Number(/assembled in ([0-9.]+) ms/.exec(document.querySelector("[data-testid=status]").textContent)?.[1]);
          resolve(sample);
        }).observe(listing, { attributes: true });
      });
    });
    await page.keyboard.press(i % 2 === 0 ? "Space" : "Backspace");
    samples.push(await page.evaluate(() => window.sample));
  }
  const longest = await page.evaluate(() => window.longest_task);
  const lines = files["main.asm"].split("\n").length - 1;
  await page.close();
  return { what, lines, samples, longest };
}

function site_sizes() {
  const groups = { "WebAssembly": /\.wasm$/, "JavaScript": /\.(m?js)$/, "BIOS files": /^bios\/.*\.bin$/ };
  const totals = Object.fromEntries(Object.keys(groups).map((name) => [name, 0]));
  let all = 0;
  const walk = (dir, prefix) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) {
        walk(path, `${prefix}${name}/`);
        continue;
      }
      const size = statSync(path).size;
      all += size;
      for (const [group, pattern] of Object.entries(groups)) if (pattern.test(`${prefix}${name}`)) totals[group] += size;
    }
  };
  walk(site, "");
  return { ...totals, "the whole site": all };
}

const served = await open_site();
try {
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`| program | lines | keystroke to listing, median (max) | assembly in the worker, median | keystroke to next frame, median (max) | longest task on the page's thread |`);
  console.log("|---|---|---|---|---|---|");
  for (const program of [largest_example(), full_size_program()]) {
    const { what, lines, samples, longest } = await measure(served.browser, served.origin, program);
    const listing = samples.map((s) => s.listing);
    const painted = samples.map((s) => s.painted ?? NaN);
    console.log(`| ${what} | ${lines} | ${ms(median(listing))} (${ms(Math.max(...listing))}) | ${ms(median(samples.map((s) => s.assembly)))} | ` +
      `${ms(median(painted))} (${ms(Math.max(...painted))}) | ${longest > 0 ? ms(longest) : "none over 50 ms"} |`);
  }
  console.log("\n| part of the site | bytes |\n|---|---|");
  for (const [part, bytes] of Object.entries(site_sizes())) console.log(`| ${part} | ${bytes.toLocaleString("en")} |`);
} finally {
  await served.close();
}
