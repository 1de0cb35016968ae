#include "encode/nasm_instruction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/diagnostics.h"
#include "core/registers.h"
#include "core/text.h"
#include "encode/instruction_table.h"
#include "encode/matcher.h"
#include "encode/nasm_table.h"
#include "expr/nasm_expression.h"
#include "output/output.h"

namespace {

enum Register16 { ax, cx, dx, bx, sp, bp, si, di };

constexpr std::uint16_t mod_register = 0xC0;
constexpr std::uint16_t mod_byte_displacement = 0x40;
constexpr std::uint16_t mod_word_displacement = 0x80;
constexpr std::uint16_t rm_direct = 6;

constexpr std::string_view segment_names[] = {"ES", "CS", "SS", "DS"};  // by segment register number
constexpr std::string_view prefix_words[] = {"LOCK", "REP", "REPE", "REPZ", "REPNE", "REPNZ", "ES", "CS", "SS", "DS"};
constexpr int first_cpu_level = 86;
// The mnemonics whose 8-bit immediate is a port, a vector, a count or a
// level, which NASM bounds at 0..255.
constexpr std::string_view unsigned_byte_mnemonics[] = {"IN",  "OUT", "INT", "AAM", "AAD", "ENTER", "ROL",
                                                        "ROR", "RCL", "RCR", "SHL", "SHR", "SAR"};

enum class Kind : std::uint8_t { reg8, reg16, segment, memory, immediate, far_address };
enum class Distance : std::uint8_t { none, short_jump, near_jump, far_jump };

// One operand as written.
struct Operand {
  Kind kind = Kind::immediate;
  int size = 0;  // 8 after BYTE, 16 after WORD, else 0
  Distance distance = Distance::none;
  std::uint16_t number = 0;  // of a register
  // A memory operand: its ModR/M fields and displacement, and its segment
  // override prefix (0 for none).
  std::uint16_t modrm = 0;
  std::uint16_t displacement = 0;
  std::uint16_t displacement_size = 0;
  std::int64_t displacement_value = 0;  // as written, before it is cut to its size
  bool direct = false;  // an address without registers
  unsigned override_prefix = 0;
  // An immediate, or the offset and segment of a far address.
  std::int64_t value = 0;
  std::int64_t segment = 0;
  bool known = true;    // every label in it was defined
  bool address = false;  // it holds an address, which NASM never shortens to a byte (nor checks)
  bool segment_address = false;  // the segment of a far address holds one
  bool elsewhere = false;  // an address in another section, which a short jump never reaches
};

// The operands of an instruction as written, in order. Past the most that a
// row can take (a pattern holds an element in each of its operand groups and
// a comma between two) they are only counted, as no row fits so many.
class Operands {
 public:
  static constexpr std::size_t capacity = (CompiledRow::operand_capacity + 1) / 2;

  std::size_t size() const { return count_; }
  Operand& operator[](std::size_t i) { return kept_[i]; }
  const Operand& operator[](std::size_t i) const { return kept_[i]; }
  std::span<const Operand> kept() const { return {kept_.data(), std::min(count_, capacity)}; }

  // A fresh operand after the others, to be parsed into.
  Operand& add() {
    if (count_++ < capacity) return kept_[count_ - 1];
    spare_ = Operand();
    return spare_;
  }
  // Writes the operand at `at` once more, just after itself; for fewer than capacity.
  void repeat(std::size_t at) {
    for (std::size_t i = count_++; i > at; --i) kept_[i] = kept_[i - 1];
  }

