#include "source/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/diagnostics.h"
#include "core/line_records.h"
#include "core/origin.h"
#include "core/scanner.h"
#include "encode/matcher.h"
#include "encode/statement.h"
#include "output/output.h"
#include "source/conditional.h"
#include "source/include.h"
#include "source/label_step.h"
#include "source/line_state.h"
#include "source/nasm_line.h"
#include "source/nasm_preprocessor.h"
#include "source/placement.h"

namespace {

constexpr char ctrl_z = 26;
// Sixteen bytes handled as one value; GCC and Clang compile the operations to
// the machine's vector instructions where it has them.
typedef signed char Bytes16 __attribute__((vector_size(16)));
typedef unsigned char UnsignedBytes16 __attribute__((vector_size(16)));

// Of the result of a comparison (each byte all ones or zero), a bit a byte,
// the first byte lowest: one instruction where the machine has it.
unsigned byte_mask(Bytes16 marks) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(reinterpret_cast<__m128i>(marks)));
#else
  unsigned mask = 0;
  for (int i = 0; i < 16; ++i) mask |= (static_cast<unsigned>(marks[i]) & 1) << i;
  return mask;
#endif
}

// All ones in the first `count` bytes (0 to 16) and zero in the others: one
// load from where that many ones end.
Bytes16 first_bytes_of_block(int count) {
  static constexpr signed char ones_then_zeros[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  Bytes16 mask;
  std::memcpy(&mask, ones_then_zeros + 16 - count, 16);
  return mask;
}

// All ones where folding must decide on a byte: a quote, the comment mark,
// the end or a line feed. The quotes are 0x22 and 0x27: with bit 0 and 2
// set, they, 0x23 and 0x26 are 0x27, so '#' and '&' are taken too; with
// bit 1 and 3 set, 0, 2, 8 and the line feed are the line feed.
Bytes16 decisive_bytes(Bytes16 bytes) {
  return ((bytes | '\n') == '\n') | ((bytes | 5) == '\'') | (bytes == ';');
}

// All ones where a byte is a lower-case letter. Moved by 128 - 'a'
// (wrapping), 'a' to 'z' become the lowest 26 values of a signed byte, and no
// other byte does: one comparison.
Bytes16 lower_letters(Bytes16 bytes) {
  return reinterpret_cast<Bytes16>(reinterpret_cast<UnsignedBytes16>(bytes) + (128 - 'a')) < -128 + 26;
}

// Folds sixteen bytes at a time up to the first that may need a decision (a
// quote, the comment mark or the end; the other bytes that decisive_bytes
// takes too the caller folds as any other byte), reading no further than
// readable_end; gives where that run stops.
char* fold_plain_run(char* p, const char* readable_end) {
  for (; readable_end - p >= 16; p += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, p, 16);
    const Bytes16 lower = lower_letters(bytes);
    const unsigned stops = byte_mask(decisive_bytes(bytes));
    if (stops == 0) {
      bytes ^= lower & 0x20;
      std::memcpy(p, &bytes, 16);
      continue;
    }
    const int stop = std::countr_zero(stops);
    bytes ^= lower & first_bytes_of_block(stop) & 0x20;
    std::memcpy(p, &bytes, 16);
    return p + stop;
  }
  return p;
}

// Folds on from `p`, where fold_plain_run stopped in the line (its final
// line feed taken off): quoted text opens at a quote not preceded by a
// backslash and closes at the next such quote of the same kind; it and the
// comment keep their case. Gives where the comment begins, or else the end.
char* fold_line_on(char* line, char* p, const char* readable_end) {
  for (;;) {
    const char c = *p;
    if (c == '\0' || c == ';') break;
    if ((c == '\'' || c == '"') && (p == line || p[-1] != '\\')) {
      for (++p; *p != '\0' && !(*p == c && p[-1] != '\\'); ++p) {
      }
      if (*p == '\0') break;
    } else {
      *p = static_cast<char>(to_upper(static_cast<unsigned char>(c)));
    }
    p = fold_plain_run(p + 1, readable_end);
  }
  return p;
}

