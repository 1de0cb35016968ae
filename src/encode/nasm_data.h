// Data of the NASM language (--syntax=nasm): DB, DW and DD, and RESB, RESW
// and RESD, which outside the .bss section reserve zeros.
#pragma once

#include <string_view>

#include "core/context.h"

// The size in bytes of the items of a data word (DB 1, RESW 2, ...); 0 for any other word.
int nasm_data_size(std::string_view word);

// Assembles the data statement of `word`, its operands at pos.
void assemble_nasm_data(Context& ctx, std::string_view word, const char* pos);
