/*
 * Builds syntax tree nodes by class name and checks them against rules registered per class. A
 * process-wide registry maps a class name to its creator; the factory looks the entry up, refuses
 * classes that do not take a location first, calls the creator, counts the node and validates it.
 * Errors from construction onwards are logged in the factory and rethrown. Classes must be
 * registered before they are created by name, and validators before the nodes they are to check.
 * The free functions at the end go through one shared default factory.
 */
#include "korvane/core/node_factory.hpp"

#include <cxxabi.h>

#include <cstdlib>

namespace korvane::core {

// --- errors ------------------------------------------------------------------

NodeClassError::NodeClassError(const std::string& message) : Error(message) {}
NodeClassError::~NodeClassError() = default;

NodeTypeError::NodeTypeError(const std::string& expected_type, const std::string& actual_type)
    : ValidationError("Expected node type " + expected_type + ", got " + actual_type,
                      expected_type) {}
NodeTypeError::~NodeTypeError() = default;

namespace {

std::string field_message(const std::string& field_name, const std::string& reason,
                          const std::string& node_type) {
  std::string out = "Field '" + field_name + "' validation failed";
  if (!node_type.empty()) out += " in " + node_type;
  return out + ": " + reason;
}

}  // namespace

// The base class receives the node type as its second argument, or the field name when no node
// type was given. Without a type the message reads "Field 'items' validation failed: field is
// None".
FieldValidationError::FieldValidationError(const std::string& field_name, const std::string& reason,
                                           const std::string& node_type)
    : ValidationError(field_message(field_name, reason, node_type),
                      node_type.empty() ? field_name : node_type) {}
FieldValidationError::~FieldValidationError() = default;

// --- class registry --------------------------------------------------------------

namespace {

// `is_transparent` here, together with std::equal_to<> in the map type, lets find() take a
// string_view without building a std::string for each lookup.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};
using ClassRegistry = std::unordered_map<std::string, NodeClassInfo, NameHash, std::equal_to<>>;

// A function-local static is built on first use, so classes may register from static initialisers
// in other source files whatever order those run in.
ClassRegistry& class_registry() {
  static ClassRegistry registry = [] {
    // The base has no creator, so create("ASTNode") finds an entry but ends in NodeClassError.
    ClassRegistry initial;
    // The base itself takes its node type first.
    initial.emplace("ASTNode", NodeClassInfo{std::string("node_type"), nullptr});
    return initial;
  }();
  return registry;
}

}  // namespace

void register_node_class(const std::string& class_name, std::optional<std::string> first_init_param,
                         NodeCreator creator) {
  // try_emplace leaves an existing entry alone. Entries are never erased, and an unordered_map
  // does not move its elements when it rehashes, so pointers from find_node_class stay valid. The
  // typed create() depends on this, as it keeps such a pointer in a static.
  class_registry().try_emplace(class_name,
                               NodeClassInfo{std::move(first_init_param), std::move(creator)});
}

const NodeClassInfo* find_node_class(std::string_view class_name) {
  auto& registry = class_registry();
  auto it = registry.find(class_name);
  return it == registry.end() ? nullptr : &it->second;
}

namespace detail {

std::string demangled_class_name(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free rather than delete. On
  // failure the result is null, which free accepts, and the raw type name is used instead.
  char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && raw != nullptr) ? std::string(raw) : std::string(type.name());
  std::free(raw);
  // Drop the namespaces: type search and messages use the bare class name.
  return std::string(without_scopes(name));
}

}  // namespace detail

// --- field checks -------------------------------------------------------------

namespace {

// The Python type name of a serialised value.
std::string json_type_name(const Json& value) {
  // Signed and unsigned numbers are both "int", so a validator need not know how the JSON value
  // stores them.
  switch (value.type()) {
    case Json::value_t::null:
      return "NoneType";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "int";
    case Json::value_t::number_float:
      return "float";
    case Json::value_t::string:
      return "str";
    case Json::value_t::array:
      return "list";
    case Json::value_t::object:
      return "dict";
    default:
      return "object";
  }
}

// isinstance(value, expected), with the subtype relations of the value
// kinds: a bool is an int, everything is an object.
bool is_instance(const Json& value, const std::string& expected) {
  // Expected "int" accepts true, but expected "bool" rejects 1, and expected "float" rejects 3
  // because an int is not widened.
  const std::string actual = json_type_name(value);
  if (expected == "object" || expected == actual) return true;
  return expected == "int" && actual == "bool";
}

}  // namespace

// --- ASTNodeFactory ------------------------------------------------------------------

ASTNodeFactory::ASTNodeFactory() = default;
ASTNodeFactory::~ASTNodeFactory() = default;

void ASTNodeFactory::register_validator(const std::string& node_type, Json validator_config) {
  _node_validators[node_type] = std::move(validator_config);
}

bool ASTNodeFactory::validate_required_fields(const ASTNode& node,
                                              const std::vector<std::string>& required_fields,
                                              const std::string& node_type_name) const {
  for (const auto& name : required_fields) {
    // nullopt means the node has no such field, a JSON null that the field exists but is unset;
    // the two get different messages.
    std::optional<Json> value = node.field_value(name);
    if (!value) throw FieldValidationError(name, "field does not exist", node_type_name);
    if (value->is_null()) throw FieldValidationError(name, "field is None", node_type_name);
  }
  return true;
}

