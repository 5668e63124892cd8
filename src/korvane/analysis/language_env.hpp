#pragma once

// The Language Environment inventory of one program: its intrinsic FUNCTION
// references and its CALLs of Language Environment callable services
// (static by literal, dynamic through the target names the dynamic-call
// tracker stored in the CALL nodes, which the caller runs first).

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/dialects/ibm_enterprise.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::analysis {

using korvane::SourceLocation;

struct LEFunctionUsage {
  std::string function_name;
  bool is_ibm_function = false;
  std::string statement_type;
  std::optional<std::string> context_text;
  std::optional<SourceLocation> location;

  // {"function_name", "is_ibm_function", "statement_type", "context_text",
  // "location"}.
  Json to_dict() const;
};

struct LEServiceCall {
  std::string service_name;
  bool is_known_service = false;
  bool is_dynamic = false;
  std::vector<std::string> using_params;
  std::optional<SourceLocation> location;
  std::string category = "unknown";

  // {"service_name", "is_known_service", "is_dynamic", "using_params",
  // "category", "location"}.
  Json to_dict() const;
};

struct LEAnalysisResult {
  std::vector<LEFunctionUsage> intrinsic_usages;
  std::vector<LEServiceCall> le_service_calls;

  bool uses_intrinsic_functions() const { return !intrinsic_usages.empty(); }
  bool uses_language_environment() const { return !le_service_calls.empty(); }
  std::vector<std::string> unique_functions() const;
  std::vector<std::string> unique_services() const;
  std::set<std::string> service_categories() const;
  // "uses_intrinsic_functions", "uses_language_environment",
  // "unique_functions", "unique_services", "service_categories" (sorted),
  // "intrinsic_usages", "le_service_calls".
  Json to_dict() const;
};

class LanguageEnvironmentAnalyzer {
 public:
  LEAnalysisResult analyze(const models::CobolProgram& program) const;

 private:
  void _check_intrinsic_functions(const models::statements::CobolStatement& statement,
                                  LEAnalysisResult& result) const;
  void _check_le_service_call(const models::statements::CobolStatement& statement,
                              LEAnalysisResult& result) const;
};

}  // namespace korvane::analysis
