/*
 * Flattens the record trees of a program's DATA DIVISION into lists of entries with names, byte
 * offsets and lengths, and streams them as JSON. Two mutually recursive helpers walk a record: one
 * places an item, the other its siblings, both appending to one shared list and passing along
 * whether a table of variable length has made later offsets unknown. The record's own entry is put
 * in front at offset 0, and later steps rely on finding it there. Level-66 entries are resolved
 * afterwards, by name, against the finished list. Those that cannot be placed become texts,
 * written after the items.
 */
#include "korvane/generators/data/byte_positions.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "korvane/generators/data/byte_positions_internal.hpp"
#include "korvane/generators/data/layout.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

using models::CobolDataItem;
using models::ConditionNameItem;

void LayoutItem::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("name", name);
  out.member("qualified_name", qualified_name);
  out.member("level", level);
  out.member("is_group", is_group);
  out.member("picture", picture);
  out.member("usage", usage);
  out.member("byte_offset", byte_offset);
  out.member("byte_length", byte_length);
  out.member("offset_ambiguous", offset_ambiguous);
  out.member("redefines_chain", redefines_chain);
  // The key is written first and must be followed by one value, so an item without OCCURS gets an
  // explicit null instead of a missing member.
  out.key("occurs");
  if (occurs) {
    out.begin_object();
    out.member("min", occurs->min);
    out.member("max", occurs->max);
    out.end_object();
  } else {
    out.null_value();
  }
  out.member("condition_values", condition_values);
  out.member("parent_qualified_name", parent_qualified_name);
  out.end_object();
}

// Replays the streaming writer into a tree, so both forms have the same keys in the same order.
Json LayoutItem::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

std::vector<const CobolDataItem*> _direct_data_children(const CobolDataItem& item) {
  return models::storage_children(item);
}

// Looks one level down only; conditions of nested items belong to those items' own entries. The
// pointers are borrowed from the tree and are valid only as long as it is.
std::vector<const ConditionNameItem*> _direct_condition_children(const CobolDataItem& item) {
  std::vector<const ConditionNameItem*> out;
  for (const auto& child : item.children()) {
    if (const auto* cond = dynamic_cast<const ConditionNameItem*>(child.get())) {
      out.push_back(cond);
    }
  }
  return out;
}

