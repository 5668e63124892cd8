// The `expand` command: the source with its COPY statements expanded, as the
// expansion record's JSON form.

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "korvane/cli/commands.hpp"
#include "korvane/cli/commands_internal.hpp"
#include "korvane/frontend/parser_source.hpp"
#include "korvane/preprocess/conditional_compilation.hpp"
#include "korvane/preprocess/copybook_expansion.hpp"

namespace korvane::cli {

void _build_expand_parser(SubParsers& subparsers) {
  ArgumentParser& p = subparsers.add_parser(
      "expand", "Expand COPY statements (copybooks)",
      "Example:\n  korvane expand program.cbl --copybook-path ./copybooks", true);
  if (p.placeholder()) return;
  p.add_argument({"file"}).help("Path to the COBOL source file");
  _add_copybook_args(p);
  _add_compact_arg(p);
  p.add_argument({"--max-depth"})
      .type(support::ArgType::Int)
      .default_value(std::int64_t{100})
      .metavar("N")
      .help("Maximum copybook nesting depth (default: 100)");
  _add_define_args(p);
  _add_output_arg(p);
  p.set_defaults_func(_cmd_expand);
}

void _cmd_expand(const Namespace& args) {
  const std::string file = args.text_or("file", "");
  const std::string text = _read_source(file);
  preprocess::ExpansionOptions options;
  // The limit is handed on as given; only its range is fitted to an int.
  options.max_nesting_depth = static_cast<int>(
      std::clamp<std::int64_t>(args.integer_or("max_depth", 100), INT_MIN, INT_MAX));
  // The text and its copybooks are compiled in reading order (a copybook's
  // >>DEFINE holds after its COPY); the warnings of the text's own
  // directives are warning lines on standard error.
  options.process_conditionals = true;
  options.defined_symbols = _parse_defines(args.list("define")).value_or(preprocess::Definitions{});
  std::vector<std::string> directive_warnings;
  options.main_conditional_warnings = &directive_warnings;
  options.source_name = file;
  // The command has no source-format option: the format is detected, as for
  // a parse (on the text as compiled), so free-format text keeps its columns
  // through the expansion.
  const std::string compiled =
      text.find(">>") == std::string::npos
          ? std::string()
          : preprocess::preprocess_conditional_compilation(text, options.defined_symbols);
  // Text that starts in free format is free format for the expansion even
  // when a >>SOURCE directive switches it to fixed later on; the expanded
  // text is then free format throughout (the lines read in fixed format
  // written free), so that it compiles as free format without the
  // copybooks, whatever layout each of them is read in.
  const frontend::SourceFormat format =
      frontend::_decide_source_format(compiled.empty() ? text : compiled, false, std::nullopt);
  options.free_form = !format.normalise || format.start_free;
  options.free_layout_throughout = true;
  // A copybook not found is an error; the rest of the text is still expanded.
  options.go_on_past_missing_copybooks = true;
  const preprocess::CopybookExpansion expansion =
      preprocess::expand_copybooks(text, args.list("copybook_path"), options);
  for (const std::string& w : directive_warnings) _write_err("warning: " + w + "\n");
  if (expansion.missing_copybooks) _fail_at_end(*expansion.missing_copybooks);

  // Written as it is walked; the expanded text can be large.
  _json_stream_out(args.flag("compact"), args.text("output"), [&](support::JsonStream& doc) {
    doc.begin_object();
    doc.member("source_file", file);
    expansion.write_members(doc);
    doc.end_object();
  });
}

}  // namespace korvane::cli
