#include "korvane/analysis/recursion_check.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvane/analysis/dynamic_calls.hpp"
#include "korvane/analysis/program_flow/edges.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

namespace pf = program_flow;

namespace {

std::string strip_quote_chars(std::string_view text) {
  while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
  return std::string(text);
}

// The upper-cased program names a CALL may reach: its literal, or the values
// the dynamic CALL pass found for its item, in that pass's order.
std::vector<std::string> call_target_names(const models::statements::CallStatement& call) {
  std::vector<std::string> names;
  if (call.is_dynamic()) {
    for (const std::string& value : call.possible_values())
      names.push_back(support::upper(strip_quote_chars(value)));
  } else if (call.called_program && !call.called_program->empty()) {
    names.push_back(support::upper(strip_quote_chars(*call.called_program)));
  }
  return names;
}

std::string path_of(const std::vector<std::string>& cycle) {
  std::string path;
  for (const std::string& name : cycle) path += name + " -> ";
  return path + cycle.front();
}

}  // namespace

// The CALLs between the programs of one source file: per program the
// programs its CALLs (static ones by name, dynamic ones by the values the
// dynamic CALL pass found) may run, an ENTRY name standing for the program
// that holds it.
class RecursionCallGraph {
 public:
  explicit RecursionCallGraph(const models::CobolProgram& own) {
    const models::CobolProgram& first = own.first_program_of_file();
    std::vector<const models::CobolProgram*> work = {&first};
    for (const auto& sibling : first.sibling_programs)
      if (sibling) work.push_back(sibling.get());
    while (!work.empty()) {
      const models::CobolProgram* program = work.back();
      work.pop_back();
      programs_.push_back(program);
      for (const auto& inner : program->contained_programs)
        if (inner) work.push_back(inner.get());
    }
    for (const models::CobolProgram* program : programs_) {
      const auto procedure = program->procedure_division();
      if (!procedure) continue;
      for (const korvane::ASTNode* node : procedure->find_all_by_type("EntryStatement")) {
        const auto* entry = dynamic_cast<const models::statements::EntryStatement*>(node);
        if (entry != nullptr && entry->entry_name)
          entries_.emplace(support::upper(support::strip(strip_quote_chars(*entry->entry_name))),
                           program);
      }
    }
  }

  // The programs a CALL of `target` written in `from` may run, through the
  // CALLs of the programs it runs, up to one of `active` that is not
  // RECURSIVE: the programs on the way, that one last. None when no CALL
  // leads back.
  std::optional<std::vector<const models::CobolProgram*>> path_back(
      const std::string& target, const models::CobolProgram& from,
      const std::unordered_set<const models::CobolProgram*>& active) {
    // An ENTRY point of the program itself runs as a fresh call (cobc
    // takes it so).
    const models::CobolProgram* start = resolve(from, target);
    if (start == nullptr || start == &from) return std::nullopt;
    std::unordered_map<const models::CobolProgram*, const models::CobolProgram*> came_from = {
        {start, nullptr}};
    std::vector<const models::CobolProgram*> queue = {start};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const models::CobolProgram* program = queue[i];
      if (active.count(program) != 0 && !program->is_recursive) {
        std::vector<const models::CobolProgram*> path;
        for (const models::CobolProgram* step = program; step != nullptr; step = came_from[step])
          path.push_back(step);
        std::reverse(path.begin(), path.end());
        return path;
      }
      for (const models::CobolProgram* next : calls_of(*program))
        if (came_from.emplace(next, program).second) queue.push_back(next);
    }
    return std::nullopt;
  }

 private:
  const models::CobolProgram* resolve(const models::CobolProgram& from, const std::string& name) {
    if (const models::CobolProgram* called = from.called_program(name)) return called;
    const auto entry = entries_.find(name);
    return entry == entries_.end() ? nullptr : entry->second;
  }
  const std::vector<const models::CobolProgram*>& calls_of(const models::CobolProgram& program) {
    const auto known = calls_.find(&program);
    if (known != calls_.end()) return known->second;
    std::vector<const models::CobolProgram*> called;
    if (const auto procedure = program.procedure_division()) {
      for (const korvane::ASTNode* node : procedure->find_all_by_type("CallStatement")) {
        const auto* call = dynamic_cast<const models::statements::CallStatement*>(node);
        if (call == nullptr) continue;
        for (const std::string& name : call_target_names(*call))
          if (const models::CobolProgram* target = resolve(program, name))
            if (std::find(called.begin(), called.end(), target) == called.end())
              called.push_back(target);
      }
    }
    return calls_.emplace(&program, std::move(called)).first->second;
  }

  std::vector<const models::CobolProgram*> programs_;
  std::unordered_map<std::string, const models::CobolProgram*> entries_;
  std::unordered_map<const models::CobolProgram*, std::vector<const models::CobolProgram*>> calls_;
};

