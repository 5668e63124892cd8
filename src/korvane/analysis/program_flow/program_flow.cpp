/*
 * Builds the procedure graph of a parsed COBOL program: nodes for sections and paragraphs, edges
 * for transfers of control, branch records for IF and EVALUATE, then unreached procedures and
 * cycles. analyze lists the procedures, gives each a key and runs the reachability walk; one
 * Builder then walks the statements of procedure after procedure and appends edges and branches to
 * the report. Fall-through edges come from the reachability result instead. An index i means the
 * same procedure in the unit list, the report's nodes, the keys and the reachability arrays, so
 * none of them may be reordered or filtered alone. Builder::resolve_with has to run before the
 * first walk, which asks the collector for procedure names and keys.
 */
#include "korvane/analysis/program_flow/program_flow.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "korvane/analysis/program_flow/condition_text.hpp"
#include "korvane/analysis/program_flow/cycles.hpp"
#include "korvane/analysis/program_flow/edges.hpp"
#include "korvane/analysis/program_flow/reachability.hpp"
#include "korvane/analysis/program_flow/statement_summary.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/markup_node.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis::program_flow {

namespace ms = models::statements;
using korvane::ASTNode;
using korvane::NodePtr;

namespace {

// An enclosing branch arm of the statement being walked.
struct ArmContext {
  // Index in Builder::contexts_ of the arm around this one, or -1 when the branch stands directly
  // in the procedure.
  std::ptrdiff_t parent;
  // Position in report_.branch_nodes, and below it the position in that node's arms. Indexes stay
  // valid when those vectors grow; pointers would not.
  std::size_t branch;
  std::size_t arm;
};

// A statement waiting on the explicit stack, with the index of its innermost arm in contexts_ (-1
// for none). The node is borrowed from the program.
struct WalkItem {
  const ASTNode* node;
  std::ptrdiff_t context;
};

// A WHEN arm with no statement of its own that runs those of a later arm of
// the same EVALUATE.
struct SharedArm {
  std::size_t branch;
  std::size_t arm;
  // Index of the arm whose statements run, in the same branch as `arm`.
  std::size_t runs;
};

// An empty string counts as absent, just like an unset optional.
bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// Renders one WHEN selector from its JSON form. A Range from 1 to 5 gives "1 THRU 5". A key that
// is missing or not a string reads as empty, and a type not tested below falls back to "value".
std::string selector_text(const Json& selector) {
  if (!selector.is_object()) return selector.is_string() ? selector.get<std::string>() : "";
  auto text = [&](const char* key) {
    return selector.contains(key) && selector[key].is_string() ? selector[key].get<std::string>()
                                                               : std::string();
  };
  const std::string type = text("type");
  if (type == "Any") return "ANY";
  if (type == "Range") return text("start") + " THRU " + text("end");
  if (type == "Condition") return text("text");
  return text("value");
}

// Walks the statements of all procedures into one report, one call of walk per procedure. Arm
// contexts and shared arms last for a single walk, while the branch counter and the set of SQL
// jumps carry over to the next.
class Builder {
 public:
  Builder(ProgramFlowReport& report, const std::vector<std::string>& ordered,
          std::unordered_map<const ASTNode*, std::vector<std::string>> whenever)
      : report_(report),
        collector_(report.edges, ordered, report.external_calls, report.program_cancellations),
        whenever_(std::move(whenever)) {}

  void resolve_with(const models::ProcedureNames* names,
                    const std::unordered_map<const ASTNode*, std::size_t>* positions,
                    const std::vector<std::string>* keys) {
    collector_.resolve_with(names, positions, keys);
  }

