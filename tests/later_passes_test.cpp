// What an output pass must see afresh. An output pass puts out the bytes of
// a line again as the first pass found them only when nothing the line reads
// has changed; each case here changes one such thing between the passes (a
// condition's outcome, the files read, $, a label's value, the global label)
// or has a line give a message only an output pass gives.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support.h"

namespace {

std::string nops(int count) { return std::string(static_cast<std::size_t>(count), '\x90'); }

std::string repeated(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

// "JMP FAR" over 200 NOPs takes the short form in the first pass, where FAR
// is not defined yet, and the near form after: every address behind it moves
// by one byte in the output passes.
const Case later_pass_cases[] = {
    // LATER is defined only further down: the first pass skips the first
    // branch and assembles the second, the output passes the other way round.
    // Both branches' lines stand at the same address in either pass.
    {.name = "ConditionTurnsBetweenPasses",
     .source = "  DB 0\n%IFDEF LATER\n  DB 1\n%ELSE\n  DB 2\n%ENDIF\nLATER: DB 3\n",
     .bytes = bytes_from_hex("00 01 03"),
     .listing = listing_line(0, bytes_from_hex("00"), 1, "  DB 0") + listing_line(1, "", 2, "%IFDEF LATER") +
                listing_line(1, "\x01", 3, "  DB 1") + listing_line(2, "", 4, "%ELSE") +
                listing_line(2, "", 5, "  DB 2") + listing_line(2, "", 6, "%ENDIF") +
                listing_line(2, "\x03", 7, "LATER: DB 3") + summary(3) + label_section({{"LATER", 2}})},
    {.name = "IncludedFilesTurnBetweenPasses",
     .source = "%IFDEF LATER\n%INCLUDE \"b.asm\"\n%ENDIF\n  DB 9\n%IFNDEF LATER\n  INCBIN \"c.bin\"\n%ENDIF\nLATER:\n",
     .bytes = bytes_from_hex("07 08 09"),
     .files = {{"b.asm", "DB 7, 8\n"}, {"c.bin", "XY"}}},
    {.name = "DollarUnderTimesAfterAMove",
     .source = "  JMP LATER\n  TIMES 3 DB $\n  TIMES 200 NOP\nLATER:\n",
     .bytes = bytes_from_hex("E9 CB 00 03 04 05") + nops(200)},
    // ALIGN takes the move back, so DW X stands where it stood; X has moved.
    {.name = "LabelMovesUnderAStatementThatStays",
     .source = "START: JMP FAR\nX: NOP\n  ALIGN 16\n  DW X\n  TIMES 200 NOP\nFAR:\n",
     .bytes = bytes_from_hex("E9 D7 00 90") + nops(12) + bytes_from_hex("03 00") + nops(200),
     .listing = listing_line(0, bytes_from_hex("E9 D7 00"), 1, "START: JMP FAR") + listing_line(3, "\x90", 2, "X: NOP") +
                listing_line(4, nops(12), 3, "  ALIGN 16") + listing_line(0x10, bytes_from_hex("03 00"), 4, "  DW X") +
                listing_line(0x12, nops(200), 5, "  TIMES 200 NOP") + listing_line(0xDA, "", 6, "FAR:") +
                summary(218) + label_section({{"FAR", 0xDA}, {"START", 0}, {"X", 3}})},
    // A label that stays where it was still opens the scope of the local
    // labels after it: B, that of the second .L, which moves.
    {.name = "LabelThatStaysOpensItsScope",
     .source = "A: NOP\n.L: NOP\nB: NOP\n  JMP FAR\n.L: NOP\n  TIMES 200 NOP\nFAR: DW B.L, A.L\n",
     .bytes = bytes_from_hex("90 90 90 E9 C9 00 90") + nops(200) + bytes_from_hex("06 00 01 00")},
    {.name = "EquOfALabelThatMoved",
     .source = "  JMP FAR\nX: NOP\nY: EQU X+1\n  ALIGN 16\n  DW Y\n  TIMES 200 NOP\nFAR:\n",
     .bytes = bytes_from_hex("E9 D7 00 90") + nops(12) + bytes_from_hex("04 00") + nops(200)},
    // An EQU that stays as it was still opens the scope of the .L after it.
    {.name = "EquThatStaysOpensItsScope",
     .source = "  NOP\nB: NOP\nA: EQU 5\n  JMP FAR\n.L: NOP\n  TIMES 200 NOP\nFAR: DW A.L\n",
     .bytes = bytes_from_hex("90 90 E9 C9 00 90") + nops(200) + bytes_from_hex("05 00")},
    // Before the origin is settled, $ holds where the pass before ended, so
    // an output pass reads such a line again; lines that do not read it,
    // like the EQU of a number, stay as the first pass found them.
    {.name = "DollarBeforeTheOriginIsSettled",
     .source = "N: EQU 7\nX: EQU $\nY: EQU $$\n  ORG 0x100\n  DW X, Y\n  DB N\n",
     .bytes = bytes_from_hex("05 01 00 01 07")},
    // More bytes than a record counts: the line is assembled again.
    {.name = "LineOfMoreBytesThanARecordCounts",
     .source = "  NOP\n  TIMES 40000 DW 0x0201\n  DB 3\n",
     .bytes = "\x90" + repeated("\x01\x02", 40000) + "\x03"},
    // More labels read than a record counts (each repetition reads them,
    // as it reads $): the records after it still name their own labels.
    {.name = "LineOfMoreLabelsThanARecordCounts",
     .source = "A: NOP\nB: NOP\n  TIMES 1100 DB A, B, $\nC: NOP\n  JMP FAR\n.L: NOP\n  TIMES 200 NOP\nFAR: DW C.L\n",
     .bytes = [] {
       std::string bytes = "\x90\x90";
       for (int i = 0; i < 1100; ++i) bytes += std::string{'\x00', '\x01', static_cast<char>((4 + 3 * i) & 0xFF)};
       return bytes + "\x90" + bytes_from_hex("E9 C9 00") + "\x90" + nops(200) + bytes_from_hex("EA 0C");
     }},
    // A local label before any global one opens no scope.
    {.name = "LocalLabelBeforeAnyGlobalOne",
     .source = "  NOP\n.A: NOP\n  JMP FAR\n.B: NOP\n  TIMES 200 NOP\nFAR:\n",
     .bytes = bytes_from_hex("90 90 E9 C9 00 90") + nops(200)},
    // Two lines of the same text read different local labels.
    {.name = "SameTextUnderTwoGlobalLabels",
     .source = "A: JMP FAR\n.L: NOP\n  DW .L\nB: NOP\n.L: NOP\n  DW .L\n  TIMES 200 NOP\nFAR:\n",
     .bytes = bytes_from_hex("E9 CF 00 90 03 00 90 90 07 00") + nops(200)},
    // The first pass gives none of these messages, each of which an output
    // pass gives for a line whose labels are all known in the first pass.
    {.name = "MessagesOnlyOutputPassesGive",
     .source = "X: NOP\n  JMP SHORT X+200\n  DB 1/0\n  DB 300\n  DB 5 % 0, 1/0\n  mov al, 300\n",
     .status = 1,
     .messages = "Error: short jump too long at line 2\nError: division by zero at line 3\n"
                 "Warning: byte value out of range at line 4\nError: modulo by zero at line 5\n"
                 "Error: division by zero at line 5\nWarning: byte value out of range at line 6\n",
     .args = {"-Wrange"}},
    // A line whose one operand is a label defined further down is replayed
    // by encoding its statement for the label's value then. The first line
    // settles the origin, so that it is assembled again; B's line opens the
    // scope of the DW after it; the last jump grows to its near form and
    // moves the lines after it.
    {.name = "OperandsDefinedFurtherDown",
     .source = "  JMP A\nA: JZ .L\n  CALL B\n  JMP .L\n  INT N\n  RET M\n.L: NOP\nB: JMP .L\n  DW .L\n"
               ".L: JMP FAR\n  TIMES 200 NOP\nFAR: JMP A\nN: EQU 0x21\nM: EQU 4\n",
     .bytes = bytes_from_hex("EB 00 74 0A E8 08 00 EB 05 CD 21 C2 04 00 90 EB 02 13 00 E9 C8 00") + nops(200) +
              bytes_from_hex("E9 21 FF")},
    // A prefix's byte stays with its instruction; every repetition of a
    // TIMES statement is put out, whether it is assembled again or copied;
    // a statement that read such a label is not taken for the next of its
    // text.
    {.name = "OperandsDefinedFurtherDownAfterAPrefixOrTimes",
     .source = "  REP CALL F\n  LOCK JMP F\n  INT N\n  INT N\nA: TIMES 3 INT N\n  TIMES 2 JMP .L\n  TIMES 2 CALL F\n"
               ".L: NOP\nF: NOP\nN: EQU 3\n",
     .bytes = bytes_from_hex("F3 E8 18 00 F0 EB 15 CD 03 CD 03 CD 03 CD 03 CD 03 EB 08 EB 06 E8 04 00 E8 01 00 90 90")},
    // A line whose label defined further down is the value of two bytes of
    // its own alone has them set to the label's value, after a prefix and
    // before another instruction too, under each global label; B.L and FAR
    // move when JMP FAR grows.
    {.name = "OperandsDefinedFurtherDownInTwoBytes",
     .source = "  MOV AX, [FAR]\nA: MOV AX, [.L]\n  MOV BX, .L\n  INC WORD [.L]\n  MOV [.L], DI\n  MOV [.L], AX\n"
               "  LOCK INC WORD [.L]\n  MOV AX, [.L] NOP\n  MOV AX, [.L] MOV BX, [.L]\n  MOV AX, N\n.L: DW 1\n"
               "B: MOV AX, [.L]\n  JMP FAR\n.L: DW 2\n  TIMES 200 NOP\nFAR: MOV AX, [A.L]\nN: EQU 5\n",
     .bytes = bytes_from_hex("A1 F9 00 A1 27 00 BB 27 00 FF 06 27 00 89 3E 27 00 A3 27 00 F0 FF 06 27 00 A1 27 00 90 "
                             "A1 27 00 8B 1E 27 00 B8 05 00 01 00 A1 2F 00 E9 CA 00 02 00") +
              nops(200) + bytes_from_hex("A1 27 00")},
    // Where the value is more than the label's or goes into one byte, or the
    // bytes are repeated, or two labels are read, or a statement before on
    // the line read one, the line is assembled again; so it is where
    // something was chosen on the value (a row refused for it, a
    // displacement's size), and these lines, which change size, come last.
    {.name = "OperandsDefinedFurtherDownChosenOn",
     .source = "  NOP\nA: MOV AX, [.L+2]\n  MOV AL, N\n  MOV AX, [.L]\n  INC WORD [.L+2]\n  TIMES 2 MOV AX, [.L]\n"
               "  TIMES 2 MOV AX, [.L] JMP $\n  MOV WORD [.L], .L\n  MOV CX, [.L+1] MOV AX, [.L]\n  MOV AX, [.L]\n"
               "  ADD BX, N\n  CMP WORD [.L], 5\n  MOV AX, [BX+.L]\n.L: DW 1\nN: EQU 5\n",
     .bytes = bytes_from_hex("90 A1 3A 00 B0 05 A1 38 00 FF 06 3A 00 A1 38 00 A1 38 00 A1 38 00 EB FE A1 38 00 "
                             "EB FE C7 06 38 00 38 00 8B 0E 39 00 A1 38 00 A1 38 00 83 C3 05 83 3E 38 00 05 "
                             "8B 47 38 01 00")},
    // Messages about such lines name their own lines, in the listing too
    // (before the line), and a label defined nowhere is reported as that.
    {.name = "OperandsDefinedFurtherDownGiveTheirMessages",
     .source = "  NOP\n  INT BIG\n  JZ FAR\n  TIMES 200 NOP\nFAR: JMP NOWHERE\n  JMP .NOWHERE\n  MOV [.NOWHERE], AX\n"
               "BIG: EQU 300\n",
     .status = 1,
     .messages = "Warning: byte value out of range at line 2\nError: short jump too long at line 3\n"
                 "Error: undefined label 'NOWHERE' at line 5\nError: undefined label 'FAR.NOWHERE' at line 6\n"
                 "Error: undefined label 'FAR.NOWHERE' at line 7\n",
     .args = {"-Wrange"}},
    {.name = "OperandDefinedFurtherDownListedWithItsWarning",
     .source = "  NOP\n  INT BIG\n  JMP X\nX: NOP\nBIG: EQU 300\n",
     .messages = "Warning: byte value out of range at line 2\n",
     .bytes = bytes_from_hex("90 CD 2C EB 00 90"),
     .args = {"-Wrange"},
     .listing = listing_line(0, "\x90", 1, "  NOP") + "Warning: byte value out of range at line 2\n" +
                listing_line(1, bytes_from_hex("CD 2C"), 2, "  INT BIG") +
                listing_line(3, bytes_from_hex("EB 00"), 3, "  JMP X") + listing_line(5, "\x90", 4, "X: NOP") +
                listing_line(6, "", 5, "BIG: EQU 300") + summary(6, 0, 1) + label_section({{"BIG", 300}, {"X", 5}})},
    {.name = "OperandDefinedFurtherDownInAnIncludedFile",
     .source = "  NOP\n%INCLUDE \"inc.asm\"\n  NOP\n",
     .status = 1,
     .messages = "inc.asm:2: error: short jump too long\n",
     .args = {"-Xgnu"},
     .files = {{"inc.asm", "  NOP\n  JC FAR\n  TIMES 130 NOP\nFAR: NOP\n"}}},
    // The listing shows every line as folded, whether it was assembled afresh or not.
    {.name = "ListingTextOfEveryLine",
     .source = "  mov ax, 'a' ; Keep Case\n\tdb \"Hi\", 1\n; Only a comment\n\n  nop\n",
     .bytes = bytes_from_hex("B8 61 00 48 69 01 90"),
     .listing = listing_line(0, bytes_from_hex("B8 61 00"), 1, "  MOV AX, 'a' ; Keep Case") +
                listing_line(3, "Hi\x01", 2, "\tDB \"Hi\", 1") + listing_line(6, "", 3, "; Only a comment") +
                listing_line(6, "", 4, "") + listing_line(6, "\x90", 5, "  NOP") + summary(7)},
};

using LaterPass = CaseTest;

TEST_P(LaterPass, SeesWhatChanged) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Changes, LaterPass, ::testing::ValuesIn(later_pass_cases), case_name);

// Lines that an output pass puts out as the first pass recorded them, where
// the room for the recorded bytes (first 4,096) grows: inside a line, under
// a statement met before that leaves less than a word of room, under a TIMES
// statement, and under a line whose label defined further down sets two of
// its bytes; where the records (in blocks of 2,048) fill their last block;
// where the labels that lines read (in blocks of 4,096) cross into the next
// block, while the labels of lines not kept are taken back across it; and
// where deferred lines (in blocks of 1,024) do. The first line of each
// settles the origin, and is not recorded.
const Case grown_record_cases[] = {
    {.name = "LineAcrossTheRoomsEnd",
     .source = "  NOP\n  TIMES 4094 NOP\n  MOV AX, 0x1234\n  DB 5\n",
     .bytes = nops(4095) + bytes_from_hex("B8 34 12 05")},
    {.name = "StatementMetAgainAtTheRoomsEnd",
     .source = "  NOP\n  TIMES 4088 NOP\n  MOV AX, 1\n  MOV AX, 1\n  MOV AX, 1\n",
     .bytes = nops(4089) + bytes_from_hex("B8 01 00 B8 01 00 B8 01 00")},
    {.name = "StatementMetAgainWhereTheRoomEnds",
     .source = "  NOP\n  TIMES 4093 NOP\n  MOV AX, 1\n  MOV AX, 1\n",
     .bytes = nops(4094) + bytes_from_hex("B8 01 00 B8 01 00")},
    {.name = "RepetitionsBeyondTheRoom",
     .source = "  NOP\n  TIMES 5000 DB 1, 2\n  DB 3\n",
     .bytes = "\x90" + repeated("\x01\x02", 5000) + "\x03"},
    {.name = "LabelFurtherDownAcrossTheRoomsEnd",
     .source = "  NOP\n  TIMES 4094 NOP\n  MOV AX, [L]\nL: DW 7\n",
     .bytes = nops(4095) + bytes_from_hex("A1 02 10 07 00")},
    {.name = "RecordsOfAFullBlock",
     .source = [] {
       std::string lines;
       for (int i = 0; i < 2048; ++i) lines += "  DB " + std::to_string(i % 256) + "\n";
       return lines;
     },
     .bytes = [] {
       std::string bytes;
       for (int i = 0; i < 2048; ++i) bytes += static_cast<char>(i % 256);
       return bytes;
     }},
    // JMP FAR grows by a byte in the output pass and ALIGN takes it back, so
    // that X moves and every DW X is assembled again, while each DW N, M
    // stands where it stood and is put out as recorded; the labels of the
    // lines that read LATER are not kept.
    {.name = "ReadLabelsAcrossTheirBlocksEnd",
     .source = [] {
       std::string lines = "  JMP FAR\nX: NOP\n  ALIGN 16\nN: EQU 5\nM: EQU 6\n";
       for (int i = 0; i < 4100; ++i) lines += "  DW X\n  DW N, M\n  DW N, M, LATER, LATER\n";
       return lines + "LATER: EQU 7\nFAR:\n";
     },
     .bytes = [] {
       const int displacement = 13 + 4100 * 14;  // from the end of JMP FAR to FAR
       std::string bytes = bytes_from_hex("E9") + static_cast<char>(displacement & 0xFF) +
                           static_cast<char>(displacement >> 8) + "\x90" + nops(12);
       for (int i = 0; i < 4100; ++i) bytes += bytes_from_hex("03 00 05 00 06 00 05 00 06 00 07 00 07 00");
       return bytes;
     }},
    // Each line names its own label, defined further down: MOV puts its value
    // into the two bytes that follow B8, CALL is encoded for it again.
    {.name = "DeferredLinesAcrossTheirBlocksEnd",
     .source = [] {
       std::string lines = "  NOP\n";
       for (int i = 0; i < 1030; ++i) lines += (i % 2 == 0 ? "  MOV AX, F" : "  CALL F") + std::to_string(i) + "\n";
       for (int i = 0; i < 1030; ++i) lines += "F" + std::to_string(i) + ": DB " + std::to_string(i % 256) + "\n";
       return lines;
     },
     .bytes = [] {
       std::string bytes = "\x90";
       const int labels = 1 + 3 * 1030;
       for (int i = 0; i < 1030; ++i) {
         const int value = i % 2 == 0 ? labels + i : labels + i - (1 + 3 * i + 3);
         bytes += i % 2 == 0 ? '\xB8' : '\xE8';
         bytes += static_cast<char>(value & 0xFF);
         bytes += static_cast<char>(value >> 8 & 0xFF);
       }
       for (int i = 0; i < 1030; ++i) bytes += static_cast<char>(i % 256);
       return bytes;
     }},
};

using GrownRecords = CaseTest;

TEST_P(GrownRecords, ArePutOutAsRecorded) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Room, GrownRecords, ::testing::ValuesIn(grown_record_cases), case_name);

