#include "output/output.h"

#include "core/text.h"

namespace {

constexpr char hex_upper[] = "0123456789ABCDEF";

void put_hex(std::string& text, unsigned value, int digits, const char* alphabet) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += alphabet[(value >> shift) & 15];
}

// "%05lld": at least five digits with leading zeros.
void put_decimal(std::string& text, long long value) {
  char digits[24];
  int count = 0;
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text += '-';
  for (int pad = count; pad < 5; ++pad) text += '0';
  while (count > 0) text += digits[--count];
}

// One line per label, in ascending name order.
void list_labels(Context& ctx) {
  std::string text;
  for (const LabelNode* node : ctx.labels.in_order()) {
    text = format_text("%-20s %04x\n", node->name.c_str(), node->value);
    ctx.listing_file.write(text);
  }
}

}  // namespace

void emit_byte_to_output(Context& ctx, unsigned byte) {
  ListedBytes& listed = *ctx.listed_bytes;
  if (listed.count < listing_slots) listed.bytes[listed.count++] = static_cast<std::uint8_t>(byte);
  ctx.output_file.put(static_cast<unsigned char>(byte));
  ++ctx.byte_count;
}

void write_listing_line(Context& ctx, std::uint16_t line_address) {
  std::string text;
  text.reserve(32 + line_capacity);
  if (ctx.origin_pending) {
    text.append(6, ' ');
  } else {
    put_hex(text, line_address, 4, hex_upper);
    text.append(2, ' ');
  }
  const ListedBytes& listed = *ctx.listed_bytes;
  for (int slot = 0; slot < listed.count; ++slot) put_hex(text, listed.bytes[slot], 2, hex_upper);
  text.append(2 * (listing_slots - listed.count), ' ');
  text.append(2, ' ');
  put_decimal(text, ctx.line_number);
  text += ' ';
  text += ctx.line_buffer;
  text += '\n';
  ctx.listing_file.write(text);
}

void write_listing_summary(Context& ctx) {
  std::string text = "\n";
  put_decimal(text, ctx.error_count);
  text += " ERRORS FOUND\n";
  put_decimal(text, ctx.warning_count);
  text += " WARNINGS FOUND\n\n";
  put_decimal(text, ctx.byte_count);
  text += " PROGRAM BYTES\n\n";
  ctx.listing_file.write(text);
  if (!ctx.labels.empty()) {
    ctx.listing_file.write(format_text("%-20s VALUE/ADDRESS\n\n", "LABEL"));
    list_labels(ctx);
  }
}
