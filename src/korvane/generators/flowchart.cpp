/*
 * Turns a program-flow report into the parts a flowchart writer needs: node ids, wrapped and
 * escaped labels, colours and the edges left after the display switches. For several programs,
 * _calls_in_chart must run first: it maps the names each program calls to positions in the list.
 * _scenes_in_chart then passes those names to one FlowchartScene per program, whose constructor
 * does all the filtering of edges. A scene keeps pointers to the report's edges, so the report
 * must outlive it and its edge list must not change meanwhile. Ids are built from _node_key, with
 * the display name used for text only.
 */
#include "korvane/generators/flowchart.hpp"

#include <algorithm>
#include <array>

#include "korvane/analysis/program_flow/edges.hpp"
#include "korvane/generators/flowchart_internal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators {

// Plain PERFORM, PERFORM THRU and fall-through edges are not in the set. It is built on the first
// call and shared from then on, so the reference stays valid.
const std::set<FlowEdgeType>& _VERBOSE_EDGE_TYPES() {
  static const std::set<FlowEdgeType> set = {
      FlowEdgeType::GOTO,
      FlowEdgeType::GOTO_DEPENDING,
      FlowEdgeType::CALL,
      FlowEdgeType::CALL_DYNAMIC,
      FlowEdgeType::SORT_INPUT_PROCEDURE,
      FlowEdgeType::SORT_INPUT_PROCEDURE_THRU,
      FlowEdgeType::SORT_OUTPUT_PROCEDURE,
      FlowEdgeType::SORT_OUTPUT_PROCEDURE_THRU,
      FlowEdgeType::MERGE_OUTPUT_PROCEDURE,
      FlowEdgeType::MERGE_OUTPUT_PROCEDURE_THRU,
      FlowEdgeType::ALTER,
      FlowEdgeType::IF_THEN,
      FlowEdgeType::IF_ELSE,
      FlowEdgeType::EVALUATE_WHEN,
      FlowEdgeType::EVALUATE_WHEN_OTHER,
  };
  return set;
}

// "program" wins; "target" is read only when "program" is missing, not a string or empty. With
// neither, the result is empty, and the FlowchartScene constructor skips the record. The name is
// in upper case before it is compared with the chart's names.
std::string _external_call_target(const Json& ext) {
  auto text = [&](const char* key) -> std::string {
    if (!ext.is_object() || !ext.contains(key) || !ext[key].is_string()) return {};
    return ext[key].get<std::string>();
  };
  std::string name = text("program");
  if (name.empty()) name = text("target");
  return support::upper(name);
}

// The text may be walked byte by byte because the three replaced characters are ASCII, and such
// bytes never occur inside a longer UTF-8 sequence. For example, A<"B" becomes A#lt;'B'.
std::string _escape_mermaid_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"') {
      out += '\'';
    } else if (c == '<') {
      out += "#lt;";
    } else if (c == '>') {
      out += "#gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string _arm_summary_label(const BranchArm& arm) {
  if (arm.summary && !arm.summary->empty()) return *arm.summary;
  return arm.label;
}

// An arm with no statements of its own still counts as filled when it has nested call targets, so
// those calls keep their arm in the chart. Arms of other branch kinds are never empty in this
// sense.
bool _is_empty_if_arm(analysis::program_flow::BranchKind branch_type, const BranchArm& arm) {
  return branch_type == analysis::program_flow::BranchKind::IF && arm.statement_count == 0 &&
         arm.nested_call_targets.empty();
}

// Example: 100-MAIN first becomes 100_MAIN and then, because it starts with a digit, N_100_MAIN.
// An empty name gives N_UNKNOWN, so the result is never empty.
std::string _sanitize_id(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char c = name[pos];
    const bool ascii_word =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (ascii_word) {
      out += c;
      ++pos;
    } else {
      // One "_" per code point, also for a character outside ASCII.
      support::decode_utf8(name, pos);
      out += '_';
    }
  }
  if (out.empty()) return "N_UNKNOWN";
  if (out.front() >= '0' && out.front() <= '9') return "N_" + out;
  return out;
}

