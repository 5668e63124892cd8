/*
 * Turns COBOL verbs with short operand lists into statement nodes, one parser class per verb.
 * matches decides whether the verb is at the cursor, and parse relies on that answer: it consumes
 * the verb without testing it again and builds the node at the verb's location. Operands are then
 * read from the same stream, and a missing one leaves its field unset instead of failing the
 * parse. Verbs with a fixed shape finish on an optional period, while CANCEL, ALTER, RETURN and
 * USE loop over their operands until a period or a token that belongs to something else. The
 * parsers keep no state between calls, so the stream's cursor carries all progress.
 */
#include "korvane/parsers/statements/plain_verbs.hpp"

#include <memory>
#include <string>
#include <utility>

#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"

namespace korvane::parsers::statements {

using core::ITokenStream;
using core::ParseContext;
using namespace models::statements;

namespace {

// Listing lines per SKIP directive; 0 for any other kind.
int skip_line_count(TokenType kind) {
  // The 0 does double duty in SkipStatementParser: matches reads it as "not a SKIP", and parse
  // stores the nonzero count in the node. A further directive would therefore need only a case
  // here.
  switch (kind) {
    case TokenType::SKIP1:
      return 1;
    case TokenType::SKIP2:
      return 2;
    case TokenType::SKIP3:
      return 3;
    default:
      return 0;
  }
}

// Consumes the verb and builds T at its location.
template <class T, class... Extra>
std::shared_ptr<T> start(ITokenStream& lexeme_feed, const Token*& verb, Extra&&... extra) {
  // The token is taken unchecked, so the caller must already have matched the verb. The pointer is
  // set before the node is built because the location is read from it, and it has to stay valid
  // after the cursor moves on, since CANCEL reads the verb's column from it later.
  verb = &lexeme_feed.consume();
  auto node = std::make_shared<T>(token_location(verb), std::forward<Extra>(extra)...);
  skip_whitespace(lexeme_feed);
  return node;
}

// For parsers that need nothing from the verb token once the node has its location.
template <class T>
std::shared_ptr<T> start(ITokenStream& lexeme_feed) {
  const Token* verb = nullptr;
  return start<T>(lexeme_feed, verb);
}

// Skips layout first, so a period set apart from the last operand still closes the statement.
void close_statement(ITokenStream& lexeme_feed) {
  skip_whitespace(lexeme_feed);
  consume_period(lexeme_feed);
}

// Looks only at the token under the cursor, so layout must be skipped beforehand. The token's text
// is upper-cased but `word` is not, so `word` has to be passed in upper case.
bool next_word_is(const ITokenStream& lexeme_feed, std::string_view word) {
  const Token* token = lexeme_feed.peek();
  return token != nullptr && token_value_upper(token) == word;
}

// One operand token (anything but the period) consumed and answered.
std::optional<std::string> take_operand(ITokenStream& lexeme_feed) {
  // The text comes back as written, without upper-casing. The cursor stops directly after the
  // operand, so a caller that expects another word skips layout itself; on nullopt nothing is
  // consumed and the period is left for close_statement.
  const Token* token = lexeme_feed.peek();
  if (token == nullptr || token->type == TokenType::PERIOD || token->type == TokenType::EOF_)
    return std::nullopt;
  return lexeme_feed.consume().value;
}

}  // namespace

// --- no-operation and listing statements ----------------------------------------

ContinueStatementParser::~ContinueStatementParser() = default;
bool ContinueStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::CONTINUE, "CONTINUE");
}
NodePtr ContinueStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  auto node = start<ContinueStatement>(lexeme_feed);
  close_statement(lexeme_feed);
  return node;
}

NextSentenceStatementParser::~NextSentenceStatementParser() = default;
bool NextSentenceStatementParser::matches(ITokenStream& lexeme_feed) const {
  if (!matches_keyword(lexeme_feed, TokenType::NEXT, "NEXT")) return false;
  // NEXT alone is not enough, because it is also a phrase word, as in READ file NEXT. The verb is
  // claimed only if the first token past it that is not noise reads SENTENCE.
  const Token* next = peek_past_noise(lexeme_feed, 1).first;
  return next != nullptr && !next->value.empty() && token_value_upper(next) == "SENTENCE";
}
NodePtr NextSentenceStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  auto node = start<NextSentenceStatement>(lexeme_feed);
  if (!lexeme_feed.is_empty()) lexeme_feed.consume();  // SENTENCE, checked by matches
  close_statement(lexeme_feed);
  return node;
}

