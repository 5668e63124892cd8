#include "korvane/parsers/statements/io_phrases.hpp"

#include <limits>

#include "korvane/parsers/statements/keyword_tests.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

namespace {

bool is_period_token(const Token* token) {
  return token != nullptr && token->type == TokenType::PERIOD;
}

bool is_stop_word(const std::string& word, StopWords stop_words) {
  for (std::string_view stop : stop_words) {
    if (word == stop) return true;
  }
  return false;
}

bool is_phrase_kind_or_word(const Token* token, TokenType kind, std::string_view word) {
  return token != nullptr && (token->type == kind || is_word(token, word));
}

}  // namespace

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

std::int64_t digits_value(std::string_view digits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : digits) {
    const int digit = c - '0';
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

bool take_key_is(StatementScope& scope) {
  if (is_kind(scope.next(), TokenType::KEY_IS)) {
    scope.take();
    return true;
  }
  if (!scope.take_word("KEY")) return false;
  scope.take_word("IS");
  return true;
}

std::string peek_value_upper(const ITokenStream& lexeme_feed) {
  return token_value_upper(lexeme_feed.peek(0));
}

namespace {

// Per thread: a library caller may parse on several threads at once.
bool& free_format_source_flag() {
  thread_local bool free_format = false;
  return free_format;
}

const std::vector<bool>*& free_format_lines() {
  thread_local const std::vector<bool>* lines = nullptr;
  return lines;
}

// `token` stands on a free-format line: the whole program is free format,
// or its line lies where >>SOURCE FORMAT FREE is in force.
bool free_layout_at(const Token& token) {
  if (free_format_source_flag()) return true;
  const std::vector<bool>* lines = free_format_lines();
  const int line = token.location.line;
  return lines != nullptr && line >= 1 && static_cast<std::size_t>(line) <= lines->size() &&
         (*lines)[static_cast<std::size_t>(line) - 1];
}

}  // namespace

FreeFormatSource::FreeFormatSource(bool free_format, const std::vector<bool>* free_lines)
    : saved_(free_format_source_flag()), saved_lines_(free_format_lines()) {
  free_format_source_flag() = free_format;
  free_format_lines() = free_lines;
}

const std::vector<bool>* FreeFormatSource::free_lines_in_force() { return free_format_lines(); }

FreeFormatSource::~FreeFormatSource() {
  free_format_source_flag() = saved_;
  free_format_lines() = saved_lines_;
}

namespace {

// The meaningful token before the cursor demands an operand: the verb of a
// statement (GO, PERFORM) or a phrase word whose operand must follow.
bool operand_must_follow(const ITokenStream& lexeme_feed) {
  std::ptrdiff_t offset = -1;
  const Token* before = lexeme_feed.peek(offset);
  while (before != nullptr && is_layout(before->type)) before = lexeme_feed.peek(--offset);
  if (before == nullptr || is_literal_token(before)) return false;
  if (is_verb_token(*before))
    return !support::iequals_ascii(before->value, "CONTINUE") &&
           !support::iequals_ascii(before->value, "GOBACK") &&
           !support::iequals_ascii(before->value, "EXIT");
  static constexpr std::string_view kOperandWords[] = {
      "TO",      "FROM",  "INTO",    "BY",        "GIVING", "USING", "THRU",
      "THROUGH", "UNTIL", "VARYING", "DEPENDING", "OF",     "IN"};
  for (std::string_view word : kOperandWords)
    if (support::iequals_ascii(before->value, word)) return true;
  return false;
}

// The DATA DIVISION declares `token` as a data name: a name no paragraph
// may bear.
bool declared_data_name(const ITokenStream& lexeme_feed, const Token& token) {
  const core::ParseContext* context = get_parse_context(lexeme_feed);
  if (context == nullptr || context->known_data_names == nullptr) return false;
  return context->known_data_names->count(support::upper(token.value)) > 0;
}

}  // namespace

bool looks_like_paragraph_boundary(const ITokenStream& lexeme_feed) {
  auto [token, offset] = peek_past_noise(lexeme_feed, 0);
  if (token == nullptr) return false;
  // A header stands in Area A (columns 8-11 in fixed format, the margin in
  // free form); a name further right on a continuation line is an operand
  // (GO TO on one line, its target on the next).
  if (token_column(token) > kAreaALastColumn) return false;
  // The word after is the cheaper test and rules out most cursors.
  auto [next, next_offset] = peek_past_noise(lexeme_feed, offset + 1);
  (void)next_offset;
  if (next == nullptr || (next->type != TokenType::PERIOD && !is_word(next, "SECTION")))
    return false;
  if (!is_procedure_name_token(token)) return false;
  // Free format has no Area A: a name at the margin right after a verb or
  // a word that needs its operand (GO TO, then the target on the next line)
  // is that operand, and so is a data name (DISPLAY 'N: ', then the item).
  return !(free_layout_at(*token) &&
           (operand_must_follow(lexeme_feed) || declared_data_name(lexeme_feed, *token)));
}

bool looks_dedented_relative_to(const ITokenStream& lexeme_feed, int column) {
  auto [token, offset] = peek_past_noise(lexeme_feed, 0);
  (void)offset;
  return token != nullptr && token_column(token) < column;
}

void warn_through_context(const ITokenStream& lexeme_feed, const std::string& message) {
  ParseContext* context = get_parse_context(lexeme_feed);
  if (context != nullptr && context->host != nullptr) context->host->add_warning(message);
}

namespace {

// The header reported while the outermost statement is parsed. One parse
// runs at a time per process, and each outermost statement starts afresh,
// so the token's address and place name it.
struct ReportedHeader {
  const Token* token = nullptr;
  SourceLocation where{0, 0};
};

ReportedHeader& reported_header() {
  static ReportedHeader header;
  return header;
}

}  // namespace

void forget_reported_paragraph_boundary() { reported_header() = ReportedHeader{}; }

void warn_paragraph_boundary_swallowed(const ITokenStream& lexeme_feed) {
  auto [token, offset] = peek_past_noise(lexeme_feed, 0);
  (void)offset;
  if (token == nullptr) return;
  ReportedHeader& reported = reported_header();
  if (reported.token == token && reported.where.line == token->location.line &&
      reported.where.column == token->location.column)
    return;
  reported = ReportedHeader{token, token->location};
  warn_through_context(lexeme_feed, "Possible missing period: statement ended before paragraph '" +
                                        token->value + "' at line " +
                                        std::to_string(token_location(token).line));
}

namespace {

// ends_clause_body without the paragraph test.
bool ends_clause_body_at_word(const ITokenStream& lexeme_feed, StopWords stop_words) {
  auto [token, offset] = peek_past_noise(lexeme_feed, 0);
  if (token == nullptr || token->type == TokenType::EOF_ || is_period_token(token)) return true;
  const std::string word = keyword_word(token);
  if (word.empty()) return false;
  if (is_stop_word(word, stop_words) || SCOPE_TERMINATORS.contains(word) ||
      CONTROL_FLOW_BOUNDARIES.contains(word))
    return true;
  if (token->type != TokenType::NOT && word != "NOT") return false;
  // NOT opens the negated phrase that follows the body (NOT ON EXCEPTION,
  // NOT AT END, NOT INVALID KEY, NOT ON OVERFLOW).
  const Token* next = peek_past_noise(lexeme_feed, offset + 1).first;
  if (next == nullptr) return false;
  const std::string next_word = keyword_word(next);
  return next->type == TokenType::ON || next->type == TokenType::AT ||
         next->type == TokenType::INVALID || next_word == "ON" || next_word == "AT" ||
         next_word == "INVALID" || next_word == "OVERFLOW";
}

// The token at the cursor is the first of its line.
bool starts_line(const ITokenStream& lexeme_feed) {
  const Token* before = lexeme_feed.peek(-1);
  return before == nullptr || before->type == TokenType::NEWLINE;
}

}  // namespace

bool ends_clause_body(const ITokenStream& lexeme_feed, StopWords stop_words) {
  return ends_clause_body_at_word(lexeme_feed, stop_words) ||
         looks_like_paragraph_boundary(lexeme_feed);
}

namespace {

// A token that can begin a statement: a verb, or a word the lexer leaves as
// an identifier (a verb no parser knows). Literals, punctuation and phrase
// words cannot.
bool could_be_verb(const Token* token) {
  if (token == nullptr || token->value.empty() || is_literal_token(token)) return false;
  return token->type == TokenType::IDENTIFIER || STATEMENT_TOKEN_TYPES.contains(token->type) ||
         STATEMENT_KEYWORDS.contains_upper_of(token->value);
}

// Consumes the tokens of the statement begun by `verb` up to the next
// statement boundary or body end, which stays; with `take_first` the token
// at the cursor goes in any case. A name followed by a period inside the skipped tokens is an
// operand
// ("FROB X."), unless it opens a line left of the statement's verb, where a
// paragraph header stands after a missing period.
void skip_statement_tokens(ITokenStream& lexeme_feed, StopWords stop_words, const Token* verb,
                           bool take_first) {
  const int verb_column = token_column(verb);
  if (take_first && !lexeme_feed.is_empty()) lexeme_feed.consume();
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    if (!is_literal_token(token) && is_statement_boundary(token)) break;
    if (!is_layout_token(token)) {
      if (ends_clause_body_at_word(lexeme_feed, stop_words)) break;
      if (starts_line(lexeme_feed) && token_column(token) < verb_column &&
          looks_like_paragraph_boundary(lexeme_feed))
        break;
    }
    lexeme_feed.consume();
  }
}

}  // namespace

