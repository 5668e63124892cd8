#pragma once

// Compact one-line texts of statements and branch arms for flow output.

#include <optional>
#include <string>
#include <vector>

#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::analysis::program_flow {

// Never empty: a statement of a known kind gets its COBOL-like form, any
// other node "<statement type or class name> <operands...>", shortened to 48
// code points where the form allows.
std::string summarize_statement(const korvane::ASTNode& stmt);
// None for an empty list, else the summary of the first statement.
std::optional<std::string> summarize_arm(const models::statements::StatementList& statements);

// The subjects of an EVALUATE as text: words as written, expressions
// rendered as condition text.
std::vector<std::string> evaluate_subject_texts(const models::statements::EvaluateStatement& stmt);

}  // namespace korvane::analysis::program_flow
