#include "editor_files.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

const char* const generated_note =
    "Generated from the assembler's tables by `cmake --build build --target editor-files`: do not edit.";

// What a preprocessor word does, which decides its highlighting and its role in
// folding and in jumping between the words of a conditional block.
enum class PreprocessorRole { opens_block, switches_block, closes_block, includes };

PreprocessorRole role_of(std::string_view word) {
  if (word.starts_with("%IF")) return PreprocessorRole::opens_block;
  if (word == "%ELSE") return PreprocessorRole::switches_block;
  if (word == "%ENDIF") return PreprocessorRole::closes_block;
  return PreprocessorRole::includes;
}

std::vector<std::string> with_role(const std::vector<std::string>& words, PreprocessorRole role) {
  std::vector<std::string> chosen;
  for (const std::string& word : words) {
    if (role_of(word) == role) chosen.push_back(word);
  }
  return chosen;
}

std::vector<std::string> without(const std::vector<std::string>& words, const std::vector<std::string>& dropped) {
  std::vector<std::string> kept;
  for (const std::string& word : words) {
    if (std::find(dropped.begin(), dropped.end(), word) == dropped.end()) kept.push_back(word);
  }
  return kept;
}

std::vector<std::string> include_words(const LanguageWords& words) {
  return with_role(words.preprocessor, PreprocessorRole::includes);
}

std::vector<std::string> conditional_words(const LanguageWords& words) {
  return without(words.preprocessor, include_words(words));
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Alternatives longest first, so that no word stops at a shorter one it starts with.
std::string alternation(std::vector<std::string> words, std::string_view separator) {
  std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

// A regular expression that matches the word in any case without a flag
// ("%IF" gives "%[iI][fF]"), for the JavaScript patterns of VS Code.
std::string any_case(std::string_view word) {
  std::string pattern;
  for (char c : word) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The items joined by blanks, every line starting with lead and broken before
// it would pass 100 columns.
std::string wrapped(const std::vector<std::string>& items, const std::string& lead) {
  std::string text;
  std::string line = lead;
  for (const std::string& item : items) {
    if (line.size() > lead.size() && line.size() + 1 + item.size() > 100) {
      text += line + "\n";
      line = lead;
    }
    if (line.size() > lead.size()) line += ' ';
    line += item;
  }
  return text + line;
}

std::string json_list(const std::vector<std::string>& words, const std::string& indent) {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < words.size(); ++i) {
    items.push_back(json_string(words[i]) + (i + 1 < words.size() ? "," : ""));
  }
  return "[\n" + wrapped(items, indent + "  ") + "\n" + indent + "]";
}

std::string words_json(const LanguageWords& words) {
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"mnemonics", &words.mnemonics},   {"registers", &words.registers},
      {"segment_registers", &words.segment_registers}, {"size_words", &words.size_words},
      {"directives", &words.directives}, {"preprocessor", &words.preprocessor},
  };
  std::string text = "{\n";
  for (const auto& [name, list] : lists) {
    if (text.size() > 2) text += ",\n";
    text += "  " + json_string(name) + ": " + json_list(*list, "  ");
  }
  return text + "\n}\n";
}

// ---- Vim ------------------------------------------------------------------

// kind: "syntax file" or "filetype plugin file".
std::string vim_header(const char* kind) {
  return std::string("\" Vim ") + kind + "\n\" Language: kestrel 8086 assembly\n\" " + generated_note;
}

std::string vim_keywords(const char* group, const std::vector<std::string>& words) {
  return wrapped(words, std::string("syn keyword ") + group + " ") + "\n";
}

// \%(A\|B\) in Vim's pattern language, each word without its "%".
std::string vim_percent_words(const std::vector<std::string>& words) {
  std::vector<std::string> bare;
  for (const std::string& word : words) bare.push_back(word.substr(1));
  return "%\\%(" + alternation(bare, "\\|") + "\\)\\>";
}

std::string vim_syntax(const LanguageWords& words) {
  std::string text = vim_header("syntax file") + R"vim(

if exists("b:current_syntax")
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

" Everything outside quotes reads in any case; label names hold dots.
syn case ignore
syn iskeyword @,48-57,_,.

syn match kestrelComment ";.*$" contains=@Spell

)vim";
  // The ES, CS, SS and DS prefixes are shown as the segment registers they name.
  text += vim_keywords("kestrelMnemonic", without(words.mnemonics, words.segment_registers));
  text += vim_keywords("kestrelRegister", words.registers);
  text += vim_keywords("kestrelSegmentRegister", words.segment_registers);
  text += vim_keywords("kestrelSizeWord", words.size_words);
  text += vim_keywords("kestrelDirective", words.directives);
  text += "\nsyn match kestrelInclude \"" + vim_percent_words(include_words(words)) + "\"\n";
  text += "syn match kestrelPreCondit \"" + vim_percent_words(conditional_words(words)) + "\"\n";
  text += "\" A conditional block, nested ones inside, folds with foldmethod=syntax.\n";
  text += "syn region kestrelConditionalBlock transparent fold matchgroup=kestrelPreCondit start=\"" +
          vim_percent_words(with_role(words.preprocessor, PreprocessorRole::opens_block)) + "\" end=\"" +
          vim_percent_words(with_role(words.preprocessor, PreprocessorRole::closes_block)) + "\" contains=TOP\n";
  text += R"vim(
