#include "korvane/lexer.hpp"

#include <unicode/uchar.h>

#include <unordered_map>

#include "korvane/lexer_chars.hpp"
#include "korvane/support/text.hpp"

namespace korvane {

namespace {
constexpr std::array<std::string_view, TOKEN_TYPE_COUNT> kTokenTypeNames = {
    "STRING_LITERAL",
    "NUMERIC_LITERAL",
    "BOOLEAN_LITERAL",
    "FIGURATIVE_CONSTANT",
    "IDENTIFIER",
    "QUALIFIED_IDENTIFIER",
    "IDENTIFICATION_DIVISION",
    "ENVIRONMENT_DIVISION",
    "DATA_DIVISION",
    "PROCEDURE_DIVISION",
    "PROGRAM_ID",
    "AUTHOR",
    "DATE_WRITTEN",
    "CONFIGURATION_SECTION",
    "INPUT_OUTPUT_SECTION",
    "FILE_SECTION",
    "WORKING_STORAGE_SECTION",
    "LOCAL_STORAGE_SECTION",
    "LINKAGE_SECTION",
    "FD",
    "SD",
    "ASSIGN_TO",
    "ORGANIZATION",
    "ACCESS",
    "MODE",
    "RECORD",
    "KEY",
    "ALTERNATE",
    "DUPLICATES",
    "FILE_STATUS",
    "RESERVE",
    "AREA",
    "AREAS",
    "PADDING",
    "CHARACTER",
    "RECORD_DELIMITER",
    "STANDARD_1",
    "PASSWORD",
    "LOCK",
    "SHARING",
    "WITH",
    "ALL",
    "OTHER",
    "NO",
    "READ_ONLY",
    "SEQUENTIAL",
    "INDEXED",
    "RELATIVE",
    "LINE",
    "RANDOM",
    "DYNAMIC",
    "OPTIONAL",
    "BLOCK",
    "CONTAINS",
    "RECORDS",
    "CHARACTERS",
    "LABEL",
    "STANDARD",
    "OMITTED",
    "DATA",
    "LINAGE",
    "LINES",
    "FOOTING",
    "AT",
    "TOP",
    "BOTTOM",
    "CODE_SET",
    "RECORDING",
    "EXTERNAL",
    "GLOBAL",
    "IS",
    "ARE",
    "IN",
    "OF",
    "DEPENDING",
    "PIC",
    "PICTURE",
    "USAGE",
    "VALUE",
    "OCCURS",
    "REDEFINES",
    "THEN",
    "SYNC",
    "SYNCHRONIZED",
    "COMP",
    "COMP_1",
    "COMP_2",
    "COMP_3",
    "COMP_4",
    "COMP_5",
    "COMPUTATIONAL",
    "DISPLAY",
    "MOVE",
    "ADD",
    "SUBTRACT",
    "MULTIPLY",
    "DIVIDE",
    "COMPUTE",
    "PERFORM",
    "IF",
    "ELSE",
    "END_IF",
    "EVALUATE",
    "WHEN",
    "END_EVALUATE",
    "CALL",
    "RETURN",
    "GO",
    "GOTO",
    "STOP",
    "EXIT",
    "CONTINUE",
    "ALTER",
    "CANCEL",
    "CHAIN",
    "COMMIT",
    "DELETE",
    "DISABLE",
    "DISPLAY_1",
    "EJECT",
    "SKIP1",
    "SKIP2",
    "SKIP3",
    "ENABLE",
    "END_INVOKE",
    "END_PERFORM",
    "END_SET",
    "ENTER",
    "ENTRY",
    "EXAMINE",
    "EXECUTE",
    "EXHIBIT",
    "GENERATE",
    "GOBACK",
    "INITIALIZE",
    "INITIATE",
    "INSPECT",
    "INVOKE",
    "MERGE",
    "NEXT",
    "NOTE",
    "ON",
    "OTHERWISE",
    "READY",
    "RECEIVE",
    "RECOVER",
    "RELEASE",
    "RESET",
    "REWRITE",
    "ROLLBACK",
    "SEARCH",
    "SEND",
    "SERVICE",
    "SET",
    "SORT",
    "START",
    "STRING",
    "SUPPRESS",
    "TERMINATE",
    "TRANSFORM",
    "UNLOCK",
    "UNSTRING",
    "USE",
    "SELECT",
    "READ",
    "WRITE",
    "OPEN",
    "CLOSE",
    "ACCEPT",
    "DISPLAY_STMT",
    "AT_EOL",
    "VARYING_REC",
    "NEXT_REC",
    "FIRST_REC",
    "LAST_REC",
    "PREV_REC",
    "CURRENT_REC",
    "NULL_TERM",
    "RETRY",
    "INVALID",
    "KEY_IS",
    "END_OF_PAGE",
    "WITH_LOCK",
    "NO_REWIND",
    "REEL",
    "UNIT",
    "ADVANCING",
    "BEFORE_ADV",
    "AFTER_ADV",
    "NO_ADVANCING",
    "END_OF_FILE",
    "POSITION",
    "TIMES",
    "UNTIL",
    "VARYING",
    "FROM",
    "TO",
    "BY",
    "AFTER",
    "BEFORE",
    "TEST",
    "INTO",
    "USING",
    "EQUAL",
    "NOT",
    "AND",
    "OR",
    "GREATER",
    "LESS",
    "THAN",
    "PLUS",
    "MINUS",
    "MULTIPLY_OP",
    "DIVIDE_OP",
    "POWER",
    "ASSIGN",
    "PERIOD",
    "COMMA",
    "SEMICOLON",
    "COLON",
    "LEFT_PAREN",
    "RIGHT_PAREN",
    "CURRENCY",
    "QUOTATION_MARK",
    "APOSTROPHE",
    "BANG",
    "PIPE",
    "NOT_SIGN",
    "NEWLINE",
    "EOF",
    "WHITESPACE",
    "COMMENT",
    "CONTINUATION",
    "EXEC",
    "SQL",
    "CICS",
    "END_EXEC",
    "INCLUDE",
    "COPY",
    "REPLACING",
    "FUNCTION",
    "LEVEL_NUMBER",
    "INVALID_TOKEN"};
}  // namespace

std::string_view token_type_name(TokenType type) {
  const int v = static_cast<int>(type);
  if (v < 1 || v > TOKEN_TYPE_COUNT) return "INVALID_TOKEN";
  return kTokenTypeNames[static_cast<std::size_t>(v - 1)];
}

std::optional<TokenType> token_type_from_value(int value) {
  if (value < 1 || value > TOKEN_TYPE_COUNT) return std::nullopt;
  return static_cast<TokenType>(value);
}

std::optional<TokenType> token_type_from_name(std::string_view name) {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, TokenType>();
    for (int i = 0; i < TOKEN_TYPE_COUNT; ++i)
      m->emplace(kTokenTypeNames[i], static_cast<TokenType>(i + 1));
    return m;
  }();
  auto it = index->find(name);
  if (it == index->end()) return std::nullopt;
  return it->second;
}