// A file that changes between the passes is read as it is in each: the
// output pass gives what its lines say then. Each case includes inc.asm,
// which holds `first` in the first pass and `then` in the output pass. A run
// that opens every file in every pass finds it changed at its second open;
// one that keeps the files it read open reads inc.asm again from its start,
// changed in place before the output pass.
struct ChangedFile {
  const char* name;
  std::string source;
  std::string first;
  std::string then;
  std::string bytes;
};

std::string comment_lines(std::size_t at_least) {
  std::string lines;
  while (lines.size() < at_least) lines += "; a comment line\n";
  return lines;
}

const ChangedFile changed_files[] = {
    // The line count stays the same, so only the text tells the new lines from the old.
    {"SameLineCountOtherText", "  DB 1\n%INCLUDE \"inc.asm\"\n  DB 4\n", "  DB 2\n  DB 3\n", "  DB 2\n  DB 5\n",
     "01 02 05 04"},
    // The last line, without a line feed, goes on where the file has grown:
    // it is read whole, not as long as it was, even where the text behind it
    // is long enough to be read in blocks, and on past the size the file had
    // when it was first opened, up to its end, beyond a window's reach.
    {"LastLineGrown", "  DB 0\n%INCLUDE \"inc.asm\"\n  DB 4\n", "  DB 1",
     "  DB 1, 2\n" + comment_lines(40000) + "  DB 3\n",
     "00 01 02 03 04"},
    {"Shrunk", "  DB 0\n%INCLUDE \"inc.asm\"\n  DB 4\n", "  DB 1\n" + comment_lines(600), "  DB 3", "00 03 04"},
};