 private:
  std::array<Operand, capacity> kept_{};
  Operand spare_;  // one that is not kept
  std::size_t count_ = 0;
};

int segment_number(std::string_view name) {
  if (name.size() != 2 || name[1] != 'S') return -1;
  for (int number = 0; number < 4; ++number) {
    if (segment_names[number][0] == name[0]) return number;
  }
  return -1;
}

bool fits_signed_byte(std::int64_t value) {
  const auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return low >= -128 && low <= 127;
}

// The r/m field of the base and index registers of an address (-1 for none),
// or -1 when the 8086 cannot address memory so.
int rm_of(int base, int index) {
  if (base == bx) return index == si ? 0 : index == di ? 1 : 7;
  if (base == bp) return index == si ? 2 : index == di ? 3 : 6;
  return index == si ? 4 : index == di ? 5 : -1;
}

// memory := "[" [ segment ":" ] expression "]", where the expression adds at
// most one of BX and BP, one of SI and DI, and a displacement, in any order.
const char* parse_memory(Context& ctx, const char* pos, Operand& op) {
  op.kind = Kind::memory;
  pos = skip_blanks(pos + 1);
  const int segment = segment_number(nasm_name_at(pos));
  if (segment >= 0 && *skip_blanks(pos + 2) == ':') {
    op.override_prefix = 0x26u + 8u * static_cast<unsigned>(segment);
    pos = skip_blanks(pos + 2) + 1;
  }
  const unsigned undefined_before = ctx.undefined_count;
  NasmValue value;
  pos = nasm_evaluate(ctx, pos, value);
  if (pos == nullptr || *pos != ']') return nullptr;
  op.known = ctx.undefined_count == undefined_before;
  int base = -1;
  int index = -1;
  for (int r = 0; r < 8; ++r) {
    const int count = value.registers[static_cast<std::size_t>(r)];
    if (count == 0) continue;
    int& slot = r == bx || r == bp ? base : index;
    if (count != 1 || slot >= 0 || (r != bx && r != bp && r != si && r != di)) {
      report_error(ctx, "invalid effective address");
      return nullptr;
    }
    slot = r;
  }
  op.displacement = static_cast<std::uint16_t>(value.number);
  op.displacement_value = value.number;
  op.address = value.is_address();
  if (base < 0 && index < 0) {
    op.direct = true;
    op.modrm = rm_direct;
    op.displacement_size = 2;
    return pos + 1;
  }
  const int rm = rm_of(base, index);
  // An address takes two bytes, and so does a label not defined yet, as in
  // NASM's first pass, unless another one cancels it; mod 00 with r/m 110 is
  // a direct address: [BP] is [BP+0].
  if (value.is_address() || value.undefined != 0) {
    op.modrm = static_cast<std::uint16_t>(mod_word_displacement | rm);
    op.displacement_size = 2;
  } else if (op.displacement == 0 && rm != rm_direct) {
    op.modrm = static_cast<std::uint16_t>(rm);
  } else if (fits_signed_byte(op.displacement)) {
    op.modrm = static_cast<std::uint16_t>(mod_byte_displacement | rm);
    op.displacement_size = 1;
  } else {
    op.modrm = static_cast<std::uint16_t>(mod_word_displacement | rm);
    op.displacement_size = 2;
  }
  return pos + 1;
}

// operand := { "BYTE" | "WORD" | "SHORT" | "NEAR" | "FAR" }
//            ( register | memory | expression [ ":" expression ] )
const char* parse_operand(Context& ctx, const char* pos, Operand& op) {
  for (;;) {
    pos = skip_blanks(pos);
    const std::string_view word = nasm_name_at(pos);
    if (word == "BYTE" || word == "WORD") {
      op.size = word == "BYTE" ? 8 : 16;
    } else if (word == "SHORT") {
      op.distance = Distance::short_jump;
    } else if (word == "NEAR") {
      op.distance = Distance::near_jump;
    } else if (word == "FAR") {
      op.distance = Distance::far_jump;
    } else {
      break;
    }
    pos += word.size();
  }
  const std::string_view word = nasm_name_at(pos);
  const int segment = segment_number(word);
  const int byte_register = register_index(word, 8);
  const int word_register = register_index(word, 16);
  if (segment >= 0 || byte_register >= 0 || word_register >= 0) {
    op.kind = segment >= 0 ? Kind::segment : byte_register >= 0 ? Kind::reg8 : Kind::reg16;
    op.number = static_cast<std::uint16_t>(segment >= 0 ? segment : byte_register >= 0 ? byte_register : word_register);
    return skip_blanks(pos + 2);
  }
  if (*pos == '[') {
    pos = parse_memory(ctx, pos, op);
    return pos == nullptr ? nullptr : skip_blanks(pos);
  }
  const unsigned undefined_before = ctx.undefined_count;
  NasmValue value;
  pos = nasm_evaluate_number(ctx, pos, value);
  if (pos != nullptr && *pos == ':') {
    op.kind = Kind::far_address;
    op.segment = value.number;
    op.segment_address = value.is_address();
    pos = nasm_evaluate_number(ctx, pos + 1, value);
  }
  op.value = value.number;
  op.address = value.is_address();
  for (std::size_t section = 0; section < value.addresses.size(); ++section) {
    if (value.addresses[section] != 0 && section != static_cast<std::size_t>(ctx.nasm.section)) op.elsewhere = true;
  }
  op.known = ctx.undefined_count == undefined_before;
  return pos;
}

// What a row asks of all its operands together.
struct RowNeeds {
  int register_size = 0;      // of its register operand, which gives a memory operand its size
  bool sized_by_row = false;  // it has a register operand
  bool memory_unsized = false;  // a jump or call through memory, a word without saying so
  bool memory_only = false;   // LEA, LES, LDS and BOUND take an address, never a register
  bool bare_target = false;   // a jump over a jump: taken only when no distance is written
};

int literal_register_size(std::string_view text) {
  if (register_index(text, 8) >= 0) return 8;
  if (register_index(text, 16) >= 0 || segment_number(text) >= 0) return 16;
  return 0;
}

// How an operand group of a row (its elements between two commas) takes an operand.
enum class GroupForm : std::uint8_t {
  code,            // one code: %r8, %d16, %i8 ...
  one,             // the 1 of a shift
  register_name,   // a register written out (AL, DX, ES); literal text that names none takes nothing
  direct_address,  // "[" %i16 "]": an address alone, in the value after the opcode
  far_memory,      // "FAR " %d16, and any other group of literals and codes: a far jump or call through memory
};

struct OperandGroup {
  GroupForm form = GroupForm::code;
  Code code = Code::literal;  // of a code
  Kind kind = Kind::reg16;    // of a register name, with its number (-1 for none) and size
  int number = -1;
  int size = 0;
};

// What matching and choosing need of a row, derived from its patterns once
// rather than for every statement.
struct RowTraits {
  // A row without operands has no group at all. Only empty groups (",,") make
  // more than can be kept: they are counted, and such a row fits no operands.
  std::array<OperandGroup, Operands::capacity> groups{};
  std::size_t group_count = 0;
  RowNeeds needs;
  bool signed_byte = false;     // it takes a sign-extended byte, the form preferred among rows of one length
  int fixed_length = 0;         // its bytes, but for the displacements
  int displacement_fields = 0;  // r/m fields, each followed by the memory operand's displacement
};

OperandGroup group_of(std::span<const OperandElement> group) {
  if (group.size() == 1 && group[0].code != Code::literal) return {GroupForm::code, group[0].code};
  char letters[CompiledRow::operand_capacity];
  std::size_t length = 0;
  for (const OperandElement& element : group) {
    if (element.code != Code::literal) {
      length = 0;
      break;
    }
    letters[length++] = element.literal;
  }
  const std::string_view text(letters, length);
  if (text == "1") return {GroupForm::one};
  if (!text.empty()) {
    const int size = literal_register_size(text);
    const int segment = segment_number(text);
    const Kind kind = segment >= 0 ? Kind::segment : size == 8 ? Kind::reg8 : Kind::reg16;
    return {GroupForm::register_name, Code::literal, kind, segment >= 0 ? segment : register_index(text, size), size};
  }
  if (group.size() == 3 && group[0].literal == '[') return {GroupForm::direct_address};
  return {GroupForm::far_memory};
}

RowTraits traits_of(std::string_view mnemonic, const CompiledRow& row) {
  RowTraits traits;
  const std::span<const OperandElement> elements = row.operands();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= elements.size(); ++i) {
    if (i == elements.size() || (elements[i].code == Code::literal && elements[i].literal == ',')) {
      if (i != start || i != elements.size()) {
        const std::span<const OperandElement> group = elements.subspan(start, i - start);
        if (traits.group_count < traits.groups.size()) traits.groups[traits.group_count] = group_of(group);
        ++traits.group_count;
      }
      start = i + 1;
    }
  }
  for (const OperandGroup& group : std::span(traits.groups).first(std::min(traits.group_count, traits.groups.size()))) {
    const int size = group.form == GroupForm::register_name ? group.size
                     : group.form != GroupForm::code        ? 0
                     : group.code == Code::r8               ? 8
                     : group.code == Code::r16              ? 16
                                                            : 0;
    if (size != 0) {
      traits.needs.register_size = size;
      traits.needs.sized_by_row = true;
    }
  }
  traits.needs.memory_unsized = mnemonic == "JMP" || mnemonic == "CALL";
  traits.needs.memory_only = mnemonic == "LEA" || mnemonic == "LES" || mnemonic == "LDS" || mnemonic == "BOUND";
  const std::span<const EncodingItem> items = row.items();
  traits.needs.bare_target = items.size() == 4 && items[0].kind == ItemKind::byte && (items[0].bits & 0xF0) == 0x70;
  for (const OperandElement& element : elements) {
    if (element.code == Code::s8) traits.signed_byte = true;
  }
  for (const EncodingItem& item : items) {
    switch (item.kind) {
      case ItemKind::byte:
      case ItemKind::i8:
      case ItemKind::a8: traits.fixed_length += 1; break;
      case ItemKind::group:
        traits.fixed_length += 1;
        if (item.rm) ++traits.displacement_fields;
        break;
      case ItemKind::i16:
      case ItemKind::a16: traits.fixed_length += 2; break;
      case ItemKind::f32: traits.fixed_length += 4; break;
    }
  }
  return traits;
}

}  // namespace

