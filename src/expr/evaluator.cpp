#include "expr/evaluator.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/diagnostics.h"
#include "core/registers.h"
#include "core/text.h"

namespace {

// The binary operators, lowest precedence first; the primaries form level 7.
// All levels are parsed by one loop and are left-associative.
struct BinaryOperator {
  const char* symbol;
  int level;
};

constexpr BinaryOperator binary_operators[] = {
    {"|", 1}, {"^", 2}, {"&", 3}, {"<<", 4}, {">>", 4},
    {"+", 5}, {"-", 5}, {"*", 6}, {"/", 6},  {"%", 6},
};
constexpr int lowest_level = 1;

// The characters of an operator's symbol: one or two (a call to find the
// length of a string costs more than the operator's whole reading).
int symbol_length(const BinaryOperator& op) { return op.symbol[1] == '\0' ? 1 : 2; }

const BinaryOperator* operator_at(const char* pos) {
  // Most positions hold no operator at all; one test of the first character settles it.
  if (!in_class(static_cast<unsigned char>(*pos), operator_class)) return nullptr;
  for (const BinaryOperator& op : binary_operators) {
    if (pos[0] != op.symbol[0]) continue;
    if (op.symbol[1] == '\0' || pos[1] == op.symbol[1]) return &op;
  }
  return nullptr;
}

std::uint16_t apply(Context& ctx, char symbol, std::uint16_t left, std::uint16_t right) {
  switch (symbol) {
    case '|': return left | right;
    case '^': return left ^ right;
    case '&': return left & right;
    case '<': return (right & 0xFF) >= 16 ? 0 : static_cast<std::uint16_t>(left << (right & 0xFF));
    case '>': return (right & 0xFF) >= 16 ? 0 : static_cast<std::uint16_t>(left >> (right & 0xFF));
    case '+': return left + right;
    case '-': return left - right;
    case '*': return static_cast<std::uint16_t>(static_cast<unsigned>(left) * right);  // unsigned: never overflows
    case '/':
      if (right == 0) {
        if (output_pass_message_due(ctx)) report_error(ctx, "division by zero");
        right = 1;
      }
      return left / right;
    default:
      if (right == 0) {
        if (output_pass_message_due(ctx)) report_error(ctx, "modulo by zero");
        right = 1;
      }
      // Signed remainder, computed wide so that -32768 % -1 gives 0.
      return static_cast<std::uint16_t>(static_cast<std::int16_t>(left) % static_cast<std::int16_t>(right));
  }
}

// The value of each hexadecimal digit by its byte, -1 for any other byte.
constexpr auto hex_values = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int digit = 0; digit < 16; ++digit) {
    values[static_cast<unsigned char>("0123456789abcdef"[digit])] = static_cast<std::int8_t>(digit);
    values[static_cast<unsigned char>("0123456789ABCDEF"[digit])] = static_cast<std::int8_t>(digit);
  }
  return values;
}();

int hex_digit(unsigned char c) { return hex_values[c]; }

const char* parse_hex(const char* pos, std::uint16_t& place) {
  std::uint16_t number = 0;
  for (int digit; (digit = hex_digit(static_cast<unsigned char>(*pos))) >= 0; ++pos) {
    number = static_cast<std::uint16_t>(number << 4 | digit);
  }
  place = number;
  return pos;
}

// The name from start to end, that of a label unless it names a register.
// A name that begins with "." is local: it is named after the last global label.
[[gnu::always_inline]] inline const char* read_name(Context& ctx, const char* start, const char* end,
                                                    std::uint16_t& place) {
  const std::string_view name(start, static_cast<std::size_t>(end - start));
  const bool local = name[0] == '.';
  if (!local && (register_index(name, 8) >= 0 || register_index(name, 16) >= 0)) return nullptr;
  if (LabelNode* node = local ? ctx.labels.find(ctx.global_label, name) : ctx.labels.find(name)) {
    place = node->value;
    if (ctx.records != nullptr) ctx.records->note_label(node);
  } else {
    // Defined further down, or nowhere: the output pass must see it again.
    if (ctx.records != nullptr) ctx.records->spoil();
    place = 0;
    ++ctx.undefined_count;
    ctx.undefined_name.assign(local ? std::string_view(ctx.global_label) : std::string_view());
    ctx.undefined_name += name;
  }
  return end;
}

