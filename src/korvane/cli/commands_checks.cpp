// The io-sequence, move-type-check and linkage-check commands: parse, run
// one check, emit its report in the shared envelope. None takes profiling
// options.

#include <string>
#include <vector>

#include "korvane/analysis/io_sequence.hpp"
#include "korvane/analysis/linkage_check.hpp"
#include "korvane/analysis/move_type_check.hpp"
#include "korvane/cli/commands.hpp"
#include "korvane/cli/commands_internal.hpp"

namespace korvane::cli {

// Runs one analysis over the programs of a source file and sends the resulting reports to the
// output. Each command parses first, then passes _emit_program_reports a callback that turns one
// program into its report's JSON form; the profiling half of the parse result stays unused, and a
// null pointer goes in its place. The linkage check works in two passes, since a program's report
// also draws on the interfaces of the others. The parse result stays in a local for the whole
// call, which the raw program pointers rely on.
void _cmd_io_order(const Namespace& args) {
  auto [program, prof] = _parse_or_fail(args);
  _emit_program_reports(args, nullptr, *program, false, [&args](models::CobolProgram& each) {
    analysis::IOSequenceAnalyzer analyzer;
    const analysis::IOSequenceReport report = analyzer.analyze(each);
    if (analyzer.budget_exhausted()) {
      support::TextSink& err = *console().err;
      err.write("warning: " + args.text_or("file", "") + ": the I/O walk stopped after " +
                std::to_string(analysis::IOSequenceAnalyzer::kStepBudget) +
                " statements; the report holds what was found so far\n");
      err.flush();
    }
    return report.to_dict();
  });
}

void _cmd_move_type_check(const Namespace& args) {
  auto [program, prof] = _parse_or_fail(args);
  _emit_program_reports(args, nullptr, *program, true, [](models::CobolProgram& each) {
    return analysis::MoveTypeChecker().check(each).to_dict();
  });
}

void _cmd_linkage_check(const Namespace& args) {
  auto [program, prof] = _parse_or_fail(args);
  // A CALL of another program of the file is checked against that
  // program's interfaces.
  std::vector<models::CobolProgram*> outermost{program.get()};
  // The first program stays at index 0 and its siblings follow in file order; null entries are
  // skipped, so the loops below can dereference every pointer.
  for (const auto& sibling : program->sibling_programs)
    if (sibling) outermost.push_back(sibling.get());
  // Parallel to outermost: own[i] is the report of outermost[i], so both must be filled in the
  // same order.
  std::vector<analysis::LinkageReport> own;
  // This first pass checks each program alone, just to collect its interfaces. It has to finish
  // before anything is emitted, because an early program may call a later one.
  for (models::CobolProgram* each : outermost)
    own.push_back(analysis::LinkageChecker().check(*each));
  _emit_program_reports(args, nullptr, *program, true, [&](models::CobolProgram& each) {
    analysis::LinkageReport::Interfaces others;
    analysis::LinkageReport::Interfaces modes;
    for (std::size_t i = 0; i < outermost.size(); ++i) {
      // Programs are told apart by address, not by name. With three programs, the second gets the
      // entries of own[0] and own[2]. A program absent from outermost matches nothing here and
      // gets the entries of all of them.
      if (outermost[i] == &each) continue;
      others.insert(others.end(), own[i].entry_interfaces.begin(), own[i].entry_interfaces.end());
      modes.insert(modes.end(), own[i].entry_modes.begin(), own[i].entry_modes.end());
    }
    return analysis::LinkageChecker().check(each, &others, &modes).to_dict();
  });
}

}  // namespace korvane::cli
