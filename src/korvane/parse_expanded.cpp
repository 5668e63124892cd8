/*
 * Expands the copybooks of a COBOL source first and parses the resulting text second, then folds
 * the expansion's warnings into the parse result so the caller gets one report.
 */
#include "korvane/parse_expanded.hpp"

#include <algorithm>

#include "korvane/parser_source.hpp"
#include "korvane/preprocess/include_engine.hpp"

namespace korvane {

ParseResult parse_cobol_with_expansion(std::string_view source_code, std::string_view filename,
                                       const std::vector<std::string>& copybook_paths,
                                       int max_nesting_depth, bool process_conditionals,
                                       const preprocess::Definitions& defined_symbols,
                                       DialectType dialect, ErrorRecoveryMode error_recovery,
                                       bool free_form, std::optional<bool> preprocess_fixed) {
  preprocess::ExpansionOptions options;
  options.max_nesting_depth = max_nesting_depth;
  options.process_conditionals = process_conditionals;
  options.defined_symbols = defined_symbols;
  // The expansion treats the text the way the parser will: columns are
  // kept for whatever the parser does not normalise as fixed format.
  options.free_form = !_decide_source_format(source_code, free_form, preprocess_fixed).normalise;
  const preprocess::CopybookExpansion expansion =
      preprocess::expand_copybooks(source_code, copybook_paths, options);
  // The parser does no expansion itself: a COPY statement still in this text is blanked with a
  // warning. Line counts and locations in the result refer to the expanded text.
  ParseResult result = parse_cobol(expansion.expanded_source, filename, dialect, error_recovery,
                                   free_form, preprocess_fixed);
  // The search also sees warnings appended by earlier rounds, so repeats within the expansion
  // collapse too: parser warnings [A] and expansion warnings [A, B, B] give [A, B]. Success was
  // settled by the parse and does not change here.
  for (const auto& w : expansion.statistics.warnings)
    if (std::find(result.warnings.begin(), result.warnings.end(), w) == result.warnings.end())
      result.warnings.push_back(w);
  return result;
}

}  // namespace korvane