// name := ( letter | "_" | "." ) { letter | digit | "_" | "." }
const char* parse_label_reference(Context& ctx, const char* pos, std::uint16_t& place) {
  const char* end = pos;
  while (is_name_char(static_cast<unsigned char>(*end))) ++end;
  return read_name(ctx, pos, end, place);
}

// character := "'" string-character "'"
const char* parse_character_constant(Context& ctx, const char* pos, std::uint16_t& place) {
  if (*pos == '\0') {
    place = 0;
    report_error(ctx, "Missing apostrophe");
    return pos;
  }
  pos = parse_string_char(ctx, pos, place);
  if (*pos == '\'') return pos + 1;
  report_error(ctx, "Missing apostrophe");
  return pos;
}

// decimal := digit { digit }
[[gnu::always_inline]] inline const char* parse_decimal(const char* pos, std::uint16_t& place) {
  std::uint16_t number = 0;
  for (; is_digit(static_cast<unsigned char>(*pos)); ++pos) {
    number = static_cast<std::uint16_t>(number * 10 + (*pos - '0'));
  }
  place = number;
  return pos;
}

// atom := name | "0b" binary | "0x" hex | "$" digit hex | character | decimal | "$$" | "$"
// (a name, the commonest, begins with none of what the others begin with;
// nor does a decimal number whose first digit is not 0, the next commonest)
[[gnu::always_inline]] inline const char* parse_atom(Context& ctx, const char* pos, std::uint16_t& place) {
  const unsigned char c = static_cast<unsigned char>(pos[0]);
  if (starts_name(c)) return parse_label_reference(ctx, pos, place);
  if (c >= '1' && c <= '9') return parse_decimal(pos, place);
  const unsigned char next = c == '\0' ? 0 : static_cast<unsigned char>(pos[1]);  // never past the end
  if (c == '0' && (next == 'b' || next == 'B')) {
    std::uint16_t number = 0;
    for (pos += 2; *pos == '0' || *pos == '1' || *pos == '_'; ++pos) {
      if (*pos != '_') number = static_cast<std::uint16_t>(number << 1 | (*pos - '0'));
    }
    place = number;
    return pos;
  }
  if (c == '0' && (next == 'x' || next == 'X') && hex_digit(static_cast<unsigned char>(pos[2])) >= 0) {
    return parse_hex(pos + 2, place);
  }
  if (c == '$' && is_digit(next)) return parse_hex(pos + 1, place);
  if (c == '\'') return parse_character_constant(ctx, pos + 1, place);
  if (is_digit(c)) return parse_decimal(pos, place);
  if (c == '$' && next == '$') {
    place = ctx.start_address;
    ctx.address_read = true;
    return pos + 2;
  }
  if (c == '$') {
    place = ctx.address;
    ctx.address_read = true;
    return pos + 1;
  }
  return nullptr;
}

// What waits for the operand being read: an open parenthesis, a sign, or a
// binary operator with its left operand.
struct Pending {
  enum Kind : std::uint8_t { parenthesis, negation, binary };
  Kind kind;
  std::uint8_t op;  // index of the binary operator
  std::uint16_t left;
};

// The evaluator's work stack: in place for ordinary expressions, on the heap
// beyond that, so that nesting of any depth fits.
class PendingStack {
 public:
  PendingStack() : items_(in_place_) {}
  PendingStack(const PendingStack&) = delete;
  PendingStack& operator=(const PendingStack&) = delete;

  bool empty() const { return size_ == 0; }
  Pending& back() { return items_[size_ - 1]; }
  void pop() { --size_; }
  void push(Pending item) {
    if (size_ == capacity_) grow();
    items_[size_++] = item;
  }

