#pragma once

// Text quoted for messages and reports, in the form of Python's repr().

#include <string>
#include <string_view>

namespace korvane::support {

// Python repr() of a str: single quotes unless the text holds a single
// quote and no double quote; \\, \n, \r, \t and the quote escaped;
// other non-printable characters as \xNN, \uNNNN or \UNNNNNNNN.
std::string py_repr(std::string_view text);

}  // namespace korvane::support
