#pragma once

// What each EXEC SQL host variable is: the DATA DIVISION item that declares
// it (PICTURE and USAGE; a qualified one, FLD OF REC, the FLD within REC), or else the DB2 column
// of the same name from the program's DECLARE TABLE blocks. Names neither explains are unresolved;
// column names declared by two or more tables are listed as collisions.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvane/models/field_model.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::analysis {

// A map that keeps first-insertion order; a later store under a present key
// keeps the key's place.
template <class V>
class OrderedMap {
 public:
  V* find(const std::string& key) {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const V* find(const std::string& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  // Stores `value`, replacing a present one.
  V& put(const std::string& key, V value) {
    if (V* present = find(key)) return *present = std::move(value);
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }
  // The value under `key`, default-made on first use.
  V& at_or_new(const std::string& key) {
    if (V* present = find(key)) return *present;
    return put(key, V{});
  }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  std::size_t size() const { return entries_.size(); }
  const std::vector<std::pair<std::string, V>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, V>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

struct HostVariableInfo {
  std::string name;
  std::optional<std::string> picture;
  std::string usage = "DISPLAY";
  const models::CobolDataItem* data_item = nullptr;
  const models::DB2ColumnDefinition* db2_column = nullptr;
  std::vector<const models::ExecSQLStatement*> sql_nodes;

  // {"name", "picture", "usage", "has_data_item", "db2_column",
  // "sql_statement_count"}
  Json to_dict() const;
};

class HostVarResolutionReport {
 public:
  OrderedMap<HostVariableInfo> resolved;
  std::vector<std::string> unresolved;  // a set; kept in first-seen order
  OrderedMap<const models::DeclareTableStatement*> declare_tables;
  OrderedMap<std::vector<std::string>> column_name_collisions;

  // {"resolved_count", "unresolved_count", "collision_count", "resolved",
  // "unresolved" (sorted), "declare_tables", "column_name_collisions" (each
  // list sorted)}
  Json to_dict() const;
};

class HostVariableResolver {
 public:
  // The tree is only read; the report points into it. A null root gives an
  // empty report.
  HostVarResolutionReport resolve(const korvane::ASTNode* ast);

  OrderedMap<const models::CobolDataItem*> get_symbol_table() const { return _symbol_table; }
  OrderedMap<const models::DB2ColumnDefinition*> get_column_index() const { return _column_index; }

 private:
  void _build_symbol_table(const korvane::ASTNode& node);
  void _collect_declare_tables(const korvane::ASTNode& node);
  void _resolve_host_vars(const korvane::ASTNode& node, HostVarResolutionReport& report) const;
  // The item a qualified upper-cased name (FLD OF REC) names, or null.
  const models::CobolDataItem* _find_qualified(const std::string& key) const;
  void _resolve_one(const std::string& var_name, const models::ExecSQLStatement& stmt,
                    HostVarResolutionReport& report) const;

  OrderedMap<const models::CobolDataItem*> _symbol_table;
  // Every item under its upper-cased name, for qualified names (FLD OF REC).
  OrderedMap<std::vector<const models::CobolDataItem*>> _items_by_name;
  OrderedMap<const models::DeclareTableStatement*> _declare_tables;
  OrderedMap<const models::DB2ColumnDefinition*> _column_index;
  OrderedMap<std::vector<std::string>> _column_table_map;
};

}  // namespace korvane::analysis
