/*
 * Parses an ACCEPT statement in one forward pass: target, FROM source, screen options, exception
 * phrases, then the ending. Each stage is optional and leaves a token it does not know at the
 * cursor for the next one, so the stages must run in this order. The results go straight onto the
 * node, which is returned even when the target is missing.
 */
#include "korvane/parsers/statements/accept_statement.hpp"

#include <string>
#include <vector>

#include "korvane/core/node_factory.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

using models::statements::IOAcceptStatement;

namespace {

// The name after ENVIRONMENT without the quotes around it.
std::string accept_unquoted(const std::string& text) {
  // Strips every leading and trailing quote mark of either kind without pairing them. Text made
  // only of quotes ends with `begin` equal to `end` and gives an empty string.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == '"' || text[begin] == '\'')) ++begin;
  while (end > begin && (text[end - 1] == '"' || text[end - 1] == '\'')) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

AcceptStatementParser::~AcceptStatementParser() = default;

bool AcceptStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::ACCEPT, "ACCEPT");
}

korvane::NodePtr AcceptStatementParser::parse(ITokenStream& lexeme_feed,
                                              core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  std::shared_ptr<IOAcceptStatement> stmt = scope.create<IOAcceptStatement>();
  // The factory may answer null; the node is then built directly, since the setters below need
  // one.
  if (!stmt) stmt = korvane::make_node<IOAcceptStatement>(scope.location());

  const Token* token = scope.next();
  // Without at_end(), an ACCEPT with no operand would take the next verb or a paragraph header as
  // its target.
  if (token != nullptr && !scope.at_end()) {
    // A qualified or subscripted target (A OF GRP, T (2)) is one target.
    lexeme_feed.consume();
    std::string target = token->value;
    // The name is already consumed, so the helper reads on from the token after it and extends the
    // text. Other tokens keep their text as written.
    if (is_name_token(*token)) target = consume_optional_qualifiers(lexeme_feed, std::move(target));
    stmt->set_target(target);
  }

  if (scope.take_word("FROM")) {
    const Token* source = scope.next();
    if (source != nullptr && !scope.at_end()) {
      std::vector<std::string> words{scope.take().value};
      // The variable's name is stored apart from the source text: FROM ENVIRONMENT "HOME" sets the
      // name HOME and the source ENVIRONMENT.
      if (support::upper(source->value) == "ENVIRONMENT") {
        const Token* name = scope.next();
        if (name != nullptr && !name->value.empty() &&
            (name->type == TokenType::STRING_LITERAL || name->type == TokenType::IDENTIFIER) &&
            !scope.at_end())
          stmt->set_environment_name(accept_unquoted(scope.take().value));
      }
      // Further identifiers belong to the source, so DATE followed by the identifier YYYYMMDD
      // becomes "DATE YYYYMMDD". EXCEPTION is left for the phrase reader below.
      for (const Token* word = scope.next();
           word != nullptr && word->type == TokenType::IDENTIFIER && !is_word(word, "EXCEPTION") &&
           !scope.at_end();
           word = scope.next())
        words.push_back(scope.take().value);
      std::string text;
      for (const std::string& word : words) {
        if (word.empty()) continue;
        if (!text.empty()) text += ' ';
        text += word;
      }
      stmt->set_from(text);
    }
  }

  // Options may come in any order and may repeat. Each pass takes at least one token or breaks, so
  // the loop ends.
  for (token = scope.next(); token != nullptr && token->type != TokenType::PERIOD;
       token = scope.next()) {
    if (token->type == TokenType::WITH) {
      scope.take();
      continue;
    }
    if (token->type == TokenType::AT) {
      scope.take();
      const Token* number = scope.next();
      // AT 1205 sets the position 12 and 5, and AT 5 sets 0 and 5. When no digits follow, AT is
      // dropped and the position stays unset.
      if (is_digits_token(number)) {
        const std::int64_t n = digits_value(scope.take().value);
        stmt->set_position(n / 100, n % 100);
      }
      continue;
    }
    if (token->type != TokenType::IDENTIFIER || token->value.empty()) break;
    const std::string word = support::upper(token->value);
    if (word == "SECURE") {
      stmt->set_secure(true);
    } else if (word == "NO-ECHO") {
      stmt->set_no_echo(true);
    } else if (word == "AUTO-SKIP") {
      stmt->set_auto_skip(true);
    } else if (word == "UPPER") {
      stmt->set_upper(true);
    } else if (word == "TIMEOUT") {
      // TIMEOUT takes its own word because a number may follow, then skips the shared take()
      // below, which would consume the token after it.
      scope.take();
      const Token* number = scope.next();
      if (is_digits_token(number)) stmt->set_timeout(digits_value(scope.take().value));
      continue;
    } else {
      break;
    }
    scope.take();
  }
  ExceptionBodies bodies =
      read_exception_clauses(scope, "END-ACCEPT", ExceptionPhrases::kEnclosingFirst);
  // A phrase that was not present leaves its clause unset on the node.
  if (bodies.on_exception) stmt->_set_clause("on_exception", std::move(*bodies.on_exception));
  if (bodies.not_on_exception)
    stmt->_set_clause("not_on_exception", std::move(*bodies.not_on_exception));
  // Must follow the phrases, because END-ACCEPT and the period stand after their statements.
  scope.finish("END-ACCEPT");
  return stmt;
}

}  // namespace korvane::parsers::statements
