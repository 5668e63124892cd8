#pragma once

// Model nodes of SORT and MERGE (file, keys, collating sequence, USING and
// GIVING files, input and output procedures) and of the method call INVOKE.

#include <optional>
#include <string>
#include <vector>

#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

// One sort or merge key: the data name and "ASCENDING" or "DESCENDING".
struct SortKey {
  std::string field;
  std::string order;

  bool operator==(const SortKey&) const = default;
  // {"field", "order"}
  Json to_dict() const;
};

// What SORT and MERGE share. Not a statement of its own: the flow and
// reachability analyses tell SORT from MERGE by class, so neither derives
// from the other.
class CollateStatement : public CobolStatement {
 public:
  ~CollateStatement() override;

  void set_file_name(const std::string& name);
  void add_key(const std::string& field, const std::string& order);
  void add_using_file(const std::string& name);
  void add_giving_file(const std::string& name);
  void set_output_procedure(const std::string& name,
                            const std::optional<std::string>& thru = std::nullopt);

  // The sort or merge file (the SD entry).
  std::optional<std::string> file_name;
  std::vector<SortKey> keys;
  // The alphabet name of COLLATING SEQUENCE.
  std::optional<std::string> collating_sequence;
  support::TextList using_files;
  support::TextList giving_files;
  // Procedure names as written; the THRU end is none without THRU.
  std::optional<std::string> output_procedure;
  std::optional<std::string> output_procedure_thru;

 protected:
  CollateStatement(support::InternedName statement_type, std::optional<SourceLocation> location);
  // Registers a name among the operands; an empty text is no name.
  void _add_name(const std::string& name);
  Json _keys_json() const;
};

class SortStatement : public CollateStatement {
 public:
  explicit SortStatement(std::optional<SourceLocation> location);
  ~SortStatement() override;
  std::string class_name() const override;

  void set_input_procedure(const std::string& name,
                           const std::optional<std::string>& thru = std::nullopt);

  // Base keys, then "file_name", "keys", "duplicates_in_order",
  // "collating_sequence", "using_files", "giving_files", "input_procedure",
  // "input_procedure_thru", "output_procedure", "output_procedure_thru".
  void _write_fields(support::JsonSink& out) const override;

  // WITH DUPLICATES [IN ORDER] was written.
  bool duplicates_in_order = false;
  std::optional<std::string> input_procedure;
  std::optional<std::string> input_procedure_thru;
};

// MERGE has no input side and no duplicates phrase.
class MergeStatement : public CollateStatement {
 public:
  explicit MergeStatement(std::optional<SourceLocation> location);
  ~MergeStatement() override;
  std::string class_name() const override;

  // Base keys, then "file_name", "keys", "collating_sequence", "using_files",
  // "giving_files", "output_procedure", "output_procedure_thru".
  void _write_fields(support::JsonSink& out) const override;
};

// One USING argument of INVOKE and how it is passed.
struct InvokeParameter {
  // A data name or a literal as written (delimiters kept).
  std::string name;
  // "REFERENCE", "CONTENT" or "VALUE".
  std::string passing_mode = "REFERENCE";

  bool operator==(const InvokeParameter&) const = default;
};

// INVOKE object method [USING ...] [RETURNING identifier].
class InvokeStatement : public CobolStatement {
 public:
  explicit InvokeStatement(std::optional<SourceLocation> location);
  ~InvokeStatement() override;
  std::string class_name() const override;

  void set_object_name(const std::string& name);
  // A literal method name arrives without its quotes.
  void set_method_name(const std::string& name, bool is_literal = false);
  void add_using_parameter(const std::string& name, const std::string& passing_mode = "REFERENCE");
  void set_returning_target(const std::string& name);

  // Base keys, then "object_name", "method_name", "method_is_literal",
  // "using_parameters" (each {"name", "mode"}), "returning_target", then
  // "on_exception" and "not_on_exception" when they hold statements.
  void _write_fields(support::JsonSink& out) const override;

  // SELF, SUPER or an object reference.
  std::optional<std::string> object_name;
  std::optional<std::string> method_name;
  bool method_is_literal = false;
  std::vector<InvokeParameter> using_parameters;
  std::optional<std::string> returning_target;
};

}  // namespace korvane::models::statements
