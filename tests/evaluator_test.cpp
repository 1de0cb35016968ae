// The expression evaluator and the string-character reader, on a bare Context
// with a few labels, $ = 0x0120 and $$ = 0x0100, at line 7 of an output pass.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "expr/evaluator.h"

namespace {

// The table tests here put short expression texts through one of the readers and compare the
// value, the unread rest of the text, the messages and the undefined-label count with expected
// ones. Most go through evaluate_text, which builds a new Context per call, so that labels, counts
// and messages of one case cannot reach the next. Tests that need counts left by a caller, very
// long names, constants or single string characters set up their own Context. The death test
// instead runs the evaluator in child processes on text placed against a protected page. The value
// below also serves as a marker: a reader that stores nothing leaves it visible.
constexpr std::uint16_t untouched = 0xBEEF;  // what the result place holds beforehand

// The messages are compared as whole strings, so the line number in them must match the one that
// evaluate_text and the string-character test set, and the closing newline is part of the text.
const std::string division_by_zero = "Error: division by zero at line 7\n";
const std::string modulo_by_zero = "Error: modulo by zero at line 7\n";
const std::string missing_apostrophe = "Error: Missing apostrophe at line 7\n";
const std::string bad_escape = "Error: bad escape inside string at line 7\n";

// A copy of what one evaluation left behind, which stays valid after the Context and its line
// buffer are gone.
struct Evaluation {
  std::optional<std::uint16_t> value;  // none when the text is no expression
  // It also stays empty when the reader refuses the text, so an empty rest means "all read" only
  // together with a value.
  std::string rest;                    // where the evaluation stopped
  std::string messages;
  long long error_count = 0;
  unsigned undefined_count = 0;
  std::string undefined_name;
};

using Reader = const char* (*)(Context&, const char*, std::uint16_t&);

// The fixed setup gives the expected numbers their meaning: $ - $$ is 0x0120 - 0x0100 = 0x20, and
// .LOOP is found as MAIN.LOOP because MAIN is the current global label. Changing an address or
// label here changes the results of many table rows.
Evaluation evaluate_text(const std::string& text, Pass pass = Pass::output, Reader read = evaluate) {
  std::ostringstream messages;
  Context ctx(messages);
  ctx.pass = pass;
  ctx.line_number = 7;
  ctx.address = 0x0120;
  ctx.start_address = 0x0100;
  ctx.global_label = "MAIN";
  define_label(ctx, "MAIN", 0x0110);
  define_label(ctx, "MAIN.LOOP", 0x0115);
  define_label(ctx, "AXE", 0x0042);
  define_label(ctx, "HIGH", 0xFFFE);
  EXPECT_LE(text.size(), static_cast<std::size_t>(line_capacity));
  // The copy brings no terminator along; the text ends at the zero that must already stand behind
  // it in the buffer of a new Context. The tests that use strcpy do not depend on this.
  std::memcpy(ctx.line_buffer, text.data(), text.size());
  std::uint16_t place = untouched;
  const char* end = read(ctx, ctx.line_buffer, place);
  Evaluation result;
  // A null return is the refusal. The value is then left out, even if the reader has stored
  // something in place.
  if (end != nullptr) {
    result.value = place;
    // This copies the text from the stopping point up to the terminator; keeping the pointer
    // itself would leave it dangling, since it points into ctx.
    result.rest = end;
  }
  result.messages = messages.str();
  result.error_count = ctx.error_count;
  result.undefined_count = ctx.undefined_count;
  result.undefined_name = ctx.undefined_name;
  return result;
}

TEST(EvaluatorValues, OperatorsNumbersAndConstants) {
  struct Case {
    const char* text;
    std::uint16_t value;
  };
  // Grouping is checked by values that differ under another order: 1 | 2 ^ 3 & 4 is 1 | (2 ^ 0) =
  // 3, and 10 - 2 << 1 | 1 is (8 << 1) | 1 = 17. Division sees -7 as 0xFFF9, so -7 / 2 is 0x7FFC,
  // while the remainder keeps the sign: -7 % 2 is -1, or 0xFFFF. A shift by 257 uses 257 & 0xFF =
  // 1. Numbers keep their low 16 bits, so 70000 becomes 70000 - 65536 = 4464.
  const std::vector<Case> cases = {
      // Precedence and associativity.
      {"0", 0},
      {"  7  ", 7},
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"1 << 2 + 1", 8},
      {"1 | 2 ^ 3 & 4", 3},
      {"6 & 3 | 8", 10},
      {"1 ^ 3 ^ 7", 5},
      {"1 + 2 * 3 - 4 / 2", 5},
      {"10 - 4 - 3", 3},
      {"2 * 3 % 4", 2},
      {"12 / 2 * 3", 18},
      {"12 % 5 * 2", 4},
      {"100 / 10 / 5", 2},
      {"2 << 1 << 1", 8},
      {"0x10 >> 1 >> 1", 4},
      {"1 << 4 >> 2", 4},
      {"0x0F0F & 0x00FF", 0x000F},
      // Operators applied as they come while none binds tighter than the one
      // before, then one that does.
      {"10 - 2 << 1 | 1", 17},
      {"5 * 4 / 2 % 3 - 1", 0},
      {"2 * 3 + 4 * 5", 26},
      {"1 + 2 - 3 * 4 + 5", 0xFFFC},
      {"8 >> 1 >> 1 + 1", 1},
      {"6 | 1 ^ 3 & 2", 7},
      {"2 * 3 - (1 + 1)", 4},
      {"2 * 2 + $", 0x0124},
      {"AXE * 2 - MAIN + 1", 0xFF75},
      {"( 1 + 2 )", 3},
      {"((2))", 2},
      // Unsigned division and shifts, signed remainder.
      {"-1 >> 1", 0x7FFF},
      {"-7 / 2", 0x7FFC},
      {"0xFFFF / 0x0100", 0x00FF},
      {"-7 % 2", 0xFFFF},
      {"7 % -2", 1},
      {"-7 % -2", 0xFFFF},
      {"-32768 / -1", 0},
      {"-32768 % -1", 0},  // the remainder that a wider type gives; must not trap
      {"0x8000 % 0xFFFF", 0},
      // Unary signs.
      {"2 * -3", 0xFFFA},
      {"- -5", 5},
      {"--5", 5},
      {"1 - -1", 2},
      {"+5", 5},
      {"- 5", 0xFFFB},
      {"-(2 + 3)", 0xFFFB},
      {"-+-1", 1},
      {"-0x8000", 0x8000},
      {"-2 * 3 + 1", 0xFFFB},
      {"3 - 1 << 1", 4},
      {"2 * 0x10", 32},
      {"7 - 0b11", 4},
      {"AXE+MAIN", 0x0152},
      {"- 4 >> 1", 0x7FFE},
      {"+ 'A' - 1", 64},
      // Wrapping.
      {"0 - 1", 0xFFFF},
      {"0xFFFF + 2", 1},
      {"256 * 256", 0},
      {"0x8001 * 2", 2},
      {"HIGH + 3", 1},
      // Shift counts use their low 8 bits.
      {"1 << 0", 1},
      {"1 << 16", 0},
      {"1 << 255", 0},
      {"1 << 256", 1},
      {"1 << 257", 2},
      {"-1 << 15", 0x8000},
      {"0x8000 >> 15", 1},
      {"0x8000 >> 16", 0},
      {"0xFFFF >> 0x0104", 0x0FFF},
      // Numbers.
      {"010", 10},
      {"65535", 0xFFFF},
      {"65536", 0},
      {"70000", 4464},
      {"123456789", 52501},
      {"0b1010_1010", 170},
      {"0b", 0},
      {"0B1", 1},
      {"0b_1_", 1},
      {"0b11111111111111111", 0xFFFF},
      {"0b10000000000000001", 1},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0xabcdef", 0xCDEF},
      {"0x12345", 0x2345},
      {"$1F", 31},
      {"$0FF", 255},
      {"$9", 9},
      // $ and $$.
      {"$", 0x0120},
      {"$$", 0x0100},
      {"$ - $$", 0x0020},
      {"$$ + 1", 0x0101},
      {"-$", 0xFEE0},
      // Character constants.
      {"'A'", 65},
      {"'a'", 97},
      {"'A' + 1", 66},
      {"' '", 32},
      {"';'", 59},
      {"'\"'", 34},
      {"'''", 39},
      {"'\\''", 39},
      {"'\\\\'", 92},
      {"'\\n'", 10},
      {"'\\0'", 0},
      {"'\\101'", 65},
      {"'\\400'", 256},
      {"'\xE9'", 0xE9},  // a byte code, not a sign-extended char
      // Labels; the global label is MAIN.
      {"MAIN", 0x0110},
      {".LOOP", 0x0115},
      {"MAIN.LOOP", 0x0115},
      {"MAIN.LOOP + 1", 0x0116},
      {"AXE", 0x0042},
  };
  for (const Case& c : cases) {
    Evaluation result = evaluate_text(c.text);
    // Comparing optionals makes a refused text an ordinary mismatch in the output, with no access
    // to a missing value.
    EXPECT_EQ(result.value, std::optional<std::uint16_t>(c.value)) << "expression '" << c.text << "'";
    // A right value is not enough: an evaluation that stopped early could give it by chance, so
    // the whole text must have been read.
    EXPECT_EQ(result.rest, "") << "expression '" << c.text << "'";
    EXPECT_EQ(result.messages, "") << "expression '" << c.text << "'";
    EXPECT_EQ(result.undefined_count, 0u) << "expression '" << c.text << "'";
  }
}

