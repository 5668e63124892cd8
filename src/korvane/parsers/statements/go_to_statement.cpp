/*
 * Builds a GoStatement for a GO with one target, with none, or with a list selected by DEPENDING.
 * The first target is consumed at once; any later names are first peeked at and counted, and
 * consumed only if DEPENDING closes the list. StatementScope and the helper functions advance the
 * same stream, so the cursor carries the state between them. A missing target is reported to the
 * parse context instead of thrown, and the caller still gets the node.
 */
#include "korvane/parsers/statements/go_to_statement.hpp"

#include <optional>
#include <string>
#include <vector>

#include "korvane/models/statements/control.hpp"
#include "korvane/parsers/statements/keyword_tests.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::GoStatement;

namespace {

constexpr const char* kMissingGoToTarget = "GO statement requires a target paragraph";

// A comma between targets. (A continuation token is not layout here: it
// cannot stand between targets.)
bool is_separator(const Token* token) {
  return token != nullptr && token->type == TokenType::COMMA;
}

void skip_go_layout(core::ITokenStream& lexeme_feed) {
  while (!lexeme_feed.is_empty() && is_layout_but_continuation(lexeme_feed.peek(0)))
    lexeme_feed.consume();
}

bool is_period_text(const Token* token) { return token != nullptr && token->value == "."; }

// Changes nothing but skipped layout unless DEPENDING stands next, so parse can call it after a
// single target as well as after a list.
void parse_depending_on_clause(core::ITokenStream& lexeme_feed, GoStatement& stmt) {
  skip_go_layout(lexeme_feed);
  if (lexeme_feed.is_empty() || keyword_word(lexeme_feed.peek(0)) != "DEPENDING") return;
  lexeme_feed.consume();
  skip_go_layout(lexeme_feed);
  // ON may be left out: GO TO P1 P2 DEPENDING X.
  if (!lexeme_feed.is_empty() && keyword_word(lexeme_feed.peek(0)) == "ON") {
    lexeme_feed.consume();
    skip_go_layout(lexeme_feed);
  }
  if (lexeme_feed.is_empty()) return;
  const Token* variable = lexeme_feed.peek(0);
  if (variable != nullptr && !variable->value.empty() && !is_period_text(variable)) {
    // The variable may be qualified or subscripted: T (I).
    std::optional<std::string> name = consume_identifier_operand(lexeme_feed);
    // When no operand can be read, the token's raw text becomes the name. The text is copied
    // before the token is consumed.
    if (!name) {
      name = variable->value;
      lexeme_feed.consume();
    }
    stmt.set_depending_on_variable(*name);
  }
}

}  // namespace

GoStatementParser::~GoStatementParser() = default;

bool GoStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::GO, "GO");
}

core::NodePtr GoStatementParser::parse(core::ITokenStream& lexeme_feed,
                                       core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<GoStatement>();
  ParseContext* context = get_parse_context(lexeme_feed);
  // The early returns below use the comma operator: this lambda runs first, then stmt is the value
  // returned.
  auto missing_target = [&]() { report_parse_error(context, kMissingGoToTarget, stmt->location); };

  const Token* token = scope.next();
  if (token == nullptr || token->value.empty()) return missing_target(), stmt;
  // The result is ignored because TO is optional: GO P1 and GO TO P1 go on the same way from here.
  scope.take_word("TO");
  token = scope.next();
  if (token == nullptr || token->value.empty()) return missing_target(), stmt;
  // GO TO. with no target: ALTER sets it at run time.
  if (scope.consume_period() || scope.at_paragraph_header()) return stmt;
  if (std::optional<std::string> target = consume_procedure_name(lexeme_feed)) {
    stmt->set_target_paragraph(*target);
  } else {
    stmt->set_target_paragraph(token->value);
    lexeme_feed.consume();
  }

  // Further targets count only when DEPENDING follows them; otherwise they
  // stay in the stream for whatever parses next.
  std::size_t pending = 0;
  bool depending = false;
  // Only peeks, so the cursor stays put until the outcome is known. With P2, P3 DEPENDING ON X
  // ahead, pending reaches 2 and depending becomes true. With P2 and then a period, the loop stops
  // with depending false and P2 is not consumed.
  for (std::ptrdiff_t idx = 0;; ++idx) {
    const Token* next = lexeme_feed.peek(idx);
    if (next == nullptr) break;
    if (is_layout_but_continuation(next) || is_separator(next)) continue;
    const std::string word = keyword_word(next);
    if (word == "DEPENDING") {
      depending = true;
      break;
    }
    // The names must run unbroken up to DEPENDING. Stopping at a period or a statement keyword
    // keeps a DEPENDING further on from being claimed by this GO.
    if (next->value.empty() || next->value == "." ||
        STATEMENT_KEYWORDS.contains_upper_of(next->value) || !is_procedure_name_token(next))
      break;
    // A name counts once, together with its qualifier. The 1 subtracted below offsets the loop's
    // own ++idx: if the skip returns offset 3, idx becomes 2 and the next pass peeks at 3.
    ++pending;
    // Past the target's OF/IN section qualifier.
    idx = skip_qualifiers_ahead(lexeme_feed, idx + 1) - 1;
  }
  if (depending) {
    std::size_t taken = 0;
    // Takes no more names than the lookahead counted; layout and commas are consumed without
    // adding to taken.
    while (taken < pending && !lexeme_feed.is_empty()) {
      const Token* next = lexeme_feed.peek(0);
      if (next == nullptr) break;
      if (!is_layout_but_continuation(next) && !is_separator(next)) {
        std::optional<std::string> target = consume_procedure_name(lexeme_feed);
        // Leaving the loop here matters: if no name can be read, another pass could meet the same
        // token again.
        if (!target) break;
        stmt->add_target_paragraph(*target);
        ++taken;
        continue;
      }
      lexeme_feed.consume();
    }
    // Clears separators between the last target and DEPENDING, because parse_depending_on_clause
    // has no comma handling of its own and expects the word next.
    while (!lexeme_feed.is_empty()) {
      const Token* next = lexeme_feed.peek(0);
      if (next == nullptr || !(is_layout_but_continuation(next) || is_separator(next))) break;
      lexeme_feed.consume();
    }
  }
  parse_depending_on_clause(lexeme_feed, *stmt);
  scope.finish("");
  return stmt;
}

}  // namespace korvane::parsers::statements
