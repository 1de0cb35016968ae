// -MD: after a successful run, a make rule naming every file the output is
// made of; -MT sets its target. Checked as text, and with GNU make itself.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

// A successful run leaves the output and the rule.
Case dependency(std::string name, std::vector<std::string> command, std::vector<std::pair<std::string, Text>> files,
                std::string output_name, std::string bytes, std::string rule) {
  // The rule is expected under the fixed name out.d, so each command built for this helper has to
  // pass -MD out.d. The output's name and bytes vary with the case.
  return {.name = std::move(name),
          .files = std::move(files),
          .leaves = {{std::move(output_name), std::move(bytes)}, {"out.d", std::move(rule)}},
          .command = std::move(command)};
}

// In IncludesAndIncbinFiles, b.inc comes before d.bin because a.inc is read to its end before the
// INCBIN line, and the second %include of a.inc emits its byte again (01 x 01) without naming the
// file again. In NamesEscapedForMake, the C++ text is escaped once more than the rule: the input's
// real name holds one backslash and a blank, and the rule writes three backslashes and the blank,
// two for the doubled backslash and one to escape the blank.
const Case dependency_cases[] = {
    dependency("ASourceAlone", {"main.asm", "-o", "out.bin", "-MD", "out.d"}, {{"main.asm", "DB 1\n"}}, "out.bin",
               "\x01", "out.bin: main.asm\n"),
    // In the order first read, each once, with empty rules.
    dependency("IncludesAndIncbinFiles", {"main.asm", "-o", "out.bin", "-MD", "out.d"},
               {{"main.asm", "%include \"a.inc\"\nINCBIN \"d.bin\"\n%include \"a.inc\"\n"},
                {"a.inc", "%include \"b.inc\"\n"},
                {"b.inc", "DB 1\n"},
                {"d.bin", "x"}},
               "out.bin", "\x01x\x01",
               "out.bin: main.asm \\\n  a.inc \\\n  b.inc \\\n  d.bin\n\na.inc:\n\nb.inc:\n\nd.bin:\n"),
    dependency("NamesAsTheyWereOpenedAfterASearch", {"src/main.asm", "-I", "inc", "-o", "out.bin", "-MD", "out.d"},
               {{"src/main.asm", "%include \"a.inc\"\n%include \"b.inc\"\n"}, {"src/a.inc", ""}, {"inc/b.inc", ""}},
               "out.bin", "", "out.bin: src/main.asm \\\n  src/a.inc \\\n  inc/b.inc\n\nsrc/a.inc:\n\ninc/b.inc:\n"),
    // Blanks, $ and # escaped for make, backslashes before a blank doubled. A
    // name with a blank can only be the input's or the output's: a quoted
    // source name ends at a blank.
    dependency("NamesEscapedForMake", {"my\\ main.asm", "-o", "a $b\t.bin", "-MD", "out.d"},
               {{"my\\ main.asm", "%include \"x$y.inc\"\n%include \"c#d.inc\"\n"}, {"x$y.inc", ""}, {"c#d.inc", ""}},
               "a $b\t.bin", "",
               "a\\ $$b\\\t.bin: my\\\\\\ main.asm \\\n  x$$y.inc \\\n  c\\#d.inc\n\nx$$y.inc:\n\nc\\#d.inc:\n"),
    dependency("DashMTSetsTheTargetWrittenAsGiven",
               {"main.asm", "-o", "out.bin", "-MD", "out.d", "-MT", "out.bin out.d"},
               {{"main.asm", "%include \"a.inc\"\n"}, {"a.inc", ""}}, "out.bin", "",
               "out.bin out.d: main.asm \\\n  a.inc\n\na.inc:\n"),
    dependency("DashMDAndDashMTInLowerCase", {"main.asm", "-o", "out.bin", "-md", "out.d", "-mt", "all"},
               {{"main.asm", ""}}, "out.bin", "", "all: main.asm\n"),
};

