// Flattening a record into elementary fields: categories and digits, FILLER
// and REDEFINES options, OCCURS expansion with unique columns, condition
// values; and the option record's checks.

#include "korvane/generators/data/layout.hpp"

#include <gtest/gtest.h>

#include <set>

#include "korvane/generators/data/data_options.hpp"
#include "korvane/generators/data/generation_errors.hpp"
#include "layout_program.hpp"

namespace {

using korvane::generators::data::DataGeneratorOptions;
using korvane::generators::data::FieldCategory;
using korvane::generators::data::FieldSpecPtr;
using korvane::generators::data::flatten_record;
using korvane::generators::data::OptionsValueError;

// CODE-A occurs at two depths so that short names clash, and INNER sits inside TBL so that
// suffixes nest: 3 outer occurrences plus 3 times 2 inner ones make 9 columns. ALT shares NAT's
// storage and, like FILLER, appears only when an option asks for it.
const char* kRecord =
    "       WORKING-STORAGE SECTION.\n"
    "       01 REC.\n"
    "           05 ID-NO PIC S9(5)V99 COMP-3.\n"
    "           05 NAME PIC X(10) VALUE 'ABC'.\n"
    "               88 NAME-EMPTY VALUE SPACES.\n"
    "           05 FILLER PIC X(2).\n"
    "           05 ALPHA PIC A(3).\n"
    "           05 AMOUNT PIC ZZ9.99.\n"
    "           05 RATE COMP-2.\n"
    "           05 NAT PIC N(2).\n"
    "           05 ALT REDEFINES NAT PIC X(4).\n"
    "           05 TBL OCCURS 3 TIMES.\n"
    "               10 CODE-A PIC X.\n"
    "               10 INNER OCCURS 2 TIMES.\n"
    "                   15 CODE-A PIC 9.\n";

// Parses the record anew on each call and flattens the first record of WORKING-STORAGE. The syntax
// tree is local, so the returned specs are used after it is gone and must hold what the tests read
// by themselves.
std::vector<FieldSpecPtr> flat(const DataGeneratorOptions& options) {
  auto ast = korvane::testing::parse_layout_program(kRecord);
  EXPECT_TRUE(ast);
  auto data = ast->get_division("DATA");
  auto ws = std::dynamic_pointer_cast<korvane::models::CobolSection>(
      data->get_section_by_name("WORKING-STORAGE"));
  return flatten_record(*ws->field_model.front(), options);
}

std::vector<std::string> columns(const std::vector<FieldSpecPtr>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f->column);
  return out;
}

TEST(FlattenRecord, CategoriesDigitsAndValues) {
  const auto fields = flat(DataGeneratorOptions{});
  // An assertion and not an expectation, because the lines below index up to 5 and must not run on
  // a shorter list. The indexes count the flattened fields: with FILLER left out, ALPHA is number
  // 2.
  ASSERT_GE(fields.size(), 6u);
  EXPECT_EQ(fields[0]->name, "ID-NO");
  EXPECT_EQ(fields[0]->category, FieldCategory::NUMERIC);
  EXPECT_EQ(fields[0]->integer_digits, 5);
  EXPECT_EQ(fields[0]->decimal_digits, 2);
  EXPECT_TRUE(fields[0]->is_signed);
  EXPECT_EQ(fields[0]->qualified_name, "REC.ID-NO");
  EXPECT_EQ(fields[0]->path, (std::vector<std::string>{"REC", "ID-NO"}));
  EXPECT_EQ(fields[1]->category, FieldCategory::ALPHANUMERIC);
  EXPECT_EQ(fields[1]->size, 10);
  // The source writes 'ABC' in single quotes; the clause comes back in double quotes, still
  // quoted. The condition's figurative constant stays the word SPACES and is not turned into
  // blanks.
  EXPECT_EQ(fields[1]->value_clause, "\"ABC\"");
  EXPECT_EQ(fields[1]->condition_values, (std::vector<std::string>{"SPACES"}));
  EXPECT_EQ(fields[2]->category, FieldCategory::ALPHABETIC);  // FILLER left out
  EXPECT_EQ(fields[3]->category, FieldCategory::NUMERIC_EDITED);
  EXPECT_EQ(fields[4]->category, FieldCategory::FLOAT);
  EXPECT_EQ(fields[5]->category, FieldCategory::NATIONAL);
}

// P positions count among the value's digit positions and are told apart:
// after the digits they are low-order integer places, before them leading
// decimal places.
TEST(FlattenRecord, ScaledPicturesCountTheirPositions) {
  struct Case {
    const char* picture;
    std::int64_t integer, decimal, scaling, size;
  };
  // Size counts stored digits only: "9PP" has one digit and two P, so 3 integer places, scaling 2
  // and size 1. "PPP9" puts the same kind of positions on the other side, giving 0 integer and 3 +
  // 1 = 4 decimal places. Scaling is positive either way; which count grew tells the side. The
  // last picture has no P and is the plain case.
  const Case cases[] = {
      {"9PP", 3, 0, 2, 1},     {"S99P(3)", 5, 0, 3, 2}, {"PPP9", 0, 4, 3, 1},
      {"SVPP9", 0, 3, 2, 1},   {"VP(2)99", 0, 4, 2, 2}, {"P(3)999", 0, 6, 3, 3},
      {"9(3)V99", 3, 2, 0, 5},
  };
  std::string text = "       WORKING-STORAGE SECTION.\n       01 REC.\n";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    text += "           05 F" + std::to_string(i) + " PIC " + cases[i].picture + ".\n";
  auto ast = korvane::testing::parse_layout_program(text);
  ASSERT_TRUE(ast);
  auto ws = std::dynamic_pointer_cast<korvane::models::CobolSection>(
      ast->get_division("DATA")->get_section_by_name("WORKING-STORAGE"));
  const auto fields = flatten_record(*ws->field_model.front(), DataGeneratorOptions{});
  // The results are matched to the cases by position, so the counts must agree before the loop
  // indexes both.
  ASSERT_EQ(fields.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(fields[i]->integer_digits, cases[i].integer) << cases[i].picture;
    EXPECT_EQ(fields[i]->decimal_digits, cases[i].decimal) << cases[i].picture;
    EXPECT_EQ(fields[i]->scaling, cases[i].scaling) << cases[i].picture;
    EXPECT_EQ(fields[i]->size, cases[i].size) << cases[i].picture;
  }
}

