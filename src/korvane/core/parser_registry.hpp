#pragma once

// The statement-parser registry: parsers in priority order, first match
// wins. (The operation the model calls `register` is register_parser here;
// `register` is a C++ keyword.)

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"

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

}  // namespace korvane::core
