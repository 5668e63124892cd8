// OCCURS clauses, data items with their storage sizes, level-88 condition
// names and level-66 RENAMES items.

#include "korvane/models/field_model.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "korvane/support/saturate.hpp"
#include "korvane/support/text.hpp"

namespace korvane::models {

using support::saturating_add;
using support::saturating_mul;

namespace {

// OCCURS multiplies by its maximum, else its minimum; absent or zero counts
// once. A table with DEPENDING ON is allocated at its maximum.
std::int64_t occurs_factor(const std::shared_ptr<OccursClause>& occurs) {
  if (!occurs) return 1;
  if (occurs->max_times && *occurs->max_times != 0) return *occurs->max_times;
  if (occurs->min_times && *occurs->min_times != 0) return *occurs->min_times;
  return 1;
}

// Results stay at the largest value rather than wrapping. An alignment of 1 or less means no
// boundary and also keeps the remainder from dividing by zero. With value 5 and alignment 4 the
// rest is 1, so 3 is added and the answer is 8; a value of 8 comes back unchanged.
std::int64_t round_up(std::int64_t value, std::int64_t alignment) {
  if (alignment <= 1) return value;
  const std::int64_t rest = value % alignment;
  return rest == 0 ? value : saturating_add(value, alignment - rest);
}

// The layout of the record being written as JSON, so that every item's
// size there is read from one walk of the record instead of one each.
thread_local const RecordStorage* t_written_storage = nullptr;

}  // namespace

// --- OCCURS ---------------------------------------------------------------------

OccursClause::OccursClause(std::optional<SourceLocation> location_)
    : ASTNode(support::interned<"OccursClause">(), location_) {}

OccursClause::~OccursClause() = default;

std::string OccursClause::class_name() const { return "OccursClause"; }

// Equal bounds give that one count and differing bounds give the maximum, so OCCURS 1 TO 10
// answers 10. With neither bound set the two empty optionals compare equal and the answer is
// empty, where occurs_factor would count 1.
std::optional<std::int64_t> OccursClause::times() const {
  if (min_times == max_times) return min_times;
  return max_times;
}

void OccursClause::set_fixed_occurs(std::int64_t times_) {
  min_times = times_;
  max_times = times_;
}

void OccursClause::set_variable_occurs(std::int64_t min_times_, std::int64_t max_times_,
                                       std::string depending_on_) {
  min_times = min_times_;
  max_times = max_times_;
  depending_on = std::move(depending_on_);
}

void OccursClause::set_indexed_by(std::string index_name) { indexed_by = std::move(index_name); }

// The first name added also becomes indexed_by unless set_indexed_by has already filled it. It has
// to be copied there before the push_back moves the string away.
void OccursClause::add_index_name(std::string index_name) {
  if (!indexed_by) indexed_by = index_name;
  index_names.push_back(std::move(index_name));
}

// Clauses keep the order they are added in. Only the direction is put in upper case; the key names
// stay as given.
void OccursClause::add_key_clause(std::string_view direction,
                                  const std::vector<std::string>& keys) {
  key_clauses.push_back({support::upper(direction), keys});
}

Json OccursClause::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

// The bounds, depending_on and indexed_by are handed to the sink whether or not they are set,
// while index_names and key_clauses get a key only when they hold something.
void OccursClause::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_type", node_type);
  out.member("min_times", min_times);
  out.member("max_times", max_times);
  out.member("depending_on", depending_on);
  out.member("indexed_by", indexed_by);
  out.key("location");
  write_location(out, location);
  out.key("metadata");
  write_metadata(out, *this);
  if (!index_names.empty()) out.member("index_names", index_names);
  if (!key_clauses.empty()) {
    out.key("key_clauses");
    out.begin_array();
    for (const auto& clause : key_clauses) {
      out.begin_object();
      out.member("direction", clause.direction);
      out.member("keys", clause.keys);
      out.end_object();
    }
    out.end_array();
  }
  out.end_object();
}

// --- data items -----------------------------------------------------------------

