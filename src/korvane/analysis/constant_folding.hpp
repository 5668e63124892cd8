#pragma once

// Constant folding: walks a program forward from its entry paragraph along
// the one straight path that needs no run-time decision, follows plain
// PERFORMs like subroutine calls, folds MOVE, ADD, SUBTRACT, MULTIPLY,
// DIVIDE and COMPUTE exactly, and forgets every field that code it does not
// execute could write. The entry paragraph falls through into the ones
// after it as the run does. A plain GO TO (one target, no ALTER in the
// program, no PERFORM open, or one to a later paragraph of the performed
// range) is followed, and a jump out of code the walk does not take is met
// again at the paragraph it lands on, where only the values both ways
// agree on stay known. A plain GO TO back met a second time closes a loop:
// what its paragraphs write is forgotten and the walk goes on where the
// jumps out of it land; one with DEPENDING ON ends the walk. PERFORM n
// TIMES with a known small count runs its body n times; a VARYING loop
// leaves its field at the value that ends it, when the body leaves it to
// the loop. Fields that USE procedures (DECLARATIVES) or
// other programs may write are never claimed. The result is, for every
// field a DISPLAY or WRITE on that path showed, the value it certainly holds
// when the walk ends. A value is exact by construction or absent: nothing is
// ever approximated, and a quotient is kept only when the compiler's
// intermediate result (decimal places of the statement's operands and
// receivers) holds it whole. A ROUNDED receiver takes the result rounded by
// its mode where both compilers round it alike. A MOVE into a group (or
// into a part of a text field at literal places) moves bytes: each field
// under it reads the bytes at its place in the record's layout.
//
// Fields are reached through `FieldLookup`, which the program layout index
// implements (generators/data/fold_lookup), so this analysis depends on the
// program model alone.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/models/program.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/decimal.hpp"
#include "korvane/support/json.hpp"

