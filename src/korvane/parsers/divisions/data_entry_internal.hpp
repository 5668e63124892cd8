#pragma once

// Token readers the data description entry parser shares between its
// source files.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::parsers::divisions::entry_detail {

// The next token past line ends (which are consumed); null at the end.
const Token* next_entry_token(core::ITokenStream& lexeme_feed);
// Consumes the next word when it is one of `words`; answers which, or "".
std::string_view take_entry_word(core::ITokenStream& lexeme_feed,
                                 std::initializer_list<std::string_view> words);
// The integer of a number token at the cursor (past line ends), consumed;
// nullopt, consuming nothing else, otherwise.
std::optional<std::int64_t> take_entry_integer(core::ITokenStream& lexeme_feed);
// A word that opens a clause of any data description entry.
bool is_data_clause_word(std::string_view upper_word);

}  // namespace korvane::parsers::divisions::entry_detail
