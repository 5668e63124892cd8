/*
 * Grades the procedures of a program by walking their statement trees, and writes the grades as
 * JSON. The analysis takes the nodes of a flow report, the caller's or one it makes, finds the
 * statement lists behind each node, counts decisions in them and adds fan counts drawn from the
 * report's edges. Statement and GO TO counts are copied from the node, not recounted, so they
 * depend on the report passed in. Totals are recomputed from the procedures on each call, but a
 * rating is fixed during analysis: changing the thresholds of a finished report regrades nothing.
 */
#include "korvane/analysis/complexity.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "korvane/analysis/program_flow/edges.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/analysis/program_flow/reachability.hpp"
#include "korvane/models/statements/condition_nodes.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/rounding.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

namespace ms = models::statements;
namespace pf = program_flow;

namespace {

// The handler phrases, each a way through its statement. RETURN keeps its
// AT END and NOT AT END bodies under "at_end" and "not_at_end": they are
// decisions as READ's are.
constexpr std::array<std::string_view, 14> kClauseAttrs = {
    "at_end_clause", "not_at_end_clause", "invalid_key_clause", "not_invalid_key_clause",
    "at_eop_clause", "not_at_eop_clause", "on_size_error",      "not_on_size_error",
    "on_overflow",   "not_on_overflow",   "on_exception",       "not_on_exception",
    "at_end",        "not_at_end"};

bool is_loop_perform(const ms::PerformStatement& perform) {
  return ms::is_loop(perform.perform_type);
}

}  // namespace

// --- records -------------------------------------------------------------------------------

constexpr std::string_view kComplexityRatingNames[] = {"LOW", "MODERATE", "HIGH"};

// Indexes the name table by the enumerator's value, so the table must keep the order of the enum.
std::string_view rating_value(ComplexityRating rating) {
  return kComplexityRatingNames[static_cast<std::size_t>(rating)];
}

// Both comparisons are strict and the higher band is tested first. With the default bounds 10 and
// 20, 10 is LOW, 11 and 20 are MODERATE, and 21 is HIGH.
ComplexityRating ComplexityThresholds::rating(long long complexity) const {
  if (complexity > high) return ComplexityRating::HIGH;
  if (complexity > moderate) return ComplexityRating::MODERATE;
  return ComplexityRating::LOW;
}

Json ProcedureComplexity::to_dict() const {
  Json j = Json::object();
  j["name"] = name;
  j["type"] = std::string(program_flow::kind_value(procedure_type));
  j["location"] = location.to_dict();
  j["cyclomatic_complexity"] = cyclomatic_complexity;
  j["extended_complexity"] = extended_complexity;
  j["max_nesting_depth"] = max_nesting_depth;
  j["statement_count"] = statement_count;
  j["goto_count"] = goto_count;
  j["fan_in"] = fan_in;
  j["fan_out"] = fan_out;
  j["rating"] = rating_value(rating);
  return j;
}

long long ComplexityReport::total_complexity() const {
  long long total = 0;
  for (const auto& p : procedures) total += p.cyclomatic_complexity;
  return total;
}

// Starts from 0, which is also the answer for a report without procedures; an analysed procedure
// has at least 1.
long long ComplexityReport::max_complexity() const {
  long long best = 0;
  for (const auto& p : procedures) best = std::max(best, p.cyclomatic_complexity);
  return best;
}

double ComplexityReport::mean_complexity() const {
  if (procedures.empty()) return 0.0;
  return static_cast<double>(total_complexity()) / static_cast<double>(procedures.size());
}

std::size_t ComplexityReport::moderate_count() const {
  return static_cast<std::size_t>(
      std::count_if(procedures.begin(), procedures.end(),
                    [](const auto& p) { return p.rating == ComplexityRating::MODERATE; }));
}

std::size_t ComplexityReport::high_count() const {
  return static_cast<std::size_t>(
      std::count_if(procedures.begin(), procedures.end(),
                    [](const auto& p) { return p.rating == ComplexityRating::HIGH; }));
}

// Divides the sums over the whole program, so long procedures weigh more than short ones: 3 GO TOs
// among 40 statements give 7.5.
double ComplexityReport::goto_density() const {
  long long statements = 0;
  for (const auto& p : procedures) statements += p.statement_count;
  if (statements == 0) return 0.0;
  long long gotos = 0;
  for (const auto& p : procedures) gotos += p.goto_count;
  return static_cast<double>(gotos) / static_cast<double>(statements) * 100;
}

Json ComplexityReport::summary_dict() const {
  Json summary = Json::object();
  summary["procedure_count"] = procedures.size();
  summary["total_complexity"] = total_complexity();
  summary["max_complexity"] = max_complexity();
  // Rounding happens here and not in the getters, so callers computing further keep full
  // precision.
  summary["mean_complexity"] = support::round_to(mean_complexity(), 2);
  summary["moderate_count"] = moderate_count();
  summary["high_count"] = high_count();
  summary["goto_density"] = support::round_to(goto_density(), 2);
  return summary;
}

