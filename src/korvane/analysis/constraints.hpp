#pragma once

// Branch constraints: for every IF and EVALUATE of a program, the field
// conditions under which each arm is taken. The scenario planner solves
// them into field values; the fixture builders read the sequence
// constraints.
//
// Fields are reached through `ConstraintFieldLookup`, which the program
// layout index implements on the generator side, so this analysis depends
// on the program model alone. A `ConstraintField` is the analysis' view of
// a resolved field; the implementation may derive from it to carry its own
// record (the layout index's ResolvedField).
//
// Contract: a constraint is emitted only when a witness that satisfies it
// reaches the arm it guards; whatever cannot be expressed exactly (field
// against field, arithmetic, functions, unresolved or subscripted names,
// ordering on text, values a numeric field cannot hold) is recorded in
// `unsupported` instead, with "/ELSE" or "/WHEN#n" for the arm it concerns.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/analysis/constant_folding.hpp"
#include "korvane/analysis/program_flow/flow_models.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::analysis {

struct ConstraintField {
  virtual ~ConstraintField();
  std::string qualified_name;
  bool numeric = false;  // numeric, numeric-edited or float
  // Numeric-edited: a condition compares its characters, not a number
  // (ZZ9 holding 5 is "  5", which is not equal to 5, nor NUMERIC).
  bool edited = false;
  std::int64_t size = 0;  // characters in DISPLAY form
  std::vector<std::string> condition_values;
  // The OCCURS counts of the tables holding the field, outermost first (the
  // minimum of a variable table); empty for a field in no table or one
  // whose tables could not be read.
  std::vector<std::int64_t> occurs;
  // What the field holds when the run starts, by its VALUE clause: a text
  // (quotes removed, padded to `size` by the test that reads it) or a
  // number as written; none when it has no VALUE of its own or one that is
  // not a plain literal, SPACES or ZERO.
  std::optional<std::string> initial_value;
};
using ConstraintFieldPtr = std::shared_ptr<const ConstraintField>;

class ConstraintFieldLookup {
 public:
  virtual ~ConstraintFieldLookup();
  // The one elementary field a data name denotes (bare, OF/IN-qualified or
  // dotted; a level-88 name gives its field), else null.
  virtual ConstraintFieldPtr resolve(const std::string& name) = 0;
  // The values of a level-88 condition name, as texts (quotes removed), or
  // nothing when `name` is no condition name. `exact` is false when a range
  // is listed by its two ends only, so the list is not the whole condition.
  struct Condition {
    std::vector<std::string> values;
    bool exact = true;
    // When not exact: the single values, and each range not listed value
    // by value as its two ends.
    std::vector<std::string> singles;
    std::vector<std::pair<std::string, std::string>> ranges;
    // A condition name of a record that is a group: the record's name (its
    // values compare with the record's bytes, see group_fields); empty for
    // one of an elementary field.
    std::string group;
  };
  virtual std::optional<Condition> condition(const std::string& name) = 0;
  // The elementary fields of a group item whose texts, joined in order, are
  // exactly the group's bytes (alphanumeric DISPLAY fields only, no FILLER,
  // REDEFINES or OCCURS), else nothing.
  virtual std::vector<ConstraintFieldPtr> group_fields(const std::string& name) {
    (void)name;
    return {};
  }
  // The field layer that tells what code writes, under the same qualified
  // names; null when there is none (then every write between an enclosing
  // condition and a branch is taken as unbounded).
  virtual FieldLookup* write_lookup() { return nullptr; }
};

// The nine operators.
inline constexpr const char* kConstraintOps[] = {"eq", "ne",     "gt",         "ge",        "lt",
                                                 "le", "in_set", "not_in_set", "figurative"};

struct FieldConstraint {
  FieldConstraint() = default;
  FieldConstraint(ConstraintFieldPtr field, std::string op, std::vector<std::string> values,
                  std::string origin = "")
      : field(std::move(field)),
        op(std::move(op)),
        values(std::move(values)),
        origin(std::move(origin)) {}

