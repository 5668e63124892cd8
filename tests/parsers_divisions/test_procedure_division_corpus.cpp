// Every PROCEDURE DIVISION of the corpus walks to its end, with no statement
// parser registered and with stand-in parsers for every verb.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../test_paths.hpp"
#include "korvane/frontend/parser_source.hpp"
#include "korvane/models/program.hpp"
#include "korvane/parsers/divisions/procedure_division.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "program_fixture.hpp"
#include "test_support.hpp"

namespace korvane::testing {
namespace {

using parsers::divisions::ProcedureDivisionParser;

// The program's tokens as the front end keeps them, with the cursor after
// the PROCEDURE DIVISION header's period.
core::TokenStream procedure_body(const std::string& source) {
  std::vector<Token> kept;
  for (Token& token : frontend::_tokenize_source(source, "<corpus>").tokens) {
    if (token.type == TokenType::WHITESPACE || token.type == TokenType::COMMENT) continue;
    kept.push_back(std::move(token));
  }
  core::TokenStream stream(std::move(kept));
  while (!stream.is_empty() && stream.peek(0)->type != TokenType::PROCEDURE_DIVISION) {
    stream.consume();
  }
  while (!stream.is_empty() && stream.peek(0)->value != ".") stream.consume();
  if (!stream.is_empty()) stream.consume();
  return stream;
}

TEST(ProcedureCorpus, EveryProgramWalksToItsEnd) {
  KORVANE_REQUIRE_CORPUS();
  // Stand-ins claim every verb a statement parser will claim.
  std::vector<std::string> verbs;
  for (std::string_view verb : parsers::statements::STATEMENT_KEYWORDS) verbs.emplace_back(verb);
  core::StatementParserRegistry stand_ins;
  stand_ins.register_parser(std::make_shared<WordStatementParser>(verbs));

  const auto programs = corpus_programs();
  ASSERT_FALSE(programs.empty());
  for (const auto& path : programs) {
    SCOPED_TRACE(path.string());
    const std::string source = read_file(path);
    for (const core::IStatementParserRegistry* registry :
         {static_cast<const core::IStatementParserRegistry*>(
              ProcedureDivisionParser::SHARED_REGISTRY()),
          static_cast<const core::IStatementParserRegistry*>(&stand_ins)}) {
      RecordingHost host;
      ProcedureDivisionParser parser(&host);
      if (registry != nullptr) parser._statement_registry = registry;
      core::TokenStream stream = procedure_body(source);
      const auto content = parser.parse_division(stream);
      const Token* rest = stream.peek(0);
      EXPECT_TRUE(rest == nullptr || rest->type == TokenType::EOF_ ||
                  support::ascii_upper(rest->value) == "END")
          << (rest ? rest->long_str() : "");
      EXPECT_TRUE(host.errors.empty());
      if (registry == &stand_ins) {
        // Every program has statements, so at least one paragraph, named
        // or implicit, holds them.
        NodePtr division = parser._create_ast_node(nullptr, content, SourceLocation(1, 1));
        EXPECT_GT(division->get_metadata("paragraph_count").get<int>(), 0);
        EXPECT_GT(division->get_metadata("statement_count").get<int>(), 0);
      }
    }
  }
}

// parse builds the division as it walks; on every program it is the
// division the walk's records give, sentence ends and counts included.
TEST(ProcedureCorpus, BuildingAsItWalksGivesTheRecordsDivision) {
  KORVANE_REQUIRE_CORPUS();
  auto sentence_ends = [](const ASTNode& division) {
    std::vector<std::vector<std::size_t>> ends;
    for (const ASTNode* node : division.traverse_depth_first()) {
      if (const auto* paragraph = dynamic_cast<const models::CobolParagraph*>(node))
        ends.push_back(paragraph->sentence_ends);
    }
    return ends;
  };
  for (const auto& path : corpus_programs()) {
    SCOPED_TRACE(path.string());
    const std::string source = read_file(path);
    RecordingHost record_host;
    ProcedureDivisionParser record_parser(&record_host);
    core::TokenStream record_stream = procedure_body(source);
    const auto content = record_parser.parse_division(record_stream);
    const NodePtr from_records =
        record_parser._create_ast_node(nullptr, content, SourceLocation(1, 1));

    RecordingHost host;
    ProcedureDivisionParser parser(&host);
    core::TokenStream stream = procedure_body(source);
    const NodePtr built = parser.parse(stream, nullptr, SourceLocation(1, 1));
    EXPECT_EQ(built->to_json(), from_records->to_json());
    EXPECT_EQ(sentence_ends(*built), sentence_ends(*from_records));
    EXPECT_EQ(host.warnings, record_host.warnings);
    EXPECT_EQ(stream.position(), record_stream.position());
  }
}

}  // namespace
}  // namespace korvane::testing
