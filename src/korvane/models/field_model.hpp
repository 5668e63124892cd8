#pragma once

// The DATA DIVISION model: PICTURE analysis and validation, OCCURS, data
// items with their storage sizes, level-88 condition names and level-66
// RENAMES items.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models {

// One run of identical PICTURE symbols after repeat factors are read: the
// symbol text ("CR"/"DB" for the two-letter symbols, otherwise one character
// as written) and how many positions it was repeated. Counts saturate at
// INT64_MAX, so PIC Z(2000000000) is one small run, not two billion entries.
struct PictureSymbolRun {
  std::string symbol;
  std::int64_t count = 0;
  bool operator==(const PictureSymbolRun&) const = default;
};

// The results of analysing one PICTURE string.
struct PictureAnalysis {
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> integer_digits;
  std::optional<std::int64_t> decimal_digits;
  std::optional<std::int64_t> total_digits;
  bool is_signed = false;
  bool has_scaling_factor = false;
  std::int64_t scaling_factor = 0;
  bool is_edited = false;
  bool is_numeric_edited = false;
  bool is_alphanumeric_edited = false;
  bool operator==(const PictureAnalysis&) const = default;
};

// Repeat factors of the PICTURE string read as runs (no per-position entry).
std::vector<PictureSymbolRun> expand_picture_runs(std::string_view pattern);

// The P positions of a PICTURE, counted after repeat factors: `left` when
// they stand before its digits (PPP9, VPP9: the value is below
// 10^-positions), else after them (9PP: a multiple of 10^positions).
// Zero positions without P.
struct PictureScaling {
  std::int64_t positions = 0;
  bool left = false;
  bool operator==(const PictureScaling&) const = default;
};
PictureScaling picture_scaling(std::string_view pattern);

// The size, digit counts, sign, scaling and editing category of a PICTURE.
// The pattern is read upper-cased, and positions are counted after repeat
// factors are expanded, so X(3)X(2) has 5 positions and s9(3)v99 is signed.
PictureAnalysis analyse_picture(std::string_view pattern);

// The category a PICTURE string gives its item, USAGE aside. Unknown for a
// string that is no legal picture of any category (no digit position in a
// numeric picture, X beside V, N beside 9, a symbol outside the set).
enum class PictureCategory {
  Unknown,
  Alphabetic,          // A only
  Alphanumeric,        // X, or A, X and 9 mixed
  AlphanumericEdited,  // A, X, 9 with B, 0 or /
  Numeric,             // 9 with S, V, P
  NumericEdited,       // 9, Z, *, +, -, $, CR, DB with B, 0, /, comma, point
  National,            // N only
  NationalEdited,      // N with B, 0 or /
  Dbcs,                // G, with B
  FloatingPoint,       // external floating point: mantissa E exponent
};

// The category of `pattern`, read case-blind with repeat counts skipped.
PictureCategory picture_category(std::string_view pattern);

// The rule violations of a PICTURE string as messages; empty when legal.
// The messages quote `shown` when given (the string as written, where
// `pattern` is the string as read), else `pattern`.
std::vector<std::string> validate_picture(const std::optional<std::string>& pattern,
                                          std::optional<std::string_view> shown = std::nullopt);

// analyse_picture in one pass without allocating, for the pictures nearly
// every program writes: legal ones in upper-case ASCII whose repeat counts
// are digit strings. False, leaving `out` alone, for any other string; the
// two functions above then give the analysis and the messages.
bool analyse_legal_picture(std::string_view pattern, PictureAnalysis& out);

// The "location" and "metadata" values of a node's serialised form.
Json location_json(const ASTNode& node);
Json metadata_json(const ASTNode& node);
void write_metadata(support::JsonSink& sink, const ASTNode& node);

class PictureClause : public ASTNode {
 public:
  PictureClause(std::string pattern, std::optional<SourceLocation> location);
  // `currency` is the currency symbol a CURRENCY SIGN clause declared: in
  // `pattern` it stands where "$" would, and counts as "$" does.
  PictureClause(std::string pattern, std::optional<SourceLocation> location, char32_t currency);
  // Under DECIMAL-POINT IS COMMA the period and the comma trade roles: the
  // pattern is analysed with the two swapped and kept as written.
  PictureClause(std::string pattern, std::optional<SourceLocation> location, char32_t currency,
                bool decimal_point_is_comma);
  ~PictureClause() override;

  std::string class_name() const override;
  Json to_dict() const override;
  void write_json(support::JsonSink& out) const override;

