#include "korvane/support/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "korvane/support/error.hpp"
#include "korvane/support/text.hpp"

namespace korvane::support {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u16_escape(std::string& out, unsigned unit) {
  out += "\\u";
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}

// Writes a JSON string literal the way json.dumps does.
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

// The length of the leading run of plain bytes.
std::size_t plain_run(std::string_view s, std::size_t from = 0) {
  std::size_t i = from;
  while (i < s.size() && kPlainBytes[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

// Appends `before`, `text` and `after` (short literals) in one step.
void append_framed(std::string& out, std::string_view before, std::string_view text,
                   std::string_view after) {
  const std::size_t at = out.size();
  out.resize(at + before.size() + text.size() + after.size());
  char* p = out.data() + at;
  std::memcpy(p, before.data(), before.size());
  p += before.size();
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  p += text.size();
  std::memcpy(p, after.data(), after.size());
}

void write_string(std::string& out, std::string_view s, bool ensure_ascii) {
  // Nearly all COBOL text is plain: quotes and text in one append.
  std::size_t i = plain_run(s);
  if (i == s.size()) {
    append_framed(out, "\"", s, "\"");
    return;
  }
  out += '"';
  out.append(s.data(), i);
  while (i < s.size()) {
    // Runs of plain bytes go in one append.
    const std::size_t run = plain_run(s, i);
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      if (i == s.size()) break;
    }
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80) {
      ++i;
      switch (byte) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (byte < 0x20 || (ensure_ascii && byte == 0x7F)) {
            append_u16_escape(out, byte);
          } else {
            out += static_cast<char>(byte);
          }
      }
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = decode_utf8(s, i);
    if (!ensure_ascii) {
      if (cp == 0xFFFD && i - start == 1) {
        append_utf8(out, cp);  // malformed byte: write the replacement character
      } else {
        out.append(s.substr(start, i - start));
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
  out += '"';
}

struct Writer {
  const DumpOptions& opt;
  std::string item_sep;
  std::string key_sep;
  std::string out;

  void newline(int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(opt.indent) * static_cast<std::size_t>(depth), ' ');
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
        out += std::to_string(v.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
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
  Writer w{options, {}, {}, {}};
  w.item_sep =
      !options.item_separator.empty() ? options.item_separator : (options.indent >= 0 ? "," : ", ");
  w.key_sep = !options.key_separator.empty() ? options.key_separator : ": ";
  w.write(value, 0);
  return std::move(w.out);
}

void JsonStream::break_line(bool comma, std::size_t depth) {
  const std::size_t width = 2 + static_cast<std::size_t>(indent_) * depth;
  if (breaks_.size() < width) {
    breaks_.assign(",\n");
    breaks_.append(width * 2, ' ');
  }
  if (comma) {
    out_.append(breaks_.data(), width);
  } else {
    out_.append(breaks_.data() + 1, width - 1);
  }
}

// Separator and line break before an array item or an object key; none
// after a key, whose value follows on the same line.
void JsonStream::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_item_.empty()) return;
  const bool comma = has_item_.back() != 0;
  has_item_.back() = 1;
  if (indent_ >= 0) {
    break_line(comma, has_item_.size());
  } else if (comma) {
    out_.append(", ", 2);
  }
}

void JsonStream::open(char bracket) {
  before_value();
  out_ += bracket;
  has_item_.push_back(0);
}

void JsonStream::close(char bracket) {
  const bool had_item = has_item_.back() != 0;
  has_item_.pop_back();
  if (had_item && indent_ >= 0) break_line(false, has_item_.size());
  out_ += bracket;
  if (flush_ && out_.size() >= flush_at_) {
    flush_(out_);
    out_.clear();
  }
}

void JsonStream::key(std::string_view name) {
  before_value();
  // Keys are nearly always plain ASCII names: quotes, text and separator in
  // one append.
  if (plain_run(name) == name.size()) {
    append_framed(out_, "\"", name, "\": ");
  } else {
    write_string(out_, name, true);
    out_.append(": ", 2);
  }
  after_key_ = true;
}

void JsonStream::string_value(std::string_view text) {
  before_value();
  write_string(out_, text, true);
}

void JsonStream::int_value(std::int64_t number) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, number);
  out_.append(buf, res.ptr);
}

void JsonStream::uint_value(std::uint64_t number) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, number);
  out_.append(buf, res.ptr);
}

void JsonStream::float_value(double number) {
  before_value();
  out_ += float_repr(number);
}

void JsonStream::bool_value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
}

void JsonStream::null_value() {
  before_value();
  out_ += "null";
}

void JsonStream::tree(const Json& subtree) {
  before_value();
  // Empty maps and lists (most nodes' metadata) need no writer.
  if (subtree.empty() && (subtree.is_object() || subtree.is_array())) {
    out_.append(subtree.is_object() ? "{}" : "[]", 2);
    return;
  }
  DumpOptions options;
  options.indent = indent_;
  Writer w{options, indent_ >= 0 ? "," : ", ", ": ", {}};
  w.out.swap(out_);
  w.write(subtree, static_cast<int>(has_item_.size()));
  w.out.swap(out_);
}

JsonSink::~JsonSink() = default;

Json* JsonTreeBuilder::put(Json item) {
  if (open_.empty()) {
    root_ = std::move(item);
    return &root_;
  }
  Json& top = *open_.back();
  if (top.is_object()) {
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
