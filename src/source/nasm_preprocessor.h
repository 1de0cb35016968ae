// The preprocessor of the NASM language (--syntax=nasm): between the line
// reader and the statement assembler it reads each line as written, before
// folding: it handles the macros (%define and its kin, %assign, %macro,
// %rotate ...), %rep blocks, the conditions (%if and its kin), %error,
// %warning, %fatal, the string words, the context stack (%push, %pop), the
// frame words (%stacksize, %arg, %local), %line and %pragma, replaces the
// macros in the other lines and pastes their words, and hands every line it
// gives, folded, to the line handler. Macro names keep their case, as in NASM.
#pragma once

#include <memory>

#include "core/context.h"
#include "source/line_state.h"

// The preprocessor's state for a run: its macros and the %rep blocks being
// read. The driver owns it and reaches it through ctx.nasm.preprocessor.
class NasmPreprocessor {
 public:
  NasmPreprocessor();
  ~NasmPreprocessor();
  NasmPreprocessor(const NasmPreprocessor&) = delete;
  NasmPreprocessor& operator=(const NasmPreprocessor&) = delete;

  struct State;
  std::unique_ptr<State> state;
};

// Handles one line of the source once ctx.line_buffer holds it as read and
// ctx.line_number counts it.
using LineHandler = void (*)(Context& ctx, FileState& file);

// At the start of a pass: no macro defined, no %rep open.
void open_nasm_preprocessor(Context& ctx);

// At the end of a pass: a %rep still open is reported.
void close_nasm_preprocessor(Context& ctx);

// Preprocesses the line in ctx.line_buffer, as read (not folded), with
// ctx.line_number as %line numbers it while it does; gives every line it
// makes, folded, to `handle` in ctx.line_buffer, with
// ctx.nasm.line_taken set for the lines that only the preprocessor reads
// (listed, not assembled).
void nasm_preprocess_line(Context& ctx, FileState& file, LineHandler handle);
