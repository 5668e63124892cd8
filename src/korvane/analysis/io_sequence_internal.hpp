#pragma once

// The verb table and the loop values the I/O order checker's sources share.
// Only the io_sequence module's sources and its tests include this header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvane/analysis/io_sequence.hpp"
#include "korvane/models/statements/control.hpp"

namespace korvane::analysis {

// Verb ("READ", "WRITE", ...) -> its kind of use before OPEN; READ_BEFORE_OPEN
// for a verb the table lacks.
IOViolationKind _op_to_violation(std::string_view verb);

// The values that decide whether a PERFORM ... UNTIL goes round again: per
// data name its condition tests, what a path surely gave it (the literal of
// a MOVE, a condition name SET TO TRUE and the first value of that condition
// in its item). Only WORKING-STORAGE and
// LOCAL-STORAGE items that one entry bears, outside EXTERNAL and GLOBAL
// records, are followed: nothing but this program's own statements writes
// them. A write anywhere in a record forgets what the path knew of its
// items; a write to a LINKAGE item (it may share storage with one) or to a
// name no entry bears forgets all.
class IOSequenceAnalyzer::LoopValues {
 public:
  explicit LoopValues(const models::CobolProgram& program);

  // Follows the names the UNTIL condition of `perform` tests from here on.
  void watch(const models::statements::PerformStatement& perform);
  // How many names are followed: apply() keeps more once it grows.
  std::size_t followed_count() const { return watched_.size(); }
  // What `statement` does to the values `state` holds.
  void apply(const korvane::ASTNode& statement, FileState& state);
  // The UNTIL condition of `perform` surely holds in `state`: the loop does
  // not go round again there. False for any other loop.
  bool done(const models::statements::PerformStatement& perform, const FileState& state) const;
  // Whether the condition of `perform` surely holds (true) or surely fails
  // (false) in `state`; none when that cannot be told.
  std::optional<bool> value_of(const korvane::ASTNode* condition, const FileState& state) const;
  // Whether the body of `perform` surely runs (true), surely does not
  // (false), or may run no time, in `state`: a TIMES count, or an UNTIL
  // condition tested before the first round.
  std::optional<bool> runs(const models::statements::PerformStatement& perform,
                           const FileState& state) const;
  // Follows the names the loops of `procedure` test from its start, each
  // holding its VALUE there: for a program that runs from its first
  // statement with its storage as the DATA DIVISION gives it.
  void seed(const korvane::ASTNode& procedure, FileState& state);
  // Follows the items an IF or EVALUATE on a FILE STATUS item gives a
  // literal in one of its arms (an error flag): a later test of such an
  // item tells which arm ran where the paths that left it alone hold a
  // value known to differ.
  void watch_status_flags(const korvane::ASTNode& procedure);
  // A round of `perform` begins in `state` with its UNTIL condition false
  // (`known_false`; a first round WITH TEST AFTER is not known so): marks
  // what the condition tests as not written since.
  void begin_round(const korvane::ASTNode& perform, bool known_false, FileState& state) const;
  // The UNTIL condition of `perform` is surely false where `arm` of the
  // IF `branch` begins: the ELSE of an IF on that very condition, or the
  // THEN of an IF on NOT that condition.
  static bool false_in_arm(const models::statements::PerformStatement& perform,
                           const korvane::ASTNode& branch,
                           const models::statements::StatementList* arm);
  // Drops the marks of `perform`'s rounds from `state`.
  static void end_loop(const korvane::ASTNode& perform, FileState& state);
  // The UNTIL condition of `perform` is surely still false in `state`:
  // it tests only items (and literals) this path has not written since a
  // round began with it false.
  bool still_fails(const korvane::ASTNode& perform, const FileState& state) const;

  // An I/O statement on `files` ran: it set their FILE STATUS items, which
  // now tell of its OPEN (`opened`) or of no OPEN.
  // Any other I/O statement gives `normal` its ordinary outcomes (none:
  // a CLOSE).
  void io_done(const std::vector<std::string>& files, bool opened,
               const std::set<std::string>* normal, FileState& state);
  // Whether `condition` tests an item a called program may have written:
  // one this program does not follow (GLOBAL, EXTERNAL, LINKAGE, a part
  // of one, an expression) or one of `passed`.
  bool tests_called_items(const korvane::ASTNode* condition,
                          const std::set<std::string>& passed) const;
  // The FILE STATUS item of `file` (upper case), or none.
  std::optional<std::string> status_item(std::string_view file) const;
  // An I/O statement on `file` did its work, as in an ordinary run: its
  // FILE STATUS item holds 00.
  void succeeded(const std::string& file, FileState& state) const;
  // Whether `arm` of branch `node` (an IF or EVALUATE; null for the path
  // on which no WHEN runs) surely does not run where the FILE STATUS item
  // `status` holds `value`.
  bool rules_out(const korvane::ASTNode& node, const models::statements::StatementList* arm,
                 const std::string& status, std::string_view value) const;

