#include "korvane/core/parser_registry.hpp"

#include <algorithm>
#include <array>

#include "korvane/support/error.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::core {

namespace {
// The longest word find_parser folds on the stack.
constexpr std::size_t kFoldLimit = 64;
}  // namespace

namespace {
// Room for the statement parsers' own table (some 60 parsers and 70 first
// words) without a rehash or a move while it is registered.
constexpr std::size_t kExpectedParsers = 64;
constexpr std::size_t kExpectedWords = 96;
}  // namespace

StatementParserRegistry::StatementParserRegistry() {
  parsers_.reserve(kExpectedParsers);
  by_word_.reserve(kExpectedWords);
}
StatementParserRegistry::~StatementParserRegistry() = default;

void StatementParserRegistry::register_parser(std::shared_ptr<const IStatementParser> parser,
                                              std::vector<std::string> first_words) {
  std::vector<std::string_view> views(first_words.begin(), first_words.end());
  register_parser(std::move(parser), std::span<const std::string_view>(views));
}

void StatementParserRegistry::register_parser(std::shared_ptr<const IStatementParser> parser,
                                              std::span<const std::string_view> first_words) {
  if (!parser) throw Error("register_parser: a statement parser is required");
  const IStatementParser* added = parser.get();
  parsers_.push_back(std::move(parser));
  if (first_words.empty()) {
    // Asked whatever the word: it joins every list, after what is there.
    any_word_.push_back(added);
    for (auto& [word, candidates] : by_word_) candidates.push_back(added);
    return;
  }
  for (std::string_view word : first_words) {
    if (word.size() > longest_word_) longest_word_ = word.size();
    // One look-up (one hash) a word, whether new or declared before.
    auto [it, fresh] = by_word_.try_emplace(std::string(word));
    if (fresh) {
      it->second.reserve(any_word_.size() + 1);
      it->second = any_word_;
      it->second.push_back(added);
    } else if (it->second.empty() || it->second.back() != added) {
      // A word declared twice by one parser lists it once.
      it->second.push_back(added);
    }
    if (const auto kind = CobolLexerPure::KEYWORDS.find(word); kind && word.size() <= kFoldLimit) {
      KindEntry& entry = by_kind_[static_cast<std::uint8_t>(*kind)];
      if (entry.candidates == nullptr) entry = {it->first, &it->second};
    }
  }
}

const IStatementParser* StatementParserRegistry::first_match(const Candidates& candidates,
                                                             ITokenStream& stream) const {
  for (const IStatementParser* parser : candidates) {
    if (parser->matches(stream)) return parser;
  }
  return nullptr;
}

const IStatementParser* StatementParserRegistry::find_parser(ITokenStream& stream) const {
  const Token* token = stream.peek(0);
  if (token == nullptr) {
    // No word to go by: every parser is asked, in order, as a plain scan would.
    for (const auto& parser : parsers_) {
      if (parser->matches(stream)) return parser.get();
    }
    return nullptr;
  }
  const std::string_view value = token->value;
  const KindEntry& known = by_kind_[static_cast<std::uint8_t>(token->type)];
  if (known.candidates != nullptr && support::iequals_ascii(value, known.word))
    return first_match(*known.candidates, stream);
  // Upper-cased in a stack buffer: dispatch allocates nothing per statement.
  // A word longer than every declared one can only go to an any-word parser.
  std::array<char, kFoldLimit> buffer;
  if (value.empty() || value.size() > longest_word_ || value.size() > buffer.size()) {
    return first_match(any_word_, stream);
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    buffer[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const auto it = by_word_.find(std::string_view(buffer.data(), value.size()));
  return first_match(it != by_word_.end() ? it->second : any_word_, stream);
}

namespace {

const IStatementParser* first_fixed_match(std::span<const IStatementParser* const> candidates,
                                          ITokenStream& stream) {
  for (const IStatementParser* parser : candidates) {
    if (parser->matches(stream)) return parser;
  }
  return nullptr;
}

}  // namespace

FixedStatementRegistry::~FixedStatementRegistry() = default;

const IStatementParser* FixedStatementRegistry::find_parser(ITokenStream& stream) const {
  const Token* token = stream.peek(0);
  if (token == nullptr) return first_fixed_match(parsers_, stream);
  const std::string_view value = token->value;
  if (const std::uint8_t known = by_kind_[static_cast<std::uint8_t>(token->type)];
      known != kNoWord && support::iequals_ascii(value, words_[known].word))
    return first_fixed_match(words_[known].candidates, stream);
  std::array<char, kFoldLimit> buffer;
  if (value.empty() || value.size() > longest_word_ || value.size() > buffer.size()) return nullptr;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    buffer[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view folded(buffer.data(), value.size());
  const auto it =
      std::lower_bound(words_.begin(), words_.end(), folded,
                       [](const Word& entry, std::string_view key) { return entry.word < key; });
  if (it == words_.end() || it->word != folded) return nullptr;
  return first_fixed_match(it->candidates, stream);
}

}  // namespace korvane::core
