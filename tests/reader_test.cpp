// The source file reader: line splitting, case folding, and whole runs that
// exercise line numbering, listing order and %INCLUDE.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "source/reader.h"
#include "support.h"

namespace {

TEST(ReaderFold, UpperCasesOutsideQuotesAndComments) {
  struct Case {
    std::string line;
    std::string folded;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"\n", ""},
      {"\tmov\tax, bx\n", "\tMOV\tAX, BX"},
      {"az{|}~`@[\\]^_", "AZ{|}~`@[\\]^_"},
      {"\xE4" "bc\xFF" "d\n", "\xE4" "BC\xFF" "D"},
      {"db \"Hi\\n\", 'x'\n", "DB \"Hi\\n\", 'x'"},
      {"mov al, ';' ; load", "MOV AL, ';' ; load"},
      {"db \"a;b\" ; Rest", "DB \"a;b\" ; Rest"},
      {"; Comment Only\n", "; Comment Only"},
      {"nop ; it's \"open", "NOP ; it's \"open"},
      {"'a' b", "'a' B"},
      {"\"Name\" b", "\"Name\" B"},
      {"db \"it's\", x", "DB \"it's\", X"},
      {"db 'say \"hi\"', x", "DB 'say \"hi\"', X"},
      {"db \"\"x", "DB \"\"X"},
      {"db 'a''b' c", "DB 'a''b' C"},
      {"%include \"Sub/File.asm\"", "%INCLUDE \"Sub/File.asm\""},
      // A backslash before a quote outside quoted text keeps it from opening.
      {"db \\'abc' x", "DB \\'ABC' x"},
      // Inside quoted text an escaped quote does not close it.
      {"db 'a\\'b', c", "DB 'a\\'b', C"},
      {"db \"C:\\\\\", x\n", "DB \"C:\\\\\", x"},
      // Unclosed quoted text runs to the end; the line feed still goes.
      {"db 'abc\n", "DB 'abc"},
      {"db \"Open ; not a comment\n", "DB \"Open ; not a comment"},
  };
  for (const Case& c : cases) {
    char line[line_capacity + 1] = {};
    std::memcpy(line, c.line.data(), c.line.size());
    fold_line(line);
    EXPECT_EQ(std::string(line), c.folded) << "line '" << c.line << "'";
  }
}

// Every byte outside quotes and comments is folded on its own merits, at
// every offset in a long line (where folding may work on several bytes at once).
TEST(ReaderFold, FoldsEveryByteCodeAtEveryOffset) {
  for (int code = 1; code < 256; ++code) {
    if (code == '\'' || code == '"' || code == ';' || code == '\n') continue;
    for (int offset = 0; offset < 24; ++offset) {
      std::string line(40, '0');
      line[offset] = static_cast<char>(code);
      std::string folded = line;
      if (code >= 'a' && code <= 'z') folded[offset] = static_cast<char>(code - 32);
      char buffer[line_capacity + 1] = {};
      std::memcpy(buffer, line.data(), line.size());
      fold_line(buffer);
      ASSERT_EQ(std::string(buffer), folded) << "code " << code << " at offset " << offset;
    }
  }
}

TEST(ReaderFold, LongLinesKeepQuotesAndCommentsWherever) {
  struct Case {
    std::string line;
    std::string folded;
  };
  const std::vector<Case> cases = {
      {"mov ax, 'abcdefghijklmnopq' + abcdefghijkl ; Keep This Comment\n",
       "MOV AX, 'abcdefghijklmnopq' + ABCDEFGHIJKL ; Keep This Comment"},
      {"abcdefgh'ijklmnop'qrstuvwx", "ABCDEFGH'ijklmnop'QRSTUVWX"},
      {"abcdefgh\"ijklmnop\"qrstuvwx;yzabcdefgh", "ABCDEFGH\"ijklmnop\"QRSTUVWX;yzabcdefgh"},
      {"abcdefg\\'hijklmnopqrst", "ABCDEFG\\'HIJKLMNOPQRST"},
      {"abcdefgh'ijklmn\\'opqrstuvwxyz' abcdefgh", "ABCDEFGH'ijklmn\\'opqrstuvwxyz' ABCDEFGH"},
      {"abcdefghijklmno;pqrstuvwxyz 'abc' \"def\"", "ABCDEFGHIJKLMNO;pqrstuvwxyz 'abc' \"def\""},
      {std::string(200, 'q') + "'" + std::string(54, 'q'), std::string(200, 'Q') + "'" + std::string(54, 'q')},
  };
  for (const Case& c : cases) {
    char line[line_capacity + 1] = {};
    std::memcpy(line, c.line.data(), c.line.size());
    fold_line(line);
    EXPECT_EQ(std::string(line), c.folded) << "line '" << c.line << "'";
  }
}

