#include "korvane/parsers/statements/statement_reading.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "korvane/core/division_base.hpp"
#include "korvane/core/token_stream.hpp"
#include "korvane/support/logger.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/literals.hpp"

namespace korvane::parsers::statements {

namespace {

const support::Logger& log() {
  static const support::Logger& logger =
      support::get_logger("korvane.parsers.statements.statement_reading");
  return logger;
}

// Verbs of the registered statement parsers and verbs no parser handles,
// in byte order for the bisection.
constexpr std::string_view kStatementKeywords[] = {
    "ACCEPT",  "ADD",      "ALLOCATE", "ALTER",      "CALL",     "CANCEL",    "CHAIN",
    "CLOSE",   "COMMIT",   "COMPUTE",  "CONTINUE",   "DELETE",   "DISABLE",   "DISPLAY",
    "DIVIDE",  "EJECT",    "ENABLE",   "ENTER",      "ENTRY",    "EVALUATE",  "EXAMINE",
    "EXEC",    "EXECUTE",  "EXHIBIT",  "EXIT",       "FREE",     "GENERATE",  "GO",
    "GOBACK",  "GOTO",     "IF",       "INITIALIZE", "INITIATE", "INSPECT",   "INVOKE",
    "JSON",    "MERGE",    "MOVE",     "MULTIPLY",   "NEXT",     "NOTE",      "OPEN",
    "PERFORM", "PURGE",    "RAISE",    "READ",       "READY",    "RECEIVE",   "RECOVER",
    "RELEASE", "RESET",    "RESUME",   "RETURN",     "REWRITE",  "ROLLBACK",  "SEARCH",
    "SEND",    "SERVICE",  "SET",      "SKIP1",      "SKIP2",    "SKIP3",     "SORT",
    "START",   "STOP",     "STRING",   "SUBTRACT",   "SUPPRESS", "TERMINATE", "TRANSFORM",
    "UNLOCK",  "UNSTRING", "USE",      "WRITE",      "XML"};

constexpr std::string_view kControlFlowBoundaries[] = {
    "ELSE", "END-EVALUATE", "END-IF", "END-PERFORM", "END-SEARCH", "OTHERWISE", "WHEN"};

static_assert(std::is_sorted(std::begin(kStatementKeywords), std::end(kStatementKeywords)));
static_assert(std::is_sorted(std::begin(kControlFlowBoundaries), std::end(kControlFlowBoundaries)));
static_assert(std::is_sorted(std::begin(kScopeTerminators), std::end(kScopeTerminators)));

// The words of all three lists in one table: is_statement_boundary hashes
// a word once instead of once per list.
constexpr auto kBoundaryWords = [] {
  std::array<std::string_view, std::size(kStatementKeywords) + std::size(kScopeTerminators) +
                                   std::size(kControlFlowBoundaries)>
      words{};
  std::size_t n = 0;
  for (std::string_view word : kStatementKeywords) words[n++] = word;
  for (std::string_view word : kScopeTerminators) words[n++] = word;
  for (std::string_view word : kControlFlowBoundaries) words[n++] = word;
  return words;
}();
constinit const WordTable BOUNDARY_WORDS(kBoundaryWords);

// Per token kind, the reserved word that spells it (empty for none) and
// whether that word is a statement verb: a token whose text is its kind's
// word is answered without a look-up.
struct KindWord {
  std::string_view word;
  bool statement_keyword = false;
};
constexpr std::array<KindWord, 256> kKindWords = [] {
  std::array<KindWord, 256> kinds{};
#define KORVANE_KEYWORD_KIND(ID, WORD) kinds[static_cast<std::size_t>(TokenType::ID)].word = WORD;
#include "korvane/syntax/token_kinds.def"
  for (KindWord& kind : kinds) {
    if (kind.word.empty()) continue;
    kind.statement_keyword =
        std::binary_search(std::begin(kStatementKeywords), std::end(kStatementKeywords), kind.word);
  }
  return kinds;
}();

bool is_period(const Token& token) { return token.type == TokenType::PERIOD || token.value == "."; }

// Upper-case copy without ICU for the ASCII words that matter here.
bool all_digits(std::string_view value) {
  if (value.empty()) return false;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Depth of try_parse_nested_statement calls in progress (one parse at a time
// per process, so a plain counter suffices).
int& nesting_depth() {
  static int depth = 0;
  return depth;
}

struct NestingGuard {
  NestingGuard() { ++nesting_depth(); }
  ~NestingGuard() { --nesting_depth(); }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// The verbs the compiler takes for names, each with its bit in the set of
// those the program being read declares as data items.
constexpr std::pair<TokenType, std::string_view> kUnreservedVerbs[] = {
    {TokenType::RECOVER, "RECOVER"},
    {TokenType::NOTE, "NOTE"},
    {TokenType::EXAMINE, "EXAMINE"},
    {TokenType::GOTO, "GOTO"}};

unsigned unreserved_verb_bit(TokenType type) {
  for (std::size_t i = 0; i < std::size(kUnreservedVerbs); ++i) {
    if (kUnreservedVerbs[i].first == type) return 1U << i;
  }
  return 0;
}

unsigned& data_named_verbs() {
  thread_local unsigned bits = 0;
  return bits;
}

// The token is one of those verbs and the program declares it as a data name.
bool names_data_item(const Token& token) {
  return (data_named_verbs() & unreserved_verb_bit(token.type)) != 0;
}

const core::IStatementParserRegistry* stream_registry(const ITokenStream& lexeme_feed) {
  if (const auto* stream = lexeme_feed.as_token_stream()) {
    if (stream->_registry != nullptr) return stream->_registry;
  }
  const ParseContext* context = get_parse_context(lexeme_feed);
  return context ? context->registry : nullptr;
}

}  // namespace

constinit const WordTable STATEMENT_KEYWORDS(kStatementKeywords);
constinit const WordTable CONTROL_FLOW_BOUNDARIES(kControlFlowBoundaries);
constinit const WordTable SCOPE_TERMINATORS(kScopeTerminators);
constinit const TokenKindSet STATEMENT_TOKEN_TYPES = {
    TokenType::ACCEPT,    TokenType::ADD,          TokenType::ALTER,      TokenType::CALL,
    TokenType::CANCEL,    TokenType::CHAIN,        TokenType::CLOSE,      TokenType::COMMIT,
    TokenType::COMPUTE,   TokenType::CONTINUE,     TokenType::DELETE,     TokenType::DISABLE,
    TokenType::DISPLAY,   TokenType::DISPLAY_STMT, TokenType::DIVIDE,     TokenType::EJECT,
    TokenType::ENABLE,    TokenType::ENTER,        TokenType::ENTRY,      TokenType::EVALUATE,
    TokenType::EXAMINE,   TokenType::EXEC,         TokenType::EXECUTE,    TokenType::EXHIBIT,
    TokenType::EXIT,      TokenType::GENERATE,     TokenType::GO,         TokenType::GOBACK,
    TokenType::GOTO,      TokenType::IF,           TokenType::INITIALIZE, TokenType::INITIATE,
    TokenType::INSPECT,   TokenType::INVOKE,       TokenType::MERGE,      TokenType::MOVE,
    TokenType::MULTIPLY,  TokenType::NEXT,         TokenType::NOTE,       TokenType::OPEN,
    TokenType::PERFORM,   TokenType::READ,         TokenType::READY,      TokenType::RECEIVE,
    TokenType::RECOVER,   TokenType::RELEASE,      TokenType::RESET,      TokenType::RETURN,
    TokenType::REWRITE,   TokenType::ROLLBACK,     TokenType::SEARCH,     TokenType::SEND,
    TokenType::SERVICE,   TokenType::SET,          TokenType::SKIP1,      TokenType::SKIP2,
    TokenType::SKIP3,     TokenType::SORT,         TokenType::START,      TokenType::STOP,
    TokenType::STRING,    TokenType::SUBTRACT,     TokenType::SUPPRESS,   TokenType::TERMINATE,
    TokenType::TRANSFORM, TokenType::UNLOCK,       TokenType::UNSTRING,   TokenType::USE,
    TokenType::WRITE,     TokenType::END_PERFORM};

UpperWord::UpperWord(std::string_view word) {
  if (word.size() <= sizeof buf_) {
    // Eight bytes at a time (fixed-size copies stay inline), then the tail.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::size_t whole = word.size() & ~std::size_t{7};
    std::size_t i = 0;
    for (; i < whole; i += 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, word.data() + i, 8);
      if ((chunk & kHigh) != 0) break;
      // A byte in 'a'..'z' gets its 0x80 bit set; the 0x20 bit then clears.
      const std::uint64_t above_a = chunk + kOnes * (0x80 - 'a');
      const std::uint64_t above_z = chunk + kOnes * (0x80 - 'z' - 1);
      chunk ^= ((above_a ^ above_z) & kHigh) >> 2;
      std::memcpy(buf_ + i, &chunk, 8);
    }
    if (i == whole) {
      for (; i < word.size(); ++i) {
        const auto c = static_cast<unsigned char>(word[i]);
        if (c >= 0x80) break;
        buf_[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
      }
      if (i == word.size()) {
        view_ = std::string_view(buf_, word.size());
        return;
      }
    }
  }
  long_ = support::upper(word);
  view_ = long_;
}

bool WordTable::contains_upper_of(std::string_view word) const {
  // A word is a few bytes long: one pass over them tells ASCII text, without
  // is_ascii's call and set-up for whole source texts.
  unsigned char high = 0;
  for (const char c : word) high |= static_cast<unsigned char>(c);
  // Upper-casing keeps an ASCII word's length, so a longer one cannot match.
  if (high >= 0x80) return contains(UpperWord(word));
  if (word.empty()) return table_.find_ascii_upper(word) != nullptr;
  const auto first = static_cast<unsigned char>(word.front());
  return may_hold(first >= 'a' && first <= 'z' ? first - ('a' - 'A') : first, word.size()) &&
         table_.find_ascii_upper(word) != nullptr;
}

bool upper_is_rest(std::string_view word, std::string_view upper) {
  // Each code point upper-cases to one or more, an ASCII one to its ASCII
  // capital, so an ASCII prefix decides unless non-ASCII text comes first.
  std::size_t i = 0;
  for (; i < word.size() && i < upper.size(); ++i) {
    const auto b = static_cast<unsigned char>(word[i]);
    if (b >= 0x80) return UpperWord(word) == upper;
    if (static_cast<char>((b >= 'a' && b <= 'z') ? b - ('a' - 'A') : b) != upper[i]) return false;
  }
  return i == word.size() && i == upper.size();
}

UpperWord::UpperWord(const Token* token)
    : UpperWord(token ? std::string_view(token->value) : std::string_view()) {}

std::string token_value_upper(const Token* token) {
  if (token == nullptr) return std::string();
  // Folded in place for the ASCII words nearly every token holds.
  std::string upper(token->value);
  for (char& c : upper) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return support::upper(token->value);
    if (b >= 'a' && b <= 'z') c = static_cast<char>(b - ('a' - 'A'));
  }
  return upper;
}

bool matches_keyword(const ITokenStream& lexeme_feed, TokenType kind, std::string_view word) {
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr) return false;
  if (token->type == kind) return true;
  if (is_literal_token(token)) return false;
  return !token->value.empty() && support::iequals_ascii(token->value, word);
}

std::size_t skip_whitespace(ITokenStream& lexeme_feed) {
  // Nearly every call is on the token sequence: one dispatch, not three a token.
  if (core::TokenStream* stream = lexeme_feed.as_token_stream()) return stream->skip_layout();
  std::size_t skipped = 0;
  for (;;) {
    // The token first: most calls find none to skip and stop there.
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr || !is_layout(token->type) || lexeme_feed.is_empty()) break;
    lexeme_feed.consume();
    ++skipped;
  }
  return skipped;
}

std::pair<const Token*, std::ptrdiff_t> peek_past_noise(const ITokenStream& lexeme_feed,
                                                        std::ptrdiff_t offset) {
  if (const core::TokenStream* stream = lexeme_feed.as_token_stream()) {
    for (;; ++offset) {
      const Token* token = stream->peek(offset);
      if (token == nullptr) return {nullptr, offset};
      if (!is_layout(token->type)) return {token, offset};
    }
  }
  for (;; ++offset) {
    const Token* token = lexeme_feed.peek(offset);
    if (token == nullptr) return {nullptr, offset};
    if (!is_layout(token->type)) return {token, offset};
  }
}

bool consume_period(ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr || !is_period(*token)) return false;
  lexeme_feed.consume();
  return true;
}

