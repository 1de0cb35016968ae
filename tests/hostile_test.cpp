// Hostile inputs, end to end: each case of the tables gives the files and the
// command line of one run and its exact outcome (status, messages, output
// bytes, listing). Those that need nothing but files run in memory and on
// disk, which must agree; those that meet directories, devices, permissions or
// two spellings of one name run on disk. The inputs that the fuzz target ever
// found crashing, hanging or tripping a sanitizer are replayed below them, in
// the fuzz target's own surroundings.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../fuzz/fuzz_setup.h"
#include "support.h"

namespace {

// access() answers for the user who runs the test instead of reading the permission bits, so it
// still says yes to root on a file with no bits set.
bool is_readable(const std::string& name) { return ::access(name.c_str(), R_OK) == 0; }

// The final size is known, so it is reserved at once; one caller joins 65535 messages.
std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Both ends are included. The counter is an int because a char-sized one could never pass 255 and
// the loop would not end.
std::string all_bytes(int first, int last) {
  std::string out;
  for (int c = first; c <= last; ++c) out += static_cast<char>(c);
  return out;
}

// Low byte first, as the assembler stores words: 0xC6C2 becomes C2 C6. Higher bits are dropped, so
// a caller may pass an address beyond 0xFFFF and gets it wrapped, as $ would be.
std::string word(unsigned value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)}; }

// The space between the two parts is there even when rest is empty, so a bare FOO is reported as
// 'FOO ' with a blank before the closing quote.
std::string undefined_instruction(std::string_view statement, std::string_view rest, long long line) {
  return "Error: Undefined instruction '" + std::string(statement) + " " + std::string(rest) +
         "' at line " + std::to_string(line) + "\n";
}

// The name is relative, so the directory appears in whatever directory is current when the
// preparation runs, not when the table is built.
Prepare directory(std::string name) {
  return [name] {
    std::filesystem::create_directory(name);
    return std::optional<std::string>();
  };
}

// The file has to exist already, since permissions() throws for a missing one. For that reason the
// cases that use this also list the file among their files.
Prepare unreadable(std::string name) {
  return [name]() -> std::optional<std::string> {
    std::filesystem::permissions(name, std::filesystem::perms::none);
    // Root can read a file whatever its bits say. The run would then succeed where the case
    // expects a failure, so the preparation gives a reason instead.
    if (is_readable(name)) return "permission bits do not stop this user (root?) from reading";
    return std::nullopt;
  };
}

Prepare read_only_directory(std::string name) {
  return [name]() -> std::optional<std::string> {
    std::filesystem::create_directory(name);
    // The execute bit stays so that the directory can still be entered. What is missing is the
    // right to create a file in it, which is the failure the case is about.
    std::filesystem::permissions(name, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_exec);
    // As for reading, root may write in spite of the bits, and the case would then prove nothing.
    if (::access(name.c_str(), W_OK) == 0)
      return "permission bits do not stop this user (root?) from writing";
    return std::nullopt;
  };
}

