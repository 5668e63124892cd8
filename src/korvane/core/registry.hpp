#pragma once

// The statement-parser registry: parsers in priority order, first match
// wins. (The operation the model calls `register` is register_parser here;
// `register` is a C++ keyword.)

#include <cstddef>
#include <memory>
#include <vector>

#include "korvane/core/interfaces.hpp"

namespace korvane::core {

class StatementParserRegistry : public IStatementParserRegistry {
 public:
  StatementParserRegistry();
  ~StatementParserRegistry() override;

  StatementParserRegistry(const StatementParserRegistry&) = delete;
  StatementParserRegistry& operator=(const StatementParserRegistry&) = delete;

  // Appends `parser` after every parser registered so far. Parsers are
  // stateless, so one object may serve several registries.
  void register_parser(std::shared_ptr<const IStatementParser> parser);

  // The first registered parser whose matches() accepts the cursor, or null.
  // Leaves the cursor where it was.
  const IStatementParser* find_parser(ITokenStream& stream) const override;

  // The parsers in registration order.
  const std::vector<std::shared_ptr<const IStatementParser>>& parsers() const { return parsers_; }
  std::size_t size() const { return parsers_.size(); }

 private:
  std::vector<std::shared_ptr<const IStatementParser>> parsers_;
};

}  // namespace korvane::core
