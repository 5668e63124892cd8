// READ-driven loops: a PERFORM ... UNTIL whose body reads a file
// sequentially and writes a field its UNTIL condition tests runs once per
// record, so the number of records that READ site yields drives the loop.
// Each such site becomes a sequence constraint without a length: the
// program fixes no count, and a length here would pin every fixture of the
// file to it.

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "korvane/analysis/constraints.hpp"
#include "korvane/analysis/constraints_internal.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/statements/arithmetic.hpp"
#include "korvane/models/statements/condition_nodes.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

namespace ms = models::statements;

namespace {

// Nodes one loop body may visit; a body reaching further is cut there.
constexpr std::size_t kMaxBodyNodes = 20000;

std::string paragraph_key(const std::string& name) {
  return support::ascii_upper(std::string(support::strip(name)));
}

// The paragraphs of the PROCEDURE DIVISION in source order, and each
// paragraph or section name as the range of paragraphs it spans.
struct LoopProcedures {
  struct Entry {
    const models::CobolParagraph* paragraph;
    std::string name;
  };
  std::vector<Entry> linear;
  std::map<std::string, std::pair<std::size_t, std::size_t>> spans;
  // The span of each paragraph and section node, which the division's name
  // resolver picks (a paragraph name several sections use resolves to the
  // one of the section that writes the reference).
  models::ProcedureNames names;
  std::unordered_map<const korvane::ASTNode*, std::pair<std::size_t, std::size_t>> node_spans;

  explicit LoopProcedures(const models::CobolDivision& division) : names(division) {
    struct Item {
      std::int64_t line;
      std::string section;
      std::shared_ptr<models::CobolSection> body;
      std::shared_ptr<models::CobolParagraph> paragraph;
    };
    std::vector<Item> items;
    for (const auto& [name, section] : division._sections)
      if (section)
        items.push_back({section->location ? section->location->line : 0, name, section, {}});
    for (const auto& paragraph : division.paragraphs)
      if (paragraph)
        items.push_back({paragraph->location ? paragraph->location->line : 0, {}, {}, paragraph});
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.line < b.line; });
    for (const auto& item : items) {
      if (item.paragraph) {
        add(item.paragraph.get());
        continue;
      }
      const std::size_t start = linear.size();
      for (const auto& paragraph : item.body->paragraphs)
        if (paragraph) add(paragraph.get());
      if (linear.size() > start) {
        spans.emplace(paragraph_key(item.section), std::make_pair(start, linear.size() - 1));
        node_spans.emplace(item.body.get(), std::make_pair(start, linear.size() - 1));
      }
    }
  }

  void add(const models::CobolParagraph* paragraph) {
    spans.emplace(paragraph_key(paragraph->paragraph_name),
                  std::make_pair(linear.size(), linear.size()));
    node_spans.emplace(paragraph, std::make_pair(linear.size(), linear.size()));
    linear.push_back({paragraph, paragraph->paragraph_name});
  }

  // The span a name written at `reference` denotes, or nothing.
  std::optional<std::pair<std::size_t, std::size_t>> span_of(
      const std::string& written, const korvane::ASTNode* reference) const {
    if (const auto it = node_spans.find(names.resolve_one(written, reference));
        it != node_spans.end())
      return it->second;
    const auto it = spans.find(paragraph_key(written));
    if (it == spans.end()) return std::nullopt;
    return it->second;
  }

  // The paragraphs from `target` through `thru`, written at `reference`,
  // or nothing.
  std::optional<std::pair<std::size_t, std::size_t>> range(
      const std::string& target, const std::optional<std::string>& thru,
      const korvane::ASTNode* reference) const {
    const auto first = span_of(target, reference);
    if (!first) return std::nullopt;
    std::size_t last = first->second;
    if (thru && !thru->empty()) {
      const auto end = span_of(*thru, reference);
      if (!end || end->second < first->first) return std::nullopt;
      last = end->second;
    }
    return std::make_pair(first->first, last);
  }
};

// The fields the loop's own phrases read: those its UNTIL condition tests
// (a level-88 name gives its field), with any VARYING item.
std::set<std::string> condition_fields(const ms::PerformStatement& loop,
                                       ConstraintFieldLookup& index) {
  std::set<std::string> out;
  for (const models::DataRef& ref : models::data_access(loop).reads)
    if (auto f = index.resolve(ref.text())) out.insert(f->qualified_name);
  return out;
}

