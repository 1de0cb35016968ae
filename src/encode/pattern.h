// The two pattern languages of the instruction table (described above its
// rows in encode/instruction_table.cpp), and their compiler. Every row is
// compiled while the assembler itself is compiled: a malformed pattern stops
// the build (at a call of malformed_pattern), so matching and encoding meet
// only well-formed rows and walk no pattern text.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/text.h"

// The codes that follow "%" in both pattern languages.
enum class Code : std::uint8_t { literal, r8, r16, d8, d16, db8, dw16, i8, i16, s8, a8, a16, f32 };

// One element of an operand pattern: a literal character or a code.
struct OperandElement {
  Code code = Code::literal;
  char literal = '\0';  // for Code::literal
};

enum class ItemKind : std::uint8_t { byte, group, i8, i16, a8, a16, f32 };

// An encoding item: a fixed byte, a value, or a bit group
// (bits | (register_number & register_mask) << register_shift | (modrm & modrm_mask)).
struct EncodingItem {
  ItemKind kind = ItemKind::byte;
  std::uint8_t bits = 0;
  std::uint8_t register_shift = 0;
  std::uint8_t register_mask = 0;  // 7 where the group holds a register field
  std::uint8_t modrm_mask = 0;     // the fields of modrm it holds: 0xC0 for mod, 7 for r/m
  bool rm = false;  // the r/m field, followed by the displacement
};

// The sequences of item kinds that nearly every row's encoding is, which an
// encoder may put out without walking the items: a row's `form` is one more
// than the index of its sequence here, 0 for another.
struct ItemForm {
  std::uint8_t count;
  std::array<ItemKind, 3> kinds;
};
constexpr ItemForm item_forms[] = {
    {1, {ItemKind::byte}},
    {1, {ItemKind::group}},
    {2, {ItemKind::byte, ItemKind::byte}},
    {2, {ItemKind::byte, ItemKind::group}},
    {2, {ItemKind::byte, ItemKind::i8}},
    {2, {ItemKind::byte, ItemKind::i16}},
    {2, {ItemKind::byte, ItemKind::a8}},
    {2, {ItemKind::byte, ItemKind::a16}},
    {2, {ItemKind::group, ItemKind::i8}},
    {2, {ItemKind::group, ItemKind::i16}},
    {3, {ItemKind::byte, ItemKind::group, ItemKind::i8}},
    {3, {ItemKind::byte, ItemKind::group, ItemKind::i16}},
    {3, {ItemKind::group, ItemKind::group, ItemKind::i8}},
    {3, {ItemKind::group, ItemKind::group, ItemKind::i16}},
};

struct CompiledRow {
  static constexpr std::size_t operand_capacity = 10;
  static constexpr std::size_t item_capacity = 4;

  std::array<OperandElement, operand_capacity> operand_elements{};
  std::uint8_t operand_count = 0;
  std::array<EncodingItem, item_capacity> encoding_items{};
  std::uint8_t item_count = 0;
  bool short_jump = false;  // the encoding begins "xeb": the short-jump range rule applies
  // Whether the row may refuse a statement after reading an expression or a
  // memory operand of it: more of the pattern follows that reading, or the
  // range rule of a short jump or a signed byte may refuse what it read.
  bool refuses_after_reading = false;
  std::uint8_t form = 0;  // of item_forms

  constexpr std::span<const OperandElement> operands() const { return {operand_elements.data(), operand_count}; }
  constexpr std::span<const EncodingItem> items() const { return {encoding_items.data(), item_count}; }
};

