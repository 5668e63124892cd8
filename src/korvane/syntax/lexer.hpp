#pragma once

// The lexer: one source text in, tokens, error records and warnings out.
// Includes the token, its kinds and the vocabulary, so code that needs only
// one of those may include that header alone.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/syntax/lexer_error.hpp"
#include "korvane/syntax/lexer_vocab.hpp"
#include "korvane/syntax/parse_errors.hpp"
#include "korvane/syntax/source_location.hpp"
#include "korvane/syntax/token.hpp"
#include "korvane/syntax/token_kind.hpp"

namespace korvane {

// --- The lexer -----------------------------------------------------------------

// Lexes one source text into tokens, error records and warning texts; never
// stops at a problem. Free form: every physical line is program text. Fixed
// format (free_form false): columns 1-6 sequence, 7 indicator, 8-72 text.
// Positions, columns and lengths count code points.
class CobolLexerPure {
 public:
  // Vocabulary shared by every lexer object (built once, read-only).
  static const VocabMap& SINGLE_CHAR_TOKENS;    // 17 one-character tokens
  static const VocabMap& KEYWORDS;              // 186 upper-case reserved words
  static const VocabMap& FIGURATIVE_CONSTANTS;  // 14 words, kind FIGURATIVE_CONSTANT
  static const VocabMap& LITERAL_PREFIXES;      // X N G Z U B, kind STRING_LITERAL

  explicit CobolLexerPure(std::string source, std::string filename = "<string>",
                          DialectType dialect = DialectType::IBM_FLAVOR, bool free_form = false);
  // The same for a caller that has cut `source` already: `source_lines` are
  // its lines as support::splitlines_view cuts them, viewing the very text
  // moved in (they are cut again when the move left it elsewhere).
  CobolLexerPure(std::string source, std::vector<std::string_view> source_lines,
                 std::string filename, DialectType dialect, bool free_form);
  ~CobolLexerPure();
  // `lines` views into `source`, so the object stays where it was made.
  CobolLexerPure(const CobolLexerPure&) = delete;
  CobolLexerPure& operator=(const CobolLexerPure&) = delete;

  // --- results
  std::vector<Token>& tokenize();
  // Lexes as tokenize() does but hands the tokens to `sink` a line at a
  // time, in the same order and with the same values; `tokens` holds only
  // the batch being handed over (the sink may move from it), so a caller
  // that writes tokens out never holds them all.
  using TokenSink = std::function<void(std::vector<Token>& batch)>;
  void tokenize_each(const TokenSink& sink);
  // Lexes as tokenize() does and calls `filter` on `tokens` each time a
  // line's tokens are complete; the filter may drop tokens at the end of
  // the vector (those it has not seen yet) in place. A caller that keeps
  // only some tokens then moves a kept one past the dropped tokens of its
  // own line, not down the whole vector.
  using TokenFilter = std::function<void(std::vector<Token>& tokens)>;
  std::vector<Token>& tokenize_filtered(const TokenFilter& filter);
  std::vector<Token>& get_tokens();  // runs tokenize() while tokens is empty
  std::vector<LexerError>& get_errors() { return errors; }
  bool has_errors() const { return !errors.empty(); }
  std::vector<std::string>& get_warnings() { return warnings; }
  bool has_warnings() const { return !warnings.empty(); }

  // --- line operations (text is UTF-8; positions are code-point indexes)
  bool _is_figurative_constant(std::string_view word) const;
  std::vector<Token> handle_cobol_line_format(std::string_view line, int line_num);
  std::vector<Token> tokenize_program_text(std::string_view text, int line_num, int start_col);
  std::optional<std::pair<Token, std::size_t>> read_prefixed_literal_from_text(
      std::string_view text, std::size_t start_pos, int line_num, int start_col);
  std::pair<Token, std::size_t> read_string_from_text(std::string_view text, std::size_t start_pos,
                                                      int line_num, int start_col);
  struct SingleLineString {
    std::optional<Token> token;
    std::size_t pos;
    bool unterminated;
  };
  SingleLineString _try_single_line_string(std::string_view text, std::size_t start_pos,
                                           int line_num, int start_col) const;
  static std::string _compress_doubled_quotes(std::string_view text, char32_t quote_char);
  // (closed, remainder tokens). Requires an open literal.
  std::pair<bool, std::vector<Token>> _continue_multiline_string(std::string_view program_text,
                                                                 int line_num);
  std::pair<Token, std::size_t> read_number_from_text(std::string_view text, std::size_t start_pos,
                                                      int line_num, int start_col) const;
  std::pair<std::optional<TokenType>, std::size_t> check_division_header(
      std::string_view text, std::size_t start_pos) const;
  std::pair<Token, std::size_t> read_word_from_text(std::string_view text, std::size_t start_pos,
                                                    int line_num, int start_col) const;

