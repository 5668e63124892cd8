#pragma once

// Model nodes of the dynamic storage statements: ALLOCATE and FREE.

#include <optional>
#include <string>
#include <vector>

#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

// ALLOCATE size CHARACTERS | data-item [INITIALIZED] [RETURNING pointer].
// Exactly one of size_expr and data_item is set by a well-formed statement.
class AllocateStatement : public CobolStatement {
 public:
  explicit AllocateStatement(std::optional<SourceLocation> location);
  ~AllocateStatement() override;

  std::string class_name() const override;

  // The operand before CHARACTERS: a number or a data name, as written.
  void set_size_expr(const std::string& text);
  // The BASED data item to obtain storage for.
  void set_data_item(const std::string& text);
  void set_initialized(bool value);
  // The pointer that receives the storage address.
  void set_returning_target(const std::string& text);

  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> size_expr;
  std::optional<std::string> data_item;
  bool initialized = false;
  std::optional<std::string> returning_target;
};

// FREE pointer ...
class FreeStatement : public CobolStatement {
 public:
  explicit FreeStatement(std::optional<SourceLocation> location);
  ~FreeStatement() override;

  std::string class_name() const override;

  // Duplicates are kept: each name written is one storage release.
  void add_pointer_name(const std::string& name);

  void _write_fields(support::JsonSink& out) const override;

  support::TextList pointer_names;
};

}  // namespace korvane::models::statements
