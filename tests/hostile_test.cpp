// Hostile inputs, end to end: each case of the table gives the files and the
// command line of one run and its exact outcome (status, messages, output
// bytes, listing). The inputs that the fuzz target ever found crashing,
// hanging or tripping a sanitizer are replayed below them, in the fuzz
// target's own surroundings.
//
// Every run happens in a child process with a time limit, so that a crash or
// a hang fails its own case with a reason instead of taking the suite down.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../fuzz/fuzz_setup.h"
#include "kestrel/kestrel.h"
#include "support.h"

namespace {

// Generous: it only ends runs that hang, also under valgrind.
constexpr int time_limit_seconds = 300;

struct Outcome {
  std::string failure;  // empty when the run ended normally within the limit
  int status = -1;
  std::string messages;
};

Outcome failed(std::string why) { return {std::move(why), -1, ""}; }

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Runs the assembler in-process in a forked child, which hands back its
// status and messages through a pipe.
Outcome run_isolated(const std::vector<std::string>& args) {
  int channel[2];
  if (::pipe(channel) != 0) return failed("cannot create a pipe");
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) return failed("cannot fork");
  if (child == 0) {
    ::close(channel[0]);
    kestrel::DiskFiles files;
    kestrel::StringSink messages;
    kestrel::StringSink output;
    const int status = kestrel::run(args, files, messages, output);
    const bool sent = write_all(channel[1], std::to_string(status) + '\n' + messages.text);
    ::_exit(sent ? 0 : 3);
  }
  ::close(channel[1]);

  std::string received;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
  bool timed_out = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd readable = {channel[0], POLLIN, 0};
    int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      timed_out = true;
      break;
    }
    char buffer[1 << 16];
    ssize_t got = ::read(channel[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  if (timed_out) ::kill(child, SIGKILL);
  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }

  if (timed_out) return failed("the run did not end within " + std::to_string(time_limit_seconds) + " s");
  if (WIFSIGNALED(wait_status))
    return failed(std::string("the run was killed by signal ") + ::strsignal(WTERMSIG(wait_status)));
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0)
    return failed("the run ended abnormally (a sanitizer report?), exit code " +
                  std::to_string(WEXITSTATUS(wait_status)));
  std::size_t end_of_status = received.find('\n');
  if (end_of_status == std::string::npos) return failed("the run handed back no status");
  return {"", std::stoi(received.substr(0, end_of_status)), received.substr(end_of_status + 1)};
}

bool is_readable(const std::string& name) { return ::access(name.c_str(), R_OK) == 0; }

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

std::string all_bytes(int first, int last) {
  std::string out;
  for (int c = first; c <= last; ++c) out += static_cast<char>(c);
  return out;
}

std::string word(unsigned value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)}; }

std::string undefined_instruction(std::string_view statement, std::string_view rest, long long line) {
  return "Error: Undefined instruction '" + std::string(statement) + " " + std::string(rest) +
         "' at line " + std::to_string(line) + "\n";
}

// One line of the listing: address (none while the origin is pending), the
// first eight bytes, number and text.
std::string listing_line(std::optional<unsigned> address, std::string_view bytes, long long number,
                         std::string_view text) {
  char piece[32];
  std::string out = "      ";
  if (address) {
    std::snprintf(piece, sizeof piece, "%04X  ", *address & 0xFFFF);
    out = piece;
  }
  std::size_t shown = std::min<std::size_t>(bytes.size(), 8);
  for (std::size_t i = 0; i < shown; ++i) {
    std::snprintf(piece, sizeof piece, "%02X", static_cast<unsigned char>(bytes[i]));
    out += piece;
  }
  out += repeated("  ", 8 - shown);
  std::snprintf(piece, sizeof piece, "  %05lld ", number);
  return out + piece + std::string(text) + "\n";
}

std::string summary(long long program_bytes) {
  char text[128];
  std::snprintf(text, sizeof text,
                "\n00000 ERRORS FOUND\n00000 WARNINGS FOUND\n\n%05lld PROGRAM BYTES\n\n", program_bytes);
  return text;
}