namespace korvane::analysis {

// The number a numeric literal writes ("12", "-1.5", and "12,5", the form
// a program declaring DECIMAL-POINT IS COMMA writes 12.5 in); null for any
// other text.
std::optional<support::Decimal> numeric_literal_value(std::string_view text);

// The kind of value a field can hold: a number, a text, or neither
// (numeric-edited, floating point, pointers ...: writing one forgets it).
enum class FoldCategory { Numeric, Text, Other };

// What folding reads of one elementary field.
struct FoldField {
  std::string qualified_name;  // the unique key of the field
  FoldCategory category = FoldCategory::Other;
  std::int64_t size = 0;  // character positions of the field; <= 0: no limit
  std::int64_t integer_digits = 0;
  std::int64_t decimal_digits = 0;
  bool is_signed = false;
  // JUSTIFIED RIGHT: a shorter text is aligned right, a longer one loses
  // its leftmost characters.
  bool justified_right = false;
  // Binary storage (COMP, BINARY, COMP-4, COMP-5): whether a number moved
  // in loses the digits its PICTURE has no room for depends on the
  // compiler's TRUNC option, so such a move is never claimed.
  bool binary = false;
  // NATIONAL: each character position takes two bytes of storage, and a
  // text moved in keeps as many bytes of its UTF-8 form.
  bool national = false;
  // A number in DISPLAY digits with its sign, if it has one, over a digit
  // (not SEPARATE): a character '0' in every byte reads as zero.
  bool zoned = false;
  // An edited item (numeric-edited, a number with BLANK WHEN ZERO, or
  // alphanumeric-edited) in DISPLAY form: its PICTURE, one character per
  // symbol, CR written 'C' and DB 'D'; empty for any other item, and for
  // one the fold does not edit (a currency sign other than $, DECIMAL-POINT
  // IS COMMA, scaling positions). A value moved in is held as the
  // characters the editing gives.
  std::string edit_symbols{};
  bool numeric_edited = false;  // else alphanumeric-edited
  bool blank_when_zero = false;
  // The item's own VALUE clause, which INITIALIZE ... TO VALUE moves in:
  // None where it has none, Literal where `value_literal` holds it as
  // written (a literal or a figurative constant), Unknown where the value
  // is not read (a VALUE clause of a group around it, an item outside
  // WORKING-STORAGE and LOCAL-STORAGE).
  enum class InitialValue { None, Literal, Unknown };
  InitialValue initial = InitialValue::None;
  std::string value_literal{};
};

// The bytes of storage a text field holds: its character positions, twice
// that for a NATIONAL item; <= 0: no limit.
inline std::int64_t text_capacity(const FoldField& field) {
  return field.size > 0 && field.national ? field.size * 2 : field.size;
}

// An elementary field under a group and the bytes of the group it holds.
struct GroupPiece {
  FoldField field;
  std::int64_t offset = 0;  // from the group's first byte
  std::int64_t length = 0;
};

// A group item's bytes and the elementary fields at known places in them.
struct GroupLayout {
  std::int64_t size = 0;
  std::vector<GroupPiece> pieces;
};

// The bytes of one item, a table entry with constant subscripts too, as
// INITIALIZE writes them.
struct SpanLayout {
  std::int64_t size = 0;
  // Every occurrence of every elementary item INITIALIZE writes through the
  // item (itself when elementary; none that is a FILLER or under a
  // REDEFINES), offsets from the item's first byte.
  std::vector<GroupPiece> written;
  bool filler = false;  // a FILLER item lies under the item
  // Every elementary field outside a table that shares bytes with the item,
  // offsets from the item's first byte (below zero, or running past its
  // end, where the field covers more than the item).
  std::vector<GroupPiece> views;
};

// An item under a group, for the statements that write a group's items by
// name (INITIALIZE, MOVE CORRESPONDING).
struct GroupMember {
  std::string qualified_name;
  // Upper-case names from the item under the group down to this one.
  std::vector<std::string> path;
  bool elementary = false;
  // Named, at a known place, and neither it nor a group between it and the
  // group is a FILLER, has REDEFINES or OCCURS, or is a RENAMES entry.
  bool plain = false;
  // The field of a plain elementary member.
  std::optional<FoldField> field;
};

// The field layer folding needs. Lookups never raise.
class FieldLookup {
 public:
  virtual ~FieldLookup();
  // The one elementary field a data name denotes (bare, OF/IN-qualified or
  // dotted; a level-88 name gives its field), else nothing.
  virtual std::optional<FoldField> resolve(const std::string& name) = 0;
  // The qualified names of every elementary field whose storage a write
  // through `name` can change: the field itself, the fields under a group
  // or record, and every field sharing bytes with it through REDEFINES or a
  // shared record area. Subscripts and reference modification are ignored
  // (the whole table counts). Empty when the name denotes no data item.
  virtual std::vector<std::string> overlapped_fields(const std::string& name) = 0;
  // The qualified names of every elementary field of the records of a file
  // (its record area), for READ.
  virtual std::vector<std::string> file_record_fields(const std::string& file_name) = 0;
  // The qualified names of every elementary field whose storage code
  // outside this program's own statements may change at any time: EXTERNAL
  // items (other programs of the run unit), GLOBAL items when the program
  // contains programs. Folding never claims them.
  virtual std::vector<std::string> outside_written_fields() = 0;
  // The qualified names of the FILE STATUS field of a file, or of the file
  // a record named `name` belongs to: every input-output statement on the
  // file writes it. Empty when there is none (or the lookup cannot tell).
  virtual std::vector<std::string> file_status_fields(const std::string& name) {
    (void)name;
    return {};
  }
  // The qualified names of every elementary field whose storage belongs to
  // the program's caller (the LINKAGE SECTION): a program this one CALLs
  // may reach that storage and change it.
  virtual std::vector<std::string> caller_storage_fields() { return {}; }
  // The qualified names of the elementary fields of EXTERNAL items: any
  // program of the run unit that declares them may write them.
  virtual std::vector<std::string> external_fields() { return {}; }
  // The qualified names of the elementary fields of other records a write
  // through `name` may reach because a caller may pass the same storage
  // (or overlapping storage) for both: the other parameters of the
  // program's USING lists, when `name` lies in one. Folding forgets them;
  // the written-field scan does not, as a fixture harness passes each
  // argument its own storage.
  virtual std::vector<std::string> aliased_fields(const std::string& name) {
    (void)name;
    return {};
  }
  // The elementary fields a group item holds, when `name` denotes one group
  // item (no subscript, not in a table): what a figurative constant moved
  // to the group fills byte by byte. Fields in a table under the group, or
  // at a place not known, are left out. Empty for any other name.
  virtual std::vector<FoldField> group_fields(const std::string& name) {
    (void)name;
    return {};
  }
  // The bytes of the one group item `name` denotes (no subscript, not in a
  // table, at a known place) and the fields under it with their places, as
  // the record's layout gives them (SYNC slack and REDEFINES included);
  // fields in a table under the group are left out. Null for any other name.
  virtual std::optional<GroupLayout> group_layout(const std::string& name) {
    (void)name;
    return std::nullopt;
  }
  // Every item under the one group item `name` denotes (no subscript, not
  // in a table). Null for any other name.
  virtual std::optional<std::vector<GroupMember>> group_members(const std::string& name) {
    (void)name;
    return std::nullopt;
  }
  // The byte layout of the item `name` denotes, with constant subscripts
  // where it lies in a table; null where a place is not known (a variable
  // subscript, a table of variable length).
  virtual std::optional<SpanLayout> span_layout(const std::string& name) {
    (void)name;
    return std::nullopt;
  }
  // The first value of the one level-88 name `name` denotes, as a literal
  // is written in a MOVE ('Y', 5, SPACES): what SET `name` TO TRUE moves
  // into its item. Null for any other name, or one declared more than once.
  virtual std::optional<std::string> condition_first_value(const std::string& name) {
    (void)name;
    return std::nullopt;
  }
};

using KnownValue = std::variant<support::Decimal, std::string>;
using KnownMap = std::map<std::string, KnownValue>;

struct ConstantFoldResult {
  // Qualified name of each observed field still known at the end, with its
  // value rendered for the field.
  std::map<std::string, std::string> known;
  // Why a fold gave up early (the step budget ran out); empty normally.
  std::vector<std::string> notes;

