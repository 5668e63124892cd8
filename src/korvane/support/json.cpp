#include "korvane/support/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "korvane/support/error.hpp"
#include "korvane/support/text.hpp"

namespace korvane::support {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Printable ASCII other than the quote and the backslash is written as it is.
constexpr bool plain_byte(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte)
    table[byte] = plain_byte(static_cast<unsigned char>(byte));
  return table;
}();

// The end of the run of plain bytes that starts at `from`.
[[gnu::always_inline]] inline std::size_t plain_run(std::string_view s, std::size_t from = 0) {
  std::size_t i = from;
  // Eight bytes at a time while none of them can end the run: a byte below
  // 0x20 or above 0x7E, a quote or a backslash flags its word (a flag may
  // also fall on a byte after a real one), and the byte loop finds where.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  while (s.size() - i >= 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHigh;
    const std::uint64_t above = ((w + kOnes * (0x7F - 0x7E)) | w) & kHigh;
    if (below | above | zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\'))) break;
    i += 8;
  }
  while (i < s.size() && kPlainBytes[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

// Appends to a std::string.
struct StringOut {
  std::string& out;
  void put(char c) { out += c; }
  void put(const char* text, std::size_t n) { out.append(text, n); }
};

// Writes at a pointer into room reserved beforehand.
struct PointerOut {
  char* p;
  void put(char c) { *p++ = c; }
  void put(const char* text, std::size_t n) {
    std::memcpy(p, text, n);
    p += n;
  }
};

// Copies `n` bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two
// overlapping words.
template <typename Word>
inline void copy_two_words(char* to, const char* from, std::size_t n) {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// Copies `n` bytes; names and most values are short, and fixed-size moves
// cost less than a call for them.
inline void copy_text(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    copy_two_words<std::uint64_t>(to, from, n);
  } else if (n >= 4 && n < 8) {
    copy_two_words<std::uint32_t>(to, from, n);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

// The most bytes write_escaped writes for `n` bytes of text: a byte becomes
// at most six ("\u001f"), and a four-byte sequence twelve.
constexpr std::size_t escaped_bound(std::size_t n) { return 6 * n + 2; }

template <typename Out>
void append_u16_escape(Out& out, unsigned unit) {
  const char text[6] = {'\\',
                        'u',
                        kHex[(unit >> 12) & 0xF],
                        kHex[(unit >> 8) & 0xF],
                        kHex[(unit >> 4) & 0xF],
                        kHex[unit & 0xF]};
  out.put(text, 6);
}

// Writes a JSON string literal the way json.dumps does, starting at byte
// `i` of `s` (the bytes before it are plain and already written, with the
// opening quote).
template <typename Out>
void write_escaped_tail(Out& out, std::string_view s, std::size_t i, bool ensure_ascii) {
  while (i < s.size()) {
    // Runs of plain bytes go in one append.
    const std::size_t run = plain_run(s, i);
    if (run > i) {
      out.put(s.data() + i, run - i);
      i = run;
      if (i == s.size()) break;
    }
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80) {
      ++i;
      switch (byte) {
        case '"':
          out.put("\\\"", 2);
          break;
        case '\\':
          out.put("\\\\", 2);
          break;
        case '\n':
          out.put("\\n", 2);
          break;
        case '\r':
          out.put("\\r", 2);
          break;
        case '\t':
          out.put("\\t", 2);
          break;
        case '\b':
          out.put("\\b", 2);
          break;
        case '\f':
          out.put("\\f", 2);
          break;
        default:
          if (byte < 0x20 || (ensure_ascii && byte == 0x7F)) {
            append_u16_escape(out, byte);
          } else {
            out.put(static_cast<char>(byte));
          }
      }
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = decode_utf8(s, i);
    if (!ensure_ascii) {
      if (cp == 0xFFFD && i - start == 1) {
        std::string replacement;
        append_utf8(replacement, cp);  // malformed byte: write the replacement character
        out.put(replacement.data(), replacement.size());
      } else {
        out.put(s.data() + start, i - start);
      }
      continue;
    }
    if (cp > 0xFFFF) {
      const unsigned v = static_cast<unsigned>(cp) - 0x10000;
      append_u16_escape(out, 0xD800 + (v >> 10));
      append_u16_escape(out, 0xDC00 + (v & 0x3FF));
    } else {
      append_u16_escape(out, static_cast<unsigned>(cp));
    }
  }
  out.put('"');
}

void write_string(std::string& out, std::string_view s, bool ensure_ascii) {
  const std::size_t i = plain_run(s);
  out += '"';
  out.append(s.data(), i);
  StringOut sink{out};
  write_escaped_tail(sink, s, i, ensure_ascii);
}

template <typename Number>
void append_number(std::string& out, Number number) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, number);
  out.append(buf, res.ptr);
}

struct Writer {
  const DumpOptions& opt;
  std::string item_sep;
  std::string key_sep;
  std::string out;

  void newline(int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(opt.indent) *
                   std::min(static_cast<std::size_t>(depth), kMaxIndentLevels),
               ' ');
  }

  void write(const Json& v, int depth) {
    switch (v.type()) {
      case Json::value_t::null:
        out += "null";
        break;
      case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::number_integer:
        append_number(out, v.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        append_number(out, v.get<std::uint64_t>());
        break;
      case Json::value_t::number_float:
        out += float_repr(v.get<double>());
        break;
      case Json::value_t::string:
        write_string(out, v.get_ref<const std::string&>(), opt.ensure_ascii);
        break;
      case Json::value_t::array:
        write_array(v, depth);
        break;
      case Json::value_t::object:
        write_object(v, depth);
        break;
      case Json::value_t::binary:
        throw Error("binary values cannot be written as JSON");
      case Json::value_t::discarded:
        throw Error("discarded value cannot be written as JSON");
    }
  }

  void write_array(const Json& v, int depth) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& item : v) {
      if (!first) out += item_sep;
      first = false;
      if (opt.indent >= 0) newline(depth + 1);
      write(item, depth + 1);
    }
    if (opt.indent >= 0) newline(depth);
    out += ']';
  }

  void write_object(const Json& v, int depth) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    std::vector<const std::string*> keys;
    std::vector<const Json*> values;
    keys.reserve(v.size());
    values.reserve(v.size());
    for (auto it = v.begin(); it != v.end(); ++it) {
      keys.push_back(&it.key());
      values.push_back(&it.value());
    }
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (opt.sort_keys) {
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return to_u32(*keys[a]) < to_u32(*keys[b]);  // Python compares code points
      });
    }
    bool first = true;
    for (std::size_t idx : order) {
      if (!first) out += item_sep;
      first = false;
      if (opt.indent >= 0) newline(depth + 1);
      write_string(out, *keys[idx], opt.ensure_ascii);
      out += key_sep;
      write(*values[idx], depth + 1);
    }
    if (opt.indent >= 0) newline(depth);
    out += '}';
  }
};

}  // namespace