 private:
  static constexpr std::size_t in_place_capacity = 32;

  void grow() {
    auto bigger = std::make_unique<Pending[]>(capacity_ * 2);
    std::copy(items_, items_ + size_, bigger.get());
    capacity_ *= 2;
    heap_ = std::move(bigger);
    items_ = heap_.get();
  }

  Pending in_place_[in_place_capacity];
  std::unique_ptr<Pending[]> heap_;
  Pending* items_;
  std::size_t size_ = 0;
  std::size_t capacity_ = in_place_capacity;
};

// Applies the binary operators waiting on the stack whose level is at least
// min_level: they have both operands now.
[[gnu::always_inline]] inline void reduce(Context& ctx, PendingStack& stack, std::uint16_t& place, int min_level) {
  while (!stack.empty() && stack.back().kind == Pending::binary &&
         binary_operators[stack.back().op].level >= min_level) {
    place = apply(ctx, binary_operators[stack.back().op].symbol[0], stack.back().left, place);
    stack.pop();
  }
}

// A sign binds to the primary just read.
void apply_signs(PendingStack& stack, std::uint16_t& place) {
  while (!stack.empty() && stack.back().kind == Pending::negation) {
    place = static_cast<std::uint16_t>(0 - place);
    stack.pop();
  }
}

// expression := primary { operator primary }, operators taken by level and
//               from the left within a level
// primary    := "(" expression ")" | "-" primary | "+" primary | atom
// Parentheses and signs wait on an explicit stack rather than on the call
// stack, so that no nesting, however deep (a -d value is not bounded by a
// line), can exhaust it. Where `first` is given, pos is at that operator,
// after a first primary (an atom without signs or parentheses) whose value
// is in place.
[[gnu::noinline]] const char* evaluate_operators(Context& ctx, const char* pos, std::uint16_t& place,
                                                 const BinaryOperator* first) {
  PendingStack stack;
  if (first != nullptr) {
    stack.push({Pending::binary, static_cast<std::uint8_t>(first - binary_operators), place});
    pos += symbol_length(*first);
  }
  int open_parentheses = 0;
  for (;;) {
    for (;; ++pos) {
      pos = skip_blanks(pos);
      if (*pos == '(') {
        stack.push({Pending::parenthesis, 0, 0});
        ++open_parentheses;
      } else if (*pos == '-') {
        stack.push({Pending::negation, 0, 0});
      } else if (*pos != '+') {
        break;
      }
    }
    pos = parse_atom(ctx, pos, place);
    if (pos == nullptr) return nullptr;
    for (;;) {
      apply_signs(stack, place);
      pos = skip_blanks(pos);
      if (const BinaryOperator* op = operator_at(pos)) {
        reduce(ctx, stack, place, op->level);
        stack.push({Pending::binary, static_cast<std::uint8_t>(op - binary_operators), place});
        pos += symbol_length(*op);
        break;
      }
      if (*pos == ')' && open_parentheses > 0) {
        reduce(ctx, stack, place, lowest_level);
        stack.pop();
        --open_parentheses;
        ++pos;
        continue;
      }
      reduce(ctx, stack, place, lowest_level);
      return open_parentheses == 0 ? pos : nullptr;
    }
  }
}

// Operators at pos after the first primary, an atom with a sign at most,
// whose value is in place. An operator whose right operand is a name or a
// number is applied at once unless the operator after that operand binds
// tighter: the value so far is then the left operand of what follows, as the
// general case would have it, and the general case takes over where a
// tighter operator follows or the operand is anything else. The name
// characters from where an atom begins reach at least as far as the atom;
// where the atom ends before them, or no operator follows them, the general
// case would end after the atom too.
[[gnu::noinline]] const char* evaluate_binary(Context& ctx, const char* pos, std::uint16_t& place,
                                              const BinaryOperator* op) {
  for (;;) {
    const char* atom = skip_blanks(pos + symbol_length(*op));
    const char* run = atom;
    while (is_name_char(static_cast<unsigned char>(*run))) ++run;
    const char* after = skip_blanks(run);
    const BinaryOperator* next = operator_at(after);
    if (run == atom || (next != nullptr && next->level > op->level)) return evaluate_operators(ctx, pos, place, op);
    std::uint16_t right = 0;
    const char* end = parse_atom(ctx, atom, right);
    if (end == nullptr) return nullptr;
    place = apply(ctx, op->symbol[0], place, right);
    if (next == nullptr || end != run) return skip_blanks(end);
    pos = after;
    op = next;
  }
}

