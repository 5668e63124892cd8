// The analyser over small programs: every edge kind (also of names two
// sections bear, and of SQL WHENEVER), fall-through rules, nodes and their
// flags, branch nodes, reachability and cycles.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cobc_harness.hpp"
#include "flow_fixture.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/control.hpp"

namespace korvane::testing {
namespace {

using analysis::program_flow::ArmKind;
using analysis::program_flow::BranchKind;
using analysis::program_flow::BranchNode;
using analysis::program_flow::FlowNode;
using analysis::program_flow::ProcedureKind;

// MAIN runs one statement and stops, so P2..P4 are reached only through the
// statement's own edges (and the fall-through between them).
std::string with_statement(const std::string& statement) {
  return "MAIN.\n    " + statement +
         "\n    STOP RUN.\n"
         "P2.\n    DISPLAY 'A'.\n"
         "P3.\n    DISPLAY 'B'\n    GOBACK.\n"
         "P4.\n    DISPLAY 'C'.\n";
}

// The nodes' names (or another text of theirs) in the report's order.
std::vector<std::string> flow_node_texts(const ProgramFlowReport& report,
                                         std::string FlowNode::*text = &FlowNode::name) {
  std::vector<std::string> out;
  for (const FlowNode& node : report.nodes) out.push_back(node.*text);
  return out;
}

struct EdgeCase {
  const char* name;
  const char* statement;
  std::vector<std::pair<FlowEdgeType, std::string>> edges;  // from MAIN unless ALTER
};

TEST(ProgramFlowEdges, EveryStatementKindGivesItsEdges) {
  const std::vector<EdgeCase> cases = {
      {"perform", "PERFORM P2", {{FlowEdgeType::PERFORM, "P2"}}},
      {"perform thru",
       "PERFORM p2 THRU p3",
       {{FlowEdgeType::PERFORM, "P2"}, {FlowEdgeType::PERFORM_THRU, "P3"}}},
      {"goto", "GO TO P3", {{FlowEdgeType::GOTO, "P3"}}},
      {"goto depending",
       "GO TO P2 P4 DEPENDING ON WS-A",
       {{FlowEdgeType::GOTO_DEPENDING, "P2"}, {FlowEdgeType::GOTO_DEPENDING, "P4"}}},
      {"sort",
       "SORT SORT-FILE ON ASCENDING KEY S-KEY INPUT PROCEDURE IS P2 THRU P3 OUTPUT PROCEDURE IS "
       "P4",
       {{FlowEdgeType::SORT_INPUT_PROCEDURE, "P2"},
        {FlowEdgeType::SORT_INPUT_PROCEDURE_THRU, "P3"},
        {FlowEdgeType::SORT_OUTPUT_PROCEDURE, "P4"}}},
      {"merge",
       "MERGE MERGE-FILE ON ASCENDING KEY M-KEY USING IN-A IN-B OUTPUT PROCEDURE IS P2 THRU P3",
       {{FlowEdgeType::MERGE_OUTPUT_PROCEDURE, "P2"},
        {FlowEdgeType::MERGE_OUTPUT_PROCEDURE_THRU, "P3"}}},
      {"call literal", "CALL 'subpgm'", {{FlowEdgeType::CALL, "SUBPGM"}}},
      {"call dynamic", "CALL WS-PGM", {{FlowEdgeType::CALL_DYNAMIC, "WS-PGM"}}},
      // A processing procedure is performed by the parser for each event.
      {"xml parse",
       "XML PARSE WS-DOC PROCESSING PROCEDURE P2 THRU P3 END-XML",
       {{FlowEdgeType::PERFORM, "P2"}, {FlowEdgeType::PERFORM_THRU, "P3"}}},
      // A HANDLE label is where CICS transfers control when the event occurs.
      {"cics handle condition",
       "EXEC CICS HANDLE CONDITION MAPFAIL(P2) NOTFND(P4) END-EXEC",
       {{FlowEdgeType::GOTO, "P2"}, {FlowEdgeType::GOTO, "P4"}}},
      {"cics handle aid", "EXEC CICS HANDLE AID PF3(P4) END-EXEC", {{FlowEdgeType::GOTO, "P4"}}},
      // Keys that name one label give one edge to it.
      {"cics handle aid keys sharing a label",
       "EXEC CICS HANDLE AID PF3(P4) PF12(P4) CLEAR(P2) END-EXEC",
       {{FlowEdgeType::GOTO, "P4"}, {FlowEdgeType::GOTO, "P2"}}},
      {"cics handle abend",
       "EXEC CICS HANDLE ABEND LABEL(P2) END-EXEC",
       {{FlowEdgeType::GOTO, "P2"}}},
      // The CICS translator's output: SERVICE LABEL, a note to the compiler,
      // stands between the call and the GO TO that follows it.
      {"translated cics with service label",
       "CALL 'DFHEI1' USING WS-A\n    SERVICE LABEL\n    GO TO P2 P4 DEPENDING ON WS-A",
       {{FlowEdgeType::CALL, "DFHEI1"},
        {FlowEdgeType::GOTO_DEPENDING, "P2"},
        {FlowEdgeType::GOTO_DEPENDING, "P4"}}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramFlowReport report = flow_of(with_statement(c.statement));
    for (const auto& expected : c.edges) {
      const auto& [type, target] = expected;
      // Each edge once: the statement transfers to that target one way.
      const auto drawn =
          std::count_if(report.edges.begin(), report.edges.end(), [&](const FlowEdge& e) {
            return e.edge_type == expected.first && e.source == "MAIN" &&
                   e.target == expected.second;
          });
      EXPECT_EQ(drawn, 1) << analysis::program_flow::edge_type_value(type) << " -> " << target;
      EXPECT_FALSE(unreachable(report, target)) << target;
    }
  }
}

TEST(ProgramFlowEdges, ThruEdgesCarryTheRangeOnBothEdges) {
  const ProgramFlowReport report = flow_of(with_statement("PERFORM P2 THRU P4 UNTIL WS-A = 1"));
  const auto base = edges_of(report, FlowEdgeType::PERFORM);
  const auto thru = edges_of(report, FlowEdgeType::PERFORM_THRU);
  ASSERT_EQ(base.size(), 1u);
  ASSERT_EQ(thru.size(), 1u);
  const std::vector<std::string> range = {"P2", "P3", "P4"};
  EXPECT_EQ(base[0]->range_members, range);
  EXPECT_EQ(thru[0]->range_members, range);
  EXPECT_EQ(base[0]->thru_target, "P4");
  EXPECT_EQ(thru[0]->thru_target, "P4");
  EXPECT_TRUE(base[0]->is_loop);
  EXPECT_EQ(base[0]->perform_type, "UNTIL");
  EXPECT_EQ(thru[0]->perform_type, "UNTIL");
  EXPECT_EQ(base[0]->condition, "WS-A = 1");
  EXPECT_FALSE(thru[0]->condition);
}

// A paragraph name of two sections: edges lead to the node of that name
// (qualified or not), and a THRU range spans the paragraphs of the section
// the reference resolves to.
TEST(ProgramFlowEdges, NamesOfTwoSectionsResolveInTheirSection) {
  const ProgramFlowReport report = flow_of(
      "S1 SECTION.\nA.\n    PERFORM S2\n    PERFORM X OF S2\n    STOP RUN.\nX.\n"
      "    DISPLAY 'X1'.\nS2 SECTION.\nB.\n    PERFORM C THRU X.\nC.\n    DISPLAY 'C'.\n"
      "D.\n    DISPLAY 'D'.\nX.\n    DISPLAY 'X2'.\n");
  EXPECT_TRUE(has_edge(report, FlowEdgeType::PERFORM, "A", "X"));
  const auto thru = edges_of(report, FlowEdgeType::PERFORM_THRU);
  ASSERT_EQ(thru.size(), 1u);
  EXPECT_EQ(thru[0]->range_members, (std::vector<std::string>{"C", "D", "X"}));
  EXPECT_EQ(thru[0]->range_keys, (std::vector<std::string>{"C", "D", "X OF S2"}));
}

// Each paragraph of a name several sections use is its own node, and every
// reference leads to the one the compiler runs (cobc runs these shapes in
// DeadCode.SameParagraphNameInSeveralSections): the edges' ends carry the
// nodes' keys, the names stay as written.
TEST(ProgramFlowEdges, SameParagraphNameInSeveralSectionsResolvesByKey) {
  const ProgramFlowReport report = flow_of(
      "MAIN-S SECTION.\nM1.\n    PERFORM X-EXIT OF B-S\n    PERFORM B1 THRU X-EXIT IN B-S\n"
      "    PERFORM C-S\n    ALTER P-SW OF C-S TO PROCEED TO X-EXIT OF C-S\n    STOP RUN.\n"
      "A-S SECTION.\nA1.\n    GO TO X-EXIT.\nX-EXIT.\n    EXIT.\n"
      "B-S SECTION.\nB1.\n    GO TO X-EXIT.\nX-EXIT.\n    EXIT.\n"
      "C-S SECTION.\nC0.\n    GO TO X-EXIT P-SW DEPENDING ON WS-A.\nP-SW.\n    GO TO C0.\n"
      "X-EXIT.\n    EXIT.\n");
  EXPECT_EQ(flow_node_texts(report, &FlowNode::key),
            (std::vector<std::string>{"MAIN-S", "M1", "A-S", "A1", "X-EXIT OF A-S", "B-S", "B1",
                                      "X-EXIT OF B-S", "C-S", "C0", "P-SW", "X-EXIT OF C-S"}));
  const struct {
    FlowEdgeType type;
    const char* source;
    const char* target;
  } expected[] = {
      {FlowEdgeType::PERFORM, "M1", "X-EXIT OF B-S"},
      {FlowEdgeType::PERFORM, "M1", "B1"},
      {FlowEdgeType::PERFORM_THRU, "M1", "X-EXIT OF B-S"},
      {FlowEdgeType::ALTER, "P-SW", "X-EXIT OF C-S"},
      {FlowEdgeType::GOTO, "A1", "X-EXIT OF A-S"},
      {FlowEdgeType::GOTO, "B1", "X-EXIT OF B-S"},
      {FlowEdgeType::GOTO_DEPENDING, "C0", "X-EXIT OF C-S"},
      {FlowEdgeType::FALL_THROUGH, "C0", "P-SW"},
  };
  for (const auto& e : expected) {
    const bool found =
        std::any_of(report.edges.begin(), report.edges.end(), [&](const FlowEdge& edge) {
          return edge.edge_type == e.type && edge.from() == e.source && edge.to() == e.target;
        });
    EXPECT_TRUE(found) << e.source << " -> " << e.target;
  }
  // A-S is never run: its X-EXIT is unreachable, B-S's is not.
  EXPECT_EQ(report.unreachable_keys, (std::vector<std::string>{"A-S", "A1", "X-EXIT OF A-S"}));
  EXPECT_EQ(report.unreachable_nodes, (std::vector<std::string>{"A-S", "A1", "X-EXIT"}));
  // The GO TO loop of C-S, by key and by name.
  ASSERT_EQ(report.cycle_keys.size(), 1u);
  EXPECT_EQ(report.cycle_keys[0], (std::vector<std::string>{"C0", "P-SW"}));
  EXPECT_EQ(report.cycle_details[0]["nodes"], Json::array({"C0", "P-SW"}));
}

// SQL under WHENEVER ... GO TO has an edge to the label, one per procedure.
TEST(ProgramFlowEdges, SqlWheneverGoesToItsLabel) {
  const ProgramFlowReport report = flow_of(
      "MAIN.\n    EXEC SQL WHENEVER SQLERROR GO TO ERR-PARA END-EXEC\n"
      "    EXEC SQL DELETE FROM T END-EXEC\n    EXEC SQL DELETE FROM U END-EXEC\n"
      "    STOP RUN.\nERR-PARA.\n    STOP RUN.\n");
  EXPECT_EQ(edges_of(report, FlowEdgeType::GOTO).size(), 1u);
  EXPECT_TRUE(has_edge(report, FlowEdgeType::GOTO, "MAIN", "ERR-PARA"));
  EXPECT_FALSE(unreachable(report, "ERR-PARA"));
}

TEST(ProgramFlowEdges, AlterRunsFromTheAlteredParagraph) {
  const ProgramFlowReport report = flow_of(
      "MAIN.\n    ALTER P2 TO PROCEED TO P4\n    GO TO P2.\n"
      "P2.\n    GO TO P3.\nP3.\n    STOP RUN.\nP4.\n    STOP RUN.\n");
  EXPECT_TRUE(has_edge(report, FlowEdgeType::ALTER, "P2", "P4"));
  EXPECT_FALSE(unreachable(report, "P4"));
}

TEST(ProgramFlowEdges, CallAndCancelRecords) {
  const ProgramFlowReport report = flow_of(
      "MAIN.\n    CALL 'SubPgm'\n    CALL WS-PGM\n    CANCEL 'SubPgm' WS-PGM\n"
      "    STOP RUN.\n");
  ASSERT_EQ(report.external_calls.size(), 2u);
  EXPECT_EQ(report.external_calls[0]["program"], "SubPgm");
  EXPECT_EQ(report.external_calls[0]["is_dynamic"], false);
  EXPECT_EQ(report.external_calls[0]["called_from"], "MAIN");
  EXPECT_EQ(report.external_calls[1]["is_dynamic"], true);
  ASSERT_EQ(report.program_cancellations.size(), 2u);
  EXPECT_EQ(report.program_cancellations[0]["program"], "SubPgm");
  EXPECT_EQ(report.program_cancellations[1]["cancelled_from"], "MAIN");
  EXPECT_TRUE(has_edge(report, FlowEdgeType::CALL, "MAIN", "SUBPGM"));
}

struct FallCase {
  const char* name;
  const char* last;  // the last statement of P1
  bool falls;
};

TEST(ProgramFlowFallThrough, OnlyUnconditionalTransfersStopIt) {
  const std::vector<FallCase> cases = {
      {"plain statement", "DISPLAY 'X'", true},
      {"exit", "EXIT", true},
      {"service label", "SERVICE LABEL", true},
      {"go to", "GO TO P3", false},
      {"go to depending", "GO TO P3 DEPENDING ON WS-A", true},
      {"stop run", "STOP RUN", false},
      {"goback", "GOBACK", false},
      // Run as a main program, execution goes on after EXIT PROGRAM.
      {"exit program", "EXIT PROGRAM", true},
      {"if with both arms leaving", "IF WS-A = 1 GO TO P3 ELSE STOP RUN END-IF", false},
      {"cics return", "EXEC CICS RETURN END-EXEC", false},
      {"cics xctl", "EXEC CICS XCTL PROGRAM('X') END-EXEC", false},
      {"cics send page release", "EXEC CICS SEND PAGE RELEASE END-EXEC", false},
      {"cics send page retain", "EXEC CICS SEND PAGE RETAIN END-EXEC", true},
      {"conditional go to", "IF WS-A = 1 GO TO P3 END-IF", true},
  };
  for (const FallCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramFlowReport report = flow_of(std::string("P1.\n    MOVE 1 TO WS-A\n    ") + c.last +
                                             ".\nP2.\n    STOP RUN.\nP3.\n    STOP RUN.\n");
    EXPECT_EQ(has_edge(report, FlowEdgeType::FALL_THROUGH, "P1", "P2"), c.falls);
    EXPECT_FALSE(has_edge(report, FlowEdgeType::FALL_THROUGH, "P2", "P3"));
  }
}

TEST(ProgramFlowFallThrough, SectionsFallIntoTheirFirstParagraph) {
  const ProgramFlowReport report = flow_of(
      "MAIN-SECTION SECTION.\nM1.\n    PERFORM WORK-SECTION\n    STOP RUN.\n"
      "WORK-SECTION SECTION.\nW1.\n    DISPLAY 'W1'.\nW2.\n    DISPLAY 'W2'.\n");
  EXPECT_TRUE(has_edge(report, FlowEdgeType::FALL_THROUGH, "MAIN-SECTION", "M1"));
  EXPECT_TRUE(has_edge(report, FlowEdgeType::FALL_THROUGH, "WORK-SECTION", "W1"));
  EXPECT_TRUE(has_edge(report, FlowEdgeType::FALL_THROUGH, "W1", "W2"));
  EXPECT_FALSE(has_edge(report, FlowEdgeType::FALL_THROUGH, "M1", "WORK-SECTION"));
  EXPECT_TRUE(report.unreachable_nodes.empty());
}

// EXIT SECTION goes on after the section's last paragraph: the edge leaves
// the paragraph that runs it for the procedure after the section, and the
// paragraph it skips is not reached through it.
TEST(ProgramFlowFallThrough, ExitSectionGoesPastTheSection) {
  const ProgramFlowReport report = flow_of(
      "S1 SECTION.\nA1.\n    ADD 1 TO WS-A\n    IF WS-A > 3\n      EXIT SECTION\n    END-IF\n"
      "    GO TO A1.\nA2.\n    DISPLAY 'A2'.\nS2 SECTION.\nB1.\n    STOP RUN.\n");
  EXPECT_TRUE(has_edge(report, FlowEdgeType::FALL_THROUGH, "A1", "S2"));
  EXPECT_FALSE(has_edge(report, FlowEdgeType::FALL_THROUGH, "A1", "A2"));
  EXPECT_EQ(report.unreachable_nodes, std::vector<std::string>{"A2"});
  // In a declarative section it returns to the I/O statement instead.
  const ProgramFlowReport declarative = flow_of(
      "DECLARATIVES.\nD1 SECTION.\n    USE AFTER ERROR PROCEDURE ON INPUT.\nD1-A.\n"
      "    EXIT SECTION.\nD1-B.\n    DISPLAY 'B'.\nEND DECLARATIVES.\nM SECTION.\nM1.\n"
      "    STOP RUN.\n");
  EXPECT_FALSE(has_edge(declarative, FlowEdgeType::FALL_THROUGH, "D1-A", "M"));
}

TEST(ProgramFlowNodes, NamesCountsAndFlags) {
  const ProgramFlowReport report = flow_of(
      "    DISPLAY 'START'.\n"
      "first-section SECTION.\n"
      "    MOVE 1 TO WS-A.\n"
      "common-para.\n"
      "    IF WS-A = 1\n      GO TO other-para\n    END-IF\n"
      "    EXEC CICS RETURN END-EXEC.\n"
      "other-para.\n    GOBACK.\n"
      "second-section SECTION.\n"
      "common-para.\n    DISPLAY 'A'\n    DISPLAY 'B'\n    STOP RUN.\n");
  EXPECT_EQ(flow_node_texts(report),
            (std::vector<std::string>{"", "FIRST-SECTION", "COMMON-PARA", "OTHER-PARA",
                                      "SECOND-SECTION", "COMMON-PARA"}));
  const FlowNode* start = report.find_node("");
  ASSERT_TRUE(start);
  EXPECT_TRUE(start->is_entry_point);
  const FlowNode* section = report.find_node("FIRST-SECTION");
  ASSERT_TRUE(section);
  EXPECT_EQ(section->procedure_type, ProcedureKind::SECTION);
  EXPECT_EQ(section->statement_count, 1u);  // its own MOVE only
  // The paragraph of each section is a node of its own.
  const FlowNode* common = report.find_key("COMMON-PARA OF FIRST-SECTION");
  const FlowNode* second = report.find_key("COMMON-PARA OF SECOND-SECTION");
  ASSERT_TRUE(common && second);
  EXPECT_EQ(report.find_node("COMMON-PARA"), common);
  EXPECT_EQ(common->statement_count, 2u);
  EXPECT_EQ(common->goto_count, 1u);  // nested in the IF
  EXPECT_TRUE(common->has_return);
  EXPECT_FALSE(common->has_stop_run);
  EXPECT_TRUE(common->is_exit_point);
  EXPECT_EQ(common->exit_statement_kind, "EXEC CICS RETURN");
  ASSERT_TRUE(common->exit_statement_location);
  EXPECT_EQ(common->exit_statement_location->line, 17);
  EXPECT_EQ(common->location.line, 13);
  EXPECT_EQ(second->statement_count, 3u);
  EXPECT_EQ(second->goto_count, 0u);
  EXPECT_TRUE(second->has_stop_run);
  EXPECT_FALSE(second->has_return);
  EXPECT_EQ(second->exit_statement_kind, "STOP RUN");
  EXPECT_EQ(second->location.line, 21);
  const FlowNode* other = report.find_node("OTHER-PARA");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->has_goback);
  EXPECT_EQ(other->exit_statement_kind, "GOBACK");
  EXPECT_TRUE(has_edge(report, FlowEdgeType::GOTO, "COMMON-PARA", "OTHER-PARA"));
}

// XCTL, ABEND and SEND PAGE RELEASE leave the program as RETURN does: the
// paragraph is an exit, though only RETURN is a return. Commands that come
// back are no exit.
TEST(ProgramFlowNodes, CicsCommandsThatLeaveTheProgramAreExits) {
  struct ExitCase {
    const char* command;
    const char* kind;  // nullptr: no exit
    bool returns;
  };
  const std::vector<ExitCase> cases = {
      {"RETURN TRANSID('T1') COMMAREA(WS-A)", "EXEC CICS RETURN", true},
      {"XCTL PROGRAM('NEXTPGM') COMMAREA(WS-A)", "EXEC CICS XCTL", false},
      {"ABEND ABCODE('E001') NODUMP", "EXEC CICS ABEND", false},
      {"SEND PAGE RELEASE TRANSID('T2')", "EXEC CICS SEND PAGE RELEASE", false},
      {"send page release", "EXEC CICS SEND PAGE RELEASE", false},
      {"SEND PAGE RETAIN", nullptr, false},
      {"SEND PAGE", nullptr, false},
      {"SEND TEXT FROM(WS-A) ERASE", nullptr, false},
      {"HANDLE ABEND LABEL(P2)", nullptr, false},
      {"LINK PROGRAM('SUBPGM')", nullptr, false},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.command);
    const ProgramFlowReport report =
        flow_of(std::string("P1.\n    IF WS-A = 1\n      EXEC CICS ") + c.command +
                "\n      END-EXEC\n    END-IF\n    DISPLAY 'X'.\nP2.\n    STOP RUN.\n");
    const FlowNode* p1 = report.find_node("P1");
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->is_exit_point, c.kind != nullptr);
    EXPECT_EQ(p1->has_return, c.returns);
    if (c.kind == nullptr) {
      EXPECT_FALSE(p1->exit_statement_kind);
      continue;
    }
    EXPECT_EQ(p1->exit_statement_kind, c.kind);
    ASSERT_TRUE(p1->exit_statement_location);
    EXPECT_EQ(p1->exit_statement_location->line, p1->location.line + 2);
  }
}