class LaterPassFiles : public TempDirTest {};

TEST_F(LaterPassFiles, AreReadAsTheyAreInEachPass) {
  for (const ChangedFile& c : changed_files) {
    for (const bool on_disk : {false, true}) {
      for (const bool kept_open : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (on_disk ? ", disk" : ", memory") +
                     (kept_open ? ", kept open" : ", opened in each pass"));
        kestrel::MemoryFiles memory;
        kestrel::DiskFiles disk;
        const auto put = [&](const std::string& name, const std::string& text) {
          on_disk ? write_file(name, text) : memory.set(name, text);
        };
        put("a.asm", c.source);
        put("inc.asm", c.first);
        RecordingFiles files(on_disk ? static_cast<kestrel::FileSystem&>(disk) : memory);
        files.kept_open = kept_open ? 256 : 0;
        files.before_open_input = [&](const std::string& name, int earlier_opens) {
          if (!kept_open && name == "inc.asm" && earlier_opens == 1) put("inc.asm", c.then);
        };
        files.before_create_output = [&](const std::string&) {
          if (kept_open) put("inc.asm", c.then);
        };
        kestrel::StringSink messages;
        kestrel::StringSink printed;
        ASSERT_EQ(kestrel::run({"a.asm", "-o", "a.bin"}, files, messages, printed), 0) << messages.text;
        EXPECT_EQ(files.opens["inc.asm"], kept_open ? 1 : 2);
        EXPECT_EQ(hex_bytes(files.written["a.bin"]), c.bytes);
      }
    }
  }
}