std::string label_section(const std::vector<std::pair<std::string, unsigned>>& labels) {
  char line[64];
  std::snprintf(line, sizeof line, "%-20s VALUE/ADDRESS\n\n", "LABEL");
  std::string out = line;
  for (const auto& [name, value] : labels) {
    std::snprintf(line, sizeof line, " %04x\n", value & 0xFFFF);
    out += name + std::string(name.size() < 20 ? 20 - name.size() : 0, ' ') + line;
  }
  return out;
}

using Text = std::function<std::string()>;

Text text(std::string value) {
  return [value = std::move(value)] { return value; };
}

struct InputFile {
  std::string name;
  Text contents;
};

// Further set-up of a case; gives the reason to skip it, or nothing.
using Prepare = std::function<std::optional<std::string>()>;

struct HostileCase {
  const char* name;
  std::vector<InputFile> files;
  std::vector<std::string> args = {"a.asm", "-o", "a.bin"};
  Prepare prepare = nullptr;
  int status = 0;
  Text messages = text("");
  Text output = nullptr;   // the bytes of a.bin; without it a.bin must not exist
  Text listing = nullptr;  // the text of a.lst; without it a.lst must not exist
};

std::vector<std::string> with_listing() { return {"a.asm", "-o", "a.bin", "-l", "a.lst"}; }

Prepare directory(std::string name) {
  return [name] {
    std::filesystem::create_directory(name);
    return std::optional<std::string>();
  };
}

Prepare unreadable(std::string name) {
  return [name]() -> std::optional<std::string> {
    std::filesystem::permissions(name, std::filesystem::perms::none);
    if (is_readable(name)) return "permission bits do not stop this user (root?) from reading";
    return std::nullopt;
  };
}

Prepare read_only_directory(std::string name) {
  return [name]() -> std::optional<std::string> {
    std::filesystem::create_directory(name);
    std::filesystem::permissions(name, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_exec);
    if (::access(name.c_str(), W_OK) == 0)
      return "permission bits do not stop this user (root?) from writing";
    return std::nullopt;
  };
}

Prepare character_device(std::string path) {
  return [path]() -> std::optional<std::string> {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return path + " is missing";
    return std::nullopt;
  };
}

// A DB string that fills a line of exactly `length` characters.
std::string db_string_line(std::size_t length) { return "DB \"" + std::string(length - 5, 'A') + "\""; }

// a.asm includes d2.asm, which includes d3.asm, and so on up to d<last>.asm;
// every file first emits its own number.
std::vector<InputFile> include_chain(int last, int existing) {
  auto file = [last](int number) {
    std::string source = "DB " + std::to_string(number) + "\n";
    if (number < last) source += "%INCLUDE \"d" + std::to_string(number + 1) + ".asm\"\n";
    return source;
  };
  std::vector<InputFile> files = {{"a.asm", text(file(1))}};
  for (int number = 2; number <= existing; ++number)
    files.push_back({"d" + std::to_string(number) + ".asm", text(file(number))});
  return files;
}

std::string big_file() {
  std::string out(3000001, '\0');
  unsigned state = 12345;
  for (char& c : out) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 16);
  }
  return out;
}

std::string equ_chain(int links) {
  std::string source;
  for (int i = 0; i < links; ++i)
    source += std::string(1, static_cast<char>('A' + i)) + ": EQU " + static_cast<char>('A' + i + 1) + "\n";
  return source + static_cast<char>('A' + links) + ": EQU 5\n";
}

constexpr int label_count = 100000;

std::string label_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "L%06d", i);
  return name;
}

std::string times_dw_line() { return "TIMES 65535 DW " + repeated("$,", 119) + "$"; }

// Both just fit in one argument of a real command line (128 KiB).
const std::string deep_parentheses = std::string(65000, '(') + "1" + std::string(65000, ')');
const std::string deep_signs = std::string(130999, '-') + "1";

