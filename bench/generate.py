#!/usr/bin/env python3
"""Generates the benchmark workloads.

Every workload is written in the subset of syntax that kestrel, NASM, YASM and
FASM share. Two things differ between the tools and get a FASM variant of the
file (suffix .fasm.asm): FASM wants `NAME equ value` without the colon, and
`include 'file'` instead of `%include "file"`. NASM and YASM read the kestrel
file itself.

The generator keeps its own count of the bytes each line produces, so that the
full-size program can be steered to just under 64 KB; the counts rely on the
encodings being unambiguous, which is why instruction forms with two valid
encodings (an ALU operation on AX with a small immediate, XCHG of two 8-bit
registers, a zero displacement) are left out.

Usage: generate.py OUTPUT_DIR
"""

import json
import os
import random
import sys

SEED = 8086

R8 = ["al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"]
R16 = ["ax", "cx", "dx", "bx", "sp", "bp", "si", "di"]
# SP is a poor general register in real code; it still appears as a source.
R16_WORK = ["ax", "cx", "dx", "bx", "bp", "si", "di"]
ALU = ["add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"]
SHIFTS = ["rol", "ror", "rcl", "rcr", "shl", "shr", "sar"]
UNARY = ["not", "neg", "mul", "imul", "div", "idiv"]
JCC = ["jo", "jno", "jb", "jc", "jnb", "jnc", "jz", "jnz", "je", "jne", "jbe",
       "ja", "js", "jns", "jpe", "jpo", "jl", "jge", "jle", "jg"]
ONE_BYTE = ["cbw", "cwd", "clc", "stc", "cmc", "cld", "std", "cli", "sti",
            "nop", "lahf", "sahf", "pushf", "popf", "daa", "das", "aaa",
            "aas", "movsb", "movsw", "stosb", "stosw", "lodsb", "lodsw",
            "scasb", "scasw", "cmpsb", "cmpsw"]
STRING_OPS = [("rep", "movsb"), ("rep", "movsw"), ("rep", "stosb"),
              ("rep", "stosw"), ("repe", "cmpsb"), ("repne", "scasb"),
              ("repz", "cmpsw"), ("repnz", "scasw")]

WORDS = ("load store next byte word buffer pointer count index table entry "
         "flag carry result value screen cursor key port timer status loop "
         "offset segment string length check clear set save restore scan "
         "copy compare shift mask bit high low first last total sum").split()
TEXT_WORDS = ("Press any key to continue Disk error Sector not found Ready "
              "Loading Copyright Drive A B Memory Parity check OK Done Insert "
              "system disk Bad command File not found Retry Abort Ignore "
              "Volume Directory Free bytes").split()

# EQU constants of the full-size program: name and value. Plain numbers only,
# so that FASM's text-substituting `equ` means the same as a numeric constant.
CONSTANT_COUNT = 300

ROUTINE_BLOCKS = 8      # blocks of ten lines per routine
ROUTINE_DATA = 4        # data lines (DB, DW) after each routine
# comment header + label line + blocks + `.done` and return lines + data + blank line
ROUTINE_LINES = 2 + 1 + 10 * ROUTINE_BLOCKS + 2 + ROUTINE_DATA + 1
MAX_BLOCK_BYTES = 110   # keeps every conditional jump within short range


def hexnum(value, digits=4):
    return "0x%0*x" % (digits, value)


