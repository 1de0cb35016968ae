// -MD: after a successful run, a make rule naming every file the output is
// made of; -MT sets its target. Checked as text, and with GNU make itself.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "memory_run.h"
#include "support.h"

namespace {

struct DependencyCase {
  const char* name;
  std::vector<std::string> args;
  NamedFiles files;
  const char* rule;  // the contents of out.d
};

const DependencyCase dependency_cases[] = {
    {"a source alone",
     {"main.asm", "-o", "out.bin", "-MD", "out.d"},
     {{"main.asm", "DB 1\n"}},
     "out.bin: main.asm\n"},
    {"includes and INCBIN files in the order first read, each once, with empty rules",
     {"main.asm", "-o", "out.bin", "-MD", "out.d"},
     {{"main.asm", "%include \"a.inc\"\nINCBIN \"d.bin\"\n%include \"a.inc\"\n"},
      {"a.inc", "%include \"b.inc\"\n"},
      {"b.inc", "DB 1\n"},
      {"d.bin", "x"}},
     "out.bin: main.asm \\\n  a.inc \\\n  b.inc \\\n  d.bin\n\na.inc:\n\nb.inc:\n\nd.bin:\n"},
    {"names as they were opened, after a search",
     {"src/main.asm", "-I", "inc", "-o", "out.bin", "-MD", "out.d"},
     {{"src/main.asm", "%include \"a.inc\"\n%include \"b.inc\"\n"}, {"src/a.inc", ""}, {"inc/b.inc", ""}},
     "out.bin: src/main.asm \\\n  src/a.inc \\\n  inc/b.inc\n\nsrc/a.inc:\n\ninc/b.inc:\n"},
    // A name with a blank can only be the input's or the output's: a quoted
    // source name ends at a blank.
    {"blanks, $ and # escaped for make, backslashes before a blank doubled",
     {"my\\ main.asm", "-o", "a $b\t.bin", "-MD", "out.d"},
     {{"my\\ main.asm", "%include \"x$y.inc\"\n%include \"c#d.inc\"\n"}, {"x$y.inc", ""}, {"c#d.inc", ""}},
     "a\\ $$b\\\t.bin: my\\\\\\ main.asm \\\n  x$$y.inc \\\n  c\\#d.inc\n\nx$$y.inc:\n\nc\\#d.inc:\n"},
    {"-MT sets the target, written as given",
     {"main.asm", "-o", "out.bin", "-MD", "out.d", "-MT", "out.bin out.d"},
     {{"main.asm", "%include \"a.inc\"\n"}, {"a.inc", ""}},
     "out.bin out.d: main.asm \\\n  a.inc\n\na.inc:\n"},
    {"-md and -mt in lower case",
     {"main.asm", "-o", "out.bin", "-md", "out.d", "-mt", "all"},
     {{"main.asm", ""}},
     "all: main.asm\n"},
};

TEST(Dependencies, TheRuleNamesEveryFileRead) {
  for (const DependencyCase& c : dependency_cases) {
    SCOPED_TRACE(c.name);
    const MemoryRun run = run_in_memory(c.args, c.files);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.messages, "");
    EXPECT_TRUE(same_text(run.file("out.d"), c.rule));
  }
}

struct DependencyFailure {
  const char* name;
  std::vector<std::string> args;
  const char* source;
  const char* messages;
};

const DependencyFailure dependency_failures[] = {
    {"an error in the first pass", {"-MD", "out.d"}, "DB 1\nNOSUCH\n",
     "Error: Undefined instruction 'NOSUCH ' at line 2\n"},
    {"an error in the output pass", {"-MD", "out.d"}, "JMP NOSUCH\n",
     "Error: undefined label 'NOSUCH' at line 1\n"},
    {"a warning under -Werror", {"-MD", "out.d", "-Wrange", "-Werror"}, "DB 300\n",
     "Warning: byte value out of range at line 1\n"},
    {"the dependency file is the input", {"-MD", "main.asm"}, "DB 1\n", "Error: 'main.asm' is also an input file\n"},
    {"the dependency file is the output", {"-MD", "out.bin"}, "DB 1\n",
     "Error: 'out.bin' is both the output and the dependency file\n"},
    {"the dependency file is the listing", {"-l", "out.d", "-MD", "out.d"}, "DB 1\n",
     "Error: 'out.d' is both the listing and the dependency file\n"},
    {"-MD as the last argument", {"-MD"}, "DB 1\n", "Error: no argument for -MD\n"},
    {"-MT as the last argument", {"-MD", "out.d", "-MT"}, "DB 1\n", "Error: no argument for -MT\n"},
    {"-MD twice", {"-MD", "out.d", "-MD", "out.d"}, "DB 1\n", "Error: already a -MD argument is present\n"},
    {"-MT twice", {"-MT", "a", "-Mt", "b", "-MD", "out.d"}, "DB 1\n", "Error: already a -MT argument is present\n"},
    {"-M with another letter", {"-MF", "out.d"}, "DB 1\n", "Error: unknown argument -MF\n"},
    {"-M alone", {"-M", "out.d"}, "DB 1\n", "Error: unknown argument -M\n"},
    {"-MDX is no -MD", {"-MDX", "out.d"}, "DB 1\n", "Error: unknown argument -MDX\n"},
};

