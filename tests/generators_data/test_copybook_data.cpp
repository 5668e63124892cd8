// Copybook records and generated data sets: fragments in fixed and free
// form, the virtual record, the error texts, reproducible CSV that reads
// back, and every CardDemo record copybook.

#include "korvane/generators/data/copybook_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "cobc_harness.hpp"
#include "korvane/generators/data/generation_errors.hpp"
#include "korvane/support/csv.hpp"
#include "korvane/support/decimal.hpp"
#include "korvane/support/text.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace {

using korvane::generators::data::CopybookDataGenerator;
using korvane::generators::data::CopybookLayoutError;
using korvane::generators::data::DataGeneratorOptions;
using korvane::generators::data::parse_copybook_records;

const char* kFixed =
    "       01 CUST-REC.\n"
    "           05 CUST-ID      PIC 9(6).\n"
    "           05 CUST-NAME    PIC X(20).\n"
    "           05 CUST-BAL     PIC S9(7)V99.\n"
    "           05 CUST-STATUS  PIC X.\n"
    "              88 ACTIVE    VALUE 'A'.\n"
    "              88 CLOSED    VALUE 'C'.\n"
    "       01 OTHER-REC PIC X(4).\n";

DataGeneratorOptions opts(std::int64_t rows, std::int64_t seed) {
  DataGeneratorOptions o;
  o.rows = rows;
  o.seed = seed;
  return o;
}

TEST(Copybook, RecordsOfFragmentsAndVirtualRecords) {
  auto fixed = parse_copybook_records(kFixed, "cust.cpy");
  ASSERT_EQ(fixed.records.size(), 2u);
  EXPECT_EQ(fixed.records[0]->name, "CUST-REC");
  auto free_form = parse_copybook_records("01 FREE-REC.\n   05 A PIC X(3).\n", "f.cpy");
  ASSERT_EQ(free_form.records.size(), 1u);
  EXPECT_EQ(free_form.records[0]->name, "FREE-REC");
  auto orphans =
      parse_copybook_records("       05 A PIC X.\n       05 B PIC 9.\n", "cust_master.cpy");
  ASSERT_EQ(orphans.records.size(), 1u);
  EXPECT_EQ(orphans.records[0]->name, "CUST-MASTER-RECORD");
  EXPECT_EQ(parse_copybook_records("       05 A PIC X.\n", "pay.roll.cpy").records[0]->name,
            "PAY-ROLL-RECORD");
  try {
    parse_copybook_records("  \n", "e.cpy");
    FAIL();
  } catch (const CopybookLayoutError& e) {
    EXPECT_STREQ(e.what(), "e.cpy: copybook is empty");
  }
  try {
    CopybookDataGenerator(opts(1, 1)).generate_from_source(kFixed, "c.cpy", "nope");
    FAIL();
  } catch (const CopybookLayoutError& e) {
    EXPECT_STREQ(e.what(), "c.cpy: record 'nope' not found (available: CUST-REC, OTHER-REC)");
  }
}

// Values that fit: PIC A gets letters, an edited PICTURE no more digits
// than it has positions for (a floating string's leftmost symbol is not
// one) and a sign when it can show one, an OCCURS DEPENDING ON object a
// count within its table's bounds.
TEST(Copybook, GeneratedValuesFitTheirPictures) {
  const char* source =
      "       01 FIT-REC.\n"
      "           05 F-ALPHA PIC A(6).\n"
      "           05 F-CASH PIC $$$9.\n"
      "           05 F-MINUS PIC -ZZ9.\n"
      "           05 F-CREDIT PIC ZZ9.99CR.\n"
      "           05 F-PLUS PIC +++9.\n"
      "           05 F-CNT PIC 99.\n"
      "           05 F-TAB PIC X OCCURS 2 TO 5 DEPENDING ON F-CNT.\n";
  DataGeneratorOptions o = opts(300, 9);
  o.expand_occurs = false;
  const auto ds = CopybookDataGenerator(o).generate_from_source(source, "fit.cpy");
  const auto column = [&](const std::string& name) {
    for (std::size_t i = 0; i < ds.fields.size(); ++i)
      if (ds.fields[i]->column == name) return i;
    ADD_FAILURE() << name;
    return std::size_t{0};
  };
  std::map<std::string, bool> negative;
  for (const auto& row : ds.rows) {
    for (char c : row[column("F-ALPHA")]) EXPECT_TRUE(std::isalpha(c) || c == ' ') << row[0];
    for (const char* name : {"F-CASH", "F-MINUS", "F-PLUS"}) {
      const double v = std::stod(row[column(name)]);
      EXPECT_LE(std::abs(v), 999) << name << " " << row[column(name)];
      if (v < 0) negative[name] = true;
    }
    const double credit = std::stod(row[column("F-CREDIT")]);
    EXPECT_LE(std::abs(credit), 999.99);
    if (credit < 0) negative["F-CREDIT"] = true;
    const int count = std::stoi(row[column("F-CNT")]);
    EXPECT_GE(count, 2);
    EXPECT_LE(count, 5);
  }
  EXPECT_FALSE(negative["F-CASH"]);
  EXPECT_TRUE(negative["F-MINUS"] && negative["F-PLUS"] && negative["F-CREDIT"]);
}

