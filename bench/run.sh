#!/usr/bin/env bash
# Times kestrel beside NASM, YASM and FASM on generated workloads (see bench/README.md).
# Usage: bench/run.sh [path/to/kestrel]    (default: build/kestrel, built when missing)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/bench/work"

if [ $# -ge 1 ]; then
    kestrel=$(realpath "$1")
    if [ ! -x "$kestrel" ]; then
        echo "error: $1 is not an executable" >&2
        exit 1
    fi
else
    kestrel="$root/build/kestrel"
    if [ ! -x "$kestrel" ]; then
        echo "building kestrel in $root/build"
        (cd "$root" && cmake -S . -B build && cmake --build build -j)
    fi
fi

for tool in python3 hyperfine; do
    if ! command -v "$tool" >/dev/null; then
        echo "error: $tool is needed and is not installed" >&2
        exit 1
    fi
done

echo "generating the workloads in $work"
python3 "$root/bench/generate.py" "$work"
python3 "$root/bench/measure.py" "$kestrel" "$work"
echo "results written to $work/results.md"
