// The NASM syntax mode (--syntax=nasm): tables of programs per feature with
// the bytes that NASM gives for them (and, when nasm is installed, a check
// that it still does), its messages, and random programs in NASM's syntax
// whose bytes, and the lines warned of, must equal NASM's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

// Runs the assembler over assembly programs and compares status, messages, bytes and sometimes
// listings with expected ones. The NasmCase tables feed two tests that share each entry: one
// assembles the source through assemble(), the other through an installed nasm, and both results
// must equal the same hex string, so an error in the table itself shows up too. A second table of
// Case entries, mostly built by refusal(), goes through check_case(). Last, ProgramGenerator
// writes random programs from a seeded engine, and a sharded test compares bytes and warned lines
// with nasm's. Tests that need nasm skip or pass over that part where it is not installed.
struct NasmCase {
  const char* name;
  std::string source;
  // The tests compare this as text with what hex_bytes() returns, so an entry must use the same
  // form: upper-case pairs with one space between them and none at the ends.
  std::string bytes;  // in hexadecimal, as NASM assembles the source
  // The default lets most entries leave it out, and then means that the run must print nothing at
  // all. Only kestrel's own output is held against it; the run through nasm compares bytes alone.
  std::string messages = "";  // kestrel's: NASM's warnings of values out of range, where it gives them
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// NasmCase. Without it a failing parameter would be printed as a dump of the struct's raw bytes.
void PrintTo(const NasmCase& c, std::ostream* out) { *out << c.name; }

// GoogleTest takes only letters, digits and underscores in a parameter's name and wants each name
// once per instantiation. The name of an entry must therefore keep to those characters and be
// unique within its table, though another table may use it again.
std::string nasm_case_name(const ::testing::TestParamInfo<NasmCase>& info) { return info.param.name; }

// How lines, labels and directives are read. In org_after_code_moves_everything the origin also
// counts for the code above it: the MOV takes 3 bytes, so there is 100h + 3 = 103h, giving B8 03
// 01, and $$ is 100h, giving 00 01. In labels_without_a_colon the JMP sits at offset 3 and ends at
// 5, so reaching start at 0 takes -5, which is FB. A constant set by EQU between a: and .x: leaves
// .x a local label of a.
const NasmCase line_cases[] = {
    {"labels_without_a_colon",
     "start nop\nmsg db 'Hi'\n    jmp start\n    dw msg\n",
     "90 48 69 EB FB 01 00"},
    {"local_labels_after_each_global",
     "one:\n.loop: dec cx\n jnz .loop\ntwo\n.loop dec cx\n jnz .loop\n dw one.loop, two.loop\n",
     "49 75 FD 49 75 FD 00 00 03 00"},
    {"equ_without_a_colon_and_dollar",
     "msg: db 'hello'\nlen equ $ - msg\nWIDTH equ 4*20\n mov cx, len\n mov ax, WIDTH\n",
     "68 65 6C 6C 6F B9 05 00 B8 50 00"},
    {"equ_does_not_open_a_local_scope",
     "a:\nk equ 5\n.x: dw a.x, k\n",
     "00 00 05 00"},
    {"identifier_characters",
     "_a?b: nop\nx.y@z: nop\nq$1#~: dw _a?b, x.y@z, q$1#~\n",
     "90 90 00 00 01 00 02 00"},
    {"dollar_escapes_a_register_name",
     "$ax: dw $ax\n",
     "00 00"},
    {"bits_and_use16",
     "bits 16\n[bits 16]\nuse16\n nop\n",
     "90"},
    {"org_in_brackets",
     "[org 0x7c00]\nhere: dw here, $$\n",
     "00 7C 00 7C"},
    {"org_after_code_moves_everything",
     " mov ax, there\norg 0x100\nthere: dw $$\n",
     "B8 03 01 00 01"},
    {"cpu_lines_of_every_kind",
     "cpu 8086\n nop\ncpu 186\n pusha\ncpu 286\ncpu 386\n nop\ncpu pentium\n nop\n",
     "90 60 90 90"},
    {"global_is_ignored",
     "global start\nstart: ret\n",
     "C3"},
    {"case_of_mnemonics_and_registers",
     " MOV AX, BX\n Mov Cl, 3\n",
     "89 D8 B1 03"},
    {"text_keeps_its_case_and_semicolons",
     " db 'a;B', \"c;D\", `e;F` ; comment\n",
     "61 3B 42 63 3B 44 65 3B 46"},
};

// Numbers, strings, data and expressions. Division and remainder with a single sign are unsigned
// on 64 bits: -7 % 3 is (2^64 - 7) mod 3 = 0, while the signed -7 %% 3 is -1, or FF FF. A final h
// outweighs a 0b prefix, so 0bh is 11. The boot sector entry has a 2-byte JMP, then 510 - 2 = 508
// zeros, then the word 55 AA, 512 bytes in all. ALIGN counts from the origin: after one byte at
// 100h it pads with three NOPs up to 104h.
const NasmCase number_cases[] = {
    {"hexadecimal_forms",
     " dw 0Ah, 0x1F, 0h1F, $0ff, 0ffh, 0XaB, 0bh\n",
     "0A 00 1F 00 1F 00 FF 00 FF 00 AB 00 0B 00"},
    {"octal_binary_decimal_forms",
     " dw 17q, 17o, 0o17, 0q17, 101b, 0b101, 1010_1010b, 0y11, 11y, 0d99, 99d, 0t99, 99t, 0099\n",
     "0F 00 0F 00 0F 00 0F 00 05 00 05 00 AA 00 03 00 03 00 63 00 63 00 63 00 63 00 63 00"},
    {"underscores",
     " dd 1_000_000, 0x_ff_ff, 1111_0000b\n",
     "40 42 0F 00 FF FF 00 00 F0 00 00 00"},
    {"character_constants",
     " mov ax, 'ab'\n mov al, 'z'\n dd 'abcd'\n dw 'a'+1\n push `\\n`\n",
     "B8 61 62 B0 7A 61 62 63 64 62 00 6A 0A"},
    {"strings_in_data",
     " db 'single', \"double\", `back\\tquote\\\\`\n dw 'abc', 1\n dd 'ab', 'abcde'\n",
     "73 69 6E 67 6C 65 64 6F 75 62 6C 65 62 61 63 6B 09 71 75 6F 74 65 5C 61 62 63 00 01 00 61 62 00 00 61 62 63 64 65 00 00 00"},
    {"backquote_escapes",
     " db `\\'\\\"\\`\\?\\a\\b\\t\\n\\v\\f\\r\\e`, `\\0\\12\\101\\1234`, `\\x41\\x4g`, `\\u00e9\\u20ac`, `\\z`\n",
     "27 22 60 3F 07 08 09 0A 0B 0C 0D 1B 00 0A 41 53 34 41 04 67 C3 A9 E2 82 AC 7A"},
    {"single_quotes_take_backslashes_as_written",
     " db 'a\\', \"b\\n\"\n",
     "61 5C 62 5C 6E"},
    {"reservations_outside_bss_are_zeros",
     " db 1\n resb 3\n resw 2\n resd 1\n db 2\n",
     "01 00 00 00 00 00 00 00 00 00 00 00 02"},
    {"times_with_data_and_instructions",
     " times 3 db 7\n times 2 nop\n times 0 dw 5\n times 2 dw $\n",
     "07 07 07 90 90 05 00 05 00"},
    {"times_fills_a_boot_sector",
     "org 0x7c00\n jmp $\n times 510-($-$$) db 0\n dw 0xaa55\n",
     "EB FE 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 55 AA"},
    {"unsigned_and_signed_division",
     " dw -7/2, -7//2, -7 % 3, -7 %% 3, 7//-2, 7 %% -2\n",
     "FC FF FD FF 00 00 FF FF FD FF 01 00",
     "Warning: word value out of range at line 1\n"},  // -7/2 is unsigned: 2^63 - 4
    {"wide_arithmetic_then_truncation",
     " dw 0x12345678 >> 16, (1 << 40) >> 36, 0x10000 - 1, -1 >>> 4\n dd 0xffffffff + 2, 100000*3\n",
     "34 12 10 00 FF FF FF FF 01 00 00 00 E0 93 04 00",
     "Warning: dword value out of range at line 2\n"},
    {"operators_and_precedence",
     " dw 1 | 2 ^ 3 & 4, 2 + 3 * 4, (2 + 3) * 4, ~0, !0, !5, - -3, 1 << 2 + 1\n",
     "03 00 0E 00 14 00 FF FF 01 00 00 00 03 00 08 00"},
    {"comparisons_and_logical_operators",
     " dw -1 < 0, 1 == 1, 2 <> 3, 3 != 3, 1 <= 1, 2 >= 3, 5 = 5, 2 > 1, 1 && 2, 0 || 3, 1 ^^ 1, 1 ^^ 0, 1 | 2 == 3, 1 + 1 == 2 && 3, 0ffffffffffffffffh > 0, 5 || 0 && 0\n",
     "01 00 01 00 01 00 00 00 01 00 00 00 01 00 01 00 01 00 01 00 00 00 01 00 01 00 01 00 00 00 01 00"},
    {"align_pads_from_the_origin",
     "org 0x100\n db 1\n align 4\n db 2\n align 4\n align 8, db 0xcc\n alignb 4\n db 3\n",
     "01 90 90 90 02 90 90 90 03"},
};

// Memory operands, sizes and jump targets. A displacement of -128 to 127 takes one byte, so
// [bx+127] ends in 7F while [bx+128] needs the word 80 00; a bare [bp] still carries a zero byte,
// because its encoding without a displacement means a direct address. In the last entry a label
// keeps a full word even when it is 0 (8B 87 00 00), but the difference b-a is a plain number: the
// seven instructions take 4 + 6*3 = 22 bytes, so it fits in the byte 16h.
const NasmCase operand_cases[] = {
    {"terms_in_any_order",
     " mov ax, [table+bx]\n mov ax, [di+table+bx]\n mov ax, [si+bx]\n mov ax, [2+bp+di-1]\n mov ax, [bx+si*1]\ntable equ 0x40\n",
     "8B 47 40 8B 41 40 8B 00 8B 43 01 8B 00"},
    {"displacement_sizes",
     " mov ax, [bx+0]\n mov ax, [bp]\n mov ax, [bx+127]\n mov ax, [bx+128]\n mov ax, [bx-128]\n mov ax, [bx+0ffffh]\n mov ax, [bx-129]\n",
     "8B 07 8B 46 00 8B 47 7F 8B 87 80 00 8B 47 80 8B 47 FF 8B 87 7F FF",
     "Warning: byte value out of range at line 6\n"},  // 0FFFFh in a byte
    {"segment_overrides_inside_brackets",
     " mov al, [es:di+4]\n mov ax, [cs:bx]\n mov [ss:bp], ax\n mov ax, [ds:1234h]\n mov al, [es:0x10]\n lock add [es:bx], ax\n",
     "26 8A 45 04 2E 8B 07 36 89 46 00 3E A1 34 12 26 A0 10 00 F0 26 01 07"},
    {"size_words_before_registers_and_memory",
     " mov byte al, [di]\n mov word ax, [di]\n mov byte [bx], 5\n mov word [bx], 5\n inc byte [si]\n push word [bx]\n shl word [bx], 1\n not byte [bx+di+8]\n",
     "8A 05 8B 05 C6 07 05 C7 07 05 00 FE 04 FF 37 D1 27 F6 51 08"},
    {"short_near_and_far",
     "a: jmp short a\n jmp near a\n call near a\n jmp far [bx]\n call far [bx+4]\n jmp 0x1234:0x5678\n call 0xf000:0xfff0\n jmp word [bx]\n jmp [bx]\n call [bx]\n jmp near [bx]\n",
     "EB FE E9 FB FF E8 F8 FF FF 2F FF 5F 04 EA 78 56 34 12 9A F0 FF 00 F0 FF 27 FF 27 FF 17 FF 27"},
    {"direct_addresses_of_the_accumulator",
     " mov al, [5]\n mov ax, [1234h]\n mov [1234h], al\n mov [lbl], ax\nlbl: dw 0\n",
     "A0 05 00 A1 34 12 A2 34 12 A3 0C 00 00 00"},
    {"segment_registers",
     " mov es, ax\n mov ax, ds\n mov [bx], es\n mov ss, [bp+2]\n push cs\n pop ds\n",
     "8E C0 8C D8 8C 07 8E 56 02 0E 1F"},
    {"addresses_keep_sixteen_bits_and_differences_do_not",
     "a: mov ax, [bx+a]\n mov ax, [bx+b-a]\n mov ax, [si+c]\n add ax, a\n cmp bx, b-a\n push a\n shl ax, b-a\nb: nop\nc equ 3\n",
     "8B 87 00 00 8B 47 16 8B 44 03 05 00 00 83 FB 16 68 00 00 C1 E0 16 90"},
};

// Which encoding is chosen where several exist. A conditional jump out of reach becomes the
// opposite jump over a 3-byte JMP (75 03 E9 ...) before the 80386, and 0F 84 from then on. In
// forward_jumps_that_grow the short form of jnz d would need 136 - 6 = 130, too far, so it grows
// from 2 to 5 bytes. That moves c from 126 to 129, and jmp c, which ends at 2, now needs exactly
// 127 (EB 7F), the last value a short jump holds.
const NasmCase instruction_cases[] = {
    {"sign_extended_immediates",
     " cmp ax, 0\n add ax, 5\n add ax, 1000\n add bx, -1\n and ax, 0ffffh\n add ax, word 5\n add ax, byte 5\n sub word [bx], 3\n or byte [bx], 3\n add al, 5\n",
     "83 F8 00 83 C0 05 05 E8 03 83 C3 FF 83 E0 FF 83 C0 05 83 C0 05 83 2F 03 80 0F 03 04 05"},
    {"xchg_and_test_field_order",
     " xchg al, bl\n xchg bl, al\n xchg bx, cx\n xchg ax, bx\n xchg bx, ax\n xchg [bx], al\n xchg al, [bx]\n test al, bl\n test bl, al\n test [bx], ax\n test ax, [bx]\n",
     "86 C3 86 D8 87 D9 93 93 86 07 86 07 84 D8 84 C3 85 07 85 07"},
    {"condition_aliases",
     "a: jae a\n jnae a\n jna a\n jnbe a\n jnl a\n jnle a\n jng a\n jnge a\n jp a\n jnp a\n jc a\n jnc a\n jz a\n jnz a\n jpe a\n jpo a\n",
     "73 FE 72 FC 76 FA 77 F8 7D F6 7F F4 7E F2 7C F0 7A EE 7B EC 72 EA 73 E8 74 E6 75 E4 7A E2 7B E0"},
    {"other_aliases",
     " xlatb\n sal ax, 1\n sal byte [bx], cl\n retn\n retn 4\n fwait\n pushfw\n popfw\n iretw\n loopz $\n loopnz $\n repe cmpsb\n repz scasb\n repne scasw\n repnz cmpsw\n salc\n aam 16\n aad\n",
     "D7 D1 E0 D2 27 C3 C2 04 00 9B 9C 9D CF E1 FE E0 FE F3 A6 F3 AE F2 AF F2 A7 D6 D4 10 D5 0A"},
    {"prefixes_in_order",
     " rep movsb\n rep es movsb\n lock inc word [bx]\n cs lodsb\n",
     "F3 A4 F3 26 A4 F0 FF 07 2E AC"},
    {"instructions_of_the_80186",
     "cpu 186\n push 5\n push 1000\n push byte -2\n push word 5\n imul ax, bx, 5\n imul ax, [bx], 300\n imul cx, 7\n shl ax, 3\n sar byte [bx], 2\n rol dx, 4\n rcr word [bx+si], 5\n pusha\n popa\n pushaw\n popaw\n enter 8, 0\n enter 1000, 1\n leave\n bound ax, [bx]\n insb\n insw\n outsb\n outsw\n",
     "6A 05 68 E8 03 6A FE 6A 05 6B C3 05 69 07 2C 01 6B C9 07 C1 E0 03 C0 3F 02 C1 C2 04 C1 18 05 60 61 60 61 C8 08 00 00 C8 E8 03 01 C9 62 07 6C 6D 6E 6F"},
    {"short_conditional_jumps_in_reach",
     "a: times 100 nop\n jz a\n jnz b\n times 100 nop\nb:\n",
     "90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 74 9A 75 64 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90"},
    {"conditional_jumps_out_of_reach_on_an_8086",
     "cpu 8086\na: jz b\n times 200 nop\nb: jnz a\n jc a\n",
     "75 03 E9 C8 00 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 74 03 E9 2E FF 73 03 E9 29 FF"},
    {"conditional_jumps_out_of_reach_on_an_80386",
     "cpu 386\na: jz b\n times 200 nop\nb: jnz a\n jz near a\n",
     "0F 84 C8 00 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 0F 85 30 FF 0F 84 2C FF"},
    {"forward_jumps_that_grow",
     "cpu 186\n jmp c\n jz c\n jnz d\n times 120 nop\nc: times 10 nop\nd: jmp c\n",
     "EB 7F 74 7D 74 03 E9 82 00 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 EB F4"},
    {"int_and_io",
     " int 3\n int 21h\n int3\n into\n in al, dx\n in ax, 60h\n out dx, al\n out 0x43, ax\n",
     "CD 03 CD 21 CC CE EC E5 60 EE E7 43"},
};

// How sections are laid out: .text, then .data, then .bss, whatever their order in the source,
// with pieces of one section joined. In the first entry .text has 12 bytes, so .data starts at
// 0Ch, and x after one byte is 0Dh. The data ends at 11h, .bss begins at the next multiple of
// four, 14h, and b2 after one reserved byte is 15h. Space in .bss moves addresses but adds no
// bytes to the output.
const NasmCase section_cases[] = {
    {"text_data_and_bss",
     " db 1, 2, 3, 4, 5\nsection .data\n db 6\nsection .bss\n resb 1\nb2: resw 1\nsection .text\n db 7\nd: dw d, b2, $$\nsection .data\nx: dw x, $$\n",
     "01 02 03 04 05 07 06 00 15 00 00 00 06 0D 00 0C 00"},
    {"data_written_before_text",
     "org 100h\nsection .data\nx: dw x\nsection .text\n nop\n",
     "90 00 00 00 04 01"},
    {"align_raises_the_alignment_of_data",
     "org 100h\nsection .text\n nop\nsection .bss\nb resb 1\nsection .data\nx: dw x, b\nsection .data\n align 16\ny: db 1\n",
     "90 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10 01 24 01 90 90 90 90 90 90 90 90 90 90 90 90 01"},
    {"bss_after_text_alone",
     "x: db 1\nsection .bss\nb: resb 3\nsection .text\n dw b\n",
     "01 04 00"},
    {"a_com_program_with_sections",
     "org 100h\nsection .text\n mov dx, msg\n mov ah, 9\n int 21h\n mov [count], ax\n ret\nsection .data\nmsg db 'Hello$'\nsection .bss\ncount resw 1\nbuffer resb 80\nsection .text\n mov bx, buffer\n",
     "BA 10 01 B4 09 CD 21 A3 18 01 C3 BB 1A 01 00 00 48 65 6C 6C 6F 24"},
    {"segment_is_section",
     "segment .data\na: db 1\nsegment .text\n dw a\n",
     "04 00 00 00 01"},
};

// The preprocessor: single-line macros and %rep, before the lines are folded.
const NasmCase preprocessor_cases[] = {
    {"define_without_parameters",
     "%define COUNT 3\n%define greeting 'hi' ; the comment is no part of it\n db COUNT, greeting\n mov cx, COUNT*2\n",
     "03 68 69 B9 06 00"},
    {"define_with_parameters_and_overloads",
     "%define twice(x) ((x)*2)\n%define sum(a,b) a+b\n%define sum(a) a+100\n"
     " db twice(3), sum(1,2), sum(1), twice(sum(1,1)), sum (2)\n",
     "06 03 65 04 66"},
    {"names_keep_their_case_and_idefine_folds",
     "%define Val 1\n%define VAL 2\n%idefine any 3\nval equ 9\n db Val, VAL, val, ANY, Any\n",
     "01 02 09 03 03"},
    {"no_expansion_in_text_numbers_and_comments",
     "%define a 5\n%define h 6\n db 'a', `a`, 0ah, a ; a\n",
     "61 61 0A 05"},
    {"define_expands_when_used_and_xdefine_when_defined",
     "%define base 1\n%define late base\n%xdefine early base\n%define base 2\n db late, early\n",
     "02 01"},
    {"a_macro_is_not_expanded_inside_itself",
     "z equ 5\nx equ 7\ny equ 9\n%define z z+1\n%define x y\n%define y x\n dw z, x, y\n",
     "06 00 07 00 09 00"},
    {"undef_removes_every_form",
     "%define n(a) a\n%define n(a,b) b\n%define m 1\n db n(2), n(2,3), m\n%undef n\n%undef m\nn equ 4\nm equ 5\n db n, m\n",
     "02 03 01 04 05"},
    {"assign_evaluates_at_the_definition",
     "%assign i 1\n%define now i\n%assign i i*10+2\n%iassign J i-2\n db now, j, i\n%assign i -1\n db i\n",
     "0C 0A 0C FF"},
    {"token_pasting_and_macro_names",
     "%define label(n) lbl_ %+ n\n%define me %? %??\nlabel(1): dw label(1)\n%define x(a) %? %+ a\n db 'ok'\n",
     "00 00 6F 6B"},
    {"rep_repeats_its_lines",
     "%assign i 0\n%rep 4\n db i\n%assign i i+1\n%endrep\n%rep 0\n db 99\n%endrep\n",
     "00 01 02 03"},
    {"rep_nested",
     "%assign i 0\n%rep 2\n%rep 3\n db i\n%endrep\n%assign i i+1\n%endrep\n",
     "00 00 00 01 01 01"},
    {"exitrep_leaves_the_innermost_block",
     "%assign i 0\n%rep 3\n%rep 100\n%if i\n%exitrep\n%endif\n db 7\n%assign i 1\n%endrep\n%assign i 0\n db 8\n%endrep\n db 9\n",
     "07 08 07 08 07 08 09"},
    {"rep_builds_an_unrolled_loop_and_a_table",
     "org 100h\n%assign n 1\n%rep 3\n shl ax, 1\n%endrep\ntable:\n%rep 4\n dw table + n\n%assign n n*2\n%endrep\n",
     "D1 E0 D1 E0 D1 E0 07 01 08 01 0A 01 0E 01"},
    {"rep_count_from_a_define",
     "%define N 2\n%rep N+1\n nop\n%endrep\n",
     "90 90 90"},
    {"macros_for_dos_calls",
     "%macro dos 1\n mov ah, %1\n int 21h\n%endmacro\n%macro print 1\n mov dx, %1\n dos 9\n%endmacro\n"
     "%imacro Quit 0-1 0\n mov ax, 4c00h | %1\n int 21h\n%endmacro\n"
     "org 100h\n print msg\n quit\n QUIT 5\nmsg db 'hi$'\n",
     "BA 11 01 B4 09 CD 21 B8 00 4C CD 21 B8 05 4C CD 21 68 69 24"},
    {"parameter_counts_defaults_and_greedy",
     "%macro m 1-3 7,8\n db %0, %1, %2, %3\n%endmacro\n%macro g 1+\n db %0, %1\n%endmacro\n"
     "%macro b 2\n db %{2}, %1\n%endmacro\n m 1\n m 1,2\n g 1,2,3\n b {3,4}, 5\n",
     "03 01 07 08 03 01 02 08 01 01 02 03 05 03 04"},
    {"rotate_over_every_parameter",
     "%macro pushall 1-*\n%rep %0\n push %1\n%rotate 1\n%endrep\n%endmacro\n"
     "%macro popall 1-*\n%rep %0\n%rotate -1\n pop %1\n%endrep\n%endmacro\n pushall ax, bx, cx\n popall ax, bx, cx\n",
     "50 53 51 59 5B 58"},
    {"labels_local_to_each_expansion",
     "%macro delay 0\n%%again: dec cx\n jnz %%again\n dw %%again\n%endmacro\n delay\n delay\n",
     "49 75 FD 00 00 49 75 FD 05 00"},
    {"overloads_by_count_and_unmacro",
     "%macro over 0\n db 0\n%endmacro\n%macro over 1\n db 1, %1\n%endmacro\n%macro over 2\n db 2, %1, %2\n%endmacro\n"
     " over\n over 5\n over 5, 6\n%unmacro over 1\n%unmacro over 2\n over\nover: dw over\n",
     "00 01 05 02 05 06 00 07 00"},
    {"macros_define_macros_and_exit_early",
     "%macro maker 1\n%macro %1 0\n db 5\n%endmacro\n%endmacro\n maker five\n five\n"
     "%macro early 1\n db 1\n%if %1\n%exitmacro\n%endif\n db 2\n%endmacro\n early 1\n early 0\n",
     "05 01 01 02"},
    {"conditions_with_nasms_operators",
     "%define X 3\n%if X > 2 && !(X == 5) || 0\n db 1\n%elif 1\n db 2\n%else\n db 3\n%endif\n"
     "%if X < 2\n db 4\n%elif X ^^ 0\n db 5\n%elif 1\n db 6\n%endif\n%ifn X - 3\n db 7\n%else\n db 8\n%endif\n",
     "01 05 07"},
    {"skipped_blocks_define_nothing",
     "%if 0\n%define A 1\n%rep 3\n%error never\n%if 1\n db 99\n%else\n db 98\n%endif\n%endrep\n%elifdef B\n db 97\n%else\n db 2\n%endif\n"
     "%ifdef A\n db 96\n%endif\nA equ 5\n db A\n",
     "02 05"},
    {"ifdef_and_ifmacro_on_macros",
     "%define A\n%macro m 2\n%endmacro\n%ifdef A\n db 1\n%endif\n%ifndef a\n db 2\n%endif\n"
     "%ifmacro m\n db 3\n%endif\n%ifmacro m 2\n db 4\n%endif\n%ifnmacro q\n db 5\n%endif\n%undef A\n%ifdef A\n db 6\n%endif\n",
     "01 02 03 04 05"},
    {"text_conditions",
     "%define R ax\n%ifidn R, ax\n db 1\n%endif\n%ifidn a , a\n db 2\n%endif\n%ifidni R, AX\n db 3\n%endif\n"
     "%ifnidn R, AX\n db 4\n%endif\n%ifnum 0x12\n db 5\n%endif\n%ifstr 'x'\n db 6\n%endif\n%ifnstr x\n db 7\n%endif\n"
     "%ifid R\n db 8\n%endif\n%ifnum R\n db 9\n%endif\n",
     "01 03 04 05 06 07 08"},
    {"macros_choose_by_their_arguments",
     "%macro load 1\n%ifidni %1, ax\n xor ax, ax\n%elifnum %1\n mov ax, %1\n%else\n mov ax, [%1]\n%endif\n%endmacro\n"
     "v: load ax\n load 5\n load v\n",
     "31 C0 B8 05 00 A1 00 00"},
    {"string_functions",
     "%strlen n 'abc'\n%substr s 'hello', 2, 3\n%substr t 'hello', 2\n%substr u 'hello', 2, -1\n%strcat c 'ab', \"cd\"\n"
     "%strlen m c\n db n, s, t, u, c, m\n",
     "03 65 6C 6C 65 65 6C 6C 6F 61 62 63 64 04"},
    {"context_local_labels",
     "%macro if_zero 0\n%push\n jnz %$skip\n%endmacro\n%macro end_if 0\n%$skip:\n%pop\n%endmacro\n"
     " if_zero\n inc ax\n if_zero\n dec ax\n end_if\n end_if\n",
     "75 04 40 75 01 48"},
    {"macro_names_in_the_body",
     "%imacro Tag 0\n%xdefine called %?\n%xdefine defined %??\n%endmacro\n tAG\n"
     "%ifidn called, tAG\n db 1\n%endif\n%ifidn defined, Tag\n db 2\n%endif\n",
     "01 02"},
    {"unrolled_loop_with_a_counter",
     "%macro unroll 2\n%assign i 0\n%rep %1\n %2 [bx+i]\n%assign i i+2\n%endrep\n%endmacro\n unroll 3, inc word\n",
     "FF 07 FF 47 02 FF 47 04"},
    // %+ on any line, after its macros are replaced: at the start of a line
    // it goes, at the end it ends the line at the word before it.
    {"paste_after_the_macros_of_a_line",
     "%define A 1\n db A %+ 2, 1 %+ %+ 3\n%define x(a,b) a%+b\n db x(1,2), x( 3 , 4 )\n%+ db 5\n db 6 %+ %+\n",
     "0C 0D 0C 22 05 06"},
    // A macro after %+ that gives digits makes no parameter of them.
    {"numbered_labels_pasted_in_a_rep",
     "%assign i 0\n%rep 3\nh%+i: db i\n%assign i i+1\n%endrep\n dw h0, h1, h2\n",
     "00 01 02 00 00 01 00 02 00"},
    // A pasted line is read again whole: x, which is not replaced within
    // itself, is replaced once more.
    {"pasted_line_read_again",
     "x equ 1\n%define x x+1\n%define ab 7\n db x, a %+ b\n%define cat(a,b) a %+ b\n%define k 2\n db cat(k, 3)\n"
     "%xdefine Z a %+ b\n db Z\n",
     "03 07 17 07"},
    // A name that a replacement leaves right before a name or a number is
    // joined to it, and the line read again; two numbers are not.
    {"words_left_side_by_side_are_joined",
     "%define y(a) a\nabcd equ 4\nab2 equ 8\nx equ 1\n%define x x+1\n db x, y(ab)cd, y(ab)2, y(1)2\n",
     "03 04 08 0C"},
    // What follows a name is joined to it once replaced, and only when it
    // then begins with a name or a number: +1 does not, so x grows once.
    {"a_replacement_after_a_name_joins_as_replaced",
     "x equ 1\n%define x x+1\n%define y(a) a\nab equ 5\nab2 equ 7\n%define P +1\n%define N 2\n db x, y(ab)P\n db x, y(ab)N\n",
     "02 06 03 07"},
    {"arguments_from_the_rest_of_the_line",
     "%define f(x) x+1\n%define g f\n%define p f(\n db g(2)\n db p 3)\n%define N 9\n%define z g(1), N\n db z, N\n",
     "03 04 02 09 09"},
    // Such a call outside any other replacement ends NASM's replacing on the line.
    {"a_call_beyond_a_replacement_ends_the_line",
     "N equ 5\n%define f(a) a\n%define g f\n%define N 9\n db g(1), N\n",
     "01 05"},
    // The arguments are replaced after they take their place in the body, the
    // macro not again within them; g is not replaced within the call of h it made.
    {"arguments_replaced_within_the_macro",
     "g equ 3\nx equ 4\n%define x x+1\n%define f(a) a\n db f(x)\n%define g h\n%define h(a) a+g\n db g(2)\n",
     "05 05"},
    {"paste_of_macro_parameters",
     "%macro m 2\n db %1%+%2, %1 %+ %2\n%endmacro\n%define A 3\n m A,4\n",
     "22 22"},
    {"ifempty",
     "%define E\n%ifempty E ; nothing\n db 1\n%endif\n%ifnempty E x\n db 2\n%endif\n%if 0\n%elifempty\n db 3\n%endif\n",
     "01 02 03"},
    {"iftoken",
     "%define W $$\n%iftoken W\n db 1\n%endif\n%iftoken -1\n db 2\n%elifntoken a b\n db 3\n%endif\n"
     "%iftoken \"a b\"\n db 4\n%endif\n%iftoken >>>\n db 5\n%endif\n",
     "01 03 04 05"},
    {"ifctx_names_the_innermost_context",
     "%push outer\n%push inner\n%ifctx outer\n db 1\n%elifctx Outer INNER\n db 2\n%endif\n%repl other\n"
     "%ifnctx inner\n db 3\n%endif\n%pop\n%pop\n%ifctx outer\n db 4\n%endif\n",
     "02 03"},
    {"labels_of_the_context_below",
     "%macro if 0\n%push if\n jz %$else\n%endmacro\n%macro else 0\n jmp %$$end\n%$else:\n%endmacro\n"
     "%push block\n if\n inc ax\n else\n dec ax\n%pop\n%$end:\n%pop\n",
     "74 03 40 EB 01 48"},
    {"condition_code_parameters",
     "%macro j 2\n j%+1 %%x\n j%-1 %%x\n j%{-2} $\n%%x:\n%endmacro\n j z, PE\n j nae, Po\n j nle, c\n",
     "74 04 75 02 7B FE 72 04 73 02 7A FE 7F 04 7E 02 73 FE"},
    {"parameter_ranges",
     "%macro m 1-*\n db %{1:2}\n db %{-1:-1}\n db %{3:1}\n db %{-2:1}\n%endmacro\n m 1,2,3\n",
     "01 02 03 03 02 01 02 01"},
    // The frame offsets are NASM's: after small's far return address and
    // saved BP the arguments start at 6, after large's at 4 (sic); each
    // variable takes at least a word.
    {"arguments_and_locals_in_a_bp_frame",
     "%stacksize small\n%arg e:byte, t:tword\n%arg f:word\n mov ax, [f]\n%stacksize large\n%arg g:word\n mov ax,[g]\n"
     "%push p\n%assign %$localsize 0\n%local l:word\n%stacksize Small\n%local m:byte, n:dword\n enter %$localsize, 0\n"
     " mov [l], ax\n mov [m], al\n mov [n], ax\n%pop\n",
     "8B 46 12 8B 46 04 C8 08 00 00 89 46 FE 88 46 FE 89 46 FA"},
    // A skipped line's parameters and context labels are not read, so not refused.
    {"skipped_lines_are_not_read",
     "%macro j 1\n%if 0\n j%-1 $\n%$x: db %{2:3}\n%elifidn %1, cxz\n db 1\n%endif\n%endmacro\n j cxz\n",
     "01"},
    {"pragma_and_line_change_no_bytes",
     "%pragma preproc sane_empty_expansion\n%pragma kestrel anything\n%line 100+5 other.asm\n nop\n",
     "90"},
};

// WithParamInterface adds the parameter to a fixture that already is a GoogleTest test;
// TestWithParam would bring in a second Test base. Both TEST_P bodies below belong to this
// fixture, so each table entry runs as two tests.
class NasmCaseTest : public TempDirTest, public ::testing::WithParamInterface<NasmCase> {};

// The three checks are EXPECTs so that a failing entry shows its status, its messages and its
// bytes together.
TEST_P(NasmCaseTest, GivesNasmsBytes) {
  const Assembled result = assemble(GetParam().source, {"--syntax=nasm"});
  EXPECT_EQ(result.status, 0) << result.messages;
  // The text must match exactly, so a warning that an entry does not list fails it just as a
  // missing one does.
  EXPECT_EQ(result.messages, GetParam().messages);
  EXPECT_EQ(hex_bytes(result.bytes), GetParam().bytes);
}

// Holds the table against nasm itself, without calling assemble(). If this fails while the test
// above passes, the expected bytes and the installed nasm disagree, and the entry is what to look
// at first.
TEST_P(NasmCaseTest, TableHoldsWhatNasmGives) {
  if (!nasm_installed()) GTEST_SKIP() << "nasm is not installed (Debian package nasm)";
  write_file("n.asm", GetParam().source);
  // An ASSERT, since after a refusal there may be no n.bin to read. Both output streams go to
  // n.log, so the failure can show what nasm said. Warnings leave nasm's exit status at 0, and so
  // the entries with values out of range pass here as well.
  ASSERT_EQ(std::system("nasm -f bin n.asm -o n.bin > n.log 2>&1"), 0) << read_file("n.log");
  EXPECT_EQ(hex_bytes(read_file("n.bin")), GetParam().bytes);
}

// Each table needs a line like this one, or its entries are never run. The first argument becomes
// part of the test's full name, as in Lines/NasmCaseTest.GivesNasmsBytes/org_in_brackets, which is
// what a test filter matches.
INSTANTIATE_TEST_SUITE_P(Lines, NasmCaseTest, ::testing::ValuesIn(line_cases), nasm_case_name);
INSTANTIATE_TEST_SUITE_P(Numbers, NasmCaseTest, ::testing::ValuesIn(number_cases), nasm_case_name);
INSTANTIATE_TEST_SUITE_P(Operands, NasmCaseTest, ::testing::ValuesIn(operand_cases), nasm_case_name);
INSTANTIATE_TEST_SUITE_P(Instructions, NasmCaseTest, ::testing::ValuesIn(instruction_cases), nasm_case_name);
INSTANTIATE_TEST_SUITE_P(Sections, NasmCaseTest, ::testing::ValuesIn(section_cases), nasm_case_name);
INSTANTIATE_TEST_SUITE_P(Preprocessor, NasmCaseTest, ::testing::ValuesIn(preprocessor_cases), nasm_case_name);

// -d defines a macro, as NASM's -D does: %ifdef sees it, in every pass, and
// lines expand it; its name keeps the case it is written in.
class CommandLineMacroTest : public TempDirTest {};

TEST_F(CommandLineMacroTest, DefinesWhatNasmsDefines) {
  // Each definition shows in the bytes by a different route: DEBUG chooses between 'd' (64) and
  // 'q' (71), lower gives its value as a byte, and COUNT says how many zeros follow. So DEBUG=1,
  // lower=7 and COUNT=2 together give 64, 07, 00 00. The last case sets LOWER, which must not
  // count as lower, and leaves only 71.
  const std::string source =
      "%ifdef DEBUG\n db 'd'\n%else\n db 'q'\n%endif\n%ifdef lower\n db lower\n%endif\n%ifdef COUNT\n"
      " times COUNT db 0\n%endif\n";
  const struct {
    std::vector<std::string> definitions;
    std::string bytes;
  } cases[] = {
      {{}, "71"},
      {{"DEBUG"}, "64"},
      {{"DEBUG=1", "lower=7", "COUNT=2"}, "64 07 00 00"},
      {{"LOWER=7"}, "71"},
  };
  for (const auto& c : cases) {
    // The same definitions are written twice: as separate -d arguments for assemble() and as -D
    // options in one string for the shell. The shell string has no quoting, so a definition added
    // to the table must hold no spaces or characters that the shell treats specially.
    std::vector<std::string> args = {"--syntax=nasm"};
    std::string nasm_options;
    for (const std::string& definition : c.definitions) {
      args.push_back("-d" + definition);
      nasm_options += " -D" + definition;
    }
    const Assembled result = assemble(source, args);
    EXPECT_EQ(result.status, 0) << result.messages;
    EXPECT_EQ(hex_bytes(result.bytes), c.bytes) << nasm_options;
    // A continue and not GTEST_SKIP: the checks on kestrel's own output have already run for this
    // case, and the cases that follow still need theirs.
    if (!nasm_installed()) continue;
    write_file("n.asm", source);
    // The options already begin with a space each, so they can follow "bin" directly, and an empty
    // list leaves the plain command. A failure here ends the whole test, not just this turn of the
    // loop.
    ASSERT_EQ(std::system(("nasm -f bin" + nasm_options + " n.asm -o n.bin > n.log 2>&1").c_str()), 0)
        << read_file("n.log");
    EXPECT_EQ(hex_bytes(read_file("n.bin")), c.bytes) << "nasm" << nasm_options;
  }
}

// Must stay above refused_cases. Objects of one source file are initialized from top to bottom,
// and refusal() and several entries copy this vector while that table is being built; moved below
// it, they would read a vector not yet constructed.
const std::vector<std::string> nasm_args = {"--syntax=nasm"};

// Builds the common kind of entry: exit status 1, exact messages, and the NASM mode as the only
// option. Bytes and listing stay at their defaults. An entry that succeeds, only warns, expects a
// listing or needs further options is written out as a Case instead.
Case refusal(std::string name, std::string source, std::string message) {
  // Designated initializers have to come in the order in which Case declares its members, here and
  // in the entries written out below. The strings were taken by value, so they can be moved on
  // into the result.
  return {.name = std::move(name), .source = std::move(source), .status = 1, .messages = std::move(message),
          .args = nasm_args};
}

// What the mode refuses, in kestrel's words.
const Case refused_cases[] = {
    refusal("extern", "extern foo\n",
            "Error: EXTERN is not supported: a flat binary links nothing in at line 1\n"),
    refusal("bits_32", "bits 32\n",
            "Error: only BITS 16 is supported at line 1\n"),
    refusal("unknown_cpu", "cpu z80\n",
            "Error: Unsupported processor requested at line 1\n"),
    refusal("80186_instruction_on_an_8086", "cpu 8086\npush 5\n",
            "Error: instruction needs a later CPU than the CPU line allows at line 2\n"),
    refusal("memory_without_a_size", "inc [bx]\n",
            "Error: operation size not specified at line 1\n"),
    refusal("immediate_to_memory_without_a_size", "mov [bx], 5\n",
            "Error: operation size not specified at line 1\n"),
    refusal("subtracted_register", "mov ax, [bx-si]\n",
            "Error: invalid effective address at line 1\n"),
    refusal("two_bases", "mov ax, [bx+bp]\n",
            "Error: invalid effective address at line 1\n"),
    refusal("a_second_origin", "org 5\norg 6\n",
            "Error: program origin redefined at line 2\n"),
    refusal("floating_point", " db 1e5\n",
            "Error: floating-point constant where an integer belongs at line 1\n"),
    refusal("digit_beyond_the_radix", " dw 12ab\n",
            "Error: invalid number '12AB' at line 1\n"),
    refusal("open_backquote", " db `abc\n",
            "Error: unterminated string at line 1\n"),
    refusal("negative_times", "times -1 nop\n",
            "Error: TIMES count is negative at line 1\n"),
    refusal("wide_equ", "x equ 70000\n",
            "Error: EQU value does not fit in 16 bits at line 1\n"),
    refusal("short_jump_out_of_reach", " jz short $+300\n",
            "Error: short jump too long at line 1\n"),
    refusal("loop_out_of_reach", " loop $+300\n",
            "Error: short jump too long at line 1\n"),
    refusal("near_conditional_jump_on_an_80186", " jz near $+300\n",
            "Error: instruction needs a later CPU than the CPU line allows at line 1\n"),
    refusal("undefined_label", " mov ax, nolabel\n",
            "Error: undefined label 'NOLABEL' at line 1\n"),
    refusal("misspelt_mnemonic", " frob ax\n",
            "Error: Undefined instruction 'FROB AX' at line 1\n"),
    refusal("label_twice", "x: nop\nx nop\n",
            "Error: Redefined label 'X' at line 2\n"),
    refusal("unknown_section", "section .rodata\n",
            "Error: only the sections .text, .data and .bss are supported at line 1\n"),
    refusal("bytes_in_bss", "section .bss\n db 1\n",
            "Error: only RESB, RESW, RESD, ALIGN and TIMES in .bss, which holds no bytes at line 2\n"),
    refusal("times_beyond_the_address_space", "times 70000 nop\n", "Error: TIMES count too large at line 1\n"),
    // The message names the word alone, not the rest of its line.
    refusal("unknown_preprocessor_word", "%frob x 1 ; a macro\n",
            "Error: unknown directive '%FROB' at line 1\n"),
    // The preprocessor's faults and bounds.
    refusal("rep_count_beyond_the_bound", "%rep 2000000\n nop\n%endrep\n",
            "Error: `%rep' count 2000000 exceeds limit (currently 1000000) at line 1\n"),
    {.name = "nested_reps_beyond_a_raised_bound",
     .source = "%rep 3\n%rep 3\n nop\n%endrep\n%endrep\n",
     .status = 1,
     .messages = "Error: more than 5 lines and substitutions made by macros and %rep in one pass "
                 "(--expansion-limit raises the bound) at line 5 (from line 4 in %rep)\n",
     .args = {"--syntax=nasm", "--expansion-limit=5"}},
    {.name = "rep_within_a_raised_bound",
     .source = "%rep 3\n%rep 3\n nop\n%endrep\n%endrep\n",
     .bytes = std::string(9, '\x90'),
     .args = {"--syntax=nasm", "--expansion-limit=18"}},
    refusal("macros_that_grow_without_end",
            "%define a b b b b b b b b\n%define b c c c c c c c c\n%define c a a a a a a a a\n db a\n",
            "Error: line too long after macro expansion at line 4\n"),
    // A line that a directive word keeps as written grows with its parameters;
    // cut, it was once handed on through an empty view with no data.
    refusal("directive_line_too_long_after_parameters",
            "%macro inc 1\n%include %1 %1\n%endmacro\n inc " + std::string(150, 'x') + "\n",
            "Error: line too long after macro expansion at line 4 (from line 2 in macro `inc')\n"),
    refusal("rep_without_endrep", " nop\n%rep 2\n nop\n",
            "Error: end of file while still in %rep at line 2\n"),
    refusal("endrep_without_rep", "%endrep\n",
            "Error: `%endrep': no matching `%rep' at line 1\n"),
    refusal("exitrep_outside_rep", "%exitrep\n",
            "Error: `%exitrep' not within `%rep' block at line 1\n"),
    refusal("define_without_a_name", "%define\n%undef 5\n",
            "Error: `%define' expects a macro identifier at line 1\n"
            "Error: `%undef' expects a macro identifier at line 2\n"),
    refusal("define_with_and_without_parameters", "%define m(a) a\n%define m 1\n",
            "Error: macro `m' defined both with and without parameters at line 2\n"),
    refusal("macro_that_calls_itself", "%macro r 0\n nop\n r\n%endmacro\n r\n",
            "Error: macros and %rep blocks nested more than 1000 deep at line 5 (from line 3 in macro `r')\n"),
    refusal("macro_faults",
            "%endmacro\n%macro\n%macro x\n%rotate 1\n%exitmacro\n%macro m 3-1\n%macro q 0\n",
            "Error: `%endmacro': not defining a macro at line 1\n"
            "Error: `%macro' expects a macro name at line 2\n"
            "Error: `%macro' expects a parameter count at line 3\n"
            "Error: `%rotate' invoked outside a macro call at line 4\n"
            "Error: `%exitmacro' not within `%macro' block at line 5\n"
            "Error: minimum parameter count exceeds maximum at line 6\n"
            "Error: end of file while still defining macro `q' at line 7\n"),
    refusal("error_and_fatal_with_the_line", "%define V 3\n%error value is V\n%fatal stop\n%error after\n",
            "Error: value is 3 at line 2\nError: stop at line 3\n"),
    refusal("unbalanced_conditions", "%endif\n%else\n%elif 1\n%if 1\n%if 0\n nop\n%endif\n",
            "Error: `%endif': no matching `%if' at line 1\nError: `%else': no matching `%if' at line 2\n"
            "Error: `%elif': no matching `%if' at line 3\nError: expected `%endif' before end of file at line 4\n"),
    refusal("pop_without_push", "%pop\n", "Error: `%pop': context stack is empty at line 1\n"),
    refusal("context_labels_without_their_context", "%$x: nop\n%push a\n%$$y: nop\n",
            "Error: `%$x': context stack is empty at line 1\n"
            "Error: `%$$y': context stack is only 1 level deep at line 3\n"),
    refusal("parameters_outside_a_macro_call", "%define A 1\n db A%+2\n db %{1}, '%1'\n%define q 5 %1\n",
            "Error: `%+2': not in a macro call at line 2\nError: `%{1}': not in a macro call at line 3\n"
            "Error: `%1': not in a macro call at line 4\n"),
    refusal("parameters_that_are_no_condition_codes",
            "%macro j 1-*\n j%-1 $\n db %+3\n db %{2:5}\n%endmacro\n j cxz\n j ax, 1\n",
            "Error: condition code `cxz' is not invertible at line 6 (from line 2 in macro `j')\n"
            "Error: macro parameter `%+3' is not a condition code at line 6 (from line 3 in macro `j')\n"
            "Error: `%{2:5}': macro parameters out of range at line 6 (from line 4 in macro `j')\n"
            "Error: macro parameter `%-1' is not a condition code at line 7 (from line 2 in macro `j')\n"
            "Error: macro parameter `%+3' is not a condition code at line 7 (from line 3 in macro `j')\n"
            "Error: `%{2:5}': macro parameters out of range at line 7 (from line 4 in macro `j')\n"),
    refusal("frame_faults",
            "%arg g:foo\n%arg h\n%local\n%arg i:word,\n%stacksize\n%stacksize tiny\n%local l:word\n",
            "Error: invalid size type for `%arg' at line 1\nError: syntax error processing `%arg' directive at line 2\n"
            "Error: `%local' missing argument parameter at line 3\nError: `%arg' missing argument parameter at line 4\n"
            "Error: `%stacksize' missing size parameter at line 5\nError: `%stacksize' invalid size type at line 6\n"
            "Error: `%$localsize': context stack is empty at line 7\n"),
    refusal("condition_and_line_faults", "%ifctx ,x\n%endif\n%line\n%line 5+\n",
            "Error: `%ifctx' expects context identifiers at line 1\nError: `%line' expects a line number at line 3\n"
            "Error: `%line' expects a line increment at line 4\n"),
    // Pasting and reading again without end is bounded like any expansion.
    {.name = "pasting_without_end",
     .source = "%define f(a) a\n%define ab f(a)b\n db ab\n",
     .status = 1,
     .messages = "Error: more than 50 lines and substitutions made by macros and %rep in one pass "
                 "(--expansion-limit raises the bound) at line 3\n",
     .args = {"--syntax=nasm", "--expansion-limit=50"}},
    // %line numbers the lines after it, in messages as NASM numbers them.
    refusal("line_numbers_the_lines_after_it",
            " nop\n%line 10+2 other.asm\n nop\n%error here\n%rep 1\n%error there\n%endrep\n",
            "Error: here at line 14\nError: there at line 20 (from line 18 in %rep)\n"),
    refusal("string_function_without_text", "%strlen n 5\n", "Error: quoted text expected at line 1\n"),
    {.name = "warning_directive",
     .source = "%warning check V\n nop\n",
     .messages = "Warning: check V at line 1\n",
     .bytes = "\x90",
     .args = {"--syntax=nasm"}},
    refusal("assign_of_a_label", "%assign n later\nlater:\n",
            "Error: non-constant value given to a preprocessor directive at line 1\n"),
    {.name = "expansion_limit_below_one",
     .source = " nop\n",
     .status = 1,
     .messages = "Error: --expansion-limit takes a whole number from 1 on (it is '0')\n",
     .args = {"--syntax=nasm", "--expansion-limit=0"}},
    // The bytes of .data go out after those of .text and are counted once in
    // the listing's total, which is the size of the output.
    {.name = "data_section_bytes_counted_once",
     .source = "nop\nsection .data\nq db \"ab\"\nsection .text\nret\n",
     .bytes = std::string("\x90\xC3\x00\x00\x61\x62", 6),
     .args = nasm_args,
     .listing = listing_line(0, "\x90", 1, "NOP") + listing_line(1, "", 2, "SECTION .DATA") +
                listing_line(4, "ab", 3, "Q DB \"ab\"") + listing_line(6, "", 4, "SECTION .TEXT") +
                listing_line(1, "\xC3", 5, "RET") + summary(6) + label_section({{"Q", 4}})},
    // The lines a macro or %rep made follow the line that made them, marked
    // with "+" after its number; their messages name the line they came from.
    {.name = "expanded_lines_in_the_listing",
     .source = "%macro print 1\n mov dx, %1\n%endmacro\n print msg\n%rep 2\n db 1\n%endrep\nmsg db 2\n",
     .bytes = std::string("\xBA\x05\x00\x01\x01\x02", 6),
     .args = nasm_args,
     .listing = "                        00001 %MACRO PRINT 1\n"
                "                        00002  MOV DX, %1\n"
                "                        00003 %ENDMACRO\n"
                "                        00004  PRINT MSG\n"
                "0000  BA0500            00004+ MOV DX, MSG\n"
                "0003                    00005 %REP 2\n"
                "0003                    00006  DB 1\n"
                "0003                    00007 %ENDREP\n"
                "0003  01                00007+ DB 1\n"
                "0004  01                00007+ DB 1\n"
                "0005  02                00008 MSG DB 2\n" +
                summary(6) + label_section({{"MSG", 5}})},
    refusal("messages_name_the_line_in_the_macro",
            "%macro put 1\n db %1\n jmp %1\n%endmacro\n put 1\n%rep 1\n put nowhere\n%endrep\n",
            "Error: undefined label 'NOWHERE' at line 8 (from line 2 in macro `put')\n"
            "Error: undefined label 'NOWHERE' at line 8 (from line 3 in macro `put')\n"),
    {.name = "gnu_messages_name_the_line_in_the_macro",
     .source = "%rep 2\n%error no good\n%endrep\n",
     .status = 1,
     .messages = "a.asm:3: error: no good (from line 2 in %rep)\na.asm:3: error: no good (from line 2 in %rep)\n",
     .args = {"--syntax=nasm", "-Xgnu"}},
    // The toolbelt's options work in the mode as in the default language.
    {.name = "range_warning",
     .source = " db 300, 1\n",
     .messages = "Warning: byte value out of range at line 1\n",
     .bytes = "\x2C\x01",
     .args = {"--syntax=nasm", "-Wrange"}},
    {.name = "gnu_messages",
     .source = "\n push\n",
     .status = 1,
     .messages = "a.asm:2: error: Undefined instruction 'PUSH'\n",
     .args = {"--syntax=nasm", "-Xgnu"}},
    {.name = "unknown_syntax",
     .source = "nop\n",
     .status = 1,
     .messages = "Error: only 'kestrel', 'nasm' supported for --syntax (it is 'tasm')\n",
     .args = {"--syntax=tasm"}},
    // The default language is untouched: a label needs its colon there.
    {.name = "default_language_without_the_option",
     .source = "msg db 'Hi'\n",
     .status = 1,
     .messages = "Error: Undefined instruction 'MSG DB 'Hi'' at line 1\n"},
    {.name = "default_language_when_asked", .source = " nop\n", .bytes = "\x90", .args = {"--syntax=kestrel"}},
};

// Needs no base besides the parameter, as the whole run is left to check_case(). The table holds
// more than refusals: entries without a status of 1 expect success, with warnings, bytes or a full
// listing.
class NasmRefusalTest : public ::testing::TestWithParam<Case> {};

TEST_P(NasmRefusalTest, GivesItsExactOutcome) { check_case(GetParam()); }

// The entries are named by case_name, so the same rule holds as for the other tables: letters,
// digits and underscores only, and no name twice.
INSTANTIATE_TEST_SUITE_P(Table, NasmRefusalTest, ::testing::ValuesIn(refused_cases), case_name);

// Random programs in NASM's syntax, from a fixed seed: every form the mode
// assembles, labels with and without a colon, local labels, constants, and
// forward and backward jumps over blocks of NOPs that make them grow.
class ProgramGenerator {
 public:
  // One engine serves all calls of program(), so a program depends on every draw made before it.
  // To get program n of a seed again, n + 1 programs must be made from that seed. Adding, removing
  // or moving a single draw changes everything after it.
  explicit ProgramGenerator(unsigned seed) : random_(seed) {}

