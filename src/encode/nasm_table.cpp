#include "encode/nasm_table.h"

#include <array>
#include <iterator>

namespace {

// The rows of the NASM language beside the instruction table
// (encode/instruction_table.cpp), in its pattern languages, with the lowest
// CPU level that allows each. A conditional jump that a short jump cannot
// carry is, below the 80386, the opposite condition jumping over a near JMP,
// and from the 80386 on the near form 0F 80+condition.
constexpr NasmRow rows[] = {
    // mnem    operands          encoding                    cpu        row
    {"PUSH",   "%s8",            "x6a %s8",                  186}, //   1
    {"PUSH",   "%i16",           "x68 %i16",                 186}, //   2
    {"IMUL",   "%r16,%d16,%s8",  "x6b %d16%r16%d16 %s8",     186}, //   3
    {"IMUL",   "%r16,%d16,%i16", "x69 %d16%r16%d16 %i16",    186}, //   4
    {"ROL",    "%d8,%i8",        "xc0 %d8000%d8 %i8",        186}, //   5
    {"ROR",    "%d8,%i8",        "xc0 %d8001%d8 %i8",        186}, //   6
    {"RCL",    "%d8,%i8",        "xc0 %d8010%d8 %i8",        186}, //   7
    {"RCR",    "%d8,%i8",        "xc0 %d8011%d8 %i8",        186}, //   8
    {"SHL",    "%d8,%i8",        "xc0 %d8100%d8 %i8",        186}, //   9
    {"SHR",    "%d8,%i8",        "xc0 %d8101%d8 %i8",        186}, //  10
    {"SAR",    "%d8,%i8",        "xc0 %d8111%d8 %i8",        186}, //  11
    {"ROL",    "%d16,%i8",       "xc1 %d16000%d16 %i8",      186}, //  12
    {"ROR",    "%d16,%i8",       "xc1 %d16001%d16 %i8",      186}, //  13
    {"RCL",    "%d16,%i8",       "xc1 %d16010%d16 %i8",      186}, //  14
    {"RCR",    "%d16,%i8",       "xc1 %d16011%d16 %i8",      186}, //  15
    {"SHL",    "%d16,%i8",       "xc1 %d16100%d16 %i8",      186}, //  16
    {"SHR",    "%d16,%i8",       "xc1 %d16101%d16 %i8",      186}, //  17
    {"SAR",    "%d16,%i8",       "xc1 %d16111%d16 %i8",      186}, //  18
    {"PUSHA",  "",               "x60",                      186}, //  19
    {"POPA",   "",               "x61",                      186}, //  20
    {"BOUND",  "%r16,%d16",      "x62 %d16%r16%d16",         186}, //  21
    {"INSB",   "",               "x6c",                      186}, //  22
    {"INSW",   "",               "x6d",                      186}, //  23
    {"OUTSB",  "",               "x6e",                      186}, //  24
    {"OUTSW",  "",               "x6f",                      186}, //  25
    {"ENTER",  "%i16,%i8",       "xc8 %i16 %i8",             186}, //  26
    {"LEAVE",  "",               "xc9",                      186}, //  27
    {"AAM",    "%i8",            "xd4 %i8",                   86}, //  28
    {"AAD",    "%i8",            "xd5 %i8",                   86}, //  29
    {"SALC",   "",               "xd6",                       86}, //  30
    {"JO",     "%a16",           "x71 x03 xe9 %a16",          86}, //  31
    {"JNO",    "%a16",           "x70 x03 xe9 %a16",          86}, //  32
    {"JB",     "%a16",           "x73 x03 xe9 %a16",          86}, //  33
    {"JNB",    "%a16",           "x72 x03 xe9 %a16",          86}, //  34
    {"JE",     "%a16",           "x75 x03 xe9 %a16",          86}, //  35
    {"JNE",    "%a16",           "x74 x03 xe9 %a16",          86}, //  36
    {"JBE",    "%a16",           "x77 x03 xe9 %a16",          86}, //  37
    {"JA",     "%a16",           "x76 x03 xe9 %a16",          86}, //  38
    {"JS",     "%a16",           "x79 x03 xe9 %a16",          86}, //  39
    {"JNS",    "%a16",           "x78 x03 xe9 %a16",          86}, //  40
    {"JPE",    "%a16",           "x7b x03 xe9 %a16",          86}, //  41
    {"JPO",    "%a16",           "x7a x03 xe9 %a16",          86}, //  42
    {"JL",     "%a16",           "x7d x03 xe9 %a16",          86}, //  43
    {"JGE",    "%a16",           "x7c x03 xe9 %a16",          86}, //  44
    {"JLE",    "%a16",           "x7f x03 xe9 %a16",          86}, //  45
    {"JG",     "%a16",           "x7e x03 xe9 %a16",          86}, //  46
    {"JO",     "%a16",           "x0f x80 %a16",             386}, //  47
    {"JNO",    "%a16",           "x0f x81 %a16",             386}, //  48
    {"JB",     "%a16",           "x0f x82 %a16",             386}, //  49
    {"JNB",    "%a16",           "x0f x83 %a16",             386}, //  50
    {"JE",     "%a16",           "x0f x84 %a16",             386}, //  51
    {"JNE",    "%a16",           "x0f x85 %a16",             386}, //  52
    {"JBE",    "%a16",           "x0f x86 %a16",             386}, //  53
    {"JA",     "%a16",           "x0f x87 %a16",             386}, //  54
    {"JS",     "%a16",           "x0f x88 %a16",             386}, //  55
    {"JNS",    "%a16",           "x0f x89 %a16",             386}, //  56
    {"JPE",    "%a16",           "x0f x8a %a16",             386}, //  57
    {"JPO",    "%a16",           "x0f x8b %a16",             386}, //  58
    {"JL",     "%a16",           "x0f x8c %a16",             386}, //  59
    {"JGE",    "%a16",           "x0f x8d %a16",             386}, //  60
    {"JLE",    "%a16",           "x0f x8e %a16",             386}, //  61
    {"JG",     "%a16",           "x0f x8f %a16",             386}, //  62
};

constexpr std::size_t row_count = std::size(rows);

// Every row compiled; a malformed row fails the build here.
constexpr std::array<CompiledRow, row_count> compiled_rows = [] {
  std::array<CompiledRow, row_count> compiled{};
  for (std::size_t row = 0; row < row_count; ++row) {
    compiled[row] = pattern::compile_row(rows[row].operand_pattern, rows[row].encoding_pattern);
  }
  return compiled;
}();

// NASM's other names, and the conditions that the tables name once.
constexpr struct {
  std::string_view name;
  std::string_view canonical;
} aliases[] = {
    {"JC", "JB"},     {"JNAE", "JB"},   {"JNC", "JNB"},  {"JAE", "JNB"},      {"JZ", "JE"},
    {"JNZ", "JNE"},   {"JNA", "JBE"},   {"JNBE", "JA"},  {"JP", "JPE"},       {"JNP", "JPO"},
    {"JNGE", "JL"},   {"JNL", "JGE"},   {"JNG", "JLE"},  {"JNLE", "JG"},      {"SAL", "SHL"},
    {"XLATB", "XLAT"}, {"RETN", "RET"}, {"FWAIT", "WAIT"}, {"PUSHFW", "PUSHF"}, {"POPFW", "POPF"},
    {"IRETW", "IRET"}, {"PUSHAW", "PUSHA"}, {"POPAW", "POPA"},
};

}  // namespace

std::span<const NasmRow> nasm_table() { return rows; }

const CompiledRow& compiled_nasm_row(std::size_t row) { return compiled_rows[row]; }

std::string_view nasm_canonical_mnemonic(std::string_view name) {
  for (const auto& alias : aliases) {
    if (alias.name == name) return alias.canonical;
  }
  return name;
}
