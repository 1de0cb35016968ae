// The bundled examples: each one assembles with the command written in its
// header, in memory and on disk alike, the README shows the same commands,
// and the programs have the bytes, sizes and signatures that make them run.
// The embedding program of the reference compiles, runs and is shown as it is.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

const std::string documented_binary = "./build/kestrel";

std::string readme() { return file_contents(std::string(KESTREL_EXAMPLES_DIR) + "/../README.md"); }

// The commands of the "Build" lines in the comment block at the top of an example.
std::vector<std::string> build_commands(const std::string& example) {
  std::ifstream in(std::string(KESTREL_EXAMPLES_DIR) + "/" + example);
  std::vector<std::string> commands;
  std::string line;
  while (std::getline(in, line) && line.starts_with(";")) {
    std::size_t at = line.find(": " + documented_binary + " ");
    if (line.starts_with("; Build") && at != std::string::npos) commands.push_back(line.substr(at + 2));
  }
  return commands;
}

std::vector<std::string> example_sources() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(KESTREL_EXAMPLES_DIR)) {
    if (entry.path().extension() == ".asm") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The word after `option` in a command, or "" when it has none.
std::string option_value(const std::string& command, const std::string& option) {
  std::istringstream words(command);
  std::string word;
  while (words >> word) {
    if (word == option && words >> word) return word;
  }
  return "";
}

class ExamplesTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The commands run from the top of the repository; the outputs land here.
    std::filesystem::create_directory_symlink(KESTREL_EXAMPLES_DIR, "examples");
  }

  struct Built {
    int status;
    std::string messages;
    std::string bytes;    // the -o file
    std::string listing;  // the -l file, when the command asks for one
  };

  // Runs a documented command through the shell, with the built executable
  // in place of the path that the documentation gives.
  Built build(const std::string& command) const {
    std::string output = option_value(command, "-o");
    std::string listing = option_value(command, "-l");
    // Another command may have left files of the same names behind.
    for (const std::string& name : {output, listing}) {
      if (!name.empty()) std::filesystem::remove(name);
    }
    std::string line = "'" + std::string(KESTREL_BINARY) + "'" +
                       command.substr(documented_binary.size()) + " 2>messages.txt";
    int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file("messages.txt"),
            exists(output) ? read_file(output) : "",
            !listing.empty() && exists(listing) ? read_file(listing) : ""};
  }

  Built build_only(const std::string& example) const {
    std::vector<std::string> commands = build_commands(example);
    EXPECT_EQ(commands.size(), 1u) << example;
    return commands.empty() ? Built{-1, "no build command", "", ""} : build(commands.front());
  }
};

TEST_F(ExamplesTest, EveryExampleHasBuildCommandsThatTheReadmeShows) {
  const std::string text = readme();
  std::vector<std::string> sources = example_sources();
  for (const char* expected : {"boot.asm", "hello.asm", "powers.asm"}) {
    EXPECT_NE(std::find(sources.begin(), sources.end(), expected), sources.end()) << expected;
  }
  for (const std::string& example : sources) {
    std::vector<std::string> commands = build_commands(example);
    EXPECT_FALSE(commands.empty()) << example << " documents no build command";
    for (const std::string& command : commands) {
      EXPECT_NE(text.find("    " + command + "\n"), std::string::npos)
          << "README.md does not show: " << command;
    }
  }
}

TEST_F(ExamplesTest, EveryDocumentedCommandAssemblesWithoutMessages) {
  for (const std::string& example : example_sources()) {
    for (const std::string& command : build_commands(example)) {
      SCOPED_TRACE(command);
      Built built = build(command);
      EXPECT_EQ(built.status, 0);
      EXPECT_EQ(built.messages, "");
      EXPECT_FALSE(built.bytes.empty());
      if (!option_value(command, "-l").empty()) {
        char totals[80];
        std::snprintf(totals, sizeof totals,
                      "\n00000 ERRORS FOUND\n00000 WARNINGS FOUND\n\n%05zu PROGRAM BYTES\n",
                      built.bytes.size());
        EXPECT_NE(built.listing.find(totals), std::string::npos) << built.listing;
      }
    }
  }
}

