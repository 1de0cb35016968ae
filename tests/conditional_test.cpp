// Conditional assembly end to end: %IF, %IFDEF, %IFNDEF, %ELSE and %ENDIF,
// their nesting, what skipped lines still do, and the labels they see.
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

using ConditionalCase = Case;

// The markers DB 0xA, 0xB, ... show which lines were assembled.
const ConditionalCase selection_cases[] = {
    {.name = "IfZeroAssemblesElsePart",
     .source = "%IF 0\nDB 0xA\n%ELSE\nDB 0xB\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("0B")},
    {.name = "IfNonZeroAssemblesFirstPart",
     .source = "%IF 5\nDB 0xA\n%ELSE\nDB 0xB\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("0A")},
    {.name = "IfMinusOneIsTrue",
     .source = "%IF -1\nDB 0xA\n%ELSE\nDB 0xB\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("0A")},
    {.name = "IfValueIsSixteenBit",
     .source = "%IF 0x10000\nDB 0xA\n%ELSE\nDB 0xB\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("0B")},
    {.name = "IfOfLabelAbove",
     .source = "N: EQU 3\n%IF N - 3\nDB 0xA\n%ELSE\nDB 0xB\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("0B")},
    {.name = "LowerCaseDirectives",
     .source = "%if 0\ndb 0xa\n%else\ndb 0xb\n%endif\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("0B")},
    {.name = "CommentsAfterDirectives",
     .source = "%IF 1 ; c\n%IFDEF X ; c\n%ELSE ; c\nDB 1\n%ENDIF ; c\n%ENDIF;c\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    {.name = "BlockInsideSkippedBlockIsIgnored",
     .source = "%IF 0\n%IF 1\nDB 0xA\n%ELSE\nDB 0xB\n%ENDIF\nDB 0xC\n%ENDIF\nDB 0xD\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("0D")},
    {.name = "BlockInsideAssembledBlock",
     .source = "%IF 1\n%IF 0\nDB 0xA\n%ELSE\nDB 0xB\n%ENDIF\nDB 0xC\n%ELSE\nDB 0xE\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("0B 0C")},
    {.name = "ThreeLevels",
     .source = "%IF 1\n%IF 1\n%IF 0\nDB 1\n%ENDIF\nDB 2\n%ENDIF\nDB 3\n%ENDIF\nDB 4\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("02 03 04")},
    {.name = "InnerEndifKeepsOuterSkipping",
     .source = "%IF 0\n%IF 0\nDB 1\n%ENDIF\nDB 2\n%ELSE\nDB 3\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("03")},
    {.name = "InnerConditionsAreNotEvaluatedWhileSkipping",
     .source = "%IF 0\n%IF (\n%IF NOSUCH\n%ENDIF\n%ENDIF\n%ENDIF\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    {.name = "SecondElseSwitchesBack",
     .source = "%IF 1\nDB 0xA\n%ELSE\nDB 0xB\n%ELSE\nDB 0xC\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("0A 0C")},
    {.name = "ElseAlternatesFromFalse",
     .source = "%IF 0\nDB 0xA\n%ELSE\nDB 0xB\n%ELSE\nDB 0xC\n%ELSE\nDB 0xD\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("0B 0D")},
};

const ConditionalCase end_of_line_cases[] = {
    // %IF junk, %IFDEF junk and a nested %ELSE junk are not examined while
    // skipping, but every %ENDIF checks its line, the outermost one too.
    {.name = "JunkInsideSkippedBlock",
     .source = "%IF 0\n%IF junk (\n%IFDEF A B\n%ELSE junk\n%ENDIF junk\n%ENDIF junk\n"
               "%ENDIF junk\nDB 1\n",
     .status = 1,
     .messages = "Error: extra characters at end of line 5\n"
                 "Error: extra characters at end of line 6\n"
                 "Error: extra characters at end of line 7\n"},
    {.name = "ElseJunkOfTheSkippedBlockItself",
     .source = "%IF 0\n%ELSE junk\n%ENDIF\n",
     .status = 1, .messages = "Error: extra characters at end of line 2\n"},
    {.name = "ElseJunkOfAssembledBlock",
     .source = "%IF 1\n%ELSE junk\n%ENDIF\n",
     .status = 1, .messages = "Error: extra characters at end of line 2\n"},
    {.name = "IfJunk",
     .source = "%IF 1 2\n%ENDIF\n%IF 0 junk\n%ENDIF\n",
     .status = 1,
     .messages = "Error: extra characters at end of line 1\n"
                 "Error: extra characters at end of line 3\n"},
    {.name = "IfdefAndIfndefJunk",
     .source = "%IFDEF A B\n%ENDIF\n%IFNDEF A B\n%ENDIF\n",
     .status = 1,
     .messages = "Error: extra characters at end of line 1\n"
                 "Error: extra characters at end of line 3\n"},
};

// %IFDEF asks whether a name exists, not what it holds, so K with value 0 and -dfoo=0 both count
// as defined. The answer can differ between passes for a label further down. In
// IfndefOfLabelBelowKeepsFirstPassLabels the first pass sets INNER to 0; later BELOW is known, the
// block is skipped and only INNER + 5, byte 05, is left. The reverse case fails because INNER was
// never recorded in the first pass. The operand is matched as written: after MAIN, ".X" is stored
// as MAIN.X, so %IFDEF .X is false and %IFDEF MAIN.X is true.
const ConditionalCase defined_name_cases[] = {
    {.name = "IfdefOfCommandLineName",
     .source = "%IFDEF FOO\nDB 1\n%ELSE\nDB 2\n%ENDIF\n%IFNDEF FOO\nDB 3\n%ELSE\nDB 4\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 04"), .args = {"-dFOO=1"}},
    {.name = "IfdefOfLowerCaseCommandLineName",
     .source = "%ifdef foo\ndb 1\n%endif\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01"), .args = {"-dfoo=0"}},
    {.name = "IfdefOfUnknownName",
     .source = "%IFDEF FOO\nDB 1\n%ELSE\nDB 2\n%ENDIF\n%IFNDEF FOO\nDB 3\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("02 03")},
    {.name = "IfdefOfLabelAbove",
     .source = "ABOVE: DB 0\n%IFDEF ABOVE\nDB 1\n%ELSE\nDB 2\n%ENDIF\n%IFNDEF ABOVE\nDB 3\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("00 01")},
    {.name = "IfdefOfEquWithValueZero",
     .source = "K: EQU 0\n%IFDEF K\nDB 1\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    // Skipped in the first pass, assembled in the output passes.
    {.name = "IfdefOfLabelBelowWithoutLabelsInside",
     .source = "%IFDEF BELOW\nDB 1\n%ENDIF\nBELOW: DB 2\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 02")},
    {.name = "IfdefOfLabelBelowWithLabelInside",
     .source = "%IFDEF BELOW\nINNER: DB 1\n%ENDIF\nBELOW: DB 2\n",
     .status = 1, .messages = "Error: Inconsistency, label 'INNER' not found at line 2\n"},
    // Assembled in the first pass only: INNER keeps its first-pass value 0.
    {.name = "IfndefOfLabelBelowKeepsFirstPassLabels",
     .source = "%IFNDEF BELOW\nINNER: DB 1\n%ENDIF\nBELOW: DB INNER + 5\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("05")},
    {.name = "IncludeGuardBlockIsFirstPassOnly",
     .source = "%IFNDEF GUARD\nGUARD: EQU 1\nDB 1\n%ENDIF\nDB 2\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("02")},
    {.name = "IfdefDotNameIsNotJoinedToGlobalLabel",
     .source = "MAIN:\n.X:\n%IFDEF .X\nDB 1\n%ELSE\nDB 2\n%ENDIF\n%IFDEF MAIN.X\nDB 3\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("02 03")},
    {.name = "IfdefDotNameWithoutGlobalLabel",
     .source = ".X:\n%IFDEF .X\nDB 1\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    {.name = "EmptyName",
     .source = "%IFDEF\nDB 1\n%ENDIF\n%IFNDEF ; no name\nDB 2\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("02")},
    {.name = "EmptyNameOfEmptyLabel",
     .source = ":\n%IFDEF\nDB 1\n%ENDIF\n%IFNDEF\nDB 2\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    {.name = "NameIsNotAnExpression",
     .source = "N: EQU 1\n%IFDEF N+1\nDB 1\n%ENDIF\n%IFDEF (\nDB 2\n%ENDIF\nDB 3\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("03")},
};

// Unbalanced directives are accepted silently, with status 0. A stray %ELSE flips assembling to
// skipping with no block open, and a second one flips it back, which gives 01 03 in
// StrayElseTwice. A stray %ENDIF does nothing, and the %IF 0 after it still skips. Conditional
// state belongs to one file: the %IF 0 left open in inc.asm ends with that file, so DB 2 after the
// %INCLUDE is assembled, while the includer's own %IF 1 stays open and its %ELSE still skips 0xBB.
const ConditionalCase unbalanced_cases[] = {
    {.name = "StrayElseSkipsToEndOfFile",
     .source = "DB 1\n%ELSE\nDB 2\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    {.name = "StrayElseEndsAtEndif",
     .source = "DB 1\n%ELSE\nDB 2\n%ENDIF\nDB 3\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 03")},
    {.name = "StrayElseTwice",
     .source = "DB 1\n%ELSE\nDB 2\n%ELSE\nDB 3\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 03")},
    {.name = "StrayEndif",
     .source = "%ENDIF\nDB 1\n%IF 0\nDB 2\n%ENDIF\nDB 3\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 03")},
    {.name = "BlockLeftOpenAtEndOfIncludedFile",
     .source = "%IF 1\n%INCLUDE \"inc.asm\"\nDB 2\n%ELSE\nDB 0xBB\n%ENDIF\nDB 3\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("02 03"),
     .files = {{"inc.asm", "%IF 0\nDB 0xEE\n"}}},
    {.name = "ElseInIncludedFileStaysThere",
     .source = "%IF 1\n%INCLUDE \"inc.asm\"\nDB 2\n%ENDIF\nDB 3\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("EE 02 03"),
     .files = {{"inc.asm", "DB 0xEE\n%ELSE\nDB 0xFF\n"}}},
};

// A label before a directive is defined when the line is not skipped,
// judged before the directive acts.
const ConditionalCase label_cases[] = {
    {.name = "LabelOnEndifClosingSkippedBlock",
     .source = "%IF 0\nDONE: %ENDIF\n%IFDEF DONE\nDB 1\n%ELSE\nDB 2\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("02")},
    {.name = "LabelOnEndifOfAssembledBlock",
     .source = "%IF 1\nDONE: %ENDIF\n%IFDEF DONE\nDB 1\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    {.name = "LabelOnIfThatStartsSkipping",
     .source = "DB 0\nS: %IF 0\n%ENDIF\n%IFDEF S\nDW S\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("00 01 00")},
    {.name = "LabelOnElseThatEndsSkipping",
     .source = "%IF 0\nE: %ELSE\n%ENDIF\n%IFNDEF E\nDB 1\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    {.name = "LabelOnElseThatStartsSkipping",
     .source = "%IF 1\nE: %ELSE\n%ENDIF\n%IFDEF E\nDB 1\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
    {.name = "SkippedGlobalLabelStillPrefixesLocalLabels",
     .source = "MAIN:\n%IF 0\nOTHER:\n%ENDIF\n.L:\n%IFDEF OTHER.L\nDB 1\n%ENDIF\n"
               "%IFDEF OTHER\nDB 2\n%ENDIF\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01")},
};

// The implementation assembles the block after a bad %IF; only the messages
// and the status are fixed.
const ConditionalCase error_cases[] = {
    {.name = "IfOfLabelDefinedBelow",
     .source = "%IF SIZE\nDB 1\n%ENDIF\nSIZE: EQU 4\n",
     .status = 1, .messages = "Error: Undefined labels at line 1\n"},
    {.name = "UndefinedLabelsStillCheckEndOfLine",
     .source = "%IF NOPE junk\n%ENDIF\n",
     .status = 1,
     .messages = "Error: Undefined labels at line 1\n"
                 "Error: extra characters at end of line 1\n"},
    {.name = "IfBadExpression",
     .source = "%IF (\nDB 1\n%ENDIF\nDB 2\n",
     .status = 1, .messages = "Error: Bad expression at line 1\n"},
    {.name = "IfWithoutExpression",
     .source = "DB 0\n%IF\n%ENDIF\n",
     .status = 1, .messages = "Error: Bad expression at line 2\n"},
    {.name = "IfOfRegister",
     .source = "%IF AX\n%ENDIF\n",
     .status = 1, .messages = "Error: Bad expression at line 1\n"},
    {.name = "BadExpressionHasNoEndOfLineCheck",
     .source = "%IF 1 + ) junk\n%ENDIF\n",
     .status = 1, .messages = "Error: Bad expression at line 1\n"},
};

using ConditionalAssembly = CaseTest;

// One body runs the cases of all the tables, which works because they share the ConditionalCase
// element type. A case runs only through an instantiation of its table, so a new table needs its
// own INSTANTIATE_TEST_SUITE_P with a prefix not yet used for this suite.
TEST_P(ConditionalAssembly, AssemblesSelectedLines) { check_case(GetParam()); }

// The prefix starts the full test name, as in
// Selection/ConditionalAssembly.AssemblesSelectedLines/..., and case_name supplies the last part.
// GoogleTest requires that part to be unique within the table and made of letters, digits and
// underscores only, so keep to that when naming a case.
INSTANTIATE_TEST_SUITE_P(Selection, ConditionalAssembly, ::testing::ValuesIn(selection_cases),
                         case_name);
INSTANTIATE_TEST_SUITE_P(EndOfLine, ConditionalAssembly, ::testing::ValuesIn(end_of_line_cases),
                         case_name);
// Only the two command-line cases here set .args; the others leave it out, and an omitted
// designated initializer takes the member's default.
INSTANTIATE_TEST_SUITE_P(DefinedNames, ConditionalAssembly,
                         ::testing::ValuesIn(defined_name_cases), case_name);
// The two include cases bring their second file along in .files, as pairs of name and text. The
// name must match the quoted one in %INCLUDE exactly, since folding to upper case leaves quoted
// text alone.
INSTANTIATE_TEST_SUITE_P(Unbalanced, ConditionalAssembly, ::testing::ValuesIn(unbalanced_cases),
                         case_name);
// Whether a label was defined is seen through a later %IFDEF or %IFNDEF that emits a marker byte.
// LabelOnIfThatStartsSkipping also checks the value: DB 0 fills address 0, so S is 1 and DW S
// writes 01 00, low byte first.
INSTANTIATE_TEST_SUITE_P(Labels, ConditionalAssembly, ::testing::ValuesIn(label_cases),
                         case_name);
// The messages show how far a bad %IF line is read. An undefined label still leaves a complete
// expression, so "NOPE junk" gives two messages, the undefined label first. A malformed expression
// ends the examination of the line, so "1 + ) junk" gives one.
INSTANTIATE_TEST_SUITE_P(Errors, ConditionalAssembly, ::testing::ValuesIn(error_cases),
                         case_name);

// Nothing in a skipped block has an effect (no file is opened, no origin is
// set, no label is defined, nothing is reported), yet every line is listed.
// Before the origin, neither the directives nor a skipped label settle it.
const ConditionalCase listing_cases[] = {
    {.name = "SkippedLinesAreListedAndHaveNoEffect",
     .source = "DB 1\n%IF 0\n%INCLUDE \"missing.asm\"\nINCBIN \"missing.bin\"\nORG 512\nALIGN 16\n"
               "CPU 386\nTIMES 5 DB 9\nFOO BAR\nHIDDEN: DB 2\nX: EQU 5\n%ENDIF\nDB 3\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01 03"),
     .listing = [] {
       const char* skipped[] = {"%IF 0", "%INCLUDE \"missing.asm\"", "INCBIN \"missing.bin\"",
                                "ORG 512", "ALIGN 16", "CPU 386", "TIMES 5 DB 9", "FOO BAR",
                                "HIDDEN: DB 2", "X: EQU 5", "%ENDIF"};
       // The arguments are address, bytes, line number and source text. With no origin given, the
       // first byte stands at address 0.
       std::string out = listing_line(0, "\x01", 1, "DB 1");
       for (int i = 0; i < 11; ++i) out += listing_line(1, "", i + 2, skipped[i]);
       // DB 3 lands at address 1, directly after DB 1, though eleven lines lie between them. The
       // summary counts the two bytes put out, 01 and 03.
       return out + listing_line(1, "\x03", 13, "DB 3") + summary(2);
     }},
    {.name = "DirectivesBeforeTheOriginShowNoAddress",
     .source = "%IF 1\n; comment\n%ENDIF\n%IF 0\nSKIPPED:\n%ENDIF\nDB 1\n",
     .status = 0, .messages = "", .bytes = bytes_from_hex("01"), .args = {"-f", "com"},
     .listing = [] {
       const char* pending[] = {"%IF 1", "; comment", "%ENDIF", "%IF 0", "SKIPPED:", "%ENDIF"};
       // Starts empty because, unlike the case above, no line with bytes comes before the
       // directives.
       std::string out;
       // std::nullopt stands for a line listed without an address, which differs from address 0.
       // If %IF or the skipped label settled the origin, the lines after it would carry an address
       // and the comparison would fail.
       for (int i = 0; i < 6; ++i) out += listing_line(std::nullopt, "", i + 1, pending[i]);
       return out + listing_line(0x100, "\x01", 7, "DB 1") + summary(1);
     }},
};

// The cases of this table fill .listing as well as .bytes. It is a lambda without captures, so the
// expected text is built only when it is called, not when the table is initialized.
INSTANTIATE_TEST_SUITE_P(Listing, ConditionalAssembly, ::testing::ValuesIn(listing_cases), case_name);

}  // namespace