EjectStatementParser::~EjectStatementParser() = default;
bool EjectStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::EJECT, "EJECT");
}
NodePtr EjectStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  auto node = start<EjectStatement>(lexeme_feed);
  close_statement(lexeme_feed);
  return node;
}

SkipStatementParser::~SkipStatementParser() = default;
bool SkipStatementParser::matches(ITokenStream& lexeme_feed) const {
  const Token* token = lexeme_feed.peek(0);
  return token != nullptr && skip_line_count(token->type) != 0;
}
// Does not use start, because the constructor's extra argument depends on the verb token itself:
// SKIP2 gives a count of 2, which is known only once the token has been taken.
NodePtr SkipStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  const Token& verb = lexeme_feed.consume();
  auto node = std::make_shared<SkipStatement>(token_location(&verb), skip_line_count(verb.type));
  skip_whitespace(lexeme_feed);
  close_statement(lexeme_feed);
  return node;
}

// --- EXIT and GOBACK ----------------------------------------------------------------

ExitStatementParser::~ExitStatementParser() = default;
bool ExitStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::EXIT, "EXIT");
}
NodePtr ExitStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  auto node = start<ExitStatement>(lexeme_feed);
  if (!lexeme_feed.is_empty()) {
    // A word outside this list stays at the cursor and the exit type is left unset. A bare EXIT
    // without a period therefore does not swallow the verb of the statement after it.
    std::string word = token_value_upper(lexeme_feed.peek());
    if (word == "PROGRAM" || word == "SECTION" || word == "PARAGRAPH" || word == "PERFORM") {
      lexeme_feed.consume();
      // CYCLE is looked for only after PERFORM and is folded into one type: EXIT PERFORM CYCLE
      // stores "PERFORM CYCLE", while EXIT PERFORM stores "PERFORM".
      if (word == "PERFORM") {
        skip_whitespace(lexeme_feed);
        if (next_word_is(lexeme_feed, "CYCLE")) {
          lexeme_feed.consume();
          word = "PERFORM CYCLE";
        }
      }
      node->set_exit_type(word);
    }
  }
  close_statement(lexeme_feed);
  return node;
}

GobackStatementParser::~GobackStatementParser() = default;
bool GobackStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::GOBACK, "GOBACK");
}
NodePtr GobackStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  auto node = start<GobackStatement>(lexeme_feed);
  if (!lexeme_feed.is_empty() && next_word_is(lexeme_feed, "RETURNING")) {
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
    // RETURNING directly followed by a period leaves the value unset, and the period is still
    // there for close_statement.
    if (auto operand = take_operand(lexeme_feed)) node->set_returning_value(*operand);
  }
  close_statement(lexeme_feed);
  return node;
}

// --- CANCEL and ALTER ------------------------------------------------------------------

CancelStatementParser::~CancelStatementParser() = default;
bool CancelStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::CANCEL, "CANCEL");
}
NodePtr CancelStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  const Token* verb = nullptr;
  auto node = start<CancelStatement>(lexeme_feed, verb);
  // Kept for the dedent test below, which compares the column of a possible paragraph header with
  // that of the verb.
  const int verb_column = token_column(verb);
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek();
    if (token == nullptr) break;
    if (token->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      break;
    }
    const bool identifier = token->type == TokenType::IDENTIFIER;
    // Must come before the branch that adds names, or the word that opens the next statement would
    // be recorded as a program to cancel. Literals skip this test and the next, so a quoted name
    // is not mistaken for a boundary.
    if (identifier && is_statement_boundary(token)) break;
    // A paragraph header after a missing period stays for the procedure walk.
    if (identifier && looks_like_paragraph_boundary(lexeme_feed) &&
        looks_dedented_relative_to(lexeme_feed, verb_column)) {
      warn_paragraph_boundary_swallowed(lexeme_feed);
      break;
    }
    // Commas are optional separators: CANCEL A, B and CANCEL A B both add two names.
    if (token->type == TokenType::COMMA) {
      lexeme_feed.consume();
    } else if (identifier || token->type == TokenType::STRING_LITERAL) {
      node->add_program_name(lexeme_feed.consume().value);
    } else {
      // A token of another kind is left unconsumed for the caller; every path that stays in the
      // loop consumes one token, so the loop cannot stall.
      break;
    }
    skip_whitespace(lexeme_feed);
  }
  return node;
}

