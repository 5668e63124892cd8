#include "korvane/analysis/io_sequence.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <iterator>
#include <unordered_set>
#include <variant>

#include "korvane/analysis/io_sequence_internal.hpp"
#include "korvane/analysis/program_flow/reachability.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/models/statements/select_node.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

using korvane::ASTNode;
using korvane::NodePtr;
using korvane::SourceLocation;
using models::CobolDivision;
using models::CobolParagraph;
using models::CobolProgram;
using models::CobolSection;
using namespace models::statements;

namespace {

std::string key_of(std::string_view name) { return support::upper(name); }

bool is_blank(std::string_view name) { return support::strip(name).empty(); }

// A GO TO that transfers control: one target and no DEPENDING ON.
const GoStatement* plain_go_to(const ASTNode& node) {
  const auto* go = dynamic_cast<const GoStatement*>(&node);
  if (go == nullptr || !go->target_paragraph || go->target_paragraph->empty()) return nullptr;
  if (go->depending_on_variable && !go->depending_on_variable->empty()) return nullptr;
  return go;
}

using FileState = IOSequenceAnalyzer::FileState;

// A PERFORM that may run its body more than once: UNTIL, VARYING, and TIMES
// unless the count is a literal of at most one.
bool repeats(const PerformStatement& perform) {
  if (!is_loop(perform.perform_type)) return false;
  if (perform.perform_type != PerformType::TIMES || !perform.times_count) return true;
  const auto* count = std::get_if<std::int64_t>(&*perform.times_count);
  return count == nullptr || *count > 1;
}

// WITH TEST AFTER: the first round runs whatever the condition.
bool tests_after(const PerformStatement& perform) {
  return support::ascii_upper(perform.test_timing.view()) == "AFTER";
}

// Open where some arm left the file open; closed only where every arm closed
// it; unknown where some arm left it unknown and none open.
FileState merge_states(const std::vector<FileState>& states) {
  FileState out;
  if (states.empty()) return out;
  for (const FileState& s : states) {
    out.open.insert(s.open.begin(), s.open.end());
    out.unsure.insert(s.unsure.begin(), s.unsure.end());
  }
  out.closed = states.front().closed;
  out.surely_locked = states.front().surely_locked;
  for (std::size_t i = 1; i < states.size(); ++i) {
    std::set<std::string> both;
    std::set_intersection(out.closed.begin(), out.closed.end(), states[i].closed.begin(),
                          states[i].closed.end(), std::inserter(both, both.end()));
    out.closed = std::move(both);
    if (out.surely_locked.empty()) continue;
    std::set<std::string> locked;
    std::set_intersection(out.surely_locked.begin(), out.surely_locked.end(),
                          states[i].surely_locked.begin(), states[i].surely_locked.end(),
                          std::inserter(locked, locked.end()));
    out.surely_locked = std::move(locked);
  }
  for (const std::string& key : out.open) {
    out.closed.erase(key);
    out.unsure.erase(key);
    for (const FileState& s : states)
      if (s.open.count(key) == 0) {
        out.partly_open.insert(key);
        break;
      }
  }
  // An altered GO TO goes where any path sends it; a path that ran no ALTER
  // of it leaves its written target.
  for (const FileState& s : states) {
    for (const auto& [paragraph, targets] : s.alters) {
      auto [it, added] = out.alters.try_emplace(paragraph, targets);
      if (!added) it->second.insert(targets.begin(), targets.end());
    }
  }
  for (auto& [paragraph, targets] : out.alters) {
    for (const FileState& s : states) {
      if (!s.alters.count(paragraph)) targets.insert(IOSequenceAnalyzer::kWritten);
    }
  }
  for (const FileState& s : states) {
    out.call_split.insert(s.call_split.begin(), s.call_split.end());
    out.locked.insert(s.locked.begin(), s.locked.end());
    out.partly_open.insert(s.partly_open.begin(), s.partly_open.end());
    for (const auto& [status, files] : s.opened_status)
      out.opened_status[status].insert(files.begin(), files.end());
    for (const auto& [status, used] : s.used_status) {
      auto& into = out.used_status[status];
      into.first.insert(used.first.begin(), used.first.end());
      into.second.insert(used.second.begin(), used.second.end());
    }
  }
  // An arm's decision, and what was copied from it, only where every path
  // has it.
  out.deciding = states.front().deciding;
  out.status_copies = states.front().status_copies;
  for (std::size_t i = 1; i < states.size(); ++i) {
    for (auto it = out.deciding.begin(); it != out.deciding.end();) {
      const auto other = states[i].deciding.find(it->first);
      it = other == states[i].deciding.end() || other->second != it->second ? out.deciding.erase(it)
                                                                            : std::next(it);
    }
  }
  // An item some paths gave a literal where a status test decided, the
  // others left holding a value they know, on a side of that same test:
  // that value tells of their side too.
  const auto copies_of = [](const FileState& state, const std::string& item,
                            const std::set<std::tuple<std::string, std::string, bool>>& seen)
      -> std::optional<std::set<std::tuple<std::string, std::string, bool>>> {
    if (const auto own = state.status_copies.find(item); own != state.status_copies.end())
      return own->second;
    const auto value = state.values.find(item);
    if (value == state.values.end()) return std::nullopt;
    std::set<std::tuple<std::string, std::string, bool>> copies;
    for (const auto& entry : seen) {
      const std::string& status = std::get<1>(entry);
      const auto side = state.deciding.find(status);
      if (side == state.deciding.end() || state.opened_status.count(status) == 0)
        return std::nullopt;
      copies.emplace(value->second, status, side->second);
    }
    return copies;
  };
  std::set<std::string> copied;
  for (const FileState& s : states)
    for (const auto& entry : s.status_copies) copied.insert(entry.first);
  out.status_copies.clear();
  for (const std::string& item : copied) {
    std::set<std::tuple<std::string, std::string, bool>> seen;
    for (const FileState& s : states)
      if (const auto own = s.status_copies.find(item); own != s.status_copies.end())
        seen.insert(own->second.begin(), own->second.end());
    std::set<std::tuple<std::string, std::string, bool>> all;
    bool kept = true;
    for (const FileState& s : states) {
      const auto copies = copies_of(s, item, seen);
      if (!copies) {
        kept = false;
        break;
      }
      all.insert(copies->begin(), copies->end());
    }
    if (kept) out.status_copies.emplace(item, std::move(all));
  }
  // A condition is unwritten only where no path wrote it.
  out.unwritten = states.front().unwritten;
  for (std::size_t i = 1; i < states.size() && !out.unwritten.empty(); ++i) {
    std::set<std::pair<const ASTNode*, std::string>> both;
    std::set_intersection(out.unwritten.begin(), out.unwritten.end(), states[i].unwritten.begin(),
                          states[i].unwritten.end(), std::inserter(both, both.end()));
    out.unwritten = std::move(both);
  }
  // A file is surely open, and a status surely holds its value, only where
  // every path has it so.
  const auto surely_open = [](const FileState& state) {
    std::set<std::string> files;
    for (const std::string& file : state.sure_open)
      if (state.open.count(file) != 0 && state.unsure.count(file) == 0) files.insert(file);
    return files;
  };
  out.sure_open = surely_open(states.front());
  for (const auto& [file, mode] : states.front().sure_mode)
    if (out.sure_open.count(file) != 0) out.sure_mode.emplace(file, mode);
  out.sure_status = states.front().sure_status;
  for (std::size_t i = 1; i < states.size(); ++i) {
    if (!out.sure_open.empty()) {
      const std::set<std::string> other = surely_open(states[i]);
      std::set<std::string> both;
      std::set_intersection(out.sure_open.begin(), out.sure_open.end(), other.begin(), other.end(),
                            std::inserter(both, both.end()));
      out.sure_open = std::move(both);
    }
    for (auto it = out.sure_mode.begin(); it != out.sure_mode.end();) {
      const auto other = states[i].sure_mode.find(it->first);
      it = other == states[i].sure_mode.end() || other->second != it->second
               ? out.sure_mode.erase(it)
               : std::next(it);
    }
    for (auto it = out.sure_status.begin(); it != out.sure_status.end();) {
      const auto other = states[i].sure_status.find(it->first);
      it = other == states[i].sure_status.end() || other->second != it->second
               ? out.sure_status.erase(it)
               : std::next(it);
    }
  }
  // A value is sure only where every path gave it.
  out.values = states.front().values;
  for (std::size_t i = 1; i < states.size() && !out.values.empty(); ++i) {
    for (auto it = out.values.begin(); it != out.values.end();) {
      const auto other = states[i].values.find(it->first);
      if (other == states[i].values.end() || other->second != it->second)
        it = out.values.erase(it);
      else
        ++it;
    }
  }
  return out;
}

// The state after a statement that may have failed and entered a
// declarative: `going_on` where it did not, `back` where the declarative
// returned. The walk cannot tell which, so a file open only where the
// declarative ran is of unknown state, and one the declarative leaves
// unknown keeps the state the statement gave it.
FileState after_declarative(const FileState& going_on, const FileState& back) {
  FileState out = merge_states({going_on, back});
  for (auto it = out.open.begin(); it != out.open.end();) {
    if (going_on.open.count(*it)) {
      ++it;
      continue;
    }
    out.unsure.insert(*it);
    it = out.open.erase(it);
  }
  for (const std::string& key : going_on.closed) {
    if (back.unsure.count(key) && out.unsure.erase(key)) out.closed.insert(key);
  }
  return out;
}

// The mode an OPEN gives `file`, upper case; empty when it names none.
std::string mode_of(const IOOpenStatement& open, const std::string& file) {
  std::string mode = open.open_mode.value_or("");
  if (open.file_modes.is_object() && open.file_modes.contains(file) &&
      open.file_modes[file].is_string())
    mode = open.file_modes[file].get<std::string>();
  return key_of(support::strip(mode));
}

// The modes the phrases of the OPEN give `file`, one per time it names it,
// upper case ("" for a phrase without one). The first phrase opens the file
// where it can and a later one then fails (41); where the first fails, a
// later one may open it. A node built without its phrases gives its one
// recorded mode.
std::vector<std::string> phrase_modes(const IOOpenStatement& open, const std::string& file) {
  std::vector<std::string> modes;
  const std::string key = key_of(support::strip(file));
  for (const auto& [name, mode] : open.mentions)
    if (key_of(support::strip(name)) == key) modes.push_back(key_of(support::strip(mode)));
  if (modes.empty()) modes.push_back(mode_of(open, file));
  return modes;
}

// The mode the OPEN surely leaves `file` in: the one mode all its phrases
// naming the file give it; empty otherwise.
std::string sure_mode_of(const IOOpenStatement& open, const std::string& file) {
  const std::vector<std::string> modes = phrase_modes(open, file);
  for (const std::string& mode : modes)
    if (mode != modes.front()) return {};
  return modes.front();
}

// Whether the OPEN gives `file` one of `modes` (any mode when the set is
// empty or the OPEN names none).
bool opens_in(const ASTNode& node, const std::string& file, const std::set<std::string>& modes) {
  if (modes.empty()) return true;
  for (const std::string& mode : phrase_modes(static_cast<const IOOpenStatement&>(node), file))
    if (mode.empty() || modes.count(mode) != 0) return true;
  return false;
}

// The files a program's own FD entries declare, upper case, each with
// whether it is GLOBAL or EXTERNAL and its records' names.
struct DeclaredFile {
  bool global = false;
  bool external = false;
  std::vector<std::string> records;
};
std::map<std::string, DeclaredFile> declared_files(const CobolProgram& program) {
  std::map<std::string, DeclaredFile> out;
  auto data = program.data_division();
  if (!data) return out;
  for (const auto& [name, section] : data->_sections) {
    if (!section) continue;
    for (const auto& item : section->field_model) {
      if (!item) continue;
      const Json file = item->get_metadata("fd_file_name");
      if (!file.is_string()) continue;
      const std::string key = key_of(support::strip(file.get<std::string>()));
      if (key.empty()) continue;
      DeclaredFile& declared = out[key];
      const Json clauses = item->get_metadata("fd_clauses");
      if (clauses.is_object() && clauses.value("global", false)) declared.global = true;
      if (clauses.is_object() && clauses.value("external", false)) declared.external = true;
      declared.records.push_back(key_of(support::strip(item->name)));
    }
  }
  return out;
}

// The GLOBAL files of the programs around `program` that its names reach:
// the nearest container's GLOBAL entry of a name, unless the program
// declares the name itself. File name -> its records.
std::map<std::string, std::vector<std::string>> inherited_files(const CobolProgram& program) {
  std::map<std::string, std::vector<std::string>> out;
  std::set<std::string> seen;
  for (const auto& [key, declared] : declared_files(program)) seen.insert(key);
  for (const auto* outer = dynamic_cast<const CobolProgram*>(program.parent()); outer != nullptr;
       outer = dynamic_cast<const CobolProgram*>(outer->parent())) {
    for (auto& [key, declared] : declared_files(*outer)) {
      if (!declared.global || !seen.insert(key).second) continue;
      out.emplace(key, std::move(declared.records));
    }
  }
  return out;
}

// Which file a name of `program` means: its own FD of that name, else the
// nearest container's GLOBAL one (nothing when neither has one); an
// EXTERNAL file is one file wherever it is declared.
struct FileOwner {
  const CobolProgram* program = nullptr;
  bool external = false;
};
FileOwner file_owner(const CobolProgram& program, const std::string& key) {
  const CobolProgram* at = &program;
  for (bool own = true; at != nullptr; own = false) {
    const std::map<std::string, DeclaredFile> declared = declared_files(*at);
    if (const auto it = declared.find(key); it != declared.end() && (own || it->second.global))
      return it->second.external ? FileOwner{nullptr, true} : FileOwner{at, false};
    at = dynamic_cast<const CobolProgram*>(at->parent());
  }
  return {};
}

// The files a program called from `caller` finds as the caller leaves them:
// the GLOBAL files of its containers and its EXTERNAL ones that are the
// caller's files of the same name.
std::set<std::string> shared_files(const CobolProgram& caller, const CobolProgram& callee) {
  std::set<std::string> names;
  for (const auto& [key, records] : inherited_files(callee)) names.insert(key);
  for (const auto& [key, declared] : declared_files(callee))
    if (declared.external) names.insert(key);
  std::set<std::string> out;
  for (const std::string& key : names) {
    const FileOwner theirs = file_owner(callee, key);
    const FileOwner ours = file_owner(caller, key);
    if (theirs.external
            ? ours.external
            : !ours.external && ours.program != nullptr && ours.program == theirs.program)
      out.insert(key);
  }
  return out;
}

// Copies the state of `key` in `from` into `to` (a file in no set of `from`
// was never opened).
// The paths a called program returns on, joined: a file some leave open
// and others not is marked so.
FileState split_returns(const std::vector<FileState>& states) {
  FileState out = merge_states(states);
  for (const std::string& key : out.partly_open)
    if (out.open.count(key) != 0) out.call_split.insert(key);
  out.partly_open.clear();
  return out;
}

void copy_state(const FileState& from, FileState& to, const std::string& key) {
  to.open.erase(key);
  to.closed.erase(key);
  to.unsure.erase(key);
  to.call_split.erase(key);
  to.partly_open.erase(key);
  if (from.call_split.count(key)) to.call_split.insert(key);
  if (from.partly_open.count(key)) to.partly_open.insert(key);
  if (from.open.count(key)) {
    to.open.insert(key);
  } else if (from.closed.count(key)) {
    to.closed.insert(key);
  } else if (from.unsure.count(key)) {
    to.unsure.insert(key);
  }
}

// Calls followed one inside another (and callers read back from a called
// program): a few levels tell what real programs do; programs calling one
// another many levels deep stay unsure.
constexpr std::size_t kMaxCallDepth = 4;

// The programs of the file a CALL written in `caller` may run (a dynamic
// one: each program its known values name), and whether it may also run a
// program outside the file; none when it may run any (a dynamic CALL whose
// values are not all known).
// The files an OPEN or CLOSE names as written (its operands when the
// statement kept no file list); nothing for any other node.
const support::TextList& files_named_by_open_or_close(const ASTNode* node) {
  static const support::TextList kNone;
  if (const auto* open = dynamic_cast<const IOOpenStatement*>(node))
    return open->file_names.empty() ? open->operands : open->file_names;
  if (const auto* close = dynamic_cast<const IOCloseStatement*>(node))
    return close->file_names.empty() ? close->operands : close->file_names;
  return kNone;
}

struct CallTargets {
  std::vector<const CobolProgram*> programs;
  bool leaves_file = false;
};
std::optional<CallTargets> call_targets(const CobolProgram& caller, const CallStatement& call) {
  CallTargets out;
  auto add = [&](const std::string& name) {
    if (const CobolProgram* target = caller.called_program(name)) {
      out.programs.push_back(target);
    } else {
      out.leaves_file = true;
    }
  };
  if (call.is_dynamic()) {
    const Json incomplete = call.get_metadata("possible_values_incomplete");
    const std::vector<std::string> values = call.possible_values();
    if (values.empty() || (incomplete.is_boolean() && incomplete.get<bool>())) return std::nullopt;
    for (const std::string& value : values) add(value);
  } else if (call.called_program) {
    add(*call.called_program);
  }
  return out;
}

// Whether a CALL in a program of `program`'s file may run it: one naming
// it, or a dynamic CALL whose values are not all known.
bool called_by_a_program_of_file(const CobolProgram& program) {
  std::vector<const CobolProgram*> pending = {&program.first_program_of_file()};
  for (const auto& sibling : program.first_program_of_file().sibling_programs)
    pending.push_back(sibling.get());
  while (!pending.empty()) {
    const CobolProgram* caller = pending.back();
    pending.pop_back();
    for (const auto& inner : caller->contained_programs) pending.push_back(inner.get());
    const auto procedure = caller->procedure_division();
    if (!procedure) continue;
    for (const ASTNode* node : procedure->find_all_by_type("CallStatement")) {
      const auto* call = dynamic_cast<const CallStatement*>(node);
      if (call == nullptr) continue;
      const std::optional<CallTargets> targets = call_targets(*caller, *call);
      if (!targets || std::find(targets->programs.begin(), targets->programs.end(), &program) !=
                          targets->programs.end())
        return true;
    }
  }
  return false;
}

// The files (upper case) that OPEN and CLOSE statements of the programs a
// CALL in `caller` may run name, those programs' own files left out (but for
// EXTERNAL ones, which every program declaring them shares), and the
// programs they call in turn; and whether a CALL on the way may run a
// program outside the file. None when some CALL on the way may run any
// program.
struct CallReach {
  std::set<std::string> files;
  bool leaves_file = false;
};
std::optional<CallReach> files_opened_or_closed_by(const CobolProgram& caller,
                                                   const CallStatement& call) {
  CallReach out;
  std::optional<CallTargets> first = call_targets(caller, call);
  if (!first) return std::nullopt;
  out.leaves_file = first->leaves_file;
  std::vector<const CobolProgram*> work = std::move(first->programs);
  std::unordered_set<const CobolProgram*> seen;
  while (!work.empty()) {
    const CobolProgram* program = work.back();
    work.pop_back();
    if (!seen.insert(program).second) continue;
    const auto procedure = program->procedure_division();
    if (!procedure) continue;
    const std::map<std::string, DeclaredFile> own = declared_files(*program);
    for (const char* type : {"IOOpenStatement", "IOCloseStatement"}) {
      for (const ASTNode* node : procedure->find_all_by_type(type)) {
        for (const std::string& name : files_named_by_open_or_close(node)) {
          const std::string key = key_of(support::strip(name));
          const auto declared = own.find(key);
          if (!key.empty() && (declared == own.end() || declared->second.external))
            out.files.insert(key);
        }
      }
    }
    for (const ASTNode* node : procedure->find_all_by_type("CallStatement")) {
      const auto* inner = dynamic_cast<const CallStatement*>(node);
      if (inner == nullptr) continue;
      std::optional<CallTargets> next = call_targets(*program, *inner);
      if (!next) return std::nullopt;
      out.leaves_file = out.leaves_file || next->leaves_file;
      work.insert(work.end(), next->programs.begin(), next->programs.end());
    }
  }
  return out;
}

// Handler phrases in pairs; a statement holding both members of a pair
// always runs one of the two. RETURN names its pair "at_end" and
// "not_at_end".
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kHandlerPairs = {{
    {"at_end_clause", "not_at_end_clause"},
    {"at_end", "not_at_end"},
    {"invalid_key_clause", "not_invalid_key_clause"},
    {"at_eop_clause", "not_at_eop_clause"},
    {"on_exception", "not_on_exception"},
    {"on_overflow", "not_on_overflow"},
    {"on_size_error", "not_on_size_error"},
}};

// Whether `program` opens or closes `file` (upper case) in an arm of an IF
// or EVALUATE.
bool opens_or_closes_under_a_test(const CobolProgram& program, const std::string& file) {
  const auto procedure = program.procedure_division();
  if (!procedure) return false;
  for (const char* type : {"IOOpenStatement", "IOCloseStatement"}) {
    for (const ASTNode* node : procedure->find_all_by_type(type)) {
      const support::TextList& names = files_named_by_open_or_close(node);
      if (std::none_of(names.begin(), names.end(), [&](const std::string& name) {
            return key_of(support::strip(name)) == file;
          }))
        continue;
      for (const ASTNode* above = node->parent();
           above != nullptr && dynamic_cast<const CobolParagraph*>(above) == nullptr;
           above = above->parent())
        if (dynamic_cast<const IfStatement*>(above) ||
            dynamic_cast<const EvaluateStatement*>(above))
          return true;
    }
  }
  return false;
}

// The statuses a READ (`read`), WRITE, REWRITE, DELETE or START ends with in
// an ordinary run: success, the end of the file, a key not found or
// already there. Any other is a failure.
std::set<std::string> ordinary_outcomes(const ASTNode& node, bool read) {
  const auto* statement = dynamic_cast<const CobolStatement*>(&node);
  const ClauseField* keyed = statement ? statement->find_clause("invalid_key_clause") : nullptr;
  if (read && !(keyed && *keyed)) return {"00", "10"};
  return {"00", "21", "22", "23", "24"};
}

}  // namespace