namespace {

// Used for groups, where an absent USAGE stays null; elementary items fall back to "DISPLAY"
// instead.
std::optional<std::string> upper_or_null(const std::string& usage) {
  if (usage.empty()) return std::nullopt;
  return support::upper(usage);
}

std::string join_path(const std::vector<std::string>& path) { return support::join(path, "."); }

// Offsets and lengths come from the record's storage, the model's one size
// rule; the walk adds names, REDEFINES chains and which offsets a table of
// variable length makes ambiguous. Answers whether what follows is.
bool layout_siblings(const std::vector<const CobolDataItem*>& children,
                     const std::vector<std::string>& path, bool ambiguous, int depth,
                     const models::RecordStorage& storage, std::vector<LayoutItem>& out);

// Appends the item's descendants first, then the item, then its condition names, so below the
// record a group stands after its members. The result tells the caller whether siblings after this
// item still have a fixed offset.
bool layout_item(const CobolDataItem& item, const std::vector<std::string>& path, bool ambiguous,
                 std::vector<std::string> redefines_chain, int depth,
                 const models::RecordStorage& storage, std::vector<LayoutItem>& out) {
  std::vector<std::string> item_path = path;
  item_path.push_back(item.name);
  // At the depth limit the children are dropped, which ends the recursion; the item is then
  // described like an elementary one.
  const auto children =
      depth < kMaxLayoutDepth ? _direct_data_children(item) : std::vector<const CobolDataItem*>{};
  LayoutItem entry;
  bool trailing_ambiguous = ambiguous;
  if (!children.empty()) {
    // The group keeps the `ambiguous` it came in with, and only what follows it takes the
    // children's answer. With G holding a table that DEPENDS ON a count, followed by X, G still
    // has an offset but X has none.
    trailing_ambiguous = layout_siblings(children, item_path, ambiguous, depth + 1, storage, out);
    entry.is_group = true;
    entry.usage = upper_or_null(item.usage);
  } else {
    if (item.picture_clause) entry.picture = item.picture_clause->pattern;
    entry.usage = item.usage.empty() ? std::string("DISPLAY") : support::upper(item.usage);
  }
  const models::ItemStorage* laid = storage.find(item);
  entry.name = item.name;
  entry.qualified_name = join_path(item_path);
  entry.level = item.level;
  // A null offset means either that a variable table comes before the item or that the storage
  // holds no place for it; `offset_ambiguous` tells the two apart.
  entry.byte_offset =
      ambiguous || laid == nullptr ? std::nullopt : std::optional<std::int64_t>(laid->offset);
  // The length stays known even when the offset is not; an item the storage does not hold is
  // measured on its own.
  entry.byte_length = laid ? laid->length : _elementary_byte_length(item);
  entry.offset_ambiguous = ambiguous;
  entry.redefines_chain = std::move(redefines_chain);
  entry.occurs = _occurs_dict(item);
  entry.parent_qualified_name =
      path.empty() ? std::nullopt : std::optional<std::string>(join_path(path));
  // Copied rather than moved, because the loop below still reads the entry's name, offset and
  // length.
  out.push_back(entry);
  // A condition name has no storage of its own, so it takes the place and size of the item it
  // tests.
  for (const ConditionNameItem* cond : _direct_condition_children(item)) {
    LayoutItem c;
    c.name = cond->name;
    c.qualified_name = entry.qualified_name + "." + cond->name;
    c.level = 88;
    c.byte_offset = entry.byte_offset;
    c.byte_length = entry.byte_length;
    c.offset_ambiguous = entry.offset_ambiguous;
    c.condition_values = expand_condition_values(cond->value_texts());
    c.parent_qualified_name = entry.qualified_name;
    out.push_back(std::move(c));
  }
  return trailing_ambiguous;
}

bool layout_siblings(const std::vector<const CobolDataItem*>& children,
                     const std::vector<std::string>& path, bool ambiguous, int depth,
                     const models::RecordStorage& storage, std::vector<LayoutItem>& out) {
  SiblingMap siblings_by_name;
  // The whole map is filled before the walk starts. Names are upper-cased to match without regard
  // to case, and of siblings with the same name the last one stays.
  for (const CobolDataItem* child : children) siblings_by_name[support::upper(child->name)] = child;
  bool is_ambiguous = ambiguous;
  for (const CobolDataItem* child : children) {
    std::vector<std::string> chain;
    if (child->redefines && !child->redefines->empty())
      chain = _walk_redefines_chain(*child, siblings_by_name);
    // Once set, the flag is not cleared for the remaining siblings. The table that sets it has
    // already been placed by then, so its own start and its members' offsets are unaffected.
    if (layout_item(*child, path, is_ambiguous, std::move(chain), depth, storage, out))
      is_ambiguous = true;
    // What follows a table of variable length moves with its count.
    if (child->occurs_clause && child->occurs_clause->depending_on &&
        !child->occurs_clause->depending_on->empty())
      is_ambiguous = true;
  }
  return is_ambiguous;
}

}  // namespace

std::int64_t _elementary_byte_length(const CobolDataItem& item) {
  return models::elementary_storage_size(item);
}

std::int64_t _sync_alignment(const CobolDataItem& item) { return models::sync_boundary(item); }

// Lists the redefined names from nearest to farthest, spelled as written: for C REDEFINES B and B
// REDEFINES A, the chain of C is B, A.
std::vector<std::string> _walk_redefines_chain(const CobolDataItem& item,
                                               const SiblingMap& siblings_by_name) {
  std::vector<std::string> chain;
  std::set<std::string> seen;
  std::optional<std::string> target = item.redefines;
  while (target && !target->empty()) {
    std::string key = support::upper(*target);
    // Stops a circular chain: if A redefines B and B redefines A, A yields B, A and ends when B
    // comes up again.
    if (!seen.insert(key).second) break;
    chain.push_back(*target);
    const auto it = siblings_by_name.find(key);
    // A target that is no sibling is still recorded, as the last link.
    if (it == siblings_by_name.end()) break;
    target = it->second->redefines;
  }
  return chain;
}

