#pragma once

// Copybook expansion: every COPY statement replaced by the expanded text of
// the copybook it names, with REPLACING applied and nesting, cycle and size
// limits enforced; copybook files decoded by detected or configured
// encoding and kept in a process-wide cache; fixed-format lines re-fitted
// to the 72-column area.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/preprocess/conditional_compilation.hpp"
#include "korvane/preprocess/copybook_errors.hpp"
#include "korvane/preprocess/path_resolver.hpp"
#include "korvane/support/json.hpp"

namespace korvane::preprocess {

inline constexpr std::int64_t MAX_COPYBOOK_SIZE_BYTES = 10 * 1024 * 1024;
inline constexpr std::int64_t MAX_TOTAL_EXPANSION_BYTES = 100 * 1024 * 1024;

class NestingDepthError : public CopybookError {
 public:
  NestingDepthError(int depth, int limit);
  ~NestingDepthError() override;
  int depth;
  int limit;
};

class CircularReferenceError : public CopybookError {
 public:
  explicit CircularReferenceError(std::vector<std::string> chain);
  ~CircularReferenceError() override;
  std::vector<std::string> chain;
};

class TotalExpansionSizeExceededError : public CopybookError {
 public:
  TotalExpansionSizeExceededError(std::int64_t total, std::int64_t limit);
  ~TotalExpansionSizeExceededError() override;
  std::int64_t total;
  std::int64_t limit;
};

struct ExpansionStatistics {
  std::int64_t file_count = 0;
  std::int64_t total_bytes_processed = 0;
  double parse_time_ms = 0.0;
  std::int64_t total_lines = 0;
  std::vector<std::string> warnings;
};

// Where one line of the expanded text came from: `line` is the line of the
// main text (for copybook text, the line of the COPY statement that brought
// it in); `copybook` indexes included_copybooks for copybook text (-1 for
// the main text) and `copybook_line` is the line in that copybook.
struct ExpandedLineOrigin {
  int line = 0;
  int copybook = -1;
  int copybook_line = 0;
};

struct CopybookExpansion {
  std::string expanded_source;
  // One entry per line of expanded_source, in order.
  std::vector<ExpandedLineOrigin> line_origins;
  std::vector<std::string> included_copybooks;
  int max_depth_reached = 0;
  // Present only when source locations were asked to be preserved.
  std::optional<Json> source_location_map;
  ExpansionStatistics statistics;
  // Set only under ExpansionOptions::go_on_past_missing_copybooks: the error
  // naming every copybook not found, the expansion above lacking their text.
  std::optional<CopybookNotFoundError> missing_copybooks;

  Json to_dict() const;
  // The members of that form, into an object the caller has opened.
  void write_members(support::JsonSink& out) const;
};

struct ExpansionOptions {
  int max_nesting_depth = 100;
  bool preserve_source_locations = false;
  bool validate_content = true;
  bool validate_levels = false;
  // Conditional compilation of the main text and of every copybook.
  bool process_conditionals = false;
  // When given, the warnings of the main text's own directives go here
  // instead of to the statistics (a caller that reports them itself).
  std::vector<std::string>* main_conditional_warnings = nullptr;
  Definitions defined_symbols;
  std::int64_t max_file_size = MAX_COPYBOOK_SIZE_BYTES;
  std::int64_t max_total_size = MAX_TOTAL_EXPANSION_BYTES;
  // Encoding of every copybook file; unset means detected per file.
  std::optional<std::string> encoding;
  // "replace" or "strict".
  std::string encoding_errors = "replace";
  // Free-format text keeps its columns: no sequence-area stripping, comment
  // line removal or re-padding, for the main text and the copybooks alike.
  bool free_form = false;
  // With free_form: the text comes out free format throughout, one line for
  // each line read. Lines read in fixed format (a copybook copied where
  // fixed format is in force, the text after a >>SOURCE FORMAT FIXED) are
  // written as free-format lines, and >>SOURCE directive lines are emptied,
  // so the text reads as free format with no directive.
  bool free_layout_throughout = false;
  // A resolver kept across expansions; its own limits then apply.
  PathResolver* lib_finder = nullptr;
  // The main text's file, as a missing copybook's COPY in it is reported.
  std::string source_name = "<main>";
  // A copybook not found leaves its COPY statement out and the expansion
  // goes on, the error that names them all kept in the result's
  // missing_copybooks instead of thrown: the rest of the program is read.
  bool go_on_past_missing_copybooks = false;
};

// --- Reading copybook files -------------------------------------------------

// Names the encoding of a file from its first 64 KiB: "utf-8-sig",
// "utf-16", "utf-8", "ascii" or "cp037". Throws EncodingError when the file
// cannot be read.
std::string detect_encoding(const std::string& file_path);

// Decodes `content` with the named encoding (any code page the converters
// know; "utf-8-sig" drops a leading byte-order mark). `errors` "replace"
// substitutes U+FFFD and reports the loss in `warnings`; an unknown name is
// then reported there and the bytes are read as ASCII. "strict" throws
// EncodingError instead. Any other policy throws std::invalid_argument.
std::string convert_to_utf8(std::string_view content, const std::string& detected_encoding,
                            const std::string& source_label = "<content>",
                            std::vector<std::string>* warnings = nullptr,
                            const std::string& errors = "replace");

// Reads and decodes a whole file; the encoding is detected unless given.
std::string read_file_with_encoding(
    const std::string& file_path,
    const std::optional<std::string>& encoding_override = std::nullopt,
    std::vector<std::string>* warnings = nullptr, const std::string& encoding_errors = "replace");

// The process-wide cache of decoded copybook files (least recently used
// entries go first).
struct FileCacheStats {
  std::int64_t size = 0;
  std::int64_t max_size = 0;
  std::int64_t hits = 0;
  std::int64_t misses = 0;
  std::int64_t evictions = 0;
  Json to_dict() const;
};
void clear_file_cache();
// Throws std::invalid_argument below 1.
void set_file_cache_size(std::int64_t max_entries);
FileCacheStats get_file_cache_stats();

// --- Expansion -----------------------------------------------------------------

CopybookExpansion expand_copybooks(std::string_view source_code,
                                   const std::vector<std::string>& copybook_paths,
                                   const ExpansionOptions& options = {});

// The line fitting the expansion applies to each re-padded fixed-format line
// of an inserted copybook; the expansion's fuzz target drives it directly.
namespace include_engine_detail {

// Brings one re-padded fixed-format line inside 72 columns: blank runs
// outside literals are shortened, rightmost first; failing that the line is
// broken at safe blanks and carried on lines starting in column 12. A
// debugging line (indicator D) keeps its indicator on the carried lines.
std::vector<std::string> fit_fixed_format_width(std::string_view line);

}  // namespace include_engine_detail

}  // namespace korvane::preprocess