// What a loop body holds: its READ sites (with the paragraph each sits
// in) and the fields its statements write.
struct Body {
  std::vector<std::pair<const ms::IOReadStatement*, std::string>> reads;
  std::set<std::string> written;
};

constexpr const char* kClauses[] = {
    "at_end_clause",   "not_at_end_clause", "invalid_key_clause", "not_invalid_key_clause",
    "at_eop_clause",   "on_exception",      "not_on_exception",   "on_overflow",
    "not_on_overflow", "on_size_error",     "not_on_size_error"};

// The statements nested in `node`: children, phrase statements, IF and
// EVALUATE arms, inline PERFORM bodies; not the paragraphs a PERFORM names.
void nested(const korvane::ASTNode& node, std::vector<const korvane::ASTNode*>& next) {
  for (const auto& child : node.children()) next.push_back(child.get());
  if (const auto* statement = dynamic_cast<const ms::CobolStatement*>(&node))
    for (const char* name : kClauses)
      if (const auto* clause = statement->find_clause(name); clause && *clause)
        for (const auto& s : **clause) next.push_back(s.get());
  if (const auto* ev = dynamic_cast<const ms::EvaluateStatement*>(&node)) {
    for (const auto& w : ev->when_clauses) next.push_back(w.get());
    if (ev->default_when) next.push_back(ev->default_when.get());
  }
  if (const auto* branch = dynamic_cast<const ms::IfStatement*>(&node)) {
    for (const auto& s : branch->then_statements) next.push_back(s.get());
    for (const auto& s : branch->else_statements) next.push_back(s.get());
  }
  if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(&node))
    for (const auto& s : perform->inline_statements) next.push_back(s.get());
}

// The fields each statement writes, asked of the read/write query once per
// statement however many loops reach it.
using WrittenByNode = std::unordered_map<const korvane::ASTNode*, std::vector<std::string>>;

Body walk_body(const ms::PerformStatement& loop, const std::string& holder,
               const LoopProcedures& procedures, ConstraintFieldLookup& index,
               WrittenByNode& written_fields) {
  Body body;
  std::vector<std::pair<const korvane::ASTNode*, std::string>> pending;
  std::unordered_set<const korvane::ASTNode*> seen;
  std::set<std::size_t> entered;
  auto enter = [&](const std::string& target, const std::optional<std::string>& thru,
                   const korvane::ASTNode* reference) {
    auto span = procedures.range(target, thru, reference);
    if (!span) return;
    for (std::size_t i = span->second + 1; i-- > span->first;) {
      if (!entered.insert(i).second) continue;
      const auto& entry = procedures.linear[i];
      for (auto it = entry.paragraph->statements.rbegin(); it != entry.paragraph->statements.rend();
           ++it)
        pending.push_back({it->get(), entry.name});
    }
  };
  if (loop.target_paragraph && !loop.target_paragraph->empty())
    enter(*loop.target_paragraph, loop.thru_paragraph, &loop);
  else
    for (auto it = loop.inline_statements.rbegin(); it != loop.inline_statements.rend(); ++it)
      pending.push_back({it->get(), holder});
  while (!pending.empty() && seen.size() < kMaxBodyNodes) {
    auto [node, paragraph] = pending.back();
    pending.pop_back();
    if (!node || !seen.insert(node).second) continue;
    std::vector<const korvane::ASTNode*> next;
    nested(*node, next);
    if (const auto* read = dynamic_cast<const ms::IOReadStatement*>(node))
      body.reads.push_back({read, paragraph});
    // A counter stepped by arithmetic on every pass makes a counted loop,
    // whatever the file holds; any other write (MOVE, SET, a CALL argument,
    // READ INTO) can carry what the read met.
    auto [fields, added] = written_fields.try_emplace(node);
    if (added && !dynamic_cast<const ms::ArithmeticStatement*>(node) &&
        !dynamic_cast<const ms::ComputeStatement*>(node)) {
      for (const models::DataRef& ref : models::data_access(*node).writes)
        if (auto f = index.resolve(ref.text())) fields->second.push_back(f->qualified_name);
      // A READ sets its file's FILE STATUS too: a loop that ends on it ends
      // at the end of the file.
      const auto* read = dynamic_cast<const ms::IOReadStatement*>(node);
      if (FieldLookup* writes = index.write_lookup(); read && writes && read->file_name)
        for (const std::string& q : writes->file_status_fields(*read->file_name))
          fields->second.push_back(q);
    }
    body.written.insert(fields->second.begin(), fields->second.end());
    if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(node))
      if (perform->target_paragraph && !perform->target_paragraph->empty())
        enter(*perform->target_paragraph, perform->thru_paragraph, perform);
    for (auto it = next.rbegin(); it != next.rend(); ++it) pending.push_back({*it, paragraph});
  }
  return body;
}

