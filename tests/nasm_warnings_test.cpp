// NASM's warning of numbers that overflow their field, which --syntax=nasm
// gives by default as NASM does: programs with the lines NASM warns on
// (checked against nasm's own messages when it is installed) and kestrel's
// messages for them, one for each value out of range.
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

struct OverflowCase {
  const char* name;
  std::string source;
  std::set<long long> nasm_lines;  // the lines nasm warns on, each once
  std::string messages;            // kestrel's
};

void PrintTo(const OverflowCase& c, std::ostream* out) { *out << c.name; }

std::string overflow_case_name(const ::testing::TestParamInfo<OverflowCase>& info) { return info.param.name; }

// "Warning: <size> value out of range at line <n>", once for each line given.
std::string warnings(const char* size, std::initializer_list<long long> lines) {
  std::string text;
  for (long long line : lines) text += std::string("Warning: ") + size + " value out of range at line " + std::to_string(line) + "\n";
  return text;
}

const std::string no_warning;

const OverflowCase overflow_cases[] = {
    // Data items and immediates are bounded at -2^N..2^N-1 for N bits.
    {"data_items_at_their_edges",
     "db 256, -129\ndb 255, -256, -257\ndw 70000\ndw 65535, -65536, -65537\ndd 0x1ffffffff\n"
     "dd 0xffffffff, -0x100000000, -0x100000001\n",
     {1, 2, 3, 4, 5, 6},
     warnings("byte", {1, 2}) + warnings("word", {3, 4}) + warnings("dword", {5, 6})},
    {"each_item_and_each_repetition",
     "db 300, 1, 400\ntimes 2 dw 0x10000\n",
     {1, 2},
     warnings("byte", {1, 1}) + warnings("word", {2, 2})},
    {"text_is_bytes_and_a_character_constant_a_number",
     "db 'abc'\ndw 'abc'\ndb 'ab'+0\nmov ax, 'abc'\n",
     {3, 4},
     warnings("byte", {3}) + warnings("word", {4})},
    {"immediates_of_registers_and_memory",
     "mov al, 300\nadd bl, 0x1ff\nmov al, -256\nmov ax, 70000\nmov byte [bx], -257\nmov word [bx], -70000\n"
     "test al, 0x100\n",
     {1, 2, 4, 5, 6, 7},
     warnings("byte", {1, 2}) + warnings("word", {4}) + warnings("byte", {5}) + warnings("word", {6}) +
         warnings("byte", {7})},
    {"word_immediates",
     "ret 70000\nretf -1\npush 70000\nimul ax, 70000\n",
     {1, 3, 4},
     warnings("word", {1, 3, 4})},
    // BYTE chooses the sign-extended form whatever the value; without it the
    // form is taken only where the value fits.
    {"sign_extended_bytes_forced_by_byte",
     "add ax, byte 200\npush byte 127\npush byte -129\nimul ax, bx, byte 128\nadd ax, 200\npush -129\n"
     "imul ax, bx, 300\n",
     {1, 3, 4},
     warnings("signed byte", {1, 3, 4})},
    {"ports_vectors_counts_and_levels_are_unsigned",
     "int 300\nint -1\nin al, 256\nout -1, al\nshl ax, -1\nrol al, 256\naam 300\naad -1\nenter 70000, -1\n"
     "enter -1, 255\nint 255\n",
     {1, 2, 3, 4, 5, 6, 7, 8, 9},
     warnings("byte", {1, 2, 3, 4, 5, 6, 7, 8}) + warnings("word", {9}) + warnings("byte", {9})},
    // A displacement is checked at the size it is given, after the choice
    // made on its 16 bits: [bx+0xffff] is [bx-1] with a byte, [bx+0x10000]
    // has none.
    {"displacements",
     "mov [bx+70000], al\nmov [bx+40000], al\nmov [bx+0xffff], al\nmov [bx+0x10000], al\nmov al, [bp-0x10000]\n"
     "mov al, [0x10000]\nmov ax, [-0x10001]\nmov al, [bx-256]\nmov [bx+si-0x10001], al\n",
     {1, 3, 5, 6, 7, 9},
     warnings("word", {1}) + warnings("byte", {3, 5}) + warnings("word", {6, 7}) + warnings("byte", {9})},
    {"far_addresses",
     "jmp 0x1234:0x10000\ncall 0x10000:0x1234\njmp -0x10000:-0x10000\njmp 0x12345:0x12345\n",
     {1, 2, 4},
     warnings("word", {1, 2, 4, 4})},
    // The output places an address, and a jump's target is an address too.
    {"jump_targets_and_addresses_are_not_checked",
     "org 0x7c00\ncpu 386\nstart: jmp 0x10000\ncall 70000\njz 0x12345\ndw start+70000\nmov ax, start-70000\n"
     "db start\nmov al, [start+70000]\ndd start+0x100000000\njmp start+70000:5\n",
     {},
     no_warning},
    {"an_address_beside_a_register_is_checked",
     "org 0x7c00\nstart: mov al, [bx+start+70000]\nmov al, [si+start-0x7c00-65537]\nmov al, [bx+start+0x8000]\n",
     {2, 3},
     warnings("word", {2, 3})},
    {"a_difference_of_labels_is_a_number",
     "a: times 300 nop\nb: mov al, b-a\ndb a-b\ndw b-a\n",
     {2, 3},
     warnings("byte", {2, 3})},
    {"constants_and_values_known_later",
     "x equ 300\nmov al, x\nmov cl, x-45\ndb x\nmov al, later\nlater equ 256\n",
     {2, 4, 5},
     warnings("byte", {2, 4, 5})},
};

