// CSV rows with Python csv defaults, written and read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/support/csv.hpp"

namespace korvane::support {
namespace {

TEST(Csv, MinimalQuotingAndLineEnds) {
  EXPECT_EQ(csv_row({"a", "b c", ""}), "a,b c,\r\n");
  // The second argument replaces the CRLF line end. A carriage return alone still makes its field
  // quoted, although this row ends in a newline.
  EXPECT_EQ(csv_row({"x,y", "say \"hi\"", "two\nlines", "cr\r"}, "\n"),
            "\"x,y\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\"\n");
  // A row with one empty field is written as a quoted pair, which keeps it apart from the row
  // without fields.
  EXPECT_EQ(csv_row({""}), "\"\"\r\n");
  EXPECT_EQ(csv_row({}), "\r\n");
}

TEST(Csv, ReadsBackWhatItWrites) {
  const std::vector<CsvRow> rows = {
      {"Program", "Name", "Extra"}, {"", "a,b", "q\"q"}, {"multi\r\nline", "", ""}, {""}, {"z"}};
  std::string text;
  for (const auto& row : rows) text += csv_row(row);
  EXPECT_EQ(csv_read(text), rows);
  EXPECT_EQ(csv_read("a,b\nc"), (std::vector<CsvRow>{{"a", "b"}, {"c"}}));
  // CRLF and a lone CR both end a row, a blank line gives a row without fields, and the final line
  // end adds none.
  EXPECT_EQ(csv_read("a\r\n\r\nb\r"), (std::vector<CsvRow>{{"a"}, {}, {"b"}}));
  EXPECT_TRUE(csv_read("").empty());
}

}  // namespace
}  // namespace korvane::support