TEST(ProgramFlowNodes, EntryAndDeclarativeProceduresAreEntryPoints) {
  const ProgramFlowReport report = flow_of(
      "MAIN.\n    STOP RUN.\nALT-ENTRY.\n    ENTRY 'ALTENT'\n    GOBACK.\n"
      "ORPHAN.\n    DISPLAY 'X'.\n");
  ASSERT_TRUE(report.find_node("ALT-ENTRY"));
  EXPECT_TRUE(report.find_node("ALT-ENTRY")->is_entry_point);
  EXPECT_EQ(report.unreachable_nodes, std::vector<std::string>{"ORPHAN"});
}

// Declarative sections are run by the system: they are entry points, the
// main code after END DECLARATIVES is where control enters, and neither
// falls into the other.
TEST(ProgramFlowNodes, DeclarativesStandApart) {
  const ProgramFlowReport report = flow_of(
      "DECLARATIVES.\n"
      "ERR-HANDLER SECTION.\n    USE AFTER ERROR PROCEDURE ON IN-FILE.\n"
      "ERR-PARA.\n    DISPLAY 'ERROR'.\n"
      "END DECLARATIVES.\n"
      "MAIN-SECTION SECTION.\nMAIN-PARA.\n    STOP RUN.\n");
  EXPECT_EQ(flow_node_texts(report),
            (std::vector<std::string>{"ERR-HANDLER", "ERR-PARA", "MAIN-SECTION", "MAIN-PARA"}));
  ASSERT_TRUE(report.find_node("ERR-HANDLER") && report.find_node("MAIN-SECTION"));
  EXPECT_TRUE(report.find_node("ERR-HANDLER")->is_entry_point);
  EXPECT_FALSE(report.find_node("ERR-PARA")->is_entry_point);
  EXPECT_TRUE(report.find_node("MAIN-SECTION")->is_entry_point);
  EXPECT_TRUE(has_edge(report, FlowEdgeType::FALL_THROUGH, "ERR-HANDLER", "ERR-PARA"));
  EXPECT_FALSE(has_edge(report, FlowEdgeType::FALL_THROUGH, "ERR-PARA", "MAIN-SECTION"));
  // No I/O on IN-FILE runs, so the USE procedure never does.
  EXPECT_EQ(report.unreachable_nodes, (std::vector<std::string>{"ERR-HANDLER", "ERR-PARA"}));
  // I/O on its file runs it; it returns and does not fall into the next
  // declarative section.
  const ProgramFlowReport with_io = flow_of(
      "DECLARATIVES.\n"
      "ERR-HANDLER SECTION.\n    USE AFTER ERROR PROCEDURE ON IN-FILE.\n"
      "ERR-PARA.\n    DISPLAY 'ERROR'.\n"
      "OTHER-HANDLER SECTION.\n    USE AFTER ERROR PROCEDURE ON OUT-FILE.\n"
      "OTHER-PARA.\n    DISPLAY 'OTHER'.\n"
      "END DECLARATIVES.\n"
      "MAIN-SECTION SECTION.\nMAIN-PARA.\n    OPEN INPUT IN-FILE\n    STOP RUN.\n");
  EXPECT_FALSE(has_edge(with_io, FlowEdgeType::FALL_THROUGH, "ERR-PARA", "OTHER-HANDLER"));
  EXPECT_EQ(with_io.unreachable_nodes, (std::vector<std::string>{"OTHER-HANDLER", "OTHER-PARA"}));
}

