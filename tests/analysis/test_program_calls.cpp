// Which program of a file a CALL runs: a nested program reaches the
// programs directly contained in it, the COMMON programs of the programs
// around it and the outermost programs of the file; any other name leaves
// the file. Each case is run under cobc too, and the analyses that follow a
// CALL into the file (linkage-check, recursion-check, dead-code) go by it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "check_fixture.hpp"
#include "cobc_harness.hpp"
#include "korvane/analysis/dead_code.hpp"
#include "korvane/analysis/linkage_check.hpp"
#include "korvane/analysis/recursion_check.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/text.hpp"

namespace korvane {
namespace {

using models::CobolProgram;

struct Unit {
  const char* name;
  int depth;  // 0 outermost
  bool common;
};

// OUTER holds A (holding A1), B IS COMMON (holding B1) and C; SIB follows
// OUTER's end.
const Unit kUnits[] = {{"OUTER", 0, false}, {"A", 1, false}, {"A1", 2, false}, {"B", 1, true},
                       {"B1", 2, false},    {"C", 1, false}, {"SIB", 0, false}};

// The programs whose CALLs lead from OUTER to `caller`, outermost first.
std::vector<std::string> chain_to(const std::string& caller) {
  if (caller == "A1") return {"OUTER", "A", "A1"};
  if (caller == "B1") return {"OUTER", "B", "B1"};
  if (caller == "OUTER") return {"OUTER"};
  return {"OUTER", caller};
}

// The file, where the programs of chain_to(caller) call each other in turn
// and `caller` calls `target`, saying "EXTERNAL" when the run finds no such
// program; each program says its name when it runs.
std::string source(const std::string& caller, const std::string& target) {
  const std::vector<std::string> chain = chain_to(caller);
  std::string text;
  auto line = [&](const std::string& words) { text += "       " + words + "\n"; };
  std::vector<int> open;
  std::vector<std::string> names;
  auto close_to = [&](int depth) {
    while (!open.empty() && open.back() >= depth) {
      line("END PROGRAM " + names.back() + ".");
      open.pop_back();
      names.pop_back();
    }
  };
  for (const Unit& unit : kUnits) {
    close_to(unit.depth);
    line("IDENTIFICATION DIVISION.");
    line(std::string("PROGRAM-ID. ") + unit.name + (unit.common ? " IS COMMON." : "."));
    line("PROCEDURE DIVISION.");
    line(std::string("    DISPLAY 'RAN ") + unit.name + "'");
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
      if (chain[i] == unit.name) line("    CALL '" + chain[i + 1] + "'");
    if (caller == unit.name)
      line("    CALL '" + target + "' ON EXCEPTION DISPLAY 'EXTERNAL' END-CALL");
    line("    GOBACK.");
    open.push_back(unit.depth);
    names.emplace_back(unit.name);
  }
  close_to(0);
  return text;
}

const CobolProgram* find_program(const CobolProgram& first, const std::string& name) {
  return first.program_of_file(name);
}

TEST(ProgramCalls, ACallReachesTheProgramsTheCompilerLetsItReach) {
  const struct {
    const char* caller;
    const char* target;
    bool in_file;
  } cases[] = {
      {"OUTER", "A", true},                            // directly contained
      {"OUTER", "A1", false},                          // contained in A, not in OUTER
      {"OUTER", "B1", false}, {"OUTER", "SIB", true},  // an outermost program of the file
      {"A", "A1", true},      {"A", "B", true},        // COMMON, contained in A's container
      {"A", "C", false},                               // a sibling that is not COMMON
      {"A", "SIB", true},     {"A1", "B", true},       // COMMON in a program around A1's container
      {"A1", "C", false},     {"B", "B1", true},      {"C", "B", true},    {"C", "B1", false},
      {"C", "A", false},      {"B1", "C", false},     {"SIB", "A", false},  // nested in another
                                                                            // outermost program
  };
  const auto dir = testing::make_scratch_dir("korvane-program-calls-");
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.caller) + " calls " + c.target);
    const std::string text = source(c.caller, c.target);
    frontend::ParseResult parsed = frontend::parse_cobol(text, "calls.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    const CobolProgram* caller = find_program(*parsed.ast, c.caller);
    ASSERT_NE(caller, nullptr);
    const CobolProgram* called = caller->called_program(c.target);
    EXPECT_EQ(called != nullptr, c.in_file);
    if (called != nullptr) EXPECT_EQ(called->program_name, c.target);
    // A quoted name, in any case, is the same name.
    EXPECT_EQ(caller->called_program("'" + support::lower(c.target) + "'"), called);
    if (!testing::cobc_available()) continue;
    const testing::CobcRun run = testing::cobc(dir, "calls" + std::to_string(i++), text, "", true);
    ASSERT_TRUE(run.compiled) << run.output;
    EXPECT_EQ(run.output.find(std::string("RAN ") + c.target + "\n") != std::string::npos,
              c.in_file)
        << run.output;
    EXPECT_EQ(run.output.find("EXTERNAL") != std::string::npos, !c.in_file) << run.output;
  }
}