// The evaluation ends at the first character that cannot continue the
// expression, after the blanks; the caller judges what stands there.
TEST(EvaluatorValues, StopsInFrontOfWhatCannotContinue) {
  struct Case {
    const char* text;
    std::uint16_t value;
    const char* rest;
  };
  // A prefix counts only when a digit follows: 0x alone is the number 0 with x left over, and $FF
  // is $ followed by FF, because a hexadecimal number after $ must start with a decimal digit. 0b
  // differs and is read whole even without digits. What was read before the stop still counts in
  // full: 2 * 3 + 12AB + 1 gives 6 + 12 = 18 and leaves AB + 1.
  const std::vector<Case> cases = {
      {"42 ; comment", 42, "; comment"},
      {"1 , 2", 1, ", 2"},
      {"3]", 3, "]"},
      {"1 )", 1, ")"},
      {"2:0x10", 2, ":0x10"},
      {"1 2", 1, "2"},
      {"1 < 2", 1, "< 2"},
      {"4 > 1", 4, "> 1"},
      {"5 \"s\"", 5, "\"s\""},
      {"7\x80", 7, "\x80"},
      {"0B12", 1, "2"},
      {"0x", 0, "x"},
      {"0xG1", 0, "xG1"},
      {"0x10h", 16, "h"},
      // The bytes on either side of the hexadecimal digits end a number.
      {"0x9:", 9, ":"},
      {"0xA@", 10, "@"},
      {"0xFG", 15, "G"},
      {"0xa`", 10, "`"},
      {"0xfg", 15, "g"},
      {"1e3", 1, "e3"},
      {"$FF", 0x0120, "FF"},
      {"$ABC", 0x0120, "ABC"},
      {"$$$", 0x0100, "$"},
      {"-3]", 0xFFFD, "]"},
      {"+ 2 ) + 1", 2, ") + 1"},
      {"-1 2", 0xFFFF, "2"},
      {"1 + 12AB", 13, "AB"},
      {"2 * 3 + 12AB + 1", 18, "AB + 1"},
      {"1 + 2 - 3 < 4", 0, "< 4"},
      {"1 + 2 < 3", 3, "< 3"},
      {"4 - 1) * 2", 3, ") * 2"},
  };
  for (const Case& c : cases) {
    Evaluation result = evaluate_text(c.text);
    EXPECT_EQ(result.value, std::optional<std::uint16_t>(c.value)) << "expression '" << c.text << "'";
    // The rest is a std::string, so this compares characters and not addresses; the blanks before
    // the stopping point must be gone, as in "1 , 2", which leaves ", 2".
    EXPECT_EQ(result.rest, c.rest) << "expression '" << c.text << "'";
    EXPECT_EQ(result.messages, "") << "expression '" << c.text << "'";
    EXPECT_EQ(result.undefined_count, 0u) << "expression '" << c.text << "'";
  }
}

