// libFuzzer target: the whole assembler, in-process, on one source file.
//
// The fuzz data is the main source file main.asm. It lives in a private
// temporary directory together with a few fixture files that it may
// %INCLUDE or INCBIN, and is assembled with the command line of
// fuzz_setup.h: -f bin main.asm -o out.bin -l out.lst, and for half of the
// values of the first byte one -d option. The directory becomes the current
// directory once, before the first run, so every path given to the fuzzer
// must be absolute.
//
// After the run the target checks what every run must satisfy, whatever the
// input: status 0 or 1; every message a complete "Error: ..." line or the
// abort line; a failed run says something and leaves no output and no
// listing; a successful run says nothing, leaves both, and its listing
// summary counts exactly the bytes of the output. A violation aborts, which
// libFuzzer reports as a finding.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "kestrel/kestrel.h"
#include "fuzz_setup.h"

namespace {

std::string work_dir;

// Checks the message stream line by line as it is written. A TIMES line can
// give 65535 messages, so only the start of each line and of the whole
// stream is kept.
class MessageCheck final : public kestrel::MessageSink {
 public:
  bool empty() const { return total_ == 0; }
  bool well_formed() const { return !bad_line_ && line_.empty(); }
  const std::string& start() const { return start_; }

  void write(std::string_view text) override {
    total_ += static_cast<long long>(text.size());
    if (start_.size() < kept_start) start_.append(text.substr(0, kept_start - start_.size()));
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      keep(text.substr(0, end));
      if (end == std::string_view::npos) return;
      end_line();
      text.remove_prefix(end + 1);
    }
  }

 private:
  static constexpr std::size_t kept_line = 64;
  static constexpr std::size_t kept_start = 4096;

  // A line is kept only as far as the checks need it; a longer one is marked.
  void keep(std::string_view piece) {
    if (line_.size() + piece.size() > kept_line) {
      line_cut_ = true;
      piece = piece.substr(0, kept_line - std::min(kept_line, line_.size()));
    }
    line_.append(piece);
  }

  void end_line() {
    std::string_view line = line_;
    if (!line.starts_with("Error: ") &&
        (line_cut_ || line != "Aborted: Couldn't stabilize moving label"))
      bad_line_ = true;
    line_.clear();
    line_cut_ = false;
  }

  long long total_ = 0;
  std::string start_;
  std::string line_;
  bool line_cut_ = false;
  bool bad_line_ = false;
};

void write_file(const char* name, std::string_view contents) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string read_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_size(const char* name, long long& size) {
  struct stat info;
  if (stat(name, &info) != 0) return false;
  size = info.st_size;
  return true;
}

[[noreturn]] void violation(const char* what, const MessageCheck& messages) {
  std::fprintf(stderr, "kestrel_fuzz: %s\nthe messages began with:\n%s\n", what,
               messages.start().c_str());
  std::abort();
}

// Inputs that are not run at all, because their cost has nothing to do with
// faults of the assembler:
// - a name that starts with "/" or climbs with "../" could reach /dev/zero, a
//   FIFO or a huge system file;
// - a source that includes itself repeats every one of its lines, TIMES
//   lines included, at each of the 64 levels; deep.asm and twice.asm
//   exercise the nesting bound instead;
// - each TIMES line may emit megabytes in every pass, and one per input
//   exercises the repetition loop fully.
bool is_skipped(std::string_view source) {
  if (source.find("\"/") != std::string_view::npos ||
      source.find("../") != std::string_view::npos ||
      source.find("main.asm\"") != std::string_view::npos)
    return true;
  int repetitions = 0;
  for (std::size_t i = 0; i + 5 <= source.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < 5 && match; ++k) match = (source[i + k] & ~0x20) == "TIMES"[k];
    if (match && ++repetitions > 1) return true;
  }
  return false;
}

// The summary of a successful run: no errors, no warnings, and the program
// byte total of the output file.
void check_listing_summary(long long output_size, const MessageCheck& messages) {
  std::string listing = read_file("out.lst");
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "\n00000 ERRORS FOUND\n00000 WARNINGS FOUND\n\n%05lld PROGRAM BYTES\n\n",
                output_size);
  // A listing line always starts with its address column, so this text can
  // only be the summary; only the label section may follow it.
  constexpr std::size_t warnings_offset = 25;
  std::size_t at = listing.rfind(" WARNINGS FOUND\n\n");
  if (at == std::string::npos || at < warnings_offset ||
      listing.compare(at - warnings_offset, std::strlen(expected), expected) != 0)
    violation("the listing summary does not match the output", messages);
}

// Done on the first run rather than in LLVMFuzzerInitialize, so that a
// parent process of -jobs, which runs nothing, keeps its directory and its
// fuzz-N.log files stay where it was started.
void enter_work_dir() {
  const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kestrel-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("kestrel_fuzz: temporary directory");
    std::exit(2);
  }
  work_dir = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(work_dir, ignored);
  });
  write_fuzz_fixtures();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (work_dir.empty()) enter_work_dir();
  std::string_view source(reinterpret_cast<const char*>(data), size);
  if (is_skipped(source)) return -1;

  write_file("main.asm", source);
  std::remove("out.bin");
  std::remove("out.lst");

  MessageCheck messages;
  kestrel::DiskFiles files;
  kestrel::StringSink output;
  int status = kestrel::run(fuzz_arguments(source), files, messages, output);

  if (!messages.well_formed())
    violation("a message is neither an error line nor the abort line", messages);
  long long output_size = 0;
  bool has_output = file_size("out.bin", output_size);
  long long listing_size = 0;
  bool has_listing = file_size("out.lst", listing_size);
  if (status == 0) {
    if (!messages.empty()) violation("a successful run wrote messages", messages);
    if (!has_output || !has_listing) violation("a successful run left no output or listing", messages);
    check_listing_summary(output_size, messages);
  } else if (status == 1) {
    if (messages.empty()) violation("a failed run said nothing", messages);
    if (has_output || has_listing) violation("a failed run left an output or a listing", messages);
  } else {
    violation("the status is neither 0 nor 1", messages);
  }
  return 0;
}
