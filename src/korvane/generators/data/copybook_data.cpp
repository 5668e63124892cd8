#include "korvane/generators/data/copybook_data.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/generators/data/generation_errors.hpp"
#include "korvane/generators/data/value_factory.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/csv.hpp"
#include "korvane/support/decimal.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/random.hpp"
#include "korvane/support/saturate.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

namespace {

const char* kWrapperHead =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. COPYBOOK-LAYOUT.\n"
    "       DATA DIVISION.\n"
    "       WORKING-STORAGE SECTION.\n";
const char* kWrapperTail =
    "       PROCEDURE DIVISION.\n"
    "           CONTINUE.\n";

std::vector<std::string> split_lines(const std::string& text) {
  const auto views = support::splitlines_view(text);
  return std::vector<std::string>(views.begin(), views.end());
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// `word` at `text[i]` in any letter case, ended by a character that
// cannot continue a COBOL word.
bool word_at(std::string_view text, std::size_t i, std::string_view word) {
  if (text.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (std::toupper(static_cast<unsigned char>(text[i + k])) != word[k]) return false;
  }
  const std::size_t end = i + word.size();
  if (end == text.size()) return true;
  const unsigned char next = static_cast<unsigned char>(text[end]);
  return !(std::isalnum(next) || next == '-' || next == '_');
}

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

bool header_at(std::string_view text, std::size_t i) {
  for (const std::string_view head : {std::string_view("IDENTIFICATION"), std::string_view("ID")}) {
    if (!word_at(text, i, head)) continue;
    std::size_t j = skip_space(text, i + head.size());
    if (j == i + head.size() || !word_at(text, j, "DIVISION")) continue;
    j = skip_space(text, j + 8);
    if (j < text.size() && text[j] == '.') return true;
  }
  if (word_at(text, i, "PROGRAM-ID")) {
    const std::size_t j = skip_space(text, i + 10);
    if (j < text.size() && text[j] == '.') return true;
  }
  return false;
}

// A program header at the start of some line, after white space or after a
// fixed-form sequence area (six characters and a blank indicator):
// IDENTIFICATION DIVISION or ID DIVISION followed by a period (the words
// and the period may be on separate lines), or PROGRAM-ID and a period.
bool looks_like_program(const std::string& text) {
  std::size_t line = 0;
  while (line < text.size()) {
    // White space may cross line ends: the header then starts a later line.
    const std::size_t i = skip_space(text, line);
    if (i >= text.size()) break;
    if (header_at(text, i)) return true;
    const std::size_t start =
        text.rfind('\n', i) == std::string::npos ? 0 : text.rfind('\n', i) + 1;
    const std::size_t end = text.find('\n', start);
    const std::size_t width = (end == std::string::npos ? text.size() : end) - start;
    if (width > 7 && text[start + 6] == ' ' && text.find('\t', start) >= start + 6) {
      const std::size_t k = skip_space(text, start + 7);
      if (k < text.size() && header_at(text, k)) return true;
    }
    if (end == std::string::npos) break;
    line = end + 1;
  }
  return false;
}

// Up to five blanks, then one or two digits and a blank or period: a level
// number that starts in the sequence area, which only free form can have.
bool free_form_level(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && i < 5 && line[i] == ' ') ++i;
  const std::size_t digits = i;
  while (i < line.size() && i - digits < 3 && std::isdigit(static_cast<unsigned char>(line[i])))
    ++i;
  const std::size_t n = i - digits;
  return n >= 1 && n <= 2 && i < line.size() && (line[i] == ' ' || line[i] == '.');
}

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

bool looks_fixed_format(const std::string& text) {
  int fixed = 0, free = 0;
  for (const auto& raw : split_lines(text)) {
    const std::string line = expand_tabs(raw);
    if (blank(line)) continue;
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
      if (!blank(line)) body += "       " + line;
    }
  }
  if (body.empty() || body.back() != '\n') body += '\n';
  return kWrapperHead + body + kWrapperTail;
}

