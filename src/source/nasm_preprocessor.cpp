#include "source/nasm_preprocessor.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/diagnostics.h"
#include "core/text.h"
#include "expr/nasm_expression.h"
#include "source/nasm_line.h"

namespace {

// %rep blocks replayed, and macros expanded, inside one another: each level
// is a frame on the call stack, so the depth is bounded.
constexpr int nesting_limit = 1000;

struct SingleLineMacro {
  std::string name;          // as defined, for %??
  int parameter_count = -1;  // -1: defined without a parameter list
  std::vector<std::string> parameters;
  std::string body;
};

// The macros of one name, one for each parameter count.
using Variants = std::vector<SingleLineMacro>;

// The words that define a single-line macro: whether its name is read in any
// case, and whether its body is expanded when it is defined.
constexpr struct {
  std::string_view word;
  bool folded;
  bool expand_now;
} define_words[] = {
    {"%DEFINE", false, false},
    {"%IDEFINE", true, false},
    {"%XDEFINE", false, true},
    {"%XIDEFINE", true, true},
};

// A line of a %rep block or a macro, and the number of the source line it came from.
struct BodyLine {
  std::string text;
  long long line_number = 0;
};

// A multi-line macro: %macro name count ... %endmacro.
struct MultiLineMacro {
  std::string name;  // as defined; the key of its map is this, upper-cased when folded
  bool folded = false;
  int minimum = 0;  // parameters
  int maximum = 0;  // parameters, INT_MAX for "*"
  bool greedy = false;  // the last parameter takes the rest of the line, commas too
  std::vector<std::string> defaults;  // of the parameters after the minimum
  std::vector<BodyLine> lines;
};

// A block while its lines are read, up to its end word: a %rep block to
// replay, or the body of a macro to define.
struct Block {
  bool is_macro = false;
  long long line_number = 0;  // of its first line
  long long count = 0;        // of a %rep block
  int nested = 0;             // blocks of its kind inside it whose end has not come yet
  std::vector<BodyLine> lines;
  MultiLineMacro macro;  // of a macro body
};

// One call of a multi-line macro being expanded: its parameters, turned by
// %rotate, and the number that makes its %%labels its own.
struct MacroCall {
  std::vector<std::string> parameters;
  long long number = 0;
  std::string called;   // the name as called, for %?
  std::string defined;  // the name as defined, for %??
};

constexpr int no_maximum = std::numeric_limits<int>::max();

// The condition codes that %+n and %-n take.
constexpr std::string_view condition_codes[] = {
    "O", "NO", "B",  "C",  "NAE", "AE", "NB", "NC", "E",  "Z",  "NE", "NZ", "BE", "NA", "A",   "NBE", "S",
    "NS", "P", "PE", "NP", "PO",  "L",  "NGE", "GE", "NL", "LE", "NG", "G",  "NLE", "CXZ", "ECXZ", "RCXZ"};



std::string upper_case(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(to_upper(static_cast<unsigned char>(c)));
  return upper;
}

bool same_word(std::string_view a, std::string_view b) { return upper_case(a) == upper_case(b); }

// The end of the quoted text that opens at pos, after its closing quote (or
// at the end of the text when it is not closed); a backslash escapes the next
// character only between backquotes.
std::size_t quoted_end(std::string_view text, std::size_t pos) {
  const char quote = text[pos++];
  for (; pos < text.size() && text[pos] != quote; ++pos) {
    if (quote == '`' && text[pos] == '\\' && pos + 1 < text.size()) ++pos;
  }
  return pos < text.size() ? pos + 1 : pos;
}

// The text without its comment and the blanks around it.
std::string_view without_comment(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && text[end] != ';') end = is_nasm_quote(text[end]) ? quoted_end(text, end) : end + 1;
  std::size_t begin = 0;
  while (begin < end && is_blank(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && is_blank(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::size_t skip_blanks_at(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_blank(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

// A name of the text at pos, empty when none begins there.
std::string_view name_at(std::string_view text, std::size_t pos) {
  return text.substr(pos, nasm_name_length(text.substr(pos, line_capacity)));
}

// Whether a character begins nothing that the expansion of a line reads: no
// name, number, quoted text, comment or word of %. A run of them is copied
// at once.
bool begins_nothing(char c) {
  return !is_name_char(static_cast<unsigned char>(c)) && c != '?' && c != ';' && c != '%' && !is_nasm_quote(c);
}

// arguments := "(" [ argument { "," argument } ] ")", an argument running to
// the next comma or closing parenthesis outside parentheses and quoted text.
// From the "(" at pos; gives the position after the ")", 0 when there is none.
std::size_t read_arguments(std::string_view text, std::size_t pos, std::vector<std::string>& arguments) {
  int depth = 0;
  std::size_t start = ++pos;
  while (pos < text.size()) {
    const char c = text[pos];
    if (is_nasm_quote(c)) {
      pos = quoted_end(text, pos);
      continue;
    }
    if (c == '(') ++depth;
    if ((c == ')' && depth == 0) || (c == ',' && depth == 0)) {
      arguments.emplace_back(without_comment(text.substr(start, pos - start)));
      start = pos + 1;
      if (c == ')') {
        if (arguments.size() == 1 && arguments[0].empty()) arguments.clear();
        return pos + 1;
      }
    }
    if (c == ')') --depth;
    ++pos;
  }
  return 0;
}

// One %if block: whether the lines are taken now, and whether a branch was.
struct Condition {
  enum Mode : std::uint8_t { taking, waiting, done } mode = taking;  // waiting: no branch taken yet
  long long line_number = 0;  // of the %if line
};

// What follows %if, %ifn, %elif or %elifn: the kinds of condition.
constexpr std::string_view condition_kinds[] = {"",    "DEF", "MACRO", "IDN",   "IDNI", "NUM",
                                                 "STR", "ID",  "EMPTY", "TOKEN", "CTX"};

// The operators of more than one character, longest first: each is one token.
constexpr std::string_view long_operators[] = {"<<<", ">>>", "<=>", "==", "!=", "<>", "<=", ">=", "<<",
                                               ">>",  "&&",  "||",  "^^", "//", "%%"};

bool is_condition_kind(std::string_view kind) {
  return std::find(std::begin(condition_kinds), std::end(condition_kinds), kind) != std::end(condition_kinds);
}

// The text as %ifidn compares it, a word list: without its leading blanks,
// each other run of blanks outside quoted text one blank (so a blank before
// the comma counts, as in NASM).
std::string as_words(std::string_view text) {
  std::string kept;
  for (std::size_t pos = skip_blanks_at(text, 0); pos < text.size();) {
    if (is_nasm_quote(text[pos])) {
      const std::size_t end = quoted_end(text, pos);
      kept.append(text.substr(pos, end - pos));
      pos = end;
    } else if (is_blank(static_cast<unsigned char>(text[pos]))) {
      kept += ' ';
      pos = skip_blanks_at(text, pos);
    } else {
      kept += text[pos++];
    }
  }
  return kept;
}

// The length of the token at pos, as NASM's preprocessor reads tokens: a
// quoted text, a number, a name ($ before it too), $$, an operator.
std::size_t token_length(std::string_view text, std::size_t pos) {
  const std::string_view rest = text.substr(pos);
  if (is_nasm_quote(rest[0])) return quoted_end(text, pos) - pos;
  if (is_digit(static_cast<unsigned char>(rest[0]))) {
    std::size_t end = 1;
    while (end < rest.size() && is_name_char(static_cast<unsigned char>(rest[end]))) ++end;
    return end;
  }
  const std::size_t escaped = rest[0] == '$' ? 1 : 0;
  if (const std::size_t name = name_at(rest, escaped).size(); name != 0) return escaped + name;
  if (rest.starts_with("$$")) return 2;
  for (const std::string_view op : long_operators) {
    if (rest.starts_with(op)) return op.size();
  }
  return 1;
}

// Bytes as NASM's quoted text: in single quotes when they hold none, else
// in double quotes, else between backquotes with escapes.
std::string quoted(std::string_view bytes) {
  for (const char quote : {'\'', '"'}) {
    if (bytes.find(quote) == std::string_view::npos) return quote + std::string(bytes) + quote;
  }
  std::string text = "`";
  for (const char c : bytes) {
    if (c == '`' || c == '\\') text += '\\';
    text += c;
  }
  return text + "`";
}

// arguments := [ argument { "," argument } ], split at the commas outside
// quoted text and braces; an argument in braces loses them. The argument
// at `greedy` (counted from 0) takes the rest of the text, commas too.
std::vector<std::string> call_arguments(std::string_view text, std::size_t greedy) {
  std::vector<std::string> arguments;
  if (text.empty()) return arguments;
  std::size_t start = 0;
  int braces = 0;
  for (std::size_t pos = 0;; ++pos) {
    if (pos < text.size() && is_nasm_quote(text[pos])) pos = quoted_end(text, pos) - 1;
    if (pos < text.size() && text[pos] == '{') ++braces;
    if (pos < text.size() && text[pos] == '}') --braces;
    const bool ends = pos >= text.size() || (text[pos] == ',' && braces == 0 && arguments.size() != greedy);
    if (!ends) continue;
    std::string_view argument = without_comment(text.substr(start, std::min(pos, text.size()) - start));
    if (argument.size() >= 2 && argument.front() == '{' && argument.back() == '}') {
      argument = argument.substr(1, argument.size() - 2);
    }
    arguments.emplace_back(argument);
    if (pos >= text.size()) return arguments;
    start = pos + 1;
  }
}

// Whether a %+ at pos pastes: followed by a digit it is a parameter of a
// macro call (%+1), not a paste. It is asked at nearly every character of a
// line, so it compares characters, not texts.
bool is_paste(std::string_view text, std::size_t pos) {
  return pos + 1 < text.size() && text[pos] == '%' && text[pos + 1] == '+' &&
         !(pos + 2 < text.size() && is_digit(static_cast<unsigned char>(text[pos + 2])));
}

// Joins the words on either side of each %+, dropping it and the blanks
// around it, as NASM does after the macros of a line are replaced: a %+ with
// nothing before it on the line is dropped alone, one that ends the line
// stays (and the expression is refused), and one with nothing but blanks and
// other %+ after it ends the line at the word before it. Gives whether a
// pair of words was joined.
bool paste(std::string& text) {
  if (text.find("%+") == std::string::npos) return false;
  std::string joined;
  bool any = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    if (is_nasm_quote(c)) {
      const std::size_t end = quoted_end(text, pos);
      joined.append(text, pos, end - pos);
      pos = end;
      continue;
    }
    if (c == ';') {
      joined.append(text, pos);
      break;
    }
    if (!is_paste(text, pos)) {
      joined += c;
      ++pos;
      continue;
    }
    std::size_t next = skip_blanks_at(text, pos + 2);
    const bool last = next == text.size() || text[next] == ';';
    while (is_paste(text, next)) next = skip_blanks_at(text, next + 2);
    std::size_t left = joined.size();
    while (left > 0 && is_blank(static_cast<unsigned char>(joined[left - 1]))) --left;
    if (last || left == 0) {
      // The %+ that ends the line stays; one that starts it goes.
      if (last) joined.append(text, pos, 2);
      pos += 2;
      continue;
    }
    joined.resize(left);
    any = true;
    pos = next;
  }
  text = std::move(joined);
  return any;
}

// The first reference to a parameter of a macro call in the text, outside
// quoted text and the comment: %1, %+1, %-1 or %{...}; empty when there is none.
std::string_view parameter_reference(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return {};  // as most lines
  for (std::size_t pos = 0; pos < text.size() && text[pos] != ';';) {
    if (is_nasm_quote(text[pos])) {
      pos = quoted_end(text, pos);
      continue;
    }
    if (text[pos] != '%' || pos + 1 >= text.size()) {
      ++pos;
      continue;
    }
    std::size_t end = pos + 1;
    if (text[end] == '{') {
      end = text.find('}', end);
      return text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end + 1 - pos);
    }
    if ((text[end] == '+' || text[end] == '-') && end + 1 < text.size()) ++end;
    const std::size_t digits = end;
    while (end < text.size() && is_digit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > digits) return text.substr(pos, end - pos);
    pos += text[pos + 1] == '%' ? 2 : 1;
  }
  return {};
}

// The stack frame that %arg and %local address, as %stacksize sets it: the
// register, the size of a slot, and where the arguments and the locals begin.
struct StackFrame {
  std::string_view pointer = "ebp";
  int slot = 4;
  int argument_offset = 8;
  int local_offset = 0;
};

// The frames of %stacksize, by name: flat is the one before any %stacksize.
constexpr struct {
  std::string_view name;
  StackFrame frame;
} stack_sizes[] = {
    {"FLAT", {"ebp", 4, 8, 0}},
    {"FLAT64", {"rbp", 8, 16, 0}},
    {"LARGE", {"bp", 2, 4, 0}},
    {"SMALL", {"bp", 2, 6, 0}},
};

// The sizes that %arg and %local take, each at least a slot of the frame.
constexpr struct {
  std::string_view name;
  int size;
} variable_sizes[] = {{"BYTE", 1}, {"WORD", 2}, {"DWORD", 4}, {"QWORD", 8}, {"TWORD", 10}};

// A context of %push: its name, and the number that makes its %$labels its own.
struct ContextFrame {
  std::string name;
  long long number = 0;
};

}  // namespace

struct NasmPreprocessor::State {
  std::unordered_map<std::string, Variants> exact;   // %define, %xdefine, %assign
  std::unordered_map<std::string, Variants> folded;  // %idefine, %iassign: by the upper-cased name
  std::unordered_map<std::string, std::vector<MultiLineMacro>> macros;  // by the name, upper-cased when folded
  std::vector<Block> open_reps;                      // the blocks being read, innermost last
  long long macro_calls = 0;                         // in this pass, numbering the %%labels
  std::size_t replay_base = 0;  // the blocks below it are read by the replays under way
  int depth = 0;                // replays and macro expansions inside one another
  int reps_running = 0;         // %rep blocks being replayed
  bool exit_rep = false;        // %exitrep: the innermost replay stops
  std::vector<MacroCall> calls;  // the multi-line macros being expanded, innermost last
  bool exit_macro = false;       // %exitmacro: the innermost call stops
  std::vector<Condition> conditions;  // the %if blocks open, innermost last
  std::vector<ContextFrame> contexts;  // %push, innermost last
  StackFrame stack;                    // of %stacksize, %arg and %local
  long long expansions = 0;     // lines and substitutions made in this pass
  long long body_line_number = 0;  // of the line of a %rep block or a macro being read
  long long physical_line = 0;     // the line's own number in its file, whatever %line made of it
};

NasmPreprocessor::NasmPreprocessor() : state(std::make_unique<State>()) {}
NasmPreprocessor::~NasmPreprocessor() = default;

namespace {

using State = NasmPreprocessor::State;

// One line of the source through the preprocessor, and every line that it makes.
class LinePreprocessor {
 public:
  LinePreprocessor(Context& ctx, FileState& file, LineHandler handle)
      : ctx_(ctx), state_(*ctx.nasm.preprocessor->state), file_(file), handle_(handle) {}

  // A -d option's %define, read as no line of the source is: the text is
  // the body as given, parameters of a macro call and all.
  void command_line_definition(std::string_view operands) { define("%define", operands, false, false); }

  void line(const std::string& written, bool from_source) {
    if (state_.open_reps.size() > state_.replay_base) return collect(written, from_source);
    // A line that a condition skips is read no further, unless it is one of
    // the conditions, which keep the count of the blocks.
    if (skipping() && !may_be_condition(written)) {
      if (from_source) deliver(written, true);
      return;
    }
    std::string text = written;
    if (!state_.calls.empty() && !with_parameters(written, state_.calls.back(), text)) return deliver("", true);
    if (state_.calls.empty()) {
      if (const std::string_view reference = parameter_reference(text); !reference.empty()) {
        report_error(ctx_, format_text("`%s': not in a macro call", std::string(reference).c_str()));
        return deliver("", true);
      }
    }
    if (text.find("%$") != std::string::npos && !with_context_labels(text)) return deliver("", true);
    const std::size_t start = skip_blanks_at(text, 0);
    const std::string_view word = directive_word(text, start);
    const bool is_condition = !word.empty() && conditional_directive(text, word, start + word.size());
    if (is_condition || skipping()) {
      if (from_source) deliver(text, true);
      return;
    }
    if (!word.empty() && preprocessor_directive(text, word, start + word.size(), from_source)) return;
    // The words that later steps read (%INCLUDE ...) stay as written.
    if (!word.empty()) return deliver(text, false);
    std::string expanded;
    if (!expand(text, expanded)) return deliver("", true);
    if (!macro_call(expanded, from_source)) deliver(expanded, false);
  }

 private:
  // A word of the form %name at start, empty when the line has none.
  static std::string_view directive_word(std::string_view text, std::size_t start) {
    if (start >= text.size() || text[start] != '%') return {};
    std::size_t end = start + 1;
    while (end < text.size() && is_letter(static_cast<unsigned char>(text[end]))) ++end;
    return end == start + 1 ? std::string_view() : text.substr(start, end - start);
  }

  // Whether the line's first word is one that may be a condition: %if...,
  // %el... or %endif.
  static bool may_be_condition(std::string_view text) {
    const std::string word = upper_case(directive_word(text, skip_blanks_at(text, 0)));
    return word.starts_with("%IF") || word.starts_with("%EL") || word == "%ENDIF";
  }

  bool skipping() const { return !state_.conditions.empty() && state_.conditions.back().mode != Condition::taking; }

  // condition := ( "%if" | "%elif" ) [ "n" ] kind operands | "%else" | "%endif"
  // Gives false for any other word.
  bool conditional_directive(std::string_view text, std::string_view word, std::size_t rest) {
    const std::string name = upper_case(word);
    const std::string_view operands = without_comment(text.substr(rest));
    std::vector<Condition>& conditions = state_.conditions;
    if (name == "%ELSE" || name == "%ENDIF") {
      if (conditions.empty()) {
        report_error(ctx_, format_text("`%s': no matching `%%if'", std::string(word).c_str()));
      } else if (name == "%ENDIF") {
        conditions.pop_back();
      } else {
        Condition& condition = conditions.back();
        condition.mode = condition.mode == Condition::waiting ? Condition::taking : Condition::done;
      }
      return true;
    }
    const bool is_elif = name.starts_with("%ELIF");
    if (!is_elif && !name.starts_with("%IF")) return false;
    std::string_view kind = std::string_view(name).substr(is_elif ? 5 : 3);
    const bool negated = !is_condition_kind(kind);
    if (negated) {
      if (!kind.starts_with('N') || !is_condition_kind(kind.substr(1))) return false;
      kind.remove_prefix(1);
    }
    if (!is_elif) {
      const bool outer_skipping = skipping();
      Condition condition{.mode = Condition::done, .line_number = ctx_.line_number};
      if (!outer_skipping) condition.mode = holds(kind, operands) != negated ? Condition::taking : Condition::waiting;
      conditions.push_back(condition);
    } else if (conditions.empty()) {
      report_error(ctx_, format_text("`%s': no matching `%%if'", std::string(word).c_str()));
    } else if (conditions.back().mode == Condition::taking) {
      conditions.back().mode = Condition::done;
    } else if (conditions.back().mode == Condition::waiting && holds(kind, operands) != negated) {
      conditions.back().mode = Condition::taking;
    }
    return true;
  }

  // Whether the condition of that kind holds for the operands; false after reporting a fault.
  bool holds(std::string_view kind, std::string_view operands) {
    if (kind.empty()) {
      std::int64_t value = 0;
      return constant(operands, value) && value != 0;
    }
    if (kind == "DEF") {
      const std::string_view name = name_at(operands, 0);
      return !name.empty() && find_any_macro(name);
    }
    if (kind == "MACRO") {
      MultiLineMacro wanted;
      const std::string_view name = name_at(operands, 0);
      if (skip_blanks_at(operands, name.size()) == operands.size()) {
        return !name.empty() && (state_.macros.contains(std::string(name)) || state_.macros.contains(upper_case(name)));
      }
      return macro_name_and_counts(operands, "%ifmacro", wanted) && find_multi_line(wanted.name, wanted.minimum) != nullptr;
    }
    if (kind == "CTX") return is_context(operands);
    std::string expanded;
    if (!expand(operands, expanded)) return false;
    const std::string_view value = without_comment(expanded);
    if (kind == "EMPTY") return value.empty();
    if (kind == "TOKEN") return !value.empty() && token_length(value, 0) == value.size();
    if (kind == "IDN" || kind == "IDNI") {
      std::size_t comma = 0;
      while (comma < value.size() && value[comma] != ',') comma = is_nasm_quote(value[comma]) ? quoted_end(value, comma) : comma + 1;
      if (comma == value.size()) {
        report_error(ctx_, "`%ifidn' expects two comma-separated arguments");
        return false;
      }
      const std::string left = as_words(value.substr(0, comma)), right = as_words(value.substr(comma + 1));
      return kind == "IDN" ? left == right : upper_case(left) == upper_case(right);
    }
    if (kind == "NUM") {
      return !value.empty() && is_digit(static_cast<unsigned char>(value[0])) &&
             std::all_of(value.begin(), value.end(), [](char c) { return is_name_char(static_cast<unsigned char>(c)); });
    }
    if (kind == "STR") return !value.empty() && is_nasm_quote(value[0]) && quoted_end(value, 0) == value.size();
    return !value.empty() && name_at(value, 0).size() == value.size();  // ID
  }

  // ctx := "%ifctx" name { name }: whether the innermost context has one of
  // the names, in any case; false after reporting operands that are not names.
  bool is_context(std::string_view operands) {
    bool found = false;
    for (std::size_t pos = 0; pos < operands.size(); pos = skip_blanks_at(operands, pos)) {
      const std::string_view name = name_at(operands, pos);
      if (name.empty()) {
        report_error(ctx_, "`%ifctx' expects context identifiers");
        return false;
      }
      found = found || (!state_.contexts.empty() && same_word(name, state_.contexts.back().name));
      pos += name.size();
    }
    return found;
  }

  // line := "%line" number [ "+" number ] [ file ]: the line after this one
  // is numbered the number plus the step (1 when not given), and so on, in
  // the messages and the listing; the file's name changes nothing.
  void number_lines(std::string_view operands) {
    const auto number_at = [&](std::size_t& pos, long long& value) {
      const std::size_t start = pos;
      for (value = 0; pos < operands.size() && is_digit(static_cast<unsigned char>(operands[pos])); ++pos) {
        value = std::min<long long>(value * 10 + (operands[pos] - '0'), std::numeric_limits<int>::max());
      }
      return pos != start;
    };
    std::size_t pos = 0;
    long long first = 0, step = 1;
    if (!number_at(pos, first)) return report_error(ctx_, "`%line' expects a line number");
    if (pos < operands.size() && operands[pos] == '+' && (++pos, !number_at(pos, step))) {
      return report_error(ctx_, "`%line' expects a line increment");
    }
    file_.line_from = state_.physical_line;
    file_.line_first = first;
    file_.line_step = step;
  }

  // stacksize := "%stacksize" ( "flat" | "flat64" | "large" | "small" ), in any case.
  void stack_size(std::string_view operands) {
    if (operands.empty()) return report_error(ctx_, "`%stacksize' missing size parameter");
    const auto* found = std::find_if(std::begin(stack_sizes), std::end(stack_sizes),
                                     [&](const auto& entry) { return same_word(entry.name, operands); });
    if (found == std::end(stack_sizes)) return report_error(ctx_, "`%stacksize' invalid size type");
    state_.stack = found->frame;
  }

  // arg := "%arg" name ":" size { "," name ":" size }, and the same for
  // "%local": each name a single-line macro of its place in the frame,
  // (bp+N) on from the arguments' start, (bp-N) down from the locals' end;
  // %local also adds each size to %$localsize, as NASM's own %assign does.
  // As in NASM, what follows the last variable without a comma is ignored.
  void frame_variables(std::string_view word, std::string_view operands, bool local) {
    StackFrame& frame = state_.stack;
    for (std::size_t pos = 0;;) {
      pos = skip_blanks_at(operands, pos);
      if (pos >= operands.size()) {
        return report_error(ctx_, format_text("`%s' missing argument parameter", std::string(word).c_str()));
      }
      const std::string_view name = name_at(operands, pos);
      pos += name.size();
      if (name.empty() || pos >= operands.size() || operands[pos] != ':') {
        return report_error(ctx_, format_text("syntax error processing `%s' directive", std::string(word).c_str()));
      }
      const std::string_view size_name = name_at(operands, ++pos);
      pos += size_name.size();
      const auto* size = std::find_if(std::begin(variable_sizes), std::end(variable_sizes),
                                      [&](const auto& entry) { return same_word(entry.name, size_name); });
      if (size_name.empty() || size == std::end(variable_sizes)) {
        return report_error(ctx_, format_text("invalid size type for `%s'", std::string(word).c_str()));
      }
      const int bytes = std::max(size->size, frame.slot);
      int& offset = local ? frame.local_offset : frame.argument_offset;
      if (local) offset += bytes;
      line(format_text("%%define %s (%s%c%d)", std::string(name).c_str(), std::string(frame.pointer).c_str(),
                       local ? '-' : '+', offset),
           false);
      if (local) {
        line(format_text("%%assign %%$localsize %%$localsize+%d", bytes), false);
      } else {
        offset += bytes;
      }
      pos = skip_blanks_at(operands, pos);
      if (pos >= operands.size() || operands[pos] != ',') return;
      ++pos;
    }
  }

  bool find_any_macro(std::string_view name) const {
    const auto exact = state_.exact.find(std::string(name));
    const auto folded = state_.folded.find(upper_case(name));
    return (exact != state_.exact.end() && !exact->second.empty()) ||
           (folded != state_.folded.end() && !folded->second.empty());
  }

  // %$name: a label of the innermost context, ..@N.name; %$$name one of the
  // context below it. False after reporting a context that is not there.
  bool with_context_labels(std::string& text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t outer = text.compare(pos, 3, "%$$") == 0 ? 1 : 0;
      const std::size_t name = pos + 2 + outer;
      if (is_nasm_quote(text[pos])) {
        const std::size_t end = quoted_end(text, pos);
        out.append(text, pos, end - pos);
        pos = end;
      } else if (text.compare(pos, 2, "%$") == 0 && !name_at(text, name).empty()) {
        if (state_.contexts.size() <= outer) {
          const std::string reference = text.substr(pos, name - pos) + std::string(name_at(text, name));
          report_error(ctx_, state_.contexts.empty()
                                 ? format_text("`%s': context stack is empty", reference.c_str())
                                 : format_text("`%s': context stack is only 1 level deep", reference.c_str()));
          return false;
        }
        out += "..@" + std::to_string(state_.contexts[state_.contexts.size() - 1 - outer].number) + ".";
        pos = name;
      } else {
        out += text[pos++];
      }
    }
    text = std::move(out);
    return true;
  }

  // The bytes of the quoted text that the operand is, its macros replaced; false after reporting.
  bool text_operand(std::string_view operand, std::string& bytes) {
    std::string expanded;
    if (!expand(operand, expanded)) return false;
    const std::string value(without_comment(expanded));
    if (value.empty() || !is_nasm_quote(value[0]) || quoted_end(value, 0) != value.size()) {
      report_error(ctx_, "quoted text expected");
      return false;
    }
    return nasm_string(ctx_, value.c_str(), bytes) != nullptr;
  }

  // strlen := "%strlen" name text | substr := "%substr" name text "," start [ "," length ]
  // | strcat := "%strcat" name text { "," text }: a single-line macro of the result.
  void string_directive(std::string_view word, std::string_view operands) {
    const std::string name = upper_case(word);
    const std::string_view macro_name = name_at(operands, 0);
    if (macro_name.empty()) {
      return report_error(ctx_, format_text("`%s' expects a macro identifier", std::string(word).c_str()));
    }
    const std::vector<std::string> parts = call_arguments(without_comment(operands.substr(macro_name.size())), no_maximum);
    SingleLineMacro macro;
    macro.name = macro_name;
    std::string bytes;
    if (name == "%STRCAT") {
      for (const std::string& part : parts) {
        if (!text_operand(part, bytes)) return;
      }
      macro.body = quoted(bytes);
    } else if (parts.empty() || !text_operand(parts[0], bytes)) {
      if (parts.empty()) report_error(ctx_, "quoted text expected");
      return;
    } else if (name == "%STRLEN") {
      macro.body = std::to_string(bytes.size());
    } else {
      std::int64_t first = 0, length = 1;
      if (parts.size() < 2 || !constant(parts[1], first) || (parts.size() > 2 && !constant(parts[2], length))) {
        if (parts.size() < 2) report_error(ctx_, "`%substr' expects a starting index");
        return;
      }
      const auto size = static_cast<std::int64_t>(bytes.size());
      const std::int64_t from = std::clamp<std::int64_t>(first - 1, 0, size);
      const std::int64_t count = length < 0 ? std::max<std::int64_t>(size + length + 1 - from, 0) : length;
      macro.body = quoted(std::string_view(bytes).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(std::min(count, size - from))));
    }
    enter(std::move(macro), false);
  }

  // The directives that make lines; gives false for any other word.
  bool preprocessor_directive(const std::string& text, std::string_view word, std::size_t rest, bool from_source) {
    const std::string_view operands = without_comment(std::string_view(text).substr(rest));
    const std::string name = upper_case(word);
    const auto* define_word = std::find_if(std::begin(define_words), std::end(define_words),
                                           [&](const auto& entry) { return entry.word == name; });
    if (define_word != std::end(define_words)) {
      define(word, operands, define_word->folded, define_word->expand_now);
    } else if (name == "%UNDEF") {
      undefine(operands);
    } else if (name == "%ASSIGN" || name == "%IASSIGN") {
      assign(word, operands, name == "%IASSIGN");
    } else if (name == "%REP") {
      open_rep(operands);
    } else if (name == "%MACRO" || name == "%IMACRO") {
      open_macro(operands, name == "%IMACRO");
    } else if (name == "%UNMACRO") {
      unmacro(operands);
    } else if (name == "%ENDMACRO" || name == "%ENDM") {
      report_error(ctx_, format_text("`%s': not defining a macro", std::string(word).c_str()));
    } else if (name == "%ROTATE") {
      rotate(operands);
    } else if (name == "%ERROR" || name == "%WARNING" || name == "%FATAL") {
      std::string expanded;
      if (expand(operands, expanded)) {
        if (name != "%WARNING") report_error(ctx_, expanded);
        if (name == "%WARNING" && ctx_.pass == Pass::output) report_warning(ctx_, expanded);
        if (name == "%FATAL") ctx_.abandon_pass = true;
      }
    } else if (name == "%STRLEN" || name == "%SUBSTR" || name == "%STRCAT") {
      string_directive(word, operands);
    } else if (name == "%PUSH") {
      state_.contexts.push_back({std::string(name_at(operands, 0)), ++state_.macro_calls});
    } else if (name == "%REPL" || name == "%POP") {
      if (state_.contexts.empty()) {
        report_error(ctx_, format_text("`%s': context stack is empty", std::string(word).c_str()));
      } else if (name == "%POP") {
        state_.contexts.pop_back();
      } else {
        state_.contexts.back() = {std::string(name_at(operands, 0)), ++state_.macro_calls};
      }
    } else if (name == "%LINE") {
      number_lines(operands);
    } else if (name == "%STACKSIZE") {
      stack_size(operands);
    } else if (name == "%ARG" || name == "%LOCAL") {
      frame_variables(word, operands, name == "%LOCAL");
    } else if (name == "%PRAGMA") {
      // Accepted and ignored, as NASM ignores the pragmas it does not know.
    } else if (name == "%EXITMACRO") {
      if (state_.calls.empty()) {
        report_error(ctx_, "`%exitmacro' not within `%macro' block");
      } else {
        state_.exit_macro = true;
      }
    } else if (name == "%ENDREP") {
      report_error(ctx_, "`%endrep': no matching `%rep'");
    } else if (name == "%EXITREP") {
      if (state_.reps_running == 0) {
        report_error(ctx_, "`%exitrep' not within `%rep' block");
      } else {
        state_.exit_rep = true;
      }
    } else {
      return false;
    }
    if (from_source) deliver(text, true);
    return true;
  }

  // A line inside a %rep block: kept for the replay, which its %endrep starts.
  void collect(const std::string& text, bool from_source) {
    Block& block = state_.open_reps.back();
    const std::string word = upper_case(directive_word(text, skip_blanks_at(text, 0)));
    const bool ends = block.is_macro ? word == "%ENDMACRO" || word == "%ENDM" : word == "%ENDREP";
    if (block.is_macro ? word == "%MACRO" || word == "%IMACRO" : word == "%REP") ++block.nested;
    if (ends && block.nested == 0) {
      Block finished = std::move(block);
      state_.open_reps.pop_back();
      if (from_source) deliver(text, true);
      if (!finished.is_macro) return replay(finished);
      finished.macro.lines = std::move(finished.lines);
      return define_macro(std::move(finished.macro));
    }
    if (ends) --block.nested;
    block.lines.push_back({text, from_source ? ctx_.line_number : state_.body_line_number});
    if (from_source) deliver(text, true);
  }

  // define := ( "%define" | "%idefine" | "%xdefine" | "%xidefine" ) name [ "(" [ name { "," name } ] ")" ] body
  // The parameter list follows the name directly; %xdefine expands the body now.
  void define(std::string_view word, std::string_view operands, bool folded, bool expand_now) {
    SingleLineMacro macro;
    const std::string_view name = name_at(operands, 0);
    if (name.empty()) return report_error(ctx_, format_text("`%s' expects a macro identifier", std::string(word).c_str()));
    macro.name = name;
    std::size_t pos = name.size();
    if (pos < operands.size() && operands[pos] == '(') {
      pos = read_arguments(operands, pos, macro.parameters);
      if (pos == 0) return report_error(ctx_, "parameter identifiers expected");
      for (const std::string& parameter : macro.parameters) {
        if (parameter.empty() || name_at(parameter, 0).size() != parameter.size()) {
          return report_error(ctx_, "parameter identifiers expected");
        }
      }
      macro.parameter_count = static_cast<int>(macro.parameters.size());
    }
    const std::string_view body = without_comment(operands.substr(pos));
    if (expand_now) {
      if (!expand(body, macro.body)) return;
    } else {
      macro.body = body;
    }
    enter(std::move(macro), folded);
  }

  // A macro replaces the one of its name and parameter count.
  void enter(SingleLineMacro macro, bool folded) {
    Variants& variants = folded ? state_.folded[upper_case(macro.name)] : state_.exact[macro.name];
    if (!variants.empty() && (variants.front().parameter_count < 0) != (macro.parameter_count < 0)) {
      return report_error(ctx_, format_text("macro `%s' defined both with and without parameters", macro.name.c_str()));
    }
    for (SingleLineMacro& old : variants) {
      if (old.parameter_count == macro.parameter_count) {
        old = std::move(macro);
        return;
      }
    }
    variants.push_back(std::move(macro));
  }

  // %undef name: every macro of the name, of every parameter count.
  void undefine(std::string_view operands) {
    const std::string_view name = name_at(operands, 0);
    if (name.empty()) return report_error(ctx_, "`%undef' expects a macro identifier");
    state_.exact.erase(std::string(name));
    state_.folded.erase(upper_case(name));
  }

  // The constant value of the expression, its macros replaced; false after reporting.
  bool constant(std::string_view text, std::int64_t& value) {
    std::string expanded;
    if (!expand(text, expanded)) return false;
    if (expanded.size() > line_capacity) {
      report_error(ctx_, "line too long after macro expansion");
      return false;
    }
    char folded[line_capacity + 1];
    std::memcpy(folded, expanded.c_str(), expanded.size() + 1);
    nasm_fold_line(folded);
    ctx_.undefined_count = 0;
    const long long errors_before = ctx_.error_count;
    const char* end = nasm_evaluate_number(ctx_, folded, value);
    if (end == nullptr || *skip_blanks(end) != '\0') {
      if (ctx_.error_count == errors_before) report_error(ctx_, "expression syntax error");
      return false;
    }
    if (ctx_.undefined_count != 0) {
      report_error(ctx_, "non-constant value given to a preprocessor directive");
      return false;
    }
    return true;
  }

  // assign := ( "%assign" | "%iassign" ) name expression, evaluated now.
  void assign(std::string_view word, std::string_view operands, bool folded) {
    const std::string_view name = name_at(operands, 0);
    if (name.empty()) return report_error(ctx_, format_text("`%s' expects a macro identifier", std::string(word).c_str()));
    std::int64_t value = 0;
    if (!constant(operands.substr(name.size()), value)) return;
    SingleLineMacro macro;
    macro.name = name;
    macro.body = std::to_string(value);
    enter(std::move(macro), folded);
  }

  // rep := "%rep" expression, the lines up to the matching "%endrep" repeated
  // that many times (none for a count below 1).
  void open_rep(std::string_view operands) {
    if (operands.empty()) return report_error(ctx_, "`%rep' expects a repeat count");
    std::int64_t count = 0;
    if (!constant(operands, count)) count = 0;
    if (count > ctx_.nasm.expansion_limit) {
      report_error(ctx_, format_text("`%%rep' count %lld exceeds limit (currently %lld)", static_cast<long long>(count),
                                     ctx_.nasm.expansion_limit));
      count = 0;
    }
    Block block;
    block.line_number = ctx_.line_number;
    block.count = count < 0 ? 0 : count;
    state_.open_reps.push_back(std::move(block));
  }

  // macro := ( "%macro" | "%imacro" ) name count [ "-" ( count | "*" ) ] [ "+" ] [ ".nolist" ] [ defaults ]
  // Its lines, up to the matching %endmacro, are read next.
  void open_macro(std::string_view operands, bool folded) {
    Block block;
    block.is_macro = true;
    block.line_number = ctx_.line_number;
    MultiLineMacro& macro = block.macro;
    if (!macro_name_and_counts(operands, "%macro", macro)) return;
    macro.folded = folded;
    state_.open_reps.push_back(std::move(block));
  }

  // The name and parameter counts of a %macro or %unmacro line into macro;
  // the defaults too. False after reporting.
  bool macro_name_and_counts(std::string_view operands, const char* word, MultiLineMacro& macro) {
    const std::string_view name = name_at(operands, 0);
    if (name.empty()) {
      report_error(ctx_, format_text("`%s' expects a macro name", word));
      return false;
    }
    macro.name = name;
    std::size_t pos = skip_blanks_at(operands, name.size());
    const auto count_at = [&](int& count) {
      const std::size_t start = pos;
      long long value = 0;
      while (pos < operands.size() && is_digit(static_cast<unsigned char>(operands[pos])) && value < no_maximum) {
        value = value * 10 + (operands[pos++] - '0');
      }
      count = static_cast<int>(std::min<long long>(value, no_maximum - 1));
      return pos != start;
    };
    if (!count_at(macro.minimum)) {
      report_error(ctx_, format_text("`%s' expects a parameter count", word));
      return false;
    }
    macro.maximum = macro.minimum;
    if (pos < operands.size() && operands[pos] == '-') {
      ++pos;
      if (pos < operands.size() && operands[pos] == '*') {
        macro.maximum = no_maximum;
        ++pos;
      } else if (!count_at(macro.maximum) || macro.maximum < macro.minimum) {
        report_error(ctx_, "minimum parameter count exceeds maximum");
        return false;
      }
    }
    if (pos < operands.size() && operands[pos] == '+') {
      macro.greedy = true;
      ++pos;
    }
    if (same_word(operands.substr(pos, 7), ".nolist")) pos += 7;
    macro.defaults = call_arguments(without_comment(operands.substr(pos)), no_maximum);
    return true;
  }

  static bool same_counts(const MultiLineMacro& a, const MultiLineMacro& b) {
    return a.minimum == b.minimum && a.maximum == b.maximum;
  }

  std::vector<MultiLineMacro>& macros_named(const MultiLineMacro& macro) {
    return state_.macros[macro.folded ? upper_case(macro.name) : macro.name];
  }

  // A macro replaces the one of its name, case and counts.
  void define_macro(MultiLineMacro macro) {
    std::vector<MultiLineMacro>& macros = macros_named(macro);
    for (MultiLineMacro& old : macros) {
      if (old.folded == macro.folded && same_counts(old, macro)) {
        old = std::move(macro);
        return;
      }
    }
    macros.push_back(std::move(macro));
  }

  // unmacro := ( "%unmacro" ) name count [ "-" ( count | "*" ) ] [ "+" ]
  void unmacro(std::string_view operands) {
    MultiLineMacro wanted;
    if (!macro_name_and_counts(operands, "%unmacro", wanted)) return;
    for (bool folded : {false, true}) {
      wanted.folded = folded;
      std::vector<MultiLineMacro>& macros = macros_named(wanted);
      std::erase_if(macros, [&](const MultiLineMacro& m) { return m.folded == folded && same_counts(m, wanted); });
    }
  }

  // rotate := "%rotate" expression: the parameters turn left by that many places, right when it is negative.
  void rotate(std::string_view operands) {
    if (state_.calls.empty()) return report_error(ctx_, "`%rotate' invoked outside a macro call");
    std::int64_t count = 0;
    if (!constant(operands, count)) return;
    std::vector<std::string>& parameters = state_.calls.back().parameters;
    if (parameters.empty()) return;
    const auto size = static_cast<std::int64_t>(parameters.size());
    std::rotate(parameters.begin(), parameters.begin() + ((count % size) + size) % size, parameters.end());
  }

  // The macro that a call by that name with that many arguments reaches.
  const MultiLineMacro* find_multi_line(std::string_view name, std::size_t count) const {
    for (bool folded : {false, true}) {
      const auto found = state_.macros.find(folded ? upper_case(name) : std::string(name));
      if (found == state_.macros.end()) continue;
      for (const MultiLineMacro& macro : found->second) {
        const auto n = static_cast<long long>(count);
        if (macro.folded == folded && n >= macro.minimum && (n <= macro.maximum || macro.greedy)) return &macro;
      }
    }
    return nullptr;
  }

  // call := [ label [ ":" ] ] name [ arguments ]: the macro's lines, its
  // parameters given; a label before it is a line of its own, before them.
  // Gives false when the line calls no macro.
  bool macro_call(const std::string& text, bool from_source) {
    if (state_.macros.empty()) return false;
    std::size_t start = skip_blanks_at(text, 0);
    std::string_view name = name_at(text, start);
    std::string_view rest = without_comment(std::string_view(text).substr(start + name.size()));
    std::vector<std::string> arguments = call_arguments(rest, no_maximum);
    const MultiLineMacro* found = name.empty() ? nullptr : find_multi_line(name, arguments.size());
    std::size_t label_end = 0;
    if (found == nullptr && !name.empty()) {
      label_end = start + name.size() + (start + name.size() < text.size() && text[start + name.size()] == ':');
      start = skip_blanks_at(text, label_end);
      name = name_at(text, start);
      rest = without_comment(std::string_view(text).substr(start + name.size()));
      arguments = call_arguments(rest, no_maximum);
      found = name.empty() ? nullptr : find_multi_line(name, arguments.size());
    }
    if (found == nullptr) return false;
    if (found->greedy && found->maximum > 0) arguments = call_arguments(rest, static_cast<std::size_t>(found->maximum) - 1);
    for (std::size_t k = arguments.size(); k < static_cast<std::size_t>(found->maximum) && found->maximum != no_maximum; ++k) {
      const std::size_t d = k - static_cast<std::size_t>(found->minimum);
      arguments.push_back(k >= static_cast<std::size_t>(found->minimum) && d < found->defaults.size() ? found->defaults[d] : "");
    }
    if (label_end != 0) {
      deliver(std::string_view(text).substr(0, label_end), false);
    } else if (from_source) {
      deliver(text, true);
    }
    if (!enter_level()) return true;
    // The lines are copied: the macro's own lines may define it again or remove it.
    const std::vector<BodyLine> lines = found->lines;
    state_.calls.push_back(MacroCall{std::move(arguments), ++state_.macro_calls, std::string(name), found->name});
    run_lines(lines, "macro `" + found->name + "'");
    state_.calls.pop_back();
    state_.exit_macro = false;
    --state_.depth;
    return true;
  }

  // The line with the parameters of the call: %1, %2 ... (empty beyond the
  // last), %{n}, %0 their count, %+n and %-n the condition code that a
  // parameter is and its opposite, %%name the call's own label, and %? and
  // %?? the macro's name as called and as defined. False after reporting a
  // parameter that is not the condition code it should be.
  bool with_parameters(std::string_view text, const MacroCall& call, std::string& out) {
    if (text.find('%') == std::string_view::npos) return true;
    out.clear();
    for (std::size_t pos = 0; pos < text.size();) {
      const char c = text[pos];
      if (is_nasm_quote(c)) {
        const std::size_t end = quoted_end(text, pos);
        out.append(text.substr(pos, end - pos));
        pos = end;
        continue;
      }
      if (c != '%' || pos + 1 >= text.size()) {
        out += c;
        ++pos;
        continue;
      }
      if (is_paste(text, pos)) {
        out += "%+ ";  // a parameter's digits after it do not make it one of a macro call
        pos += 2;
        continue;
      }
      if (text[pos + 1] == '%' && !name_at(text, pos + 2).empty()) {
        out += "..@" + std::to_string(call.number) + ".";
        pos += 2;
        continue;
      }
      if (text[pos + 1] == '?') {
        const bool defined = pos + 2 < text.size() && text[pos + 2] == '?';
        out += defined ? call.defined : call.called;
        pos += defined ? 3 : 2;
        continue;
      }
      const bool braced = text[pos + 1] == '{';
      std::size_t end = pos + (braced ? 2 : 1);
      char sign = '\0', last_sign = '\0';
      std::size_t number = 0, last = 0;
      bool valid = signed_number_at(text, end, sign, number);
      const bool range = valid && braced && end < text.size() && text[end] == ':';
      if (range) valid = signed_number_at(text, ++end, last_sign, last);
      if (!valid || (braced && (end >= text.size() || text[end] != '}'))) {
        out += c;
        ++pos;
        continue;
      }
      if (braced) ++end;
      if (range) {
        if (!parameter_range(call, text.substr(pos, end - pos), {sign, number}, {last_sign, last}, out)) return false;
      } else if (sign != '\0') {
        if (!condition_parameter(call, sign, number, out)) return false;
      } else if (number == 0) {
        out += std::to_string(call.parameters.size());
      } else if (number <= call.parameters.size()) {
        out += call.parameters[number - 1];
      }
      pos = end;
    }
    return true;
  }

  // A parameter's number, with its sign: "-" counts from the last one on.
  struct ParameterIndex {
    char sign;
    std::size_t number;
  };

  // number := [ "+" | "-" ] digits, at pos; false when there are no digits.
  static bool signed_number_at(std::string_view text, std::size_t& pos, char& sign, std::size_t& number) {
    sign = pos < text.size() && (text[pos] == '+' || text[pos] == '-') ? text[pos++] : '\0';
    const std::size_t first_digit = pos;
    for (number = 0; pos < text.size() && is_digit(static_cast<unsigned char>(text[pos])) && number < 1'000'000; ++pos) {
      number = number * 10 + static_cast<std::size_t>(text[pos] - '0');
    }
    return pos != first_digit;
  }

  // %{first:last}: the parameters from first to last (downwards when last
  // is the smaller), joined with commas, appended; a negative number counts
  // from the end, -1 the last. False after reporting one out of range.
  bool parameter_range(const MacroCall& call, std::string_view written, ParameterIndex first, ParameterIndex last,
                       std::string& out) {
    const auto count = static_cast<long long>(call.parameters.size());
    const auto at = [&](ParameterIndex index) {
      const auto number = static_cast<long long>(index.number);
      return index.sign == '-' ? count + 1 - number : number;
    };
    const long long from = at(first), to = at(last);
    if (from < 1 || from > count || to < 1 || to > count) {
      report_error(ctx_, format_text("`%s': macro parameters out of range", std::string(written).c_str()));
      return false;
    }
    const long long step = from <= to ? 1 : -1;
    for (long long k = from;; k += step) {
      out += call.parameters[static_cast<std::size_t>(k - 1)];
      if (k == to) return true;
      out += ", ";
    }
  }

  // %+n: the parameter n, which must be a condition code; %-n: the opposite
  // code, appended. False after reporting a parameter that is none, or has none.
  bool condition_parameter(const MacroCall& call, char sign, std::size_t number, std::string& out) {
    const std::string code = number >= 1 && number <= call.parameters.size() ? call.parameters[number - 1] : "";
    const auto is_code = [](std::string_view name) {
      return std::find(std::begin(condition_codes), std::end(condition_codes), upper_case(name)) != std::end(condition_codes);
    };
    if (!is_code(code)) {
      report_error(ctx_, format_text("macro parameter `%%%c%zu' is not a condition code", sign, number));
      return false;
    }
    const std::string upper = upper_case(code);
    if (sign == '+') {
      out += code;
    } else if (upper == "PE" || upper == "PO") {
      out += upper == "PE" ? "po" : "pe";
    } else if (upper.ends_with("CXZ")) {
      report_error(ctx_, format_text("condition code `%s' is not invertible", code.c_str()));
      return false;
    } else {
      out += upper[0] == 'N' && is_code(code.substr(1)) ? code.substr(1) : "n" + code;
    }
    return true;
  }

  // Counts one line or substitution made; false after reporting when that is beyond the bound.
  bool count_expansion() {
    if (++state_.expansions <= ctx_.nasm.expansion_limit) return true;
    report_error(ctx_, format_text("more than %lld lines and substitutions made by macros and %%rep in one pass "
                                   "(--expansion-limit raises the bound)",
                                   ctx_.nasm.expansion_limit));
    ctx_.abandon_pass = true;
    return false;
  }

  bool enter_level() {
    if (state_.depth < nesting_limit) {
      ++state_.depth;
      return true;
    }
    report_error(ctx_, format_text("macros and %%rep blocks nested more than %d deep", nesting_limit));
    ctx_.abandon_pass = true;
    return false;
  }

  void replay(const Block& block) {
    if (!enter_level()) return;
    ++state_.reps_running;
    for (long long k = 0; k < block.count && !state_.exit_rep && !state_.exit_macro && !ctx_.abandon_pass; ++k) {
      run_lines(block.lines, "%rep");
    }
    --state_.reps_running;
    state_.exit_rep = false;
    --state_.depth;
  }

  // The lines of a %rep block or a macro once, up to an %exitrep or
  // %exitmacro; a block left open among them ends with them, as in a file.
  // Their messages and listing lines name the line each came from.
  void run_lines(const std::vector<BodyLine>& lines, const std::string& source) {
    const std::string saved_origin = ctx_.nasm.expansion_origin;
    const long long saved_body_line_number = state_.body_line_number;
    const std::size_t saved_base = state_.replay_base;
    const std::size_t saved_conditions = state_.conditions.size();
    state_.replay_base = state_.open_reps.size();
    for (const BodyLine& body_line : lines) {
      if (state_.exit_rep || state_.exit_macro || ctx_.abandon_pass || !count_expansion()) break;
      state_.body_line_number = body_line.line_number;
      set_origin(body_line.line_number, source);
      line(body_line.text, false);
    }
    ctx_.nasm.expansion_origin = saved_origin;
    state_.body_line_number = saved_body_line_number;
    // %exitrep and %exitmacro may leave %if blocks of these lines open.
    if (state_.exit_rep || state_.exit_macro) state_.conditions.resize(std::min(saved_conditions, state_.conditions.size()));
    if (state_.open_reps.size() > state_.replay_base) {
      report_error(ctx_, state_.open_reps.back().is_macro ? "end of expansion while still defining a macro"
                                                          : "end of expansion while still in %rep");
      state_.open_reps.resize(state_.replay_base);
    }
    state_.replay_base = saved_base;
  }

  // " (from line N in SOURCE)", the origin of a line of a %rep block or a
  // macro, put together in the room of the one before: a %rep may give a
  // thousand lines in a pass.
  void set_origin(long long line_number, const std::string& source) {
    char digits[24];
    const char* end = std::to_chars(std::begin(digits), std::end(digits), line_number).ptr;
    std::string& origin = ctx_.nasm.expansion_origin;
    origin.assign(" (from line ").append(digits, static_cast<std::size_t>(end - digits));
    origin.append(" in ").append(source).append(")");
  }

  // The macro of that name for the arguments given (or for none), nullptr when there is none.
  const SingleLineMacro* find_macro(std::string_view name, const std::vector<std::string>* arguments) const {
    const int wanted = arguments != nullptr ? static_cast<int>(arguments->size()) : -1;
    for (const auto* map : {&state_.exact, &state_.folded}) {
      if (map->empty()) continue;  // as the folded names mostly are: no name to make
      const auto found = map->find(map == &state_.exact ? std::string(name) : upper_case(name));
      if (found == map->end()) continue;
      for (const SingleLineMacro& macro : found->second) {
        if (macro.parameter_count == wanted) return &macro;
      }
    }
    return nullptr;
  }

  // The body with its parameters replaced by the arguments, %? by the name
  // as called and %?? by the name as defined; its %+ are pasted with the line.
  static std::string substituted(const SingleLineMacro& macro, std::string_view called,
                                 const std::vector<std::string>& arguments) {
    std::string text;
    const std::string_view body = macro.body;
    for (std::size_t pos = 0; pos < body.size();) {
      const char c = body[pos];
      if (is_nasm_quote(c)) {
        const std::size_t end = quoted_end(body, pos);
        text.append(body.substr(pos, end - pos));
        pos = end;
        continue;
      }
      if (is_paste(body, pos)) {
        text += "%+ ";  // a parameter's digits after it do not make it one of a macro call
        pos += 2;
        continue;
      }
      if (c == '%' && body.substr(pos, 3) == "%??") {
        text += macro.name;
        pos += 3;
        continue;
      }
      if (c == '%' && body.substr(pos, 2) == "%?") {
        text += called;
        pos += 2;
        continue;
      }
      const std::string_view name = name_at(body, pos);
      if (name.empty() || (pos > 0 && body[pos - 1] == '%')) {
        text += c;
        ++pos;
        continue;
      }
      std::size_t k = 0;
      while (k < macro.parameters.size() && macro.parameters[k] != name) ++k;
      text += k < macro.parameters.size() ? std::string_view(arguments[k]) : name;
      pos += name.size();
    }
    return text;
  }

  // expand: appends the text with its single-line macros replaced and its
  // words pasted, as NASM's preprocessor does: the line is read once (see
  // expand_once), its %+ and its words that replacements left side by side
  // are joined, and when any were, the whole line is read again, each macro
  // free to be replaced once more. Numbers, quoted text and the comment stay
  // as written. False after reporting.
  bool expand(std::string_view text, std::string& out) {
    if (state_.exact.empty() && state_.folded.empty() && text.find("%+") == std::string_view::npos) {
      out.append(text);
      return true;
    }
    std::string line;  // of the readings after the first
    for (std::string_view reading = text;; reading = line) {
      std::string once;
      bool adjacent = false;
      if (!expand_once(reading, once, adjacent)) return false;
      if (!paste(once) && !adjacent) {
        if (out.empty()) {
          out = std::move(once);
        } else {
          out += once;
        }
        return true;
      }
      if (!count_expansion()) return false;
      line = std::move(once);
    }
  }

  // A replacement under way: its macro is not replaced again in the text
  // before its end, which lies `tail` characters before the end of the text.
  struct Guard {
    const SingleLineMacro* macro;
    std::size_t tail;
  };

  // One reading of the text: a macro's replacement takes the place of its
  // call and is read again together with the rest of the line, so that a name
  // it ends with may take its arguments from what follows it. The macro is
  // not replaced within its replacement, the arguments it took included, nor
  // in a replacement that took arguments past its end. When such a call lies
  // in no other replacement, NASM replaces nothing more after it in this
  // reading. A word does not run on past the end of a replacement: `adjacent`
  // is set when a name is followed there by a name or a number, which NASM
  // joins.
  bool expand_once(std::string_view text, std::string& out, bool& adjacent) {
    std::string pending(text);
    std::vector<Guard> guards;
    bool stopped = false;  // by a call beyond a replacement outside any other
    std::size_t name_end = std::string::npos;  // in out, after the name last appended
    for (std::size_t pos = 0; pos < pending.size();) {
      if (out.size() + pending.size() - pos > 4 * line_capacity) {
        report_error(ctx_, "line too long after macro expansion");
        return false;
      }
      const std::size_t remaining = pending.size() - pos;
      std::erase_if(guards, [&](const Guard& guard) { return guard.tail >= remaining; });
      std::size_t run = remaining;  // up to the end of the nearest replacement
      for (const Guard& guard : guards) run = std::min(run, remaining - guard.tail);
      const std::string_view rest = std::string_view(pending).substr(pos, run);
      const char c = rest[0];
      if (c == ';') {
        out.append(pending, pos);
        break;
      }
      if (is_nasm_quote(c)) {
        const std::size_t end = quoted_end(pending, pos);
        out.append(pending, pos, end - pos);
        pos = end;
        continue;
      }
      if (is_digit(static_cast<unsigned char>(c))) {
        std::size_t end = 1;
        while (end < rest.size() && is_name_char(static_cast<unsigned char>(rest[end]))) ++end;
        adjacent = adjacent || out.size() == name_end;
        out.append(rest.substr(0, end));
        pos += end;
        continue;
      }
      if (is_paste(pending, pos)) {
        out += "%+ ";  // so that the digits a replacement puts after it do not make it a parameter
        pos += 2;
        continue;
      }
      const std::string_view name = name_at(rest, 0);
      if (name.empty()) {
        std::size_t end = 1;
        while (end < rest.size() && begins_nothing(rest[end])) ++end;
        out.append(rest.substr(0, end));
        pos += end;
        continue;
      }
      std::vector<std::string> arguments;
      const std::size_t after_blanks = skip_blanks_at(pending, pos + name.size());
      const std::size_t after_arguments = after_blanks < pending.size() && pending[after_blanks] == '('
                                              ? read_arguments(pending, after_blanks, arguments)
                                              : 0;
      const SingleLineMacro* macro = after_arguments != 0 ? find_macro(name, &arguments) : nullptr;
      const std::size_t after = macro != nullptr ? after_arguments : pos + name.size();
      if (macro == nullptr) macro = find_macro(name, nullptr);
      const bool guarded = std::any_of(guards.begin(), guards.end(), [&](const Guard& guard) { return guard.macro == macro; });
      if (macro == nullptr || guarded || stopped) {
        adjacent = adjacent || out.size() == name_end;
        out.append(name);
        name_end = out.size();
        pos += name.size();
        continue;
      }
      if (!count_expansion()) return false;
      const std::size_t tail = pending.size() - after;
      const bool beyond = std::any_of(guards.begin(), guards.end(), [&](const Guard& guard) { return guard.tail > tail; });
      const bool within = std::any_of(guards.begin(), guards.end(), [&](const Guard& guard) { return guard.tail <= tail; });
      stopped = beyond && !within;
      for (Guard& guard : guards) guard.tail = std::min(guard.tail, tail);
      guards.push_back({macro, tail});
      pending.replace(pos, after - pos, substituted(*macro, name, arguments));
    }
    return true;
  }

  // Hands a line to the line handler, folded; a line too long for it is
  // reported and handed on empty.
  void deliver(std::string_view text, bool taken) {
    if (text.size() > line_capacity) {
      report_error(ctx_, "line too long after macro expansion");
      text = {};
    }
    text.copy(ctx_.line_buffer, text.size());  // an empty view may have no data at all
    ctx_.line_buffer[text.size()] = '\0';
    nasm_fold_line(ctx_.line_buffer);
    ctx_.nasm.line_taken = taken;
    handle_(ctx_, file_);
    ctx_.nasm.line_taken = false;
  }

  Context& ctx_;
  State& state_;
  FileState& file_;
  LineHandler handle_;
};

// A -d option as NASM reads it: -dNAME=TEXT is %define NAME TEXT, and -dNAME
// defines NAME as nothing. The line is the preprocessor's alone: it makes no line.
void define_command_line_macro(Context& ctx, const std::string& definition) {
  const std::size_t equals = definition.find('=');
  std::string operands = definition.substr(0, equals);
  if (equals != std::string::npos) operands += " " + definition.substr(equals + 1);
  FileState no_file;
  LinePreprocessor(ctx, no_file, [](Context&, FileState&) {}).command_line_definition(operands);
}

}  // namespace

void open_nasm_preprocessor(Context& ctx) {
  if (ctx.nasm.preprocessor == nullptr) return;
  *ctx.nasm.preprocessor->state = State{};
  for (const std::string& definition : ctx.nasm.command_line_macros) define_command_line_macro(ctx, definition);
}

// The error names the line of the outermost %rep left open.
void close_nasm_preprocessor(Context& ctx) {
  if (ctx.nasm.preprocessor == nullptr) return;
  std::vector<Condition>& conditions = ctx.nasm.preprocessor->state->conditions;
  if (!conditions.empty()) {
    const long long saved_line_number = ctx.line_number;
    ctx.line_number = conditions.front().line_number;
    report_error(ctx, "expected `%endif' before end of file");
    ctx.line_number = saved_line_number;
    conditions.clear();
  }
  std::vector<Block>& open_reps = ctx.nasm.preprocessor->state->open_reps;
  if (open_reps.empty()) return;
  const long long saved_line_number = ctx.line_number;
  ctx.line_number = open_reps.front().line_number;
  const Block& open = open_reps.front();
  report_error(ctx, open.is_macro ? format_text("end of file while still defining macro `%s'", open.macro.name.c_str())
                                  : std::string("end of file while still in %rep"));
  open_reps.clear();
  ctx.line_number = saved_line_number;
}

void nasm_preprocess_line(Context& ctx, FileState& file, LineHandler handle) {
  // Messages and the listing name the line as %line numbers it.
  const long long physical_line = ctx.line_number;
  ctx.line_number = file.line_first + file.line_step * (physical_line - file.line_from);
  // A line that no macro, %, block, skipped condition or context can change
  // goes straight on, as most lines of most programs do; so does every line
  // of a context that no driver set up.
  NasmPreprocessor::State* state = ctx.nasm.preprocessor != nullptr ? ctx.nasm.preprocessor->state.get() : nullptr;
  if (state == nullptr ||
      (std::strchr(ctx.line_buffer, '%') == nullptr && state->exact.empty() && state->folded.empty() &&
       state->macros.empty() && state->open_reps.empty() && state->contexts.empty() &&
       (state->conditions.empty() || state->conditions.back().mode == Condition::taking))) {
    nasm_fold_line(ctx.line_buffer);
    handle(ctx, file);
  } else {
    state->physical_line = physical_line;
    std::string text(ctx.line_buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    LinePreprocessor(ctx, file, handle).line(text, true);
  }
  ctx.line_number = physical_line;
}