// A READ that takes the next record: no KEY phrase and no INVALID KEY
// handler (both mark a read by key, which a loop repeats per record of
// another file).
bool sequential(const ms::IOReadStatement& read) {
  if (read.key_name && !read.key_name->empty()) return false;
  const auto* invalid = read.find_clause("invalid_key_clause");
  return !(invalid && *invalid);
}

}  // namespace

std::vector<SequenceConstraint> _read_loop_sequences(const models::CobolProgram& program,
                                                     ConstraintFieldLookup& index,
                                                     const ConstraintBoundaries* boundaries) {
  std::vector<SequenceConstraint> out;
  const auto division = program.procedure_division();
  if (!division) return out;
  const LoopProcedures procedures(*division);
  // The loops of each paragraph, found in its own statements only (a
  // contained program's loops name that program's paragraphs).
  std::vector<std::pair<const ms::PerformStatement*, std::string>> loops;
  std::unordered_set<const korvane::ASTNode*> seen;
  for (const auto& entry : procedures.linear) {
    std::vector<const korvane::ASTNode*> pending;
    for (auto it = entry.paragraph->statements.rbegin(); it != entry.paragraph->statements.rend();
         ++it)
      pending.push_back(it->get());
    while (!pending.empty()) {
      const korvane::ASTNode* node = pending.back();
      pending.pop_back();
      if (!node || !seen.insert(node).second) continue;
      if (const auto* loop = dynamic_cast<const ms::PerformStatement*>(node);
          loop && loop->until_condition)
        loops.emplace_back(loop, entry.name);
      std::vector<const korvane::ASTNode*> next;
      nested(*node, next);
      for (auto it = next.rbegin(); it != next.rend(); ++it) pending.push_back(*it);
    }
  }
  std::set<const ms::IOReadStatement*> done;
  WrittenByNode written_fields;
  for (const auto& [loop, paragraph] : loops) {
    const auto tested = condition_fields(*loop, index);
    if (tested.empty()) continue;
    const Body body = walk_body(*loop, paragraph, procedures, index, written_fields);
    const bool drives = std::any_of(tested.begin(), tested.end(),
                                    [&](const std::string& f) { return body.written.count(f); });
    if (!drives) continue;
    // A counter (stepped by arithmetic, so not in `written`) or a VARYING
    // item may end the loop before the file ends.
    const bool to_end = !loop->varying_clause && loop->after_clauses.empty() &&
                        std::all_of(tested.begin(), tested.end(),
                                    [&](const std::string& f) { return body.written.count(f); });
    const std::string origin =
        "read-driven loop at line " + std::to_string(loop->location ? loop->location->line : 0);
    for (const auto& [read, in_paragraph] : body.reads) {
      if (!sequential(*read) || !read->file_name || read->file_name->empty()) continue;
      if (!done.insert(read).second) continue;
      ConstraintBoundary site{
          BoundaryCategory::READ, paragraph_key(*read->file_name),
          in_paragraph.empty() ? std::nullopt : std::optional(in_paragraph),
          read->location ? std::optional<std::int64_t>(read->location->line) : std::nullopt};
      if (boundaries) {
        // The inventory's own record of the site, when it lists one.
        auto it = std::find_if(boundaries->boundaries.begin(), boundaries->boundaries.end(),
                               [&](const ConstraintBoundary& b) {
                                 return b.category == BoundaryCategory::READ && b.key == site.key &&
                                        b.line == site.line;
                               });
        if (it == boundaries->boundaries.end()) continue;
        site = *it;
      }
      out.push_back(SequenceConstraint{std::move(site), std::nullopt, origin, to_end});
    }
  }
  return out;
}

}  // namespace korvane::analysis
