// Include search: a relative %INCLUDE or INCBIN name that does not open as
// written is looked for beside the file that names it, then in each -I
// directory. The in-memory file system has no directories: a directory is
// the text of a name up to its last '/'.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "memory_run.h"
#include "support.h"

namespace {

struct SearchCase {
  const char* name;
  std::vector<std::string> args;  // "-o out.bin" follows
  NamedFiles files;
  int status;
  const char* messages;
  const char* bytes;  // of out.bin, in hex
};

const SearchCase search_cases[] = {
    {"the name as written comes first",
     {"src/main.asm"},
     {{"src/main.asm", "%include \"x.inc\"\n"}, {"x.inc", "DB 1\n"}, {"src/x.inc", "DB 2\n"}},
     0, "", "01"},
    {"then the directory of the including file",
     {"src/main.asm"},
     {{"src/main.asm", "%include \"x.inc\"\n"}, {"src/x.inc", "DB 2\n"}},
     0, "", "02"},
    {"an included file's own directory for its includes",
     {"src/main.asm"},
     {{"src/main.asm", "%include \"lib/a.inc\"\nDB 9\n"},
      {"src/lib/a.inc", "%include \"b.inc\"\n"},
      {"src/lib/b.inc", "DB 3\n"}},
     0, "", "03 09"},
    {"INCBIN searches the same way",
     {"src/main.asm"},
     {{"src/main.asm", "ORG 0\nINCBIN \"d.bin\"\n"}, {"src/d.bin", "AB"}},
     0, "", "41 42"},
    {"then each -I directory in the order given",
     {"main.asm", "-I", "two", "-Ione"},
     {{"main.asm", "%include \"x.inc\"\n"}, {"one/x.inc", "DB 1\n"}, {"two/x.inc", "DB 2\n"}},
     0, "", "02"},
    {"the including file's directory before -I",
     {"src/main.asm", "-I", "inc"},
     {{"src/main.asm", "%include \"x.inc\"\n"}, {"src/x.inc", "DB 2\n"}, {"inc/x.inc", "DB 4\n"}},
     0, "", "02"},
    {"-I with a final slash, and -i in lower case",
     {"main.asm", "-i", "inc/"},
     {{"main.asm", "%include \"x.inc\"\n"}, {"inc/x.inc", "DB 4\n"}},
     0, "", "04"},
    {"a -I directory for INCBIN",
     {"main.asm", "-Idata"},
     {{"main.asm", "ORG 0\nINCBIN \"d.bin\"\n"}, {"data/d.bin", "Z"}},
     0, "", "5A"},
    {"an absolute name is not searched",
     {"main.asm", "-I", "inc"},
     {{"main.asm", "%include \"/x.inc\"\n"}, {"inc//x.inc", "DB 4\n"}},
     1, "Error: cannot open '/x.inc' for input\n", ""},
    {"an include found nowhere: the message names it as written",
     {"src/main.asm", "-I", "inc"},
     {{"src/main.asm", "%include \"x.inc\"\n"}},
     1, "Error: cannot open 'x.inc' for input\n", ""},
    {"an INCBIN file found nowhere",
     {"src/main.asm", "-I", "inc"},
     {{"src/main.asm", "ORG 0\nINCBIN \"d.bin\"\n"}},
     1, "Error: Cannot open 'd.bin' for input at line 2\n", ""},
    {"-I is not searched for the input file",
     {"main.asm", "-I", "inc"},
     {{"inc/main.asm", "DB 1\n"}},
     1, "Error: cannot open 'main.asm' for input\n", ""},
    {"-I as the last argument", {"main.asm", "-o", "out.bin", "-I"}, {{"main.asm", "DB 1\n"}}, 1,
     "Error: no argument for -I\n", ""},
};

TEST(IncludeSearch, FindsTheFirstCandidateThatOpens) {
  for (const SearchCase& c : search_cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "-o") == args.end()) args.insert(args.end(), {"-o", "out.bin"});
    const MemoryRun run = run_in_memory(args, c.files);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.messages, c.messages);
    EXPECT_EQ(hex_bytes(run.file("out.bin")), c.bytes);
  }
}

// The output pass creates x.inc in the current directory, where the first pass
// found none; it still reads src/x.inc, the file the first pass found.
TEST(IncludeSearch, TheFileFoundFirstIsReadInTheOutputPassToo) {
  const MemoryRun run = run_in_memory({"src/main.asm", "-o", "x.inc"},
                                      {{"src/main.asm", "%include \"x.inc\"\n"}, {"src/x.inc", "DB 2\n"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.messages, "");
  EXPECT_EQ(hex_bytes(run.file("x.inc")), "02");
}

class IncludeSearchOnDisk : public TempDirTest {};

// The build that works from the source's own directory works from anywhere.
TEST_F(IncludeSearchOnDisk, AProgramAssemblesFromAnotherDirectory) {
  std::filesystem::create_directories("project/include");
  std::filesystem::create_directories("elsewhere");
  write_file("project/main.asm", "%include \"console.inc\"\n%include \"colors.inc\"\nINCBIN \"logo.bin\"\n");
  write_file("project/console.inc", "DB 1\n");
  write_file("project/include/colors.inc", "DB 2\n");
  write_file("project/logo.bin", "LOGO");
  const std::string command = std::string("cd elsewhere && '") + KESTREL_BINARY +
                              "' ../project/main.asm -I ../project/include -o out.bin 2>errors.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_file("elsewhere/errors.txt");
  EXPECT_EQ(hex_bytes(read_file("elsewhere/out.bin")), "01 02 4C 4F 47 4F");
}

}  // namespace