TEST(Dependencies, AFailedRunWritesNoRule) {
  for (const DependencyFailure& c : dependency_failures) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"main.asm", "-o", "out.bin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const MemoryRun run = run_in_memory(args, {{"main.asm", c.source}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.messages, c.messages);
    EXPECT_FALSE(run.has("out.d"));
    EXPECT_FALSE(run.has("out.bin"));
  }
}

class DependenciesOnDisk : public TempDirTest {
 protected:
  int shell(const std::string& command) const {
    const int status = std::system((command + " >make.txt 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Sets a file's modification time to a number of seconds after a start in
  // the past, so that make sees the order of changes whatever the clock's
  // resolution.
  void set_time(const std::string& name, int seconds) const {
    std::filesystem::last_write_time(name, start_ + std::chrono::seconds(seconds));
  }

 private:
  const std::filesystem::file_time_type start_ =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
};

TEST_F(DependenciesOnDisk, AFileThatCannotBeCreatedFailsTheRun) {
  write_file("main.asm", "DB 1\n");
  RunResult result = run({"main.asm", "-o", "out.bin", "-l", "out.lst", "-MD", "nosuch/out.d"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.messages, "Error: couldn't open 'nosuch/out.d' as dependency file\n");
  EXPECT_FALSE(exists("out.bin"));
  EXPECT_FALSE(exists("out.lst"));
}

// make rebuilds the program when an include changes, and keeps working after
// an include has been taken out of the program and deleted.
TEST_F(DependenciesOnDisk, MakeRebuildsWhenAnIncludeChanges) {
  if (shell("make --version") != 0) GTEST_SKIP() << "GNU make is not installed (Debian package make)";
  write_file("Makefile", std::string("prog.bin: main.asm\n\t'") + KESTREL_BINARY +
                             "' main.asm -o prog.bin -MD prog.d\n-include prog.d\n");
  write_file("main.asm", "%include \"values.inc\"\nINCBIN \"data.bin\"\n");
  write_file("values.inc", "DB 1\n");
  write_file("data.bin", "D");
  for (const char* name : {"main.asm", "values.inc", "data.bin"}) set_time(name, 0);

  ASSERT_EQ(shell("make"), 0) << read_file("make.txt");
  EXPECT_EQ(hex_bytes(read_file("prog.bin")), "01 44");
  set_time("prog.bin", 10);
  EXPECT_EQ(shell("make -q prog.bin"), 0) << "up to date after a build";

  write_file("values.inc", "DB 2\n");
  set_time("values.inc", 20);
  EXPECT_EQ(shell("make -q prog.bin"), 1) << "stale after an include changed";
  ASSERT_EQ(shell("make"), 0) << read_file("make.txt");
  EXPECT_EQ(hex_bytes(read_file("prog.bin")), "02 44");
  set_time("prog.bin", 30);

  set_time("data.bin", 40);
  EXPECT_EQ(shell("make -q prog.bin"), 1) << "stale after an INCBIN file changed";
  ASSERT_EQ(shell("make"), 0) << read_file("make.txt");
  set_time("prog.bin", 50);

  write_file("main.asm", "DB 3\n");
  set_time("main.asm", 60);
  std::filesystem::remove("values.inc");
  std::filesystem::remove("data.bin");
  ASSERT_EQ(shell("make"), 0) << "after the includes were deleted: " << read_file("make.txt");
  EXPECT_EQ(hex_bytes(read_file("prog.bin")), "03");
  set_time("prog.bin", 70);
  EXPECT_EQ(shell("make -q prog.bin"), 0) << "up to date again";
}

}  // namespace
