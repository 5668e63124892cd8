#include "korvane/analysis/program_flow/reachability.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "korvane/analysis/program_flow/cycles.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/models/statements/markup_node.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis::program_flow {

namespace ms = models::statements;
using korvane::ASTNode;
using korvane::NodePtr;

namespace {

bool is_filled(const std::optional<std::string>& text) { return text && !text->empty(); }

// A procedure-name text of a transfer: "." (what a bare `GO TO.` can leave
// behind) and blanks name nothing.
std::optional<std::string> procedure_name(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string name = support::upper(support::strip(*text));
  if (name.empty() || name == ".") return std::nullopt;
  return name;
}

bool holds_use(const NodeList& statements) {
  return std::any_of(statements.begin(), statements.end(), [](const NodePtr& stmt) {
    return dynamic_cast<const ms::UseStatement*>(stmt.get()) != nullptr;
  });
}

}  // namespace

// --- units -----------------------------------------------------------------------------------

namespace {

// A section whose own statements (those before its first paragraph header)
// hold USE.
bool declarative_section(const models::CobolSection& section) {
  for (const auto& paragraph : section.paragraphs) {
    if (!paragraph) continue;
    const std::string name = support::upper(paragraph->paragraph_name);
    if (!name.empty() && name != "DECLARATIVES") return false;
    if (holds_use(paragraph->statements)) return true;
  }
  return false;
}

}  // namespace

std::vector<ProcedureUnit> procedure_units(const models::CobolDivision& division) {
  std::vector<ProcedureUnit> units;
  std::optional<std::size_t> section;
  auto add_paragraph = [&](const models::CobolParagraph& paragraph) {
    const std::string name = support::upper(paragraph.paragraph_name);
    // The DECLARATIVES / END DECLARATIVES headers can reach the model as
    // paragraphs of that reserved name; statements without a name of their
    // own in a section belong to the section's own procedure.
    const bool header = name == "DECLARATIVES";
    if ((name.empty() && section) || header) {
      if (paragraph.statements.empty()) return;
      if (!units.empty() && (section || !units.back().is_section)) {
        ProcedureUnit& owner = units.back();
        owner.lists.push_back(&paragraph.statements);
        owner.paragraphs.push_back(&paragraph);
        if (owner.is_section && holds_use(paragraph.statements)) owner.declarative = true;
        return;
      }
    }
    ProcedureUnit unit;
    unit.name = header ? std::string() : name;
    unit.location = paragraph.location.value_or(korvane::SourceLocation{});
    unit.node = &paragraph;
    unit.lists.push_back(&paragraph.statements);
    unit.paragraphs.push_back(&paragraph);
    unit.section = section;
    unit.declarative = section && units[*section].declarative;
    units.push_back(std::move(unit));
  };
  auto add_section = [&](const std::string& key, const models::CobolSection& node) {
    ProcedureUnit head;
    head.name = support::upper(key);
    head.is_section = true;
    head.location = node.location.value_or(korvane::SourceLocation{});
    head.node = &node;
    section = units.size();
    units.push_back(std::move(head));
    for (const auto& paragraph : node.paragraphs) {
      if (paragraph) add_paragraph(*paragraph);
    }
  };
  // Paragraphs outside any section can follow END DECLARATIVES (the
  // declaratives always stand first): they run after the declarative
  // sections in source order.
  std::size_t leading = 0;
  if (!division.paragraphs.empty()) {
    while (leading < division._sections.size() && division._sections[leading].second &&
           declarative_section(*division._sections[leading].second))
      ++leading;
  }
  for (std::size_t i = 0; i < leading; ++i)
    add_section(division._sections[i].first, *division._sections[i].second);
  section.reset();
  for (const auto& paragraph : division.paragraphs) {
    if (paragraph) add_paragraph(*paragraph);
  }
  for (std::size_t i = leading; i < division._sections.size(); ++i) {
    const auto& [key, node] = division._sections[i];
    if (node) add_section(key, *node);
  }
  return units;
}

bool is_exec_cics(const ASTNode& node) { return node.node_type == "EXEC_CICS"; }

// The block node is read through its serialised form, which is all the
// model layer offers of it.
CicsBlock read_cics(const ASTNode& node) {
  CicsBlock block;
  const Json form = node.to_dict();
  if (!form.contains("cics_command") || !form["cics_command"].is_string()) return block;
  block.command = support::ascii_upper(form["cics_command"].get<std::string>());
  const bool has_options = form.contains("options") && form["options"].is_object();
  if (block.command == "RETURN" || block.command == "XCTL" || block.command == "ABEND") {
    block.ends_task = true;
    block.exit_kind = block.command == "RETURN" ? "EXEC CICS RETURN"
                      : block.command == "XCTL" ? "EXEC CICS XCTL"
                                                : "EXEC CICS ABEND";
    return block;
  }
  if (block.command == "SEND") {
    // SEND PAGE RELEASE [TRANSID(...)] gives control back to CICS, as
    // RETURN [TRANSID(...)] does; SEND PAGE RETAIN and plain SEND PAGE go on.
    if (has_options && form["options"].contains("PAGE") && form["options"].contains("RELEASE")) {
      block.ends_task = true;
      block.exit_kind = "EXEC CICS SEND PAGE RELEASE";
    }
    return block;
  }
  if (block.command != "HANDLE" || !has_options) return block;
  const Json& options = form["options"];
  const bool abend = options.contains("ABEND");
  if (!abend && !options.contains("CONDITION") && !options.contains("AID")) return block;
  for (const auto& [key, value] : options.items()) {
    if (!value.is_string()) continue;
    if (abend && key != "LABEL") continue;
    const std::string label(support::strip(value.get<std::string>()));
    if (!label.empty()) block.handle_labels.push_back(support::upper(label));
  }
  return block;
}

// A contained program compiles under the SOURCE-COMPUTER of the program
// that holds it; its own is kept too.
bool compiles_debugging_sections(const models::CobolProgram& program) {
  for (const models::CobolProgram* holder : {&program, &program.outermost_program()}) {
    const auto environment = holder->environment_division();
    if (environment && environment->debugging_mode) return true;
  }
  return false;
}

bool exit_program_ends_run(const models::CobolProgram& program) {
  if (dynamic_cast<const models::CobolProgram*>(program.parent()) != nullptr) return true;
  const auto division = program.procedure_division();
  if (!division) return false;
  const Json list = division->get_metadata("using_parameters");
  return list.is_array() && !list.empty();
}

// --- EXEC SQL WHENEVER ------------------------------------------------------------------------

namespace {

enum class SqlCondition { SQLERROR, SQLWARNING, NOT_FOUND };
constexpr std::size_t kSqlConditions = 3;

struct Whenever {
  SqlCondition condition;
  // The GO TO label; none for CONTINUE (or an action that names no label).
  std::optional<std::string> label;
};

// "WHENEVER SQLERROR GO TO label", "WHENEVER NOT FOUND CONTINUE", ...
std::optional<Whenever> read_whenever(const models::ExecSQLStatement& sql) {
  std::vector<std::string> words = support::split_ws(support::upper(sql.sql_text));
  for (std::string& word : words) {
    while (!word.empty() && word.back() == '.') word.pop_back();
  }
  if (words.size() < 3 || words[0] != "WHENEVER") return std::nullopt;
  std::size_t at = 2;
  Whenever whenever{SqlCondition::SQLERROR, std::nullopt};
  if (words[1] == "SQLWARNING") {
    whenever.condition = SqlCondition::SQLWARNING;
  } else if (words[1] == "NOTFOUND") {
    whenever.condition = SqlCondition::NOT_FOUND;
  } else if (words[1] == "NOT" && words[2] == "FOUND") {
    whenever.condition = SqlCondition::NOT_FOUND;
    at = 3;
  } else if (words[1] != "SQLERROR") {
    return std::nullopt;
  }
  if (at < words.size() && (words[at] == "GO" || words[at] == "GOTO")) {
    std::size_t label = at + 1;
    if (words[at] == "GO" && label < words.size() && words[label] == "TO") ++label;
    if (label < words.size()) {
      std::string name = words[label];
      if (!name.empty() && name.front() == ':') name.erase(0, 1);
      if (!name.empty()) whenever.label = std::move(name);
    }
  }
  return whenever;
}

// SQL that runs: not a declaration, an INCLUDE, WHENEVER itself or a
// declare-section bracket.
bool executable_sql(const models::ExecSQLStatement& sql) {
  const std::string_view type = sql.sql_type();
  if (type == models::SQLStatementType::DECLARE_CURSOR ||
      type == models::SQLStatementType::DECLARE_TABLE ||
      type == models::SQLStatementType::INCLUDE || type == models::SQLStatementType::WHENEVER)
    return false;
  if (type == models::SQLStatementType::UNKNOWN) {
    const std::vector<std::string> words = support::split_ws(support::upper(sql.sql_text));
    if (!words.empty() && (words[0] == "BEGIN" || words[0] == "END" || words[0] == "DECLARE"))
      return false;
  }
  return true;
}

}  // namespace

