// End-to-end tests of the command line and the pass driver: every option and
// every driver message, and what each kind of failure leaves behind.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrel/kestrel.h"
#include "support.h"

namespace {

// The command line is read before the input is opened, and a failure there
// ends the run before any file is written.
Case command_line_failure(const char* name, std::vector<std::string> command, std::string messages) {
  // The source is valid, so the expected message can come only from the arguments. The command is
  // the whole argument list, while cases with .args give just the additional options.
  return {.name = name, .source = "DB 1\n", .status = 1, .messages = std::move(messages), .command = std::move(command)};
}

// Arguments are handled from left to right and the first failure ends the run. Options go by their
// first letter, so -Output repeats -o, and in "-o a.bin -o" the missing value is reported before
// the repetition. A -d expression can use only labels already defined: -dB=A+1 before -dA=1 is not
// constant. The name left of the equals sign is upper-cased but the expression is not, so -dB=a
// does not find A.
const Case command_line_cases[] = {
    command_line_failure("NoArguments", {}, "Typical usage:\nkestrel -f bin input.asm -o input.bin\n"),
    command_line_failure("SecondInputName", {"a.asm", "-o", "a.bin", "b.asm"},
                         "Error: more than one input file name: b.asm\n"),
    command_line_failure("DashFAsTheLastArgument", {"a.asm", "-o", "a.bin", "-f"}, "Error: no argument for -f\n"),
    command_line_failure("DashFWithAnUnknownFormat", {"-f", "exe", "a.asm", "-o", "a.bin"},
                         "Error: only 'bin', 'com' supported for -f (it is 'exe')\n"),
    command_line_failure("DashFValueReportedLowerCased", {"-f", "ExE", "a.asm", "-o", "a.bin"},
                         "Error: only 'bin', 'com' supported for -f (it is 'exe')\n"),
    // Text after the -f letter is ignored; the value is the next argument.
    command_line_failure("DashFValueIsTheNextArgument", {"-fcom", "a.asm", "-o", "a.bin"},
                         "Error: only 'bin', 'com' supported for -f (it is 'a.asm')\n"),
    command_line_failure("BadDashFAfterAGoodOne", {"-f", "com", "-f", "elf", "a.asm", "-o", "a.bin"},
                         "Error: only 'bin', 'com' supported for -f (it is 'elf')\n"),
    command_line_failure("DashOAsTheLastArgument", {"a.asm", "-o"}, "Error: no argument for -o\n"),
    command_line_failure("SecondDashO", {"a.asm", "-o", "a.bin", "-o", "b.bin"},
                         "Error: already a -o argument is present\n"),
    command_line_failure("SecondDashOSpelledDifferently", {"a.asm", "-o", "a.bin", "-Output", "b.bin"},
                         "Error: already a -o argument is present\n"),
    command_line_failure("MissingValueIsFoundBeforeARepeatedDashO", {"a.asm", "-o", "a.bin", "-o"},
                         "Error: no argument for -o\n"),
    command_line_failure("DashLAsTheLastArgument", {"a.asm", "-o", "a.bin", "-l"}, "Error: no argument for -l\n"),
    command_line_failure("SecondDashL", {"a.asm", "-l", "a.lst", "-L", "b.lst", "-o", "a.bin"},
                         "Error: already a -l argument is present\n"),
    command_line_failure("DashDWithAnEmptyExpression", {"-dX=", "a.asm", "-o", "a.bin"},
                         "Error: wrong label definition\n"),
    command_line_failure("DashDWithAnIncompleteExpression", {"-dX=1+", "a.asm", "-o", "a.bin"},
                         "Error: wrong label definition\n"),
    command_line_failure("DashDWithARegisterAsItsValue", {"-dX=AX", "a.asm", "-o", "a.bin"},
                         "Error: wrong label definition\n"),
    command_line_failure("DashDReferringToALaterDashD", {"-dB=A+1", "-dA=1", "a.asm", "-o", "a.bin"},
                         "Error: non-constant label definition\n"),
    command_line_failure("DashDExpressionsAreNotFolded", {"-dA=1", "-dB=a", "a.asm", "-o", "a.bin"},
                         "Error: non-constant label definition\n"),
    command_line_failure("UnknownOptionLetter", {"a.asm", "-z", "-o", "a.bin"}, "Error: unknown argument -z\n"),
    command_line_failure("UnknownOptionWord", {"-quiet"}, "Error: unknown argument -quiet\n"),
    command_line_failure("LoneDash", {"a.asm", "-", "-o", "a.bin"}, "Error: unknown argument -\n"),
    command_line_failure("TheFirstFailingArgumentDecides", {"-q", "a.asm", "b.asm"}, "Error: unknown argument -q\n"),
    command_line_failure("CommandLineIsReadBeforeTheInputIsOpened", {"nosuch.asm", "-z"},
                         "Error: unknown argument -z\n"),
    command_line_failure("NoInputName", {"-o", "a.bin", "-l", "a.lst"}, "No input filename provided\n"),
    command_line_failure("InputThatDoesNotExist", {"nosuch.asm", "-o", "a.bin", "-l", "a.lst"},
                         "Error: cannot open 'nosuch.asm' for input\n"),
    // Noticed after a first pass without errors.
    command_line_failure("NoOutputName", {"a.asm"}, "No output filename provided\n"),
    command_line_failure("NoOutputNameWithAListing", {"a.asm", "-l", "a.lst"}, "No output filename provided\n"),
    {.name = "FirstPassErrorBeforeTheMissingOutputName", .source = "DB 1,\n", .status = 1,
     .messages = "Error: bad expression at line 1\n", .command = std::vector<std::string>{"a.asm"}},
    {.name = "FirstPassErrorBeforeTheMissingOutputNameWithAListing", .source = "DB 1,\n", .status = 1,
     .messages = "Error: bad expression at line 1\n", .command = std::vector<std::string>{"-l", "a.lst", "a.asm"}},
};

// Words are stored low byte first, so the com origin 0100 appears as 00 01. That origin does not
// count for -d: with -f com, -dX=$+1 gives 1 and not 0101. Division by zero in a -d expression
// yields the dividend (7/0 is 7) and modulo yields 0, with no message. A later -d may replace an
// earlier value, but a label in the source with the same name is an error.
const Case option_cases[] = {
    {.name = "BinIsTheDefaultFormat", .source = "DW $, $$\n", .bytes = bytes_from_hex("00 00 00 00")},
    {.name = "DashFComStartsAt0100", .source = "DW $, $$\n", .bytes = bytes_from_hex("00 01 00 01"),
     .args = {"-f", "com"}},
    {.name = "DashFValueAndOptionLetterInCapitals", .source = "DW $\n", .bytes = bytes_from_hex("00 01"),
     .args = {"-F", "COM"}},
    {.name = "TextAfterTheDashFLetterIsIgnored", .source = "DW $\n", .bytes = bytes_from_hex("00 01"),
     .args = {"-fxyz", "com"}},
    {.name = "TheLastDashFCounts", .source = "DW $\n", .bytes = bytes_from_hex("00 01"),
     .args = {"-f", "bin", "-f", "Com"}},
    {.name = "TheLastDashFCountsBackToBin", .source = "DW $\n", .bytes = bytes_from_hex("00 00"),
     .args = {"-f", "com", "-f", "bin"}},
    {.name = "DashDNameIsUpperCased", .source = "DW FOO\n", .bytes = bytes_from_hex("01 00"), .args = {"-dfoo=1"}},
    {.name = "CapitalDashDHexDigitsInEitherCase", .source = "DW FOO\n", .bytes = bytes_from_hex("1F 00"),
     .args = {"-Dfoo=0x1f"}},
    {.name = "DashDWithoutEqualsIsIgnored", .source = "FOO: EQU 7\nDW FOO\n", .bytes = bytes_from_hex("07 00"),
     .args = {"-dFOO"}},
    {.name = "TextAfterTheDashDExpressionIsIgnored", .source = "DW X\n", .bytes = bytes_from_hex("01 00"),
     .args = {"-dX=1)"}},
    {.name = "DashDMayUseAnEarlierDashD", .source = "DW B\n", .bytes = bytes_from_hex("02 00"),
     .args = {"-dA=1", "-dB=A+1"}},
    {.name = "DollarIsZeroWhileTheCommandLineIsRead", .source = "DW X\n", .bytes = bytes_from_hex("01 00"),
     .args = {"-f", "com", "-dX=$+1"}},
    {.name = "DashDDivisionByZeroIsSilent", .source = "DW X, Y\n", .bytes = bytes_from_hex("07 00 00 00"),
     .args = {"-dX=7/0", "-dY=7%0"}},
    {.name = "DashDNameGivenTwiceTakesTheSecondValue", .source = "DW X\n", .bytes = bytes_from_hex("02 00"),
     .args = {"-dX=1", "-dX=2"}},
    {.name = "DashDNameGivenTwiceIsOneLabel", .source = "DW X\n", .bytes = bytes_from_hex("02 00"),
     .args = {"-dx=1", "-dX=2"},
     .listing = [] { return listing_line(0, bytes_from_hex("02 00"), 1, "DW X") + summary(2) + label_section({{"X", 2}}); }},
    {.name = "DashDLabelRedefinedByTheSource", .source = "X: DB 0\n", .status = 1,
     .messages = "Error: Redefined label 'X' at line 1\n", .args = {"-dX=1", "-l", "a.lst"}},
    {.name = "DashDLabelRedefinedByAnEqu", .source = "DB 0\nX: EQU 2\n", .status = 1,
     .messages = "Error: Redefined label 'X' at line 2\n", .args = {"-dx=1", "-l", "a.lst"}},
};

// Old files of the output's and the listing's names. A first pass that finds
// an error ends the run before any file is created, so they stay as they
// were; an error in an output pass deletes both, after the listing was written.
Case failed_run(const char* name, std::string source, std::string messages,
                std::optional<Text> listing = std::nullopt) {
  // Without an expected listing, -l a.lst is passed here, so the run names the old listing and has
  // a chance to overwrite it. With one, the case describes an error in an output pass and leaves
  // .args empty.
  return {.name = name,
          .source = std::move(source),
          .status = 1,
          .messages = std::move(messages),
          .args = listing ? std::vector<std::string>{} : std::vector<std::string>{"-l", "a.lst"},
          .files = {{"a.bin", "old binary"}, {"a.lst", "old listing"}},
          .listing = std::move(listing)};
}

std::string far_data() {
  std::string data = "DW 0";  // 128 bytes: too far for a short jump
  // The count starts at 1 because the first zero is already in the string: 64 words make 128
  // bytes. A two-byte JZ at 0 counts its distance from 2, so a target at 0x82 is 128 away, one
  // more than the largest forward displacement of 127.
  for (int item = 1; item < 64; ++item) data += ",0";
  return data;
}

// Builds the listing of consecutive source lines that emit no bytes. They all show the same
// address, and only the line number goes up, from first_number.
std::string equ_lines(const std::vector<std::string>& lines, unsigned address, int first_number) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += listing_line(address, "", first_number + static_cast<int>(i), lines[i]);
  return out;
}

