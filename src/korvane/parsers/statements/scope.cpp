#include "korvane/parsers/statements/scope.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/core/token_stream.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/keyword_tests.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

namespace {

// The sentence's period; a literal '.' is an operand, never the period.
bool is_full_stop(const Token* token) {
  return token != nullptr && !is_literal_token(token) &&
         (token->type == TokenType::PERIOD || token->value == ".");
}

// One open statement: its END- word ("" for a verb without one) and the
// phrases of its current phase.
struct OpenStatement {
  std::string_view end_word;  // an entry of SCOPE_TERMINATORS
  Continuations phrases;
  // The negated phrases the verb can take at all (READ: NOT AT END, ...).
  Continuations own;
};

// The statements being parsed, outermost first (one parse at a time per
// process; each scope pops its own entry, also when a parser throws).
// (Constant-initialised at namespace scope: every scope asks for it, and a
// local static would test its guard each time.)
std::vector<OpenStatement> open_statement_stack;

std::vector<OpenStatement>& open_statements() { return open_statement_stack; }

// END-<word> for an upper-case verb word with that scope terminator: the
// word is put together on the stack and the answer is the table's own text.
std::string_view end_word_of_upper(std::string_view word) {
  constexpr std::string_view kPrefix = "END-";
  char buffer[32];
  if (kPrefix.size() + word.size() > sizeof buffer) return {};
  std::memcpy(buffer, kPrefix.data(), kPrefix.size());
  std::memcpy(buffer + kPrefix.size(), word.data(), word.size());
  const std::string_view* entry =
      SCOPE_TERMINATORS.find(std::string_view(buffer, kPrefix.size() + word.size()));
  return entry != nullptr ? *entry : std::string_view();
}

// END-<verb> when the verb has that scope terminator.
std::string_view end_word_of(const Token* verb) {
  if (verb == nullptr || verb->value.empty() || is_literal_token(verb)) return {};
  const UpperWord word(verb->value);
  return end_word_of_upper(word.view());
}

// The phrases a verb can go on with, whatever it read so far.
constexpr Continuations phrases_of(std::string_view end_word) {
  using C = Continuation;
  if (end_word.empty()) return {};
  if (end_word == "END-READ") return {C::kNotAtEnd, C::kInvalidKey, C::kNotInvalidKey};
  if (end_word == "END-RETURN") return {C::kNotAtEnd};
  if (end_word == "END-WRITE") return {C::kNotEndOfPage, C::kInvalidKey, C::kNotInvalidKey};
  if (end_word == "END-REWRITE" || end_word == "END-DELETE" || end_word == "END-START")
    return {C::kInvalidKey, C::kNotInvalidKey};
  if (end_word == "END-ADD" || end_word == "END-SUBTRACT" || end_word == "END-MULTIPLY" ||
      end_word == "END-DIVIDE" || end_word == "END-COMPUTE")
    return {C::kNotSizeError};
  if (end_word == "END-STRING" || end_word == "END-UNSTRING")
    return {C::kNotOverflow, C::kOnException};
  if (end_word == "END-CALL") return {C::kNotException, C::kNotOverflow, C::kOnException};
  if (end_word == "END-ACCEPT" || end_word == "END-DISPLAY" || end_word == "END-XML" ||
      end_word == "END-JSON" || end_word == "END-INVOKE")
    return {C::kNotException, C::kOnException};
  return {};
}

// A reserved word's END- word and phrases, for the kind the word spells.
struct VerbEnd {
  std::string_view word;  // the kind's reserved word; empty for no keyword kind
  std::string_view end_word;
  Continuations own;
};

// The scope terminator END-<word> for an upper-case word, or empty.
constexpr std::string_view scope_terminator_of(std::string_view word) {
  constexpr std::string_view kPrefix = "END-";
  for (std::string_view end_word : kScopeTerminators) {
    if (end_word.size() == kPrefix.size() + word.size() && end_word.substr(kPrefix.size()) == word)
      return end_word;
  }
  return {};
}

// Every statement asks for its verb's END- word and phrases: a verb token
// whose text is its kind's reserved word (nearly every one) finds them here
// without folding its text and looking it up. Built at compile time.
constexpr std::array<VerbEnd, 256> kVerbEnds = [] {
  std::array<VerbEnd, 256> kinds{};
#define KORVANE_KEYWORD_KIND(ID, WORD) kinds[static_cast<std::size_t>(TokenType::ID)].word = WORD;
#include "korvane/syntax/token_kinds.def"
  for (VerbEnd& kind : kinds) {
    if (kind.word.empty()) continue;
    kind.end_word = scope_terminator_of(kind.word);
    kind.own = phrases_of(kind.end_word);
  }
  return kinds;
}();

// The first words of the phrases continuation_at reads.
bool opens_continuation(std::string_view upper_word) {
  return upper_word == "NOT" || upper_word == "ELSE" || upper_word == "WHEN" ||
         upper_word == "ON" || upper_word == "INVALID" || upper_word == "EXCEPTION" ||
         upper_word == "OVERFLOW";
}

}  // namespace

