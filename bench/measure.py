#!/usr/bin/env python3
"""Checks, times and compares kestrel and its peers on the generated workloads.

Usage: measure.py KESTREL WORK_DIR

Run from bench/run.sh after generate.py. Every tool first assembles every
workload once; a tool that fails a workload is reported and left out of that
workload's timing. The tables go to standard output and to WORK_DIR/results.md.
"""

import json
import os
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import time

PEERS = ["nasm", "yasm", "fasm"]
TOOLS = ["kestrel"] + PEERS
MEMORY_RUNS = 3

# Label references beyond 64 KB are legal (addresses wrap) but make NASM and
# YASM print a warning per reference; quietening them keeps the stress timing
# about assembling rather than about writing warnings.
QUIET = {"nasm": ["-w-number-overflow"], "yasm": ["-w"]}


class Workload:
    def __init__(self, key, title, tools, quiet=False, min_runs=30):
        self.key = key
        self.title = title
        self.tools = tools
        self.quiet = quiet
        # the machine may be shared: more runs steady the medians, except
        # where the slowest peer would make the run too long
        self.min_runs = min_runs


WORKLOADS = [
    Workload("w1", "1. full-size program", TOOLS),
    Workload("w2", "2. stress file", ["kestrel", "nasm", "yasm"], quiet=True, min_runs=10),
    Workload("w3_25000", "3. 25,000 EQU labels", TOOLS),
    Workload("w3_50000", "3. 50,000 EQU labels", TOOLS),
    Workload("w3_100000", "3. 100,000 EQU labels", TOOLS),
    Workload("w4", "4. 201 files (200 included)", TOOLS),
]


def command(tool, kestrel, workload):
    source = workload.key + (".fasm.asm" if tool == "fasm" else ".asm")
    output = "out/%s.%s.bin" % (workload.key, tool)
    extra = QUIET.get(tool, []) if workload.quiet else []
    if tool == "kestrel":
        return [kestrel, "-f", "bin", source, "-o", output]
    if tool == "fasm":
        # the default 16 MB of FASM's work memory is too little for 100,000 labels
        return ["fasm", "-m", "262144", source, output]
    return [tool, "-f", "bin"] + extra + [source, "-o", output]


def output_of(tool, workload):
    return "out/%s.%s.bin" % (workload.key, tool)


