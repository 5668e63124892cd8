/*
 * Checks how a ParseContext passes queries, nested-statement requests and errors on to its host
 * and, when it is handed a token stream, to a registry of statement parsers. Stub hosts offer all,
 * some or none of the host's abilities, and a one-parser registry claims statements that start
 * with MOVE. Counters, lists and saved pointers in the stubs show which route a request took.
 * Contexts receive plain pointers to these stack objects, so hosts and registries are declared
 * before the contexts that use them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/core/token_stream.hpp"

namespace korvane::core {
namespace {

class Leaf : public korvane::ASTNode {
 public:
  explicit Leaf(std::string type) : ASTNode(std::move(type), SourceLocation(1, 1)) {}
  Json to_dict() const override { return Json::object(); }
};

// A host with every capability, recording what the context asks of it.
class FullHost : public IParseHost {
 public:
  std::optional<std::string> current_division() const override { return division; }
  std::optional<std::string> current_section() const override { return "MAIN-SECTION"; }
  // Hands back the same node at every call, so a test can tell by pointer equality that the answer
  // came from the host.
  NodePtr parse_statement() override {
    ++statements_asked;
    return host_statement;
  }
  std::optional<ParseError> create_error(const std::string& message,
                                         const std::optional<SourceLocation>& location) override {
    // Stores the location exactly as received, nullopt included, before it goes into the error
    // object, so a test can see what the context passed.
    created.emplace_back(message, location);
    return ParseError(message, std::nullopt, std::nullopt, location);
  }
  void add_error(const ParseError& error) override { added.push_back(error.message()); }

  std::optional<std::string> division = "PROCEDURE";
  NodePtr host_statement = std::make_shared<Leaf>("HostStatement");
  int statements_asked = 0;
  std::vector<std::pair<std::string, std::optional<SourceLocation>>> created;
  std::vector<std::string> added;
};

// A host that can create errors but not keep them.
class CreateOnlyHost : public IParseHost {
 public:
  std::optional<ParseError> create_error(const std::string& message,
                                         const std::optional<SourceLocation>& location) override {
    ++created;
    return ParseError(message);
  }
  int created = 0;
};

class WordParser : public IStatementParser {
 public:
  NodePtr parse(ITokenStream& stream, ParseContext* context) const override {
    // Saved from a const method, hence the mutable field; a test compares it with the address of
    // the calling context.
    seen_context = context;
    stream.consume();
    return made;
  }
  bool matches(ITokenStream& stream) const override {
    // peek gives null at the end of the tokens, so the null test must come before the value is
    // read.
    const Token* token = stream.peek();
    return token != nullptr && token->value == "MOVE";
  }
  NodePtr made = std::make_shared<Leaf>("Statement");
  mutable ParseContext* seen_context = nullptr;
};

class OneParserRegistry : public IStatementParserRegistry {
 public:
  // Matching looks only at the token under the cursor, so layout must be skipped before this call:
  // with a blank in front of MOVE the result would be null.
  const IStatementParser* find_parser(ITokenStream& stream) const override {
    ++asked;
    return parser.matches(stream) ? &parser : nullptr;
  }
  WordParser parser;
  mutable int asked = 0;
};

// Puts two layout tokens at indexes 0 and 1 and the word at index 2, so a bare skip ends at
// position 2 and a parsed word at the end of the stream.
std::vector<Token> layout_then(const char* word) {
  return {Token(TokenType::WHITESPACE, " ", SourceLocation(1, 1)),
          Token(TokenType::COMMENT, "*> note", SourceLocation(1, 2)),
          Token(TokenType::IDENTIFIER, word, SourceLocation(2, 8))};
}

TEST(ParseContext, DefaultsAndHostQueries) {
  FullHost host;
  ParseContext context(&host);
  EXPECT_EQ(context.registry, nullptr);
  // Without names the context still holds a set, an empty one, so readers may dereference the
  // pointer unchecked.
  EXPECT_TRUE(context.known_data_names->empty());
  EXPECT_EQ(context.parser(), &host);
  EXPECT_EQ(context.current_division(), "PROCEDURE");
  EXPECT_EQ(context.current_section(), "MAIN-SECTION");
  host.division = "DATA";  // asked at every read, nothing cached
  EXPECT_EQ(context.current_division(), "DATA");

  auto names = std::make_shared<const DataNameSet>(DataNameSet{"WS-A"});
  ParseContext with_names(&host, nullptr, names);
  EXPECT_EQ(with_names.known_data_names, names);  // shared, not copied
}

TEST(ParseContext, MissingHostCapabilitiesAreNoFailure) {
  IParseHost bare;
  // A null host and a host with only the interface's defaults must give the same answers. The cast
  // gives both list elements one type, which the braced list needs.
  for (IParseHost* host : {static_cast<IParseHost*>(nullptr), &bare}) {
    ParseContext context(host);
    EXPECT_EQ(context.current_division(), std::nullopt);
    EXPECT_EQ(context.current_section(), std::nullopt);
    EXPECT_EQ(context.parse_nested_statement(), nullptr);
    EXPECT_NO_THROW(context.error("ignored"));
  }
}

TEST(ParseContext, NestedStatementThroughRegistryOrHost) {
  FullHost host;
  OneParserRegistry registry;

  // No stream: the host is asked even though a registry is set.
  ParseContext context(&host, &registry);
  EXPECT_EQ(context.parse_nested_statement(), host.host_statement);
  EXPECT_EQ(registry.asked, 0);

  // A stream without a registry is ignored and nothing is skipped.
  TokenStream untouched(layout_then("MOVE"));
  // This context has a host but no registry, so the stream cannot be used and the host answers.
  ParseContext hostless_registry(&host);
  EXPECT_EQ(hostless_registry.parse_nested_statement(&untouched), host.host_statement);
  EXPECT_EQ(untouched.position(), 0u);

  // A claimed statement: the parser's node, parsed with this context.
  TokenStream claimed(layout_then("MOVE"));
  EXPECT_EQ(context.parse_nested_statement(&claimed), registry.parser.made);
  EXPECT_EQ(registry.parser.seen_context, &context);
  // The context skips the two layout tokens and the parser consumes MOVE, which leaves nothing.
  EXPECT_TRUE(claimed.is_empty());
  EXPECT_EQ(claimed.context(), nullptr);  // the context never attaches itself

  // Nobody claims it: null, the layout stays consumed, the host is not asked.
  const int asked_before = host.statements_asked;
  TokenStream unclaimed(layout_then("FROB"));
  EXPECT_EQ(context.parse_nested_statement(&unclaimed), nullptr);
  EXPECT_EQ(unclaimed.position(), 2u);
  EXPECT_EQ(host.statements_asked, asked_before);
}

TEST(ParseContext, ErrorPassesTheLocationItIsGiven) {
  FullHost host;
  ParseContext context(&host);
  const Token token(TokenType::IDENTIFIER, "X", SourceLocation(4, 12, 1));

  context.error("no place");
  context.error("at token", &token);
  context.error("at location", SourceLocation(9, 3));
  // The cast selects the overload that takes a token pointer; a null token then counts as having
  // no location.
  context.error("null token", static_cast<const Token*>(nullptr));

  ASSERT_EQ(host.created.size(), 4u);
  EXPECT_EQ(host.created[0].second, std::nullopt);
  EXPECT_EQ(host.created[1].second, SourceLocation(4, 12, 1));
  EXPECT_EQ(host.created[2].second, SourceLocation(9, 3));
  EXPECT_EQ(host.created[3].second, std::nullopt);
  EXPECT_EQ(host.added,
            (std::vector<std::string>{"no place", "at token", "at location", "null token"}));

  CreateOnlyHost create_only;
  ParseContext dropping(&create_only);
  dropping.error("dropped");
  // The error is still created once, and a host that cannot store it causes no exception.
  EXPECT_EQ(create_only.created, 1);
}

TEST(ITokenStream, InterfaceContextSlotKeepsNothing) {
  class Minimal : public ITokenStream {
   public:
    const Token* peek(std::ptrdiff_t) const override { return nullptr; }
    const Token& consume() override { throw UnexpectedEndOfInput(); }
    const Token& expect(std::string_view) override { throw UnexpectedEndOfInput(); }
    bool is_empty() const override { return true; }
    void skip_whitespace_and_comments() override {}
  } stream;
  // Minimal overrides neither set_context nor context, so both calls reach the interface's own
  // versions, which accept a context and still report null.
  stream.set_context(std::make_shared<ParseContext>(nullptr));
  EXPECT_EQ(stream.context(), nullptr);
}

}  // namespace
}  // namespace korvane::core
