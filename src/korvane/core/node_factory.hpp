#pragma once

// The validating node factory: builds a node from its class and location,
// counts it, checks it carries a location and a node type, and runs the
// validator registered for its class. One default factory per process.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "korvane/support/error.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"
#include "korvane/syntax/parse_errors.hpp"

namespace korvane::core {

using korvane::ASTNode;
using korvane::NodePtr;
using korvane::SourceLocation;

// A class that cannot be built through the factory (not a node class, or a
// constructor that does not take the location first).
class NodeClassError : public Error {
 public:
  explicit NodeClassError(const std::string& message);
  ~NodeClassError() override;
};

// validate_node_type: the node is not of the expected class.
class NodeTypeError : public ValidationError {
 public:
  NodeTypeError(const std::string& expected_type, const std::string& actual_type);
  ~NodeTypeError() override;
};

// "Field 'items' validation failed in DisplayStatement: field does not exist"
class FieldValidationError : public ValidationError {
 public:
  FieldValidationError(const std::string& field_name, const std::string& reason,
                       const std::string& node_type = "");
  ~FieldValidationError() override;
};

// Builds a node from its location and named arguments (a JSON object; null,
// the default, is none and costs no allocation per node).
using NodeCreator =
    std::function<NodePtr(const std::optional<SourceLocation>& location, const Json& kwargs)>;

// What the factory knows of a node class: the name of its constructor's
// first parameter (nullopt when it takes none) and, for a class that takes
// the location first, how to build it.
struct NodeClassInfo {
  std::optional<std::string> first_init_param;
  NodeCreator creator;
};

// The process-wide class registry, keyed by class name. An entry is written
// once and never revised; a second registration under a name is ignored.
void register_node_class(const std::string& class_name, std::optional<std::string> first_init_param,
                         NodeCreator creator);
const NodeClassInfo* find_node_class(std::string_view class_name);

namespace detail {
std::string demangled_class_name(const std::type_info& type);

// The part of a C++ type name past its last namespace or enclosing class
// (template arguments keep theirs).
constexpr std::string_view without_scopes(std::string_view name) {
  std::size_t depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>' && depth > 0) --depth;
    if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
  }
  return name.substr(start);
}

// T's name as the compiler spells it in this function's signature
// ("... [T = ns::Name]" or "... [with T = ns::Name]"), read at compile time
// so that naming a class costs no demangling when a parse first meets it.
// Empty where the signature has another form.
template <class T>
constexpr std::string_view signature_type_name() {
#if defined(__clang__) || defined(__GNUC__)
  constexpr std::string_view signature = __PRETTY_FUNCTION__;
  constexpr std::string_view marker = "T = ";
  const std::size_t at = signature.find(marker);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + marker.size();
  std::size_t depth = 0;
  for (std::size_t i = start; i < signature.size(); ++i) {
    const char c = signature[i];
    if (c == '<' || c == '(' || c == '[') ++depth;
    if ((c == ']' || c == ';') && depth == 0) return signature.substr(start, i - start);
    if ((c == '>' || c == ')' || c == ']') && depth > 0) --depth;
  }
#endif
  return {};
}
}  // namespace detail

// The class name of T: T::kClassName when declared, else its C++ name
// without namespaces.
template <class T>
std::string node_class_name() {
  if constexpr (requires { T::kClassName; }) {
    return std::string(T::kClassName);
  } else {
    // A template's arguments are spelled differently by the compilers and
    // the demangler; a plain class's name is the same in all.
    constexpr std::string_view spelled = detail::without_scopes(detail::signature_type_name<T>());
    if constexpr (!spelled.empty() && spelled.find_first_of("<>(){} ") == std::string_view::npos) {
      return std::string(spelled);
    } else {
      return detail::demangled_class_name(typeid(T));
    }
  }
}

// Registers T unless its name is known. A class constructible from its
// location alone takes "location" first; a default-constructible class takes
// no parameter; otherwise T::kFirstInitParam names the first parameter.
// Answers whether the entry under T's name is T's own.
namespace detail {
template <class T>
bool register_node_type_once();
}

// Registration runs once per class; later calls cost nothing. Answers
// whether the entry under T's name is T's own (another class may have taken
// the name first).
template <class T>
bool register_node_type() {
  static const bool own = detail::register_node_type_once<T>();
  return own;
}

template <class T>
bool detail::register_node_type_once() {
  static_assert(std::is_base_of_v<ASTNode, T>, "node classes derive from ASTNode");
  const std::string name = node_class_name<T>();
  if (find_node_class(name)) return false;
  if constexpr (!std::is_abstract_v<T> &&
                std::is_constructible_v<T, std::optional<SourceLocation>>) {
    register_node_class(
        name, std::string("location"),
        [name](const std::optional<SourceLocation>& location, const Json& kwargs) -> NodePtr {
          if (kwargs.is_object() && !kwargs.empty()) {
            throw Error(name + "() got an unexpected keyword argument '" + kwargs.begin().key() +
                        "'");
          }
          return korvane::make_node<T>(location);
        });
  } else if constexpr (std::is_default_constructible_v<T>) {
    register_node_class(name, std::nullopt, nullptr);
  } else if constexpr (requires { T::kFirstInitParam; }) {
    register_node_class(name, std::string(T::kFirstInitParam), nullptr);
  } else {
    register_node_class(name, std::string("<unknown>"), nullptr);
  }
  return true;
}

