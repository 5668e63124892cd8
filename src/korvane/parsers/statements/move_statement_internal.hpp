#pragma once

// How the MOVE parser joins a sending operand's token texts, shared with its
// tests. Only the MOVE parser's own sources and its tests include this header.

#include <string>
#include <vector>

namespace korvane::parsers::statements {

// Joins the token texts of a sending operand: one blank between words, none
// inside parentheses, before ")" or ",", around ":" or after a leading sign.
std::string _join_source_parts(const std::vector<std::string>& parts);

}  // namespace korvane::parsers::statements
