#include "korvane/support/csv.hpp"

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

void append_csv_row(std::string& out, const std::vector<std::string>& fields,
                    std::string_view line_end) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    const std::string& f = fields[i];
    bool quote = f.empty() && fields.size() == 1;
    for (const char c : f)
      if (c == ',' || c == '"' || c == '\r' || c == '\n') {
        quote = true;
        break;
      }
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += line_end;
}

}  // namespace korvane::support