  // One entry per character position, "CR" and "DB" as one entry each; the
  // list stops at kMaxExpandedSymbols entries. The analysis itself counts
  // through expand_picture_runs and never materialises positions.
  static constexpr std::size_t kMaxExpandedSymbols = 1u << 16;
  static std::vector<std::string> _expand_symbols(std::string_view pattern);
  static bool _is_edited_pattern(std::string_view pattern);

  std::string pattern;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> integer_digits;
  std::optional<std::int64_t> decimal_digits;
  std::optional<std::int64_t> total_digits;
  bool is_signed = false;
  bool has_scaling_factor = false;
  std::int64_t scaling_factor = 0;
  bool is_edited = false;
  bool is_numeric_edited = false;
  bool is_alphanumeric_edited = false;
  bool is_valid = true;
  std::vector<std::string> validation_errors;
  // The program's DECIMAL-POINT IS COMMA setting; not serialised.
  bool decimal_point_is_comma = false;

  // `pattern` read with the period as its decimal point: the period and the
  // comma swapped under DECIMAL-POINT IS COMMA, as written otherwise. Code
  // that looks for the decimal point among a picture's symbols reads this.
  std::string period_pattern() const;

  // Both run once, from the constructor, unless analyse_legal_picture
  // answered for the pattern.
  void _parse_pattern();
  void _validate_pattern();
  void _apply_analysis(const PictureAnalysis& analysis);
  // The edited-picture counts of `pattern` into this clause's fields.
  void _parse_edited_pattern(std::string_view pattern_text);
};

class OccursClause : public ASTNode {
 public:
  explicit OccursClause(std::optional<SourceLocation> location);
  ~OccursClause() override;

  std::string class_name() const override;
  Json to_dict() const override;
  void write_json(support::JsonSink& out) const override;

  // The maximum: min_times when it equals max_times, otherwise max_times.
  std::optional<std::int64_t> times() const;
  void set_fixed_occurs(std::int64_t times);
  void set_variable_occurs(std::int64_t min_times, std::int64_t max_times,
                           std::string depending_on);
  void set_indexed_by(std::string index_name);
  void add_index_name(std::string index_name);
  void add_key_clause(std::string_view direction, const std::vector<std::string>& keys);

  struct KeyClause {
    std::string direction;  // upper-cased
    std::vector<std::string> keys;
  };

  std::optional<std::int64_t> min_times;
  std::optional<std::int64_t> max_times;
  std::optional<std::string> depending_on;
  // The OF/IN qualifiers of the DEPENDING ON object, as written, innermost
  // first; not serialised (depending_on keeps the base name).
  std::vector<std::string> depending_on_qualifiers;
  std::optional<std::string> indexed_by;
  std::vector<std::string> index_names;
  std::vector<KeyClause> key_clauses;
};

// The DB2 host types a SQL TYPE IS clause names, by the layout the SQL
// coprocessor gives them.
enum class SqlHostKind {
  Clob,           // CLOB(n), XML AS CLOB(n): 4-byte length, n bytes
  Blob,           // BLOB(n), XML AS BLOB(n): as CLOB
  Dbclob,         // DBCLOB(n), XML AS DBCLOB(n): 4-byte length, n DBCS characters
  Locator,        // CLOB-, BLOB-, DBCLOB-LOCATOR, RESULT-SET-LOCATOR VARYING,
                  // TABLE LIKE t AS LOCATOR: a 4-byte binary token
  FileReference,  // CLOB-FILE, BLOB-FILE, DBCLOB-FILE (XML AS too): 267 bytes
  Rowid,          // ROWID: 2-byte length, 40 bytes
  Binary,         // BINARY(n): n bytes
  Varbinary,      // VARBINARY(n): 2-byte length, n bytes
};

struct SqlHostType {
  SqlHostKind kind = SqlHostKind::Locator;
  std::int64_t length = 0;  // bytes (characters for DBCLOB); 0 for the fixed kinds
};

class ConditionNameItem;

class CobolDataItem : public ASTNode {
 public:
  CobolDataItem(std::string name, std::int64_t level, std::optional<SourceLocation> location);
  ~CobolDataItem() override;

  std::string class_name() const override;
  Json to_dict() const override;
  void write_json(support::JsonSink& out) const override;

  const std::optional<std::string>& initial_value() const { return value_clause; }
  void initial_value(std::optional<std::string> value) { value_clause = std::move(value); }

