// The source-format decision and the tokenize pipeline: the parser front
// end's road (detection, normalisation, free-form lexing) plus the comment
// lines put back.

#include <string>
#include <string_view>

#include "korvane/parser_source.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/support/text.hpp"

namespace korvane {

namespace {

// Declared ahead because _tokenize_source calls it before its body, which stands in the reopened
// unnamed namespace further down.
std::vector<Token> comment_tokens(const std::vector<std::string_view>& physical_lines,
                                  const std::vector<std::string_view>& lines);

// Lexes the source as it stands. tokenize() has to run before the two lists are taken, since it is
// the run that fills them.
TokenizeResult lex_direct(std::string_view source, std::string_view filename, DialectType dialect,
                          bool free_form) {
  CobolLexer lexer{std::string(source), std::string(filename), dialect, free_form};
  TokenizeResult result;
  result.tokens = std::move(lexer.tokenize());
  result.errors = std::move(lexer.get_errors());
  result.warnings = std::move(lexer.get_warnings());
  return result;
}

}  // namespace

SourceFormat _decide_source_format(std::string_view source, bool free_form,
                                   std::optional<bool> preprocess_fixed) {
  SourceFormat format;
  // An unset preprocess_fixed also compares unequal to true, so free_form wins unless the caller
  // explicitly asks for fixed-format preprocessing.
  if (free_form && preprocess_fixed != true) return format;
  // Detection looks at the source when preprocess_fixed is unset; a given value is taken as it is.
  format.normalise =
      preprocess_fixed.has_value() ? *preprocess_fixed : preprocess::_detect_fixed_format(source);
  // With free_form false, an explicit preprocess_fixed=false gives lex_free=false, so the text is
  // lexed as fixed. When detection finds no fixed format, lex_free becomes true instead.
  if (!format.normalise) format.lex_free = preprocess_fixed.has_value() ? free_form : true;
  return format;
}

TokenizeResult _tokenize_source(std::string_view source, std::string_view filename,
                                DialectType dialect, bool free_form, bool keep_comments,
                                std::optional<bool> preprocess_fixed) {
  const SourceFormat format = _decide_source_format(source, free_form, preprocess_fixed);
  // keep_comments plays no part on this road; it is used for normalised text below.
  if (!format.normalise) return lex_direct(source, filename, dialect, format.lex_free);

  // The entries are views into `source`, which must therefore outlive every use of them here.
  const std::vector<std::string_view> physical = support::splitlines_view(source);
  TokenizeResult result;
  std::vector<std::string> normalize_warnings;
  std::string normalized;
  try {
    normalized = preprocess::normalize_fixed_format(physical, &normalize_warnings);
  } catch (const preprocess::FixedFormatError& e) {
    const int line = physical.empty() ? 1 : static_cast<int>(physical.size());
    result.errors.emplace_back(e.what(), SourceLocation(line, 1, 1));
    // The failed pass may already have added warnings. They are dropped because the second pass,
    // run with its last argument false, collects them again.
    normalize_warnings.clear();
    normalized = preprocess::normalize_fixed_format(physical, &normalize_warnings, false);
  }

  // The text is moved into the lexer, so `normalized` must not be read after this; the comment
  // pairing uses lexer.lines instead.
  CobolLexer lexer{std::move(normalized), std::string(filename), dialect, true};
  lexer.tokenize();
  if (keep_comments)
    result.tokens =
        _merge_comment_tokens(std::move(lexer.tokens), comment_tokens(physical, lexer.lines));
  else
    result.tokens = std::move(lexer.tokens);
  // A normalisation error is already in the list and stays first, which makes it the one
  // tokenize_cobol throws.
  for (auto& e : lexer.errors) result.errors.push_back(std::move(e));
  result.warnings = std::move(normalize_warnings);
  for (auto& w : lexer.warnings) result.warnings.push_back(std::move(w));
  return result;
}

std::vector<Token> tokenize_cobol(std::string_view source, std::string_view filename,
                                  DialectType dialect, bool free_form, bool keep_comments) {
  TokenizeResult r = _tokenize_source(source, filename, dialect, free_form, keep_comments);
  // Throws the first error and drops the others; the warnings are not passed on either.
  if (!r.errors.empty()) throw r.errors.front();
  return std::move(r.tokens);
}

std::vector<Token> _fixed_format_comment_tokens(const std::vector<std::string_view>& physical_lines,
                                                std::string_view normalized) {
  return comment_tokens(physical_lines, support::splitlines_view(normalized));
}

namespace {
// The result is in ascending line order, which _merge_comment_tokens relies on.
std::vector<Token> comment_tokens(const std::vector<std::string_view>& physical_lines,
                                  const std::vector<std::string_view>& lines) {
  // Pass 1: one entry per line that normalisation blanks; empty for a short
  // line, the comment text for a comment line.
  std::vector<std::optional<std::string>> placeholders;
  for (std::string_view raw : physical_lines) {
    while (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    // Lives outside the `if` because `line` may be a view into it for the rest of the iteration.
    std::string expanded;
    std::string_view line = raw;
    if (raw.find('\t') != std::string_view::npos) {
      expanded = support::expandtabs(raw, 8);
      line = expanded;
    }
    const bool ascii = support::is_ascii(line);
    const std::size_t length = ascii ? line.size() : support::cp_length(line);
    if (length < static_cast<std::size_t>(FF_AREA_A)) {
      // The empty entry yields no token but still uses up one blank line, which keeps the later
      // comments paired with their own lines.
      placeholders.emplace_back(std::nullopt);
      continue;
    }
    const std::size_t ind_at = ascii ? FF_INDICATOR : support::cp_offset(line, FF_INDICATOR);
    const char ind = line[ind_at];
    if (ind == '/') {
      placeholders.emplace_back("/ PAGE BREAK");
    } else if (preprocess::is_comment_indicator(static_cast<unsigned char>(ind))) {
      // The text starts at the indicator itself and is cut at FF_LINE_END. For non-ASCII lines
      // both columns are converted to byte offsets first.
      std::string_view area = ascii ? line.substr(FF_INDICATOR, FF_LINE_END - FF_INDICATOR)
                                    : std::string_view(line).substr(
                                          ind_at, support::cp_offset(line, FF_LINE_END) - ind_at);
      placeholders.emplace_back(std::string(support::rstrip(area)));
    }
  }

  // Pass 2: pair the entries with the empty lines of the normalised text.
  std::vector<Token> comments;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty()) continue;
    if (cursor >= placeholders.size()) break;
    const auto& entry = placeholders[cursor++];
    if (entry)
      comments.emplace_back(TokenType::COMMENT, *entry,
                            SourceLocation(static_cast<int>(i) + 1, FF_INDICATOR + 1, 1));
  }
  return comments;
}
}  // namespace

std::vector<Token> _merge_comment_tokens(std::vector<Token> tokens,
                                         const std::vector<Token>& comments) {
  if (comments.empty()) return tokens;
  std::vector<Token> merged;
  merged.reserve(tokens.size() + comments.size());
  std::size_t next = 0;
  for (Token& t : tokens) {
    while (next < comments.size() && comments[next].location.line < t.location.line)
      merged.push_back(comments[next++]);
    merged.push_back(std::move(t));
  }
  while (next < comments.size()) merged.push_back(comments[next++]);
  return merged;
}

}  // namespace korvane
