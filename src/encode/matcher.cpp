#include "encode/matcher.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "core/diagnostics.h"
#include "core/line_records.h"
#include "core/registers.h"
#include "core/text.h"
#include "encode/operands.h"
#include "expr/evaluator.h"
#include "output/output.h"

namespace {

bool fits_signed_byte(std::uint16_t value) {
  auto signed_value = static_cast<std::int16_t>(value);
  return signed_value >= -128 && signed_value <= 127;
}

// In the first pass: whether nothing has spoiled the line yet, so that the
// statement about to be read may be deferred (core/line_records.h).
bool line_deferrable(const Context& ctx) {
  return ctx.pass == Pass::first && ctx.records != nullptr && !ctx.records->spoiled();
}

// In the first pass: a row was refused on the value of a label not defined
// yet, which an output pass may see otherwise (see LineRecords::unsettle).
void unsettle_line(Context& ctx) {
  if (ctx.pass == Pass::first && ctx.records != nullptr) ctx.records->unsettle();
}

// Whether a value just read for %s8 is known to fit a signed byte: a label
// not defined yet may not, which unsettles the line (core/line_records.h).
// (A jump's target is never set later: it goes into no two bytes alone.
// Nor is a displacement after a register, which is sized on its value.)
bool signed_byte_known(Context& ctx, std::uint16_t value) {
  if (ctx.undefined_count == 0) return fits_signed_byte(value);
  unsettle_line(ctx);
  return false;
}

// Whether a target just read for %a8 lies out of reach of an unconditional
// short jump, which leaves the row to the near form.
bool out_of_short_reach(const Context& ctx, const CompiledRow& row, std::uint16_t target) {
  return ctx.undefined_count == 0 && row.short_jump &&
         !fits_signed_byte(static_cast<std::uint16_t>(target - (ctx.address + 2)));
}

// Whether the text from pos to end is one name, blanks around it: a value
// that is a label's alone.
bool is_lone_name(const char* pos, const char* end) {
  pos = skip_blanks(pos);
  if (pos == end || !starts_name(static_cast<unsigned char>(*pos))) return false;
  while (pos != end && is_name_char(static_cast<unsigned char>(*pos))) ++pos;
  while (pos != end && is_blank(static_cast<unsigned char>(*pos))) ++pos;
  return pos == end;
}

// The expressions and memory operands that the rows of one statement have
// read so far, each with the undefined labels it met: a later row that reads
// the same text at the same place takes the result, and its undefined labels
// are counted and named as reading it again would have. A reading that
// reported something (a bad character constant, a division by zero) is not
// kept: each row that reaches it reads it again and reports it again. What a
// reading tells the line records (core/line_records.h: that the line read $,
// or a label, or met one not defined) holds for the whole statement once
// told. Only the readings of a row that another row may follow are kept, and
// only where the row may refuse the statement after a reading that worked:
// any other row takes the statement or fails at a reading that fails again in
// every row that reaches it, and reading it again tells the records nothing new.
class Readings {
 public:
  // Whether another row may be tried after the next one, to take what it reads.
  void keep_readings(bool keep) { keeping_ = keep; }

  // evaluate() at pos, or what it gave there before; in line where nothing is kept.
  [[gnu::always_inline]] const char* expression(Context& ctx, const char* pos, std::uint16_t& place) {
    if (count_ == 0 && !keeping_) return evaluate(ctx, pos, place);
    return kept_expression(ctx, pos, place);
  }

  // parse_rm_operand() at pos. A register reads no expression; a memory
  // operand reads alike at both sizes, so what it gave at pos before serves.
  RmOperand operand(Context& ctx, const char* pos, int size) {
    if ((count_ == 0 && !keeping_) || *skip_blanks(pos) != '[') return parse_rm_operand(ctx, pos, size);
    return kept_operand(ctx, pos, size);
  }

 private:
  [[gnu::noinline]] const char* kept_expression(Context& ctx, const char* pos, std::uint16_t& place) {
    if (const Reading* kept = recall(ctx, pos, false)) {
      place = kept->value;
      return kept->end;
    }
    const Mark mark = mark_of(ctx);
    const char* end = evaluate(ctx, pos, place);
    if (Reading* kept = keep(ctx, mark, pos, false)) {
      kept->end = end;
      kept->value = place;
    }
    return end;
  }