// The file the checks below read: OUTER holds INNER-A and INNER-B, INNER-B
// COMMON or not; INNER-A calls INNER-B with one argument where INNER-B
// takes two, and calls OUTER.
std::shared_ptr<CobolProgram> inner_calls(bool common, bool outer_recursive) {
  frontend::ParseResult parsed = frontend::parse_cobol(
      testing::fixed_source({
          "IDENTIFICATION DIVISION.",
          outer_recursive ? "PROGRAM-ID. OUTER IS RECURSIVE." : "PROGRAM-ID. OUTER.",
          "PROCEDURE DIVISION.",
          "    CALL 'INNER-A'",
          "    STOP RUN.",
          "IDENTIFICATION DIVISION.",
          "PROGRAM-ID. INNER-A.",
          "DATA DIVISION.",
          "WORKING-STORAGE SECTION.",
          "01 WS-X PIC X.",
          "PROCEDURE DIVISION.",
          "    CALL 'INNER-B' USING WS-X",
          "    CALL 'OUTER'",
          "    GOBACK.",
          "END PROGRAM INNER-A.",
          "IDENTIFICATION DIVISION.",
          common ? "PROGRAM-ID. INNER-B IS COMMON." : "PROGRAM-ID. INNER-B.",
          "DATA DIVISION.",
          "LINKAGE SECTION.",
          "01 L-1 PIC X.",
          "01 L-2 PIC X.",
          "PROCEDURE DIVISION USING L-1 L-2.",
          "B-MAIN.",
          "    DISPLAY L-1 L-2",
          "    GOBACK.",
          "END PROGRAM INNER-B.",
          "END PROGRAM OUTER.",
      }),
      "inner.cbl");
  EXPECT_TRUE(parsed.ast);
  return parsed.ast;
}

// The USING check of a CALL applies to the program the CALL runs: a
// non-COMMON sibling is not it, so its interface says nothing of the CALL.
TEST(ProgramCalls, LinkageCheckHoldsACallToTheInterfaceOfTheProgramItRuns) {
  for (const bool common : {false, true}) {
    SCOPED_TRACE(common ? "COMMON" : "not COMMON");
    auto program = inner_calls(common, false);
    ASSERT_TRUE(program);
    std::vector<std::string> kinds;
    for (const auto& v : analysis::LinkageChecker().check(*program).violations)
      kinds.emplace_back(analysis::linkage_violation_kind_name(v.kind));
    EXPECT_EQ(kinds,
              common ? std::vector<std::string>{"TOO_FEW_ARGS"} : std::vector<std::string>{});
  }
}

// A program nobody who can reach it calls never runs; a COMMON one called by
// its sibling does.
TEST(ProgramCalls, DeadCodeOfANestedProgramNoReachableCallRuns) {
  for (const bool common : {false, true}) {
    SCOPED_TRACE(common ? "COMMON" : "not COMMON");
    auto program = inner_calls(common, false);
    ASSERT_TRUE(program);
    const CobolProgram& inner_b = *program->contained_programs.at(1);
    EXPECT_EQ(inner_b.may_be_called(), common);
    std::vector<std::string> dead;
    for (const auto& item : analysis::DeadCodeAnalyzer().analyze(inner_b).dead_items)
      dead.push_back(item.name);
    EXPECT_EQ(dead, common ? std::vector<std::string>{} : std::vector<std::string>{"B-MAIN"});
  }
}

// A CALL of a program that contains the caller calls a program still active
// (cobc: "recursive CALL from 'INNER-A' to 'OUTER' which is NOT RECURSIVE").
// When that one is RECURSIVE, it runs again and calls INNER-A again while
// INNER-A is active (cobc: "recursive CALL from 'OUTER' to 'INNER-A'").
TEST(ProgramCalls, RecursionCheckReportsACallOfAContainingProgram) {
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "RECURSIVE" : "not RECURSIVE");
    auto program = inner_calls(true, recursive);
    ASSERT_TRUE(program);
    const auto report =
        analysis::RecursionRiskAnalyzer().analyze(*program->contained_programs.at(0));
    ASSERT_EQ(report.risks.size(), 1u);
    EXPECT_EQ(report.risks[0].program, std::optional<std::string>("OUTER"));
    const std::string again =
        recursive ? "lead back to 'INNER-A' (INNER-A -> OUTER -> INNER-A)" : "contains this one";
    EXPECT_NE(report.risks[0].explanation.find(again), std::string::npos)
        << report.risks[0].explanation;
  }
}

}  // namespace
}  // namespace korvane
