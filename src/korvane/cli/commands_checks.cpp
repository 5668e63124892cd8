// The io-sequence, move-type-check and linkage-check commands: parse, run
// one check, emit its report in the shared envelope. None takes profiling
// options.

#include <string>

#include "korvane/analysis/io_sequence.hpp"
#include "korvane/analysis/linkage_check.hpp"
#include "korvane/analysis/move_type_check.hpp"
#include "korvane/cli/commands.hpp"
#include "korvane/cli/commands_internal.hpp"

namespace korvane::cli {

namespace {

template <class Report>
void emit(const Report& report, const Namespace& args, const models::CobolProgram& program) {
  const ProgramIdentity identity{program.program_name};
  _emit_report(report.to_dict(), args, nullptr, &identity);
}

}  // namespace

void _cmd_io_order(const Namespace& args) {
  auto [program, prof] = _parse_or_fail(args);
  _warn_programs_left_out(args, "io-sequence", *program);
  analysis::IOSequenceAnalyzer analyzer;
  const analysis::IOSequenceReport report = analyzer.analyze(*program);
  if (analyzer.budget_exhausted()) {
    support::TextSink& err = *console().err;
    err.write("warning: " + args.text_or("file", "") + ": the I/O walk stopped after " +
              std::to_string(analysis::IOSequenceAnalyzer::kStepBudget) +
              " statements; the report holds what was found so far\n");
    err.flush();
  }
  emit(report, args, *program);
}

void _cmd_move_type_check(const Namespace& args) {
  auto [program, prof] = _parse_or_fail(args);
  _warn_programs_left_out(args, "move-type-check", *program, true);
  analysis::MoveTypeChecker checker;
  emit(checker.check(*program), args, *program);
}

void _cmd_linkage_check(const Namespace& args) {
  auto [program, prof] = _parse_or_fail(args);
  _warn_programs_left_out(args, "linkage-check", *program, true);
  analysis::LinkageChecker checker;
  emit(checker.check(*program), args, *program);
}

}  // namespace korvane::cli
