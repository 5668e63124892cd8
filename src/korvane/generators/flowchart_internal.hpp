#pragma once

// The edge tables, naming helpers and scene both flowchart writers are built on.
// Only the flowchart module's sources and its tests include this header.

#include "korvane/generators/flowchart.hpp"

namespace korvane::generators {

// Edge kinds that carry a text label.
const std::set<FlowEdgeType>& _VERBOSE_EDGE_TYPES();

// The upper-cased called name of one external-call record ("program", else
// "target"), or "".
std::string _external_call_target(const Json& ext);
// '"' -> "'", "<" -> "#lt;", ">" -> "#gt;".
std::string _escape_mermaid_label(std::string_view text);
// The arm's summary when non-empty, else its label.
std::string _arm_summary_label(const BranchArm& arm);
// An IF arm with no statements and no nested call targets.
bool _is_empty_if_arm(analysis::program_flow::BranchKind branch_type, const BranchArm& arm);
// Letters, digits and "_" kept, anything else "_"; "N_" before a leading
// digit; "N_UNKNOWN" for "".
std::string _sanitize_id(std::string_view name);
// nid + "_EXIT", "_FLOWEXIT", "_FLOWEXIT_2", ...: the first not in `paragraph_ids`.
std::string _unique_exit_id(const std::string& nid, const std::set<std::string>& paragraph_ids);
// Every hop (each name to the next, the last to the first) of the
// PERFORM_RECURSION cycles.
std::set<std::pair<std::string, std::string>> _recursion_pairs(const ProgramFlowReport& report);
// What a chart shows for a procedure name: the implicit paragraph (the
// statements before the first paragraph header, named "") as
// "PROCEDURE DIVISION".
inline constexpr std::string_view kImplicitParagraphLabel = "PROCEDURE DIVISION";
std::string _display_name(std::string_view name);
// The id text of a procedure: its key, which two same-named paragraphs of
// different sections do not share (its name in a report made by hand).
const std::string& _node_key(const FlowNode& node);
// A decision label cut to a readable size: words wrapped into lines of at
// most kLabelWidth code points (a longer word is split), at most
// kLabelLines lines; what does not fit is dropped and the last line ends
// in "...". Blank text gives no line.
inline constexpr std::size_t kLabelWidth = 40;
inline constexpr std::size_t kLabelLines = 3;
std::vector<std::string> _label_lines(std::string_view text);
// "GOTO" -> "GO TO", "FALL_THROUGH" -> "fall-through", ...; others unchanged.
std::string _short_edge_label(FlowEdgeType edge_type);

// What a flowchart draws of a report, worked out once for both writers:
// which procedures show, their end nodes, the called programs, the arms
// left out and the edges drawn with their emphasis. A writer only turns
// these into its own syntax and order. The scene refers into the report,
// which must outlive it.
class FlowchartScene {
 public:
  // One edge as drawn: its kind, whether it leads to a called program
  // outside the chart or to one of the chart's programs, and whether it
  // closes a PERFORM recursion or is a GO TO.
  struct Edge {
    const FlowEdge* edge;
    FlowEdgeType type;
    bool external;
    bool in_chart;
    bool recursion;
    bool jump;
    // For an edge into a program of the chart, the called name (a static
    // CALL's target, or the known value of a dynamic one) it is drawn for.
    std::string called;
  };

  // `in_chart`: the names (upper case) of static CALLs, and of the known
  // values of dynamic ones, that run another program of the chart; those
  // draw no external node.
  FlowchartScene(const ProgramFlowReport& report, const FlowchartOptions& options,
                 const std::set<std::string>& in_chart = {});

  // No procedure and no called program: the writers draw one note instead.
  bool empty() const { return report_.nodes.empty() && report_.external_calls.empty(); }
  bool unreachable(std::string_view name) const { return unreachable_.contains(name); }
  // Left out: an unreached procedure while unreached ones are not shown.
  bool hidden(std::string_view name) const { return !show_unreachable_ && unreachable(name); }
  // An empty IF arm, which is not drawn (nor the edge to it).
  bool skipped_arm(std::string_view arm_id) const { return skipped_arms_.contains(arm_id); }
  // The sanitised id of the end node of a procedure with an exit statement
  // (before a writer keeps it off its keywords); none when it has none.
  std::optional<std::string> exit_id(const FlowNode& node) const;
  // Called programs, upper case, each once in report order; none when they
  // are not shown.
  const std::vector<std::string>& external_targets() const { return external_targets_; }
  // The edges drawn, in report order.
  const std::vector<Edge>& edges() const { return edges_; }
  // The id (before a program prefix) of the node a CALL of this program
  // from elsewhere in the chart points at: its entry procedure, else its
  // first drawn node.
  std::string anchor() const;

 private:
  const ProgramFlowReport& report_;
  bool show_unreachable_;
  std::set<std::string, std::less<>> unreachable_;
  std::set<std::string, std::less<>> skipped_arms_;
  // Every procedure's sanitised id, hidden ones too: an end node's id keeps
  // clear of all of them.
  std::set<std::string> procedure_ids_;
  std::vector<std::string> external_targets_;
  std::vector<Edge> edges_;
};
// Per program of a chart, its static CALL targets and the known values of
// its dynamic CALLs (upper case) that run another program of the chart, as
// the calling program resolves them, with the index of that program in the
// list.
std::vector<std::map<std::string, std::size_t>> _calls_in_chart(
    const std::vector<FlowchartProgram>& programs);
// The scene of each program of a chart, the programs it calls in the chart
// (`calls`, from _calls_in_chart) drawn as frames, not as external nodes.
std::vector<FlowchartScene> _scenes_in_chart(
    const std::vector<FlowchartProgram>& programs, const FlowchartOptions& options,
    const std::vector<std::map<std::string, std::size_t>>& calls);
// Whether the frame of program `outer` of the list holds that of program
// `inner` (or is it).
bool _frame_holds(const std::vector<FlowchartProgram>& programs, std::size_t outer,
                  std::size_t inner);

// Role -> fill colour and font colour of DOT nodes.
const std::map<std::string, std::string, std::less<>>& _DOT_COLORS();
const std::map<std::string, std::string, std::less<>>& _DOT_FONT_COLOR();

}  // namespace korvane::generators
