#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvane/support/error.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models {
namespace {

// Plain node classes for tree tests: a generic one named by its node type,
// and a "statement" class that shares its node type with its siblings.
class Plain : public ASTNode {
 public:
  Plain(std::string type, std::string name)
      : ASTNode(std::move(type), SourceLocation(1, 8)), name(std::move(name)) {}
  std::string class_name() const override { return "Plain"; }
  Json to_dict() const override {
    Json out = Json::object();
    out["node_type"] = node_type;
    out["name"] = name;
    Json kids = Json::array();
    for (const auto& child : children()) kids.push_back(child->to_dict());
    out["children"] = kids;
    return out;
  }
  std::string name;
};

class CallLike : public Plain {
 public:
  explicit CallLike(std::string name) : Plain("Statement", std::move(name)) {}
  std::string class_name() const override { return "CallStatement"; }
};

class Division : public Plain {
 public:
  explicit Division(std::string name) : Plain("Division", std::move(name)) {}
  std::string class_name() const override { return "CobolDivision"; }

 protected:
  std::optional<std::string> _own_division_name() const override { return name; }
};

std::shared_ptr<Plain> node(const char* name, const char* type = "Node") {
  return std::make_shared<Plain>(type, name);
}

// Children lists, child-type lists and search results alike.
template <class Nodes>
std::vector<std::string> names(const Nodes& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(static_cast<const Plain&>(*n).name);
  return out;
}

template <class Range>
std::vector<std::string> walk(const Range& range) {
  std::vector<std::string> out;
  for (ASTNode* n : range) out.push_back(static_cast<const Plain*>(n)->name);
  return out;
}

// R(A(A1, A2), B(B1))
struct Tree {
  std::shared_ptr<Plain> r = node("R"), a = node("A"), b = node("B"), a1 = node("A1"),
                         a2 = node("A2"), b1 = node("B1");
  Tree() {
    r->add_child(a);
    r->add_child(b);
    a->add_child(a1);
    a->add_child(a2);
    b->add_child(b1);
  }
};

TEST(SourceLocation, FormsKeepLengthOnlyWhenKnown) {
  EXPECT_EQ(support::dumps(SourceLocation(3, 8).to_dict()), R"({"line": 3, "column": 8})");
  EXPECT_EQ(support::dumps(SourceLocation(3, 8, 0).to_dict()),
            R"({"line": 3, "column": 8, "length": 0})");
  EXPECT_EQ(SourceLocation(12, 8, 5).str(), "Line 12, Column 8 (length 5)");
  EXPECT_EQ(SourceLocation(12, 8, 0).str(), "Line 12, Column 8 (length 0)");
  EXPECT_EQ(SourceLocation(12, 8).str(), "Line 12, Column 8");
}

TEST(ASTNode, WalksAreLazyAndOrdered) {
  Tree t;
  EXPECT_EQ(walk(t.r->traverse_depth_first()),
            (std::vector<std::string>{"R", "A", "A1", "A2", "B", "B1"}));
  EXPECT_EQ(walk(t.r->traverse_breadth_first()),
            (std::vector<std::string>{"R", "A", "B", "A1", "A2", "B1"}));
  EXPECT_EQ(walk(t.a->traverse_depth_first()), (std::vector<std::string>{"A", "A1", "A2"}));
  EXPECT_EQ(walk(t.b1->traverse_breadth_first()), (std::vector<std::string>{"B1"}));

  // Children are read when the walk moves on, so a child added to a node not
  // yet passed is seen; stopping early is just leaving the loop.
  std::vector<std::string> seen;
  for (ASTNode* n : t.r->traverse_depth_first()) {
    seen.push_back(static_cast<Plain*>(n)->name);
    if (n == t.a.get()) t.b->add_child(node("B2"));
    if (seen.size() == 6) break;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"R", "A", "A1", "A2", "B", "B1"}));
  EXPECT_EQ(walk(t.b->traverse_depth_first()), (std::vector<std::string>{"B", "B1", "B2"}));
}

