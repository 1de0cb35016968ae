// Statements met again. A statement whose bytes follow from its text alone
// puts out the bytes that the same text gave before; each case here has the
// same text twice where something else decides its bytes or messages ($, a
// label, an output pass's message), or texts that are nearly the same.
#include <string>

#include "support.h"

namespace {

const Case repeated_statement_cases[] = {
    {.name = "DollarAtTwoAddresses", .source = "  MOV AX, $\n  MOV AX, $\n", .bytes = bytes_from_hex("B8 00 00 B8 03 00")},
    {.name = "JumpToANumberFromTwoAddresses", .source = "  JMP 0x10\n  JMP 0x10\n", .bytes = bytes_from_hex("EB 0E EB 0C")},
    {.name = "LocalLabelOfTwoScopes",
     .source = "A:\n.L: NOP\n  DW .L\nB:\n.L: NOP\n  DW .L\n",
     .bytes = bytes_from_hex("90 00 00 90 03 00")},
    // The statement reads the label that its own line defines.
    {.name = "LabelThatItsLineDefines",
     .source = "X:\n.L: DW .L\nY:\n.L: DW .L\n",
     .bytes = bytes_from_hex("00 00 02 00")},
    {.name = "ErrorOfEveryRepetition",
     .source = "  FOO AX\n  NOP\n  FOO AX\n",
     .status = 1,
     .messages = "Error: Undefined instruction 'FOO AX' at line 1\nError: Undefined instruction 'FOO AX' at line 3\n"},
    // The first item gives a byte, the second an error.
    {.name = "ErrorAfterABytePutOut",
     .source = "  DB 1, )\n  DB 1, )\n",
     .status = 1,
     .messages = "Error: bad expression at line 1\nError: bad expression at line 2\n"},
    {.name = "OutputPassWarningOfEveryRepetition",
     .source = "  MOV AL, 300\n  MOV AL, 300\n",
     .messages = "Warning: byte value out of range at line 1\nWarning: byte value out of range at line 2\n",
     .bytes = bytes_from_hex("B0 2C B0 2C"),
     .args = {"-Wrange"}},
    // After the condition turns, the output pass assembles the lines that
    // follow, and meets the statements that the first pass learnt.
    {.name = "LinesAssembledAfterTheReplayEnds",
     .source = "%IFDEF LATER\n  NOP\n%ENDIF\n  PUSH BP\n  PUSH BP\nLATER: PUSH BP\n",
     .bytes = bytes_from_hex("90 55 55 55")},
    {.name = "QuotedTextKeepsItsCase", .source = "  mov al, 'a'\n  MOV AL, 'A'\n  mov al, 'a'\n", .bytes = bytes_from_hex("B0 61 B0 41 B0 61")},
    // Seven bytes, one more than is kept: the second is assembled again.
    {.name = "StatementOfSevenBytes",
     .source = "  ES MOV WORD [1234],5678\n  ES MOV WORD [1234],5678\n",
     .bytes = bytes_from_hex("26 C7 06 D2 04 2E 16 26 C7 06 D2 04 2E 16")},
    // Texts longer than is kept that agree in their first 24 characters.
    {.name = "LongTextsThatBeginAlike",
     .source = "  MOV WORD [BX+SI+0x1234], 0x5678\n  MOV WORD [BX+SI+0x1234], 0x5679\n"
               "  MOV WORD [BX+SI+0x1234], 0x5678\n",
     .bytes = bytes_from_hex("C7 80 34 12 78 56 C7 80 34 12 79 56 C7 80 34 12 78 56")},
};

using RepeatedStatement = CaseTest;

TEST_P(RepeatedStatement, GivesItsOwnBytesAndMessages) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Statements, RepeatedStatement, ::testing::ValuesIn(repeated_statement_cases), case_name);

}  // namespace
