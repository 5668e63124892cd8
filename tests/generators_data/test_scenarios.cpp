// The scenario planner's fixed families (empty input, error statuses,
// boundary values) and the mode that adds them.

#include "korvane/generators/data/scenarios.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/analysis/constraints.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/generators/data/boundary_inventory.hpp"
#include "korvane/generators/data/constraint_lookup.hpp"
#include "korvane/generators/data/scenarios_internal.hpp"

namespace gd = korvane::generators::data;
using korvane::analysis::BoundaryCategory;
using korvane::analysis::ConstraintExtractor;
using korvane::analysis::ConstraintReport;

namespace {

// Bundles a parsed program with the inputs the planner functions take. The tree and the layout
// index stay in the bundle because some tests run the extractor again over the same program. The
// unique_ptr makes the struct move-only, so load hands it out by value without a copy.
struct Planned {
  std::shared_ptr<korvane::models::CobolProgram> ast;
  std::unique_ptr<gd::ProgramLayoutIndex> index;
  gd::BoundaryReport boundaries;
  ConstraintReport constraints;
  korvane::analysis::program_flow::ProgramFlowReport flow;
};

// Each file differs in one respect. CUST-FILE is indexed, read and has a status field; RPT-FILE
// has a status field but is written; LOG-FILE is read but names no status field. The two CALLs set
// a literal program name against one held in a field. CUST-BAL is tested in two IFs and WS-AMT in
// one, which the boundary-value checks rely on.
const char* kProgram =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. FAMS.\n"
    "       ENVIRONMENT DIVISION.\n"
    "       INPUT-OUTPUT SECTION.\n"
    "       FILE-CONTROL.\n"
    "           SELECT CUST-FILE ASSIGN TO CUSTF\n"
    "               ORGANIZATION IS INDEXED ACCESS MODE IS DYNAMIC\n"
    "               RECORD KEY IS CUST-ID FILE STATUS IS WS-CUST-ST.\n"
    "           SELECT RPT-FILE ASSIGN TO RPTF FILE STATUS IS WS-RPT-ST.\n"
    "           SELECT LOG-FILE ASSIGN TO LOGF\n"
    "               ORGANIZATION IS INDEXED ACCESS MODE IS RANDOM\n"
    "               RECORD KEY IS LOG-ID.\n"
    "       DATA DIVISION.\n"
    "       FILE SECTION.\n"
    "       FD CUST-FILE.\n"
    "       01 CUST-REC.\n"
    "           05 CUST-ID PIC 9(5).\n"
    "           05 CUST-BAL PIC S9(5)V99.\n"
    "       FD RPT-FILE.\n"
    "       01 RPT-LINE PIC X(80).\n"
    "       FD LOG-FILE.\n"
    "       01 LOG-REC.\n"
    "           05 LOG-ID PIC 9(4).\n"
    "       WORKING-STORAGE SECTION.\n"
    "       01 WS-CUST-ST PIC XX.\n"
    "       01 WS-RPT-ST PIC XX.\n"
    "       01 WS-AMT PIC 9(5)V99.\n"
    "       01 WS-PGM PIC X(8).\n"
    "       PROCEDURE DIVISION.\n"
    "       MAIN-PARA.\n"
    "           OPEN INPUT CUST-FILE LOG-FILE OUTPUT RPT-FILE.\n"
    "           READ CUST-FILE AT END DISPLAY 'E' END-READ.\n"
    "           READ CUST-FILE KEY IS CUST-ID\n"
    "               INVALID KEY DISPLAY 'K'\n"
    "           END-READ.\n"
    "           READ LOG-FILE INVALID KEY DISPLAY 'L' END-READ.\n"
    "           IF CUST-BAL < 0 AND WS-AMT > 10 DISPLAY 'N' END-IF.\n"
    "           IF CUST-BAL > 100 DISPLAY 'H' END-IF.\n"
    "           WRITE RPT-LINE INVALID KEY DISPLAY 'W' END-WRITE.\n"
    "           DELETE CUST-FILE INVALID KEY DISPLAY 'D' END-DELETE.\n"
    "           CALL 'SUBPGM' ON EXCEPTION DISPLAY 'X' END-CALL.\n"
    "           CALL WS-PGM ON EXCEPTION DISPLAY 'Y' END-CALL.\n"
    "           STOP RUN.\n";

// Runs the analyses in dependency order: the index needs the tree, and both the boundary inventory
// and the constraint lookup need the index. The flow report needs the tree alone. A parse error is
// recorded as a non-fatal failure, so the message shows the parser's text and the function carries
// on.
Planned load(const std::string& text) {
  Planned p;
  auto result = korvane::frontend::parse_cobol(text, "fams.cbl");
  for (const auto& e : result.errors) ADD_FAILURE() << e.text();
  p.ast = result.ast;
  p.index = gd::ProgramLayoutIndex::build(p.ast);
  p.boundaries = gd::BoundaryInventoryAnalyzer().analyze(*p.ast, *p.index);
  gd::LayoutConstraintLookup lookup(*p.index);
  p.constraints = ConstraintExtractor().extract(*p.ast, lookup);
  p.flow = korvane::analysis::program_flow::ProgramFlowAnalyzer().analyze(*p.ast);
  return p;
}

// Flattens the overrides to "id=code " pairs so that one string comparison checks ids, codes and
// order. The space follows each pair, so expected strings end in a space, and a scenario without
// overrides gives an empty string.
std::string overrides(const gd::PlannedScenario& s) {
  std::string out;
  for (const auto& [id, code] : s.status_overrides) out += id + "=" + code + " ";
  return out;
}

// Builds a hand-made boundary for tests that need no parsed program. The site is fixed at "P", 1,
// so two boundaries with the same category and key count as the same id. Status field, record
// names and handlers keep their defaults until a test sets them.
gd::Boundary boundary(BoundaryCategory category, std::string key, std::string direction) {
  return gd::Boundary{gd::BoundaryRef{category, std::move(key), "P", 1}, std::move(direction)};
}

}  // namespace

