#include "source/nasm_preprocessor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/diagnostics.h"
#include "core/text.h"
#include "expr/nasm_expression.h"
#include "source/conditional.h"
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

// A %rep block while its lines are read: the count and the lines up to its %endrep.
struct RepBlock {
  long long line_number = 0;  // of the %rep line
  long long count = 0;
  int nested = 0;  // %rep lines inside it whose %endrep has not come yet
  std::vector<std::string> lines;
};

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
  const std::string text_copy(text.substr(pos, line_capacity));  // nasm_name_length reads up to a NUL
  return text.substr(pos, nasm_name_length(text_copy.c_str()));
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

// Joins the words on either side of each %+, dropping it and the blanks around it.
std::string pasted(std::string_view text) {
  std::string joined;
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_nasm_quote(text[pos])) {
      const std::size_t end = quoted_end(text, pos);
      joined.append(text.substr(pos, end - pos));
      pos = end;
    } else if (text.substr(pos, 2) == "%+") {
      while (!joined.empty() && is_blank(static_cast<unsigned char>(joined.back()))) joined.pop_back();
      pos = skip_blanks_at(text, pos + 2);
    } else {
      joined += text[pos++];
    }
  }
  return joined;
}

}  // namespace

struct NasmPreprocessor::State {
  std::unordered_map<std::string, Variants> exact;   // %define, %xdefine, %assign
  std::unordered_map<std::string, Variants> folded;  // %idefine, %iassign: by the upper-cased name
  std::vector<RepBlock> open_reps;                   // the blocks being read, innermost last
  std::size_t replay_base = 0;  // the blocks below it are read by the replays under way
  int depth = 0;                // replays and macro expansions inside one another
  bool exit_rep = false;        // %exitrep: the innermost replay stops
  long long expansions = 0;     // lines and substitutions made in this pass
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

  void line(const std::string& text, bool from_source) {
    if (state_.open_reps.size() > state_.replay_base) return collect(text, from_source);
    const std::size_t start = skip_blanks_at(text, 0);
    const std::string_view word = directive_word(text, start);
    if (is_skipping(file_) || (!word.empty() && !preprocessor_directive(text, word, start + word.size(), from_source))) {
      // Skipped lines and the words that later steps read (%IF, %INCLUDE ...) stay as written.
      if (!word.empty() && (same_word(word, "%if") || same_word(word, "%elif"))) {
        std::string expanded(text.substr(0, start + word.size()));
        if (!expand(std::string_view(text).substr(start + word.size()), expanded)) return deliver("", true);
        return deliver(expanded, false);
      }
      return deliver(text, false);
    }
    if (!word.empty()) return;
    std::string expanded;
    if (!expand(text, expanded)) return deliver("", true);
    deliver(expanded, false);
  }

