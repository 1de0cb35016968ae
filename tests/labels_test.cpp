// The label table, the label step on a bare Context, and whole runs with
// labels, local labels and EQU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/scanner.h"
#include "source/label_step.h"
#include "source/line_state.h"
#include "support.h"

namespace {

// Copies the names out of the nodes in the order in_order() gives them. One comparison with an
// expected vector then catches a wrong order, a lost name and a name listed twice.
std::vector<std::string> listed_names_of(const LabelTable& table) {
  std::vector<std::string> names;
  for (const LabelNode* node : table.in_order()) names.emplace_back(node->name());
  return names;
}

std::vector<std::string> listed_names(const Context& ctx) { return listed_names_of(ctx.labels); }

TEST(LabelTable, EmptyTableFindsNothing) {
  std::ostringstream messages;
  Context ctx(messages);
  EXPECT_TRUE(ctx.labels.empty());
  EXPECT_EQ(find_label(ctx, "X"), nullptr);
  // The empty name is a legal label, defined by a lone colon, so looking it up in an empty table
  // must give null like any other name and not match an unused entry.
  EXPECT_EQ(find_label(ctx, ""), nullptr);
  EXPECT_TRUE(ctx.labels.in_order().empty());

  LabelNode* node = define_label(ctx, "X", 0x1234);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->name(), "X");
  EXPECT_EQ(node->value, 0x1234);
  // Pointers are compared, not just values: the node that define_label returns must be the very
  // node later look-ups find, since callers change a label through it.
  EXPECT_EQ(find_label(ctx, "X"), node);
  EXPECT_EQ(find_label(ctx, "x"), nullptr);  // the table folds nothing
  EXPECT_EQ(messages.str(), "");
}

// Names sort as unsigned bytes, a prefix before its extensions, whatever the
// order in which they were defined.
TEST(LabelTable, ListsInByteOrderWhateverTheDefinitionOrder) {
  // The order follows from the byte values: after MAIN, the dot is 0x2E, the digit 2 is 0x32 and
  // the underscore 0x5F, so MAIN.LOOP comes before MAIN2 and MAIN2 before MAIN_X. The last name
  // begins with 0xC4, which a comparison of signed chars would take as negative and put ahead of
  // the letters.
  const std::vector<std::string> sorted = {
      "",   "A",      "MAIN", "MAIN.", "MAIN.LOOP", "MAIN2", "MAIN_X",
      "Z",  "a",      "\xC4" "Z",
  };
  std::vector<std::string> descending(sorted.rbegin(), sorted.rend());
  const std::vector<std::string> shuffled = {
      "MAIN_X", "\xC4" "Z", "MAIN2", "", "MAIN.LOOP", "a", "MAIN", "Z", "A", "MAIN.",
  };
  // A fresh Context is made for each order, so no label defined in one round can be found in the
  // next.
  for (const auto& order : {sorted, descending, shuffled}) {
    std::ostringstream messages;
    Context ctx(messages);
    for (std::size_t i = 0; i < order.size(); ++i) {
      // The value is the position in the definition order, so the ten values differ and a look-up
      // that lands on the wrong node shows up below even if it returns something.
      define_label(ctx, order[i], static_cast<std::uint16_t>(i));
    }
    EXPECT_EQ(listed_names(ctx), sorted);
    for (std::size_t i = 0; i < order.size(); ++i) {
      const LabelNode* node = find_label(ctx, order[i]);
      ASSERT_NE(node, nullptr) << "name '" << order[i] << "'";
      EXPECT_EQ(node->value, i) << "name '" << order[i] << "'";
    }
  }
}

TEST(LabelTable, ValueChangedInPlaceIsWhatLaterLookupsSee) {
  std::ostringstream messages;
  Context ctx(messages);
  LabelNode* node = define_label(ctx, "MOVING", 1);
  define_label(ctx, "OTHER", 5);
  node->value = 0xABCD;
  ASSERT_EQ(find_label(ctx, "MOVING"), node);
  EXPECT_EQ(find_label(ctx, "MOVING")->value, 0xABCD);
  // MOVING sorts before OTHER, so front() is the changed node. The listing must show the new value
  // too, which a copy of the values taken at definition time would not.
  EXPECT_EQ(ctx.labels.in_order().front()->value, 0xABCD);
  EXPECT_EQ(find_label(ctx, "OTHER")->value, 5);
}

TEST(LabelTable, LongNamesAreStoredAndFoundWhole) {
  std::ostringstream messages;
  Context ctx(messages);
  // The three names are runs of 254, 255 and 1000 equal letters, so length alone tells them apart.
  // They are defined with the longest first, while the listing must put the shortest first, as a
  // prefix comes before its extensions.
  const std::string n255(255, 'N');
  const std::string n1000(1000, 'N');
  define_label(ctx, n1000, 3);
  define_label(ctx, n255, 1);
  define_label(ctx, n255.substr(1), 2);
  ASSERT_NE(find_label(ctx, n255), nullptr);
  EXPECT_EQ(find_label(ctx, n255)->name(), n255);
  EXPECT_EQ(find_label(ctx, n255)->value, 1);
  EXPECT_EQ(find_label(ctx, n255.substr(1))->value, 2);
  ASSERT_NE(find_label(ctx, n1000), nullptr);
  EXPECT_EQ(find_label(ctx, n1000)->name(), n1000);
  EXPECT_EQ(find_label(ctx, n1000)->value, 3);
  // 256 letters were not defined, though this name extends one label and is a prefix of another. A
  // comparison that stops at the shorter length would find a node here.
  EXPECT_EQ(find_label(ctx, n255 + "N"), nullptr);
  EXPECT_EQ(listed_names(ctx), (std::vector<std::string>{n255.substr(1), n255, n1000}));
}