// Error statuses are planned only where a fixture reports them: an output
// boundary, a CALL and a file without a status field get a note instead.
TEST(FixedFamilies, PlanEachFamilyInOrderAndNoteErrorPathsNoFixtureCarries) {
  auto p = load(kProgram);
  std::vector<std::string> notes;
  // The notes vector is an out parameter: error paths that cannot be planned are described there
  // instead of being returned as scenarios.
  auto families = gd::_fixed_families(p.constraints, &p.boundaries, &notes);
  std::vector<std::string> got;
  for (const auto& s : families) got.push_back(s.name + " | " + overrides(s));
  // The order is part of the contract: empty input, then the error statuses in program order, then
  // minimum and maximum. The first READ of CUST-FILE has only AT END, so it adds no error status;
  // end of file belongs to the empty-input family. OPEN RPT-FILE is planned with 35 although the
  // file is output, while the WRITE to it is not. OPEN LOG-FILE and the CALL through WS-PGM appear
  // neither here nor in the notes.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "empty input | ",
                     "error status: OPEN CUST-FILE not found | OPEN:CUST-FILE=35 ",
                     "error status: OPEN RPT-FILE not found | OPEN:RPT-FILE=35 ",
                     "error status: READ CUST-FILE INVALID KEY | READ:CUST-FILE=23 ",
                     "error status: DELETE CUST-FILE INVALID KEY | DELETE:CUST-FILE=23 ",
                     "boundary values: minimum | ",
                     "boundary values: maximum | ",
                 }));
  // Each note gives the family, the site, the status that would have been used, the override id
  // and the reason in brackets. The order follows the procedure division: READ, WRITE, CALL.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "error status: READ LOG-FILE INVALID KEY: not planned, status 23 of "
                       "READ:LOG-FILE reaches no fixture (the boundary declares no status field)",
                       "error status: WRITE RPT-LINE INVALID KEY: not planned, status 23 of "
                       "WRITE:RPT-LINE reaches no fixture (an output boundary gets no fixture)",
                       "error status: CALL SUBPGM ON EXCEPTION: not planned, status 12 of "
                       "CALL:SUBPGM reaches no fixture (a CALL fixture has no status map)",
                   }));
  // Empty input: one length-0 sequence per READ site of the file.
  const auto& empty = families.front();
  EXPECT_EQ(empty.intent, "every IN boundary is empty on its first read (EOF / SQLCODE 100)");
  // Three sites means two READs of CUST-FILE plus one of LOG-FILE. Keyed reads count too, and
  // LOG-FILE is included even though it has no status field, because a length-0 sequence does not
  // depend on one.
  ASSERT_EQ(empty.sequence_constraints.size(), 3u);
  for (const auto& s : empty.sequence_constraints) {
    EXPECT_EQ(s.boundary.category, BoundaryCategory::READ);
    EXPECT_EQ(s.length, 0);
    EXPECT_EQ(s.origin, "empty-input-family");
  }
  EXPECT_EQ(families[1].intent, "OPEN CUST-FILE fails with FILE STATUS 35");
  // Index 3 is the first error after the two OPENs. Its intent speaks of a declared handler,
  // whereas the OPEN intent quotes the status code.
  EXPECT_EQ(families[3].intent,
            "READ CUST-FILE fails with an INVALID KEY status the program declares a handler for");
  // Boundary values: each constrained numeric field once, first seen first.
  const auto& low = families[5].witnesses;
  const auto& high = families[6].witnesses;
  // CUST-BAL occurs in two conditions but is listed once, ahead of WS-AMT because its comparison
  // comes first. The values come from the pictures, not from the literals 0, 10 and 100: S9(5)V99
  // is signed and gives -99999.99, while the unsigned 9(5)V99 starts at 0.00. A field inside a
  // record is named with its group, CUST-REC.CUST-BAL.
  ASSERT_EQ(low.size(), 2u);
  EXPECT_EQ(low[0], (std::pair<std::string, std::string>{"CUST-REC.CUST-BAL", "-99999.99"}));
  EXPECT_EQ(low[1], (std::pair<std::string, std::string>{"WS-AMT", "0.00"}));
  EXPECT_EQ(high[0], (std::pair<std::string, std::string>{"CUST-REC.CUST-BAL", "99999.99"}));
  EXPECT_EQ(high[1], (std::pair<std::string, std::string>{"WS-AMT", "99999.99"}));
  // The families target no branch arm. Empty arm keys are what let the planner add them without
  // changing the arm coverage.
  for (const auto& s : families) EXPECT_TRUE(s.arm_keys.empty()) << s.name;
}

