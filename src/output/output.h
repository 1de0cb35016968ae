// The output binary and the listing file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "core/context.h"
#include "core/line_records.h"

constexpr int listing_slots = 8;  // bytes of one line shown in the listing

// The first bytes that the current line put out, which its listing line shows.
struct ListedBytes {
  std::uint8_t bytes[listing_slots];
  int count = 0;
};

// A byte into the output file and the listed bytes of its line, in an output pass.
inline void emit_byte_to_output(Context& ctx, unsigned byte) {
  ListedBytes& listed = *ctx.listed_bytes;
  if (listed.count < listing_slots) listed.bytes[listed.count++] = static_cast<std::uint8_t>(byte);
  ctx.output_file.put(static_cast<unsigned char>(byte));
  ++ctx.byte_count;
}

// The one path by which machine code leaves the assembler.
inline void emit_byte(Context& ctx, unsigned byte) {
  if (ctx.pass == Pass::output) {
    emit_byte_to_output(ctx, byte);
  } else if (ctx.records != nullptr) {
    ctx.records->note_byte(byte);
  }
  ++ctx.address;
}

// In an output pass, bytes found before (those the first pass recorded for
// lines, or the first repetition's of a TIMES statement), put out at once as
// emit_byte would put them out one by one.
inline void emit_bytes(Context& ctx, std::span<const std::uint8_t> bytes) {
  ListedBytes& listed = *ctx.listed_bytes;
  const std::size_t listed_now = std::min<std::size_t>(bytes.size(), listing_slots - listed.count);
  if (listed_now != 0) std::memcpy(listed.bytes + listed.count, bytes.data(), listed_now);
  listed.count += static_cast<int>(listed_now);
  ctx.output_file.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  ctx.byte_count += static_cast<long long>(bytes.size());
  ctx.address = static_cast<std::uint16_t>(ctx.address + bytes.size());
}

// The bytes of a statement met before, which the line records looked up
// (see core/statement_cache.h), put out at once as emit_byte would put them
// out one by one.
inline void emit_known_bytes(Context& ctx, const StatementCache::Bytes& bytes) {
  if (ctx.pass == Pass::output) return emit_bytes(ctx, {bytes.bytes, bytes.count});
  ctx.records->note_bytes(bytes);
  ctx.address = static_cast<std::uint16_t>(ctx.address + bytes.count);
}

// Forgets the bytes listed so far: a new line, or a new statement on it, begins.
inline void start_listed_bytes(Context& ctx) { ctx.listed_bytes->count = 0; }

// One listing line for the current source line, with the text in ctx.line_buffer.
void write_listing_line(Context& ctx, std::uint16_t line_address);

// The same in two steps, for a caller that puts the text in place itself:
// begin_listing_line writes the fields before the text and gives where the
// text goes, with room for listing_text_room bytes; end_listing_line ends the
// line after the text, at `text_end`.
constexpr std::size_t listing_text_room = line_capacity + 16;  // a line, and a block written past it
char* begin_listing_line(Context& ctx, std::uint16_t line_address);
inline void end_listing_line(Context& ctx, char* text_end) {
  *text_end++ = '\n';
  ctx.listing_file.advance(text_end);
}

// Totals and the label table at the end of the listing.
void write_listing_summary(Context& ctx);
