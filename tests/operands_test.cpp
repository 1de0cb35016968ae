// Register names and register-or-memory operands, parsed directly from a line.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

#include "core/context.h"
#include "encode/operands.h"

namespace {

struct RegisterCase {
  const char* text;
  int size;
  std::optional<std::uint16_t> number;  // none: the text is refused
  int consumed;                          // characters up to the returned position
};

const RegisterCase register_cases[] = {
    {"AL", 8, 0, 2},   {"CL", 8, 1, 2},   {"DL", 8, 2, 2},   {"BL", 8, 3, 2},
    {"AH", 8, 4, 2},   {"CH", 8, 5, 2},   {"DH", 8, 6, 2},   {"BH", 8, 7, 2},
    {"AX", 16, 0, 2},  {"CX", 16, 1, 2},  {"DX", 16, 2, 2},  {"BX", 16, 3, 2},
    {"SP", 16, 4, 2},  {"BP", 16, 5, 2},  {"SI", 16, 6, 2},  {"DI", 16, 7, 2},
    // Any size other than 8 selects the 16-bit names.
    {"SI", 32, 6, 2},  {"AL", 0, std::nullopt, 0},
    // The wrong group.
    {"AX", 8, std::nullopt, 0},
    {"AL", 16, std::nullopt, 0},
    {"BH", 16, std::nullopt, 0},
    {"SP", 8, std::nullopt, 0},
    // What may follow the two letters.
    {"AX,BX", 16, 0, 2},
    {"BX]", 16, 3, 2},
    {"CL ,", 8, 1, 2},
    {"DX+1", 16, 2, 2},
    {"AX;", 16, 0, 2},
    {"AX1", 16, std::nullopt, 0},
    {"ALPHA", 8, std::nullopt, 0},
    {"AX_", 16, std::nullopt, 0},
    {"AX.", 16, std::nullopt, 0},
    {"AXE", 16, std::nullopt, 0},
    // Leading blanks are skipped and counted.
    {"  BX", 16, 3, 4},
    {"\tDH", 8, 6, 3},
    // Not general registers, or no register at all.
    {"ES", 16, std::nullopt, 0},
    {"DS", 16, std::nullopt, 0},
    {"IP", 16, std::nullopt, 0},
    {"A", 16, std::nullopt, 0},
    {"", 16, std::nullopt, 0},
    {"1X", 16, std::nullopt, 0},
    {"[BX]", 16, std::nullopt, 0},
    // Text reaches the parser already folded, and the comparison is exact.
    {"ax", 16, std::nullopt, 0},
    {"Bx", 16, std::nullopt, 0},
};

TEST(RegisterNames, EveryNameAndEveryRefusal) {
  for (const RegisterCase& c : register_cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" size " + std::to_string(c.size));
    std::uint16_t number = 0xBEEF;
    const char* end = parse_register(c.text, c.size, number);
    if (c.number) {
      ASSERT_NE(end, nullptr);
      EXPECT_EQ(end - c.text, c.consumed);
      EXPECT_EQ(number, *c.number);
    } else {
      EXPECT_EQ(end, nullptr);
      EXPECT_EQ(number, 0xBEEF) << "a refused name must not store a number";
    }
  }
}

struct OperandCase {
  const char* text;
  int size;
  bool accepted;
  std::uint16_t modrm = 0;
  std::uint16_t displacement = 0;
  std::uint16_t displacement_size = 0;
  int consumed = 0;
};

constexpr bool refused = false;
constexpr bool ok = true;

