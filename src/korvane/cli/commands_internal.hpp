#pragma once

// The argument parser, output channels, option helpers and handlers the command's sources share.
// Only the parse module's sources and its tests include this header.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Sanitizer builds free what the commands otherwise leave to the process's
// exit, so that the leak checker sees every block released.
#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_LEAK_CHECKED 1
#endif
#endif

#include "korvane/cli/commands.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/frontend/profiling.hpp"
#include "korvane/models/program.hpp"
#include "korvane/preprocess/conditional_compilation.hpp"
#include "korvane/support/argparse.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::frontend {
struct BatchEntry;
struct BatchFileResult;
}  // namespace korvane::frontend

namespace korvane::cli {

using support::ArgumentParser;
using support::Namespace;
using support::SubParsers;

// --- Argument parser -------------------------------------------------------------------

// Every command in full, or (with `words`) only the commands named among
// them; the others are registered by name and help.
std::unique_ptr<ArgumentParser> _build_parser(const std::vector<std::string>* words = nullptr);
void _build_analyzer_parser(SubParsers& subparsers, const std::string& name,
                            const std::string& help, support::ArgHandler func,
                            const std::string& examples, bool profiling = false);
void _build_parse_parser(SubParsers& subparsers);
void _build_tokenize_parser(SubParsers& subparsers);
void _build_preprocess_parser(SubParsers& subparsers);
void _build_batch_parser(SubParsers& subparsers);
void _build_expand_parser(SubParsers& subparsers);

void _add_dialect_arg(ArgumentParser& parser);
void _add_compact_arg(ArgumentParser& parser);
void _add_source_format_args(ArgumentParser& parser);
void _add_error_recovery_arg(ArgumentParser& parser);
void _add_copybook_args(ArgumentParser& parser);
void _add_define_args(ArgumentParser& parser);
void _add_output_arg(ArgumentParser& parser);
void _add_profiling_args(ArgumentParser& parser);
// The options every command that parses a program shares, in their order:
// --compact, --source-format/--free-form, --dialect, --error-recovery,
// --copybook-path, --define, --output.
void _add_parse_options(ArgumentParser& parser);

// --- Console channels ------------------------------------------------------------------

// "error: " + message on standard error, then exit status 1.
[[noreturn]] void _fail(const std::string& message);

// Ends the run through _fail with "Cannot write output file: " and the
// failure.
[[noreturn]] void _fail_output(const support::OutputError& e);

// Ends the run through _fail with "Parse failed for <file>" and the parse's
// error texts when the parse built no program.
void _fail_unless_parsed(const frontend::ParseResult& result, const std::string& file);

// "error: " + message on standard error, then exit status 2: a command line
// that asks for something that cannot be (an empty symbol name, say).
[[noreturn]] void _usage_fail(const std::string& message);

// When `missing_file` is the word the command line put "parse" in front of
// (it is no command word), has no folder or extension, and is close to a
// command word: that word.
std::optional<std::string> _mistyped_command(const std::string& missing_file);

// Writes `text` to standard error as it stands.
void _write_err(const std::string& text);

// Reports `e` on standard error as an escaped error is reported, and lets
// the command go on: the run still ends with status 1 (a copybook not
// found, with the rest of the program read).
void _fail_at_end(const std::exception& e);

// The whole file as strict UTF-8 with CR LF and lone CR turned into LF.
std::string _read_source(const std::string& filepath);

void _json_out(const Json& data, bool compact,
               const std::optional<std::string>& output_path = std::nullopt);
// JSON text already written (by a support::JsonStream): ends it with a line
// feed and writes it where _json_out would.
void _json_text_out(std::string text, const std::optional<std::string>& output_path);
// Writes the document `write` streams, ended by a line feed, where _json_out
// would, in pieces as it is written: a large document never sits whole in
// memory. An output file is written the OutputFile way: the old file stays
// whole until the document is complete.
void _json_stream_out(bool compact, const std::optional<std::string>& output_path,
                      const std::function<void(support::JsonStream&)>& write);
void _text_out(const std::string& text,
               const std::optional<std::string>& output_path = std::nullopt);

// What the identification header needs of a parsed program.
struct ProgramIdentity {
  std::optional<std::string> program_name;
};
Json _identification(const Namespace& args, const ProgramIdentity* ast = nullptr);
void _emit_report(const Json& data, const Namespace& args,
                  const frontend::ProfilingResult* prof = nullptr,
                  const ProgramIdentity* ast = nullptr);
// The same envelope for a report that writes its own members into the
// document as it is walked, so that a large one is never held as Json.
void _emit_report_members(const std::function<void(support::JsonSink&)>& members,
                          const Namespace& args, const frontend::ProfilingResult* prof = nullptr,
                          const ProgramIdentity* ast = nullptr);
Json _loc(const std::optional<korvane::SourceLocation>& loc);

// --- Option helpers ------------------------------------------------------------------------

struct SourceFormatKwargs {
  bool free_form = false;
  std::optional<bool> preprocess_fixed;
};
SourceFormatKwargs _source_format_kwargs(const Namespace& args);
std::string _resolve_source_format(const Namespace& args);
ErrorRecoveryMode _get_error_recovery(const Namespace& args);
std::optional<preprocess::Definitions> _parse_defines(
    const std::optional<std::vector<std::string>>& defines);
// Conditional compilation of a command's source, the same for every
// command: applied whether or not symbols are given (a >>IF on a symbol
// nobody defined takes its >>ELSE branch, as the compiler does), with the
// --define symbols when the command has them; warning lines on standard
// error. Returns the symbols in force at its end (the --define ones and those
// the source defines), for the copybooks.
preprocess::Definitions _compile_conditionals(std::string& source, const Namespace& args);

// --- Handlers -------------------------------------------------------------------------------

// --- Parse driver (parse_command.cpp) --------------------------------------------------------

// One parse of the `file` argument with the command's options: conditional
// compilation when --define is given (its warnings on standard error), the
// source format, dialect and recovery mode. With --profile the run's
// profile starts before the source is read and goes on after the parse, so
// that it also takes in the analysis the command runs; the profiling result
// is present exactly when --profile was given, and its figures are those of
// _finish_profile (which _emit_report calls).
std::pair<frontend::ParseResult, std::optional<frontend::ProfilingResult>> _do_parse(
    const Namespace& args);
// The line every command writes on standard error for the COPY statements
// a parse left out because it expanded no copybook: "warning: ", `subject`
// and ": " when one is given, the count, " COPY statement(s) not expanded
// (", `reason`, "): " and the members' names. Empty when the parse's
// `warnings` name no such COPY.
std::string _unexpanded_copy_warning(const std::vector<std::string>& warnings,
                                     std::string_view reason, std::string_view subject = {});
// Ends the run's profile (writing --profile-output) and gives its result;
// none when no profile runs.
std::optional<frontend::ProfilingResult> _finish_profile();
// Drops a profile still running, when the command ends otherwise.
void _abandon_profile();
// _do_parse for the analysis commands: no program ends the run ("Parse
// failed for ..."); errors draw one warning line.
std::pair<std::shared_ptr<models::CobolProgram>, std::optional<frontend::ProfilingResult>>
_parse_or_fail(const Namespace& args);

// For a command whose report covers the file's first program only (with
// `covers_nested`, that program and the programs nested in it): one warning
// line naming the programs it leaves out (those nested in it and those after
// it in the file), so that none is skipped silently. Nothing for a file of
// one program.
void _warn_programs_left_out(const Namespace& args, std::string_view command,
                             const models::CobolProgram& program, bool covers_nested = false);

// The members of one program's report, written into the open object.
using ProgramMembers = std::function<void(support::JsonSink&)>;
// What a command reports of one program: the program is analysed when this
// is called, and the members it returns are written later.
using ProgramReport = std::function<ProgramMembers(models::CobolProgram&)>;

// Each program of a file its own report, in one document: the first
// program's members, then "contained_programs" (unless `covers_nested`: the
// report of a program already takes in those nested in it) with one entry
// per program nested in it, then "sibling_programs" with one entry per
// program after it in the file. An entry is "program_id" (the name, or null),
// the program's members and its own "contained_programs". A key with no
// programs to list is not written, so a file of one program gives the
// report alone. Every program is analysed before the first byte is written.
class ProgramReports {
 public:
  ProgramReports(models::CobolProgram& first, bool covers_nested, const ProgramReport& report);
  // Writes the first program's members and the two lists into the open
  // object.
  void write(support::JsonSink& doc) const;

