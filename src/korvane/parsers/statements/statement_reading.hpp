#pragma once

// Routines and word sets shared by every statement parser. New helpers join
// this module; parsers never keep private copies.
//
// Layout: the front end leaves NEWLINE tokens in the stream (and drops
// WHITESPACE and COMMENT), so every routine here passes over all four layout
// kinds (WHITESPACE, NEWLINE, COMMENT, CONTINUATION) where it looks ahead.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "korvane/core/node_factory.hpp"
#include "korvane/core/parser_interfaces.hpp"
#include "korvane/support/word_hash.hpp"
#include "korvane/syntax/ast_node.hpp"
#include "korvane/syntax/lexer.hpp"
#include "korvane/syntax/parse_errors.hpp"

namespace korvane::parsers::statements {

using core::ITokenStream;
using core::ParseContext;
using korvane::NodePtr;
using korvane::SourceLocation;

// --- word and kind sets -------------------------------------------------------

// A fixed set of upper-case words over a static array (kept sorted, so
// listings read in order). Constant-initialised, so other modules' static
// tables may use it, and a lookup allocates nothing. Nearly every token is
// looked up in some table and most are not in it: an open-addressed hash of
// the words, built at compile time, answers with one hash and a probe or
// two.
class WordTable {
 public:
  template <std::size_t N>
  constexpr explicit WordTable(const std::string_view (&words)[N]) : table_(words) {
    note_first_bytes();
  }
  template <std::size_t N>
  constexpr explicit WordTable(const std::array<std::string_view, N>& words) : table_(words) {
    note_first_bytes();
  }
  bool contains(std::string_view upper_word) const {
    if (!upper_word.empty() &&
        !may_hold(static_cast<unsigned char>(upper_word.front()), upper_word.size()))
      return false;
    return table_.contains(upper_word);
  }
  // contains() given support::word_hash(upper_word), for a word asked of
  // several tables.
  bool contains_hashed(std::uint32_t hash, std::string_view upper_word) const {
    return table_.find_hashed(hash, upper_word) != nullptr;
  }
  // The table's own entry for `upper_word` (a view into the static array),
  // or null.
  const std::string_view* find(std::string_view upper_word) const {
    return table_.find(upper_word);
  }
  std::size_t count(std::string_view upper_word) const { return contains(upper_word) ? 1 : 0; }
  // contains(support::upper(word)) without the copy: ASCII words are folded
  // while hashed, others take the full Unicode mapping.
  bool contains_upper_of(std::string_view word) const;
  auto begin() const { return table_.begin(); }
  auto end() const { return table_.end(); }
  std::size_t size() const { return table_.size(); }
  // The longest word's size in bytes.
  std::size_t longest() const { return table_.longest(); }

 private:
  constexpr void note_first_bytes() {
    for (std::string_view word : table_)
      if (!word.empty()) {
        const auto b = static_cast<unsigned char>(word.front());
        sizes_by_first_[b] |= std::uint64_t{1} << size_bit(word.size());
      }
  }
  // Sizes of 63 bytes and more share the last bit.
  static constexpr unsigned size_bit(std::size_t size) {
    return size < 63 ? static_cast<unsigned>(size) : 63U;
  }
  // Whether some word starts with byte `b` and is `size` bytes long (or,
  // for 63 bytes and more, is as long as that too).
  bool may_hold(unsigned char b, std::size_t size) const {
    return (sizes_by_first_[b] >> size_bit(size)) & 1U;
  }

  support::WordSetTable<256> table_;
  // For each first byte, the sizes of the words that start with it, one bit
  // each: nearly every word asked about (a data name) has a first byte and
  // size no entry has, and is answered without hashing.
  std::array<std::uint64_t, 256> sizes_by_first_{};
};

// A word's upper-case form (support::upper) without a heap allocation for
// the short ASCII words nearly every token holds; others take the full
// Unicode mapping. Views into the object: keep it alive while they are used.
class UpperWord {
 public:
  explicit UpperWord(std::string_view word);
  explicit UpperWord(const Token* token);
  UpperWord(const UpperWord&) = delete;
  UpperWord& operator=(const UpperWord&) = delete;
  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }
  bool operator==(std::string_view other) const { return view_ == other; }

