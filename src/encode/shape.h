// Operand shapes: how the operand text of an instruction begins, told from
// its first few characters, and which beginnings each row of the instruction
// table can take. A row that cannot take the statement's shape fails before
// it reads any expression (a register name, a bracket or a literal character
// that does not match stops it), so all that trying it would leave behind is
// the cleared count of undefined labels: the matcher passes it by instead.
// The one exception is a row that takes the first operand, a memory operand,
// and not the second: it reads the first before it refuses; the shape reads
// the second lead there only where reading the first reports nothing.
// The rows' shapes are worked out while the assembler is compiled, by the same
// reading of text as the statement's. So are the rows' register slots: where
// a row takes a general register, which the statement's lead names with its
// number, the register is taken from the lead instead of read again.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/registers.h"
#include "core/text.h"
#include "encode/pattern.h"

// How an operand begins. `unsettled` is text the glance does not settle
// (a blank, a small letter, which a literal of the table matches in either
// case): every row takes it.
enum class Lead : std::uint8_t {
  unsettled,
  end,                        // the end of the line, or a comment
  al, cl, byte_register,      // an 8-bit register: AL, CL or another
  ax, dx, word_register,      // a 16-bit register: AX, DX or another
  es, cs, ss, ds,             // a segment register
  memory,                     // "["
  byte_memory, word_memory,   // BYTE or WORD, then blanks and "["
  far,                        // the word FAR
  register_like_name,         // a longer word that begins with a register's name: ESCAPE, CLEAR
  name,                       // any other word: a label, SHORT, BYTE before something else
  value,                      // anything else: a digit, a sign, "(", "$", a quote
  no_comma,                   // where the second operand would be: no comma right after the first
};

// A set of leads, one bit each.
using LeadSet = std::uint32_t;

constexpr LeadSet lead_set(Lead lead) { return LeadSet{1} << static_cast<unsigned>(lead); }

constexpr LeadSet every_lead = lead_set(Lead::no_comma) * 2 - 1;

constexpr std::size_t lead_count = static_cast<std::size_t>(Lead::no_comma) + 1;

// The statement's shape: the lead of its first operand, and, when that is a
// register name or a memory operand followed directly by a comma, the lead of
// its second (after the blanks that the matcher skips); `unsettled` where it
// is not read, and `no_comma` where no comma follows the first operand.
struct OperandShape {
  Lead first = Lead::unsettled;
  Lead second = Lead::unsettled;
};

// The leads that a row's first and second operand can take; the second is
// only known to begin after a comma right after a first operand of two
// characters (a register code or two literal letters) or after the "]" of a
// direct address written out ("[" %i16 "]", which reads to the first "]"),
// and takes every lead where it is not.
struct RowShape {
  LeadSet first = every_lead;
  LeadSet second = every_lead;
};

// For each lead, the rows of one mnemonic whose shape takes it as their first
// operand's, and as their second's (bit i: the mnemonic's i-th row in table
// order): a statement's shape admits the rows in first[its first] & second[its second].
struct AdmittedRows {
  std::array<std::uint32_t, lead_count> first{};
  std::array<std::uint32_t, lead_count> second{};
};

namespace shape {

// The character classes of core/text.h, and the capitals and small letters
// among its letters.
constexpr bool has_class(char c, CharClass which) { return (char_classes[static_cast<unsigned char>(c)] & which) != 0; }
constexpr bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_small(char c) { return c >= 'a' && c <= 'z'; }

// Whether the text begins with the word, read no further than the first
// character that differs; of a fixed length, so that the comparisons unroll.
template <std::size_t size>
constexpr bool begins(const char* text, const char (&word)[size]) {
  for (std::size_t i = 0; i + 1 < size; ++i) {
    if (text[i] != word[i]) return false;
  }
  return true;
}

// The leads of the words of two capitals that no name character follows, by
// their letters: a general or a segment register's name, or `name`.
constexpr auto two_letter_leads = [] {
  std::array<std::array<Lead, 26>, 26> leads{};
  for (auto& row : leads) row.fill(Lead::name);
  constexpr Lead byte_leads[8] = {Lead::al, Lead::cl};
  constexpr Lead word_leads[8] = {Lead::ax, Lead::word_register, Lead::dx};
  for (int number = 0; number < 8; ++number) {
    const char* byte_name = registers::names[0][number];
    const char* word_name = registers::names[1][number];
    leads[byte_name[0] - 'A'][byte_name[1] - 'A'] = number < 2 ? byte_leads[number] : Lead::byte_register;
    leads[word_name[0] - 'A'][word_name[1] - 'A'] = number < 3 ? word_leads[number] : Lead::word_register;
  }
  leads['E' - 'A']['S' - 'A'] = Lead::es;
  leads['C' - 'A']['S' - 'A'] = Lead::cs;
  leads['S' - 'A']['S' - 'A'] = Lead::ss;
  leads['D' - 'A']['S' - 'A'] = Lead::ds;
  return leads;
}();

// The lead of an operand that begins with something other than a capital.
constexpr Lead other_lead(char c) {
  if (c == '\0' || c == ';') return Lead::end;
  if (c == '[') return Lead::memory;
  if (has_class(c, blank_class) || is_small(c)) return Lead::unsettled;
  return c == '_' || c == '.' ? Lead::name : Lead::value;
}

// The lead of a word of three or more name characters, the first two capitals.
constexpr Lead long_word_lead(const char* pos) {
  if ((begins(pos, "BYTE") || begins(pos, "WORD")) && !has_class(pos[4], letter_class)) {
    const char* after = pos + 4;
    while (has_class(*after, blank_class)) ++after;
    if (*after == '[') return pos[0] == 'B' ? Lead::byte_memory : Lead::word_memory;
  }
  if (begins(pos, "FAR") && !has_class(pos[3], name_class)) return Lead::far;
  return two_letter_leads[pos[0] - 'A'][pos[1] - 'A'] == Lead::name ? Lead::name : Lead::register_like_name;
}

}  // namespace shape