  // {"known": {...}}, and "notes" when there are any.
  Json to_dict() const;
};

// What folding learns once of one program and reuses in every later fold
// of it through the same field lookup: its procedures and, per performed
// range, the fields code there may write. A memo is bound to the program of
// its first fold (another program starts it afresh). Not thread-safe.
class FoldMemo {
 public:
  FoldMemo();
  ~FoldMemo();
  FoldMemo(const FoldMemo&) = delete;
  FoldMemo& operator=(const FoldMemo&) = delete;

  struct State;
  std::unique_ptr<State> state;
};

// What some code of a program may write, by the same reading that folding
// forgets with: its own phrases, its nested blocks, the procedures it
// performs and the fields other code may change at any time.
// Whether code of two parts (one after the other, or either) may fail to run
// to its end only by a skip (a NEXT SENTENCE; an EXIT PARAGRAPH), given each
// part's `may_leave` and that skip flag (WrittenFields).
inline bool leaves_only_by_next_sentence(bool a_leaves, bool a_skips, bool b_leaves, bool b_skips) {
  return (a_leaves || b_leaves) && (!a_leaves || a_skips) && (!b_leaves || b_skips);
}

struct WrittenFields {
  std::set<std::string> fields;  // qualified names
  // Fields a READ fills from its file (its record area, its INTO item): a
  // fixture row supplies them, so they hold what the rows hold. A field
  // also written otherwise stands in `fields` too.
  std::set<std::string> filled;
  // Fields the program's own code (a MOVE, a COMPUTE, a loop ...) may have
  // written and no later READ, ACCEPT, CALL or embedded call of the same run
  // of statements filled again: a value a fixture gave them may be gone.
  // Those statements (and FILE STATUS) fill from outside and leave no field
  // here.
  std::set<std::string> stale;
  // Fields the code fills from outside again (a READ, ACCEPT or CALL, in
  // line or in a paragraph surely performed) after every write of its own
  // to them: what code before it wrote into them holds no more.
  std::set<std::string> refilled;
  // Some write could not be bounded (a PERFORM of a range that cannot be
  // read, a jump out of a performed range that may come back through its
  // end, a scan that ran out of steps): any field may have changed.
  bool unbounded = false;
  // The code may not run to its end (a jump, the end of the run, an EXIT,
  // or a NEXT SENTENCE whose period comes after the code's last statement).
  bool may_leave = false;
  // `may_leave` holds only through a NEXT SENTENCE: the run goes on after
  // the period that ends its sentence, so it never leaves the paragraph,
  // and once that period is passed the code has run to its end.
  bool skips_sentence = false;
  // `may_leave` holds only through skips that stay in the paragraph: a NEXT
  // SENTENCE, an EXIT PARAGRAPH. The run goes on at the paragraph's end (a
  // PERFORM of it returns from there). Set whenever `skips_sentence` is.
  bool skips_paragraph = false;
  // `may_leave` holds only through skips that stay in the section: those
  // and an EXIT SECTION, which goes on at the end of the section's last
  // paragraph. Set whenever `skips_paragraph` is.
  bool skips_section = false;

