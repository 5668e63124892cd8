// ADD and SUBTRACT: twins that differ in the TO/FROM keyword and in what the
// first receiving field may be.

#include "korvane/parsers/statements/arithmetic_phrases.hpp"
#include "korvane/parsers/statements/arithmetic_statements.hpp"
#include "korvane/parsers/statements/arithmetic_statements_internal.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

using models::statements::AddStatement;
using models::statements::SubtractStatement;

namespace {

// The GIVING phrase after TO/FROM or alone: answers whether a result was
// found.
bool parse_giving_list(StatementScope& scope, ArithmeticStatement& node, int verb_column) {
  // GIVING is consumed even when no operand follows it, so a false answer does not mean the cursor
  // stayed put.
  std::optional<std::string> giving = consume_keyword_and_operand(scope, "GIVING");
  if (!giving || giving->empty()) return false;
  node.set_giving(*giving);
  // ROUNDED belongs to the field just before it, so it is read here, ahead of the further results.
  // The `true` files it under the GIVING side.
  if (const auto mode = _consume_rounded_mode(scope)) node.set_rounded_mode(*mode, true);
  _consume_additional_giving_targets(scope, node, verb_column);
  return true;
}

// The first FROM target of SUBTRACT: a data name, or a (signed) literal or
// figurative constant. Answers whether one was set.
bool parse_first_from_target(StatementScope& scope, SubtractStatement& node) {
  ITokenStream& stream = scope.feed();
  const Token* token = scope.next();
  if (token == nullptr) return false;
  if (token->type == TokenType::MINUS || token->type == TokenType::PLUS) {
    // The sign is only looked at until a number is confirmed behind it. A sign with anything else
    // after it is left unconsumed and the answer is false.
    const Token* number = stream.peek(1);
    if (number == nullptr ||
        (number->type != TokenType::NUMERIC_LITERAL && number->type != TokenType::LEVEL_NUMBER) ||
        number->value.empty()) {
      return false;
    }
    // Sign and digits are joined without a blank, so the tokens - and 5 become "-5". The text is
    // built before the two tokens are consumed.
    std::string text = token->value + number->value;
    stream.consume();
    stream.consume();
    node.set_target(text);
    return true;
  }
  if (is_name_token(*token) && !token->value.empty()) {
    std::optional<std::string> name = _consume_arithmetic_target(scope);
    if (!name) return false;
    node.set_target(*name);
    return true;
  }
  // An unsigned literal or figurative constant is stored as written, with no qualifiers looked
  // for.
  if ((token->type == TokenType::NUMERIC_LITERAL || token->type == TokenType::LEVEL_NUMBER ||
       token->type == TokenType::FIGURATIVE_CONSTANT) &&
      !token->value.empty()) {
    node.set_target(token->value);
    stream.consume();
    return true;
  }
  return false;
}

// A numeric literal or figurative constant at the cursor with GIVING after it
// (line ends skipped).
bool literal_before_giving(ITokenStream& stream) {
  const Token* token = stream.peek();
  if (token == nullptr || token->value.empty() ||
      (token->type != TokenType::NUMERIC_LITERAL && token->type != TokenType::LEVEL_NUMBER &&
       token->type != TokenType::FIGURATIVE_CONSTANT)) {
    return false;
  }
  // Pure lookahead from the token after the literal; nothing is consumed. The loop ends at the
  // first token that is not a line end, or when the stream has no more.
  for (std::ptrdiff_t offset = 1;; ++offset) {
    const Token* next = stream.peek(offset);
    if (next == nullptr) return false;
    if (next->type == TokenType::NEWLINE) continue;
    return next->type == TokenType::IDENTIFIER && support::ascii_upper(next->value) == "GIVING";
  }
}

// Shared body of both verbs. ADD A TO B GIVING C yields source A, target B and result C, while ADD
// A B GIVING C yields sources A and B and no target. Parsing goes on after a report that returns,
// so the caller gets a node even for an incomplete statement.
template <class Node>
std::shared_ptr<Node> parse_add_or_subtract(ITokenStream& stream, const std::string& verb,
                                            const char* keyword) {
  StatementScope scope(stream);
  auto node = scope.create<Node>();
  const SourceLocation start = scope.location();
  // The column of the verb is the reference for the further-field lists: a paragraph-like name to
  // the left of it ends the list instead of becoming a field.
  const int verb_column = token_column(scope.verb());
  const ParseContext* context = get_parse_context(stream);
  auto report = [&](const std::string& message) { report_or_raise(context, message, start); };

  if (scope.take_word("CORRESPONDING") || scope.take_word("CORR")) node->set_corresponding(true);

  // The stop word is still the next token afterwards. TO or FROM is taken below, but GIVING must
  // stay, because parse_giving_list consumes it itself.
  auto [operands, stop] = parse_arithmetic_operands(scope, {keyword, "GIVING"});
  for (const std::string& operand : operands) node->add_source_operand(operand);
  if (operands.empty()) report(verb + " statement requires at least one operand");

  // With no stop word found, both comparisons are false and control reaches the missing-clause
  // report.
  if (stop == keyword) {
    bool target_set = false;
    scope.take();  // TO or FROM
    // SUBTRACT accepts a literal after FROM with or without GIVING. ADD accepts one after TO only
    // when GIVING follows, so ADD 1 TO 5 alone is reported as lacking a target.
    if constexpr (std::is_same_v<Node, SubtractStatement>) {
      target_set = parse_first_from_target(scope, *node);
    } else {
      if (std::optional<std::string> target = _consume_arithmetic_target(scope);
          target && !target->empty()) {
        node->set_target(*target);
        target_set = true;
      } else if (literal_before_giving(stream)) {
        // ADD 8 TO ZERO GIVING R: with GIVING the TO operand is an addend,
        // so a literal or figurative constant stands there legally.
        node->set_target(stream.consume().value);
        target_set = true;
      }
    }
    // The first target's ROUNDED must be read before the list: the list scanner looks for ROUNDED
    // only after a field it has taken itself.
    if (target_set) {
      if (const auto mode = _consume_rounded_mode(scope)) node->set_rounded_mode(*mode, false);
      _consume_additional_arithmetic_targets(scope, *node, verb_column);
    } else {
      report(verb + " ... " + keyword + " requires a target identifier");
    }
    // GIVING is optional after TO or FROM, so the answer is ignored. It is tried even when the
    // target was missing, which keeps a GIVING phrase at the cursor from being left behind.
    parse_giving_list(scope, *node, verb_column);
  } else if (stop == "GIVING") {
    if (!parse_giving_list(scope, *node, verb_column)) {
      report(verb + " ... GIVING requires a target identifier");
    }
  } else {
    report(verb + " statement missing " + keyword + " or GIVING clause");
  }

  // Reached on the error paths too, so the size-error phrases and END-ADD or END-SUBTRACT are
  // still taken when they come next.
  parse_size_error_clauses(scope, *node, "END-" + verb);
  return node;
}

}  // namespace

AddStatementParser::~AddStatementParser() = default;

bool AddStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::ADD, "ADD");
}

// The context argument is unused; the shared routine asks the stream for its parse context.
korvane::NodePtr AddStatementParser::parse(ITokenStream& lexeme_feed,
                                           ParseContext* /*context*/) const {
  return parse_add_or_subtract<AddStatement>(lexeme_feed, "ADD", "TO");
}

SubtractStatementParser::~SubtractStatementParser() = default;

bool SubtractStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::SUBTRACT, "SUBTRACT");
}

korvane::NodePtr SubtractStatementParser::parse(ITokenStream& lexeme_feed,
                                                ParseContext* /*context*/) const {
  return parse_add_or_subtract<SubtractStatement>(lexeme_feed, "SUBTRACT", "FROM");
}

}  // namespace korvane::parsers::statements
