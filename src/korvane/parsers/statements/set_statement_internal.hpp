#pragma once

// The SET parser's operand text helper, shared with its tests.
// Only the SET parser's own sources and its tests include this header.

#include <string>

namespace korvane::parsers::statements {

// The text without one trailing period (a number that took the sentence's
// period: "1." is 1); "." itself stays.
std::string _strip_period(const std::string& value);

}  // namespace korvane::parsers::statements