TEST(FixedFamilies, OnlyModeAllAddsThemAndTheArmAccountStaysTheSame) {
  auto p = load(kProgram);
  // Without a mode argument the planner returns branch scenarios only, which makes this the
  // baseline for the two calls below.
  auto branches = gd::ScenarioPlanner().plan(p.constraints, p.flow, &p.boundaries);
  auto all = gd::ScenarioPlanner().plan(p.constraints, p.flow, &p.boundaries, "all");
  // The mode is matched with its exact case: "ALL" is not "all", and it gives the same plan as the
  // default.
  auto upper = gd::ScenarioPlanner().plan(p.constraints, p.flow, &p.boundaries, "ALL");
  EXPECT_EQ(all.coverage.to_dict(), branches.coverage.to_dict());
  EXPECT_EQ(upper.to_dict(), branches.to_dict());
  EXPECT_TRUE(branches.unresolved.empty());
  // These are the three notes that the previous test lists in full. They reach the plan through
  // unresolved, and the default mode leaves that list empty.
  EXPECT_EQ(all.unresolved.size(), 3u);
  // Seven is the number of fixed families for this program. The assertion stops the test here on a
  // mismatch, since the loop below indexes both lists by the same position.
  ASSERT_EQ(all.scenarios.size(), branches.scenarios.size() + 7);
  // The branch scenarios must form an unchanged prefix. The families are appended after them, so
  // positions in a default plan remain valid in an "all" plan.
  for (std::size_t i = 0; i < branches.scenarios.size(); ++i)
    EXPECT_EQ(all.scenarios[i].to_dict(), branches.scenarios[i].to_dict());
  EXPECT_EQ(all.scenarios[branches.scenarios.size()].name, "empty input");
  // The plan serialises its two keys only.
  std::vector<std::string> keys;
  // The serialised form gets a name so that it outlives the loop over items(). The plan holds
  // three unresolved notes at this point, yet they add no key.
  const auto form = all.to_dict();
  for (const auto& [k, v] : form.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"scenarios", "coverage"}));
  // Without branches or boundaries there is nothing to add.
  EXPECT_TRUE(gd::_fixed_families(ConstraintReport{}, nullptr).empty());
  // An empty report is a different case from the null pointer passed above, and both must give no
  // families.
  gd::BoundaryReport none;
  EXPECT_TRUE(gd::_fixed_families(ConstraintReport{}, &none).empty());
}

TEST(FixedFamilies, EmptyInputReadsInputBoundariesOnly) {
  gd::BoundaryReport report;
  // ACCEPT has direction IN but does not count as an input that can be empty, and WRITE is an
  // output. With neither READ nor SQL input the result is no scenario at all, rather than a
  // scenario without content.
  report.boundaries = {boundary(BoundaryCategory::ACCEPT, "WS-NAME", "IN"),
                       boundary(BoundaryCategory::WRITE, "R", "OUT")};
  EXPECT_FALSE(gd::_empty_input_scenario(report).has_value());
  report.boundaries.push_back(boundary(BoundaryCategory::SQL, "SELECT A", "IN"));
  report.boundaries.push_back(boundary(BoundaryCategory::SQL, "SELECT B", "IN"));
  // The second SELECT A has the same id as the first. It must not add another override, so the
  // expected string holds SELECT A and SELECT B once each, in first-seen order.
  report.boundaries.push_back(boundary(BoundaryCategory::SQL, "SELECT A", "IN"));
  report.boundaries.push_back(boundary(BoundaryCategory::SQL, "UPDATE T", "OUT"));
  auto s = gd::_empty_input_scenario(report);
  ASSERT_TRUE(s.has_value());
  // Empty SQL input is expressed as status 100 on the statement's id, not as a length-0 sequence
  // as for a READ. The UPDATE is an OUT boundary and stays out.
  EXPECT_EQ(overrides(*s), "SQL:SELECT A=100 SQL:SELECT B=100 ");
  EXPECT_TRUE(s->sequence_constraints.empty());
}

