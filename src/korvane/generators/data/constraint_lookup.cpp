#include "korvane/generators/data/constraint_lookup.hpp"

#include <algorithm>

#include "korvane/generators/data/byte_positions.hpp"
#include "korvane/generators/data/field_solver.hpp"
#include "korvane/generators/data/layout.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/support/decimal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

namespace {

// The OCCURS counts along the field's path, outermost first: the count
// every occurrence is sure to have. Empty when the path cannot be followed
// to one item.
std::vector<std::int64_t> occurs_bounds(const ResolvedField& resolved) {
  const auto& path = resolved.field_def->path;
  const models::CobolDataItem* item = resolved.record;
  if (!item || path.empty() || support::upper(item->name) != path.front()) return {};
  std::vector<std::int64_t> out;
  for (std::size_t depth = 0;; ++depth) {
    if (item->occurs_clause) {
      const auto& occurs = *item->occurs_clause;
      const auto count = occurs.min_times ? occurs.min_times : occurs.times();
      if (!count || *count < 1) return {};
      out.push_back(*count);
    }
    if (depth + 1 == path.size()) return out;
    const models::CobolDataItem* next = nullptr;
    for (const auto& child : item->children()) {
      const auto* sub = dynamic_cast<const models::CobolDataItem*>(child.get());
      if (!sub || support::upper(sub->name) != path[depth + 1]) continue;
      if (next) return {};  // two items of the name: not one path
      next = sub;
    }
    if (!next) return {};
    item = next;
  }
}

// What a WORKING-STORAGE or LOCAL-STORAGE field holds at the start of a
// run by its own VALUE clause: a quoted literal's text, a number, SPACES or
// ZERO; none for anything else (ALL, HIGH-VALUES, a hexadecimal literal, a
// value given by a group above it).
std::optional<std::string> initial_value(const ResolvedField& resolved) {
  const FieldSpec& field_def = *resolved.field_def;
  if (!field_def.value_clause || field_def.size <= 0) return std::nullopt;
  if (resolved.section != "working_storage" && resolved.section != "local_storage")
    return std::nullopt;
  const bool numeric = field_def.category == FieldCategory::NUMERIC;
  const bool text = field_def.category == FieldCategory::ALPHANUMERIC ||
                    field_def.category == FieldCategory::ALPHABETIC;
  if (!numeric && !text) return std::nullopt;
  const std::string written(support::strip(*field_def.value_clause));
  const std::string word = support::ascii_upper(written);
  if (word == "ZERO" || word == "ZEROS" || word == "ZEROES")
    return numeric ? std::string("0") : std::string(static_cast<std::size_t>(field_def.size), '0');
  if (word == "SPACE" || word == "SPACES") {
    if (numeric) return std::nullopt;
    return std::string();
  }
  if (written.size() >= 2 && (written.front() == '\'' || written.front() == '"') &&
      written.back() == written.front()) {
    if (numeric) return std::nullopt;
    std::string value = _strip_literal_quotes(written);
    if (static_cast<std::int64_t>(value.size()) > field_def.size) return std::nullopt;
    return value;
  }
  if (numeric && support::Decimal::from_string(written)) return written;
  return std::nullopt;
}

}  // namespace

analysis::ConstraintFieldPtr LayoutConstraintLookup::resolve(const std::string& name) {
  const ResolvedField* resolved = index_.resolve(name);
  if (!resolved || !resolved->field_def) {
    // A RENAMES of the bytes of one field is that field.
    const std::vector<analysis::ConstraintFieldPtr> renamed = renamed_fields(name);
    return renamed.size() == 1 ? renamed.front() : nullptr;
  }
  auto& slot = fields_[resolved->field_def.get()];
  if (!slot) {
    auto field = std::make_shared<LayoutConstraintField>();
    field->qualified_name = resolved->field_def->qualified_name;
    field->numeric = _is_numeric_category(resolved->field_def->category);
    field->edited = resolved->field_def->category == FieldCategory::NUMERIC_EDITED;
    field->size = resolved->field_def->size;
    field->condition_values = resolved->field_def->condition_values;
    field->resolved = *resolved;
    field->occurs = occurs_bounds(*resolved);
    field->initial_value = initial_value(*resolved);
    slot = std::move(field);
  }
  return slot;
}