bool is_loop_cycle_kind(pf::CycleKind kind) {
  return kind == pf::CycleKind::PERFORM_RECURSION || kind == pf::CycleKind::GOTO_LOOP ||
         kind == pf::CycleKind::MIXED;
}

constexpr std::string_view kRiskMechanismNames[] = {"PERFORM", "GOTO", "MIXED", "CALL"};

std::string_view mechanism_value(RiskMechanism mechanism) {
  return kRiskMechanismNames[static_cast<std::size_t>(mechanism)];
}

std::string_view severity_value(RiskSeverity severity) {
  return severity == RiskSeverity::HIGH ? "HIGH" : "MEDIUM";
}

Json RecursionRisk::to_dict() const {
  Json j = Json::object();
  j["mechanism"] = mechanism_value(mechanism);
  j["severity"] = severity_value(severity);
  j["explanation"] = explanation;
  if (!procedures.empty()) j["procedures"] = procedures;
  if (program) {
    j["program"] = *program;
    j["is_dynamic"] = is_dynamic;
  }
  if (mechanism != RiskMechanism::CALL) j["has_escape"] = has_escape;
  return j;
}

Json RecursionRiskReport::to_dict() const {
  Json list = Json::array();
  std::size_t high = 0;
  for (const RecursionRisk& risk : risks) {
    list.push_back(risk.to_dict());
    if (risk.severity == RiskSeverity::HIGH) ++high;
  }
  Json summary = Json::object();
  summary["risk_count"] = risk_count();
  summary["high_severity_count"] = high;
  Json j = Json::object();
  j["risks"] = std::move(list);
  j["summary"] = std::move(summary);
  return j;
}

RecursionRiskReport RecursionRiskAnalyzer::analyze(models::CobolProgram& ast,
                                                   const pf::ProgramFlowReport* flow_report) const {
  KORVANE_PROFILE_FUNCTION();
  std::optional<pf::ProgramFlowReport> own;
  if (flow_report == nullptr) {
    own = pf::ProgramFlowAnalyzer().analyze(ast);
    flow_report = &*own;
  }
  RecursionRiskReport report;
  report.risks = _perform_goto_risks(*flow_report);
  for (RecursionRisk& risk : _call_loop_hazards(ast)) report.risks.push_back(std::move(risk));
  return report;
}

namespace {

// For each loop, whether some member can end the run or pass control to a
// procedure outside the loop. One pass over nodes and edges for all loops.
// A report from the analyser says which statements can run: a way out
// written after a GO TO, or in a paragraph no path reaches, is none, and
// nor is EXIT PROGRAM in a program run as a main one. A way out under a
// condition still counts. Cycles are given by node keys.
std::vector<char> escapes(const std::vector<std::vector<std::string>>& cycles,
                          const pf::ProgramFlowReport& flow_report) {
  const bool walked = flow_report.taken_edges.has_value();
  std::vector<char> out(cycles.size(), 0);
  std::unordered_map<std::string, std::vector<std::size_t>> loops_of;
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    for (const std::string& name : cycles[c]) {
      auto& loops = loops_of[name];
      if (loops.empty() || loops.back() != c) loops.push_back(c);
    }
  }
  std::unordered_set<std::string> procedures;
  for (const pf::FlowNode& node : flow_report.nodes) {
    procedures.insert(node.key.empty() ? node.name : node.key);
    // Reaching the end of a member and returning there to a PERFORM leaves
    // the loop too.
    const bool written =
        node.has_stop_run || node.has_goback || node.has_exit_program || node.has_return;
    if (!(node.returns_at_end || (!walked && written))) continue;
    const auto it = loops_of.find(node.key.empty() ? node.name : node.key);
    if (it == loops_of.end()) continue;
    for (std::size_t c : it->second) out[c] = 1;
  }
  const pf::EdgeTypeSet& internal = pf::INTERNAL_EDGE_TYPES();
  for (const pf::FlowEdge& edge : walked ? *flow_report.taken_edges : flow_report.edges) {
    if (internal.count(edge.edge_type) == 0 || procedures.count(edge.to()) == 0) continue;
    const auto from = loops_of.find(edge.from());
    if (from == loops_of.end()) continue;
    const auto to = loops_of.find(edge.to());
    for (std::size_t c : from->second) {
      if (out[c]) continue;
      const bool inside = to != loops_of.end() &&
                          std::find(to->second.begin(), to->second.end(), c) != to->second.end();
      if (!inside) out[c] = 1;
    }
  }
  return out;
}

}  // namespace

