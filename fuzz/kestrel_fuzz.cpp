// libFuzzer target: the whole assembler, in-process, on one source file, with
// every file in memory: no input touches the disk.
//
// The fuzz data is the main source file main.asm. It lives in a MemoryFiles
// made afresh for each run, together with the fixture files of fuzz_setup.h
// that it may %INCLUDE or INCBIN, and is assembled with the command line of
// fuzz_setup.h: -f bin main.asm -o out.bin -l out.lst, for half of the
// values of the first byte one -d option, and for a quarter --syntax=nasm.
//
// After the run the target checks what every run must satisfy, whatever the
// input: status 0 or 1; every message a complete "Error: ..." line or the
// abort line (or, in NASM's language, where %warning gives them, a
// "Warning: ..." line); a failed run says something and leaves no output and
// no listing; a successful run says nothing but those warnings, leaves both,
// and its listing summary counts exactly the bytes of the output and the
// warnings. For one input in four it
// then assembles the same input a second time and checks that the second run
// gives exactly what the first gave: a run that leaves state behind in the
// process shows there. A violation aborts, which libFuzzer reports as a
// finding.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "kestrel/kestrel.h"
#include "fuzz_setup.h"

namespace {

// Checks the message stream, which a CheckingSink hands it, line by line as
// it is written. A TIMES line can give 65535 messages, so only the start of
// each line and of the whole stream is kept, in buffers of their own, and of
// the rest a digest for comparing two runs. The digest takes the stream
// eight bytes at a time, whatever its writes.
class MessageCheck {
 public:
  explicit MessageCheck(bool warnings_allowed) : warnings_allowed_(warnings_allowed) {}

  bool empty() const { return total_ == 0; }
  bool only_warnings() const { return !other_line_; }
  long long warnings() const { return warnings_; }
  bool well_formed() const { return !bad_line_ && line_size_ == 0; }
  std::string_view start() const { return {start_.data(), start_size_}; }
  bool same_as(const MessageCheck& other) const {
    return total_ == other.total_ && digest_ == other.digest_ && word_ == other.word_ && start() == other.start();
  }

  void write(std::string_view text) {
    total_ += static_cast<long long>(text.size());
    add_to_digest(text);
    if (start_size_ < kept_start) start_size_ = append_to(start_, start_size_, text);
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
      // A line written whole is checked where it lies; one written in
      // pieces, from what was kept of it.
      if (line_size_ == 0) {
        end_line(text.substr(0, end));
      } else {
        line_size_ = append_to(line_, line_size_, text.substr(0, end));
        end_line({line_.data(), std::exchange(line_size_, 0)});
      }
      text.remove_prefix(end + 1);
    }
    if (!text.empty()) line_size_ = append_to(line_, line_size_, text);
  }

 private:
  // A line is kept only as far as the checks need it: a longer one than
  // this is no abort line, and its opening words are kept.
  static constexpr std::size_t kept_line = 64;
  static constexpr std::size_t kept_start = 4096;
  static constexpr std::string_view abort_line = "Aborted: Couldn't stabilize moving label";
  static_assert(abort_line.size() < kept_line);

  // Whole words go into the digest; the bytes of one not yet whole wait in
  // word_, at the places of their byte offsets, which total_ gives.
  void add_to_digest(std::string_view text) {
    std::size_t filled = static_cast<std::size_t>(total_ - static_cast<long long>(text.size())) % 8;
    for (; filled != 0 && !text.empty(); text.remove_prefix(1)) {
      word_ |= std::uint64_t{static_cast<unsigned char>(text[0])} << (8 * filled);
      filled = (filled + 1) % 8;
      if (filled == 0) mix(std::exchange(word_, 0));
    }
    for (; text.size() >= 8; text.remove_prefix(8)) {
      std::uint64_t word;
      std::memcpy(&word, text.data(), 8);
      mix(word);
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      word_ |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
  }

  void mix(std::uint64_t word) { digest_ = std::rotl((digest_ ^ word) * 0x9E3779B97F4A7C15ULL, 31); }

  // Appends as much of the text as the buffer holds after its `size` bytes; gives the new size.
  template <std::size_t N>
  static std::size_t append_to(std::array<char, N>& buffer, std::size_t size, std::string_view text) {
    const std::size_t taken = std::min(text.size(), N - size);
    std::memcpy(buffer.data() + size, text.data(), taken);
    return size + taken;
  }

  // Whether the line opens with the words, compared character by character:
  // memcmp would go through the sanitizer's interceptor for every line.
  static bool opens_with(std::string_view line, std::string_view words) {
    if (line.size() < words.size()) return false;
    for (std::size_t k = 0; k < words.size(); ++k) {
      if (line[k] != words[k]) return false;
    }
    return true;
  }

  void end_line(std::string_view line) {
    if (warnings_allowed_ && opens_with(line, "Warning: ")) {
      ++warnings_;
      return;
    }
    other_line_ = true;
    if (!opens_with(line, "Error: ") && line != abort_line) bad_line_ = true;
  }

  long long total_ = 0;
  std::uint64_t digest_ = 0;
  std::uint64_t word_ = 0;  // the last word of the stream, while not whole
  std::array<char, kept_start> start_;
  std::size_t start_size_ = 0;
  std::array<char, kept_line> line_;  // the start of a line written in pieces
  std::size_t line_size_ = 0;
  bool bad_line_ = false;
  bool warnings_allowed_;
  long long warnings_ = 0;
  bool other_line_ = false;  // a line that is no warning
};

// Hands the message stream to a MessageCheck. UBSan checks the dynamic type
// of a polymorphic object at every access to its members: the check's own
// state lies outside the sink, so that only the forwarding pays for that.
class CheckingSink final : public kestrel::MessageSink {
 public:
  explicit CheckingSink(MessageCheck& check) : check_(check) {}
  void write(std::string_view text) override { check_.write(text); }

