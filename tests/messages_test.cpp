// -Xgnu: messages in the form compilers write and editors read, at the file
// that holds the line; and the messages of a jump to a label defined nowhere.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

// Makes a case for a run that must fail: the status is fixed at 1, and neither bytes nor a listing
// are set. A source of nullopt stands for an input file that does not exist, unlike "", which is
// an empty one.
Case gnu(std::string name, std::optional<Text> source, std::vector<std::string> args,
         std::vector<std::pair<std::string, Text>> files, std::string messages) {
  return {.name = std::move(name),
          .source = std::move(source),
          .status = 1,
          .messages = std::move(messages),
          .args = std::move(args),
          .files = std::move(files)};
}

const std::vector<std::pair<std::string, Text>> includes = {{"lib/x.inc", "\n%include \"y.inc\"\nMOV AX\n"},
                                                            {"lib/y.inc", "DB 1 2\n"}};

// An error tied to a source line starts with FILE:LINE, any other with the program name. The form
// must be known before the arguments are reported on: -q stands before -Xgnu and its message still
// has the new form. The last case is written out because gnu() does not set .command.
const Case gnu_cases[] = {
    // Included files are named as they were opened.
    gnu("ErrorsAtTheLineOfTheFileThatHoldsIt", "DB 1\n%include \"lib/x.inc\"\nNOSUCH\n", {"-Xgnu"}, includes,
        "lib/y.inc:1: error: extra characters at end of line\n"
        "lib/x.inc:3: error: Undefined instruction 'MOV AX'\n"
        "a.asm:3: error: Undefined instruction 'NOSUCH '\n"),
    gnu("InCapitalsAnywhereOnTheLine", "NOSUCH\n", {"-XGNU"}, {}, "a.asm:1: error: Undefined instruction 'NOSUCH '\n"),
    gnu("ErrorsThatTheListingDoesNotHold", "DB ,\nDB \"open\n", {"-Xgnu"}, {},
        "a.asm:1: error: bad expression\na.asm:2: error: unterminated string\n"),
    gnu("AnUndefinedLabelFoundInTheOutputPass", "DB 1\nJMP NOSUCH\n", {"-Xgnu"}, {},
        "a.asm:2: error: undefined label 'NOSUCH'\n"),
    gnu("AMissingIncludeAtTheLineThatNamesIt", "DB 1\n%include \"lib/x.inc\"\n", {"-Xgnu"},
        {{"lib/x.inc", "\n%include \"nosuch.inc\"\n"}}, "lib/x.inc:2: error: cannot open 'nosuch.inc' for input\n"),
    gnu("AMissingIncbinFileAtItsLine", "ORG 0\nINCBIN \"d.bin\"\n", {"-Xgnu"}, {},
        "a.asm:2: error: Cannot open 'd.bin' for input\n"),
    gnu("AMissingInputFile", std::nullopt, {"-Xgnu"}, {}, "kestrel: error: cannot open 'a.asm' for input\n"),
    gnu("CommandLineErrorsAlsoBeforeXgnu", "", {"-q", "-Xgnu"}, {}, "kestrel: error: unknown argument -q\n"),
    gnu("ErrorsAboutTheOutput", "", {"-Xgnu", "-l", "a.asm"}, {}, "kestrel: error: 'a.asm' is also an input file\n"),
    gnu("LabelsThatDoNotSettle", "X: EQU X+1\n", {"-Xgnu"}, {},
        "kestrel: error: Couldn't stabilize moving label\n"),
    gnu("XgnuAsTheValueOfDashLIsAFileName", "NOSUCH\n", {"-l", "-Xgnu"}, {},
        "Error: Undefined instruction 'NOSUCH ' at line 1\n"),
    gnu("AnotherMessageForm", "", {"-Xmsvc"}, {}, "Error: only 'gnu' supported for -X (it is 'msvc')\n"),
    gnu("AMissingMessageForm", "", {"-X"}, {}, "Error: only 'gnu' supported for -X (it is '')\n"),
    {.name = "CommandLineWithoutAnInput",
     .status = 1,
     .messages = "kestrel: error: No input filename provided\n",
     .command = std::vector<std::string>{"-Xgnu", "-o", "a.bin"}},
};

// The listing keeps its own form: what it holds does not depend on -Xgnu.
const std::string range_listing = "Warning: byte value out of range at line 1\n" +
                                  listing_line(0, "\xB0\x2C", 1, "MOV AL, 300") + summary(2, 0, 1);

