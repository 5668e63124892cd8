/*
 * Turns the statements of a program into a flat list of I/O records and summarizes that list. A
 * run makes five passes over the same statements, one per category, and each pass appends to the
 * shared _operations list, so records are grouped by category and keep source order only within a
 * group. The report then filters or counts these records by category and direction. Direction is
 * not seen from one side throughout: a value that SQL or a CALL stores into a program variable is
 * OUTPUT, while a file READ is INPUT.
 */
#include "korvane/analysis/io_log.hpp"

#include <algorithm>
#include <functional>

#include "korvane/analysis/io_log_internal.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "korvane/models/statements/io.hpp"

namespace korvane::analysis {

using korvane::SourceLocation;
using models::ExecSQLStatement;
using namespace models::statements;
using models::DataAccess;
using models::DataRef;

namespace {

std::optional<std::int64_t> line_of(const korvane::ASTNode& node) {
  if (!node.location) return std::nullopt;
  return node.location->line;
}

// An empty text counts as absent, so the collectors fall back to the next source or to "UNKNOWN"
// for it.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// Unlike present(), this keeps an empty text as "" and writes null only when there is no value at
// all.
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Returns copies in their original order, so the result stays valid after the report is gone and
// changing it leaves the report alone.
std::vector<IOOperation> select(const std::vector<IOOperation>& ops,
                                const std::function<bool(const IOOperation&)>& keep) {
  std::vector<IOOperation> out;
  for (const IOOperation& op : ops)
    if (keep(op)) out.push_back(op);
  return out;
}

// The comparison is exact and case-sensitive. Whatever is not listed, including the "UNKNOWN" the
// OPEN branch falls back to, counts as INPUT.
IODirection open_direction(const std::string& mode) {
  if (mode == "I-O") return IODirection::BIDIRECTIONAL;
  if (mode == "OUTPUT" || mode == "EXTEND") return IODirection::OUTPUT;
  return IODirection::INPUT;
}

// The lengths of these two arrays size the counters in to_dict, which are indexed by enumerator
// value. A new enumerator must be added here and to the name tables, or those indexes run past the
// end.
constexpr IOCategory kCategories[] = {IOCategory::CALL, IOCategory::ENTRY, IOCategory::SQL,
                                      IOCategory::FILE_IO, IOCategory::CONSOLE_IO};
constexpr IODirection kDirections[] = {IODirection::INPUT, IODirection::OUTPUT,
                                       IODirection::BIDIRECTIONAL};

}  // namespace

// --- records and report -------------------------------------------------------------

constexpr std::string_view kIOCategoryNames[] = {"CALL", "ENTRY", "SQL", "FILE-IO", "CONSOLE-IO"};

// The enumerator's value is the index, so the names must stay in the order in which IOCategory
// declares its members.
std::string_view category_value(IOCategory category) {
  return kIOCategoryNames[static_cast<std::size_t>(category)];
}

// Same order as IODirection, since direction_value indexes by the enumerator's value.
constexpr std::string_view kIODirectionNames[] = {"INPUT", "OUTPUT", "BIDIRECTIONAL"};

std::string_view direction_value(IODirection direction) {
  return kIODirectionNames[static_cast<std::size_t>(direction)];
}

Json IOOperation::to_dict() const {
  Json j = Json::object();
  j["category"] = category_value(category);
  j["operation"] = operation;
  j["direction"] = direction_value(direction);
  j["variables"] = variables;
  j["target"] = text_or_null(target);
  j["line"] = line ? Json(*line) : Json(nullptr);
  j["details"] = details;
  return j;
}

std::vector<IOOperation> IOLogReport::inputs() const {
  return select(operations,
                [](const IOOperation& op) { return op.direction == IODirection::INPUT; });
}
std::vector<IOOperation> IOLogReport::outputs() const {
  return select(operations,
                [](const IOOperation& op) { return op.direction == IODirection::OUTPUT; });
}
std::vector<IOOperation> IOLogReport::bidirectional() const {
  return select(operations,
                [](const IOOperation& op) { return op.direction == IODirection::BIDIRECTIONAL; });
}
std::vector<IOOperation> IOLogReport::calls() const {
  return select(operations, [](const IOOperation& op) {
    return op.category == IOCategory::CALL || op.category == IOCategory::ENTRY;
  });
}
std::vector<IOOperation> IOLogReport::sql_operations() const {
  return select(operations, [](const IOOperation& op) { return op.category == IOCategory::SQL; });
}
std::vector<IOOperation> IOLogReport::file_operations() const {
  return select(operations,
                [](const IOOperation& op) { return op.category == IOCategory::FILE_IO; });
}
std::vector<IOOperation> IOLogReport::console_operations() const {
  return select(operations,
                [](const IOOperation& op) { return op.category == IOCategory::CONSOLE_IO; });
}

Json IOLogReport::to_dict() const {
  // The braces set every counter to zero, and a single pass over the records then fills both sets
  // of counts and the JSON array.
  std::int64_t by_direction[std::size(kDirections)] = {};
  std::int64_t by_category[std::size(kCategories)] = {};
  Json ops = Json::array();
  for (const IOOperation& op : operations) {
    ++by_direction[static_cast<std::size_t>(op.direction)];
    ++by_category[static_cast<std::size_t>(op.category)];
    ops.push_back(op.to_dict());
  }
  // Each category is written even when its count is 0, so readers find a fixed set of keys. One
  // READ and one DISPLAY give total 2, inputs 1, outputs 1, bidirectional 0, with FILE-IO and
  // CONSOLE-IO at 1 and the other three at 0.
  Json categories = Json::object();
  for (IOCategory c : kCategories)
    categories[std::string(category_value(c))] = by_category[static_cast<std::size_t>(c)];
  Json j = Json::object();
  j["program_name"] = text_or_null(program_name);
  j["operations"] = std::move(ops);
  Json summary = Json::object();
  summary["total"] = operations.size();
  summary["inputs"] = by_direction[static_cast<std::size_t>(IODirection::INPUT)];
  summary["outputs"] = by_direction[static_cast<std::size_t>(IODirection::OUTPUT)];
  summary["bidirectional"] = by_direction[static_cast<std::size_t>(IODirection::BIDIRECTIONAL)];
  summary["by_category"] = std::move(categories);
  j["summary"] = std::move(summary);
  return j;
}

std::string IOLogReport::to_json(int indent) const { return support::dumps(to_dict(), indent); }

// With CONTENT and VALUE the called program gets a copy, so nothing comes back through the
// parameter. Any other mode, an empty or lower-case one included, counts as both ways.
IODirection _passing_mode_direction(const std::string& mode) {
  if (mode == "CONTENT" || mode == "VALUE") return IODirection::INPUT;
  return IODirection::BIDIRECTIONAL;
}

// --- the run ---------------------------------------------------------------------------

IOLogReport IOLogger::analyze(const models::CobolProgram& ast) {
  // Lets one logger serve several programs; without it, the records of an earlier run would show
  // up again in the next report.
  _operations.clear();
  const Statements& statements = ast.get_all_statements();
  // The order of these five calls fixes the order of the groups in the report.
  _collect_call_operations(statements);
  _collect_entry_operations(statements);
  _collect_sql_operations(statements);
  _collect_file_io_operations(statements);
  _collect_console_io_operations(statements);
  IOLogReport report;
  report.program_name = ast.program_name;
  // A copy, so a later run that clears the list does not touch reports already handed out.
  report.operations = _operations;
  return report;
}

// --- collectors ------------------------------------------------------------------------

void IOLogger::_collect_call_operations(const Statements& statements) {
  // A CALL gives one record per USING parameter plus one each for RETURNING and GIVING. With a
  // REFERENCE parameter, a CONTENT parameter and a RETURNING name, that makes three records:
  // BIDIRECTIONAL, INPUT and OUTPUT.
  for (const auto& statement : statements) {
    const auto* call = dynamic_cast<const CallStatement*>(statement.get());
    if (!call) continue;
    const std::string program = present(call->called_program) ? *call->called_program : "UNKNOWN";
    const std::string label = "CALL " + program;
    const auto line = line_of(*call);
    // Details common to every record of this call. The possible values are added only for a
    // dynamic call that has some, so a missing key means a static call or no known values.
    Json base = Json::object();
    base["is_dynamic"] = call->is_dynamic();
    const std::vector<std::string> possible = call->possible_values();
    if (call->is_dynamic() && !possible.empty()) base["possible_values"] = possible;
    // Works on a copy of the base, so the mode of one parameter does not leak into the next record
    // or into the plain record below.
    auto with_mode = [&](const std::string& mode) {
      Json d = base;
      d["passing_mode"] = mode;
      return d;
    };
    for (const CallParameter& param : call->using_parameters) {
      _operations.push_back({IOCategory::CALL,
                             label,
                             _passing_mode_direction(param.passing_mode),
                             {param.name},
                             program,
                             line,
                             with_mode(param.passing_mode)});
    }
    // RETURNING and GIVING each store into one name.
    auto stored = [&](const std::string& name, const char* mode) {
      _operations.push_back(
          {IOCategory::CALL, label, IODirection::OUTPUT, {name}, program, line, with_mode(mode)});
    };
    if (present(call->returning_parameter)) stored(*call->returning_parameter, "RETURNING");
    if (present(call->giving_parameter)) {
      // GIVING and RETURNING are tested separately, so a call that carries both gets two OUTPUT
      // records.
      stored(*call->giving_parameter, "GIVING");
    } else if (call->using_parameters.empty() && !present(call->returning_parameter)) {
      // A call that passes and returns nothing still gets one record without variables, so it does
      // not vanish from the log. Its details have no "passing_mode".
      _operations.push_back(
          {IOCategory::CALL, label, IODirection::BIDIRECTIONAL, {}, program, line, base});
    }
  }
}

void IOLogger::_collect_entry_operations(const Statements& statements) {
  for (const auto& statement : statements) {
    const auto* entry = dynamic_cast<const EntryStatement*>(statement.get());
    if (!entry) continue;
    const std::string name = present(entry->entry_name) ? *entry->entry_name : "UNKNOWN";
    const std::string label = "ENTRY " + name;
    const auto line = line_of(*entry);
    // An entry without parameters still leaves one record, so the entry point itself stays
    // visible.
    if (entry->using_parameters.empty()) {
      _operations.push_back(
          {IOCategory::ENTRY, label, IODirection::BIDIRECTIONAL, {}, name, line, Json::object()});
      continue;
    }
    for (const std::string& param : entry->using_parameters) {
      // The parameters are bare names without a passing mode, so each one is taken as going both
      // ways.
      _operations.push_back({IOCategory::ENTRY,
                             label,
                             IODirection::BIDIRECTIONAL,
                             {param},
                             name,
                             line,
                             Json::object()});
    }
  }
}

void IOLogger::_collect_sql_operations(const Statements& statements) {
  for (const auto& statement : statements) {
    const auto* sql = dynamic_cast<const ExecSQLStatement*>(statement.get());
    if (!sql) continue;
    // The statement kind serves as the operation name and also decides the direction when the
    // block has no host variables.
    const std::string kind = sql->sql_type();
    const auto line = line_of(*sql);
    Json details = Json::object();
    details["sql_type"] = kind;
    details["sql_text"] = sql->sql_text;
    if (!sql->tables.empty()) details["tables"] = sql->tables;
    if (sql->cursor_name) details["cursor_name"] = *sql->cursor_name;
    // The first table is the target; a block without tables uses its cursor name, and one with
    // neither has no target. The full table list stays in the details.
    const std::optional<std::string> target =
        !sql->tables.empty() ? std::optional<std::string>(sql->tables.front()) : sql->cursor_name;

    // Host variables by what the block does with them: stored into (INTO,
    // SET), sent (everything else), or both (a CALL argument).
    const DataAccess access = data_access(*sql);
    // Keeps the references whose presence in the other list equals in_other, so one helper yields
    // both the difference and the overlap. It compares whole references, not their texts, and
    // keeps order and repeats.
    auto texts_of = [](const std::vector<DataRef>& refs, const std::vector<DataRef>& other,
                       bool in_other) {
      std::vector<std::string> out;
      for (const DataRef& ref : refs)
        if ((std::find(other.begin(), other.end(), ref) != other.end()) == in_other)
          out.push_back(ref.text());
      return out;
    };
    // The three groups do not overlap. With reads A and B and writes B and C, into holds C, inputs
    // holds A and both holds B.
    const std::vector<std::string> into = texts_of(access.writes, access.reads, false);
    const std::vector<std::string> inputs = texts_of(access.reads, access.writes, false);
    const std::vector<std::string> both = texts_of(access.writes, access.reads, true);
    // One statement can give up to three records, all with the same kind, target and details. A
    // SELECT with an INTO variable and a host variable in its WHERE clause gives an OUTPUT record
    // and then an INPUT record.
    if (!into.empty())
      _operations.push_back(
          {IOCategory::SQL, kind, IODirection::OUTPUT, into, target, line, details});
    if (!inputs.empty())
      _operations.push_back(
          {IOCategory::SQL, kind, IODirection::INPUT, inputs, target, line, details});
    if (!both.empty())
      _operations.push_back(
          {IOCategory::SQL, kind, IODirection::BIDIRECTIONAL, both, target, line, details});
    // Without host variables none of the three records above is written, so this one keeps the
    // statement in the log. Its direction comes from the kind alone: SELECT and FETCH bring data
    // in, cursor and transaction control count as both ways, and the rest, such as INSERT, stays
    // INPUT.
    if (access.reads.empty() && access.writes.empty()) {
      IODirection direction = IODirection::INPUT;
      if (kind == "SELECT" || kind == "FETCH") {
        direction = IODirection::OUTPUT;
      } else if (kind == "OPEN" || kind == "CLOSE" || kind == "COMMIT" || kind == "ROLLBACK") {
        direction = IODirection::BIDIRECTIONAL;
      }
      _operations.push_back({IOCategory::SQL, kind, direction, {}, target, line, details});
    }
  }
}

void IOLogger::_collect_file_io_operations(const Statements& statements) {
  for (const auto& statement : statements) {
    const korvane::ASTNode* node = statement.get();
    // The node is dereferenced before any type test, so the list must not hold null pointers.
    const auto line = line_of(*node);
    if (const auto* read = dynamic_cast<const IOReadStatement*>(node)) {
      std::vector<std::string> vars;
      // The INTO target takes precedence over the record name, and only one of them is logged.
      // With neither, the record is still written, with no variables.
      if (present(read->into_target))
        vars.push_back(*read->into_target);
      else if (present(read->record_name))
        vars.push_back(*read->record_name);
      Json details = Json::object();
      details["access_mode"] = text_or_null(read->access_mode);
      _operations.push_back(
          {IOCategory::FILE_IO, "READ", IODirection::INPUT, vars, read->file_name, line, details});
    } else if (const auto* write = dynamic_cast<const IOWriteStatement*>(node)) {
      std::vector<std::string> vars;
      // FROM names the data actually sent, so it is preferred to the record name, and the details
      // repeat it.
      if (present(write->from_clause))
        vars.push_back(*write->from_clause);
      else if (present(write->record_name))
        vars.push_back(*write->record_name);
      Json details = Json::object();
      details["from_clause"] = text_or_null(write->from_clause);
      _operations.push_back({IOCategory::FILE_IO, "WRITE", IODirection::OUTPUT, vars,
                             write->file_name, line, details});
    } else if (const auto* open = dynamic_cast<const IOOpenStatement*>(node)) {
      // One OPEN can name several files with different modes, so each file gets its own record.
      for (const std::string& file : open->file_names) {
        std::string mode = "UNKNOWN";
        // A file's own mode comes first, then the mode of the whole statement, then "UNKNOWN".
        // With file_modes {"CUST": "I-O"} and open_mode "INPUT", CUST is logged as "OPEN I-O" and
        // a second file ORD as "OPEN INPUT". The type and key checks must come before the lookup
        // and the string conversion.
        if (open->file_modes.is_object() && open->file_modes.contains(file) &&
            open->file_modes[file].is_string() &&
            !open->file_modes[file].get<std::string>().empty()) {
          mode = open->file_modes[file].get<std::string>();
        } else if (present(open->open_mode)) {
          mode = *open->open_mode;
        }
        Json details = Json::object();
        details["open_mode"] = mode;
        _operations.push_back(
            {IOCategory::FILE_IO, "OPEN " + mode, open_direction(mode), {}, file, line, details});
      }
    } else if (const auto* close = dynamic_cast<const IOCloseStatement*>(node)) {
      // Closing moves no program data, so the record names no variables, and BIDIRECTIONAL stands
      // for no particular direction.
      for (const std::string& file : close->file_names) {
        _operations.push_back({IOCategory::FILE_IO,
                               "CLOSE",
                               IODirection::BIDIRECTIONAL,
                               {},
                               file,
                               line,
                               Json::object()});
      }
    } else if (const auto* rewrite = dynamic_cast<const IORewriteStatement*>(node)) {
      // Only the record name is looked at, and the details stay empty.
      std::vector<std::string> vars;
      if (present(rewrite->record_name)) vars.push_back(*rewrite->record_name);
      _operations.push_back({IOCategory::FILE_IO, "REWRITE", IODirection::OUTPUT, vars,
                             rewrite->file_name, line, Json::object()});
    } else if (const auto* del = dynamic_cast<const IODeleteStatement*>(node)) {
      // OUTPUT because the statement changes the file, although no variable is sent.
      _operations.push_back({IOCategory::FILE_IO,
                             "DELETE",
                             IODirection::OUTPUT,
                             {},
                             del->file_name,
                             line,
                             Json::object()});
    } else if (const auto* start = dynamic_cast<const IOStartStatement*>(node)) {
      // START only positions within the file, so it lists no variables, and the key condition is
      // kept in the details.
      Json details = Json::object();
      details["key_condition"] = text_or_null(start->key_condition);
      _operations.push_back(
          {IOCategory::FILE_IO, "START", IODirection::INPUT, {}, start->file_name, line, details});
    } else if (const auto* unlock = dynamic_cast<const IOUnlockStatement*>(node)) {
      // The record scope is written as null when the statement gives none.
      Json details = Json::object();
      details["record_scope"] = text_or_null(unlock->record_scope);
      _operations.push_back({IOCategory::FILE_IO,
                             "UNLOCK",
                             IODirection::BIDIRECTIONAL,
                             {},
                             unlock->file_name,
                             line,
                             details});
    }
  }
}

void IOLogger::_collect_console_io_operations(const Statements& statements) {
  for (const auto& statement : statements) {
    const korvane::ASTNode* node = statement.get();
    // As in the file pass, every list entry must be a valid node, because its location is read
    // before its type is known.
    const auto line = line_of(*node);
    if (const auto* accept = dynamic_cast<const IOAcceptStatement*>(node)) {
      std::vector<std::string> vars;
      if (present(accept->target)) vars.push_back(*accept->target);
      Json details = Json::object();
      details["from_source"] = text_or_null(accept->from_source);
      // The FROM source is both the target and a detail, so a plain ACCEPT has no target and a
      // null "from_source".
      _operations.push_back({IOCategory::CONSOLE_IO, "ACCEPT", IODirection::INPUT, vars,
                             accept->from_source, line, details});
    } else if (const auto* display = dynamic_cast<const DisplayStatement*>(node)) {
      Json details = Json::object();
      details["output_device"] = text_or_null(display->output_device);
      // All displayed items go into one record, in statement order, however many there are. The
      // target is the output device, or none when the statement names no device.
      _operations.push_back({IOCategory::CONSOLE_IO, "DISPLAY", IODirection::OUTPUT,
                             display->display_items, display->output_device, line, details});
    }
  }
}

}  // namespace korvane::analysis
