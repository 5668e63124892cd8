/*
 * Reads CSV text into rows with a one-pass state machine and writes rows back as text. The
 * reader's state is three flags: inside quotes, row begun, and at the start of a field. The writer
 * goes over the fields twice, to measure and then to fill, and both passes must make the same
 * quoting choice or the bytes would not fit the space reserved.
 */
#include "korvane/support/csv.hpp"

#include <array>
#include <cstring>

namespace korvane::support {

std::vector<std::vector<std::string>> read_csv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool in_quotes = false;
  bool row_started = false;    // a field (even an empty one) has begun
  bool at_field_start = true;  // nothing of the current field read yet
  std::size_t i = 0;
  const std::size_t n = text.size();
  // With no field begun this stores an empty row, so a blank line still counts as a row.
  auto end_row = [&] {
    if (row_started) row.push_back(std::move(field));
    rows.push_back(std::move(row));
    row.clear();
    field.clear();
    row_started = false;
    at_field_start = true;
  };
  while (i < n) {
    const char c = text[i];
    if (in_quotes) {
      if (c == '"') {
        // A doubled quote adds one quote and stays inside; a single one ends the quoted part. Text
        // after it joins the same field, so "ab"c reads as abc.
        if (i + 1 < n && text[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        in_quotes = false;
        ++i;
        continue;
      }
      field += c;
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      end_row();
      i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    // Set for the comma too, so a line holding only a comma gives two empty fields.
    row_started = true;
    if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
      at_field_start = true;
    } else if (c == '"' && at_field_start) {
      in_quotes = true;
      at_field_start = false;
    } else {
      field += c;
      at_field_start = false;
    }
    ++i;
  }
  // Keeps a last row without a line end, even with its quote still open. After a final line end
  // row_started is false, so no extra row appears.
  if (row_started || in_quotes) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string csv_row(const std::vector<std::string>& fields, std::string_view line_end) {
  std::string out;
  append_csv_row(out, fields, line_end);
  return out;
}

namespace {

// Characters that make a field quoted.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  t[','] = t['"'] = t['\r'] = t['\n'] = true;
  return t;
}();

// How many quote characters `f` holds, or -1 when it needs no quoting.
long quotes_needed(const std::string& f) {
  long quotes = -1;
  for (const char c : f)
    if (kSpecial[static_cast<unsigned char>(c)]) {
      if (quotes < 0) quotes = 0;
      if (c == '"') ++quotes;
    }
  return quotes;
}

}  // namespace

void append_csv_row(std::string& out, const std::vector<std::string>& fields,
                    std::string_view line_end) {
  // The row's length first, then its bytes written in place.
  const bool lone_empty = fields.size() == 1 && fields.front().empty();
  // The fields a and b"c with CR LF take 2 + 1 bytes here, then 1 and 3 + 2 + 1 below, ten in
  // total.
  std::size_t length = line_end.size() + (fields.empty() ? 0 : fields.size() - 1);
  for (const auto& f : fields) {
    const long quotes = quotes_needed(f);
    length += f.size() + (quotes >= 0 ? 2 + static_cast<std::size_t>(quotes) : 0);
  }
  if (lone_empty) length += 2;
  const std::size_t start = out.size();
  out.resize(start + length);
  char* p = out.data() + start;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) *p++ = ',';
    const std::string& f = fields[i];
    if (quotes_needed(f) < 0 && !lone_empty) {
      std::memcpy(p, f.data(), f.size());
      p += f.size();
      continue;
    }
    *p++ = '"';
    for (const char c : f) {
      if (c == '"') *p++ = '"';
      *p++ = c;
    }
    *p++ = '"';
  }
  std::memcpy(p, line_end.data(), line_end.size());
}

}  // namespace korvane::support
