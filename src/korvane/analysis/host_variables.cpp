/*
 * Ties the host variables of a program's SQL statements to COBOL data items and DB2 columns, and
 * renders the outcome as JSON. resolve() clears the lookup maps, then walks the tree for data
 * items, for table declarations and for SQL statements; the last walk reads what the first two
 * stored, so it has to come after them. _resolve_one settles a name into either the report's
 * resolved map or its unresolved list. The maps and the report hold raw pointers into the tree,
 * which must outlive both.
 */
#include "korvane/analysis/host_variables.hpp"

#include <algorithm>

#include "korvane/support/text.hpp"

namespace korvane::analysis {

namespace {

// Pre-order over `children`, with an explicit stack.
template <class Visit>
void walk_nodes(const korvane::ASTNode& root, Visit visit) {
  std::vector<const korvane::ASTNode*> stack{&root};
  while (!stack.empty()) {
    const korvane::ASTNode* node = stack.back();
    stack.pop_back();
    visit(*node);
    const auto& children = node->children();
    // Children go on in reverse so that the leftmost is popped first: for A with children B and C
    // the stack holds C, B and the visits run A, B, C. Null children are dropped here, so `visit`
    // can take a reference.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (*it) stack.push_back(it->get());
    }
  }
}

}  // namespace

Json HostVariableInfo::to_dict() const {
  Json j = Json::object();
  j["name"] = name;
  j["picture"] = picture ? Json(*picture) : Json(nullptr);
  j["usage"] = usage;
  j["has_data_item"] = data_item != nullptr;
  j["db2_column"] = db2_column != nullptr ? db2_column->to_dict() : Json(nullptr);
  // Counts distinct statements, since _resolve_one lists a statement once even when it uses the
  // variable several times.
  j["sql_statement_count"] = sql_nodes.size();
  return j;
}

Json HostVarResolutionReport::to_dict() const {
  Json resolved_map = Json::object();
  for (const auto& [name, info] : resolved.entries()) resolved_map[name] = info.to_dict();
  // Sorts a copy, so the report itself keeps its first-seen order.
  std::vector<std::string> sorted = unresolved;
  std::sort(sorted.begin(), sorted.end());
  Json tables = Json::object();
  for (const auto& [name, stmt] : declare_tables.entries()) tables[name] = stmt->to_dict();
  Json collisions = Json::object();
  for (const auto& [name, list] : column_name_collisions.entries()) {
    std::vector<std::string> names = list;
    std::sort(names.begin(), names.end());
    collisions[name] = names;
  }
  Json j = Json::object();
  j["resolved_count"] = resolved.size();
  j["unresolved_count"] = unresolved.size();
  j["collision_count"] = column_name_collisions.size();
  j["resolved"] = std::move(resolved_map);
  j["unresolved"] = sorted;
  j["declare_tables"] = std::move(tables);
  j["column_name_collisions"] = std::move(collisions);
  return j;
}

HostVarResolutionReport HostVariableResolver::resolve(const korvane::ASTNode* ast) {
  // Empties the results of an earlier call before the null check, so a null root also leaves the
  // getters with empty maps.
  _symbol_table = {};
  _items_by_name = {};
  _declare_tables = {};
  _column_index = {};
  _column_table_map = {};
  HostVarResolutionReport report;
  if (ast == nullptr) return report;
  _build_symbol_table(*ast);
  _collect_declare_tables(*ast);
  for (const auto& [column, tables] : _column_table_map.entries()) {
    if (tables.size() > 1) report.column_name_collisions.put(column, tables);
  }
  report.declare_tables = _declare_tables;
  _resolve_host_vars(*ast, report);
  return report;
}

// The first item of a name wins in _symbol_table, which answers unqualified names, while
// _items_by_name keeps them all in source order for _find_qualified. FILLER items have no name to
// refer to and enter neither.
void HostVariableResolver::_build_symbol_table(const korvane::ASTNode& node) {
  walk_nodes(node, [&](const korvane::ASTNode& n) {
    const auto* item = dynamic_cast<const models::CobolDataItem*>(&n);
    if (item == nullptr) return;
    const std::string key = support::upper(support::strip(item->name));
    if (!key.empty() && key != "FILLER" && !_symbol_table.contains(key))
      _symbol_table.put(key, item);
    if (!key.empty() && key != "FILLER") _items_by_name.at_or_new(key).push_back(item);
  });
}

