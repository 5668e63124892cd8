#include "korvane/generators/data/fixture_bundle.hpp"

namespace korvane::generators::data {

namespace {

Json text_map_dict(const TextMap& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

Json field_list(const std::vector<FieldSpecPtr>& fields) {
  Json out = Json::array();
  for (const auto& field : fields) out.push_back(field ? field->to_dict() : Json(nullptr));
  return out;
}

Json text_list(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const auto& text : texts) out.push_back(text);
  return out;
}

}  // namespace

const std::string* text_map_get(const TextMap& map, const std::string& key) {
  for (const auto& entry : map) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void text_map_set(TextMap& map, const std::string& key, std::string value) {
  for (auto& entry : map) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  map.emplace_back(key, std::move(value));
}

bool same_fields(const std::vector<FieldSpecPtr>& a, const std::vector<FieldSpecPtr>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!a[i] || !b[i] || !(*a[i] == *b[i])) return false;
  }
  return true;
}

Json Expectation::to_dict() const {
  Json out = Json::object();
  out["kind"] = kind;
  out["ref"] = ref;
  if (!value) {
    out["value"] = nullptr;
  } else if (const auto* number = std::get_if<std::int64_t>(&*value)) {
    out["value"] = *number;
  } else {
    out["value"] = std::get<std::string>(*value);
  }
  out["note"] = support::json_or_null(note);
  return out;
}

Json CoverageSummary::to_dict() const {
  Json out = Json::object();
  out["total_boundaries"] = total_boundaries;
  out["resolved_boundaries"] = resolved_boundaries;
  out["unresolved_boundaries"] = unresolved_boundaries;
  return out;
}

bool BoundaryFixture::operator==(const BoundaryFixture& other) const {
  return ref == other.ref && direction == other.direction && same_fields(layout, other.layout) &&
         sequence == other.sequence && terminal == other.terminal && status == other.status &&
         provenance == other.provenance && unresolved == other.unresolved;
}

Json BoundaryFixture::to_dict() const {
  Json out = Json::object();
  out["category"] = boundary_category_value(ref.category);
  out["key"] = ref.key;
  out["paragraph"] = support::json_or_null(ref.paragraph);
  out["line"] = support::json_or_null(ref.line);
  out["direction"] = direction;
  out["layout"] = field_list(layout);
  Json rows = Json::array();
  for (const auto& row : sequence) rows.push_back(text_map_dict(row));
  out["sequence"] = std::move(rows);
  out["terminal"] = terminal && !terminal->empty() ? text_map_dict(*terminal) : Json(nullptr);
  out["status"] = text_map_dict(status);
  out["provenance"] = provenance;
  out["unresolved"] = text_list(unresolved);
  return out;
}

Json Scenario::to_dict() const {
  Json out = Json::object();
  out["name"] = name;
  out["intent"] = intent;
  out["entry"] = support::json_or_null(entry);
  Json fixture_list = Json::array();
  for (const auto& fixture : fixtures) fixture_list.push_back(fixture.to_dict());
  out["fixtures"] = std::move(fixture_list);
  Json expectation_list = Json::array();
  for (const auto& expectation : expectations) expectation_list.push_back(expectation.to_dict());
  out["expectations"] = std::move(expectation_list);
  out["unconstrained"] = text_list(unconstrained);
  return out;
}

bool FixtureBundle::operator==(const FixtureBundle& other) const {
  if (layouts.size() != other.layouts.size()) return false;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    if (layouts[i].first != other.layouts[i].first ||
        !same_fields(layouts[i].second, other.layouts[i].second)) {
      return false;
    }
  }
  return program_name == other.program_name && seed == other.seed && scenarios == other.scenarios &&
         coverage == other.coverage && unresolved == other.unresolved &&
         bundle_version == other.bundle_version && scenario_coverage == other.scenario_coverage;
}

Json FixtureBundle::to_dict() const {
  Json out = Json::object();
  out["bundle_version"] = bundle_version;
  out["program_name"] = support::json_or_null(program_name);
  out["seed"] = seed;
  Json scenario_list = Json::array();
  for (const auto& scenario : scenarios) scenario_list.push_back(scenario.to_dict());
  out["scenarios"] = std::move(scenario_list);
  Json layout_map = Json::object();
  for (const auto& [name, fields] : layouts) layout_map[name] = field_list(fields);
  out["layouts"] = std::move(layout_map);
  out["coverage"] = coverage.to_dict();
  out["unresolved"] = text_list(unresolved);
  out["scenario_coverage"] = scenario_coverage ? *scenario_coverage : Json(nullptr);
  return out;
}

void FixtureBundle::write_members(support::JsonStream& out) const {
  out.key("bundle_version");
  out.value(bundle_version);
  out.key("program_name");
  out.tree(support::json_or_null(program_name));
  out.key("seed");
  out.value(seed);
  out.key("scenarios");
  out.begin_array();
  for (const Scenario& scenario : scenarios) {
    out.begin_object();
    out.key("name");
    out.value(scenario.name);
    out.key("intent");
    out.value(scenario.intent);
    out.key("entry");
    out.tree(support::json_or_null(scenario.entry));
    out.key("fixtures");
    out.begin_array();
    for (const BoundaryFixture& fixture : scenario.fixtures) out.tree(fixture.to_dict());
    out.end_array();
    out.key("expectations");
    out.begin_array();
    for (const Expectation& expectation : scenario.expectations) out.tree(expectation.to_dict());
    out.end_array();
    out.key("unconstrained");
    out.tree(text_list(scenario.unconstrained));
    out.end_object();
  }
  out.end_array();
  out.key("layouts");
  out.begin_object();
  for (const auto& [name, fields] : layouts) {
    out.key(name);
    out.tree(field_list(fields));
  }
  out.end_object();
  out.key("coverage");
  out.tree(coverage.to_dict());
  out.key("unresolved");
  out.tree(text_list(unresolved));
  out.key("scenario_coverage");
  out.tree(scenario_coverage ? *scenario_coverage : Json(nullptr));
}

std::string FixtureBundle::to_json(std::optional<int> indent) const {
  return support::dumps(to_dict(), indent ? *indent : -1);
}

}  // namespace korvane::generators::data
