#include "korvane/generators/data/byte_positions.hpp"

#include <set>
#include <utility>

#include "korvane/generators/data/layout.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/saturate.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

using models::CobolDataItem;
using models::ConditionNameItem;
using support::saturating_add;
using support::saturating_mul;

Json LayoutItem::to_dict() const {
  Json out = Json::object();
  out["name"] = name;
  out["qualified_name"] = qualified_name;
  out["level"] = level;
  out["is_group"] = is_group;
  out["picture"] = picture ? Json(*picture) : Json(nullptr);
  out["usage"] = usage ? Json(*usage) : Json(nullptr);
  out["byte_offset"] = byte_offset ? Json(*byte_offset) : Json(nullptr);
  out["byte_length"] = byte_length;
  out["offset_ambiguous"] = offset_ambiguous;
  out["redefines_chain"] = redefines_chain;
  if (occurs) {
    Json o = Json::object();
    o["min"] = occurs->min;
    o["max"] = occurs->max;
    out["occurs"] = std::move(o);
  } else {
    out["occurs"] = nullptr;
  }
  out["condition_values"] = condition_values;
  out["parent_qualified_name"] =
      parent_qualified_name ? Json(*parent_qualified_name) : Json(nullptr);
  return out;
}

std::vector<const CobolDataItem*> _direct_data_children(const CobolDataItem& item) {
  std::vector<const CobolDataItem*> out;
  for (const auto& child : item.children()) {
    const auto* data = dynamic_cast<const CobolDataItem*>(child.get());
    if (data && data->level != 77) out.push_back(data);
  }
  return out;
}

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

bool sign_separate(const CobolDataItem& item) {
  return item.sign_clause &&
         support::ascii_upper(*item.sign_clause).find("SEPARATE") != std::string::npos &&
         item.picture_clause && item.picture_clause->is_signed;
}

std::optional<std::string> upper_or_null(const std::string& usage) {
  if (usage.empty()) return std::nullopt;
  return support::upper(usage);
}

std::string join_path(const std::vector<std::string>& path) { return support::join(path, "."); }

// Count taken for a table's footprint: max, else min, else 1.
std::int64_t occurs_multiplier(const models::OccursClause& oc) {
  if (oc.max_times && *oc.max_times != 0) return *oc.max_times;
  if (oc.min_times && *oc.min_times != 0) return *oc.min_times;
  return 1;
}

struct Footprint {
  std::int64_t length = 0;
  bool trailing_ambiguous = false;
};

Footprint layout_siblings(const std::vector<const CobolDataItem*>& children,
                          const std::vector<std::string>& path,
                          std::optional<std::int64_t> start_offset, bool ambiguous, int depth,
                          std::vector<LayoutItem>& out);

Footprint layout_item(const CobolDataItem& item, const std::vector<std::string>& path,
                      std::optional<std::int64_t> start_offset, bool ambiguous,
                      std::vector<std::string> redefines_chain, int depth,
                      std::vector<LayoutItem>& out) {
  std::vector<std::string> item_path = path;
  item_path.push_back(item.name);
  const bool item_ambiguous = ambiguous || !start_offset;
  const auto children =
      depth < kMaxLayoutDepth ? _direct_data_children(item) : std::vector<const CobolDataItem*>{};
  LayoutItem entry;
  Footprint fp;
  if (!children.empty()) {
    fp = layout_siblings(children, item_path, start_offset, item_ambiguous, depth + 1, out);
    entry.is_group = true;
    entry.usage = upper_or_null(item.usage);
  } else {
    fp.length = _elementary_byte_length(item);
    if (item.picture_clause) entry.picture = item.picture_clause->pattern;
    entry.usage = item.usage.empty() ? std::string("DISPLAY") : support::upper(item.usage);
  }
  entry.name = item.name;
  entry.qualified_name = join_path(item_path);
  entry.level = item.level;
  entry.byte_offset = item_ambiguous ? std::nullopt : start_offset;
  entry.byte_length = fp.length;
  entry.offset_ambiguous = item_ambiguous;
  entry.redefines_chain = std::move(redefines_chain);
  entry.occurs = _occurs_dict(item);
  entry.parent_qualified_name =
      path.empty() ? std::nullopt : std::optional<std::string>(join_path(path));
  out.push_back(entry);
  for (const ConditionNameItem* cond : _direct_condition_children(item)) {
    LayoutItem c;
    c.name = cond->name;
    c.qualified_name = entry.qualified_name + "." + cond->name;
    c.level = 88;
    c.byte_offset = entry.byte_offset;
    c.byte_length = entry.byte_length;
    c.offset_ambiguous = entry.offset_ambiguous;
    c.condition_values = expand_condition_values(cond->values);
    c.parent_qualified_name = entry.qualified_name;
    out.push_back(std::move(c));
  }
  return fp;
}

