#pragma once

// The SQL text scanner the SQL nodes' source files share: tokens with their
// parenthesis depths, qualified names, table and SELECT-list passes.
// Only the SQL model's own sources and its tests include this header.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::models {

// (token text, parenthesis depth) pairs of an SQL text.
using SqlTokenScan = std::vector<std::pair<std::string, int>>;

SqlTokenScan _scan_sql_tokens(std::string_view sql);
bool _is_sql_word(std::string_view token);
// The identifier tokens at `index` and on at parenthesis depth `depth`,
// joined where a token ends in "." (PAY.EMP), and the position after them.
std::pair<std::string, std::size_t> _read_qualified_name(const SqlTokenScan& tokens,
                                                         std::size_t index, int depth = 0);

// One place a statement names a table: the table it changes (the target of
// INSERT INTO, UPDATE, DELETE FROM or MERGE INTO) or one it reads (a FROM
// list or JOIN at any level of the query, subqueries included, the source
// of a MERGE).
struct SqlTableUse {
  std::string name;
  bool target = false;
  // For the target of a data-change statement nested in FINAL, NEW or OLD
  // TABLE (...): its verb (INSERT, UPDATE, DELETE or MERGE). Empty for the
  // statement's own target.
  std::string nested_change;
};
// Every table use of a statement of kind `sql_type`, in text order.
std::vector<SqlTableUse> _sql_table_uses(const SqlTokenScan& tokens, std::string_view sql_type);
// The distinct names of _sql_table_uses, in order of discovery.
std::vector<std::string> _extract_tables_tokenized(const SqlTokenScan& tokens,
                                                   std::string_view sql_type);
std::vector<std::string> _extract_select_columns(const SqlTokenScan& tokens);
// The names a WITH defines for its query (WITH X AS (...) SELECT ... FROM X):
// no tables of their own.
std::vector<std::string> _common_table_names(const SqlTokenScan& tokens);
std::string _tidy_sql_fragment(const std::vector<std::string>& parts);

// The statement kind read from the tokens of the scrubbed text (what
// _scan_sql_tokens answers for _strip_sql_literals_and_comments of it).
std::string_view classify_sql_tokens(const SqlTokenScan& tokens);

}  // namespace korvane::models