namespace {

template <class Feed>
bool sentence_closed_in(const Feed& lexeme_feed) {
  std::ptrdiff_t offset = -1;
  for (;; --offset) {
    const Token* token = lexeme_feed.peek(offset);
    if (token == nullptr) return false;
    if (is_layout(token->type)) continue;
    if (token->type != TokenType::PERIOD) return false;
    break;
  }
  // The period of a listing directive (EJECT., SKIP2.) is the directive's
  // own: the compiler drops the line, and the sentence goes on.
  for (--offset;; --offset) {
    const Token* token = lexeme_feed.peek(offset);
    if (token == nullptr) return true;
    if (is_layout(token->type)) continue;
    return !is_listing_directive(token->type);
  }
}

}  // namespace

bool sentence_closed(const ITokenStream& lexeme_feed) {
  // Nearly every call is on the token sequence: its peeks without a virtual call.
  if (const core::TokenStream* stream = lexeme_feed.as_token_stream())
    return sentence_closed_in(*stream);
  return sentence_closed_in(lexeme_feed);
}

bool is_procedure_name_token(const Token* token) {
  if (token == nullptr || token->value.empty()) return false;
  // END-READ, ELSE, WHEN close or continue a statement; they name nothing.
  if (token->type == TokenType::IDENTIFIER) return !BOUNDARY_WORDS.contains_upper_of(token->value);
  // Old verbs, and GOTO, no verb at all, that the compiler takes for names.
  if (unreserved_verb_bit(token->type) != 0) return true;
  // Every verb holds a letter, so digits are never one.
  return (token->type == TokenType::NUMERIC_LITERAL || token->type == TokenType::LEVEL_NUMBER) &&
         all_digits(token->value);
}

