// Writes the editor files from the assembler's tables, or checks that the
// committed ones are what it would write:
//
//   kestrel_editor_files write DIR    writes every file under DIR
//   kestrel_editor_files check DIR    status 1 when a file under DIR differs
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "editor_files.h"

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "write" && mode != "check") {
    std::cerr << "usage: kestrel_editor_files write|check DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  int status = 0;
  for (const EditorFile& file : editor_files(language_words(), KESTREL_VERSION)) {
    const std::filesystem::path path = dir / file.path;
    if (mode == "write") {
      if (!write_text(path, file.text)) {
        std::cerr << "cannot write " << path.string() << "\n";
        status = 1;
      }
    } else if (read_text(path) != file.text) {
      std::cerr << path.string() << " differs from what the assembler's tables give;"
                << " rewrite it with: cmake --build build --target editor-files\n";
      status = 1;
    }
  }
  return status;
}
