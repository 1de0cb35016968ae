// The make rule that -MD writes: what the output is made of.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A file name as make reads it in a rule: blanks and "#" behind a backslash
// (doubling the backslashes before a blank), "$" doubled.
std::string make_escaped(std::string_view name);

// "target: source dep..." with one prerequisite a line, then an empty rule for
// each prerequisite after the first (the source), so that make does not stop
// when one of them has been deleted. The target is written as given; the
// prerequisites are escaped.
std::string make_rule(std::string_view target, const std::vector<std::string>& prerequisites);