  void set_picture_clause(std::shared_ptr<PictureClause> picture);
  void set_usage(std::string usage);
  void set_value_clause(std::string value);
  void set_occurs_clause(std::shared_ptr<OccursClause> occurs);
  void set_redefines(std::string redefines_item);

  virtual bool is_group_item() const;
  virtual bool is_elementary_item() const;
  // Pointers into the tree this item belongs to (the item itself included
  // when it is elementary); fresh lists on every call.
  virtual std::vector<CobolDataItem*> get_elementary_items() const;
  std::vector<CobolDataItem*> get_all_children() const;
  // Storage size in bytes, saturating: the length RecordStorage gives one
  // occurrence within the item's record, times the OCCURS maximum.
  virtual std::int64_t calculate_size() const;
  // The SIGN clause that governs the item: its own, else the nearest
  // group's (a SIGN clause on a group applies to the signed numbers in it).
  std::optional<std::string> effective_sign_clause() const;
  // A signed number whose governing SIGN clause says SEPARATE: the sign
  // takes a byte of its own.
  bool has_separate_sign() const;

  std::string name;
  std::int64_t level = 0;
  std::shared_ptr<PictureClause> picture_clause;
  std::string usage = "DISPLAY";
  std::optional<std::string> value_clause;
  std::shared_ptr<OccursClause> occurs_clause;
  std::optional<std::string> redefines;
  bool is_filler = false;
  std::optional<std::string> sign_clause;
  bool synchronized = false;
  bool justified = false;
  bool blank_when_zero = false;
  bool is_external = false;
  bool is_global = false;
  // SQL TYPE IS ...: the DB2 host type as read, upper-cased with one blank
  // between words ("CLOB(1M)", "XML AS BLOB(20K)"); none for an ordinary
  // entry. Not serialised: the item's picture, usage and members say what
  // the SQL coprocessor makes of it.
  std::optional<std::string> sql_type;
  // The layout that type asks for, when it is one the coprocessor knows;
  // apply_sql_host_type gives it to the item.
  std::optional<SqlHostType> sql_host_type;
  // A member the SQL coprocessor declares under a SQL TYPE IS item (its
  // length and data fields): not written in the source, so no use of it
  // or lack of one is the programmer's. Not serialised.
  bool coprocessor_member = false;

 protected:
  bool has_data_children() const;
};

// The storage class a USAGE text names, read case-insensitively with its
// synonyms (COMP, BINARY, COMPUTATIONAL-4, PACKED-DECIMAL, COMP-3, ...).
enum class UsageKind { Display, Binary, Packed, Float4, Float8, Pointer, Index, Other };
UsageKind classify_usage(std::string_view usage);

// --- storage: the one size rule of the model, the dialect and the layouts ---------

// Bytes of one occurrence of an elementary item, by its USAGE (the item's
// usage text unless `usage_text` is given) and PICTURE, as IBM Enterprise
// COBOL allocates them: PROCEDURE-POINTER 8, POINTER, FUNCTION-POINTER,
// OBJECT REFERENCE, INDEX and COMP-1 4, COMP-2 8, packed digits/2+1, binary 2/4/8 by digit
// count, otherwise the PICTURE's size (0 without one), with a SIGN SEPARATE
// character, two bytes a position for national and DBCS items. Saturating.
std::int64_t elementary_storage_size(const CobolDataItem& item,
                                     std::optional<std::string_view> usage_text = std::nullopt);

// --- DB2 host variables declared with SQL TYPE IS: what the coprocessor declares ---

// Gives `item` what the SQL coprocessor declares in place of a SQL TYPE IS
// entry: a locator becomes PIC S9(9) COMP-5 and BINARY(n) PIC X(n); the
// others become groups of level-49 members named after the item (NAME-LENGTH
// and NAME-DATA for a LOB, NAME-LEN and NAME-TEXT for ROWID and VARBINARY,
// NAME-NAME-LENGTH, NAME-DATA-LENGTH, NAME-FILE-OPTIONS and NAME-NAME for a
// file reference), marked coprocessor_member. Call it before anything else
// is put under the item.
void apply_sql_host_type(CobolDataItem& item, const SqlHostType& type);

// The SQL communication area the coprocessor supplies for EXEC SQL INCLUDE
// SQLCA: the 136-byte record SQLCA with SQLCODE, SQLERRM, SQLERRD, SQLWARN0
// to SQLWARNA, SQLSTATE and the rest, every member marked
// coprocessor_member. A fresh tree on every call.
std::shared_ptr<CobolDataItem> coprocessor_sqlca();

