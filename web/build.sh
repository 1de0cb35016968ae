#!/usr/bin/env bash
# Builds the playground: a static site in OUTDIR, with every file the page
# loads (HTML, JavaScript, the assembler in WebAssembly, the emulators and
# their BIOS files). Serve it with: python3 -m http.server -d OUTDIR
#
# Needs Emscripten, node and npm, and SeaBIOS (Debian: apt-get install
# emscripten node-acorn nodejs npm seabios). The WebAssembly build goes to
# build-wasm/ at the top of the repository.
# Usage: bash web/build.sh OUTDIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: bash web/build.sh OUTDIR" >&2
  exit 2
fi
web=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$web")
mkdir -p "$1"
out=$(cd "$1" && pwd)
seabios=/usr/share/seabios

for tool in emcmake node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "error: $tool is needed and is not installed (Debian: apt-get install emscripten node-acorn nodejs npm)" >&2
    exit 1
  fi
done
for bios in bios.bin vgabios-stdvga.bin; do
  if [ ! -f "$seabios/$bios" ]; then
    echo "error: $seabios/$bios is missing (Debian: apt-get install seabios)" >&2
    exit 1
  fi
done

echo "== JavaScript dependencies"
(cd "$web" && npm ci --no-audit --no-fund --loglevel=error)

echo "== the assembler in WebAssembly"
# Debian's Emscripten finds its JavaScript modules (acorn) through NODE_PATH.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S "$root" -B "$root/build-wasm" -DKESTREL_WEB=ON -DKESTREL_TESTS=OFF -DKESTREL_STATIC=OFF >/dev/null
cmake --build "$root/build-wasm" --target kestrel_web -j8

echo "== the site in $out"
modules=$web/node_modules
# The highlighting's words come from editors/kestrel-words.json, which the bundle takes in.
"$modules/.bin/esbuild" "$web/src/main.js" --bundle --format=esm --minify --log-level=warning \
  --outfile="$out/playground.js"
cp "$web/index.html" "$web/style.css" "$web/src/assembler-worker.js" \
  "$root/build-wasm/web/kestrel.js" "$root/build-wasm/web/kestrel.wasm" "$out/"
mkdir -p "$out/v86" "$out/bios" "$out/emulators" "$out/examples"
cp "$modules/v86/build/libv86.mjs" "$modules/v86/build/v86.wasm" "$modules/v86/LICENSE" "$out/v86/"
cp "$seabios/bios.bin" "$seabios/vgabios-stdvga.bin" "$out/bios/"
cp /usr/share/doc/seabios/copyright "$out/bios/COPYRIGHT"
cp "$modules/emulators/dist/emulators.js" "$modules/emulators/dist/wdosbox.js" \
  "$modules/emulators/dist/wdosbox.wasm" "$modules/emulators/LICENSE" "$out/emulators/"
cp "$root"/examples/* "$out/examples/"
# The programs among the examples, for the page's list.
(cd "$root/examples" && ls -- *.asm) | node -e '
  const names = require("fs").readFileSync(0, "utf8").split("\n").filter(Boolean);
  process.stdout.write(JSON.stringify(names) + "\n");' >"$out/examples/index.json"
echo "built: python3 -m http.server -d $out"
