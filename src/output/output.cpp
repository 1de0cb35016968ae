#include "output/output.h"

#include <array>
#include <cstring>
#include <string_view>

#include "core/labels.h"

// The listing is written field by field straight into the listing file's
// buffer: a program's listing has a line for every source line and a row for
// every label, and formatting calls would cost more than all the rest of it.
namespace {

constexpr std::size_t decimal_room = 20;  // a long long, its sign included
// address, eight bytes, two blanks, the line number, a blank, the text and a line feed
constexpr std::size_t listing_line_room = 6 + 2 * listing_slots + 2 + decimal_room + 1 + line_capacity + 1;
constexpr int label_column = 20;  // names are padded to it, as by "%-20s"

// Two hexadecimal digits of every byte value, upper case.
constexpr std::array<char, 512> hex_pairs = [] {
  std::array<char, 512> pairs{};
  for (int byte = 0; byte < 256; ++byte) {
    pairs[2 * byte] = "0123456789ABCDEF"[byte >> 4];
    pairs[2 * byte + 1] = "0123456789ABCDEF"[byte & 15];
  }
  return pairs;
}();

char* put_hex_byte(char* out, unsigned byte) {
  std::memcpy(out, &hex_pairs[2 * byte], 2);
  return out + 2;
}

// "%04x": four lower-case digits.
char* put_lower_hex_word(char* out, unsigned value) {
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = "0123456789abcdef"[(value >> shift) & 15];
  return out;
}

// The two decimal digits of every number below a hundred.
constexpr std::array<char, 200> decimal_pairs = [] {
  std::array<char, 200> pairs{};
  for (int number = 0; number < 100; ++number) {
    pairs[2 * number] = static_cast<char>('0' + number / 10);
    pairs[2 * number + 1] = static_cast<char>('0' + number % 10);
  }
  return pairs;
}();

// "%05lld": at least five digits with leading zeros.
char* put_decimal(char* out, long long value) {
  if (value >= 0 && value < 100000) {  // nearly every line number and total: five digits exactly
    const auto number = static_cast<unsigned>(value);
    const unsigned low = number % 10000;
    out[0] = static_cast<char>('0' + number / 10000);
    std::memcpy(out + 1, &decimal_pairs[2 * (low / 100)], 2);
    std::memcpy(out + 3, &decimal_pairs[2 * (low % 100)], 2);
    return out + 5;
  }
  char digits[decimal_room];
  int count = 0;
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *out++ = '-';
  for (int pad = count; pad < 5; ++pad) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* put_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// "%05lld <what>\n"
void write_total(OutputBuffer& listing, long long value, std::string_view what) {
  char* out = put_decimal(listing.room(decimal_room + what.size() + 2), value);
  *out++ = ' ';
  out = put_text(out, what);
  *out++ = '\n';
  listing.advance(out);
}

// One row per label, in ascending name order: "%-20s %04x\n". A name may be
// longer than a line, so it goes through the buffer's plain write.
void list_labels(Context& ctx) {
  OutputBuffer& listing = ctx.listing_file;
  for (const LabelNode* node : ctx.labels.in_order()) {
    listing.write(node->name());
    const int pad = label_column - static_cast<int>(node->name().size());
    char* out = listing.room(label_column + 6);
    if (pad > 0) {
      std::memset(out, ' ', static_cast<std::size_t>(pad));
      out += pad;
    }
    *out++ = ' ';
    out = put_lower_hex_word(out, node->value);
    *out++ = '\n';
    listing.advance(out);
  }
}

}  // namespace

void write_listing_line(Context& ctx, std::uint16_t line_address) {
  char* out = ctx.listing_file.room(listing_line_room);
  if (ctx.origin_pending) {
    std::memset(out, ' ', 6);
    out += 6;
  } else {
    out = put_hex_byte(out, line_address >> 8);
    out = put_hex_byte(out, line_address & 0xFF);
    out = put_text(out, "  ");
  }
  const ListedBytes& listed = *ctx.listed_bytes;
  for (int slot = 0; slot < listed.count; ++slot) out = put_hex_byte(out, listed.bytes[slot]);
  const std::size_t blanks = 2 * static_cast<std::size_t>(listing_slots - listed.count) + 2;
  std::memset(out, ' ', blanks);
  out = put_decimal(out + blanks, ctx.line_number);
  *out++ = ctx.nasm.expansion_origin.empty() ? ' ' : '+';  // a line that a macro or %rep made
  out = put_text(out, ctx.line_buffer);
  *out++ = '\n';
  ctx.listing_file.advance(out);
}

void write_listing_summary(Context& ctx) {
  OutputBuffer& listing = ctx.listing_file;
  listing.write("\n");
  write_total(listing, ctx.error_count, "ERRORS FOUND");
  write_total(listing, ctx.warning_count, "WARNINGS FOUND\n");
  write_total(listing, ctx.byte_count, "PROGRAM BYTES\n");
  if (!ctx.labels.empty()) {
    listing.write("LABEL                VALUE/ADDRESS\n\n");  // "%-20s VALUE/ADDRESS" of "LABEL"
    list_labels(ctx);
  }
}
