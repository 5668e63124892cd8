// The `gen-data` command: synthetic CSV test data from a copybook record.

#include <filesystem>

#include "korvane/cli/commands_internal.hpp"
#include "korvane/generators/data/copybook_data.hpp"
#include "korvane/generators/data/generation_errors.hpp"
#include "korvane/support/csv.hpp"
#include "korvane/support/files.hpp"

namespace korvane::cli {

using generators::data::CopybookDataGenerator;
using generators::data::CopybookLayoutError;
using generators::data::DataGeneratorOptions;
using generators::data::RowStream;

namespace {

// Turns one record of a copybook into synthetic rows, written as CSV or as a JSON description, or
// just lists the records it finds. The command parses the source, picks a record and builds a
// RowStream over it; a writer then pulls one row at a time and passes the text on in pieces, so
// the full set of rows is never held in memory here. The parsed records must outlive the stream,
// and a writer must end with finish(), which commits the file or flushes standard output. Layout
// and option errors end the run through _fail.
void json_out(const Json& doc, bool compact, const std::optional<std::string>& output) {
  _json_out(doc, compact, output);
}

// Text written as it is made, in pieces of a few pages: to standard output,
// or to `path` the way every output file is written (the old file stays
// whole until the text is complete).
class StreamedOutput {
 public:
  // An empty path counts as no path: file_ stays unset, and that alone makes write() and finish()
  // use standard output.
  explicit StreamedOutput(const std::optional<std::string>& path) {
    if (path && !path->empty()) file_.emplace(*path);
  }

  // 64 << 10 is 65536 bytes. It is the point at which a buffer is handed on, not a cap on its
  // size.
  static constexpr std::size_t kPiece = std::size_t{64} << 10;

  // An OutputError from the file ends in _fail_output here and in finish(), so the writers need no
  // handling of their own for it.
  void write(std::string_view bytes) {
    if (!file_) {
      console().out->write(bytes);
      return;
    }
    try {
      file_->write(bytes);
    } catch (const support::OutputError& e) {
      _fail_output(e);
    }
  }
  // Must be the last call, after all the text is written. Without it a file is never committed,
  // which is what keeps the old one in place when row generation throws halfway.
  void finish() {
    if (!file_) {
      console().out->flush();
      return;
    }
    try {
      file_->commit();
    } catch (const support::OutputError& e) {
      _fail_output(e);
    }
  }

