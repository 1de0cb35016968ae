// Listings of large generated programs, byte for byte: lines of every length
// that cross the listing's write buffer at every offset, six-digit line
// numbers, and label tables defined in name order, nearly in it, and against it.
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
  std::string bytes;
  std::string listing;
};

// The name of the n-th global label of a program (n from 0 of count). Nearly
// in order, the global in the middle sorts before all the others.
std::string global_name(LabelOrder order, int n, int count) {
  char name[16];
  const int rank = order == LabelOrder::descending ? count - n : n;
  const char* prefix = order == LabelOrder::nearly_ascending && n == count / 2 ? "A" : "G";
  std::snprintf(name, sizeof name, "%s%06d", prefix, rank);
  return name;
}

// The local labels that follow each global one; nearly in order, they come
// as .A .C .B.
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

// A program of `lines` lines: a comment, then lines that each hold a label,
// a DB of 0 to 10 bytes, or both, and a comment of a length that varies from
// line to line.
Program make_program(int lines, LabelOrder order) {
  Program program;
  std::vector<std::pair<std::string, unsigned>> labels;
  const std::vector<std::string> locals = local_names(order);
  // two lines in three have a label
  const int globals = 2 * lines / 3 / static_cast<int>(locals.size() + 1) + 1;
  int global = 0;
  std::size_t next_local = locals.size();
  std::string scope;
  bool origin_settled = false;
  for (int number = 1; number <= lines; ++number) {
    std::string text;
    std::string line_bytes;
    const unsigned address = static_cast<unsigned>(program.bytes.size());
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
        labels.emplace_back(label[0] == '.' ? scope + label : label, address & 0xFFFF);
        text = label + ":";
        origin_settled = true;
      }
      if (const int byte_count = number % 11; byte_count != 0) {
        text += text.empty() ? "DB " : " DB ";
        for (int item = 0; item < byte_count; ++item) {
          const unsigned value = static_cast<unsigned>(number * 7 + item) & 255;
          text += (item == 0 ? "" : ",") + std::to_string(value);
          line_bytes += static_cast<char>(value);
        }
        origin_settled = true;
      }
      const std::size_t comment = static_cast<std::size_t>(number * 37 % 251);
      if (text.size() + 3 < 254) text += " ; " + std::string(std::min(comment, 254 - 3 - text.size()), 'c');
    }
    program.source += text + "\n";
    program.bytes += line_bytes;
    program.listing += listing_line(origin_settled ? std::optional<unsigned>(address) : std::nullopt, line_bytes,
                                    number, text);
  }
  program.listing += summary(static_cast<long long>(program.bytes.size()));
  std::sort(labels.begin(), labels.end());
  program.listing += label_section(labels);
  return program;
}

Case large_listing_case(const char* name, int lines, LabelOrder order) {
  return {.name = name,
          .source = [=] { return make_program(lines, order).source; },
          .bytes = [=] { return make_program(lines, order).bytes; },
          .listing = [=] { return make_program(lines, order).listing; }};
}

const Case large_listing_cases[] = {
    large_listing_case("LabelsDefinedInNameOrder", 3000, LabelOrder::ascending),
    large_listing_case("LabelsDefinedNearlyInNameOrder", 3000, LabelOrder::nearly_ascending),
    large_listing_case("LabelsDefinedAgainstNameOrder", 3000, LabelOrder::descending),
    large_listing_case("SixDigitLineNumbers", 100'100, LabelOrder::nearly_ascending),
};

using LargeListing = CaseTest;

TEST_P(LargeListing, IsExact) { check_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Generated, LargeListing, ::testing::ValuesIn(large_listing_cases), case_name);

}  // namespace
