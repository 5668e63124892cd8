/*
 * Parsers for the short verbs, from CONTINUE to ROLLBACK, each turning one statement into one
 * node. Every matches only looks ahead; parse must start on the verb that matches accepted, and
 * some parse methods take the second word without testing it again. A parse opens a
 * StatementScope, which moves past the verb, builds the node at the verb's location, reads
 * operands through the scope and takes the closing period if there is one. RETURN alone reads
 * nested statements, so it also has to decide which phrases are its own and which belong to a
 * statement around it.
 */
#include "korvane/parsers/statements/simple_statements.hpp"

#include <memory>
#include <string>
#include <utility>

#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using core::ITokenStream;
using core::ParseContext;
using namespace models::statements;

namespace {

// Listing lines per SKIP directive; 0 for any other kind.
int skip_line_count(TokenType kind) {
  // The 0 also serves as the answer "not a SKIP directive" in SkipStatementParser::matches, so a
  // kind added here is at once recognised and counted.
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

// Builds T at the verb's location.
template <class T, class... Extra>
std::shared_ptr<T> node_at(const StatementScope& scope, Extra&&... extra) {
  return korvane::make_node<T>(scope.location(), std::forward<Extra>(extra)...);
}

// Only looks at the word; a caller that wants it consumed must call take itself.
bool next_word_is(StatementScope& scope, std::string_view word) {
  const Token* token = scope.next();
  return token != nullptr && token_value_upper(token) == word;
}

// One operand, unless the statement ends first: a data name with its
// qualifiers and subscript, a literal with its delimiters, a signed number
// or a function reference.
std::optional<std::string> take_operand(StatementScope& scope) {
  // Tested before reading, so that a missing operand does not swallow what follows the statement.
  // Callers skip their setter on nullopt and leave that part of the node unset.
  if (scope.at_end()) return std::nullopt;
  std::string operand = consume_one_operand(scope.feed());
  scope.skip_layout();
  return operand;
}

}  // namespace

// --- no-operation and listing statements ----------------------------------------

ContinueStatementParser::~ContinueStatementParser() = default;
bool ContinueStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::CONTINUE, "CONTINUE");
}
NodePtr ContinueStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<ContinueStatement>(scope);
  scope.consume_period();
  return node;
}

NextSentenceStatementParser::~NextSentenceStatementParser() = default;
bool NextSentenceStatementParser::matches(ITokenStream& lexeme_feed) const {
  if (!matches_keyword(lexeme_feed, TokenType::NEXT, "NEXT")) return false;
  // Offset 1 is the token after the verb, because matches has consumed nothing yet. The helper
  // returns the token together with its offset, and only the token is needed here.
  const Token* next = peek_past_noise(lexeme_feed, 1).first;
  return next != nullptr && !next->value.empty() && token_value_upper(next) == "SENTENCE";
}
NodePtr NextSentenceStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<NextSentenceStatement>(scope);
  if (scope.next() != nullptr) scope.take();  // SENTENCE, checked by matches
  scope.consume_period();
  return node;
}

EjectStatementParser::~EjectStatementParser() = default;
bool EjectStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::EJECT, "EJECT");
}
NodePtr EjectStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<EjectStatement>(scope);
  scope.consume_period();
  return node;
}

SkipStatementParser::~SkipStatementParser() = default;
bool SkipStatementParser::matches(ITokenStream& lexeme_feed) const {
  // Goes by the token kind alone, since the three directives have separate kinds and the line
  // count comes from the kind too.
  const Token* token = lexeme_feed.peek(0);
  return token != nullptr && skip_line_count(token->type) != 0;
}
NodePtr SkipStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  // The verb is already consumed, so its kind is read back from the scope. matches has made sure
  // that the count is 1, 2 or 3.
  auto node = node_at<SkipStatement>(scope, skip_line_count(scope.verb()->type));
  scope.consume_period();
  return node;
}

TraceStatementParser::~TraceStatementParser() = default;
bool TraceStatementParser::matches(ITokenStream& lexeme_feed) const {
  if (!matches_keyword(lexeme_feed, TokenType::READY, "READY") &&
      !matches_keyword(lexeme_feed, TokenType::RESET, "RESET"))
    return false;
  // Any other READY or RESET is an old verb nothing here reads.
  const Token* next = peek_past_noise(lexeme_feed, 1).first;
  // The literal test keeps READY 'TRACE' from passing as the directive.
  return next != nullptr && !is_literal_token(next) && token_value_upper(next) == "TRACE";
}
NodePtr TraceStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  // matches admits only READY and RESET, so false means RESET.
  const bool ready = token_value_upper(scope.verb()) == "READY";
  auto node = node_at<TraceStatement>(scope, ready);
  scope.take();  // TRACE, checked by matches
  scope.consume_period();
  return node;
}

