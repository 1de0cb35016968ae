// The pass driver: reads the command line, runs the first pass, then output
// passes until no label moves, and last writes the make rule of -MD.
#include <array>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/diagnostics.h"
#include "core/line_records.h"
#include "core/origin.h"
#include "core/text.h"
#include "driver/command_line.h"
#include "driver/make_rule.h"
#include "encode/nasm_instruction.h"
#include "kestrel/kestrel.h"
#include "output/output.h"
#include "source/include.h"
#include "source/nasm_line.h"
#include "source/nasm_preprocessor.h"
#include "source/reader.h"

namespace {

constexpr int moving_label_pass_limit = 5;

// The files the run writes, each with its role in the messages and the
// buffer it is written through while the source is read (none for the
// dependency file, written last).
struct Written {
  const std::optional<std::string>& name;
  const char* role;
  const OutputBuffer* output;
};

std::array<Written, 3> written_files(const Context& ctx, const Options& options) {
  return {{{options.output_name, "output", &ctx.output_file},
           {options.listing_name, "listing", &ctx.listing_file},
           {options.dependency_name, "dependency", nullptr}}};
}

// What the names of the files the run writes reach before anything is read:
// an input that turns out to be one of them, in any pass, is refused (see
// source/include.h).
void guard_outputs(Context& ctx, const Options& options) {
  for (const Written& file : written_files(ctx, options)) {
    if (!file.name) continue;
    FileIdentity identity;
    const bool known = ctx.files.identify(*file.name, identity);
    ctx.inputs.guard(*file.name, known ? std::optional(identity) : std::nullopt, file.output);
  }
}

// Writing two of the outputs to one file would lose one of them. The names
// are compared by what they reach, after symbolic links.
int check_output_names(Context& ctx, const Options& options) {
  const std::array<Written, 3> written = written_files(ctx, options);
  std::optional<FileIdentity> identities[std::size(written)];
  for (std::size_t i = 0; i < std::size(written); ++i) {
    FileIdentity identity;
    if (written[i].name && ctx.files.identify(*written[i].name, identity)) identities[i] = identity;
  }
  for (std::size_t i = 0; i < std::size(written); ++i) {
    for (std::size_t j = i + 1; j < std::size(written); ++j) {
      if (identities[i] && identities[i] == identities[j]) {
        return fail(ctx, format_text("Error: '%s' is both the %s and the %s file\n", written[i].name->c_str(),
                                     written[i].role, written[j].role));
      }
    }
  }
  return success;
}

void delete_outputs(Context& ctx, const Options& options) {
  ctx.files.remove_output(*options.output_name);
  if (options.listing_name) ctx.files.remove_output(*options.listing_name);
}

// -MD: the make rule, written once the output and the listing are in place.
int write_dependencies(Context& ctx, const Options& options, const IncludeSearch& search) {
  const std::string& name = *options.dependency_name;
  OutputBuffer file;
  if (!file.open(ctx.files, name)) {
    delete_outputs(ctx, options);
    return fail(ctx, format_text("Error: couldn't open '%s' as dependency file\n", name.c_str()));
  }
  file.write(make_rule(options.dependency_target ? *options.dependency_target : make_escaped(*options.output_name),
                       search.read));
  if (!file.commit()) {
    delete_outputs(ctx, options);
    ctx.files.remove_output(name);
    return fail(ctx, format_text("Error: couldn't write '%s'\n", name.c_str()));
  }
  return success;
}

// The output and the listing are opened once for all output passes; nothing
// reaches their names before the commit of a run that succeeds.
int open_outputs(Context& ctx, const Options& options) {
  if (options.listing_name && !ctx.listing_file.open(ctx.files, *options.listing_name)) {
    return fail(ctx, format_text("Error: couldn't open '%s' as listing file\n", options.listing_name->c_str()));
  }
  if (!ctx.output_file.open(ctx.files, *options.output_name)) {
    return fail(ctx, format_text("Error: couldn't open '%s' as output file\n", options.output_name->c_str()));
  }
  return success;
}

// A failure met in the output passes, with its message if it has one: no
// earlier file is left under the names, unless one of them turned out to be
// an input, which stays as it was. What the passes wrote goes with the context.
int fail_output_passes(Context& ctx, const Options& options, std::string_view line = {}) {
  if (!ctx.read_written_file) delete_outputs(ctx, options);
  if (!line.empty()) message(ctx, line);
  return failure;
}

// One output pass into the output files, which are empty when it starts, its
// messages held back (see Context::held_messages). Fails when a file cannot be written or
// an input is refused.
int output_pass(Context& ctx, const Options& options) {
  ctx.label_moved = false;
  ctx.byte_count = 0;
  ctx.includes_opened = 0;
  ctx.pass = Pass::output;
  open_origin(ctx);
  open_nasm_pass(ctx);
  if (ctx.records != nullptr) ctx.records->rewind(ctx.labels);
  ctx.held_messages.clear();
  ctx.holding_messages = true;
  assemble_file(ctx, *options.input_name);
  close_nasm_pass(ctx);
  ctx.holding_messages = false;
  if (ctx.abandon_pass) {
    ctx.messages.write(ctx.held_messages);
    return fail_output_passes(ctx, options);
  }
  if (ctx.listing_file.is_open() && !ctx.label_moved) write_listing_summary(ctx);
  const bool output_written = ctx.output_file.finish();
  const bool listing_written = ctx.listing_file.finish();
  if (!output_written || !listing_written) {
    const std::string& name = output_written ? *options.listing_name : *options.output_name;
    return fail_output_passes(ctx, options, format_text("Error: couldn't write '%s'\n", name.c_str()));
  }
  return success;
}

int commit_outputs(Context& ctx, const Options& options) {
  const bool output_committed = ctx.output_file.commit();
  if (!output_committed || !ctx.listing_file.commit()) {
    const std::string& name = output_committed ? *options.listing_name : *options.output_name;
    return fail_output_passes(ctx, options, format_text("Error: couldn't write '%s'\n", name.c_str()));
  }
  return success;
}

// Output passes until no label moves, or the limit; the messages of the last
// pass only are let through.
int output_passes(Context& ctx, const Options& options) {
  if (open_outputs(ctx, options) != success) return failure;
  for (int pass = 1;; ++pass) {
    const long long errors_before = ctx.error_count;
    if (output_pass(ctx, options) != success) return failure;
    if (ctx.label_moved && pass < moving_label_pass_limit) {
      // Stale label values can make a jump look out of range; the next pass decides.
      ctx.error_count = errors_before;
      ctx.warning_count = 0;
      ctx.output_file.restart();
      ctx.listing_file.restart();
      continue;
    }
    ctx.messages.write(ctx.held_messages);
    if (ctx.label_moved) {
      message(ctx, "Aborted: Couldn't stabilize moving label\n");
      ++ctx.error_count;
    }
    if (ctx.error_count != 0 || (options.warnings_fail && ctx.warning_count != 0)) {
      return fail_output_passes(ctx, options);
    }
    return commit_outputs(ctx, options);
  }
}

// Running out of memory in an output pass fails it like any other failure
// there; the message is the entry point's.
int run_output_passes(Context& ctx, const Options& options) {
  try {
    return output_passes(ctx, options);
  } catch (const std::bad_alloc&) {
    fail_output_passes(ctx, options);
    throw;
  }
}

int assemble(const std::vector<std::string>& arguments, FileSystem& files, MessageSink& messages,
             MessageSink& output) {
  Context ctx(messages, files);
  ListedBytes listed_bytes;
  ctx.listed_bytes = &listed_bytes;
  IncludeSearch search;
  ctx.include_search = &search;
  NasmPreprocessor preprocessor;
  ctx.nasm.preprocessor = &preprocessor;
  std::vector<std::string> args = arguments;  // -f and -d values are changed in place
  if (args.empty()) {
    message(ctx, "Typical usage:\n");
    return fail(ctx, "kestrel -f bin input.asm -o input.bin\n");
  }
  Options options;
  switch (read_command_line(ctx, args, options, search, output)) {
    case CommandLine::printed: return success;
    case CommandLine::failed: return failure;
    case CommandLine::assemble: break;
  }
  search.record = options.dependency_name.has_value();
  std::optional<NasmRows> nasm_rows;
  if (ctx.nasm.enabled) ctx.nasm.rows = &nasm_rows.emplace();
  LineRecords records;
  if (!ctx.nasm.enabled) ctx.records = &records;
  guard_outputs(ctx, options);

  ctx.pass = Pass::first;
  open_origin(ctx);
  open_nasm_pass(ctx);
  assemble_file(ctx, *options.input_name);
  close_nasm_pass(ctx);
  if (ctx.abandon_pass || ctx.error_count != 0) return failure;
  if (!options.output_name) return fail(ctx, "No output filename provided\n");
  if (check_output_names(ctx, options) != success) return failure;
  if (run_output_passes(ctx, options) != success) return failure;
  return options.dependency_name ? write_dependencies(ctx, options, search) : success;
}

}  // namespace

// Out of memory anywhere ends the run; the temporaries go with its context.
int kestrel::run(const std::vector<std::string>& arguments, FileSystem& files, MessageSink& messages,
                 MessageSink& output) {
  try {
    return assemble(arguments, files, messages, output);
  } catch (const std::bad_alloc&) {
    messages.write("Error: out of memory\n");
    return failure;
  }
}
