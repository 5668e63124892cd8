// Statement dispatch asks only the parsers that can claim the first word;
// the parser it answers must be the one a scan of every parser in priority
// order answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korvane/core/parser_registry.hpp"
#include "korvane/core/token_stream.hpp"
#include "korvane/frontend/parser_source.hpp"
#include "korvane/parsers/divisions/verb_table.hpp"
#include "korvane/support/text.hpp"
#include "parsers_divisions/cobol_tokens.hpp"
#include "test_paths.hpp"

namespace korvane::testing {
namespace {

const core::IStatementParser* scan_all(const core::StatementParserRegistry& registry,
                                       core::ITokenStream& stream) {
  for (const auto& parser : registry.parsers()) {
    if (parser->matches(stream)) return parser.get();
  }
  return nullptr;
}

// Claims a statement whose first word is `word` (any case), or any
// statement when `word` is empty.
class WordParser : public core::IStatementParser {
 public:
  explicit WordParser(std::string word) : word_(std::move(word)) {}
  core::NodePtr parse(core::ITokenStream&, core::ParseContext*) const override { return nullptr; }
  bool matches(core::ITokenStream& stream) const override {
    const Token* token = stream.peek(0);
    return token != nullptr && (word_.empty() || support::iequals_ascii(token->value, word_));
  }

 private:
  std::string word_;
};

// An any-word parser keeps its place among the word parsers: registered
// between two parsers of one word, it wins over the later one only.
TEST(StatementDispatch, KeepsThePriorityOfAnyWordParsers) {
  core::StatementParserRegistry registry;
  auto move_first = std::make_shared<WordParser>("MOVE");
  auto any = std::make_shared<WordParser>("");
  auto add_late = std::make_shared<WordParser>("ADD");
  registry.register_parser(move_first, {"MOVE"});
  registry.register_parser(any);
  registry.register_parser(add_late, {"ADD"});
  core::TokenStream stream(cobol_stream("move add display"));
  const std::vector<const core::IStatementParser*> expected = {move_first.get(), any.get(),
                                                               any.get()};
  for (const auto* want : expected) {
    stream.skip_whitespace_and_comments();
    EXPECT_EQ(registry.find_parser(stream), want);
    stream.consume();
  }
}

// A reserved word's parsers are found by its token kind, and a kind that
// two reserved words spell (END-OF-PAGE and EOP) answers each spelling with
// its own word's parsers, in any case.
TEST(StatementDispatch, AnswersEachSpellingOfAKindWithItsOwnParsers) {
  core::StatementParserRegistry registry;
  auto long_form = std::make_shared<WordParser>("END-OF-PAGE");
  auto short_form = std::make_shared<WordParser>("EOP");
  auto move = std::make_shared<WordParser>("MOVE");
  registry.register_parser(long_form, {"END-OF-PAGE"});
  registry.register_parser(short_form, {"EOP"});
  registry.register_parser(move, {"MOVE"});
  core::TokenStream stream(cobol_stream("eop End-Of-Page EOP Move display"));
  const std::vector<const core::IStatementParser*> expected = {
      short_form.get(), long_form.get(), short_form.get(), move.get(), nullptr};
  for (const auto* want : expected) {
    stream.skip_whitespace_and_comments();
    SCOPED_TRACE(stream.peek(0)->value.str());
    EXPECT_EQ(registry.find_parser(stream), want);
    EXPECT_EQ(registry.find_parser(stream), scan_all(registry, stream));
    stream.consume();
  }
}

// At every significant token of every corpus program the registry answers
// what a scan of all parsers answers, and so does the process's registry
// made at compile time, which holds the same parsers in the same order.
TEST(StatementDispatch, AgreesWithAScanOfEveryParserOverTheCorpus) {
  KORVANE_REQUIRE_CORPUS();
  auto registry = parsers::divisions::create_statement_registry();
  const core::FixedStatementRegistry& fixed = parsers::divisions::statement_registry();
  ASSERT_EQ(fixed.parsers().size(), registry->size());
  for (std::size_t i = 0; i < registry->size(); ++i)
    EXPECT_EQ(fixed.parsers()[i], registry->parsers()[i].get()) << "parser " << i;
  int programs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus_dir())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cbl") continue;
    SCOPED_TRACE(entry.path().filename().string());
    frontend::TokenizeResult lexed =
        frontend::_tokenize_source(read_file(entry.path()), entry.path().filename().string());
    core::TokenStream stream(std::move(lexed.tokens));
    while (true) {
      stream.skip_whitespace_and_comments();
      if (stream.is_empty()) break;
      const core::IStatementParser* expected = scan_all(*registry, stream);
      ASSERT_EQ(registry->find_parser(stream), expected)
          << "at " << stream.peek(0)->value << " line " << stream.peek(0)->location.line;
      ASSERT_EQ(fixed.find_parser(stream), expected)
          << "at " << stream.peek(0)->value << " line " << stream.peek(0)->location.line;
      stream.consume();
    }
    ++programs;
  }
  EXPECT_GT(programs, 0);
}

}  // namespace
}  // namespace korvane::testing
