// The playground in a real browser: the system's Chromium, driven by
// puppeteer-core, loading the built site from python3 -m http.server.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { browser_missing, open_site } from "./site.mjs";

const skip = browser_missing;
const machine_timeout = 60000;
let served = null;
let browser = null;
let origin = "";
const requested = [];

before(async () => {
  if (skip) return;
  served = await open_site();
  ({ browser, origin } = served);
});

after(() => served?.close());

async function open_page(address = `${origin}/`) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1500, height: 900 });
  page.on("request", (request) => requested.push(request.url()));
  await page.goto(address);
  await page.waitForFunction(() => document.querySelector("[data-testid=listing]").dataset.generation);
  return page;
}

// Replaces the source by typing it. Lines start in the first column: the
// editor keeps the indentation of the line before.
async function type_source(page, text) {
  await page.click("[data-testid=editor] .cm-content");
  await page.keyboard.down("Control");
  await page.keyboard.press("a");
  await page.keyboard.up("Control");
  await page.keyboard.press("Backspace");
  await page.keyboard.type(text);
}

const text_of = (page, testid) => page.$eval(`[data-testid=${testid}]`, (e) => e.innerText);

async function wait_for_text(page, testid, expected, timeout = 10000) {
  await page.waitForFunction((id, text) => document.querySelector(`[data-testid=${id}]`).innerText.includes(text),
    { timeout }, testid, expected);
}

const boot_sector = `org 0x7C00
xor ax, ax
mov ds, ax
mov si, text
next: lodsb
or al, al
jz done
mov dx, 0xE9
out dx, al
mov ah, 0x0E
mov bx, 7
int 0x10
jmp next
done: hlt
jmp done
text: db "Typed into a browser", 0
times 510-($-$$) db 0
dw 0xAA55
`;

const com_program = `mov dx, text
mov ah, 9
int 0x21
mov ax, 0x4C00
int 0x21
text: db "A COM program in DOS", 13, 10, "$"
`;

test("an error shows with its line, marks the line and leads there; the fix shows its bytes", { skip }, async () => {
  const page = await open_page();
  await type_source(page, "mov ax, 0x1234\nmov bx,\nnop\n");
  await page.waitForSelector("[data-testid=messages] li[data-line='2']");
  assert.match(await text_of(page, "messages"), /^Error: .* at line 2$/);
  assert.deepEqual(await page.$$eval(".cm-error-line", (lines) => lines.map((line) => line.textContent)), ["mov bx,"]);
  assert.equal(await page.$eval("[data-testid=run]", (button) => button.disabled), true);

  await page.click("[data-testid=messages] li[data-line='2']");
  assert.equal(await page.$eval("[data-testid=editor] .cm-activeLine", (line) => line.textContent), "mov bx,");

  await page.keyboard.press("End");
  await page.keyboard.type(" 5");
  await wait_for_text(page, "messages", "No messages.");
  const listing = await text_of(page, "listing");
  assert.match(listing, /^0000 {2}B83412 .* MOV AX, 0X1234$/m);
  assert.match(listing, /^0003 {2}BB0500 .* MOV BX, 5$/m);
  assert.match(listing, /^0006 {2}90 .* NOP$/m);
  assert.equal(await page.$$eval(".cm-error-line", (lines) => lines.length), 0);
  assert.match(await text_of(page, "hex"), /^0000 {2}B8 34 12 BB 05 00 90 /);
  await page.close();
});

test("a boot sector boots: its line shows on the screen and on port 0xE9", { skip }, async () => {
  const page = await open_page();
  await type_source(page, boot_sector);
  await page.select("#format", "bin");
  await wait_for_text(page, "status", "512 bytes");
  await page.click("[data-testid=run]");
  await wait_for_text(page, "screen", "Typed into a browser", machine_timeout);
  await wait_for_text(page, "console", "Typed into a browser");
  await page.click("#stop");
  await wait_for_text(page, "machine-state", "stopped");
  await page.close();
});

test("a program that never ends leaves the page working, and Stop ends it", { skip }, async () => {
  const page = await open_page();
  await type_source(page, "org 0x7C00\nforever: jmp forever\ntimes 510-($-$$) db 0\ndw 0xAA55\n");
  await wait_for_text(page, "status", "512 bytes");
  await page.click("[data-testid=run]");
  await wait_for_text(page, "screen", "Booting from Floppy", machine_timeout);
  // Editing goes on while the machine spins.
  await page.click("[data-testid=editor] .cm-content");
  await page.keyboard.down("Control");
  await page.keyboard.press("Home");
  await page.keyboard.up("Control");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("End");
  await page.keyboard.type(" ; spins");
  await wait_for_text(page, "listing", "JMP FOREVER ; spins");
  await page.click("#stop");
  await wait_for_text(page, "machine-state", "stopped");
  await page.close();
});

