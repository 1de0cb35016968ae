// Test support for the end-to-end tests.
//
// One end-to-end case type, `Case`: the files and the command line of one run
// and its exact outcome. A case runs in memory (`MemoryFiles`) or in a real
// temporary directory (`DiskFiles`, under $TMPDIR or /tmp), always in a forked
// child with a time limit, so that a crash or a hang fails that case alone
// with a reason. `check_case` runs a case both ways: each run must give the
// case's outcome, and the two runs must agree on everything they left behind.
//
// Disk behaviours that no memory run can show (special files, links,
// permissions, file identity) are cases with a `prepare` step, run on disk
// only, or tests on a `TempDirTest`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kestrel/kestrel.h"

std::string hex_bytes(const std::string& bytes);  // "B8 34 12"
std::string bytes_from_hex(const std::string& hex);
std::string file_contents(const std::string& path);  // "" when it cannot be read
std::set<std::string> directory_names(const std::string& dir);  // its entries, not those below
// The line numbers that follow `marker` in the lines of `messages` that hold
// it ("n.asm:" in nasm's messages, " at line " in kestrel's) and `kind`, each once.
std::set<long long> lines_marked(const std::string& messages, const std::string& marker, const std::string& kind);

// Whether nasm, the oracle of the NASM language, is installed (Debian package nasm).
bool nasm_installed();
// What marks NASM's warning of a value out of range in its messages, and kestrel's.
inline const std::string nasm_overflow = "[-w+number-overflow]";
inline const std::string range_warning = "value out of range";

// Compares long texts, showing where they first differ instead of both in full.
::testing::AssertionResult same_text(const std::string& actual, const std::string& expected);

// Expected listing text.
//
// One listing line: the address (none while the origin is pending), the first
// eight of the line's bytes, the line number and the text.
std::string listing_line(std::optional<unsigned> address, std::string_view bytes, long long number,
                         std::string_view text);
// The totals that follow the last line.
std::string summary(long long program_bytes, long long errors = 0, long long warnings = 0);
// The label table, its lines in the order given.
std::string label_section(const std::vector<std::pair<std::string, unsigned>>& labels);

// A text given as it is, or made only when the case runs: a large case then
// costs nothing in the test processes that do not run it.
class Text {
 public:
  Text(const char* text) : Text(std::string(text)) {}
  Text(std::string text) : make_([text = std::move(text)] { return text; }) {}
  template <typename Make>
    requires std::is_invocable_r_v<std::string, Make> && (!std::is_convertible_v<Make, std::string>)
  Text(Make make) : make_(std::move(make)) {}

  std::string operator()() const { return make_(); }

 private:
  std::function<std::string()> make_;
};

// Further set-up of the temporary directory of a disk run, made after the
// case's files are written; gives the reason to skip the case, or nothing.
using Prepare = std::function<std::optional<std::string>()>;

// The set-up of a case that needs a disk and nothing more (two spellings of
// one file's name, say).
inline std::optional<std::string> disk_only() { return std::nullopt; }

// One run and its exact outcome. The command line is `args a.asm -o a.bin`,
// with `-l a.lst` added when a listing is expected, unless `command` gives it
// whole. The run writes a.lst exactly when the case gives its `listing`. It
// must leave no file behind but a.bin when `bytes` are given, a.lst when it
// succeeds and `listing` is given, and those that `leaves` names. The files there before the run
// (given or prepared) must stay unchanged, except outputs that the run wrote
// and then removed, and every symbolic link must stay as it was.
struct Case {
  std::string name;                          // the test's name: letters, digits and '_'
  std::optional<Text> source = std::nullopt;  // a.asm
  int status = 0;
  Text messages = "";
  Text printed = "";                           // what the command line asks to be printed
  std::optional<Text> bytes = std::nullopt;    // what the run leaves in a.bin
  std::vector<std::string> args = {};          // options placed before "a.asm -o a.bin"
  std::vector<std::pair<std::string, Text>> files = {};  // further files, given before the run
  std::optional<Text> listing = std::nullopt;  // the text last written to a.lst
  std::vector<std::pair<std::string, Text>> leaves = {};  // further files the run leaves
  std::optional<std::vector<std::string>> command = std::nullopt;
  Prepare prepare = nullptr;                   // a case with it runs on disk only
};

