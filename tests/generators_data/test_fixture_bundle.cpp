// The fixture bundle records: their serialised forms (key order, nulls,
// empty maps), the JSON text in its three indentations, copies that do not
// reach the records, and value equality.

#include "korvane/generators/data/fixture_bundle.hpp"

#include <gtest/gtest.h>

namespace {

using korvane::Json;
using korvane::analysis::BoundaryCategory;
using korvane::generators::data::BoundaryFixture;
using korvane::generators::data::BoundaryRef;
using korvane::generators::data::BUNDLE_VERSION;
using korvane::generators::data::CoverageSummary;
using korvane::generators::data::Expectation;
using korvane::generators::data::FieldSpec;
using korvane::generators::data::FieldSpecPtr;
using korvane::generators::data::FixtureBundle;
using korvane::generators::data::Scenario;
using korvane::generators::data::text_map_get;
using korvane::generators::data::text_map_set;
using korvane::generators::data::TextMap;

// Returns the keys in the object's own iteration order, so comparing the result with a vector
// checks the order as well as the names.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Every call allocates a new spec, so two calls with the same name give different pointers to
// equal contents. The equality test relies on this.
FieldSpecPtr field(const std::string& name) {
  FieldSpec layout_field;
  layout_field.name = name;
  layout_field.column = name;
  layout_field.qualified_name = "REC." + name;
  layout_field.size = 3;
  return std::make_shared<const FieldSpec>(layout_field);
}

// B stands before A in both the layout and the row, so that any sorting by name would show up.
// Each call builds a separate fixture, which lets a test change its own without affecting another.
BoundaryFixture read_fixture() {
  BoundaryFixture fixture(BoundaryRef{BoundaryCategory::READ, "CUST-FILE", "P1", 12}, "IN");
  fixture.layout = {field("B"), field("A")};
  fixture.sequence = {TextMap{{"B", "x"}, {"A", "y"}}};
  fixture.terminal = TextMap{{"WS-FS", "10"}};
  fixture.status = TextMap{{"WS-FS", "00"}};
  return fixture;
}

TEST(Bundle, FreshBundleSerialisesEveryKeyInOrder) {
  FixtureBundle bundle("PROG", 7);
  const Json d = bundle.to_dict();
  EXPECT_EQ(keys_of(d),
            (std::vector<std::string>{"bundle_version", "program_name", "seed", "scenarios",
                                      "layouts", "coverage", "unresolved", "scenario_coverage"}));
  EXPECT_EQ(d["bundle_version"], 1);
  EXPECT_EQ(BUNDLE_VERSION, 1);
  EXPECT_EQ(d["program_name"], "PROG");
  EXPECT_EQ(d["seed"], 7);
  EXPECT_EQ(d["scenarios"], Json::array());
  EXPECT_EQ(d["layouts"], Json::object());
  // dump() without an argument writes no spaces, unlike the support::dumps() texts expected
  // further down.
  EXPECT_EQ(d["coverage"].dump(),
            R"({"total_boundaries":0,"resolved_boundaries":0,"unresolved_boundaries":0})");
  EXPECT_EQ(d["unresolved"], Json::array());
  // A value that was not set is written as null and its key stays, so readers of the output find
  // the same keys in every bundle.
  EXPECT_TRUE(d["scenario_coverage"].is_null());

  FixtureBundle nameless(std::nullopt, 0);
  EXPECT_TRUE(nameless.to_dict().at("program_name").is_null());
}

TEST(Bundle, FixtureFlattensItsReferenceAndNullsAnEmptyTerminal) {
  BoundaryFixture fixture = read_fixture();
  Json d = fixture.to_dict();
  // The first four keys come from the fixture's ref; they stand beside the other members and not
  // in a nested object.
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{"category", "key", "paragraph", "line",
                                                  "direction", "layout", "sequence", "terminal",
                                                  "status", "provenance", "unresolved"}));
  EXPECT_EQ(d["category"], "READ");
  EXPECT_EQ(d["line"], 12);
  EXPECT_EQ(d["layout"].size(), 2u);
  EXPECT_EQ(d["layout"][0]["column"], "B");
  // Row keys keep insertion order, not alphabetical order.
  EXPECT_EQ(keys_of(d["sequence"][0]), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(d["terminal"]["WS-FS"], "10");
  // read_fixture() does not set the provenance, so this is the default value.
  EXPECT_EQ(d["provenance"], "picture-random");

  // The two empty maps are treated differently: an empty terminal becomes null, while an empty
  // status stays an empty object.
  fixture.terminal = TextMap{};
  fixture.status.clear();
  fixture.ref.paragraph.reset();
  fixture.ref.line.reset();
  d = fixture.to_dict();
  EXPECT_TRUE(d["terminal"].is_null());
  EXPECT_EQ(d["status"], Json::object());
  EXPECT_TRUE(d["paragraph"].is_null());
  EXPECT_TRUE(d["line"].is_null());

  // A status-only fixture: empty layout and sequence.
  BoundaryFixture status_only(BoundaryRef{BoundaryCategory::OPEN, "F", std::nullopt, std::nullopt},
                              "STATUS_ONLY");
  d = status_only.to_dict();
  EXPECT_EQ(d["layout"], Json::array());
  EXPECT_EQ(d["sequence"], Json::array());
  EXPECT_TRUE(d["terminal"].is_null());
}

