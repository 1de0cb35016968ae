// The emulated PCs that run an assembled program: a boot sector in v86, a
// .COM program in DOSBox. Both run off the page's event loop in slices (v86)
// or in a worker (DOSBox), so a program that never ends never hangs the page.
// Each start function gives a machine with stop().

const floppy_size = 1474560;  // a 1.44 MB floppy disk: the sector, then zeros

function site_url(path) {
  return new URL(path, document.baseURI).href;
}

// A boot sector: `bytes` (512 of them, ending in 0x55 0xAA) as the first
// sector of a floppy. The text screen shows in `screen` (a div with a div
// and a canvas in it, as v86 wants), the keyboard is read while `keys_from`
// has the focus, bytes written to port 0xE9 go to `on_console`.
export async function start_boot_sector(bytes, screen, keys_from, on_console) {
  const { V86 } = await import(site_url("v86/libv86.mjs"));
  const disk = new Uint8Array(floppy_size);
  disk.set(bytes);
  const emulator = new V86({
    wasm_path: site_url("v86/v86.wasm"),
    bios: { url: site_url("bios/bios.bin") },
    vga_bios: { url: site_url("bios/vgabios-stdvga.bin") },
    fda: { buffer: disk.buffer },
    boot_order: 0x321,  // the floppy first
    memory_size: 16 * 1024 * 1024,
    vga_memory_size: 2 * 1024 * 1024,
    screen_container: screen,
    disable_keyboard: false,
    disable_mouse: true,
    autostart: true,
  });
  // Keys reach the machine only while its screen has the focus, never from the editor.
  const focus = () => emulator.keyboard_set_enabled(true);
  const blur = () => emulator.keyboard_set_enabled(false);
  keys_from.addEventListener("focus", focus);
  keys_from.addEventListener("blur", blur);
  emulator.add_listener("emulator-loaded", () => {
    emulator.keyboard_set_enabled(document.activeElement === keys_from);
    // The debug console port: v86 has no device there, so the page adds one.
    emulator.v86.cpu.io.register_write(0xe9, {}, (byte) => on_console(String.fromCharCode(byte)));
  });
  return {
    async stop() {
      keys_from.removeEventListener("focus", focus);
      keys_from.removeEventListener("blur", blur);
      await emulator.destroy();
    },
  };
}

function load_script(url) {
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = url;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`cannot load ${url}`));
    document.head.append(script);
  });
}

// DOSBox starts the program from its C: drive on a clear screen, then waits
// at the prompt.
const dosbox_conf = `[sdl]
autolock=false
[cpu]
cycles=auto
[autoexec]
@echo off
mount c .
c:
cls
MAIN.COM
`;

// DOSBox writes its welcome text to the console before the program starts,
// and colours it with ANSI escapes: the console gets neither.
function console_filter(on_console) {
  const escape = /\x1b\[[0-9;]*[A-Za-z]/g;
  let in_welcome = null;
  return (text) => {
    if (in_welcome === null) in_welcome = text.startsWith("\x1b[");
    if (in_welcome) {
      const end = text.indexOf("\x1b[0m");
      if (end < 0) return;
      in_welcome = false;
      text = text.slice(end + 4).replace(/^\r?\n/, "");
    }
    if (text !== "") on_console(text.replace(escape, ""));
  };
}

// DOSBox's key codes (those of GLFW) for the keys of a PC keyboard, by
// KeyboardEvent.code; letters and digits follow below.
const dos_key_codes = {
  Space: 32, Quote: 39, Comma: 44, Minus: 45, Period: 46, Slash: 47, Semicolon: 59, Equal: 61,
  BracketLeft: 91, Backslash: 92, BracketRight: 93, Backquote: 96,
  Escape: 256, Enter: 257, Tab: 258, Backspace: 259, Insert: 260, Delete: 261,
  ArrowRight: 262, ArrowLeft: 263, ArrowDown: 264, ArrowUp: 265, PageUp: 266, PageDown: 267, Home: 268, End: 269,
  ShiftLeft: 340, ControlLeft: 341, AltLeft: 342, ShiftRight: 344, ControlRight: 345, AltRight: 346,
};

function dos_key_code(code) {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1].charCodeAt(0);
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1].charCodeAt(0);
  const function_key = /^F([1-9]|1[0-2])$/.exec(code);
  if (function_key) return 289 + Number(function_key[1]);
  return dos_key_codes[code];
}

// A .COM program: `bytes` as C:\MAIN.COM in DOSBox, its frames drawn on
// `canvas`, the keyboard read while `keys_from` has the focus, what DOS
// writes to its console passed to `on_console`.
export async function start_com_program(bytes, canvas, keys_from, on_console) {
  if (!window.emulators) await load_script(site_url("emulators/emulators.js"));
  window.emulators.pathPrefix = site_url("emulators/");
  const ci = await window.emulators.dosboxWorker([
    { dosboxConf: dosbox_conf, jsdosConf: { version: "8" } },
    { path: "MAIN.COM", contents: bytes },
  ]);
  const context = canvas.getContext("2d");
  let image = null;
  const events = ci.events();
  events.onFrameSize((width, height) => {
    canvas.width = width;
    canvas.height = height;
    image = context.createImageData(width, height);
  });
  events.onFrame((rgb, rgba) => {
    if (image === null) {
      canvas.width = ci.width();
      canvas.height = ci.height();
      image = context.createImageData(canvas.width, canvas.height);
    }
    if (rgba) {
      image.data.set(rgba.subarray(0, image.data.length));
    } else if (rgb) {
      const pixels = image.data;
      for (let from = 0, to = 0; to < pixels.length; from += 3, to += 4) {
        pixels[to] = rgb[from];
        pixels[to + 1] = rgb[from + 1];
        pixels[to + 2] = rgb[from + 2];
        pixels[to + 3] = 255;
      }
    }
    context.putImageData(image, 0, 0);
  });
  events.onStdout(console_filter(on_console));
  const key = (pressed) => (event) => {
    const code = dos_key_code(event.code);
    if (code === undefined) return;
    event.preventDefault();
    ci.sendKeyEvent(code, pressed);
  };
  const key_down = key(true);
  const key_up = key(false);
  keys_from.addEventListener("keydown", key_down);
  keys_from.addEventListener("keyup", key_up);
  return {
    async stop() {
      keys_from.removeEventListener("keydown", key_down);
      keys_from.removeEventListener("keyup", key_up);
      await ci.exit();
    },
  };
}
