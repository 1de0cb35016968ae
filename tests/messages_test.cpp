// -Xgnu: messages in the form compilers write and editors read, at the file
// that holds the line; and the messages of a jump to a label defined nowhere.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "memory_run.h"
#include "support.h"

namespace {

struct MessageCase {
  const char* name;
  std::vector<std::string> args;  // the input and -o out.bin come first
  NamedFiles files;
  const char* messages;
};

const NamedFiles with_include = {
    {"main.asm", "DB 1\n%include \"lib/x.inc\"\nNOSUCH\n"},
    {"lib/x.inc", "\n%include \"y.inc\"\nMOV AX\n"},
    {"lib/y.inc", "DB 1 2\n"},
};

const MessageCase gnu_cases[] = {
    {"errors at the line of the file that holds it, included files by the name opened",
     {"-Xgnu"},
     with_include,
     "lib/y.inc:1: error: extra characters at end of line\n"
     "lib/x.inc:3: error: Undefined instruction 'MOV AX'\n"
     "main.asm:3: error: Undefined instruction 'NOSUCH '\n"},
    {"-XGNU in capitals, anywhere on the line", {"-XGNU"}, {{"main.asm", "NOSUCH\n"}},
     "main.asm:1: error: Undefined instruction 'NOSUCH '\n"},
    {"errors that the listing does not hold",
     {"-Xgnu"},
     {{"main.asm", "DB ,\nDB \"open\n"}},
     "main.asm:1: error: bad expression\nmain.asm:2: error: unterminated string\n"},
    {"an undefined label, found in the output pass", {"-Xgnu"}, {{"main.asm", "DB 1\nJMP NOSUCH\n"}},
     "main.asm:2: error: undefined label 'NOSUCH'\n"},
    {"a missing include at the line that names it",
     {"-Xgnu"},
     {{"main.asm", "DB 1\n%include \"lib/x.inc\"\n"}, {"lib/x.inc", "\n%include \"nosuch.inc\"\n"}},
     "lib/x.inc:2: error: cannot open 'nosuch.inc' for input\n"},
    {"a missing INCBIN file at its line", {"-Xgnu"}, {{"main.asm", "ORG 0\nINCBIN \"d.bin\"\n"}},
     "main.asm:2: error: Cannot open 'd.bin' for input\n"},
    {"a missing input file", {"-Xgnu"}, {}, "kestrel: error: cannot open 'main.asm' for input\n"},
    {"command-line errors, also before -Xgnu", {"-q", "-Xgnu"}, {{"main.asm", ""}},
     "kestrel: error: unknown argument -q\n"},
    {"errors about the output", {"-Xgnu", "-l", "main.asm"}, {{"main.asm", ""}},
     "kestrel: error: 'main.asm' is also an input file\n"},
    {"labels that do not settle", {"-Xgnu"}, {{"main.asm", "X: EQU X+1\n"}},
     "kestrel: error: Couldn't stabilize moving label\n"},
    {"-Xgnu as the value of -l is a file name", {"-l", "-Xgnu"}, {{"main.asm", "NOSUCH\n"}},
     "Error: Undefined instruction 'NOSUCH ' at line 1\n"},
    {"another message form", {"-Xmsvc"}, {{"main.asm", ""}},
     "Error: only 'gnu' supported for -X (it is 'msvc')\n"},
    {"a missing message form", {"-X"}, {{"main.asm", ""}}, "Error: only 'gnu' supported for -X (it is '')\n"},
};

TEST(GnuMessages, NameTheFileAndLine) {
  for (const MessageCase& c : gnu_cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"main.asm", "-o", "out.bin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const MemoryRun run = run_in_memory(args, c.files);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.messages, c.messages);
    EXPECT_FALSE(run.has("out.bin"));
  }
}

TEST(GnuMessages, CommandLineWithoutAnInput) {
  const MemoryRun run = run_in_memory({"-Xgnu", "-o", "out.bin"}, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.messages, "kestrel: error: No input filename provided\n");
}

// The listing keeps its own form: what it holds does not depend on -Xgnu.
TEST(GnuMessages, TheListingKeepsItsOwnForm) {
  const NamedFiles files = {{"main.asm", "MOV AL, 300\n"}};
  const MemoryRun plain = run_in_memory({"main.asm", "-o", "out.bin", "-l", "out.lst", "-Wrange"}, files);
  const MemoryRun gnu = run_in_memory({"main.asm", "-o", "out.bin", "-l", "out.lst", "-Wrange", "-Xgnu"}, files);
  EXPECT_EQ(plain.messages, "Warning: byte value out of range at line 1\n");
  EXPECT_EQ(gnu.messages, "main.asm:1: warning: byte value out of range\n");
  EXPECT_NE(gnu.file("out.lst").find("Warning: byte value out of range at line 1\n"), std::string::npos);
  EXPECT_EQ(gnu.file("out.lst"), plain.file("out.lst"));
}

class GnuMessagesInAnEditor : public TempDirTest {};

// Vim, started without any configuration, reads the messages with its default
// 'errorformat' as entries that jump to the file and line; the message that
// names no line is kept as text.
TEST_F(GnuMessagesInAnEditor, VimJumpsToEachLine) {
  if (std::system("vim --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "vim is not installed (Debian package vim)";
  std::filesystem::create_directories("lib");
  write_file("main.asm", "DB 1\n%include \"lib/x.inc\"\nNOSUCH\n");
  write_file("lib/x.inc", "\n\nMOV AX\n");
  write_file("errors.txt", run({"nosuch.asm", "-o", "out.bin", "-Xgnu"}).messages +
                               run({"main.asm", "-o", "out.bin", "-Xgnu"}).messages);
  // Each quickfix entry as "VALID FILE:LINE TEXT".
  write_file("entries.vim",
             "cgetfile errors.txt\n"
             "call writefile(map(getqflist(), "
             "'v:val.valid . \" \" . bufname(v:val.bufnr) . \":\" . v:val.lnum . \" \" . v:val.text'), 'entries.txt')\n"
             "qa!\n");
  const int status = std::system("vim -es -N -u NONE -i NONE -S entries.vim </dev/null >/dev/null 2>&1");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(read_file("entries.txt"),
            "0 :0 kestrel: error: cannot open 'nosuch.asm' for input\n"
            "1 lib/x.inc:3  error: Undefined instruction 'MOV AX'\n"
            "1 main.asm:3  error: Undefined instruction 'NOSUCH '\n");
}

// A jump to a label that is defined nowhere is reported as that alone, not
// also as too long a jump, however far its address lies from the target 0.
struct JumpCase {
  const char* source;
  const char* messages;
};

const JumpCase undefined_target_cases[] = {
    {"ORG 0x1000\nJZ NOSUCH\n", "Error: undefined label 'NOSUCH' at line 2\n"},
    {"ORG 0x1000\nJMP SHORT NOSUCH\n", "Error: undefined label 'NOSUCH' at line 2\n"},
    {"ORG 0x1000\nLOOP NOSUCH\n", "Error: undefined label 'NOSUCH' at line 2\n"},
    {"ORG 0x1000\nJMP NOSUCH\n", "Error: undefined label 'NOSUCH' at line 2\n"},
    {"JCXZ NOSUCH\n", "Error: undefined label 'NOSUCH' at line 1\n"},
    {"ORG 0x1000\nJZ 0\n", "Error: short jump too long at line 2\n"},
};

TEST(UndefinedJumpTarget, IsNotAlsoTooLong) {
  for (const JumpCase& c : undefined_target_cases) {
    SCOPED_TRACE(c.source);
    const MemoryRun run = run_in_memory({"main.asm", "-o", "out.bin"}, {{"main.asm", c.source}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.messages, c.messages);
  }
}

}  // namespace