// The arms of a branching statement, and whether one of them always runs
// (otherwise control may also pass the statement with no arm run).
struct IOSequenceAnalyzer::Arms {
  std::vector<const StatementList*> lists;
  std::unordered_set<const ASTNode*> members;  // children that belong to an arm
  bool exhaustive = false;
};

IOSequenceAnalyzer::IOSequenceAnalyzer() = default;
IOSequenceAnalyzer::~IOSequenceAnalyzer() = default;

namespace {

using Arms = IOSequenceAnalyzer::Arms;

bool arms_of(const ASTNode& node, Arms& arms) {
  // Every arm's statements are children of the statement.
  if (node.children().empty()) return false;
  if (const auto* s = dynamic_cast<const IfStatement*>(&node)) {
    arms.lists = {&s->then_statements, &s->else_statements};
    arms.exhaustive = true;
  } else if (const auto* e = dynamic_cast<const EvaluateStatement*>(&node)) {
    const std::vector<const WhenClause*> running = e->running_clauses();
    for (std::size_t i = 0; i < running.size(); ++i) {
      if (!running[i]) continue;
      arms.members.insert(e->when_clauses[i].get());
      // A phrase that shares a later clause's statements is that clause's arm.
      if (running[i] == e->when_clauses[i].get()) arms.lists.push_back(&running[i]->statements);
    }
    if (e->default_when) {
      arms.lists.push_back(&e->default_when->statements);
      arms.members.insert(e->default_when.get());
    }
    arms.exhaustive = e->default_when != nullptr;
  } else if (const auto* search = dynamic_cast<const SearchStatement*>(&node)) {
    for (const auto& when : search->when_clauses) arms.lists.push_back(&when.statements);
    if (search->at_end_clause) arms.lists.push_back(&*search->at_end_clause);
    arms.exhaustive = search->at_end_clause.has_value();
  } else if (const auto* statement = dynamic_cast<const CobolStatement*>(&node)) {
    for (const auto& [yes, no] : kHandlerPairs) {
      const ClauseField* a = statement->find_clause(yes);
      const ClauseField* b = statement->find_clause(no);
      if (a && *a) arms.lists.push_back(&**a);
      if (b && *b) arms.lists.push_back(&**b);
      if (a && *a && b && *b) arms.exhaustive = true;
    }
  }
  if (arms.lists.empty()) return false;
  for (const StatementList* list : arms.lists)
    for (const NodePtr& n : *list) arms.members.insert(n.get());
  return true;
}

}  // namespace

// --- report model ----------------------------------------------------------------

std::string_view io_violation_kind_name(IOViolationKind kind) {
  switch (kind) {
    case IOViolationKind::READ_BEFORE_OPEN:
      return "READ_BEFORE_OPEN";
    case IOViolationKind::WRITE_BEFORE_OPEN:
      return "WRITE_BEFORE_OPEN";
    case IOViolationKind::REWRITE_BEFORE_OPEN:
      return "REWRITE_BEFORE_OPEN";
    case IOViolationKind::DELETE_BEFORE_OPEN:
      return "DELETE_BEFORE_OPEN";
    case IOViolationKind::START_BEFORE_OPEN:
      return "START_BEFORE_OPEN";
    case IOViolationKind::DOUBLE_OPEN:
      return "DOUBLE_OPEN";
    case IOViolationKind::CLOSE_NOT_OPEN:
      return "CLOSE_NOT_OPEN";
    case IOViolationKind::DOUBLE_CLOSE:
      return "DOUBLE_CLOSE";
    case IOViolationKind::FILE_LEFT_OPEN:
      return "FILE_LEFT_OPEN";
  }
  return "READ_BEFORE_OPEN";
}

IOViolationKind _op_to_violation(std::string_view verb) {
  if (verb == "WRITE") return IOViolationKind::WRITE_BEFORE_OPEN;
  if (verb == "REWRITE") return IOViolationKind::REWRITE_BEFORE_OPEN;
  if (verb == "DELETE") return IOViolationKind::DELETE_BEFORE_OPEN;
  if (verb == "START") return IOViolationKind::START_BEFORE_OPEN;
  return IOViolationKind::READ_BEFORE_OPEN;
}

Json IOSequenceViolation::to_dict() const {
  Json j = Json::object();
  j["kind"] = std::string(io_violation_kind_name(kind));
  j["file_name"] = file_name;
  j["location"] = korvane::line_column_json(location);
  j["message"] = message;
  return j;
}

Json IOSequenceReport::to_dict() const {
  Json j = Json::object();
  j["has_violations"] = has_violations();
  j["violation_count"] = violations.size();
  Json list = Json::array();
  for (const auto& v : violations) list.push_back(v.to_dict());
  j["violations"] = std::move(list);
  return j;
}

// --- per-statement rules ------------------------------------------------------------

namespace {

// How a CLOSE treats `file`: a REEL or UNIT phrase leaves the file open, a
// WITH LOCK phrase keeps the run from opening it again.
enum class CloseKind { Plain, Reel, Lock };

CloseKind close_kind_of(const ASTNode& node, const std::string& file) {
  const auto* close = dynamic_cast<const IOCloseStatement*>(&node);
  if (close == nullptr || !close->close_options.is_object() || !close->close_options.contains(file))
    return CloseKind::Plain;
  const Json& options = close->close_options[file];
  const auto flag = [&](const char* key) {
    return options.is_object() && options.contains(key) && options[key].is_boolean() &&
           options[key].get<bool>();
  };
  if (flag("reel") || flag("unit")) return CloseKind::Reel;
  return flag("with_lock") ? CloseKind::Lock : CloseKind::Plain;
}

}  // namespace

std::vector<std::string> IOSequenceAnalyzer::_get_open_files(const ASTNode& node) {
  if (const auto* open = dynamic_cast<const IOOpenStatement*>(&node)) {
    if (!open->file_names.empty()) return open->file_names;
    return open->operands;
  }
  return {};
}

std::vector<std::string> IOSequenceAnalyzer::_get_close_files(const ASTNode& node) {
  if (const auto* close = dynamic_cast<const IOCloseStatement*>(&node)) {
    if (!close->file_names.empty()) return close->file_names;
    return close->operands;
  }
  return {};
}

void IOSequenceAnalyzer::_handle_open(const ASTNode& node,
                                      const std::optional<SourceLocation>& loc) {
  // Each time the statement names a file, in its phrases' order: a later
  // phrase naming a file an earlier one opened finds it open.
  std::vector<std::string> names;
  if (const auto* open = dynamic_cast<const IOOpenStatement*>(&node))
    for (const auto& mention : open->mentions) names.push_back(mention.first);
  if (names.empty()) names = _get_open_files(node);
  for (const std::string& name : names) {
    if (is_blank(name)) continue;
    std::string key = key_of(name);
    if (_state.open.count(key)) {
      _violations.push_back({IOViolationKind::DOUBLE_OPEN, name, loc,
                             "File '" + name + "' is already open (duplicate OPEN)"});
      continue;
    }
    // A file closed WITH LOCK stays closed (38); one so closed on some
    // paths only may be open or not.
    if (_state.surely_locked.count(key)) continue;
    if (_state.locked.count(key)) {
      _state.closed.erase(key);
      _state.unsure.insert(std::move(key));
      continue;
    }
    _state.closed.erase(key);
    _state.unsure.erase(key);
    _state.open.insert(std::move(key));
  }
}

void IOSequenceAnalyzer::_handle_close(const ASTNode& node,
                                       const std::optional<SourceLocation>& loc) {
  for (const std::string& name : _get_close_files(node)) {
    if (is_blank(name)) continue;
    std::string key = key_of(name);
    const CloseKind how = close_kind_of(node, name);
    // A CLOSE ... REEL or UNIT leaves the file open.
    if (how == CloseKind::Reel && (_state.open.count(key) || _state.unsure.count(key))) continue;
    if (_state.open.erase(key) || _state.unsure.erase(key)) {
      if (how == CloseKind::Lock) {
        _state.locked.insert(key);
        _state.surely_locked.insert(key);
      }
      _state.closed.insert(std::move(key));
    } else if (_state.closed.count(key)) {
      _violations.push_back(
          {IOViolationKind::DOUBLE_CLOSE, name, loc,
           "CLOSE of file '" + name + "' that is already closed (duplicate CLOSE)"});
    } else {
      _violations.push_back({IOViolationKind::CLOSE_NOT_OPEN, name, loc,
                             "CLOSE of file '" + name + "' that was never opened"});
    }
  }
}

void IOSequenceAnalyzer::_check_open(const std::string& file_name, std::string_view verb,
                                     const std::optional<SourceLocation>& loc) {
  if (file_name.empty()) return;
  const std::string key = key_of(file_name);
  if (_state.open.count(key) || _state.unsure.count(key)) return;
  _violations.push_back({_op_to_violation(verb), file_name, loc,
                         std::string(verb) + " on file '" + file_name + "' before it was OPENed"});
}