// One atom, read as evaluate reads it, and nothing after it: no blanks
// before or after, no sign, no operator.
TEST(EvaluatorValues, AtomAloneLeavesWhatFollowsIt) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> value;
    const char* rest;
    unsigned undefined_count;
  };
  // Refusal and an undefined label are different results: NOSUCH has the value 0 and raises the
  // count, whereas AX, a sign, a parenthesis or a leading blank gives no value. The blank in " +
  // 1" stays in the rest, unlike after a full evaluation.
  const std::vector<Case> cases = {
      {"AXE + 1", 0x0042, " + 1", 0},
      {".LOOP*2", 0x0115, "*2", 0},
      {"NOSUCH-1", 0, "-1", 1},
      {"$$-1", 0x0100, "-1", 0},
      {"$ ", 0x0120, " ", 0},
      {"$1F", 0x001F, "", 0},
      {"0x10)", 0x0010, ")", 0},
      {"12AB", 12, "AB", 0},
      {" 5", std::nullopt, "", 0},
      {"-5", std::nullopt, "", 0},
      {"(5)", std::nullopt, "", 0},
      {"AX", std::nullopt, "", 0},
  };
  for (const Case& c : cases) {
    // evaluate_atom has the same signature as evaluate, so the same setup serves both and the two
    // are compared under equal conditions.
    Evaluation result = evaluate_text(c.text, Pass::output, evaluate_atom);
    EXPECT_EQ(result.value, c.value) << "atom '" << c.text << "'";
    EXPECT_EQ(result.rest, c.rest) << "atom '" << c.text << "'";
    EXPECT_EQ(result.undefined_count, c.undefined_count) << "atom '" << c.text << "'";
    EXPECT_EQ(result.messages, "") << "atom '" << c.text << "'";
  }
}

