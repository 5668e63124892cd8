#pragma once

// The source road shared by the front end's entry points: the one decision
// on how a text is laid out, and the tokenize pipeline built on it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::frontend {

// How the front end reads a text: whether it normalises it as fixed format
// first, and whether the lexer then reads it as free form. `preprocess_fixed`
// true normalises whatever `free_form` says, false never; unset, text is
// normalised when `free_form` is false and the detector classes it as fixed
// format. Text that is not normalised is lexed as free form, except that an
// explicit "not fixed" request keeps the lexer's own fixed-format mode.
// A text the detector classes as free format is still normalised when a
// >>SOURCE directive in it asks for fixed format; it then starts free
// (`start_free`).
struct SourceFormat {
  bool normalise = false;
  bool lex_free = true;
  bool start_free = false;
  // When the detector cut the lines: those it read through its column
  // reader (see preprocess::_detect_fixed_format).
  bool lines_checked = false;
  std::vector<std::size_t> irregular_lines;
};
SourceFormat _decide_source_format(std::string_view source, bool free_form,
                                   std::optional<bool> preprocess_fixed);
// The same decision, with the lines of `source` as support::splitlines_view
// cuts them put in `lines` (cut during the detector's own pass when it runs).
SourceFormat _decide_source_format(std::string_view source, bool free_form,
                                   std::optional<bool> preprocess_fixed,
                                   std::vector<std::string_view>& lines);

// Fixed-format lines normalised as the front end reads them: debugging
// lines are program text when the program says WITH DEBUGGING MODE, a
// >>SOURCE directive switches the layout, and `joined` tells where the
// text joined from continuation lines stood. A continuation that cannot be
// merged leaves the continuation lines apart and is reported in `error`,
// with the line its message names.
struct NormalisedSource {
  std::string text;
  std::vector<preprocess::JoinedText> joined;
  bool debugging_lines = false;
  std::optional<std::pair<std::string, int>> error;
};
NormalisedSource _normalise_source(const std::vector<std::string_view>& physical,
                                   const SourceFormat& format, std::vector<std::string>& warnings);

// Debugging lines marked >>D in text the lexer reads as free form, settled
// as the compiler reads them: when the program says WITH DEBUGGING MODE the
// marker goes and the rest of the line stays; otherwise the line is emptied
// (its line end stays), as a fixed-format D line is. For the text the
// preprocess command shows; the parse settles them on its own way to the
// lexer.
void _settle_debugging_lines(std::string& text);

// Conditional compilation as every command applies it: a source with
// directives is compiled with the symbols it defines itself, into `text`
// (warnings appended); false, `text` untouched, for a source without any.
// A text already compiled (a command's --define) comes through unchanged.
bool _apply_conditionals(std::string_view source, std::string& text,
                         std::vector<std::string>& warnings);

// Puts the tokens lexed from normalised text where they were written, a
// batch at a time in order. Pieces of a word continued over a line (X(1
// and 0) of a PICTURE) stay together on the line the word began on, so
// that they still touch; every other token after a join (a period that
// ends the word too) goes to its continuation line.
class TokenPlacer {
 public:
  explicit TokenPlacer(const std::vector<preprocess::JoinedText>& joined)
      : places_(joined), any_(!joined.empty()) {}
  void place(std::vector<Token>& tokens, std::size_t from = 0);
  void place(Token* first, Token* last);

 private:
  preprocess::JoinedTextMap places_;
  bool any_;
  int line_ = 0;       // the last token's normalised line
  int end_ = 0;        // and the column after it
  bool kept_ = false;  // it stayed where the normalised text has it
  // The line asked about last and whether joined text stands on it: the
  // tokens of a line come together.
  int checked_line_ = -1;
  bool line_joined_ = false;
};

// Moves a lexer error (all its places) by `places`.
void _relocate_lexer_error(LexerError& error, preprocess::JoinedTextMap& places);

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
                                                std::string_view normalized,
                                                bool debugging_lines = false);
// Interleaves comment tokens by line (each before the first token on a
// later line); returns `tokens` unchanged when there are no comments.
std::vector<Token> _merge_comment_tokens(std::vector<Token> tokens,
                                         const std::vector<Token>& comments);

}  // namespace korvane::frontend
