#pragma once

// Statement helpers shared by the file and terminal I/O parsers: keyword
// tests, the swallowed-paragraph guard, phrase bodies (AT END, INVALID KEY)
// and the scope-terminator/period ending.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/parsers/statements/_utils.hpp"

namespace korvane::parsers::statements {

using StopWords = std::initializer_list<std::string_view>;
using ClauseStatements = std::vector<NodePtr>;

// The word at the cursor (kind `kind`, or an identifier spelled `text` in any
// case): consumes it and the layout after it and answers true.
bool try_consume_keyword(ITokenStream& lexeme_feed, TokenType kind, std::string_view text);
// KEY [IS] at the cursor, consumed with the layout after each word.
bool consume_key_is(ITokenStream& lexeme_feed);
// The upper-cased text at the cursor, or "" when no token is there.
std::string peek_value_upper(const ITokenStream& lexeme_feed);

// A paragraph or section header (a procedure name followed by "." or
// SECTION) at the cursor, as left behind by a missing period.
bool looks_like_paragraph_boundary(const ITokenStream& lexeme_feed);
// The significant token at the cursor starts left of `column`.
bool looks_dedented_relative_to(const ITokenStream& lexeme_feed, int column);
// Tells the host that the statement ended before a probable paragraph header.
void warn_paragraph_boundary_swallowed(const ITokenStream& lexeme_feed);
// Sends `message` to the host of the stream's parse context, when there is one.
void warn_through_context(const ITokenStream& lexeme_feed, const std::string& message);

// Parses the statements of a phrase body until a stop word, a scope
// terminator, ELSE/WHEN, a period or a token no parser claims; the stopping
// token stays in the stream.
ClauseStatements collect_clause_stmts(ITokenStream& lexeme_feed, StopWords stop_words);

struct InvalidKeyBodies {
  std::optional<ClauseStatements> invalid_key;
  std::optional<ClauseStatements> not_invalid_key;
};
// INVALID [KEY] body, then NOT INVALID [KEY] body, each when present.
InvalidKeyBodies read_invalid_key_clauses(ITokenStream& lexeme_feed, std::string_view end_word);

// Records the INVALID KEY phrases on `node` (an InvalidKeyClauseMixin);
// answers whether either phrase was present.
template <class Node>
bool parse_invalid_key_clauses(ITokenStream& lexeme_feed, Node& node, std::string_view end_word) {
  InvalidKeyBodies bodies = read_invalid_key_clauses(lexeme_feed, end_word);
  if (bodies.invalid_key) node.set_invalid_key_clause(std::move(bodies.invalid_key));
  if (bodies.not_invalid_key) node.set_not_invalid_key_clause(std::move(bodies.not_invalid_key));
  return bodies.invalid_key || bodies.not_invalid_key;
}

// Consumes `end_word` and then a period, each when present; answers whether
// the end word was there.
bool consume_end_keyword_and_period(ITokenStream& lexeme_feed, std::string_view end_word);

// A token of kind IDENTIFIER whose non-empty text is `word` in any case.
bool is_word(const Token* token, std::string_view word);
// The token holds a non-empty run of decimal digits.
bool is_digits_token(const Token* token);
// Decimal digits read with saturation.
std::int64_t digits_value(std::string_view digits);

}  // namespace korvane::parsers::statements