// Folding into another buffer gives what folding in place gives, up to the
// first NUL, reads and writes no more than the 16 bytes it may pass the line
// by (AddressSanitizer sees the buffers' ends), and leaves the line as it is.
// The lines put every byte that ends a run of plain text, alone and in
// pairs, at every offset around the first block ends, and at the end of a
// line of the longest length.
TEST(ReaderFold, IntoAnotherBufferAsInPlace) {
  std::vector<std::string> lines = {
      "",
      "\n",
      "nop",
      "mov ax, bx ; Comment\n",
      "db 'a;b', \"c'd\" ; 'Quoted' \"comment\"\n",
      "db \\'abc' x",
      "db 'a\\'b', c\n",
      "db \"C:\\\\\", x\n",
      "db 'abc\n",
      "db \"Open ; not a comment",
      "db 1 ; a" + std::string(1, '\0') + "bc\n",
      "db '" + std::string(1, '\0') + "' x",
      "x#y&z ; #&",
      std::string(line_capacity - 1, 'q') + "\n",
      std::string(line_capacity, 'q'),
      std::string(line_capacity - 1, 'q') + "'",
      std::string(line_capacity - 2, 'q') + ";c",
  };
  const std::string stoppers[] = {"'", "\"", ";", std::string(1, '\0'), "\\'", "#", "&", "''", "\"\"", "'x'"};
  for (const std::string& stopper : stoppers) {
    for (std::size_t offset = 0; offset < 40; ++offset) {
      lines.push_back(std::string(offset, 'a') + stopper + "bcdefghijklmnopqrstuvwxyz ; zZ\n");
    }
    lines.push_back(std::string(line_capacity - stopper.size(), 'a') + stopper);
  }
  for (const std::string& line : lines) {
    ASSERT_LE(line.size(), static_cast<std::size_t>(line_capacity));
    std::string in_place = line + '\0';
    fold_line(in_place.data(), line.size(), in_place.size());
    const std::string expected(in_place.c_str());
    std::vector<char> source(line.begin(), line.end());
    source.resize(line.size() + 16, '\n');
    std::vector<char> out(line.size() + 16, '#');
    const char* const begin = out.data();
    const char* const end = fold_line_into(out.data(), source.data(), line.size());
    const std::string shown = "line '" + line + "'";
    EXPECT_EQ(std::string(begin, end), expected) << shown;
    EXPECT_EQ(std::string(source.data(), line.size()), line) << shown;
  }
}

// Where the comment begins, and the statement ends before the blanks in
// front of it, whatever their number and kind; not inside quoted text.
TEST(ReaderFold, GivesTheEndOfTheStatement) {
  struct Case {
    std::string line;
    std::size_t comment;    // where it begins, or the line's length
    std::size_t statement;  // the statement's length
  };
  std::vector<Case> cases = {
      {"", 0, 0},
      {"   ", 3, 3},
      {"  ; only a comment\n", 2, 0},
      {"NOP\n", 3, 3},
      {"NOP   \n", 6, 6},
      {"nop\t \v\f\r; c", 8, 3},
      {"db ' '  ; c", 8, 6},
      {"db \"  \"", 7, 7},
      {"db 'a;b'\t; c", 9, 8},
      {"db 'open   \n", 11, 11},
      {"db 'open  ; not a comment", 25, 25},
      {"MOV AX, BX" + std::string(40, ' ') + "\t ; c", 52, 10},
  };
  // Runs of every length before a comment, after statements of every length,
  // so that the blanks are passed in words and in single bytes alike.
  for (std::size_t statement = 1; statement <= 18; ++statement) {
    for (std::size_t blanks = 0; blanks <= 18; ++blanks) {
      cases.push_back({std::string(statement, 'x') + std::string(blanks, ' ') + "; c", statement + blanks, statement});
    }
  }
  for (const Case& c : cases) {
    char line[line_capacity + 1] = {};
    std::memcpy(line, c.line.data(), c.line.size());
    char* const comment = fold_line(line);
    EXPECT_EQ(static_cast<std::size_t>(comment - line), c.comment) << "line '" << c.line << "'";
    EXPECT_EQ(static_cast<std::size_t>(statement_end(line, comment) - line), c.statement) << "line '" << c.line << "'";
  }
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  char line[line_capacity + 1];
  for (;;) {
    std::memset(line, '#', sizeof line);  // a missing terminator shows up as '#'
    if (!next_source_line(text, pos, line)) break;
    lines.emplace_back(line);
    if (lines.size() > text.size() + 1) {
      ADD_FAILURE() << "no progress splitting the text";
      break;
    }
  }
  return lines;
}