std::vector<RecursionRisk> RecursionRiskAnalyzer::_perform_goto_risks(
    const pf::ProgramFlowReport& flow_report) const {
  // Each loop's procedure names, and its node keys (the names where the
  // report carries none).
  std::vector<std::vector<std::string>> cycles;
  std::vector<std::vector<std::string>> keyed;
  std::vector<pf::CycleKind> kinds;
  const bool has_keys = flow_report.cycle_keys.size() == flow_report.cycle_details.size();
  for (std::size_t index = 0; index < flow_report.cycle_details.size(); ++index) {
    const Json& entry = flow_report.cycle_details[index];
    if (!entry.is_object() || !entry.contains("kind") || !entry["kind"].is_string()) continue;
    const auto kind = pf::cycle_kind_from_value(entry["kind"].get<std::string>());
    if (!kind || !is_loop_cycle_kind(*kind)) continue;
    std::vector<std::string> cycle;
    if (entry.contains("nodes") && entry["nodes"].is_array()) {
      for (const Json& name : entry["nodes"]) {
        if (name.is_string()) cycle.push_back(name.get<std::string>());
      }
    }
    if (cycle.empty()) continue;
    const bool keys_fit = has_keys && flow_report.cycle_keys[index].size() == cycle.size();
    keyed.push_back(keys_fit ? flow_report.cycle_keys[index] : cycle);
    cycles.push_back(std::move(cycle));
    kinds.push_back(*kind);
  }
  const std::vector<char> escape = escapes(keyed, flow_report);
  std::vector<RecursionRisk> risks;
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    const std::vector<std::string>& cycle = cycles[c];
    const pf::CycleKind kind = kinds[c];
    const std::string path = path_of(cycle);
    RecursionRisk risk;
    risk.procedures = cycle;
    if (has_keys) risk.procedure_keys = keyed[c];
    if (kind == pf::CycleKind::PERFORM_RECURSION) {
      risk.mechanism = RiskMechanism::PERFORM;
      risk.severity = RiskSeverity::HIGH;
      risk.explanation =
          path +
          " forms an out-of-line PERFORM cycle -- each paragraph PERFORMs the next, back to the "
          "first. Standard COBOL does not support re-entering a paragraph while an earlier "
          "PERFORM of it is still active; this typically corrupts the return address and "
          "manifests as an infinite loop (or abend) at runtime, regardless of any "
          "UNTIL/TIMES/VARYING clause on the individual PERFORMs.";
    } else {
      const bool goto_loop = kind == pf::CycleKind::GOTO_LOOP;
      const std::string label = goto_loop ? "GO TO" : "PERFORM/GO TO";
      risk.mechanism = goto_loop ? RiskMechanism::GOTO : RiskMechanism::MIXED;
      risk.has_escape = escape[c] != 0;
      risk.severity = risk.has_escape ? RiskSeverity::MEDIUM : RiskSeverity::HIGH;
      if (risk.has_escape) {
        risk.explanation =
            path + " forms a " + label +
            " cycle, but at least one paragraph in the loop also has another way out (a branch "
            "to a paragraph outside the cycle, or a program-terminating statement) -- confirm "
            "that path is actually reachable before ruling out an infinite loop.";
      } else {
        risk.explanation = path + " forms a " + label +
                           " cycle with no paragraph in the loop able to branch elsewhere or "
                           "terminate the program -- this is an unconditional infinite loop.";
      }
    }
    risks.push_back(std::move(risk));
  }
  return risks;
}

