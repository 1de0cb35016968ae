// Diagnostics: source errors through `report`, and direct messages.
#pragma once

#include <string>
#include <string_view>

#include "driver/context.h"

// printf-style formatting into a text of any length.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "Error: <text> at line <n>" on the message stream and in the open listing; counted.
void report(Context& ctx, bool is_error, std::string_view text);

// A complete line of its own on the message stream; counted as an error.
void direct_error(Context& ctx, std::string_view line);

// A complete line on the message stream, not counted.
void write_message(Context& ctx, std::string_view line);