// A message met in an output pass also stands in the listing, just before the line it belongs to,
// and is counted in the summary. The line still gets bytes: 5/0 lists 05, the dividend, and 5%0
// lists zero.
const Case failed_run_cases[] = {
    // Printed once: the run ends after the first pass.
    failed_run("BadExpression", "DB 1,\nDB 2\n", "Error: bad expression at line 1\n"),
    failed_run("RedefinedLabel", "A:\nDB 1\nA:\n", "Error: Redefined label 'A' at line 3\n"),
    failed_run("ExtraCharacters", "DB 1 2\n", "Error: extra characters at end of line 1\n"),
    failed_run("UndefinedInstruction", "FOO 5%3 ; 100%\n", "Error: Undefined instruction 'FOO 5%3 ; 100%' at line 1\n"),
    failed_run("SeveralErrors", "%INCLUDE \"nope.asm\"\nDB 1,\nDB \"x\n",
               "Error: cannot open 'nope.asm' for input\nError: bad expression at line 2\n"
               "Error: unterminated string at line 3\n"),
    failed_run("ShortJumpThatTurnsOutTooLong", "JZ TARGET\n" + far_data() + "\nTARGET:\n",
               "Error: short jump too long at line 1\n", [] {
                 // The displacement byte 80 is the low byte of the distance 128; the bytes are
                 // listed although the jump is refused.
                 return "Error: short jump too long at line 1\n" + listing_line(0, "\x74\x80", 1, "JZ TARGET") +
                        listing_line(2, std::string(128, '\0'), 2, far_data()) + listing_line(0x82, "", 3, "TARGET:") +
                        summary(130, 1) + label_section({{"TARGET", 0x82}});
               }),
    failed_run("DivisionByZero", "DB 1\nDB 5/0\n", "Error: division by zero at line 2\n", [] {
      // The listing has two bytes in the summary, 01 and the 05 left by the failed division,
      // together with one error.
      return listing_line(0, "\x01", 1, "DB 1") + "Error: division by zero at line 2\n" +
             listing_line(1, "\x05", 2, "DB 5/0") + summary(2, 1);
    }),
    failed_run("ModuloByZero", "DW 5%0\n", "Error: modulo by zero at line 1\n", [] {
      return "Error: modulo by zero at line 1\n" + listing_line(0, std::string(2, '\0'), 1, "DW 5%0") + summary(2, 1);
    }),
    // Y is 0xFFFF in the first pass and becomes 0 in the first output pass.
    failed_run("ErrorMetOnlyInTheSecondOutputPass", "DB 1/Y\nY: EQU Z-1\nZ: EQU 1\n",
               "Error: division by zero at line 1\n", [] {
                 return "Error: division by zero at line 1\n" + listing_line(0, "\x01", 1, "DB 1/Y") +
                        equ_lines({"Y: EQU Z-1", "Z: EQU 1"}, 1, 2) + summary(1, 1) +
                        label_section({{"Y", 0}, {"Z", 1}});
               }),
    // A pass in which a label moved writes no summary.
    failed_run("LabelThatNeverSettles", "X: EQU X+1\nDB X\n", "Aborted: Couldn't stabilize moving label\n", [] {
      // X grows by one in each pass: 1 after the first pass and 2 to 6 in the five output passes.
      // DB X follows the EQU and sees the new value, hence the byte 06 in the last listing.
      return listing_line(std::nullopt, "", 1, "X: EQU X+1") + listing_line(0, "\x06", 2, "DB X");
    }),
    failed_run("LabelsMovingInFiveOutputPasses",
               "DB L1\nL1: EQU L2\nL2: EQU L3\nL3: EQU L4\nL4: EQU L5\nL5: EQU L6\nL6: EQU 5\n",
               "Aborted: Couldn't stabilize moving label\n", [] {
                 // Each label copies the one defined after it, so the 5 climbs one step per pass:
                 // L6 has it after the first pass, L5 after the first output pass, and L1 only in
                 // the fifth. DB L1 is read before that last move, so it still lists 0, and since
                 // a label moved in the fifth pass the run is given up.
                 return listing_line(0, std::string(1, '\0'), 1, "DB L1") +
                        equ_lines({"L1: EQU L2", "L2: EQU L3", "L3: EQU L4", "L4: EQU L5", "L5: EQU L6", "L6: EQU 5"}, 1, 2);
               }),
};

