#pragma once

// The parse's token filter and the token tests its division drivers share.
// Only the parser's own sources and its tests include this header.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_interfaces.hpp"
#include "korvane/core/token_stream.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::frontend {

using preprocess::_detect_fixed_format;

// The token list the parse runs on: WHITESPACE and COMMENT tokens dropped,
// everything else (NEWLINE and EOF included) kept in order.
std::vector<Token> _parser_tokens(std::vector<Token> tokens);
// _parser_tokens(lexer.tokenize()), decided line by line as the lexer makes
// the tokens. The lexer's errors and warnings are those of tokenize().
std::vector<Token> _lex_parser_tokens(CobolLexer& lexer);
// The same tokens in a store, which never holds them twice over while
// they are made.
core::TokenStore _lex_parser_token_store(CobolLexer& lexer);

// Token tests shared by the drivers (layout kinds as is_layout says).
// Consumes layout tokens at the cursor.
void _skip_layout(core::ITokenStream& lexeme_feed);
// Takes an EJECT or SKIPn at the cursor, with its period and the layout
// after it: they only lay out the listing. False, taking nothing, at any
// other token.
bool _skip_listing_directive(core::ITokenStream& lexeme_feed);
// The first non-layout token at or after `offset` from the cursor, with its
// offset; null at the end.
const Token* _peek_word(const core::ITokenStream& lexeme_feed, std::ptrdiff_t& offset);
// True at the end of the tokens or at the EOF token.
bool _at_end(const core::ITokenStream& lexeme_feed);

// Tells the host parser (when it is one) which section is being read.
void _set_current_section(korvane::core::IDivisionHost* host, std::optional<std::string> name);
// Records that the program being read declared DECIMAL-POINT IS COMMA.
void _set_decimal_point_is_comma(korvane::core::IDivisionHost* host);
// Whether the program being read is contained in another.
bool _in_contained_program(const korvane::core::IDivisionHost* host);

}  // namespace korvane::frontend
