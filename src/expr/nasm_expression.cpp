#include "expr/nasm_expression.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "core/diagnostics.h"
#include "core/registers.h"
#include "core/text.h"

namespace {

// The characters of names, by byte: those that may begin one, and those that may follow.
enum NameChar : std::uint8_t { name_start = 1, name_continuation = 2 };

constexpr std::array<std::uint8_t, 256> name_chars = [] {
  std::array<std::uint8_t, 256> chars{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (char_classes[c] & letter_class) != 0;
    const bool digit = (char_classes[c] & digit_class) != 0;
    const bool start = letter || c == '_' || c == '.' || c == '?';
    const bool continuation = letter || digit || (c != 0 && std::string_view("_$#@~.?").find(static_cast<char>(c)) !=
                                                                    std::string_view::npos);
    chars[c] = static_cast<std::uint8_t>((start ? name_start : 0) | (continuation ? name_continuation : 0));
  }
  return chars;
}();

bool is_name_start(unsigned char c) { return (name_chars[c] & name_start) != 0; }
bool is_name_continuation(unsigned char c) { return (name_chars[c] & name_continuation) != 0; }

// The binary operators by precedence level, a higher level binding tighter;
// all are left-associative. They stand from the highest level down, and
// within a level a longer symbol before the shorter one that begins it, so
// that the first that begins the text is the operator there.
struct BinaryOperator {
  std::string_view symbol;
  int level;
};

constexpr BinaryOperator binary_operators[] = {
    {"*", 10},  {"//", 10}, {"/", 10},  {"%%", 10}, {"%", 10},  {"+", 9},  {"-", 9},  {"<<<", 8}, {">>>", 8},
    {"<<", 8},  {">>", 8},  {"&", 7},   {"^", 6},   {"|", 5},   {"==", 4}, {"!=", 4}, {"<>", 4},  {"<=", 4},
    {">=", 4},  {"=", 4},   {"<", 4},   {">", 4},   {"&&", 3},  {"^^", 2}, {"||", 1},
};
constexpr int lowest_level = 1;

// Whether the text at pos, which ends in a NUL, begins with the symbol.
bool begins_with(const char* pos, std::string_view symbol) {
  for (std::size_t i = 0; i < symbol.size(); ++i) {
    if (pos[i] != symbol[i]) return false;
  }
  return true;
}

// The operator at pos, or nullptr. A one-character "|", "^" or "&" is not the
// first half of "||", "^^" or "&&".
const BinaryOperator* operator_at(const char* pos) {
  if (!in_class(static_cast<unsigned char>(*pos), operator_class) && *pos != '=' && *pos != '!') return nullptr;
  for (const BinaryOperator& op : binary_operators) {
    if (!begins_with(pos, op.symbol)) continue;
    const bool doubled = op.symbol.size() == 1 && (op.symbol[0] == '|' || op.symbol[0] == '^' || op.symbol[0] == '&') &&
                         pos[1] == op.symbol[0];
    if (!doubled) return &op;
  }
  return nullptr;
}

std::uint64_t as_unsigned(std::int64_t value) { return static_cast<std::uint64_t>(value); }
std::int64_t as_signed(std::uint64_t value) { return static_cast<std::int64_t>(value); }

std::uint64_t shifted(std::uint64_t value, std::int64_t count, bool left) {
  if (as_unsigned(count) >= 64) return 0;
  return left ? value << count : value >> count;
}

// Arithmetic as NASM does it: on 64 bits that wrap; "/" and "%" unsigned,
// "//" and "%%" signed; ">>" fills with zeros, ">>>" with the sign; the
// comparisons signed, and they and the logical operators give 1 or 0.
bool apply(Context& ctx, std::string_view symbol, NasmValue& left, const NasmValue& right) {
  if (symbol == "+" || symbol == "-") {
    const bool minus = symbol == "-";
    left.number = as_signed(minus ? as_unsigned(left.number) - as_unsigned(right.number)
                                  : as_unsigned(left.number) + as_unsigned(right.number));
    for (std::size_t r = 0; r < left.registers.size(); ++r) {
      left.registers[r] = static_cast<std::int8_t>(minus ? left.registers[r] - right.registers[r]
                                                         : left.registers[r] + right.registers[r]);
    }
    for (std::size_t section = 0; section < left.addresses.size(); ++section) {
      left.addresses[section] = static_cast<std::int8_t>(minus ? left.addresses[section] - right.addresses[section]
                                                               : left.addresses[section] + right.addresses[section]);
    }
    left.undefined = minus ? left.undefined - right.undefined : left.undefined + right.undefined;
    return true;
  }
  if (symbol == "*" && (!left.has_registers() || !right.has_registers())) {
    const NasmValue& scaled = left.has_registers() ? left : right;
    const std::int64_t factor = left.has_registers() ? right.number : left.number;
    NasmValue product;
    product.number = as_signed(as_unsigned(scaled.number) * as_unsigned(factor));
    for (std::size_t r = 0; r < product.registers.size(); ++r) {
      product.registers[r] = static_cast<std::int8_t>(scaled.registers[r] * factor);
    }
    product.undefined = (left.undefined != 0 || right.undefined != 0) ? 1 : 0;
    left = product;
    return true;
  }
  if (left.has_registers() || right.has_registers()) return false;
  const std::int64_t x = left.number;
  const std::int64_t y = right.number;
  const int comparison = x < y ? -1 : x > y ? 1 : 0;  // signed, as NASM compares
  static constexpr struct {
    std::string_view symbol;
    bool less, equal, greater;
  } comparisons[] = {{"==", false, true, false}, {"=", false, true, false},  {"!=", true, false, true},
                     {"<>", true, false, true},  {"<", true, false, false},  {"<=", true, true, false},
                     {">", false, false, true},  {">=", false, true, true}};
  for (const auto& c : comparisons) {
    if (c.symbol == symbol) {
      left.number = comparison < 0 ? c.less : comparison == 0 ? c.equal : c.greater;
      left.addresses = {};
      left.undefined = (left.undefined != 0 || right.undefined != 0) ? 1 : 0;
      return true;
    }
  }
  if (symbol == "||" || symbol == "^^" || symbol == "&&") {
    const bool p = x != 0;
    const bool q = y != 0;
    left.number = symbol == "||" ? (p || q) : symbol == "&&" ? (p && q) : (p != q);
    left.addresses = {};
    left.undefined = (left.undefined != 0 || right.undefined != 0) ? 1 : 0;
    return true;
  }
  const std::uint64_t a = as_unsigned(left.number);
  const std::uint64_t b = as_unsigned(right.number);
  const bool division = symbol[0] == '/' || symbol[0] == '%';
  if (division && b == 0) {
    if (ctx.pass == Pass::output) report_error(ctx, "division by zero");
    left.number = 0;
    return true;
  }
  std::uint64_t result = 0;
  if (symbol == "|") result = a | b;
  if (symbol == "^") result = a ^ b;
  if (symbol == "&") result = a & b;
  if (symbol == "<<" || symbol == "<<<") result = shifted(a, right.number, true);
  if (symbol == ">>") result = shifted(a, right.number, false);
  if (symbol == ">>>") result = as_unsigned(left.number >> (as_unsigned(right.number) >= 64 ? 63 : right.number));
  if (symbol == "/") result = a / b;
  if (symbol == "%") result = a % b;
  // The signed quotient and remainder of the one pair that overflows, INT64_MIN and -1, wrap.
  const bool overflow = left.number == INT64_MIN && right.number == -1;
  if (symbol == "//") result = overflow ? a : as_unsigned(left.number / right.number);
  if (symbol == "%%") result = overflow ? 0 : as_unsigned(left.number % right.number);
  if (symbol == "*") result = a * b;
  left.number = as_signed(result);
  left.addresses = {};
  left.undefined = (left.undefined != 0 || right.undefined != 0) ? 1 : 0;
  return true;
}

int radix_of_letter(unsigned char c) {
  switch (c) {
    case 'B':
    case 'Y': return 2;
    case 'O':
    case 'Q': return 8;
    case 'D':
    case 'T': return 10;
    case 'H':
    case 'X': return 16;
    default: return 0;
  }
}

int digit_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// number := digit { letter | digit | "_" | "$" } | "$" digit { ... }, read by
// its radix: a prefix "0" radix-letter or "$" (hexadecimal), else a suffix
// radix-letter, else decimal, where the radix letters are B Y (binary), O Q
// (octal), D T (decimal) and H X (hexadecimal); when both are there the
// larger radix wins, as "0BH" is hexadecimal. Underscores are ignored.
const char* parse_number(Context& ctx, const char* pos, std::int64_t& value) {
  const char* end = pos + (*pos == '$' ? 1 : 0);
  bool hex = *pos == '$';
  bool exponent = false;
  bool floating = false;
  for (;; ++end) {
    const unsigned char c = static_cast<unsigned char>(*end);
    if (!hex && c == 'E') {
      exponent = true;
      if (end[1] == '+' || end[1] == '-') {
        floating = true;
        ++end;
      }
    } else if (c == 'H' || c == 'X') {
      hex = true;
    } else if (c == '.' || c == 'P') {
      floating = true;
    } else if (!is_letter(c) && !is_digit(c) && c != '_' && c != '$') {
      break;
    }
  }
  if (floating || (exponent && !hex)) {
    report_error(ctx, "floating-point constant where an integer belongs");
    return nullptr;
  }
  const std::size_t length = static_cast<std::size_t>(end - pos);
  const char* first = pos;
  const char* last = end;
  int prefix_radix = 0;
  int suffix_radix = 0;
  if (length > 2 && pos[0] == '0') prefix_radix = radix_of_letter(static_cast<unsigned char>(pos[1]));
  const int prefix_length = prefix_radix != 0 ? 2 : 1;
  if (prefix_radix == 0 && length > 1 && pos[0] == '$') prefix_radix = 16;
  if (length > 1) suffix_radix = radix_of_letter(static_cast<unsigned char>(end[-1]));
  int radix = 10;
  if (prefix_radix > suffix_radix) {
    radix = prefix_radix;
    first += prefix_length;
  } else if (suffix_radix > prefix_radix) {
    radix = suffix_radix;
    --last;
  }
  std::uint64_t number = 0;
  for (const char* p = first; p != last; ++p) {
    if (*p == '_') continue;
    const int digit = digit_value(static_cast<unsigned char>(*p));
    if (digit >= radix) {
      report_error(ctx, {"invalid number '", std::string_view(pos, length), "'"});
      return nullptr;
    }
    number = number * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
  }
  value = as_signed(number);
  return end;
}

// character := quoted text, its first eight bytes read as a little-endian number
const char* parse_character_constant(Context& ctx, const char* pos, std::int64_t& value) {
  std::string bytes;
  pos = nasm_string(ctx, pos, bytes);
  if (pos == nullptr) return nullptr;
  std::uint64_t number = 0;
  for (std::size_t i = bytes.size() < 8 ? bytes.size() : 8; i-- > 0;) {
    number = number << 8 | static_cast<unsigned char>(bytes[i]);
  }
  value = as_signed(number);
  return pos;
}

// A name: a 16-bit register becomes a term, another register is no value,
// unless the name is escaped ("$" before it), which makes it a label's. A name
// that begins with "." (but not "..") is local: it is named after the last
// global label.
const char* parse_name(Context& ctx, const char* pos, bool escaped, NasmValue& value) {
  const std::size_t length = nasm_name_length(pos);
  const std::string_view name(pos, length);
  const int word_register = escaped ? -1 : register_index(name, 16);
  if (word_register >= 0) {
    value.registers[static_cast<std::size_t>(word_register)] = 1;
    return pos + length;
  }
  const bool other_register =
      register_index(name, 8) >= 0 || name == "ES" || name == "CS" || name == "SS" || name == "DS";
  if (other_register && !escaped) return nullptr;
  const bool local = name[0] == '.' && !name.starts_with("..");
  const std::string_view prefix = local ? std::string_view(ctx.global_label) : std::string_view();
  if (const LabelNode* node = ctx.labels.find(prefix, name)) {
    value.number = node->value;
    const auto address = ctx.nasm.addresses.find(node);
    if (address != ctx.nasm.addresses.end()) value.addresses[static_cast<std::size_t>(address->second)] = 1;
  } else {
    value.undefined = 1;
    ++ctx.undefined_count;
    ctx.undefined_name.assign(prefix);
    ctx.undefined_name += name;
  }
  return pos + length;
}

const char* parse_level(Context& ctx, const char* pos, int level, NasmValue& value);

// primary := "(" expression ")" | number | character | "$$" | "$" | "$" name | name
const char* parse_primary(Context& ctx, const char* pos, NasmValue& value) {
  value = NasmValue();
  const unsigned char c = static_cast<unsigned char>(*pos);
  const unsigned char next = c == '\0' ? 0 : static_cast<unsigned char>(pos[1]);
  if (c == '(') {
    pos = parse_level(ctx, skip_blanks(pos + 1), lowest_level, value);
    if (pos == nullptr || *pos != ')') return nullptr;
    return pos + 1;
  }
  if (is_digit(c) || (c == '$' && is_digit(next))) return parse_number(ctx, pos, value.number);
  if (is_nasm_quote(static_cast<char>(c))) return parse_character_constant(ctx, pos, value.number);
  if (c == '$' && next == '$') {
    value.number = ctx.start_address;
    value.addresses[static_cast<std::size_t>(ctx.nasm.section)] = 1;
    return pos + 2;
  }
  if (c == '$' && is_name_start(next)) return parse_name(ctx, pos + 1, true, value);
  if (c == '$') {
    value.number = ctx.nasm.statement_address;
    value.addresses[static_cast<std::size_t>(ctx.nasm.section)] = 1;
    return pos + 1;
  }
  if (is_name_start(c)) return parse_name(ctx, pos, false, value);
  return nullptr;
}

// unary := ( "-" | "+" | "~" | "!" ) unary | primary
const char* parse_unary(Context& ctx, const char* pos, NasmValue& value) {
  pos = skip_blanks(pos);
  const char sign = *pos;
  if (sign != '-' && sign != '+' && sign != '~' && sign != '!') return parse_primary(ctx, pos, value);
  pos = parse_unary(ctx, pos + 1, value);
  if (pos == nullptr) return nullptr;
  if (sign == '-') {
    value.number = as_signed(0 - as_unsigned(value.number));
    for (std::int8_t& count : value.registers) count = static_cast<std::int8_t>(-count);
    for (std::int8_t& count : value.addresses) count = static_cast<std::int8_t>(-count);
    value.undefined = -value.undefined;
  } else if (sign != '+') {
    if (value.has_registers()) return nullptr;
    value.number = sign == '~' ? ~value.number : value.number == 0 ? 1 : 0;
    value.addresses = {};
  }
  return pos;
}

// level(n) := level(n + 1) { operator-of-level-n level(n + 1) }, level(11) := unary
// Read by precedence climbing: an operand, then every operator of level n or
// above with its right operand, all of whose operators bind tighter than it.
// The operators and their order of evaluation are those of the rule.
const char* parse_level(Context& ctx, const char* pos, int level, NasmValue& value) {
  pos = parse_unary(ctx, pos, value);
  if (pos == nullptr) return nullptr;
  for (pos = skip_blanks(pos);;) {
    const BinaryOperator* op = operator_at(pos);
    if (op == nullptr || op->level < level) return pos;
    NasmValue right;
    pos = parse_level(ctx, pos + op->symbol.size(), op->level + 1, right);
    if (pos == nullptr || !apply(ctx, op->symbol, value, right)) return nullptr;
  }
}

// The UTF-8 form of a code point, for the \u and \U escapes.
void append_utf8(std::string& bytes, std::uint32_t code) {
  if (code < 0x80) {
    bytes += static_cast<char>(code);
    return;
  }
  int continuation = code < 0x800 ? 1 : code < 0x10000 ? 2 : code < 0x200000 ? 3 : code < 0x4000000 ? 4 : 5;
  static constexpr unsigned char lead[] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  bytes += static_cast<char>(lead[continuation] | (code >> (6 * continuation)));
  while (continuation-- > 0) bytes += static_cast<char>(0x80 | ((code >> (6 * continuation)) & 0x3F));
}

int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  c = static_cast<unsigned char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// escape := "\" ( one of ' " ` \ ? a b t n v f r e | octal{1,3} | "x" hex{1,2}
//                | "u" hex{4} | "U" hex{8} ); any other character stands for itself.
const char* parse_escape(const char* pos, std::string& bytes) {
  static constexpr struct {
    char letter;
    char value;
  } simple[] = {{'a', 7}, {'b', 8}, {'t', 9}, {'n', 10}, {'v', 11}, {'f', 12}, {'r', 13}, {'e', 27}};
  for (const auto& escape : simple) {
    if (*pos == escape.letter) {
      bytes += escape.value;
      return pos + 1;
    }
  }
  if (*pos >= '0' && *pos <= '7') {
    unsigned number = 0;
    for (int i = 0; i < 3 && *pos >= '0' && *pos <= '7'; ++i) number = number * 8 + static_cast<unsigned>(*pos++ - '0');
    bytes += static_cast<char>(number);
    return pos;
  }
  const int hex_digits = *pos == 'x' ? 2 : *pos == 'u' ? 4 : *pos == 'U' ? 8 : 0;
  if (hex_digits == 0) {
    bytes += *pos;
    return pos + 1;
  }
  const bool code_point = *pos != 'x';
  ++pos;
  std::uint32_t number = 0;
  for (int i = 0; i < hex_digits && hex_value(static_cast<unsigned char>(*pos)) >= 0; ++i) {
    number = number << 4 | static_cast<std::uint32_t>(hex_value(static_cast<unsigned char>(*pos++)));
  }
  if (code_point) {
    append_utf8(bytes, number);
  } else {
    bytes += static_cast<char>(number);
  }
  return pos;
}

}  // namespace

