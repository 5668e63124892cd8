#pragma once

// The IMS DL/I inventory of one program: every CALL of the language
// interfaces CBLTDLI, AIBTDLI and CEETDLI with its function code, PCB, I/O
// area and segment search arguments, and the ENTRY 'DLITCBL' entry points.
// Function codes and segment names are resolved statically from VALUE
// clauses and the literals MOVE statements carry; what the source does not
// tell stays none.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::analysis {

using korvane::SourceLocation;

// One DL/I interface CALL.
struct IMSDLICall {
  std::optional<SourceLocation> location;
  std::string interface;
  std::optional<std::string> function_code;
  std::optional<std::string> function_code_var;
  std::optional<std::string> pcb_name;
  std::optional<std::string> io_area_name;
  std::vector<std::string> ssa_names;
  // One entry per SSA; none where the segment cannot be told.
  std::vector<std::optional<std::string>> segment_names;

  // The first non-empty segment name, or none.
  std::optional<std::string> primary_segment() const;
  // {"interface", "function_code", "function_code_var", "pcb_name",
  // "io_area_name", "ssa_names", "segment_names", "primary_segment",
  // "location"}; the location as {"line", "column"} or null.
  Json to_dict() const;
  bool operator==(const IMSDLICall&) const = default;
};

// One ENTRY 'DLITCBL' declaration: the PCB masks an IMS batch program gets.
struct IMSEntryPoint {
  std::string entry_name;
  std::vector<std::string> pcb_names;
  std::optional<SourceLocation> location;

  // {"entry_name", "pcb_names", "location"}.
  Json to_dict() const;
  bool operator==(const IMSEntryPoint&) const = default;
};

class IMSSegmentAnalyzer {
 public:
  using ValueSets = std::unordered_map<std::string, std::set<std::string>>;

  // Resets the state, collects data items and MOVEd values, then reads every
  // DL/I interface CALL of the program.
  std::vector<IMSDLICall> analyze(const models::CobolProgram& ast);
  // Uses no analyzer state.
  std::vector<IMSEntryPoint> get_entry_points(const models::CobolProgram& ast) const;
  // Distinct non-empty segment names, ascending.
  static std::vector<std::string> get_all_segment_names(const std::vector<IMSDLICall>& results);

  // The function code an argument gives, upper-cased: a quoted literal's
  // content, a known code as written, else the values recorded for the named
  // variable (the known codes among them when there are any); none when
  // nothing is recorded.
  std::optional<std::string> _resolve_func_code(const std::optional<std::string>& var_name) const;

  // Upper-cased data name -> the item of that name met last.
  std::unordered_map<std::string, const models::CobolDataItem*> _field_model;
  // Upper-cased name -> VALUE texts and every value MOVEd into it.
  ValueSets _variable_values;
  // Upper-cased MOVE target -> the values MOVEd into it.
  ValueSets _moved_values;

 private:
  void _collect_field_model(const korvane::ASTNode& node);
  void _track_move_statements(const korvane::ASTNode& node);
  std::vector<IMSDLICall> _build_dli_calls(const models::CobolProgram& ast) const;
  std::optional<std::string> _resolve_ssa_segment(const std::string& ssa_var) const;
  // A leading parameter count: a numeric literal or a numeric data item,
  // which a DL/I function code never is.
  bool _is_parameter_count(const std::string& argument) const;
  // The item a reference names (OF/IN qualifiers honoured, subscripts
  // ignored), the last one met among items of one name; null when none.
  const models::CobolDataItem* _find_item(std::string_view reference) const;

  // Upper-cased data name -> every item of that name, in source order.
  std::unordered_map<std::string, std::vector<const models::CobolDataItem*>> _items_by_name;
};

}  // namespace korvane::analysis