 private:
  // A word of the form %name at start, empty when the line has none.
  static std::string_view directive_word(std::string_view text, std::size_t start) {
    if (start >= text.size() || text[start] != '%') return {};
    std::size_t end = start + 1;
    while (end < text.size() && is_letter(static_cast<unsigned char>(text[end]))) ++end;
    return end == start + 1 ? std::string_view() : text.substr(start, end - start);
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
    } else if (name == "%ENDREP") {
      report_error(ctx_, "`%endrep': no matching `%rep'");
    } else if (name == "%EXITREP") {
      if (state_.depth == 0) {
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
    RepBlock& block = state_.open_reps.back();
    const std::string_view word = directive_word(text, skip_blanks_at(text, 0));
    const bool ends = !word.empty() && same_word(word, "%endrep");
    if (!word.empty() && same_word(word, "%rep")) ++block.nested;
    if (ends && block.nested == 0) {
      RepBlock finished = std::move(block);
      state_.open_reps.pop_back();
      if (from_source) deliver(text, true);
      return replay(finished);
    }
    if (ends) --block.nested;
    block.lines.push_back(text);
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
    RepBlock block;
    block.line_number = ctx_.line_number;
    block.count = count < 0 ? 0 : count;
    state_.open_reps.push_back(std::move(block));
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

  void replay(const RepBlock& block) {
    if (!enter_level()) return;
    // %exitrep may leave %if blocks of the body open: the conditions return to where the block began.
    const FileState saved_conditions = file_;
    const std::size_t saved_base = state_.replay_base;
    state_.replay_base = state_.open_reps.size();
    for (long long k = 0; k < block.count && !state_.exit_rep && !ctx_.abandon_pass; ++k) {
      for (const std::string& text : block.lines) {
        if (state_.exit_rep || ctx_.abandon_pass || !count_expansion()) break;
        line(text, false);
      }
    }
    // A block left open inside the body ends with it, as its file would.
    if (state_.open_reps.size() > state_.replay_base) {
      report_error(ctx_, "end of `%rep' block while still in %rep");
      state_.open_reps.resize(state_.replay_base);
    }
    if (state_.exit_rep) file_ = saved_conditions;
    state_.exit_rep = false;
    state_.replay_base = saved_base;
    --state_.depth;
  }

  // The macro of that name for the arguments given (or for none), nullptr when there is none.
  const SingleLineMacro* find_macro(std::string_view name, const std::vector<std::string>* arguments) const {
    const int wanted = arguments != nullptr ? static_cast<int>(arguments->size()) : -1;
    for (const auto* map : {&state_.exact, &state_.folded}) {
      const auto found = map->find(map == &state_.exact ? std::string(name) : upper_case(name));
      if (found == map->end()) continue;
      for (const SingleLineMacro& macro : found->second) {
        if (macro.parameter_count == wanted) return &macro;
      }
    }
    return nullptr;
  }

  // The body with its parameters replaced by the arguments, %? by the name
  // as called and %?? by the name as defined, and its words pasted.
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
      if (body.substr(pos, 3) == "%??") {
        text += macro.name;
        pos += 3;
        continue;
      }
      if (body.substr(pos, 2) == "%?") {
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
    return pasted(text);
  }

  // expand: appends the text with its single-line macros replaced, each
  // replacement read again for further macros, but not for itself; numbers,
  // quoted text and the comment stay as written. False after reporting.
  bool expand(std::string_view text, std::string& out) {
    if (state_.exact.empty() && state_.folded.empty()) {
      out.append(text);
      return true;
    }
    for (std::size_t pos = 0; pos < text.size();) {
      if (out.size() > 4 * line_capacity) {
        report_error(ctx_, "line too long after macro expansion");
        return false;
      }
      const char c = text[pos];
      if (c == ';') {
        out.append(text.substr(pos));
        break;
      }
      if (is_nasm_quote(c) || is_digit(static_cast<unsigned char>(c))) {
        std::size_t end = is_nasm_quote(c) ? quoted_end(text, pos) : pos + 1;
        if (!is_nasm_quote(c)) {
          while (end < text.size() && is_name_char(static_cast<unsigned char>(text[end]))) ++end;
        }
        out.append(text.substr(pos, end - pos));
        pos = end;
        continue;
      }
      const std::string_view name = name_at(text, pos);
      if (name.empty()) {
        out += c;
        ++pos;
        continue;
      }
      pos += name.size();
      std::vector<std::string> arguments;
      const std::size_t after_blanks = skip_blanks_at(text, pos);
      const std::size_t after_arguments =
          after_blanks < text.size() && text[after_blanks] == '(' ? read_arguments(text, after_blanks, arguments) : 0;
      const SingleLineMacro* macro = after_arguments != 0 ? find_macro(name, &arguments) : nullptr;
      if (macro != nullptr) {
        pos = after_arguments;
      } else {
        macro = find_macro(name, nullptr);
      }
      if (macro == nullptr || is_active(macro)) {
        out.append(name);
        continue;
      }
      if (!count_expansion() || !enter_level()) return false;
      std::vector<std::string> expanded_arguments(arguments.size());
      bool expanded = true;
      if (macro->parameter_count >= 0) {
        for (std::size_t k = 0; k < arguments.size() && expanded; ++k) expanded = expand(arguments[k], expanded_arguments[k]);
      }
      active_.push_back(macro);
      expanded = expanded && expand(substituted(*macro, name, expanded_arguments), out);
      active_.pop_back();
      --state_.depth;
      if (!expanded) return false;
    }
    return true;
  }

  bool is_active(const SingleLineMacro* macro) const {
    for (const SingleLineMacro* open : active_) {
      if (open == macro) return true;
    }
    return false;
  }

  // Hands a line to the line handler, folded; a line too long for it is
  // reported and handed on empty.
  void deliver(std::string_view text, bool taken) {
    if (text.size() > line_capacity) {
      report_error(ctx_, "line too long after macro expansion");
      text = {};
    }
    std::memcpy(ctx_.line_buffer, text.data(), text.size());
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
  std::vector<const SingleLineMacro*> active_;  // the macros being expanded, which are not expanded again
};

}  // namespace

void open_nasm_preprocessor(Context& ctx) {
  if (ctx.nasm.preprocessor != nullptr) *ctx.nasm.preprocessor->state = State{};
}

// The error names the line of the outermost %rep left open.
void close_nasm_preprocessor(Context& ctx) {
  if (ctx.nasm.preprocessor == nullptr) return;
  std::vector<RepBlock>& open_reps = ctx.nasm.preprocessor->state->open_reps;
  if (open_reps.empty()) return;
  const long long saved_line_number = ctx.line_number;
  ctx.line_number = open_reps.front().line_number;
  open_reps.clear();
  report_error(ctx, "end of file while still in %rep");
  ctx.line_number = saved_line_number;
}

void nasm_preprocess_line(Context& ctx, FileState& file, LineHandler handle) {
  if (ctx.nasm.preprocessor == nullptr) {  // a context that no driver set up: no macros
    nasm_fold_line(ctx.line_buffer);
    return handle(ctx, file);
  }
  std::string text(ctx.line_buffer);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  LinePreprocessor(ctx, file, handle).line(text, true);
}