  RmOperand kept_operand(Context& ctx, const char* pos, int size) {
    if (const Reading* kept = recall(ctx, pos, true)) {
      return {kept->end, kept->modrm, kept->value, kept->displacement_size};
    }
    const Mark mark = mark_of(ctx);
    const RmOperand operand = parse_rm_operand(ctx, pos, size);
    if (Reading* kept = keep(ctx, mark, pos, true)) {
      kept->end = operand.end;
      kept->modrm = operand.modrm;
      kept->value = operand.displacement;
      kept->displacement_size = operand.displacement_size;
    }
    return operand;
  }

  // Left uninitialized until kept: a statement sets up no more than it reads.
  struct Reading {
    const char* at;
    bool memory;  // a memory operand, else an expression
    const char* end;
    std::uint16_t value;  // a memory operand's displacement
    std::uint16_t modrm;  // and its mod and r/m fields, and its displacement's size
    std::uint16_t displacement_size;
    unsigned undefined_count;  // the undefined labels it met, and the last one's name
    std::uint8_t name_length;
    char name[32];
  };

  // What a reading can change: the undefined labels counted, the messages given.
  struct Mark {
    unsigned undefined_count;
    long long messages;
  };

  static Mark mark_of(const Context& ctx) { return {ctx.undefined_count, ctx.error_count + ctx.warning_count}; }

  const Reading* recall(Context& ctx, const char* at, bool memory) {
    for (std::size_t i = 0; i < count_; ++i) {
      const Reading& reading = readings_[i];
      if (reading.at != at || reading.memory != memory) continue;
      if (reading.undefined_count != 0) {
        ctx.undefined_count += reading.undefined_count;
        ctx.undefined_name.assign(reading.name, reading.name_length);
      }
      return &reading;
    }
    return nullptr;
  }

  // A place for the reading just made at `at`, unless it reported something,
  // or there is no room for it or for its undefined label's name.
  Reading* keep(const Context& ctx, Mark mark, const char* at, bool memory) {
    if (!keeping_ || count_ == readings_.size() || ctx.error_count + ctx.warning_count != mark.messages) return nullptr;
    Reading& reading = readings_[count_];
    reading.undefined_count = ctx.undefined_count - mark.undefined_count;
    if (reading.undefined_count != 0) {
      if (ctx.undefined_name.size() > sizeof reading.name) return nullptr;
      reading.name_length = static_cast<std::uint8_t>(ctx.undefined_name.size());
      std::memcpy(reading.name, ctx.undefined_name.data(), reading.name_length);
    }
    reading.at = at;
    reading.memory = memory;
    ++count_;
    return &reading;
  }

