// COMPUTE: receiving fields, "=", then every token up to the end of the
// expression, kept as one-line text and as a best-effort tree.

#include <algorithm>
#include <string>

#include "korvane/parsers/statements/arithmetic_phrases.hpp"
#include "korvane/parsers/statements/arithmetic_statements.hpp"
#include "korvane/parsers/statements/arithmetic_statements_internal.hpp"
#include "korvane/parsers/statements/conditions.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::ComputeStatement;

namespace {

// Whether `token` ends the expression at the top level of its parentheses:
// the size-error phrase (SIZE, reserved, opens it when ON is left out), or
// the end of the statement.
bool ends_top_level(StatementScope& scope, const Token& token) {
  if (!is_literal_token(&token) && (upper_is(token.value, "ON") || upper_is(token.value, "NOT") ||
                                    upper_is(token.value, "SIZE")))
    return true;
  return scope.at_boundary() || (is_name_token(token) && scope.at_paragraph_header());
}

// The next expression token starts an operand: nothing, an operator or an
// opening parenthesis or comma comes before it.
bool opens_operand(const std::vector<std::string>& before) {
  if (before.empty()) return true;
  const std::string& last = before.back();
  return last == "+" || last == "-" || last == "*" || last == "/" || last == "**" || last == "(" ||
         last == ",";
}

// "=" or the word EQUAL, which COMPUTE accepts in its place.
bool is_equal_sign(const Token* token) {
  if (token == nullptr || is_literal_token(token)) return false;
  return token->value == "=" || token->type == TokenType::EQUAL || upper_is(token->value, "EQUAL");
}

}  // namespace

ComputeStatementParser::~ComputeStatementParser() = default;

bool ComputeStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::COMPUTE, "COMPUTE");
}

korvane::NodePtr ComputeStatementParser::parse(ITokenStream& lexeme_feed,
                                               ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto node = scope.create<ComputeStatement>();
  const SourceLocation start = scope.location();
  const ParseContext* context = get_parse_context(lexeme_feed);
  auto report = [&](const std::string& message) { report_or_raise(context, message, start); };

  if (std::optional<std::string> target = _consume_arithmetic_target(scope)) {
    node->add_target(*target);
  } else {
    report("COMPUTE statement requires a target identifier");
  }
  while (true) {
    if (const auto mode = _consume_rounded_mode(scope)) {
      node->set_rounded_mode(*mode);
      continue;
    }
    if (token_value_upper(scope.next()) == ",") {
      scope.take();
      continue;
    }
    if (is_equal_sign(scope.next())) break;
    std::optional<std::string> target = _consume_arithmetic_target(scope);
    if (!target) break;
    node->add_target(*target);
  }

  if (is_equal_sign(scope.next())) {
    lexeme_feed.consume();
  } else {
    report("COMPUTE statement missing '=' operator");
  }

  // Layout tokens are passed over, not collected: the raw text is one line
  // with single blanks whatever the source layout.
  std::vector<std::string> expr_tokens;
  int paren_depth = 0;
  while (const Token* token = scope.next()) {
    if (token->type == TokenType::EOF_) break;
    // A semicolon separates as a blank does; the reader drops the ones
    // outside parentheses, one between function arguments reaches here.
    if (token->type == TokenType::SEMICOLON && token->value == ";") {
      lexeme_feed.consume();
      continue;
    }
    if (token->type == TokenType::LEFT_PAREN) {
      ++paren_depth;
    } else if (token->type == TokenType::RIGHT_PAREN) {
      --paren_depth;
    } else if (paren_depth == 0 && ends_top_level(scope, *token)) {
      break;
    }
    if (paren_depth != 0 && scope.at_boundary()) break;
    // A sign written against the number after it, where an operand starts,
    // is the literal's: X * -.25 multiplies by the literal -.25, as the
    // compiler reads it (- 2, with a blank, stays a prefix minus).
    if ((token->type == TokenType::PLUS || token->type == TokenType::MINUS) &&
        opens_operand(expr_tokens)) {
      const Token* number = scope.after_next();
      if (number != nullptr && !number->value.empty() &&
          (number->type == TokenType::NUMERIC_LITERAL || number->type == TokenType::LEVEL_NUMBER) &&
          number->location.line == token->location.line &&
          number->location.column == token->location.column + 1) {
        std::string text = scope.take().value;
        text += scope.take().value;
        expr_tokens.push_back(std::move(text));
        continue;
      }
    }
    // A literal keeps its quotes: NUMVAL ('12') takes text, not a number.
    expr_tokens.push_back(token->type == TokenType::STRING_LITERAL ? condition_token_text(*token)
                                                                   : token->value.str());
    lexeme_feed.consume();
  }

  if (!expr_tokens.empty()) {
    std::vector<std::string> merged_tokens;
    for (std::string& token : expr_tokens) {
      if (token == "*" && !merged_tokens.empty() && merged_tokens.back() == "*") {
        merged_tokens.back() = "**";
      } else {
        merged_tokens.push_back(std::move(token));
      }
    }
    std::string expr_str;
    for (const std::string& token : merged_tokens) {
      if (token.empty()) continue;
      if (!expr_str.empty()) expr_str += ' ';
      expr_str += token;
    }
    node->set_expression(expr_str);
    auto tree = build_compute_expression_tree(merged_tokens, start);
    if (!tree) {
      // A tree given up for depth is an error of the source, as for conditions.
      int depth = 0, deepest = 0;
      for (const std::string& token : merged_tokens) {
        if (token == "(") deepest = std::max(deepest, ++depth);
        if (token == ")") --depth;
      }
      if (deepest >= kMaxExpressionDepth)
        report("Expression nested more than " + std::to_string(kMaxExpressionDepth) +
               " levels deep");
    }
    node->set_expression_tree(std::move(tree));
  } else {
    report("COMPUTE statement missing expression");
  }
  if (paren_depth != 0) report("COMPUTE statement has unbalanced parentheses in expression");

  parse_size_error_clauses(scope, *node, "END-COMPUTE");
  return node;
}

}  // namespace korvane::parsers::statements
