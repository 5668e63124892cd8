#pragma once

// Builds the statement-parser registry in priority order.

#include <memory>

#include "korvane/core/parser_registry.hpp"

namespace korvane::parsers::divisions {

// A new registry holding a new instance of every statement parser, in
// priority order (first match wins). Keeps no copy.
std::unique_ptr<core::StatementParserRegistry> create_statement_registry();

}  // namespace korvane::parsers::divisions
