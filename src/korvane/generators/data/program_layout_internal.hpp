#pragma once

// The DATA DIVISION sections the layout index reads, in indexing order.
// Only the program_layout module's sources and its tests include this header.

#include "korvane/generators/data/program_layout.hpp"

namespace korvane::generators::data {

// The DATA DIVISION sections that are indexed, with their section keys, in
// indexing order.
inline constexpr std::pair<const char*, const char*> _SECTION_NAMES[] = {
    {"FILE", "file"},
    {"WORKING-STORAGE", "working_storage"},
    {"LOCAL-STORAGE", "local_storage"},
    {"LINKAGE", "linkage"},
};

}  // namespace korvane::generators::data
