/*
 * Parses ALLOCATE and FREE, whose verbs are recognised by the text of an IDENTIFIER token rather
 * than by token kinds of their own. Both parse methods consume the first token as the verb without
 * checking it, so matches must have succeeded on the same stream beforehand. They then skip
 * whitespace after each token taken, so that the next peek lands on a meaningful token. A missing
 * operand is reported to the parse context, and the node is returned all the same.
 */
#include "korvane/parsers/statements/heap_verbs.hpp"

#include <memory>

#include "korvane/models/statements/heap_nodes.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

using models::statements::AllocateStatement;
using models::statements::FreeStatement;

namespace {

constexpr const char* kFreeNeedsPointer = "FREE statement requires at least one pointer identifier";
constexpr const char* kAllocateNeedsOperand =
    "ALLOCATE statement requires a size expression or a BASED data item";

// LEVEL_NUMBER is accepted because a small integer, as in ALLOCATE 4 CHARACTERS, may arrive as
// that kind.
bool is_allocate_operand(const Token& token) {
  return token.type == TokenType::IDENTIFIER || token.type == TokenType::NUMERIC_LITERAL ||
         token.type == TokenType::LEVEL_NUMBER;
}

// Consumes the token at the cursor when it reads `word` (upper-case),
// whatever its kind, and the layout after it.
bool take_phrase_word(core::ITokenStream& lexeme_feed, std::string_view word) {
  const Token* token = lexeme_feed.peek(0);
  // A mismatch leaves the cursor where it was, so parse can try one optional phrase after another.
  if (token == nullptr || token_value_upper(token) != word) return false;
  lexeme_feed.consume();
  skip_whitespace(lexeme_feed);
  return true;
}

}  // namespace

bool _matches_bare_verb(const core::ITokenStream& lexeme_feed, std::string_view keyword) {
  const Token* token = lexeme_feed.peek(0);
  // The kind is tested before the text, so a string literal reading FREE does not match. The
  // comparison itself ignores case.
  if (token == nullptr || token->type != TokenType::IDENTIFIER || token->value.empty()) {
    return false;
  }
  return support::iequals_ascii(token->value, keyword);
}

// --- ALLOCATE ------------------------------------------------------------------

AllocateStatementParser::~AllocateStatementParser() = default;

bool AllocateStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return _matches_bare_verb(lexeme_feed, "ALLOCATE");
}

core::NodePtr AllocateStatementParser::parse(core::ITokenStream& lexeme_feed,
                                             core::ParseContext* /*context*/) const {
  const Token& verb = lexeme_feed.consume();
  auto stmt = std::make_shared<AllocateStatement>(token_location(&verb));
  // The context used for reports comes from the stream; the parameter of the same type is ignored.
  ParseContext* context = get_parse_context(lexeme_feed);
  skip_whitespace(lexeme_feed);

  const Token* operand = lexeme_feed.peek(0);
  if (operand == nullptr || !is_allocate_operand(*operand)) {
    // Nothing after the verb is ours: the period and whatever follows stay.
    report_parse_error(context, kAllocateNeedsOperand, stmt->location);
    return stmt;
  }
  // The text is kept because its role depends on the word after it, which can be seen only once
  // the operand is consumed.
  const std::string operand_text = operand->value;
  lexeme_feed.consume();
  skip_whitespace(lexeme_feed);

  // CHARACTERS decides the role: ALLOCATE 100 CHARACTERS stores 100 as the size expression, while
  // ALLOCATE WS-BUF stores WS-BUF as the data item.
  if (take_phrase_word(lexeme_feed, "CHARACTERS")) {
    stmt->set_size_expr(operand_text);
  } else {
    stmt->set_data_item(operand_text);
  }
  // The phrases are tried once each and in this order, INITIALIZED before RETURNING.
  if (take_phrase_word(lexeme_feed, "INITIALIZED")) stmt->set_initialized(true);
  if (take_phrase_word(lexeme_feed, "RETURNING")) {
    const Token* target = lexeme_feed.peek(0);
    // If no identifier follows RETURNING, the target stays unset and the token is left at the
    // cursor.
    if (target != nullptr && target->type == TokenType::IDENTIFIER && !target->value.empty()) {
      stmt->set_returning_target(target->value);
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
    }
  }
  consume_period(lexeme_feed);
  return stmt;
}

// --- FREE ----------------------------------------------------------------------

FreeStatementParser::~FreeStatementParser() = default;

bool FreeStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return _matches_bare_verb(lexeme_feed, "FREE");
}

core::NodePtr FreeStatementParser::parse(core::ITokenStream& lexeme_feed,
                                         core::ParseContext* /*context*/) const {
  const Token& verb = lexeme_feed.consume();
  auto stmt = std::make_shared<FreeStatement>(token_location(&verb));
  ParseContext* context = get_parse_context(lexeme_feed);
  skip_whitespace(lexeme_feed);

  // Each pass either consumes a token or breaks, so the loop ends. FREE P1, P2 and FREE P1 P2 both
  // give the names P1 and P2, since commas are dropped.
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr || token->type == TokenType::PERIOD) break;
    if (token->type == TokenType::COMMA) {
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
      continue;
    }
    // Being an identifier is not enough, because verbs can arrive as identifiers too, as the two
    // here do. A token that counts as a statement boundary stays in the stream instead of becoming
    // a pointer name.
    if (token->type != TokenType::IDENTIFIER || is_statement_boundary(token)) break;
    stmt->add_pointer_name(token->value);
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
  }
  // Checked after the loop, so it covers a bare FREE, one followed only by commas, and one whose
  // first operand is not an identifier.
  if (stmt->pointer_names.empty()) report_parse_error(context, kFreeNeedsPointer, stmt->location);
  consume_period(lexeme_feed);
  return stmt;
}

}  // namespace korvane::parsers::statements