 private:
  MessageCheck& check_;
};

// One assembly of the source in files of its own.
struct Run {
  explicit Run(std::string_view source) : files(fuzz_files(source)), messages(fuzz_reads_nasm(source)) {
    CheckingSink sink(messages);
    kestrel::StringSink printed;
    status = kestrel::run(fuzz_arguments(source), files, sink, printed);
    output = files.find("out.bin");
    listing = files.find("out.lst");
  }

  kestrel::MemoryFiles files;
  MessageCheck messages;
  int status = -1;
  const std::string* output = nullptr;  // in files, when the run left one
  const std::string* listing = nullptr;
};

[[noreturn]] void violation(const char* what, const MessageCheck& messages) {
  std::fprintf(stderr, "kestrel_fuzz: %s\nthe messages began with:\n%.*s\n", what,
               static_cast<int>(messages.start().size()), messages.start().data());
  std::abort();
}

// Inputs that are not run at all, because their cost comes from multiplying
// legitimate work, not from faults of the assembler:
// - a source that includes itself repeats every one of its lines, TIMES
//   lines included, at each of the 64 levels; deep.asm and twice.asm
//   exercise the nesting bound instead;
// - each TIMES line may emit megabytes in every pass, and a %rep block or a
//   macro repeats its lines up to the expansion bound: one of these words
//   per input exercises its repetition fully, two multiply each other.
// The repeating words are found with bit 5 of every byte ignored, the bit
// that tells a letter's case.
constexpr std::string_view repeating_words[] = {"TIMES", "%REP", "%MACRO", "%IMACRO"};

constexpr char folded(char c) { return static_cast<char>(c & ~0x20); }

bool folded_starts_with(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (folded(text[k]) != folded(word[k])) return false;
  }
  return true;
}

bool is_skipped(std::string_view source) {
  if (source.find("main.asm\"") != std::string_view::npos) return true;
  int repetitions = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char first = folded(source[i]);
    if (first != folded('T') && first != folded('%')) continue;  // the words' first letters
    for (std::string_view word : repeating_words) {
      if (folded_starts_with(source.substr(i), word) && ++repetitions > 1) return true;
    }
  }
  return false;
}

// The summary of a successful run: no errors, the warnings it wrote, and the
// program byte total of the output file.
void check_listing_summary(const Run& run) {
  const std::string& listing = *run.listing;
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "\n00000 ERRORS FOUND\n%05lld WARNINGS FOUND\n\n%05zu PROGRAM BYTES\n\n",
                run.messages.warnings(), run.output->size());
  // A listing line always starts with its address column, so this text can
  // only be the summary; only the label section may follow it.
  // The warning total starts after the error line, 20 characters.
  const std::size_t warnings_offset = std::strchr(expected + 20, ' ') - expected;
  std::size_t at = listing.rfind(" WARNINGS FOUND\n\n");
  if (at == std::string::npos || at < warnings_offset ||
      listing.compare(at - warnings_offset, std::strlen(expected), expected) != 0)
    violation("the listing summary does not match the output", run.messages);
}

void check_rules(const Run& run) {
  if (!run.messages.well_formed())
    violation("a message is neither an error line nor the abort line", run.messages);
  const bool has_output = run.output != nullptr;
  const bool has_listing = run.listing != nullptr;
  if (run.status == 0) {
    if (!run.messages.only_warnings()) violation("a successful run wrote messages", run.messages);
    if (!has_output || !has_listing) violation("a successful run left no output or listing", run.messages);
    check_listing_summary(run);
  } else if (run.status == 1) {
    if (run.messages.empty()) violation("a failed run said nothing", run.messages);
    if (has_output || has_listing) violation("a failed run left an output or a listing", run.messages);
  } else {
    violation("the status is neither 0 nor 1", run.messages);
  }
}

bool same_file(const std::string* first, const std::string* second) {
  return first == nullptr ? second == nullptr : second != nullptr && *first == *second;
}

void check_repeated(const Run& first, const Run& second) {
  const char* differs = second.status != first.status                ? "status"
                        : !second.messages.same_as(first.messages)   ? "messages"
                        : !same_file(second.output, first.output)    ? "output"
                        : !same_file(second.listing, first.listing)  ? "listing"
                                                                     : nullptr;
  if (differs == nullptr) return;
  std::fprintf(stderr, "kestrel_fuzz: assembling the same input again gave other %s\n", differs);
  std::fprintf(stderr, "the first run gave status %d, the second %d; the first's messages began with:\n%.*s\n",
               first.status, second.status, static_cast<int>(first.messages.start().size()),
               first.messages.start().data());
  violation("the second run differs from the first", second.messages);
}

// The second run costs as much as the first, so it is made for one input in
// `repeat_every`, chosen by the input's bytes so that a finding reproduces.
constexpr std::size_t repeat_every = 4;

bool is_repeated(std::string_view source) {
  return std::hash<std::string_view>{}(source) % repeat_every == 0;
}

}  // namespace

// AddressSanitizer holds freed memory back from reuse in a quarantine, 256 MB
// by default, and keeps what comes out of it in per-size free lists: as the
// inputs' allocation sizes vary, a job's memory climbs towards a gigabyte in
// minutes. A quarantine of 16 MB, the last several runs' worth of frees for
// most inputs, keeps a job near 150 MB, and recycled memory is warm in the
// cache. ASAN_OPTIONS given to the process still override this.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  if (is_skipped(source)) return -1;
  const Run first(source);
  check_rules(first);
  if (is_repeated(source)) check_repeated(first, Run(source));
  return 0;
}