 private:
  char buf_[48];
  std::string long_;
  std::string_view view_;
};

// The text a token offers as a keyword: its value, or "" for null and for
// literals (a literal is an operand whatever it reads).
inline std::string_view keyword_text(const Token* token) {
  return token == nullptr || token->type == TokenType::STRING_LITERAL ||
                 token->type == TokenType::NUMERIC_LITERAL ||
                 token->type == TokenType::BOOLEAN_LITERAL
             ? std::string_view()
             : std::string_view(token->value);
}

// upper_is past its first byte.
bool upper_is_rest(std::string_view word, std::string_view upper);

// support::upper(word) == upper for an upper-case ASCII `upper`, without
// building the upper-case copy unless the word holds non-ASCII text. Most
// calls are decided by the first byte, here in line.
inline bool upper_is(std::string_view word, std::string_view upper) {
  if (word.empty() || upper.empty()) return word.empty() && upper.empty();
  const auto first = static_cast<unsigned char>(word.front());
  if (first < 0x80 && static_cast<char>(first >= 'a' && first <= 'z' ? first - ('a' - 'A')
                                                                     : first) != upper.front())
    return false;
  return upper_is_rest(word, upper);
}

// A fixed set of token kinds (one flag per kind).
class TokenKindSet {
 public:
  constexpr TokenKindSet(std::initializer_list<TokenType> kinds) : bits_{} {
    for (TokenType kind : kinds) bits_[static_cast<std::size_t>(kind)] = true;
  }
  constexpr bool contains(TokenType kind) const { return bits_[static_cast<std::size_t>(kind)]; }
  constexpr std::size_t count(TokenType kind) const { return contains(kind) ? 1 : 0; }

 private:
  std::array<bool, 256> bits_;
};

// Upper-case first words of every statement: the verbs the registered
// parsers claim, and the verbs no parser handles (so the walk still takes
// them for statements rather than paragraph names).
extern const WordTable STATEMENT_KEYWORDS;
// Token kinds of statement verbs, END-PERFORM included.
extern const TokenKindSet STATEMENT_TOKEN_TYPES;
// Words that end an operand run or clause body because an enclosing
// construct continues or closes there (ELSE, WHEN, END-IF, ...).
extern const WordTable CONTROL_FLOW_BOUNDARIES;
// The END- scope terminators, in order (the words of SCOPE_TERMINATORS, for
// tables built at compile time).
inline constexpr std::string_view kScopeTerminators[] = {
    "END-ACCEPT",  "END-ADD",      "END-CALL",     "END-COMPUTE",  "END-DELETE",  "END-DISPLAY",
    "END-DIVIDE",  "END-EVALUATE", "END-IF",       "END-INVOKE",   "END-JSON",    "END-MULTIPLY",
    "END-PERFORM", "END-READ",     "END-RECEIVE",  "END-RETURN",   "END-REWRITE", "END-SEARCH",
    "END-START",   "END-STRING",   "END-SUBTRACT", "END-UNSTRING", "END-WRITE",   "END-XML"};
// The END- scope terminators.
extern const WordTable SCOPE_TERMINATORS;

// The layout kinds: WHITESPACE, NEWLINE, COMMENT, CONTINUATION.
inline bool is_layout_token(const Token* token) {
  return token != nullptr && is_layout(token->type);
}

// Layout that is not a continuation mark (line ends, blanks, comments): the
// scans that stop at a continuation mark.
inline bool is_layout_but_continuation(const Token* token) {
  return token != nullptr && token->type != TokenType::CONTINUATION && is_layout(token->type);
}

// A token of kind `kind` (false for null).
inline bool is_kind(const Token* token, TokenType kind) {
  return token != nullptr && token->type == kind;
}

// --- looking at tokens --------------------------------------------------------

// Upper-cased value ("" for null or an empty value).
std::string token_value_upper(const Token* token);
// The token's location; line 0, column 0 for null.
inline SourceLocation token_location(const Token* token) {
  return token ? token->location : SourceLocation(0, 0);
}
// The token's column; 0 for null.
inline int token_column(const Token* token) { return token ? token->location.column : 0; }

