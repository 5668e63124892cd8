#pragma once

// The grade bands of the debt score.
// Only the technical_debt module's sources and its tests include this header.

#include "korvane/analysis/technical_debt.hpp"

namespace korvane::analysis {

// "A" up to 10, "B" up to 25, "C" up to 45, "D" up to 70, else "F".
std::string _grade_for(double score);

}  // namespace korvane::analysis
