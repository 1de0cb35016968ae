// Instruction encoding end to end: one statement per source, the bytes of the
// output binary and the exact messages of the run; and programs whose jumps
// and immediates settle over several output passes.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support.h"

namespace {

struct Statement {
  const char* source;    // one line, without its line end
  const char* bytes;     // the output binary in hexadecimal, when the run succeeds
  const char* messages;  // everything written to the message stream; empty for success
};

// Each statement is assembled on its own, in memory and on disk; a run with
// messages has failed, so it must leave no output binary behind.
class EncodingTest : public ::testing::Test {
 protected:
  void check(const std::vector<Statement>& statements) {
    for (const Statement& statement : statements) {
      SCOPED_TRACE(std::string("source: ") + statement.source);
      const bool fails = *statement.messages != '\0';
      check_case({.name = "statement",
                  .source = std::string(statement.source) + "\n",
                  .status = fails ? 1 : 0,
                  .messages = statement.messages,
                  .bytes = fails ? std::nullopt : std::optional<Text>(bytes_from_hex(statement.bytes)),
                  .args = {"-f", "bin"}});
    }
  }
};

TEST_F(EncodingTest, InstructionTableExamples) {
  check({
      {"ADD AL,5", "04 05", ""},
      {"ADD AX,5", "05 05 00", ""},
      {"ADD BL,5", "80 C3 05", ""},
      {"ADD BX,5", "83 C3 05", ""},
      {"ADD BX,-128", "83 C3 80", ""},
      {"ADD BX,-129", "81 C3 7F FF", ""},
      {"ADD BX,200", "81 C3 C8 00", ""},
      {"ADD AL,BL", "00 D8", ""},
      {"ADD [BX],5", "83 07 05", ""},
      {"ADD [BX],300", "80 07 2C", ""},
      {"ADD BYTE [BX],5", "80 07 05", ""},
      {"ADD WORD [BX],500", "81 07 F4 01", ""},
      {"MOV [BX],5", "", "Error: Undefined instruction 'MOV [BX],5' at line 1\n"},
      {"MOV WORD [BX],5", "C7 07 05 00", ""},
      {"MOV BYTE [BX],5", "C6 07 05", ""},
      {"MOV AL,[1234]", "A0 D2 04", ""},
      {"MOV AL,[BX]", "8A 07", ""},
      {"MOV AL,300", "B0 2C", ""},
      {"MOV ES,AX", "8E C0", ""},
      {"INC AX", "40", ""},
      {"INC AL", "FE C0", ""},
      {"INC [BX]", "", "Error: Undefined instruction 'INC [BX]' at line 1\n"},
      {"INC BYTE [BX]", "FE 07", ""},
      {"TEST [BX],1", "", "Error: Undefined instruction 'TEST [BX],1' at line 1\n"},
      {"TEST WORD [BX],1", "F7 07 01 00", ""},
      {"SHL [BX],1", "D0 27", ""},
      {"SHL AX,2", "", "Error: Undefined instruction 'SHL AX,2' at line 1\n"},
      {"XCHG BX,AX", "93", ""},
      {"PUSH ES", "06", ""},
      {"INT 3", "CD 03", ""},
      {"INT3", "CC", ""},
      {"AAM", "D4 0A", ""},
      {"RET", "C3", ""},
      {"RET 4", "C2 04 00", ""},
      {"IN AL,DX", "EC", ""},
      {"CALL 0x12:0x34", "9A 34 00 12 00", ""},
      {"JMP FAR [BX]", "FF 2F", ""},
      {"CALL [BX]", "FF 17", ""},
      {"JMP 0x81", "EB 7F", ""},
      {"JMP 0x82", "E9 7F 00", ""},
      {"JMP SHORT 0x100", "", "Error: short jump too long at line 1\n"},
      {"JZ 0x100", "", "Error: short jump too long at line 1\n"},
      {"CALL 0x100", "E8 FD 00", ""},
  });
}

// Where two rows fit, the order of the table decides.
TEST_F(EncodingTest, RowOrderChoosesTheForm) {
  check({
      // Accumulator forms first, even where a sign-extended byte would fit.
      {"OR AL,5", "0C 05", ""},
      {"ADC AX,0x1234", "15 34 12", ""},
      {"CMP AX,-1", "3D FF FF", ""},
      {"CMP AL,-1", "3C FF", ""},
      {"TEST AL,5", "A8 05", ""},
      {"TEST AX,5", "A9 05 00", ""},
      // The 83, 80 and 81 groups with every arithmetic extension.
      {"SBB DX,1", "83 DA 01", ""},
      {"AND BL,0xF0", "80 E3 F0", ""},
      {"SUB CX,300", "81 E9 2C 01", ""},
      {"XOR [SI],1", "83 34 01", ""},
      {"CMP BYTE [DI],1", "80 3D 01", ""},
      {"ADD WORD [BX+SI+5],0x1234", "81 40 05 34 12", ""},
      {"SUB WORD [BP],BYTE -1", "83 6E 00 FF", ""},
      // Register fields in both directions.
      {"ADD SI,[BX+2]", "03 77 02", ""},
      {"ADD [BP+DI+300],AL", "00 83 2C 01", ""},
      {"TEST BL,5", "F6 C3 05", ""},
      {"TEST BYTE [BX],5", "F6 07 05", ""},
      {"TEST BX,CX", "85 CB", ""},
      {"TEST CX,[BX]", "85 0F", ""},
      {"TEST [BX],CL", "84 0F", ""},
      // MOV: accumulator and plain address first, then the general forms.
      {"MOV AX,[1234]", "A1 D2 04", ""},
      {"MOV [1234],AL", "A2 D2 04", ""},
      {"MOV [1234],AX", "A3 D2 04", ""},
      {"MOV BX,[1234]", "8B 1E D2 04", ""},
      {"MOV [1234],BL", "88 1E D2 04", ""},
      {"MOV [1234],CX", "89 0E D2 04", ""},
      {"MOV [1234],ES", "8C 06 D2 04", ""},
      {"MOV [L],BX\nL: DW 0", "89 1E 04 00 00 00", ""},
      {"MOV [BX],AX", "89 07", ""},
      {"MOV AX,[BX+SI]", "8B 00", ""},
      {"MOV AX,BX", "89 D8", ""},
      {"MOV BX,0x1234", "BB 34 12", ""},
      {"MOV AH,1", "B4 01", ""},
      {"MOV WORD [BP+DI+300],0x1234", "C7 83 2C 01 34 12", ""},
      {"MOV DS,AX", "8E D8", ""},
      {"MOV AX,CS", "8C C8", ""},
      {"MOV [BX],DS", "8C 1F", ""},
      {"MOV SS,[BX]", "8E 17", ""},
      {"MOV WORD [BX],ES", "8C 07", ""},
      // XCHG with AX takes one byte.
      {"XCHG AX,CX", "91", ""},
      {"XCHG CX,DX", "87 D1", ""},
      {"XCHG AL,BL", "86 D8", ""},
      {"XCHG [BX],AX", "87 07", ""},
      // One-byte register forms before the register-or-memory rows.
      {"PUSH AX", "50", ""},
      {"POP DI", "5F", ""},
      {"INC SP", "44", ""},
      {"PUSH [BX]", "FF 37", ""},
      {"PUSH WORD [BX]", "FF 37", ""},
      {"POP [BX]", "8F 07", ""},
      {"DEC WORD [BX]", "FF 0F", ""},
      {"DEC BYTE [BX]", "FE 0F", ""},
      {"DEC CL", "FE C9", ""},
      {"PUSH CS", "0E", ""},
      {"POP DS", "1F", ""},
      {"RETF", "CB", ""},
      {"RETF 2", "CA 02 00", ""},
      // CALL and JMP: far through memory, far direct, near indirect.
      {"JMP [BX]", "FF 27", ""},
      {"JMP BX", "FF E3", ""},
      {"CALL BX", "FF D3", ""},
      {"CALL FAR [BX+SI]", "FF 18", ""},
      {"JMP 0x1234:0x5678", "EA 78 56 34 12", ""},
      // The far-address row reads WORD as a label and fails for want of ':';
      // the undefined label of that failed row must not be reported.
      {"JMP WORD [BX]", "FF 27", ""},
      {"CALL WORD [BX]", "FF 17", ""},
      // Shifts: a bare memory operand is a byte.
      {"SHL AL,1", "D0 E0", ""},
      {"SHL AX,1", "D1 E0", ""},
      {"SHL WORD [BX],1", "D1 27", ""},
      {"SHL BYTE [BX],1", "D0 27", ""},
      {"SHL [BX],CL", "D2 27", ""},
      {"SHL WORD [BX],CL", "D3 27", ""},
      {"SAR DX,CL", "D3 FA", ""},
      {"ROR BL,1", "D0 CB", ""},
      {"RCL SI,CL", "D3 D6", ""},
      {"RCR BYTE [DI],CL", "D2 1D", ""},
      // The F6 and F7 groups need a size word on memory.
      {"NOT AX", "F7 D0", ""},
      {"NEG BYTE [BX]", "F6 1F", ""},
      {"MUL BL", "F6 E3", ""},
      {"IMUL WORD [SI]", "F7 2C", ""},
      {"DIV CX", "F7 F1", ""},
      {"IDIV BYTE [BP+2]", "F6 7E 02", ""},
      {"LEA SI,[BX+4]", "8D 77 04", ""},
      {"LES DI,[BX]", "C4 3F", ""},
      {"LDS SI,[1234]", "C5 36 D2 04", ""},
      {"IN AX,DX", "ED", ""},
      {"OUT DX,AL", "EE", ""},
      {"OUT DX,AX", "EF", ""},
      {"IN AL,0x60", "E4 60", ""},
      {"IN AX,0x60", "E5 60", ""},
      {"OUT 0x43,AL", "E6 43", ""},
      {"OUT 0x43,AX", "E7 43", ""},
      {"AAD", "D5 0A", ""},
      {"XLAT", "D7", ""},
      {"JC 0x10", "72 0E", ""},
      {"LOOP 0x10", "E2 0E", ""},
      {"JCXZ 0", "E3 FE", ""},
      {"REPE CMPSB", "F3 A6", ""},
      {"REPNE SCASW", "F2 AF", ""},
      // The source reader folds the line before the table is searched.
      {"mov ax,bx", "89 D8", ""},
      {"mov al,[bx+si+1]", "8A 40 01", ""},
  });
}

TEST_F(EncodingTest, OperandsThatNoRowAccepts) {
  check({
      {"NOT [BX]", "", "Error: Undefined instruction 'NOT [BX]' at line 1\n"},
      {"MUL [BX]", "", "Error: Undefined instruction 'MUL [BX]' at line 1\n"},
      {"PUSH BYTE [BX]", "", "Error: Undefined instruction 'PUSH BYTE [BX]' at line 1\n"},
      {"POP CS", "", "Error: Undefined instruction 'POP CS' at line 1\n"},
      {"MOV AL,BX", "", "Error: Undefined instruction 'MOV AL,BX' at line 1\n"},
      {"MOV AX,BL", "", "Error: Undefined instruction 'MOV AX,BL' at line 1\n"},
      {"ADD AX,[BX", "", "Error: Undefined instruction 'ADD AX,[BX' at line 1\n"},
      {"MOV CX,[AX]", "", "Error: Undefined instruction 'MOV CX,[AX]' at line 1\n"},
      {"MOV CX,[SI+DI]", "", "Error: Undefined instruction 'MOV CX,[SI+DI]' at line 1\n"},
      {"MOV CX,[5+BX]", "", "Error: Undefined instruction 'MOV CX,[5+BX]' at line 1\n"},
      {"JNAE 0x10", "", "Error: Undefined instruction 'JNAE 0X10' at line 1\n"},
      {"PUSHA", "", "Error: Undefined instruction 'PUSHA ' at line 1\n"},
      {"LEA", "", "Error: Undefined instruction 'LEA ' at line 1\n"},
  });
}

// Words of every length up to and past the longest mnemonic that begin or
// end like one, or repeat one, but are none.
TEST_F(EncodingTest, WordsThatAreNoMnemonic) {
  check({
      {"J", "", "Error: Undefined instruction 'J ' at line 1\n"},
      {"JM", "", "Error: Undefined instruction 'JM ' at line 1\n"},
      {"JOX", "", "Error: Undefined instruction 'JOX ' at line 1\n"},
      {"JMPS", "", "Error: Undefined instruction 'JMPS ' at line 1\n"},
      {"INT33", "", "Error: Undefined instruction 'INT33 ' at line 1\n"},
      {"MOVSBW", "", "Error: Undefined instruction 'MOVSBW ' at line 1\n"},
      {"LOOPNZX", "", "Error: Undefined instruction 'LOOPNZX ' at line 1\n"},
      {"WAITWAIT", "", "Error: Undefined instruction 'WAITWAIT ' at line 1\n"},
      {"LOOPNZNZ", "", "Error: Undefined instruction 'LOOPNZNZ ' at line 1\n"},
      {"STOSBSTOSB", "", "Error: Undefined instruction 'STOSBSTOSB ' at line 1\n"},
  });
}

// Every addressing form, through MOV CX,<operand> (8B, reg field 001).
TEST_F(EncodingTest, AddressingForms) {
  check({
      {"MOV CX,[BX+SI]", "8B 08", ""},
      {"MOV CX,[SI+BX]", "8B 08", ""},
      {"MOV CX,[BX+DI]", "8B 09", ""},
      {"MOV CX,[DI+BX]", "8B 09", ""},
      {"MOV CX,[BP+SI]", "8B 0A", ""},
      {"MOV CX,[SI+BP]", "8B 0A", ""},
      {"MOV CX,[BP+DI]", "8B 0B", ""},
      {"MOV CX,[DI+BP]", "8B 0B", ""},
      {"MOV CX,[SI]", "8B 0C", ""},
      {"MOV CX,[DI]", "8B 0D", ""},
      {"MOV CX,[1234]", "8B 0E D2 04", ""},
      {"MOV CX,[5]", "8B 0E 05 00", ""},
      {"MOV CX,[BX]", "8B 0F", ""},
      {"MOV CX,[BP]", "8B 4E 00", ""},
      {"MOV CX,[ BX + SI ]", "8B 08", ""},
      {"MOV CX,[BX+SI+5]", "8B 48 05", ""},
      {"MOV CX,[BX+SI-1]", "8B 48 FF", ""},
      {"MOV CX,[BP+DI+300]", "8B 8B 2C 01", ""},
      {"MOV CX,[SI-2]", "8B 4C FE", ""},
      {"MOV CX,[BP+5]", "8B 4E 05", ""},
      {"MOV CX,[BX+0]", "8B 4F 00", ""},
      {"MOV CX,[BX+127]", "8B 4F 7F", ""},
      {"MOV CX,[BX+128]", "8B 8F 80 00", ""},
      {"MOV CX,[BX-128]", "8B 4F 80", ""},
      {"MOV CX,[BX-129]", "8B 8F 7F FF", ""},
      {"MOV CX,[DI+0x1000]", "8B 8D 00 10", ""},
      // The operand ends at its bracket; what follows is read as another word.
      {"MOV CX,[BX]+1", "", "Error: Undefined instruction '+1 ' at line 1\n"},
      {"MOV CX,[SP]", "", "Error: Undefined instruction 'MOV CX,[SP]' at line 1\n"},
      {"MOV CX,[BX+BX]", "", "Error: Undefined instruction 'MOV CX,[BX+BX]' at line 1\n"},
      {"MOV CX,[BX-SI]", "", "Error: Undefined instruction 'MOV CX,[BX-SI]' at line 1\n"},
      {"MOV CX,[BX+SI+BP]", "", "Error: Undefined instruction 'MOV CX,[BX+SI+BP]' at line 1\n"},
      {"MOV CX,[BX+SI", "", "Error: Undefined instruction 'MOV CX,[BX+SI' at line 1\n"},
  });
}

TEST_F(EncodingTest, ShortAndNearJumps) {
  check({
      // Distance 127 and 128 from the end of a two-byte jump at address 0.
      {"JMP 0x81", "EB 7F", ""},
      {"JMP 0x82", "E9 7F 00", ""},
      // Distance -128 and -129.
      {"JMP 0xFF82", "EB 80", ""},
      {"JMP 0xFF81", "E9 7E FF", ""},
      {"JMP $", "EB FE", ""},
      // SHORT forces the short form; its range is tested when the byte is emitted.
      {"JMP SHORT 0x81", "EB 7F", ""},
      {"JMP SHORT 0x82", "", "Error: short jump too long at line 1\n"},
      {"JMP SHORT 0xFF81", "", "Error: short jump too long at line 1\n"},
      // Conditional jumps and loops have no near form.
      {"JZ 0x81", "74 7F", ""},
      {"JZ 0xFF82", "74 80", ""},
      {"JZ 0xFF81", "", "Error: short jump too long at line 1\n"},
      {"JNE SHORT 0x10", "75 0E", ""},
      {"LOOP 0x82", "", "Error: short jump too long at line 1\n"},
      {"JCXZ 0x81", "E3 7F", ""},
      // The only relative CALL is near, and refuses SHORT.
      {"CALL 3", "E8 00 00", ""},
      {"CALL SHORT 5", "", "Error: Undefined instruction 'CALL SHORT 5' at line 1\n"},
  });
}

TEST_F(EncodingTest, SizeWordsBlanksAndFarForms) {
  check({
      // BYTE before a sign-extended immediate skips its range test.
      {"ADD BX,BYTE 300", "83 C3 2C", ""},
      {"CMP SI,BYTE 0x80", "83 FE 80", ""},
      // The accumulator row comes first and reads BYTE as a label; the 5 is
      // then left over as a word of its own.
      {"ADD AX,BYTE 5", "", "Error: Undefined instruction '5 ' at line 1\n"},
      // A blank before a comma fails every row, except after an expression.
      {"MOV AX ,BX", "", "Error: Undefined instruction 'MOV AX ,BX' at line 1\n"},
      {"MOV [BX] ,AX", "", "Error: Undefined instruction 'MOV [BX] ,AX' at line 1\n"},
      {"ADD AL ,5", "", "Error: Undefined instruction 'ADD AL ,5' at line 1\n"},
      {"OUT 0x43 ,AL", "E6 43", ""},
      {"MOV [5 ],AL", "A2 05 00", ""},
      {"MOV AL,[ 5 ]", "A0 05 00", ""},
      // Blanks after a comma are skipped.
      {"ADD AX, 5", "05 05 00", ""},
      {"ADD AX,\t5", "05 05 00", ""},
      {"MOV CX, [BX+2] ", "8B 4F 02", ""},
      // ... also where a literal follows the comma.
      {"IN AL, DX", "EC", ""},
      {"SHL AX,  1", "D1 E0", ""},
      {"SHL AX,\tCL", "D3 E0", ""},
      {"MOV DX, ES", "8C C2", ""},
      {"MOV AL, [1234]", "A0 D2 04", ""},
      // "FAR " is a literal blank: one space, and the operand parser skips more
      // spaces; a tab fails the row and the far-call text lands elsewhere.
      {"CALL FAR  [BX]", "FF 1F", ""},
      {"CALL FAR\t[BX]", "", "Error: Undefined instruction '[BX] ' at line 1\n"},
      {"JMP FAR [BX+SI+5]", "FF 68 05", ""},
      {"JMP FAR WORD [BX]", "FF 2F", ""},
      {"CALL FAR BYTE [BX]", "", "Error: Undefined instruction 'BYTE [BX]' at line 1\n"},
      // Far addresses: blanks around ':' and full expressions on both sides.
      {"CALL 0x12 : 0x34", "9A 34 00 12 00", ""},
      {"CALL 0x12: 0x34", "9A 34 00 12 00", ""},
      {"CALL 0x12 :0x34", "9A 34 00 12 00", ""},
      {"JMP 0x1234:0x10+2", "EA 12 00 34 12", ""},
      {"JMP 1+1 :2*3", "EA 06 00 02 00", ""},
  });
}

// The beginning of each operand rules rows out before any is tried; these
// sit on the edges of that reading: words that begin with a register's name,
// size words with and without a blank, SHORT and FAR as words of their own,
// a blank or nothing where a comma or an operand belongs.
TEST_F(EncodingTest, WhatAnOperandBeginsWith) {
  check({
      // A literal register name in a row matches the start of a longer word;
      // the rest is read as another word.
      {"PUSH ESX", "", "Error: Undefined instruction 'X ' at line 1\n"},
      {"MOV AX,ESCAPE", "", "Error: Undefined instruction 'CAPE ' at line 1\n"},
      {"SHL AX,CLX", "", "Error: Undefined instruction 'X ' at line 1\n"},
      {"IN AL,DXY", "", "Error: Undefined instruction 'Y ' at line 1\n"},
      {"MOV [1234],ALX", "", "Error: Undefined instruction 'X ' at line 1\n"},
      // Register operands, alike and of both kinds.
      {"MOV AX,AX", "89 C0", ""},
      {"XCHG AX,AX", "90", ""},
      {"TEST AL,CL", "84 C8", ""},
      {"MOV DS,[BX]", "8E 1F", ""},
      {"MOV CS,AX", "8E C8", ""},
      {"MOV ES,ES", "", "Error: Undefined instruction 'MOV ES,ES' at line 1\n"},
      {"IN AL,AX", "", "Error: Undefined instruction 'IN AL,AX' at line 1\n"},
      {"OUT AX,DX", "", "Error: Undefined instruction 'OUT AX,DX' at line 1\n"},
      // A register where an expression belongs, bare or behind a sign or a parenthesis.
      {"ADD AX,-AX", "", "Error: Undefined instruction 'ADD AX,-AX' at line 1\n"},
      {"MOV AX,(BX)", "", "Error: Undefined instruction 'MOV AX,(BX)' at line 1\n"},
      // A blank before the comma after a literal register name; no second
      // operand; no operand at all; an operand too many.
      {"OUT DX ,AL", "", "Error: Undefined instruction 'OUT DX ,AL' at line 1\n"},
      {"IN AL ,DX", "", "Error: Undefined instruction 'IN AL ,DX' at line 1\n"},
      {"MOV [5] ,BL", "", "Error: Undefined instruction 'MOV [5] ,BL' at line 1\n"},
      {"MOV AL,", "", "Error: Undefined instruction 'MOV AL,' at line 1\n"},
      {"MOV AX", "", "Error: Undefined instruction 'MOV AX' at line 1\n"},
      {"PUSH", "", "Error: Undefined instruction 'PUSH ' at line 1\n"},
      {"POP ES,DS", "", "Error: Undefined instruction ',DS ' at line 1\n"},
      {"LES AX,[BX],5", "", "Error: Undefined instruction ',5 ' at line 1\n"},
      // Size words: no letter may follow them, any blanks may.
      {"MOV BYTE[BX],5", "C6 07 05", ""},
      {"PUSH WORD[BX]", "FF 37", ""},
      {"MOV WORD  [BX],AX", "89 07", ""},
      {"MOV BYTE_[BX],5", "", "Error: Undefined instruction 'MOV BYTE_[BX],5' at line 1\n"},
      {"INC BYTE1", "", "Error: Undefined instruction 'INC BYTE1' at line 1\n"},
      {"MOV BYTE [BX],AX", "", "Error: Undefined instruction 'MOV BYTE [BX],AX' at line 1\n"},
      {"MOV WORD [BX],AL", "", "Error: Undefined instruction 'MOV WORD [BX],AL' at line 1\n"},
      // SHORT and FAR alone, or as the start of a longer word, are labels.
      {"JMP SHORT 5", "EB 03", ""},
      {"JMP SHORT", "", "Error: undefined label 'SHORT' at line 1\n"},
      {"JMP SHORTX", "", "Error: undefined label 'SHORTX' at line 1\n"},
      {"JMP FAR", "", "Error: undefined label 'FAR' at line 1\n"},
      {"CALL FAR", "", "Error: undefined label 'FAR' at line 1\n"},
  });
}

TEST_F(EncodingTest, DataStatements) {
  check({
      {"DB 1,2,3", "01 02 03", ""},
      {"DB \"AB\",0", "41 42 00", ""},
      {"DB \"a\\n\"", "61 0A", ""},
      {"DB 'A', -1, 300", "41 FF 2C", ""},
      {"DB \"\"", "", ""},
      {"DB \"a;b,c\"", "61 3B 62 2C 63", ""},
      {"DB \"a\\\"b\"", "61 22 62", ""},
      {"DB \"\xE9\\101\", \"\\\\\"", "E9 41 5C", ""},
      {"DB \"a\\qb\\x\", 1", "",
       "Error: bad escape inside string at line 1\n"
       "Error: bad escape inside string at line 1\n"},
      {"DB \"abc", "", "Error: unterminated string at line 1\n"},
      {"DB 1,", "", "Error: bad expression at line 1\n"},
      {"DB", "", "Error: bad expression at line 1\n"},
      {"DB \"A\" \"B\"", "", "Error: extra characters at end of line 1\n"},
      {"DW 0x1234, 5", "34 12 05 00", ""},
      {"DW 'A', -1", "41 00 FF FF", ""},
      {"DW \"AB\"", "", "Error: bad expression at line 1\n"},
      {"DW 1,2,", "", "Error: bad expression at line 1\n"},
  });
}

TEST_F(EncodingTest, SeveralInstructionsOnOneLine) {
  check({
      {"NOP ; comment", "90", ""},
      {"MOVSB ; copy", "A4", ""},
      {"REP MOVSB", "F3 A4", ""},
      {"ES MOV AX,[BX]", "26 8B 07", ""},
      {"CS LODSB", "2E AC", ""},
      {"SS MOV AL,[BX+1]", "36 8A 47 01", ""},
      {"DS LOCK NOP", "3E F0 90", ""},
      {"LOCK XCHG AX,BX", "F0 93", ""},
      {"CLI HLT", "FA F4", ""},
      {"NOP NOP NOP", "90 90 90", ""},
      // With a colon the override is a label definition, not a prefix.
      {"ES: MOV AX,[BX]", "8B 07", ""},
      {"SHL AX,10", "", "Error: Undefined instruction '0 ' at line 1\n"},
      {"MOV AX,BX+1", "", "Error: Undefined instruction '+1 ' at line 1\n"},
      {"REP FOO", "", "Error: Undefined instruction 'FOO ' at line 1\n"},
      {"REP DB 1", "", "Error: Undefined instruction 'DB 1' at line 1\n"},
      {"NOP FOO", "", "Error: Undefined instruction 'FOO ' at line 1\n"},
      {"FOO AX,BX ; note", "", "Error: Undefined instruction 'FOO AX,BX ; note' at line 1\n"},
      {"FOO", "", "Error: Undefined instruction 'FOO ' at line 1\n"},
      {"foo ; Mixed Case", "", "Error: Undefined instruction 'FOO ; Mixed Case' at line 1\n"},
      // The message quotes the rest of the line as written, blanks and comment included.
      {"FOO AX   ", "", "Error: Undefined instruction 'FOO AX   ' at line 1\n"},
      {"foo;x", "", "Error: Undefined instruction 'FOO ;x' at line 1\n"},
      {"foo\t\t;c", "", "Error: Undefined instruction 'FOO ;c' at line 1\n"},
      {"NOP FOO  ; c", "", "Error: Undefined instruction 'FOO ; c' at line 1\n"},
      {"FOO AX,BX;note", "", "Error: Undefined instruction 'FOO AX,BX;note' at line 1\n"},
      {"FOO 'a;b'   ; c", "", "Error: Undefined instruction 'FOO 'a;b'   ; c' at line 1\n"},
      {"FOO 'open  ", "", "Error: Undefined instruction 'FOO 'open  ' at line 1\n"},
      {"FOO 5%3", "", "Error: Undefined instruction 'FOO 5%3' at line 1\n"},
      {"TIMES 3 FOO", "",
       "Error: Undefined instruction 'FOO ' at line 1\n"
       "Error: Undefined instruction 'FOO ' at line 1\n"
       "Error: Undefined instruction 'FOO ' at line 1\n"},
  });
}

// Output passes report an instruction that still names an unknown label, once
// per instruction, with the last such name.
TEST_F(EncodingTest, UndefinedLabelsInOutputPasses) {
  check({
      {"MOV AX,NOSUCH", "", "Error: undefined label 'NOSUCH' at line 1\n"},
      {"MOV AX,FOO+BAR", "", "Error: undefined label 'BAR' at line 1\n"},
      // Two rows evaluate FOO (the 83 row refuses it), one message.
      {"ADD BX,FOO", "", "Error: undefined label 'FOO' at line 1\n"},
      {"MOV WORD [FOO],BAR", "", "Error: undefined label 'BAR' at line 1\n"},
      {"MOV CX,[BX+SI+LOST]", "", "Error: undefined label 'LOST' at line 1\n"},
      {"JMP NOWHERE", "", "Error: undefined label 'NOWHERE' at line 1\n"},
      // Each row that reaches the expression evaluates it again: the far-address
      // row and the short-jump row.
      {"JMP 5/0", "",
       "Error: division by zero at line 1\n"
       "Error: division by zero at line 1\n"},
  });
  check_case({.name = "two_instructions",
              .source = "MOV AX,FOO\nNOP\nJMP BAR\n",
              .status = 1,
              .messages = "Error: undefined label 'FOO' at line 1\nError: undefined label 'BAR' at line 3\n"});
}

// An operand of one name or number with nothing after it, as the rows that
// can take one read it; text that only begins like one is read as the rows
// read it, and the rest is the next instruction.
TEST_F(EncodingTest, OneValueAloneAsTheOperand) {
  check({
      {"JMP $$", "EB FE", ""},
      {"CALL $$", "E8 FD FF", ""},
      {"JMP $1F", "EB 1D", ""},
      {"JMP 0b101", "EB 03", ""},
      {"JMP 5 ", "EB 03", ""},
      {"JMP 12AB", "", "Error: Undefined instruction 'AB ' at line 1\n"},
      {"JZ $X", "", "Error: Undefined instruction 'X ' at line 1\n"},
      {"CALL $$X", "", "Error: Undefined instruction 'X ' at line 1\n"},
      // A general register is no value: the rows that take one read it.
      {"JMP SI", "FF E6", ""},
      {"JMP AL", "", "Error: Undefined instruction 'JMP AL' at line 1\n"},
      {"RET AX", "", "Error: Undefined instruction 'AX ' at line 1\n"},
      // A segment register's name is a label to a jump, and the register to
      // the rows that write it out; FAR and WORD begin longer names.
      {"JMP ES", "", "Error: undefined label 'ES' at line 1\n"},
      {"PUSH ES", "06", ""},
      {"JMP FARAWAY", "", "Error: undefined label 'FARAWAY' at line 1\n"},
      {"CALL WORD", "", "Error: undefined label 'WORD' at line 1\n"},
      // BYTE or WORD before a memory operand that no row takes so: a row
      // that takes a value reads the word, and the rest is the next instruction.
      {"ADD AX, BYTE [BX]", "", "Error: Undefined instruction '[BX] ' at line 1\n"},
      {"JMP BYTE [BX]", "", "Error: Undefined instruction '[BX] ' at line 1\n"},
      {"CALL WORD [BX]:5", "", "Error: Undefined instruction ':5 ' at line 1\n"},
  });
}

// An operand that several rows read: each row that reaches a bad character
// constant or a division by zero reports it again, and an undefined label is
// reported once for the instruction, as the row that fits reads it.
// General registers named as operands: against a register code, whose
// number goes to the register or the r/m field, and against a register's
// name written in a row, which takes that register only.
TEST_F(EncodingTest, RegistersNamedAsOperands) {
  check({
      {"MOV BL,AL", "88 C3", ""},
      {"TEST CL,AL", "84 C1", ""},
      {"ROR SI,CL", "D3 CE", ""},
      {"XCHG AX,BX", "93", ""},
      {"XCHG CX,AX", "91", ""},
      {"MOV AL,  BL", "88 D8", ""},
      {"MOV AL,\tBL", "88 D8", ""},
      // A named first register, its comma and the blanks after it, then any other operand.
      {"ADD AL,\t 5", "04 05", ""},
      {"MOV CX,  [BX+2]", "8B 4F 02", ""},
      {"IN AL, 0x60", "E4 60", ""},
      {"MOV AX,,5", "", "Error: Undefined instruction 'MOV AX,,5' at line 1\n"},
      {"SHL BL,DL", "", "Error: Undefined instruction 'SHL BL,DL' at line 1\n"},
      {"IN AL,BX", "", "Error: Undefined instruction 'IN AL,BX' at line 1\n"},
      {"OUT DX,BL", "", "Error: Undefined instruction 'OUT DX,BL' at line 1\n"},
      // A row of one operand takes the first of two; the rest is read as another word.
      {"INC AX,BX", "", "Error: Undefined instruction ',BX ' at line 1\n"},
      {"MUL BL,CL", "", "Error: Undefined instruction ',CL ' at line 1\n"},
      {"MOV AL,BH CL", "", "Error: Undefined instruction 'CL ' at line 1\n"},
  });
}

TEST_F(EncodingTest, OperandsThatSeveralRowsRead) {
  check({
      // Only the immediate row reads the second operand.
      {"MOV AX,'\\q'", "",
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: Undefined instruction '\\q' ' at line 1\n"},
      {"ADD BX,'\\q'", "",
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: Undefined instruction '\\q' ' at line 1\n"},
      {"OUT 'x,AL", "", "Error: Missing apostrophe at line 1\n"},
      // An expression that no row can read, read by each row again.
      {"ADD AX,NOSUCH+", "", "Error: Undefined instruction 'ADD AX,NOSUCH+' at line 1\n"},
      {"MOV WORD [BX],NOSUCH+", "", "Error: Undefined instruction 'MOV WORD [BX],NOSUCH+' at line 1\n"},
      // The far-address row, then the jump rows.
      {"JMP '\\q'", "",
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: Undefined instruction '\\q' ' at line 1\n"},
      {"CALL 'ab'", "",
       "Error: Missing apostrophe at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: Undefined instruction 'b' ' at line 1\n"},
      {"JMP 5%0", "",
       "Error: modulo by zero at line 1\n"
       "Error: modulo by zero at line 1\n"},
      // Memory operands, read by rows of both sizes and by the rows of a
      // plain address.
      {"CMP WORD [BX+'\\q'],1", "",
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: Undefined instruction 'CMP WORD [BX+'\\q'],1' at line 1\n"},
      {"MOV [BX+'\\q'],AX", "",
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: bad escape inside string at line 1\n"
       "Error: Missing apostrophe at line 1\n"
       "Error: Undefined instruction 'MOV [BX+'\\q'],AX' at line 1\n"},
      // Every row that takes such a first operand reads it before it refuses
      // the second; a bracket in a character constant does not end it.
      {"MOV WORD [BX+4/0],5", "",
       "Error: division by zero at line 1\n"
       "Error: division by zero at line 1\n"
       "Error: division by zero at line 1\n"
       "Error: division by zero at line 1\n"
       "Error: division by zero at line 1\n"
       "Error: division by zero at line 1\n"},
      {"MOV [4/0],BL", "",
       "Error: division by zero at line 1\n"
       "Error: division by zero at line 1\n"
       "Error: division by zero at line 1\n"},
      {"MOV [BX+5%0],AX", "",
       "Error: modulo by zero at line 1\n"
       "Error: modulo by zero at line 1\n"},
      {"MOV [BX+']'],AX", "89 47 5D", ""},
      {"MOV [BX+1/1],ES", "8C 47 01", ""},
      {"MOV WORD [BX] , 5", "", "Error: Undefined instruction 'MOV WORD [BX] , 5' at line 1\n"},
      {"MOV [BX+1],AX", "89 47 01", ""},
      {"MOV [BX+300],DS", "8C 9F 2C 01", ""},
      {"MOV [0x1234],BX", "89 1E 34 12", ""},
      {"MOV AX,[BX+A]+B", "", "Error: Undefined instruction '+B ' at line 1\n"},
      // Labels defined nowhere, in the output pass.
      {"MOV [NOWHERE],DX", "", "Error: undefined label 'NOWHERE' at line 1\n"},
      {"MOV WORD [BX+GONE],5", "", "Error: undefined label 'GONE' at line 1\n"},
      {"ADD [SI+LOST],BX", "", "Error: undefined label 'LOST' at line 1\n"},
      {"ADD BX,MISSING", "", "Error: undefined label 'MISSING' at line 1\n"},
      {"CALL NOWHERE", "", "Error: undefined label 'NOWHERE' at line 1\n"},
      {"CALL FAR [NOWHERE]", "", "Error: undefined label 'NOWHERE' at line 1\n"},
      // $ where the rows read it.
      {"JMP $+2", "EB 00", ""},
      {"CALL $", "E8 FD FF", ""},
  });
}

// Source lines of filler bytes (0x90), for programs whose distances matter.
std::string filler(int count) {
  std::string text;
  while (count > 0) {
    text += "        DB 0x90";
    for (int i = 1; i < 16 && i < count; ++i) text += ",0x90";
    text += "\n";
    count -= 16;
  }
  return text;
}

std::string nops(int count) { return std::string(count, '\x90'); }

// Every output pass creates the binary anew, so the number of times a.bin is
// created is the number of output passes.
struct Settling {
  const char* name;
  std::string source;
  std::string bytes;
  std::uint64_t output_passes;
};

const Settling settling_programs[] = {
    // Unknown in the first pass, so short; in reach once known.
    {"ForwardJumpOf127", "        JMP TARGET\n" + filler(127) + "TARGET:\n", bytes_from_hex("EB 7F") + nops(127), 1},
    // Too far once known: near, and the target moves by one.
    {"ForwardJumpOf128", "        JMP TARGET\n" + filler(128) + "TARGET:\n", bytes_from_hex("E9 80 00") + nops(128),
     2},
    // Backward targets are known at once.
    {"BackwardJumpOf128", "BACK:\n" + filler(126) + "        JMP BACK\n", nops(126) + bytes_from_hex("EB 80"), 1},
    {"BackwardJumpOf129", "BACK:\n" + filler(127) + "        JMP BACK\n", nops(127) + bytes_from_hex("E9 7E FF"), 1},
    // An immediate unknown in the first pass takes two bytes, then one.
    {"ImmediateThatShrinks", "        ADD BX,SMALL\nAFTER:  DW AFTER\nSMALL:  EQU 5\n",
     bytes_from_hex("83 C3 05 03 00"), 2},
    // A displacement unknown in the first pass takes one byte, then two.
    {"DisplacementThatGrows", "        MOV CX,[BX+D]\nAFTER:  DW AFTER\nD:      EQU 300\n",
     bytes_from_hex("8B 8F 2C 01 04 00"), 2},
    // JMP L1 grows in the first output pass, which pushes JMP L2 out of reach
    // in the second and JMP M (backward over JMP L1) out of reach at once.
    {"Cascade",
     "START:  JMP L2\n" + filler(50) + "M:\n" + filler(50) + "        JMP L1\n" + filler(25) + "L2:\n" + filler(49) +
         "        JMP M\n" + filler(60) + "L1:     DW M, L2, L1\n",
     bytes_from_hex("E9 80 00") + nops(100) + bytes_from_hex("E9 89 00") + nops(74) + bytes_from_hex("E9 7E FF") +
         nops(60) + bytes_from_hex("35 00 83 00 F3 00"),
     3},
};

void PrintTo(const Settling& program, std::ostream* out) { *out << program.name; }

class SettlingTest : public ::testing::TestWithParam<Settling> {};

TEST_P(SettlingTest, JumpsAndImmediatesSettleOverOutputPasses) {
  const Settling& program = GetParam();
  const Case c = {.name = program.name, .source = program.source, .bytes = program.bytes, .args = {"-f", "bin"}};
  const Outcome memory = run_case(c, Where::memory);
  expect_outcome(c, memory);
  EXPECT_EQ(memory.starts.count("a.bin") ? memory.starts.at("a.bin") : 0, program.output_passes);
  expect_agreement(memory, run_case(c, Where::disk));
}

INSTANTIATE_TEST_SUITE_P(Programs, SettlingTest, ::testing::ValuesIn(settling_programs),
                         [](const ::testing::TestParamInfo<Settling>& info) { return std::string(info.param.name); });

}  // namespace