using Dependencies = CaseTest;

// The alias gives the shared fixture a suite name of its own, so this table and the failure table
// below can be instantiated separately.
TEST_P(Dependencies, TheRuleNamesEveryFileRead) { check_case(GetParam()); }

// The last argument turns a case into the suffix of its test name, and Google Test accepts only
// letters, digits and underscores there, without duplicates inside one instantiation.
INSTANTIATE_TEST_SUITE_P(Rules, Dependencies, ::testing::ValuesIn(dependency_cases), case_name);

// A failed run writes no rule, and no output.
Case dependency_failure(std::string name, std::vector<std::string> options, std::string source, std::string messages) {
  std::vector<std::string> command = {"main.asm", "-o", "out.bin"};
  // The options go last, so a case that ends in a bare -MD or -MT really has it as the last
  // argument of the command.
  command.insert(command.end(), options.begin(), options.end());
  return {.name = std::move(name),
          .status = 1,
          .messages = std::move(messages),
          .files = {{"main.asm", std::move(source)}},
          .command = std::move(command)};
}

// The first two cases fail at different times: NOSUCH as an instruction is found in the first
// pass, as a jump target only in the output pass. Under -Werror the message still begins with
// "Warning:", but the status is 1. The -M options are matched as whole words in either case, so
// -Mt repeats -MT while -MDX is unknown, unlike -f, which ignores text after its letter.
const Case dependency_failures[] = {
    dependency_failure("AnErrorInTheFirstPass", {"-MD", "out.d"}, "DB 1\nNOSUCH\n",
                       "Error: Undefined instruction 'NOSUCH ' at line 2\n"),
    dependency_failure("AnErrorInTheOutputPass", {"-MD", "out.d"}, "JMP NOSUCH\n",
                       "Error: undefined label 'NOSUCH' at line 1\n"),
    dependency_failure("AWarningUnderWerror", {"-MD", "out.d", "-Wrange", "-Werror"}, "DB 300\n",
                       "Warning: byte value out of range at line 1\n"),
    dependency_failure("TheDependencyFileIsTheInput", {"-MD", "main.asm"}, "DB 1\n",
                       "Error: 'main.asm' is also an input file\n"),
    dependency_failure("TheDependencyFileIsTheOutput", {"-MD", "out.bin"}, "DB 1\n",
                       "Error: 'out.bin' is both the output and the dependency file\n"),
    dependency_failure("TheDependencyFileIsTheListing", {"-l", "out.d", "-MD", "out.d"}, "DB 1\n",
                       "Error: 'out.d' is both the listing and the dependency file\n"),
    dependency_failure("DashMDAsTheLastArgument", {"-MD"}, "DB 1\n", "Error: no argument for -MD\n"),
    dependency_failure("DashMTAsTheLastArgument", {"-MD", "out.d", "-MT"}, "DB 1\n", "Error: no argument for -MT\n"),
    dependency_failure("DashMDTwice", {"-MD", "out.d", "-MD", "out.d"}, "DB 1\n",
                       "Error: already a -MD argument is present\n"),
    dependency_failure("DashMTTwice", {"-MT", "a", "-Mt", "b", "-MD", "out.d"}, "DB 1\n",
                       "Error: already a -MT argument is present\n"),
    dependency_failure("DashMWithAnotherLetter", {"-MF", "out.d"}, "DB 1\n", "Error: unknown argument -MF\n"),
    dependency_failure("DashMAlone", {"-M", "out.d"}, "DB 1\n", "Error: unknown argument -M\n"),
    dependency_failure("DashMDXIsNoDashMD", {"-MDX", "out.d"}, "DB 1\n", "Error: unknown argument -MDX\n"),
};

using FailedDependencies = CaseTest;

TEST_P(FailedDependencies, WriteNoRule) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Failures, FailedDependencies, ::testing::ValuesIn(dependency_failures), case_name);