" $ and $$; a $ before a decimal digit starts a hexadecimal number instead.
syn match kestrelAddress "\$\$\=\d\@!"
syn match kestrelNumber "\<\d\+\>"
syn match kestrelNumber "\<0x\x\+\>"
syn match kestrelNumber "\<0b[01_]*\>"
syn match kestrelNumber "\$\d\x*\>"

" A label is the first word of a line when it ends with a colon.
syn match kestrelLabel "^\s*\zs[[:alnum:]_][[:alnum:]_.]*:\ze\%(\s\|;\|$\)"
syn match kestrelLocalLabel "^\s*\zs\.[[:alnum:]_.]*:\ze\%(\s\|;\|$\)"

" Escapes take lower-case letters only; any other backslash is an error.
syn match kestrelEscapeError contained "\\."
syn match kestrelEscape contained "\C\\\%(\o\+\|[abefnrtv'"\\]\)"
syn region kestrelString start=+"+ end=+"+ end=+$+ oneline contains=kestrelEscape,kestrelEscapeError
syn match kestrelCharacter "'\%(\\\o\+\|\\.\|[^\\]\)'" contains=kestrelEscape,kestrelEscapeError

hi def link kestrelComment Comment
hi def link kestrelMnemonic Statement
hi def link kestrelRegister Identifier
hi def link kestrelSegmentRegister Identifier
hi def link kestrelSizeWord Type
hi def link kestrelDirective PreProc
hi def link kestrelInclude Include
hi def link kestrelPreCondit PreCondit
hi def link kestrelAddress Special
hi def link kestrelNumber Number
hi def link kestrelLabel Label
hi def link kestrelLocalLabel Label
hi def link kestrelEscape SpecialChar
hi def link kestrelEscapeError Error
hi def link kestrelString String
hi def link kestrelCharacter Character

let b:current_syntax = "kestrel"
let &cpo = s:cpo_save
unlet s:cpo_save
)vim";
  return text;
}

// Vim's matchit plugin takes a comma-free list of start:middle:end patterns.
std::string vim_ftplugin(const LanguageWords& words) {
  auto words_pattern = [&](PreprocessorRole role) {
    return lower(vim_percent_words(with_role(words.preprocessor, role)));
  };
  return vim_header("filetype plugin file") + R"vim(

if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

setlocal comments=:; commentstring=;\ %s
setlocal iskeyword=@,48-57,_,.
setlocal formatoptions-=t formatoptions+=croql

" % jumps between the words of a conditional block (the matchit plugin).
let b:match_ignorecase = 1
let b:match_words = ')vim" + words_pattern(PreprocessorRole::opens_block) + ":" +
         words_pattern(PreprocessorRole::switches_block) + ":" + words_pattern(PreprocessorRole::closes_block) +
         R"vim('

let b:undo_ftplugin = "setlocal comments< commentstring< iskeyword< formatoptions<"
      \ . " | unlet! b:match_ignorecase b:match_words"
)vim";
}

// ---- TextMate ---------------------------------------------------------------

// Words stand between characters that cannot continue a name or a number.
std::string tm_words(const std::vector<std::string>& words) {
  return "(?i)(?<![A-Za-z0-9_.$%])(?:" + alternation(words, "|") + ")(?![A-Za-z0-9_.])";
}

std::string tm_rule(const std::string& name, const std::string& match) {
  return "{ \"name\": " + json_string(name) + ", \"match\": " + json_string(match) + " }";
}

