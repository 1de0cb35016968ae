// Checks every row of the instruction table against an independent decoder:
// statements are generated from each row's operand pattern, assembled, and
// decoded again with binutils' objdump, which must name the same instruction
// with the same operands and consume exactly the bytes produced.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "encode/instruction_table.h"
#include "support.h"

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, and plain char may be signed.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Gives lower-case digits without leading zeros, 1234 as "0x4d2", which is the form the expected
// texts use and canonical() reduces the decoder's numbers to.
std::string hex_number(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", value);
  return buffer;
}

// One operand of a generated statement: as written, and as the decoder shows it.
struct Operand {
  // For a relative target, shown stays empty and expected() computes the text from target instead.
  std::string source;
  std::string shown;
  // A relative target, which the decoder shows as an absolute address.
  std::optional<std::uint16_t> target;
};

// generate_statements() fills in everything except bytes, which the test stores after assembling.
// Bytes that are still empty mark a statement that failed to assemble, and the comparison loop
// skips it.
struct Statement {
  int row = 0;  // index into the table
  std::string source;
  std::string name;  // the decoder's mnemonic
  std::vector<Operand> operands;
  std::string fixed_text;  // the decoder's whole text, when it is not built from operands
  bool symmetric = false;  // the decoder may show the two operands the other way round
  std::string bytes;

  // Acceptable decoder texts when the bytes stand at `offset` of the decoded file.
  std::vector<std::string> expected(unsigned offset) const {
    if (!fixed_text.empty()) return {fixed_text};
    std::vector<std::string> shown;
    // Each statement is assembled on its own at address 0, but a relative jump encodes a distance,
    // so its decoded target moves with its place in the joint file. Target 0x40 at offset 0x100
    // must show as 0x140, and 0xFFF0 at offset 0x20 wraps to 0x10.
    for (const Operand& op : operands)
      shown.push_back(op.target ? hex_number((offset + *op.target) & 0xFFFF) : op.shown);
    auto join = [&](const std::vector<std::string>& parts) {
      std::string text = name;
      for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? " " : ",") + parts[i];
      return text;
    };
    std::vector<std::string> texts = {join(shown)};
    // The reversed text is a second acceptable answer, not a replacement, so either operand order
    // passes.
    if (symmetric) texts.push_back(join(std::vector<std::string>(shown.rbegin(), shown.rend())));
    return texts;
  }
};

// The decoder's own names where they differ from the table's.
const std::map<std::string, std::string> decoder_names = {
    {"JB", "jb"},         {"JC", "jb"},         {"JNB", "jae"},    {"JNC", "jae"},
    {"JZ", "je"},         {"JE", "je"},         {"JNZ", "jne"},    {"JNE", "jne"},
    {"JPE", "jp"},        {"JPO", "jnp"},       {"LOOPNZ", "loopne"}, {"LOOPNE", "loopne"},
    {"LOOPZ", "loope"},   {"LOOPE", "loope"},   {"WAIT", "fwait"},
};

std::string decoder_name(const std::string& mnemonic) {
  auto found = decoder_names.find(mnemonic);
  return found != decoder_names.end() ? found->second : lower(mnemonic);
}

// Instructions without written operands that the decoder shows with their
// implicit operands.
const std::map<std::string, std::string> implicit_texts = {
    {"MOVSB", "movs BYTE PTR es:[di],BYTE PTR ds:[si]"},
    {"MOVSW", "movs WORD PTR es:[di],WORD PTR ds:[si]"},
    {"CMPSB", "cmps BYTE PTR ds:[si],BYTE PTR es:[di]"},
    {"CMPSW", "cmps WORD PTR ds:[si],WORD PTR es:[di]"},
    {"STOSB", "stos BYTE PTR es:[di],al"},
    {"STOSW", "stos WORD PTR es:[di],ax"},
    {"LODSB", "lods al,BYTE PTR ds:[si]"},
    {"LODSW", "lods ax,WORD PTR ds:[si]"},
    {"SCASB", "scas al,BYTE PTR es:[di]"},
    {"SCASW", "scas ax,WORD PTR es:[di]"},
    {"XLAT", "xlat BYTE PTR ds:[bx]"},
    {"AAM", "aam 0xa"},
    {"AAD", "aad 0xa"},
};

