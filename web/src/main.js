// The playground page: the editor, assembly in a worker on every edit, the
// messages, listing and output panes, the permalink and the Run button.
import { EditorState } from "@codemirror/state";
import { EditorView, drawSelection, highlightActiveLine, highlightActiveLineGutter, keymap, lineNumbers } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { error_lines, kestrel_language, set_error_lines } from "./language.js";
import { decode_program, encode_program } from "./permalink.js";
import { start_boot_sector, start_com_program } from "./machines.js";

const main_name = "main.asm";
const assembly_delay_ms = 120;   // after the last keystroke
const permalink_delay_ms = 500;
const shown_message_limit = 500;
const default_example = "boot.asm";

const element = (id) => document.getElementById(id);
const format_choice = element("format");
const syntax_choice = element("syntax");
const definitions_field = element("definitions");
const run_button = element("run");
const stop_button = element("stop");

// ---- the files and the editor

const editor_extensions = [
  lineNumbers(),
  highlightActiveLineGutter(),
  highlightActiveLine(),
  drawSelection(),
  history(),
  keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
  kestrel_language,
  error_lines,
  EditorView.updateListener.of((update) => {
    if (update.docChanged) source_changed();
  }),
];

// Every file the page holds, as an editor state; the editor shows one of them.
const file_states = new Map();
let shown_file = main_name;
const editor = new EditorView({ parent: element("editor") });

function file_texts() {
  file_states.set(shown_file, editor.state);
  return Object.fromEntries([...file_states].map(([name, state]) => [name, state.doc.toString()]));
}

function show_file(name) {
  file_states.set(shown_file, editor.state);
  shown_file = name;
  editor.setState(file_states.get(name));
  render_file_tabs();
}

function render_file_tabs() {
  const tabs = element("files");
  tabs.replaceChildren();
  if (file_states.size < 2) return;
  for (const name of file_states.keys()) {
    const tab = document.createElement("button");
    tab.textContent = name;
    tab.setAttribute("aria-current", String(name === shown_file));
    tab.addEventListener("click", () => show_file(name));
    tabs.append(tab);
  }
}

// Replaces everything the page holds; `files` maps names to texts and holds main.asm.
function load_program({ files, format, definitions, syntax }) {
  file_states.clear();
  for (const [name, text] of Object.entries(files)) {
    file_states.set(name, EditorState.create({ doc: text, extensions: editor_extensions }));
  }
  shown_file = main_name;
  editor.setState(file_states.get(main_name));
  format_choice.value = format;
  syntax_choice.value = syntax;
  definitions_field.value = definitions;
  render_file_tabs();
  source_changed();
}

function go_to_line(number) {
  if (shown_file !== main_name) show_file(main_name);
  const line = editor.state.doc.line(Math.min(Math.max(number, 1), editor.state.doc.lines));
  editor.dispatch({ selection: { anchor: line.from }, effects: EditorView.scrollIntoView(line.from, { y: "center" }) });
  editor.focus();
}

// ---- assembly

const worker = new Worker("assembler-worker.js");
let edit_count = 0;         // the edit that the newest request must reflect
let assembly_timer = null;
let in_flight = false;
let last_result = null;     // carries the edit_count it was made from
let waiting_for_fresh = [];

function request() {
  return {
    files: file_texts(),
    format: format_choice.value,
    syntax: syntax_choice.value,
    definitions: definitions_field.value.split(/\s+/).filter((word) => word !== ""),
  };
}

function source_changed() {
  ++edit_count;
  clearTimeout(assembly_timer);
  assembly_timer = setTimeout(assemble_now, assembly_delay_ms);
  schedule_permalink();
}

// One request at a time: edits made meanwhile are sent together when it ends.
function assemble_now() {
  clearTimeout(assembly_timer);
  assembly_timer = null;
  if (in_flight) return;
  in_flight = true;
  worker.postMessage({ id: edit_count, ...request() });
}

worker.onmessage = ({ data: result }) => {
  in_flight = false;
  last_result = result;
  show_result(result);
  if (result.id !== edit_count) {
    if (assembly_timer === null) assemble_now();
    return;
  }
  for (const resolve of waiting_for_fresh) resolve(result);
  waiting_for_fresh = [];
};