TEST(EvaluatorValues, RefusesTextThatIsNoExpressionSilently) {
  // An operator commits the evaluation to a right operand, so "1 +" and "1 + BX" are refused as a
  // whole although 1 alone would be an expression. Compare "1 2" above, where no operator was read
  // and the evaluation just stops.
  const std::vector<const char*> cases = {
      "", "   ", "; 1", "(1 + 2", "1 + (2", "()", "1 +", "1 <<", "1 | ", "+", "-", "- ",
      ")", ",", "]", "* 2", "1 ** 2", "1 && 2", "~1", "!1", "%1", "#1", "@", "\"A\"",
      "\x80", "1 + ;",
      // Register names have no value; only the exact upper-case names are registers.
      "AX", "SP", "DI", "BH", "AL + 1", "1 + BX", "(CX)", "-DX", "1 * 2 + SI", "1 + 2 +",
  };
  for (const char* text : cases) {
    Evaluation result = evaluate_text(text);
    EXPECT_EQ(result.value, std::nullopt) << "expression '" << text << "'";
    // The reader stays silent because a refusal is told by the null return alone; a message here
    // would come on top of what the caller makes of it.
    EXPECT_EQ(result.messages, "") << "expression '" << text << "'";
  }
}

TEST(EvaluatorDiagnostics, ReportsInOutputPassesAndGoesOn) {
  struct Case {
    const char* text;
    std::uint16_t value;
    const char* rest;
    std::string messages;
  };
  // A zero divisor acts as 1, so 5 / 0 gives 5 and 5 % 0 gives 0, and evaluation continues: 4 * 2
  // / 0 / 0 - 1 is 8 - 1 = 7 with two messages. After a missing apostrophe the first character is
  // still used: 'A' + 'BC' is 65 + 66 = 131, and C' remains. In '\' the escape takes the second
  // apostrophe as its character, 39, so none is left to close the constant.
  const std::vector<Case> cases = {
      {"5 / 0", 5, "", division_by_zero},
      {"5 % 0", 0, "", modulo_by_zero},
      {"5 / 0 + 8 % 0", 5, "", division_by_zero + modulo_by_zero},
      {"9 / (2 - 2) / 0", 9, "", division_by_zero + division_by_zero},
      {"4 * 2 / 0 / 0 - 1", 7, "", division_by_zero + division_by_zero},
      {"8 / 0 - 1 % 0", 8, "", division_by_zero + modulo_by_zero},
      {"1 + 2 + 'AB'", 68, "B'", missing_apostrophe},
      {"'AB'", 65, "B'", missing_apostrophe},
      {"'A' + 'BC'", 131, "C'", missing_apostrophe},
      {"-'AB'", 0xFFBF, "B'", missing_apostrophe},
      {"-1 / 0", 0xFFFF, "", division_by_zero},
      {"7 % 0 ; x", 0, "; x", modulo_by_zero},
      {"'A", 65, "", missing_apostrophe},
      {"'", 0, "", missing_apostrophe},
      {"'\\'", 39, "", missing_apostrophe},
      // After a bad escape the place keeps its earlier content.
      {"'\\q'", untouched, "\\q'", bad_escape + missing_apostrophe},
      {"'\\N'", untouched, "\\N'", bad_escape + missing_apostrophe},
      {"'\\", untouched, "\\", bad_escape + missing_apostrophe},
  };
  for (const Case& c : cases) {
    Evaluation result = evaluate_text(c.text);
    EXPECT_EQ(result.value, std::optional<std::uint16_t>(c.value)) << "expression '" << c.text << "'";
    EXPECT_EQ(result.rest, c.rest) << "expression '" << c.text << "'";
    EXPECT_EQ(result.messages, c.messages) << "expression '" << c.text << "'";
    // Each expected message ends with its only newline, so the number of newlines is the number of
    // errors that must have been counted.
    EXPECT_EQ(result.error_count, std::count(c.messages.begin(), c.messages.end(), '\n'))
        << "expression '" << c.text << "'";
  }
}

