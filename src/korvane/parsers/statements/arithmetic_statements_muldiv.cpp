// MULTIPLY and DIVIDE: one routine, keyed on the verb for DIVIDE's division
// mode and REMAINDER phrase.

#include <initializer_list>
#include <type_traits>

#include "korvane/parsers/statements/arithmetic_phrases.hpp"
#include "korvane/parsers/statements/arithmetic_statements.hpp"
#include "korvane/parsers/statements/arithmetic_statements_internal.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::DivideStatement;
using models::statements::MultiplyStatement;

namespace {

// Reads first operand, separator, second operand, then the receiving fields. DIVIDE A BY B GIVING
// C REMAINDER D gives sources A and B, result C and remainder D; MULTIPLY A BY B gives sources A
// and B with B as the target too. A missing part is reported and, if the report returns, the later
// phrases are still tried.
template <class Node>
requires std::is_base_of_v<ArithmeticStatement, Node> std::shared_ptr<Node>
_parse_binary_arithmetic(ITokenStream& lexeme_feed, const std::string& verb,
                         std::initializer_list<std::string_view> separator) {
  StatementScope scope(lexeme_feed);
  auto node = scope.create<Node>();
  const SourceLocation start = scope.location();
  const int verb_column = token_column(scope.verb());
  const ParseContext* context = get_parse_context(lexeme_feed);
  auto report = [&](const std::string& message) { report_or_raise(context, message, start); };

  if (std::optional<std::string> first = _consume_arithmetic_operand(scope)) {
    node->add_source_operand(*first);
  } else {
    report(verb + " statement requires an operand");
  }

  const std::string word = token_value_upper(scope.next());
  std::optional<std::string> second;
  bool separator_found = false;
  for (std::string_view candidate : separator) separator_found |= (word == candidate);
  // The separator is consumed only when it is one the verb accepts; any other word stays for the
  // phrases below.
  if (separator_found) {
    lexeme_feed.consume();
    // Operands are stored in source order for both forms, so the mode is what tells dividend from
    // divisor: DIVIDE 2 INTO 10 and DIVIDE 10 BY 2 both mean 5.
    if constexpr (std::is_same_v<Node, DivideStatement>) node->set_division_mode(word);
    second = _consume_arithmetic_operand(scope);
    if (second) {
      node->add_source_operand(*second);
    } else {
      report(verb + " " + word + " requires a second operand");
    }
  } else {
    // Joins the accepted words for the message, giving "BY/INTO" for DIVIDE and "BY" for MULTIPLY.
    std::string words;
    for (std::string_view candidate : separator) {
      if (!words.empty()) words += "/";
      words += candidate;
    }
    report(verb + " statement missing " + words + " clause");
  }

  std::optional<std::string> giving = consume_keyword_and_operand(scope, "GIVING");
  // GIVING without an operand counts as absent, so the second operand becomes the target.
  const bool has_giving = giving && !giving->empty();
  if (has_giving) {
    node->set_giving(*giving);
  } else if (second) {
    // Without GIVING the second operand also receives the result.
    node->set_target(*second);
  }
  // Read before the further fields because it belongs to the first one. `has_giving` files the
  // mode on the side that field was stored on.
  if (const auto mode = _consume_rounded_mode(scope)) node->set_rounded_mode(*mode, has_giving);
  if (has_giving) {
    _consume_additional_giving_targets(scope, *node, verb_column);
  } else if (second) {
    // Without GIVING and without a second operand there is no first receiving field, so no further
    // ones are read.
    _consume_additional_arithmetic_targets(scope, *node, verb_column);
  }

  // REMAINDER stops both kinds of field list, so it is still unconsumed here. For MULTIPLY this
  // block is not compiled and the word is not read.
  if constexpr (std::is_same_v<Node, DivideStatement>) {
    std::optional<std::string> remainder = consume_keyword_and_operand(scope, "REMAINDER");
    if (remainder && !remainder->empty()) node->set_remainder(*remainder);
  }

  parse_size_error_clauses(scope, *node, "END-" + verb);
  return node;
}

}  // namespace

MultiplyStatementParser::~MultiplyStatementParser() = default;

bool MultiplyStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::MULTIPLY, "MULTIPLY");
}

korvane::NodePtr MultiplyStatementParser::parse(ITokenStream& lexeme_feed,
                                                ParseContext* /*context*/) const {
  return _parse_binary_arithmetic<MultiplyStatement>(lexeme_feed, "MULTIPLY", {"BY"});
}

DivideStatementParser::~DivideStatementParser() = default;

bool DivideStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::DIVIDE, "DIVIDE");
}

korvane::NodePtr DivideStatementParser::parse(ITokenStream& lexeme_feed,
                                              ParseContext* /*context*/) const {
  // The matched separator is also the division mode, so a word added to this list would reach
  // set_division_mode unchanged.
  return _parse_binary_arithmetic<DivideStatement>(lexeme_feed, "DIVIDE", {"BY", "INTO"});
}

}  // namespace korvane::parsers::statements
