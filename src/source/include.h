// Including a file: %INCLUDE "name" reads another source file in place of its
// line, INCBIN "name" copies a file's bytes into the output. Every input file
// of a run, the main source too, is opened through open_input_file.
#pragma once

#include <memory>
#include <string>

#include "core/context.h"
#include "source/line_state.h"

// Handles ctx.word when it is %INCLUDE or INCBIN: checks the quoted name and
// marks the line's include as pending; gives false for any other word.
bool include_directive(Context& ctx, LineState& line);

// Carries out the line's pending include, after its listing line.
void run_pending_include(Context& ctx, const LineState& line);

// Opens an input file; the first pass records what regular files it read,
// which the outputs must not overwrite. nullptr when it cannot be opened.
std::unique_ptr<InputFile> open_input_file(Context& ctx, const std::string& name);
