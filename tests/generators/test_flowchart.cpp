// The Mermaid and DOT writers and the functions they share.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/generators/flowchart.hpp"
#include "korvane/generators/flowchart_internal.hpp"
#include "korvane/support/text.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace korvane::generators {
namespace {

using analysis::program_flow::BranchNode;
using analysis::program_flow::FlowEdgeType;
using korvane::SourceLocation;

// Fields not taken as parameters keep their defaults, so a test that wants a terminal shape must
// set exit_statement_kind and its location itself. The two flags are positional, entry before
// exit: node("B", 0, false, true) is an exit only.
FlowNode node(const std::string& name, std::size_t count, bool entry = false, bool exit = false) {
  FlowNode n;
  n.name = name;
  n.statement_count = count;
  n.is_entry_point = entry;
  n.is_exit_point = exit;
  return n;
}

// Source and target are source names or branch ids as the report holds them, not sanitized chart
// ids. Nothing checks that they name a node, so each test pushes the matching nodes. Condition,
// loop flag and THRU data stay at their defaults until a test sets them.
FlowEdge edge(const std::string& s, const std::string& t, FlowEdgeType type) {
  FlowEdge e;
  e.source = s;
  e.target = t;
  e.edge_type = type;
  return e;
}

Json call_record(const std::string& program) {
  Json j = Json::object();
  j["program"] = program;
  return j;
}

// Both whole-document tests start from this report, so a change here changes the expected Mermaid
// text and the expected DOT text together.
ProgramFlowReport payroll() {
  ProgramFlowReport r;
  r.program_name = "PAYROLL";
  r.nodes.push_back(node("0000-MAIN", 3, true));
  FlowNode end = node("9000-END", 1, false, true);
  end.exit_statement_kind = "STOP RUN";
  end.exit_statement_location = SourceLocation{42, 12};
  r.nodes.push_back(end);
  // The record says "subprog" while the CALL edge below targets "SUBPROG". The two meet in one
  // EXT_SUBPROG node only because the record's target is upper-cased.
  r.external_calls.push_back(call_record("subprog"));
  r.edges.push_back(edge("0000-MAIN", "9000-END", FlowEdgeType::GOTO));
  r.edges.push_back(edge("0000-MAIN", "SUBPROG", FlowEdgeType::CALL));
  return r;
}

// Parses `text` with the Mermaid library when node and the package are
// installed (scripts/install-deps.sh puts them in tests/js).
void expect_mermaid_parses(const std::string& text) {
  namespace fs = std::filesystem;
  const fs::path js = testing::source_dir() / "tests" / "js";
  // Without the package or a working node command the function returns early and the calling test
  // goes on. On such a machine only the text comparisons guard the output.
  if (!fs::is_directory(js / "node_modules" / "mermaid") ||
      std::system("node --version >/dev/null 2>&1") != 0)
    return;
  // Being static, the directory is made once per process and reused, so each call overwrites the
  // diagram and report of the call before it.
  static const fs::path dir = testing::make_scratch_dir("korvane-flowchart-");
  const fs::path file = dir / "diagram.mmd";
  // The stream is a temporary that is destroyed at the end of this statement. That flushes and
  // closes the file before the node command below reads it.
  std::ofstream(file, std::ios::binary) << text;
  const fs::path report = dir / "report.txt";
  // Standard error is redirected after standard output, so both end up in the report file, which
  // becomes the failure message if the exit status is not zero.
  const int status = std::system(("node '" + (js / "check_mermaid.mjs").string() + "' '" +
                                  file.string() + "' > '" + report.string() + "' 2>&1")
                                     .c_str());
  EXPECT_EQ(status, 0) << testing::read_file(report);
}

TEST(FlowchartShared, Helpers) {
  // Each unusable character becomes one underscore and runs are not merged, so "A--B" gives
  // "A__B". The two-byte Ü also gives just one, so characters are counted, not bytes. A leading
  // digit brings the N_ prefix, and an empty name still gets a usable id.
  const std::vector<std::pair<std::string, std::string>> ids = {{"", "N_UNKNOWN"},
                                                                {"9000-TERM", "N_9000_TERM"},
                                                                {"MAIN-PARA", "MAIN_PARA"},
                                                                {"A--B", "A__B"},
                                                                {"1", "N_1"},
                                                                {"_1", "_1"},
                                                                {"--", "__"},
                                                                {"PRÜF", "PR_F"}};
  for (const auto& [name, id] : ids) EXPECT_EQ(_sanitize_id(name), id) << name;
  // The set grows by each result in turn, which walks through the fallbacks: first _EXIT, then
  // _FLOWEXIT, then _FLOWEXIT with a number that starts at 2.
  std::set<std::string> taken;
  EXPECT_EQ(_unique_exit_id("X", taken), "X_EXIT");
  taken.insert("X_EXIT");
  EXPECT_EQ(_unique_exit_id("X", taken), "X_FLOWEXIT");
  taken.insert("X_FLOWEXIT");
  EXPECT_EQ(_unique_exit_id("X", taken), "X_FLOWEXIT_2");
  taken.insert("X_FLOWEXIT_2");
  EXPECT_EQ(_unique_exit_id("X", taken), "X_FLOWEXIT_3");
  // The three records fix the order of lookup: "program" wins over "target", but an empty
  // "program" counts as absent and lets "target" through. The result is upper-cased, and a record
  // with neither key gives an empty string.
  Json both = call_record("a");
  both["target"] = "b";
  Json target_only = Json::object();
  target_only["target"] = "x";
  Json empty_program = call_record("");
  empty_program["target"] = "abc";
  EXPECT_EQ(_external_call_target(both), "A");
  EXPECT_EQ(_external_call_target(target_only), "X");
  EXPECT_EQ(_external_call_target(empty_program), "ABC");
  EXPECT_EQ(_external_call_target(Json::object()), "");
  // Angle brackets become Mermaid entity codes, and a double quote becomes a single one because it
  // would otherwise end the quoted label.
  EXPECT_EQ(_escape_mermaid_label("WS-PURGE-ERRORS > ZERO"), "WS-PURGE-ERRORS #gt; ZERO");
  EXPECT_EQ(_escape_mermaid_label("A = \"X\" < B"), "A = 'X' #lt; B");
  EXPECT_EQ(_short_edge_label(FlowEdgeType::GOTO), "GO TO");
  EXPECT_EQ(_short_edge_label(FlowEdgeType::FALL_THROUGH), "fall-through");
  EXPECT_EQ(_short_edge_label(FlowEdgeType::EVALUATE_WHEN_OTHER), "WHEN OTHER");
  EXPECT_EQ(_VERBOSE_EDGE_TYPES().size(), 15u);
  // This pins the defaults by position, so adding, moving or changing a field of the options shows
  // up here. Only the third one is off.
  EXPECT_EQ(FlowchartOptions{}, (FlowchartOptions{true, true, false, true, true}));

  BranchArm arm;
  arm.label = "THEN";
  // Only an IF arm can count as empty. The same bare arm under EVALUATE does not, and one nested
  // call target is enough to make the IF arm count as filled.
  EXPECT_TRUE(_is_empty_if_arm(analysis::program_flow::BranchKind::IF, arm));
  EXPECT_FALSE(_is_empty_if_arm(analysis::program_flow::BranchKind::EVALUATE, arm));
  // With no summary the arm falls back to its label; once the summary is set below, it replaces
  // "THEN".
  EXPECT_EQ(_arm_summary_label(arm), "THEN");
  arm.nested_call_targets = {"P"};
  EXPECT_FALSE(_is_empty_if_arm(analysis::program_flow::BranchKind::IF, arm));
  arm.summary = "MOVE 8 TO RETURN-CODE";
  EXPECT_EQ(_arm_summary_label(arm), "MOVE 8 TO RETURN-CODE");

  ProgramFlowReport r;
  Json cycle = Json::object();
  // The nodes are read as a ring: each is paired with the next and the last with the first, so A,
  // B, C gives A-B, B-C and C-A. The GOTO_LOOP entry adds no pairs, and the empty object shows
  // that missing keys are tolerated.
  cycle["nodes"] = Json::array({"A", "B", "C"});
  cycle["kind"] = "PERFORM_RECURSION";
  Json loop = cycle;
  loop["kind"] = "GOTO_LOOP";
  loop["nodes"] = Json::array({"X", "Y"});
  r.cycle_details = {cycle, loop, Json::object()};
  EXPECT_EQ(_recursion_pairs(r),
            (std::set<std::pair<std::string, std::string>>{{"A", "B"}, {"B", "C"}, {"C", "A"}}));
}

TEST(MermaidFlowchart, WritesTheDocumentedExample) {
  // Mermaid numbers links from 0 in the order they are written. The terminal link of 9000-END
  // comes first and takes 0, so linkStyle 1 colours the GO TO and the CALL is link 2. Writing
  // links in another order would move the style to the wrong arrow.
  const std::string expected = R"GOLD(%% Program: PAYROLL
flowchart TD
    classDef entry fill:#2d6a4f,stroke:#1b4332,color:#fff
    classDef exit fill:#c1121f,stroke:#780000,color:#fff
    classDef unreachable fill:#adb5bd,stroke:#6c757d,color:#333
    classDef external fill:#6a0dad,stroke:#3d007a,color:#fff
    classDef branch fill:#ffd60a,stroke:#e9c46a,color:#333
    classDef arm fill:#caf0f8,stroke:#0096c7,color:#333
    classDef terminal fill:#fde2e4,stroke:#c1121f,color:#780000
    N_0000_MAIN["0000-MAIN<br/>(3 stmts)"]
    class N_0000_MAIN entry
    N_9000_END["9000-END<br/>(1 stmts)"]
    class N_9000_END exit
    N_9000_END_EXIT((("STOP RUN @ 42")))
    N_9000_END --> N_9000_END_EXIT
    class N_9000_END_EXIT terminal
    EXT_SUBPROG(["SUBPROG"])
    class EXT_SUBPROG external
    N_0000_MAIN ==>|"GO TO"| N_9000_END
    N_0000_MAIN -->|"CALL"| EXT_SUBPROG
    linkStyle 1 stroke:#d6336c,stroke-width:2px,stroke-dasharray:3 3)GOLD";
  // The comparison covers the whole text, so the order of lines counts, and so does the absence of
  // a line break after the last one.
  EXPECT_EQ(MermaidFlowchartGenerator().generate(payroll()), expected);
  expect_mermaid_parses(expected);
}

TEST(MermaidFlowchart, BranchesArmsHiddenEdgesAndLinkNumbers) {
  ProgramFlowReport r;
  r.nodes.push_back(node("A", 2, true));
  // B is not flagged as an exit point, yet B_EXIT is expected below: the exit statement kind is
  // enough to get a terminal. Its count of 0 also leaves the "(n stmts)" line out of the label.
  FlowNode b = node("B", 0);
  b.exit_statement_kind = "GOBACK";
  b.exit_statement_location = SourceLocation{9, 8};
  r.nodes.push_back(b);
  r.unreachable_nodes = {"B"};
  BranchNode branch;
  branch.node_id = "_IF_1";
  branch.branch_type = analysis::program_flow::BranchKind::IF;
  branch.predicate_words = "WS-A > \"X\"";
  BranchArm then_arm;
  then_arm.arm_id = "_IF_1_THEN";
  then_arm.label = "THEN";
  then_arm.summary = "MOVE 1 TO X";
  then_arm.statement_count = 3;
  // This arm has no summary, statements or calls, so it counts as empty. Its node must not be
  // drawn, and its IF_ELSE edge must not use up a link number.
  BranchArm else_arm;
  else_arm.arm_id = "_IF_1_ELSE";
  else_arm.label = "ELSE";
  branch.arms = {then_arm, else_arm};
  r.branch_nodes.push_back(branch);
  r.edges.push_back(edge("A", "_IF_1", FlowEdgeType::IF_BRANCH));
  r.edges.push_back(edge("_IF_1", "_IF_1_THEN", FlowEdgeType::IF_THEN));
  r.edges.push_back(edge("_IF_1", "_IF_1_ELSE", FlowEdgeType::IF_ELSE));
  // This edge is pushed before the PERFORM, so if it were drawn it would take link number 3 and
  // push the PERFORM to 4. The check on the last line would then fail.
  r.edges.push_back(edge("A", "B", FlowEdgeType::FALL_THROUGH));
  // The self-edge carries every label part at once: the condition, the loop mark and a THRU mark
  // whose 2 is the number of range members.
  FlowEdge perform = edge("A", "A", FlowEdgeType::PERFORM);
  perform.condition = "X > 1";
  perform.is_loop = true;
  perform.thru_target = "B";
  perform.range_members = {"A", "B"};
  r.edges.push_back(perform);
  r.edges.push_back(edge("A", "B", FlowEdgeType::PERFORM_THRU));
  Json cycle = Json::object();
  // A ring of one node closes on itself and gives the pair A-A. That matches the PERFORM edge
  // above, which is why that link gets the recursion style.
  cycle["nodes"] = Json::array({"A"});
  cycle["kind"] = "PERFORM_RECURSION";
  r.cycle_details.push_back(cycle);
  const std::string text = MermaidFlowchartGenerator().generate(r);
  expect_mermaid_parses(text);
  const auto lines = support::split(text, "\n");
  // Whole lines are compared, including the four leading spaces, so a match inside a longer line
  // does not count.
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("    B[\"B\"]"));
  EXPECT_TRUE(has("    class B unreachable"));
  EXPECT_TRUE(has("    B_EXIT(((\"GOBACK @ 9\")))"));
  EXPECT_TRUE(has("    _IF_1{\"[IF] WS-A #gt; 'X'\"}"));
  // The summary stands for one statement of the three, which leaves "+2 more".
  EXPECT_TRUE(has("    _IF_1_THEN[\"MOVE 1 TO X<br/>+2 more\"]"));
  EXPECT_FALSE(text.find("_IF_1_ELSE[") != std::string::npos);
  EXPECT_FALSE(text.find("-.->") != std::string::npos);
  EXPECT_TRUE(has("    A --> _IF_1"));
  EXPECT_TRUE(has("    _IF_1 -->|\"THEN\"| _IF_1_THEN"));
  EXPECT_TRUE(has("    A -->|\"PERFORM UNTIL X #gt; 1 (loop) [THRU 2]\"| A"));
  // Terminal link 0, IF_BRANCH 1, IF_THEN 2, PERFORM 3.
  EXPECT_EQ(lines.back(), "    linkStyle 3 stroke:#e0a800,stroke-width:2px,stroke-dasharray:5 5");