const OperandCase operand_cases[] = {
    // Register operands: mod 11 and the register number.
    {"AX", 16, ok, 0xC0, 0, 0, 2},
    {"DI", 16, ok, 0xC7, 0, 0, 2},
    {"SP", 16, ok, 0xC4, 0, 0, 2},
    {"AL", 8, ok, 0xC0, 0, 0, 2},
    {"BH", 8, ok, 0xC7, 0, 0, 2},
    {"AL", 16, refused},
    {"AX", 8, refused},
    {" CX", 16, ok, 0xC1, 0, 0, 3},
    // Single registers.
    {"[BX]", 16, ok, 0x07, 0, 0, 4},
    {"[SI]", 16, ok, 0x04, 0, 0, 4},
    {"[DI]", 16, ok, 0x05, 0, 0, 4},
    {"[BP]", 16, ok, 0x46, 0, 1, 4},
    // Memory operands do not depend on the requested size.
    {"[BX]", 8, ok, 0x07, 0, 0, 4},
    {"[BP]", 8, ok, 0x46, 0, 1, 4},
    // Register pairs, in either order.
    {"[BX+SI]", 16, ok, 0x00, 0, 0, 7},
    {"[SI+BX]", 16, ok, 0x00, 0, 0, 7},
    {"[BX+DI]", 16, ok, 0x01, 0, 0, 7},
    {"[DI+BX]", 16, ok, 0x01, 0, 0, 7},
    {"[BP+SI]", 16, ok, 0x02, 0, 0, 7},
    {"[SI+BP]", 16, ok, 0x02, 0, 0, 7},
    {"[BP+DI]", 16, ok, 0x03, 0, 0, 7},
    {"[DI+BP]", 16, ok, 0x03, 0, 0, 7},
    {"[ BX + SI ]", 16, ok, 0x00, 0, 0, 11},
    {"[\tBP +\tDI\t]", 16, ok, 0x03, 0, 0, 11},
    // Pairs with a displacement; the sign belongs to the expression.
    {"[BX+SI+5]", 16, ok, 0x40, 5, 1, 9},
    {"[BX+SI-1]", 16, ok, 0x40, 0xFFFF, 1, 9},
    {"[BP+DI+300]", 16, ok, 0x83, 300, 2, 11},
    {"[DI+BP-300]", 16, ok, 0x83, static_cast<std::uint16_t>(-300), 2, 11},
    {"[SI+BX+0]", 16, ok, 0x40, 0, 1, 9},
    {"[BX+DI + 2*3]", 16, ok, 0x41, 6, 1, 13},
    {"[BP+SI-(1+1)]", 16, ok, 0x42, 0xFFFE, 1, 13},
    // One register and a displacement.
    {"[SI-2]", 16, ok, 0x44, 0xFFFE, 1, 6},
    {"[BP+5]", 16, ok, 0x46, 5, 1, 6},
    {"[BP-0]", 16, ok, 0x46, 0, 1, 6},
    {"[BX+0]", 16, ok, 0x47, 0, 1, 6},
    {"[BX+127]", 16, ok, 0x47, 127, 1, 8},
    {"[BX+128]", 16, ok, 0x87, 128, 2, 8},
    {"[BX-128]", 16, ok, 0x47, 0xFF80, 1, 8},
    {"[BX-129]", 16, ok, 0x87, 0xFF7F, 2, 8},
    {"[DI+0x1000]", 16, ok, 0x85, 0x1000, 2, 11},
    {"[BX + 5 ]", 16, ok, 0x47, 5, 1, 9},
    {"[BX- 5]", 16, ok, 0x47, 0xFFFB, 1, 7},
    // The displacement wraps, and is sized by its signed reading.
    {"[BX+0xFFFF]", 16, ok, 0x47, 0xFFFF, 1, 11},
    {"[BX+65408]", 16, ok, 0x47, 0xFF80, 1, 10},
    {"[BX+0x8000]", 16, ok, 0x87, 0x8000, 2, 11},
    {"[SI+65536]", 16, ok, 0x44, 0, 1, 10},
    // Direct addresses always take two bytes.
    {"[1234]", 16, ok, 0x06, 1234, 2, 6},
    {"[5]", 16, ok, 0x06, 5, 2, 3},
    {"[0]", 16, ok, 0x06, 0, 2, 3},
    {"[-1]", 16, ok, 0x06, 0xFFFF, 2, 4},
    {"[ 0x10 + 2 ]", 16, ok, 0x06, 0x12, 2, 12},
    {"[$]", 16, ok, 0x06, 0, 2, 3},
    {"[FOO]", 16, ok, 0x06, 300, 2, 5},
    {"[BX+FOO]", 16, ok, 0x87, 300, 2, 8},
    {"[BX+SI+FOO-290]", 16, ok, 0x40, 10, 1, 15},
    // The operand ends after the bracket; blanks after it are not consumed.
    {"[BX]+1", 16, ok, 0x07, 0, 0, 4},
    {"[BX] ,AX", 16, ok, 0x07, 0, 0, 4},
    {"  [SI]", 16, ok, 0x04, 0, 0, 6},
    // Refusals.
    {"[AX]", 16, refused},
    {"[CX]", 16, refused},
    {"[DX]", 16, refused},
    {"[SP]", 16, refused},
    {"[AX+5]", 16, refused},
    {"[SP-1]", 16, refused},
    {"[AX+SI]", 16, refused},
    {"[BX+BX]", 16, refused},
    {"[SI+DI]", 16, refused},
    {"[BP+BX]", 16, refused},
    {"[BX+SP]", 16, refused},
    {"[BX-SI]", 16, refused},
    {"[BX+SI+BP]", 16, refused},
    {"[5+BX]", 16, refused},
    {"[5+SI]", 16, refused},
    {"[BX+5+SI]", 16, refused},
    {"[BX-DI]", 16, refused},
    {"[BX+SI-DI]", 16, refused},
    {"[BX+SI+AX]", 16, refused},
    {"[BX*2]", 16, refused},
    {"[BX", 16, refused},
    {"[BX+SI", 16, refused},
    {"[BX+5", 16, refused},
    {"[1234", 16, refused},
    {"[]", 16, refused},
    {"[BX+]", 16, refused},
    {"[BX+SI+]", 16, refused},
    {"[AL]", 16, refused},
    {"[BL+SI]", 16, refused},
    {"[ES]", 16, ok, 0x06, 0, 2, 4},  // ES is a label name to the evaluator
    {"5", 16, refused},
    {"", 16, refused},
    {"ES", 16, refused},
    {"WORD [BX]", 16, refused},  // size words belong to the matcher
};