TEST(FixedFamilies, ErrorStatusOverridesMustLandInAStatusMap) {
  struct Case {
    const char* title;
    gd::Boundary b;
    // An empty optional means that the override reaches a fixture; otherwise it holds the exact
    // reason that ends up in brackets in a note.
    std::optional<std::string> why;
  };
  // Takes the boundary by value, so each case gets its own copy. The flag gives the boundary one
  // record name, which stands for having a record layout.
  auto with = [](gd::Boundary b, std::optional<std::string> status, bool record) {
    b.status_field = std::move(status);
    if (record) b.record_names = {"REC"};
    return b;
  };
  // A status-only file operation needs a non-empty status field, and a READ needs a record layout
  // as well. An output is refused even when it has both. SQL passes without a status field, also
  // when it is status-only, and a CALL is always refused here.
  const std::vector<Case> cases = {
      {"status-only with status",
       with(boundary(BoundaryCategory::DELETE, "F", "STATUS_ONLY"), "ST", false),
       {}},
      {"status-only without status",
       with(boundary(BoundaryCategory::START, "F", "STATUS_ONLY"), std::nullopt, false),
       "the boundary declares no status field"},
      {"empty status name", with(boundary(BoundaryCategory::OPEN, "F", "STATUS_ONLY"), "", false),
       "the boundary declares no status field"},
      {"input with record", with(boundary(BoundaryCategory::READ, "F", "IN"), "ST", true), {}},
      {"input without record", with(boundary(BoundaryCategory::READ, "F", "IN"), "ST", false),
       "the boundary has no record layout for a fixture"},
      {"output", with(boundary(BoundaryCategory::REWRITE, "R", "OUT"), "ST", true),
       "an output boundary gets no fixture"},
      {"sql input", with(boundary(BoundaryCategory::SQL, "SELECT", "IN"), std::nullopt, true), {}},
      {"sql status only",
       with(boundary(BoundaryCategory::SQL, "COMMIT", "STATUS_ONLY"), std::nullopt, false),
       {}},
      {"call", with(boundary(BoundaryCategory::CALL, "SUB", ""), std::nullopt, false),
       "a CALL fixture has no status map"},
  };
  for (const auto& c : cases) {
    gd::BoundaryReport report;
    report.boundaries = {c.b};
    // The id is rebuilt as category value, colon and key, for example DELETE:F, the same form as
    // the keys of status_overrides.
    EXPECT_EQ(
        gd::_override_unreachable(
            report, std::string(gd::boundary_category_value(c.b.ref.category)) + ":" + c.b.ref.key),
        c.why)
        << c.title;
  }
  // One site of the id that reports the status is enough.
  gd::BoundaryReport report;
  // Both sites share the id READ:F. The first alone would be refused for want of a record; the
  // second makes the id reachable.
  report.boundaries = {with(boundary(BoundaryCategory::READ, "F", "IN"), "ST", false),
                       with(boundary(BoundaryCategory::READ, "F", "IN"), "ST", true)};
  // The handler sits on the site without a record layout, so the planned scenario depends on
  // looking at the other site of the same id. One scenario and no note is the result.
  report.boundaries[0].handlers = {gd::BoundaryHandler::INVALID_KEY};
  EXPECT_EQ(gd::_override_unreachable(report, "READ:F"), std::nullopt);
  std::vector<std::string> notes;
  EXPECT_EQ(gd::_error_status_scenarios(report, &notes).size(), 1u);
  EXPECT_TRUE(notes.empty());
  // A dynamic CALL with ON EXCEPTION gives neither a scenario nor a note.
  gd::BoundaryReport dyn;
  // The notes vector is reused and was empty before this call, so the check below would reveal a
  // note added for the dynamic CALL.
  dyn.boundaries = {boundary(BoundaryCategory::DYNCALL, "WS-PGM", "")};
  dyn.boundaries[0].handlers = {gd::BoundaryHandler::ON_EXCEPTION};
  EXPECT_TRUE(gd::_error_status_scenarios(dyn, &notes).empty());
  EXPECT_TRUE(notes.empty());
}

