// The `program-flow` command.

#include <memory>
#include <optional>
#include <string>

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
  // A chart draws one program.
  _warn_programs_left_out(args, "program-flow", *program);
  const analysis::program_flow::ProgramFlowReport report = analyzer.analyze(*program);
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
        generators::MermaidFlowchartGenerator().generate(report, generators::FlowchartOptions{}),
        output);
  } else {
    _text_out(generators::DotFlowchartGenerator().generate(report, generators::FlowchartOptions{}),
              output);
  }
}

}  // namespace korvane::cli
