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

// Holds the clauses of one file description entry and writes them out as JSON. The constructor
// takes the identity of the entry, the setters store clause values as they are given, and
// write_json later decides which of them appear. Core members are written for every entry, while
// clause members appear only when their value is set, so a reader has to treat a missing clause
// key as not stated. The setters check nothing, and the choice between a single count and a range
// is made both when storing and when writing.
Json linage_form(const std::optional<CobolFileDescription::LinageValue>& value) {
  if (!value) return nullptr;
  if (const auto* count = std::get_if<std::int64_t>(&*value)) return *count;
  return std::get<std::string>(*value);
}

// An absent text and an empty one count the same here, so a clause set to "" leaves no key in the
// JSON.
bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// The node type passed to the base is "FileDescription", which differs from the text class_name()
// returns, so the two can't be compared with each other.
CobolFileDescription::CobolFileDescription(std::string file_name,
                                           std::optional<SourceLocation> location,
                                           std::string record_type)
    : ASTNode(support::interned<"FileDescription">(), location),
      file_name(std::move(file_name)),
      record_type(std::move(record_type)) {}

CobolFileDescription::~CobolFileDescription() = default;

std::string CobolFileDescription::class_name() const { return "CobolFileDescription"; }

void CobolFileDescription::set_block_contains(std::optional<std::int64_t> count,
                                              std::optional<std::int64_t> min_count,
                                              std::optional<std::int64_t> max_count,
                                              std::optional<std::string> unit) {
  // The range form needs both bounds. With min 1 and max 10 the range is stored and count is
  // ignored; otherwise count is stored, even when it is empty.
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
  // RECORD VARYING TO n states a maximum without a minimum.
  if (min_count || max_count) {
    // Either bound may be empty here: for a maximum of 80 alone, min stays empty and max becomes
    // 80.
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
  // All four values are replaced together, so an argument passed empty clears what an earlier call
  // stored.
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
  // Upper-cased on entry, so "f" and "F" are stored and written alike.
  recording_mode = support::upper(mode);
}

void CobolFileDescription::set_external(bool value) { is_external = value; }

void CobolFileDescription::set_global(bool value) { is_global = value; }

Json CobolFileDescription::to_dict() const {
  // The tree is built by running write_json into a sink, so a member added there shows up here
  // too.
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

void CobolFileDescription::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_type", node_type);
  out.member("file_name", file_name);
  out.member("record_type", record_type);
  // This member is only the number of records; the record nodes themselves go into
  // data_record_details.
  out.member("data_records", data_records.size());
  out.key("data_record_details");
  out.begin_array();
  for (const auto& record : data_records) write_node(out, record);
  out.end_array();
  out.key("location");
  write_location(out, location);
  out.key("metadata");
  const Json& meta = metadata();
  // Metadata that is empty or not an object is written as {}, so the key holds an object in either
  // case.
  if (meta.is_object() && !meta.empty()) {
    out.tree(meta);
  } else {
    out.begin_object();
    out.end_object();
  }

  // A single count takes precedence over a range.
  if (block_contains) {
    out.key("block_contains");
    out.begin_object();
    out.member("count", *block_contains);
    out.member("unit", block_contains_unit);
    out.end_object();
  } else if (block_contains_min) {
    // Testing the minimum is enough, because set_block_contains stores both bounds or neither.
    out.key("block_contains");
    out.begin_object();
    out.member("min", *block_contains_min);
    out.member("max", block_contains_max);
    out.member("unit", block_contains_unit);
    out.end_object();
  }
  if (record_contains) {
    out.key("record_contains");
    out.begin_object();
    out.member("count", *record_contains);
    // The depending_on name is written only with the range form, not beside a single count.
    out.end_object();
  } else if (record_contains_min || record_contains_max) {
    out.key("record_contains");
    out.begin_object();
    out.member("min", record_contains_min);
    out.member("max", record_contains_max);
    out.member("depending_on", record_varying_depending_on);
    out.end_object();
  }
  if (non_empty(label_records)) out.member("label_records", *label_records);
  if (!value_of.empty()) out.member("value_of", value_of);
  if (!data_record_names.empty()) out.member("data_record_names", data_record_names);
  // The main value decides for the whole clause: without it, footing, top and bottom are not
  // written. With it, all four keys appear, and an unset one is null.
  if (linage_value) {
    out.key("linage");
    out.begin_object();
    out.member("value", linage_form(linage_value));
    out.member("footing", linage_form(linage_footing));
    out.member("top", linage_form(linage_top));
    out.member("bottom", linage_form(linage_bottom));
    out.end_object();
  }
  // Without a code set name the alphanumeric and national entries are dropped as well.
  if (non_empty(code_set)) {
    out.key("code_set");
    out.begin_object();
    out.member("name", *code_set);
    out.member("for_alphanumeric", code_set_for_alphanumeric);
    out.member("for_national", code_set_for_national);
    out.end_object();
  }
  if (non_empty(recording_mode)) out.member("recording_mode", *recording_mode);
  // The flags are written only when true, so a missing key means false.
  if (is_external) out.member("is_external", true);
  if (is_global) out.member("is_global", true);
  if (!report_names.empty()) out.member("report_names", report_names);
  out.end_object();
}

}  // namespace korvane::models