bool ASTNodeFactory::validate_field_types(const ASTNode& node, const Json& field_types,
                                          const std::string& node_type_name) const {
  if (!field_types.is_object()) return true;
  for (const auto& [name, type] : field_types.items()) {
    std::optional<Json> value = node.field_value(name);
    // A missing or null field passes here, so a typed field stays optional unless it is also
    // listed as required.
    if (!value || value->is_null()) continue;
    if (!type.is_string()) continue;
    const std::string expected = type.get<std::string>();
    // A parameterised type such as list[str] is not checked.
    if (expected.find('[') != std::string::npos) continue;
    if (is_instance(*value, expected)) continue;
    // With {"level": "int"} and a level of "01", the message ends in "expected int, got str".
    throw FieldValidationError(name, "expected " + expected + ", got " + json_type_name(*value),
                               node_type_name);
  }
  return true;
}

NodePtr ASTNodeFactory::create(const std::string& node_class,
                               const std::optional<SourceLocation>& location, const Json& kwargs) {
  const NodeClassInfo* info = find_node_class(node_class);
  // Thrown before create_from enters its try block, which is why an unknown class leaves no entry
  // in the error log.
  if (info == nullptr) throw NodeClassError(node_class + " is not an ASTNode subclass");
  return create_from(*info, node_class, location, kwargs);
}

NodePtr ASTNodeFactory::create_from(const NodeClassInfo& info_, const std::string& node_class,
                                    const std::optional<SourceLocation>& location,
                                    const Json& kwargs) {
  const NodeClassInfo* info = &info_;
  // All three conditions are needed: a class may take no parameter, take something else first, or
  // be registered without a creator, and calling an empty std::function would throw
  // std::bad_function_call instead of this message.
  if (!info->first_init_param || *info->first_init_param != "location" || !info->creator) {
    const std::string got =
        info->first_init_param ? "'" + *info->first_init_param + "'" : std::string("None");
    throw NodeClassError(node_class + "." + node_class +
                         " does not take `location` as its first argument (got " + got +
                         "); ASTNodeFactory.create() cannot be used for this class without "
                         "mis-binding location -- construct it directly instead");
  }
  try {
    NodePtr node = info->creator(location, kwargs);
    // A creator that returns null is turned into an error inside the try block, so it is logged
    // and the node is not counted.
    if (!node) throw Error(node_class + " construction produced no node");
    ++_creation_count;
    _validate_created_node(*node);
    return node;
  } catch (const std::exception& error) {
    _validation_errors.emplace_back(error.what());
    // A bare throw passes on the original exception object, so callers can still catch
    // FieldValidationError and the other derived types.
    throw;
  }
}

// Also called by create_own in the header, but there only when the location is missing, the node
// type is empty or a validator is registered. A new check that should apply without validators has
// to be added to that condition too.
void ASTNodeFactory::_validate_created_node(const ASTNode& node) {
  if (!node.location) throw ValidationError("Node location must be set", node.class_name());
  if (node.node_type.empty()) throw ValidationError("Node type must be set", node.class_name());
  // Most runs register no validator: skip naming every node then.
  if (_node_validators.empty()) return;
  const std::string name = node.class_name();
  auto it = _node_validators.find(name);
  if (it == _node_validators.end()) return;
  const Json& config = it->second;
  // Required fields are checked before types, so a field that is both required and null is
  // reported as None; the type check would skip it. Entries that are not strings are ignored, as
  // is a config that is not an object.
  if (config.is_object() && config.contains("required_fields")) {
    std::vector<std::string> required;
    for (const auto& field : config["required_fields"]) {
      if (field.is_string()) required.push_back(field.get<std::string>());
    }
    if (!required.empty()) validate_required_fields(node, required, name);
  }
  if (config.is_object() && config.contains("field_types")) {
    const Json& types = config["field_types"];
    if (types.is_object() && !types.empty()) validate_field_types(node, types, name);
  }
}

NodePtr ASTNodeFactory::with_metadata(NodePtr node, const Json& metadata) {
  // A null node is handed back as it is, and metadata that is not an object adds nothing.
  if (node && metadata.is_object()) {
    for (const auto& [key, value] : metadata.items()) node->set_metadata(key, value);
  }
  return node;
}

NodePtr ASTNodeFactory::with_context(NodePtr node, std::optional<std::string> division_name,
                                     std::optional<std::string> section_name) {
  if (node) node->set_division_context(std::move(division_name), std::move(section_name));
  return node;
}

std::string ASTNodeFactory::repr() const {
  return "ASTNodeFactory(created=" + std::to_string(_creation_count) +
         ", errors=" + std::to_string(_validation_errors.size()) + ")";
}

// --- default factory ----------------------------------------------------------------------

namespace {

// Returns the shared_ptr itself by reference, so that get_factory can fill the slot and
// set_factory can replace it.
std::shared_ptr<ASTNodeFactory>& default_factory() {
  static std::shared_ptr<ASTNodeFactory> factory;
  return factory;
}

}  // namespace

ASTNodeFactory& get_factory() {
  auto& factory = default_factory();
  if (!factory) factory = std::make_shared<ASTNodeFactory>();
  return *factory;
}

void set_factory(std::shared_ptr<ASTNodeFactory> factory) {
  // The previous factory is destroyed here unless someone else still shares it, and its count,
  // error log and validators do not carry over to the new one.
  default_factory() = std::move(factory);
}

NodePtr create_node(const std::string& node_class, const std::optional<SourceLocation>& location,
                    const Json& kwargs) {
  // Goes through the virtual create(), so a derived factory installed with set_factory also
  // handles these calls.
  return get_factory().create(node_class, location, kwargs);
}

}  // namespace korvane::core
