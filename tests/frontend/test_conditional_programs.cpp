// IF, EVALUATE, GO TO and STOP inside whole programs, and over the corpus.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/control.hpp"
#include "test_paths.hpp"

namespace korvane::frontend {
namespace {

using models::statements::EvaluateStatement;
using models::statements::GoStatement;
using models::statements::IfStatement;
using models::statements::StopStatement;

// Parses one small branching program and checks the shape of the resulting statement tree, then
// parses the corpus and checks that no warning quotes one of four branching verbs. The first test
// rests on the exact text below: its counts, paragraph names and nesting all come from it, so text
// and assertions must be edited together. The second test depends on whatever sources lie under
// the corpus directory.
constexpr const char* kProgram = R"(       IDENTIFICATION DIVISION.
       PROGRAM-ID. BRANCHY.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 WS-TXN PIC X(6).
       01 WS-N   PIC 9.
       PROCEDURE DIVISION.
       MAIN-PARA.
           IF WS-TXN = 'ADD'
              EVALUATE WS-N
                 WHEN 1
                    IF WS-N > 0
                       GO TO DONE-PARA
                    END-IF
                 WHEN OTHER
                    GO TO P1 P2 DEPENDING ON WS-N
              END-EVALUATE
           ELSE
              STOP RUN
           END-IF.
       P1.
           GO TO DONE-PARA.
       P2.
           GO TO DONE-PARA.
       DONE-PARA.
           STOP RUN.
)";

TEST(BranchPrograms, NestingFollowsTheSource) {
  const frontend::ParseResult r = frontend::parse_cobol(kProgram, "branchy.cbl");
  ASSERT_TRUE(r.ast);
  // These failures are not fatal, so all messages are listed and the tree checks below still run.
  for (const ParseError& e : r.errors) ADD_FAILURE() << "error: " << e.text();
  for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
  // The search also returns the IF nested in WHEN 1, hence two; the next lines need the enclosing
  // IF to come first.
  auto ifs = r.ast->find_all_by_type("IfStatement");
  ASSERT_EQ(ifs.size(), 2u);
  auto outer = dynamic_cast<IfStatement*>(ifs[0]);
  ASSERT_TRUE(outer);
  ASSERT_EQ(outer->then_statements.size(), 1u);
  auto evaluate = std::dynamic_pointer_cast<EvaluateStatement>(outer->then_statements[0]);
  ASSERT_TRUE(evaluate);
  // WHEN OTHER is kept apart in default_when, so WHEN 1 is the one clause counted here.
  ASSERT_EQ(evaluate->when_clauses.size(), 1u);
  ASSERT_EQ(evaluate->when_clauses[0]->statements.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<IfStatement>(evaluate->when_clauses[0]->statements[0]));
  ASSERT_TRUE(evaluate->default_when);
  ASSERT_EQ(evaluate->default_when->statements.size(), 1u);
  auto go = std::dynamic_pointer_cast<GoStatement>(evaluate->default_when->statements[0]);
  ASSERT_TRUE(go);
  EXPECT_EQ(go->target_paragraphs, (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(go->depending_on_variable, "WS-N");
  ASSERT_EQ(outer->else_statements.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<StopStatement>(outer->else_statements[0]));
  // One GO TO in WHEN 1, one each in P1 and P2, and the DEPENDING ON form, which counts once
  // although it names two targets.
  EXPECT_EQ(r.ast->find_all_by_type("GoStatement").size(), 4u);
}

TEST(BranchPrograms, CorpusVerbsAreClaimed) {
  KORVANE_REQUIRE_CORPUS();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::corpus_dir())) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cbl" && ext != ".CBL")) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const frontend::ParseResult r =
        frontend::parse_cobol(testing::read_file(entry.path()), entry.path().filename().string());
    ASSERT_TRUE(r.ast);
    for (const std::string& w : r.warnings) {
      // The quotes are part of the search text: 'IF' does not match inside 'END-IF'.
      for (const char* verb : {"'IF'", "'EVALUATE'", "'GO'", "'STOP'"})
        EXPECT_EQ(w.find(verb), std::string::npos) << w;
    }
  }
}

}  // namespace
}  // namespace korvane::frontend