TEST(FlattenRecord, OptionsAndUniqueColumns) {
  // Defaults: no FILLER, no REDEFINES, tables expanded with occurrence
  // suffixes, which already tell the two CODE-A fields apart.
  const auto all = flat(DataGeneratorOptions{});
  // Suffixes list the occurrences from the outside in: CODE-A_2_1 is the inner field of TBL 2,
  // INNER 1, while CODE-A_2 is the outer field of TBL 2. The order is that of storage, each outer
  // occurrence complete before the next.
  EXPECT_EQ(columns(all),
            (std::vector<std::string>{"ID-NO", "NAME", "ALPHA", "AMOUNT", "RATE", "NAT", "CODE-A_1",
                                      "CODE-A_1_1", "CODE-A_1_2", "CODE-A_2", "CODE-A_2_1",
                                      "CODE-A_2_2", "CODE-A_3", "CODE-A_3_1", "CODE-A_3_2"}));
  DataGeneratorOptions::Params params;
  params.include_filler = true;
  params.include_redefines = true;
  params.expand_occurs = false;
  const DataGeneratorOptions options = DataGeneratorOptions::make(params);
  // One occurrence stands for a table: the two CODE-A fields need paths.
  const auto index_view = flat(options);
  // Only the names that clash are widened to their full path; ID-NO and the others keep the short
  // form. Unexpanded tables carry no suffix, so nothing else would tell the two CODE-A fields
  // apart.
  EXPECT_EQ(columns(index_view),
            (std::vector<std::string>{"ID-NO", "NAME", "FILLER", "ALPHA", "AMOUNT", "RATE", "NAT",
                                      "ALT", "REC.TBL.CODE-A", "REC.TBL.INNER.CODE-A"}));
  DataGeneratorOptions::Params capped_params;
  // A cap of 1 still expands the tables, with one occurrence each, so the suffix "_1_1" remains.
  // That sets it apart from expand_occurs = false, which drops suffixes altogether.
  capped_params.max_occurs = 1;
  capped_params.header_style = "path";
  const auto capped = flat(DataGeneratorOptions::make(capped_params));
  EXPECT_EQ(columns(capped).back(), "REC.TBL.INNER.CODE-A_1_1");
  EXPECT_EQ(columns(capped).front(), "REC.ID-NO");
  // Columns serve as keys for the row values, so a repeated one would lose data; the set is
  // smaller than the list as soon as two are equal.
  for (const auto* fields : {&all, &index_view, &capped}) {
    const auto cols = columns(*fields);
    EXPECT_EQ(std::set<std::string>(cols.begin(), cols.end()).size(), cols.size());
  }
}

TEST(FlattenRecord, ConditionValuesExpandRanges) {
  using korvane::generators::data::expand_condition_values;
  // A "THROUGH:" entry closes a range opened by the entry before it: "1" and "THROUGH:3" give 1,
  // 2, 3. Quotes are removed and doubled ones inside become single, while ZERO passes through as a
  // word.
  EXPECT_EQ(expand_condition_values({"'A'", "\"B\"\"C\"", "1", "THROUGH:3", "ZERO"}),
            (std::vector<std::string>{"A", "B\"C", "1", "2", "3", "ZERO"}));
  // A range this wide is not written out; only its two ends are kept, which bounds the length of
  // the list. Ranges between texts, as in the next check, also give just their ends.
  EXPECT_EQ(expand_condition_values({"1", "THROUGH:100000"}),
            (std::vector<std::string>{"1", "100000"}));
  EXPECT_EQ(expand_condition_values({"'A'", "THROUGH:'Z'"}), (std::vector<std::string>{"A", "Z"}));
}

TEST(GeneratorOptions, RejectsBadValuesWithAMessage) {
  using Params = DataGeneratorOptions::Params;
  // Starts from default options and changes one member, so each case has a single bad value and
  // the message cannot come from another check.
  auto with = [](auto setter) {
    Params p;
    setter(p);
    return p;
  };
  const std::pair<Params, const char*> cases[] = {
      {with([](Params& p) { p.rows = -1; }), "rows must be >= 0, got -1"},
      {with([](Params& p) { p.max_occurs = 0; }), "max_occurs must be >= 1, got 0"},
      {with([](Params& p) { p.header_style = "long"; }),
       "header_style must be 'short' or 'path', got 'long'"},
      {with([](Params& p) { p.blank_rate = 1.5; }), "blank_rate must be between 0.0 and 1.0"},
  };
  for (const auto& [params, message] : cases) {
    try {
      // The result is dropped on purpose: the throw is what is tested, and the failure line after
      // it is reached only when make() accepts the bad value.
      DataGeneratorOptions::make(params);
      ADD_FAILURE() << message;
    } catch (const OptionsValueError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  EXPECT_EQ(DataGeneratorOptions::make(Params{}), DataGeneratorOptions{});
  EXPECT_EQ(DataGeneratorOptions::make(with([](Params& p) { p.rows = 3; })).rows, 3);
}

}  // namespace
