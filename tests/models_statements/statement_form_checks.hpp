#pragma once

// Helpers for the statement node tests: the keys of a serialised form, the
// part a class adds after the statement base's keys, and small nodes to nest.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/models/statements/expressions.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::testing {

inline std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The keys after the base statement form, which must come first and whole.
inline Json own_part(const Json& form) {
  static const std::vector<std::string> base = {"node_type", "statement_type", "location",
                                                "operands", "metadata"};
  std::vector<std::string> keys = keys_of(form);
  EXPECT_GE(keys.size(), base.size());
  Json out = Json::object();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i < base.size()) {
      EXPECT_EQ(keys[i], base[i]) << "base key " << i;
    } else {
      out[keys[i]] = form[keys[i]];
    }
  }
  return out;
}

// One-line JSON text, for comparing a form with an expected literal.
inline std::string line(const Json& value) { return support::dumps(value, -1); }

inline std::shared_ptr<models::statements::CobolStatement> plain_statement(const std::string& type,
                                                                           int line_no) {
  return std::make_shared<models::statements::CobolStatement>(type,
                                                              korvane::SourceLocation(line_no, 12));
}

inline std::shared_ptr<models::statements::CobolExpression> condition(const std::string& text,
                                                                      int line_no = 1) {
  auto expr = std::make_shared<models::statements::CobolExpression>(
      models::statements::ExpressionType::CONDITION, korvane::SourceLocation(line_no, 15));
  expr->operands.push_back(text);
  return expr;
}

inline std::vector<korvane::ASTNode*> children_of(const korvane::ASTNode& node) {
  std::vector<korvane::ASTNode*> out;
  for (const auto& child : node.children()) out.push_back(child.get());
  return out;
}

}  // namespace korvane::testing