 private:
  struct Entry {
    const models::CobolProgram* program = nullptr;
    ProgramMembers members;
    std::vector<Entry> contained;
  };
  Entry collect(models::CobolProgram& program, const ProgramReport& report) const;
  static void write_entries(support::JsonSink& doc, support::JsonKey key,
                            const std::vector<Entry>& entries);
  static void write_entry(support::JsonSink& doc, const Entry& entry);

  bool covers_nested_;
  Entry first_;
  std::vector<Entry> siblings_;
};

// The envelope of `_emit_report_members` around the reports of every
// program of the file.
void _emit_program_reports(const Namespace& args, const frontend::ProfilingResult* prof,
                           models::CobolProgram& first, bool covers_nested,
                           const ProgramReport& report);
// The same for a report held as Json.
void _emit_program_reports(const Namespace& args, const frontend::ProfilingResult* prof,
                           models::CobolProgram& first, bool covers_nested,
                           const std::function<Json(models::CobolProgram&)>& report);

// The division, section or paragraph JSON a dotted path names, or the list
// of one paragraph's or section's statements of one type. A path that does
// not resolve ends the run through _fail.
Json _resolve_path(const models::CobolProgram& program, const std::string& path);
std::vector<std::string> _list_section_and_paragraph_names(const models::CobolDivision& division);

void _cmd_parse(const Namespace& args);
void _cmd_tokenize(const Namespace& args);
void _cmd_preprocess(const Namespace& args);
// In normalised fixed-format text, turns the area B lines that go on with an
// IDENTIFICATION DIVISION comment entry (AUTHOR, INSTALLATION, ...) into
// floating comments: free format ends a comment entry with its line.
// `physical` holds the lines as written, one per line of `text`;
// `starts_free`: the text opens in free format (a >>SOURCE directive
// switches the layout of the lines after it).
void _comment_entry_lines_as_comments(std::string& text,
                                      const std::vector<std::string_view>& physical,
                                      bool starts_free);
void _cmd_expand(const Namespace& args);

// --- The batch command (parse_batch.cpp) -------------------------------------------------------

// The positional files, then each pattern's matches in sorted order (a
// pattern matching nothing draws a warning line); a path whose resolved form
// is already listed is dropped.
std::vector<std::string> _collect_batch_files(const std::vector<std::string>& files,
                                              const std::vector<std::string>& patterns);

// What each entry of the batch document holds, from the command's flags.
struct BatchEntryOptions {
  bool compact = false;
  bool errors = false;
  bool stats = false;
  bool profile = false;
};

// One file's entry of the batch document in its final text, as it sits in
// the list (indented one level, or on one line) behind what comes before it
// there: the list's opening for the first file (index 0), else the
// separator. Also whether the file failed: unreadable, not parsed
// successfully, or without any result at all. The program's JSON is spliced
// in as the text it arrived as (re-indented when its form differs from the
// document's).
frontend::BatchEntry _batch_entry(const frontend::BatchFileResult& result,
                                  const BatchEntryOptions& options, std::size_t index);

// Writes the batch document as its entries come, in order: each entry's own
// bytes (they bring the opening and separators), then the list's end and one
// line feed, so that the text is what the JSON writer gives for the whole
// list. An entry already written (BatchEntry::written) is only counted.
class BatchListWriter {
 public:
  using Write = std::function<void(std::string_view bytes)>;
  BatchListWriter(Write write, bool compact) : write_(std::move(write)), compact_(compact) {}
  void add(const frontend::BatchEntry& entry);
  void finish();
  std::size_t count() const { return count_; }
  std::size_t failed() const { return failed_; }