 private:
  struct Item {
    std::size_t record = 0;  // the 01/77 entry it lies in, redefinitions joined
    bool followed = false;   // its values are followed
    bool linkage = false;
    bool condition = false;  // a level-88 name
    bool text = false;       // alphanumeric: a text literal fits by length
    bool number = false;     // numeric: a literal fits by its digits
    std::int64_t size = 0;
    std::int64_t integer_digits = 0;
    std::int64_t decimal_digits = 0;
    bool is_signed = false;
    // A level-88 name: the item it tests (upper case, "" when that item is
    // not followed), the values of its VALUE clause as value texts (each end
    // of a range), and the one SET TO TRUE moves (its first literal).
    std::string parent;
    std::vector<std::string> values;
    // Its VALUE clause holds a THRU range, or a value `values` lacks.
    bool range = false;
    std::optional<std::string> first_value;
    // What its VALUE clause gives it, as a literal's value text.
    std::optional<std::string> initial;
  };
  struct Effect {
    std::vector<std::size_t> records;                         // written
    bool any = false;                                         // may write any record
    std::vector<std::pair<std::string, std::string>> values;  // name -> value given
    std::vector<std::string> statuses;                        // FILE STATUS items written
  };
  const Effect& effect_of(const korvane::ASTNode& statement);
  // Reads the files and items of `program` (only its GLOBAL items when it
  // is not `own_program`), numbering their records from `records` on;
  // `files` holds the names of the files read so far, which hide others.
  void scan(const models::CobolProgram& program, bool own_program, std::size_t& records,
            std::set<std::string>& files);
  // Whether `condition` (or an EVALUATE subject) names a FILE STATUS item,
  // a part of one or one of its condition names.
  bool tests_status(const korvane::ASTNode* condition) const;
  bool names_status(std::string_view text) const;
  // The one followed item of that name, or null.
  const Item* followed(std::string_view upper_name) const;
  // The followed item a condition name tests, when it holds text or a
  // number; else null.
  const Item* followed_parent(const Item& condition) const;
  // The value a MOVE of `literal` leaves in `item`, or none when it may not
  // keep the literal whole.
  std::optional<std::string> fitted(const Item& item, std::string_view literal) const;
  std::optional<bool> value_in(const korvane::ASTNode* condition, const FileState& state,
                               int depth) const;
  // Forgets what `state` knew of the items of `records`.
  void forget(const std::vector<std::size_t>& records, FileState& state) const;
  // The characters an operand holds where the FILE STATUS item `status`
  // holds `held_`: the item, a part of it (a subordinate item, a reference
  // modification), a literal, SPACE or ZERO (`width` long); none when it
  // is anything else.
  std::optional<std::string> value_held(std::string_view operand, const std::string& status,
                                        std::size_t width) const;
  std::optional<bool> compares_held(std::string_view left, std::string_view op,
                                    std::string_view right, const std::string& status) const;
  std::optional<bool> condition_held(std::string_view name, const std::string& status) const;
  // Whether `condition` holds where `status` holds `held_`; none when that
  // depends on anything else.
  std::optional<bool> holds_held(const korvane::ASTNode* condition, const std::string& status,
                                 int depth) const;
  // The same for a WHEN phrase of a one-subject EVALUATE.
  std::optional<bool> selects_held(const models::statements::EvaluateStatement& evaluate,
                                   const models::statements::WhenClause& when,
                                   const std::string& status) const;

  std::unordered_map<std::string, std::vector<Item>> items_;
  std::set<std::string> watched_;
  // Per PERFORM ... UNTIL, the followed names its condition tests; none
  // when it tests anything else (an expression, a subscripted or unfollowed
  // item).
  std::unordered_map<const korvane::ASTNode*, std::optional<std::vector<std::string>>> tested_;
  std::unordered_map<const korvane::ASTNode*, Effect> effects_;
  // Per file (upper case), its FILE STATUS item; per FILE STATUS item and
  // each item directly under it, the status item, and where the part lies
  // in it and how long it is (0: not known).
  std::unordered_map<std::string, std::string> file_status_;
  struct StatusPart {
    std::string status;
    std::size_t offset = 0;
    std::size_t size = 2;
    bool number = false;  // a numeric item: compared by value
    bool whole = false;   // an item a status test was copied into: all of it
  };
  std::unordered_map<std::string, StatusPart> status_parts_;
  mutable std::unordered_map<std::string, StatusPart> copy_parts_;
  // The part of `status` an operand names: of a FILE STATUS item, or, where
  // `status` is an item a status test was copied into, that whole item.
  const StatusPart* part_named(const std::string& name, const std::string& status) const;
  // Per name of a FILE STATUS item, of an item under it or of a group that
  // holds it: the status items a write to it changes.
  std::unordered_map<std::string, std::vector<std::string>> status_writes_;
  // The value of the status item rules_out() asks about.
  mutable std::string held_;
};

}  // namespace korvane::analysis
