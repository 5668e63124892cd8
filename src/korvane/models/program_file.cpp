// FD and SD entries of the FILE SECTION.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "korvane/models/program.hpp"
#include "korvane/support/text.hpp"

namespace korvane::models {

namespace {

Json linage_form(const std::optional<CobolFileDescription::LinageValue>& value) {
  if (!value) return nullptr;
  if (const auto* count = std::get_if<std::int64_t>(&*value)) return *count;
  return std::get<std::string>(*value);
}

bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

CobolFileDescription::CobolFileDescription(std::string file_name,
                                           std::optional<SourceLocation> location,
                                           std::string record_type)
    : ASTNode("FileDescription", location),
      file_name(std::move(file_name)),
      record_type(std::move(record_type)) {}

CobolFileDescription::~CobolFileDescription() = default;

std::string CobolFileDescription::class_name() const { return "CobolFileDescription"; }

void CobolFileDescription::set_block_contains(std::optional<std::int64_t> count,
                                              std::optional<std::int64_t> min_count,
                                              std::optional<std::int64_t> max_count,
                                              std::optional<std::string> unit) {
  if (min_count && max_count) {
    block_contains_min = min_count;
    block_contains_max = max_count;
  } else {
    block_contains = count;
  }
  block_contains_unit = std::move(unit);
}

void CobolFileDescription::set_record_contains(std::optional<std::int64_t> count,
                                               std::optional<std::int64_t> min_count,
                                               std::optional<std::int64_t> max_count,
                                               std::optional<std::string> depending_on) {
  if (min_count && max_count) {
    record_contains_min = min_count;
    record_contains_max = max_count;
  } else {
    record_contains = count;
  }
  record_varying_depending_on = std::move(depending_on);
}

void CobolFileDescription::set_label_records(std::string value) {
  label_records = std::move(value);
}

void CobolFileDescription::set_linage(std::optional<LinageValue> value,
                                      std::optional<LinageValue> footing,
                                      std::optional<LinageValue> top,
                                      std::optional<LinageValue> bottom) {
  linage_value = std::move(value);
  linage_footing = std::move(footing);
  linage_top = std::move(top);
  linage_bottom = std::move(bottom);
}

void CobolFileDescription::set_code_set(std::string code_set_name,
                                        std::optional<std::string> for_alphanumeric,
                                        std::optional<std::string> for_national) {
  code_set = std::move(code_set_name);
  code_set_for_alphanumeric = std::move(for_alphanumeric);
  code_set_for_national = std::move(for_national);
}

void CobolFileDescription::set_recording_mode(std::string_view mode) {
  recording_mode = support::upper(mode);
}

void CobolFileDescription::set_external(bool value) { is_external = value; }

void CobolFileDescription::set_global(bool value) { is_global = value; }

Json CobolFileDescription::to_dict() const {
  Json form = Json::object();
  form["node_type"] = node_type;
  form["file_name"] = file_name;
  form["record_type"] = record_type;
  form["data_records"] = data_records.size();
  Json details = Json::array();
  for (const auto& record : data_records) details.push_back(record->to_dict());
  form["data_record_details"] = std::move(details);
  form["location"] = location ? location->to_dict() : Json(nullptr);
  const Json& meta = metadata();
  form["metadata"] = (meta.is_object() && !meta.empty()) ? meta : Json::object();

  if (block_contains) {
    form["block_contains"] = {{"count", *block_contains},
                              {"unit", support::json_or_null(block_contains_unit)}};
  } else if (block_contains_min) {
    form["block_contains"] = {{"min", *block_contains_min},
                              {"max", support::json_or_null(block_contains_max)},
                              {"unit", support::json_or_null(block_contains_unit)}};
  }
  if (record_contains) {
    form["record_contains"] = {{"count", *record_contains}};
  } else if (record_contains_min) {
    form["record_contains"] = {
        {"min", *record_contains_min},
        {"max", support::json_or_null(record_contains_max)},
        {"depending_on", support::json_or_null(record_varying_depending_on)}};
  }
  if (non_empty(label_records)) form["label_records"] = *label_records;
  if (!value_of.empty()) form["value_of"] = value_of;
  if (!data_record_names.empty()) form["data_record_names"] = data_record_names;
  if (linage_value) {
    form["linage"] = {{"value", linage_form(linage_value)},
                      {"footing", linage_form(linage_footing)},
                      {"top", linage_form(linage_top)},
                      {"bottom", linage_form(linage_bottom)}};
  }
  if (non_empty(code_set)) {
    form["code_set"] = {{"name", *code_set},
                        {"for_alphanumeric", support::json_or_null(code_set_for_alphanumeric)},
                        {"for_national", support::json_or_null(code_set_for_national)}};
  }
  if (non_empty(recording_mode)) form["recording_mode"] = *recording_mode;
  if (is_external) form["is_external"] = true;
  if (is_global) form["is_global"] = true;
  if (!report_names.empty()) form["report_names"] = report_names;
  return form;
}

}  // namespace korvane::models