  std::array<Reading, 4> readings_;  // as many places as one statement reads
  std::size_t count_ = 0;
  bool keeping_ = false;
};

// rm-operand := [ ( "BYTE" | "WORD" ) blanks ] operand, refused by size as the code says
const char* match_rm_operand(Context& ctx, const char* pos, Code code, RowOperands& operands, Readings& readings) {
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
  const unsigned undefined_before = ctx.undefined_count;
  const RmOperand operand = readings.operand(ctx, pos, code == Code::d8 || code == Code::db8 ? 8 : 16);
  operands.modrm = operand.modrm;
  operands.displacement = operand.displacement;
  operands.displacement_size = operand.displacement_size;
  if (operand.end != nullptr && operand.modrm == direct_address_modrm && ctx.undefined_count == undefined_before + 1 &&
      is_lone_name(skip_blanks(pos) + 1, operand.end - 1)) {
    operands.label_field = RowOperands::LabelField::displacement;
  }
  return operand.end;
}

// Walks the operand pattern elements over the source, into `operands`.
const char* match_operands(Context& ctx, const char* pos, const CompiledRow& row,
                           std::span<const OperandElement> elements, RowOperands& operands, Readings& readings) {
  for (const OperandElement& element : elements) {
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
        pos = match_rm_operand(ctx, pos, element.code, operands, readings);
        break;
      case Code::r8:
      case Code::r16:
        pos = parse_register(pos, element.code == Code::r8 ? 8 : 16, operands.register_number);
        break;
      case Code::i8:
      case Code::i16: {
        const unsigned undefined_before = ctx.undefined_count;
        const char* start = pos;
        pos = readings.expression(ctx, pos, operands.value);
        if (pos != nullptr && ctx.undefined_count == undefined_before + 1 && is_lone_name(start, pos)) {
          operands.label_field = RowOperands::LabelField::value;
        }
        break;
      }
      case Code::s8: {
        pos = skip_blanks(pos);
        bool byte_word = starts_with(pos, "BYTE") && is_blank(static_cast<unsigned char>(pos[4]));
        if (byte_word) pos += 4;
        pos = readings.expression(ctx, pos, operands.value);
        if (pos != nullptr && !byte_word && !signed_byte_known(ctx, operands.value)) return nullptr;
        break;
      }
      case Code::a8: {
        pos = skip_blanks(pos);
        bool short_word = starts_with(pos, "SHORT") && is_blank(static_cast<unsigned char>(pos[5]));
        if (short_word) pos += 5;
        pos = readings.expression(ctx, pos, operands.value);
        if (pos != nullptr && !short_word && out_of_short_reach(ctx, row, operands.value)) return nullptr;
        break;
      }
      case Code::a16:
        pos = skip_blanks(pos);
        if (starts_with(pos, "SHORT") && is_blank(static_cast<unsigned char>(pos[5]))) return nullptr;
        pos = readings.expression(ctx, pos, operands.value);
        break;
      case Code::f32:
        pos = readings.expression(ctx, pos, operands.segment);
        if (pos == nullptr || *pos != ':') return nullptr;
        pos = readings.expression(ctx, pos + 1, operands.value);
        break;
    }
    if (pos == nullptr) return nullptr;
  }
  return pos;
}

// The two bytes of a word, the low one first.
void emit_word(Context& ctx, std::uint16_t word) {
  emit_byte(ctx, word & 0xFF);
  emit_byte(ctx, word >> 8);
}

// Puts out one item of a row's encoding, of the kind given, which is the
// item's own, known in advance where the caller knows the row's form; with
// -Wrange's check of an 8-bit immediate when `check_byte_range`. `value` is
// what the next value item puts out: after a 16-bit one, the second value.
[[gnu::always_inline]] inline void encode_item(Context& ctx, ItemKind kind, const EncodingItem& item,
                                               const RowOperands& operands, std::uint16_t& value,
                                               bool check_byte_range) {
  switch (kind) {
    case ItemKind::byte:
      emit_byte(ctx, item.bits);
      break;
    case ItemKind::group:
      emit_byte(ctx, item.bits | (operands.register_number & item.register_mask) << item.register_shift |
                         (operands.modrm & item.modrm_mask));
      // The r/m field is followed by the displacement.
      if (item.rm && operands.displacement_size >= 1) {
        emit_byte(ctx, operands.displacement & 0xFF);
        if (operands.displacement_size >= 2) emit_byte(ctx, operands.displacement >> 8);
      }
      break;
    case ItemKind::i8:
      if (check_byte_range) warn_byte_range(ctx, value);
      emit_byte(ctx, value & 0xFF);
      break;
    case ItemKind::i16:
      emit_word(ctx, value);
      value = operands.second_value;
      break;
    case ItemKind::a8: {
      ctx.address_read = true;
      // The opcode is out, so address is that of this displacement byte.
      const auto distance = static_cast<std::uint16_t>(value - (ctx.address + 1));
      // A target defined nowhere is reported as that (in finish_row), not as out of reach.
      if (ctx.undefined_count == 0 && !fits_signed_byte(distance) && output_pass_message_due(ctx)) {
        report_error(ctx, "short jump too long");
      }
      emit_byte(ctx, distance & 0xFF);
      break;
    }
    case ItemKind::a16:
      ctx.address_read = true;
      emit_word(ctx, static_cast<std::uint16_t>(value - (ctx.address + 2)));
      break;
    case ItemKind::f32:
      emit_word(ctx, value);
      emit_word(ctx, operands.segment);
      break;
  }
}