  // The sections of the statements and the places of the labels are drawn
  // first, so that a difference of labels takes two of one section, as NASM
  // asks; then the statements, each of its section's kind.
  std::string program() {
    std::ostringstream out;
    // Drawn first, since it decides which cases statement() may choose, and it must agree with the
    // CPU line written below.
    cpu186_ = pick(2) == 1;
    // Between 6 and 11 labels. The count has to be known before any statement is written, because
    // label() and difference() may name a label whose line comes later; that is where the forward
    // references come from.
    labels_ = 6 + pick(6);
    out << (cpu186_ ? "cpu 186\n" : "cpu 8086\n") << (pick(2) ? "bits 16\n" : "[bits 16]\n");
    if (pick(2)) out << "org " << number(pick(2) ? 0x100 : 0x7c00) << "\n";
    // Four constants, VAL0 to VAL3, which the operands refer to by number. Half of them are below
    // 128 and so fit a signed byte, the rest go up to 65535, the most that an EQU may hold in
    // kestrel; a larger bound would be refused as not fitting in 16 bits.
    for (int k = 0; k < 4; ++k) out << "VAL" << k << " equ " << number(pick(2) ? pick(128) : pick(0x10000)) << "\n";
    const int statements = 20 + pick(20);
    std::vector<int> sections(static_cast<std::size_t>(statements));
    for (int s = 0, section = 0; s < statements; ++s) {
      // The section carries over from one statement to the next and is drawn again about once in
      // twelve, so statements form runs in one section. The new draw may give the same section, in
      // which case nothing changes.
      if (pick(12) == 0) section = pick(3);
      sections[static_cast<std::size_t>(s)] = section;
    }
    std::vector<int> places;
    for (int k = 0; k < labels_; ++k) places.push_back(pick(statements));
    // Sorted so that L0, L1 and so on appear in rising order and the writing loop can place them
    // with a single cursor. Two labels may share a place and then have the same address.
    std::sort(places.begin(), places.end());
    label_sections_.clear();
    // The section of a label is that of the statement it stands before. This must be complete
    // before the first statement is made, because difference() looks up labels that are not
    // written yet.
    for (int place : places) label_sections_.push_back(sections[static_cast<std::size_t>(place)]);
    static const char* const section_names[] = {".text", ".data", ".bss"};
    // Here section is what the output has selected so far. It starts at 0 because an assembler
    // begins in .text, so a program whose first statements are code gets no section line before
    // them.
    for (int s = 0, placed = 0, section = 0; s < statements; ++s) {
      if (sections[static_cast<std::size_t>(s)] != section) {
        section = sections[static_cast<std::size_t>(s)];
        out << "section " << section_names[section] << "\n";
      }
      // The cursor goes on from where the last statement left it. With places 3, 3 and 7, the turn
      // for s = 3 writes L0 and L1, and the turn for s = 7 writes L2. Each place is below the
      // number of statements, so every label is defined by the end. The section line has to come
      // first, or the label would land in the section before.
      for (; placed < labels_ && places[static_cast<std::size_t>(placed)] == s; ++placed) {
        out << "L" << placed << (pick(2) ? ":" : "") << "\n";
      }
      // The kind of statement follows the section: .bss holds no bytes, so only reservations may
      // go there, and an instruction or a DB would be refused.
      out << "  " << (section == 0 ? statement() : section == 1 ? data_statement() : reservation()) << "\n";
    }
    // Whatever section the loop ended in, the program closes with a RET in .text, so the output
    // has at least one byte.
    out << "section .text\n  ret\n";
    return out.str();
  }

