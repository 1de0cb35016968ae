// Placement directives: USE16, CPU, ORG, ALIGN and the TIMES count.
#pragma once

#include "core/context.h"
#include "source/line_state.h"

// Handles ctx.word when it is USE16, CPU, ORG or ALIGN; gives false otherwise.
bool placement_directive(Context& ctx, LineState& line);

// Reads a TIMES count into line.repeat_count and the statement word after it.
// Gives false (after reporting) when the count cannot be used.
bool read_times_count(Context& ctx, LineState& line);
