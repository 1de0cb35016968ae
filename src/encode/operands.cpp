#include "encode/operands.h"

#include "core/registers.h"
#include "core/text.h"
#include "expr/evaluator.h"

namespace {

enum Register16 { ax, cx, dx, bx, sp, bp, si, di };

constexpr std::uint16_t mod_register = 0xC0;
constexpr std::uint16_t mod_byte_displacement = 0x40;
constexpr std::uint16_t mod_word_displacement = 0x80;
constexpr std::uint16_t rm_direct = 6;  // with mod 00: a 16-bit address alone

// The r/m field of a base register alone, or -1 when it cannot address memory.
int base_rm(int base) {
  switch (base) {
    case bx: return 7;
    case bp: return 6;
    case si: return 4;
    case di: return 5;
    default: return -1;
  }
}

// The r/m field of a base and index pair in either order, or -1.
int pair_rm(int first, int second) {
  auto is = [&](int a, int b) { return (first == a && second == b) || (first == b && second == a); };
  if (is(bx, si)) return 0;
  if (is(bx, di)) return 1;
  if (is(bp, si)) return 2;
  if (is(bp, di)) return 3;
  return -1;
}

RmOperand refused() { return {}; }

// expression "]": a direct address.
RmOperand direct_address(Context& ctx, const char* pos) {
  RmOperand operand;
  pos = evaluate(ctx, pos, operand.displacement);
  if (pos == nullptr) return refused();
  pos = skip_blanks(pos);
  if (*pos != ']') return refused();
  operand.end = pos + 1;
  operand.modrm = rm_direct;
  operand.displacement_size = 2;
  return operand;
}

// ( "+" | "-" ) expression "]", after the registers of r/m field rm; sized
// as one signed byte or two.
RmOperand displaced(Context& ctx, const char* pos, int rm) {
  RmOperand operand;
  pos = evaluate(ctx, pos, operand.displacement);
  if (pos == nullptr) return refused();
  pos = skip_blanks(pos);
  if (*pos != ']') return refused();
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
  const int rm = base_rm(base);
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
  std::uint16_t index = 0;
  const char* after_index = parse_register(after_plus, 16, index);
  if (after_index == nullptr) return rm < 0 ? refused() : displaced(ctx, after_plus, rm);
  const int pair = pair_rm(base, index);
  if (pair < 0) return refused();
  pos = skip_blanks(after_index);
  if (*pos == ']') return undisplaced(pos + 1, pair);
  if (*pos != '+' && *pos != '-') return refused();
  return displaced(ctx, pos, pair);
}

}  // namespace

// register := two capitals that name a register of the size, no name character after them
const char* parse_register(const char* pos, int size, std::uint16_t& number) {
  pos = skip_blanks(pos);
  // find_register refuses anything but two capitals, so pos[2] is read only after two characters.
  const int found = find_register(pos[0], pos[0] == '\0' ? '\0' : pos[1], size);
  if (found < 0 || is_name_char(static_cast<unsigned char>(pos[2]))) return nullptr;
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
  const char* after_base = parse_register(pos, 16, number);
  if (after_base == nullptr) return direct_address(ctx, pos);
  return based(ctx, after_base, number);
}
