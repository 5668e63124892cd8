// The program container, its statistics and its structural check.

#include "korvane/models/program.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "korvane/models/field_model.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/support/text.hpp"

namespace korvane::models {

CobolProgram::CobolProgram(std::string program_name, std::optional<SourceLocation> location)
    : ASTNode(support::interned<"Program">(), location), program_name(std::move(program_name)) {}

CobolProgram::~CobolProgram() = default;

std::string CobolProgram::class_name() const { return "CobolProgram"; }

// Follows the order of _divisions, where each name appears once, and hands out shared ownership of
// the divisions.
std::vector<std::shared_ptr<CobolDivision>> CobolProgram::divisions() const {
  std::vector<std::shared_ptr<CobolDivision>> result;
  result.reserve(_divisions.size());
  for (const auto& entry : _divisions) result.push_back(entry.second);
  return result;
}

std::shared_ptr<CobolDivision> CobolProgram::identification_division() const {
  return get_division("IDENTIFICATION");
}
std::shared_ptr<CobolDivision> CobolProgram::environment_division() const {
  return get_division("ENVIRONMENT");
}
std::shared_ptr<CobolDivision> CobolProgram::data_division() const { return get_division("DATA"); }
std::shared_ptr<CobolDivision> CobolProgram::procedure_division() const {
  return get_division("PROCEDURE");
}

// The division must not be null, as its name is read here. A division without a name is filed
// under the empty string. One whose name is already filed takes over that entry's place, so the
// order of _divisions is that in which names first arrived; validate compares that order with the
// standard one.
void CobolProgram::add_division(std::shared_ptr<CobolDivision> division) {
  add_child(division);
  std::string name = division->division_name().value_or("");
  bool replaced = false;
  for (auto& entry : _divisions) {
    if (entry.first == name) {
      entry.second = division;
      replaced = true;
      break;
    }
  }
  if (!replaced) _divisions.emplace_back(std::move(name), std::move(division));
  // Both caches were gathered from the tree as it stood before this child, so they are dropped and
  // must be rebuilt at next use.
  _cached_all_statements.reset();
  cached_block_nodes_.reset();
}

void CobolProgram::add_contained_program(std::shared_ptr<CobolProgram> program) {
  add_child(program);
  contained_programs.push_back(std::move(program));
  _cached_all_statements.reset();
  cached_block_nodes_.reset();
}

// A sibling is not made a child: it stays outermost, and first_of_file_ is its only link back.
// Call this on the first program of the file, since first_program_of_file follows that link just
// once. A null entry is stored too, so walks over sibling_programs test for it.
void CobolProgram::add_sibling_program(std::shared_ptr<CobolProgram> program) {
  if (program) program->first_of_file_ = this;
  sibling_programs.push_back(std::move(program));
}

// The climb stops at the first parent that is not a program, so a program without an enclosing
// program returns itself.
const CobolProgram& CobolProgram::outermost_program() const {
  const CobolProgram* at = this;
  while (const auto* outer = dynamic_cast<const CobolProgram*>(at->parent())) at = outer;
  return *at;
}

// Climbs out of any nesting first, because only outermost programs are given first_of_file_. Where
// it is null, the outermost program is itself the first.
const CobolProgram& CobolProgram::first_program_of_file() const {
  const CobolProgram& outermost = outermost_program();
  return outermost.first_of_file_ != nullptr ? *outermost.first_of_file_ : outermost;
}

namespace {

// A called program's name as a program is named: blanks and one pair of
// quotes around it dropped.
std::string_view bare_program_name(std::string_view name) {
  // For example, 'PAYROLL' in quotes becomes PAYROLL. Blanks inside the quotes are stripped as
  // well, while a lone or unmatched quote is kept as part of the name.
  std::string_view bare = support::strip(name);
  if (bare.size() >= 2 && (bare.front() == '\'' || bare.front() == '"') &&
      bare.back() == bare.front())
    bare = support::strip(bare.substr(1, bare.size() - 2));
  return bare;
}

}  // namespace

// Finds a program anywhere in the file by name alone, ignoring ASCII case, nesting scope, COMMON
// and the kind of unit; called_program is the one that applies those rules. A blank name finds
// nothing.
const CobolProgram* CobolProgram::program_of_file(std::string_view name) const {
  const std::string_view bare = bare_program_name(name);
  if (bare.empty()) return nullptr;
  const CobolProgram& first = first_program_of_file();
  std::vector<const CobolProgram*> work;
  // The stack is last in, first out, so siblings and nested programs are pushed in reverse and the
  // first program last. If A contains B and C and has sibling D, the visit runs A, B, C, D, and
  // the earliest of two equal names wins.
  for (auto it = first.sibling_programs.rbegin(); it != first.sibling_programs.rend(); ++it)
    if (*it) work.push_back(it->get());
  work.push_back(&first);
  while (!work.empty()) {
    const CobolProgram* program = work.back();
    work.pop_back();
    if (support::iequals_ascii(support::strip(program->program_name), bare)) return program;
    for (auto it = program->contained_programs.rbegin(); it != program->contained_programs.rend();
         ++it)
      if (*it) work.push_back(it->get());
  }
  return nullptr;
}

// False only for a nested program that no CALL in the file can reach. An outermost program has no
// enclosing program and is taken as callable at once, since callers may lie outside the file.
bool CobolProgram::may_be_called() const {
  if (dynamic_cast<const CobolProgram*>(parent()) == nullptr) return true;
  // A method runs when a program INVOKEs it, from anywhere; nothing in the
  // file need name it.
  if (unit_kind != ProgramUnit::PROGRAM) return true;
  // Visits each program of the file as a possible caller. Only whether a match exists matters, so
  // the push order is free here.
  const CobolProgram& first = first_program_of_file();
  std::vector<const CobolProgram*> work;
  for (const auto& sibling : first.sibling_programs)
    if (sibling) work.push_back(sibling.get());
  work.push_back(&first);
  while (!work.empty()) {
    const CobolProgram* caller = work.back();
    work.pop_back();
    for (const auto& inner : caller->contained_programs)
      if (inner) work.push_back(inner.get());
    const auto procedure = caller->procedure_division();
    if (!procedure) continue;
    for (const ASTNode* node : procedure->find_all_by_type("CallStatement")) {
      const auto* call = dynamic_cast<const statements::CallStatement*>(node);
      if (call == nullptr) continue;
      // A fixed name is resolved from the caller's position, so a CALL that reaches another
      // program of the same name does not count.
      if (!call->is_dynamic()) {
        if (call->called_program && caller->called_program(*call->called_program) == this)
          return true;
        continue;
      }
      // Only metadata that is a boolean true marks the values as incomplete; the type is tested
      // before it is read.
      const Json incomplete = call->get_metadata("possible_values_incomplete");
      const std::vector<std::string> values = call->possible_values();
      // When the values are unknown or incomplete, the variable might hold this program's name.
      // The CALL then counts if that name, used from this caller, would resolve to this program.
      if (values.empty() || (incomplete.is_boolean() && incomplete.get<bool>())) {
        if (caller->called_program(program_name) == this) return true;
        continue;
      }
      for (const std::string& value : values)
        if (caller->called_program(value) == this) return true;
    }
  }
  return false;
}

// Resolves a name as a CALL made in this program would: first itself, next the programs directly
// in it, then COMMON programs of each enclosing program from the inside out, last the outermost
// programs of the file. The first match wins, so nearer programs hide farther ones. If A contains
// B and C, then B reaches C only when C is COMMON, whereas A reaches it either way.
const CobolProgram* CobolProgram::called_program(std::string_view name) const {
  const std::string_view bare = bare_program_name(name);
  if (bare.empty()) return nullptr;
  // A CALL runs programs only: a class and its methods are INVOKEd.
  auto named = [&](const CobolProgram& program) {
    return program.unit_kind == ProgramUnit::PROGRAM &&
           support::iequals_ascii(support::strip(program.program_name), bare);
  };
  if (named(*this)) return this;
  for (const auto& inner : contained_programs)
    if (inner && named(*inner)) return inner.get();
  // A COMMON program serves every program nested, at any depth, in the
  // program that directly contains it.
  for (const auto* outer = dynamic_cast<const CobolProgram*>(parent()); outer != nullptr;
       outer = dynamic_cast<const CobolProgram*>(outer->parent())) {
    for (const auto& inner : outer->contained_programs)
      if (inner && inner->is_common && named(*inner)) return inner.get();
  }
  const CobolProgram& first = first_program_of_file();
  if (named(first)) return &first;
  for (const auto& sibling : first.sibling_programs)
    if (sibling && named(*sibling)) return sibling.get();
  return nullptr;
}

// The match is exact, including case, so the standard divisions are found only under upper-case
// names. Null means there is no such division.
std::shared_ptr<CobolDivision> CobolProgram::get_division(std::string_view name) const {
  for (const auto& entry : _divisions) {
    if (entry.first == name) return entry.second;
  }
  return nullptr;
}

bool CobolProgram::has_division(std::string_view name) const {
  return get_division(name) != nullptr;
}

// --- statistics ----------------------------------------------------------------------

const Json& CobolProgram::get_statistics() const {
  // Worked out at the first request and kept, so later calls skip the walk.
  if (!_statistics) _calculate_statistics();
  return *_statistics;
}

namespace {

enum class NodeKind { DataItem, Procedure, Other };

// What the statistics count a node as. Class tests depend on the dynamic
// class only, so each class is tested once per walk, not once per node.
class NodeKinds {
 public:
  NodeKind of(const ASTNode& node) {
    // Type descriptions are compared by address. Should one class have two addresses, it would
    // merely get a second entry with the same answer.
    const std::type_info* type = &typeid(node);
    // Siblings are mostly of one class: the last answer first.
    if (last_ < kinds_.size() && kinds_[last_].first == type) return kinds_[last_].second;
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
      if (kinds_[i].first == type) {
        last_ = i;
        return kinds_[i].second;
      }
    }
    NodeKind kind = NodeKind::Other;
    if (dynamic_cast<const CobolDataItem*>(&node) != nullptr) {
      kind = NodeKind::DataItem;
    } else if (dynamic_cast<const CobolParagraph*>(&node) != nullptr ||
               dynamic_cast<const CobolSection*>(&node) != nullptr) {
      kind = NodeKind::Procedure;
    }
    // Read before the append, the size is the index the new entry will have. Other is stored as
    // well, so the failed casts are not repeated for that class.
    last_ = kinds_.size();
    kinds_.emplace_back(type, kind);
    return kind;
  }

