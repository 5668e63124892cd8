// Copybook records and generated data sets: fragments in fixed and free
// form, the virtual record, the error texts, reproducible CSV that reads
// back, and every CardDemo record copybook.

#include "korvane/generators/data/copybook.hpp"

#include <gtest/gtest.h>

#include "korvane/generators/data/errors.hpp"
#include "korvane/support/csv.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace {

using korvane::generators::data::CopybookDataGenerator;
using korvane::generators::data::CopybookLayoutError;
using korvane::generators::data::DataGeneratorOptions;
using korvane::generators::data::parse_copybook_records;

// Parses small copybook texts, generates rows from them and checks record names, exact error
// messages and the CSV text. The tests share only this constant text and the options helper below;
// each one builds its own generator, so they can run in any order. The text has two 01 records: a
// call that names no record gets the first, CUST-REC, and OTHER-REC has to be asked for. Seven
// leading blanks put each 01 in column 8, where fixed form expects it.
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
  // Level-05 items with no 01 above them get a record named after the file: the extension goes,
  // the underscore becomes a hyphen, letters turn upper case and -RECORD is appended.
  auto orphans =
      parse_copybook_records("       05 A PIC X.\n       05 B PIC 9.\n", "cust_master.cpy");
  ASSERT_EQ(orphans.records.size(), 1u);
  EXPECT_EQ(orphans.records[0]->name, "CUST-MASTER-RECORD");
  // Just the last extension is dropped; the inner dot of pay.roll becomes a hyphen.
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

TEST(Copybook, SameSeedSameCsvThatReadsBack) {
  CopybookDataGenerator gen(opts(25, 7));
  const auto a = gen.generate_from_source(kFixed);
  // The same generator runs twice, so each call must start again from the seed and not carry on
  // the first call's random sequence.
  const auto b = gen.generate_from_source(kFixed);
  EXPECT_EQ(a.to_csv(), b.to_csv());
  EXPECT_EQ(a.seed, 7);
  const auto rows = korvane::support::read_csv(a.to_csv());
  // 25 data rows plus the header.
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"CUST-ID", "CUST-NAME", "CUST-BAL", "CUST-STATUS"}));
  for (std::size_t r = 1; r < rows.size(); ++r) {
    EXPECT_LE(rows[r][0].size(), 6u);
    EXPECT_LE(rows[r][1].size(), 20u);
    // The two level-88 values are the choices for this field, not arbitrary characters.
    EXPECT_TRUE(rows[r][3] == "A" || rows[r][3] == "C");
    const auto dot = rows[r][2].find('.');
    // Fatal, because the count below needs a real point: for 12.34 it is 5 - 2 - 1 = 2 decimals,
    // matching V99.
    ASSERT_NE(dot, std::string::npos);
    EXPECT_EQ(rows[r][2].size() - dot - 1, 2u);
  }
  // Record lookup ignores case, while the result carries the name as declared.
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
  // Only out.csv may remain: neither write may leave a temporary file or the missing directory
  // behind.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(Copybook, EveryCardDemoRecordCopybookGenerates) {
  KORVANE_REQUIRE_CORPUS();
  std::size_t generated = 0;
  for (const auto& e :
       std::filesystem::directory_iterator(korvane::testing::corpus_dir() / "cpy")) {
    // Path comparison is case-sensitive here, hence both spellings.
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
  // Layout errors are swallowed above, so without this floor a generator that rejected every
  // copybook would still pass.
  EXPECT_GT(generated, 15u);
}

}  // namespace