// The traits of the instruction table's rows and of the NASM table's, by row,
// each derived when first asked for: a short program tries a few rows only.
struct NasmRows::Traits {
  std::array<std::optional<RowTraits>, instruction_count> table;
  std::array<std::optional<RowTraits>, nasm_row_count> nasm;

  const RowTraits& of_table_row(std::uint16_t row) {
    if (!table[row]) table[row] = traits_of(instruction_table()[row].mnemonic, compiled_row(row));
    return *table[row];
  }
  const RowTraits& of_nasm_row(std::size_t row) {
    if (!nasm[row]) nasm[row] = traits_of(nasm_table()[row].mnemonic, compiled_nasm_row(row));
    return *nasm[row];
  }
};

NasmRows::NasmRows() : traits_(std::make_unique<Traits>()) {}

NasmRows::~NasmRows() = default;

namespace {

bool accepts_size(const Operand& op, int size) { return op.size == 0 || op.size == size; }

void take_memory(const Operand& op, RowOperands& out) {
  out.modrm = op.modrm;
  out.displacement = op.displacement;
  out.displacement_size = op.displacement_size;
}

// A register or memory operand for a code of the given width.
bool accepts_rm(const Operand& op, int width, const RowNeeds& needs, RowOperands& out) {
  if (!accepts_size(op, width)) return false;
  if (op.kind == (width == 8 ? Kind::reg8 : Kind::reg16) && !needs.memory_only && op.distance == Distance::none) {
    out.modrm = static_cast<std::uint16_t>(mod_register | op.number);
    out.displacement_size = 0;
    return true;
  }
  if (op.kind != Kind::memory) return false;
  if (needs.memory_unsized ? op.distance == Distance::short_jump || op.distance == Distance::far_jump
                           : op.distance != Distance::none) {
    return false;
  }
  if (op.size == 0 && !needs.sized_by_row && !needs.memory_unsized) return false;
  take_memory(op, out);
  return true;
}

// Whether the jump from an instruction at `address`, two bytes long, reaches the target.
bool reaches(std::uint16_t address, std::int64_t target) {
  return fits_signed_byte(static_cast<std::uint16_t>(target) - static_cast<std::uint16_t>(address + 2));
}

// An immediate's value goes to the row's value, a second one after it.
void take_value(const Operand& op, RowOperands& out, bool& value_taken) {
  (value_taken ? out.second_value : out.value) = static_cast<std::uint16_t>(op.value);
  value_taken = true;
}

bool accepts_code(const Context& ctx, Code code, const Operand& op, const RowNeeds& needs, RowOperands& out) {
  const bool immediate = op.kind == Kind::immediate;
  switch (code) {
    case Code::r8:
    case Code::r16:
      out.register_number = op.number;
      return op.kind == (code == Code::r8 ? Kind::reg8 : Kind::reg16) && accepts_size(op, code == Code::r8 ? 8 : 16);
    case Code::d8:
    case Code::db8: return accepts_rm(op, 8, needs, out);
    case Code::d16:
    case Code::dw16: return accepts_rm(op, 16, needs, out);
    case Code::i8: return immediate && op.distance == Distance::none && accepts_size(op, 8);
    case Code::i16: return immediate && op.distance == Distance::none && accepts_size(op, 16);
    case Code::s8:
      // NASM takes the sign-extended byte wherever the value fits, a WORD written or not.
      return immediate && op.distance == Distance::none &&
             (op.size == 8 || (op.known && !op.address && fits_signed_byte(op.value)));
    case Code::a8:
      if (!immediate || op.size != 0) return false;
      if (op.distance == Distance::short_jump) return true;
      return op.distance == Distance::none && !op.elsewhere && (!op.known || reaches(ctx.address, op.value));
    case Code::a16:
      return immediate && op.size == 0 &&
             (op.distance == Distance::none || (op.distance == Distance::near_jump && !needs.bare_target));
    case Code::f32:
      out.segment = static_cast<std::uint16_t>(op.segment);
      return op.kind == Kind::far_address && op.distance == Distance::none;
    case Code::literal: return false;
  }
  return false;
}

// One operand against its group of the row's operand pattern.
bool accepts(const Context& ctx, const OperandGroup& group, const Operand& op, const RowNeeds& needs,
             RowOperands& out) {
  switch (group.form) {
    case GroupForm::code: return accepts_code(ctx, group.code, op, needs, out);
    case GroupForm::one:
      return op.kind == Kind::immediate && op.known && !op.address && op.value == 1 && op.distance == Distance::none;
    case GroupForm::register_name:
      return op.kind == group.kind && op.number == group.number && accepts_size(op, group.size);
    case GroupForm::direct_address:
      out.value = op.displacement;
      return op.kind == Kind::memory && op.direct && accepts_size(op, needs.register_size) &&
             op.distance == Distance::none;
    case GroupForm::far_memory:
      if (op.kind != Kind::memory || op.distance != Distance::far_jump || !accepts_size(op, 16)) return false;
      take_memory(op, out);
      return true;
  }
  return false;
}

bool fits_row(const Context& ctx, const RowTraits& traits, const Operands& operands, RowOperands& out) {
  if (traits.group_count != operands.size() || traits.group_count > Operands::capacity) return false;
  bool value_taken = false;
  for (std::size_t i = 0; i < traits.group_count; ++i) {
    if (!accepts(ctx, traits.groups[i], operands[i], traits.needs, out)) return false;
    if (operands[i].kind == Kind::immediate || operands[i].kind == Kind::far_address) {
      take_value(operands[i], out, value_taken);
    }
  }
  return true;
}

// The row chosen for the operands: the shortest; among rows of one length the
// sign-extended byte form, then the first in table order, but for XCHG the
// last, whose register field holds the first operand.
struct Choice {
  const CompiledRow* row = nullptr;
  RowOperands operands;
  int score = 0;
  bool needs_later_cpu = false;  // a row above the CPU level would have fitted
};

void consider(const Context& ctx, const CompiledRow& row, const RowTraits& traits, int cpu_level,
              const Operands& operands, bool last_wins, Choice& choice) {
  RowOperands out;
  if (!fits_row(ctx, traits, operands, out)) return;
  if (cpu_level > ctx.nasm.cpu_level) {
    choice.needs_later_cpu = true;
    return;
  }
  const int length = traits.fixed_length + traits.displacement_fields * out.displacement_size;
  const int score = length * 2 + (traits.signed_byte ? 0 : 1);
  const bool better = choice.row == nullptr || score < choice.score || (score == choice.score && last_wins);
  if (!better) return;
  choice.row = &row;
  choice.operands = out;
  choice.score = score;
}

Choice choose_row(const Context& ctx, std::string_view mnemonic, const Operands& operands) {
  Choice choice;
  const bool last_wins = mnemonic == "XCHG";
  for (std::uint16_t row : rows_of(mnemonic)) {
    consider(ctx, compiled_row(row), ctx.nasm.rows->traits().of_table_row(row), first_cpu_level, operands, last_wins, choice);
  }
  for (std::uint8_t row : nasm_rows_of(mnemonic)) {
    consider(ctx, compiled_nasm_row(row), ctx.nasm.rows->traits().of_nasm_row(row), nasm_table()[row].cpu_level, operands, last_wins,
             choice);
  }
  return choice;
}

// Whether the instruction would fit with a size word before its memory operand.
bool lacks_size(const Context& ctx, std::string_view mnemonic, const Operands& operands) {
  for (std::size_t i = 0; i < operands.kept().size(); ++i) {
    if (operands[i].kind != Kind::memory || operands[i].size != 0) continue;
    for (int size : {8, 16}) {
      Operands sized = operands;
      sized[i].size = size;
      if (choose_row(ctx, mnemonic, sized).row != nullptr) return true;
    }
  }
  return false;
}

ValueBounds byte_bounds(std::string_view mnemonic) {
  for (std::string_view word : unsigned_byte_mnemonics) {
    if (word == mnemonic) return ValueBounds::unsigned_only;
  }
  return ValueBounds::either_sign;
}

// NASM's warning of a value that overflows the field that holds it, on the
// value as written, for an operand that the row takes by `code`. A jump's
// target is not checked, nor an address (a label's value), which the output
// places, but in a displacement beside a register; nor a value with a label
// not defined. A sign-extended byte is checked only where BYTE chose it, as
// it is chosen only when it fits otherwise.
void warn_overflow(Context& ctx, std::string_view mnemonic, Code code, const Operand& op) {
  if (!op.known) return;
  switch (op.kind) {
    case Kind::memory:
      if ((!op.address || !op.direct) && op.displacement_size != 0) {
        warn_value_range(ctx, op.displacement_value, op.displacement_size, ValueBounds::either_sign);
      }
      break;
    case Kind::far_address:
      if (!op.segment_address) warn_value_range(ctx, op.segment, 2, ValueBounds::either_sign);
      if (!op.address) warn_value_range(ctx, op.value, 2, ValueBounds::either_sign);
      break;
    case Kind::immediate:
      if (op.address) break;
      if (code == Code::i8) warn_value_range(ctx, op.value, 1, byte_bounds(mnemonic));
      if (code == Code::i16) warn_value_range(ctx, op.value, 2, ValueBounds::either_sign);
      if (code == Code::s8 && op.size == 8) warn_value_range(ctx, op.value, 1, ValueBounds::signed_only);
      break;
    default: break;
  }
}

// Each operand by the code of its group in the row (a group of literals
// alone, a register or the 1 of a shift, holds no value).
void warn_overflows(Context& ctx, std::string_view mnemonic, const CompiledRow& row,
                    const Operands& operands) {
  if (ctx.pass != Pass::output) return;
  std::size_t operand = 0;
  for (const OperandElement& element : row.operands()) {
    if (element.code == Code::literal) {
      if (element.literal == ',') ++operand;
    } else if (operand < operands.size()) {
      warn_overflow(ctx, mnemonic, element.code, operands[operand]);
    }
  }
}

bool is_prefix(std::string_view word) {
  for (std::string_view prefix : prefix_words) {
    if (word == prefix) return true;
  }
  return false;
}

// operands := [ operand { "," operand } ]
bool parse_operands(Context& ctx, const char* pos, Operands& operands) {
  pos = skip_blanks(pos);
  if (*pos == '\0' || *pos == ';') return true;
  for (;;) {
    Operand& op = operands.add();
    pos = parse_operand(ctx, pos, op);
    if (pos == nullptr) return false;
    pos = skip_blanks(pos);
    if (*pos == '\0' || *pos == ';') return true;
    if (*pos != ',') return false;
    ++pos;
  }
}

}  // namespace