bool RecursionRiskAnalyzer::_has_escape(const std::vector<std::string>& cycle,
                                        const pf::ProgramFlowReport& flow_report) {
  return escapes({cycle}, flow_report)[0] != 0;
}

std::vector<RecursionRisk> RecursionRiskAnalyzer::_call_loop_hazards(
    models::CobolProgram& ast) const {
  std::vector<RecursionRisk> risks;
  const std::string name = support::upper(support::strip(ast.program_name));
  if (name.empty()) return risks;
  // The whole file at once: a nested program's names include its
  // containers' GLOBAL items, and every program's CALLs get their values.
  const bool tracked = _tracked_file == &ast.first_program_of_file();
  if (!tracked) DynamicCallAnalyzer().analyze_file(&ast);
  // The program's own CALLs: a contained program is checked on its own.
  const auto procedure = ast.procedure_division();
  if (!procedure) return risks;
  // This program and the programs that contain it, running whenever it runs.
  std::unordered_set<const models::CobolProgram*> active;
  for (const models::CobolProgram* outer = &ast; outer != nullptr;
       outer = dynamic_cast<const models::CobolProgram*>(outer->parent()))
    active.insert(outer);
  // The targets of this program's CALLs.
  std::vector<std::pair<const models::statements::CallStatement*, std::set<std::string>>> calls;
  for (const korvane::ASTNode* node : procedure->find_all_by_type("CallStatement")) {
    const auto* call = dynamic_cast<const models::statements::CallStatement*>(node);
    if (call == nullptr) continue;
    const std::vector<std::string> names = call_target_names(*call);
    calls.emplace_back(call, std::set<std::string>(names.begin(), names.end()));
  }
  if (calls.empty()) return risks;
  std::optional<RecursionCallGraph> own_graph;
  if (tracked && !_graph) _graph = std::make_shared<RecursionCallGraph>(ast);
  RecursionCallGraph& graph = tracked ? *_graph : own_graph.emplace(ast);
  for (const auto& [call, targets] : calls) {
    // A RECURSIVE program may call itself: the compiler gives each call its
    // own LOCAL-STORAGE.
    if (targets.count(name) != 0 && !ast.is_recursive) {
      RecursionRisk risk;
      risk.mechanism = RiskMechanism::CALL;
      risk.severity = RiskSeverity::HIGH;
      risk.program = name;
      risk.is_dynamic = call->is_dynamic();
      risk.explanation =
          "This CALL " + std::string(risk.is_dynamic ? "dynamically " : "") + "targets '" + name +
          "', the program's own PROGRAM-ID. COBOL programs are non-reentrant by default -- "
          "calling yourself, directly or via a dynamic value that can resolve to your own name, "
          "either abends on re-entry or recurses without a runtime-enforced bound.";
      risks.push_back(std::move(risk));
    }
    // A program that contains this one is running whenever this one runs,
    // and so is this one: a CALL whose target leads back, through the CALLs
    // of the programs of the file, to one of them calls it again while it
    // is active. An ENTRY point of another program stands for that program.
    for (const std::string& target : targets) {
      if (target == name) continue;  // the self-CALL above
      const std::optional<std::vector<const models::CobolProgram*>> path =
          graph.path_back(target, ast, active);
      if (!path) continue;
      const models::CobolProgram* again = path->back();
      RecursionRisk risk;
      risk.mechanism = RiskMechanism::CALL;
      risk.severity = RiskSeverity::HIGH;
      risk.program = target;
      risk.is_dynamic = call->is_dynamic();
      const std::string how = risk.is_dynamic ? "dynamically " : "";
      const std::string again_name = support::upper(support::strip(again->program_name));
      if (path->size() == 1) {
        risk.explanation =
            "This CALL " + how + "targets '" + target +
            "', a program that contains this one and is still active while this one runs. It is "
            "not RECURSIVE -- calling it again abends on re-entry.";
      } else {
        std::string chain = name;
        for (const models::CobolProgram* step : *path)
          chain += " -> " + support::upper(support::strip(step->program_name));
        risk.explanation = "This CALL " + how + "targets '" + target +
                           "', whose CALLs lead back to '" + again_name + "' (" + chain +
                           ") while it is still active. '" + again_name +
                           "' is not RECURSIVE -- calling it again abends on re-entry.";
      }
      risks.push_back(std::move(risk));
    }
  }
  return risks;
}

}  // namespace korvane::analysis
