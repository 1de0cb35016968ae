// The permalink: the page's files, format, language and definitions kept in the URL
// fragment, deflated and in base64url, so that a link carries a program.

async function through(stream, bytes) {
  const piped = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(piped).arrayBuffer());
}

function to_base64url(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text).replaceAll("+", "-").replaceAll("/", "_").replace(/=+$/, "");
}

function from_base64url(text) {
  const binary = atob(text.replaceAll("-", "+").replaceAll("_", "/"));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

// {files: {name: text}, format, syntax, definitions} -> the fragment, without '#'.
export async function encode_program(program) {
  const json = new TextEncoder().encode(JSON.stringify(program));
  return to_base64url(await through(new CompressionStream("deflate-raw"), json));
}

// The fragment -> the program, or null when it holds none.
export async function decode_program(fragment) {
  if (!fragment) return null;
  try {
    const json = await through(new DecompressionStream("deflate-raw"), from_base64url(fragment));
    const program = JSON.parse(new TextDecoder().decode(json));
    if (typeof program?.files?.["main.asm"] !== "string") return null;
    return {
      files: program.files,
      format: program.format === "com" ? "com" : "bin",
      syntax: program.syntax === "nasm" ? "nasm" : "kestrel",
      definitions: typeof program.definitions === "string" ? program.definitions : "",
    };
  } catch {
    return null;
  }
}
