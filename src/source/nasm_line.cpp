#include "source/nasm_line.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "core/diagnostics.h"
#include "core/origin.h"
#include "core/scanner.h"
#include "encode/nasm_data.h"
#include "encode/nasm_instruction.h"
#include "expr/nasm_expression.h"
#include "output/output.h"
#include "source/include.h"
#include "source/label_step.h"
#include "source/nasm_preprocessor.h"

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

// What folding a line does at each byte: most take their upper case, a quote
// opens quoted text, which keeps its case, and NUL and ";" end what is folded.
enum class FoldKind : std::uint8_t { plain, quote, end };

constexpr std::array<FoldKind, 256> fold_kinds = [] {
  std::array<FoldKind, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    const bool quote = is_nasm_quote(static_cast<char>(c));
    kinds[c] = c == 0 || c == ';' ? FoldKind::end : quote ? FoldKind::quote : FoldKind::plain;
  }
  return kinds;
}();

constexpr std::string_view section_names[] = {".TEXT", ".DATA", ".BSS"};  // by NasmSection
// .text begins at the origin; .data and .bss at the next multiple of 4 after
// the section before, or of the largest ALIGN in them when there is one.
constexpr std::uint16_t default_alignments[] = {1, 4, 4};

std::size_t index_of(NasmSection section) { return static_cast<std::size_t>(section); }

std::uint16_t alignment_of(const NasmState& nasm, NasmSection section) {
  const std::size_t index = index_of(section);
  return nasm.section_alignment[index] != 0 ? nasm.section_alignment[index] : default_alignments[index];
}

std::uint16_t aligned_up(std::uint16_t address, std::uint16_t alignment) {
  return static_cast<std::uint16_t>((address + alignment - 1) / alignment * alignment);
}

// What an output pass writes while in .data: the section's bytes.
class SectionBytes : public kestrel::OutputFile {
 public:
  explicit SectionBytes(std::string& bytes) : bytes_(bytes) {}
  bool write(const char* data, std::size_t size) override {
    bytes_.append(data, size);
    return true;
  }
  bool restart() override {
    bytes_.clear();
    return true;
  }
  bool reaches(const FileIdentity&) const override { return false; }
  bool commit() override { return true; }

 private:
  std::string& bytes_;
};

// Where the next byte goes and what $$ is become the section's; the output
// of .data goes aside.
void enter_section(Context& ctx, NasmSection section) {
  NasmState& nasm = ctx.nasm;
  const bool writing = ctx.pass == Pass::output && ctx.output_file.is_open();
  if (writing && section == NasmSection::data && nasm.section != NasmSection::data) {
    nasm.parked_output = ctx.output_file.redirect(std::make_unique<SectionBytes>(nasm.data_bytes));
  } else if (writing && section != NasmSection::data && nasm.section == NasmSection::data) {
    ctx.output_file.redirect(std::move(nasm.parked_output));
  }
  settle_origin(ctx);
  if (nasm.section == NasmSection::text) nasm.section_start[index_of(NasmSection::text)] = ctx.start_address;
  nasm.section_next[index_of(nasm.section)] = ctx.address;
  nasm.section = section;
  if (section == NasmSection::data) nasm.data_opened = true;
  ctx.address = nasm.section_next[index_of(section)];
  ctx.start_address = nasm.section_start[index_of(section)];
}

