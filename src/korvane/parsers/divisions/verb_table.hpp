#pragma once

// Builds the statement-parser registry in priority order.

#include <memory>

#include "korvane/core/parser_registry.hpp"

namespace korvane::parsers::divisions {

// The process's statement registry: every statement parser in priority
// order (first match wins), from tables fixed at compile time.
const core::FixedStatementRegistry& statement_registry();

// A new registry holding the same parsers in the same order, which a caller
// may extend. Keeps no copy.
std::unique_ptr<core::StatementParserRegistry> create_statement_registry();

}  // namespace korvane::parsers::divisions