CobolDataItem::CobolDataItem(std::string name_, std::int64_t level_,
                             std::optional<SourceLocation> location_)
    : ASTNode(support::interned<"DataItem">(), location_), name(std::move(name_)), level(level_) {
  // Only a name with other letters may reach FILLER through the full
  // upper-case mapping.
  is_filler = support::iequals_ascii(name, "FILLER") ||
              (!support::is_ascii(name) && support::upper(name) == "FILLER");
}

CobolDataItem::~CobolDataItem() = default;

std::string CobolDataItem::class_name() const { return "CobolDataItem"; }

// The picture is held twice, as the typed field that the size code reads and as a child of the
// node. A null argument clears the field and adds no child.
void CobolDataItem::set_picture_clause(std::shared_ptr<PictureClause> picture) {
  picture_clause = picture;
  if (picture) add_child(std::move(picture));
}

void CobolDataItem::set_usage(std::string usage_) { usage = std::move(usage_); }

void CobolDataItem::set_value_clause(std::string value) { value_clause = std::move(value); }

void CobolDataItem::set_occurs_clause(std::shared_ptr<OccursClause> occurs) {
  occurs_clause = occurs;
  if (occurs) add_child(std::move(occurs));
}

void CobolDataItem::set_redefines(std::string redefines_item) {
  redefines = std::move(redefines_item);
}

// Level 88 entries and pictures are children too but do not count here. Level 77 items do count,
// unlike in storage_children.
bool CobolDataItem::has_data_children() const {
  for (const auto& child : children()) {
    if (dynamic_cast<const CobolDataItem*>(child.get())) return true;
  }
  return false;
}

// This is not the opposite of is_elementary_item: an entry with neither a picture nor data
// children, such as a bare COMP-1 item, is neither, and so is one that has both.
bool CobolDataItem::is_group_item() const { return !picture_clause && has_data_children(); }

bool CobolDataItem::is_elementary_item() const { return picture_clause && !has_data_children(); }

// Walks depth first, so the items come in source order. An entry that is neither group nor
// elementary and has no data children adds nothing. The pointers do not own their items and hold
// only as long as the tree does.
std::vector<CobolDataItem*> CobolDataItem::get_elementary_items() const {
  if (is_elementary_item()) return {const_cast<CobolDataItem*>(this)};
  std::vector<CobolDataItem*> out;
  for (const auto& child : children()) {
    if (auto* item = dynamic_cast<CobolDataItem*>(child.get())) {
      auto below = item->get_elementary_items();
      out.insert(out.end(), below.begin(), below.end());
    }
  }
  return out;
}

// Each item comes before the items below it, and the item asked is not in the list itself.
std::vector<CobolDataItem*> CobolDataItem::get_all_children() const {
  std::vector<CobolDataItem*> out;
  for (const auto& child : children()) {
    if (auto* item = dynamic_cast<CobolDataItem*>(child.get())) {
      out.push_back(item);
      auto below = item->get_all_children();
      out.insert(out.end(), below.begin(), below.end());
    }
  }
  return out;
}

// Case and outer blanks do not matter, but the words of OBJECT REFERENCE must stand one blank
// apart. NATIONAL, DISPLAY-1, an empty text and anything unknown give Other, which
// elementary_storage_size then sizes by character positions as it does DISPLAY.
UsageKind classify_usage(std::string_view usage_text) {
  const std::string u = support::ascii_upper(support::strip(usage_text));
  if (u == "DISPLAY") return UsageKind::Display;
  // An object reference is a pointer-sized handle.
  if (u == "POINTER" || u == "PROCEDURE-POINTER" || u == "FUNCTION-POINTER" ||
      u == "OBJECT REFERENCE") {
    return UsageKind::Pointer;
  }
  if (u == "COMP-3" || u == "COMPUTATIONAL-3" || u == "PACKED-DECIMAL") return UsageKind::Packed;
  if (u == "COMP" || u == "COMPUTATIONAL" || u == "BINARY" || u == "COMP-4" ||
      u == "COMPUTATIONAL-4" || u == "COMP-5" || u == "COMPUTATIONAL-5") {
    return UsageKind::Binary;
  }
  if (u == "COMP-1" || u == "COMPUTATIONAL-1") return UsageKind::Float4;
  if (u == "COMP-2" || u == "COMPUTATIONAL-2") return UsageKind::Float8;
  if (u == "INDEX") return UsageKind::Index;
  return UsageKind::Other;
}