  // Walks one procedure without recursion. `entry` may already be true on arrival; the walk can
  // set it but does not clear it.
  void walk(const ProcedureUnit& procedure, FlowNode& node, bool& entry) {
    // Marks where this procedure's edges begin, so that the loop at the end touches no edge of an
    // earlier one.
    const std::size_t first_edge = report_.edges.size();
    // Points into the report's node, so report.nodes must not grow during the walk; analyze fills
    // it beforehand.
    key_ = &node.key;
    stack_.clear();
    contexts_.clear();
    // Both the lists and the statements in them are pushed in reverse, so the first statement of
    // the first list is popped first and the walk keeps source order.
    for (auto list = procedure.lists.rbegin(); list != procedure.lists.rend(); ++list) {
      // Counts the entries of the procedure's own lists; statements nested inside them are not
      // added.
      node.statement_count += (*list)->size();
      push_list(**list, -1);
    }
    while (!stack_.empty()) {
      // Copied before the pop, because visit pushes onto the same stack and may reallocate it.
      const WalkItem item = stack_.back();
      stack_.pop_back();
      visit(*item.node, item.context, procedure.name, node, entry);
    }
    // The targets are known once the arm that runs the statements is walked.
    for (const SharedArm& shared : shared_arms_) {
      auto& arms = report_.branch_nodes[shared.branch].arms;
      // The shared arm was not walked, so it takes over the whole target list of the arm it runs.
      arms[shared.arm].nested_call_targets = arms[shared.runs].nested_call_targets;
    }
    shared_arms_.clear();
    // The edges that leave this procedure start at its node.
    for (std::size_t e = first_edge; e < report_.edges.size(); ++e) {
      FlowEdge& edge = report_.edges[e];
      // Names alone can't tell two procedures called P apart, but within this range the source P
      // can only be the one just walked. Edges that start at a branch or an arm have another
      // source and are left as they are.
      if (edge.source_key.empty() && edge.source == procedure.name) edge.source_key = node.key;
    }
  }

