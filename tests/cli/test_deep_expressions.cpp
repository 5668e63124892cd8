// Conditions of very many terms, as deep as trees as they have terms: every
// command that walks them ends normally, and the pretty-printed program
// grows with the depth, not with its square.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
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

// Each match of --find-type carries its subtree: the nested terms of a long
// condition would repeat one another past any memory, so that search is
// refused, while a type matched once is written.
TEST(DeepExpressions, FindTypeRefusesMatchesNestedPastItsBound) {
  const std::string program = long_condition("find.cbl", 8000, "OR");
  const KorvaneRun refused =
      run_korvane({"parse", program, "--find-type", "LogicalExpression", "--compact"}, scratch());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("error: --find-type LogicalExpression: the 7999 matches hold more"),
            std::string::npos)
      << refused.err;
  const KorvaneRun one =
      run_korvane({"parse", program, "--find-type", "IfStatement", "--compact"}, scratch());
  ASSERT_EQ(one.status, 0) << one.err.substr(0, 2000);
  EXPECT_EQ(one.json()["matches"].size(), 1u);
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

// A program whose MAIN-PARA holds `body`, each line in area B.
std::string deep_program(const std::string& name, const std::vector<std::string>& body) {
  std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. DEEP.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01  A  PIC 9(5).\n"
      "       01  B  PIC 9(5).\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n";
  for (const std::string& line : body) text += "           " + line + "\n";
  text += "           STOP RUN.\n";
  return write_file_at(scratch() / name, text);
}

// Runs korvane with a main stack of 4 MB, half the usual: a walk that
// recurses once per term then overflows at a few thousand terms, while the
// walks bounded by the nesting limits still fit.
KorvaneRun run_on_small_stack(const std::vector<std::string>& args) {
  rlimit old{};
  getrlimit(RLIMIT_STACK, &old);
  rlimit small = old;
  small.rlim_cur = std::min<rlim_t>(rlim_t{4} << 20, old.rlim_max);
  setrlimit(RLIMIT_STACK, &small);
  KorvaneRun r = run_korvane(args, scratch());
  setrlimit(RLIMIT_STACK, &old);
  return r;
}

// `count` lines made by `line` from 1 on.
std::vector<std::string> lines(std::size_t count,
                               const std::function<std::string(std::size_t)>& line) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i <= count; ++i) out.push_back(line(i));
  return out;
}

