// The one-verb statements in whole programs through the front end.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "program_fixture.hpp"
#include "test_paths.hpp"

namespace korvane::testing {
namespace {

// Parses COBOL programs from source text and checks that simple statements come out as typed nodes
// without complaint. One test compares the statement classes of a small inline program in source
// order; the other runs a corpus through the same parse_cobol call and searches its warnings for
// these verbs.
TEST(PlainVerbsProgram, WholeProgram) {
  const char* source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. SIMPLE1.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           CONTINUE\n"
      "           ALTER P1 TO PROCEED TO P2\n"
      "           CANCEL 'SUBPGM'\n"
      "           EXIT PERFORM CYCLE\n"
      "           GOBACK.\n"
      "       P1.\n"
      "           EXIT.\n";
  const frontend::ParseResult result = frontend::parse_cobol(source);
  ASSERT_TRUE(result.ast);
  EXPECT_TRUE(result.errors.empty());
  // front() is evaluated when the check fails, and then the list is not empty.
  EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
  const std::vector<std::string> classes = statement_classes(*result.ast);
  // EXIT PERFORM CYCLE and the plain EXIT of P1 share one class, hence two ExitStatement entries.
  EXPECT_EQ(classes,
            (std::vector<std::string>{"ContinueStatement", "AlterStatement", "CancelStatement",
                                      "ExitStatement", "GobackStatement", "ExitStatement"}));
}

TEST(PlainVerbsProgram, CorpusReportsNoneOfTheseVerbs) {
  KORVANE_REQUIRE_CORPUS();
  const std::vector<std::string> verbs = {
      "CONTINUE", "NEXT",  "EJECT",    "SKIP1",   "SKIP2",  "SKIP3", "EXIT",   "GOBACK",
      "CANCEL",   "ALTER", "GENERATE", "RELEASE", "RETURN", "USE",   "COMMIT", "ROLLBACK"};
  for (const auto& path : corpus_programs()) {
    SCOPED_TRACE(path.filename().string());
    const frontend::ParseResult result = frontend::parse_cobol(read_file(path));
    ASSERT_TRUE(result.ast);
    for (const std::string& warning : result.warnings) {
      for (const std::string& verb : verbs) {
        // The closing quote makes the verb match whole, so USE does not hit a warning about
        // 'USER'. Other warnings are allowed.
        EXPECT_EQ(warning.find("Unsupported statement '" + verb + "'"), std::string::npos)
            << warning;
        EXPECT_EQ(warning.find("Unparsed tokens starting at '" + verb + "'"), std::string::npos)
            << warning;
      }
    }
  }
}

}  // namespace
}  // namespace korvane::testing
