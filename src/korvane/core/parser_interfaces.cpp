/*
 * Gives the parser contracts their out-of-line destructors and implements the context that
 * statement parsers work through. The context keeps no parse state of its own: division, section
 * and error calls go to the host, and nested statements go to the registry when a stream is
 * supplied.
 */
#include "korvane/core/parser_interfaces.hpp"

#include "korvane/syntax/lexer.hpp"

namespace korvane::core {

ITokenStream::~ITokenStream() = default;
IDivisionParser::~IDivisionParser() = default;
IStatementParser::~IStatementParser() = default;
IStatementParserRegistry::~IStatementParserRegistry() = default;
IParseHost::~IParseHost() = default;

// A null name set is replaced by an empty one, so known_data_names can be dereferenced unchecked.
ParseContext::ParseContext(IParseHost* host_, const IStatementParserRegistry* registry_,
                           std::shared_ptr<const DataNameSet> known_data_names_)
    : host(host_),
      registry(registry_),
      known_data_names(known_data_names_ ? std::move(known_data_names_)
                                         : std::make_shared<const DataNameSet>()) {}

ParseContext::~ParseContext() = default;

std::optional<std::string> ParseContext::current_division() const {
  return host ? host->current_division() : std::nullopt;
}

std::optional<std::string> ParseContext::current_section() const {
  return host ? host->current_section() : std::nullopt;
}

NodePtr ParseContext::parse_nested_statement(ITokenStream* stream) {
  if (stream != nullptr && registry != nullptr) {
    stream->skip_whitespace_and_comments();
    const IStatementParser* parser = registry->find_parser(*stream);
    // No claim means null here; the host is not tried as a fallback.
    if (parser == nullptr) return nullptr;
    return parser->parse(*stream, this);
  }
  return host ? host->parse_statement() : nullptr;
}

void ParseContext::error(const std::string& message,
                         const std::optional<SourceLocation>& location) const {
  if (host == nullptr) return;
  std::optional<ParseError> record = host->create_error(message, location);
  if (record) host->add_error(*record);
}

// The typed nullopt selects the location overload, which does the reporting for all three.
void ParseContext::error(const std::string& message) const { error(message, std::nullopt); }

void ParseContext::error(const std::string& message, const Token* token) const {
  error(message, token ? std::optional<SourceLocation>(token->location) : std::nullopt);
}

}  // namespace korvane::core