// A PICTURE of more digit positions than any numeric item may have (the
// clause reports it) still gives a value within it, drawn over at most the
// generator's digit bound, a VALUE kept; none of these ends the run, nor a
// text whose size saturated.
TEST(Copybook, OverlongPicturesGetBoundedValues) {
  struct Case {
    const char* picture;
    std::size_t max_integer;  // digits before the point, sign aside
    std::size_t max_decimal;
  };
  const Case cases[] = {
      {"9(99999999999999999999999999999)", 1000, 0},  {"S9(99999999999999999999) COMP-3", 1000, 0},
      {"V9(99999999999999999999)", 1, 1000},          {"9V9(99999999)", 1, 1000},
      {"9(99999999999999)P(9999999999999)", 1000, 0}, {"9(40)", 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const std::string source =
        std::string("       01 BIG-REC.\n           05 BIG-NUM PIC ") + c.picture + ".\n";
    const auto ds = CopybookDataGenerator(opts(3, 5)).generate_from_source(source, "big.cpy");
    ASSERT_EQ(ds.rows.size(), 3u);
    for (const auto& row : ds.rows) {
      std::string cell = row.at(0);
      if (!cell.empty() && cell[0] == '-') cell.erase(0, 1);
      const std::size_t dot = cell.find('.');
      const std::string whole = cell.substr(0, dot);
      const std::string fraction = dot == std::string::npos ? "" : cell.substr(dot + 1);
      EXPECT_FALSE(whole.empty());
      EXPECT_LE(whole.size(), c.max_integer) << cell.substr(0, 60);
      EXPECT_LE(fraction.size(), c.max_decimal) << cell.substr(0, 60);
      EXPECT_EQ((whole + fraction).find_first_not_of("0123456789"), std::string::npos);
    }
  }
  const auto kept =
      CopybookDataGenerator(opts(2, 5))
          .generate_from_source(
              "       01 BIG-REC.\n           05 BIG-NUM PIC 9(99999999999999) VALUE 5.\n",
              "big.cpy");
  ASSERT_EQ(kept.rows.size(), 2u);
  EXPECT_EQ(kept.rows[0].at(0), "5");
  // An identifier's number is zero-filled, but not over a gigabyte.
  const auto id =
      CopybookDataGenerator(opts(2, 5))
          .generate_from_source("       01 BIG-REC.\n           05 CUST-ID PIC X(999999999).\n",
                                "big.cpy");
  ASSERT_EQ(id.rows.size(), 2u);
  EXPECT_LE(id.rows[1].at(0).size(), 5000u);
  EXPECT_EQ(id.rows[1].at(0).substr(0, 3), "CUS");
}

// A value moved into an edited text item fills the positions its PICTURE
// does not insert (XX/XX takes four characters, the / is the item's own),
// an external floating-point item holds no more digits than its mantissa,
// an alphabetic item only letters and spaces whatever its name hints, and
// a pointer or an index, which hold no text, their bytes all zero. GnuCOBOL, moving each cell into
// its edited item, shows every character of it.
TEST(Copybook, EditedTextFloatingAlphabeticAndPointerValuesFit) {
  using korvane::support::Decimal;
  struct Case {
    const char* name;
    const char* clause;
    std::size_t width;           // characters of a text cell
    const char* max;             // magnitude bound of a number, or null for text
    std::int64_t places;         // decimal places of a number
    bool letters = false;        // letters and spaces only
    const char* cell = nullptr;  // the one cell of every row
  };
  const Case cases[] = {
      {"F-SLASH", "PIC XX/XX", 4, nullptr, 0},
      {"F-SPACED", "PIC X(3)BX(2)0", 5, nullptr, 0},
      {"F-NAT", "PIC NN/NN", 4, nullptr, 0},
      {"F-FLOAT", "PIC +.9(4)E+99", 0, "0.9999", 4},
      {"F-WIDE", "PIC -9(3).9(2)E-99", 0, "999.99", 2},
      {"CUST-ID", "PIC A(8)", 8, nullptr, 0, true},
      {"CUST-EMAIL", "PIC A(30)", 30, nullptr, 0, true},
      {"BIRTH-DATE", "PIC A(10)", 10, nullptr, 0, true},
      {"F-PTR", "USAGE POINTER", 11, nullptr, 0, false, "X'00000000'"},
      {"F-PROC", "USAGE PROCEDURE-POINTER", 19, nullptr, 0, false, "X'0000000000000000'"},
      {"F-IDX", "USAGE INDEX", 11, nullptr, 0, false, "X'00000000'"},
  };
  std::string source = "       01 EDIT-REC.\n";
  for (const Case& c : cases)
    source += "           05 " + std::string(c.name) + " " + c.clause + ".\n";
  const auto ds = CopybookDataGenerator(opts(100, 3)).generate_from_source(source, "edit.cpy");
  ASSERT_EQ(ds.fields.size(), std::size(cases));
  for (const auto& row : ds.rows) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      const std::string& cell = row[i];
      if (c.cell != nullptr) EXPECT_EQ(cell, c.cell) << c.name;
      if (c.max == nullptr) {
        EXPECT_LE(korvane::support::cp_length(cell), c.width) << c.name << " " << cell;
        if (c.letters)
          for (char ch : cell) EXPECT_TRUE(std::isalpha(ch) || ch == ' ') << c.name << " " << cell;
        continue;
      }
      const auto v = Decimal::from_string(cell);
      ASSERT_TRUE(v) << c.name << " " << cell;
      EXPECT_LE(v->abs().compare(*Decimal::from_string(c.max)), 0) << c.name << " " << cell;
      const auto point = cell.find('.');
      EXPECT_LE(point == std::string::npos ? 0 : cell.size() - point - 1,
                static_cast<std::size_t>(c.places))
          << c.name << " " << cell;
    }
  }

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  std::string program =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. EDITED.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 F-SLASH PIC XX/XX.\n"
      "       01 F-SPACED PIC X(3)BX(2)0.\n"
      "       PROCEDURE DIVISION.\n";
  std::vector<std::string> expected;
  for (std::size_t r = 0; r < 20; ++r) {
    const std::string slash = (ds.rows[r][0] + "    ").substr(0, 4);
    const std::string spaced = (ds.rows[r][1] + "     ").substr(0, 5);
    program += "           MOVE '" + ds.rows[r][0] + "' TO F-SLASH\n" + "           MOVE '" +
               ds.rows[r][1] + "' TO F-SPACED\n" +
               "           DISPLAY '[' F-SLASH '][' F-SPACED ']'\n";
    expected.push_back("[" + slash.substr(0, 2) + "/" + slash.substr(2) + "][" +
                       spaced.substr(0, 3) + " " + spaced.substr(3) + "0]");
  }
  program += "           STOP RUN.\n";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-copybook-edited-");
  const auto run = korvane::testing::cobc(dir, "edited", program, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  std::istringstream lines(run.output);
  std::size_t k = 0;
  for (std::string line; std::getline(lines, line); ++k) {
    ASSERT_LT(k, expected.size()) << line;
    EXPECT_EQ(line, expected[k]);
  }
  EXPECT_EQ(k, expected.size());
}

