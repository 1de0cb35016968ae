// The command line. An argument that starts with "-" is an option, known by
// the letter after the "-" in either case (-MD and -MT by two, --help and
// --version as whole words); any other argument is the input file. Options
// are read in order, and the first that fails ends the reading.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/diagnostics.h"
#include "source/include.h"

// The exit status of a run.
constexpr int success = 0;
constexpr int failure = 1;

// Ends a run on a message about no source line.
inline int fail(Context& ctx, std::string_view line) {
  message(ctx, line);
  return failure;
}

// What the command line asks of the driver; -f, -d, -Xgnu and the warnings
// act on the context directly, -I on the include search.
struct Options {
  std::optional<std::string> input_name;
  std::optional<std::string> output_name;
  std::optional<std::string> listing_name;
  std::optional<std::string> dependency_name;    // -MD
  std::optional<std::string> dependency_target;  // -MT
  bool warnings_fail = false;                    // -Werror
};

enum class CommandLine { assemble, printed, failed };

// Reads the arguments (non-empty; -f and -d values are changed in place).
// -h and -v print their text on `output` and end the reading (`printed`);
// an error is reported and gives `failed`. -Xgnu is taken first, wherever it
// stands, so that it gives its form to every message.
CommandLine read_command_line(Context& ctx, std::vector<std::string>& args, Options& options, IncludeSearch& search,
                              MessageSink& output);