std::string textmate_grammar(const LanguageWords& words) {
  const std::pair<const char*, std::string> word_rules[] = {
      {"keyword.control.import.kestrel", tm_words(include_words(words))},
      {"keyword.control.conditional.kestrel", tm_words(conditional_words(words))},
      {"keyword.directive.kestrel", tm_words(words.directives)},
      // The ES, CS, SS and DS prefixes are shown as the segment registers they name.
      {"keyword.mnemonic.kestrel", tm_words(without(words.mnemonics, words.segment_registers))},
      {"variable.language.register.kestrel", tm_words(words.registers)},
      {"variable.language.register.segment.kestrel", tm_words(words.segment_registers)},
      {"storage.modifier.size.kestrel", tm_words(words.size_words)},
  };
  std::string word_patterns;
  for (const auto& [name, match] : word_rules) {
    if (!word_patterns.empty()) word_patterns += ",\n";
    word_patterns += "        " + tm_rule(name, match);
  }
  // 0x1F, 0b1010_1010 and 100 stand alone like words; $1F starts with a "$".
  const std::string number =
      R"re((?i)(?:(?<![A-Za-z0-9_.$])(?:0x[0-9a-f]+|0b[01_]*|[0-9]+)|\$[0-9][0-9a-f]*)(?![A-Za-z0-9_.]))re";
  auto json = [](std::string_view text) { return json_string(text); };
  return R"json({
  "name": "kestrel",
  "scopeName": "source.kestrel",
  "comment": )json" + json(generated_note) + R"json(,
  "patterns": [
    { "include": "#comment" },
    { "include": "#string" },
    { "include": "#character" },
    { "include": "#label" },
    { "include": "#words" },
    { "include": "#number" },
    { "include": "#address" }
  ],
  "repository": {
    "comment": )json" + tm_rule("comment.line.semicolon.kestrel", ";.*$") + R"json(,
    "string": {
      "name": "string.quoted.double.kestrel",
      "begin": "\"",
      "end": "\"|$",
      "patterns": [{ "include": "#escape" }]
    },
    "character": {
      "match": )json" + json(R"re((')(\\[0-7]+|\\.|[^\\])('))re") + R"json(,
      "name": "string.quoted.single.kestrel",
      "captures": { "2": { "patterns": [{ "include": "#escape" }] } }
    },
    "escape": {
      "patterns": [
        )json" + tm_rule("constant.character.escape.kestrel", R"re(\\(?:[0-7]+|[abefnrtv'"\\]))re") + R"json(,
        )json" + tm_rule("invalid.illegal.escape.kestrel", R"re(\\.)re") + R"json(
      ]
    },
    "label": {
      "patterns": [
        {
          "match": )json" + json(R"re(^\s*(\.[A-Za-z0-9_.]*:)(?=\s|;|$))re") + R"json(,
          "captures": { "1": { "name": "entity.name.label.local.kestrel" } }
        },
        {
          "match": )json" + json(R"re(^\s*([A-Za-z0-9_][A-Za-z0-9_.]*:)(?=\s|;|$))re") + R"json(,
          "captures": { "1": { "name": "entity.name.label.kestrel" } }
        }
      ]
    },
    "words": {
      "patterns": [
)json" + word_patterns + R"json(
      ]
    },
    "number": )json" + tm_rule("constant.numeric.kestrel", number) + R"json(,
    "address": )json" + tm_rule("variable.language.address.kestrel", R"re(\$\$?(?![0-9]))re") + R"json(
  }
}
)json";
}

std::string language_configuration(const LanguageWords& words) {
  auto marker = [&](PreprocessorRole role) {
    std::vector<std::string> patterns;
    for (const std::string& word : with_role(words.preprocessor, role)) patterns.push_back(any_case(word));
    return json_string("^\\s*(?:" + alternation(patterns, "|") + ")\\b");
  };
  return R"json({
  "comments": { "lineComment": ";" },
  "brackets": [["[", "]"], ["(", ")"]],
  "autoClosingPairs": [
    { "open": "[", "close": "]" },
    { "open": "(", "close": ")" },
    { "open": "\"", "close": "\"", "notIn": ["string", "comment"] },
    { "open": "'", "close": "'", "notIn": ["string", "comment"] }
  ],
  "surroundingPairs": [["[", "]"], ["(", ")"], ["\"", "\""], ["'", "'"]],
  "wordPattern": "%?[A-Za-z0-9_.]+|\\$\\$?",
  "folding": {
    "markers": {
      "start": )json" + marker(PreprocessorRole::opens_block) + R"json(,
      "end": )json" + marker(PreprocessorRole::closes_block) + R"json(
    }
  }
}
)json";
}

std::string vscode_manifest(const std::string& version) {
  return R"json({
  "name": "kestrel-language",
  "displayName": "kestrel 8086 assembly",
  "description": "Highlighting for the source language of the kestrel 8086 assembler",
  "version": )json" + json_string(version) + R"json(,
  "publisher": "kestrel",
  "license": "MIT",
  "engines": { "vscode": "^1.60.0" },
  "categories": ["Programming Languages"],
  "contributes": {
    "languages": [
      {
        "id": "kestrel",
        "aliases": ["kestrel", "kestrel 8086 assembly"],
        "configuration": "./language-configuration.json"
      }
    ],
    "grammars": [
      { "language": "kestrel", "scopeName": "source.kestrel", "path": "./kestrel.tmLanguage.json" }
    ]
  }
}
)json";
}

}  // namespace

std::vector<EditorFile> editor_files(const LanguageWords& words, const std::string& version) {
  return {
      {"kestrel-words.json", words_json(words)},
      {"vim/syntax/kestrel.vim", vim_syntax(words)},
      {"vim/ftplugin/kestrel.vim", vim_ftplugin(words)},
      {"textmate/kestrel.tmLanguage.json", textmate_grammar(words)},
      {"textmate/language-configuration.json", language_configuration(words)},
      {"textmate/package.json", vscode_manifest(version)},
  };
}
