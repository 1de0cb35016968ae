// The editor files: Vim syntax and filetype plugin, TextMate grammar with its
// language configuration and a VS Code manifest, and the plain word lists.
#pragma once

#include <string>
#include <vector>

#include "language_words.h"

struct EditorFile {
  std::string path;  // relative to the editors directory
  std::string text;
};

// Every editor file, rendered from the words; version is the package version
// that the VS Code manifest carries.
std::vector<EditorFile> editor_files(const LanguageWords& words, const std::string& version);