bool is_statement_boundary(const Token* token) {
  if (token == nullptr) return true;
  if (is_period(*token) || token->type == TokenType::EOF_) return true;
  if (names_data_item(*token)) return false;
  if (STATEMENT_TOKEN_TYPES.count(token->type)) return true;
  if (is_division_header(token->type)) return true;
  if (token->value.empty()) return false;
  return BOUNDARY_WORDS.contains_upper_of(token->value);
}

bool is_verb_token(const Token& token) {
  return STATEMENT_TOKEN_TYPES.contains(token.type) && !names_data_item(token);
}

bool is_verb_word(const Token& token) {
  if (is_literal_token(&token) || names_data_item(token)) return false;
  const KindWord& kind = kKindWords[static_cast<std::uint8_t>(token.type)];
  if (!kind.word.empty() && support::iequals_ascii(token.value, kind.word))
    return kind.statement_keyword;
  return STATEMENT_KEYWORDS.contains_upper_of(token.value);
}

bool is_name_token(const Token& token) {
  return token.type == TokenType::IDENTIFIER || names_data_item(token);
}

DataNamedVerbs::DataNamedVerbs(const core::DataNameSet* declared, const core::DataNameSet* other)
    : saved_(data_named_verbs()) {
  unsigned bits = 0;
  for (const core::DataNameSet* names : {declared, other}) {
    if (names == nullptr || names->empty()) continue;
    for (std::size_t i = 0; i < std::size(kUnreservedVerbs); ++i) {
      if (names->count(std::string(kUnreservedVerbs[i].second)) != 0) bits |= 1U << i;
    }
  }
  data_named_verbs() = bits;
}