// The CMP shrinks from the 81 to the 83 form once DATA is known, so in the
// first output pass TARGET still has its first-pass value, one byte too far
// for the short JZ. That pass is repeated, and only the last pass's messages
// count. The listing holds the last output pass only.
const Case pass_cases[] = {
    {.name = "MessagesOfAPassWhoseLabelsMovedAreNotFinal",
     .source = "JZ TARGET\nCMP WORD [DATA], 5\nTIMES 122 NOP\nTARGET: NOP\nDATA: DW 0\n",
     .bytes = bytes_from_hex("74 7F 83 3E 82 00 05") + std::string(123, '\x90') + std::string(2, '\0')},
    {.name = "ShortJumpThatStaysTooLongOnceTheLabelsSettle",
     .source = "JZ TARGET\nCMP WORD [DATA], 5\nTIMES 200 NOP\nTARGET: NOP\nDATA: DW 0\n",
     .status = 1,
     .messages = "Error: short jump too long at line 1\n"},
    {.name = "ProgramBytesEqualOutputSizeAfterSeveralPasses",
     .source = "START: DW SIZE\nDB \"Several passes\"\nSIZE: EQU LAST-START\nLAST: EQU FINAL\nFINAL: EQU END\n"
               "DB 1,2,3\nEND:\n",
     .bytes = std::string("\x13\x00Several passes\x01\x02\x03", 19),
     .listing = [] {
       return listing_line(0, std::string("\x13\x00", 2), 1, "START: DW SIZE") +
              listing_line(2, "Several passes", 2, "DB \"Several passes\"") +
              listing_line(0x10, "", 3, "SIZE: EQU LAST-START") + listing_line(0x10, "", 4, "LAST: EQU FINAL") +
              listing_line(0x10, "", 5, "FINAL: EQU END") + listing_line(0x10, "\x01\x02\x03", 6, "DB 1,2,3") +
              listing_line(0x13, "", 7, "END:") + summary(19) +
              label_section({{"END", 0x13}, {"FINAL", 0x13}, {"LAST", 0x13}, {"SIZE", 0x13}, {"START", 0}});
     }},
};

