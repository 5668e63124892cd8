// parse_cobol: the road from source text to tokens, and the host parser's
// reporting side.

#include "korvane/parser.hpp"

#include <sys/resource.h>

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "korvane/parser_source.hpp"
#include "korvane/parsers/divisions/procedure.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/preprocess/word_swap.hpp"
#include "korvane/support/text.hpp"

namespace korvane {

namespace {

double peak_memory_mb() {
  struct rusage usage {};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
  // ru_maxrss is in KiB on Linux.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct LexedSource {
  std::vector<Token> tokens;
  std::vector<ParseError> errors;
  std::vector<std::string> warnings;
  std::int64_t lines = 0;
};

// Detection and normalisation exactly as the tokenize pipeline does them,
// with the source-directive step between normalisation and lexing.
LexedSource lex_source(std::string_view source, std::string_view filename, DialectType dialect,
                       bool free_form, std::optional<bool> preprocess_fixed) {
  LexedSource out;
  const std::vector<std::string_view> physical = support::splitlines_view(source);
  out.lines = static_cast<std::int64_t>(physical.size());

  const auto [normalise, lex_free] = _decide_source_format(source, free_form, preprocess_fixed);

  std::string text;
  if (normalise) {
    try {
      text = preprocess::normalize_fixed_format(physical, &out.warnings);
    } catch (const preprocess::FixedFormatError& e) {
      const int line = physical.empty() ? 1 : static_cast<int>(physical.size());
      out.errors.emplace_back(e.what(), line, 1, models::SourceLocation(line, 1, 1));
      out.warnings.clear();
      text = preprocess::normalize_fixed_format(physical, &out.warnings, false);
    }
  } else {
    text = std::string(source);
  }
  text = _apply_source_directives(std::move(text), out.warnings);

  CobolLexer lexer{std::move(text), std::string(filename), dialect, lex_free};
  lexer.tokenize();
  out.tokens = _parser_tokens(std::move(lexer.tokens));
  for (const LexerError& e : lexer.errors) {
    ParseError error = e;
    error.location = e.location;
    out.errors.push_back(std::move(error));
  }
  for (auto& w : lexer.warnings) out.warnings.push_back(std::move(w));
  return out;
}

}  // namespace

std::string _apply_source_directives(std::string text, std::vector<std::string>& warnings) {
  // COPY statements that reached the parser were not expanded; blanking them
  // first keeps their REPLACING pseudo-text away from the REPLACE scanner.
  text = preprocess::strip_unexpanded_copy_statements(text, &warnings);
  return preprocess::apply_word_swaps(text, &warnings);
}

std::vector<Token> _parser_tokens(std::vector<Token> tokens) {
  std::vector<Token> kept;
  kept.reserve(tokens.size());
  for (Token& t : tokens) {
    if (t.type == TokenType::WHITESPACE || t.type == TokenType::COMMENT) continue;
    kept.push_back(std::move(t));
  }
  return kept;
}

ParseResult parse_cobol(std::string_view source, std::string_view filename, DialectType dialect,
                        ErrorRecoveryMode error_recovery, bool free_form,
                        std::optional<bool> preprocess_fixed) {
  const auto started = std::chrono::steady_clock::now();
  ParseResult result;
  LexedSource lexed = lex_source(source, filename, dialect, free_form, preprocess_fixed);
  result.statistics.lines_processed = lexed.lines;
  result.statistics.tokens_processed = static_cast<std::int64_t>(lexed.tokens.size());

  Korvane host(std::string(filename), dialect, error_recovery);
  host.errors = std::move(lexed.errors);
  host.warnings = std::move(lexed.warnings);
  core::TokenStream stream(std::move(lexed.tokens));
  try {
    result.ast = host.parse(stream);
  } catch (const ParseError& e) {
    // FAIL_FAST: the error is on record; the parse yields no program.
    result.ast = nullptr;
  } catch (const std::exception& e) {
    // A fault below the drivers: kept as the parse's last error.
    host.errors.emplace_back(std::string("Unexpected error while parsing: ") + e.what());
    result.ast = nullptr;
  }
  result.errors = std::move(host.errors);
  result.warnings = std::move(host.warnings);
  result.success = result.ast != nullptr && result.errors.empty();
  result.statistics.parse_time_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.statistics.memory_peak_mb = peak_memory_mb();
  return result;
}

// --- Host: reporting ----------------------------------------------------------------------

Korvane::Korvane(std::string filename_, DialectType dialect_, ErrorRecoveryMode error_recovery_)
    : filename(std::move(filename_)), dialect(dialect_), _error_recovery(error_recovery_) {}

Korvane::~Korvane() = default;

models::NodePtr Korvane::parse_statement() {
  if (_stream == nullptr) return nullptr;
  _skip_layout(*_stream);
  if (_at_end(*_stream)) return nullptr;
  const core::StatementParserRegistry* registry =
      parsers::divisions::ProcedureDivisionParser::SHARED_REGISTRY();
  if (registry == nullptr) return nullptr;
  const core::IStatementParser* parser = registry->find_parser(*_stream);
  if (parser == nullptr) return nullptr;
  return parser->parse(*_stream);
}

std::optional<ParseError> Korvane::create_error(
    const std::string& message, const std::optional<models::SourceLocation>& location) {
  if (location) return ParseError(message, location->line, location->column, location);
  return ParseError(message);
}

void Korvane::add_error(const ParseError& error) { errors.push_back(error); }

bool Korvane::add_warning(const std::string& message) {
  warnings.push_back(message);
  return true;
}

void Korvane::record_failure(const ParseError& error) {
  // The statement recovery records an error before raising it again in
  // FAIL_FAST mode, without marking it; it is the last one on record then.
  const bool on_record =
      error._already_recorded || (!errors.empty() && errors.back().text() == error.text() &&
                                  errors.back().message() == error.message());
  if (!on_record) errors.push_back(error);
  if (_error_recovery == ErrorRecoveryMode::FAIL_FAST) {
    ParseError again = error;
    again._already_recorded = true;
    throw again;
  }
}

}  // namespace korvane