// A name given in two pieces, as a local label is looked up after its global
// one, finds the node of the joined name, however it is split, and no other.
TEST(LabelTable, TwoPieceLookupFindsTheJoinedName) {
  LabelTable table;
  LabelNode* loop = table.add("MAIN", ".LOOP", 1);
  LabelNode* other = table.add("", "MAIN.LOOQ", 2);  // as long, and alike but for its last byte
  EXPECT_EQ(loop->name(), "MAIN.LOOP");
  EXPECT_EQ(table.find("MAIN.LOOP"), loop);
  EXPECT_EQ(table.find("MAIN", ".LOOP"), loop);
  EXPECT_EQ(table.find("MAIN.", "LOOP"), loop);
  EXPECT_EQ(table.find("", "MAIN.LOOP"), loop);
  EXPECT_EQ(table.find("MAIN.LOOP", ""), loop);
  EXPECT_EQ(table.find("MAIN", ".LOOQ"), other);
  // The four misses each differ in one way from a name in the table: one byte too few, one too
  // many, a different last byte in the first piece, and the first piece left out.
  EXPECT_EQ(table.find("MAIN", ".LOO"), nullptr);
  EXPECT_EQ(table.find("MAIN", ".LOOPS"), nullptr);
  EXPECT_EQ(table.find("MAIX", ".LOOP"), nullptr);
  EXPECT_EQ(table.find("", ".LOOP"), nullptr);
}

// Names of every length around the table's eight-byte words, and names alike
// but for their first, a middle or their last byte, each found whole and
// split anywhere, as a local label is looked up after its global one.
TEST(LabelTable, NamesOfEveryLengthAroundAWordAreFoundHoweverSplit) {
  std::vector<std::string> names;
  // Lengths 1 to 33 take in both sides of every multiple of eight up to 32, so names that fill a
  // word exactly, fall one byte short or run one byte over are all present.
  for (std::size_t length = 1; length <= 33; ++length) {
    std::string name;
    // The length enters the formula so that names of neighbouring lengths are not prefixes of each
    // other. For length 3 the offsets are 3, 10 and 17, which give DKR; for length 4 the name
    // starts with E.
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('A' + (i * 7 + length) % 26);
    names.push_back(name);
    // For short names these positions coincide: length 1 gives 0 three times, and length 2 gives
    // 0, 1 and 1. The same altered name is then pushed more than once.
    for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
      std::string other = name;
      other[at] = '\xE9';  // above 0x7F: a byte that sign extension would spoil
      names.push_back(other);
    }
  }
  // unique() drops only neighbouring duplicates, so the sort has to come first. The duplicates
  // must go because every name is expected to have a node and a value of its own, and the sorted
  // vector doubles as the expected listing at the end.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  LabelTable table;
  std::vector<const LabelNode*> nodes;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The split runs from 0 to 10 but not past the end of the name, where substr would throw. For
    // i = 20 and a name of three bytes, 20 % 11 is 9 and 9 % 4 is 1, so one byte goes into the
    // first piece. The + 1 lets the whole name be the first piece, with an empty second one.
    const std::size_t split = i % 11 % (names[i].size() + 1);  // added in two pieces too
    nodes.push_back(table.add(names[i].substr(0, split), names[i].substr(split), static_cast<std::uint16_t>(i)));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    EXPECT_EQ(nodes[i]->name(), name);
    // The bound is inclusive, so both the empty first piece and the empty second piece are tried
    // for each name.
    for (std::size_t split = 0; split <= name.size(); ++split) {
      EXPECT_EQ(table.find(name.substr(0, split), name.substr(split)), nodes[i]) << name << " split at " << split;
    }
    EXPECT_EQ(table.find(name + "A"), nullptr) << name;
    // A zero byte before or after the name makes a different name. A comparison that fills up the
    // last word with zeros and does not compare lengths would take them as equal. The byte is
    // built with a count because a plain literal would end at the zero and add nothing.
    EXPECT_EQ(table.find(std::string(1, '\0') + name), nullptr) << name;
    EXPECT_EQ(table.find(name + std::string(1, '\0')), nullptr) << name;
  }
  EXPECT_EQ(listed_names_of(table), names);
}

// Two names of one length and one hash (for the hash the table takes now)
// share a probe sequence: each is told from the other by its bytes.
TEST(LabelTable, NamesOfOneHashAreToldApart) {
  LabelTable table;
  LabelNode* first = table.add("", "LABEL_015398", 1);
  // Only the first name is in the table here, so the look-up meets a node of the same length and
  // hash and must still reject it by its bytes. The expectations hold for any two names; it is the
  // shared hash that makes them exercise this comparison, so a change of hash calls for a new
  // pair.
  EXPECT_EQ(table.find("LABEL_021647"), nullptr);
  // The second name is added in two pieces, so the collision is also met on the way in: the
  // insertion has to step past the first node and not take it for its own.
  LabelNode* second = table.add("LABEL_", "021647", 2);
  EXPECT_EQ(table.find("LABEL_015398"), first);
  EXPECT_EQ(table.find("LABEL_021647"), second);
  EXPECT_EQ(table.find("LABEL_0", "21647"), second);
  EXPECT_EQ(table.find("LABEL_015398", ""), first);
  EXPECT_EQ(listed_names_of(table), (std::vector<std::string>{"LABEL_015398", "LABEL_021647"}));
}