// Before the output passes labels may still read as 0, so a zero divisor is
// not reported; the divisor is taken as 1 all the same.
TEST(EvaluatorDiagnostics, DivisionByZeroIsSilentBeforeTheOutputPasses) {
  // Both kinds of zero are tried in each pass, one from an undefined label and one written as a
  // literal: the silence depends on the pass and not on where the zero came from.
  for (Pass pass : {Pass::command_line, Pass::first}) {
    Evaluation division = evaluate_text("5 / NOSUCH", pass);
    EXPECT_EQ(division.value, std::optional<std::uint16_t>(5));
    EXPECT_EQ(division.messages, "");
    EXPECT_EQ(division.error_count, 0);
    Evaluation remainder = evaluate_text("5 % 0", pass);
    EXPECT_EQ(remainder.value, std::optional<std::uint16_t>(0));
    EXPECT_EQ(remainder.messages, "");
    EXPECT_EQ(remainder.error_count, 0);
  }
}

// Unlike a zero divisor, a malformed constant cannot be put right by a label defined further on,
// so the pass makes no difference to these messages.
TEST(EvaluatorDiagnostics, CharacterConstantErrorsAreReportedInEveryPass) {
  for (Pass pass : {Pass::command_line, Pass::first}) {
    EXPECT_EQ(evaluate_text("'AB'", pass).messages, missing_apostrophe);
    // Two messages come from one mistake: the bad escape is not consumed, so the reader finds the
    // backslash where the closing apostrophe should stand.
    EXPECT_EQ(evaluate_text("'\\q'", pass).messages, bad_escape + missing_apostrophe);
  }
}

