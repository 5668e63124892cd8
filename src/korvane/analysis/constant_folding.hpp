#pragma once

// Constant folding: walks a program forward from its entry paragraph along
// the one straight path that needs no run-time decision, follows plain
// PERFORMs like subroutine calls, folds MOVE, ADD, SUBTRACT, MULTIPLY,
// DIVIDE and COMPUTE exactly, and forgets every field that code it does not
// execute could write. The entry paragraph falls through into the ones
// after it as the run does. Fields that USE procedures (DECLARATIVES) or
// other programs may write are never claimed. The result is, for every
// field a DISPLAY or WRITE on that path showed, the value it certainly holds
// when the walk ends. A value is exact by construction or absent: nothing is
// ever approximated, and a quotient is kept only when the compiler's
// intermediate result (decimal places of the statement's operands and
// receivers) holds it whole.
//
// Fields are reached through `FieldLookup`, which the program layout index
// implements (generators/data/fold_lookup), so this analysis depends on the
// program model alone.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

// The kind of value a field can hold: a number, a text, or neither
// (numeric-edited, floating point, pointers ...: writing one forgets it).
enum class FoldCategory { Numeric, Text, Other };

// What folding reads of one elementary field.
struct FoldField {
  std::string qualified_name;  // the unique key of the field
  FoldCategory category = FoldCategory::Other;
  std::int64_t size = 0;  // characters a text keeps; <= 0: no limit
  std::int64_t integer_digits = 0;
  std::int64_t decimal_digits = 0;
  bool is_signed = false;
  // JUSTIFIED RIGHT: a shorter text is aligned right, a longer one loses
  // its leftmost characters.
  bool justified_right = false;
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
