#pragma once

// Statement helpers first needed by the arithmetic verbs: operand runs,
// keyword-and-operand phrases, signed numbers, the size-error phrases and
// the guard against a paragraph header swallowed by a missing period.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/parsers/statements/statement_reading.hpp"
// peek_value_upper and the swallowed-paragraph guard.
#include "korvane/parsers/statements/io_phrases.hpp"

namespace korvane::parsers::statements {

// Token kinds accepted as one arithmetic operand.
extern const TokenKindSet ARITHMETIC_OPERAND_TOKEN_TYPES;

// Reads operands (commas between them allowed) until one of `stop_words`
// (upper-case) is the next word, which stays unconsumed as the very next
// token. Answers the operands in source order and the stop word, or nullopt
// when the run ended anywhere else.
std::pair<std::vector<std::string>, std::optional<std::string>> parse_arithmetic_operands(
    StatementScope& scope, std::initializer_list<std::string_view> stop_words);

// When `keyword` (upper-case) is the next word: consumes it and the operand
// after it and answers the operand's text (nullopt when none follows).
// Otherwise answers nullopt, taking nothing.
std::optional<std::string> consume_keyword_and_operand(StatementScope& scope,
                                                       std::string_view keyword);

using SizeErrorSetter = std::function<void(std::optional<std::vector<NodePtr>>)>;

// Reads the optional [ON] SIZE ERROR and NOT [ON] SIZE ERROR phrases, each
// with its statements, handing them to the setters, then consumes
// `terminator` ("END-ADD", ...) when it is next.
void parse_size_error_clauses(StatementScope& scope, const SizeErrorSetter& on_size_error,
                              const SizeErrorSetter& not_on_size_error,
                              std::string_view terminator);

// The same for a node that offers the two size-error setters.
template <class Node>
void parse_size_error_clauses(StatementScope& scope, Node& node, std::string_view terminator) {
  parse_size_error_clauses(
      scope,
      [&node](std::optional<std::vector<NodePtr>> list) {
        node.set_on_size_error_clause(std::move(list));
      },
      [&node](std::optional<std::vector<NodePtr>> list) {
        node.set_not_on_size_error_clause(std::move(list));
      },
      terminator);
}

}  // namespace korvane::parsers::statements