Json ComplexityReport::to_dict() const {
  Json list = Json::array();
  for (const auto& p : procedures) list.push_back(p.to_dict());
  Json bands = Json::object();
  bands["moderate"] = thresholds.moderate;
  bands["high"] = thresholds.high;
  Json j = Json::object();
  j["program_name"] = program_name;
  j["procedures"] = std::move(list);
  j["thresholds"] = std::move(bands);
  j["summary"] = summary_dict();
  return j;
}

// --- analyzer ------------------------------------------------------------------------------

ComplexityReport ComplexityAnalyzer::analyze(const models::CobolProgram& ast,
                                             const pf::ProgramFlowReport* flow_report) const {
  KORVANE_PROFILE_FUNCTION();
  const auto division = ast.procedure_division();
  if (!division) {
    ComplexityReport empty;
    empty.program_name = ast.program_name;
    return empty;
  }
  // Declared at function scope because flow_report may point into it until the last node has been
  // read.
  std::optional<pf::ProgramFlowReport> own;
  if (flow_report == nullptr) {
    own = pf::ProgramFlowAnalyzer().analyze(ast);
    flow_report = &*own;
  }
  const ParagraphMap paragraphs = _collect_paragraph_map(*division);
  // A report the analyser made holds one node per procedure, in the order
  // of the procedure units: each node then counts its own statements (two
  // same-named paragraphs of different sections apart), else those of the
  // name.
  const std::vector<pf::ProcedureUnit> units = pf::procedure_units(*division);
  // Pairing by position needs equal counts and equal names at every index; one mismatch sends the
  // whole report to lookup by name.
  bool by_unit = units.size() == flow_report->nodes.size();
  for (std::size_t i = 0; by_unit && i < units.size(); ++i)
    by_unit = units[i].name == flow_report->nodes[i].name;
  const auto [fan_in, fan_out] = _collect_fan_counts(*flow_report);
  // Looks up with find, so a procedure without counted edges gives 0.
  auto fan = [](const FanMap& map, const std::string& name) -> long long {
    const auto it = map.find(name);
    return it == map.end() ? 0 : static_cast<long long>(it->second.size());
  };

  ComplexityReport report;
  report.program_name = ast.program_name;
  report.thresholds = _thresholds;
  for (std::size_t index = 0; index < flow_report->nodes.size(); ++index) {
    const pf::FlowNode& node = flow_report->nodes[index];
    // The fan maps are keyed by the ends of the edges, so the lookup uses the node's key and falls
    // back to its name when it has none.
    const std::string& key = node.key.empty() ? node.name : node.key;
    long long cyclomatic = 1;
    long long extended = 1;
    long long max_depth = 0;
    long long decisions = 0;
    long long bool_ops = 0;
    const auto it = by_unit ? paragraphs.end() : paragraphs.find(node.name);
    const std::vector<const korvane::NodeList*>* lists = by_unit ? &units[index].lists
                                                         : it != paragraphs.end() ? &it->second
                                                                                  : nullptr;
    // A name that matches no procedure leaves the counts at zero, and the procedure is still
    // listed, with complexity 1.
    if (lists != nullptr) {
      for (const korvane::NodeList* list : *lists) {
        const auto [d, b, m] = _analyze_statements(*list);
        decisions += d;
        bool_ops += b;
        // Depth is the maximum over the lists, while decisions and operators add up.
        max_depth = std::max(max_depth, m);
      }
    }
    // One path exists before any decision, hence the 1. With 4 decisions and 1 boolean operator,
    // cyclomatic is 5 and extended is 6.
    cyclomatic = decisions + 1;
    extended = decisions + 1 + bool_ops;
    ProcedureComplexity entry;
    entry.name = node.name;
    entry.procedure_type = node.procedure_type;
    entry.location = node.location;
    entry.cyclomatic_complexity = cyclomatic;
    entry.extended_complexity = extended;
    entry.max_nesting_depth = max_depth;
    entry.statement_count = static_cast<long long>(node.statement_count);
    entry.goto_count = static_cast<long long>(node.goto_count);
    entry.fan_in = fan(fan_in, key);
    entry.fan_out = fan(fan_out, key);
    // The grade rests on the cyclomatic number; boolean operators do not affect it.
    entry.rating = _thresholds.rating(cyclomatic);
    report.procedures.push_back(std::move(entry));
  }
  return report;
}

ComplexityAnalyzer::ParagraphMap ComplexityAnalyzer::_collect_paragraph_map(
    const models::CobolDivision& proc_division) {
  ParagraphMap map;
  for (const pf::ProcedureUnit& unit : pf::procedure_units(proc_division)) {
    auto& lists = map[unit.name];
    // Same-named procedures append to one entry. The pointers outlive the units they are copied
    // from, so they must aim at lists held by the syntax tree.
    lists.insert(lists.end(), unit.lists.begin(), unit.lists.end());
  }
  return map;
}

