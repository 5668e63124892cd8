#pragma once

// Token vocabulary and the lexer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/_errors.hpp"
#include "korvane/models/source_location.hpp"

namespace korvane {

using models::SourceLocation;

// The 243 token kinds, valued 1..243 in declaration order. `EOF` is spelled
// EOF_ in code because the C library owns the macro; its name is still "EOF".
enum class TokenType : std::uint8_t {
  STRING_LITERAL = 1,
  NUMERIC_LITERAL = 2,
  BOOLEAN_LITERAL = 3,
  FIGURATIVE_CONSTANT = 4,
  IDENTIFIER = 5,
  QUALIFIED_IDENTIFIER = 6,
  IDENTIFICATION_DIVISION = 7,
  ENVIRONMENT_DIVISION = 8,
  DATA_DIVISION = 9,
  PROCEDURE_DIVISION = 10,
  PROGRAM_ID = 11,
  AUTHOR = 12,
  DATE_WRITTEN = 13,
  CONFIGURATION_SECTION = 14,
  INPUT_OUTPUT_SECTION = 15,
  FILE_SECTION = 16,
  WORKING_STORAGE_SECTION = 17,
  LOCAL_STORAGE_SECTION = 18,
  LINKAGE_SECTION = 19,
  FD = 20,
  SD = 21,
  ASSIGN_TO = 22,
  ORGANIZATION = 23,
  ACCESS = 24,
  MODE = 25,
  RECORD = 26,
  KEY = 27,
  ALTERNATE = 28,
  DUPLICATES = 29,
  FILE_STATUS = 30,
  RESERVE = 31,
  AREA = 32,
  AREAS = 33,
  PADDING = 34,
  CHARACTER = 35,
  RECORD_DELIMITER = 36,
  STANDARD_1 = 37,
  PASSWORD = 38,
  LOCK = 39,
  SHARING = 40,
  WITH = 41,
  ALL = 42,
  OTHER = 43,
  NO = 44,
  READ_ONLY = 45,
  SEQUENTIAL = 46,
  INDEXED = 47,
  RELATIVE = 48,
  LINE = 49,
  RANDOM = 50,
  DYNAMIC = 51,
  OPTIONAL = 52,
  BLOCK = 53,
  CONTAINS = 54,
  RECORDS = 55,
  CHARACTERS = 56,
  LABEL = 57,
  STANDARD = 58,
  OMITTED = 59,
  DATA = 60,
  LINAGE = 61,
  LINES = 62,
  FOOTING = 63,
  AT = 64,
  TOP = 65,
  BOTTOM = 66,
  CODE_SET = 67,
  RECORDING = 68,
  EXTERNAL = 69,
  GLOBAL = 70,
  IS = 71,
  ARE = 72,
  IN = 73,
  OF = 74,
  DEPENDING = 75,
  PIC = 76,
  PICTURE = 77,
  USAGE = 78,
  VALUE = 79,
  OCCURS = 80,
  REDEFINES = 81,
  THEN = 82,
  SYNC = 83,
  SYNCHRONIZED = 84,
  COMP = 85,
  COMP_1 = 86,
  COMP_2 = 87,
  COMP_3 = 88,
  COMP_4 = 89,
  COMP_5 = 90,
  COMPUTATIONAL = 91,
  DISPLAY = 92,
  MOVE = 93,
  ADD = 94,
  SUBTRACT = 95,
  MULTIPLY = 96,
  DIVIDE = 97,
  COMPUTE = 98,
  PERFORM = 99,
  IF = 100,
  ELSE = 101,
  END_IF = 102,
  EVALUATE = 103,
  WHEN = 104,
  END_EVALUATE = 105,
  CALL = 106,
  RETURN = 107,
  GO = 108,
  GOTO = 109,
  STOP = 110,
  EXIT = 111,
  CONTINUE = 112,
  ALTER = 113,
  CANCEL = 114,
  CHAIN = 115,
  COMMIT = 116,
  DELETE = 117,
  DISABLE = 118,
  DISPLAY_1 = 119,
  EJECT = 120,
  SKIP1 = 121,
  SKIP2 = 122,
  SKIP3 = 123,
  ENABLE = 124,
  END_INVOKE = 125,
  END_PERFORM = 126,
  END_SET = 127,
  ENTER = 128,
  ENTRY = 129,
  EXAMINE = 130,
  EXECUTE = 131,
  EXHIBIT = 132,
  GENERATE = 133,
  GOBACK = 134,
  INITIALIZE = 135,
  INITIATE = 136,
  INSPECT = 137,
  INVOKE = 138,
  MERGE = 139,
  NEXT = 140,
  NOTE = 141,
  ON = 142,
  OTHERWISE = 143,
  READY = 144,
  RECEIVE = 145,
  RECOVER = 146,
  RELEASE = 147,
  RESET = 148,
  REWRITE = 149,
  ROLLBACK = 150,
  SEARCH = 151,
  SEND = 152,
  SERVICE = 153,
  SET = 154,
  SORT = 155,
  START = 156,
  STRING = 157,
  SUPPRESS = 158,
  TERMINATE = 159,
  TRANSFORM = 160,
  UNLOCK = 161,
  UNSTRING = 162,
  USE = 163,
  SELECT = 164,
  READ = 165,
  WRITE = 166,
  OPEN = 167,
  CLOSE = 168,
  ACCEPT = 169,
  DISPLAY_STMT = 170,
  AT_EOL = 171,
  VARYING_REC = 172,
  NEXT_REC = 173,
  FIRST_REC = 174,
  LAST_REC = 175,
  PREV_REC = 176,
  CURRENT_REC = 177,
  NULL_TERM = 178,
  RETRY = 179,
  INVALID = 180,
  KEY_IS = 181,
  END_OF_PAGE = 182,
  WITH_LOCK = 183,
  NO_REWIND = 184,
  REEL = 185,
  UNIT = 186,
  ADVANCING = 187,
  BEFORE_ADV = 188,
  AFTER_ADV = 189,
  NO_ADVANCING = 190,
  END_OF_FILE = 191,
  POSITION = 192,
  TIMES = 193,
  UNTIL = 194,
  VARYING = 195,
  FROM = 196,
  TO = 197,
  BY = 198,
  AFTER = 199,
  BEFORE = 200,
  TEST = 201,
  INTO = 202,
  USING = 203,
  EQUAL = 204,
  NOT = 205,
  AND = 206,
  OR = 207,
  GREATER = 208,
  LESS = 209,
  THAN = 210,
  PLUS = 211,
  MINUS = 212,
  MULTIPLY_OP = 213,
  DIVIDE_OP = 214,
  POWER = 215,
  ASSIGN = 216,
  PERIOD = 217,
  COMMA = 218,
  SEMICOLON = 219,
  COLON = 220,
  LEFT_PAREN = 221,
  RIGHT_PAREN = 222,
  CURRENCY = 223,
  QUOTATION_MARK = 224,
  APOSTROPHE = 225,
  BANG = 226,
  PIPE = 227,
  NOT_SIGN = 228,
  NEWLINE = 229,
  EOF_ = 230,
  WHITESPACE = 231,
  COMMENT = 232,
  CONTINUATION = 233,
  EXEC = 234,
  SQL = 235,
  CICS = 236,
  END_EXEC = 237,
  INCLUDE = 238,
  COPY = 239,
  REPLACING = 240,
  FUNCTION = 241,
  LEVEL_NUMBER = 242,
  INVALID_TOKEN = 243,
};

inline constexpr int TOKEN_TYPE_COUNT = 243;

// The kind's name ("IDENTIFIER", "EOF", ...).
std::string_view token_type_name(TokenType type);
// The kind for a name, or nullopt.
std::optional<TokenType> token_type_from_name(std::string_view name);
// The kind with integer value 1..243, or nullopt.
std::optional<TokenType> token_type_from_value(int value);
inline constexpr int token_type_value(TokenType t) { return static_cast<int>(t); }

// The four division header kinds (IDENTIFICATION_DIVISION ...
// PROCEDURE_DIVISION).
inline constexpr bool is_division_header(TokenType t) {
  return t == TokenType::IDENTIFICATION_DIVISION || t == TokenType::ENVIRONMENT_DIVISION ||
         t == TokenType::DATA_DIVISION || t == TokenType::PROCEDURE_DIVISION;
}

// Layout kinds: line ends, blanks, comments and continuation marks. The
// parsers step over them between words.
inline constexpr bool is_layout(TokenType t) {
  return t == TokenType::NEWLINE || t == TokenType::WHITESPACE || t == TokenType::COMMENT ||
         t == TokenType::CONTINUATION;
}

// An optional text held behind one pointer. Few tokens carry a raw text
// (typed literals, SQL delimited names), so the absent case costs 8 bytes
// where std::optional<std::string> costs 40 in every token. It reads like
// the optional it replaces: test it, then `*` or `->` for the text.
class OptionalText {
 public:
  OptionalText() = default;
  OptionalText(std::nullopt_t) {}  // NOLINT: reads as the optional it stands for
  explicit OptionalText(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}
  explicit OptionalText(std::optional<std::string> text) {
    if (text) text_ = std::make_unique<std::string>(std::move(*text));
  }
  OptionalText(const OptionalText& other)
      : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  OptionalText(OptionalText&&) noexcept = default;
  OptionalText& operator=(const OptionalText& other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  OptionalText& operator=(OptionalText&&) noexcept = default;
  OptionalText& operator=(std::nullopt_t) {
    text_.reset();
    return *this;
  }
  OptionalText& operator=(std::string text) {
    if (text_)
      *text_ = std::move(text);
    else
      text_ = std::make_unique<std::string>(std::move(text));
    return *this;
  }
  OptionalText& operator=(const char* text) { return *this = std::string(text); }
  ~OptionalText() = default;

  bool has_value() const { return text_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::string& operator*() const { return *text_; }
  std::string& operator*() { return *text_; }
  const std::string* operator->() const { return text_.get(); }
  std::string* operator->() { return text_.get(); }
  const std::string& value() const {
    if (!text_) throw std::bad_optional_access();
    return *text_;
  }
  std::string value_or(std::string_view fallback) const {
    return text_ ? *text_ : std::string(fallback);
  }
  void reset() { text_.reset(); }

  friend bool operator==(const OptionalText& a, const OptionalText& b) {
    if (!a.text_ || !b.text_) return !a.text_ && !b.text_;
    return *a.text_ == *b.text_;
  }
  friend bool operator==(const OptionalText& a, std::nullopt_t) { return !a.text_; }
  // Set and equal to `text`, as an optional compares with a value.
  friend bool operator==(const OptionalText& a, std::string_view text) {
    return a.text_ && *a.text_ == text;
  }
  // Exact overloads, so neither the view nor the optional is the better guess.
  friend bool operator==(const OptionalText& a, const std::string& text) {
    return a == std::string_view(text);
  }
  friend bool operator==(const OptionalText& a, const char* text) {
    return a == std::string_view(text);
  }
  friend bool operator==(const OptionalText& a, const std::optional<std::string>& b) {
    if (!a.text_ || !b) return !a.text_ && !b;
    return *a.text_ == *b;
  }

 private:
  std::unique_ptr<std::string> text_;
};

// One token. Equality compares all four fields. The value owns its text:
// library callers keep tokens long after the source text is gone, and most
// values fit the string's inline buffer, so they cost no allocation.
struct Token {
  TokenType type;
  std::string value;
  SourceLocation location;
  OptionalText raw_value;

  // Most tokens carry no raw text: this form builds none and takes no
  // optional to throw away.
  Token(TokenType type_, std::string value_, SourceLocation location_)
      : type(type_), value(std::move(value_)), location(location_) {}
  // The value copied straight from the source text: the lexer's form, which
  // builds the string once instead of building and then moving it.
  Token(TokenType type_, const char* value_data, std::size_t value_size, SourceLocation location_)
      : type(type_), value(value_data, value_size), location(location_) {}
  Token(TokenType type_, std::string value_, SourceLocation location_,
        std::optional<std::string> raw_value_)
      : type(type_),
        value(std::move(value_)),
        location(location_),
        raw_value(std::move(raw_value_)) {}

  bool operator==(const Token& other) const = default;

  // IDENTIFIER(WS-A)
  std::string short_str() const;
  // Token(IDENTIFIER, 'WS-A', Line 3, Column 8 (length 4))
  std::string long_str() const;
};
// A megabyte of COBOL makes some sixty thousand tokens: keep them at a
// cache line each.
static_assert(sizeof(Token) <= 64);

// A lexical error: a ParseError carrying the location and the offending text.
class LexerError : public ParseError {
 public:
  LexerError(const std::string& message, SourceLocation location, std::string token_value = "");
  ~LexerError() override;

  SourceLocation location;
  std::string token_value;
};

// --- Vocabulary --------------------------------------------------------------

// Fixed-format columns as 0-based indexes into a physical line.
inline constexpr int FF_SEQ_END = 6;    // sequence area is indexes 0..5
inline constexpr int FF_INDICATOR = 6;  // column 7
inline constexpr int FF_AREA_A = 7;     // column 8, first program-text index
inline constexpr int FF_LINE_END = 72;  // program text ends before this index
// First letters of the division header words, either case.
inline constexpr std::string_view DIVISION_FIRST = "IEDPiedp";

// "^\d{2}$" and "^\d{1,2}$" over Unicode decimal digits (category Nd).
bool _level_num_match(std::string_view word);
bool _level_number_1_2digit_match(std::string_view word);

// A read-only word -> kind table: entries in build order plus a flat
// open-addressing index over string_view, so a lookup costs one hash of the
// (already upper-cased) key and at most a few compares, no allocation. The
// lexer's own tables are made at compile time over static arrays, so no
// process pays for building them at start-up.
class VocabMap {
 public:
  using Entry = std::pair<std::string_view, TokenType>;
  explicit VocabMap(std::vector<Entry> entries);
  // Over static storage: `slots` as vocab_slots() lays them out.
  constexpr VocabMap(std::span<const Entry> entries, std::span<const std::uint16_t> slots)
      : entries_(entries), slots_(slots), mask_(slots.size() - 1) {}
  // The views point into the object's own vectors when it owns them.
  VocabMap(const VocabMap&) = delete;
  VocabMap& operator=(const VocabMap&) = delete;

  std::optional<TokenType> find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key).has_value(); }
  std::size_t size() const { return entries_.size(); }
  std::span<const Entry> entries() const { return entries_; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // The index's size for `count` entries: a power of two, at least 4x.
  static constexpr std::size_t slot_count(std::size_t count) {
    std::size_t cap = 8;
    while (cap < count * 4) cap <<= 1;
    return cap;
  }
  static constexpr std::uint32_t hash(std::string_view key) {
    std::uint32_t h = 2166136261u;
    for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }
  // Fills `slots` (size slot_count(entries.size()), zeroed) for `entries`:
  // entry index + 1 per used slot, 0 for empty.
  static constexpr void fill_slots(std::span<const Entry> entries, std::span<std::uint16_t> slots) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::size_t slot = hash(entries[i].first) & mask;
      while (slots[slot] != 0) slot = (slot + 1) & mask;
      slots[slot] = static_cast<std::uint16_t>(i + 1);
    }
  }

 private:
  std::vector<Entry> owned_entries_;
  std::vector<std::uint16_t> owned_slots_;
  std::span<const Entry> entries_;
  std::span<const std::uint16_t> slots_;
  std::size_t mask_ = 0;
};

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

 private:
  void run(const TokenSink* sink, const TokenFilter* filter = nullptr);
  // The whole-run checks of tokenize() done batch by batch: stray SQL
  // characters and delimited SQL names. Reads tokens[from..].
  void finish_batch(std::size_t from);

  std::size_t byte_pos_ = 0;  // byte offset of current_pos in source
  // State of finish_batch between batches.
  bool sql_block_ = false;                // between EXEC and END-EXEC
  bool sql_text_ = false;                 // inside EXEC SQL
  bool sql_pending_ = false;              // after EXEC, before the word that says which
  std::vector<LexerError> stray_errors_;  // reported after every other error
};

// The name other code builds lexers through.
using CobolLexer = CobolLexerPure;

}  // namespace korvane
