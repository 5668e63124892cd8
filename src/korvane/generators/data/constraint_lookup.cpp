#include "korvane/generators/data/constraint_lookup.hpp"

#include "korvane/generators/data/field_solver.hpp"
#include "korvane/generators/data/layout.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/support/decimal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

analysis::ConstraintFieldPtr LayoutConstraintLookup::resolve(const std::string& name) {
  const ResolvedField* resolved = index_.resolve(name);
  if (!resolved || !resolved->field_def) return nullptr;
  auto& slot = fields_[resolved->field_def.get()];
  if (!slot) {
    auto field = std::make_shared<LayoutConstraintField>();
    field->qualified_name = resolved->field_def->qualified_name;
    field->numeric = _is_numeric_category(resolved->field_def->category);
    field->size = resolved->field_def->size;
    field->condition_values = resolved->field_def->condition_values;
    field->resolved = *resolved;
    slot = std::move(field);
  }
  return slot;
}

std::optional<analysis::ConstraintFieldLookup::Condition> LayoutConstraintLookup::condition(
    const std::string& name) {
  auto request = _split_request(std::string(support::strip(name)));
  if (!request || !index_._condition_index.count(request->base)) return std::nullopt;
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
        out.values = expand_condition_values(cond->values);
        // A range is exact only when it was listed value by value.
        for (std::size_t i = 0; i < cond->values.size(); ++i) {
          const std::string& value = cond->values[i];
          const bool ranged =
              i + 1 < cond->values.size() && cond->values[i + 1].rfind("THROUGH:", 0) == 0;
          if (!ranged) {
            for (auto& v : expand_condition_values({value})) out.singles.push_back(std::move(v));
            continue;
          }
          const std::string high = cond->values[++i];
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

const FieldSpec* constraint_spec(const analysis::FieldConstraint& constraint) {
  const auto* field = dynamic_cast<const LayoutConstraintField*>(constraint.field.get());
  return field ? field->resolved.field_def.get() : nullptr;
}

}  // namespace korvane::generators::data