// Emits the instruction, item by item.
template <bool check_byte_range>
void encode_items(Context& ctx, const CompiledRow& row, const RowOperands& operands) {
  std::uint16_t value = operands.value;
  for (const EncodingItem& item : row.items()) encode_item(ctx, item.kind, item, operands, value, check_byte_range);
}

// Emits the instruction of a row of the given form, its items one after the other.
template <std::size_t form, std::size_t... at>
void encode_form(Context& ctx, const CompiledRow& row, const RowOperands& operands, std::index_sequence<at...>) {
  std::uint16_t value = operands.value;
  (encode_item(ctx, item_forms[form].kinds[at], row.encoding_items[at], operands, value, true), ...);
}

template <std::size_t form>
void encode_form(Context& ctx, const CompiledRow& row, const RowOperands& operands) {
  encode_form<form>(ctx, row, operands, std::make_index_sequence<item_forms[form].count>{});
}

// The encoders of a row that fits, with -Wrange's check, by the row's form.
using Encoder = void (*)(Context&, const CompiledRow&, const RowOperands&);

template <std::size_t... form>
constexpr std::array<Encoder, sizeof...(form) + 1> encoders_of(std::index_sequence<form...>) {
  return {&encode_items<true>, &encode_form<form>...};
}

constexpr auto encoders = encoders_of(std::make_index_sequence<std::size(item_forms)>{});

}  // namespace

void encode_row(Context& ctx, const CompiledRow& row, const RowOperands& operands) {
  encode_items<false>(ctx, row, operands);
}

