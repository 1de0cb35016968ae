// End-to-end tests of the listing file, byte for byte: the address, byte,
// number and text columns, the error lines, the totals and the label table.
#include <optional>
#include <string>
#include <vector>

#include "support.h"

namespace {

// `errors` items of 0/0, five to a line: each is one byte and one error.
struct DivisionErrors {
  // The three texts describe one run: source is the input, messages is what goes to standard
  // error, and listing holds the same error lines again, placed among the source lines they belong
  // to.
  std::string source;
  std::string messages;
  std::string listing;
};

DivisionErrors division_errors(int errors) {
  DivisionErrors out;
  int line = 0;
  // On the last, shorter line left may drop below zero, which ends the loop just as zero does.
  // With no errors asked for, the body never runs and only the totals are left.
  for (int left = errors; left > 0; left -= 5) {
    ++line;
    const int items = left < 5 ? left : 5;
    std::string text = "DB 0/0";
    for (int item = 1; item < items; ++item) text += ",0/0";
    out.source += text + "\n";
    const std::string error = "Error: division by zero at line " + std::to_string(line) + "\n";
    for (int item = 0; item < items; ++item) {
      out.messages += error;
      out.listing += error;
    }
    out.listing += listing_line(5u * static_cast<unsigned>(line - 1), std::string(items, '\0'), line, text);
  }
  // The byte total and the error total are the same number, because each 0/0 gives exactly one of
  // both.
  out.listing += summary(errors, errors);
  return out;
}

const Case listing_cases[] = {
    // Written out in full, this case pins the columns that listing_line builds.
    {.name = "ColumnsFoldingBlankAndCommentLines",
     .source = "; demo\n"
               "START: DB 1,2\n"
               ".loop: dw 0x1234, 5\n"
               "\tdb \"Hi\" ; Two bytes\n"
               "; after\n"
               "\n",
     .bytes = bytes_from_hex("01 02 34 12 05 00 48 69"),
     .listing = "                        00001 ; demo\n"
                "0000  0102              00002 START: DB 1,2\n"
                "0002  34120500          00003 .LOOP: DW 0X1234, 5\n"
                "0006  4869              00004 \tDB \"Hi\" ; Two bytes\n"
                "0008                    00005 ; after\n"
                "0008                    00006 \n"
                "\n"
                "00000 ERRORS FOUND\n"
                "00000 WARNINGS FOUND\n"
                "\n"
                "00008 PROGRAM BYTES\n"
                "\n"
                "LABEL                VALUE/ADDRESS\n"
                "\n"
                "START                0000\n"
                "START.LOOP           0002\n"},
    {.name = "EmptySourceHasOnlyTheTotals",
     .source = "",
     .bytes = "",
     .listing = summary(0)},
    {.name = "NoListingWithoutDashL",
     .source = "DB 1\n",
     .bytes = "\x01"},
    {.name = "LineOfMoreThanEightBytesShowsTheFirstEight",
     .source = "DB 1,2,3,4,5,6,7,8,9,10\nDB 10\n",
     .bytes = bytes_from_hex("01 02 03 04 05 06 07 08 09 0A 0A"),
     .listing = [] {
       // The address moves on by the bytes assembled, not by the bytes shown: the second line
       // stands at 0xA although only eight bytes of the first are visible, and the total is 10 + 1
       // = 11.
       return listing_line(0, bytes_from_hex("01 02 03 04 05 06 07 08 09 0A"), 1, "DB 1,2,3,4,5,6,7,8,9,10") +
              listing_line(0xA, "\x0A", 2, "DB 10") + summary(11);
     }},
    // The first pass leaves $ at 1: the label line must still show the origin.
    {.name = "NoAddressWhileTheOriginIsPending",
     .source = "; c\nX: EQU 5\n\nSTART:\nDB X\n; tail\n",
     .bytes = "\x05",
     .listing = [] {
       return listing_line(std::nullopt, "", 1, "; c") + listing_line(std::nullopt, "", 2, "X: EQU 5") +
              listing_line(std::nullopt, "", 3, "") + listing_line(0, "", 4, "START:") +
              listing_line(0, "\x05", 5, "DB X") + listing_line(1, "", 6, "; tail") + summary(1) +
              label_section({{"START", 0}, {"X", 5}});
     }},
    {.name = "ComFormatStartsTheAddressColumnAt0100",
     .source = "; c\nX: EQU 5\n\nSTART:\nDB X\n; tail\n",
     .bytes = "\x05",
     .args = {"-f", "com"},
     .listing = [] {
       // Same source as the case above. The origin moves START and the later addresses up by
       // 0x100, but X keeps 5 because it is a plain value, and the total still counts one byte.
       return listing_line(std::nullopt, "", 1, "; c") + listing_line(std::nullopt, "", 2, "X: EQU 5") +
              listing_line(std::nullopt, "", 3, "") + listing_line(0x100, "", 4, "START:") +
              listing_line(0x100, "\x05", 5, "DB X") + listing_line(0x101, "", 6, "; tail") + summary(1) +
              label_section({{"START", 0x100}, {"X", 5}});
     }},
    {.name = "FirstStatementOfTheComFormatShows0100",
     .source = "DB 1\n",
     .bytes = "\x01",
     .args = {"-f", "com"},
     .listing = [] { return listing_line(0x100, "\x01", 1, "DB 1") + summary(1); }},
    {.name = "LabelsInByteOrderDashDLabelsLongNamesLowerCaseValues",
     .source = "ZETA: DB 1,2,3,4,5,6,7,8,9,10\n"
               "MAIN_X: DB 0\n"
               "MAIN2:\n"
               "MAIN: DW .LOOP\n"
               ".LOOP: EQU 0xabcd\n"
               "TWENTY_CHARACTERS_XX: DB 0\n"
               "TWENTY_ONE_CHARACTERS: DB 0\n",
     .bytes = bytes_from_hex("01 02 03 04 05 06 07 08 09 0A 00 CD AB 00 00"),
     .args = {"-dDefined=0x1f"},
     .listing = [] {
       // ZETA takes ten bytes, so MAIN_X is at 0xA; MAIN2 puts out nothing and shares 0xB with
       // MAIN. The local .LOOP belongs to MAIN and is stored low byte first as CD AB. In byte
       // order '.' comes before '2' and '2' before '_', which puts MAIN.LOOP, MAIN2 and MAIN_X in
       // that order. The zero bytes are built with std::string(1, '\0') because a literal would
       // end at the NUL and give an empty string.
       return listing_line(0, bytes_from_hex("01 02 03 04 05 06 07 08"), 1, "ZETA: DB 1,2,3,4,5,6,7,8,9,10") +
              listing_line(0xA, std::string(1, '\0'), 2, "MAIN_X: DB 0") + listing_line(0xB, "", 3, "MAIN2:") +
              listing_line(0xB, "\xCD\xAB", 4, "MAIN: DW .LOOP") + listing_line(0xD, "", 5, ".LOOP: EQU 0XABCD") +
              listing_line(0xD, std::string(1, '\0'), 6, "TWENTY_CHARACTERS_XX: DB 0") +
              listing_line(0xE, std::string(1, '\0'), 7, "TWENTY_ONE_CHARACTERS: DB 0") + summary(15) +
              label_section({{"DEFINED", 0x1f},
                             {"MAIN", 0xb},
                             {"MAIN.LOOP", 0xabcd},
                             {"MAIN2", 0xb},
                             {"MAIN_X", 0xa},
                             {"TWENTY_CHARACTERS_XX", 0xd},
                             {"TWENTY_ONE_CHARACTERS", 0xe},
                             {"ZETA", 0}});
     }},
    {.name = "ForwardEquSettlesInASecondOutputPass",
     .source = "START:\nDB SIZE\nSIZE: EQU END-START\nDB 1,2,3\nEND:\n",
     .bytes = bytes_from_hex("04 01 02 03"),
     .listing = [] {
       // DB SIZE needs a value that is known only after END: one byte plus three makes END 4, and
       // START is 0, so SIZE is 4. Each source line must still appear just once, with the settled
       // byte 04.
       return listing_line(0, "", 1, "START:") + listing_line(0, "\x04", 2, "DB SIZE") +
              listing_line(1, "", 3, "SIZE: EQU END-START") + listing_line(1, "\x01\x02\x03", 4, "DB 1,2,3") +
              listing_line(4, "", 5, "END:") + summary(4) + label_section({{"END", 4}, {"SIZE", 4}, {"START", 0}});
     }},
    {.name = "FiveOutputPassesLeaveTheLastOneOnly",
     .source = "DB L1\nL1: EQU L2\nL2: EQU L3\nL3: EQU L4\nL4: EQU L5\nL5: EQU 5\n",
     .bytes = "\x05",
     .listing = [] {
       // L1 reaches 5 only through four other labels that are each defined further down, so the
       // value needs several passes to travel back. The byte shown must be the final 05, with no
       // lines left from earlier passes.
       std::string out = listing_line(0, "\x05", 1, "DB L1");
       const char* lines[] = {"L1: EQU L2", "L2: EQU L3", "L3: EQU L4", "L4: EQU L5", "L5: EQU 5"};
       for (int i = 0; i < 5; ++i) out += listing_line(1, "", i + 2, lines[i]);
       return out + summary(1) + label_section({{"L1", 5}, {"L2", 5}, {"L3", 5}, {"L4", 5}, {"L5", 5}});
     }},
    {.name = "LinesOfAnIncludedFileCarryTheirOwnNumbers",
     .source = "DB 1\n%include \"inc.asm\"\nDB 3\n",
     .bytes = bytes_from_hex("01 02 03"),
     .files = {{"inc.asm", "DB 2\n"}},
     .listing = [] {
       // Line numbers restart at 1 in the included file and go on at 3 after it, while addresses
       // run straight through both files. The directive is put in capitals but the quoted file
       // name keeps its case.
       return listing_line(0, "\x01", 1, "DB 1") + listing_line(1, "", 2, "%INCLUDE \"inc.asm\"") +
              listing_line(1, "\x02", 1, "DB 2") + listing_line(2, "\x03", 3, "DB 3") + summary(3);
     }},
    // Lines that the output pass puts out again without assembling them are
    // folded for the listing on their own: quoted text and the comment keep
    // their case, a backslash keeps a quote from closing, a NUL ends the
    // text, and a line of the longest length is shown whole.
    {.name = "LinesPutOutAgainAreFoldedAsRead",
     .source = "db \"a\\\"b;c\", '\\'' ; It's \"Mixed\" Case\n"
               "mov al, ';' ; Semi\n"
               "db \"\\\\\" ; Back\\slash 'q\n"
               "and ax, 15&7 ; #& x\n"
               "db 1 ; A" + std::string(1, '\0') + "b\n"
               "db 2 ; " + std::string(248, 'c') + "\n",
     .bytes = bytes_from_hex("61 22 62 3B 63 27 B0 3B 5C 25 07 00 01 02"),
     .listing = [] {
       return listing_line(0, "a\"b;c'", 1, "DB \"a\\\"b;c\", '\\'' ; It's \"Mixed\" Case") +
              listing_line(6, "\xB0;", 2, "MOV AL, ';' ; Semi") +
              listing_line(8, "\\", 3, "DB \"\\\\\" ; Back\\slash 'q") +
              listing_line(9, bytes_from_hex("25 07 00"), 4, "AND AX, 15&7 ; #& x") +
              listing_line(0xC, "\x01", 5, "DB 1 ; A") +
              listing_line(0xD, "\x02", 6, "DB 2 ; " + std::string(248, 'c')) + listing_line(0xE, "", 7, "") +
              summary(14);
     }},
    // The totals take as many digits as they need: sixteen lines of 65535
    // bytes each, and one of sixteen, make 2^20 bytes.
    {.name = "ProgramBytesOfSevenDigits",
     .source = [] {
       std::string source;
       for (int line = 0; line < 16; ++line) source += "times 65535 db 0\n";
       return source + "db 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n";
     },
     .bytes = [] {
       return std::string(16 * 65535, '\0') + bytes_from_hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
     },
     .listing = [] {
       std::string listing;
       for (unsigned line = 0; line < 16; ++line) {
         // Addresses are kept to 16 bits, and adding 65535 is the same as stepping back by one:
         // the lines start at 0, 0xFFFF, 0xFFFE and so on down to 0xFFF1. Eight zero bytes are
         // enough, as the column shows no more.
         listing += listing_line((0x10000 - line) & 0xFFFF, std::string(8, '\0'), line + 1, "TIMES 65535 DB 0");
       }
       // After sixteen steps back the address is 0x10000 - 16 = 0xFFF0. The byte total must not
       // wrap as the address does: it reads 1048576.
       return listing + listing_line(0xFFF0, bytes_from_hex("01 02 03 04 05 06 07 08"), 17,
                                     "DB 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16") +
              summary(1 << 20);
     }},
    {.name = "BinaryIsRawWhileListingLinesEndInLineFeeds",
     .source = "DB 10, 13, 26\r\nDW 0x0A0D\r\n",
     .bytes = bytes_from_hex("0A 0D 1A 0D 0A"),
     .listing = [] {
       // The data bytes 0A, 0D and 1A are ones that a stream in text mode may change on some
       // platforms, so they must reach the binary as they are. The carriage returns of the source
       // lines do not show up in the listing.
       return listing_line(0, "\x0A\x0D\x1A", 1, "DB 10, 13, 26") + listing_line(3, "\x0D\x0A", 2, "DW 0X0A0D") +
              summary(5);
     }},
};

// A failed run removes its listing; what it wrote is checked all the same.
const Case failed_run_cases[] = {
    {.name = "ErrorLinesStandBeforeTheirSourceLine",
     .source = "DB 1\nDB 2/0, 3%0\nDB 3\n",
     .status = 1,
     .messages = "Error: division by zero at line 2\nError: modulo by zero at line 2\n",
     .listing = [] {
       return listing_line(0, "\x01", 1, "DB 1") +
              "Error: division by zero at line 2\nError: modulo by zero at line 2\n" +
              listing_line(1, std::string("\x02\x00", 2), 2, "DB 2/0, 3%0") + listing_line(3, "\x03", 3, "DB 3") +
              summary(4, 2);
     }},
    // X is 2, 3, 4, 5 and 6 in the five output passes; the fifth aborts.
    {.name = "PassesInWhichALabelMovedWriteNoSummary",
     .source = "X: EQU X+1\nDB X\n",
     .status = 1,
     .messages = "Aborted: Couldn't stabilize moving label\n",
     .listing = [] { return listing_line(std::nullopt, "", 1, "X: EQU X+1") + listing_line(0, "\x06", 2, "DB X"); }},
    // Errors are counted in a wide counter: a total of 65536 must not read
    // 00000, nor pass as a success.
    {.name = "ErrorTotalOf65536",
     .source = [] { return division_errors(65536).source; },
     .status = 1,
     .messages = [] { return division_errors(65536).messages; },
     .listing = [] { return division_errors(65536).listing; }},
    {.name = "ErrorTotalOf100000",
     .source = [] { return division_errors(100000).source; },
     .status = 1,
     .messages = [] { return division_errors(100000).messages; },
     .listing = [] { return division_errors(100000).listing; }},
};

using Listing = CaseTest;

TEST_P(Listing, IsExact) { check_case(GetParam()); }

// GoogleTest requires the names that case_name returns to be unique within one instantiation and
// made of letters, digits and underscores, so a new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(Text, Listing, ::testing::ValuesIn(listing_cases), case_name);
// The failing runs go through the same test body; their own prefix lets a test filter pick them
// separately.
INSTANTIATE_TEST_SUITE_P(FailedRuns, Listing, ::testing::ValuesIn(failed_run_cases), case_name);

}  // namespace
