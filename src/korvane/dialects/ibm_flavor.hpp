#pragma once

// The IBM Enterprise COBOL dialect: its DL/I function words and its own
// EXEC-block statement nodes. These nodes are separate from the embedded SQL
// model and from the EXEC parsers' nodes; they share only the statement
// types ("EXEC-SQL", "EXEC-CICS", "EXEC-IMS") by which the program model
// picks embedded blocks out of a program.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/models/node_root.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"

namespace korvane::dialects {

using models::SourceLocation;

class IBMEnterpriseCobol {
 public:
  // The DL/I function words (GU, GN, ISRT, ...).
  static const std::set<std::string, std::less<>>& IMS_COMMANDS();
  // Membership of the upper-cased command.
  static bool is_ims_command(std::string_view command);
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
  Json to_dict() const override;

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
  Json to_dict() const override;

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
  Json to_dict() const override;

  Json ims_options = Json::object();
  std::string ims_call_type = "UNKNOWN";

 private:
  std::string _ims_command;
};

}  // namespace korvane::dialects
