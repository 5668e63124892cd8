#include "korvane/parsers/statements/allocate_free_statements.hpp"

#include <memory>
#include <string>
#include <vector>

#include "korvane/models/statements/heap_nodes.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

using models::statements::AllocateStatement;
using models::statements::FreeStatement;

namespace {

constexpr const char* kFreeNeedsPointer = "FREE statement requires at least one pointer identifier";
constexpr const char* kAllocateNeedsOperand =
    "ALLOCATE statement requires a size expression or a BASED data item";

// What can open the size expression or name the item.
bool is_allocate_operand(const Token& token) {
  return token.type == TokenType::IDENTIFIER || token.type == TokenType::NUMERIC_LITERAL ||
         token.type == TokenType::LEVEL_NUMBER || token.type == TokenType::FUNCTION ||
         token.type == TokenType::LEFT_PAREN;
}

// The token at the cursor is an identifier that reads `keyword` (upper-case)
// in any letter case. Consumes nothing.
bool _matches_bare_verb(const core::ITokenStream& lexeme_feed, std::string_view keyword) {
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr || token->type != TokenType::IDENTIFIER || token->value.empty()) {
    return false;
  }
  return support::iequals_ascii(token->value, keyword);
}

bool is_operator(const Token& token) {
  switch (token.type) {
    case TokenType::PLUS:
    case TokenType::MINUS:
    case TokenType::MULTIPLY_OP:
    case TokenType::DIVIDE_OP:
    case TokenType::POWER:
    case TokenType::LEFT_PAREN:
    case TokenType::RIGHT_PAREN:
      return true;
    default:
      return false;
  }
}

// The phrase words after the size or the data item; reserved, so never an
// operand.
bool is_allocate_phrase_word(const Token* token) {
  const std::string word = token_value_upper(token);
  return word == "CHARACTERS" || word == "INITIALIZED" || word == "LOC" || word == "RETURNING";
}

// CHARACTERS follows the operand at the cursor (past operators and the
// operands of an arithmetic expression): the size form, not a BASED item.
bool size_form_follows(const core::ITokenStream& lexeme_feed) {
  for (std::ptrdiff_t offset = 0;;) {
    auto [token, at] = peek_past_noise(lexeme_feed, offset);
    if (token == nullptr || token->type == TokenType::PERIOD || token->type == TokenType::EOF_)
      return false;
    if (is_allocate_phrase_word(token)) return token_value_upper(token) == "CHARACTERS";
    if (is_operator(*token)) {
      offset = at + 1;
      continue;
    }
    if (is_statement_boundary(token)) return false;
    offset = skip_operand_ahead(lexeme_feed, at);
  }
}

// The size up to CHARACTERS: an arithmetic expression, as one line of text
// (operands as written, ** joined).
std::string read_size_expression(StatementScope& scope) {
  std::vector<std::string> parts;
  for (const Token* token = scope.next(); token != nullptr && !is_allocate_phrase_word(token);
       token = scope.next()) {
    if (token->type == TokenType::PERIOD || token->type == TokenType::EOF_) break;
    if (is_operator(*token)) {
      std::string part = scope.take().value;
      if (part == "*" && !parts.empty() && parts.back() == "*")
        parts.back() = "**";
      else
        parts.push_back(std::move(part));
      continue;
    }
    parts.push_back(consume_one_operand(scope.feed()));
  }
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

}  // namespace

// --- ALLOCATE ------------------------------------------------------------------

AllocateStatementParser::~AllocateStatementParser() = default;

bool AllocateStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return _matches_bare_verb(lexeme_feed, "ALLOCATE");
}

core::NodePtr AllocateStatementParser::parse(core::ITokenStream& lexeme_feed,
                                             core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = korvane::make_node<AllocateStatement>(scope.location());
  ParseContext* context = get_parse_context(lexeme_feed);

  const Token* operand = scope.next();
  if (operand == nullptr || !is_allocate_operand(*operand)) {
    // Nothing after the verb is ours: the period and whatever follows stay.
    report_parse_error(context, kAllocateNeedsOperand, stmt->location);
    return stmt;
  }
  if (size_form_follows(lexeme_feed)) {
    // ALLOCATE n * LENGTH OF X CHARACTERS, FUNCTION MAX (A B) CHARACTERS.
    stmt->set_size_expr(read_size_expression(scope));
    scope.take_word("CHARACTERS");
  } else {
    // A BASED item, qualified or subscripted as any data name.
    stmt->set_data_item(consume_one_operand(lexeme_feed));
  }
  // [INITIALIZED] [LOC 24 / 31 / 64] [RETURNING pointer], in this order.
  if (scope.take_word("INITIALIZED")) stmt->set_initialized(true);
  if (scope.take_word("LOC")) {
    const Token* amode = scope.next();
    if (amode != nullptr && is_digits_token(amode)) scope.take();
  }
  if (scope.take_word("RETURNING")) {
    const Token* target = scope.next();
    if (target != nullptr && target->type == TokenType::IDENTIFIER && !target->value.empty() &&
        !scope.at_paragraph_header())
      stmt->set_returning_target(consume_one_operand(lexeme_feed));
  }
  scope.finish("");
  return stmt;
}

// --- FREE ----------------------------------------------------------------------

FreeStatementParser::~FreeStatementParser() = default;

bool FreeStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return _matches_bare_verb(lexeme_feed, "FREE");
}

core::NodePtr FreeStatementParser::parse(core::ITokenStream& lexeme_feed,
                                         core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = korvane::make_node<FreeStatement>(scope.location());
  ParseContext* context = get_parse_context(lexeme_feed);

  for (const Token* token = scope.next(); token != nullptr && token->type != TokenType::PERIOD;
       token = scope.next()) {
    if (token->type == TokenType::COMMA) {
      scope.take();
      continue;
    }
    if (token->type != TokenType::IDENTIFIER || scope.at_end()) break;
    stmt->add_pointer_name(scope.take().value);
  }
  if (stmt->pointer_names.empty()) report_parse_error(context, kFreeNeedsPointer, stmt->location);
  scope.finish("");
  return stmt;
}

}  // namespace korvane::parsers::statements