std::unordered_map<const ASTNode*, std::vector<std::string>> sql_whenever_labels(
    const std::vector<ProcedureUnit>& units) {
  std::unordered_map<const ASTNode*, std::vector<std::string>> labels;
  std::optional<std::string> in_force[kSqlConditions];
  bool any = false;
  std::vector<const ASTNode*> stack;
  for (const ProcedureUnit& unit : units) {
    for (const auto* list : unit.lists) {
      for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (*it) stack.push_back(it->get());
      }
      // Source order: a node, then its children in order.
      while (!stack.empty()) {
        const ASTNode* node = stack.back();
        stack.pop_back();
        if (const auto* sql = dynamic_cast<const models::ExecSQLStatement*>(node)) {
          if (const std::optional<Whenever> whenever = read_whenever(*sql)) {
            in_force[static_cast<std::size_t>(whenever->condition)] = whenever->label;
            any = std::any_of(std::begin(in_force), std::end(in_force),
                              [](const auto& label) { return label.has_value(); });
          } else if (any && executable_sql(*sql)) {
            std::vector<std::string>& targets = labels[node];
            for (const auto& label : in_force) {
              if (label && std::find(targets.begin(), targets.end(), *label) == targets.end())
                targets.push_back(*label);
            }
          }
        }
        const auto& children = node->children();
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
          if (*child && dynamic_cast<const ms::CobolExpression*>(child->get()) == nullptr)
            stack.push_back(child->get());
        }
      }
    }
  }
  return labels;
}

// --- the walk --------------------------------------------------------------------------------

namespace {

// Whether a PERFORM surely runs its range at least once: a plain one, a
// positive literal TIMES, or a loop WITH TEST AFTER.
bool runs_once(const ms::PerformStatement& perform) {
  if (perform.perform_type == ms::PerformType::SIMPLE) return true;
  if (perform.perform_type == ms::PerformType::TIMES) {
    const auto* count =
        perform.times_count ? std::get_if<std::int64_t>(&*perform.times_count) : nullptr;
    return count != nullptr && *count >= 1;
  }
  return support::ascii_upper(perform.test_timing.str()) == "AFTER";
}

// Whether a PERFORM may run its range more than once.
bool may_repeat(const ms::PerformStatement& perform) {
  if (perform.perform_type == ms::PerformType::SIMPLE) return false;
  if (perform.perform_type == ms::PerformType::TIMES) {
    const auto* count =
        perform.times_count ? std::get_if<std::int64_t>(&*perform.times_count) : nullptr;
    return count == nullptr || *count > 1;
  }
  return true;
}

// Distinct PERFORM stacks a unit is walked for before it is walked as if
// no PERFORM were active.
constexpr std::size_t kRangesPerUnit = 8;
// Active PERFORM ranges followed in one stack; a deeper one is walked as if
// no PERFORM were active.
constexpr std::size_t kMaxStack = 64;
// Statement nesting followed with the completion rules; deeper statements
// are searched for transfers only, as if they always completed.
constexpr int kMaxNesting = 200;
// The context of no active PERFORM.
constexpr std::size_t kOpen = 0;
// Distinct alterations (paragraph, new target) whose order against the
// altered GO TO is followed; past it, an altered GO TO goes wherever any
// reached ALTER sends it.
constexpr std::size_t kOrderedAlterations = 32;

// Transfers are placed by the top-level statement of their unit that holds
// them (counted over the unit's statement lists): what an ALTER changes
// applies to the transfers placed after it. The end of the unit comes after
// every statement.
constexpr std::size_t kAtEnd = static_cast<std::size_t>(-1);
// Marks a PERFORM range end that is a section's end (see range_end).
constexpr std::size_t kSectionEnd = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

struct Perform {
  std::size_t start;
  std::size_t end;
  FlowEdgeType type;
  std::size_t position;
  // A statement of its own in the unit: what is placed after it runs only
  // once its range returns.
  bool top_level;
  // May run its range again once it has returned (a loop, `2 TIMES`).
  bool repeats = false;
};

struct GoTo {
  std::size_t target;
  FlowEdgeType type;
  std::size_t position;
};

struct Alteration {
  std::size_t from;
  std::size_t to;
  std::size_t position;
  // Written as a statement of its own in the unit, not inside another
  // statement: it surely runs before what is placed after it.
  bool top_level;
};

// What one unit's statements do, independent of how control got there.
struct UnitSummary {
  std::vector<Perform> performs;
  std::vector<GoTo> gotos;
  std::vector<std::size_t> handle_labels;
  std::vector<Alteration> alters;
  // Where the unit's GO TO that ALTER can point stands (the last one).
  std::size_t go_position = 0;
  // Holds a reached GOBACK, EXIT PROGRAM or EXEC CICS RETURN that hands
  // control back to a caller, who may call the program again with its
  // ALTERs still in force.
  bool returns_to_caller = false;
  // Where those statements stand.
  std::vector<std::size_t> returns_at;
  // Files of the I/O statements it runs (upper case); `any_io` for one whose
  // file is not known.
  std::vector<std::string> io_files;
  bool any_io = false;
  // Holds a GENERATE: the report writer runs the USE BEFORE REPORTING
  // procedures of the groups it prints.
  bool generates = false;
  // The files it opens (upper case) with the open mode ("" when not known);
  // SORT and MERGE open their USING files INPUT and their GIVING files
  // OUTPUT.
  std::vector<std::pair<std::string, std::string>> opens;
  // Holds a reached GO TO to which ALTER can point.
  bool alterable = false;
  // Holds a reached `GO TO.`, which has no target until an ALTER sets one.
  bool bare_go_to = false;
  bool reaches_end = false;
  bool exits_section = false;
  // Where the unit's end is reached (EXIT PARAGRAPH; kAtEnd when its
  // statements complete), where EXIT SECTION and a statement that ends the
  // run stand.
  std::vector<std::size_t> end_at;
  std::vector<std::size_t> exit_section_at;
  std::vector<std::size_t> ends_run_at;
  // Holds a reached statement that ends the run (STOP RUN, GOBACK, EXEC
  // CICS RETURN, ...).
  bool ends_run = false;
  // Where an ENTRY statement written on its own stands: a caller enters the
  // unit there. `restarts`: those after a statement that never completes;
  // what stands from one on runs only when control enters there.
  std::vector<std::size_t> entry_at;
  std::vector<std::size_t> restarts;
};

// A declarative section and the files its USE names.
struct DeclaredUse {
  std::size_t section;
  std::unordered_set<std::string> files;
  // INPUT, OUTPUT, I-O, EXTEND: files opened in that mode.
  std::unordered_set<std::string> modes;
  bool any_file = false;
  bool global = false;
  bool fired = false;
  // USE BEFORE REPORTING: runs before its report group is printed, which a
  // GENERATE does, never on I/O.
  bool reporting = false;
};

class Walker {
 public:
  Walker(const models::CobolProgram& program, const std::vector<ProcedureUnit>& units)
      : units_(units),
        exit_program_ends_(exit_program_ends_run(program)),
        debugging_mode_(compiles_debugging_sections(program)),
        contained_(dynamic_cast<const models::CobolProgram*>(program.parent()) != nullptr) {
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (units[i].node != nullptr) unit_of_.try_emplace(units[i].node, i);
      if (units[i].section) last_of_section_[*units[i].section] = i;
    }
    if (const auto division = program.procedure_division()) names_.emplace(*division);
    whenever_ = sql_whenever_labels(units);
    collect_records(program);
    collect_inner_io(program);
    stacks_.push_back({kOpen, 0, 0});
  }