// The map of implicit operands is tried first. A mnemonic missing from it falls back to
// decoder_name(), so WAIT becomes "fwait" and other names are just put in lower case.
std::string zero_operand_text(const std::string& mnemonic) {
  auto found = implicit_texts.find(mnemonic);
  return found != implicit_texts.end() ? found->second : decoder_name(mnemonic);
}

// A prefix is checked on the instruction it modifies.
struct Prefixed {
  const char* follower;
  std::string decoded;
};

// Returns nothing for a mnemonic that is not a prefix, and generate_statements() then takes its
// text from zero_operand_text(). The follower is written on the same line as the prefix, so both
// are assembled as one statement and must decode as one instruction.
std::optional<Prefixed> prefixed(const std::string& mnemonic) {
  // A segment prefix shows up inside the memory operand, so the follower needs one: ES gives "mov
  // ax,WORD PTR es:[bx]".
  if (mnemonic == "ES" || mnemonic == "CS" || mnemonic == "SS" || mnemonic == "DS")
    return Prefixed{"MOV AX,[BX]", "mov ax,WORD PTR " + lower(mnemonic) + ":[bx]"};
  if (mnemonic == "LOCK") return Prefixed{"NOP", "lock nop"};
  if (mnemonic == "REP") return Prefixed{"MOVSB", "rep " + implicit_texts.at("MOVSB")};
  // Both spellings stand for the same prefix byte, so the decoder can show just one of them,
  // "repz".
  if (mnemonic == "REPZ" || mnemonic == "REPE")
    return Prefixed{"CMPSB", "repz " + implicit_texts.at("CMPSB")};
  if (mnemonic == "REPNZ" || mnemonic == "REPNE")
    return Prefixed{"CMPSB", "repnz " + implicit_texts.at("CMPSB")};
  return std::nullopt;
}

// The shown text has no size in front; operand_variants() adds "BYTE PTR " or the like, so one
// list serves each operand size.
struct MemoryForm {
  const char* source;
  const char* shown;
};

// The first eight rows are the forms without a displacement, one for each r/m value. The rest
// cover one-byte and two-byte displacements, with limits such as 0x7F, 128 and -128. [BP] shows a
// zero displacement because its plain encoding is taken by the direct address, and [DI+BX-128]
// checks that the written order of a pair does not matter.
const MemoryForm memory_forms[] = {
    {"[BX+SI]", "[bx+si]"},
    {"[BX+DI]", "[bx+di]"},
    {"[BP+SI]", "[bp+si]"},
    {"[BP+DI]", "[bp+di]"},
    {"[SI]", "[si]"},
    {"[DI]", "[di]"},
    {"[1234]", "ds:0x4d2"},
    {"[BX]", "[bx]"},
    {"[BP]", "[bp+0x0]"},
    {"[BX+SI+5]", "[bx+si+0x5]"},
    {"[BP+DI+300]", "[bp+di+0x12c]"},
    {"[SI-2]", "[si-0x2]"},
    {"[BX+128]", "[bx+0x80]"},
    {"[DI+BX-128]", "[bx+di-0x80]"},
    {"[SI+BP-300]", "[bp+si-0x12c]"},
    {"[BP+0x7F]", "[bp+0x7f]"},
    {"[DI+0x1000]", "[di+0x1000]"},
    {"[BX+DI+0]", "[bx+di+0x0]"},
};

const char* const registers8[] = {"AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH"};
const char* const registers16[] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"};

