// The pass driver: reads the command line, runs the first pass, then output
// passes until no label moves.
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/diagnostics.h"
#include "core/origin.h"
#include "core/text.h"
#include "expr/evaluator.h"
#include "kestrel/kestrel.h"
#include "output/output.h"
#include "source/reader.h"

namespace {

constexpr int success = 0;
constexpr int failure = 1;
constexpr int moving_label_pass_limit = 5;

// The file names of the command line; -f and -d act on the context directly.
struct Options {
  std::optional<std::string> input_name;
  std::optional<std::string> output_name;
  std::optional<std::string> listing_name;
};

int fail(Context& ctx, const std::string& line) {
  message(ctx, line);
  return failure;
}

// The second character of an option, lower-cased (ASCII A-Z only).
char option_letter(const std::string& argument) {
  if (argument.size() < 2) return '\0';
  const char letter = argument[1];
  return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter + 32) : letter;
}

// -dNAME=expr: defines NAME before the first pass. A name given twice takes the last value.
int define_option(Context& ctx, std::string& argument) {
  std::size_t equals = argument.find('=', 2);
  for (std::size_t i = 2; i < argument.size() && i != equals; ++i) {
    argument[i] = static_cast<char>(to_upper(static_cast<unsigned char>(argument[i])));
  }
  if (equals == std::string::npos) return success;
  const Constant definition = evaluate_constant(ctx, argument.c_str() + equals + 1);
  if (definition.status == Constant::bad_expression) return fail(ctx, "Error: wrong label definition\n");
  if (definition.status == Constant::undefined_labels) return fail(ctx, "Error: non-constant label definition\n");
  const std::string_view name(argument.data() + 2, equals - 2);
  if (LabelNode* existing = find_label(ctx, name)) {
    existing->value = definition.value;
  } else if (define_label(ctx, name, definition.value) == nullptr) {
    return failure;
  }
  return success;
}

// -f bin | -f com
int format_option(Context& ctx, std::string& format) {
  to_lower_string(format);
  if (format == "bin") {
    ctx.default_origin = 0;
  } else if (format == "com") {
    ctx.default_origin = 0x100;
  } else {
    return fail(ctx, format_text("Error: only 'bin', 'com' supported for -f (it is '%s')\n", format.c_str()));
  }
  return success;
}

int read_command_line(Context& ctx, std::vector<std::string>& args, Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string& argument = args[i];
    if (argument.empty() || argument[0] != '-') {
      if (options.input_name) {
        return fail(ctx, format_text("Error: more than one input file name: %s\n", argument.c_str()));
      }
      options.input_name = argument;
      continue;
    }
    const char letter = option_letter(argument);
    if (letter == 'd') {
      if (define_option(ctx, argument) != success) return failure;
      continue;
    }
    if (letter != 'f' && letter != 'o' && letter != 'l') {
      return fail(ctx, format_text("Error: unknown argument %s\n", argument.c_str()));
    }
    if (i + 1 == args.size()) return fail(ctx, format_text("Error: no argument for -%c\n", letter));
    std::string& option_value = args[++i];
    if (letter == 'f') {
      if (format_option(ctx, option_value) != success) return failure;
      continue;
    }
    std::optional<std::string>& name = letter == 'o' ? options.output_name : options.listing_name;
    if (name) return fail(ctx, format_text("Error: already a -%c argument is present\n", letter));
    name = option_value;
  }
  if (!options.input_name) return fail(ctx, "No input filename provided\n");
  return success;
}

// Writing a file that the first pass read would destroy the source before the
// output pass reads it again; so would writing the output and listing to one file.
int check_output_names(Context& ctx, const Options& options) {
  FileIdentity output;
  FileIdentity listing;
  const bool output_known = ctx.files.identify(*options.output_name, output);
  const bool listing_known = options.listing_name && ctx.files.identify(*options.listing_name, listing);
  for (const FileIdentity& input : ctx.input_files) {
    if (output_known && output == input) {
      return fail(ctx, format_text("Error: '%s' is also an input file\n", options.output_name->c_str()));
    }
    if (listing_known && listing == input) {
      return fail(ctx, format_text("Error: '%s' is also an input file\n", options.listing_name->c_str()));
    }
  }
  if (output_known && listing_known && output == listing) {
    return fail(ctx,
                format_text("Error: '%s' is both the output and the listing file\n", options.output_name->c_str()));
  }
  return success;
}

void delete_outputs(Context& ctx, const Options& options) {
  ctx.files.remove_output(*options.output_name);
  if (options.listing_name) ctx.files.remove_output(*options.listing_name);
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
      continue;
    }
    ctx.messages.write(ctx.held_messages);
    if (ctx.label_moved) {
      message(ctx, "Aborted: Couldn't stabilize moving label\n");
      ++ctx.error_count;
    }
    if (ctx.error_count != 0) {
      delete_outputs(ctx, options);
      return failure;
    }
    return success;
  }
}

}  // namespace

int kestrel::run(const std::vector<std::string>& arguments, FileSystem& files, MessageSink& messages,
                 MessageSink& output) {
  static_cast<void>(output);  // nothing on the command line asks for printed output yet
  Context ctx(messages, files);
  ListedBytes listed_bytes;
  ctx.listed_bytes = &listed_bytes;
  std::vector<std::string> args = arguments;  // -f and -d values are changed in place
  if (args.empty()) return fail(ctx, "Typical usage:\nkestrel -f bin input.asm -o input.bin\n");
  Options options;
  if (read_command_line(ctx, args, options) != success) return failure;

  ctx.pass = Pass::first;
  open_origin(ctx);
  assemble_file(ctx, *options.input_name);
  if (ctx.abandon_pass || ctx.error_count != 0) return failure;
  if (!options.output_name) return fail(ctx, "No output filename provided\n");
  if (check_output_names(ctx, options) != success) return failure;
  return run_output_passes(ctx, options);
}
