/*
 * Builds lookup tables from a parsed COBOL program and answers name and file queries from them.
 * Indexing walks the program's own sections first, then the programs around it from the inside
 * out, and gathers file facts last, because that step reads the records and inherited file names
 * found before it. Each record is flattened into fields that the name and condition tables share,
 * and a scope number on each field lets a lookup prefer the nearest program. The tables hold raw
 * pointers into the syntax tree, so the index stores the program before it fills them. Lookups by
 * data name can write to the ambiguity map, which is why they are not const.
 */
#include "korvane/generators/data/program_layout.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>

#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/generators/data/generation_errors.hpp"
#include "korvane/generators/data/program_layout_internal.hpp"
#include "korvane/models/statements/select_node.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/regex.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

using models::CobolDataItem;
using models::ConditionNameItem;

namespace {

using ResolvedPtr = std::shared_ptr<const ResolvedField>;
using QualifiedIndex = std::map<std::string, std::vector<ResolvedPtr>>;

// Linear search by key that hands back a pointer into the caller's own vector, so writes through
// it change the index. Null means an unknown key; the callers dereference without a check because
// the constructor has already added an entry for each key they loop over.
std::vector<const CobolDataItem*>* section_list(
    std::vector<std::pair<std::string, std::vector<const CobolDataItem*>>>& sections,
    const std::string& key) {
  for (auto& [k, list] : sections) {
    if (k == key) return &list;
  }
  return nullptr;
}

// Condition names at and below `record`, depth-first in source order, on an
// explicit stack; each maps to the field whose qualified name is the path of
// the entry holding it.
void index_condition_names(const CobolDataItem& record, const QualifiedIndex& qualified,
                           std::map<std::string, std::vector<ResolvedPtr>>& conditions) {
  struct Frame {
    const CobolDataItem* item;
    std::string qualified_text;
  };
  // The path text starts with the record's name and grows by a dot and a child name per level. It
  // must be spelled just as flatten_record spells qualified_name, since it is the key looked up in
  // `qualified`.
  std::vector<Frame> stack{{&record, record.name}};
  while (!stack.empty()) {
    // The frame is moved out before the pop because the pushes further down may reallocate the
    // stack.
    Frame frame = std::move(stack.back());
    stack.pop_back();
    const auto& kids = frame.item->children();
    // Conditions of this entry first (source order), then data children
    // pushed last-first; conditions of later siblings come later anyway.
    std::vector<Frame> nested;
    for (const auto& child : kids) {
      if (const auto* cond = dynamic_cast<const ConditionNameItem*>(child.get())) {
        const auto it = qualified.find(frame.qualified_text);
        // An entry with no flattened field under its path has nothing for a condition name to
        // point at, so its condition names are left out of the index.
        if (it == qualified.end() || it->second.empty()) continue;
        // Entries that share one path, such as two fields of the same name under one group, all
        // map to the first field indexed for that path.
        conditions[support::upper(cond->name)].push_back(it->second.front());
      } else if (const auto* data = dynamic_cast<const CobolDataItem*>(child.get())) {
        nested.push_back({data, frame.qualified_text + "." + data->name});
      }
    }
    // Pushing in reverse leaves the first child on top, so children are popped in source order.
    // With children A and B, B is pushed first and A is handled next, along with its whole
    // subtree.
    for (auto it = nested.rbegin(); it != nested.rend(); ++it) stack.push_back(std::move(*it));
  }
}

std::optional<std::string> json_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

// Gives nothing for a non-object, an absent key or a value that is not an integer. A text such as
// "80" is not converted.
std::optional<std::int64_t> json_int(const Json& map, const char* key) {
  if (!map.is_object() || !map.contains(key)) return std::nullopt;
  const Json& v = map.at(key);
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// Null counts as false, as do zero, the empty string and empty containers. The string "0" counts
// as true because only its length is looked at.
bool truthy(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get<std::string>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return false;
}

bool is_blank(const std::optional<std::string>& name) {
  return !name || support::strip(*name).empty();
}

// Pieces that are blank after trimming vanish, so "A..B" yields A and B, and a text made only of
// separators yields an empty list.
std::vector<std::string> split_trimmed(const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  for (const std::string& p : parts) {
    std::string t(support::strip(p));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// The set both sorts and removes repeats. Two different fields with the same qualified name, for
// example in two sections, become one text, so the result can be shorter than the input.
std::vector<std::string> sorted_distinct(const std::vector<ResolvedPtr>& fields) {
  std::set<std::string> names;
  for (const ResolvedPtr& f : fields) names.insert(f->field_def->qualified_name);
  return {names.begin(), names.end()};
}

// The candidates of the nearest program that has any: a nested program's
// own entry hides a container's GLOBAL one of the same name.
std::vector<ResolvedPtr> nearest(const std::vector<ResolvedPtr>& candidates) {
  // Starting from the largest int lets the first candidate set the scope. Scopes 1, 0, 0 give 0
  // and keep the last two; scopes 2, 1 keep only the second. No candidates give an empty result.
  int scope = std::numeric_limits<int>::max();
  for (const ResolvedPtr& c : candidates) scope = std::min(scope, c->scope);
  std::vector<ResolvedPtr> out;
  for (const ResolvedPtr& c : candidates)
    if (c->scope == scope) out.push_back(c);
  return out;
}

// Whitespace is required on both sides, so a name that merely contains the letters, such as OFFICE
// or DATE-IN, is not split. The expression is built once, on the first call.
const support::Regex& of_in_re() {
  static const support::Regex re(R"(\s+(?:OF|IN)\s+)", support::RE_IGNORECASE);
  return re;
}

}  // namespace

// OF/IN is tested before the dot, so a request containing both is split only at the words and its
// dots stay inside the pieces. "A OF B IN C" gives base A with qualifiers B and C.
std::optional<NameRequest> _split_request(const std::string& request) {
  NameRequest out;
  if (of_in_re().search(request)) {
    std::vector<std::string> parts = split_trimmed(of_in_re().split(request));
    if (parts.empty()) return std::nullopt;
    out.base = support::upper(parts.front());
    for (std::size_t i = 1; i < parts.size(); ++i)
      out.qualifiers.push_back(support::upper(parts[i]));
  } else if (request.find('.') != std::string::npos) {
    std::vector<std::string> parts = split_trimmed(support::split(request, "."));
    if (parts.empty()) return std::nullopt;
    // Dotted names run from the outside in, so the base is the last piece here and the first piece
    // in the OF/IN form. "C.B.A" gives base A with qualifiers C and B.
    out.base = support::upper(parts.back());
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      out.qualifiers.push_back(support::upper(parts[i]));
    }
  } else {
    out.base = support::upper(request);
  }
  return out;
}

// Adds each section key up front with an empty list. This fixes the section order for later walks
// and lets section_list find its key even when the program lacks that section.
ProgramLayoutIndex::ProgramLayoutIndex() {
  for (const auto& [name, key] : _SECTION_NAMES) _section_records.push_back({key, {}});
}

std::unique_ptr<ProgramLayoutIndex> ProgramLayoutIndex::build(
    std::shared_ptr<models::CobolProgram> program) {
  auto index = std::make_unique<ProgramLayoutIndex>();
  index->_build(std::move(program));
  return index;
}

void ProgramLayoutIndex::_build(std::shared_ptr<models::CobolProgram> program) {
  // Ownership is taken before any record pointer is collected. A null program leaves the tables
  // empty, and later lookups simply find nothing.
  ast = std::move(program);
  if (!ast) return;
  if (const auto data = ast->get_division("DATA")) {
    for (const auto& [name, key] : _SECTION_NAMES) {
      std::vector<const CobolDataItem*> records;
      const auto section =
          std::dynamic_pointer_cast<models::CobolSection>(data->get_section_by_name(name));
      if (section) {
        for (const auto& entry : section->field_model) {
          if (entry) records.push_back(entry.get());
        }
      }
      *section_list(_section_records, key) = records;
      // The program's own records are indexed with the default scope 0, and before any
      // container's. _index_record relies on that order when it decides whether an outer record
      // name is hidden.
      for (const CobolDataItem* record : records) _index_record(*record, key);
    }
  }
  // The GLOBAL records of the programs around it, nearest first; a file
  // the program (or a nearer container) declares itself hides theirs.
  std::set<std::string> files;
  for (const auto& [file, records] : _records_by_file) files.insert(file);
  int scope = 0;
  for (const auto* outer = dynamic_cast<const models::CobolProgram*>(ast->parent());
       outer != nullptr; outer = dynamic_cast<const models::CobolProgram*>(outer->parent())) {
    // Counted before the check for a DATA DIVISION, so a container without one still takes up a
    // level and the scope stays the true nesting distance.
    ++scope;
    const auto data = outer->get_division("DATA");
    if (!data) continue;
    // Names found in this container are held apart from `files` until all its sections are done.
    // Were they added at once, the first GLOBAL record of a file would hide the second record of
    // that same file.
    std::set<std::string> declared;
    for (const auto& [name, key] : _SECTION_NAMES) {
      const auto section =
          std::dynamic_pointer_cast<models::CobolSection>(data->get_section_by_name(name));
      if (!section) continue;
      for (const auto& entry : section->field_model) {
        if (!entry || !models::is_global_item(*entry)) continue;
        if (std::string_view(key) == "file") {
          const Json owner = entry->get_metadata("fd_file_name");
          // A container's file record without a file name as text is passed over with no note,
          // whereas the program's own such records are noted on `unresolved`.
          if (!owner.is_string()) continue;
          const std::string file = support::upper(owner.get<std::string>());
          if (files.count(file) != 0) continue;
          declared.insert(file);
        }
        // Appending keeps the program's own records ahead of inherited ones within each section
        // list.
        section_list(_section_records, key)->push_back(entry.get());
        _index_record(*entry, key, scope);
      }
    }
    for (const std::string& file : declared) {
      // From here on, containers further out can no longer supply this file. The name also goes
      // into _inherited_files so that _collect_file_facts knows to look for its SELECT in the
      // containers.
      files.insert(file);
      _inherited_files.insert(file);
    }
  }
  _collect_file_facts(*ast);
}

void ProgramLayoutIndex::_index_record(const CobolDataItem& record, const std::string& section,
                                       int scope) {
  // A record name of the program (or a nearer container) hides a
  // container's of the same name.
  auto& named = _records_by_name[support::upper(record.name)];
  // Repeats among the program's own records are all kept, so that record_named can report them as
  // ambiguous. An outer record enters only while the name is still free. Its fields are indexed
  // either way, and resolve sorts out their scope at lookup time.
  if (scope == 0 || named.empty()) named.push_back({section, &record});
  if (section == "file") {
    const Json owner = record.get_metadata("fd_file_name");
    if (owner.is_string() && !owner.get<std::string>().empty()) {
      _records_by_file[support::upper(owner.get<std::string>())].push_back(&record);
    } else {
      unresolved.push_back("FILE SECTION record '" + record.name + "' has no associated FD/SD");
    }
  }
  DataGeneratorOptions options;
  options.include_filler = true;
  options.include_redefines = true;
  options.expand_occurs = false;
  // Local to this record, so a condition name is tied to a field of its own record even if another
  // record has a field with the same path.
  QualifiedIndex qualified;
  for (FieldSpecPtr& field_def : flatten_record(record, options)) {
    // The field lives in one heap object that both maps share. A pointer handed out by resolve
    // therefore does not depend on where a vector keeps its elements.
    auto resolved =
        std::make_shared<const ResolvedField>(ResolvedField{field_def, section, &record, scope});
    _name_index[support::upper(field_def->name)].push_back(resolved);
    qualified[field_def->qualified_name].push_back(resolved);
  }
  index_condition_names(record, qualified, _condition_index);
}

void ProgramLayoutIndex::_collect_file_facts(const models::CobolProgram& program) {
  std::map<std::string, const models::statements::SelectStatement*> select_by_name;
  if (const auto env = program.get_division("ENVIRONMENT")) {
    for (const korvane::ASTNode* node : env->find_all_by_type("Statement")) {
      const auto* select = dynamic_cast<const models::statements::SelectStatement*>(node);
      if (!select || !select->file_name || select->file_name->empty()) continue;
      // Plain assignment, so of two SELECTs in the program for one file the later one counts.
      select_by_name[support::upper(*select->file_name)] = select;
    }
  }
  // A container's GLOBAL file: its SELECT is the container's.
  for (const auto* outer = dynamic_cast<const models::CobolProgram*>(program.parent());
       outer != nullptr && !_inherited_files.empty();
       outer = dynamic_cast<const models::CobolProgram*>(outer->parent())) {
    const auto env = outer->get_division("ENVIRONMENT");
    if (!env) continue;
    for (const auto& node : env->find_all_by_type("Statement")) {
      const auto* select = dynamic_cast<const models::statements::SelectStatement*>(node);
      if (!select || !select->file_name || select->file_name->empty()) continue;
      const std::string name = support::upper(*select->file_name);
      // emplace leaves an existing entry alone. The program's own SELECT therefore wins, and after
      // it the one from the nearest container, since the walk goes outward.
      if (_inherited_files.count(name) != 0) select_by_name.emplace(name, select);
    }
  }
  // The union of both sources, so a file known only by its SELECT or only by its records still
  // gets facts. The set also makes the notes below come out in name order.
  std::set<std::string> names;
  for (const auto& [name, select] : select_by_name) names.insert(name);
  for (const auto& [name, records] : _records_by_file) names.insert(name);
  for (const std::string& name : names) {
    const auto sit = select_by_name.find(name);
    const models::statements::SelectStatement* select =
        sit == select_by_name.end() ? nullptr : sit->second;
    const auto rit = _records_by_file.find(name);
    const std::vector<const CobolDataItem*> records =
        rit == _records_by_file.end() ? std::vector<const CobolDataItem*>{} : rit->second;
    Json clauses = Json::object();
    std::string record_type = "FD";
    if (!records.empty()) {
      // FD or SD clauses travel as metadata on the records, and the first record speaks for the
      // file. Without records the clauses stay empty and the type stays "FD".
      const Json c = records.front()->get_metadata("fd_clauses");
      if (c.is_object()) clauses = c;
      const Json t = records.front()->get_metadata("fd_record_type");
      if (t.is_string() && !t.get<std::string>().empty()) record_type = t.get<std::string>();
    } else {
      unresolved.push_back("file '" + name + "' has a SELECT but no matching FD/SD record");
    }
    FileFacts facts;
    facts.file_name = name;
    // Without a SELECT these facts keep their defaults: the optional ones stay unset and
    // is_optional stays false.
    if (select) {
      facts.organization = select->organization;
      facts.access_mode = select->access_mode;
      facts.record_key = select->record_key;
      facts.relative_key = select->relative_key;
      facts.file_status_field = select->file_status;
      facts.is_optional = select->is_optional;
      for (const auto& key : select->alternate_keys) {
        facts.alternate_keys.push_back(
            Json{{"key", key.key},
                 {"duplicates_allowed", key.duplicates_allowed},
                 {"password", key.password ? Json(*key.password) : Json(nullptr)}});
      }
    }
    const Json record_map = clauses.contains("record") && clauses.at("record").is_object()
                                ? clauses.at("record")
                                : Json::object();
    if (!record_map.empty()) {
      const bool varying = record_map.contains("varying") && truthy(record_map.at("varying"));
      const bool has_min = record_map.contains("min") && !record_map.at("min").is_null();
      // A range is recorded when the clause varies or has a lower bound; otherwise a lone max is
      // the fixed length. With min 20 and max 80 the two bounds are set and record_contains stays
      // unset; with only max 80, record_contains is 80 and both bounds stay unset.
      if (varying || has_min) {
        facts.record_contains_min = json_int(record_map, "min");
        facts.record_contains_max = json_int(record_map, "max");
      } else {
        facts.record_contains = json_int(record_map, "max");
      }
    }
    if (clauses.contains("recording_mode")) {
      facts.recording_mode = json_text(clauses.at("recording_mode"));
    }
    for (const CobolDataItem* r : records) facts.record_names.push_back(r->name);
    facts.record_type = record_type;
    _file_facts.emplace(name, std::move(facts));
  }
}

std::vector<const CobolDataItem*> ProgramLayoutIndex::records_for_file(
    const std::string& file_name) const {
  const auto it = _records_by_file.find(support::upper(file_name));
  if (it == _records_by_file.end()) return {};
  return it->second;
}

// When a file has several records this gives the first one indexed; an unknown file gives null.
const CobolDataItem* ProgramLayoutIndex::record_for_file(const std::string& file_name) const {
  const auto it = _records_by_file.find(support::upper(file_name));
  if (it == _records_by_file.end() || it->second.empty()) return nullptr;
  return it->second.front();
}

// The pointer refers to a map node, which stays in place as other entries are added.
const FileFacts* ProgramLayoutIndex::file_facts(const std::string& file_name) const {
  const auto it = _file_facts.find(support::upper(file_name));
  return it == _file_facts.end() ? nullptr : &it->second;
}

// Tries fields first and turns to condition names only when no field bears the base name. A null
// answer caused by several matches leaves an entry in `ambiguities`; a plain miss leaves none, so
// callers can tell the two apart.
const ResolvedField* ProgramLayoutIndex::resolve(const std::optional<std::string>& name) {
  if (is_blank(name)) return nullptr;
  const std::string request(support::strip(*name));
  const std::optional<NameRequest> parsed = _split_request(request);
  if (!parsed) return nullptr;
  const std::string& base = parsed->base;
  const std::vector<std::string>& qualifiers = parsed->qualifiers;

  const auto fit = _name_index.find(base);
  if (fit != _name_index.end() && !fit->second.empty()) {
    const auto& candidates = fit->second;
    if (!qualifiers.empty()) {
      std::vector<ResolvedPtr> passing;
      for (const ResolvedPtr& c : candidates) {
        const std::string record_name = support::upper(c->record->name);
        bool ok = true;
        // Each qualifier must equal the record's name or appear somewhere on the field's path.
        // Order and gaps are not checked, so for a path A, B, C both "C OF A" and "C OF A OF B"
        // fit.
        for (const std::string& q : qualifiers) {
          if (q == record_name) continue;
          if (std::find(c->field_def->path.begin(), c->field_def->path.end(), q) !=
              c->field_def->path.end()) {
            continue;
          }
          ok = false;
          break;
        }
        if (ok) passing.push_back(c);
      }
      // Scope is applied after the qualifiers. A field of the program that fails them therefore
      // does not hide a container's field that fits.
      passing = nearest(passing);
      if (passing.size() == 1) return passing.front().get();
      // Keyed by the whole trimmed request as written, because the qualifiers are part of what was
      // ambiguous. Bare names further down are keyed by the upper-cased base.
      if (passing.size() > 1) ambiguities[request] = sorted_distinct(passing);
      // Also reached when no field fits the qualifiers; the request then ends here without trying
      // condition names.
      return nullptr;
    }
    const std::vector<ResolvedPtr> own = nearest(candidates);
    if (own.size() == 1) return own.front().get();
    ambiguities[base] = sorted_distinct(own);
    return nullptr;
  }

  const auto cit = _condition_index.find(base);
  if (cit == _condition_index.end() || cit->second.empty()) return nullptr;
  const std::vector<ResolvedPtr> conditions = nearest(cit->second);
  const std::vector<std::string> distinct = sorted_distinct(conditions);
  // Compares distinct field names rather than entries, so a condition name listed twice for the
  // same qualified name still resolves. Only differing names make it ambiguous.
  if (distinct.size() == 1) return conditions.front().get();
  ambiguities[base] = distinct;
  return nullptr;
}

// Goes through resolve, so an ambiguous name gives no section and is recorded in `ambiguities` as
// well.
std::optional<std::string> ProgramLayoutIndex::section_of(const std::optional<std::string>& name) {
  const ResolvedField* field = resolve(name);
  if (!field) return std::nullopt;
  return field->section;
}

const CobolDataItem* ProgramLayoutIndex::record_named(const std::optional<std::string>& name) {
  if (is_blank(name)) return nullptr;
  const auto it = _records_by_name.find(support::upper(support::strip(*name)));
  if (it == _records_by_name.end() || it->second.empty()) return nullptr;
  if (it->second.size() == 1) return it->second.front().second;
  std::vector<std::string> texts;
  // The section key is put in front because the candidates share a name and would otherwise read
  // alike, as in "file:CUST-REC" and "working_storage:CUST-REC".
  for (const auto& [section, record] : it->second) texts.push_back(section + ":" + record->name);
  std::sort(texts.begin(), texts.end());
  // The key is the name exactly as passed in, before trimming and upper-casing.
  ambiguities[*name] = std::move(texts);
  return nullptr;
}

std::vector<const CobolDataItem*> ProgramLayoutIndex::linkage_records() const {
  for (const auto& [key, list] : _section_records) {
    if (key == "linkage") return list;
  }
  return {};
}

// Within a section, the program's own records come before those inherited from containers, as
// _build appended them.
std::vector<const CobolDataItem*> ProgramLayoutIndex::all_records() const {
  std::vector<const CobolDataItem*> out;
  for (const auto& [key, list] : _section_records) out.insert(out.end(), list.begin(), list.end());
  return out;
}

std::vector<const CobolDataItem*> ProgramLayoutIndex::working_storage_records() const {
  for (const auto& [key, list] : _section_records) {
    if (key == "working_storage") return list;
  }
  return {};
}

const std::vector<DependingOccurrence>& ProgramLayoutIndex::depending_tables() {
  // The optional separates "not worked out yet" from "no such tables", so an empty result is
  // cached too. Records added to the sections after the first call would not show up here.
  if (!_depending_tables) {
    std::vector<const CobolDataItem*> records;
    for (const auto& [key, list] : _section_records)
      records.insert(records.end(), list.begin(), list.end());
    // The namespace qualifier is needed because the member function of the same name hides the
    // free function inside this class.
    _depending_tables = data::depending_tables(records);
  }
  return *_depending_tables;
}

namespace {

// The report every command gives for a program that did not parse.
std::string parse_failed(const std::string& path, const std::vector<ParseError>& errors) {
  std::vector<std::string> texts;
  for (const ParseError& e : errors) texts.push_back(e.text());
  return "Parse failed for " + path + "\n" + support::join(texts, "\n");
}

// The file as text: malformed UTF-8 becomes U+FFFD, CR LF and lone CR
// become LF; a byte-order mark stays.
std::string read_lenient(const std::string& path) {
  int err = 0;
  std::optional<std::string> bytes = support::read_file_bytes(path, err);
  // `err` is set by the failed read and carries the reason into the message.
  if (!bytes) throw ProgramLayoutError(support::os_error(err, path));
  std::string text;
  // Only a starting size: U+FFFD takes three bytes in UTF-8, so a text with malformed bytes can
  // end up longer than its source.
  text.reserve(bytes->size());
  std::size_t pos = 0;
  while (pos < bytes->size()) {
    // decode_utf8 must move `pos` forward on each call, malformed input included, as nothing else
    // advances the loop.
    const char32_t cp = support::decode_utf8(*bytes, pos);
    support::append_utf8(text, cp);
  }
  return support::universal_newlines(std::move(text));
}

frontend::ParseResult plain_parse(const std::string& path_text) {
  return frontend::parse_cobol(read_lenient(path_text), path_text);
}

}  // namespace

std::unique_ptr<ProgramLayoutIndex> ProgramLayoutIndex::from_file(
    const std::filesystem::path& path,
    const std::optional<std::vector<std::string>>& copybook_paths, bool strict_copybooks) {
  const std::string path_text = path.string();
  std::error_code ec;
  // The error_code overload reports trouble through `ec` instead of throwing, so a directory or a
  // path that cannot be examined ends in the same message as a missing file.
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw ProgramLayoutError(path_text + ": no such file");
  }
  frontend::ParseResult result;
  // An empty list of copybook paths is treated like none at all: the file is parsed without
  // expansion.
  if (copybook_paths && !copybook_paths->empty()) {
    const std::string text = read_lenient(path_text);
    // The exception is kept beyond its handler so that either error thrown below can carry it as
    // the cause. Only the two copybook errors are caught; others pass straight to the caller.
    std::exception_ptr cause;
    std::string why;
    try {
      result = frontend::parse_cobol_with_expansion(text, path_text, *copybook_paths);
    } catch (const preprocess::CopybookNotFoundError& e) {
      cause = std::current_exception();
      why = e.what();
    } catch (const preprocess::CircularReferenceError& e) {
      cause = std::current_exception();
      why = e.what();
    }
    if (cause) {
      if (strict_copybooks) {
        throw ProgramLayoutError(path_text + ": unresolved copybook dependency: " + why, cause);
      }
      frontend::ParseResult fallback = plain_parse(path_text);
      if (!fallback.ast) {
        // The fallback parse has failed too, so its errors form the message while the copybook
        // problem that led here remains attached as the cause.
        throw ProgramLayoutError(parse_failed(path_text, fallback.errors), cause);
      }
      auto index = build(fallback.ast);
      // Added after build, so this note follows those that indexing itself left on `unresolved`.
      index->unresolved.push_back("copybooks not expanded: " + why);
      index->parse_warnings = std::move(fallback.warnings);
      return index;
    }
  } else {
    result = plain_parse(path_text);
  }
  // A null tree is the sign of a failed parse. It has to be caught here, because build would
  // accept it and return an empty index.
  if (!result.ast) {
    throw ProgramLayoutError(parse_failed(path_text, result.errors));
  }
  auto index = build(result.ast);
  index->parse_warnings = std::move(result.warnings);
  return index;
}

}  // namespace korvane::generators::data