// The text under which a token stands as an operand: a string literal as
// written with its delimiters (the raw text of a typed literal, else the
// content in quotes), anything else its value.
std::string operand_token_text(const Token& token);

// String, numeric and boolean literals: operands, never keywords.
inline bool is_literal_token(const Token* token) {
  return token != nullptr &&
         (token->type == TokenType::STRING_LITERAL || token->type == TokenType::NUMERIC_LITERAL ||
          token->type == TokenType::BOOLEAN_LITERAL);
}

// True when the token at the cursor is the verb of `kind`, or a token that
// reads `word` (upper-case) for verbs the lexer leaves as identifiers. A
// literal is never a keyword ('ADD' is an operand), whatever its text.
// Consumes nothing.
bool matches_keyword(const ITokenStream& lexeme_feed, TokenType kind, std::string_view word);

// Consumes the layout tokens at the cursor; answers how many. Statement
// parsers pass over layout through their StatementScope, never by hand.
std::size_t skip_whitespace(ITokenStream& lexeme_feed);

// The first token at or after `offset` that is no layout token, with its
// offset; (null, offset reached) when the tokens end first.
std::pair<const Token*, std::ptrdiff_t> peek_past_noise(const ITokenStream& lexeme_feed,
                                                        std::ptrdiff_t offset = 0);

// Consumes a period at the cursor; answers whether it did.
bool consume_period(ITokenStream& lexeme_feed);

// The last meaningful token consumed was a period: a statement nested in a
// phrase body took the sentence's period, which ends the enclosing
// statement too. The period after EJECT or SKIPn ends no sentence.
bool sentence_closed(const ITokenStream& lexeme_feed);

// A paragraph or section name: an identifier that is no statement verb, scope
// terminator, ELSE or WHEN; one of the verbs the compiler also takes for a
// name (RECOVER, NOTE, EXAMINE, and GOTO, which it reads as no verb at all);
// or an all-digit numeric or level-number token (1000, 10).
bool is_procedure_name_token(const Token* token);

// True where a statement's operands end: no token, a period, the end of
// input, a statement verb, a scope terminator or a control-flow boundary
// word. False for commas, data names and phrase words.
bool is_statement_boundary(const Token* token);

// A token of a statement verb's kind (STATEMENT_TOKEN_TYPES) that does not
// name a data item of the program being read (see DataNamedVerbs).
bool is_verb_token(const Token& token);
// An identifier, or a verb's token that names a data item of the program
// being read: a word an operand may be.
bool is_name_token(const Token& token);
// A word that reads as a statement verb (STATEMENT_KEYWORDS) and names no
// data item of the program being read; false for literals.
bool is_verb_word(const Token& token);

// The verbs the compiler leaves unreserved (RECOVER, NOTE, EXAMINE, GOTO)
// that the DATA DIVISION of the program being read declares as names (of
// data items in `declared`, of condition names, indexes or files in
// `other`):
// while an object lives, a token of such a word in an operand names the
// item, not a statement. At a statement's start the word stays a verb. Each
// thread keeps its own set; nested objects restore the outer one.
class DataNamedVerbs {
 public:
  explicit DataNamedVerbs(const core::DataNameSet* declared,
                          const core::DataNameSet* other = nullptr);
  ~DataNamedVerbs();
  DataNamedVerbs(const DataNamedVerbs&) = delete;
  DataNamedVerbs& operator=(const DataNamedVerbs&) = delete;

 private:
  unsigned saved_;
};

// --- context and reports ------------------------------------------------------

// The parse context attached to the stream, or null.
ParseContext* get_parse_context(const ITokenStream& lexeme_feed);

// Records a recoverable error through the context's host; with no context
// the message goes to the debug log. Never raises.
void report_parse_error(const ParseContext* context, const std::string& message,
                        const std::optional<SourceLocation>& location);

