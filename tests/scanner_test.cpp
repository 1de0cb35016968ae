// The statement scanner: character classes, statement words and the
// end-of-line check, on a bare Context.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/scanner.h"

namespace {

// The zero fill supplies the NUL that ends the text, since memcpy copies only the characters, and
// it also wipes what an earlier load left behind. A failed ASSERT_LE returns from this helper
// alone, so the calling test would carry on with the line not loaded.
void load_line(Context& ctx, const std::string& text) {
  ASSERT_LE(text.size(), static_cast<std::size_t>(line_capacity));
  std::memset(ctx.line_buffer, 0, sizeof ctx.line_buffer);
  std::memcpy(ctx.line_buffer, text.data(), text.size());
  ctx.cursor = ctx.line_buffer;
}

// Runs through all 256 codes, so a character wrongly added to a class fails just as a missing one
// does. Digits are the one difference between the two name classes: '7' may continue a name but
// not start it, while '_' and '.' may do both.
TEST(ScannerClasses, EveryByteBelongsToTheDocumentedClassOnly) {
  const std::string blanks = "\t\n\v\f\r ";
  const std::string names =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.";
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    const bool blank = code != 0 && blanks.find(c) != std::string::npos;
    const bool name = code != 0 && names.find(c) != std::string::npos;
    const bool name_start = name && !(c >= '0' && c <= '9');
    EXPECT_EQ(is_blank(static_cast<unsigned char>(code)), blank) << "code " << code;
    EXPECT_EQ(is_name_char(static_cast<unsigned char>(code)), name) << "code " << code;
    EXPECT_EQ(starts_name(static_cast<unsigned char>(code)), name_start) << "code " << code;
  }
}

// The stop is an offset from the start of the text. In the row of six blanks it is 6, the index of
// the NUL.
TEST(ScannerClasses, SkipBlanksStopsAtNulCommentAndHighBytes) {
  struct Case {
    std::string text;
    std::size_t stop;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {" \t\v\f\r\n", 6},  // ends on the NUL, never beyond
      {"  ;x", 2},
      {" \x80 ", 1},
      {"\xA0X", 0},  // a non-breaking space of Latin-1 is no blank
      {"X  ", 0},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    EXPECT_EQ(skip_blanks(text.c_str()) - text.c_str(), static_cast<long>(c.stop))
        << "text '" << c.text << "'";
  }
}

// Each row reads every word of a line in turn: the words, then where
// statement_start and cursor stand after the last read (which gives "").
TEST(ScannerWords, ReadWordSplitsLinesAtBlanksAndComments) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
    std::size_t final_start;
    std::size_t final_cursor;
  };
  const std::vector<Case> cases = {
      {"", {}, 0, 0},
      {"   \t ", {}, 5, 5},
      {"   ; only a comment", {}, 3, 3},
      {";", {}, 0, 0},
      {"START:MOV AX,1", {"START:MOV", "AX,1"}, 14, 14},
      {"START: MOV AX,1", {"START:", "MOV", "AX,1"}, 15, 15},
      {"MOV AX,BX ; copy", {"MOV", "AX,BX"}, 10, 10},
      {"NOP;x", {"NOP"}, 3, 3},
      {"\fMOV\vAX\r", {"MOV", "AX"}, 8, 8},
      {"DB\x80\xFF 1", {"DB\x80\xFF", "1"}, 6, 6},
      {"%INCLUDE \"two words.asm\"", {"%INCLUDE", "\"two", "words.asm\""}, 24, 24},
      {"A,B:'C'[D]+E", {"A,B:'C'[D]+E"}, 12, 12},
      {"    ", {}, 4, 4},
      {"        ", {}, 8, 8},
      {"     \t  NOP    X", {"NOP", "X"}, 16, 16},
      {"         ;    x", {}, 9, 9},
  };
  // Each row gets a fresh stream and Context, so no position or message carries over to the next.
  for (const Case& c : cases) {
    std::ostringstream messages;
    Context ctx(messages);
    load_line(ctx, c.line);
    for (const std::string& expected : c.words) {
      read_word(ctx);
      EXPECT_EQ(current_word(ctx), expected) << "line '" << c.line << "'";
    }
    // One read more than there are words must give an empty word and leave both pointers where
    // scanning stopped. For "MOV AX,BX ; copy" the second word ends at 9, the blank is skipped,
    // and both stay at 10, on the semicolon.
    read_word(ctx);
    EXPECT_EQ(current_word(ctx), "") << "line '" << c.line << "'";
    EXPECT_EQ(ctx.statement_start - ctx.line_buffer, static_cast<long>(c.final_start))
        << "line '" << c.line << "'";
    EXPECT_EQ(ctx.cursor - ctx.line_buffer, static_cast<long>(c.final_cursor))
        << "line '" << c.line << "'";
    EXPECT_EQ(messages.str(), "");
  }
}

