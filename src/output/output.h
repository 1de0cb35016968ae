// The output binary and the listing file.
#pragma once

#include <cstdint>

#include "driver/context.h"

void emit_byte_to_output(Context& ctx, unsigned byte);

// The one path by which machine code leaves the assembler.
inline void emit_byte(Context& ctx, unsigned byte) {
  if (ctx.pass == Pass::output) emit_byte_to_output(ctx, byte);
  ++ctx.address;
}

// One listing line for the current source line.
void write_listing_line(Context& ctx, std::uint16_t line_address);

// Totals and the label table at the end of the listing.
void write_listing_summary(Context& ctx);