std::string float_repr(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  int exp = 0;
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp);

  if (exp < -4 || exp >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    const int mag = exp < 0 ? -exp : exp;
    if (mag < 10) out += '0';
    out += std::to_string(mag);
    return out;
  }
  if (exp >= 0) {
    const auto int_len = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, int_len);
      out += '.';
      out.append(digits, int_len, std::string::npos);
    }
    return out;
  }
  out += "0.";
  out.append(static_cast<std::size_t>(-exp - 1), '0');
  out += digits;
  return out;
}

std::string dumps(const Json& value, const DumpOptions& options) {
  // The usual options are the stream's own.
  if (options.item_separator.empty() && options.key_separator.empty() && !options.sort_keys &&
      options.ensure_ascii) {
    std::string out;
    JsonStream stream(out, options.indent < 0 ? -1 : options.indent);
    stream.tree(value);
    return out;
  }
  Writer w{options, {}, {}, {}};
  w.item_sep =
      !options.item_separator.empty() ? options.item_separator : (options.indent >= 0 ? "," : ", ");
  w.key_sep = !options.key_separator.empty() ? options.key_separator : ": ";
  w.write(value, 0);
  return std::move(w.out);
}

JsonStream::~JsonStream() {
  // An unfinished document keeps its text only.
  if (depth_ != 0 || after_key_) out_.resize(used_);
}

void JsonStream::grow(std::size_t n) {
  // Spare room comes in steps of a few pages, so a large reservation by the
  // caller is touched only as far as the text reaches.
  const std::size_t need = used_ + n;
  const std::size_t step = std::clamp<std::size_t>(out_.size(), 256, 8192);
  const std::size_t target = std::max(need, out_.size() + step);
  if (target > out_.capacity()) out_.reserve(std::max(target, 2 * out_.capacity()));
  out_.resize(target);
}

// A line break of up to this many bytes is written as two fixed 16-byte
// copies (the room asked for before one is at least this much), not a
// call to memcpy: nearly every break is that short.
constexpr std::size_t kBreakCopy = 32;

// ",\n" and blanks enough for a break of `width` bytes and the copy after it;
// out of the writer's way, as it happens once per new deepest level.
[[gnu::noinline, gnu::cold]] void widen_breaks(std::string& breaks, std::size_t width) {
  breaks.assign(",\n");
  breaks.append(width * 2 + kBreakCopy, ' ');
}