namespace pattern {

// Not constexpr on purpose: reaching it while compiling the table is a
// compile error that names the fault.
inline void malformed_pattern(const char* fault) { static_cast<void>(fault); }

// width := "8" | "16" | "32"
constexpr int read_width(const char*& p) {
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
constexpr Code read_code(const char*& p) {
  const char kind = *p++;
  const char variant = kind == 'd' && (*p == 'b' || *p == 'w') ? *p++ : '\0';
  const int width = read_width(p);
  if (kind == 'r' && (width == 8 || width == 16)) return width == 8 ? Code::r8 : Code::r16;
  if (kind == 'd' && variant == 'b' && width == 8) return Code::db8;
  if (kind == 'd' && variant == 'w' && width == 16) return Code::dw16;
  if (kind == 'd' && variant == '\0' && (width == 8 || width == 16)) return width == 8 ? Code::d8 : Code::d16;
  if (kind == 'i' && (width == 8 || width == 16)) return width == 8 ? Code::i8 : Code::i16;
  if (kind == 's' && width == 8) return Code::s8;
  if (kind == 'a' && (width == 8 || width == 16)) return width == 8 ? Code::a8 : Code::a16;
  if (kind == 'f' && width == 32) return Code::f32;
  malformed_pattern("unknown code after %");
  return Code::literal;
}

constexpr unsigned hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  malformed_pattern("not a hexadecimal digit after x");
  return 0;
}

constexpr ItemKind value_kind(Code code) {
  switch (code) {
    case Code::i8:
    case Code::s8: return ItemKind::i8;
    case Code::i16: return ItemKind::i16;
    case Code::a8: return ItemKind::a8;
    case Code::a16: return ItemKind::a16;
    case Code::f32: return ItemKind::f32;
    default: malformed_pattern("an operand code where a value belongs"); return ItemKind::byte;
  }
}

constexpr bool ends_item(char c) { return c == ' ' || c == '\0'; }

// group := [ "b" ] { "0" | "1" | "%r8" | "%r16" | "%d8" | "%d16" } of exactly 8 bits
//        | value-code
constexpr EncodingItem compile_group(const char*& p) {
  if (*p == 'b') ++p;
  EncodingItem item{ItemKind::group};
  int bit = 0;
  while (bit < 8) {
    if (*p == '0' || *p == '1') {
      if (*p++ == '1') item.bits = static_cast<std::uint8_t>(item.bits | 1u << (7 - bit));
      ++bit;
      continue;
    }
    if (*p != '%') {
      malformed_pattern("a bit group of fewer than 8 bits, or a stray character in it");
      return item;
    }
    ++p;
    const Code code = read_code(p);
    if (code == Code::r8 || code == Code::r16) {
      item.register_shift = static_cast<std::uint8_t>(5 - bit);
      item.register_mask = 7;
      bit += 3;
    } else if ((code == Code::d8 || code == Code::d16) && bit == 0) {
      item.modrm_mask |= 0xC0;
      bit += 2;
    } else if (code == Code::d8 || code == Code::d16) {
      item.rm = true;
      item.modrm_mask |= 7;
      bit += 3;
    } else if (bit == 0 && ends_item(*p)) {
      return {value_kind(code)};  // a value replaces the group
    } else {
      malformed_pattern("a value code inside a bit group");
    }
  }
  if (bit != 8 || !ends_item(*p)) malformed_pattern("a bit group that does not end after 8 bits");
  return item;
}

constexpr CompiledRow compile_row(const char* operand_pattern, const char* encoding_pattern) {
  CompiledRow compiled;
  for (const char* p = operand_pattern; *p != '\0';) {
    if (compiled.operand_count == CompiledRow::operand_capacity) malformed_pattern("too long an operand pattern");
    OperandElement& element = compiled.operand_elements[compiled.operand_count++];
    if (*p != '%') {
      element = {Code::literal, *p++};
    } else {
      ++p;
      element = {read_code(p), '\0'};
    }
  }
  compiled.short_jump = starts_with(encoding_pattern, "xeb");
  for (std::size_t i = 0; i < compiled.operand_count; ++i) {
    const Code code = compiled.operand_elements[i].code;
    if (code == Code::literal || code == Code::r8 || code == Code::r16) continue;
    const bool last = i + 1 == compiled.operand_count;
    if (!last || code == Code::s8 || code == Code::f32 || (code == Code::a8 && compiled.short_jump)) {
      compiled.refuses_after_reading = true;
    }
  }
  for (const char* p = encoding_pattern; *p != '\0';) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    if (compiled.item_count == CompiledRow::item_capacity) malformed_pattern("too many encoding items");
    EncodingItem& item = compiled.encoding_items[compiled.item_count++];
    if (*p == 'x') {
      item = {ItemKind::byte, static_cast<std::uint8_t>(hex_digit(p[1]) * 16 + hex_digit(p[2]))};
      p += 3;
      if (!ends_item(*p)) malformed_pattern("a byte of more than two digits");
      continue;
    }
    item = compile_group(p);
  }
  for (std::size_t form = 0; form < std::size(item_forms); ++form) {
    const ItemForm& candidate = item_forms[form];
    bool same = candidate.count == compiled.item_count;
    for (std::size_t i = 0; same && i < candidate.count; ++i) {
      same = candidate.kinds[i] == compiled.encoding_items[i].kind;
    }
    if (same) compiled.form = static_cast<std::uint8_t>(form + 1);
  }
  return compiled;
}

}  // namespace pattern
