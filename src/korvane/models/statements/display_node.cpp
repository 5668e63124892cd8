/*
 * Records what a DISPLAY statement says in plain fields and writes them as JSON after the members
 * of the base statement.
 */
#include "korvane/models/statements/display_node.hpp"

namespace korvane::models::statements {

DisplayStatement::DisplayStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"DISPLAY">(), std::move(location)) {}

DisplayStatement::~DisplayStatement() = default;

std::string DisplayStatement::class_name() const { return "DisplayStatement"; }

// Items stay in call order, repeats included, and are not registered as operands of the base.
void DisplayStatement::add_display_item(const std::string& item) { display_items.push_back(item); }

void DisplayStatement::set_output_device(const std::string& device) { output_device = device; }

void DisplayStatement::set_position(std::optional<std::int64_t> line,
                                    std::optional<std::int64_t> column) {
  // Line and column are replaced together, so an empty argument clears the value an earlier call
  // had set.
  at_line = line;
  at_column = column;
}

void DisplayStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("display_items", display_items);
  out.member("output_device", output_device);
  out.member("no_advancing", no_advancing);
  out.member("at_line", at_line);
  out.member("at_column", at_column);
  _write_clauses(out, {"on_exception", "not_on_exception"}, /*omit_empty=*/true);
}

}  // namespace korvane::models::statements