 private:
  // Gives 0 to n - 1, and n must be above zero, as it is the divisor. The standard fixes the
  // numbers that mt19937 yields for a seed, while the results of its distribution classes are left
  // to each library, so the remainder keeps a draw independent of the library in use.
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  template <std::size_t N>
  const char* one_of(const char* const (&words)[N]) {
    // N comes from the braced list at the call, so a word can be added there without changing a
    // count. The list is a temporary array that ends with the calling expression, but the pointer
    // returned is to a string literal, which lasts for the whole run.
    return words[pick(static_cast<int>(N))];
  }

  // A value in one of NASM's ways of writing numbers.
  std::string number(int value) {
    char text[40];
    // The value must not be negative; callers write the sign themselves. For 255 the seven ways
    // are 0xff, 0ffh, 377q, $0FF, 0b11111111, 255d and 255. The 0 in front of the forms with h and
    // $ is needed: without it ffh would be read as a name, and $FF as a name written with the
    // dollar escape.
    switch (pick(7)) {
      case 0: std::snprintf(text, sizeof text, "0x%x", value); break;
      case 1: std::snprintf(text, sizeof text, "0%xh", value); break;
      case 2: std::snprintf(text, sizeof text, "%oq", value); break;
      case 3: std::snprintf(text, sizeof text, "$0%X", value); break;
      case 4: {
        std::string bits;
        // Takes the lowest bit each time and puts it in front: 6 grows as 0, 10, 110. For zero the
        // loop does not run, so the return below supplies the single digit.
        for (int v = value; v != 0; v >>= 1) bits.insert(bits.begin(), static_cast<char>('0' + (v & 1)));
        return "0b" + (bits.empty() ? "0" : bits);
      }
      // The second d is no part of the conversion: it is printed after the number as NASM's suffix
      // for decimal.
      case 5: std::snprintf(text, sizeof text, "%dd", value); break;
      default: std::snprintf(text, sizeof text, "%d", value); break;
    }
    return text;
  }

