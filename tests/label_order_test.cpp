// The label table's name order, for definition orders from sorted to far from
// it: whatever the table does to spare itself a sort when the names come
// nearly in order, it must list exactly what sorting them gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/labels.h"

namespace {

constexpr int name_count = 2000;

std::string numbered(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "N%05d", n);
  return name;
}

// Names in ascending order with every block of `size` reversed.
std::vector<std::string> blocks_reversed(int size) {
  std::vector<std::string> names;
  for (int n = 0; n < name_count; ++n) names.push_back(numbered(n));
  for (auto block = names.begin(); block < names.end(); block += std::min<long>(size, names.end() - block)) {
    std::reverse(block, block + std::min<long>(size, names.end() - block));
  }
  return names;
}

struct OrderCase {
  const char* name;
  std::function<std::vector<std::string>()> definition_order;
};

const OrderCase order_cases[] = {
    {"ascending", [] { return blocks_reversed(1); }},
    {"every pair swapped", [] { return blocks_reversed(2); }},
    {"blocks of nine reversed", [] { return blocks_reversed(9); }},
    {"blocks of seventeen reversed", [] { return blocks_reversed(17); }},
    {"blocks of forty reversed", [] { return blocks_reversed(40); }},
    {"descending", [] { return blocks_reversed(name_count); }},
    {"the greatest name first",
     [] {
       std::vector<std::string> names = blocks_reversed(1);
       names.insert(names.begin(), "~LAST");
       return names;
     }},
    {"the least name last",
     [] {
       std::vector<std::string> names = blocks_reversed(1);
       names.push_back("!FIRST");
       return names;
     }},
    {"shuffled",
     [] {
       std::vector<std::string> names = blocks_reversed(1);
       std::shuffle(names.begin(), names.end(), std::mt19937(12345));
       return names;
     }},
};

TEST(LabelOrder, ListsWhatSortingGivesForEveryDefinitionOrder) {
  for (const OrderCase& c : order_cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> defined = c.definition_order();
    LabelTable table;
    for (const std::string& name : defined) table.add("", name, 0);
    std::vector<std::string> listed;
    for (const LabelNode* node : table.in_order()) listed.emplace_back(node->name());
    std::vector<std::string> sorted = defined;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed, sorted);
  }
}

}  // namespace
