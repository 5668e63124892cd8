#include "korvane/models/statements/display_node.hpp"

namespace korvane::models::statements {

DisplayStatement::DisplayStatement(std::optional<SourceLocation> location)
    : CobolStatement("DISPLAY", std::move(location)) {}

DisplayStatement::~DisplayStatement() = default;

std::string DisplayStatement::class_name() const { return "DisplayStatement"; }

void DisplayStatement::add_display_item(const std::string& item) { display_items.push_back(item); }

void DisplayStatement::set_output_device(const std::string& device) { output_device = device; }

void DisplayStatement::set_position(std::optional<std::int64_t> line,
                                    std::optional<std::int64_t> column) {
  at_line = line;
  at_column = column;
}

Json DisplayStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["display_items"] = display_items;
  out["output_device"] = support::json_or_null(output_device);
  out["no_advancing"] = no_advancing;
  out["at_line"] = support::json_or_null(at_line);
  out["at_column"] = support::json_or_null(at_column);
  return out;
}

}  // namespace korvane::models::statements
