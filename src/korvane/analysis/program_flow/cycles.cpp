/*
 * Finds the loops of the procedure graph and names the kind of edge that closes each.
 * detect_cycles numbers the procedure names, builds successor lists from the internal edges, takes
 * the strong components and orders the members of each real loop by a walk. classify_cycles takes
 * such loops with the edge list and tests, kind by kind, whether one kind of edge holds the loop
 * together. Both should get the same edges, since the classifier looks at the edges afresh and not
 * at the graph built before.
 */
#include "korvane/analysis/program_flow/cycles.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "korvane/analysis/program_flow/cycles_internal.hpp"

namespace korvane::analysis::program_flow {

namespace {

using Graph = std::vector<std::vector<std::size_t>>;

}  // namespace

// Every successor must be below successors.size(), as it indexes the arrays directly. A component
// closes before those that lead into it: with 0->1, 1->0 and 1->2, node 2 gets low 2 and closes
// first as {2}, while the edge back to 0 pulls low[1] down to 0, so 1 and 0 close together as {1,
// 0}.
std::vector<std::vector<std::size_t>> strong_components(const Graph& successors) {
  const std::size_t n = successors.size();
  constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  std::vector<std::size_t> index(n, kUnset);
  std::vector<std::size_t> low(n, 0);
  std::vector<char> on_stack(n, 0);
  std::vector<std::size_t> stack;
  std::vector<std::pair<std::size_t, std::size_t>> frames;  // node, next successor
  std::vector<std::vector<std::size_t>> components;
  std::size_t counter = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != kUnset) continue;
    frames.emplace_back(root, 0);
    index[root] = low[root] = counter++;
    stack.push_back(root);
    on_stack[root] = 1;
    while (!frames.empty()) {
      // These names refer into the vector, so they must not be used after the emplace_back below,
      // which may reallocate it. The cursor is therefore advanced before the push.
      auto& [node, cursor] = frames.back();
      if (cursor < successors[node].size()) {
        const std::size_t next = successors[node][cursor++];
        if (index[next] == kUnset) {
          index[next] = low[next] = counter++;
          stack.push_back(next);
          on_stack[next] = 1;
          frames.emplace_back(next, 0);
        } else if (on_stack[next]) {
          // Only nodes still on the stack can share a component with this one; an edge into a
          // component already closed must not lower the value.
          low[node] = std::min(low[node], index[next]);
        }
        continue;
      }
      // Copied because pop_back ends the life of the frame that node refers to.
      const std::size_t done = node;
      frames.pop_back();
      if (!frames.empty()) low[frames.back().first] = std::min(low[frames.back().first], low[done]);
      // A lower value means the node reaches an earlier one still on the stack, so it stays there
      // for that one to collect. When the two are equal, the node and everything above it on the
      // stack form one component.
      if (low[done] != index[done]) continue;
      std::vector<std::size_t> component;
      while (true) {
        const std::size_t member = stack.back();
        stack.pop_back();
        on_stack[member] = 0;
        component.push_back(member);
        if (member == done) break;
      }
      components.push_back(std::move(component));
    }
  }
  return components;
}

namespace {

// Whether every member reaches every other over `edges` (pairs of member
// positions); one member needs an edge to itself.
bool strongly_connected(std::size_t size,
                        const std::vector<std::pair<std::size_t, std::size_t>>& edges) {
  // For two or more members it is enough to walk from member 0 twice: forward to see that it
  // reaches all, and over the reversed edges to see that all reach it. Any member then reaches any
  // other by way of 0. Repeated edges do no harm, as a member is counted only when first seen.
  if (size == 0) return false;
  if (size == 1) {
    return std::any_of(edges.begin(), edges.end(),
                       [](const auto& edge) { return edge.first == 0 && edge.second == 0; });
  }
  Graph forward(size);
  Graph backward(size);
  for (const auto& [from, to] : edges) {
    forward[from].push_back(to);
    backward[to].push_back(from);
  }
  for (const Graph* graph : {&forward, &backward}) {
    std::vector<char> seen(size, 0);
    std::vector<std::size_t> todo{0};
    seen[0] = 1;
    std::size_t count = 1;
    while (!todo.empty()) {
      const std::size_t node = todo.back();
      todo.pop_back();
      for (std::size_t next : (*graph)[node]) {
        if (!seen[next]) {
          seen[next] = 1;
          ++count;
          todo.push_back(next);
        }
      }
    }
    if (count != size) return false;
  }
  return true;
}

}  // namespace

