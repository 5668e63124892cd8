#pragma once

// Flowcharts of a program-flow report: a Mermaid "flowchart TD" diagram or a
// Graphviz DOT digraph. The writers only read the report; each call returns
// new text, lines joined by "\n" with none after the last.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/analysis/program_flow/flow_models.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::generators {

using analysis::program_flow::BranchArm;
using analysis::program_flow::FlowEdge;
using analysis::program_flow::FlowEdgeType;
using analysis::program_flow::FlowNode;
using analysis::program_flow::ProgramFlowReport;

// The display switches both writers share.
struct FlowchartOptions {
  bool show_statement_counts = true;
  bool show_edge_labels = true;
  bool show_fall_through = false;
  bool show_unreachable = true;
  bool show_external_calls = true;

  bool operator==(const FlowchartOptions&) const = default;
};

// What a chart draws of a report, worked out once for both writers.
class FlowchartScene;

// One program of a chart of a file of several: its report, how deep it is
// nested (0 for an outermost program) and the program itself, whose CALLs
// of other programs of the list are drawn to their frames (none: every
// CALL is drawn to an external node). A list of them is in source order,
// each program before the ones contained in it.
struct FlowchartProgram {
  const ProgramFlowReport* report = nullptr;
  int depth = 0;
  const models::CobolProgram* program = nullptr;
};

class MermaidFlowchartGenerator {
 public:
  std::string generate(const ProgramFlowReport& report,
                       const FlowchartOptions& options = FlowchartOptions{}) const;
  // One chart of several programs: each program's graph in a subgraph of
  // its own (a contained program's inside its container's), its ids led by
  // "P<n>_" for the n-th program of the list. A list of one program gives
  // exactly that program's chart.
  std::string generate(const std::vector<FlowchartProgram>& programs,
                       const FlowchartOptions& options = FlowchartOptions{}) const;

 private:
  // One program's nodes and links, every id led by `prefix`; linkStyle
  // lines go to `styles`, numbered on from `link`. A CALL of another
  // program of the chart goes to the id `calls` gives its target, written
  // to `between` (after every subgraph, so that no subgraph takes in a node
  // of another before that one's own) and not counted in `link`.
  void write_program(const ProgramFlowReport& report, const FlowchartScene& scene,
                     const FlowchartOptions& options, const std::string& prefix,
                     const std::string& indent, const std::map<std::string, std::string>& calls,
                     std::vector<std::string>& lines, std::vector<std::string>& styles,
                     std::size_t& link, std::vector<std::string>& between) const;
  // The quoted node label.
  static std::string _node_label(const FlowNode& node, const FlowchartOptions& options);
  // The arrow and the label parts of one edge.
  static std::pair<std::string, std::vector<std::string>> _edge_style(
      FlowEdgeType etype, const FlowEdge& edge, const FlowchartOptions& options);
  // Label text made safe inside a quoted Mermaid label or a comment line:
  // _escape_mermaid_label, and line breaks as blanks.
  static std::string _mermaid_text(std::string_view text);
  // A decision label cut by _label_lines, each line made safe by
  // _mermaid_text, the lines joined by "<br/>".
  static std::string _mermaid_lines(std::string_view text);
  // A sanitised id that Mermaid would read as a keyword gets "N_" in front.
  static std::string _mermaid_id(const std::string& sanitized);
};

class DotFlowchartGenerator {
 public:
  std::string generate(const ProgramFlowReport& report,
                       const FlowchartOptions& options = FlowchartOptions{}) const;
  // One digraph of several programs: each program's graph in a cluster of
  // its own (a contained program's inside its container's), its ids led by
  // "P<n>_" for the n-th program of the list. A list of one program gives
  // exactly that program's chart.
  std::string generate(const std::vector<FlowchartProgram>& programs,
                       const FlowchartOptions& options = FlowchartOptions{}) const;

  // "entry", "exit", "unreachable" or "default".
  static std::string _node_role(const FlowNode& node, const FlowchartScene& scene);
  // A DOT quoted string: backslashes doubled, '"' as '\"'.
  static std::string _dot_str(std::string_view text);
  // The quoted node label: its display name, with "\\n(N stmts)" when counts show.
  std::string _node_label_dot(const FlowNode& node, const FlowchartOptions& options) const;
  // Ordered attribute map (name, value), values unquoted.
  std::vector<std::pair<std::string, std::string>> _edge_attrs(
      FlowEdgeType etype, const FlowEdge& edge, const FlowchartOptions& options) const;

 private:
  // A DOT keyword used as an id (node, edge, graph, ...) gets "N_" in front.
  static std::string _dot_id(const std::string& sanitized);
  // One program's nodes and edges, every id led by `prefix`. A CALL of
  // another program of the chart goes to the node and cluster `calls`
  // gives its target, written to `between` (after every cluster: a node
  // first named in a cluster belongs to it).
  struct CalledNode {
    std::string node;
    std::optional<std::string> cluster;
  };
  void write_program(const ProgramFlowReport& report, const FlowchartScene& scene,
                     const FlowchartOptions& options, const std::string& prefix,
                     const std::string& indent, const std::map<std::string, CalledNode>& calls,
                     std::vector<std::string>& lines, std::vector<std::string>& between) const;
};

}  // namespace korvane::generators
