// Dynamic CALL value tracking: VALUE clauses, MOVEs, then the CALL nodes.

#include "korvane/analysis/dynamic_callees.hpp"

#include <algorithm>
#include <utility>

#include "korvane/analysis/_names.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

using korvane::ASTNode;
using models::CobolDataItem;
using models::statements::CallStatement;
using models::statements::MoveStatement;

namespace {

// The size test comes first: it keeps front and back valid and stops a lone quote mark from
// counting as both ends.
bool quoted_pair(std::string_view s) {
  return s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front();
}

// What is left after dropping every sign and point is one or more digits.
bool digits_after_signs(std::string_view s) {
  // At least one digit must be seen, so a lone "-" is no number while -1.5 is.
  bool any = false;
  for (char c : s) {
    if (c == '-' || c == '+' || c == '.') continue;
    if (c < '0' || c > '9') return false;
    any = true;
  }
  return any;
}

std::optional<std::string> figurative_value(std::string_view s) {
  const std::string u = support::ascii_upper(s);
  if (u == "ZERO" || u == "ZEROS" || u == "ZEROES") return "0";
  if (u == "SPACE" || u == "SPACES") return " ";
  // Built with an explicit length, since a plain "\0" literal would convert to an empty string.
  if (u == "LOW-VALUE" || u == "LOW-VALUES") return std::string(1, '\0');
  if (u == "HIGH-VALUE" || u == "HIGH-VALUES") return "\u00ff";
  return std::nullopt;
}

// Folds an operand to its map key, so ws-pgm OF REC and WS-PGM share one entry. Items of the same
// name in different groups therefore pool their values and their mark.
std::string key_of(std::string_view operand) { return support::upper(base_data_name(operand)); }

}  // namespace

// The passes depend on their order: MOVEs copy what the VALUE clauses seeded, and the CALLs read
// the finished sets. The state is cleared before the null test, so after a null tree the queries
// answer empty instead of repeating the previous result.
void DynamicCallAnalyzer::analyze(ASTNode* ast) {
  KORVANE_PROFILE_FUNCTION();
  _variable_values.clear();
  _incomplete_variables.clear();
  if (ast == nullptr) return;
  _collect_initial_values(*ast);
  _track_move_statements(*ast);
  _populate_dynamic_calls(*ast);
}

void DynamicCallAnalyzer::_collect_initial_values(const ASTNode& node) {
  for (ASTNode* current : node.traverse_depth_first()) {
    const auto* item = dynamic_cast<const CobolDataItem*>(current);
    if (item == nullptr || !item->value_clause || item->name.empty()) continue;
    const std::string& clause = *item->value_clause;
    std::optional<std::string> value = _extract_literal_value(clause);
    // A clause not recognised as a literal is kept as its text without the surrounding quote
    // marks, so a named item with a VALUE clause gets an entry.
    if (!value) value = std::string(support::strip_chars(clause, "\"'"));
    _variable_values[support::upper(item->name)].insert(*value);
  }
}