bool is_nasm_mnemonic(std::string_view word) {
  const std::string_view mnemonic = nasm_canonical_mnemonic(word);
  return !rows_of(mnemonic).empty() || !nasm_rows_of(mnemonic).empty();
}

// instruction := { prefix } mnemonic operands
void assemble_nasm_instruction(Context& ctx, const char* pos) {
  pos = skip_blanks(pos);
  std::string_view word = nasm_name_at(pos);
  while (is_prefix(word) && *skip_blanks(pos + word.size()) != '\0' && *skip_blanks(pos + word.size()) != ';') {
    const Choice prefix = choose_row(ctx, word, Operands());
    RowOperands ignored;
    encode_row(ctx, *prefix.row, ignored);
    pos = skip_blanks(pos + word.size());
    word = nasm_name_at(pos);
  }
  const std::string_view mnemonic = nasm_canonical_mnemonic(word);
  const char* operand_text = pos + word.size();
  ctx.undefined_count = 0;
  const long long errors_before = ctx.error_count;  // a fault in an operand is reported once
  Operands operands;
  const bool parsed = !word.empty() && parse_operands(ctx, operand_text, operands);
  // IMUL register, immediate multiplies the register itself.
  if (parsed && mnemonic == "IMUL" && operands.size() == 2 && operands[0].kind == Kind::reg16 &&
      operands[1].kind == Kind::immediate) {
    operands.repeat(0);
  }
  Choice choice = parsed ? choose_row(ctx, mnemonic, operands) : Choice();
  // A jump that only a short form has (LOOP, JCXZ) goes to it, out of reach or not, and says so.
  if (choice.row == nullptr && operands.size() == 1 && operands[0].kind == Kind::immediate &&
      operands[0].distance == Distance::none) {
    Operands short_jump = operands;
    short_jump[0].distance = Distance::short_jump;
    const Choice short_choice = choose_row(ctx, mnemonic, short_jump);
    if (short_choice.row != nullptr) choice = short_choice;
  }
  if (choice.row == nullptr) {
    if (choice.needs_later_cpu) {
      report_error(ctx, "instruction needs a later CPU than the CPU line allows");
    } else if (parsed && lacks_size(ctx, mnemonic, operands)) {
      report_error(ctx, "operation size not specified");
    } else if (ctx.error_count == errors_before) {
      report_error(ctx, {"Undefined instruction '", pos, "'"});
    }
    return;
  }
  for (const Operand& op : operands.kept()) {
    if (op.override_prefix != 0) emit_byte(ctx, op.override_prefix);
  }
  warn_overflows(ctx, mnemonic, *choice.row, operands);
  RowOperands encoded = choice.operands;
  encode_row(ctx, *choice.row, encoded);
  if (ctx.pass == Pass::output && ctx.undefined_count != 0) {
    message_error(ctx, {"undefined label '", ctx.undefined_name, "'"});
  }
}