// The set must hold sanitised ids, as nid is one. With paragraphs MAIN and MAIN-EXIT, the id
// MAIN_EXIT is taken, so the exit of MAIN becomes MAIN_FLOWEXIT. The numbered loop ends because
// the set is finite.
std::string _unique_exit_id(const std::string& nid, const std::set<std::string>& paragraph_ids) {
  std::string candidate = nid + "_EXIT";
  if (!paragraph_ids.contains(candidate)) return candidate;
  candidate = nid + "_FLOWEXIT";
  if (!paragraph_ids.contains(candidate)) return candidate;
  for (std::size_t k = 2;; ++k) {
    candidate = nid + "_FLOWEXIT_" + std::to_string(k);
    if (!paragraph_ids.contains(candidate)) return candidate;
  }
}

// Collects each hop of the PERFORM recursion cycles as a (from, to) pair, which the scene compares
// with the from() and to() of its edges. Records of another kind or without a node array add
// nothing.
std::set<std::pair<std::string, std::string>> _recursion_pairs(const ProgramFlowReport& report) {
  std::set<std::pair<std::string, std::string>> pairs;
  // The cycles' node keys, where the analyser gave them.
  const bool keyed = report.cycle_keys.size() == report.cycle_details.size();
  for (std::size_t index = 0; index < report.cycle_details.size(); ++index) {
    const Json& record = report.cycle_details[index];
    // The cycle records reach the report as JSON: the kind is its name.
    if (!record.is_object() || !record.contains("kind") || !record["kind"].is_string() ||
        analysis::program_flow::cycle_kind_from_value(record["kind"].get<std::string>()) !=
            analysis::program_flow::CycleKind::PERFORM_RECURSION)
      continue;
    if (!record.contains("nodes") || !record["nodes"].is_array()) continue;
    std::vector<std::string> nodes;
    for (const Json& name : record["nodes"])
      nodes.push_back(name.is_string() ? name.get<std::string>() : name.dump());
    // Keys replace the names only when there is one for each node; otherwise the names stay, so a
    // pair never mixes the two.
    if (keyed && report.cycle_keys[index].size() == nodes.size()) nodes = report.cycle_keys[index];
    // The modulo closes the cycle: A, B, C gives (A,B), (B,C) and (C,A), and a single node A gives
    // (A,A).
    for (std::size_t i = 0; i < nodes.size(); ++i)
      pairs.emplace(nodes[i], nodes[(i + 1) % nodes.size()]);
  }
  return pairs;
}

namespace {

// Indexed by FlowEdgeType.
constexpr std::string_view kShortEdgeLabels[] = {
    "PERFORM",      "PERFORM THRU",
    "SORT INPUT",   "SORT INPUT THRU",
    "SORT OUTPUT",  "SORT OUTPUT THRU",
    "MERGE OUTPUT", "MERGE OUTPUT THRU",
    "GO TO",        "GO TO ... DEPENDING",
    "ALTER",        "fall-through",
    "CALL",         "CALL (dynamic)",
    "IF",           "THEN",
    "ELSE",         "EVALUATE",
    "WHEN",         "WHEN OTHER",
};
// Checks the count only. A new edge type needs its label at the same position as its enum value,
// or the labels after it shift.
static_assert(std::size(kShortEdgeLabels) == analysis::program_flow::kFlowEdgeTypeCount);

// A THRU range, drawn by its base edge.
bool is_thru(FlowEdgeType type) {
  return type == FlowEdgeType::PERFORM_THRU || type == FlowEdgeType::SORT_INPUT_PROCEDURE_THRU ||
         type == FlowEdgeType::SORT_OUTPUT_PROCEDURE_THRU ||
         type == FlowEdgeType::MERGE_OUTPUT_PROCEDURE_THRU;
}

}  // namespace

std::string _short_edge_label(FlowEdgeType edge_type) {
  return std::string(kShortEdgeLabels[static_cast<std::size_t>(edge_type)]);
}

