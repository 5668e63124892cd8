// The way to an arm: writes between an enclosing condition and a nested
// arm leave the tested value unknown, and an arm of a performed paragraph
// runs only in scenarios that take an arm performing it. Checked against
// what cobc runs where practical, and on the CardDemo programs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cobc_harness.hpp"
#include "korvane/analysis/constraints.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/generators/data/constraint_lookup.hpp"
#include "korvane/generators/data/program_layout.hpp"
#include "korvane/generators/data/scenarios.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace gd = korvane::generators::data;
namespace fs = std::filesystem;
using korvane::analysis::ConstraintExtractor;
using korvane::analysis::ConstraintReport;

namespace {

struct Planned {
  std::unique_ptr<gd::ProgramLayoutIndex> index;
  ConstraintReport constraints;
  gd::ScenarioPlan plan;
};

// `rows`, when given: the records each input file hands out.
Planned plan_index(std::unique_ptr<gd::ProgramLayoutIndex> index,
                   std::optional<std::int64_t> rows = std::nullopt) {
  Planned p;
  p.index = std::move(index);
  gd::LayoutConstraintLookup lookup(*p.index);
  korvane::analysis::ConstraintBoundaries sites;
  sites.rows = rows;
  p.constraints = ConstraintExtractor().extract(*p.index->ast, lookup, rows ? &sites : nullptr);
  const auto flow = korvane::analysis::program_flow::ProgramFlowAnalyzer().analyze(*p.index->ast);
  p.plan = gd::ScenarioPlanner().plan(p.constraints, flow);
  return p;
}

Planned plan_text(const std::string& text, std::optional<std::int64_t> rows = std::nullopt) {
  auto result = korvane::frontend::parse_cobol(text, "paths.cbl");
  for (const auto& e : result.errors) ADD_FAILURE() << e.text();
  return plan_index(gd::ProgramLayoutIndex::build(result.ast), rows);
}

// The program compiles under cobc, when cobc is here.
void expect_cobc_compiles(const std::string& stem, const std::string& text) {
  if (!korvane::testing::cobc_available()) return;
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-arms-compile");
  const auto run = korvane::testing::cobc(dir, stem, text, "", false);
  EXPECT_TRUE(run.compiled) << run.output;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The line (from 1) of the `nth` line of `text` that holds `needle`.
std::int64_t line_of(const std::string& text, const std::string& needle, int nth = 1) {
  std::int64_t line = 1;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string one = text.substr(start, end == std::string::npos ? end : end - start);
    if (one.find(needle) != std::string::npos && --nth == 0) return line;
    if (end == std::string::npos) break;
    start = end + 1;
    ++line;
  }
  ADD_FAILURE() << "no line holds " << needle;
  return 0;
}

// The branch id of the branch whose statement starts on `line`.
std::string branch_at(const Planned& p, std::int64_t line) {
  for (const auto& b : p.constraints.branches)
    if (b.line == line) return b.branch_id;
  ADD_FAILURE() << "no branch at line " << line;
  return "";
}

// "targeted", "merged into NAME" or "missed: REASON" for each part of an
// arm (OR-split parts give one text each).
std::vector<std::string> outcomes_of(const Planned& p, std::int64_t line, const std::string& arm) {
  const std::string prefix = branch_at(p, line) + "/" + arm;
  std::vector<std::string> out;
  for (const auto& d : p.plan.coverage.details) {
    if (d.arm_key != prefix && d.arm_key.rfind(prefix + "#", 0) != 0) continue;
    if (d.status == "missed")
      out.push_back("missed: " + d.reason.value_or(""));
    else if (d.status == "merged")
      out.push_back("merged into " + d.merged_into.value_or(""));
    else
      out.push_back(d.status);
  }
  if (out.empty()) ADD_FAILURE() << "no outcome for " << prefix;
  return out;
}

bool reached(const std::string& outcome) { return outcome.rfind("missed", 0) != 0; }

// The THEN and ELSE arms of the test at `line` are reached where their
// expected outcome is empty, else missed with a reason holding it.
void expect_then_else(const Planned& p, std::int64_t line, const char* then_outcome,
                      const char* else_outcome) {
  for (const auto& [arm, outcome] : {std::pair{"THEN", then_outcome}, {"ELSE", else_outcome}}) {
    for (const std::string& got : outcomes_of(p, line, arm)) {
      if (std::string(outcome).empty())
        EXPECT_TRUE(reached(got)) << arm << ": " << got;
      else
        EXPECT_NE(got.find(outcome), std::string::npos) << arm << ": " << got;
    }
  }
}

const char* kWorkingStorage =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. NESTW.\n"
    "       DATA DIVISION.\n"
    "       WORKING-STORAGE SECTION.\n"
    "       01 WS-EOF PIC X VALUE 'N'.\n"
    "       01 WS-CNT PIC 9(3) VALUE 0.\n"
    "       01 WS-MODE PIC X VALUE 'A'.\n"
    "       01 WS-RC PIC 9(3) VALUE 0.\n"
    "       PROCEDURE DIVISION.\n"
    "       MAIN-PARA.\n";

struct NestedCase {
  const char* name;
  std::vector<std::string> procedure;
  // The nested IF's line holds `inner` (its `inner_nth` such line), the
  // enclosing one `outer`; the nested arms' outcomes begin with these.
  const char* outer;
  const char* inner;
  int inner_nth;
  const char* then_outcome;
  const char* else_outcome;
  // Run under cobc, the program displays this (when given).
  const char* displays = nullptr;
};

}  // namespace

// A nested arm whose field may change after the enclosing condition is
// neither unsatisfiable nor targeted: the witness no longer sets it. A
// write to another field keeps the way as it was.
namespace {

// The head of a program that reads one line sequential file IN-FILE, named
// `stem`.dat, up to its record's 01 line.
std::string in_file_program_head(const std::string& program_id, const std::string& stem) {
  return "       IDENTIFICATION DIVISION.\n"
         "       PROGRAM-ID. " +
         program_id +
         ".\n"
         "       ENVIRONMENT DIVISION.\n"
         "       INPUT-OUTPUT SECTION.\n"
         "       FILE-CONTROL.\n"
         "           SELECT IN-FILE ASSIGN TO '" +
         stem +
         ".dat'\n"
         "               ORGANIZATION IS LINE SEQUENTIAL.\n"
         "       DATA DIVISION.\n"
         "       FILE SECTION.\n"
         "       FD IN-FILE.\n"
         "       01 IN-REC.\n";
}

}  // namespace