// An insertion adds a name once, however its key splits it, and leaves the
// node it finds as it is.
TEST(LabelTable, InsertionAddsANameOnce) {
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"MAIN", ".L"}, {"", "MAIN.L"}, {"MAIN.L", ""}, {"MAI", "N.L"}, {"MAIN.", "L"},
  };
  LabelTable table;
  const LabelTable::Insertion first = table.insert(LabelKey(keys[0].first, keys[0].second), 1);
  ASSERT_TRUE(first.added);
  // The loop starts again with the key that made the node, then tries the other splits of MAIN.L.
  // Each passes the value 2, so the check for 1 after the loop shows that a repeated insertion
  // does not overwrite the value.
  for (const auto& [prefix, name] : keys) {
    const LabelTable::Insertion again = table.insert(LabelKey(prefix, name), 2);
    EXPECT_FALSE(again.added) << prefix << "|" << name;
    EXPECT_EQ(again.node, first.node) << prefix << "|" << name;
  }
  EXPECT_EQ(first.node->value, 1);
  EXPECT_EQ(table.size(), 1u);
}

// A key made from a global label's prefix, and a look-up or an insertion
// after it, name what the joined bytes name, however long the global and the
// local label are, and after the prefix is set again or cleared. Each name is
// added whole to one table, and through a prefix to two others, by a key and
// in place.
TEST(LabelTable, PrefixKeysNameTheJoinedBytes) {
  // Builds a name of the given length from a chosen first byte, with 0xE9 at positions 3, 8, 13
  // and so on. With G and length 5 the bytes are G, M, T, 0xE9, H. Length 0 gives the empty name
  // whatever the first byte is.
  const auto name_of = [](char first, std::size_t length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += i == 0 ? first : i % 5 == 3 ? '\xE9' : static_cast<char>('A' + (i * 7 + length) % 26);
    return name;
  };
  std::vector<std::string> globals, locals;
  // Both lists include the empty name and reach 19 bytes, so the seam between global and local
  // falls at every offset within an eight-byte word, and joined names run up to 38 bytes. Only a
  // local starts with a dot and no later byte is one, so no two pairs join to the same name.
  for (std::size_t length = 0; length <= 19; ++length) {
    globals.push_back(name_of('G', length));
    locals.push_back(name_of('.', length));
  }
  // The tables receive the same names by three routes: through a LabelKey built on the prefix,
  // through insert() with the prefix itself, and as one joined string. Any disagreement between
  // the routes shows when they are searched by another route or when their listings are compared.
  LabelTable by_prefix, in_place, whole;
  LabelPrefix prefix;
  for (const std::string& global : globals) {
    // One prefix object is set again for every global label, so anything it kept from the one
    // before would spoil the keys made from here on.
    prefix = global;
    const LabelTable::Insertion placed = in_place.insert(prefix, "", 1);
    ASSERT_TRUE(placed.added) << global;
    EXPECT_EQ(placed.node->name(), global);
    const LabelTable::Insertion own = by_prefix.insert(LabelKey(prefix), 1);
    ASSERT_TRUE(own.added) << global;
    EXPECT_EQ(own.node->name(), global);
    whole.add("", global, 1);
    for (const std::string& local : locals) {
      const LabelTable::Insertion joined = by_prefix.insert(LabelKey(prefix, local), 2);
      // With an empty local label the key names the global label itself, which went in just above,
      // so that insertion alone must report that nothing was added.
      EXPECT_EQ(joined.added, !local.empty()) << global << local;
      EXPECT_EQ(joined.node->name(), global + local);
      EXPECT_EQ(in_place.insert(prefix, local, 2).added, !local.empty()) << global << local;
      // For the empty local label this adds the global name a second time. The listings compared
      // below must still agree, so add() may not create a second node for it.
      whole.add("", global + local, 2);
    }
  }
  for (const std::string& global : globals) {
    prefix = global;
    ASSERT_NE(whole.find(LabelKey(prefix)), nullptr) << global;
    EXPECT_EQ(whole.find(LabelKey(prefix))->name(), global);
    EXPECT_EQ(by_prefix.find(global), by_prefix.find(LabelKey(prefix))) << global;
    for (const std::string& local : locals) {
      const LabelNode* node = whole.find(LabelKey(prefix, local));
      ASSERT_NE(node, nullptr) << global << local;
      EXPECT_EQ(node->name(), global + local);
      EXPECT_EQ(by_prefix.find(global + local), by_prefix.find(LabelKey(prefix, local))) << global << local;
      EXPECT_EQ(whole.find(prefix, local), node) << global << local;
      // No name in the tables continues a joined name with an X, so both kinds of look-up must
      // come back empty and not settle for the shorter name.
      EXPECT_EQ(whole.find(LabelKey(prefix, local + "X")), nullptr) << global << local;
      EXPECT_EQ(whole.find(prefix, local + "X"), nullptr) << global << local;
    }
  }
  // A cleared prefix must act as the empty global label. That label was the first in the list, so
  // each local name stands alone in by_prefix and these look-ups compare real nodes, not null with
  // null.
  prefix.clear();
  for (const std::string& local : locals) {
    EXPECT_EQ(by_prefix.find(prefix, local), by_prefix.find(local));
    EXPECT_EQ(by_prefix.find(LabelKey(prefix, local)), by_prefix.find(local));
  }
  EXPECT_EQ(listed_names_of(by_prefix), listed_names_of(whole));
  EXPECT_EQ(listed_names_of(in_place), listed_names_of(whole));
  for (const std::string& global : globals) {
    const LabelNode* node = in_place.find(global);
    ASSERT_NE(node, nullptr) << global;
    // The empty local label was inserted with the value 2 after its global label had gone in with
    // 1. The node keeps the first value.
    EXPECT_EQ(node->value, 1) << global;
  }
}