std::optional<SourceLocation> parse_error_location(const ParseError& error) {
  if (error.location) return error.location;
  if (error.line_number) return SourceLocation(*error.line_number, error.column.value_or(0));
  return std::nullopt;
}

void warn_and_skip_unclaimed_statement(ITokenStream& lexeme_feed, const Token* token,
                                       StopWords stop_words, std::string_view place) {
  const std::string verb = token_value_upper(token);
  if (!verb.empty()) {
    std::string where;
    if (token->location.line != 0) where = " at line " + std::to_string(token->location.line);
    warn_through_context(lexeme_feed, "Unsupported statement '" + verb + "'" + where +
                                          " skipped inside " + std::string(place) +
                                          ": no parser is registered for this verb; its tokens "
                                          "were discarded up to the next statement boundary");
  }
  skip_statement_tokens(lexeme_feed, stop_words, token, /*take_first=*/true);
}

bool skip_unclaimed_verb(StatementScope& scope, StopWords stop_words, std::string_view place) {
  const Token* token = scope.next();
  // A verb's kind and its reserved word: never a literal or a name.
  if (token == nullptr || token->type == TokenType::END_PERFORM ||
      !STATEMENT_TOKEN_TYPES.contains(token->type) ||
      !STATEMENT_KEYWORDS.contains_upper_of(token->value))
    return false;
  warn_and_skip_unclaimed_statement(scope.feed(), token, stop_words, place);
  return true;
}

