/*
 * Answers questions about COBOL storage for constant folding: which fields a name stands for,
 * which fields share its bytes, what code outside the program may change, and how a group or one
 * table element is laid out. The constructor walks the record sections of the layout index once
 * and fills a flat list of entries, with lookups by name, storage area and file, plus traits for
 * the elementary items. The queries then turn a name into entry positions through targets_of and
 * compare the byte ranges or name paths of those entries. Byte ranges are comparable only inside
 * one storage area. An entry at an unknown place gets the widest range, so overlap answers grow to
 * include it, while group_layout and span_layout refuse it.
 */
#include "korvane/generators/data/fold_lookup.hpp"

#include <algorithm>
#include <climits>
#include <set>
#include <string_view>

#include "korvane/generators/data/byte_positions.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/support/saturate.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

using models::CobolDataItem;

// National items count as text here; resolve sets a separate flag for them. The edited categories
// fall to Other, and resolve hands out their editing symbols instead.
analysis::FoldCategory fold_category(FieldCategory category) {
  switch (category) {
    case FieldCategory::NUMERIC:
      return analysis::FoldCategory::Numeric;
    case FieldCategory::ALPHANUMERIC:
    case FieldCategory::ALPHABETIC:
    case FieldCategory::NATIONAL:
      return analysis::FoldCategory::Text;
    default:
      return analysis::FoldCategory::Other;
  }
}