  // Hiding unreachable nodes must take B's terminal away along with B. Turning edge labels off
  // drops the words and the condition but keeps "(loop)" and "[THRU 2]".
  FlowchartOptions hide;
  hide.show_unreachable = false;
  hide.show_edge_labels = false;
  const std::string hidden = MermaidFlowchartGenerator().generate(r, hide);
  EXPECT_EQ(hidden.find("B[\"B\"]"), std::string::npos);
  EXPECT_EQ(hidden.find("B_EXIT"), std::string::npos);
  EXPECT_NE(hidden.find("    A -->|\"(loop) [THRU 2]\"| A"), std::string::npos);
}

// Names from the source reach the diagram only through the writer's
// escaping: a CALL literal with '"', ']' or a line break, or a paragraph
// named like a keyword, must not end a label or start a statement.
TEST(MermaidFlowchart, EscapesEveryNameAndLabel) {
  ProgramFlowReport r;
  // The name goes into a %% comment that ends with its line. A line break kept here would turn the
  // rest into a Mermaid statement, so it is expected as a space.
  r.program_name = "EVIL\nclick A call alert()";
  r.nodes.push_back(node("END", 1, true));
  r.nodes.push_back(node("STYLE", 0));
  // The terminal's id is CLASS_EXIT, without the N_ prefix that END and STYLE get, because with
  // the suffix it is no longer a keyword.
  FlowNode exit = node("CLASS", 0, false, true);
  exit.exit_statement_kind = "STOP \"RUN\"\nx";
  exit.exit_statement_location = SourceLocation{3, 1};
  r.nodes.push_back(exit);
  r.external_calls.push_back(call_record("A\"]) ; B-->C\nclick X"));
  // The target is the call record's text in upper case, so node and edge must reach the same id.
  // Between A and B stand six unusable characters, hence six underscores; "-->" gives three more
  // and the line break one.
  r.edges.push_back(edge("END", "A\"]) ; B-->C\nCLICK X", FlowEdgeType::CALL));
  r.edges.push_back(edge("END", "STYLE", FlowEdgeType::GOTO));
  const std::string text = MermaidFlowchartGenerator().generate(r);
  const auto lines = support::split(text, "\n");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "%% Program: EVIL click A call alert()");
  // The loop starts after the header and the "flowchart TD" line. Every later line is indented by
  // the writer, so a line without the indent would mean that a name had broken out of its label.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_TRUE(lines[i].starts_with("    "));
    // A keyword followed by a bracket or a space would stand as a bare id or start a statement.
    // The names are tested in upper case, so the writer's own "class" lines do not trip the check.
    for (const char* keyword : {"click", "CLICK", "END", "STYLE", "CLASS"}) {
      EXPECT_FALSE(lines[i].starts_with(std::string("    ") + keyword + "[")) << keyword;
      EXPECT_FALSE(lines[i].starts_with(std::string("    ") + keyword + " ")) << keyword;
    }
  }
  EXPECT_NE(text.find("\n    N_END[\"END<br/>(1 stmts)\"]\n"), std::string::npos);
  EXPECT_NE(text.find("\n    EXT_A______B___C_CLICK_X([\"A']) ; B--#gt;C CLICK X\"])\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n    N_END -->|\"CALL\"| EXT_A______B___C_CLICK_X\n"), std::string::npos);
  EXPECT_NE(text.find("\n    CLASS_EXIT(((\"STOP 'RUN' x @ 3\")))\n"), std::string::npos);
  EXPECT_NE(text.find("\n    N_END ==>|\"GO TO\"| N_STYLE\n"), std::string::npos);
  expect_mermaid_parses(text);
}