std::string record_stem(const std::string& filename) {
  std::string base = std::filesystem::path(filename).filename().string();
  const auto dot = base.rfind('.');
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

// The records of the DATA DIVISION that holds `record` (every section),
// or `record` alone: a table in one record may take its count from a field
// of another.
std::vector<const models::CobolDataItem*> records_beside(const models::CobolDataItem& record) {
  std::vector<const models::CobolDataItem*> out;
  const korvane::ASTNode* section = record.parent();
  const korvane::ASTNode* division = section ? section->parent() : nullptr;
  auto add_records = [&out](const korvane::ASTNode& holder) {
    for (const auto& child : holder.children())
      if (const auto* item = dynamic_cast<const models::CobolDataItem*>(child.get()))
        out.push_back(item);
  };
  if (division) {
    for (const auto& child : division->children()) add_records(*child);
  } else if (section) {
    add_records(*section);
  }
  if (std::find(out.begin(), out.end(), &record) == out.end()) out.push_back(&record);
  return out;
}

// A record copybook written for COPY ... REPLACING ==:TAG:== BY ==...==
// holds names such as :TAG:-CUST-ID, which the compiler only ever sees
// after the replacement. Read alone, each :TAG: becomes TAG, so the field
// keeps a name its users recognise (TAG-CUST-ID) rather than falling apart
// at the colons. The two colons move as blanks to the end of the word, so
// every later character of the line, a fixed-form sequence area too, keeps
// its column; in fixed form they go in before column 73 at the latest, so
// no sequence-area character slips into the program text. Literals are left
// alone ('HH:MM:SS').
bool tag_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

std::string join_replacing_tags(const std::string& text, bool fixed_form) {
  constexpr std::size_t kCodeAreaEnd = 72;
  if (text.find(':') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) line_end = text.size();
    const std::string_view line(text.data() + line_start, line_end - line_start);
    std::string rewritten;
    rewritten.reserve(line.size());
    std::size_t pending = 0;  // blanks owed at the end of the current word
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (pending && fixed_form && i == kCodeAreaEnd) {
        rewritten.append(pending, ' ');
        pending = 0;
      }
      if (quote) {
        if (c == quote) quote = 0;
        rewritten += c;
        continue;
      }
      if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == ':') {
        std::size_t j = i + 1;
        while (j < line.size() && tag_char(line[j])) ++j;
        if (j > i + 1 && j < line.size() && line[j] == ':' && (!fixed_form || j < kCodeAreaEnd)) {
          rewritten.append(line.substr(i + 1, j - i - 1));
          pending += 2;
          i = j;
          continue;
        }
      } else if (pending && (c == ' ' || c == '\t' || c == '\r')) {
        rewritten.append(pending, ' ');
        pending = 0;
      }
      rewritten += c;
    }
    rewritten.append(pending, ' ');
    out += rewritten;
    if (line_end < text.size()) out += '\n';
    line_start = line_end + 1;
  }
  return out;
}

// `message` with each number after `word` it cites ("line 7", "column 8")
// made smaller by `by`: a fragment is parsed in a wrapper, whose lines and
// margin come before the fragment's own.
std::string unwrapped(const std::string& message, std::string_view word, std::int64_t by) {
  if (by == 0) return message;
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = message.find(word, at)) != std::string::npos;) {
    const std::size_t digits = found + word.size();
    std::size_t end = digits;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
    out.append(message, at, digits - at);
    const std::string number = message.substr(digits, end - digits);
    const std::optional<std::int64_t> value =
        number.empty() ? std::nullopt : support::read_saturating_int(number);
    out += value && *value > by ? std::to_string(*value - by) : number;
    at = end;
  }
  out.append(message, at, std::string::npos);
  return out;
}

}  // namespace