// Gives the bytes of one occurrence, without slack or OCCURS. A usage_text passed in replaces the
// item's own usage for this answer, though the sign and the picture still come from the item.
std::int64_t elementary_storage_size(const CobolDataItem& item,
                                     std::optional<std::string_view> usage_text) {
  const std::string_view text = usage_text ? *usage_text : std::string_view(item.usage);
  const std::string upper = support::ascii_upper(support::strip(text));
  // Pointers, indexes and floating-point items have a fixed size whatever the picture says, so
  // they are answered before the picture is looked at.
  switch (classify_usage(upper)) {
    case UsageKind::Pointer:
      // A procedure pointer holds an entry address and its environment.
      return upper == "PROCEDURE-POINTER" ? 8 : 4;
    case UsageKind::Index:
    case UsageKind::Float4:
      return 4;
    case UsageKind::Float8:
      return 8;
    default:
      break;
  }
  const PictureClause* pic = item.picture_clause.get();
  // A missing picture or size counts as zero, so an entry with neither a picture nor a fixed-size
  // usage takes no storage.
  const std::int64_t base = pic && pic->size ? *pic->size : 0;
  const std::int64_t digits = pic && pic->total_digits ? *pic->total_digits : 0;
  const UsageKind kind = classify_usage(upper);
  // Two digits share a byte and the sign takes a half byte, so 5 digits need 5 / 2 + 1 = 3 bytes
  // and 4 digits need 3 as well. Without a digit count the picture's size stands in.
  if (kind == UsageKind::Packed) return digits > 0 ? digits / 2 + 1 : base;
  if (kind == UsageKind::Binary) {
    if (digits <= 0) return base;
    // Up to 4 digits fit a halfword, 5 to 9 a fullword, and more take a doubleword.
    return digits <= 4 ? 2 : (digits <= 9 ? 4 : 8);
  }
  std::int64_t positions = base;
  // A separate sign takes a character of its own.
  if (item.has_separate_sign()) positions = saturating_add(positions, 1);
  // A national or DBCS character takes two bytes; the PICTURE counts positions.
  bool double_byte = upper == "NATIONAL" || upper == "DISPLAY-1";
  // The picture decides only when the usage has not already done so. The separate sign was added
  // before the doubling, so it takes two bytes as well: a size of 4 with a separate sign under
  // NATIONAL gives (4 + 1) * 2 = 10.
  if (!double_byte && pic) {
    const PictureCategory category = picture_category(pic->pattern);
    double_byte = category == PictureCategory::National ||
                  category == PictureCategory::NationalEdited || category == PictureCategory::Dbcs;
  }
  return double_byte ? saturating_mul(positions, 2) : positions;
}

// A boundary of 1 means no slack. Groups answer 1 even when marked synchronized, because the
// boundaries of the items inside them are collected by StorageWalk.
std::int64_t sync_boundary(const CobolDataItem& item) {
  if (!item.synchronized || !storage_children(item).empty()) return 1;
  switch (classify_usage(item.usage)) {
    case UsageKind::Binary: {
      // Halfword up to four digits, fullword above (eight-byte binary
      // items too, unlike GnuCOBOL, which puts them on a doubleword).
      const auto& pic = item.picture_clause;
      // A binary item with no known digit count takes the fullword boundary.
      const std::int64_t digits = pic && pic->total_digits ? *pic->total_digits : 0;
      return digits > 0 && digits <= 4 ? 2 : 4;
    }
    case UsageKind::Float8:
      return 8;
    case UsageKind::Float4:
    case UsageKind::Pointer:
    case UsageKind::Index:
      return 4;
    default:
      return 1;
  }
}