// EXIT PROGRAM ends a path only in a program that is surely called.
TEST(ProgramFlowFallThrough, ExitProgramOfACalledProgramEndsThePath) {
  const frontend::ParseResult parsed = frontend::parse_cobol(
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. CALLED.\nDATA DIVISION.\nLINKAGE SECTION.\n"
      "01 LK-A PIC 9.\nPROCEDURE DIVISION USING LK-A.\nP1.\n    EXIT PROGRAM.\nP2.\n"
      "    DISPLAY 'X'.\n",
      "called.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(parsed.ast);
  const ProgramFlowReport report =
      analysis::program_flow::ProgramFlowAnalyzer().analyze(*parsed.ast);
  EXPECT_FALSE(has_edge(report, FlowEdgeType::FALL_THROUGH, "P1", "P2"));
  EXPECT_EQ(report.unreachable_nodes, std::vector<std::string>{"P2"});
}

// Loops only along transfers execution can take: a paragraph entered only
// by PERFORM returns at its end; one finding per set of procedures that
// reach one another, however many paths run through it.
TEST(ProgramFlowCycles, OnlyLoopsExecutionCanTake) {
  // B is performed and returns: B falling into C and C going back to A is
  // no loop, nor is the GO TO in dead code.
  const ProgramFlowReport performed = flow_of(
      "A.\n    PERFORM B\n    STOP RUN.\nB.\n    DISPLAY 'B'.\nC.\n    GO TO A.\n"
      "D.\n    GO TO D.\n");
  EXPECT_TRUE(performed.cycle_details.empty());

  // EXIT SECTION in a performed last paragraph goes on into the next
  // section under cobc, which performs it again; a performed section
  // returns from it.
  const struct {
    const char* perform;
    std::vector<std::string> nodes;
  } exits[] = {{"PERFORM B", {"B", "S2", "C"}}, {"PERFORM S1", {}}};
  for (const auto& c : exits) {
    SCOPED_TRACE(c.perform);
    const ProgramFlowReport report =
        flow_of(std::string("S1 SECTION.\nA.\n    DISPLAY 1.\nB.\n    EXIT SECTION.\nS2 SECTION.\n"
                            "C.\n    ") +
                c.perform + "\n    STOP RUN.\n");
    std::vector<std::string> nodes;
    for (const Json& record : report.cycle_details)
      for (const Json& name : record["nodes"]) nodes.push_back(name.get<std::string>());
    EXPECT_EQ(nodes, c.nodes);
    EXPECT_TRUE(report.unreachable_nodes.empty());
  }

  // A fan-out of 50 GO TO DEPENDING targets that each go back: one loop.
  std::string targets;
  std::string paragraphs;
  for (int i = 1; i <= 50; ++i) {
    targets += " T" + std::to_string(i);
    paragraphs += "T" + std::to_string(i) + ".\n    GO TO HUB.\n";
  }
  const ProgramFlowReport fan =
      flow_of("HUB.\n    GO TO" + targets + " DEPENDING ON WS-A\n    STOP RUN.\n" + paragraphs);
  ASSERT_EQ(fan.cycle_details.size(), 1u);
  EXPECT_EQ(fan.cycle_details[0]["kind"], "GOTO_LOOP");
  EXPECT_EQ(fan.cycle_details[0]["length"], 51);
  EXPECT_EQ(fan.cycle_details[0]["nodes"][0], "HUB");
}

TEST(ProgramFlowBranches, IfAndEvaluateArms) {
  const ProgramFlowReport report = flow_of(
      "MAIN.\n"
      "    IF WS-A = 1\n"
      "      MOVE 2 TO WS-A\n"
      "      IF WS-A > 1\n        PERFORM P2\n      END-IF\n"
      "    END-IF\n"
      "    EVALUATE WS-A\n"
      "      WHEN 1 PERFORM P2\n"
      "      WHEN 2 THRU 4 DISPLAY 'X'\n"
      "      WHEN OTHER CALL 'SUBP'\n"
      "    END-EVALUATE\n"
      "    STOP RUN.\n"
      "P2.\n    DISPLAY 'P2'.\n");
  ASSERT_EQ(report.branch_nodes.size(), 3u);
  const BranchNode& outer = report.branch_nodes[0];
  EXPECT_EQ(outer.branch_type, BranchKind::IF);
  EXPECT_EQ(outer.predicate_words, "WS-A = 1");
  EXPECT_EQ(outer.location.line, 11);
  EXPECT_EQ(outer.location.column, 5);
  ASSERT_EQ(outer.arms.size(), 2u);
  EXPECT_EQ(outer.arms[0].arm_type, ArmKind::THEN);
  EXPECT_EQ(outer.arms[0].summary, "MOVE 2 TO WS-A");
  EXPECT_EQ(outer.arms[0].statement_count, 2u);
  EXPECT_EQ(outer.arms[0].nested_call_targets, std::vector<std::string>{"P2"});
  EXPECT_EQ(outer.arms[1].arm_type, ArmKind::ELSE);
  EXPECT_EQ(outer.arms[1].statement_count, 0u);
  EXPECT_FALSE(outer.arms[1].summary);
  const BranchNode& inner = report.branch_nodes[1];
  EXPECT_TRUE(has_edge(report, FlowEdgeType::IF_BRANCH, "MAIN", outer.node_id));
  EXPECT_TRUE(has_edge(report, FlowEdgeType::IF_BRANCH, outer.arms[0].arm_id, inner.node_id));
  EXPECT_TRUE(has_edge(report, FlowEdgeType::IF_THEN, outer.node_id, outer.arms[0].arm_id));
  EXPECT_TRUE(has_edge(report, FlowEdgeType::IF_ELSE, outer.node_id, outer.arms[1].arm_id));
  // Transfers inside arms start at the procedure.
  EXPECT_TRUE(has_edge(report, FlowEdgeType::PERFORM, "MAIN", "P2"));

  const BranchNode& evaluate = report.branch_nodes[2];
  EXPECT_EQ(evaluate.branch_type, BranchKind::EVALUATE);
  EXPECT_EQ(evaluate.predicate_words, "WS-A");
  ASSERT_EQ(evaluate.arms.size(), 3u);
  EXPECT_EQ(evaluate.arms[0].label, "WHEN 1");
  EXPECT_EQ(evaluate.arms[1].label, "WHEN 2 THRU 4");
  EXPECT_EQ(evaluate.arms[2].arm_type, ArmKind::WHEN_OTHER);
  EXPECT_EQ(evaluate.arms[2].nested_call_targets, std::vector<std::string>{"SUBP"});
  const auto whens = edges_of(report, FlowEdgeType::EVALUATE_WHEN);
  ASSERT_EQ(whens.size(), 2u);
  EXPECT_EQ(whens[0]->condition, "1");
  EXPECT_EQ(edges_of(report, FlowEdgeType::EVALUATE_WHEN_OTHER).size(), 1u);
  // Ids never collide with procedure names.
  for (const BranchNode& branch : report.branch_nodes)
    EXPECT_FALSE(report.find_node(branch.node_id));
}

// A decision inside shared statements is reached from every WHEN phrase that
// runs them, not only from the one that holds them.
TEST(ProgramFlowBranches, SharedWhenPhrasesReachTheDecisionsTheyRun) {
  const ProgramFlowReport report = flow_of(
      "MAIN.\n"
      "    EVALUATE WS-A\n"
      "      WHEN 1\n"
      "      WHEN 2\n"
      "        IF WS-A = 1\n"
      "          DISPLAY 'ONE'\n"
      "        END-IF\n"
      "        EVALUATE TRUE\n"
      "          WHEN WS-A > 1 DISPLAY 'TWO'\n"
      "        END-EVALUATE\n"
      "      WHEN OTHER\n"
      "        DISPLAY 'OTHER'\n"
      "    END-EVALUATE\n"
      "    STOP RUN.\n");
  ASSERT_EQ(report.branch_nodes.size(), 3u);
  const auto& outer = report.branch_nodes[0];
  ASSERT_EQ(outer.arms.size(), 3u);
  const struct {
    FlowEdgeType type;
    std::size_t node;
  } nested[] = {{FlowEdgeType::IF_BRANCH, 1}, {FlowEdgeType::EVALUATE_BRANCH, 2}};
  for (const auto& n : nested) {
    std::vector<std::string> sources;
    for (const FlowEdge* edge : edges_of(report, n.type)) {
      if (edge->target == report.branch_nodes[n.node].node_id) sources.push_back(edge->source);
    }
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, (std::vector<std::string>{outer.arms[0].arm_id, outer.arms[1].arm_id}))
        << report.branch_nodes[n.node].node_id;
  }
}