CopybookRecords parse_copybook_records(const std::string& source, const std::string& filename) {
  if (blank(source)) throw CopybookLayoutError(filename + ": copybook is empty");
  const bool program = looks_like_program(source);
  const std::string text =
      program ? source : wrap_fragment(join_replacing_tags(source, looks_fixed_format(source)));
  // A COPY inside the copybook names a member beside it: expanded from the
  // copybook's own folder, or refused; its fields are never dropped.
  std::string folder = std::filesystem::path(filename).parent_path().string();
  if (folder.empty()) folder = ".";
  frontend::ParseResult result;
  try {
    result = frontend::parse_cobol_with_expansion(text, filename, {folder});
  } catch (const preprocess::CopybookNotFoundError& e) {
    throw CopybookLayoutError(filename + ": copybook " + e.member_name +
                              " named by its COPY statement not found in " + folder);
  } catch (const preprocess::CopybookError& e) {
    throw CopybookLayoutError(filename + ": cannot expand its COPY statements (" +
                              std::string(e.what()) + ")");
  }
  if (!result.ast) {
    const std::string detail =
        result.errors.empty() ? "no AST produced" : result.errors.front().text();
    throw CopybookLayoutError(filename + ": could not parse copybook (" + detail + ")");
  }
  CopybookRecords out;
  out.program = result.ast;
  const std::string_view head(kWrapperHead);
  const std::int64_t wrapper_lines = program ? 0 : std::count(head.begin(), head.end(), '\n');
  // A free-form fragment is set in the wrapper past a margin of 7.
  const std::int64_t margin = program || looks_fixed_format(source) ? 0 : 7;
  auto as_given = [&](const std::string& message) {
    return unwrapped(unwrapped(message, "line ", wrapper_lines), "column ", margin);
  };
  for (const ParseError& e : result.errors) out.messages.push_back(as_given(e.text()));
  for (const std::string& w : result.warnings) out.messages.push_back(as_given(w));
  // Every data item of the tree in pre-order, as the owning pointer its
  // parent holds: the orphans below move to a record of their own.
  std::vector<std::shared_ptr<models::CobolDataItem>> items;
  std::vector<std::pair<const korvane::NodeList*, std::size_t>> walk{{&result.ast->children(), 0}};
  while (!walk.empty()) {
    auto& [list, next] = walk.back();
    if (next == list->size()) {
      walk.pop_back();
      continue;
    }
    const korvane::NodePtr& n = (*list)[next++];
    if (n->_matches_type("DataItem"))
      if (auto item = std::dynamic_pointer_cast<models::CobolDataItem>(n)) items.push_back(item);
    // A report group is a print line the report writer fills, no record.
    if (const auto* section = dynamic_cast<const models::CobolSection*>(n.get());
        section != nullptr && support::upper(section->section_name().value_or("")) == "REPORT")
      continue;
    if (!n->children().empty()) walk.emplace_back(&n->children(), 0);
  }
  std::set<const models::CobolDataItem*> nested;
  for (const auto& item : items)
    for (const auto* child : item->get_all_children()) nested.insert(child);
  std::vector<std::shared_ptr<models::CobolDataItem>> roots;
  for (const auto& item : items)
    if (!nested.count(item.get())) roots.push_back(item);
  for (const auto& r : roots)
    if ((r->level == 1 || r->level == 77) && !r->is_filler) out.records.push_back(r);
  if (!out.records.empty()) return out;
  std::vector<std::shared_ptr<models::CobolDataItem>> orphans;
  for (const auto& r : roots)
    if (r->level >= 2 && r->level <= 49) orphans.push_back(r);
  if (orphans.empty())
    throw CopybookLayoutError(filename + ": no level-01 record layout found in copybook");
  auto record = korvane::make_node<models::CobolDataItem>(record_stem(filename) + "-RECORD", 1,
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
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error(
        "cannot open", path, std::make_error_code(std::errc::no_such_file_or_directory));
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text;
  const std::string raw = ss.str();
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
    if (support::ascii_upper(r->name) == wanted) return *r;
    names += (names.empty() ? "" : ", ") + r->name;
  }
  throw CopybookLayoutError(filename + ": record '" + *record + "' not found (available: " + names +
                            ")");
}

namespace {

// A group of two level-49 entries, a binary halfword and a text, is how a
// DB2 VARCHAR host variable is declared: the halfword holds the number of
// characters of the text that count. Pairs the fields of each such group
// (an OCCURS repeats both, so the k-th length goes with the k-th text).
std::vector<std::pair<std::size_t, std::size_t>> varchar_pairs(
    const models::CobolDataItem& record, const std::vector<FieldSpecPtr>& fields) {
  auto path_of = [&](const models::CobolDataItem& item) {
    std::vector<std::string> path;
    for (const korvane::ASTNode* at = &item; at != nullptr; at = at->parent()) {
      const auto* data = dynamic_cast<const models::CobolDataItem*>(at);
      if (data == nullptr) break;
      path.push_back(support::upper(data->name));
      if (data == &record) break;
    }
    std::reverse(path.begin(), path.end());
    return path;
  };
  auto indices_of = [&](const std::vector<std::string>& path) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i]->path == path) found.push_back(i);
    return found;
  };
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::vector<const models::CobolDataItem*> stack{&record};
  while (!stack.empty()) {
    const models::CobolDataItem* group = stack.back();
    stack.pop_back();
    std::vector<const models::CobolDataItem*> members;
    for (const auto& child : group->children()) {
      if (const auto* item = dynamic_cast<const models::CobolDataItem*>(child.get()))
        members.push_back(item);
    }
    for (const models::CobolDataItem* member : members) stack.push_back(member);
    if (members.size() != 2 || members[0]->level != 49 || members[1]->level != 49) continue;
    const std::vector<std::size_t> lengths = indices_of(path_of(*members[0]));
    const std::vector<std::size_t> texts = indices_of(path_of(*members[1]));
    if (lengths.empty() || lengths.size() != texts.size()) continue;
    const FieldSpec& length = *fields[lengths.front()];
    const FieldSpec& text = *fields[texts.front()];
    const bool binary = models::classify_usage(members[0]->usage) == models::UsageKind::Binary;
    if (!binary || length.category != FieldCategory::NUMERIC || length.decimal_digits != 0 ||
        text.category != FieldCategory::ALPHANUMERIC)
      continue;
    for (std::size_t k = 0; k < lengths.size(); ++k) pairs.emplace_back(lengths[k], texts[k]);
  }
  return pairs;
}

}  // namespace

