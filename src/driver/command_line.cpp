#include "driver/command_line.h"

#include <charconv>
#include <string_view>

#include "core/text.h"
#include "driver/usage.h"
#include "expr/evaluator.h"

namespace {

// The second character of an option, lower-cased (ASCII A-Z only).
char option_letter(const std::string& argument) {
  if (argument.size() < 2) return '\0';
  const char letter = argument[1];
  return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter + 32) : letter;
}

// -dNAME=expr: defines NAME before the first pass. A name given twice takes the last value.
int define_option(Context& ctx, std::string& argument) {
  ctx.nasm.command_line_macros.push_back(argument.substr(2));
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

// The text after the option letter, lower-cased.
std::string lowered_rest(const std::string& argument) {
  std::string rest = argument.substr(2);
  to_lower_string(rest);
  return rest;
}

// Whether an option takes the next argument as its value: -f, -o, -l, -MD,
// -MT, and -I without a directory of its own.
bool takes_next_argument(char letter, const std::string& argument) {
  return letter == 'f' || letter == 'o' || letter == 'l' || letter == 'm' || (letter == 'i' && argument.size() == 2);
}

// The option as messages name it: "-f", "-I", "-MD".
std::string option_spelling(char letter, const std::string& argument) {
  if (letter == 'i') return "-I";
  if (letter == 'm') return lowered_rest(argument) == "d" ? "-MD" : "-MT";
  return {'-', letter};
}

// The letter of an option that exists, or '\0'. -MD and -MT are known by two
// letters; --help and --version are the only words after "--" (--syntax= and
// --expansion-limit=, which take their values in the same word, are read before).
char known_letter(const std::string& argument) {
  if (argument == "--help") return 'h';
  if (argument == "--version") return 'v';
  const char letter = option_letter(argument);
  if (letter == 'm') {
    const std::string second = lowered_rest(argument);
    return second == "d" || second == "t" ? letter : '\0';
  }
  return std::string_view("dfhilmovwx").find(letter) != std::string_view::npos ? letter : '\0';
}

// -Xgnu gives every message its form, also those about arguments before it.
bool gnu_messages_asked(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (argument.empty() || argument[0] != '-') continue;
    const char letter = option_letter(argument);
    if (letter == 'x' && lowered_rest(argument) == "gnu") return true;
    if (takes_next_argument(letter, argument)) ++i;
  }
  return false;
}

// -o, -l, -MD and -MT: given once each.
int name_option(Context& ctx, std::optional<std::string>& name, const std::string& spelling, const std::string& value) {
  if (name) return fail(ctx, format_text("Error: already a %s argument is present\n", spelling.c_str()));
  name = value;
  return success;
}

// -Wall | -Werror | -Wrange | -Wundefined
int warning_option(Context& ctx, const std::string& argument, Options& options) {
  const std::string name = lowered_rest(argument);
  if (name == "all") {
    ctx.warn_undefined = ctx.warn_range = true;
  } else if (name == "undefined") {
    ctx.warn_undefined = true;
  } else if (name == "range") {
    ctx.warn_range = true;
  } else if (name == "error") {
    options.warnings_fail = true;
  } else {
    return fail(ctx, format_text("Error: only 'all', 'error', 'range', 'undefined' supported for -W (it is '%s')\n",
                                 name.c_str()));
  }
  return success;
}

// -Xgnu. Only checked here: gnu_messages_asked takes the form before the reading.
int message_form_option(Context& ctx, const std::string& argument) {
  const std::string form = lowered_rest(argument);
  if (form == "gnu") return success;
  return fail(ctx, format_text("Error: only 'gnu' supported for -X (it is '%s')\n", form.c_str()));
}

// --syntax=kestrel | --syntax=nasm: the language of the source.
int syntax_option(Context& ctx, const std::string& syntax) {
  if (syntax == "nasm" || syntax == "kestrel") {
    ctx.nasm.enabled = syntax == "nasm";
    return success;
  }
  return fail(ctx, format_text("Error: only 'kestrel', 'nasm' supported for --syntax (it is '%s')\n", syntax.c_str()));
}

// --expansion-limit=N: the lines and substitutions that NASM's macros and
// %rep may make in one pass, a whole number from 1 on.
int expansion_limit_option(Context& ctx, const std::string& value) {
  long long limit = 0;
  const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), limit);
  if (fault != std::errc() || end != value.data() + value.size() || limit < 1) {
    return fail(ctx, format_text("Error: --expansion-limit takes a whole number from 1 on (it is '%s')\n", value.c_str()));
  }
  ctx.nasm.expansion_limit = limit;
  return success;
}

// One option that needs no printing, with its value when it takes one.
int apply_option(Context& ctx, char letter, std::string& argument, std::string* value, Options& options,
                 IncludeSearch& search) {
  switch (letter) {
    case 'd': return define_option(ctx, argument);
    case 'f': return format_option(ctx, *value);
    case 'o': return name_option(ctx, options.output_name, "-o", *value);
    case 'l': return name_option(ctx, options.listing_name, "-l", *value);
    case 'm': {
      const std::string spelling = option_spelling(letter, argument);
      std::optional<std::string>& name = spelling == "-MD" ? options.dependency_name : options.dependency_target;
      return name_option(ctx, name, spelling, *value);
    }
    case 'i':
      search.directories.push_back(value != nullptr ? *value : argument.substr(2));
      return success;
    case 'w': return warning_option(ctx, argument, options);
    case 'x': return message_form_option(ctx, argument);
    default: return fail(ctx, format_text("Error: unknown argument %s\n", argument.c_str()));
  }
}

}  // namespace

CommandLine read_command_line(Context& ctx, std::vector<std::string>& args, Options& options, IncludeSearch& search,
                              MessageSink& output) {
  ctx.gnu_messages = gnu_messages_asked(args);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string& argument = args[i];
    if (argument.empty() || argument[0] != '-') {
      if (options.input_name) {
        fail(ctx, format_text("Error: more than one input file name: %s\n", argument.c_str()));
        return CommandLine::failed;
      }
      options.input_name = argument;
      continue;
    }
    if (argument.starts_with("--syntax=")) {
      if (syntax_option(ctx, argument.substr(9)) != success) return CommandLine::failed;
      continue;
    }
    if (argument.starts_with("--expansion-limit=")) {
      if (expansion_limit_option(ctx, argument.substr(18)) != success) return CommandLine::failed;
      continue;
    }
    const char letter = known_letter(argument);
    if (letter == 'h' || letter == 'v') {
      output.write(letter == 'h' ? help_text() : version_text());
      return CommandLine::printed;
    }
    std::string* value = nullptr;
    if (letter != '\0' && takes_next_argument(letter, argument)) {
      if (i + 1 == args.size()) {
        fail(ctx, format_text("Error: no argument for %s\n", option_spelling(letter, argument).c_str()));
        return CommandLine::failed;
      }
      value = &args[++i];
    }
    if (apply_option(ctx, letter, argument, value, options, search) != success) return CommandLine::failed;
  }
  if (!options.input_name) {
    fail(ctx, "No input filename provided\n");
    return CommandLine::failed;
  }
  return CommandLine::assemble;
}