TEST(RegisterOrMemoryOperands, EveryAddressingFormAndEveryRefusal) {
  for (const OperandCase& c : operand_cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" size " + std::to_string(c.size));
    std::ostringstream messages;
    Context ctx(messages);
    define_label(ctx, "FOO", 300);
    std::strcpy(ctx.line_buffer, c.text);
    const RmOperand operand = parse_rm_operand(ctx, ctx.line_buffer, c.size);
    if (c.accepted) {
      ASSERT_NE(operand.end, nullptr);
      EXPECT_EQ(operand.end - ctx.line_buffer, c.consumed);
      EXPECT_EQ(operand.modrm, c.modrm);
      EXPECT_EQ(operand.displacement, c.displacement);
      EXPECT_EQ(operand.displacement_size, c.displacement_size);
    } else {
      EXPECT_EQ(operand.end, nullptr);
    }
    EXPECT_EQ(messages.str(), "") << "the operand parsers never print";
  }
}

TEST(RegisterOrMemoryOperands, UndefinedLabelReadsAsZeroAndIsCounted) {
  std::ostringstream messages;
  Context ctx(messages);
  ctx.pass = Pass::first;
  std::strcpy(ctx.line_buffer, "[BX+LATER+LATER2]");
  ctx.undefined_count = 0;
  const RmOperand based = parse_rm_operand(ctx, ctx.line_buffer, 16);
  ASSERT_NE(based.end, nullptr);
  // A base register and a label not yet known: one byte for now.
  EXPECT_EQ(based.modrm, 0x47);
  EXPECT_EQ(based.displacement, 0);
  EXPECT_EQ(based.displacement_size, 1);
  EXPECT_EQ(ctx.undefined_count, 2u);
  EXPECT_EQ(ctx.undefined_name, "LATER2");

  std::strcpy(ctx.line_buffer, "[LATER]");
  ctx.undefined_count = 0;
  const RmOperand direct = parse_rm_operand(ctx, ctx.line_buffer, 16);
  ASSERT_NE(direct.end, nullptr);
  EXPECT_EQ(direct.modrm, 0x06);
  EXPECT_EQ(direct.displacement_size, 2);
  EXPECT_EQ(ctx.undefined_count, 1u);
  EXPECT_EQ(messages.str(), "");
}

}  // namespace