// An empty pattern must give no parts at all, since generate_statements() recognises a row without
// operands by the empty result. Otherwise the loop would return one empty string.
std::vector<std::string> split_operands(const std::string& pattern) {
  std::vector<std::string> parts;
  if (pattern.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = pattern.find(',', start);
    // After the last comma, comma is npos and the length becomes a huge number, which substr cuts
    // to the end of the text.
    parts.push_back(pattern.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// Collects what operand_variants() cannot return itself: the count of skipped register forms for
// the final report, and patterns it does not know, which the test turns into failures.
struct Generated {
  std::vector<Statement> statements;
  int register_forms_left_out = 0;  // of instructions that only take memory
  std::vector<std::string> problems;
};

// The variants of one operand of a row, from its pattern text.
std::vector<Operand> operand_variants(const std::string& op, const std::string& mnemonic,
                                      const std::vector<std::string>& row_operands,
                                      Generated& generated) {
  // A row with a register-or-memory operand already has up to 19 variants of it. Its register
  // operand is therefore held to one name, which keeps the row at 19 statements instead of 152.
  bool row_has_rm = false;
  for (const std::string& other : row_operands)
    if (other.find("%d") != std::string::npos) row_has_rm = true;

  if (std::size_t at = op.find("%d"); at != std::string::npos) {
    const std::string prefix = op.substr(0, at);  // "FAR " in the far forms
    const std::string code = op.substr(at);
    const bool byte_sized = code.back() == '8';
    // LEA, LES, LDS and the far forms take an address, not a value: the 8086
    // has no register form of them, and the decoder shows their sizes its way.
    const bool far_pointer = !prefix.empty() || mnemonic == "LES" || mnemonic == "LDS";
    const bool memory_only = far_pointer || mnemonic == "LEA";
    std::string size_shown = byte_sized ? "BYTE PTR " : "WORD PTR ";
    if (far_pointer) size_shown = "DWORD PTR ";
    if (mnemonic == "LEA") size_shown = "";
    std::vector<Operand> variants;
    if (memory_only) {
      ++generated.register_forms_left_out;
    } else {
      // DL and DX have register number 2, while the register operand beside them is DH or SI,
      // number 6. An encoding that swaps the two fields therefore decodes to different text.
      const char* reg = byte_sized ? "DL" : "DX";
      variants.push_back({prefix + reg, lower(reg), std::nullopt});
    }
    for (const MemoryForm& form : memory_forms)
      variants.push_back({prefix + (byte_sized ? "BYTE " : "WORD ") + form.source,
                          size_shown + form.shown, std::nullopt});
    return variants;
  }
  if (op == "%r8" || op == "%r16") {
    // The two arrays must keep the same length. The conditional then yields a reference to an
    // array; with different lengths it would yield a pointer, which the loop below cannot iterate.
    const auto& names = op == "%r8" ? registers8 : registers16;
    if (row_has_rm) {
      const char* reg = op == "%r8" ? "DH" : "SI";
      return {{reg, lower(reg), std::nullopt}};
    }
    std::vector<Operand> variants;
    for (const char* reg : names) {
      // A register that the pattern names literally is left out of the other operand. With
      // "AX,%r16" this avoids pairs such as XCHG AX,AX, whose byte 0x90 the decoder shows as
      // "nop".
      bool literal_elsewhere = false;
      for (const std::string& other : row_operands) literal_elsewhere |= other == reg;
      if (!literal_elsewhere) variants.push_back({reg, lower(reg), std::nullopt});
    }
    return variants;
  }
  if (op == "%i8") return {{"0x12", "0x12", std::nullopt}};
  // The two bytes differ, so a wrong byte order changes the decoded number.
  if (op == "%i16") return {{"0x1234", "0x1234", std::nullopt}};
  // The decoder shows the sign-extended word, so -2 appears as 0xfffe. BYTE 300 is 0x12C and keeps
  // just its low byte, 0x2c.
  if (op == "%s8")
    return {{"0x12", "0x12", std::nullopt},
            {"-2", "0xfffe", std::nullopt},
            {"BYTE 300", "0x2c", std::nullopt}};
  if (op == "%a8")
    return {{"0x40", "", 0x40}, {"SHORT 0x40", "", 0x40}, {"0xFFF0", "", 0xFFF0}};
  // One target lies ahead and one behind address 0. Neither is within reach of a one-byte
  // displacement, since 0xFF00 is 256 bytes back.
  if (op == "%a16") return {{"0x1234", "", 0x1234}, {"0xFF00", "", 0xFF00}};
  if (op == "%f32") return {{"0x1234:0x5678", "0x1234:0x5678", std::nullopt}};
  if (op == "[%i16]") return {{"[0x1234]", "ds:0x1234", std::nullopt}};
  if (op.find('%') == std::string::npos) return {{op, lower(op), std::nullopt}};
  // The empty result also leaves the row without combinations, so no statement is generated for it
  // and the test reports the row a second time at the end.
  generated.problems.push_back("no generator for the operand pattern \"" + op + "\"");
  return {};
}

// Walks the table in order and gives each statement its row index, which the test uses to report
// failures and to find rows left uncovered.
Generated generate_statements() {
  Generated generated;
  const auto table = instruction_table();
  for (std::size_t row = 0; row < table.size(); ++row) {
    const std::string mnemonic = table[row].mnemonic;
    const std::vector<std::string> ops = split_operands(table[row].operand_pattern);
    Statement base;
    base.row = static_cast<int>(row);
    base.name = decoder_name(mnemonic);
    base.symmetric = mnemonic == "XCHG" || mnemonic == "TEST";
    if (ops.empty()) {
      if (auto prefix = prefixed(mnemonic)) {
        base.source = mnemonic + " " + prefix->follower;
        base.fixed_text = prefix->decoded;
      } else {
        base.source = mnemonic;
        base.fixed_text = zero_operand_text(mnemonic);
      }
      generated.statements.push_back(base);
      continue;
    }
    // Every combination of the operands' variants.
    std::vector<std::vector<Operand>> combinations = {{}};
    // Starts from one empty combination, because an empty list would have nothing to extend. Each
    // operand multiplies the count by its number of variants: 19 memory or register forms and 3
    // immediates give 57 statements.
    for (const std::string& op : ops) {
      std::vector<std::vector<Operand>> longer;
      for (const Operand& variant : operand_variants(op, mnemonic, ops, generated))
        for (const auto& partial : combinations) {
          longer.push_back(partial);
          longer.back().push_back(variant);
        }
      combinations = std::move(longer);
    }
    for (const auto& operands : combinations) {
      Statement statement = base;
      statement.operands = operands;
      statement.source = mnemonic;
      for (std::size_t i = 0; i < operands.size(); ++i)
        statement.source += (i == 0 ? " " : ",") + operands[i].source;
      generated.statements.push_back(statement);
    }
  }
  return generated;
}

// The bits of a row's first byte that its encoding fixes, as (value, mask):
// they tell whether a statement was encoded by this row.
std::pair<unsigned, unsigned> fixed_first_byte(const char* encoding) {
  std::string item = encoding;
  item = item.substr(0, item.find(' '));
  // An item starting with 'x' holds two hexadecimal digits and fixes the whole byte, hence mask
  // 0xFF.
  if (item[0] == 'x') return {static_cast<unsigned>(std::stoi(item.substr(1, 2), nullptr, 16)), 0xFF};
  // Leading binary digits fill the byte from bit 7 down, and the first other character ends them.
  // The digits 10110 give value 0xB0 and mask 0xF8. An item without leading digits gives mask 0,
  // which matches any byte.
  unsigned value = 0;
  unsigned mask = 0;
  int bit = 7;
  for (std::size_t i = item[0] == 'b' ? 1 : 0;
       i < item.size() && (item[i] == '0' || item[i] == '1') && bit >= 0; ++i, --bit) {
    mask |= 1u << bit;
    if (item[i] == '1') value |= 1u << bit;
  }
  return {value, mask};
}

struct Decoded {
  unsigned length = 0;
  std::string text;  // blanks collapsed, addresses cut to 16 bits
};

// Collapses runs of blanks and cuts hexadecimal numbers to 16 bits, since the
// decoder shows a target below address 0 as a 32-bit number.
std::string canonical(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      // The blank is added only between two pieces of text, so leading and trailing runs vanish.
      if (!out.empty() && i < text.size()) out += ' ';
      continue;
    }
    // The character before "0x" must not be a letter or digit, so that the end of a longer word is
    // not taken for a number.
    if (text.compare(i, 2, "0x") == 0 && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
      std::size_t end = i + 2;
      while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
      if (end > i + 2) {
        // Both 0xffffffee and 0xffee become "0xffee", the same width that expected() wraps its
        // targets to.
        out += hex_number(std::stoul(text.substr(i + 2, end - i - 2), nullptr, 16) & 0xFFFF);
        i = end;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// Decodes a flat 8086 binary; the result maps each instruction's offset to it.
std::map<unsigned, Decoded> objdump(const std::string& path) {
  std::map<unsigned, Decoded> decoded;
  // -z makes objdump print runs of zero bytes, which it would otherwise skip, leaving statements
  // without an entry. Error text joins the output and is dropped below unless it looks like an
  // instruction line.
  const std::string command = "objdump -D -z -b binary -m i8086 -M intel '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return decoded;
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);

  std::istringstream lines(output);
  std::string line;
  Decoded* last = nullptr;
  while (std::getline(lines, line)) {
    // "   1c:\t70 3e                \tjo     0x5c"; a long instruction continues
    // on a line with an address and bytes only.
    std::size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    std::string address = line.substr(0, colon);
    address.erase(0, address.find_first_not_of(' '));
    // Headings can also contain a colon, so the part before it must be a plain hexadecimal
    // address.
    if (address.empty() || address.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    std::size_t tab = line.find('\t', colon + 2);
    std::istringstream byte_field(line.substr(colon + 2, tab == std::string::npos ? std::string::npos
                                                                                  : tab - colon - 2));
    unsigned count = 0;
    for (std::string item; byte_field >> item;) ++count;
    if (tab == std::string::npos) {
      // The bytes of a continuation line belong to the instruction above, so they extend its
      // length and create no entry.
      if (last != nullptr) last->length += count;
      continue;
    }
    // The pointer stays valid while more entries are added, because std::map does not move its
    // elements.
    last = &decoded[static_cast<unsigned>(std::stoul(address, nullptr, 16))];
    last->length = count;
    last->text = canonical(line.substr(tab + 1));
  }
  return decoded;
}

// Files are written under relative names but decoded through dir, so the tests need dir to be the
// current directory while they run.
class OracleTest : public TempDirTest {
 protected:
  static bool decoder_available(std::string& why) {
    if (std::system("objdump --version > /dev/null 2>&1") != 0) {
      why = "objdump is not installed";
      return false;
    }
    // The temporary stream is closed at the end of this statement, so the byte is on disk before
    // objdump reads it.
    std::ofstream("probe.bin", std::ios::binary) << '\x90';
    auto probe = objdump("probe.bin");
    if (probe.count(0) == 0 || probe[0].text != "nop") {
      why = "objdump cannot decode i8086 code";
      return false;
    }
    return true;
  }

  static void write_binary(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
};

// The length is compared as well as the text, since the right instruction followed by a stray byte
// would otherwise pass.
bool agrees(const Statement& statement, const Decoded& decoded, unsigned offset) {
  if (decoded.length != statement.bytes.size()) return false;
  for (const std::string& text : statement.expected(offset))
    if (decoded.text == text) return true;
  return false;
}

TEST_F(OracleTest, EveryRowAgreesWithObjdump) {
  std::string why;
  if (!decoder_available(why)) GTEST_SKIP() << why;

  const auto table = instruction_table();
  Generated generated = generate_statements();
  for (const std::string& problem : generated.problems) ADD_FAILURE() << problem;

  // Assemble each statement on its own, then decode them all in one file.
  std::string all;
  std::vector<unsigned> offsets;
  int assembled = 0;
  for (Statement& statement : generated.statements) {
    Assembled out = assemble(statement.source + "\n", {"-f", "bin"});
    // Recorded before the result is checked, so that offsets keeps one entry for each statement
    // and offsets[i] still matches when some fail to assemble.
    offsets.push_back(static_cast<unsigned>(all.size()));
    // The table causes no internal message either, although those are not counted.
    if (out.status != 0 || !out.messages.empty() || out.bytes.empty()) {
      ADD_FAILURE() << "row " << statement.row + 1 << " (" << table[statement.row].mnemonic << " \""
                    << table[statement.row].operand_pattern << "\"): \"" << statement.source
                    << "\" did not assemble: " << out.messages;
      continue;
    }
    statement.bytes = out.bytes;
    all += out.bytes;
    ++assembled;
  }
  write_binary("all.bin", all);
  const std::map<unsigned, Decoded> decoded = objdump(dir + "/all.bin");

  std::vector<int> forms_of_row(table.size(), 0);
  std::vector<bool> row_reached(table.size(), false);
  int agreed = 0;
  for (std::size_t i = 0; i < generated.statements.size(); ++i) {
    const Statement& statement = generated.statements[i];
    if (statement.bytes.empty()) continue;
    const auto [fixed_value, fixed_mask] = fixed_first_byte(table[statement.row].encoding_pattern);
    // The assembler may encode a statement with a different row that also accepts it. Only a first
    // byte that fits this row's fixed bits counts as reaching it.
    if ((static_cast<unsigned char>(statement.bytes[0]) & fixed_mask) == fixed_value)
      row_reached[statement.row] = true;
    ++forms_of_row[statement.row];

    auto found = decoded.find(offsets[i]);
    if (found != decoded.end() && agrees(statement, found->second, offsets[i])) {
      ++agreed;
      continue;
    }
    // Decode it alone, so that a wrong length does not disturb its neighbours.
    write_binary("one.bin", statement.bytes);
    const auto alone = objdump(dir + "/one.bin");
    // If nothing was decoded at offset 0, an empty result with length 0 stands in. It cannot
    // agree, because the statement has at least one byte.
    const Decoded shown = alone.count(0) ? alone.at(0) : Decoded{};
    if (agrees(statement, shown, 0)) {
      ++agreed;
      continue;
    }
    std::string expected;
    for (const std::string& text : statement.expected(0)) expected += " \"" + text + "\"";
    ADD_FAILURE() << "row " << statement.row + 1 << " (" << table[statement.row].mnemonic << " \""
                  << table[statement.row].operand_pattern << "\"): \"" << statement.source
                  << "\" gave " << hex_bytes(statement.bytes) << ", decoded as \"" << shown.text
                  << "\" using " << shown.length << " of " << statement.bytes.size()
                  << " bytes; expected" << expected;
  }
  for (std::size_t row = 0; row < table.size(); ++row) {
    // The count covers assembled statements, so a row whose statements all failed to assemble
    // lands here too.
    if (forms_of_row[row] == 0) {
      ADD_FAILURE() << "row " << row + 1 << " (" << table[row].mnemonic << " \"" << table[row].operand_pattern
                    << "\"): no statement was generated for it";
    } else if (!row_reached[row]) {
      ADD_FAILURE() << "row " << row + 1 << " (" << table[row].mnemonic << " \"" << table[row].operand_pattern
                    << "\"): no generated statement was encoded with its opcode";
    }
  }

  int rows_checked = 0;
  for (int forms : forms_of_row) rows_checked += forms > 0;
  std::printf(
      "[  ORACLE  ] %d of %zu rows checked, %zu statements generated, %d assembled, %d agree "
      "with objdump; %d register forms of memory-only rows left out\n",
      rows_checked, table.size(), generated.statements.size(), assembled, agreed,
      generated.register_forms_left_out);
}

}  // namespace
