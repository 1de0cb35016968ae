#include "core/scanner.h"

#include "core/diagnostics.h"

void read_word(Context& ctx) {
  const char* pos = skip_blanks(ctx.cursor);
  ctx.statement_start = pos;
  const char* start = pos;
  while (!in_class(static_cast<unsigned char>(*pos), word_end_class)) ++pos;
  ctx.word = std::string_view(start, static_cast<std::size_t>(pos - start));
  ctx.cursor = skip_blanks(pos);
}

void check_end_of_line(Context& ctx, const char* pos) {
  pos = skip_blanks(pos);
  if (*pos == '\0' || *pos == ';') return;
  message_extra_characters(ctx);
}