// The files of a run whose labels move once, read in three passes, each of
// its two included files twice in a pass.
const std::vector<std::pair<std::string, std::string>> read_six_times = {
    {"a.asm", "%INCLUDE \"inc.asm\"\n%INCLUDE \"inc.asm\"\nINCBIN \"data.bin\"\nINCBIN \"data.bin\"\n"
              "DB L1\nL1: EQU L2\nL2: EQU 5\n"},
    {"inc.asm", "DB 1\n"},
    {"data.bin", "\x02"},
};

// A file read is kept open while the file system allows, and read again
// from its start at its next open, in the same pass or a later one. With
// room for one, the first file to be done with, inc.asm, holds it.
TEST_F(LaterPassFiles, AreKeptOpenWhileThereIsRoom) {
  struct Room {
    std::size_t kept_open;
    int source_opens, include_opens, binary_opens;
  };
  const Room rooms[] = {{0, 3, 6, 6}, {1, 3, 1, 6}, {256, 1, 1, 1}};
  for (const bool on_disk : {false, true}) {
    for (const Room& room : rooms) {
      SCOPED_TRACE(std::string(on_disk ? "disk" : "memory") + ", room for " + std::to_string(room.kept_open));
      kestrel::MemoryFiles memory;
      kestrel::DiskFiles disk;
      for (const auto& [name, text] : read_six_times) on_disk ? write_file(name, text) : memory.set(name, text);
      RecordingFiles files(on_disk ? static_cast<kestrel::FileSystem&>(disk) : memory);
      files.kept_open = room.kept_open;
      kestrel::StringSink messages;
      kestrel::StringSink printed;
      ASSERT_EQ(kestrel::run({"a.asm", "-o", "a.bin"}, files, messages, printed), 0) << messages.text;
      EXPECT_EQ(files.opens["a.asm"], room.source_opens);
      EXPECT_EQ(files.opens["inc.asm"], room.include_opens);
      EXPECT_EQ(files.opens["data.bin"], room.binary_opens);
      EXPECT_EQ(hex_bytes(files.written["a.bin"]), "01 01 02 02 05");
    }
  }
}