TEST(ReaderLines, SplitsTheFileByTheLineRules) {
  const std::string x255(line_capacity, 'X');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"line feeds", "A\nB\n", {"A\n", "B\n"}},
      {"carriage returns dropped", "A\r\nB\r\n", {"A\n", "B\n"}},
      {"carriage return inside a line", "A\rB\n", {"AB\n"}},
      {"last line without line feed", "A\nB", {"A\n", "B"}},
      {"blank lines", "\n\r\n\n", {"\n", "\n", "\n"}},
      {"Ctrl-Z inside a line", "A\x1A" "B\nC\n", {"A", "B\n", "C\n"}},
      {"Ctrl-Z at a line start ends the file", "A\n\x1A" "B\nC\n", {"A\n"}},
      {"only carriage returns before the end", "A\n\r\r", {"A\n"}},
      {"carriage return, then Ctrl-Z", "A\n\r\x1A" "B\n", {"A\n"}},
      {"300 characters", std::string(300, 'X') + "\n", {x255, std::string(45, 'X') + "\n"}},
      {"255 characters and a line feed", x255 + "\nB\n", {x255, "\n", "B\n"}},
      {"254 characters and a line feed", x255.substr(1) + "\n", {x255.substr(1) + "\n"}},
      {"255 characters at the end", x255, {x255}},
      {"carriage returns count toward 255", x255.substr(1) + "\rY\n", {x255.substr(1), "Y\n"}},
      {"600 characters", std::string(600, 'X'), {x255, x255, std::string(90, 'X')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_lines(c.text), c.lines) << c.name;
  }
}

// The listing of "db 1", "; Mixed Case", "" and "db 'a'", whatever their line ends.
std::string mixed_lines_listing() {
  return listing_line(0, "\x01", 1, "DB 1") + listing_line(1, "", 2, "; Mixed Case") + listing_line(1, "", 3, "") +
         listing_line(1, "a", 4, "DB 'a'") + summary(2);
}

// A file many times larger than any read buffer, with line ends, long lines
// and Ctrl-Z falling at every kind of offset.
struct LargeFile {
  std::string source;
  std::string bytes;
  std::string listing;
};

LargeFile large_file() {
  LargeFile out;
  int number = 0;
  auto line = [&](const std::string& text, char byte) {
    out.listing += listing_line(static_cast<unsigned>(out.bytes.size()), std::string(1, byte), ++number, text);
    out.bytes += byte;
  };
  for (int i = 0; i < 4000; ++i) {
    const char value = static_cast<char>(i % 256);
    const std::string statement = "db " + std::to_string(i % 256);
    const std::string folded = "DB " + std::to_string(i % 256);
    std::string text;
    if (i % 97 == 0) {
      // Read as two lines: 255 characters, then the rest.
      const std::string padding(line_capacity - statement.size(), ' ');
      text = statement + padding + "DB 1";
      line(folded + padding, value);
      line("DB 1", '\1');
    } else if (i % 89 == 0) {
      text = statement + "\x1A" "DB 2";
      line(folded, value);
      line("DB 2", '\2');
    } else {
      const std::string comment = std::string(static_cast<std::size_t>(i % 230), ' ') + "; Comment";
      text = statement + comment;
      line(folded + comment, value);
    }
    out.source += text + (i % 3 == 0 ? "\r\n" : "\n");
  }
  out.listing += summary(static_cast<long long>(out.bytes.size()));
  return out;
}

const std::string pad251(251, ' ');

// A source line, its folded text as the listing shows it, and its bytes.
struct FoldedLine {
  std::string text;
  std::string folded;
  std::string bytes;
};

struct FoldedRun {
  std::string source;
  std::string bytes;
  std::string listing;
};