// SECTION name, for .text, .data and .bss, laid out as NASM's flat binary lays them out.
void section_directive(Context& ctx, const char* pos) {
  const std::string_view name = nasm_name_at(pos);
  for (std::size_t section = 0; section < std::size(section_names); ++section) {
    if (section_names[section] == name) {
      enter_section(ctx, static_cast<NasmSection>(section));
      return check_end_of_line(ctx, pos + name.size());
    }
  }
  report_error(ctx, "only the sections .text, .data and .bss are supported");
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
  const std::string_view word = nasm_name_at(start);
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
  if (step <= 0 || step > 0x10000) return report_error(ctx, "bad alignment");
  const std::int64_t offset = static_cast<std::uint16_t>(ctx.address - ctx.start_address);
  const std::int64_t count = (step - offset % step) % step;
  std::uint16_t& alignment = ctx.nasm.section_alignment[index_of(ctx.nasm.section)];
  if (step > alignment && step <= 0x8000) alignment = static_cast<std::uint16_t>(step);  // 0x10000 cannot be held
  pos = skip_blanks(pos);
  if (ctx.nasm.section == NasmSection::bss) {
    ctx.address = static_cast<std::uint16_t>(ctx.address + count);
    return;
  }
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
  const std::string_view word = nasm_name_at(pos);
  if (word == "TIMES") {
    std::int64_t count = 0;
    const char* repeated = constant(ctx, pos + word.size(), count);
    if (repeated == nullptr) return;
    if (count < 0) return report_error(ctx, "TIMES count is negative");
    // More repetitions than a 64 KB program has bytes can only wrap around it.
    if (count > 0x10000) return report_error(ctx, "TIMES count too large");
    // Every repetition reads its text afresh; $ stays where the line began.
    for (std::int64_t i = 0; i < count; ++i) statement(ctx, line, repeated);
    return;
  }
  if (word == "ALIGN" || word == "ALIGNB") return align_statement(ctx, line, word, pos + word.size());
  if (ctx.nasm.section == NasmSection::bss && !word.starts_with("RES")) {
    return report_error(ctx, "only RESB, RESW, RESD, ALIGN and TIMES in .bss, which holds no bytes");
  }
  if (nasm_data_size(word) != 0) return assemble_nasm_data(ctx, word, pos + word.size());
  assemble_nasm_instruction(ctx, pos);
}

// Notes whether the label stands for an address, and of which section: that
// of the value's first address.
void mark_address(Context& ctx, const LabelNode* label, const NasmValue& value) {
  if (label == nullptr) return;
  for (std::size_t section = 0; section < value.addresses.size(); ++section) {
    if (value.addresses[section] != 0) {
      ctx.nasm.addresses[label] = static_cast<NasmSection>(section);
      return;
    }
  }
  ctx.nasm.addresses.erase(label);
}

// The address of the next byte, as a value.
NasmValue here(const Context& ctx) {
  NasmValue value;
  value.number = ctx.address;
  value.addresses[static_cast<std::size_t>(ctx.nasm.section)] = 1;
  return value;
}

// EQU expression, for the label before it.
void equ_statement(Context& ctx, std::string_view name, const char* pos) {
  ctx.undefined_count = 0;
  NasmValue result;
  pos = nasm_evaluate_number(ctx, pos, result);
  const std::int64_t value = result.number;
  if (pos == nullptr) return report_error(ctx, "bad expression");
  if (ctx.pass == Pass::output && ctx.undefined_count != 0) {
    return report_error(ctx, {"undefined label '", ctx.undefined_name, "'"});
  }
  if (value < INT16_MIN || value > UINT16_MAX) return report_error(ctx, "EQU value does not fit in 16 bits");
  mark_address(ctx, define_label_word(ctx, name, static_cast<std::uint16_t>(value), false), result);
  check_end_of_line(ctx, pos);
}

// The default language's include words; the preprocessor has read the others.
void preprocessor_line(Context& ctx, LineState& line) {
  ctx.cursor = ctx.line_buffer;
  read_word(ctx);
  if (!include_directive(ctx, line)) {
    report_error(ctx, {"unknown directive '", current_word(ctx), "'"});
  }
}

}  // namespace

void open_nasm_pass(Context& ctx) {
  open_nasm_preprocessor(ctx);
  NasmState& nasm = ctx.nasm;
  nasm.cpu_level = default_cpu_level;
  nasm.origin_given = false;
  nasm.section = NasmSection::text;
  nasm.section_next = nasm.section_start;
  nasm.section_alignment = {};
  nasm.data_opened = false;
  nasm.data_bytes.clear();
}

