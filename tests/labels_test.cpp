// The label table, the label step on a bare Context, and whole runs with
// labels, local labels and EQU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

std::vector<std::string> listed_names(const Context& ctx) {
  std::vector<std::string> names;
  for (const LabelNode* node : ctx.labels.in_order()) names.push_back(node->name);
  return names;
}

TEST(LabelTable, EmptyTableFindsNothing) {
  std::ostringstream messages;
  Context ctx(messages);
  EXPECT_TRUE(ctx.labels.empty());
  EXPECT_EQ(find_label(ctx, "X"), nullptr);
  EXPECT_EQ(find_label(ctx, ""), nullptr);
  EXPECT_TRUE(ctx.labels.in_order().empty());

  LabelNode* node = define_label(ctx, "X", 0x1234);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->name, "X");
  EXPECT_EQ(node->value, 0x1234);
  EXPECT_EQ(find_label(ctx, "X"), node);
  EXPECT_EQ(find_label(ctx, "x"), nullptr);  // the table folds nothing
  EXPECT_EQ(messages.str(), "");
}

// Names sort as unsigned bytes, a prefix before its extensions, whatever the
// order in which they were defined.
TEST(LabelTable, ListsInByteOrderWhateverTheDefinitionOrder) {
  const std::vector<std::string> sorted = {
      "",   "A",      "MAIN", "MAIN.", "MAIN.LOOP", "MAIN2", "MAIN_X",
      "Z",  "a",      "\xC4" "Z",
  };
  std::vector<std::string> descending(sorted.rbegin(), sorted.rend());
  const std::vector<std::string> shuffled = {
      "MAIN_X", "\xC4" "Z", "MAIN2", "", "MAIN.LOOP", "a", "MAIN", "Z", "A", "MAIN.",
  };
  for (const auto& order : {sorted, descending, shuffled}) {
    std::ostringstream messages;
    Context ctx(messages);
    for (std::size_t i = 0; i < order.size(); ++i) {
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
  EXPECT_EQ(ctx.labels.in_order().front()->value, 0xABCD);
  EXPECT_EQ(find_label(ctx, "OTHER")->value, 5);
}

TEST(LabelTable, LongNamesAreStoredAndFoundWhole) {
  std::ostringstream messages;
  Context ctx(messages);
  const std::string n255(255, 'N');
  const std::string n1000(1000, 'N');
  define_label(ctx, n1000, 3);
  define_label(ctx, n255, 1);
  define_label(ctx, n255.substr(1), 2);
  ASSERT_NE(find_label(ctx, n255), nullptr);
  EXPECT_EQ(find_label(ctx, n255)->name, n255);
  EXPECT_EQ(find_label(ctx, n255)->value, 1);
  EXPECT_EQ(find_label(ctx, n255.substr(1))->value, 2);
  ASSERT_NE(find_label(ctx, n1000), nullptr);
  EXPECT_EQ(find_label(ctx, n1000)->name, n1000);
  EXPECT_EQ(find_label(ctx, n1000)->value, 3);
  EXPECT_EQ(find_label(ctx, n255 + "N"), nullptr);
  EXPECT_EQ(listed_names(ctx), (std::vector<std::string>{n255.substr(1), n255, n1000}));
}

// A name given in two pieces, as a local label is looked up after its global
// one, finds the node of the joined name, however it is split, and no other.
TEST(LabelTable, TwoPieceLookupFindsTheJoinedName) {
  LabelTable table;
  LabelNode* loop = table.add("MAIN", ".LOOP", 1);
  LabelNode* other = table.add("", "MAIN.LOOQ", 2);  // as long, and alike but for its last byte
  EXPECT_EQ(loop->name, "MAIN.LOOP");
  EXPECT_EQ(table.find("MAIN.LOOP"), loop);
  EXPECT_EQ(table.find("MAIN", ".LOOP"), loop);
  EXPECT_EQ(table.find("MAIN.", "LOOP"), loop);
  EXPECT_EQ(table.find("", "MAIN.LOOP"), loop);
  EXPECT_EQ(table.find("MAIN.LOOP", ""), loop);
  EXPECT_EQ(table.find("MAIN", ".LOOQ"), other);
  EXPECT_EQ(table.find("MAIN", ".LOO"), nullptr);
  EXPECT_EQ(table.find("MAIN", ".LOOPS"), nullptr);
  EXPECT_EQ(table.find("MAIX", ".LOOP"), nullptr);
  EXPECT_EQ(table.find("", ".LOOP"), nullptr);
}

// Names defined in ascending order would form one long chain in a plain
// search tree; the table must still answer and list them all.
TEST(LabelTable, HundredThousandAscendingNames) {
  std::ostringstream messages;
  Context ctx(messages);
  constexpr int count = 100000;
  std::vector<std::string> names;
  names.reserve(count);
  char name[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "L%06d", i);
    names.emplace_back(name);
    ASSERT_NE(define_label(ctx, names.back(), static_cast<std::uint16_t>(i)), nullptr);
  }
  for (int i = 0; i < count; ++i) {
    const LabelNode* node = find_label(ctx, names[i]);
    ASSERT_NE(node, nullptr) << names[i];
    ASSERT_EQ(node->value, static_cast<std::uint16_t>(i)) << names[i];
  }
  EXPECT_EQ(find_label(ctx, "L100000"), nullptr);
  EXPECT_EQ(listed_names(ctx), names);
}

using LabelValues = std::vector<std::pair<std::string, std::optional<std::uint16_t>>>;

struct StepCase {
  const char* name;
  const char* line;
  Pass pass = Pass::first;
  bool skipping = false;
  LabelValues before = {};  // in the table beforehand
  std::optional<bool> finished = std::nullopt;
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
    ctx.start_address = 0x0010;
    ctx.address = 0x0012;
    ctx.global_label = "MAIN";
    for (const auto& [name, value] : c.before) define_label(ctx, name, *value);
    std::strcpy(ctx.line_buffer, c.line);
    ctx.cursor = ctx.line_buffer;
    read_word(ctx);
    FileState file;
    if (c.skipping) file = FileState{1, 1};
    LineState line;
    line.line_address = 0x0012;

    const bool finished = label_step(ctx, file, line);

    if (c.finished) {
      EXPECT_EQ(finished, *c.finished) << c.name;
    }
    EXPECT_EQ(std::string(ctx.word, ctx.word_length), c.word) << c.name;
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
  ctx.address = ctx.start_address = 0x0037;  // left over from a previous pass
  ctx.origin_pending = true;
  FileState file;
  LineState line;
  line.line_address = 0x0037;

  std::strcpy(ctx.line_buffer, "SIZE: EQU $");
  ctx.cursor = ctx.line_buffer;
  read_word(ctx);
  EXPECT_TRUE(label_step(ctx, file, line));
  EXPECT_TRUE(ctx.origin_pending);
  EXPECT_EQ(find_label(ctx, "SIZE")->value, 0x0037);
  EXPECT_EQ(line.line_address, 0x0037);

  // The line that settles the origin is listed at the settled address.
  std::strcpy(ctx.line_buffer, "START:");
  ctx.cursor = ctx.line_buffer;
  read_word(ctx);
  EXPECT_FALSE(label_step(ctx, file, line));
  EXPECT_FALSE(ctx.origin_pending);
  EXPECT_EQ(ctx.start_address, 0x0100);
  EXPECT_EQ(ctx.address, 0x0100);
  EXPECT_EQ(line.line_address, 0x0100);
  ASSERT_NE(find_label(ctx, "START"), nullptr);
  EXPECT_EQ(find_label(ctx, "START")->value, 0x0100);
  EXPECT_EQ(messages.str(), "");
}

std::string label_section(const std::string& listing) {
  const std::string header = "LABEL" + std::string(16, ' ') + "VALUE/ADDRESS\n\n";
  const std::size_t at = listing.find(header);
  return at == std::string::npos ? "" : listing.substr(at + header.size());
}

class LabelRun : public TempDirTest {
 protected:
  // A run that fails because the conditional directives are not there yet.
  static bool lacks_conditionals(const Assembled& result) {
    return result.messages.find("Undefined instruction '%IF") != std::string::npos;
  }
};

TEST_F(LabelRun, LabelsTakeTheirValuesAcrossPasses) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> args;
    std::string bytes;
    std::string labels;
  };
  const std::string g250(250, 'G');
  const std::vector<Case> cases = {
      {"local labels join the last global label",
       "MAIN: DB 1\n.LOOP: DB 2\nMAIN2:\n.LOOP: DW .LOOP\nDW MAIN.LOOP\n",
       {},
       "01 02 02 00 01 00",
       "MAIN                 0000\n"
       "MAIN.LOOP            0001\n"
       "MAIN2                0002\n"
       "MAIN2.LOOP           0002\n"},
      {"a local label before any global label",
       ".START: DB 0\nDW .START\n",
       {},
       "00 00 00",
       ".START               0000\n"},
      {"a label takes the address of the next byte",
       "DB 1\nSTART: DB 2\nALONE:\n; between\nDB 3\nDW START, ALONE\n",
       {},
       "01 02 03 01 00 02 00",
       "ALONE                0002\n"
       "START                0001\n"},
      {"the first label settles the com origin",
       "; no statement yet\nstart:\nDB 1\nDW Start\n",
       {"-f", "com"},
       "01 00 01",
       "START                0100\n"},
      {"an EQU of an undefined label counts it as 0",
       "X: EQU NOSUCH + 1\nDW X\n",
       {},
       "01 00",
       "X                    0001\n"},
      {"a chain of EQU forward references settles",
       "A: EQU B\nB: EQU C\nC: EQU D\nD: EQU E\nE: EQU 1\nDW A\n",
       {},
       "01 00",
       "A                    0001\n"
       "B                    0001\n"
       "C                    0001\n"
       "D                    0001\n"
       "E                    0001\n"},
      {"the empty label", "MAIN: DB 1\n: DB 2\n.L: DB 3\n", {}, "01 02 03",
       "                     0001\n"
       ".L                   0002\n"
       "MAIN                 0000\n"},
      {"names are not checked", "A:B: DB 1\n1X:\n", {}, "01",
       "1X                   0001\n"
       "A:B                  0000\n"},
      {"long names stay whole", g250 + ":\n.LOCAL_NAME: DB 1\nDW .LOCAL_NAME\n", {},
       "01 00 00", g250 + " 0000\n" + g250 + ".LOCAL_NAME 0000\n"},
  };
  for (const Case& c : cases) {
    Assembled result = assemble(c.source, c.args, true);
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.messages, "") << c.name;
    EXPECT_EQ(hex_bytes(result.bytes), c.bytes) << c.name;
    EXPECT_EQ(label_section(result.listing), c.labels) << c.name;
  }
}

