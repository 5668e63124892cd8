#pragma once

// Token tests shared by the conditional and transfer statement parsers.

#include <string>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::parsers::statements {

// The upper-cased value of a token that may be a keyword; "" for a literal,
// a null token or an empty value, so that `IF X = 'ELSE'` keeps its operand.
std::string keyword_word(const Token* token);

}  // namespace korvane::parsers::statements
