// Label definitions and EQU.
#pragma once

#include "core/context.h"
#include "source/line_state.h"

// Handles the label word in ctx.word and reads the word after it.
// Gives true when the line is finished (an EQU was handled).
bool label_step(Context& ctx, const FileState& file, LineState& line);