// Splits the key at " OF " and climbs from each candidate towards the root. For FLD OF REC the
// parts are FLD and REC; an FLD inside GRP inside REC still matches, because a group that is not
// the awaited qualifier is passed over. The first candidate in source order to meet all its
// qualifiers is returned.
const models::CobolDataItem* HostVariableResolver::_find_qualified(const std::string& key) const {
  const std::vector<std::string> parts = support::split(key, " OF ");
  const std::vector<const models::CobolDataItem*>* items = _items_by_name.find(parts.front());
  if (items == nullptr) return nullptr;
  for (const models::CobolDataItem* item : *items) {
    // Each qualifier names a group further out than the one before it.
    std::size_t next = 1;
    for (const korvane::ASTNode* at = item->parent(); at != nullptr && next < parts.size();
         at = at->parent()) {
      const auto* group = dynamic_cast<const models::CobolDataItem*>(at);
      if (group != nullptr && support::upper(support::strip(group->name)) == parts[next]) ++next;
    }
    if (next == parts.size()) return item;
  }
  return nullptr;
}

void HostVariableResolver::_collect_declare_tables(const korvane::ASTNode& node) {
  walk_nodes(node, [&](const korvane::ASTNode& n) {
    const auto* table = dynamic_cast<const models::DeclareTableStatement*>(&n);
    if (table == nullptr || !table->table_name || table->table_name->empty()) return;
    const std::string key = support::upper(*table->table_name);
    _declare_tables.put(key, table);
    for (const models::DB2ColumnDefinition& column : table->columns) {
      const std::string column_key = support::upper(column.name);
      _column_table_map.at_or_new(column_key).push_back(key);
      // The index keeps the first column of a name, so the column attached to a variable does not
      // change when a later table declares the same name. The pointer goes into the statement's
      // own column list.
      if (!_column_index.contains(column_key)) _column_index.put(column_key, &column);
    }
  });
}

void HostVariableResolver::_resolve_host_vars(const korvane::ASTNode& node,
                                              HostVarResolutionReport& report) const {
  walk_nodes(node, [&](const korvane::ASTNode& n) {
    const auto* sql = dynamic_cast<const models::ExecSQLStatement*>(&n);
    if (sql == nullptr || dynamic_cast<const models::DeclareTableStatement*>(&n) != nullptr) return;
    for (const std::string& name : sql->host_variables) _resolve_one(name, *sql, report);
  });
}

void HostVariableResolver::_resolve_one(const std::string& var_name,
                                        const models::ExecSQLStatement& stmt,
                                        HostVarResolutionReport& report) const {
  const std::string key = support::upper(var_name);
  if (HostVariableInfo* info = report.resolved.find(key)) {
    // Compares statement addresses, so :A used twice in one SELECT adds that SELECT once.
    if (std::find(info->sql_nodes.begin(), info->sql_nodes.end(), &stmt) == info->sql_nodes.end())
      info->sql_nodes.push_back(&stmt);
    return;
  }
  const models::CobolDataItem* const* item = _symbol_table.find(key);
  const models::DB2ColumnDefinition* const* column = _column_index.find(key);
  // Declared outside the branch because `item` may be set to its address and is dereferenced
  // further down.
  const models::CobolDataItem* qualified = nullptr;
  if (item == nullptr && key.find(" OF ") != std::string::npos) {
    qualified = _find_qualified(key);
    if (qualified != nullptr) item = &qualified;
    // A DCLGEN field is named for its column.
    column = _column_index.find(key.substr(0, key.find(" OF ")));
  }
  // A name fails only when it has neither an item nor a column; a column alone is enough to
  // resolve it.
  if (item == nullptr && column == nullptr) {
    if (std::find(report.unresolved.begin(), report.unresolved.end(), key) ==
        report.unresolved.end())
      report.unresolved.push_back(key);
    return;
  }
  HostVariableInfo info;
  info.name = key;
  if (item != nullptr) {
    // The data item takes precedence for picture and usage. An item without a PICTURE, such as a
    // group, leaves the picture empty even when a column was found, though that column is still
    // recorded.
    const models::CobolDataItem& data = **item;
    if (data.picture_clause) info.picture = data.picture_clause->pattern;
    info.usage = data.usage;
    info.data_item = &data;
  } else {
    info.picture = (*column)->cobol_picture;
    info.usage = (*column)->cobol_usage;
  }
  if (column != nullptr) info.db2_column = *column;
  info.sql_nodes.push_back(&stmt);
  report.resolved.put(key, std::move(info));
  report.unresolved.erase(std::remove(report.unresolved.begin(), report.unresolved.end(), key),
                          report.unresolved.end());
}

}  // namespace korvane::analysis