[[gnu::always_inline]] inline char* JsonStream::break_line(char* p, bool comma, std::size_t depth) {
  const std::size_t width = break_width(depth);
  if (breaks_.size() < width + kBreakCopy + 1) [[unlikely]]
    widen_breaks(breaks_, width);
  // ",\n" and the indent, or the same without the comma.
  const char* from = breaks_.data() + (comma ? 0 : 1);
  const std::size_t n = comma ? width : width - 1;
  if (n <= kBreakCopy) {
    std::memcpy(p, from, 16);
    std::memcpy(p + 16, from + 16, 16);
  } else {
    std::memcpy(p, from, n);
  }
  return p + n;
}

[[gnu::always_inline]] inline char* JsonStream::begin_value(std::size_t n) {
  if (after_key_) {
    after_key_ = false;
    return room(n);
  }
  if (depth_ == 0) {
    // A new top-level value: the string may have changed since the last.
    used_ = out_.size();
    return room(n);
  }
  const bool comma = !first_;
  first_ = false;
  if (indent_ < 0) {
    char* p = room(n + 2);
    if (comma) {
      std::memcpy(p, ", ", 2);
      p += 2;
    }
    return p;
  }
  return break_line(room(n + std::max(break_width(depth_), kBreakCopy)), comma, depth_);
}

void JsonStream::open(char bracket) {
  char* p = begin_value(1);
  *p = bracket;
  used_ = static_cast<std::size_t>(p + 1 - out_.data());
  if (outer_first_.size() <= depth_) outer_first_.resize(depth_ * 2 + 16);
  outer_first_[depth_] = first_;
  ++depth_;
  first_ = true;
}

void JsonStream::close(char bracket) {
  if (depth_ == 0) return;  // nothing open
  --depth_;
  char* p;
  if (indent_ >= 0 && !first_) {
    p = break_line(room(1 + std::max(break_width(depth_), kBreakCopy)), false, depth_);
  } else {
    p = room(1);
  }
  *p++ = bracket;
  used_ = static_cast<std::size_t>(p - out_.data());
  first_ = outer_first_[depth_] != 0;
  if (flush_ && used_ >= flush_at_) {
    // The string keeps its length: its bytes are all spare room now.
    flush_(std::string_view(out_.data(), used_));
    used_ = 0;
  }
  after_value();
}

void JsonStream::plain_key(std::string_view name) {
  // A key follows an open bracket or a value, never another key.
  const bool comma = !first_;
  first_ = false;
  after_key_ = true;
  const std::size_t n = name.size();
  char* p;
  if (indent_ < 0) {
    p = room(n + 6);
    if (comma) {
      std::memcpy(p, ", ", 2);
      p += 2;
    }
  } else {
    p = break_line(room(n + 4 + std::max(break_width(depth_), kBreakCopy)), comma, depth_);
  }
  *p++ = '"';
  copy_text(p, name.data(), n);
  p += n;
  std::memcpy(p, "\": ", 3);
  used_ = static_cast<std::size_t>(p + 3 - out_.data());
}

void JsonStream::text_key(std::string_view name) {
  if (plain_run(name) == name.size()) {
    plain_key(name);
    return;
  }
  const bool comma = !first_;
  first_ = false;
  if (indent_ >= 0) {
    char* p = room(std::max(break_width(depth_), kBreakCopy));
    used_ = static_cast<std::size_t>(break_line(p, comma, depth_) - out_.data());
  } else if (comma) {
    std::memcpy(room(2), ", ", 2);
    used_ += 2;
  }
  escaped(name);
  std::memcpy(room(2), ": ", 2);
  used_ += 2;
  after_key_ = true;
}

// The literal of `text` at used_.
void JsonStream::escaped(std::string_view text) {
  const std::size_t plain = plain_run(text);
  if (plain == text.size()) {
    char* p = room(text.size() + 2);
    *p++ = '"';
    copy_text(p, text.data(), text.size());
    p[text.size()] = '"';
    used_ += text.size() + 2;
    return;
  }
  // Texts of any size take the string's own appends; short ones the room.
  constexpr std::size_t kRoomLimit = 4096;
  if (text.size() > kRoomLimit) {
    out_.resize(used_);
    write_string(out_, text, true);
    used_ = out_.size();
    return;
  }
  PointerOut sink{room(escaped_bound(text.size()))};
  sink.put('"');
  sink.put(text.data(), plain);
  write_escaped_tail(sink, text, plain, true);
  used_ = static_cast<std::size_t>(sink.p - out_.data());
}

void JsonStream::string_value(std::string_view text) {
  const std::size_t n = text.size();
  // Plain short texts (nearly all) in one step; the rest through escaped().
  if (n <= 64 && plain_run(text) == n) {
    char* p = begin_value(n + 2);
    *p++ = '"';
    copy_text(p, text.data(), n);
    p += n;
    *p++ = '"';
    end_value(p);
    return;
  }
  used_ = static_cast<std::size_t>(begin_value(0) - out_.data());
  escaped(text);
  after_value();
}