TEST(NestedArmPaths, WritesBetweenConditionsLeaveTheTestedValueUnknown) {
  const std::vector<NestedCase> cases = {
      // CBACT01C's loop: the PERFORM may set the flag the nested IF tests;
      // its ELSE is reachable (the old plan said unsatisfiable).
      {"perform changes the tested field",
       {"           IF WS-EOF = 'N'", "               PERFORM GET-NEXT",
        "               IF WS-EOF = 'N'", "                   DISPLAY 'REC'", "               ELSE",
        "                   DISPLAY 'END'", "               END-IF", "           END-IF.",
        "           STOP RUN.", "       GET-NEXT.", "           ADD 1 TO WS-CNT",
        "           IF WS-CNT > 2 MOVE 'Y' TO WS-EOF END-IF."},
       "IF WS-EOF = 'N'",
       "IF WS-EOF = 'N'",
       2,
       "missed: unknown: WS-EOF may be written between the condition at line ",
       "missed: unknown: WS-EOF may be written between the condition at line "},
      // A MOVE makes the nested THEN unreachable (the old plan targeted it).
      {"move makes the nested arm unreachable",
       {"           IF WS-EOF = 'N'", "               MOVE 'Y' TO WS-EOF",
        "               IF WS-EOF = 'N' DISPLAY 'NEVER'", "               ELSE DISPLAY 'ALWAYS'",
        "               END-IF", "           END-IF.", "           STOP RUN."},
       "IF WS-EOF = 'N'",
       "IF WS-EOF = 'N' DISPLAY",
       1,
       "missed: unknown: WS-EOF may be written",
       "missed: unknown: WS-EOF may be written",
       "ALWAYS\n"},
      // CBTRN02C: the nested IF tests a field set before it and changed by
      // the PERFORM; only the nested IF tests it (the old plan targeted it).
      {"field set and performed on before the nested test",
       {"           IF WS-EOF = 'N'", "               MOVE 0 TO WS-RC",
        "               PERFORM CHECK-IT", "               IF WS-RC = 0",
        "                   DISPLAY 'OK'", "               ELSE",
        "                   DISPLAY 'BAD'", "               END-IF", "           END-IF.",
        "           STOP RUN.", "       CHECK-IT.",
        "           IF WS-MODE NOT = 'A' MOVE 100 TO WS-RC END-IF."},
       "IF WS-EOF = 'N'",
       "IF WS-RC = 0",
       1,
       "missed: unknown: WS-RC may be written",
       "missed: unknown: WS-RC may be written"},
      // A write to another field: the nested arm keeps its way. WS-MODE,
      // which nothing writes, keeps its VALUE 'A': the THEN arm is never
      // taken (cobc shows NOT B).
      {"write to another field",
       {"           IF WS-EOF = 'N'", "               MOVE 1 TO WS-CNT",
        "               IF WS-MODE = 'B'", "                   DISPLAY 'B'", "               ELSE",
        "                   DISPLAY 'NOT B'", "               END-IF", "           END-IF.",
        "           STOP RUN.", "       SET-EOF.", "           MOVE 'Y' TO WS-EOF."},
       "IF WS-EOF = 'N'",
       "IF WS-MODE = 'B'",
       1,
       "missed: MAIN-PARA@_IF_2/THEN: condition can never hold",
       "",
       "NOT B\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = kWorkingStorage + join_lines(c.procedure);
    if (korvane::testing::cobc_available()) {
      static const fs::path dir = korvane::testing::make_scratch_dir("korvane-nested-arms");
      const auto run = korvane::testing::cobc(dir, "nestw", text, "", c.displays != nullptr);
      EXPECT_TRUE(run.compiled) << run.output;
      if (c.displays) EXPECT_EQ(run.output, c.displays);
    }
    const Planned p = plan_text(text);
    const std::int64_t outer = line_of(text, c.outer);
    const std::int64_t inner = line_of(text, c.inner, c.inner_nth);
    ASSERT_NE(outer, inner);
    for (const auto& [arm, want] : {std::pair<std::string, std::string>{"THEN", c.then_outcome},
                                    std::pair<std::string, std::string>{"ELSE", c.else_outcome}}) {
      for (const std::string& got : outcomes_of(p, inner, arm)) {
        EXPECT_EQ(got.find("unsatisfiable"), std::string::npos) << arm << ": " << got;
        if (want.empty()) {
          EXPECT_TRUE(reached(got)) << arm << ": " << got;
        } else {
          EXPECT_EQ(got.substr(0, want.size()), want) << arm << ": " << got;
        }
      }
    }
    // The nested arms that are planned keep the enclosing condition (none
    // is asked of WS-EOF where nothing on the way writes it: it holds 'N').
    for (const auto& s : p.plan.scenarios) {
      for (const auto& key : s.arm_keys) {
        if (key.rfind(branch_at(p, inner) + "/", 0) != 0) continue;
        const std::map<std::string, std::string> w(s.witnesses.begin(), s.witnesses.end());
        EXPECT_EQ(w.count("WS-EOF") ? w.at("WS-EOF") : "N", "N") << s.name;
      }
    }
  }
}

namespace {

// Every field comes from the one input record, so that a scenario's
// witnesses are the whole input of a cobc run.
// A program that reads one record of five one-letter fields IN-A .. IN-E
// from `<exe>.dat` and goes on with its procedure after the READ.
std::string five_field_program_head(const std::string& program_id, const std::string& exe) {
  return "       IDENTIFICATION DIVISION.\n"
         "       PROGRAM-ID. " +
         program_id +
         ".\n"
         "       ENVIRONMENT DIVISION.\n"
         "       INPUT-OUTPUT SECTION.\n"
         "       FILE-CONTROL.\n"
         "           SELECT IN-FILE ASSIGN TO '" +
         exe +
         ".dat'\n"
         "               ORGANIZATION IS LINE SEQUENTIAL.\n"
         "       DATA DIVISION.\n"
         "       FILE SECTION.\n"
         "       FD IN-FILE.\n"
         "       01 IN-REC.\n"
         "           05 IN-A PIC X.\n"
         "           05 IN-B PIC X.\n"
         "           05 IN-C PIC X.\n"
         "           05 IN-D PIC X.\n"
         "           05 IN-E PIC X.\n"
         "       PROCEDURE DIVISION.\n"
         "       MAIN-PARA.\n"
         "           OPEN INPUT IN-FILE\n"
         "           READ IN-FILE\n";
}

// What the built `exe` in `dir` displays on `record` (its one input record).
std::string run_on_record(const fs::path& dir, const std::string& exe, const std::string& record) {
  korvane::testing::write_file_at(dir / (exe + ".dat"), record + "\n");
  const std::string q = "'";
  const int status =
      std::system(("cd " + q + dir.string() + q + " && ./" + exe + " >run.out 2>&1").c_str());
  EXPECT_EQ(status, 0) << exe << " on " << record;
  return korvane::testing::read_whole(dir / "run.out");
}

const std::string kRunProgram =
    five_field_program_head("PATHRUN", "pathrun") +
    "           IF IN-A = 'Y'\n"
    "               DISPLAY 'A-THEN'\n"
    "               PERFORM SUB-B\n"
    "               IF IN-A = 'Y'\n"
    "                   DISPLAY 'A2-THEN'\n"
    "               ELSE\n"
    "                   DISPLAY 'A2-ELSE'\n"
    "               END-IF\n"
    "           ELSE\n"
    "               DISPLAY 'A-ELSE'\n"
    "           END-IF\n"
    "           IF IN-C = 'Y'\n"
    "               DISPLAY 'C-THEN'\n"
    "               IF IN-D = 'Y'\n"
    "                   DISPLAY 'D-THEN'\n"
    "               ELSE\n"
    "                   DISPLAY 'D-ELSE'\n"
    "               END-IF\n"
    "           ELSE\n"
    "               DISPLAY 'C-ELSE'\n"
    "           END-IF\n"
    "           PERFORM SUB-E\n"
    "           CLOSE IN-FILE\n"
    "           STOP RUN.\n"
    "       SUB-B.\n"
    "           IF IN-B = 'Y'\n"
    "               DISPLAY 'B-THEN'\n"
    "               MOVE 'N' TO IN-A\n"
    "           ELSE\n"
    "               DISPLAY 'B-ELSE'\n"
    "           END-IF.\n"
    "       SUB-E.\n"
    "           IF IN-E = 'Y' DISPLAY 'E-THEN' ELSE DISPLAY 'E-ELSE'.\n";

// The record a scenario's witnesses make over the first `width` of IN-A ..
// IN-E (one character each); a field without one holds '-'.
std::string record_of(const gd::PlannedScenario& s, std::size_t width = 5) {
  static const char* const kFields[] = {"IN-REC.IN-A", "IN-REC.IN-B", "IN-REC.IN-C", "IN-REC.IN-D",
                                        "IN-REC.IN-E"};
  std::string out;
  for (std::size_t k = 0; k < width && k < std::size(kFields); ++k) {
    const char* field = kFields[k];
    std::string value = "-";
    for (const auto& [name, witness] : s.witnesses)
      if (name == field) value = witness;
    // A witness of spaces may be given as an empty text.
    value.resize(1, ' ');
    out += value;
  }
  return out;
}

}  // namespace

// An arm of SUB-B runs only when IN-A = 'Y': it joins no scenario that
// takes the ELSE arm, and its own scenario takes the THEN arm. SUB-E is
// performed on every run: its arms merge anywhere. Each scenario's record,
// run under cobc, displays every arm the scenario claims.
TEST(PerformedArms, MergeOnlyIntoScenariosThatPerformTheParagraph) {
  const std::string text = kRunProgram;
  const Planned p = plan_text(text);
  const std::string a = branch_at(p, line_of(text, "IF IN-A = 'Y'"));
  const std::string b = branch_at(p, line_of(text, "IF IN-B = 'Y'"));
  const std::string e = branch_at(p, line_of(text, "IF IN-E = 'Y'"));
  // The nested IF after PERFORM SUB-B (which may change IN-A) is unknown.
  for (const std::string& got : outcomes_of(p, line_of(text, "IF IN-A = 'Y'", 2), "ELSE"))
    EXPECT_EQ(got.rfind("missed: unknown: IN-REC.IN-A may be written", 0), 0u) << got;
  bool e_merged = false;
  for (const auto& s : p.plan.scenarios) {
    const std::set<std::string> keys(s.arm_keys.begin(), s.arm_keys.end());
    bool has_b = false;
    for (const auto& k : keys) has_b = has_b || k.rfind(b + "/", 0) == 0;
    if (has_b) {
      EXPECT_TRUE(keys.count(a + "/THEN") || s.arm_keys.front().rfind(b + "/", 0) == 0) << s.intent;
      const std::map<std::string, std::string> w(s.witnesses.begin(), s.witnesses.end());
      EXPECT_EQ(w.count("IN-REC.IN-A") ? w.at("IN-REC.IN-A") : "", "Y") << s.intent;
    }
    for (const auto& k : keys) e_merged = e_merged || (k.rfind(e + "/", 0) == 0 && keys.size() > 1);
  }
  EXPECT_TRUE(e_merged) << "arms of a paragraph every run performs still merge";
  for (const auto& d : p.plan.coverage.details)
    if (d.arm_key.rfind(b + "/", 0) == 0) EXPECT_NE(d.status, "missed") << d.arm_key;

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-performed-arms");
  std::map<std::string, std::string> marker;  // arm key without part -> DISPLAY text
  for (const char* branch : {"A", "B", "C", "D", "E"}) {
    const std::string id = branch_at(p, line_of(text, std::string("IF IN-") + branch + " = 'Y'"));
    marker[id + "/THEN"] = std::string(branch) + "-THEN";
    marker[id + "/ELSE"] = std::string(branch) + "-ELSE";
  }
  korvane::testing::write_file_at(dir / "pathrun.dat", "-----\n");
  const auto built = korvane::testing::cobc(dir, "pathrun", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  auto run_with = [&](const std::string& record) { return run_on_record(dir, "pathrun", record); };
  for (const auto& s : p.plan.scenarios) {
    const std::string record = record_of(s);
    const std::string output = run_with(record);
    for (const auto& key : s.arm_keys) {
      const std::string arm = key.substr(0, key.find('#'));
      ASSERT_TRUE(marker.count(arm)) << arm;
      EXPECT_NE(output.find(marker[arm] + "\n"), std::string::npos)
          << s.intent << " with record " << record << " ran:\n"
          << output;
    }
  }
  // The nested ELSE the old plan called unsatisfiable runs.
  EXPECT_NE(run_with("YY---").find("A2-ELSE"), std::string::npos);
}

namespace {

// SUB-B is performed only from the THEN arm of IF IN-A, after a MOVE that
// sets the flag its last IF tests.
const char* kWaysProgram =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. WAYSRUN.\n"
    "       ENVIRONMENT DIVISION.\n"
    "       INPUT-OUTPUT SECTION.\n"
    "       FILE-CONTROL.\n"
    "           SELECT IN-FILE ASSIGN TO 'waysrun.dat'\n"
    "               ORGANIZATION IS LINE SEQUENTIAL.\n"
    "       DATA DIVISION.\n"
    "       FILE SECTION.\n"
    "       FD IN-FILE.\n"
    "       01 IN-REC.\n"
    "           05 IN-A PIC X.\n"
    "           05 IN-B PIC X.\n"
    "           05 IN-C PIC X.\n"
    "           05 IN-D PIC X.\n"
    "       WORKING-STORAGE SECTION.\n"
    "       01 WS-FLAG PIC X VALUE SPACE.\n"
    "       PROCEDURE DIVISION.\n"
    "       MAIN-PARA.\n"
    "           OPEN INPUT IN-FILE\n"
    "           READ IN-FILE\n"
    "           IF IN-A = 'Y'\n"
    "               DISPLAY 'A-THEN'\n"
    "               MOVE IN-D TO WS-FLAG\n"
    "               PERFORM SUB-B\n"
    "           ELSE\n"
    "               DISPLAY 'A-ELSE'\n"
    "           END-IF\n"
    "           CLOSE IN-FILE\n"
    "           STOP RUN.\n"
    "       SUB-B.\n"
    "           DISPLAY 'SUB-B'\n"
    "           IF IN-B = 'Y' DISPLAY 'B-THEN'\n"
    "           ELSE DISPLAY 'B-ELSE' END-IF\n"
    "           IF IN-C = 'Y' DISPLAY 'C-THEN'\n"
    "           ELSE DISPLAY 'C-ELSE' END-IF\n"
    "           IF WS-FLAG = 'Y' DISPLAY 'F-THEN'\n"
    "           ELSE DISPLAY 'F-ELSE' END-IF.\n";

}  // namespace

// A scenario opened for an arm of SUB-B holds the conditions of the arm
// that performs it: a later arm of SUB-B joins it, as it would join one
// holding that arm itself. The arms of the IF on WS-FLAG, which the way in
// moves, are steered by no witness and are left unknown. cobc runs each scenario's record: every
// arm it claims on a record field runs, and SUB-B runs wherever one of its arms is claimed.
TEST(PerformedArms, JoinScenariosThatHoldAPerformingArmsConditions) {
  const std::string text = kWaysProgram;
  const Planned p = plan_text(text);
  const std::string a = branch_at(p, line_of(text, "IF IN-A = 'Y'"));
  const std::string b = branch_at(p, line_of(text, "IF IN-B = 'Y'"));
  const std::string c = branch_at(p, line_of(text, "IF IN-C = 'Y'"));
  const std::string f = branch_at(p, line_of(text, "IF WS-FLAG = 'Y'"));
  // B/ELSE and C/ELSE join the scenario of A/THEN; B/THEN opens one with
  // IN-A = 'Y' on its way, which C/THEN joins.
  const gd::PlannedScenario* b_then = nullptr;
  for (const auto& s : p.plan.scenarios) {
    if (s.arm_keys.front() == b + "/THEN") b_then = &s;
  }
  ASSERT_NE(b_then, nullptr);
  const std::set<std::string> joined(b_then->arm_keys.begin(), b_then->arm_keys.end());
  EXPECT_TRUE(joined.count(c + "/THEN")) << b_then->intent;
  // WS-FLAG is moved by the performing arm itself on the only way in: no
  // witness steers it, so its arms are unknown rather than claimed.
  for (const auto& d : p.plan.coverage.details) {
    if (d.arm_key.rfind(f + "/", 0) != 0) continue;
    EXPECT_EQ(d.status, "missed") << d.arm_key;
    EXPECT_NE(d.reason.value_or("").find("unknown: WS-FLAG may be written before its test"),
              std::string::npos)
        << d.arm_key;
  }

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-performed-ways");
  std::map<std::string, std::string> marker;
  for (const auto& [id, name] :
       std::vector<std::pair<std::string, std::string>>{{a, "A"}, {b, "B"}, {c, "C"}}) {
    marker[id + "/THEN"] = name + "-THEN";
    marker[id + "/ELSE"] = name + "-ELSE";
  }
  korvane::testing::write_file_at(dir / "waysrun.dat", "----\n");
  const auto built = korvane::testing::cobc(dir, "waysrun", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  for (const auto& s : p.plan.scenarios) {
    const std::string record = record_of(s, 4);
    korvane::testing::write_file_at(dir / "waysrun.dat", record + "\n");
    const std::string q = "'";
    ASSERT_EQ(std::system(("cd " + q + dir.string() + q + " && ./waysrun >run.out 2>&1").c_str()),
              0);
    const std::string output = korvane::testing::read_whole(dir / "run.out");
    for (const auto& key : s.arm_keys) {
      const std::string arm = key.substr(0, key.find('#'));
      if (arm.rfind(f + "/", 0) == 0) {
        EXPECT_NE(output.find("SUB-B\n"), std::string::npos)
            << s.intent << " with record " << record << " ran:\n"
            << output;
        continue;
      }
      ASSERT_TRUE(marker.count(arm)) << arm;
      EXPECT_NE(output.find(marker[arm] + "\n"), std::string::npos)
          << s.intent << " with record " << record << " ran:\n"
          << output;
    }
  }
}

// CardDemo: the nested tests after PERFORM 1000-...-GET-NEXT (which sets
// END-OF-FILE at the end of the file), after MOVE 0 and PERFORM
// 1500-VALIDATE-TRAN (which sets the reason), and after the COMMAREA is
// moved in, are unknown; an arm of a paragraph the read loop performs never
// lands in a scenario that takes the loop's ELSE.
TEST(NestedArmPaths, CardDemoNestedArmsAfterWrites) {
  KORVANE_REQUIRE_CORPUS();
  const fs::path root = korvane::testing::corpus_dir();
  const std::vector<std::string> copy_dirs = {
      (root / "cpy").string(), (root / "cpy-bms").string(),
      (korvane::testing::fixtures_dir() / "cli" / "system-copybooks").string()};
  struct Nested {
    const char* program;
    const char* condition;  // the nested IF's line holds it
    int nth;
    const char* field;  // the reason names it
  };
  const std::vector<Nested> cases = {
      {"CBACT01C", "IF  END-OF-FILE = 'N'", 2, "END-OF-FILE"},
      {"CBTRN02C", "IF  END-OF-FILE = 'N'", 2, "END-OF-FILE"},
      {"CBTRN02C", "IF WS-VALIDATION-FAIL-REASON = 0", 1, "WS-VALIDATION-FAIL-REASON"},
      {"COTRN00C", "IF NOT CDEMO-PGM-REENTER", 1, "CDEMO-PGM-CONTEXT"},
  };
  std::map<std::string, Planned> planned;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ": " + c.condition);
    const fs::path path = root / "cbl" / (std::string(c.program) + ".cbl");
    if (!planned.count(c.program))
      planned.emplace(c.program,
                      plan_index(gd::ProgramLayoutIndex::from_file(path, copy_dirs, false)));
    const Planned& p = planned.at(c.program);
    const std::string text = korvane::testing::read_file(path);
    const std::int64_t line = line_of(text, c.condition, c.nth);
    for (const char* arm : {"THEN", "ELSE"}) {
      for (const std::string& got : outcomes_of(p, line, arm)) {
        EXPECT_EQ(got.rfind("missed: unknown: ", 0), 0u) << arm << ": " << got;
        EXPECT_NE(got.find(std::string(c.field) + " may be written"), std::string::npos) << got;
      }
    }
  }
  // CBACT01C's loop: IF END-OF-FILE = 'N' performs 1000-ACCTFILE-GET-NEXT
  // in its THEN arm only.
  const Planned& p = planned.at("CBACT01C");
  const std::string text = korvane::testing::read_file(root / "cbl" / "CBACT01C.cbl");
  const std::string loop_if = branch_at(p, line_of(text, "IF  END-OF-FILE = 'N'"));
  std::size_t seen = 0;
  for (const auto& s : p.plan.scenarios) {
    for (const auto& key : s.arm_keys) {
      if (key.rfind("1000-ACCTFILE-GET-NEXT@", 0) != 0) continue;
      ++seen;
      for (const auto& other : s.arm_keys)
        EXPECT_NE(other, loop_if + "/ELSE") << key << " in " << s.intent;
    }
  }
  EXPECT_GT(seen, 0u);
}

// A READ between two tests of a record field fills it again: the fixture's
// rows all carry the witness, so the nested THEN keeps its way; a conflict
// between the two tests proves nothing, as the rows may differ (cobc takes
// the nested ELSE with rows A then B).
TEST(NestedArmPaths, ReadBetweenTestsKeepsTheRowsWitness) {
  const std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. REREAD.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT IN-FILE ASSIGN TO 'reread.dat'\n"
      "               ORGANIZATION IS LINE SEQUENTIAL.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD IN-FILE.\n"
      "       01 IN-REC.\n"
      "           05 IN-KIND PIC X.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           OPEN INPUT IN-FILE\n"
      "           READ IN-FILE\n"
      "           IF IN-KIND = 'A'\n"
      "               READ IN-FILE\n"
      "               IF IN-KIND = 'A'\n"
      "                   DISPLAY 'AA'\n"
      "               ELSE\n"
      "                   DISPLAY 'AB'\n"
      "               END-IF\n"
      "           END-IF\n"
      "           CLOSE IN-FILE\n"
      "           STOP RUN.\n";
  const Planned p = plan_text(text);
  const std::int64_t inner = line_of(text, "IF IN-KIND = 'A'", 2);
  for (const std::string& got : outcomes_of(p, inner, "THEN")) EXPECT_TRUE(reached(got)) << got;
  for (const std::string& got : outcomes_of(p, inner, "ELSE"))
    EXPECT_EQ(got,
              "missed: unknown: IN-REC.IN-KIND is read again between two of its tests on the "
              "way to this arm");
  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-reread");
  korvane::testing::write_file_at(dir / "reread.dat", "A\nB\n");
  const auto run = korvane::testing::cobc(dir, "reread", text, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  EXPECT_EQ(run.output, "AB\n");
  // The THEN scenario's rows all hold its witness.
  korvane::testing::write_file_at(dir / "reread.dat", "A\nA\n");
  const std::string q = "'";
  ASSERT_EQ(std::system(("cd " + q + dir.string() + q + " && ./reread >again.out 2>&1").c_str()),
            0);
  EXPECT_EQ(korvane::testing::read_whole(dir / "again.out"), "AA\n");
}

namespace {

// One input record of two one-character fields and an edited number, with
// a FILE STATUS; the procedure after the OPEN is the case's.
std::string top_program(const std::vector<std::string>& procedure) {
  return std::string(
             "       IDENTIFICATION DIVISION.\n"
             "       PROGRAM-ID. TOPW.\n"
             "       ENVIRONMENT DIVISION.\n"
             "       INPUT-OUTPUT SECTION.\n"
             "       FILE-CONTROL.\n"
             "           SELECT IN-FILE ASSIGN TO 'topw.dat'\n"
             "               ORGANIZATION IS LINE SEQUENTIAL\n"
             "               FILE STATUS IS WS-ST.\n"
             "       DATA DIVISION.\n"
             "       FILE SECTION.\n"
             "       FD IN-FILE.\n"
             "       01 IN-REC.\n"
             "           05 IN-A PIC X.\n"
             "           05 IN-B PIC X.\n"
             "           05 IN-ED PIC ZZ9.\n"
             "       WORKING-STORAGE SECTION.\n"
             "       01 WS-X PIC X.\n"
             "       01 WS-ST PIC XX.\n"
             "       PROCEDURE DIVISION.\n"
             "       MAIN-PARA.\n"
             "           OPEN INPUT IN-FILE\n") +
         join_lines(procedure) + "           CLOSE IN-FILE\n           STOP RUN.\n" +
         "       SET-A.\n           MOVE 'N' TO IN-A.\n";
}

}  // namespace

// A value the program's own code writes after the READ (or ACCEPT) that
// filled it, before the test: the rows' witness is gone, so the arm is
// neither targeted nor unsatisfiable. A READ or ACCEPT after the write, in
// line or in a paragraph performed on every way, fills the field again. cobc runs each program on a
// record holding the witness 'Y' and shows what it takes.
TEST(TopArmPaths, CodeBetweenTheFillAndTheTestLeavesTheWitnessUnknown) {
  struct Case {
    const char* name;
    std::vector<std::string> procedure;
    const char* tested;    // the IF's line holds it
    const char* outcome;   // what a missed arm's reason says; "" when the arms are reached
    const char* displays;  // run on the record "Y-  5"
  };
  const char* unknown_a = "unknown: IN-REC.IN-A may be written before its test";
  const std::vector<Case> cases = {
      {"a MOVE after the READ",
       {"           READ IN-FILE", "           MOVE 'N' TO IN-A",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF"},
       "IF IN-A = 'Y'",
       unknown_a,
       "ELSE\n"},
      {"a paragraph performed after the READ",
       {"           READ IN-FILE", "           PERFORM SET-A",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF"},
       "IF IN-A = 'Y'",
       unknown_a,
       "ELSE\n"},
      {"a test in a paragraph performed after the write",
       {"           READ IN-FILE", "           INSPECT IN-A REPLACING ALL 'Y' BY 'N'",
        "           PERFORM TEST-A", "           CLOSE IN-FILE", "           STOP RUN.",
        "       TEST-A.", "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF."},
       "IF IN-A = 'Y'",
       unknown_a,
       "ELSE\n"},
      {"a write before the READ",
       {"           MOVE 'N' TO IN-A", "           READ IN-FILE",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY "
        "'ELSE' END-IF"},
       "IF IN-A = 'Y'",
       "",
       "THEN\n"},
      {"a write to another field",
       {"           READ IN-FILE", "           MOVE 'N' TO IN-B",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF"},
       "IF IN-A = 'Y'",
       "",
       "THEN\n"},
      // What the called program writes there no row supplies.
      {"a write, then a CALL that may write it again",
       {"           READ IN-FILE", "           MOVE 'N' TO WS-X",
        "           CALL 'SUBQ' USING WS-X",
        "           IF WS-X = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF"},
       "IF WS-X = 'Y'",
       "unknown: WS-X may be written before its test",
       nullptr},
      {"a write before an ACCEPT",
       {"           READ IN-FILE", "           MOVE 'N' TO WS-X", "           ACCEPT WS-X",
        "           IF WS-X = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF"},
       "IF WS-X = 'Y'",
       "",
       nullptr},
      // A READ in a paragraph performed on every way fills the record (and
      // sets the status) again, as a READ in line does; one under a
      // condition, or followed by a write, does not. (DONE-A takes the CLOSE
      // and STOP RUN the program ends with.)
      {"a READ in a paragraph performed after the write",
       {"           MOVE 'N' TO IN-A", "           PERFORM READ-A",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF",
        "           CLOSE IN-FILE", "           STOP RUN.", "       READ-A.",
        "           MOVE 'Q' TO IN-A", "           READ IN-FILE.", "       DONE-A."},
       "IF IN-A = 'Y'",
       "",
       "THEN\n"},
      {"a READ before the test in the paragraph performed after the write",
       {"           MOVE 'N' TO IN-A", "           PERFORM TEST-A", "           CLOSE IN-FILE",
        "           STOP RUN.", "       TEST-A.", "           READ IN-FILE",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF.", "       DONE-A."},
       "IF IN-A = 'Y'",
       "",
       "THEN\n"},
      {"the status after a READ in a performed paragraph",
       {"           MOVE '99' TO WS-ST", "           PERFORM READ-A",
        "           IF WS-ST = '00' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF",
        "           CLOSE IN-FILE", "           STOP RUN.", "       READ-A.",
        "           READ IN-FILE.", "       DONE-A."},
       "IF WS-ST = '00'",
       "",
       "THEN\n"},
      {"a write after the READ in the performed paragraph",
       {"           MOVE 'N' TO IN-A", "           PERFORM READ-A",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF",
        "           CLOSE IN-FILE", "           STOP RUN.", "       READ-A.",
        "           READ IN-FILE", "           MOVE 'N' TO IN-A.", "       DONE-A."},
       "IF IN-A = 'Y'",
       unknown_a,
       "ELSE\n"},
      {"a READ under a condition in the performed paragraph",
       {"           READ IN-FILE", "           MOVE 'N' TO IN-A", "           PERFORM READ-A",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF",
        "           CLOSE IN-FILE", "           STOP RUN.", "       READ-A.",
        "           IF IN-B = 'Q' READ IN-FILE END-IF.", "       DONE-A."},
       "IF IN-A = 'Y'",
       unknown_a,
       "ELSE\n"},
      {"a paragraph that READs performed under a condition",
       {"           READ IN-FILE", "           MOVE 'N' TO IN-A",
        "           IF IN-B = 'Q' PERFORM READ-A END-IF",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF",
        "           CLOSE IN-FILE", "           STOP RUN.", "       READ-A.",
        "           READ IN-FILE.", "       DONE-A."},
       "IF IN-A = 'Y'",
       unknown_a,
       "ELSE\n"},
      // A jump may skip the PERFORM: TEST-A has no sure way in, and the
      // write before its test still runs on every way that gets there.
      {"a test after a write in a paragraph a jump may skip",
       {"           READ IN-FILE", "           IF IN-B = 'Q' GO TO DONE-A END-IF",
        "           PERFORM TEST-A", "           CLOSE IN-FILE", "           STOP RUN.",
        "       TEST-A.", "           MOVE 'N' TO IN-A",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF.", "       DONE-A."},
       "IF IN-A = 'Y'",
       unknown_a,
       "ELSE\n"},
      // The record's '-' takes the jump: the witness holds, and still no
      // arm of TEST-A runs.
      {"a test in a paragraph performed only after a jump that may be taken",
       {"           READ IN-FILE", "           IF IN-B = '-' GO TO DONE-A END-IF",
        "           PERFORM TEST-A", "           CLOSE IN-FILE", "           STOP RUN.",
        "       TEST-A.", "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF.",
        "       DONE-A."},
       "IF IN-A = 'Y'",
       "unknown: the run may jump off or end before it performs TEST-A",
       ""},
      // NEXT SENTENCE goes on after the next period and never leaves the
      // paragraph: only a PERFORM in the rest of its own sentence may be
      // passed over. The record's '-' takes it each time.
      {"a NEXT SENTENCE in an earlier sentence",
       {"           READ IN-FILE", "           IF IN-B = '-' NEXT SENTENCE END-IF.",
        "           PERFORM TEST-A", "           CLOSE IN-FILE", "           STOP RUN.",
        "       TEST-A.", "           IF IN-B = '-' NEXT SENTENCE END-IF.",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF.", "       DONE-A."},
       "IF IN-A = 'Y'",
       "",
       "THEN\n"},
      {"a NEXT SENTENCE in a loop ended by a period",
       {"           READ IN-FILE", "           PERFORM UNTIL WS-X = 'Z'",
        "               MOVE 'Z' TO WS-X", "               IF IN-B = '-' NEXT SENTENCE END-IF",
        "               DISPLAY 'TURN'", "           END-PERFORM.", "           PERFORM TEST-A",
        "           CLOSE IN-FILE", "           STOP RUN.", "       TEST-A.",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF.", "       DONE-A."},
       "IF IN-A = 'Y'",
       "",
       "THEN\n"},
      {"a NEXT SENTENCE before the PERFORM in its sentence",
       {"           READ IN-FILE", "           IF IN-B = '-' NEXT SENTENCE END-IF",
        "           PERFORM TEST-A.", "           CLOSE IN-FILE", "           STOP RUN.",
        "       TEST-A.", "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF.",
        "       DONE-A."},
       "IF IN-A = 'Y'",
       "unknown: the run may jump off or end before it performs TEST-A",
       ""},
      // EXIT PARAGRAPH goes to its paragraph's end: a PERFORM THRU goes on
      // into the next paragraph, where what the skipped code writes still
      // counts. The record's '-' takes it.
      {"a conditional EXIT PARAGRAPH in a paragraph performed through the test's",
       {"           READ IN-FILE", "           PERFORM CHECK-B THRU TEST-A",
        "           CLOSE IN-FILE", "           STOP RUN.", "       CHECK-B.",
        "           IF IN-B = '-' EXIT PARAGRAPH END-IF", "           DISPLAY 'B'.",
        "       TEST-A.", "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF.",
        "       DONE-A."},
       "IF IN-A = 'Y'",
       "",
       "THEN\n"},
      {"a write after a conditional EXIT PARAGRAPH",
       {"           READ IN-FILE", "           PERFORM CHECK-B THRU TEST-A",
        "           CLOSE IN-FILE", "           STOP RUN.", "       CHECK-B.",
        "           IF IN-B = '-' EXIT PARAGRAPH END-IF", "           MOVE 'N' TO IN-A.",
        "       TEST-A.", "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF.",
        "       DONE-A."},
       "IF IN-A = 'Y'",
       unknown_a,
       "THEN\n"},
      {"a conditional EXIT PARAGRAPH before the PERFORM in its paragraph",
       {"           READ IN-FILE", "           PERFORM RUN-A", "           CLOSE IN-FILE",
        "           STOP RUN.", "       RUN-A.", "           IF IN-B = '-' EXIT PARAGRAPH END-IF",
        "           PERFORM TEST-A.", "       TEST-A.",
        "           IF IN-A = 'Y' DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF.", "       DONE-A."},
       "IF IN-A = 'Y'",
       "unknown: the run may jump off or end before it performs TEST-A",
       ""},
      // ZZ9 holding 5 is "  5": not 5, not NUMERIC, not POSITIVE.
      {"a numeric-edited field",
       {"           READ IN-FILE", "           IF IN-ED = 5 OR IN-ED NUMERIC OR IN-ED POSITIVE",
        "               DISPLAY 'THEN'", "           ELSE DISPLAY 'ELSE' END-IF"},
       "IF IN-ED = 5",
       "numeric-edited field IN-REC.IN-ED is tested by its characters",
       "ELSE\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = top_program(c.procedure);
    const Planned p = plan_text(text);
    const std::int64_t line = line_of(text, c.tested);
    for (const char* arm : {"THEN", "ELSE"}) {
      for (const std::string& got : outcomes_of(p, line, arm)) {
        EXPECT_EQ(got.find("unsatisfiable"), std::string::npos) << arm << ": " << got;
        if (std::string(c.outcome).empty()) {
          EXPECT_TRUE(reached(got)) << arm << ": " << got;
        } else {
          EXPECT_EQ(got.rfind("missed: ", 0), 0u) << arm << ": " << got;
          EXPECT_NE(got.find(c.outcome), std::string::npos) << arm << ": " << got;
        }
      }
    }
    if (!c.displays || !korvane::testing::cobc_available()) continue;
    static const fs::path dir = korvane::testing::make_scratch_dir("korvane-top-arms");
    korvane::testing::write_file_at(dir / "topw.dat", "Y-  5\n");
    const auto run = korvane::testing::cobc(dir, "topw", text, "", true);
    ASSERT_TRUE(run.compiled) << run.output;
    EXPECT_EQ(run.output, c.displays);
  }
}

// A level-88 entry of a record that is a group compares the record's bytes:
// each arm's witnesses, run under cobc as the record, take the arm.
TEST(TopArmPaths, ConditionNameOfAGroupRecordIsTestedOnItsFields) {
  const std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. GRP88.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT IN-FILE ASSIGN TO 'grp88.dat'\n"
      "               ORGANIZATION IS LINE SEQUENTIAL.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD IN-FILE.\n"
      "       01 IN-REC.\n"
      "           88 REC-AB VALUE 'ABCD' 'XY'.\n"
      "           05 IN-A PIC XX.\n"
      "           05 IN-B PIC XX.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           OPEN INPUT IN-FILE\n"
      "           READ IN-FILE\n"
      "           IF REC-AB DISPLAY 'THEN' ELSE DISPLAY 'ELSE' END-IF\n"
      "           CLOSE IN-FILE\n"
      "           STOP RUN.\n";
  const Planned p = plan_text(text);
  const std::string id = branch_at(p, line_of(text, "IF REC-AB"));
  for (const char* arm : {"THEN", "ELSE"})
    for (const std::string& got : outcomes_of(p, line_of(text, "IF REC-AB"), arm))
      EXPECT_TRUE(reached(got)) << arm << ": " << got;
  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-group-88");
  korvane::testing::write_file_at(dir / "grp88.dat", "----\n");
  const auto built = korvane::testing::cobc(dir, "grp88", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  std::size_t runs = 0;
  for (const auto& s : p.plan.scenarios) {
    for (const auto& key : s.arm_keys) {
      if (key.rfind(id + "/", 0) != 0) continue;
      std::string record;
      for (const char* field : {"IN-REC.IN-A", "IN-REC.IN-B"}) {
        std::string value = "--";
        for (const auto& [name, witness] : s.witnesses)
          if (name == field) value = witness;
        value.resize(2, ' ');
        record += value;
      }
      korvane::testing::write_file_at(dir / "grp88.dat", record + "\n");
      const std::string q = "'";
      ASSERT_EQ(std::system(("cd " + q + dir.string() + q + " && ./grp88 >run.out 2>&1").c_str()),
                0);
      const std::string arm = key.substr(id.size() + 1, 4);
      EXPECT_EQ(korvane::testing::read_whole(dir / "run.out"), arm + "\n") << key << " " << record;
      ++runs;
    }
  }
  EXPECT_GE(runs, 2u);
}

// A comparison of two fields the records read fill (of one record or of
// two) holds with one at a value of its own and the other placed against
// it; a field a statement assigns stays unknown, and so does an arm whose
// other tests clash with the value chosen. Each claimed arm's
// witnesses, written as the two records and run under cobc, take it.
TEST(TopArmPaths, ComparisonsOfTwoFieldsTheRowsSupplyAreTaken) {
  const std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. TWOFLD.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT IN-FILE ASSIGN TO 'twofld.dat'\n"
      "               ORGANIZATION IS LINE SEQUENTIAL.\n"
      "           SELECT MS-FILE ASSIGN TO 'twofld.mst'\n"
      "               ORGANIZATION IS LINE SEQUENTIAL.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD IN-FILE.\n"
      "       01 IN-REC.\n"
      "           05 IN-A PIC X.\n"
      "           05 IN-B PIC XX.\n"
      "           05 IN-N PIC 9(2).\n"
      "           05 IN-F PIC V9.\n"
      "       FD MS-FILE.\n"
      "       01 MS-REC.\n"
      "           05 MS-N PIC 9(2).\n"
      "           05 MS-A PIC X.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-N PIC 9(2).\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           OPEN INPUT IN-FILE MS-FILE\n"
      "           READ IN-FILE\n"
      "           READ MS-FILE\n"
      "           MOVE IN-N TO WS-N\n"
      "           IF IN-A = IN-B DISPLAY 'I1-THEN'\n"
      "               ELSE DISPLAY 'I1-ELSE' END-IF\n"
      "           IF IN-A < IN-B DISPLAY 'I2-THEN'\n"
      "               ELSE DISPLAY 'I2-ELSE' END-IF\n"
      "           IF IN-N < IN-F DISPLAY 'I3-THEN'\n"
      "               ELSE DISPLAY 'I3-ELSE' END-IF\n"
      "           IF IN-N > MS-N DISPLAY 'I4-THEN'\n"
      "               ELSE DISPLAY 'I4-ELSE' END-IF\n"
      "           IF MS-A NOT = IN-A DISPLAY 'I5-THEN'\n"
      "               ELSE DISPLAY 'I5-ELSE' END-IF\n"
      "           IF MS-N >= IN-N DISPLAY 'I6-THEN'\n"
      "               ELSE DISPLAY 'I6-ELSE' END-IF\n"
      "           IF IN-N = WS-N DISPLAY 'I7-THEN'\n"
      "               ELSE DISPLAY 'I7-ELSE' END-IF\n"
      "           IF IN-N > MS-N AND MS-N > 10 DISPLAY 'I8-THEN'\n"
      "               ELSE DISPLAY 'I8-ELSE' END-IF\n"
      "           CLOSE IN-FILE MS-FILE\n"
      "           STOP RUN.\n";
  expect_cobc_compiles("twofld", text);
  const Planned p = plan_text(text);
  // Per IF, the outcomes of its THEN and ELSE: reached, or missed as
  // unknown. I7 tests a field a statement assigns; in I8 the value chosen
  // for MS-N clashes with the arm's other test of it, which says nothing
  // of whether the arm can be reached.
  struct Expect {
    int k;
    bool then_reached;
    bool else_reached;
  };
  const std::vector<Expect> expects = {{1, true, true},   {2, true, true}, {3, true, true},
                                       {4, true, true},   {5, true, true}, {6, true, true},
                                       {7, false, false}, {8, false, true}};
  std::map<std::string, std::string> number;  // branch id to its IF's number
  for (const Expect& e : expects) {
    const std::int64_t line = line_of(text, "DISPLAY 'I" + std::to_string(e.k) + "-THEN'");
    number[branch_at(p, line)] = std::to_string(e.k);
    const std::vector<std::pair<const char*, bool>> arms = {{"THEN", e.then_reached},
                                                            {"ELSE", e.else_reached}};
    for (const auto& [arm, want] : arms)
      for (const std::string& got : outcomes_of(p, line, arm)) {
        if (want)
          EXPECT_TRUE(reached(got)) << e.k << " " << arm << ": " << got;
        else
          EXPECT_EQ(got.rfind("missed: ", 0), 0u) << e.k << " " << arm << ": " << got;
        EXPECT_EQ(got.rfind("missed: unsatisfiable", 0), std::string::npos) << e.k << " " << arm;
      }
  }
  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-two-fields");
  const auto built = korvane::testing::cobc(dir, "twofld", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  // A witness as the characters of its field; a field without one holds
  // spaces or zeros.
  auto chars = [](const gd::PlannedScenario& s, const std::string& field, std::size_t width,
                  int decimals) {
    std::string value;
    bool found = false;
    for (const auto& [name, witness] : s.witnesses)
      if (name == field) value = witness, found = true;
    if (decimals < 0) {
      value.resize(width, ' ');
      return value;
    }
    if (!found) return std::string(width, '0');
    const std::size_t dot = value.find('.');
    std::string whole = value.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : value.substr(dot + 1);
    fraction.resize(static_cast<std::size_t>(decimals), '0');
    const std::size_t digits = width - static_cast<std::size_t>(decimals);
    whole = whole == "0" && digits == 0 ? "" : whole;
    whole.insert(0, digits > whole.size() ? digits - whole.size() : 0, '0');
    return whole + fraction;
  };
  std::size_t runs = 0;
  for (const auto& s : p.plan.scenarios) {
    const std::string in = chars(s, "IN-REC.IN-A", 1, -1) + chars(s, "IN-REC.IN-B", 2, -1) +
                           chars(s, "IN-REC.IN-N", 2, 0) + chars(s, "IN-REC.IN-F", 1, 1);
    const std::string ms = chars(s, "MS-REC.MS-N", 2, 0) + chars(s, "MS-REC.MS-A", 1, -1);
    korvane::testing::write_file_at(dir / "twofld.mst", ms + "\n");
    const std::string output = run_on_record(dir, "twofld", in);
    for (const auto& key : s.arm_keys) {
      const std::string branch = key.substr(0, key.rfind('/'));
      if (!number.count(branch)) continue;
      const std::string arm = key.substr(key.rfind('/') + 1, 4);
      EXPECT_NE(output.find("I" + number[branch] + "-" + arm + "\n"), std::string::npos)
          << key << " on " << in << " / " << ms << ":\n"
          << output;
      ++runs;
    }
  }
  EXPECT_GE(runs, 12u);
}

namespace {

// How the first turn of a loop goes whenever a run reaches it.
enum class Start { Entered, Either, Never };

// One loop form each: the statement in MAIN-PARA that runs it, and whether
// its first turn surely runs, so that the arms of the IF it holds (on IN-x)
// run wherever the loop is reached and merge as other arms do, or surely
// does not, so that no run gets to them.
struct LoopCase {
  const char* field;  // "B": the IF tests IN-B and displays B-THEN / B-ELSE
  std::vector<std::string> main;
  std::vector<std::string> paragraph;  // none: the IF is in an inline body
  Start start;
};

std::string loop_program(const std::vector<LoopCase>& cases) {
  std::string fields, main, paragraphs;
  for (const auto& c : cases) {
    fields += std::string("           05 IN-") + c.field + " PIC X.\n";
    const std::string test = std::string("IF IN-") + c.field + " = 'Y' DISPLAY '" + c.field +
                             "-THEN'\n           ELSE DISPLAY '" + c.field + "-ELSE' END-IF";
    for (const auto& line : c.main) main += "           " + line + "\n";
    if (c.paragraph.empty()) continue;
    paragraphs += std::string("       LOOP-") + c.field + ".\n           " + test + "\n";
    for (const auto& line : c.paragraph) paragraphs += "           " + line + "\n";
    paragraphs += "           .\n";
  }
  std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. LOOPRUN.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT IN-FILE ASSIGN TO 'looprun.dat'\n"
      "               ORGANIZATION IS LINE SEQUENTIAL.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD IN-FILE.\n"
      "       01 IN-REC.\n"
      "           05 IN-A PIC X.\n" +
      fields +
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-I PIC 99.\n"
      "       01 WS-K PIC 9.\n"
      "       01 WS-N PIC 9 VALUE 1.\n"
      "       01 WS-Z PIC 9 VALUE 0.\n"
      "       01 WS-J PIC 9.\n"
      "       01 WS-Q PIC X VALUE 'Y'.\n"
      "       01 WS-S PIC X VALUE 'N'.\n"
      "       01 WS-D PIC X VALUE 'N'.\n"
      "       01 WS-E PIC X VALUE 'Y'.\n"
      "       01 WS-F PIC X VALUE 'N'.\n"
      "       01 WS-H PIC X VALUE 'N'.\n"
      "       01 WS-CNT PIC 9 VALUE 0.\n"
      "       01 WS-L PIC X VALUE 'N'.\n"
      "           88 L-DONE VALUE 'Y'.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           OPEN INPUT IN-FILE\n"
      "           READ IN-FILE\n"
      "           IF IN-A = 'Y' DISPLAY 'A-THEN' ELSE DISPLAY 'A-ELSE' END-IF\n" +
      main + "           CLOSE IN-FILE\n           STOP RUN.\n" + paragraphs;
  return text;
}

}  // namespace

// A loop whose first turn surely runs performs its body as a plain PERFORM
// does: the arms there join the scenarios of the arms before the loop (a
// count or an UNTIL on a field that holds its VALUE, every VARYING and AFTER
// start, a priming READ that finds a record when the input file has as
// many as the loops on the way read). A loop that may not run (an UNTIL on
// a field written before it, a VARYING start its variable cannot hold)
// keeps its arms apart; one whose first test surely ends it (a count of
// zero, an UNTIL that holds on the starting values) reaches its arms in no
// run. cobc runs every scenario's records: each arm it claims runs, and no
// arm it calls unreachable does.
TEST(LoopArms, ArmsOfALoopSurelyEnteredMerge) {
  const std::vector<LoopCase> cases = {
      {"B", {"PERFORM LOOP-B 2 TIMES"}, {""}, Start::Entered},
      {"C", {"PERFORM LOOP-C VARYING WS-I FROM 1 BY 1 UNTIL WS-I > 3"}, {""}, Start::Entered},
      {"D", {"PERFORM LOOP-D UNTIL WS-D = 'Y'"}, {"MOVE 'Y' TO WS-D"}, Start::Entered},
      {"E", {"PERFORM LOOP-E WITH TEST AFTER UNTIL WS-E = 'Y'"}, {""}, Start::Entered},
      {"F",
       {"PERFORM UNTIL WS-F = 'Y'", "    IF IN-F = 'Y' DISPLAY 'F-THEN'",
        "    ELSE DISPLAY 'F-ELSE' END-IF", "    MOVE 'Y' TO WS-F", "END-PERFORM"},
       {},
       Start::Entered},
      {"K", {"PERFORM LOOP-K UNTIL WS-CNT > 2"}, {"ADD 1 TO WS-CNT"}, Start::Entered},
      {"L", {"PERFORM LOOP-L UNTIL L-DONE"}, {"SET L-DONE TO TRUE"}, Start::Entered},
      {"G", {"PERFORM LOOP-G WS-N TIMES"}, {""}, Start::Entered},
      {"M",
       {"PERFORM LOOP-M VARYING WS-I FROM 1 BY 1 UNTIL WS-I > 2",
        "    AFTER WS-J FROM 1 BY 1 UNTIL WS-J > 2"},
       {""},
       Start::Entered},
      {"S",
       {"READ IN-FILE AT END MOVE 'Y' TO WS-S END-READ", "PERFORM LOOP-S UNTIL WS-S = 'Y'"},
       {"READ IN-FILE AT END MOVE 'Y' TO WS-S END-READ"},
       Start::Entered},
      {"H",
       {"MOVE 'N' TO WS-H", "PERFORM LOOP-H UNTIL WS-H = 'Y'"},
       {"MOVE 'Y' TO WS-H"},
       Start::Either},
      // 10 does not fit PIC 9: the loop starts at 0.
      {"J", {"PERFORM LOOP-J VARYING WS-K FROM 10 BY 1 UNTIL WS-K > 5"}, {""}, Start::Either},
      {"N", {"PERFORM LOOP-N 0 TIMES"}, {""}, Start::Never},
      {"P", {"PERFORM LOOP-P WS-Z TIMES"}, {""}, Start::Never},
      {"Q", {"PERFORM LOOP-Q UNTIL WS-Q = 'Y'"}, {"MOVE 'N' TO WS-Q"}, Start::Never},
      {"R",
       {"PERFORM VARYING WS-I FROM 5 BY 1 UNTIL WS-I > 3", "    IF IN-R = 'Y' DISPLAY 'R-THEN'",
        "    ELSE DISPLAY 'R-ELSE' END-IF", "END-PERFORM"},
       {},
       Start::Never},
  };
  // Two records: the READ before the loops and the priming READ each find
  // one.
  constexpr std::int64_t kRows = 2;
  const std::string text = loop_program(cases);
  const Planned p = plan_text(text, kRows);
  std::map<std::string, std::string> marker;  // arm key -> DISPLAY text
  std::vector<std::string> fields = {"A"};
  for (const auto& c : cases) fields.push_back(c.field);
  for (const std::string& field : fields) {
    const std::string id = branch_at(p, line_of(text, std::string("IF IN-") + field + " = 'Y'"));
    marker[id + "/THEN"] = std::string(field) + "-THEN";
    marker[id + "/ELSE"] = std::string(field) + "-ELSE";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const std::int64_t line = line_of(text, std::string("IF IN-") + c.field + " = 'Y'");
    for (const char* arm : {"THEN", "ELSE"}) {
      for (const std::string& got : outcomes_of(p, line, arm)) {
        if (c.start == Start::Entered)
          EXPECT_EQ(got.rfind("merged into MAIN-PARA: ", 0), 0u) << arm << ": " << got;
        else if (c.start == Start::Either)
          EXPECT_EQ(got, "targeted") << arm;
        else
          EXPECT_EQ(got, "missed: unreachable") << arm;
      }
    }
  }
  // The arms of loops that may not run stand alone.
  for (const auto& s : p.plan.scenarios) {
    for (const auto& c : cases) {
      if (c.start != Start::Either) continue;
      const std::string id =
          branch_at(p, line_of(text, std::string("IF IN-") + c.field + " = 'Y'"));
      if (s.arm_keys.front().rfind(id + "/", 0) == 0) EXPECT_EQ(s.arm_keys.size(), 1u) << s.intent;
    }
  }

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-loop-arms");
  korvane::testing::write_file_at(dir / "looprun.dat", "-----------\n");
  const auto built = korvane::testing::cobc(dir, "looprun", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  for (const auto& s : p.plan.scenarios) {
    std::string record;
    for (const std::string& field : fields) {
      std::string value = "-";
      for (const auto& [name, witness] : s.witnesses)
        if (name == "IN-REC.IN-" + field) value = witness;
      record += value;
    }
    std::string records;
    for (std::int64_t n = 0; n < kRows; ++n) records += record + "\n";
    korvane::testing::write_file_at(dir / "looprun.dat", records);
    const std::string q = "'";
    ASSERT_EQ(std::system(("cd " + q + dir.string() + q + " && ./looprun >run.out 2>&1").c_str()),
              0);
    const std::string output = korvane::testing::read_whole(dir / "run.out");
    for (const auto& key : s.arm_keys) {
      const std::string arm = key.substr(0, key.find('#'));
      ASSERT_TRUE(marker.count(arm)) << arm;
      EXPECT_NE(output.find(marker[arm] + "\n"), std::string::npos)
          << s.intent << " with record " << record << " ran:\n"
          << output;
    }
    for (const auto& c : cases) {
      if (c.start != Start::Never) continue;
      EXPECT_EQ(output.find(std::string(c.field) + "-THEN"), std::string::npos) << output;
      EXPECT_EQ(output.find(std::string(c.field) + "-ELSE"), std::string::npos) << output;
    }
  }
}

// An IF in the statements two WHEN phrases share is reached through either:
// its arm that the owning phrase rules out (IN-K = 1 under WHEN 2) is
// planned through the phrase that shares them, not called unsatisfiable.
// cobc runs each scenario's record: the arms it claims run.
TEST(NestedArmPaths, ArmsInSharedWhenStatementsAreReachedThroughEveryPhrase) {
  const std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. SHAREDW.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT IN-FILE ASSIGN TO 'sharedw.dat'\n"
      "               ORGANIZATION IS LINE SEQUENTIAL.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD IN-FILE.\n"
      "       01 IN-REC.\n"
      "           05 IN-K PIC 9.\n"
      "           05 IN-J PIC 9.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           OPEN INPUT IN-FILE\n"
      "           READ IN-FILE\n"
      "           EVALUATE IN-K\n"
      "           WHEN 1\n"
      "           WHEN 2\n"
      "               IF IN-K = 1 DISPLAY 'K-THEN' ELSE DISPLAY 'K-ELSE' END-IF\n"
      "           WHEN OTHER\n"
      "               IF IN-J = 1 DISPLAY 'J-THEN' ELSE DISPLAY 'J-ELSE' END-IF\n"
      "           END-EVALUATE\n"
      "           CLOSE IN-FILE\n"
      "           STOP RUN.\n";
  const Planned p = plan_text(text);
  const std::int64_t line = line_of(text, "IF IN-K = 1");
  for (const char* arm : {"THEN", "ELSE"})
    for (const std::string& got : outcomes_of(p, line, arm)) EXPECT_TRUE(reached(got)) << got;
  std::map<std::string, std::string> marker;
  marker[branch_at(p, line) + "/THEN"] = "K-THEN";
  marker[branch_at(p, line) + "/ELSE"] = "K-ELSE";
  marker[branch_at(p, line_of(text, "IF IN-J = 1")) + "/THEN"] = "J-THEN";
  marker[branch_at(p, line_of(text, "IF IN-J = 1")) + "/ELSE"] = "J-ELSE";

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-shared-when");
  const auto built = korvane::testing::cobc(dir, "sharedw", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  for (const auto& s : p.plan.scenarios) {
    std::string record;
    for (const char* field : {"IN-REC.IN-K", "IN-REC.IN-J"}) {
      std::string value = "0";
      for (const auto& [name, witness] : s.witnesses)
        if (name == field) value = witness;
      record += value;
    }
    korvane::testing::write_file_at(dir / "sharedw.dat", record + "\n");
    const std::string q = "'";
    ASSERT_EQ(std::system(("cd " + q + dir.string() + q + " && ./sharedw >run.out 2>&1").c_str()),
              0);
    const std::string output = korvane::testing::read_whole(dir / "run.out");
    for (const auto& key : s.arm_keys) {
      const auto m = marker.find(key.substr(0, key.find('#')));
      if (m == marker.end()) continue;  // an EVALUATE arm: no marker of its own
      EXPECT_NE(output.find(m->second + "\n"), std::string::npos)
          << s.intent << " with record " << record << " ran:\n"
          << output;
    }
  }
}

namespace {

struct SplitCase {
  const char* name;
  std::vector<std::string> procedure;
};

}  // namespace

// An arm split at OR (the ELSE of an AND, a WHEN after a phrase of two
// subjects) is entered through any one of its parts, statements WHEN
// phrases share through any of them: an IF nested there whose arm the
// first part (or the owning phrase) rules out is planned through another,
// not called unsatisfiable; also under an enclosing condition no arm
// states. cobc runs each scenario's record: the nested arms it claims run.
TEST(NestedArmPaths, ArmsTakeAnyWayInThatHolds) {
  const std::string head = five_field_program_head("SPLITW", "splitw");
  const std::string nested = "               IF IN-A = 'Y' DISPLAY 'N-THEN' ELSE DISPLAY 'N-ELSE'";
  const std::vector<SplitCase> cases = {
      {"else of an and",
       {"           IF IN-A = 'Y' AND IN-B = 'Y'", "               DISPLAY 'O-THEN'",
        "           ELSE", nested, "               END-IF", "           END-IF"}},
      {"when after a phrase of two subjects",
       {"           EVALUATE IN-A ALSO IN-B", "           WHEN 'Y' ALSO 'Y'",
        "               DISPLAY 'O-W1'", "           WHEN ANY ALSO 'N'", nested,
        "               END-IF", "           END-EVALUATE"}},
      // IN-C = IN-D: both fields come from the record, so its witnesses
      // set both.
      {"under a comparison of two fields",
       {"           IF IN-C = IN-D", "           IF IN-A = 'Y' AND IN-E = 'Y'",
        "               DISPLAY 'O-THEN'", "           ELSE", nested, "               END-IF",
        "           END-IF", "           END-IF"}},
      {"shared statements under a comparison of two fields",
       {"           IF IN-C = IN-D", "           EVALUATE IN-A", "           WHEN 'Y'",
        "           WHEN 'N'", nested, "               END-IF", "           END-EVALUATE",
        "           END-IF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = head + join_lines(c.procedure) +
                             "           CLOSE IN-FILE\n"
                             "           STOP RUN.\n";
    const Planned p = plan_text(text);
    const std::int64_t line = line_of(text, "IF IN-A = 'Y' DISPLAY");
    for (const char* arm : {"THEN", "ELSE"})
      for (const std::string& got : outcomes_of(p, line, arm)) EXPECT_TRUE(reached(got)) << got;
    if (!korvane::testing::cobc_available()) continue;
    static const fs::path dir = korvane::testing::make_scratch_dir("korvane-split-arms");
    const auto built = korvane::testing::cobc(dir, "splitw", text, "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    const std::string id = branch_at(p, line);
    for (const auto& s : p.plan.scenarios) {
      const std::string record = record_of(s);
      const std::string output = run_on_record(dir, "splitw", record);
      for (const auto& key : s.arm_keys) {
        if (key.rfind(id + "/", 0) != 0) continue;
        const std::string arm = key.substr(id.size() + 1, key.find('#') - id.size() - 1);
        EXPECT_NE(output.find("N-" + arm + "\n"), std::string::npos)
            << s.intent << " with record " << record << " ran:\n"
            << output;
      }
    }
  }
}

// WHEN phrases with no statements of their own share those of the next
// phrase: a statement there is reached through any of them.
TEST(ArmsAround, WhenPhrasesSharingStatementsAreNamed) {
  const std::string text = std::string(kWorkingStorage) +
                           "           EVALUATE WS-MODE\n"
                           "               WHEN 'A'\n"
                           "               WHEN 'B'\n"
                           "                   CALL 'ONE'\n"
                           "               WHEN 'C'\n"
                           "                   CALL 'TWO'\n"
                           "               WHEN 'D'\n"
                           "               WHEN 'E'\n"
                           "               WHEN 'F'\n"
                           "                   IF WS-CNT > 1\n"
                           "                       CALL 'THREE'\n"
                           "                   END-IF\n"
                           "               WHEN OTHER\n"
                           "                   CALL 'FOUR'\n"
                           "           END-EVALUATE\n"
                           "           STOP RUN.\n";
  expect_cobc_compiles("shared", text);
  const Planned p = plan_text(text);
  struct Case {
    const char* call;
    std::vector<std::string> arms;  // base arm ids, innermost first
    std::vector<std::vector<std::string>> shared;
  };
  const std::vector<Case> cases = {
      {"ONE", {"WHEN_2"}, {{"WHEN_1"}}},
      {"TWO", {"WHEN_3"}, {{}}},
      {"THREE", {"THEN", "WHEN_6"}, {{}, {"WHEN_4", "WHEN_5"}}},
      {"FOUR", {"WHEN_OTHER"}, {{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const korvane::ASTNode* call = nullptr;
    for (const auto& s : p.index->ast->get_all_statements())
      if (s->location && s->location->line == line_of(text, std::string("CALL '") + c.call))
        call = s.get();
    ASSERT_NE(call, nullptr);
    const korvane::analysis::ArmsAround around = korvane::analysis::arms_around(*call);
    std::vector<std::string> arms;
    for (const auto& [owner, arm] : around.arms) arms.push_back(arm);
    EXPECT_EQ(arms, c.arms);
    EXPECT_EQ(around.shared, c.shared);
  }
}

// The arms around a statement are named as the branches' own arms are, so
// that a scenario's taken arms tell which statements it runs: WHEN arms by
// their place, nested arms innermost first; a loop or an AT END phrase on
// the way makes the statement opaque (it may run any number of times).
TEST(ArmsAround, NamesTheArmsOfEveryBranchAroundAStatement) {
  const std::string text = std::string(kWorkingStorage) +
                           // Written on the way, WS-MODE may hold any value at the test.
                           "           PERFORM SET-MODE\n"
                           "           EVALUATE WS-MODE\n"
                           "               WHEN 'A'\n"
                           "                   CALL 'ONE'\n"
                           "               WHEN 'B'\n"
                           "                   IF WS-CNT > 1\n"
                           "                       DISPLAY 'X'\n"
                           "                   ELSE\n"
                           "                       CALL 'TWO'\n"
                           "                   END-IF\n"
                           "               WHEN OTHER\n"
                           "                   PERFORM UNTIL WS-EOF = 'Y'\n"
                           "                       CALL 'THREE'\n"
                           "                   END-PERFORM\n"
                           "           END-EVALUATE\n"
                           "           CALL 'FOUR'\n"
                           "           STOP RUN.\n"
                           "       SET-MODE.\n"
                           "           MOVE 'B' TO WS-MODE.\n";
  expect_cobc_compiles("around", text);
  const Planned p = plan_text(text);
  const std::string ev = branch_at(p, line_of(text, "EVALUATE WS-MODE"));
  const std::string in = branch_at(p, line_of(text, "IF WS-CNT > 1"));
  struct Case {
    const char* call;
    std::vector<std::pair<std::string, std::string>> arms;
    bool opaque;
  };
  const std::vector<Case> cases = {
      {"ONE", {{ev, "WHEN_1"}}, false},
      {"TWO", {{in, "ELSE"}, {ev, "WHEN_2"}}, false},
      {"THREE", {{ev, "WHEN_OTHER"}}, true},
      {"FOUR", {}, false},
  };
  std::map<std::pair<std::int64_t, std::int64_t>, std::string> ids;
  for (const auto& b : p.constraints.branches) ids[{*b.line, *b.column}] = b.branch_id;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const korvane::ASTNode* call = nullptr;
    for (const auto& s : p.index->ast->get_all_statements())
      if (s->location && s->location->line == line_of(text, std::string("CALL '") + c.call))
        call = s.get();
    ASSERT_NE(call, nullptr);
    const korvane::analysis::ArmsAround around = korvane::analysis::arms_around(*call);
    std::vector<std::pair<std::string, std::string>> arms;
    for (const auto& [owner, arm] : around.arms)
      arms.emplace_back(ids[{owner->location->line, owner->location->column}], arm);
    EXPECT_EQ(arms, c.arms);
    EXPECT_EQ(around.opaque, c.opaque);
    EXPECT_TRUE(around.complete);
    // Each arm named is one the branch report lists.
    for (const auto& [branch, arm] : arms) {
      bool listed = false;
      for (const auto& b : p.constraints.branches)
        if (b.branch_id == branch)
          for (const auto& [id, _] : b.arms) listed = listed || id.substr(0, id.find('#')) == arm;
      EXPECT_TRUE(listed) << branch << "/" << arm;
    }
  }
}

namespace {

// Text fields and groups tested by ordering, class and group comparisons,
// one IF or EVALUATE each, every arm displaying its name.
const char* kTextTestsProgram =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. TEXTRUN.\n"
    "       ENVIRONMENT DIVISION.\n"
    "       INPUT-OUTPUT SECTION.\n"
    "       FILE-CONTROL.\n"
    "           SELECT IN-FILE ASSIGN TO 'textrun.dat'\n"
    "               ORGANIZATION IS LINE SEQUENTIAL.\n"
    "       DATA DIVISION.\n"
    "       FILE SECTION.\n"
    "       FD IN-FILE.\n"
    "       01 IN-REC.\n"
    "           05 IN-NAME PIC X(6).\n"
    "           05 IN-CODE PIC X.\n"
    "           05 IN-G.\n"
    "              10 IN-G1 PIC X(2).\n"
    "              10 IN-G2.\n"
    "                 15 IN-G21 PIC X.\n"
    "                 15 IN-G22 PIC X.\n"
    "       PROCEDURE DIVISION.\n"
    "       MAIN-PARA.\n"
    "           OPEN INPUT IN-FILE\n"
    "           READ IN-FILE\n"
    "           IF IN-NAME > 'M' DISPLAY 'A-THEN'\n"
    "           ELSE DISPLAY 'A-ELSE' END-IF\n"
    "           IF IN-NAME NOT < 'SMITH' AND IN-NAME < 'T'\n"
    "               DISPLAY 'B-THEN' ELSE DISPLAY 'B-ELSE' END-IF\n"
    "           IF IN-CODE >= '5' DISPLAY 'C-THEN'\n"
    "           ELSE DISPLAY 'C-ELSE' END-IF\n"
    "           IF IN-G > 'AB' DISPLAY 'D-THEN'\n"
    "           ELSE DISPLAY 'D-ELSE' END-IF\n"
    "           IF IN-CODE IS ALPHABETIC-UPPER DISPLAY 'E-THEN'\n"
    "           ELSE DISPLAY 'E-ELSE' END-IF\n"
    "           EVALUATE TRUE\n"
    "               WHEN IN-G2 IS NUMERIC DISPLAY 'F-WHEN_1'\n"
    "               WHEN IN-NAME IS ALPHABETIC-LOWER\n"
    "                   DISPLAY 'F-WHEN_2'\n"
    "               WHEN OTHER DISPLAY 'F-WHEN_OTHER'\n"
    "           END-EVALUATE\n"
    "           EVALUATE IN-CODE\n"
    "               WHEN 'A' THRU 'F' DISPLAY 'G-WHEN_1'\n"
    "               WHEN OTHER DISPLAY 'G-WHEN_OTHER'\n"
    "           END-EVALUATE\n"
    "           IF IN-CODE = '1' DISPLAY 'I-THEN'\n"
    "           ELSE DISPLAY 'I-ELSE'\n"
    "                IF IN-CODE > '1' DISPLAY 'J-THEN'\n"
    "                ELSE DISPLAY 'J-ELSE' END-IF\n"
    "           END-IF\n"
    "           IF IN-G2 = ZEROS OR IN-NAME > HIGH-VALUES\n"
    "               DISPLAY 'H-THEN' ELSE DISPLAY 'H-ELSE' END-IF\n"
    "           CLOSE IN-FILE\n"
    "           STOP RUN.\n";

}  // namespace

// Every arm of these tests is planned (none is left untranslated; the ELSE
// inside an ELSE of IN-CODE = '1' takes a code below '1'), and the
// record of each scenario, run under cobc (which compares texts in ASCII),
// runs every arm the scenario claims: the witnesses order the same way in
// EBCDIC, so the rows take the same arms under IBM.
TEST(TextTests, OrderingClassAndGroupArmsRunOnTheirRecords) {
  const std::string text = kTextTestsProgram;
  const Planned p = plan_text(text);
  std::map<std::string, std::string> marker;  // arm key without part -> DISPLAY text
  const std::vector<std::pair<const char*, const char*>> branches = {
      {"A", "IF IN-NAME > 'M'"}, {"B", "IF IN-NAME NOT < 'SMITH'"}, {"C", "IF IN-CODE >= '5'"},
      {"D", "IF IN-G > 'AB'"},   {"E", "IF IN-CODE IS ALPHA"},      {"F", "EVALUATE TRUE"},
      {"G", "EVALUATE IN-CODE"}, {"I", "IF IN-CODE = '1'"},         {"J", "IF IN-CODE > '1'"},
      {"H", "IF IN-G2 = ZEROS"}};
  for (const auto& [name, needle] : branches) {
    const std::string id = branch_at(p, line_of(text, needle));
    for (const char* arm : {"THEN", "ELSE", "WHEN_1", "WHEN_2", "WHEN_OTHER"})
      marker[id + "/" + arm] = std::string(name) + "-" + arm;
  }
  for (const auto& d : p.plan.coverage.details)
    EXPECT_NE(d.status, "missed") << d.arm_key << ": " << d.reason.value_or("");
  expect_cobc_compiles("textrun", text);

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-text-tests");
  korvane::testing::write_file_at(dir / "textrun.dat", "\n");
  const auto built = korvane::testing::cobc(dir, "textrun", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  const std::vector<std::pair<const char*, std::size_t>> columns = {
      {"IN-REC.IN-NAME", 6},
      {"IN-REC.IN-CODE", 1},
      {"IN-REC.IN-G.IN-G1", 2},
      {"IN-REC.IN-G.IN-G2.IN-G21", 1},
      {"IN-REC.IN-G.IN-G2.IN-G22", 1}};
  for (const auto& s : p.plan.scenarios) {
    std::string record;
    for (const auto& [field, width] : columns) {
      std::string value(width, '-');
      for (const auto& [name, witness] : s.witnesses)
        if (name == field) value = witness;
      value.resize(width, ' ');
      record += value;
    }
    const std::string output = run_on_record(dir, "textrun", record);
    for (const auto& key : s.arm_keys) {
      const std::string arm = key.substr(0, key.find('#'));
      ASSERT_TRUE(marker.count(arm)) << arm;
      EXPECT_NE(output.find(marker[arm] + "\n"), std::string::npos)
          << s.intent << " with record '" << record << "' ran:\n"
          << output;
    }
  }
}

// The priming READ finds a record, so the loop on its AT END flag surely
// runs: an EXIT PARAGRAPH in a paragraph performed on the way, and a NEXT
// SENTENCE before the loop's sentence, end where the run goes on and do
// not hide that. The loop's arms merge as those of a plain PERFORM; each
// scenario's records, run under cobc, run the arms it claims.
TEST(LoopArms, SkipsOnTheWayToALoopAreFollowed) {
  const std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. SKIPRUN.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT IN-FILE ASSIGN TO 'skiprun.dat'\n"
      "               ORGANIZATION IS LINE SEQUENTIAL.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD IN-FILE.\n"
      "       01 IN-REC.\n"
      "           05 IN-A PIC X.\n"
      "           05 IN-B PIC X.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-EOF PIC X VALUE 'N'.\n"
      "       01 WS-W PIC X VALUE 'N'.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           OPEN INPUT IN-FILE\n"
      "           READ IN-FILE AT END MOVE 'Y' TO WS-EOF END-READ\n"
      "           PERFORM INIT-PARA\n"
      "           IF IN-A = 'Q' NEXT SENTENCE END-IF\n"
      "           MOVE 'Y' TO WS-W.\n"
      "           PERFORM LOOP-B UNTIL WS-EOF = 'Y'\n"
      "           CLOSE IN-FILE\n"
      "           STOP RUN.\n"
      "       INIT-PARA.\n"
      "           IF IN-A = 'Z' EXIT PARAGRAPH END-IF\n"
      "           MOVE 'X' TO WS-W.\n"
      "       LOOP-B.\n"
      "           IF IN-B = 'Y' DISPLAY 'B-THEN' ELSE DISPLAY 'B-ELSE' END-IF\n"
      "           READ IN-FILE AT END MOVE 'Y' TO WS-EOF END-READ.\n";
  constexpr std::int64_t kRows = 2;
  const Planned p = plan_text(text, kRows);
  const std::int64_t loop_if = line_of(text, "IF IN-B = 'Y'");
  for (const char* arm : {"THEN", "ELSE"})
    for (const std::string& got : outcomes_of(p, loop_if, arm))
      EXPECT_EQ(got.rfind("merged into MAIN-PARA: ", 0), 0u) << arm << ": " << got;
  expect_cobc_compiles("skiprun", text);

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-skip-loop");
  korvane::testing::write_file_at(dir / "skiprun.dat", "--\n");
  const auto built = korvane::testing::cobc(dir, "skiprun", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  const std::string loop_id = branch_at(p, loop_if);
  for (const auto& s : p.plan.scenarios) {
    std::string record;
    for (const char* field : {"IN-REC.IN-A", "IN-REC.IN-B"}) {
      std::string value = "-";
      for (const auto& [name, witness] : s.witnesses)
        if (name == field) value = witness;
      record += value;
    }
    korvane::testing::write_file_at(dir / "skiprun.dat", record + "\n" + record + "\n");
    const std::string q = "'";
    ASSERT_EQ(std::system(("cd " + q + dir.string() + q + " && ./skiprun >run.out 2>&1").c_str()),
              0);
    const std::string output = korvane::testing::read_whole(dir / "run.out");
    for (const auto& key : s.arm_keys) {
      if (key.rfind(loop_id + "/", 0) != 0) continue;
      const std::string arm = key.substr(key.find('/') + 1);
      EXPECT_NE(output.find("B-" + arm + "\n"), std::string::npos)
          << s.intent << " with record " << record << " ran:\n"
          << output;
    }
  }
}

// IN-A holds one character, so it never equals 'XY': no run gets to the
// IF inside, whose arms are unreachable rather than targeted. cobc runs
// the program on records made of its literals and never gets there.
TEST(NestedArmPaths, ArmsInsideAnArmThatCanNeverHoldAreUnreachable) {
  const std::string text = five_field_program_head("NEVERRUN", "neverrun") +
                           "           IF IN-A = 'XY'\n"
                           "               IF IN-B = 'Y' DISPLAY 'B-THEN'\n"
                           "               ELSE DISPLAY 'B-ELSE' END-IF\n"
                           "           END-IF\n"
                           "           CLOSE IN-FILE\n"
                           "           STOP RUN.\n";
  const Planned p = plan_text(text);
  for (const char* arm : {"THEN", "ELSE"})
    for (const std::string& got : outcomes_of(p, line_of(text, "IF IN-B = 'Y'"), arm))
      EXPECT_EQ(got, "missed: unreachable") << arm;

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-never-arms");
  korvane::testing::write_file_at(dir / "neverrun.dat", "-----\n");
  const auto built = korvane::testing::cobc(dir, "neverrun", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  for (const char* record : {"XY---", "XYYYY", "YY---", "X----"})
    EXPECT_EQ(run_on_record(dir, "neverrun", record).find("B-"), std::string::npos) << record;
}

// A paragraph is entered only at its start: what follows an EXIT
// PARAGRAPH or a GO TO at its top level runs in no run, unless a NEXT
// SENTENCE before the jump skips to a later sentence, or the jump is
// itself under a condition. cobc runs the program on records made of its
// literals: the arms called unreachable never run, the others do.
TEST(NestedArmPaths, ArmsAfterAJumpOutOfTheirParagraphAreUnreachable) {
  const std::string text = five_field_program_head("JUMPOFF", "jumpoff") +
                           "           PERFORM P-A\n"
                           "           PERFORM P-B THRU P-B2\n"
                           "           PERFORM P-C THRU P-C2\n"
                           "           PERFORM P-D THRU P-D2\n"
                           "           CLOSE IN-FILE\n"
                           "           STOP RUN.\n"
                           "       P-A.\n"
                           "           DISPLAY 'A0' EXIT PARAGRAPH\n"
                           "           IF IN-A = 'Y' DISPLAY 'A-THEN'\n"
                           "           ELSE DISPLAY 'A-ELSE' END-IF.\n"
                           "       P-B.\n"
                           "           GO TO P-B2.\n"
                           "           IF IN-B = 'Y' DISPLAY 'B-THEN'\n"
                           "           ELSE DISPLAY 'B-ELSE' END-IF.\n"
                           "       P-B2.\n"
                           "           EXIT.\n"
                           "       P-C.\n"
                           "           IF IN-E = 'Z' NEXT SENTENCE END-IF GO TO P-C2.\n"
                           "           IF IN-C = 'Y' DISPLAY 'C-THEN'\n"
                           "           ELSE DISPLAY 'C-ELSE' END-IF.\n"
                           "       P-C2.\n"
                           "           EXIT.\n"
                           "       P-D.\n"
                           "           IF IN-D = 'Q' GO TO P-D2 END-IF\n"
                           "           IF IN-D = 'Y' DISPLAY 'D-THEN'\n"
                           "           ELSE DISPLAY 'D-ELSE' END-IF.\n"
                           "       P-D2.\n"
                           "           EXIT.\n";
  const Planned p = plan_text(text);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"IF IN-A = 'Y'", true},
      {"IF IN-B = 'Y'", true},
      {"IF IN-C = 'Y'", false},
      {"IF IN-D = 'Y'", false},
  };
  for (const auto& [head, dead] : cases) {
    for (const char* arm : {"THEN", "ELSE"}) {
      for (const std::string& got : outcomes_of(p, line_of(text, head), arm)) {
        if (dead)
          EXPECT_EQ(got, "missed: unreachable") << head << " " << arm;
        else
          EXPECT_NE(got, "missed: unreachable") << head << " " << arm;
      }
    }
  }

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-jump-off");
  korvane::testing::write_file_at(dir / "jumpoff.dat", "-----\n");
  const auto built = korvane::testing::cobc(dir, "jumpoff", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  for (const char* record : {"YYYYY", "-----", "YYYYZ", "----Z"}) {
    const std::string output = run_on_record(dir, "jumpoff", record);
    EXPECT_EQ(output.find("A-"), std::string::npos) << record << ":\n" << output;
    EXPECT_EQ(output.find("B-"), std::string::npos) << record << ":\n" << output;
  }
  EXPECT_NE(run_on_record(dir, "jumpoff", "YYYYZ").find("C-THEN"), std::string::npos);
  EXPECT_NE(run_on_record(dir, "jumpoff", "----Z").find("C-ELSE"), std::string::npos);
  EXPECT_NE(run_on_record(dir, "jumpoff", "YYYYY").find("D-THEN"), std::string::npos);
}

// A program called with an item BY REFERENCE may write it, or any field of
// a group passed so, and no row supplies what it writes: an arm testing
// such a field after the CALL is steered by no witness. BY CONTENT hands
// over a copy. cobc runs the program with a callee that overwrites what it
// is given: the row's values of IN-A and IN-B are gone, that of IN-C holds.
TEST(NestedArmPaths, ArmsTestingWhatACallMayWriteAreLeftUnknown) {
  const std::string text =
      five_field_program_head("CALLW", "callw") +
      "           CALL 'SUBW' USING BY CONTENT IN-REC\n"
      "           CALL 'SUBW' USING IN-A\n"
      "           CALL 'SUBW' USING BY REFERENCE IN-B\n"
      "           IF IN-A = 'Y' DISPLAY 'A-THEN' ELSE DISPLAY 'A-ELSE' END-IF\n"
      "           IF IN-B = 'Y' DISPLAY 'B-THEN' ELSE DISPLAY 'B-ELSE' END-IF\n"
      "           IF IN-C = 'Y' DISPLAY 'C-THEN' ELSE DISPLAY 'C-ELSE' END-IF\n"
      "           CLOSE IN-FILE\n"
      "           STOP RUN.\n";
  // The whole record passed BY REFERENCE: every field of it may change.
  const std::string group =
      five_field_program_head("CALLG", "callg") +
      "           CALL 'SUBW' USING IN-REC\n"
      "           IF IN-C = 'Y' DISPLAY 'C-THEN' ELSE DISPLAY 'C-ELSE' END-IF\n"
      "           CLOSE IN-FILE\n"
      "           STOP RUN.\n";
  const Planned p = plan_text(text);
  const Planned g = plan_text(group);
  auto unknown = [](const char* field) {
    return std::string("missed: unknown: IN-REC.IN-") + field +
           " may be written before its test on the way to this arm";
  };
  for (const char* arm : {"THEN", "ELSE"}) {
    for (const char* field : {"A", "B"}) {
      const std::string head = std::string("IF IN-") + field + " = 'Y'";
      for (const std::string& got : outcomes_of(p, line_of(text, head), arm))
        EXPECT_EQ(got, unknown(field)) << head << " " << arm;
    }
    for (const std::string& got : outcomes_of(p, line_of(text, "IF IN-C = 'Y'"), arm))
      EXPECT_TRUE(reached(got)) << arm << ": " << got;
    for (const std::string& got : outcomes_of(g, line_of(group, "IF IN-C = 'Y'"), arm))
      EXPECT_EQ(got, unknown("C")) << arm;
  }

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-call-writes");
  korvane::testing::write_file_at(dir / "SUBW.cbl",
                                  "       IDENTIFICATION DIVISION.\n"
                                  "       PROGRAM-ID. SUBW.\n"
                                  "       DATA DIVISION.\n"
                                  "       LINKAGE SECTION.\n"
                                  "       01 L-X PIC X.\n"
                                  "       PROCEDURE DIVISION USING L-X.\n"
                                  "           MOVE 'Q' TO L-X\n"
                                  "           GOBACK.\n");
  const std::string q = "'";
  ASSERT_EQ(
      std::system(
          ("cd " + q + dir.string() + q + " && cobc -std=ibm -m SUBW.cbl >sub.log 2>&1").c_str()),
      0);
  korvane::testing::write_file_at(dir / "callw.dat", "-----\n");
  const auto built = korvane::testing::cobc(dir, "callw", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  const std::string output = run_on_record(dir, "callw", "YYY--");
  EXPECT_NE(output.find("A-ELSE"), std::string::npos) << output;
  EXPECT_NE(output.find("B-ELSE"), std::string::npos) << output;
  EXPECT_NE(output.find("C-THEN"), std::string::npos) << output;
}

// A PERFORMed paragraph that returns only on some condition (a GO TO out of
// the performed range, a STOP RUN in it, past which a NEXT SENTENCE or an
// EXIT PARAGRAPH may skip): the arms of a paragraph performed after it are
// not surely reached, so none is claimed targeted. A GO TO that stays in
// the range comes back. cobc runs each program: on a record whose IN-A is
// not 'Q' the run never gets to P-T, except where the jump stays inside.
TEST(NestedArmPaths, ArmsAfterAPerformThatMayNotReturnAreNotClaimed) {
  struct Case {
    const char* name;
    const char* body;  // of P-LEAVE, performed THRU P-END
    bool returns;
  };
  const std::vector<Case> cases = {
      {"goleave", "           IF IN-A = 'Q' EXIT PARAGRAPH END-IF\n           GO TO P-9.\n", false},
      {"nsleave",
       "           IF IN-A = 'Q' NEXT SENTENCE END-IF\n           GO TO P-9.\n"
       "           CONTINUE.\n",
       false},
      {"stleave",
       "           IF IN-A = 'Q' EXIT PARAGRAPH END-IF\n           DISPLAY 'P9'\n"
       "           STOP RUN.\n",
       false},
      {"goinner", "           IF IN-A = 'Q' EXIT PARAGRAPH END-IF\n           GO TO P-END.\n",
       true},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-may-not-return");
  for (const Case& c : cases) {
    const std::string text = five_field_program_head("MAYRET", c.name) +
                             "           PERFORM P-LEAVE THRU P-END\n"
                             "           PERFORM P-T\n"
                             "           CLOSE IN-FILE\n"
                             "           STOP RUN.\n"
                             "       P-LEAVE.\n" +
                             c.body +
                             "       P-END.\n"
                             "           EXIT.\n"
                             "       P-T.\n"
                             "           IF IN-B = 'Y' DISPLAY 'T-THEN'\n"
                             "           ELSE DISPLAY 'T-ELSE' END-IF.\n"
                             "       P-9.\n"
                             "           DISPLAY 'P9'\n"
                             "           STOP RUN.\n";
    const Planned p = plan_text(text);
    for (const char* arm : {"THEN", "ELSE"}) {
      for (const std::string& got : outcomes_of(p, line_of(text, "IF IN-B = 'Y'"), arm)) {
        if (c.returns)
          EXPECT_TRUE(reached(got)) << c.name << " " << arm << ": " << got;
        else
          EXPECT_EQ(got, "missed: unknown: the run may jump off or end before it performs P-T")
              << c.name << " " << arm;
      }
    }
    if (!cobc) continue;
    const auto built = korvane::testing::cobc(dir, c.name, text, "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    const std::string away = run_on_record(dir, c.name, "-Y---");
    EXPECT_EQ(away.find("T-") == std::string::npos, !c.returns) << c.name << ":\n" << away;
    EXPECT_NE(run_on_record(dir, c.name, "QY---").find("T-THEN"), std::string::npos) << c.name;
  }
}

// A run through a PERFORM ... THRU range goes on from one paragraph into
// the next only past one whose end falls through: past one that ends in a
// GO TO, STOP RUN or GOBACK no way leads into the next paragraph. cobc
// runs each program: the next paragraph's arms show only where the end
// falls through.
TEST(NestedArmPaths, WaysThroughARangeStopAtAParagraphThatDoesNotFallThrough) {
  struct Case {
    const char* name;
    const char* end;  // P-A's last statement
    bool falls;
  };
  const std::vector<Case> cases = {
      {"fallgoto", "           GO TO P-Z.\n", false},
      {"fallstop", "           STOP RUN.\n", false},
      {"fallgoback", "           GOBACK.\n", false},
      {"falldisp", "           DISPLAY 'A-END'.\n", true},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-range-falls");
  for (const Case& c : cases) {
    const std::string text = five_field_program_head("RNGFALL", c.name) +
                             "           PERFORM P-A THRU P-Z\n"
                             "           CLOSE IN-FILE\n"
                             "           STOP RUN.\n"
                             "       P-A.\n"
                             "           IF IN-A = 'Q' GO TO P-Z END-IF\n" +
                             std::string(c.end) +
                             "       P-B.\n"
                             "           IF IN-B = 'Y' DISPLAY 'B-THEN'\n"
                             "           ELSE DISPLAY 'B-ELSE' END-IF.\n"
                             "       P-Z.\n"
                             "           EXIT.\n";
    const Planned p = plan_text(text);
    const std::string id = branch_at(p, line_of(text, "IF IN-B = 'Y'"));
    for (const auto& b : p.constraints.branches)
      if (b.branch_id == id) EXPECT_EQ(b.fall_in.has_value(), c.falls) << c.name;
    if (!cobc) continue;
    const auto built = korvane::testing::cobc(dir, c.name, text, "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    for (const char* record : {"-Y---", "QY---"}) {
      const std::string output = run_on_record(dir, c.name, record);
      EXPECT_EQ(output.find("B-THEN") != std::string::npos, c.falls && record[0] != 'Q')
          << c.name << " on " << record << ":\n"
          << output;
    }
  }
}

// A PERFORM of a range that surely ends the run (it falls, with nothing
// that may jump, into a paragraph that ends in STOP RUN or GOBACK) never
// comes back: the arms after it in its arm, and those of a paragraph
// performed only from there, are unreachable. A range that may come back
// (an EXIT PARAGRAPH before the end, a GO TO to its last paragraph) keeps
// them reachable. cobc runs each program.
TEST(NestedArmPaths, ArmsAfterAPerformThatEndsTheRunAreUnreachable) {
  struct Case {
    const char* name;
    const char* range;  // P-END's paragraphs, performed THRU P-END2
    bool ends;
  };
  const std::vector<Case> cases = {
      {"endstop", "       P-END.\n           DISPLAY 'E'\n           STOP RUN.\n", true},
      {"endgoback", "       P-END.\n           DISPLAY 'E'\n           GOBACK.\n", true},
      {"endfalls", "       P-END.\n           DISPLAY 'E'.\n       P-END1.\n           STOP RUN.\n",
       true},
      {"endexit",
       "       P-END.\n           IF IN-A = 'Q' EXIT PARAGRAPH END-IF\n           STOP RUN.\n",
       false},
      {"endgoto",
       "       P-END.\n           IF IN-A = 'Q' GO TO P-END2 END-IF\n           STOP RUN.\n",
       false},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-run-ending-perform");
  for (const Case& c : cases) {
    const std::string text = five_field_program_head("ENDRUN", c.name) +
                             "           IF IN-E = 'Y'\n"
                             "               PERFORM P-END THRU P-END2\n"
                             "               IF IN-B = 'Y' DISPLAY 'B-THEN'\n"
                             "               ELSE DISPLAY 'B-ELSE' END-IF\n"
                             "               PERFORM P-T\n"
                             "           END-IF\n"
                             "           CLOSE IN-FILE\n"
                             "           STOP RUN.\n"
                             "       P-T.\n"
                             "           IF IN-C = 'Y' DISPLAY 'T-THEN'\n"
                             "           ELSE DISPLAY 'T-ELSE' END-IF.\n" +
                             c.range +
                             "       P-END2.\n"
                             "           EXIT.\n";
    const Planned p = plan_text(text);
    for (const char* head : {"IF IN-B = 'Y'", "IF IN-C = 'Y'"}) {
      for (const char* arm : {"THEN", "ELSE"}) {
        for (const std::string& got : outcomes_of(p, line_of(text, head), arm)) {
          if (c.ends)
            EXPECT_EQ(got, "missed: unreachable") << c.name << " " << head << " " << arm;
          else
            EXPECT_NE(got, "missed: unreachable") << c.name << " " << head << " " << arm;
        }
      }
    }
    if (!cobc) continue;
    const auto built = korvane::testing::cobc(dir, c.name, text, "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    for (const char* record : {"QYYYY", "-----", "Q---Y", "-YY-Y"}) {
      const std::string output = run_on_record(dir, c.name, record);
      const bool after = output.find("B-") != std::string::npos;
      EXPECT_EQ(after, !c.ends && record[0] == 'Q' && record[4] == 'Y')
          << c.name << " on " << record << ":\n"
          << output;
      EXPECT_EQ(after, output.find("T-") != std::string::npos) << c.name << ":\n" << output;
    }
  }
}

// An EXIT PARAGRAPH, GO TO or STOP RUN in a phrase whose outcome the
// program's own data decides (ON SIZE ERROR, ON OVERFLOW, a SEARCH's AT
// END ...) may send the run away before the later arms of its paragraph:
// here it always does, and no row changes that, so none of those arms is
// claimed. Arms before the phrase, or in another arm than the one holding
// it, are reached as before. cobc runs the program.
TEST(NestedArmPaths, ArmsAfterALeaveInAPhraseNoRowDecidesAreNotClaimed) {
  const std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. PHRASEX.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT IN-FILE ASSIGN TO 'phrasex.dat'\n"
      "               ORGANIZATION IS LINE SEQUENTIAL.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD IN-FILE.\n"
      "       01 IN-REC.\n"
      "           05 IN-A PIC X.\n"
      "           05 IN-B PIC X.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 N PIC 9 VALUE 0.\n"
      "       01 S PIC X(3).\n"
      "       01 TBL VALUE 'XX'.\n"
      "           05 TE PIC X OCCURS 2 INDEXED BY TX.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           OPEN INPUT IN-FILE\n"
      "           READ IN-FILE\n"
      "           PERFORM P-ADD\n"
      "           PERFORM P-STR THRU P-STR-END\n"
      "           PERFORM P-SRCH\n"
      "           PERFORM P-ALT\n"
      "           CLOSE IN-FILE\n"
      "           STOP RUN.\n"
      "       P-ADD.\n"
      "           IF IN-B = 'Y' DISPLAY 'P-THEN' ELSE DISPLAY 'P-ELSE' END-IF\n"
      "           ADD 1 TO N\n"
      "             NOT ON SIZE ERROR EXIT PARAGRAPH\n"
      "           END-ADD\n"
      "           IF IN-A = 'Y' DISPLAY 'A-THEN' ELSE DISPLAY 'A-ELSE' END-IF.\n"
      "       P-STR.\n"
      "           STRING 'AB' IN-B DELIMITED BY SIZE INTO S\n"
      "             NOT ON OVERFLOW GO TO P-STR-END\n"
      "           END-STRING\n"
      "           IF IN-B = 'Y' DISPLAY 'B-THEN' ELSE DISPLAY 'B-ELSE' END-IF.\n"
      "       P-STR-END.\n"
      "           EXIT.\n"
      "       P-SRCH.\n"
      "           SET TX TO 1\n"
      "           SEARCH TE\n"
      "             AT END EXIT PARAGRAPH\n"
      "             WHEN TE (TX) = 'Q' CONTINUE\n"
      "           END-SEARCH\n"
      "           IF IN-A = 'Y' DISPLAY 'S-THEN' ELSE DISPLAY 'S-ELSE' END-IF.\n"
      "       P-ALT.\n"
      "           IF IN-A = 'N'\n"
      "               ADD 1 TO N NOT ON SIZE ERROR EXIT PARAGRAPH END-ADD\n"
      "           ELSE\n"
      "               IF IN-B = 'N' DISPLAY 'C-THEN'\n"
      "               ELSE DISPLAY 'C-ELSE' END-IF\n"
      "           END-IF.\n";
  const Planned p = plan_text(text);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DISPLAY 'P-THEN'", ""},       {"DISPLAY 'A-THEN'", "P-ADD"}, {"DISPLAY 'B-THEN'", "P-STR"},
      {"DISPLAY 'S-THEN'", "P-SRCH"}, {"DISPLAY 'C-THEN'", ""},
  };
  for (const auto& [head, leaves] : cases) {
    for (const char* arm : {"THEN", "ELSE"}) {
      for (const std::string& got : outcomes_of(p, line_of(text, head), arm)) {
        if (leaves.empty())
          EXPECT_TRUE(reached(got)) << head << " " << arm << ": " << got;
        else
          EXPECT_EQ(got, "missed: unknown: the run may leave " + leaves +
                             " before this arm, on an outcome no row decides")
              << head << " " << arm;
      }
    }
  }

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-phrase-leave");
  const auto built = korvane::testing::cobc(dir, "phrasex", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  for (const char* record : {"YY", "NN"}) {
    const std::string output = run_on_record(dir, "phrasex", record);
    for (const char* never : {"A-", "B-", "S-"})
      EXPECT_EQ(output.find(never), std::string::npos) << record << ":\n" << output;
    EXPECT_NE(output.find("P-"), std::string::npos) << record << ":\n" << output;
  }
  EXPECT_NE(run_on_record(dir, "phrasex", "YN").find("C-THEN"), std::string::npos);
}

namespace {

std::string branch_of_key(const std::string& arm_key) {
  return arm_key.substr(0, arm_key.rfind('/'));
}

// What the arms of `p` claimed in scenarios display when each scenario's
// record (IN-A .. IN-E, '-' where no witness is given) is run by the built
// `exe`: every claimed arm whose branch displays `<letter>-<arm>` must
// show. `markers`: branch id -> letter.
void expect_claimed_arms_run(const Planned& p, const fs::path& dir, const std::string& exe,
                             const std::map<std::string, std::string>& markers,
                             const std::string& label) {
  for (const auto& s : p.plan.scenarios) {
    if (s.arm_keys.empty()) continue;
    const std::string record = record_of(s);
    const std::string output = run_on_record(dir, exe, record);
    for (const auto& key : s.arm_keys) {
      const std::string arm = key.substr(0, key.find('#'));
      const std::string branch = branch_of_key(arm);
      const auto letter = markers.find(branch);
      if (letter == markers.end()) continue;
      const std::string shown = letter->second + "-" + arm.substr(branch.size() + 1);
      EXPECT_NE(output.find(shown + "\n"), std::string::npos)
          << label << ": " << s.intent << " with record " << record << " ran:\n"
          << output;
    }
  }
}

}  // namespace

// An IF or EVALUATE that may leave the paragraph on some arm (GO TO, EXIT
// PARAGRAPH, a NEXT SENTENCE that skips the rest of the sentence) lets a
// later arm run only on a row that takes a staying arm: such an arm joins
// only a scenario that takes one, and its own scenario's row takes one. A
// NEXT SENTENCE whose period comes before the later branch skips nothing.
// Where the staying arm's test clashes with the arm's own, no row gets
// there. cobc runs every scenario's record: each arm it claims runs.
TEST(NestedArmPaths, ArmsPastABranchThatMayLeaveTakeAStayingArm) {
  struct Case {
    const char* name;
    const char* leave;  // statements at the top of P-ONE
    bool clash;         // the B test's THEN clashes with the staying arm
  };
  const std::vector<Case> cases = {
      {"lvgoto", "           IF IN-A = 'Q' GO TO P-END END-IF\n", false},
      {"lvexit", "           IF IN-A = 'Q' DISPLAY 'Q' EXIT PARAGRAPH END-IF\n", false},
      {"lvnest", "           IF IN-A = 'Q' IF IN-D = 'Q' GO TO P-END END-IF END-IF\n", false},
      {"lveval",
       "           EVALUATE IN-A WHEN 'Q' WHEN 'R' GO TO P-END\n"
       "             WHEN OTHER CONTINUE END-EVALUATE\n",
       false},
      {"lvevimp",
       "           EVALUATE IN-A WHEN 'Q' GO TO P-END WHEN 'R' CONTINUE\n"
       "           END-EVALUATE\n",
       false},
      {"lvnext", "           IF IN-A = 'Q' NEXT SENTENCE END-IF\n", false},
      {"lvnext2", "           IF IN-A = 'Q' NEXT SENTENCE END-IF.\n", false},
      {"lvclash", "           IF IN-B = 'Y' GO TO P-END END-IF\n", true},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-past-leave");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = five_field_program_head("PASTLV", c.name) +
                             "           PERFORM P-ONE THRU P-END\n"
                             "           CLOSE IN-FILE\n"
                             "           STOP RUN.\n"
                             "       P-ONE.\n" +
                             c.leave +
                             "           IF IN-B = 'Y' DISPLAY 'B-THEN'\n"
                             "           ELSE DISPLAY 'B-ELSE' END-IF\n"
                             "           IF IN-C = 'Y' DISPLAY 'C-THEN'\n"
                             "           ELSE DISPLAY 'C-ELSE' END-IF.\n"
                             "       P-END.\n"
                             "           EXIT.\n";
    const Planned p = plan_text(text);
    const std::string b = branch_at(p, line_of(text, "IF IN-B = 'Y' DISPLAY"));
    const std::string cc = branch_at(p, line_of(text, "IF IN-C = 'Y'"));
    for (const char* arm : {"THEN", "ELSE"}) {
      for (const std::string& got : outcomes_of(p, line_of(text, "IF IN-C = 'Y'"), arm))
        EXPECT_TRUE(reached(got)) << arm << ": " << got;
      for (const std::string& got : outcomes_of(p, line_of(text, "IF IN-B = 'Y' DISPLAY"), arm)) {
        if (c.clash && std::string(arm) == "THEN")
          EXPECT_EQ(got.rfind("missed: unknown: the run may leave P-ONE at the branch at line ", 0),
                    0u)
              << got;
        else
          EXPECT_TRUE(reached(got)) << arm << ": " << got;
      }
    }
    if (!cobc) continue;
    korvane::testing::write_file_at(dir / (std::string(c.name) + ".dat"), "-----\n");
    const auto built = korvane::testing::cobc(dir, c.name, text, "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    expect_claimed_arms_run(p, dir, c.name, {{b, "B"}, {cc, "C"}}, c.name);
  }
}

// Arms inside a phrase whose outcome the program's own data decides (ON
// SIZE ERROR and NOT ON SIZE ERROR, ON OVERFLOW, a SEARCH's AT END, a
// CALL's ON EXCEPTION, which a run whose called program answers never
// takes) are steered by no row: none is claimed. cobc shows that the ON
// SIZE ERROR and ON OVERFLOW arms run on no record, whatever their
// witnesses.
TEST(NestedArmPaths, ArmsInAPhraseNoRowDecidesAreNotClaimed) {
  const std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. INPHRASE.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT IN-FILE ASSIGN TO 'inphrase.dat'\n"
      "               ORGANIZATION IS LINE SEQUENTIAL.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD IN-FILE.\n"
      "       01 IN-REC.\n"
      "           05 IN-A PIC X.\n"
      "           05 IN-B PIC X.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 N PIC 9 VALUE 0.\n"
      "       01 S PIC X(3).\n"
      "       01 TBL VALUE 'XX'.\n"
      "           05 TE PIC X OCCURS 2 INDEXED BY TX.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           OPEN INPUT IN-FILE\n"
      "           READ IN-FILE\n"
      "           ADD 1 TO N\n"
      "             ON SIZE ERROR\n"
      "               IF IN-A = 'Y' DISPLAY 'E-THEN'\n"
      "               ELSE DISPLAY 'E-ELSE' END-IF\n"
      "             NOT ON SIZE ERROR\n"
      "               IF IN-A = 'Y' DISPLAY 'N-THEN'\n"
      "               ELSE DISPLAY 'N-ELSE' END-IF\n"
      "           END-ADD\n"
      "           STRING 'A' IN-B DELIMITED BY SIZE INTO S\n"
      "             ON OVERFLOW\n"
      "               IF IN-B = 'Y' DISPLAY 'O-THEN'\n"
      "               ELSE DISPLAY 'O-ELSE' END-IF\n"
      "           END-STRING\n"
      "           SET TX TO 1\n"
      "           SEARCH TE\n"
      "             AT END\n"
      "               IF IN-B = 'Y' DISPLAY 'S-THEN'\n"
      "               ELSE DISPLAY 'S-ELSE' END-IF\n"
      "             WHEN TE (TX) = 'Q' CONTINUE\n"
      "           END-SEARCH\n"
      "           CALL 'NOSUCHPG' ON EXCEPTION\n"
      "               IF IN-A = 'Y' DISPLAY 'X-THEN'\n"
      "               ELSE DISPLAY 'X-ELSE' END-IF\n"
      "             NOT ON EXCEPTION\n"
      "               IF IN-A = 'Y' DISPLAY 'K-THEN'\n"
      "               ELSE DISPLAY 'K-ELSE' END-IF\n"
      "           END-CALL\n"
      "           IF IN-B = 'Y' DISPLAY 'P-THEN'\n"
      "           ELSE DISPLAY 'P-ELSE' END-IF\n"
      "           CLOSE IN-FILE\n"
      "           STOP RUN.\n";
  const Planned p = plan_text(text);
  for (const char* shown : {"'E-THEN'", "'N-THEN'", "'O-THEN'", "'S-THEN'", "'X-THEN'"}) {
    for (const char* arm : {"THEN", "ELSE"})
      for (const std::string& got : outcomes_of(p, line_of(text, shown), arm))
        EXPECT_EQ(got,
                  "missed: unknown: the run may leave MAIN-PARA before this arm, on an outcome "
                  "no row decides")
            << shown << " " << arm;
  }
  // A fixture's called program answers: its NOT ON EXCEPTION runs, as do
  // the arms after the phrases.
  for (const char* shown : {"'K-THEN'", "'P-THEN'"})
    for (const char* arm : {"THEN", "ELSE"})
      for (const std::string& got : outcomes_of(p, line_of(text, shown), arm))
        EXPECT_TRUE(reached(got)) << shown << " " << arm << ": " << got;

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-in-phrase");
  const auto built = korvane::testing::cobc(dir, "inphrase", text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  for (const char* record : {"YY", "NN"}) {
    const std::string output = run_on_record(dir, "inphrase", record);
    for (const char* never : {"E-", "O-"})
      EXPECT_EQ(output.find(never), std::string::npos) << record << ":\n" << output;
    EXPECT_NE(output.find("P-"), std::string::npos) << record << ":\n" << output;
  }
}

// A value chosen for a class or ordering test is one of many: where the
// arm's own test or a staying arm on the way tests the field too, the
// tests are settled together, and the arm is planned (a NOT NUMERIC past
// an IF that leaves on SPACE, an equality inside a NUMERIC or an ordering
// test). cobc runs every scenario's record: each arm it claims runs.
TEST(NestedArmPaths, ClassAndOrderingValuesAreSettledWithTheTestsOnTheWay) {
  struct Case {
    const char* name;
    const char* body;  // P-ONE, testing IN-A; the arms display B-<arm>
  };
  const std::vector<Case> cases = {
      {"cwleave",
       "           IF IN-A = SPACE GO TO P-END END-IF\n"
       "           IF IN-A IS NOT NUMERIC DISPLAY 'B-THEN'\n"
       "           ELSE DISPLAY 'B-ELSE' END-IF.\n"},
      {"cwclass",
       "           IF IN-A IS NUMERIC\n"
       "               IF IN-A = '7' DISPLAY 'B-THEN'\n"
       "               ELSE DISPLAY 'B-ELSE' END-IF\n"
       "           END-IF.\n"},
      {"cworder",
       "           IF IN-A > 'M'\n"
       "               IF IN-A = 'Q' DISPLAY 'B-THEN'\n"
       "               ELSE DISPLAY 'B-ELSE' END-IF\n"
       "           END-IF.\n"},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-chosen-again");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = five_field_program_head("CHOSEN", c.name) +
                             "           PERFORM P-ONE THRU P-END\n"
                             "           CLOSE IN-FILE\n"
                             "           STOP RUN.\n"
                             "       P-ONE.\n" +
                             c.body +
                             "       P-END.\n"
                             "           EXIT.\n";
    const Planned p = plan_text(text);
    const std::int64_t line = line_of(text, "DISPLAY 'B-THEN'");
    for (const char* arm : {"THEN", "ELSE"})
      for (const std::string& got : outcomes_of(p, line, arm))
        EXPECT_TRUE(reached(got)) << arm << ": " << got;
    if (!cobc) continue;
    korvane::testing::write_file_at(dir / (std::string(c.name) + ".dat"), "-----\n");
    const auto built = korvane::testing::cobc(dir, c.name, text, "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    expect_claimed_arms_run(p, dir, c.name, {{branch_at(p, line), "B"}}, c.name);
  }
}

// A CALL of a program of the same file may write the GLOBAL items that
// program (and what it calls) writes, and any called program may write the
// EXTERNAL items it declares too: no row supplies what they write, so an
// arm testing such an item after the CALL is steered by no witness. A
// sibling program's own items, and GLOBAL items the called code leaves
// alone, hold what the row gave them. cobc runs each program on a record
// of 'Y's: where the called code writes W-A, its ELSE arm runs.
TEST(NestedArmPaths, ArmsTestingWhatACalledProgramOfTheFileMayWriteAreLeftUnknown) {
  struct Case {
    const char* name;
    const char* shared;   // GLOBAL or EXTERNAL, on W-REC
    const char* nested;   // programs inside the caller
    const char* sibling;  // programs after it
    bool written;
  };
  const std::string setter =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. NSET.\n"
      "       PROCEDURE DIVISION.\n"
      "           MOVE 'Q' TO W-A\n"
      "           GOBACK.\n"
      "       END PROGRAM NSET.\n";
  const std::string relay =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. NSET.\n"
      "       PROCEDURE DIVISION.\n"
      "           CALL 'NDEEP'\n"
      "           GOBACK.\n"
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. NDEEP.\n"
      "       PROCEDURE DIVISION.\n"
      "           MOVE 'Q' TO W-A\n"
      "           GOBACK.\n"
      "       END PROGRAM NDEEP.\n"
      "       END PROGRAM NSET.\n";
  const std::string other_field =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. NSET.\n"
      "       PROCEDURE DIVISION.\n"
      "           MOVE 'Q' TO W-B\n"
      "           GOBACK.\n"
      "       END PROGRAM NSET.\n";
  auto sibling = [](const char* shared) {
    return std::string(
               "       IDENTIFICATION DIVISION.\n"
               "       PROGRAM-ID. NSET.\n"
               "       DATA DIVISION.\n"
               "       WORKING-STORAGE SECTION.\n"
               "       01 W-REC ") +
           shared +
           ".\n"
           "           05 W-A PIC X.\n"
           "           05 W-B PIC X.\n"
           "       PROCEDURE DIVISION.\n"
           "           MOVE 'Q' TO W-A\n"
           "           GOBACK.\n"
           "       END PROGRAM NSET.\n";
  };
  const std::string own_storage = sibling("");
  const std::string external = sibling("EXTERNAL");
  const std::vector<Case> cases = {
      {"gldirect", "GLOBAL", setter.c_str(), "", true},
      {"glrelay", "GLOBAL", relay.c_str(), "", true},
      {"glother", "GLOBAL", other_field.c_str(), "", false},
      {"glsib", "GLOBAL", "", own_storage.c_str(), false},
      {"extsib", "EXTERNAL", "", external.c_str(), true},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-called-writes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text =
        "       IDENTIFICATION DIVISION.\n"
        "       PROGRAM-ID. CALLER.\n"
        "       ENVIRONMENT DIVISION.\n"
        "       INPUT-OUTPUT SECTION.\n"
        "       FILE-CONTROL.\n"
        "           SELECT IN-FILE ASSIGN TO '" +
        std::string(c.name) +
        ".dat'\n"
        "               ORGANIZATION IS LINE SEQUENTIAL.\n"
        "       DATA DIVISION.\n"
        "       FILE SECTION.\n"
        "       FD IN-FILE.\n"
        "       01 IN-REC PIC XX.\n"
        "       WORKING-STORAGE SECTION.\n"
        "       01 W-REC " +
        c.shared +
        ".\n"
        "           05 W-A PIC X.\n"
        "           05 W-B PIC X.\n"
        "       PROCEDURE DIVISION.\n"
        "       MAIN-PARA.\n"
        "           OPEN INPUT IN-FILE\n"
        "           READ IN-FILE INTO W-REC END-READ\n"
        "           CALL 'NSET'\n"
        "           IF W-A = 'Y' DISPLAY 'A-THEN' ELSE DISPLAY 'A-ELSE' END-IF\n"
        "           CLOSE IN-FILE\n"
        "           STOP RUN.\n" +
        c.nested + "       END PROGRAM CALLER.\n" + c.sibling;
    const Planned p = plan_text(text);
    for (const char* arm : {"THEN", "ELSE"}) {
      for (const std::string& got : outcomes_of(p, line_of(text, "IF W-A = 'Y'"), arm)) {
        if (c.written)
          EXPECT_EQ(got,
                    "missed: unknown: W-REC.W-A may be written before its test on the way "
                    "to this arm")
              << arm;
        else
          EXPECT_TRUE(reached(got)) << arm << ": " << got;
      }
    }
    if (!cobc) continue;
    const auto built = korvane::testing::cobc(dir, c.name, text, "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    const std::string output = run_on_record(dir, c.name, "YY");
    EXPECT_NE(output.find(c.written ? "A-ELSE" : "A-THEN"), std::string::npos) << output;
  }
}

// A priming READ in a performed section that an EXIT SECTION may leave early
// still finds a record when the file has two (one read before it): the skip goes on at the
// section's end, where the PERFORM of the section returns, as an EXIT
// PARAGRAPH goes on at its paragraph's end. The loop after it surely runs,
// and its arms join the scenarios before it. Performed by its paragraphs
// (its first alone, or THRU its last), the section's end lies past the
// PERFORM's return: the loop may not run, and its arms stand alone. cobc
// runs every scenario's record: each arm it claims runs.
TEST(LoopArms, APrimingReadPastAnExitSectionStillEntersTheLoop) {
  struct Case {
    const char* name;
    const char* perform;
    const char* skip;
    bool entered;
  };
  const std::vector<Case> cases = {
      {"xsect", "PRIME-SEC", "EXIT SECTION", true},
      {"xpara", "PRIME-SEC", "EXIT PARAGRAPH", true},
      {"xthru", "PRIME-1 THRU PRIME-2", "EXIT SECTION", false},
      {"xfirst", "PRIME-1", "EXIT SECTION", false},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-exit-section");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = in_file_program_head("XSECT", c.name) +
                             "           05 IN-A PIC X.\n"
                             "           05 IN-B PIC X.\n"
                             "           05 IN-C PIC XXX.\n"
                             "       WORKING-STORAGE SECTION.\n"
                             "       01 WS-S PIC X VALUE 'N'.\n"
                             "       01 WS-T PIC X VALUE 'N'.\n"
                             "       PROCEDURE DIVISION.\n"
                             "       MAIN-SEC SECTION.\n"
                             "       MAIN-PARA.\n"
                             "           OPEN INPUT IN-FILE\n"
                             "           READ IN-FILE\n"
                             "           IF IN-C = 'YYY' DISPLAY 'C-THEN'\n"
                             "           ELSE DISPLAY 'C-ELSE' END-IF\n"
                             "           PERFORM " +
                             c.perform +
                             "\n"
                             "           PERFORM UNTIL WS-S = 'Y'\n"
                             "               IF IN-B = 'Y' DISPLAY 'B-THEN'\n"
                             "               ELSE DISPLAY 'B-ELSE' END-IF\n"
                             "               MOVE 'Y' TO WS-S\n"
                             "           END-PERFORM\n"
                             "           CLOSE IN-FILE\n"
                             "           STOP RUN.\n"
                             "       PRIME-SEC SECTION.\n"
                             "       PRIME-1.\n"
                             "           READ IN-FILE AT END MOVE 'Y' TO WS-S END-READ\n"
                             "           IF IN-A = 'Q' " +
                             c.skip +
                             " END-IF\n"
                             "           MOVE 'Z' TO WS-T.\n"
                             "       PRIME-2.\n"
                             "           EXIT.\n";
    const Planned p = plan_text(text, 2);
    const std::int64_t line = line_of(text, "IF IN-B = 'Y'");
    for (const char* arm : {"THEN", "ELSE"}) {
      for (const std::string& got : outcomes_of(p, line, arm)) {
        if (c.entered)
          EXPECT_EQ(got.rfind("merged into ", 0), 0u) << arm << ": " << got;
        else
          EXPECT_EQ(got, "targeted") << arm;
      }
    }
    if (!cobc) continue;
    const auto built = korvane::testing::cobc(dir, c.name, text, "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    // Each scenario's record, twice: the READ before the PERFORM and the
    // priming READ each find one.
    const std::string branch = branch_at(p, line);
    for (const auto& s : p.plan.scenarios) {
      const std::string record = record_of(s).substr(0, 5);
      korvane::testing::write_file_at(dir / (std::string(c.name) + ".dat"),
                                      record + "\n" + record + "\n");
      const std::string q = "'";
      const int status = std::system(
          ("cd " + q + dir.string() + q + " && ./" + c.name + " >run.out 2>&1").c_str());
      EXPECT_EQ(status, 0) << record;
      const std::string output = korvane::testing::read_whole(dir / "run.out");
      for (const auto& key : s.arm_keys) {
        if (key.rfind(branch + "/", 0) != 0) continue;
        const std::string shown = "B-" + key.substr(branch.size() + 1, 4);
        EXPECT_NE(output.find(shown), std::string::npos)
            << s.intent << " with record " << record << " ran:\n"
            << output;
      }
    }
  }
}

// A paragraph reached only by falling in from one a GO TO jumps to: the
// run gets there through the jump's arm and past the staying arms of the
// paragraph jumped to (P-TWO leaves on IN-D = 'Q'), inside a performed
// range or in a run that falls on to the program's end. Where the jump's
// paragraph lies in a performed range that ends before the fall (PERFORM
// P-TWO returns at its end), no known way gets there: the arms are missed,
// not claimed for any scenario. cobc runs every scenario's record: each
// arm it claims runs.
TEST(NestedArmPaths, ArmsPastAParagraphAJumpReachesTakeTheJump) {
  struct Case {
    const char* name;
    const char* main;     // MAIN-PARA after its READ, up to P-TWO
    const char* end;      // P-END's statements
    const char* outcome;  // "reached" or the start of the B arms' reason
  };
  const std::vector<Case> cases = {
      {"jprange",
       "           PERFORM P-ONE THRU P-END\n"
       "           CLOSE IN-FILE\n"
       "           STOP RUN.\n"
       "       P-ONE.\n"
       "           IF IN-A = 'G' GO TO P-TWO END-IF\n"
       "           GO TO P-END.\n",
       "           EXIT.\n", "reached"},
      {"jpmain",
       "           IF IN-A = 'G' GO TO P-TWO END-IF\n"
       "           CLOSE IN-FILE\n"
       "           STOP RUN.\n",
       "           CLOSE IN-FILE STOP RUN.\n", "reached"},
      {"jpreturn",
       "           IF IN-A = 'G' GO TO P-TWO END-IF\n"
       "           PERFORM P-TWO\n"
       "           CLOSE IN-FILE\n"
       "           STOP RUN.\n",
       "           CLOSE IN-FILE STOP RUN.\n",
       "missed: unknown: the run may leave the paragraph before P-THREE"},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-jump-fall");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = five_field_program_head("JPFALL", c.name) + c.main +
                             "       P-TWO.\n"
                             "           IF IN-D = 'Q' GO TO P-END END-IF.\n"
                             "       P-THREE.\n"
                             "           IF IN-B = 'Y' DISPLAY 'B-THEN'\n"
                             "           ELSE DISPLAY 'B-ELSE' END-IF.\n"
                             "       P-END.\n" +
                             c.end;
    const Planned p = plan_text(text);
    const std::int64_t line = line_of(text, "IF IN-B = 'Y'");
    for (const char* arm : {"THEN", "ELSE"}) {
      for (const std::string& got : outcomes_of(p, line, arm)) {
        if (std::string(c.outcome) == "reached")
          EXPECT_TRUE(reached(got)) << arm << ": " << got;
        else
          EXPECT_EQ(got.rfind(c.outcome, 0), 0u) << arm << ": " << got;
      }
    }
    if (!cobc) continue;
    const auto built = korvane::testing::cobc(dir, c.name, text, "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    expect_claimed_arms_run(p, dir, c.name, {{branch_at(p, line), "B"}}, c.name);
  }
}

// A level-66 RENAMES is compared as the bytes it spans: one field's bytes
// as that field (text or number), a run of text fields as one text split
// at the fields. A run holding a number, or a RENAMES of a record with an
// OCCURS DEPENDING ON table (which cobc lays out past the record's end),
// stays untranslated. cobc runs every scenario's record: each arm it
// claims runs.
TEST(TextTests, RenamesAreComparedAsTheFieldsTheySpan) {
  struct Case {
    const char* name;
    const char* renames;  // the level-66 entry R
    const char* test;     // the IF on R
    bool planned;         // else both arms are missed as not translated
    const char* table = "";
  };
  const std::vector<Case> cases = {
      {"rnone", "RENAMES IN-B", "R = 'QQ'", true},
      {"rthru", "RENAMES IN-A THRU IN-B", "R = 'XYZW'", true},
      {"rorder", "RENAMES IN-A THRU IN-B", "R > 'XY'", true},
      {"rnum", "RENAMES IN-N", "R > 3", true},
      {"rmixed", "RENAMES IN-B THRU IN-N", "R = 'QQ5'", false},
      {"rodo", "RENAMES IN-A THRU IN-B", "R = 'XYZW'", false,
       "           05 IN-T PIC X OCCURS 1 TO 3 DEPENDING ON IN-N.\n"},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-renames");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = in_file_program_head("RENRUN", c.name) +
                             "           05 IN-A PIC X(2).\n"
                             "           05 IN-B PIC X(2).\n"
                             "           05 IN-N PIC 9.\n" +
                             c.table + "       66 R " + c.renames +
                             ".\n"
                             "       PROCEDURE DIVISION.\n"
                             "       MAIN-PARA.\n"
                             "           OPEN INPUT IN-FILE\n"
                             "           READ IN-FILE\n"
                             "           IF " +
                             c.test +
                             " DISPLAY 'R-THEN' ELSE DISPLAY 'R-ELSE' END-IF\n"
                             "           CLOSE IN-FILE\n"
                             "           STOP RUN.\n";
    const Planned p = plan_text(text);
    const std::int64_t line = line_of(text, "           IF ");
    for (const char* arm : {"THEN", "ELSE"}) {
      for (const std::string& got : outcomes_of(p, line, arm)) {
        if (c.planned)
          EXPECT_TRUE(reached(got)) << arm << ": " << got;
        else
          EXPECT_NE(got.find("not translated"), std::string::npos) << arm << ": " << got;
      }
    }
    if (!cobc) continue;
    const auto built = korvane::testing::cobc(dir, c.name, text, "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    const std::vector<std::pair<const char*, std::size_t>> columns = {
        {"IN-REC.IN-A", 2}, {"IN-REC.IN-B", 2}, {"IN-REC.IN-N", 1}};
    for (const auto& s : p.plan.scenarios) {
      if (s.arm_keys.empty()) continue;
      std::string record;
      for (const auto& [field, width] : columns) {
        std::string value(width, field == std::string("IN-REC.IN-N") ? '0' : '-');
        for (const auto& [name, witness] : s.witnesses)
          if (name == field) value = witness;
        value.resize(width, ' ');
        record += value;
      }
      const std::string output = run_on_record(dir, c.name, record);
      for (const auto& key : s.arm_keys) {
        const std::string arm = key.substr(0, key.find('#'));
        const std::string shown = "R-" + arm.substr(arm.rfind('/') + 1);
        EXPECT_NE(output.find(shown + "\n"), std::string::npos)
            << s.intent << " with record '" << record << "' ran:\n"
            << output;
      }
    }
  }
}

// The ELSE of a level-88 with ranges on a text field takes a value outside
// every range and apart from every single value, in both collating orders
// (below a range's low end or above its high end). Ranges that letters and
// digits order differently (EBCDIC puts letters first) leave ways in that
// no text takes under both: the arm stays missed; so does a range from a
// figurative constant. cobc runs every scenario's record: each arm it
// claims runs.
TEST(TextTests, NegatedConditionNamesWithRangesTakeAValueOutsideThem) {
  struct Case {
    const char* name;
    const char* field;   // IN-A's PICTURE
    const char* values;  // the VALUE phrase of A-ON
    const char* missed;  // the ELSE arms' reason, or null when planned
  };
  const std::vector<Case> cases = {
      {"nrange", "X", "'A' THRU 'C', 'X'", nullptr},
      {"nalpha", "A", "'A' THRU 'M' 'Z'", nullptr},
      {"ntwo", "X(2)", "'AA' THRU 'CZ' 'MA' THRU 'PZ' 'XX'", nullptr},
      {"norder", "X(2)", "'AA' THRU 'ZZ' '00' THRU '99'", "no text meets"},
      {"nfig", "X", "LOW-VALUE THRU 'C'", "with an open range"},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-negated-ranges");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = in_file_program_head("NEGRUN", c.name) + "           05 IN-A PIC " +
                             c.field +
                             ".\n"
                             "              88 A-ON VALUE " +
                             c.values +
                             ".\n"
                             "       PROCEDURE DIVISION.\n"
                             "       MAIN-PARA.\n"
                             "           OPEN INPUT IN-FILE\n"
                             "           READ IN-FILE\n"
                             "           IF A-ON DISPLAY 'A-THEN' ELSE DISPLAY 'A-ELSE' END-IF\n"
                             "           CLOSE IN-FILE\n"
                             "           STOP RUN.\n";
    const Planned p = plan_text(text);
    const std::int64_t line = line_of(text, "IF A-ON");
    for (const std::string& got : outcomes_of(p, line, "THEN")) EXPECT_TRUE(reached(got)) << got;
    for (const std::string& got : outcomes_of(p, line, "ELSE")) {
      if (c.missed)
        EXPECT_NE(got.find(c.missed), std::string::npos) << got;
      else
        EXPECT_TRUE(reached(got)) << got;
    }
    if (!cobc) continue;
    const auto built = korvane::testing::cobc(dir, c.name, text, "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    for (const auto& s : p.plan.scenarios) {
      if (s.arm_keys.empty()) continue;
      std::string record = "--";
      for (const auto& [name, witness] : s.witnesses)
        if (name == "IN-REC.IN-A") record = witness;
      const std::string output = run_on_record(dir, c.name, record);
      for (const auto& key : s.arm_keys) {
        const std::string arm = key.substr(0, key.find('#'));
        const std::string shown = "A-" + arm.substr(arm.rfind('/') + 1);
        EXPECT_NE(output.find(shown + "\n"), std::string::npos)
            << s.intent << " with record '" << record << "' ran:\n"
            << output;
      }
    }
  }
}

namespace {

std::string flag_program(const std::string& stem, const std::vector<std::string>& procedure) {
  return "       IDENTIFICATION DIVISION.\n"
         "       PROGRAM-ID. FLAGW.\n"
         "       ENVIRONMENT DIVISION.\n"
         "       INPUT-OUTPUT SECTION.\n"
         "       FILE-CONTROL.\n"
         "           SELECT IN-FILE ASSIGN TO '" +
         stem +
         ".dat'\n"
         "               ORGANIZATION IS LINE SEQUENTIAL.\n"
         "       DATA DIVISION.\n"
         "       FILE SECTION.\n"
         "       FD IN-FILE.\n"
         "       01 IN-REC.\n"
         "           05 IN-A PIC X.\n"
         "           05 IN-B PIC X.\n"
         "       WORKING-STORAGE SECTION.\n"
         "       01 WS-F PIC 99 VALUE 0.\n"
         "           88 F-ONE VALUE 1.\n"
         "           88 F-TWO VALUE 2 3.\n"
         "       01 WS-T PIC X(3) VALUE SPACES.\n"
         "           88 T-BIG VALUE 'BIG'.\n"
         "       01 WS-U PIC X VALUE 'N'.\n"
         "       01 WS-C PIC X.\n"
         "       PROCEDURE DIVISION.\n"
         "       MAIN-PARA.\n"
         "           OPEN INPUT IN-FILE\n"
         "           READ IN-FILE\n" +
         join_lines(procedure) +
         "           CLOSE IN-FILE\n"
         "           STOP RUN.\n"
         "       BUMP-F.\n"
         "           ADD 1 TO WS-F.\n";
}

}  // namespace

// A flag the IF or EVALUATE just before the test sets in its arms (a MOVE
// of a literal, a SET TO TRUE, as the arm's last write to it): an arm of
// the test is reached through an arm of that branch whose value meets it,
// and stays missed where no way leaves such a value or something after
// may change it. A field nothing writes holds its VALUE all through the
// run, and so does one no way from the start of the run to the test writes
// (a counter added to only after it); a write on some way in (a PERFORM
// before it or before the arm that holds it, a loop round it, a CALL, a
// write earlier in its arm) leaves it unknown, and a jump back round it
// takes the run there with each value in turn.
// Each scenario's record, run under cobc, displays the arms it claims.
TEST(TopArmPaths, FlagsSetByTheBranchBeforeTheTestAreReachedThroughItsArms) {
  struct Case {
    const char* name;
    std::vector<std::string> procedure;  // the test's line holds 'T-THEN'
    const char* then_outcome;            // "" reached, else a part of the missed reason
    const char* else_outcome;
  };
  const char* written = "WS-F may be written before its test";
  const char* tested = "           IF F-ONE DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF";
  const char* counted = "           IF WS-F > 0 DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF";
  const std::vector<Case> cases = {
      {"a MOVE in each arm",
       {"           IF IN-A = 'Y' MOVE 1 TO WS-F ELSE MOVE 2 TO WS-F END-IF", tested},
       "",
       ""},
      {"MOVEs in nested arms",
       {"           IF IN-A = 'Y' MOVE 1 TO WS-F",
        "           ELSE IF IN-B = 'Y' MOVE 3 TO WS-F ELSE MOVE 0 TO WS-F",
        "           END-IF END-IF",
        "           IF F-TWO DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       "",
       ""},
      {"a SET TO TRUE and a MOVE of SPACES",
       {"           IF IN-A = 'Y' SET T-BIG TO TRUE", "           ELSE MOVE SPACES TO WS-T END-IF",
        "           IF T-BIG DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       "",
       ""},
      {"the arms of an EVALUATE",
       {"           EVALUATE IN-A WHEN 'Y' MOVE 1 TO WS-F", "           WHEN OTHER MOVE 2 TO WS-F",
        "           END-EVALUATE",
        "           IF WS-F > 1 DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       "",
       ""},
      {"an arm that leaves the field as it was",
       {"           IF IN-A = 'Y' MOVE 1 TO WS-F END-IF", tested},
       "",
       written},
      {"a write between the branch and the test",
       {"           IF IN-A = 'Y' MOVE 1 TO WS-F ELSE MOVE 2 TO WS-F END-IF",
        "           ADD 1 TO WS-F", tested},
       written,
       written},
      {"a paragraph performed after the MOVE in an arm",
       {"           IF IN-A = 'Y' MOVE 1 TO WS-F PERFORM BUMP-F", "           ELSE MOVE 2 TO WS-F",
        "           END-IF", tested},
       written,
       ""},
      // cobc keeps 23 of the 123: a value cut to fit is not claimed.
      {"a literal the field cannot hold",
       {"           IF IN-A = 'Y' MOVE 123 TO WS-F ELSE MOVE 0 TO WS-F END-IF",
        "           IF WS-F = 23 DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       written,
       ""},
      {"an input field moved in one arm",
       {"           IF IN-A = 'Y' MOVE IN-B TO WS-T", "           ELSE MOVE 'BIG' TO WS-T END-IF",
        "           IF T-BIG DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       "",
       "WS-T may be written before its test"},
      {"a test of the flag and of an input field",
       {"           IF IN-A = 'Y' MOVE 1 TO WS-F ELSE MOVE 2 TO WS-F END-IF",
        "           IF F-ONE AND IN-B = 'Y' DISPLAY 'T-THEN'",
        "           ELSE DISPLAY 'T-ELSE' END-IF"},
       written,
       ""},
      {"an input field copied just before the test",
       {"           MOVE IN-A TO WS-C",
        "           IF WS-C = 'Y' DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       "",
       ""},
      {"an input field copied into a longer field",
       {"           MOVE IN-A TO WS-T",
        "           IF WS-T = 'Y' DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       "WS-T may be written before its test",
       "WS-T may be written before its test"},
      {"an input field written before it is copied",
       {"           MOVE 'N' TO IN-A", "           MOVE IN-A TO WS-C",
        "           IF WS-C = 'Y' DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       "WS-C may be written before its test",
       "WS-C may be written before its test"},
      {"a field nothing writes",
       {"           IF WS-U = 'N' DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       "",
       "condition can never hold"},
      {"a counter tested before its only ADD",
       {counted, "           ADD 1 TO WS-F"},
       "condition can never hold",
       ""},
      {"a counter a paragraph performed after the test adds to",
       {counted, "           PERFORM BUMP-F"},
       "condition can never hold",
       ""},
      {"a counter added to before the test",
       {"           PERFORM BUMP-F", counted},
       written,
       written},
      {"a counter added to in a loop round the test",
       {"           PERFORM 2 TIMES", counted, "           ADD 1 TO WS-F",
        "           END-PERFORM"},
       written,
       written},
      {"a counter a jump back to the test adds to",
       {"           GO TO TEST-PARA.", "       TEST-PARA.", counted, "           ADD 1 TO WS-F",
        "           IF WS-F < 2 GO TO TEST-PARA END-IF"},
       "",
       ""},
      {"a counter a CALL before the test may write",
       {"           CALL 'NOPROG' USING WS-F", counted, "           ADD 1 TO WS-F"},
       written,
       written},
      {"a counter added to before the arm that holds the test",
       {"           PERFORM BUMP-F", "           IF IN-A = 'Y'", counted, "           END-IF"},
       written,
       written},
      {"a counter added to earlier in the arm that holds the test",
       {"           IF IN-A = 'Y' ADD 1 TO WS-F", counted, "           END-IF"},
       "WS-F may be written between",
       "WS-F may be written between"},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-flag-arms");
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::string stem = "flagw" + std::to_string(k);
    const std::string text = flag_program(stem, c.procedure);
    const Planned p = plan_text(text);
    const std::int64_t line = line_of(text, "'T-THEN'");
    const std::string test_branch = branch_at(p, line);
    expect_then_else(p, line, c.then_outcome, c.else_outcome);
    if (!cobc) continue;
    const auto built = korvane::testing::cobc(dir, stem, text, "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    for (const auto& s : p.plan.scenarios) {
      std::string record = "--";
      for (const auto& [name, witness] : s.witnesses) {
        if (name == "IN-REC.IN-A") record[0] = witness.empty() ? ' ' : witness[0];
        if (name == "IN-REC.IN-B") record[1] = witness.empty() ? ' ' : witness[0];
      }
      std::string output;
      for (const auto& key : s.arm_keys) {
        if (key.rfind(test_branch + "/", 0) != 0) continue;
        if (output.empty()) output = run_on_record(dir, stem, record);
        const std::string arm = key.substr(test_branch.size() + 1, 4);
        EXPECT_NE(output.find("T-" + arm + "\n"), std::string::npos)
            << s.intent << " with record '" << record << "' ran:\n"
            << output;
      }
    }
  }
}

namespace {

// A program reading IN-FILE in READ-PARA, performed once before a loop and
// then until the end of the file; `read` is the READ statement and what
// follows it in READ-PARA (the test's line holds 'T-THEN'), `declarations`
// the flag's, `main` statements run before the first READ.
std::string end_flag_program(const std::string& stem, const std::string& declarations,
                             const std::vector<std::string>& main,
                             const std::vector<std::string>& read) {
  return "       IDENTIFICATION DIVISION.\n"
         "       PROGRAM-ID. EOFFLAG.\n"
         "       ENVIRONMENT DIVISION.\n"
         "       INPUT-OUTPUT SECTION.\n"
         "       FILE-CONTROL.\n"
         "           SELECT IN-FILE ASSIGN TO '" +
         stem +
         ".dat'\n"
         "               ORGANIZATION IS LINE SEQUENTIAL\n"
         "               FILE STATUS IS WS-FS.\n"
         "       DATA DIVISION.\n"
         "       FILE SECTION.\n"
         "       FD IN-FILE.\n"
         "       01 IN-REC.\n"
         "           05 IN-A PIC X.\n"
         "           05 IN-B PIC X.\n"
         "       WORKING-STORAGE SECTION.\n"
         "       01 WS-FS PIC XX.\n" +
         declarations +
         "       PROCEDURE DIVISION.\n"
         "       MAIN-PARA.\n"
         "           OPEN INPUT IN-FILE\n" +
         join_lines(main) +
         "           PERFORM READ-PARA\n"
         "           PERFORM READ-PARA UNTIL WS-FS NOT = '00'\n"
         "           CLOSE IN-FILE\n"
         "           STOP RUN.\n"
         "       READ-PARA.\n" +
         join_lines(read) + "           CONTINUE.\n";
}

// Plans `text` with its one READ site of IN-FILE at `read_line`, three
// records by default.
Planned plan_with_read_site(const std::string& text, std::int64_t read_line) {
  auto parsed = korvane::frontend::parse_cobol(text, "paths.cbl");
  for (const auto& e : parsed.errors) ADD_FAILURE() << e.text();
  korvane::analysis::ConstraintBoundaries sites;
  sites.rows = 3;
  sites.boundaries.push_back(
      {korvane::analysis::BoundaryCategory::READ, "IN-FILE", "READ-PARA", read_line});
  Planned p;
  p.index = gd::ProgramLayoutIndex::build(parsed.ast);
  gd::LayoutConstraintLookup lookup(*p.index);
  p.constraints = ConstraintExtractor().extract(*p.index->ast, lookup, &sites);
  const auto flow = korvane::analysis::program_flow::ProgramFlowAnalyzer().analyze(*p.index->ast);
  p.plan = gd::ScenarioPlanner().plan(p.constraints, flow);
  return p;
}

// Builds `text` under cobc and runs each scenario of `p` with its record
// count of IN-FILE (IN-A and IN-B from its witnesses): each arm of
// `test_branch` it claims displays 'T-THEN' or 'T-ELSE'.
void expect_claims_run_by_record_count(const Planned& p, const fs::path& dir,
                                       const std::string& stem, const std::string& text,
                                       const std::string& test_branch) {
  const auto built = korvane::testing::cobc(dir, stem, text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  for (const auto& s : p.plan.scenarios) {
    std::int64_t rows = 3;
    for (const auto& q : s.sequence_constraints)
      if (q.boundary.key == "IN-FILE" && q.length) rows = *q.length;
    std::string record = "--";
    for (const auto& [name, witness] : s.witnesses) {
      if (name == "IN-REC.IN-A") record[0] = witness.empty() ? ' ' : witness[0];
      if (name == "IN-REC.IN-B") record[1] = witness.empty() ? ' ' : witness[0];
    }
    std::string file;
    for (std::int64_t r = 0; r < rows; ++r) file += record + "\n";
    korvane::testing::write_file_at(dir / (stem + ".dat"), file);
    const std::string q = "'";
    ASSERT_EQ(
        std::system(("cd " + q + dir.string() + q + " && ./" + stem + " >run.out 2>&1").c_str()),
        0);
    const std::string output = korvane::testing::read_whole(dir / "run.out");
    for (const auto& key : s.arm_keys) {
      if (key.rfind(test_branch + "/", 0) != 0) continue;
      const std::string arm = key.substr(test_branch.size() + 1, 4);
      EXPECT_NE(output.find("T-" + arm + "\n"), std::string::npos)
          << s.intent << " with " << rows << " records '" << record << "' ran:\n"
          << output;
    }
  }
}

}  // namespace

// A flag the READ just before the test sets by whether the file is at its
// end (a MOVE or SET TO TRUE in AT END, with NOT AT END setting another
// value or the flag kept at its VALUE, which every other write sets
// again), or the file's FILE STATUS: the arm that needs the end-of-file
// value is reached by a scenario handing out no records, the other by one
// handing out records. The arm stays missed where the value before the
// READ is not plain (no VALUE, another value written elsewhere, a group
// cleared), where the file is read by two READs, or where the AT END
// leaves the paragraph. cobc runs each scenario with its record count:
// each arm it claims runs.
TEST(TopArmPaths, FlagsSetByTheReadBeforeTheTestAreReachedByTheRecordCount) {
  struct Case {
    const char* name;
    const char* declarations;
    std::vector<std::string> main;
    std::vector<std::string> read;
    const char* then_outcome;  // "" reached, else a part of the missed reason
    const char* else_outcome;
  };
  const char* flag =
      "       01 WS-EOF PIC X VALUE 'N'.\n"
      "           88 END-OF-FILE VALUE 'Y'.\n";
  const char* bare_flag =
      "       01 WS-EOF PIC X.\n"
      "           88 END-OF-FILE VALUE 'Y'.\n";
  const char* grouped =
      "       01 WS-FLAGS.\n"
      "           05 WS-EOF PIC X VALUE 'N'.\n"
      "               88 END-OF-FILE VALUE 'Y'.\n";
  const std::string at_end = "           READ IN-FILE AT END MOVE 'Y' TO WS-EOF END-READ";
  const std::string not_end =
      "           IF NOT END-OF-FILE DISPLAY 'T-THEN'\n"
      "           ELSE DISPLAY 'T-ELSE' END-IF";
  const char* written = "WS-EOF may be written before its test";
  const std::vector<Case> cases = {
      {"a MOVE in AT END and the flag's VALUE", flag, {}, {at_end, not_end}, "", ""},
      {"a SET TO TRUE and a test of the value",
       flag,
       {},
       {"           READ IN-FILE AT END SET END-OF-FILE TO TRUE END-READ",
        "           IF WS-EOF = 'Y' DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       "",
       ""},
      {"both phrases set the flag",
       bare_flag,
       {},
       {"           READ IN-FILE AT END MOVE 'Y' TO WS-EOF",
        "           NOT AT END MOVE 'N' TO WS-EOF END-READ", not_end},
       "",
       ""},
      {"the flag set to its VALUE before the loop",
       flag,
       {"           MOVE 'N' TO WS-EOF"},
       {at_end, not_end},
       "",
       ""},
      {"an input field tested beside the flag",
       flag,
       {},
       {at_end, "           IF END-OF-FILE OR IN-A = 'Y' DISPLAY 'T-THEN'",
        "           ELSE DISPLAY 'T-ELSE' END-IF"},
       "",
       ""},
      {"the file's FILE STATUS",
       flag,
       {},
       {"           READ IN-FILE",
        "           IF WS-FS = '10' DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       "",
       ""},
      {"a FILE STATUS the READ does not give",
       flag,
       {},
       {"           READ IN-FILE",
        "           IF WS-FS = '23' DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       "WS-FS is set by the READ before its test",
       ""},
      {"no VALUE and nothing in NOT AT END", bare_flag, {}, {at_end, not_end}, written, written},
      {"another value written before the loop",
       flag,
       {"           MOVE 'X' TO WS-EOF"},
       {at_end, not_end},
       written,
       written},
      {"the flag's group cleared",
       grouped,
       {"           INITIALIZE WS-FLAGS"},
       {at_end, not_end},
       "WS-FLAGS.WS-EOF may be written",
       "WS-FLAGS.WS-EOF may be written"},
      {"a second READ of the file",
       flag,
       {"           READ IN-FILE END-READ"},
       {at_end, not_end},
       written,
       written},
      {"an AT END that leaves the paragraph",
       flag,
       {},
       {"           READ IN-FILE AT END MOVE 'Y' TO WS-EOF", "           GO TO EXIT-PARA END-READ",
        not_end, "           CONTINUE.", "       EXIT-PARA."},
       written,
       written},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-read-end-arms");
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::string stem = "eofflag" + std::to_string(k);
    const std::string text = end_flag_program(stem, c.declarations, c.main, c.read);
    // The inventory's READ site: the READ in READ-PARA, after any in MAIN-PARA.
    const int reads_in_main =
        static_cast<int>(std::count_if(c.main.begin(), c.main.end(), [](const std::string& l) {
          return l.find("READ IN-FILE") != std::string::npos;
        }));
    const Planned p = plan_with_read_site(text, line_of(text, "READ IN-FILE", reads_in_main + 1));
    const std::int64_t line = line_of(text, "'T-THEN'");
    expect_then_else(p, line, c.then_outcome, c.else_outcome);
    if (cobc) expect_claims_run_by_record_count(p, dir, stem, text, branch_at(p, line));
  }
}

namespace {

// A program whose MAIN-PARA opens IN-FILE and runs `main` (the test's line
// holds 'T-THEN'), followed by the paragraphs `rest`; `organization` is the
// SELECT's clauses after ASSIGN, `declarations` its WORKING-STORAGE.
std::string performed_read_program(const std::string& stem, const std::string& organization,
                                   const std::string& declarations,
                                   const std::vector<std::string>& main,
                                   const std::vector<std::string>& rest) {
  return "       IDENTIFICATION DIVISION.\n"
         "       PROGRAM-ID. READPARA.\n"
         "       ENVIRONMENT DIVISION.\n"
         "       INPUT-OUTPUT SECTION.\n"
         "       FILE-CONTROL.\n"
         "           SELECT IN-FILE ASSIGN TO '" +
         stem + ".dat'\n" + organization +
         "               FILE STATUS IS WS-FS.\n"
         "       DATA DIVISION.\n"
         "       FILE SECTION.\n"
         "       FD IN-FILE.\n"
         "       01 IN-REC.\n"
         "           05 IN-A PIC X.\n"
         "           05 IN-B PIC X.\n"
         "       WORKING-STORAGE SECTION.\n" +
         declarations +
         "       PROCEDURE DIVISION.\n"
         "       MAIN-PARA.\n"
         "           OPEN INPUT IN-FILE\n" +
         join_lines(main) +
         "           CLOSE IN-FILE\n"
         "           STOP RUN.\n" +
         join_lines(rest);
}

}  // namespace

// The end-of-file rule followed into a PERFORM just before the test: the
// paragraph or THRU range it runs once (or a paragraph it performs so)
// ends its writes to the flag with the file's only READ, whose AT END sets
// it. The arm stays missed where another paragraph writes the flag, where
// the range writes it after the READ or where the PERFORM runs it more than
// once. A FILE STATUS made of two one-character fields is told byte by
// byte; a READ by key of a file accessed at random takes no part. cobc runs
// each scenario of a sequential file with its record count: each arm it
// claims runs.
TEST(TopArmPaths, FlagsSetByAPerformedReadAreReachedByTheRecordCount) {
  struct Case {
    const char* name;
    const char* organization;
    const char* declarations;
    std::vector<std::string> main;
    std::vector<std::string> rest;
    const char* then_outcome;  // "" reached, else a part of the missed reason
    const char* else_outcome;
    bool no_records;  // an arm is claimed by a scenario handing out no records
  };
  const char* sequential = "               ORGANIZATION IS LINE SEQUENTIAL\n";
  const char* random =
      "               ORGANIZATION IS INDEXED ACCESS MODE IS RANDOM\n"
      "               RECORD KEY IS IN-A\n";
  const char* dynamic =
      "               ORGANIZATION IS INDEXED ACCESS MODE IS DYNAMIC\n"
      "               RECORD KEY IS IN-A\n";
  const char* flag =
      "       01 WS-FS PIC XX.\n"
      "       01 WS-EOF PIC X VALUE 'N'.\n"
      "           88 END-OF-FILE VALUE 'Y'.\n";
  const char* status_bytes =
      "       01 WS-FS.\n"
      "           05 WS-FS1 PIC X.\n"
      "           05 WS-FS2 PIC X.\n"
      "       01 WS-EOF PIC X VALUE 'N'.\n"
      "           88 END-OF-FILE VALUE 'Y'.\n";
  const std::string not_end =
      "           IF NOT END-OF-FILE DISPLAY 'T-THEN'\n"
      "           ELSE DISPLAY 'T-ELSE' END-IF";
  const std::vector<std::string> read_para = {
      "       READ-PARA.", "           READ IN-FILE AT END MOVE 'Y' TO WS-EOF END-READ."};
  auto with = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  const char* written = "WS-EOF may be written before its test";
  const std::vector<Case> cases = {
      {"a paragraph performed once",
       sequential,
       flag,
       {"           PERFORM READ-PARA", not_end},
       read_para,
       "",
       "",
       true},
      {"a THRU range ending in an EXIT paragraph",
       sequential,
       flag,
       {"           PERFORM READ-PARA THRU READ-EXIT", not_end},
       with(read_para, {"       READ-EXIT.", "           EXIT."}),
       "",
       "",
       true},
      {"a paragraph that performs the reading one",
       sequential,
       flag,
       {"           PERFORM GET-NEXT", not_end},
       with({"       GET-NEXT.", "           PERFORM READ-PARA."}, read_para),
       "",
       "",
       true},
      {"the flag written in another paragraph",
       sequential,
       flag,
       {"           PERFORM READ-PARA", not_end, "           PERFORM RESET-EOF"},
       with(read_para, {"       RESET-EOF.", "           MOVE 'X' TO WS-EOF."}),
       written,
       written,
       false},
      {"a write after the READ in the performed paragraph",
       sequential,
       flag,
       {"           PERFORM READ-PARA", not_end},
       with(read_para, {"           MOVE 'N' TO WS-EOF."}),
       written,
       written,
       false},
      {"a paragraph performed twice over",
       sequential,
       flag,
       {"           PERFORM READ-PARA 2 TIMES", not_end},
       read_para,
       written,
       written,
       false},
      {"the first byte of a FILE STATUS group",
       sequential,
       status_bytes,
       {"           PERFORM READ-PARA",
        "           IF WS-FS1 = '1' DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       read_para,
       "",
       "",
       true},
      {"the second byte of a FILE STATUS group",
       sequential,
       status_bytes,
       {"           PERFORM READ-PARA",
        "           IF WS-FS2 = '0' DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       read_para,
       "",
       "WS-FS.WS-FS2 is set by the READ before its test",
       false},
      {"a file read at random by its key",
       random,
       flag,
       {"           PERFORM READ-PARA",
        "           IF WS-FS = '10' DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       {"       READ-PARA.", "           READ IN-FILE."},
       "",
       "",
       false},
      {"a dynamic file read by its key",
       dynamic,
       flag,
       {"           PERFORM READ-PARA",
        "           IF WS-FS = '10' DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       {"       READ-PARA.", "           READ IN-FILE."},
       "",
       "",
       false},
      {"a dynamic file read NEXT in order",
       dynamic,
       flag,
       {"           PERFORM READ-PARA",
        "           IF WS-FS = '10' DISPLAY 'T-THEN' ELSE DISPLAY 'T-ELSE' END-IF"},
       {"       READ-PARA.", "           READ IN-FILE NEXT."},
       "",
       "",
       true},
  };
  const bool cobc = korvane::testing::cobc_available();
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-performed-read-arms");
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::string stem = "readpara" + std::to_string(k);
    const std::string text =
        performed_read_program(stem, c.organization, c.declarations, c.main, c.rest);
    const Planned p = plan_with_read_site(text, line_of(text, "READ IN-FILE"));
    const std::int64_t line = line_of(text, "'T-THEN'");
    expect_then_else(p, line, c.then_outcome, c.else_outcome);
    bool none_handed_out = false;
    for (const auto& s : p.plan.scenarios)
      for (const auto& q : s.sequence_constraints)
        none_handed_out = none_handed_out || (q.boundary.key == "IN-FILE" && q.length == 0);
    EXPECT_EQ(none_handed_out, c.no_records);
    // Records are written as a sequential file only.
    if (cobc && c.organization == sequential)
      expect_claims_run_by_record_count(p, dir, stem, text, branch_at(p, line));
  }
}