Prepare character_device(std::string path) {
  // Creates nothing and just confirms that the path is a character device. stat() follows links,
  // so a link to a device passes too.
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
std::vector<std::pair<std::string, Text>> include_chain(int last, int existing) {
  // last decides which files carry an %INCLUDE, and existing decides which files are created; the
  // cases pass the same number for both. In the chain of 70, d65.asm does exist, so the refusal to
  // open it comes from the nesting bound and not from a missing file.
  auto file = [last](int number) {
    std::string source = "DB " + std::to_string(number) + "\n";
    if (number < last) source += "%INCLUDE \"d" + std::to_string(number + 1) + ".asm\"\n";
    return source;
  };
  // a.asm is number 1, so the numbered names start at d2.asm and a chain of 64 files ends with
  // d64.asm.
  std::vector<std::pair<std::string, Text>> files = {{"a.asm", file(1)}};
  for (int number = 2; number <= existing; ++number) files.emplace_back("d" + std::to_string(number) + ".asm", file(number));
  return files;
}

// Fixed seed and arithmetic make the contents the same on each call. That is necessary, because
// the case calls this once for the file on disk or in memory and once for the expected output.
std::string big_file() {
  std::string out(3000001, '\0');
  unsigned state = 12345;
  for (char& c : out) {
    // The state is unsigned, so the multiplication wraps with a defined result.
    state = state * 1103515245 + 12345;
    // Bits 16 to 23 are taken because the lowest bits of such a generator repeat after very few
    // steps.
    c = static_cast<char>(state >> 16);
  }
  return out;
}

// Each name is defined by the next one, which stands further down, so a value moves up by one name
// in each pass and the number of links sets how many passes are needed. equ_chain(4) gives A: EQU
// B to D: EQU E and then E: EQU 5. Names are single capital letters, so links can't exceed 25.
std::string equ_chain(int links) {
  std::string source;
  for (int i = 0; i < links; ++i)
    source += std::string(1, static_cast<char>('A' + i)) + ": EQU " + static_cast<char>('A' + i + 1) + "\n";
  return source + static_cast<char>('A' + links) + ": EQU 5\n";
}

// Two bytes a label make 200000 bytes, so the addresses wrap several times within the run.
constexpr int label_count = 100000;

// The label that line i refers to: every label once, in a scattered order.
int referred_label(int i) { return static_cast<int>(static_cast<long long>(i) * 7919 % label_count); }

std::string label_name(int i) {
  char name[16];
  // Padding to six digits makes alphabetical order the same as numerical order, which the expected
  // label table relies on. It holds for numbers up to 999999.
  std::snprintf(name, sizeof name, "L%06d", i);
  return name;
}

// 15 characters, 119 pairs and a last $ make 254, and another item would push the line past 255.
// The 120 words are 240 bytes for each repetition.
std::string times_dw_line() { return "TIMES 65535 DW " + repeated("$,", 119) + "$"; }

// Both just fit in one argument of a real command line (128 KiB).
const std::string deep_parentheses = std::string(65000, '(') + "1" + std::string(65000, ')');
// The number of minus signs is odd, so the value is -1 and DB stores FF; an even number would give
// 1. With the four characters of "-dX=" the argument has 131004 characters, just below 131072.
const std::string deep_signs = std::string(130999, '-') + "1";

// Runs that need nothing but files, in memory and on disk alike.
const std::vector<Case> file_cases = {
    // Line lengths.
    {.name = "line_of_255_characters_is_one_line_and_its_line_feed_the_next",
     .source = db_string_line(255) + "\nFOO\n",
     .status = 1,
     .messages = undefined_instruction("FOO", "", 3)},
    {.name = "line_of_255_characters_is_assembled_and_listed_whole",
     .source = db_string_line(255) + "\n",
     .bytes = std::string(250, 'A'),
     .listing = [] {
       return listing_line(0, std::string(8, 'A'), 1, db_string_line(255)) + listing_line(0xFA, "", 2, "") +
              summary(250);
     }},
    {.name = "line_of_256_characters_is_split_after_255",
     .source = db_string_line(256) + "\n",
     .status = 1,
     .messages = "Error: unterminated string at line 1\n" + undefined_instruction("\"", "", 2)},
    {.name = "line_of_10000_characters_is_40_lines",
     .source = std::string(10000, 'A') + "\nNOP\n",
     .status = 1,
     .messages =
         [] {
           std::string out;
           // 10000 = 39 * 255 + 55, so there are 39 full pieces and a short one. The line feed
           // ends the 40th piece, and the NOP after it adds no message.
           for (int line = 1; line <= 39; ++line) out += undefined_instruction(std::string(255, 'A'), "", line);
           return out + undefined_instruction(std::string(55, 'A'), "", 40);
         }},
    {.name = "line_of_only_opening_parentheses",
     .source = std::string(255, '(') + "\n",
     .status = 1,
     .messages = undefined_instruction(std::string(255, '('), "", 1)},
    {.name = "data_item_of_only_opening_parentheses_up_to_the_limit",
     .source = "DB " + std::string(252, '(') + "\n",
     .status = 1,
     .messages = "Error: bad expression at line 1\n"},
    {.name = "condition_of_only_opening_parentheses_up_to_the_limit",
     .source = "%IF " + std::string(251, '(') + "\n%ENDIF\n",
     .status = 1,
     .messages = "Error: Bad expression at line 1\n"},
    {.name = "parentheses_nested_as_deep_as_a_line_allows",
     .source = "DB " + std::string(125, '(') + "1" + std::string(125, ')') + "\n",
     .bytes = "\x01"},
    {.name = "signs_nested_as_deep_as_a_line_allows",
     .source = "DB " + std::string(251, '-') + "1\nDB " + std::string(251, '+') + "2\n",
     .bytes = "\xFF\x02"},
    {.name = "definition_of_parentheses_nested_far_deeper_than_a_line",
     .source = "DB X\n",
     .bytes = "\x01",
     .args = {"-dX=" + deep_parentheses}},
    {.name = "definition_of_signs_nested_far_deeper_than_a_line",
     .source = "DB X\n",
     .bytes = "\xFF",
     .args = {"-dX=" + deep_signs}},

    // Bytes that are no text.
    {.name = "file_of_nul_bytes_is_lines_of_no_text",
     .source = std::string(1000, '\0'),
     .bytes = "",
     .listing = [] {
       std::string out;
       // 1000 bytes are read as three lines of 255 and one of 235. No code has been placed yet, so
       // the lines are listed without an address.
       for (int line = 1; line <= 4; ++line) out += listing_line(std::nullopt, "", line, "");
       return out + summary(0);
     }},
    {.name = "nul_byte_ends_the_text_of_its_line",
     .source = std::string("\0FOO\nBAR\n", 9),
     .status = 1,
     .messages = undefined_instruction("BAR", "", 2)},
    {.name = "file_of_bytes_128_to_255_is_one_word",
     .source = all_bytes(128, 255),
     .status = 1,
     .messages = undefined_instruction(all_bytes(128, 255), "", 1)},
    {.name = "bytes_128_to_255_in_strings_and_character_constants",
     .source = "DB \"" + all_bytes(128, 255) + "\"\nDW '\xFF', '\x80'\n",
     .bytes = all_bytes(128, 255) + std::string("\xFF\x00\x80\x00", 4)},

    // Line ends.
    {.name = "file_without_final_line_feed",
     .source = "DB 1\nDB 2",
     .bytes = "\x01\x02",
     .listing = [] { return listing_line(0, "\x01", 1, "DB 1") + listing_line(1, "\x02", 2, "DB 2") + summary(2); }},
    {.name = "error_on_a_final_line_without_line_feed",
     .source = "NOP\nFOO",
     .status = 1,
     .messages = undefined_instruction("FOO", "", 2)},
    {.name = "carriage_returns_alone_do_not_end_lines",
     .source = "NOP\rHLT\r",
     .status = 1,
     .messages = undefined_instruction("NOPHLT", "", 1)},
    {.name = "carriage_returns_count_toward_the_line_limit",
     .source = "NOP" + std::string(300, '\r') + "\nHLT\n",
     .bytes = "\x90\xF4"},
    {.name = "a_line_limit_of_only_carriage_returns_is_an_empty_line",
     .source = std::string(255, '\r') + "HLT\n" + std::string(600, '\r') + "\nCLI\n",
     .bytes = "\xF4\xFA",
     .listing = [] {
       return listing_line(std::nullopt, "", 1, "") + listing_line(0, "\xF4", 2, "HLT") + listing_line(1, "", 3, "") +
              listing_line(1, "", 4, "") + listing_line(1, "", 5, "") + listing_line(1, "\xFA", 6, "CLI") + summary(2);
     }},
    {.name = "ctrl_z_ends_a_line_and_at_a_line_start_the_file",
     .source = "NOP\x1AHLT\n\x1A" "CLI\n",
     .bytes = "\x90\xF4"},
    {.name = "empty_file",
     .source = "",
     .bytes = ""},

    // Inclusion.
    {.name = "file_that_includes_itself",
     .source = "DB 1\n%INCLUDE \"a.asm\"\n",
     .status = 1,
     .messages = "Error: cannot open 'a.asm' for input\n"},
    {.name = "include_chain_of_64_files_reaches_the_bound",
     .bytes = [] { return all_bytes(1, 64); },
     .files = include_chain(64, 64)},
    {.name = "include_chain_deeper_than_the_bound",
     .status = 1,
     .messages = "Error: cannot open 'd65.asm' for input\n",
     .files = include_chain(70, 70)},
    {.name = "empty_file_names",
     .source = "%INCLUDE \"\"\nINCBIN \"\"\n",
     .status = 1,
     .messages = "Error: cannot open '' for input\nError: Cannot open '' for input at line 2\n"},
    {.name = "incbin_of_a_file_of_3_megabytes",
     .source = "NOP\nINCBIN \"big.bin\"\nDW $\n",
     .bytes = [] { return "\x90" + big_file() + "\xC2\xC6"; },
     .files = {{"big.bin", big_file}},
     .listing = [] {
       // NOP and the file take 1 + 3000001 bytes, so $ is 3000002, which wraps to 50882 = 0xC6C2.
       // The summary counts without wrapping: 3000002 and the two bytes of the DW.
       return listing_line(0, "\x90", 1, "NOP") + listing_line(1, "", 2, "INCBIN \"big.bin\"") +
              listing_line(0xC6C2, "\xC2\xC6", 3, "DW $") + summary(3000004);
     }},

    // Size of the output and of the address space.
    {.name = "times_65535_over_a_full_line_of_words",
     .source = times_dw_line() + "\n",
     .bytes =
         [] {
           std::string out;
           // Nearly 16 million bytes, reserved in one step.
           out.reserve(65535 * 240);
           // $ is the address of its own item, not of the start of the statement, so the words run
           // 0, 2, 4 and on across all repetitions. word() cuts the value to 16 bits, which gives
           // 0 again at item 32768.
           for (unsigned item = 0; item < 65535u * 120; ++item) out += word(item * 2);
           return out;
         },
     .listing = [] {
       // The listing shows the first repetition's first four words, and the length is given
       // because the literal is full of zero bytes.
       return listing_line(0, std::string("\x00\x00\x02\x00\x04\x00\x06\x00", 8), 1, times_dw_line()) +
              summary(65535 * 240);
     }},
    {.name = "org_0xffff_and_bytes_past_it_wrap",
     .source = "ORG 0xFFFF\nDB 1,2,3\nDW $\n",
     .bytes = std::string("\x01\x02\x03\x02\x00", 5),
     .listing = [] {
       // The three bytes lie at 0xFFFF, 0 and 1, so the DW stands at 2 and stores 2. The statement
       // is listed in capitals, which turns 0x into 0X.
       return listing_line(0xFFFF, "", 1, "ORG 0XFFFF") + listing_line(0xFFFF, "\x01\x02\x03", 2, "DB 1,2,3") +
              listing_line(2, std::string("\x02\x00", 2), 3, "DW $") + summary(5);
     }},
    {.name = "org_0xffff_after_code_is_backward",
     .source = "NOP\nORG 0xFFFF\n",
     .status = 1,
     .messages = "Error: Backward address at line 2\n"},
    {.name = "code_across_the_end_of_the_address_space",
     .source = "ORG 0xFFF0\nTIMES 32 DB 0xAA\nDW $, $$\nJMP 0xFFF0\n",
     .bytes = std::string(32, '\xAA') + word(0x0010) + word(0xFFF0) + "\xEB\xDA"},

    // Passes.
    {.name = "labels_moving_in_four_passes_settle_in_the_fifth",
     .source = equ_chain(4) + "DB A, B, C, D, E\n",
     .bytes = "\x05\x05\x05\x05\x05",
     .listing = [] {
       std::string out;
       const char* lines[] = {"A: EQU B", "B: EQU C", "C: EQU D", "D: EQU E", "E: EQU 5"};
       // EQU places no code, so these lines carry no address; the first one appears at the DB.
       for (int i = 0; i < 5; ++i) out += listing_line(std::nullopt, "", i + 1, lines[i]);
       // By the last pass the 5 from E has reached A, and all five names hold the same value in
       // both the output and the label table.
       return out + listing_line(0, "\x05\x05\x05\x05\x05", 6, "DB A, B, C, D, E") + summary(5) +
              label_section({{"A", 5}, {"B", 5}, {"C", 5}, {"D", 5}, {"E", 5}});
     }},
    // A pass in which a label moved writes no summary.
    {.name = "labels_moving_in_five_passes_abort",
     .source = equ_chain(5) + "DB A\n",
     .status = 1,
     .messages = "Aborted: Couldn't stabilize moving label\n",
     .listing = [] {
       std::string out;
       const char* lines[] = {"A: EQU B", "B: EQU C", "C: EQU D", "D: EQU E", "E: EQU F", "F: EQU 5"};
       for (int i = 0; i < 6; ++i) out += listing_line(std::nullopt, "", i + 1, lines[i]);
       // The chain has one link more than the one that settles. The 5 has already reached A here,
       // as the listed byte shows, but A changed in this very pass, so the run still aborts, and
       // the listing ends without a summary or a label table.
       return out + listing_line(0, "\x05", 7, "DB A");
     }},
    // Defined in ascending order, the labels would form one long chain in a
    // plain search tree. Each line refers to a label further up or down, so
    // that every name is looked up once, and the table lists them in order.
    {.name = "100000_labels_in_ascending_order",
     .source =
         [] {
           std::string source;
           // Label i is on line i + 1 at address 2 * i and stores the address of the label it
           // refers to.
           for (int i = 0; i < label_count; ++i) source += label_name(i) + ": DW " + label_name(referred_label(i)) + "\n";
           return source;
         },
     .bytes =
         [] {
           std::string out;
           // Addresses past 0xFFFF are stored wrapped: label 40000 lies at 80000, which becomes
           // 14464.
           for (int i = 0; i < label_count; ++i) out += word(2 * static_cast<unsigned>(referred_label(i)));
           return out;
         },
     .listing = [] {
       std::string out;
       std::vector<std::pair<std::string, unsigned>> labels;
       for (int i = 0; i < label_count; ++i) {
         const unsigned address = 2 * static_cast<unsigned>(i);
         out += listing_line(address, word(2 * static_cast<unsigned>(referred_label(i))), i + 1,
                             label_name(i) + ": DW " + label_name(referred_label(i)));
         // Collected in ascending order, which is also the order of the table because the names
         // are padded.
         labels.emplace_back(label_name(i), address);
       }
       return out + summary(2 * label_count) + label_section(labels);
     }},

    // Counters.
    {.name = "65536_errors_in_one_run",
     .source = "TIMES 65535 FOO\nFOO\n",
     .status = 1,
     .messages = [] { return repeated(undefined_instruction("FOO", "", 1), 65535) + undefined_instruction("FOO", "", 2); }},
    {.name = "line_numbers_past_65535",
     .source = std::string(70000, '\n') + "FOO\n",
     .status = 1,
     .messages = undefined_instruction("FOO", "", 70001)},
    {.name = "skipped_blocks_nested_70000_deep",
     .source = "%IF 0\n" + repeated("%IF 1\n", 70000) + "DB 1\n" + repeated("%ENDIF\n", 70000) + "DB 2\n%ENDIF\nDB 3\n",
     .bytes = "\x03"},

    // Names and texts that are no formats.
    {.name = "names_longer_than_a_line",
     .source = std::string(253, 'G') + ":\nJMP ." + std::string(249, 'B') + "\n",
     .status = 1,
     .messages = "Error: undefined label '" + std::string(253, 'G') + "." + std::string(249, 'B') + "' at line 2\n"},
    {.name = "percent_signs_in_messages",
     .source = "FOO ;%s%n%d%%\n%n%s:\n%N%S:\n%INCLUDE \"%s%n\"\n",
     .status = 1,
     .messages = undefined_instruction("FOO", ";%s%n%d%%", 1) +
                 "Error: Redefined label '%N%S' at line 3\nError: cannot open '%s%n' for input\n"},
    {.name = "character_constant_cut_by_the_end_of_the_line",
     .source = "DB '",
     .status = 1,
     .messages = "Error: Missing apostrophe at line 1\n"},
    {.name = "percent_signs_in_the_input_name",
     .status = 1,
     .messages = "Error: cannot open '%s%n.asm' for input\n",
     .command = std::vector<std::string>{"%s%n.asm", "-o", "a.bin"}},
    // A message stays one line: a line break in what it quotes is written as its escape.
    {.name = "line_breaks_in_the_input_name",
     .status = 1,
     .messages = "Error: cannot open 'a\\nb\\r.asm' for input\n",
     .command = std::vector<std::string>{"a\nb\r.asm", "-o", "a.bin"}},
    {.name = "line_breaks_in_a_command_line_argument",
     .status = 1,
     .messages = "kestrel: error: more than one input file name: b\\nc\\r.asm\n",
     .command = std::vector<std::string>{"-Xgnu", "a.asm", "b\nc\r.asm", "-o", "a.bin"}},
    {.name = "line_breaks_that_a_nasm_string_puts_in_a_line",
     .source = "%strcat m `a\\nb\\r`\n  foo m\n",
     .status = 1,
     .messages = "Error: Undefined instruction 'FOO 'a\\nb\\r'' at line 2\n",
     .args = {"--syntax=nasm"}},
    {.name = "line_breaks_that_a_nasm_string_puts_in_a_line_in_the_gnu_form",
     .source = "%strcat m `a\\nb`\n  foo m\n",
     .status = 1,
     .messages = "a.asm:2: error: Undefined instruction 'FOO 'a\\nb''\n",
     .args = {"-Xgnu", "--syntax=nasm"}},

    // An output that would overwrite an input (the hazard cases have the others).
    {.name = "output_on_an_incbin_file",
     .source = "INCBIN \"data.bin\"\n",
     .status = 1,
     .messages = "Error: 'data.bin' is also an input file\n",
     .files = {{"data.bin", "\x01\x02"}},
     .command = std::vector<std::string>{"a.asm", "-o", "data.bin"}},
};

// Runs that meet what only a disk has: directories, devices, permissions,
// and names that reach one file under two spellings.
const std::vector<Case> disk_cases = {
    {.name = "include_of_a_directory",
     .source = "%INCLUDE \"sub\"\n",
     .status = 1,
     .messages = "Error: cannot open 'sub' for input\n",
     .prepare = directory("sub")},
    {.name = "include_of_dev_null",
     .source = "DB 1\n%INCLUDE \"/dev/null\"\nDB 2\n",
     .bytes = "\x01\x02",
     .prepare = character_device("/dev/null")},
    {.name = "include_of_a_file_without_read_permission",
     .source = "%INCLUDE \"secret.asm\"\n",
     .status = 1,
     .messages = "Error: cannot open 'secret.asm' for input\n",
     .files = {{"secret.asm", "NOP\n"}},
     .prepare = unreadable("secret.asm")},
    {.name = "incbin_of_a_directory",
     .source = "INCBIN \"sub\"\n",
     .status = 1,
     .messages = "Error: Cannot open 'sub' for input at line 1\n",
     .prepare = directory("sub")},
    {.name = "percent_signs_in_the_output_name",
     .source = "NOP\n",
     .status = 1,
     .messages = "Error: couldn't open 'nodir/%s%n.bin' as output file\n",
     .command = std::vector<std::string>{"a.asm", "-o", "nodir/%s%n.bin"},
     .prepare = disk_only},
    {.name = "input_is_a_directory",
     .status = 1,
     .messages = "Error: cannot open 'sub' for input\n",
     .command = std::vector<std::string>{"sub", "-o", "a.bin"},
     .prepare = directory("sub")},
    {.name = "input_is_dev_null",
     .bytes = "",
     .command = std::vector<std::string>{"/dev/null", "-o", "a.bin"},
     .prepare = character_device("/dev/null")},
    {.name = "output_is_a_directory",
     .source = "NOP\n",
     .status = 1,
     .messages = "Error: couldn't open 'sub' as output file\n",
     .command = std::vector<std::string>{"a.asm", "-o", "sub"},
     .prepare = directory("sub")},
    {.name = "output_in_a_read_only_directory",
     .source = "NOP\n",
     .status = 1,
     .messages = "Error: couldn't open 'ro/a.bin' as output file\n",
     .command = std::vector<std::string>{"a.asm", "-o", "ro/a.bin"},
     .prepare = read_only_directory("ro")},
    {.name = "output_on_dev_full",
     .source = "NOP\n",
     .status = 1,
     .messages = "Error: couldn't write '/dev/full'\n",
     .command = std::vector<std::string>{"a.asm", "-o", "/dev/full"},
     .prepare = character_device("/dev/full")},
    {.name = "listing_on_dev_full",
     .source = "NOP\n",
     .status = 1,
     .messages = "Error: couldn't write '/dev/full'\n",
     .command = std::vector<std::string>{"a.asm", "-o", "a.bin", "-l", "/dev/full"},
     .prepare = character_device("/dev/full")},
    {.name = "listing_on_an_included_file",
     .source = "%INCLUDE \"b.asm\"\n",
     .status = 1,
     .messages = "Error: './b.asm' is also an input file\n",
     .files = {{"b.asm", "NOP\n"}},
     .command = std::vector<std::string>{"a.asm", "-o", "a.bin", "-l", "./b.asm"},
     .prepare = disk_only},
};

using HostileInput = CaseTest;

// HostileInput is an alias of the shared fixture, so the comparison is the same as for other
// tables and a new input needs just a table entry.
TEST_P(HostileInput, GivesItsExactOutcome) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Files, HostileInput, ::testing::ValuesIn(file_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Disk, HostileInput, ::testing::ValuesIn(disk_cases), case_name);

// An input that the fuzz target found crashing, hanging or tripping a
// sanitizer, kept in tests/regressions/ and replayed as the fuzz target runs
// it: in memory, as main.asm beside the fixtures, with its command line.
struct Finding {
  // A name within the regressions directory; without its extension it also becomes the name of the
  // test.
  const char* file;
  int status;
  // The full text of the messages, compared as a whole, so an extra or missing message fails the
  // test.
  std::string messages;
  std::string output = "";  // the bytes of out.bin after a successful run
};

// A failing run needs no output entry, because the test then expects out.bin to be absent. The
// bytes of wide_product.asm are given with their length, since the second one is zero and would
// end the literal.
const Finding findings[] = {
    {"self_include_twice.asm", 1, "Error: cannot open 'main.asm' for input\n"},
    {"include_binary_tree.asm", 1, "Error: cannot open 'twice.asm' for input\n"},
    {"wide_product.asm", 0, "", std::string("\x01\x00\x10\x8B\xCF\x21", 6)},
    {"line_break_in_a_nasm_string.asm", 1, "Error: Undefined instruction ''\\n'' at line 2\n"},
};

// GoogleTest finds this through the type's namespace, so it has to stay beside Finding. Without
// it, a failure would print the parameter as raw bytes of the object.
void PrintTo(const Finding& finding, std::ostream* out) { *out << finding.file; }

// A separate fixture, because the parameter here is a Finding and not a Case.
class FuzzFindingTest : public ::testing::TestWithParam<Finding> {};

TEST_P(FuzzFindingTest, GivesItsExactOutcome) {
  const Finding& finding = GetParam();
  const std::string source = file_contents(std::string(KESTREL_TESTS_DIR) + "/regressions/" + finding.file);
  // An empty text is taken to mean that the file could not be read, so an empty input can't be
  // kept as a finding. The assertion ends the test here, before an empty source could be run and
  // reported as a wrong outcome.
  ASSERT_FALSE(source.empty()) << finding.file << " is missing";
  // The command line is derived from the source itself, so editing a regression file may change
  // the options it is run with. The expected values are left out of the Case, since the test
  // compares the outcome itself below.
  Case replay = {.name = finding.file, .command = fuzz_arguments(source)};
  // The fixtures have to be present because an input may include them: include_binary_tree.asm
  // fails on twice.asm, not on main.asm.
  for (const FuzzFixture& fixture : fuzz_fixtures) replay.files.emplace_back(fixture.name, std::string(fixture.contents));
  replay.files.emplace_back("main.asm", source);

  // Memory is the one place used here, unlike the file cases above, which run on disk as well.
  Outcome outcome = run_case(replay, Where::memory);
  // Stops here if the run itself could not be carried out, as the checks below would then compare
  // an outcome that means nothing.
  ASSERT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.status, finding.status);
  EXPECT_TRUE(same_text(outcome.messages, finding.messages));
  // The listing is tied to the status: present after success and gone after failure.
  EXPECT_EQ(outcome.left.count("out.lst"), finding.status == 0 ? 1u : 0u);
  if (finding.status == 0) {
    // This must come before the lookup below and end the test if it fails, because [] on a map
    // would quietly insert an empty entry for a missing file.
    ASSERT_EQ(outcome.left.count("out.bin"), 1u);
    // Both sides are turned into hex, so a difference in unprintable bytes can be read in the
    // failure message.
    EXPECT_EQ(hex_bytes(outcome.left["out.bin"]), hex_bytes(finding.output));
  } else {
    // A failed run must leave no output behind, not even a partial one.
    EXPECT_EQ(outcome.left.count("out.bin"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Regressions, FuzzFindingTest, ::testing::ValuesIn(findings),
                         [](const ::testing::TestParamInfo<Finding>& info) {
                           std::string name = info.param.file;
                           // Test names may hold just letters, digits and underscores, so the name
                           // is cut at its first dot: wide_product.asm becomes wide_product.
                           // Without a dot, find() gives npos and the whole name is kept. Two
                           // files that differ only after the first dot would clash.
                           name = name.substr(0, name.find('.'));
                           return name;
                         });

}  // namespace