DataNamedVerbs::~DataNamedVerbs() { data_named_verbs() = saved_; }

ParseContext* get_parse_context(const ITokenStream& lexeme_feed) {
  return lexeme_feed.context_ptr();
}

void report_parse_error(const ParseContext* context, const std::string& message,
                        const std::optional<SourceLocation>& location) {
  if (context == nullptr || context->host == nullptr) {
    log().debug("Parse error without a host to record it: " + message);
    return;
  }
  context->error(message, location);
}

void report_or_raise(const ParseContext* context, const std::string& message,
                     const std::optional<SourceLocation>& location) {
  report_parse_error(context, message, location);
  if (context == nullptr) return;
  const auto* host = dynamic_cast<const core::IDivisionHost*>(context->host);
  if (host != nullptr && host->error_recovery() == ErrorRecoveryMode::FAIL_FAST) {
    ParseError error(message, location ? std::optional<int>(location->line) : std::nullopt,
                     location ? std::optional<int>(location->column) : std::nullopt, location);
    error._already_recorded = true;
    throw error;
  }
}

int statement_nesting_depth() { return nesting_depth(); }

NodePtr try_parse_nested_statement(ITokenStream& lexeme_feed) {
  const core::IStatementParserRegistry* registry = stream_registry(lexeme_feed);
  if (registry == nullptr) return nullptr;
  const core::IStatementParser* parser = registry->find_parser(lexeme_feed);
  if (parser == nullptr) return nullptr;
  if (nesting_depth() >= kMaxStatementNesting) {
    const Token* token = lexeme_feed.peek(0);
    const SourceLocation where = token_location(token);
    throw ParseError(
        "Statements nested more than " + std::to_string(kMaxStatementNesting) + " levels deep",
        where.line, where.column, where);
  }
  NestingGuard guard;
  return parser->parse(lexeme_feed, get_parse_context(lexeme_feed));
}