test("a .COM program runs in DOS and what it writes shows in the console", { skip }, async () => {
  const page = await open_page();
  await type_source(page, com_program);
  await page.select("#format", "com");
  await wait_for_text(page, "listing", "0100  BA0C01");
  await page.click("[data-testid=run]");
  await wait_for_text(page, "console", "A COM program in DOS", machine_timeout);
  // The screen is painted at the next frame, which may come after the console's text.
  const lit = await page
    .waitForFunction(() => {
      const canvas = document.querySelector("#dos-screen");
      const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      return pixels.some((value, at) => at % 4 !== 3 && value !== 0);
    }, { timeout: 10000 })
    .then(() => true, () => false);
  assert.ok(lit, "the DOS screen shows nothing");
  await page.click("#stop");
  await wait_for_text(page, "machine-state", "stopped");
  await page.close();
});

// Programs that wait for a key and write it out: the keys typed while the
// screen has the focus reach the machine, and the editor's keys do not.
const key_readers = [
  { machine: "v86", format: "bin", shows: "k", source: `org 0x7C00
wait: mov ah, 0
int 0x16
mov dx, 0xE9
out dx, al
jmp wait
times 510-($-$$) db 0
dw 0xAA55
` },
  // DOSBox hands on what DOS writes a line at a time.
  { machine: "DOS", format: "com", shows: "got k\r\n", source: `wait: mov ah, 8
int 0x21
mov [key], al
mov dx, text
mov ah, 9
int 0x21
jmp wait
text: db "got "
key: db "?", 13, 10, "$"
` },
];

for (const { machine, format, shows, source } of key_readers) {
  test(`keys typed on the focused screen reach the program in ${machine}`, { skip }, async () => {
    const page = await open_page();
    await type_source(page, source);
    await page.select("#format", format);
    await wait_for_text(page, "listing", "JMP WAIT");
    await page.click("[data-testid=run]");
    await page.waitForFunction(() => !document.querySelector("#stop").disabled, { timeout: machine_timeout });
    // The machine gets past its start before it reads keys; until then keys are lost.
    for (let tries = 0; !(await page.$eval("#console", (pane) => pane.textContent)).includes(shows); ++tries) {
      assert.ok(tries < 60, "the machine never got a key");
      await page.click("[data-testid=screen]");
      await page.keyboard.press("KeyK", { delay: 50 });  // held as a person holds it
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
    await page.click("[data-testid=editor] .cm-content");
    await page.keyboard.type("; q");
    await wait_for_text(page, "listing", "; q");
    assert.doesNotMatch(await text_of(page, "console"), /q/);
    await page.click("#stop");
    await page.close();
  });
}

test("an example loads with the files it includes, and Run boots it", { skip }, async () => {
  const page = await open_page();
  await page.select("#example", "powers.asm");
  await page.waitForFunction(() => document.querySelectorAll("#files button").length === 3);
  await wait_for_text(page, "listing", "%INCLUDE \"examples/console.inc\"");
  assert.match(await text_of(page, "status"), /^512 bytes/);
  assert.deepEqual(await page.$$eval("#files button", (tabs) => tabs.map((tab) => tab.textContent)),
    ["main.asm", "examples/console.inc", "examples/banner.txt"]);
  await page.click("[data-testid=run]");
  await wait_for_text(page, "console", "Powers of two", machine_timeout);
  await wait_for_text(page, "screen", "32768");
  await page.click("#stop");
  await page.close();
});

test("the address of the page carries the program to a new page", { skip }, async () => {
  const page = await open_page();
  await type_source(page, "; shared\nmov cx, 3\n");
  await page.select("#format", "com");
  await page.type("#definitions", "SHARED=1");
  await page.click("#permalink");
  await wait_for_text(page, "status", "link");
  const address = page.url();
  assert.match(address, /#./);
  await page.close();

  const shared = await open_page(address);
  assert.deepEqual(await shared.$$eval("[data-testid=editor] .cm-line", (lines) => lines.map((line) => line.textContent)),
    ["; shared", "mov cx, 3", ""]);
  assert.equal(await shared.$eval("#format", (choice) => choice.value), "com");
  assert.equal(await shared.$eval("#definitions", (field) => field.value), "SHARED=1");
  await wait_for_text(shared, "listing", "0100  B90300");
  await shared.close();
});

test("every request went to the local server", { skip }, () => {
  assert.ok(requested.length > 0);
  const elsewhere = requested.filter((url) => !url.startsWith(`${origin}/`) && !url.startsWith(`blob:${origin}/`) && !url.startsWith("data:"));
  assert.deepEqual(elsewhere, []);
});