void close_nasm_pass(Context& ctx) {
  close_nasm_preprocessor(ctx);
  NasmState& nasm = ctx.nasm;
  if (!nasm.enabled || ctx.origin_pending) return;
  enter_section(ctx, NasmSection::text);
  const std::size_t data = index_of(NasmSection::data);
  const std::size_t bss = index_of(NasmSection::bss);
  const std::uint16_t text_end = ctx.address;
  if (ctx.pass == Pass::output && !nasm.data_bytes.empty()) {
    for (std::uint16_t at = text_end; at != nasm.section_start[data]; ++at) emit_byte_to_output(ctx, 0);
    // Counted when they were assembled into .data: only written out here.
    for (char byte : nasm.data_bytes) ctx.output_file.put(static_cast<unsigned char>(byte));
  }
  const auto data_size = static_cast<std::uint16_t>(nasm.section_next[data] - nasm.section_start[data]);
  const std::uint16_t data_start = aligned_up(text_end, alignment_of(nasm, NasmSection::data));
  // Without a .data section .bss follows .text.
  const std::uint16_t bss_start = aligned_up(nasm.data_opened ? static_cast<std::uint16_t>(data_start + data_size) : text_end,
                                             alignment_of(nasm, NasmSection::bss));
  // The sections move with what came before them: the pass must be repeated.
  if (data_start != nasm.section_start[data] || bss_start != nasm.section_start[bss]) ctx.label_moved = true;
  nasm.section_start[data] = data_start;
  nasm.section_start[bss] = bss_start;
}

void nasm_fold_line(char* line) {
  char* p = line;
  for (;;) {
    const auto c = static_cast<unsigned char>(*p);
    const FoldKind kind = fold_kinds[c];
    if (kind == FoldKind::plain) {
      *p++ = static_cast<char>(to_upper(c));
      continue;
    }
    if (kind == FoldKind::end) break;
    const char quote = *p++;
    for (; *p != '\0' && *p != quote; ++p) {
      if (quote == '`' && *p == '\\' && p[1] != '\0') ++p;
    }
    if (*p == quote) ++p;
  }
  const std::size_t length = static_cast<std::size_t>(p - line) + std::strlen(p);
  if (length != 0 && line[length - 1] == '\n') line[length - 1] = '\0';
}

// line := [ [ "$" ] label [ ":" ] ] [ "EQU" expression | statement ] | directive
//       | "[" directive "]" | include-word ...
// A name that is no statement word is a label, with a colon or without.
void nasm_line(Context& ctx, LineState& line) {
  ctx.nasm.statement_address = ctx.address;
  if (ctx.nasm.line_taken) return;
  const char* pos = skip_blanks(ctx.line_buffer);
  if (*pos == '%') return preprocessor_line(ctx, line);
  if (*pos == '\0' || *pos == ';') return;
  if (*pos == '[') return bracketed_directive(ctx, line, pos);
  // "$" before a name makes it a label even where it is a statement word.
  const bool escaped = *pos == '$' && nasm_name_length(pos + 1) != 0;
  if (escaped) ++pos;
  const std::string_view first = nasm_name_at(pos);
  if (!escaped && directive(ctx, line, first, pos + first.size())) return;
  if (!first.empty() && (escaped || !is_statement_word(first))) {
    char name[line_capacity + 1];
    std::memcpy(name, first.data(), first.size());
    const std::string_view label(name, first.size());
    pos += first.size();
    if (*pos == ':') ++pos;
    pos = skip_blanks(pos);
    const std::string_view next = nasm_name_at(pos);
    if (next == "EQU") return equ_statement(ctx, label, pos + 3);
    begin_statement(ctx, line);
    mark_address(ctx, define_label_word(ctx, label, ctx.address, true), here(ctx));
    if (*pos == '\0' || *pos == ';') return;
    // Two names that are no statement words: the first is a misspelt mnemonic more likely than a label.
    if (!is_statement_word(next)) {
      return report_error(ctx, {"Undefined instruction '", skip_blanks(ctx.line_buffer), "'"});
    }
  }
  begin_statement(ctx, line);
  statement(ctx, line, pos);
}
