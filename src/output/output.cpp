#include "output/output.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/labels.h"

// The listing is written field by field straight into the listing file's
// buffer: a program's listing has a line for every source line and a row for
// every label, and formatting calls would cost more than all the rest of it.
namespace {

constexpr std::size_t decimal_room = 20;  // a long long, its sign included
// The address, byte and gap columns before the line number: "0100  B409" and
// blanks up to two past the eighth byte.
constexpr std::size_t field_columns = 6 + 2 * listing_slots + 2;
constexpr std::size_t listing_line_room = field_columns + decimal_room + 1 + listing_text_room + 1;
constexpr std::size_t label_column = 20;  // names are padded to it, as by "%-20s"

// Spaces, copied over the blank columns of a line or a label row at once.
constexpr std::array<char, 32> blanks = [] {
  std::array<char, 32> spaces{};
  spaces.fill(' ');
  return spaces;
}();
static_assert(field_columns <= blanks.size() && label_column <= blanks.size());

// Two hexadecimal digits of every byte value, from `digits`.
constexpr std::array<char, 512> hex_pairs_of(const char* digits) {
  std::array<char, 512> pairs{};
  for (int byte = 0; byte < 256; ++byte) {
    pairs[2 * byte] = digits[byte >> 4];
    pairs[2 * byte + 1] = digits[byte & 15];
  }
  return pairs;
}
constexpr std::array<char, 512> hex_pairs = hex_pairs_of("0123456789ABCDEF");
constexpr std::array<char, 512> lower_hex_pairs = hex_pairs_of("0123456789abcdef");

char* put_hex_byte(char* out, unsigned byte) {
  std::memcpy(out, &hex_pairs[2 * byte], 2);
  return out + 2;
}

// "%04x": four lower-case digits.
char* put_lower_hex_word(char* out, unsigned value) {
  std::memcpy(out, &lower_hex_pairs[2 * (value >> 8 & 0xFF)], 2);
  std::memcpy(out + 2, &lower_hex_pairs[2 * (value & 0xFF)], 2);
  return out + 4;
}

// The four decimal digits of every number below ten thousand: the last
// four of a line number are one copy.
constexpr std::array<char, 40000> decimal_quads = [] {
  std::array<char, 40000> quads{};
  for (int number = 0; number < 10000; ++number) {
    for (int place = 3, rest = number; place >= 0; --place, rest /= 10) {
      quads[4 * number + place] = static_cast<char>('0' + rest % 10);
    }
  }
  return quads;
}();

// "%05lld" of a number that needs more than five digits, or a sign: its
// digits four at a time from the right, then the zeros before the first
// digit that counts dropped down to five digits.
[[gnu::noinline]] char* put_long_decimal(char* out, long long value) {
  if (value < 0) *out++ = '-';
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  char digits[decimal_room];  // the twenty digits of the largest magnitude, in groups of four
  std::size_t start = sizeof digits;
  do {
    start -= 4;
    std::memcpy(digits + start, &decimal_quads[4 * (magnitude % 10000)], 4);
    magnitude /= 10000;
  } while (magnitude != 0);
  while (sizeof digits - start > 5 && digits[start] == '0') ++start;
  if (sizeof digits - start < 5) *out++ = '0';  // one group of four
  const std::size_t count = sizeof digits - start;
  std::memcpy(out, digits + start, count);
  return out + count;
}

// "%05lld": at least five digits with leading zeros. Nearly every line
// number and total has five digits exactly, written here in place.
inline char* put_decimal(char* out, long long value) {
  if (static_cast<unsigned long long>(value) >= 100000) return put_long_decimal(out, value);
  const auto number = static_cast<unsigned>(value);
  const unsigned first = number / 10000;
  out[0] = static_cast<char>('0' + first);
  std::memcpy(out + 1, &decimal_quads[4 * (number - 10000 * first)], 4);
  return out + 5;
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

// One row per label, in ascending name order: "%-20s %04x\n". A name as
// long as the column or longer goes through the buffer's plain write, as it
// may be longer than a line.
void list_labels(Context& ctx) {
  OutputBuffer& listing = ctx.listing_file;
  for (const LabelNode* node : ctx.labels.in_order()) {
    const std::string_view name = node->name();
    char* out;
    if (name.size() < label_column) {
      out = listing.room(label_column + 6);
      std::memcpy(out, blanks.data(), label_column);
      std::memcpy(out, name.data(), name.size());
      out += label_column;
    } else {
      listing.write(name);
      out = listing.room(6);
    }
    *out++ = ' ';
    out = put_lower_hex_word(out, node->value);
    *out++ = '\n';
    listing.advance(out);
  }
}

}  // namespace

char* begin_listing_line(Context& ctx, std::uint16_t line_address) {
  char* const line = ctx.listing_file.room(listing_line_room);
  std::memcpy(line, blanks.data(), field_columns);
  if (!ctx.origin_pending) {
    put_hex_byte(line, line_address >> 8);
    put_hex_byte(line + 2, line_address & 0xFF);
  }
  const ListedBytes& listed = *ctx.listed_bytes;
  const int count = listed.count;  // read once: the stores below may alias it
  char* out = line + 6;
  for (int slot = 0; slot < count; ++slot) out = put_hex_byte(out, listed.bytes[slot]);
  out = put_decimal(line + field_columns, ctx.line_number);
  *out++ = ctx.nasm.expansion_origin.empty() ? ' ' : '+';  // a line that a macro or %rep made
  return out;
}

void write_listing_line(Context& ctx, std::uint16_t line_address) {
  end_listing_line(ctx, put_text(begin_listing_line(ctx, line_address), ctx.line_buffer));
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
