/*
 * Walks one statement's tokens from its verb to its end, for the parser that opened the scope.
 * Most methods go through next(), which consumes layout first, so even a pure test may move the
 * cursor over blanks but not past a meaningful token. The end tests build on each other: at_end()
 * asks for a boundary, then for a paragraph header, and finish() takes the end word before the
 * period and looks for a header last.
 */
#include "korvane/parsers/statements/_utils_scope.hpp"

#include "korvane/parsers/statements/_utils_io.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

namespace {

// The sentence's period; a literal '.' is an operand, never the period.
bool is_full_stop(const Token* token) {
  return token != nullptr && !is_literal_token(token) &&
         (token->type == TokenType::PERIOD || token->value == ".");
}

}  // namespace

// The scope keeps the address of the consumed token, so that token must outlive the scope.
StatementScope::StatementScope(ITokenStream& lexeme_feed)
    : StatementScope(lexeme_feed, &lexeme_feed.consume()) {}

StatementScope::StatementScope(ITokenStream& lexeme_feed, const Token* verb)
    : feed_(lexeme_feed), verb_(verb) {
  // Only an outermost statement clears the record of reported headers; clearing it in a nested one
  // would let the same header be reported again.
  if (statement_nesting_depth() == 0) forget_reported_paragraph_boundary();
  skip_whitespace(feed_);
}

void StatementScope::skip_layout() { skip_whitespace(feed_); }

const Token* StatementScope::next() {
  skip_whitespace(feed_);
  return feed_.peek(0);
}

const Token* StatementScope::after_next() {
  // next() puts the cursor on a meaningful token, so the search for the second one can start at
  // offset 1.
  if (next() == nullptr) return nullptr;
  return peek_past_noise(feed_, 1).first;
}

const Token& StatementScope::take() {
  skip_whitespace(feed_);
  const Token& token = feed_.consume();
  skip_whitespace(feed_);
  return token;
}

bool StatementScope::at_word(std::string_view text) {
  const Token* token = next();
  return token != nullptr && !is_literal_token(token) && support::iequals_ascii(token->value, text);
}

bool StatementScope::take_word(std::string_view text) {
  if (!at_word(text)) return false;
  take();
  return true;
}

const Token* StatementScope::take_name() {
  const Token* token = next();
  // at_end() comes last because it may send a warning, which only a real candidate name should
  // cause.
  if (token == nullptr || token->type != TokenType::IDENTIFIER || at_end()) return nullptr;
  return &take();
}

bool StatementScope::at_period() {
  const Token* token = next();
  return token == nullptr || is_full_stop(token);
}

bool StatementScope::at_boundary() {
  const Token* token = next();
  return token == nullptr || (!is_literal_token(token) && is_statement_boundary(token));
}

bool StatementScope::at_paragraph_header() {
  const Token* token = next();
  // With the verb in column 12, a name in column 8 goes on to the header test, while one in column
  // 12 or 16 is still an operand.
  if (verb_ == nullptr || token == nullptr || token_column(token) >= token_column(verb_) ||
      !looks_like_paragraph_boundary(feed_))
    return false;
  warn_paragraph_boundary_swallowed(feed_);
  return true;
}

// The order matters: a token that is already a boundary never reaches the header check and its
// warning.
bool StatementScope::at_end() { return at_boundary() || at_paragraph_header(); }

// The qualified name reaches the free function; unqualified, it would find this member instead.
bool StatementScope::sentence_closed() const { return statements::sentence_closed(feed_); }

NodePtr StatementScope::parse_nested() {
  skip_whitespace(feed_);
  return try_parse_nested_statement(feed_);
}

bool StatementScope::consume_end(std::string_view end_word) {
  const Token* token = next();
  // A token without text is refused, so that an empty `end_word` cannot match it and consume it.
  if (token == nullptr || token->value.empty() || is_literal_token(token) ||
      !support::iequals_ascii(token->value, end_word))
    return false;
  take();
  return true;
}

bool StatementScope::consume_period() {
  // The end of the tokens answers false here, although at_period() counts it as a period, because
  // there is nothing to consume.
  if (!is_full_stop(next())) return false;
  feed_.consume();
  return true;
}

bool StatementScope::close(std::string_view end_word) {
  const bool ended = consume_end(end_word);
  consume_period();
  return ended;
}

bool StatementScope::finish(std::string_view end_word) {
  const bool ended = consume_end(end_word);
  // A statement of a phrase body may have taken the sentence's period: the
  // header after it then follows a period, as it should.
  if (!consume_period() && !sentence_closed()) at_paragraph_header();
  return ended;
}

}  // namespace korvane::parsers::statements
