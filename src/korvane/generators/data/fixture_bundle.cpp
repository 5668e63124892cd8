/*
 * Turns the fixture bundle records into JSON and compares them by value. There are two routes to
 * the same text: to_dict() builds a whole tree, which to_json() prints, while write_members()
 * streams write_head, the scenarios and write_tail in that order. Fixtures on both routes go
 * through write_fixture, but bundle and scenario members are spelled out once per route, so a key
 * added, moved or renamed in one must change in the other too. Text maps are plain vectors, so key
 * uniqueness is checked here where the output depends on it.
 */
#include "korvane/generators/data/fixture_bundle.hpp"

#include <algorithm>
#include <string_view>

namespace korvane::generators::data {

namespace {

Json text_map_dict(const TextMap& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

// A null field becomes a JSON null rather than being skipped, so positions in the array still
// match positions in the layout.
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

// Takes its own copy because sorting reorders it; once sorted, equal keys are neighbours, so one
// pass finds a repeat. An empty list counts as distinct.
bool distinct(std::vector<std::string_view> keys) {
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

bool distinct_keys(const TextMap& map) {
  // The views point into the map's own keys, so the map must stay unchanged until the check is
  // done.
  std::vector<std::string_view> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.first);
  return distinct(std::move(keys));
}

// Whether the row's keys are the layout's columns, in order.
bool keyed_by_columns(const TextMap& row, const std::vector<FieldSpecPtr>& layout) {
  // Equal sizes first: this keeps layout[i] in range below and rejects a row that lacks a column.
  if (row.size() != layout.size()) return false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (!layout[i] || row[i].first != layout[i]->column) return false;
  }
  return true;
}

// A map member by member. A key met twice keeps its first place and takes
// the last value, as assignment into a tree does (`keys_distinct` says
// whether the caller knows there is none).
void write_text_map(support::JsonSink& out, const TextMap& map, bool keys_distinct) {
  // Only distinct keys may go out member by member. A=1, B=2, A=3 takes the tree route instead and
  // comes out as A=3, B=2. A true `keys_distinct` saves the sort for that map.
  if (!keys_distinct && !distinct_keys(map)) {
    out.tree(text_map_dict(map));
    return;
  }
  out.begin_object();
  for (const auto& [key, value] : map) out.member(key, value);
  out.end_object();
}

void write_fixture(support::JsonSink& out, const BoundaryFixture& fixture, LayoutTrees* layouts) {
  out.begin_object();
  out.member("category", boundary_category_value(fixture.ref.category));
  out.member("key", fixture.ref.key);
  out.member("paragraph", fixture.ref.paragraph);
  out.member("line", fixture.ref.line);
  out.member("direction", fixture.direction);
  out.key("layout");
  if (layouts)
    out.tree(layouts->of(fixture.layout));
  else
    out.tree(field_list(fixture.layout));
  // Rows made for the layout are keyed by its columns: when those are
  // distinct, so are the rows' keys.
  bool columns_distinct = false;
  // The columns are checked once per fixture instead of sorting the keys of every row. With
  // columns A and B, a row keyed A, B skips its own check; a row keyed B, A still gets it. A false
  // flag costs time but does not change the output.
  if (!fixture.sequence.empty()) {
    std::vector<std::string_view> columns;
    columns.reserve(fixture.layout.size());
    bool all = true;
    for (const FieldSpecPtr& field : fixture.layout) {
      // A null field has no column to compare, and keyed_by_columns would turn down each row
      // anyway, so the shortcut is given up.
      if (!field) all = false;
      if (field) columns.push_back(field->column);
    }
    columns_distinct = all && distinct(std::move(columns));
  }
  out.key("sequence");
  out.begin_array();
  for (const TextMap& row : fixture.sequence)
    write_text_map(out, row, columns_distinct && keyed_by_columns(row, fixture.layout));
  out.end_array();
  out.key("terminal");
  // Terminal and status keys are not tied to the layout's columns, so both maps have their own
  // keys checked.
  if (fixture.terminal && !fixture.terminal->empty())
    write_text_map(out, *fixture.terminal, false);
  else
    out.null_value();
  out.key("status");
  write_text_map(out, fixture.status, false);
  out.member("provenance", fixture.provenance);
  out.member("unresolved", fixture.unresolved);
  out.end_object();
}

}  // namespace

// Lists are looked up by their field pointers, so equal fields held by other pointers get a tree
// of their own. The returned reference lasts until a later call clears the map, which happens on a
// miss with 256 lists kept; use it before asking again.
const Json& LayoutTrees::of(const std::vector<FieldSpecPtr>& fields) {
  auto it = trees_.find(fields);
  if (it == trees_.end()) {
    // Bounded: a CALL fixture's renamed columns are new fields each time.
    if (trees_.size() >= kKept) trees_.clear();
    it = trees_.emplace(fields, field_list(fields)).first;
  }
  return it->second;
}

const std::string* text_map_get(const TextMap& map, const std::string& key) {
  // The first match wins. The pointer returned goes stale once text_map_set appends to the map.
  for (const auto& entry : map) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void text_map_set(TextMap& map, const std::string& key, std::string value) {
  // Changes the same entry text_map_get finds. A key is appended only when absent, so a map filled
  // through this function alone has distinct keys.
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
    // The same pointer, or null on both sides, needs no deeper look; past this line a single null
    // means the lists differ.
    if (a[i] == b[i]) continue;
    if (!a[i] || !b[i] || !(*a[i] == *b[i])) return false;
  }
  return true;
}

Json Expectation::to_dict() const {
  Json out = Json::object();
  out["kind"] = kind;
  out["ref"] = ref;
  // The value keeps its type: the integer 5 is written as a number and the text "5" as a string,
  // while an absent value is null.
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
  // Runs the streaming writer into a tree, so the two forms of a fixture share one definition;
  // without a cache the layout is built afresh.
  return support::build_json([&](support::JsonSink& out) { write_fixture(out, *this, nullptr); });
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
  // Layouts are compared by hand because comparing the pairs directly would compare field
  // pointers. Order counts: the same layouts registered in another order make the bundles unequal.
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
  write_head(out);
  out.key("scenarios");
  out.begin_array();
  // The cache lives for this one call, shared by all the bundle's scenarios, and lets go of its
  // field lists on return.
  LayoutTrees layout_trees;
  for (const Scenario& scenario : scenarios) write_scenario(out, scenario, &layout_trees);
  out.end_array();
  write_tail(out);
}

void FixtureBundle::write_head(support::JsonStream& out) const {
  out.key("bundle_version");
  out.value(bundle_version);
  out.key("program_name");
  out.tree(support::json_or_null(program_name));
  out.key("seed");
  out.value(seed);
}

void FixtureBundle::write_scenario(support::JsonStream& out, const Scenario& scenario,
                                   LayoutTrees* layouts) {
  out.begin_object();
  out.key("name");
  out.value(scenario.name);
  out.key("intent");
  out.value(scenario.intent);
  out.key("entry");
  out.tree(support::json_or_null(scenario.entry));
  out.key("fixtures");
  out.begin_array();
  for (const BoundaryFixture& fixture : scenario.fixtures) write_fixture(out, fixture, layouts);
  out.end_array();
  out.key("expectations");
  out.begin_array();
  // Each expectation is built as a tree and written before the next one, so the whole list is not
  // held at once.
  for (const Expectation& expectation : scenario.expectations) out.tree(expectation.to_dict());
  out.end_array();
  out.key("unconstrained");
  out.tree(text_list(scenario.unconstrained));
  out.end_object();
}

void FixtureBundle::write_tail(support::JsonStream& out) const {
  out.key("layouts");
  out.begin_object();
  // These lists bypass LayoutTrees, since each registered layout is written once here. Names go
  // out as they stand, so they must be distinct.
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
  // Tests whether an indent is present, not its value: 0 is passed on as 0, and only an absent
  // indent becomes -1, the one-line form.
  return support::dumps(to_dict(), indent ? *indent : -1);
}

}  // namespace korvane::generators::data
