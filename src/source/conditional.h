// Conditional assembly: %IF, %IFDEF, %IFNDEF, %ELSE and %ENDIF.
#pragma once

#include "core/context.h"
#include "source/line_state.h"

inline bool is_skipping(const FileState& file) {
  return file.skip_level != -1 && file.if_level >= file.skip_level;
}

// Handles ctx.word when it is one of the five directives; gives false otherwise.
bool conditional_directive(Context& ctx, FileState& file);
