#pragma once

// A place in the source. Its own header, so the token layer can name
// locations without the node base.

#include <optional>
#include <string>

#include "korvane/support/json.hpp"

namespace korvane {

// A place in the source: line and column from 1, optional length.
struct SourceLocation {
  int line = 1;
  int column = 1;
  std::optional<int> length;

  SourceLocation() = default;
  SourceLocation(int line_, int column_, std::optional<int> length_ = std::nullopt)
      : line(line_), column(column_), length(length_) {}

  bool operator==(const SourceLocation& other) const = default;

  // "Line 3, Column 8 (length 4)"; the length part only when known.
  std::string str() const;

  // {"line", "column"} and "length" only when known (0 is written).
  Json to_dict() const;
  void write_json(support::JsonSink& sink) const;
};

// The location's form, or null without one.
void write_location(support::JsonSink& sink, const std::optional<SourceLocation>& location);

// {"line", "column"} of a location (never its length), or null without one:
// the form the analysis reports give their locations.
Json line_column_json(const std::optional<SourceLocation>& location);

}  // namespace korvane