std::optional<Continuation> continuation_at(const ITokenStream& lexeme_feed,
                                            std::ptrdiff_t offset) {
  // The words folded on the stack (keyword_word's text, without its copy).
  auto [token, at] = peek_past_noise(lexeme_feed, offset);
  const UpperWord upper_word(keyword_text(token));
  const std::string_view word = upper_word;
  if (word == "ELSE") return Continuation::kElse;
  if (word == "WHEN") return Continuation::kWhen;
  if (word == "INVALID") return Continuation::kInvalidKey;
  if (word == "EXCEPTION" || word == "OVERFLOW") return Continuation::kOnException;
  if (word == "ON") {
    const UpperWord phrase(keyword_text(peek_past_noise(lexeme_feed, at + 1).first));
    if (phrase == "EXCEPTION" || phrase == "OVERFLOW") return Continuation::kOnException;
    return std::nullopt;
  }
  if (word != "NOT") return std::nullopt;
  auto [second, second_at] = peek_past_noise(lexeme_feed, at + 1);
  const UpperWord second_word(keyword_text(second));
  std::string_view phrase = second_word;
  const bool noise = phrase == "AT" || phrase == "ON";
  const UpperWord third_word(noise ? keyword_text(peek_past_noise(lexeme_feed, second_at + 1).first)
                                   : std::string_view());
  if (noise) phrase = third_word;
  if (phrase == "END") return Continuation::kNotAtEnd;
  if (phrase == "END-OF-PAGE" || phrase == "EOP") return Continuation::kNotEndOfPage;
  if (phrase == "INVALID") return Continuation::kNotInvalidKey;
  if (phrase == "SIZE") return Continuation::kNotSizeError;
  if (phrase == "OVERFLOW") return Continuation::kNotOverflow;
  if (phrase == "EXCEPTION") return Continuation::kNotException;
  return std::nullopt;
}

StatementScope::StatementScope(ITokenStream& lexeme_feed)
    : StatementScope(lexeme_feed, &lexeme_feed.consume()) {}

StatementScope::StatementScope(ITokenStream& lexeme_feed, const Token* verb)
    : feed_(lexeme_feed),
      stream_(lexeme_feed.as_token_stream()),
      verb_(verb),
      frame_(open_statements().size()) {
  if (statement_nesting_depth() == 0) forget_reported_paragraph_boundary();
  const VerbEnd* known =
      verb != nullptr ? &kVerbEnds[static_cast<std::size_t>(verb->type)] : nullptr;
  if (known != nullptr && !known->word.empty() &&
      support::iequals_ascii(verb->value, known->word)) {
    open_statements().push_back(OpenStatement{known->end_word, {}, known->own});
  } else {
    const std::string_view end_word = end_word_of(verb);
    open_statements().push_back(OpenStatement{end_word, {}, phrases_of(end_word)});
  }
  skip_layout();
}

StatementScope::~StatementScope() {
  // Nearly always the one entry this scope pushed: pop it without resize's
  // call.
  std::vector<OpenStatement>& stack = open_statements();
  if (stack.size() == frame_ + 1)
    stack.pop_back();
  else
    stack.resize(frame_);
}

void StatementScope::continue_with(Continuations phrases) {
  open_statements()[frame_].phrases = phrases;
}

bool StatementScope::at_enclosing_continuation() {
  if (frame_ == 0) return false;
  const Token* token = next();
  if (token == nullptr || token->value.empty() || is_literal_token(token)) return false;
  const UpperWord word(token->value);
  std::optional<Continuation> phrase;
  // Every phrase opens with one of these words: any other word opens none,
  // and the phrase need not be read.
  bool phrase_read = !opens_continuation(word);
  const std::vector<OpenStatement>& stack = open_statements();
  for (std::size_t i = frame_; i-- > 0;) {
    if (!stack[i].end_word.empty() && word == stack[i].end_word) return true;
    if (stack[i].phrases.empty()) continue;
    if (!phrase_read) {
      phrase = continuation_at(feed_);
      phrase_read = true;
    }
    if (phrase && stack[i].phrases.contains(*phrase)) return true;
  }
  return false;
}

