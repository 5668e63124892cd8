#pragma once

// The ordered JSON value every serialised form is built from, and a writer
// whose text is byte-for-byte what Python's json.dumps gives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane {

// Insertion-ordered; assigning an existing key keeps its place.
using Json = nlohmann::ordered_json;

namespace support {

// The value, or null when it is absent ("absent" stays apart from "empty").
template <typename T>
Json json_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

struct DumpOptions {
  // < 0: no indent (one line, ", " and ": " separators); >= 0: newline and
  // this many spaces per level ("," and ": "). Python's indent=0 puts every
  // item on its own line without indentation.
  int indent = -1;
  // Python ensure_ascii: non-ASCII as \uXXXX (surrogate pairs above U+FFFF).
  bool ensure_ascii = true;
  // Separators override (Python separators=(item, key)); empty = defaults.
  std::string item_separator;
  std::string key_separator;
  // Python sort_keys.
  bool sort_keys = false;
};

// json.dumps(value, indent=..., ensure_ascii=...). Floats print as Python's
// repr (2.0, 1e-05, 1e+16); NaN and infinities as NaN / Infinity / -Infinity.
std::string dumps(const Json& value, const DumpOptions& options = {});
std::string dumps(const Json& value, int indent);

// Writes JSON text as the caller walks its data, without building a Json
// tree first: large documents (a token per row) then cost their text only.
// The bytes are exactly those of dumps() with the same indent, ensure_ascii
// on and default separators; keys come out in the order they are written.
class JsonStream {
 public:
  explicit JsonStream(std::string& out, int indent = -1) : out_(out), indent_(indent) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The key of the next member of the open object.
  void key(std::string_view name);
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(std::int64_t number);
  void value(int number) { value(static_cast<std::int64_t>(number)); }
  // A subtree already held as Json, written at the current depth.
  void tree(const Json& subtree);

 private:
  void open(char bracket);
  void close(char bracket);
  void before_value();
  void newline(std::size_t depth);

  std::string& out_;
  int indent_;
  // One entry per open container: whether it has an item yet.
  std::vector<bool> has_item_;
  bool after_key_ = false;
};

// Python repr() of a float, as json.dumps writes it.
std::string float_repr(double value);

// Parses JSON text (throws korvane::Error with the parser's message).
Json loads(const std::string& text);

}  // namespace support
}  // namespace korvane
