#pragma once

// The embedded SQL model: EXEC SQL blocks become typed statement nodes with
// their kind, tables, host variables, cursors and SELECT list; DB2 column
// types of a DECLARE TABLE map to COBOL PICTURE and USAGE texts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/error.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models {

// The kind texts an SQL node's sql_type takes; compared as text everywhere.
struct SQLStatementType {
  static constexpr std::string_view SELECT = "SELECT";
  static constexpr std::string_view INSERT = "INSERT";
  static constexpr std::string_view UPDATE = "UPDATE";
  static constexpr std::string_view DELETE = "DELETE";
  static constexpr std::string_view DECLARE_CURSOR = "DECLARE CURSOR";
  static constexpr std::string_view DECLARE_TABLE = "DECLARE TABLE";
  static constexpr std::string_view OPEN_CURSOR = "OPEN";
  static constexpr std::string_view FETCH = "FETCH";
  static constexpr std::string_view CLOSE_CURSOR = "CLOSE";
  static constexpr std::string_view COMMIT = "COMMIT";
  static constexpr std::string_view ROLLBACK = "ROLLBACK";
  static constexpr std::string_view PREPARE = "PREPARE";
  static constexpr std::string_view EXECUTE = "EXECUTE";
  static constexpr std::string_view INCLUDE = "INCLUDE";
  static constexpr std::string_view WHENEVER = "WHENEVER";
  static constexpr std::string_view UNKNOWN = "UNKNOWN";
};

// A value the DB2 type mapping cannot turn into a PICTURE (DECIMAL(3,5)).
class InvalidValueError : public Error {
 public:
  explicit InvalidValueError(const std::string& message);
  ~InvalidValueError() override;
};

// One column of a DECLARE TABLE with the COBOL picture and usage it maps to.
struct DB2ColumnDefinition {
  // Computes cobol_picture and cobol_usage; throws InvalidValueError for a
  // packed-decimal type whose precision or scale cannot be mapped.
  DB2ColumnDefinition(std::string name, std::string db2_type,
                      std::optional<std::int64_t> length = std::nullopt,
                      std::optional<std::int64_t> precision = std::nullopt,
                      std::optional<std::int64_t> scale = std::nullopt, bool nullable = true);
  // The same column with no picture, for a type whose numbers do not map.
  static DB2ColumnDefinition without_picture(std::string name, std::string db2_type,
                                             std::optional<std::int64_t> length,
                                             std::optional<std::int64_t> precision,
                                             std::optional<std::int64_t> scale, bool nullable);

  bool operator==(const DB2ColumnDefinition&) const = default;
  Json to_dict() const;

  std::string name;
  std::string db2_type;
  std::optional<std::int64_t> length;
  std::optional<std::int64_t> precision;
  std::optional<std::int64_t> scale;
  bool nullable = true;
  std::optional<std::string> cobol_picture;
  std::string cobol_usage;

 private:
  struct NoPicture {};
  DB2ColumnDefinition(NoPicture, std::string name, std::string db2_type,
                      std::optional<std::int64_t> length, std::optional<std::int64_t> precision,
                      std::optional<std::int64_t> scale, bool nullable);
};

// The table / query / cursor summary of an SQL node.
struct SQLStatementInfo {
  std::optional<std::string> table;
  std::optional<std::string> query;
  std::optional<std::string> cursor;
  bool operator==(const SQLStatementInfo&) const = default;
  Json to_dict() const;
};

// What a statement does to the table it changes: a MERGE may insert, update
// and delete rows of its target.
struct SQLTableChanges {
  bool insert = false;
  bool update = false;
  bool delete_ = false;
  bool operator==(const SQLTableChanges&) const = default;
};

// Blanks quoted literals, line comments and block comments (one space each).
std::string _strip_sql_literals_and_comments(std::string_view sql);

// The statement kind of an SQL text, read by whole words: the first word
// names the kind, and a DECLARE is a cursor or table declaration only when
// CURSOR or TABLE stands as a word outside parentheses, literals and
// comments. Used by both the node analysis and parse_exec_sql, so a node's
// class and its sql_type always agree.
std::string_view classify_sql_kind(std::string_view sql);

std::optional<std::string> db2_type_to_cobol_pic(
    std::string_view db2_type, std::optional<std::int64_t> length = std::nullopt,
    std::optional<std::int64_t> precision = std::nullopt,
    std::optional<std::int64_t> scale = std::nullopt);
std::string db2_type_to_cobol_usage(std::string_view db2_type);

class ExecSQLStatement : public statements::CobolStatement {
 public:
  explicit ExecSQLStatement(std::optional<SourceLocation> location);
  ~ExecSQLStatement() override;

  std::string class_name() const override;