void StatementScope::skip_layout() {
  if (stream_ != nullptr)
    stream_->skip_layout();
  else
    skip_whitespace(feed_);
}

const Token* StatementScope::next_in_feed() {
  skip_whitespace(feed_);
  return feed_.peek(0);
}

const Token* StatementScope::after_next() {
  if (next() == nullptr) return nullptr;
  return peek_past_noise(feed_, 1).first;
}

const Token& StatementScope::take_in_feed() {
  skip_whitespace(feed_);
  const Token& token = feed_.consume();
  skip_whitespace(feed_);
  return token;
}

bool StatementScope::at_word(std::string_view text) {
  const Token* token = next();
  return token != nullptr && !is_literal_token(token) && support::iequals_ascii(token->value, text);
}

bool StatementScope::take_word(std::string_view text) {
  if (!at_word(text)) return false;
  take();
  return true;
}

const Token* StatementScope::take_name() {
  const Token* token = next();
  if (token == nullptr || !is_name_token(*token) || at_end()) return nullptr;
  return &take();
}

bool StatementScope::at_period() {
  const Token* token = next();
  return token == nullptr || is_full_stop(token);
}

bool StatementScope::at_boundary() {
  const Token* token = next();
  if (token == nullptr) return true;
  if (is_literal_token(token)) return false;
  // The END- words, ELSE and WHEN are boundaries anyway; a NOT, INVALID,
  // ON EXCEPTION or ON OVERFLOW phrase only where a statement around this
  // one goes on with it.
  if (is_statement_boundary(token)) return true;
  if (at_end_marker()) return true;
  if (!upper_is(token->value, "NOT") && !upper_is(token->value, "INVALID") &&
      !upper_is(token->value, "ON") && !upper_is(token->value, "EXCEPTION") &&
      !upper_is(token->value, "OVERFLOW"))
    return false;
  // A phrase the verb can take is its own, as the innermost statement.
  const std::optional<Continuation> phrase = continuation_at(feed_);
  return phrase && !open_statements()[frame_].own.contains(*phrase) && at_enclosing_continuation();
}

bool StatementScope::at_paragraph_header() {
  const Token* token = next();
  if (verb_ == nullptr || token == nullptr || token_column(token) >= token_column(verb_) ||
      !looks_like_paragraph_boundary(feed_))
    return false;
  warn_paragraph_boundary_swallowed(feed_);
  return true;
}

bool StatementScope::at_end() { return at_boundary() || at_paragraph_header(); }

bool StatementScope::at_end_marker() {
  const Token* token = next();
  if (token == nullptr || token->value.size() != 3 || !upper_is(token->value, "END")) return false;
  const Token* after = peek_past_noise(feed_, 1).first;
  return after != nullptr && (core::is_unit_end_word(support::ascii_upper(after->value)) ||
                              upper_is(after->value, "DECLARATIVES"));
}

bool StatementScope::sentence_closed() const { return statements::sentence_closed(feed_); }

NodePtr StatementScope::parse_nested() {
  skip_whitespace(feed_);
  return try_parse_nested_statement(feed_);
}

bool StatementScope::consume_end(std::string_view end_word) {
  const Token* token = next();
  if (token == nullptr || token->value.empty() || is_literal_token(token) ||
      !support::iequals_ascii(token->value, end_word))
    return false;
  take();
  return true;
}

bool StatementScope::consume_period() {
  if (!is_full_stop(next())) return false;
  if (stream_ != nullptr)
    stream_->consume();
  else
    feed_.consume();
  return true;
}

bool StatementScope::close(std::string_view end_word) {
  const bool ended = consume_end(end_word);
  consume_period();
  return ended;
}

bool StatementScope::finish(std::string_view end_word) {
  const bool ended = consume_end(end_word);
  // A statement of a phrase body may have taken the sentence's period: the
  // header after it then follows a period, as it should.
  if (!consume_period() && !sentence_closed()) at_paragraph_header();
  return ended;
}

}  // namespace korvane::parsers::statements