// A VALUE clause or a level-88 value of a JUSTIFIED field stands at the
// left of the field; a cell holding its text at full width lands there when
// moved in (a shorter one would land on the right, and the condition would
// be false). Other fields keep their text as declared.
TEST(Copybook, JustifiedFieldsGetDeclaredTextsAtFullWidth) {
  const std::string source =
      "       01 JUST-REC.\n"
      "           05 J-VAL PIC X(4) JUST RIGHT VALUE 'AB'.\n"
      "           05 J-88 PIC X(5) JUSTIFIED.\n"
      "               88 J-OK VALUE 'XY'.\n"
      "           05 J-ALPHA PIC A(4) JUST RIGHT VALUE 'Q'.\n"
      "           05 N-VAL PIC X(4) VALUE 'AB'.\n";
  const auto ds = CopybookDataGenerator(opts(3, 1)).generate_from_source(source, "just.cpy");
  ASSERT_EQ(ds.fields.size(), 4u);
  for (const auto& row : ds.rows)
    EXPECT_EQ(row, (std::vector<std::string>{"AB  ", "XY   ", "Q   ", "AB"}));

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  const std::vector<std::string>& row = ds.rows.at(0);
  const std::string program =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. JUSTED.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n" +
      source +
      "       01 MOVED.\n"
      "           05 M-VAL PIC X(4) JUST RIGHT.\n"
      "           05 M-88 PIC X(5) JUSTIFIED.\n"
      "               88 M-OK VALUE 'XY'.\n"
      "           05 M-ALPHA PIC A(4) JUST RIGHT.\n"
      "       PROCEDURE DIVISION.\n"
      "           MOVE '" +
      row[0] + "' TO M-VAL\n           MOVE '" + row[1] + "' TO M-88\n           MOVE '" + row[2] +
      "' TO M-ALPHA\n"
      "           DISPLAY '[' M-VAL '][' J-VAL ']'\n"
      "           IF M-OK DISPLAY 'OK' ELSE DISPLAY 'NOT' END-IF\n"
      "           DISPLAY '[' M-ALPHA '][' J-ALPHA ']'\n"
      "           STOP RUN.\n";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-copybook-just-");
  const auto run = korvane::testing::cobc(dir, "justed", program, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  EXPECT_EQ(run.output, "[AB  ][AB  ]\nOK\n[Q   ][Q   ]\n");
}

// A group's VALUE literal gives the members under it their first bytes: a
// table initialised through its group, text and zoned members, a literal
// shorter than the group (spaces after it), a quote inside the literal.
// Members whose bytes hold no value of their picture (spaces in a number,
// a binary item) are generated as before. The cobc run shows each member
// holding the cell's value.
TEST(Copybook, GroupValuesGiveTheirMembersTheirBytes) {
  struct Case {
    std::string source;
    std::vector<std::string> columns;  // the determined ones, in order
    std::vector<std::string> cells;
  };
  const std::vector<Case> cases = {
      {"       01 MONTHS VALUE 'JAN031FEB028MAR031'.\n"
       "           05 M OCCURS 3 TIMES.\n"
       "               10 M-NAME PIC X(3).\n"
       "               10 M-DAYS PIC 9(3).\n",
       {"M-NAME_1", "M-DAYS_1", "M-NAME_2", "M-DAYS_2", "M-NAME_3", "M-DAYS_3"},
       {"JAN", "31", "FEB", "28", "MAR", "31"}},
      {"       01 RATES VALUE 'AB1234Q'.\n"
       "           05 R-CODE PIC XX.\n"
       "           05 R-RATE PIC 99V99.\n"
       "           05 R-GROUP.\n"
       "               10 R-FLAG PIC A.\n"
       "               10 R-REST PIC X(3).\n",
       {"R-CODE", "R-RATE", "R-FLAG", "R-REST"},
       {"AB", "12.34", "Q", "   "}},
      {"       01 SHORT-REC VALUE 'O''K'.\n"
       "           05 S-A PIC X(2).\n"
       "           05 S-B PIC X(3).\n"
       "           05 S-NUM PIC 9(2).\n"
       "           05 S-BIN PIC S9(4) COMP.\n",
       {"S-A", "S-B"},
       {"O'", "K  "}},
  };
  for (const Case& c : cases) {
    const auto ds = CopybookDataGenerator(opts(2, 3)).generate_from_source(c.source, "group.cpy");
    for (const auto& row : ds.rows) {
      for (std::size_t i = 0; i < c.columns.size(); ++i) {
        std::size_t at = 0;
        while (at < ds.fields.size() && ds.fields[at]->column != c.columns[i]) ++at;
        ASSERT_LT(at, ds.fields.size()) << c.columns[i];
        EXPECT_EQ(row.at(at), c.cells[i]) << c.columns[i];
      }
    }
  }

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  std::string program =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. GROUPVAL.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n";
  for (const Case& c : cases) program += c.source;
  program += "       PROCEDURE DIVISION.\n";
  std::string expected;
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      std::string name = c.columns[i];
      const std::size_t mark = name.find('_');
      if (mark != std::string::npos)
        name = name.substr(0, mark) + "(" + name.substr(mark + 1) + ")";
      program += "           DISPLAY '[' " + name + " ']'\n";
      std::string cell = c.cells[i];
      // A zoned member shows its digits; the cell gives its value.
      if (cell == "31" || cell == "28") cell = "0" + cell;
      if (cell == "12.34") cell = "1234";
      expected += "[" + cell + "]\n";
    }
  }
  program += "           STOP RUN.\n";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-copybook-group-value-");
  const auto run = korvane::testing::cobc(dir, "groupval", program, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  EXPECT_EQ(run.output, expected);
}

