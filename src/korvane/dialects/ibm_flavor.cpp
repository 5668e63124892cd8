// IBM Enterprise COBOL dialect: DL/I function words and EXEC-block nodes.

#include "korvane/dialects/ibm_flavor.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "korvane/support/text.hpp"

namespace korvane::dialects {

// The set is built on the first call and shared by reference from then on. Its entries are all
// upper case and the comparison is exact, so a caller has to upper-case a word before looking it
// up, as is_ims_command and ExecIMSStatement::set_command do.
const std::set<std::string, std::less<>>& IBMEnterpriseCobol::IMS_COMMANDS() {
  static const std::set<std::string, std::less<>> commands = {
      "GU",   "GN",      "GNP",     "ISRT", "REPL", "DLET", "CHKP", "ROLLB",
      "TERM", "ENQUEUE", "DEQUEUE", "PURG", "XRST", "XDLT", "XRPL"};
  return commands;
}

bool IBMEnterpriseCobol::is_ims_command(std::string_view command) {
  return IMS_COMMANDS().count(support::upper(command)) > 0;
}

// --- EXEC SQL ----------------------------------------------------------------------

ExecSQLStatement::ExecSQLStatement(std::optional<SourceLocation> location)
    : CobolStatement("EXEC-SQL", location) {}

ExecSQLStatement::~ExecSQLStatement() = default;

std::string ExecSQLStatement::class_name() const { return "ExecSQLStatement"; }

// Text and kind are set together here; assigning the public sql_text directly leaves sql_type() at
// its earlier value.
void ExecSQLStatement::set_sql_text(std::string_view text) {
  // The copy is complete before the assignment, so the argument may be a view into sql_text
  // itself.
  sql_text = std::string(support::strip(text));
  static constexpr std::array<std::string_view, 7> kKinds = {"SELECT", "INSERT", "UPDATE", "DELETE",
                                                             "CREATE", "DROP",   "ALTER"};
  const std::vector<std::string> words = support::split_ws(sql_text);
  // Blank text yields no words, and front() on an empty vector is undefined; the empty string
  // matches no kind and ends as "UNKNOWN". For "select A from T" the first word becomes "SELECT",
  // while sql_text keeps its own case.
  const std::string first = words.empty() ? std::string() : support::upper(words.front());
  const bool known = std::find(kKinds.begin(), kKinds.end(), first) != kKinds.end();
  _sql_type = known ? first : "UNKNOWN";
}

void ExecSQLStatement::add_host_variable(const std::string& variable) {
  // Case counts here, unlike in option names: adding WS-ID, ws-id and WS-ID again leaves two
  // entries.
  if (std::find(host_variables.begin(), host_variables.end(), variable) == host_variables.end()) {
    host_variables.push_back(variable);
  }
}

Json ExecSQLStatement::to_dict() const {
  Json form = CobolStatement::to_dict();
  form["sql_text"] = sql_text;
  form["sql_type"] = _sql_type;
  form["host_variables"] = host_variables;
  return form;
}

// --- EXEC CICS ---------------------------------------------------------------------

ExecCICSStatement::ExecCICSStatement(std::optional<SourceLocation> location)
    : CobolStatement("EXEC-CICS", location) {}

ExecCICSStatement::~ExecCICSStatement() = default;

std::string ExecCICSStatement::class_name() const { return "ExecCICSStatement"; }

// Any word is accepted; nothing is checked against a command table.
void ExecCICSStatement::set_command(std::string_view command) {
  _cics_command = support::upper(command);
}

void ExecCICSStatement::add_option(std::string_view option, const std::string& value) {
  // "resp" and "RESP" share one entry, and the later value replaces the earlier. An option given
  // without a value is stored with an empty string.
  cics_options[support::upper(option)] = value;
}

Json ExecCICSStatement::to_dict() const {
  Json form = CobolStatement::to_dict();
  form["cics_command"] = _cics_command;
  form["cics_options"] = cics_options;
  return form;
}

// --- EXEC IMS / DLI ------------------------------------------------------------------

ExecIMSStatement::ExecIMSStatement(std::optional<SourceLocation> location)
    : CobolStatement("EXEC-IMS", location) {}

ExecIMSStatement::~ExecIMSStatement() = default;

std::string ExecIMSStatement::class_name() const { return "ExecIMSStatement"; }

void ExecIMSStatement::set_command(std::string_view command) {
  _ims_command = support::upper(command);
  // The lookup needs the upper-cased member set just above. After "gu" and then "foo", the command
  // is "FOO" and the call type still "GU".
  if (IBMEnterpriseCobol::IMS_COMMANDS().count(_ims_command) > 0) ims_call_type = _ims_command;
}

void ExecIMSStatement::add_option(std::string_view option, const std::string& value) {
  ims_options[support::upper(option)] = value;
}

Json ExecIMSStatement::to_dict() const {
  Json form = CobolStatement::to_dict();
  // Command and call type are written separately because they can differ after set_command.
  form["ims_command"] = _ims_command;
  form["ims_call_type"] = ims_call_type;
  form["ims_options"] = ims_options;
  return form;
}

}  // namespace korvane::dialects
