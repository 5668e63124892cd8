#pragma once

// The source road shared by the front end's entry points: the one decision
// on how a text is laid out, and the tokenize pipeline built on it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/lexer.hpp"

namespace korvane::frontend {

// How the front end reads a text: whether it normalises it as fixed format
// first, and whether the lexer then reads it as free form. `preprocess_fixed`
// true normalises whatever `free_form` says, false never; unset, text is
// normalised when `free_form` is false and the detector classes it as fixed
// format. Text that is not normalised is lexed as free form, except that an
// explicit "not fixed" request keeps the lexer's own fixed-format mode.
struct SourceFormat {
  bool normalise = false;
  bool lex_free = true;
};
SourceFormat _decide_source_format(std::string_view source, bool free_form,
                                   std::optional<bool> preprocess_fixed);
// The same decision, with the lines of `source` as support::splitlines_view
// cuts them put in `lines` (cut during the detector's own pass when it runs).
SourceFormat _decide_source_format(std::string_view source, bool free_form,
                                   std::optional<bool> preprocess_fixed,
                                   std::vector<std::string_view>& lines);

// --- Tokenize pipeline ---------------------------------------------------------

struct TokenizeResult {
  std::vector<Token> tokens;
  std::vector<LexerError> errors;
  std::vector<std::string> warnings;
};

// Lexes `source` on the parser front end's road: fixed-format detection
// (when free_form is false and preprocess_fixed is unset), normalisation,
// free-form lexing, and comment lines restored as COMMENT tokens.
TokenizeResult _tokenize_source(std::string_view source, std::string_view filename = "<string>",
                                DialectType dialect = DialectType::IBM_FLAVOR,
                                bool free_form = false, bool keep_comments = true,
                                std::optional<bool> preprocess_fixed = std::nullopt);

// The same road handing the tokens to `sink` a line at a time, comments
// merged, in the order _tokenize_source returns them: a caller that writes
// tokens out never holds them all. The result carries the errors and
// warnings; its tokens stay empty.
TokenizeResult _tokenize_source_each(std::string_view source, const CobolLexer::TokenSink& sink,
                                     std::string_view filename = "<string>",
                                     DialectType dialect = DialectType::IBM_FLAVOR,
                                     bool free_form = false, bool keep_comments = true,
                                     std::optional<bool> preprocess_fixed = std::nullopt);

// The tokens of `source`; throws the first LexerError when there is one.
std::vector<Token> tokenize_cobol(std::string_view source, std::string_view filename = "<string>",
                                  DialectType dialect = DialectType::IBM_FLAVOR,
                                  bool free_form = false, bool keep_comments = true);

// Comment lines that normalisation blanked, as COMMENT tokens on the
// normalised text's line numbers.
std::vector<Token> _fixed_format_comment_tokens(const std::vector<std::string_view>& physical_lines,
                                                std::string_view normalized);
// Interleaves comment tokens by line (each before the first token on a
// later line); returns `tokens` unchanged when there are no comments.
std::vector<Token> _merge_comment_tokens(std::vector<Token> tokens,
                                         const std::vector<Token>& comments);

}  // namespace korvane::frontend
