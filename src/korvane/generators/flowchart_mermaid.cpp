// The Mermaid writer. Every name and label passes through _mermaid_text and
// every id through _mermaid_id, so no source text (a CALL literal with '"',
// ']' or a line break, a paragraph named END) can end a label early or start
// a statement of its own.

#include <optional>
#include <string>

#include "korvane/analysis/program_flow/edges.hpp"
#include "korvane/generators/flowchart.hpp"
#include "korvane/generators/flowchart_internal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators {

namespace {

// These two styles are pasted after a link number in a linkStyle statement, so they hold bare CSS
// properties.
constexpr std::string_view _GOTO_LINK_STYLE =
    "stroke:#d6336c,stroke-width:2px,stroke-dasharray:3 3";
constexpr std::string_view _RECURSION_LINK_STYLE =
    "stroke:#e0a800,stroke-width:2px,stroke-dasharray:5 5";

// The class names here must match the words write_program puts in its class statements. A
// procedure that is neither entry, exit nor unreached gets no class and keeps Mermaid's own look.
constexpr std::string_view kClassDefs[] = {
    "classDef entry fill:#2d6a4f,stroke:#1b4332,color:#fff",
    "classDef exit fill:#c1121f,stroke:#780000,color:#fff",
    "classDef unreachable fill:#adb5bd,stroke:#6c757d,color:#333",
    "classDef external fill:#6a0dad,stroke:#3d007a,color:#fff",
    "classDef branch fill:#ffd60a,stroke:#e9c46a,color:#333",
    "classDef arm fill:#caf0f8,stroke:#0096c7,color:#333",
    "classDef terminal fill:#fde2e4,stroke:#c1121f,color:#780000",
};

const std::string kMermaidIndent = "    ";

// For these kinds the arm's condition, when there is one, is shown in place of the kind's short
// name.
bool is_arm_condition_kind(FlowEdgeType etype) {
  return etype == FlowEdgeType::IF_THEN || etype == FlowEdgeType::IF_ELSE ||
         etype == FlowEdgeType::EVALUATE_WHEN || etype == FlowEdgeType::EVALUATE_WHEN_OTHER;
}

}  // namespace

// Markup such as <br/> has to be added after this call, because the escaping turns its angle
// brackets into "#lt;" and "#gt;". Each CR or LF becomes one space, so a CRLF pair leaves two.
std::string MermaidFlowchartGenerator::_mermaid_text(std::string_view text) {
  std::string out = _escape_mermaid_label(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// The test ignores case, since the word is upper-cased first, but the id keeps its own: "End"
// becomes "N_End". Ids with a program prefix do not come through here.
std::string MermaidFlowchartGenerator::_mermaid_id(const std::string& sanitized) {
  // Words the flowchart grammar reads as keywords wherever a node id stands.
  static const std::set<std::string, std::less<>> keywords = {
      "END",       "GRAPH",   "FLOWCHART",   "FLOWCHART_ELK",
      "SUBGRAPH",  "STYLE",   "LINKSTYLE",   "CLASS",
      "CLASSDEF",  "CLICK",   "CALL",        "HREF",
      "DIRECTION", "DEFAULT", "INTERPOLATE", "TB",
      "TD",        "BT",      "RL",          "LR",
      "ACCTITLE",  "ACCDESCR"};
  if (keywords.contains(support::ascii_upper(sanitized))) return "N_" + sanitized;
  return sanitized;
}

// The result already carries its quotes, and the caller adds only the brackets that give the
// shape. A node MAIN with 5 statements gives "MAIN<br/>(5 stmts)" while counts are shown; a count
// of 0 is left out.
std::string MermaidFlowchartGenerator::_node_label(const FlowNode& node,
                                                   const FlowchartOptions& options) {
  const std::string name = _mermaid_text(_display_name(node.name));
  // <br/> is the line break Mermaid labels know; a backslash-n is drawn as is.
  if (options.show_statement_counts && node.statement_count > 0)
    return "\"" + name + "<br/>(" + std::to_string(node.statement_count) + " stmts)\"";
  return "\"" + name + "\"";
}

// Returns the arrow and the label's pieces in display order. The pieces are still raw text and a
// cut condition holds line feeds, so the caller must escape them line by line.
std::pair<std::string, std::vector<std::string>> MermaidFlowchartGenerator::_edge_style(
    FlowEdgeType etype, const FlowEdge& edge, const FlowchartOptions& options) {
  std::string arrow = "-->";
  if (etype == FlowEdgeType::FALL_THROUGH) {
    arrow = "-.->";
  } else if (analysis::program_flow::GOTO_EDGE_TYPES().contains(etype)) {
    arrow = "==>";
  }
  std::vector<std::string> parts;
  const bool has_condition = edge.condition && !edge.condition->empty();
  // This option governs only the kind or condition text. The loop and THRU marks below are added
  // even with labels off, so a looping edge over three procedures still reads "(loop) [THRU 3]".
  if (options.show_edge_labels && _VERBOSE_EDGE_TYPES().contains(etype)) {
    if (is_arm_condition_kind(etype) && has_condition) {
      parts.push_back(support::join(_label_lines(*edge.condition), "\n"));
    } else {
      parts.push_back(_short_edge_label(etype));
    }
  } else if (options.show_edge_labels && etype == FlowEdgeType::PERFORM && has_condition) {
    // The kind and UNTIL are joined to the condition before the cut, so the whole text shares one
    // limit of lines and width.
    parts.push_back(
        support::join(_label_lines(_short_edge_label(etype) + " UNTIL " + *edge.condition), "\n"));
  }
  if (edge.is_loop) parts.emplace_back("(loop)");
  if (edge.thru_target && !edge.range_members.empty())
    parts.push_back("[THRU " + std::to_string(edge.range_members.size()) + "]");
  return {arrow, parts};
}

// The text is cut before it is escaped, so widths count source characters and no entity such as
// "#lt;" is split. The <br/> goes in last, where the escaping cannot reach it.
std::string MermaidFlowchartGenerator::_mermaid_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string& line : _label_lines(text)) lines.push_back(_mermaid_text(line));
  return support::join(lines, "<br/>");
}