 private:
  void push_list(std::span<const NodePtr> list, std::ptrdiff_t context) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (*it) stack_.push_back({it->get(), context});
    }
  }

  // Nested statements inherit the context of the statement that holds them, so a PERFORM inside an
  // inline loop still counts for the arm around the loop. Expressions are passed over.
  void push_children(const ASTNode& node, std::ptrdiff_t context) {
    const auto& children = node.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (!*it || dynamic_cast<const ms::CobolExpression*>(it->get()) != nullptr) continue;
      stack_.push_back({it->get(), context});
    }
  }

  // Adds the target to the arm at `context` and to each arm around it. With context 1 an inner
  // ELSE whose parent is context 0, an outer THEN, both arms list the target. At -1 nothing
  // happens, and a target already listed is not repeated.
  void note_target(std::ptrdiff_t context, const std::string& target) {
    for (std::ptrdiff_t c = context; c >= 0; c = contexts_[static_cast<std::size_t>(c)].parent) {
      const ArmContext& arm_context = contexts_[static_cast<std::size_t>(c)];
      auto& targets =
          report_.branch_nodes[arm_context.branch].arms[arm_context.arm].nested_call_targets;
      if (std::find(targets.begin(), targets.end(), target) == targets.end())
        targets.push_back(target);
    }
  }

  // The source of an edge into a decision: the id of the enclosing arm, or the procedure's name at
  // the top level.
  std::string branch_source(std::ptrdiff_t context, const std::string& procedure) const {
    if (context < 0) return procedure;
    const ArmContext& arm_context = contexts_[static_cast<std::size_t>(context)];
    return report_.branch_nodes[arm_context.branch].arms[arm_context.arm].arm_id;
  }

  void note_exit(FlowNode& node, const char* kind, const ASTNode& stmt) {
    node.is_exit_point = true;
    // The first exit met in the walk supplies the kind and location. With GOBACK before STOP RUN
    // the kind stays "GOBACK", though visit sets the flags of both.
    if (node.exit_statement_kind) return;
    node.exit_statement_kind = kind;
    node.exit_statement_location = stmt.location.value_or(korvane::SourceLocation{});
  }

  // Sets neither key. The source key is filled in at the end of walk, and a caller that needs a
  // target key sets it on report_.edges.back() straight afterwards.
  void add_edge(std::string source, std::string target, FlowEdgeType type,
                const std::optional<korvane::SourceLocation>& location,
                std::optional<std::string> condition = std::nullopt) {
    FlowEdge edge;
    edge.source = std::move(source);
    edge.target = std::move(target);
    edge.edge_type = type;
    edge.location = location;
    edge.condition = std::move(condition);
    report_.edges.push_back(std::move(edge));
  }

  // Opens an arm of branch `branch` and schedules its statements, unless
  // another arm that runs them walks them (`walked` false).
  void open_arm(std::size_t branch, std::string suffix, ArmKind type, std::string label,
                const ms::StatementList& statements, std::ptrdiff_t context, FlowEdgeType edge_type,
                std::optional<std::string> condition, std::vector<WalkItem>& pending,
                bool walked = true) {
    // This reference holds for the whole method because only edges, arms and contexts are added
    // here, never a branch node.
    BranchNode& node = report_.branch_nodes[branch];
    BranchArm arm;
    // Branch "_IF_3" with suffix "THEN" gives the arm id "_IF_3_THEN".
    arm.arm_id = node.node_id + "_" + suffix;
    arm.arm_type = type;
    arm.label = std::move(label);
    arm.summary = summarize_arm(statements);
    arm.statement_count = statements.size();
    add_edge(node.node_id, arm.arm_id, edge_type, node.location, std::move(condition));
    node.arms.push_back(std::move(arm));
    // An arm that is not walked still has its id, label, summary, count and edge. It gets no
    // context, since no statement is visited under it.
    if (!walked) return;
    contexts_.push_back({context, branch, node.arms.size() - 1});
    const auto arm_context = static_cast<std::ptrdiff_t>(contexts_.size() - 1);
    for (const NodePtr& stmt : statements) {
      // Collected in source order over all arms of the branch; schedule reverses the whole list
      // once.
      if (stmt) pending.push_back({stmt.get(), arm_context});
    }
  }

  // Records a decision and its incoming edges, and returns its index in report_.branch_nodes. The
  // caller then opens the arms through that index, which later branches don't invalidate.
  std::size_t open_branch(const char* prefix, BranchKind type, std::string predicate,
                          const ASTNode& stmt, std::ptrdiff_t context, const std::string& procedure,
                          FlowEdgeType edge_type) {
    BranchNode node;
    // IF and EVALUATE share one counter, which starts at 1 and runs on across procedures: _IF_1,
    // _EV_2, _IF_3. That keeps the ids unique in the report.
    node.node_id = std::string(prefix) + std::to_string(++branch_count_);
    node.branch_type = type;
    node.predicate_words = std::move(predicate);
    node.location = stmt.location.value_or(korvane::SourceLocation{});
    node.procedure = procedure;
    node.procedure_key = *key_;
    add_edge(branch_source(context, procedure), node.node_id, edge_type, stmt.location);
    // The WHEN phrases that run the enclosing arm's statements reach this
    // decision too.
    if (context >= 0) {
      const ArmContext& arm_context = contexts_[static_cast<std::size_t>(context)];
      // For WHEN 1 WHEN 2 followed by an IF, the IF is walked under the second arm, and this loop
      // adds the edge from the first. It relies on EVALUATE having registered its shared arms
      // before their statements are popped.
      for (const SharedArm& shared : shared_arms_) {
        if (shared.branch != arm_context.branch || shared.runs != arm_context.arm) continue;
        add_edge(report_.branch_nodes[shared.branch].arms[shared.arm].arm_id, node.node_id,
                 edge_type, stmt.location);
      }
    }
    report_.branch_nodes.push_back(std::move(node));
    return report_.branch_nodes.size() - 1;
  }

  // Arms' statements go on the stack so that the first arm is walked first.
  void schedule(std::vector<WalkItem>& pending) {
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) stack_.push_back(*it);
  }

  // Handles one statement. IF and EVALUATE schedule their own arms and return, as pushing their
  // children too would visit the statements twice, the second time under the wrong context. Most
  // other kinds record their effect and go on to push_children at the end.
  void visit(const ASTNode& stmt, std::ptrdiff_t context, const std::string& procedure,
             FlowNode& node, bool& entry) {
    if (const auto* branch = dynamic_cast<const ms::IfStatement*>(&stmt)) {
      const std::size_t index =
          open_branch("_IF_", BranchKind::IF, render_predicate_words(branch->condition.get()), stmt,
                      context, procedure, FlowEdgeType::IF_BRANCH);
      std::vector<WalkItem> pending;
      open_arm(index, "THEN", ArmKind::THEN, "THEN", branch->then_statements, context,
               FlowEdgeType::IF_THEN, std::nullopt, pending);
      // Opened even when the IF has no ELSE statements: the arm then has a count of 0 and stands
      // for the path on which the condition is false.
      open_arm(index, "ELSE", ArmKind::ELSE, "ELSE", branch->else_statements, context,
               FlowEdgeType::IF_ELSE, std::nullopt, pending);
      schedule(pending);
      return;
    }
    if (const auto* evaluate = dynamic_cast<const ms::EvaluateStatement*>(&stmt)) {
      const std::vector<std::string> subjects = evaluate_subject_texts(*evaluate);
      const std::size_t index =
          open_branch("_EV_", BranchKind::EVALUATE, support::join(subjects, ", "), stmt, context,
                      procedure, FlowEdgeType::EVALUATE_BRANCH);
      std::vector<WalkItem> pending;
      // running[i] is the clause whose statements run when clause i matches: itself, or a later
      // one if it has no statements.
      const std::vector<const ms::WhenClause*> running = evaluate->running_clauses();
      // Arm of each clause, and the shared arms waiting for the arm they run.
      std::unordered_map<const ms::WhenClause*, std::size_t> arm_of;
      std::vector<std::pair<std::size_t, const ms::WhenClause*>> sharing;
      // Counts only the clauses that are present, so a null entry leaves no gap in the WHEN_1,
      // WHEN_2 suffixes.
      std::size_t k = 0;
      for (std::size_t i = 0; i < evaluate->when_clauses.size(); ++i) {
        const auto& clause = evaluate->when_clauses[i];
        if (!clause) continue;
        std::vector<std::string> selectors;
        for (const ms::WhenSelector& selector : clause->selectors)
          selectors.push_back(selector_text(selector.to_json()));
        // Selectors 1 and ANY of one phrase become "1 ALSO ANY".
        const std::string text = support::join(selectors, " ALSO ");
        const bool own = running[i] == clause.get();
        // Read before open_arm appends the arm, so the current size is the index the new arm will
        // get. The arm it runs may not exist yet, hence the clause pointer instead of an index.
        if (!own) sharing.emplace_back(report_.branch_nodes[index].arms.size(), running[i]);
        arm_of[clause.get()] = report_.branch_nodes[index].arms.size();
        open_arm(index, "WHEN_" + std::to_string(++k), ArmKind::WHEN, "WHEN " + text,
                 running[i]->statements, context, FlowEdgeType::EVALUATE_WHEN,
                 text.empty() ? std::nullopt : std::optional<std::string>(text), pending, own);
      }
      if (evaluate->default_when) {
        arm_of[evaluate->default_when.get()] = report_.branch_nodes[index].arms.size();
        open_arm(index, "OTHER", ArmKind::WHEN_OTHER, "WHEN OTHER",
                 evaluate->default_when->statements, context, FlowEdgeType::EVALUATE_WHEN_OTHER,
                 std::nullopt, pending);
      }
      // Resolved once all arms are open, WHEN OTHER included, so a phrase may share an arm opened
      // after it. A clause without an arm is left out.
      for (const auto& [arm, runs] : sharing) {
        const auto found = arm_of.find(runs);
        if (found != arm_of.end()) shared_arms_.push_back({index, arm, found->second});
      }
      schedule(pending);
      return;
    }
    if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(&stmt)) {
      collector_.process_perform(*perform, procedure);
      if (has_text(perform->target_paragraph))
        note_target(context, collector_.procedure_name(*perform->target_paragraph, &stmt));
    } else if (const auto* go = dynamic_cast<const ms::GoStatement*>(&stmt)) {
      // Counts statements, not targets: a GO TO DEPENDING ON with five labels adds one.
      ++node.goto_count;
      collector_.process_goto(*go, procedure);
      if (has_text(go->depending_on_variable)) {
        for (const std::string& target : go->target_paragraphs)
          note_target(context, collector_.procedure_name(target, &stmt));
      } else if (has_text(go->target_paragraph)) {
        note_target(context, collector_.procedure_name(*go->target_paragraph, &stmt));
      }
    } else if (const auto* call = dynamic_cast<const ms::CallStatement*>(&stmt)) {
      collector_.process_call(*call, procedure);
      if (has_text(call->called_program)) {
        // A literal 'payroll' is listed as PAYROLL. The text is tested again after stripping
        // because a pair of quotes alone leaves nothing.
        const std::string program = _strip_quotes(*call->called_program);
        if (!program.empty()) note_target(context, support::upper(program));
      }
    } else if (const auto* alter = dynamic_cast<const ms::AlterStatement*>(&stmt)) {
      collector_.process_alter(*alter, procedure);
    } else if (const auto* sort = dynamic_cast<const ms::SortStatement*>(&stmt)) {
      collector_.process_sort(*sort, procedure);
    } else if (const auto* merge = dynamic_cast<const ms::MergeStatement*>(&stmt)) {
      collector_.process_merge(*merge, procedure);
    } else if (const auto* cancel = dynamic_cast<const ms::CancelStatement*>(&stmt)) {
      collector_.process_cancel(*cancel, procedure);
    } else if (const auto* markup = dynamic_cast<const ms::XmlJsonStatement*>(&stmt)) {
      if (has_text(markup->processing_procedure)) {
        collector_.add_procedure_reference(
            FlowEdgeType::PERFORM, FlowEdgeType::PERFORM_THRU, *markup->processing_procedure,
            markup->processing_procedure_thru, procedure, stmt.location, &stmt);
      }
    } else if (const auto* stop = dynamic_cast<const ms::StopStatement*>(&stmt)) {
      if (stop->ends_run()) {
        node.has_stop_run = true;
        note_exit(node, "STOP RUN", stmt);
      }
    } else if (dynamic_cast<const ms::GobackStatement*>(&stmt) != nullptr) {
      node.has_goback = true;
      note_exit(node, "GOBACK", stmt);
    } else if (const auto* exit = dynamic_cast<const ms::ExitStatement*>(&stmt)) {
      // Marked whether or not the program is a called one; the reachability walk decides
      // separately if EXIT PROGRAM ends the run here.
      if (exit->exit_type && ms::exits_program(*exit->exit_type)) {
        node.has_exit_program = true;
        note_exit(node, "EXIT PROGRAM", stmt);
      }
    } else if (dynamic_cast<const ms::EntryStatement*>(&stmt) != nullptr ||
               dynamic_cast<const ms::UseStatement*>(&stmt) != nullptr) {
      // Control can come in from outside the normal flow: a caller enters at ENTRY, and the
      // runtime starts a declarative that holds USE.
      entry = true;
    } else if (is_exec_cics(stmt)) {
      CicsBlock block = read_cics(stmt);
      if (block.ends_task) {
        // Only RETURN is a return in the node's flags; XCTL hands the task
        // to another program, ABEND and SEND PAGE RELEASE end it.
        if (block.command == "RETURN") node.has_return = true;
        note_exit(node, block.exit_kind, stmt);
      }
      // Several conditions or keys may name one label: one edge to it.
      std::unordered_set<std::string> drawn;
      for (std::string& label : block.handle_labels) {
        if (!drawn.insert(label).second) continue;
        note_target(context, label);
        // Looked up before the label is moved into the edge on the next line.
        std::string key = collector_.procedure_key(label, &stmt);
        add_edge(procedure, std::move(label), FlowEdgeType::GOTO, stmt.location);
        report_.edges.back().target_key = std::move(key);
      }
      return;
    } else if (const auto it = whenever_.find(&stmt); it != whenever_.end()) {
      // SQL under WHENEVER ... GO TO: one edge per procedure and label.
      for (const std::string& label : it->second) {
        note_target(context, label);
        // The arm's target is noted for each SQL statement, since the statements may stand in
        // different arms, but the edge is drawn once. The set uses the procedure's key, not its
        // name, so same-named procedures each get their edge; the newline keeps key and label
        // apart.
        if (sql_jumps_.insert(*key_ + '\n' + label).second) {
          add_edge(procedure, label, FlowEdgeType::GOTO, stmt.location);
          report_.edges.back().target_key = collector_.procedure_key(label, &stmt);
        }
      }
    }
    // Reaches statements nested in those handled above, such as an inline PERFORM body.
    push_children(stmt, context);
  }

  ProgramFlowReport& report_;
  EdgeCollector collector_;
  std::unordered_map<const ASTNode*, std::vector<std::string>> whenever_;
  std::unordered_set<std::string> sql_jumps_;
  std::vector<WalkItem> stack_;
  // Only appended to during a walk, so parent indexes and the contexts stored in waiting items
  // stay valid until walk clears it.
  std::vector<ArmContext> contexts_;
  // Filled by EVALUATE, read by open_branch for the extra edges, and emptied at the end of walk.
  std::vector<SharedArm> shared_arms_;
  std::size_t branch_count_ = 0;
  // The key of the procedure being walked.
  const std::string* key_ = nullptr;
};

