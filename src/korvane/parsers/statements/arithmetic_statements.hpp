#pragma once

// Statement parsers of the arithmetic verbs (ADD, SUBTRACT, MULTIPLY,
// DIVIDE, COMPUTE), their shared operand and receiving-field scanners, and
// the best-effort expression tree of COMPUTE.
//
// Operands and receiving fields are kept as text: a data reference with its
// OF/IN chain and one subscript group folded in, tokens separated by single
// blanks ("TABLE1 ( INDEX1 )"), a signed number as sign and digits ("-1.3").

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/models/statements/arithmetic.hpp"
#include "korvane/models/statements/expressions.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::parsers::statements {

using models::statements::ArithmeticStatement;

class StatementScope;

// --- shared scanners ----------------------------------------------------------

// Whether `upper_word` ends a further-target list (GIVING, REMAINDER, SIZE
// of a SIZE ERROR phrase without ON, any statement verb, control-flow
// boundary or scope terminator).
bool is_additional_target_stop(const std::string& upper_word);
// The same for a GIVING list (GIVING itself does not stop it).
bool is_additional_giving_stop(const std::string& upper_word);

// --- expression tree ------------------------------------------------------------

// How deeply a COMPUTE expression may nest (parentheses, signs, powers,
// FUNCTION arguments) before the tree is given up.
inline constexpr int kMaxExpressionDepth = 200;

// Token texts of a COMPUTE expression to a precedence tree, or null for any
// sequence the grammar does not accept. Never raises, never reports.
std::shared_ptr<models::statements::CobolExpression> build_compute_expression_tree(
    const std::vector<std::string>& tokens, const std::optional<korvane::SourceLocation>& location);

// --- parsers ----------------------------------------------------------------------

class ComputeStatementParser : public core::IStatementParser {
 public:
  ~ComputeStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

class AddStatementParser : public core::IStatementParser {
 public:
  ~AddStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

class SubtractStatementParser : public core::IStatementParser {
 public:
  ~SubtractStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

class MultiplyStatementParser : public core::IStatementParser {
 public:
  ~MultiplyStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

class DivideStatementParser : public core::IStatementParser {
 public:
  ~DivideStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