// The lines assembled one after the other; the first line with bytes fixes
// the origin, and the listing shows addresses from there on.
FoldedRun folded_run(const std::vector<FoldedLine>& lines) {
  FoldedRun run;
  long long number = 0;
  bool settled = false;
  for (const FoldedLine& line : lines) {
    run.source += line.text;
    settled = settled || !line.bytes.empty();
    const std::optional<unsigned> address =
        settled ? std::optional<unsigned>(static_cast<unsigned>(run.bytes.size())) : std::nullopt;
    run.listing += listing_line(address, line.bytes, ++number, line.folded);
    run.bytes += line.bytes;
  }
  run.listing += summary(static_cast<long long>(run.bytes.size()));
  return run;
}

// `length` bytes of NOP instructions, each word lower case and followed by a
// space, and tabs to fill the rest; folded, and their bytes.
FoldedLine nops(std::size_t length) {
  const std::size_t count = length / 4;
  std::string text, folded;
  for (std::size_t i = 0; i < count; ++i) {
    text += "nop ";
    folded += "NOP ";
  }
  text += std::string(length % 4, '\t');
  folded += std::string(length % 4, '\t');
  return {text, folded, std::string(count, '\x90')};
}

// What a line holds after its NOPs (or only blanks, for a statement that
// takes a whole line): as written, folded, and its bytes. The byte that
// folding must decide on comes first, or after `lead`.
struct LineEnd {
  std::string lead, lead_folded;
  std::string rest, rest_folded;
  std::string bytes;
  bool after_blanks = false;
};

// A line for every length of the NOPs before `end` up to three blocks,
// so that the byte folding stops at falls at every offset of a block, and
// the line feed, when it ends the line, too.
std::vector<FoldedLine> lines_ending_in(const LineEnd& end) {
  std::vector<FoldedLine> lines;
  for (std::size_t length = 0; length <= 50; ++length) {
    const std::string blanks(length, ' ');
    const FoldedLine filler = end.after_blanks ? FoldedLine{blanks, blanks, ""} : nops(length);
    lines.push_back({filler.text + end.lead + end.rest + "\n", filler.folded + end.lead_folded + end.rest_folded,
                     filler.bytes + end.bytes});
  }
  return lines;
}

const LineEnd line_ends[] = {
    {"", "", "", "", ""},
    {"", "", "; Kept 'as' \"It\" is", "; Kept 'as' \"It\" is", ""},
    {"mov al, ", "MOV AL, ", "'q' nop ; Kept", "'q' NOP ; Kept", "\xB0q\x90"},
    {"db ", "DB ", "\"a;B\", 'c', 0xd ; Kept", "\"a;B\", 'c', 0XD ; Kept", "a;Bc\r", true},
    {"mov al, 7", "MOV AL, 7", "&3 nop ; Kept", "&3 NOP ; Kept", "\xB0\x03\x90"},
    {"", "", std::string(1, '\0') + "Not Read", "", ""},
};

// The lines of every line end, `copies` times over.
FoldedRun every_line_end(int copies = 1) {
  std::vector<FoldedLine> lines;
  for (int copy = 0; copy < copies; ++copy) {
    for (const LineEnd& end : line_ends) {
      const std::vector<FoldedLine> more = lines_ending_in(end);
      lines.insert(lines.end(), more.begin(), more.end());
    }
  }
  return folded_run(lines);
}

// Lines of the longest length, ending in a letter, a blank, a comment mark
// or quoted text, and with their line feed, or cut there, whose rest is the
// next line.
FoldedRun longest_lines() {
  const FoldedLine nops252 = nops(252);
  const FoldedLine nops244 = nops(244);
  return folded_run({
      {nops252.text + "nOp" + " nop\n", nops252.folded + "NOP", nops252.bytes + "\x90"},
      {"", " NOP", "\x90"},
      {nops252.text + "\t\t\n", nops252.folded + "\t\t", nops252.bytes},
      {nops252.text + "nop\n", nops252.folded + "NOP", nops252.bytes + "\x90"},
      {"", "", ""},
      {nops252.text + "\t\t;" + " nop\n", nops252.folded + "\t\t;", nops252.bytes},
      {"", " NOP", "\x90"},
      {nops244.text + "mov al, 'q'" + "nop\n", nops244.folded + "MOV AL, 'q'", nops244.bytes + "\xB0q"},
      {"", "NOP", "\x90"},
  });
}

