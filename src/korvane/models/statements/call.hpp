#pragma once

// Model nodes of CALL (with its USING parameters and, for a dynamic call,
// the program names the data name may hold) and ENTRY.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

// One USING parameter of a CALL: a plain value, not a tree node.
struct CallParameter {
  // A data name, a literal as written (delimiters kept), or "OMITTED".
  std::string name;
  // "REFERENCE", "CONTENT" or "VALUE", stored as given.
  std::string passing_mode = "REFERENCE";

  bool operator==(const CallParameter&) const = default;
};

class CallStatement : public CobolStatement {
 public:
  explicit CallStatement(std::optional<SourceLocation> location);
  ~CallStatement() override;

  std::string class_name() const override;

  void set_called_program(const std::string& program_name, bool is_dynamic = false);
  void add_using_parameter(const std::string& param_name,
                           const std::string& passing_mode = "REFERENCE");
  void set_giving_parameter(const std::string& param_name);
  void set_returning_parameter(const std::string& param_name);
  void set_is_dynamic(bool value);
  // Appends unless already known; does not re-sort.
  void add_possible_value(const std::string& value);
  // Stores the distinct values in ascending code-point order.
  void set_possible_values(const std::vector<std::string>& values);

  bool is_dynamic() const { return _is_dynamic; }
  // A copy: changing it never changes the node.
  std::vector<std::string> possible_values() const { return _possible_values; }

  const ClauseField* find_clause(std::string_view name) const override;
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> called_program;
  // For a dynamic call whose data name is qualified, subscripted or
  // reference-modified, the whole identifier as written, in the spacing
  // the statement fields use ("W-P OF W-H", "T ( 2 )"); none otherwise.
  // Not serialised: called_program keeps the data name alone.
  std::optional<std::string> called_reference;
  std::vector<CallParameter> using_parameters;
  std::optional<std::string> returning_parameter;
  std::optional<std::string> giving_parameter;
  // The builder stores these (best through _set_clause, which also adopts
  // the statements); an empty or absent phrase is left out of the form.
  ClauseField on_overflow;
  ClauseField on_exception;
  ClauseField not_on_exception;

 private:
  bool _is_dynamic = false;
  std::vector<std::string> _possible_values;
};

// An alternate entry point: ENTRY literal [USING names].
class EntryStatement : public CobolStatement {
 public:
  explicit EntryStatement(std::optional<SourceLocation> location);
  ~EntryStatement() override;

  std::string class_name() const override;

  void set_entry_name(const std::string& name);
  void add_using_parameter(const std::string& param_name);
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> entry_name;
  // Plain names, as the form lists them.
  std::vector<std::string> using_parameters;
  // How the entry receives each of them, in the same order: "REFERENCE" or
  // "VALUE". Not serialised.
  std::vector<std::string> using_modes;
};

}  // namespace korvane::models::statements