// Where the first repetition of a TIMES statement began, and what had been
// counted, said and read before it.
struct FirstRepetition {
  std::uint16_t address;
  long long errors;
  long long warnings;
  std::size_t held;   // of ctx.held_messages
  bool holding;       // whether messages were held before
  bool address_read;  // by the line before its statement
};

// The first of several repetitions holds its messages, so that the others
// can give them again.
FirstRepetition begin_first_repetition(Context& ctx) {
  const FirstRepetition first{ctx.address, ctx.error_count, ctx.warning_count, ctx.held_messages.size(),
                              ctx.holding_messages, ctx.address_read};
  ctx.address_read = false;
  ctx.holding_messages = true;
  return first;
}

// A repetition that read no $ gives the same bytes and messages as the one
// before it: the first's are put out `times` times more, unless an output
// pass cannot take them from the listed bytes (more than a listing line
// shows), or would have to copy messages into the listing. Gives whether
// it did; the first's messages are let through in any case.
bool repeat_first(Context& ctx, const FirstRepetition& first, std::uint16_t times) {
  const std::string messages = ctx.held_messages.substr(first.held);
  const auto size = static_cast<std::uint16_t>(ctx.address - first.address);
  const bool output = ctx.pass == Pass::output;
  const bool repeatable = !ctx.address_read && !ctx.abandon_pass &&
                          (!output || (size <= listing_slots && (messages.empty() || !ctx.listing_file.is_open())));
  ctx.address_read = ctx.address_read || first.address_read;
  if (!first.holding) {
    ctx.holding_messages = false;
    ctx.held_messages.resize(first.held);
    ctx.messages.write(messages);
  }
  if (!repeatable) return false;
  ctx.error_count += (ctx.error_count - first.errors) * times;
  ctx.warning_count += (ctx.warning_count - first.warnings) * times;
  const std::span<const std::uint8_t> bytes(ctx.listed_bytes->bytes, output ? size : 0);
  for (std::uint16_t i = 0; i < times; ++i) {
    if (first.holding) {
      ctx.held_messages.append(messages);
    } else if (!messages.empty()) {
      ctx.messages.write(messages);
    }
    if (output) emit_bytes(ctx, bytes);
  }
  if (!output) {
    ctx.address = static_cast<std::uint16_t>(ctx.address + size * times);
    if (ctx.records != nullptr) ctx.records->repeat_bytes(size, times);
  }
  return true;
}

// A statement on its own: the bytes that the same text gave before, when
// they followed from the text alone, else assembled (see core/statement_cache.h).
// Inlined into the reading loop, on the path of most lines: the call cost
// more than a twentieth of the first pass.
[[gnu::always_inline]] inline void single_statement(Context& ctx) {
  LineRecords* records = ctx.records;
  if (records == nullptr) return assemble_statement(ctx);
  const std::string_view text(ctx.statement_start, static_cast<std::size_t>(ctx.statement_end - ctx.statement_start));
  const StatementCache::Probe probe = records->probe_statement(text);
  if (const StatementCache::Bytes* bytes = LineRecords::known_statement(probe)) return emit_known_bytes(ctx, *bytes);
  // $ read before the statement stays read: only a line's start forgets it.
  const long long messages = ctx.error_count + ctx.warning_count;
  const LineRecords::Mark mark = records->mark();
  assemble_statement(ctx);
  if (!ctx.address_read && ctx.error_count + ctx.warning_count == messages) {
    records->learn_statement(probe, mark);
  }
}

