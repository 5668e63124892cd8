// Data items: group/elementary tests, descendants, storage sizes per usage,
// OCCURS clauses, level-88 and level-66 items and their serialised forms.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/models/field_model.hpp"

namespace korvane::models {
namespace {

const SourceLocation kLoc(5, 8);

// Returns the keys in the order the Json value yields them. Comparing the list with an expected
// one therefore checks key order too: an extra, missing or moved key fails the test.
std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

std::shared_ptr<CobolDataItem> item(const std::string& name, const std::string& pic = "",
                                    const std::string& usage = "DISPLAY", int level = 5) {
  auto it = std::make_shared<CobolDataItem>(name, level, kLoc);
  // An empty pic leaves the item with no PICTURE clause at all, which is not the same as a clause
  // made from an empty string. The group, pointer and floating-point cases depend on that absence.
  if (!pic.empty()) it->set_picture_clause(std::make_shared<PictureClause>(pic, kLoc));
  it->set_usage(usage);
  return it;
}

std::shared_ptr<OccursClause> occurs(std::int64_t n) {
  auto o = std::make_shared<OccursClause>(kLoc);
  o->set_fixed_occurs(n);
  return o;
}

// The filler test ignores case but wants the whole word, so "filler" qualifies while "FILLER-1"
// and an empty name do not. Having neither a PICTURE nor children, the item is neither group nor
// elementary and its size is 0.
TEST(DataItem, NewFillerHasTheTenFixedKeys) {
  auto filler = item("filler");
  EXPECT_TRUE(filler->is_filler);
  EXPECT_FALSE(item("FILLER-1")->is_filler);
  EXPECT_FALSE(item("")->is_filler);
  EXPECT_FALSE(filler->is_group_item());
  EXPECT_FALSE(filler->is_elementary_item());
  EXPECT_TRUE(filler->get_elementary_items().empty());
  EXPECT_TRUE(filler->get_all_children().empty());
  const Json form = filler->to_dict();
  EXPECT_EQ(keys_of(form), (std::vector<std::string>{
                               "node_type", "name", "level", "usage", "is_filler", "is_group_item",
                               "is_elementary_item", "calculated_size", "location", "metadata"}));
  EXPECT_EQ(form["node_type"], "DataItem");
  EXPECT_EQ(form["calculated_size"], 0);
  EXPECT_EQ(form["metadata"], Json::object());
  // The type test answers to the serialised node type as well as to the class name.
  EXPECT_TRUE(filler->_matches_type("DataItem"));
  EXPECT_TRUE(filler->_matches_type("CobolDataItem"));
}

TEST(DataItem, GroupAndElementaryTestsAndDescendants) {
  auto top = item("TOP", "", "DISPLAY", 1);
  auto a = item("A", "X(3)");
  auto b = item("B");
  auto c = item("C", "9(4)");
  auto d = item("D", "X");
  b->add_child(c);
  b->add_child(d);
  top->add_child(a);
  top->add_child(b);
  // The lists hold raw pointers into the tree, so the shared pointers above must stay alive while
  // the names are read.
  auto names = [](const std::vector<CobolDataItem*>& items) {
    std::vector<std::string> out;
    for (auto* i : items) out.push_back(i->name);
    return out;
  };
  // The walk is depth first with a parent ahead of its children, and it leaves out the item it
  // starts from: B comes before C and D, and TOP is absent.
  EXPECT_EQ(names(top->get_all_children()), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(names(top->get_elementary_items()), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_TRUE(top->is_group_item());

  // A PICTURE and a subordinate item: neither group nor elementary.
  auto odd = item("ODD", "X(2)");
  odd->add_child(item("SUB", "X"));
  EXPECT_FALSE(odd->is_group_item());
  EXPECT_FALSE(odd->is_elementary_item());
  // The elementary list is drawn from the items below, so ODD does not appear in it although it
  // has a PICTURE of its own.
  EXPECT_EQ(names(odd->get_elementary_items()), (std::vector<std::string>{"SUB"}));
  // Storage is laid out from the items below it, as the record layout does.
  EXPECT_EQ(odd->calculate_size(), 1);
}

// Level-88 names are added through add_child like data items, yet they leave the parent elementary
// and are serialised under condition_names instead of children.
TEST(DataItem, OptionalKeysAndConditionNames) {
  auto status = item("WS-STATUS", "X(2)");
  auto open = std::make_shared<ConditionNameItem>("STATUS-OPEN", kLoc);
  open->add_value("O");
  auto closed = std::make_shared<ConditionNameItem>("STATUS-CLOSED", kLoc);
  closed->add_value("C");
  status->add_child(open);
  status->add_child(closed);
  status->justified = true;
  // An empty VALUE counts as no VALUE, so the form below has no value_clause key.
  status->set_value_clause("");
  EXPECT_TRUE(status->is_elementary_item());
  Json form = status->to_dict();
  EXPECT_FALSE(form.contains("children"));
  EXPECT_FALSE(form.contains("value_clause"));
  // A flag that is off is left out of the form, whereas justified, once set, is written as true.
  EXPECT_FALSE(form.contains("synchronized"));
  EXPECT_EQ(form["justified"], true);
  ASSERT_EQ(form["condition_names"].size(), 2u);
  EXPECT_EQ(form["condition_names"][1]["name"], "STATUS-CLOSED");

  status->initial_value(std::string("0"));
  status->set_redefines("WS-OTHER");
  status->set_metadata("copybook", "X1");
  // The form is a snapshot, so it has to be built again to show the changes made since the first
  // call.
  form = status->to_dict();
  EXPECT_EQ(form["value_clause"], "0");
  EXPECT_EQ(form["redefines"], "WS-OTHER");
  EXPECT_EQ(form["metadata"], (Json{{"copybook", "X1"}}));
  // The condition names stay last even when other optional keys such as redefines join the form.
  EXPECT_EQ(keys_of(form).back(), "condition_names");
}

// Setting a clause again moves the picture_clause field to the new one but does not remove the old
// one from the child list. Code that wants the current PICTURE must read the field, as to_dict
// does, and not search the children.
TEST(DataItem, SecondPictureClauseReplacesFieldButStaysAChild) {
  auto it = item("A");
  auto p1 = std::make_shared<PictureClause>("X", kLoc);
  auto p2 = std::make_shared<PictureClause>("9(3)", kLoc);
  it->set_picture_clause(p1);
  it->set_picture_clause(p2);
  EXPECT_EQ(it->picture_clause, p2);
  EXPECT_EQ(it->children().size(), 2u);
  EXPECT_EQ(it->to_dict()["picture_clause"]["pattern"], "9(3)");
}

TEST(DataItemSize, ElementarySizesPerUsage) {
  // Packed decimal takes digits / 2 + 1 bytes, rounded down: 5 digits give 3, 4 also give 3, and
  // S9(7)V99 has 9 digits and gives 5. Binary takes 2 bytes up to 4 digits, 4 up to 9 and 8 up to
  // 18. COMP-1 and COMP-2 ignore the PICTURE, and X(4) under COMP-3 keeps its character size.
  struct {
    const char* pic;
    const char* usage;
    std::int64_t size;
  } cases[] = {
      {"9(5)", "COMP-3", 3},
      {"S9(7)", "PACKED-DECIMAL", 4},
      {"9(4)", "COMP-3", 3},
      {"9", "COMP-3", 1},
      {"X(4)", "COMP-3", 4},
      {"S9(4)", "COMP", 2},
      {"9(5)", "COMP-5", 4},
      {"9(9)", "COMPUTATIONAL-4", 4},
      {"9(10)", "COMP-4", 8},
      {"9(18)", "COMP", 8},
      {"S9(7)V99", "COMP-3", 5},
      // Usage words are read case-insensitively, with their synonyms.
      {"9(9)", "BINARY", 4},
      {"9(4)", "COMPUTATIONAL", 2},
      {"9(5)", "comp-3", 3},
      {"S9(5)", "Computational-3", 3},
      {"9(9)", "binary", 4},
      {"9(4)", "COMP-1", 4},
      {"9(4)", "COMP-2", 8},
      {"X(10)", "DISPLAY", 10},
      // Two bytes a national character.
      {"N(4)", "NATIONAL", 8},
      {"N(4)", "DISPLAY", 8},
      {"G(3)", "DISPLAY-1", 6},
      // National decimal too (IBM; cobc 3.1 gives such items a byte a digit).
      {"S9(4)V9", "NATIONAL", 10},
      {"X(3)X(2)", "DISPLAY", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pic) + " " + c.usage);
    EXPECT_EQ(item("F", c.pic, c.usage)->calculate_size(), c.size);
  }
}

TEST(DataItemSize, ItemsWithoutPicture) {
  auto ptr = item("P", "", "POINTER");
  EXPECT_EQ(ptr->calculate_size(), 4);
  EXPECT_EQ(item("PP", "", "PROCEDURE-POINTER")->calculate_size(), 8);
  EXPECT_EQ(item("FP", "", "FUNCTION-POINTER")->calculate_size(), 4);
  // OCCURS multiplies a size that comes from the usage just as it does one from a PICTURE: 3 times
  // 4 bytes is 12.
  ptr->set_occurs_clause(occurs(3));
  EXPECT_EQ(ptr->calculate_size(), 12);
  // Floating-point and index items have no PICTURE: the usage sizes them.
  EXPECT_EQ(item("F1", "", "COMP-1")->calculate_size(), 4);
  EXPECT_EQ(item("F2", "", "COMP-2")->calculate_size(), 8);
  EXPECT_EQ(item("IX", "", "INDEX")->calculate_size(), 4);
  EXPECT_EQ(item("NONE")->calculate_size(), 0);
}

TEST(DataItemSize, OccursAndGroups) {
  auto table = item("T", "X(10)");
  table->set_occurs_clause(occurs(5));
  EXPECT_EQ(table->calculate_size(), 50);
  auto var = std::make_shared<OccursClause>(kLoc);
  // A variable table is sized for its largest count, not for the value of N: 20 times 10 bytes is
  // 200.
  var->set_variable_occurs(1, 20, "N");
  table->set_occurs_clause(var);
  EXPECT_EQ(table->calculate_size(), 200);
  // A clause with no counts set acts as a single occurrence, so the size falls back to 10.
  auto none = std::make_shared<OccursClause>(kLoc);
  table->set_occurs_clause(none);
  EXPECT_EQ(table->calculate_size(), 10);

  auto group = item("G", "", "DISPLAY", 5);
  group->add_child(item("A", "X(3)"));
  group->add_child(item("B", "9(4)", "COMP"));
  auto cond = std::make_shared<ConditionNameItem>("C88", kLoc);
  // The level-88 name hangs under B, where it must add no bytes and must not make B a group: the
  // total stays 3 for A plus 2 for B.
  group->children().back()->add_child(cond);
  EXPECT_EQ(group->calculate_size(), 5);
  group->set_occurs_clause(occurs(10));
  EXPECT_EQ(group->calculate_size(), 50);
  auto parent = item("P", "", "DISPLAY", 1);
  parent->add_child(group);
  parent->add_child(item("Z", "X(2)"));
  // The group brings its repeated size of 50 into the parent, and Z adds 2.
  EXPECT_EQ(parent->calculate_size(), 52);

  auto only = item("O", "", "DISPLAY", 1);
  auto child = item("C", "X(5)");
  child->set_occurs_clause(occurs(4));
  only->add_child(child);
  // A repeated child counts in full inside a parent without OCCURS: 4 times 5 is 20.
  EXPECT_EQ(only->calculate_size(), 20);
}

// DATE-N shares the bytes of DATE-X, so the record is 8 + 2 = 10 bytes; counting the redefinition
// as well would give 18.
TEST(DataItemSize, RedefiningChildAddsNothing) {
  auto rec = item("REC", "", "DISPLAY", 1);
  rec->add_child(item("DATE-X", "X(8)"));
  auto num = item("DATE-N", "9(8)");
  num->set_redefines("DATE-X");
  rec->add_child(num);
  rec->add_child(item("TAIL", "X(2)"));
  EXPECT_EQ(rec->calculate_size(), 10);
}

TEST(DataItemSize, ProductsSaturate) {
  auto big = item("B", "X(9223372036854775807)");
  // The true product does not fit in 64 bits, so the result must stop at INT64_MAX instead of
  // wrapping.
  big->set_occurs_clause(occurs(1000));
  EXPECT_EQ(big->calculate_size(), INT64_MAX);
  auto huge_packed = item("H", "9(9223372036854775807)", "COMP-3");
  // Adding one to this digit count before halving it would overflow, so the check is that the
  // packed size has not turned negative.
  EXPECT_GT(huge_packed->calculate_size(), 0);
}

// The SQLCA the SQL coprocessor supplies: 136 bytes, each field where
// IBM's documented mapping puts it.
TEST(DataItemSize, CoprocessorSqlcaLayout) {
  const std::shared_ptr<CobolDataItem> sqlca = coprocessor_sqlca();
  const RecordStorage storage(*sqlca);
  std::vector<std::string> places;
  // An explicit stack of raw pointers drives the walk; sqlca owns the items and has to outlive it.
  std::vector<const CobolDataItem*> walk{sqlca.get()};
  while (!walk.empty()) {
    const CobolDataItem* item = walk.back();
    walk.pop_back();
    EXPECT_TRUE(item->coprocessor_member) << item->name;
    const ItemStorage* at = storage.find(*item);
    // This must be an ASSERT, because the next statement reads through the pointer.
    ASSERT_NE(at, nullptr) << item->name;
    places.push_back(item->name + " " + std::to_string(at->offset) + " " +
                     std::to_string(at->length));
    const auto members = storage_children(*item);
    // Members are pushed in reverse so that the first one is popped first, which lists the fields
    // in record order with each group ahead of its members.
    for (auto it = members.rbegin(); it != members.rend(); ++it) walk.push_back(*it);
  }
  // The length is that of one occurrence: SQLERRD shows 4, yet the next field starts at 120, which
  // leaves 24 bytes, or six entries, from offset 96.
  const std::vector<std::string> expected = {
      "SQLCA 0 136",    "SQLCAID 0 8",    "SQLCABC 8 4",    "SQLCODE 12 4",   "SQLERRM 16 72",
      "SQLERRML 16 2",  "SQLERRMC 18 70", "SQLERRP 88 8",   "SQLERRD 96 4",   "SQLWARN 120 8",
      "SQLWARN0 120 1", "SQLWARN1 121 1", "SQLWARN2 122 1", "SQLWARN3 123 1", "SQLWARN4 124 1",
      "SQLWARN5 125 1", "SQLWARN6 126 1", "SQLWARN7 127 1", "SQLEXT 128 8",   "SQLWARN8 128 1",
      "SQLWARN9 129 1", "SQLWARNA 130 1", "SQLSTATE 131 5",
  };
  EXPECT_EQ(places, expected);
  EXPECT_EQ(sqlca->calculate_size(), 136);
}

TEST(OccursClauseModel, CountsIndexesKeysAndForm) {
  OccursClause fresh(kLoc);
  EXPECT_FALSE(fresh.times().has_value());
  Json form = fresh.to_dict();
  // Unset counts and names keep their keys with null values, while index_names and key_clauses
  // appear only once something has been added.
  EXPECT_EQ(keys_of(form),
            (std::vector<std::string>{"node_type", "min_times", "max_times", "depending_on",
                                      "indexed_by", "location", "metadata"}));
  EXPECT_TRUE(form["min_times"].is_null());

  OccursClause o(kLoc);
  o.set_variable_occurs(1, 50, "WS-COUNT");
  EXPECT_EQ(o.times(), 50);
  // Fixing the count replaces the maximum but does not clear depending_on, so a clause used for
  // both forms still names WS-COUNT.
  o.set_fixed_occurs(5);
  EXPECT_EQ(o.times(), 5);
  EXPECT_EQ(o.depending_on, "WS-COUNT");

  // The indexed_by field and the index_names list are separate: setting one does not fill the
  // other, and the list keeps duplicates.
  o.set_indexed_by("IX-A");
  EXPECT_TRUE(o.index_names.empty());
  EXPECT_FALSE(o.to_dict().contains("index_names"));
  o.add_index_name("IX-B");
  o.add_index_name("IX-B");
  EXPECT_EQ(o.indexed_by, "IX-A");
  EXPECT_EQ(o.index_names, (std::vector<std::string>{"IX-B", "IX-B"}));

  std::vector<std::string> keys{"K1", "k2"};
  o.add_key_clause("ascending", keys);
  // The clause has its own copy of the key names, so a later change to the caller's vector does
  // not show in the form. The direction is upper-cased, but the names keep their case.
  keys.push_back("K3");
  form = o.to_dict();
  EXPECT_EQ(keys_of(form).size(), 9u);
  EXPECT_EQ(form["key_clauses"],
            (Json::array({Json{{"direction", "ASCENDING"}, {"keys", {"K1", "k2"}}}})));
  // The streamed text is the form's text: one serialisation.
  EXPECT_EQ(o.to_json(2), support::dumps(form, 2));

  OccursClause partial(kLoc);
  // A minimum alone gives no count, since times() reports the maximum.
  partial.min_times = 3;
  EXPECT_FALSE(partial.times().has_value());
}

TEST(ConditionAndRenames, ValuesKeptAsGivenAndForms) {
  ConditionNameItem c("status-ok", kLoc);
  EXPECT_EQ(c.to_dict(), (Json{{"node_type", "ConditionNameItem"},
                               {"name", "status-ok"},
                               {"values", Json::array()},
                               {"location", {{"line", 5}, {"column", 8}}},
                               {"metadata", Json::object()}}));
  // Values are kept as plain strings in the order given, duplicates and the "THROUGH:5" spelling
  // included.
  for (const char* v : {"1", "THROUGH:5", "9", "9"}) c.add_value(v);
  EXPECT_EQ(c.to_dict()["values"], (Json{"1", "THROUGH:5", "9", "9"}));

  RenamesItem r("ALIAS", "FIRST-FIELD", kLoc);
  EXPECT_EQ(keys_of(r.to_dict()),
            (std::vector<std::string>{"node_type", "name", "level", "renames_from",
                                      "renames_through", "location", "metadata"}));
  EXPECT_EQ(r.to_dict()["level"], 66);
  EXPECT_TRUE(r.to_dict()["renames_through"].is_null());
  // The end of the range follows the location and is optional; without it renames_through is
  // written as null.
  RenamesItem range("ALIAS", "A", kLoc, "B");
  range.set_metadata("k", 1);
  EXPECT_EQ(range.to_dict()["renames_through"], "B");
  EXPECT_EQ(range.to_dict()["metadata"], (Json{{"k", 1}}));
}

}  // namespace
}  // namespace korvane::models