// WHEN phrases with no statement between them share the statements of the
// last one: each value's arm shows what the compiled program runs for it,
// and the shared statements are walked once.
TEST(ProgramFlowBranches, SharedWhenPhrasesShowTheStatementsTheyRun) {
  const std::string procedure =
      "MAIN.\n"
      "    PERFORM VARYING WS-A FROM 0 BY 1 UNTIL WS-A > 5\n"
      "      DISPLAY 'VALUE ' WS-A\n"
      "      EVALUATE WS-A\n"
      "        WHEN 1\n"
      "        WHEN 2\n"
      "          PERFORM SHOW-A\n"
      "        WHEN 3\n"
      "          CONTINUE\n"
      "        WHEN OTHER\n"
      "          DISPLAY 'ARM-O'\n"
      "      END-EVALUATE\n"
      "      EVALUATE WS-A ALSO WS-A\n"
      "        WHEN 1 ALSO 1\n"
      "        WHEN 4 ALSO 4\n"
      "          DISPLAY 'ARM-C'\n"
      "        WHEN 5 ALSO 5\n"
      "          DISPLAY 'ARM-D'\n"
      "      END-EVALUATE\n"
      "    END-PERFORM\n"
      "    STOP RUN.\n"
      "SHOW-A.\n"
      "    DISPLAY 'ARM-A'.\n";
  const ProgramFlowReport report = flow_of(procedure);
  ASSERT_EQ(report.branch_nodes.size(), 2u);
  // The arm each value selects, by EVALUATE; -1: none.
  const struct {
    int value;
    int first;
    int second;
  } cases[] = {{0, 3, -1}, {1, 0, 0}, {2, 1, -1}, {3, 2, -1}, {4, 3, 1}, {5, 3, 2}};
  // What an arm's statements show when they run.
  auto shown_by = [](const analysis::program_flow::BranchArm& arm) -> std::string {
    if (arm.summary == "PERFORM SHOW-A") return "ARM-A";
    if (!arm.summary || arm.summary == "CONTINUE") return "";
    return arm.summary->substr(arm.summary->find_first_of("'\"") + 1, 5);
  };
  std::map<int, std::string> analysed;
  for (const auto& c : cases) {
    std::string lines;
    for (const auto& [branch, arm] : {std::pair{0, c.first}, std::pair{1, c.second}}) {
      if (arm < 0) continue;
      const auto& chosen = report.branch_nodes[branch].arms[static_cast<std::size_t>(arm)];
      if (!shown_by(chosen).empty()) lines += shown_by(chosen) + "|";
    }
    analysed[c.value] = lines;
  }
  const auto& shared = report.branch_nodes[0].arms[0];
  EXPECT_EQ(shared.label, "WHEN 1");
  EXPECT_EQ(shared.statement_count, 1u);
  EXPECT_EQ(shared.nested_call_targets, std::vector<std::string>{"SHOW-A"});
  EXPECT_EQ(report.branch_nodes[1].arms[0].summary, "DISPLAY \"ARM-C\"");
  const auto performs = edges_of(report, FlowEdgeType::PERFORM);
  EXPECT_EQ(std::count_if(performs.begin(), performs.end(),
                          [](const FlowEdge* e) { return e->target == "SHOW-A"; }),
            1);

  if (!cobc_available()) GTEST_SKIP() << "cobc absent";
  static const auto dir = make_scratch_dir("korvane-flow-when-");
  const CobcRun run = cobc(dir, "flowt", flow_source(procedure), "-free", true);
  ASSERT_TRUE(run.compiled) << run.output;
  std::map<int, std::string> ran;
  int value = -1;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VALUE ", 0) == 0) {
      value = std::stoi(line.substr(6));
      ran[value];
    } else {
      ran[value] += line + "|";
    }
  }
  EXPECT_EQ(analysed, ran);
}