class ASTNodeFactory {
 public:
  ASTNodeFactory();
  virtual ~ASTNodeFactory();

  // `validator_config`: {"required_fields": [names], "field_types": {name:
  // type}} where a type is a name such as "str", "int", "bool", "float",
  // "list", "dict" or "object"; a parameterised name ("list[str]") is not
  // checked. Registered under a class name; replaces an earlier one.
  virtual void register_validator(const std::string& node_type, Json validator_config);

  // NodeTypeError unless `node` is a T (or derived from T).
  template <class T>
  bool validate_node_type(const ASTNode& node) const {
    // Every node is an ASTNode; the cast below would then compare a
    // reference's address with null.
    if constexpr (!std::is_base_of_v<T, ASTNode>) {
      if (dynamic_cast<const T*>(&node) == nullptr) {
        throw NodeTypeError(node_class_name<T>(), node.class_name());
      }
    }
    return true;
  }
  // FieldValidationError at the first field that is missing or null.
  virtual bool validate_required_fields(const ASTNode& node,
                                        const std::vector<std::string>& required_fields,
                                        const std::string& node_type_name = "") const;
  // FieldValidationError at the first field whose value has another type.
  virtual bool validate_field_types(const ASTNode& node, const Json& field_types,
                                    const std::string& node_type_name = "") const;

  // Builds a node of the registered class `node_class`. Throws NodeClassError
  // (not logged, not counted) for an unknown class or one that does not take
  // the location first; from construction on every error is logged and
  // passed on, and a constructed node is counted even when it then fails
  // validation.
  virtual NodePtr create(const std::string& node_class,
                         const std::optional<SourceLocation>& location,
                         const Json& kwargs = Json());
  // create(name, ...) past the lookup: `info` is the entry of `node_class`.
  virtual NodePtr create_from(const NodeClassInfo& info, const std::string& node_class,
                              const std::optional<SourceLocation>& location, const Json& kwargs);
  // The typed form the parsers use. T registers itself and its entry is
  // looked up on the first node of T only; later nodes skip the lookup by
  // name. A name T shares with a class registered before it is a programming
  // error (NodeClassError), never a node of the wrong class.
  template <class T>
  std::shared_ptr<T> create(const std::optional<SourceLocation>& location,
                            const Json& kwargs = Json()) {
    static const bool own = register_node_type<T>();
    static const std::string name = node_class_name<T>();
    static const NodeClassInfo* const info = find_node_class(name);
    // The plain factory building its own class without arguments (what every
    // parser asks for): the node straight from T's constructor, counted and
    // checked as create_from does, without the call through the registered
    // creator.
    if constexpr (!std::is_abstract_v<T> &&
                  std::is_constructible_v<T, std::optional<SourceLocation>>) {
      if (own && kwargs.is_null() && typeid(*this) == typeid(ASTNodeFactory))
        return create_own<T>(location);
    }
    NodePtr node = create_from(*info, name, location, kwargs);
    // T's own entry builds a T; another class's entry is checked.
    if (own) return std::static_pointer_cast<T>(std::move(node));
    std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(std::move(node));
    if (!typed) throw NodeClassError(name + " is registered for another class");
    return typed;
  }

  virtual void _validate_created_node(const ASTNode& node);

 private:
  // create<T> for the plain factory: create_from's steps for T's own entry.
  template <class T>
  std::shared_ptr<T> create_own(const std::optional<SourceLocation>& location) {
    try {
      std::shared_ptr<T> node = korvane::make_node<T>(location);
      ++_creation_count;
      if (!node->location || node->node_type.empty() || !_node_validators.empty())
        ASTNodeFactory::_validate_created_node(*node);
      return node;
    } catch (const std::exception& error) {
      _validation_errors.emplace_back(error.what());
      throw;
    }
  }

 public:
  // set_metadata per entry, in order; answers the same node.
  virtual NodePtr with_metadata(NodePtr node, const Json& metadata);
  // set_division_context with both names; answers the same node.
  virtual NodePtr with_context(NodePtr node, std::optional<std::string> division_name,
                               std::optional<std::string> section_name = std::nullopt);

  std::int64_t get_creation_count() const { return _creation_count; }
  // A copy of the log.
  std::vector<std::string> get_validation_errors() const { return _validation_errors; }
  void clear_validation_errors() { _validation_errors.clear(); }
  // "ASTNodeFactory(created=0, errors=0)"
  std::string repr() const;

 protected:
  std::int64_t _creation_count = 0;
  std::vector<std::string> _validation_errors;
  std::unordered_map<std::string, Json> _node_validators;
};

// The process's default factory, built on first use. The reference stays
// valid until the next set_factory.
ASTNodeFactory& get_factory();
// Replaces the default factory; null makes the next get_factory build a
// fresh one.
void set_factory(std::shared_ptr<ASTNodeFactory> factory);

NodePtr create_node(const std::string& node_class, const std::optional<SourceLocation>& location,
                    const Json& kwargs = Json());
template <class T>
std::shared_ptr<T> create_node(const std::optional<SourceLocation>& location,
                               const Json& kwargs = Json()) {
  return get_factory().create<T>(location, kwargs);
}

}  // namespace korvane::core