class Program:
    """Random but reproducible source lines, each with its byte count."""

    def __init__(self, rng, constants, bytes_per_line):
        self.rng = rng
        self.constants = constants
        self.small_constants = [(n, v) for n, v in constants if v < 128]
        self.large_constants = [(n, v) for n, v in constants if v >= 128]
        self.bytes_per_line = bytes_per_line
        self.lines_done = 0
        self.bytes_done = 0
        self.starts = {}

    # ---- operands --------------------------------------------------------

    def mem(self):
        """A memory operand of any addressing form, with its displacement size."""
        r = self.rng
        pair = r.choice([("bx", "si"), ("bx", "di"), ("bp", "si"), ("bp", "di")])
        base = r.choice(["bx", "bp", "si", "di"])
        kind = r.randrange(12)
        if kind == 0:
            return "[%s+%s]" % pair, 0
        if kind == 1:
            return "[%s]" % r.choice(["bx", "si", "di"]), 0
        if kind == 2:
            return "[bp]", 1
        if kind == 3:
            return "[%s]" % hexnum(r.randrange(0x100, 0x8000)), 2
        if kind == 4:
            return "[%s+%s+%d]" % (pair + (r.randrange(1, 128),)), 1
        if kind == 5:
            return "[%s+%s-%d]" % (pair + (r.randrange(1, 129),)), 1
        if kind == 6:
            return "[%s+%s+%s]" % (pair + (hexnum(r.randrange(0x80, 0x8000)),)), 2
        if kind == 7:
            return "[%s+%d]" % (base, r.randrange(1, 128)), 1
        if kind == 8:
            return "[%s-%d]" % (base, r.randrange(1, 129)), 1
        if kind == 9:
            return "[%s+%d]" % (base, r.randrange(128, 30000)), 2
        if kind == 10:
            # index register written first
            return "[%s + %s + %d]" % (pair[1], pair[0], r.randrange(1, 128)), 1
        name, value = r.choice(self.constants)
        return "[%s+%s]" % (base, name), (1 if value < 128 else 2)

    def imm8(self):
        r = self.rng
        kind = r.randrange(5)
        if kind == 0:
            return "'%s'" % r.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefxyz0123456789")
        if kind == 1:
            return hexnum(r.randrange(256), 2)
        if kind == 2:
            return r.choice(self.small_constants)[0]
        return str(r.randrange(256))

    def simm8(self):
        """An immediate in -128..127, which every tool encodes as a sign-extended byte."""
        r = self.rng
        kind = r.randrange(4)
        if kind == 0:
            return str(-r.randrange(1, 129))
        if kind == 1:
            return r.choice(self.small_constants)[0]
        return str(r.randrange(128))

    def imm16(self):
        """An immediate in 128..0x7fff: never a sign-extended byte."""
        r = self.rng
        kind = r.randrange(4)
        if kind == 0:
            return hexnum(r.randrange(0x80, 0x8000))
        if kind == 1:
            return r.choice(self.large_constants)[0]
        if kind == 2:
            return "%d*4+%d" % (r.randrange(40, 2000), r.randrange(8))
        return str(r.randrange(128, 32768))

    # ---- instructions: each returns (text, bytes) ------------------------

    def i_mov(self):
        r = self.rng
        kind = r.randrange(9)
        if kind == 0:
            return "mov %s, %s" % (r.choice(R16_WORK), r.choice(R16)), 2
        if kind == 1:
            return "mov %s, %s" % (r.choice(R8), r.choice(R8)), 2
        if kind == 2:
            return "mov %s, %s" % (r.choice(R16_WORK), r.choice([self.imm16(), self.simm8()])), 3
        if kind == 3:
            return "mov %s, %s" % (r.choice(R8), self.imm8()), 2
        if kind in (4, 5):
            wide = r.randrange(2)
            reg = r.choice(R16_WORK if wide else R8)
            mem, disp = self.mem()
            # the accumulator and a plain address use the short A0..A3 forms
            short = reg in ("al", "ax") and disp == 2 and mem[1:3] == "0x"
            size = 3 if short else 2 + disp
            if kind == 4:
                return "mov %s, %s" % (reg, mem), size
            return "mov %s, %s" % (mem, reg), size
        if kind == 6:
            mem, disp = self.mem()
            return "mov byte %s, %s" % (mem, self.imm8()), 3 + disp
        if kind == 7:
            mem, disp = self.mem()
            return "mov word %s, %s" % (mem, r.choice([self.imm16(), self.simm8()])), 4 + disp
        sreg = r.choice(["es", "ds"])
        choice = r.randrange(4)
        if choice == 0:
            return "mov %s, %s" % (sreg, r.choice(R16_WORK)), 2
        if choice == 1:
            return "mov %s, %s" % (r.choice(R16_WORK), r.choice(["es", "ds", "ss", "cs"])), 2
        mem, disp = self.mem()
        if choice == 2:
            return "mov %s, %s" % (sreg, mem), 2 + disp
        return "mov %s, %s" % (mem, sreg), 2 + disp

    def i_alu(self):
        r = self.rng
        op = r.choice(ALU)
        kind = r.randrange(10)
        if kind == 0:
            return "%s %s, %s" % (op, r.choice(R16), r.choice(R16)), 2
        if kind == 1:
            return "%s %s, %s" % (op, r.choice(R8), r.choice(R8)), 2
        if kind in (2, 3):
            wide = r.randrange(2)
            reg = r.choice(R16 if wide else R8)
            mem, disp = self.mem()
            if kind == 2:
                return "%s %s, %s" % (op, reg, mem), 2 + disp
            return "%s %s, %s" % (op, mem, reg), 2 + disp
        if kind == 4:
            return "%s al, %s" % (op, self.imm8()), 2
        if kind == 5:
            return "%s ax, %s" % (op, self.imm16()), 3
        if kind == 6:
            reg = r.choice(R16[1:])
            if r.randrange(2):
                return "%s %s, %s" % (op, reg, self.simm8()), 3
            return "%s %s, %s" % (op, reg, self.imm16()), 4
        if kind == 7:
            return "%s %s, %s" % (op, r.choice(R8[1:]), self.imm8()), 3
        mem, disp = self.mem()
        choice = r.randrange(3)
        if choice == 0:
            return "%s byte %s, %s" % (op, mem, self.imm8()), 3 + disp
        if choice == 1:
            return "%s word %s, %s" % (op, mem, self.simm8()), 3 + disp
        return "%s word %s, %s" % (op, mem, self.imm16()), 4 + disp

    def i_incdec(self):
        r = self.rng
        op = r.choice(["inc", "dec"])
        kind = r.randrange(4)
        if kind == 0:
            return "%s %s" % (op, r.choice(R16)), 1
        if kind == 1:
            return "%s %s" % (op, r.choice(R8)), 2
        mem, disp = self.mem()
        return "%s %s %s" % (op, r.choice(["byte", "word"]), mem), 2 + disp

    def i_stack(self):
        r = self.rng
        op = r.choice(["push", "pop"])
        kind = r.randrange(6)
        if kind < 3:
            return "%s %s" % (op, r.choice(R16)), 1
        if kind == 3:
            return "%s %s" % (op, r.choice(["es", "ds"] if op == "pop" else ["es", "cs", "ss", "ds"])), 1
        mem, disp = self.mem()
        return "%s word %s" % (op, mem), 2 + disp

    def i_test(self):
        r = self.rng
        kind = r.randrange(8)
        if kind == 0:
            return "test %s, %s" % (r.choice(R8), r.choice(R8)), 2
        if kind == 1:
            return "test %s, %s" % (r.choice(R16), r.choice(R16)), 2
        if kind == 2:
            return "test al, %s" % self.imm8(), 2
        if kind == 3:
            return "test ax, %s" % r.choice([self.imm16(), self.simm8()]), 3
        if kind == 4:
            return "test %s, %s" % (r.choice(R8[1:]), self.imm8()), 3
        mem, disp = self.mem()
        if kind == 5:
            return "test byte %s, %s" % (mem, self.imm8()), 3 + disp
        if kind == 6:
            return "test word %s, %s" % (mem, self.imm16()), 4 + disp
        return "test %s, %s" % (r.choice(R8 + R16), mem), 2 + disp

    def i_xchg(self):
        r = self.rng
        kind = r.randrange(4)
        reg = r.choice(R16[1:])
        if kind == 0:
            return "xchg ax, %s" % reg, 1
        if kind == 1:
            return "xchg %s, ax" % reg, 1
        mem, disp = self.mem()
        if kind == 2:
            return "xchg %s, %s" % (r.choice(R16), mem), 2 + disp
        return "xchg %s, %s" % (mem, r.choice(R8)), 2 + disp

    def i_address(self):
        r = self.rng
        mem, disp = self.mem()
        op = r.choice(["lea", "lea", "lea", "les", "lds"])
        return "%s %s, %s" % (op, r.choice(R16_WORK), mem), 2 + disp

    def i_shift(self):
        r = self.rng
        op = r.choice(SHIFTS)
        count = r.choice(["1", "cl"])
        kind = r.randrange(3)
        if kind == 0:
            return "%s %s, %s" % (op, r.choice(R16), count), 2
        if kind == 1:
            return "%s %s, %s" % (op, r.choice(R8), count), 2
        mem, disp = self.mem()
        return "%s %s %s, %s" % (op, r.choice(["byte", "word"]), mem, count), 2 + disp

    def i_unary(self):
        r = self.rng
        op = r.choice(UNARY)
        kind = r.randrange(3)
        if kind == 0:
            return "%s %s" % (op, r.choice(R16 + R8)), 2
        mem, disp = self.mem()
        return "%s %s %s" % (op, r.choice(["byte", "word"]), mem), 2 + disp

    def i_simple(self):
        r = self.rng
        kind = r.randrange(10)
        if kind < 6:
            return r.choice(ONE_BYTE), 1
        if kind == 6:
            return "%s %s" % r.choice(STRING_OPS), 2
        if kind == 7:
            return r.choice(["aam", "aad"]), 2
        if kind == 8:
            return "int %s" % r.choice(["0x21", "0x10", "0x16", "0x13", "0x1a"]), 2
        return r.choice(["in al, dx", "in ax, dx", "out dx, al", "out dx, ax"]), 1

    def i_port(self):
        r = self.rng
        port = r.choice([hexnum(r.randrange(256), 2), r.choice(self.small_constants)[0]])
        if r.randrange(2):
            return "in %s, %s" % (r.choice(["al", "ax"]), port), 2
        return "out %s, %s" % (port, r.choice(["al", "ax"])), 2

    def i_data_ref(self, data_labels):
        """Uses a data label of the routine; each form has a fixed size, whatever the address."""
        r = self.rng
        string, word = r.choice(data_labels)
        kind = r.randrange(7)
        if kind == 0:
            return "mov %s, %s" % (r.choice(["si", "di", "dx", "bx"]), string), 3
        if kind == 1:
            return "mov ax, [%s]" % word, 3
        if kind == 2:
            return "mov %s, [%s]" % (r.choice(R16_WORK[1:]), word), 4
        if kind == 3:
            return "mov [%s], %s" % (word, r.choice(R16_WORK[1:])), 4
        if kind == 4:
            return "%s %s, [%s]" % (r.choice(ALU), r.choice(R16_WORK), word), 4
        if kind == 5:
            # No sign-extended byte form here: kestrel's first pass sees the label
            # as undefined and picks the full immediate, and a statement that
            # shrinks in the next pass makes every later forward short jump look
            # longer than it is for one pass, which kestrel reports.
            if r.randrange(2):
                return "cmp byte [%s], %s" % (word, self.imm8()), 5
            return "cmp word [%s], %s" % (word, self.imm16()), 6
        return "inc word [%s]" % word, 4

    def compact(self):
        """A cheap instruction, used when the program runs ahead of its byte budget."""
        r = self.rng
        kind = r.randrange(5)
        if kind == 0:
            return "%s %s" % (r.choice(["inc", "dec", "push", "pop"]), r.choice(R16_WORK)), 1
        if kind == 1:
            return r.choice(ONE_BYTE), 1
        if kind == 2:
            return "xchg ax, %s" % r.choice(R16[1:]), 1
        if kind == 3:
            return r.choice(["in al, dx", "out dx, al", "in ax, dx", "out dx, ax"]), 1
        return "mov %s, %s" % (r.choice(R8), r.choice(R8)), 2

    def instruction(self, routine, data_labels):
        r = self.rng
        if self.bytes_done > self.bytes_per_line * self.lines_done:
            return self.compact()
        kind = r.randrange(100)
        if kind < 22:
            return self.i_mov()
        if kind < 40:
            return self.i_alu()
        if kind < 46:
            return self.i_incdec()
        if kind < 53:
            return self.i_stack()
        if kind < 58:
            return self.i_test()
        if kind < 61:
            return self.i_xchg()
        if kind < 65:
            return self.i_address()
        if kind < 70:
            return self.i_shift()
        if kind < 74:
            return self.i_unary()
        if kind < 82:
            return self.i_simple()
        if kind < 84:
            return self.i_port()
        if kind < 91:
            return self.i_data_ref(data_labels)
        if kind < 95:
            # a near call: backward to an earlier routine, or to this one
            target = r.randrange(max(1, routine - 40), routine + 1)
            return "call proc_%04d" % target, 3
        if kind < 97:
            mem, disp = self.mem()
            return "call word %s" % mem, 2 + disp
        if kind < 98:
            return "call %s:%s" % (hexnum(r.randrange(0x100, 0xf000)), hexnum(r.randrange(0x10000))), 5
        return "mov %s, %s" % (r.choice(["ax", "cx", "dx"]), r.choice(self.constants)[0]), 3

    # ---- lines -----------------------------------------------------------

    def comment(self, text=None):
        r = self.rng
        if text is None:
            text = " ".join(r.choice(WORDS) for _ in range(r.randrange(2, 7)))
            if r.randrange(8) == 0:
                text = text.upper()
        return "; " + text

    def line(self, label, text, size, comment=True):
        """Formats one source line; most lines carry a comment."""
        r = self.rng
        if r.randrange(10) == 0:
            # the tools ignore the case of mnemonics, not of label names
            mnemonic, _, rest = text.partition(" ")
            text = (mnemonic.upper() + " " + rest).rstrip()
        head = (label + " " if label else "    ") + text
        if comment and r.randrange(100) < 85:
            head = "%-35s %s" % (head, self.comment())
        self.lines_done += 1
        self.bytes_done += size
        return head, size

    def routine(self, number, last_routine):
        """One routine: a global label, blocks of ten lines, a return and its data."""
        r = self.rng
        lines = []
        data_labels = [(".m%d" % i, ".w%d" % i) for i in range(ROUTINE_DATA // 2)]
        lines.append(self.line(None, self.comment("routine %d: %s" % (number, self.comment()[2:])), 0, False))
        lines.append(self.line(None, self.comment("in: %s" % self.comment()[2:]), 0, False))
        self.starts[number] = self.bytes_done
        lines.append(self.line("proc_%04d:" % number, "push bp", 1))
        for block in range(ROUTINE_BLOCKS):
            target = ".b%d" % (block + 1) if block + 1 < ROUTINE_BLOCKS else ".done"
            forward_at = r.randrange(1, 8)
            block_lines = []
            for position in range(10):
                label = ".b%d:" % block if position == 0 else None
                if position == forward_at:
                    jump = r.choice(JCC + ["jmp", "jcxz"])
                    text, size = "%s %s" % (jump, target), 2
                elif position == 9:
                    jump = r.choice(JCC + ["loop", "loopz", "loopnz", "loope", "loopne"])
                    text, size = "%s .b%d" % (jump, block), 2
                elif position == 5 and r.randrange(4) == 0:
                    block_lines.append(self.line(None, self.comment(), 0, False))
                    continue
                else:
                    text, size = self.instruction(number, data_labels)
                block_lines.append(self.line(label, text, size))
            assert sum(size for _, size in block_lines) <= MAX_BLOCK_BYTES
            lines.extend(block_lines)
        lines.append(self.line(".done:", "pop bp", 1))
        data = []
        for string, word in data_labels:
            text = " ".join(r.choice(TEXT_WORDS) for _ in range(r.randrange(1, 4)))
            tail = r.choice([", 0", ", 13, 10, 0", ", '$'", ""])
            data.append((string + ":", 'db "%s"%s' % (text, tail), len(text) + tail.count(",")))
            values = [r.choice([hexnum(r.randrange(0x10000)), str(r.randrange(60000)),
                                "proc_%04d" % number, string, "'%s'" % r.choice("ABCXYZ")])
                      for _ in range(r.randrange(1, 4))]
            data.append((word + ":", "dw " + ", ".join(values), 2 * len(values)))
        ending = r.randrange(10)
        if ending < 6 or number == last_routine:
            lines.append(self.line(None, "ret", 1))
        elif ending < 8:
            # to the next routine, just behind this routine's data
            distance = sum(size for _, _, size in data)
            lines.append(self.line(None, "jmp proc_%04d" % (number + 1), 2 if distance < 128 else 3))
        else:
            # back to a routine further behind, out of short range
            target = max(1, number - r.randrange(3, 30))
            distance = self.starts[target] - (self.bytes_done + 2)
            lines.append(self.line(None, "jmp proc_%04d" % target, 2 if distance >= -128 else 3))
        for label, text, size in data:
            lines.append(self.line(label, text, size))
        lines.append(self.line(None, "", 0, False))
        return lines


def make_constants(rng):
    constants = []
    for i in range(CONSTANT_COUNT):
        if i % 2:
            value = rng.randrange(128)
        else:
            value = rng.randrange(128, 0x8000)
        constants.append(("CONST_%03d" % i, value))
    return constants


def constant_lines(constants, fasm):
    fmt = "%s equ %s" if fasm else "%s: equ %s"
    lines = ["; constants"]
    for name, value in constants:
        lines.append(fmt % (name, hexnum(value) if value >= 128 else str(value)))
    lines.append("")
    return lines


def program_routines(total_lines, bytes_total, seed):
    """The routines of a program of about total_lines lines: a list of line lists."""
    rng = random.Random(seed)
    constants = make_constants(rng)
    count = max(1, round((total_lines - CONSTANT_COUNT - 2) / ROUTINE_LINES))
    program = Program(rng, constants, bytes_total / (count * ROUTINE_LINES))
    routines = [program.routine(n, count) for n in range(1, count + 1)]
    return constants, routines


def write(path, lines):
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines))
        f.write("\n")