std::string Token::short_str() const {
  std::string out(token_type_name(type));
  out += '(';
  out += value;
  out += ')';
  return out;
}

std::string Token::long_str() const {
  std::string out = "Token(";
  out += token_type_name(type);
  out += ", '";
  out += value;
  out += "', ";
  out += location.str();
  out += ')';
  return out;
}

LexerError::LexerError(const std::string& message, SourceLocation location_,
                       std::string token_value_)
    // The base carries the place too, so code holding a ParseError sees it.
    : ParseError(message, location_.line, location_.column, location_),
      location(location_),
      token_value(std::move(token_value_)) {}
LexerError::~LexerError() = default;

// --- Level-number patterns ---------------------------------------------------

namespace {
// Decodes up to `max` code points of `word`; false when it has more.
bool decode_short(std::string_view word, char32_t* out, std::size_t max, std::size_t& count) {
  count = 0;
  std::size_t pos = 0;
  while (pos < word.size()) {
    if (count == max) return false;
    out[count++] = support::decode_utf8(word, pos);
  }
  return true;
}
}  // namespace

bool _level_num_match(std::string_view word) {
  char32_t cps[2];
  std::size_t n = 0;
  if (!decode_short(word, cps, 2, n) || n != 2) return false;
  return support::is_decimal(cps[0]) && support::is_decimal(cps[1]);
}

