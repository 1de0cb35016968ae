#include "encode/matcher.h"

#include "core/diagnostics.h"
#include "core/text.h"
#include "encode/operands.h"
#include "expr/evaluator.h"
#include "output/output.h"

namespace {

bool fits_signed_byte(std::uint16_t value) {
  auto signed_value = static_cast<std::int16_t>(value);
  return signed_value >= -128 && signed_value <= 127;
}

// rm-operand := [ ( "BYTE" | "WORD" ) blanks ] operand, refused by size as the code says
const char* match_rm_operand(Context& ctx, const char* pos, Code code, RowOperands& operands) {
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
  const RmOperand operand = parse_rm_operand(ctx, pos, code == Code::d8 || code == Code::db8 ? 8 : 16);
  operands.modrm = operand.modrm;
  operands.displacement = operand.displacement;
  operands.displacement_size = operand.displacement_size;
  return operand.end;
}

// Walks the operand pattern over the source, into `operands`.
const char* match_operands(Context& ctx, const char* pos, const CompiledRow& row, RowOperands& operands) {
  for (const OperandElement& element : row.operands()) {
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
        pos = match_rm_operand(ctx, pos, element.code, operands);
        break;
      case Code::r8:
      case Code::r16:
        pos = parse_register(pos, element.code == Code::r8 ? 8 : 16, operands.register_number);
        break;
      case Code::i8:
      case Code::i16:
        pos = evaluate(ctx, pos, operands.value);
        break;
      case Code::s8: {
        pos = skip_blanks(pos);
        bool byte_word = starts_with(pos, "BYTE") && is_blank(static_cast<unsigned char>(pos[4]));
        if (byte_word) pos += 4;
        pos = evaluate(ctx, pos, operands.value);
        if (pos != nullptr && !byte_word && (ctx.undefined_count != 0 || !fits_signed_byte(operands.value))) {
          return nullptr;
        }
        break;
      }
      case Code::a8: {
        pos = skip_blanks(pos);
        bool short_word = starts_with(pos, "SHORT") && is_blank(static_cast<unsigned char>(pos[5]));
        if (short_word) pos += 5;
        pos = evaluate(ctx, pos, operands.value);
        // An unconditional jump that cannot reach its target leaves the row to the near form.
        if (pos != nullptr && !short_word && ctx.undefined_count == 0 && row.short_jump &&
            !fits_signed_byte(static_cast<std::uint16_t>(operands.value - (ctx.address + 2)))) {
          return nullptr;
        }
        break;
      }
      case Code::a16:
        pos = skip_blanks(pos);
        if (starts_with(pos, "SHORT") && is_blank(static_cast<unsigned char>(pos[5]))) return nullptr;
        pos = evaluate(ctx, pos, operands.value);
        break;
      case Code::f32:
        pos = evaluate(ctx, pos, operands.segment);
        if (pos == nullptr || *pos != ':') return nullptr;
        pos = evaluate(ctx, pos + 1, operands.value);
        break;
    }
    if (pos == nullptr) return nullptr;
  }
  return pos;
}

// Emits the instruction, with -Wrange's check of an 8-bit immediate when
// `check_byte_range`. A value item carries its upper bytes through the
// displacement, as a memory operand's displacement does.
void encode(Context& ctx, const CompiledRow& row, RowOperands& operands, bool check_byte_range) {
  for (const EncodingItem& item : row.items()) {
    unsigned byte = item.bits;
    bool trailing = false;
    switch (item.kind) {
      case ItemKind::byte:
        break;
      case ItemKind::group:
        if (item.register_shift >= 0) byte |= static_cast<unsigned>(operands.register_number) << item.register_shift;
        if (item.mod) byte |= operands.modrm & 0xC0u;
        if (item.rm) byte |= operands.modrm & 7u;
        trailing = item.rm;
        break;
      case ItemKind::i8:
        byte = operands.value;
        if (check_byte_range) warn_byte_range(ctx, operands.value);
        break;
      case ItemKind::i16:
        byte = operands.value;
        operands.displacement = operands.value >> 8;
        operands.displacement_size = 1;
        operands.value = operands.second_value;
        trailing = true;
        break;
      case ItemKind::a8:
        ctx.address_read = true;
        // The opcode is out, so address is that of this displacement byte.
        byte = static_cast<std::uint16_t>(operands.value - (ctx.address + 1));
        // A target defined nowhere is reported as that (in try_row), not as out of reach.
        if (ctx.undefined_count == 0 && !fits_signed_byte(static_cast<std::uint16_t>(byte)) &&
            output_pass_message_due(ctx)) {
          report_error(ctx, "short jump too long");
        }
        break;
      case ItemKind::a16:
        ctx.address_read = true;
        byte = static_cast<std::uint16_t>(operands.value - (ctx.address + 2));
        operands.displacement = static_cast<std::uint16_t>(byte >> 8);
        operands.displacement_size = 1;
        trailing = true;
        break;
      case ItemKind::f32:
        emit_byte(ctx, operands.value & 0xFF);
        byte = operands.value >> 8;
        operands.displacement = operands.segment;
        operands.displacement_size = 2;
        trailing = true;
        break;
    }
    emit_byte(ctx, byte & 0xFF);
    if (trailing && operands.displacement_size >= 1) emit_byte(ctx, operands.displacement & 0xFF);
    if (trailing && operands.displacement_size >= 2) emit_byte(ctx, operands.displacement >> 8);
  }
}

}  // namespace

void encode_row(Context& ctx, const CompiledRow& row, RowOperands& operands) { encode(ctx, row, operands, false); }

namespace {

const char* try_row(Context& ctx, const char* pos, const CompiledRow& row) {
  ctx.undefined_count = 0;
  RowOperands operands;
  pos = match_operands(ctx, pos, row, operands);
  if (pos == nullptr) return nullptr;
  encode(ctx, row, operands, true);
  if (ctx.undefined_count != 0 && output_pass_message_due(ctx)) {
    message_error(ctx, {"undefined label '", ctx.undefined_name.c_str(), "'"});
  }
  return pos;
}

}  // namespace

const char* match_first_row(Context& ctx, const char* pos, const MnemonicRows& rows) {
  const OperandShape shape = operand_shape(pos);
  for (std::size_t i = 0; i < rows.rows.size(); ++i) {
    if (!rows.shapes[i].admits(shape)) continue;
    if (const char* end = try_row(ctx, pos, compiled_row(rows.rows[i]))) return end;
  }
  // What a failed match leaves is what its last row left; one not tried for
  // its shape would have cleared the count and failed.
  if (!rows.shapes.empty() && !rows.shapes.back().admits(shape)) ctx.undefined_count = 0;
  return nullptr;
}