ClauseStatements collect_clause_stmts(StatementScope& scope, StopWords stop_words,
                                      std::string_view place) {
  ITokenStream& lexeme_feed = scope.feed();
  ClauseStatements statements;
  for (;;) {
    scope.skip_layout();
    if (ends_clause_body(lexeme_feed, stop_words) || scope.at_enclosing_continuation()) break;
    const Token* token = lexeme_feed.peek(0);
    NodePtr statement;
    try {
      statement = try_parse_nested_statement(lexeme_feed);
    } catch (ParseError& error) {
      // Recorded here so the statements around the failed one are kept;
      // without a host to record it the error goes on to the caller.
      ParseContext* context = get_parse_context(lexeme_feed);
      if (context == nullptr || context->host == nullptr || error._already_recorded) throw;
      const std::optional<SourceLocation> where = parse_error_location(error);
      report_or_raise(context, error.message(), where ? where : token_location(token));
      // The rest of the failed statement goes without a further report.
      if (sentence_closed(lexeme_feed)) break;
      skip_statement_tokens(lexeme_feed, stop_words, token, lexeme_feed.peek(0) == token);
      continue;
    }
    if (statement == nullptr) {
      if (!could_be_verb(token)) break;
      warn_and_skip_unclaimed_statement(lexeme_feed, token, stop_words, place);
      continue;
    }
    statements.push_back(std::move(statement));
    // A parser that took nothing would loop forever; a consumed period ends
    // the sentence and with it the phrase.
    if (lexeme_feed.peek(0) == token || sentence_closed(lexeme_feed)) break;
  }
  return statements;
}

ExceptionBodies read_exception_clauses(StatementScope& scope, std::string_view end_word,
                                       ExceptionPhrases owner) {
  ExceptionBodies bodies;
  const auto enclosing_takes = [&] {
    return owner == ExceptionPhrases::kEnclosingFirst && scope.at_enclosing_continuation();
  };
  const bool on = is_phrase_kind_or_word(scope.next(), TokenType::ON, "ON") &&
                  is_word(scope.after_next(), "EXCEPTION");
  // The ON EXCEPTION after a CALL's NOT ON EXCEPTION DISPLAY 'X' is the
  // CALL's, as the NOT ON EXCEPTION below.
  if ((on || is_word(scope.next(), "EXCEPTION")) && !enclosing_takes()) {
    if (on) scope.take();
    scope.take();
    scope.continue_with({Continuation::kNotException});
    bodies.on_exception = collect_clause_stmts(scope, {end_word, "NOT"});
    if (scope.sentence_closed()) return bodies;
  }
  // Inside CALL ... ON EXCEPTION DISPLAY 'X', the NOT ON EXCEPTION after it
  // is the CALL's; after an INVOKE there it is the INVOKE's.
  if (continuation_at(scope.feed()) == Continuation::kNotException && !enclosing_takes()) {
    scope.take();
    if (is_phrase_kind_or_word(scope.next(), TokenType::ON, "ON")) scope.take();
    scope.take();
    scope.continue_with({});
    bodies.not_on_exception = collect_clause_stmts(scope, {end_word});
  }
  return bodies;
}

InvalidKeyBodies read_invalid_key_clauses(StatementScope& scope, std::string_view end_word,
                                          bool negated_read) {
  InvalidKeyBodies bodies;
  if (is_phrase_kind_or_word(scope.next(), TokenType::INVALID, "INVALID")) {
    scope.take();
    take_key_is(scope);
    scope.continue_with(negated_read ? Continuations{}
                                     : Continuations{Continuation::kNotInvalidKey});
    bodies.invalid_key = collect_clause_stmts(scope, {end_word, "NOT"});
  }
  if (!negated_read && is_phrase_kind_or_word(scope.next(), TokenType::NOT, "NOT") &&
      is_phrase_kind_or_word(scope.after_next(), TokenType::INVALID, "INVALID")) {
    scope.take();
    scope.take();
    take_key_is(scope);
    scope.continue_with({});
    bodies.not_invalid_key = collect_clause_stmts(scope, {end_word, "INVALID"});
  }
  return bodies;
}

}  // namespace korvane::parsers::statements