// Nodes stay where they are while the table grows: the line records and the
// NASM language's address marks hold on to them. Names longer than the blocks
// the nodes are kept in come between shorter ones.
TEST(LabelTable, NodesStayInPlaceWhileTheTableGrows) {
  LabelTable table;
  std::vector<std::pair<std::string, LabelNode*>> held;
  for (int i = 0; i < 20000; ++i) {
    std::string name = "N" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), '_');
    // This replaces the name in four rounds, 1234, 6234, 11234 and 16234. The first of them
    // becomes 71234 letters followed by 1234, or 71238 bytes. The round number at the end is in
    // the name for reading only; the lengths differ already.
    if (i % 5000 == 1234) name = std::string(70000 + static_cast<std::size_t>(i), 'L') + std::to_string(i);
    held.emplace_back(name, table.add("", name, static_cast<std::uint16_t>(i)));
  }
  // The writes go through pointers taken while the table was still growing. If a node had been
  // moved since, the value would land in the old place and the look-ups below would not see it.
  // Every third node is changed, so the rest show that their neighbours were left alone.
  for (std::size_t i = 0; i < held.size(); i += 3) held[i].second->value = 0xBEEF;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const auto& [name, node] = held[i];
    ASSERT_EQ(table.find(name), node) << "label " << i;
    EXPECT_EQ(node->name(), name) << "label " << i;
    EXPECT_EQ(node->value, i % 3 == 0 ? 0xBEEF : i) << "label " << i;
  }
  std::vector<std::string> sorted;
  for (const auto& entry : held) sorted.push_back(entry.first);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(listed_names_of(table), sorted);
  EXPECT_EQ(table.size(), held.size());
}

using LabelValues = std::vector<std::pair<std::string, std::optional<std::uint16_t>>>;

// One line of source put through label_step, with the state expected afterwards. Fields a row
// leaves out keep these defaults, so the defaults are expectations too: the global label stays
// MAIN, no message is written, nothing moves and no undefined label is counted.
struct StepCase {
  const char* name;
  const char* line;
  Pass pass = Pass::first;
  bool skipping = false;
  LabelValues before = {};  // in the table beforehand
  // What label_step must return: true when the line is used up, as after EQU, and false when a
  // statement may still follow. A row without a value leaves the result unchecked, as the skipped
  // lines do.
  std::optional<bool> finished = std::nullopt;
  // The current word after the step. For a label before a statement it is the statement's word,
  // already read, such as DB; for a label alone on its line it is empty.
  std::string word = "";
  std::string global_after = "MAIN";
  LabelValues after = {};  // a value, or none for a name that must be absent
  std::string messages = "";
  bool moved = false;
  unsigned undefined_count = 0;
};