TEST(FixedFamilies, PictureCeilingIsExact) {
  struct Case {
    // The digits before and after the decimal point, passed to the field as integer_digits and
    // decimal_digits.
    std::int64_t m, d;
    std::string ceiling;
  };
  // No decimals means no point, and no integer digits still gives a leading zero, so 0 and 2
  // become 0.99. The last case has 30 digits, more than a double or a 64-bit integer can hold, so
  // going through either would lose digits.
  const std::vector<Case> cases = {
      {3, 0, "999"},
      {5, 2, "99999.99"},
      {0, 2, "0.99"},
      {0, 0, "0"},
      {20, 10, std::string(20, '9') + "." + std::string(10, '9')},
  };
  for (const auto& c : cases) {
    gd::FieldSpec layout_field;
    layout_field.category = gd::FieldCategory::NUMERIC;
    layout_field.integer_digits = c.m;
    layout_field.decimal_digits = c.d;
    EXPECT_EQ(gd::_picture_ceiling(layout_field), c.ceiling) << c.m << "/" << c.d;
  }
  // A wide picture's bounds come back from the solver digit for digit.
  auto p = load(
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. WIDE.\n"
      "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
      "       01 W PIC S9(20)V9(10).\n"
      "       PROCEDURE DIVISION.\n       MAIN-PARA.\n"
      "           IF W = 1 DISPLAY 'A' END-IF.\n           STOP RUN.\n");
  // W is constrained only by the comparison with 1, which is enough to include it in the family.
  // Its bounds still come from the picture; the sign makes the minimum the negated ceiling.
  auto values = gd::_boundary_value_scenarios(p.constraints);
  ASSERT_EQ(values.size(), 2u);
  const std::string ceiling = std::string(20, '9') + "." + std::string(10, '9');
  EXPECT_EQ(values[0].witnesses.at(0).second, "-" + ceiling);
  EXPECT_EQ(values[1].witnesses.at(0).second, ceiling);
}

TEST(FixedFamilies, SequenceBoundariesKeepTheLaterLengthAndDecideCompatibility) {
  // The sites carry no paragraph or line, so entries match by category and key alone.
  auto seq = [](const char* key, std::optional<std::int64_t> length) {
    return korvane::analysis::SequenceConstraint{
        {BoundaryCategory::READ, key, std::nullopt, std::nullopt}, length, "t"};
  };
  gd::PlannedScenario a, b;
  // F appears twice, first without a length and then with 0. The map keeps F in its first position
  // with the later length, giving READ:F = 0 followed by READ:G = 1.
  a.sequence_constraints = {seq("F", std::nullopt), seq("G", 1), seq("F", 0)};
  auto map = gd::_sequence_boundaries(a);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0], (std::pair<std::string, std::optional<std::int64_t>>{"READ:F", 0}));
  // Both scenarios constrain F, but with lengths 1 and 0, so they cannot share one fixture.
  b.sequence_constraints = {seq("F", 1)};
  EXPECT_FALSE(gd::_compatible(a, b));
  // F agrees at 0, and H occurs in only one of the scenarios, so it cannot conflict.
  b.sequence_constraints = {seq("F", 0), seq("H", std::nullopt)};
  EXPECT_TRUE(gd::_compatible(a, b));
  // An absent length is not a wildcard: G without a length conflicts with G at length 1.
  b.sequence_constraints = {seq("G", std::nullopt)};
  EXPECT_FALSE(gd::_compatible(a, b));
}

