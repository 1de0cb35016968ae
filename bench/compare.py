#!/usr/bin/env python3
"""Compares two kestrel executables on the bench's workloads.

Usage: bench/compare.py BEFORE AFTER [WORK_DIR]

Generates the workloads (generate.py) into WORK_DIR, default bench/work/compare,
then runs both executables on each of them, with and without a listing, and
  - compares their outputs and listings byte for byte,
  - counts the instructions each run executes under callgrind, which does not
    depend on the machine's load, and
  - times both, their runs interleaved so that a change in the machine's load
    favours neither (the median of TIMED_RUNS runs each).
The table goes to standard output and to WORK_DIR/compare.md. The exit status
is 1 when any output or listing differs or a run fails.

Needs python3 and valgrind (Debian: valgrind).
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
TIMED_RUNS = 30

# (name, source, with a listing)
RUNS = [
    ("w1", "w1.asm", False),
    ("w1 -l", "w1.asm", True),
    ("w2", "w2.asm", False),
    ("w3_25000", "w3_25000.asm", False),
    ("w3_50000", "w3_50000.asm", False),
    ("w3_100000", "w3_100000.asm", False),
    ("w3_100000 -l", "w3_100000.asm", True),
    ("w4", "w4.asm", False),
    ("w4 -l", "w4.asm", True),
]


def arguments(kestrel, source, listing, stem):
    args = [kestrel, "-f", "bin", source, "-o", stem + ".bin"]
    return args + ["-l", stem + ".lst"] if listing else args


def assemble(kestrel, source, listing, stem):
    """Runs once; gives (status, messages, output bytes, listing bytes)."""
    result = subprocess.run(arguments(kestrel, source, listing, stem), capture_output=True)
    contents = []
    for suffix in (".bin", ".lst"):
        path = stem + suffix
        contents.append(open(path, "rb").read() if os.path.exists(path) else None)
    return result.returncode, result.stderr + result.stdout, contents[0], contents[1]


def instructions(kestrel, source, listing, stem):
    """Instructions executed by one run under callgrind."""
    args = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + stem + ".callgrind"]
    result = subprocess.run(args + arguments(kestrel, source, listing, stem), capture_output=True, text=True,
                            errors="replace")
    found = re.search(r"refs:\s+([\d,]+)", result.stderr)
    return int(found.group(1).replace(",", "")) if found else None


def wall_times(commands):
    """Median seconds of each command, the commands run in turn TIMED_RUNS times."""
    times = [[] for _ in commands]
    for _ in range(TIMED_RUNS):
        for args, taken in zip(commands, times):
            start = time.perf_counter()
            subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            taken.append(time.perf_counter() - start)
    return [statistics.median(taken) for taken in times]


def millions(count):
    return "%.1f M" % (count / 1e6) if count is not None else "failed"


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: compare.py BEFORE AFTER [WORK_DIR]")
    if not shutil.which("valgrind"):
        sys.exit("error: valgrind is needed and is not installed")
    before, after = (os.path.abspath(path) for path in sys.argv[1:3])
    work = os.path.abspath(sys.argv[3]) if len(sys.argv) == 4 else os.path.join(BENCH, "work", "compare")
    subprocess.run([sys.executable, os.path.join(BENCH, "generate.py"), work], check=True,
                   stdout=subprocess.DEVNULL)
    os.chdir(work)
    os.makedirs("out", exist_ok=True)

    rows = ["| run | before | after | after/before | before ms | after ms | output | listing |",
            "|---|---:|---:|---:|---:|---:|---|---|"]
    same = True
    for name, source, listing in RUNS:
        stems = ["out/%s.%s" % (name.replace(" -l", "_l"), side) for side in ("before", "after")]
        builds = list(zip((before, after), stems))
        results = [assemble(kestrel, source, listing, stem) for kestrel, stem in builds]
        verdicts = []
        for index in (2, 3):
            if not listing and index == 3:
                verdicts.append("-")
            elif results[0][0] != 0 or results[1][0] != 0:
                verdicts.append("run failed")
            elif results[0][index] == results[1][index]:
                verdicts.append("identical")
            else:
                verdicts.append("DIFFERENT")
        if results[0][1] != results[1][1]:
            verdicts[0] += ", messages differ"
        same = same and all(v in ("identical", "-") for v in verdicts)
        counts = [instructions(kestrel, source, listing, stem) for kestrel, stem in builds]
        quotient = "%.3f" % (counts[1] / counts[0]) if None not in counts else "n/a"
        medians = wall_times([arguments(kestrel, source, listing, stem) for kestrel, stem in builds])
        row = "| %s | %s | %s | %s | %.1f | %.1f | %s | %s |" % (
            name, millions(counts[0]), millions(counts[1]), quotient, medians[0] * 1000, medians[1] * 1000,
            verdicts[0], verdicts[1])
        print(row, flush=True)
        rows.append(row)

    text = "Instructions (callgrind), median wall times and outputs of\n  before: %s\n  after:  %s\n\n%s\n" % (
        before, after, "\n".join(rows))
    with open("compare.md", "w") as f:
        f.write(text)
    print("\n" + text)
    sys.exit(0 if same else 1)


if __name__ == "__main__":
    main()