// A level 77 item is a record of its own, so it takes no room in the entry that holds it in the
// tree. storage_record_of stops at level 77 for the same reason; the two must agree, or an item
// would be looked up in a layout that never placed it.
std::vector<const CobolDataItem*> storage_children(const CobolDataItem& item) {
  std::vector<const CobolDataItem*> out;
  for (const auto& child : item.children()) {
    const auto* data = dynamic_cast<const CobolDataItem*>(child.get());
    if (data && data->level != 77) out.push_back(data);
  }
  return out;
}

// Climbs until a level 77 item or until the parent is no data item. An item without a data parent
// is its own record.
const CobolDataItem& storage_record_of(const CobolDataItem& item) {
  const CobolDataItem* record = &item;
  while (record->level != 77) {
    const auto* parent = dynamic_cast<const CobolDataItem*>(record->parent());
    if (parent == nullptr) break;
    record = parent;
  }
  return *record;
}

bool is_global_item(const CobolDataItem& item) {
  const CobolDataItem* at = &item;
  // The loop ends even if the parent links form a ring, and then the answer is false. Unlike
  // storage_record_of, the climb does not stop at level 77.
  for (int depth = 0; at != nullptr && depth <= kMaxStorageDepth; ++depth) {
    if (at->is_global) return true;
    const auto* parent = dynamic_cast<const CobolDataItem*>(at->parent());
    if (parent == nullptr) {
      // The record: the file description's clauses travel with it.
      const Json fd = at->get_metadata("fd_clauses");
      // The type is checked first because value() throws on JSON that is not an object, as when
      // the record carries no file clauses.
      return fd.is_object() && fd.value("global", false);
    }
    at = parent;
  }
  return false;
}

namespace {

// siblings and item call each other down the tree: siblings places a list of entries one after
// another, item measures one entry and records it in the map shared with RecordStorage. Offsets
// count from the start of the record, not of the enclosing group, since boundaries are judged from
// there.
struct StorageWalk {
  std::unordered_map<const CobolDataItem*, ItemStorage>& items;

  // Lays out `children` from `start`; answers their footprint and the
  // strictest boundary inside. Recursion is bounded by kMaxStorageDepth.
  std::pair<std::int64_t, std::int64_t> siblings(const std::vector<const CobolDataItem*>& children,
                                                 std::int64_t start, int depth) {
    // A slot is one item together with the REDEFINES entries that follow it. offset moves on only
    // when a slot closes, so everything in the slot shares its storage.
    std::int64_t offset = start;
    std::int64_t slot_start = start;
    std::int64_t slot_footprint = 0;
    // Where the item the slot's REDEFINES entries overlay begins, past its slack.
    std::int64_t redefined_start = start;
    std::int64_t alignment = 1;
    for (const CobolDataItem* child : children) {
      // The name given in REDEFINES is not looked up: the entry overlays the latest sibling that
      // redefines nothing. An empty name counts as no REDEFINES.
      const bool redefining = child->redefines && !child->redefines->empty();
      if (!redefining) {
        offset = saturating_add(offset, slot_footprint);
        slot_footprint = 0;
        slot_start = offset;
      }
      // Slack bytes before a synchronized elementary item put it on its
      // boundary; they belong to this list, so the group holding it counts them.
      // A REDEFINES entry starts at the very byte of the item it redefines and
      // gets no slack of its own: that item must be aligned as it needs.
      const std::int64_t child_start =
          redefining ? redefined_start : round_up(slot_start, sync_boundary(*child));
      if (!redefining) redefined_start = child_start;
      const ItemStorage laid = item(*child, child_start, depth);
      // laid.length is one occurrence, so the table's full extent is worked out here.
      std::int64_t member = saturating_mul(laid.length, occurs_factor(child->occurs_clause));
      // The slack in front counts as part of the slot. After a one-byte item at 0, a synchronized
      // five-digit COMP item has its slot at 1 but starts at 4; its 4 bytes plus 3 of slack make
      // 7, and the next item follows at 8.
      member = saturating_add(member, child_start - slot_start);
      alignment = std::max(alignment, laid.alignment);
      // The longest entry sets the room: a 4-byte item redefined by a 6-byte one pushes the next
      // sibling 6 bytes on.
      slot_footprint = std::max(slot_footprint, member);
    }
    // The loop closes a slot only when the next one opens, so the last slot is added here.
    offset = saturating_add(offset, slot_footprint);
    return {offset - start, alignment};
  }