std::size_t nasm_name_length(const char* pos) {
  if (!is_name_start(static_cast<unsigned char>(*pos))) return 0;
  std::size_t length = 1;
  while (is_name_continuation(static_cast<unsigned char>(pos[length]))) ++length;
  return length;
}

std::size_t nasm_name_length(std::string_view text) {
  if (text.empty() || !is_name_start(static_cast<unsigned char>(text[0]))) return 0;
  std::size_t length = 1;
  while (length < text.size() && is_name_continuation(static_cast<unsigned char>(text[length]))) ++length;
  return length;
}

// expression := level(1)
const char* nasm_evaluate(Context& ctx, const char* pos, NasmValue& value) {
  return parse_level(ctx, skip_blanks(pos), lowest_level, value);
}

const char* nasm_evaluate_number(Context& ctx, const char* pos, NasmValue& value) {
  pos = nasm_evaluate(ctx, pos, value);
  return pos == nullptr || value.has_registers() ? nullptr : pos;
}

const char* nasm_evaluate_number(Context& ctx, const char* pos, std::int64_t& value) {
  NasmValue result;
  pos = nasm_evaluate_number(ctx, pos, result);
  value = result.number;
  return pos;
}

const char* nasm_string(Context& ctx, const char* pos, std::string& bytes) {
  const char quote = *pos++;
  while (*pos != quote) {
    if (*pos == '\0') {
      report_error(ctx, "unterminated string");
      return nullptr;
    }
    if (quote == '`' && *pos == '\\' && pos[1] != '\0') {
      pos = parse_escape(pos + 1, bytes);
    } else {
      bytes += *pos++;
    }
  }
  return pos + 1;
}