// An ordinary statement, assembled once or, after TIMES, the counted number
// of times. Every repetition reads its text afresh so that $ moves on, unless
// the first read no $ (see repeat_first).
void ordinary_statement(Context& ctx, LineState& line) {
  settle_origin(ctx);
  line.repeat_count = 1;
  if (word_is(ctx, "TIMES") && !read_times_count(ctx, line)) return;
  line.line_address = ctx.address;
  start_listed_bytes(ctx);
  if (line.repeat_count == 0) return;
  if (line.repeat_count == 1) return single_statement(ctx);
  // The word and cursor already stand at the statement for its first repetition.
  const char* start = ctx.statement_start;
  const FirstRepetition first = begin_first_repetition(ctx);
  assemble_statement(ctx);
  if (repeat_first(ctx, first, line.repeat_count - 1)) return;
  for (--line.repeat_count; line.repeat_count != 0; --line.repeat_count) {
    ctx.cursor = start;
    read_word(ctx);
    assemble_statement(ctx);
  }
}

// Every word that conditional_directive, include_directive and
// placement_directive take, so that a statement word that is none of them
// passes them unasked: by its first character, the lengths of those words.
constexpr std::string_view directive_words[] = {"%IF",      "%IFDEF", "%IFNDEF", "%ELSE", "%ENDIF", "%INCLUDE",
                                                "INCBIN",   "USE16",  "CPU",     "ORG",   "ALIGN"};

constexpr std::array<std::uint32_t, 256> directive_lengths = [] {
  std::array<std::uint32_t, 256> lengths{};
  for (std::string_view word : directive_words) lengths[static_cast<unsigned char>(word[0])] |= 1u << word.size();
  return lengths;
}();

bool may_be_directive(std::string_view word) {
  return word.size() < 32 && (directive_lengths[static_cast<unsigned char>(word[0])] >> word.size() & 1) != 0;
}

// Gives whether the line was empty, skipped, an EQU, or a statement after a
// label or none: whether putting out its bytes again, and opening the scope
// of its label, would do all that it did.
bool dispatch(Context& ctx, FileState& file, LineState& line) {
  if (current_word(ctx).empty()) return true;
  const bool labelled = last_word_char(ctx) == ':';
  if (labelled && label_step(ctx, file, line)) return true;
  const bool directive = !current_word(ctx).empty() && may_be_directive(current_word(ctx));
  if (directive && conditional_directive(ctx, file)) return false;
  if (is_skipping(file)) return !labelled;  // a skipped label still opens a scope
  if (directive && (include_directive(ctx, line) || placement_directive(ctx, line))) return false;
  ordinary_statement(ctx, line);
  return true;
}

// What every line does after its statement: its listing line is written,
// then the file it includes is read.
void finish_line(Context& ctx, const LineState& line) {
  if (ctx.pass == Pass::output && ctx.listing_file.is_open()) write_listing_line(ctx, line.line_address);
  if (line.pending_include != PendingInclude::none) run_pending_include(ctx, line);
}

// A line of the NASM language in ctx.line_buffer, as its preprocessor hands it over.
void nasm_handle_line(Context& ctx, FileState&) {
  LineState line;
  line.line_address = ctx.address;
  start_listed_bytes(ctx);
  nasm_line(ctx, line);
  finish_line(ctx, line);
}

// A line of the default language in ctx.line_buffer, folded up to `folded`
// as it was read (see take_line): folded on, its statement read without the
// comment, which the listing shows.
void assemble_line(Context& ctx, FileState& file, char* folded) {
  char* const comment = *folded == ';' || *folded == '\0'
                            ? folded
                            : fold_line_on(ctx.line_buffer, folded, ctx.line_buffer + sizeof ctx.line_buffer);
  ctx.statement_end = statement_end(ctx.line_buffer, comment);
  ctx.cut_byte = *ctx.statement_end;
  *ctx.statement_end = '\0';
  LineState line;
  line.line_address = ctx.address;
  start_listed_bytes(ctx);
  ctx.cursor = ctx.line_buffer;
  read_word(ctx);
  const bool origin_was_pending = ctx.origin_pending;
  ctx.address_read = false;
  const bool statement = dispatch(ctx, file, line);
  // A replay settles no origin; before the origin is settled, $ and $$
  // hold what the pass before left in them.
  if (ctx.pass == Pass::first && ctx.records != nullptr) {
    ctx.records->end_line(statement && ctx.origin_pending == origin_was_pending &&
                          !(origin_was_pending && ctx.address_read));
  }
  *ctx.statement_end = ctx.cut_byte;
  ctx.cut_byte = '\0';
  finish_line(ctx, line);
}