  const std::string& sql_type() const { return _sql_type; }
  virtual void set_sql_text(std::string_view sql_text);
  virtual void _parse_sql_statement();
  virtual std::string _determine_sql_type(std::string_view upper_sql) const;
  // The kind the caller already read from the text about to be set, so
  // the next set_sql_text need not read it again. Used once; an ASCII text
  // only, where the upper-cased and stripped copy gives the same kind.
  void _set_known_sql_kind(std::string_view kind) { _known_kind = kind; }
  virtual void _extract_host_variables(std::string_view sql);
  virtual void _extract_tables(std::string_view sql);
  virtual void _extract_into_variables(std::string_view sql);
  virtual void _extract_cursor_info(std::string_view sql);
  void add_host_variable(const std::string& variable);
  virtual SQLStatementInfo get_structured_output() const;
  void _write_fields(support::JsonSink& out) const override;

  std::string sql_text;
  std::vector<std::string> host_variables;
  std::vector<std::string> null_indicators;
  std::vector<std::string> tables;
  std::optional<std::string> cursor_name;
  std::optional<std::string> prepared_statement_name;
  std::vector<std::string> into_variables;
  std::vector<std::string> select_columns;
  bool where_present = false;
  // The entry of `tables` the statement changes (INSERT INTO, UPDATE,
  // DELETE FROM, MERGE INTO) and how, read from the latest text; none for a
  // statement that only reads. Every other entry is read, and so is the
  // target when `target_read` (INSERT INTO T SELECT ... FROM T). Not part of
  // the serialised form.
  std::optional<std::string> target_table;
  SQLTableChanges target_changes;
  bool target_read = false;

 protected:
  // Appends when no equal text is listed yet.
  void add_table(const std::string& name);

  std::string _sql_type{SQLStatementType::UNKNOWN};

 private:
  std::optional<std::string_view> _known_kind;
};

class DeclareCursorStatement : public ExecSQLStatement {
 public:
  explicit DeclareCursorStatement(std::optional<SourceLocation> location);
  ~DeclareCursorStatement() override;

  std::string class_name() const override;
  void set_select_statement(std::string_view select_sql);
  void _extract_tables_from_select(std::string_view sql);
  void add_cursor_option(const std::string& option);
  SQLStatementInfo get_structured_output() const override;
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> select_statement;
  std::vector<std::string> cursor_options;
};

class DeclareTableStatement : public ExecSQLStatement {
 public:
  explicit DeclareTableStatement(std::optional<SourceLocation> location);
  ~DeclareTableStatement() override;

  std::string class_name() const override;
  void _parse_columns(std::string_view sql_text);
  void set_sql_text(std::string_view sql_text) override;
  SQLStatementInfo get_structured_output() const override;
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> table_name;
  std::vector<DB2ColumnDefinition> columns;
  // Columns whose type numbers could not be mapped (DECIMAL(3,5)): the column
  // is kept without a picture and the problem is reported here, prefixed with
  // the block's location. Not part of the serialised form.
  std::vector<std::string> warnings;
};

class FetchStatement : public ExecSQLStatement {
 public:
  explicit FetchStatement(std::optional<SourceLocation> location);
  ~FetchStatement() override;

  std::string class_name() const override;
  void set_fetch_direction(std::string_view direction);
  SQLStatementInfo get_structured_output() const override;
  void _write_fields(support::JsonSink& out) const override;

  std::string fetch_direction = "NEXT";
  std::optional<std::int64_t> fetch_count;
};

class DynamicSQLStatement : public ExecSQLStatement {
 public:
  explicit DynamicSQLStatement(std::optional<SourceLocation> location);
  ~DynamicSQLStatement() override;

  std::string class_name() const override;
  void set_dynamic_sql(std::string_view sql);
  void add_using_variable(const std::string& variable);
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> dynamic_sql_text;
  std::vector<std::string> using_variables;
};

class TransactionControlStatement : public ExecSQLStatement {
 public:
  explicit TransactionControlStatement(std::optional<SourceLocation> location);
  ~TransactionControlStatement() override;

  std::string class_name() const override;
  void set_sql_text(std::string_view sql_text) override;
  void set_savepoint(std::string savepoint);
  SQLStatementInfo get_structured_output() const override;
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> savepoint_name;
  bool is_work = false;
};

// The node for the text between EXEC SQL and END-EXEC. Warnings about
// DECLARE TABLE columns that could not be mapped are appended to `warnings`
// when given (they also stay on the DeclareTableStatement).
std::shared_ptr<ExecSQLStatement> parse_exec_sql(std::string_view sql_text,
                                                 std::optional<SourceLocation> location,
                                                 std::vector<std::string>* warnings = nullptr);

}  // namespace korvane::models