// SIZE is 0 after the first pass; the first output pass moves it, and the
// listing comes from the second output pass.
TEST_F(LabelRun, EquForwardReferenceListsItsFinalValue) {
  Assembled result = assemble("SIZE: EQU END - START\nSTART: DB 1,2,3\nEND:\nDW SIZE\n", {}, true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(hex_bytes(result.bytes), "01 02 03 03 00");
  EXPECT_EQ(result.listing,
            "                        00001 SIZE: EQU END - START\n"
            "0000  010203            00002 START: DB 1,2,3\n"
            "0003                    00003 END:\n"
            "0003  0300              00004 DW SIZE\n"
            "\n"
            "00000 ERRORS FOUND\n"
            "00000 WARNINGS FOUND\n"
            "\n"
            "00005 PROGRAM BYTES\n"
            "\n"
            "LABEL                VALUE/ADDRESS\n"
            "\n"
            "END                  0003\n"
            "SIZE                 0003\n"
            "START                0000\n");
}

// The output pass starts with $ where the first pass left it (0x0102); the
// label that settles the origin is listed at the origin, like its label.
TEST_F(LabelRun, LabelLinesShowTheLabelsAddress) {
  Assembled result = assemble("; head\nSTART:\nDB 1\n.NEXT: DB 2\nEQ: EQU 5\n", {"-f", "com"}, true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(hex_bytes(result.bytes), "01 02");
  EXPECT_EQ(result.listing,
            "                        00001 ; head\n"
            "0100                    00002 START:\n"
            "0100  01                00003 DB 1\n"
            "0101  02                00004 .NEXT: DB 2\n"
            "0102                    00005 EQ: EQU 5\n"
            "\n"
            "00000 ERRORS FOUND\n"
            "00000 WARNINGS FOUND\n"
            "\n"
            "00002 PROGRAM BYTES\n"
            "\n"
            "LABEL                VALUE/ADDRESS\n"
            "\n"
            "EQ                   0005\n"
            "START                0100\n"
            "START.NEXT           0101\n");
}

TEST_F(LabelRun, BadDefinitionsFailTheRun) {
  struct Case {
    std::string source;
    std::vector<std::string> args;
    std::string messages;
  };
  const std::vector<Case> cases = {
      {"A:\nA:\n", {}, "Error: Redefined label 'A' at line 2\n"},
      {"A: EQU 1\nA: EQU 2\n", {}, "Error: Redefined label 'A' at line 2\n"},
      {"A: DB 1\nA: EQU 2\n", {}, "Error: Redefined label 'A' at line 2\n"},
      {"M:\n.L:\n.L:\n", {}, "Error: Redefined label 'M.L' at line 3\n"},
      {":\n:\n", {}, "Error: Redefined label '' at line 2\n"},
      {"A:\n", {"-dA=1"}, "Error: Redefined label 'A' at line 1\n"},
      {"X: EQU\nX: EQU 1\nDW X\n", {}, "Error: bad expression at line 1\n"},
      {"X: EQU ; nothing\n", {}, "Error: bad expression at line 1\n"},
      {"X: EQU (1\n", {}, "Error: bad expression at line 1\n"},
      {"X: EQU 1 2\n", {}, "Error: extra characters at end of line 1\n"},
      {"X: EQU 1 2\nX:\n", {},
       "Error: extra characters at end of line 1\nError: Redefined label 'X' at line 2\n"},
      // Only the word right after a label can be EQU, and only a blank ends a label.
      {"SIZE EQU 4\n", {}, "Error: Undefined instruction 'SIZE EQU 4' at line 1\n"},
      {"EQU 4\n", {}, "Error: Undefined instruction 'EQU 4' at line 1\n"},
      {"START:DB 1\n", {}, "Error: Undefined instruction 'START:DB 1' at line 1\n"},
      // Each output pass moves one more label of the chain; the fifth aborts.
      {"A: EQU B\nB: EQU C\nC: EQU D\nD: EQU E\nE: EQU F\nF: EQU 1\n", {},
       "Aborted: Couldn't stabilize moving label\n"},
  };
  for (const Case& c : cases) {
    Assembled result = assemble(c.source, c.args, true);
    EXPECT_EQ(result.status, 1) << c.source;
    EXPECT_EQ(result.messages, c.messages) << c.source;
    EXPECT_FALSE(exists("a.bin")) << c.source;
    EXPECT_FALSE(exists("a.lst")) << c.source;
  }
}

TEST_F(LabelRun, GlobalLabelInASkippedBlockPrefixesLaterLocals) {
  Assembled result =
      assemble("MAIN: DB 1\n%IF 0\nSKIP: DB 2\n%ENDIF\n.L: DB 3\nDW .L\n", {}, true);
  if (lacks_conditionals(result)) GTEST_SKIP() << "conditional assembly is not there yet";
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_EQ(hex_bytes(result.bytes), "01 03 01 00");
  EXPECT_EQ(label_section(result.listing),
            "MAIN                 0000\n"
            "SKIP.L               0001\n");
}

// LATER is unknown when the first pass meets %IFDEF, known in the output pass.
TEST_F(LabelRun, LabelSkippedInTheFirstPassIsAnInconsistency) {
  Assembled result = assemble("%IFDEF LATER\nX:\n%ENDIF\nLATER:\n", {}, true);
  if (lacks_conditionals(result)) GTEST_SKIP() << "conditional assembly is not there yet";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.messages, "Error: Inconsistency, label 'X' not found at line 2\n");
  EXPECT_FALSE(exists("a.bin"));
  EXPECT_FALSE(exists("a.lst"));
}

TEST_F(LabelRun, HundredThousandAscendingLabelsAreListedInOrder) {
  constexpr int count = 100000;
  std::string source;
  std::string expected;
  char line[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "L%06d: EQU %d\n", i, i);
    source += line;
    std::snprintf(line, sizeof line, "L%06d              %04x\n", i, i & 0xFFFF);
    expected += line;
  }
  Assembled result = assemble(source, {}, true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.messages, "");
  EXPECT_TRUE(label_section(result.listing) == expected) << "label section differs";
}

}  // namespace