std::string IOSequenceAnalyzer::_file_of_record(const std::optional<std::string>& record) const {
  if (!record) return {};
  // A qualified record name (REC OF FILE-X) is looked up by its first word.
  const std::vector<std::string> words = support::split_ws(*record);
  if (words.empty()) return {};
  auto it = _record_files.find(key_of(words.front()));
  return it == _record_files.end() ? std::string() : it->second;
}

// The exits and cycles of the inline PERFORMs being walked, set aside for a
// walk that starts `depth` of them deep, and put back when it ends.
struct IOSequenceAnalyzer::LoopScope {
  IOSequenceAnalyzer& self;
  std::vector<FileState> exits;
  std::vector<FileState> cycles;
  int depth;
  LoopScope(IOSequenceAnalyzer& analyzer, int inner_depth)
      : self(analyzer), depth(analyzer._inline_depth) {
    exits.swap(self._loop_exits);
    cycles.swap(self._loop_cycles);
    self._inline_depth = inner_depth;
  }
  LoopScope(const LoopScope&) = delete;
  LoopScope& operator=(const LoopScope&) = delete;
  ~LoopScope() {
    self._loop_exits.swap(exits);
    self._loop_cycles.swap(cycles);
    self._inline_depth = depth;
  }
};

struct IOSequenceAnalyzer::RoundScope {
  IOSequenceAnalyzer& self;
  RoundScope(IOSequenceAnalyzer& analyzer, const ASTNode& perform) : self(analyzer) {
    self._rounds.push_back({&perform, {}, {}, self._perform_stack.size()});
  }
  RoundScope(const RoundScope&) = delete;
  RoundScope& operator=(const RoundScope&) = delete;
  ~RoundScope() { self._rounds.pop_back(); }
};

IOSequenceAnalyzer::Kind IOSequenceAnalyzer::_kind_of(const ASTNode& node) const {
  if (dynamic_cast<const IOOpenStatement*>(&node)) return Kind::Open;
  if (dynamic_cast<const IOCloseStatement*>(&node)) return Kind::Close;
  if (_call_sites.count(&node) != 0) return Kind::Call;
  if (dynamic_cast<const IOReadStatement*>(&node)) return Kind::Read;
  if (dynamic_cast<const IOWriteStatement*>(&node)) return Kind::Write;
  if (dynamic_cast<const IORewriteStatement*>(&node)) return Kind::Rewrite;
  if (dynamic_cast<const IODeleteStatement*>(&node)) return Kind::Delete;
  if (dynamic_cast<const IOStartStatement*>(&node)) return Kind::Start;
  if (dynamic_cast<const GobackStatement*>(&node)) return Kind::StopRun;
  if (const auto* stop = dynamic_cast<const StopStatement*>(&node))
    return stop->ends_run() ? Kind::StopRun : Kind::Other;
  // Run as a main program, execution goes on after EXIT PROGRAM.
  if (const auto* exit = dynamic_cast<const ExitStatement*>(&node)) {
    if (exit->exit_type == ExitType::PARAGRAPH) return Kind::ExitParagraph;
    if (exit->exit_type == ExitType::SECTION) return Kind::ExitSection;
    if (exit->exit_type == ExitType::PERFORM) return Kind::ExitPerform;
    if (exit->exit_type == ExitType::PERFORM_CYCLE) return Kind::ExitCycle;
    return exit->exit_type && models::statements::exits_program(*exit->exit_type) &&
                   _exit_program_ends
               ? Kind::StopRun
               : Kind::Other;
  }
  if (plain_go_to(node))
    return _alter_targets.count(_paragraph_of(node)) ? Kind::AlteredGoTo : Kind::GoTo;
  if (dynamic_cast<const AlterStatement*>(&node)) return Kind::Alter;
  if (const auto* go = dynamic_cast<const GoStatement*>(&node);
      go != nullptr && go->depending_on_variable && !go->depending_on_variable->empty())
    return Kind::GoToDepending;
  if (const auto* go = dynamic_cast<const GoStatement*>(&node);
      go != nullptr && go->target_paragraphs.empty() &&
      (!go->target_paragraph || is_blank(support::strip_chars(*go->target_paragraph, "."))))
    return Kind::AlteredGoTo;
  if (dynamic_cast<const NextSentenceStatement*>(&node)) return Kind::NextSentence;
  if (const auto* collate = dynamic_cast<const CollateStatement*>(&node)) {
    const auto* sort = dynamic_cast<const SortStatement*>(&node);
    if ((collate->output_procedure && !collate->output_procedure->empty()) ||
        (sort && sort->input_procedure && !sort->input_procedure->empty()))
      return Kind::Collate;
  }
  if (const auto* perform = dynamic_cast<const PerformStatement*>(&node)) {
    if (perform->target_paragraph && !perform->target_paragraph->empty() &&
        perform->inline_statements.empty())
      return Kind::Perform;
  }
  return Kind::Other;
}

const ASTNode* IOSequenceAnalyzer::_paragraph_of(const ASTNode& node) {
  const ASTNode* paragraph = node.parent();
  while (paragraph != nullptr && dynamic_cast<const CobolParagraph*>(paragraph) == nullptr)
    paragraph = paragraph->parent();
  return paragraph;
}

void IOSequenceAnalyzer::_dispatch(const ASTNode& node) { _dispatch_as(node, _kind_of(node)); }

void IOSequenceAnalyzer::_dispatch_as(const ASTNode& node, Kind kind) {
  const std::optional<SourceLocation>& loc = node.location;
  switch (kind) {
    case Kind::Open:
      _handle_open(node, loc);
      break;
    case Kind::Close:
      _handle_close(node, loc);
      break;
    case Kind::Read:
      _check_open(static_cast<const IOReadStatement&>(node).file_name.value_or(""), "READ", loc);
      break;
    case Kind::Write: {
      // The statement names a record; its FD names the file.
      const auto& write = static_cast<const IOWriteStatement&>(node);
      const std::string file = write.file_name && !write.file_name->empty()
                                   ? *write.file_name
                                   : _file_of_record(write.record_name);
      if (!file.empty()) _check_open(file, "WRITE", loc);
      break;
    }
    case Kind::Rewrite: {
      const auto& rewrite = static_cast<const IORewriteStatement&>(node);
      const std::string file = rewrite.file_name && !rewrite.file_name->empty()
                                   ? *rewrite.file_name
                                   : _file_of_record(rewrite.record_name);
      if (!file.empty()) _check_open(file, "REWRITE", loc);
      break;
    }
    case Kind::Delete:
      _check_open(static_cast<const IODeleteStatement&>(node).file_name.value_or(""), "DELETE",
                  loc);
      break;
    case Kind::Start:
      _check_open(static_cast<const IOStartStatement&>(node).file_name.value_or(""), "START", loc);
      break;
    case Kind::Alter:
      // From here on each paragraph it names goes to the one it gives.
      if (const auto it = _alter_effects.find(&node); it != _alter_effects.end()) {
        for (const auto& [paragraph, index] : it->second) _state.alters[paragraph] = {index};
      }
      break;
    case Kind::Call: {
      // The files as the called program leaves them, run from the state
      // the CALL finds; of unknown state where that cannot be told.
      const CallSite& site = _call_sites.at(&node);
      std::optional<FileState> returned;
      if (site.targets && _program != nullptr) {
        std::vector<FileState> states;
        for (const auto& [target, shared] : *site.targets) {
          std::optional<FileState> state =
              _return_state(*_program, *target, shared, _state, site.files);
          if (!state) {
            states.clear();
            break;
          }
          states.push_back(std::move(*state));
        }
        if (!states.empty()) returned = split_returns(states);
      }
      for (const std::string& key : site.files) {
        if (returned && site.left_outside.count(key) == 0) {
          copy_state(*returned, _state, key);
        } else {
          _state.open.erase(key);
          _state.closed.erase(key);
          _state.unsure.insert(key);
        }
      }
      // A FILE STATUS item the called program's OPEN of a shared file set
      // last, where it is this program's item for that file too: a test of
      // it here tells of that OPEN.
      if (returned)
        for (const auto& entry : returned->opened_status) {
          const std::string& status = entry.first;
          const bool same =
              std::all_of(entry.second.begin(), entry.second.end(), [&](const std::string& file) {
                return site.left_outside.count(file) == 0 &&
                       _loop_values().status_item(file) == status;
              });
          if (!same) continue;
          _state.opened_status[status] = entry.second;
          _state.deciding.erase(status);
        }
      break;
    }
    case Kind::StopRun:
      if (_collect_returns && dynamic_cast<const StopStatement*>(&node) == nullptr)
        _returns.push_back(_state);
      if (_keeps_files_between_calls && dynamic_cast<const StopStatement*>(&node) == nullptr)
        _kept_open.insert(_state.open.begin(), _state.open.end());
      for (const std::string& key : _state.open) {
        // A GLOBAL file of a container stays open for it when this program
        // returns, and a called program may keep its own open for its next
        // call; only the end of the run leaves them open.
        if ((_inherited_files.count(key) != 0 || _keeps_files_between_calls) &&
            dynamic_cast<const StopStatement*>(&node) == nullptr)
          continue;
        _violations.push_back(
            {IOViolationKind::FILE_LEFT_OPEN, key, loc,
             "File '" + key + "' is still open when program terminates (STOP RUN / GOBACK)"});
      }
      _state.open.clear();
      _state.closed.clear();
      _state.unsure.clear();
      _state.alters.clear();
      break;
    default:
      break;
  }
}

// --- the walk ------------------------------------------------------------------------

struct IOSequenceAnalyzer::Chain {
  std::size_t lo;
  std::size_t hi;
  std::vector<char> walked;
  // In a program with ALTER, per paragraph walked: the ALTER settings it was
  // walked with. A path that brings a new one walks it again, since its
  // altered GO TOs go elsewhere now.
  std::unordered_map<std::size_t, std::vector<std::map<const ASTNode*, std::set<std::size_t>>>>
      settings;
  // Paragraphs outside lo..hi walked by paths that left the range by GO TO.
  std::unordered_set<std::size_t> walked_outside;
  std::deque<std::pair<std::size_t, FileState>> pending;
  // Paths that reached the end of the paragraph before the one given (by
  // EXIT SECTION, the end of their section).
  std::deque<std::pair<std::size_t, FileState>> fallen;
  // Paths of PERFORMs run inside this one that left theirs by GO TO and
  // reached the end of hi: they return to this chain's PERFORM.
  // Each state once: paths that return alike merge alike.
  std::vector<FileState> returned;
  std::set<FileState, StateOrder> returned_seen;

  void give_back(FileState state) {
    if (returned_seen.insert(state).second) returned.push_back(std::move(state));
  }
  bool was_walked(std::size_t index) const {
    return index >= lo && index <= hi ? walked[index - lo] != 0 : walked_outside.count(index) != 0;
  }
  void mark(std::size_t index) {
    if (index >= lo && index <= hi) {
      walked[index - lo] = 1;
    } else {
      walked_outside.insert(index);
    }
  }
};

IOSequenceReport IOSequenceAnalyzer::analyze(const CobolProgram& ast) {
  KORVANE_PROFILE_FUNCTION();
  _state = FileState{};
  _violations.clear();
  _linear.clear();
  _name_first.clear();
  _name_last.clear();
  _names.reset();
  _spans.clear();
  _perform_stack.clear();
  _record_files.clear();
  _keyed_access.clear();
  _ranges.clear();
  _info.clear();
  _uses.clear();
  _fired.clear();
  _range_walks.clear();
  _range_walk_count = 0;
  _records.clear();
  _walk_states.clear();
  _chains.clear();
  _alter_targets.clear();
  _alter_effects.clear();
  _open_modes.clear();
  _sentence_states.clear();
  _main_start = 0;
  _exit_program_ends = program_flow::exit_program_ends_run(ast);
  _keeps_files_between_calls = false;
  _kept_open.clear();
  // A DL/I batch program gets its PCBs through USING, but IMS runs it once:
  // its GOBACK ends the run.
  if (const auto procedure = ast.procedure_division();
      procedure && !ast.is_initial && !ast.is_ims_dlitcbl_program()) {
    const Json list = procedure->get_metadata("using_parameters");
    // A nested program runs only when a program of the file calls it, with
    // or without USING; so does a program after the first one of the file.
    _keeps_files_between_calls =
        (list.is_array() && !list.empty()) ||
        dynamic_cast<const CobolProgram*>(ast.parent()) != nullptr ||
        (&ast != &ast.first_program_of_file() && called_by_a_program_of_file(ast));
  }
  _steps = 0;
  _inherited_files.clear();
  _call_sites.clear();
  _passed_by_reference.clear();
  _program = &ast;
  _returns.clear();
  _return_states.clear();
  _values.reset();
  _probe_states.clear();
  // A run of its own counts the walks it makes afresh.
  if (_walks == &_own_walks) _own_walks = 0;

  _collect_file_records(ast);
  // A container's GLOBAL files: this program may be called with them open
  // or closed, and its records name them.
  for (const auto& [file, records] : inherited_files(ast)) {
    _inherited_files.insert(file);
    _state.unsure.insert(file);
    for (const std::string& record : records) _record_files.emplace(record, file);
  }
  // An EXTERNAL file is the run unit's: a program that is called may find
  // it open, and leaves it open for the others.
  const std::map<std::string, DeclaredFile> own = declared_files(ast);
  std::set<std::string> external;
  for (const auto& [file, declared] : own)
    if (declared.external) external.insert(file);
  if (_exit_program_ends || &ast != &ast.first_program_of_file()) {
    for (const std::string& file : external) {
      _inherited_files.insert(file);
      _state.unsure.insert(file);
    }
  }
  // Called from a program of the file, the files it shares with its caller
  // are as the caller leaves them; a nested program, which only programs of
  // the file call, starts as its callers' CALLs leave them.
  std::optional<Entry> entry = _entry;
  if (!entry && dynamic_cast<const CobolProgram*>(ast.parent()) != nullptr &&
      !_inherited_files.empty())
    entry = _entry_from_callers(ast);
  if (entry) {
    for (const std::string& file : entry->files) {
      _inherited_files.insert(file);
      copy_state(entry->state, _state, file);
    }
  }
  // The items its CALLs pass BY REFERENCE, which a called program may write.
  if (auto procedure = ast.procedure_division()) {
    for (const ASTNode* node : procedure->find_all_by_type("CallStatement"))
      if (const auto* call = dynamic_cast<const CallStatement*>(node))
        for (const CallParameter& parameter : call->using_parameters) {
          if (parameter.passing_mode == "CONTENT" || parameter.passing_mode == "VALUE") continue;
          const std::string written = parameter.name.substr(0, parameter.name.find_first_of("( "));
          if (const std::string_view name = support::strip(written); !name.empty())
            _passed_by_reference.insert(key_of(name));
        }
  }
  // The files this program shares with others: its GLOBAL and EXTERNAL ones
  // and those it inherits. A CALL that may run a program opening or closing
  // one leaves it as that program returns it; where the called program
  // cannot be told, or its return not followed, of unknown state.
  std::set<std::string> shared = _inherited_files;
  for (const auto& [file, declared] : own)
    if (declared.global || declared.external) shared.insert(file);
  if (auto procedure = ast.procedure_division(); procedure && !shared.empty()) {
    for (const ASTNode* node : procedure->find_all_by_type("CallStatement")) {
      const auto* call = dynamic_cast<const CallStatement*>(node);
      if (call == nullptr) continue;
      const std::optional<CallReach> touched = files_opened_or_closed_by(ast, *call);
      // A program outside the file may open or close an EXTERNAL file.
      auto reached = [&](const std::string& file) {
        return !touched || touched->files.count(file) != 0 ||
               (touched->leaves_file && external.count(file) != 0);
      };
      CallSite site;
      for (const std::string& file : shared)
        if (reached(file)) site.files.insert(file);
      if (site.files.empty()) continue;
      if (touched) {
        for (const std::string& file : site.files)
          if (touched->leaves_file && external.count(file) != 0) site.left_outside.insert(file);
        site.targets.emplace();
        const std::optional<CallTargets> targets = call_targets(ast, *call);
        for (const CobolProgram* target : targets->programs)
          site.targets->emplace_back(target, shared_files(ast, *target));
      }
      _call_sites.emplace(call, std::move(site));
    }
  }
  if (auto procedure = ast.procedure_division()) {
    _collect_procedures(*procedure);
    // The program's own statements: a contained program's OPENs and ALTERs
    // act on its own files and paragraphs, whatever their names.
    for (const ASTNode* node : procedure->find_all_by_type("IOOpenStatement")) {
      const auto* open = dynamic_cast<const IOOpenStatement*>(node);
      if (open == nullptr) continue;
      for (const std::string& file : _get_open_files(*open)) {
        if (is_blank(file)) continue;
        for (const std::string& mode : phrase_modes(*open, file))
          _open_modes[key_of(support::strip(file))].insert(mode);
      }
    }
    for (const ASTNode* node : procedure->find_all_by_type("AlterStatement")) {
      const auto* alter = dynamic_cast<const AlterStatement*>(node);
      if (alter == nullptr) continue;
      for (const Alteration& alteration : alter->alterations) {
        const ASTNode* from = _names->resolve_one(alteration.from_paragraph, alter);
        if (from == nullptr || is_blank(alteration.to_paragraph)) continue;
        auto& targets = _alter_targets[from];
        _alter_effects[alter].emplace_back(from, targets.size());
        targets.emplace_back(alteration.to_paragraph, alter);
      }
    }
    const auto walk = [&] {
      const Ends ends = _walk(_main_start, _linear.size() - 1, _main_start, 0);
      // Paths that ran off the end of the program; a walk cut short by the
      // budget has not reached it.
      if (budget_exhausted()) return;
      for (const FileState& state : ends.left) {
        if (_collect_returns) _returns.push_back(state);
        if (_keeps_files_between_calls) _kept_open.insert(state.open.begin(), state.open.end());
        for (const std::string& key : state.open) {
          if (_inherited_files.count(key) != 0 || _keeps_files_between_calls) continue;
          _violations.push_back(
              {IOViolationKind::FILE_LEFT_OPEN, key, std::nullopt,
               "File '" + key + "' is still open at end of program (missing CLOSE statement)"});
        }
      }
    };
    // Run from its first statement, a main program finds its loops' items
    // as their VALUE clauses give them; a called one as its last call left
    // them.
    if (!procedure->find_all_by_type("IOOpenStatement").empty())
      _loop_values().watch_status_flags(*procedure);
    if (!_keeps_files_between_calls && !_exit_program_ends && !_entry &&
        dynamic_cast<const CobolProgram*>(ast.parent()) == nullptr)
      _loop_values().seed(*procedure, _state);
    if (!_linear.empty()) {
      const FileState start = _state;
      walk();
      // A file one call leaves open the next call finds open: walked again
      // with those of unknown state from the start, which is what every
      // call but the first finds.
      if (!_kept_open.empty() && !budget_exhausted()) {
        _state = start;
        for (const std::string& key : _kept_open) {
          if (_inherited_files.count(key) != 0) continue;
          _state.open.erase(key);
          _state.closed.erase(key);
          _state.unsure.insert(key);
        }
        _violations.clear();
        _returns.clear();
        _probe_states.clear();
        _fired.clear();
        _range_walks.clear();
        _range_walk_count = 0;
        _records.clear();
        _walk_states.clear();
        _steps = 0;
        walk();
      }
    }
  }
  // A statement walked more than once (a paragraph performed from several
  // places) reports a finding once.
  IOSequenceReport report;
  std::set<std::string> seen;
  for (const IOSequenceViolation& v : _violations) {
    std::string key =
        std::to_string(static_cast<int>(v.kind)) + '\n' + v.file_name + '\n' +
        (v.location ? std::to_string(v.location->line) + ':' + std::to_string(v.location->column)
                    : std::string("-")) +
        '\n' + v.message;
    if (seen.insert(std::move(key)).second) report.violations.push_back(v);
  }
  return report;
}

