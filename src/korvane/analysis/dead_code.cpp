/*
 * Turns the reachability of a program's procedures into a dead code report. The analyzer takes the
 * units of the PROCEDURE DIVISION, has the flow analysis decide which are live, and puts each unit
 * either in the referenced count or in the dead list; the dictionaries are then built from that
 * report alone. A static initializer registers the analyzer with the program model as a callback,
 * so it runs before anyone asks for unreached code.
 */
#include "korvane/analysis/dead_code.hpp"

#include "korvane/analysis/program_flow/reachability.hpp"
#include "korvane/support/profiler.hpp"

namespace korvane::analysis {

// --- records -------------------------------------------------------------------------------

Json DeadCodeItem::to_dict() const {
  Json j = Json::object();
  j["name"] = name;
  j["type"] = procedure_type;
  j["location"] = location.to_dict();
  return j;
}

Json DeadCodeReport::to_dict() const {
  Json items = Json::array();
  for (const DeadCodeItem& item : dead_items) items.push_back(item.to_dict());
  Json summary = Json::object();
  summary["total_procedures"] = total_procedures;
  summary["referenced_procedures"] = referenced_procedures;
  // Derived from the dead list, so for a report from analyze it equals total minus referenced: 10
  // procedures with 7 referenced give 3.
  summary["dead_procedures"] = dead_count();
  Json j = Json::object();
  j["unreached"] = std::move(items);
  j["summary"] = std::move(summary);
  return j;
}

// --- analysis ------------------------------------------------------------------------------

DeadCodeReport DeadCodeAnalyzer::analyze(const models::CobolProgram& ast) {
  KORVANE_PROFILE_FUNCTION();
  namespace pf = program_flow;
  DeadCodeReport report;
  const auto division = ast.procedure_division();
  // Without a PROCEDURE DIVISION the report keeps its zero totals and empty list.
  if (!division) return report;
  const std::vector<pf::ProcedureUnit> units = pf::procedure_units(*division);
  const pf::Reachability reachability = pf::reach(ast, units);
  // Each section and paragraph counts on its own: same-named paragraphs of
  // different sections are two procedures, told apart by their location.
  for (std::size_t i = 0; i < units.size(); ++i) {
    const pf::ProcedureUnit& unit = units[i];
    ++report.total_procedures;
    // live is indexed like units, so the list must not be reordered or filtered after reach has
    // read it.
    if (reachability.live[i]) {
      ++report.referenced_procedures;
      continue;
    }
    report.dead_items.push_back(
        DeadCodeItem{unit.name, unit.is_section ? "SECTION" : "PARAGRAPH", unit.location});
  }
  return report;
}

// --- find_unreached ------------------------------------------------------------------------

void install_unreached_analysis() {
  models::CobolProgram::set_unreached_analysis([](const models::CobolProgram& program) {
    return std::make_shared<DeadCodeReport>(DeadCodeAnalyzer().analyze(program));
  });
}

namespace {
// Linking the module is enough for find_unreached to work.
[[maybe_unused]] const bool kInstalled = (install_unreached_analysis(), true);
}  // namespace

}  // namespace korvane::analysis