// The documented commands, run from the top of the repository with the
// examples as files: in memory and on disk they succeed alike.
TEST(ExamplesInMemory, EveryDocumentedCommandGivesTheSameFilesInMemoryAndOnDisk) {
  std::vector<std::pair<std::string, Text>> files;
  for (const auto& entry : std::filesystem::directory_iterator(KESTREL_EXAMPLES_DIR)) {
    if (entry.is_regular_file()) {
      files.emplace_back("examples/" + entry.path().filename().string(), file_contents(entry.path().string()));
    }
  }
  for (const std::string& example : example_sources()) {
    for (const std::string& command : build_commands(example)) {
      SCOPED_TRACE(command);
      std::istringstream words(command.substr(documented_binary.size()));
      std::vector<std::string> arguments;
      for (std::string word; words >> word;) arguments.push_back(word);
      const Case c = {.name = example, .files = files, .command = arguments};
      const Outcome memory = run_case(c, Where::memory);
      ASSERT_EQ(memory.failure, "");
      EXPECT_EQ(memory.status, 0);
      EXPECT_EQ(memory.messages, "");
      const std::string output = option_value(command, "-o");
      ASSERT_EQ(memory.left.count(output), 1u);
      EXPECT_FALSE(memory.left.at(output).empty());
      EXPECT_EQ(memory.left.size(), option_value(command, "-l").empty() ? 1u : 2u);
      expect_agreement(memory, run_case(c, Where::disk));
    }
  }
}

TEST_F(ExamplesTest, HelloIsADosProgramThatPrintsThroughInt21) {
  Built built = build_only("hello.asm");
  ASSERT_EQ(built.status, 0) << built.messages;
  // mov dx,010C / mov ah,09 / int 21 / mov ax,4C00 / int 21 / the text
  EXPECT_EQ(hex_bytes(built.bytes),
            "BA 0C 01 B4 09 CD 21 B8 00 4C CD 21 "
            "48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0D 0A 24");
}

TEST_F(ExamplesTest, BootSectorsFillOneSectorAndEndWithTheSignature) {
  for (const std::string example : {"boot.asm", "powers.asm"}) {
    for (const std::string& command : build_commands(example)) {
      SCOPED_TRACE(command);
      Built built = build(command);
      ASSERT_EQ(built.status, 0) << built.messages;
      ASSERT_EQ(built.bytes.size(), 512u);
      EXPECT_EQ(hex_bytes(built.bytes.substr(510)), "55 AA");
    }
  }
}

TEST_F(ExamplesTest, BootSectorCarriesItsTextAfterTheHaltLoop) {
  Built built = build_only("boot.asm");
  ASSERT_EQ(built.status, 0) << built.messages;
  // cli / hlt / jmp back to the hlt, then the text with its zero byte.
  const std::string tail = bytes_from_hex("FA F4 EB FD") + "Hello from the boot sector!\r\n" +
                           std::string(1, '\0');
  std::size_t at = built.bytes.find(tail);
  ASSERT_NE(at, std::string::npos);
  // mov si, message loads the text's address at 0x7C00 plus its offset.
  std::size_t text = at + 4 + 0x7C00;
  EXPECT_NE(built.bytes.find(bytes_from_hex("BE") + static_cast<char>(text & 0xFF) +
                             static_cast<char>(text >> 8)),
            std::string::npos);
  EXPECT_EQ(built.bytes.find_first_not_of('\0', at + tail.size()), 510u);
}