// Zero counts as absent. A minimum of 1 with a maximum of 10 gives 1 to 10; a minimum of 5 alone
// gives 5 to 5; without either, the minimum is 0 and `max` keeps its default.
std::optional<OccursBounds> _occurs_dict(const CobolDataItem& item) {
  if (!item.occurs_clause) return std::nullopt;
  const auto& oc = *item.occurs_clause;
  OccursBounds b;
  b.min = oc.min_times && *oc.min_times != 0 ? *oc.min_times : 0;
  if (oc.max_times && *oc.max_times != 0) {
    b.max = *oc.max_times;
  } else if (oc.min_times && *oc.min_times != 0) {
    b.max = *oc.min_times;
  }
  return b;
}

std::vector<LayoutItem> compute_record_layout(const CobolDataItem& record) {
  std::vector<LayoutItem> out;
  const auto children = _direct_data_children(record);
  const models::RecordStorage storage(record);
  // The returned flag is ignored because nothing follows the record within its own layout.
  if (!children.empty()) layout_siblings(children, {record.name}, false, 1, storage, out);
  // The storage was built from this very record, so the lookup is expected to find it.
  const std::int64_t footprint = storage.find(record)->length;
  LayoutItem root;
  root.name = record.name;
  root.qualified_name = record.name;
  root.level = record.level;
  root.is_group = !children.empty();
  if (record.picture_clause) root.picture = record.picture_clause->pattern;
  if (children.empty()) {
    root.usage = record.usage.empty() ? std::string("DISPLAY") : support::upper(record.usage);
  } else {
    root.usage = upper_or_null(record.usage);
  }
  // Offsets count from the start of the record, not of its section. The root also keeps no parent
  // name, which is what ends an outward search through the enclosing entries.
  root.byte_offset = 0;
  root.byte_length = footprint;
  std::vector<LayoutItem> head;
  head.push_back(root);
  for (const ConditionNameItem* cond : _direct_condition_children(record)) {
    LayoutItem c;
    c.name = cond->name;
    c.qualified_name = record.name + "." + cond->name;
    c.level = 88;
    c.byte_offset = 0;
    c.byte_length = footprint;
    c.condition_values = expand_condition_values(cond->value_texts());
    c.parent_qualified_name = record.name;
    head.push_back(std::move(c));
  }
  // The final order is the record, its condition names, then the nested entries; callers use
  // `front()` as the record.
  head.insert(head.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
  return head;
}

// The starting item itself is not tested, and the search goes on below a level-77 item once it is
// found.
std::vector<const CobolDataItem*> _find_misnested_level_77_items(const CobolDataItem& item) {
  // Depth-first in source order on an explicit stack.
  std::vector<const CobolDataItem*> found;
  std::vector<const CobolDataItem*> stack;
  auto push_children = [&stack](const CobolDataItem& parent) {
    const auto& kids = parent.children();
    // Pushed in reverse so that the first child is popped first, keeping source order.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (const auto* data = dynamic_cast<const CobolDataItem*>(it->get())) stack.push_back(data);
    }
  };
  push_children(item);
  while (!stack.empty()) {
    const CobolDataItem* cur = stack.back();
    stack.pop_back();
    if (cur->level == 77) found.push_back(cur);
    push_children(*cur);
  }
  return found;
}

namespace {

// Shared by the level-66 collection and the field model; its order is the order in which sections
// are written.
constexpr const char* kLayoutSections[] = {"FILE", "WORKING-STORAGE", "LOCAL-STORAGE", "LINKAGE"};

// The entry a RENAMES operand ("B", "B OF GRP IN REC") denotes in a
// record's layout: the first data entry of that name whose enclosing names,
// outward, include the qualifiers in their order; condition names left out.
const LayoutItem* find_entry(const std::vector<LayoutItem>& layout, std::string_view operand) {
  const std::vector<std::string> words = support::split_ws(support::upper(operand));
  if (words.empty()) return nullptr;
  std::vector<std::string> qualifiers;
  // Names and connectors alternate: "B OF GRP IN REC" gives the qualifiers GRP and REC. Any other
  // word in a connector's place makes the operand unresolvable.
  for (std::size_t i = 1; i + 1 < words.size(); i += 2) {
    if (words[i] != "OF" && words[i] != "IN") return nullptr;
    qualifiers.push_back(words[i + 1]);
  }
  for (const LayoutItem& entry : layout) {
    if (entry.level == 88 || support::upper(entry.name) != words.front()) continue;
    const std::vector<std::string> path = support::split(support::upper(entry.qualified_name), ".");
    std::size_t next = 0;
    // Starts at the name just outside the entry's own and moves outward; levels may be skipped.
    // For REC.GRP.SUB.B with qualifiers GRP and REC, SUB is passed over, then both match.
    for (std::size_t i = path.size() - 1; i-- > 0 && next < qualifiers.size();) {
      if (path[i] == qualifiers[next]) ++next;
    }
    // Without qualifiers this holds at once, so the first entry of that name in layout order wins.
    if (next == qualifiers.size()) return &entry;
  }
  return nullptr;
}

}  // namespace