// The number 6 and the text "6" must stay distinct in the output. The comparison is on the JSON
// text, where the quotes and the key order are visible.
TEST(Bundle, ExpectationValuesKeepTheirKind) {
  struct Case {
    Expectation expectation;
    std::string text;
  };
  // The last row gives neither value nor note, and both appear as null instead of being left out.
  const Case cases[] = {
      {Expectation("call_count", "READ:F", std::int64_t{6}, "n"),
       R"({"kind": "call_count", "ref": "READ:F", "value": 6, "note": "n"})"},
      {Expectation("field_equals", "REC.A", std::string("6"), "n"),
       R"({"kind": "field_equals", "ref": "REC.A", "value": "6", "note": "n"})"},
      {Expectation("stub", "WRITE:R"),
       R"({"kind": "stub", "ref": "WRITE:R", "value": null, "note": null})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(korvane::support::dumps(c.expectation.to_dict()), c.text);
  }
}

TEST(Bundle, ScenarioAndLayoutsKeepTheirOrder) {
  FixtureBundle bundle("P", 1);
  Scenario scenario("happy path", "intent");
  EXPECT_EQ(keys_of(scenario.to_dict()),
            (std::vector<std::string>{"name", "intent", "entry", "fixtures", "expectations",
                                      "unconstrained"}));
  EXPECT_TRUE(scenario.to_dict()["entry"].is_null());
  scenario.entry = "MAIN";
  scenario.fixtures.push_back(read_fixture());
  scenario.expectations.emplace_back("call_count", "READ:CUST-FILE", std::int64_t{2});
  bundle.scenarios.push_back(scenario);
  // ZREC is added before AREC, so an object that sorted its keys would fail the order check below.
  bundle.layouts.emplace_back("ZREC", std::vector<FieldSpecPtr>{field("Z")});
  bundle.layouts.emplace_back("AREC", std::vector<FieldSpecPtr>{field("A")});
  // The values are total, resolved and unresolved, in that order. Three different numbers make a
  // swap visible when the last one is read back.
  bundle.coverage = CoverageSummary{3, 2, 1};
  // The inner braces hold a key and its value, which makes this an object with one member and not
  // an array.
  bundle.scenario_coverage = Json{{"total_arms", 0}};
  const Json d = bundle.to_dict();
  EXPECT_EQ(keys_of(d["layouts"]), (std::vector<std::string>{"ZREC", "AREC"}));
  EXPECT_EQ(d["scenarios"][0]["entry"], "MAIN");
  EXPECT_EQ(d["coverage"]["unresolved_boundaries"], 1);
  EXPECT_EQ(d["scenario_coverage"]["total_arms"], 0);
}

TEST(Bundle, JsonTextIndentsAsAskedAndEscapesNonAscii) {
  FixtureBundle bundle("PR\xC3\x89", 3);  // E with acute accent
  const std::string two = bundle.to_json();
  // The 26 characters end after the first of the two spaces that indent the second member.
  EXPECT_EQ(two.substr(0, 26), "{\n  \"bundle_version\": 1,\n ");
  EXPECT_NE(two.find("\"PR\\u00c9\""), std::string::npos);
  EXPECT_NE(two.find("\"scenarios\": [],"), std::string::npos);
  EXPECT_NE(two.back(), '\n');
  // No indentation at all means a single line, whereas an indentation of 0 below still breaks the
  // lines and just leaves out the leading spaces.
  const std::string one = bundle.to_json(std::nullopt);
  EXPECT_EQ(one.find('\n'), std::string::npos);
  // The prefix of 43 characters stops inside the escape, right after the backslash and the u.
  EXPECT_EQ(one.substr(0, 43), R"({"bundle_version": 1, "program_name": "PR\u)");
  const std::string zero = bundle.to_json(0);
  EXPECT_EQ(zero.substr(0, 22), "{\n\"bundle_version\": 1,");
}

TEST(Bundle, SerialisedTreesAreCopies) {
  FixtureBundle bundle("P", 1);
  Scenario scenario("s", "i");
  scenario.fixtures.push_back(read_fixture());
  bundle.scenarios.push_back(scenario);
  bundle.unresolved = {"n1"};
  Json d = bundle.to_dict();
  // Both a nested array and a top-level one are changed in the tree. The records must keep their
  // sizes, and a second to_dict() must not see the change either.
  d["scenarios"][0]["fixtures"][0]["sequence"] = Json::array();
  d["unresolved"].push_back("n2");
  EXPECT_EQ(bundle.scenarios[0].fixtures[0].sequence.size(), 1u);
  EXPECT_EQ(bundle.unresolved.size(), 1u);
  EXPECT_EQ(bundle.to_dict()["scenarios"][0]["fixtures"][0]["sequence"].size(), 1u);
}

TEST(Bundle, EqualityComparesFieldsByValue) {
  FixtureBundle a("P", 1);
  FixtureBundle b("P", 1);
  a.layouts.emplace_back("R", std::vector<FieldSpecPtr>{field("A")});
  b.layouts.emplace_back("R", std::vector<FieldSpecPtr>{field("A")});  // another pointer
  EXPECT_EQ(a, b);
  // Replacing the field inside the layout is enough to make the bundles differ, so the comparison
  // follows the pointers down to the specs.
  b.layouts[0].second = {field("B")};
  EXPECT_NE(a, b);
  EXPECT_EQ(read_fixture(), read_fixture());
  BoundaryFixture other = read_fixture();
  // The first index selects the row and the second the pair within it, here the one for B.
  other.sequence[0][0].second = "changed";
  EXPECT_NE(other, read_fixture());
}

// A map is a list of pairs in insertion order. Setting A again overwrites its value at index 0 and
// adds no second pair, so the size stays 2.
TEST(Bundle, TextMapSetKeepsThePlaceOfAnExistingKey) {
  TextMap row;
  text_map_set(row, "A", "1");
  text_map_set(row, "B", "2");
  text_map_set(row, "A", "3");
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0], (std::pair<std::string, std::string>{"A", "3"}));
  // A missing key gives a null pointer, so the test must stop here before the result is
  // dereferenced.
  ASSERT_NE(text_map_get(row, "B"), nullptr);
  EXPECT_EQ(*text_map_get(row, "B"), "2");
  EXPECT_EQ(text_map_get(row, "C"), nullptr);
}