bool _level_number_1_2digit_match(std::string_view word) {
  char32_t cps[2];
  std::size_t n = 0;
  if (!decode_short(word, cps, 2, n) || n == 0) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!support::is_decimal(cps[i])) return false;
  return true;
}

// --- VocabMap --------------------------------------------------------------------

namespace {
inline std::uint32_t vocab_hash(std::string_view key) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  return h;
}
}  // namespace

VocabMap::VocabMap(std::vector<Entry> entries) : entries_(std::move(entries)) {
  std::size_t cap = 8;
  while (cap < entries_.size() * 4) cap <<= 1;
  slots_.assign(cap, 0);
  mask_ = cap - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = vocab_hash(entries_[i].first) & mask_;
    while (slots_[slot] != 0) slot = (slot + 1) & mask_;
    slots_[slot] = static_cast<std::uint16_t>(i + 1);
  }
}

std::optional<TokenType> VocabMap::find(std::string_view key) const {
  std::size_t slot = vocab_hash(key) & mask_;
  while (std::uint16_t idx = slots_[slot]) {
    const Entry& e = entries_[idx - 1];
    if (e.first == key) return e.second;
    slot = (slot + 1) & mask_;
  }
  return std::nullopt;
}

// --- Vocabulary tables -----------------------------------------------------------