// On disk a kept file is the one the first pass opened: a later pass reads
// what is written into it since, but not a file put under its name instead.
TEST_F(LaterPassFiles, KeptOpenAreTheFilesTheFirstPassOpened) {
  struct Change {
    const char* name;
    std::function<void()> act;
    std::string bytes;
  };
  const Change changes[] = {
      {"written_in_place", [&] { write_file("inc.asm", "DB 7\n"); }, "07 07 02 02 05"},
      {"replaced",
       [&] {
         write_file("new.asm", "DB 7\n");
         std::filesystem::rename("new.asm", "inc.asm");
       },
       "01 01 02 02 05"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    for (const auto& [name, text] : read_six_times) write_file(name, text);
    kestrel::DiskFiles disk;
    RecordingFiles files(disk);
    files.before_create_output = [&](const std::string&) { change.act(); };
    kestrel::StringSink messages;
    kestrel::StringSink printed;
    ASSERT_EQ(kestrel::run({"a.asm", "-o", "a.bin"}, files, messages, printed), 0) << messages.text;
    EXPECT_EQ(files.opens["inc.asm"], 1);
    EXPECT_EQ(hex_bytes(read_file("a.bin")), change.bytes);
  }
}

// A run keeps open at most a quarter of the descriptors the process may
// have: with 40, one that reads 60 files in each of its three passes still
// opens all of them and its output.
TEST_F(LaterPassFiles, KeptOpenLeaveRoomUnderTheDescriptorLimit) {
  std::string source;
  std::string expected;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "inc" + std::to_string(i) + ".asm";
    write_file(name, "DB " + std::to_string(i) + "\n");
    source += "%INCLUDE \"" + name + "\"\n";
    expected += static_cast<char>(i);
  }
  write_file("a.asm", source + "DB L1\nL1: EQU L2\nL2: EQU 5\n");
  expected += '\x05';
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit;
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 40;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(4);
    kestrel::DiskFiles disk;
    if (disk.kept_open_limit() != 10) ::_exit(3);
    kestrel::StringSink messages;
    kestrel::StringSink printed;
    if (kestrel::run({"a.asm", "-o", "a.bin"}, disk, messages, printed) != 0) ::_exit(2);
    ::_exit(file_contents("a.bin") == expected ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: not a quarter of the limit, 2: the run failed, 1: wrong bytes";
}

}  // namespace
