#pragma once

// One-line COBOL-like text of a condition tree: the one rendering of
// conditions in the system (flow texts, PERFORM UNTIL edges, statement
// summaries, clone fingerprints), so equal trees always read the same.

#include <optional>
#include <string>

#include "korvane/models/statements/condition_nodes.hpp"
#include "korvane/models/statements/expressions.hpp"

namespace korvane::analysis::program_flow {

// "" for null. Connectives render as "left OP right" (a connective directly
// under a connective in parentheses), comparisons with their symbol,
// condition names alone, "IS ..." tests as "operand IS ...", function calls
// as NAME(args); anything else falls back to its first operand, then its
// "raw_condition" metadata, then its expression type. Depth-bounded: parts
// nested deeper than 256 levels render by that fallback.
std::string render_predicate_words(const korvane::ASTNode* expr);

}  // namespace korvane::analysis::program_flow
