#pragma once

// The dialect's tables as this inventory reads them, and its service-name tests.
// Only the language_env module's sources and its tests include this header.

#include "korvane/analysis/language_env.hpp"

namespace korvane::analysis {

// Copies of the dialect's tables, taken once.
const dialects::WordSet& _IBM_INTRINSIC_FUNCTIONS();
const dialects::WordSet& _IBM_LE_SERVICES();
const dialects::OrderedTable& _LE_SERVICE_CATEGORY();

bool _is_le_service(std::string_view name);
bool _is_cee_prefixed(std::string_view name);

}  // namespace korvane::analysis
