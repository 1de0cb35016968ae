#include "encode/matcher.h"

#include "encode/operands.h"
#include "expr/evaluator.h"
#include "output/diagnostics.h"
#include "output/output.h"
#include "source/scanner.h"

namespace {

// The codes that follow "%" in both pattern languages.
enum class Code { r8, r16, d8, d16, db8, dw16, i8, i16, s8, a8, a16, f32, unknown };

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
  for (auto [word, size] : {std::pair{"WORD", 16}, std::pair{"BYTE", 8}}) {
    if (starts_with(pos, word) && !is_letter(static_cast<unsigned char>(pos[4]))) {
      pos = skip_blanks(pos + 4);
      if (*pos != '[') return nullptr;
      size_word = size;
      break;
    }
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

// Walks the operand pattern over the source; fills the operand scratch.
const char* match_operands(Context& ctx, const char* pos, const InstructionPattern& row) {
  for (const char* p = row.operand_pattern; *p != '\0';) {
    if (*p != '%') {
      if (to_upper(static_cast<unsigned char>(*pos)) != static_cast<unsigned char>(*p)) return nullptr;
      ++pos;
      if (*p++ == ',') pos = skip_blanks(pos);
      continue;
    }
    ++p;
    const Code code = read_code(p);
    switch (code) {
      case Code::d8:
      case Code::d16:
      case Code::db8:
      case Code::dw16:
        pos = match_rm_operand(ctx, pos, code);
        break;
      case Code::r8:
      case Code::r16:
        pos = parse_register(pos, code == Code::r8 ? 8 : 16, ctx.register_number);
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
        if (pos != nullptr && !short_word && ctx.undefined_count == 0 && starts_with(row.encoding_pattern, "xeb") &&
            !fits_signed_byte(static_cast<std::uint16_t>(ctx.value - (ctx.address + 2)))) {
          return nullptr;
        }
        break;
      }
      case Code::a16: {
        pos = skip_blanks(pos);
        if (starts_with(pos, "SHORT") && is_blank(static_cast<unsigned char>(pos[5]))) return nullptr;
        pos = evaluate(ctx, pos, ctx.value);
        break;
      }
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

unsigned hex_value(char c) {
  unsigned digit = static_cast<unsigned>(to_upper(static_cast<unsigned char>(c)) - '0');
  return digit > 9 ? digit - 7 : digit;
}

// Walks the encoding pattern and emits the instruction from the operand scratch.
void encode(Context& ctx, const InstructionPattern& row) {
  for (const char* p = skip_blanks(row.encoding_pattern); *p != '\0'; p = skip_blanks(p)) {
    if (*p == 'x') {
      emit_byte(ctx, hex_value(p[1]) * 16 + hex_value(p[2]));
      p += 3;
      continue;
    }
    if (*p == 'b') ++p;
    unsigned group = 0;
    bool trailing = false;
    for (int bit = 0; bit < 8;) {
      if (*p == '0' || *p == '1') {
        if (*p++ == '1') group |= 1u << (7 - bit);
        ++bit;
        continue;
      }
      if (*p != '%') {
        write_message(ctx, format_text("decode: internal error 1 (%s)\n", row.encoding_pattern));
        return;
      }
      ++p;
      switch (read_code(p)) {
        case Code::r8:
        case Code::r16:
          group |= static_cast<unsigned>(ctx.register_number) << (5 - bit);
          bit += 3;
          break;
        case Code::d8:
        case Code::d16:
          if (bit == 0) {
            group |= ctx.modrm & 0xC0u;
            bit += 2;
          } else {
            group |= ctx.modrm & 7u;
            bit += 3;
            trailing = true;
          }
          break;
        case Code::i8:
        case Code::s8:
          group = ctx.value;
          bit = 8;
          break;
        case Code::i16:
          group = ctx.value;
          ctx.displacement = ctx.value >> 8;
          ctx.displacement_size = 1;
          trailing = true;
          bit = 8;
          break;
        case Code::a8:
          // The opcode is out, so address is that of this displacement byte.
          group = static_cast<std::uint16_t>(ctx.value - (ctx.address + 1));
          if (ctx.pass == Pass::output && !fits_signed_byte(static_cast<std::uint16_t>(group))) {
            report(ctx, true, "short jump too long");
          }
          bit = 8;
          break;
        case Code::a16:
          group = static_cast<std::uint16_t>(ctx.value - (ctx.address + 2));
          ctx.displacement = static_cast<std::uint16_t>(group >> 8);
          ctx.displacement_size = 1;
          trailing = true;
          bit = 8;
          break;
        case Code::f32:
          emit_byte(ctx, ctx.value & 0xFF);
          group = ctx.value >> 8;
          ctx.displacement = ctx.segment_value;
          ctx.displacement_size = 2;
          trailing = true;
          bit = 8;
          break;
        default:
          write_message(ctx, "decode: internal error 2\n");
          return;
      }
    }
    emit_byte(ctx, group & 0xFF);
    if (trailing && ctx.displacement_size >= 1) emit_byte(ctx, ctx.displacement & 0xFF);
    if (trailing && ctx.displacement_size >= 2) emit_byte(ctx, ctx.displacement >> 8);
  }
}

}  // namespace

const char* match_and_encode(Context& ctx, const char* pos, const InstructionPattern& row) {
  ctx.undefined_count = 0;
  pos = match_operands(ctx, pos, row);
  if (pos == nullptr) return nullptr;
  encode(ctx, row);
  if (ctx.pass == Pass::output && ctx.undefined_count != 0) {
    direct_error(ctx, format_text("Error: undefined label '%s' at line %lld\n", ctx.undefined_name.c_str(),
                                  ctx.line_number));
  }
  return pos;
}