namespace {

// A general register that the statement names as an operand, told by its
// shape: its size as a bit of RegisterSlot::sizes (0: the operand is no such
// register), its number, and the text after its name.
struct NamedRegister {
  std::uint8_t size = 0;
  std::uint8_t number = 0;
  const char* end = nullptr;
};

NamedRegister named_register(Lead lead, const char* pos) {
  const std::uint8_t size = register_size_of(lead);
  if (size == 0) return {};
  const std::int8_t number = registers::lookup.number[size - 1][pos[0] - 'A'][pos[1] - 'A'];
  return {size, static_cast<std::uint8_t>(number), pos + 2};
}

// Whether the register fits the slot, as reading its name there would find;
// what the slot's code reads of it goes into `operands`.
bool take_register(const RegisterSlot& slot, const NamedRegister& named, RowOperands& operands) {
  if ((slot.sizes & named.size) == 0) return false;
  if (slot.number >= 0) return slot.number == named.number;
  if (slot.field == RegisterSlot::register_field) {
    operands.register_number = named.number;
  } else {
    operands.modrm = static_cast<std::uint16_t>(0xC0 | named.number);
  }
  return true;
}

// The general registers that the statement names as its first operand and,
// right after a comma, as its second, and where the second operand begins
// after that comma and the blanks after it.
struct NamedRegisters {
  NamedRegister first;
  NamedRegister second;
  const char* second_at = nullptr;
};

// Where, in the row's encoding of the operands, the two bytes begin that
// its label field (RowOperands::label_field) goes into alone; -1 when it
// goes into none such (a byte, or a value that the row puts out otherwise).
int label_field_offset(const CompiledRow& row, const RowOperands& operands) {
  int offset = 0;
  for (const EncodingItem& item : row.items()) {
    switch (item.kind) {
      case ItemKind::byte:
        ++offset;
        break;
      case ItemKind::group:
        if (item.rm && operands.label_field == RowOperands::LabelField::displacement) return offset + 1;
        offset += 1 + (item.rm ? operands.displacement_size : 0);
        break;
      case ItemKind::i16:
        return operands.label_field == RowOperands::LabelField::value ? offset : -1;
      default:
        return -1;  // a byte, a relative target or a far address: the value is put out otherwise
    }
  }
  return -1;
}

// In the first pass, a statement just encoded into `size` bytes that began
// on a line that nothing spoiled, and whose one label not defined yet went
// into two bytes of its own alone, is deferred (core/line_records.h).
[[gnu::noinline]] void defer_label_field(Context& ctx, const CompiledRow& row, const RowOperands& operands,
                                         std::uint16_t size) {
  if (ctx.undefined_count != 1) return;
  if (const int offset = label_field_offset(row, operands); offset >= 0) {
    ctx.records->defer_field(ctx.undefined_name, size, static_cast<std::size_t>(offset));
  }
}

// Encodes the row that matched, and reports a label that it met and that is
// defined nowhere; `deferrable`: the statement began on a line that nothing
// spoiled, in the first pass.
[[gnu::always_inline]] inline void finish_row(Context& ctx, const CompiledRow& row, const RowOperands& operands,
                                           bool deferrable = false) {
  const std::uint16_t address = ctx.address;
  encoders[row.form](ctx, row, operands);
  if (ctx.undefined_count != 0 && output_pass_message_due(ctx)) {
    message_error(ctx, {"undefined label '", ctx.undefined_name.c_str(), "'"});
  }
  if (deferrable && operands.label_field != RowOperands::LabelField::none) [[unlikely]] {
    defer_label_field(ctx, row, operands, static_cast<std::uint16_t>(ctx.address - address));
  }
}

// An operand that the statement names a general register in, and that the
// row has a register slot for, is taken from the named register; the rest of
// the row's pattern is walked over the text after it.
const char* try_row(Context& ctx, const char* pos, const CompiledRow& row, const RowRegisters& slots,
                    const NamedRegisters& named, Readings& readings, bool deferrable) {
  ctx.undefined_count = 0;
  RowOperands operands;
  std::span<const OperandElement> elements = row.operands();
  if (named.first.size != 0 && slots.first.sizes != 0) {
    if (!take_register(slots.first, named.first, operands)) return nullptr;
    pos = named.first.end;
    elements = elements.subspan(slots.first.span);
    if (named.second.size != 0 && slots.count == 2) {
      if (!take_register(slots.second, named.second, operands)) return nullptr;
      pos = named.second.end;
      elements = {};
    } else if (slots.comma && named.second_at != nullptr) {
      pos = named.second_at;  // the comma matched, as the statement's shape tells
      elements = elements.subspan(1);
    }
  }
  pos = match_operands(ctx, pos, row, elements, operands, readings);
  if (pos == nullptr) return nullptr;
  finish_row(ctx, row, operands, deferrable);
  return pos;
}

// value := name | number | "$" | "$$", with the end of the text right after
// it: evaluate would read it as its one atom. Gives where the text ends, or
// nullptr where it holds no such value. A number that ends before the text
// does (12AB) gives no lone value, but reading it had no effect, so that the
// rows may read it again.
const char* lone_value_end(const char* pos) {
  if (*pos == '$') {
    if (pos[1] == '$') return pos[2] == '\0' ? pos + 2 : nullptr;
    if (!is_digit(static_cast<unsigned char>(pos[1]))) return pos[1] == '\0' ? pos + 1 : nullptr;
  } else if (!is_name_char(static_cast<unsigned char>(*pos))) {
    return nullptr;
  }
  ++pos;
  while (is_name_char(static_cast<unsigned char>(*pos))) ++pos;
  return *pos == '\0' ? pos : nullptr;
}

// Of the rows that a lone value can end in, the first to take the value just
// read, as trying every row in turn would have found (LoneValueRows), encoded.
void encode_lone_row(Context& ctx, const MnemonicRows& rows, const RowOperands& operands) {
  const LoneValueRows& lone = *rows.lone_value;
  for (std::size_t i = 0; i + 1 < lone.count; ++i) {
    const CompiledRow& row = *rows.compiled[lone.rows[i]];
    const bool refused = row.operand_elements[0].code == Code::s8 ? !signed_byte_known(ctx, operands.value)
                                                                   : out_of_short_reach(ctx, row, operands.value);
    if (!refused) return finish_row(ctx, row, operands);
  }
  finish_row(ctx, *rows.compiled[lone.rows[lone.count - 1]], operands);
}

// A statement whose operand is one value alone: it is read once and encoded
// by encode_lone_row. Gives nullptr, having read nothing that the rows would
// not read again, when the value is no name or number alone after all (a
// register's name, 12AB). In the first pass, a line that nothing spoiled
// before is deferred when the value is a label not defined yet
// (core/line_records.h).
const char* match_lone_value(Context& ctx, const char* pos, const char* text_end, const MnemonicRows& rows) {
  const bool deferrable = line_deferrable(ctx);
  ctx.undefined_count = 0;
  RowOperands operands;
  // A name is read where it was found to end; a number may end before that.
  const char* end = starts_name(static_cast<unsigned char>(*pos)) ? evaluate_name(ctx, pos, text_end, operands.value)
                                                                   : evaluate_atom(ctx, pos, operands.value);
  if (end != text_end) return nullptr;
  const std::uint16_t address = ctx.address;
  encode_lone_row(ctx, rows, operands);
  if (deferrable && ctx.undefined_count != 0) {
    ctx.records->defer(&rows, ctx.undefined_name, static_cast<std::uint16_t>(ctx.address - address));
  }
  return end;
}

// The rows that the statement's shape admits, tried in turn (out of line, so
// that a lone value sets up nothing of what trying rows takes).
[[gnu::noinline]] const char* match_admitted_rows(Context& ctx, const char* pos, const MnemonicRows& rows) {
  const std::size_t count = rows.rows.size();
  // A lone row is tried whatever the shape: refusing it would save nothing.
  std::uint32_t admitted = 1;
  // The rows passed by that would have read a memory operand first.
  std::uint32_t read_first = 0;
  NamedRegisters named;
  if (count > 1) {
    const OperandShape shape = operand_shape(pos);
    const std::uint32_t first = rows.admitted->first[static_cast<std::size_t>(shape.first)];
    admitted = first & rows.admitted->second[static_cast<std::size_t>(shape.second)];
    if (is_memory_lead(shape.first)) read_first = first & ~admitted;
    named.first = named_register(shape.first, pos);
    if (named.first.size != 0 && pos[2] == ',') {
      named.second_at = skip_blanks(pos + 3);
      named.second = named_register(shape.second, named.second_at);
    }
  }
  const bool last_tried = (admitted >> (count - 1) & 1) != 0;
  const bool deferrable = line_deferrable(ctx);
  Readings readings;
  while (admitted != 0) {
    const int i = std::countr_zero(admitted);
    admitted &= admitted - 1;
    const CompiledRow& row = *rows.compiled[i];
    readings.keep_readings(admitted != 0 && row.refuses_after_reading);
    if (const char* end = try_row(ctx, pos, row, rows.registers[i], named, readings, deferrable)) return end;
  }
  // What a failed match leaves is what its last row left; one not tried for
  // its shape would have cleared the count and failed, after reading its
  // first operand where that is memory.
  if (!last_tried) ctx.undefined_count = 0;
  if ((read_first >> (count - 1) & 1) != 0) readings.operand(ctx, *pos == '[' ? pos : skip_blanks(pos + 4), 16);
  return nullptr;
}

// A statement that looks like a lone value, its text ending at text_end:
// read as one, or by the rows where it is none after all. (Out of line, as
// match_admitted_rows is, so that match_first_row only chooses between the
// two and keeps nothing across a call.)
[[gnu::noinline]] const char* match_lone_value_first(Context& ctx, const char* pos, const char* text_end,
                                                     const MnemonicRows& rows) {
  if (const char* end = match_lone_value(ctx, pos, text_end, rows)) return end;
  return match_admitted_rows(ctx, pos, rows);
}

}  // namespace

const char* match_first_row(Context& ctx, const char* pos, const MnemonicRows& rows) {
  if (rows.rows.empty()) return nullptr;
  if (rows.lone_value->count != 0) {
    if (const char* text_end = lone_value_end(pos)) return match_lone_value_first(ctx, pos, text_end, rows);
  }
  return match_admitted_rows(ctx, pos, rows);
}

void encode_lone_value(Context& ctx, const MnemonicRows& rows, std::uint16_t value) {
  ctx.undefined_count = 0;
  RowOperands operands;
  operands.value = value;
  encode_lone_row(ctx, rows, operands);
}