  std::string immediate(int bits) {
    // Two draws in five reach the default, a plain number. The bits set the range of that number
    // only: a constant, label or difference may well be too wide for a byte operand. Such programs
    // are meant to pass through, since both assemblers then have to warn of the same lines.
    switch (pick(5)) {
      case 0: return pick(2) ? "VAL" + std::to_string(pick(4)) : pick(2) ? label() : difference();
      // From -0 down to -128, the lowest value that a sign-extended byte can hold.
      case 1: return "-" + number(pick(129));
      case 2: return "'" + std::string(1, static_cast<char>('a' + pick(26))) + "'";
      // An 8-bit operand gets 0 to 255. For 16 bits half the draws stay below 128, where the short
      // sign-extended encoding applies, and the other half range over the whole word; drawn evenly
      // from 65536 values, the short form would hardly ever come up.
      default: return number(pick(bits == 8 ? 256 : pick(2) ? 128 : 0x10000));
    }
  }

  // May name a label in any section, before or after the statement that uses it. That is fine for
  // an address or a jump; subtraction needs two of one section and goes through difference().
  std::string label() { return "L" + std::to_string(pick(labels_)); }

  // Two labels of one section, the second taken from the first.
  std::string difference() {
    const int first = pick(labels_);
    // Redraws the second label until its section matches, at most eight times. A label may be
    // alone in its section, say L2 in .bss, so the search needs an end; it then falls back on
    // L2-L2, which is always allowed and is 0. The result may be negative, as the second label can
    // stand after the first.
    for (int tries = 0; tries < 8; ++tries) {
      const int second = pick(labels_);
      if (label_sections_[static_cast<std::size_t>(second)] == label_sections_[static_cast<std::size_t>(first)]) {
        return "L" + std::to_string(first) + "-L" + std::to_string(second);
      }
    }
    return "L" + std::to_string(first) + "-L" + std::to_string(first);
  }

