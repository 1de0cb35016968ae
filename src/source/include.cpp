#include "source/include.h"

#include "core/diagnostics.h"
#include "core/scanner.h"
#include "core/text.h"
#include "output/output.h"
#include "source/reader.h"

namespace {

bool is_quoted_name(const Context& ctx) {
  return ctx.word_length != 0 && ctx.word[0] == '"' && last_word_char(ctx) == '"';
}

// The file name between the quotes of ctx.word; a lone quote gives the empty name.
std::string quoted_name(const Context& ctx) {
  return ctx.word_length < 2 ? std::string() : std::string(ctx.word + 1, static_cast<std::size_t>(ctx.word_length - 2));
}

void include_binary(Context& ctx, const std::string& name) {
  const std::unique_ptr<InputFile> input = open_input_file(ctx, name);
  if (input == nullptr) {
    report_error(ctx, format_text("Cannot open '%s' for input", name.c_str()));
    return;
  }
  unsigned char block[1 << 14];
  while (std::size_t got = input->read(block, sizeof block)) {
    for (std::size_t i = 0; i < got; ++i) emit_byte(ctx, block[i]);
  }
}

}  // namespace

// include := ( "%INCLUDE" | "INCBIN" ) '"' name '"'
bool include_directive(Context& ctx, LineState& line) {
  const bool source = word_is(ctx, "%INCLUDE");
  if (!source && !word_is(ctx, "INCBIN")) return false;
  read_word(ctx);
  check_end_of_line(ctx, ctx.cursor);
  if (is_quoted_name(ctx)) {
    line.pending_include = source ? PendingInclude::source : PendingInclude::binary;
  } else {
    report_error(ctx, source ? "Missing quotes on %include" : "Missing quotes on incbin");
  }
  return true;
}

void run_pending_include(Context& ctx, const LineState& line) {
  if (line.pending_include == PendingInclude::none) return;
  // The included file's lines overwrite ctx.word, so the name is taken first.
  const std::string name = quoted_name(ctx);
  if (line.pending_include == PendingInclude::source) {
    assemble_file(ctx, name);
  } else {
    include_binary(ctx, name);
  }
}

std::unique_ptr<InputFile> open_input_file(Context& ctx, const std::string& name) {
  std::unique_ptr<InputFile> input = ctx.files.open_input(name);
  FileIdentity identity;
  bool is_regular = false;
  if (input != nullptr && ctx.pass == Pass::first && input->identity(identity, is_regular) && is_regular) {
    ctx.input_files.push_back(identity);
  }
  return input;
}
