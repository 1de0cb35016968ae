// Diagnostics: the one place where messages are formatted and sent. Each name
// says where a message goes: report_* copies it into the listing (before the
// line it is about), message_* writes it to the message stream only. During an
// output pass the message stream is held back (see Context::held_messages).
#pragma once

#include <string_view>

#include "core/context.h"

// "Error: <text> at line <n>" on the message stream and in the open listing; counted.
void report_error(Context& ctx, std::string_view text);

// "Error: <text> at line <n>" on the message stream only; counted.
void message_error(Context& ctx, std::string_view text);

// "Error: extra characters at end of line <n>" on the message stream only; counted.
void message_extra_characters(Context& ctx);

// "Error: cannot open '<name>' for input", naming no line, on the message stream only; counted.
void message_cannot_open(Context& ctx, std::string_view name);

// A complete line on the message stream, not counted: the run's own messages
// (the command line, the output files), which end it.
void message(Context& ctx, std::string_view line);
