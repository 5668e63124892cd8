#pragma once

// The EXEC block text scanners (byte offsets into UTF-8 text) behind the CICS
// option map and the DL/I argument list. Only the embedded-block parsers' own
// sources and their tests include this header.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/support/json.hpp"

namespace korvane::parsers::statements {

// Index just past the quoted literal whose opening quote is at `start`
// (a doubled quote belongs to the literal); text size when unterminated.
std::size_t _skip_quoted(std::string_view text, std::size_t start);
// The balanced group whose "(" is at `start`: (normalised inner text, index
// after the closing ")"). An unclosed group runs to the end of the text.
std::pair<std::string, std::size_t> _read_paren_group(std::string_view text, std::size_t start);
// Collapses white-space runs outside quoted literals to one blank, trims,
// and drops the blanks next to parentheses. Quoted literals stay as written.
std::string _normalize_arg_text(std::string_view text);
// Option keyword -> argument (null for a flag), first place kept, last value.
Json _parse_cics_options(std::string_view text);
// The top-level arguments of a DL/I call, in order, case kept.
std::vector<std::string> _parse_ims_arguments(std::string_view text);

}  // namespace korvane::parsers::statements