class DependenciesOnDisk : public TempDirTest {
 protected:
  // Both streams go to make.txt, which each call overwrites, so a failure message has to read it
  // before the next command runs.
  int shell(const std::string& command) const {
    const int status = std::system((command + " >make.txt 2>&1").c_str());
    // The value of std::system is a wait status, not an exit code; -1 stands for a shell that did
    // not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Sets a file's modification time to a number of seconds after a start in
  // the past, so that make sees the order of changes whatever the clock's
  // resolution.
  void set_time(const std::string& name, int seconds) const {
    std::filesystem::last_write_time(name, start_ + std::chrono::seconds(seconds));
  }

 private:
  // An hour back leaves room for every offset used below (at most 70 seconds) to stay in the past,
  // so make sees no file dated in the future.
  const std::filesystem::file_time_type start_ =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
};

TEST_F(DependenciesOnDisk, AFileThatCannotBeCreatedFailsTheRun) {
  write_file("main.asm", "DB 1\n");
  // The directory nosuch does not exist, so only the dependency file is impossible to create; the
  // output and the listing could be written, yet neither may be left.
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
  // The Makefile itself lists main.asm alone; the other prerequisites can reach make only through
  // prog.d. The leading dash of -include lets the first build start while prog.d does not exist
  // yet.
  write_file("Makefile", std::string("prog.bin: main.asm\n\t'") + KESTREL_BINARY +
                             "' main.asm -o prog.bin -MD prog.d\n-include prog.d\n");
  write_file("main.asm", "%include \"values.inc\"\nINCBIN \"data.bin\"\n");
  write_file("values.inc", "DB 1\n");
  write_file("data.bin", "D");
  for (const char* name : {"main.asm", "values.inc", "data.bin"}) set_time(name, 0);

  ASSERT_EQ(shell("make"), 0) << read_file("make.txt");
  EXPECT_EQ(hex_bytes(read_file("prog.bin")), "01 44");
  // A fresh prog.bin carries the current time, newer than any stamp used here. Without moving it
  // back to 10, values.inc stamped 20 would look older and nothing would be rebuilt.
  set_time("prog.bin", 10);
  EXPECT_EQ(shell("make -q prog.bin"), 0) << "up to date after a build";

  write_file("values.inc", "DB 2\n");
  set_time("values.inc", 20);
  // With -q make runs no recipe and only answers by its exit status: 0 for up to date, 1 for
  // something to rebuild.
  EXPECT_EQ(shell("make -q prog.bin"), 1) << "stale after an include changed";
  ASSERT_EQ(shell("make"), 0) << read_file("make.txt");
  EXPECT_EQ(hex_bytes(read_file("prog.bin")), "02 44");
  set_time("prog.bin", 30);

  // Only the time changes, not the contents, so the rebuild is shown by make's answer and not by
  // new bytes.
  set_time("data.bin", 40);
  EXPECT_EQ(shell("make -q prog.bin"), 1) << "stale after an INCBIN file changed";
  ASSERT_EQ(shell("make"), 0) << read_file("make.txt");
  set_time("prog.bin", 50);

  write_file("main.asm", "DB 3\n");
  set_time("main.asm", 60);
  std::filesystem::remove("values.inc");
  std::filesystem::remove("data.bin");
  // The prog.d of the previous build still names both deleted files. Its empty rules for them keep
  // make from stopping with no rule to make a missing target.
  ASSERT_EQ(shell("make"), 0) << "after the includes were deleted: " << read_file("make.txt");
  EXPECT_EQ(hex_bytes(read_file("prog.bin")), "03");
  set_time("prog.bin", 70);
  // This holds only if the last build rewrote prog.d without the deleted files: a missing file
  // with an empty rule counts as just updated, which would make prog.bin stale on every run.
  EXPECT_EQ(shell("make -q prog.bin"), 0) << "up to date again";
}

}  // namespace