Footprint layout_siblings(const std::vector<const CobolDataItem*>& children,
                          const std::vector<std::string>& path,
                          std::optional<std::int64_t> start_offset, bool ambiguous, int depth,
                          std::vector<LayoutItem>& out) {
  SiblingMap siblings_by_name;
  for (const CobolDataItem* child : children) siblings_by_name[support::upper(child->name)] = child;
  std::optional<std::int64_t> offset = start_offset;
  std::int64_t total = 0;
  std::int64_t slot_footprint = 0;
  std::optional<std::int64_t> slot_start = start_offset;
  bool is_ambiguous = ambiguous;
  auto close_slot = [&]() {
    total = saturating_add(total, slot_footprint);
    if (offset) offset = saturating_add(*offset, slot_footprint);
    slot_footprint = 0;
  };
  for (const CobolDataItem* child : children) {
    const bool redefines = child->redefines && !child->redefines->empty();
    if (!redefines) {
      close_slot();
      slot_start = offset;
    }
    const bool child_ambiguous = is_ambiguous || !slot_start;
    std::vector<std::string> chain;
    if (redefines) chain = _walk_redefines_chain(*child, siblings_by_name);
    const Footprint fp = layout_item(*child, path, child_ambiguous ? std::nullopt : slot_start,
                                     child_ambiguous, std::move(chain), depth, out);
    std::int64_t member = fp.length;
    if (child->occurs_clause) {
      const auto& oc = *child->occurs_clause;
      if (oc.depending_on && !oc.depending_on->empty()) {
        is_ambiguous = true;
      } else {
        member = saturating_mul(fp.length, occurs_multiplier(oc));
      }
    }
    if (fp.trailing_ambiguous) is_ambiguous = true;
    if (member > slot_footprint) slot_footprint = member;
  }
  close_slot();
  return {total, is_ambiguous};
}

}  // namespace

std::int64_t _elementary_byte_length(const CobolDataItem& item) {
  const models::UsageKind kind = models::classify_usage(item.usage);
  switch (kind) {
    case models::UsageKind::Pointer:
    case models::UsageKind::Index:
    case models::UsageKind::Float4:
      return 4;
    case models::UsageKind::Float8:
      return 8;
    default:
      break;
  }
  const auto& pic = item.picture_clause;
  const std::int64_t base = pic && pic->size ? *pic->size : 0;
  const std::int64_t digits = pic && pic->total_digits ? *pic->total_digits : 0;
  if (kind == models::UsageKind::Packed) return digits > 0 ? digits / 2 + 1 : base;
  if (kind == models::UsageKind::Binary) {
    if (digits <= 0) return base;
    return digits <= 4 ? 2 : (digits <= 9 ? 4 : 8);
  }
  if (kind == models::UsageKind::Display && sign_separate(item)) return saturating_add(base, 1);
  // A national character takes two bytes; the PICTURE counts positions.
  if (category_of(item) == FieldCategory::NATIONAL) return saturating_mul(base, 2);
  return base;
}

std::vector<std::string> _walk_redefines_chain(const CobolDataItem& item,
                                               const SiblingMap& siblings_by_name) {
  std::vector<std::string> chain;
  std::set<std::string> seen;
  std::optional<std::string> target = item.redefines;
  while (target && !target->empty()) {
    std::string key = support::upper(*target);
    if (!seen.insert(key).second) break;
    chain.push_back(*target);
    const auto it = siblings_by_name.find(key);
    if (it == siblings_by_name.end()) break;
    target = it->second->redefines;
  }
  return chain;
}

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
  std::int64_t footprint = 0;
  if (!children.empty()) {
    footprint = layout_siblings(children, {record.name}, 0, false, 1, out).length;
  } else {
    footprint = _elementary_byte_length(record);
  }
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
    c.condition_values = expand_condition_values(cond->values);
    c.parent_qualified_name = record.name;
    head.push_back(std::move(c));
  }
  head.insert(head.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
  return head;
}

std::vector<const CobolDataItem*> _find_misnested_level_77_items(const CobolDataItem& item) {
  // Depth-first in source order on an explicit stack.
  std::vector<const CobolDataItem*> found;
  std::vector<const CobolDataItem*> stack;
  auto push_children = [&stack](const CobolDataItem& parent) {
    const auto& kids = parent.children();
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

constexpr const char* kLayoutSections[] = {"FILE", "WORKING-STORAGE", "LOCAL-STORAGE", "LINKAGE"};

void append_record(const CobolDataItem& record, const SiblingMap& siblings, Json& items) {
  std::vector<LayoutItem> layout = compute_record_layout(record);
  if (record.redefines && !record.redefines->empty()) {
    layout.front().redefines_chain = _walk_redefines_chain(record, siblings);
  }
  for (const LayoutItem& entry : layout) items.push_back(entry.to_dict());
}

}  // namespace

Json compute_program_field_model(const models::CobolProgram& program) {
  KORVANE_PROFILE_FUNCTION();
  Json items = Json::array();
  const auto data = program.get_division("DATA");
  if (data) {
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
      for (const CobolDataItem* record : records) {
        append_record(*record, siblings, items);
        for (const CobolDataItem* nested : _find_misnested_level_77_items(*record)) {
          append_record(*nested, siblings, items);
        }
      }
    }
  }
  Json out = Json::object();
  out["items"] = std::move(items);
  out["unresolved"] = Json::array();
  return out;
}

}  // namespace korvane::generators::data
