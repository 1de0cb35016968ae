// --help and --version, and the agreement of --help, the manual page and the
// reference on the options there are.
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

// A file of the repository.
std::string source_file(const std::string& name) {
  // The path climbs one level out of KESTREL_EXAMPLES_DIR, so `name` is relative to the parent of
  // that directory, as in "docs/reference.md".
  return file_contents(std::string(KESTREL_EXAMPLES_DIR) + "/../" + name);
}

// KESTREL_VERSION must be a string literal, since the three pieces are joined at compile time. The
// closing newline keeps a longer version with the same beginning from passing a prefix test.
const std::string version_line = "kestrel " KESTREL_VERSION "\n";

// A run in memory, beside a main.asm when asked for.
Outcome run_command(std::vector<std::string> command, bool with_source) {
  Case c = {.name = "usage", .command = std::move(command)};
  if (with_source) c.files = {{"main.asm", "DB 1\n"}};
  return run_case(c, Where::memory);
}

struct PrintingCase {
  std::vector<std::string> args;
  bool help;  // else the version
};

// The first of two such options decides: "-v" before "--help" prints the version. The row with "-o
// out.bin" is a complete assembly command, which --help must still stop.
const PrintingCase printing_cases[] = {
    {{"--help"}, true},
    {{"-h"}, true},
    {{"-H"}, true},
    {{"-help"}, true},
    {{"main.asm", "-o", "out.bin", "--help"}, true},
    {{"--version"}, false},
    {{"-v"}, false},
    {{"-Version"}, false},
    {{"-v", "--help"}, false},
};

TEST(Usage, HelpAndVersionPrintOnStandardOutputAndStop) {
  for (const PrintingCase& c : printing_cases) {
    // The trace shows the last word only, so `args` may not be empty, and the row {"-v", "--help"}
    // appears as "--help".
    SCOPED_TRACE(c.args.back());
    const Outcome run = run_command(c.args, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.messages, "");
    if (c.help) {
      EXPECT_TRUE(run.printed.starts_with("Usage: kestrel [options] input\n")) << run.printed;
    } else {
      EXPECT_TRUE(run.printed.starts_with(version_line)) << run.printed;
      EXPECT_NE(run.printed.find("MIT License"), std::string::npos) << run.printed;
    }
    // main.asm was supplied, so a run that went on to assemble would have had a source to work
    // from.
    EXPECT_TRUE(run.left.empty());
  }
}

TEST(Usage, OtherWordsAfterTwoDashesAreUnknown) {
  // Two-dash words must match whole and in lower case, unlike "-H" and "-Version" in
  // printing_cases.
  for (const char* word : {"--helpme", "--HELP", "--", "--output"}) {
    SCOPED_TRACE(word);
    const Outcome run = run_command({word}, false);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.messages, std::string("Error: unknown argument ") + word + "\n");
    EXPECT_EQ(run.printed, "");
  }
}

TEST(Usage, AnEarlierErrorComesFirst) {
  const Outcome run = run_command({"-q", "--help"}, false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.messages, "Error: unknown argument -q\n");
  EXPECT_EQ(run.printed, "");
}

TEST(Usage, NoArgumentsStillGiveTheTwoUsageLines) {
  const Outcome run = run_command({}, false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.messages, "Typical usage:\nkestrel -f bin input.asm -o input.bin\n");
  EXPECT_EQ(run.printed, "");
}

TEST(Usage, TheManualPageNamesTheVersionOfTheBuild) {
  // The year and the spacing belong to the text searched for, so an edit to the page's .TH line
  // has to be repeated here.
  const std::string header = ".TH KESTREL 1 2026 \"kestrel " KESTREL_VERSION "\"";
  EXPECT_NE(source_file("kestrel.1").find(header), std::string::npos) << header;
}

