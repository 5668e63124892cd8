#pragma once

// The contracts the parsers are written against (token cursor, statement and
// division parsers, the statement-parser registry, the host parser) and the
// per-statement parse context.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "korvane/syntax/ast_node.hpp"
#include "korvane/syntax/parse_errors.hpp"

namespace korvane {
struct Token;
}

namespace korvane::core {

using korvane::NodePtr;
using korvane::SourceLocation;

class ParseContext;
class TokenStream;

// The minimal token cursor. Tokens are handed out by reference, never copied;
// they live as long as the stream's token sequence.
class ITokenStream {
 public:
  virtual ~ITokenStream();

  // The token `offset` places from the cursor (negative looks back), or null.
  virtual const Token* peek(std::ptrdiff_t offset = 0) const = 0;
  // The next token; the cursor moves past it. UnexpectedEndOfInput at the end.
  virtual const Token& consume() = 0;
  // Consumes the next token when its value equals `value` ignoring case;
  // else UnexpectedEndOfInput (no token left) or TokenMismatch.
  virtual const Token& expect(std::string_view value) = 0;
  virtual bool is_empty() const = 0;
  // Passes WHITESPACE, COMMENT, NEWLINE and CONTINUATION tokens.
  virtual void skip_whitespace_and_comments() = 0;

  // The parse context attached to the stream. The interface keeps none:
  // reads answer null and writes are dropped.
  virtual std::shared_ptr<ParseContext> context() const { return nullptr; }
  // The same context without a share of its ownership: parsers ask for it
  // several times per statement, and each shared copy costs two atomic
  // counter updates.
  virtual ParseContext* context_ptr() const { return context().get(); }

  // This stream as the token-sequence stream, or null for any other kind:
  // a dynamic_cast the statement parsers would otherwise pay several times
  // per statement.
  virtual TokenStream* as_token_stream() { return nullptr; }
  virtual const TokenStream* as_token_stream() const { return nullptr; }
  virtual void set_context(std::shared_ptr<ParseContext> value) {}
};

// A parser for one division. No class of the system implements it yet.
class IDivisionParser {
 public:
  virtual ~IDivisionParser();
  virtual NodePtr parse(ITokenStream& lexeme_feed) = 0;
  virtual bool can_parse(ITokenStream& lexeme_feed) = 0;
};

// A parser for one kind of statement. Implementations are stateless: the
// registry holds one object of each for the whole process.
class IStatementParser {
 public:
  virtual ~IStatementParser();
  // Consumes the statement at the cursor and answers its node (a statement,
  // or a plain node such as an EXEC CICS block). Throws ParseError when the
  // statement cannot be parsed. `context` is null when the caller attached
  // the context to the stream instead.
  virtual NodePtr parse(ITokenStream& lexeme_feed, ParseContext* context = nullptr) const = 0;
  // Whether this parser claims the statement at the cursor; consumes nothing.
  virtual bool matches(ITokenStream& lexeme_feed) const = 0;
};

// What the parse context needs of the statement-parser registry.
class IStatementParserRegistry {
 public:
  virtual ~IStatementParserRegistry();
  // The first registered parser that claims the statement at the cursor.
  virtual const IStatementParser* find_parser(ITokenStream& stream) const = 0;
};

// The host parser as statement parsers see it. Every capability is optional:
// the defaults stand for a host that lacks it.
class IParseHost {
 public:
  virtual ~IParseHost();

  virtual std::optional<std::string> current_division() const { return std::nullopt; }
  virtual std::optional<std::string> current_section() const { return std::nullopt; }
  // The next statement of the host's own stream, or null.
  virtual NodePtr parse_statement() { return nullptr; }
  // An error record for `message` at `location`; nullopt when the host cannot
  // create errors (nothing is then reported).
  virtual std::optional<ParseError> create_error(const std::string& message,
                                                 const std::optional<SourceLocation>& location) {
    return std::nullopt;
  }
  // Records an error made by create_error; a host without it drops the record.
  virtual void add_error(const ParseError& error) {}
  // Records a warning text; answers false when the host keeps no warnings.
  virtual bool add_warning(const std::string& message) { return false; }
  // Whether the program being read declared DECIMAL-POINT IS COMMA, which
  // swaps the roles of the period and the comma in its PICTURE strings.
  virtual bool decimal_point_is_comma() const { return false; }
};

using DataNameSet = std::unordered_set<std::string>;

// Per-statement state attached to the token stream before a statement parser
// runs. Never changes after construction; owns neither host nor registry.
class ParseContext {
 public:
  explicit ParseContext(IParseHost* host, const IStatementParserRegistry* registry = nullptr,
                        std::shared_ptr<const DataNameSet> known_data_names = nullptr);
  ~ParseContext();

  // The host's current division / section at the time of the call.
  std::optional<std::string> current_division() const;
  std::optional<std::string> current_section() const;

  // With a stream and a registry: skips layout tokens, then parses the
  // statement at the cursor with the parser that claims it (null when none
  // does; the skipped tokens stay consumed). Otherwise the host's own next
  // statement, or null.
  NodePtr parse_nested_statement(ITokenStream* stream = nullptr);

  // Reports `message` through the host's create_error and add_error, at the
  // token's location, at the location given in its place, or nowhere.
  void error(const std::string& message) const;
  void error(const std::string& message, const Token* token) const;
  void error(const std::string& message, const std::optional<SourceLocation>& location) const;

  // The same object as `host`, under the second name parsers use.
  IParseHost* parser() const { return host; }

  IParseHost* const host;
  const IStatementParserRegistry* const registry;
  // Upper-cased DATA DIVISION names, shared with whoever built the set.
  const std::shared_ptr<const DataNameSet> known_data_names;
};

}  // namespace korvane::core
