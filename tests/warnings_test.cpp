// Warnings, off unless asked for: -Wundefined, -Wrange, -Wall and -Werror.
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

// `bytes` is the expected output in hex. The status is not set here and keeps the default of Case.
Case warning(std::string name, std::vector<std::string> options, std::string source, std::string messages,
             const char* bytes) {
  return {.name = std::move(name),
          .source = std::move(source),
          .messages = std::move(messages),
          .bytes = bytes_from_hex(bytes),
          .args = std::move(options)};
}

// Each row appends the line number and a newline. The definition must stay above the arrays that
// use it, because objects in one file are initialised in order.
const std::string range = "Warning: byte value out of range at line ";

// An undefined label counts as 0, so NOSUCH+1 still gives 01. A value outside -128 to 255 keeps
// its low byte: 300 is 0x12C and gives 2C, -129 gives 7F, -200 gives 38. Two bad items on one line
// give two messages, as in "DB 256, 255, -128, -129", where only the first and the fourth are out
// of range.
const Case warning_cases[] = {
    warning("DwOfALabelDefinedNowhere", {"-Wundefined"}, "DW NOSUCH\n", "Warning: undefined label 'NOSUCH' at line 1\n",
            "00 00"),
    warning("EachDbItemThatReadsOne", {"-Wundefined"}, "DB 1, NOSUCH+1, OTHER\n",
            "Warning: undefined label 'NOSUCH' at line 1\nWarning: undefined label 'OTHER' at line 1\n", "01 01 00"),
    warning("AnEquValue", {"-Wundefined"}, "X: EQU NOSUCH + 1\nDW X\n", "Warning: undefined label 'NOSUCH' at line 1\n",
            "01 00"),
    warning("ALocalLabelByItsFullName", {"-Wundefined"}, "G:\n.a: DW .b\n", "Warning: undefined label 'G.B' at line 2\n",
            "00 00"),
    warning("OncePerTimesRepetition", {"-Wundefined"}, "TIMES 2 DB NOSUCH\n",
            "Warning: undefined label 'NOSUCH' at line 1\nWarning: undefined label 'NOSUCH' at line 1\n", "00 00"),
    warning("AForwardReferenceIsDefined", {"-Wundefined"}, "DW LATER\nLATER: DB 0\n", "", "02 00 00"),
    warning("AByteOutOfRangeIsNotLookedAt", {"-Wundefined"}, "DB 300\n", "", "2C"),
    warning("An8BitRegisterImmediate", {"-Wrange"}, "MOV AL, 300\n", range + "1\n", "B0 2C"),
    warning("DbItemsOutsideMinus128To255", {"-Wrange"}, "DB 256, 255, -128, -129, \"\\377\"\n",
            range + "1\n" + range + "1\n", "00 FF 80 7F FF"),
    warning("AnImmediateForcedToAByte", {"-Wrange"}, "ADD BX, BYTE 300\n", range + "1\n", "83 C3 2C"),
    warning("AnInterruptNumber", {"-Wrange"}, "INT 0x121\n", range + "1\n", "CD 21"),
    warning("AByteInMemory", {"-Wrange"}, "MOV BYTE [BX], -200\n", range + "1\n", "C6 07 38"),
    warning("APortNumber", {"-Wrange"}, "OUT 0x100, AL\n", range + "1\n", "E6 00"),
    warning("AValueKnownOnlyInTheOutputPass", {"-Wrange"}, "MOV AL, X\nX: EQU 300\n", range + "1\n", "B0 2C"),
    warning("SixteenBitValuesAreNot8BitImmediates", {"-Wrange"}, "DW 300\nMOV AX, 300\nADD BX, 200\nRET 300\n", "",
            "2C 01 B8 2C 01 81 C3 C8 00 C2 2C 01"),
    warning("TheEdgesOfTheRange", {"-Wrange"}, "CMP AL, -128\nCMP AL, 255\nCMP AL, 'A'\n", "", "3C 80 3C FF 3C 41"),
    warning("AnUndefinedLabelIsNotLookedAt", {"-Wrange"}, "DW NOSUCH\n", "", "00 00"),
    warning("WallGivesBoth", {"-Wall"}, "DB 300\nDW NOSUCH\n",
            range + "1\nWarning: undefined label 'NOSUCH' at line 2\n", "2C 00 00"),
    warning("WallInCapitals", {"-WALL"}, "DB 300\n", range + "1\n", "2C"),
    warning("WerrorAloneAsksForNoWarning", {"-Werror"}, "DB 300\nDW NOSUCH\n", "", "2C 00 00"),
    warning("NothingWithoutAnOption", {}, "DB 300\nDW NOSUCH\nMOV AL, 300\n", "", "2C 00 00 B0 2C"),
};