// A figurative constant or an ALL literal on a group fills the group's
// bytes, and each member holds its share of them: text members the bytes
// (hexadecimal where no printable character), zoned members of digits their
// number, binary members of zero bytes 0 and signed ones of X'FF' bytes -1,
// an ALL literal running on across members and table occurrences. A member
// whose bytes are no value of its picture (spaces or zeros in a zoned or
// packed number, digits in an alphabetic field, X'FFFF' in an unsigned
// binary PIC 9(4)) gets a generated value of its own, as a field whose
// VALUE declares nothing usable does. The cobc run compares each member of
// the initialised record with its cell and shows the generated ones hold
// no valid value there.
TEST(Copybook, FigurativeAndAllGroupValuesReachTheirMembers) {
  const std::string source =
      "       01 FIG-REC.\n"
      "           05 G-SPACES VALUE SPACES.\n"
      "               10 S-TXT PIC X(3).\n"
      "               10 S-NUM PIC 9(3).\n"
      "               10 S-ALPHA PIC A(2).\n"
      "           05 G-ZEROS VALUE ZEROS.\n"
      "               10 Z-TXT PIC X(3).\n"
      "               10 Z-NUM PIC 9(3)V99.\n"
      "               10 Z-SGN PIC S9(2).\n"
      "               10 Z-PK PIC S9(3) COMP-3.\n"
      "               10 Z-ALPHA PIC A(2).\n"
      "           05 G-HIGH VALUE HIGH-VALUES.\n"
      "               10 H-TXT PIC X(2).\n"
      "               10 H-BIN PIC S9(4) BINARY.\n"
      "               10 H-UBIN PIC 9(4) COMP.\n"
      "           05 G-LOW VALUE LOW-VALUE.\n"
      "               10 L-TXT PIC X(2).\n"
      "               10 L-BIN PIC S9(4)V9 COMP-5.\n"
      "               10 L-FLT COMP-2.\n"
      "           05 G-QUOTE VALUE QUOTES.\n"
      "               10 Q-TXT PIC X(2).\n"
      "           05 G-ALL VALUE ALL 'AB'.\n"
      "               10 A-1 PIC X(3).\n"
      "               10 A-2 PIC X(3).\n"
      "               10 A-3 PIC A(2).\n"
      "           05 G-ALLNUM VALUE ALL '7'.\n"
      "               10 N-1 PIC 99.\n"
      "               10 N-2 PIC 9 OCCURS 2.\n";
  // Column, cell ("" where the member's own value is generated), and the
  // literal the member equals in the program ("" for a NUMERIC test).
  struct Member {
    std::string column;
    std::string cell;
    std::string literal;
  };
  const std::vector<Member> members = {
      {"S-TXT", "   ", "'   '"}, {"S-NUM", "", ""},         {"S-ALPHA", "  ", "'  '"},
      {"Z-TXT", "000", "'000'"}, {"Z-NUM", "0.00", "0.00"}, {"Z-SGN", "0", "0"},
      {"Z-PK", "", ""},          {"Z-ALPHA", "", ""},       {"H-TXT", "X'FFFF'", "X'FFFF'"},
      {"H-BIN", "-1", "-1"},     {"H-UBIN", "", ""},        {"L-TXT", "X'0000'", "X'0000'"},
      {"L-BIN", "0.0", "0.0"},   {"L-FLT", "0", "0"},       {"Q-TXT", "\"\"", "'\"\"'"},
      {"A-1", "ABA", "'ABA'"},   {"A-2", "BAB", "'BAB'"},   {"A-3", "AB", "'AB'"},
      {"N-1", "77", "77"},       {"N-2_1", "7", "7"},       {"N-2_2", "7", "7"},
  };
  const auto ds = CopybookDataGenerator(opts(4, 5)).generate_from_source(source, "fig.cpy");
  ASSERT_EQ(ds.fields.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    ASSERT_EQ(ds.fields[i]->column, m.column);
    for (const auto& row : ds.rows) {
      const std::string& cell = row.at(i);
      if (!m.cell.empty()) {
        EXPECT_EQ(cell, m.cell) << m.column;
      } else if (ds.fields[i]->column == "Z-ALPHA") {
        EXPECT_TRUE(std::all_of(cell.begin(), cell.end(), [](char c) { return std::isalpha(c); }))
            << cell;
      } else {
        EXPECT_TRUE(korvane::support::Decimal::from_string(cell).has_value())
            << m.column << " " << cell;
      }
    }
  }

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  std::string program =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. FIGVAL.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n" +
      source + "       PROCEDURE DIVISION.\n";
  std::string expected;
  // One test a member, each phrase on a line of its own.
  auto test = [&](const std::string& condition, const std::string& yes, const std::string& no) {
    program += "           IF " + condition + "\n               DISPLAY '" + yes +
               "'\n           ELSE\n               DISPLAY '" + no + "'\n           END-IF\n";
  };
  for (const Member& m : members) {
    std::string name = m.column;
    const std::size_t mark = name.find('_');
    if (mark != std::string::npos) name = name.substr(0, mark) + "(" + name.substr(mark + 1) + ")";
    if (!m.literal.empty()) {
      test(name + " = " + m.literal, "SAME " + m.column, "DIFF " + m.column);
      expected += "SAME " + m.column + "\n";
    } else if (m.column == "Z-ALPHA") {
      test(name + " ALPHABETIC", "LETTERS " + m.column, "NO LETTERS " + m.column);
      expected += "NO LETTERS " + m.column + "\n";
    } else if (m.column == "H-UBIN") {
      test(name + " > 9999", "PAST " + m.column, "WITHIN " + m.column);
      expected += "PAST " + m.column + "\n";
    } else {
      test(name + " NUMERIC", "NUMERIC " + m.column, "NOT NUMERIC " + m.column);
      expected += "NOT NUMERIC " + m.column + "\n";
    }
  }
  program += "           STOP RUN.\n";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-copybook-fig-value-");
  const auto run = korvane::testing::cobc(dir, "figval", program, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  EXPECT_EQ(run.output, expected);
}

// A PICTURE written with the symbol a CURRENCY SIGN clause declares is a
// numeric-edited one: its cells are numbers within its digit positions (a
// floating string holds one digit fewer than its symbols), under
// DECIMAL-POINT IS COMMA too, for a letter and for a symbol beyond ASCII.
// The cobc run moves each cell into its field and reads it back.
TEST(Copybook, CurrencySignPicturesHoldNumbers) {
  struct Case {
    std::string sign;
    bool comma;
    std::string picture;
    std::int64_t integer, decimal;
    bool run;  // cobc takes a one-byte currency symbol only
  };
  const std::vector<Case> cases = {
      {"L", true, "LLL9,99", 3, 2, true},   {"L", true, "L.LLL.LL9", 6, 0, true},
      {"L", false, "LZZ9.9", 3, 1, true},   {"#", false, "##,##9.99", 4, 2, true},
      {"€", false, "€€€9.99", 3, 2, false}, {"€", false, "€ZZ9", 3, 0, false},
  };
  static const auto dir = korvane::testing::make_scratch_dir("korvane-copybook-currency-");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const std::string head =
        "       IDENTIFICATION DIVISION.\n"
        "       PROGRAM-ID. CURR.\n"
        "       ENVIRONMENT DIVISION.\n"
        "       CONFIGURATION SECTION.\n"
        "       SPECIAL-NAMES.\n"
        "           CURRENCY SIGN IS '" +
        c.sign + "'" + (c.comma ? "\n           DECIMAL-POINT IS COMMA" : "") +
        ".\n"
        "       DATA DIVISION.\n"
        "       WORKING-STORAGE SECTION.\n"
        "       01 R.\n"
        "           05 AMT PIC " +
        c.picture + ".\n           05 WIDE PIC S9(9)V9(4).\n";
    const auto ds =
        CopybookDataGenerator(opts(6, 4))
            .generate_from_source(head + "       PROCEDURE DIVISION.\n           STOP RUN.\n",
                                  "curr.cbl");
    ASSERT_EQ(ds.fields.size(), 2u);
    EXPECT_EQ(ds.fields[0]->category, korvane::generators::data::FieldCategory::NUMERIC_EDITED);
    EXPECT_EQ(ds.fields[0]->integer_digits, c.integer);
    EXPECT_EQ(ds.fields[0]->decimal_digits, c.decimal);
    std::string procedure = "       PROCEDURE DIVISION.\n";
    std::string expected;
    for (const auto& row : ds.rows) {
      const auto value = korvane::support::Decimal::from_string(row[0]);
      ASSERT_TRUE(value.has_value()) << row[0];
      std::string literal = row[0];
      if (c.comma) std::replace(literal.begin(), literal.end(), '.', ',');
      procedure += "           MOVE " + literal + " TO AMT\n           MOVE AMT TO WIDE\n" +
                   "           IF WIDE = " + literal +
                   "\n               DISPLAY 'HELD'\n           ELSE\n"
                   "               DISPLAY 'LOST ' AMT\n           END-IF\n";
      expected += "HELD\n";
    }
    if (!c.run || !korvane::testing::cobc_available()) continue;
    const auto run = korvane::testing::cobc(dir, "curr" + std::to_string(n++),
                                            head + procedure + "           STOP RUN.\n", "", true);
    ASSERT_TRUE(run.compiled) << run.output;
    EXPECT_EQ(run.output, expected);
  }
}

