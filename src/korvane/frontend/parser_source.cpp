// The source-format decision and the tokenize pipeline: the parser front
// end's road (detection, normalisation, free-form lexing) plus the comment
// lines put back.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/frontend/parser_source.hpp"
#include "korvane/preprocess/conditional_compilation.hpp"
#include "korvane/preprocess/copy_statement.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::frontend {

namespace {

// What normalisation makes of a physical line it blanks: true for a line
// shorter than the indicator area and for a comment line, whose text then
// goes to `comment`. Lines it keeps answer false.
bool blanked_line(std::string_view raw, std::optional<std::string>& comment, bool debugging_lines) {
  comment.reset();
  while (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
  std::string expanded;
  std::string_view line = raw;
  if (raw.find('\t') != std::string_view::npos) {
    expanded = support::expandtabs(raw, 8);
    line = expanded;
  }
  const bool ascii = support::is_ascii(line);
  const std::size_t length = ascii ? line.size() : support::cp_length(line);
  if (length < static_cast<std::size_t>(FF_AREA_A)) return true;
  const std::size_t ind_at = ascii ? FF_INDICATOR : support::cp_offset(line, FF_INDICATOR);
  const char ind = line[ind_at];
  if (ind == '/') {
    comment = "/ PAGE BREAK";
    return true;
  }
  std::string_view area = ascii
                              ? line.substr(FF_INDICATOR, FF_LINE_END - FF_INDICATOR)
                              : line.substr(ind_at, support::cp_offset(line, FF_LINE_END) - ind_at);
  // A TITLE, *CBL or *CONTROL directive goes as a comment line does.
  const bool title = ind == ' ' && (preprocess::is_title_directive(area.substr(1)) ||
                                    preprocess::is_listing_control_directive(area.substr(1)));
  if (!title && !preprocess::is_comment_indicator(static_cast<unsigned char>(ind))) return false;
  if (debugging_lines && (ind == 'D' || ind == 'd')) return false;
  comment = std::string(support::rstrip(area));
  return true;
}

Token comment_token(std::string text, std::size_t line_index) {
  return Token(TokenType::COMMENT, std::move(text),
               SourceLocation(static_cast<int>(line_index) + 1, FF_INDICATOR + 1, 1));
}

// Puts comment tokens among the lexer's tokens: each comment goes before
// the first token on a later line. It works a batch at a time, so one rule
// serves a whole token vector and a stream of lines.
class CommentMerger {
 public:
  // Hands out the comments in order, none when they run out.
  using Pull = std::function<std::optional<Token>()>;
  explicit CommentMerger(Pull pull) : pull_(std::move(pull)) { next_ = pull_(); }

  // True when some comment goes among or before `batch`.
  bool due(const std::vector<Token>& batch) const {
    if (!next_) return false;
    for (const Token& t : batch)
      if (next_->location.line < t.location.line) return true;
    return false;
  }
  // Moves `batch` to the end of `out` with the comments due before its tokens.
  void merge(std::vector<Token>& batch, std::vector<Token>& out) {
    for (Token& t : batch) {
      while (next_ && next_->location.line < t.location.line) take(out);
      out.push_back(std::move(t));
    }
  }
  // The comments after the last token.
  void drain(std::vector<Token>& out) {
    while (next_) take(out);
  }

 private:
  void take(std::vector<Token>& out) {
    out.push_back(std::move(*next_));
    next_ = pull_();
  }

  Pull pull_;
  std::optional<Token> next_;
};

// The comment lines of fixed-format source, read lazily: normalisation
// keeps the line count and blanks exactly the comment and short lines, so
// a comment's line in the normalised text is its physical line.
CommentMerger::Pull physical_comments(const std::vector<std::string_view>& physical,
                                      bool debugging_lines) {
  return [&physical, debugging_lines, next = std::size_t{0}]() mutable -> std::optional<Token> {
    std::optional<std::string> text;
    while (next < physical.size()) {
      const std::size_t i = next++;
      if (blanked_line(physical[i], text, debugging_lines) && text)
        return comment_token(std::move(*text), i);
    }
    return std::nullopt;
  };
}

// The listing directives (TITLE, *CBL, *CONTROL) of text that is lexed as it
// stands: their lines are blanked in `text` (a copy of `source`, made only
// when there is one) and come back as COMMENT tokens, as a fixed-format
// comment line does; the compiler, and the parse, leave them out of the
// program. `fixed_columns`: the lexer reads columns 8-72 of each line.
std::vector<Token> blank_listing_directives(std::string_view source, bool fixed_columns,
                                            std::string& text) {
  std::vector<Token> comments;
  if (preprocess::find_ascii_ci(source, "TITLE") == std::string_view::npos &&
      preprocess::find_ascii_ci(source, "*CBL") == std::string_view::npos &&
      preprocess::find_ascii_ci(source, "*CONTROL") == std::string_view::npos)
    return comments;
  std::size_t index = 0;
  for (std::size_t start = 0; start < source.size(); ++index) {
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t from = 0;
    if (fixed_columns) {
      // Columns 8-72 of a line with a blank indicator.
      const bool text_line = line.size() > FF_AREA_A && line[FF_INDICATOR] == ' ';
      line = line.substr(0, std::min<std::size_t>(line.size(), FF_LINE_END));
      from = text_line ? FF_AREA_A : line.size();
    }
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
    const std::string_view rest = line.substr(from);
    if (!rest.empty() &&
        (preprocess::is_title_directive(rest) || preprocess::is_listing_control_directive(rest))) {
      if (text.empty()) text.assign(source);
      for (std::size_t k = start + from; k < start + line.size(); ++k) text[k] = ' ';
      comments.emplace_back(
          TokenType::COMMENT, std::string(support::rstrip(rest)),
          SourceLocation(static_cast<int>(index) + 1,
                         static_cast<int>(support::cp_length(line.substr(0, from))) + 1, 1));
    }
    start = end + 1;
  }
  return comments;
}

// The front end's road, shared by the vector and the streaming entry
// points. With `sink` the tokens go there batch by batch; without, they
// land in result.tokens. The lexer's text lives in the lexer, which ends
// here: every token owns its value.
void tokenize_impl(std::string_view source, std::string_view filename, DialectType dialect,
                   bool free_form, bool keep_comments, std::optional<bool> preprocess_fixed,
                   const CobolLexer::TokenSink* sink, TokenizeResult& result) {
  KORVANE_PROFILE_FUNCTION();
  source = preprocess::without_byte_order_mark(source);
  std::string compiled;
  if (_apply_conditionals(source, compiled, result.warnings)) source = compiled;
  std::vector<std::string_view> physical;
  const SourceFormat format = _decide_source_format(source, free_form, preprocess_fixed, physical);
  if (!format.normalise) {
    const bool debugging_lines = !format.lex_free && preprocess::declares_debugging_mode(physical);
    std::vector<std::string_view>().swap(physical);
    std::string blanked;
    std::vector<Token> directives = blank_listing_directives(source, !format.lex_free, blanked);
    if (!directives.empty()) source = blanked;
    if (!keep_comments) directives.clear();
    CobolLexer lexer{std::string(source), std::string(filename), dialect, format.lex_free};
    lexer.debugging_lines = debugging_lines;
    if (sink && directives.empty()) {
      lexer.tokenize_each(*sink);
    } else if (sink) {
      CommentMerger comments(
          [&directives, next = std::size_t{0}]() mutable -> std::optional<Token> {
            if (next >= directives.size()) return std::nullopt;
            return std::move(directives[next++]);
          });
      std::vector<Token> merged;
      lexer.tokenize_each([&](std::vector<Token>& batch) {
        if (!comments.due(batch)) return (*sink)(batch);
        merged.clear();
        comments.merge(batch, merged);
        (*sink)(merged);
      });
      merged.clear();
      comments.drain(merged);
      if (!merged.empty()) (*sink)(merged);
    } else {
      result.tokens = _merge_comment_tokens(std::move(lexer.tokenize()), directives);
    }
    result.errors = std::move(lexer.get_errors());
    for (auto& w : lexer.get_warnings()) result.warnings.push_back(std::move(w));
    return;
  }

  std::vector<std::string> normalize_warnings;
  NormalisedSource normalised = _normalise_source(physical, format, normalize_warnings);
  if (normalised.error)
    result.errors.emplace_back(normalised.error->first,
                               SourceLocation(normalised.error->second, 1, 1));
  TokenPlacer placer(normalised.joined);
  const auto relocate = [&](std::vector<Token>& batch) { placer.place(batch); };

  CobolLexer lexer{std::move(normalised.text), std::string(filename), dialect, true};
  if (!keep_comments) {
    if (sink) {
      lexer.tokenize_each([&](std::vector<Token>& batch) {
        relocate(batch);
        (*sink)(batch);
      });
    } else {
      result.tokens = std::move(lexer.tokenize());
      relocate(result.tokens);
    }
  } else if (sink) {
    CommentMerger comments(physical_comments(physical, normalised.debugging_lines));
    std::vector<Token> merged;
    lexer.tokenize_each([&](std::vector<Token>& batch) {
      relocate(batch);
      if (!comments.due(batch)) return (*sink)(batch);
      merged.clear();
      comments.merge(batch, merged);
      (*sink)(merged);
    });
    merged.clear();
    comments.drain(merged);
    if (!merged.empty()) (*sink)(merged);
  } else {
    CommentMerger comments(physical_comments(physical, normalised.debugging_lines));
    std::vector<Token>& out = result.tokens;
    out.reserve(lexer.source.size() / 8 + 8);  // as the lexer reserves for itself
    lexer.tokenize_each([&](std::vector<Token>& batch) {
      relocate(batch);
      comments.merge(batch, out);
    });
    comments.drain(out);
  }
  preprocess::JoinedTextMap error_places(normalised.joined);
  for (auto& e : lexer.errors) _relocate_lexer_error(e, error_places);
  for (auto& e : lexer.errors) result.errors.push_back(std::move(e));
  for (auto& w : normalize_warnings) result.warnings.push_back(std::move(w));
  for (auto& w : lexer.warnings) result.warnings.push_back(std::move(w));
}

}  // namespace

namespace {

SourceFormat decide(std::string_view source, bool free_form, std::optional<bool> preprocess_fixed,
                    std::vector<std::string_view>* lines) {
  SourceFormat format;
  if (free_form && preprocess_fixed != true) return format;
  format.lines_checked = lines != nullptr && !preprocess_fixed.has_value();
  format.normalise = preprocess_fixed.has_value()
                         ? *preprocess_fixed
                         : preprocess::_detect_fixed_format(
                               source, lines, lines ? &format.irregular_lines : nullptr);
  if (!format.normalise && !preprocess_fixed.has_value() &&
      preprocess::switches_to_fixed_format(source)) {
    format.normalise = true;
    format.start_free = true;
  }
  if (!format.normalise) format.lex_free = preprocess_fixed.has_value() ? free_form : true;
  return format;
}

}  // namespace

SourceFormat _decide_source_format(std::string_view source, bool free_form,
                                   std::optional<bool> preprocess_fixed) {
  return decide(source, free_form, preprocess_fixed, nullptr);
}

SourceFormat _decide_source_format(std::string_view source, bool free_form,
                                   std::optional<bool> preprocess_fixed,
                                   std::vector<std::string_view>& lines) {
  lines.clear();
  const bool detects = !(free_form && preprocess_fixed != true) && !preprocess_fixed.has_value();
  const SourceFormat format =
      decide(source, free_form, preprocess_fixed, detects ? &lines : nullptr);
  if (!detects) lines = support::splitlines_view(source);
  return format;
}

bool _apply_conditionals(std::string_view source, std::string& text,
                         std::vector<std::string>& warnings) {
  if (source.find(">>") == std::string_view::npos) return false;
  text = preprocess::preprocess_conditional_compilation(source, {}, &warnings);
  return true;
}

void TokenPlacer::place(std::vector<Token>& tokens, std::size_t from) {
  if (from < tokens.size()) place(tokens.data() + from, tokens.data() + tokens.size());
}

void TokenPlacer::place(Token* first, Token* last) {
  if (!any_) return;
  for (; first != last; ++first) {
    Token& t = *first;
    const int line = t.location.line, column = t.location.column;
    if (line != checked_line_) {
      checked_line_ = line;
      line_joined_ = places_.has_line(line);
    }
    if (!line_joined_) {
      // Nothing was joined on this line: the token stays, and so does every
      // other token of the line, whatever touches it.
      while (first + 1 != last && first[1].location.line == line) ++first;
      kept_ = true;
      line_ = line;
      continue;
    }
    const bool touching = kept_ && line == line_ && column == end_;
    int to_line = line, to_column = column;
    const preprocess::JoinedText* joined = places_.relocate(to_line, to_column);
    // A period or a line end is no piece of the word.
    kept_ = joined == nullptr || (touching && !joined->literal && t.type != TokenType::PERIOD &&
                                  t.type != TokenType::NEWLINE);
    if (!kept_) {
      t.location.line = to_line;
      t.location.column = to_column;
    }
    line_ = line;
    const std::string_view text = t.raw_value ? std::string_view(*t.raw_value) : t.value.view();
    end_ =
        column + static_cast<int>(support::is_ascii(text) ? text.size() : support::cp_length(text));
  }
}

void _relocate_lexer_error(LexerError& error, preprocess::JoinedTextMap& places) {
  places.relocate(error.location.line, error.location.column);
  error.line_number = error.location.line;
  error.column = error.location.column;
  error.ParseError::location = error.location;
}

NormalisedSource _normalise_source(const std::vector<std::string_view>& physical,
                                   const SourceFormat& format, std::vector<std::string>& warnings) {
  NormalisedSource out;
  preprocess::NormalizeOptions options;
  options.debugging_lines = preprocess::declares_debugging_mode(physical);
  options.start_free = format.start_free;
  options.joined = &out.joined;
  if (format.lines_checked) options.irregular_lines = &format.irregular_lines;
  out.debugging_lines = options.debugging_lines;
  const std::size_t kept = warnings.size();
  try {
    out.text = preprocess::normalize_fixed_format(physical, &warnings, options);
  } catch (const preprocess::FixedFormatError& e) {
    out.error.emplace(e.what(), e.line);
    warnings.resize(kept);
    out.joined.clear();
    options.merge_continued_literals = false;
    out.text = preprocess::normalize_fixed_format(physical, &warnings, options);
  }
  return out;
}

TokenizeResult _tokenize_source(std::string_view source, std::string_view filename,
                                DialectType dialect, bool free_form, bool keep_comments,
                                std::optional<bool> preprocess_fixed) {
  TokenizeResult result;
  tokenize_impl(source, filename, dialect, free_form, keep_comments, preprocess_fixed, nullptr,
                result);
  return result;
}

TokenizeResult _tokenize_source_each(std::string_view source, const CobolLexer::TokenSink& sink,
                                     std::string_view filename, DialectType dialect, bool free_form,
                                     bool keep_comments, std::optional<bool> preprocess_fixed) {
  TokenizeResult result;
  tokenize_impl(source, filename, dialect, free_form, keep_comments, preprocess_fixed, &sink,
                result);
  return result;
}

std::vector<Token> tokenize_cobol(std::string_view source, std::string_view filename,
                                  DialectType dialect, bool free_form, bool keep_comments) {
  TokenizeResult r = _tokenize_source(source, filename, dialect, free_form, keep_comments);
  if (!r.errors.empty()) throw r.errors.front();
  return std::move(r.tokens);
}

std::vector<Token> _fixed_format_comment_tokens(const std::vector<std::string_view>& physical_lines,
                                                std::string_view normalized, bool debugging_lines) {
  // Normalisation keeps the line count, so a comment's line in the
  // normalised text is its physical line: the rule the front end's road
  // reads comments by. Pairing blanked lines in order with the normalised
  // text's empty lines instead goes wrong where joining a continuation
  // leaves a line of blanks empty too.
  const std::size_t lines = support::splitlines_view(normalized).size();
  std::vector<Token> comments;
  const CommentMerger::Pull pull = physical_comments(physical_lines, debugging_lines);
  for (std::optional<Token> comment = pull(); comment; comment = pull()) {
    if (static_cast<std::size_t>(comment->location.line) > lines) break;
    comments.push_back(std::move(*comment));
  }
  return comments;
}

std::vector<Token> _merge_comment_tokens(std::vector<Token> tokens,
                                         const std::vector<Token>& comments) {
  if (comments.empty()) return tokens;
  CommentMerger merger([&comments, next = std::size_t{0}]() mutable -> std::optional<Token> {
    if (next >= comments.size()) return std::nullopt;
    return comments[next++];
  });
  std::vector<Token> merged;
  merged.reserve(tokens.size() + comments.size());
  merger.merge(tokens, merged);
  merger.drain(merged);
  return merged;
}

}  // namespace korvane::frontend