TEST(ASTNode, AddChildReparentsAndRefusesCycles) {
  Tree t;
  // Moving A1 under B: it leaves A, both chains lose their caches.
  t.a->find_all_by_type("Node");
  t.b->find_all_by_type("Node");
  t.b->add_child(t.a1);
  EXPECT_EQ(t.a1->parent(), t.b.get());
  EXPECT_EQ(names(t.a->children()), std::vector<std::string>{"A2"});
  EXPECT_EQ(names(t.b->children()), (std::vector<std::string>{"B1", "A1"}));

  // Re-adding an existing child moves it to the end, once.
  t.b->add_child(t.b1);
  EXPECT_EQ(names(t.b->children()), (std::vector<std::string>{"A1", "B1"}));

  // Cycles and null are refused without any change.
  EXPECT_THROW(t.a->add_child(t.a), Error);
  EXPECT_THROW(t.a->add_child(t.r), Error);
  EXPECT_THROW(t.b1->add_child(t.b), Error);
  EXPECT_THROW(t.a->add_child(nullptr), Error);
  EXPECT_EQ(t.r->parent(), nullptr);
  EXPECT_EQ(t.b->parent(), t.r.get());
  EXPECT_EQ(walk(t.r->traverse_depth_first()),
            (std::vector<std::string>{"R", "A", "A2", "B", "A1", "B1"}));

  // remove_child of a stranger changes nothing; of a child detaches it.
  EXPECT_FALSE(t.a->remove_child(t.b1));
  EXPECT_EQ(t.b1->parent(), t.b.get());
  EXPECT_TRUE(t.b->remove_child(t.b1));
  EXPECT_EQ(t.b1->parent(), nullptr);
  EXPECT_EQ(t.b1->get_root(), t.b1.get());
}

// The children list grows in place as children come, and keeps their order
// (and their owners) through removals at either end and in the middle.
TEST(ASTNode, LongChildListsKeepOrderThroughGrowthAndRemoval) {
  auto parent = node("P");
  std::vector<std::shared_ptr<Plain>> kids;
  std::vector<std::string> expected;
  for (int i = 0; i < 37; ++i) {
    const std::string name = "C" + std::to_string(i);
    kids.push_back(std::make_shared<Plain>("Node", name));
    if (i == 20) parent->reserve_children(3);
    parent->add_child(kids.back());
    expected.push_back(name);
  }
  EXPECT_EQ(names(parent->children()), expected);
  for (int index : {36, 0, 17}) {
    EXPECT_TRUE(parent->remove_child(kids[static_cast<std::size_t>(index)]));
    expected.erase(std::find(expected.begin(), expected.end(), "C" + std::to_string(index)));
    EXPECT_EQ(kids[static_cast<std::size_t>(index)]->parent(), nullptr);
  }
  EXPECT_EQ(names(parent->children()), expected);
  // The list holds each remaining child: dropping the test's own handle
  // leaves it alive under its parent.
  const ASTNode* c5 = kids[5].get();
  kids[5].reset();
  EXPECT_EQ(parent->get_child_at(4).get(), c5);
  EXPECT_EQ(parent->get_child_at(4)->parent(), parent.get());
}

TEST(ASTNode, ChildAccessAndPaths) {
  Tree t;
  for (std::ptrdiff_t index : {-1, 2}) EXPECT_EQ(t.a->get_child_at(index), nullptr);
  EXPECT_EQ(t.a1->get_child_at(0), nullptr);
  EXPECT_EQ(t.a->get_child_at(1), t.a2);
  EXPECT_EQ(t.a2->get_root(), t.r.get());
  EXPECT_EQ(t.r->get_path_from_root(), std::vector<ASTNode*>{t.r.get()});
  EXPECT_EQ(t.a2->get_path_from_root(), (std::vector<ASTNode*>{t.r.get(), t.a.get(), t.a2.get()}));
}