// Records the error like report_parse_error; when the host runs in
// fail-fast mode it then raises a ParseError marked as already recorded.
void report_or_raise(const ParseContext* context, const std::string& message,
                     const std::optional<SourceLocation>& location);

// --- nested statements --------------------------------------------------------

// How deep statements may nest inside one another (IF in IF in PERFORM ...).
inline constexpr int kMaxStatementNesting = 64;

// How many statements enclose the one being parsed: 0 for a statement the
// division walker (or a test) parses directly.
int statement_nesting_depth();

// Parses the statement at the cursor with the registered parser that claims
// it (registry from the stream, else from its context) and answers its node;
// null, consuming nothing, when no parser claims the cursor or no registry
// is reachable. Raises ParseError when nesting exceeds kMaxStatementNesting.
NodePtr try_parse_nested_statement(ITokenStream& lexeme_feed);

// --- operands ---------------------------------------------------------------------

// Cursor just after a data name: consumes an OF/IN qualifier chain and one
// parenthesised subscript group (line ends inside included) and answers the
// name with them folded in, tokens separated by single blanks
// ("TABLE1 ( INDEX1 )", "A OF B IN C"). The name unchanged when neither
// follows.
// An open subscript stops before a period or the next statement's verb; the
// error is reported through the stream's context and the rest stays.
std::string consume_optional_qualifiers(ITokenStream& lexeme_feed, std::string name);

// Lookahead form of consume_optional_qualifiers: the offset just past the
// qualifier chain and subscript that follow a name ending before `offset`
// (`offset` itself when none follows). Consumes nothing.
std::ptrdiff_t skip_qualifiers_ahead(const ITokenStream& lexeme_feed, std::ptrdiff_t offset);

// A data name at the cursor (past layout) with its qualifiers and subscript
// folded in as consume_optional_qualifiers does; nullopt, consuming
// nothing, when no identifier that is not a verb stands there.
std::optional<std::string> consume_identifier_operand(ITokenStream& lexeme_feed);

// FUNCTION name at the cursor (past layout) with its argument list and a
// reference modification after it, answered as one operand in the spacing
// consume_optional_qualifiers gives ("FUNCTION UPPER-CASE ( A )"); nullopt,
// consuming nothing, when no function reference stands there.
std::optional<std::string> consume_function_operand(ITokenStream& lexeme_feed);

// A sign token directly followed by a numeric-literal or level-number token:
// consumes both and answers the sign joined to the number ("-1.3").
// Otherwise nullopt, consuming nothing.
std::optional<std::string> consume_signed_numeric(ITokenStream& lexeme_feed);

// One operand at the cursor: a signed number ("-1"), a function reference,
// a data name with its qualifiers and subscript folded in, or any other
// token alone (a literal with its delimiters).
std::string consume_one_operand(ITokenStream& lexeme_feed);

// Lookahead form of consume_one_operand for an operand that begins at
// `offset` (past layout): the offset just past it, or `offset` itself when
// no token is there. Consumes nothing.
std::ptrdiff_t skip_operand_ahead(const ITokenStream& lexeme_feed, std::ptrdiff_t offset);

// A procedure name at the cursor (past layout) with its OF/IN section
// qualifier ("PB OF S2"); nullopt, consuming nothing, when none stands there.
std::optional<std::string> consume_procedure_name(ITokenStream& lexeme_feed);

// Cursor just after EXEC SQL: consumes the block through END-EXEC and
// answers its text. Tokens keep their source spacing (adjacent tokens stay
// joined, so "--" and ":HOST-VAR" survive), string literals keep their
// quotes and every NEWLINE token gives a line break. Leaves a period after
// END-EXEC alone.
std::string collect_exec_sql_text(ITokenStream& lexeme_feed);

// Consumes the verb at the cursor and builds a T at its location through the
// default node factory. Answers the node and the verb token.
template <class T>
std::pair<std::shared_ptr<T>, const Token*> create_statement(ITokenStream& lexeme_feed) {
  const Token& verb = lexeme_feed.consume();
  std::shared_ptr<T> node = core::create_node<T>(token_location(&verb));
  return {std::move(node), &verb};
}

}  // namespace korvane::parsers::statements