// A line of the default language: recorded in the first pass; in an output
// pass, one that replay_lines left is assembled, its record taken to keep
// the records in step with the lines.
void default_line(Context& ctx, FileState& file, std::size_t length, std::uint64_t text_hash, char* folded) {
  if (ctx.records != nullptr) {
    static_assert(line_capacity <= LineRecord::max_text_length);
    const std::uint64_t text_key = line_key(text_hash, length);
    if (ctx.pass == Pass::output) {
      ctx.records->pass_line(text_key, is_skipping(file));
    } else {
      ctx.records->begin_line(text_key, is_skipping(file), ctx.origin_pending, ctx.address, ctx.start_address);
    }
  }
  assemble_line(ctx, file, folded);
}

// What take_line gives in place of a length when the file has ended.
constexpr std::size_t file_ended = static_cast<std::size_t>(-1);

// The line rules for any text, near its end or not plain.
std::size_t take_any_line(std::string_view text, std::size_t& pos, char* line, bool plain) {
  const std::size_t limit = std::min<std::size_t>(line_capacity, text.size() - pos);
  const char* start = text.data() + pos;
  const char* end = static_cast<const char*>(std::memchr(start, '\n', limit));
  const std::size_t span = end != nullptr ? static_cast<std::size_t>(end - start) + 1 : limit;
  if (plain || (std::memchr(start, '\r', span) == nullptr && std::memchr(start, ctrl_z, span) == nullptr)) {
    std::memcpy(line, start, span);
    line[span] = '\0';
    pos += span;
    return span != 0 ? span : file_ended;
  }
  std::size_t stored = 0;
  int taken = 0;
  bool ended_by_ctrl_z = false;
  for (; taken < line_capacity && pos < text.size(); ++taken) {
    const char c = text[pos++];
    if (c == '\r') continue;
    if (c == ctrl_z) {
      ended_by_ctrl_z = true;
      break;
    }
    line[stored++] = c;
    if (c == '\n') break;
  }
  line[stored] = '\0';
  return stored != 0 || (!ended_by_ctrl_z && taken == line_capacity) ? stored : file_ended;
}

// Where a line ends in a plain text, read sixteen bytes at a time: the
// blocks are copied to `line` whole (so it must hold line_capacity + 1
// bytes), and the text must hold a whole block beyond the longest line.
// Gives the number of bytes taken, with `hash` set to their hash. With
// `folded` given, the line is also folded as it is copied, as fold_line
// folds it up to the first byte that it must decide on (a quote, the
// comment mark, a NUL or the line feed; a few others too, see
// decisive_bytes), which `folded` is set to, and its line feed is taken
// off; the hash is that of the bytes as read all the same.
constexpr std::size_t block_reach = (line_capacity / 16 + 1) * 16;

