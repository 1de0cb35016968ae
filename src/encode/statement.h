// DB, DW and instruction statements.
#pragma once

#include "core/context.h"

// Assembles the statement whose word is in ctx.word, operands at ctx.cursor.
void assemble_statement(Context& ctx);