// Every row starts at line 3 with global label MAIN, $ = 0x0012, the origin
// already settled and nothing undefined counted.
TEST(LabelStep, DefinesUpdatesOrReports) {
  const std::vector<StepCase> cases = {
      {.name = "label before a statement",
       .line = "START: DB 1",
       .finished = false,
       .word = "DB",
       .global_after = "START",
       .after = {{"START", 0x0012}}},
      {.name = "local label",
       .line = ".LOOP:",
       .finished = false,
       .after = {{"MAIN.LOOP", 0x0012}, {".LOOP", std::nullopt}}},
      {.name = "empty label",
       .line = ":",
       .finished = false,
       .global_after = "",
       .after = {{"", 0x0012}}},
      {.name = "any characters make a name",
       .line = "A:B: NOP",
       .finished = false,
       .word = "NOP",
       .global_after = "A:B",
       .after = {{"A:B", 0x0012}}},
      {.name = "EQU",
       .line = "SIZE: EQU 2 + 3 ; five",
       .finished = true,
       .word = "EQU",
       .global_after = "SIZE",
       .after = {{"SIZE", 5}}},
      {.name = "EQU of a local name",
       .line = ".SIZE: EQU $",
       .finished = true,
       .word = "EQU",
       .after = {{"MAIN.SIZE", 0x0012}}},
      {.name = "EQU counts an undefined label as 0",
       .line = "X: EQU NOSUCH + 1",
       .finished = true,
       .word = "EQU",
       .global_after = "X",
       .after = {{"X", 1}},
       .undefined_count = 1},
      {.name = "EQU without expression",
       .line = "X: EQU",
       .finished = true,
       .word = "EQU",
       .global_after = "X",
       .after = {{"X", std::nullopt}},
       .messages = "Error: bad expression at line 3\n"},
      {.name = "EQU of a register, no end-of-line check",
       .line = "X: EQU AX 2",
       .finished = true,
       .word = "EQU",
       .global_after = "X",
       .after = {{"X", std::nullopt}},
       .messages = "Error: bad expression at line 3\n"},
      {.name = "EQU with extra characters still defines",
       .line = "X: EQU 1 2",
       .finished = true,
       .word = "EQU",
       .global_after = "X",
       .after = {{"X", 1}},
       .messages = "Error: extra characters at end of line 3\n"},
      {.name = "redefined label keeps its first value",
       .line = "A: DB 1",
       .before = {{"A", 7}},
       .finished = false,
       .word = "DB",
       .global_after = "A",
       .after = {{"A", 7}},
       .messages = "Error: Redefined label 'A' at line 3\n"},
      {.name = "redefined EQU keeps its first value",
       .line = ".L: EQU 9",
       .before = {{"MAIN.L", 7}},
       .finished = true,
       .word = "EQU",
       .after = {{"MAIN.L", 7}},
       .messages = "Error: Redefined label 'MAIN.L' at line 3\n"},
      {.name = "output pass: a moved label",
       .line = "START:",
       .pass = Pass::output,
       .before = {{"START", 0x0010}},
       .finished = false,
       .global_after = "START",
       .after = {{"START", 0x0012}},
       .moved = true},
      {.name = "output pass: a label in place",
       .line = "START:",
       .pass = Pass::output,
       .before = {{"START", 0x0012}},
       .finished = false,
       .global_after = "START",
       .after = {{"START", 0x0012}}},
      {.name = "output pass: a moved EQU",
       .line = "SIZE: EQU 4",
       .pass = Pass::output,
       .before = {{"SIZE", 3}},
       .finished = true,
       .word = "EQU",
       .global_after = "SIZE",
       .after = {{"SIZE", 4}},
       .moved = true},
      {.name = "output pass: an EQU in place",
       .line = "SIZE: EQU 4",
       .pass = Pass::output,
       .before = {{"SIZE", 4}},
       .finished = true,
       .word = "EQU",
       .global_after = "SIZE",
       .after = {{"SIZE", 4}}},
      {.name = "output pass: a label the first pass did not see",
       .line = "GHOST: DB 1",
       .pass = Pass::output,
       .finished = false,
       .word = "DB",
       .global_after = "GHOST",
       .after = {{"GHOST", std::nullopt}},
       .messages = "Error: Inconsistency, label 'GHOST' not found at line 3\n"},
      {.name = "output pass: an EQU the first pass did not see",
       .line = ".GHOST: EQU 1",
       .pass = Pass::output,
       .finished = true,
       .word = "EQU",
       .after = {{"MAIN.GHOST", std::nullopt}},
       .messages = "Error: Inconsistency, label 'MAIN.GHOST' not found at line 3\n"},
      // In a skipped block only the global label changes.
      {.name = "skipped global label",
       .line = "SKIPPED: EQU 5",
       .skipping = true,
       .word = "EQU",
       .global_after = "SKIPPED",
       .after = {{"SKIPPED", std::nullopt}}},
      {.name = "skipped local label",
       .line = ".L: DB 1",
       .skipping = true,
       .word = "DB",
       .after = {{"MAIN.L", std::nullopt}, {".L", std::nullopt}}},
      {.name = "skipped label in an output pass",
       .line = "GHOST:",
       .pass = Pass::output,
       .skipping = true,
       .global_after = "GHOST",
       .after = {{"GHOST", std::nullopt}}},
  };
  for (const StepCase& c : cases) {
    std::ostringstream messages;
    Context ctx(messages);
    ctx.pass = c.pass;
    ctx.line_number = 3;
    ctx.default_origin = 0x0100;
    // The three addresses differ on purpose. A label must take 0x0012, not the start at 0x0010,
    // and a step that wrongly settled the origin again would bring in 0x0100, which the checks at
    // the end would catch.
    ctx.start_address = 0x0010;
    ctx.address = 0x0012;
    ctx.global_label = "MAIN";
    // The value is taken without a test, so a row must give one for each label in its before list;
    // the empty form is meant only for the after list.
    for (const auto& [name, value] : c.before) define_label(ctx, name, *value);
    std::strcpy(ctx.line_buffer, c.line);
    ctx.cursor = ctx.line_buffer;
    // label_step works on a word that has already been read, so the first word of the line is read
    // here. The copy above does not check the length, so a row's line has to fit the buffer with
    // its final zero.
    read_word(ctx);
    FileState file;
    if (c.skipping) file = FileState{1, 1};
    LineState line;
    line.line_address = 0x0012;

    const bool finished = label_step(ctx, file, line);

    if (c.finished) {
      EXPECT_EQ(finished, *c.finished) << c.name;
    }
    EXPECT_EQ(std::string(current_word(ctx)), c.word) << c.name;
    EXPECT_EQ(ctx.global_label, c.global_after) << c.name;
    for (const auto& [name, value] : c.after) {
      const LabelNode* node = find_label(ctx, name);
      if (value) {
        ASSERT_NE(node, nullptr) << c.name << ": label '" << name << "'";
        EXPECT_EQ(node->value, *value) << c.name << ": label '" << name << "'";
      } else {
        EXPECT_EQ(node, nullptr) << c.name << ": label '" << name << "'";
      }
    }
    // Counts the labels the step should have added: those in the after list that have a value and
    // were not there before. The table size then reveals a label no row mentions. In the row that
    // uses NOSUCH, X is the only addition, so looking up an undefined name must not enter it in
    // the table.
    std::size_t created = 0;
    for (const auto& entry : c.after) {
      const bool known = std::any_of(c.before.begin(), c.before.end(),
                                     [&](const auto& old) { return old.first == entry.first; });
      if (entry.second && !known) ++created;
    }
    EXPECT_EQ(ctx.labels.size(), c.before.size() + created) << c.name;
    EXPECT_EQ(messages.str(), c.messages) << c.name;
    EXPECT_EQ(ctx.label_moved, c.moved) << c.name;
    EXPECT_EQ(ctx.undefined_count, c.undefined_count) << c.name;
    // A label produces no bytes and the origin is already settled, so neither address may change,
    // whatever the row does.
    EXPECT_EQ(ctx.address, 0x0012) << c.name;
    EXPECT_EQ(ctx.start_address, 0x0010) << c.name;
    EXPECT_EQ(line.line_address, 0x0012) << c.name;
  }
}