namespace {
constexpr std::string_view kKeywordOrder[] = {"PROGRAM-ID",
                                              "AUTHOR",
                                              "DATE-WRITTEN",
                                              "CONFIGURATION",
                                              "INPUT-OUTPUT",
                                              "FILE",
                                              "WORKING-STORAGE",
                                              "LOCAL-STORAGE",
                                              "LINKAGE",
                                              "FD",
                                              "SD",
                                              "ASSIGN",
                                              "ORGANIZATION",
                                              "ACCESS",
                                              "MODE",
                                              "RECORD",
                                              "KEY",
                                              "ALTERNATE",
                                              "DUPLICATES",
                                              "RESERVE",
                                              "AREA",
                                              "AREAS",
                                              "PADDING",
                                              "CHARACTER",
                                              "STANDARD-1",
                                              "PASSWORD",
                                              "LOCK",
                                              "SHARING",
                                              "WITH",
                                              "OTHER",
                                              "NO",
                                              "SEQUENTIAL",
                                              "INDEXED",
                                              "RELATIVE",
                                              "LINE",
                                              "RANDOM",
                                              "DYNAMIC",
                                              "OPTIONAL",
                                              "BLOCK",
                                              "CONTAINS",
                                              "RECORDS",
                                              "CHARACTERS",
                                              "LABEL",
                                              "STANDARD",
                                              "OMITTED",
                                              "DATA",
                                              "LINAGE",
                                              "LINES",
                                              "FOOTING",
                                              "AT",
                                              "TOP",
                                              "BOTTOM",
                                              "CODE-SET",
                                              "RECORDING",
                                              "EXTERNAL",
                                              "GLOBAL",
                                              "IS",
                                              "ARE",
                                              "IN",
                                              "OF",
                                              "DEPENDING",
                                              "PIC",
                                              "PICTURE",
                                              "USAGE",
                                              "VALUE",
                                              "OCCURS",
                                              "REDEFINES",
                                              "SYNC",
                                              "SYNCHRONIZED",
                                              "COMP",
                                              "COMP-1",
                                              "COMP-2",
                                              "COMP-3",
                                              "COMP-4",
                                              "COMP-5",
                                              "COMPUTATIONAL",
                                              "DISPLAY",
                                              "MOVE",
                                              "ADD",
                                              "SUBTRACT",
                                              "MULTIPLY",
                                              "DIVIDE",
                                              "COMPUTE",
                                              "PERFORM",
                                              "IF",
                                              "THEN",
                                              "ELSE",
                                              "END-IF",
                                              "EVALUATE",
                                              "WHEN",
                                              "END-EVALUATE",
                                              "CALL",
                                              "RETURN",
                                              "GO",
                                              "GOTO",
                                              "STOP",
                                              "EXIT",
                                              "CONTINUE",
                                              "ALTER",
                                              "CANCEL",
                                              "CHAIN",
                                              "COMMIT",
                                              "DELETE",
                                              "DISABLE",
                                              "DISPLAY-1",
                                              "EJECT",
                                              "SKIP1",
                                              "SKIP2",
                                              "SKIP3",
                                              "ENABLE",
                                              "END-INVOKE",
                                              "END-PERFORM",
                                              "ENTER",
                                              "ENTRY",
                                              "EXAMINE",
                                              "EXECUTE",
                                              "EXHIBIT",
                                              "GENERATE",
                                              "GOBACK",
                                              "INITIALIZE",
                                              "INITIATE",
                                              "INSPECT",
                                              "INVOKE",
                                              "MERGE",
                                              "NEXT",
                                              "NOTE",
                                              "ON",
                                              "READY",
                                              "RECEIVE",
                                              "RECOVER",
                                              "RELEASE",
                                              "RESET",
                                              "REWRITE",
                                              "ROLLBACK",
                                              "SEARCH",
                                              "SEND",
                                              "SERVICE",
                                              "SET",
                                              "SORT",
                                              "START",
                                              "STRING",
                                              "SUPPRESS",
                                              "TERMINATE",
                                              "TRANSFORM",
                                              "UNLOCK",
                                              "UNSTRING",
                                              "USE",
                                              "SELECT",
                                              "READ",
                                              "WRITE",
                                              "OPEN",
                                              "CLOSE",
                                              "ACCEPT",
                                              "INVALID",
                                              "END-OF-PAGE",
                                              "EOP",
                                              "REWIND",
                                              "REEL",
                                              "UNIT",
                                              "ADVANCING",
                                              "POSITION",
                                              "TIMES",
                                              "UNTIL",
                                              "VARYING",
                                              "FROM",
                                              "TO",
                                              "BY",
                                              "AFTER",
                                              "BEFORE",
                                              "TEST",
                                              "INTO",
                                              "USING",
                                              "EQUAL",
                                              "NOT",
                                              "AND",
                                              "OR",
                                              "GREATER",
                                              "LESS",
                                              "THAN",
                                              "EXEC",
                                              "SQL",
                                              "CICS",
                                              "END-EXEC",
                                              "INCLUDE",
                                              "COPY",
                                              "REPLACING"};

// Keys whose kind is not the key with "-" spelled "_".
TokenType keyword_kind(std::string_view key) {
  static const std::pair<std::string_view, TokenType> kExceptions[] = {
      {"CONFIGURATION", TokenType::CONFIGURATION_SECTION},
      {"INPUT-OUTPUT", TokenType::INPUT_OUTPUT_SECTION},
      {"FILE", TokenType::FILE_SECTION},
      {"WORKING-STORAGE", TokenType::WORKING_STORAGE_SECTION},
      {"LOCAL-STORAGE", TokenType::LOCAL_STORAGE_SECTION},
      {"LINKAGE", TokenType::LINKAGE_SECTION},
      {"ASSIGN", TokenType::ASSIGN_TO},
      {"EOP", TokenType::END_OF_PAGE},
      {"REWIND", TokenType::NO_REWIND},
  };
  for (const auto& [k, t] : kExceptions)
    if (k == key) return t;
  std::string name(key);
  for (char& c : name)
    if (c == '-') c = '_';
  auto t = token_type_from_name(name);
  if (!t) throw Error("keyword without a token kind: " + name);
  return *t;
}

}  // namespace