[[gnu::always_inline]] inline std::size_t take_plain_line(const char* start, char* line, std::uint64_t& hash,
                                                          char** folded) {
  LineHash text_hash;
  const auto add_to_hash = [&text_hash](Bytes16 bytes) {
    std::uint64_t words[2];
    std::memcpy(words, &bytes, 16);
    text_hash.add(words[0], words[1]);
  };
  std::size_t at = 0;
  Bytes16 bytes;
  if (folded != nullptr) {
    for (;; at += 16) {
      std::memcpy(&bytes, start + at, 16);
      const Bytes16 lower = lower_letters(bytes) & 0x20;
      if (const unsigned stops = byte_mask(decisive_bytes(bytes)); stops != 0) {
        const int stop = std::countr_zero(stops);
        *folded = line + std::min<std::size_t>(at + stop, line_capacity);
        const Bytes16 folded_bytes = bytes ^ (lower & first_bytes_of_block(stop));
        std::memcpy(line + at, &folded_bytes, 16);
        break;
      }
      const Bytes16 folded_bytes = bytes ^ lower;
      std::memcpy(line + at, &folded_bytes, 16);
      if (at + 16 > line_capacity) {
        *folded = line + line_capacity;
        break;
      }
      add_to_hash(bytes);
    }
  } else {
    std::memcpy(&bytes, start, 16);
    std::memcpy(line, &bytes, 16);
  }
  // The block at `at` is stored; the line ends in it or in one after it.
  for (;;) {
    if (const unsigned ends = byte_mask(bytes == '\n'); ends != 0 || at + 16 > line_capacity) {
      const std::size_t count =
          std::min<std::size_t>(ends != 0 ? std::countr_zero(ends) + 1 : 16, line_capacity - at);
      add_to_hash(bytes & first_bytes_of_block(static_cast<int>(count)));
      const std::size_t span = at + count;
      line[span] = '\0';
      if (folded != nullptr && line[span - 1] == '\n') line[span - 1] = '\0';
      hash = text_hash.value(span);
      return span;
    }
    add_to_hash(bytes);
    at += 16;
    std::memcpy(&bytes, start + at, 16);
    std::memcpy(line + at, &bytes, 16);
  }
}

// take_line's way for a text near its end or not plain: out of the reading
// loop, which it rarely takes.
[[gnu::noinline]] std::size_t take_line_slowly(std::string_view text, std::size_t& pos, char* line, bool plain,
                                               std::uint64_t* hash, char** folded) {
  const std::size_t stored = take_any_line(text, pos, line, plain);
  if (hash != nullptr && stored != file_ended) {
    static_assert(line_slack >= 16);  // the hash reads the line's last block whole
    *hash = line_hash(line, stored);
    if (folded != nullptr) {
      if (stored != 0 && line[stored - 1] == '\n') line[stored - 1] = '\0';
      *folded = fold_plain_run(line, line + line_capacity + 1);
    }
  }
  return stored;
}

// The line rules, giving the number of characters stored, or file_ended,
// and with `hash` given, the hash of what was stored. A text known to hold
// no CR and no Ctrl-Z is cut at its line feeds directly. A Ctrl-Z, or the
// end of the text, with nothing stored before it ends the file; a whole
// line limit of carriage returns is an empty line, and the file goes on.
// With `folded` given (and `hash`), the line is folded as take_plain_line
// folds it, at least up to *folded, where the first byte that folding must
// decide on stands, and its line feed taken off (so `line` must be readable
// for line_capacity + 1 bytes).
// Inlined into the loops that take lines: the call alone cost a fifth of
// the reading loop's work.
[[gnu::always_inline]] inline std::size_t take_line(std::string_view text, std::size_t& pos, char* line, bool plain,
                                                    std::uint64_t* hash, char** folded = nullptr) {
  if (plain && hash != nullptr && text.size() - pos >= block_reach) {
    const std::size_t span = take_plain_line(text.data() + pos, line, *hash, folded);
    pos += span;
    return span;
  }
  return take_line_slowly(text, pos, line, plain, hash, folded);
}

// The lines of a source file. A file in memory is read where it lies; any
// other through a window that always holds the next line whole, so that
// memory stays the same whatever the file's size.
class SourceLines {
 public:
  explicit SourceLines(InputFile& input) : input_(input) {
    if (const std::optional<std::string_view> whole = input.contents()) {
      text_ = *whole;
      plain_ = is_plain(text_);
      at_end_ = true;
    } else {
      window_.reset(new char[window_size]);
    }
  }

  // Reads the next line into `line` and its hash into `hash`; gives its
  // length, file_ended when the file has ended.
  std::size_t next(char* line, std::uint64_t& hash) { return next_slowly(line, hash, nullptr); }
  // The same, the line folded as it is read, up to `folded` (see take_line).
  // Only a plain text with a block beyond the longest line at hand is read
  // in the reading loop.
  std::size_t next_folded(char* line, std::uint64_t& hash, char*& folded) {
    if (plain_ && text_.size() - pos_ >= block_reach) {
      const std::size_t span = take_plain_line(text_.data() + pos_, line, hash, &folded);
      pos_ += span;
      return span;
    }
    return next_slowly(line, hash, &folded);
  }

