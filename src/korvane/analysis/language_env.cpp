// The Language Environment inventory: FUNCTION references and service CALLs.

#include "korvane/analysis/language_env.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "korvane/analysis/language_env_internal.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

using dialects::IBMEnterpriseCobol;
using models::statements::CallStatement;
using models::statements::CobolStatement;

namespace {

// An absent location becomes JSON null, so the records' "location" key is present either way.
Json location_or_null(const std::optional<SourceLocation>& location) {
  return location ? location->to_dict() : Json(nullptr);
}

// A std::set already holds its names once each and in ascending order, so a plain copy gives the
// sorted list.
std::vector<std::string> sorted_distinct(std::set<std::string> names) {
  return {names.begin(), names.end()};
}

}  // namespace

// --- tables ------------------------------------------------------------------------------

const dialects::WordSet& _IBM_INTRINSIC_FUNCTIONS() {
  // Built on the first call and kept from then on, so the returned reference stays valid between
  // calls and later lookups don't rebuild the table.
  static const dialects::WordSet table = IBMEnterpriseCobol::IBM_INTRINSIC_FUNCTIONS();
  return table;
}

const dialects::WordSet& _IBM_LE_SERVICES() {
  static const dialects::WordSet table = IBMEnterpriseCobol::IBM_LE_CALLABLE_SERVICES();
  return table;
}

const dialects::OrderedTable& _LE_SERVICE_CATEGORY() {
  // Kept as an ordered table of service and category pairs, which _check_le_service_call scans
  // from the front.
  static const dialects::OrderedTable table = IBMEnterpriseCobol::IBM_LE_SERVICE_CATEGORIES();
  return table;
}

// --- records ----------------------------------------------------------------------------------

Json LEFunctionUsage::to_dict() const {
  Json form = Json::object();
  form["function_name"] = function_name;
  form["is_ibm_function"] = is_ibm_function;
  form["statement_type"] = statement_type;
  form["context_text"] = context_text ? Json(*context_text) : Json(nullptr);
  form["location"] = location_or_null(location);
  return form;
}

Json LEServiceCall::to_dict() const {
  Json form = Json::object();
  form["service_name"] = service_name;
  form["is_known_service"] = is_known_service;
  form["is_dynamic"] = is_dynamic;
  form["using_params"] = using_params;
  form["category"] = category;
  form["location"] = location_or_null(location);
  return form;
}

// Names are compared as stored, so two spellings that differ in case would count as two functions.
std::vector<std::string> LEAnalysisResult::unique_functions() const {
  std::set<std::string> names;
  for (const auto& usage : intrinsic_usages) names.insert(usage.function_name);
  return sorted_distinct(std::move(names));
}

std::vector<std::string> LEAnalysisResult::unique_services() const {
  std::set<std::string> names;
  for (const auto& call : le_service_calls) names.insert(call.service_name);
  return sorted_distinct(std::move(names));
}

// Includes "unknown" when some recorded call found no entry in the category table.
std::set<std::string> LEAnalysisResult::service_categories() const {
  std::set<std::string> categories;
  for (const auto& call : le_service_calls) categories.insert(call.category);
  return categories;
}

Json LEAnalysisResult::to_dict() const {
  Json form = Json::object();
  form["uses_intrinsic_functions"] = uses_intrinsic_functions();
  form["uses_language_environment"] = uses_language_environment();
  form["unique_functions"] = unique_functions();
  form["unique_services"] = unique_services();
  form["service_categories"] = sorted_distinct(service_categories());
  Json usages = Json::array();
  for (const auto& usage : intrinsic_usages) usages.push_back(usage.to_dict());
  form["intrinsic_usages"] = std::move(usages);
  Json calls = Json::array();
  for (const auto& call : le_service_calls) calls.push_back(call.to_dict());
  form["le_service_calls"] = std::move(calls);
  return form;
}

// --- helpers -----------------------------------------------------------------------------------

bool _is_le_service(std::string_view name) {
  // Only the argument is upper-cased, so a table entry matches only if it is itself in upper case.
  return _IBM_LE_SERVICES().count(support::upper(name)) > 0;
}

