#!/usr/bin/env python3
"""Times kestrel beside FASM on workloads 1 and 4, and on 50,000 and 100,000
labels, their runs interleaved, so that a change in the machine's load
favours neither tool and no workload.

Usage: bench/ratios.py KESTREL [WORK_DIR] [ROUNDS]

Generates the workloads (generate.py) into WORK_DIR, default bench/work,
then runs, ROUNDS times (default 200), each of kestrel and FASM on w1 and
w4 and kestrel on 50,000 and 100,000 labels once, in an order that turns
each round. Prints the median wall time of each, kestrel/FASM on both
workloads and the growth from 50,000 to 100,000 labels. Needs python3 and
fasm (Debian: fasm).
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))


def run_once(args):
    """Wall seconds from the spawn to the exit of one run, its output dropped."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        pid = os.posix_spawn(args[0], args, os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, null.fileno(), 1), (os.POSIX_SPAWN_DUP2, null.fileno(), 2)])
        _, status = os.waitpid(pid, 0)
        taken = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("error: %s failed" % " ".join(args))
    return taken


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit("usage: ratios.py KESTREL [WORK_DIR] [ROUNDS]")
    kestrel = os.path.abspath(sys.argv[1])
    work = os.path.abspath(sys.argv[2]) if len(sys.argv) >= 3 else os.path.join(BENCH, "work")
    rounds = int(sys.argv[3]) if len(sys.argv) == 4 else 200
    fasm = shutil.which("fasm")
    if fasm is None:
        sys.exit("error: fasm is needed and is not installed")
    subprocess.run([sys.executable, os.path.join(BENCH, "generate.py"), work], check=True,
                   stdout=subprocess.DEVNULL)
    os.chdir(work)
    os.makedirs("out", exist_ok=True)
    runs = {
        "kestrel w1": [kestrel, "w1.asm", "-o", "out/ratios_k1.bin"],
        "fasm w1": [fasm, "-m", "262144", "w1.fasm.asm", "out/ratios_f1.bin"],
        "kestrel w4": [kestrel, "w4.asm", "-o", "out/ratios_k4.bin"],
        "fasm w4": [fasm, "-m", "262144", "w4.fasm.asm", "out/ratios_f4.bin"],
        "kestrel w3_50000": [kestrel, "w3_50000.asm", "-o", "out/ratios_k3a.bin"],
        "kestrel w3_100000": [kestrel, "w3_100000.asm", "-o", "out/ratios_k3b.bin"],
    }
    names = list(runs)
    times = {name: [] for name in names}
    for name in names:  # a warm-up run of each
        run_once(runs[name])
    for turn in range(rounds):
        for name in names[turn % len(names):] + names[:turn % len(names)]:
            times[name].append(run_once(runs[name]))
    median = {name: statistics.median(taken) for name, taken in times.items()}
    for name in names:
        print("%-18s %7.2f ms" % (name, median[name] * 1000))
    print("w1 kestrel/fasm          %.3f" % (median["kestrel w1"] / median["fasm w1"]))
    print("w4 kestrel/fasm          %.3f" % (median["kestrel w4"] / median["fasm w4"]))
    print("100,000/50,000 labels    %.3f" % (median["kestrel w3_100000"] / median["kestrel w3_50000"]))


if __name__ == "__main__":
    main()
