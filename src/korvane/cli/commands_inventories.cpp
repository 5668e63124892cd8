// The `language-env` and `ims-dli` commands.

#include <string>

#include "korvane/analysis/dynamic_calls.hpp"
#include "korvane/analysis/ims_dli.hpp"
#include "korvane/analysis/language_env.hpp"
#include "korvane/cli/commands_internal.hpp"

namespace korvane::cli {

// Registers and runs two inventory commands that parse one file and report on each program in it.
// The builders bind a command name to its handler; the handler takes the tree from _parse_or_fail,
// which ends the run if no program was built, and gives _emit_program_reports a callback that
// analyses one program per call. Both pass `covers_nested` as true, so nested programs get no
// "contained_programs" entries.
void _build_language_env_parser(SubParsers& subparsers) {
  _build_analyzer_parser(
      subparsers, "language-env",
      "Detect COBOL intrinsic functions and IBM Language Environment service calls",
      _cmd_language_env, "  korvane language-env program.cbl");
}

void _build_ims_dli_parser(SubParsers& subparsers) {
  _build_analyzer_parser(subparsers, "ims-dli",
                         "Extract IMS DLI segment references from CBLTDLI/AIBTDLI/CEETDLI calls",
                         _cmd_ims_dli, "  korvane ims-dli program.cbl");
}

void _cmd_language_env(const Namespace& args) {
  auto [ast, prof] = _parse_or_fail(args);
  // The service inventory reads the dynamic CALL targets this pass stores,
  // over the whole file at once (EXTERNAL items are shared).
  analysis::DynamicCallAnalyzer().analyze_file(ast.get());
  // The profile argument is null because the command is registered with profiling left off, so
  // `prof` is empty.
  _emit_program_reports(args, nullptr, *ast, true, [](models::CobolProgram& each) {
    return analysis::LanguageEnvironmentAnalyzer().analyze(each).to_dict();
  });
}

void _cmd_ims_dli(const Namespace& args) {
  auto [ast, prof] = _parse_or_fail(args);
  _emit_program_reports(args, nullptr, *ast, true, [](models::CobolProgram& each) {
    // A new analyzer for each program keeps one program's findings out of the next one's report.
    analysis::IMSSegmentAnalyzer analyzer;
    const std::vector<analysis::IMSDLICall> calls = analyzer.analyze(each);
    const std::vector<std::string> segments =
        analysis::IMSSegmentAnalyzer::get_all_segment_names(calls);
    const std::vector<analysis::IMSEntryPoint> entries = analyzer.get_entry_points(each);

    // Starting as an array makes a program without entry points report an empty list.
    Json entry_points = Json::array();
    for (const auto& entry : entries) entry_points.push_back(entry.to_dict());
    Json dli_calls = Json::array();
    for (const auto& call : calls) dli_calls.push_back(call.to_dict());

    Json payload = Json::object();
    payload["is_ims_program"] = each.has_ims();
    payload["entry_points"] = std::move(entry_points);
    payload["dli_call_count"] = calls.size();
    payload["all_segments"] = segments;
    payload["dli_calls"] = std::move(dli_calls);
    return payload;
  });
}

}  // namespace korvane::cli
