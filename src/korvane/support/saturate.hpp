#pragma once

// Integer arithmetic and reading that saturate at the int64 range instead of
// overflowing: sizes and counts read from source can be any length.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane::support {

std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_mul(std::int64_t a, std::int64_t b);

// "[+-]digits" (ASCII digits, no blanks) as an integer whose magnitude stops
// at INT64_MAX; nullopt for any other text, the empty text and a lone sign.
std::optional<std::int64_t> read_saturating_int(std::string_view text);

}  // namespace korvane::support
