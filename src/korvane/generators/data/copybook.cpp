/*
 * Turns COBOL copybook text into rows of generated field values and writes them as JSON or CSV.
 * Text is read with its line ends evened out, parsed into level-01 or 77 records, narrowed to one
 * record, flattened to fields, then filled row by row. A bare fragment is first wrapped in a
 * minimal program so that the parser gets a whole one. Throughout a dataset, value k of a row
 * belongs to field k, which the header and both output forms rely on. Layout trouble raises
 * CopybookLayoutError; file trouble raises filesystem_error.
 */
#include "korvane/generators/data/copybook.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "korvane/generators/data/errors.hpp"
#include "korvane/generators/data/value_factory.hpp"
#include "korvane/parser.hpp"
#include "korvane/support/csv.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/random.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

namespace {

// Seven leading blanks put each header in column 8, where fixed-form COBOL text starts; a fragment
// placed between head and tail must keep to the same columns.
const char* kWrapperHead =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. COPYBOOK-LAYOUT.\n"
    "       DATA DIVISION.\n"
    "       WORKING-STORAGE SECTION.\n";
const char* kWrapperTail =
    "       PROCEDURE DIVISION.\n"
    "           CONTINUE.\n";

// Ends a line at each break character, dropping the break itself. Empty lines in the middle are
// kept, but a final break adds none: "A\n\nB\n" gives "A", "" and "B".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\x1c' || c == '\x1d' ||
        c == '\x1e') {
      // CR LF counts as one break; without the skip, each such line would be followed by an empty
      // one.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// A header at the start of some line after blanks only.
bool looks_like_program(const std::string& text) {
  for (const auto& line : split_lines(text)) {
    const auto b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    const std::string up = support::ascii_upper(line.substr(b));
    for (const char* head : {"IDENTIFICATION", "ID"}) {
      const std::string h = head;
      if (up.compare(0, h.size(), h) != 0) continue;
      const auto rest = up.find_first_not_of(" \t", h.size());
      // Requires a gap after the header word. "IDENTIFICATION" also begins with "ID", but there
      // the rest starts right at h.size(), so the shorter word does not match it.
      if (rest != std::string::npos && rest > h.size() && up.compare(rest, 8, "DIVISION") == 0)
        return true;
    }
    if (up.compare(0, 10, "PROGRAM-ID") == 0) return true;
  }
  return false;
}

// One or two digits then a blank or period at column 1: a free-form level.
bool free_form_level(const std::string& line) {
  // Counts up to three digits so that a longer run is told apart: "01 REC" stops at 2 and passes,
  // while the sequence number "000100" stops at 3 and fails.
  std::size_t i = 0;
  while (i < line.size() && i < 3 && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  return i >= 1 && i <= 2 && i < line.size() && (line[i] == ' ' || line[i] == '.');
}

// Tab stops lie every 8 columns, measured on the output so far: after "AB" a tab adds 6 blanks,
// after 8 characters it adds 8.
std::string expand_tabs(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == '\t')
      out.append(8 - out.size() % 8, ' ');
    else
      out += c;
  }
  return out;
}

// Votes line by line on the first six columns: blank or all digits counts as fixed, anything else
// as free. A tie goes to fixed, and blank lines have no vote.
bool looks_fixed_format(const std::string& text) {
  int fixed = 0, free = 0;
  for (const auto& raw : split_lines(text)) {
    const std::string line = expand_tabs(raw);
    if (blank(line)) continue;
    // A single level number in column 1 settles the matter, whatever the other lines say.
    if (free_form_level(line)) return false;
    std::string seq = line.substr(0, 6);
    const auto b = seq.find_first_not_of(" \t\r\n\f\v");
    seq = b == std::string::npos ? "" : seq.substr(b, seq.find_last_not_of(" \t\r\n\f\v") - b + 1);
    if (seq.empty() || seq.find_first_not_of("0123456789") == std::string::npos)
      ++fixed;
    else
      ++free;
  }
  return fixed >= free;
}

std::string wrap_fragment(const std::string& fragment) {
  std::string body;
  if (looks_fixed_format(fragment)) {
    body = fragment;
  } else {
    bool first = true;
    for (const auto& line : split_lines(fragment)) {
      if (!first) body += '\n';
      first = false;
      // Shifts free-form text past the sequence and indicator columns, so "01 REC." starts in
      // column 8.
      if (!blank(line)) body += "       " + line;
    }
  }
  // The tail must start on a line of its own, or its header would run on from the last field.
  if (body.empty() || body.back() != '\n') body += '\n';
  return kWrapperHead + body + kWrapperTail;
}

