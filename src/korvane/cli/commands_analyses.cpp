// The reachability and quality commands.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "korvane/analysis/complexity.hpp"
#include "korvane/analysis/dead_code.hpp"
#include "korvane/analysis/dynamic_calls.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/analysis/recursion_check.hpp"
#include "korvane/analysis/technical_debt.hpp"
#include "korvane/analysis/unused_variables.hpp"
#include "korvane/cli/commands_internal.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/support/text.hpp"

namespace korvane::cli {

namespace {

// Callers pass the bare text; the prefix and the line feed are put on here. The channel is looked
// up on each call, so a warning written while `_parse_without_copybook_expansion` has the error
// channel redirected would land in its discard sink.
void warn(const std::string& line) {
  support::TextSink& err = *console().err;
  err.write("warning: " + line + "\n");
  err.flush();
}

}  // namespace

namespace {

// Every program of a file: the first, the programs nested in it, and the
// programs after it with theirs. An explicit stack, as programs may nest
// deeply.
std::vector<models::CobolProgram*> programs_of_file(models::CobolProgram& first) {
  // The pointers borrow from the tree under `first` and hold only while its owner lives.
  std::vector<models::CobolProgram*> out;
  std::vector<models::CobolProgram*> stack;
  // Lists are pushed back to front so that they pop in source order. With A holding B and C, and D
  // after A, the stack starts as D, A; popping A pushes C, then B, and the result is A, B, C, D.
  for (auto it = first.sibling_programs.rbegin(); it != first.sibling_programs.rend(); ++it)
    if (*it) stack.push_back(it->get());
  // Pushed last so that it pops first: the first program and everything nested in it come out
  // before any sibling.
  stack.push_back(&first);
  while (!stack.empty()) {
    models::CobolProgram* at = stack.back();
    stack.pop_back();
    out.push_back(at);
    // Here just the nested programs are followed; siblings are taken from `first` alone.
    for (auto it = at->contained_programs.rbegin(); it != at->contained_programs.rend(); ++it)
      if (*it) stack.push_back(it->get());
  }
  return out;
}

}  // namespace

// Names on the error channel the programs a one-program command does not report on. With A holding
// B, and D after A, the list is "B, D" when `covers_nested` is false and "D" when it is true.
// Programs nested in D are listed in both cases, since `covers_nested` speaks for `program` alone.
void _warn_programs_left_out(const Namespace& args, std::string_view command,
                             const models::CobolProgram& program, bool covers_nested) {
  // Source order: each program before the ones it holds, the programs after
  // it in the file last. An explicit stack, as programs may nest deeply.
  std::vector<std::string> names;
  std::vector<const models::CobolProgram*> stack;
  auto push_all = [&stack](const std::vector<std::shared_ptr<models::CobolProgram>>& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (*it) stack.push_back(it->get());
  };
  // Siblings go on the stack before nested programs, so the nested ones pop first. The loop below
  // keeps the same order for each program it takes off.
  push_all(program.sibling_programs);
  if (!covers_nested) push_all(program.contained_programs);
  while (!stack.empty()) {
    const models::CobolProgram* at = stack.back();
    stack.pop_back();
    names.push_back(at->program_name.empty() ? "(unnamed)" : at->program_name);
    push_all(at->sibling_programs);
    push_all(at->contained_programs);
  }
  // Nothing was left out, as with a file of one program, so no warning is due.
  if (names.empty()) return;
  warn(args.text_or("file", "") + ": " + std::string(command) + " covers program " +
       (program.program_name.empty() ? "(unnamed)" : program.program_name) +
       (covers_nested ? " and the programs nested in it" : "") +
       " only; left out: " + support::join(names, ", "));
}

// Runs `report` on the programs here, in source order, and keeps the results; `write` later just
// puts them out. An analysis that throws therefore does so before `write` has produced any output.
// `covers_nested_` must be set before the first `collect`, which reads it.
ProgramReports::ProgramReports(models::CobolProgram& first, bool covers_nested,
                               const ProgramReport& report)
    : covers_nested_(covers_nested) {
  first_ = collect(first, report);
  for (const auto& sibling : first.sibling_programs)
    if (sibling) siblings_.push_back(collect(*sibling, report));
}

// Recursion as deep as programs nest, which the parser bounds.
ProgramReports::Entry ProgramReports::collect(models::CobolProgram& program,
                                              const ProgramReport& report) const {
  Entry entry;
  // Borrowed, not owned: the parse tree has to outlive this object, as `write_entry` reads the
  // program's name through the pointer.
  entry.program = &program;
  entry.members = report(program);
  // When one report already speaks for the nested programs, `contained` stays empty, and
  // `write_entries` then leaves its key out.
  if (!covers_nested_) {
    for (const auto& inner : program.contained_programs)
      if (inner) entry.contained.push_back(collect(*inner, report));
  }
  return entry;
}

// The first program's members go straight into the object the caller has open, with no object or
// `program_id` of their own; the other programs become entries in the two lists after them.
void ProgramReports::write(support::JsonSink& doc) const {
  first_.members(doc);
  write_entries(doc, "contained_programs", first_.contained);
  write_entries(doc, "sibling_programs", siblings_);
}

void ProgramReports::write_entries(support::JsonSink& doc, support::JsonKey key,
                                   const std::vector<Entry>& entries) {
  // An empty list writes neither key nor array, so the report of a file with a single program
  // consists of that program's members alone.
  if (entries.empty()) return;
  doc.key(key);
  doc.begin_array();
  for (const Entry& entry : entries) write_entry(doc, entry);
  doc.end_array();
}

void ProgramReports::write_entry(support::JsonSink& doc, const Entry& entry) {
  doc.begin_object();
  const std::string& name = entry.program->program_name;
  doc.key("program_id");
  // An unnamed program still gets its `program_id` key, with null as the value, so entries keep
  // one shape.
  if (name.empty()) {
    doc.null_value();
  } else {
    doc.string_value(name);
  }
  entry.members(doc);
  // Calls back into `write_entries`, so the output nests as the programs do, with the inner list
  // after the entry's own members.
  write_entries(doc, "contained_programs", entry.contained);
  doc.end_object();
}

void _emit_program_reports(const Namespace& args, const frontend::ProfilingResult* prof,
                           models::CobolProgram& first, bool covers_nested,
                           const ProgramReport& report) {
  // The analyses run on this line, ahead of the emitting. The lambda below refers to this local,
  // which lives until the emit call has returned.
  const ProgramReports reports(first, covers_nested, report);
  const ProgramIdentity identity{first.program_name};
  _emit_report_members([&](support::JsonSink& doc) { reports.write(doc); }, args, prof, &identity);
}

// Adapts a handler that returns a finished JSON object to the form above, which wants a callable
// that writes members. Each top-level key of the object becomes a member of the program's entry.
void _emit_program_reports(const Namespace& args, const frontend::ProfilingResult* prof,
                           models::CobolProgram& first, bool covers_nested,
                           const std::function<Json(models::CobolProgram&)>& report) {
  _emit_program_reports(args, prof, first, covers_nested,
                        ProgramReport([&report](models::CobolProgram& program) -> ProgramMembers {
                          // The capture runs the analysis now, while `ProgramReports` is
                          // collecting, and the returned callable owns the tree until it is
                          // written.
                          return [data = report(program)](support::JsonSink& doc) {
                            for (const auto& [key, value] : data.items()) {
                              doc.key(key);
                              doc.tree(value);
                            }
                          };
                        }));
}

// --- builders ----------------------------------------------------------------------------

void _build_analyze_parser(SubParsers& subparsers) {
  // The command word must also stand in SUBCOMMANDS: a first word missing from that table gets
  // "parse" put in front and would be taken for a file.
  _build_analyzer_parser(subparsers, "analyze", "Analyze dynamic CALL targets in COBOL source",
                         _cmd_analyze, "  korvane analyze program.cbl", true);
}

void _build_dead_code_parser(SubParsers& subparsers) {
  _build_analyzer_parser(subparsers, "dead-code",
                         "Detect unreferenced paragraphs/sections (dead code)", _cmd_unreached,
                         "  korvane dead-code program.cbl", true);
}

void _build_recursion_check_parser(SubParsers& subparsers) {
  _build_analyzer_parser(
      subparsers, "recursion-check",
      "Detect PERFORM/GO TO cycles and self-recursive CALLs that risk an infinite loop",
      _cmd_recursion_check, "  korvane recursion-check program.cbl", true);
}

void _build_complexity_parser(SubParsers& subparsers) {
  _build_analyzer_parser(subparsers, "complexity",
                         "Compute per-paragraph cyclomatic complexity and maintainability metrics",
                         _cmd_complexity, "  korvane complexity program.cbl", true);
}

void _build_health_parser(SubParsers& subparsers) {
  _build_analyzer_parser(subparsers, "health",
                         "Compute a composite technical-debt score (complexity, redundancy, "
                         "control-flow smells, size) with a top-offenders breakdown",
                         _cmd_health, "  korvane health program.cbl", true);
}

void _build_unused_variables_parser(SubParsers& subparsers) {
  ArgumentParser& p = subparsers.add_parser(
      "unused-variables", "Detect DATA DIVISION items never referenced in PROCEDURE DIVISION",
      "Examples:\n  korvane unused-variables program.cbl\n  korvane unused-variables program.cbl "
      "--copybook-path ./copybooks --exclude-copybook-variables",
      true);
  // A placeholder gets neither arguments nor a handler.
  if (p.placeholder()) return;
  p.add_argument({"file"}).help("Path to the COBOL source file");
  _add_parse_options(p);
  _add_profiling_args(p);
  // Read back in `_cmd_unused_variables` under the name `exclude_copybook_variables`.
  p.add_argument({"--exclude-copybook-variables"})
      .action(support::ArgAction::StoreTrue)
      .help(
          "Exclude unused items that originated from an expanded COPY statement. Only takes "
          "effect together with --copybook-path (copybook origin is determined by diffing "
          "declared items against an unexpanded parse of the same source); a no-op otherwise, "
          "with a warning on stderr.");
  p.set_defaults_func(_cmd_unused_variables);
}

// --- handlers ----------------------------------------------------------------------------

void _cmd_analyze(const Namespace& args) {
  // `program` keeps the tree alive for the whole handler; the report entries and the nodes found
  // below point into it.
  auto [program, prof] = _parse_or_fail(args);
  // The tracker reads the whole file once: what one program moves into an
  // EXTERNAL item reaches the CALLs of that item in the others.
  analysis::DynamicCallAnalyzer().analyze_file(program.get());
  // Each program of the file its own list: the CALLs of a program with
  // those nested in it.
  const ProgramReport report = [](models::CobolProgram& each) -> ProgramMembers {
    // Starts as an array, not null, so a program without CALLs reports an empty `calls` list.
    Json calls = Json::array();
    for (const korvane::ASTNode* node : each.find_all_by_type("CallStatement")) {
      const auto* call = dynamic_cast<const models::statements::CallStatement*>(node);
      if (call == nullptr) continue;
      Json entry = Json::object();
      // A CALL with no recorded target is still listed, with null as its name.
      entry["called_program"] = call->called_program ? Json(*call->called_program) : Json(nullptr);
      entry["is_dynamic"] = call->is_dynamic();
      // A static CALL ends up with just `called_program` and `is_dynamic`; the value list belongs
      // to dynamic ones.
      if (call->is_dynamic()) {
        entry["possible_values"] = call->possible_values();
        // The metadata may be absent or of another type, so it is checked before it is read as a
        // boolean. The key is written just when the flag is true; a missing key means the list was
        // not marked incomplete.
        const Json incomplete = call->get_metadata("possible_values_incomplete");
        if (incomplete.is_boolean() && incomplete.get<bool>())
          entry["possible_values_incomplete"] = true;
      }
      calls.push_back(std::move(entry));
    }
    return [calls = std::move(calls)](support::JsonSink& doc) { doc.member("calls", calls); };
  };
  // Passes true for `covers_nested`, as each list already holds the CALLs of nested programs;
  // separate entries for those would repeat them.
  _emit_program_reports(args, prof ? &*prof : nullptr, *program, true, report);
}

void _cmd_unreached(const Namespace& args) {
  auto [program, prof] = _parse_or_fail(args);
  // Passes false, so each nested program is analysed by itself and gets its own entry under
  // `contained_programs`.
  _emit_program_reports(args, prof ? &*prof : nullptr, *program, false,
                        [](models::CobolProgram& each) {
                          return analysis::DeadCodeAnalyzer().analyze(each).to_dict();
                        });
}

void _cmd_recursion_check(const Namespace& args) {
  auto [program, prof] = _parse_or_fail(args);
  // One reading of the file gives every program's dynamic CALLs their
  // values; each program's check reads them from there.
  analysis::DynamicCallAnalyzer().analyze_file(program.get());
  // Built once from the file's first program, after the dynamic CALLs have their values, and
  // shared by the checks of all its programs. The lambda may hold it by reference because the
  // reports are collected before the emit call returns.
  const analysis::RecursionRiskAnalyzer recursion(*program);
  _emit_program_reports(args, prof ? &*prof : nullptr, *program, false,
                        [&recursion](models::CobolProgram& each) {
                          // Kept in a local because the check takes its address; the result is
                          // turned into JSON before the local goes away.
                          const analysis::program_flow::ProgramFlowReport flow_report =
                              analysis::program_flow::ProgramFlowAnalyzer().analyze(each);
                          return recursion.analyze(each, &flow_report).to_dict();
                        });
}

void _cmd_complexity(const Namespace& args) {
  auto [program, prof] = _parse_or_fail(args);
  _emit_program_reports(args, prof ? &*prof : nullptr, *program, false,
                        [](models::CobolProgram& each) {
                          return analysis::ComplexityAnalyzer().analyze(each).to_dict();
                        });
}

void _cmd_health(const Namespace& args) {
  auto [program, prof] = _parse_or_fail(args);
  // As recursion-check: the file's dynamic CALLs read once.
  analysis::DynamicCallAnalyzer().analyze_file(program.get());
  const analysis::RecursionRiskAnalyzer recursion(*program);
  _emit_program_reports(
      args, prof ? &*prof : nullptr, *program, false, [&recursion](models::CobolProgram& each) {
        const analysis::program_flow::ProgramFlowReport flow_report =
            analysis::program_flow::ProgramFlowAnalyzer().analyze(each);
        // The same flow report serves the recursion check and the score, so it is computed once
        // per program, and both results stay alive until the score is JSON.
        const analysis::RecursionRiskReport risks = recursion.analyze(each, &flow_report);
        return analysis::TechnicalDebtAnalyzer()
            .analyze(each, &flow_report, nullptr, nullptr, &risks)
            .to_dict();
      });
}

// Parses the same file again with no copybook folders. The result may hold no tree, which the
// caller has to test.
frontend::ParseResult _parse_without_copybook_expansion(const Namespace& args) {
  // Changes go to a copy: the caller still needs its own arguments for the report and its output.
  Namespace plain = args;
  plain.set("copybook_path", std::vector<std::string>{});
  // The main parse has already done the profiling asked for; this extra one must not profile
  // again.
  plain.set("profile", false);
  plain.set("profile_output", std::monostate{});
  // This parse only tells copybook items apart; its warnings would repeat
  // those of the main parse.
  support::StringSink discard;
  // The destructor puts the old channel back on a normal return and when the parse throws. Without
  // it the console would keep pointing at `discard`, which is gone after this function. Being
  // declared after `discard`, it is destroyed first.
  struct Redirect {
    support::TextSink* saved;
    ~Redirect() { console().err = saved; }
  } redirect{console().err};
  console().err = &discard;
  return _do_parse(plain).first;
}

void _cmd_unused_variables(const Namespace& args) {
  const analysis::UnusedVariableAnalyzer analyzer;
  auto [program, prof] = _parse_or_fail(args);
  const std::vector<std::string> copybook_paths = args.list("copybook_path");
  const bool exclude = args.flag("exclude_copybook_variables");
  // No value means the origin of items is unknown: no copybook folder was given, or the second
  // parse failed. An empty set is different and says that the comparison ran and found no copybook
  // items.
  std::optional<std::unordered_set<std::string>> copybook_names;
  // The second parse depends on the folders, not on the exclude flag, since the set goes to the
  // analyzer in both cases.
  if (!copybook_paths.empty()) {
    const frontend::ParseResult local = _parse_without_copybook_expansion(args);
    // Not fatal: the report is still made from the main parse, with the set left without a value.
    if (!local.ast) {
      warn(args.text_or("file", "") +
           " could not be parsed without copybook expansion; copybook-origin detection disabled");
    } else {
      // Over every program of the file: each report filters its own items
      // through the one set.
      std::unordered_set<std::string> local_names;
      // Names are put in upper case on both sides of the comparison, so a difference in letter
      // case does not make an item look like a copybook one.
      for (models::CobolProgram* each : programs_of_file(*local.ast))
        for (const auto& item : analysis::collect_declared_items(*each))
          local_names.insert(support::upper(item->name));
      // Given a value before the loop, so that finding nothing yields an empty set and not a
      // missing one.
      copybook_names.emplace();
      for (models::CobolProgram* each : programs_of_file(*program)) {
        for (const auto& item : analysis::collect_declared_items(*each)) {
          std::string name = support::upper(item->name);
          // A name counts as a copybook's when the unexpanded source lacks it. If the source
          // declares WS-A and a COPY brings in CB-X, the set is CB-X. A name declared both ways,
          // even in different programs of the file, counts as the source's own.
          if (local_names.count(name) == 0) copybook_names->insert(std::move(name));
        }
      }
    }
  } else if (exclude) {
    // The run goes on and reports everything found; the flag still reaches the analyzer, but with
    // no set of names to filter by.
    warn("--exclude-copybook-variables has no effect without --copybook-path");
  }
  _emit_program_reports(args, prof ? &*prof : nullptr, *program, false,
                        [&](models::CobolProgram& each) {
                          // The analyzer's argument has the opposite sense of the command-line
                          // flag, hence the negation.
                          return analyzer.analyze(each, !exclude, copybook_names).to_dict();
                        });
}

}  // namespace korvane::cli