std::string MermaidFlowchartGenerator::generate(const ProgramFlowReport& report,
                                                const FlowchartOptions& options) const {
  std::vector<std::string> lines;
  // linkStyle statements name links by number and need those links to be defined already, so they
  // are gathered here and written after everything else.
  std::vector<std::string> styles;
  const std::string program = report.program_name.empty() ? "PROGRAM" : report.program_name;
  // A %% comment ends with its line, so a line break in the program name has to be flattened here
  // too.
  lines.push_back("%% Program: " + _mermaid_text(program));
  lines.emplace_back("flowchart TD");
  for (std::string_view def : kClassDefs) lines.push_back(kMermaidIndent + std::string(def));
  // Mermaid numbers links from 0 in the order they are written.
  std::size_t link = 0;
  const FlowchartScene scene(report, options);
  // Needed only for the call: this scene is given no names of other programs in the chart.
  std::vector<std::string> between;
  write_program(report, scene, options, {}, kMermaidIndent, {}, lines, styles, link, between);
  for (std::string& style : styles) lines.push_back(std::move(style));
  return support::join(lines, "\n");
}

std::string MermaidFlowchartGenerator::generate(const std::vector<FlowchartProgram>& programs,
                                                const FlowchartOptions& options) const {
  if (programs.empty()) return generate(ProgramFlowReport{}, options);
  // A single program is drawn without a frame and without prefixes on its ids.
  if (programs.size() == 1) return generate(*programs.front().report, options);
  std::vector<std::string> lines;
  std::vector<std::string> styles;
  const std::string& first = programs.front().report->program_name;
  lines.push_back("%% Program: " + _mermaid_text(first.empty() ? "PROGRAM" : first));
  lines.emplace_back("flowchart TD");
  for (std::string_view def : kClassDefs) lines.push_back(kMermaidIndent + std::string(def));
  std::size_t link = 0;
  const std::vector<std::map<std::string, std::size_t>> calls = _calls_in_chart(programs);
  // All scenes are built before any is written, because a call may need the anchor of a program
  // later in the list.
  const std::vector<FlowchartScene> scenes = _scenes_in_chart(programs, options, calls);
  std::vector<std::string> between;
  // The subgraphs still open, by nesting depth.
  std::vector<int> open;
  // Closes each open frame at this depth or deeper. With depths 0, 1, 2, 1, the fourth program
  // first closes the frames at 2 and 1 and then opens inside the first. The indent is taken before
  // the pop, so "end" lines up with its own subgraph line.
  auto close_to = [&](int depth) {
    while (!open.empty() && open.back() >= depth) {
      lines.push_back(std::string(4 * (open.size()), ' ') + "end");
      open.pop_back();
    }
  };
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const FlowchartProgram& each = programs[i];
    close_to(each.depth);
    const std::string frame = std::string(4 * (open.size() + 1), ' ');
    const std::string& name = each.report->program_name;
    const std::string key = "P" + std::to_string(i + 1);
    lines.push_back(frame + "subgraph " + key + "[\"" +
                    _mermaid_text(name.empty() ? "PROGRAM" : name) + "\"]");
    open.push_back(each.depth);
    // A CALL goes to the called program's subgraph, or to its entry when
    // that subgraph holds the caller.
    std::map<std::string, std::string> called;
    // If P1 holds P2, a call from P1 to P2 points at the frame "P2", while a call from P2 back to
    // P1 points at "P1_" plus the anchor of P1.
    for (const auto& [target, j] : calls[i]) {
      const std::string to = "P" + std::to_string(j + 1);
      called.emplace(target, _frame_holds(programs, j, i) ? to + "_" + scenes[j].anchor() : to);
    }
    // The same link counter and style list go through all programs, since link numbers run over
    // the whole chart and do not restart in a subgraph.
    write_program(*each.report, scenes[i], options, key + "_", frame + kMermaidIndent, called,
                  lines, styles, link, between);
  }
  close_to(0);
  // Links are numbered in the order written: these come after all others.
  for (std::string& line : between) lines.push_back(std::move(line));
  for (std::string& style : styles) lines.push_back(std::move(style));
  return support::join(lines, "\n");
}