// Fills lines greedily, up to kLabelLines lines of kLabelWidth characters, and ends the last one
// with "..." when text is left over. Runs of white space become one blank. If the width were 10,
// "MOVE TOTAL" would fit on one line (4 + 1 + 5), while "MOVE TOTALS" would need 11 and take two.
std::vector<std::string> _label_lines(std::string_view text) {
  // Code points of each word, so a line's width counts characters.
  std::vector<std::vector<std::string>> words;
  for (const std::string& word : support::split_ws(text)) {
    std::vector<std::string> chars;
    for (std::size_t pos = 0; pos < word.size();) {
      const std::size_t from = pos;
      support::decode_utf8(word, pos);
      // Takes a single byte if the decoder did not move, so the loop always ends.
      if (pos == from) ++pos;
      chars.push_back(word.substr(from, pos - from));
    }
    words.push_back(std::move(chars));
  }
  std::vector<std::string> lines;
  std::string line;
  std::size_t width = 0;
  bool cut = false;
  auto flush = [&] {
    lines.push_back(std::move(line));
    // A moved-from string has unspecified contents, so it is cleared before it is filled again.
    line.clear();
    width = 0;
  };
  for (const auto& word : words) {
    if (cut) break;
    std::size_t at = 0;
    while (at < word.size()) {
      // A word that fits on a fresh line is not split.
      if (width > 0 && width + 1 + std::min(word.size() - at, kLabelWidth) > kLabelWidth) {
        // The line in hand counts as one more than those stored. On the last permitted line the
        // text is cut instead of flushed, which leaves that line in `line` for the mark below.
        if (lines.size() + 1 == kLabelLines) {
          cut = true;
          break;
        }
        flush();
      }
      if (width > 0) {
        line += ' ';
        ++width;
      }
      // Only a word longer than a whole line can have characters left after this loop, since a
      // shorter one was moved to a fresh line above. The rest continues on the next line.
      while (at < word.size() && width < kLabelWidth) {
        line += word[at++];
        ++width;
      }
      if (at < word.size()) {
        if (lines.size() + 1 == kLabelLines) {
          cut = true;
          break;
        }
        flush();
      }
    }
  }
  if (cut) {
    // Room for the mark at the end of the last line.
    std::vector<std::string> chars;
    // Split into code points again so that trimming drops whole characters. If the width were 10,
    // a line of 9 characters would lose two, leaving 7 and the three dots.
    for (std::size_t pos = 0; pos < line.size();) {
      const std::size_t from = pos;
      support::decode_utf8(line, pos);
      if (pos == from) ++pos;
      chars.push_back(line.substr(from, pos - from));
    }
    while (chars.size() + 3 > kLabelWidth && !chars.empty()) chars.pop_back();
    while (!chars.empty() && chars.back() == " ") chars.pop_back();
    line = support::join(chars, "") + "...";
  }
  // Stores the last, partly filled line. Blank text reaches this point with an empty line and
  // gives no lines at all.
  if (!line.empty()) flush();
  return lines;
}

// The reference points into the node, so it must not be kept longer than the node lives.
const std::string& _node_key(const FlowNode& node) {
  return node.key.empty() ? node.name : node.key;
}

std::string _display_name(std::string_view name) {
  return name.empty() ? std::string(kImplicitParagraphLabel) : std::string(name);
}