// The lead of the operand at pos. It looks no further than the operand's
// first word and, after BYTE or WORD, the blanks and the character after them;
// it decides the way the operand readers do: a register name is two capitals
// that no name character follows, a size word is BYTE or WORD that no letter
// follows. A literal of the table (FAR at the longest) matches small letters
// too, so small letters among the first three characters leave it unsettled.
constexpr Lead lead_of(const char* pos) {
  using namespace shape;
  if (!is_capital(pos[0])) return other_lead(pos[0]);
  if (!is_capital(pos[1])) return is_small(pos[1]) ? Lead::unsettled : Lead::name;
  if (!has_class(pos[2], name_class)) return two_letter_leads[pos[0] - 'A'][pos[1] - 'A'];
  return is_small(pos[2]) ? Lead::unsettled : long_word_lead(pos);
}

// The leads of a register name followed directly by a character that is no
// name character.
constexpr bool is_register_lead(Lead lead) { return lead >= Lead::al && lead <= Lead::ds; }

// The size of the general register that a lead names, as a bit of
// RegisterSlot::sizes (below); 0 for any other lead.
constexpr std::uint8_t register_size_of(Lead lead) {
  if (lead >= Lead::al && lead <= Lead::byte_register) return 1;
  if (lead >= Lead::ax && lead <= Lead::word_register) return 2;
  return 0;
}

// The leads of a memory operand, with or without a size word.
constexpr bool is_memory_lead(Lead lead) { return lead >= Lead::memory && lead <= Lead::word_memory; }

namespace shape {

// The lead of what follows the first operand that ends right before `end`:
// that of the second after a comma and blanks, else `no_comma`.
constexpr Lead lead_after(const char* end) {
  if (*end != ',') return Lead::no_comma;
  ++end;
  while (has_class(*end, blank_class)) ++end;
  return lead_of(end);
}

// Where the scan of a memory operand below stops, by byte: 1 at its end, 2
// where it gives up.
constexpr auto memory_scan_stops = [] {
  std::array<std::uint8_t, 256> table{};
  table[']'] = 1;
  for (const unsigned char c : {'\0', '\'', '/', '%'}) table[c] = 2;
  return table;
}();

// The lead after the memory operand whose "[" is at pos. Reading the operand
// ends at its first "]" if anywhere; what a character constant may hide, or
// an operand that may report something as it is read (a bad character
// constant, a division by zero), leaves the second lead `unsettled`: the rows
// that read such an operand and then refuse what follows it must read it.
constexpr Lead lead_after_memory(const char* pos) {
  ++pos;
  while (memory_scan_stops[static_cast<unsigned char>(*pos)] == 0) ++pos;
  return *pos == ']' ? lead_after(pos + 1) : Lead::unsettled;
}

}  // namespace shape

// The statement's shape, for the operand text at pos.
constexpr OperandShape operand_shape(const char* pos) {
  const Lead first = lead_of(pos);
  Lead second = Lead::unsettled;
  if (is_register_lead(first)) {
    second = shape::lead_after(pos + 2);
  } else if (first == Lead::memory) {
    second = shape::lead_after_memory(pos);
  } else if (is_memory_lead(first)) {
    const char* bracket = pos + 4;  // after BYTE or WORD
    while (shape::has_class(*bracket, blank_class)) ++bracket;
    second = shape::lead_after_memory(bracket);
  }
  return {first, second};
}

