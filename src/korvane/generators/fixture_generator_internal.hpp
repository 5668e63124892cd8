#pragma once

// The fixed names, seeds and callee rules of the fixture generator.
// Only the fixture_generator module's sources and its tests include this header.

#include "korvane/generators/fixture_generator.hpp"

namespace korvane::generators {

inline constexpr const char* _SCENARIO_NAME = "happy path";
inline constexpr const char* _HAPPY_INTENT =
    "layout-valid values for every boundary, no branch targeting";
inline constexpr std::array<const char*, 3> _SCENARIO_MODES = {"happy", "branches", "all"};
// Suffixes tried, in order, for a callee's source file.
inline constexpr std::array<const char*, 5> _CALLEE_EXTENSIONS = {"", ".cbl", ".CBL", ".cob",
                                                                  ".COB"};

// The per-boundary seed: zlib's CRC-32 of the UTF-8 text
// scenario + "|" + category + "|" + key, exclusive-or the bundle seed.
std::int64_t _sub_seed(std::int64_t bundle_seed, const std::string& scenario,
                       const std::string& category, const std::string& key);

// The callee key of a CALL's program name: upper case, every double quote
// and apostrophe removed from both ends.
std::string _callee_key(const std::string& called_program);

// Kind "call_count" for the boundary `ref`, value `times`.
data::Expectation _call_count_expectation(const data::BoundaryRef& ref, std::int64_t times);

}  // namespace korvane::generators
