// The program JSON form and its reader.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "korvane/models/program.hpp"
#include "korvane/support/error.hpp"
#include "korvane/support/json.hpp"

namespace korvane::models {

namespace {

// Entries of the metadata block that the writer owns; the reader skips them.
bool is_reserved_metadata(const std::string& key) {
  return key == "statistics" || key == "parser_version" || key == "created_at" ||
         key == "source_locations";
}

int read_coordinate(const Json& location, const char* key, const std::string& owner) {
  auto it = location.find(key);
  if (it == location.end()) {
    throw Error("program JSON: " + owner + " location has no \"" + key + "\"");
  }
  if (!it->is_number_integer()) {
    throw Error("program JSON: " + owner + " location \"" + key + "\" is not a whole number");
  }
  // Saturate: a location line is an int, whatever the document says.
  if (it->is_number_unsigned()) {
    return static_cast<int>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT_MAX));
  }
  return static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), INT_MIN, INT_MAX));
}

// Line 1, column 1 when the member is absent; the length is never read.
SourceLocation read_location(const Json& holder, const std::string& owner) {
  auto it = holder.find("location");
  if (it == holder.end()) return SourceLocation(1, 1);
  if (!it->is_object()) throw Error("program JSON: " + owner + " location is not an object");
  return SourceLocation(read_coordinate(*it, "line", owner), read_coordinate(*it, "column", owner));
}

}  // namespace

Json CobolProgram::to_dict() const { return to_dict(SerializationConfig()); }

Json CobolProgram::to_dict(const SerializationConfig& config) const {
  return support::build_json([&](support::JsonSink& sink) { write_json(sink, config); });
}

void CobolProgram::write_json(support::JsonSink& sink) const {
  write_json(sink, SerializationConfig());
}

// Contained programs nest as deep as the source nests them; the parser
// bounds that depth.
void CobolProgram::write_json(support::JsonSink& out, const SerializationConfig& config) const {
  out.begin_object();
  write_members(out, config);
  out.end_object();
}

void CobolProgram::write_members(support::JsonSink& out, const SerializationConfig& config) const {
  out.member("node_type", node_type);
  out.member("program_name", program_name);
  // Division names are unique: add_division replaces an entry of the same name.
  out.key("divisions");
  out.begin_object();
  for (const auto& [name, division] : _divisions) {
    out.key(name);
    division->write_json(out);
  }
  out.end_object();
  if (!contained_programs.empty()) {
    out.key("contained_programs");
    out.begin_array();
    for (const auto& program : contained_programs) program->write_json(out, config);
    out.end_array();
  }
  if (!sibling_programs.empty()) {
    out.key("sibling_programs");
    out.begin_array();
    for (const auto& program : sibling_programs) program->write_json(out, config);
    out.end_array();
  }
  if (config.include_source_locations) {
    out.key("location");
    write_location(out, location);
  }
  if (config.include_metadata) {
    // Small, and a program entry may rewrite a reserved one in place: built
    // as a tree.
    Json meta = Json::object();
    meta["statistics"] = get_statistics();
    meta["parser_version"] = "1.0.0";
    meta["created_at"] = "2024-01-01T00:00:00Z";
    // The program's own entries follow; a reserved name keeps its place.
    if (metadata().is_object()) {
      for (const auto& [key, value] : metadata().items()) meta[key] = value;
    }
    if (config.include_source_locations) meta["source_locations"] = true;
    out.member("metadata", meta);
  }
}

std::string CobolProgram::to_json(std::optional<int> indent) const {
  return to_json_text(SerializationConfig(), indent.value_or(2));
}

std::string CobolProgram::to_json(const SerializationConfig& config) const {
  return to_json_text(config, 2);
}

std::string CobolProgram::to_json_text(const SerializationConfig& config, int indent) const {
  std::string text;
  support::JsonStream stream(text, indent);
  write_json(stream, config);
  return text;
}

std::shared_ptr<CobolProgram> CobolProgram::from_json(const std::string& text) {
  const Json document = support::loads(text);
  if (!document.is_object()) throw Error("program JSON: the document is not an object");

  std::string name;
  if (auto it = document.find("program_name"); it != document.end()) {
    // Stored as the document holds it; a non-text keeps its JSON spelling.
    if (it->is_string()) {
      name = it->get<std::string>();
    } else if (!it->is_null()) {
      name = support::dumps(*it);
    }
  }
  auto program =
      korvane::make_node<CobolProgram>(std::move(name), read_location(document, "program"));

  if (auto it = document.find("divisions"); it != document.end()) {
    if (!it->is_object()) throw Error("program JSON: \"divisions\" is not an object");
    for (const auto& [division_name, value] : it->items()) {
      if (!value.is_object()) {
        throw Error("program JSON: division " + division_name + " is not an object");
      }
      program->add_division(korvane::make_node<CobolDivision>(
          division_name, read_location(value, "division " + division_name)));
    }
  }

  if (auto it = document.find("metadata"); it != document.end()) {
    if (!it->is_object()) throw Error("program JSON: \"metadata\" is not an object");
    for (const auto& [key, value] : it->items()) {
      if (!is_reserved_metadata(key)) program->set_metadata(key, value);
    }
  }
  return program;
}

}  // namespace korvane::models