const Case reader_run_cases[] = {
    {.name = "LfLineEnds",
     .source = "db 1\n; Mixed Case\n\ndb 'a'\n",
     .bytes = "\x01" "a",
     .listing = mixed_lines_listing},
    {.name = "CrLfLineEndsReadAlike",
     .source = "db 1\r\n; Mixed Case\r\n\r\ndb 'a'\r\n",
     .bytes = "\x01" "a",
     .listing = mixed_lines_listing},
    {.name = "PhysicalLinesSplitIntoNumberedSourceLines",
     .source = "DB 1" + pad251 + "DB 2\nDB 3\x1A" "DB 4\n\x1A" "DB 5 5\n",
     .bytes = bytes_from_hex("01 02 03 04"),
     .listing = [] {
       return listing_line(0, "\x01", 1, "DB 1" + pad251) + listing_line(1, "\x02", 2, "DB 2") +
              listing_line(2, "\x03", 3, "DB 3") + listing_line(3, "\x04", 4, "DB 4") + summary(4);
     }},
    {.name = "CtrlZAtALineStartEndsTheFile",
     .source = "DB 1\n\x1A" "DB 2 2\nBAD LINE\n",
     .bytes = "\x01"},
    {.name = "LargeFileReadsLikeASmallOne",
     .source = [] { return large_file().source; },
     .bytes = [] { return large_file().bytes; },
     .listing = [] { return large_file().listing; }},
};

// Lines are folded as they are read, in blocks: wherever the byte that
// folding stops at falls, before and after it each line is folded as a
// line on its own would be, and so are lines cut at the length limit.
const Case fold_as_read_cases[] = {
    {.name = "EveryStopAtEveryOffset",
     .source = [] { return every_line_end().source; },
     .bytes = [] { return every_line_end().bytes; },
     .listing = [] { return every_line_end().listing; }},
    {.name = "EveryStopAtEveryOffsetWithCrLf",
     .source = [] {
       std::string source;
       for (const char c : every_line_end().source) source += c == '\n' ? std::string("\r\n") : std::string(1, c);
       return source;
     },
     .bytes = [] { return every_line_end().bytes; },
     .listing = [] { return every_line_end().listing; }},
    {.name = "LongestLines",
     .source = [] { return longest_lines().source; },
     .bytes = [] { return longest_lines().bytes; },
     .listing = [] { return longest_lines().listing; }},
    // Larger than any read window of plain text, its lines and blocks
    // falling at every kind of offset of one.
    {.name = "LargePlainFile",
     .source = [] { return every_line_end(12).source; },
     .bytes = [] { return every_line_end(12).bytes; },
     .listing = [] { return every_line_end(12).listing; }},
};

// The second statement of each source has extra characters, so its message
// shows the number the reader gave its line.
const Case line_number_cases[] = {
    {.name = "LineOf300Characters",
     .source = "DB 1" + pad251 + "DB 2 2\n",
     .status = 1, .messages = "Error: extra characters at end of line 2\n"},
    {.name = "LineOf255CharactersAndALineFeed",
     .source = "DB 1" + pad251 + "\nDB 2 2\n",
     .status = 1, .messages = "Error: extra characters at end of line 3\n"},
    {.name = "LineOf254CharactersAndALineFeed",
     .source = "DB 1" + std::string(250, ' ') + "\nDB 2 2\n",
     .status = 1, .messages = "Error: extra characters at end of line 2\n"},
    {.name = "CrLfLineEnds",
     .source = "DB 1\r\n\r\nDB 2 2\r\n",
     .status = 1, .messages = "Error: extra characters at end of line 3\n"},
    {.name = "CtrlZInsideALine",
     .source = "DB 1\x1A" "DB 2 2\n",
     .status = 1, .messages = "Error: extra characters at end of line 2\n"},
};

using ReaderRun = CaseTest;

TEST_P(ReaderRun, GivesItsExactOutcome) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Lines, ReaderRun, ::testing::ValuesIn(reader_run_cases), case_name);
INSTANTIATE_TEST_SUITE_P(LineNumbers, ReaderRun, ::testing::ValuesIn(line_number_cases), case_name);
INSTANTIATE_TEST_SUITE_P(FoldAsRead, ReaderRun, ::testing::ValuesIn(fold_as_read_cases), case_name);