  // A memory operand: its terms in a random order, at times with an override.
  std::string memory() {
    std::vector<std::string> terms;
    // A base of none, bx or bp and an index of none, si or di: drawing them apart gives only the
    // pairs that 16-bit addressing has, never bx with bp or si with di.
    const int base = pick(3);
    const int index = pick(3);
    if (base != 0) terms.push_back(base == 1 ? "bx" : "bp");
    if (index != 0) terms.push_back(index == 1 ? "si" : "di");
    // With no register the draw stops at 3, so a displacement is certain and the brackets are
    // never empty. With a register, 4 adds a difference and 5 and 6 add nothing, which leaves two
    // operands in seven without a displacement, among them the bare [bp] that must still be given
    // a zero byte.
    switch (pick(terms.empty() ? 4 : 7)) {
      case 0: terms.push_back(number(pick(0x10000))); break;
      case 1: terms.push_back(number(pick(128))); break;
      case 2: terms.push_back("VAL" + std::to_string(pick(4))); break;
      case 3: terms.push_back(label()); break;
      case 4: terms.push_back(difference()); break;
      default: break;
    }
    // A Fisher-Yates shuffle: the last open place is swapped with any place up to and including
    // itself. The condition i > 1 lets a list of one term pass untouched. So bp, si and 5 may come
    // out as [si+5+bp], and the parser has to sort the terms out.
    for (std::size_t i = terms.size(); i > 1; --i) std::swap(terms[i - 1], terms[static_cast<std::size_t>(pick(static_cast<int>(i)))]);
    std::string text = "[";
    if (pick(4) == 0) text += std::string(one_of({"es", "cs", "ss", "ds"})) + ":";
    for (std::size_t i = 0; i < terms.size(); ++i) text += (i == 0 ? "" : "+") + terms[i];
    return text + "]";
  }