  Reachability run() {
    const std::size_t n = units_.size();
    summaries_.resize(n);
    holds_entry_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) summarise(i);
    // The GO TO of a paragraph some ALTER names goes to its written target
    // only on a way that runs no ALTER of it first.
    written_waits_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      for (const Alteration& alteration : summaries_[i].alters)
        if (summaries_[alteration.from].alterable) written_waits_[alteration.from] = 1;
    }

    result_.reached.assign(n, 0);
    result_.reaches_end.assign(n, 0);
    result_.returns.assign(n, 0);
    result_.exits_section.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      result_.reaches_end[i] = summaries_[i].reaches_end;
      if (summaries_[i].exits_section) result_.exits_section[i] = 1;
    }
    contexts_.resize(n);
    alter_targets_.resize(n);
    ended_.assign(n, 0);
    exited_.assign(n, 0);

    // Declarative sections wait for I/O on their files.
    for (std::size_t i = 0; i < n; ++i) {
      if (units_[i].is_section && units_[i].declarative) declare_use(i);
    }
    fire_global_uses();
    std::size_t first_main = 0;
    while (first_main < n && units_[first_main].declarative) ++first_main;
    if (first_main < n)
      entries_.emplace_back(enter(kNoState, first_main, kOpen, FlowEdgeType::FALL_THROUGH), 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (!holds_entry_[i]) continue;
      // A caller enters at the ENTRY statement (at the unit's start for one
      // written inside another statement).
      std::vector<std::size_t> at = summaries_[i].entry_at;
      if (at.empty()) at.push_back(0);
      for (std::size_t position : at) {
        const std::size_t state =
            enter(kNoState, i, kOpen, FlowEdgeType::FALL_THROUGH, kAtEnd, std::nullopt, position);
        work_.push_back({state, position});
        entries_.emplace_back(state, position);
      }
    }
    falls_.assign(n, 0);
    // An altered GO TO goes where an ALTER sends it only once that ALTER can
    // have run on the way to it; a `GO TO.` reached on a way that runs no
    // ALTER of it goes on to the next statement (so cobc runs it): its
    // paragraph falls into the next one. Either may reach more ALTERs.
    for (bool more = true; more;) {
      while (!work_.empty()) {
        const auto item = work_.back();
        work_.pop_back();
        if (processed_.insert(item).second) process(item.first, item.second);
      }
      more = false;
      const bool ordered = alterations_.size() <= kOrderedAlterations;
      for (std::size_t a = 0; a < alterations_.size(); ++a) {
        AlterationSites& sites = alterations_[a];
        if (sites.enabled || (ordered && !runs_after(sites))) continue;
        sites.enabled = true;
        more = true;
        enable_alteration(sites.from, sites.to);
      }
      if (more) continue;
      for (std::size_t i = 0; i < n; ++i) {
        if (!result_.reached[i]) continue;
        if (written_waits_[i] && (!ordered || !altered_.contains(i) || reached_unaltered(i))) {
          written_waits_[i] = 0;
          more = true;
          const std::vector<std::size_t> entered = states_of_[i];
          for (std::size_t s : entered) {
            for (const GoTo& go : summaries_[i].gotos) {
              if (go.position == summaries_[i].go_position && go.type == FlowEdgeType::GOTO)
                enter(s, go.target, states_[s].context, go.type, go.position);
            }
          }
        }
        if (falls_[i] || !summaries_[i].bare_go_to) continue;
        if (altered_.contains(i) && (ordered ? !reached_unaltered(i) : !alter_targets_[i].empty()))
          continue;
        falls_[i] = 1;
        ended_[i] = 1;
        more = true;
        const std::vector<std::size_t> entered = states_of_[i];
        for (std::size_t s : entered) leave(s, i, states_[s].context, i);
      }
    }
    // What a reached unit does is what its runs did: statements placed
    // after a PERFORM that never returns do not run.
    for (std::size_t i = 0; i < n; ++i) {
      if (!result_.reached[i]) continue;
      result_.reaches_end[i] = ended_[i];
      result_.exits_section[i] = exited_[i];
    }
    finish_liveness();
    find_loops();
    return std::move(result_);
  }

 private:
  static constexpr std::size_t kNoState = static_cast<std::size_t>(-1);

  // A state going on from a place in its unit (after a PERFORM returns).
  struct Resume {
    std::size_t state;
    std::size_t position;
    // The statements from `position` on wait for the range to return.
    bool waits;
  };
  // Where an ALTER statement of one alteration runs.
  struct Site {
    std::size_t state;
    std::size_t position;
    bool top_level;
  };
  struct AlterationSites {
    std::size_t from;
    std::size_t to;
    std::vector<Site> sites;
    // Its target is followed from the altered GO TO.
    bool enabled;
    // Written in a declarative, which may run at any time.
    bool anywhere;
  };

  // --- names -----------------------------------------------------------------------------

  // The units a procedure name written at `reference` denotes.
  std::vector<std::size_t> resolve(const std::string& text, const ASTNode& reference) const {
    std::vector<std::size_t> found;
    if (!names_) return found;
    for (const ASTNode* node : names_->resolve(text, &reference)) {
      const auto it = unit_of_.find(node);
      if (it != unit_of_.end()) found.push_back(it->second);
    }
    return found;
  }

  // The end of a PERFORM range that names `unit` last: the unit, or for a
  // section its last paragraph marked as the section's end, which EXIT
  // SECTION also reaches (see leave).
  std::size_t range_end(std::size_t unit) const {
    if (!units_[unit].is_section) return unit;
    const auto it = last_of_section_.find(unit);
    return (it == last_of_section_.end() ? unit : it->second) | kSectionEnd;
  }

  // Where EXIT SECTION run in `unit` goes: the end of its section (the
  // unit itself outside any section).
  std::size_t section_end(std::size_t unit) const {
    const std::optional<std::size_t> holder =
        units_[unit].is_section ? std::optional<std::size_t>(unit) : units_[unit].section;
    return holder ? range_end(*holder) : unit;
  }

  void add_perform(UnitSummary& summary, const ASTNode& at, const std::optional<std::string>& start,
                   const std::optional<std::string>& thru, FlowEdgeType type,
                   bool repeats = false) {
    const std::optional<std::string> first = procedure_name(start);
    if (!first) return;
    const std::vector<std::size_t> starts = resolve(*first, at);
    const std::optional<std::string> last = procedure_name(thru);
    const std::vector<std::size_t> ends = last ? resolve(*last, at) : std::vector<std::size_t>{};
    for (std::size_t s : starts) {
      std::size_t end = range_end(s);
      if (!ends.empty()) {
        const auto after =
            std::find_if(ends.begin(), ends.end(), [&](std::size_t e) { return e >= s; });
        end = range_end(after != ends.end() ? *after : ends.front());
      }
      summary.performs.push_back({s, end, type, position_, top_level_, repeats});
    }
  }

  void add_targets(std::vector<std::size_t>& into, const ASTNode& at,
                   const std::optional<std::string>& text) {
    const std::optional<std::string> name = procedure_name(text);
    if (!name) return;
    for (std::size_t unit : resolve(*name, at)) into.push_back(unit);
  }

  void add_gotos(UnitSummary& summary, const ASTNode& at, const std::optional<std::string>& text,
                 FlowEdgeType type) {
    const std::optional<std::string> name = procedure_name(text);
    if (!name) return;
    for (std::size_t unit : resolve(*name, at)) summary.gotos.push_back({unit, type, position_});
  }

  void collect_records(const models::CobolProgram& program) {
    const auto data = program.data_division();
    if (!data) return;
    for (const auto& [name, section] : data->_sections) {
      if (!section) continue;
      for (const auto& item : section->field_model) {
        if (!item) continue;
        const Json file = item->get_metadata("fd_file_name");
        if (!file.is_string()) continue;
        const std::string key = support::upper(support::strip(item->name));
        if (!key.empty()) record_files_.emplace(key, support::upper(file.get<std::string>()));
        const Json clauses = item->get_metadata("fd_clauses");
        if (clauses.is_object() && clauses.contains("external") && clauses["external"] == true)
          external_files_.insert(support::upper(support::strip(file.get<std::string>())));
      }
    }
  }

  // The files the programs contained in this one (at any depth) do I/O
  // on: an error there runs a USE GLOBAL procedure of this program.
  void collect_inner_io(const models::CobolProgram& program) {
    std::vector<const ASTNode*> stack;
    for (const auto& inner : program.contained_programs)
      if (inner) stack.push_back(inner.get());
    while (!stack.empty()) {
      const ASTNode* node = stack.back();
      stack.pop_back();
      if (const auto* open = dynamic_cast<const ms::IOOpenStatement*>(node)) {
        add_open_files(inner_io_, *open);
      } else if (const auto* close = dynamic_cast<const ms::IOCloseStatement*>(node)) {
        for (const std::string& file : close->file_names) add_io_file(inner_io_, file);
        if (close->file_names.empty()) inner_io_.any_io = true;
      } else if (const auto* read = dynamic_cast<const ms::IOReadStatement*>(node)) {
        add_io_file(inner_io_, read->file_name);
      } else if (const auto* write = dynamic_cast<const ms::IOWriteStatement*>(node)) {
        add_record_io(inner_io_, write->file_name, write->record_name);
      } else if (const auto* rewrite = dynamic_cast<const ms::IORewriteStatement*>(node)) {
        add_record_io(inner_io_, rewrite->file_name, rewrite->record_name);
      } else if (const auto* del = dynamic_cast<const ms::IODeleteStatement*>(node)) {
        add_io_file(inner_io_, del->file_name);
      } else if (const auto* start = dynamic_cast<const ms::IOStartStatement*>(node)) {
        add_io_file(inner_io_, start->file_name);
      } else if (const auto* collate = dynamic_cast<const ms::CollateStatement*>(node)) {
        add_collate_files(inner_io_, *collate);
      }
      for (const NodePtr& child : node->children())
        if (child) stack.push_back(child.get());
    }
  }

  void add_io_file(UnitSummary& summary, const std::optional<std::string>& file) {
    if (!is_filled(file)) {
      summary.any_io = true;
      return;
    }
    summary.io_files.push_back(support::upper(support::strip(*file)));
  }

  // SORT and MERGE open, read and write their USING and GIVING files
  // themselves; an I/O error on one of them runs its USE procedure.
  void add_collate_files(UnitSummary& summary, const ms::CollateStatement& collate) {
    for (const std::string& file : collate.using_files) {
      add_io_file(summary, file);
      add_opened(summary, file, "INPUT");
    }
    for (const std::string& file : collate.giving_files) {
      add_io_file(summary, file);
      add_opened(summary, file, "OUTPUT");
    }
  }

  void add_open_files(UnitSummary& summary, const ms::IOOpenStatement& open) {
    if (open.file_names.empty()) summary.any_io = true;
    for (const std::string& file : open.file_names) {
      add_io_file(summary, file);
      std::string mode;
      const auto it = open.file_modes.find(file);
      if (it != open.file_modes.end() && it->is_string()) {
        mode = it->get<std::string>();
      } else if (open.open_mode) {
        mode = *open.open_mode;
      }
      add_opened(summary, file, mode);
    }
  }

  void add_opened(UnitSummary& summary, const std::string& file, const std::string& mode) {
    std::string key = support::upper(support::strip(file));
    if (!key.empty()) summary.opens.emplace_back(std::move(key), support::upper(mode));
  }

  void add_record_io(UnitSummary& summary, const std::optional<std::string>& file,
                     const std::optional<std::string>& record) {
    if (is_filled(file)) return add_io_file(summary, file);
    if (is_filled(record)) {
      const std::vector<std::string> words = support::split_ws(*record);
      if (!words.empty()) {
        const auto it = record_files_.find(support::upper(words.front()));
        if (it != record_files_.end()) {
          summary.io_files.push_back(it->second);
          return;
        }
      }
    }
    summary.any_io = true;
  }

  // --- what a unit's statements do --------------------------------------------------------

  // An ENTRY statement naming an entry point (a blank name names none).
  static bool names_entry_point(const ASTNode& stmt) {
    const auto* entry = dynamic_cast<const ms::EntryStatement*>(&stmt);
    return entry != nullptr && is_filled(entry->entry_name) &&
           !support::strip(support::strip_chars(*entry->entry_name, "'\"")).empty();
  }

  // The last place control entering `unit` at `from` runs through before an
  // ENTRY that only a caller reaches (kAtEnd when there is none).
  static std::size_t before_restart(const UnitSummary& summary, std::size_t from) {
    std::size_t to = kAtEnd;
    for (std::size_t restart : summary.restarts)
      if (restart > from) to = std::min(to, restart - 1);
    return to;
  }

  void summarise(std::size_t unit) {
    UnitSummary& summary = summaries_[unit];
    bool completes = true;
    base_position_ = 0;
    const ProcedureUnit& procedure = units_[unit];
    for (std::size_t l = 0; l < procedure.lists.size(); ++l) {
      const models::CobolParagraph* paragraph =
          l < procedure.paragraphs.size() ? procedure.paragraphs[l] : nullptr;
      completes = walk_sentences(*procedure.lists[l], paragraph, unit, summary, completes);
    }
    if (completes) {
      summary.reaches_end = true;
      summary.end_at.push_back(kAtEnd);
    }
  }

  // A paragraph's own statements, sentence by sentence: a NEXT SENTENCE
  // inside a statement goes on after the statement the next period closes.
  // `flowing`: whether control reaches the list's first statement; control
  // also enters at an ENTRY statement that nothing before it reaches.
  bool walk_sentences(std::span<const NodePtr> list, const models::CobolParagraph* paragraph,
                      std::size_t unit, UnitSummary& summary, bool flowing) {
    const std::vector<std::size_t>* ends = paragraph != nullptr && !paragraph->sentence_ends.empty()
                                               ? &paragraph->sentence_ends
                                               : nullptr;
    std::size_t next_end = 0;
    bool skipped = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
      position_ = base_position_ + i;
      if (list[i] && names_entry_point(*list[i])) {
        summary.entry_at.push_back(position_);
        if (!flowing) summary.restarts.push_back(position_);
        flowing = true;
      }
      if (flowing && list[i]) {
        next_sentence_ = false;
        sentence_skips_ = skipped;
        flowing = walk_statement(*list[i], unit, summary, 0);
        skipped = skipped || next_sentence_;
      }
      bool closes = ends == nullptr || i + 1 == list.size();
      if (ends != nullptr) {
        while (next_end < ends->size() && (*ends)[next_end] < i) ++next_end;
        if (next_end < ends->size() && (*ends)[next_end] == i) closes = true;
      }
      if (closes) {
        flowing = flowing || skipped;
        skipped = false;
      }
    }
    base_position_ += list.size();
    return flowing;
  }

  bool walk_list(const std::vector<NodePtr>& list, std::size_t unit, UnitSummary& summary,
                 int depth) {
    for (const NodePtr& stmt : list) {
      if (stmt && !walk_statement(*stmt, unit, summary, depth)) return false;
    }
    return true;
  }

  // Records what the statement transfers control to; false when control
  // never passes from it to the statement written after it.
  bool walk_statement(const ASTNode& stmt, std::size_t unit, UnitSummary& summary, int depth) {
    if (depth > kMaxNesting) {
      search_subtree(stmt, unit, summary);
      return true;
    }
    if (const auto* branch = dynamic_cast<const ms::IfStatement*>(&stmt)) {
      const bool then_completes = walk_list(branch->then_statements, unit, summary, depth + 1);
      const bool else_completes = walk_list(branch->else_statements, unit, summary, depth + 1);
      return then_completes || else_completes;
    }
    if (const auto* evaluate = dynamic_cast<const ms::EvaluateStatement*>(&stmt)) {
      bool completes = evaluate->default_when == nullptr;
      const std::vector<const ms::WhenClause*> running = evaluate->running_clauses();
      for (std::size_t i = 0; i < running.size(); ++i) {
        // A phrase that shares a later clause's statements completes as that one does.
        if (running[i] && running[i] == evaluate->when_clauses[i].get() &&
            walk_list(running[i]->statements, unit, summary, depth + 1))
          completes = true;
      }
      if (evaluate->default_when &&
          walk_list(evaluate->default_when->statements, unit, summary, depth + 1))
        completes = true;
      return completes;
    }
    if (const auto* search = dynamic_cast<const ms::SearchStatement*>(&stmt)) {
      // AT END runs when no WHEN does; without it, control goes on.
      bool completes = !search->at_end_clause;
      if (search->at_end_clause && walk_list(*search->at_end_clause, unit, summary, depth + 1))
        completes = true;
      for (const ms::SearchStatement::WhenEntry& when : search->when_clauses) {
        if (walk_list(when.statements, unit, summary, depth + 1)) completes = true;
      }
      return completes;
    }
    if (dynamic_cast<const ms::NextSentenceStatement*>(&stmt) != nullptr) {
      next_sentence_ = true;
      return false;
    }
    if (const auto* go = dynamic_cast<const ms::GoStatement*>(&stmt)) {
      if (is_filled(go->depending_on_variable)) {
        for (const std::string& target : go->target_paragraphs)
          add_gotos(summary, stmt, target, FlowEdgeType::GOTO_DEPENDING);
        return true;
      }
      add_gotos(summary, stmt, go->target_paragraph, FlowEdgeType::GOTO);
      summary.alterable = true;
      summary.go_position = position_;
      if (!procedure_name(go->target_paragraph)) summary.bare_go_to = true;
      return false;
    }
    if (const auto* stop = dynamic_cast<const ms::StopStatement*>(&stmt)) {
      if (!stop->ends_run()) return true;
      summary.ends_run = true;
      summary.ends_run_at.push_back(position_);
      return false;
    }
    if (dynamic_cast<const ms::GobackStatement*>(&stmt) != nullptr) {
      summary.ends_run = true;
      summary.ends_run_at.push_back(position_);
      summary.returns_to_caller = true;
      summary.returns_at.push_back(position_);
      return false;
    }
    if (const auto* exit = dynamic_cast<const ms::ExitStatement*>(&stmt)) {
      const auto type = exit->exit_type;
      if (type && ms::exits_program(*type)) {
        if (!exit_program_ends_) return true;
        summary.ends_run = true;
        summary.ends_run_at.push_back(position_);
        summary.returns_to_caller = true;
        summary.returns_at.push_back(position_);
        return false;
      }
      if (type == ms::ExitType::PARAGRAPH) {
        summary.reaches_end = true;
        summary.end_at.push_back(position_);
        return false;
      }
      if (type == ms::ExitType::SECTION) {
        summary.exits_section = true;
        summary.exit_section_at.push_back(position_);
        return false;
      }
      // EXIT PERFORM [CYCLE] passes over the rest of the inline PERFORM's
      // body: the loop ends, or goes on with its next round.
      if ((type == ms::ExitType::PERFORM || type == ms::ExitType::PERFORM_CYCLE) &&
          inline_depth_ > 0) {
        loop_left_ = true;
        return false;
      }
      return true;
    }
    if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(&stmt);
        perform != nullptr && !perform->inline_statements.empty()) {
      // A body statement after one that never completes does not run. The
      // PERFORM goes on past END-PERFORM when its body can complete or be
      // left by EXIT PERFORM, or when it may run the body no time.
      ++inline_depth_;
      const bool outer_left = loop_left_;
      loop_left_ = false;
      const bool body = walk_list(perform->inline_statements, unit, summary, depth + 1);
      const bool left = loop_left_;
      loop_left_ = outer_left;
      --inline_depth_;
      return body || left || !runs_once(*perform);
    }
    if (is_exec_cics(stmt)) {
      CicsBlock block = read_cics(stmt);
      if (block.ends_task) {
        summary.ends_run = true;
        summary.ends_run_at.push_back(position_);
        if (block.command == "RETURN") {
          summary.returns_to_caller = true;
          summary.returns_at.push_back(position_);
        }
        return false;
      }
      for (const std::string& label : block.handle_labels)
        add_targets(summary.handle_labels, stmt, label);
      return true;
    }
    // A NEXT SENTENCE earlier in the sentence may pass over it.
    top_level_ = depth == 0 && !sentence_skips_;
    note_transfer(stmt, unit, summary);
    top_level_ = false;
    // Nested statements (inline PERFORM bodies, AT END, INVALID KEY, ...):
    // each may run; the statement itself is taken to complete.
    for (const NodePtr& child : stmt.children()) {
      if (!child || dynamic_cast<const ms::CobolExpression*>(child.get()) != nullptr) continue;
      if (dynamic_cast<const ms::WhenClause*>(child.get()) != nullptr) {
        for (const NodePtr& nested : child->children()) {
          if (nested) walk_statement(*nested, unit, summary, depth + 1);
        }
        continue;
      }
      walk_statement(*child, unit, summary, depth + 1);
    }
    return true;
  }

  // Transfers of statements that neither branch nor end a path.
  void note_transfer(const ASTNode& stmt, std::size_t unit, UnitSummary& summary) {
    if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(&stmt)) {
      if (perform->inline_statements.empty()) {
        // A loop that may run its range no time goes on without it.
        const bool blocks = top_level_;
        top_level_ = top_level_ && runs_once(*perform);
        add_perform(summary, stmt, perform->target_paragraph, perform->thru_paragraph,
                    FlowEdgeType::PERFORM, may_repeat(*perform));
        top_level_ = blocks;
      }
    } else if (const auto* sort = dynamic_cast<const ms::SortStatement*>(&stmt)) {
      add_perform(summary, stmt, sort->input_procedure, sort->input_procedure_thru,
                  FlowEdgeType::SORT_INPUT_PROCEDURE);
      add_perform(summary, stmt, sort->output_procedure, sort->output_procedure_thru,
                  FlowEdgeType::SORT_OUTPUT_PROCEDURE);
      add_collate_files(summary, *sort);
    } else if (const auto* merge = dynamic_cast<const ms::MergeStatement*>(&stmt)) {
      add_perform(summary, stmt, merge->output_procedure, merge->output_procedure_thru,
                  FlowEdgeType::MERGE_OUTPUT_PROCEDURE);
      add_collate_files(summary, *merge);
    } else if (const auto* markup = dynamic_cast<const ms::XmlJsonStatement*>(&stmt)) {
      // XML PARSE runs its processing procedure once per event, so what one
      // event's run alters holds in the next; a SORT or MERGE runs each of
      // its procedures once.
      add_perform(summary, stmt, markup->processing_procedure, markup->processing_procedure_thru,
                  FlowEdgeType::PERFORM, true);
    } else if (const auto* alter = dynamic_cast<const ms::AlterStatement*>(&stmt)) {
      for (const ms::Alteration& alteration : alter->alterations) {
        const std::optional<std::string> from = procedure_name(alteration.from_paragraph);
        const std::optional<std::string> to = procedure_name(alteration.to_paragraph);
        if (!from || !to) continue;
        for (std::size_t f : resolve(*from, stmt)) {
          for (std::size_t t : resolve(*to, stmt))
            summary.alters.push_back({f, t, position_, top_level_});
        }
      }
    } else if (names_entry_point(stmt)) {
      holds_entry_[unit] = 1;
    } else if (const auto* open = dynamic_cast<const ms::IOOpenStatement*>(&stmt)) {
      add_open_files(summary, *open);
    } else if (const auto* close = dynamic_cast<const ms::IOCloseStatement*>(&stmt)) {
      for (const std::string& file : close->file_names) add_io_file(summary, file);
      if (close->file_names.empty()) summary.any_io = true;
    } else if (const auto* read = dynamic_cast<const ms::IOReadStatement*>(&stmt)) {
      add_io_file(summary, read->file_name);
    } else if (const auto* write = dynamic_cast<const ms::IOWriteStatement*>(&stmt)) {
      add_record_io(summary, write->file_name, write->record_name);
    } else if (const auto* rewrite = dynamic_cast<const ms::IORewriteStatement*>(&stmt)) {
      add_record_io(summary, rewrite->file_name, rewrite->record_name);
    } else if (const auto* del = dynamic_cast<const ms::IODeleteStatement*>(&stmt)) {
      add_io_file(summary, del->file_name);
    } else if (const auto* start = dynamic_cast<const ms::IOStartStatement*>(&stmt)) {
      add_io_file(summary, start->file_name);
    } else if (dynamic_cast<const ms::GenerateStatement*>(&stmt) != nullptr) {
      summary.generates = true;
    } else if (!whenever_.empty()) {
      // An SQL statement under WHENEVER ... GO TO may go to the label (and
      // goes on when the condition does not arise).
      const auto it = whenever_.find(&stmt);
      if (it != whenever_.end()) {
        for (const std::string& label : it->second)
          add_gotos(summary, stmt, label, FlowEdgeType::GOTO);
      }
    }
  }

  // Past the nesting bound: every transfer in the subtree, none taken to end
  // a path. Iterative, so any depth is safe.
  void search_subtree(const ASTNode& root, std::size_t unit, UnitSummary& summary) {
    std::vector<const ASTNode*> stack{&root};
    while (!stack.empty()) {
      const ASTNode* node = stack.back();
      stack.pop_back();
      if (const auto* go = dynamic_cast<const ms::GoStatement*>(node)) {
        const bool depending = is_filled(go->depending_on_variable);
        for (const std::string& target : go->target_paragraphs)
          add_gotos(summary, *node, target,
                    depending ? FlowEdgeType::GOTO_DEPENDING : FlowEdgeType::GOTO);
        summary.alterable = true;
        summary.go_position = position_;
      } else if (const auto* exit = dynamic_cast<const ms::ExitStatement*>(node)) {
        if (exit->exit_type == ms::ExitType::PARAGRAPH) {
          summary.reaches_end = true;
          summary.end_at.push_back(position_);
        }
        if (exit->exit_type == ms::ExitType::SECTION) {
          summary.exits_section = true;
          summary.exit_section_at.push_back(position_);
        }
      } else if (is_exec_cics(*node)) {
        for (const std::string& label : read_cics(*node).handle_labels)
          add_targets(summary.handle_labels, *node, label);
      } else {
        note_transfer(*node, unit, summary);
      }
      for (const NodePtr& child : node->children()) {
        if (child && dynamic_cast<const ms::CobolExpression*>(child.get()) == nullptr)
          stack.push_back(child.get());
      }
    }
  }

  // --- declaratives ---------------------------------------------------------------------------

  void declare_use(std::size_t section) {
    DeclaredUse use{section, {}, {}, false, false, false};
    bool found = false;
    bool debugging = false;
    for (const auto* list : units_[section].lists) {
      for (const NodePtr& stmt : *list) {
        const auto* statement = dynamic_cast<const ms::UseStatement*>(stmt.get());
        if (statement == nullptr) continue;
        found = true;
        if (statement->use_type == ms::UseType::DEBUGGING) {
          debugging = true;
          continue;
        }
        if (statement->is_global) use.global = true;
        if (!statement->file_names.empty() &&
            support::upper(support::strip(statement->file_names.front())) == "REPORTING") {
          use.reporting = true;
          continue;
        }
        if (statement->file_names.empty()) use.any_file = true;
        for (const std::string& name : statement->file_names) {
          std::string key = support::upper(support::strip(name));
          if (key == "INPUT" || key == "OUTPUT" || key == "I-O" || key == "EXTEND") {
            use.modes.insert(std::move(key));
          } else if (!key.empty()) {
            use_files_.insert(key);
            if (use.global) global_use_files_.insert(key);
            use.files.insert(std::move(key));
          }
        }
      }
    }
    if (!found) return;
    // Debugging sections run on the procedure and data events they name,
    // and only where SOURCE-COMPUTER says WITH DEBUGGING MODE: else the
    // compiler takes them for comments.
    if (debugging) {
      if (debugging_mode_)
        anytime_.push_back(
            enter(kNoState, section, push(kOpen, range_end(section)), FlowEdgeType::PERFORM));
      return;
    }
    uses_.push_back(std::move(use));
  }

  // Once every USE is declared: a USE GLOBAL procedure runs from the I/O of
  // the programs this one contains as well.
  void fire_global_uses() {
    for (const UnitSummary& summary : summaries_) {
      for (const auto& opened : summary.opens) opened_files_.insert(opened.first);
    }
    for (const auto& opened : inner_io_.opens) opened_files_.insert(opened.first);
    if (!inner_io_.any_io && inner_io_.io_files.empty()) return;
    for (DeclaredUse& use : uses_) {
      if (use.global && !use.fired && use_fires(use, inner_io_, global_use_files_, true))
        start_use(use);
    }
  }

  // Whether an I/O statement of `summary` may run `use`: one on a file it
  // names, or on a file opened in a mode it names where the file has no
  // USE of its own (`named`: the files that have one there). A file no OPEN
  // here opens may have been opened, in a mode not known here, by another
  // program: a containing one (`contained`, for a GLOBAL file) or any (an
  // EXTERNAL file). Else it was never opened and runs no USE on a mode.
  bool use_fires(const DeclaredUse& use, const UnitSummary& summary,
                 const std::unordered_set<std::string>& named, bool contained) const {
    if (use.reporting) return summary.generates;
    if (use.any_file || summary.any_io) return true;
    for (const std::string& file : summary.io_files) {
      if (use.files.contains(file)) return true;
    }
    if (use.modes.empty()) return false;
    for (const auto& [file, mode] : summary.opens) {
      if (!named.contains(file) && (mode.empty() || use.modes.contains(mode))) return true;
    }
    for (const std::string& file : summary.io_files) {
      if (!named.contains(file) && !opened_files_.contains(file) &&
          (contained || external_files_.contains(file)))
        return true;
    }
    return false;
  }

  void start_use(DeclaredUse& use) {
    use.fired = true;
    anytime_.push_back(
        enter(kNoState, use.section, push(kOpen, range_end(use.section)), FlowEdgeType::PERFORM));
  }

  void fire_uses(const UnitSummary& summary) {
    if (uses_.empty() || (summary.io_files.empty() && !summary.any_io && !summary.generates))
      return;
    for (DeclaredUse& use : uses_) {
      if (!use.fired && use_fires(use, summary, use_files_, contained_)) start_use(use);
    }
  }

  // --- states ------------------------------------------------------------------------------

  // The stack `below` with the range ending at `end` active on top of it,
  // interned: the same stack always has the same id, given in the order
  // stacks are first met.
  std::size_t intern(std::size_t below, std::size_t end) {
    const auto [it, added] = stack_ids_.try_emplace({below, end}, stacks_.size());
    if (added) stacks_.push_back({below, end, stacks_[below].depth + 1});
    return it->second;
  }

  // The context after a PERFORM whose range ends at `end`. A range whose end
  // is already active is entered again (recursion): control is back in
  // that activation (the outermost one holding that end).
  std::size_t push(std::size_t context, std::size_t end) {
    std::optional<std::size_t> again;
    for (std::size_t s = context; s != kOpen; s = stacks_[s].below)
      if (stacks_[s].end == end) again = s;
    if (again) return *again;
    if (stacks_[context].depth >= kMaxStack) return intern(kOpen, end);
    return intern(context, end);
  }

  // Moves control from state `from` (kNoState: from outside any
  // procedure) into `unit` with PERFORM context `context`; past the bound
  // of contexts per unit, only the innermost range is kept, and past that,
  // none.
  // The state entered. `position` places the transfer in the unit of `from`
  // (kAtEnd for control reaching its end); a new state's statements run
  // from `start` on.
  std::size_t enter(std::size_t from, std::size_t unit, std::size_t context, FlowEdgeType type,
                    std::size_t position = kAtEnd, std::optional<std::size_t> source = std::nullopt,
                    std::size_t start = 0) {
    Contexts& seen = contexts_[unit];
    std::size_t c = context;
    if (c != kOpen && std::find(seen.stacks.begin(), seen.stacks.end(), c) == seen.stacks.end()) {
      if (seen.stacks.size() < kRangesPerUnit) {
        seen.stacks.push_back(c);
      } else {
        c = intern(kOpen, stacks_[c].end);
        if (std::find(seen.stacks.begin(), seen.stacks.end(), c) == seen.stacks.end()) {
          if (seen.innermost < kRangesPerUnit) {
            seen.stacks.push_back(c);
            ++seen.innermost;
          } else {
            c = kOpen;
          }
        }
      }
    }
    const auto [it, added] = state_ids_.try_emplace({unit, c}, states_.size());
    if (added) {
      states_.push_back({unit, c});
      states_of_[unit].push_back(it->second);
      work_.push_back({it->second, start});
      out_.emplace_back();
      returns_to_.emplace_back();
      early_.emplace_back();
      leaves_program_.push_back(0);
    }
    if (from != kNoState) {
      out_[from].push_back(transitions_.size());
      transitions_.push_back(
          {from, it->second, source.value_or(states_[from].unit), type, position});
    }
    return it->second;
  }

  // Runs the statements of state `state` placed from `from` on, up to the
  // first PERFORM written on its own there: control passes that one only
  // when its range returns (see leave), and then goes on after it.
  void process(std::size_t state, std::size_t from) {
    const std::size_t unit = states_[state].unit;
    const std::size_t context = states_[state].context;
    const UnitSummary& summary = summaries_[unit];
    std::size_t to = before_restart(summary, from);
    for (const Perform& perform : summary.performs) {
      if (perform.top_level && perform.position >= from) to = std::min(to, perform.position);
    }
    auto placed = [&](std::size_t position) { return position >= from && position <= to; };
    const bool entered_at_entry =
        std::find(summary.entry_at.begin(), summary.entry_at.end(), from) != summary.entry_at.end();
    if (from == 0 || entered_at_entry) {
      result_.reached[unit] = 1;
      for (std::size_t label : summary.handle_labels)
        anytime_.push_back(enter(state, label, kOpen, FlowEdgeType::GOTO));
      fire_uses(summary);
    }
    for (const Perform& perform : summary.performs) {
      if (!placed(perform.position)) continue;
      const std::size_t pushed = push(context, perform.end);
      const std::size_t entered =
          enter(state, perform.start, pushed, perform.type, perform.position);
      // A context dropped for the bound returns nowhere: the performer is
      // taken to go on as soon as the range is entered.
      const std::size_t ran = states_[entered].context;
      const Resume resume{state, perform.position + (perform.top_level ? 1 : 0), perform.top_level};
      std::vector<Resume>& resumes = ran == kOpen ? early_[entered] : performers_[ran];
      resumes.push_back(resume);
      // A loop written on its own may run its range again once it returns:
      // what ran in one round (an ALTER) comes before the next.
      if (perform.top_level && perform.repeats) resumes.push_back({state, perform.position, false});
      if (resume.waits && (ran == kOpen || returned_.contains(ran)))
        work_.push_back({state, resume.position});
    }
    for (const GoTo& go : summary.gotos) {
      if (!placed(go.position)) continue;
      if (written_waits_[unit] && go.position == summary.go_position &&
          go.type == FlowEdgeType::GOTO)
        continue;
      enter(state, go.target, context, go.type, go.position);
    }
    if (summary.alterable && placed(summary.go_position)) {
      for (std::size_t target : alter_targets_[unit])
        enter(state, target, context, FlowEdgeType::ALTER, summary.go_position);
    }
    for (const Alteration& alteration : summary.alters) {
      if (placed(alteration.position)) note_alteration(state, alteration);
    }
    auto any_placed = [&](const std::vector<std::size_t>& positions) {
      return std::any_of(positions.begin(), positions.end(), placed);
    };
    if (any_placed(summary.ends_run_at)) result_.returns[unit] = 1;
    if (any_placed(summary.exit_section_at)) {
      exited_[unit] = 1;
      leave(state, section_end(unit), context, unit);
    }
    if (any_placed(summary.end_at) || (from == 0 && falls_[unit] && to == kAtEnd)) {
      ended_[unit] = 1;
      leave(state, unit, context, unit);
    }
  }

  // Control reaches the end of `unit`, coming from the statements of `from`
  // (`unit` itself, or a paragraph of its section that ran EXIT SECTION):
  // back to the PERFORM whose range ends here (the innermost such, dropping
  // those nested in it), else into the next procedure (never out of a
  // declarative section).
  //
  // EXIT SECTION (`end` marked as a section's end) where the innermost range
  // ending there ends with the section's last paragraph rather than the
  // section: IBM Enterprise COBOL documents the jump as landing before the
  // paragraph's return, GnuCOBOL puts the section's exit past it and goes on
  // (to a range that ends with the section, else into the next procedure).
  // Both ways are followed, so nothing either compiler runs is left out.
  void leave(std::size_t state, std::size_t end, std::size_t context, std::size_t from) {
    const std::size_t unit = end & ~kSectionEnd;
    std::optional<std::size_t> ends;
    for (std::size_t s = context; s != kOpen && !ends; s = stacks_[s].below)
      if ((stacks_[s].end & ~kSectionEnd) == unit) ends = s;
    if (ends && (end & kSectionEnd) != 0 && (stacks_[*ends].end & kSectionEnd) == 0) {
      return_to(state, *ends, unit, from);
      std::optional<std::size_t> section;
      for (std::size_t s = context; s != kOpen && !section; s = stacks_[s].below)
        if (stacks_[s].end == end) section = s;
      if (section) {
        return_to(state, *section, unit, from);
      } else {
        go_on(state, unit, context, from);
      }
      return;
    }
    if (ends) {
      return_to(state, *ends, unit, from);
      return;
    }
    go_on(state, unit, context, from);
  }

  // Control returns from `unit` to the PERFORM activation `activation`.
  void return_to(std::size_t state, std::size_t activation, std::size_t unit, std::size_t from) {
    result_.returns[unit] = 1;
    result_.returns[from] = 1;
    std::vector<std::size_t>& to = returns_to_[state];
    if (std::find(to.begin(), to.end(), activation) == to.end()) to.push_back(activation);
    // The PERFORMs of this activation go on after their statements.
    if (returned_.insert(activation).second) {
      const auto it = performers_.find(activation);
      if (it != performers_.end()) {
        for (const Resume& resume : it->second)
          if (resume.waits) work_.push_back({resume.state, resume.position});
      }
    }
  }

  // Control passes the end of `unit` with no range ending there: into the
  // next procedure, or off the end of the division.
  void go_on(std::size_t state, std::size_t unit, std::size_t context, std::size_t from) {
    if (unit + 1 >= units_.size()) {
      result_.returns[unit] = 1;
      result_.returns[from] = 1;
      leaves_program_[state] = 1;
      return;
    }
    const std::size_t next = unit + 1;
    if (units_[unit].declarative) {
      const std::optional<std::size_t> holder =
          units_[unit].is_section ? std::optional<std::size_t>(unit) : units_[unit].section;
      if (units_[next].section != holder) return;
    }
    enter(state, next, context, FlowEdgeType::FALL_THROUGH, kAtEnd, from);
  }

  // --- ALTER order ----------------------------------------------------------------------

  void note_alteration(std::size_t state, const Alteration& alteration) {
    const auto [it, added] =
        alteration_ids_.try_emplace({alteration.from, alteration.to}, alterations_.size());
    if (added) alterations_.push_back({alteration.from, alteration.to, {}, false, false});
    AlterationSites& sites = alterations_[it->second];
    // What a declarative does runs between any two statements that do I/O.
    if (units_[states_[state].unit].declarative) sites.anywhere = true;
    sites.sites.push_back({state, alteration.position, alteration.top_level});
    altered_.insert(alteration.from);
  }

  void enable_alteration(std::size_t from, std::size_t to) {
    std::vector<std::size_t>& targets = alter_targets_[from];
    if (std::find(targets.begin(), targets.end(), to) != targets.end()) return;
    targets.push_back(to);
    // The altered GO TO may have run already: its new target is reached
    // from each way it was entered.
    if (!summaries_[from].alterable || !result_.reached[from]) return;
    const std::vector<std::size_t> entered = states_of_[from];
    for (std::size_t s : entered)
      enter(s, to, states_[s].context, FlowEdgeType::ALTER, summaries_[from].go_position);
  }

  // Where control can go on from state `state` once it has passed the
  // statements placed before `position`: the transfers placed from there
  // on, the return of a PERFORM range at its end, and, after a return to a
  // caller or off the end of the division, the next call of the program.
  // `blocked_at`: nothing placed after it is followed (nor the end).
  template <typename Visit>
  void follow(std::size_t state, std::size_t position, bool next_call,
              std::optional<std::size_t> blocked_at, Visit&& visit) const {
    // Nor does it pass into the statements from an ENTRY only a caller reaches.
    const std::size_t restart = before_restart(summaries_[states_[state].unit], position);
    if (restart != kAtEnd && (!blocked_at || restart < *blocked_at)) blocked_at = restart;
    // Control passes a PERFORM written on its own only through its return.
    for (const Perform& perform : summaries_[states_[state].unit].performs) {
      if (perform.top_level && perform.position >= position &&
          (!blocked_at || perform.position < *blocked_at))
        blocked_at = perform.position;
    }
    for (std::size_t t : out_[state]) {
      const Transition& step = transitions_[t];
      if (step.position < position) continue;
      if (blocked_at && step.position > *blocked_at) continue;
      visit(step.to, 0);
    }
    for (const Resume& resume : early_[state]) visit(resume.state, resume.position);
    const UnitSummary& summary = summaries_[states_[state].unit];
    if (blocked_at) {
      // A GOBACK placed before the block still hands control back to the
      // caller, who may call the program again.
      const bool returns =
          std::any_of(summary.returns_at.begin(), summary.returns_at.end(),
                      [&](std::size_t at) { return at >= position && at <= *blocked_at; });
      if (next_call && returns)
        for (const auto& [entry, at] : entries_) visit(entry, at);
      return;
    }
    for (std::size_t context : returns_to_[state]) {
      const auto it = performers_.find(context);
      if (it == performers_.end()) continue;
      for (const Resume& resume : it->second) visit(resume.state, resume.position);
    }
    if (next_call && (summary.returns_to_caller || leaves_program_[state]))
      for (const auto& [entry, at] : entries_) visit(entry, at);
  }

  // Breadth-first over (state, position) from `seeds` until `found` holds.
  // A state is searched once per place it is run from: the statements from
  // an earlier place may stop at a PERFORM that never returns.
  template <typename Found, typename Block>
  bool search(std::vector<std::pair<std::size_t, std::size_t>> queue, bool next_call, Found&& found,
              Block&& blocked_at) const {
    std::unordered_set<std::pair<std::size_t, std::size_t>, PairHash> seen;
    std::vector<std::pair<std::size_t, std::size_t>> seeds;
    seeds.swap(queue);
    auto visit = [&](std::size_t state, std::size_t position) {
      if (seen.insert({state, position}).second) queue.emplace_back(state, position);
    };
    for (const auto& [state, position] : seeds) visit(state, position);
    while (!queue.empty()) {
      const auto [state, position] = queue.back();
      queue.pop_back();
      if (found(state, position)) return true;
      follow(state, position, next_call, blocked_at(state), visit);
    }
    return false;
  }

  // Whether the altered GO TO can run after one of the reached ALTER
  // statements of this alteration has.
  bool runs_after(const AlterationSites& sites) const {
    if (sites.anywhere) return true;
    const std::size_t target = sites.from;
    if (!summaries_[target].alterable || !result_.reached[target]) return false;
    const std::size_t go = summaries_[target].go_position;
    std::vector<std::pair<std::size_t, std::size_t>> seeds;
    for (const Site& site : sites.sites)
      seeds.emplace_back(site.state, site.top_level ? site.position + 1 : site.position);
    for (std::size_t state : anytime_) seeds.emplace_back(state, 0);
    return search(
        std::move(seeds), true,
        [&](std::size_t state, std::size_t position) {
          return states_[state].unit == target && position <= go;
        },
        [](std::size_t) { return std::optional<std::size_t>(); });
  }

  // Whether some way into `target`'s `GO TO.` runs no ALTER of it first: a
  // statement placed after an ALTER of it written on its own is not.
  bool reached_unaltered(std::size_t target) const {
    std::unordered_map<std::size_t, std::size_t> barrier;
    for (std::size_t u = 0; u < units_.size(); ++u) {
      for (const Alteration& alteration : summaries_[u].alters) {
        if (alteration.from != target || !alteration.top_level) continue;
        const auto [it, added] = barrier.try_emplace(u, alteration.position);
        if (!added) it->second = std::min(it->second, alteration.position);
      }
    }
    const std::size_t go = summaries_[target].go_position;
    std::vector<std::pair<std::size_t, std::size_t>> seeds;
    for (const auto& [state, at] : entries_) seeds.emplace_back(state, at);
    for (std::size_t state : anytime_) seeds.emplace_back(state, 0);
    return search(
        std::move(seeds), false,
        [&](std::size_t state, std::size_t position) {
          return states_[state].unit == target && position <= go;
        },
        [&](std::size_t state) {
          const auto it = barrier.find(states_[state].unit);
          return it == barrier.end() ? std::optional<std::size_t>() : it->second;
        });
  }

  void finish_liveness() {
    const std::size_t n = units_.size();
    result_.live.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (!result_.reached[i]) continue;
      result_.live[i] = 1;
      if (units_[i].section) result_.live[*units_[i].section] = 1;
    }
  }

  // The transfers taken, and those on a cycle of states: a loop that runs.
  void find_loops() {
    std::unordered_set<std::uint64_t> taken_keys;
    std::unordered_set<std::uint64_t> loop_keys;
    auto key_of = [](std::size_t source, std::size_t target, FlowEdgeType type) {
      return (static_cast<std::uint64_t>(source) << 40) ^
             (static_cast<std::uint64_t>(target) << 8) ^ static_cast<std::uint64_t>(type);
    };
    std::vector<std::vector<std::size_t>> successors(states_.size());
    std::vector<char> self_loop(states_.size(), 0);
    for (const Transition& step : transitions_) {
      const std::size_t target = states_[step.to].unit;
      if (taken_keys.insert(key_of(step.source, target, step.type)).second)
        result_.taken.push_back({step.source, target, step.type});
      successors[step.from].push_back(step.to);
      if (step.from == step.to) self_loop[step.from] = 1;
    }
    const std::vector<std::vector<std::size_t>> components = strong_components(successors);
    std::vector<std::size_t> component_of(states_.size(), 0);
    std::vector<char> looping(components.size(), 0);
    for (std::size_t c = 0; c < components.size(); ++c) {
      for (std::size_t member : components[c]) component_of[member] = c;
      looping[c] = components[c].size() > 1 || self_loop[components[c].front()];
    }
    for (const Transition& step : transitions_) {
      const std::size_t c = component_of[step.from];
      if (!looping[c] || component_of[step.to] != c) continue;
      const std::size_t target = states_[step.to].unit;
      if (loop_keys.insert(key_of(step.source, target, step.type)).second)
        result_.loop_edges.push_back({step.source, target, step.type});
    }
  }

  struct Contexts {
    std::vector<std::size_t> stacks;
    std::size_t innermost = 0;
  };
  struct State {
    std::size_t unit;
    std::size_t context;
  };
  struct Transition {
    std::size_t from;
    std::size_t to;
    // The unit the transfer leaves (for EXIT SECTION, the one that ran
    // it, not its section's last paragraph).
    std::size_t source;
    FlowEdgeType type;
    // Where the transfer stands in the unit of `from` (kAtEnd: its end).
    std::size_t position;
  };

  struct PairHash {
    std::size_t operator()(const std::pair<std::size_t, std::size_t>& key) const {
      return std::hash<std::size_t>()(key.first * 1000003u ^ key.second);
    }
  };

  const std::vector<ProcedureUnit>& units_;
  const bool exit_program_ends_;
  const bool debugging_mode_;
  // The program is contained in another.
  const bool contained_;
  std::optional<models::ProcedureNames> names_;
  std::unordered_map<const ASTNode*, std::size_t> unit_of_;
  std::unordered_map<const ASTNode*, std::vector<std::string>> whenever_;
  std::unordered_map<std::size_t, std::size_t> last_of_section_;
  std::unordered_map<std::string, std::string> record_files_;
  std::vector<UnitSummary> summaries_;
  std::vector<char> holds_entry_;
  std::vector<Contexts> contexts_;
  std::vector<std::vector<std::size_t>> alter_targets_;
  // Per unit: its `GO TO.` goes on to the next statement.
  std::vector<char> falls_;
  // Per unit: its alterable GO TO does not go to its written target yet.
  std::vector<char> written_waits_;
  std::vector<DeclaredUse> uses_;
  // The files some USE of this program names, and those some OPEN, SORT or
  // MERGE of it (or of a program it contains) opens.
  std::unordered_set<std::string> use_files_;
  // Those a USE GLOBAL names: in a contained program only these have a USE.
  std::unordered_set<std::string> global_use_files_;
  std::unordered_set<std::string> opened_files_;
  std::unordered_set<std::string> external_files_;
  // A stack of active PERFORM range ends, as the stack below it and the end
  // of its innermost range: a push costs a look-up, never a copy of the
  // stack. The first, kOpen, holds none.
  struct Stack {
    std::size_t below;
    std::size_t end;
    std::size_t depth;
  };
  std::vector<Stack> stacks_;
  std::unordered_map<std::pair<std::size_t, std::size_t>, std::size_t, PairHash> stack_ids_;
  std::vector<State> states_;
  std::unordered_map<std::pair<std::size_t, std::size_t>, std::size_t, PairHash> state_ids_;
  std::unordered_map<std::size_t, std::vector<std::size_t>> states_of_;
  std::vector<Transition> transitions_;
  // States to run from a place in their unit: new ones from the start,
  // performers from after their PERFORM once its range returns.
  std::vector<std::pair<std::size_t, std::size_t>> work_;
  std::unordered_set<std::pair<std::size_t, std::size_t>, PairHash> processed_;
  // PERFORM activations (stack ids) whose range has returned.
  std::unordered_set<std::size_t> returned_;
  // Per unit: some state of it reached its end, or left its section by EXIT
  // SECTION.
  std::vector<char> ended_;
  std::vector<char> exited_;
  // Per state: its transitions (indexes in transitions_), the PERFORM
  // activations (stack ids) its end returns to, the performers that go on
  // once it is entered (their range's context was dropped for the bound),
  // and whether its end leaves the program (the end of the division).
  std::vector<std::vector<std::size_t>> out_;
  std::vector<std::vector<std::size_t>> returns_to_;
  std::vector<std::vector<Resume>> early_;
  std::vector<char> leaves_program_;
  // The I/O of the programs contained in this one.
  UnitSummary inner_io_;
  // Per PERFORM activation (stack id): the PERFORMs that created it.
  std::unordered_map<std::size_t, std::vector<Resume>> performers_;
  // The states control enters at (the first procedure and ENTRY
  // paragraphs), and those entered at any time (declaratives, CICS HANDLE
  // labels).
  std::vector<std::pair<std::size_t, std::size_t>> entries_;
  std::vector<std::size_t> anytime_;
  std::vector<AlterationSites> alterations_;
  std::unordered_map<std::pair<std::size_t, std::size_t>, std::size_t, PairHash> alteration_ids_;
  // Units some reached ALTER names.
  std::unordered_set<std::size_t> altered_;
  // Set when the statement walked last holds a NEXT SENTENCE on some path.
  bool next_sentence_ = false;
  // The place of the top-level statement being summarised (see kAtEnd),
  // where the current statement list starts, and whether the statement is
  // a top-level one.
  std::size_t position_ = 0;
  std::size_t base_position_ = 0;
  bool top_level_ = false;
  // A statement earlier in the current sentence holds a NEXT SENTENCE.
  bool sentence_skips_ = false;
  // Inline PERFORM bodies being walked, and whether the innermost one holds
  // an EXIT PERFORM [CYCLE] that can run.
  int inline_depth_ = 0;
  bool loop_left_ = false;
  Reachability result_;
};

}  // namespace

Reachability reach(const models::CobolProgram& program, const std::vector<ProcedureUnit>& units) {
  Reachability result = Walker(program, units).run();
  // A nested program that no program able to reach it calls never runs:
  // none of its procedures is reached, whatever the walk from its start
  // would meet.
  if (!program.may_be_called()) {
    std::fill(result.reached.begin(), result.reached.end(), 0);
    std::fill(result.live.begin(), result.live.end(), 0);
  }
  return result;
}

std::vector<std::size_t> unreached_units(const std::vector<ProcedureUnit>& units,
                                         const Reachability& reachability) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!reachability.live[i]) out.push_back(i);
  }
  return out;
}

}  // namespace korvane::analysis::program_flow