TEST(EvaluatorLabels, UndefinedLabelsReadAsZeroAndAreCounted) {
  struct Case {
    const char* text;
    std::uint16_t value;
    // Counts uses and not distinct names, so NOSUCH - NOSUCH gives 2.
    unsigned undefined_count;
    // The name met last in the text, in its full form: .MISSING is recorded as MAIN.MISSING.
    const char* undefined_name;
  };
  // MAI, MAIN2 and MAIN.LOOPX sit next to defined labels on purpose: a lookup that accepted a
  // shared beginning would find MAIN or MAIN.LOOP and count nothing.
  const std::vector<Case> cases = {
      {"NOSUCH", 0, 1, "NOSUCH"},
      {"NOSUCH + 1", 1, 1, "NOSUCH"},
      {"-NOSUCH - 1", 0xFFFF, 1, "NOSUCH"},
      {"MAIN - NOSUCH", 0x0110, 1, "NOSUCH"},
      {"+ .MISSING * 2", 0, 1, "MAIN.MISSING"},
      {"NOSUCH + OTHER * 2", 0, 2, "OTHER"},
      {"NOSUCH * 2 - OTHER + MAIN", 0x0110, 2, "OTHER"},
      {"NOSUCH - NOSUCH", 0, 2, "NOSUCH"},
      {"A_B.C9 + MAIN", 0x0110, 1, "A_B.C9"},
      {".MISSING", 0, 1, "MAIN.MISSING"},
      {"MAIN2", 0, 1, "MAIN2"},
      {"MAI", 0, 1, "MAI"},
      {"MAIN.LOOPX", 0, 1, "MAIN.LOOPX"},
      {"_X", 0, 1, "_X"},
      // Segment registers and lower-case text are names, not registers.
      {"ES", 0, 1, "ES"},
      {"CS + 1", 1, 1, "CS"},
      {"ax", 0, 1, "ax"},
  };
  for (const Case& c : cases) {
    Evaluation result = evaluate_text(c.text);
    EXPECT_EQ(result.value, std::optional<std::uint16_t>(c.value)) << "expression '" << c.text << "'";
    EXPECT_EQ(result.rest, "") << "expression '" << c.text << "'";
    EXPECT_EQ(result.undefined_count, c.undefined_count) << "expression '" << c.text << "'";
    EXPECT_EQ(result.undefined_name, c.undefined_name) << "expression '" << c.text << "'";
    EXPECT_EQ(result.messages, "") << "expression '" << c.text << "'";
  }
}

// evaluate adds to the count and never clears it, so a caller can total several expressions: 5
// left before plus A and B makes 7. The name is replaced each time, which leaves B in place of
// EARLIER.
TEST(EvaluatorLabels, UndefinedCountAddsToWhatTheCallerLeft) {
  std::ostringstream messages;
  Context ctx(messages);
  ctx.undefined_count = 5;
  ctx.undefined_name = "EARLIER";
  std::strcpy(ctx.line_buffer, "A + B + 1");
  std::uint16_t place = 0;
  ASSERT_NE(evaluate(ctx, ctx.line_buffer, place), nullptr);
  EXPECT_EQ(place, 1);
  EXPECT_EQ(ctx.undefined_count, 7u);
  EXPECT_EQ(ctx.undefined_name, "B");
}

// global_label is not set here, so there is nothing to put in front of the name and it is looked
// up as written, period included.
TEST(EvaluatorLabels, LocalNameWithoutGlobalLabelKeepsItsPeriod) {
  std::ostringstream messages;
  Context ctx(messages);
  define_label(ctx, ".LOOP", 3);
  std::strcpy(ctx.line_buffer, ".LOOP");
  std::uint16_t place = 0;
  ASSERT_NE(evaluate(ctx, ctx.line_buffer, place), nullptr);
  EXPECT_EQ(place, 3);
  EXPECT_EQ(ctx.undefined_count, 0u);
}

TEST(EvaluatorLabels, LongNamesStayWhole) {
  std::ostringstream messages;
  Context ctx(messages);
  // With the 6 characters of .LOCAL the full name has 256 characters, one more than 255, so a name
  // cut at that length would not be the one defined below.
  const std::string global(250, 'G');
  ctx.global_label = global;
  define_label(ctx, global + ".LOCAL", 0x1357);
  std::uint16_t place = 0;
  std::strcpy(ctx.line_buffer, ".LOCAL + .NONE");
  ASSERT_NE(evaluate(ctx, ctx.line_buffer, place), nullptr);
  EXPECT_EQ(place, 0x1357);
  EXPECT_EQ(ctx.undefined_count, 1u);
  // The undefined name must come back whole as well, with the long global label in front.
  EXPECT_EQ(ctx.undefined_name, global + ".NONE");

  // Names that differ only beyond the 255th character are different labels.
  const std::string first(300, 'N');
  // The two names share their first 299 characters and differ in the 300th only; if either were
  // shortened, both would lead to the same label and one of the values 9 and 10 would be wrong.
  const std::string second = std::string(299, 'N') + "M";
  define_label(ctx, first, 9);
  define_label(ctx, second, 10);
  for (const auto& [name, value] : {std::pair{first, 9}, std::pair{second, 10}}) {
    // The name is evaluated where it stands and not from line_buffer, which shows that any
    // terminated text will do.
    const char* end = evaluate(ctx, name.c_str(), place);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end, name.c_str() + name.size());
    EXPECT_EQ(place, value);
  }
  // Still the 1 from .NONE above: both long names were found as defined labels.
  EXPECT_EQ(ctx.undefined_count, 1u);
}