ServiceStatementParser::~ServiceStatementParser() = default;
bool ServiceStatementParser::matches(ITokenStream& lexeme_feed) const {
  if (!matches_keyword(lexeme_feed, TokenType::SERVICE, "SERVICE")) return false;
  // Any other SERVICE is no statement the compiler knows.
  const Token* next = peek_past_noise(lexeme_feed, 1).first;
  // A literal after SERVICE is rejected before its text is compared, so 'LABEL' in quotes does not
  // match.
  if (next == nullptr || is_literal_token(next)) return false;
  const std::string word = token_value_upper(next);
  return word == "LABEL" || word == "RELOAD";
}
NodePtr ServiceStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  // Has to be read before the take below moves past the word. False means LABEL, the only other
  // word that matches lets through.
  const bool reload = token_value_upper(scope.next()) == "RELOAD";
  auto node = node_at<ServiceStatement>(scope, reload);
  scope.take();  // LABEL or RELOAD, checked by matches
  if (reload) {
    // Only RELOAD has an operand. If none is written, the node is returned without one.
    if (auto operand = take_operand(scope)) node->add_operand(*operand);
  }
  scope.consume_period();
  return node;
}

EnterStatementParser::~EnterStatementParser() = default;
bool EnterStatementParser::matches(ITokenStream& lexeme_feed) const {
  if (!matches_keyword(lexeme_feed, TokenType::ENTER, "ENTER")) return false;
  const Token* next = peek_past_noise(lexeme_feed, 1).first;
  return next != nullptr && is_name_token(*next);
}
NodePtr EnterStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<EnterStatement>(scope);
  // The language name, then the routine name when one is written.
  for (int names = 0; names < 2; ++names) {
    // One name gives one operand and two names give two, in source order. A third name is not
    // consumed here.
    const Token* name = scope.take_name();
    if (name == nullptr) break;
    node->add_operand(name->value);
  }
  scope.consume_period();
  return node;
}

// --- EXIT and GOBACK ----------------------------------------------------------------

ExitStatementParser::~ExitStatementParser() = default;
bool ExitStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::EXIT, "EXIT");
}
NodePtr ExitStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<ExitStatement>(scope);
  // After a plain EXIT none of the words below fits: type stays empty, the token is not consumed
  // and exit_type is not assigned.
  const std::string word = token_value_upper(scope.next());
  std::optional<ExitType> type;
  if (word == "PROGRAM") type = ExitType::PROGRAM;
  if (word == "SECTION") type = ExitType::SECTION;
  if (word == "PARAGRAPH") type = ExitType::PARAGRAPH;
  if (word == "PERFORM") type = ExitType::PERFORM;
  if (word == "METHOD") type = ExitType::METHOD;
  if (type) {
    scope.take();
    // CYCLE is looked for only after PERFORM, so EXIT PERFORM CYCLE becomes PERFORM_CYCLE and EXIT
    // PERFORM stays PERFORM.
    if (type == ExitType::PERFORM && next_word_is(scope, "CYCLE")) {
      scope.take();
      type = ExitType::PERFORM_CYCLE;
    }
    node->exit_type = type;
  }
  scope.consume_period();
  return node;
}

GobackStatementParser::~GobackStatementParser() = default;
bool GobackStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::GOBACK, "GOBACK");
}
NodePtr GobackStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<GobackStatement>(scope);
  if (next_word_is(scope, "RETURNING")) {
    // RETURNING is consumed even when no operand follows; the return value is then left unset.
    scope.take();
    if (auto operand = take_operand(scope)) node->set_returning_value(*operand);
  }
  scope.consume_period();
  return node;
}

// --- CANCEL and ALTER ------------------------------------------------------------------

CancelStatementParser::~CancelStatementParser() = default;
bool CancelStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::CANCEL, "CANCEL");
}
NodePtr CancelStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<CancelStatement>(scope);
  while (const Token* token = scope.next()) {
    // Comes before the at_end test so that the sentence's period is consumed here and not left
    // behind.
    if (token->type == TokenType::PERIOD) {
      scope.consume_period();
      break;
    }
    if (scope.at_end()) break;
    // Commas are skipped wherever they stand, so CANCEL A, B and CANCEL A B name the same two
    // programs.
    if (token->type == TokenType::COMMA) {
      scope.take();
    } else if (is_name_token(*token) || token->type == TokenType::STRING_LITERAL) {
      // A data name keeps its qualifiers and subscript; a literal names the
      // program as written, like CALL's literal operands.
      node->add_program_name(consume_one_operand(lexeme_feed));
    } else {
      // Anything that cannot name a program ends the list and stays in the stream.
      break;
    }
  }
  return node;
}