// A generated text of a JUSTIFIED field stands where a MOVE puts it: at the
// right, the positions before it spaces; the cell at full width is the
// field's content whether it is moved in or read as the record's bytes.
TEST(Copybook, JustifiedFieldsGetGeneratedTextsAtTheRight) {
  const std::string source =
      "       01 CUST.\n"
      "           05 CUST-NAME PIC X(20) JUSTIFIED RIGHT.\n"
      "           05 CUST-CODE PIC X(6) JUST.\n"
      "           05 CUST-NOTE PIC X(6).\n";
  const auto ds = CopybookDataGenerator(opts(5, 2)).generate_from_source(source, "cust.cpy");
  ASSERT_EQ(ds.fields.size(), 3u);
  for (const auto& row : ds.rows) {
    EXPECT_EQ(row[0].size(), 20u) << row[0];
    EXPECT_EQ(row[1].size(), 6u) << row[1];
    EXPECT_NE(row[0].back(), ' ') << row[0];
    EXPECT_NE(row[1].back(), ' ') << row[1];
  }

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  const std::vector<std::string>& row = ds.rows.at(0);
  const std::string program =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. JUSTGEN.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n" +
      source +
      "       PROCEDURE DIVISION.\n"
      "           MOVE '" +
      std::string(korvane::support::strip(row[0])) + "' TO CUST-NAME\n           MOVE '" +
      std::string(korvane::support::strip(row[1])) +
      "' TO CUST-CODE\n"
      "           DISPLAY '[' CUST-NAME '][' CUST-CODE ']'\n"
      "           STOP RUN.\n";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-copybook-justgen-");
  const auto run = korvane::testing::cobc(dir, "justgen", program, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  EXPECT_EQ(run.output, "[" + row[0] + "][" + row[1] + "]\n");
}

// P positions hold no digit: every generated value sits on the place of the
// last digit the field stores, no wider than its stored digits, negative
// only where the PICTURE is signed; and GnuCOBOL, storing each cell into its
// field and reading it back, holds that very value.
TEST(Copybook, ScaledPicturesGetValuesTheirDigitsHold) {
  using korvane::support::Decimal;
  struct Case {
    const char* name;
    const char* clause;
    const char* step;
    const char* max;
    bool sign;
  };
  const Case cases[] = {
      {"S-HUNDREDS", "PIC 9PP", "100", "900", false},
      // Binary, not packed: GnuCOBOL 3 misreads a PACKED-DECIMAL item with P
      // positions (S99P(3) COMP-3 holding -8000 moves out as -0=8000), which
      // IBM's compiler stores and reads as any other packed number.
      {"S-THOUSANDS", "PIC S99P(3) COMP", "1000", "99000", true},
      {"S-TINY", "PIC PPP9", "0.0001", "0.0009", false},
      {"S-SMALL", "PIC SVPP9 SIGN LEADING SEPARATE", "0.001", "0.009", true},
      {"S-PAIR", "PIC VP(2)99 COMP", "0.0001", "0.0099", false},
      {"S-PLAIN", "PIC S9V9", "0.1", "9.9", true},
  };
  std::string source = "       01 SCALE-REC.\n";
  for (const Case& c : cases)
    source += "           05 " + std::string(c.name) + " " + c.clause + ".\n";
  const auto ds = CopybookDataGenerator(opts(200, 5)).generate_from_source(source, "scale.cpy");
  ASSERT_EQ(ds.fields.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Decimal step = *Decimal::from_string(c.step);
    const Decimal max = *Decimal::from_string(c.max);
    bool negative = false;
    double widest = 0;
    std::set<std::string> values;
    for (const auto& row : ds.rows) {
      const auto v = Decimal::from_string(row[i]);
      ASSERT_TRUE(v) << c.name << " " << row[i];
      EXPECT_LE(v->abs().compare(max), 0) << c.name << " " << row[i];
      EXPECT_TRUE(Decimal::divide(*v, step, korvane::support::kDecimal80).is_integer())
          << c.name << " " << row[i];
      negative = negative || (v->is_negative() && !v->is_zero());
      widest = std::max(widest, std::abs(std::stod(row[i])));
      values.insert(row[i]);
    }
    EXPECT_EQ(negative, c.sign) << c.name;
    EXPECT_GE(widest, 0.8 * std::stod(c.max)) << c.name;  // the whole range is drawn
    EXPECT_GE(values.size(), 8u) << c.name;
  }

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  std::string program =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. SCALED.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n" +
      source +
      "       01 CELL PIC X(20).\n"
      "       01 SHOWN PIC -9(6).9(6).\n"
      "       PROCEDURE DIVISION.\n";
  std::vector<std::string> cells;
  for (std::size_t r = 0; r < 20; ++r) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      program += "           MOVE '" + ds.rows[r][i] + "' TO CELL\n" + "           COMPUTE " +
                 cases[i].name + " = FUNCTION NUMVAL(CELL)\n" + "           MOVE " + cases[i].name +
                 " TO SHOWN DISPLAY SHOWN\n";
      cells.push_back(ds.rows[r][i]);
    }
  }
  program += "           STOP RUN.\n";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-copybook-scaled-");
  const auto run = korvane::testing::cobc(dir, "scaled", program, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  std::istringstream lines(run.output);
  std::size_t k = 0;
  for (std::string line; std::getline(lines, line); ++k) {
    ASSERT_LT(k, cells.size()) << line;
    const auto held = Decimal::from_string(line);
    ASSERT_TRUE(held) << line;
    EXPECT_EQ(held->compare(*Decimal::from_string(cells[k])), 0)
        << cases[k % std::size(cases)].name << ": cell " << cells[k] << ", stored " << line;
  }
  EXPECT_EQ(k, cells.size());
}

