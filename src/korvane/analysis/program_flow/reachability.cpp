#include "korvane/analysis/program_flow/reachability.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "korvane/models/field_model.hpp"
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

bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

// A procedure-name text of a transfer: "." (what a bare `GO TO.` can leave
// behind) and blanks name nothing.
std::optional<std::string> procedure_name(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string name = support::upper(support::strip(*text));
  if (name.empty() || name == ".") return std::nullopt;
  return name;
}

bool holds_use(const std::vector<NodePtr>& statements) {
  return std::any_of(statements.begin(), statements.end(), [](const NodePtr& stmt) {
    return dynamic_cast<const ms::UseStatement*>(stmt.get()) != nullptr;
  });
}

}  // namespace

// --- units -----------------------------------------------------------------------------------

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
        if (owner.is_section && holds_use(paragraph.statements)) owner.declarative = true;
        return;
      }
    }
    ProcedureUnit unit;
    unit.name = header ? std::string() : name;
    unit.location = paragraph.location.value_or(korvane::SourceLocation{});
    unit.lists.push_back(&paragraph.statements);
    unit.section = section;
    unit.declarative = section && units[*section].declarative;
    units.push_back(std::move(unit));
  };
  for (const auto& paragraph : division.paragraphs) {
    if (paragraph) add_paragraph(*paragraph);
  }
  for (const auto& [key, node] : division._sections) {
    if (!node) continue;
    ProcedureUnit head;
    head.name = support::upper(key);
    head.is_section = true;
    head.location = node->location.value_or(korvane::SourceLocation{});
    section = units.size();
    units.push_back(std::move(head));
    for (const auto& paragraph : node->paragraphs) {
      if (paragraph) add_paragraph(*paragraph);
    }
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
  if (block.command != "HANDLE") return block;
  if (!form.contains("options") || !form["options"].is_object()) return block;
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

bool exit_program_ends_run(const models::CobolProgram& program) {
  if (dynamic_cast<const models::CobolProgram*>(program.parent()) != nullptr) return true;
  const auto division = program.procedure_division();
  if (!division) return false;
  const Json list = division->get_metadata("using_parameters");
  return list.is_array() && !list.empty();
}

// --- the walk --------------------------------------------------------------------------------

namespace {

constexpr std::size_t kNoRange = static_cast<std::size_t>(-1);
// Distinct PERFORM ranges a unit is walked for before it is walked once as
// if no PERFORM were active.
constexpr std::size_t kRangesPerUnit = 8;
// Statement nesting followed with the completion rules; deeper statements
// are searched for transfers only, as if they always completed.
constexpr int kMaxNesting = 200;

struct Perform {
  std::size_t start;
  std::size_t end;
  FlowEdgeType type;
};

// What one unit's statements do, independent of how control got there.
struct UnitSummary {
  std::vector<Perform> performs;
  std::vector<std::pair<std::size_t, FlowEdgeType>> gotos;
  std::vector<std::size_t> handle_labels;
  std::vector<std::pair<std::size_t, std::size_t>> alters;
  // Files of the I/O statements it runs (upper case); `any_io` for one whose
  // file is not known.
  std::vector<std::string> io_files;
  bool any_io = false;
  // Holds a reached GO TO to which ALTER can point.
  bool alterable = false;
  bool reaches_end = false;
  bool exits_section = false;
};

class Walker {
 public:
  Walker(const models::CobolProgram& program, const std::vector<ProcedureUnit>& units)
      : units_(units), exit_program_ends_(exit_program_ends_run(program)) {
    for (std::size_t i = 0; i < units.size(); ++i) {
      by_name_[units[i].name].push_back(i);
      if (units[i].section) last_of_section_[*units[i].section] = i;
    }
    collect_records(program);
  }

  Reachability run() {
    const std::size_t n = units_.size();
    summaries_.resize(n);
    holds_entry_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) summarise(i);

    result_.reached.assign(n, 0);
    result_.reaches_end.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) result_.reaches_end[i] = summaries_[i].reaches_end;
    contexts_.resize(n);
    alter_targets_.resize(n);

    // Declarative sections wait for I/O on their files.
    for (std::size_t i = 0; i < n; ++i) {
      if (units_[i].is_section && units_[i].declarative) declare_use(i);
    }
    std::size_t first_main = 0;
    while (first_main < n && units_[first_main].declarative) ++first_main;
    if (first_main < n) enter(first_main, kNoRange);
    for (std::size_t i = 0; i < n; ++i) {
      if (holds_entry_[i]) enter(i, kNoRange);
    }
    while (!work_.empty()) {
      const auto [unit, range] = work_.back();
      work_.pop_back();
      process(unit, range);
    }
    finish_liveness();
    return std::move(result_);
  }

 private:
  // --- names -----------------------------------------------------------------------------

  // The units a procedure name written in `from` denotes: "P OF S" / "P IN
  // S" the paragraph of that section; else the one of the same section when
  // there is one, else every unit of that name.
  std::vector<std::size_t> resolve(const std::string& text, std::size_t from) const {
    std::string name = text;
    std::optional<std::string> qualifier;
    const std::vector<std::string> words = support::split_ws(text);
    if (words.size() == 3 && (words[1] == "OF" || words[1] == "IN")) {
      name = words[0];
      qualifier = words[2];
    }
    const auto it = by_name_.find(name);
    if (it == by_name_.end()) return {};
    const std::vector<std::size_t>& all = it->second;
    if (all.size() == 1) return all;
    std::vector<std::size_t> chosen;
    const std::optional<std::size_t> own =
        units_[from].is_section ? std::optional<std::size_t>(from) : units_[from].section;
    for (std::size_t unit : all) {
      const std::optional<std::size_t>& holder = units_[unit].section;
      if (qualifier) {
        if (holder && units_[*holder].name == *qualifier) chosen.push_back(unit);
      } else if (own && holder == own) {
        chosen.push_back(unit);
      }
    }
    return chosen.empty() ? all : chosen;
  }

  // The last unit a PERFORM of `unit` runs: a section's last paragraph.
  std::size_t range_end(std::size_t unit) const {
    if (!units_[unit].is_section) return unit;
    const auto it = last_of_section_.find(unit);
    return it == last_of_section_.end() ? unit : it->second;
  }

  void add_perform(UnitSummary& summary, std::size_t from, const std::optional<std::string>& start,
                   const std::optional<std::string>& thru, FlowEdgeType type) {
    const std::optional<std::string> first = procedure_name(start);
    if (!first) return;
    const std::vector<std::size_t> starts = resolve(*first, from);
    const std::optional<std::string> last = procedure_name(thru);
    const std::vector<std::size_t> ends = last ? resolve(*last, from) : std::vector<std::size_t>{};
    for (std::size_t s : starts) {
      std::size_t end = range_end(s);
      if (!ends.empty()) {
        const auto after =
            std::find_if(ends.begin(), ends.end(), [&](std::size_t e) { return e >= s; });
        end = range_end(after != ends.end() ? *after : ends.front());
      }
      summary.performs.push_back({s, end, type});
    }
  }

  void add_targets(std::vector<std::size_t>& into, std::size_t from,
                   const std::optional<std::string>& text) {
    const std::optional<std::string> name = procedure_name(text);
    if (!name) return;
    for (std::size_t unit : resolve(*name, from)) into.push_back(unit);
  }

  void add_gotos(UnitSummary& summary, std::size_t from, const std::optional<std::string>& text,
                 FlowEdgeType type) {
    const std::optional<std::string> name = procedure_name(text);
    if (!name) return;
    for (std::size_t unit : resolve(*name, from)) summary.gotos.emplace_back(unit, type);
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
      }
    }
  }

  void add_io_file(UnitSummary& summary, const std::optional<std::string>& file) {
    if (!filled(file)) {
      summary.any_io = true;
      return;
    }
    summary.io_files.push_back(support::upper(support::strip(*file)));
  }

  void add_record_io(UnitSummary& summary, const std::optional<std::string>& file,
                     const std::optional<std::string>& record) {
    if (filled(file)) return add_io_file(summary, file);
    if (filled(record)) {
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

  void summarise(std::size_t unit) {
    UnitSummary& summary = summaries_[unit];
    bool completes = true;
    for (const auto* list : units_[unit].lists) {
      if (!completes) break;
      completes = walk_list(*list, unit, summary, 0);
    }
    if (completes) summary.reaches_end = true;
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
      for (const auto& clause : evaluate->when_clauses) {
        if (clause && walk_list(clause->statements, unit, summary, depth + 1)) completes = true;
      }
      if (evaluate->default_when &&
          walk_list(evaluate->default_when->statements, unit, summary, depth + 1))
        completes = true;
      return completes;
    }
    if (const auto* go = dynamic_cast<const ms::GoStatement*>(&stmt)) {
      if (filled(go->depending_on_variable)) {
        for (const std::string& target : go->target_paragraphs)
          add_gotos(summary, unit, target, FlowEdgeType::GOTO_DEPENDING);
        return true;
      }
      add_gotos(summary, unit, go->target_paragraph, FlowEdgeType::GOTO);
      summary.alterable = true;
      return false;
    }
    if (const auto* stop = dynamic_cast<const ms::StopStatement*>(&stmt))
      return stop->stop_type != "RUN";
    if (dynamic_cast<const ms::GobackStatement*>(&stmt) != nullptr) return false;
    if (const auto* exit = dynamic_cast<const ms::ExitStatement*>(&stmt)) {
      const auto type = exit->exit_type;
      if (type == ms::ExitType::PROGRAM) return !exit_program_ends_;
      if (type == ms::ExitType::PARAGRAPH) {
        summary.reaches_end = true;
        return false;
      }
      if (type == ms::ExitType::SECTION) {
        summary.exits_section = true;
        return false;
      }
      return true;
    }
    if (is_exec_cics(stmt)) {
      CicsBlock block = read_cics(stmt);
      if (block.command == "RETURN" || block.command == "XCTL" || block.command == "ABEND")
        return false;
      for (const std::string& label : block.handle_labels)
        add_targets(summary.handle_labels, unit, label);
      return true;
    }
    note_transfer(stmt, unit, summary);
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
      if (perform->inline_statements.empty())
        add_perform(summary, unit, perform->target_paragraph, perform->thru_paragraph,
                    FlowEdgeType::PERFORM);
    } else if (const auto* sort = dynamic_cast<const ms::SortStatement*>(&stmt)) {
      add_perform(summary, unit, sort->input_procedure, sort->input_procedure_thru,
                  FlowEdgeType::SORT_INPUT_PROCEDURE);
      add_perform(summary, unit, sort->output_procedure, sort->output_procedure_thru,
                  FlowEdgeType::SORT_OUTPUT_PROCEDURE);
    } else if (const auto* merge = dynamic_cast<const ms::MergeStatement*>(&stmt)) {
      add_perform(summary, unit, merge->output_procedure, merge->output_procedure_thru,
                  FlowEdgeType::MERGE_OUTPUT_PROCEDURE);
    } else if (const auto* markup = dynamic_cast<const ms::XmlJsonStatement*>(&stmt)) {
      add_perform(summary, unit, markup->processing_procedure, markup->processing_procedure_thru,
                  FlowEdgeType::PERFORM);
    } else if (const auto* alter = dynamic_cast<const ms::AlterStatement*>(&stmt)) {
      for (const ms::Alteration& alteration : alter->alterations) {
        const std::optional<std::string> from = procedure_name(alteration.from_paragraph);
        const std::optional<std::string> to = procedure_name(alteration.to_paragraph);
        if (!from || !to) continue;
        for (std::size_t f : resolve(*from, unit)) {
          for (std::size_t t : resolve(*to, f)) summary.alters.emplace_back(f, t);
        }
      }
    } else if (const auto* entry = dynamic_cast<const ms::EntryStatement*>(&stmt)) {
      // A blank entry name names no entry point.
      if (filled(entry->entry_name) &&
          !support::strip(support::strip_chars(*entry->entry_name, "'\"")).empty())
        holds_entry_[unit] = 1;
    } else if (const auto* open = dynamic_cast<const ms::IOOpenStatement*>(&stmt)) {
      for (const std::string& file : open->file_names) add_io_file(summary, file);
      if (open->file_names.empty()) summary.any_io = true;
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
        const bool depending = filled(go->depending_on_variable);
        for (const std::string& target : go->target_paragraphs)
          add_gotos(summary, unit, target,
                    depending ? FlowEdgeType::GOTO_DEPENDING : FlowEdgeType::GOTO);
        summary.alterable = true;
      } else if (const auto* exit = dynamic_cast<const ms::ExitStatement*>(node)) {
        if (exit->exit_type == ms::ExitType::PARAGRAPH) summary.reaches_end = true;
        if (exit->exit_type == ms::ExitType::SECTION) summary.exits_section = true;
      } else if (is_exec_cics(*node)) {
        for (const std::string& label : read_cics(*node).handle_labels)
          add_targets(summary.handle_labels, unit, label);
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
    Use use{section, {}, false, false};
    bool found = false;
    bool debugging = false;
    for (const auto* list : units_[section].lists) {
      for (const NodePtr& stmt : *list) {
        const auto* statement = dynamic_cast<const ms::UseStatement*>(stmt.get());
        if (statement == nullptr) continue;
        found = true;
        if (statement->use_type == ms::UseType::DEBUGGING) debugging = true;
        if (statement->file_names.empty()) use.any_file = true;
        for (const std::string& name : statement->file_names) {
          const std::string key = support::upper(support::strip(name));
          if (key == "INPUT" || key == "OUTPUT" || key == "I-O" || key == "EXTEND") {
            use.any_file = true;
          } else if (!key.empty()) {
            use.files.insert(key);
          }
        }
      }
    }
    if (!found) return;
    // Debugging sections run on the procedure and data events they name;
    // they count as run.
    if (debugging) {
      enter(section, range_end(section));
      return;
    }
    uses_.push_back(std::move(use));
  }

  void fire_uses(const UnitSummary& summary) {
    if (uses_.empty() || (summary.io_files.empty() && !summary.any_io)) return;
    for (Use& use : uses_) {
      if (use.fired) continue;
      bool fires = use.any_file || summary.any_io;
      for (const std::string& file : summary.io_files) {
        if (fires) break;
        fires = use.files.contains(file);
      }
      if (!fires) continue;
      use.fired = true;
      enter(use.section, range_end(use.section));
    }
  }

  // --- states ------------------------------------------------------------------------------

  // Queues `unit` entered with PERFORM range end `range` (kNoRange: no
  // PERFORM active, which reaches everything any range does).
  void enter(std::size_t unit, std::size_t range) {
    Contexts& seen = contexts_[unit];
    if (seen.open) return;
    if (range != kNoRange) {
      if (std::find(seen.ranges.begin(), seen.ranges.end(), range) != seen.ranges.end()) return;
      if (seen.ranges.size() < kRangesPerUnit) {
        seen.ranges.push_back(range);
        work_.emplace_back(unit, range);
        return;
      }
    }
    seen.open = true;
    work_.emplace_back(unit, kNoRange);
  }

  void take(std::size_t source, std::size_t target, FlowEdgeType type) {
    const std::uint64_t key = (static_cast<std::uint64_t>(source) << 40) ^
                              (static_cast<std::uint64_t>(target) << 8) ^
                              static_cast<std::uint64_t>(type);
    if (taken_keys_.insert(key).second) result_.taken.push_back({source, target, type});
  }

  void process(std::size_t unit, std::size_t range) {
    result_.reached[unit] = 1;
    const UnitSummary& summary = summaries_[unit];
    for (const Perform& perform : summary.performs) {
      take(unit, perform.start, perform.type);
      enter(perform.start, perform.end);
    }
    for (const auto& [target, type] : summary.gotos) {
      take(unit, target, type);
      enter(target, range);
    }
    if (summary.alterable) {
      for (std::size_t target : alter_targets_[unit]) {
        take(unit, target, FlowEdgeType::ALTER);
        enter(target, range);
      }
    }
    for (std::size_t label : summary.handle_labels) {
      take(unit, label, FlowEdgeType::GOTO);
      enter(label, kNoRange);
    }
    for (const auto& [from, to] : summary.alters) {
      std::vector<std::size_t>& targets = alter_targets_[from];
      if (std::find(targets.begin(), targets.end(), to) != targets.end()) continue;
      targets.push_back(to);
      // The altered GO TO may have run already: its new target is reached
      // from each way it was entered.
      if (!summaries_[from].alterable || !result_.reached[from]) continue;
      take(from, to, FlowEdgeType::ALTER);
      const Contexts& seen = contexts_[from];
      if (seen.open) enter(to, kNoRange);
      for (std::size_t r : seen.ranges) enter(to, r);
    }
    fire_uses(summary);
    if (summary.exits_section) {
      const std::optional<std::size_t> holder =
          units_[unit].is_section ? std::optional<std::size_t>(unit) : units_[unit].section;
      leave(holder ? range_end(*holder) : unit, range);
    }
    if (summary.reaches_end) leave(unit, range);
  }

  // Control reaches the end of `unit`: back to the PERFORM whose range ends
  // here, else into the next procedure (never out of a declarative section).
  void leave(std::size_t unit, std::size_t range) {
    if (range == unit) return;
    const std::size_t next = unit + 1;
    if (next >= units_.size()) return;
    if (units_[unit].declarative) {
      const std::optional<std::size_t> holder =
          units_[unit].is_section ? std::optional<std::size_t>(unit) : units_[unit].section;
      if (units_[next].section != holder) return;
    }
    take(unit, next, FlowEdgeType::FALL_THROUGH);
    enter(next, range);
  }

  void finish_liveness() {
    const std::size_t n = units_.size();
    std::unordered_set<std::string> live_names;
    for (std::size_t i = 0; i < n; ++i) {
      if (!result_.reached[i]) continue;
      live_names.insert(units_[i].name);
      if (units_[i].section) live_names.insert(units_[*units_[i].section].name);
    }
    result_.live.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) result_.live[i] = live_names.contains(units_[i].name);
  }

  struct Contexts {
    std::vector<std::size_t> ranges;
    bool open = false;
  };
  struct Use {
    std::size_t section;
    std::unordered_set<std::string> files;
    bool any_file = false;
    bool fired = false;
  };

  const std::vector<ProcedureUnit>& units_;
  const bool exit_program_ends_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_name_;
  std::unordered_map<std::size_t, std::size_t> last_of_section_;
  std::unordered_map<std::string, std::string> record_files_;
  std::vector<UnitSummary> summaries_;
  std::vector<char> holds_entry_;
  std::vector<Contexts> contexts_;
  std::vector<std::vector<std::size_t>> alter_targets_;
  std::vector<Use> uses_;
  std::vector<std::pair<std::size_t, std::size_t>> work_;
  std::unordered_set<std::uint64_t> taken_keys_;
  Reachability result_;
};

}  // namespace

Reachability reach(const models::CobolProgram& program, const std::vector<ProcedureUnit>& units) {
  return Walker(program, units).run();
}

std::vector<std::string> unreached_names(const std::vector<ProcedureUnit>& units,
                                         const Reachability& reachability) {
  std::vector<std::string> names;
  std::unordered_set<std::string> listed;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (reachability.live[i]) continue;
    if (listed.insert(units[i].name).second) names.push_back(units[i].name);
  }
  return names;
}

}  // namespace korvane::analysis::program_flow