 private:
  std::vector<std::pair<const std::type_info*, NodeKind>> kinds_;
  // Index into kinds_ of the latest answer. It points at nothing while kinds_ is empty, hence the
  // size test before its use.
  std::size_t last_ = 0;
};

}  // namespace

void CobolProgram::_calculate_statistics() const {
  std::int64_t highest_line = 0;
  std::int64_t data_items = 0;
  std::int64_t procedures = 0;
  std::int64_t statement_nodes = 0;
  // Child links only: a node held in a field without being a child is not seen.
  NodeKinds kinds;
  for (const ASTNode* node : traverse_depth_first()) {
    if (node->location && node->location->line > highest_line) {
      highest_line = node->location->line;
    }
    const NodeKind kind = kinds.of(*node);
    if (kind == NodeKind::DataItem) {
      ++data_items;
    } else if (kind == NodeKind::Procedure) {
      ++procedures;
    } else if (node->node_type == "Statement") {
      ++statement_nodes;
    }
  }
  Json stats = Json::object();
  stats["total_lines"] = highest_line;
  stats["data_item_count"] = data_items;
  stats["procedure_count"] = procedures;
  stats["statement_count"] = statement_nodes;
  // Taken from the filed names, not from the walk.
  stats["division_count"] = _divisions.size();
  _statistics = std::move(stats);
}

