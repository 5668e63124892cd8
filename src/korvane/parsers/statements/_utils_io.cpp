/*
 * Reads keywords, digit strings and the INVALID KEY phrases of a statement at the stream's cursor.
 * The phrase reader takes the introducing words, then has each body collected as nested statements
 * up to a stop word, a scope terminator, a paragraph header or a period. A body stops in front of
 * the closing word, which is taken afterwards together with the sentence's period. The boundary
 * tests only look ahead, so a caller can decide before anything is consumed.
 */
#include "korvane/parsers/statements/_utils_io.hpp"

#include <limits>

#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

namespace {

bool is_period_token(const Token* token) {
  return token != nullptr && token->type == TokenType::PERIOD;
}

// The last token consumed, past layout, was a period: a nested statement
// closed the sentence, so the phrase body cannot go on.
bool sentence_closed(const ITokenStream& lexeme_feed) {
  // Offset -1 is the token just before the cursor; reaching the start of the stream counts as no
  // period.
  for (std::ptrdiff_t offset = -1;; --offset) {
    const Token* token = lexeme_feed.peek(offset);
    if (token == nullptr) return false;
    if (is_layout_token(token)) continue;
    return is_period_token(token);
  }
}

bool is_stop_word(const std::string& word, StopWords stop_words) {
  for (std::string_view stop : stop_words) {
    if (word == stop) return true;
  }
  return false;
}

bool is_kind_or_word(const Token* token, TokenType kind, std::string_view word) {
  return token != nullptr && (token->type == kind || is_word(token, word));
}

}  // namespace

// Matches identifiers only, so a literal with the same text fails; a word that has its own token
// kind needs is_kind_or_word.
bool is_word(const Token* token, std::string_view word) {
  return token != nullptr && token->type == TokenType::IDENTIFIER && !token->value.empty() &&
         support::iequals_ascii(token->value, word);
}

