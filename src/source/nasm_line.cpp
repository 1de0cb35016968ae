#include "source/nasm_line.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/diagnostics.h"
#include "core/origin.h"
#include "core/scanner.h"
#include "encode/nasm_data.h"
#include "encode/nasm_instruction.h"
#include "expr/nasm_expression.h"
#include "output/output.h"
#include "source/conditional.h"
#include "source/include.h"
#include "source/label_step.h"

namespace {

constexpr int default_cpu_level = 186;
constexpr unsigned nop = 0x90;

// NASM's processor names and the level each stands for here: what matters is
// below the 80186, below the 80386, or from it on.
constexpr struct {
  std::string_view name;
  int level;
} cpu_names[] = {
    {"8086", 86},      {"186", 186},      {"286", 286},       {"386", 386},        {"486", 486},
    {"586", 586},      {"PENTIUM", 586},  {"686", 686},       {"PPRO", 686},       {"P2", 686},
    {"P3", 686},       {"KATMAI", 686},   {"P4", 686},        {"WILLAMETTE", 686}, {"PRESCOTT", 686},
    {"X64", 686},      {"X86-64", 686},   {"IA64", 686},      {"ALL", 686},        {"DEFAULT", 686},
};

std::string_view name_at(const char* pos) { return {pos, nasm_name_length(pos)}; }

// A constant: an expression whose labels are all defined. Gives the position
// after it, or nullptr after reporting.
const char* constant(Context& ctx, const char* pos, std::int64_t& value) {
  ctx.undefined_count = 0;
  const long long errors_before = ctx.error_count;
  pos = nasm_evaluate_number(ctx, pos, value);
  if (pos == nullptr) {
    // A fault in a number or in quoted text has been reported already.
    if (ctx.error_count == errors_before) report_error(ctx, "bad expression");
    return nullptr;
  }
  if (ctx.undefined_count != 0) {
    report_error(ctx, "non-constant expression");
    return nullptr;
  }
  return pos;
}

// The statement begins here: the origin settles, and $ and the listing take the address.
void begin_statement(Context& ctx, LineState& line) {
  settle_origin(ctx);
  line.line_address = ctx.address;
  ctx.nasm.statement_address = ctx.address;
}

// ORG expression: the origin of the whole program, wherever the line stands.
void org_directive(Context& ctx, LineState& line, const char* pos) {
  std::int64_t origin = 0;
  pos = constant(ctx, pos, origin);
  if (pos == nullptr) return;
  const auto value = static_cast<std::uint16_t>(origin);
  if (ctx.nasm.origin_given && value != ctx.default_origin) return report_error(ctx, "program origin redefined");
  ctx.nasm.origin_given = true;
  ctx.default_origin = value;
  if (settle_origin_at(ctx, value)) line.line_address = value;
  check_end_of_line(ctx, pos);
}

void bits_directive(Context& ctx, const char* pos) {
  std::int64_t bits = 0;
  pos = constant(ctx, pos, bits);
  if (pos == nullptr) return;
  if (bits != 16) return report_error(ctx, "only BITS 16 is supported");
  check_end_of_line(ctx, pos);
}

void cpu_directive(Context& ctx, const char* pos) {
  const char* end = pos;
  while (*end != '\0' && *end != ';' && !is_blank(static_cast<unsigned char>(*end))) ++end;
  const std::string_view name(pos, static_cast<std::size_t>(end - pos));
  for (const auto& cpu : cpu_names) {
    if (cpu.name == name) {
      ctx.nasm.cpu_level = cpu.level;
      return check_end_of_line(ctx, end);
    }
  }
  report_error(ctx, "Unsupported processor requested");
}

// SECTION name: only the one section of a program without sections.
void section_directive(Context& ctx, const char* pos) {
  const std::string_view name = name_at(pos);
  if (name != ".TEXT") return report_error(ctx, "only the .text section is supported");
  check_end_of_line(ctx, pos + name.size());
}

// directive := ( "BITS" | "USE16" | "ORG" | "CPU" | "SECTION" | "SEGMENT" | "GLOBAL" | "EXTERN" ) arguments
// Gives false when the word is none of them.
bool directive(Context& ctx, LineState& line, std::string_view word, const char* pos) {
  pos = skip_blanks(pos);
  if (word == "BITS") {
    bits_directive(ctx, pos);
  } else if (word == "USE16") {
    check_end_of_line(ctx, pos);
  } else if (word == "ORG") {
    org_directive(ctx, line, pos);
  } else if (word == "CPU") {
    cpu_directive(ctx, pos);
  } else if (word == "SECTION" || word == "SEGMENT") {
    section_directive(ctx, pos);
  } else if (word == "GLOBAL") {
    // A flat binary has no symbol table: the names are left as they are.
  } else if (word == "EXTERN") {
    report_error(ctx, "EXTERN is not supported: a flat binary links nothing in");
  } else {
    return false;
  }
  return true;
}

// "[" directive "]": the text inside the brackets as a line of its own.
void bracketed_directive(Context& ctx, LineState& line, const char* pos) {
  const char* close = std::strchr(pos, ']');
  if (close == nullptr) return report_error(ctx, "missing ']'");
  char inside[line_capacity + 1];
  const auto length = static_cast<std::size_t>(close - pos - 1);
  std::memcpy(inside, pos + 1, length);
  inside[length] = '\0';
  const char* start = skip_blanks(inside);
  const std::string_view word = name_at(start);
  if (!directive(ctx, line, word, start + word.size())) report_error(ctx, "unknown directive");
  check_end_of_line(ctx, close + 1);
}

bool is_statement_word(std::string_view word) {
  return word == "TIMES" || word == "ALIGN" || word == "ALIGNB" || nasm_data_size(word) != 0 ||
         is_nasm_mnemonic(word);
}

void statement(Context& ctx, LineState& line, const char* pos);

// ALIGN expression [ "," statement ] and ALIGNB expression: as many NOPs (or
// statements, or zeros) as take $ - $$ to the next multiple, none when it is one.
void align_statement(Context& ctx, LineState& line, std::string_view word, const char* pos) {
  std::int64_t step = 0;
  pos = constant(ctx, pos, step);
  if (pos == nullptr) return;
  if (step <= 0) return report_error(ctx, "bad alignment");
  const std::int64_t offset = static_cast<std::uint16_t>(ctx.address - ctx.start_address);
  const std::int64_t count = (step - offset % step) % step;
  pos = skip_blanks(pos);
  if (word == "ALIGN" && *pos == ',') {
    for (std::int64_t i = 0; i < count; ++i) statement(ctx, line, pos + 1);
    return;
  }
  for (std::int64_t i = 0; i < count; ++i) emit_byte(ctx, word == "ALIGN" ? nop : 0);
  check_end_of_line(ctx, pos);
}

// statement := [ "TIMES" expression ] ( data | align | instruction )
void statement(Context& ctx, LineState& line, const char* pos) {
  pos = skip_blanks(pos);
  const std::string_view word = name_at(pos);
  if (word == "TIMES") {
    std::int64_t count = 0;
    const char* repeated = constant(ctx, pos + word.size(), count);
    if (repeated == nullptr) return;
    if (count < 0) return report_error(ctx, "TIMES count is negative");
    // Every repetition reads its text afresh; $ stays where the line began.
    for (std::int64_t i = 0; i < count; ++i) statement(ctx, line, repeated);
    return;
  }
  if (word == "ALIGN" || word == "ALIGNB") return align_statement(ctx, line, word, pos + word.size());
  if (nasm_data_size(word) != 0) return assemble_nasm_data(ctx, word, pos + word.size());
  assemble_nasm_instruction(ctx, pos);
}

// Notes whether the label stands for an address.
void mark_address(Context& ctx, const LabelNode* label, bool address) {
  if (label == nullptr) return;
  if (address) {
    ctx.nasm.addresses.insert(label);
  } else {
    ctx.nasm.addresses.erase(label);
  }
}

// EQU expression, for the label before it.
void equ_statement(Context& ctx, std::string_view name, const char* pos) {
  ctx.undefined_count = 0;
  NasmValue result;
  pos = nasm_evaluate_number(ctx, pos, result);
  const std::int64_t value = result.number;
  if (pos == nullptr) return report_error(ctx, "bad expression");
  if (ctx.pass == Pass::output && ctx.undefined_count != 0) {
    return report_error(ctx, format_text("undefined label '%s'", ctx.undefined_name.c_str()));
  }
  if (value < INT16_MIN || value > UINT16_MAX) return report_error(ctx, "EQU value does not fit in 16 bits");
  mark_address(ctx, define_label_word(ctx, name, static_cast<std::uint16_t>(value), false), result.addresses != 0);
  check_end_of_line(ctx, pos);
}

// The default language's conditional and include words.
void preprocessor_line(Context& ctx, FileState& file, LineState& line) {
  ctx.cursor = ctx.line_buffer;
  read_word(ctx);
  if (conditional_directive(ctx, file) || is_skipping(file)) return;
  if (!include_directive(ctx, line)) report_error(ctx, format_text("unknown directive '%s'", ctx.word));
}

}  // namespace