def tool_version(tool, kestrel):
    if tool == "kestrel":
        commit = subprocess.run(["git", "-C", os.path.dirname(kestrel), "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True).stdout.strip()
        return "kestrel %s%s" % (kestrel, " (repository at %s)" % commit if commit else "")
    args = {"nasm": ["nasm", "-v"], "yasm": ["yasm", "--version"], "fasm": ["fasm"]}[tool]
    text = subprocess.run(args, capture_output=True, text=True).stdout
    return text.strip().splitlines()[0] if text.strip() else tool


def differing_bytes(a, b):
    """Byte positions that differ, counting every byte of the longer file's excess."""
    return sum(x != y for x, y in zip(a, b)) + abs(len(a) - len(b))


def first_lines(text, count=5):
    lines = text.strip().splitlines()
    shown = "\n".join("    " + line for line in lines[:count])
    if len(lines) > count:
        shown += "\n    ... (%d more lines)" % (len(lines) - count)
    return shown


def check(available, kestrel, manifest):
    """Assembles every workload once with every tool; returns {(workload, tool): ok}."""
    accepted = {}
    notes = []
    for workload in WORKLOADS:
        for tool in workload.tools:
            if tool not in available:
                continue
            args = command(tool, kestrel, workload)
            result = subprocess.run(args, capture_output=True, text=True, errors="replace")
            ok = result.returncode == 0 and os.path.exists(output_of(tool, workload))
            accepted[(workload.key, tool)] = ok
            if not ok:
                notes.append("%s failed on %s (exit status %d):\n%s" % (
                    tool, workload.key, result.returncode, first_lines(result.stderr + result.stdout)))
                continue
            size = os.path.getsize(output_of(tool, workload))
            expected = manifest[workload.key]["bytes"]
            if size != expected:
                notes.append("%s on %s: %d bytes, the generator counted %d" % (
                    tool, workload.key, size, expected))
    return accepted, notes


def compare(accepted):
    """Rows of the output comparison: each tool's bytes against NASM's, and the
    split program against the single-file one."""
    rows = []
    for workload in WORKLOADS:
        if not accepted.get((workload.key, "nasm")):
            continue
        with open(output_of("nasm", workload), "rb") as f:
            reference = f.read()
        for tool in workload.tools:
            if tool == "nasm" or not accepted.get((workload.key, tool)):
                continue
            with open(output_of(tool, workload), "rb") as f:
                data = f.read()
            count = differing_bytes(reference, data)
            verdict = "identical" if count == 0 else "%d bytes differ" % count
            rows.append("| %s | %s | nasm, %s | %d | %s |" % (
                workload.key, tool, workload.key, len(data), verdict))
    if accepted.get(("w4", "kestrel")) and accepted.get(("w1", "kestrel")):
        with open("out/w1.kestrel.bin", "rb") as a, open("out/w4.kestrel.bin", "rb") as b:
            first, second = a.read(), b.read()
        count = differing_bytes(first, second)
        rows.append("| w4 | kestrel | kestrel, w1 | %d | %s |" % (
            len(second), "identical" if count == 0 else "%d bytes differ" % count))
    return rows


def time_workload(workload, tools, kestrel):
    """Median seconds per tool, from one hyperfine run over all tools of the workload."""
    export = "out/%s.timing.json" % workload.key
    args = ["hyperfine", "-N", "--warmup", "3", "--min-runs", str(workload.min_runs), "--style", "basic",
            "--export-json", export]
    for tool in tools:
        args += ["-n", tool, shlex.join(command(tool, kestrel, workload))]
    print("\n== timing %s: %s" % (workload.key, workload.title), flush=True)
    subprocess.run(args, check=True)
    with open(export) as f:
        results = json.load(f)["results"]
    return {r["command"]: (r["median"], len(r["times"])) for r in results}


def peak_memory(tool, kestrel, workload):
    """Median over a few runs of the maximum resident set size, in KB."""
    sizes = []
    for _ in range(MEMORY_RUNS):
        result = subprocess.run(["/usr/bin/time", "-v"] + command(tool, kestrel, workload),
                                capture_output=True, text=True, errors="replace")
        for line in result.stderr.splitlines():
            if "Maximum resident set size" in line:
                sizes.append(int(line.split(":")[1]))
    return statistics.median(sizes) if sizes else None


def file_reading_floor(runs=200):
    """Median seconds that the system calls a two-pass run makes to read
    workload 4's files take by themselves, as kestrel reads them: each of
    its files opened, sized and read in the first pass, read again from its
    start in the second, and closed at the end. Run in this process, so that
    no start-up is counted."""
    names = ["w4.asm"] + sorted(os.path.join("w4", n) for n in os.listdir("w4"))
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        opened = []
        for name in names:
            fd = os.open(name, os.O_RDONLY | os.O_CLOEXEC)
            size = os.fstat(fd).st_size
            os.read(fd, size + 1)
            opened.append((fd, size))
        for fd, size in opened:
            os.lseek(fd, 0, os.SEEK_SET)
            os.read(fd, size + 1)
        for fd, _ in opened:
            os.close(fd)
        times.append(time.perf_counter() - start)
    return statistics.median(times), len(names)


def ms(seconds):
    return "%.1f" % (seconds * 1000) if seconds >= 0.01 else "%.2f" % (seconds * 1000)


def ratio(a, b):
    return "%.3f" % (a / b) if a is not None and b else "n/a"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: measure.py KESTREL WORK_DIR")
    kestrel = os.path.abspath(sys.argv[1])
    os.chdir(sys.argv[2])
    os.makedirs("out", exist_ok=True)
    with open("manifest.json") as f:
        manifest = json.load(f)

    available = ["kestrel"]
    for peer in PEERS:
        if shutil.which(peer):
            available.append(peer)
        else:
            print("skipping %s: not installed" % peer)

    accepted, notes = check(available, kestrel, manifest)
    for note in notes:
        print(note)

    medians = {}
    for workload in WORKLOADS:
        tools = [t for t in workload.tools if accepted.get((workload.key, t))]
        if tools:
            medians[workload.key] = time_workload(workload, tools, kestrel)

    floor, file_count = file_reading_floor()

    w1 = WORKLOADS[0]
    memory = {}
    if os.path.exists("/usr/bin/time"):
        for tool in w1.tools:
            if accepted.get((w1.key, tool)):
                memory[tool] = peak_memory(tool, kestrel, w1)
    else:
        print("skipping peak memory: /usr/bin/time is not installed")

    cpu = platform.processor() or platform.machine()
    if os.path.exists("/proc/cpuinfo"):
        with open("/proc/cpuinfo") as f:
            names = [l.split(":", 1)[1].strip() for l in f if l.startswith("model name")]
        if names:
            cpu = names[0]
    cores = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
    hyperfine = subprocess.run(["hyperfine", "--version"], capture_output=True, text=True).stdout.strip()

    def median(key, tool):
        return medians.get(key, {}).get(tool, (None, 0))[0]

    def quotient(a, b):
        return a / b if a is not None and b else None

    out = ["# Benchmark results", ""]
    out.append("Machine: %s, %s cores (nproc), %s %s." % (cpu, cores, platform.system(), platform.release()))
    out.append("Tools: " + "; ".join(tool_version(t, kestrel) for t in available) + "; " + hyperfine + ".")
    out.append("")
    out.append("## Median times (ms) and the ratio kestrel/peer")
    out.append("")
    peers = [p for p in PEERS if p in available]
    out.append("| workload | lines | kestrel | " + " | ".join("%s | k/%s" % (p, p) for p in peers) + " |")
    out.append("|---|---:|---:|" + "---:|---:|" * len(peers))
    for workload in WORKLOADS:
        times = medians.get(workload.key, {})
        k = times.get("kestrel", (None, 0))[0]
        cells = [workload.title, str(manifest[workload.key].get("lines", "")), ms(k) if k else "failed"]
        for p in peers:
            if p not in workload.tools:
                cells += ["-", "-"]
            elif p in times:
                cells += [ms(times[p][0]), ratio(k, times[p][0])]
            else:
                cells += ["failed", "n/a"]
        out.append("| " + " | ".join(cells) + " |")
    out.append("")
    runs = ", ".join("%s %s" % (w, "/".join(str(n) for _, n in t.values())) for w, t in medians.items())
    out.append("Runs per median (in column order): %s." % runs)

    out.append("")
    out.append("Reading workload 4's %d files as a run of two passes reads them (each opened, sized and read in "
               "the first pass, read again from its start in the second, and closed at the end) takes %s ms by "
               "itself: the system calls alone, timed in the bench's own process." % (file_count, ms(floor)))
    if median("w1", "kestrel") and median("w4", "kestrel") and median("w4", "fasm"):
        out.append("kestrel takes %s ms longer on workload 4 than on workload 1; the floor alone is %s of FASM's "
                   "time on workload 4." % (ms(median("w4", "kestrel") - median("w1", "kestrel")),
                                            ratio(floor, median("w4", "fasm"))))
    out.append("")
    out.append("## Growth")
    out.append("")
    out.append("| tool | w2/w1 time (lines x%.1f) | 50k/25k labels | 100k/50k labels |" % (
        manifest["w2"]["lines"] / manifest["w1"]["lines"]))
    out.append("|---|---:|---:|---:|")
    for tool in available:
        def t(key):
            return medians.get(key, {}).get(tool, (None, 0))[0]
        out.append("| %s | %s | %s | %s |" % (tool, ratio(t("w2"), t("w1")),
                                              ratio(t("w3_50000"), t("w3_25000")),
                                              ratio(t("w3_100000"), t("w3_50000"))))

    if memory:
        out.append("")
        out.append("## Peak memory on workload 1 (maximum resident set size)")
        out.append("")
        out.append("| tool | KB | kestrel/tool |")
        out.append("|---|---:|---:|")
        for tool, kb in memory.items():
            out.append("| %s | %s | %s |" % (tool, kb, ratio(memory.get("kestrel"), kb)))

    out.append("")
    out.append("## Output bytes compared")
    out.append("")
    out.append("| workload | tool | compared with | bytes | result |")
    out.append("|---|---|---|---:|---|")
    out += compare(accepted)
    if notes:
        out.append("")
        out.append("## Problems")
        out.append("")
        out += ["    " + line for note in notes for line in note.splitlines()]

    def target(text, value, limit):
        if value is None:
            return "| %s | n/a | %s | not measured |" % (text, limit)
        return "| %s | %.4f | %s | %s |" % (text, value, limit, "met" if value <= limit else "NOT met")

    out.append("")
    out.append("## Targets")
    out.append("")
    out.append("| target | measured | limit | |")
    out.append("|---|---:|---:|---|")
    out.append(target("w1: kestrel/fasm", quotient(median("w1", "kestrel"), median("w1", "fasm")), 0.25))
    out.append(target("w4: kestrel/fasm", quotient(median("w4", "kestrel"), median("w4", "fasm")), 0.3))
    out.append(target("w1: kestrel/nasm", quotient(median("w1", "kestrel"), median("w1", "nasm")), 0.1))
    out.append(target("w2: kestrel/nasm", quotient(median("w2", "kestrel"), median("w2", "nasm")), 0.1))
    per_line = quotient(quotient(median("w2", "kestrel"), manifest["w2"]["lines"]),
                        quotient(median("w1", "kestrel"), manifest["w1"]["lines"]))
    out.append(target("w2: kestrel time per line / w1 time per line", per_line, 1.0))
    out.append(target("w3: kestrel 50k/25k labels", quotient(median("w3_50000", "kestrel"), median("w3_25000", "kestrel")), 2.3))
    out.append(target("w3: kestrel 100k/50k labels", quotient(median("w3_100000", "kestrel"), median("w3_50000", "kestrel")), 2.2))
    smallest = min((kb for tool, kb in memory.items() if tool != "kestrel" and kb), default=None)
    out.append(target("w1 peak memory: kestrel/smallest peer", quotient(memory.get("kestrel"), smallest), 0.25))
    out.append(target("w1 peak memory: kestrel/fasm", quotient(memory.get("kestrel"), memory.get("fasm")), 0.5))

    text = "\n".join(out) + "\n"
    print("\n" + text)
    with open("results.md", "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