std::optional<FileState> IOSequenceAnalyzer::_return_state(const CobolProgram& caller,
                                                           const CobolProgram& callee,
                                                           const std::set<std::string>& shared,
                                                           const FileState& at_call,
                                                           const std::set<std::string>& files) {
  Entry entry;
  entry.files = shared;
  for (const std::string& file : shared) copy_state(at_call, entry.state, file);
  const std::optional<FileState>* found = nullptr;
  for (const ReturnState& known : _return_states) {
    if (known.callee == &callee && known.entry == entry) {
      found = &known.state;
      break;
    }
  }
  if (found == nullptr) {
    std::optional<FileState> out;
    const bool active =
        &callee == &caller || std::find(_active.begin(), _active.end(), &callee) != _active.end();
    if (!active && _active.size() < kMaxCallDepth && _may_walk_another()) {
      IOSequenceAnalyzer called;
      called._walks = _walks;
      called._collect_returns = true;
      called._entry = entry;
      called._active = _active;
      called._active.push_back(&caller);
      called.analyze(callee);
      if (!called.budget_exhausted() && !called._returns.empty())
        out = split_returns(called._returns);
    }
    _return_states.push_back({&callee, std::move(entry), std::move(out)});
    found = &_return_states.back().state;
  }
  if (!*found) return std::nullopt;
  // The files it does not share (its own of a name the caller also uses)
  // stay as the caller had them.
  FileState out;
  for (const std::string& file : files)
    copy_state(shared.count(file) != 0 ? **found : at_call, out, file);
  // The FILE STATUS items its OPENs of shared files set last.
  for (const auto& [status, opened] : (**found).opened_status) {
    std::set<std::string> kept;
    for (const std::string& file : opened)
      if (shared.count(file) != 0 && files.count(file) != 0) kept.insert(file);
    if (!kept.empty()) out.opened_status.emplace(status, std::move(kept));
  }
  return out;
}

std::optional<IOSequenceAnalyzer::Entry> IOSequenceAnalyzer::_entry_from_callers(
    const CobolProgram& program) {
  if (_probing.size() >= kMaxCallDepth ||
      std::find(_probing.begin(), _probing.end(), &program) != _probing.end())
    return std::nullopt;
  Entry entry;
  for (const auto& [file, records] : inherited_files(program)) entry.files.insert(file);
  for (const auto& [file, declared] : declared_files(program))
    if (declared.external) entry.files.insert(file);
  // The CALLs of the file's programs that may run it, by caller.
  std::vector<std::pair<const CobolProgram*, std::unordered_set<const ASTNode*>>> callers;
  std::vector<const CobolProgram*> work;
  const CobolProgram& first = program.first_program_of_file();
  for (auto it = first.sibling_programs.rbegin(); it != first.sibling_programs.rend(); ++it)
    if (*it) work.push_back(it->get());
  work.push_back(&first);
  while (!work.empty()) {
    const CobolProgram* caller = work.back();
    work.pop_back();
    for (auto it = caller->contained_programs.rbegin(); it != caller->contained_programs.rend();
         ++it)
      if (*it) work.push_back(it->get());
    const auto procedure = caller->procedure_division();
    if (!procedure) continue;
    std::unordered_set<const ASTNode*> sites;
    for (const ASTNode* node : procedure->find_all_by_type("CallStatement")) {
      const auto* call = dynamic_cast<const CallStatement*>(node);
      if (call == nullptr) continue;
      const std::optional<CallTargets> targets = call_targets(*caller, *call);
      const bool runs_it = targets ? std::find(targets->programs.begin(), targets->programs.end(),
                                               &program) != targets->programs.end()
                                   : caller->called_program(program.program_name) == &program;
      if (!runs_it) continue;
      // A CALL whose targets are not all known, or the program calling
      // itself: its entry cannot be told.
      if (!targets || caller == &program) return std::nullopt;
      sites.insert(node);
    }
    if (!sites.empty()) callers.emplace_back(caller, std::move(sites));
  }
  std::vector<FileState> states;
  for (auto& [caller, sites] : callers) {
    if (!_may_walk_another()) return std::nullopt;
    IOSequenceAnalyzer reader;
    reader._walks = _walks;
    reader._probing = _probing;
    reader._probing.push_back(&program);
    reader._probes = std::move(sites);
    reader.analyze(*caller);
    if (reader.budget_exhausted()) return std::nullopt;
    const std::set<std::string> shared = shared_files(*caller, program);
    for (const FileState& at_call : reader._probe_states) {
      FileState state;
      for (const std::string& file : entry.files) {
        if (shared.count(file) != 0) {
          copy_state(at_call, state, file);
        } else {
          state.unsure.insert(file);
        }
      }
      states.push_back(std::move(state));
    }
  }
  // No CALL of it is reached: it does not run.
  if (states.empty()) return std::nullopt;
  entry.state = merge_states(states);
  entry.state.alters.clear();
  // A file its calls find open on some and not on others, that it opens or
  // closes under a condition: that may hang on its own storage, which
  // persists between calls (a switch that opens the file on the first one
  // only).
  for (const std::string& file : entry.files) {
    if (!entry.state.open.count(file) || !opens_or_closes_under_a_test(program, file)) continue;
    if (std::all_of(states.begin(), states.end(),
                    [&](const FileState& state) { return state.open.count(file) != 0; }))
      continue;
    entry.state.open.erase(file);
    entry.state.unsure.insert(file);
  }
  return entry;
}

void IOSequenceAnalyzer::_collect_file_records(const CobolProgram& ast) {
  if (const auto environment = ast.get_division("ENVIRONMENT")) {
    for (const ASTNode* node : environment->find_all_by_type("Statement")) {
      const auto* select = dynamic_cast<const SelectStatement*>(node);
      if (select == nullptr || !select->file_name) continue;
      const std::string key = key_of(support::strip(*select->file_name));
      if (key.empty()) continue;
      const std::string access = key_of(support::strip(select->access_mode.value_or("")));
      _keyed_access[key] = access == "RANDOM" || access == "DYNAMIC";
    }
  }
  auto data = ast.data_division();
  if (!data) return;
  for (const auto& [name, section] : data->_sections) {
    if (!section) continue;
    for (const auto& item : section->field_model) {
      if (!item) continue;
      const Json file = item->get_metadata("fd_file_name");
      if (!file.is_string()) continue;
      const std::string key = key_of(support::strip(item->name));
      if (!key.empty()) _record_files.emplace(key, file.get<std::string>());
    }
  }
}

void IOSequenceAnalyzer::_collect_procedures(const CobolDivision& division) {
  _names.emplace(division);
  struct Entity {
    int line;
    std::string name;
    std::shared_ptr<CobolSection> section;
    std::shared_ptr<CobolParagraph> paragraph;
  };
  std::vector<Entity> entities;
  for (const auto& [name, section] : division._sections) {
    if (section)
      entities.push_back({section->location ? section->location->line : 0, name, section, {}});
  }
  for (const auto& paragraph : division.paragraphs) {
    if (paragraph)
      entities.push_back({paragraph->location ? paragraph->location->line : 0, {}, {}, paragraph});
  }
  std::stable_sort(entities.begin(), entities.end(),
                   [](const Entity& a, const Entity& b) { return a.line < b.line; });
  _main_start = 0;
  for (const Entity& entity : entities) {
    if (entity.paragraph) {
      _register_paragraph(entity.paragraph);
      continue;
    }
    const std::string name = key_of(entity.name);
    const std::size_t start = _linear.size();
    for (const auto& paragraph : entity.section->paragraphs) {
      if (paragraph) _register_paragraph(paragraph);
    }
    // A section whose own statements hold USE is declarative: run only
    // from I/O on its files.
    Use use;
    bool declarative = false;
    for (const auto& paragraph : entity.section->paragraphs) {
      if (!paragraph || !paragraph->paragraph_name.empty()) break;
      for (const NodePtr& stmt : paragraph->statements) {
        const auto* statement = dynamic_cast<const UseStatement*>(stmt.get());
        if (statement == nullptr) continue;
        declarative = true;
        if (statement->file_names.empty() && statement->use_type != UseType::DEBUGGING)
          use.any_file = true;
        for (const std::string& file : statement->file_names) {
          const std::string key = key_of(support::strip(file));
          if (key == "INPUT" || key == "OUTPUT" || key == "I-O" || key == "EXTEND") {
            use.any_file = true;
            use.modes.insert(key);
          } else if (!key.empty()) {
            use.files.insert(key);
          }
        }
      }
    }
    if (declarative && _linear.size() > start) {
      use.lo = start;
      use.hi = _linear.size() - 1;
      if (_main_start == start) _main_start = _linear.size();
      _uses.push_back(std::move(use));
    }
    if (!name.empty() && _linear.size() > start) {
      _spans.try_emplace(entity.section.get(), start, _linear.size() - 1);
      _name_first.emplace(name, start);
      auto [it, added] = _name_last.emplace(name, start);
      it->second = std::max(it->second, _linear.size() - 1);
    }
  }
}

void IOSequenceAnalyzer::_register_paragraph(const std::shared_ptr<CobolParagraph>& paragraph) {
  // The DECLARATIVES / END DECLARATIVES headers can reach the model as
  // paragraphs of that reserved name.
  if (key_of(paragraph->paragraph_name) == "DECLARATIVES" && paragraph->statements.empty()) return;
  const std::size_t index = _linear.size();
  _linear.push_back(paragraph);
  _spans.try_emplace(paragraph.get(), index, index);
  const std::string name = key_of(paragraph->paragraph_name);
  if (name.empty()) return;
  _name_first.emplace(name, index);
  _name_last.emplace(name, index);
}

