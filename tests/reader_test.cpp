// The source file reader: line splitting, case folding, and whole runs that
// exercise line numbering, listing order and %INCLUDE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// One listing line: address (empty while the origin is pending), bytes, number, text.
std::string row(const std::string& address, const std::string& bytes, int number,
                const std::string& text) {
  char number_text[16];
  std::snprintf(number_text, sizeof number_text, "  %05d ", number);
  return (address.empty() ? std::string(6, ' ') : address + "  ") + bytes +
         std::string(16 - bytes.size(), ' ') + number_text + text + "\n";
}

std::string summary(int program_bytes) {
  char bytes_line[32];
  std::snprintf(bytes_line, sizeof bytes_line, "%05d PROGRAM BYTES\n\n", program_bytes);
  return std::string("\n00000 ERRORS FOUND\n00000 WARNINGS FOUND\n\n") + bytes_line;
}

std::string label_section(const std::string& listing) {
  const std::string header = "LABEL" + std::string(16, ' ') + "VALUE/ADDRESS\n\n";
  const std::size_t at = listing.find(header);
  return at == std::string::npos ? "" : listing.substr(at + header.size());
}

class ReaderRun : public TempDirTest {};

TEST_F(ReaderRun, CrLfAndLfLineEndsAssembleAlike) {
  const std::vector<std::string> lines = {"db 1", "; Mixed Case", "", "db 'a'"};
  std::string lf, crlf;
  for (const std::string& line : lines) {
    lf += line + "\n";
    crlf += line + "\r\n";
  }
  const std::string expected_listing = row("0000", "01", 1, "DB 1") +
                                       row("0001", "", 2, "; Mixed Case") +
                                       row("0001", "", 3, "") + row("0001", "61", 4, "DB 'a'") +
                                       summary(2);
  for (const std::string& source : {lf, crlf}) {
    Assembled result = assemble(source, {}, true);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(hex_bytes(result.bytes), "01 61");
    EXPECT_EQ(result.listing, expected_listing);
  }
}

TEST_F(ReaderRun, PhysicalLinesSplitIntoNumberedSourceLines) {
  const std::string pad(251, ' ');
  Assembled result = assemble("DB 1" + pad + "DB 2\n" + "DB 3\x1A" "DB 4\n\x1A" "DB 5 5\n", {},
                              true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(hex_bytes(result.bytes), "01 02 03 04");
  EXPECT_EQ(result.listing, row("0000", "01", 1, "DB 1" + pad) + row("0001", "02", 2, "DB 2") +
                                row("0002", "03", 3, "DB 3") + row("0003", "04", 4, "DB 4") +
                                summary(4));
}

// The second statement of each source has extra characters, so its message
// shows the number the reader gave its line.
TEST_F(ReaderRun, LineNumbersFollowTheLineRules) {
  struct Case {
    const char* name;
    std::string source;
    std::string messages;
  };
  const std::vector<Case> cases = {
      {"300-character line", "DB 1" + std::string(251, ' ') + "DB 2 2\n",
       "Error: extra characters at end of line 2\n"},
      {"255 characters and a line feed", "DB 1" + std::string(251, ' ') + "\nDB 2 2\n",
       "Error: extra characters at end of line 3\n"},
      {"254 characters and a line feed", "DB 1" + std::string(250, ' ') + "\nDB 2 2\n",
       "Error: extra characters at end of line 2\n"},
      {"CR LF line ends", "DB 1\r\n\r\nDB 2 2\r\n", "Error: extra characters at end of line 3\n"},
      {"Ctrl-Z inside a line", "DB 1\x1A" "DB 2 2\n", "Error: extra characters at end of line 2\n"},
  };
  for (const Case& c : cases) {
    Assembled result = assemble(c.source);
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.messages, c.messages) << c.name;
    EXPECT_FALSE(exists("a.bin")) << c.name;
  }
}