bool is_digits_token(const Token* token) {
  if (token == nullptr || token->value.empty()) return false;
  for (char c : token->value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Expects digits only, as is_digits_token checks; empty text gives 0 and too large a number gives
// the maximum.
std::int64_t digits_value(std::string_view digits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : digits) {
    const int digit = c - '0';
    // Tested before multiplying, so the next line cannot overflow: at 922337203685477580 a digit 7
    // gives exactly the maximum, while 8 lowers the limit to 922337203685477579 and returns here.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

// On a mismatch the cursor stays put. On a match the layout after the word goes too, so calls can
// be chained.
bool try_consume_keyword(ITokenStream& lexeme_feed, TokenType kind, std::string_view text) {
  if (!is_kind_or_word(lexeme_feed.peek(0), kind, text)) return false;
  lexeme_feed.consume();
  skip_whitespace(lexeme_feed);
  return true;
}

// The phrase may come as one KEY_IS token or as KEY with an optional IS; an IS without KEY is left
// alone.
bool consume_key_is(ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  if (token != nullptr && token->type == TokenType::KEY_IS) {
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
    return true;
  }
  if (!try_consume_keyword(lexeme_feed, TokenType::KEY, "KEY")) return false;
  try_consume_keyword(lexeme_feed, TokenType::IS, "IS");
  return true;
}

std::string peek_value_upper(const ITokenStream& lexeme_feed) {
  return token_value_upper(lexeme_feed.peek(0));
}

bool looks_like_paragraph_boundary(const ITokenStream& lexeme_feed) {
  auto [token, offset] = peek_past_noise(lexeme_feed, 0);
  if (!is_procedure_name_token(token)) return false;
  auto [next, next_offset] = peek_past_noise(lexeme_feed, offset + 1);
  (void)next_offset;
  return next != nullptr && (next->type == TokenType::PERIOD || is_word(next, "SECTION"));
}

bool looks_dedented_relative_to(const ITokenStream& lexeme_feed, int column) {
  auto [token, offset] = peek_past_noise(lexeme_feed, 0);
  (void)offset;
  return token != nullptr && token_column(token) < column;
}

// Without a parse context or a host the message is dropped.
void warn_through_context(const ITokenStream& lexeme_feed, const std::string& message) {
  ParseContext* context = get_parse_context(lexeme_feed);
  if (context != nullptr && context->host != nullptr) context->host->add_warning(message);
}

void warn_paragraph_boundary_swallowed(const ITokenStream& lexeme_feed) {
  auto [token, offset] = peek_past_noise(lexeme_feed, 0);
  (void)offset;
  if (token == nullptr) return;
  warn_through_context(lexeme_feed, "Possible missing period: statement ended before paragraph '" +
                                        token->value + "' at line " +
                                        std::to_string(token_location(token).line));
}

ClauseStatements collect_clause_stmts(ITokenStream& lexeme_feed, StopWords stop_words) {
  ClauseStatements statements;
  for (;;) {
    skip_whitespace(lexeme_feed);
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr || token->type == TokenType::EOF_ || is_period_token(token)) break;
    const std::string word = token_value_upper(token);
    if (is_stop_word(word, stop_words) || SCOPE_TERMINATORS.contains(word) || word == "ELSE" ||
        word == "WHEN") {
      break;
    }
    // Tested before the nested parse, so a header after a missing period ends the phrase instead
    // of being offered to a statement parser.
    if (looks_like_paragraph_boundary(lexeme_feed)) break;
    NodePtr statement = try_parse_nested_statement(lexeme_feed);
    if (statement == nullptr) break;
    statements.push_back(std::move(statement));
    // A parser that took nothing would loop forever; a consumed period ends
    // the sentence and with it the phrase.
    if (lexeme_feed.peek(0) == token || sentence_closed(lexeme_feed)) break;
  }
  return statements;
}

InvalidKeyBodies read_invalid_key_clauses(ITokenStream& lexeme_feed, std::string_view end_word) {
  InvalidKeyBodies bodies;
  skip_whitespace(lexeme_feed);
  if (try_consume_keyword(lexeme_feed, TokenType::INVALID, "INVALID")) {
    consume_key_is(lexeme_feed);
    // NOT stops this body so that a following NOT INVALID is still there for the test below.
    bodies.invalid_key = collect_clause_stmts(lexeme_feed, {end_word, "NOT"});
    skip_whitespace(lexeme_feed);
  }
  auto [not_token, not_offset] = peek_past_noise(lexeme_feed, 0);
  if (is_kind_or_word(not_token, TokenType::NOT, "NOT")) {
    auto [invalid, invalid_offset] = peek_past_noise(lexeme_feed, not_offset + 1);
    if (is_kind_or_word(invalid, TokenType::INVALID, "INVALID")) {
      // Offsets count from the cursor and include layout: with NOT at 0, a space at 1 and INVALID
      // at 2, three tokens are consumed. A NOT without INVALID after it stays for the caller.
      for (std::ptrdiff_t i = 0; i <= invalid_offset; ++i) lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
      consume_key_is(lexeme_feed);
      bodies.not_invalid_key = collect_clause_stmts(lexeme_feed, {end_word, "INVALID"});
    }
  }
  return bodies;
}

// The result tells only whether the end word was there; a period is taken either way, and
// sentence_closed can then find it behind the cursor.
bool consume_end_keyword_and_period(ITokenStream& lexeme_feed, std::string_view end_word) {
  skip_whitespace(lexeme_feed);
  const Token* token = lexeme_feed.peek(0);
  bool ended = false;
  if (token != nullptr && !token->value.empty() && support::iequals_ascii(token->value, end_word)) {
    lexeme_feed.consume();
    ended = true;
    skip_whitespace(lexeme_feed);
  }
  if (is_period_token(lexeme_feed.peek(0))) lexeme_feed.consume();
  return ended;
}

}  // namespace korvane::parsers::statements
