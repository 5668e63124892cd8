#pragma once

// Look-ahead tests for the edges of paragraphs and sections in the
// PROCEDURE DIVISION. None consumes a token or keeps state; none peeks
// further than nine tokens past the cursor.

#include <string_view>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::parsers::divisions {

// Kind names that can carry a procedure name.
inline constexpr std::string_view NAME_TOKEN_TYPES[] = {"IDENTIFIER", "NUMERIC_LITERAL",
                                                        "LEVEL_NUMBER"};

// A paragraph or section header starts at the cursor: a procedure name
// directly followed by "." or SECTION, or the period ending the previous
// sentence followed (past layout) by such a header.
bool is_paragraph_or_section_start(const core::ITokenStream& lexeme_feed);

// SECTION stands one or two tokens after the cursor token.
bool is_section_marker(const core::ITokenStream& lexeme_feed);

// The word, in any case, is a statement verb.
bool is_statement_keyword(std::string_view word);

}  // namespace korvane::parsers::divisions
