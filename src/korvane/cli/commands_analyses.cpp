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

void warn(const std::string& line) {
  support::TextSink& err = *console().err;
  err.write("warning: " + line + "\n");
  err.flush();
}

void emit(const Json& payload, const Namespace& args,
          const std::optional<frontend::ProfilingResult>& prof,
          const models::CobolProgram& program) {
  const ProgramIdentity identity{program.program_name};
  _emit_report(payload, args, prof ? &*prof : nullptr, &identity);
}

}  // namespace

namespace {

// The first program of a file and the programs after it.
std::vector<models::CobolProgram*> programs_of_file(models::CobolProgram& first) {
  std::vector<models::CobolProgram*> out{&first};
  for (const auto& sibling : first.sibling_programs)
    if (sibling) out.push_back(sibling.get());
  return out;
}

}  // namespace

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
  push_all(program.sibling_programs);
  if (!covers_nested) push_all(program.contained_programs);
  while (!stack.empty()) {
    const models::CobolProgram* at = stack.back();
    stack.pop_back();
    names.push_back(at->program_name.empty() ? "(unnamed)" : at->program_name);
    push_all(at->sibling_programs);
    push_all(at->contained_programs);
  }
  if (names.empty()) return;
  warn(args.text_or("file", "") + ": " + std::string(command) + " covers program " +
       (program.program_name.empty() ? "(unnamed)" : program.program_name) +
       (covers_nested ? " and the programs nested in it" : "") +
       " only; left out: " + support::join(names, ", "));
}

// --- builders ----------------------------------------------------------------------------

void _build_analyze_parser(SubParsers& subparsers) {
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
  if (p.placeholder()) return;
  p.add_argument({"file"}).help("Path to the COBOL source file");
  _add_parse_options(p);
  _add_profiling_args(p);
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
  analysis::DynamicCallAnalyzer tracker;
  auto [program, prof] = _parse_or_fail(args);
  // Every program of the file: the first with those nested in it, then the
  // ones after it.
  std::vector<korvane::NodePtr> call_nodes;
  for (models::CobolProgram* each : programs_of_file(*program)) {
    tracker.analyze(each);
    for (korvane::NodePtr& node : each->find_all_by_type("CallStatement"))
      call_nodes.push_back(std::move(node));
  }
  Json calls = Json::array();
  for (const korvane::NodePtr& node : call_nodes) {
    const auto* call = dynamic_cast<const models::statements::CallStatement*>(node.get());
    if (call == nullptr) continue;
    Json entry = Json::object();
    entry["called_program"] = call->called_program ? Json(*call->called_program) : Json(nullptr);
    entry["is_dynamic"] = call->is_dynamic();
    if (call->is_dynamic()) {
      entry["possible_values"] = call->possible_values();
      const Json incomplete = call->get_metadata("possible_values_incomplete");
      if (incomplete.is_boolean() && incomplete.get<bool>())
        entry["possible_values_incomplete"] = true;
    }
    calls.push_back(std::move(entry));
  }
  Json payload = Json::object();
  payload["calls"] = std::move(calls);
  emit(payload, args, prof, *program);
}

void _cmd_unreached(const Namespace& args) {
  analysis::DeadCodeAnalyzer analyzer;
  auto [program, prof] = _parse_or_fail(args);
  _warn_programs_left_out(args, "dead-code", *program);
  emit(analyzer.analyze(*program).to_dict(), args, prof, *program);
}

void _cmd_recursion_check(const Namespace& args) {
  const analysis::program_flow::ProgramFlowAnalyzer flow;
  const analysis::RecursionRiskAnalyzer analyzer;
  auto [program, prof] = _parse_or_fail(args);
  _warn_programs_left_out(args, "recursion-check", *program);
  const analysis::program_flow::ProgramFlowReport flow_report = flow.analyze(*program);
  emit(analyzer.analyze(*program, &flow_report).to_dict(), args, prof, *program);
}

void _cmd_complexity(const Namespace& args) {
  const analysis::ComplexityAnalyzer analyzer;
  auto [program, prof] = _parse_or_fail(args);
  _warn_programs_left_out(args, "complexity", *program);
  emit(analyzer.analyze(*program).to_dict(), args, prof, *program);
}

void _cmd_health(const Namespace& args) {
  const analysis::TechnicalDebtAnalyzer analyzer;
  auto [program, prof] = _parse_or_fail(args);
  _warn_programs_left_out(args, "health", *program);
  emit(analyzer.analyze(*program).to_dict(), args, prof, *program);
}

frontend::ParseResult _parse_without_copybook_expansion(const Namespace& args) {
  Namespace plain = args;
  plain.set("copybook_path", std::vector<std::string>{});
  plain.set("profile", false);
  plain.set("profile_output", std::monostate{});
  // This parse only tells copybook items apart; its warnings would repeat
  // those of the main parse.
  support::StringSink discard;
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
  _warn_programs_left_out(args, "unused-variables", *program);
  const std::vector<std::string> copybook_paths = args.list("copybook_path");
  const bool exclude = args.flag("exclude_copybook_variables");
  std::optional<std::unordered_set<std::string>> copybook_names;
  if (!copybook_paths.empty()) {
    const frontend::ParseResult local = _parse_without_copybook_expansion(args);
    if (!local.ast) {
      warn(args.text_or("file", "") +
           " could not be parsed without copybook expansion; copybook-origin detection disabled");
    } else {
      std::unordered_set<std::string> local_names;
      for (const auto& item : analysis::collect_declared_items(*local.ast))
        local_names.insert(support::upper(item->name));
      copybook_names.emplace();
      for (const auto& item : analysis::collect_declared_items(*program)) {
        std::string name = support::upper(item->name);
        if (local_names.count(name) == 0) copybook_names->insert(std::move(name));
      }
    }
  } else if (exclude) {
    warn("--exclude-copybook-variables has no effect without --copybook-path");
  }
  emit(analyzer.analyze(*program, !exclude, copybook_names).to_dict(), args, prof, *program);
}

}  // namespace korvane::cli
