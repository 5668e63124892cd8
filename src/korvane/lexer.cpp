/*
 * Supplies the lexer's vocabulary: token type names, the tables that map words and symbols to
 * types, and the small tests for level numbers. The name list is the base, since its order gives
 * the numeric token values and the keyword types are derived from it during the build. The keyword
 * and figurative lists then feed two kinds of index: VocabMap, searched by text, and WordTable,
 * searched by a packed 16-byte key. Both number their entries from 1 so that 0 can mark an empty
 * slot, and the built-in tables are filled at compile time.
 */
#include "korvane/lexer.hpp"

#include <unicode/uchar.h>

#include <bit>
#include <unordered_map>

#include "korvane/lexer_chars.hpp"
#include "korvane/support/text.hpp"

namespace korvane {

namespace {
// Position is meaning: the name at index i belongs to the TokenType with value i + 1. A type added
// to the enum needs its name at the same place here, or the names after it shift by one. Surplus
// names stop the build, but a missing one would only leave an empty string at the end. The keyword
// lookup below matches against these names too, so renaming one can change or break a keyword.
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
  // Values start at 1, so 1 gives index 0, "STRING_LITERAL", and 2 gives "NUMERIC_LITERAL". A
  // value outside the range gets the same text as the real INVALID_TOKEN type, so the name alone
  // does not tell the two apart.
  if (v < 1 || v > TOKEN_TYPE_COUNT) return "INVALID_TOKEN";
  return kTokenTypeNames[static_cast<std::size_t>(v - 1)];
}

std::optional<TokenType> token_type_from_value(int value) {
  // The test comes before the cast, so a number from outside cannot become a TokenType without a
  // name: 0 and TOKEN_TYPE_COUNT + 1 both give nullopt.
  if (value < 1 || value > TOKEN_TYPE_COUNT) return std::nullopt;
  return static_cast<TokenType>(value);
}

// Expects the exact spelling of the name list, with underscores and capitals: "END_IF" is found,
// while "END-IF" and "end_if" are not. Source words with hyphens belong to the keyword table
// instead.
std::optional<TokenType> token_type_from_name(std::string_view name) {
  // Built on the first call and deliberately not deleted, so no destructor runs at exit and a
  // lookup made during shutdown still finds the map. The keys are views of the static name list
  // and copy no text.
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

// Gives the type name with the token text in brackets, such as PERIOD(.). The text goes in as it
// stands, without escapes.
std::string Token::short_str() const {
  std::string out(token_type_name(type));
  out += '(';
  out += value;
  out += ')';
  return out;
}

// The longer form adds quotes around the text and the source place: Token(PERIOD, '.', then the
// location and a closing bracket.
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
  // Reset here, so the caller gets a valid count even for an empty word.
  count = 0;
  std::size_t pos = 0;
  while (pos < word.size()) {
    // Tested before the write, so out never receives more than max code points. A word of exactly
    // max ends the loop first and returns true; one more character returns false.
    if (count == max) return false;
    // decode_utf8 moves pos past the bytes it read, which is what brings the loop to its end.
    out[count++] = support::decode_utf8(word, pos);
  }
  return true;
}
}  // namespace

// Accepts exactly two decimal digits: "01" and "77" match, "5" and "001" do not. The buffer of two
// is enough, because decode_short already refuses a third character.
bool _level_num_match(std::string_view word) {
  char32_t cps[2];
  std::size_t n = 0;
  if (!decode_short(word, cps, 2, n) || n != 2) return false;
  return support::is_decimal(cps[0]) && support::is_decimal(cps[1]);
}

// Accepts one digit as well as two: "5" and "05" match, "105" does not.
bool _level_number_1_2digit_match(std::string_view word) {
  char32_t cps[2];
  std::size_t n = 0;
  // The test for zero is needed: an empty word would pass through the loop below without a single
  // check and count as a match.
  if (!decode_short(word, cps, 2, n) || n == 0) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!support::is_decimal(cps[i])) return false;
  return true;
}

// --- VocabMap --------------------------------------------------------------------

