// The data manipulation statements in whole programs through the front end.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "program_fixture.hpp"
#include "test_paths.hpp"

namespace korvane::testing {
namespace {

using models::statements::MoveStatement;
using models::statements::StringStatement;

// Parses a program that packs the data manipulation verbs into one paragraph with few periods, and
// checks that the flattened statement list comes out complete and in order. It then looks inside
// the STRING node for its two overflow branches. A second test parses the corpus and searches the
// warning and error texts for signs that one of these verbs was not handled.
TEST(ShiftProgram, WholeProgram) {
  const char* source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. SHIFT1.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           MOVE CORR WS-A TO WS-B\n"
      "           SET WS-FLAG TO TRUE\n"
      "           INITIALIZE WS-REC REPLACING NUMERIC BY ZERO\n"
      "           STRING WS-A DELIMITED BY SIZE INTO WS-C\n"
      "               ON OVERFLOW MOVE 'Y' TO WS-ERR\n"
      "               NOT ON OVERFLOW MOVE 'N' TO WS-ERR\n"
      "           END-STRING\n"
      "           UNSTRING WS-C DELIMITED BY ',' INTO WS-D (1) WS-E\n"
      "           INSPECT WS-C REPLACING ALL SPACES BY ZEROS\n"
      "           MOVE 1 TO WS-N.\n"
      "       NEXT-PARA.\n"
      "           MOVE 2 TO WS-N.\n";
  const frontend::ParseResult result = frontend::parse_cobol(source);
  ASSERT_TRUE(result.ast);
  // The streamed front() is evaluated when the expectation fails, which means the list has an
  // element; it does not touch an empty list. The next line relies on the same rule.
  EXPECT_TRUE(result.errors.empty()) << result.errors.front().what();
  EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
  std::vector<std::string> classes;
  std::shared_ptr<StringStatement> string_node;
  for (const auto& statement : result.ast->get_all_statements()) {
    classes.push_back(statement->class_name());
    if (auto node = std::dynamic_pointer_cast<StringStatement>(statement)) string_node = node;
  }
  // The list is flattened: the two MOVEs after StringStatement are its ON OVERFLOW and NOT ON
  // OVERFLOW branches, and the last MOVE belongs to NEXT-PARA.
  EXPECT_EQ(classes, (std::vector<std::string>{
                         "MoveStatement", "SetStatement", "InitializeStatement", "StringStatement",
                         "MoveStatement", "MoveStatement", "UnstringStatement", "InspectStatement",
                         "MoveStatement", "MoveStatement"}));
  ASSERT_TRUE(string_node);
  // Both branches are optional, so their presence is asserted before either is dereferenced.
  ASSERT_TRUE(string_node->on_overflow && string_node->not_on_overflow);
  ASSERT_EQ(string_node->on_overflow->size(), 1u);
  auto move = std::dynamic_pointer_cast<MoveStatement>(string_node->on_overflow->front());
  ASSERT_TRUE(move);
  // The source writes 'Y' in apostrophes; the node holds the literal in double quotes.
  EXPECT_EQ(move->source, "\"Y\"");
  EXPECT_EQ(string_node->not_on_overflow->size(), 1u);
}

TEST(ShiftProgram, CorpusReportsNoneOfTheseVerbs) {
  KORVANE_REQUIRE_CORPUS();
  const std::vector<std::string> verbs = {"MOVE",     "SET",     "STRING",
                                          "UNSTRING", "INSPECT", "INITIALIZE"};
  for (const auto& path : corpus_programs()) {
    SCOPED_TRACE(path.filename().string());
    const frontend::ParseResult result = frontend::parse_cobol(read_file(path));
    ASSERT_TRUE(result.ast);
    for (const std::string& warning : result.warnings) {
      for (const std::string& verb : verbs) {
        // The closing quote in the pattern bounds the verb, and the opening one keeps STRING from
        // matching 'UNSTRING'.
        EXPECT_EQ(warning.find("Unsupported statement '" + verb + "'"), std::string::npos)
            << warning;
        EXPECT_EQ(warning.find("Unparsed tokens starting at '" + verb + "'"), std::string::npos)
            << warning;
      }
    }
    // Errors are searched for the MOVE wording alone, so a corpus program may report other errors
    // and still pass.
    for (const ParseError& error : result.errors)
      EXPECT_EQ(std::string(error.what()).find("MOVE statement"), std::string::npos)
          << error.what();
  }
}

}  // namespace
}  // namespace korvane::testing
