// Helpers for tests that run the whole assembler in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

std::string hex_bytes(const std::string& bytes);  // "B8 34 12"

// Compares long texts, showing where they first differ instead of both in full.
::testing::AssertionResult same_text(const std::string& actual, const std::string& expected);
std::string bytes_from_hex(const std::string& hex);

// A fresh directory that is the current directory while the test runs.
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

// One end-to-end case: a.asm, beside the given files, assembled into a.bin with
// the given arguments, and what the run must give. `bytes` are raw; a failed
// run must leave no a.bin.
struct SourceCase {
  const char* name;
  std::string source;
  int status;
  std::string messages;
  std::string bytes;
  std::vector<std::string> args = {};
  std::vector<std::pair<std::string, std::string>> files = {};  // written before the run
};

void PrintTo(const SourceCase& c, std::ostream* out);
std::string source_case_name(const ::testing::TestParamInfo<SourceCase>& info);

class SourceCaseTest : public TempDirTest, public ::testing::WithParamInterface<SourceCase> {
 protected:
  void run_case() const;
};

