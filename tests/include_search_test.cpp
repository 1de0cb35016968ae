// Include search: a relative %INCLUDE or INCBIN name that does not open as
// written is looked for beside the file that names it, then in each -I
// directory. Each case runs in memory, where a directory is the text of a
// name up to its last '/', and on disk, which must agree.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

// `arguments` name the input and the options; "-o a.bin" follows.
Case search(std::string name, std::vector<std::string> arguments, std::vector<std::pair<std::string, Text>> files,
            std::string bytes) {
  arguments.insert(arguments.end(), {"-o", "a.bin"});
  return {.name = std::move(name), .bytes = bytes_from_hex(bytes), .files = std::move(files), .command = std::move(arguments)};
}

Case search_failure(std::string name, std::vector<std::string> arguments,
                    std::vector<std::pair<std::string, Text>> files, std::string messages) {
  arguments.insert(arguments.end(), {"-o", "a.bin"});
  return {.name = std::move(name),
          .status = 1,
          .messages = std::move(messages),
          .files = std::move(files),
          .command = std::move(arguments)};
}

const Case search_cases[] = {
    search("TheNameAsWrittenComesFirst", {"src/main.asm"},
           {{"src/main.asm", "%include \"x.inc\"\n"}, {"x.inc", "DB 1\n"}, {"src/x.inc", "DB 2\n"}}, "01"),
    search("ThenTheDirectoryOfTheIncludingFile", {"src/main.asm"},
           {{"src/main.asm", "%include \"x.inc\"\n"}, {"src/x.inc", "DB 2\n"}}, "02"),
    search("AnIncludedFilesOwnDirectoryForItsIncludes", {"src/main.asm"},
           {{"src/main.asm", "%include \"lib/a.inc\"\nDB 9\n"},
            {"src/lib/a.inc", "%include \"b.inc\"\n"},
            {"src/lib/b.inc", "DB 3\n"}},
           "03 09"),
    search("IncbinSearchesTheSameWay", {"src/main.asm"},
           {{"src/main.asm", "ORG 0\nINCBIN \"d.bin\"\n"}, {"src/d.bin", "AB"}}, "41 42"),
    search("ThenEachDashIDirectoryInTheOrderGiven", {"main.asm", "-I", "two", "-Ione"},
           {{"main.asm", "%include \"x.inc\"\n"}, {"one/x.inc", "DB 1\n"}, {"two/x.inc", "DB 2\n"}}, "02"),
    search("TheIncludingFilesDirectoryBeforeDashI", {"src/main.asm", "-I", "inc"},
           {{"src/main.asm", "%include \"x.inc\"\n"}, {"src/x.inc", "DB 2\n"}, {"inc/x.inc", "DB 4\n"}}, "02"),
    search("DashIWithAFinalSlashAndInLowerCase", {"main.asm", "-i", "inc/"},
           {{"main.asm", "%include \"x.inc\"\n"}, {"inc/x.inc", "DB 4\n"}}, "04"),
    search("ADashIDirectoryForIncbin", {"main.asm", "-Idata"},
           {{"main.asm", "ORG 0\nINCBIN \"d.bin\"\n"}, {"data/d.bin", "Z"}}, "5A"),
    search_failure("AnAbsoluteNameIsNotSearched", {"main.asm", "-I", "inc"},
                   {{"main.asm", "%include \"/x.inc\"\n"}, {"inc//x.inc", "DB 4\n"}},
                   "Error: cannot open '/x.inc' for input\n"),
    search_failure("AnIncludeFoundNowhereIsNamedAsWritten", {"src/main.asm", "-I", "inc"},
                   {{"src/main.asm", "%include \"x.inc\"\n"}}, "Error: cannot open 'x.inc' for input\n"),
    search_failure("AnIncbinFileFoundNowhere", {"src/main.asm", "-I", "inc"},
                   {{"src/main.asm", "ORG 0\nINCBIN \"d.bin\"\n"}}, "Error: Cannot open 'd.bin' for input at line 2\n"),
    search_failure("DashIIsNotSearchedForTheInputFile", {"main.asm", "-I", "inc"}, {{"inc/main.asm", "DB 1\n"}},
                   "Error: cannot open 'main.asm' for input\n"),
    {.name = "DashIAsTheLastArgument",
     .status = 1,
     .messages = "Error: no argument for -I\n",
     .files = {{"main.asm", "DB 1\n"}},
     .command = std::vector<std::string>{"main.asm", "-o", "a.bin", "-I"}},
    // The output pass creates x.inc in the current directory, where the first
    // pass found none; it still reads src/x.inc, the file the first pass found.
    {.name = "TheFileFoundFirstIsReadInTheOutputPassToo",
     .files = {{"src/main.asm", "%include \"x.inc\"\n"}, {"src/x.inc", "DB 2\n"}},
     .leaves = {{"x.inc", "\x02"}},
     .command = std::vector<std::string>{"src/main.asm", "-o", "x.inc"}},
};

using IncludeSearch = CaseTest;

TEST_P(IncludeSearch, FindsTheFirstCandidateThatOpens) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Candidates, IncludeSearch, ::testing::ValuesIn(search_cases), case_name);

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