  ConstraintFieldPtr field;
  std::string op;
  std::vector<std::string> values;
  bool negated = false;
  std::string origin;
  // A value picked to meet a class or ordering test on text, one of the
  // many that would: a clash with another test of the field says nothing
  // of whether the arm can be reached. Not part of the document.
  bool chosen_witness = false;
  // For such a value: the tests it was chosen for, so that they can be
  // settled again together with further tests of the field. Not part of
  // the document.
  std::shared_ptr<const std::vector<FieldConstraint>> settled_from;

  // {"field", "op", "values", "negated", "origin"}; field is its qualified
  // name, or null.
  Json to_dict() const;
};

// Whether `c` holds of its field holding `value` (a text, or a number as
// written); none when that cannot be told.
std::optional<bool> constraint_holds_value(const FieldConstraint& c, const std::string& value);

// Puts back the tests each chosen value of `conj` was picked for and
// settles them again together with the field's other tests there, so that
// the one value meets them all (a class or ordering test on the way to an
// arm beside the arm's own tests of the field). False, with `conj`
// unchanged, when no value meets them.
bool resettle_chosen_witnesses(std::vector<FieldConstraint>& conj);

// What a boundary site is: a file verb, a static or dynamic CALL, an
// EXEC SQL / CICS / DLI block, or an ACCEPT. Written as the enumerator's
// name ("READ", "DYNCALL", "DLI" ...).
enum class BoundaryCategory {
  READ,
  WRITE,
  REWRITE,
  OPEN,
  CLOSE,
  DELETE,
  START,
  UNLOCK,
  CALL,
  DYNCALL,
  SQL,
  CICS,
  DLI,
  ACCEPT
};
std::string_view boundary_category_value(BoundaryCategory category);

// A boundary as a sequence constraint names it: category, key, paragraph
// and line of the boundary site.
struct ConstraintBoundary {
  BoundaryCategory category = BoundaryCategory::READ;
  std::string key;
  std::optional<std::string> paragraph;
  std::optional<std::int64_t> line;
  std::string id() const { return std::string(boundary_category_value(category)) + ":" + key; }
};

struct SequenceConstraint {
  ConstraintBoundary boundary;
  std::optional<std::int64_t> length;
  std::string origin;
  // Not serialised: the loop stops only on what its body's READs and
  // other writes carry (an end-of-file flag, its FILE STATUS), never on a
  // counter or a VARYING item, so it reads its file to the end.
  bool to_end = true;

  // {"boundary", "length", "origin"}; boundary is its "CATEGORY:KEY" id.
  Json to_dict() const;
};

