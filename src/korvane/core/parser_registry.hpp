#pragma once

// The statement-parser registry: parsers in priority order, first match
// wins. (The operation the model calls `register` is register_parser here;
// `register` is a C++ keyword.)

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/support/error.hpp"
#include "korvane/syntax/token_kind.hpp"

namespace korvane::core {

class StatementParserRegistry : public IStatementParserRegistry {
 public:
  StatementParserRegistry();
  ~StatementParserRegistry() override;

  StatementParserRegistry(const StatementParserRegistry&) = delete;
  StatementParserRegistry& operator=(const StatementParserRegistry&) = delete;

  // Appends `parser` after every parser registered so far. Parsers are
  // stateless, so one object may serve several registries. `first_words`
  // (upper case) are the first words of the statements the parser can
  // claim; none means it may claim any statement and is asked for each.
  void register_parser(std::shared_ptr<const IStatementParser> parser,
                       std::vector<std::string> first_words = {});
  // The same from views, for tables built at compile time.
  void register_parser(std::shared_ptr<const IStatementParser> parser,
                       std::span<const std::string_view> first_words);

  // The first registered parser whose matches() accepts the cursor, or null.
  // Leaves the cursor where it was. Only the parsers that can claim the
  // cursor's word are asked, in registration order.
  const IStatementParser* find_parser(ITokenStream& stream) const override;

  // The parsers in registration order.
  const std::vector<std::shared_ptr<const IStatementParser>>& parsers() const { return parsers_; }
  std::size_t size() const { return parsers_.size(); }

 private:
  using Candidates = std::vector<const IStatementParser*>;
  struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const {
      return std::hash<std::string_view>{}(word);
    }
  };

  const IStatementParser* first_match(const Candidates& candidates, ITokenStream& stream) const;

  std::vector<std::shared_ptr<const IStatementParser>> parsers_;
  // Per declared first word: the parsers that declared it and every
  // any-word parser, in registration order.
  std::unordered_map<std::string, Candidates, WordHash, std::equal_to<>> by_word_;
  // The any-word parsers, for a word no parser declared.
  Candidates any_word_;
  // The candidates of each first word the lexer reads as a reserved word, by
  // the token kind it gives that word: most statements open with a verb,
  // found then without folding and hashing its text. The word is still
  // compared (a kind may stand for more than one spelling); views into
  // by_word_'s keys and lists, which stay where they are.
  struct KindEntry {
    std::string_view word;
    const Candidates* candidates = nullptr;
  };
  std::array<KindEntry, 256> by_kind_{};
  std::size_t longest_word_ = 0;
};

// A registry whose table is fixed when the program is compiled: the parsers
// are static objects, the words a sorted array and the token kinds known, so
// it can itself be made at compile time and a process pays nothing for it.
// Answers what a StatementParserRegistry given the same parsers and words in
// the same order answers (it has no any-word parsers).
class FixedStatementRegistry : public IStatementParserRegistry {
 public:
  // A first word, the parsers that declared it (in priority order) and, for a
  // reserved word, the token kind the lexer gives it.
  struct Word {
    std::string_view word;
    std::span<const IStatementParser* const> candidates;
    std::optional<TokenType> kind;
  };

  // `parsers` in priority order; `words` upper case, sorted, each once, each
  // with at least one candidate. Both must outlive the registry.
  constexpr FixedStatementRegistry(std::span<const IStatementParser* const> parsers,
                                   std::span<const Word> words)
      : parsers_(parsers), words_(words) {
    if (words.size() >= kNoWord) throw Error("FixedStatementRegistry: too many first words");
    by_kind_.fill(kNoWord);
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i].word.size() > longest_word_) longest_word_ = words[i].word.size();
      if (!words[i].kind) continue;
      // A kind two reserved words spell keeps the first; the other is found
      // by its text.
      std::uint8_t& slot = by_kind_[static_cast<std::uint8_t>(*words[i].kind)];
      if (slot == kNoWord) slot = static_cast<std::uint8_t>(i);
    }
  }
  ~FixedStatementRegistry() override;

  FixedStatementRegistry(const FixedStatementRegistry&) = delete;
  FixedStatementRegistry& operator=(const FixedStatementRegistry&) = delete;

  const IStatementParser* find_parser(ITokenStream& stream) const override;

  std::span<const IStatementParser* const> parsers() const { return parsers_; }

 private:
  static constexpr std::uint8_t kNoWord = 0xFF;

  std::span<const IStatementParser* const> parsers_;
  std::span<const Word> words_;
  // Per token kind: the index in words_ of the reserved word the lexer reads
  // as that kind, or kNoWord.
  std::array<std::uint8_t, 256> by_kind_{};
  std::size_t longest_word_ = 0;
};

}  // namespace korvane::core
