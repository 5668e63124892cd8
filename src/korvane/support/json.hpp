#pragma once

// The ordered JSON value every serialised form is built from, and a writer
// whose text is byte-for-byte what Python's json.dumps gives.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvane/support/interned_name.hpp"
#include "korvane/support/optional_text.hpp"
#include "korvane/support/text_list.hpp"

namespace korvane {

// Insertion-ordered; assigning an existing key keeps its place.
using Json = nlohmann::ordered_json;

namespace support {

// The value, or null when it is absent ("absent" stays apart from "empty").
template <typename T>
Json json_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The deepest level that still adds indentation; deeper levels are indented
// as this one. No real program's document comes near it (nested statements
// stop at 64 levels; the corpus's deepest document has about 110), while a
// condition of many thousand OR terms nests as many levels: indenting each
// would make its text grow with the square of the depth.
inline constexpr std::size_t kMaxIndentLevels = 256;

struct DumpOptions {
  // < 0: no indent (one line, ", " and ": " separators); >= 0: newline and
  // this many spaces per level ("," and ": "), up to kMaxIndentLevels
  // levels. Python's indent=0 puts every item on its own line without
  // indentation.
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

// A member name known when the program is compiled, checked then to need no
// escape, so that writing it is a plain copy. A name that would need one
// does not compile; such names go through the text overload of key().
class JsonKey {
 public:
  template <std::size_t N>
  consteval JsonKey(const char (&name)[N]) : text_(name, N - 1) {
    for (char c : text_) {
      if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') throw "the key needs an escape";
    }
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// Text other than a literal (a std::string, a view, a pointer).
template <typename Text>
concept JsonKeyText = !std::is_array_v<std::remove_cvref_t<Text>> &&
                      std::is_convertible_v<const Text&, std::string_view>;

// Receives a JSON document as its owner walks it. The text writer
// (JsonStream) and the tree builder (JsonTreeBuilder) take the same calls, so
// a record written once into a sink is both its printed form and the Json
// value a library caller gets from to_dict(). Objects take each key once.
class JsonSink {
 public:
  virtual ~JsonSink();

  virtual void begin_object() = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  // The key of the next member of the open object.
  void key(JsonKey name) { plain_key(name.text()); }
  template <JsonKeyText Text>
  void key(const Text& name) {
    text_key(std::string_view(name));
  }
  virtual void string_value(std::string_view text) = 0;
  virtual void int_value(std::int64_t number) = 0;
  virtual void uint_value(std::uint64_t number) = 0;
  virtual void float_value(double number) = 0;
  virtual void bool_value(bool flag) = 0;
  virtual void null_value() = 0;
  // A subtree already held as Json, written at the current depth.
  virtual void tree(const Json& subtree) = 0;

  void value(std::string_view text) { string_value(text); }
  void value(const char* text) { string_value(text); }
  void value(const std::string& text) { string_value(text); }
  void value(const InternedName& text) { string_value(text.view()); }
  void value(int number) { int_value(number); }
  void value(long number) { int_value(number); }
  void value(long long number) { int_value(number); }
  void value(unsigned number) { uint_value(number); }
  void value(unsigned long number) { uint_value(number); }
  void value(unsigned long long number) { uint_value(number); }
  void value(double number) { float_value(number); }
  void value(bool flag) { bool_value(flag); }
  void value(std::nullptr_t) { null_value(); }
  void value(const Json& subtree) { tree(subtree); }
  // Absent is null.
  template <typename T>
  void value(const std::optional<T>& item) {
    if (item) {
      value(*item);
    } else {
      null_value();
    }
  }
  void value(const OptionalText& item) {
    if (item) {
      value(*item);
    } else {
      null_value();
    }
  }
  template <typename T>
  void value(const OptionalBox<T>& item) {
    if (item) {
      value(*item);
    } else {
      null_value();
    }
  }
  template <typename T>
  void value(const std::vector<T>& items) {
    begin_array();
    for (const auto& item : items) value(item);
    end_array();
  }
  void value(const TextList& items) {
    begin_array();
    for (const std::string& item : items) string_value(item);
    end_array();
  }
  // key(name) then value(item).
  template <typename T>
  void member(JsonKey name, const T& item) {
    plain_key(name.text());
    value(item);
  }
  template <JsonKeyText Text, typename T>
  void member(const Text& name, const T& item) {
    text_key(std::string_view(name));
    value(item);
  }

 protected:
  // A key of printable ASCII without a quote or a backslash.
  virtual void plain_key(std::string_view name) = 0;
  // Any key.
  virtual void text_key(std::string_view name) = 0;
};

// Writes JSON text as the caller walks its data, without building a Json
// tree first: large documents (a token per row) then cost their text only.
// The bytes are exactly those of dumps() with the same indent, ensure_ascii
// on and default separators; keys come out in the order they are written.
//
// While a document is being written `out` may hold spare bytes past its
// text (the stream writes into them without a length check per piece);
// the text is exact once the outermost value is complete, and the string is
// the caller's again until the next value begins.
class JsonStream final : public JsonSink {
 public:
  explicit JsonStream(std::string& out, int indent = -1)
      : out_(out), used_(out.size()), indent_(indent) {}
  ~JsonStream() override;
  JsonStream(const JsonStream&) = delete;
  JsonStream& operator=(const JsonStream&) = delete;

  void begin_object() override { open('{'); }
  void end_object() override { close('}'); }
  void begin_array() override { open('['); }
  void end_array() override { close(']'); }
  void string_value(std::string_view text) override;
  void int_value(std::int64_t number) override;
  void uint_value(std::uint64_t number) override;
  void float_value(double number) override;
  void bool_value(bool flag) override;
  void null_value() override;
  void tree(const Json& subtree) override;

  // Hands the text to `flush` whenever a container closes with at least
  // `threshold` bytes written, and empties it: a large document then never
  // sits whole in memory. The text left at the end is the caller's to write.
  void flush_every(std::size_t threshold, std::function<void(std::string_view)> flush) {
    flush_at_ = threshold;
    flush_ = std::move(flush);
  }

 protected:
  void plain_key(std::string_view name) override;
  void text_key(std::string_view name) override;

 private:
  // Room for `n` more bytes past the text; the caller advances used_.
  char* room(std::size_t n) {
    if (out_.size() - used_ < n) grow(n);
    return out_.data() + used_;
  }
  void grow(std::size_t n);
  void open(char bracket);
  void close(char bracket);
  // Writes the separator and line break due before a value (none after a
  // key) and answers where the value's at most `n` bytes go.
  char* begin_value(std::size_t n);
  // The value ends at `end`; a finished top-level value leaves the text exact.
  void end_value(char* end) {
    used_ = static_cast<std::size_t>(end - out_.data());
    after_value();
  }
  void after_value() {
    if (depth_ == 0) out_.resize(used_);
  }
  // Writes ",\n" (with `comma`) or "\n", then the indent of `depth` levels,
  // at `p`, which has room for it; answers the end.
  char* break_line(char* p, bool comma, std::size_t depth);
  std::size_t break_width(std::size_t depth) const {
    return 2 + static_cast<std::size_t>(indent_) * std::min(depth, kMaxIndentLevels);
  }
  void escaped(std::string_view text);
  void write_tree(const Json& value);

  std::string& out_;
  // Length of the text in out_; the bytes after it are spare.
  std::size_t used_;
  int indent_;
  std::size_t depth_ = 0;
  // Whether the innermost open container has no item yet, and the same for
  // each enclosing one (index = depth).
  bool first_ = true;
  std::vector<unsigned char> outer_first_;
  bool after_key_ = false;
  // ",\n" and spaces enough for the deepest level so far: every line break
  // is one copy of a prefix of it.
  std::string breaks_;
  std::size_t flush_at_ = 0;
  std::function<void(std::string_view)> flush_;
};

// Builds the Json value of what is written into it (to_dict of a record that
// writes itself into a sink).
class JsonTreeBuilder final : public JsonSink {
 public:
  JsonTreeBuilder() = default;

  void begin_object() override { open_.push_back(put(Json::object())); }
  void end_object() override { open_.pop_back(); }
  void begin_array() override { open_.push_back(put(Json::array())); }
  void end_array() override { open_.pop_back(); }
  void string_value(std::string_view text) override { put(Json(text)); }
  void int_value(std::int64_t number) override { put(Json(number)); }
  void uint_value(std::uint64_t number) override { put(Json(number)); }
  void float_value(double number) override { put(Json(number)); }
  void bool_value(bool flag) override { put(Json(flag)); }
  void null_value() override { put(Json(nullptr)); }
  void tree(const Json& subtree) override { put(subtree); }

  // The finished value (null when nothing was written).
  Json take() { return std::move(root_); }

 protected:
  void plain_key(std::string_view name) override { key_.assign(name); }
  void text_key(std::string_view name) override { key_.assign(name); }

 private:
  // Stores `item` in the open container (or as the root) and answers where.
  Json* put(Json item);

  Json root_;
  // The open containers, innermost last; each lives in its parent.
  std::vector<Json*> open_;
  std::string key_;
};

// The Json value of whatever `write` writes into a sink.
template <typename Writer>
Json build_json(Writer&& write) {
  JsonTreeBuilder builder;
  write(static_cast<JsonSink&>(builder));
  return builder.take();
}

// Python repr() of a float, as json.dumps writes it.
std::string float_repr(double value);

// Parses JSON text (throws korvane::Error with the parser's message).
Json loads(const std::string& text);

}  // namespace support
}  // namespace korvane