AlterStatementParser::~AlterStatementParser() = default;
bool AlterStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::ALTER, "ALTER");
}
NodePtr AlterStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<AlterStatement>(scope);
  // One pass reads one pair: ALTER A TO PROCEED TO B C TO D adds (A, B) and then (C, D).
  while (const Token* token = scope.next()) {
    if (scope.at_period()) {
      scope.consume_period();
      break;
    }
    // Each pair is "name TO [PROCEED TO] name", either name qualified by
    // its section; a name without TO after it is no part of the ALTER (the
    // next paragraph's header when the period is missing).
    if (!is_procedure_name_token(token) || scope.at_paragraph_header()) break;
    const ITokenStream& feed = scope.feed();
    // Looks from offset 1, just past the name, over any qualifiers: in P OF S TO Q it reaches TO.
    // Nothing has been consumed at this point, so a name that fails the test is still whole for
    // the next reader.
    if (!upper_is(keyword_text(peek_past_noise(feed, skip_qualifiers_ahead(feed, 1)).first), "TO"))
      break;
    std::string from = consume_procedure_name(lexeme_feed).value_or(token->value);
    if (!scope.take_word("TO")) break;
    // The second TO is accepted only after PROCEED, so A TO B and A TO PROCEED TO B give the same
    // pair.
    if (scope.take_word("PROCEED")) scope.take_word("TO");
    if (scope.at_period() || scope.next()->type == TokenType::EOF_) break;
    std::optional<std::string> to = consume_procedure_name(lexeme_feed);
    // A pair without its second name is dropped as a whole, so the node holds no half alteration.
    // The words already read stay consumed.
    if (!to) break;
    node->add_alteration(from, *to);
  }
  return node;
}

// --- GENERATE, RELEASE, RETURN ------------------------------------------------------------

GenerateStatementParser::~GenerateStatementParser() = default;
bool GenerateStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::GENERATE, "GENERATE");
}
NodePtr GenerateStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<GenerateStatement>(scope);
  if (auto name = take_operand(scope)) node->set_report_name(*name);
  scope.consume_period();
  return node;
}

ReleaseStatementParser::~ReleaseStatementParser() = default;
bool ReleaseStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::RELEASE, "RELEASE");
}
NodePtr ReleaseStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<ReleaseStatement>(scope);
  if (auto name = take_operand(scope)) node->set_record_name(*name);
  // Tested whether or not a record name was read, so FROM and its operand are not lost when the
  // name is missing.
  if (scope.take_word("FROM")) {
    if (auto source = take_operand(scope)) node->set_from_source(*source);
  }
  scope.consume_period();
  return node;
}

ReturnStatementParser::~ReturnStatementParser() = default;
bool ReturnStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::RETURN, "RETURN");
}

// AT END and NOT AT END bodies end like every phrase body, and also at the
// next phrase's NOT and at OTHERWISE.
StatementList ReturnStatementParser::_parse_clause_stmts(StatementScope& scope) {
  // parse relies on these words still being in the stream after a body: its loop takes END-RETURN
  // to close the statement and tests NOT as the start of the next phrase.
  return collect_clause_stmts(scope, {"NOT", "END-RETURN", "OTHERWISE"});
}