// The result of the source as it is now, assembling it at once when needed.
function fresh_result() {
  if (last_result?.id === edit_count) return Promise.resolve(last_result);
  const promise = new Promise((resolve) => waiting_for_fresh.push(resolve));
  if (!in_flight) assemble_now();
  return promise;
}

// ---- the result panes

const read_only = [EditorState.readOnly.of(true), EditorView.editable.of(false)];
const listing_view = new EditorView({ parent: element("listing"), extensions: read_only });
const hex_view = new EditorView({ parent: element("hex"), extensions: read_only });
let listing_generation = 0;
let download_urls = {};

function set_text(view, text) {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
}

function hex_dump(bytes) {
  const lines = [];
  for (let at = 0; at < bytes.length; at += 16) {
    const row = bytes.subarray(at, at + 16);
    const hex = [...row].map((b) => b.toString(16).toUpperCase().padStart(2, "0")).join(" ");
    const text = [...row].map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : ".")).join("");
    lines.push(`${at.toString(16).toUpperCase().padStart(4, "0")}  ${hex.padEnd(47)}  ${text}`);
  }
  return lines.join("\n");
}

function show_messages(text) {
  const list = element("messages");
  const lines = text.split("\n").filter((line) => line !== "");
  const items = lines.slice(0, shown_message_limit).map((line) => {
    const item = document.createElement("li");
    item.textContent = line;
    item.className = line.startsWith("Warning") ? "warning" : "error";
    const at = / at line (\d+)$/.exec(line);
    if (at) {
      item.dataset.line = at[1];
      item.addEventListener("click", () => go_to_line(Number(at[1])));
    }
    return item;
  });
  if (lines.length > shown_message_limit) {
    const more = document.createElement("li");
    more.className = "none";
    more.textContent = `... and ${lines.length - shown_message_limit} more`;
    items.push(more);
  }
  if (lines.length === 0) {
    const none = document.createElement("li");
    none.className = "none";
    none.textContent = "No messages.";
    items.push(none);
  }
  list.replaceChildren(...items);
  return lines.map((line) => / at line (\d+)$/.exec(line)).filter(Boolean).map((at) => Number(at[1]));
}

function mark_error_lines(lines) {
  const effects = set_error_lines.of(lines);
  if (shown_file === main_name) {
    editor.dispatch({ effects });
  } else {
    file_states.set(main_name, file_states.get(main_name).update({ effects }).state);
  }
}

function set_download(id, bytes, name) {
  const button = element(id);
  URL.revokeObjectURL(download_urls[id]);
  download_urls[id] = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  button.disabled = false;
  button.onclick = () => {
    const link = document.createElement("a");
    link.href = download_urls[id];
    link.download = name;
    link.click();
  };
}

function show_result(result) {
  mark_error_lines(show_messages(result.messages));
  const listing = element("listing");
  if (result.status === 0) {
    set_text(listing_view, new TextDecoder().decode(result.listing));
    set_text(hex_view, hex_dump(result.output));
    listing.classList.remove("stale");
    element("listing-state").textContent = "";
    const extension = format_choice.value === "com" ? "com" : "bin";
    set_download("download-binary", result.output, `main.${extension}`);
    set_download("download-listing", result.listing, "main.lst");
    element("status").textContent = `${result.output.length} bytes, assembled in ${result.milliseconds.toFixed(1)} ms`;
  } else {
    listing.classList.add("stale");
    element("listing-state").textContent = "(of the last program that assembled)";
    element("status").textContent = "the program has errors";
  }
  run_button.disabled = result.status !== 0;
  listing.dataset.generation = String(++listing_generation);
}

// ---- the permalink

let permalink_timer = null;

function schedule_permalink() {
  clearTimeout(permalink_timer);
  permalink_timer = setTimeout(async () => {
    const { files, format, syntax } = request();
    const fragment = await encode_program({ files, format, syntax, definitions: definitions_field.value });
    window.history.replaceState(null, "", `#${fragment}`);
  }, permalink_delay_ms);
}

