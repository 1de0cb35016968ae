#include "encode/matcher.h"

#include <vector>

#include "encode/operands.h"
#include "expr/evaluator.h"
#include "output/diagnostics.h"
#include "output/output.h"
#include "source/scanner.h"

namespace {

// The codes that follow "%" in both pattern languages.
enum class Code : std::uint8_t { literal, r8, r16, d8, d16, db8, dw16, i8, i16, s8, a8, a16, f32, unknown };

// width := "8" | "16" | "32"
int read_width(const char*& p) {
  if (p[0] == '8') {
    p += 1;
    return 8;
  }
  if ((p[0] == '1' && p[1] == '6') || (p[0] == '3' && p[1] == '2')) {
    p += 2;
    return p[-2] == '1' ? 16 : 32;
  }
  return 0;
}

// Reads the code at p (just after "%") and steps p over it:
// code := ( "r" | "d" | "db" | "dw" | "i" | "s" | "a" | "f" ) width.
// In a bit group a code is followed directly by more fields ("%d16000%d16").
Code read_code(const char*& p) {
  const char kind = *p++;
  const char variant = kind == 'd' && (*p == 'b' || *p == 'w') ? *p++ : '\0';
  const int width = read_width(p);
  switch (kind) {
    case 'r': return width == 8 ? Code::r8 : width == 16 ? Code::r16 : Code::unknown;
    case 'd':
      if (variant == 'b') return width == 8 ? Code::db8 : Code::unknown;
      if (variant == 'w') return width == 16 ? Code::dw16 : Code::unknown;
      return width == 8 ? Code::d8 : width == 16 ? Code::d16 : Code::unknown;
    case 'i': return width == 8 ? Code::i8 : width == 16 ? Code::i16 : Code::unknown;
    case 's': return width == 8 ? Code::s8 : Code::unknown;
    case 'a': return width == 8 ? Code::a8 : width == 16 ? Code::a16 : Code::unknown;
    case 'f': return width == 32 ? Code::f32 : Code::unknown;
    default: return Code::unknown;
  }
}

// Whether the text at pos begins with word; stops at the end of the text.
bool starts_with(const char* pos, const char* word) {
  while (*word != '\0' && *pos == *word) {
    ++pos;
    ++word;
  }
  return *word == '\0';
}

bool fits_signed_byte(std::uint16_t value) {
  auto signed_value = static_cast<std::int16_t>(value);
  return signed_value >= -128 && signed_value <= 127;
}

// rm-operand := [ ( "BYTE" | "WORD" ) blanks ] operand, refused by size as the code says
const char* match_rm_operand(Context& ctx, const char* pos, Code code) {
  int size_word = 0;
  if ((starts_with(pos, "WORD") || starts_with(pos, "BYTE")) && !is_letter(static_cast<unsigned char>(pos[4]))) {
    size_word = *pos == 'W' ? 16 : 8;
    pos = skip_blanks(pos + 4);
    if (*pos != '[') return nullptr;
  }
  std::uint16_t ignored = 0;
  switch (code) {
    case Code::dw16:
      if (size_word != 16 && parse_register(pos, 16, ignored) == nullptr) return nullptr;
      break;
    case Code::db8:
      if (size_word != 8 && parse_register(pos, 8, ignored) == nullptr) return nullptr;
      break;
    case Code::d8:
      if (size_word == 16) return nullptr;
      break;
    default:
      if (size_word == 8) return nullptr;
      break;
  }
  return parse_rm_operand(ctx, pos, code == Code::d8 || code == Code::db8 ? 8 : 16);
}

// A row's two patterns, read once into elements so that matching and encoding
// walk no text but the source's.
struct OperandElement {
  Code code;
  char literal;  // for Code::literal
};

enum class ItemKind : std::uint8_t { byte, group, i8, i16, a8, a16, f32, bad_field, bad_code };

// An encoding item: a fixed byte, a value, or a bit group
// (bits | register_number << register_shift | mod of modrm | r/m of modrm).
struct EncodingItem {
  ItemKind kind;
  std::uint8_t bits = 0;
  std::int8_t register_shift = -1;
  bool mod = false;
  bool rm = false;  // the r/m field, followed by the displacement
};

struct CompiledRow {
  std::vector<OperandElement> operands;
  std::vector<EncodingItem> items;
  bool short_jump = false;  // the encoding begins "xeb": the short-jump range rule applies
};

unsigned hex_value(char c) {
  unsigned digit = static_cast<unsigned>(to_upper(static_cast<unsigned char>(c)) - '0');
  return digit > 9 ? digit - 7 : digit;
}

ItemKind value_kind(Code code) {
  switch (code) {
    case Code::i8:
    case Code::s8: return ItemKind::i8;
    case Code::i16: return ItemKind::i16;
    case Code::a8: return ItemKind::a8;
    case Code::a16: return ItemKind::a16;
    default: return ItemKind::f32;
  }
}

// group := [ "b" ] { "0" | "1" | "%r8" | "%r16" | "%d8" | "%d16" | value-code }, up to 8 bits
EncodingItem compile_group(const char*& p) {
  if (*p == 'b') ++p;
  EncodingItem item{ItemKind::group};
  for (int bit = 0; bit < 8;) {
    if (*p == '0' || *p == '1') {
      if (*p++ == '1') item.bits = static_cast<std::uint8_t>(item.bits | 1u << (7 - bit));
      ++bit;
      continue;
    }
    if (*p != '%') return {ItemKind::bad_field};
    ++p;
    const Code code = read_code(p);
    switch (code) {
      case Code::r8:
      case Code::r16:
        item.register_shift = static_cast<std::int8_t>(5 - bit);
        bit += 3;
        break;
      case Code::d8:
      case Code::d16:
        if (bit == 0) {
          item.mod = true;
          bit += 2;
        } else {
          item.rm = true;
          bit += 3;
        }
        break;
      case Code::i8:
      case Code::s8:
      case Code::i16:
      case Code::a8:
      case Code::a16:
      case Code::f32:
        return {value_kind(code)};  // a value replaces the group
      default:
        return {ItemKind::bad_code};
    }
  }
  return item;
}

CompiledRow compile_row(const InstructionPattern& row) {
  CompiledRow compiled;
  for (const char* p = row.operand_pattern; *p != '\0';) {
    if (*p != '%') {
      compiled.operands.push_back({Code::literal, *p++});
    } else {
      ++p;
      compiled.operands.push_back({read_code(p), '\0'});
    }
  }
  compiled.short_jump = starts_with(row.encoding_pattern, "xeb");
  for (const char* p = skip_blanks(row.encoding_pattern); *p != '\0'; p = skip_blanks(p)) {
    if (*p == 'x') {
      compiled.items.push_back({ItemKind::byte, static_cast<std::uint8_t>(hex_value(p[1]) * 16 + hex_value(p[2]))});
      p += 3;
      continue;
    }
    compiled.items.push_back(compile_group(p));
    if (compiled.items.back().kind == ItemKind::bad_field || compiled.items.back().kind == ItemKind::bad_code) break;
  }
  return compiled;
}

// The rows of the instruction table, compiled on first use.
const std::vector<CompiledRow>& compiled_table() {
  static const std::vector<CompiledRow> compiled = [] {
    std::vector<CompiledRow> rows;
    for (const InstructionPattern& pattern : instruction_table()) rows.push_back(compile_row(pattern));
    return rows;
  }();
  return compiled;
}

// Walks the operand pattern over the source; fills the operand scratch.
const char* match_operands(Context& ctx, const char* pos, const CompiledRow& row) {
  for (const OperandElement& element : row.operands) {
    switch (element.code) {
      case Code::literal:
        if (to_upper(static_cast<unsigned char>(*pos)) != static_cast<unsigned char>(element.literal)) return nullptr;
        ++pos;
        if (element.literal == ',') pos = skip_blanks(pos);
        continue;
      case Code::d8:
      case Code::d16:
      case Code::db8:
      case Code::dw16:
        pos = match_rm_operand(ctx, pos, element.code);
        break;
      case Code::r8:
      case Code::r16:
        pos = parse_register(pos, element.code == Code::r8 ? 8 : 16, ctx.register_number);
        break;
      case Code::i8:
      case Code::i16:
        pos = evaluate(ctx, pos, ctx.value);
        break;
      case Code::s8: {
        pos = skip_blanks(pos);
        bool byte_word = starts_with(pos, "BYTE") && is_blank(static_cast<unsigned char>(pos[4]));
        if (byte_word) pos += 4;
        pos = evaluate(ctx, pos, ctx.value);
        if (pos != nullptr && !byte_word && (ctx.undefined_count != 0 || !fits_signed_byte(ctx.value))) return nullptr;
        break;
      }
      case Code::a8: {
        pos = skip_blanks(pos);
        bool short_word = starts_with(pos, "SHORT") && is_blank(static_cast<unsigned char>(pos[5]));
        if (short_word) pos += 5;
        pos = evaluate(ctx, pos, ctx.value);
        // An unconditional jump that cannot reach its target leaves the row to the near form.
        if (pos != nullptr && !short_word && ctx.undefined_count == 0 && row.short_jump &&
            !fits_signed_byte(static_cast<std::uint16_t>(ctx.value - (ctx.address + 2)))) {
          return nullptr;
        }
        break;
      }
      case Code::a16:
        pos = skip_blanks(pos);
        if (starts_with(pos, "SHORT") && is_blank(static_cast<unsigned char>(pos[5]))) return nullptr;
        pos = evaluate(ctx, pos, ctx.value);
        break;
      case Code::f32:
        pos = evaluate(ctx, pos, ctx.segment_value);
        if (pos == nullptr || *pos != ':') return nullptr;
        pos = evaluate(ctx, pos + 1, ctx.value);
        break;
      case Code::unknown:
        return nullptr;
    }
    if (pos == nullptr) return nullptr;
  }
  return pos;
}

// Emits the instruction from the operand scratch. A value item carries its
// upper bytes through displacement, as a memory operand's displacement does.
void encode(Context& ctx, const CompiledRow& row, const InstructionPattern& pattern) {
  for (const EncodingItem& item : row.items) {
    unsigned byte = item.bits;
    bool trailing = false;
    switch (item.kind) {
      case ItemKind::byte:
        break;
      case ItemKind::group:
        if (item.register_shift >= 0) byte |= static_cast<unsigned>(ctx.register_number) << item.register_shift;
        if (item.mod) byte |= ctx.modrm & 0xC0u;
        if (item.rm) byte |= ctx.modrm & 7u;
        trailing = item.rm;
        break;
      case ItemKind::i8:
        byte = ctx.value;
        break;
      case ItemKind::i16:
        byte = ctx.value;
        ctx.displacement = ctx.value >> 8;
        ctx.displacement_size = 1;
        trailing = true;
        break;
      case ItemKind::a8:
        // The opcode is out, so address is that of this displacement byte.
        byte = static_cast<std::uint16_t>(ctx.value - (ctx.address + 1));
        if (ctx.pass == Pass::output && !fits_signed_byte(static_cast<std::uint16_t>(byte))) {
          report(ctx, true, "short jump too long");
        }
        break;
      case ItemKind::a16:
        byte = static_cast<std::uint16_t>(ctx.value - (ctx.address + 2));
        ctx.displacement = static_cast<std::uint16_t>(byte >> 8);
        ctx.displacement_size = 1;
        trailing = true;
        break;
      case ItemKind::f32:
        emit_byte(ctx, ctx.value & 0xFF);
        byte = ctx.value >> 8;
        ctx.displacement = ctx.segment_value;
        ctx.displacement_size = 2;
        trailing = true;
        break;
      case ItemKind::bad_field:
        write_message(ctx, format_text("decode: internal error 1 (%s)\n", pattern.encoding_pattern));
        return;
      case ItemKind::bad_code:
        write_message(ctx, "decode: internal error 2\n");
        return;
    }
    emit_byte(ctx, byte & 0xFF);
    if (trailing && ctx.displacement_size >= 1) emit_byte(ctx, ctx.displacement & 0xFF);
    if (trailing && ctx.displacement_size >= 2) emit_byte(ctx, ctx.displacement >> 8);
  }
}

const char* try_row(Context& ctx, const char* pos, const CompiledRow& compiled, const InstructionPattern& row) {
  ctx.undefined_count = 0;
  pos = match_operands(ctx, pos, compiled);
  if (pos == nullptr) return nullptr;
  encode(ctx, compiled, row);
  if (ctx.pass == Pass::output && ctx.undefined_count != 0) {
    direct_error(ctx, format_text("Error: undefined label '%s' at line %lld\n", ctx.undefined_name.c_str(),
                                  ctx.line_number));
  }
  return pos;
}

}  // namespace

const char* match_and_encode(Context& ctx, const char* pos, const InstructionPattern& row) {
  return try_row(ctx, pos, compile_row(row), row);
}

const char* match_first_row(Context& ctx, const char* pos, std::span<const std::uint16_t> rows) {
  const auto& compiled = compiled_table();
  const auto table = instruction_table();
  for (std::uint16_t row : rows) {
    if (const char* end = try_row(ctx, pos, compiled[row], table[row])) return end;
  }
  return nullptr;
}
