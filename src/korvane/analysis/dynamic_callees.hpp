#pragma once

// The program names a dynamic CALL (CALL data-name) can reach: the literals
// of the data item's VALUE clause and those MOVE statements carry into it,
// directly or through other data items. They are written into the CALL
// nodes; a CALL whose data item may also receive values the tracker cannot
// follow (a MOVE from a data item without known values, or any other
// statement that stores into it) gets the metadata mark
// "possible_values_incomplete".

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvane/node_root.hpp"

namespace korvane::analysis {

class DynamicCallAnalyzer {
 public:
  // Resets the state, then collects VALUE clauses, MOVEs and fills the
  // dynamic CALLs of the whole tree, in three passes.
  void analyze(korvane::ASTNode* ast);

  // Quoted literal, number or figurative constant: never a data name.
  static bool _is_definite_literal(std::string_view source);
  // What a MOVE source gives: a quoted literal's content, a figurative
  // constant's value, a number or a word as written; none for anything else.
  static std::optional<std::string> _extract_literal_value(std::string_view source);

  // Ascending; empty for a name without values.
  std::vector<std::string> get_variable_values(std::string_view variable_name) const;
  std::vector<std::string> get_all_tracked_variables() const;

 private:
  void _collect_initial_values(const korvane::ASTNode& node);
  void _track_move_statements(const korvane::ASTNode& node);
  void _populate_dynamic_calls(korvane::ASTNode& node) const;

  // Upper-cased data name -> the values found for it.
  std::unordered_map<std::string, std::set<std::string>> _variable_values;
  // Upper-cased data names whose values may be incomplete.
  std::unordered_set<std::string> _incomplete_variables;
};

}  // namespace korvane::analysis
