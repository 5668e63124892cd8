#pragma once

// EVALUATE subjects, WHEN / WHEN OTHER clauses, [END-EVALUATE].

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/models/statements/control.hpp"

namespace korvane::parsers::statements {

class EvaluateStatementParser : public core::IStatementParser {
 public:
  ~EvaluateStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;
};

// The selectors of one WHEN clause (not WHEN OTHER) and the problems found.
struct WhenSelectors {
  std::vector<models::statements::WhenSelector> selectors;
  std::size_t selector_count = 0;
  std::vector<std::string> issues;
};

// Cursor just after WHEN: reads the selectors up to WHEN, END-EVALUATE or a
// statement verb, which stays at the cursor.
WhenSelectors parse_when_selectors(core::ITokenStream& lexeme_feed);

// The selector for the texts of one selector: ANY, a THRU range, a condition
// (a text holding a relation or connective word) or a literal; none when
// every text is blank.
std::optional<models::statements::WhenSelector> build_when_selector(
    const std::vector<std::string>& selector_tokens);

}  // namespace korvane::parsers::statements