namespace lexer_detail {
const VocabMap& keywords_table() {
  static const VocabMap* table = [] {
    std::vector<VocabMap::Entry> entries;
    for (std::string_view k : kKeywordOrder) entries.emplace_back(k, keyword_kind(k));
    return new VocabMap(std::move(entries));
  }();
  return *table;
}

const VocabMap& single_char_table() {
  static const VocabMap* table = new VocabMap({
      {".", TokenType::PERIOD},
      {",", TokenType::COMMA},
      {";", TokenType::SEMICOLON},
      {":", TokenType::COLON},
      {"(", TokenType::LEFT_PAREN},
      {")", TokenType::RIGHT_PAREN},
      {"+", TokenType::PLUS},
      {"-", TokenType::MINUS},
      {"*", TokenType::MULTIPLY_OP},
      {"/", TokenType::DIVIDE_OP},
      {"=", TokenType::ASSIGN},
      {"$", TokenType::CURRENCY},
      {">", TokenType::GREATER},
      {"<", TokenType::LESS},
      {"!", TokenType::BANG},
      {"|", TokenType::PIPE},
      {"\u00AC", TokenType::NOT_SIGN},
  });
  return *table;
}

const VocabMap& figurative_table() {
  static const VocabMap* table = [] {
    std::vector<VocabMap::Entry> entries;
    for (std::string_view w :
         {"ZERO", "ZEROS", "ZEROES", "SPACE", "SPACES", "HIGH-VALUE", "HIGH-VALUES", "LOW-VALUE",
          "LOW-VALUES", "QUOTE", "QUOTES", "ALL", "NULL", "NULLS"})
      entries.emplace_back(w, TokenType::FIGURATIVE_CONSTANT);
    return new VocabMap(std::move(entries));
  }();
  return *table;
}

const VocabMap& prefix_table() {
  static const VocabMap* table = new VocabMap({
      {"X", TokenType::STRING_LITERAL},
      {"N", TokenType::STRING_LITERAL},
      {"G", TokenType::STRING_LITERAL},
      {"Z", TokenType::STRING_LITERAL},
      {"U", TokenType::STRING_LITERAL},
      {"B", TokenType::STRING_LITERAL},
  });
  return *table;
}

namespace {
// Open addressing over 1024 slots for some 200 words: most misses (the
// identifiers, which are most words) stop at the first, empty slot.
class WordTable {
 public:
  WordTable() {
    entries_.reserve(keywords_table().size() + figurative_table().size());
    for (const auto& [word, kind] : keywords_table()) insert(word, kind);
    for (const auto& [word, kind] : figurative_table()) insert(word, kind);
  }

  std::optional<TokenType> find(const WordKey& key) const {
    for (std::size_t slot = slot_of(key);; slot = (slot + 1) & kMask) {
      const std::uint16_t idx = slots_[slot];
      if (idx == 0) return std::nullopt;
      const Entry& e = entries_[idx - 1];
      if (e.key == key) return e.kind;
    }
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::size_t kMask = kSlots - 1;
  struct Entry {
    WordKey key;
    TokenType kind;
  };

  static std::size_t slot_of(const WordKey& key) {
    const std::uint64_t h = (key.lo ^ (key.hi * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
    return static_cast<std::size_t>(h >> 54);
  }

  // The first entry of a spelling stays.
  void insert(std::string_view word, TokenType kind) {
    if (word.size() > kWordKeyMax) throw Error("vocabulary word too long: " + std::string(word));
    const WordKey key = make_word_key(word.data(), word.size());
    if (find(key)) return;
    std::size_t slot = slot_of(key);
    while (slots_[slot] != 0) slot = (slot + 1) & kMask;
    entries_.push_back({key, kind});
    slots_[slot] = static_cast<std::uint16_t>(entries_.size());
  }

  std::array<std::uint16_t, kSlots> slots_{};
  std::vector<Entry> entries_;
};
}  // namespace

std::optional<TokenType> find_word_kind(const WordKey& key) {
  static const WordTable* table = new WordTable();
  return table->find(key);
}
}  // namespace lexer_detail

const VocabMap& CobolLexerPure::SINGLE_CHAR_TOKENS = lexer_detail::single_char_table();
const VocabMap& CobolLexerPure::KEYWORDS = lexer_detail::keywords_table();
const VocabMap& CobolLexerPure::FIGURATIVE_CONSTANTS = lexer_detail::figurative_table();
const VocabMap& CobolLexerPure::LITERAL_PREFIXES = lexer_detail::prefix_table();

}  // namespace korvane