// Names that only a disk can refuse: missing directories, directories.
std::optional<std::string> make_sub() {
  // Creates a real directory named sub, which the cases then give as the input or the output;
  // opening it as a file must fail.
  std::filesystem::create_directory("sub");
  return std::nullopt;
}

// Where there is a source it is valid, so the run gets past the first pass and reaches the opening
// of its result files. The input case needs no source, because it fails before reading one.
const Case unopenable_cases[] = {
    {.name = "InputIsADirectory", .status = 1, .messages = "Error: cannot open 'sub' for input\n",
     .command = std::vector<std::string>{"sub", "-o", "a.bin", "-l", "a.lst"}, .prepare = make_sub},
    {.name = "ListingInAMissingDirectory", .source = "DB 1\n", .status = 1,
     .messages = "Error: couldn't open 'nodir/a.lst' as listing file\n",
     .command = std::vector<std::string>{"a.asm", "-o", "a.bin", "-l", "nodir/a.lst"}, .prepare = disk_only},
    // The listing is opened first, so its message wins.
    {.name = "OutputAndListingInAMissingDirectory", .source = "DB 1\n", .status = 1,
     .messages = "Error: couldn't open 'nodir/a.lst' as listing file\n",
     .command = std::vector<std::string>{"a.asm", "-o", "nodir/a.bin", "-l", "nodir/a.lst"}, .prepare = disk_only},
    {.name = "OutputIsADirectory", .source = "DB 1\n", .status = 1,
     .messages = "Error: couldn't open 'sub' as output file\n",
     .command = std::vector<std::string>{"a.asm", "-o", "sub"}, .prepare = make_sub},
};