namespace {

// The table a RENAMES operand's entry is, or lies in: the entry itself when
// it has OCCURS, else its nearest enclosing entry that has.
const LayoutItem* table_of(const LayoutItem& entry, const std::vector<LayoutItem>& layout) {
  const LayoutItem* at = &entry;
  // The hop limit guarantees an end even if the parent names led round in a circle.
  for (std::size_t hops = 0; at != nullptr && hops <= layout.size(); ++hops) {
    if (at->occurs) return at;
    if (!at->parent_qualified_name) return nullptr;
    const std::string& parent = *at->parent_qualified_name;
    const auto it = std::find_if(layout.begin(), layout.end(), [&](const LayoutItem& e) {
      return e.level != 88 && e.qualified_name == parent;
    });
    at = it == layout.end() ? nullptr : &*it;
  }
  return nullptr;
}

}  // namespace

std::optional<RenamesTableFault> renames_table_fault(const models::RenamesItem& renames,
                                                     const std::vector<LayoutItem>& layout) {
  std::vector<std::string_view> operands{renames.renames_from};
  if (renames.renames_through) operands.push_back(*renames.renames_through);
  // The first operand is tried before the THRU one, and the first fault found is returned. An
  // operand that is not in the layout is no table fault and is skipped here.
  for (std::string_view operand : operands) {
    const LayoutItem* entry = find_entry(layout, operand);
    if (entry == nullptr) continue;
    if (const LayoutItem* table = table_of(*entry, layout))
      return RenamesTableFault{table->name, table == entry};
  }
  return std::nullopt;
}

// A RENAMES entry regroups the bytes from the start of its first item to
// the end of its last; it lies in the record it follows.
std::optional<LayoutItem> renames_layout_entry(const models::RenamesItem& renames,
                                               const std::vector<LayoutItem>& layout) {
  if (layout.empty()) return std::nullopt;
  const LayoutItem* from = find_entry(layout, renames.renames_from);
  if (from == nullptr) return std::nullopt;
  // Without THRU both pointers are the same entry, as they are when THRU names the first item
  // again; the comparison further down treats the two cases alike.
  const LayoutItem* through =
      renames.renames_through ? find_entry(layout, *renames.renames_through) : from;
  if (through == nullptr) return std::nullopt;
  // Which occurrence would it name? The compiler refuses it.
  if (renames_table_fault(renames, layout)) return std::nullopt;
  LayoutItem entry;
  entry.name = renames.name;
  entry.qualified_name = layout.front().qualified_name + "." + renames.name;
  entry.level = 66;
  entry.offset_ambiguous = from->offset_ambiguous || through->offset_ambiguous;
  // Renaming a single item makes an alias with its picture, usage and length; a range becomes a
  // group without a picture.
  if (from == through) {
    entry.is_group = from->is_group;
    entry.picture = from->picture;
    entry.usage = from->usage;
    entry.byte_length = from->byte_length;
  } else {
    entry.is_group = true;
    if (!entry.offset_ambiguous && from->byte_offset && through->byte_offset) {
      // From offset 4 through an item at offset 10 of length 6 gives 10 + 6 - 4 = 12 bytes. A last
      // item that ends before the first one starts gives 0, not a negative length.
      entry.byte_length = std::max<std::int64_t>(
          0, *through->byte_offset + through->byte_length - *from->byte_offset);
    }
  }
  if (!entry.offset_ambiguous) entry.byte_offset = from->byte_offset;
  entry.parent_qualified_name = layout.front().qualified_name;
  return entry;
}