std::vector<Cycle> detect_cycles(const std::unordered_set<std::string>& nodes,
                                 const std::vector<FlowEdge>& edges,
                                 const std::vector<std::string>& ordered_procedures) {
  std::vector<Cycle> result;
  if (nodes.empty() || edges.empty() || ordered_procedures.empty()) return result;

  // Names in source order first, so an index is a source position.
  std::unordered_map<std::string, std::size_t> index;
  std::vector<const std::string*> names;
  auto id_of = [&](const std::string& name) {
    auto [it, inserted] = index.try_emplace(name, names.size());
    // The pointer to the key stays good when the map rehashes, since unordered_map does not move
    // its elements.
    if (inserted) names.push_back(&it->first);
    return it->second;
  };
  // Must run before the edges are read. A name that only the edges bring in gets a later number,
  // and so sorts behind the listed procedures.
  for (const std::string& name : ordered_procedures) {
    if (nodes.contains(name)) id_of(name);
  }
  Graph successors(names.size());
  std::vector<char> self_loop(names.size(), 0);
  const EdgeTypeSet& internal = INTERNAL_EDGE_TYPES();
  for (const FlowEdge& edge : edges) {
    if (!internal.contains(edge.edge_type)) continue;
    if (!nodes.contains(edge.source) || !nodes.contains(edge.target)) continue;
    const std::size_t from = id_of(edge.source);
    const std::size_t to = id_of(edge.target);
    // An edge may have introduced new names, so both arrays grow before they are indexed.
    if (successors.size() < names.size()) {
      successors.resize(names.size());
      self_loop.resize(names.size(), 0);
    }
    successors[from].push_back(to);
    if (from == to) self_loop[from] = 1;
  }

  std::vector<std::vector<std::size_t>> components = strong_components(successors);
  std::vector<std::size_t> component_of(names.size(), 0);
  std::vector<std::pair<std::size_t, std::size_t>> loops;  // first member, component
  for (std::size_t c = 0; c < components.size(); ++c) {
    std::vector<std::size_t>& members = components[c];
    for (std::size_t member : members) component_of[member] = c;
    // Each node outside a loop forms a component of its own; it counts only if it has an edge to
    // itself.
    if (members.size() < 2 && !self_loop[members.front()]) continue;
    loops.emplace_back(*std::min_element(members.begin(), members.end()), c);
  }
  // The smallest member number comes first in the pair and belongs to one component only, so this
  // sorts the loops by source position.
  std::sort(loops.begin(), loops.end());

  std::vector<char> listed(names.size(), 0);
  for (const auto& [first, c] : loops) {
    // Depth-first preorder inside the component from its first name.
    Cycle cycle;
    std::vector<std::pair<std::size_t, std::size_t>> frames{{first, 0}};
    listed[first] = 1;
    cycle.push_back(*names[first]);
    while (!frames.empty()) {
      auto& [node, cursor] = frames.back();
      if (cursor == successors[node].size()) {
        frames.pop_back();
        continue;
      }
      const std::size_t next = successors[node][cursor++];
      // Staying inside the component still reaches every member, because the paths that join its
      // members never leave it.
      if (component_of[next] != c || listed[next]) continue;
      listed[next] = 1;
      cycle.push_back(*names[next]);
      frames.emplace_back(next, 0);
    }
    result.push_back(std::move(cycle));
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

// With A->B a PERFORM and B->A a GO TO, neither kind closes the loop alone and the record says
// MIXED. Add a PERFORM from B to A and it becomes PERFORM_RECURSION, though "edge_types" still
// lists the GO TO.
std::vector<Json> classify_cycles(const std::vector<Cycle>& cycles,
                                  const std::vector<FlowEdge>& edges) {
  std::vector<Json> records;
  if (cycles.empty()) return records;
  // name -> (cycle, position in it); a name may stand in several cycles a
  // caller passes.
  std::unordered_map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> places;
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    for (std::size_t i = 0; i < cycles[c].size(); ++i) places[cycles[c][i]].emplace_back(c, i);
  }
  struct Inner {
    std::size_t from;
    std::size_t to;
    FlowEdgeType type;
  };
  std::vector<std::vector<Inner>> inner(cycles.size());
  const EdgeTypeSet& internal = INTERNAL_EDGE_TYPES();
  for (const FlowEdge& edge : edges) {
    if (!internal.contains(edge.edge_type)) continue;
    const auto from = places.find(edge.source);
    const auto to = places.find(edge.target);
    if (from == places.end() || to == places.end()) continue;
    for (const auto& [c, i] : from->second) {
      for (const auto& [d, j] : to->second) {
        // Positions are only comparable within one cycle, so an edge between two different cycles
        // is dropped.
        if (c == d) inner[c].push_back({i, j, edge.edge_type});
      }
    }
  }
  static const EdgeTypeSet fall_through = {FlowEdgeType::FALL_THROUGH};
  const std::pair<const EdgeTypeSet*, CycleKind> categories[] = {
      {&PERFORM_EDGE_TYPES(), CycleKind::PERFORM_RECURSION},
      {&GOTO_EDGE_TYPES(), CycleKind::GOTO_LOOP},
      {&fall_through, CycleKind::FALL_THROUGH}};
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    const Cycle& cycle = cycles[c];
    const std::size_t n = cycle.size();
    EdgeTypeSet all_types;
    for (const Inner& step : inner[c]) all_types.insert(step.type);
    CycleKind kind = CycleKind::MIXED;
    // The first kind that closes the loop wins, so the order of the table decides when several
    // would.
    for (const auto& [category, name] : categories) {
      std::vector<std::pair<std::size_t, std::size_t>> steps;
      for (const Inner& step : inner[c]) {
        if (category->contains(step.type)) steps.emplace_back(step.from, step.to);
      }
      if (strongly_connected(n, steps)) {
        kind = name;
        break;
      }
    }
    std::vector<std::string> type_names;
    for (FlowEdgeType type : all_types) type_names.emplace_back(edge_type_value(type));
    std::sort(type_names.begin(), type_names.end());
    Json record = Json::object();
    Json names = Json::array();
    for (const std::string& name : cycle) names.push_back(name);
    record["nodes"] = std::move(names);
    record["kind"] = kind_value(kind);
    record["length"] = n;
    record["self_recursive"] = n == 1 && kind == CycleKind::PERFORM_RECURSION;
    Json types = Json::array();
    for (const std::string& name : type_names) types.push_back(name);
    record["edge_types"] = std::move(types);
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace korvane::analysis::program_flow