 private:
  std::optional<support::OutputFile> file_;
};

// The rows as CSV (minimal quoting, CR LF), header first, each row written
// as it is made.
void write_csv(RowStream& stream, const std::optional<std::string>& output) {
  StreamedOutput out(output);
  std::string text;
  // Room for one piece and a quarter more, 65536 + 16384 = 81920 bytes, so that the row that
  // crosses the threshold normally fits without growing the string.
  text.reserve(StreamedOutput::kPiece + StreamedOutput::kPiece / 4);
  support::append_csv_row(text, stream.header(), "\r\n");
  // The same row vector is handed to next() each time, and a false result ends the loop. With no
  // rows at all, the output is the header line alone.
  for (std::vector<std::string> row; stream.next(row);) {
    support::append_csv_row(text, row, "\r\n");
    // Tested after a whole row has been appended, so a piece ends at a row boundary and may be
    // longer than kPiece by part of a row.
    if (text.size() >= StreamedOutput::kPiece) {
      out.write(text);
      text.clear();
    }
  }
  // Sends what is left below the threshold. For a small run, such as a few short rows, this is the
  // only write.
  out.write(text);
  out.finish();
}

// {"source_file", "record_name", "seed", "fields", "rows"}, rows as maps
// column -> cell, written as they are made.
void write_description(RowStream& stream, const std::string& file, bool compact,
                       const std::optional<std::string>& output) {
  StreamedOutput out(output);
  std::string text;
  text.reserve(StreamedOutput::kPiece + StreamedOutput::kPiece / 4);
  {
    // The JSON stream writes into text, so the inner block ends its life before the code below
    // appends to that string directly. The second argument is -1 for compact output and 2
    // otherwise.
    support::JsonStream doc(text, compact ? -1 : 2);
    doc.flush_every(StreamedOutput::kPiece, [&](std::string_view piece) { out.write(piece); });
    doc.begin_object();
    doc.member("source_file", file);
    doc.member("record_name", stream.record_name());
    // Taken from the stream rather than from the arguments, since --seed may not have been given;
    // the value shown is the one to pass to repeat the run.
    doc.member("seed", stream.seed());
    doc.key("fields");
    doc.begin_array();
    for (const auto& field : stream.fields()) doc.value(field->to_dict());
    doc.end_array();
    doc.key("rows");
    doc.begin_array();
    const auto& fields = stream.fields();
    for (std::vector<std::string> row; stream.next(row);) {
      doc.begin_object();
      // Cells are matched to columns by position: row[i] belongs to fields[i], so a row must hold
      // a cell for each field.
      for (std::size_t i = 0; i < fields.size(); ++i) doc.member(fields[i]->column, row[i]);
      doc.end_object();
    }
    doc.end_array();
    doc.end_object();
  }
  // Ends the document with a newline, added to whatever the JSON stream has left in the buffer.
  text += '\n';
  out.write(text);
  out.finish();
}

// What the parse of the source reported: an entry it skipped leaves no
// column, so the user is told on standard error.
void warn_parse_messages(const generators::data::CopybookRecords& records,
                         const std::string& file) {
  for (const std::string& message : records.messages)
    _write_err("warning: " + file + ": " + message + "\n");
}

}  // namespace

void _build_gen_data_parser(SubParsers& subparsers) {
  ArgumentParser& p = subparsers.add_parser(
      "gen-data", "Generate synthetic CSV test data from a copybook record layout",
      "Examples:\n  korvane gen-data CUSTOMER.cpy --rows 100 --seed 7 -o out.csv\n  korvane "
      "gen-data CUSTOMER.cpy --list-records",
      true);
  // A placeholder parser gets no arguments and no command function.
  if (p.placeholder()) return;
  p.add_argument({"file"}).help("Path to the copybook (or COBOL source) file");
  p.add_argument({"--rows", "-n"})
      .type(support::ArgType::Int)
      .default_value(std::int64_t{10})
      .metavar("N")
      .help("Number of records to generate (default: 10)");
  // No default is set, here or for --max-occurs, so that the command can tell an option left out
  // from one given as a number.
  p.add_argument({"--seed"})
      .type(support::ArgType::Int)
      .metavar("N")
      .help("RNG seed for reproducible output (default: random, reported in --describe)");
  p.add_argument({"--record"})
      .metavar("NAME")
      .help("Level-01 record to generate from (default: the first in the copybook)");
  p.add_argument({"--list-records"})
      .action(support::ArgAction::StoreTrue)
      .help("List the level-01 records in the copybook and exit");
  p.add_argument({"--describe"})
      .action(support::ArgAction::StoreTrue)
      .help("Emit the resolved layout and rows as JSON instead of CSV");
  p.add_argument({"--header-style"})
      .choices({"short", "path"})
      .default_value(std::string("short"))
      .help("CSV header naming: short field name (default) or dotted record path");
  p.add_argument({"--include-filler"})
      .action(support::ArgAction::StoreTrue)
      .help("Include FILLER items as columns (skipped by default)");
  p.add_argument({"--include-redefines"})
      .action(support::ArgAction::StoreTrue)
      .help("Include REDEFINES fields, which alias bytes another column covers");
  p.add_argument({"--no-expand-occurs"})
      .action(support::ArgAction::StoreTrue)
      .help("Emit only the first occurrence of each OCCURS table");
  p.add_argument({"--max-occurs"})
      .type(support::ArgType::Int)
      .metavar("N")
      .help("Cap the occurrences expanded per OCCURS table");
  p.add_argument({"--no-semantic"})
      .action(support::ArgAction::StoreTrue)
      .help("Disable field-name value heuristics (NAME, CITY, DATE, ...)");
  p.add_argument({"--ignore-values"})
      .action(support::ArgAction::StoreTrue)
      .help("Ignore VALUE clauses and level-88 values when generating");
  p.add_argument({"--unique"})
      .action(support::ArgAction::Append)
      .metavar("FIELD")
      .help("Field whose column must hold distinct values (repeatable)");
  p.add_argument({"--blank-rate"})
      .type(support::ArgType::Float)
      .default_value(0.0)
      .metavar("RATE")
      .help("Fraction of cells (0.0-1.0) to leave blank (default: 0.0)");
  _add_compact_arg(p);
  _add_output_arg(p);
  p.set_defaults_func(_cmd_gen_data);
}

// Listing records returns before the generation options are read, so a bad row count or blank rate
// goes unchecked in that mode. Otherwise the options are built before the copybook is parsed, and
// an option error is therefore reported ahead of a layout error.
void _cmd_gen_data(const Namespace& args) {
  const std::string file = args.text_or("file", "");
  const std::string source = _read_source(file);
  const bool compact = args.flag("compact");
  const std::optional<std::string> output = args.text("output");

  if (args.flag("list_records")) {
    // Declared outside the try block because the warnings and the list below still need it once
    // parsing has succeeded.
    generators::data::CopybookRecords records;
    try {
      records = generators::data::parse_copybook_records(source, file);
    } catch (const CopybookLayoutError& e) {
      _fail(e.what());
    }
    warn_parse_messages(records, file);
    Json list = Json::array();
    for (const auto& r : records.records) {
      Json entry = Json::object();
      entry["name"] = r->name;
      entry["level"] = r->level;
      entry["size"] = r->calculate_size();
      list.push_back(std::move(entry));
    }
    Json doc = Json::object();
    doc["source_file"] = file;
    doc["records"] = std::move(list);
    json_out(doc, compact, output);
    return;
  }

  DataGeneratorOptions::Params params;
  params.rows = args.integer_or("rows", 10);
  // Gives an empty optional when the option is absent or does not hold an integer. Zero is kept as
  // a real value: --seed 0 yields 0, not "none given".
  auto given_int = [&](const char* dest) -> std::optional<std::int64_t> {
    if (!args.has(dest)) return std::nullopt;
    const auto* v = std::get_if<std::int64_t>(&args.get(dest));
    return v ? std::optional<std::int64_t>(*v) : std::nullopt;
  };
  params.seed = given_int("seed");
  params.include_filler = args.flag("include_filler");
  params.include_redefines = args.flag("include_redefines");
  // The command line names the exception while the parameter names the behaviour, so the flag is
  // inverted; the same goes for the three switches on values and semantic hints below.
  params.expand_occurs = !args.flag("no_expand_occurs");
  params.max_occurs = given_int("max_occurs");
  // One flag drives both settings: --ignore-values turns off VALUE clauses and level-88 condition
  // values together.
  params.respect_values = !args.flag("ignore_values");
  params.use_condition_values = !args.flag("ignore_values");
  params.semantic_hints = !args.flag("no_semantic");
  params.header_style = args.text_or("header_style", "short");
  params.unique_fields = args.list("unique");
  params.blank_rate = args.real("blank_rate").value_or(0.0);
  // An optional, so that the options can be built inside the try block and still be used after it.
  std::optional<DataGeneratorOptions> options;
  try {
    options = DataGeneratorOptions::make(params);
  } catch (const std::exception& e) {
    _fail(e.what());
  }

  // The records stay alive while their rows are made.
  generators::data::CopybookRecords records;
  // Declared after records, and so destroyed before them; swapping the two would let the records
  // go first.
  std::optional<RowStream> stream;
  try {
    // The try block spans the writing as well as the parsing, because rows are made while they are
    // written and an error can come from any of them. By then earlier pieces may already be on
    // standard output, whereas an output file is left uncommitted.
    records = generators::data::parse_copybook_records(source, file);
    // Issued before the record is selected, so the user sees which entries were skipped even when
    // the selection then fails.
    warn_parse_messages(records, file);
    stream.emplace(CopybookDataGenerator::_select_record(records, args.text("record"), file),
                   *options);
    if (args.flag("describe")) {
      write_description(*stream, file, compact, output);
    } else {
      write_csv(*stream, output);
    }
  } catch (const CopybookLayoutError& e) {
    _fail(e.what());
  } catch (const generators::data::UniqueValuesExhausted& e) {
    _fail(e.what());
  }
}

}  // namespace korvane::cli