std::pair<ComplexityAnalyzer::FanMap, ComplexityAnalyzer::FanMap>
ComplexityAnalyzer::_collect_fan_counts(const pf::ProgramFlowReport& flow_report) {
  const pf::EdgeTypeSet& performs = pf::PERFORM_EDGE_TYPES();
  const pf::EdgeTypeSet& gotos = pf::GOTO_EDGE_TYPES();
  FanMap fan_out;
  FanMap fan_in;
  for (const pf::FlowEdge& edge : flow_report.edges) {
    if (performs.count(edge.edge_type) == 0 && gotos.count(edge.edge_type) == 0) continue;
    // Sets count distinct partners, not calls: if A performs B twice and also goes to B, A has
    // fan-out 1 and B fan-in 1. A procedure that performs itself counts in both maps.
    fan_out[edge.from()].insert(edge.to());
    fan_in[edge.to()].insert(edge.from());
  }
  // Both maps have the same type, so swapping them would still compile; the caller unpacks fan-in
  // first.
  return {std::move(fan_in), std::move(fan_out)};
}

std::tuple<long long, long long, long long> ComplexityAnalyzer::_analyze_paragraph(
    const models::CobolParagraph& para) {
  return _analyze_statements(para.statements);
}

std::tuple<long long, long long, long long> ComplexityAnalyzer::_analyze_statements(
    std::span<const korvane::NodePtr> statements) {
  long long decisions = 0;
  long long bool_ops = 0;
  long long max_depth = 0;
  std::unordered_set<const korvane::ASTNode*> visited;
  // Pre-order with an explicit stack. Both ways of reaching a statement (a
  // handler clause and the owner's children) hand it the same depth, so the
  // visiting order does not change any count.
  std::vector<std::pair<const korvane::ASTNode*, long long>> stack;
  // Pushed in reverse so that the first statement is popped first.
  for (auto it = statements.rbegin(); it != statements.rend(); ++it) {
    if (*it) stack.emplace_back(it->get(), 0);
  }
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    // A handler's statements can be reached through the clause and again through children();
    // without this check an IF inside AT END could count twice.
    if (!visited.insert(node).second) continue;
    long long child_depth = depth;
    bool nests = false;
    // ELSE adds no decision. In this chain a node matches one branch at most, and a node matching
    // none still has its children walked.
    if (dynamic_cast<const ms::IfStatement*>(node) != nullptr) {
      decisions += 1;
      nests = true;
    } else if (const auto* evaluate = dynamic_cast<const ms::EvaluateStatement*>(node)) {
      decisions += static_cast<long long>(evaluate->when_clauses.size());
      nests = true;
    } else if (const auto* search = dynamic_cast<const ms::SearchStatement*>(node)) {
      decisions += static_cast<long long>(search->when_clauses.size());
      nests = true;
    } else if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(node);
               perform != nullptr && is_loop_perform(*perform)) {
      decisions += 1;
      nests = true;
    } else if (const auto* go = dynamic_cast<const ms::GoStatement*>(node);
               go != nullptr && go->depending_on_variable && !go->depending_on_variable->empty()) {
      // Each target is a way out beside falling through when the value is
      // out of range: n targets are n decisions, as the WHENs of an
      // EVALUATE. A target named twice is one way out.
      decisions += static_cast<long long>(go->target_paragraphs.size());
    } else if (const auto* logical = dynamic_cast<const ms::LogicalExpression*>(node)) {
      // AND and OR each add a way through a condition; NOT adds none, so
      // IF NOT A = 1 counts as IF A NOT = 1 does.
      if (logical->operator_ != "NOT") bool_ops += 1;
    }
    // Only branching and looping statements deepen the level. An IF directly inside a top-level
    // EVALUATE gets depth 1 from it and raises the maximum to 2.
    if (nests) {
      max_depth = std::max(max_depth, depth + 1);
      child_depth = depth + 1;
    }
    std::vector<const korvane::ASTNode*> next;
    if (const auto* stmt = dynamic_cast<const ms::CobolStatement*>(node)) {
      for (std::string_view name : kClauseAttrs) {
        const ms::ClauseField* clause = stmt->find_clause(name);
        // A phrase counts once however many statements it holds, and an absent or empty one adds
        // nothing. A READ with filled AT END and NOT AT END bodies adds 2 decisions but no nesting
        // level.
        if (clause == nullptr || !*clause || (*clause)->empty()) continue;
        decisions += 1;
        for (const auto& s : **clause) {
          if (s) next.push_back(s.get());
        }
      }
    }
    // Raw pointers are kept on the stack and in the visited set, so the tree must own these nodes
    // for the whole walk.
    for (const auto& child : node->children()) {
      if (child) next.push_back(child.get());
    }
    for (auto it = next.rbegin(); it != next.rend(); ++it) stack.emplace_back(*it, child_depth);
  }
  // All three values share one type, so their order must match the unpacking in analyze.
  return {decisions, bool_ops, max_depth};
}

}  // namespace korvane::analysis
