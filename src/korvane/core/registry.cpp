/*
 * Keeps statement parsers in registration order and asks each in turn, so the earlier of two
 * parsers claiming the same statement wins.
 */
#include "korvane/core/registry.hpp"

#include "korvane/support/error.hpp"

namespace korvane::core {

StatementParserRegistry::StatementParserRegistry() = default;
StatementParserRegistry::~StatementParserRegistry() = default;

void StatementParserRegistry::register_parser(std::shared_ptr<const IStatementParser> parser) {
  // Refused here because find_parser dereferences every entry unchecked.
  if (!parser) throw Error("register_parser: a statement parser is required");
  parsers_.push_back(std::move(parser));
}

const IStatementParser* StatementParserRegistry::find_parser(ITokenStream& stream) const {
  for (const auto& parser : parsers_) {
    if (parser->matches(stream)) return parser.get();
  }
  return nullptr;
}

}  // namespace korvane::core