AlterStatementParser::~AlterStatementParser() = default;
bool AlterStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::ALTER, "ALTER");
}
NodePtr AlterStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  auto node = start<AlterStatement>(lexeme_feed);
  // Each full turn reads one pair. ALTER P1 TO PROCEED TO P2 P3 TO P4 records (P1, P2) and then
  // (P3, P4), and a pair is added only once both of its names are read.
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek();
    if (token == nullptr || token->type == TokenType::PERIOD) {
      consume_period(lexeme_feed);
      break;
    }
    if (!is_procedure_name_token(token)) break;
    std::string from = lexeme_feed.consume().value;
    skip_whitespace(lexeme_feed);
    if (!next_word_is(lexeme_feed, "TO")) break;
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
    // PROCEED TO carries no meaning of its own, so P1 TO P2 and P1 TO PROCEED TO P2 record the
    // same pair.
    if (try_consume_word(lexeme_feed, "PROCEED")) {
      try_consume_word(lexeme_feed, "TO");
    }
    const Token* target = lexeme_feed.peek();
    if (target == nullptr || target->type == TokenType::PERIOD || target->type == TokenType::EOF_)
      break;
    std::string to = lexeme_feed.consume().value;
    node->add_alteration(from, to);
    skip_whitespace(lexeme_feed);
  }
  return node;
}

// --- GENERATE, RELEASE, RETURN ------------------------------------------------------------

GenerateStatementParser::~GenerateStatementParser() = default;
bool GenerateStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::GENERATE, "GENERATE");
}
NodePtr GenerateStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  auto node = start<GenerateStatement>(lexeme_feed);
  // With no name before the period the report name stays unset and the statement still closes
  // normally.
  if (auto name = take_operand(lexeme_feed)) node->set_report_name(*name);
  close_statement(lexeme_feed);
  return node;
}

ReleaseStatementParser::~ReleaseStatementParser() = default;
bool ReleaseStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::RELEASE, "RELEASE");
}
NodePtr ReleaseStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  auto node = start<ReleaseStatement>(lexeme_feed);
  if (auto name = take_operand(lexeme_feed)) node->set_record_name(*name);
  // take_operand stops right behind the record name, so the layout before FROM is skipped here.
  skip_whitespace(lexeme_feed);
  if (try_consume_word(lexeme_feed, "FROM")) {
    if (auto source = take_operand(lexeme_feed)) node->set_from_source(*source);
  }
  close_statement(lexeme_feed);
  return node;
}

ReturnStatementParser::~ReturnStatementParser() = default;
bool ReturnStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::RETURN, "RETURN");
}

// AT END and NOT AT END bodies end like every phrase body, and also at the
// next phrase's NOT and at OTHERWISE.
StatementList ReturnStatementParser::_parse_clause_stmts(ITokenStream& lexeme_feed) {
  return collect_clause_stmts(lexeme_feed, {"NOT", "END-RETURN", "OTHERWISE"});
}

