// The source file reader: reads a file line by line, folds each line and
// hands it to the label step, the directives or the statement assembler.
#pragma once

#include <string>
#include <string_view>

#include "core/context.h"

// Assembles one source file, and every file it includes, in the current pass.
void assemble_file(Context& ctx, const std::string& name);

// Folds a line in place: upper case outside quoted text and the comment;
// a final line feed is removed. Given the length, and how many bytes from
// `line` may be read (at least length + 1), folding reads ahead in blocks.
// Gives where the comment begins, or else the end of the line.
char* fold_line(char* line);
char* fold_line(char* line, std::size_t length, std::size_t capacity);

// Writes the line of `length` bytes, as read, to `out` folded as fold_line
// folds it, up to its first NUL or its end, without its final line feed;
// `line` stays as it is. Works in blocks: both `line` and `out` must hold
// 16 bytes beyond `length`. Gives the end of what was written.
char* fold_line_into(char* out, const char* line, std::size_t length);

// Where the statement of a folded line ends, given what fold_line gave:
// before the blanks in front of its comment.
char* statement_end(char* line, char* end);

// Splits `text` into source lines starting at `pos`, by the line rules: LF ends
// a line and is kept, CR is dropped, Ctrl-Z ends a line, at most 255 characters
// are taken. Gives false when the file has ended: at the end of the text, or
// at a Ctrl-Z, with no character stored.
bool next_source_line(std::string_view text, std::size_t& pos, char* line);