RowStream::RowStream(const models::CobolDataItem& record, DataGeneratorOptions options)
    : options_(std::move(options)), record_name_(record.name) {
  fields_ = flatten_record(record, options_);
  if (fields_.empty())
    throw CopybookLayoutError(
        record.name + ": record has no generatable fields (all FILLER, REDEFINES, or empty)");
  seed_ = options_.seed ? *options_.seed : support::draw_default_seed();
  rng_ = std::make_unique<support::SeededRandom>(static_cast<std::uint64_t>(seed_));
  factory_ = std::make_unique<ValueFactory>(*rng_, options_);
  hints_.reserve(fields_.size());
  for (const auto& f : fields_) hints_.push_back(factory_->name_hints(*f));
  const std::vector<DependingOccurrence> tables = depending_tables(records_beside(record));
  bounds_.reserve(fields_.size());
  for (const auto& f : fields_) bounds_.push_back(depending_bounds(*f, tables));
  links_ = depending_links(fields_);
  // A unique column is never blank.
  links_.erase(std::remove_if(links_.begin(), links_.end(),
                              [&](const DependingLink& link) { return hints_[link.field].unique; }),
               links_.end());
  varchar_pairs_ = varchar_pairs(record, fields_);
  varchar_pairs_.erase(std::remove_if(varchar_pairs_.begin(), varchar_pairs_.end(),
                                      [&](const auto& pair) { return hints_[pair.first].unique; }),
                       varchar_pairs_.end());
  // A unique column that cannot hold the rows fails before any is made,
  // never by repeating a value.
  for (const std::string& name : options_.unique_fields) {
    const std::string wanted = support::ascii_upper(name);
    const bool known = std::any_of(fields_.begin(), fields_.end(), [&](const FieldSpecPtr& f) {
      return support::ascii_upper(f->name) == wanted || support::ascii_upper(f->column) == wanted;
    });
    if (known) continue;
    std::string names;
    for (const auto& f : fields_) names += (names.empty() ? "" : ", ") + f->column;
    throw CopybookLayoutError(record.name + ": no field named '" + name +
                              "' to keep unique (fields: " + names + ")");
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!hints_[i].unique) continue;
    const auto capacity = _distinct_capacity(*fields_[i]);
    if (capacity &&
        *capacity < static_cast<std::uint64_t>(std::max<std::int64_t>(options_.rows, 0)))
      throw CopybookLayoutError(record.name + ": field " + fields_[i]->column + " holds only " +
                                std::to_string(*capacity) + " distinct values, fewer than the " +
                                std::to_string(options_.rows) + " rows asked for");
  }
}

RowStream::~RowStream() = default;

std::vector<std::string> RowStream::header() const {
  std::vector<std::string> h;
  h.reserve(fields_.size());
  for (const auto& f : fields_) h.push_back(f->column);
  return h;
}

bool RowStream::next(std::vector<std::string>& row) {
  if (row_ >= options_.rows) return false;
  row.resize(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    row[i] = factory_->value_for(*fields_[i], row_, hints_[i]);
    if (const auto& b = bounds_[i]) row[i] = fit_count(row[i], *b, *fields_[i]);
  }
  blank_past_counts(links_, row);
  for (const auto& [length, text] : varchar_pairs_) {
    const std::string_view value = support::rstrip(row[text]);
    row[length] = std::to_string(support::to_u32(value).size());
  }
  ++row_;
  return true;
}

GeneratedDataset CopybookDataGenerator::generate_from_record(const models::CobolDataItem& record) {
  RowStream stream(record, options);
  GeneratedDataset ds;
  ds.record_name = stream.record_name();
  ds.seed = stream.seed();
  ds.fields = stream.fields();
  ds.rows.reserve(static_cast<std::size_t>(std::max<std::int64_t>(options.rows, 0)));
  for (std::vector<std::string> row; stream.next(row);) ds.rows.push_back(row);
  return ds;
}

}  // namespace korvane::generators::data
