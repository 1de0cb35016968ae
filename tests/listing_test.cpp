// End-to-end tests of the listing file, byte for byte: the address, byte,
// number and text columns, the error lines, the totals and the label table.
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace {

class ListingTest : public TempDirTest {
 protected:
  // A failed run deletes its listing. Writing it through a symbolic link keeps
  // the text readable, since a failed run removes nothing but regular files.
  Assembled assemble_keeping_listing(const std::string& source) const {
    write_file("a.asm", source);
    write_file("kept.lst", "");
    std::filesystem::create_symlink("kept.lst", "a.lst");
    RunResult result = run({"a.asm", "-o", "a.bin", "-l", "a.lst"});
    return {result.status, result.messages, exists("a.bin") ? read_file("a.bin") : "",
            read_file("kept.lst")};
  }
};

struct ListingCase {
  const char* name;
  std::vector<std::string> args;
  const char* source;
  const char* listing;
};

const ListingCase listing_cases[] = {
    {"columns, folding, blank and comment lines",
     {},
     "; demo\n"
     "START: DB 1,2\n"
     ".loop: dw 0x1234, 5\n"
     "\tdb \"Hi\" ; Two bytes\n"
     "; after\n"
     "\n",
     "                        00001 ; demo\n"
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
    {"an empty source has only the totals", {}, "",
     "\n"
     "00000 ERRORS FOUND\n"
     "00000 WARNINGS FOUND\n"
     "\n"
     "00000 PROGRAM BYTES\n"
     "\n"},
    {"a line of more than eight bytes shows the first eight",
     {},
     "DB 1,2,3,4,5,6,7,8,9,10\n"
     "DB 10\n",
     "0000  0102030405060708  00001 DB 1,2,3,4,5,6,7,8,9,10\n"
     "000A  0A                00002 DB 10\n"
     "\n"
     "00000 ERRORS FOUND\n"
     "00000 WARNINGS FOUND\n"
     "\n"
     "00011 PROGRAM BYTES\n"
     "\n"},
    // The first pass leaves $ at 1: the label line must still show the origin.
    {"no address while the origin is pending",
     {},
     "; c\n"
     "X: EQU 5\n"
     "\n"
     "START:\n"
     "DB X\n"
     "; tail\n",
     "                        00001 ; c\n"
     "                        00002 X: EQU 5\n"
     "                        00003 \n"
     "0000                    00004 START:\n"
     "0000  05                00005 DB X\n"
     "0001                    00006 ; tail\n"
     "\n"
     "00000 ERRORS FOUND\n"
     "00000 WARNINGS FOUND\n"
     "\n"
     "00001 PROGRAM BYTES\n"
     "\n"
     "LABEL                VALUE/ADDRESS\n"
     "\n"
     "START                0000\n"
     "X                    0005\n"},
    {"the com format starts the address column at 0100",
     {"-f", "com"},
     "; c\n"
     "X: EQU 5\n"
     "\n"
     "START:\n"
     "DB X\n"
     "; tail\n",
     "                        00001 ; c\n"
     "                        00002 X: EQU 5\n"
     "                        00003 \n"
     "0100                    00004 START:\n"
     "0100  05                00005 DB X\n"
     "0101                    00006 ; tail\n"
     "\n"
     "00000 ERRORS FOUND\n"
     "00000 WARNINGS FOUND\n"
     "\n"
     "00001 PROGRAM BYTES\n"
     "\n"
     "LABEL                VALUE/ADDRESS\n"
     "\n"
     "START                0100\n"
     "X                    0005\n"},
    {"the first statement of the com format shows 0100",
     {"-f", "com"},
     "DB 1\n",
     "0100  01                00001 DB 1\n"
     "\n"
     "00000 ERRORS FOUND\n"
     "00000 WARNINGS FOUND\n"
     "\n"
     "00001 PROGRAM BYTES\n"
     "\n"},
    {"labels in byte order, -d labels, long names, lower-case values",
     {"-dDefined=0x1f"},
     "ZETA: DB 1,2,3,4,5,6,7,8,9,10\n"
     "MAIN_X: DB 0\n"
     "MAIN2:\n"
     "MAIN: DW .LOOP\n"
     ".LOOP: EQU 0xabcd\n"
     "TWENTY_CHARACTERS_XX: DB 0\n"
     "TWENTY_ONE_CHARACTERS: DB 0\n",
     "0000  0102030405060708  00001 ZETA: DB 1,2,3,4,5,6,7,8,9,10\n"
     "000A  00                00002 MAIN_X: DB 0\n"
     "000B                    00003 MAIN2:\n"
     "000B  CDAB              00004 MAIN: DW .LOOP\n"
     "000D                    00005 .LOOP: EQU 0XABCD\n"
     "000D  00                00006 TWENTY_CHARACTERS_XX: DB 0\n"
     "000E  00                00007 TWENTY_ONE_CHARACTERS: DB 0\n"
     "\n"
     "00000 ERRORS FOUND\n"
     "00000 WARNINGS FOUND\n"
     "\n"
     "00015 PROGRAM BYTES\n"
     "\n"
     "LABEL                VALUE/ADDRESS\n"
     "\n"
     "DEFINED              001f\n"
     "MAIN                 000b\n"
     "MAIN.LOOP            abcd\n"
     "MAIN2                000b\n"
     "MAIN_X               000a\n"
     "TWENTY_CHARACTERS_XX 000d\n"
     "TWENTY_ONE_CHARACTERS 000e\n"
     "ZETA                 0000\n"},
    {"a forward EQU settles in a second output pass",
     {},
     "START:\n"
     "DB SIZE\n"
     "SIZE: EQU END-START\n"
     "DB 1,2,3\n"
     "END:\n",
     "0000                    00001 START:\n"
     "0000  04                00002 DB SIZE\n"
     "0001                    00003 SIZE: EQU END-START\n"
     "0001  010203            00004 DB 1,2,3\n"
     "0004                    00005 END:\n"
     "\n"
     "00000 ERRORS FOUND\n"
     "00000 WARNINGS FOUND\n"
     "\n"
     "00004 PROGRAM BYTES\n"
     "\n"
     "LABEL                VALUE/ADDRESS\n"
     "\n"
     "END                  0004\n"
     "SIZE                 0004\n"
     "START                0000\n"},
    {"five output passes leave the last one only",
     {},
     "DB L1\nL1: EQU L2\nL2: EQU L3\nL3: EQU L4\nL4: EQU L5\nL5: EQU 5\n",
     "0000  05                00001 DB L1\n"
     "0001                    00002 L1: EQU L2\n"
     "0001                    00003 L2: EQU L3\n"
     "0001                    00004 L3: EQU L4\n"
     "0001                    00005 L4: EQU L5\n"
     "0001                    00006 L5: EQU 5\n"
     "\n"
     "00000 ERRORS FOUND\n"
     "00000 WARNINGS FOUND\n"
     "\n"
     "00001 PROGRAM BYTES\n"
     "\n"
     "LABEL                VALUE/ADDRESS\n"
     "\n"
     "L1                   0005\n"
     "L2                   0005\n"
     "L3                   0005\n"
     "L4                   0005\n"
     "L5                   0005\n"},
    {"lines of an included file carry their own numbers",
     {},
     "DB 1\n"
     "%include \"inc.asm\"\n"
     "DB 3\n",
     "0000  01                00001 DB 1\n"
     "0001                    00002 %INCLUDE \"inc.asm\"\n"
     "0001  02                00001 DB 2\n"
     "0002  03                00003 DB 3\n"
     "\n"
     "00000 ERRORS FOUND\n"
     "00000 WARNINGS FOUND\n"
     "\n"
     "00003 PROGRAM BYTES\n"
     "\n"},
};

TEST_F(ListingTest, ListingText) {
  write_file("inc.asm", "DB 2\n");
  for (const ListingCase& c : listing_cases) {
    SCOPED_TRACE(c.name);
    Assembled result = assemble(c.source, c.args, true);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(result.listing, c.listing);
  }
}

TEST_F(ListingTest, BinaryIsRawWhileListingLinesEndInLineFeeds) {
  Assembled result = assemble("DB 10, 13, 26\r\nDW 0x0A0D\r\n", {}, true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(hex_bytes(result.bytes), "0A 0D 1A 0D 0A");
  EXPECT_EQ(result.listing,
            "0000  0A0D1A            00001 DB 10, 13, 26\n"
            "0003  0D0A              00002 DW 0X0A0D\n"
            "\n"
            "00000 ERRORS FOUND\n"
            "00000 WARNINGS FOUND\n"
            "\n"
            "00005 PROGRAM BYTES\n"
            "\n");
}

TEST_F(ListingTest, NoListingWithoutDashL) {
  Assembled result = assemble("DB 1\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(hex_bytes(result.bytes), "01");
  EXPECT_FALSE(exists("a.lst"));
}

TEST_F(ListingTest, ErrorLinesStandBeforeTheirSourceLine) {
  Assembled result = assemble_keeping_listing("DB 1\nDB 2/0, 3%0\nDB 3\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.messages,
            "Error: division by zero at line 2\n"
            "Error: modulo by zero at line 2\n");
  EXPECT_FALSE(exists("a.bin"));
  EXPECT_TRUE(exists("a.lst"));
  EXPECT_EQ(result.listing,
            "0000  01                00001 DB 1\n"
            "Error: division by zero at line 2\n"
            "Error: modulo by zero at line 2\n"
            "0001  0200              00002 DB 2/0, 3%0\n"
            "0003  03                00003 DB 3\n"
            "\n"
            "00002 ERRORS FOUND\n"
            "00000 WARNINGS FOUND\n"
            "\n"
            "00004 PROGRAM BYTES\n"
            "\n");
}

TEST_F(ListingTest, PassesInWhichALabelMovedWriteNoSummary) {
  // X is 2, 3, 4, 5 and 6 in the five output passes; the fifth aborts.
  Assembled result = assemble_keeping_listing("X: EQU X+1\nDB X\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.messages, "Aborted: Couldn't stabilize moving label\n");
  EXPECT_FALSE(exists("a.bin"));
  EXPECT_EQ(result.listing,
            "                        00001 X: EQU X+1\n"
            "0000  06                00002 DB X\n");
}

// Every item is one byte and one error, and errors are counted in a wide
// counter: a total of 65536 must not read 00000, nor pass as a success.
TEST_F(ListingTest, ErrorTotalsPastSixteenBits) {
  for (int errors : {65536, 100000}) {
    SCOPED_TRACE(errors);
    std::string source;
    for (int left = errors; left > 0; left -= 5) {
      source += "DB 0/0";
      for (int item = 1; item < 5 && item < left; ++item) source += ",0/0";
      source += '\n';
    }
    std::filesystem::remove("a.lst");
    Assembled result = assemble_keeping_listing(source);
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(exists("a.bin"));
    std::string total = std::to_string(errors);
    std::string summary = "\n" + total + " ERRORS FOUND\n00000 WARNINGS FOUND\n\n" + total +
                          " PROGRAM BYTES\n\n";
    ASSERT_GE(result.listing.size(), summary.size());
    EXPECT_EQ(result.listing.substr(result.listing.size() - summary.size()), summary);
    const std::string error_line = "Error: division by zero at line ";
    std::size_t error_lines = 0;
    for (std::size_t at = result.messages.find(error_line); at != std::string::npos;
         at = result.messages.find(error_line, at + 1)) {
      ++error_lines;
    }
    EXPECT_EQ(error_lines, static_cast<std::size_t>(errors));
  }
}

}  // namespace