using Warnings = CaseTest;

// Warnings never change the bytes: each program also assembles without them.
TEST_P(Warnings, AreGivenAndChangeNoByte) {
  const Case& c = GetParam();
  check_case(c);
  // The options and the messages are left out here while the bytes stay, so a warning option that
  // altered the output would fail one of the two checks.
  check_case({.name = c.name, .source = c.source, .bytes = c.bytes});
}

// GoogleTest needs the names that case_name returns to be unique within the suite and made of
// letters, digits and underscores, which limits how a row may be named.
INSTANTIATE_TEST_SUITE_P(Options, Warnings, ::testing::ValuesIn(warning_cases), case_name);

// The message quotes what follows "-W": "-Wno-range" gives 'no-range', and a bare "-W" gives ''
// because substr at the very end is empty. An option shorter than two characters would make substr
// throw.
Case unknown_warning(std::string name, const std::string& option) {
  return {.name = std::move(name),
          .source = "DB 1\n",
          .status = 1,
          .messages = "Error: only 'all', 'error', 'range', 'undefined' supported for -W (it is '" + option.substr(2) +
                      "')\n",
          .args = {option}};
}

// These rows also fix the status or the listing, which warning() has no parameter for. In the
// first listing each warning stands above the line it is about, and the totals count 2 warnings, 0
// errors and 3 bytes (2C, 00, 00).
const Case run_cases[] = {
    {.name = "AreCopiedIntoTheListingAndCounted",
     .source = "DB 300\nDW NOSUCH\n",
     .messages = range + "1\nWarning: undefined label 'NOSUCH' at line 2\n",
     .bytes = bytes_from_hex("2C 00 00"),
     .args = {"-Wall"},
     .listing = "Warning: byte value out of range at line 1\n"
                "0000  2C                00001 DB 300\n"
                "Warning: undefined label 'NOSUCH' at line 2\n"
                "0001  0000              00002 DW NOSUCH\n"
                "\n"
                "00000 ERRORS FOUND\n"
                "00002 WARNINGS FOUND\n"
                "\n"
                "00003 PROGRAM BYTES\n"
                "\n"},
    // The run fails in the output pass, after writing the listing.
    {.name = "UnderWerrorFailTheRunAndLeaveNoFile",
     .source = "DB 1\nMOV AL, 300\n",
     .status = 1,
     .messages = range + "2\n",
     .args = {"-Wrange", "-Werror"},
     .listing = [] {
       // DB 1 takes offset 0 and MOV AL, 300 the two bytes from offset 1, which makes the 3 in the
       // summary. The warning is still counted as a warning, with 0 errors, although -Werror turns
       // the status into 1.
       return listing_line(0, "\x01", 1, "DB 1") + range + "2\n" + listing_line(1, "\xB0\x2C", 2, "MOV AL, 300") + summary(3, 0, 1);
     }},
    unknown_warning("AnUnknownNameIsACommandLineError", "-Wfoo"),
    unknown_warning("AnEmptyNameIsACommandLineError", "-W"),
    unknown_warning("ANegatedNameIsACommandLineError", "-Wno-range"),
};

using WarningRuns = CaseTest;

// One check per row, without the second run that Warnings makes: three rows expect the option
// itself to be refused, so dropping it would change the outcome.
TEST_P(WarningRuns, GiveTheirExactOutcome) { check_case(GetParam()); }

// Warnings and WarningRuns are the same fixture type under two names. GoogleTest forms suites by
// the name written in TEST_P, so each table feeds only its own test.
INSTANTIATE_TEST_SUITE_P(Runs, WarningRuns, ::testing::ValuesIn(run_cases), case_name);

}  // namespace