  // The next line, unread: its text (with a block readable beyond it), its
  // length and the key of its text (see line_key) as `next` would give them,
  // and the number of bytes of the text it takes.
  struct LineAhead {
    const char* text;
    std::size_t length;
    std::uint64_t key;
    std::size_t span;
  };
  // For a line whose record says it was `length` bytes long: the line ahead,
  // false when the file has ended. Where the text is plain and holds the
  // longest line and a block beyond it, and a line of that length would end
  // there (at a line feed, or at the length limit), `length` bytes are
  // hashed where they lie: a text changed since would hash otherwise. Else
  // the line is read into `line` (which must hold as much) as `next` reads
  // it. `pass` then passes the line.
  bool peek(char* line, std::size_t length, LineAhead& ahead) {
    if (text_.size() - pos_ < line_capacity && !at_end_) refill();
    const char* const start = text_.data() + pos_;
    if (plain_ && text_.size() - pos_ >= line_capacity + 16 && length != 0 &&
        (start[length - 1] == '\n' || length == line_capacity)) {
      ahead = {start, length, line_key(line_hash(start, length), length), length};
      return true;
    }
    std::size_t pos = pos_;
    std::uint64_t hash;
    const std::size_t stored = take_line(text_, pos, line, plain_, &hash);
    if (stored == file_ended) return false;
    ahead = {line, stored, line_key(hash, stored), pos - pos_};
    return true;
  }
  void pass(const LineAhead& ahead) { pos_ += ahead.span; }

 private:
  static constexpr std::size_t window_size = 1 << 15;

  static bool is_plain(std::string_view text) {
    return std::memchr(text.data(), '\r', text.size()) == nullptr &&
           std::memchr(text.data(), ctrl_z, text.size()) == nullptr;
  }

  // Kept out of the reading loop, which takes it near the window's end, and
  // for the NASM language's raw lines.
  [[gnu::noinline]] std::size_t next_slowly(char* line, std::uint64_t& hash, char** folded) {
    if (text_.size() - pos_ < line_capacity && !at_end_) refill();
    return take_line(text_, pos_, line, plain_, &hash, folded);
  }

  // Moves what is left of the window to its start and reads on behind it.
  void refill() {
    std::size_t end = text_.size() - pos_;
    if (end != 0) std::memmove(window_.get(), text_.data() + pos_, end);
    pos_ = 0;
    while (end < line_capacity && !at_end_) {
      const std::size_t got = input_.read(reinterpret_cast<unsigned char*>(window_.get() + end), window_size - end);
      if (got == 0) at_end_ = true;
      end += got;
    }
    text_ = std::string_view(window_.get(), end);
    plain_ = is_plain(text_);
  }

  InputFile& input_;
  std::unique_ptr<char[]> window_;  // none for a file in memory; only the bytes read are ever looked at
  std::string_view text_;           // the bytes at hand: the whole file, or what the window holds
  std::size_t pos_ = 0;             // where the next line starts in text_
  bool at_end_ = false;             // nothing is left to read beyond text_
  bool plain_ = false;              // text_ holds no CR and no Ctrl-Z
};

// A replayed line's listing line, with the bytes listed: its text folded as it is copied.
void list_replayed_line(Context& ctx, std::uint16_t line_address, const SourceLines::LineAhead& line) {
  static_assert(sizeof ctx.line_buffer >= line_capacity + 16);  // fold_line_into reads a block past the line
  end_listing_line(ctx, fold_line_into(begin_listing_line(ctx, line_address), line.text, line.length));
}