// Under DECIMAL-POINT IS COMMA an edited field's decimal point is its
// comma: values get the digits on each side of it, and GnuCOBOL, given each
// cell (written with the decimal comma) and reading the field back through
// a de-editing move, holds that very value. VALUE literals written with the
// decimal comma give their numbers.
TEST(Copybook, DecimalCommaEditedFieldsGetValuesTheirDigitsHold) {
  using korvane::support::Decimal;
  struct Case {
    const char* name;
    const char* picture;
    const char* max;
    std::size_t places;
  };
  const Case cases[] = {
      {"D-EURO", "ZZ.ZZ9,99", "99999.99", 2},
      {"D-CENTS", "9(3),99", "999.99", 2},
      {"D-GROUPED", "ZZ9.999", "999999", 0},
      {"D-SIGNED", "-9(3).9(2),9", "99999.9", 1},
  };
  std::string fields = "       01 EURO-REC.\n";
  for (const Case& c : cases)
    fields += "           05 " + std::string(c.name) + " PIC " + c.picture + ".\n";
  // Declared values are numbers written with the decimal comma too.
  fields +=
      "           05 D-RATE PIC 9(3)V99 VALUE 12,5.\n"
      "           05 D-LEVEL PIC 9V9.\n"
      "              88 D-HALF VALUE 0,5.\n";
  const std::string head =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. EURO.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       CONFIGURATION SECTION.\n"
      "       SPECIAL-NAMES.\n"
      "           DECIMAL-POINT IS COMMA.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n" +
      fields;
  const auto ds = CopybookDataGenerator(opts(200, 9))
                      .generate_from_source(head +
                                                "       PROCEDURE DIVISION.\n"
                                                "           STOP RUN.\n",
                                            "euro.cbl");
  ASSERT_EQ(ds.fields.size(), std::size(cases) + 2);
  for (const auto& row : ds.rows) {
    EXPECT_EQ(Decimal::from_string(row[std::size(cases)]), Decimal::from_string("12.5"))
        << row[std::size(cases)];
    EXPECT_EQ(Decimal::from_string(row[std::size(cases) + 1]), Decimal::from_string("0.5"))
        << row[std::size(cases) + 1];
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Decimal max = *Decimal::from_string(c.max);
    double widest = 0;
    for (const auto& row : ds.rows) {
      const auto v = Decimal::from_string(row[i]);
      ASSERT_TRUE(v) << c.name << " " << row[i];
      EXPECT_LE(v->abs().compare(max), 0) << c.name << " " << row[i];
      const auto point = row[i].find('.');
      EXPECT_LE(point == std::string::npos ? 0 : row[i].size() - point - 1, c.places)
          << c.name << " " << row[i];
      widest = std::max(widest, std::abs(std::stod(row[i])));
    }
    EXPECT_GE(widest, 0.8 * std::stod(c.max)) << c.name;  // the whole range is drawn
  }

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  std::string program = head +
                        "       01 HELD PIC S9(6)V9(6).\n"
                        "       01 SHOWN PIC -9(6),9(6).\n"
                        "       PROCEDURE DIVISION.\n";
  std::vector<std::string> cells;
  for (std::size_t r = 0; r < 20; ++r) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      std::string literal = ds.rows[r][i];
      std::replace(literal.begin(), literal.end(), '.', ',');
      program += "           MOVE " + literal + " TO " + cases[i].name + "\n           MOVE " +
                 cases[i].name + " TO HELD MOVE HELD TO SHOWN DISPLAY SHOWN\n";
      cells.push_back(ds.rows[r][i]);
    }
  }
  program += "           STOP RUN.\n";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-copybook-comma-");
  const auto run = korvane::testing::cobc(dir, "euro", program, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  std::istringstream lines(run.output);
  std::size_t k = 0;
  for (std::string line; std::getline(lines, line); ++k) {
    ASSERT_LT(k, cells.size()) << line;
    std::replace(line.begin(), line.end(), ',', '.');
    const auto held = Decimal::from_string(line);
    ASSERT_TRUE(held) << line;
    EXPECT_EQ(held->compare(*Decimal::from_string(cells[k])), 0)
        << cases[k % std::size(cases)].name << ": cell " << cells[k] << ", stored " << line;
  }
  EXPECT_EQ(k, cells.size());
}