TEST(MermaidFlowchart, EmptyReport) {
  const std::string text = MermaidFlowchartGenerator().generate(ProgramFlowReport{});
  const auto lines = support::split(text, "\n");
  // Ten lines are the header, the "flowchart TD" line, seven class definitions and the EMPTY
  // placeholder. The class definitions are written even when nothing uses them.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "%% Program: PROGRAM");
  EXPECT_EQ(lines[9], "    EMPTY[No procedures found]");
}

TEST(DotFlowchart, RolesQuotingLabelsAndAttributes) {
  const DotFlowchartGenerator dot;
  ProgramFlowReport roles;
  roles.unreachable_nodes = {"U"};
  const FlowchartScene unreachable(roles, FlowchartOptions{});
  // The node has both flags set, which shows that entry is tested before exit.
  EXPECT_EQ(DotFlowchartGenerator::_node_role(node("A", 0, true, true), unreachable), "entry");
  EXPECT_EQ(DotFlowchartGenerator::_node_role(node("B", 0, false, true), unreachable), "exit");
  EXPECT_EQ(DotFlowchartGenerator::_node_role(node("U", 0), unreachable), "unreachable");
  EXPECT_EQ(DotFlowchartGenerator::_node_role(node("D", 0), unreachable), "default");
  EXPECT_EQ(DotFlowchartGenerator::_dot_str("A\"B\\C"), "\"A\\\"B\\\\C\"");
  EXPECT_EQ(DotFlowchartGenerator::_dot_str(""), "\"\"");
  // Graphviz stops reading at a NUL byte, which a literal in a label may hold.
  EXPECT_EQ(DotFlowchartGenerator::_dot_str(std::string("A\0B", 3)), "\"A B\"");
  const FlowchartOptions on;
  FlowchartOptions off;
  off.show_statement_counts = false;
  off.show_edge_labels = false;
  // The expected text holds a backslash and an n, which is DOT's own line break in a label. If
  // that break went through the escaping of _dot_str, the backslash would be doubled and shown as
  // text.
  EXPECT_EQ(dot._node_label_dot(node("P", 14), on), "\"P\\n(14 stmts)\"");
  EXPECT_EQ(dot._node_label_dot(node("P", 0), on), "\"P\"");
  EXPECT_EQ(dot._node_label_dot(node("P", 14), off), "\"P\"");

  using Attrs = std::vector<std::pair<std::string, std::string>>;
  // The attributes are a vector of pairs, not a map, so each case also fixes the order in which
  // they are written.
  struct Case {
    FlowEdge edge;
    FlowchartOptions options;
    Attrs attrs;
  };
  // The edge is taken by value, so each case changes its own copy and can be written as one
  // expression inside the table.
  auto with = [](FlowEdge e, auto change) {
    change(e);
    return e;
  };
  // The table covers these rules: a plain PERFORM has no label, a loop adds the colour, switching
  // labels off removes the words but not the loop or THRU marks, and a THRU target without range
  // members adds no mark.
  const std::vector<Case> cases = {
      {edge("A", "B", FlowEdgeType::PERFORM), on, {}},
      {with(edge("A", "B", FlowEdgeType::PERFORM), [](FlowEdge& e) { e.condition = "X = 1"; }),
       on,
       {{"label", "PERFORM UNTIL X = 1"}}},
      {with(edge("A", "B", FlowEdgeType::PERFORM), [](FlowEdge& e) { e.condition = "X = 1"; }),
       off,
       {}},
      {with(edge("A", "B", FlowEdgeType::PERFORM), [](FlowEdge& e) { e.is_loop = true; }),
       on,
       {{"color", "darkorange"}, {"label", "(loop)"}}},
      {with(edge("A", "B", FlowEdgeType::PERFORM),
            [](FlowEdge& e) {
              e.thru_target = "C";
              e.range_members = {"A", "B", "C"};
            }),
       off,
       {{"label", "[THRU 3]"}}},
      {with(edge("A", "B", FlowEdgeType::PERFORM),
            [](FlowEdge& e) {
              // With everything set, the label parts come in a fixed order: condition, loop mark,
              // THRU mark.
              e.is_loop = true;
              e.condition = "X = 1";
              e.thru_target = "C";
              e.range_members = {"A", "B", "C"};
            }),
       on,
       {{"color", "darkorange"}, {"label", "PERFORM UNTIL X = 1 (loop) [THRU 3]"}}},
      {with(edge("A", "B", FlowEdgeType::GOTO), [](FlowEdge& e) { e.is_loop = true; }),
       on,
       {{"penwidth", "2"}, {"color", "darkorange"}, {"label", "GO TO (loop)"}}},
      {edge("A", "B", FlowEdgeType::GOTO_DEPENDING),
       on,
       {{"penwidth", "2"}, {"label", "GO TO ... DEPENDING"}}},
      {edge("A", "B", FlowEdgeType::ALTER), on, {{"penwidth", "2"}, {"label", "ALTER"}}},
      {with(edge("A", "B", FlowEdgeType::FALL_THROUGH), [](FlowEdge& e) { e.is_loop = true; }),
       on,
       {{"style", "dashed"}, {"color", "darkorange"}, {"label", "(loop)"}}},
      {edge("A", "B", FlowEdgeType::CALL_DYNAMIC), on, {{"label", "CALL (dynamic)"}}},
      {edge("A", "B", FlowEdgeType::SORT_OUTPUT_PROCEDURE), on, {{"label", "SORT OUTPUT"}}},
      {edge("A", "B", FlowEdgeType::IF_THEN), on, {{"label", "THEN"}}},
      {with(edge("A", "B", FlowEdgeType::EVALUATE_WHEN), [](FlowEdge& e) { e.condition = "'A'"; }),
       on,
       {{"label", "'A'"}}},
      {edge("A", "B", FlowEdgeType::EVALUATE_WHEN_OTHER), on, {{"label", "WHEN OTHER"}}},
      {edge("A", "B", FlowEdgeType::IF_BRANCH), on, {}},
      {with(edge("A", "B", FlowEdgeType::PERFORM), [](FlowEdge& e) { e.thru_target = "C"; }),
       on,
       {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FlowEdge& e = cases[i].edge;
    EXPECT_EQ(dot._edge_attrs(e.edge_type, e, cases[i].options), cases[i].attrs) << "case " << i;
  }
}

// Decision labels are cut to a few lines of readable width, in both writers.
TEST(FlowchartShared, LabelLines) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(_label_lines(""), Lines{});
  EXPECT_EQ(_label_lines("  "), Lines{});
  EXPECT_EQ(_label_lines("WS-A = 1"), Lines{"WS-A = 1"});
  EXPECT_EQ(_label_lines("  A   B  "), Lines{"A B"});
  // Forty characters still fit on one line. In the next check "WS-ACCOUNT-STATUS = 'ACTIVE' AND"
  // is 32 wide and " WS-BALANCE" would make it 43, so the line breaks before that word.
  const std::string forty(40, 'X');
  EXPECT_EQ(_label_lines(forty), Lines{forty});
  // Words wrap; a word longer than a line is split.
  EXPECT_EQ(_label_lines("WS-ACCOUNT-STATUS = 'ACTIVE' AND WS-BALANCE > ZERO"),
            (Lines{"WS-ACCOUNT-STATUS = 'ACTIVE' AND", "WS-BALANCE > ZERO"}));
  EXPECT_EQ(_label_lines(forty + "YZ"), (Lines{forty, "YZ"}));
  // Past three lines the rest is dropped and the last line says so.
  std::string long_text;
  // The text comes to 3,890 characters, far more than the permitted lines can hold, so the cut
  // must happen.
  for (int i = 0; i < 200; ++i) long_text += "WS-FIELD-" + std::to_string(i) + " = 1 OR ";
  const Lines cut = _label_lines(long_text);
  ASSERT_EQ(cut.size(), kLabelLines);
  // The last line is checked too, so the three dots have to fit within the width and not be added
  // beyond it.
  for (const std::string& line : cut) EXPECT_LE(line.size(), kLabelWidth) << line;
  EXPECT_EQ(cut.back().substr(cut.back().size() - 3), "...");
  // Two conditions take 17 characters each plus a space, 35 in all. The next word would bring the
  // line to 46.
  EXPECT_EQ(cut.front(), "WS-FIELD-0 = 1 OR WS-FIELD-1 = 1 OR");
  // Width counts characters, not bytes.
  const std::string accents = "\u00e9\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9\u00e9";
  EXPECT_EQ(_label_lines(accents), Lines{accents});

  ProgramFlowReport r;
  r.nodes.push_back(node("P", 1, true));
  BranchNode branch;
  branch.procedure = "P";
  branch.node_id = "_IF_1";
  // The same long text goes into the predicate, the arm summary and the edge condition, so each of
  // the three places must shorten it by itself.
  branch.predicate_words = long_text;
  analysis::program_flow::BranchArm arm;
  arm.arm_id = "_IF_1_THEN";
  arm.label = "THEN";
  arm.summary = long_text;
  arm.statement_count = 1;
  branch.arms.push_back(arm);
  r.branch_nodes.push_back(branch);
  r.edges.push_back(edge("P", "_IF_1", FlowEdgeType::IF_BRANCH));
  FlowEdge then = edge("_IF_1", "_IF_1_THEN", FlowEdgeType::IF_THEN);
  then.condition = long_text;
  r.edges.push_back(then);
  for (const std::string& text :
       {DotFlowchartGenerator().generate(r), MermaidFlowchartGenerator().generate(r)}) {
    std::size_t longest = 0;
    for (const std::string& line : support::split(text, "\n"))
      longest = std::max(longest, line.size());
    // An uncut label would put thousands of characters on one line. The limit leaves room for a
    // few cut label lines plus ids and attributes.
    EXPECT_LT(longest, 300u) << text;
    EXPECT_NE(text.find("WS-FIELD-0 = 1 OR WS-FIELD-1 = 1 OR"), std::string::npos);
  }
  expect_mermaid_parses(MermaidFlowchartGenerator().generate(r));
}

// A procedure's decisions stand in source order from the top, as Graphviz
// lays the chart out.
TEST(DotFlowchart, SiblingDecisionsKeepSourceOrder) {
  if (std::system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Graphviz dot";
  ProgramFlowReport r;
  r.program_name = "ORDER";
  r.nodes.push_back(node("MAIN", 4, true));
  r.nodes.push_back(node("OTHER", 1));
  // Written so that the layout would gain by swapping them: the later
  // decisions lead to a procedure drawn first.
  for (int k = 1; k <= 4; ++k) {
    const std::string id = "_IF_" + std::to_string(k);
    BranchNode branch;
    branch.procedure = "MAIN";
    branch.node_id = id;
    branch.predicate_words = "WS-A = " + std::to_string(k);
    analysis::program_flow::BranchArm arm;
    arm.arm_id = id + "_THEN";
    arm.label = "THEN";
    arm.summary = "DISPLAY " + std::to_string(k);
    arm.statement_count = 1;
    branch.arms.push_back(arm);
    r.branch_nodes.push_back(branch);
    r.edges.push_back(edge("MAIN", id, FlowEdgeType::IF_BRANCH));
    r.edges.push_back(edge(id, id + "_THEN", FlowEdgeType::IF_THEN));
    if (k > 2) r.edges.push_back(edge(id + "_THEN", "OTHER", FlowEdgeType::GOTO));
  }
  r.edges.push_back(edge("MAIN", "OTHER", FlowEdgeType::PERFORM));
  namespace fs = std::filesystem;
  static const fs::path dir = testing::make_scratch_dir("korvane-flowchart-order-");
  const fs::path file = dir / "order.dot";
  std::ofstream(file, std::ios::binary) << DotFlowchartGenerator().generate(r);
  const fs::path plain = dir / "order.plain";
  // This is an ASSERT because the steps below read the file that dot writes. The diagram file is
  // already closed, since its stream was a temporary.
  ASSERT_EQ(std::system(("dot -Tplain '" + file.string() + "' > '" + plain.string() + "'").c_str()),
            0);
  // "node NAME X Y ...": left to right by depth, so source order runs down.
  std::map<std::string, double> y;
  // Plain output also has graph and edge lines. Only lines that start with "node" are kept, with
  // the name in the second word and the y position in the fourth.
  for (const std::string& line : support::split(testing::read_file(plain), "\n")) {
    const std::vector<std::string> words = support::split_ws(line);
    if (words.size() > 3 && words[0] == "node") y[words[1]] = std::stod(words[3]);
  }
  for (int k = 1; k < 4; ++k) {
    const std::string a = "_IF_" + std::to_string(k);
    const std::string b = "_IF_" + std::to_string(k + 1);
    // Indexing the map with a missing name would add it at height 0, so both names must be present
    // before the heights are compared.
    ASSERT_TRUE(y.count(a) && y.count(b));
    // Graphviz measures y upwards from the bottom, so the earlier decision must have the larger
    // value.
    EXPECT_GT(y[a], y[b]) << a << " should stand above " << b;
  }
}

TEST(DotFlowchart, WholeDocument) {
  ProgramFlowReport r = payroll();
  r.program_name = "PAY\"ROLL";
  // "edge" is a DOT keyword in any letter case, so this name must get the id N_EDGE while its
  // label stays EDGE.
  r.nodes.push_back(node("EDGE", 0));
  r.unreachable_nodes = {"EDGE"};
  FlowEdge recursive = edge("0000-MAIN", "0000-MAIN", FlowEdgeType::PERFORM);
  // The loop flag alone would colour the edge darkorange. As the cycle below makes it a recursion,
  // the expected text has the recursion colour in that same first place, and the dashed style at
  // the end.
  recursive.is_loop = true;
  r.edges.push_back(recursive);
  Json cycle = Json::object();
  cycle["nodes"] = Json::array({"0000-MAIN"});
  cycle["kind"] = "PERFORM_RECURSION";
  r.cycle_details.push_back(cycle);
  // Nodes come first, with each terminal right after its own node, then the external programs, a
  // blank line and the edges. Unlike in the Mermaid text, the link to the terminal is written
  // last.
  const std::string expected = R"GOLD(digraph "PAY\"ROLL" {
    rankdir=LR; ordering=out; nodesep=0.25; ranksep=0.35;
    node [fontname="Courier New", fontsize=10, style=filled];
    edge [fontname="Courier New", fontsize=9];

    N_0000_MAIN [label="0000-MAIN\n(3 stmts)", shape=box, fillcolor="#2d6a4f", fontcolor="white"];
    N_9000_END [label="9000-END\n(1 stmts)", shape=box, fillcolor="#c1121f", fontcolor="white"];
    N_9000_END_EXIT [label="STOP RUN @ 42", shape=doublecircle, fillcolor="#fde2e4", fontcolor="#780000", color="#c1121f"];
    N_EDGE [label="EDGE", shape=box, fillcolor="#adb5bd", fontcolor="#333333"];
    EXT_SUBPROG [label="SUBPROG", shape=ellipse, fillcolor="#6a0dad", fontcolor="white"];

    N_0000_MAIN -> N_9000_END [penwidth="2", label="GO TO", color="#d6336c", style="dashed"];
    N_0000_MAIN -> EXT_SUBPROG [label="CALL"];
    N_0000_MAIN -> N_0000_MAIN [color="#e0a800", label="(loop)", style="dashed"];
    N_9000_END -> N_9000_END_EXIT;
})GOLD";
  EXPECT_EQ(DotFlowchartGenerator().generate(r), expected);

  const auto empty = support::split(DotFlowchartGenerator().generate(ProgramFlowReport{}), "\n");
  // Seven lines are the opening, three lines of settings, a blank line, the placeholder and the
  // closing brace, which puts EMPTY at index 5.
  ASSERT_EQ(empty.size(), 7u);
  EXPECT_EQ(empty[0], "digraph \"PROGRAM\" {");
  EXPECT_EQ(empty[5], "    EMPTY [label=\"No procedures found\"];");
}

// Two sections with a paragraph of one name: each paragraph is a node with
// an id of its own, every edge ends at a node the chart declares, and only
// the one never run is drawn unreachable.
TEST(Flowchart, SameParagraphNameInTwoSections) {
  // MAIN-S performs A-S and then stops, so control never reaches B-S. Each section has its own
  // X-EXIT, and the GO TO in each must lead to the paragraph of its own section.
  const std::string source =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. SECTS.\nPROCEDURE DIVISION.\n"
      "MAIN-S SECTION.\nM1. PERFORM A-S. STOP RUN.\n"
      "A-S SECTION.\nA1. DISPLAY 'A1'. GO TO X-EXIT.\nX-EXIT. EXIT.\n"
      "B-S SECTION.\nB1. DISPLAY 'B1'. GO TO X-EXIT.\nX-EXIT. EXIT.\n";
  const frontend::ParseResult parsed = frontend::parse_cobol(
      source, "sects.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(parsed.ast);
  const ProgramFlowReport report =
      analysis::program_flow::ProgramFlowAnalyzer().analyze(*parsed.ast);

  const std::string dot = DotFlowchartGenerator().generate(report);
  std::map<std::string, std::string> declared;  // id -> its line
  std::vector<std::pair<std::string, std::string>> arrows;
  for (const std::string& line : support::split(dot, "\n")) {
    const std::vector<std::string> words = support::split_ws(line);
    // A node line has its id first and "[label=" at the start of the second word. The general node
    // and edge settings begin with fontname, so they are not taken for declarations.
    if (words.size() > 1 && words[1].rfind("[label=", 0) == 0) declared[words[0]] = line;
    // An arrow without attributes has a semicolon attached to its target, which is cut off. With
    // attributes there is none in that word, and substr keeps it whole.
    if (words.size() > 2 && words[1] == "->")
      arrows.emplace_back(words[0], words[2].substr(0, words[2].find(';')));
  }
  // The lookups below use operator[], which would quietly create an empty line for a missing id,
  // and the first check would then pass for no reason.
  ASSERT_TRUE(declared.count("X_EXIT_OF_A_S") && declared.count("X_EXIT_OF_B_S")) << dot;
  // The fill colour #adb5bd is the one the writer gives to unreachable nodes, so it may appear on
  // the B-S paragraph but not on the A-S one.
  EXPECT_EQ(declared["X_EXIT_OF_A_S"].find("#adb5bd"), std::string::npos);
  EXPECT_NE(declared["X_EXIT_OF_B_S"].find("#adb5bd"), std::string::npos);
  // Only the id carries the section; the label still shows the paragraph's plain name.
  EXPECT_NE(declared["X_EXIT_OF_B_S"].find("label=\"X-EXIT"), std::string::npos);
  // Graphviz creates a node for any undeclared id it meets in an edge, so a wrong id would not
  // raise an error but draw a stray box.
  for (const auto& [from, to] : arrows) {
    EXPECT_TRUE(declared.count(from) && declared.count(to)) << from << " -> " << to;
  }
  for (const auto& arrow : {std::pair<std::string, std::string>{"A1", "X_EXIT_OF_A_S"},
                            std::pair<std::string, std::string>{"B1", "X_EXIT_OF_B_S"}}) {
    EXPECT_NE(std::find(arrows.begin(), arrows.end(), arrow), arrows.end()) << arrow.second;
  }

  const std::string mermaid = MermaidFlowchartGenerator().generate(report);
  EXPECT_NE(mermaid.find("A1 ==>|\"GO TO\"| X_EXIT_OF_A_S"), std::string::npos) << mermaid;
  EXPECT_NE(mermaid.find("B1 ==>|\"GO TO\"| X_EXIT_OF_B_S"), std::string::npos);
  // The Mermaid writer must make the same choice as the DOT writer, here through the class line
  // instead of a fill colour.
  EXPECT_NE(mermaid.find("class X_EXIT_OF_B_S unreachable"), std::string::npos);
  EXPECT_EQ(mermaid.find("class X_EXIT_OF_A_S unreachable"), std::string::npos);
  expect_mermaid_parses(mermaid);
}

}  // namespace
}  // namespace korvane::generators