// Included lines follow their %INCLUDE line, numbered within their own file;
// names are taken as written and relative to the current directory. The
// included file starts without a global label and leaves its last one behind
// for the includer's local labels.
const Case include_cases[] = {
    {.name = "NestedFilesAreListedAfterTheirIncludeLine",
     .source = "DB 1\n%INCLUDE \"sub/Part.inc\"\nDB 4\n",
     .bytes = bytes_from_hex("01 02 10 03 04"),
     .files = {{"sub/Part.inc", "DB 2\n%include \"c.inc\"\nDB 3\n"}, {"c.inc", "\ndb 0x10\n"}},
     .listing = [] {
       return listing_line(0, "\x01", 1, "DB 1") + listing_line(1, "", 2, "%INCLUDE \"sub/Part.inc\"") +
              listing_line(1, "\x02", 1, "DB 2") + listing_line(2, "", 2, "%INCLUDE \"c.inc\"") +
              listing_line(2, "", 1, "") + listing_line(2, "\x10", 2, "DB 0X10") + listing_line(3, "\x03", 3, "DB 3") +
              listing_line(4, "\x04", 3, "DB 4") + summary(5);
     }},
    {.name = "ErrorsCarryTheLineNumberOfTheirOwnFile",
     .source = "DB 1\n%INCLUDE \"b.inc\"\nDB 2 2\n",
     .status = 1,
     .messages = "Error: extra characters at end of line 2\nError: extra characters at end of line 3\n",
     .files = {{"b.inc", "\nDB 3 3\n"}}},
    {.name = "GlobalLabelComesBackFromTheIncludedFile",
     .source = "MAIN: DB 0\n%INCLUDE \"b.inc\"\n.LOCAL: DB 2\nDW .LOCAL\n",
     .bytes = bytes_from_hex("00 01 02 02 00"),
     .files = {{"b.inc", ".INNER: DB 1\nSUB:\n"}},
     .listing = [] {
       return listing_line(0, std::string(1, '\0'), 1, "MAIN: DB 0") + listing_line(1, "", 2, "%INCLUDE \"b.inc\"") +
              listing_line(1, "\x01", 1, ".INNER: DB 1") + listing_line(2, "", 2, "SUB:") +
              listing_line(2, "\x02", 3, ".LOCAL: DB 2") + listing_line(3, bytes_from_hex("02 00"), 4, "DW .LOCAL") +
              summary(5) + label_section({{".INNER", 1}, {"MAIN", 0}, {"SUB", 2}, {"SUB.LOCAL", 2}});
     }},
};

// b.inc announces its inclusion through the error on its third line. Every
// case fails in the first pass, so each message is given exactly once.
Case file_name_form(const char* name, std::string source, std::string messages) {
  return {.name = name,
          .source = std::move(source),
          .status = 1,
          .messages = std::move(messages),
          .args = {"-l", "a.lst"},
          .files = {{"b.inc", "\n\nDB 7 7\n"}}};
}

const std::string included = "Error: extra characters at end of line 3\n";
const std::string missing_quotes = "Error: Missing quotes on %include at line 1\n";
const std::string extra_on_line_1 = "Error: extra characters at end of line 1\n";

const Case file_name_cases[] = {
    file_name_form("LowerCase", "%include \"b.inc\"\n", included),
    file_name_form("MixedCaseAndComment", "%Include \"b.inc\" ; comment\n", included),
    file_name_form("ExtraCharacters", "%INCLUDE \"b.inc\" x\n", extra_on_line_1 + included),
    file_name_form("NoQuotes", "%INCLUDE b.inc\n", missing_quotes),
    file_name_form("SingleQuotes", "%INCLUDE 'b.inc'\n", missing_quotes),
    file_name_form("NoClosingQuote", "%INCLUDE \"b.inc\n", missing_quotes),
    file_name_form("NoOpeningQuote", "%INCLUDE b.inc\"\n", missing_quotes),
    file_name_form("NoName", "%INCLUDE\n", missing_quotes),
    file_name_form("NoQuotesAndExtraCharacters", "%INCLUDE b.inc x\n", extra_on_line_1 + missing_quotes),
    file_name_form("NameKeepsItsCase", "%INCLUDE \"B.INC\"\n", "Error: cannot open 'B.INC' for input\n"),
    file_name_form("EmptyName", "%INCLUDE \"\"\n", "Error: cannot open '' for input\n"),
    file_name_form("LoneQuoteIsTheEmptyName", "%INCLUDE \"\n", "Error: cannot open '' for input\n"),
    file_name_form("MissingFileLetsThePassGoOn", "%INCLUDE \"nope.inc\"\nDB 1 1\n",
                   "Error: cannot open 'nope.inc' for input\nError: extra characters at end of line 2\n"),
};

using IncludeRun = CaseTest;

TEST_P(IncludeRun, GivesItsExactOutcome) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Files, IncludeRun, ::testing::ValuesIn(include_cases), case_name);
INSTANTIATE_TEST_SUITE_P(FileNames, IncludeRun, ::testing::ValuesIn(file_name_cases), case_name);

}  // namespace