VocabMap::VocabMap(std::vector<Entry> entries)
    : owned_entries_(std::move(entries)), owned_slots_(slot_count(owned_entries_.size()), 0) {
  // The slots were sized from owned_entries_ after the move, not from the emptied parameter, so
  // owned_entries_ has to be declared before owned_slots_ in the class.
  fill_slots(owned_entries_, owned_slots_);
  // From here on the lookup reads through entries_ and slots_, the same members that the
  // compile-time tables use, so find() needs no separate path for owned data.
  entries_ = owned_entries_;
  slots_ = owned_slots_;
  // Serves in place of a remainder and works only for a slot count that is a power of two: 8 slots
  // give the mask 7, and slot 9 becomes 1.
  mask_ = owned_slots_.size() - 1;
}

// Hashes the key to a first slot and walks on from there until it meets the key or an empty slot.
// The text is compared exactly, so letter case matters, and two keys with the same hash cost an
// extra step but are not confused.
std::optional<TokenType> VocabMap::find(std::string_view key) const {
  std::size_t slot = hash(key) & mask_;
  // The assignment is meant: the slot value is an entry number counted from 1, and 0 ends the
  // search. At least one slot has to stay empty, or the search for an unknown key would go round
  // forever.
  while (std::uint16_t idx = slots_[slot]) {
    const Entry& e = entries_[idx - 1];
    if (e.first == key) return e.second;
    // The mask wraps the step after the last slot back to slot 0.
    slot = (slot + 1) & mask_;
  }
  return std::nullopt;
}

// --- Vocabulary tables -----------------------------------------------------------

namespace {
// Keywords as they are spelled in source text, with hyphens and in capitals. Each needs a token
// type, found by keyword_kind, or the build stops. "ALL" is not listed although a type of that
// name exists: it stands among the figurative constants further down and gets their type.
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
constexpr std::pair<std::string_view, TokenType> kKindExceptions[] = {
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

// Evaluated at compile time only: a key without a kind stops the build.
constexpr TokenType keyword_kind(std::string_view key) {
  // The exceptions have to come first. "ASSIGN" shows why: the name list has an ASSIGN too, the
  // type given to "=", and the search below would pick it instead of ASSIGN_TO.
  for (const auto& [k, t] : kKindExceptions)
    if (k == key) return t;
  for (std::size_t i = 0; i < kTokenTypeNames.size(); ++i) {
    const std::string_view name = kTokenTypeNames[i];
    // Equal lengths make the character loop stay inside both strings and keep a keyword from
    // matching the start of a longer name, such as "DISPLAY" in "DISPLAY_STMT".
    if (name.size() != key.size()) continue;
    std::size_t j = 0;
    while (j < key.size() && name[j] == (key[j] == '-' ? '_' : key[j])) ++j;
    // The loop stops at the first difference, so reaching the end means a full match: "END-IF"
    // agrees with "END_IF" because each hyphen is compared as an underscore. The + 1 turns the
    // index into the token value.
    if (j == key.size()) return static_cast<TokenType>(i + 1);
  }
  // A throw cannot be part of a constant expression, which is how a keyword without a type becomes
  // a build error.
  throw Error("keyword without a token kind");
}

template <std::size_t N>
using EntryArray = std::array<VocabMap::Entry, N>;

// Builds the search index for an entry array. The number of slots follows from the number of
// entries, so a table that grows gets a fitting index without another edit.
template <std::size_t N>
constexpr auto slots_for(const EntryArray<N>& entries) {
  // The braces matter: they set all slots to 0, the mark for an empty one, before fill_slots
  // enters the numbers.
  std::array<std::uint16_t, VocabMap::slot_count(N)> slots{};
  VocabMap::fill_slots(entries, slots);
  return slots;
}

// Pairs each keyword with its type, in list order. The array takes its size from the list, so a
// new keyword is added in one place, plus an exception when its type has another name.
constexpr auto kKeywordEntries = [] {
  EntryArray<std::size(kKeywordOrder)> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i] = {kKeywordOrder[i], keyword_kind(kKeywordOrder[i])};
  return entries;
}();
constexpr auto kKeywordSlots = slots_for(kKeywordEntries);
// constinit makes the compiler prove that no start-up code is needed, so other static objects can
// use the table while they are being set up. The map is given the two arrays above, which are
// static and last as long as it does.
constinit const VocabMap kKeywords(kKeywordEntries, kKeywordSlots);

// The count has to agree with the rows: too many stop the build, too few leave an entry with an
// empty key. One character need not be one byte, since the sign in the last row takes two in
// UTF-8, so a lookup has to pass the whole character. ">" and "<" share their types with the words
// GREATER and LESS, but "=" gives ASSIGN while the word EQUAL has a type of its own.
constexpr EntryArray<17> kSingleCharEntries = {{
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
}};
constexpr auto kSingleCharSlots = slots_for(kSingleCharEntries);
constinit const VocabMap kSingleChars(kSingleCharEntries, kSingleCharSlots);

// All these words get the same type, so code that must tell ZERO from SPACE has to look at the
// token's text. Singular and plural spellings are separate entries because the lookup compares
// whole words.
constexpr auto kFigurativeEntries = [] {
  constexpr std::string_view kWords[] = {
      "ZERO",      "ZEROS",      "ZEROES", "SPACE",  "SPACES", "HIGH-VALUE", "HIGH-VALUES",
      "LOW-VALUE", "LOW-VALUES", "QUOTE",  "QUOTES", "ALL",    "NULL",       "NULLS"};
  // Sized from the word list, so a word added above needs no other change.
  EntryArray<std::size(kWords)> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i] = {kWords[i], TokenType::FIGURATIVE_CONSTANT};
  return entries;
}();
constexpr auto kFigurativeSlots = slots_for(kFigurativeEntries);
constinit const VocabMap kFiguratives(kFigurativeEntries, kFigurativeSlots);

