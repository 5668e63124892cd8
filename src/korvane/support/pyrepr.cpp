/*
 * Builds the quoted form in one pass over UTF-8 text: ASCII bytes are judged one by one, while
 * longer sequences are decoded to a code point that is written back if printable and otherwise
 * goes to the hex helper.
 */
#include "korvane/support/pyrepr.hpp"

#include "korvane/support/text.hpp"

namespace korvane::support {

namespace {

// Writes exactly `digits` hex digits, high nibble first and zero padded, so the caller must pick a
// width that holds c: 0x7F with two digits starts at shift 4 and gives 7, then f.
void append_hex(std::string& out, char prefix, char32_t c, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('\\');
  out.push_back(prefix);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(c >> shift) & 0xF]);
}

}  // namespace

std::string py_repr(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = (has_single && !has_double) ? '"' : '\'';

  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(quote);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++pos;
      if (b == static_cast<unsigned char>(quote) || b == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(b));
      } else if (b == '\t') {
        out += "\\t";
      } else if (b == '\n') {
        out += "\\n";
      } else if (b == '\r') {
        out += "\\r";
      } else if (b < 0x20 || b == 0x7F) {
        append_hex(out, 'x', b, 2);
      } else {
        out.push_back(static_cast<char>(b));
      }
      continue;
    }
    // decode_utf8 moves pos past the sequence it read, so this path has no increment of its own.
    const char32_t c = decode_utf8(text, pos);
    if (is_printable(c)) {
      // Re-encode rather than copy: a malformed byte decodes as U+FFFD and
      // must not leak into the result as an invalid sequence.
      append_utf8(out, c);
    } else if (c < 0x100) {
      append_hex(out, 'x', c, 2);
    } else if (c < 0x10000) {
      append_hex(out, 'u', c, 4);
    } else {
      append_hex(out, 'U', c, 8);
    }
  }
  out.push_back(quote);
  return out;
}

}  // namespace korvane::support