TEST(LabelStep, PlainLabelSettlesAPendingOriginButEquDoesNot) {
  std::ostringstream messages;
  Context ctx(messages);
  ctx.pass = Pass::first;
  ctx.default_origin = 0x0100;
  // 0x0037 differs from the origin 0x0100, so the checks can tell a value read before the origin
  // is settled from one read after it.
  ctx.address = ctx.start_address = 0x0037;  // left over from a previous pass
  ctx.origin_pending = true;
  FileState file;
  LineState line;
  line.line_address = 0x0037;

  std::strcpy(ctx.line_buffer, "SIZE: EQU $");
  ctx.cursor = ctx.line_buffer;
  read_word(ctx);
  // The EQU line has to run first, while the origin is still pending. It reads $ as the leftover
  // 0x0037 and leaves the origin, the address and the line's own address as they are.
  EXPECT_TRUE(label_step(ctx, file, line));
  EXPECT_TRUE(ctx.origin_pending);
  EXPECT_EQ(find_label(ctx, "SIZE")->value, 0x0037);
  EXPECT_EQ(line.line_address, 0x0037);

  // The line that settles the origin is listed at the settled address.
  std::strcpy(ctx.line_buffer, "START:");
  ctx.cursor = ctx.line_buffer;
  read_word(ctx);
  // The same context and line state go on from the EQU, so the line address is still 0x0037 on
  // entry. The step must change it along with the address and the start, before START takes its
  // value.
  EXPECT_FALSE(label_step(ctx, file, line));
  EXPECT_FALSE(ctx.origin_pending);
  EXPECT_EQ(ctx.start_address, 0x0100);
  EXPECT_EQ(ctx.address, 0x0100);
  EXPECT_EQ(line.line_address, 0x0100);
  ASSERT_NE(find_label(ctx, "START"), nullptr);
  EXPECT_EQ(find_label(ctx, "START")->value, 0x0100);
  EXPECT_EQ(messages.str(), "");
}

// Defined ahead of run_cases, because objects at this level are initialised in the order they
// appear and a row there builds its source text from this string.
const std::string g250(250, 'G');