void open_nasm_pass(Context& ctx) {
  ctx.nasm.cpu_level = default_cpu_level;
  ctx.nasm.origin_given = false;
}

void nasm_fold_line(char* line) {
  char* p = line;
  while (*p != '\0' && *p != ';') {
    if (!is_nasm_quote(*p)) {
      *p = static_cast<char>(to_upper(static_cast<unsigned char>(*p)));
      ++p;
      continue;
    }
    const char quote = *p++;
    for (; *p != '\0' && *p != quote; ++p) {
      if (quote == '`' && *p == '\\' && p[1] != '\0') ++p;
    }
    if (*p == quote) ++p;
  }
  const std::size_t length = std::strlen(line);
  if (length != 0 && line[length - 1] == '\n') line[length - 1] = '\0';
}

// line := [ [ "$" ] label [ ":" ] ] [ "EQU" expression | statement ] | directive
//       | "[" directive "]" | conditional-or-include-word ...
// A name that is no statement word is a label, with a colon or without.
void nasm_line(Context& ctx, FileState& file, LineState& line) {
  ctx.nasm.statement_address = ctx.address;
  const char* pos = skip_blanks(ctx.line_buffer);
  if (*pos == '%') return preprocessor_line(ctx, file, line);
  if (*pos == '\0' || *pos == ';' || is_skipping(file)) return;
  if (*pos == '[') return bracketed_directive(ctx, line, pos);
  // "$" before a name makes it a label even where it is a statement word.
  const bool escaped = *pos == '$' && nasm_name_length(pos + 1) != 0;
  if (escaped) ++pos;
  const std::string_view first = name_at(pos);
  if (!escaped && directive(ctx, line, first, pos + first.size())) return;
  if (!first.empty() && (escaped || !is_statement_word(first))) {
    char name[line_capacity + 1];
    std::memcpy(name, first.data(), first.size());
    const std::string_view label(name, first.size());
    pos += first.size();
    if (*pos == ':') ++pos;
    pos = skip_blanks(pos);
    const std::string_view next = name_at(pos);
    if (next == "EQU") return equ_statement(ctx, label, pos + 3);
    begin_statement(ctx, line);
    mark_address(ctx, define_label_word(ctx, label, ctx.address, true), true);
    if (*pos == '\0' || *pos == ';') return;
    // Two names that are no statement words: the first is a misspelt mnemonic more likely than a label.
    if (!is_statement_word(next)) return report_error(ctx, format_text("Undefined instruction '%s'", skip_blanks(ctx.line_buffer)));
  }
  begin_statement(ctx, line);
  statement(ctx, line, pos);
}
