// The Graphviz DOT writer. Ids are sanitised (and kept off DOT's keywords),
// every other text is quoted by _dot_str.

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "korvane/analysis/program_flow/edges.hpp"
#include "korvane/generators/flowchart.hpp"
#include "korvane/generators/flowchart_internal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators {

namespace {

const std::string kIndent = "    ";

void set_attr(std::vector<std::pair<std::string, std::string>>& attrs, const std::string& name,
              std::string value) {
  for (auto& [key, existing] : attrs) {
    if (key == name) {
      existing = std::move(value);
      return;
    }
  }
  attrs.emplace_back(name, std::move(value));
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      // A line break of a cut label: DOT's centred line end.
      out += "\\n";
    } else if (c == '\r' || c == '\0') {
      // Graphviz ends its input at a NUL byte, which a literal may hold.
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string DotFlowchartGenerator::_dot_id(const std::string& sanitized) {
  static const std::set<std::string, std::less<>> keywords = {"NODE",    "EDGE",     "GRAPH",
                                                              "DIGRAPH", "SUBGRAPH", "STRICT"};
  if (keywords.contains(support::ascii_upper(sanitized))) return "N_" + sanitized;
  return sanitized;
}

std::string DotFlowchartGenerator::_node_role(const FlowNode& node, const FlowchartScene& scene) {
  if (node.is_entry_point) return "entry";
  if (node.is_exit_point) return "exit";
  if (scene.unreachable(_node_key(node))) return "unreachable";
  return "default";
}

std::string DotFlowchartGenerator::_dot_str(std::string_view text) {
  return "\"" + escaped(text) + "\"";
}

std::string DotFlowchartGenerator::_node_label_dot(const FlowNode& node,
                                                   const FlowchartOptions& options) const {
  const std::string name = _display_name(node.name);
  if (options.show_statement_counts && node.statement_count > 0)
    return "\"" + escaped(name) + "\\n(" + std::to_string(node.statement_count) + " stmts)\"";
  return _dot_str(name);
}

std::vector<std::pair<std::string, std::string>> DotFlowchartGenerator::_edge_attrs(
    FlowEdgeType etype, const FlowEdge& edge, const FlowchartOptions& options) const {
  std::vector<std::pair<std::string, std::string>> attrs;
  if (etype == FlowEdgeType::FALL_THROUGH) {
    set_attr(attrs, "style", "dashed");
  } else if (analysis::program_flow::GOTO_EDGE_TYPES().contains(etype)) {
    set_attr(attrs, "penwidth", "2");
  }
  if (edge.is_loop) set_attr(attrs, "color", "darkorange");
  const bool has_condition = edge.condition && !edge.condition->empty();
  std::optional<std::string> label;
  if (options.show_edge_labels && _VERBOSE_EDGE_TYPES().contains(etype)) {
    const bool arm_kind = etype == FlowEdgeType::IF_THEN || etype == FlowEdgeType::IF_ELSE ||
                          etype == FlowEdgeType::EVALUATE_WHEN ||
                          etype == FlowEdgeType::EVALUATE_WHEN_OTHER;
    label = arm_kind && has_condition ? support::join(_label_lines(*edge.condition), "\n")
                                      : _short_edge_label(etype);
    if (edge.is_loop) *label += " (loop)";
  } else if (options.show_edge_labels && etype == FlowEdgeType::PERFORM && has_condition) {
    label =
        support::join(_label_lines(_short_edge_label(etype) + " UNTIL " + *edge.condition), "\n");
    if (edge.is_loop) *label += " (loop)";
  } else if (edge.is_loop) {
    label = "(loop)";
  }
  if (label) set_attr(attrs, "label", *label);
  if (edge.thru_target && !edge.thru_target->empty() && !edge.range_members.empty()) {
    const std::string thru =
        label.value_or("") + " [THRU " + std::to_string(edge.range_members.size()) + "]";
    set_attr(attrs, "label", std::string(support::strip(thru)));
  }
  return attrs;
}

namespace {

// The digraph's opening lines, up to the blank line before the nodes.
std::vector<std::string> chart_head(const std::string& program_name, bool frames = false) {
  std::vector<std::string> lines;
  const std::string program = program_name.empty() ? "PROGRAM" : program_name;
  lines.push_back("digraph " + DotFlowchartGenerator::_dot_str(program) + " {");
  // Left to right by call depth, so a program's many procedures stack as a
  // column read from the top instead of a strip many screens wide; each
  // node's out-edges keep their order, so the decisions of a procedure
  // stand in source order from the top. Nothing more is asked of the
  // layout: rows of equal rank across procedure frames, and invisible edges
  // that line the frames up, made Graphviz take minutes on large programs.
  lines.push_back(kIndent + "rankdir=LR; ordering=out; nodesep=0.25; ranksep=0.35;");
  // A CALL of another program of the chart ends at that program's frame.
  if (frames) lines.push_back(kIndent + "compound=true;");
  lines.push_back(kIndent + "node [fontname=\"Courier New\", fontsize=10, style=filled];");
  lines.push_back(kIndent + "edge [fontname=\"Courier New\", fontsize=9];");
  lines.emplace_back();
  return lines;
}

}  // namespace

std::string DotFlowchartGenerator::generate(const ProgramFlowReport& report,
                                            const FlowchartOptions& options) const {
  std::vector<std::string> lines = chart_head(report.program_name);
  const FlowchartScene scene(report, options);
  std::vector<std::string> between;
  write_program(report, scene, options, {}, kIndent, {}, lines, between);
  lines.emplace_back("}");
  return support::join(lines, "\n");
}

std::string DotFlowchartGenerator::generate(const std::vector<FlowchartProgram>& programs,
                                            const FlowchartOptions& options) const {
  if (programs.empty()) return generate(ProgramFlowReport{}, options);
  if (programs.size() == 1) return generate(*programs.front().report, options);
  std::vector<std::string> lines = chart_head(programs.front().report->program_name, true);
  const std::vector<std::map<std::string, std::size_t>> calls = _calls_in_chart(programs);
  const std::vector<FlowchartScene> scenes = _scenes_in_chart(programs, options, calls);
  std::vector<std::string> between;
  // The clusters still open, by nesting depth.
  std::vector<int> open;
  auto close_to = [&](int depth) {
    while (!open.empty() && open.back() >= depth) {
      lines.push_back(std::string(4 * open.size(), ' ') + "}");
      open.pop_back();
    }
  };
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const FlowchartProgram& each = programs[i];
    close_to(each.depth);
    const std::string frame = std::string(4 * (open.size() + 1), ' ');
    const std::string& name = each.report->program_name;
    const std::string key = "P" + std::to_string(i + 1);
    lines.push_back(frame + "subgraph cluster_" + key + " {");
    lines.push_back(frame + kIndent + "label=" + _dot_str(name.empty() ? "PROGRAM" : name) + ";");
    open.push_back(each.depth);
    // A CALL goes to the called program's entry, and ends at its cluster
    // unless that cluster holds the caller.
    std::map<std::string, CalledNode> called;
    for (const auto& [target, j] : calls[i]) {
      const std::string to = "P" + std::to_string(j + 1);
      called.emplace(target, CalledNode{to + "_" + scenes[j].anchor(),
                                        _frame_holds(programs, j, i)
                                            ? std::nullopt
                                            : std::optional<std::string>("cluster_" + to)});
    }
    write_program(*each.report, scenes[i], options, key + "_", frame + kIndent, called, lines,
                  between);
  }
  close_to(0);
  for (std::string& line : between) lines.push_back(std::move(line));
  lines.emplace_back("}");
  return support::join(lines, "\n");
}

void DotFlowchartGenerator::write_program(const ProgramFlowReport& report,
                                          const FlowchartScene& scene,
                                          const FlowchartOptions& options,
                                          const std::string& prefix, const std::string& indent,
                                          const std::map<std::string, CalledNode>& calls,
                                          std::vector<std::string>& lines,
                                          std::vector<std::string>& between) const {
  // In a chart of several programs every id carries its program's prefix,
  // so two programs' paragraphs of one name stay two nodes (and no prefixed
  // id is a keyword).
  auto id = [&prefix](std::string_view name) {
    return prefix.empty() ? _dot_id(_sanitize_id(name)) : prefix + _sanitize_id(name);
  };
  auto raw_id = [&prefix](const std::string& sanitized) {
    return prefix.empty() ? _dot_id(sanitized) : prefix + sanitized;
  };
  if (scene.empty()) {
    lines.push_back(indent + prefix + "EMPTY [label=\"No procedures found\"];");
    return;
  }
  auto hidden = [&](const std::string& name) { return scene.hidden(name); };
  // Each procedure is written with its IF/EVALUATE diamonds and arms and its
  // end node; their edges draw them beside it. (A frame per procedure would
  // turn the order of a node's out-edges upside down in a left-to-right
  // layout.)
  std::map<std::string, std::vector<const analysis::program_flow::BranchNode*>> branches_of;
  auto holder = [](const analysis::program_flow::BranchNode& branch) -> const std::string& {
    return branch.procedure_key.empty() ? branch.procedure : branch.procedure_key;
  };
  for (const auto& branch : report.branch_nodes) branches_of[holder(branch)].push_back(&branch);
  std::vector<std::string> exit_links;
  auto write_branch = [&](const analysis::program_flow::BranchNode& branch,
                          const std::string& indent) {
    const std::string label = _dot_str(support::join(
        _label_lines("[" + std::string(analysis::program_flow::kind_value(branch.branch_type)) +
                     "] " + branch.predicate_words),
        "\n"));
    lines.push_back(indent + id(branch.node_id) + " [label=" + label +
                    ", shape=diamond, fillcolor=\"" + _DOT_COLORS().at("branch") +
                    "\", fontcolor=\"" + _DOT_FONT_COLOR().at("branch") + "\"];");
    for (const BranchArm& arm : branch.arms) {
      if (scene.skipped_arm(arm.arm_id)) continue;
      const std::string arm_id = id(arm.arm_id);
      std::string text = support::join(_label_lines(_arm_summary_label(arm)), "\n");
      if (arm.summary && !arm.summary->empty() && arm.statement_count > 1)
        text += " (+" + std::to_string(arm.statement_count - 1) + " more)";
      lines.push_back(indent + arm_id + " [label=" + _dot_str(text) + ", shape=box, fillcolor=\"" +
                      _DOT_COLORS().at("arm") + "\", fontcolor=\"" + _DOT_FONT_COLOR().at("arm") +
                      "\"];");
    }
  };
  for (const FlowNode& node : report.nodes) {
    if (hidden(_node_key(node))) continue;
    const std::string role = _node_role(node, scene);
    const std::string shape =
        node.procedure_type == analysis::program_flow::ProcedureKind::PARAGRAPH ? "box" : "ellipse";
    const std::string nid = id(_node_key(node));
    const std::string& inner = indent;
    lines.push_back(inner + nid + " [label=" + _node_label_dot(node, options) + ", shape=" + shape +
                    ", fillcolor=\"" + _DOT_COLORS().at(role) + "\", fontcolor=\"" +
                    _DOT_FONT_COLOR().at(role) + "\"];");
    if (const std::optional<std::string> exit = scene.exit_id(node)) {
      const std::string exit_id = raw_id(*exit);
      const std::string label = _dot_str(*node.exit_statement_kind + " @ " +
                                         std::to_string(node.exit_statement_location->line));
      lines.push_back(inner + exit_id + " [label=" + label + ", shape=doublecircle, fillcolor=\"" +
                      _DOT_COLORS().at("terminal") + "\", fontcolor=\"" +
                      _DOT_FONT_COLOR().at("terminal") + "\", color=\"#c1121f\"];");
      exit_links.push_back(indent + nid + " -> " + exit_id + ";");
    }
    const auto own = branches_of.find(_node_key(node));
    if (own != branches_of.end()) {
      for (const auto* branch : own->second) write_branch(*branch, inner);
      branches_of.erase(own);
    }
  }
  // Branches of procedures not drawn.
  for (const auto& branch : report.branch_nodes) {
    if (branches_of.contains(holder(branch))) write_branch(branch, indent);
  }

  for (const std::string& target : scene.external_targets()) {
    lines.push_back(indent + prefix + "EXT_" + _sanitize_id(target) +
                    " [label=" + _dot_str(target) + ", shape=ellipse, fillcolor=\"" +
                    _DOT_COLORS().at("external") + "\", fontcolor=\"" +
                    _DOT_FONT_COLOR().at("external") + "\"];");
  }
  lines.emplace_back();

  // The procedures of a THRU range are joined by dotted lines that do not
  // rank them: a long range chained rank after rank (a SORT procedure of
  // ninety paragraphs) drew as a deep staircase Graphviz took minutes to route.
  std::set<std::pair<std::string, std::string>> ranges;
  for (const FlowEdge& edge : report.edges) {
    if (!edge.thru_target || edge.range_members.size() < 2) continue;
    // The members' keys, where the analyser resolved them.
    const std::vector<std::string>& members =
        edge.range_keys.size() == edge.range_members.size() ? edge.range_keys : edge.range_members;
    for (std::size_t i = 0; i + 1 < members.size(); ++i) {
      const std::string& from = members[i];
      const std::string& to = members[i + 1];
      if (hidden(from) || hidden(to) || !ranges.emplace(from, to).second) continue;
      lines.push_back(
          indent + id(from) + " -> " + id(to) +
          " [style=\"dotted\", color=\"#868e96\", arrowhead=\"none\", constraint=\"false\"];");
    }
  }

  for (const FlowchartScene::Edge& drawn : scene.edges()) {
    const FlowEdge& edge = *drawn.edge;
    const std::string src = id(edge.from());
    const CalledNode* called = drawn.in_chart ? &calls.at(drawn.called) : nullptr;
    const std::string tgt = called           ? called->node
                            : drawn.external ? prefix + "EXT_" + _sanitize_id(edge.target)
                                             : id(edge.to());
    auto attrs = _edge_attrs(drawn.type, edge, options);
    if (called && called->cluster) set_attr(attrs, "lhead", *called->cluster);
    if (drawn.recursion) {
      set_attr(attrs, "color", "#e0a800");
      set_attr(attrs, "style", "dashed");
    } else if (drawn.jump) {
      set_attr(attrs, "color", "#d6336c");
      set_attr(attrs, "style", "dashed");
    }
    std::string attr_str;
    if (!attrs.empty()) {
      attr_str = " [";
      for (std::size_t i = 0; i < attrs.size(); ++i) {
        if (i != 0) attr_str += ", ";
        attr_str += attrs[i].first + "=" + _dot_str(attrs[i].second);
      }
      attr_str += "]";
    }
    if (called) {
      between.push_back(kIndent + src + " -> " + tgt + attr_str + ";");
    } else {
      lines.push_back(indent + src + " -> " + tgt + attr_str + ";");
    }
  }
  // Last among each procedure's out-edges, so its end node stands below its
  // decisions.
  for (std::string& link : exit_links) lines.push_back(std::move(link));
}

}  // namespace korvane::generators