// The key of each procedure: its name, or for a name several procedures
// bear, "P OF S" for paragraph P of section S; " #k" is added to a key that
// still clashes (a name twice in one section, or among the division's own
// paragraphs).
std::vector<std::string> node_keys(const std::vector<ProcedureUnit>& procedures) {
  // How many procedures bear each name.
  std::unordered_map<std::string, std::size_t> bearers;
  for (const ProcedureUnit& procedure : procedures) ++bearers[procedure.name];
  std::vector<std::string> keys;
  keys.reserve(procedures.size());
  std::unordered_set<std::string> taken;
  // Names borne once are reserved first, so that no key built below can take one of them.
  for (const ProcedureUnit& procedure : procedures) {
    if (bearers[procedure.name] < 2) taken.insert(procedure.name);
  }
  for (const ProcedureUnit& procedure : procedures) {
    std::string key = procedure.name;
    if (bearers[procedure.name] > 1) {
      // A section, or a paragraph outside any section, keeps its bare name as the base. Two such
      // paragraphs P become "P" and "P #2"; two in section S become "P OF S" and "P OF S #2".
      if (!procedure.is_section && procedure.section)
        key += " OF " + procedures[*procedure.section].name;
      const std::string base = key;
      // The insert both tests and reserves the key. Each try starts again from `base`, so suffixes
      // don't pile up.
      for (std::size_t k = 2; !taken.insert(key).second; ++k) key = base + " #" + std::to_string(k);
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

// Whether control at the end of procedure i can pass into procedure i + 1:
// never out of a declarative section.
bool falls_into(const std::vector<ProcedureUnit>& procedures, std::size_t i) {
  const ProcedureUnit& from = procedures[i];
  if (!from.declarative) return true;
  const std::optional<std::size_t> holder =
      from.is_section ? std::optional<std::size_t>(i) : from.section;
  return procedures[i + 1].section == holder;
}

}  // namespace

ProgramFlowReport ProgramFlowAnalyzer::analyze(const models::CobolProgram& program) const {
  KORVANE_PROFILE_FUNCTION();
  ProgramFlowReport report;
  report.program_name = program.program_name;
  const auto division = program.procedure_division();
  // Without a procedure division the report holds just the program's name, and taken_edges is not
  // filled.
  if (!division) return report;

  const std::vector<ProcedureUnit> procedures = procedure_units(*division);
  std::vector<std::string> ordered;
  ordered.reserve(procedures.size());
  for (const ProcedureUnit& procedure : procedures) {
    ordered.push_back(procedure.name);
    FlowNode node;
    node.name = procedure.name;
    node.procedure_type = procedure.is_section ? ProcedureKind::SECTION : ProcedureKind::PARAGRAPH;
    node.location = procedure.location;
    // All nodes are added before the walks, which hold references into this vector.
    report.nodes.push_back(std::move(node));
  }
  const std::vector<std::string> keys = node_keys(procedures);
  for (std::size_t i = 0; i < procedures.size(); ++i) report.nodes[i].key = keys[i];
  const Reachability reachability = reach(program, procedures);

  // Control enters at the first procedure after the declaratives.
  std::size_t first_main = 0;
  while (first_main < procedures.size() && procedures[first_main].declarative) ++first_main;
  // With nothing but declaratives, the first procedure is taken as the entry.
  if (first_main == procedures.size()) first_main = 0;
  Builder builder(report, ordered, sql_whenever_labels(procedures));
  // Names written in statements resolve through the division's resolver.
  const models::ProcedureNames resolver(*division);
  std::unordered_map<const ASTNode*, std::size_t> positions;
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    // Leads from a model node back to its index; if a node came up twice, the first index would
    // stay.
    if (procedures[i].node != nullptr) positions.try_emplace(procedures[i].node, i);
  }
  builder.resolve_with(&resolver, &positions, &keys);
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    const ProcedureUnit& procedure = procedures[i];
    FlowNode& node = report.nodes[i];
    bool entry = i == first_main;
    builder.walk(procedure, node, entry);
    if (entry) node.is_entry_point = true;
    if (reachability.returns[i]) node.returns_at_end = true;
    // Control falls into the next procedure where running this one can
    // reach its end; a declarative section returns at its end.
    if (i + 1 < procedures.size() && procedures[i + 1].name != procedure.name &&
        reachability.reaches_end[i] && falls_into(procedures, i)) {
      FlowEdge edge;
      edge.source = procedure.name;
      edge.target = procedures[i + 1].name;
      edge.source_key = keys[i];
      edge.target_key = keys[i + 1];
      edge.edge_type = FlowEdgeType::FALL_THROUGH;
      report.edges.push_back(std::move(edge));
    }
    // EXIT SECTION goes on after the section's last paragraph: into the
    // procedure that follows the section.
    if (reachability.exits_section[i]) {
      const std::optional<std::size_t> holder =
          procedure.is_section ? std::optional<std::size_t>(i) : procedure.section;
      std::size_t last = i;
      // Moves to the last paragraph of the section. With a section at 3 and paragraphs at 4 and 5,
      // EXIT SECTION in 4 gives last = 5 and an edge from 4 to 6. Outside any section `last` stays
      // at i.
      while (holder && last + 1 < procedures.size() && procedures[last + 1].section == holder)
        ++last;
      // Here the edge to the following procedure was already drawn above as an ordinary
      // fall-through, and a second one would duplicate it.
      const bool same = last == i && reachability.reaches_end[i];
      if (!same && last + 1 < procedures.size() && procedures[last + 1].name != procedure.name &&
          falls_into(procedures, last)) {
        FlowEdge edge;
        edge.source = procedure.name;
        edge.target = procedures[last + 1].name;
        edge.source_key = keys[i];
        edge.target_key = keys[last + 1];
        edge.edge_type = FlowEdgeType::FALL_THROUGH;
        report.edges.push_back(std::move(edge));
      }
    }
  }

  for (std::size_t i : unreached_units(procedures, reachability)) {
    // Names and keys are pushed together, so the two lists match entry by entry.
    report.unreachable_nodes.push_back(procedures[i].name);
    report.unreachable_keys.push_back(keys[i]);
  }
  // Turns a transfer between unit indexes into an edge with names and keys. It has no location, as
  // a TakenEdge is read here for its two ends and its type alone.
  auto edge_of = [&](const TakenEdge& step) {
    FlowEdge edge;
    edge.source = procedures[step.source].name;
    edge.target = procedures[step.target].name;
    edge.source_key = keys[step.source];
    edge.target_key = keys[step.target];
    edge.edge_type = step.edge_type;
    return edge;
  };
  // Filled even when no transfer was taken, so an empty list differs from the unset one of a
  // program without a procedure division.
  std::vector<FlowEdge>& ran = report.taken_edges.emplace();
  ran.reserve(reachability.taken.size());
  for (const TakenEdge& step : reachability.taken) ran.push_back(edge_of(step));
  // Loops are searched only along the transfers on which execution can run
  // round: a PERFORM that returns closes none. They are searched over the
  // nodes' keys, so same-named paragraphs of two sections stay apart; the
  // records then name the procedures.
  std::vector<FlowEdge> keyed;
  keyed.reserve(reachability.loop_edges.size());
  for (const TakenEdge& step : reachability.loop_edges) {
    FlowEdge edge = edge_of(step);
    // Keys replace the names here: with P in sections A and B, a loop through "P OF A" must not be
    // joined to the edges of "P OF B".
    edge.source = edge.source_key;
    edge.target = edge.target_key;
    keyed.push_back(std::move(edge));
  }
  std::unordered_map<std::string, std::size_t> unit_of_key;
  for (std::size_t i = 0; i < keys.size(); ++i) unit_of_key.emplace(keys[i], i);
  const std::unordered_set<std::string> key_set(keys.begin(), keys.end());
  report.cycle_details = classify_cycles(detect_cycles(key_set, keyed, keys), keyed);
  for (Json& record : report.cycle_details) {
    // Added before the record is checked, so cycle_keys[n] belongs to cycle_details[n] even when a
    // record has no node list.
    std::vector<std::string>& cycle = report.cycle_keys.emplace_back();
    if (!record.contains("nodes") || !record["nodes"].is_array()) continue;
    for (Json& member : record["nodes"]) {
      if (!member.is_string()) continue;
      // The key is saved before the member is overwritten with the name: cycle_keys keeps "P OF A"
      // while the record shows "P".
      cycle.push_back(member.get<std::string>());
      const auto unit = unit_of_key.find(cycle.back());
      if (unit != unit_of_key.end()) member = procedures[unit->second].name;
    }
  }
  return report;
}

}  // namespace korvane::analysis::program_flow