// The streamed members give the text of the tree, after the caller's keys.
TEST(Bundle, StreamedMembersEqualTheTree) {
  // The bundle mixes filled, empty and null members: a full fixture, one with status only, and a
  // scenario without fixtures. These are the places where streamed text could differ from the tree
  // in commas, brackets or line breaks.
  FixtureBundle bundle("P\xC3\x89", 5);
  Scenario scenario("happy path", "intent", "MAIN");
  scenario.fixtures.push_back(read_fixture());
  scenario.fixtures.emplace_back(
      BoundaryRef{BoundaryCategory::OPEN, "F", std::nullopt, std::nullopt}, "STATUS_ONLY");
  scenario.expectations.emplace_back("call_count", "READ:CUST-FILE", std::int64_t{2}, "n");
  bundle.scenarios = {scenario, Scenario("empty", "i")};
  bundle.layouts.emplace_back("REC", std::vector<FieldSpecPtr>{field("A")});
  bundle.unresolved = {"n1"};
  bundle.scenario_coverage = Json{{"total_arms", 1}, {"details", Json::array()}};
  for (int indent : {-1, 2}) {
    Json tree = Json::object();
    tree["source_file"] = "x.cbl";
    const Json members = bundle.to_dict();
    // Copying the members one by one after source_file gives the tree the key order that the
    // stream must produce.
    for (auto it = members.begin(); it != members.end(); ++it) tree[it.key()] = *it;
    std::string text;
    korvane::support::JsonStream out(text, indent);
    out.begin_object();
    out.key("source_file");
    out.value("x.cbl");
    // write_members() adds only the members, so the caller opens and closes the object itself and
    // may write its own keys first.
    bundle.write_members(out);
    out.end_object();
    EXPECT_EQ(text, korvane::support::dumps(tree, indent)) << indent;
  }
}

}  // namespace