namespace shape {

constexpr LeadSet byte_registers = lead_set(Lead::al) | lead_set(Lead::cl) | lead_set(Lead::byte_register);
constexpr LeadSet word_registers = lead_set(Lead::ax) | lead_set(Lead::dx) | lead_set(Lead::word_register);

// What an expression can begin with without failing at once: the evaluator
// refuses a general register's name, "[" and the end before it reads anything.
constexpr LeadSet expression_leads =
    every_lead & ~(byte_registers | word_registers | lead_set(Lead::memory) | lead_set(Lead::end) |
                   lead_set(Lead::no_comma));

// The leads that an operand code can take.
constexpr LeadSet code_leads(Code code) {
  switch (code) {
    case Code::r8: return byte_registers;
    case Code::r16: return word_registers;
    case Code::d8: return byte_registers | lead_set(Lead::memory) | lead_set(Lead::byte_memory);
    case Code::d16: return word_registers | lead_set(Lead::memory) | lead_set(Lead::word_memory);
    case Code::db8: return byte_registers | lead_set(Lead::byte_memory);
    case Code::dw16: return word_registers | lead_set(Lead::word_memory);
    // A far address's segment is an expression that a colon ends: one that
    // begins with BYTE or WORD before a "[" ends at that word, where no colon
    // follows. (Reading the word as a label would only keep the line from
    // being taken as the first pass found it.)
    case Code::f32: return expression_leads & ~(lead_set(Lead::byte_memory) | lead_set(Lead::word_memory));
    default: return expression_leads;
  }
}

// The leads of text that begins with the literal characters `run` (in
// capitals, as the table writes them): those of its first word when the run
// ends that word, and when the run is a register's name that the text may
// go on from, that lead or a longer word. Anything else takes every lead.
constexpr LeadSet literal_leads(const char* run) {
  if (run[0] == '[') return lead_set(Lead::memory);
  if (has_class(run[0], digit_class)) return lead_set(Lead::value);
  if (!is_capital(run[0]) || begins(run, "BYTE") || begins(run, "WORD")) return every_lead;
  const char* word_end = run;
  while (has_class(*word_end, name_class)) ++word_end;
  const Lead lead = lead_of(run);
  if (*word_end != '\0') return lead_set(lead);
  if (is_register_lead(lead)) return lead_set(lead) | lead_set(Lead::register_like_name);
  return every_lead;
}

// The leads that the operand beginning at element `at` can take.
constexpr LeadSet leads_at(std::span<const OperandElement> elements, std::size_t at) {
  if (elements[at].code != Code::literal) return code_leads(elements[at].code);
  char run[CompiledRow::operand_capacity + 1] = {};
  std::size_t length = 0;
  while (at + length < elements.size() && elements[at + length].code == Code::literal) {
    run[length] = elements[at + length].literal;
    ++length;
  }
  return literal_leads(run);
}

// Whether the pattern begins with a direct address written out: "[" %i16 "]".
constexpr bool begins_with_direct_address(std::span<const OperandElement> elements) {
  return elements.size() >= 3 && elements[0].code == Code::literal && elements[0].literal == '[' &&
         elements[1].code == Code::i16 && elements[2].code == Code::literal && elements[2].literal == ']';
}

constexpr bool is_register_code(Code code) {
  return code == Code::r8 || code == Code::r16 || code == Code::d8 || code == Code::d16 || code == Code::db8 ||
         code == Code::dw16;
}

}  // namespace shape

// A row's shape, from its operand pattern. A register name takes two
// characters in every register code, so after one, or after two literal
// letters, a comma starts the second operand at a known place; so it does
// after a direct address written out, which the row takes only where its
// expression ends at the first "]", the one after which the statement's
// shape reads the second lead. (Such a row reads its first operand before it
// refuses the second, as a register-or-memory code does: see above.)
constexpr RowShape row_shape(std::span<const OperandElement> elements) {
  using namespace shape;
  RowShape row;
  if (elements.empty()) return row;  // no operands: fits whatever follows
  row.first = leads_at(elements, 0) | lead_set(Lead::unsettled);
  std::size_t comma = 0;
  if (is_register_code(elements[0].code)) {
    comma = 1;
  } else if (elements.size() > 2 && elements[0].code == Code::literal && elements[1].code == Code::literal) {
    comma = 2;
  } else if (elements.size() > 3 && begins_with_direct_address(elements)) {
    comma = 3;
  }
  if (comma != 0 && comma + 1 < elements.size() && elements[comma].code == Code::literal &&
      elements[comma].literal == ',') {
    row.second = leads_at(elements, comma + 1) | lead_set(Lead::unsettled);
  }
  return row;
}

