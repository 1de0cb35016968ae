// End-to-end tests of the hazards the assembler guards against: counters that
// must not wrap, write failures, output names that reach an input file or each
// other, clean-up that must remove nothing but regular files, unbounded
// include nesting, the one trapping remainder, and names too long for a line.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

using Lines = std::vector<std::string>;

// DB and DW lines that emit `count` zero bytes.
Lines zero_byte_lines(int count) {
  std::string full_line = "DW 0";  // 64 words, 128 bytes
  // 63 more items bring the line to 4 + 63 * 2 = 130 characters, well inside the 255 that a source
  // line can hold.
  for (int item = 1; item < 64; ++item) full_line += ",0";
  Lines lines;
  // count is a copy, so the loop may use it up: 100000 gives 781 DW lines and leaves 32 bytes for
  // a DB line, while 65536 gives exactly 512 and leaves none.
  for (; count >= 128; count -= 128) lines.push_back(full_line);
  if (count > 0) {
    std::string line = "DB 0";
    for (int item = 1; item < count; ++item) line += ",0";
    lines.push_back(line);
  }
  return lines;
}

// A line feed follows each line, so text that a caller appends, such as "END:", starts on a line
// of its own.
std::string zero_bytes_source(int count) {
  std::string source;
  for (const std::string& line : zero_byte_lines(count)) source += line + "\n";
  return source;
}

// The listing lines of zero_bytes_source(count), from address 0.
std::string zero_bytes_listing(int count) {
  std::string out;
  unsigned address = 0;
  long long number = 0;
  // Walks the same lines as the source, so the two can't drift apart. The listing dumps no more
  // than the first 8 bytes of a line, and with the counts used here (remainders 0, 32 and 64) no
  // line emits fewer than that.
  for (const std::string& line : zero_byte_lines(count)) {
    out += listing_line(address, std::string(8, '\0'), ++number, line);
    // count still holds the full number, because zero_byte_lines used up its own copy. A line that
    // isn't DW is the closing DB line, which emits the remainder: 100000 % 128 = 32.
    address += line.starts_with("DW") ? 128 : static_cast<unsigned>(count % 128);
  }
  return out;
}

