#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kestrel/kestrel.h"

std::string hex_bytes(const std::string& bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    std::snprintf(buffer, sizeof buffer, "%02X", c);
    out += buffer;
  }
  return out;
}

std::string bytes_from_hex(const std::string& hex) {
  std::string out;
  std::istringstream in(hex);
  std::string item;
  while (in >> item) out += static_cast<char>(std::stoi(item, nullptr, 16));
  return out;
}

::testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << "texts of " << actual.size() << " and " << expected.size()
                                       << " bytes differ at offset " << at << ": got \"" << actual.substr(at, 120)
                                       << "\", expected \"" << expected.substr(at, 120) << "\"";
}

void TempDirTest::SetUp() {
  char pattern[] = "/tmp/kestrel-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir = pattern;
  previous_dir_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
}

void TempDirTest::TearDown() {
  std::filesystem::current_path(previous_dir_);
  std::error_code ignored;
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(dir, ignored);
}

void TempDirTest::write_file(const std::string& name, const std::string& contents) const {
  std::ofstream out(name, std::ios::binary);
  out << contents;
}

std::string TempDirTest::read_file(const std::string& name) const {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool TempDirTest::exists(const std::string& name) const {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(name, ignored));
}

TempDirTest::RunResult TempDirTest::run(const std::vector<std::string>& args) const {
  kestrel::DiskFiles files;
  kestrel::StringSink messages;
  kestrel::StringSink output;
  const int status = kestrel::run(args, files, messages, output);
  return {status, messages.text};
}

TempDirTest::Assembled TempDirTest::assemble(const std::string& source,
                                             const std::vector<std::string>& extra_args,
                                             bool with_listing) const {
  write_file("a.asm", source);
  std::vector<std::string> args = extra_args;
  args.insert(args.end(), {"a.asm", "-o", "a.bin"});
  if (with_listing) args.insert(args.end(), {"-l", "a.lst"});
  RunResult result = run(args);
  return {result.status, result.messages, exists("a.bin") ? read_file("a.bin") : "",
          exists("a.lst") ? read_file("a.lst") : ""};
}

void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

std::string source_case_name(const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; }

void SourceCaseTest::run_case() const {
  const SourceCase& c = GetParam();
  for (const auto& [name, contents] : c.files) write_file(name, contents);
  Assembled result = assemble(c.source, c.args);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.messages, c.messages);
  if (c.bytes.size() <= 64) {
    EXPECT_EQ(hex_bytes(result.bytes), hex_bytes(c.bytes));
  } else {
    // Large outputs are compared without printing them.
    ASSERT_EQ(result.bytes.size(), c.bytes.size());
    std::size_t at = 0;
    while (at < c.bytes.size() && result.bytes[at] == c.bytes[at]) ++at;
    EXPECT_EQ(at, c.bytes.size()) << "first difference at offset " << at;
  }
  if (c.status != 0) EXPECT_FALSE(exists("a.bin"));
}