  // Records the offset of the first occurrence and the length of one occurrence. In a table that
  // length includes the closing slack: 6 bytes holding a fullword-aligned item become 8, which
  // siblings then multiplies by the count.
  ItemStorage item(const CobolDataItem& entry, std::int64_t start, int depth) {
    // At the depth limit the entry is treated as having no children and is sized from its own
    // usage and picture; nothing below it enters the map.
    const auto children =
        depth < kMaxStorageDepth ? storage_children(entry) : std::vector<const CobolDataItem*>{};
    ItemStorage laid;
    laid.offset = start;
    if (!children.empty()) {
      std::tie(laid.length, laid.alignment) = siblings(children, start, depth + 1);
    } else {
      laid.length = elementary_storage_size(entry);
      laid.alignment = sync_boundary(entry);
    }
    // Each occurrence of a table starts on the boundary its first did, so
    // its synchronized items stay aligned: slack bytes end every occurrence.
    if (entry.occurs_clause) laid.length = round_up(laid.length, laid.alignment);
    items[&entry] = laid;
    return laid;
  }
};

}  // namespace

// The record's own OCCURS, if any, is left out of the stored length; calculate_size applies it.
// The map is keyed by node address, so a layout is good only for the tree it was built from, while
// that tree stays as it was.
RecordStorage::RecordStorage(const CobolDataItem& record) {
  StorageWalk walk{_items};
  const auto children = storage_children(record);
  ItemStorage root;
  if (!children.empty()) {
    std::tie(root.length, root.alignment) = walk.siblings(children, 0, 1);
  } else {
    root.length = elementary_storage_size(record);
    root.alignment = sync_boundary(record);
  }
  _items[&record] = root;
}

// Null for an item of another record, for a nested level 77 item and for one below the depth
// limit. The pointer lives no longer than this layout.
const ItemStorage* RecordStorage::find(const CobolDataItem& item) const {
  const auto it = _items.find(&item);
  return it == _items.end() ? nullptr : &it->second;
}

std::optional<std::string> CobolDataItem::effective_sign_clause() const {
  // Levels nest at most 49 deep; the bound guards a malformed tree.
  const CobolDataItem* item = this;
  for (int depth = 0; item && depth < 64; ++depth) {
    // The nearest clause wins: the item's own comes before its group's, and an empty one is passed
    // over.
    if (item->sign_clause && !item->sign_clause->empty()) return item->sign_clause;
    item = dynamic_cast<const CobolDataItem*>(item->parent());
  }
  return std::nullopt;
}

bool CobolDataItem::has_separate_sign() const {
  // A sign clause inherited from a group has no effect on an unsigned or picture-less item.
  if (!picture_clause || !picture_clause->is_signed) return false;
  const std::optional<std::string> sign = effective_sign_clause();
  return sign && support::ascii_upper(*sign).find("SEPARATE") != std::string::npos;
}

// The whole record is laid out even for one inner group, because slack depends on position. A
// group of a one-byte item and a synchronized fullword takes 8 bytes at offset 0 but 7 at offset
// 1, where the fullword still starts at 4.
std::int64_t CobolDataItem::calculate_size() const {
  const ItemStorage* laid = t_written_storage ? t_written_storage->find(*this) : nullptr;
  std::optional<RecordStorage> own;
  if (laid == nullptr) {
    own.emplace(storage_record_of(*this));
    laid = own->find(*this);
  }
  // An item the layout did not reach, such as one below the depth limit, is sized on its own. The
  // result covers all occurrences, unlike the stored length.
  const std::int64_t length = laid ? laid->length : elementary_storage_size(*this);
  return saturating_mul(length, occurs_factor(occurs_clause));
}

Json CobolDataItem::to_dict() const {
  // The qualified call picks this class's write_json even when the object is of a derived class.
  return support::build_json([&](support::JsonSink& sink) { CobolDataItem::write_json(sink); });
}