// A table's count is kept within the table's bounds wherever the count
// lives: in another record (a header before its detail lines), qualified or
// not. With the table in the same row, its occurrences past the row's count
// are left empty.
TEST(Copybook, DependingOnCountsKeepTheirTablesBounds) {
  const char* source =
      "       01 HDR-REC.\n"
      "           05 H-KIND PIC X.\n"
      "           05 H-CNT PIC 99.\n"
      "           05 H-LINES PIC 9(3).\n"
      "           05 H-FIXED PIC 9 VALUE 4.\n"
      "       01 DTL-REC.\n"
      "           05 D-ITEM PIC X(2) OCCURS 1 TO 4 DEPENDING ON H-CNT.\n"
      "       01 NOTE-REC.\n"
      "           05 N-LINE OCCURS 2 TO 6 DEPENDING ON H-LINES IN HDR-REC.\n"
      "               10 N-TEXT PIC X.\n"
      "       01 FIX-REC.\n"
      "           05 F-E PIC X OCCURS 1 TO 5 DEPENDING ON H-FIXED.\n"
      "       01 SUM-REC.\n"
      "           05 S-CNT PIC 9.\n"
      "           05 S-AMT PIC 9(3) OCCURS 0 TO 3 DEPENDING ON S-CNT.\n";
  const auto header = CopybookDataGenerator(opts(200, 3)).generate_from_source(source, "o.cpy");
  ASSERT_EQ(header.header(), (std::vector<std::string>{"H-KIND", "H-CNT", "H-LINES", "H-FIXED"}));
  std::set<int> counts, lines, fixed;
  for (const auto& row : header.rows) {
    counts.insert(std::stoi(row[1]));
    lines.insert(std::stoi(row[2]));
    fixed.insert(std::stoi(row[3]));
  }
  EXPECT_EQ(counts, (std::set<int>{1, 2, 3, 4}));
  EXPECT_EQ(lines, (std::set<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(fixed, (std::set<int>{4}));  // a declared count the table allows stays

  const auto sums =
      CopybookDataGenerator(opts(200, 4)).generate_from_source(source, "o.cpy", "SUM-REC");
  ASSERT_EQ(sums.header(), (std::vector<std::string>{"S-CNT", "S-AMT_1", "S-AMT_2", "S-AMT_3"}));
  std::set<int> seen;
  for (const auto& row : sums.rows) {
    const int count = std::stoi(row[0]);
    seen.insert(count);
    for (int k = 1; k <= 3; ++k)
      EXPECT_EQ(row[static_cast<std::size_t>(k)].empty(), k > count) << k << " of " << count;
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));

  // In a whole program, a WORKING-STORAGE count of a FILE SECTION table.
  const char* program =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. ODOWS.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT IN-FILE ASSIGN TO INF.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD IN-FILE.\n"
      "       01 IN-REC.\n"
      "           05 IN-ITEM PIC X OCCURS 3 TO 8 DEPENDING ON WS-CNT.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-AREA.\n"
      "           05 WS-CNT PIC 9(4).\n"
      "       PROCEDURE DIVISION.\n"
      "           STOP RUN.\n";
  const auto ws =
      CopybookDataGenerator(opts(200, 6)).generate_from_source(program, "odows.cbl", "WS-AREA");
  std::set<int> ws_counts;
  for (const auto& row : ws.rows) ws_counts.insert(std::stoi(row[0]));
  EXPECT_EQ(ws_counts, (std::set<int>{3, 4, 5, 6, 7, 8}));

  // A qualified count names one item of its name: the other stays free.
  const char* qualified =
      "       01 REC-A.\n"
      "           05 CNT PIC 99.\n"
      "       01 REC-B.\n"
      "           05 CNT PIC 9.\n"
      "       01 REC-C.\n"
      "           05 C-T PIC X OCCURS 1 TO 4 DEPENDING ON CNT OF REC-B.\n";
  std::set<int> free_counts, bound_counts;
  for (const auto& row :
       CopybookDataGenerator(opts(200, 7)).generate_from_source(qualified, "q.cpy", "REC-A").rows)
    free_counts.insert(std::stoi(row[0]));
  for (const auto& row :
       CopybookDataGenerator(opts(200, 7)).generate_from_source(qualified, "q.cpy", "REC-B").rows)
    bound_counts.insert(std::stoi(row[0]));
  EXPECT_GT(*free_counts.rbegin(), 4);
  EXPECT_EQ(bound_counts, (std::set<int>{1, 2, 3, 4}));
}

// A level-49 pair (binary halfword, then text) is a DB2 VARCHAR: its length
// holds the length of the text beside it, in a plain pair and in each
// occurrence of a repeated one. Other halfwords stay free.
TEST(Copybook, VarcharLengthsHoldTheLengthOfTheirText) {
  const char* source =
      "       01 DCLPOLICY.\n"
      "           10 POL-ID PIC X(10).\n"
      "           10 HOLDER-NAME.\n"
      "              49 HOLDER-NAME-LEN PIC S9(4) USAGE COMP.\n"
      "              49 HOLDER-NAME-TEXT PIC X(40).\n"
      "           10 NOTE-LINE OCCURS 2.\n"
      "              49 NOTE-LEN PIC S9(4) BINARY.\n"
      "              49 NOTE-TEXT PIC X(8).\n"
      "           10 NOT-VARCHAR.\n"
      "              15 PLAIN-LEN PIC S9(4) COMP.\n"
      "              15 PLAIN-TEXT PIC X(8).\n";
  const auto ds = CopybookDataGenerator(opts(100, 5)).generate_from_source(source, "dcl.cpy");
  ASSERT_EQ(ds.header(), (std::vector<std::string>{"POL-ID", "HOLDER-NAME-LEN", "HOLDER-NAME-TEXT",
                                                   "NOTE-LEN_1", "NOTE-TEXT_1", "NOTE-LEN_2",
                                                   "NOTE-TEXT_2", "PLAIN-LEN", "PLAIN-TEXT"}));
  auto text_length = [](const std::string& text) {
    return std::to_string(korvane::support::rstrip(text).size());
  };
  bool plain_free = false;
  for (const auto& row : ds.rows) {
    for (std::size_t length : {1u, 3u, 5u})
      EXPECT_EQ(row[length], text_length(row[length + 1])) << ds.header()[length];
    plain_free = plain_free || row[7] != text_length(row[8]);
  }
  EXPECT_TRUE(plain_free);
}

// Free-form level numbers after 0 to 5 leading blanks keep their 01.
TEST(Copybook, FreeFormLevelsAfterLeadingBlanksKeepTheirRecord) {
  for (int blanks = 0; blanks <= 5; ++blanks) {
    const std::string pad(static_cast<std::size_t>(blanks), ' ');
    for (const std::string& nested : {pad + "   ", pad}) {
      const std::string source = pad + "01 CUST-REC.\n" + nested + "05 CUST-ID PIC 9(5).\n" +
                                 nested + "05 CUST-NM PIC X(9).\n";
      const auto records = parse_copybook_records(source, "f.cpy");
      ASSERT_EQ(records.records.size(), 1u) << blanks;
      EXPECT_EQ(records.records[0]->name, "CUST-REC") << blanks;
      EXPECT_EQ(records.records[0]->calculate_size(), 14) << blanks;
    }
  }
}

// A whole program is recognised by its header (IDENTIFICATION or ID
// DIVISION and a period, on one line or several, also after a sequence
// number) and parsed as it is; anything else is a fragment and wrapped.
TEST(Copybook, ProgramsAreRecognisedByTheirHeader) {
  const std::string data =
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 PROG-REC.\n"
      "           05 A PIC X(3).\n"
      "       PROCEDURE DIVISION.\n"
      "           STOP RUN.\n";
  const char* heads[] = {
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. P1.\n",
      "       ID DIVISION.\n       PROGRAM-ID. P1.\n",
      "       identification\n           division\n       .\n       PROGRAM-ID. P1.\n",
      "000100 IDENTIFICATION DIVISION.\n000200 PROGRAM-ID. P1.\n",
  };
  for (const char* head : heads) {
    const auto records = parse_copybook_records(std::string(head) + data, "p.cbl");
    ASSERT_EQ(records.records.size(), 1u) << head;
    EXPECT_EQ(records.records[0]->name, "PROG-REC") << head;
  }
  // Behind a comment indicator the words are no header: the text is a
  // fragment.
  const auto commented = parse_copybook_records(
      "      *IDENTIFICATION DIVISION.\n       01 FRAG-REC PIC X.\n", "f.cpy");
  ASSERT_EQ(commented.records.size(), 1u);
  EXPECT_EQ(commented.records[0]->name, "FRAG-REC");
}

// A record copybook written for COPY ... REPLACING ==:TAG:== BY ==...==
// keeps its fields when read alone: :TAG:-CUST-ID is the field TAG-CUST-ID,
// in fixed form with sequence numbers and change tags (a tagged word that
// runs to column 72 included) as in free form, and a literal's colons stay.
TEST(Copybook, ReplacingTagsJoinTheNamesTheyStandIn) {
  // A tagged name that ends in column 72, right before the change tag.
  std::string to_column_72 = "000400     05";
  to_column_72.append(72 - to_column_72.size() - std::string(":TAG:-BAL").size(), ' ');
  to_column_72 +=
      ":TAG:-BAL"
      "CR0002\n";
  const struct {
    const char* label;
    std::string source;
  } cases[] = {
      {"fixed",
       "000100 01  :TAG:-CUST-REC.                                              CR0001\n"
       "000200     05  :TAG:-CUST-ID        PIC X(06).                          CR0001\n"
       "000300     05  :TAG:-OPEN-TIME      PIC X(08) VALUE 'HH:MM:SS'.         CR0002\n" +
           to_column_72 +
           "000500                          PIC S9(7)V99 COMP-3.                    CR0002\n"
           "000600     05  FILLER           PIC X(04).                              CR0003\n"},
      {"free",
       "01 :TAG:-CUST-REC.\n   05 :TAG:-CUST-ID PIC X(06).\n"
       "   05 :TAG:-OPEN-TIME PIC X(08) VALUE 'HH:MM:SS'.\n"
       "   05 :TAG:-BAL PIC S9(7)V99 COMP-3.\n   05 FILLER PIC X(4).\n"},
  };
  for (const auto& c : cases) {
    const auto records = parse_copybook_records(c.source, "custrec.cpy");
    ASSERT_EQ(records.records.size(), 1u) << c.label;
    EXPECT_EQ(records.records[0]->name, "TAG-CUST-REC") << c.label;
    EXPECT_EQ(records.records[0]->calculate_size(), 23) << c.label;
    const auto data = CopybookDataGenerator(opts(2, 3)).generate_from_source(c.source, "c.cpy");
    EXPECT_EQ(data.header(), (std::vector<std::string>{"TAG-CUST-ID", "TAG-OPEN-TIME", "TAG-BAL"}))
        << c.label;
    const auto rows = korvane::support::read_csv(data.to_csv());
    ASSERT_EQ(rows.size(), 3u) << c.label;
    EXPECT_EQ(rows[1][1], "HH:MM:SS") << c.label;
  }
}

// --unique is honoured or refused before any row is made.
TEST(Copybook, UniqueFieldsAreCheckedBeforeTheRows) {
  const char* book =
      "       01 REC.\n"
      "           05 CODE-1 PIC 9.\n"
      "           05 PHONE PIC 9(4) OCCURS 3.\n";
  auto rows_with = [&](std::vector<std::string> unique, std::int64_t rows) {
    DataGeneratorOptions o = opts(rows, 3);
    o.unique_fields = std::move(unique);
    return CopybookDataGenerator(o).generate_from_source(book, "u.cpy");
  };
  auto message = [&](std::vector<std::string> unique, std::int64_t rows) -> std::string {
    try {
      rows_with(std::move(unique), rows);
    } catch (const CopybookLayoutError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(message({"NOPE"}, 2),
            "REC: no field named 'NOPE' to keep unique (fields: CODE-1, PHONE_1, PHONE_2, "
            "PHONE_3)");
  EXPECT_EQ(message({"code-1"}, 11),
            "REC: field CODE-1 holds only 10 distinct values, fewer than the 11 rows asked for");
  const auto ten = rows_with({"CODE-1"}, 10);
  std::set<std::string> codes;
  for (const auto& row : ten.rows) codes.insert(row[0]);
  EXPECT_EQ(codes.size(), 10u);
  // An OCCURS field named by its base name keeps each of its columns unique.
  const auto phones = rows_with({"PHONE"}, 200);
  for (std::size_t col = 1; col <= 3; ++col) {
    std::set<std::string> seen;
    for (const auto& row : phones.rows) seen.insert(row[col]);
    EXPECT_EQ(seen.size(), 200u) << col;
  }
}

TEST(Copybook, SameSeedSameCsvThatReadsBack) {
  CopybookDataGenerator gen(opts(25, 7));
  const auto a = gen.generate_from_source(kFixed);
  const auto b = gen.generate_from_source(kFixed);
  EXPECT_EQ(a.to_csv(), b.to_csv());
  EXPECT_EQ(a.seed, 7);
  const auto rows = korvane::support::read_csv(a.to_csv());
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"CUST-ID", "CUST-NAME", "CUST-BAL", "CUST-STATUS"}));
  for (std::size_t r = 1; r < rows.size(); ++r) {
    EXPECT_LE(rows[r][0].size(), 6u);
    EXPECT_LE(rows[r][1].size(), 20u);
    EXPECT_TRUE(rows[r][3] == "A" || rows[r][3] == "C");
    const auto dot = rows[r][2].find('.');
    ASSERT_NE(dot, std::string::npos);
    EXPECT_EQ(rows[r][2].size() - dot - 1, 2u);
  }
  const auto other = gen.generate_from_source(kFixed, "<copybook>", "other-rec");
  EXPECT_EQ(other.record_name, "OTHER-REC");
}