// --- validation -------------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 4> kStandardOrder = {"IDENTIFICATION", "ENVIRONMENT", "DATA",
                                                            "PROCEDURE"};

bool is_standard(std::string_view name) {
  for (auto standard : kStandardOrder) {
    if (standard == name) return true;
  }
  return false;
}

// ['A', 'B'] as the warning text writes a list of names.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += "'" + names[i] + "'";
  }
  return text + "]";
}

}  // namespace

// Missing parts are errors, while order and empty divisions give only warnings. The program name
// is checked only if there is an IDENTIFICATION division, so one gap is not reported twice.
ValidationResult CobolProgram::validate() const {
  ValidationResult result;
  if (!has_division("IDENTIFICATION")) {
    result.add_error("Missing required IDENTIFICATION DIVISION");
  } else if (program_name.empty()) {
    result.add_error("Missing PROGRAM-ID in IDENTIFICATION DIVISION");
  }

  std::vector<std::string> found;
  for (const auto& entry : _divisions) {
    if (is_standard(entry.first)) found.push_back(entry.first);
  }
  // Holds the same names as found, but in standard order, so the lists differ only when the order
  // does. DATA before ENVIRONMENT gives a warning; an absent division or a nonstandard name does
  // not.
  std::vector<std::string> expected;
  for (auto standard : kStandardOrder) {
    if (has_division(standard)) expected.emplace_back(standard);
  }
  if (found != expected) {
    result.add_warning("Divisions not in standard order. Found: " + quoted_list(found) +
                       ", Expected: " + quoted_list(expected));
  }

  for (const auto& entry : _divisions) {
    // The entry cannot be null, because add_division has already read the division's name.
    ValidationResult part = _validate_division(*entry.second);
    result.errors.insert(result.errors.end(), part.errors.begin(), part.errors.end());
    result.warnings.insert(result.warnings.end(), part.warnings.begin(), part.warnings.end());
  }
  return result;
}

// Looks at DATA and PROCEDURE only; for other names the result stays empty. PROCEDURE draws its
// warning only when it has neither paragraphs nor sections.
ValidationResult CobolProgram::_validate_division(const CobolDivision& division) const {
  ValidationResult result;
  const std::string name = division.division_name().value_or("");
  if (name == "DATA") {
    if (division.sections().empty()) result.add_warning("DATA DIVISION has no sections");
  } else if (name == "PROCEDURE") {
    if (division.paragraphs.empty() && division.sections().empty()) {
      result.add_warning("PROCEDURE DIVISION is empty");
    }
  }
  return result;
}

}  // namespace korvane::models