// Unreachable nodes are held by key when the report has one key for each name, otherwise by name.
// The order of the body matters: skipped arms and the names called outside the chart are collected
// first, because the choice of external nodes and edges depends on them.
FlowchartScene::FlowchartScene(const ProgramFlowReport& report, const FlowchartOptions& options,
                               const std::set<std::string>& in_chart)
    : report_(report),
      show_unreachable_(options.show_unreachable),
      unreachable_(report.unreachable_keys.size() == report.unreachable_nodes.size()
                       ? report.unreachable_keys.begin()
                       : report.unreachable_nodes.begin(),
                   report.unreachable_keys.size() == report.unreachable_nodes.size()
                       ? report.unreachable_keys.end()
                       : report.unreachable_nodes.end()) {
  // Hidden nodes are included too, so an exit id made by exit_id differs from every procedure's
  // id.
  for (const FlowNode& node : report.nodes) procedure_ids_.insert(_sanitize_id(_node_key(node)));
  for (const auto& branch : report.branch_nodes) {
    for (const BranchArm& arm : branch.arms) {
      if (_is_empty_if_arm(branch.branch_type, arm)) skipped_arms_.insert(arm.arm_id);
    }
  }
  // A static CALL of a program of the chart points at that program's frame,
  // and so does a dynamic CALL for each of its known values that names one;
  // an external node stands only for the names other CALLs need (a dynamic
  // CALL's own name when some value may lie outside the chart).
  auto runs_in_chart = [&in_chart](const FlowEdge& edge) {
    return edge.edge_type == FlowEdgeType::CALL && in_chart.contains(edge.target);
  };
  // A dynamic CALL with no known values, or with an incomplete list, counts as leaving the chart
  // even if each listed value is in it.
  auto leaves_chart = [&in_chart](const FlowEdge& edge) {
    if (edge.possible_values.empty() || edge.possible_values_incomplete) return true;
    return std::any_of(edge.possible_values.begin(), edge.possible_values.end(),
                       [&](const std::string& value) { return !in_chart.contains(value); });
  };
  std::set<std::string> outside;
  std::set<std::string> resolved;
  // One target can land in both sets when several CALLs use it. `outside` then wins below, and the
  // external node is kept for the CALL that needs it.
  for (const FlowEdge& edge : report.edges) {
    if (edge.edge_type == FlowEdgeType::CALL_DYNAMIC) {
      (leaves_chart(edge) ? outside : resolved).insert(edge.target);
    } else if (edge.edge_type == FlowEdgeType::CALL && !runs_in_chart(edge)) {
      outside.insert(edge.target);
    }
  }
  if (options.show_external_calls) {
    std::set<std::string> seen;
    for (const Json& ext : report.external_calls) {
      std::string name = _external_call_target(ext);
      if (name.empty() ||
          ((in_chart.contains(name) || resolved.contains(name)) && !outside.contains(name)))
        continue;
      // The set takes its copy before the name is moved away. Targets keep the order of their
      // first appearance.
      if (seen.insert(name).second) external_targets_.push_back(std::move(name));
    }
  }
  const auto recursion = _recursion_pairs(report);
  for (const FlowEdge& edge : report.edges) {
    const FlowEdgeType type = edge.edge_type;
    if (type == FlowEdgeType::FALL_THROUGH && !options.show_fall_through) continue;
    if (is_thru(type)) continue;
    const bool call = type == FlowEdgeType::CALL || type == FlowEdgeType::CALL_DYNAMIC;
    const bool in_chart_call = call && runs_in_chart(edge);
    if (call) {
      // This switch also drops CALLs that would lead to another program's frame.
      if (!options.show_external_calls) continue;
    } else if (hidden(edge.to()) || skipped_arm(edge.target)) {
      continue;
    }
    const bool recursion_hop = analysis::program_flow::PERFORM_EDGE_TYPES().contains(type) &&
                               recursion.contains({edge.from(), edge.to()});
    const bool jump = !recursion_hop && analysis::program_flow::GOTO_EDGE_TYPES().contains(type);
    if (type == FlowEdgeType::CALL_DYNAMIC) {
      // Draws one edge for each distinct value in the chart, plus one to the external node if a
      // value may lie outside. Values PAYA, PAYB, PAYA with only PAYA in the chart give two edges.
      std::set<std::string> drawn;
      for (const std::string& value : edge.possible_values) {
        if (in_chart.contains(value) && drawn.insert(value).second)
          edges_.push_back({&edge, type, false, true, false, false, value});
      }
      if (leaves_chart(edge)) edges_.push_back({&edge, type, true, false, false, false, {}});
      continue;
    }
    // The values are positional: edge, type, external call, call within the chart, recursion hop,
    // jump, called name. The name is empty unless the call stays in the chart.
    edges_.push_back({&edge, type, call && !in_chart_call, in_chart_call, recursion_hop, jump,
                      in_chart_call ? edge.target : std::string()});
  }
}