analysis::FieldLookup* LayoutConstraintLookup::write_lookup() {
  if (!writes_) writes_ = std::make_unique<IndexFieldLookup>(index_);
  return writes_.get();
}

std::optional<analysis::ConstraintFieldLookup::Condition> LayoutConstraintLookup::condition(
    const std::string& name) {
  auto request = _split_request(std::string(support::strip(name)));
  if (!request) return std::nullopt;
  if (!index_._condition_index.count(request->base)) {
    // A level-88 entry right under a record that is a group.
    std::optional<Condition> found;
    for (const auto& [section, records] : index_._section_records) {
      for (const models::CobolDataItem* record : records) {
        if (request->qualifiers.size() > 1 ||
            (request->qualifiers.size() == 1 &&
             request->qualifiers.front() != support::ascii_upper(record->name)))
          continue;
        for (const auto& child : record->children()) {
          const auto* cond = dynamic_cast<const models::ConditionNameItem*>(child.get());
          if (!cond || support::ascii_upper(cond->name) != request->base) continue;
          if (found) return std::nullopt;  // two of the name: not one condition
          Condition out;
          out.group = record->name;
          out.values = expand_condition_values(cond->value_texts());
          out.exact =
              std::none_of(cond->values.begin(), cond->values.end(),
                           [](const std::string& v) { return v.rfind("THROUGH:", 0) == 0; });
          found = std::move(out);
        }
      }
    }
    return found;
  }
  const ResolvedField* parent = index_.resolve(name);
  if (!parent || !parent->field_def || !parent->record) return std::nullopt;
  // The level-88 entry under the parent field, found by walking its record.
  std::vector<const models::CobolDataItem*> pending{parent->record};
  while (!pending.empty()) {
    const models::CobolDataItem* item = pending.back();
    pending.pop_back();
    const bool is_parent = support::ascii_upper(item->name) == parent->field_def->path.back();
    for (const auto& child : item->children()) {
      if (const auto* sub = dynamic_cast<const models::CobolDataItem*>(child.get())) {
        pending.push_back(sub);
      } else if (const auto* cond = dynamic_cast<const models::ConditionNameItem*>(child.get())) {
        if (!is_parent || support::ascii_upper(cond->name) != request->base) continue;
        Condition out;
        const std::vector<std::string> texts = cond->value_texts();
        out.values = expand_condition_values(texts);
        // A range is exact only when it was listed value by value.
        for (std::size_t i = 0; i < texts.size(); ++i) {
          const std::string& value = texts[i];
          const bool ranged = i + 1 < texts.size() && texts[i + 1].rfind("THROUGH:", 0) == 0;
          if (!ranged) {
            for (auto& v : expand_condition_values({value})) out.singles.push_back(std::move(v));
            continue;
          }
          const std::string high = texts[++i];
          auto listed = expand_condition_values({value, high});
          auto lo = support::Decimal::from_string(value);
          auto hi = support::Decimal::from_string(high.substr(8));
          const auto lo_n = lo ? lo->to_int64() : std::nullopt;
          const auto hi_n = hi ? hi->to_int64() : std::nullopt;
          // value_or, not *: g++ -O2 takes the dereference for a read of an
          // unset optional and the release build fails on the warning.
          const std::int64_t low = lo_n.value_or(0), top = hi_n.value_or(0);
          if (lo_n && hi_n && top >= low &&
              static_cast<std::int64_t>(listed.size()) == top - low + 1) {
            for (auto& v : listed) out.singles.push_back(std::move(v));
          } else {
            out.exact = false;
            out.ranges.emplace_back(_strip_literal_quotes(value),
                                    _strip_literal_quotes(high.substr(8)));
          }
        }
        return out;
      }
    }
  }
  return std::nullopt;
}

