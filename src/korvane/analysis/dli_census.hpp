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
#include "korvane/node_root.hpp"
#include "korvane/support/json.hpp"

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

// The DL/I function codes this analysis recognises.
const std::set<std::string, std::less<>>& _IMS_FUNCTION_CODES();
inline constexpr std::size_t _PARAM_FUNC_CODE = 0;
inline constexpr std::size_t _PARAM_PCB = 1;
inline constexpr std::size_t _PARAM_IO_AREA = 2;
inline constexpr std::size_t _PARAM_SSA_START = 3;
inline constexpr std::size_t _SSA_SEGMENT_NAME_LEN = 8;

// Trimmed; a text enclosed in a matching pair of ' or " loses the pair.
std::string _strip_quotes(std::string_view value);
// The value of a genuine literal (quoted string, figurative constant,
// number), none for anything else, names included.
std::optional<std::string> _extract_literal(std::string_view source);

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

  void _collect_field_model(const korvane::ASTNode& node);
  void _track_move_statements(const korvane::ASTNode& node);
  std::vector<IMSDLICall> _build_dli_calls(const models::CobolProgram& ast) const;
  std::optional<std::string> _resolve_func_code(const std::optional<std::string>& var_name) const;
  std::optional<std::string> _resolve_ssa_segment(const std::string& ssa_var) const;
  // A leading parameter count: a numeric literal or a numeric data item,
  // which a DL/I function code never is.
  bool _is_parameter_count(const std::string& argument) const;
  // The item a reference names (OF/IN qualifiers honoured, subscripts
  // ignored), the last one met among items of one name; null when none.
  const models::CobolDataItem* _find_item(std::string_view reference) const;

  // Upper-cased data name -> the item of that name met last.
  std::unordered_map<std::string, const models::CobolDataItem*> _field_model;
  // Upper-cased data name -> every item of that name, in source order.
  std::unordered_map<std::string, std::vector<const models::CobolDataItem*>> _items_by_name;
  // Upper-cased name -> VALUE texts and every value MOVEd into it.
  ValueSets _variable_values;
  // Upper-cased MOVE target -> the values MOVEd into it.
  ValueSets _moved_values;
};

}  // namespace korvane::analysis