NodePtr ReturnStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<ReturnStatement>(scope);
  if (auto name = take_operand(scope)) node->set_file_name(*name);
  // An optional word that leaves no trace in the node.
  scope.take_word("RECORD");
  if (scope.take_word("INTO")) {
    if (auto target = take_operand(scope)) node->set_into_target(*target);
  }
  // A phrase read already, or AT END after NOT AT END, belongs to a
  // statement around this one (a RETURN or READ whose AT END holds it).
  bool at_end_read = false;
  // Together the two flags allow AT END once, then NOT AT END once, or NOT AT END by itself. They
  // are set when a phrase begins, so a phrase with an empty body counts as read.
  bool not_at_end_read = false;
  while (const Token* token = scope.next()) {
    if (token->type == TokenType::PERIOD) {
      scope.consume_period();
      break;
    }
    if (scope.consume_end("END-RETURN")) {
      scope.consume_period();
      break;
    }
    // Its own NOT AT END first: a RETURN in a READ's AT END takes it. AT
    // may be left out: RETURN F END GO TO P.
    if (scope.at_word("AT") || scope.at_word("END")) {
      // Breaks before anything is taken. In RETURN S NOT AT END ... AT END ... the second phrase
      // is still complete, with its AT, when control goes back to the enclosing statement.
      if (at_end_read || not_at_end_read) break;
      at_end_read = true;
      scope.take_word("AT");
      if (scope.take_word("END")) {
        // Announced before the body is read: this RETURN can still take a NOT AT END afterwards.
        // The NOT AT END branch passes an empty list, as no further phrase of this statement may
        // follow it.
        scope.continue_with({Continuation::kNotAtEnd});
        StatementList body = _parse_clause_stmts(scope);
        // An empty body is not stored, so AT END without statements leaves the node as if the
        // phrase had not been written.
        if (!body.empty()) node->set_at_end_clause(std::move(body));
      }
    } else if (continuation_at(scope.feed()) == Continuation::kNotAtEnd) {
      // A second NOT AT END is left unread for a statement around this one.
      if (not_at_end_read) break;
      not_at_end_read = true;
      // Takes NOT. AT is optional here as well, but without END no body is read.
      scope.take();
      scope.take_word("AT");
      if (scope.take_word("END")) {
        scope.continue_with({});
        StatementList body = _parse_clause_stmts(scope);
        if (!body.empty()) node->set_not_at_end_clause(std::move(body));
      }
    } else {
      // A word that opens no phrase is skipped, unless the scope reports the end of the statement.
      // Skipping keeps the loop moving towards a later phrase or END-RETURN.
      if (scope.at_end()) break;
      scope.take();
      continue;
    }
    // A period inside a nested body can end the whole sentence. Without this test the loop would
    // go on and read the next sentence as part of this RETURN.
    if (scope.sentence_closed()) break;
  }
  return node;
}

// --- USE ----------------------------------------------------------------------------------

UseStatementParser::~UseStatementParser() = default;
bool UseStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::USE, "USE");
}
NodePtr UseStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<UseStatement>(scope);
  // GLOBAL is recognised only directly after USE; the loop below has no branch that sets the flag.
  if (scope.take_word("GLOBAL")) node->set_global(true);
  while (const Token* token = scope.next()) {
    if (token->type == TokenType::PERIOD) {
      scope.consume_period();
      break;
    }
    if (scope.at_end()) break;
    // Upper-cased for the keyword tests only; file names are stored from the token as spelled in
    // the source.
    const std::string word = token_value_upper(token);
    if (word == "EXCEPTION") {
      node->set_use_type(UseType::EXCEPTION);
    } else if (word == "ERROR") {
      node->set_use_type(UseType::ERROR);
    } else if (word == "DEBUGGING") {
      node->set_use_type(UseType::DEBUGGING);
    } else if (word == "INPUT" || word == "OUTPUT" || word == "I-O" || word == "EXTEND") {
      // Open modes go into the same list as file names, in upper case. A user of the node has to
      // tell INPUT, OUTPUT, I-O and EXTEND from real files by their text.
      node->add_file_name(word);
    } else if (word == "AFTER" || word == "BEFORE" || word == "STANDARD" || word == "PROCEDURE" ||
               word == "ON") {
      // noise words of the USE phrase
    } else if (word == "FOR" || word == "ALL" || word == "PROCEDURES" || word == "REFERENCES" ||
               word == "OF") {
      // the reserved words of USE FOR DEBUGGING ON ALL PROCEDURES / ALL
      // REFERENCES OF: no file is named
    } else if (token->type == TokenType::IDENTIFIER) {
      // Reached only by identifiers that are none of the words above. Tokens of other kinds, such
      // as commas, fall through and are skipped.
      node->add_file_name(token->value);
    }
    // Every branch, the empty ones included, must reach this take, because nothing else in the
    // chain moves the cursor. A continue in a branch would repeat the same token forever.
    scope.take();
  }
  return node;
}

// --- COMMIT and ROLLBACK ---------------------------------------------------------------------

CommitStatementParser::~CommitStatementParser() = default;
bool CommitStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::COMMIT, "COMMIT");
}
NodePtr CommitStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<CommitStatement>(scope);
  // WORK is consumed but not recorded: COMMIT and COMMIT WORK give the same node, whereas ROLLBACK
  // below keeps the difference.
  scope.take_word("WORK");
  scope.consume_period();
  return node;
}

RollbackStatementParser::~RollbackStatementParser() = default;
bool RollbackStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::ROLLBACK, "ROLLBACK");
}
NodePtr RollbackStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = node_at<RollbackStatement>(scope);
  // The flag is touched only when the word is present, so a plain ROLLBACK keeps the node's
  // initial value.
  if (scope.take_word("WORK")) node->set_rollback_work(true);
  scope.consume_period();
  return node;
}

}  // namespace korvane::parsers::statements