// A read also skips the blanks behind its word: after MOV, which fills 11 to 13, the cursor is
// already at 17, on the operands.
TEST(ScannerWords, ReadWordLeavesCursorOnTheOperandsAndStartOnTheWord) {
  std::ostringstream messages;
  Context ctx(messages);
  load_line(ctx, "  LABEL:\t  MOV   AX,BX ; copy");
  read_word(ctx);
  EXPECT_EQ(current_word(ctx), "LABEL:");
  EXPECT_EQ(ctx.statement_start - ctx.line_buffer, 2);
  EXPECT_EQ(last_word_char(ctx), ':');
  // Dropping the colon shortens only the current word; the next read still goes on from the cursor
  // and finds MOV.
  drop_last_word_char(ctx);
  EXPECT_EQ(current_word(ctx), "LABEL");

  read_word(ctx);
  EXPECT_EQ(current_word(ctx), "MOV");
  EXPECT_EQ(ctx.statement_start - ctx.line_buffer, 11);
  EXPECT_STREQ(ctx.cursor, "AX,BX ; copy");
}

// The upper limit that load_line accepts: the word has line_capacity characters, and the cursor
// must end right behind the last one.
TEST(ScannerWords, AWordCanFillAWholeLine) {
  std::ostringstream messages;
  Context ctx(messages);
  const std::string longest(line_capacity, 'W');
  load_line(ctx, longest);
  read_word(ctx);
  EXPECT_EQ(current_word(ctx), longest);
  EXPECT_EQ(ctx.cursor - ctx.line_buffer, line_capacity);
}

TEST(ScannerEndOfLine, OnlyBlanksAndACommentMayFollowAStatement) {
  struct Case {
    std::string rest;
    bool extra;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"   ", false},
      {" \t\f\v\r\n", false},
      {"; comment", false},
      {"  ;", false},
      {"X", true},
      {"  2", true},
      {" ,", true},
      {"\"", true},
      {"\x80", true},
      {" \xE9 ; a Latin-1 letter is no blank", true},
  };
  for (const Case& c : cases) {
    std::ostringstream messages;
    Context ctx(messages);
    ctx.line_number = 42;
    load_line(ctx, c.rest);
    // The place to check from is passed as an argument, here the start of the buffer, so the whole
    // row counts as what follows a statement.
    check_end_of_line(ctx, ctx.line_buffer);
    EXPECT_EQ(messages.str(), c.extra ? "Error: extra characters at end of line 42\n" : "")
        << "rest '" << c.rest << "'";
    EXPECT_EQ(ctx.error_count, c.extra ? 1 : 0) << "rest '" << c.rest << "'";
    EXPECT_EQ(ctx.warning_count, 0);
  }
}

// In "DB 1 2" offset 4 is the blank before the stray 2, and offset 6 is the terminating NUL. The
// first two calls therefore report an error each and the third adds nothing, which leaves the
// count at 2.
TEST(ScannerEndOfLine, EachReportCountsAndCarriesTheCurrentLineNumber) {
  std::ostringstream messages;
  Context ctx(messages);
  load_line(ctx, "DB 1 2");
  ctx.line_number = 7;
  check_end_of_line(ctx, ctx.line_buffer + 4);
  ctx.line_number = 70000;  // beyond a 16-bit line counter
  check_end_of_line(ctx, ctx.line_buffer + 4);
  check_end_of_line(ctx, ctx.line_buffer + 6);
  EXPECT_EQ(messages.str(),
            "Error: extra characters at end of line 7\n"
            "Error: extra characters at end of line 70000\n");
  EXPECT_EQ(ctx.error_count, 2);
  EXPECT_EQ(ctx.warning_count, 0);
}

// '@', '[', '`' and '{' are the direct neighbours of the two ASCII letter ranges, so a bound that
// is off by one shows up here. Bytes from 0x80 up must stay as they are, even where Latin-1 has a
// capital.
TEST(ScannerLowerCase, FoldsOnlyAsciiCapitals) {
  struct Case {
    std::string text;
    std::string lowered;
  };
  const std::vector<Case> cases = {
      {"COM", "com"},
      {"BiN", "bin"},
      {"", ""},
      {"@AZ[`az{", "@az[`az{"},
      {"EXE-1_.", "exe-1_."},
      {"\xC4\xD6\x80\xFF", "\xC4\xD6\x80\xFF"},
  };
  for (const Case& c : cases) {
    // The function changes its argument in place, so it works on a copy of the constant row.
    std::string text = c.text;
    to_lower_string(text);
    EXPECT_EQ(text, c.lowered);
  }
}

}  // namespace