namespace {

bool is_qualifier_word(const Token* token) {
  return token != nullptr && !is_literal_token(token) &&
         (token->type == TokenType::OF || token->type == TokenType::IN ||
          support::iequals_ascii(token->value, "OF") || support::iequals_ascii(token->value, "IN"));
}

// A qualifier names a data item, a section or a file: a word, or digits for
// a numeric section name.
bool is_qualifier_name(const Token* token) {
  if (token == nullptr) return false;
  if (token->type == TokenType::IDENTIFIER)
    return !STATEMENT_KEYWORDS.contains_upper_of(token->value);
  return is_procedure_name_token(token);
}

// Where an open subscript must end: no subscript runs over a period or into
// the next statement.
bool ends_open_subscript(const Token& token) {
  if (is_period(token) || token.type == TokenType::EOF_) return true;
  if (is_verb_token(token)) return true;
  if (token.type != TokenType::IDENTIFIER || token.value.empty()) return false;
  const UpperWord word(token.value);
  const std::uint32_t hash = support::word_hash(word);
  return STATEMENT_KEYWORDS.contains_hashed(hash, word) ||
         SCOPE_TERMINATORS.contains_hashed(hash, word);
}

}  // namespace

std::ptrdiff_t skip_qualifiers_ahead(const ITokenStream& lexeme_feed, std::ptrdiff_t offset) {
  bool subscripted = false;
  for (;;) {
    auto [next, at] = peek_past_noise(lexeme_feed, offset);
    if (next == nullptr) return offset;
    if (is_qualifier_word(next)) {
      auto [qualifier, q_at] = peek_past_noise(lexeme_feed, at + 1);
      if (!is_qualifier_name(qualifier)) return offset;
      offset = q_at + 1;
      continue;
    }
    if (!subscripted && next->type == TokenType::LEFT_PAREN) {
      int depth = 0;
      std::ptrdiff_t i = at;
      for (;; ++i) {
        const Token* token = lexeme_feed.peek(i);
        if (token == nullptr || (depth > 0 && ends_open_subscript(*token))) return offset;
        if (token->type == TokenType::LEFT_PAREN) ++depth;
        if (token->type == TokenType::RIGHT_PAREN && --depth <= 0) break;
      }
      subscripted = true;
      offset = i + 1;
      continue;
    }
    return offset;
  }
}

namespace {

// Whether the parenthesised group opening at `open` holds a colon of its
// own: a reference modification, not a second subscript.
bool group_has_colon(const ITokenStream& lexeme_feed, std::ptrdiff_t open) {
  int depth = 0;
  for (std::ptrdiff_t i = open;; ++i) {
    const Token* token = lexeme_feed.peek(i);
    if (token == nullptr || token->type == TokenType::PERIOD || token->type == TokenType::EOF_)
      return false;
    if (token->type == TokenType::LEFT_PAREN) ++depth;
    if (token->type == TokenType::RIGHT_PAREN && --depth <= 0) return false;
    if (token->type == TokenType::COLON && depth == 1) return true;
  }
}

}  // namespace

std::string operand_token_text(const Token& token) {
  if (token.type != TokenType::STRING_LITERAL) return token.value;
  return token.raw_value ? *token.raw_value : quote_literal(token.value);
}