TEST_F(ReaderRun, CtrlZAtALineStartEndsTheFile) {
  Assembled result = assemble("DB 1\n\x1A" "DB 2 2\nBAD LINE\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(hex_bytes(result.bytes), "01");
}

TEST_F(ReaderRun, EmptyFileGivesEmptyOutputAndBareSummary) {
  Assembled result = assemble("", {}, true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_TRUE(exists("a.bin"));
  EXPECT_EQ(result.bytes, "");
  EXPECT_EQ(result.listing, summary(0));
}

// A file many times larger than any read buffer, with line ends, long lines
// and Ctrl-Z falling at every kind of offset.
TEST_F(ReaderRun, LargeFileReadsLikeASmallOne) {
  std::string source;
  std::string bytes;
  int lines = 0;
  char text[32];
  for (int i = 0; i < 4000; ++i) {
    const int value = i % 256;
    std::snprintf(text, sizeof text, "db %d", value);
    bytes += static_cast<char>(value);
    std::string line = text;
    if (i % 97 == 0) {
      // Read as two lines: 255 characters, then the rest.
      line.resize(line_capacity, ' ');
      line += "DB 1";
      bytes += '\1';
      ++lines;
    } else if (i % 89 == 0) {
      line += "\x1A" "DB 2";
      bytes += '\2';
      ++lines;
    } else {
      line += std::string(static_cast<std::size_t>(i % 230), ' ') + "; Comment";
    }
    source += line + (i % 3 == 0 ? "\r\n" : "\n");
    ++lines;
  }
  Assembled result = assemble(source, {}, true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_TRUE(result.bytes == bytes) << "output differs";
  const std::string tail = summary(static_cast<int>(bytes.size()));
  ASSERT_GE(result.listing.size(), tail.size());
  EXPECT_EQ(result.listing.substr(result.listing.size() - tail.size()), tail);
  EXPECT_EQ(std::count(result.listing.begin(), result.listing.end(), '\n'),
            lines + std::count(tail.begin(), tail.end(), '\n'));
  char last_number[16];
  std::snprintf(last_number, sizeof last_number, "  %05d ", lines);
  EXPECT_NE(result.listing.find(last_number), std::string::npos);
}

class IncludeRun : public TempDirTest {};

// Included lines follow their %INCLUDE line, numbered within their own file;
// names are taken as written and relative to the current directory.
TEST_F(IncludeRun, NestedFilesAreListedAfterTheirIncludeLine) {
  std::filesystem::create_directory("sub");
  write_file("sub/Part.inc", "DB 2\n%include \"c.inc\"\nDB 3\n");
  write_file("c.inc", "\ndb 0x10\n");
  Assembled result = assemble("DB 1\n%INCLUDE \"sub/Part.inc\"\nDB 4\n", {}, true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(hex_bytes(result.bytes), "01 02 10 03 04");
  EXPECT_EQ(result.listing,
            row("0000", "01", 1, "DB 1") + row("0001", "", 2, "%INCLUDE \"sub/Part.inc\"") +
                row("0001", "02", 1, "DB 2") + row("0002", "", 2, "%INCLUDE \"c.inc\"") +
                row("0002", "", 1, "") + row("0002", "10", 2, "DB 0X10") +
                row("0003", "03", 3, "DB 3") + row("0004", "04", 3, "DB 4") + summary(5));
}

TEST_F(IncludeRun, ErrorsCarryTheLineNumberOfTheirOwnFile) {
  write_file("b.inc", "\nDB 3 3\n");
  Assembled result = assemble("DB 1\n%INCLUDE \"b.inc\"\nDB 2 2\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.messages,
            "Error: extra characters at end of line 2\n"
            "Error: extra characters at end of line 3\n");
  EXPECT_FALSE(exists("a.bin"));
}

// b.inc announces its inclusion through the error on its third line. Every
// case fails in the first pass, so each message is given exactly once.
TEST_F(IncludeRun, FileNameForms) {
  struct Case {
    std::string source;
    std::string messages;
  };
  const std::string included = "Error: extra characters at end of line 3\n";
  const std::string missing_quotes = "Error: Missing quotes on %include at line 1\n";
  const std::vector<Case> cases = {
      {"%include \"b.inc\"\n", included},
      {"%Include \"b.inc\" ; comment\n", included},
      {"%INCLUDE \"b.inc\" x\n", "Error: extra characters at end of line 1\n" + included},
      {"%INCLUDE b.inc\n", missing_quotes},
      {"%INCLUDE 'b.inc'\n", missing_quotes},
      {"%INCLUDE \"b.inc\n", missing_quotes},
      {"%INCLUDE b.inc\"\n", missing_quotes},
      {"%INCLUDE\n", missing_quotes},
      {"%INCLUDE b.inc x\n", "Error: extra characters at end of line 1\n" + missing_quotes},
      {"%INCLUDE \"B.INC\"\n", "Error: cannot open 'B.INC' for input\n"},
      {"%INCLUDE \"\"\n", "Error: cannot open '' for input\n"},
      {"%INCLUDE \"\n", "Error: cannot open '' for input\n"},
      {"%INCLUDE \"nope.inc\"\nDB 1 1\n",
       "Error: cannot open 'nope.inc' for input\nError: extra characters at end of line 2\n"},
  };
  write_file("b.inc", "\n\nDB 7 7\n");
  for (const Case& c : cases) {
    Assembled result = assemble(c.source, {}, true);
    EXPECT_EQ(result.status, 1) << c.source;
    EXPECT_EQ(result.messages, c.messages) << c.source;
    EXPECT_FALSE(exists("a.bin")) << c.source;
    EXPECT_FALSE(exists("a.lst")) << c.source;
  }
}

TEST_F(IncludeRun, AFileIncludingItselfStopsAtTheNestingBound) {
  Assembled result = assemble("%INCLUDE \"a.asm\"\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.messages, "Error: cannot open 'a.asm' for input\n");
  EXPECT_FALSE(exists("a.bin"));
}

// The included file starts without a global label and leaves its last one
// behind for the includer's local labels.
TEST_F(IncludeRun, GlobalLabelComesBackFromTheIncludedFile) {
  write_file("b.inc", ".INNER: DB 1\nSUB:\n");
  Assembled result = assemble("MAIN: DB 0\n%INCLUDE \"b.inc\"\n.LOCAL: DB 2\nDW .LOCAL\n", {},
                              true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(hex_bytes(result.bytes), "00 01 02 02 00");
  EXPECT_EQ(label_section(result.listing),
            ".INNER               0001\n"
            "MAIN                 0000\n"
            "SUB                  0002\n"
            "SUB.LOCAL            0002\n");
}

}  // namespace