// Both cases assemble the same line and share one expected listing; only the message on standard
// error differs. 300 is 0x12C, of which the low byte 2C is kept, and the warning does not make the
// run fail.
const Case listing_cases[] = {
    {.name = "PlainMessages",
     .source = "MOV AL, 300\n",
     .messages = "Warning: byte value out of range at line 1\n",
     .bytes = bytes_from_hex("B0 2C"),
     .args = {"-Wrange"},
     .listing = range_listing},
    {.name = "GnuMessages",
     .source = "MOV AL, 300\n",
     .messages = "a.asm:1: warning: byte value out of range\n",
     .bytes = bytes_from_hex("B0 2C"),
     .args = {"-Wrange", "-Xgnu"},
     .listing = range_listing},
};

using GnuMessages = CaseTest;

TEST_P(GnuMessages, NameTheFileAndLine) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Errors, GnuMessages, ::testing::ValuesIn(gnu_cases), case_name);
INSTANTIATE_TEST_SUITE_P(TheListingKeepsItsOwnForm, GnuMessages, ::testing::ValuesIn(listing_cases), case_name);

// The test uses relative names throughout, and Vim inherits the current directory, so the files
// written here are the ones it reads.
class GnuMessagesInAnEditor : public TempDirTest {};

// Vim, started without any configuration, reads the messages with its default
// 'errorformat' as entries that jump to the file and line; the message that
// names no line is kept as text.
TEST_F(GnuMessagesInAnEditor, VimJumpsToEachLine) {
  // The shell gives a nonzero status when it cannot find vim, and the test is then skipped rather
  // than failed.
  if (std::system("vim --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "vim is not installed (Debian package vim)";
  std::filesystem::create_directories("lib");
  write_file("main.asm", "DB 1\n%include \"lib/x.inc\"\nNOSUCH\n");
  write_file("lib/x.inc", "\n\nMOV AX\n");
  // The missing input gives the message without a line, and main.asm gives one in an included file
  // and one in itself. The joined text keeps this order whichever run is made first.
  write_file("errors.txt", run({"nosuch.asm", "-o", "out.bin", "-Xgnu"}).messages +
                               run({"main.asm", "-o", "out.bin", "-Xgnu"}).messages);
  // Each quickfix entry as "VALID FILE:LINE TEXT".
  write_file("entries.vim",
             "cgetfile errors.txt\n"
             "call writefile(map(getqflist(), "
             "'v:val.valid . \" \" . bufname(v:val.bufnr) . \":\" . v:val.lnum . \" \" . v:val.text'), 'entries.txt')\n"
             "qa!\n");
  // Input comes from /dev/null so that Vim cannot wait for typing, and the script ends with qa!.
  // The status is asserted because entries.txt may not exist if Vim failed.
  const int status = std::system("vim -es -N -u NONE -i NONE -S entries.vim </dev/null >/dev/null 2>&1");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(read_file("entries.txt"),
            "0 :0 kestrel: error: cannot open 'nosuch.asm' for input\n"
            "1 lib/x.inc:3  error: Undefined instruction 'MOV AX'\n"
            "1 main.asm:3  error: Undefined instruction 'NOSUCH '\n");
}

// A jump to a label that is defined nowhere is reported as that alone, not
// also as too long a jump, however far its address lies from the target 0.
Case jump(std::string name, std::string source, std::string messages) {
  return {.name = std::move(name), .source = std::move(source), .status = 1, .messages = std::move(messages)};
}

// At 0x1000 a two-byte jump to 0 needs a displacement of 0 - 0x1002 = -4098, far outside the short
// range of -128 to 127. The last case jumps that far to a real target and must report the
// distance, which shows that the check still works when no label is undefined.
const Case undefined_target_cases[] = {
    jump("ConditionalJump", "ORG 0x1000\nJZ NOSUCH\n", "Error: undefined label 'NOSUCH' at line 2\n"),
    jump("ShortJump", "ORG 0x1000\nJMP SHORT NOSUCH\n", "Error: undefined label 'NOSUCH' at line 2\n"),
    jump("Loop", "ORG 0x1000\nLOOP NOSUCH\n", "Error: undefined label 'NOSUCH' at line 2\n"),
    jump("Jump", "ORG 0x1000\nJMP NOSUCH\n", "Error: undefined label 'NOSUCH' at line 2\n"),
    jump("JumpIfCxIsZero", "JCXZ NOSUCH\n", "Error: undefined label 'NOSUCH' at line 1\n"),
    jump("DefinedTargetTooFar", "ORG 0x1000\nJZ 0\n", "Error: short jump too long at line 2\n"),
};

using UndefinedJumpTarget = CaseTest;

TEST_P(UndefinedJumpTarget, IsNotAlsoTooLong) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Jumps, UndefinedJumpTarget, ::testing::ValuesIn(undefined_target_cases), case_name);

}  // namespace
