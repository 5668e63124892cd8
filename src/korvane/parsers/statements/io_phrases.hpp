#pragma once

// Statement helpers shared by the file and terminal I/O parsers: keyword
// tests, the swallowed-paragraph guard, phrase bodies (AT END, INVALID KEY)
// and the scope-terminator/period ending.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using StopWords = std::initializer_list<std::string_view>;
using ClauseStatements = std::vector<NodePtr>;

// KEY [IS] (or the one KEY IS token) next in the scope: takes it and
// answers true.
bool take_key_is(StatementScope& scope);
// The upper-cased text at the cursor, or "" when no token is there.
std::string peek_value_upper(const ITokenStream& lexeme_feed);

// The last column of Area A in fixed format.
inline constexpr int kAreaALastColumn = 11;

// While one lives, the program being read is free-format source, which has
// no Area A (the front end says so around a parse; the default is fixed
// format). A fixed-format program that switches to free format part of the
// way (>>SOURCE FORMAT FREE) names its free lines in `free_lines`, indexed
// by line number less one. Scopes nest; each restores what it found.
class FreeFormatSource {
 public:
  explicit FreeFormatSource(bool free_format, const std::vector<bool>* free_lines = nullptr);
  ~FreeFormatSource();
  FreeFormatSource(const FreeFormatSource&) = delete;
  FreeFormatSource& operator=(const FreeFormatSource&) = delete;
  // The free lines of the scope in force, or null.
  static const std::vector<bool>* free_lines_in_force();

 private:
  bool saved_;
  const std::vector<bool>* saved_lines_;
};

// A paragraph or section header (a procedure name followed by "." or
// SECTION, standing in Area A) at the cursor, as left behind by a missing
// period. In free-format source, which has no Area A, a name right after a
// verb or a word that needs an operand (GO TO, then the target at the
// margin of the next line) is that operand, and so is a declared data name.
bool looks_like_paragraph_boundary(const ITokenStream& lexeme_feed);
// The significant token at the cursor starts left of `column`.
bool looks_dedented_relative_to(const ITokenStream& lexeme_feed, int column);
// Tells the host that the statement ended before a probable paragraph
// header, once per header: an IF and the statement in its branch reach the
// same header.
void warn_paragraph_boundary_swallowed(const ITokenStream& lexeme_feed);
// Starts an outermost statement: no header is reported yet.
void forget_reported_paragraph_boundary();
// Sends `message` to the host of the stream's parse context, when there is one.
void warn_through_context(const ITokenStream& lexeme_feed, const std::string& message);

// How the dropped-verb warning names a phrase body whose caller gives no
// place of its own.
inline constexpr std::string_view kClauseBodyPlace = "a conditional phrase";

// The token at the cursor (past layout) ends a phrase body: the end of the
// tokens, a period (left for the caller), a stop word, a scope terminator,
// ELSE, WHEN, NOT before ON/AT/INVALID/OVERFLOW, or a paragraph header left
// by a missing period. Word tests ignore literals.
bool ends_clause_body(const ITokenStream& lexeme_feed, StopWords stop_words);

// Drops the statement at the cursor, whose verb (`token`) no parser claims:
// one warning "Unsupported statement '<VERB>' at line <n> skipped inside
// <place>: ...", then its tokens up to the next statement boundary, stop
// word, period or body end, which stays in the stream.
void warn_and_skip_unclaimed_statement(ITokenStream& lexeme_feed, const Token* token,
                                       StopWords stop_words, std::string_view place);

// A verb no parser claims at the cursor (EXHIBIT, TRANSFORM, an old verb):
// warns and skips it as warn_and_skip_unclaimed_statement does, so the body
// around it goes on after it, and answers true. Any other token is left,
// and the answer is false.
bool skip_unclaimed_verb(StatementScope& scope, StopWords stop_words, std::string_view place);

// Where a ParseError happened: its location, else its line and column, else
// nullopt.
std::optional<SourceLocation> parse_error_location(const ParseError& error);

// Parses the statements of a phrase body (AT END, ON EXCEPTION, ...) until
// ends_clause_body holds or a nested statement has consumed the sentence's
// period. An unclaimed verb is warned about and skipped; any other token no
// parser claims ends the body and stays in the stream. A ParseError of a
// nested statement is recorded through the parse context at its location
// (raised again in fail-fast mode, or when nothing can record it) and the
// body goes on after it.
ClauseStatements collect_clause_stmts(StatementScope& scope, StopWords stop_words,
                                      std::string_view place = kClauseBodyPlace);

struct InvalidKeyBodies {
  std::optional<ClauseStatements> invalid_key;
  std::optional<ClauseStatements> not_invalid_key;
};
// INVALID [KEY] body, then NOT INVALID [KEY] body, each when present. With
// `negated_read` (a WRITE that has read its NOT INVALID KEY first) only the
// INVALID KEY phrase is read: another NOT INVALID KEY is a statement's
// around this one.
InvalidKeyBodies read_invalid_key_clauses(StatementScope& scope, std::string_view end_word,
                                          bool negated_read = false);

struct ExceptionBodies {
  std::optional<ClauseStatements> on_exception;
  std::optional<ClauseStatements> not_on_exception;
};
// Whose an EXCEPTION phrase is when a statement around this one (a CALL)
// goes on with it too.
enum class ExceptionPhrases : std::uint8_t {
  // The statement around takes it: IBM's ACCEPT and DISPLAY have no
  // exception phrases, so the phrase after one nested in a CALL's handler
  // is the CALL's.
  kEnclosingFirst,
  // The statement's own (INVOKE): an unended inner statement takes the
  // phrases it can have, as an inner IF takes the ELSE.
  kOwn,
};

// [ON] EXCEPTION body, then NOT [ON] EXCEPTION body, each when present;
// `end_word` ends a body and is left. With kEnclosingFirst an [ON]
// EXCEPTION or NOT [ON] EXCEPTION with which a statement around this one
// goes on is left to it.
ExceptionBodies read_exception_clauses(StatementScope& scope, std::string_view end_word,
                                       ExceptionPhrases owner);

// Records the INVALID KEY phrases on `node` (an InvalidKeyClauseMixin);
// answers whether either phrase was present.
template <class Node>
bool parse_invalid_key_clauses(StatementScope& scope, Node& node, std::string_view end_word,
                               bool negated_read = false) {
  InvalidKeyBodies bodies = read_invalid_key_clauses(scope, end_word, negated_read);
  if (bodies.invalid_key) node.set_invalid_key_clause(std::move(bodies.invalid_key));
  if (bodies.not_invalid_key) node.set_not_invalid_key_clause(std::move(bodies.not_invalid_key));
  return bodies.invalid_key || bodies.not_invalid_key;
}

// A token of kind IDENTIFIER whose non-empty text is `word` in any case.
bool is_word(const Token* token, std::string_view word);
// The token holds a non-empty run of decimal digits.
bool is_digits_token(const Token* token);
// Decimal digits read with saturation.
std::int64_t digits_value(std::string_view digits);

}  // namespace korvane::parsers::statements
