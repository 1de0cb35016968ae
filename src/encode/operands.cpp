#include "encode/operands.h"

#include "expr/evaluator.h"
#include "source/scanner.h"

namespace {

// The register name table, numbered by the 8086 register encoding.
constexpr char register_names[2][8][3] = {
    {"AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH"},
    {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"},
};

enum Register16 { ax, cx, dx, bx, sp, bp, si, di };

// Register numbers by their two letters, for both sizes; -1 where there is none.
struct RegisterLookup {
  std::int8_t number[2][26][26];
};

constexpr RegisterLookup make_register_lookup() {
  RegisterLookup lookup{};
  for (auto& group : lookup.number) {
    for (auto& row : group) {
      for (auto& entry : row) entry = -1;
    }
  }
  for (int group = 0; group < 2; ++group) {
    for (int number = 0; number < 8; ++number) {
      const char* name = register_names[group][number];
      lookup.number[group][name[0] - 'A'][name[1] - 'A'] = static_cast<std::int8_t>(number);
    }
  }
  return lookup;
}

constexpr RegisterLookup register_lookup = make_register_lookup();

int find_register(char first, char second, int size) {
  const unsigned row = static_cast<unsigned char>(first) - 'A';
  const unsigned column = static_cast<unsigned char>(second) - 'A';
  if (row >= 26 || column >= 26) return -1;
  return register_lookup.number[size == 8 ? 0 : 1][row][column];
}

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

// displacement "]", sized as one signed byte or two.
const char* finish_displacement(Context& ctx, const char* pos, int rm) {
  pos = evaluate(ctx, pos, ctx.displacement);
  if (pos == nullptr) return nullptr;
  pos = skip_blanks(pos);
  if (*pos != ']') return nullptr;
  auto signed_value = static_cast<std::int16_t>(ctx.displacement);
  bool short_form = signed_value >= -128 && signed_value <= 127;
  ctx.displacement_size = short_form ? 1 : 2;
  ctx.modrm = static_cast<std::uint16_t>((short_form ? 0x40 : 0x80) | rm);
  return pos + 1;
}

}  // namespace

int register_index(std::string_view name, int size) {
  return name.size() == 2 ? find_register(name[0], name[1], size) : -1;
}

const char* parse_register(const char* pos, int size, std::uint16_t& number) {
  pos = skip_blanks(pos);
  if (!is_letter(static_cast<unsigned char>(pos[0])) || !is_letter(static_cast<unsigned char>(pos[1])) ||
      is_name_char(static_cast<unsigned char>(pos[2]))) {
    return nullptr;
  }
  int found = find_register(pos[0], pos[1], size);
  if (found < 0) return nullptr;
  number = static_cast<std::uint16_t>(found);
  return pos + 2;
}

// operand := register
//          | "[" expression "]"
//          | "[" base "]"
//          | "[" base "+" index [ ("+" | "-") expression ] "]"
//          | "[" base ( "+" expression | "-" expression ) "]"
const char* parse_rm_operand(Context& ctx, const char* pos, int size) {
  ctx.displacement = 0;
  ctx.displacement_size = 0;
  pos = skip_blanks(pos);
  std::uint16_t number = 0;
  if (*pos != '[') {
    pos = parse_register(pos, size, number);
    if (pos == nullptr) return nullptr;
    ctx.modrm = static_cast<std::uint16_t>(0xC0 | number);
    return pos;
  }
  pos = skip_blanks(pos + 1);
  std::uint16_t base = 0;
  const char* after_base = parse_register(pos, 16, base);
  if (after_base == nullptr) {
    pos = evaluate(ctx, pos, ctx.displacement);
    if (pos == nullptr) return nullptr;
    pos = skip_blanks(pos);
    if (*pos != ']') return nullptr;
    ctx.modrm = 6;
    ctx.displacement_size = 2;
    return pos + 1;
  }
  pos = skip_blanks(after_base);
  if (*pos == ']') {
    if (base == bp) {  // mod 00 with r/m 110 would be a direct address
      ctx.modrm = 0x46;
      ctx.displacement_size = 1;
      return pos + 1;
    }
    int rm = base_rm(base);
    if (rm < 0) return nullptr;
    ctx.modrm = static_cast<std::uint16_t>(rm);
    return pos + 1;
  }
  if (*pos == '+') {
    const char* after_plus = skip_blanks(pos + 1);
    std::uint16_t index = 0;
    if (const char* after_index = parse_register(after_plus, 16, index)) {
      int rm = pair_rm(base, index);
      if (rm < 0) return nullptr;
      pos = skip_blanks(after_index);
      if (*pos == ']') {
        ctx.modrm = static_cast<std::uint16_t>(rm);
        return pos + 1;
      }
      if (*pos != '+' && *pos != '-') return nullptr;
      return finish_displacement(ctx, pos, rm);
    }
    int rm = base_rm(base);
    if (rm < 0) return nullptr;
    return finish_displacement(ctx, after_plus, rm);
  }
  if (*pos == '-') {
    int rm = base_rm(base);
    if (rm < 0) return nullptr;
    return finish_displacement(ctx, pos, rm);
  }
  return nullptr;
}