std::optional<std::pair<std::size_t, std::size_t>> IOSequenceAnalyzer::_span_of(
    const std::string& name, const ASTNode* reference) const {
  if (!_names) return std::nullopt;
  const auto it = _spans.find(_names->resolve_one(name, reference));
  if (it == _spans.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> IOSequenceAnalyzer::_first_of(const std::string& name,
                                                         const ASTNode* reference) const {
  if (const auto span = _span_of(name, reference)) return span->first;
  auto it = _name_first.find(key_of(name));
  if (it == _name_first.end()) return std::nullopt;
  return it->second;
}

IOSequenceAnalyzer::Ends IOSequenceAnalyzer::_walk(std::size_t lo, std::size_t hi,
                                                   std::size_t start, int depth) {
  Chain chain{lo, hi, std::vector<char>(hi - lo + 1, 0), {}, {}, {}, {}, {}, {}};
  chain.pending.emplace_back(start, _state);
  _chains.push_back(&chain);
  // The outermost walk runs the main paragraphs; a GO TO from them into the
  // declaratives goes nowhere.
  const bool main = _chains.size() == 1;
  Ends ends;
  while ((!chain.pending.empty() || !chain.fallen.empty()) && !_stopped()) {
    // control reached the end of paragraph idx - 1
    const bool from_end = chain.pending.empty();
    auto& queue = from_end ? chain.fallen : chain.pending;
    std::size_t idx = queue.front().first;
    _state = std::move(queue.front().second);
    queue.pop_front();
    bool fell = from_end;
    while (!_stopped()) {
      if (fell && idx - 1 == hi) {
        ends.left.push_back(_state);
        break;
      }
      // The end of the range of a PERFORM this one runs inside: the path
      // returns there (the PERFORMs nested in it are done with).
      if (fell) {
        Chain* outer = nullptr;
        std::size_t at = 0;
        for (std::size_t c = _chains.size() - 1; c-- > 0;) {
          if (_chains[c]->hi == idx - 1) {
            outer = _chains[c];
            at = c;
            break;
          }
        }
        // Asked of the PERFORMs around the walk being recorded, unless one
        // inside it answered.
        if (!_records.empty() && (outer == nullptr || at < _records.back().chains))
          _records.back().ends.emplace_back(idx - 1, idx - 1);
        if (outer != nullptr) {
          outer->give_back(std::move(_state));
          ends.gone = true;
          break;
        }
      }
      if (idx >= _linear.size() || (main && (idx < lo || idx > hi))) break;
      // Back to a paragraph already walked: this path has been seen.
      if (!_fresh(chain, idx, _state)) break;
      chain.mark(idx);
      if (!_alter_effects.empty()) chain.settings[idx].push_back(_state.alters);
      const Outcome outcome = _run_paragraph(*_linear[idx], depth);
      if (outcome.first == "stop") {
        ends.ended = true;
        break;
      }
      if (outcome.first == "jump") break;
      if (outcome.first == "section") {
        idx = _section_last(idx) + 1;
        fell = true;
      } else if (outcome.first == "goto") {
        const std::optional<std::size_t> target = _first_of(*outcome.second, _linear[idx].get());
        if (!target) break;
        idx = *target;
        fell = false;
      } else {
        ++idx;
        fell = true;
      }
    }
  }
  _chains.pop_back();
  for (FileState& state : chain.returned) ends.left.push_back(std::move(state));
  return ends;
}

bool IOSequenceAnalyzer::_fresh(const Chain& chain, std::size_t index,
                                const FileState& state) const {
  if (!chain.was_walked(index)) return true;
  if (_alter_effects.empty()) return false;
  const auto it = chain.settings.find(index);
  if (it == chain.settings.end()) return true;
  // A few settings per paragraph: a loop that keeps altering ends.
  if (it->second.size() >= kAlterWalks) return false;
  return std::find(it->second.begin(), it->second.end(), state.alters) == it->second.end();
}

void IOSequenceAnalyzer::_note_jump(const std::string& target, const ASTNode* reference) {
  if (_chains.empty()) return;
  Chain& chain = *_chains.back();
  const std::optional<std::size_t> index = _first_of(target, reference);
  if (!index || !_fresh(chain, *index, _state)) return;
  chain.pending.emplace_back(*index, _state);
}

std::size_t IOSequenceAnalyzer::_section_last(std::size_t index) const {
  const auto it = _spans.find(_linear[index]->parent());
  return it == _spans.end() ? index : std::max(index, it->second.second);
}

IOSequenceAnalyzer::Outcome IOSequenceAnalyzer::_run_paragraph(const CobolParagraph& paragraph,
                                                               int depth) {
  // A paragraph performed from inside a sentence has sentences of its own.
  std::vector<FileState> outer_sentence;
  outer_sentence.swap(_sentence_states);
  std::vector<FileState> outer_paragraph_exits;
  outer_paragraph_exits.swap(_paragraph_exits);
  std::vector<FileState> outer_section_exits;
  outer_section_exits.swap(_section_exits);
  struct Restore {
    std::vector<FileState>& member;
    std::vector<FileState>& outer;
    ~Restore() { member.swap(outer); }
  } restore{_sentence_states, outer_sentence},
      restore_paragraph{_paragraph_exits, outer_paragraph_exits},
      restore_section{_section_exits, outer_section_exits};
  // An inline PERFORM the paragraph is performed from holds none of its
  // statements.
  LoopScope restore_loops{*this, 0};
  struct RestorePointer {
    const CobolParagraph*& member;
    const CobolParagraph* outer;
    ~RestorePointer() { member = outer; }
  } restore_pointer{_paragraph, _paragraph};
  _paragraph = &paragraph;
  auto exits = [&] { return !_paragraph_exits.empty() || !_section_exits.empty(); };
  // Whether the path walked in order reaches the paragraph's end; those
  // that took EXIT PARAGRAPH or SECTION go on all the same.
  bool reached_end = true;

  const std::vector<std::size_t>& ends = paragraph.sentence_ends;
  std::size_t next_end = 0;
  // False while the walk passes the rest of a sentence that every path
  // left by NEXT SENTENCE.
  bool flowing = true;
  for (std::size_t i = 0; i < paragraph.statements.size(); ++i) {
    if (_stopped()) return {"fall", std::nullopt};
    const NodePtr& statement = paragraph.statements[i];
    if (flowing && statement) {
      if (_info_of(*statement).kind == Kind::GoTo && _sentence_states.empty() && !exits()) {
        return {"goto", key_of(*static_cast<const GoStatement&>(*statement).target_paragraph)};
      }
      const Flow flow = _visit(*statement, depth);
      if (flow == Flow::Sentence) {
        flowing = false;
      } else if (_sentence_states.empty()) {
        // A program end here, or a branch all of whose arms end the
        // program, ends the path; each arm reported its open files where
        // it ended.
        if (flow == Flow::End) {
          if (_info_of(*statement).arms) _state = FileState{};
          if (!exits()) return {"stop", std::nullopt};
          reached_end = false;
          break;
        }
        // Every arm jumped away: the walk goes on at their targets.
        if (flow == Flow::Jump || flow == Flow::Gone) {
          if (!exits()) return {"jump", std::nullopt};
          reached_end = false;
          break;
        }
      } else if (flow != Flow::Next) {
        // This path ends or jumps here (a GO TO was noted as it was
        // visited); those that took NEXT SENTENCE still go on after the
        // period.
        flowing = false;
      }
    }
    // Without a record of its periods, each statement is a sentence.
    bool closes = ends.empty() || i + 1 == paragraph.statements.size();
    while (next_end < ends.size() && ends[next_end] < i) ++next_end;
    if (next_end < ends.size() && ends[next_end] == i) closes = true;
    if (closes && !_sentence_states.empty()) {
      if (flowing) _sentence_states.push_back(std::move(_state));
      _state = merge_states(_sentence_states);
      _sentence_states.clear();
    } else if (closes && !flowing) {
      // Every path left the paragraph by EXIT PARAGRAPH or SECTION.
      reached_end = false;
      break;
    }
    if (closes) flowing = true;
  }
  if (!exits()) return {"fall", std::nullopt};
  std::vector<FileState> going_on = std::move(_paragraph_exits);
  _paragraph_exits.clear();
  if (reached_end) going_on.push_back(std::move(_state));
  if (!_section_exits.empty()) {
    FileState left = merge_states(_section_exits);
    _section_exits.clear();
    if (going_on.empty()) {
      _state = std::move(left);
      return {"section", std::nullopt};
    }
    // The section's end is walked on its own, as a GO TO target is.
    if (!_chains.empty() && !_linear.empty()) {
      const auto at = std::find_if(_linear.begin(), _linear.end(),
                                   [&](const auto& p) { return p.get() == &paragraph; });
      if (at != _linear.end())
        _chains.back()->fallen.emplace_back(
            _section_last(static_cast<std::size_t>(at - _linear.begin())) + 1, std::move(left));
    }
  }
  _state = merge_states(going_on);
  return {"fall", std::nullopt};
}

IOSequenceAnalyzer::Flow IOSequenceAnalyzer::_visit_list(const std::vector<NodePtr>& nodes,
                                                         int depth) {
  for (const NodePtr& node : nodes) {
    if (_stopped()) break;
    if (!node) continue;
    // What follows a jump or a program end in the same list is not reached.
    if (const Flow flow = _visit(*node, depth); flow != Flow::Next) return flow;
  }
  return Flow::Next;
}

const IOSequenceAnalyzer::NodeInfo& IOSequenceAnalyzer::_info_of(const ASTNode& node) {
  auto [it, added] = _info.try_emplace(&node);
  if (added) {
    it->second.kind = _kind_of(node);
    it->second.arms = std::make_unique<Arms>();
    if (!arms_of(node, *it->second.arms)) it->second.arms.reset();
  }
  return it->second;
}

IOSequenceAnalyzer::Flow IOSequenceAnalyzer::_visit(const ASTNode& node, int depth) {
  if (_stopped()) return Flow::Next;
  if (!_records.empty()) {
    WalkRecord& record = _records.back();
    record.deepest = std::max(record.deepest, depth);
  }
  if (depth > kMaxNesting) {
    _note_cut();
    return Flow::Next;
  }
  if (++_steps > kStepBudget) return Flow::Next;
  // Classified once per node: a walk may pass the same node many times.
  const NodeInfo& info = _info_of(node);
  // A declarative entered from an I/O statement starts from the state the
  // statement found.
  std::optional<FileState> io_before;
  if (!_uses.empty() && info.kind >= Kind::Open && info.kind <= Kind::Start) io_before = _state;
  if (!_probes.empty() && _probes.count(&node) != 0) _probe_states.push_back(_state);
  // A CLOSE of an open file closes it, an OPEN of one not open opens it:
  // on the path that goes on so, its status is then 00.
  std::vector<std::string> closing;
  // A CLOSE ... REEL or UNIT leaves its file as it was; an OPEN of a file
  // closed WITH LOCK fails.
  const auto untouched = [&](const std::string& file, const std::string& key) {
    return info.kind == Kind::Close ? close_kind_of(node, file) == CloseKind::Reel
                                    : _state.locked.count(key) != 0;
  };
  if (info.kind == Kind::Close || info.kind == Kind::Open)
    for (const std::string& file : _files_of(node, info.kind)) {
      const std::string key = key_of(support::strip(file));
      if (untouched(file, key)) continue;
      for (auto* marks : {&_state.call_split, &_state.partly_open}) marks->erase(key);
      if ((_state.open.count(key) != 0) == (info.kind == Kind::Close)) closing.push_back(file);
    }
  // The statuses an I/O statement surely gives: an OPEN of a file surely
  // open fails with 41, a CLOSE of one surely not open with 42, any other
  // use of one surely not open with 47, 48 or 49.
  std::vector<std::pair<std::string, std::string_view>> sure_statuses;
  // The status items of open files whose mode refuses the statement: the
  // failure leaves them open, and a test of the status tells nothing else.
  std::vector<std::string> refused_open;
  if (info.kind >= Kind::Open && info.kind <= Kind::Start) {
    sure_statuses = _sure_statuses(node, info.kind);
    if (info.kind != Kind::Open && info.kind != Kind::Close)
      for (const std::string& file : _files_of(node, info.kind)) {
        const std::string key = key_of(support::strip(file));
        if (!key.empty() && _state.open.count(key) != 0 && _surely_refused(info.kind, key, _state))
          if (const auto status = _loop_values().status_item(file)) refused_open.push_back(*status);
      }
  }
  _dispatch_as(node, info.kind);
  if (_values) _values->apply(node, _state);
  // The statement sets its files' FILE STATUS items.
  if (info.kind >= Kind::Open && info.kind <= Kind::Start) {
    const std::vector<std::string> files = _files_of(node, info.kind);
    const std::set<std::string> normal = ordinary_outcomes(node, info.kind == Kind::Read);
    _loop_values().io_done(files, info.kind == Kind::Open,
                           info.kind == Kind::Open || info.kind == Kind::Close ? nullptr : &normal,
                           _state);
    for (const std::string& file : closing) _values->succeeded(file, _state);
    for (const auto& [status, value] : sure_statuses) _state.sure_status[status] = value;
    for (const std::string& status : refused_open) _state.used_status.erase(status);
    if (info.kind == Kind::Open)
      for (const std::string& file : files) {
        const std::string key = key_of(support::strip(file));
        if (key.empty() || _state.open.count(key) == 0 || _state.unsure.count(key) != 0) continue;
        // A file already open keeps the mode its first OPEN gave it.
        if (_state.sure_open.insert(key).second) {
          const auto& open = static_cast<const IOOpenStatement&>(node);
          const std::string mode = sure_mode_of(open, file);
          if (!mode.empty()) _state.sure_mode[key] = mode;
        }
      }
  }
  // A file closed or left unknown since is no longer surely open.
  for (auto it = _state.sure_open.begin(); it != _state.sure_open.end();)
    it = _state.open.count(*it) == 0 || _state.unsure.count(*it) != 0 ? _state.sure_open.erase(it)
                                                                      : std::next(it);
  for (auto it = _state.sure_mode.begin(); it != _state.sure_mode.end();)
    it = _state.sure_open.count(it->first) == 0 ? _state.sure_mode.erase(it) : std::next(it);
  Flow flow = Flow::Next;
  switch (info.kind) {
    case Kind::StopRun:
      flow = Flow::End;
      break;
    case Kind::GoTo:
      _note_jump(*static_cast<const GoStatement&>(node).target_paragraph, &node);
      flow = Flow::Jump;
      break;
    case Kind::NextSentence:
      _sentence_states.push_back(_state);
      flow = Flow::Sentence;
      break;
    case Kind::ExitParagraph:
    case Kind::ExitSection:
      // Like NEXT SENTENCE, the path goes on later: at the end of the
      // paragraph (or of its section), picked up by the paragraph's walk.
      if (_paragraph == nullptr) break;
      (info.kind == Kind::ExitSection && _paragraph->parent() != nullptr &&
               _spans.count(_paragraph->parent())
           ? _section_exits
           : _paragraph_exits)
          .push_back(_state);
      flow = Flow::Sentence;
      break;
    case Kind::ExitPerform:
    case Kind::ExitCycle:
      // The rest of the body is passed over; the inline PERFORM's walk picks
      // the path up (outside one, where cobc refuses it, it is no exit).
      if (_inline_depth == 0) break;
      (info.kind == Kind::ExitPerform ? _loop_exits : _loop_cycles).push_back(_state);
      flow = Flow::Sentence;
      break;
    case Kind::GoToDepending:
      // Each target is walked later from the state here, like a GO TO's;
      // out of range, control goes on with the next statement. A called
      // program often dispatches each call on a function code this way
      // (open on one call, read on the next, close on a third): its targets
      // start from files earlier calls left open, which this walk of one
      // run from the start cannot know, so there they are not walked.
      if (!_exit_program_ends) {
        for (const std::string& target : static_cast<const GoStatement&>(node).target_paragraphs)
          _note_jump(target, &node);
      }
      break;
    case Kind::AlteredGoTo: {
      // Never on to the next statement: to where the ALTERs run on the way
      // here send it, or to its written target where none has run. A bare
      // `GO TO.` that no ALTER has set has no target the walk follows.
      const ASTNode* paragraph = _paragraph_of(node);
      const auto it = _alter_targets.find(paragraph);
      const auto set = _state.alters.find(paragraph);
      const std::set<std::size_t> written{kWritten};
      for (const std::size_t index : set != _state.alters.end() ? set->second : written) {
        if (index != kWritten) {
          if (it != _alter_targets.end() && index < it->second.size())
            _note_jump(it->second[index].first, it->second[index].second);
        } else if (const GoStatement* go = plain_go_to(node)) {
          _note_jump(*go->target_paragraph, &node);
        }
      }
      flow = Flow::Jump;
      break;
    }
    case Kind::Open:
    case Kind::Close:
    case Kind::Read:
    case Kind::Write:
    case Kind::Rewrite:
    case Kind::Delete:
    case Kind::Start:
      // A statement that surely failed into a declarative that never
      // returns ends its path there.
      if (const std::optional<Flow> ends = _fire_uses(node, info.kind, *io_before, depth))
        flow = *ends;
      break;
    default:
      break;
  }

  if (info.kind == Kind::Perform) {
    const auto& perform = static_cast<const PerformStatement&>(node);
    // Ranges are resolved once per PERFORM.
    auto [it, added] = _ranges.try_emplace(&node);
    if (added)
      it->second = _perform_range(*perform.target_paragraph, perform.thru_paragraph, &node);
    // The range ended the program (an abend paragraph, say), or every path
    // left it by a GO TO.
    if (it->second) {
      const Flow ran = _run_loop(it->second->first, it->second->second, node, depth);
      if (ran == Flow::End || ran == Flow::Gone) return ran;
    }
  }

  const auto* sorting = _uses.empty() ? nullptr : dynamic_cast<const CollateStatement*>(&node);
  // The USING files are read before the sort (and before an OUTPUT
  // PROCEDURE), the GIVING files written after it.
  if (sorting != nullptr) _fire_collate_uses(node, sorting->using_files, "INPUT", depth);

  if (info.kind == Kind::Collate) {
    // The input procedure runs before the sort, the output procedure after
    // it, each as a PERFORM of its range.
    const auto& collate = static_cast<const CollateStatement&>(node);
    const auto* sort = dynamic_cast<const SortStatement*>(&node);
    const std::pair<const std::optional<std::string>*, const std::optional<std::string>*> sides[] =
        {{sort ? &sort->input_procedure : nullptr, sort ? &sort->input_procedure_thru : nullptr},
         {&collate.output_procedure, &collate.output_procedure_thru}};
    for (const auto& [name, thru] : sides) {
      if (name == nullptr || !*name || (*name)->empty()) continue;
      const auto range = _perform_range(**name, *thru, &node);
      if (!range) continue;
      const Flow ran = _run_range(range->first, range->second, depth);
      if (ran == Flow::End || ran == Flow::Gone) return ran;
    }
  }
  if (sorting != nullptr) _fire_collate_uses(node, sorting->giving_files, "OUTPUT", depth);
  // The sort opens and closes its USING and GIVING files itself; one the
  // program had open is not left open (cobc closes it), but what a run
  // elsewhere leaves of it is not sure.
  if (const auto* collate = dynamic_cast<const CollateStatement*>(&node)) {
    for (const auto* files : {&collate->using_files, &collate->giving_files}) {
      for (const std::string& file : *files) {
        const std::string key = key_of(support::strip(file));
        if (key.empty() || _state.open.count(key) == 0) continue;
        _state.open.erase(key);
        _state.closed.erase(key);
        _state.sure_open.erase(key);
        _state.sure_mode.erase(key);
        _state.unsure.insert(key);
      }
    }
  }

  if (!info.arms) {
    const auto* perform = dynamic_cast<const PerformStatement*>(&node);
    if (perform != nullptr && !perform->inline_statements.empty()) return _run_inline(node, depth);
    for (const NodePtr& child : node.children()) {
      if (_stopped()) break;
      if (child && _visit(*child, depth + 1) == Flow::End) return Flow::End;
    }
    return flow;
  }
  const Arms& arms = *info.arms;
  for (const NodePtr& child : node.children()) {
    if (_stopped()) break;
    if (child && !arms.members.count(child.get())) _visit(*child, depth + 1);
  }
  // Each arm starts from the state before the branch. An arm that ends the
  // program ends only itself; one that jumps away carries its state on as
  // well (a subprogram that opens, reads or closes per call jumps to its
  // exit from each arm).
  const FileState before = _state;
  std::vector<FileState> going_on;
  std::vector<bool> next;
  // An I/O statement on a file surely not open, or surely open in a mode
  // that refuses it, fails (47, 48, 49): that is no end of file nor key
  // condition, and runs none of its phrases.
  const bool io = info.kind >= Kind::Read && info.kind <= Kind::Start;
  std::vector<std::string> io_files;
  if (io) io_files = _files_of(node, info.kind);
  const bool refused =
      io && !io_files.empty() && std::all_of(io_files.begin(), io_files.end(), [&](const auto& f) {
        const std::string key = key_of(support::strip(f));
        return !key.empty() && _surely_refused(info.kind, key, before);
      });
  // A READ of an open file that does not reach the end of it read a
  // record: in an ordinary run its status is 00.
  const StatementList* at_end = nullptr;
  const StatementList* not_at_end = nullptr;
  if (info.kind == Kind::Read && !refused) {
    const auto& statement = static_cast<const CobolStatement&>(node);
    const ClauseField* a = statement.find_clause("at_end_clause");
    const ClauseField* b = statement.find_clause("not_at_end_clause");
    if (a && *a) at_end = &**a;
    if (b && *b) not_at_end = &**b;
  }
  const auto succeeded = [&](const StatementList* list) {
    if (at_end == nullptr || list == at_end || (list != nullptr && list != not_at_end)) return;
    for (const std::string& file : io_files)
      if (before.open.count(key_of(support::strip(file))) != 0)
        _loop_values().succeeded(file, _state);
  };
  // A status item surely holding a value leaves out the arms that value
  // rules out; were every way on ruled out, the test is not understood and
  // none is.
  std::vector<bool> left_out(arms.lists.size(), false);
  bool skip_none = !refused && !before.sure_status.empty();
  if (skip_none) {
    bool all = arms.exhaustive || _ruled_out(node, nullptr, before);
    for (std::size_t i = 0; i < arms.lists.size(); ++i) {
      left_out[i] = _ruled_out(node, arms.lists[i], before);
      all = all && left_out[i];
    }
    if (all) std::fill(left_out.begin(), left_out.end(), false);
    skip_none = !all && !arms.exhaustive && _ruled_out(node, nullptr, before);
  }
  const bool exhaustive = (arms.exhaustive || skip_none) && !refused;
  bool any_next = !exhaustive;
  bool any_gone = false;
  bool any_sentence = false;
  for (std::size_t index = 0; index < arms.lists.size(); ++index) {
    const StatementList* list = arms.lists[index];
    if (refused) break;
    if (left_out[index]) continue;
    _state = before;
    _split_on_status(node, list);
    succeeded(list);
    // An arm that runs only while a loop's condition is false starts a
    // stretch on which that condition stays false until written.
    if (_values)
      for (const Round& round : _rounds)
        if (LoopValues::false_in_arm(static_cast<const PerformStatement&>(*round.perform), node,
                                     list))
          _values->begin_round(*round.perform, true, _state);
    const Flow arm = _visit_list(*list, depth + 1);
    if (_stopped()) break;
    if (arm == Flow::End) continue;
    // Its paths go on at the targets of their GO TOs, walked on their own,
    // or after the sentence's period.
    if (arm == Flow::Gone) {
      any_gone = true;
      continue;
    }
    if (arm == Flow::Sentence) {
      any_sentence = true;
      continue;
    }
    going_on.push_back(_state);
    next.push_back(arm == Flow::Next);
    any_next = any_next || arm == Flow::Next;
  }
  if (!exhaustive) {
    _state = before;
    _split_on_status(node, nullptr);
    if (!refused) succeeded(nullptr);
    going_on.push_back(_state);
    next.push_back(true);
  }
  if (flow == Flow::Next && !_rounds.empty()) _split_staying(node, going_on, next);
  if (going_on.empty()) {
    // No arm goes on: what follows is reached only some other way.
    _state = before;
    if (any_sentence) return Flow::Sentence;
    return any_gone ? Flow::Gone : Flow::End;
  }
  _state = merge_states(going_on);
  if (flow != Flow::Next) return flow;
  return any_next ? Flow::Next : Flow::Jump;
}

IOSequenceAnalyzer::Flow IOSequenceAnalyzer::_run_inline(const ASTNode& node, int depth) {
  const auto& perform = static_cast<const PerformStatement&>(node);
  LoopScope restore{*this, _inline_depth + 1};
  _watch(node);
  // A round: the statements after one that jumps, ends the run, or leaves
  // the body (EXIT PERFORM [CYCLE], NEXT SENTENCE) do not run on that path.
  // The paths that reach the body's end or take EXIT PERFORM CYCLE go on
  // with the next round or leave the loop; those that take EXIT PERFORM
  // leave it.
  std::vector<FileState> leaving;
  RoundScope scope{*this, node};
  const ASTNode* last = nullptr;
  for (auto it = perform.inline_statements.rbegin();
       it != perform.inline_statements.rend() && last == nullptr; ++it)
    last = it->get();
  _add_tails(last, Tail{_perform_stack.size(), std::nullopt});
  auto round = [&](std::vector<FileState>& going_on, bool known_false) {
    _loop_cycles.clear();
    _rounds.back().staying.clear();
    if (_values) _values->begin_round(node, known_false, _state);
    const Flow flow = _visit_list(perform.inline_statements, depth + 1);
    if (flow == Flow::Next) going_on.push_back(std::move(_state));
    for (FileState& state : _loop_cycles) going_on.push_back(std::move(state));
    for (FileState& state : _rounds.back().staying) going_on.push_back(std::move(state));
    return flow;
  };
  const FileState before = _state;
  const std::optional<bool> runs = _values ? _values->runs(perform, _state) : std::nullopt;
  if (runs == std::optional<bool>(false)) return Flow::Next;
  std::vector<FileState> first;
  // A round runs only while the condition is false: it was false when a
  // round began, but for the first one WITH TEST AFTER.
  const Flow flow = round(first, _first_round_false(perform));
  std::vector<FileState> going_round;
  if (repeats(perform) && !_stopped()) going_round = _going_round(node, first);
  for (FileState& start : _next_rounds(node, going_round, before)) {
    _state = std::move(start);
    round(first, true);
  }
  for (FileState& state : _leaving(node, std::move(first))) leaving.push_back(std::move(state));
  for (FileState& state : _loop_exits) leaving.push_back(std::move(state));
  if (!runs) leaving.push_back(before);
  for (FileState& state : leaving) LoopValues::end_loop(node, state);
  // No path comes out of the loop: it jumped away (the state at the jump
  // stays, as after a GO TO), ended the run, or went past the period.
  if (leaving.empty()) return flow;
  _state = merge_states(leaving);
  return Flow::Next;
}

void IOSequenceAnalyzer::_add_tails(const ASTNode* last, Tail tail) {
  // Without recursion; a statement reached twice keeps its first place.
  std::vector<std::pair<const ASTNode*, Tail>> stack{{last, std::move(tail)}};
  std::size_t budget = 4096;
  while (!stack.empty() && budget-- > 0) {
    auto [node, at] = std::move(stack.back());
    stack.pop_back();
    if (node == nullptr || !_rounds.back().tails.emplace(node, at).second) continue;
    const NodeInfo& info = _info_of(*node);
    if (info.arms) {
      for (const StatementList* arm : info.arms->lists) {
        const ASTNode* end = nullptr;
        for (auto it = arm->rbegin(); it != arm->rend() && end == nullptr; ++it) end = it->get();
        stack.emplace_back(end, at);
      }
      continue;
    }
    if (info.kind != Kind::Perform) continue;
    const auto& perform = static_cast<const PerformStatement&>(*node);
    if (is_loop(perform.perform_type) || !perform.inline_statements.empty()) continue;
    auto [it, added] = _ranges.try_emplace(node);
    if (added) it->second = _perform_range(*perform.target_paragraph, perform.thru_paragraph, node);
    if (!it->second) continue;
    stack.emplace_back(_range_last(it->second->first, it->second->second),
                       Tail{at.depth + 1, *it->second});
  }
}

const ASTNode* IOSequenceAnalyzer::_range_last(std::size_t lo, std::size_t hi) const {
  for (std::size_t index = hi + 1; index-- > lo;) {
    const auto& statements = _linear[index]->statements;
    for (auto it = statements.rbegin(); it != statements.rend(); ++it) {
      if (!*it) continue;
      const auto* exit = dynamic_cast<const ExitStatement*>(it->get());
      if (exit != nullptr && !exit->exit_type) continue;
      return it->get();
    }
  }
  return nullptr;
}

void IOSequenceAnalyzer::_split_staying(const ASTNode& node, std::vector<FileState>& going_on,
                                        const std::vector<bool>& next) {
  Round& round = _rounds.back();
  const auto tail = round.tails.find(&node);
  if (!_values || tail == round.tails.end() || _perform_stack.size() != tail->second.depth ||
      (tail->second.range && _perform_stack.back() != *tail->second.range))
    return;
  std::vector<FileState> kept;
  std::vector<FileState> staying;
  for (std::size_t i = 0; i < going_on.size(); ++i) {
    if (next[i] && _stays(*round.perform, going_on[i]))
      staying.push_back(std::move(going_on[i]));
    else
      kept.push_back(std::move(going_on[i]));
  }
  going_on = std::move(kept);
  for (FileState& state : staying) round.staying.push_back(std::move(state));
}

std::vector<IOSequenceAnalyzer::FileState> IOSequenceAnalyzer::_leaving(
    const ASTNode& perform, std::vector<FileState> ends) {
  if (!_values) return ends;
  std::vector<FileState> leaving;
  for (const FileState& state : ends)
    if (!_stays(perform, state)) leaving.push_back(state);
  if (leaving.empty()) return ends;
  return leaving;
}

bool IOSequenceAnalyzer::_stays(const ASTNode& node, const FileState& state) const {
  if (!_values) return false;
  if (_values->still_fails(node, state)) return true;
  const auto& perform = static_cast<const PerformStatement&>(node);
  return perform.perform_type == PerformType::UNTIL &&
         _values->value_of(perform.until_condition.get(), state) == std::optional<bool>(false);
}

std::vector<IOSequenceAnalyzer::FileState> IOSequenceAnalyzer::_next_rounds(
    const ASTNode& perform, const std::vector<FileState>& going_round, const FileState& before) {
  std::vector<FileState> starts;
  if (going_round.empty() || _stopped()) return starts;
  // The walk is a function of the state it starts from: a second pass
  // finds something new only when the first changed the state.
  FileState again = merge_states(going_round);
  // The paths that surely go round again, by their files: one that leaves
  // them otherwise than the merge of all is walked on its own as well, so
  // that the next round finds them as they surely are (a file a round
  // closes on its last record, read once more).
  constexpr std::size_t kOwnRounds = 2;
  std::vector<std::vector<FileState>> groups;
  for (const FileState& state : going_round) {
    if (!_stays(perform, state)) continue;
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.front() == state; });
    if (group != groups.end()) {
      group->push_back(state);
    } else if (groups.size() < kOwnRounds) {
      groups.push_back({state});
    }
  }
  for (const auto& group : groups) {
    FileState own = merge_states(group);
    if (own != again && own != before) starts.push_back(std::move(own));
  }
  if (again != before) starts.insert(starts.begin(), std::move(again));
  return starts;
}