// Searching backwards from position 0 can match only at the start: "ceedatm" passes, "XCEE" does
// not.
bool _is_cee_prefixed(std::string_view name) { return support::upper(name).rfind("CEE", 0) == 0; }

// --- analyzer ------------------------------------------------------------------------------------

LEAnalysisResult LanguageEnvironmentAnalyzer::analyze(const models::CobolProgram& program) const {
  // Both checks append to the same result, so each list follows the order of get_all_statements.
  // One statement can add several records, and a program without statements gives two empty lists.
  LEAnalysisResult result;
  for (const auto& statement : program.get_all_statements()) {
    _check_intrinsic_functions(*statement, result);
    _check_le_service_call(*statement, result);
  }
  return result;
}

void LanguageEnvironmentAnalyzer::_check_intrinsic_functions(const CobolStatement& statement,
                                                             LEAnalysisResult& result) const {
  for (auto& use : korvane::models::data_access(statement).function_uses) {
    LEFunctionUsage usage;
    usage.function_name = std::move(use.name);
    // The name has just been moved out of use, so the lookup must read usage.function_name. It is
    // matched as it stands, without the upper-casing that service names get.
    usage.is_ibm_function = _IBM_INTRINSIC_FUNCTIONS().count(usage.function_name) > 0;
    usage.statement_type = statement.statement_type;
    usage.context_text = std::move(use.context);
    // A call in a WHEN phrase stands at the WHEN, not at its EVALUATE.
    usage.location = use.location ? use.location : statement.location;
    result.intrinsic_usages.push_back(std::move(usage));
  }
}

void LanguageEnvironmentAnalyzer::_check_le_service_call(const CobolStatement& statement,
                                                         LEAnalysisResult& result) const {
  if (statement.statement_type != "CALL") return;
  const auto* call = dynamic_cast<const CallStatement*>(&statement);
  if (call == nullptr) return;
  // The program a literal names ends at its trailing blanks: CALL 'CEEDATM '
  // calls CEEDATM. A blank before the name stays.
  auto service_name = [](std::string_view value) {
    // Quotes go first, because the blanks to drop stand inside them: 'ceedatm ' in quotes becomes
    // ceedatm with a blank, then ceedatm, then CEEDATM.
    return support::upper(support::rstrip_chars(support::strip_chars(value, "\"'"), " "));
  };
  std::vector<std::string> candidates;
  // Duplicates are tested after normalising, so possible values "ceedatm" and "CEEDATM " leave one
  // candidate, at the place of the first.
  auto consider = [&](std::string_view value) {
    if (value.empty()) return;
    std::string name = service_name(value);
    // A name that starts with CEE but isn't in the service table is still kept, and is later
    // recorded with is_known_service false.
    if (!_is_le_service(name) && !_is_cee_prefixed(name)) return;
    if (std::find(candidates.begin(), candidates.end(), name) == candidates.end()) {
      candidates.push_back(std::move(name));
    }
  };
  // A dynamic CALL can yield one record for each distinct target, and yields none when no possible
  // value passes the filter.
  if (call->is_dynamic()) {
    for (const auto& value : call->possible_values()) consider(value);
  } else {
    if (!call->called_program || call->called_program->empty()) return;
    consider(*call->called_program);
  }
  // Only the argument names are kept, not their passing modes, and every candidate of this CALL
  // gets the same list.
  std::vector<std::string> params;
  for (const auto& parameter : call->using_parameters) params.push_back(parameter.name);
  for (const auto& name : candidates) {
    LEServiceCall record;
    record.service_name = name;
    record.is_known_service = _is_le_service(name);
    record.is_dynamic = call->is_dynamic();
    record.using_params = params;
    record.location = call->location;
    // The first entry equal to the upper-case name wins. Without a match the record keeps its
    // default category, "unknown".
    for (const auto& [service, category] : _LE_SERVICE_CATEGORY()) {
      if (service == name) {
        record.category = category;
        break;
      }
    }
    result.le_service_calls.push_back(std::move(record));
  }
}

}  // namespace korvane::analysis
