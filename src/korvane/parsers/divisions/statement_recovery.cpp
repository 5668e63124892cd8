/*
 * Reports and steps over statement text that could not be parsed, so that parsing can go on after
 * it. A failure reaches handle_statement_error, which records it with the host and then either
 * throws or moves the token stream on through skip_to_next_statement. Foreign exceptions can first
 * be turned into a ParseError by wrap_unexpected, and dropped tokens are announced by
 * warn_unsupported_statement. Host and parser registry are looked up through the owner at the time
 * of use, and each step copes with their absence.
 */
#include "korvane/parsers/divisions/statement_recovery.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "korvane/core/division_base.hpp"
#include "korvane/parsers/divisions/procedure_headers.hpp"
#include "korvane/support/logger.hpp"
#include "korvane/support/pyrepr.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::divisions {

namespace {

// Leftovers of a statement that was already given up: warn_unsupported_statement stays silent on
// these words.
constexpr std::string_view kStrayMarkers[] = {
    "ELSE",         "END-ACCEPT",   "END-ADD",     "END-CALL",     "END-COMPUTE",
    "END-DELETE",   "END-DISPLAY",  "END-DIVIDE",  "END-EVALUATE", "END-IF",
    "END-JSON",     "END-MULTIPLY", "END-PERFORM", "END-READ",     "END-RETURN",
    "END-REWRITE",  "END-SEARCH",   "END-START",   "END-STRING",   "END-SUBTRACT",
    "END-UNSTRING", "END-WRITE",    "END-XML",     "THEN",         "WHEN"};

// Membership only selects the wording of the warning; a word in neither table is still reported,
// as unparsed tokens.
constexpr std::string_view kUnsupportedVerbs[] = {
    "CHAIN",    "DISABLE", "ENABLE",  "ENTER",    "EXAMINE",   "EXECUTE",  "EXHIBIT", "GOTO",
    "INITIATE", "NOTE",    "PURGE",   "RAISE",    "READY",     "RECEIVE",  "RECOVER", "RESET",
    "RESUME",   "SEND",    "SERVICE", "SUPPRESS", "TERMINATE", "TRANSFORM"};

static_assert(std::size(kStrayMarkers) == 25);
static_assert(std::size(kUnsupportedVerbs) == 22);
// The build stops when a word is added out of order. Equal neighbours still pass, so a duplicate
// shows up only through the counts above.
static_assert(std::is_sorted(std::begin(kStrayMarkers), std::end(kStrayMarkers)));
static_assert(std::is_sorted(std::begin(kUnsupportedVerbs), std::end(kUnsupportedVerbs)));

const support::Logger& recovery_log() {
  // Looked up on the first call rather than during static initialisation, then reused.
  static const support::Logger& logger =
      support::get_logger("korvane.parsers.divisions.statement_recovery");
  return logger;
}

bool is_filler(TokenType type) {
  for (TokenType filler : StatementRecoveryHandler::FILLER_TOKEN_TYPES) {
    if (type == filler) return true;
  }
  return false;
}

}  // namespace

// constinit makes the build fail unless the tables are constant-initialised, so code running
// during static initialisation can already use them.
constinit const statements::WordTable STRAY_MARKERS(kStrayMarkers);
constinit const statements::WordTable UNSUPPORTED_VERBS(kUnsupportedVerbs);

IRecoveryOwner::~IRecoveryOwner() = default;

void StatementRecoveryHandler::warn_unsupported_statement(const Token* token) const {
  const std::string word = token ? support::upper(token->value) : std::string();
  if (word.empty() || STRAY_MARKERS.contains(word)) return;
  std::string line_part;
  if (token->location.line != 0) line_part = " at line " + std::to_string(token->location.line);
  std::string message;
  if (UNSUPPORTED_VERBS.contains(word)) {
    message = "Unsupported statement '" + word + "'" + line_part +
              " skipped: no parser is registered for this verb; its tokens were discarded up to "
              "the next statement boundary";
  } else {
    message = "Unparsed tokens starting at '" + word + "'" + line_part +
              " skipped: clause or statement not fully supported; content dropped from the AST "
              "up to the next statement boundary";
  }
  core::IDivisionHost* host = _parser ? _parser->recovery_host() : nullptr;
  // The log is the fallback, used when there is no host or when the host's add_warning returns
  // false.
  if (host == nullptr || !host->add_warning(message)) recovery_log().warning(message);
}

// Returns the error instead of throwing it. Without a token, line, column and location stay empty.
ParseError StatementRecoveryHandler::wrap_unexpected(const std::exception& exc,
                                                     const Token* token) const {
  std::optional<SourceLocation> location;
  if (token) location = token->location;
  return ParseError(std::string("Unexpected error parsing statement: ") + exc.what(),
                    location ? std::optional<int>(location->line) : std::nullopt,
                    location ? std::optional<int>(location->column) : std::nullopt, location);
}

void StatementRecoveryHandler::handle_statement_error(const ParseError& error, const Token* token,
                                                      core::ITokenStream& lexeme_feed,
                                                      std::exception_ptr in_flight) const {
  if (recovery_log().enabled_for(support::LogLevel::DEBUG)) {
    const std::string line = token ? std::to_string(token->location.line) : "None";
    const std::string value = token ? support::py_repr(token->value) : "None";
    recovery_log().debug("Statement error at line " + line + " (token " + value +
                         "): " + error.what());
  }
  core::IDivisionHost* host = _parser ? _parser->recovery_host() : nullptr;
  // Recording comes before the mode check, so an error thrown under FAIL_FAST is already with the
  // host. The flag keeps one from being added twice.
  if (host != nullptr && !error._already_recorded) host->add_error(error);
  // Without a host the mode is empty, which compares unequal to FAIL_FAST, so recovery goes ahead.
  const std::optional<ErrorRecoveryMode> mode =
      host ? host->error_recovery() : std::optional<ErrorRecoveryMode>();
  if (mode == ErrorRecoveryMode::FAIL_FAST) {
    recovery_log().debug("FAIL_FAST: re-raising statement error");
    // Rethrowing the pointer keeps the exception's original type; `throw error` copies it as a
    // plain ParseError.
    if (in_flight) std::rethrow_exception(in_flight);
    throw error;
  }
  recovery_log().debug("COLLECT_ALL: recovering past failed statement");
  skip_to_next_statement(lexeme_feed);
}

// A period is consumed, while a header or a verb with a parser is left for the caller. If the
// cursor already stands on such a verb nothing is consumed, so a caller that loops must have moved
// past the failed verb itself.
void StatementRecoveryHandler::skip_to_next_statement(core::ITokenStream& lexeme_feed) const {
  bool at_call_start = true;
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) return;
    if (token->value == ".") {
      lexeme_feed.consume();
      return;
    }
    // Headers are looked for only until the first non-filler token is skipped. After that, a word
    // shaped like a header is taken as part of the failed statement.
    if (at_call_start && is_paragraph_or_section_start(lexeme_feed)) return;
    if (!token->value.empty() && is_statement_keyword(token->value)) {
      const core::IStatementParserRegistry* registry =
          _parser ? _parser->recovery_registry() : nullptr;
      // A keyword for which no parser is found is skipped like other text; with no registry, that
      // goes for every keyword.
      if (registry != nullptr && registry->find_parser(lexeme_feed) != nullptr) return;
    }
    lexeme_feed.consume();
    if (!is_filler(token->type)) at_call_start = false;
  }
}

}  // namespace korvane::parsers::divisions
