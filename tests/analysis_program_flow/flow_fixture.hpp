/*
 * Wraps a COBOL procedure text in a minimal program, parses it and runs the flow analyser over it,
 * so a test needs to write only its paragraphs. The text passes through flow_source, the parser
 * and the analyser in turn, and the small queries after flow_of read the report that comes back.
 * Parse trouble becomes a test failure in the calling test.
 */
#pragma once

// Parses a small free-format program and builds its flow report.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/frontend/parser.hpp"

namespace korvane::testing {

using analysis::program_flow::FlowEdge;
using analysis::program_flow::FlowEdgeType;
using analysis::program_flow::ProgramFlowReport;

// The whole free-format program; `procedure` is the text after "PROCEDURE
// DIVISION.".
inline std::string flow_source(std::string_view procedure) {
  std::string source =
      "IDENTIFICATION DIVISION.\n"
      "PROGRAM-ID. FLOWT.\n"
      "ENVIRONMENT DIVISION.\n"
      "DATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n"
      "01 WS-A PIC 9.\n"
      "01 WS-PGM PIC X(8).\n"
      "01 WS-DOC PIC X(80).\n"
      "PROCEDURE DIVISION.\n";
  source += procedure;
  return source;
}

inline ProgramFlowReport flow_of(std::string_view procedure) {
  const std::string source = flow_source(procedure);
  const frontend::ParseResult result = frontend::parse_cobol(
      source, "flowt.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL,
      /*free_form=*/true);
  // Non-fatal, since ASSERT macros cannot be used in a function that returns a value; a tree
  // recovered despite errors is still analysed.
  for (const ParseError& e : result.errors) ADD_FAILURE() << "parse error: " << e.text();
  if (!result.ast) {
    ADD_FAILURE() << "no program";
    return {};
  }
  return analysis::program_flow::ProgramFlowAnalyzer().analyze(*result.ast);
}

// The pointers lead into report.edges, so the report must outlive the result.
inline std::vector<const FlowEdge*> edges_of(const ProgramFlowReport& report, FlowEdgeType type) {
  std::vector<const FlowEdge*> out;
  for (const FlowEdge& edge : report.edges) {
    if (edge.edge_type == type) out.push_back(&edge);
  }
  return out;
}

inline bool has_edge(const ProgramFlowReport& report, FlowEdgeType type, std::string_view source,
                     std::string_view target) {
  return std::any_of(report.edges.begin(), report.edges.end(), [&](const FlowEdge& e) {
    return e.edge_type == type && e.source == source && e.target == target;
  });
}

inline bool unreachable(const ProgramFlowReport& report, std::string_view name) {
  return std::find(report.unreachable_nodes.begin(), report.unreachable_nodes.end(), name) !=
         report.unreachable_nodes.end();
}

}  // namespace korvane::testing