std::vector<analysis::ConstraintFieldPtr> LayoutConstraintLookup::group_fields(
    const std::string& name) {
  const auto known = groups_.find(name);
  if (known != groups_.end()) return known->second;
  return groups_[name] = find_group_fields(name);
}

std::vector<analysis::ConstraintFieldPtr> LayoutConstraintLookup::renamed_fields(
    const std::string& name) {
  const std::string wanted = support::ascii_upper(std::string(support::strip(name)));
  if (wanted.empty() || wanted.find_first_of(" .(") != std::string::npos) return {};
  if (const auto known = renamed_.find(wanted); known != renamed_.end()) return known->second;
  std::vector<analysis::ConstraintFieldPtr>& out = renamed_[wanted];
  if (!index_.ast) return out;
  // The one RENAMES of the name, over the layout of the record it follows.
  std::vector<LayoutItem> layout;
  std::optional<LayoutItem> entry;
  int found = 0;
  for (const auto& [record, entries] : program_renames(*index_.ast)) {
    for (const models::RenamesItem* renames : entries) {
      if (!record || support::ascii_upper(renames->name) != wanted) continue;
      if (++found > 1) return out;
      layout = compute_record_layout(*record);
      entry = renames_layout_entry(*renames, layout);
    }
  }
  if (!entry || entry->offset_ambiguous || !entry->byte_offset || entry->byte_length <= 0)
    return out;
  // cobc lays a RENAMES of a record with an OCCURS DEPENDING ON table out
  // past the record's end, not over the bytes it names: its bytes are not
  // known to be these.
  if (std::any_of(layout.begin(), layout.end(), [](const LayoutItem& item) {
        return item.occurs && item.occurs->min != item.occurs->max;
      }))
    return out;
  const std::int64_t start = *entry->byte_offset;
  const std::int64_t end = start + entry->byte_length;
  // The elementary fields in those bytes must tile them, each once: a
  // REDEFINES, a table or a FILLER there leaves the bytes without one
  // field a witness can go into.
  std::vector<std::pair<std::int64_t, analysis::ConstraintFieldPtr>> parts;
  bool all_text = true;  // every field there is text of DISPLAY usage
  for (const LayoutItem& item : layout) {
    if (item.level == 88 || item.level == 66 || item.level == 1) continue;
    if (item.offset_ambiguous || !item.byte_offset) return out;
    const std::int64_t at = *item.byte_offset;
    if (at + item.byte_length <= start || at >= end) continue;
    if (item.is_group) {
      if (at < start || at + item.byte_length > end) continue;  // holds the span: not in it
      if (item.occurs || !item.redefines_chain.empty()) return out;
      continue;
    }
    if (at < start || at + item.byte_length > end) return out;
    if (item.occurs || !item.redefines_chain.empty() || item.name.empty() ||
        support::ascii_upper(item.name) == "FILLER" || item.byte_length <= 0)
      return out;
    auto field = resolve(item.qualified_name);
    if (!field || field->size != item.byte_length) return out;
    const auto* own = dynamic_cast<const LayoutConstraintField*>(field.get());
    all_text = all_text && own &&
               own->resolved.field_def->category == FieldCategory::ALPHANUMERIC &&
               (!item.usage || support::ascii_upper(*item.usage) == "DISPLAY");
    parts.emplace_back(at, std::move(field));
  }
  std::stable_sort(parts.begin(), parts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::int64_t next = start;
  std::vector<analysis::ConstraintFieldPtr> tiles;
  for (auto& [offset, field] : parts) {
    if (offset != next) return out;
    next += field->size;
    tiles.push_back(std::move(field));
  }
  if (tiles.empty() || next != end) return out;
  // More than one field is read as one text only when each is text of
  // DISPLAY usage.
  if (tiles.size() > 1 && !all_text) return out;
  out = std::move(tiles);
  return out;
}

std::vector<analysis::ConstraintFieldPtr> LayoutConstraintLookup::find_group_fields(
    const std::string& name) {
  if (name.find('(') != std::string::npos) return {};
  if (auto renamed = renamed_fields(name); renamed.size() > 1) return renamed;
  const std::string wanted = support::ascii_upper(std::string(support::strip(name)));
  // The group: a record by its name, else the one group item below a
  // record that bears the name (a bare name only).
  std::vector<LayoutItem> layout;
  std::size_t at = 0;
  if (const models::CobolDataItem* record = index_.record_named(wanted)) {
    layout = compute_record_layout(*record);
  } else {
    if (wanted.find_first_of(" .") != std::string::npos) return {};
    int found = 0;
    for (const models::CobolDataItem* other : index_.all_records()) {
      std::vector<LayoutItem> items = compute_record_layout(*other);
      for (std::size_t i = 1; i < items.size(); ++i) {
        if (support::ascii_upper(items[i].name) != wanted) continue;
        if (++found > 1 || !items[i].is_group) return {};
        layout = items;
        at = i;
      }
    }
    if (found != 1) return {};
  }
  if (layout.empty() || !layout[at].is_group || layout[at].occurs ||
      !layout[at].redefines_chain.empty() || (at > 0 && !layout[at].byte_offset))
    return {};
  const LayoutItem& top = layout[at];
  const std::int64_t start = top.byte_offset.value_or(0);
  const std::string below = top.qualified_name + ".";
  std::vector<std::pair<std::int64_t, analysis::ConstraintFieldPtr>> parts;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const LayoutItem& item = layout[i];
    if (i == at || item.level == 88 || item.qualified_name.rfind(below, 0) != 0) continue;
    if (item.occurs || !item.redefines_chain.empty() || item.offset_ambiguous || !item.byte_offset)
      return {};
    // FILLER bytes take no witness: fixtures may leave them out.
    if (item.name.empty() || support::ascii_upper(item.name) == "FILLER") return {};
    if (item.is_group) continue;
    if (item.usage && support::ascii_upper(*item.usage) != "DISPLAY") return {};
    auto field = resolve(item.qualified_name);
    const auto* own = dynamic_cast<const LayoutConstraintField*>(field.get());
    if (!own || own->resolved.field_def->category != FieldCategory::ALPHANUMERIC ||
        own->size != item.byte_length || item.byte_length <= 0)
      return {};
    parts.emplace_back(*item.byte_offset, std::move(field));
  }
  std::stable_sort(parts.begin(), parts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The fields must tile the group byte for byte.
  std::int64_t next = start;
  std::vector<analysis::ConstraintFieldPtr> out;
  for (auto& [offset, field] : parts) {
    // Sizes that saturated tile nothing that can be told.
    if (offset != next || __builtin_add_overflow(next, field->size, &next)) return {};
    out.push_back(std::move(field));
  }
  std::int64_t end = 0;
  if (out.empty() || __builtin_add_overflow(start, top.byte_length, &end) || next != end) return {};
  return out;
}

analysis::ConstraintBoundaries constraint_boundaries(const BoundaryReport& report) {
  analysis::ConstraintBoundaries out;
  for (const auto& b : report.boundaries)
    out.boundaries.push_back({b.ref.category, b.ref.key, b.ref.paragraph, b.ref.line});
  return out;
}

const FieldSpec* constraint_field(const analysis::FieldConstraint& constraint) {
  const auto* field = dynamic_cast<const LayoutConstraintField*>(constraint.field.get());
  return field ? field->resolved.field_def.get() : nullptr;
}

}  // namespace korvane::generators::data
