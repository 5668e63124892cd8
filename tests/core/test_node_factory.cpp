/*
 * Checks how the node factory builds AST nodes, names their classes, turns classes down and
 * records failures. Small node classes at the top supply the awkward shapes: a wrong first
 * parameter, a throwing constructor, an empty node type, a shared name. The tests then tell three
 * outcomes apart by the factory's two tallies: a refused class changes neither, a throwing
 * constructor adds an error only, and a node built but failing validation adds to both. The
 * NodeMaker tests start from a fresh factory, so their expected counts are exact, while the last
 * test swaps the default factory used by the free functions and resets it before it ends.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "korvane/core/node_factory.hpp"

namespace korvane::core {
namespace {

// A node with a few serialised fields the validators can look at.
class Gadget : public ASTNode {
 public:
  explicit Gadget(std::optional<SourceLocation> location) : ASTNode("Gadget", location) {}
  std::string class_name() const override { return "Gadget"; }
  // The validator cases depend on these exact values: an empty string, a null, an integer, a
  // boolean and an array. There is deliberately no "items", "missing" or "x" key, since cases
  // below name those as absent fields.
  Json to_dict() const override {
    Json out = Json::object();
    out["node_type"] = node_type;
    out["label"] = "";
    out["owner"] = nullptr;
    out["count"] = 3;
    out["flag"] = true;
    out["names"] = Json::array({"A"});
    return out;
  }
};

// Its constructor takes the type before the location, so a factory that passes the location first
// cannot build it. The refusal message reports 'node_type' as the parameter found there.
class TypeFirst : public ASTNode {
 public:
  TypeFirst(std::string type, std::optional<SourceLocation> location) : ASTNode(type, location) {}
  Json to_dict() const override { return Json::object(); }
};

// With no constructor parameter to receive a location, this gives the "got None" form of the
// refusal.
class NoParams : public ASTNode {
 public:
  NoParams() : ASTNode("NoParams", SourceLocation()) {}
  Json to_dict() const override { return Json::object(); }
};

class Exploding : public ASTNode {
 public:
  // The base part is complete before the body throws, so the failure comes from construction
  // itself and no node exists to validate or count.
  explicit Exploding(std::optional<SourceLocation> location) : ASTNode("Exploding", location) {
    throw std::runtime_error("constructor failed");
  }
  Json to_dict() const override { return Json::object(); }
};

// The empty string goes to the base as the node type while class_name() still answers "Untyped". A
// location is passed in as usual, so the empty type is the only thing left for validation to
// reject.
class Untyped : public ASTNode {
 public:
  explicit Untyped(std::optional<SourceLocation> location) : ASTNode("", location) {}
  std::string class_name() const override { return "Untyped"; }
  Json to_dict() const override { return Json::object(); }
};

// Classes under one name: the first to register owns the entry.
template <int N>
class SharedName : public ASTNode {
 public:
  // Gives every instantiation the same name. Without it the template argument would be part of the
  // name, as with Holder<int>, and SharedName<1> and SharedName<2> would not collide.
  static constexpr std::string_view kClassName = "SharedName";
  explicit SharedName(std::optional<SourceLocation> location) : ASTNode("SharedName", location) {}
  Json to_dict() const override { return Json::object(); }
};

struct Outer {
  class Inner : public ASTNode {
   public:
    explicit Inner(std::optional<SourceLocation> location) : ASTNode("Inner", location) {}
    Json to_dict() const override { return Json::object(); }
  };
};

template <class T>
class Holder : public ASTNode {
 public:
  explicit Holder(std::optional<SourceLocation> location) : ASTNode("Holder", location) {}
  Json to_dict() const override { return Json::object(); }
};

// A class's name is read from the compiler's spelling of it where that is
// plain and from the demangler otherwise: both roads give the same name.
template <class T>
void expect_demangled_name(const std::string& expected) {
  EXPECT_EQ(node_class_name<T>(), expected);
  EXPECT_EQ(node_class_name<T>(), detail::demangled_class_name(typeid(T)));
}

TEST(NodeClassName, IsTheDemangledNameWithoutScopes) {
  expect_demangled_name<Gadget>("Gadget");
  expect_demangled_name<TypeFirst>("TypeFirst");
  expect_demangled_name<Outer::Inner>("Inner");
  expect_demangled_name<Holder<int>>("Holder<int>");
  // Only the scopes in front of the class itself are dropped; a template argument keeps its full
  // qualification. Code that strips up to the last "::" would wrongly leave "Inner>" here.
  expect_demangled_name<Holder<Outer::Inner>>(
      "Holder<korvane::core::(anonymous namespace)::Outer::Inner>");
  expect_demangled_name<ASTNode>("ASTNode");
}

class NodeMaker : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so counts and logged errors never carry
  // over from one test to the next.
  ASTNodeFactory factory;
  const SourceLocation here{3, 8};
};

TEST_F(NodeMaker, CreatesCountsAndNamesTheClass) {
  EXPECT_EQ(factory.repr(), "ASTNodeFactory(created=0, errors=0)");
  std::shared_ptr<Gadget> node = factory.create<Gadget>(here);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->location, here);
  EXPECT_EQ(factory.get_creation_count(), 1);
  EXPECT_EQ(node_class_name<TypeFirst>(), "TypeFirst");  // C++ name without namespaces
  // Once known, the class can also be built by name.
  EXPECT_NE(factory.create("Gadget", here), nullptr);
  // One creation by type and one by name: both ways add to the same count.
  EXPECT_EQ(factory.get_creation_count(), 2);
}

TEST_F(NodeMaker, AClassWhoseNameAnotherOwnsIsAProgrammingError) {
  // This has to come first, because the order of registration decides which class owns the name.
  // The loop then tries twice to show that a refused attempt does not take the entry over.
  ASSERT_NE(factory.create<SharedName<1>>(here), nullptr);
  // The entry builds the first class; the second never gets a node of the
  // wrong class, nor a node built past the factory.
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_THROW(factory.create<SharedName<2>>(here), NodeClassError);
}

TEST_F(NodeMaker, RefusedClassesAreNeitherCountedNorLogged) {
  // The loop below passes only strings, so these two classes must be registered before it can find
  // them by name.
  register_node_type<TypeFirst>();
  register_node_type<NoParams>();
  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"NotANode", "NotANode is not an ASTNode subclass"},
      {"ASTNode",
       "ASTNode.ASTNode does not take `location` as its first argument (got 'node_type'); "
       "ASTNodeFactory.create() cannot be used for this class without mis-binding location -- "
       "construct it directly instead"},
      {"TypeFirst",
       "TypeFirst.TypeFirst does not take `location` as its first argument (got 'node_type'); "
       "ASTNodeFactory.create() cannot be used for this class without mis-binding location -- "
       "construct it directly instead"},
      {"NoParams",
       "NoParams.NoParams does not take `location` as its first argument (got None); "
       "ASTNodeFactory.create() cannot be used for this class without mis-binding location -- "
       "construct it directly instead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int attempt = 0; attempt < 2; ++attempt) {  // the verdict is stable
      try {
        factory.create(c.name, here);
        FAIL() << "expected NodeClassError";
      } catch (const NodeClassError& error) {
        EXPECT_EQ(error.what(), c.message);
      }
    }
  }
  // The typed call compiles even for an unsuitable class; the refusal comes at run time.
  EXPECT_THROW(factory.create<TypeFirst>(here), NodeClassError);
  // Four names tried twice plus the typed call make nine refusals, and both tallies are still
  // zero.
  EXPECT_EQ(factory.repr(), "ASTNodeFactory(created=0, errors=0)");
}

TEST_F(NodeMaker, ConstructionAndPostCreationFailuresAreLogged) {
  // A failing constructor: logged, not counted.
  EXPECT_THROW(factory.create<Exploding>(here), std::runtime_error);
  EXPECT_EQ(factory.get_creation_count(), 0);
  ASSERT_EQ(factory.get_validation_errors().size(), 1u);
  EXPECT_EQ(factory.get_validation_errors().back(), "constructor failed");

  // Built, then refused: counted and logged, and no node comes back.
  struct Case {
    // The lambdas return pointers to different node classes; converting them to NodePtr lets one
    // table hold both.
    std::function<NodePtr()> make;
    std::string message;
  };
  const Case cases[] = {
      {[&] { return factory.create<Gadget>(std::nullopt); }, "Node location must be set"},
      {[&] { return factory.create<Untyped>(here); }, "Node type must be set"},
  };
  // Starts at zero because the Exploding attempt above was logged but not counted. Each case below
  // then raises it by one.
  std::int64_t count = 0;
  for (const auto& c : cases) {
    try {
      c.make();
      FAIL() << "expected ValidationError";
    } catch (const ValidationError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    EXPECT_EQ(factory.get_creation_count(), ++count);
    EXPECT_EQ(factory.get_validation_errors().back(), c.message);
  }
  // Two nodes were built and then refused, giving created=2; those two errors and the constructor
  // failure give errors=3.
  EXPECT_EQ(factory.repr(), "ASTNodeFactory(created=2, errors=3)");

  // The log is handed out as a copy, and clearing it keeps the count.
  auto copy = factory.get_validation_errors();
  copy.clear();
  EXPECT_EQ(factory.get_validation_errors().size(), 3u);
  factory.clear_validation_errors();
  EXPECT_EQ(factory.repr(), "ASTNodeFactory(created=2, errors=0)");
}

TEST_F(NodeMaker, ClassValidators) {
  struct Case {
    const char* config;
    const char* error;  // nullptr: the node passes
  };
  const Case cases[] = {
      {R"({"required_fields": ["label", "count", "flag"]})", nullptr},  // "" and values pass
      {R"({"required_fields": ["owner"]})",
       "Field 'owner' validation failed in Gadget: field is None"},
      {R"({"required_fields": ["items"]})",
       "Field 'items' validation failed in Gadget: field does not exist"},
      {R"({"field_types": {"count": "int", "flag": "int", "label": "str", "owner": "str",
                           "missing": "int", "names": "list[int]", "node_type": "object"}})",
       nullptr},  // bool is an int; null, missing and parameterised entries are skipped
      {R"({"field_types": {"count": "str"}})",
       "Field 'count' validation failed in Gadget: expected str, got int"},
      {R"({"other_key": 1})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    // A new factory for each case keeps one case's validator from affecting the next, and makes
    // the expected count and log the same for each failing case.
    ASTNodeFactory local;
    local.register_validator("Gadget", support::loads(c.config));
    if (c.error == nullptr) {
      EXPECT_NE(local.create<Gadget>(here), nullptr);
      continue;
    }
    try {
      local.create<Gadget>(here);
      FAIL() << "expected FieldValidationError";
    } catch (const FieldValidationError& error) {
      // Wrapping the expected text in a string makes this compare characters; two plain C strings
      // would be compared by address.
      EXPECT_EQ(error.what(), std::string(c.error));
      EXPECT_EQ(error.node_type, "Gadget");
    }
    // The validator works on a finished node, so the creation is counted even though the caller
    // gets an exception instead of the node.
    EXPECT_EQ(local.get_creation_count(), 1);
    EXPECT_EQ(local.get_validation_errors(), std::vector<std::string>{c.error});
  }

  // Registered under a node type instead of a class name: never applied.
  ASTNodeFactory by_type;
  // Gadget serialises no "x" field, so the creation below would throw if this validator were
  // applied to it.
  by_type.register_validator("Statement", support::loads(R"({"required_fields": ["x"]})"));
  EXPECT_NE(by_type.create<Gadget>(here), nullptr);
}

TEST_F(NodeMaker, DirectValidatorCallsWithoutAClassName) {
  Gadget node(here);
  try {
    factory.validate_required_fields(node, {"items"});
    FAIL();
  } catch (const FieldValidationError& error) {
    // Compare the message in the class validator cases: without a class name the "in Gadget" part
    // is left out.
    EXPECT_STREQ(error.what(), "Field 'items' validation failed: field does not exist");
    EXPECT_EQ(error.node_type, "items");
  }
  // A base class is accepted for a derived node, so the check is not one of exact type. Untyped, a
  // sibling of Gadget, is refused below.
  EXPECT_TRUE(factory.validate_node_type<ASTNode>(node));
  try {
    factory.validate_node_type<Untyped>(node);
    FAIL();
  } catch (const NodeTypeError& error) {
    EXPECT_STREQ(error.what(), "Expected node type Untyped, got Gadget");
  }
  EXPECT_TRUE(factory.get_validation_errors().empty());  // direct calls log nothing
}

TEST_F(NodeMaker, ChainingHelpersReturnTheSameNode) {
  NodePtr node = std::make_shared<Gadget>(here);
  EXPECT_EQ(factory.with_metadata(node, Json::object()), node);
  EXPECT_TRUE(node->metadata().empty());
  EXPECT_EQ(factory.with_metadata(node, support::loads(R"({"b": 1, "a": 2})")), node);
  // The keys come back as "b" then "a", so the metadata keeps insertion order and is not sorted.
  EXPECT_EQ(support::dumps(node->metadata()), R"({"b": 1, "a": 2})");

  // Sets a section first so that the call below has something to clear: passing a division alone
  // replaces "PROCEDURE" with "DATA" and also drops "MAIN".
  node->set_division_context("PROCEDURE", "MAIN");
  EXPECT_EQ(factory.with_context(node, "DATA"), node);
  EXPECT_EQ(node->division_name(), "DATA");
  EXPECT_EQ(node->section_name(), std::nullopt);
}

TEST(DefaultFactory, ReplaceableAndRebuiltOnDemand) {
  auto custom = std::make_shared<ASTNodeFactory>();
  set_factory(custom);
  // Compares addresses, to show that the installed object itself is used and not a copy of it.
  EXPECT_EQ(&get_factory(), custom.get());
  create_node<Gadget>(SourceLocation(1, 1));
  EXPECT_EQ(custom->get_creation_count(), 1);
  EXPECT_NE(create_node("Gadget", SourceLocation(1, 1)), nullptr);
  EXPECT_EQ(custom->get_creation_count(), 2);

  // Passing null drops the custom factory, and the next get_factory() supplies a new one with zero
  // counts. The local pointer still keeps the old object alive, so its address cannot be reused
  // and the comparison below is sound.
  set_factory(nullptr);
  EXPECT_NE(&get_factory(), custom.get());
  EXPECT_EQ(get_factory().repr(), "ASTNodeFactory(created=0, errors=0)");
}

}  // namespace
}  // namespace korvane::core
