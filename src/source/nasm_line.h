// The NASM language (--syntax=nasm): its line grammar, labels with or without
// a colon, EQU, TIMES, ALIGN and its directives, before the statement goes to
// the NASM instructions and data of encode/. Of the % words only %INCLUDE
// gets here, and stays the default language's: the preprocessor
// (source/nasm_preprocessor.h) has read the others.
#pragma once

#include "core/context.h"
#include "source/line_state.h"

// At the start of a pass: the CPU level and the origin as no line has set
// them, and the .text section open.
void open_nasm_pass(Context& ctx);

// At the end of a pass: lays the sections out for the next pass, and puts the
// .data section's bytes out after those of .text.
void close_nasm_pass(Context& ctx);

// Folds a line in place: upper case outside quoted text ('...', "...", and
// `...`, where a backslash escapes the next character) and the comment; a
// final line feed is removed.
void nasm_fold_line(char* line);

// Assembles the folded line in ctx.line_buffer.
void nasm_line(Context& ctx, LineState& line);
