/*
 * Builds nodes at predictable positions and joins them into trees from the bottom up. Single
 * statements and items come first, procedure_with groups statements into paragraphs under one
 * division, and program_with_statements wraps that division in a program. The joining uses the
 * model's own add calls, so parents and children are linked as the model does it.
 */
#pragma once

// Small builders for hand-made program trees in the program model tests.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/statement_base.hpp"

namespace korvane::models::testing {

using statements::CobolStatement;

inline SourceLocation at(int line, int column = 8) { return SourceLocation(line, column); }

// Statements stand at column 12 and the other nodes at column 8 by default, so a test can tell
// whose position was taken over.
inline std::shared_ptr<CobolStatement> statement(std::string type, int line = 1) {
  return std::make_shared<CobolStatement>(std::move(type), at(line, 12));
}

inline std::shared_ptr<CobolStatement> statement_with(std::string type,
                                                      std::vector<std::string> operands,
                                                      int line = 1) {
  auto node = statement(std::move(type), line);
  for (const auto& operand : operands) node->add_operand(operand);
  return node;
}

inline std::shared_ptr<CobolDataItem> item(std::string name, std::int64_t level, int line = 1) {
  return std::make_shared<CobolDataItem>(std::move(name), level, at(line));
}

// A plain node standing among statements, as the EXEC CICS and EXEC DLI/IMS
// block nodes do ("EXEC_CICS", "EXEC_IMS").
class BlockNode : public ASTNode {
 public:
  BlockNode(std::string node_type, SourceLocation location)
      : ASTNode(std::move(node_type), location) {}
  std::string class_name() const override { return "BlockNode"; }
  // The form holds the type alone, without location or metadata.
  Json to_dict() const override { return Json{{"node_type", node_type}}; }
};

// A statement with a sending-item text, as a MOVE keeps one.
class SourceStatement : public CobolStatement {
 public:
  SourceStatement(std::string type, std::string source_text)
      : CobolStatement(std::move(type), at(1)), source(std::move(source_text)) {}
  std::string class_name() const override { return "SourceStatement"; }
  void _write_fields(support::JsonSink& out) const override {
    // The base members are written first, so source follows them in the output.
    CobolStatement::_write_fields(out);
    out.member("source", source);
  }
  std::string source;
};

// PROCEDURE DIVISION with one paragraph per group of statements.
inline std::shared_ptr<CobolDivision> procedure_with(
    std::vector<std::pair<std::string, std::vector<NodePtr>>> paragraphs) {
  auto division = std::make_shared<CobolDivision>("PROCEDURE", at(10, 8));
  int line = 11;
  for (auto& [name, statements] : paragraphs) {
    auto paragraph = std::make_shared<CobolParagraph>(name, at(line++, 8));
    for (auto& node : statements) paragraph->add_statement(node);
    division->add_paragraph(paragraph);
  }
  return division;
}

inline std::shared_ptr<CobolProgram> program_with_statements(std::vector<NodePtr> statements) {
  auto program = std::make_shared<CobolProgram>("DEMO", at(1, 8));
  // An empty list still gives a MAIN-PARA paragraph, only without statements.
  program->add_division(procedure_with({{"MAIN-PARA", std::move(statements)}}));
  return program;
}

}  // namespace korvane::models::testing