std::vector<std::string> IOSequenceAnalyzer::_files_of(const ASTNode& node, Kind kind) const {
  std::vector<std::string> files;
  switch (kind) {
    case Kind::Open:
      files = _get_open_files(node);
      break;
    case Kind::Close:
      files = _get_close_files(node);
      break;
    case Kind::Read:
      files.push_back(static_cast<const IOReadStatement&>(node).file_name.value_or(""));
      break;
    case Kind::Write: {
      const auto& write = static_cast<const IOWriteStatement&>(node);
      files.push_back(write.file_name && !write.file_name->empty()
                          ? *write.file_name
                          : _file_of_record(write.record_name));
      break;
    }
    case Kind::Rewrite: {
      const auto& rewrite = static_cast<const IORewriteStatement&>(node);
      files.push_back(rewrite.file_name && !rewrite.file_name->empty()
                          ? *rewrite.file_name
                          : _file_of_record(rewrite.record_name));
      break;
    }
    case Kind::Delete:
      files.push_back(static_cast<const IODeleteStatement&>(node).file_name.value_or(""));
      break;
    case Kind::Start:
      files.push_back(static_cast<const IOStartStatement&>(node).file_name.value_or(""));
      break;
    default:
      return files;
  }
  return files;
}

std::optional<IOSequenceAnalyzer::Flow> IOSequenceAnalyzer::_fire_uses(const ASTNode& node,
                                                                       Kind kind,
                                                                       const FileState& before,
                                                                       int depth) {
  std::optional<Flow> ends;
  if (_uses.empty()) return ends;
  const std::vector<std::string> files = _files_of(node, kind);
  if (files.empty()) return ends;
  for (std::size_t u = 0; u < _uses.size(); ++u) {
    const Use& use = _uses[u];
    std::size_t covered = 0;
    for (const std::string& file : files) {
      if (is_blank(file)) continue;
      const std::string key = key_of(support::strip(file));
      // A USE on an open mode covers a file the OPEN gives that mode or one
      // open (or maybe open) in it; a file surely not open has no mode.
      bool by_mode = false;
      if (use.any_file && kind == Kind::Open) {
        by_mode = opens_in(node, file, use.modes);
      } else if (use.any_file && (before.open.count(key) || before.unsure.count(key))) {
        by_mode = use.modes.empty() || !_open_modes.count(key);
        if (!by_mode) {
          const std::set<std::string>& modes = _open_modes.at(key);
          by_mode = modes.count("") || std::any_of(modes.begin(), modes.end(), [&](const auto& m) {
                      return use.modes.count(m) != 0;
                    });
        }
      }
      if (by_mode || use.files.count(key)) ++covered;
    }
    // Each I/O statement enters a declarative once; a declarative's own
    // I/O does not enter it again.
    if (covered == 0 || !_enters_declarative(node, u)) continue;
    // An OPEN of a file open, a CLOSE of one not open and any other
    // statement on a file not open surely fail, and surely enter the
    // declarative: then control goes on only from where it returns.
    bool sure = false;
    for (const std::string& file : files) {
      if (is_blank(file)) continue;
      const std::string key = key_of(support::strip(file));
      // A USE on an open mode covers only the files opened in that mode,
      // which the walk does not tell apart: no failure into it is sure.
      if (!use.files.count(key)) continue;
      const bool open = before.open.count(key) != 0;
      sure = sure || (kind == Kind::Open ? open : _surely_refused(kind, key, before));
    }
    const FileState going_on = _state;
    _state = _failed_state(kind, files, use, covered == 1, before);
    const Flow ran = _run_range(use.lo, use.hi, depth);
    const bool entered = ran != Flow::End && ran != Flow::Gone;
    if (entered) {
      if (!sure) _state = after_declarative(going_on, _state);
    } else if (sure) {
      ends = ran;
    } else {
      _state = going_on;
    }
  }
  return ends;
}