// Sources that assemble, with the exact bytes and listing of each. In these rows the number passed
// to summary() is the number of output bytes, and the label section is in the table's byte order,
// not the order of definition.
const Case run_cases[] = {
    {.name = "LocalLabelsJoinTheLastGlobalLabel",
     .source = "MAIN: DB 1\n.LOOP: DB 2\nMAIN2:\n.LOOP: DW .LOOP\nDW MAIN.LOOP\n",
     .bytes = bytes_from_hex("01 02 02 00 01 00"),
     .listing = [] {
       // .LOOP after MAIN is MAIN.LOOP at 1, and .LOOP after MAIN2 is MAIN2.LOOP at 2. The word on
       // the line that defines the second one therefore gives 02 00, while the full name MAIN.LOOP
       // still reaches the first from under MAIN2.
       return listing_line(0, "\x01", 1, "MAIN: DB 1") + listing_line(1, "\x02", 2, ".LOOP: DB 2") +
              listing_line(2, "", 3, "MAIN2:") + listing_line(2, bytes_from_hex("02 00"), 4, ".LOOP: DW .LOOP") +
              listing_line(4, bytes_from_hex("01 00"), 5, "DW MAIN.LOOP") + summary(6) +
              label_section({{"MAIN", 0}, {"MAIN.LOOP", 1}, {"MAIN2", 2}, {"MAIN2.LOOP", 2}});
     }},
    {.name = "LocalLabelBeforeAnyGlobalLabel",
     .source = ".START: DB 0\nDW .START\n",
     .bytes = bytes_from_hex("00 00 00"),
     .listing = [] {
       return listing_line(0, bytes_from_hex("00"), 1, ".START: DB 0") +
              listing_line(1, bytes_from_hex("00 00"), 2, "DW .START") + summary(3) + label_section({{".START", 0}});
     }},
    {.name = "LabelTakesTheAddressOfTheNextByte",
     .source = "DB 1\nSTART: DB 2\nALONE:\n; between\nDB 3\nDW START, ALONE\n",
     .bytes = bytes_from_hex("01 02 03 01 00 02 00"),
     .listing = [] {
       // ALONE has only a comment line after it, which takes no space, so its value 2 is the
       // address of the byte from DB 3.
       return listing_line(0, "\x01", 1, "DB 1") + listing_line(1, "\x02", 2, "START: DB 2") +
              listing_line(2, "", 3, "ALONE:") + listing_line(2, "", 4, "; between") +
              listing_line(2, "\x03", 5, "DB 3") + listing_line(3, bytes_from_hex("01 00 02 00"), 6, "DW START, ALONE") +
              summary(7) + label_section({{"ALONE", 2}, {"START", 1}});
     }},
    {.name = "FirstLabelSettlesTheComOrigin",
     .source = "; no statement yet\nstart:\nDB 1\nDW Start\n",
     .bytes = bytes_from_hex("01 00 01"),
     .args = {"-f", "com"},
     .listing = [] {
       // The comment line comes before the origin is settled and has no address. START then
       // settles it at 0x100, so the word at 0x101 holds 00 01, low byte first. The table itself
       // does not fold case; start and Start meet because both are in upper case by the time they
       // reach it.
       return listing_line(std::nullopt, "", 1, "; no statement yet") + listing_line(0x100, "", 2, "START:") +
              listing_line(0x100, "\x01", 3, "DB 1") + listing_line(0x101, bytes_from_hex("00 01"), 4, "DW START") +
              summary(3) + label_section({{"START", 0x100}});
     }},
    {.name = "EquOfAnUndefinedLabelCountsItAsZero",
     .source = "X: EQU NOSUCH + 1\nDW X\n",
     .bytes = bytes_from_hex("01 00"),
     .listing = [] {
       return listing_line(std::nullopt, "", 1, "X: EQU NOSUCH + 1") +
              listing_line(0, bytes_from_hex("01 00"), 2, "DW X") + summary(2) + label_section({{"X", 1}});
     }},
    {.name = "ChainOfEquForwardReferencesSettles",
     .source = "A: EQU B\nB: EQU C\nC: EQU D\nD: EQU E\nE: EQU 1\nDW A\n",
     .bytes = bytes_from_hex("01 00"),
     .listing = [] {
       // After the first pass only E is 1, since the other lines refer forward to names not yet
       // defined. Each output pass reads a label before the line that updates it, so the 1 climbs
       // one step per pass: D, C, B, then A in the fourth. The fifth finds nothing moved.
       std::string out;
       const char* lines[] = {"A: EQU B", "B: EQU C", "C: EQU D", "D: EQU E", "E: EQU 1"};
       for (int i = 0; i < 5; ++i) out += listing_line(std::nullopt, "", i + 1, lines[i]);
       return out + listing_line(0, bytes_from_hex("01 00"), 6, "DW A") + summary(2) +
              label_section({{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}, {"E", 1}});
     }},
    {.name = "EmptyLabel",
     .source = "MAIN: DB 1\n: DB 2\n.L: DB 3\n",
     .bytes = bytes_from_hex("01 02 03"),
     .listing = [] {
       // The lone colon makes the empty name the current global label, so .L after it is listed as
       // .L and not as MAIN.L.
       return listing_line(0, "\x01", 1, "MAIN: DB 1") + listing_line(1, "\x02", 2, ": DB 2") +
              listing_line(2, "\x03", 3, ".L: DB 3") + summary(3) + label_section({{"", 1}, {".L", 2}, {"MAIN", 0}});
     }},
    {.name = "NamesAreNotChecked",
     .source = "A:B: DB 1\n1X:\n",
     .bytes = "\x01",
     .listing = [] {
       return listing_line(0, "\x01", 1, "A:B: DB 1") + listing_line(1, "", 2, "1X:") + summary(1) +
              label_section({{"1X", 1}, {"A:B", 0}});
     }},
    {.name = "LongNamesStayWhole",
     .source = g250 + ":\n.LOCAL_NAME: DB 1\nDW .LOCAL_NAME\n",
     .bytes = bytes_from_hex("01 00 00"),
     .listing = [] {
       // The joined local name is 250 + 11 = 261 bytes, past what a length kept in one byte could
       // hold. The word that refers to it must still find it, and the label section must print it
       // in full.
       return listing_line(0, "", 1, g250 + ":") + listing_line(0, "\x01", 2, ".LOCAL_NAME: DB 1") +
              listing_line(1, bytes_from_hex("00 00"), 3, "DW .LOCAL_NAME") + summary(3) +
              label_section({{g250, 0}, {g250 + ".LOCAL_NAME", 0}});
     }},
    // SIZE is 0 after the first pass; the first output pass moves it, and the
    // listing comes from the second output pass.
    {.name = "EquForwardReferenceListsItsFinalValue",
     .source = "SIZE: EQU END - START\nSTART: DB 1,2,3\nEND:\nDW SIZE\n",
     .bytes = bytes_from_hex("01 02 03 03 00"),
     .listing = [] {
       return listing_line(std::nullopt, "", 1, "SIZE: EQU END - START") +
              listing_line(0, "\x01\x02\x03", 2, "START: DB 1,2,3") + listing_line(3, "", 3, "END:") +
              listing_line(3, bytes_from_hex("03 00"), 4, "DW SIZE") + summary(5) +
              label_section({{"END", 3}, {"SIZE", 3}, {"START", 0}});
     }},
    // The output pass starts with $ where the first pass left it (0x0102); the
    // label that settles the origin is listed at the origin, like its label.
    {.name = "LabelLinesShowTheLabelsAddress",
     .source = "; head\nSTART:\nDB 1\n.NEXT: DB 2\nEQ: EQU 5\n",
     .bytes = bytes_from_hex("01 02"),
     .args = {"-f", "com"},
     .listing = [] {
       return listing_line(std::nullopt, "", 1, "; head") + listing_line(0x100, "", 2, "START:") +
              listing_line(0x100, "\x01", 3, "DB 1") + listing_line(0x101, "\x02", 4, ".NEXT: DB 2") +
              listing_line(0x102, "", 5, "EQ: EQU 5") + summary(2) +
              label_section({{"EQ", 5}, {"START", 0x100}, {"START.NEXT", 0x101}});
     }},
    {.name = "GlobalLabelInASkippedBlockPrefixesLaterLocals",
     .source = "MAIN: DB 1\n%IF 0\nSKIP: DB 2\n%ENDIF\n.L: DB 3\nDW .L\n",
     .bytes = bytes_from_hex("01 03 01 00"),
     .listing = [] {
       // SKIP gets no value and is absent from the label section, yet it becomes the current
       // global label, so .L is SKIP.L. The skipped DB adds no byte, which leaves the address at 1
       // until DB 3.
       return listing_line(0, "\x01", 1, "MAIN: DB 1") + listing_line(1, "", 2, "%IF 0") +
              listing_line(1, "", 3, "SKIP: DB 2") + listing_line(1, "", 4, "%ENDIF") +
              listing_line(1, "\x03", 5, ".L: DB 3") + listing_line(2, bytes_from_hex("01 00"), 6, "DW .L") +
              summary(4) + label_section({{"MAIN", 0}, {"SKIP.L", 1}});
     }},
};

