// The texts that --help and --version print.
#pragma once

#include <string_view>

// The usage line and every option, one line each.
std::string_view help_text();

// The name, the version of the build and the licence.
std::string_view version_text();