// Nested items recurse once per level number, so the depth stays small.
void CobolDataItem::write_json(support::JsonSink& out) const {
  // The outermost item written lays its record out once for all below it.
  struct StorageScope {
    const RecordStorage* saved = t_written_storage;
    std::optional<RecordStorage> own;
    // The destructor body runs before own is destroyed, so the thread's pointer never refers to a
    // layout that is gone. It also restores the pointer when writing throws.
    ~StorageScope() { t_written_storage = saved; }
  } scope;
  // A nested level 77 item is not in the enclosing record's layout, so it lays out its own; the
  // outer layout is back in force for the siblings after it.
  if (t_written_storage == nullptr || t_written_storage->find(*this) == nullptr) {
    scope.own.emplace(storage_record_of(*this));
    t_written_storage = &*scope.own;
  }
  out.begin_object();
  out.member("node_type", node_type);
  out.member("name", name);
  out.member("level", level);
  out.member("usage", usage);
  out.member("is_filler", is_filler);
  out.member("is_group_item", is_group_item());
  out.member("is_elementary_item", is_elementary_item());
  out.member("calculated_size", calculate_size());
  out.key("location");
  write_location(out, location);
  out.key("metadata");
  write_metadata(out, *this);
  if (picture_clause) {
    out.key("picture_clause");
    picture_clause->write_json(out);
  }
  if (value_clause && !value_clause->empty()) out.member("value_clause", *value_clause);
  if (occurs_clause) {
    out.key("occurs_clause");
    occurs_clause->write_json(out);
  }
  if (sign_clause && !sign_clause->empty()) out.member("sign_clause", *sign_clause);
  if (synchronized) out.member("synchronized", true);
  if (justified) out.member("justified", true);
  if (blank_when_zero) out.member("blank_when_zero", true);
  if (is_external) out.member("is_external", true);
  if (is_global) out.member("is_global", true);
  if (redefines && !redefines->empty()) out.member("redefines", *redefines);
  // The children are scanned first so that a key is written only when its array will have entries.
  // Data items and level 88 names then go to separate arrays, each in source order; children of
  // other types appear in neither.
  bool has_items = false;
  bool has_conditions = false;
  for (const auto& child : children()) {
    has_items = has_items || dynamic_cast<const CobolDataItem*>(child.get()) != nullptr;
    has_conditions =
        has_conditions || dynamic_cast<const ConditionNameItem*>(child.get()) != nullptr;
  }
  if (has_items) {
    out.key("children");
    out.begin_array();
    for (const auto& child : children()) {
      if (dynamic_cast<const CobolDataItem*>(child.get())) child->write_json(out);
    }
    out.end_array();
  }
  if (has_conditions) {
    out.key("condition_names");
    out.begin_array();
    for (const auto& child : children()) {
      if (dynamic_cast<const ConditionNameItem*>(child.get())) child->write_json(out);
    }
    out.end_array();
  }
  out.end_object();
}

// --- level 88 and level 66 --------------------------------------------------------

ConditionNameItem::ConditionNameItem(std::string name_, std::optional<SourceLocation> location_)
    : ASTNode(support::interned<"ConditionNameItem">(), location_), name(std::move(name_)) {}

ConditionNameItem::~ConditionNameItem() = default;

std::string ConditionNameItem::class_name() const { return "ConditionNameItem"; }

void ConditionNameItem::add_value(std::string value, bool quoted) {
  values.push_back(std::move(value));
  // Keeps one flag per value even if values was filled directly before. With two such values,
  // adding a third first pads the flags to two with false and then appends its own.
  quoted_values.resize(values.size() - 1, false);
  quoted_values.push_back(quoted);
}

std::vector<std::string> ConditionNameItem::value_texts() const {
  static constexpr std::string_view kThrough = "THROUGH:";
  std::vector<std::string> out;
  out.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const bool quoted = i < quoted_values.size() && quoted_values[i];
    const std::string& v = values[i];
    // A range keeps its marker in front and only the rest may be quoted, so a quoted THROUGH:SPACE
    // gives THROUGH:"SPACE". A value without a flag counts as unquoted.
    if (v.rfind(kThrough, 0) == 0) {
      out.push_back(std::string(kThrough) +
                    condition_value_text(std::string_view(v).substr(kThrough.size()), quoted));
    } else {
      out.push_back(condition_value_text(v, quoted));
    }
  }
  return out;
}