bool IOSequenceAnalyzer::_enters_declarative(const ASTNode& node, std::size_t use) {
  const std::pair<const ASTNode*, std::size_t> key{&node, use};
  const bool fresh = _fired.insert(key).second;
  if (!_records.empty()) _records.back().fired.emplace(key, !fresh);
  return fresh;
}

// SORT and MERGE open, read or write and close their USING (input) and
// GIVING (output) files themselves, and an I/O error there runs the file's
// USE procedure: at that point the file may be open or not. Once the
// declarative returns, the statement goes on and leaves its files as it
// found them. None is sure to run.
void IOSequenceAnalyzer::_fire_collate_uses(const ASTNode& node,
                                            const std::vector<std::string>& files,
                                            std::string_view mode, int depth) {
  for (std::size_t u = 0; u < _uses.size(); ++u) {
    const Use& use = _uses[u];
    std::vector<std::string> covered;
    for (const std::string& file : files) {
      if (is_blank(file)) continue;
      const std::string key = key_of(support::strip(file));
      const bool by_mode =
          use.any_file && (use.modes.empty() || use.modes.count(std::string(mode)));
      if (by_mode || use.files.count(key)) covered.push_back(key);
    }
    if (covered.empty() || !_enters_declarative(node, u)) continue;
    const FileState going_on = _state;
    for (const std::string& key : covered) {
      _state.open.erase(key);
      _state.closed.erase(key);
      _state.unsure.insert(key);
    }
    const Flow ran = _run_range(use.lo, use.hi, depth);
    if (ran == Flow::End || ran == Flow::Gone) {
      _state = going_on;
      continue;
    }
    FileState after = after_declarative(going_on, _state);
    for (const std::string& key : covered) {
      after.open.erase(key);
      after.closed.erase(key);
      after.unsure.erase(key);
      if (going_on.open.count(key)) after.open.insert(key);
      if (going_on.closed.count(key)) after.closed.insert(key);
      if (going_on.unsure.count(key)) after.unsure.insert(key);
    }
    _state = std::move(after);
  }
}

// A declarative runs only when the statement failed, and starts from what
// the failure left. A failed OPEN leaves an open file open (status 41) and
// any other file not open (35, 37, 39 ...); a failed CLOSE leaves a file
// that was not open so (42), and an open one open or closed; any other
// failed statement leaves its file as it was. Of an OPEN or CLOSE of several
// files, the one that failed is one the declarative covers: when it covers
// only one, that one failed; every other file may have been opened or closed
// all the same, and is of unknown state where the two outcomes differ. A USE
// on an open mode is sure of no file: the walk does not know the modes.
FileState IOSequenceAnalyzer::_failed_state(Kind kind, const std::vector<std::string>& files,
                                            const Use& use, bool one_covered,
                                            const FileState& before) const {
  FileState entry = _state;
  if (kind != Kind::Open && kind != Kind::Close) return entry;
  for (const std::string& file : files) {
    if (is_blank(file)) continue;
    const std::string key = key_of(support::strip(file));
    const bool was_open = before.open.count(key) != 0;
    const bool was_unsure = before.unsure.count(key) != 0;
    // The file's state after a failure: 1 open, 0 as `before` left a file
    // not open, -1 unknown.
    int failed = 0;
    if (was_unsure || (kind == Kind::Close && was_open)) {
      failed = -1;
    } else if (was_open) {
      failed = 1;
    }
    const bool sure = one_covered && use.files.count(key);
    if (!sure) {
      // Or the statement did its work on this file: the state it gave it.
      const int done = _state.unsure.count(key) ? -1 : _state.open.count(key) ? 1 : 0;
      const bool same_closed = before.closed.count(key) == _state.closed.count(key);
      if (done != failed || (failed == 0 && !same_closed)) failed = -1;
    }
    entry.open.erase(key);
    entry.closed.erase(key);
    entry.unsure.erase(key);
    if (failed == 1) entry.open.insert(key);
    if (failed == -1) entry.unsure.insert(key);
    if (failed == 0 && before.closed.count(key)) entry.closed.insert(key);
  }
  return entry;
}

std::optional<std::pair<std::size_t, std::size_t>> IOSequenceAnalyzer::_perform_range(
    const std::string& target, const std::optional<std::string>& thru,
    const ASTNode* reference) const {
  const std::optional<std::size_t> first = _first_of(target, reference);
  if (!first) return std::nullopt;
  const std::size_t start = *first;
  const std::string end_name = thru && !thru->empty() ? *thru : target;
  std::size_t end = start;
  if (const auto span = _span_of(end_name, reference)) {
    end = span->second;
  } else if (auto it = _name_last.find(key_of(end_name)); it != _name_last.end()) {
    end = it->second;
  } else if (auto it2 = _name_last.find(key_of(target)); it2 != _name_last.end()) {
    end = it2->second;
  }
  if (end < start) end = start;
  return std::make_pair(start, end);
}

bool IOSequenceAnalyzer::StateOrder::operator()(const FileState& a, const FileState& b) const {
  const auto facts = [](const FileState& s) {
    return std::tie(s.open, s.closed, s.unsure, s.alters, s.values, s.unwritten, s.opened_status,
                    s.deciding, s.status_copies, s.used_status, s.sure_open, s.sure_mode,
                    s.sure_status, s.call_split, s.partly_open, s.locked, s.surely_locked);
  };
  return facts(a) < facts(b);
}

bool IOSequenceAnalyzer::RangeWalk::operator<(const RangeWalk& other) const {
  const auto facts = [](const RangeWalk& walk) {
    return std::tie(walk.start, walk.end, walk.depth, walk.active, walk.watched, walk.rounds,
                    walk.state);
  };
  return facts(*this) < facts(other);
}

void IOSequenceAnalyzer::_note_needs(const WalkNeeds& needs, int depth) {
  if (_records.empty()) return;
  WalkRecord& record = _records.back();
  // What PERFORMs inside the recorded walk answer, it does not ask of those
  // around it.
  std::vector<std::size_t> inner_ends;
  for (std::size_t c = record.chains; c < _chains.size(); ++c) inner_ends.push_back(_chains[c]->hi);
  std::sort(inner_ends.begin(), inner_ends.end());
  for (Span span : needs.ends) {
    for (auto it = std::lower_bound(inner_ends.begin(), inner_ends.end(), span.first);
         it != inner_ends.end() && *it <= span.second; ++it) {
      if (*it > span.first) record.ends.emplace_back(span.first, *it - 1);
      span.first = *it + 1;
    }
    if (span.first <= span.second) record.ends.push_back(span);
  }
  for (const Span& range : needs.ranges) {
    const auto inner =
        std::find(_perform_stack.begin() +
                      static_cast<std::ptrdiff_t>(std::min(record.performs, _perform_stack.size())),
                  _perform_stack.end(), range);
    if (inner == _perform_stack.end()) record.ranges.push_back(range);
  }
  for (const auto& [key, before] : needs.fired) record.fired.emplace(key, before);
  record.deepest = std::max(record.deepest, depth + needs.nesting);
  record.most_performs = std::max(record.most_performs, _perform_stack.size() + needs.performs);
  record.cut = record.cut || needs.cut;
}

void IOSequenceAnalyzer::_active_needs(const std::vector<Span>& ends,
                                       const std::vector<Span>& ranges,
                                       std::vector<std::size_t>& ends_active,
                                       std::vector<Span>& ranges_active) const {
  for (const Chain* chain : _chains) {
    const std::size_t last = chain->hi;
    const auto span =
        std::upper_bound(ends.begin(), ends.end(), Span{last, static_cast<std::size_t>(-1)});
    if (span != ends.begin() && std::prev(span)->second >= last) ends_active.push_back(last);
  }
  std::sort(ends_active.begin(), ends_active.end());
  ends_active.erase(std::unique(ends_active.begin(), ends_active.end()), ends_active.end());
  for (const Span& range : _perform_stack)
    if (std::binary_search(ranges.begin(), ranges.end(), range)) ranges_active.push_back(range);
  std::sort(ranges_active.begin(), ranges_active.end());
  ranges_active.erase(std::unique(ranges_active.begin(), ranges_active.end()), ranges_active.end());
}

void IOSequenceAnalyzer::_active_now(ActiveNow& now) const {
  if (now.known) return;
  now.known = true;
  for (const Chain* chain : _chains) now.ends.push_back(chain->hi);
  std::sort(now.ends.begin(), now.ends.end());
  now.ends.erase(std::unique(now.ends.begin(), now.ends.end()), now.ends.end());
  now.ranges = _perform_stack;
  std::sort(now.ranges.begin(), now.ranges.end());
  now.ranges.erase(std::unique(now.ranges.begin(), now.ranges.end()), now.ranges.end());
}

bool IOSequenceAnalyzer::_question_holds(const WalkNeeds& question, int depth) const {
  if (!question.cut && (depth + question.nesting > kMaxNesting ||
                        _perform_stack.size() + question.performs >= kMaxPerformDepth))
    return false;
  // A statement that entered a declarative in the walk enters it again
  // only in a run that has not entered it yet.
  for (const auto& [key, before] : question.fired)
    if ((_fired.count(key) != 0) != before) return false;
  return true;
}

IOSequenceAnalyzer::Answer IOSequenceAnalyzer::_answer_now(const WalkNeeds& question,
                                                           ActiveNow& now) const {
  _active_now(now);
  Answer answer;
  // The chain ends lying in the spans asked about, and the ranges asked
  // about that are active: each walked from the shorter list.
  if (now.ends.size() < question.ends.size()) {
    for (const std::size_t end : now.ends) {
      const auto span = std::upper_bound(question.ends.begin(), question.ends.end(),
                                         Span{end, static_cast<std::size_t>(-1)});
      if (span != question.ends.begin() && std::prev(span)->second >= end)
        answer.first.push_back(end);
    }
  } else {
    for (const Span& span : question.ends)
      for (auto it = std::lower_bound(now.ends.begin(), now.ends.end(), span.first);
           it != now.ends.end() && *it <= span.second; ++it)
        answer.first.push_back(*it);
  }
  const bool by_stack = now.ranges.size() < question.ranges.size();
  const std::vector<Span>& other = by_stack ? question.ranges : now.ranges;
  for (const Span& range : by_stack ? now.ranges : question.ranges)
    if (std::binary_search(other.begin(), other.end(), range)) answer.second.push_back(range);
  return answer;
}

