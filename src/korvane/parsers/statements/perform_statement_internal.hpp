#pragma once

// The UNTIL condition node the PERFORM parser builds, shared with its tests.
// Only the PERFORM parser's own sources and its tests include this header.

#include <memory>
#include <string>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/models/statements/expressions.hpp"

namespace korvane::parsers::statements {

// The condition node of an UNTIL: a CONDITION expression at line 0, column 0
// whose one operand is the texts joined by single blanks, with the condition
// tree when the builder makes one. `condition_tokens` is not empty;
// `data_names` as build_condition_expression takes it.
std::shared_ptr<models::statements::CobolExpression> _make_until_condition_expression(
    const std::vector<std::string>& condition_tokens,
    const core::DataNameSet* data_names = nullptr);

}  // namespace korvane::parsers::statements
