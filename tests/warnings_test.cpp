// Warnings, off unless asked for: -Wundefined, -Wrange, -Wall and -Werror.
#include <string>
#include <vector>

#include "memory_run.h"
#include "support.h"

namespace {

struct WarningCase {
  const char* name;
  std::vector<std::string> options;
  const char* source;
  const char* messages;
  const char* bytes;
};

const WarningCase warning_cases[] = {
    {"DW of a label defined nowhere", {"-Wundefined"}, "DW NOSUCH\n",
     "Warning: undefined label 'NOSUCH' at line 1\n", "00 00"},
    {"each DB item that reads one", {"-Wundefined"}, "DB 1, NOSUCH+1, OTHER\n",
     "Warning: undefined label 'NOSUCH' at line 1\nWarning: undefined label 'OTHER' at line 1\n", "01 01 00"},
    {"an EQU value", {"-Wundefined"}, "X: EQU NOSUCH + 1\nDW X\n", "Warning: undefined label 'NOSUCH' at line 1\n",
     "01 00"},
    {"a local label by its full name", {"-Wundefined"}, "G:\n.a: DW .b\n", "Warning: undefined label 'G.B' at line 2\n",
     "00 00"},
    {"once per TIMES repetition", {"-Wundefined"}, "TIMES 2 DB NOSUCH\n",
     "Warning: undefined label 'NOSUCH' at line 1\nWarning: undefined label 'NOSUCH' at line 1\n", "00 00"},
    {"a forward reference is defined", {"-Wundefined"}, "DW LATER\nLATER: DB 0\n", "", "02 00 00"},
    {"a byte out of range is not looked at", {"-Wundefined"}, "DB 300\n", "", "2C"},
    {"an 8-bit register immediate", {"-Wrange"}, "MOV AL, 300\n", "Warning: byte value out of range at line 1\n",
     "B0 2C"},
    {"DB items outside -128..255", {"-Wrange"}, "DB 256, 255, -128, -129, \"\\377\"\n",
     "Warning: byte value out of range at line 1\nWarning: byte value out of range at line 1\n", "00 FF 80 7F FF"},
    {"an immediate forced to a byte", {"-Wrange"}, "ADD BX, BYTE 300\n", "Warning: byte value out of range at line 1\n",
     "83 C3 2C"},
    {"an interrupt number", {"-Wrange"}, "INT 0x121\n", "Warning: byte value out of range at line 1\n", "CD 21"},
    {"a byte in memory", {"-Wrange"}, "MOV BYTE [BX], -200\n", "Warning: byte value out of range at line 1\n",
     "C6 07 38"},
    {"a port number", {"-Wrange"}, "OUT 0x100, AL\n", "Warning: byte value out of range at line 1\n", "E6 00"},
    {"a value known only in the output pass", {"-Wrange"}, "MOV AL, X\nX: EQU 300\n",
     "Warning: byte value out of range at line 1\n", "B0 2C"},
    {"16-bit values are not 8-bit immediates", {"-Wrange"}, "DW 300\nMOV AX, 300\nADD BX, 200\nRET 300\n", "",
     "2C 01 B8 2C 01 81 C3 C8 00 C2 2C 01"},
    {"the edges of the range", {"-Wrange"}, "CMP AL, -128\nCMP AL, 255\nCMP AL, 'A'\n", "", "3C 80 3C FF 3C 41"},
    {"an undefined label is not looked at", {"-Wrange"}, "DW NOSUCH\n", "", "00 00"},
    {"-Wall gives both", {"-Wall"}, "DB 300\nDW NOSUCH\n",
     "Warning: byte value out of range at line 1\nWarning: undefined label 'NOSUCH' at line 2\n", "2C 00 00"},
    {"-WALL in capitals", {"-WALL"}, "DB 300\n", "Warning: byte value out of range at line 1\n", "2C"},
    {"-Werror alone asks for no warning", {"-Werror"}, "DB 300\nDW NOSUCH\n", "", "2C 00 00"},
    {"nothing without an option", {}, "DB 300\nDW NOSUCH\nMOV AL, 300\n", "", "2C 00 00 B0 2C"},
};

// Warnings never change the bytes: each program also assembles without them.
TEST(Warnings, AreGivenAndChangeNoByte) {
  for (const WarningCase& c : warning_cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"main.asm", "-o", "out.bin"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const MemoryRun run = run_in_memory(args, {{"main.asm", c.source}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.messages, c.messages);
    EXPECT_EQ(hex_bytes(run.file("out.bin")), c.bytes);
    const MemoryRun plain = run_in_memory({"main.asm", "-o", "out.bin"}, {{"main.asm", c.source}});
    EXPECT_EQ(plain.file("out.bin"), run.file("out.bin"));
  }
}

TEST(Warnings, AreCopiedIntoTheListingAndCounted) {
  const MemoryRun run =
      run_in_memory({"main.asm", "-o", "out.bin", "-l", "out.lst", "-Wall"}, {{"main.asm", "DB 300\nDW NOSUCH\n"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(same_text(run.file("out.lst"),
                        "Warning: byte value out of range at line 1\n"
                        "0000  2C                00001 DB 300\n"
                        "Warning: undefined label 'NOSUCH' at line 2\n"
                        "0001  0000              00002 DW NOSUCH\n"
                        "\n"
                        "00000 ERRORS FOUND\n"
                        "00002 WARNINGS FOUND\n"
                        "\n"
                        "00003 PROGRAM BYTES\n"
                        "\n"));
}

TEST(Warnings, UnderWerrorFailTheRunAndLeaveNoFile) {
  const MemoryRun run = run_in_memory({"main.asm", "-o", "out.bin", "-l", "out.lst", "-Wrange", "-Werror"},
                                      {{"main.asm", "DB 1\nMOV AL, 300\n"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.messages, "Warning: byte value out of range at line 2\n");
  EXPECT_FALSE(run.has("out.bin"));
  EXPECT_FALSE(run.has("out.lst"));
}

TEST(Warnings, AnUnknownNameIsACommandLineError) {
  for (const char* option : {"-Wfoo", "-W", "-Wno-range"}) {
    SCOPED_TRACE(option);
    const MemoryRun run = run_in_memory({"main.asm", "-o", "out.bin", option}, {{"main.asm", "DB 1\n"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.messages, "Error: only 'all', 'error', 'range', 'undefined' supported for -W (it is '" +
                                std::string(option).substr(2) + "')\n");
    EXPECT_FALSE(run.has("out.bin"));
  }
}

}  // namespace
