// Listings of large generated programs, compared byte for byte with the same
// text formatted here through printf: lines of every length that cross the
// listing's write buffer at every offset, six-digit line numbers, and label
// tables defined in name order, nearly in it, and against it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

enum class LabelOrder { ascending, nearly_ascending, descending };

struct Program {
  std::string source;
  std::string listing;
};

// The name of the n-th global label of a program (n from 0 of count), and
// the local labels that follow it. Nearly in order: each global's locals come
// as .A .C .B, and the global in the middle sorts before all the others.
std::string global_name(LabelOrder order, int n, int count) {
  char name[16];
  const int rank = order == LabelOrder::descending ? count - n : n;
  const char* prefix = order == LabelOrder::nearly_ascending && n == count / 2 ? "A" : "G";
  std::snprintf(name, sizeof name, "%s%06d", prefix, rank);
  return name;
}

// Labels near the end of a program, by their distance from its last line:
// a long global label, a local after it longer still, and bytes outside A-Z.
std::string special_label(int from_end) {
  switch (from_end) {
    case 9:
      return std::string(180, 'Q');
    case 8:
      return ".LOCAL_AFTER_A_LONG_NAME";
    case 5:
      return "\xC9T\xE9";
    case 3:
      return "_~!";
  }
  return "";
}

std::vector<std::string> local_names(LabelOrder order) {
  switch (order) {
    case LabelOrder::ascending:
      return {".A", ".B"};
    case LabelOrder::nearly_ascending:
      return {".A", ".C", ".B"};
    case LabelOrder::descending:
      return {".B", ".A"};
  }
  return {};
}

// A program of `lines` lines: a comment, then lines that each hold a label,
// a DB of 0 to 10 bytes, or both, and a comment of a length that varies from
// line to line; a few labels have long names or bytes outside A-Z. The
// listing is built alongside, through printf's formats.
Program make_program(int lines, LabelOrder order) {
  Program program;
  std::vector<std::pair<std::string, unsigned>> labels;
  const std::vector<std::string> locals = local_names(order);
  const int globals = 2 * lines / 3 / static_cast<int>(locals.size() + 1) + 1;  // two lines in three have a label
  int global = 0;
  std::size_t next_local = locals.size();
  std::string scope;
  long long bytes = 0;
  bool origin_settled = false;
  char field[128];
  for (int number = 1; number <= lines; ++number) {
    std::string text;
    std::string listed_bytes;
    const int byte_count = number % 11;
    if (number == 1) {
      text = "; a generated program";
    } else {
      std::string label = special_label(lines - number);
      if (label.empty() && number % 3 != 1) {
        if (next_local < locals.size()) {
          label = locals[next_local++];
        } else {
          label = global_name(order, global++, globals);
          next_local = 0;
        }
      }
      if (!label.empty()) {
        if (label[0] != '.') scope = label;
        labels.emplace_back(label[0] == '.' ? scope + label : label, static_cast<unsigned>(bytes & 0xFFFF));
        text = label + ":";
        origin_settled = true;
      }
      if (byte_count != 0) {
        text += text.empty() ? "DB " : " DB ";
        for (int item = 0; item < byte_count; ++item) {
          const unsigned value = static_cast<unsigned>(number * 7 + item) & 255;
          text += (item == 0 ? "" : ",") + std::to_string(value);
          if (item < 8) {
            std::snprintf(field, sizeof field, "%02X", value);
            listed_bytes += field;
          }
        }
        bytes += byte_count;
        origin_settled = true;
      }
      const std::size_t comment = static_cast<std::size_t>(number * 37 % 251);
      if (text.size() + 3 < 254) text += " ; " + std::string(std::min(comment, 254 - 3 - text.size()), 'c');
    }
    program.source += text + "\n";
    // The address is that of the line's first byte; the bytes went out after it.
    const unsigned address = static_cast<unsigned>((bytes - (number == 1 ? 0 : byte_count)) & 0xFFFF);
    if (origin_settled) {
      std::snprintf(field, sizeof field, "%04X  ", address);
    } else {
      std::snprintf(field, sizeof field, "      ");
    }
    program.listing += field;
    std::snprintf(field, sizeof field, "%-16s  %05d ", listed_bytes.c_str(), number);
    program.listing += field + text + "\n";
  }
  std::snprintf(field, sizeof field, "\n%05d ERRORS FOUND\n%05d WARNINGS FOUND\n\n%05lld PROGRAM BYTES\n\n", 0, 0,
                bytes);
  program.listing += field;
  std::sort(labels.begin(), labels.end());
  program.listing += "LABEL                VALUE/ADDRESS\n\n";
  for (const auto& [name, value] : labels) {
    std::string row(name.size() + 32, '\0');
    row.resize(static_cast<std::size_t>(std::snprintf(row.data(), row.size(), "%-20s %04x\n", name.c_str(), value)));
    program.listing += row;
  }
  return program;
}

struct LargeListingCase {
  const char* name;
  int lines;
  LabelOrder order;
};

const LargeListingCase large_listing_cases[] = {
    {"labels defined in name order", 3000, LabelOrder::ascending},
    {"labels defined nearly in name order", 3000, LabelOrder::nearly_ascending},
    {"labels defined against name order", 3000, LabelOrder::descending},
    {"six-digit line numbers", 100'100, LabelOrder::nearly_ascending},
};

class LargeListingTest : public TempDirTest {};

TEST_F(LargeListingTest, ListingMatchesPrintfFormatting) {
  for (const LargeListingCase& c : large_listing_cases) {
    SCOPED_TRACE(c.name);
    const Program program = make_program(c.lines, c.order);
    const Assembled result = assemble(program.source, {}, true);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.messages, "");
    EXPECT_TRUE(same_text(result.listing, program.listing));
  }
}

}  // namespace
