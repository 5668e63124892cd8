#pragma once

// The statement base every statement node derives from, and the options
// record of the serialised program form.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvane/support/json.hpp"
#include "korvane/support/optional_text.hpp"
#include "korvane/support/text_list.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

using NodePtr = std::shared_ptr<ASTNode>;
// Nested statements of a phrase. ASTNode, not CobolStatement: EXEC CICS and
// DL/I nodes are plain nodes that stand among statements.
using StatementList = std::vector<NodePtr>;
// A clause field: none while the phrase is absent, else its statements.
// Most statements leave their phrases out: one pointer each until then.
using ClauseField = support::OptionalBox<StatementList>;

// What the program form writes besides the tree itself.
struct SerializationConfig {
  bool include_source_locations = true;
  bool include_metadata = true;
};

// Answers whether a name list already holds a name, in constant time once
// the list is long (a GO TO DEPENDING ON or a CALL USING with thousands of
// names would otherwise scan the list once per name). Short lists, nearly
// all of them, are scanned. The index covers the names it has seen and
// catches up with names appended to the list since; it starts afresh when
// the list has shrunk. A name put anywhere but at the end must be passed to
// inserted().
class NameSet {
 public:
  // Lists shorter than this are scanned: as quick as a hash, no memory.
  static constexpr std::size_t kScanned = 32;

  NameSet() = default;
  ~NameSet();

  bool contains(const std::string* names, std::size_t count, const std::string& name);
  bool contains(const std::vector<std::string>& names, const std::string& name) {
    return contains(names.data(), names.size(), name);
  }
  bool contains(const support::TextList& names, const std::string& name) {
    return contains(names.data(), names.size(), name);
  }
  // `name` went into the list somewhere before its end.
  void inserted(const std::string& name);

 private:
  struct Index {
    std::unordered_set<std::string> names;
    std::size_t seen = 0;
  };
  std::unique_ptr<Index> index_;
};

// Base of every statement node: node type "Statement", the statement type
// text, and the ordered operand names the statement refers to.
class CobolStatement : public ASTNode {
 public:
  static constexpr std::string_view kFirstInitParam = "statement_type";

  CobolStatement(support::InternedName statement_type, std::optional<SourceLocation> location);
  ~CobolStatement() override;

  std::string class_name() const override;

  // Appends `value` unless an equal value is already there.
  void add_operand(const std::string& value);
  // Adds `value` once: at the end, or first when `front` is true. Answers
  // whether it was added.
  bool _add_unique_operand(const std::string& value, bool front = false);

  // Stores `statements` in the clause field `name` (a typed field of the
  // class when find_clause knows it, else a named clause of the base) and
  // adopts them as children. Statements of the list it replaces that are
  // still children of this node are detached first.
  void _set_clause(std::string_view name, ClauseField statements);

  // The clause field called `name`, or null when the node has none. Classes
  // with typed clause fields override this and fall back to the base, which
  // answers the clauses stored by _set_clause. The program's statement walk
  // reads nested statements through it.
  virtual const ClauseField* find_clause(std::string_view name) const;

  // One entry per named clause, in the order named: null for none, [] for an
  // empty list, else the list of statement forms. With `omit_empty` a clause
  // that is none or empty contributes no entry.
  Json _serialize_clauses(std::initializer_list<std::string_view> names,
                          bool omit_empty = false) const;
  // The same entries written as members of the object open in `sink`.
  void _write_clauses(support::JsonSink& sink, std::initializer_list<std::string_view> names,
                      bool omit_empty = false) const;

  // The object of _write_fields; to_dict() is the same written into a tree.
  // Classes extend the form through _write_fields, never here.
  Json to_dict() const final;
  void write_json(support::JsonSink& sink) const final;
  // {"node_type", "statement_type", "location", "operands", "metadata"};
  // classes call their base first and append their own keys after these.
  virtual void _write_fields(support::JsonSink& out) const;

  // Replaces `field` by `statements`: detaches the statements of the old list
  // that are still this node's children, stores the new list, adopts each of
  // its statements in order. Answers whether the new list is non-empty.
  bool _adopt_clause(ClauseField& field, ClauseField statements);

  // The verb ("MOVE", "READ", ...), held once.
  support::InternedName statement_type;
  support::TextList operands;

 private:
  // What few statements need: clauses stored under a name the class does
  // not declare as a field, and the index of a long operand list. Null
  // until the first of them.
  using NamedClauses = std::vector<std::pair<std::string, ClauseField>>;
  struct Rare {
    NamedClauses named_clauses;
    NameSet operand_set;
  };
  std::unique_ptr<Rare> rare_;
  Rare& rare();
};

// The serialised form of a clause: null, or the list of statement forms.
Json clause_to_json(const ClauseField& clause);
void write_clause(support::JsonSink& sink, const ClauseField& clause);

// The forms of the statements in order (null for a null entry).
void write_statements(support::JsonSink& sink, const StatementList& statements);

}  // namespace korvane::models::statements
