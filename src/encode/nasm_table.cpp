#include "encode/nasm_table.h"

#include <array>
#include <cstdint>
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
static_assert(row_count == nasm_row_count, "nasm_row_count in encode/nasm_table.h counts the rows");

// Every row compiled; a malformed row fails the build here.
constexpr std::array<CompiledRow, row_count> compiled_rows = [] {
  std::array<CompiledRow, row_count> compiled{};
  for (std::size_t row = 0; row < row_count; ++row) {
    compiled[row] = pattern::compile_row(rows[row].operand_pattern, rows[row].encoding_pattern);
  }
  return compiled;
}();

// A name of one to seven characters as a number, with its length, so that
// the tables' names compare as numbers; 0 for any other.
constexpr std::uint64_t key_of(std::string_view name) {
  if (name.empty() || name.size() > 7) return 0;
  std::uint64_t key = name.size();
  for (char c : name) key = key << 8 | static_cast<unsigned char>(c);
  return key;
}

// Not constexpr on purpose: reaching it while the tables are indexed is a
// compile error that names the fault.
void unkeyed_name(const char* fault) { static_cast<void>(fault); }

// Entries by their names' keys, in open addressing: a key is in the slot its
// hash gives or in one after it, and an empty slot ends the search.
struct KeySlots {
  static constexpr std::size_t count = 128;  // at least twice the entries
  std::array<std::uint64_t, count> keys{};
  std::array<std::uint8_t, count> entries{};

  static constexpr std::size_t home(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 57);
  }
  constexpr void insert(std::string_view name, std::uint8_t entry) {
    const std::uint64_t key = key_of(name);
    if (key == 0) unkeyed_name("a name of more than seven letters");
    std::size_t slot = home(key);
    while (keys[slot] != 0) slot = (slot + 1) % count;
    keys[slot] = key;
    entries[slot] = entry;
  }
  // The entry of the name, or -1.
  constexpr int find(std::string_view name) const {
    const std::uint64_t key = key_of(name);
    if (key == 0) return -1;
    for (std::size_t slot = home(key); keys[slot] != 0; slot = (slot + 1) % count) {
      if (keys[slot] == key) return entries[slot];
    }
    return -1;
  }
};

// The rows grouped by mnemonic, each group in table order, and the groups by mnemonic.
struct MnemonicIndex {
  struct Group {
    std::uint8_t first = 0;  // in `order`
    std::uint8_t count = 0;
  };
  std::array<std::uint8_t, row_count> order{};
  std::array<Group, row_count> groups{};
  KeySlots slots;
};

constexpr MnemonicIndex mnemonic_index = [] {
  MnemonicIndex index;
  std::size_t placed = 0;
  std::size_t group_count = 0;
  for (std::size_t row = 0; row < row_count; ++row) {
    if (index.slots.find(rows[row].mnemonic) >= 0) continue;
    MnemonicIndex::Group& group = index.groups[group_count];
    index.slots.insert(rows[row].mnemonic, static_cast<std::uint8_t>(group_count++));
    group.first = static_cast<std::uint8_t>(placed);
    for (std::size_t other = row; other < row_count; ++other) {
      if (rows[other].mnemonic != rows[row].mnemonic) continue;
      index.order[placed++] = static_cast<std::uint8_t>(other);
      ++group.count;
    }
  }
  return index;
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

constexpr KeySlots alias_slots = [] {
  KeySlots slots;
  for (std::size_t alias = 0; alias < std::size(aliases); ++alias) {
    slots.insert(aliases[alias].name, static_cast<std::uint8_t>(alias));
  }
  return slots;
}();

}  // namespace

std::span<const NasmRow> nasm_table() { return rows; }

std::span<const std::uint8_t> nasm_rows_of(std::string_view mnemonic) {
  const int group = mnemonic_index.slots.find(mnemonic);
  if (group < 0) return {};
  const MnemonicIndex::Group& rows_of_group = mnemonic_index.groups[static_cast<std::size_t>(group)];
  return std::span(mnemonic_index.order).subspan(rows_of_group.first, rows_of_group.count);
}

const CompiledRow& compiled_nasm_row(std::size_t row) { return compiled_rows[row]; }

std::string_view nasm_canonical_mnemonic(std::string_view name) {
  const int alias = alias_slots.find(name);
  return alias < 0 ? name : aliases[alias].canonical;
}