IOSequenceAnalyzer::Flow IOSequenceAnalyzer::_run_range(std::size_t start, std::size_t end,
                                                        int depth) {
  if (!_records.empty()) {
    WalkRecord& record = _records.back();
    record.most_performs = std::max(record.most_performs, _perform_stack.size());
  }
  if (_perform_stack.size() >= kMaxPerformDepth) {
    _note_cut();
    return Flow::Next;
  }
  const std::pair<std::size_t, std::size_t> range{start, end};
  const auto active = std::find(_perform_stack.begin(), _perform_stack.end(), range);
  if (!_records.empty() &&
      (active == _perform_stack.end() ||
       static_cast<std::size_t>(active - _perform_stack.begin()) < _records.back().performs))
    _records.back().ranges.push_back(range);
  if (active != _perform_stack.end()) return Flow::Next;
  // A caller's probe gathers the states at its CALLs: a second walk there
  // is not the first one's again.
  if (!_probes.empty()) return _run_range_once(start, end, depth);
  const bool keeping = _range_walk_count < kMaxRangeWalks;
  const auto intern = [&](const FileState& state) { return &*_walk_states.insert(state).first; };
  // The walk depends on the PERFORMs around it only through what it asks of
  // them (WalkNeeds), but for the ends of a loop round, told by how many
  // PERFORMs are active.
  RangeWalk key;
  key.start = start;
  key.end = end;
  key.watched = _values ? _values->followed_count() + 1 : 0;
  for (const Round& round : _rounds) key.rounds.emplace_back(round.perform, round.base);
  if (!_rounds.empty()) key.active = _perform_stack.size();
  if (keeping) {
    key.state = intern(_state);
  } else if (const auto it = _walk_states.find(_state); it != _walk_states.end()) {
    key.state = &*it;
  }
  // A walk cut short by a limit is kept under its nesting and PERFORM
  // count: elsewhere the limit cuts it elsewhere.
  RangeWalk cut_key = key;
  cut_key.depth = depth;
  cut_key.active = _perform_stack.size();
  const RangeOutcome* known = nullptr;
  ActiveNow now;
  for (const RangeWalk* each : {&key, &cut_key}) {
    if (known != nullptr || key.state == nullptr) break;
    const auto it = _range_walks.find(*each);
    if (it == _range_walks.end()) continue;
    for (const RangeAnswers& group : it->second) {
      const WalkNeeds& question = group.outcomes.front().needs;
      if (!_question_holds(question, depth)) continue;
      const Answer answer = _answer_now(question, now);
      if (group.index.empty()) {
        for (const RangeOutcome& outcome : group.outcomes) {
          if (outcome.needs.ends_active == answer.first &&
              outcome.needs.ranges_active == answer.second) {
            known = &outcome;
            break;
          }
        }
      } else if (const auto hit = group.index.find(answer); hit != group.index.end()) {
        known = &group.outcomes[hit->second];
      }
      if (known != nullptr) break;
    }
  }
  if (known != nullptr) {
    for (const auto& [last, state] : known->returned) {
      for (std::size_t c = _chains.size(); c-- > 0;) {
        if (_chains[c]->hi == last) {
          _chains[c]->give_back(*state);
          break;
        }
      }
    }
    if (!_rounds.empty())
      for (const FileState* state : known->staying) _rounds.back().staying.push_back(*state);
    for (const FileState* state : known->returns) _returns.push_back(*state);
    _kept_open.insert(known->kept_open.begin(), known->kept_open.end());
    for (const auto& entry : known->needs.fired) _fired.insert(entry.first);
    _note_needs(known->needs, depth);
    _state = *known->state;
    return known->flow;
  }
  if (!keeping) return _run_range_once(start, end, depth);
  std::vector<std::size_t> returned;
  for (const Chain* chain : _chains) returned.push_back(chain->returned.size());
  const std::size_t staying = _rounds.empty() ? 0 : _rounds.back().staying.size();
  const std::size_t returns = _returns.size();
  const std::set<std::string> kept_open = _kept_open;
  WalkRecord record;
  record.chains = _chains.size();
  record.performs = _perform_stack.size();
  record.deepest = depth;
  record.most_performs = _perform_stack.size();
  _records.push_back(std::move(record));
  const Flow flow = _run_range_once(start, end, depth);
  WalkRecord done = std::move(_records.back());
  _records.pop_back();
  RangeOutcome outcome;
  std::sort(done.ends.begin(), done.ends.end());
  for (const Span& span : done.ends) {
    if (!outcome.needs.ends.empty() && span.first <= outcome.needs.ends.back().second + 1) {
      outcome.needs.ends.back().second = std::max(outcome.needs.ends.back().second, span.second);
    } else {
      outcome.needs.ends.push_back(span);
    }
  }
  std::sort(done.ranges.begin(), done.ranges.end());
  done.ranges.erase(std::unique(done.ranges.begin(), done.ranges.end()), done.ranges.end());
  outcome.needs.ranges = std::move(done.ranges);
  _active_needs(outcome.needs.ends, outcome.needs.ranges, outcome.needs.ends_active,
                outcome.needs.ranges_active);
  outcome.needs.nesting = done.deepest - depth;
  outcome.needs.performs = done.most_performs - _perform_stack.size();
  outcome.needs.cut = done.cut;
  outcome.needs.fired.assign(done.fired.begin(), done.fired.end());
  // The walks around this one asked all it asked.
  _note_needs(outcome.needs, depth);
  // A walk cut short by the budget is not the whole walk.
  if (_stopped()) return flow;
  outcome.flow = flow;
  outcome.state = intern(_state);
  for (std::size_t c = 0; c < returned.size(); ++c)
    for (std::size_t i = returned[c]; i < _chains[c]->returned.size(); ++i)
      outcome.returned.emplace_back(_chains[c]->hi, intern(_chains[c]->returned[i]));
  if (!_rounds.empty())
    for (std::size_t i = staying; i < _rounds.back().staying.size(); ++i)
      outcome.staying.push_back(intern(_rounds.back().staying[i]));
  for (std::size_t i = returns; i < _returns.size(); ++i)
    outcome.returns.push_back(intern(_returns[i]));
  std::set_difference(_kept_open.begin(), _kept_open.end(), kept_open.begin(), kept_open.end(),
                      std::inserter(outcome.kept_open, outcome.kept_open.end()));
  const bool cut = outcome.needs.cut;
  std::vector<RangeAnswers>& groups = _range_walks[cut ? std::move(cut_key) : std::move(key)];
  const auto same_question = [&](const RangeAnswers& group) {
    const WalkNeeds& q = group.outcomes.front().needs;
    const WalkNeeds& n = outcome.needs;
    return q.ends == n.ends && q.ranges == n.ranges && q.nesting == n.nesting &&
           q.performs == n.performs && q.cut == n.cut && q.fired == n.fired;
  };
  auto group = std::find_if(groups.begin(), groups.end(), same_question);
  // A range whose walks keep asking other things is looked up through all
  // of them each time: past a few, new ones are not kept.
  if (group == groups.end() && groups.size() >= kMaxQuestions) return flow;
  if (group == groups.end()) group = groups.insert(groups.end(), RangeAnswers{});
  group->outcomes.push_back(std::move(outcome));
  const auto answer_of = [](const RangeOutcome& kept) {
    return Answer{kept.needs.ends_active, kept.needs.ranges_active};
  };
  if (!group->index.empty()) {
    group->index.emplace(answer_of(group->outcomes.back()), group->outcomes.size() - 1);
  } else if (group->outcomes.size() > kIndexedAnswers) {
    for (std::size_t i = 0; i < group->outcomes.size(); ++i)
      group->index.emplace(answer_of(group->outcomes[i]), i);
  }
  ++_range_walk_count;
  return flow;
}

IOSequenceAnalyzer::Flow IOSequenceAnalyzer::_run_range_once(std::size_t start, std::size_t end,
                                                             int depth) {
  const std::pair<std::size_t, std::size_t> range{start, end};

  struct Pop {
    std::vector<std::pair<std::size_t, std::size_t>>& stack;
    ~Pop() { stack.pop_back(); }
  };
  _perform_stack.push_back(range);
  Pop pop{_perform_stack};

  const FileState before = _state;
  Ends ends = _walk(start, end, start, depth + 1);
  if (!ends.left.empty()) {
    _state = merge_states(ends.left);
    return Flow::Next;
  }
  _state = before;
  if (ends.gone) return Flow::Gone;
  return ends.ended ? Flow::End : Flow::Next;
}

IOSequenceAnalyzer::Flow IOSequenceAnalyzer::_run_loop(std::size_t start, std::size_t end,
                                                       const ASTNode& perform, int depth) {
  _watch(perform);
  const auto& statement = static_cast<const PerformStatement&>(perform);
  if (!is_loop(statement.perform_type)) return _run_range(start, end, depth);
  RoundScope scope{*this, perform};
  _add_tails(_range_last(start, end), Tail{_perform_stack.size() + 1, std::pair{start, end}});
  // A round: the paths that return from the range, those that passed its
  // last statement with the condition surely still false apart.
  auto round = [&](std::vector<FileState>& ends, bool known_false) {
    _rounds.back().staying.clear();
    if (_values) _values->begin_round(perform, known_false, _state);
    const Flow ran = _run_range(start, end, depth);
    if (ran == Flow::Next) ends.push_back(_state);
    for (FileState& state : _rounds.back().staying) ends.push_back(std::move(state));
    return ends.empty() ? ran : Flow::Next;
  };
  const FileState before = _state;
  // A loop whose body surely does not run leaves the state as it was; one
  // that may run no time leaves it so as well.
  const std::optional<bool> runs = _values ? _values->runs(statement, _state) : std::nullopt;
  if (runs == std::optional<bool>(false)) return Flow::Next;
  std::vector<FileState> first;
  const Flow ran = round(first, _first_round_false(perform));
  if (ran != Flow::Next) {
    LoopValues::end_loop(perform, _state);
    if (runs) return ran;
    _state = before;
    return Flow::Next;
  }
  std::vector<FileState> going_round;
  if (repeats(statement) && !_stopped()) going_round = _going_round(perform, first);
  std::vector<FileState> ends = std::move(first);
  for (FileState& start : _next_rounds(perform, going_round, before)) {
    _state = std::move(start);
    std::vector<FileState> next;
    if (round(next, true) == Flow::Next)
      for (FileState& state : next) ends.push_back(std::move(state));
  }
  std::vector<FileState> leaving = _leaving(perform, std::move(ends));
  if (!runs) leaving.push_back(before);
  for (FileState& state : leaving) LoopValues::end_loop(perform, state);
  _state = merge_states(leaving);
  return Flow::Next;
}

bool IOSequenceAnalyzer::_first_round_false(const ASTNode& node) const {
  const auto& perform = static_cast<const PerformStatement&>(node);
  // WITH TEST AFTER the first round runs whatever the condition; it is read
  // as a loop entered with the condition false, as the usual read loop is,
  // unless this path surely made it true.
  return !tests_after(perform) || !(_values && _values->done(perform, _state));
}

void IOSequenceAnalyzer::_split_on_status(const ASTNode& node, const StatementList* arm) {
  // A test of an item a called program may have written, where a CALL
  // left files open on some of its paths only: it may tell which.
  if (!_state.call_split.empty()) {
    const auto* branch = dynamic_cast<const IfStatement*>(&node);
    if (branch == nullptr ||
        _loop_values().tests_called_items(branch->condition.get(), _passed_by_reference)) {
      for (const std::string& file : _state.call_split)
        if (_state.open.erase(file) != 0) _state.unsure.insert(file);
      _state.call_split.clear();
    }
  }
  if ((_state.opened_status.empty() && _state.used_status.empty() &&
       _state.status_copies.empty()) ||
      !_values ||
      (dynamic_cast<const IfStatement*>(&node) == nullptr &&
       dynamic_cast<const EvaluateStatement*>(&node) == nullptr))
    return;
  // Statuses of an OPEN that failed and left the file not open; 41 (it was
  // open already) leaves it open, 0x and 97 are successes.
  static constexpr std::array<std::string_view, 13> kNotOpened = {
      "30", "35", "37", "38", "39", "90", "91", "92", "93", "94", "95", "96", "98"};
  const auto unsure = [&](const std::set<std::string>& files) {
    for (const std::string& file : files)
      if (_state.open.erase(file) != 0) _state.unsure.insert(file);
  };
  for (const auto& entry : _state.opened_status) {
    const std::string& status = entry.first;
    const bool no_success = _values->rules_out(node, arm, status, "00");
    const bool no_failure = std::all_of(
        kNotOpened.begin(), kNotOpened.end(),
        [&](std::string_view value) { return _values->rules_out(node, arm, status, value); });
    // An arm that runs only where the OPEN failed, or only where it
    // succeeded: what it moves to an item tells which.
    if (no_success != no_failure) _state.deciding[status] = no_success;
    // Where the arm may run on success, the file may be open: kept so.
    if (!no_success || no_failure) continue;
    // The OPEN failed here, and may have left the file not open.
    unsure(entry.second);
  }
  // A test of an item the arms of such a test gave its value: the arm runs
  // only where the OPEN failed when every value it may run with was given
  // where the OPEN failed.
  for (const auto& [item, copies] : _state.status_copies) {
    bool success = false;
    std::set<std::string> failed;
    for (const auto& [value, status, on_failure] : copies) {
      if (_values->rules_out(node, arm, item, std::string_view(value).substr(2))) continue;
      const auto opened = _state.opened_status.find(status);
      if (!on_failure || opened == _state.opened_status.end()) {
        success = true;
        break;
      }
      failed.insert(opened->second.begin(), opened->second.end());
    }
    if (!success) unsure(failed);
  }
  // An arm that runs only where the last READ, WRITE, REWRITE, DELETE or
  // START failed, an outcome no ordinary run has: the walk cannot tell
  // what the program does with the file there.
  // Each arm on the way rules some of them out (an IF on 00 whose ELSE
  // holds an IF on 10).
  for (auto& entry : _state.used_status) {
    const std::string& status = entry.first;
    std::set<std::string>& normal = entry.second.second;
    if (normal.empty()) continue;
    for (auto it = normal.begin(); it != normal.end();)
      it = _values->rules_out(node, arm, status, *it) ? normal.erase(it) : std::next(it);
    if (normal.empty()) unsure(entry.second.first);
  }
}

std::vector<std::pair<std::string, std::string_view>> IOSequenceAnalyzer::_sure_statuses(
    const ASTNode& node, Kind kind) {
  std::vector<std::pair<std::string, std::string_view>> sure;
  const std::vector<std::string> files = _files_of(node, kind);
  LoopValues& values = _loop_values();
  // Files that share a status item leave it holding the last one's status:
  // none of them is followed.
  std::map<std::string, int> sharing;
  for (const std::string& file : files)
    if (const auto status = values.status_item(file)) ++sharing[*status];
  for (const std::string& file : files) {
    const std::string key = key_of(support::strip(file));
    const auto status = values.status_item(file);
    if (key.empty() || !status || sharing[*status] != 1) continue;
    const bool surely_open = _state.sure_open.count(key) != 0 && _state.open.count(key) != 0 &&
                             _state.unsure.count(key) == 0;
    const bool surely_not_open = _state.open.count(key) == 0 && _state.unsure.count(key) == 0;
    const bool refused = _surely_refused(kind, key, _state);
    std::string_view value;
    switch (kind) {
      case Kind::Open:
        if (surely_open) value = "41";
        break;
      case Kind::Close:
        if (surely_not_open) value = "42";
        break;
      case Kind::Read:
      case Kind::Start:
        if (refused) value = "47";
        break;
      case Kind::Write:
        if (refused) value = "48";
        break;
      case Kind::Rewrite:
      case Kind::Delete:
        if (refused) value = "49";
        break;
      default:
        break;
    }
    if (!value.empty()) sure.emplace_back(*status, value);
  }
  return sure;
}

bool IOSequenceAnalyzer::_surely_refused(Kind kind, const std::string& key,
                                         const FileState& state) const {
  if (state.unsure.count(key) != 0) return false;
  if (state.open.count(key) == 0) return true;
  const auto mode = state.sure_mode.find(key);
  if (state.sure_open.count(key) == 0 || mode == state.sure_mode.end()) return false;
  switch (kind) {
    case Kind::Read:
    case Kind::Start:
      return mode->second == "OUTPUT" || mode->second == "EXTEND";
    case Kind::Write: {
      // Opened I-O, only a file read by key (random or dynamic access)
      // takes a WRITE; one this program does not select is not known.
      if (mode->second == "INPUT") return true;
      const auto keyed = _keyed_access.find(key);
      return mode->second == "I-O" && keyed != _keyed_access.end() && !keyed->second;
    }
    case Kind::Rewrite:
    case Kind::Delete:
      return mode->second != "I-O";
    default:
      return false;
  }
}

bool IOSequenceAnalyzer::_ruled_out(const ASTNode& node, const StatementList* arm,
                                    const FileState& state) const {
  if (!_values) return false;
  for (const auto& [status, value] : state.sure_status)
    if (_values->rules_out(node, arm, status, value)) return true;
  return false;
}

IOSequenceAnalyzer::LoopValues& IOSequenceAnalyzer::_loop_values() {
  if (!_values) _values = std::make_unique<LoopValues>(*_program);
  return *_values;
}

void IOSequenceAnalyzer::_watch(const ASTNode& node) {
  const auto& perform = static_cast<const PerformStatement&>(node);
  if ((perform.perform_type == PerformType::UNTIL && perform.until_condition) ||
      (perform.perform_type == PerformType::TIMES && perform.times_count &&
       std::holds_alternative<std::string>(*perform.times_count)))
    _loop_values().watch(perform);
}

std::vector<IOSequenceAnalyzer::FileState> IOSequenceAnalyzer::_going_round(
    const ASTNode& node, const std::vector<FileState>& ends) {
  const auto& perform = static_cast<const PerformStatement&>(node);
  if (perform.perform_type != PerformType::UNTIL || !perform.until_condition) return ends;
  LoopValues& values = _loop_values();
  std::vector<FileState> going;
  for (const FileState& state : ends)
    if (!values.done(perform, state)) going.push_back(state);
  return going;
}

}  // namespace korvane::analysis