// An output pass takes the lines ahead that do what they did in the first
// pass in one step (see core/line_records.h): their texts are hashed where
// they lie, the bytes of those that follow each other in the records put out
// at once, and the scope their labels open set once; a deferred line's
// statement is encoded for the value of its label, unless its bytes were
// set to it. Each is listed when a listing is written. It stops before the
// first line that is to be assembled.
template <bool listing>
void replay_lines(Context& ctx, const FileState& file, SourceLines& lines) {
  LineRecords& records = *ctx.records;
  const bool skipping = is_skipping(file);
  std::uint16_t address = ctx.address;
  std::span<const std::uint8_t> first_bytes;  // of the lines taken since bytes were last put out
  std::size_t byte_count = 0;
  const LabelNode* scope = nullptr;
  while (records.replayable_ahead()) {
    SourceLines::LineAhead line;
    if (!lines.peek(ctx.line_buffer, records.length_ahead(), line)) break;
    const LineRecord* record = records.take_replayable(line.key, skipping, ctx.origin_pending, address, ctx.start_address);
    if (record == nullptr) break;
    lines.pass(line);
    ++ctx.line_number;
    if (record->opens_scope) scope = records.defined_label();
    if (record->deferred) {
      const LineRecords::Deferral& deferral = records.take_deferral();
      if (deferral.rows != nullptr) {
        if (byte_count != 0) emit_bytes(ctx, std::span<const std::uint8_t>(first_bytes.data(), byte_count));
        byte_count = 0;
        start_listed_bytes(ctx);
        encode_lone_value(ctx, *deferral.rows, deferral.label->value);
        if constexpr (listing) list_replayed_line(ctx, address, line);
        address = ctx.address;
        continue;
      }
    }
    const std::span<const std::uint8_t> bytes = records.bytes_of(*record);
    if (byte_count == 0) first_bytes = bytes;
    if constexpr (listing) {
      ListedBytes& listed = *ctx.listed_bytes;
      listed.count = static_cast<int>(std::min<std::size_t>(bytes.size(), listing_slots));
      std::copy_n(bytes.begin(), listed.count, listed.bytes);
      list_replayed_line(ctx, address, line);
    }
    byte_count += bytes.size();
    address = static_cast<std::uint16_t>(address + bytes.size());
  }
  if (scope != nullptr) ctx.global_label.assign(scope->name());
  if (byte_count != 0) emit_bytes(ctx, std::span<const std::uint8_t>(first_bytes.data(), byte_count));
}

}  // namespace

bool next_source_line(std::string_view text, std::size_t& pos, char* line) {
  return take_line(text, pos, line, false, nullptr) != file_ended;
}

char* fold_line(char* line) {
  const std::size_t length = std::strlen(line);
  return fold_line(line, length, length + 1);
}

char* fold_line(char* line, std::size_t length, std::size_t capacity) {
  char* end = line + length;
  if (end != line && end[-1] == '\n') *--end = '\0';
  const char* const readable_end = line + capacity;
  return fold_line_on(line, fold_plain_run(line, readable_end), readable_end);
}

namespace {

// fold_line_into's steps, on `line` from `at` up to `end` and into `out` at
// the same offsets, sixteen bytes at a time; each gives the offset where it
// stopped, `end` when it met nothing before it. Folding stops where
// fold_plain_run would; the bytes of the last block after that are written
// too, folded, and left for the next step to write again. Copying as it is
// stops at the first NUL or `mark`.
std::size_t fold_run_into(char* out, const char* line, std::size_t at, std::size_t end) {
  for (; at < end; at += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, line + at, 16);
    const Bytes16 folded = bytes ^ (lower_letters(bytes) & 0x20);
    std::memcpy(out + at, &folded, 16);
    if (const unsigned stops = byte_mask(decisive_bytes(bytes)); stops != 0) {
      return std::min(at + static_cast<std::size_t>(std::countr_zero(stops)), end);
    }
  }
  return end;
}

