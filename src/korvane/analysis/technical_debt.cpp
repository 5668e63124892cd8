/*
 * Rates a program's technical debt by turning four reports (program flow, complexity, redundancy,
 * recursion risk) into component scores from 0 to 100 and averaging them by weight. The analysis
 * first fills in whichever reports the caller did not pass, then builds the components, the
 * clamped and rounded score, its grade and the list of worst procedures. The component builders
 * only read the reports and share no changing state, so their order matters just for the output.
 * The offender list is computed separately from the same reports, with points of its own that do
 * not enter the score.
 */
#include "korvane/analysis/technical_debt.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/analysis/technical_debt_internal.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/rounding.hpp"

namespace korvane::analysis {

namespace pf = program_flow;

namespace {

// Takes a ratio, not a percentage: 0.25 gives "25%".
std::string percent(double ratio) {
  return std::to_string(support::round_whole(ratio * 100)) + "%";
}

}  // namespace

// --- records -------------------------------------------------------------------------------

Json ComponentBreakdown::to_dict() const {
  Json j = Json::object();
  j["name"] = name;
  // Rounding happens only in the output form; contribution() works on the unrounded score, so the
  // total gathers no rounding error from its parts.
  j["score"] = support::round_to(score, 2);
  j["weight"] = weight;
  j["findings"] = findings;
  return j;
}

Json OffenderProcedure::to_dict() const {
  Json j = Json::object();
  j["name"] = name;
  j["location"] = location.to_dict();
  j["severity"] = support::round_to(severity, 2);
  j["reasons"] = reasons;
  return j;
}

Json TechnicalDebtReport::to_dict() const {
  Json w = Json::object();
  w["complexity"] = weights.complexity;
  w["redundancy"] = weights.redundancy;
  w["control_flow"] = weights.control_flow;
  w["size"] = weights.size;
  Json parts = Json::array();
  for (const auto& c : components) parts.push_back(c.to_dict());
  Json offenders = Json::array();
  for (const auto& o : top_offenders) offenders.push_back(o.to_dict());
  Json j = Json::object();
  j["program_name"] = program_name;
  j["score"] = support::round_to(score, 2);
  j["grade"] = grade;
  j["weights"] = std::move(w);
  j["components"] = std::move(parts);
  j["top_offenders"] = std::move(offenders);
  j["complexity_summary"] = complexity_summary;
  j["redundancy_summary"] = redundancy_summary;
  return j;
}

// The bands must stay in ascending order, since the first bound not below the score decides.
// Bounds are inclusive: 10.0 is an A, 10.01 a B, 70.0 a D and 70.01 an F.
std::string _grade_for(double score) {
  static const std::pair<double, const char*> bands[] = {
      {10.0, "A"}, {25.0, "B"}, {45.0, "C"}, {70.0, "D"}};
  for (const auto& [bound, grade] : bands) {
    if (bound >= score) return grade;
  }
  return "F";
}

// --- components ----------------------------------------------------------------------------

ComponentBreakdown TechnicalDebtAnalyzer::_complexity_component(const ComplexityReport& report,
                                                                const DebtWeights& weights) {
  const std::size_t procedures = report.procedures.size();
  // Leaves before the division by the procedure count. The component keeps its weight, so it still
  // counts in the total and pulls the average down with its zero.
  if (procedures == 0) return {"complexity", 0.0, weights.complexity, {"no procedures to rate"}};
  const std::size_t high = report.high_count();
  const std::size_t moderate = report.moderate_count();
  // One HIGH procedure weighs as much as three MODERATE ones, and the divisor below is the worst
  // case of all procedures HIGH. With 4 procedures, 1 HIGH and 2 MODERATE, that is (2 + 3) / 12, a
  // score of about 41.67.
  const double weighted = static_cast<double>(moderate + high * 3);
  double score = 100.0 * weighted / (3.0 * static_cast<double>(procedures));
  if (!(score < 100.0)) score = 100.0;
  std::vector<std::string> findings;
  if (high != 0) findings.push_back(std::to_string(high) + " procedure(s) rated HIGH complexity");
  if (moderate != 0)
    findings.push_back(std::to_string(moderate) + " procedure(s) rated MODERATE complexity");
  if (findings.empty()) findings.push_back("no procedures exceed the complexity thresholds");
  return {"complexity", score, weights.complexity, std::move(findings)};
}

ComponentBreakdown TechnicalDebtAnalyzer::_redundancy_component(
    const RedundancyReport& report, const ComplexityReport& complexity_report,
    const DebtWeights& weights) {
  // The statement total comes from the complexity report, so the cloned share is only meaningful
  // when both reports describe the same program.
  long long statements = 0;
  for (const auto& p : complexity_report.procedures) statements += p.statement_count;
  double cloned = 0.0;
  if (statements != 0) {
    cloned = static_cast<double>(report.cloned_statement_count()) / static_cast<double>(statements);
    // The cap keeps clones to one third of the component, however many statements the groups add
    // up to. Without statements the share stays 0 and nothing is divided.
    if (!(cloned < 1.0)) cloned = 1.0;
  }
  // The three shares count equally: dead 0.2, unused 0.1 and cloned 0.3 give 100 * 0.6 / 3 = 20.
  const double score = 100.0 * (report.dead_ratio() + report.unused_ratio() + cloned) / 3;
  std::vector<std::string> findings;
  if (!report.dead_items.empty())
    findings.push_back(std::to_string(report.dead_items.size()) + " dead procedure(s) (" +
                       percent(report.dead_ratio()) + " of all procedures)");
  if (!report.unused_items.empty())
    findings.push_back(std::to_string(report.unused_items.size()) + " unused variable(s) (" +
                       percent(report.unused_ratio()) + " of all declared items)");
  if (!report.clone_groups.empty())
    findings.push_back(std::to_string(report.clone_groups.size()) +
                       " duplicate-paragraph clone group(s)");
  if (findings.empty()) findings.push_back("no dead code, unused variables, or clones found");
  return {"redundancy", score, weights.redundancy, std::move(findings)};
}

ComponentBreakdown TechnicalDebtAnalyzer::_control_flow_component(
    const models::CobolProgram& ast, const pf::ProgramFlowReport& flow_report,
    const RecursionRiskReport& recursion_report, const ComplexityReport& complexity_report,
    const DebtWeights& weights) {
  std::vector<std::string> findings;
  const double density = complexity_report.goto_density();
  // Four points per GO TO in 100 statements, so the cap of 40 is reached at a density of 10.
  const double goto_penalty = std::min(density * 4, 40.0);
  if (density > 0)
    findings.push_back("GO TO density " + support::format_fixed(density, 1) +
                       " per 100 statements");
  // The program's own ALTERs: a contained program has a score of its own.
  const auto procedure = ast.procedure_division();
  // A program without a procedure division counts no ALTERs. Two of them already reach the penalty
  // cap of 30.
  const std::size_t alters = procedure ? procedure->find_all_by_type("AlterStatement").size() : 0;
  const double alter_penalty = std::min(static_cast<double>(alters) * 15.0, 30.0);
  if (alters != 0) findings.push_back(std::to_string(alters) + " ALTER statement(s) in use");
  std::size_t high = 0;
  for (const auto& risk : recursion_report.risks) {
    // HIGH risks of every mechanism count here, CALL included, whereas _top_offenders leaves CALL
    // risks out.
    if (risk.severity == RiskSeverity::HIGH) ++high;
  }
  const double recursion_penalty = std::min(static_cast<double>(high) * 25.0, 50.0);
  if (high != 0) findings.push_back(std::to_string(high) + " HIGH-severity recursion risk(s)");
  const std::size_t procedures = complexity_report.procedures.size();
  // The count comes from the flow report and the divisor from the complexity report; the zero test
  // guards the division. With 3 unreachable of 20 procedures the penalty is 15, and from 30
  // percent on it stays at 30.
  const double ratio = procedures != 0 ? static_cast<double>(flow_report.unreachable_nodes.size()) /
                                             static_cast<double>(procedures)
                                       : 0.0;
  const double unreachable_penalty = std::min(ratio * 100, 30.0);
  if (!flow_report.unreachable_nodes.empty())
    findings.push_back(std::to_string(flow_report.unreachable_nodes.size()) +
                       " unreachable procedure(s)");
  // The four caps add up to 150 (40 + 30 + 50 + 30), so the sum needs a limit of its own to stay
  // on the 0 to 100 scale.
  const double score =
      std::min(goto_penalty + alter_penalty + recursion_penalty + unreachable_penalty, 100.0);
  if (findings.empty())
    findings.push_back("no GO TO/ALTER/recursion/unreachable-code smells found");
  return {"control_flow", score, weights.control_flow, std::move(findings)};
}

// Not static like the other component builders, because it reads the analyzer's own
// _size_threshold.
ComponentBreakdown TechnicalDebtAnalyzer::_size_component(const ComplexityReport& report,
                                                          const DebtWeights& weights) const {
  const std::size_t total = report.procedures.size();
  if (total == 0) return {"size", 0.0, weights.size, {"no procedures to rate"}};
  std::size_t oversized = 0;
  for (const auto& p : report.procedures) {
    // The comparison is strict: at the default threshold a procedure of 50 statements is not
    // oversized and one of 51 is. One oversized procedure among four scores 25.
    if (p.statement_count > _size_threshold) ++oversized;
  }
  const double score = static_cast<double>(oversized) * 100.0 / static_cast<double>(total);
  const std::string threshold = std::to_string(_size_threshold);
  std::string finding =
      oversized != 0 ? std::to_string(oversized) + " procedure(s) over " + threshold + " statements"
                     : "no procedures over " + threshold + " statements";
  return {"size", score, weights.size, {std::move(finding)}};
}

// First turns the reports into lookup sets, then walks the procedures of the complexity report
// once and adds up points for each. A procedure missing from that report is never listed, whatever
// the other reports say of it.
std::vector<OffenderProcedure> TechnicalDebtAnalyzer::_top_offenders(
    const ComplexityReport& complexity_report, const RedundancyReport& redundancy_report,
    const pf::ProgramFlowReport& flow_report, const RecursionRiskReport& recursion_report,
    std::optional<long long> top_n) {
  // Dead, cloned, unreachable and recursive procedures are matched by name
  // and place, so of two same-named paragraphs of different sections only
  // the one meant counts.
  auto place_of = [](const std::string& name, const korvane::SourceLocation& location) {
    return name + '\n' + std::to_string(location.line) + ':' + std::to_string(location.column);
  };
  std::unordered_set<std::string> dead;
  for (const auto& item : redundancy_report.dead_items)
    dead.insert(place_of(item.name, item.location));
  std::unordered_set<std::string> cloned;
  for (const auto& group : redundancy_report.clone_groups) {
    for (const auto& member : group.members) cloned.insert(place_of(member.name, member.location));
  }
  std::unordered_map<std::string, std::string> place_of_key;
  // Nodes without a key cannot be looked up and are left out. If a key came twice, emplace would
  // keep the first node's place.
  for (const pf::FlowNode& node : flow_report.nodes)
    if (!node.key.empty()) place_of_key.emplace(node.key, place_of(node.name, node.location));
  // A report made by hand names its unreachable procedures only.
  const bool keyed = flow_report.unreachable_keys.size() == flow_report.unreachable_nodes.size();
  // Holds places when `keyed` is true and bare names otherwise; the lookup in the scoring loop has
  // to make the same choice.
  std::unordered_set<std::string> unreachable;
  if (keyed) {
    const std::unordered_set<std::string> keys(flow_report.unreachable_keys.begin(),
                                               flow_report.unreachable_keys.end());
    for (const pf::FlowNode& node : flow_report.nodes) {
      if (keys.contains(node.key)) unreachable.insert(place_of(node.name, node.location));
    }
  } else {
    unreachable.insert(flow_report.unreachable_nodes.begin(), flow_report.unreachable_nodes.end());
  }
  // A risk that carries its procedures' keys marks their places; one made
  // by hand marks its names.
  std::unordered_set<std::string> recursive;
  // Kept apart from the places because each risk is judged on its own: one report may hold risks
  // with usable keys next to risks without.
  std::unordered_set<std::string> recursive_names;
  for (const auto& risk : recursion_report.risks) {
    if (risk.mechanism == RiskMechanism::CALL || risk.severity != RiskSeverity::HIGH) continue;
    // The check that every key is known is what lets at() below run without throwing. One unknown
    // key sends the whole risk to matching by name.
    const bool placed = risk.procedure_keys.size() == risk.procedures.size() &&
                        std::all_of(risk.procedure_keys.begin(), risk.procedure_keys.end(),
                                    [&](const std::string& k) { return place_of_key.contains(k); });
    if (!placed) {
      recursive_names.insert(risk.procedures.begin(), risk.procedures.end());
      continue;
    }
    for (const std::string& key : risk.procedure_keys) recursive.insert(place_of_key.at(key));
  }

  std::vector<OffenderProcedure> offenders;
  for (const ProcedureComplexity& p : complexity_report.procedures) {
    // Points add up across the tests below: a HIGH procedure with two GO TOs that is also dead
    // gets 30 + 6 + 20 = 56.
    OffenderProcedure o{p.name, p.location, 0.0, {}};
    const std::string cc = std::to_string(p.cyclomatic_complexity);
    if (p.rating == ComplexityRating::HIGH) {
      o.severity += 30;
      o.reasons.push_back("complexity " + cc + " (HIGH)");
    } else if (p.rating == ComplexityRating::MODERATE) {
      o.severity += 10;
      o.reasons.push_back("complexity " + cc + " (MODERATE)");
    }
    if (p.goto_count != 0) {
      // Unlike the density penalty of the control-flow component, this has no cap, so enough GO
      // TOs can outweigh every other reason.
      o.severity += 3.0 * static_cast<double>(p.goto_count);
      o.reasons.push_back(std::to_string(p.goto_count) + " GO TO(s)");
    }
    // A match needs the same name, line and column in both reports, so reports built from
    // differently parsed sources would not meet here.
    const std::string place = place_of(p.name, p.location);
    if (dead.count(place) != 0) {
      o.severity += 20;
      o.reasons.push_back("dead code (unreferenced)");
    }
    if (cloned.count(place) != 0) {
      o.severity += 15;
      o.reasons.push_back("member of a duplicate-paragraph clone group");
    }
    if (unreachable.count(keyed ? place : p.name) != 0) {
      o.severity += 20;
      o.reasons.push_back("unreachable from any entry point");
    }
    if (recursive.count(place) != 0 || recursive_names.count(p.name) != 0) {
      o.severity += 25;
      o.reasons.push_back("member of a no-escape recursion cycle");
    }
    // A procedure with no points is left out, so the result can be shorter than top_n.
    if (o.severity > 0) offenders.push_back(std::move(o));
  }
  // Worst first, then by name. The stable sort keeps same-named procedures of equal severity in
  // report order, which makes the list repeatable.
  std::stable_sort(offenders.begin(), offenders.end(),
                   [](const OffenderProcedure& a, const OffenderProcedure& b) {
                     if (a.severity != b.severity) return a.severity > b.severity;
                     return a.name < b.name;
                   });
  // A slice [:top_n]: a negative count drops that many from the end.
  if (top_n) {
    // The size is made signed before a negative top_n is added; in unsigned arithmetic the sum
    // would wrap. Of 7 offenders, 5 keeps five, -2 keeps five and -9 keeps none.
    const long long size = static_cast<long long>(offenders.size());
    long long keep = *top_n >= 0 ? std::min(*top_n, size) : std::max(size + *top_n, 0LL);
    offenders.resize(static_cast<std::size_t>(keep));
  }
  return offenders;
}

// --- analysis ------------------------------------------------------------------------------

TechnicalDebtReport TechnicalDebtAnalyzer::analyze(models::CobolProgram& ast,
                                                   const pf::ProgramFlowReport* flow_report,
                                                   const ComplexityReport* complexity_report,
                                                   const RedundancyReport* redundancy_report,
                                                   const RecursionRiskReport* recursion_report,
                                                   std::optional<long long> top_n) const {
  KORVANE_PROFILE_FUNCTION();
  // The optional outlives the if, so the pointer set into it stays valid for the rest of the call.
  // Flow comes first because the complexity and recursion analyses below take it as input, whether
  // it was passed in or computed here.
  std::optional<pf::ProgramFlowReport> own_flow;
  if (flow_report == nullptr)
    flow_report = &own_flow.emplace(pf::ProgramFlowAnalyzer().analyze(ast));
  std::optional<ComplexityReport> own_complexity;
  if (complexity_report == nullptr)
    complexity_report = &own_complexity.emplace(ComplexityAnalyzer().analyze(ast, flow_report));
  // Built from the program alone, so unlike its neighbours it does not depend on the flow report.
  std::optional<RedundancyReport> own_redundancy;
  if (redundancy_report == nullptr)
    redundancy_report = &own_redundancy.emplace(RedundancyAnalyzer().analyze(ast));
  std::optional<RecursionRiskReport> own_recursion;
  if (recursion_report == nullptr)
    recursion_report = &own_recursion.emplace(RecursionRiskAnalyzer().analyze(ast, flow_report));

  const DebtWeights& weights = _weights;
  std::vector<ComponentBreakdown> components;
  components.push_back(_complexity_component(*complexity_report, weights));
  components.push_back(_redundancy_component(*redundancy_report, *complexity_report, weights));
  components.push_back(
      _control_flow_component(ast, *flow_report, *recursion_report, *complexity_report, weights));
  components.push_back(_size_component(*complexity_report, weights));

  const double total = weights.total();
  double raw = 0.0;
  // With weights that sum to zero or less there is no average to form, and the score stays 0.
  // Under the default weights, scores of 40, 20, 60 and 25 give (1200 + 600 + 1800 + 250) / 100 =
  // 38.5.
  if (total > 0) {
    double sum = 0.0;
    for (const auto& c : components) sum += c.contribution();
    raw = sum / total;
  }
  // A negative weight can push the average outside the scale even when the total is positive, so
  // both ends are clamped.
  double clamped = raw < 100.0 ? raw : 100.0;
  clamped = clamped > 0.0 ? clamped : 0.0;
  // Rounded before grading, so the grade fits the score that is shown: 10.004 becomes 10.0 and
  // earns an A, where the unrounded value would fall into B.
  const double score = support::round_to(clamped, 2);

  TechnicalDebtReport report;
  report.program_name = ast.program_name;
  report.score = score;
  report.grade = _grade_for(score);
  report.weights = weights;
  // Moved only now, after the weighted sum has read the components.
  report.components = std::move(components);
  report.top_offenders = _top_offenders(*complexity_report, *redundancy_report, *flow_report,
                                        *recursion_report, top_n);
  report.complexity_summary = complexity_report->to_dict()["summary"];
  report.redundancy_summary = redundancy_report->to_dict()["summary"];
  return report;
}

}  // namespace korvane::analysis