std::string consume_optional_qualifiers(ITokenStream& lexeme_feed, std::string name) {
  int groups = 0;
  for (;;) {
    auto [next, offset] = peek_past_noise(lexeme_feed, 0);
    if (next == nullptr) break;
    if (is_qualifier_word(next)) {
      auto [qualifier, q_offset] = peek_past_noise(lexeme_feed, offset + 1);
      if (!is_qualifier_name(qualifier)) break;
      for (std::ptrdiff_t i = 0; i <= q_offset; ++i) lexeme_feed.consume();
      name += ' ';
      name += next->value;
      name += ' ';
      name += qualifier->value;
      continue;
    }
    // A subscript group, and a reference modification after it.
    if (groups < 2 && next->type == TokenType::LEFT_PAREN &&
        (groups == 0 || group_has_colon(lexeme_feed, offset))) {
      ++groups;
      for (std::ptrdiff_t i = 0; i < offset; ++i) lexeme_feed.consume();
      const SourceLocation opened = next->location;
      const std::string operand = name;
      int depth = 0;
      while (!lexeme_feed.is_empty()) {
        const Token* token = lexeme_feed.peek(0);
        if (token == nullptr) break;
        if (depth > 0 && ends_open_subscript(*token)) {
          // Reported where it opens; the rest stays for the next statement.
          report_parse_error(get_parse_context(lexeme_feed),
                             "Unclosed parenthesis in operand '" + operand + "'", opened);
          break;
        }
        lexeme_feed.consume();
        if (is_layout(token->type)) continue;
        name += ' ';
        name += operand_token_text(*token);
        if (token->type == TokenType::LEFT_PAREN) ++depth;
        if (token->type == TokenType::COLON && depth == 1) groups = 2;
        if (token->type == TokenType::RIGHT_PAREN && --depth <= 0) break;
      }
      continue;
    }
    break;
  }
  return name;
}

std::optional<std::string> consume_identifier_operand(ITokenStream& lexeme_feed) {
  auto [token, offset] = peek_past_noise(lexeme_feed, 0);
  if (token == nullptr || token->value.empty()) return std::nullopt;
  if (token->type == TokenType::IDENTIFIER ? STATEMENT_KEYWORDS.contains_upper_of(token->value)
                                           : !names_data_item(*token))
    return std::nullopt;
  for (std::ptrdiff_t i = 0; i <= offset; ++i) lexeme_feed.consume();
  return consume_optional_qualifiers(lexeme_feed, token->value);
}

namespace {

bool is_sign(const Token* token) {
  return token != nullptr && (token->type == TokenType::PLUS || token->type == TokenType::MINUS);
}

bool is_number(const Token* token) {
  return token != nullptr && !token->value.empty() &&
         (token->type == TokenType::NUMERIC_LITERAL || token->type == TokenType::LEVEL_NUMBER);
}

// FUNCTION (by kind or by word) and a name after it that no function
// reference lacks.
bool opens_function_reference(const Token* word, const Token* name) {
  if (word == nullptr || is_literal_token(word) ||
      (word->type != TokenType::FUNCTION && !support::iequals_ascii(word->value, "FUNCTION")))
    return false;
  return name != nullptr && !name->value.empty() && !is_literal_token(name) && !is_period(*name) &&
         name->type != TokenType::EOF_ && name->type != TokenType::LEFT_PAREN &&
         name->type != TokenType::RIGHT_PAREN;
}

}  // namespace

std::optional<std::string> consume_function_operand(ITokenStream& lexeme_feed) {
  auto [word, offset] = peek_past_noise(lexeme_feed, 0);
  if (word == nullptr) return std::nullopt;
  // The function's name: a word, whatever kind the lexer gave it (RANDOM,
  // LENGTH and others come as keywords of their own).
  auto [name, name_offset] = peek_past_noise(lexeme_feed, offset + 1);
  if (!opens_function_reference(word, name)) return std::nullopt;
  for (std::ptrdiff_t i = 0; i <= name_offset; ++i) lexeme_feed.consume();
  return consume_optional_qualifiers(lexeme_feed, word->value + ' ' + name->value);
}

