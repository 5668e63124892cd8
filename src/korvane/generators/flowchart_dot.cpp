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
  if (scene.unreachable(node.name)) return "unreachable";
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
    label = arm_kind && has_condition ? *edge.condition : _short_edge_label(etype);
    if (edge.is_loop) *label += " (loop)";
  } else if (options.show_edge_labels && etype == FlowEdgeType::PERFORM && has_condition) {
    label = _short_edge_label(etype) + " UNTIL " + *edge.condition;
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

std::vector<std::vector<const FlowNode*>> DotFlowchartGenerator::_layout_rows(
    const ProgramFlowReport& report, const std::function<bool(const std::string&)>& hidden) {
  std::map<std::string, std::size_t, std::less<>> index_of;
  for (std::size_t i = 0; i < report.nodes.size(); ++i) index_of.emplace(report.nodes[i].name, i);
  // Branch and arm ids stand for the procedure that holds them.
  std::map<std::string, std::string, std::less<>> owner;
  for (const auto& branch : report.branch_nodes) {
    owner[branch.node_id] = branch.procedure;
    for (const BranchArm& arm : branch.arms) owner[arm.arm_id] = branch.procedure;
  }
  auto node_of = [&](const std::string& name) -> std::optional<std::size_t> {
    auto it = index_of.find(name);
    if (it == index_of.end()) {
      auto held = owner.find(name);
      if (held == owner.end()) return std::nullopt;
      it = index_of.find(held->second);
      if (it == index_of.end()) return std::nullopt;
    }
    return it->second;
  };
  // Call depth: breadth first from the entry over every transfer of
  // control between procedures, in edge order.
  std::vector<std::vector<std::size_t>> next(report.nodes.size());
  // The procedures of a THRU range follow the range's first procedure.
  std::vector<std::optional<std::size_t>> range_head(report.nodes.size());
  for (const FlowEdge& edge : report.edges) {
    const auto type = edge.edge_type;
    if (type == analysis::program_flow::FlowEdgeType::CALL ||
        type == analysis::program_flow::FlowEdgeType::CALL_DYNAMIC)
      continue;
    const auto from = node_of(edge.source);
    const auto to = node_of(edge.target);
    if (from && to && *from != *to) next[*from].push_back(*to);
    for (std::size_t i = 1; i < edge.range_members.size(); ++i) {
      const auto head = node_of(edge.range_members.front());
      const auto member = node_of(edge.range_members[i]);
      if (head && member && *head != *member && !range_head[*member]) range_head[*member] = head;
    }
  }
  constexpr std::size_t kUnreached = static_cast<std::size_t>(-1);
  std::vector<std::size_t> depth(report.nodes.size(), kUnreached);
  std::vector<std::size_t> queue;
  for (std::size_t i = 0; i < report.nodes.size(); ++i) {
    if (report.nodes[i].is_entry_point || (i == 0 && queue.empty())) {
      if (depth[i] == kUnreached) {
        depth[i] = 0;
        queue.push_back(i);
      }
    }
  }
  for (std::size_t at = 0; at < queue.size(); ++at) {
    for (std::size_t to : next[queue[at]]) {
      if (depth[to] != kUnreached) continue;
      depth[to] = depth[queue[at]] + 1;
      queue.push_back(to);
    }
  }
  std::size_t deepest = 0;
  for (std::size_t d : depth)
    if (d != kUnreached) deepest = std::max(deepest, d);
  for (std::size_t& d : depth)
    if (d == kUnreached) d = deepest + 1;
  // A range member whose head stands no deeper joins the head's unit.
  std::vector<std::vector<std::size_t>> units_at(deepest + 2);
  std::vector<std::vector<std::size_t>> members_of(report.nodes.size());
  for (std::size_t i = 0; i < report.nodes.size(); ++i) {
    if (hidden(report.nodes[i].name)) continue;
    // Ranges that chain (a member heading a range of its own) join the
    // first head's unit.
    std::optional<std::size_t> head = range_head[i];
    while (head && range_head[*head] && *range_head[*head] < *head) head = range_head[*head];
    if (head && !hidden(report.nodes[*head].name) && *head < i) {
      members_of[*head].push_back(i);
      continue;
    }
    units_at[depth[i]].push_back(i);
  }
  constexpr std::size_t kPerRow = 3;
  std::vector<std::vector<const FlowNode*>> rows;
  for (const auto& units : units_at) {
    std::vector<const FlowNode*> row;
    std::size_t count = 0;
    for (std::size_t unit : units) {
      const std::size_t size = 1 + members_of[unit].size();
      if (!row.empty() && count + size > kPerRow) {
        rows.push_back(std::move(row));
        row.clear();
        count = 0;
      }
      row.push_back(&report.nodes[unit]);
      for (std::size_t member : members_of[unit]) row.push_back(&report.nodes[member]);
      count += size;
    }
    if (!row.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

std::string DotFlowchartGenerator::generate(const ProgramFlowReport& report,
                                            const FlowchartOptions& options) const {
  std::vector<std::string> lines;
  auto joined = [&] { return support::join(lines, "\n"); };
  auto id = [](std::string_view name) { return _dot_id(_sanitize_id(name)); };
  const std::string program = report.program_name.empty() ? "PROGRAM" : report.program_name;
  lines.push_back("digraph " + _dot_str(program) + " {");
  lines.push_back(kIndent + "rankdir=TB; newrank=true; nodesep=0.25; ranksep=0.35;");
  lines.push_back(kIndent + "node [fontname=\"Courier New\", fontsize=10, style=filled];");
  lines.push_back(kIndent + "edge [fontname=\"Courier New\", fontsize=9];");
  lines.emplace_back();
  const FlowchartScene scene(report, options);
  if (scene.empty()) {
    lines.push_back(kIndent + "EMPTY [label=\"No procedures found\"];");
    lines.emplace_back("}");
    return joined();
  }

  auto hidden = [&](const std::string& name) { return scene.hidden(name); };
  // Each procedure stands in a cluster with its IF/EVALUATE diamonds and
  // arms and its end node, so they are drawn beside it.
  std::map<std::string, std::vector<const analysis::program_flow::BranchNode*>> branches_of;
  for (const auto& branch : report.branch_nodes) branches_of[branch.procedure].push_back(&branch);
  std::vector<std::string> exit_links;
  std::map<std::string, std::string, std::less<>> exit_of;
  auto write_branch = [&](const analysis::program_flow::BranchNode& branch,
                          const std::string& indent) {
    const std::string label =
        _dot_str("[" + std::string(analysis::program_flow::kind_value(branch.branch_type)) + "] " +
                 branch.predicate_words);
    lines.push_back(indent + id(branch.node_id) + " [label=" + label +
                    ", shape=diamond, fillcolor=\"" + _DOT_COLORS().at("branch") +
                    "\", fontcolor=\"" + _DOT_FONT_COLOR().at("branch") + "\"];");
    for (const BranchArm& arm : branch.arms) {
      if (scene.skipped_arm(arm.arm_id)) continue;
      const std::string arm_id = id(arm.arm_id);
      std::string text = _arm_summary_label(arm);
      if (arm.summary && !arm.summary->empty() && arm.statement_count > 1)
        text += " (+" + std::to_string(arm.statement_count - 1) + " more)";
      lines.push_back(indent + arm_id + " [label=" + _dot_str(text) + ", shape=box, fillcolor=\"" +
                      _DOT_COLORS().at("arm") + "\", fontcolor=\"" + _DOT_FONT_COLOR().at("arm") +
                      "\"];");
    }
  };
  for (const FlowNode& node : report.nodes) {
    if (hidden(node.name)) continue;
    const std::string role = _node_role(node, scene);
    const std::string shape =
        node.procedure_type == analysis::program_flow::ProcedureKind::PARAGRAPH ? "box" : "ellipse";
    const std::string nid = id(node.name);
    lines.push_back(kIndent + "subgraph " + _dot_str("cluster_" + nid) + " {");
    const std::string inner = kIndent + kIndent;
    lines.push_back(inner + "style=\"rounded\"; color=\"#ced4da\"; label=\"\";");
    lines.push_back(inner + nid + " [label=" + _node_label_dot(node, options) + ", shape=" + shape +
                    ", fillcolor=\"" + _DOT_COLORS().at(role) + "\", fontcolor=\"" +
                    _DOT_FONT_COLOR().at(role) + "\"];");
    if (const std::optional<std::string> exit = scene.exit_id(node)) {
      const std::string exit_id = _dot_id(*exit);
      const std::string label = _dot_str(*node.exit_statement_kind + " @ " +
                                         std::to_string(node.exit_statement_location->line));
      lines.push_back(inner + exit_id + " [label=" + label + ", shape=doublecircle, fillcolor=\"" +
                      _DOT_COLORS().at("terminal") + "\", fontcolor=\"" +
                      _DOT_FONT_COLOR().at("terminal") + "\", color=\"#c1121f\"];");
      exit_links.push_back(kIndent + nid + " -> " + exit_id + ";");
      exit_of[node.name] = exit_id;
    }
    const auto own = branches_of.find(node.name);
    if (own != branches_of.end()) {
      for (const auto* branch : own->second) write_branch(*branch, inner);
      branches_of.erase(own);
    }
    lines.push_back(kIndent + "}");
  }
  for (std::string& link : exit_links) lines.push_back(std::move(link));
  // Branches of procedures not drawn.
  for (const auto& branch : report.branch_nodes) {
    if (branches_of.contains(branch.procedure)) write_branch(branch, kIndent);
  }

  for (const std::string& target : scene.external_targets()) {
    lines.push_back(kIndent + "EXT_" + _sanitize_id(target) + " [label=" + _dot_str(target) +
                    ", shape=ellipse, fillcolor=\"" + _DOT_COLORS().at("external") +
                    "\", fontcolor=\"" + _DOT_FONT_COLOR().at("external") + "\"];");
  }
  lines.emplace_back();

  // Procedures are laid out in rows by call depth: the entry on top, what
  // it performs or goes to below it, and so on; procedures no path reaches
  // come last. A row holds a few procedures side by side in source order,
  // a PERFORM ... THRU range stays together in one row, and each row stands
  // below everything drawn in the row above, so a large program reads top
  // to bottom instead of as one strip many screens wide.
  const std::vector<std::vector<const FlowNode*>> rows = _layout_rows(report, hidden);
  std::map<std::string, std::vector<std::string>, std::less<>> cluster_nodes;
  for (const FlowNode& node : report.nodes) {
    cluster_nodes[node.name].push_back(id(node.name));
    if (auto exit = exit_of.find(node.name); exit != exit_of.end())
      cluster_nodes[node.name].push_back(exit->second);
  }
  for (const auto& branch : report.branch_nodes) {
    auto& members = cluster_nodes[branch.procedure];
    members.push_back(id(branch.node_id));
    for (const BranchArm& arm : branch.arms)
      if (!scene.skipped_arm(arm.arm_id)) members.push_back(id(arm.arm_id));
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string same = kIndent + "{ rank=same;";
    for (const FlowNode* node : rows[r]) same += " " + id(node->name) + ";";
    lines.push_back(same + " }");
    if (r + 1 == rows.size()) continue;
    // Every node of a frame stands above the procedure in the same column
    // of the next row, and the procedures of one column line up.
    const auto& next_row = rows[r + 1];
    for (std::size_t column = 0; column < rows[r].size(); ++column) {
      const FlowNode* node = rows[r][column];
      const std::string below = id(next_row[std::min(column, next_row.size() - 1)]->name);
      for (const std::string& member : cluster_nodes[node->name]) {
        lines.push_back(kIndent + member + " -> " + below +
                        (member == id(node->name) ? " [style=\"invis\", weight=\"10\"];"
                                                  : " [style=\"invis\"];"));
      }
    }
  }
  std::set<std::pair<std::string, std::string>> ranges;
  for (const FlowEdge& edge : report.edges) {
    if (!edge.thru_target || edge.range_members.size() < 2) continue;
    for (std::size_t i = 0; i + 1 < edge.range_members.size(); ++i) {
      const std::string& from = edge.range_members[i];
      const std::string& to = edge.range_members[i + 1];
      if (hidden(from) || hidden(to) || !ranges.emplace(from, to).second) continue;
      lines.push_back(kIndent + id(from) + " -> " + id(to) +
                      " [style=\"dotted\", color=\"#868e96\", arrowhead=\"none\"];");
    }
  }

  for (const FlowchartScene::Edge& drawn : scene.edges()) {
    const FlowEdge& edge = *drawn.edge;
    const std::string src = id(edge.source);
    const std::string tgt = drawn.external ? "EXT_" + _sanitize_id(edge.target) : id(edge.target);
    auto attrs = _edge_attrs(drawn.type, edge, options);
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
    lines.push_back(kIndent + src + " -> " + tgt + attr_str + ";");
  }
  lines.emplace_back("}");
  return joined();
}

}  // namespace korvane::generators