  // `other` ran as well, on another way (the union of both).
  void add(const WrittenFields& other);
  // `other` ran after this code: what it fills again is no longer stale.
  void then(const WrittenFields& other);
  // A period closes the sentence the code ends in: a NEXT SENTENCE in it
  // goes on from here.
  void close_sentence() {
    if (skips_sentence) may_leave = skips_paragraph = skips_section = false;
    skips_sentence = false;
  }
  // The paragraph the code stands in ends: an EXIT PARAGRAPH in it goes on
  // from here. An EXIT SECTION may still be open.
  void close_paragraph() {
    if (skips_paragraph) may_leave = skips_section = false;
    skips_sentence = skips_paragraph = false;
  }
  // The section the code stands in ends (its last paragraph's end): an EXIT
  // SECTION in it goes on from here.
  void close_section() {
    close_paragraph();
    if (skips_section) may_leave = false;
    skips_section = false;
  }
  // Whether a write may have changed the field (unbounded: every field).
  bool touches(const std::string& qualified_name) const {
    return unbounded || fields.count(qualified_name) > 0;
  }
};

// Scans what runs of statements may write. Built once per program; the
// program and the lookup must outlive it. Not thread-safe.
class WrittenFieldScan {
 public:
  WrittenFieldScan(const models::CobolProgram& ast, FieldLookup& index);
  ~WrittenFieldScan();
  WrittenFieldScan(const WrittenFieldScan&) = delete;
  WrittenFieldScan& operator=(const WrittenFieldScan&) = delete;

