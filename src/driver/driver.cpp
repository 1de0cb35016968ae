// The pass driver: reads the command line, runs the first pass, then output
// passes until no label moves, and last writes the make rule of -MD.
#include <iterator>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/diagnostics.h"
#include "core/origin.h"
#include "core/text.h"
#include "driver/command_line.h"
#include "driver/make_rule.h"
#include "kestrel/kestrel.h"
#include "output/output.h"
#include "source/include.h"
#include "source/reader.h"

namespace {

constexpr int moving_label_pass_limit = 5;

// Writing a file that the first pass read would destroy the source before the
// output pass reads it again; so would writing two of the outputs to one file.
int check_output_names(Context& ctx, const Options& options) {
  struct Written {
    const std::optional<std::string>& name;
    const char* role;
    FileIdentity identity = {};
    bool known = false;
  };
  Written written[] = {
      {options.output_name, "output"}, {options.listing_name, "listing"}, {options.dependency_name, "dependency"}};
  for (Written& file : written) file.known = file.name && ctx.files.identify(*file.name, file.identity);
  for (const FileIdentity& input : ctx.input_files) {
    for (const Written& file : written) {
      if (file.known && file.identity == input) {
        return fail(ctx, format_text("Error: '%s' is also an input file\n", file.name->c_str()));
      }
    }
  }
  for (std::size_t i = 0; i < std::size(written); ++i) {
    for (std::size_t j = i + 1; j < std::size(written); ++j) {
      if (written[i].known && written[j].known && written[i].identity == written[j].identity) {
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

// -MD: the make rule, written once the output and the listing are complete.
int write_dependencies(Context& ctx, const Options& options, const IncludeSearch& search) {
  const std::string& name = *options.dependency_name;
  OutputBuffer file;
  if (!file.open(ctx.files, name)) {
    delete_outputs(ctx, options);
    return fail(ctx, format_text("Error: couldn't open '%s' as dependency file\n", name.c_str()));
  }
  file.write(make_rule(options.dependency_target ? *options.dependency_target : make_escaped(*options.output_name),
                       search.read));
  if (!file.close()) {
    delete_outputs(ctx, options);
    ctx.files.remove_output(name);
    return fail(ctx, format_text("Error: couldn't write '%s'\n", name.c_str()));
  }
  return success;
}

// One output pass into freshly created output files, its messages held back
// (see Context::held_messages). Fails when a file cannot be opened or written.
int output_pass(Context& ctx, const Options& options) {
  ctx.label_moved = false;
  ctx.byte_count = 0;
  if (options.listing_name && !ctx.listing_file.open(ctx.files, *options.listing_name)) {
    return fail(ctx, format_text("Error: couldn't open '%s' as listing file\n", options.listing_name->c_str()));
  }
  if (!ctx.output_file.open(ctx.files, *options.output_name)) {
    return fail(ctx, format_text("Error: couldn't open '%s' as output file\n", options.output_name->c_str()));
  }
  ctx.pass = Pass::output;
  open_origin(ctx);
  ctx.held_messages.clear();
  ctx.holding_messages = true;
  assemble_file(ctx, *options.input_name);
  ctx.holding_messages = false;
  if (ctx.listing_file.is_open() && !ctx.label_moved) write_listing_summary(ctx);
  const bool output_written = ctx.output_file.close();
  const bool listing_written = ctx.listing_file.close();
  if (!output_written || !listing_written) {
    const std::string& name = output_written ? *options.listing_name : *options.output_name;
    delete_outputs(ctx, options);
    return fail(ctx, format_text("Error: couldn't write '%s'\n", name.c_str()));
  }
  return success;
}

// Output passes until no label moves, or the limit; the messages of the last
// pass only are let through.
int run_output_passes(Context& ctx, const Options& options) {
  for (int pass = 1;; ++pass) {
    const long long errors_before = ctx.error_count;
    if (output_pass(ctx, options) != success) return failure;
    if (ctx.label_moved && pass < moving_label_pass_limit) {
      // Stale label values can make a jump look out of range; the next pass decides.
      ctx.error_count = errors_before;
      ctx.warning_count = 0;
      continue;
    }
    ctx.messages.write(ctx.held_messages);
    if (ctx.label_moved) {
      message(ctx, "Aborted: Couldn't stabilize moving label\n");
      ++ctx.error_count;
    }
    if (ctx.error_count != 0 || (options.warnings_fail && ctx.warning_count != 0)) {
      delete_outputs(ctx, options);
      return failure;
    }
    return success;
  }
}

}  // namespace

int kestrel::run(const std::vector<std::string>& arguments, FileSystem& files, MessageSink& messages,
                 MessageSink& output) {
  Context ctx(messages, files);
  ListedBytes listed_bytes;
  ctx.listed_bytes = &listed_bytes;
  IncludeSearch search;
  ctx.include_search = &search;
  std::vector<std::string> args = arguments;  // -f and -d values are changed in place
  if (args.empty()) return fail(ctx, "Typical usage:\nkestrel -f bin input.asm -o input.bin\n");
  Options options;
  switch (read_command_line(ctx, args, options, search, output)) {
    case CommandLine::printed: return success;
    case CommandLine::failed: return failure;
    case CommandLine::assemble: break;
  }
  search.record = options.dependency_name.has_value();

  ctx.pass = Pass::first;
  open_origin(ctx);
  assemble_file(ctx, *options.input_name);
  if (ctx.abandon_pass || ctx.error_count != 0) return failure;
  if (!options.output_name) return fail(ctx, "No output filename provided\n");
  if (check_output_names(ctx, options) != success) return failure;
  if (run_output_passes(ctx, options) != success) return failure;
  return options.dependency_name ? write_dependencies(ctx, options, search) : success;
}