// Picks the first visible entry point, else the first visible node, else the first external
// target, else the fixed id EMPTY, so the result is never blank.
std::string FlowchartScene::anchor() const {
  const FlowNode* first = nullptr;
  for (const FlowNode& node : report_.nodes) {
    if (hidden(_node_key(node))) continue;
    if (node.is_entry_point) return _sanitize_id(_node_key(node));
    if (first == nullptr) first = &node;
  }
  if (first != nullptr) return _sanitize_id(_node_key(*first));
  if (!external_targets_.empty()) return "EXT_" + _sanitize_id(external_targets_.front());
  return "EMPTY";
}

// The result has one map for each program, empty if nothing resolves, so it can be indexed like
// the list. Programs are matched by address, and list entries without a program are left out of
// the index.
std::vector<std::map<std::string, std::size_t>> _calls_in_chart(
    const std::vector<FlowchartProgram>& programs) {
  std::map<const models::CobolProgram*, std::size_t> index;
  for (std::size_t i = 0; i < programs.size(); ++i)
    if (programs[i].program != nullptr) index.emplace(programs[i].program, i);
  std::vector<std::map<std::string, std::size_t>> out(programs.size());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (programs[i].program == nullptr || programs[i].report == nullptr) continue;
    for (const FlowEdge& edge : programs[i].report->edges) {
      // A static CALL's name, or each known value of a dynamic one.
      std::vector<std::string> names;
      if (edge.edge_type == FlowEdgeType::CALL) names.push_back(edge.target);
      if (edge.edge_type == FlowEdgeType::CALL_DYNAMIC) names = edge.possible_values;
      for (const std::string& name : names) {
        if (out[i].contains(name)) continue;
        // The calling program itself resolves the name, and the answer is stored for that caller
        // alone.
        const auto called = index.find(programs[i].program->called_program(name));
        if (called != index.end()) out[i].emplace(name, called->second);
      }
    }
  }
  return out;
}

// Every report must be set, and `calls` must have a map for each program, as _calls_in_chart
// returns.
std::vector<FlowchartScene> _scenes_in_chart(
    const std::vector<FlowchartProgram>& programs, const FlowchartOptions& options,
    const std::vector<std::map<std::string, std::size_t>>& calls) {
  std::vector<FlowchartScene> scenes;
  scenes.reserve(programs.size());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::set<std::string> names;
    for (const auto& [target, called] : calls[i]) names.insert(target);
    scenes.emplace_back(*programs[i].report, options, names);
  }
  return scenes;
}

// Relies on containers coming before their contents: a frame ends at the first later program that
// is no deeper. With depths 0, 1, 2, 1, program 1 holds program 2 but not program 3. A program
// holds itself.
bool _frame_holds(const std::vector<FlowchartProgram>& programs, std::size_t outer,
                  std::size_t inner) {
  if (inner < outer) return false;
  for (std::size_t k = outer + 1; k <= inner; ++k)
    if (programs[k].depth <= programs[outer].depth) return false;
  return true;
}

// A node has an exit only when both a non-empty statement kind and a location are present.
std::optional<std::string> FlowchartScene::exit_id(const FlowNode& node) const {
  if (!node.exit_statement_kind || node.exit_statement_kind->empty() ||
      !node.exit_statement_location)
    return std::nullopt;
  return _unique_exit_id(_sanitize_id(_node_key(node)), procedure_ids_);
}

// Fill colours by role. The font table below has the same keys, so a new role needs an entry in
// both. std::less<> allows a lookup by string_view without building a string.
const std::map<std::string, std::string, std::less<>>& _DOT_COLORS() {
  static const std::map<std::string, std::string, std::less<>> colours = {
      {"entry", "#2d6a4f"},    {"exit", "#c1121f"},   {"unreachable", "#adb5bd"},
      {"external", "#6a0dad"}, {"branch", "#ffd60a"}, {"arm", "#caf0f8"},
      {"terminal", "#fde2e4"}, {"default", "#e9ecef"}};
  return colours;
}

const std::map<std::string, std::string, std::less<>>& _DOT_FONT_COLOR() {
  static const std::map<std::string, std::string, std::less<>> colours = {
      {"entry", "white"},      {"exit", "white"},     {"unreachable", "#333333"},
      {"external", "white"},   {"branch", "#333333"}, {"arm", "#333333"},
      {"terminal", "#780000"}, {"default", "#212529"}};
  return colours;
}

}  // namespace korvane::generators
