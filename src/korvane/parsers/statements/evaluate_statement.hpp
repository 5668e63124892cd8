#pragma once

// EVALUATE subjects, WHEN / WHEN OTHER clauses, [END-EVALUATE].

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/support/json.hpp"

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
  std::vector<Json> selectors;
  std::size_t selector_count = 0;
  std::vector<std::string> issues;
};

// Cursor just after WHEN: reads the selectors up to WHEN, END-EVALUATE or a
// statement verb, which stays at the cursor.
WhenSelectors parse_when_selectors(core::ITokenStream& lexeme_feed);

// The selector record for the texts of one selector: {"type": "Any"},
// {"type": "Range", "start", "end"}, {"type": "Condition", "text"[,
// "operator"]} or {"type": "Literal", "value"}; none when every text is blank.
std::optional<Json> build_when_selector(const std::vector<std::string>& selector_tokens);

}  // namespace korvane::parsers::statements