// After the first primary: the blanks after it, and the operators after
// them, if any.
[[gnu::always_inline]] inline const char* after_first_primary(Context& ctx, const char* pos, std::uint16_t& place) {
  pos = skip_blanks(pos);
  const BinaryOperator* op = operator_at(pos);
  return op == nullptr ? pos : evaluate_binary(ctx, pos, place, op);
}

// An expression that begins with a sign, at pos. A sign binds to the atom
// right after it, before any operator, so the general case may go on from
// the signed value as from an atom's; it takes over at once where a
// parenthesis or another sign follows. (Out of line, so that an expression
// without a sign keeps to what it needs.)
[[gnu::noinline]] const char* evaluate_signed(Context& ctx, const char* pos, std::uint16_t& place) {
  const char* atom = skip_blanks(pos + 1);
  if (*atom == '(' || *atom == '-' || *atom == '+') return evaluate_operators(ctx, pos, place, nullptr);
  const char* end = parse_atom(ctx, atom, place);
  if (end == nullptr) return nullptr;
  if (*pos == '-') place = static_cast<std::uint16_t>(0 - place);
  return after_first_primary(ctx, end, place);
}

}  // namespace

// Most expressions are one name or number, with a sign at most: that is read
// without setting up the stack of the general case, which takes over at a
// parenthesis, a second sign or the first operator.
const char* evaluate(Context& ctx, const char* pos, std::uint16_t& place) {
  pos = skip_blanks(pos);
  if (*pos == '-' || *pos == '+') return evaluate_signed(ctx, pos, place);
  if (*pos == '(') return evaluate_operators(ctx, pos, place, nullptr);
  pos = parse_atom(ctx, pos, place);
  if (pos == nullptr) return nullptr;
  return after_first_primary(ctx, pos, place);
}

const char* evaluate_atom(Context& ctx, const char* pos, std::uint16_t& place) { return parse_atom(ctx, pos, place); }

const char* evaluate_name(Context& ctx, const char* pos, const char* end, std::uint16_t& place) {
  return read_name(ctx, pos, end, place);
}

Constant evaluate_constant(Context& ctx, const char* pos) {
  ctx.undefined_count = 0;
  Constant constant;
  constant.end = evaluate(ctx, pos, constant.value);
  constant.status = constant.end == nullptr    ? Constant::bad_expression
                    : ctx.undefined_count != 0 ? Constant::undefined_labels
                                               : Constant::ok;
  return constant;
}

const char* parse_string_char(Context& ctx, const char* pos, std::uint16_t& place) {
  if (*pos != '\\') {
    place = static_cast<unsigned char>(*pos);
    return pos + 1;
  }
  static constexpr struct {
    char letter;
    std::uint8_t value;
  } escapes[] = {{'\'', 39}, {'"', 34}, {'\\', 92}, {'a', 7},  {'b', 8},  {'t', 9},
                 {'n', 10},  {'v', 11}, {'f', 12},  {'r', 13}, {'e', 27}};
  for (const auto& escape : escapes) {
    if (pos[1] == escape.letter) {
      place = escape.value;
      return pos + 2;
    }
  }
  if (pos[1] >= '0' && pos[1] <= '7') {
    std::uint16_t number = 0;
    for (++pos; *pos >= '0' && *pos <= '7'; ++pos) number = static_cast<std::uint16_t>(number * 8 + (*pos - '0'));
    place = number;
    return pos;
  }
  report_error(ctx, "bad escape inside string");
  return pos;
}