  // Returns a pointer to a literal, which is why callers wrap it in std::string when it shares a
  // conditional with sized_memory() or stands first in a concatenation.
  const char* reg(int bits) {
    return bits == 8 ? one_of({"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"})
                     : one_of({"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"});
  }

  // For operands with no register beside them to give the size, such as inc or an immediate moved
  // to memory. Plain memory() there would be refused with "operation size not specified".
  std::string sized_memory(int bits) { return std::string(bits == 8 ? "byte " : "word ") + memory(); }

  std::string statement() {
    const int bits = pick(2) ? 16 : 8;
    // The three words are drawn on every call, used or not, so each statement spends the same
    // number of draws before the switch.
    const std::string alu = one_of({"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp", "test", "mov"});
    const std::string shift = one_of({"rol", "ror", "rcl", "rcr", "shl", "sal", "shr", "sar"});
    const std::string unary = one_of({"inc", "dec", "not", "neg", "mul", "imul", "div", "idiv"});
    // For the 8086 the draw ends at 19, so cases 20 and up, and the default, appear only under cpu
    // 186. A new form for the 8086 needs a number below the smaller bound, with both bounds raised
    // and the later cases moved up; placed after them, it would never be tried on an 8086.
    switch (pick(cpu186_ ? 24 : 20)) {
      case 0: return alu + " " + reg(bits) + ", " + reg(bits);
      case 1: return alu + " " + reg(bits) + ", " + memory();
      case 2: return alu + " " + memory() + ", " + reg(bits);
      case 3: return alu + " " + reg(bits) + ", " + immediate(bits);
      case 4: return alu + " " + sized_memory(bits) + ", " + immediate(bits);
      case 5: return unary + " " + (pick(2) ? std::string(reg(bits)) : sized_memory(bits));
      // Only a count of 1 or CL here, as these are the shifts the 8086 has. Other constant counts
      // came with the 80186 and have their own case below.
      case 6: return shift + " " + (pick(2) ? std::string(reg(bits)) : sized_memory(bits)) + (pick(2) ? ", 1" : ", cl");
      case 7: return std::string(one_of({"push", "pop"})) + " " + (pick(2) ? std::string(reg(16)) : sized_memory(16));
      case 8: return std::string("xchg ") + reg(bits) + ", " + (pick(2) ? std::string(reg(bits)) : memory());
      case 9: return std::string(one_of({"lea", "les", "lds"})) + " " + reg(16) + ", " + memory();
      // CS is absent because it cannot be the target of a MOV; the next case only reads segment
      // registers and so includes it.
      case 10: return std::string("mov ") + one_of({"es", "ss", "ds"}) + ", " + (pick(2) ? std::string(reg(16)) : memory());
      case 11: return std::string("mov ") + (pick(2) ? std::string(reg(16)) : memory()) + ", " + one_of({"es", "cs", "ss", "ds"});
      case 12:
        // Names that share an opcode, such as jb, jc and jnae, are all listed, so the aliases are
        // tested along with the encodings. The label may be anywhere, so some jumps stay short and
        // others have to become the opposite jump over a JMP.
        return std::string(one_of({"jo", "jno", "jb", "jc", "jnae", "jae", "jnb", "jnc", "je", "jz", "jne", "jnz", "jbe",
                                   "jna", "ja", "jnbe", "js", "jns", "jp", "jpe", "jnp", "jpo", "jl", "jnge", "jge",
                                   "jnl", "jle", "jng", "jg", "jnle"})) + " " + label();
      case 13: return std::string(one_of({"jmp", "call", "jmp near", "call near"})) + " " + label();
      // One time in four a block of up to 199 NOPs, otherwise up to 19. Blocks beyond 127 bytes
      // push labels out of short reach, and the smaller ones bring distances close to the limit,
      // where one jump growing can force another to grow. A count of 0 is possible and gives no
      // bytes.
      case 14: return "times " + std::to_string(pick(4) == 0 ? pick(200) : pick(20)) + " nop";
      case 15:
        // Fixed lines without random operands. LOOP and JCXZ jump to $, their own address, because
        // they have only a short form and are refused when the target is out of reach; a random
        // label would often make the program invalid.
        return std::string(one_of({"rep movsb", "rep stosw", "repe cmpsb", "repne scasw", "lodsb", "xlatb", "cbw", "cwd",
                                   "clc", "stc", "cli", "sti", "cld", "std", "lahf", "sahf", "pushf", "popf", "nop",
                                   "hlt", "into", "iret", "aaa", "aas", "daa", "das", "aam", "aad", "loop $",
                                   "jcxz $", "int 21h", "int 3", "in al, dx", "out 60h, al", "retf", "ret 4"}));
      case 16: return "db " + immediate(8) + ", '" + std::string(1 + pick(5), static_cast<char>('A' + pick(26))) + "'";
      case 17: return "dw " + label() + ", " + immediate(16);
      // The word far goes with memory only, where it calls for an offset and a segment; a register
      // holds just an offset and cannot be a far target.
      case 18: return std::string(one_of({"jmp", "call"})) + " " + (pick(2) ? std::string(reg(16)) : (pick(2) ? "far " : "") + memory());
      case 19: return std::string(one_of({"jmp", "call"})) + " " + number(pick(0x10000)) + ":" + number(pick(0x10000));
      // Small values take the 2-byte form with a sign-extended byte and others the 3-byte form,
      // which is why the operand comes from immediate() and its even split between the two.
      case 20: return std::string("push ") + immediate(16);
      case 21: return std::string("imul ") + reg(16) + ", " + (pick(2) ? std::string(reg(16)) : memory()) + ", " + immediate(16);
      // Counts from 2 to 7. A count of 1 is left out because it has an encoding of its own, which
      // case 6 already covers.
      case 22: return shift + " " + (pick(2) ? std::string(reg(bits)) : sized_memory(bits)) + ", " + number(2 + pick(6));
      default:
        return std::string(one_of({"pusha", "popa", "leave", "insb", "insw", "outsb", "outsw", "enter 8, 0",
                                   "enter 16, 1", "bound ax, [bx]"}));
    }
  }

