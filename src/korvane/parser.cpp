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
// `owned`, when given, holds `source` and is released (or moved from) once
// the text to lex is made.
LexedSource lex_source(std::string_view source, std::string_view filename, DialectType dialect,
                       bool free_form, std::optional<bool> preprocess_fixed,
                       std::string* owned = nullptr) {
  LexedSource out;
  std::vector<std::string_view> physical;
  const auto [normalise, lex_free] =
      _decide_source_format(source, free_form, preprocess_fixed, physical);
  out.lines = static_cast<std::int64_t>(physical.size());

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
  } else if (owned != nullptr) {
    text = std::move(*owned);
  } else {
    text = std::string(source);
  }
  // Neither the lines nor an owned source are read past this point.
  std::vector<std::string_view>().swap(physical);
  if (owned != nullptr) std::string().swap(*owned);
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
  preprocess::strip_unexpanded_copy_statements_in_place(text, &warnings);
  preprocess::apply_word_swaps_in_place(text, &warnings);
  return text;
}

namespace {

bool is_exec_word(const Token& t) {
  return t.type == TokenType::EXEC ||
         (t.value.size() == 4 && support::iequals_ascii(t.value, "EXEC"));
}

bool is_end_exec_word(const Token& t) {
  return t.type == TokenType::END_EXEC ||
         (t.value.size() == 8 && support::iequals_ascii(t.value, "END-EXEC"));
}

// A comma or semicolon followed by a space, a line end or nothing separates
// like a space. One written against the next word (123,45, ZZ,ZZ9) is text.
bool is_separator_punctuation(const std::vector<Token>& tokens, std::size_t i) {
  const Token& t = tokens[i];
  if (t.type != TokenType::COMMA && t.type != TokenType::SEMICOLON) return false;
  if (t.value != "," && t.value != ";") return false;
  if (i + 1 >= tokens.size()) return true;
  const Token& next = tokens[i + 1];
  if (next.type == TokenType::WHITESPACE || next.type == TokenType::NEWLINE ||
      next.type == TokenType::COMMENT || next.type == TokenType::EOF_)
    return true;
  return next.location.line != t.location.line || next.location.column > t.location.column + 1;
}

bool is_number_token(const Token& t) {
  return t.type == TokenType::NUMERIC_LITERAL || t.type == TokenType::LEVEL_NUMBER;
}

bool is_layout_kind(TokenType type) {
  return type == TokenType::WHITESPACE || type == TokenType::NEWLINE ||
         type == TokenType::COMMENT || type == TokenType::CONTINUATION;
}

// DECIMAL-POINT IS COMMA anywhere before the tokens' end.
bool decimal_point_is_comma(const std::vector<Token>& tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // The length test first: this runs on every token of every parse.
    if (tokens[i].value.size() != 13 || !support::iequals_ascii(tokens[i].value, "DECIMAL-POINT"))
      continue;
    std::size_t j = i + 1;
    auto next_word = [&]() -> const Token* {
      while (j < tokens.size() && is_layout_kind(tokens[j].type)) ++j;
      return j < tokens.size() ? &tokens[j] : nullptr;
    };
    const Token* word = next_word();
    if (word != nullptr && support::iequals_ascii(word->value, "IS")) {
      ++j;
      word = next_word();
    }
    if (word != nullptr && support::iequals_ascii(word->value, "COMMA")) return true;
  }
  return false;
}

bool written_against(const Token& left, const Token& right) {
  return left.location.line == right.location.line &&
         right.location.column ==
             left.location.column + static_cast<int>(support::cp_length(left.value));
}

}  // namespace

std::vector<Token> _parser_tokens(std::vector<Token> tokens) {
  // With DECIMAL-POINT IS COMMA, 123,45 is one number.
  if (decimal_point_is_comma(tokens)) {
    std::vector<Token> merged;
    merged.reserve(tokens.size());
    bool in_exec_block = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      Token& t = tokens[i];
      if (in_exec_block) {
        if (is_end_exec_word(t)) in_exec_block = false;
      } else if (is_exec_word(t)) {
        in_exec_block = true;
      } else if (is_number_token(t) && i + 2 < tokens.size() &&
                 tokens[i + 1].type == TokenType::COMMA && is_number_token(tokens[i + 2]) &&
                 written_against(t, tokens[i + 1]) &&
                 written_against(tokens[i + 1], tokens[i + 2]) &&
                 t.value.find_first_of(".,") == std::string::npos) {
        Token number(TokenType::NUMERIC_LITERAL, t.value + "," + tokens[i + 2].value, t.location);
        number.location.length = static_cast<int>(support::cp_length(number.value));
        merged.push_back(std::move(number));
        i += 2;
        continue;
      }
      merged.push_back(std::move(t));
    }
    tokens = std::move(merged);
  }
  // Kept tokens move down in place: a second token vector would double the
  // largest allocation of a parse. Only tokens at or after `i` are read, and
  // the write position never passes it.
  std::size_t kept = 0;
  // Separators go here, once, so no parser meets them. Embedded SQL and CICS
  // keep theirs (their own grammar), and so do parenthesised lists, where
  // the comma splits function arguments and subscripts.
  bool in_exec = false;
  int depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    Token& t = tokens[i];
    if (t.type == TokenType::WHITESPACE || t.type == TokenType::COMMENT) continue;
    if (in_exec) {
      if (is_end_exec_word(t)) in_exec = false;
    } else if (is_exec_word(t)) {
      in_exec = true;
    } else if (t.type == TokenType::LEFT_PAREN) {
      ++depth;
    } else if (t.type == TokenType::RIGHT_PAREN) {
      if (depth > 0) --depth;
    } else if (t.type == TokenType::PERIOD) {
      depth = 0;
    } else if (depth == 0 && is_separator_punctuation(tokens, i)) {
      continue;
    }
    if (kept != i) tokens[kept] = std::move(t);
    ++kept;
  }
  tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(kept), tokens.end());
  return tokens;
}

namespace {

ParseResult parse_source(std::string_view source, std::string* owned, std::string_view filename,
                         DialectType dialect, ErrorRecoveryMode error_recovery, bool free_form,
                         std::optional<bool> preprocess_fixed) {
  const auto started = std::chrono::steady_clock::now();
  ParseResult result;
  LexedSource lexed = lex_source(source, filename, dialect, free_form, preprocess_fixed, owned);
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

}  // namespace

ParseResult parse_cobol(std::string_view source, std::string_view filename, DialectType dialect,
                        ErrorRecoveryMode error_recovery, bool free_form,
                        std::optional<bool> preprocess_fixed) {
  return parse_source(source, nullptr, filename, dialect, error_recovery, free_form,
                      preprocess_fixed);
}

ParseResult parse_cobol(std::string&& source, std::string_view filename, DialectType dialect,
                        ErrorRecoveryMode error_recovery, bool free_form,
                        std::optional<bool> preprocess_fixed) {
  return parse_source(source, &source, filename, dialect, error_recovery, free_form,
                      preprocess_fixed);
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