// Each fails in the first pass, or aborts in the fifth output pass; neither
// leaves an output or a listing.
const Case bad_definition_cases[] = {
    {.name = "LabelTwice", .source = "A:\nA:\n", .status = 1,
     .messages = "Error: Redefined label 'A' at line 2\n", .args = {"-l", "a.lst"}},
    {.name = "EquTwice", .source = "A: EQU 1\nA: EQU 2\n", .status = 1,
     .messages = "Error: Redefined label 'A' at line 2\n", .args = {"-l", "a.lst"}},
    {.name = "LabelThenEqu", .source = "A: DB 1\nA: EQU 2\n", .status = 1,
     .messages = "Error: Redefined label 'A' at line 2\n", .args = {"-l", "a.lst"}},
    {.name = "LocalLabelTwice", .source = "M:\n.L:\n.L:\n", .status = 1,
     .messages = "Error: Redefined label 'M.L' at line 3\n", .args = {"-l", "a.lst"}},
    // A local label and a global one are one label when their names join alike.
    {.name = "LocalLabelNamedLikeAGlobalOne", .source = "MAIN.L:\nMAIN:\n.L:\n", .status = 1,
     .messages = "Error: Redefined label 'MAIN.L' at line 3\n", .args = {"-l", "a.lst"}},
    {.name = "GlobalLabelNamedLikeALocalOne", .source = "M:\n.L:\nM.L:\n", .status = 1,
     .messages = "Error: Redefined label 'M.L' at line 3\n", .args = {"-l", "a.lst"}},
    {.name = "EmptyLabelTwice", .source = ":\n:\n", .status = 1,
     .messages = "Error: Redefined label '' at line 2\n", .args = {"-l", "a.lst"}},
    {.name = "LabelGivenWithDashD", .source = "A:\n", .status = 1,
     .messages = "Error: Redefined label 'A' at line 1\n", .args = {"-dA=1", "-l", "a.lst"}},
    {.name = "EquWithoutExpression", .source = "X: EQU\nX: EQU 1\nDW X\n", .status = 1,
     .messages = "Error: bad expression at line 1\n", .args = {"-l", "a.lst"}},
    {.name = "EquWithOnlyAComment", .source = "X: EQU ; nothing\n", .status = 1,
     .messages = "Error: bad expression at line 1\n", .args = {"-l", "a.lst"}},
    {.name = "EquOfAnOpenParenthesis", .source = "X: EQU (1\n", .status = 1,
     .messages = "Error: bad expression at line 1\n", .args = {"-l", "a.lst"}},
    {.name = "EquWithExtraCharacters", .source = "X: EQU 1 2\n", .status = 1,
     .messages = "Error: extra characters at end of line 1\n", .args = {"-l", "a.lst"}},
    {.name = "EquWithExtraCharactersStillDefines", .source = "X: EQU 1 2\nX:\n", .status = 1,
     .messages = "Error: extra characters at end of line 1\nError: Redefined label 'X' at line 2\n",
     .args = {"-l", "a.lst"}},
    // Only the word right after a label can be EQU, and only a blank ends a label.
    {.name = "EquWithoutLabelColon", .source = "SIZE EQU 4\n", .status = 1,
     .messages = "Error: Undefined instruction 'SIZE EQU 4' at line 1\n", .args = {"-l", "a.lst"}},
    {.name = "EquWithoutLabel", .source = "EQU 4\n", .status = 1,
     .messages = "Error: Undefined instruction 'EQU 4' at line 1\n", .args = {"-l", "a.lst"}},
    {.name = "LabelWithoutBlank", .source = "START:DB 1\n", .status = 1,
     .messages = "Error: Undefined instruction 'START:DB 1' at line 1\n", .args = {"-l", "a.lst"}},
    // Each output pass moves one more label of the chain; the fifth aborts.
    {.name = "ChainMovingInFiveOutputPasses",
     .source = "A: EQU B\nB: EQU C\nC: EQU D\nD: EQU E\nE: EQU F\nF: EQU 1\n", .status = 1,
     .messages = "Aborted: Couldn't stabilize moving label\n",
     .listing = [] {
       std::string out;
       // One label more than the chain that settles among the cases above. F is 1 after the first
       // pass, and the output passes move E, D, C, B and then A, so the fifth pass still sees a
       // change where the shorter chain was already at rest.
       const char* lines[] = {"A: EQU B", "B: EQU C", "C: EQU D", "D: EQU E", "E: EQU F", "F: EQU 1"};
       for (int i = 0; i < 6; ++i) out += listing_line(std::nullopt, "", i + 1, lines[i]);
       return out;
     }},
};

using LabelRun = CaseTest;

TEST_P(LabelRun, GivesItsExactOutcome) { check_case(GetParam()); }

// Both tables run through the one test body; the first argument only sets the prefix of the test
// names. GoogleTest needs the names made by case_name to be unique within an instantiation and
// free of blanks and punctuation, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Values, LabelRun, ::testing::ValuesIn(run_cases), case_name);
INSTANTIATE_TEST_SUITE_P(BadDefinitions, LabelRun, ::testing::ValuesIn(bad_definition_cases), case_name);

}  // namespace