  std::string data_statement() {
    switch (pick(5)) {
      // The C++ literal puts a backslash and an n into the source, and the back quotes make the
      // assembler turn them into the byte 0A. In other quotes the two characters would stay as
      // they are.
      case 0: return "db " + immediate(8) + ", `" + std::string(1 + pick(3), static_cast<char>('a' + pick(26))) + "\\n`";
      case 1: return "dw " + label() + ", " + immediate(16);
      // The three characters are padded to a dword: 61 62 63 00.
      case 2: return "dd " + number(pick(0x10000)) + ", 'abc'";
      // The sizes have to be powers of two. A 16 raises the alignment of the whole .data section,
      // so it can move where the section starts and with it the addresses used in code written
      // earlier.
      case 3: return std::string("align ") + one_of({"2", "4", "8", "16"});
      default: return "times " + std::to_string(pick(5)) + " db " + immediate(8);
    }
  }

  std::string reservation() {
    // Only forms that store nothing, as .bss demands. They still count: RESB takes up to 299
    // bytes, so labels after it move, and the words and immediates that refer to them change.
    switch (pick(4)) {
      case 0: return "resb " + std::to_string(pick(300));
      case 1: return "resw " + number(pick(20));
      case 2: return std::string("alignb ") + one_of({"2", "4", "16"});
      default: return "times " + std::to_string(pick(4)) + " resd 1";
    }
  }