// A constant expression starts its own count of undefined labels, whatever
// the caller left, and tells a bad expression from one that is not constant.
TEST(EvaluatorConstants, StatusValueAndEnd) {
  struct Case {
    const char* text;
    Constant::Status status;
    std::uint16_t value;
    const char* rest;  // where the expression ended, unless it is bad
  };
  // An undefined label does not make the expression bad: 1 + LATER still has the value 1 + 0 and
  // an end, so the caller can read on at the comma.
  const Case cases[] = {
      {"1 + 2 ; comment", Constant::ok, 3, "; comment"},
      {"MAIN.LOOP - MAIN", Constant::ok, 5, ""},
      {"$ - $$", Constant::ok, 0x20, ""},
      {"LATER + 1", Constant::undefined_labels, 1, ""},
      {"1 + LATER, 2", Constant::undefined_labels, 1, ", 2"},
      {"(1", Constant::bad_expression, 0, nullptr},
      {"AX", Constant::bad_expression, 0, nullptr},
      {"", Constant::bad_expression, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("expression '") + c.text + "'");
    std::ostringstream messages;
    Context ctx(messages);
    ctx.address = 0x0120;
    ctx.start_address = 0x0100;
    define_label(ctx, "MAIN", 0x0110);
    define_label(ctx, "MAIN.LOOP", 0x0115);
    // If the status were taken from the running total, this 3 would turn even 1 + 2 into
    // undefined_labels.
    ctx.undefined_count = 3;  // left by an earlier expression
    std::strcpy(ctx.line_buffer, c.text);
    const Constant constant = evaluate_constant(ctx, ctx.line_buffer);
    EXPECT_EQ(constant.status, c.status);
    // For a bad expression only the status is checked; the value and end in those rows are
    // fillers.
    if (c.status == Constant::bad_expression) continue;
    EXPECT_EQ(constant.value, c.value);
    ASSERT_NE(constant.end, nullptr);
    EXPECT_STREQ(constant.end, c.rest);
    EXPECT_EQ(messages.str(), "");
  }
}

TEST(EvaluatorValues, NestsAsDeeplyAsALineAllows) {
  // 127 + 1 + 127 makes 255 characters, and the line of signs has the same length, so both reach
  // the deepest nesting that such a line can hold.
  const std::string parentheses = std::string(127, '(') + "1" + std::string(127, ')');
  const std::string signs = std::string(254, '-') + "1";
  EXPECT_EQ(evaluate_text(parentheses).value, std::optional<std::uint16_t>(1));
  EXPECT_EQ(evaluate_text(signs).value, std::optional<std::uint16_t>(1));
  // Dropping one sign leaves 253, an odd number, so the result turns from 1 to -1, which is
  // 0xFFFF. This shows that each sign was applied.
  EXPECT_EQ(evaluate_text(signs.substr(1)).value, std::optional<std::uint16_t>(0xFFFF));
}

// A text that ends right in front of an inaccessible page: reading past its
// terminator faults.
class GuardedText {
 public:
  // The text and its terminator must fit in one page. The page size is asked from the system
  // because mprotect works on whole pages, and the end of the text has to meet such a boundary
  // exactly.
  explicit GuardedText(const std::string& text) : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* base = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Without the mapping or its protection the test would prove nothing, so the process aborts,
    // which the death test sees as a failure.
    if (base == MAP_FAILED) std::abort();
    base_ = static_cast<char*>(base);
    if (mprotect(base_ + page_, page_, PROT_NONE) != 0) std::abort();
    // The extra byte is the terminator, which lands on the last accessible byte. With a page of
    // 4096 bytes, "1 +" starts at offset 4092 and its terminator is at 4095; offset 4096 already
    // faults.
    start_ = base_ + page_ - (text.size() + 1);
    std::memcpy(start_, text.c_str(), text.size() + 1);
  }
  // The object owns the mapping; a copy would unmap the same pages a second time.
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  ~GuardedText() { munmap(base_, 2 * page_); }
  const char* c_str() const { return start_; }

 private:
  std::size_t page_;
  char* base_ = nullptr;
  char* start_ = nullptr;
};