struct BranchConstraints {
  std::optional<std::int64_t> line;
  std::optional<std::int64_t> column;
  std::optional<std::string> parent_proc;
  std::string branch_id;
  // Arm id -> conjuncts, in insertion order.
  std::vector<std::pair<std::string, std::vector<FieldConstraint>>> arms;
  std::vector<std::string> unsupported;
  // Not serialised: the arm of the IF or EVALUATE this branch is nested in,
  // as (branch_id, "THEN" / "ELSE" / "WHEN_<k>" / "WHEN_OTHER"), none at the
  // top of its procedure. `opaque_guard`: some other conditional phrase
  // (AT END, a SEARCH WHEN, the body of a loop that may not run ...) holds
  // it, under a condition no arm states.
  std::optional<std::pair<std::string, std::string>> enclosing_arm;
  bool opaque_guard = false;
  // Not serialised: the other base arm ids of the enclosing EVALUATE whose
  // WHEN phrases run this branch too (WHEN 1 WHEN 2 share what follows).
  std::vector<std::string> enclosing_shared;
  // Not serialised: no run gets to the branch: it stands in the body of a
  // loop whose first test surely ends it (PERFORM 0 TIMES, an UNTIL that
  // holds on the values the run starts with), or at the top of a paragraph
  // that only such loops perform.
  bool never_runs = false;
  // Not serialised: a statement of its paragraph before it may leave the
  // paragraph from a phrase whose outcome the program's own data decides
  // (an EXIT PARAGRAPH in an ON SIZE ERROR ...): no row shows that the run
  // gets here.
  bool behind_unsteered_exit = false;
  // Not serialised: the branch stands in a phrase whose outcome the
  // program's own data decides (ON SIZE ERROR, ON OVERFLOW, INVALID KEY, a
  // SEARCH's AT END or WHEN, a CALL's ON EXCEPTION, or their NOT forms):
  // no row steers the run into it.
  bool in_unsteered_phrase = false;
  // Not serialised: one entry per IF or EVALUATE before this branch in the
  // lists around it (up to its paragraph) of which some arm may leave the
  // paragraph (a GO TO, EXIT PARAGRAPH, STOP RUN ..., or a NEXT SENTENCE
  // that skips this branch's sentence). `stays`: the arms of it that do
  // not, as (branch_id, base arm id); a run gets here only through one arm
  // of each entry (none: every arm may leave). `written`: what may be
  // written from that branch's test (its arms included) to this one's.
  struct PastLeave {
    std::vector<std::pair<std::string, std::string>> stays;
    WrittenFields written;
  };
  std::vector<PastLeave> past_leaves;
  // Not serialised: for an EVALUATE without WHEN OTHER, the parts of the
  // condition that no WHEN matches (its implicit other arm, which
  // past_leaves names WHEN_OTHER); none when that cannot be stated, no part
  // when it can never hold.
  std::optional<std::vector<std::vector<FieldConstraint>>> implicit_other;
  // Not serialised: what code run after the enclosing branch's test and
  // before this branch's own may write (a PERFORM, MOVE, READ ... in the
  // arm before it); a value tested here then need not be the one tested
  // there.
  WrittenFields written_since_enclosing;
  // Not serialised, for a branch at the top of its procedure (no enclosing
  // arm, no other guard): the ways a run surely performs the procedure and
  // reaches this branch (a loop PERFORM counts when its first turn surely
  // runs, with what that turn sees). `arm` none: every run that gets this
  // far from the entry; else an arm whose taking performs the procedure, as
  // (branch_id, base arm id). `written`: what may change after that arm's
  // test and before this branch's.
  struct Performer {
    std::optional<std::pair<std::string, std::string>> arm;
    WrittenFields written;
    // False when the run may jump off or end on the way before a PERFORM
    // that takes it on (a GO TO or STOP RUN under an IF before the
    // PERFORM): taking the way does not take the run there.
    bool sure = true;
  };
  std::vector<Performer> performed_from;
  // Not serialised, for a branch at the top of its procedure: the way on
  // into its paragraph from the end of the paragraph before it in a
  // performed range (or from the entry), when that one may leave on some
  // arm. `leaves`: the branches of the paragraph before that a run falling
  // in passed through a staying arm each, with what may be written from
  // each to that paragraph's end; `ways`: the ways into the paragraph
  // before, with what may be written from there to this branch's test.
  struct FallIn {
    std::vector<PastLeave> leaves;
    std::vector<Performer> ways;
  };
  std::optional<FallIn> fall_in;
  // Not serialised, for a branch at the top of its procedure: per field it
  // tests, the ways through the IF or EVALUATE before it in its paragraph
  // (the last statement there that may write the field) on which a MOVE of
  // a literal or a SET of a condition name TO TRUE is the last write to the
  // field, nothing after it on the way writes the field, and nothing on the
  // way from that statement's test to this one may leave the paragraph. A
  // run through such an arm comes here with the field holding `value` (a
  // text, or a number as written), whatever the field held before.
  struct SetOnWay {
    std::string branch_id;
    std::string arm;  // base arm id of that branch (or of one nested in it)
    std::string value;
  };
  std::map<std::string, std::vector<SetOnWay>> set_before;
  // Not serialised, per field it tests: the last statement before the
  // test in its paragraph that may write the field (nothing after it there
  // writing it or leaving) is a READ of the next record, the only READ of
  // its file, and the field holds `at_end` when that READ meets the end of
  // the file and `otherwise` when its first run hands out a record: its AT
  // END sets a literal, and its NOT AT END another (or leaves the field at
  // its VALUE, which every other write of the program sets again); or the
  // field is the file's FILE STATUS. A run given no records of the file
  // comes here with `at_end` first, one given some with `otherwise`.
  struct ReadEnd {
    ConstraintBoundary boundary;
    std::string at_end;
    std::string otherwise;
    bool file_status = false;  // the field is the file's FILE STATUS
  };
  std::map<std::string, ReadEnd> read_end_before;
  // Not serialised, for a branch at the top of its procedure: per field it
  // tests, the field a MOVE just before it in its paragraph (the last
  // statement there that may write the tested field) copies into it
  // unchanged; `written_in_paragraph` and `performed_from` cover that
  // field too.
  std::map<std::string, ConstraintFieldPtr> copied_from;
  // Whether `performed_from` was worked out (a report built by hand leaves
  // it unknown: nothing then restricts where the branch's arms go).
  bool performers_known = false;
  // For a branch at the top of its procedure: what the statements before
  // it in its paragraph may write, on every way in, known or not (none
  // when not worked out).
  std::optional<WrittenFields> written_in_paragraph;

