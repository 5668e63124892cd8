#pragma once

// The IBM Enterprise COBOL dialect: its vocabulary tables (reserved words,
// intrinsic functions, CICS and DL/I commands, Language Environment callable
// services with their categories), its usage kinds with their storage sizes,
// and its own EXEC-block statement nodes. These nodes are separate from the
// embedded SQL model and from the EXEC parsers' nodes; they share only the
// statement types ("EXEC-SQL", "EXEC-CICS", "EXEC-IMS") by which the program
// model picks embedded blocks out of a program.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/models/field_model.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"
#include "korvane/syntax/parse_errors.hpp"

namespace korvane::models {
class CobolProgram;
}

namespace korvane::dialects {

using korvane::SourceLocation;

class ExecSQLStatement;
class ExecCICSStatement;
class ExecIMSStatement;
class IBMDataItem;

using WordSet = std::set<std::string, std::less<>>;
// Insertion-ordered (name, value) pairs.
using OrderedTable = std::vector<std::pair<std::string, std::string>>;

class IBMEnterpriseCobol {
 public:
  IBMEnterpriseCobol();

  // --- class tables: built once, read without an instance ---------------------------
  static const WordSet& IBM_RESERVED_WORDS();
  static const WordSet& IBM_INTRINSIC_FUNCTIONS();
  static const WordSet& CICS_COMMANDS();
  static const WordSet& IBM_LE_CALLABLE_SERVICES();
  // Service -> {"category", "description", "parameters"}, twelve entries.
  static const Json& IBM_LE_SERVICE_INFO();
  // Service -> category, 44 entries in table order.
  static const OrderedTable& IBM_LE_SERVICE_CATEGORIES();
  // The DL/I function words (GU, GN, ISRT, ...).
  static const WordSet& IMS_COMMANDS();

  // --- operations -------------------------------------------------------------------
  // Advisory texts: COMP-3 without a numeric PICTURE; a level-77 item that
  // stands under another data item.
  std::vector<std::string> validate_data_item(const models::CobolDataItem& data_item) const;
  std::shared_ptr<IBMDataItem> create_comp3_data_item(const std::string& name,
                                                      const std::string& picture,
                                                      std::optional<SourceLocation> location) const;
  // The text between the block's opening words and END-EXEC.
  std::shared_ptr<ExecSQLStatement> parse_exec_sql(std::string_view sql_text,
                                                   std::optional<SourceLocation> location) const;
  std::shared_ptr<ExecCICSStatement> parse_exec_cics(std::string_view cics_text,
                                                     std::optional<SourceLocation> location) const;
  std::shared_ptr<ExecIMSStatement> parse_exec_ims(std::string_view ims_text,
                                                   std::optional<SourceLocation> location) const;
  std::vector<std::string> validate_program_structure(const models::CobolProgram& program) const;

  // --- lookups: the argument upper-cased, compared whole -----------------------------
  // A new map each call, or none.
  static std::optional<Json> get_intrinsic_function_signature(std::string_view function_name);
  static bool is_reserved_word(std::string_view word);
  static bool is_intrinsic_function(std::string_view function_name);
  static bool is_cics_command(std::string_view command);
  static bool is_ims_command(std::string_view command);
  static bool is_le_callable_service(std::string_view name);
  // The shared table entry itself, or null.
  static const Json* get_le_service_info(std::string_view name);
  // The category of a service, or none.
  static std::optional<std::string> le_service_category(std::string_view name);
  Json get_dialect_info() const;

  DialectType dialect_type = DialectType::IBM_FLAVOR;
  WordSet supported_features;
};

// --- usage kinds and data items ----------------------------------------------------------

enum class IBMDataType {
  COMP,
  COMP_1,
  COMP_2,
  COMP_3,
  COMP_4,
  COMP_5,
  DISPLAY,
  POINTER,
  PROCEDURE_POINTER,
  FUNCTION_POINTER,
  OBJECT_REFERENCE,
};
// The usage text as COBOL writes it ("COMP-3", "OBJECT REFERENCE").
std::string_view ibm_data_type_value(IBMDataType type);

// A data item that also records its IBM usage and its storage size.
class IBMDataItem : public models::CobolDataItem {
 public:
  IBMDataItem(std::string name, std::int64_t level, std::optional<SourceLocation> location);
  ~IBMDataItem() override;

  std::string class_name() const override;

  // Records the kind and sets the usage text to its value.
  void set_ibm_usage(IBMDataType usage);
  // Bytes of one occurrence, by the data item model's one storage rule
  // (models::elementary_storage_size) applied to the IBM usage (or, without
  // one, to the usage text).
  std::int64_t calculate_storage_size() const;
  // The data item form, then "ibm_usage", "sign_clause", "synchronized",
  // "justified", "blank_when_zero", "storage_size" (existing keys keep their
  // places).
  Json to_dict() const override;
  void write_json(support::JsonSink& sink) const override;

  std::optional<IBMDataType> ibm_usage;
};

class ExecSQLStatement : public models::statements::CobolStatement {
 public:
  explicit ExecSQLStatement(std::optional<SourceLocation> location);
  ~ExecSQLStatement() override;

  std::string class_name() const override;

  const std::string& sql_type() const { return _sql_type; }
  // Stores the stripped text; the kind is its first word when that is one of
  // SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, ALTER, else "UNKNOWN".
  void set_sql_text(std::string_view sql_text);
  // Each exact name once, in first-added order.
  void add_host_variable(const std::string& variable);
  // The statement form, then "sql_text", "sql_type", "host_variables".
  void _write_fields(support::JsonSink& out) const override;

  std::string sql_text;
  std::vector<std::string> host_variables;

 private:
  std::string _sql_type = "UNKNOWN";
};

class ExecCICSStatement : public models::statements::CobolStatement {
 public:
  explicit ExecCICSStatement(std::optional<SourceLocation> location);
  ~ExecCICSStatement() override;

  std::string class_name() const override;

  const std::string& cics_command() const { return _cics_command; }
  void set_command(std::string_view command);
  // The option name is upper-cased; a repeated name keeps its first place.
  void add_option(std::string_view option, const std::string& value = "");
  // The statement form, then "cics_command", "cics_options".
  void _write_fields(support::JsonSink& out) const override;

  Json cics_options = Json::object();

 private:
  std::string _cics_command;
};

class ExecIMSStatement : public models::statements::CobolStatement {
 public:
  explicit ExecIMSStatement(std::optional<SourceLocation> location);
  ~ExecIMSStatement() override;

  std::string class_name() const override;

  const std::string& ims_command() const { return _ims_command; }
  // A DL/I function word also becomes the call type; any other word leaves
  // the call type as it was.
  void set_command(std::string_view command);
  void add_option(std::string_view option, const std::string& value = "");
  // The statement form, then "ims_command", "ims_call_type", "ims_options".
  void _write_fields(support::JsonSink& out) const override;

  Json ims_options = Json::object();
  std::string ims_call_type = "UNKNOWN";

 private:
  std::string _ims_command;
};

}  // namespace korvane::dialects