// A -d value is the tail of a command-line argument, with nothing after its
// terminator. Each evaluation runs in a child process so that a fault fails
// only this test.
TEST(EvaluatorBoundsDeathTest, ReadsNothingBeyondTheEndOfTheText) {
  // These texts stop where a reader is tempted to look one character further: after < that may
  // become <<, after $, 0x or a backslash, or inside a name or constant.
  const std::vector<std::string> texts = {
      "", " ", "(", "-", "+", "1 +", "1 <<", "(1", "'", "'A", "'\\", "$", "$$", "0", "0b", "0x",
      "1 <", "AB", ".L",
  };
  for (const std::string& text : texts) {
    // The child must end by itself with code 0. _Exit does this at once, without destructors or
    // exit handlers, and whatever evaluate returned: only a fault or an abort fails the case. The
    // empty pattern accepts any error output.
    EXPECT_EXIT(
        {
          GuardedText guarded(text);
          std::ostringstream messages;
          Context ctx(messages);
          std::uint16_t place = 0;
          evaluate(ctx, guarded.c_str(), place);
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), "")
        << "expression '" << text << "'";
  }
}

// Run in the first pass: bad escapes are reported in every pass.
TEST(EvaluatorStringChar, DecodesOneCharacterOrEscape) {
  struct Case {
    const char* text;
    std::uint16_t value;
    // Characters read, the backslash included; 0 for a bad escape, where the returned pointer
    // stays on the backslash.
    int consumed;
    bool bad;
  };
  // An octal escape takes digits as long as they come and keeps the low 16 bits: \200000 is 65536
  // and gives 0, and \1234567 is 342391, which leaves 0x3977. The digit 8 ends it, so \18 is the
  // character 1 with 8 unread, and \8 alone is bad. Letters count in lower case only.
  const std::vector<Case> cases = {
      {"A", 65, 1, false},
      {"\xE9", 0xE9, 1, false},
      {"'", 39, 1, false},
      {"\"", 34, 1, false},
      {";", 59, 1, false},
      {"\\'", 39, 2, false},
      {"\\\"", 34, 2, false},
      {"\\\\", 92, 2, false},
      {"\\a", 7, 2, false},
      {"\\b", 8, 2, false},
      {"\\t", 9, 2, false},
      {"\\n", 10, 2, false},
      {"\\v", 11, 2, false},
      {"\\f", 12, 2, false},
      {"\\r", 13, 2, false},
      {"\\e", 27, 2, false},
      {"\\0", 0, 2, false},
      {"\\18", 1, 2, false},
      {"\\101x", 65, 4, false},
      {"\\0008", 0, 4, false},
      {"\\400", 256, 4, false},
      {"\\177777", 0xFFFF, 7, false},
      {"\\200000", 0, 7, false},
      {"\\1234567", 0x3977, 8, false},
      {"\\q", untouched, 0, true},
      {"\\N", untouched, 0, true},
      {"\\E", untouched, 0, true},
      {"\\8", untouched, 0, true},
      {"\\x41", untouched, 0, true},
      {"\\", untouched, 0, true},
  };
  for (const Case& c : cases) {
    std::ostringstream messages;
    Context ctx(messages);
    ctx.pass = Pass::first;
    ctx.line_number = 7;
    std::strcpy(ctx.line_buffer, c.text);
    std::uint16_t place = untouched;
    const char* end = parse_string_char(ctx, ctx.line_buffer, place);
    EXPECT_EQ(place, c.value) << "text '" << c.text << "'";
    // The result is used without a null check, since even a bad escape returns a position in the
    // text, unlike a refused expression.
    EXPECT_EQ(end - ctx.line_buffer, c.consumed) << "text '" << c.text << "'";
    EXPECT_EQ(messages.str(), c.bad ? bad_escape : "") << "text '" << c.text << "'";
    EXPECT_EQ(ctx.error_count, c.bad ? 1 : 0) << "text '" << c.text << "'";
  }
}

}  // namespace