// A PERFORM ... UNTIL whose body reads a file sequentially and writes what
// its condition tests (by MOVE, SET, a CALL argument ...) gives the READ
// site a sequence constraint; keyed reads and counted loops give none.
TEST(ReadDrivenLoops, MarkTheSequentialReadsThatDriveALoop) {
  // The program holds five loops. Three are read-driven: through a MOVE two PERFORMs deep, through
  // SET on a condition name, and through a CALL argument. The two that test WS-I count instead,
  // one with VARYING and one with ADD. The expected text quotes positions in this COBOL source, so
  // inserting or removing a line shifts them.
  const std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. LOOPS.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT CUST-FILE ASSIGN TO CUSTF\n"
      "               ORGANIZATION IS INDEXED ACCESS MODE IS DYNAMIC\n"
      "               RECORD KEY IS CUST-ID.\n"
      "           SELECT TXN-FILE ASSIGN TO TXNF FILE STATUS IS WS-TXN-ST.\n"
      "           SELECT IN2-FILE ASSIGN TO IN2F.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD CUST-FILE.\n"
      "       01 CUST-REC.\n"
      "           05 CUST-ID PIC 9(5).\n"
      "       FD TXN-FILE.\n"
      "       01 TXN-REC PIC X(20).\n"
      "       FD IN2-FILE.\n"
      "       01 IN2-REC PIC X(20).\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-TXN-ST PIC XX.\n"
      "       01 WS-TXN PIC X(20).\n"
      "       01 WS-EOF PIC X VALUE 'N'.\n"
      "       01 WS-FLAG PIC X VALUE 'N'.\n"
      "           88 WS-DONE VALUE 'Y'.\n"
      "       01 WS-I PIC 9.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           PERFORM READ-NEXT.\n"
      "           PERFORM UNTIL WS-EOF = 'Y'\n"
      "               PERFORM PROCESS-ONE\n"
      "           END-PERFORM.\n"
      "           PERFORM UNTIL WS-DONE\n"
      "               READ IN2-FILE AT END SET WS-DONE TO TRUE END-READ\n"
      "           END-PERFORM.\n"
      "           PERFORM VARYING WS-I FROM 1 BY 1 UNTIL WS-I > 3\n"
      "               READ IN2-FILE END-READ\n"
      "           END-PERFORM.\n"
      "           STOP RUN.\n"
      "       PROCESS-ONE.\n"
      "           READ CUST-FILE KEY IS CUST-ID INVALID KEY DISPLAY 'K'\n"
      "           END-READ.\n"
      "           PERFORM READ-NEXT.\n"
      "       READ-NEXT.\n"
      "           READ TXN-FILE INTO WS-TXN.\n"
      "           IF WS-TXN-ST = '10' MOVE 'Y' TO WS-EOF END-IF.\n"
      "       MORE-PARA.\n"
      "           PERFORM UNTIL WS-FLAG = 'Y'\n"
      "               READ IN2-FILE AT END CALL 'SETEOF' USING WS-FLAG END-READ\n"
      "           END-PERFORM.\n"
      "           PERFORM UNTIL WS-I > 3\n"
      "               READ IN2-FILE END-READ\n"
      "               ADD 1 TO WS-I\n"
      "           END-PERFORM.\n";
  auto p = load(text);
  // Prints one constraint per row. The serialised form leaves out the paragraph and line of the
  // READ, so they are appended; "-" and 0 stand for absent ones.
  auto show = [](const std::vector<korvane::analysis::SequenceConstraint>& list) {
    std::string out;
    for (const auto& s : list)
      out += s.to_dict().dump() + " " + s.boundary.paragraph.value_or("-") + ":" +
             std::to_string(s.boundary.line.value_or(0)) + "\n";
    return out;
  };
  // The origin names the loop and the suffix names the READ. For the first loop these lie in
  // different paragraphs: MAIN-PARA performs PROCESS-ONE, which performs READ-NEXT, where TXN-FILE
  // is read. The keyed READ of CUST-FILE in PROCESS-ONE gives no row. The length is null because
  // the loop fixes no number of records.
  const std::string expected =
      "{\"boundary\":\"READ:TXN-FILE\",\"length\":null,\"origin\":\"read-driven loop at line "
      "30\"} READ-NEXT:45\n"
      "{\"boundary\":\"READ:IN2-FILE\",\"length\":null,\"origin\":\"read-driven loop at line "
      "33\"} MAIN-PARA:34\n"
      "{\"boundary\":\"READ:IN2-FILE\",\"length\":null,\"origin\":\"read-driven loop at line "
      "48\"} MORE-PARA:49\n";
  EXPECT_EQ(show(p.constraints.sequences), expected);
  // With the inventory the sites are its own records; a site it does not
  // list is left out.
  gd::LayoutConstraintLookup lookup(*p.index);
  // Converts the inventory to the form the extractor accepts. Supplying it must not change the
  // result as long as it lists the same sites.
  auto boundaries = gd::constraint_boundaries(p.boundaries);
  auto with = ConstraintExtractor().extract(*p.ast, lookup, &boundaries);
  EXPECT_EQ(show(with.sequences), expected);
  // Removing the IN2-FILE sites takes away two of the three constraints, and the one for TXN-FILE
  // has to survive.
  boundaries.boundaries.erase(
      std::remove_if(boundaries.boundaries.begin(), boundaries.boundaries.end(),
                     [](const auto& b) { return b.key == "IN2-FILE"; }),
      boundaries.boundaries.end());
  auto fewer = ConstraintExtractor().extract(*p.ast, lookup, &boundaries);
  ASSERT_EQ(fewer.sequences.size(), 1u);
  EXPECT_EQ(fewer.sequences[0].boundary.key, "TXN-FILE");
}

