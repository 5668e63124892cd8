#pragma once

// A place in the source. Its own header, so the token layer can name
// locations without the node base.

#include <climits>
#include <optional>
#include <string>

#include "korvane/support/json.hpp"

namespace korvane {

// A location's length, or none: an int with one value kept for "none", so a
// location is 12 bytes where std::optional<int> made it 16 (every token has
// one). It reads like the optional it replaces.
class OptionalLength {
 public:
  constexpr OptionalLength() noexcept = default;
  constexpr OptionalLength(std::nullopt_t) noexcept {}             // NOLINT
  constexpr OptionalLength(int value) noexcept : value_(value) {}  // NOLINT
  constexpr OptionalLength(std::optional<int> value) noexcept      // NOLINT
      : value_(value ? *value : kNone) {}

  constexpr bool has_value() const noexcept { return value_ != kNone; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr int operator*() const noexcept { return value_; }
  int value() const {
    if (!has_value()) throw std::bad_optional_access();
    return value_;
  }
  constexpr int value_or(int fallback) const noexcept { return has_value() ? value_ : fallback; }
  constexpr void reset() noexcept { value_ = kNone; }
  constexpr operator std::optional<int>() const noexcept {  // NOLINT: reads as that optional
    return has_value() ? std::optional<int>(value_) : std::nullopt;
  }

  friend constexpr bool operator==(OptionalLength a, OptionalLength b) noexcept = default;
  friend constexpr bool operator==(OptionalLength a, std::nullopt_t) noexcept {
    return !a.has_value();
  }
  friend constexpr bool operator==(OptionalLength a, int b) noexcept {
    return a.has_value() && a.value_ == b;
  }

 private:
  static constexpr int kNone = INT_MIN;
  int value_ = kNone;
};

// A place in the source: line and column from 1, optional length.
struct SourceLocation {
  int line = 1;
  int column = 1;
  OptionalLength length;

  SourceLocation() = default;
  SourceLocation(int line_, int column_, OptionalLength length_ = std::nullopt)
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