def write_program(out, name, total_lines, bytes_total, seed, fasm_variant):
    constants, routines = program_routines(total_lines, bytes_total, seed)
    body = [text for routine in routines for text, _ in routine]
    size = sum(size for routine in routines for _, size in routine)
    write(os.path.join(out, name + ".asm"), constant_lines(constants, False) + body)
    if fasm_variant:
        write(os.path.join(out, name + ".fasm.asm"), constant_lines(constants, True) + body)
    lines = len(constant_lines(constants, False)) + sum(t.count("\n") + 1 for t in body)
    return {"lines": lines, "bytes": size, "routines": len(routines)}


def write_included(out, name, parts, total_lines, bytes_total, seed):
    """The full-size program again, its routines spread over `parts` included files."""
    constants, routines = program_routines(total_lines, bytes_total, seed)
    folder = os.path.join(out, name)
    os.makedirs(folder, exist_ok=True)
    includes = []
    for part in range(parts):
        chunk = routines[part * len(routines) // parts:(part + 1) * len(routines) // parts]
        file_name = "%s/part_%03d.asm" % (name, part + 1)
        write(os.path.join(out, file_name), [text for routine in chunk for text, _ in routine])
        includes.append(file_name)
    main = constant_lines(constants, False)
    write(os.path.join(out, name + ".asm"),
          main + ['%%include "%s"   ; part %d' % (f, i + 1) for i, f in enumerate(includes)])
    main = constant_lines(constants, True)
    write(os.path.join(out, name + ".fasm.asm"),
          main + ["include '%s'   ; part %d" % (f, i + 1) for i, f in enumerate(includes)])
    size = sum(size for routine in routines for _, size in routine)
    body = sum(text.count("\n") + 1 for routine in routines for text, _ in routine)
    return {"lines": len(main) + parts + body, "files": parts + 1, "bytes": size}


def write_labels(out, name, count, seed):
    """`count` EQU labels in ascending name order, then one reference to each, shuffled."""
    rng = random.Random(seed)
    names = ["L%06d" % i for i in range(1, count + 1)]
    values = [rng.randrange(100) for _ in names]
    order = list(range(count))
    rng.shuffle(order)
    references = []
    for i in range(0, count, 8):
        group = order[i:i + 8]
        items = ["+".join(names[j] for j in group[k:k + 2]) for k in range(0, len(group), 2)]
        references.append("    db %-60s ; labels %d to %d" % (", ".join(items), i + 1, i + len(group)))
    for fasm, suffix in ((False, ".asm"), (True, ".fasm.asm")):
        fmt = "%s equ %d" if fasm else "%s: equ %d"
        definitions = [fmt % (n, v) for n, v in zip(names, values)]
        write(os.path.join(out, name + suffix), definitions + references)
    return {"labels": count, "lines": count + len(references), "bytes": (count + 1) // 2}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    full_lines, full_bytes = 29000, 63000
    manifest = {
        "w1": write_program(out, "w1", full_lines, full_bytes, SEED, True),
        # FASM refuses jumps past 64 KB, so the stress file has no FASM variant
        "w2": write_program(out, "w2", 200000, 200000 * full_bytes / full_lines, SEED + 1, False),
        "w4": write_included(out, "w4", 200, full_lines, full_bytes, SEED),
    }
    for count in (25000, 50000, 100000):
        manifest["w3_%d" % count] = write_labels(out, "w3_%d" % count, count, SEED + count)
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=2)
    for name, facts in manifest.items():
        print("%-9s %s" % (name, ", ".join("%s %s" % (k, v) for k, v in facts.items())))


if __name__ == "__main__":
    main()