NodePtr ReturnStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  auto node = start<ReturnStatement>(lexeme_feed);
  if (auto name = take_operand(lexeme_feed)) node->set_file_name(*name);
  skip_whitespace(lexeme_feed);
  // RECORD is optional and leaves no mark in the node.
  try_consume_word(lexeme_feed, "RECORD");
  if (try_consume_word(lexeme_feed, "INTO")) {
    if (auto target = take_operand(lexeme_feed)) node->set_into_target(*target);
  }
  skip_whitespace(lexeme_feed);
  // The phrases are accepted in either order. A clause body stops at NOT, which brings control
  // back here so that NOT AT END becomes a clause of its own.
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek();
    if (token == nullptr) break;
    if (token->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      break;
    }
    const std::string word = token_value_upper(token);
    // The boundary word is left at the cursor, so whatever encloses this RETURN can still act on
    // it.
    if (CONTROL_FLOW_BOUNDARIES.contains(word)) break;
    if (word == "AT") {
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
      if (try_consume_word(lexeme_feed, "END")) {
        StatementList body = _parse_clause_stmts(lexeme_feed);
        // An empty body is not stored, so AT END with no statements leaves the node as if the
        // phrase were absent.
        if (!body.empty()) node->set_at_end_clause(std::move(body));
      }
    } else if (word == "NOT") {
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
      // AT may be left out, so NOT END opens the same clause as NOT AT END.
      try_consume_word(lexeme_feed, "AT");
      if (try_consume_word(lexeme_feed, "END")) {
        StatementList body = _parse_clause_stmts(lexeme_feed);
        if (!body.empty()) node->set_not_at_end_clause(std::move(body));
      }
    } else if (STATEMENT_KEYWORDS.contains(word)) {
      // A verb here starts the next statement and must not be consumed.
      break;
    } else {
      // Tokens that fit no phrase are dropped, which keeps the loop moving.
      lexeme_feed.consume();
    }
    skip_whitespace(lexeme_feed);
  }
  return node;
}

// --- USE ----------------------------------------------------------------------------------

UseStatementParser::~UseStatementParser() = default;
bool UseStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::USE, "USE");
}
NodePtr UseStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  auto node = start<UseStatement>(lexeme_feed);
  // GLOBAL counts only directly after the verb, before the loop starts.
  if (next_word_is(lexeme_feed, "GLOBAL")) {
    lexeme_feed.consume();
    node->set_global(true);
    skip_whitespace(lexeme_feed);
  }
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek();
    if (token == nullptr) break;
    if (token->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      break;
    }
    const std::string word = token_value_upper(token);
    // Tested before the words of the phrase, so a word that is also in one of these sets ends the
    // statement.
    if (CONTROL_FLOW_BOUNDARIES.contains(word) || STATEMENT_KEYWORDS.contains(word)) break;
    if (word == "EXCEPTION" || word == "ERROR" || word == "DEBUGGING") {
      node->set_use_type(word);
    } else if (word == "INPUT" || word == "OUTPUT" || word == "I-O" || word == "EXTEND") {
      // Open modes share the list with file names. They go in upper-cased, whereas file names keep
      // their spelling from the source.
      node->add_file_name(word);
    } else if (word == "AFTER" || word == "BEFORE" || word == "STANDARD" || word == "PROCEDURE" ||
               word == "ON") {
      // noise words of the USE phrase
    } else if (token->type == TokenType::IDENTIFIER) {
      // Reached only by identifiers that no earlier branch claimed, which is why the noise words
      // need a branch of their own: without it, PROCEDURE or ON could end up as file names.
      node->add_file_name(token->value);
    }
    // The one consume for every branch above, so a branch must read `token` and `word` but not
    // advance the stream itself.
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
  }
  return node;
}

// --- COMMIT and ROLLBACK ---------------------------------------------------------------------

CommitStatementParser::~CommitStatementParser() = default;
bool CommitStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::COMMIT, "COMMIT");
}
NodePtr CommitStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  auto node = start<CommitStatement>(lexeme_feed);
  // WORK is accepted but not recorded, unlike in ROLLBACK, whose node keeps a flag for it.
  try_consume_word(lexeme_feed, "WORK");
  consume_period(lexeme_feed);
  return node;
}

RollbackStatementParser::~RollbackStatementParser() = default;
bool RollbackStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::ROLLBACK, "ROLLBACK");
}
NodePtr RollbackStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  auto node = start<RollbackStatement>(lexeme_feed);
  if (next_word_is(lexeme_feed, "WORK")) {
    lexeme_feed.consume();
    node->set_rollback_work(true);
    skip_whitespace(lexeme_feed);
  }
  // Layout is already behind the cursor on both paths, skipped by start after the verb or by the
  // branch above after WORK.
  consume_period(lexeme_feed);
  return node;
}

}  // namespace korvane::parsers::statements
