#pragma once

// The DISPLAY statement node: the item texts in source order, the UPON
// device, the screen position and the NO ADVANCING flag.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/interned_name.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/optional_text.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

class DisplayStatement : public CobolStatement {
 public:
  explicit DisplayStatement(std::optional<SourceLocation> location);
  ~DisplayStatement() override;
  std::string class_name() const override;

  // Item texts as written: literals quoted, names with their qualification
  // and subscript.
  void add_display_item(const std::string& item);
  void set_output_device(const std::string& device);
  void set_no_advancing(bool no_advancing_ = true) { no_advancing = no_advancing_; }
  void set_position(std::optional<std::int64_t> line, std::optional<std::int64_t> column);

  // Base keys, then "display_items", "output_device", "no_advancing",
  // "at_line", "at_column", and "on_exception" / "not_on_exception" when
  // the phrase holds statements (stored as named clauses of the base).
  void _write_fields(support::JsonSink& out) const override;

  support::TextList display_items;
  support::OptionalText output_device;
  bool no_advancing = false;
  std::optional<std::int64_t> at_line;
  std::optional<std::int64_t> at_column;
};

}  // namespace korvane::models::statements