// Writes one program's nodes first and its edges last. The link counter must grow by one for each
// link put in lines, or later linkStyle statements would colour the wrong link. Links into other
// programs go to between and are not counted.
void MermaidFlowchartGenerator::write_program(
    const ProgramFlowReport& report, const FlowchartScene& scene, const FlowchartOptions& options,
    const std::string& prefix, const std::string& indent,
    const std::map<std::string, std::string>& calls, std::vector<std::string>& lines,
    std::vector<std::string>& styles, std::size_t& link, std::vector<std::string>& between) const {
  // In a chart of several programs every id carries its program's prefix,
  // so two programs' paragraphs of one name stay two nodes (and no prefixed
  // id is a keyword).
  auto id = [&prefix](std::string_view name) {
    return prefix.empty() ? _mermaid_id(_sanitize_id(name)) : prefix + _sanitize_id(name);
  };
  // For ids the scene has already sanitised, which need only the keyword check or the prefix.
  auto raw_id = [&prefix](const std::string& sanitized) {
    return prefix.empty() ? _mermaid_id(sanitized) : prefix + sanitized;
  };
  if (scene.empty()) {
    lines.push_back(indent + prefix + "EMPTY[No procedures found]");
    return;
  }
  for (const FlowNode& node : report.nodes) {
    if (scene.hidden(_node_key(node))) continue;
    const std::string nid = id(_node_key(node));
    const std::string label = _node_label(node, options);
    if (node.procedure_type == analysis::program_flow::ProcedureKind::SECTION) {
      lines.push_back(indent + nid + "(" + label + ")");
    } else {
      lines.push_back(indent + nid + "[" + label + "]");
    }
    // The first match wins: a procedure that is both entry and exit is classed as entry.
    if (node.is_entry_point) {
      lines.push_back(indent + "class " + nid + " entry");
    } else if (node.is_exit_point) {
      lines.push_back(indent + "class " + nid + " exit");
    } else if (scene.unreachable(_node_key(node))) {
      lines.push_back(indent + "class " + nid + " unreachable");
    }
  }

  for (const FlowNode& node : report.nodes) {
    if (scene.hidden(_node_key(node))) continue;
    const std::optional<std::string> exit = scene.exit_id(node);
    if (!exit) continue;
    const std::string exit_id = raw_id(*exit);
    // Both dereferences rely on exit_id giving an id only for a node that has an exit statement
    // kind and location.
    lines.push_back(indent + exit_id + "(((\"" + _mermaid_text(*node.exit_statement_kind) + " @ " +
                    std::to_string(node.exit_statement_location->line) + "\")))");
    lines.push_back(indent + id(_node_key(node)) + " --> " + exit_id);
    lines.push_back(indent + "class " + exit_id + " terminal");
    // Counts the link to the end node written just above. With two end nodes, the first edge of a
    // lone program is link 2.
    ++link;
  }

  for (const std::string& name : scene.external_targets()) {
    // The EXT_ prefix keeps the id off the keywords, and external edges below build their target
    // id the same way.
    const std::string eid = prefix + "EXT_" + _sanitize_id(name);
    lines.push_back(indent + eid + "([\"" + _mermaid_text(name) + "\"])");
    lines.push_back(indent + "class " + eid + " external");
  }

  // There is no hidden check here, so the decisions of procedures left out as unreached are drawn
  // as well.
  for (const auto& branch : report.branch_nodes) {
    const std::string bid = id(branch.node_id);
    lines.push_back(
        indent + bid + "{\"" +
        _mermaid_lines("[" + std::string(analysis::program_flow::kind_value(branch.branch_type)) +
                       "] " + branch.predicate_words) +
        "\"}");
    lines.push_back(indent + "class " + bid + " branch");
    for (const BranchArm& arm : branch.arms) {
      if (scene.skipped_arm(arm.arm_id)) continue;
      const std::string aid = id(arm.arm_id);
      std::string label = _mermaid_lines(_arm_summary_label(arm));
      // The summary stands for one statement, so an arm of 4 shows "+3 more". An arm that falls
      // back on its label gets no count. The line is added after the cut and so is never dropped
      // by it.
      if (arm.summary && !arm.summary->empty() && arm.statement_count > 1)
        label += "<br/>+" + std::to_string(arm.statement_count - 1) + " more";
      lines.push_back(indent + aid + "[\"" + label + "\"]");
      lines.push_back(indent + "class " + aid + " arm");
    }
  }

  for (const FlowchartScene::Edge& drawn : scene.edges()) {
    const FlowEdge& edge = *drawn.edge;
    const std::string src = id(edge.from());
    // The at() throws for a name that is missing, so calls must hold every called name the scene
    // marks as in the chart.
    const std::string tgt = drawn.in_chart   ? calls.at(drawn.called)
                            : drawn.external ? prefix + "EXT_" + _sanitize_id(edge.target)
                                             : id(edge.to());
    auto [arrow, parts] = _edge_style(drawn.type, edge, options);
    std::string text;
    if (parts.empty()) {
      text = src + " " + arrow + " " + tgt;
    } else {
      // A cut condition's lines stay lines.
      std::vector<std::string> label_lines;
      // Joining with spaces puts "(loop)" or the THRU mark on the condition's last line. The split
      // must come before the escaping, which would turn the line feeds into spaces.
      for (const std::string& line : support::split(support::join(parts, " "), "\n"))
        label_lines.push_back(_mermaid_text(line));
      text = src + " " + arrow + "|\"" + support::join(label_lines, "<br/>") + "\"| " + tgt;
    }
    // Leaves before the styling and the count: these links are written after all counted ones, so
    // they do not shift any number used in a linkStyle.
    if (drawn.in_chart) {
      between.push_back(kMermaidIndent + text);
      continue;
    }
    lines.push_back(indent + text);
    // Recursion takes precedence when an edge is also a jump. The number used is that of the link
    // just written, so the counter may move only afterwards.
    if (drawn.recursion) {
      styles.push_back(kMermaidIndent + "linkStyle " + std::to_string(link) + " " +
                       std::string(_RECURSION_LINK_STYLE));
    } else if (drawn.jump) {
      styles.push_back(kMermaidIndent + "linkStyle " + std::to_string(link) + " " +
                       std::string(_GOTO_LINK_STYLE));
    }
    // Unstyled links count too, because Mermaid numbers them all.
    ++link;
  }
}

}  // namespace korvane::generators
