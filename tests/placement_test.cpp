// Placement directives end to end: ORG, ALIGN, TIMES, INCBIN, USE16 and CPU,
// with the bytes they place, their messages and the listing's address column.
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

using PlacementCase = Case;

// The parentheses matter: braces would make the two arguments a list of characters instead of a
// count and a fill byte.
std::string repeated(std::size_t count, char byte) { return std::string(count, byte); }

// The result includes zero, carriage return, line feed and 0x1A, the values that text-mode copying
// or zero-terminated strings would change or stop at.
std::string all_byte_values() {
  std::string bytes;
  // The counter is an int because a char could not reach 256 and the loop would not end. The cast
  // then maps 128 to 255 onto the upper byte values.
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

// An ORG met before the origin is settled sets the address and places nothing; a later one fills
// with zeros up to its value. After DB 1, ORG 4 therefore adds 4 - 1 = 3 zeros. Addresses compare
// as signed 16-bit numbers, so 0x8000 counts as lower than 1, while the fill from 0x8001 to 0x7FFF
// takes 0xFFFE = 65534 bytes. A backward address still has the rest of its line checked; a bad
// expression or undefined label does not. The designated fields must follow the order in which
// Case declares them.
const PlacementCase org_cases[] = {
    {.name = "FirstLineSettlesOrigin",
     .source = "ORG 0x100\nDW $, $$\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("00 01 00 01")},
    {.name = "SettlingReplacesComOrigin",
     .source = "ORG 0x7C00\nDW $$\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("00 7C"), .args = {"-f", "com"}},
    {.name = "SettlingToZeroInComFormat",
     .source = "ORG 0\nL: DW L, $$\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("00 00 00 00"), .args = {"-f", "com"}},
    // The label settles the origin at 0 first, so the ORG fills.
    {.name = "LabelBeforeOrgFills",
     .source = "START: ORG 0x100\nDW START, $$\n",
     .status = 0, .messages = "", .bytes = repeated(256, 0) + bytes_from_hex("00 00 00 00")},
    {.name = "FillsUpToValue",
     .source = "DB 1\nORG 4\nDB 2\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 00 00 00 02")},
    {.name = "SecondOrgFills",
     .source = "ORG 0x100\nORG 0x103\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("00 00 00 01")},
    {.name = "ToCurrentAddressEmitsNothing",
     .source = "DB 1\nORG 1\nDB 2\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 02")},
    {.name = "ValueOfLabelAbove",
     .source = "FOUR: EQU 4\nDB 1\nORG FOUR\nDB 2\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 00 00 00 02")},
    // From 0x8001 (negative) up to 0x7FFF (positive) the fill wraps through 0.
    {.name = "FillFromNegativeAddressWraps",
     .source = "ORG 0x8000\nDB 1\nORG 0x7FFF\n",
     .status = 0, .messages = "", .bytes = "\x01" + repeated(65534, 0)},
    {.name = "BackwardAddress",
     .source = "DB 1, 2\nORG 1\nDB 3\n",
     .status = 1, .messages = "Error: Backward address at line 2\n"},
    {.name = "BackwardAddressStillChecksEndOfLine",
     .source = "DB 1, 2\nORG 1 junk\n",
     .status = 1,
     .messages = "Error: Backward address at line 2\n"
                 "Error: extra characters at end of line 2\n"},
    {.name = "Value0x8000IsNegative",
     .source = "DB 1\nORG 0x8000\n",
     .status = 1, .messages = "Error: Backward address at line 2\n", .args = {"-f", "com"}},
    {.name = "MissingExpression",
     .source = "ORG\n",
     .status = 1, .messages = "Error: Bad expression at line 1\n"},
    {.name = "BadExpressionHasNoEndOfLineCheck",
     .source = "DB 0\nORG (1 junk\nORG AX\n",
     .status = 1,
     .messages = "Error: Bad expression at line 2\nError: Bad expression at line 3\n"},
    {.name = "LabelDefinedBelow",
     .source = "ORG LATER\nLATER: DB 1\n",
     .status = 1, .messages = "Error: Cannot use undefined labels at line 1\n"},
    {.name = "UndefinedLabelHasNoEndOfLineCheck",
     .source = "ORG NOSUCH junk\n",
     .status = 1, .messages = "Error: Cannot use undefined labels at line 1\n"},
    {.name = "ExtraCharacters",
     .source = "ORG 0x100 junk\nDB 1\n",
     .status = 1, .messages = "Error: extra characters at end of line 1\n"},
};

// The expected padding follows address + step - address % step with signed 16-bit values, and
// nothing is placed if that target is not above the address. At 0x101 with step 4 the remainder is
// 1, so 3 bytes of 0x90 follow; at 0x100 it is 0, so a full 4 do. At 0x8001, which reads as
// -32767, step 16 leaves remainder -15 and pads 16 + 15 = 31 bytes. With step 0x100 at 0x7FF0 the
// target is 0x8000, a negative number, so nothing is padded. A step of 0 has no remainder and is
// refused as a bad expression.
const PlacementCase align_cases[] = {
    {.name = "PadsToNextMultiple",
     .source = "ORG 0x101\nALIGN 4\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("90 90 90 01")},
    {.name = "PadsAFullStepWhenAligned",
     .source = "ORG 0x100\nALIGN 4\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("90 90 90 90 01")},
    {.name = "StepOfOne",
     .source = "ORG 0x100\nALIGN 1\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("90 01")},
    {.name = "NegativeStepPadsNothing",
     .source = "ORG 0x101\nALIGN -4\nALIGN -1\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    // The target 0x8000 reads as negative.
    {.name = "TargetPast0x7FFFPadsNothing",
     .source = "ORG 0x7FF0\nALIGN 0x100\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    {.name = "NegativeAddress",
     .source = "ORG 0x8001\nALIGN 16\nDB 1\n",
     .status = 0, .messages = "", .bytes = repeated(31, '\x90') + "\x01"},
    // A later ORG 1 would report a backward address had anything been padded.
    {.name = "StepOfZeroIsBadExpression",
     .source = "DB 1\nALIGN 0\nORG 1\nDB 2\n",
     .status = 1, .messages = "Error: Bad expression at line 2\n"},
    {.name = "MinusOneAt0x8000PadsNothing",
     .source = "ORG 0x8000\nALIGN -1\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    {.name = "MissingExpression",
     .source = "ALIGN\n",
     .status = 1, .messages = "Error: Bad expression at line 1\n"},
    {.name = "BadExpressionHasNoEndOfLineCheck",
     .source = "ALIGN ( junk\n",
     .status = 1, .messages = "Error: Bad expression at line 1\n"},
    {.name = "LabelDefinedBelow",
     .source = "ALIGN N\nN: EQU 4\n",
     .status = 1, .messages = "Error: Cannot use undefined labels at line 1\n"},
    {.name = "ExtraCharacters",
     .source = "ORG 1\nALIGN 2 junk\n",
     .status = 1, .messages = "Error: extra characters at end of line 2\n"},
    // Before the origin is settled ALIGN works from the address that the
    // previous pass left: 1 after the first pass here.
    {.name = "BeforeOriginInBinFormat",
     .source = "ALIGN 4\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("90 90 90 01")},
    {.name = "BeforeOriginInComFormat",
     .source = "ALIGN 2\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("90 01"), .args = {"-f", "com"}},
    {.name = "LabelOnTheLineSettlesOrigin",
     .source = "L: ALIGN 4\nDW L\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("90 90 90 90 00 01"),
     .args = {"-f", "com"}},
};

// The count is evaluated once as a 16-bit number, so 0x10002 repeats twice and -1 gives 65535
// repetitions. The statement is then assembled again at each new address: in com format, three DW
// $ start at 0x100, 0x102 and 0x104 and store those values. Two CALL X after six bytes of jumps
// end at 9 and 12, which gives the displacements -9 (F7 FF) and -12 (F4 FF). Messages repeat with
// each repetition, but a count of 0 never looks at the statement, so even FOO passes. Directives
// such as ORG, ALIGN or a second TIMES are not accepted after the count.
const PlacementCase times_cases[] = {
    {.name = "DollarIsReadInEveryRepetition",
     .source = "TIMES 3 DW $\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("00 01 02 01 04 01"),
     .args = {"-f", "com"}},
    {.name = "InstructionOperandsAreReadInEveryRepetition",
     .source = "TIMES 3 MOV AX, $\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("B8 00 00 B8 03 00 B8 06 00")},
    {.name = "RelativeJumpsInEveryRepetition",
     .source = "X: TIMES 3 JMP SHORT X\nTIMES 2 CALL X\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("EB FE EB FC EB FA E8 F7 FF E8 F4 FF")},
    // The 65th jump no longer reaches X with a byte.
    {.name = "JumpFormChangesInTheLastRepetition",
     .source = "X: TIMES 65 JMP X\n",
     .status = 0, .messages = "", .bytes = [] {
       std::string bytes;
       // Jump i starts at 2 * i and ends two bytes later, so its distance back to X is -2 * i - 2.
       // For i = 63 that is -128, the lowest value a signed byte holds. The braces build a string
       // of exactly these two characters, and the cast is needed because they do not allow
       // narrowing from int.
       for (int i = 0; i < 64; ++i) bytes += std::string{'\xEB', static_cast<char>(-2 * i - 2)};
       // The 65th jump starts at 128 and needs three bytes, so it ends at 131. Its displacement of
       // -131 is 0xFF7D, stored low byte first.
       return bytes + bytes_from_hex("E9 7D FF");
     }},
    // More bytes than a listing line shows, in an output pass.
    {.name = "LongStatementInEveryRepetition",
     .source = "TIMES 3 DB 1,2,3,4,5,6,7,8,9\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 02 03 04 05 06 07 08 09 01 02 03 04 05 06 07 08 09 "
                                                           "01 02 03 04 05 06 07 08 09"),
     .listing = listing_line(0, bytes_from_hex("01 02 03 04 05 06 07 08"), 1, "TIMES 3 DB 1,2,3,4,5,6,7,8,9") +
                summary(27)},
    // Messages that only an output pass gives, once a repetition: held
    // until the pass ends, and copied into the listing.
    {.name = "OutputPassMessagesInEveryRepetition",
     .source = "NOP\nTIMES 3 DB 1/0\nTIMES 2 DB 300\n",
     .status = 1,
     .messages = "Error: division by zero at line 2\nError: division by zero at line 2\n"
                 "Error: division by zero at line 2\nWarning: byte value out of range at line 3\n"
                 "Warning: byte value out of range at line 3\n",
     .args = {"-Wrange"}},
    {.name = "OutputPassMessagesInEveryRepetitionListed",
     .source = "NOP\nTIMES 3 DB 1/0\nTIMES 2 DB 300\n",
     .status = 1,
     .messages = "Error: division by zero at line 2\nError: division by zero at line 2\n"
                 "Error: division by zero at line 2\nWarning: byte value out of range at line 3\n"
                 "Warning: byte value out of range at line 3\n",
     .args = {"-Wrange"},
     .listing = [] {
       // The two kinds of message are kept apart because the listing shows each group directly
       // above the source line that caused it, not all of them together.
       std::string division, range;
       for (int i = 0; i < 3; ++i) division += "Error: division by zero at line 2\n";
       for (int i = 0; i < 2; ++i) range += "Warning: byte value out of range at line 3\n";
       // The statements place 1, 3 and 2 bytes, so they start at 0, 1 and 4 and add up to 6. The
       // ",," is the pair of bytes left by 300: 0x12C cut to 0x2C, the code of a comma. The
       // summary also counts three errors and two warnings, one for each repetition.
       return listing_line(0, "\x90", 1, "NOP") + division + listing_line(1, "\x01\x01\x01", 2, "TIMES 3 DB 1/0") +
              range + listing_line(4, ",,", 3, "TIMES 2 DB 300") + summary(6, 3, 2);
     }},
    {.name = "PrefixedInstruction",
     .source = "TIMES 2 REP MOVSB\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("F3 A4 F3 A4")},
    {.name = "CountOfZeroNeverReadsStatement",
     .source = "TIMES 0 FOO\n",
     .status = 0, .messages = "", .bytes = ""},
    {.name = "CountAlone",
     .source = "TIMES 4\nTIMES 4 ; nothing\n",
     .status = 0, .messages = "", .bytes = ""},
    {.name = "CountOfMinusOneIs65535",
     .source = "TIMES -1 DB 7\n",
     .status = 0, .messages = "", .bytes = repeated(65535, 7)},
    {.name = "CountIsSixteenBit",
     .source = "TIMES 0x10002 DB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 01")},
    {.name = "CountOfLabelAbove",
     .source = "N: EQU 2\nTIMES N * 2 NOP\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("90 90 90 90")},
    {.name = "CountUsesDollar",
     .source = "DB 1\nTIMES 4 - $ DB 0\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 00 00 00")},
    {.name = "LabelOnTheLine",
     .source = "ORG 5\nL: TIMES 2 DB L\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("05 05")},
    // ALIGN pads a full step from 0x100 only if the origin was settled.
    {.name = "CountOfZeroSettlesOrigin",
     .source = "TIMES 0 DB 1\nALIGN 4\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("90 90 90 90 01"),
     .args = {"-f", "com"}},
    {.name = "ExtraCharactersInEveryRepetition",
     .source = "TIMES 3 DB 1 JUNK\n",
     .status = 1,
     .messages = "Error: extra characters at end of line 1\n"
                 "Error: extra characters at end of line 1\n"
                 "Error: extra characters at end of line 1\n"},
    {.name = "UndefinedInstructionInEveryRepetition",
     .source = "TIMES 2 FOO AX ; note\n",
     .status = 1,
     .messages = "Error: Undefined instruction 'FOO AX ; note' at line 1\n"
                 "Error: Undefined instruction 'FOO AX ; note' at line 1\n"},
    {.name = "UndefinedInstructionInEveryRepetitionForEditors",
     .source = "TIMES 3 FOO\n",
     .status = 1,
     .messages = "a.asm:1: error: Undefined instruction 'FOO '\na.asm:1: error: Undefined instruction 'FOO '\n"
                 "a.asm:1: error: Undefined instruction 'FOO '\n",
     .args = {"-Xgnu"}},
    {.name = "DirectiveAfterCount",
     .source = "TIMES 2 ORG 5\nTIMES 1 ALIGN 4\nTIMES 2 TIMES 2 DB 1\n",
     .status = 1,
     .messages = "Error: Undefined instruction 'ORG 5' at line 1\n"
                 "Error: Undefined instruction 'ORG 5' at line 1\n"
                 "Error: Undefined instruction 'ALIGN 4' at line 2\n"
                 "Error: Undefined instruction 'TIMES 2 DB 1' at line 3\n"
                 "Error: Undefined instruction 'TIMES 2 DB 1' at line 3\n"},
    {.name = "BadExpression",
     .source = "TIMES ( DB 1\nTIMES\n",
     .status = 1,
     .messages = "Error: bad expression at line 1\nError: bad expression at line 2\n"},
    {.name = "NonConstantExpression",
     .source = "TIMES N DB 1\nN: EQU 2\n",
     .status = 1, .messages = "Error: non-constant expression at line 1\n"},
};

// File contents must arrive byte for byte, and the data advances the address like any other: after
// DB 1, the label D on the INCBIN line is 1, and DW D stores 01 00 behind the two included bytes.
// INCBIN does not settle the origin, so in com format a label after two included bytes is still
// 0x100. Junk after the name is reported but the data is still placed: 1 + 4 bytes put the address
// at 5, which makes ORG 3 a backward address. In the missing-quotes case the file exists, so its
// absence cannot be the cause of the errors.
const PlacementCase incbin_cases[] = {
    {.name = "CopiesEveryByteUnchanged",
     .source = "DB 1\nINCBIN \"data.bin\"\nDB 2\n",
     .status = 0, .messages = "", .bytes = "\x01\r\n\x1a\n\r" + all_byte_values() + "\x02",
     .files = {{"data.bin", "\r\n\x1a\n\r" + all_byte_values()}}},
    {.name = "EmptyFile",
     .source = "INCBIN \"empty.bin\"\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01"),
     .files = {{"empty.bin", ""}}},
    {.name = "NameKeepsItsCase",
     .source = "incbin \"Data.BIN\"\n",
     .status = 0, .messages = "", .bytes = "AB",
     .files = {{"Data.BIN", "AB"}}},
    {.name = "LabelOnTheLine",
     .source = "DB 1\nD: INCBIN \"two.bin\"\nDW D\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 AA BB 01 00"),
     .files = {{"two.bin", "\xAA\xBB"}}},
    {.name = "BeforeOriginDoesNotSettleIt",
     .source = "INCBIN \"two.bin\"\nL: DW L\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("AA BB 00 01"),
     .args = {"-f", "com"}, .files = {{"two.bin", "\xAA\xBB"}}},
    // The backward ORG shows that the file was included despite the junk.
    {.name = "ExtraCharactersStillInclude",
     .source = "DB 0\nINCBIN \"four.bin\" x\nORG 3\n",
     .status = 1,
     .messages = "Error: extra characters at end of line 2\n"
                 "Error: Backward address at line 3\n",
     .files = {{"four.bin", "1234"}}},
    {.name = "MissingQuotes",
     .source = "INCBIN data.bin\nINCBIN 'data.bin'\nINCBIN \"data.bin\nINCBIN\n",
     .status = 1,
     .messages = "Error: Missing quotes on incbin at line 1\n"
                 "Error: Missing quotes on incbin at line 2\n"
                 "Error: Missing quotes on incbin at line 3\n"
                 "Error: Missing quotes on incbin at line 4\n",
     .files = {{"data.bin", "x"}}},
    {.name = "MissingFileIsReportedInFirstPass",
     .source = "DB 1\nINCBIN \"nope.bin\"\nDB 2\n",
     .status = 1, .messages = "Error: Cannot open 'nope.bin' for input at line 2\n"},
    {.name = "LoneQuoteIsTheEmptyName",
     .source = "INCBIN \"\n",
     .status = 1, .messages = "Error: Cannot open '' for input at line 1\n"},
};

// Neither directive places bytes, so the accepted lines leave just the 01 of the final DB. USE16
// ignores whatever follows it. CPU needs its text to begin with 8086 and ignores the rest, which
// is why 80861 passes while 808 and 8088 fail. In the last refused line the 8086 stands in a
// comment and does not count.
const PlacementCase processor_cases[] = {
    {.name = "AcceptedWithAnyText",
     .source = "USE16\nUSE16 anything, at all\nCPU 8086\nCPU\t8086 and more\nCPU 80861\n"
               "cpu 8086\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    {.name = "OtherProcessors",
     .source = "CPU 8088\nCPU 386\nCPU\nCPU 808\nCPU ; 8086\n",
     .status = 1,
     .messages = "Error: Unsupported processor requested at line 1\n"
                 "Error: Unsupported processor requested at line 2\n"
                 "Error: Unsupported processor requested at line 3\n"
                 "Error: Unsupported processor requested at line 4\n"
                 "Error: Unsupported processor requested at line 5\n"},
};

using Placement = CaseTest;

// One test body serves each table in this file. The tables reach it through the instantiations, so
// a new table needs its own INSTANTIATE_TEST_SUITE_P line or its cases never run.
TEST_P(Placement, PlacesBytes) { check_case(GetParam()); }

// The first argument becomes a prefix of the test names. That lets several tables use the same
// case name, such as MissingExpression in both the ORG and ALIGN tables, while names within one
// table must differ.
INSTANTIATE_TEST_SUITE_P(Org, Placement, ::testing::ValuesIn(org_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Align, Placement, ::testing::ValuesIn(align_cases), case_name);
// A failure in this group can also come from data or instruction encoding, since the repeated
// statements are ordinary DB, DW, JMP, CALL and MOV lines.
INSTANTIATE_TEST_SUITE_P(Times, Placement, ::testing::ValuesIn(times_cases), case_name);
// These cases depend on the files listed in each entry, and a case without such a list, like the
// one for nope.bin, expects the open to fail.
INSTANTIATE_TEST_SUITE_P(Incbin, Placement, ::testing::ValuesIn(incbin_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Processor, Placement, ::testing::ValuesIn(processor_cases), case_name);

// The output is 238 * 65535 = 15597330 bytes from a single source line, far more than the 64 KiB a
// 16-bit address can span. The address therefore wraps many times during the line, and that must
// cause no message. The expected bytes are given as a function instead of a finished string.
const PlacementCase streaming_cases[] = {
    // 238 bytes, 65535 times: the output is streamed, not built in memory.
    {.name = "LongTimesLineIsStreamed",
     .source = "TIMES 65535 DB \"" + std::string(238, 'x') + "\"\n",
     .status = 0, .messages = "", .bytes = [] { return repeated(238u * 65535u, 'x'); }},
};

// INCBIN may not read what the run writes; the file stays as it was.
const PlacementCase refusal_cases[] = {
    {.name = "IncbinOfTheOutputFile",
     .source = "INCBIN \"a.bin\"\n",
     .status = 1, .messages = "Error: 'a.bin' is also an input file\n",
     .files = {{"a.bin", "old"}}},
    {.name = "IncbinOfTheOutputFileUnderAnotherName",
     .source = "INCBIN \"./a.bin\"\n",
     .status = 1, .messages = "Error: 'a.bin' is also an input file\n",
     .files = {{"a.bin", "old"}}, .prepare = disk_only},
    {.name = "IncbinOfTheListingFile",
     .source = "INCBIN \"a.lst\"\n",
     .status = 1, .messages = "Error: 'a.lst' is also an input file\n",
     .args = {"-l", "a.lst"}, .files = {{"a.lst", "old"}}},
};

// A settling ORG shows the new origin, a later ORG the start of its fill,
// which the byte column cuts at eight bytes. Lines before the origin is
// settled show no address; ALIGN there works from where the first pass ended
// (0x110), INCBIN data shows on no line, and the line after it shows the
// address after the data.
const PlacementCase listing_cases[] = {
    {.name = "OrgAddresses",
     .source = "; origin pending\nORG 256\nDB 1\nORG 268\nDB 2\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 00 00 00 00 00 00 00 00 00 00 00 02"),
     .listing = [] {
       // The comment line comes before the origin is settled and so has no address. ORG 256 then
       // shows 0x100 with no bytes. After DB 1 the address is 0x101, and ORG 268, which is 0x10C,
       // fills the 11 bytes between. The total is 1 + 11 + 1 = 13.
       return listing_line(std::nullopt, "", 1, "; origin pending") + listing_line(0x100, "", 2, "ORG 256") +
              listing_line(0x100, "\x01", 3, "DB 1") + listing_line(0x101, repeated(11, 0), 4, "ORG 268") +
              listing_line(0x10C, "\x02", 5, "DB 2") + summary(13);
     }},
    {.name = "LabelBeforeOrgFillsFromZero",
     .source = "START: ORG 256\nDW START\n",
     .status = 0, .messages = "", .bytes = repeated(258, 0),
     .listing = [] {
       // The label settles the origin at 0, so the ORG line starts there and fills 256 zeros. DW
       // START then adds the two zero bytes of the label's value, giving 258 in total. A source
       // with a label also gets a label section at the end.
       return listing_line(0, repeated(256, 0), 1, "START: ORG 256") +
              listing_line(0x100, repeated(2, 0), 2, "DW START") + summary(258) + label_section({{"START", 0}});
     }},
    {.name = "AddressesAroundTheOrigin",
     .source = "USE16\nCPU 8086\nALIGN 2\nINCBIN \"two.bin\"\nDB 1\nINCBIN \"two.bin\"\nDB 2\n"
               "TIMES 10 DB 3\nALIGN 4\n",
     .status = 0, .messages = "",
     .bytes = bytes_from_hex("90 90 AA BB 01 AA BB 02 03 03 03 03 03 03 03 03 03 03 90 90"),
     .args = {"-f", "com"}, .files = {{"two.bin", "\xAA\xBB"}},
     .listing = [] {
       // ALIGN 2 finds 0x110, an even address, and so pads a full step of two bytes. The first DB
       // still shows 0x100, although four bytes precede it in the output, because those were
       // placed before the origin was settled. From there the addresses count on: 0x101 for the
       // data, 0x103, 0x104, and 0x10E after ten repetitions. ALIGN 4 adds two bytes there and
       // ends at 0x110. In all, 2 + 2 + 1 + 2 + 1 + 10 + 2 = 20 bytes.
       return listing_line(std::nullopt, "", 1, "USE16") + listing_line(std::nullopt, "", 2, "CPU 8086") +
              listing_line(std::nullopt, "\x90\x90", 3, "ALIGN 2") +
              listing_line(std::nullopt, "", 4, "INCBIN \"two.bin\"") + listing_line(0x100, "\x01", 5, "DB 1") +
              listing_line(0x101, "", 6, "INCBIN \"two.bin\"") + listing_line(0x103, "\x02", 7, "DB 2") +
              listing_line(0x104, repeated(10, 3), 8, "TIMES 10 DB 3") +
              listing_line(0x10E, "\x90\x90", 9, "ALIGN 4") + summary(20);
     }},
};

// Kept as a group of its own, so the one case with a very large output can be selected or left out
// with a test filter.
INSTANTIATE_TEST_SUITE_P(Streaming, Placement, ::testing::ValuesIn(streaming_cases), case_name);
// These cases start with the output or listing file already present and expect an error that names
// it as an input. The second one writes the path as ./a.bin, so comparing the names as text would
// not be enough to detect it.
INSTANTIATE_TEST_SUITE_P(Refusals, Placement, ::testing::ValuesIn(refusal_cases), case_name);
// These cases compare the whole listing, so a change to its layout shows up here even when the
// placed bytes stay the same.
INSTANTIATE_TEST_SUITE_P(Listing, Placement, ::testing::ValuesIn(listing_cases), case_name);

}  // namespace
