#include "core/scanner.h"

#include <cstdint>
#include <cstring>

#include "core/diagnostics.h"

namespace {

// Lines are mostly indented by spaces, which are passed four at a time: the
// line buffer holds more than four bytes past the end of any line it holds,
// and the line's NUL ends the run at the latest.
static_assert(line_slack >= 4);

const char* skip_indentation(const char* pos) {
  constexpr std::uint32_t four_spaces = 0x20202020;
  for (std::uint32_t four = 0; std::memcpy(&four, pos, sizeof four), four == four_spaces;) pos += 4;
  return skip_blanks(pos);
}

}  // namespace

void read_word(Context& ctx) {
  const char* pos = ctx.cursor;
  if (is_blank(static_cast<unsigned char>(*pos))) pos = skip_indentation(pos);
  ctx.statement_start = pos;
  const char* start = pos;
  while (!in_class(static_cast<unsigned char>(*pos), word_end_class)) ++pos;
  ctx.word = std::string_view(start, static_cast<std::size_t>(pos - start));
  ctx.cursor = skip_blanks(pos);
}

LineRest rest_of_line(const Context& ctx) {
  if (ctx.cut_byte == '\0') return {ctx.cursor, {}, {}};
  const std::string_view cut(&ctx.cut_byte, 1);
  const char* after = ctx.statement_end + 1;
  if (ctx.cursor != ctx.statement_end) return {ctx.cursor, cut, after};
  // A cursor at the cut had passed the blanks before the comment too.
  if (!is_blank(static_cast<unsigned char>(ctx.cut_byte))) return {{}, cut, after};
  return {{}, {}, skip_blanks(after)};
}

void check_end_of_line(Context& ctx, const char* pos) {
  pos = skip_blanks(pos);
  if (*pos == '\0' || *pos == ';') return;
  message_extra_characters(ctx);
}
