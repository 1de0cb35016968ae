// End-to-end tests of the command line and the pass driver: every option and
// every driver message, and what each kind of failure leaves on disk.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace {

class DriverTest : public TempDirTest {
 protected:
  void remove_outputs() const {
    for (const char* name : {"a.bin", "b.bin", "a.lst", "b.lst"}) std::filesystem::remove(name);
  }

  // Runs the built executable through the shell, capturing both streams.
  int run_binary(const std::string& args) const {
    std::string command =
        std::string("'") + KESTREL_BINARY + "' " + args + " >stdout.txt 2>stderr.txt </dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

struct CommandLineFailure {
  const char* name;
  std::vector<std::string> args;
  const char* messages;
};

const CommandLineFailure command_line_failures[] = {
    {"no arguments", {}, "Typical usage:\nkestrel -f bin input.asm -o input.bin\n"},
    {"second input name",
     {"a.asm", "-o", "a.bin", "b.asm"},
     "Error: more than one input file name: b.asm\n"},
    {"-f as the last argument", {"a.asm", "-o", "a.bin", "-f"}, "Error: no argument for -f\n"},
    {"-f with an unknown format",
     {"-f", "exe", "a.asm", "-o", "a.bin"},
     "Error: only 'bin', 'com' supported for -f (it is 'exe')\n"},
    {"-f value reported lower-cased",
     {"-f", "ExE", "a.asm", "-o", "a.bin"},
     "Error: only 'bin', 'com' supported for -f (it is 'exe')\n"},
    {"text after the -f letter is ignored, the value is the next argument",
     {"-fcom", "a.asm", "-o", "a.bin"},
     "Error: only 'bin', 'com' supported for -f (it is 'a.asm')\n"},
    {"a bad -f after a good one",
     {"-f", "com", "-f", "elf", "a.asm", "-o", "a.bin"},
     "Error: only 'bin', 'com' supported for -f (it is 'elf')\n"},
    {"-o as the last argument", {"a.asm", "-o"}, "Error: no argument for -o\n"},
    {"second -o", {"a.asm", "-o", "a.bin", "-o", "b.bin"}, "Error: already a -o argument is present\n"},
    {"second -o spelled differently",
     {"a.asm", "-o", "a.bin", "-Output", "b.bin"},
     "Error: already a -o argument is present\n"},
    {"a missing value is found before a repeated -o",
     {"a.asm", "-o", "a.bin", "-o"},
     "Error: no argument for -o\n"},
    {"-l as the last argument", {"a.asm", "-o", "a.bin", "-l"}, "Error: no argument for -l\n"},
    {"second -l",
     {"a.asm", "-l", "a.lst", "-L", "b.lst", "-o", "a.bin"},
     "Error: already a -l argument is present\n"},
    {"-d with an empty expression", {"-dX=", "a.asm", "-o", "a.bin"}, "Error: wrong label definition\n"},
    {"-d with an incomplete expression",
     {"-dX=1+", "a.asm", "-o", "a.bin"},
     "Error: wrong label definition\n"},
    {"-d with a register as its value",
     {"-dX=AX", "a.asm", "-o", "a.bin"},
     "Error: wrong label definition\n"},
    {"-d referring to a later -d",
     {"-dB=A+1", "-dA=1", "a.asm", "-o", "a.bin"},
     "Error: non-constant label definition\n"},
    {"-d expressions are not folded",
     {"-dA=1", "-dB=a", "a.asm", "-o", "a.bin"},
     "Error: non-constant label definition\n"},
    {"unknown option letter", {"a.asm", "-z", "-o", "a.bin"}, "Error: unknown argument -z\n"},
    {"unknown option word", {"-quiet"}, "Error: unknown argument -quiet\n"},
    {"lone dash", {"a.asm", "-", "-o", "a.bin"}, "Error: unknown argument -\n"},
    {"the first failing argument decides",
     {"-q", "a.asm", "b.asm"},
     "Error: unknown argument -q\n"},
    {"the command line is read before the input is opened",
     {"nosuch.asm", "-z"},
     "Error: unknown argument -z\n"},
    {"no input name", {"-o", "a.bin", "-l", "a.lst"}, "No input filename provided\n"},
};

TEST_F(DriverTest, CommandLineErrorsEndTheRunBeforeAnyFileIsWritten) {
  write_file("a.asm", "DB 1\n");
  for (const CommandLineFailure& failure : command_line_failures) {
    SCOPED_TRACE(failure.name);
    RunResult result = run(failure.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.messages, failure.messages);
    for (const char* name : {"a.bin", "b.bin", "a.lst", "b.lst"}) EXPECT_FALSE(exists(name)) << name;
    remove_outputs();
  }
}

struct OptionCase {
  const char* name;
  std::vector<std::string> args;  // placed before "a.asm -o a.bin"
  const char* source;
  const char* bytes;
};

const OptionCase option_cases[] = {
    {"bin is the default format", {}, "DW $, $$\n", "00 00 00 00"},
    {"-f com starts at 0x100", {"-f", "com"}, "DW $, $$\n", "00 01 00 01"},
    {"-f value and option letter in capitals", {"-F", "COM"}, "DW $\n", "00 01"},
    {"text after the -f letter is ignored", {"-fxyz", "com"}, "DW $\n", "00 01"},
    {"the last -f counts", {"-f", "bin", "-f", "Com"}, "DW $\n", "00 01"},
    {"the last -f counts, back to bin", {"-f", "com", "-f", "bin"}, "DW $\n", "00 00"},
    {"-d name is upper-cased", {"-dfoo=1"}, "DW FOO\n", "01 00"},
    {"-D works like -d, hex digits in either case", {"-Dfoo=0x1f"}, "DW FOO\n", "1F 00"},
    {"-d without = is ignored", {"-dFOO"}, "FOO: EQU 7\nDW FOO\n", "07 00"},
    {"text after the -d expression is ignored", {"-dX=1)"}, "DW X\n", "01 00"},
    {"-d may use an earlier -d", {"-dA=1", "-dB=A+1"}, "DW B\n", "02 00"},
    {"$ is 0 while the command line is read", {"-f", "com", "-dX=$+1"}, "DW X\n", "01 00"},
    {"-d division by zero is silent", {"-dX=7/0", "-dY=7%0"}, "DW X, Y\n", "07 00 00 00"},
    {"a -d name given twice takes the second value", {"-dX=1", "-dX=2"}, "DW X\n", "02 00"},
};

TEST_F(DriverTest, OptionsThatSucceed) {
  for (const OptionCase& option : option_cases) {
    SCOPED_TRACE(option.name);
    Assembled result = assemble(option.source, option.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(hex_bytes(result.bytes), option.bytes);
  }
}

TEST_F(DriverTest, OptionValuesMayBeginWithADash) {
  write_file("a.asm", "DB 1\n");
  RunResult result = run({"a.asm", "-l", "-o", "-output", "-x.bin"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(hex_bytes(read_file("-x.bin")), "01");
  EXPECT_NE(read_file("-o").find("00001 PROGRAM BYTES"), std::string::npos);
}

TEST_F(DriverTest, DashDNameGivenTwiceIsOneLabel) {
  Assembled result = assemble("DW X\n", {"-dx=1", "-dX=2"}, true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(hex_bytes(result.bytes), "02 00");
  std::string table = "LABEL                VALUE/ADDRESS\n\nX                    0002\n";
  ASSERT_GE(result.listing.size(), table.size());
  EXPECT_EQ(result.listing.substr(result.listing.size() - table.size()), table);
}

TEST_F(DriverTest, DashDLabelRedefinedByTheSource) {
  struct Case {
    std::vector<std::string> args;
    const char* source;
    const char* messages;
  };
  const Case cases[] = {
      {{"-dX=1"}, "X: DB 0\n", "Error: Redefined label 'X' at line 1\n"},
      {{"-dx=1"}, "DB 0\nX: EQU 2\n", "Error: Redefined label 'X' at line 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Assembled result = assemble(c.source, c.args, true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_FALSE(exists("a.bin"));
    EXPECT_FALSE(exists("a.lst"));
  }
}

TEST_F(DriverTest, InputThatCannotBeRead) {
  std::filesystem::create_directory("sub");
  struct Case {
    const char* input;
    const char* messages;
  };
  const Case cases[] = {
      {"nosuch.asm", "Error: cannot open 'nosuch.asm' for input\n"},
      {"sub", "Error: cannot open 'sub' for input\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RunResult result = run({c.input, "-o", "a.bin", "-l", "a.lst"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_FALSE(exists("a.bin"));
    EXPECT_FALSE(exists("a.lst"));
  }
}

TEST_F(DriverTest, MissingOutputNameIsNoticedAfterACleanFirstPass) {
  struct Case {
    const char* source;
    std::vector<std::string> args;
    const char* messages;
  };
  const Case cases[] = {
      {"DB 1\n", {"a.asm"}, "No output filename provided\n"},
      {"DB 1\n", {"a.asm", "-l", "a.lst"}, "No output filename provided\n"},
      {"DB 1,\n", {"a.asm"}, "Error: bad expression at line 1\n"},
      {"DB 1,\n", {"-l", "a.lst", "a.asm"}, "Error: bad expression at line 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    write_file("a.asm", c.source);
    RunResult result = run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_FALSE(exists("a.lst"));
  }
}

TEST_F(DriverTest, FirstPassErrorsLeaveEarlierFilesUntouched) {
  struct Case {
    const char* source;
    const char* messages;
  };
  const Case cases[] = {
      {"DB 1,\nDB 2\n", "Error: bad expression at line 1\n"},
      {"A:\nDB 1\nA:\n", "Error: Redefined label 'A' at line 3\n"},
      {"DB 1 2\n", "Error: extra characters at end of line 1\n"},
      {"FOO 5%3 ; 100%\n", "Error: Undefined instruction 'FOO 5%3 ; 100%' at line 1\n"},
      {"%INCLUDE \"nope.asm\"\nDB 1,\nDB \"x\n",
       "Error: cannot open 'nope.asm' for input\nError: bad expression at line 2\n"
       "Error: unterminated string at line 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    write_file("a.bin", "old binary");
    write_file("a.lst", "old listing");
    Assembled result = assemble(c.source, {}, true);
    EXPECT_EQ(result.status, 1);
    // Printed once: the run ends after the first pass.
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_EQ(result.bytes, "old binary");
    EXPECT_EQ(result.listing, "old listing");
  }
}

const char* const six_label_chain =
    "DB L1\nL1: EQU L2\nL2: EQU L3\nL3: EQU L4\nL4: EQU L5\nL5: EQU L6\nL6: EQU 5\n";

TEST_F(DriverTest, OutputPassFailuresDeleteOutputAndListing) {
  std::string far_data = "DW 0";  // 128 bytes: too far for a short jump
  for (int item = 1; item < 64; ++item) far_data += ",0";
  struct Case {
    const char* name;
    std::string source;
    const char* messages;
  };
  const Case cases[] = {
      {"a short jump that turns out too long", "JZ TARGET\n" + far_data + "\nTARGET:\n",
       "Error: short jump too long at line 1\n"},
      {"division by zero", "DB 1\nDB 5/0\n", "Error: division by zero at line 2\n"},
      {"modulo by zero", "DW 5%0\n", "Error: modulo by zero at line 1\n"},
      // Y is 0xFFFF in the first pass and becomes 0 in the first output pass.
      {"an error met only in the second output pass", "DB 1/Y\nY: EQU Z-1\nZ: EQU 1\n",
       "Error: division by zero at line 1\n"},
      {"a label that never settles", "X: EQU X+1\nDB X\n",
       "Aborted: Couldn't stabilize moving label\n"},
      {"labels moving in five output passes", six_label_chain,
       "Aborted: Couldn't stabilize moving label\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("a.bin", "old binary");
    write_file("a.lst", "old listing");
    Assembled result = assemble(c.source, {}, true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_FALSE(exists("a.bin"));
    EXPECT_FALSE(exists("a.lst"));
  }
}

TEST_F(DriverTest, LabelsSettlingInTheFifthOutputPassSucceed) {
  // Four output passes move one label each; the fifth moves none.
  Assembled result =
      assemble("DB L1\nL1: EQU L2\nL2: EQU L3\nL3: EQU L4\nL4: EQU L5\nL5: EQU 5\n", {}, true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(hex_bytes(result.bytes), "05");
}

// The CMP shrinks from the 81 to the 83 form once DATA is known, so in the first
// output pass TARGET still has its first-pass value, one byte too far for the
// short JZ. That pass is repeated, and only the last pass's messages count.
TEST_F(DriverTest, MessagesOfAPassWhoseLabelsMovedAreNotFinal) {
  const std::string head = "JZ TARGET\nCMP WORD [DATA], 5\n";
  Assembled settled = assemble(head + "TIMES 122 NOP\nTARGET: NOP\nDATA: DW 0\n", {}, true);
  EXPECT_EQ(settled.status, 0);
  EXPECT_EQ(settled.messages, "");
  EXPECT_EQ(hex_bytes(settled.bytes.substr(0, 7)), "74 7F 83 3E 82 00 05");
  EXPECT_NE(settled.listing.find("00000 ERRORS FOUND"), std::string::npos);

  Assembled too_far = assemble(head + "TIMES 200 NOP\nTARGET: NOP\nDATA: DW 0\n", {}, true);
  EXPECT_EQ(too_far.status, 1);
  EXPECT_EQ(too_far.messages, "Error: short jump too long at line 1\n");
  EXPECT_FALSE(exists("a.bin"));
}

TEST_F(DriverTest, ProgramBytesEqualOutputSizeAfterSeveralPasses) {
  Assembled result = assemble(
      "START: DW SIZE\n"
      "DB \"Several passes\"\n"
      "SIZE: EQU LAST-START\n"
      "LAST: EQU FINAL\n"
      "FINAL: EQU END\n"
      "DB 1,2,3\n"
      "END:\n",
      {}, true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(result.bytes, std::string("\x13\x00Several passes\x01\x02\x03", 19));
  EXPECT_NE(result.listing.find("\n00019 PROGRAM BYTES\n\n"), std::string::npos);
  // The listing holds the last output pass only.
  EXPECT_EQ(result.listing.find("00001 START:"), result.listing.rfind("00001 START:"));
  EXPECT_EQ(result.listing.find("PROGRAM BYTES"), result.listing.rfind("PROGRAM BYTES"));
}

TEST_F(DriverTest, OutputFilesThatCannotBeOpened) {
  std::filesystem::create_directory("sub");
  struct Case {
    std::vector<std::string> args;
    const char* messages;
    bool empty_listing_left;
  };
  const Case cases[] = {
      {{"-o", "a.bin", "-l", "nodir/a.lst"}, "Error: couldn't open 'nodir/a.lst' as listing file\n",
       false},
      {{"-o", "nodir/a.bin", "-l", "a.lst"}, "Error: couldn't open 'nodir/a.bin' as output file\n",
       true},
      // The listing is opened first, so its message wins.
      {{"-o", "nodir/a.bin", "-l", "nodir/a.lst"},
       "Error: couldn't open 'nodir/a.lst' as listing file\n", false},
      {{"-o", "sub"}, "Error: couldn't open 'sub' as output file\n", false},
  };
  write_file("a.asm", "DB 1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages);
    std::vector<std::string> args = {"a.asm"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_FALSE(exists("a.bin"));
    EXPECT_EQ(exists("a.lst"), c.empty_listing_left);
    if (c.empty_listing_left) {
      EXPECT_EQ(read_file("a.lst"), "");
    }
    remove_outputs();
  }
}

TEST_F(DriverTest, RunsRepeatedlyInOneProcess) {
  Assembled first = assemble("DW X\n", {"-dX=3"}, true);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(hex_bytes(first.bytes), "03 00");
  // Nothing of the first run (its -d label, its counters) reaches the second.
  Assembled second = assemble("X: DW X\n", {}, true);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.messages, "");
  EXPECT_EQ(hex_bytes(second.bytes), "00 00");
  EXPECT_NE(second.listing.find("\n00000 ERRORS FOUND\n"), std::string::npos);
}

TEST_F(DriverTest, ExecutableWritesMessagesToStandardErrorOnly) {
  struct Case {
    const char* source;
    const char* args;
    int status;
    const char* messages;
    bool output_left;
  };
  const Case cases[] = {
      {"DB 1\n", "", 1, "Typical usage:\nkestrel -f bin input.asm -o input.bin\n", false},
      {"DB 1\n", "a.asm -o a.bin -l a.lst", 0, "", true},
      {"DB 1,\n", "a.asm -o a.bin -l a.lst", 1, "Error: bad expression at line 1\n", false},
      {"DB 1/0\n", "a.asm -o a.bin -l a.lst", 1, "Error: division by zero at line 1\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    write_file("a.asm", c.source);
    EXPECT_EQ(run_binary(c.args), c.status);
    EXPECT_EQ(read_file("stdout.txt"), "");
    EXPECT_EQ(read_file("stderr.txt"), c.messages);
    EXPECT_EQ(exists("a.bin"), c.output_left);
    if (c.output_left) {
      EXPECT_EQ(hex_bytes(read_file("a.bin")), "01");
    }
    remove_outputs();
  }
}

}  // namespace