TEST(ASTNode, TypeSearchByNodeTypeOrExactClassName) {
  auto root = node("P", "Paragraph");
  auto call1 = std::make_shared<CallLike>("C1");
  auto other = node("M", "Statement");
  auto call2 = std::make_shared<CallLike>("C2");
  root->add_child(other);
  root->add_child(call1);
  other->add_child(call2);

  struct Case {
    const char* query;
    std::vector<std::string> all;
  };
  const Case cases[] = {
      {"Statement", {"M", "C2", "C1"}},
      {"CallStatement", {"C2", "C1"}},
      {"Plain", {"P", "M"}},  // the searching node itself comes first
      {"callstatement", {}},
      {"CobolStatement", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(names(root->find_all_by_type(c.query)), c.all);
    const ASTNode* first = root->find_first_by_type(c.query);
    if (c.all.empty()) {
      EXPECT_EQ(first, nullptr);
    } else {
      EXPECT_EQ(static_cast<const Plain&>(*first).name, c.all.front());
    }
  }
  // Direct children by node type only.
  EXPECT_EQ(names(root->get_children_by_type("Statement")), (std::vector<std::string>{"M", "C1"}));
  EXPECT_TRUE(root->get_children_by_type("CallStatement").empty());
}

TEST(ASTNode, TypeCacheIsACopyAndFollowsEdits) {
  Tree t;
  auto first = t.r->find_all_by_type("Node");
  first.clear();
  EXPECT_EQ(t.r->find_all_by_type("Node").size(), 6u);

  // A node-type change resets no cache, which makes cache use visible:
  // searches from R and B keep listing B1 until an edit resets their chain.
  t.b->find_all_by_type("Node");
  t.b1->node_type = "Other";
  EXPECT_EQ(names(t.r->find_all_by_type("Node")).size(), 6u);
  // An edit below A resets A and R, not B in the other branch.
  t.a1->add_child(node("NEW"));
  EXPECT_EQ(names(t.r->find_all_by_type("Node")),
            (std::vector<std::string>{"R", "A", "A1", "NEW", "A2", "B"}));
  EXPECT_EQ(names(t.b->find_all_by_type("Node")), (std::vector<std::string>{"B", "B1"}));
  t.b->add_child(node("B2"));
  EXPECT_EQ(names(t.b->find_all_by_type("Node")), (std::vector<std::string>{"B", "B2"}));
  t.b1->node_type = "Node";
  t.b->remove_child(t.b->get_child_at(1));

  // Detaching updates the search from the old root as well.
  t.a->remove_child(t.a1);
  EXPECT_EQ(names(t.r->find_all_by_type("Node")),
            (std::vector<std::string>{"R", "A", "A2", "B", "B1"}));
  EXPECT_EQ(names(t.a1->find_all_by_type("Node")), (std::vector<std::string>{"A1", "NEW"}));
}

TEST(ASTNode, ContextIsInheritedUntilSomebodyAnswers) {
  auto division = std::make_shared<Division>("PROCEDURE");
  auto paragraph = node("PARA", "Paragraph");
  auto statement = node("S", "Statement");
  division->add_child(paragraph);
  paragraph->add_child(statement);

  EXPECT_EQ(support::dumps(node("loose")->get_division_context()),
            R"({"division": null, "section": null})");
  EXPECT_EQ(statement->division_name(), "PROCEDURE");
  EXPECT_EQ(statement->section_name(), std::nullopt);

  division->set_division_context("DATA", "X");  // an own name still wins
  EXPECT_EQ(division->division_name(), "PROCEDURE");
  EXPECT_EQ(statement->section_name(), "X");

  paragraph->set_division_context("", "MAIN");  // empty counts as unset
  EXPECT_EQ(statement->division_name(), "PROCEDURE");
  EXPECT_EQ(statement->section_name(), "MAIN");
  paragraph->set_division_context("ENV");  // no section clears the stored one
  EXPECT_EQ(support::dumps(statement->get_division_context()),
            R"({"division": "ENV", "section": "X"})");
}

TEST(ASTNode, MetadataEqualityAndTextForms) {
  auto a = node("A", "Statement");
  a->set_metadata("k", nullptr);
  EXPECT_TRUE(a->has_metadata("k"));
  EXPECT_EQ(a->get_metadata("k", "dflt"), Json(nullptr));
  EXPECT_EQ(a->get_metadata("absent", "dflt"), Json("dflt"));
  a->metadata()["direct"] = 1;  // the accessor hands out the map itself
  EXPECT_EQ(a->get_metadata("direct"), Json(1));

  auto b = std::make_shared<CallLike>("B");
  b->location = SourceLocation(99, 1);
  EXPECT_TRUE(a->equals(b.get()));  // node types only, not class, location or metadata
  EXPECT_FALSE(a->equals(nullptr));
  b->add_child(node("x"));
  EXPECT_FALSE(a->equals(b.get()));
  a->add_child(node("y", "Other"));
  EXPECT_FALSE(a->equals(b.get()));

  auto para = node("P", "Paragraph");
  para->add_child(a);
  para->add_child(node("Q", "Statement"));
  EXPECT_EQ(para->repr(), "Plain(type=Paragraph, location=Line 1, Column 8, children=2)");
  a->location = SourceLocation(12, 8, 4);
  EXPECT_EQ(a->str(), "Statement at Line 12, Column 8 (length 4)");

  auto leaf = node("é");
  EXPECT_EQ(leaf->to_json(), R"({"node_type": "Node", "name": "\u00e9", "children": []})");
  EXPECT_EQ(leaf->to_json(2),
            "{\n  \"node_type\": \"Node\",\n  \"name\": \"\\u00e9\",\n  \"children\": []\n}");
}

// A node without entries holds no map yet, yet reads and writes as one:
// an empty object, never null, through every way in.
TEST(ASTNode, MetadataReadsAsAnEmptyMapUntilTheFirstEntry) {
  auto fresh = node("F");
  const ASTNode& reader = *fresh;
  EXPECT_TRUE(reader.metadata().is_object());
  EXPECT_TRUE(reader.metadata().empty());
  EXPECT_FALSE(reader.has_metadata("k"));
  EXPECT_EQ(reader.get_metadata("k", "dflt"), Json("dflt"));
  EXPECT_EQ(fresh->metadata(), Json::object());  // the writable accessor makes the map

  auto second = node("S");
  second->set_metadata("first", 1);
  second->metadata()["second"] = "two";
  EXPECT_EQ(support::dumps(static_cast<const ASTNode&>(*second).metadata()),
            R"({"first": 1, "second": "two"})");
  // Another node's entries never show through the shared empty form.
  EXPECT_TRUE(static_cast<const ASTNode&>(*node("T")).metadata().empty());
}

TEST(Validation, ResultAndTreeValidator) {
  ValidationResult result;
  EXPECT_EQ(support::dumps(result.to_dict()),
            R"({"is_valid": true, "errors": [], "warnings": []})");
  result.add_warning("w");
  EXPECT_TRUE(result.is_valid());
  result.add_error("e");
  result.add_error("e");
  EXPECT_EQ(support::dumps(result.to_dict()),
            R"({"is_valid": false, "errors": ["e", "e"], "warnings": ["w"]})");

  auto root = node("R", "");
  auto first = node("C1", "");
  auto second = node("C2", "");
  auto fine = node("ok");
  fine->location = std::nullopt;  // a null location is no finding
  root->add_child(first);
  root->add_child(second);
  first->add_child(fine);

  ASTValidator validator;
  ValidationResult found = validator.validate(*root);
  EXPECT_EQ(found.errors, (std::vector<std::string>{
                              "Node missing node_type: " + ASTValidator::node_label(*root),
                              "Node missing node_type: " + ASTValidator::node_label(*first),
                              "Node missing node_type: " + ASTValidator::node_label(*second)}));
  EXPECT_TRUE(found.warnings.empty());
  EXPECT_EQ(ASTValidator::node_label(*root).rfind("Plain@", 0), 0u);
  EXPECT_TRUE(validator.validate(*fine).is_valid());

  // The hook owns the descent: a silent hook finds nothing anywhere.
  struct Silent : ASTValidator {
    void _validate_node(const ASTNode&, ValidationResult&) override {}
  } silent;
  EXPECT_TRUE(silent.validate(*root).errors.empty());
}

}  // namespace
}  // namespace korvane::models