class NasmOverflowTest : public TempDirTest, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(NasmOverflowTest, WarnsOnceForEachValueOutOfRange) {
  const Assembled result = assemble(GetParam().source, {"--syntax=nasm"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, GetParam().messages);
  EXPECT_EQ(lines_marked(result.messages, " at line ", range_warning), GetParam().nasm_lines);
}

TEST_P(NasmOverflowTest, NasmWarnsOnTheSameLinesAndGivesTheSameBytes) {
  if (!nasm_installed()) GTEST_SKIP() << "nasm is not installed (Debian package nasm)";
  write_file("n.asm", GetParam().source);
  ASSERT_EQ(std::system("nasm -f bin n.asm -o n.bin > n.log 2>&1"), 0) << read_file("n.log");
  EXPECT_EQ(lines_marked(read_file("n.log"), "n.asm:", nasm_overflow), GetParam().nasm_lines) << read_file("n.log");
  EXPECT_EQ(hex_bytes(assemble(GetParam().source, {"--syntax=nasm"}).bytes), hex_bytes(read_file("n.bin")));
}

INSTANTIATE_TEST_SUITE_P(Table, NasmOverflowTest, ::testing::ValuesIn(overflow_cases), overflow_case_name);

const std::string byte_warning = "Warning: byte value out of range at line 1\n";

// The warning goes the way of every warning: counted and copied into the
// listing, in the editors' form under -Xgnu, a failure under -Werror.
const Case run_cases[] = {
    {.name = "CopiedIntoTheListingAndCounted",
     .source = "mov al, 300\n",
     .messages = byte_warning,
     .bytes = bytes_from_hex("B0 2C"),
     .args = {"--syntax=nasm"},
     .listing = [] { return byte_warning + listing_line(0, "\xB0\x2C", 1, "MOV AL, 300") + summary(2, 0, 1); }},
    {.name = "InTheEditorsForm",
     .source = "nop\ndw 70000\n",
     .messages = "a.asm:2: warning: word value out of range\n",
     .bytes = bytes_from_hex("90 70 11"),
     .args = {"--syntax=nasm", "-Xgnu"}},
    {.name = "FailsTheRunUnderWerror",
     .source = "db 256\n",
     .status = 1,
     .messages = byte_warning,
     .args = {"--syntax=nasm", "-Werror"}},
    // -Wrange has nothing to add: NASM's bounds stand, and each value is told once.
    {.name = "WrangeAddsNothing",
     .source = "db 300, -200\nmov al, 300\n",
     .messages = byte_warning + "Warning: byte value out of range at line 2\n",
     .bytes = bytes_from_hex("2C 38 B0 2C"),
     .args = {"--syntax=nasm", "-Wrange"}},
    {.name = "NotInTheDefaultLanguage",
     .source = "db 300\nmov ax, 70000\n",
     .bytes = bytes_from_hex("2C B8 70 11")},
};

using NasmOverflowRuns = CaseTest;

TEST_P(NasmOverflowRuns, GiveTheirExactOutcome) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Runs, NasmOverflowRuns, ::testing::ValuesIn(run_cases), case_name);

}  // namespace