using CommandLine = CaseTest;

// One test body serves all five tables below; a case differs only in its data.
TEST_P(CommandLine, GivesItsExactOutcome) { check_case(GetParam()); }

// The first argument becomes the prefix of the test names, so the five instantiations stay apart
// and a case name needs to be unique only within its own table.
INSTANTIATE_TEST_SUITE_P(Failures, CommandLine, ::testing::ValuesIn(command_line_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Options, CommandLine, ::testing::ValuesIn(option_cases), case_name);
INSTANTIATE_TEST_SUITE_P(FailedRuns, CommandLine, ::testing::ValuesIn(failed_run_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Passes, CommandLine, ::testing::ValuesIn(pass_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Unopenable, CommandLine, ::testing::ValuesIn(unopenable_cases), case_name);

// -f, -o and -l take the next argument, whatever it looks like.
TEST(CommandLineValues, MayBeginWithADash) {
  // Read in pairs: -l takes "-o" as the listing's name, then -output counts as -o and takes
  // "-x.bin" as the output's name. An option scanner that refused values with a dash would stop at
  // the first pair.
  const Case c = {.name = "DashValues",
                  .source = "DB 1\n",
                  .command = std::vector<std::string>{"a.asm", "-l", "-o", "-output", "-x.bin"}};
  const Outcome memory = run_case(c, Where::memory);
  // Stops here if the run itself could not be carried out, since the other fields would then mean
  // nothing.
  ASSERT_EQ(memory.failure, "");
  EXPECT_EQ(memory.status, 0);
  EXPECT_EQ(memory.messages, "");
  // The two lookups below use at(), which throws for a missing name, so the count is asserted
  // first. It also shows that nothing but the output and the listing is left.
  ASSERT_EQ(memory.left.size(), 2u);
  EXPECT_EQ(hex_bytes(memory.left.at("-x.bin")), "01");
  EXPECT_EQ(memory.left.at("-o"), listing_line(0, "\x01", 1, "DB 1") + summary(1));
  // The same case is run again with files on disk, and its outcome has to agree with the one in
  // memory.
  expect_agreement(memory, run_case(c, Where::disk));
}

// Nothing of one run (its -d labels, its counters, its files) reaches the next.
TEST(RepeatedRuns, ShareNothingInOneProcess) {
  // One set of files and one printed sink serve all three runs, while each run gets its own
  // message sink so that its messages can be checked alone.
  kestrel::MemoryFiles files;
  kestrel::StringSink printed;
  files.set("a.asm", "DW X\n");
  kestrel::StringSink first;
  EXPECT_EQ(kestrel::run({"-dX=3", "a.asm", "-o", "a.bin", "-l", "a.lst"}, files, first, printed), 0);
  EXPECT_EQ(first.text, "");
  // find() gives a null pointer for a missing file, so the pointer is asserted before it is
  // dereferenced; the same is done after the third run.
  ASSERT_NE(files.find("a.bin"), nullptr);
  EXPECT_EQ(hex_bytes(*files.find("a.bin")), "03 00");

  files.set("a.asm", "X: DW X\nDB 1/0\n");
  kestrel::StringSink second;
  EXPECT_EQ(kestrel::run({"a.asm", "-o", "a.bin", "-l", "a.lst"}, files, second, printed), 1);
  EXPECT_EQ(second.text, "Error: division by zero at line 2\n");

  // A clean source follows a failed run: an error count carried over would show in the status or
  // in the summary, and an old X would show in the bytes, which must be 00 00 and not 03 00.
  files.set("a.asm", "X: DW X\n");
  kestrel::StringSink third;
  EXPECT_EQ(kestrel::run({"a.asm", "-o", "a.bin", "-l", "a.lst"}, files, third, printed), 0);
  EXPECT_EQ(third.text, "");
  ASSERT_NE(files.find("a.bin"), nullptr);
  EXPECT_EQ(hex_bytes(*files.find("a.bin")), "00 00");
  ASSERT_NE(files.find("a.lst"), nullptr);
  EXPECT_EQ(*files.find("a.lst"), listing_line(0, std::string(2, '\0'), 1, "X: DW X") + summary(2) +
                                      label_section({{"X", 0}}));
  // Checked once at the end, as the sink collects from all three runs: none of them may print
  // anything there.
  EXPECT_EQ(printed.text, "");
}

// Adds to the temporary directory a way to start the real program, for what the in-process run()
// cannot show: the exit status of the process and the separation of its two output streams.
class DriverTest : public TempDirTest {
 protected:
  // Runs the built executable through the shell, capturing both streams.
  int run_binary(const std::string& args) const {
    // The path is quoted in case it holds blanks, but args is left bare so that the shell splits
    // it into arguments. Standard input comes from /dev/null, so the program cannot wait for a
    // terminal.
    std::string command = std::string("'") + KESTREL_BINARY + "' " + args + " >stdout.txt 2>stderr.txt </dev/null";
    int status = std::system(command.c_str());
    // A program ended by a signal gives -1, which matches none of the expected statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The listing is opened just before the output: when the output then cannot
// be created, no listing is left, and an earlier one stays as it was.
TEST_F(DriverTest, OutputThatCannotBeCreatedLeavesNoListing) {
  write_file("a.asm", "DB 1\n");
  // The order matters: the round without an earlier listing has to come first, because the second
  // round writes a.lst and leaves it in the directory.
  for (const bool earlier_listing : {false, true}) {
    SCOPED_TRACE(earlier_listing ? "with an earlier listing" : "without an earlier listing");
    if (earlier_listing) write_file("a.lst", "old listing");
    RunResult result = run({"a.asm", "-o", "nodir/a.bin", "-l", "a.lst"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.messages, "Error: couldn't open 'nodir/a.bin' as output file\n");
    // One check covers both rounds: the listing exists afterwards exactly if it existed before.
    EXPECT_EQ(exists("a.lst"), earlier_listing);
    if (earlier_listing) EXPECT_EQ(read_file("a.lst"), "old listing");
  }
}

TEST_F(DriverTest, ExecutableWritesMessagesToStandardErrorOnly) {
  struct BinaryRun {
    const char* source;
    const char* args;
    int status;
    const char* messages;
    bool output_left;
  };
  // The four rows are a usage failure, a success, an error in the first pass and an error in an
  // output pass. Only the success may leave a.bin.
  const BinaryRun runs[] = {
      {"DB 1\n", "", 1, "Typical usage:\nkestrel -f bin input.asm -o input.bin\n", false},
      {"DB 1\n", "a.asm -o a.bin -l a.lst", 0, "", true},
      {"DB 1,\n", "a.asm -o a.bin -l a.lst", 1, "Error: bad expression at line 1\n", false},
      {"DB 1/0\n", "a.asm -o a.bin -l a.lst", 1, "Error: division by zero at line 1\n", false},
  };
  for (const BinaryRun& c : runs) {
    SCOPED_TRACE(c.source);
    write_file("a.asm", c.source);
    EXPECT_EQ(run_binary(c.args), c.status);
    // Empty even for the usage text and for a successful run; whatever the program has to say is
    // expected in stderr.txt.
    EXPECT_EQ(read_file("stdout.txt"), "");
    EXPECT_EQ(read_file("stderr.txt"), c.messages);
    EXPECT_EQ(exists("a.bin"), c.output_left);
    if (c.output_left) {
      EXPECT_EQ(hex_bytes(read_file("a.bin")), "01");
    }
    // Clears the results before the next row. An error in the first pass leaves existing files
    // alone, so the a.bin of the successful row would otherwise still be there and fail the check
    // of the row after it. Removing a file that does not exist is no error.
    for (const char* name : {"a.bin", "a.lst"}) std::filesystem::remove(name);
  }
}

}  // namespace