std::vector<std::string> joined(std::vector<std::string> head, std::vector<std::string> middle,
                                std::vector<std::string> tail) {
  head.insert(head.end(), middle.begin(), middle.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

struct DeepShape {
  const char* name;
  std::vector<std::string> body;
};

constexpr std::size_t kTerms = 8000;

std::vector<DeepShape> make_deep_shapes() {
  const auto n = [](std::size_t i) { return std::to_string(i % 99999); };
  return {
      {"or-chain",
       joined({"IF A = 0"}, lines(kTerms, [&](std::size_t i) { return "OR A = " + n(i); }),
              {"DISPLAY 'X'", "END-IF."})},
      {"abbreviated-or",
       joined({"IF A = 0"}, lines(kTerms, [&](std::size_t i) { return "OR " + n(i); }),
              {"DISPLAY 'X'", "END-IF."})},
      {"and-until", joined({"PERFORM UNTIL A = 0"},
                           lines(kTerms, [&](std::size_t i) { return "AND B = " + n(i); }),
                           {"ADD 1 TO A", "END-PERFORM."})},
      {"evaluate-when", joined({"EVALUATE TRUE", "WHEN A = 0"},
                               lines(kTerms, [&](std::size_t i) { return "OR B = " + n(i); }),
                               {"DISPLAY 'X'", "END-EVALUATE."})},
      {"compute-sum", joined({"COMPUTE A = B"},
                             lines(kTerms, [&](std::size_t i) { return "+ B * " + n(i); }), {"."})},
      {"compute-power",
       joined({"COMPUTE A = B"}, lines(kTerms, [](std::size_t) { return "** 1"; }), {"."})},
      {"relation-sum",
       joined({"IF A = B"}, lines(kTerms, [&](std::size_t i) { return "- " + n(i); }),
              {"DISPLAY 'X'", "END-IF."})},
      {"function-arguments", joined({"COMPUTE A = FUNCTION MAX(B"},
                                    lines(kTerms, [](std::size_t) { return ", B"; }), {")."})},
      // Deeper than the parser takes: refused with an error, never a crash.
      {"nested-ifs", joined(lines(kTerms, [&](std::size_t i) { return "IF A = " + n(i); }),
                            {"DISPLAY 'X'"}, lines(kTerms, [](std::size_t) { return "END-IF"; }))},
      {"not-chain", joined({"IF"}, lines(kTerms, [](std::size_t) { return "NOT"; }),
                           {"A = 1", "DISPLAY 'X'", "END-IF."})},
      {"parentheses", joined({"COMPUTE A ="}, lines(1000, [](std::size_t) { return "("; }),
                             joined({"B"}, lines(1000, [](std::size_t) { return ")"; }), {"."}))},
  };
}

const std::vector<DeepShape>& deep_shapes() {
  static const std::vector<DeepShape> shapes = make_deep_shapes();
  return shapes;
}

const std::vector<std::vector<std::string>>& deep_commands() {
  static const std::vector<std::vector<std::string>> commands = {
      {"parse"},
      {"parse", "--compact", "--errors"},
      {"parse", "PROCEDURE.MAIN-PARA", "--compact"},
      {"parse", "--find-type", "Statement", "--compact"},
      {"batch", "--compact"},
      {"tokenize"},
      {"preprocess"},
      {"expand", "--copybook-path", "."},
      {"gen-fixtures", "--compact"},
      {"gen-fixtures", "--scenarios", "all", "--compact"},
      {"gen-fixtures", "--list-boundaries", "--compact"},
      {"gen-data", "--compact"},
      {"analyze", "--compact"},
      {"dead-code", "--compact"},
      {"unused-variables", "--compact"},
      {"program-flow", "--compact"},
      {"program-flow", "--format", "mermaid"},
      {"program-flow", "--format", "dot"},
      {"recursion-check", "--compact"},
      {"complexity", "--compact"},
      {"health", "--compact"},
      {"io-sequence", "--compact"},
      {"move-type-check", "--compact"},
      {"linkage-check", "--compact"},
      {"language-env", "--compact"},
      {"ims-dli", "--compact"},
      {"data-items", "--compact"},
  };
  return commands;
}

// The program of shape `index`, written once.
const std::string& deep_file(std::size_t index) {
  static std::vector<std::string> files(deep_shapes().size());
  if (files[index].empty()) {
    const DeepShape shape = deep_shapes()[index];
    files[index] = deep_program(std::string(shape.name) + ".cbl", shape.body);
  }
  return files[index];
}

class DeepProgram : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

// The command ends with its own status and message (a refusal of what the
// parser does not take is status 1 or 2), its JSON whole when it succeeds.
TEST_P(DeepProgram, EndsNormally) {
  const auto [shape, which] = GetParam();
  std::vector<std::string> command = deep_commands()[which];
  const bool json = command[0] != "tokenize" && command[0] != "preprocess" &&
                    command[0] != "expand" && command[0] != "gen-data" &&
                    (command.size() < 2 || command[1] != "--format");
  command.insert(command.begin() + 1, deep_file(shape));
  const KorvaneRun r = run_on_small_stack(command);
  ASSERT_GE(r.status, 0) << r.err.substr(0, 3000);
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err.substr(0, 3000);
  if (r.status == 0) {
    // Checked without building the tree, which would be as deep; the
    // indented document (a hundred megabytes here) has the same content as
    // the compact one, which is checked.
    const bool indented_parse = command[0] == "parse" && command.size() == 2;
    if (json && !indented_parse)
      EXPECT_TRUE(Json::accept(r.out)) << r.out.substr(0, 300) << "\n" << r.err;
  } else {
    EXPECT_LE(r.status, 2);
    EXPECT_FALSE(r.err.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShapesAndCommands, DeepProgram,
    ::testing::Combine(::testing::Range<std::size_t>(0, deep_shapes().size()),
                       ::testing::Range<std::size_t>(0, deep_commands().size())),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
      std::string name;
      for (char c : std::string(deep_shapes()[std::get<0>(info.param)].name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      name += '_';
      for (const std::string& word : deep_commands()[std::get<1>(info.param)]) {
        for (char c : word) {
          if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        }
        name += '_';
      }
      name.pop_back();
      return name;
    });

}  // namespace
}  // namespace korvane::testing
