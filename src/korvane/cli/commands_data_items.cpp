// The `data-items` command: the byte layout of every record of the program.

#include "korvane/cli/commands_internal.hpp"
#include "korvane/generators/data/byte_positions.hpp"

namespace korvane::cli {

void _build_data_items_parser(SubParsers& subparsers) {
  _build_analyzer_parser(subparsers, "data-items",
                         "Compute byte offset, byte length, REDEFINES chains, and level-88 "
                         "condition values for every data item in the program",
                         _cmd_field_model, "  korvane data-items program.cbl", true);
}

void _cmd_field_model(const Namespace& args) {
  // Named references, not a structured binding: the writer lambda captures
  // them.
  auto parsed = _parse_or_fail(args);
  const std::shared_ptr<models::CobolProgram>& ast = parsed.first;
  const std::optional<frontend::ProfilingResult>& prof = parsed.second;
  const ProgramIdentity identity{ast->program_name};
  // Each program of the file its own records, written record by record as
  // the layout is walked, as `parse` writes.
  const ProgramReports reports(*ast, false, [](models::CobolProgram& each) -> ProgramMembers {
    return
        [&each](support::JsonSink& doc) { generators::data::write_program_field_model(each, doc); };
  });
  _json_stream_out(args.flag("compact"), args.text("output"), [&](support::JsonStream& doc) {
    doc.begin_object();
    const Json header = _identification(args, &identity);
    for (const auto& [key, value] : header.items()) doc.member(key, value);
    reports.write(doc);
    if (prof) {
      // Finished here, so that the profile takes in the layout walk.
      const std::optional<frontend::ProfilingResult> finished = _finish_profile();
      doc.member("profiling", (finished ? *finished : *prof).to_dict());
    }
    doc.end_object();
  });
}

}  // namespace korvane::cli