TEST_F(ExamplesTest, PowersHoldsTheTitleTheRuleAndAnAlignedTableOfPowers) {
  std::vector<std::string> commands = build_commands("powers.asm");
  ASSERT_EQ(commands.size(), 2u);
  std::string table;
  for (int power = 0; power < 16; ++power) {
    table += static_cast<char>((1 << power) & 0xFF);
    table += static_cast<char>((1 << power) >> 8);
  }
  std::string variants[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(commands[i]);
    Built built = build(commands[i]);
    ASSERT_EQ(built.status, 0) << built.messages;
    const std::string title = "Powers of two\n=============\n" + std::string(1, '\0');
    std::size_t title_at = built.bytes.find(title);
    std::size_t at = built.bytes.find(table);
    ASSERT_NE(title_at, std::string::npos);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(at % 2, 0u) << "the table is not on an even address";
    // ALIGN pads with NOP (0x90) and always moves: two bytes when already even.
    std::size_t padded = title_at + title.size();
    ASSERT_GE(at, padded);
    std::size_t padding = at - padded;
    EXPECT_TRUE(padding == 1 || padding == 2) << padding;
    EXPECT_EQ(built.bytes.substr(padded, padding), std::string(padding, '\x90'));
    variants[i] = built.bytes;
  }
  EXPECT_NE(variants[0], variants[1]) << "-dHEX=1 changed nothing";
}

TEST_F(ExamplesTest, ReadmeShowsTheListingThatHelloReallyGives) {
  Built built = build_only("hello.asm");
  ASSERT_EQ(built.status, 0) << built.messages;
  ASSERT_FALSE(built.listing.empty());
  std::string indented;
  std::istringstream lines(built.listing);
  std::string line;
  while (std::getline(lines, line)) indented += line.empty() ? "\n" : "    " + line + "\n";
  EXPECT_NE(readme().find(indented), std::string::npos) << "the listing is:\n" << indented;
}

// boot.asm is written in what both languages share; the nasm_ examples in NASM's.
TEST_F(ExamplesTest, ExamplesThatNasmReadsHaveItsBytes) {
  if (!nasm_installed()) GTEST_SKIP() << "nasm is not installed (Debian package nasm)";
  for (const std::string example : {"boot.asm", "nasm_boot.asm", "nasm_hello.asm"}) {
    SCOPED_TRACE(example);
    Built built = build_only(example);
    ASSERT_EQ(built.status, 0) << built.messages;
    ASSERT_EQ(std::system(("nasm -f bin examples/" + example + " -o nasm.bin").c_str()), 0);
    EXPECT_EQ(hex_bytes(built.bytes), hex_bytes(read_file("nasm.bin")));
  }
}

// The program of the reference's embedding section is docs/embed.cpp, as it
// stands there, and does what the reference says.
TEST_F(ExamplesTest, EmbeddingProgramOfTheReferenceAssemblesInMemory) {
  const std::string program = file_contents(std::string(KESTREL_EXAMPLES_DIR) + "/../docs/embed.cpp");
  ASSERT_FALSE(program.empty());
  const std::string reference = file_contents(std::string(KESTREL_EXAMPLES_DIR) + "/../docs/reference.md");
  EXPECT_NE(reference.find("```cpp\n" + program + "```\n"), std::string::npos)
      << "docs/reference.md does not show docs/embed.cpp as it is";

  const std::string command = std::string("'") + KESTREL_EMBED_EXAMPLE + "' >printed.txt 2>messages.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file("messages.txt"), "");
  const std::string printed = "BA 08 01 B4 09 CD 21 C3 48 65 6C 6C 6F 21 24";
  EXPECT_EQ(read_file("printed.txt"), printed + " \n");
  EXPECT_NE(reference.find("It prints `" + printed + "`"), std::string::npos)
      << "docs/reference.md does not show what the program prints";
}

TEST_F(ExamplesTest, ManPageRendersWithoutWarnings) {
  if (std::system("groff -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
  const std::string page = std::string(KESTREL_EXAMPLES_DIR) + "/../kestrel.1";
  std::string command = "groff -man -ww -z '" + page + "' >groff.txt 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file("groff.txt"), "");
  const std::string text = file_contents(page);
  for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS",
                              ".SH EXIT STATUS", ".SH EXAMPLES", ".SH SEE ALSO"}) {
    EXPECT_NE(text.find(section), std::string::npos) << section;
  }
}

}  // namespace
