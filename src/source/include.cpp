#include "source/include.h"

#include <string_view>

#include "core/diagnostics.h"
#include "core/scanner.h"
#include "core/text.h"
#include "output/output.h"
#include "source/reader.h"

namespace {

bool is_quoted_name(const Context& ctx) {
  return current_word(ctx).starts_with('"') && current_word(ctx).ends_with('"');
}

// The file name between the quotes of ctx.word; a lone quote gives the empty name.
std::string quoted_name(const Context& ctx) {
  const std::string_view word = current_word(ctx);
  return word.size() < 2 ? std::string() : std::string(word.substr(1, word.size() - 2));
}

// The directory of a file name: its text up to and with the last '/'.
std::string_view directory_of(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

// directory/name, with one '/' between them; after an empty directory, name.
std::string joined(std::string_view directory, const std::string& name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  return path += name;
}

InputFiles::Opened open_as_written(Context& ctx, const std::string& name, std::string& opened) {
  opened = name;
  return ctx.inputs.open(ctx.files, name);
}

// The name as written, then the directory of the including file, then each
// -I directory; a file that is found but refused ends the search. What a
// search finds is remembered for the passes after.
InputFiles::Opened open_searched(Context& ctx, IncludeSearch& search, const std::string& name, std::string& opened) {
  auto key = [&] {
    std::string text(directory_of(ctx.source_name));
    text += '\0';
    return text += name;
  };
  if (!search.found.empty()) {
    if (auto found = search.found.find(key()); found != search.found.end()) {
      opened = found->second;
      return ctx.inputs.open(ctx.files, opened);
    }
  }
  InputFiles::Opened input = open_as_written(ctx, name, opened);
  if (input.refusal != InputFiles::Refusal::cannot_open || name.empty() || name[0] == '/') return input;
  auto found_in = [&](std::string_view directory) {
    std::string candidate = joined(directory, name);
    if (candidate == name) return false;  // tried already
    input = ctx.inputs.open(ctx.files, candidate);
    if (input.refusal == InputFiles::Refusal::cannot_open) return false;
    opened = std::move(candidate);
    search.found.emplace(key(), opened);
    return true;
  };
  if (found_in(directory_of(ctx.source_name))) return input;
  for (const std::string& directory : search.directories) {
    if (found_in(directory)) return input;
  }
  return input;
}

// A file refused although it opens ends the pass: reading on would read the
// run's own output, or never end.
void report_refusal(Context& ctx, const InputFiles::Opened& input, const std::string& opened) {
  if (input.refusal == InputFiles::Refusal::written_by_run) {
    message(ctx, format_text("Error: '%s' is also an input file\n", input.written_name->c_str()));
    ctx.read_written_file = true;
  } else {
    message(ctx, format_text("Error: '%s' is not a regular file and holds more than %zu bytes\n", opened.c_str(),
                             InputFiles::non_regular_limit));
  }
  ctx.abandon_pass = true;
}

void include_binary(Context& ctx, const std::string& name) {
  std::string opened;
  InputFiles::Opened input = open_input_file(ctx, name, opened);
  if (input.refusal == InputFiles::Refusal::cannot_open) {
    report_error(ctx, format_text("Cannot open '%s' for input", name.c_str()));
    return;
  }
  if (input.file == nullptr) return;
  unsigned char block[1 << 14];
  while (std::size_t got = input.file->read(block, sizeof block)) {
    for (std::size_t i = 0; i < got; ++i) emit_byte(ctx, block[i]);
  }
  ctx.inputs.close(ctx.files, opened, std::move(input.file));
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
  // The included file's lines overwrite ctx.word, so the name is taken first.
  const std::string name = quoted_name(ctx);
  if (line.pending_include == PendingInclude::source) {
    assemble_file(ctx, name);
  } else {
    include_binary(ctx, name);
  }
}

InputFiles::Opened open_input_file(Context& ctx, const std::string& name, std::string& opened) {
  IncludeSearch* search = ctx.include_search;
  InputFiles::Opened input = ctx.include_depth == 0 || search == nullptr ? open_as_written(ctx, name, opened)
                                                                          : open_searched(ctx, *search, name, opened);
  if (input.refusal == InputFiles::Refusal::cannot_open) return input;
  if (input.file == nullptr) {
    report_refusal(ctx, input, opened);
    return input;
  }
  if (search != nullptr && search->record && search->read_set.insert(opened).second) search->read.push_back(opened);
  return input;
}