  std::mt19937 random_;
  std::vector<int> label_sections_;  // of each label: 0 .text, 1 .data, 2 .bss
  bool cpu186_ = false;
  // Set by program() before anything reads it. While it is 0, label() would call pick(0) and
  // divide by zero, so the drawing methods are private and reached through program() alone.
  int labels_ = 0;
};

// Four shards of 500 programs, each from its own seed, which ctest runs side by side.
class RandomNasmProgramTest : public TempDirTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomNasmProgramTest, AssembleToNasmsBytes) {
  // The whole test depends on nasm, as random programs have no expected bytes written down;
  // without it there is nothing to compare with.
  if (!nasm_installed()) GTEST_SKIP() << "nasm is not installed (Debian package nasm)";
  constexpr int program_count = 500;
  // Each shard adds its number to a common base, so the four sequences differ from each other and
  // are the same on the next run. Changing the base replaces every program.
  ProgramGenerator generator(20260101 + GetParam());
  int failures = 0;
  // Ends at the third failure. One fault tends to break many programs, and each failure prints a
  // whole source.
  for (int n = 0; n < program_count && failures < 3; ++n) {
    const std::string source = generator.program();
    write_file("n.asm", source);
    // A refusal by nasm counts as a failure and is not passed over: the generator must write valid
    // programs only, and a form that nasm rejects would otherwise quietly go untested. There is no
    // output to compare then, so the loop moves on.
    if (std::system("nasm -f bin n.asm -o n.bin > n.log 2>&1") != 0) {
      ADD_FAILURE() << "nasm refused program " << n << ":\n" << read_file("n.log") << source;
      ++failures;
      continue;
    }
    const Assembled result = assemble(source, nasm_args);
    const std::string expected = read_file("n.bin");
    // Line numbers are picked from both outputs by the text that stands before them: "n.asm:" in
    // nasm's log, " at line " in kestrel's messages. Being sets, they ignore order and repeats,
    // and the wording of the two programs may differ; only which lines are warned of has to agree.
    const std::set<long long> warned = lines_marked(read_file("n.log"), "n.asm:", nasm_overflow);
    // Tested before the bytes, so a program that differs in both ways is reported once, as a
    // difference of warnings. The log and the messages are printed together to show which line is
    // missing on which side.
    if (lines_marked(result.messages, " at line ", range_warning) != warned) {
      ADD_FAILURE() << "program " << n << " is warned of on other lines than nasm's:\n" << read_file("n.log")
                    << result.messages << source;
      ++failures;
      continue;
    }
    if (result.status == 0 && result.bytes == expected) continue;
    // Finds the first byte that differs. If one output is merely the beginning of the other, it
    // stops at the shorter length: with 3 bytes expected and 2 given that match, the offset is 2.
    // If kestrel refused the program, its messages come first in the report and explain the short
    // output.
    std::size_t at = 0;
    while (at < expected.size() && at < result.bytes.size() && expected[at] == result.bytes[at]) ++at;
    ADD_FAILURE() << "program " << n << " differs from offset " << at << ":\n" << result.messages << source;
    ++failures;
  }
}

// One test per value, each with its own generator. As shards may run at the same time and all use
// the names n.asm, n.bin and n.log, each needs a directory of its own. A further value adds
// another 500 programs without changing those of the others.
INSTANTIATE_TEST_SUITE_P(Shards, RandomNasmProgramTest, ::testing::Values(0u, 1u, 2u, 3u));

}  // namespace