std::optional<std::string> consume_signed_numeric(ITokenStream& lexeme_feed) {
  // The number follows its sign directly: a line end between them makes two
  // tokens of an expression, not one literal.
  const Token* sign = lexeme_feed.peek(0);
  const Token* number = lexeme_feed.peek(1);
  if (!is_sign(sign) || !is_number(number)) return std::nullopt;
  std::string text = sign->value + number->value;
  lexeme_feed.consume();
  lexeme_feed.consume();
  return text;
}

std::string consume_one_operand(ITokenStream& lexeme_feed) {
  skip_whitespace(lexeme_feed);
  if (std::optional<std::string> number = consume_signed_numeric(lexeme_feed)) return *number;
  if (std::optional<std::string> call = consume_function_operand(lexeme_feed)) return *call;
  const Token& token = lexeme_feed.consume();
  if (!is_name_token(token)) return operand_token_text(token);
  return consume_optional_qualifiers(lexeme_feed, token.value);
}

std::ptrdiff_t skip_operand_ahead(const ITokenStream& lexeme_feed, std::ptrdiff_t offset) {
  auto [token, at] = peek_past_noise(lexeme_feed, offset);
  if (token == nullptr) return offset;
  if (is_sign(token) && is_number(lexeme_feed.peek(at + 1))) return at + 2;
  auto [name, name_at] = peek_past_noise(lexeme_feed, at + 1);
  if (opens_function_reference(token, name)) {
    // Its arguments, then a reference modification: two groups at most.
    std::ptrdiff_t end = skip_qualifiers_ahead(lexeme_feed, name_at + 1);
    return end == name_at + 1 ? end : skip_qualifiers_ahead(lexeme_feed, end);
  }
  if (is_name_token(*token)) return skip_qualifiers_ahead(lexeme_feed, at + 1);
  return at + 1;
}

std::optional<std::string> consume_procedure_name(ITokenStream& lexeme_feed) {
  auto [token, offset] = peek_past_noise(lexeme_feed, 0);
  if (!is_procedure_name_token(token)) return std::nullopt;
  for (std::ptrdiff_t i = 0; i <= offset; ++i) lexeme_feed.consume();
  std::string name = token->value;
  // paragraph OF/IN section
  for (;;) {
    auto [next, at] = peek_past_noise(lexeme_feed, 0);
    if (!is_qualifier_word(next)) break;
    auto [section, s_at] = peek_past_noise(lexeme_feed, at + 1);
    if (!is_procedure_name_token(section)) break;
    for (std::ptrdiff_t i = 0; i <= s_at; ++i) lexeme_feed.consume();
    name += ' ';
    name += next->value;
    name += ' ';
    name += section->value;
  }
  return name;
}

std::string collect_exec_sql_text(ITokenStream& lexeme_feed) {
  std::string text;
  const Token* previous = nullptr;
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    if (is_end_exec(*token)) {
      lexeme_feed.consume();
      break;
    }
    if (token->type == TokenType::EOF_) break;
    lexeme_feed.consume();
    if (token->type == TokenType::NEWLINE) {
      text += '\n';
      previous = nullptr;
      continue;
    }
    if (is_layout(token->type)) continue;
    std::string piece;
    if (token->type == TokenType::STRING_LITERAL) {
      if (token->raw_value) {
        piece = *token->raw_value;
      } else {
        // SQL writes string constants in apostrophes, doubling them inside.
        piece = "'";
        for (char c : token->value) {
          piece += c;
          if (c == '\'') piece += '\'';
        }
        piece += "'";
      }
    } else {
      piece = token->value;
    }
    // A blank only where the source had a gap: "--", ">=" and ":HOST"
    // keep their characters together.
    bool adjacent = false;
    // A delimited identifier's source width is its raw text ("PAY".EMP).
    const bool width_known =
        previous != nullptr && (previous->type != TokenType::STRING_LITERAL ||
                                (previous->raw_value && previous->raw_value->starts_with('"')));
    if (width_known && previous->location.line == token->location.line) {
      const std::string_view shown = previous->type == TokenType::STRING_LITERAL
                                         ? std::string_view(*previous->raw_value)
                                         : previous->value.view();
      adjacent = previous->location.column + static_cast<int>(support::cp_length(shown)) ==
                 token->location.column;
    }
    if (!text.empty() && text.back() != '\n' && !adjacent) text += ' ';
    text += piece;
    previous = token;
  }
  return text;
}

}  // namespace korvane::parsers::statements
