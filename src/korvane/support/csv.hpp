#pragma once

// CSV text with Python csv module defaults: comma, double quote, minimal
// quoting (a field is quoted when it holds a comma, a quote, CR or LF; a
// quote inside is doubled). The line end is the caller's.

#include <string>
#include <string_view>
#include <vector>

namespace korvane::support {

using CsvRow = std::vector<std::string>;

// One row and its line end. A row of one empty field is written as "".
std::string csv_row(const CsvRow& fields, std::string_view line_end = "\r\n");

// Every row of `text`. Line ends (LF, CR LF, CR) outside quotes end a row;
// inside quotes they belong to the field. A doubled quote inside a quoted
// field is one quote. An empty line gives an empty row.
std::vector<CsvRow> csv_read(std::string_view text);

}  // namespace korvane::support
