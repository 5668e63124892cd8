#include "korvane/parsers/statements/allocate_free_statements.hpp"

#include <memory>

#include "korvane/models/statements/heap_nodes.hpp"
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

bool is_allocate_operand(const Token& token) {
  return token.type == TokenType::IDENTIFIER || token.type == TokenType::NUMERIC_LITERAL ||
         token.type == TokenType::LEVEL_NUMBER;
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
  const std::string operand_text = scope.take().value;
  if (scope.take_word("CHARACTERS")) {
    stmt->set_size_expr(operand_text);
  } else {
    stmt->set_data_item(operand_text);
  }
  if (scope.take_word("INITIALIZED")) stmt->set_initialized(true);
  if (scope.take_word("RETURNING")) {
    const Token* target = scope.next();
    if (target != nullptr && target->type == TokenType::IDENTIFIER && !target->value.empty() &&
        !scope.at_paragraph_header())
      stmt->set_returning_target(scope.take().value);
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