void PrintTo(const Case& c, std::ostream* out);
std::string case_name(const ::testing::TestParamInfo<Case>& info);

// Everything a run shows: what it printed, the files it left and the texts it
// last wrote to each output, whether or not they remain.
struct Outcome {
  std::string failure;                 // why the run did not end normally; empty when it did
  std::string skipped;                 // why the case was skipped; empty when it ran
  int status = -1;
  std::string messages;
  std::string printed;
  std::map<std::string, std::string> left;     // files that are new or changed after the run
  std::map<std::string, std::string> written;  // the last text written to each output
  std::map<std::string, std::uint64_t> starts;  // times each output was started afresh: once a pass
  std::vector<std::string> removed;            // files there before the run and gone after it
  std::vector<std::string> broken_links;       // links there before the run, gone or changed after it
};

// A file system that passes everything on to another and keeps what a run
// did with its outputs: a copy of what was last written to each (which a
// failed run never puts in place) and how many times each was started
// (created, then once more for every pass after the first). A test may act
// just before an input is opened or an output created: change the files
// between passes, or throw as memory running out would. A run keeps the
// files it read open as the inner file system allows, unless the test sets
// `kept_open` (to 0, so that every pass opens every file).
class RecordingFiles final : public kestrel::FileSystem {
 public:
  explicit RecordingFiles(kestrel::FileSystem& inner) : inner_(inner) {}

  std::unique_ptr<kestrel::InputFile> open_input(const std::string& name) override;
  std::unique_ptr<kestrel::OutputFile> create_output(const std::string& name) override;
  void remove_output(const std::string& name) override { inner_.remove_output(name); }
  bool identify(const std::string& name, kestrel::FileIdentity& identity) override {
    return inner_.identify(name, identity);
  }
  std::size_t kept_open_limit() const override { return kept_open.value_or(inner_.kept_open_limit()); }

  // Called with the name and how many times it was opened before.
  std::function<void(const std::string& name, int earlier_opens)> before_open_input;
  std::function<void(const std::string& name)> before_create_output;

  std::map<std::string, std::string> written;
  std::map<std::string, std::uint64_t> starts;
  std::map<std::string, int> opens;
  std::optional<std::size_t> kept_open;

 private:
  kestrel::FileSystem& inner_;
};

enum class Where { memory, disk };

// Runs a case in a forked child, in memory or in a fresh temporary directory.
Outcome run_case(const Case& c, Where where);

// The outcome must be the one the case gives.
void expect_outcome(const Case& c, const Outcome& outcome);

// Two runs of one case must have ended alike and left the same files.
void expect_agreement(const Outcome& memory, const Outcome& disk);

// A case run without the listing it gives puts out the same bytes and
// messages as `listed`, its run with it: an output pass that lists lines
// takes another way through them than one that does not.
void expect_same_without_listing(const Case& c, const Outcome& listed);

// Runs the case in memory and on disk (on disk only when it has a `prepare`
// step); each run must give its outcome, and the two must agree; a case
// with a listing must also agree with its run without it.
void check_case(const Case& c);

class CaseTest : public ::testing::TestWithParam<Case> {};

// A fresh directory under $TMPDIR (or /tmp) that is the current directory
// while the test runs, for the disk behaviours.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void write_file(const std::string& name, const std::string& contents) const;
  std::string read_file(const std::string& name) const;
  bool exists(const std::string& name) const;

  struct RunResult {
    int status;
    std::string messages;
  };
  // Runs the assembler in-process with these arguments (program name excluded).
  RunResult run(const std::vector<std::string>& args) const;

  // Assembles `source` as a.asm into a.bin (with a listing a.lst when asked).
  struct Assembled {
    int status;
    std::string messages;
    std::string bytes;    // contents of a.bin, empty when it is missing
    std::string listing;  // contents of a.lst, empty when it is missing
  };
  Assembled assemble(const std::string& source, const std::vector<std::string>& extra_args = {},
                     bool with_listing = false) const;

  std::string dir;

 private:
  std::string previous_dir_;
};
