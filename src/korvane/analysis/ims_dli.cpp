// The IMS DL/I inventory: data collection, MOVE tracking, call analysis.

#include "korvane/analysis/ims_dli.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "korvane/analysis/ims_dli_internal.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

using korvane::ASTNode;
using models::CobolDataItem;
using models::statements::CallStatement;
using models::statements::EntryStatement;
using models::statements::MoveStatement;

namespace {

constexpr std::string_view kQuotes = "\"'";

// An absent location becomes JSON null, not an object with empty fields.
Json location_form(const std::optional<SourceLocation>& location) {
  if (!location) return nullptr;
  Json form = Json::object();
  form["line"] = location->line;
  form["column"] = location->column;
  return form;
}

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

bool quoted_pair(std::string_view s) {
  return s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front();
}

// Every quote character removed from both ends; blanks kept.
std::string unquote_value(std::string_view text) {
  // Unlike _strip_quotes, needs no matching pair: a value with a quote at one end only loses it
  // too.
  return std::string(support::strip_chars(text, kQuotes));
}

// The segment name that opens an SSA, read as IMS reads it: at most eight
// characters, ended early by the blank, '(' or '*' that follows a name
// written without its padding ('SEGA(KEY =', 'SEGA*D', 'SEGA ').
std::string segment_part(std::string_view text) {
  // The cut to eight comes first, then the search for an early end: 'SEGA(KEY =' becomes
  // 'SEGA(KEY' and then 'SEGA'. With no delimiter, find_first_of gives npos and substr keeps the
  // whole head. Text that opens with a blank gives an empty name, which callers have to discard.
  const std::string head = support::cp_slice(text, 0, _SSA_SEGMENT_NAME_LEN);
  const std::size_t end = head.find_first_of(" \t(*");
  return head.substr(0, end);
}

// One candidate as it is; several ascending, joined by "/".
std::string join_candidates(const std::set<std::string>& candidates) {
  return support::join(std::vector<std::string>(candidates.begin(), candidates.end()), "/");
}

void add_value(IMSSegmentAnalyzer::ValueSets& map, const std::string& key,
               const std::string& value) {
  map[key].insert(value);
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Signs, then at most one point: the shape of a numeric literal.
bool numeric_literal(std::string_view s) {
  // For "+12.5" the sign is skipped and one point erased, leaving "125", so it passes. "1.2.3"
  // leaves "12.3" and fails on the second point; a lone "." leaves nothing and fails as well.
  const std::size_t first = s.find_first_not_of("+-");
  if (first == std::string_view::npos) return false;
  std::string rest(s.substr(first));
  const std::size_t point = rest.find('.');
  if (point != std::string::npos) rest.erase(point, 1);
  return all_ascii_digits(rest);
}

// A figurative constant or an ALL literal: spaces, low or high values and
// the like carry no function code and no segment name.
bool figurative(std::string_view text) {
  // The words are compared with quotes still in place, so the literal 'SPACES' is ordinary text
  // while the bare word SPACES is figurative. The rfind at position 0 is a prefix test for ALL
  // followed by a literal.
  const std::string upper = support::ascii_upper(support::strip(text));
  static const std::set<std::string, std::less<>> words = {
      "SPACE", "SPACES", "LOW-VALUE", "LOW-VALUES", "HIGH-VALUE", "HIGH-VALUES", "ZERO",
      "ZEROS", "ZEROES", "QUOTE",     "QUOTES",     "NULL",       "NULLS"};
  return words.count(upper) > 0 || upper.rfind("ALL ", 0) == 0;
}

// The text a VALUE clause gives its item, or none when it gives none that
// names anything (a figurative constant).
std::optional<std::string> clause_value(std::string_view value_clause) {
  if (figurative(value_clause)) return std::nullopt;
  return unquote_value(support::strip(value_clause));
}

// A data reference without subscripts or reference modification, split
// into its name and its OF/IN qualifiers, upper case.
std::vector<std::string> reference_parts(std::string_view reference) {
  // Cuts at the first parenthesis, or keeps the full text when there is none: "fld of grp in
  // rec(3:2)" gives FLD, GRP, REC, innermost name first. Other words gather in `current`, joined
  // by single blanks.
  std::string text(reference.substr(0, std::min(reference.find('('), reference.size())));
  std::vector<std::string> parts;
  std::string current;
  for (const std::string& word : support::split_ws(support::ascii_upper(text))) {
    if (word == "OF" || word == "IN") {
      parts.push_back(current);
      current.clear();
    } else {
      current += (current.empty() ? "" : " ") + word;
    }
  }
  // Runs even for empty text, so the result has at least one element and base_key and _find_item
  // may call front() unchecked.
  parts.push_back(current);
  return parts;
}

std::string base_key(std::string_view reference) { return reference_parts(reference).front(); }

// Values that name nothing (blank) are no candidates.
std::set<std::string> named_values(const std::set<std::string>& values) {
  std::set<std::string> out;
  for (const auto& v : values) {
    if (!support::strip(v).empty()) out.insert(v);
  }
  return out;
}

}  // namespace

// --- records ------------------------------------------------------------------------------

std::optional<std::string> IMSDLICall::primary_segment() const {
  // Skips SSAs whose segment stayed unresolved, so the primary segment may come from a later SSA
  // than the first.
  for (const auto& name : segment_names) {
    if (name && !name->empty()) return name;
  }
  return std::nullopt;
}

Json IMSDLICall::to_dict() const {
  Json form = Json::object();
  form["interface"] = interface;
  form["function_code"] = optional_text(function_code);
  form["function_code_var"] = optional_text(function_code_var);
  form["pcb_name"] = optional_text(pcb_name);
  form["io_area_name"] = optional_text(io_area_name);
  form["ssa_names"] = ssa_names;
  Json segments = Json::array();
  // Unresolved names are written as null, not left out, which keeps this array in step with
  // ssa_names.
  for (const auto& name : segment_names) segments.push_back(optional_text(name));
  form["segment_names"] = std::move(segments);
  form["primary_segment"] = optional_text(primary_segment());
  form["location"] = location_form(location);
  return form;
}

Json IMSEntryPoint::to_dict() const {
  Json form = Json::object();
  form["entry_name"] = entry_name;
  form["pcb_names"] = pcb_names;
  form["location"] = location_form(location);
  return form;
}

// --- module functions ---------------------------------------------------------------------

const std::set<std::string, std::less<>>& _IMS_FUNCTION_CODES() {
  // The database and message calls and the system services.
  static const std::set<std::string, std::less<>> codes = {
      "GU",   "GN",   "GNP",  "GHU",   "GHN",  "GHNP", "ISRT", "DLET", "REPL", "CHKP", "XRST",
      "XDLT", "XRPL", "TERM", "ROLLB", "PURG", "ROLB", "ROLL", "ROLS", "SYNC", "SETS", "SETU",
      "LOG",  "STAT", "INIT", "INQY",  "CHNG", "CMD",  "GCMD", "AUTH", "DEQ",  "FLD",  "POS",
      "SNAP", "ICAL", "GSCD", "GMSG",  "ICMD", "RCMD", "APSB", "DPSB"};
  // Serves two purposes in _resolve_func_code: recognising an argument that is itself a code, and
  // choosing the real codes among recorded values. The entries are upper case, so callers convert
  // before looking up.
  return codes;
}

// Trims outside the quotes but not inside them, and removes one matching pair only: " 'GU  ' "
// gives "GU  ". Text without a pair comes back merely trimmed, which lets _resolve_func_code
// detect a literal by comparing the two.
std::string _strip_quotes(std::string_view value) {
  const std::string_view trimmed = support::strip(value);
  if (quoted_pair(trimmed)) return std::string(trimmed.substr(1, trimmed.size() - 2));
  return std::string(trimmed);
}

// Gives the characters a literal stands for, or none for a data name. Quotes are tested first, so
// 'ZERO' in quotes stays the word and bare ZERO becomes "0".
std::optional<std::string> _extract_literal(std::string_view source) {
  if (source.empty()) return std::nullopt;
  const std::string_view s = support::strip(source);
  if (quoted_pair(s)) return std::string(s.substr(1, s.size() - 2));
  const std::string upper = support::ascii_upper(s);
  if (upper == "ZERO" || upper == "ZEROS" || upper == "ZEROES") return "0";
  if (upper == "SPACE" || upper == "SPACES") return " ";
  // Built with an explicit length, because a plain "\0" would convert to an empty string.
  if (upper == "LOW-VALUE" || upper == "LOW-VALUES") return std::string(1, '\0');
  if (upper == "HIGH-VALUE" || upper == "HIGH-VALUES") return "\u00ff";
  if (numeric_literal(s)) return std::string(s);
  return std::nullopt;
}

// --- passes ---------------------------------------------------------------------------------

std::vector<IMSDLICall> IMSSegmentAnalyzer::analyze(const models::CobolProgram& ast) {
  // State from an earlier program must go first, since the maps are only added to afterwards. The
  // passes then depend on each other: MOVE tracking copies values that the field pass took from
  // VALUE clauses, and the call pass reads both. The item pointers stay in the analyzer after
  // returning, so they are good only while the tree lives.
  _field_model.clear();
  _items_by_name.clear();
  _variable_values.clear();
  _moved_values.clear();
  _collect_field_model(ast);
  _track_move_statements(ast);
  return _build_dli_calls(ast);
}

// Items sharing a name are treated differently per map: _field_model ends up with the last one,
// _items_by_name lists all of them in order, and _variable_values merges their VALUEs into one
// set.
void IMSSegmentAnalyzer::_collect_field_model(const ASTNode& node) {
  for (ASTNode* current : node.traverse_depth_first()) {
    const auto* item = dynamic_cast<const CobolDataItem*>(current);
    if (item == nullptr || item->name.empty()) continue;
    const std::string key = support::upper(item->name);
    _field_model[key] = item;
    _items_by_name[key].push_back(item);
    if (item->value_clause) {
      if (auto value = clause_value(*item->value_clause)) add_value(_variable_values, key, *value);
    }
  }
}

// Collects what each target may hold, not what it holds at a given point: values accumulate and a
// later MOVE does not replace an earlier one. The pass is a single one in tree order, so MOVE 'GU'
// TO A followed by MOVE A TO B gives B the value GU.
void IMSSegmentAnalyzer::_track_move_statements(const ASTNode& node) {
  for (ASTNode* current : node.traverse_depth_first()) {
    const auto* move = dynamic_cast<const MoveStatement*>(current);
    if (move == nullptr || move->source.empty() || move->targets.empty()) continue;
    // Moving a figurative constant leaves no code or name in the target.
    if (figurative(move->source)) continue;
    const std::string source_key = base_key(move->source);
    auto known = _variable_values.find(source_key);
    if (known != _variable_values.end()) {
      // A copy: a target may be the source itself.
      const std::set<std::string> values = known->second;
      for (const auto& target : move->targets) {
        const std::string target_key = base_key(target);
        for (const auto& value : values) add_value(_variable_values, target_key, value);
        // Moved values are also kept apart from VALUE texts, so that an item with its own VALUE
        // can be joined with its MOVEs without picking up the VALUE of a namesake.
        for (const auto& value : values) add_value(_moved_values, target_key, value);
      }
      continue;
    }
    const std::optional<std::string> literal = _extract_literal(move->source);
    // A source that is neither a known name nor a literal tells nothing about its targets.
    if (!literal) continue;
    for (const auto& target : move->targets) {
      const std::string target_key = base_key(target);
      add_value(_variable_values, target_key, *literal);
      add_value(_moved_values, target_key, *literal);
    }
  }
}

// Tells a leading count from a function code by type: a numeric literal, or an item whose picture
// has a digit total and is not edited. An item without a PICTURE is not a count, so the argument
// stays in place.
bool IMSSegmentAnalyzer::_is_parameter_count(const std::string& argument) const {
  const std::string_view text = support::strip(argument);
  if (numeric_literal(text)) return true;
  auto it = _field_model.find(support::upper(text));
  if (it == _field_model.end() || !it->second->picture_clause) return false;
  const auto& picture = *it->second->picture_clause;
  return picture.total_digits.has_value() && !picture.is_edited;
}

// Turns each IMS interface call into one record, with arguments picked by position. The _PARAM_
// positions apply after a leading count is removed; left in, it would shift the function code,
// PCB, I/O area and SSAs by one.
std::vector<IMSDLICall> IMSSegmentAnalyzer::_build_dli_calls(
    const models::CobolProgram& ast) const {
  std::vector<IMSDLICall> result;
  for (const auto& statement : ast.get_ims_interface_calls()) {
    const auto* call = dynamic_cast<const CallStatement*>(statement.get());
    if (call == nullptr) continue;
    std::vector<std::string> args;
    for (const auto& parameter : call->using_parameters) args.push_back(parameter.name);
    // CALL 'CBLTDLI' USING count, function, PCB, ...: the count is no argument.
    if (!args.empty() && _is_parameter_count(args.front())) args.erase(args.begin());

    IMSDLICall record;
    record.location = call->location;
    record.interface = support::upper(_strip_quotes(call->called_program.value_or("")));
    // A call with too few arguments gives empty fields instead of reading past the end.
    auto arg = [&args](std::size_t index) -> std::optional<std::string> {
      if (index < args.size()) return args[index];
      return std::nullopt;
    };
    record.function_code_var = arg(_PARAM_FUNC_CODE);
    record.pcb_name = arg(_PARAM_PCB);
    record.io_area_name = arg(_PARAM_IO_AREA);
    for (std::size_t i = _PARAM_SSA_START; i < args.size(); ++i)
      record.ssa_names.push_back(args[i]);
    record.function_code = _resolve_func_code(record.function_code_var);
    // One entry per SSA, resolved or not, so index i in segment_names belongs to index i in
    // ssa_names.
    for (const auto& ssa : record.ssa_names)
      record.segment_names.push_back(_resolve_ssa_segment(ssa));
    result.push_back(std::move(record));
  }
  return result;
}

// Tries the most direct reading first: a quoted literal, then a bare word that is a known code,
// then the values recorded for a data item. Several possible values come back joined, as in
// "GN/GU".
std::optional<std::string> IMSSegmentAnalyzer::_resolve_func_code(
    const std::optional<std::string>& var_name) const {
  if (!var_name || var_name->empty()) return std::nullopt;
  const std::string_view trimmed = support::strip(*var_name);
  const std::string unquoted = _strip_quotes(*var_name);
  // The texts differ only if a quote pair was removed, so this is a literal. It is taken without a
  // look at the code table: 'gu  ' gives GU, and a blank literal gives none.
  if (unquoted != trimmed) {
    std::string code = support::upper(support::strip(unquoted));
    if (code.empty()) return std::nullopt;
    return code;
  }
  const auto& codes = _IMS_FUNCTION_CODES();
  // Comes before the item lookup, so an argument spelled GU means the code GU even if an item of
  // that name has another VALUE.
  if (codes.count(support::upper(trimmed)) > 0) return support::upper(trimmed);
  const std::string key = base_key(trimmed);
  std::set<std::string> recorded;
  if (const CobolDataItem* item = _find_item(trimmed); item && item->value_clause) {
    // A qualified name picks its own item's VALUE among items of one name.
    if (auto value = clause_value(*item->value_clause)) recorded.insert(*value);
    if (auto moved = _moved_values.find(key); moved != _moved_values.end()) {
      recorded.insert(moved->second.begin(), moved->second.end());
    }
  } else if (auto it = _variable_values.find(key); it != _variable_values.end()) {
    recorded = it->second;
  }
  std::set<std::string> values;
  for (const auto& value : named_values(recorded)) {
    values.insert(support::upper(support::strip(value)));
  }
  if (values.empty()) return std::nullopt;
  std::set<std::string> known;
  for (const auto& value : values) {
    if (codes.count(value) > 0) known.insert(value);
  }
  // Recognised codes push out the rest: GN, GU and XX give "GN/GU". If none is recognised, all are
  // reported, so XX and YY give "XX/YY".
  return join_candidates(known.empty() ? values : known);
}

// Candidates are tried from the last declared to the first, so an unqualified name yields the last
// item, the same one _field_model holds. With qualifiers, each must match an enclosing item going
// outwards, and groups in between may be left out of the reference. Null means that no item meets
// them all.
const CobolDataItem* IMSSegmentAnalyzer::_find_item(std::string_view reference) const {
  const std::vector<std::string> parts = reference_parts(reference);
  const auto it = _items_by_name.find(parts.front());
  if (it == _items_by_name.end() || it->second.empty()) return nullptr;
  for (auto item = it->second.rbegin(); item != it->second.rend(); ++item) {
    std::size_t next = 1;
    for (const ASTNode* up = (*item)->parent(); up && next < parts.size(); up = up->parent()) {
      const auto* owner = dynamic_cast<const CobolDataItem*>(up);
      if (owner && support::upper(owner->name) == parts[next]) ++next;
    }
    if (next == parts.size()) return *item;
  }
  return nullptr;
}

// Looks in three places, from the most specific: the item at the start of the SSA group, the SSA
// item's own VALUE, then whatever is recorded under its name. An empty name part is not reported
// as a segment.
std::optional<std::string> IMSSegmentAnalyzer::_resolve_ssa_segment(
    const std::string& ssa_var) const {
  if (ssa_var.empty()) return std::nullopt;
  const std::string key = base_key(ssa_var);
  if (const CobolDataItem* found = _find_item(ssa_var)) {
    const CobolDataItem& item = *found;
    auto first_child_of = [](const CobolDataItem& group) -> const CobolDataItem* {
      for (const auto& child : group.children()) {
        if (const auto* sub = dynamic_cast<const CobolDataItem*>(child.get())) return sub;
      }
      return nullptr;
    };
    // The segment name opens the SSA: the first item at its start that a
    // VALUE or a MOVE fills, however deep the groups around it nest.
    const CobolDataItem* first_child = first_child_of(item);
    // Follows first children down until one has a VALUE or a MOVE, or has no items below it. For
    // an SSA whose first child GRP starts with SEG-NAME VALUE 'CUSTOMER', it passes GRP and stops
    // at SEG-NAME.
    while (first_child != nullptr && !first_child->value_clause &&
           _moved_values.count(support::upper(first_child->name)) == 0) {
      const CobolDataItem* deeper = first_child_of(*first_child);
      if (deeper == nullptr) break;
      first_child = deeper;
    }
    if (first_child != nullptr) {
      std::set<std::string> candidates;
      if (first_child->value_clause) {
        const auto value = clause_value(*first_child->value_clause);
        const std::string part = value ? segment_part(*value) : std::string();
        if (!part.empty()) candidates.insert(part);
      }
      // VALUE and MOVE texts share one set: VALUE 'SEGA' with a later MOVE 'SEGB' gives
      // "SEGA/SEGB", and a repeated name counts once.
      auto moved = _moved_values.find(support::upper(first_child->name));
      if (moved != _moved_values.end()) {
        for (const auto& value : moved->second) {
          const std::string part = segment_part(value);
          if (!part.empty()) candidates.insert(part);
        }
      }
      if (!candidates.empty()) return join_candidates(candidates);
    }
    if (item.value_clause) {
      const auto value = clause_value(*item.value_clause);
      const std::string part = value ? segment_part(*value) : std::string();
      if (part.empty()) return std::nullopt;
      return part;
    }
  }
  // Covers an SSA filled as a whole: after MOVE 'SEGA(KEY =' TO an item without a VALUE, the
  // recorded text still gives SEGA.
  auto recorded = _variable_values.find(key);
  if (recorded == _variable_values.end()) return std::nullopt;
  std::set<std::string> candidates;
  for (const auto& value : recorded->second) {
    const std::string part = segment_part(value);
    if (!part.empty()) candidates.insert(part);
  }
  if (candidates.empty()) return std::nullopt;
  return join_candidates(candidates);
}

// --- inventories ------------------------------------------------------------------------------

std::vector<IMSEntryPoint> IMSSegmentAnalyzer::get_entry_points(
    const models::CobolProgram& ast) const {
  // Uses none of the maps, so it does not need analyze() to have run. Only ENTRY statements named
  // DLITCBL count, in any letter case; an ENTRY without a name compares as empty and is skipped.
  std::vector<IMSEntryPoint> entries;
  for (const auto& statement : ast.get_all_statements()) {
    const auto* entry = dynamic_cast<const EntryStatement*>(statement.get());
    if (entry == nullptr) continue;
    const std::string name = support::upper(entry->entry_name.value_or(""));
    if (name != "DLITCBL") continue;
    entries.push_back(IMSEntryPoint{name, entry->using_parameters, entry->location});
  }
  return entries;
}

// Returns the names sorted and without repeats across calls. A joined entry such as "SEGA/SEGB" is
// kept as one string, not split into its candidates.
std::vector<std::string> IMSSegmentAnalyzer::get_all_segment_names(
    const std::vector<IMSDLICall>& results) {
  std::set<std::string> names;
  for (const auto& call : results) {
    for (const auto& name : call.segment_names) {
      if (name && !name->empty()) names.insert(*name);
    }
  }
  return {names.begin(), names.end()};
}

}  // namespace korvane::analysis
