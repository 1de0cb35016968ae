#include "encode/operands.h"

#include <array>

#include "core/registers.h"
#include "core/text.h"
#include "expr/evaluator.h"

namespace {

enum Register16 { ax, cx, dx, bx, sp, bp, si, di };

constexpr std::uint16_t mod_register = 0xC0;
constexpr std::uint16_t mod_byte_displacement = 0x40;
constexpr std::uint16_t mod_word_displacement = 0x80;

// The r/m field of the registers that address memory, by the number of the
// first and of the second in either order, or `alone` for the first alone;
// -1 where they cannot address memory.
constexpr int alone = 8;
constexpr auto rm_fields = [] {
  std::array<std::array<std::int8_t, 9>, 8> table{};
  for (auto& row : table) row.fill(-1);
  table[bx][alone] = 7;
  table[bp][alone] = 6;
  table[si][alone] = 4;
  table[di][alone] = 5;
  constexpr int pairs[4][2] = {{bx, si}, {bx, di}, {bp, si}, {bp, di}};
  for (std::int8_t rm = 0; rm < 4; ++rm) {
    table[pairs[rm][0]][pairs[rm][1]] = rm;
    table[pairs[rm][1]][pairs[rm][0]] = rm;
  }
  return table;
}();

// register := two capitals that name a register of the size, no name character after them
// Gives its number, or -1. find_register refuses anything but two capitals,
// so pos[2] is read only after two characters.
[[gnu::always_inline]] inline int register_at(const char* pos, int size) {
  const int found = find_register(pos[0], pos[0] == '\0' ? '\0' : pos[1], size);
  return found < 0 || is_name_char(static_cast<unsigned char>(pos[2])) ? -1 : found;
}

RmOperand refused() { return {}; }

// expression "]": a direct address.
RmOperand direct_address(Context& ctx, const char* pos) {
  RmOperand operand;
  pos = evaluate(ctx, pos, operand.displacement);
  if (pos == nullptr || *pos != ']') return refused();
  operand.end = pos + 1;
  operand.modrm = direct_address_modrm;
  operand.displacement_size = 2;
  return operand;
}

// ( "+" | "-" ) expression "]", after the registers of r/m field rm; sized
// as one signed byte or two.
RmOperand displaced(Context& ctx, const char* pos, int rm) {
  RmOperand operand;
  pos = evaluate(ctx, pos, operand.displacement);
  if (pos == nullptr || *pos != ']') return refused();
  const auto signed_value = static_cast<std::int16_t>(operand.displacement);
  const bool short_form = signed_value >= -128 && signed_value <= 127;
  operand.end = pos + 1;
  operand.displacement_size = short_form ? 1 : 2;
  operand.modrm = static_cast<std::uint16_t>((short_form ? mod_byte_displacement : mod_word_displacement) | rm);
  return operand;
}

// Registers alone: mod 00, no displacement.
RmOperand undisplaced(const char* end, int rm) {
  RmOperand operand;
  operand.end = end;
  operand.modrm = static_cast<std::uint16_t>(rm);
  return operand;
}

// base "]" | base "+" index [ ("+" | "-") expression ] "]"
// | base ( "+" expression | "-" expression ) "]", after the base register.
RmOperand based(Context& ctx, const char* pos, int base) {
  pos = skip_blanks(pos);
  const int rm = rm_fields[base][alone];
  if (*pos == ']') {
    if (base != bp) return rm < 0 ? refused() : undisplaced(pos + 1, rm);
    // mod 00 with r/m 110 would be a direct address: [BP] is [BP+0].
    RmOperand operand = undisplaced(pos + 1, mod_byte_displacement | rm);
    operand.displacement_size = 1;
    return operand;
  }
  if (*pos == '-') return rm < 0 ? refused() : displaced(ctx, pos, rm);
  if (*pos != '+') return refused();
  const char* after_plus = skip_blanks(pos + 1);
  const int index = register_at(after_plus, 16);
  if (index < 0) return rm < 0 ? refused() : displaced(ctx, after_plus, rm);
  const int pair = rm_fields[base][index];
  if (pair < 0) return refused();
  pos = skip_blanks(after_plus + 2);
  if (*pos == ']') return undisplaced(pos + 1, pair);
  if (*pos != '+' && *pos != '-') return refused();
  return displaced(ctx, pos, pair);
}

}  // namespace

const char* parse_register(const char* pos, int size, std::uint16_t& number) {
  pos = skip_blanks(pos);
  const int found = register_at(pos, size);
  if (found < 0) return nullptr;
  number = static_cast<std::uint16_t>(found);
  return pos + 2;
}

// operand := register
//          | "[" expression "]"
//          | "[" base "]"
//          | "[" base "+" index [ ("+" | "-") expression ] "]"
//          | "[" base ( "+" expression | "-" expression ) "]"
RmOperand parse_rm_operand(Context& ctx, const char* pos, int size) {
  pos = skip_blanks(pos);
  std::uint16_t number = 0;
  if (*pos != '[') {
    RmOperand operand;
    operand.end = parse_register(pos, size, number);
    operand.modrm = static_cast<std::uint16_t>(mod_register | number);
    return operand.end == nullptr ? refused() : operand;
  }
  pos = skip_blanks(pos + 1);
  const int base = register_at(pos, 16);
  if (base < 0) return direct_address(ctx, pos);
  return based(ctx, pos + 2, base);
}
