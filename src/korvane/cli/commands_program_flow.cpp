// The `program-flow` command.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane/analysis/dynamic_calls.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/cli/commands_internal.hpp"
#include "korvane/generators/flowchart.hpp"

namespace korvane::cli {

void _build_program_flow_parser(SubParsers& subparsers) {
  ArgumentParser& p = subparsers.add_parser(
      "program-flow", "Display program control flow graph (paragraphs, PERFORM, GO TO, CALL)",
      "Examples:\n  korvane program-flow program.cbl\n  korvane program-flow program.cbl --format "
      "mermaid",
      true);
  if (p.placeholder()) return;
  p.add_argument({"file"}).help("Path to the COBOL source file");
  p.add_argument({"--format"})
      .choices({"json", "mermaid", "dot"})
      .default_value(std::string("json"))
      .metavar("FORMAT")
      .help("Output format: json (default), mermaid (Mermaid flowchart), or dot (Graphviz DOT)");
  _add_parse_options(p);
  _add_profiling_args(p);
  p.set_defaults_func(_cmd_program_flow);
}

void _cmd_program_flow(const Namespace& args) {
  const analysis::program_flow::ProgramFlowAnalyzer analyzer;
  auto [program, prof] = _parse_or_fail(args);
  const std::string format = args.text_or("format", "json");
  if (format == "json") {
    // Each program of the file its own graph.
    _emit_program_reports(args, prof ? &*prof : nullptr, *program, false,
                          ProgramReport([&analyzer](models::CobolProgram& each) -> ProgramMembers {
                            auto report =
                                std::make_shared<const analysis::program_flow::ProgramFlowReport>(
                                    analyzer.analyze(each));
                            return [report](support::JsonSink& doc) { report->write_members(doc); };
                          }));
    return;
  }
  // A chart draws every program of the file, each in a frame of its own:
  // the first, those nested in it, then each later one with its own.
  std::vector<analysis::program_flow::ProgramFlowReport> reports;
  std::vector<int> depths;
  std::vector<const models::CobolProgram*> charted_programs;
  std::vector<std::pair<models::CobolProgram*, int>> pending;
  // The values the tracker finds over the whole file for the dynamic CALLs,
  // as `analyze` lists them: a CALL whose values name programs of the chart
  // is drawn into their frames.
  analysis::DynamicCallAnalyzer().analyze_file(program.get());
  for (auto it = program->sibling_programs.rbegin(); it != program->sibling_programs.rend(); ++it)
    if (*it) pending.emplace_back(it->get(), 0);
  pending.emplace_back(program.get(), 0);
  while (!pending.empty()) {
    auto [each, depth] = pending.back();
    pending.pop_back();
    reports.push_back(analyzer.analyze(*each));
    depths.push_back(depth);
    charted_programs.push_back(each);
    for (auto it = each->contained_programs.rbegin(); it != each->contained_programs.rend(); ++it)
      if (*it) pending.emplace_back(it->get(), depth + 1);
  }
  std::vector<generators::FlowchartProgram> charted;
  for (std::size_t i = 0; i < reports.size(); ++i)
    charted.push_back({&reports[i], depths[i], charted_programs[i]});
  const std::optional<std::string> output = args.text("output");
  if (prof) {
    support::TextSink& err = *console().err;
    err.write(
        "warning: --profile metrics are only included in --format json output; ignoring for "
        "--format " +
        format + "\n");
    err.flush();
  }
  // The profile (and its dump) is finished before the chart is written: a
  // dump that fails then leaves the -o file as it was.
  if (prof) _finish_profile();
  if (format == "mermaid") {
    _text_out(
        generators::MermaidFlowchartGenerator().generate(charted, generators::FlowchartOptions{}),
        output);
  } else {
    _text_out(generators::DotFlowchartGenerator().generate(charted, generators::FlowchartOptions{}),
              output);
  }
}

}  // namespace korvane::cli