TEST(ArmIdentity, NamesArmsAndFindsTheReasonOfAMissingOne) {
  using korvane::analysis::BranchConstraints;
  using korvane::analysis::program_flow::BranchArm;
  using korvane::analysis::program_flow::BranchNode;
  // Cuts the "#n" suffix, so THEN#2 and THEN share one base id. An id without a suffix, including
  // the empty one, comes back unchanged.
  EXPECT_EQ(gd::_base_arm_id("THEN#2"), "THEN");
  EXPECT_EQ(gd::_base_arm_id("ELSE"), "ELSE");
  EXPECT_EQ(gd::_base_arm_id(""), "");
  BranchNode node;
  using korvane::analysis::program_flow::ArmKind;
  // The repeated WHEN shows that the arms are numbered from 1 in order, while WHEN_OTHER gets no
  // number.
  for (const ArmKind type : {ArmKind::WHEN, ArmKind::WHEN, ArmKind::WHEN_OTHER}) {
    BranchArm arm;
    arm.arm_type = type;
    arm.label = "label " + std::string(korvane::analysis::program_flow::kind_value(type));
    node.arms.push_back(arm);
  }
  auto map = gd::_arm_type_map(node);
  std::vector<std::string> keys;
  for (const auto& [k, arm] : map) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"WHEN_1", "WHEN_2", "WHEN_OTHER"}));
  // The map points into node.arms instead of holding copies. Adding an arm after this could move
  // the vector's storage and leave the pointers dangling.
  EXPECT_EQ(map["WHEN_2"], &node.arms[1]);

  BranchConstraints branch;
  branch.line = 12;
  branch.parent_proc = "P";
  struct Name {
    const char* arm_id;
    const BranchArm* matched;
    const char* expected;
  };
  // A matched arm's label takes precedence over its id. Without a match, THEN and ELSE are looked
  // up by base id and become "is true" and "is false", while other ids are printed whole, so
  // WHEN_1#2 keeps its suffix.
  const std::vector<Name> names = {
      {"WHEN_2#3", &node.arms[1], "P: label WHEN"},
      {"THEN#2", nullptr, "P: condition at line 12 is true"},
      {"ELSE", nullptr, "P: condition at line 12 is false"},
      {"WHEN_OTHER", nullptr, "P: WHEN_OTHER at line 12"},
      {"WHEN_1#2", nullptr, "P: WHEN_1#2 at line 12"},
  };
  for (const auto& n : names)
    EXPECT_EQ(gd::_scenario_name(branch, n.arm_id, n.matched), n.expected) << n.arm_id;
  branch.parent_proc = "";
  EXPECT_EQ(gd::_scenario_name(branch, "THEN", nullptr), "?: condition at line 12 is true");

  // Missing arms: the first note carrying the arm's marker, else the first
  // note, else a fixed text; THEN and WHEN_OTHER look for no marker.
  EXPECT_EQ(gd::_reason_for_missing_arm(branch, "THEN"), "no constraints extracted for this arm");
  // ELSE has its own note in second place, so finding it proves that the marker is searched for.
  // WHEN_3 has no note and falls back to the first.
  branch.unsupported = {"B@1/WHEN#12: x", "B@1/ELSE: y", "B@1/WHEN#1: z"};
  struct Reason {
    const char* arm;
    const char* expected;
  };
  for (const auto& r : std::vector<Reason>{{"ELSE", "B@1/ELSE: y"},
                                           {"WHEN_1", "B@1/WHEN#12: x"},
                                           {"WHEN_3", "B@1/WHEN#12: x"},
                                           {"THEN", "B@1/WHEN#12: x"},
                                           {"WHEN_OTHER", "B@1/WHEN#12: x"}})
    EXPECT_EQ(gd::_reason_for_missing_arm(branch, r.arm), r.expected) << r.arm;
}

