/*
 * Walks a JSON value and a schema side by side and collects the mismatches as text lines that
 * start with the path of the value. schema_errors starts the recursive check at the root;
 * CoverageSchemaValidator puts file reading and JSON parsing in front of it and keeps the outcome
 * in its public error list. Bad data becomes messages, while a schema that cannot be followed,
 * through an unresolved or endless reference, throws Error.
 */
#include "korvane/io_coverage/validate_io_coverage.hpp"

#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

#include "korvane/io_coverage/io_coverage_schema.hpp"
#include "korvane/io_coverage/io_tally.hpp"
#include "korvane/support/error.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/regex.hpp"
#include "korvane/support/text.hpp"

namespace korvane::io_coverage {

namespace {

// References may nest; a schema that refers to itself in a loop stops here.
constexpr int kMaxDepth = 64;

// Each schema pattern compiles once.
const support::Regex& pattern(const std::string& text) {
  // References to std::map elements stay valid when others are added, so a returned pattern can be
  // held while more are compiled.
  static std::map<std::string, support::Regex> cache;
  auto it = cache.find(text);
  if (it == cache.end()) it = cache.emplace(text, support::Regex(text)).first;
  return it->second;
}

// The root has the empty path, because children append "/" and their key: "/variations/0" would
// otherwise start with two slashes. Only messages show the root as "/".
std::string where(const std::string& path) { return path.empty() ? "/" : path; }

bool has_type(const Json& v, const std::string& type) {
  if (type == "null") return v.is_null();
  if (type == "boolean") return v.is_boolean();
  if (type == "object") return v.is_object();
  if (type == "array") return v.is_array();
  if (type == "string") return v.is_string();
  if (type == "number") return v.is_number();
  // A float without a fraction counts as an integer: 3.0 passes and 3.5 does not. The isfinite
  // test is needed because an infinity equals its own truncation.
  if (type == "integer")
    return v.is_number_integer() || (v.is_number_float() && std::isfinite(v.get<double>()) &&
                                     std::trunc(v.get<double>()) == v.get<double>());
  // An unknown type name matches no value.
  return false;
}

// Follows a local reference from the root one key at a time: "#/a/b" loses its "#/" and steps to
// "a", then to "b". Each step needs an object, so a path through an array index is refused. The
// result points into root, which must outlive it.
const Json& resolve(const Json& ref, const Json& root) {
  const std::string text = ref.is_string() ? ref.get<std::string>() : "";
  // A reference that is not a string was turned into empty text and is refused here as well.
  if (text.rfind("#/", 0) != 0) throw Error("unsupported schema reference " + ref.dump());
  const Json* at = &root;
  for (const auto& part : support::split(text.substr(2), "/")) {
    if (!at->is_object() || !at->contains(part)) throw Error("unresolved schema reference " + text);
    at = &(*at)[part];
  }
  return *at;
}

// Appends to errors and keeps going, so one run reports several problems. Each keyword group
// applies only to values of its own kind; a wrong kind is the business of "type" alone.
void check(const Json& v, const Json& schema, const Json& root, const std::string& path, int depth,
           std::vector<std::string>& errors) {
  // Depth grows with each reference and also with each step into a property or element, so the
  // limit bounds deeply nested data too.
  if (depth > kMaxDepth) throw Error("schema references nest too deeply at " + where(path));
  // A schema that is not an object sets no conditions here and accepts the value.
  if (!schema.is_object()) return;
  // A reference stands for the whole schema: other keywords beside it are not looked at.
  if (auto it = schema.find("$ref"); it != schema.end()) {
    check(v, resolve(*it, root), root, path, depth + 1, errors);
    return;
  }
  if (auto it = schema.find("type"); it != schema.end()) {
    bool ok = false;
    if (it->is_string()) ok = has_type(v, it->get<std::string>());
    // For a list of types one match is enough. When "type" is a string the loop runs over an empty
    // array and leaves ok as it was.
    for (const auto& t : it->is_array() ? *it : Json::array())
      ok = ok || (t.is_string() && has_type(v, t.get<std::string>()));
    if (!ok) {
      errors.push_back(where(path) + ": " + v.dump() + " is not of type " + it->dump());
      // Stops at a wrong type, since the remaining keywords would only add messages that follow
      // from it.
      return;
    }
  }
  if (auto it = schema.find("enum"); it != schema.end()) {
    bool ok = false;
    for (const auto& e : *it) ok = ok || e == v;
    if (!ok) errors.push_back(where(path) + ": " + v.dump() + " is not one of " + it->dump());
  }
  if (v.is_number()) {
    // Both bounds are inclusive: with a minimum of 0 and a maximum of 100, 0 and 100 pass and
    // 100.5 is reported.
    const double x = v.get<double>();
    if (auto it = schema.find("minimum"); it != schema.end() && x < it->get<double>())
      errors.push_back(where(path) + ": " + v.dump() + " is less than the minimum of " +
                       it->dump());
    if (auto it = schema.find("maximum"); it != schema.end() && x > it->get<double>())
      errors.push_back(where(path) + ": " + v.dump() + " is greater than the maximum of " +
                       it->dump());
  }
  if (v.is_string()) {
    // Length is counted in code points, so a letter of several bytes counts once.
    const auto& s = v.get_ref<const std::string&>();
    if (auto it = schema.find("minLength");
        it != schema.end() && support::cp_length(s) < it->get<std::size_t>())
      errors.push_back(where(path) + ": " + v.dump() + " is too short");
    if (auto it = schema.find("pattern"); it != schema.end()) {
      if (!pattern(it->get<std::string>()).search(s))
        errors.push_back(where(path) + ": " + v.dump() + " does not match " + it->dump());
    }
  }
  if (v.is_object()) {
    if (auto it = schema.find("required"); it != schema.end())
      for (const auto& key : *it)
        if (!v.contains(key.get<std::string>()))
          errors.push_back(where(path) + ": " + key.dump() + " is a required property");
    // A null pointer means that the keyword is absent, for both props and extra.
    const Json* props = nullptr;
    if (auto it = schema.find("properties"); it != schema.end()) props = &*it;
    const Json* extra = nullptr;
    if (auto it = schema.find("additionalProperties"); it != schema.end()) extra = &*it;
    for (const auto& [key, value] : v.items()) {
      const std::string sub = path + "/" + key;
      // A listed property is checked by its own schema. For others additionalProperties decides:
      // false reports them, an object is used as their schema, and true or no keyword accepts them
      // unchecked.
      if (props && props->contains(key)) {
        check(value, (*props)[key], root, sub, depth + 1, errors);
      } else if (extra && extra->is_boolean() && !extra->get<bool>()) {
        errors.push_back(where(path) + ": additional property " + Json(key).dump() +
                         " is not allowed");
      } else if (extra && extra->is_object()) {
        check(value, *extra, root, sub, depth + 1, errors);
      }
    }
  }
  if (v.is_array()) {
    // One schema serves all elements; the index goes into the path, as in "/variations/2".
    if (auto it = schema.find("items"); it != schema.end())
      for (std::size_t i = 0; i < v.size(); ++i)
        check(v[i], *it, root, path + "/" + std::to_string(i), depth + 1, errors);
  }
}

}  // namespace

const Json& coverage_schema() {
  // Parsed on the first call and kept, so the reference stays good for the rest of the run.
  static const Json schema = Json::parse(kCoverageSchemaText);
  return schema;
}

std::vector<std::string> schema_errors(const Json& instance, const Json& schema, const Json& root) {
  std::vector<std::string> errors;
  // An empty result means that the instance is accepted.
  check(instance, schema, root, "", 0, errors);
  return errors;
}

CoverageSchemaValidator::CoverageSchemaValidator(std::string artifact_path)
    : artifact_path_(std::move(artifact_path)) {}

bool CoverageSchemaValidator::validate() {
  // Clearing first lets a validator be used again: each call reads the file anew and reports only
  // what it finds then.
  errors.clear();
  std::error_code ec;
  if (!std::filesystem::exists(artifact_path_, ec)) {
    errors.push_back("Artifact not found: " + artifact_path_);
    return false;
  }
  int err = 0;
  const auto bytes = support::read_file_bytes(artifact_path_, err);
  if (!bytes) {
    errors.push_back(support::os_error(err, artifact_path_));
    return false;
  }
  Json artifact;
  try {
    artifact = parse_json(*bytes);
  } catch (const JsonDecodeError& e) {
    errors.push_back(std::string("Invalid JSON: ") + e.what());
    return false;
  }
  // Stands outside the try block, so an Error about the schema itself reaches the caller instead
  // of passing for bad JSON.
  errors = schema_errors(artifact, coverage_schema(), coverage_schema());
  return errors.empty();
}

}  // namespace korvane::io_coverage