namespace {

// An edited PICTURE's symbols, one character each (CR as 'C', DB as 'D'),
// upper-cased; empty for a PICTURE the fold does not edit by: DECIMAL-POINT
// IS COMMA, scaling positions, symbols outside the plain set (a currency
// sign other than $, national positions) or a very long one.
std::string fold_edit_symbols(const models::PictureClause& picture) {
  // Pattern length alone does not bound the work: "X(9999)" is seven characters but expands to
  // 9999 symbols, so the declared size is checked before anything is expanded.
  if (picture.decimal_point_is_comma || picture.has_scaling_factor || !picture.is_valid ||
      picture.pattern.size() > 512 || !picture.size || *picture.size > 4096)
    return {};
  std::string out;
  for (const std::string& symbol : models::PictureClause::_expand_symbols(picture.pattern)) {
    const std::string upper = support::upper(symbol);
    // One letter stands for the two-letter sign. A lone C or D is not in the plain set below, so
    // either letter in the result can mean nothing else.
    if (upper == "CR" || upper == "DB") {
      out += upper[0];
    } else if (upper.size() == 1 &&
               std::string_view("9XAZ*$+-B0/,.V").find(upper[0]) != std::string_view::npos) {
      out += upper[0];
    } else {
      // One symbol outside the set gives up the whole PICTURE, because a text with a symbol left
      // out would edit into the wrong columns.
      return {};
    }
    // Bounds what was really collected, whatever size the clause declares.
    if (out.size() > 4096) return {};
  }
  return out;
}

// The text without parenthesised parts: subscripts and reference
// modification name a part of the item, and the whole item counts here.
std::string strip_parentheses(const std::string& text) {
  // "T(I, 2) OF R" becomes "T OF R", so qualifiers after the subscripts survive. The depth count
  // handles nested parentheses; a stray ")" is dropped without going below zero, and an unclosed
  // "(" drops the rest of the text.
  std::string out;
  int depth = 0;
  for (char ch : text) {
    if (ch == '(') {
      ++depth;
    } else if (ch == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      out += ch;
    }
  }
  return std::string(support::strip(out));
}

// Upper-cased file names to the name of the record area they use: the
// first file (in upper case, by name order) of the files the SAME RECORD
// AREA and SAME AREA clauses join, directly or through a file two clauses
// name. A contained program uses a GLOBAL file of a program around it with
// that program's I-O-CONTROL, so the clauses of every program around it
// join too (joining more only forgets more). Files no such clause names
// are not listed.
std::map<std::string, std::string> shared_record_areas(const models::CobolProgram& program) {
  // Files are joined as a union-find: a name links to another name of its set, and the name that
  // links to itself leads the set. Until the last loop a link may point to a name that is itself
  // linked further.
  std::map<std::string, std::string> leader;
  // Follows links to the leader. The map is captured by reference, so a search sees the joins made
  // so far; a name not listed is its own answer.
  auto find = [&leader](std::string name) {
    while (true) {
      const auto it = leader.find(name);
      if (it == leader.end() || it->second == name) return name;
      name = it->second;
    }
  };
  for (const models::CobolProgram* scope = &program; scope != nullptr;
       scope = dynamic_cast<const models::CobolProgram*>(scope->parent())) {
    const auto environment = scope->environment_division();
    if (!environment) continue;
    for (const models::SameAreaClause& clause : environment->same_areas) {
      // A clause naming fewer than two files joins nothing, so its file stays unlisted and keeps
      // an area of its own.
      if (!clause.shares_record_area() || clause.files.size() < 2) continue;
      for (const std::string& written : clause.files) {
        const std::string name = support::upper(written);
        // emplace leaves an existing link alone; a plain assignment would cut a file loose from
        // the set an earlier clause put it in.
        leader.emplace(name, name);
        const std::string a = find(name);
        const std::string b = find(support::upper(clause.files.front()));
        // Linking the greater leader to the smaller one makes links run towards smaller names, so
        // they cannot form a ring and find ends. With clauses "C B" and then "B A", C links to B
        // and B to A, and the last loop gives A for all three.
        if (a != b) leader[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  // Shortens each link to its leader. Changing mapped values does not disturb the iteration, and
  // links already shortened still lead to the same leader.
  for (auto& [name, area] : leader) area = find(name);
  return leader;
}

}  // namespace

// The order of steps matters. The currency sign must be known before add_traits runs, since it
// decides which editing symbols are kept. The entries must be complete before linkage_fields_ is
// drawn from them, and both must be ready before add_addressed, which looks names up and may add
// all linkage fields.
IndexFieldLookup::IndexFieldLookup(ProgramLayoutIndex& index) : index_(index) {
  const RenamesByRecord renames = index_.ast ? program_renames(*index_.ast) : RenamesByRecord{};
  // A contained program may write any GLOBAL item while it runs.
  const bool global_shared = index_.ast && !index_.ast->contained_programs.empty();
  static const std::vector<const models::RenamesItem*> kNone;
  const std::map<std::string, std::string> record_areas =
      index_.ast ? shared_record_areas(*index_.ast) : std::map<std::string, std::string>{};
  // The search covers the enclosing programs too, so a currency sign set in any of them counts for
  // this one.
  for (const models::CobolProgram* scope = index_.ast.get(); scope != nullptr;
       scope = dynamic_cast<const models::CobolProgram*>(scope->parent())) {
    const auto environment = scope->environment_division();
    if (!environment) continue;
    const Json config = environment->get_metadata("configuration");
    if (config.is_object() && config.contains("special_names") &&
        config["special_names"].is_object() && config["special_names"].contains("currency_sign"))
      own_currency_ = true;
  }
  for (const auto& [section, records] : index_._section_records) {
    SiblingMap siblings;
    // Filled for the whole section before any chain is walked, as a record finds the one it
    // redefines here by its upper-cased name.
    for (const CobolDataItem* r : records) siblings[support::upper(r->name)] = r;
    for (const CobolDataItem* record : records) {
      std::string area;
      std::string file;
      if (section == "file") {
        // Each file has its own record area, which its records share; SAME
        // RECORD AREA and SAME AREA join files into one.
        area = "file";
        // Without an owner name the area stays plain "file", which such records all share, and the
        // record is not listed under any file.
        const Json owner = record->get_metadata("fd_file_name");
        if (owner.is_string()) {
          file = support::upper(owner.get<std::string>());
          const auto joined = record_areas.find(file);
          area += ":" + (joined == record_areas.end() ? file : joined->second);
        }
      } else {
        // A record redefining another shares the storage of the first
        // record of its chain.
        const std::vector<std::string> chain = _walk_redefines_chain(*record, siblings);
        // The section is part of the key, so equal record names in two sections stay apart. A
        // record without a chain uses its own name: A, and a B whose chain ends at A, both get
        // "working_storage:A" and can then be compared byte by byte.
        area = section + ":" + support::upper(chain.empty() ? record->name : chain.back());
      }
      const auto found = renames.find(record);
      add_record(*record, area, file, found == renames.end() ? kNone : found->second,
                 section == "linkage");
      add_traits(*record, global_shared,
                 section == "working_storage" || section == "local_storage");
    }
  }
  // Groups are left out: whoever asks gets the elementary fields that hold the bytes.
  for (const Entry& e : entries_) {
    if (e.linkage && e.elementary) linkage_fields_.push_back(e.qualified_name);
  }
  if (index_.ast) add_addressed(*index_.ast);
  // Parameters of the PROCEDURE DIVISION header and of the ENTRY statements go into one set.
  // aliased_fields therefore may pair two records that no single entry point takes together, which
  // only widens its answer.
  if (const auto procedure = index_.ast ? index_.ast->procedure_division() : nullptr) {
    const Json listed = procedure->get_metadata("using_parameters");
    if (listed.is_array())
      for (const Json& name : listed)
        if (name.is_string()) parameters_.insert(support::upper(name.get<std::string>()));
    for (const auto& stmt : index_.ast->get_all_statements())
      if (const auto* entry = dynamic_cast<const models::statements::EntryStatement*>(stmt.get()))
        for (const std::string& name : entry->using_parameters)
          parameters_.insert(support::upper(name));
  }
}

// Collects the fields that can change through a second name or a kept pointer, where no statement
// mentions them. Whole overlaps are added, so a field redefining W's bytes counts along with W.
void IndexFieldLookup::add_addressed(const models::CobolProgram& program) {
  bool any = false;
  for (const auto& stmt : program.get_all_statements()) {
    if (const auto* call = dynamic_cast<const models::statements::CallStatement*>(stmt.get())) {
      // CALL ... USING ADDRESS OF W: the called program may keep the
      // pointer and write W through it whenever it runs.
      constexpr std::string_view kAddressOf = "ADDRESS OF ";
      for (const models::statements::CallParameter& arg : call->using_parameters) {
        const std::string text(support::strip(arg.name));
        // A starts-with test on an upper-cased copy; the item name is then cut from the text as
        // written, just past the prefix.
        if (support::ascii_upper(text).rfind(kAddressOf, 0) != 0) continue;
        for (const std::string& q : overlapped_fields(text.substr(kAddressOf.size())))
          addressed_.insert(q);
      }
      continue;
    }
    const auto* set = dynamic_cast<const models::statements::SetStatement*>(stmt.get());
    if (!set) continue;
    for (const models::statements::SetPhrase& phrase : set->phrases()) {
      if (!phrase.is_address_of && !phrase.targets_address_of) continue;
      // Set for both directions of the statement: a linkage item given a new address, and an item
      // whose address is taken.
      any = true;
      // SET ... TO ADDRESS OF W: W's storage gets a second name.
      if (phrase.is_address_of && phrase.value) {
        for (const std::string& q : overlapped_fields(*phrase.value)) addressed_.insert(q);
      }
    }
  }
  // After any such SET a linkage record may lie over storage that other names write, and which
  // record is not worked out, so all linkage fields are added. A CALL that passes an address does
  // not lead here by itself.
  if (any) addressed_.insert(linkage_fields_.begin(), linkage_fields_.end());
}

// Walks the record with a stack of its own instead of recursion. Each frame carries down what an
// item inherits from the groups around it: EXTERNAL or shared storage, USAGE, and whether a group
// has a VALUE. Traits are stored for the leaves alone, under their qualified names.
void IndexFieldLookup::add_traits(const CobolDataItem& record, bool global_shared,
                                  bool values_kept) {
  struct Frame {
    const CobolDataItem* item;
    std::string qualified;
    bool outside;
    bool external;
    bool binary;
    bool not_display;
    int depth;
    bool group_value = false;  // a group around the item has a VALUE clause
  };
  auto binary = [](const CobolDataItem& item) {
    return models::classify_usage(item.usage) == models::UsageKind::Binary;
  };
  // An item without a USAGE of its own takes its group's.
  auto not_display = [](const CobolDataItem& item) {
    return !support::strip(item.usage).empty() &&
           models::classify_usage(item.usage) != models::UsageKind::Display;
  };
  std::vector<Frame> stack;
  stack.push_back({&record, record.name, record.is_external || (global_shared && record.is_global),
                   record.is_external, binary(record), not_display(record), 0});
  while (!stack.empty()) {
    // Moved out as a value, because pushing the children may reallocate the stack and would leave
    // a reference into it dangling.
    const Frame frame = std::move(stack.back());
    stack.pop_back();
    const CobolDataItem& item = *frame.item;
    const bool outside = frame.outside || item.is_external || (global_shared && item.is_global);
    const bool external = frame.external || item.is_external;
    const bool is_binary = frame.binary || binary(item);
    const bool is_not_display = frame.not_display || not_display(item);
    std::vector<const CobolDataItem*> children;
    for (const auto& child : item.children()) {
      const auto* data = dynamic_cast<const CobolDataItem*>(child.get());
      // A level 77 item stands alone in COBOL, so it is not taken as part of the group it hangs
      // under in the tree.
      if (data && data->level != 77) children.push_back(data);
      const auto* condition = dynamic_cast<const models::ConditionNameItem*>(child.get());
      if (!condition) continue;
      std::string first;
      if (!condition->values.empty()) {
        const std::string& value = condition->values.front();
        const bool quoted = !condition->quoted_values.empty() && condition->quoted_values.front();
        // Writes the value back as a COBOL literal, doubling quotes inside it: IT'S becomes
        // 'IT''S'. Unquoted values, such as numbers, are kept as they stand.
        if (quoted) {
          first = "'";
          for (char ch : value) first += ch == '\'' ? std::string("''") : std::string(1, ch);
          first += "'";
        } else {
          first = value;
        }
      }
      // An empty text stands for a first value that cannot be written back.
      condition_first_[support::upper(condition->name)].push_back(first);
    }
    // An item at the depth limit is treated as a leaf even if it has children, which ends the walk
    // on very deep records.
    if (children.empty() || frame.depth >= kMaxLayoutDepth) {
      // Items with the same qualified name share one set of traits. The flags below that are
      // joined by "or" stay set once any of those items sets them.
      Traits& t = traits_[frame.qualified];
      t.justified = t.justified || item.justified;
      t.scaled = t.scaled || (item.picture_clause && item.picture_clause->has_scaling_factor);
      t.outside = t.outside || outside;
      t.external = t.external || external;
      t.binary = t.binary || is_binary;
      t.not_display = t.not_display || is_not_display;
      t.separate_sign = t.separate_sign || item.has_separate_sign();
      t.blank_when_zero = item.blank_when_zero;
      // Only WORKING-STORAGE and LOCAL-STORAGE items are given their VALUE
      // clauses; a group's VALUE or any other section's is not read.
      if (!values_kept || frame.group_value) {
        t.initial = analysis::FoldField::InitialValue::Unknown;
      } else if (item.value_clause) {
        const std::string written(support::strip(*item.value_clause));
        // A clause whose text is blank gives no usable value, so it counts as unknown. An item
        // with no VALUE clause at all keeps the default state, which is neither of the two set
        // here.
        t.initial = written.empty() ? analysis::FoldField::InitialValue::Unknown
                                    : analysis::FoldField::InitialValue::Literal;
        t.value_literal = written;
      }
      // The model does not mark every PICTURE with insertion characters
      // edited (X(2)BX0); the layout's category decides where these are used.
      if (item.picture_clause &&
          (item.picture_clause->is_edited || item.blank_when_zero ||
           item.picture_clause->pattern.find_first_of("Bb0/") != std::string::npos)) {
        t.edit_symbols = fold_edit_symbols(*item.picture_clause);
        // With a CURRENCY SIGN clause in force, "$" can no longer be taken as the plain currency
        // symbol, so the text is cleared; empty means the field is not edited by the fold.
        if (own_currency_ && t.edit_symbols.find('$') != std::string::npos) t.edit_symbols.clear();
      }
      continue;
    }
    // Names are joined with "." from the record down, because resolve looks traits up by the
    // qualified name of the index. A VALUE on this item counts as a group value for everything
    // below it, not for the item itself.
    for (const CobolDataItem* child : children) {
      stack.push_back({child, frame.qualified + "." + child->name, outside, external, is_binary,
                       is_not_display, frame.depth + 1,
                       frame.group_value || item.value_clause.has_value()});
    }
  }
}

IndexFieldLookup::~IndexFieldLookup() = default;

// Makes one entry per data item of the record, then ties condition names to the entries of their
// items, then adds the RENAMES names. The conditions must come second, since they need the
// positions collected in the first pass.
void IndexFieldLookup::add_record(const CobolDataItem& record, const std::string& area,
                                  const std::string& file,
                                  const std::vector<const models::RenamesItem*>& renames,
                                  bool linkage) {
  const std::vector<LayoutItem> layout = compute_record_layout(record);
  // Level-88 entries take no storage and are no parent of a data item, so they are left out. The
  // pointers stay valid because the layout is not changed afterwards.
  std::map<std::string, const LayoutItem*> by_qualified;
  for (const LayoutItem& item : layout) {
    if (item.level != 88) by_qualified.emplace(item.qualified_name, &item);
  }
  const std::string record_upper = support::upper(record.name);
  // Positions rather than pointers, here and in the other lookups: entries_ keeps growing, and
  // growth may move its elements.
  std::map<std::string, std::size_t> here;  // this record's entries by qualified name
  for (const LayoutItem& item : layout) {
    if (item.level == 88) continue;
    Entry e;
    e.area = area;
    e.qualified_name = item.qualified_name;
    e.record_upper = record_upper;
    e.elementary = !item.is_group;
    e.linkage = linkage;
    // The span: the outermost table around the entry, or the entry itself;
    // an unknown offset (after a variable-length table) spans the record.
    bool unknown = item.offset_ambiguous || !item.byte_offset;
    const LayoutItem* outer_table = item.occurs ? &item : nullptr;
    std::vector<std::string> path;
    std::vector<bool> odd;
    // Climbs from the item to its record, collecting names, marks and table dimensions innermost
    // first; the reversals below put them in order from the record down, so that paths can be
    // compared by prefix.
    for (const LayoutItem* cur = &item; cur;) {
      path.push_back(support::upper(cur->name));
      // Marks a level that is unnamed, redefines another or repeats. group_members calls a member
      // plain only if no level below the group is marked.
      odd.push_back(path.back().empty() || path.back() == "FILLER" ||
                    !cur->redefines_chain.empty() || cur->occurs.has_value());
      e.filler_at.push_back(path.back().empty() || path.back() == "FILLER");
      e.redefines_at.push_back(!cur->redefines_chain.empty());
      // One pair per table level: bytes per occurrence and number of occurrences. OCCURS 5 of 10
      // bytes gives (10, 5); OCCURS 1 TO 5 gives (10, 0), where 0 marks a varying count that
      // span_layout refuses.
      if (cur->occurs)
        e.dims.emplace_back(cur->byte_length,
                            cur->occurs->min == cur->occurs->max ? cur->occurs->max : 0);
      // An unknown place of any group around the item makes the item's own place unknown too.
      if (cur->offset_ambiguous || !cur->byte_offset) unknown = true;
      // Overwritten on the way up, so the outermost table is what remains.
      if (cur->occurs) outer_table = cur;
      // The climb ends at the record, or after 512 levels should the parent names lead round in a
      // ring.
      if (!cur->parent_qualified_name || path.size() > 512) break;
      const auto it = by_qualified.find(*cur->parent_qualified_name);
      cur = it == by_qualified.end() ? nullptr : it->second;
    }
    std::reverse(path.begin(), path.end());
    std::reverse(odd.begin(), odd.end());
    std::reverse(e.filler_at.begin(), e.filler_at.end());
    std::reverse(e.redefines_at.begin(), e.redefines_at.end());
    std::reverse(e.dims.begin(), e.dims.end());
    // The item's own bytes, in the first occurrence of any table around it. The range lo to hi
    // below is wider for a table, covering all occurrences.
    if (!unknown) {
      e.first = *item.byte_offset;
      e.length = item.byte_length;
    }
    e.path_upper = std::move(path);
    e.odd_at = std::move(odd);
    e.in_table = outer_table != nullptr;
    // LLONG_MAX as the end doubles as the mark of an unknown place, which the layout queries test
    // for. In overlap tests the range meets every field of the area.
    if (unknown) {
      e.lo = 0;
      e.hi = LLONG_MAX;
    } else if (outer_table) {
      // The subscript may be unknown, so an entry in a table spans the whole outermost table: at
      // byte 10 with OCCURS 3 of 20 bytes, lo is 10 and hi is 10 + 60 = 70. Lengths and counts are
      // raised to at least 1 so that no range is empty, and the saturating steps keep huge tables
      // from overflowing.
      e.lo = *outer_table->byte_offset;
      const std::int64_t count = std::max<std::int64_t>(outer_table->occurs->max, 1);
      e.hi = support::saturating_add(
          e.lo,
          support::saturating_mul(std::max<std::int64_t>(outer_table->byte_length, 1), count));
    } else {
      e.lo = *item.byte_offset;
      e.hi = support::saturating_add(e.lo, std::max<std::int64_t>(item.byte_length, 1));
    }
    // Taken before the entry is appended, so it is the position the entry will have.
    const std::size_t idx = entries_.size();
    by_name_[support::upper(item.name)].push_back(idx);
    by_qualified_[item.qualified_name].push_back(idx);
    here[item.qualified_name] = idx;
    // Groups are found by name but not listed by area, so an overlap answer consists of elementary
    // fields.
    if (e.elementary) fields_by_area_[area].push_back(idx);
    if (e.elementary && !file.empty()) fields_by_file_[file].push_back(idx);
    entries_.push_back(std::move(e));
  }
  // SET of a condition name writes the item it belongs to, a group too.
  for (const LayoutItem& item : layout) {
    if (item.level != 88 || !item.parent_qualified_name) continue;
    const auto it = here.find(*item.parent_qualified_name);
    // A condition name used under several items collects all their entries; qualifiers narrow them
    // down in targets_of.
    if (it != here.end()) by_condition_[support::upper(item.name)].push_back(it->second);
  }
  // A RENAMES name spans the bytes it regroups.
  for (const models::RenamesItem* item : renames) {
    const std::optional<LayoutItem> entry = renames_layout_entry(*item, layout);
    // This entry can be the target of a lookup, but it is not listed by area and so is not
    // returned as an overlapped field. Its path is just record and name, and the second mark keeps
    // it from counting as a plain member of the record.
    Entry e;
    e.area = area;
    e.qualified_name = record.name + "." + item->name;
    e.record_upper = record_upper;
    e.linkage = linkage;
    e.path_upper = {record_upper, support::upper(item->name)};
    e.renames = true;
    e.odd_at = {false, true};
    if (!entry || !entry->byte_offset || entry->offset_ambiguous) {
      e.lo = 0;
      e.hi = LLONG_MAX;
    } else {
      e.lo = *entry->byte_offset;
      e.hi = support::saturating_add(e.lo, std::max<std::int64_t>(entry->byte_length, 1));
    }
    const std::size_t idx = entries_.size();
    by_name_[support::upper(item->name)].push_back(idx);
    entries_.push_back(std::move(e));
  }
}

// Joins the field definition of the index with the traits gathered from the data items. An unknown
// name gives null; a field without traits keeps the defaults for everything they would set.
std::optional<analysis::FoldField> IndexFieldLookup::resolve(const std::string& name) {
  const ResolvedField* field = index_.resolve(name);
  if (!field) return std::nullopt;
  const FieldSpec& field_def = *field->field_def;
  analysis::FoldField out;
  out.qualified_name = field_def.qualified_name;
  out.category = fold_category(field_def.category);
  out.size = field_def.size;
  out.integer_digits = field_def.integer_digits;
  out.decimal_digits = field_def.decimal_digits;
  out.is_signed = field_def.is_signed;
  out.national = field_def.category == FieldCategory::NATIONAL;
  if (const auto it = traits_.find(field_def.qualified_name); it != traits_.end()) {
    out.justified_right = it->second.justified;
    out.initial = it->second.initial;
    out.value_literal = it->second.value_literal;
    out.binary = it->second.binary;
    // Worked out before the scaling check below, which may change the category this line reads.
    out.zoned = out.category == analysis::FoldCategory::Numeric && !it->second.not_display &&
                !it->second.separate_sign;
    // A scaled number holds only the digits its positions keep (MOVE 7 to
    // PIC 9PP holds 0): folding does not model the scaling.
    if (it->second.scaled) out.category = analysis::FoldCategory::Other;
    // The category comes from the layout index, not from the PICTURE marks, and decides whether
    // symbols go out at all. Scaled fields and those not of USAGE DISPLAY get none.
    const bool edited = field_def.category == FieldCategory::NUMERIC_EDITED ||
                        field_def.category == FieldCategory::ALPHANUMERIC_EDITED;
    if (edited && !it->second.not_display && !it->second.scaled) {
      out.edit_symbols = it->second.edit_symbols;
      out.numeric_edited = field_def.category == FieldCategory::NUMERIC_EDITED;
      out.blank_when_zero = it->second.blank_when_zero;
    }
  }
  return out;
}

// Joins the overlaps of all targets, so an ambiguous name yields the fields of each candidate. The
// set removes repeats and sorts the names.
std::vector<std::string> IndexFieldLookup::overlaps_of(
    const std::vector<std::size_t>& targets) const {
  std::set<std::string> names;
  for (std::size_t t : targets) {
    const Entry& target = entries_[t];
    const auto it = fields_by_area_.find(target.area);
    if (it == fields_by_area_.end()) continue;
    for (std::size_t f : it->second) {
      const Entry& field = entries_[f];
      // Ranges are half-open, so neighbours do not meet: a target at 4 to 8 overlaps a field at 6
      // to 10 but not one at 8 to 10.
      if (field.lo < target.hi && target.lo < field.hi) names.insert(field.qualified_name);
    }
  }
  return {names.begin(), names.end()};
}

// The answer includes the named field itself when it is elementary, and is empty for a name that
// matches nothing. Subscripts are ignored: one element stands for its whole table.
std::vector<std::string> IndexFieldLookup::overlapped_fields(const std::string& name) {
  return overlaps_of(targets_of(name));
}

// A caller may pass the same storage for two parameters, so writing one can change the other. With
// USING A B, a name in A yields the elementary fields of B; those of A itself are left to
// overlapped_fields. Fewer than two parameters leave nothing to alias.
std::vector<std::string> IndexFieldLookup::aliased_fields(const std::string& name) {
  if (parameters_.size() < 2) return {};
  std::set<std::string> records;
  for (std::size_t t : targets_of(name))
    if (entries_[t].linkage && parameters_.count(entries_[t].record_upper))
      records.insert(entries_[t].record_upper);
  if (records.empty()) return {};
  std::set<std::string> names;
  for (const Entry& e : entries_)
    if (e.linkage && e.elementary && parameters_.count(e.record_upper) &&
        !records.count(e.record_upper))
      names.insert(e.qualified_name);
  return {names.begin(), names.end()};
}

namespace {

// Whether a field stands under a group of its record at a known place
// inside the group's bytes: a table's elements, or a field at a place not
// known, take no claim.
bool laid_out_under(const auto& group, const auto& field) {
  // The path must be strictly longer, which rules out the group itself, and must start with the
  // group's full path, so a field of the same name under another group does not match.
  return field.record_upper == group.record_upper &&
         field.path_upper.size() > group.path_upper.size() &&
         std::equal(group.path_upper.begin(), group.path_upper.end(), field.path_upper.begin()) &&
         !field.in_table && field.hi != LLONG_MAX && field.lo >= group.lo && field.hi <= group.hi;
}

}  // namespace

std::vector<analysis::FoldField> IndexFieldLookup::group_fields(const std::string& name) {
  const std::vector<std::size_t> targets = targets_of(name);
  // Several matches mean the name is ambiguous, and the fields of one candidate could be the wrong
  // ones.
  if (targets.size() != 1) return {};
  const Entry& group = entries_[targets.front()];
  if (group.elementary || group.in_table || group.hi == LLONG_MAX) return {};
  const auto area = fields_by_area_.find(group.area);
  if (area == fields_by_area_.end()) return {};
  std::vector<analysis::FoldField> out;
  for (const std::size_t f : area->second) {
    const Entry& field = entries_[f];
    if (!laid_out_under(group, field)) continue;
    std::optional<analysis::FoldField> resolved = resolve(field.qualified_name);
    // The qualified name must lead back to this very field. If it does not, the whole answer is
    // dropped, because a list with a gap would look like the full group.
    if (!resolved || resolved->qualified_name != field.qualified_name) return {};
    out.push_back(std::move(*resolved));
  }
  return out;
}

// Places are counted from the start of the group: for a group at 10 to 30, a field at 14 to 18
// becomes a piece at 4 of length 4, in a layout of size 20. Pieces may overlap where a field
// redefines another.
std::optional<analysis::GroupLayout> IndexFieldLookup::group_layout(const std::string& name) {
  // targets_of drops parentheses, so a name with a subscript or reference modification would be
  // answered with the whole item.
  if (name.find('(') != std::string::npos) return std::nullopt;
  const std::vector<std::size_t> targets = targets_of(name);
  if (targets.size() != 1) return std::nullopt;
  const Entry& group = entries_[targets.front()];
  if (group.elementary || group.in_table || group.hi == LLONG_MAX || group.hi <= group.lo)
    return std::nullopt;
  analysis::GroupLayout out;
  out.size = group.hi - group.lo;
  const auto area = fields_by_area_.find(group.area);
  if (area == fields_by_area_.end()) return out;
  for (const std::size_t f : area->second) {
    const Entry& field = entries_[f];
    if (!laid_out_under(group, field)) continue;
    std::optional<analysis::FoldField> resolved = resolve(field.qualified_name);
    if (!resolved || resolved->qualified_name != field.qualified_name) return std::nullopt;
    out.pieces.push_back({std::move(*resolved), field.lo - group.lo, field.hi - field.lo});
  }
  return out;
}

std::optional<std::vector<analysis::GroupMember>> IndexFieldLookup::group_members(
    const std::string& name) {
  if (name.find('(') != std::string::npos) return std::nullopt;
  const std::vector<std::size_t> targets = targets_of(name);
  if (targets.size() != 1) return std::nullopt;
  const Entry& group = entries_[targets.front()];
  if (group.elementary || group.in_table || group.renames) return std::nullopt;
  const std::size_t depth = group.path_upper.size();
  std::vector<analysis::GroupMember> out;
  // Scans all entries because the lists by area hold elementary fields only, and groups are wanted
  // here as well.
  for (const Entry& e : entries_) {
    if (e.area != group.area || e.record_upper != group.record_upper ||
        e.path_upper.size() <= depth ||
        !std::equal(group.path_upper.begin(), group.path_upper.end(), e.path_upper.begin()))
      continue;
    analysis::GroupMember m;
    m.qualified_name = e.qualified_name;
    m.path.assign(e.path_upper.begin() + static_cast<std::ptrdiff_t>(depth), e.path_upper.end());
    m.elementary = e.elementary;
    // Only the levels below the group are checked, so a group that itself redefines another can
    // still have plain members.
    m.plain = !e.renames && !e.in_table && e.hi != LLONG_MAX &&
              e.odd_at.size() == e.path_upper.size() &&
              std::none_of(e.odd_at.begin() + static_cast<std::ptrdiff_t>(depth), e.odd_at.end(),
                           [](bool odd) { return odd; });
    if (m.plain && m.elementary) {
      m.field = resolve(e.qualified_name);
      if (!m.field || m.field->qualified_name != e.qualified_name) return std::nullopt;
    }
    out.push_back(std::move(m));
  }
  return out;
}

namespace {

// The constant subscripts of a name ("T(2, 3)", "T (1 2)"); null where
// one is not an unsigned integer or the parentheses hold anything else.
std::optional<std::vector<std::int64_t>> constant_subscripts(const std::string& name) {
  // No parentheses gives an empty list, meaning no subscripts, which is different from null. Text
  // after the ")" or a second "(" gives null, so "T OF R(2)" is read but "T(2)(1:3)" is not.
  const std::size_t open = name.find('(');
  if (open == std::string::npos) return std::vector<std::int64_t>{};
  const std::size_t close = name.find(')', open);
  if (close == std::string::npos || !support::strip(name.substr(close + 1)).empty() ||
      name.find('(', open + 1) != std::string::npos)
    return std::nullopt;
  std::vector<std::int64_t> out;
  std::string digits;
  // The added blank ends the last number, which would otherwise never be stored.
  for (const char ch : name.substr(open + 1, close - open - 1) + " ") {
    if (ch >= '0' && ch <= '9') {
      // Lets at most ten digits through, which fit in 64 bits, so stoll cannot overflow.
      if (digits.size() > 9) return std::nullopt;
      digits += ch;
    } else if (ch == ' ' || ch == ',') {
      if (!digits.empty()) out.push_back(std::stoll(digits));
      digits.clear();
    } else {
      // Reached by a data name, a sign or the colon of reference modification, none of which is a
      // constant subscript.
      return std::nullopt;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

// Describes the bytes of one item or one table occurrence in two lists: the fields under it, with
// each occurrence of inner tables, and fields elsewhere that share its bytes. Null means the place
// or the contents cannot be told for certain.
std::optional<analysis::SpanLayout> IndexFieldLookup::span_layout(const std::string& name) {
  constexpr std::int64_t kMaxSpan = 1 << 16;
  const auto subscripts = constant_subscripts(name);
  if (!subscripts) return std::nullopt;
  const std::vector<std::size_t> targets = targets_of(name);
  if (targets.size() != 1) return std::nullopt;
  const Entry& item = entries_[targets.front()];
  // The item's own OCCURS counts among its dimensions, so there must be exactly one subscript per
  // table level, and none for an item outside tables.
  if (item.renames || item.first < 0 || item.length <= 0 || item.length > kMaxSpan ||
      subscripts->size() != item.dims.size())
    return std::nullopt;
  // Moves the first occurrence's place by the subscripts. For an item first at byte 12, in an
  // outer table of 4 occurrences of 20 bytes and an inner one of 3 occurrences of 5, the
  // subscripts (2, 3) give 12 + 20 + 10 = 42.
  std::int64_t start = item.first;
  for (std::size_t d = 0; d < item.dims.size(); ++d) {
    const auto [stride, count] = item.dims[d];
    const std::int64_t s = (*subscripts)[d];
    // Refuses a varying table and a subscript outside 1 to the count, whose bytes would belong to
    // something else.
    if (count <= 0 || s < 1 || s > count) return std::nullopt;
    start += (s - 1) * stride;
  }
  analysis::SpanLayout out;
  out.size = item.length;
  const std::size_t depth = item.path_upper.size();
  const auto area = fields_by_area_.find(item.area);
  if (area == fields_by_area_.end()) return std::nullopt;
  for (const std::size_t f : area->second) {
    // The path may be as long as the item's own here, so an elementary item is listed as a field
    // under itself.
    const Entry& e = entries_[f];
    const bool under =
        e.record_upper == item.record_upper && e.path_upper.size() >= depth &&
        std::equal(item.path_upper.begin(), item.path_upper.end(), e.path_upper.begin()) &&
        e.dims.size() >= item.dims.size();
    if (under) {
      // A field under the item at an unknown place would leave a hole in the list, so there is no
      // answer at all.
      if (e.first < 0 || e.filler_at.size() != e.path_upper.size()) return std::nullopt;
      bool filler = false;
      bool redefined = false;
      for (std::size_t k = depth; k < e.path_upper.size(); ++k) {
        filler = filler || e.filler_at[k];
        redefined = redefined || e.redefines_at[k];
      }
      if (filler) out.filler = true;
      // Fillers are only reported through the flag, and redefinitions below the item are left out,
      // so the bytes they cover are not listed twice.
      if (filler || redefined) continue;
      std::optional<analysis::FoldField> field = resolve(e.qualified_name);
      if (!field || field->qualified_name != e.qualified_name) return std::nullopt;
      // Every occurrence of the tables under the item, the first one's
      // place moved to this occurrence of the item.
      std::int64_t base = e.first;
      for (std::size_t d = 0; d < item.dims.size(); ++d)
        base += ((*subscripts)[d] - 1) * item.dims[d].first;
      std::vector<std::int64_t> places = {base - start};
      // Multiplies the places by each inner table: place 3 with 3 occurrences of 5 bytes becomes
      // 3, 8 and 13. The limit on the number of places keeps nested tables from growing without
      // bound.
      for (std::size_t d = item.dims.size(); d < e.dims.size(); ++d) {
        const auto [stride, count] = e.dims[d];
        if (count <= 0) return std::nullopt;
        std::vector<std::int64_t> next;
        for (const std::int64_t p : places)
          for (std::int64_t k = 0; k < count; ++k) next.push_back(p + k * stride);
        if (static_cast<std::int64_t>(next.size()) > kMaxSpan) return std::nullopt;
        places = std::move(next);
      }
      for (const std::int64_t p : places) {
        // A field reaching beyond the item contradicts the layout, so the answer is withdrawn.
        if (p < 0 || p + e.length > out.size) return std::nullopt;
        out.written.push_back({*field, p, e.length});
      }
      continue;
    }
    // Fields in tables and at unknown places are passed over, so the views are not every field
    // that shares these bytes; overlapped_fields still reports those.
    if (e.in_table || e.first < 0 || e.hi == LLONG_MAX) continue;
    if (e.first >= start + out.size || e.first + e.length <= start) continue;
    std::optional<analysis::FoldField> field = resolve(e.qualified_name);
    // Unlike a field under the item, a view that does not resolve is skipped without giving up the
    // answer.
    if (!field || field->qualified_name != e.qualified_name) continue;
    // The place is negative when the view starts before the item: a view at byte 8 seen from a
    // span starting at 10 is at -2.
    out.views.push_back({*field, e.first - start, e.length});
  }
  return out;
}

// Looks the text up as a bare name, without splitting qualifiers. A name declared under several
// items, or a first value stored as empty text, gives null.
std::optional<std::string> IndexFieldLookup::condition_first_value(const std::string& name) {
  const auto it = condition_first_.find(support::upper(std::string(support::strip(name))));
  if (it == condition_first_.end() || it->second.size() != 1 || it->second.front().empty())
    return std::nullopt;
  return it->second.front();
}

// Tries data names first, then condition names, then the layout index, and stops at the first step
// that finds anything. It may return several positions: the overlap queries join them, while the
// layout queries insist on exactly one.
std::vector<std::size_t> IndexFieldLookup::targets_of(const std::string& name) {
  const std::string stripped = strip_parentheses(name);
  if (stripped.empty()) return {};
  std::vector<std::size_t> targets;
  const auto request = _split_request(stripped);
  // The entries of `by` under the request's base name whose record or
  // groups hold every qualifier.
  auto matching = [&](const std::map<std::string, std::vector<std::size_t>>& by) {
    if (!request) return;
    const auto it = by.find(request->base);
    if (it == by.end()) return;
    for (std::size_t idx : it->second) {
      const Entry& e = entries_[idx];
      // Each qualifier may be the record or any name on the entry's path; levels between them may
      // be left out, and their order is not compared.
      const bool ok = std::all_of(
          request->qualifiers.begin(), request->qualifiers.end(), [&](const std::string& q) {
            return q == e.record_upper ||
                   std::find(e.path_upper.begin(), e.path_upper.end(), q) != e.path_upper.end();
          });
      if (ok) targets.push_back(idx);
    }
  };
  matching(by_name_);
  // A level-88 name: the item it belongs to, a group or a field.
  if (targets.empty()) matching(by_condition_);
  if (targets.empty()) {
    // A level-88 name: the field it qualifies.
    if (const ResolvedField* field = index_.resolve(stripped)) {
      const auto it = by_qualified_.find(field->field_def->qualified_name);
      if (it != by_qualified_.end()) targets = it->second;
    }
  }
  return targets;
}

// Joins the fields reached through addresses with those that are EXTERNAL, or GLOBAL in a program
// that contains others. Linkage fields are in it only after a SET with an address; otherwise
// caller_storage_fields answers for them.
std::vector<std::string> IndexFieldLookup::outside_written_fields() {
  std::set<std::string> out = addressed_;
  for (const auto& [name, traits] : traits_) {
    if (traits.outside) out.insert(name);
  }
  return {out.begin(), out.end()};
}

std::vector<std::string> IndexFieldLookup::caller_storage_fields() { return linkage_fields_; }

// Narrower than outside_written_fields: a GLOBAL item shared with contained programs does not
// count here.
std::vector<std::string> IndexFieldLookup::external_fields() {
  std::vector<std::string> out;
  for (const auto& [name, traits] : traits_) {
    if (traits.external) out.push_back(name);
  }
  return out;
}

// A file name is tried before a record name. The fields are those of one file; storage it shares
// with others through a SAME AREA clause shows in overlapped_fields instead.
std::vector<std::string> IndexFieldLookup::file_record_fields(const std::string& file_name) {
  const std::string wanted = support::upper(std::string(support::strip(file_name)));
  auto it = fields_by_file_.find(wanted);
  // A record name: the fields of the file whose FD lists it, which share
  // its record area.
  for (auto file = fields_by_file_.begin();
       it == fields_by_file_.end() && file != fields_by_file_.end(); ++file) {
    const FileFacts* facts = index_.file_facts(file->first);
    if (!facts) continue;
    for (const std::string& record : facts->record_names)
      if (support::upper(record) == wanted) it = file;
  }
  if (it == fields_by_file_.end()) return {};
  std::set<std::string> names;
  for (std::size_t idx : it->second) names.insert(entries_[idx].qualified_name);
  return {names.begin(), names.end()};
}

// Accepts a file or record name. The answer is every field sharing bytes with the status item, not
// just that item, since storing a new status changes them all; without a status item it is empty.
std::vector<std::string> IndexFieldLookup::file_status_fields(const std::string& name) {
  const std::string wanted = support::upper(std::string(support::strip(name)));
  const FileFacts* facts = index_.file_facts(wanted);
  if (!facts) {
    // A record name: the file whose FD lists it.
    for (const auto& [file, _] : fields_by_file_) {
      const FileFacts* candidate = index_.file_facts(file);
      if (!candidate) continue;
      for (const std::string& record : candidate->record_names) {
        if (support::upper(record) == wanted) facts = candidate;
      }
      if (facts) break;
    }
  }
  if (!facts || !facts->file_status_field || facts->file_status_field->empty()) return {};
  return overlapped_fields(*facts->file_status_field);
}

}  // namespace korvane::generators::data