element("permalink").addEventListener("click", async () => {
  clearTimeout(permalink_timer);
  const { files, format, syntax } = request();
  const fragment = await encode_program({ files, format, syntax, definitions: definitions_field.value });
  window.history.replaceState(null, "", `#${fragment}`);
  try {
    await navigator.clipboard.writeText(location.href);
    element("status").textContent = "link copied";
  } catch {
    element("status").textContent = "the address bar holds the link";
  }
});

// ---- the examples

// The first "; Build: ./build/kestrel ARGS" line in an example's header gives its format, language and definitions.
function build_settings(source) {
  const line = /^; Build[^:]*: \S+ (.*)$/m.exec(source);
  const words = line ? line[1].split(/\s+/) : [];
  const format_at = words.indexOf("-f");
  return {
    format: format_at >= 0 && words[format_at + 1] === "com" ? "com" : "bin",
    syntax: words.includes("--syntax=nasm") ? "nasm" : "kestrel",
    definitions: words.filter((word) => /^-d/i.test(word)).map((word) => word.slice(2)).join(" "),
  };
}

// The files that %INCLUDE and INCBIN name, read from the site as the repository holds them.
async function add_included_files(text, files) {
  const code = text.split("\n").map((line) => line.split(";")[0]).join("\n");
  for (const [, name] of code.matchAll(/(?:%include|incbin)\s+"([^"]+)"/gi)) {
    if (name in files) continue;
    const response = await fetch(name);
    if (!response.ok) continue;
    files[name] = await response.text();
    await add_included_files(files[name], files);
  }
}

async function load_example(name) {
  const source = await (await fetch(`examples/${name}`)).text();
  const files = { [main_name]: source };
  await add_included_files(source, files);
  load_program({ files, ...build_settings(source) });
}

async function list_examples() {
  const names = await (await fetch("examples/index.json")).json();
  const choice = element("example");
  for (const name of names) choice.append(new Option(name, name));
  choice.addEventListener("change", () => {
    if (choice.value) load_example(choice.value);
  });
}

// ---- running

let machine = null;
let machine_start = Promise.resolve();

function machine_state(text) {
  element("machine-state").textContent = text;
}

async function stop_machine() {
  await machine_start;
  if (machine === null) return;
  const stopping = machine;
  machine = null;
  await stopping.stop();
  stop_button.disabled = true;
  machine_state("stopped");
}

function is_boot_sector(bytes) {
  return bytes.length === 512 && bytes[510] === 0x55 && bytes[511] === 0xaa;
}

async function run() {
  const result = await fresh_result();
  await stop_machine();
  if (result.status !== 0) return;
  const console_pane = element("console");
  console_pane.textContent = "";
  const to_console = (text) => {
    console_pane.textContent += text;
    console_pane.scrollTop = console_pane.scrollHeight;
  };
  const text_screen = element("text-screen");
  const dos_screen = element("dos-screen");
  const bytes = result.output;
  let start;
  if (format_choice.value === "com") {
    text_screen.hidden = true;
    dos_screen.hidden = false;
    machine_state("DOS is running the program (click the screen to type)");
    start = start_com_program(bytes, dos_screen, element("screen"), to_console);
  } else if (is_boot_sector(bytes)) {
    text_screen.hidden = false;
    dos_screen.hidden = true;
    machine_state("booting the sector from a floppy (click the screen to type)");
    start = start_boot_sector(bytes, text_screen, element("screen"), to_console);
  } else {
    machine_state(`a bin program runs when it is a boot sector: 512 bytes ending in 55 AA (this one has ${bytes.length} bytes)`);
    return;
  }
  machine_start = start.then((started) => {
    machine = started;
    stop_button.disabled = false;
  }, (error) => machine_state(`the machine did not start: ${error.message}`));
  await machine_start;
}

run_button.addEventListener("click", run);
stop_button.addEventListener("click", stop_machine);
format_choice.addEventListener("change", source_changed);
syntax_choice.addEventListener("change", source_changed);
definitions_field.addEventListener("input", source_changed);

// ---- start

async function load_from_address() {
  const program = await decode_program(location.hash.slice(1));
  if (program) {
    load_program(program);
  } else {
    await load_example(default_example);
  }
}

window.addEventListener("hashchange", async () => {
  const program = await decode_program(location.hash.slice(1));
  if (program && program.files[main_name] !== file_texts()[main_name]) load_program(program);
});

list_examples();
load_from_address();
