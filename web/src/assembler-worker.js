// The assembler's worker: assembles off the page's thread, so that typing
// never waits for it. Each request is {id, files, format, definitions, syntax}; the
// answer is {id, status, messages, output, listing, milliseconds}.
/* global importScripts, createKestrel */
importScripts("kestrel.js");

let assembler = createKestrel();

self.onmessage = async (event) => {
  const { id, files, format, definitions, syntax } = event.data;
  const kestrel = await assembler;
  const started = performance.now();
  let result;
  try {
    result = kestrel.assemble(files, format, definitions, syntax);
  } catch (error) {
    // The module stopped (out of memory, say): the next request gets a fresh one.
    assembler = createKestrel();
    result = { status: 1, messages: `Error: the assembler stopped (${error})\n`,
      output: new Uint8Array(0), listing: new Uint8Array(0) };
  }
  const milliseconds = performance.now() - started;
  self.postMessage({ id, ...result, milliseconds }, [result.output.buffer, result.listing.buffer]);
};