// How a row takes a general register as one of its operands: by a register
// code, whose register's number goes to the register field or, for a
// register-or-memory code, to the r/m field; or by a register's name written
// in the pattern, which takes that register only. `sizes` 0: the operand is
// no register slot.
struct RegisterSlot {
  enum Field : std::uint8_t { none, register_field, rm_field };
  std::uint8_t sizes = 0;  // bit 0: the 8-bit registers, bit 1: the 16-bit ones
  std::int8_t number = -1;  // of the one register a written name takes; -1 for a code
  Field field = none;
  std::uint8_t span = 0;  // the pattern elements it takes
};

// A row's first operand's register slot, and whether its operands are
// register slots alone: `count` of them, with a comma between two, or
// `not_registers`.
struct RowRegisters {
  static constexpr std::uint8_t not_registers = 0xFF;
  RegisterSlot first;
  RegisterSlot second;
  std::uint8_t count = not_registers;
  bool comma = false;  // a comma follows the first slot's elements
};

namespace shape {

// The slot of the operand at element `at`.
constexpr RegisterSlot register_slot(std::span<const OperandElement> elements, std::size_t at) {
  if (at >= elements.size()) return {};
  switch (elements[at].code) {
    case Code::r8: return {1, -1, RegisterSlot::register_field, 1};
    case Code::r16: return {2, -1, RegisterSlot::register_field, 1};
    case Code::d8:
    case Code::db8: return {1, -1, RegisterSlot::rm_field, 1};
    case Code::d16:
    case Code::dw16: return {2, -1, RegisterSlot::rm_field, 1};
    case Code::literal: break;
    default: return {};
  }
  // A general register's name, written out.
  if (at + 1 >= elements.size() || elements[at + 1].code != Code::literal) return {};
  const char first = elements[at].literal;
  const char second = elements[at + 1].literal;
  if (!is_capital(first) || !is_capital(second)) return {};
  for (std::uint8_t size = 0; size < 2; ++size) {
    const std::int8_t number = registers::lookup.number[size][first - 'A'][second - 'A'];
    if (number >= 0) return {static_cast<std::uint8_t>(1u << size), number, RegisterSlot::none, 2};
  }
  return {};
}

}  // namespace shape

// A row's register slots, from its operand pattern.
constexpr RowRegisters row_registers(std::span<const OperandElement> elements) {
  RowRegisters row;
  if (elements.empty()) {
    row.count = 0;
    return row;
  }
  row.first = shape::register_slot(elements, 0);
  const std::size_t comma = row.first.span;
  if (comma == 0) return row;
  if (comma == elements.size()) {
    row.count = 1;
    return row;
  }
  if (elements[comma].code != Code::literal || elements[comma].literal != ',') return row;
  row.comma = true;
  row.second = shape::register_slot(elements, comma + 1);
  if (row.second.span != 0 && comma + 1 + row.second.span == elements.size()) row.count = 2;
  return row;
}

// What a row does with a statement whose operand is one value alone: a name
// or a number that the end of the text follows at once (no blank, no
// operator, no quote, no bracket: reading it reports nothing).
//   - A row whose pattern is one value code takes it, but for the range
//     rules of a short jump and a signed byte, under which it may refuse it
//     once read (`may_take`).
//   - A row that begins with a register code, or with literal characters
//     among which is one that no such value holds, refuses it before reading
//     anything; one that begins with a value code and goes on (%f32 too,
//     which reads a segment and then ":") refuses it after reading it, where
//     the text ends.
//   - Any other row is `unknown`: a register's name written out, which a
//     name may spell, or no operands, which leave the value to be read as the
//     next instruction.
enum class LoneValueRole : std::uint8_t { takes, may_take, refuses, unknown };

constexpr LoneValueRole lone_value_role(const CompiledRow& row) {
  using namespace shape;
  const std::span<const OperandElement> elements = row.operands();
  if (elements.empty()) return LoneValueRole::unknown;
  const Code code = elements[0].code;
  if (is_register_code(code)) return LoneValueRole::refuses;
  if (code == Code::literal) {
    for (const OperandElement& element : elements) {
      if (element.code != Code::literal) break;
      if (!has_class(element.literal, name_class) && element.literal != '$') return LoneValueRole::refuses;
    }
    return LoneValueRole::unknown;
  }
  if (elements.size() > 1 || code == Code::f32) return LoneValueRole::refuses;
  if (code == Code::s8 || (code == Code::a8 && row.short_jump)) return LoneValueRole::may_take;
  return LoneValueRole::takes;
}

// The rows of one mnemonic that a lone value can end in, in table order: the
// rows that may take it, then one that takes it, as their indices among the
// mnemonic's rows; `count` 0 where some row's role is unknown or none takes it.
struct LoneValueRows {
  static constexpr std::size_t capacity = 3;
  std::uint8_t count = 0;
  std::array<std::uint8_t, capacity> rows{};
};