  const std::vector<FieldConstraint>* arm(const std::string& id) const;
  std::vector<FieldConstraint>& add_arm(const std::string& id);
  // {"branch_id", "parent_proc", "line", "column", "arms", "unsupported"}
  Json to_dict() const;
};

struct ConstraintReport {
  std::vector<BranchConstraints> branches;
  std::vector<SequenceConstraint> sequences;
  // Not serialised: per paragraph node, the ways a run surely gets to its
  // start, each an arm that performs it as (branch_id, base arm id), or
  // none for the run itself from the entry. A paragraph performed only in
  // loops, after AT END or from code that cannot be bounded has no entry;
  // so has every paragraph when the writes could not be scanned.
  std::map<const korvane::ASTNode*, std::vector<std::optional<std::pair<std::string, std::string>>>>
      paragraph_ways;
  // Not serialised: the paragraphs a run may enter more than once (two
  // PERFORMs of them, a loop, a jump to them, a paragraph performing them
  // that repeats ...), so that a statement there may run more than once.
  // `repeats_known` is false when that could not be worked out: then any
  // paragraph may repeat.
  std::set<const korvane::ASTNode*> repeated_paragraphs;
  bool repeats_known = false;
  // Not serialised: some loop counts as surely entered only because every
  // input file hands out `ConstraintBoundaries::rows` records, so that a
  // READ before it meets no end of file: a run given fewer records may not
  // enter it.
  bool rows_assumed = false;
  // {"branches", "sequences"}
  Json to_dict() const;
};

// The boundary sites the extractor reads for READ-driven loops; optional.
// `rows`: the records every input file hands out in the runs the report is
// for, when the caller knows it.
struct ConstraintBoundaries {
  std::vector<ConstraintBoundary> boundaries;
  std::optional<std::int64_t> rows;
};

// The IF and EVALUATE arms a statement lies in, innermost first, up to its
// paragraph or section: each as (that IF or EVALUATE, base arm id "THEN",
// "ELSE", "WHEN_<k>" or "WHEN_OTHER", numbered as the branch's arms are).
// `opaque`: another conditional phrase (AT END, a SEARCH WHEN, a loop body
// ...) holds it on the way. `complete` is false when an arm around it
// could not be told: more conditions than `arms` may guard it.
// `shared`, one entry per arm: the other base arm ids of the same EVALUATE
// that run the same statements (WHEN 1 WHEN 2 share what follows WHEN 2).
struct ArmsAround {
  std::vector<std::pair<const korvane::ASTNode*, std::string>> arms;
  std::vector<std::vector<std::string>> shared;
  bool opaque = false;
  bool complete = true;
};
ArmsAround arms_around(const korvane::ASTNode& stmt);

class ConstraintExtractor {
 public:
  // `flow`, when given, is the program's flow report (a caller that needs
  // it as well analyses the program once); otherwise one is made.
  ConstraintReport extract(const models::CobolProgram& program, ConstraintFieldLookup& index,
                           const ConstraintBoundaries* boundary_report = nullptr,
                           const program_flow::ProgramFlowReport* flow = nullptr) const;
};

}  // namespace korvane::analysis
