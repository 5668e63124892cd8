#pragma once

// The comparison renderer under the predicate wording.
// Only the condition_text module's sources and its tests include this header.

#include "korvane/analysis/program_flow/condition_text.hpp"

namespace korvane::analysis::program_flow {

// The structural text of one comparison, or none when it has no such form.
std::optional<std::string> _render_conditional(
    const models::statements::ConditionalExpression& expr);

}  // namespace korvane::analysis::program_flow