void JsonStream::int_value(std::int64_t number) {
  char* p = begin_value(24);
  if (number >= 0 && number < 10) {
    *p++ = static_cast<char>('0' + number);
  } else {
    p = std::to_chars(p, p + 24, number).ptr;
  }
  end_value(p);
}

void JsonStream::uint_value(std::uint64_t number) {
  char* p = begin_value(24);
  end_value(std::to_chars(p, p + 24, number).ptr);
}

void JsonStream::float_value(double number) {
  const std::string text = float_repr(number);
  char* p = begin_value(text.size());
  std::memcpy(p, text.data(), text.size());
  end_value(p + text.size());
}

void JsonStream::bool_value(bool flag) {
  char* p = begin_value(5);
  if (flag) {
    std::memcpy(p, "true", 4);
    p += 4;
  } else {
    std::memcpy(p, "false", 5);
    p += 5;
  }
  end_value(p);
}

void JsonStream::null_value() {
  char* p = begin_value(4);
  std::memcpy(p, "null", 4);
  end_value(p + 4);
}

namespace {

// The open containers of a walk over a Json tree, innermost last, each with
// its next item. Most trees are a few levels deep and stay in the walk's
// own storage; a tree as deep as a long condition takes the rest from the
// heap.
class OpenContainers {
 public:
  struct Open {
    const Json* container;
    Json::const_iterator next;
  };

  bool empty() const { return size_ == 0; }
  Open& back() { return size_ <= kLocal ? local_[size_ - 1] : more_.back(); }
  void push(const Json& container) {
    if (size_ < kLocal) {
      local_[size_] = {&container, container.begin()};
    } else {
      more_.push_back({&container, container.begin()});
    }
    ++size_;
  }
  void pop() {
    if (size_ > kLocal) more_.pop_back();
    --size_;
  }

 private:
  static constexpr std::size_t kLocal = 16;
  Open local_[kLocal];
  std::vector<Open> more_;
  std::size_t size_ = 0;
};

}  // namespace

// The same calls as the walk of the tree's owner would make, without
// recursion.
void JsonStream::write_tree(const Json& root) {
  OpenContainers open;
  // Writes a scalar, or opens a container and leaves its items to the loop.
  auto start = [&](const Json& v) {
    switch (v.type()) {
      case Json::value_t::null:
        null_value();
        break;
      case Json::value_t::boolean:
        bool_value(v.get<bool>());
        break;
      case Json::value_t::number_integer:
        int_value(v.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        uint_value(v.get<std::uint64_t>());
        break;
      case Json::value_t::number_float:
        float_value(v.get<double>());
        break;
      case Json::value_t::string:
        string_value(v.get_ref<const std::string&>());
        break;
      case Json::value_t::array:
        begin_array();
        open.push(v);
        break;
      case Json::value_t::object:
        begin_object();
        open.push(v);
        break;
      case Json::value_t::binary:
        throw Error("binary values cannot be written as JSON");
      case Json::value_t::discarded:
        throw Error("discarded value cannot be written as JSON");
    }
  };
  start(root);
  while (!open.empty()) {
    OpenContainers::Open& top = open.back();
    const Json& container = *top.container;
    if (top.next == container.end()) {
      if (container.is_object()) {
        end_object();
      } else {
        end_array();
      }
      open.pop();
      continue;
    }
    const auto it = top.next++;
    if (container.is_object()) text_key(it.key());
    start(*it);
  }
}

void JsonStream::tree(const Json& subtree) {
  // Nearly every node's metadata is an empty object.
  if (subtree.is_object() && subtree.empty()) {
    open('{');
    close('}');
    return;
  }
  write_tree(subtree);
}

JsonSink::~JsonSink() = default;

Json* JsonTreeBuilder::put(Json item) {
  if (open_.empty()) {
    root_ = std::move(item);
    return &root_;
  }
  Json& top = *open_.back();
  if (top.is_object()) {
    // The members move when the object grows: its storage would copy them,
    // each with its whole subtree, since a member's key is const.
    auto& members = top.get_ref<Json::object_t&>();
    if (members.size() == members.capacity()) {
      Json::object_t grown;
      grown.reserve(2 * members.size() + 8);
      for (auto& member : members) grown.emplace_back(member.first, std::move(member.second));
      members.swap(grown);
    }
    // An existing key keeps its place, as assignment into the tree does.
    Json& slot = top[key_];
    slot = std::move(item);
    return &slot;
  }
  top.push_back(std::move(item));
  return &top.back();
}

std::string dumps(const Json& value, int indent) {
  DumpOptions options;
  options.indent = indent;
  return dumps(value, options);
}

Json loads(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw Error(e.what());
  }
}

}  // namespace korvane::support