namespace {

bool opens_quote(char c) { return c == '\'' || c == '"'; }

// What a reader of a bare value text would take for something other than
// the literal's characters.
bool reads_as_other_form(std::string_view content) {
  static constexpr std::string_view kFigurative[] = {
      "ZERO",      "ZEROS",      "ZEROES", "SPACE",  "SPACES", "HIGH-VALUE", "HIGH-VALUES",
      "LOW-VALUE", "LOW-VALUES", "QUOTE",  "QUOTES", "NULL",   "NULLS"};
  const std::string word = support::ascii_upper(support::strip(content));
  if (word.empty()) return false;
  for (std::string_view f : kFigurative)
    if (word == f) return true;
  if (word.rfind("ALL ", 0) == 0 || word.rfind("THROUGH:", 0) == 0) return true;
  if (opens_quote(word.front())) return true;
  // X'..', N'..', G'..', U'..', Z'..', NX'..'
  const std::size_t quote = word.find_first_of("'\"");
  return quote != std::string::npos && quote <= 2 && quote + 1 < word.size() &&
         word.find_first_not_of("XNGUZ") == quote;
}

}  // namespace

// Quotes are added only where the bare text would be misread: a quoted SPACES comes back as
// "SPACES" in double quotes, while a quoted ABC and the unquoted figurative SPACES stay as they
// are.
std::string condition_value_text(std::string_view value, bool quoted) {
  if (!quoted || !reads_as_other_form(value)) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    out += c;
    // An inner double quote is doubled, which condition_literal_content undoes.
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Either quote character is accepted, but both ends must match. An empty literal gives an empty
// string, which differs from the nullopt for text that is not in quotes.
std::optional<std::string> condition_literal_content(std::string_view text) {
  if (text.size() < 2 || !opens_quote(text.front()) || text.back() != text.front())
    return std::nullopt;
  const char q = text.front();
  std::string out;
  const std::string_view body = text.substr(1, text.size() - 2);
  for (std::size_t i = 0; i < body.size(); ++i) {
    out += body[i];
    // Skips the second quote of a doubled pair, so 'IT''S' gives IT'S. A quote of the other kind
    // is ordinary text and stays doubled if it was.
    if (body[i] == q && i + 1 < body.size() && body[i + 1] == q) ++i;
  }
  return out;
}

Json ConditionNameItem::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { ConditionNameItem::write_json(sink); });
}

void ConditionNameItem::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_type", node_type);
  out.member("name", name);
  // The stored values go out as they are, not in the form value_texts gives, and the quoted flags
  // are not written.
  out.member("values", values);
  if (false_value) out.member("false_value", *false_value);
  out.key("location");
  write_location(out, location);
  out.key("metadata");
  write_metadata(out, *this);
  out.end_object();
}

RenamesItem::RenamesItem(std::string name_, std::string renames_from_,
                         std::optional<SourceLocation> location_,
                         std::optional<std::string> renames_through_)
    : ASTNode(support::interned<"RenamesItem">(), location_),
      name(std::move(name_)),
      renames_from(std::move(renames_from_)),
      renames_through(std::move(renames_through_)) {}

RenamesItem::~RenamesItem() = default;

std::string RenamesItem::class_name() const { return "RenamesItem"; }

Json RenamesItem::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

// renames_through is handed to the sink even when unset, as for a RENAMES of a single item. The
// two names are written as given, without looking up the items they refer to.
void RenamesItem::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_type", node_type);
  out.member("name", name);
  out.member("level", level);
  out.member("renames_from", renames_from);
  out.member("renames_through", renames_through);
  out.key("location");
  write_location(out, location);
  out.key("metadata");
  write_metadata(out, *this);
  out.end_object();
}

}  // namespace korvane::models