// The option words of a list: "-f bin|com" gives -f, "-dNAME=expr" -dNAME,
// "-h, --help" both.
void add_option_words(const std::string& spelled, std::set<std::string>& words) {
  // A word counts only at the start or after ", ", so a dash inside an argument adds nothing.
  // Group 2 leaves that separator out.
  static const std::regex word(R"((^|, )(--?[A-Za-z]+))");
  for (std::sregex_iterator it(spelled.begin(), spelled.end(), word), end; it != end; ++it) words.insert((*it)[2]);
}

std::set<std::string> help_options() {
  const Outcome run = run_command({"--help"}, false);
  std::set<std::string> words;
  std::istringstream lines(run.printed);
  for (std::string line; std::getline(lines, line);) {
    // The option column ends at the first double blank: in "  -h, --help  text" it is found at 12,
    // and substr(2, 10) gives "-h, --help". Without a double blank the count is huge and the rest
    // of the line is taken.
    if (line.starts_with("  -")) add_option_words(line.substr(2, line.find("  ", 2) - 2), words);
  }
  return words;
}

// The tag lines of the OPTIONS section: ".TP" then ".BI \-o " output"",
// whose arguments join without blanks as the page shows them.
std::set<std::string> manual_options() {
  std::istringstream lines(source_file("kestrel.1"));
  std::set<std::string> words;
  bool in_options = false;
  bool tag_next = false;
  for (std::string line; std::getline(lines, line);) {
    // Any .SH line sets the flag afresh, so the next section heading also ends the options.
    if (line.starts_with(".SH")) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    if (tag_next) {
      std::string shown;
      bool quoted = false;
      // Reading starts after the macro name. Quotes are dropped but keep the blanks between them,
      // other blanks vanish, and a backslash yields the character after it: `.BI \-o " output"`
      // becomes "-o output".
      for (std::size_t i = line.find(' ') + 1; i < line.size(); ++i) {
        if (line[i] == '"') {
          quoted = !quoted;
        } else if (line[i] == '\\' && i + 1 < line.size()) {
          shown += line[++i];
        } else if (line[i] != ' ' || quoted) {
          shown += line[i];
        }
      }
      add_option_words(shown, words);
    }
    // Set after the test above, so that only the line right after a bare ".TP" is read as a tag.
    tag_next = line == ".TP";
  }
  return words;
}

// The first column of the option table in the reference's "Running kestrel".
std::set<std::string> reference_options() {
  std::istringstream lines(source_file("docs/reference.md"));
  // The header and separator rows have no backquote and fail to match. So does a first cell with a
  // bar inside it, whose options would then be missing from the set.
  static const std::regex row(R"(^\| (`[^|]*`) \|)");
  static const std::regex code("`([^`]*)`");
  std::set<std::string> words;
  bool in_table = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "| option | meaning |") in_table = true;
    if (in_table && line.empty()) break;
    std::smatch cell;
    if (!in_table || !std::regex_search(line, cell, row)) continue;
    // A named copy, because the regex iterators point into the string they search and it must
    // outlive the loop.
    const std::string first = cell[1];
    for (std::sregex_iterator it(first.begin(), first.end(), code), end; it != end; ++it) {
      add_option_words((*it)[1], words);
    }
  }
  return words;
}

TEST(Usage, HelpManualPageAndReferenceListTheSameOptions) {
  const std::set<std::string> help = help_options();
  // The literal list pins the help text, and the other two are then compared with the help. A new
  // option therefore has to be added in four places: here, the help, the manual page and the
  // reference.
  EXPECT_EQ(help, (std::set<std::string>{"-f", "-o", "-l", "-dNAME", "-I", "-MD", "-MT", "-Xgnu", "-Wundefined",
                                         "-Wrange", "-Wall", "-Werror", "--syntax", "--expansion", "-h", "--help", "-v", "--version"}));
  EXPECT_EQ(manual_options(), help);
  EXPECT_EQ(reference_options(), help);
}

}  // namespace