  // Running `statements` in order, each with everything it holds and
  // performs. They are statements of the PROCEDURE DIVISION (a part of one
  // statement list): names resolve where the first of them stands.
  WrittenFields run(std::span<const models::statements::NodePtr> statements);
  // The fields `statement` surely fills from outside again by its end, so
  // that what code wrote into them before it holds no more: a READ (its
  // record, INTO item and FILE STATUS), ACCEPT, CALL or embedded call, or a
  // PERFORM run once whose body runs one of these on every way through it
  // with no later write of the program's own code to the field. Empty for
  // any other statement.
  std::vector<std::string> refilled(const models::statements::NodePtr& statement);
  // What `statement` writes in its own phrases, before any statement it
  // holds runs (the record and status a READ fills before its AT END).
  WrittenFields own(const ASTNode& statement);
  // What may be written after `outer` starts (its condition is tested
  // first) and before `inner`, which it holds, starts: the statements before
  // it in each list on the way, the own phrases of the statements it sits
  // in (a READ before its AT END), and the whole body of a loop it sits in.
  // `outer` is a statement or a paragraph; unbounded when `inner` is not in
  // it.
  WrittenFields between(const ASTNode& outer, const ASTNode& inner);
  // The paragraphs, in order, of the range a PERFORM of a procedure (not
  // inline) runs; empty when the range cannot be read.
  std::vector<const models::CobolParagraph*> performed_range(const ASTNode& perform) const;
  // The paragraphs, in order, from the one a GO TO of one known target (no
  // DEPENDING ON) sends the run to, to the end of the division; empty for
  // any other statement.
  std::vector<const models::CobolParagraph*> jumped_range(const ASTNode& go) const;
  // The paragraphs a run may enter other than through a PERFORM: the one
  // it starts in, GO TO targets (every paragraph when a GO TO has no
  // target), USE procedures, SORT and MERGE procedures, and the paragraph
  // after one of these whose last statement does not end the run or jump.
  std::vector<const models::CobolParagraph*> entered_without_perform() const;
  // How a run may go from one paragraph to another other than by a PERFORM
  // or by falling off its end, per paragraph in paragraphs() order.
  struct Jumps {
    // The paragraphs a GO TO written in it (DEPENDING ON too) sends the run
    // to, by their place in paragraphs().
    std::vector<std::vector<std::size_t>> go_to;
    // The last paragraph at whose end the run goes on from a jump inside
    // it (EXIT PARAGRAPH: its own; EXIT SECTION: its section's last;
    // NEXT SENTENCE: its own), whatever its last statement does.
    std::vector<std::optional<std::size_t>> ends_early;
    // Entered on a condition or by an altered jump, any number of times:
    // USE procedures, SORT and MERGE procedures, ALTER targets, and every
    // paragraph when a GO TO has no target or names none that is known.
    std::vector<bool> any_time;
  };
  Jumps jumps() const;
  // The paragraphs, in order, a run may enter by a jump or on a condition:
  // GO TO and ALTER targets (every paragraph when a GO TO has no target),
  // USE procedures, SORT and MERGE procedures. Neither the paragraph a run
  // starts in nor those it falls into are listed.
  std::vector<const models::CobolParagraph*> jumped_into() const;
  // Whether a run that gets to the end of `paragraph` not through a
  // PERFORM goes on into the next one: its last statement neither ends the
  // run nor jumps, and it does not end a USE procedure.
  bool falls_through(const models::CobolParagraph& paragraph) const;
  // Every paragraph of the PROCEDURE DIVISION, in order.
  std::vector<const models::CobolParagraph*> paragraphs() const;
  // The paragraph a run starts in, or null when there is none.
  const models::CobolParagraph* entry_paragraph() const;
  // Whether `paragraph` is the last of a section: an EXIT SECTION in the
  // section goes on at its end.
  bool ends_section(const models::CobolParagraph& paragraph) const;
  // Whether `perform` (not inline) names a section and no THRU: the end of
  // the section, where an EXIT SECTION goes on, is where it returns from.
  // Through a range of paragraphs, the section's end lies past the return.
  bool performs_section(const ASTNode& perform) const;
  // Whether a period stands after `statement`, one of a paragraph's own
  // statements (a statement nested in another never ends a sentence): a
  // NEXT SENTENCE before it in its sentence goes on after it.
  bool ends_sentence(const ASTNode& statement) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

class ConstantFolder {
 public:
  // Statements walked or poisoned before a fold gives up with an empty
  // result: keeps programs whose PERFORM graph multiplies work bounded.
  static constexpr std::int64_t kDefaultStepBudget = 1'000'000;

  ConstantFoldResult fold(const models::CobolProgram& ast, FieldLookup& index,
                          const std::optional<std::vector<std::pair<std::string, std::string>>>&
                              seed_values = std::nullopt,
                          std::int64_t step_budget = kDefaultStepBudget,
                          FoldMemo* memo = nullptr) const;
};

}  // namespace korvane::analysis