// An arm without conjuncts never joins a scenario nor takes one in.
TEST(ArmMerging, ZeroConstraintArmsStayAlone) {
  // Only the field names matter for these merges, so each field gets an empty constraint list. A
  // candidate without fields stands for an arm without conjuncts.
  auto candidate = [](std::string key, std::vector<std::string> fields) {
    gd::PlannedScenario s;
    s.name = key;
    s.intent = "targets branch arm " + key;
    s.arm_keys = {key};
    for (auto& f : fields)
      s.field_constraints.emplace_back(f, std::vector<korvane::analysis::FieldConstraint>{});
    return std::make_pair(std::string(), s);
  };
  // P@3 uses only B and joins P@1, which uses A. P@4 shares A with that scenario and opens its
  // own. The two WHEN_OTHER arms have no fields and stay alone, which leaves four open scenarios
  // out of five candidates.
  auto [open, outcomes] = gd::_merge_candidates(
      {candidate("P@1/THEN", {"A"}), candidate("@2/WHEN_OTHER", {}), candidate("P@3/THEN", {"B"}),
       candidate("P@4/THEN", {"A", "C"}), candidate("P@5/WHEN_OTHER", {})});
  ASSERT_EQ(open.size(), 4u);
  std::vector<std::string> got;
  // There is one outcome per candidate, in input order, including merged ones. The parent
  // procedure is the part of the key before "@", and nothing before it gives no value, shown as
  // "null".
  for (const auto& o : outcomes)
    got.push_back(o.arm_key + " " + o.status + " " + o.merged_into.value_or("-") + " " +
                  o.parent_proc.value_or("null"));
  EXPECT_EQ(got, (std::vector<std::string>{"P@1/THEN targeted - P", "@2/WHEN_OTHER targeted - null",
                                           "P@3/THEN merged P@1/THEN P", "P@4/THEN targeted - P",
                                           "P@5/WHEN_OTHER targeted - P"}));
  // A merge rewrites the intent to list the arms with their count, while a scenario that took none
  // in keeps its original text.
  EXPECT_EQ(open[0].intent, "targets 2 branch arms: P@1/THEN, P@3/THEN");
  EXPECT_EQ(open[1].intent, "targets branch arm @2/WHEN_OTHER");
}

// An arm nested in another carries the outer arm's condition: it is never
// merged into a scenario whose rows make that condition false, and its own
// witnesses reach it. Text comparisons under EVALUATE TRUE and against an
// EVALUATE subject are translated, quoted as written or not.
TEST(ArmMerging, NestedArmsKeepTheirPathAndTextComparisonsAreTargeted) {
  const Planned p = load(
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. NEST.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-N PIC 9(3).\n"
      "       01 WS-CODE PIC X(4).\n"
      "       01 WS-KIND PIC X(4).\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           IF WS-N = 1\n"
      "               EVALUATE WS-CODE\n"
      "                   WHEN 'ABCD' DISPLAY 'A'\n"
      "               END-EVALUATE\n"
      "           ELSE\n"
      "               DISPLAY 'E'\n"
      "           END-IF.\n"
      "           EVALUATE TRUE\n"
      "               WHEN WS-KIND = 'XY' DISPLAY 'K'\n"
      "               WHEN WS-KIND NOT EQUAL TO 'Z' AND WS-N > 5 DISPLAY 'L'\n"
      "           END-EVALUATE.\n"
      "           STOP RUN.\n");
  // No boundary report is passed: the program has no files or calls, and only the branch arms are
  // under test.
  const gd::ScenarioPlan plan = gd::ScenarioPlanner().plan(p.constraints, p.flow);
  std::vector<std::string> statuses;
  // Collected only for the failure message at the end, to show what happened to each arm if the
  // nested one has no scenario.
  for (const auto& d : plan.coverage.details) statuses.push_back(d.arm_key + " " + d.status);
  // Every arm with a comparison is planned (none missed for want of a
  // translation); the nested WHEN is never merged into the ELSE scenario.
  for (const auto& d : plan.coverage.details) {
    EXPECT_NE(d.status, "missed") << d.arm_key << ": " << d.reason.value_or("");
    if (d.arm_key.find("WHEN_1") != std::string::npos && d.merged_into) {
      EXPECT_EQ(d.merged_into->find("false"), std::string::npos) << *d.merged_into;
    }
  }
  // The nested arm's scenario pins the IF's field to make the IF true.
  bool nested_seen = false;
  for (const auto& s : plan.scenarios) {
    // Copied into a map for lookup by field name. A scenario without WS-CODE does not reach the
    // nested EVALUATE and is skipped.
    std::map<std::string, std::string> w(s.witnesses.begin(), s.witnesses.end());
    if (w.count("WS-CODE") == 0) continue;
    nested_seen = true;
    EXPECT_EQ(w["WS-CODE"], "ABCD");
    // The inner WHEN tests only WS-CODE, so the value 1 can come only from the enclosing IF.
    // Without it the generated row would take the ELSE path and never reach the EVALUATE.
    EXPECT_EQ(w["WS-N"], "1") << s.name;
  }
  // Guards against an empty pass: if no scenario set WS-CODE, the loop would skip them all and
  // check nothing.
  EXPECT_TRUE(nested_seen) << ::testing::PrintToString(statuses);
}
