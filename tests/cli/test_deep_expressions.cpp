// Conditions of very many terms, as deep as trees as they have terms: every
// command that walks them ends normally, and the pretty-printed program
// grows with the depth, not with its square.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "run_korvane.hpp"
#include "scratch_dir.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path dir = make_scratch_dir("korvane-deep-");
  return dir;
}

// An IF whose condition joins `terms` comparisons with `joiner`.
std::string long_condition(const std::string& name, std::size_t terms, const char* joiner) {
  std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. DEEP.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01  A  PIC 9(5).\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           IF A = 0\n";
  for (std::size_t i = 1; i < terms; ++i)
    text += std::string("              ") + joiner + " A = " + std::to_string(i % 99999) + "\n";
  text +=
      "              DISPLAY 'X'\n"
      "           END-IF.\n"
      "           STOP RUN.\n";
  return write_file_at(scratch() / name, text);
}

TEST(DeepExpressions, EveryCommandEndsNormallyOnAHundredThousandTerms) {
  struct Case {
    const char* joiner;
    std::vector<const char*> commands;
  };
  const std::vector<Case> cases = {
      {"OR",
       {"dead-code", "complexity", "gen-fixtures", "program-flow", "health", "unused-variables",
        "analyze"}},
      {"AND", {"dead-code", "gen-fixtures"}},
  };
  for (const auto& [joiner, commands] : cases) {
    SCOPED_TRACE(joiner);
    const std::string program = long_condition(std::string(joiner) + ".cbl", 100000, joiner);
    for (const char* command : commands) {
      SCOPED_TRACE(command);
      const KorvaneRun r = run_korvane({command, program, "--compact"}, scratch());
      EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
      EXPECT_EQ(r.err, "");
      EXPECT_NO_THROW(r.json());
    }
  }
}

// Bytes and widest indent of the pretty-printed parse of `terms` OR terms.
std::pair<std::size_t, std::size_t> printed(std::size_t terms) {
  const std::string program = long_condition("or-" + std::to_string(terms) + ".cbl", terms, "OR");
  const KorvaneRun r = run_korvane({"parse", program}, scratch());
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
  std::size_t widest = 0;
  std::size_t start = 0;
  while (start < r.out.size()) {
    std::size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    const std::size_t indent = r.out.find_first_not_of(' ', start) - start;
    widest = std::max(widest, std::min(indent, end - start));
    start = end + 1;
  }
  return {r.out.size(), widest};
}

TEST(DeepExpressions, ThePrettyPrintedProgramGrowsWithTheDepth) {
  const auto [small_bytes, small_widest] = printed(1500);
  const auto [large_bytes, large_widest] = printed(3000);
  // Past the deepest indented level every line keeps that indent.
  EXPECT_EQ(small_widest, large_widest);
  EXPECT_LE(large_widest, 2 * support::kMaxIndentLevels);
  // Twice the terms, about twice the text (four times when each level
  // indented further).
  EXPECT_LT(large_bytes, small_bytes * 21 / 10);
}

}  // namespace
}  // namespace korvane::testing