// A paragraph whose PERFORM never returns does not fall into the next one.
TEST(ProgramFlowEdges, NoFallThroughPastAPerformThatNeverReturns) {
  const ProgramFlowReport report = flow_of(
      "MAIN.\n    PERFORM STOPS\n    DISPLAY 'X'.\nNEXT-P.\n    GOBACK.\n"
      "STOPS.\n    STOP RUN.\n");
  EXPECT_FALSE(has_edge(report, FlowEdgeType::FALL_THROUGH, "MAIN", "NEXT-P"));
  EXPECT_TRUE(unreachable(report, "NEXT-P"));
}

// The recursion stops on a condition and returns: an unconditional one (or
// one whose way out ends the run) never returns, and MAIN would never go on
// to its GO TO.
TEST(ProgramFlowCycles, ClassesFromSource) {
  const ProgramFlowReport report = flow_of(
      "MAIN.\n    PERFORM REC-A\n    GO TO LOOP-A.\n"
      "REC-A.\n    PERFORM REC-B.\n"
      "REC-B.\n    IF WS-A = 1\n      PERFORM REC-A\n    END-IF.\n"
      "LOOP-A.\n    GO TO LOOP-B.\n"
      "LOOP-B.\n    GO TO LOOP-A.\n");
  std::vector<std::pair<std::string, std::string>> kinds;
  for (const Json& cycle : report.cycle_details)
    kinds.emplace_back(cycle["nodes"].dump(), cycle["kind"].get<std::string>());
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, std::string>>{
                       {R"(["REC-A","REC-B"])", "PERFORM_RECURSION"},
                       {R"(["LOOP-A","LOOP-B"])", "GOTO_LOOP"}}));
}