TEST(Copybook, WriteCsvReplacesTheFileWhole) {
  const auto dir = korvane::testing::make_scratch_dir("copybook_csv") / "w";
  std::filesystem::create_directories(dir);
  const auto path = dir / "out.csv";
  const auto ds = CopybookDataGenerator(opts(3, 1)).generate_from_source(kFixed);
  ds.write_csv(path);
  EXPECT_EQ(korvane::testing::read_file(path), ds.to_csv());
  EXPECT_THROW(ds.write_csv(dir / "missing-dir" / "x.csv"), std::exception);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(Copybook, EveryCardDemoRecordCopybookGenerates) {
  KORVANE_REQUIRE_CORPUS();
  std::size_t generated = 0;
  for (const auto& e :
       std::filesystem::directory_iterator(korvane::testing::corpus_dir() / "cpy")) {
    if (e.path().extension() != ".cpy" && e.path().extension() != ".CPY") continue;
    SCOPED_TRACE(e.path().string());
    CopybookDataGenerator gen(opts(20, 42));
    try {
      const auto a = gen.generate_from_file(e.path());
      EXPECT_EQ(a.to_csv(), gen.generate_from_file(e.path()).to_csv());
      EXPECT_EQ(korvane::support::read_csv(a.to_csv()).size(), 21u);
      ++generated;
    } catch (const CopybookLayoutError&) {
      // Copybooks of procedure text or without a record layout.
    }
  }
  EXPECT_GT(generated, 15u);
}

}  // namespace