// Symbolic links in the temporary directory to a device, so that a faulty
// clean-up could only ever remove a link.
Prepare links_to_device(std::string device, std::vector<std::string> links) {
  // Both parameters are captured by copy, because the preparation runs long after this function
  // has returned. It returns the reason why it can't be carried out, or nullopt once the links
  // exist.
  return [device, links]() -> std::optional<std::string> {
    struct stat status;
    // Checked before a link is made: a symbolic link may dangle, so create_symlink would not
    // report a missing device. A regular file at that path is turned down too.
    if (::stat(device.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return device + " is not available";
    for (const std::string& link : links) std::filesystem::create_symlink(device, link);
    return std::nullopt;
  };
}

// Built by a lambda called on the spot, since a plain initialiser list can't hold the cases that
// the loops generate.
const std::vector<Case> counter_cases = [] {
  std::vector<Case> cases = {
      // 65536 errors in every pass: a 16-bit count reads 0 after each pass.
      {.name = "ErrorCountDoesNotWrapAtSixteenBits",
       .source =
           [] {
             std::string source;
             for (int line = 1; line <= 65536; ++line) source += "DB 1,\n";
             return source;
           },
       .status = 1,
       .messages =
           [] {
             std::string expected;
             // One message is expected for each source line, in line order, although the errors
             // are found anew in each pass.
             for (int line = 1; line <= 65536; ++line)
               expected += "Error: bad expression at line " + std::to_string(line) + "\n";
             return expected;
           },
       .args = {"-l", "a.lst"}},
  };
  // $ wraps silently past 0xFFFF; the total shows the true value.
  for (int bytes : {65536, 100000}) {
    // 65536 is the first size whose end address wraps to 0; 100000 wraps to 34464. Comparing the
    // output with the full number of bytes shows that the wrapped address doesn't shorten the
    // file.
    cases.push_back({.name = "ProgramBytesOf" + std::to_string(bytes),
                     .source = [bytes] { return zero_bytes_source(bytes) + "END:\n"; },
                     .bytes = [bytes] { return std::string(bytes, '\0'); },
                     .listing = [bytes] {
                       const auto lines = static_cast<long long>(zero_byte_lines(bytes).size());
                       return zero_bytes_listing(bytes) + listing_line(bytes & 0xFFFF, "", lines + 1, "END:") +
                              summary(bytes) + label_section({{"END", static_cast<unsigned>(bytes)}});
                     }});
  }
  // Line numbers past 32767: in a first-pass message, in an output-pass
  // message and in the listing.
  for (int line : {32768, 65536, 70000}) {
    // 32768 is one more than a signed 16-bit number can hold, 65536 would read as 0 in 16 bits,
    // and 70000 as 4464.
    const std::string number = std::to_string(line);
    // line - 1 line feeds make that many empty lines, which puts the faulty statement on exactly
    // the wanted line.
    cases.push_back({.name = "BadExpressionOnLine" + number,
                     .source = [line] { return std::string(line - 1, '\n') + "DB 1,\n"; },
                     .status = 1,
                     .messages = "Error: bad expression at line " + number + "\n"});
    // The value of 1/0 isn't settled until output is produced, so this number comes from a
    // different pass than the one in the case above.
    cases.push_back({.name = "DivisionByZeroOnLine" + number,
                     .source = [line] { return std::string(line - 1, '\n') + "DB 1/0\n"; },
                     .status = 1,
                     .messages = "Error: division by zero at line " + number + "\n"});
    cases.push_back({.name = "ListedLine" + number,
                     .source = [line] { return "DB 0\n" + std::string(line - 2, '\n') + "DB 7\n"; },
                     .bytes = std::string("\0\x07", 2),
                     .listing = [line] {
                       std::string out = listing_line(0, std::string(1, '\0'), 1, "DB 0");
                       // After the first byte has been emitted, an empty line is listed with the
                       // current address, here 1, and with no bytes.
                       for (int blank = 2; blank < line; ++blank) out += listing_line(1, "", blank, "");
                       return out + listing_line(1, "\x07", line, "DB 7") + summary(2);
                     }});
  }
  return cases;
}();

// Large enough to fail in the middle of the pass as well as at the close.
const Text large_source = [] { return zero_bytes_source(200000); };

// /dev/full can be opened but refuses written data as if the disk had no space, so these runs get
// past opening and fail while writing. The messages name the link from the command line, not the
// device behind it. The second case also expects a complete listing, down to its summary, beside
// the failed output. large_source has to stay defined above this table, as the table reads it
// during initialisation.
const Case write_failure_cases[] = {
    {.name = "OutputOnAFullDevice",
     .source = large_source,
     .status = 1,
     .messages = "Error: couldn't write 'full.bin'\n",
     .command = std::vector<std::string>{"a.asm", "-o", "full.bin"},
     .prepare = links_to_device("/dev/full", {"full.bin", "full.lst"})},
    {.name = "OutputOnAFullDeviceBesideAListing",
     .source = large_source,
     .status = 1,
     .messages = "Error: couldn't write 'full.bin'\n",
     .listing = [] { return zero_bytes_listing(200000) + summary(200000); },
     .command = std::vector<std::string>{"a.asm", "-o", "full.bin", "-l", "a.lst"},
     .prepare = links_to_device("/dev/full", {"full.bin", "full.lst"})},
    {.name = "ListingOnAFullDevice",
     .source = large_source,
     .status = 1,
     .messages = "Error: couldn't write 'full.lst'\n",
     .command = std::vector<std::string>{"a.asm", "-o", "a.bin", "-l", "full.lst"},
     .prepare = links_to_device("/dev/full", {"full.bin", "full.lst"})},
};

// A failed run deletes its output and listing, but only regular files: a link
// to a device stays, and so does the device.
Case removal_case(std::string name, std::string source, std::string messages, std::vector<std::string> outputs,
                  std::optional<Text> listing) {
  std::vector<std::string> command = {"a.asm"};
  command.insert(command.end(), outputs.begin(), outputs.end());
  // Both links are made whichever of them the command line uses. A missing listing argument leaves
  // the case without an expected listing, as in the cases whose listing goes to the device.
  return {.name = std::move(name),
          .source = std::move(source),
          .status = 1,
          .messages = std::move(messages),
          .listing = std::move(listing),
          .command = std::move(command),
          .prepare = links_to_device("/dev/null", {"null.bin", "null.lst"})};
}

// Two ways to fail, each with the output and then with the listing on the link. DB 5/0 fails while
// output is produced. X: EQU X+1 raises X by one in each pass, so it never settles and the run
// aborts; its listing stops after the statement, with no summary.
const Case removal_cases[] = {
    removal_case("DivisionByZeroWithTheOutputOnALink", "DB 5/0\n", "Error: division by zero at line 1\n",
                 {"-o", "null.bin", "-l", "a.lst"},
                 [] {
                   // The listing repeats the error above the line it belongs to. The failed
                   // division still emits one byte, the left operand 5, which is why the summary
                   // counts one byte beside its one error.
                   return "Error: division by zero at line 1\n" + listing_line(0, "\x05", 1, "DB 5/0") + summary(1, 1);
                 }),
    removal_case("DivisionByZeroWithTheListingOnALink", "DB 5/0\n", "Error: division by zero at line 1\n",
                 {"-o", "a.bin", "-l", "null.lst"}, std::nullopt),
    removal_case("MovingLabelWithTheOutputOnALink", "X: EQU X+1\n", "Aborted: Couldn't stabilize moving label\n",
                 {"-o", "null.bin", "-l", "a.lst"},
                 [] { return listing_line(std::nullopt, "", 1, "X: EQU X+1"); }),
    removal_case("MovingLabelWithTheListingOnALink", "X: EQU X+1\n", "Aborted: Couldn't stabilize moving label\n",
                 {"-o", "a.bin", "-l", "null.lst"}, std::nullopt),
};

// a.asm includes inc.asm; the output or the listing reaches one of them. The
// run is refused before anything is written, and both stay as they were.
std::optional<std::string> other_names_of_the_inputs() {
  // sub has to exist for "sub/../inc.asm" to be a path that the system can follow.
  std::filesystem::create_directory("sub");
  // A hard link shares the file itself and has no path that leads back to a.asm, so no comparison
  // of names could find it. Creating it needs a.asm in place, so this must run after the input
  // files are written.
  std::filesystem::create_hard_link("a.asm", "hard.asm");
  std::filesystem::create_symlink("a.asm", "soft.asm");
  return std::nullopt;
}

// reached is the output or listing name just as the command line spells it, because the message
// quotes that spelling. With disk_only false the case gets an empty preparation.
Case input_as_output(std::string name, std::vector<std::string> command, std::string reached, bool disk_only) {
  return {.name = std::move(name),
          .source = "%INCLUDE \"inc.asm\"\nDB 1\n",
          .status = 1,
          .messages = "Error: '" + reached + "' is also an input file\n",
          .files = {{"inc.asm", "DB 2\n"}},
          .command = std::move(command),
          .prepare = disk_only ? Prepare(other_names_of_the_inputs) : nullptr};
}

// The message quotes the file that would be written, never the one that is read: with input
// "./a.asm" and output "a.asm" it names "a.asm". In the last case the input itself is the hard
// link and the listing goes to the original name.
const Case input_as_output_cases[] = {
    input_as_output("OutputIsTheInput", {"a.asm", "-o", "a.asm"}, "a.asm", false),
    input_as_output("OutputIsAnIncludedFile", {"a.asm", "-o", "inc.asm"}, "inc.asm", false),
    input_as_output("ListingIsTheInput", {"a.asm", "-o", "a.bin", "-l", "a.asm"}, "a.asm", false),
    input_as_output("ListingIsAnIncludedFile", {"a.asm", "-o", "a.bin", "-l", "inc.asm"}, "inc.asm", false),
    input_as_output("OutputIsTheInputSpelledDifferently", {"a.asm", "-o", "./a.asm"}, "./a.asm", true),
    input_as_output("InputSpelledDifferentlyIsTheOutput", {"./a.asm", "-o", "a.asm"}, "a.asm", true),
    input_as_output("OutputIsAHardLinkToTheInput", {"a.asm", "-o", "hard.asm"}, "hard.asm", true),
    input_as_output("OutputIsASymbolicLinkToTheInput", {"a.asm", "-o", "soft.asm"}, "soft.asm", true),
    input_as_output("OutputIsAnIncludedFileSpelledDifferently", {"a.asm", "-o", "sub/../inc.asm"}, "sub/../inc.asm",
                    true),
    input_as_output("ListingIsTheInputReadThroughAHardLink", {"hard.asm", "-l", "a.asm", "-o", "a.bin"}, "a.asm",
                    true),
};

// The output and the listing reach one file; whether or not it exists, the
// run is refused before anything is written.
Case one_file(std::string name, std::vector<std::string> outputs, std::string reported, bool existing,
              bool disk_only) {
  std::vector<std::string> command = {"a.asm"};
  command.insert(command.end(), outputs.begin(), outputs.end());
  // The suffix keeps test names apart, since the same scenario is built once with and once without
  // the file, and GoogleTest needs each parameter name to be unique. The message quotes the
  // output's spelling even when -l comes first.
  Case c = {.name = std::move(name) + (existing ? "Existing" : "New"),
            .source = "DB 1\n",
            .status = 1,
            .messages = "Error: '" + reported + "' is both the output and the listing file\n",
            .command = std::move(command)};
  // An existing file gets the links whatever disk_only says, so the flag matters just for a new
  // one. x.bin must be written before the preparation runs, because a hard link can't be made to a
  // missing file.
  if (existing) {
    c.files = {{"x.bin", "old"}};
    c.prepare = [] {
      std::filesystem::create_directory("sub");
      std::filesystem::create_hard_link("x.bin", "hard.bin");
      std::filesystem::create_symlink("x.bin", "soft.bin");
      return std::optional<std::string>();
    };
  } else if (disk_only) {
    // x.bin stays absent, so the two names can't be matched by comparing existing files. sub is
    // still needed for the spelling "sub/../x.bin".
    c.prepare = [] {
      std::filesystem::create_directory("sub");
      return std::optional<std::string>();
    };
  }
  return c;
}

const std::vector<Case> one_file_cases = [] {
  std::vector<Case> cases;
  for (bool existing : {false, true}) {
    cases.push_back(one_file("SameName", {"-o", "x.bin", "-l", "x.bin"}, "x.bin", existing, false));
    cases.push_back(one_file("ListingSpelledDifferently", {"-o", "x.bin", "-l", "./x.bin"}, "x.bin", existing, true));
    cases.push_back(one_file("ListingFirst", {"-l", "./x.bin", "-o", "x.bin"}, "x.bin", existing, true));
    cases.push_back(
        one_file("OutputSpelledDifferently", {"-o", "sub/../x.bin", "-l", "x.bin"}, "sub/../x.bin", existing, true));
  }
  // Links are tried with an existing file alone, as a hard link can't come before the file it
  // shares.
  cases.push_back(one_file("HardLink", {"-o", "x.bin", "-l", "hard.bin"}, "x.bin", true, true));
  cases.push_back(one_file("SymbolicLink", {"-o", "soft.bin", "-l", "x.bin"}, "soft.bin", true, true));
  return cases;
}();

// sub/ holds 64 files that each include the next: 64 files open at once.
// self.asm includes itself until the nesting bound.
const Case nesting_cases[] = {
    {.name = "SelfInclusionStopsAtTheNestingBound",
     .status = 1,
     .messages =
         [] {
           std::string expected;
           // The faulty DB stands above the %INCLUDE, so each level reports its error before it
           // goes deeper. Levels 1 to 64 open and report; the 64th then fails to open a 65th,
           // which adds the single closing message.
           for (int level = 1; level <= 64; ++level) expected += "Error: bad expression at line 1\n";
           return expected + "Error: cannot open 'self.asm' for input\n";
         },
     .files = {{"self.asm", "DB 1,\n%INCLUDE \"self.asm\"\n"}},
     .command = std::vector<std::string>{"self.asm", "-o", "a.bin"}},
    {.name = "IncludesOneAfterAnotherAreNotNested",
     .source =
         [] {
           std::string source;
           // 100 inclusions exceed the bound of 64, so this passes only if the depth goes down
           // again when an included file ends.
           for (int count = 0; count < 100; ++count) source += "%INCLUDE \"one.asm\"\n";
           return source;
         },
     .bytes = std::string(100, '\x01'),
     .files = {{"one.asm", "DB 1\n"}}},
};

// The words are signed: 0x8000 % 0xFFFF is -32768 % -1 = 0, where an unsigned reading would leave
// 0x8000. The expected quotient of -32768 / -1 is 0 as well, not the 0x8000 that cutting 32768 to
// 16 bits would give. -7 % 2 is -1, stored as FF FF, and 7 % -2 is 1, stored low byte first as 01
// 00. The last case takes the same remainder through a command-line definition.
const Case remainder_cases[] = {
    {.name = "MostNegativeRemainderMinusOne", .source = "DW -32768 % -1\n", .bytes = bytes_from_hex("00 00")},
    {.name = "MostNegativeRemainderMinusOneInHex", .source = "DW 0x8000 % 0xFFFF, 5 % -1\n",
     .bytes = bytes_from_hex("00 00 00 00")},
    {.name = "MostNegativeQuotientMinusOne", .source = "DW -32768 / -1\n", .bytes = bytes_from_hex("00 00")},
    {.name = "RemainderTakesTheSignOfTheLeftOperand", .source = "DW -7 % 2, 7 % -2\n",
     .bytes = bytes_from_hex("FF FF 01 00")},
    {.name = "MostNegativeRemainderMinusOneInADefinition", .source = "DW X\n", .bytes = bytes_from_hex("00 00"),
     .args = {"-dX=-32768%-1"}},
};

// A local label joined to a long global label makes a name no line can hold.
const std::string global(200, 'G');
// 100 characters with its dot, so the joined name has 300, while each source line that uses a part
// of it stays below 255.
const std::string local = "." + std::string(99, 'L');

// The first case puts DB 9 at 0, both labels and DB 1 at 1, and the DW, which stores the label's
// address 1, at 2: four bytes in total. The 300-character definition arrives through the command
// line, where the line limit doesn't apply.
const Case long_name_cases[] = {
    {.name = "NamesLongerThan255CharactersAreListedWhole",
     .source = "DB 9\n" + global + ":\n" + local + ": DB 1\nDW " + local + "\n",
     .bytes = bytes_from_hex("09 01 01 00"),
     .args = {"-d" + std::string(300, 'n') + "=5"},
     .listing = [] {
       // The name given as 300 small letters is listed in capitals and sorts after the labels that
       // begin with G.
       return listing_line(0, "\x09", 1, "DB 9") + listing_line(1, "", 2, global + ":") +
              listing_line(1, "\x01", 3, local + ": DB 1") + listing_line(2, bytes_from_hex("01 00"), 4, "DW " + local) +
              summary(4) + label_section({{global, 1}, {global + local, 1}, {std::string(300, 'N'), 5}});
     }},
    {.name = "NamesLongerThan255CharactersAreReportedWhole",
     .source = global + ":\n" + local + ":\n" + local + ":\n",
     .status = 1,
     .messages = "Error: Redefined label '" + global + local + "' at line 3\n"},
};

using Hazard = CaseTest;

// Hazard is an alias of the shared fixture, which gives these tests a suite name of their own
// without another class.
TEST_P(Hazard, GivesItsExactOutcome) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Counters, Hazard, ::testing::ValuesIn(counter_cases), case_name);
INSTANTIATE_TEST_SUITE_P(WriteFailures, Hazard, ::testing::ValuesIn(write_failure_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Removal, Hazard, ::testing::ValuesIn(removal_cases), case_name);
INSTANTIATE_TEST_SUITE_P(InputAsOutput, Hazard, ::testing::ValuesIn(input_as_output_cases), case_name);
INSTANTIATE_TEST_SUITE_P(OneFile, Hazard, ::testing::ValuesIn(one_file_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Nesting, Hazard, ::testing::ValuesIn(nesting_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Remainder, Hazard, ::testing::ValuesIn(remainder_cases), case_name);
INSTANTIATE_TEST_SUITE_P(LongNames, Hazard, ::testing::ValuesIn(long_name_cases), case_name);

}  // namespace