// A PERFORM chain of 100,000 paragraphs closing back on the first: every
// walk over statements and the graph must be iterative.
TEST(ProgramFlowScale, HundredThousandParagraphChain) {
  constexpr int kCount = 100000;
  auto program = std::make_shared<models::CobolProgram>("CHAIN", korvane::SourceLocation{1, 8});
  auto division =
      std::make_shared<models::CobolDivision>("PROCEDURE", korvane::SourceLocation{2, 8});
  for (int i = 0; i < kCount; ++i) {
    auto paragraph = std::make_shared<models::CobolParagraph>(
        "P" + std::to_string(i), korvane::SourceLocation{3 + 2 * i, 8});
    auto perform = std::make_shared<models::statements::PerformStatement>(
        korvane::SourceLocation{4 + 2 * i, 12});
    perform->set_target_paragraph("P" + std::to_string((i + 1) % kCount));
    paragraph->add_statement(perform);
    auto go =
        std::make_shared<models::statements::GoStatement>(korvane::SourceLocation{4 + 2 * i, 30});
    go->set_target_paragraph("P" + std::to_string(i));
    paragraph->add_statement(go);
    division->add_paragraph(paragraph);
  }
  program->add_division(division);
  const ProgramFlowReport report = analysis::program_flow::ProgramFlowAnalyzer().analyze(*program);
  EXPECT_EQ(report.nodes.size(), static_cast<std::size_t>(kCount));
  EXPECT_TRUE(report.unreachable_nodes.empty());
  ASSERT_FALSE(report.cycle_details.empty());
  EXPECT_EQ(report.cycle_details[0]["kind"], "PERFORM_RECURSION");
  EXPECT_EQ(report.cycle_details[0]["length"], kCount);
}

}  // namespace
}  // namespace korvane::testing