// Makes a COBOL-style name from the file name: "cust_rec.v2.cpy" loses its last extension and
// becomes "CUST-REC-V2". A run of other characters gives one hyphen, and hyphens at either end are
// cut.
std::string record_stem(const std::string& filename) {
  std::string base = std::filesystem::path(filename).filename().string();
  const auto dot = base.rfind('.');
  // A name whose only dots lead it, such as ".cpy", has no extension to cut and yields "CPY".
  if (dot != std::string::npos && dot > 0 && base.find_first_not_of('.') < dot)
    base = base.substr(0, dot);
  std::string stem;
  for (char c : support::ascii_upper(base)) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (ok)
      stem += c;
    else if (stem.empty() || stem.back() != '-')
      stem += '-';
  }
  while (!stem.empty() && stem.front() == '-') stem.erase(0, 1);
  while (!stem.empty() && stem.back() == '-') stem.pop_back();
  return stem.empty() ? "COPYBOOK" : stem;
}

}  // namespace

// Either throws or returns at least one record; _select_record depends on this when it takes the
// front one.
CopybookRecords parse_copybook_records(const std::string& source, const std::string& filename) {
  if (blank(source)) throw CopybookLayoutError(filename + ": copybook is empty");
  const std::string text = looks_like_program(source) ? source : wrap_fragment(source);
  ParseResult result = parse_cobol(text, filename);
  if (!result.ast) {
    const std::string detail =
        result.errors.empty() ? "no AST produced" : result.errors.front().text();
    throw CopybookLayoutError(filename + ": could not parse copybook (" + detail + ")");
  }
  CopybookRecords out;
  out.program = result.ast;
  std::vector<std::shared_ptr<models::CobolDataItem>> items;
  for (const auto& n : result.ast->find_all_by_type("DataItem"))
    if (auto item = std::dynamic_pointer_cast<models::CobolDataItem>(n)) items.push_back(item);
  // Items listed as a child of another item are not roots; what remains stands at the top of the
  // layout.
  std::set<const models::CobolDataItem*> nested;
  for (const auto& item : items)
    for (const auto* child : item->get_all_children()) nested.insert(child);
  std::vector<std::shared_ptr<models::CobolDataItem>> roots;
  for (const auto& item : items)
    if (!nested.count(item.get())) roots.push_back(item);
  for (const auto& r : roots)
    if ((r->level == 1 || r->level == 77) && !r->is_filler) out.records.push_back(r);
  // One named 01 or 77 record is enough to end here, so loose lower-level items beside it are left
  // out.
  if (!out.records.empty()) return out;
  std::vector<std::shared_ptr<models::CobolDataItem>> orphans;
  // Levels 66, 77 and 88 fall outside this range, so they cannot make up a record by themselves.
  for (const auto& r : roots)
    if (r->level >= 2 && r->level <= 49) orphans.push_back(r);
  if (orphans.empty())
    throw CopybookLayoutError(filename + ": no level-01 record layout found in copybook");
  // Fields without a level-01 parent are gathered, in source order, under a made-up one:
  // "cust.cpy" gives "CUST-RECORD".
  auto record = std::make_shared<models::CobolDataItem>(record_stem(filename) + "-RECORD", 1,
                                                        orphans.front()->location);
  for (const auto& o : orphans) record->add_child(o);
  out.records.push_back(record);
  return out;
}

std::vector<std::string> GeneratedDataset::header() const {
  std::vector<std::string> h;
  for (const auto& f : fields) h.push_back(f->column);
  return h;
}

Json GeneratedDataset::to_dict() const {
  Json d = Json::object();
  d["record_name"] = record_name;
  d["seed"] = seed;
  Json fs = Json::array();
  for (const auto& f : fields) fs.push_back(f->to_dict());
  d["fields"] = std::move(fs);
  Json rs = Json::array();
  for (const auto& row : rows) {
    Json r = Json::object();
    // Stops at the shorter of the two, so a short row leaves out its last columns.
    for (std::size_t i = 0; i < fields.size() && i < row.size(); ++i) r[fields[i]->column] = row[i];
    rs.push_back(std::move(r));
  }
  d["rows"] = std::move(rs);
  return d;
}