// The keys are capitals and the lookup is exact, so a prefix written in lower case has to be
// raised before it is looked up. The six share one type: the table tells whether a letter is a
// prefix, not which one it is.
constexpr EntryArray<6> kPrefixEntries = {{
    {"X", TokenType::STRING_LITERAL},
    {"N", TokenType::STRING_LITERAL},
    {"G", TokenType::STRING_LITERAL},
    {"Z", TokenType::STRING_LITERAL},
    {"U", TokenType::STRING_LITERAL},
    {"B", TokenType::STRING_LITERAL},
}};
constexpr auto kPrefixSlots = slots_for(kPrefixEntries);
constinit const VocabMap kPrefixes(kPrefixEntries, kPrefixSlots);

}  // namespace

namespace lexer_detail {
// The tables sit in an unnamed namespace; these functions hand out references to them, not copies.
const VocabMap& keywords_table() { return kKeywords; }
const VocabMap& single_char_table() { return kSingleChars; }
const VocabMap& figurative_table() { return kFiguratives; }
const VocabMap& prefix_table() { return kPrefixes; }

namespace {
// make_word_key at compile time: the same bytes, placed by shifts.
constexpr WordKey constant_word_key(std::string_view word) {
  // Starts as zeros because the unused bytes are part of the key: two keys for one word are equal
  // only if their padding is equal. Byte 15 is kept for the length, which leaves 15 for letters,
  // and WORKING-STORAGE uses them all.
  unsigned char buf[16] = {};
  for (std::size_t i = 0; i < word.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    // Raises ASCII a to z and leaves other bytes alone, with one comparison. For 'f', 102 - 97 is
    // 5, below 26, so 32 comes off and 'F' remains. For '-', 45 - 97 wraps round to 204 and the
    // byte stays as it is.
    buf[i] = static_cast<unsigned char>(c - (static_cast<unsigned char>(c - 'a') < 26 ? 32 : 0));
  }
  // With the length in the key, words of different length differ in this byte whatever their
  // letters are.
  buf[15] = static_cast<unsigned char>(word.size());
  WordKey key;
  for (std::size_t i = 0; i < 8; ++i) {
    // Gives the numbers that loading the 8 bytes straight from memory would give. On a
    // little-endian machine byte 0 goes to the lowest bits, with shifts 0, 8 and so on to 56; on a
    // big-endian one it goes to the highest, with shifts 56 down to 0. Without the distinction,
    // keys built here and keys loaded at run time would disagree on one of the two.
    const std::size_t shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
    key.lo |= static_cast<std::uint64_t>(buf[i]) << shift;
    key.hi |= static_cast<std::uint64_t>(buf[8 + i]) << shift;
  }
  return key;
}

// Open addressing over 1024 slots for some 200 words: most misses (the
// identifiers, which are most words) stop at the first, empty slot. Built
// at compile time.
class WordTable {
 public:
  // Keywords go in before figurative constants, and this order decides a clash: insert keeps the
  // first entry of a spelling, so a word in both lists would have its keyword type.
  constexpr WordTable() {
    for (const auto& [word, kind] : kKeywordEntries) insert(word, kind);
    for (const auto& [word, kind] : kFigurativeEntries) insert(word, kind);
  }

