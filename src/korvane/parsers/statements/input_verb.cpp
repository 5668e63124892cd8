/*
 * Turns an ACCEPT statement into an IOAcceptStatement node in one left-to-right pass: target, FROM
 * source, screen options, closing period. The parser keeps no state of its own; the position in
 * the token feed is what links one step to the next. parse() takes the first token as the verb
 * without checking it, so matches() has to have accepted the feed at that position. A missing part
 * is not reported here: its setter is simply not called and the pass moves on.
 */
#include "korvane/parsers/statements/input_verb.hpp"

#include <string>
#include <vector>

#include "korvane/core/node_maker.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

using models::statements::IOAcceptStatement;

namespace {

// The name after ENVIRONMENT without the quotes around it.
std::string strip_quotes(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == '"' || text[begin] == '\'')) ++begin;
  while (end > begin && (text[end - 1] == '"' || text[end - 1] == '\'')) --end;
  // begin never passes end, so text made only of quotes, such as a lone ', gives an empty string
  // and substr stays in range.
  return text.substr(begin, end - begin);
}

}  // namespace

AcceptStatementParser::~AcceptStatementParser() = default;

bool AcceptStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::ACCEPT, "ACCEPT");
}

models::NodePtr AcceptStatementParser::parse(ITokenStream& lexeme_feed,
                                             core::ParseContext* /*context*/) const {
  const Token& verb = lexeme_feed.consume();
  const SourceLocation location = token_location(&verb);
  std::shared_ptr<IOAcceptStatement> stmt = core::create_node<IOAcceptStatement>(location);
  // Covers create_node returning null, so the setters below always have a node to work on.
  if (!stmt) stmt = std::make_shared<IOAcceptStatement>(location);
  skip_whitespace(lexeme_feed);

  const Token* token = lexeme_feed.peek(0);
  // A bare ACCEPT leaves the target unset, and the period or next verb stays in the feed.
  if (token != nullptr && token->type != TokenType::PERIOD && !is_statement_boundary(token)) {
    // A qualified or subscripted target (A OF GRP, T (2)) is one target.
    std::string target = lexeme_feed.consume().value;
    if (token->type == TokenType::IDENTIFIER)
      target = consume_optional_qualifiers(lexeme_feed, std::move(target));
    stmt->set_target(target);
  }
  skip_whitespace(lexeme_feed);

  token = lexeme_feed.peek(0);
  if (token != nullptr &&
      (token->type == TokenType::FROM ||
       (!token->value.empty() && support::iequals_ascii(token->value, "FROM")))) {
    consume_and_skip(lexeme_feed);
    const Token* source = lexeme_feed.peek(0);
    if (source != nullptr && source->type != TokenType::PERIOD && !is_statement_boundary(source)) {
      std::vector<std::string> words{source->value};
      consume_and_skip(lexeme_feed);
      // Only the word ENVIRONMENT goes into the FROM text; the name after it is stored separately,
      // without its quotes.
      if (support::upper(source->value) == "ENVIRONMENT") {
        const Token* name = lexeme_feed.peek(0);
        if (name != nullptr && !name->value.empty() &&
            (name->type == TokenType::STRING_LITERAL || name->type == TokenType::IDENTIFIER) &&
            !is_statement_boundary(name)) {
          stmt->set_environment_name(strip_quotes(name->value));
          consume_and_skip(lexeme_feed);
        }
      }
      // Gathers sources of several words: DATE followed by the identifier YYYYMMDD becomes "DATE
      // YYYYMMDD". The boundary test keeps the next statement's verb out of the text.
      for (;;) {
        const Token* word = lexeme_feed.peek(0);
        if (word == nullptr || word->type != TokenType::IDENTIFIER || is_statement_boundary(word)) {
          break;
        }
        words.push_back(word->value);
        consume_and_skip(lexeme_feed);
      }
      std::string text;
      for (const std::string& word : words) {
        if (word.empty()) continue;
        if (!text.empty()) text += ' ';
        text += word;
      }
      stmt->set_from(text);
    }
  }
  skip_whitespace(lexeme_feed);

  // Options may come in any order, and a repeated one overwrites the earlier value. Each turn
  // consumes a token or breaks, so the loop cannot stall.
  while (!lexeme_feed.is_empty()) {
    token = lexeme_feed.peek(0);
    if (token == nullptr || token->type == TokenType::PERIOD) break;
    if (token->type == TokenType::WITH) {
      consume_and_skip(lexeme_feed);
      continue;
    }
    if (token->type == TokenType::AT) {
      consume_and_skip(lexeme_feed);
      const Token* number = lexeme_feed.peek(0);
      if (is_digits_token(number)) {
        const std::int64_t n = digits_value(number->value);
        lexeme_feed.consume();
        // The last two digits are split off: 0512 reads as 512 and gives 5 and 12.
        stmt->set_position(n / 100, n % 100);
      }
      skip_whitespace(lexeme_feed);
      continue;
    }
    if (token->type != TokenType::IDENTIFIER || token->value.empty()) break;
    const std::string word = support::upper(token->value);
    if (word == "SECURE") {
      consume_and_skip(lexeme_feed);
      stmt->set_secure(true);
    } else if (word == "NO-ECHO") {
      consume_and_skip(lexeme_feed);
      stmt->set_no_echo(true);
    } else if (word == "AUTO-SKIP") {
      consume_and_skip(lexeme_feed);
      stmt->set_auto_skip(true);
    } else if (word == "UPPER") {
      consume_and_skip(lexeme_feed);
      stmt->set_upper(true);
    } else if (word == "TIMEOUT") {
      consume_and_skip(lexeme_feed);
      const Token* number = lexeme_feed.peek(0);
      // Without a digits token the timeout stays unset, and the token found there is tried as the
      // next option.
      if (is_digits_token(number)) {
        stmt->set_timeout(digits_value(number->value));
        lexeme_feed.consume();
      }
      skip_whitespace(lexeme_feed);
    } else {
      // An unknown word is left in the feed for the caller.
      break;
    }
  }
  if (!lexeme_feed.is_empty()) {
    token = lexeme_feed.peek(0);
    // The period is taken only if the cursor has reached it; after an early break on another token
    // nothing more is consumed.
    if (token != nullptr && token->type == TokenType::PERIOD) lexeme_feed.consume();
  }
  return stmt;
}

}  // namespace korvane::parsers::statements