  // --- character-stream reader over the whole source (one cursor)
  SourceLocation get_current_location() const;
  std::optional<char32_t> peek_char(std::ptrdiff_t offset = 0) const;
  std::optional<char32_t> advance_char();
  void skip_whitespace();
  Token read_string_literal(char32_t quote_char);
  Token read_numeric_literal();
  Token read_identifier();
  Token read_comment();

  // --- fields
  std::string source;
  std::string filename;
  DialectType dialect;
  std::vector<std::string_view> lines;  // physical lines, boundaries dropped
  int current_line = 0;                 // character-stream cursor (0-based)
  int current_column = 0;
  std::size_t current_pos = 0;  // code points consumed
  std::vector<Token> tokens;
  std::vector<LexerError> errors;
  std::vector<std::string> warnings;
  bool free_form;
  // A fixed-format string literal carried from line to line.
  std::optional<char32_t> _open_string_quote;
  std::vector<std::string> _open_string_value;
  std::optional<SourceLocation> _open_string_location;
  // Blanks from the open literal's last chunk through column 72, owed to
  // it once a continuation line takes it on.
  std::size_t _open_string_pad = 0;
  // A literal followed by "&": the vector it stands in, its index there and
  // the size of the vector after the "&", so that the next literal, with
  // only line ends and comments between, joins it.
  std::vector<Token>* _join_tokens = nullptr;
  std::size_t _join_literal = 0;
  std::size_t _join_after = 0;
  // Tokens appended to `tokens` since the last finish_batch that the
  // batch checks pass over outside EXEC blocks and CURRENCY clauses, as
  // the line scanner counts them; when every token of a batch is one,
  // finish_batch has nothing to look at.
  std::size_t _quiet_tokens = 0;
  // Debugging lines (D in column 7) of the lexer's own fixed-format
  // reading are program text (WITH DEBUGGING MODE), else comments.
  bool debugging_lines = false;
  // Currency symbols a CURRENCY SIGN clause declared (beyond "$"): PICTURE
  // symbols, lexed as CURRENCY tokens.
  std::array<char32_t, 4> currency_symbols{};
  std::size_t currency_count = 0;
  bool is_currency_symbol(char32_t c) const {
    for (std::size_t i = 0; i < currency_count; ++i)
      if (currency_symbols[i] == c) return true;
    return false;
  }

 private:
  void run(const TokenSink* sink, const TokenFilter* filter = nullptr);
  // The whole-run checks of tokenize() done batch by batch: stray SQL
  // characters and delimited SQL names. Reads tokens[from..].
  void finish_batch(std::size_t from);
  // True while tokens[from..] end in a literal (or a literal and "&") that
  // the next line may join.
  bool join_may_follow(const std::vector<Token>& batch, std::size_t from) const;

  std::size_t byte_pos_ = 0;  // byte offset of current_pos in source
  // State of finish_batch between batches.
  bool sql_block_ = false;                // between EXEC and END-EXEC
  bool sql_text_ = false;                 // inside EXEC SQL
  bool sql_pending_ = false;              // after EXEC, before the word that says which
  bool currency_clause_ = false;          // after the word CURRENCY, before its literal
  std::vector<LexerError> stray_errors_;  // reported after every other error
};

// The name other code builds lexers through.
using CobolLexer = CobolLexerPure;

}  // namespace korvane
