#pragma once

// Test data from a copybook: its record roots (a bare fragment is wrapped
// in a minimal program first; orphan subordinate items are gathered under a
// virtual record), and rows of synthetic cells for one record, reproducible
// by seed.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/generators/data/data_options.hpp"
#include "korvane/generators/data/layout.hpp"
#include "korvane/generators/data/value_factory.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/random.hpp"

namespace korvane::generators::data {

inline constexpr const char* kDefaultCopybookName = "<copybook>";

// The records of one parsed text; `program` keeps their tree alive.
struct CopybookRecords {
  std::shared_ptr<korvane::ASTNode> program;
  std::vector<std::shared_ptr<models::CobolDataItem>> records;
  // What the parse reported, errors first and then warnings, in the texts
  // `korvane parse --errors` lists (an entry it skipped, a clause it did
  // not read), lines counted in the source as given.
  std::vector<std::string> messages;
};

// Non-FILLER 01/77 roots in source order, else one virtual record holding
// the orphan items. COPY statements in the text are expanded from the
// folder of `filename`. Raises CopybookLayoutError ("<file>: copybook is
// empty", "<file>: could not parse copybook (<detail>)", "<file>: no
// level-01 record layout found in copybook", "<file>: copybook <MEMBER>
// named by its COPY statement not found in <folder>", "<file>: cannot
// expand its COPY statements (<detail>)").
CopybookRecords parse_copybook_records(const std::string& source,
                                       const std::string& filename = kDefaultCopybookName);

// One generated data set: the fields in column order and one row of cell
// texts per row, with the seed that made them.
struct GeneratedDataset {
  std::string record_name;
  std::vector<FieldSpecPtr> fields;
  std::vector<std::vector<std::string>> rows;
  std::int64_t seed = 0;

  std::vector<std::string> header() const;
  // {"record_name", "seed", "fields", "rows"}: rows as maps column -> cell.
  Json to_dict() const;
  // Header then rows, minimal quoting, `line_end` after every row.
  std::string to_csv(std::string_view line_end = "\r\n") const;
  // Writes beside `path` and renames into place, so a failed write never
  // leaves a half-written file or destroys an earlier one.
  void write_csv(const std::filesystem::path& path, std::string_view line_end = "\r\n") const;
};

// The rows of one record made one at a time, with the draws, in the order,
// that generate_from_record makes them: what a caller writes as it goes
// never grows with the row count (only a unique column remembers the
// values it gave).
class RowStream {
 public:
  // Keeps a reference to `record` (and so needs its tree alive). Raises
  // CopybookLayoutError: "<record>: record has no generatable fields (all
  // FILLER, REDEFINES, or empty)"; "<record>: no field named '<name>' to
  // keep unique (fields: ...)"; "<record>: field <column> holds only <n>
  // distinct values, fewer than the <rows> rows asked for" for a unique
  // column. A unique name that names an OCCURS field keeps each of its
  // columns unique.
  RowStream(const models::CobolDataItem& record, DataGeneratorOptions options);
  ~RowStream();
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;

  const std::string& record_name() const { return record_name_; }
  const std::vector<FieldSpecPtr>& fields() const { return fields_; }
  std::int64_t seed() const { return seed_; }
  std::vector<std::string> header() const;
  // The next row into `row` (replacing its cells); false once every row
  // asked for is made.
  bool next(std::vector<std::string>& row);

 private:
  DataGeneratorOptions options_;
  std::string record_name_;
  std::vector<FieldSpecPtr> fields_;
  std::int64_t seed_ = 0;
  std::unique_ptr<support::SeededRandom> rng_;
  std::unique_ptr<ValueFactory> factory_;
  std::vector<ValueFactory::NameHints> hints_;
  // Per field, the bounds of the table it is the OCCURS DEPENDING ON
  // object of: its count stays within them.
  std::vector<std::optional<CountBounds>> bounds_;
  // The table cells each row leaves empty past the count it holds.
  std::vector<DependingLink> links_;
  // The (length, text) field pairs of level-49 VARCHAR host variables: the
  // length cell holds the length of the text cell beside it.
  std::vector<std::pair<std::size_t, std::size_t>> varchar_pairs_;
  std::int64_t row_ = 0;
};

class CopybookDataGenerator {
 public:
  explicit CopybookDataGenerator(DataGeneratorOptions options = {}) : options(std::move(options)) {}

  GeneratedDataset generate_from_file(const std::filesystem::path& path,
                                      const std::optional<std::string>& record = std::nullopt);
  GeneratedDataset generate_from_source(const std::string& source,
                                        const std::string& filename = kDefaultCopybookName,
                                        const std::optional<std::string>& record = std::nullopt);
  GeneratedDataset generate_from_record(const models::CobolDataItem& record);

  // The record named `record` (any case), else the first; raises
  // CopybookLayoutError naming the records there are when none matches.
  static const models::CobolDataItem& _select_record(const CopybookRecords& records,
                                                     const std::optional<std::string>& record,
                                                     const std::string& filename);

  DataGeneratorOptions options;
};

}  // namespace korvane::generators::data
