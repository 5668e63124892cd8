#pragma once

// The operand and receiving-field scanners the arithmetic verbs' source files
// share. Only the arithmetic verbs' own sources and their tests include this
// header.

#include <optional>
#include <string>

#include "korvane/models/statements/arithmetic.hpp"

namespace korvane::parsers::statements {

class StatementScope;

// One MULTIPLY/DIVIDE operand: identifier (qualified), numeric literal,
// level number or signed number; nullopt when none is next in the scope.
std::optional<std::string> _consume_arithmetic_operand(StatementScope& scope);
// One receiving field: a data name only, never a literal.
std::optional<std::string> _consume_arithmetic_target(StatementScope& scope);
// Takes ROUNDED (any case) when it is next.
bool _consume_optional_rounded(StatementScope& scope);
// ROUNDED [MODE [IS] mode] at the cursor, consumed: the mode (ROUNDED alone
// rounds NEAREST-AWAY-FROM-ZERO; "" for a word no mode names), or no value
// when the cursor holds no ROUNDED.
std::optional<std::string> _consume_rounded_mode(StatementScope& scope);
// Further TO/FROM/BY/INTO receiving fields, each with its own ROUNDED; stops
// at GIVING, REMAINDER, a verb, a terminator, a non-name or a paragraph
// header left of `reference_column`.
void _consume_additional_arithmetic_targets(StatementScope& scope,
                                            models::statements::ArithmeticStatement& stmt,
                                            std::optional<int> reference_column = std::nullopt);
// Further GIVING results; the same, without stopping at GIVING.
void _consume_additional_giving_targets(StatementScope& scope,
                                        models::statements::ArithmeticStatement& stmt,
                                        std::optional<int> reference_column = std::nullopt);

}  // namespace korvane::parsers::statements
