// Label definitions and EQU.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/context.h"
#include "source/line_state.h"

// Handles the label word in ctx.word and reads the word after it.
// Gives true when the line is finished (an EQU was handled).
bool label_step(Context& ctx, const FileState& file, LineState& line);

// Defines (first pass) or updates (output passes) the label that the word
// names: a local one, after the last global label; a global one, which opens
// the scope of the local labels after it when opens_scope is set. Gives the
// label, nullptr when it is redefined or missing (reported).
LabelNode* define_label_word(Context& ctx, std::string_view word, std::uint16_t value, bool opens_scope);