std::size_t copy_to_mark(char* out, const char* line, std::size_t at, std::size_t end, char mark) {
  for (; at < end; at += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, line + at, 16);
    std::memcpy(out + at, &bytes, 16);
    if (const unsigned marks = byte_mask((bytes == 0) | (bytes == mark)); marks != 0) {
      return std::min(at + static_cast<std::size_t>(std::countr_zero(marks)), end);
    }
  }
  return end;
}

}  // namespace

char* fold_line_into(char* out, const char* line, std::size_t length) {
  const std::size_t end = length != 0 && line[length - 1] == '\n' ? length - 1 : length;
  std::size_t at = 0;
  for (;;) {
    at = fold_run_into(out, line, at, end);
    if (at == end || line[at] == '\0') break;
    const char c = line[at];
    if (c == ';') {
      at = copy_to_mark(out, line, at, end, '\0');
      break;
    }
    if ((c == '\'' || c == '"') && (at == 0 || line[at - 1] != '\\')) {
      do {
        at = copy_to_mark(out, line, at + 1, end, c);
      } while (at != end && line[at] == c && line[at - 1] == '\\');
      if (at == end || line[at] == '\0') break;
    }
    ++at;  // the closing quote, or a byte that only looked decisive, as it is
  }
  return out + at;
}

// A comment is often set off from its statement by a long run of spaces,
// passed sixteen at a time; the byte nearest the comment that is no space
// is the highest marked in the block that holds it.
char* statement_end(char* line, char* end) {
  if (*end != ';') return end;
  for (; end - line >= 16; end -= 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, end - 16, 16);
    if (const unsigned others = byte_mask(bytes != ' '); others != 0) {
      end -= std::countl_zero(others) - 16;
      break;
    }
  }
  while (end != line && is_blank(static_cast<unsigned char>(end[-1]))) --end;
  return end;
}

void assemble_file(Context& ctx, const std::string& name) {
  // Both bounds end the pass at once: a file that includes itself twice, or
  // a tree of files that each include the next twice, would otherwise open
  // 2^64 or 2^40 files.
  if (ctx.include_depth > 0 && ++ctx.includes_opened > include_count_limit) {
    message(ctx, format_text("Error: more than %lld files included in one pass\n", include_count_limit));
    ctx.abandon_pass = true;
    return;
  }
  const bool too_deep = ctx.include_depth >= include_depth_limit;
  std::string opened;
  InputFiles::Opened input = too_deep ? InputFiles::Opened{nullptr, InputFiles::Refusal::cannot_open}
                                      : open_input_file(ctx, name, opened);
  if (input.refusal == InputFiles::Refusal::cannot_open) {
    message_cannot_open(ctx, name);
    if (too_deep) ctx.abandon_pass = true;
    return;
  }
  if (input.file == nullptr) return;
  std::string saved_name = std::move(ctx.source_name);
  const long long saved_line_number = ctx.line_number;
  ctx.source_name = std::move(opened);
  ctx.line_number = 0;
  ctx.global_label.clear();
  ++ctx.include_depth;
  FileState file;
  SourceLines lines(*input.file);
  const bool replays = ctx.pass == Pass::output && ctx.records != nullptr;
  const bool listing = ctx.listing_file.is_open();
  while (!ctx.abandon_pass) {
    if (replays) listing ? replay_lines<true>(ctx, file, lines) : replay_lines<false>(ctx, file, lines);
    std::uint64_t text_hash;
    if (ctx.nasm.enabled) {
      if (lines.next(ctx.line_buffer, text_hash) == file_ended) break;
      ++ctx.line_number;
      nasm_preprocess_line(ctx, file, nasm_handle_line);
    } else {
      char* folded;
      const std::size_t length = lines.next_folded(ctx.line_buffer, text_hash, folded);
      if (length == file_ended) break;
      ++ctx.line_number;
      default_line(ctx, file, length, text_hash, folded);
    }
  }
  --ctx.include_depth;
  ctx.line_number = saved_line_number;
  ctx.inputs.close(ctx.files, ctx.source_name, std::move(input.file));
  ctx.source_name = std::move(saved_name);
}
