#include "korvane/analysis/program_flow/cycles.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace korvane::analysis::program_flow {

namespace {

enum class Colour { WHITE, GRAY, BLACK };

struct Frame {
  std::size_t node;
  std::size_t cursor = 0;
};

}  // namespace

std::vector<Cycle> detect_cycles(const std::unordered_set<std::string>& nodes,
                                 const std::vector<FlowEdge>& edges,
                                 const std::vector<std::string>& ordered_procedures) {
  std::vector<Cycle> result;
  if (nodes.empty() || edges.empty() || ordered_procedures.empty()) return result;

  // Names are numbered as they are first met, so the search works on indexes.
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::string> names;
  auto id_of = [&](const std::string& name) {
    auto [it, inserted] = index.try_emplace(name, names.size());
    if (inserted) names.push_back(name);
    return it->second;
  };
  std::vector<std::vector<std::size_t>> successors;
  const EdgeTypeSet& internal = INTERNAL_EDGE_TYPES();
  for (const FlowEdge& edge : edges) {
    if (!internal.contains(edge.edge_type)) continue;
    if (!nodes.contains(edge.source) || !nodes.contains(edge.target)) continue;
    const std::size_t from = id_of(edge.source);
    const std::size_t to = id_of(edge.target);
    if (successors.size() < names.size()) successors.resize(names.size());
    successors[from].push_back(to);
  }
  for (const std::string& name : ordered_procedures) {
    if (nodes.contains(name)) id_of(name);
  }
  successors.resize(names.size());

  std::vector<Colour> colour(names.size(), Colour::WHITE);
  std::vector<std::size_t> stack_pos(names.size(), 0);
  std::set<std::vector<std::size_t>> seen_keys;
  std::vector<std::size_t> path;
  std::vector<Frame> frames;

  for (const std::string& start_name : ordered_procedures) {
    if (!nodes.contains(start_name)) continue;
    const std::size_t start = index.at(start_name);
    if (colour[start] != Colour::WHITE) continue;
    path.assign(1, start);
    stack_pos[start] = 0;
    colour[start] = Colour::GRAY;
    frames.assign(1, Frame{start, 0});
    while (!frames.empty()) {
      Frame& top = frames.back();
      const std::vector<std::size_t>& next = successors[top.node];
      if (top.cursor == next.size()) {
        colour[top.node] = Colour::BLACK;
        path.pop_back();
        frames.pop_back();
        continue;
      }
      const std::size_t successor = next[top.cursor++];
      if (colour[successor] == Colour::GRAY) {
        const auto begin = path.begin() + static_cast<std::ptrdiff_t>(stack_pos[successor]);
        std::vector<std::size_t> key(begin, path.end());
        std::sort(key.begin(), key.end());
        if (seen_keys.insert(std::move(key)).second) {
          Cycle cycle;
          for (auto it = begin; it != path.end(); ++it) cycle.push_back(names[*it]);
          result.push_back(std::move(cycle));
        }
      } else if (colour[successor] == Colour::WHITE) {
        colour[successor] = Colour::GRAY;
        path.push_back(successor);
        stack_pos[successor] = path.size() - 1;
        frames.push_back(Frame{successor, 0});
      }
    }
  }
  return result;
}

bool _cycle_closes(const std::vector<EdgeTypeSet>& pair_sets, const EdgeTypeSet& category) {
  for (const EdgeTypeSet& kinds : pair_sets) {
    bool met = false;
    for (FlowEdgeType kind : kinds) {
      if (category.contains(kind)) {
        met = true;
        break;
      }
    }
    if (!met) return false;
  }
  return true;
}

std::vector<Json> classify_cycles(const std::vector<Cycle>& cycles,
                                  const std::vector<FlowEdge>& edges) {
  std::vector<Json> records;
  if (cycles.empty()) return records;
  std::map<std::pair<std::string, std::string>, EdgeTypeSet> hop_kinds;
  const EdgeTypeSet& internal = INTERNAL_EDGE_TYPES();
  for (const FlowEdge& edge : edges) {
    if (internal.contains(edge.edge_type))
      hop_kinds[{edge.source, edge.target}].insert(edge.edge_type);
  }
  static const EdgeTypeSet fall_through = {FlowEdgeType::FALL_THROUGH};
  for (const Cycle& cycle : cycles) {
    const std::size_t n = cycle.size();
    std::vector<EdgeTypeSet> pair_sets;
    EdgeTypeSet all_types;
    for (std::size_t i = 0; i < n; ++i) {
      auto it = hop_kinds.find({cycle[i], cycle[(i + 1) % n]});
      EdgeTypeSet kinds = it == hop_kinds.end() ? EdgeTypeSet{} : it->second;
      all_types.insert(kinds.begin(), kinds.end());
      pair_sets.push_back(std::move(kinds));
    }
    std::string kind = "MIXED";
    if (_cycle_closes(pair_sets, PERFORM_EDGE_TYPES())) {
      kind = "PERFORM_RECURSION";
    } else if (_cycle_closes(pair_sets, GOTO_EDGE_TYPES())) {
      kind = "GOTO_LOOP";
    } else if (_cycle_closes(pair_sets, fall_through)) {
      kind = "FALL_THROUGH";
    }
    std::vector<std::string> type_names;
    for (FlowEdgeType type : all_types) type_names.emplace_back(edge_type_value(type));
    std::sort(type_names.begin(), type_names.end());
    Json record = Json::object();
    Json names = Json::array();
    for (const std::string& name : cycle) names.push_back(name);
    record["nodes"] = std::move(names);
    record["kind"] = kind;
    record["length"] = n;
    record["self_recursive"] = n == 1 && kind == "PERFORM_RECURSION";
    Json types = Json::array();
    for (const std::string& name : type_names) types.push_back(name);
    record["edge_types"] = std::move(types);
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace korvane::analysis::program_flow