std::string GeneratedDataset::to_csv(std::string_view line_end) const {
  std::string out = support::csv_row(header(), line_end);
  // Sized from the first row, so the text grows in few steps.
  if (!rows.empty()) {
    const std::size_t first = out.size();
    support::append_csv_row(out, rows.front(), line_end);
    // Adds an eighth to the first row's length for longer rows: 80 bytes and 101 rows reserve 80 *
    // 100 * 9 / 8 = 9000 more bytes. This is only an estimate; the string still grows if needed.
    out.reserve(out.size() + (out.size() - first) * (rows.size() - 1) * 9 / 8);
    for (std::size_t i = 1; i < rows.size(); ++i) support::append_csv_row(out, rows[i], line_end);
  }
  return out;
}

void GeneratedDataset::write_csv(const std::filesystem::path& path,
                                 std::string_view line_end) const {
  int err = 0;
  if (!support::replace_file_bytes(path.string(), to_csv(line_end), err))
    throw std::filesystem::filesystem_error("cannot write", path,
                                            std::error_code(err, std::generic_category()));
}

GeneratedDataset CopybookDataGenerator::generate_from_file(
    const std::filesystem::path& path, const std::optional<std::string>& record) {
  // Binary mode keeps the platform from translating line ends before the loop below does it.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error(
        "cannot open", path, std::make_error_code(std::errc::no_such_file_or_directory));
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text;
  const std::string raw = ss.str();
  // Both CR LF and a lone CR become one LF: "A\r\nB\rC" turns into "A\nB\nC".
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      text += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      text += raw[i];
    }
  }
  return generate_from_source(text, path.string(), record);
}

GeneratedDataset CopybookDataGenerator::generate_from_source(
    const std::string& source, const std::string& filename,
    const std::optional<std::string>& record) {
  // Must stay a named local: _select_record returns a reference to an item that these records own.
  const auto records = parse_copybook_records(source, filename);
  return generate_from_record(_select_record(records, record, filename));
}

const models::CobolDataItem& CopybookDataGenerator::_select_record(
    const CopybookRecords& records, const std::optional<std::string>& record,
    const std::string& filename) {
  if (!record) return *records.records.front();
  const std::string wanted = support::ascii_upper(*record);
  std::string names;
  for (const auto& r : records.records) {
    // Letter case is ignored and the first match wins, so a later record of the same name cannot
    // be reached by name.
    if (support::ascii_upper(r->name) == wanted) return *r;
    names += (names.empty() ? "" : ", ") + r->name;
  }
  throw CopybookLayoutError(filename + ": record '" + *record + "' not found (available: " + names +
                            ")");
}

GeneratedDataset CopybookDataGenerator::generate_from_record(const models::CobolDataItem& record) {
  auto fields = flatten_record(record, options);
  if (fields.empty())
    throw CopybookLayoutError(
        record.name + ": record has no generatable fields (all FILLER, REDEFINES, or empty)");
  // The seed in use, given or drawn, is stored in the dataset so that the run can be repeated.
  const std::int64_t seed = options.seed ? *options.seed : support::draw_default_seed();
  support::SeededRandom rng(static_cast<std::uint64_t>(seed));
  ValueFactory factory(rng, options);
  GeneratedDataset ds;
  ds.record_name = record.name;
  ds.seed = seed;
  std::vector<ValueFactory::NameHints> hints;
  hints.reserve(fields.size());
  // Worked out once per field, not per row; hints[i] must stay in step with fields[i].
  for (const auto& f : fields) hints.push_back(factory.name_hints(*f));
  const std::int64_t rows = options.rows;
  // A negative row count would become a huge size in the cast; clamped to 0, it gives a dataset
  // with fields and no rows.
  ds.rows.reserve(static_cast<std::size_t>(std::max<std::int64_t>(rows, 0)));
  for (std::int64_t r = 0; r < rows; ++r) {
    std::vector<std::string> row;
    row.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
      row.push_back(factory.value_for(*fields[i], r, hints[i]));
    ds.rows.push_back(std::move(row));
  }
  // Moved only after the loop, which still reads the fields for each value.
  ds.fields = std::move(fields);
  return ds;
}

}  // namespace korvane::generators::data
