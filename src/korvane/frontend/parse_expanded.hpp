#pragma once

// The front end's entry point for a program with copybooks: expansion, then
// parse_cobol over the expanded text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/preprocess/conditional_compilation.hpp"
// What the expansion throws (a copybook not found, a circular COPY, ...) is
// part of this entry point's contract.
#include "korvane/preprocess/copybook_expansion.hpp"

namespace korvane::frontend {

// Expands the COPY statements of `source_code` and parses the expanded text
// with parse_cobol; the expansion warnings not already among the parser's
// are appended to the result's warnings. `free_form` and `preprocess_fixed`
// reach the parser unchanged and also decide how the expansion treats the
// text: whatever the parser would not normalise as fixed format keeps its
// columns in the expansion too. Expansion errors reach the caller before
// any parsing; with `missing_copybooks` given, copybooks not found do not
// stop it: the program is parsed without their text and the error that
// names them is put there. With `main_conditional_warnings` given, the
// warnings of the source's own compiler directives go there instead of to
// the result.
ParseResult parse_cobol_with_expansion(
    std::string_view source_code, std::string_view filename,
    const std::vector<std::string>& copybook_paths, int max_nesting_depth = 100,
    bool process_conditionals = false, const preprocess::Definitions& defined_symbols = {},
    DialectType dialect = DialectType::IBM_FLAVOR,
    ErrorRecoveryMode error_recovery = ErrorRecoveryMode::COLLECT_ALL, bool free_form = false,
    std::optional<bool> preprocess_fixed = std::nullopt,
    std::optional<preprocess::CopybookNotFoundError>* missing_copybooks = nullptr,
    std::vector<std::string>* main_conditional_warnings = nullptr);

}  // namespace korvane::frontend