// Keyed by the address of the record node, so a lookup succeeds only with the same object that
// stands among the section's children.
RenamesByRecord program_renames(const models::CobolProgram& program) {
  RenamesByRecord out;
  const auto data = program.get_division("DATA");
  if (!data) return out;
  for (const char* section_name : kLayoutSections) {
    const auto section =
        std::dynamic_pointer_cast<models::CobolSection>(data->get_section_by_name(section_name));
    if (!section) continue;
    // Level-66 entries stand in the section after the record they regroup.
    const CobolDataItem* last_record = nullptr;
    for (const auto& child : section->children()) {
      if (const auto* record = dynamic_cast<const CobolDataItem*>(child.get())) {
        last_record = record;
      } else if (const auto* item = dynamic_cast<const models::RenamesItem*>(child.get())) {
        // The last record is forgotten at each new section, so a level-66 entry with no record
        // before it in its section is left out.
        if (last_record != nullptr) out[last_record].push_back(item);
      }
    }
  }
  return out;
}

namespace {

void write_record(const CobolDataItem& record, const SiblingMap& siblings,
                  const std::vector<const models::RenamesItem*>& renames, support::JsonSink& out,
                  std::vector<std::string>& unresolved) {
  std::vector<LayoutItem> layout = compute_record_layout(record);
  if (record.redefines && !record.redefines->empty()) {
    // The layout was computed from the record alone; only here are its neighbours in the section
    // known, so the root's own chain is added now.
    layout.front().redefines_chain = _walk_redefines_chain(record, siblings);
  }
  for (const LayoutItem& entry : layout) entry.write_json(out);
  // Resolved entries are written but not added to the layout, so one level-66 entry cannot serve
  // as an operand of another.
  for (const models::RenamesItem* item : renames) {
    if (auto entry = renames_layout_entry(*item, layout)) {
      entry->write_json(out);
      continue;
    }
    std::string names = "'" + item->renames_from + "'";
    if (item->renames_through) names += " THRU '" + *item->renames_through + "'";
    std::string why = "not found";
    // A table operand replaces the default reason, giving for example "part of the table 'T'" when
    // the operand lies inside T.
    if (const auto fault = renames_table_fault(*item, layout)) {
      why = fault->at_table ? "starts or ends at the OCCURS item '" + fault->table + "'"
                            : "part of the table '" + fault->table + "'";
    }
    unresolved.push_back("level-66 '" + item->name + "' RENAMES " + names + ", " + why +
                         " in record '" + record.name + "'");
  }
}

}  // namespace

// Writes two members, "items" and "unresolved", into an object the caller must already have opened
// and must close. Both appear, empty, even when there is no DATA DIVISION.
void write_program_field_model(const models::CobolProgram& program, support::JsonSink& out) {
  KORVANE_PROFILE_FUNCTION();
  out.key("items");
  out.begin_array();
  std::vector<std::string> unresolved;
  const auto data = program.get_division("DATA");
  if (data) {
    const RenamesByRecord renames = program_renames(program);
    for (const char* section_name : kLayoutSections) {
      const auto section =
          std::dynamic_pointer_cast<models::CobolSection>(data->get_section_by_name(section_name));
      if (!section) continue;
      std::vector<const CobolDataItem*> records;
      for (const auto& entry : section->field_model) {
        if (entry) records.push_back(entry.get());
      }
      SiblingMap siblings;
      for (const CobolDataItem* r : records) siblings[support::upper(r->name)] = r;
      // One lasting empty list lets records without level-66 entries be passed by reference
      // without copying the lists of the others.
      static const std::vector<const models::RenamesItem*> kNone;
      for (const CobolDataItem* record : records) {
        const auto found = renames.find(record);
        write_record(*record, siblings, found == renames.end() ? kNone : found->second, out,
                     unresolved);
        // Level-77 items found inside a record are written as records of their own, with offsets
        // from 0 and no level-66 entries.
        for (const CobolDataItem* nested : _find_misnested_level_77_items(*record)) {
          write_record(*nested, siblings, kNone, out, unresolved);
        }
      }
    }
  }
  // The texts were gathered during the walk because the sink is in the middle of the array until
  // this point.
  out.end_array();
  // Level-66 entries whose names the record does not hold.
  out.member("unresolved", unresolved);
}

Json compute_program_field_model(const models::CobolProgram& program) {
  return support::build_json([&](support::JsonSink& sink) {
    sink.begin_object();
    write_program_field_model(program, sink);
    sink.end_object();
  });
}

}  // namespace korvane::generators::data