const std::vector<HostileCase> hostile_cases = {
    // Line lengths.
    {.name = "line_of_255_characters_is_one_line_and_its_line_feed_the_next",
     .files = {{"a.asm", text(db_string_line(255) + "\nFOO\n")}},
     .status = 1,
     .messages = text(undefined_instruction("FOO", "", 3))},
    {.name = "line_of_255_characters_is_assembled_and_listed_whole",
     .files = {{"a.asm", text(db_string_line(255) + "\n")}},
     .args = with_listing(),
     .output = text(std::string(250, 'A')),
     .listing = [] {
       return listing_line(0, std::string(8, 'A'), 1, db_string_line(255)) +
              listing_line(0xFA, "", 2, "") + summary(250);
     }},
    {.name = "line_of_256_characters_is_split_after_255",
     .files = {{"a.asm", text(db_string_line(256) + "\n")}},
     .status = 1,
     .messages = text("Error: unterminated string at line 1\n" + undefined_instruction("\"", "", 2))},
    {.name = "line_of_10000_characters_is_40_lines",
     .files = {{"a.asm", text(std::string(10000, 'A') + "\nNOP\n")}},
     .status = 1,
     .messages =
         [] {
           std::string out;
           for (int line = 1; line <= 39; ++line)
             out += undefined_instruction(std::string(255, 'A'), "", line);
           return out + undefined_instruction(std::string(55, 'A'), "", 40);
         }},
    {.name = "line_of_only_opening_parentheses",
     .files = {{"a.asm", text(std::string(255, '(') + "\n")}},
     .status = 1,
     .messages = text(undefined_instruction(std::string(255, '('), "", 1))},
    {.name = "data_item_of_only_opening_parentheses_up_to_the_limit",
     .files = {{"a.asm", text("DB " + std::string(252, '(') + "\n")}},
     .status = 1,
     .messages = text("Error: bad expression at line 1\n")},
    {.name = "condition_of_only_opening_parentheses_up_to_the_limit",
     .files = {{"a.asm", text("%IF " + std::string(251, '(') + "\n%ENDIF\n")}},
     .status = 1,
     .messages = text("Error: Bad expression at line 1\n")},
    {.name = "parentheses_nested_as_deep_as_a_line_allows",
     .files = {{"a.asm", text("DB " + std::string(125, '(') + "1" + std::string(125, ')') + "\n")}},
     .output = text("\x01")},
    {.name = "signs_nested_as_deep_as_a_line_allows",
     .files = {{"a.asm", text("DB " + std::string(251, '-') + "1\nDB " + std::string(251, '+') + "2\n")}},
     .output = text("\xFF\x02")},
    {.name = "definition_of_parentheses_nested_far_deeper_than_a_line",
     .files = {{"a.asm", text("DB X\n")}},
     .args = {"-dX=" + deep_parentheses, "a.asm", "-o", "a.bin"},
     .output = text("\x01")},
    {.name = "definition_of_signs_nested_far_deeper_than_a_line",
     .files = {{"a.asm", text("DB X\n")}},
     .args = {"-dX=" + deep_signs, "a.asm", "-o", "a.bin"},
     .output = text("\xFF")},

    // Bytes that are no text.
    {.name = "file_of_nul_bytes_is_lines_of_no_text",
     .files = {{"a.asm", text(std::string(1000, '\0'))}},
     .args = with_listing(),
     .output = text(""),
     .listing = [] {
       return listing_line(std::nullopt, "", 1, "") + listing_line(std::nullopt, "", 2, "") +
              listing_line(std::nullopt, "", 3, "") + listing_line(std::nullopt, "", 4, "") + summary(0);
     }},
    {.name = "nul_byte_ends_the_text_of_its_line",
     .files = {{"a.asm", text(std::string("\0FOO\nBAR\n", 9))}},
     .status = 1,
     .messages = text(undefined_instruction("BAR", "", 2))},
    {.name = "file_of_bytes_128_to_255_is_one_word",
     .files = {{"a.asm", text(all_bytes(128, 255))}},
     .status = 1,
     .messages = text(undefined_instruction(all_bytes(128, 255), "", 1))},
    {.name = "bytes_128_to_255_in_strings_and_character_constants",
     .files = {{"a.asm", text("DB \"" + all_bytes(128, 255) + "\"\nDW '\xFF', '\x80'\n")}},
     .output = text(all_bytes(128, 255) + std::string("\xFF\x00\x80\x00", 4))},

    // Line ends.
    {.name = "file_without_final_line_feed",
     .files = {{"a.asm", text("DB 1\nDB 2")}},
     .args = with_listing(),
     .output = text("\x01\x02"),
     .listing = [] { return listing_line(0, "\x01", 1, "DB 1") + listing_line(1, "\x02", 2, "DB 2") + summary(2); }},
    {.name = "error_on_a_final_line_without_line_feed",
     .files = {{"a.asm", text("NOP\nFOO")}},
     .status = 1,
     .messages = text(undefined_instruction("FOO", "", 2))},
    {.name = "carriage_returns_alone_do_not_end_lines",
     .files = {{"a.asm", text("NOP\rHLT\r")}},
     .status = 1,
     .messages = text(undefined_instruction("NOPHLT", "", 1))},
    {.name = "carriage_returns_count_toward_the_line_limit",
     .files = {{"a.asm", text("NOP" + std::string(300, '\r') + "\nHLT\n")}},
     .output = text("\x90\xF4")},
    {.name = "a_line_limit_of_only_carriage_returns_ends_the_file",
     .files = {{"a.asm", text(std::string(255, '\r') + "HLT\n")}},
     .output = text("")},
    {.name = "ctrl_z_ends_a_line_and_at_a_line_start_the_file",
     .files = {{"a.asm", text("NOP\x1AHLT\n\x1A" "CLI\n")}},
     .output = text("\x90\xF4")},
    {.name = "empty_file",
     .files = {{"a.asm", text("")}},
     .output = text("")},

    // Inclusion.
    {.name = "file_that_includes_itself",
     .files = {{"a.asm", text("DB 1\n%INCLUDE \"a.asm\"\n")}},
     .status = 1,
     .messages = text("Error: cannot open 'a.asm' for input\n")},
    {.name = "include_chain_of_64_files_reaches_the_bound",
     .files = include_chain(64, 64),
     .output = [] { return all_bytes(1, 64); }},
    {.name = "include_chain_deeper_than_the_bound",
     .files = include_chain(70, 70),
     .status = 1,
     .messages = text("Error: cannot open 'd65.asm' for input\n")},
    {.name = "include_of_a_directory",
     .files = {{"a.asm", text("%INCLUDE \"sub\"\n")}},
     .prepare = directory("sub"),
     .status = 1,
     .messages = text("Error: cannot open 'sub' for input\n")},
    {.name = "include_of_dev_null",
     .files = {{"a.asm", text("DB 1\n%INCLUDE \"/dev/null\"\nDB 2\n")}},
     .prepare = character_device("/dev/null"),
     .output = text("\x01\x02")},
    {.name = "include_of_a_file_without_read_permission",
     .files = {{"a.asm", text("%INCLUDE \"secret.asm\"\n")}, {"secret.asm", text("NOP\n")}},
     .prepare = unreadable("secret.asm"),
     .status = 1,
     .messages = text("Error: cannot open 'secret.asm' for input\n")},
    {.name = "empty_file_names",
     .files = {{"a.asm", text("%INCLUDE \"\"\nINCBIN \"\"\n")}},
     .status = 1,
     .messages = text("Error: cannot open '' for input\nError: Cannot open '' for input at line 2\n")},
    {.name = "incbin_of_a_directory",
     .files = {{"a.asm", text("INCBIN \"sub\"\n")}},
     .prepare = directory("sub"),
     .status = 1,
     .messages = text("Error: Cannot open 'sub' for input at line 1\n")},
    {.name = "incbin_of_a_file_of_3_megabytes",
     .files = {{"a.asm", text("NOP\nINCBIN \"big.bin\"\nDW $\n")}, {"big.bin", big_file}},
     .args = with_listing(),
     .output = [] { return "\x90" + big_file() + "\xC2\xC6"; },
     .listing = [] {
       return listing_line(0, "\x90", 1, "NOP") + listing_line(1, "", 2, "INCBIN \"big.bin\"") +
              listing_line(0xC6C2, "\xC2\xC6", 3, "DW $") + summary(3000004);
     }},

    // Size of the output and of the address space.
    {.name = "times_65535_over_a_full_line_of_words",
     .files = {{"a.asm", text(times_dw_line() + "\n")}},
     .args = with_listing(),
     .output =
         [] {
           std::string out;
           out.reserve(65535 * 240);
           for (unsigned item = 0; item < 65535u * 120; ++item) out += word(item * 2);
           return out;
         },
     .listing = [] {
       return listing_line(0, std::string("\x00\x00\x02\x00\x04\x00\x06\x00", 8), 1, times_dw_line()) +
              summary(65535 * 240);
     }},
    {.name = "org_0xffff_and_bytes_past_it_wrap",
     .files = {{"a.asm", text("ORG 0xFFFF\nDB 1,2,3\nDW $\n")}},
     .args = with_listing(),
     .output = text(std::string("\x01\x02\x03\x02\x00", 5)),
     .listing = [] {
       return listing_line(0xFFFF, "", 1, "ORG 0XFFFF") + listing_line(0xFFFF, "\x01\x02\x03", 2, "DB 1,2,3") +
              listing_line(2, std::string("\x02\x00", 2), 3, "DW $") + summary(5);
     }},
    {.name = "org_0xffff_after_code_is_backward",
     .files = {{"a.asm", text("NOP\nORG 0xFFFF\n")}},
     .status = 1,
     .messages = text("Error: Backward address at line 2\n")},
    {.name = "code_across_the_end_of_the_address_space",
     .files = {{"a.asm", text("ORG 0xFFF0\nTIMES 32 DB 0xAA\nDW $, $$\nJMP 0xFFF0\n")}},
     .output = text(std::string(32, '\xAA') + word(0x0010) + word(0xFFF0) + "\xEB\xDA")},

    // Passes.
    {.name = "labels_moving_in_four_passes_settle_in_the_fifth",
     .files = {{"a.asm", text(equ_chain(4) + "DB A, B, C, D, E\n")}},
     .args = with_listing(),
     .output = text("\x05\x05\x05\x05\x05"),
     .listing = [] {
       std::string out;
       const char* lines[] = {"A: EQU B", "B: EQU C", "C: EQU D", "D: EQU E", "E: EQU 5"};
       for (int i = 0; i < 5; ++i) out += listing_line(std::nullopt, "", i + 1, lines[i]);
       return out + listing_line(0, "\x05\x05\x05\x05\x05", 6, "DB A, B, C, D, E") + summary(5) +
              label_section({{"A", 5}, {"B", 5}, {"C", 5}, {"D", 5}, {"E", 5}});
     }},
    {.name = "labels_moving_in_five_passes_abort",
     .files = {{"a.asm", text(equ_chain(5) + "DB A\n")}},
     .args = with_listing(),
     .status = 1,
     .messages = text("Aborted: Couldn't stabilize moving label\n")},
    {.name = "100000_labels_in_ascending_order",
     .files = {{"a.asm",
                [] {
                  std::string source;
                  for (int i = 0; i < label_count; ++i) source += label_name(i) + ": DB 1\n";
                  return source + "DW L099999, L000000\n";
                }}},
     .args = with_listing(),
     .output = [] { return std::string(label_count, '\x01') + word(99999) + word(0); },
     .listing = [] {
       std::string out;
       std::vector<std::pair<std::string, unsigned>> labels;
       for (int i = 0; i < label_count; ++i) {
         out += listing_line(static_cast<unsigned>(i), "\x01", i + 1, label_name(i) + ": DB 1");
         labels.emplace_back(label_name(i), static_cast<unsigned>(i));
       }
       return out + listing_line(label_count, word(99999) + word(0), label_count + 1, "DW L099999, L000000") +
              summary(label_count + 4) + label_section(labels);
     }},

    // Counters.
    {.name = "65536_errors_in_one_run",
     .files = {{"a.asm", text("TIMES 65535 FOO\nFOO\n")}},
     .status = 1,
     .messages = [] { return repeated(undefined_instruction("FOO", "", 1), 65535) + undefined_instruction("FOO", "", 2); }},
    {.name = "line_numbers_past_65535",
     .files = {{"a.asm", text(std::string(70000, '\n') + "FOO\n")}},
     .status = 1,
     .messages = text(undefined_instruction("FOO", "", 70001))},
    {.name = "skipped_blocks_nested_70000_deep",
     .files = {{"a.asm", text("%IF 0\n" + repeated("%IF 1\n", 70000) + "DB 1\n" + repeated("%ENDIF\n", 70000) +
                              "DB 2\n%ENDIF\nDB 3\n")}},
     .output = text("\x03")},

    // Names and texts that are no formats.
    {.name = "names_longer_than_a_line",
     .files = {{"a.asm", text(std::string(253, 'G') + ":\nJMP ." + std::string(249, 'B') + "\n")}},
     .status = 1,
     .messages = text("Error: undefined label '" + std::string(253, 'G') + "." + std::string(249, 'B') +
                      "' at line 2\n")},
    {.name = "percent_signs_in_messages",
     .files = {{"a.asm", text("FOO ;%s%n%d%%\n%n%s:\n%N%S:\n%INCLUDE \"%s%n\"\n")}},
     .status = 1,
     .messages = text(undefined_instruction("FOO", ";%s%n%d%%", 1) +
                      "Error: Redefined label '%N%S' at line 3\nError: cannot open '%s%n' for input\n")},
    {.name = "character_constant_cut_by_the_end_of_the_line",
     .files = {{"a.asm", text("DB '")}},
     .status = 1,
     .messages = text("Error: Missing apostrophe at line 1\n")},

    {.name = "percent_signs_in_the_input_name",
     .files = {},
     .args = {"%s%n.asm", "-o", "a.bin"},
     .status = 1,
     .messages = text("Error: cannot open '%s%n.asm' for input\n")},
    {.name = "percent_signs_in_the_output_name",
     .files = {{"a.asm", text("NOP\n")}},
     .args = {"a.asm", "-o", "nodir/%s%n.bin"},
     .status = 1,
     .messages = text("Error: couldn't open 'nodir/%s%n.bin' as output file\n")},

    // Input and output names that are no regular files.
    {.name = "input_is_a_directory",
     .files = {},
     .args = {"sub", "-o", "a.bin"},
     .prepare = directory("sub"),
     .status = 1,
     .messages = text("Error: cannot open 'sub' for input\n")},
    {.name = "input_is_dev_null",
     .files = {},
     .args = {"/dev/null", "-o", "a.bin"},
     .prepare = character_device("/dev/null"),
     .output = text("")},
    {.name = "output_is_a_directory",
     .files = {{"a.asm", text("NOP\n")}},
     .args = {"a.asm", "-o", "sub"},
     .prepare = directory("sub"),
     .status = 1,
     .messages = text("Error: couldn't open 'sub' as output file\n")},
    // Output files.
    {.name = "output_in_a_read_only_directory",
     .files = {{"a.asm", text("NOP\n")}},
     .args = {"a.asm", "-o", "ro/a.bin"},
     .prepare = read_only_directory("ro"),
     .status = 1,
     .messages = text("Error: couldn't open 'ro/a.bin' as output file\n")},
    {.name = "output_on_dev_full",
     .files = {{"a.asm", text("NOP\n")}},
     .args = {"a.asm", "-o", "/dev/full"},
     .prepare = character_device("/dev/full"),
     .status = 1,
     .messages = text("Error: couldn't write '/dev/full'\n")},
    {.name = "listing_on_dev_full",
     .files = {{"a.asm", text("NOP\n")}},
     .args = {"a.asm", "-o", "a.bin", "-l", "/dev/full"},
     .prepare = character_device("/dev/full"),
     .status = 1,
     .messages = text("Error: couldn't write '/dev/full'\n")},
    {.name = "output_on_the_input_file",
     .files = {{"a.asm", text("NOP\n")}},
     .args = {"a.asm", "-o", "a.asm"},
     .status = 1,
     .messages = text("Error: 'a.asm' is also an input file\n")},
    {.name = "listing_on_an_included_file",
     .files = {{"a.asm", text("%INCLUDE \"b.asm\"\n")}, {"b.asm", text("NOP\n")}},
     .args = {"a.asm", "-o", "a.bin", "-l", "./b.asm"},
     .status = 1,
     .messages = text("Error: './b.asm' is also an input file\n")},
    {.name = "output_on_an_incbin_file",
     .files = {{"a.asm", text("INCBIN \"data.bin\"\n")}, {"data.bin", text("\x01\x02")}},
     .args = {"a.asm", "-o", "data.bin"},
     .status = 1,
     .messages = text("Error: 'data.bin' is also an input file\n")},
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileInputTest : public TempDirTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileInputTest, GivesItsExactOutcome) {
  const HostileCase& c = GetParam();
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const InputFile& file : c.files) {
    inputs.emplace_back(file.name, file.contents());
    write_file(file.name, inputs.back().second);
  }
  std::optional<std::string> skip_reason = c.prepare ? c.prepare() : std::nullopt;
  if (skip_reason) GTEST_SKIP() << *skip_reason;

  Outcome outcome = run_isolated(c.args);
  ASSERT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_TRUE(same_text(outcome.messages, c.messages()));
  if (c.output) {
    ASSERT_TRUE(exists("a.bin"));
    EXPECT_TRUE(same_text(read_file("a.bin"), c.output()));
  } else {
    EXPECT_FALSE(exists("a.bin"));
  }
  if (c.listing) {
    ASSERT_TRUE(exists("a.lst"));
    EXPECT_TRUE(same_text(read_file("a.lst"), c.listing()));
  } else {
    EXPECT_FALSE(exists("a.lst"));
  }
  for (const auto& [name, contents] : inputs) {
    if (is_readable(name)) {
      EXPECT_TRUE(same_text(read_file(name), contents)) << name << " was changed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInputTest, ::testing::ValuesIn(hostile_cases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// An input that the fuzz target found crashing, hanging or tripping a
// sanitizer, kept in tests/regressions/ and replayed as main.asm beside the
// fuzz target's fixtures and with its command line.
struct Finding {
  const char* file;
  int status;
  std::string messages;
  std::string output = "";  // the bytes of out.bin after a successful run
};

const Finding findings[] = {
    {"self_include_twice.asm", 1, "Error: cannot open 'main.asm' for input\n"},
    {"include_binary_tree.asm", 1, "Error: cannot open 'twice.asm' for input\n"},
    {"wide_product.asm", 0, "", std::string("\x01\x00\x10\x8B\xCF\x21", 6)},
};

void PrintTo(const Finding& finding, std::ostream* out) { *out << finding.file; }

class FuzzFindingTest : public TempDirTest, public ::testing::WithParamInterface<Finding> {};

TEST_P(FuzzFindingTest, GivesItsExactOutcome) {
  const Finding& finding = GetParam();
  std::string source = read_file(std::string(KESTREL_TESTS_DIR) + "/regressions/" + finding.file);
  ASSERT_FALSE(source.empty()) << finding.file << " is missing";
  write_fuzz_fixtures();
  write_file("main.asm", source);

  Outcome outcome = run_isolated(fuzz_arguments(source));
  ASSERT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.status, finding.status);
  EXPECT_TRUE(same_text(outcome.messages, finding.messages));
  EXPECT_EQ(exists("out.lst"), finding.status == 0);
  if (finding.status == 0) {
    ASSERT_TRUE(exists("out.bin"));
    EXPECT_EQ(hex_bytes(read_file("out.bin")), hex_bytes(finding.output));
  } else {
    EXPECT_FALSE(exists("out.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(Regressions, FuzzFindingTest, ::testing::ValuesIn(findings),
                         [](const ::testing::TestParamInfo<Finding>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           return name;
                         });

}  // namespace