void DynamicCallAnalyzer::_track_move_statements(const ASTNode& node) {
  // Any other statement that stores into an item (ACCEPT, READ INTO, a
  // CALL argument, STRING INTO, an EXEC block's INTO ...) gives it values
  // no literal shows; marked first, so a MOVE copying the item passes the
  // mark on.
  for (ASTNode* current : node.traverse_depth_first()) {
    if (dynamic_cast<const MoveStatement*>(current) != nullptr) continue;
    // Only statements and EXEC nodes are asked for their writes; rfind at position 0 is a prefix
    // test on the node type.
    if (dynamic_cast<const models::statements::CobolStatement*>(current) == nullptr &&
        current->node_type.rfind("EXEC_", 0) != 0)
      continue;
    for (const korvane::models::DataRef& ref : korvane::models::data_access(*current).writes)
      _incomplete_variables.insert(support::upper(ref.name));
  }
  // One pass in tree order, a copy taking what its source has gathered by then: MOVE 'PGMA' TO A,
  // then MOVE A TO B, leaves PGMA in both.
  for (ASTNode* current : node.traverse_depth_first()) {
    const auto* move = dynamic_cast<const MoveStatement*>(current);
    if (move == nullptr || move->source.empty() || move->targets.empty()) continue;
    const std::string source_key = key_of(move->source);
    auto known = _variable_values.find(source_key);
    if (known != _variable_values.end()) {
      // A copy: a target may be the source itself.
      const std::set<std::string> values = known->second;
      // The mark travels with the values, so an ACCEPT into A also leaves B open after MOVE A TO
      // B, and C after MOVE B TO C.
      const bool incomplete = _incomplete_variables.count(source_key) > 0;
      for (const auto& target : move->targets) {
        const std::string target_key = key_of(target);
        _variable_values[target_key].insert(values.begin(), values.end());
        if (incomplete) _incomplete_variables.insert(target_key);
      }
      continue;
    }
    if (_is_definite_literal(move->source)) {
      const std::string value = _extract_literal_value(move->source).value_or("");
      if (value.empty()) continue;
      for (const auto& target : move->targets) _variable_values[key_of(target)].insert(value);
      continue;
    }
    // The source is neither a literal nor a name with values, so the targets may receive something
    // unseen. They keep the values they have and gain only the mark.
    for (const auto& target : move->targets) _incomplete_variables.insert(key_of(target));
  }
}

void DynamicCallAnalyzer::_populate_dynamic_calls(ASTNode& node) const {
  for (ASTNode* current : node.traverse_depth_first()) {
    auto* call = dynamic_cast<CallStatement*>(current);
    if (call == nullptr || !call->is_dynamic() || !call->called_program ||
        call->called_program->empty()) {
      continue;
    }
    // Only the case is folded here, so called_program has to be the bare data name to match a key.
    const std::string key = support::upper(*call->called_program);
    auto values = _variable_values.find(key);
    if (values != _variable_values.end()) {
      call->set_possible_values({values->second.begin(), values->second.end()});
    }
    // Independent of the lookup above: a CALL can carry values and the mark together, meaning the
    // list may not be exhaustive, or the mark alone.
    if (_incomplete_variables.count(key) > 0)
      call->set_metadata("possible_values_incomplete", true);
  }
}

// Stricter than _extract_literal_value, which also accepts bare words: PGMA without quotes is
// refused here because it may be a data name. The MOVE pass relies on this test before it extracts
// a value.
bool DynamicCallAnalyzer::_is_definite_literal(std::string_view source) {
  if (source.empty()) return false;
  const std::string_view s = support::strip(source);
  if (quoted_pair(s)) return true;
  if (!s.empty() && digits_after_signs(s)) return true;
  return figurative_value(s).has_value();
}

std::optional<std::string> DynamicCallAnalyzer::_extract_literal_value(std::string_view source) {
  if (source.empty()) return std::nullopt;
  const std::string_view s = support::strip(source);
  if (!s.empty() && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    // A lone quote mark is its own front and back; the size test gives an empty text for it before
    // size() - 2 could wrap around.
    return s.size() >= 2 ? std::string(s.substr(1, s.size() - 2)) : std::string();
  }
  if (digits_after_signs(s)) return std::string(s);
  // Must precede the hyphen test, or LOW-VALUES would come back as a word instead of the character
  // it stands for.
  if (auto figurative = figurative_value(s)) return figurative;
  if (s.find('-') != std::string_view::npos) return std::string(s);
  const std::string without_hyphens = support::replace_all(s, "-", "");
  if (!without_hyphens.empty() && support::isalnum(without_hyphens)) return std::string(s);
  return std::nullopt;
}

std::vector<std::string> DynamicCallAnalyzer::get_variable_values(
    std::string_view variable_name) const {
  auto it = _variable_values.find(support::upper(variable_name));
  if (it == _variable_values.end()) return {};
  return {it->second.begin(), it->second.end()};
}

std::vector<std::string> DynamicCallAnalyzer::get_all_tracked_variables() const {
  std::vector<std::string> names;
  names.reserve(_variable_values.size());
  for (const auto& [name, values] : _variable_values) names.push_back(name);
  // The map's iteration order is unspecified, so sorting makes the result repeatable. Names that
  // have only the incomplete mark are not listed.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace korvane::analysis
