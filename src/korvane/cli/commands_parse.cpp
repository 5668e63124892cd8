// The parse driver shared by the commands that parse a program, the model
// path resolver, and the `parse` command itself.

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvane/cli/commands.hpp"
#include "korvane/cli/commands_internal.hpp"
#include "korvane/frontend/batch.hpp"
#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/preprocess/conditional_compilation.hpp"
#include "korvane/preprocess/replace_statement.hpp"
#include "korvane/support/pyrepr.hpp"
#include "korvane/support/text.hpp"

namespace korvane::cli {

namespace {

// A text option counts only when it is not empty.
std::optional<std::string> present(const Namespace& args, const std::string& dest) {
  std::optional<std::string> value = args.text(dest);
  if (value && value->empty()) return std::nullopt;
  return value;
}

ProgramIdentity identity_of(const models::CobolProgram& program) {
  return ProgramIdentity{program.program_name};
}

// The parse command's program is written and the process ends: freeing a
// large tree node by node would cost a tenth of the run and nothing depends
// on its destructors, so the tree is parked in a process-wide holder and
// left to the exit. Sanitizer builds free it as usual, so the leak checker
// still sees every node released.
void keep_program_until_exit(std::shared_ptr<models::CobolProgram>& program) {
#ifndef KORVANE_LEAK_CHECKED
  static auto* const parked = new std::vector<std::shared_ptr<models::CobolProgram>>();
  parked->push_back(std::move(program));
#else
  (void)program;
#endif
}

}  // namespace

// --- Parse driver ----------------------------------------------------------------------

namespace {

// The run's profile while it runs: from before the source is read until
// _finish_profile, so that it takes in reading and preparing the source,
// the parse and the analysis or generator the command runs on the program.
std::unique_ptr<frontend::ProfilerContext>& live_profile() {
  static std::unique_ptr<frontend::ProfilerContext> live;
  return live;
}

}  // namespace

std::optional<frontend::ProfilingResult> _finish_profile() {
  std::unique_ptr<frontend::ProfilerContext> live = std::move(live_profile());
  if (!live) return std::nullopt;
  live->leave();
  return live->result;
}

void _abandon_profile() {
  std::unique_ptr<frontend::ProfilerContext> live = std::move(live_profile());
  if (live) live->abandon();
}

std::string _unexpanded_copy_warning(const std::vector<std::string>& warnings,
                                     std::string_view reason, std::string_view subject) {
  std::vector<std::string> names;
  for (const std::string& w : warnings) {
    if (w.starts_with("COPY ") && w.ends_with(preprocess::kNotExpandedTail))
      names.push_back(w.substr(5, w.size() - 5 - preprocess::kNotExpandedTail.size()));
  }
  if (names.empty()) return {};
  std::string line = "warning: ";
  if (!subject.empty()) {
    line += subject;
    line += ": ";
  }
  line += std::to_string(names.size()) + " COPY statement(s) not expanded (";
  line += reason;
  line += "): " + support::join(names, ", ") + "\n";
  return line;
}

std::pair<frontend::ParseResult, std::optional<frontend::ProfilingResult>> _do_parse(
    const Namespace& args) {
  const std::string file = args.text_or("file", "");
  const DialectType dialect = dialect_for(args.text_or("dialect", "ibm-enterprise"));
  const ErrorRecoveryMode recovery = _get_error_recovery(args);
  const std::vector<std::string> copybook_paths = args.list("copybook_path");
  const bool profile = args.flag("profile");
  const std::int64_t top_n = args.integer_or("profile_top_n", 20);
  const std::optional<std::string> profile_output = args.text("profile_output");

  // Two outputs of the run in one file: the document would replace the
  // dump without a word.
  if (const std::optional<std::string> output = args.text("output");
      profile && profile_output && !profile_output->empty() && output && !output->empty() &&
      support::same_file(*output, *profile_output))
    _usage_fail("--output and --profile-output name the same file: " + support::py_repr(*output));
  // The same for a document on standard output sent to a file (`>
  // out.json`): the dump would take the file's name and leave the document
  // in a file of none. (A device such as /dev/null takes both.)
  struct stat dump_st {};
  if (const std::optional<std::string> output = args.text("output");
      profile && profile_output && !profile_output->empty() && (!output || output->empty()) &&
      ::stat(profile_output->c_str(), &dump_st) == 0 && S_ISREG(dump_st.st_mode) &&
      support::same_file(*profile_output, "/dev/stdout"))
    _usage_fail("--profile-output names the file standard output goes to: " +
                support::py_repr(*profile_output));
  if (profile) {
    _abandon_profile();
    live_profile() = std::make_unique<frontend::ProfilerContext>(top_n, profile_output);
    live_profile()->enter();
  }
  std::string source = _read_source(file);
  // With copybook paths the COPY statements are expanded first, the source
  // and its copybooks compiled in reading order (as `expand` does): a
  // copybook's >>DEFINE holds after its COPY. The warnings of the source's
  // own directives are warning lines on standard error either way.
  std::optional<preprocess::Definitions> defines;
  if (copybook_paths.empty())
    _compile_conditionals(source, args);
  else
    defines = _parse_defines(args.list("define"));
  std::vector<std::string> directive_warnings;
  const SourceFormatKwargs format = _source_format_kwargs(args);
  // A copybook not found is an error, but the rest of the program is still
  // read and reported on.
  std::optional<preprocess::CopybookNotFoundError> missing;
  frontend::ParseResult result =
      !copybook_paths.empty()
          ? frontend::parse_cobol_with_expansion(
                source, file, copybook_paths, 100, true,
                defines.value_or(preprocess::Definitions{}), dialect, recovery, format.free_form,
                format.preprocess_fixed, &missing, &directive_warnings)
          // The text is handed over: the parse frees it once it is lexed.
          : frontend::parse_cobol(std::move(source), file, dialect, recovery, format.free_form,
                                  format.preprocess_fixed);
  for (const std::string& w : directive_warnings) _write_err("warning: " + w + "\n");
  if (missing) _fail_at_end(*missing);
  // Without a copybook path every COPY is left out of the program: said on
  // standard error whatever the command, not only in parse --errors.
  if (copybook_paths.empty())
    _write_err(_unexpanded_copy_warning(result.warnings, "no --copybook-path given"));
  if (!profile) return {std::move(result), std::nullopt};
  return {std::move(result), frontend::ProfilingResult{}};
}

std::pair<std::shared_ptr<models::CobolProgram>, std::optional<frontend::ProfilingResult>>
_parse_or_fail(const Namespace& args) {
  auto [result, prof] = _do_parse(args);
  const std::string file = args.text_or("file", "");
  // A parse that built no program still has its profile written (the
  // --profile-output dump): a failing program is the one worth measuring.
  if (!result.ast && prof) {
    try {
      _finish_profile();
    } catch (const std::exception& e) {
      _write_err(std::string("error: ") + e.what() + "\n");
    }
  }
  _fail_unless_parsed(result, file);
  if (!result.errors.empty()) {
    _write_err("warning: " + file + " parsed with " + std::to_string(result.errors.size()) +
               " error(s); analysis may be incomplete\n");
  }
  return {result.ast, std::move(prof)};
}

// --- Model path resolution ------------------------------------------------------------------

std::vector<std::string> _list_section_and_paragraph_names(const models::CobolDivision& division) {
  std::vector<std::string> names;
  for (const auto& [key, section] : division._sections) {
    const std::string name = section->section_name().value_or("");
    names.push_back(name.empty() ? "(unnamed)" : name);
  }
  for (const auto& paragraph : division.paragraphs) names.push_back(paragraph->paragraph_name);
  return names;
}

Json _resolve_path(const models::CobolProgram& program, const std::string& path) {
  std::vector<std::string> parts;
  for (const std::string& segment : support::split(path, ".")) {
    std::string part(support::strip(segment));
    if (!part.empty()) parts.push_back(std::move(part));
  }
  if (parts.empty()) _fail("Empty path");
  if (parts.size() > 3) {
    _fail("Path too deep: " + support::py_repr(path) +
          " (max 3 components: division.section.paragraph)");
  }

  const std::string div_name = support::upper(parts[0]);
  std::shared_ptr<models::CobolDivision> division = program.get_division(div_name);
  if (!division) {
    std::vector<std::string> names;
    for (const auto& d : program.divisions()) names.push_back(d->division_name().value_or(""));
    _fail("Division " + support::py_repr(parts[0]) +
          " not found. Available: " + support::join(names, ", "));
  }
  if (parts.size() == 1) return division->to_dict();

  const std::string target_name = support::upper(parts[1]);
  korvane::NodePtr node = division->get_section_by_name(target_name);
  if (!node) {
    const std::vector<std::string> names = _list_section_and_paragraph_names(*division);
    _fail(support::py_repr(parts[1]) + " not found in " + div_name + " division. Available: " +
          (names.empty() ? std::string("(none)") : support::join(names, ", ")));
  }
  if (parts.size() == 2) return node->to_dict();

  const std::string level3 = support::upper(parts[2]);
  auto* section = dynamic_cast<models::CobolSection*>(node.get());
  if (section != nullptr) {
    if (auto paragraph = section->get_paragraph_by_name(level3)) return paragraph->to_dict();
  }
  std::vector<std::shared_ptr<models::statements::CobolStatement>> candidates;
  auto collect = [&](const models::CobolParagraph& paragraph) {
    for (const korvane::NodePtr& s : paragraph.statements) {
      if (auto statement = std::dynamic_pointer_cast<models::statements::CobolStatement>(s))
        candidates.push_back(statement);
    }
  };
  if (auto* paragraph = dynamic_cast<models::CobolParagraph*>(node.get())) {
    collect(*paragraph);
  } else if (section != nullptr) {
    for (const auto& paragraph : section->paragraphs) collect(*paragraph);
  }
  Json matches = Json::array();
  std::set<std::string> kinds;
  for (const auto& statement : candidates) {
    kinds.insert(statement->statement_type);
    if (support::upper(statement->statement_type.view()) == level3)
      matches.push_back(statement->to_dict());
  }
  if (!matches.empty()) return matches;

  std::vector<std::string> hints;
  if (!kinds.empty()) {
    hints.push_back("statement types: " +
                    support::join(std::vector<std::string>(kinds.begin(), kinds.end()), ", "));
  }
  if (section != nullptr && !section->paragraphs.empty()) {
    std::vector<std::string> names;
    for (const auto& paragraph : section->paragraphs) names.push_back(paragraph->paragraph_name);
    hints.push_back("paragraphs: " + support::join(names, ", "));
  }
  _fail("No " + support::py_repr(parts[2]) + " found in " + support::py_repr(parts[1]) +
        ". Available: " + (hints.empty() ? std::string("(none)") : support::join(hints, "; ")));
}

// --- The parse command ----------------------------------------------------------------------

void _build_parse_parser(SubParsers& subparsers) {
  ArgumentParser& p = subparsers.add_parser(
      "parse", "Parse a COBOL source file to AST JSON",
      "Examples:\n  korvane parse program.cbl\n  korvane parse program.cbl --errors --stats -o "
      "ast.json",
      true);
  if (p.placeholder()) return;
  p.add_argument({"file"}).help("Path to the COBOL source file");
  p.add_argument({"path"})
      .nargs(support::ArgNargs::Optional)
      .help("Dot-separated AST path (e.g., procedure.MAIN-LOGIC.display)");
  _add_parse_options(p);
  p.add_argument({"--errors"})
      .action(support::ArgAction::StoreTrue)
      .help("Include parse errors and warnings in output");
  p.add_argument({"--stats"})
      .action(support::ArgAction::StoreTrue)
      .help("Include parse statistics in output");
  p.add_argument({"--find-type"})
      .metavar("NODE_TYPE")
      .help("Find all AST nodes of the given type (e.g., MoveStatement)");
  _add_profiling_args(p);
  p.set_defaults_func(_cmd_parse);
}

void _cmd_parse(const Namespace& args) {
  // Checked before the parse: an empty type would match nothing.
  if (const std::optional<std::string> find_type = args.text("find_type");
      find_type && support::strip(*find_type).empty())
    _usage_fail("--find-type needs a node type name");
  // Named references, not a structured binding: the writer lambda below
  // captures them.
  auto parsed = _do_parse(args);
  frontend::ParseResult& result = parsed.first;
  std::optional<frontend::ProfilingResult>& prof = parsed.second;
  // The parse command's profile is the parse's; the writing is not in it.
  if (prof) prof = _finish_profile();
  const std::string file = args.text_or("file", "");
  _fail_unless_parsed(result, file);
  const models::CobolProgram& program = *result.ast;
  const ProgramIdentity identity = identity_of(program);
  const bool compact = args.flag("compact");
  const std::optional<std::string> output = args.text("output");

  if (const std::optional<std::string> find_type = present(args, "find_type")) {
    Json doc = _identification(args, &identity);
    doc["node_type"] = *find_type;
    const std::vector<korvane::ASTNode*> found = program.find_all_by_type(*find_type);
    // Each match is written with its whole subtree, so matches nested in
    // one another (the terms of a very long condition) repeat each other:
    // past a bound no real program reaches, refuse instead of running out
    // of memory. The count stops at the bound, so it costs no more.
    constexpr std::size_t kMaxMatchNodes = 20'000'000;
    std::size_t written = 0;
    std::vector<const korvane::ASTNode*> pending;
    for (const korvane::ASTNode* node : found) {
      pending.assign(1, node);
      while (!pending.empty() && written <= kMaxMatchNodes) {
        const korvane::ASTNode* at = pending.back();
        pending.pop_back();
        ++written;
        for (const korvane::NodePtr& child : at->children())
          if (child) pending.push_back(child.get());
      }
      if (written > kMaxMatchNodes)
        _fail("--find-type " + *find_type + ": the " + std::to_string(found.size()) +
              " matches hold more than " + std::to_string(kMaxMatchNodes) +
              " nodes with their subtrees; choose a narrower type or a --path");
    }
    Json matches = Json::array();
    for (const korvane::ASTNode* node : found) matches.push_back(node->to_dict());
    doc["matches"] = std::move(matches);
    if (prof) doc["profiling"] = prof->to_dict();
    _json_out(doc, compact, output);
    return;
  }

  const bool with_errors = args.flag("errors");
  const bool with_stats = args.flag("stats");
  // The path's selection is resolved (and may fail) before anything is written.
  std::optional<Json> selected;
  const std::optional<std::string> path = present(args, "path");
  if (path) selected = _resolve_path(program, *path);
  // The document is written as the program is walked: a Json tree of a
  // whole program costs many times the source in memory and time.
  _json_stream_out(compact, output, [&](support::JsonStream& doc) {
    doc.begin_object();
    auto identification = [&] {
      const Json header = _identification(args, &identity);
      for (const auto& [key, value] : header.items()) doc.member(key, value);
    };
    if (path) {
      identification();
      doc.member("path", *path);
      doc.member("result", *selected);
    } else if (with_errors || with_stats) {
      identification();
      doc.key("ast");
      program.write_json(doc, models::SerializationConfig());
    } else {
      doc.member("source_file", file);
      program.write_members(doc, models::SerializationConfig());
    }
    if (with_errors) {
      doc.key("errors");
      doc.begin_array();
      for (const ParseError& e : result.errors) doc.value(e.text());
      doc.end_array();
      doc.member("warnings", result.warnings);
    }
    if (with_stats) doc.member("statistics", frontend::statistics_json(result.statistics));
    if (prof) doc.member("profiling", prof->to_dict());
    doc.end_object();
  });
  keep_program_until_exit(result.ast);
  if (!result.errors.empty()) {
    _write_err("warning: parse of " + file + " completed with " +
               std::to_string(result.errors.size()) +
               " error(s); AST may be incomplete (re-run with --errors to include them in the "
               "JSON output)\n");
    throw CliExit{2};
  }
}

}  // namespace korvane::cli
