#pragma once

// CSV reading and writing with Python csv's default dialect: comma, double
// quotes, a doubled quote standing for one, minimal quoting on write.

#include <string>
#include <string_view>
#include <vector>

namespace korvane::support {

using CsvRow = std::vector<std::string>;

// csv.reader over `text`: rows end at LF, CR or CR LF outside quotes; a
// quoted field may hold separators and line ends; a quote inside an unquoted
// field is kept as written. Lines with no fields at all (empty lines) give
// an empty row, as Python does; callers that skip them test for it.
std::vector<std::vector<std::string>> read_csv(std::string_view text);

// One csv.writer row: a field is quoted when it holds the delimiter, a
// quote, CR or LF (quotes doubled), or when it is the row's only field and
// empty. `line_end` ends the row.
std::string csv_row(const std::vector<std::string>& fields, std::string_view line_end = "\r\n");
// The same row appended to `out`.
void append_csv_row(std::string& out, const std::vector<std::string>& fields,
                    std::string_view line_end = "\r\n");

}  // namespace korvane::support