 private:
  Write write_;
  bool compact_;
  std::size_t count_ = 0;
  std::size_t failed_ = 0;
};

void _cmd_batch(const Namespace& args);

// --- The analysis and generator commands ---------------------------------------------------

// The reachability and quality commands: `dead-code`, `recursion-check`,
// `complexity`, `health`, `unused-variables`, `analyze`.
void _build_analyze_parser(SubParsers& subparsers);
void _build_dead_code_parser(SubParsers& subparsers);
void _build_recursion_check_parser(SubParsers& subparsers);
void _build_complexity_parser(SubParsers& subparsers);
void _build_health_parser(SubParsers& subparsers);
void _build_unused_variables_parser(SubParsers& subparsers);

void _cmd_analyze(const Namespace& args);
void _cmd_unreached(const Namespace& args);
void _cmd_recursion_check(const Namespace& args);
void _cmd_complexity(const Namespace& args);
void _cmd_health(const Namespace& args);
void _cmd_unused_variables(const Namespace& args);

// The same file parsed again without copybook expansion and without
// profiling; its conditional-compilation warnings are not shown.
frontend::ParseResult _parse_without_copybook_expansion(const Namespace& args);

// The `program-flow` command: a program's flow graph as JSON, a Mermaid
// flowchart or a Graphviz DOT graph.
void _build_program_flow_parser(SubParsers& subparsers);
void _cmd_program_flow(const Namespace& args);

// Handlers of the file I/O ordering, MOVE compatibility and linkage checks.
void _cmd_io_order(const Namespace& args);
void _cmd_move_type_check(const Namespace& args);
void _cmd_linkage_check(const Namespace& args);

// The interface inventory commands: `language-env` (intrinsic functions and
// Language Environment services) and `ims-dli` (DL/I calls, entry points and
// segments).
void _build_language_env_parser(SubParsers& subparsers);
void _build_ims_dli_parser(SubParsers& subparsers);

void _cmd_language_env(const Namespace& args);
void _cmd_ims_dli(const Namespace& args);

// The program-layout commands of `korvane`: `data-items`.
void _build_data_items_parser(SubParsers& subparsers);
// Offsets, lengths, REDEFINES chains and level-88 values of every data item.
void _cmd_field_model(const Namespace& args);

// The test-data commands of `korvane`: `gen-data`.
void _build_gen_data_parser(SubParsers& subparsers);
// Synthetic rows for one record of a copybook, as CSV or JSON.
void _cmd_gen_data(const Namespace& args);

// The program fixture command of `korvane`: `gen-fixtures`.
void _build_gen_fixtures_parser(SubParsers& subparsers);
// A program's boundary list, or its fixture bundle as JSON or as a CSV
// directory with a manifest.
void _cmd_gen_fixtures(const Namespace& args);

}  // namespace korvane::cli