// The boundary a SYNCHRONIZED elementary item is put on: binary 2 up to four
// digits, else 4 (eight-byte binary too); COMP-1, INDEX and pointers 4;
// COMP-2 8. 1 (no slack) for any other item, a group or an item without
// SYNCHRONIZED.
std::int64_t sync_boundary(const CobolDataItem& item);

// The data children storage is laid out from: data-item children whose
// level is not 77 (a level-77 entry nested under another stands alone).
std::vector<const CobolDataItem*> storage_children(const CobolDataItem& item);

// The record whose storage holds `item`: its outermost data-item ancestor,
// stopping at a level-77 item (laid out on its own).
const CobolDataItem& storage_record_of(const CobolDataItem& item);

// Whether the programs contained in the item's own see it: the item or a
// group above it is declared GLOBAL, or its record is described under an
// FD or SD that says GLOBAL.
bool is_global_item(const CobolDataItem& item);

// Groups nest at most this deep below a record; deeper entries are laid out
// as elementary.
inline constexpr int kMaxStorageDepth = 256;

// Where one data item lies in its record.
struct ItemStorage {
  std::int64_t offset = 0;     // from the start of the record, slack bytes counted
  std::int64_t length = 0;     // one occurrence, the slack ending a table's occurrence in
  std::int64_t alignment = 1;  // the strictest boundary a SYNCHRONIZED item inside asks for
};

// The byte layout of one record: each item's offset and length. Slack
// bytes put a SYNCHRONIZED item on its boundary counted from the start of
// the record (which is doubleword-aligned) and belong to the group holding
// the item; a table's occurrence ends with the slack that aligns the next;
// a REDEFINES entry overlays the slot of what it redefines, and the slot
// takes the longer of them; a table counts at its maximum (OCCURS
// DEPENDING ON included). Built in one walk; holds pointers into the tree.
class RecordStorage {
 public:
  explicit RecordStorage(const CobolDataItem& record);
  // Null for an item outside the record or below kMaxStorageDepth.
  const ItemStorage* find(const CobolDataItem& item) const;

 private:
  std::unordered_map<const CobolDataItem*, ItemStorage> _items;
};

class ConditionNameItem : public ASTNode {
 public:
  ConditionNameItem(std::string name, std::optional<SourceLocation> location);
  ~ConditionNameItem() override;

  std::string class_name() const override;
  Json to_dict() const override;
  void write_json(support::JsonSink& out) const override;

  // `quoted` for a string literal (stored, like every value, without its
  // delimiters) or a range whose high end is one.
  void add_value(std::string value, bool quoted = false);
  // The entries as value texts (condition_value_text): a string literal
  // that would read as a figurative constant or another form keeps its
  // delimiters, so 'SPACE' stays apart from SPACE.
  std::vector<std::string> value_texts() const;

  std::string name;
  std::vector<std::string> values;
  // Parallel to `values`: the entry was written as a string literal. An
  // entry without a flag reads as unquoted.
  std::vector<bool> quoted_values;
  // WHEN SET TO FALSE IS literal: the value SET ... TO FALSE moves, as a
  // value text (condition_value_text), so FALSE 'SPACE' stays apart from
  // FALSE SPACE.
  std::optional<std::string> false_value;
};

// A level-88 value as text for the readers of condition values: the
// content of a string literal stands bare unless it would read as something
// else (a figurative constant, an ALL phrase, a typed or quoted literal, a
// range end: 'SPACE', 'ALL "X"', 'X''41'''); then it keeps its delimiters,
// in double quotes with inner ones doubled. Any other value stands as it is.
std::string condition_value_text(std::string_view value, bool quoted);
// The content of a value text that condition_value_text (or the source)
// wrote in quotes; nullopt for a bare text.
std::optional<std::string> condition_literal_content(std::string_view text);

class RenamesItem : public ASTNode {
 public:
  RenamesItem(std::string name, std::string renames_from, std::optional<SourceLocation> location,
              std::optional<std::string> renames_through = std::nullopt);
  ~RenamesItem() override;

  std::string class_name() const override;
  Json to_dict() const override;
  void write_json(support::JsonSink& out) const override;

  std::string name;
  std::int64_t level = 66;
  std::string renames_from;
  std::optional<std::string> renames_through;
};

}  // namespace korvane::models
