// OCCURS clauses, data items with their storage sizes, level-88 condition
// names and level-66 RENAMES items.

#include "korvane/models/field_model.hpp"

#include "korvane/support/saturate.hpp"
#include "korvane/support/text.hpp"

namespace korvane::models {

using support::saturating_add;
using support::saturating_mul;

namespace {

// OCCURS multiplies by its maximum; an absent or zero maximum counts once.
std::int64_t occurs_factor(const std::shared_ptr<OccursClause>& occurs) {
  if (!occurs || !occurs->max_times || *occurs->max_times == 0) return 1;
  return *occurs->max_times;
}

}  // namespace

// --- OCCURS ---------------------------------------------------------------------

OccursClause::OccursClause(std::optional<SourceLocation> location_)
    : ASTNode("OccursClause", location_) {}

OccursClause::~OccursClause() = default;

std::string OccursClause::class_name() const { return "OccursClause"; }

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

void OccursClause::add_index_name(std::string index_name) {
  if (!indexed_by) indexed_by = index_name;
  index_names.push_back(std::move(index_name));
}

void OccursClause::add_key_clause(std::string_view direction,
                                  const std::vector<std::string>& keys) {
  key_clauses.push_back({support::upper(direction), keys});
}

Json OccursClause::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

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
    : ASTNode("DataItem", location_), name(std::move(name_)), level(level_) {
  // Only a name with other letters may reach FILLER through the full
  // upper-case mapping.
  is_filler = support::iequals_ascii(name, "FILLER") ||
              (!support::is_ascii(name) && support::upper(name) == "FILLER");
}

CobolDataItem::~CobolDataItem() = default;

std::string CobolDataItem::class_name() const { return "CobolDataItem"; }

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

bool CobolDataItem::has_data_children() const {
  for (const auto& child : children()) {
    if (dynamic_cast<const CobolDataItem*>(child.get())) return true;
  }
  return false;
}

bool CobolDataItem::is_group_item() const { return !picture_clause && has_data_children(); }

bool CobolDataItem::is_elementary_item() const { return picture_clause && !has_data_children(); }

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

UsageKind classify_usage(std::string_view usage_text) {
  const std::string u = support::ascii_upper(support::strip(usage_text));
  if (u == "DISPLAY") return UsageKind::Display;
  if (u == "POINTER" || u == "PROCEDURE-POINTER" || u == "FUNCTION-POINTER") {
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

std::int64_t usage_storage_size(UsageKind kind, const PictureClause* picture) {
  if (kind == UsageKind::Pointer || kind == UsageKind::Index || kind == UsageKind::Float4) return 4;
  if (kind == UsageKind::Float8) return 8;
  if (picture == nullptr) return 0;
  const std::int64_t size = picture->size.value_or(0);
  const std::int64_t digits = picture->total_digits.value_or(0);
  if (kind == UsageKind::Packed && digits > 0) return digits / 2 + 1;  // no overflow at the top
  if (kind == UsageKind::Binary && digits > 0) return digits <= 4 ? 2 : (digits <= 9 ? 4 : 8);
  return size;
}

std::optional<std::string> CobolDataItem::effective_sign_clause() const {
  // Levels nest at most 49 deep; the bound guards a malformed tree.
  const CobolDataItem* item = this;
  for (int depth = 0; item && depth < 64; ++depth) {
    if (item->sign_clause && !item->sign_clause->empty()) return item->sign_clause;
    item = dynamic_cast<const CobolDataItem*>(item->parent());
  }
  return std::nullopt;
}

bool CobolDataItem::has_separate_sign() const {
  if (!picture_clause || !picture_clause->is_signed) return false;
  const std::optional<std::string> sign = effective_sign_clause();
  return sign && support::ascii_upper(*sign).find("SEPARATE") != std::string::npos;
}

std::int64_t CobolDataItem::calculate_size() const {
  const UsageKind kind = classify_usage(usage);
  const std::int64_t factor = occurs_factor(occurs_clause);

  if (kind == UsageKind::Pointer) return saturating_mul(4, factor);

  if (is_elementary_item()) {
    std::int64_t size = kind == UsageKind::Index ? picture_clause->size.value_or(0)
                                                 : usage_storage_size(kind, picture_clause.get());
    if ((kind == UsageKind::Display || kind == UsageKind::Other) && has_separate_sign()) {
      // A separate sign takes a byte of its own.
      size = saturating_add(size, 1);
    }
    return saturating_mul(size, factor);
  }

  if (is_group_item()) {
    std::int64_t sum = 0;
    for (const auto& child : children()) {
      const auto* item = dynamic_cast<const CobolDataItem*>(child.get());
      // A REDEFINES child overlays storage its sibling already counts.
      if (!item || (item->redefines && !item->redefines->empty())) continue;
      sum = saturating_add(sum, item->calculate_size());
    }
    return saturating_mul(sum, factor);
  }

  // Floating-point and index items carry no PICTURE; their size comes from
  // the usage alone.
  if (!picture_clause && !has_data_children()) {
    if (kind == UsageKind::Float4 || kind == UsageKind::Index) return saturating_mul(4, factor);
    if (kind == UsageKind::Float8) return saturating_mul(8, factor);
  }
  return 0;
}

Json CobolDataItem::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { CobolDataItem::write_json(sink); });
}

// Nested items recurse once per level number, so the depth stays small.
void CobolDataItem::write_json(support::JsonSink& out) const {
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
    : ASTNode("ConditionNameItem", location_), name(std::move(name_)) {}

ConditionNameItem::~ConditionNameItem() = default;

std::string ConditionNameItem::class_name() const { return "ConditionNameItem"; }

void ConditionNameItem::add_value(std::string value) { values.push_back(std::move(value)); }

Json ConditionNameItem::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { ConditionNameItem::write_json(sink); });
}

void ConditionNameItem::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_type", node_type);
  out.member("name", name);
  out.member("values", values);
  out.key("location");
  write_location(out, location);
  out.key("metadata");
  write_metadata(out, *this);
  out.end_object();
}

RenamesItem::RenamesItem(std::string name_, std::string renames_from_,
                         std::optional<SourceLocation> location_,
                         std::optional<std::string> renames_through_)
    : ASTNode("RenamesItem", location_),
      name(std::move(name_)),
      renames_from(std::move(renames_from_)),
      renames_through(std::move(renames_through_)) {}

RenamesItem::~RenamesItem() = default;

std::string RenamesItem::class_name() const { return "RenamesItem"; }

Json RenamesItem::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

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