  // Has no limit on the loop because the table holds far fewer words than slots, so an empty slot
  // always turns up. A hit needs the whole key to agree; an identifier that merely lands on a
  // keyword's slot moves on to the next one.
  constexpr std::optional<TokenType> find(const WordKey& key) const {
    for (std::size_t slot = slot_of(key);; slot = (slot + 1) & kMask) {
      const std::uint16_t idx = slots_[slot];
      if (idx == 0) return std::nullopt;
      // Slots hold entry numbers from 1, hence the - 1.
      const Entry& e = entries_[idx - 1];
      if (e.key == key) return e.kind;
    }
  }

 private:
  // Tied to two other places: the mask needs a power of two, and slot_of keeps 64 - 54 = 10 bits,
  // which is 0 to 1023. A change of size has to change that shift too.
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::size_t kMask = kSlots - 1;
  struct Entry {
    WordKey key;
    // Only a filler for entries not yet written. find() does not reach them, as no slot carries
    // their number.
    TokenType kind = TokenType::IDENTIFIER;
  };

  // Multiplying one half before the XOR keeps equal halves from cancelling each other out. The
  // second multiplication carries the influence of the low bits upwards, which is why the slot is
  // taken from the top bits and not the bottom ones.
  static constexpr std::size_t slot_of(const WordKey& key) {
    const std::uint64_t h = (key.lo ^ (key.hi * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
    return static_cast<std::size_t>(h >> 54);
  }

  // The first entry of a spelling stays.
  constexpr void insert(std::string_view word, TokenType kind) {
    // Has to come before the key is built, since a longer word would run into the length byte and
    // past the buffer. During the build the throw stops compilation.
    if (word.size() > kWordKeyMax) throw Error("vocabulary word too long");
    const WordKey key = constant_word_key(word);
    if (find(key)) return;
    // Probes in the same order as find(), which is what lets find() meet the entry before it meets
    // an empty slot. Entries are not removed, so no gap opens in a chain.
    std::size_t slot = slot_of(key);
    while (slots_[slot] != 0) slot = (slot + 1) & kMask;
    // count_ goes up in this line, so the next one stores the number counted from 1: the first
    // word sits at index 0 and its slot holds 1.
    entries_[count_++] = {key, kind};
    slots_[slot] = static_cast<std::uint16_t>(count_);
  }

  // Zero means empty, so the braces are needed before the first insert.
  std::array<std::uint16_t, kSlots> slots_{};
  // Has room for both lists in full; a spelling found in both would just leave one entry unused.
  std::array<Entry, kKeywordEntries.size() + kFigurativeEntries.size()> entries_{};
  std::size_t count_ = 0;
};

// The constructor runs in the compiler, so lookups need neither start-up code nor a first-use
// check.
constinit const WordTable kWordTable;
}  // namespace

// The key must follow the rules of constant_word_key: ASCII letters raised, unused bytes zero and
// the length in the last byte. With any other layout a vocabulary word would be missed. nullopt
// means that the word is neither a keyword nor a figurative constant.
std::optional<TokenType> find_word_kind(const WordKey& key) { return kWordTable.find(key); }
}  // namespace lexer_detail

// Bound to the compile-time tables: no start-up code.
const VocabMap& CobolLexerPure::SINGLE_CHAR_TOKENS = kSingleChars;
// These members are references to the same objects that the lexer_detail functions return, so
// there is one copy of each table.
const VocabMap& CobolLexerPure::KEYWORDS = kKeywords;
const VocabMap& CobolLexerPure::FIGURATIVE_CONSTANTS = kFiguratives;
const VocabMap& CobolLexerPure::LITERAL_PREFIXES = kPrefixes;

}  // namespace korvane
