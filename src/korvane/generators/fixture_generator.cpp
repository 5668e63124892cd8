#include "korvane/generators/fixture_generator.hpp"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "korvane/analysis/constant_folding.hpp"
#include "korvane/analysis/constraints.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/generators/data/constraint_lookup.hpp"
#include "korvane/generators/data/field_solver.hpp"
#include "korvane/generators/data/fold_lookup.hpp"
#include "korvane/generators/data/generation_errors.hpp"
#include "korvane/generators/fixture_generator_internal.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/support/pyrepr.hpp"
#include "korvane/support/random.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators {

ReadLoops ReadLoops::of(const models::CobolProgram& ast) {
  namespace st = models::statements;
  ReadLoops out;
  // Paragraphs and sections by name, and the names a loop performs (from
  // its body too, and on from what those perform): a READ there repeats.
  std::map<std::string, std::vector<const korvane::ASTNode*>> procedures;
  std::vector<std::string> performed;
  auto perform_targets = [&](const st::PerformStatement& perform) {
    if (perform.target_paragraph) performed.push_back(support::upper(*perform.target_paragraph));
    if (perform.thru_paragraph) performed.push_back(support::upper(*perform.thru_paragraph));
  };
  // Lines of the READs under `root`, and the procedures it performs.
  auto take_body = [&](const korvane::ASTNode* root) {
    std::vector<const korvane::ASTNode*> body{root};
    while (!body.empty()) {
      const korvane::ASTNode* inner = body.back();
      body.pop_back();
      if (dynamic_cast<const st::IOReadStatement*>(inner) && inner->location)
        out.lines.insert(inner->location->line);
      if (const auto* perform = dynamic_cast<const st::PerformStatement*>(inner))
        perform_targets(*perform);
      for (const auto& child : inner->children())
        if (child) body.push_back(child.get());
    }
  };
  std::vector<const korvane::ASTNode*> stack{&ast};
  while (!stack.empty()) {
    const korvane::ASTNode* node = stack.back();
    stack.pop_back();
    if (const auto* paragraph = dynamic_cast<const models::CobolParagraph*>(node))
      procedures[support::upper(paragraph->paragraph_name)].push_back(node);
    else if (const auto* section = dynamic_cast<const models::CobolSection*>(node))
      procedures[support::upper(section->section_name().value_or(""))].push_back(node);
    const auto* perform = dynamic_cast<const st::PerformStatement*>(node);
    if (perform && st::is_loop(perform->perform_type)) {
      perform_targets(*perform);
      take_body(node);
    }
    for (const auto& child : node->children())
      if (child) stack.push_back(child.get());
  }
  while (!performed.empty()) {
    const std::string name = std::move(performed.back());
    performed.pop_back();
    if (!out.paragraphs.insert(name).second) continue;
    if (const auto found = procedures.find(name); found != procedures.end())
      for (const korvane::ASTNode* procedure : found->second) take_body(procedure);
  }
  return out;
}

bool ReadLoops::repeats(const data::BoundaryRef& ref) const {
  if (ref.line && lines.count(*ref.line)) return true;
  return ref.paragraph && paragraphs.count(support::upper(*ref.paragraph)) != 0;
}

SitePaths SitePaths::of(const data::BoundaryReport& report,
                        const analysis::ConstraintReport& constraints,
                        analysis::WrittenFieldScan* scan, const ReadLoops* loops) {
  SitePaths out;
  std::map<std::pair<std::int64_t, std::int64_t>, const analysis::BranchConstraints*> at;
  for (const auto& branch : constraints.branches) {
    if (branch.line && branch.column)
      at.emplace(std::make_pair(*branch.line, *branch.column), &branch);
    for (const auto& [id, conjuncts] : branch.arms) {
      std::set<std::string> fields;
      bool named = !conjuncts.empty();
      for (const auto& c : conjuncts) {
        if (c.field)
          fields.insert(c.field->qualified_name);
        else
          named = false;
      }
      // A part with a term on no field is steered by no witness.
      if (!named) fields.clear();
      out.arm_fields[branch.branch_id + "/" + id.substr(0, id.find('#'))].push_back(
          std::move(fields));
    }
  }
  out.sites.reserve(report.boundaries.size());
  for (const data::Boundary& boundary : report.boundaries) {
    if (!boundary.site) {
      out.sites.emplace_back();
      continue;
    }
    const analysis::ArmsAround around = analysis::arms_around(*boundary.site);
    Site site;
    site.complete = around.complete;
    // A READ in a loop that reads its file to the end is counted by the
    // rows its mock hands out (and the read that meets their end); one in a
    // loop that stops on something else (PERFORM 3 TIMES, a counter) and
    // any other site under a loop or another phrase (AT END, INVALID KEY
    // ...) may run any number of times; a READ elsewhere is one call, as
    // any site is.
    const bool read = boundary.ref.category == data::BoundaryCategory::READ;
    const bool in_loop = read && loops && loops->repeats(boundary.ref);
    const bool counts_rows =
        read && std::any_of(constraints.sequences.begin(), constraints.sequences.end(),
                            [&](const analysis::SequenceConstraint& s) {
                              return s.to_end && s.boundary.category == boundary.ref.category &&
                                     s.boundary.key == boundary.ref.key &&
                                     s.boundary.line == boundary.ref.line;
                            });
    site.counts_rows = counts_rows;
    site.guarded = around.opaque && !counts_rows;
    const korvane::ASTNode* paragraph = boundary.site;
    while (paragraph && !dynamic_cast<const models::CobolParagraph*>(paragraph))
      paragraph = paragraph->parent();
    if (paragraph) {
      const auto ways = constraints.paragraph_ways.find(paragraph);
      if (ways != constraints.paragraph_ways.end() && !ways->second.empty()) {
        site.ways = ways->second;
      } else if (!constraints.paragraph_ways.empty()) {
        // Performed only in loops, after AT END and the like: no sure way in.
        site.ways.emplace();
      }
    }
    site.repeats = !counts_rows && (in_loop || !constraints.repeats_known ||
                                    constraints.repeated_paragraphs.count(paragraph) != 0);
    // Code before it in its paragraph may jump past it or end the run.
    site.may_be_skipped = !scan || !paragraph || [&] {
      const analysis::WrittenFields before = scan->between(*paragraph, *boundary.site);
      return before.may_leave || before.unbounded;
    }();
    for (std::size_t k = 0; k < around.arms.size(); ++k) {
      const korvane::ASTNode* owner = around.arms[k].first;
      const auto found =
          owner->location ? at.find({owner->location->line, owner->location->column}) : at.end();
      if (found == at.end()) {
        site.complete = false;
        continue;
      }
      site.arms.emplace_back(found->second->branch_id, around.arms[k].second);
      site.shared.push_back(k < around.shared.size() ? around.shared[k]
                                                     : std::vector<std::string>{});
    }
    out.sites.push_back(std::move(site));
  }
  out.rows_assumed = constraints.rows_assumed;
  return out;
}

namespace {

using data::Boundary;
using data::BoundaryFixture;
using data::Expectation;
using data::FieldSpec;
using data::FieldSpecPtr;
using data::PlannedScenario;
using data::TextMap;

constexpr const char* kCallCountNote = "derived from this scenario's own generated sequence length";
constexpr const char* kFieldEqualsNote =
    "constant-folded from this scenario's own mock-supplied inputs";
constexpr const char* kOutStubNote = "value produced by the program under test";
constexpr const char* kBothStubNote = "bidirectional: OUT aspect not asserted in v1";

std::string category_name(const data::BoundaryRef& ref) {
  return std::string(data::boundary_category_value(ref.category));
}

std::string boundary_id(const data::BoundaryRef& ref) { return category_name(ref) + ":" + ref.key; }

bool is_call(const data::BoundaryRef& ref) {
  return ref.category == data::BoundaryCategory::CALL ||
         ref.category == data::BoundaryCategory::DYNCALL;
}

template <typename V>
const V* ordered_get(const data::OrderedMap<V>& map, const std::string& key) {
  for (const auto& entry : map) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

// The columns of one fixture's layout, kept distinct: two records (or two
// CALL arguments) may lay out fields with the same column name, and a row
// keyed by column would otherwise drop one of them or let them share a
// cell. The same field reached twice (same path, same occurrence) is the
// same storage and is listed once.
class FixtureColumns {
 public:
  // The field as the fixture lays it out, or null when it is already there.
  FieldSpecPtr add(const FieldSpecPtr& layout_field) {
    if (!layout_field) return nullptr;
    if (!fields_.insert(layout_field->qualified_name + '\x1f' + layout_field->column).second)
      return nullptr;
    if (columns_.insert(layout_field->column).second) return layout_field;
    // Qualify with the field's path, keeping its occurrence suffix.
    std::string suffix;
    if (layout_field->column.rfind(layout_field->qualified_name, 0) == 0) {
      suffix = layout_field->column.substr(layout_field->qualified_name.size());
    } else if (layout_field->column.rfind(layout_field->name, 0) == 0) {
      suffix = layout_field->column.substr(layout_field->name.size());
    }
    std::string base = layout_field->qualified_name + suffix;
    std::string column = base;
    for (int n = 2; columns_.count(column); ++n) column = base + "~" + std::to_string(n);
    columns_.insert(column);
    FieldSpec renamed = *layout_field;
    renamed.column = std::move(column);
    return std::make_shared<const FieldSpec>(std::move(renamed));
  }

 private:
  std::set<std::string> fields_;
  std::set<std::string> columns_;
};

// The layout index as the fold sees it, answering each name once: every
// scenario of a bundle folds the same program, and the overlap lookups
// dominate a fold.
class MemoFieldLookup : public analysis::FieldLookup {
 public:
  explicit MemoFieldLookup(data::ProgramLayoutIndex& index) : inner_(index) {}
  ~MemoFieldLookup() override = default;

  // What the fold learns of the program, kept for the bundle's next scenario.
  analysis::FoldMemo fold_memo;

  std::optional<analysis::FoldField> resolve(const std::string& name) override {
    return remembered(resolved_, name, [&] { return inner_.resolve(name); });
  }
  std::vector<std::string> overlapped_fields(const std::string& name) override {
    return remembered(overlapped_, name, [&] { return inner_.overlapped_fields(name); });
  }
  std::vector<std::string> file_record_fields(const std::string& file_name) override {
    return remembered(file_fields_, file_name,
                      [&] { return inner_.file_record_fields(file_name); });
  }
  std::vector<std::string> outside_written_fields() override {
    if (!outside_) outside_ = inner_.outside_written_fields();
    return *outside_;
  }
  std::vector<std::string> file_status_fields(const std::string& name) override {
    return inner_.file_status_fields(name);
  }
  std::vector<std::string> caller_storage_fields() override {
    return inner_.caller_storage_fields();
  }
  std::vector<analysis::FoldField> group_fields(const std::string& name) override {
    return remembered(group_fields_, name, [&] { return inner_.group_fields(name); });
  }
  std::optional<analysis::GroupLayout> group_layout(const std::string& name) override {
    return remembered(group_layouts_, name, [&] { return inner_.group_layout(name); });
  }
  std::optional<std::string> condition_first_value(const std::string& name) override {
    return inner_.condition_first_value(name);
  }
  std::optional<std::vector<analysis::GroupMember>> group_members(
      const std::string& name) override {
    return remembered(group_members_, name, [&] { return inner_.group_members(name); });
  }
  std::vector<std::string> aliased_fields(const std::string& name) override {
    return remembered(aliased_, name, [&] { return inner_.aliased_fields(name); });
  }

 private:
  // The answer kept in `answers` for `name`, asked of the index the first time.
  template <class Answers, class Ask>
  static typename Answers::mapped_type remembered(Answers& answers, const std::string& name,
                                                  Ask ask) {
    auto it = answers.find(name);
    if (it == answers.end()) it = answers.emplace(name, ask()).first;
    return it->second;
  }

  data::IndexFieldLookup inner_;
  std::optional<std::vector<std::string>> outside_;
  std::map<std::string, std::optional<analysis::FoldField>> resolved_;
  std::map<std::string, std::vector<std::string>> overlapped_;
  std::map<std::string, std::vector<std::string>> file_fields_;
  std::map<std::string, std::vector<std::string>> aliased_;
  std::map<std::string, std::vector<analysis::FoldField>> group_fields_;
  std::map<std::string, std::optional<analysis::GroupLayout>> group_layouts_;
  std::map<std::string, std::optional<std::vector<analysis::GroupMember>>> group_members_;
};

// The values a scenario's fixtures seed the fold with: only single-row
// fixtures have one representative value per field.
std::vector<std::pair<std::string, std::string>> fold_seeds(const data::Scenario& scenario) {
  TextMap seeds;
  for (const BoundaryFixture& fixture : scenario.fixtures) {
    if (fixture.sequence.size() != 1) continue;
    const TextMap& row = fixture.sequence.front();
    for (const FieldSpecPtr& layout_field : fixture.layout) {
      const std::string* cell = data::text_map_get(row, layout_field->column);
      data::text_map_set(seeds, layout_field->qualified_name, cell ? *cell : std::string());
    }
  }
  return std::vector<std::pair<std::string, std::string>>(seeds.begin(), seeds.end());
}

// `complete`, when given, tells whether the fold ran to its end (did not
// run out of steps).
std::vector<Expectation> folded_expectations(
    const models::CobolProgram& ast, analysis::FieldLookup& lookup,
    const std::vector<std::pair<std::string, std::string>>& seeds,
    analysis::FoldMemo* memo = nullptr, bool* complete = nullptr) {
  const analysis::ConstantFoldResult folded = analysis::ConstantFolder().fold(
      ast, lookup, seeds, analysis::ConstantFolder::kDefaultStepBudget, memo);
  if (complete) *complete = folded.notes.empty();
  std::vector<Expectation> out;
  for (const auto& [name, value] : folded.known) {
    out.emplace_back("field_equals", name, value, std::string(kFieldEqualsNote));
  }
  return out;
}

// How surely a planned scenario's run reaches a boundary site.
enum class SiteReach { Sure, Never, Unknown };

// The branches whose arm a scenario's witnesses fix on every test: an arm
// it takes, one part of which tests only fields its fixtures supply.
std::map<std::string, std::string> pinned_arms(
    const PlannedScenario& scenario, const SitePaths& paths,
    const std::unordered_set<std::string_view>& supplied) {
  std::map<std::string, std::string> out;
  std::set<std::string> torn;
  auto pin = [&](const std::pair<std::string, std::string>& taken) {
    const auto parts = paths.arm_fields.find(taken.first + "/" + taken.second);
    if (parts == paths.arm_fields.end()) return;
    const bool steered =
        std::any_of(parts->second.begin(), parts->second.end(), [&](const auto& fields) {
          return !fields.empty() && std::all_of(fields.begin(), fields.end(), [&](const auto& f) {
            return ordered_get(scenario.witnesses, f) && supplied.count(f);
          });
        });
    if (!steered) return;
    const auto [it, added] = out.emplace(taken.first, taken.second);
    if (!added && it->second != taken.second) torn.insert(taken.first);
  };
  for (const auto& taken : scenario.takes) pin(taken);
  for (const auto& taken : scenario.path_takes) pin(taken);
  for (const std::string& branch : torn) out.erase(branch);
  return out;
}

SiteReach reach_of(const SitePaths::Site& site, const std::map<std::string, std::string>& pinned) {
  bool sure = site.complete && !site.guarded && !site.repeats && !site.may_be_skipped;
  for (std::size_t k = 0; k < site.arms.size(); ++k) {
    const auto& [branch, arm] = site.arms[k];
    const auto it = pinned.find(branch);
    if (it == pinned.end()) {
      sure = false;
    } else if (it->second != arm) {
      const auto& shared = k < site.shared.size() ? site.shared[k] : std::vector<std::string>{};
      // Every test of the branch takes another arm, one that does not run
      // the site's statements as well.
      if (std::find(shared.begin(), shared.end(), it->second) == shared.end())
        return SiteReach::Never;
    }
  }
  // A paragraph performed only from arms the run is not shown to take may
  // not run at all. (Its known ways leave out PERFORMs in loops and the
  // like, so they never show that it does not run.)
  if (sure && site.ways) {
    sure = std::any_of(site.ways->begin(), site.ways->end(), [&](const auto& way) {
      if (!way) return true;
      const auto it = pinned.find(way->first);
      return it != pinned.end() && it->second == way->second;
    });
  }
  return sure ? SiteReach::Sure : SiteReach::Unknown;
}

// The planner's own notes (fixed-family scenarios it declined to plan, when
// it keeps any) belong to the bundle's unresolved list as well.
template <typename Plan>
void append_plan_notes(const Plan& plan, std::vector<std::string>& out) {
  if constexpr (requires { plan.unresolved; }) {
    for (const auto& note : plan.unresolved) out.push_back(note);
  }
}

data::CalleeIndexes pointers_of(
    const std::map<std::string, std::shared_ptr<data::ProgramLayoutIndex>>& indexes) {
  data::CalleeIndexes out;
  for (const auto& [key, index] : indexes) out[key] = index.get();
  return out;
}

// The data references the statements of `program` make, by upper-case
// name: the OF/IN qualifiers of each, innermost first; and the file (upper
// case) whose FD or SD holds each record.
struct NamedData {
  std::unordered_map<std::string, std::vector<std::vector<std::string>>> refs;
  std::unordered_map<const korvane::ASTNode*, std::string> file_of;
};

NamedData named_data(const korvane::ASTNode& program) {
  NamedData out;
  std::vector<const korvane::ASTNode*> stack{&program};
  while (!stack.empty()) {
    const korvane::ASTNode* node = stack.back();
    stack.pop_back();
    if (dynamic_cast<const models::statements::CobolStatement*>(node)) {
      const models::DataAccess access = models::data_access(*node);
      for (const auto* list : {&access.reads, &access.writes})
        for (const models::DataRef& ref : *list) out.refs[ref.name].push_back(ref.qualifiers);
    } else if (const auto* fd = dynamic_cast<const models::CobolFileDescription*>(node)) {
      for (const auto& record : fd->data_records)
        if (record) out.file_of.emplace(record.get(), support::upper(fd->file_name));
    }
    for (const auto& child : node->children())
      if (child) stack.push_back(child.get());
  }
  return out;
}

// Whether a reference to the name of `node` (an item or a condition) with
// `qualifiers` denotes it: each qualifier names an item further out than the
// one before, or the file of its record, as the compiler resolves them. A
// namesake in another record is another item.
bool denotes(const NamedData& names, const std::vector<std::string>& qualifiers,
             const korvane::ASTNode& node) {
  std::size_t next = 0;
  for (const korvane::ASTNode* at = node.parent(); at && next < qualifiers.size();
       at = at->parent()) {
    const auto* item = dynamic_cast<const models::CobolDataItem*>(at);
    if (!item) break;
    if (support::upper(item->name) == qualifiers[next]) ++next;
    const auto file = names.file_of.find(at);
    if (file != names.file_of.end() && next < qualifiers.size() && file->second == qualifiers[next])
      ++next;
  }
  return next == qualifiers.size();
}

bool named_in(const NamedData& names, const std::string& name, const korvane::ASTNode& node) {
  const auto found = names.refs.find(support::upper(name));
  if (found == names.refs.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const std::vector<std::string>& q) { return denotes(names, q, node); });
}

// The numeric views of exactly the bytes of an alphanumeric field (05
// AMT-X PIC X(7) / 05 AMT REDEFINES AMT-X PIC S9(5)V99) in `record`, as
// (qualified name of the first view, its item, qualified name of the
// view, its item), the first such view of each field only. Views in
// tables, FILLER entries and views of groups are left out.
struct NumericViewPair {
  std::string first_name;
  const models::CobolDataItem* first = nullptr;
  std::string view_name;
  const models::CobolDataItem* view = nullptr;
};

std::vector<NumericViewPair> numeric_view_pairs(const models::CobolDataItem& record) {
  auto elementary = [](const models::CobolDataItem& item) {
    for (const auto& child : item.children())
      if (dynamic_cast<const models::CobolDataItem*>(child.get())) return false;
    return !item.occurs_clause && !item.is_filler;
  };
  std::vector<NumericViewPair> out;
  struct Frame {
    const models::CobolDataItem* item;
    std::string qualified;
  };
  std::vector<Frame> stack{{&record, record.name}};
  while (!stack.empty()) {
    const Frame frame = std::move(stack.back());
    stack.pop_back();
    std::vector<const models::CobolDataItem*> children;
    for (const auto& child : frame.item->children())
      if (const auto* item = dynamic_cast<const models::CobolDataItem*>(child.get()))
        children.push_back(item);
    for (std::size_t i = 0; i < children.size(); ++i) {
      const models::CobolDataItem& view = *children[i];
      if (!view.occurs_clause) stack.push_back({&view, frame.qualified + "." + view.name});
      if (!view.redefines || !elementary(view) ||
          data::category_of(view) != data::FieldCategory::NUMERIC)
        continue;
      const std::string redefined = support::upper(std::string(support::strip(*view.redefines)));
      const models::CobolDataItem* first = nullptr;
      for (std::size_t j = 0; j < i && !first; ++j)
        if (!children[j]->redefines && support::upper(children[j]->name) == redefined)
          first = children[j];
      if (!first || !elementary(*first) ||
          data::category_of(*first) != data::FieldCategory::ALPHANUMERIC ||
          models::elementary_storage_size(*first) != models::elementary_storage_size(view))
        continue;
      const std::string first_name = frame.qualified + "." + first->name;
      bool taken = false;
      for (const auto& pair : out) taken = taken || pair.first_name == first_name;
      if (taken) continue;
      out.push_back({first_name, first, frame.qualified + "." + view.name, &view});
    }
  }
  return out;
}

// A condition name tests the bytes through its item.
bool item_named(const NamedData& names, const models::CobolDataItem& item) {
  if (named_in(names, item.name, item)) return true;
  for (const auto& child : item.children())
    if (const auto* condition = dynamic_cast<const models::ConditionNameItem*>(child.get()))
      if (named_in(names, condition->name, *condition)) return true;
  return false;
}

// An alphanumeric field that no statement names gives its column to a
// numeric view of exactly its bytes that a statement does name: the
// program reads those bytes as a number, and letters there would fail its
// arithmetic.
std::vector<FieldSpecPtr> fixture_record_fields(const models::CobolDataItem& record,
                                                const korvane::ASTNode* program,
                                                const data::DataGeneratorOptions& options) {
  std::vector<FieldSpecPtr> fields = data::flatten_record(record, options);
  if (options.include_redefines || !program) return fields;
  // (qualified name of the first view, qualified name of its numeric view)
  std::vector<std::pair<std::string, std::string>> swaps;
  std::optional<NamedData> names;
  for (const NumericViewPair& pair : numeric_view_pairs(record)) {
    if (!names) names = named_data(*program);
    if (item_named(*names, *pair.first) || !item_named(*names, *pair.view)) continue;
    swaps.emplace_back(pair.first_name, pair.view_name);
  }
  if (swaps.empty()) return fields;
  data::DataGeneratorOptions every_view = options;
  every_view.include_redefines = true;
  const std::vector<FieldSpecPtr> views = data::flatten_record(record, every_view);
  for (const auto& swap : swaps) {
    const std::string& first_name = swap.first;
    const std::string& view_name = swap.second;
    const auto view = std::find_if(views.begin(), views.end(), [&](const FieldSpecPtr& f) {
      return f->qualified_name == view_name;
    });
    const auto first = std::find_if(fields.begin(), fields.end(), [&](const FieldSpecPtr& f) {
      return f->qualified_name == first_name;
    });
    if (view != views.end() && first != fields.end()) *first = *view;
  }
  return fields;
}

// The statements each arm of the program's IF and EVALUATE statements
// runs, by (branch id, base arm id), for the branches of `constraints`.
using ArmStatements =
    std::map<std::pair<std::string, std::string>, const models::statements::StatementList*>;

ArmStatements arm_statements(const korvane::ASTNode& program,
                             const analysis::ConstraintReport& constraints) {
  std::map<std::pair<std::int64_t, std::int64_t>, const korvane::ASTNode*> at;
  std::vector<const korvane::ASTNode*> stack{&program};
  while (!stack.empty()) {
    const korvane::ASTNode* node = stack.back();
    stack.pop_back();
    if (dynamic_cast<const models::statements::IfStatement*>(node) ||
        dynamic_cast<const models::statements::EvaluateStatement*>(node)) {
      if (const auto& location = node->location)
        at.emplace(std::pair{location->line, location->column}, node);
    }
    for (const auto& child : node->children())
      if (child) stack.push_back(child.get());
  }
  ArmStatements out;
  for (const auto& branch : constraints.branches) {
    if (!branch.line || !branch.column) continue;
    const auto found = at.find({*branch.line, *branch.column});
    if (found == at.end()) continue;
    if (const auto* if_node = dynamic_cast<const models::statements::IfStatement*>(found->second)) {
      out[{branch.branch_id, "THEN"}] = &if_node->then_statements;
      out[{branch.branch_id, "ELSE"}] = &if_node->else_statements;
      continue;
    }
    const auto* evaluate =
        dynamic_cast<const models::statements::EvaluateStatement*>(found->second);
    const std::vector<const models::statements::WhenClause*> running = evaluate->running_clauses();
    for (std::size_t k = 0; k < running.size(); ++k)
      if (running[k])
        out[{branch.branch_id, "WHEN_" + std::to_string(k + 1)}] = &running[k]->statements;
    if (evaluate->default_when)
      out[{branch.branch_id, "WHEN_OTHER"}] = &evaluate->default_when->statements;
  }
  return out;
}

// The paragraphs of a PROCEDURE DIVISION in source order, and what a
// PERFORM of a name (THRU another) runs of them.
class PerformedParagraphs {
 public:
  explicit PerformedParagraphs(const models::CobolDivision& division) : names_(division) {
    for (const auto& child : division.children()) {
      if (const auto* section = dynamic_cast<const models::CobolSection*>(child.get())) {
        const std::size_t lo = order_.size();
        for (const auto& paragraph : section->paragraphs) {
          if (!paragraph) continue;
          spans_[paragraph.get()] = {order_.size(), order_.size() + 1};
          order_.push_back(paragraph.get());
        }
        spans_[section] = {lo, order_.size()};
      } else if (dynamic_cast<const models::CobolParagraph*>(child.get())) {
        spans_[child.get()] = {order_.size(), order_.size() + 1};
        order_.push_back(child.get());
      }
    }
  }

  // The sections and paragraphs `perform` runs; none for an inline one.
  std::vector<const korvane::ASTNode*> run_by(
      const models::statements::PerformStatement& perform) const {
    if (!perform.target_paragraph) return {};
    std::vector<const korvane::ASTNode*> first =
        names_.resolve(*perform.target_paragraph, &perform);
    if (!perform.thru_paragraph || first.empty()) return first;
    const auto from = spans_.find(first.front());
    const auto to = spans_.find(names_.resolve_one(*perform.thru_paragraph, &perform));
    if (from == spans_.end() || to == spans_.end() || to->second.second <= from->second.first)
      return first;
    return {order_.begin() + static_cast<std::ptrdiff_t>(from->second.first),
            order_.begin() + static_cast<std::ptrdiff_t>(to->second.second)};
  }

  // The paragraphs no PERFORM of `program` runs, in source order: a run
  // gets to them from the entry, by falling in or by a jump.
  std::vector<const korvane::ASTNode*> unperformed(const models::CobolProgram& program) const {
    std::unordered_set<const korvane::ASTNode*> performed;
    for (const auto& statement : program.get_all_statements()) {
      const auto* perform =
          dynamic_cast<const models::statements::PerformStatement*>(statement.get());
      if (!perform) continue;
      for (const korvane::ASTNode* procedure : run_by(*perform)) {
        const auto span = spans_.find(procedure);
        if (span == spans_.end()) continue;
        for (std::size_t k = span->second.first; k < span->second.second; ++k)
          performed.insert(order_[k]);
      }
    }
    std::vector<const korvane::ASTNode*> out;
    for (const korvane::ASTNode* paragraph : order_)
      if (!performed.count(paragraph)) out.push_back(paragraph);
    return out;
  }

 private:
  models::ProcedureNames names_;
  std::vector<const korvane::ASTNode*> order_;
  std::unordered_map<const korvane::ASTNode*, std::pair<std::size_t, std::size_t>> spans_;
};

// The data the statements under `roots` read, by upper-case name with
// their qualifiers. `into_arms` false: the statements of IF and EVALUATE
// arms are left out (their conditions are read on every way past them).
// `performed`, when given: a PERFORM leads on into what it runs, once
// (`seen`).
void statement_reads(const std::vector<const korvane::ASTNode*>& roots, bool into_arms,
                     const PerformedParagraphs* performed, std::set<const korvane::ASTNode*>& seen,
                     std::unordered_map<std::string, std::vector<std::vector<std::string>>>& out) {
  std::vector<const korvane::ASTNode*> stack = roots;
  while (!stack.empty()) {
    const korvane::ASTNode* node = stack.back();
    stack.pop_back();
    if (dynamic_cast<const models::statements::CobolStatement*>(node))
      for (const models::DataRef& ref : models::data_access(*node).reads)
        out[ref.name].push_back(ref.qualifiers);
    if (performed) {
      if (const auto* perform = dynamic_cast<const models::statements::PerformStatement*>(node))
        for (const korvane::ASTNode* procedure : performed->run_by(*perform))
          if (seen.insert(procedure).second) stack.push_back(procedure);
    }
    if (!into_arms && (dynamic_cast<const models::statements::IfStatement*>(node) ||
                       dynamic_cast<const models::statements::EvaluateStatement*>(node)))
      continue;
    for (const auto& child : node->children())
      if (child) stack.push_back(child.get());
  }
}

// The data the statements of the arms a scenario takes read, with what the
// procedures they perform read, by upper-case name with their qualifiers.
void arm_reads(const PlannedScenario& scenario, const ArmStatements& arms,
               const PerformedParagraphs* performed,
               std::unordered_map<std::string, std::vector<std::vector<std::string>>>& out) {
  std::vector<std::pair<std::string, std::string>> taken = scenario.takes;
  taken.insert(taken.end(), scenario.path_takes.begin(), scenario.path_takes.end());
  for (const std::string& key : scenario.arm_keys) {
    const std::size_t slash = key.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string arm = key.substr(slash + 1);
    taken.emplace_back(key.substr(0, slash), arm.substr(0, arm.find('#')));
  }
  std::set<const models::statements::StatementList*> lists;
  std::vector<const korvane::ASTNode*> roots;
  for (const auto& arm : taken) {
    const auto found = arms.find(arm);
    if (found == arms.end() || !lists.insert(found->second).second) continue;
    for (const auto& statement : *found->second)
      if (statement) roots.push_back(statement.get());
  }
  std::set<const korvane::ASTNode*> seen;
  statement_reads(roots, true, performed, seen, out);
}

// How the bytes of a numeric view hold its number.
enum class ViewBytes { Zoned, SignFirst, SignLast, Packed, Binary };

// The bytes of a numeric view of a text field as the field's characters,
// when it can be told, or nothing: zoned digits of as many positions as
// bytes (no P positions), with or without a separate sign, or a packed or
// binary number of the field's bytes.
std::optional<ViewBytes> view_bytes(const models::CobolDataItem& view, const FieldSpec& laid_out) {
  if (laid_out.scaling != 0) return std::nullopt;
  const std::int64_t digits = laid_out.integer_digits + laid_out.decimal_digits;
  const std::int64_t bytes = models::elementary_storage_size(view);
  switch (models::classify_usage(view.usage)) {
    case models::UsageKind::Packed:
      return digits > 0 && bytes == digits / 2 + 1 ? std::optional(ViewBytes::Packed)
                                                   : std::nullopt;
    case models::UsageKind::Binary:
      return bytes == 2 || bytes == 4 || bytes == 8 ? std::optional(ViewBytes::Binary)
                                                    : std::nullopt;
    case models::UsageKind::Display:
      break;
    default:
      return std::nullopt;
  }
  if (view.has_separate_sign()) {
    if (bytes != digits + 1) return std::nullopt;
    const std::optional<std::string> sign = view.effective_sign_clause();
    return sign && support::upper(*sign).find("LEADING") != std::string::npos ? ViewBytes::SignFirst
                                                                              : ViewBytes::SignLast;
  }
  // Digits alone are a valid number of a signed view as well, with the
  // sign in the zone of the first digit or of the last.
  return bytes == digits ? std::optional(ViewBytes::Zoned) : std::nullopt;
}

// A number for a zoned view written as the characters of its bytes: its
// digits, the integer ones padded on the left and the decimal ones on the
// right to the picture's positions, with no sign in the zone of the last
// one (digits alone are a valid number of a signed view as well).
std::string zoned_view_text(const std::string& number, const FieldSpec& view) {
  std::string text = number;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.erase(0, 1);
  const std::size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  const auto integer_digits = static_cast<std::size_t>(view.integer_digits);
  const auto decimal_digits = static_cast<std::size_t>(view.decimal_digits);
  if (whole.size() > integer_digits) whole = whole.substr(whole.size() - integer_digits);
  if (fraction.size() > decimal_digits) fraction.resize(decimal_digits);
  std::string out(integer_digits - whole.size(), '0');
  out += whole;
  out += fraction;
  out.append(decimal_digits - fraction.size(), '0');
  for (char& c : out)
    if (c < '0' || c > '9') c = '0';
  return out;
}

// A number for a view written as the cell of the text field it redefines:
// zoned digits and a separate sign as characters; packed and binary bytes
// as the hexadecimal literal the rows write bytes text cannot carry in
// (packed: a C or D sign nibble for a signed view, F otherwise; binary: big
// endian, two's complement). A negative number of an unsigned view is
// written as its magnitude.
std::string view_cell_text(const std::string& number, const FieldSpec& view, ViewBytes bytes) {
  const std::string digits = zoned_view_text(number, view);
  const bool negative = view.is_signed && !number.empty() && number.front() == '-' &&
                        digits.find_first_not_of('0') != std::string::npos;
  static constexpr char kHex[] = "0123456789ABCDEF";
  switch (bytes) {
    case ViewBytes::Zoned:
      return digits;
    case ViewBytes::SignFirst:
      return (negative ? "-" : "+") + digits;
    case ViewBytes::SignLast:
      return digits + (negative ? "-" : "+");
    case ViewBytes::Packed: {
      std::string nibbles = digits;
      if (nibbles.size() % 2 == 0) nibbles.insert(0, 1, '0');
      nibbles += view.is_signed ? (negative ? 'D' : 'C') : 'F';
      return "X'" + nibbles + "'";
    }
    case ViewBytes::Binary: {
      // At most 18 digits: the value fits 64 bits.
      std::uint64_t value = 0;
      for (const char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (negative) value = ~value + 1;
      const std::int64_t size = view.integer_digits + view.decimal_digits <= 4   ? 2
                                : view.integer_digits + view.decimal_digits <= 9 ? 4
                                                                                 : 8;
      std::string out = "X'";
      for (std::int64_t k = size - 1; k >= 0; --k) {
        const auto byte = static_cast<unsigned>((value >> (8 * k)) & 0xFF);
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      }
      return out + "'";
    }
  }
  return digits;
}

// The bytes a cell written as a hexadecimal literal (X'...', an even
// count of hexadecimal digits) stands for; nothing for any other text.
std::optional<std::string> view_hex_bytes(const std::string& cell) {
  if (cell.size() < 3 || (cell[0] != 'X' && cell[0] != 'x') || cell[1] != '\'' ||
      cell.back() != '\'' || (cell.size() - 3) % 2 != 0)
    return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t k = 2; k + 2 < cell.size(); k += 2) {
    const int high = nibble(cell[k]);
    const int low = nibble(cell[k + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

// Whether the text cell `cell` of a field of `size` characters holds a
// valid number of a view laid out as `bytes` over the same bytes (a text
// shorter than the field is padded with spaces, as a MOVE pads it; a
// hexadecimal literal gives the bytes themselves). Any bytes are a binary
// number.
bool view_holds(const std::string& cell, std::int64_t size, const FieldSpec& view,
                ViewBytes bytes) {
  if (bytes == ViewBytes::Binary) return true;
  std::string text = view_hex_bytes(cell).value_or(cell);
  if (size > 0) text.resize(static_cast<std::size_t>(size), ' ');
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  switch (bytes) {
    case ViewBytes::Zoned: {
      if (text.empty()) return false;
      // A signed view may carry its sign in the zone of the last digit.
      const std::string body = view.is_signed ? text.substr(0, text.size() - 1) : text;
      const char last = text.back();
      const bool last_ok =
          digit(last) || (view.is_signed && std::string_view("{ABCDEFGHI}JKLMNOPQR").find(last) !=
                                                std::string_view::npos);
      return last_ok && std::all_of(body.begin(), body.end(), digit);
    }
    case ViewBytes::SignFirst:
    case ViewBytes::SignLast: {
      if (text.size() < 2) return false;
      const char sign = bytes == ViewBytes::SignFirst ? text.front() : text.back();
      const std::string body =
          bytes == ViewBytes::SignFirst ? text.substr(1) : text.substr(0, text.size() - 1);
      return (sign == '+' || sign == '-') && std::all_of(body.begin(), body.end(), digit);
    }
    case ViewBytes::Packed: {
      for (std::size_t k = 0; k < text.size(); ++k) {
        const auto byte = static_cast<unsigned char>(text[k]);
        const unsigned high = byte >> 4;
        const unsigned low = byte & 0xF;
        if (high > 9) return false;
        if (k + 1 < text.size() ? low > 9 : low < 0xA) return false;
      }
      return !text.empty();
    }
    case ViewBytes::Binary:
      break;
  }
  return true;
}

// A witness of the text field whose bytes the scenario's path reads as a
// number of `view`, that is no valid number there: when the field's tests
// on the way allow it (a text the arm only rules out), a small number of
// the view, in its bytes, takes its place.
void settle_view_witness(PlannedScenario& scenario, const FieldSpec& first, const FieldSpec& view,
                         ViewBytes bytes) {
  auto witness = std::find_if(scenario.witnesses.begin(), scenario.witnesses.end(),
                              [&](const auto& w) { return w.first == first.qualified_name; });
  if (witness == scenario.witnesses.end() || view_holds(witness->second, first.size, view, bytes))
    return;
  const auto* tests = ordered_get(scenario.field_constraints, first.qualified_name);
  if (!tests || tests->empty()) return;
  for (const char* number : {"1", "2", "3"}) {
    const std::string cell = view_cell_text(number, view, bytes);
    // The tests name the field's characters: a hexadecimal cell is held
    // against them as its bytes.
    const std::string text = view_hex_bytes(cell).value_or(cell);
    std::vector<analysis::FieldConstraint> with = *tests;
    analysis::FieldConstraint pin = tests->front();
    pin.op = "eq";
    pin.values = {text};
    pin.negated = false;
    pin.chosen_witness = false;
    pin.settled_from.reset();
    with.push_back(std::move(pin));
    if (std::holds_alternative<data::Witness>(data::solve(first, with))) {
      witness->second = cell;
      return;
    }
  }
}

// Per planned scenario, the numeric views its path reads of the fields
// the input records lay out in their alphanumeric view: those its
// witnesses or constraints set, or the statements of its arms and of what
// they perform read, or any statement outside the arms.
void plan_read_views(std::vector<PlannedScenario>& scenarios, const data::BoundaryReport& report,
                     data::ProgramLayoutIndex& index, const data::DataGeneratorOptions& options,
                     const analysis::ConstraintReport& constraints) {
  if (options.include_redefines || !index.ast) return;
  data::DataGeneratorOptions every_view = options;
  every_view.include_redefines = true;
  struct Candidate {
    NumericViewPair pair;
    FieldSpecPtr view;
    ViewBytes bytes;
    FieldSpecPtr first;
  };
  std::vector<Candidate> candidates;
  std::set<const models::CobolDataItem*> seen;
  for (const Boundary& boundary : report.boundaries) {
    if (boundary.direction == data::kDirectionStatus || boundary.direction == data::kDirectionOut ||
        is_call(boundary.ref))
      continue;
    for (const std::string& name : boundary.record_names) {
      if (index.resolve(name)) continue;
      const models::CobolDataItem* record = index.record_named(name);
      if (!record || !seen.insert(record).second) continue;
      std::vector<NumericViewPair> pairs = numeric_view_pairs(*record);
      if (pairs.empty()) continue;
      std::vector<FieldSpecPtr> views;
      try {
        views = data::flatten_record(*record, every_view);
      } catch (const data::CopybookLayoutError&) {
        continue;
      }
      for (NumericViewPair& pair : pairs) {
        const auto view = std::find_if(views.begin(), views.end(), [&](const FieldSpecPtr& f) {
          return f->qualified_name == pair.view_name;
        });
        const auto first = std::find_if(views.begin(), views.end(), [&](const FieldSpecPtr& f) {
          return f->qualified_name == pair.first_name;
        });
        if (view == views.end() || first == views.end()) continue;
        if (const std::optional<ViewBytes> bytes = view_bytes(*pair.view, **view))
          candidates.push_back({std::move(pair), *view, *bytes, *first});
      }
    }
  }
  if (candidates.empty()) return;
  const ArmStatements arms = arm_statements(*index.ast, constraints);
  std::optional<PerformedParagraphs> performed;
  if (const auto division = index.ast->procedure_division()) performed.emplace(*division);
  // What a run reads past the arms: the statements outside them in the
  // paragraphs no PERFORM runs, and in those such statements perform.
  NamedData always = named_data(*index.ast);
  always.refs.clear();
  if (performed) {
    std::set<const korvane::ASTNode*> seen;
    statement_reads(performed->unperformed(*index.ast), false, &*performed, seen, always.refs);
  }
  NamedData names = always;
  for (PlannedScenario& scenario : scenarios) {
    names.refs.clear();
    arm_reads(scenario, arms, performed ? &*performed : nullptr, names.refs);
    for (const Candidate& candidate : candidates) {
      bool reads = ordered_get(scenario.witnesses, candidate.pair.view_name) != nullptr ||
                   ordered_get(scenario.field_constraints, candidate.pair.view_name) != nullptr;
      reads = reads || item_named(always, *candidate.pair.view) ||
              item_named(names, *candidate.pair.view);
      if (!reads) continue;
      scenario.read_views.push_back(
          {candidate.pair.first_name, candidate.view, static_cast<int>(candidate.bytes)});
      settle_view_witness(scenario, *candidate.first, *candidate.view, candidate.bytes);
    }
  }
}

}  // namespace

ScenarioModeError::ScenarioModeError(const std::string& message) : Error(message) {}
ScenarioModeError::~ScenarioModeError() = default;

data::CalleeIndexes CalleeMaps::index_pointers() const { return pointers_of(indexes); }

std::int64_t _sub_seed(std::int64_t bundle_seed, const std::string& scenario,
                       const std::string& category, const std::string& key) {
  const std::string joined = scenario + "|" + category + "|" + key;
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most uInt bytes per call.
  const auto* bytes = reinterpret_cast<const Bytef*>(joined.data());
  std::size_t left = joined.size();
  while (left > 0) {
    const uInt chunk = left > 0x40000000u ? 0x40000000u : static_cast<uInt>(left);
    crc = crc32(crc, bytes, chunk);
    bytes += chunk;
    left -= chunk;
  }
  return static_cast<std::int64_t>(crc & 0xFFFFFFFFu) ^ bundle_seed;
}

std::string _callee_key(const std::string& called_program) {
  std::string key = support::upper(called_program);
  std::size_t begin = 0;
  std::size_t end = key.size();
  while (begin < end && (key[begin] == '"' || key[begin] == '\'')) ++begin;
  while (end > begin && (key[end - 1] == '"' || key[end - 1] == '\'')) --end;
  // CALL 'SUBA    ' calls SUBA: the name ends at its trailing blanks.
  while (end > begin && key[end - 1] == ' ') --end;
  return key.substr(begin, end - begin);
}

Expectation _call_count_expectation(const data::BoundaryRef& ref, std::int64_t times) {
  return Expectation("call_count", boundary_id(ref), times, std::string(kCallCountNote));
}

ProgramFixtureGenerator::ProgramFixtureGenerator(std::optional<data::DataGeneratorOptions> options)
    : options(options ? std::move(*options) : data::DataGeneratorOptions{}) {}

// --- Generation ---------------------------------------------------------------------------

data::Scenario ProgramFixtureGenerator::_build_scenario(
    const models::CobolProgram& ast, data::ProgramLayoutIndex& index,
    const data::BoundaryReport& report, std::int64_t bundle_seed, const std::string& name,
    const std::string& intent, const PlannedScenario* override, data::LayoutMap& layouts,
    std::vector<std::string>& unresolved, analysis::FieldLookup* fold_lookup,
    BundleMemo* memo) const {
  data::Scenario scenario(name, intent, _entry_paragraph(ast));
  scenario.fixtures.reserve(report.boundaries.size());
  std::vector<std::vector<Expectation>> per_site;
  per_site.reserve(report.boundaries.size());
  for (const Boundary& boundary : report.boundaries) {
    FixtureBuild built =
        _build_fixture(boundary, index, bundle_seed, layouts, name, override, memo);
    if (built.fixture) scenario.fixtures.push_back(std::move(*built.fixture));
    per_site.push_back(std::move(built.expectations));
    for (auto& note : built.notes) unresolved.push_back(std::move(note));
  }
  std::unordered_set<std::string_view> supplied;
  if (override) {
    for (const BoundaryFixture& fixture : scenario.fixtures) {
      for (const FieldSpecPtr& layout_field : fixture.layout) {
        if (layout_field) supplied.insert(layout_field->qualified_name);
      }
    }
  }
  // A planned scenario expects calls only where the arms it takes surely
  // lead. A mock answers a boundary id, whichever of its sites calls: an id
  // whose every site lies in an arm the run never takes is called 0 times;
  // one with a site under an arm the run leaves open gets no count at all,
  // as any count would be a guess.
  // The happy path takes no arm: a site under one may or may not run.
  const bool follows_path = memo && memo->paths.sites.size() == report.boundaries.size();
  // A READ is counted by its rows unless its place shows a single call.
  auto counts_rows = [&](std::size_t i) {
    if (report.boundaries[i].ref.category != data::BoundaryCategory::READ) return false;
    return !follows_path || !memo->paths.sites[i] || memo->paths.sites[i]->counts_rows;
  };
  std::vector<SiteReach> reach(report.boundaries.size(), SiteReach::Sure);
  if (follows_path) {
    const auto pinned = override ? pinned_arms(*override, memo->paths, supplied)
                                 : std::map<std::string, std::string>{};
    // Fewer records than the plan counted on: a loop it took as entered
    // (a priming READ meeting no end) may not run.
    bool fewer_rows = false;
    if (override && memo->paths.rows_assumed) {
      for (const auto& s : override->sequence_constraints)
        fewer_rows = fewer_rows || (s.length && *s.length < options.rows);
    }
    for (std::size_t i = 0; i < reach.size(); ++i) {
      if (const auto& site = memo->paths.sites[i]) reach[i] = reach_of(*site, pinned);
      if (fewer_rows && reach[i] == SiteReach::Sure && !counts_rows(i))
        reach[i] = SiteReach::Unknown;
    }
  }
  // An id read in a loop to the end of its file is counted by its rows at
  // every site; a READ anywhere else calls once, as any other site does.
  std::unordered_set<std::string> by_rows;
  for (std::size_t i = 0; i < per_site.size(); ++i)
    if (counts_rows(i)) by_rows.insert(boundary_id(report.boundaries[i].ref));
  for (std::size_t i = 0; i < per_site.size(); ++i) {
    if (report.boundaries[i].ref.category != data::BoundaryCategory::READ ||
        by_rows.count(boundary_id(report.boundaries[i].ref)))
      continue;
    for (auto& e : per_site[i])
      if (e.kind == "call_count") e.value = std::int64_t{1};
  }
  std::unordered_map<std::string, SiteReach> by_id;  // Never, unless some site is Sure or Unknown
  for (std::size_t i = 0; i < reach.size(); ++i) {
    SiteReach& id =
        by_id.emplace(boundary_id(report.boundaries[i].ref), SiteReach::Never).first->second;
    if (reach[i] == SiteReach::Unknown || (reach[i] == SiteReach::Sure && id == SiteReach::Never))
      id = reach[i];
  }
  // A mock counts the calls of its id from every site: sites that each
  // surely call once add up (two OPENs of one file are 2), the first of
  // them saying so for all. Counts of rows (a READ in a loop to the end of
  // its file) stay per site.
  auto is_count = [](const Expectation& e, std::int64_t times) {
    if (e.kind != "call_count" || !e.value) return false;
    const auto* n = std::get_if<std::int64_t>(&*e.value);
    return n && (times < 0 || *n == times);
  };
  std::unordered_map<std::string, std::pair<std::int64_t, bool>> once;  // sites, all single calls
  for (std::size_t i = 0; i < per_site.size(); ++i) {
    if (reach[i] != SiteReach::Sure || by_rows.count(boundary_id(report.boundaries[i].ref)))
      continue;
    for (const auto& e : per_site[i]) {
      if (!is_count(e, -1)) continue;
      auto& [sites, single] = once.try_emplace(e.ref, 0, true).first->second;
      ++sites;
      single = single && is_count(e, 1);
    }
  }
  std::unordered_set<std::string> counted;
  for (std::size_t i = 0; i < per_site.size(); ++i) {
    for (auto& e : per_site[i]) {
      if (e.kind == "call_count") {
        const SiteReach id = by_id[e.ref];
        if (id == SiteReach::Unknown || (id == SiteReach::Sure && reach[i] == SiteReach::Never))
          continue;
        if (id == SiteReach::Never) e.value = std::int64_t{0};
        if (const auto sum = once.find(e.ref); id == SiteReach::Sure && sum != once.end() &&
                                               sum->second.second && sum->second.first > 1) {
          if (!counted.insert(e.ref).second) continue;
          e.value = sum->second.first;
        }
      }
      scenario.expectations.push_back(std::move(e));
    }
  }
  if (override) {
    // A witness no fixture supplies (a WORKING-STORAGE field the program
    // sets itself, or no input fills) steers nothing: the arm it was solved
    // for is unconstrained, and strict mode refuses the bundle.
    for (const auto& [field, value] : override->witnesses) {
      if (supplied.count(field)) continue;
      scenario.unconstrained.push_back(field);
      unresolved.push_back(support::py_repr(name) + ": witness " + field + " = " +
                           support::py_repr(value) +
                           " is supplied by no fixture; its arm is unconstrained");
    }
    // A text the scenario pins where its path reads the bytes as a number
    // of another view: the run reads no valid number there (IBM stops on
    // letters in a packed field).
    for (const auto& read : override->read_views) {
      const std::string* value = ordered_get(override->witnesses, read.first_name);
      if (!value || !read.view) continue;
      const data::FieldSpec* first = nullptr;
      for (const BoundaryFixture& fixture : scenario.fixtures)
        for (const FieldSpecPtr& field : fixture.layout)
          if (field && field->qualified_name == read.first_name) first = field.get();
      if (!first || view_holds(*value, first->size, *read.view, static_cast<ViewBytes>(read.bytes)))
        continue;
      unresolved.push_back(support::py_repr(name) + ": witness " + read.first_name + " = " +
                           support::py_repr(*value) + " is no valid number of " +
                           read.view->qualified_name + ", which the scenario's path reads");
    }
    // A status the scenario pins but no fixture reports would leave a
    // fixture that looks normal under an error scenario's name.
    for (const auto& [id, code] : override->status_overrides) {
      bool carried = false;
      for (const BoundaryFixture& fixture : scenario.fixtures) {
        if (boundary_id(fixture.ref) == id && fixture.status.size() == 1 &&
            fixture.status.front().second == code) {
          carried = true;
          break;
        }
      }
      if (!carried) {
        unresolved.push_back(id + ": status override " + code + " of scenario " +
                             support::py_repr(name) + " is carried by no fixture");
      }
    }
  }
  if (!fold_lookup) {
    for (auto& e : _tier2_expectations(ast, index, scenario))
      scenario.expectations.push_back(std::move(e));
    return scenario;
  }
  // The fold walks the whole program: scenarios that seed it alike (their
  // fixtures all of several rows, say) share one walk.
  auto* memo_lookup = dynamic_cast<MemoFieldLookup*>(fold_lookup);
  std::vector<std::pair<std::string, std::string>> seeds = fold_seeds(scenario);
  if (memo) {
    if (const auto kept = memo->folds.find(seeds); kept != memo->folds.end()) {
      for (const Expectation& e : kept->second) scenario.expectations.push_back(e);
      return scenario;
    }
  }
  bool complete = false;
  std::vector<Expectation> folded = folded_expectations(
      ast, *fold_lookup, seeds, memo_lookup ? &memo_lookup->fold_memo : nullptr, &complete);
  if (memo && complete) {
    constexpr std::size_t kKeptFolds = 64;
    if (memo->folds.size() >= kKeptFolds) memo->folds.clear();
    memo->folds.emplace(std::move(seeds), folded);
  }
  for (auto& e : folded) scenario.expectations.push_back(std::move(e));
  return scenario;
}

namespace {

data::CoverageSummary boundary_coverage(const data::BoundaryReport& report) {
  std::int64_t with_notes = 0;
  for (const Boundary& boundary : report.boundaries) {
    if (!boundary.unresolved.empty()) ++with_notes;
  }
  const auto total = static_cast<std::int64_t>(report.boundaries.size());
  return data::CoverageSummary{total, total - with_notes, with_notes};
}

// Where each site of the report stands, from the program's constraints
// (worked out for runs whose input files hand out `rows` records each);
// `plan`, when given, plans the scenarios from the same constraints and
// flow before they are dropped.
SitePaths site_paths(
    const models::CobolProgram& ast, data::ProgramLayoutIndex& index,
    const data::BoundaryReport& report, std::int64_t rows,
    const std::function<void(const analysis::ConstraintReport&,
                             const analysis::program_flow::ProgramFlowReport&)>& plan) {
  data::LayoutConstraintLookup lookup(index);
  analysis::ConstraintBoundaries sites;
  sites.rows = rows;
  for (const Boundary& boundary : report.boundaries) {
    sites.boundaries.push_back(
        {boundary.ref.category, boundary.ref.key, boundary.ref.paragraph, boundary.ref.line});
  }
  const auto flow = analysis::program_flow::ProgramFlowAnalyzer().analyze(ast);
  const analysis::ConstraintReport constraints =
      analysis::ConstraintExtractor().extract(ast, lookup, &sites, &flow);
  if (plan) plan(constraints, flow);
  std::optional<analysis::WrittenFieldScan> scan;
  if (analysis::FieldLookup* writes = lookup.write_lookup()) scan.emplace(ast, *writes);
  const ReadLoops loops = ReadLoops::of(ast);
  return SitePaths::of(report, constraints, scan ? &*scan : nullptr, &loops);
}

// With no rows for the input files, the fields of their records that no
// other fixture lays out (a CALL argument, an ACCEPT target): no witness
// reaches them.
std::set<std::string> rowless_fields(const data::BoundaryReport& report,
                                     data::ProgramLayoutIndex& index,
                                     const data::DataGeneratorOptions& options) {
  std::set<std::string> read;
  std::set<std::string> other;
  if (options.rows > 0) return read;
  for (const Boundary& boundary : report.boundaries) {
    std::vector<std::string> names = boundary.record_names;
    for (const data::CallArg& arg : boundary.call_args) names.push_back(arg.name);
    const bool rowless = data::_is_in_file_category(boundary.ref.category);
    for (const std::string& name : names) {
      std::vector<FieldSpecPtr> fields;
      if (const data::ResolvedField* resolved = index.resolve(name)) {
        if (resolved->field_def) fields.push_back(resolved->field_def);
      } else if (const models::CobolDataItem* record = index.record_named(name)) {
        fields = fixture_record_fields(*record, index.ast.get(), options);
      }
      for (const FieldSpecPtr& layout_field : fields)
        (rowless ? read : other).insert(layout_field->qualified_name);
    }
  }
  for (const std::string& name : other) read.erase(name);
  return read;
}

// The fields of the REDEFINES views of the records the fixtures lay out
// that no fixture column carries (`options` may leave such views out; a
// record that redefines a whole record, or shares its FD, is never laid out
// with it): the rows fill their bytes through the view they redefine.
std::set<std::string> uncarried_views(const data::BoundaryReport& report,
                                      data::ProgramLayoutIndex& index,
                                      const data::DataGeneratorOptions& options) {
  std::set<std::string> out;
  data::DataGeneratorOptions every_view = options;
  every_view.include_redefines = true;
  std::set<std::string> carried;
  std::set<const models::CobolDataItem*> seen;
  // The views of `record` other records give it (01 B REDEFINES A, and the
  // other records of its FD, which share its record area).
  auto redefining = [&](const models::CobolDataItem& record) {
    const Json owner = record.get_metadata("fd_file_name");
    if (owner.is_string())
      for (const models::CobolDataItem* other : index.records_for_file(owner.get<std::string>()))
        if (other && other != &record)
          for (const FieldSpecPtr& field : data::flatten_record(*other, every_view))
            out.insert(field->qualified_name);
    const std::string upper_name = support::upper(record.name);
    for (const auto& [section, records] : index._section_records) {
      for (const models::CobolDataItem* other : records) {
        if (other == &record || !other->redefines ||
            support::upper(std::string(support::strip(*other->redefines))) != upper_name)
          continue;
        for (const FieldSpecPtr& field : data::flatten_record(*other, every_view))
          out.insert(field->qualified_name);
      }
    }
  };
  auto lay_out = [&](const std::string& name) {
    try {
      if (const data::ResolvedField* resolved = index.resolve(name)) {
        if (!resolved->field_def) return;
        carried.insert(resolved->field_def->qualified_name);
        // An elementary record is laid out as itself.
        if (resolved->record && resolved->field_def->path.size() == 1 &&
            seen.insert(resolved->record).second)
          redefining(*resolved->record);
        return;
      }
      const models::CobolDataItem* record = index.record_named(name);
      if (!record || !seen.insert(record).second) return;
      for (const FieldSpecPtr& field : fixture_record_fields(*record, index.ast.get(), options))
        carried.insert(field->qualified_name);
      for (const FieldSpecPtr& field : data::flatten_record(*record, every_view))
        out.insert(field->qualified_name);
      redefining(*record);
    } catch (const data::CopybookLayoutError&) {
      // Too many fields to lay out: the fixture builder reports it; the
      // record's views are left as they are.
    }
  };
  for (const Boundary& boundary : report.boundaries) {
    if (boundary.direction == data::kDirectionStatus || boundary.direction == data::kDirectionOut)
      continue;
    if (is_call(boundary.ref)) {
      for (const data::CallArg& arg : boundary.call_args) {
        if (arg.direction == data::kDirectionIn || arg.direction == data::kDirectionBoth)
          lay_out(arg.name);
      }
      continue;
    }
    for (const std::string& name : boundary.record_names) lay_out(name);
  }
  for (const std::string& name : carried) out.erase(name);
  return out;
}

}  // namespace

data::FixtureBundle ProgramFixtureGenerator::generate(const models::CobolProgram& ast,
                                                      data::ProgramLayoutIndex& index,
                                                      const data::BoundaryReport& report,
                                                      std::optional<std::int64_t> seed) const {
  return _generate(ast, index, report, "happy", seed, nullptr);
}

data::FixtureBundle ProgramFixtureGenerator::generate_with_scenarios(
    const models::CobolProgram& ast, data::ProgramLayoutIndex& index,
    const data::BoundaryReport& report, const std::string& mode,
    std::optional<std::int64_t> seed) const {
  return _generate(ast, index, report, mode, seed, nullptr);
}

data::FixtureBundle ProgramFixtureGenerator::generate_with_scenarios(
    const models::CobolProgram& ast, data::ProgramLayoutIndex& index,
    const data::BoundaryReport& report, const std::string& mode, std::optional<std::int64_t> seed,
    const ScenarioSink& sink) const {
  return _generate(ast, index, report, mode, seed, &sink);
}

data::FixtureBundle ProgramFixtureGenerator::_generate(const models::CobolProgram& ast,
                                                       data::ProgramLayoutIndex& index,
                                                       const data::BoundaryReport& report,
                                                       const std::string& mode,
                                                       std::optional<std::int64_t> seed,
                                                       const ScenarioSink* sink) const {
  bool known = false;
  for (const char* m : _SCENARIO_MODES) known = known || mode == m;
  if (!known) {
    throw ScenarioModeError("unknown scenario mode: " + support::py_repr(mode) +
                            " (expected one of ('happy', 'branches', 'all'))");
  }
  const std::int64_t bundle_seed = seed ? *seed : support::draw_default_seed();
  data::FixtureBundle bundle(ast.program_name, bundle_seed);
  bundle.unresolved = report.unresolved;
  auto take = [&](data::Scenario&& scenario) {
    if (sink)
      (*sink)(bundle, std::move(scenario));
    else
      bundle.scenarios.push_back(std::move(scenario));
  };
  if (mode == "happy") {
    BundleMemo memo(index.ast.get());
    memo.paths = site_paths(ast, index, report, options.rows, nullptr);
    take(_build_scenario(ast, index, report, bundle_seed, _SCENARIO_NAME, _HAPPY_INTENT, nullptr,
                         bundle.layouts, bundle.unresolved, nullptr, &memo));
    bundle.coverage = boundary_coverage(report);
    return bundle;
  }

  // Every scenario asks which READs loop, what each record lays out and
  // where each site stands.
  BundleMemo memo(index.ast.get());
  // The constraints and the flow serve the plan alone: they are gone
  // before the scenarios' fixtures fill the memory.
  data::ScenarioPlan plan;
  memo.paths = site_paths(
      ast, index, report, options.rows,
      [&](const analysis::ConstraintReport& constraints,
          const analysis::program_flow::ProgramFlowReport& flow) {
        const std::set<std::string> views = uncarried_views(report, index, options);
        const std::set<std::string> rowless = rowless_fields(report, index, options);
        plan = data::ScenarioPlanner().plan(constraints, flow, &report, mode, &views, &rowless);
        plan_read_views(plan.scenarios, report, index, options, constraints);
      });

  append_plan_notes(plan, bundle.unresolved);
  MemoFieldLookup fold_lookup(index);
  if (!sink) bundle.scenarios.reserve(plan.scenarios.size());
  for (PlannedScenario& planned : plan.scenarios) {
    take(_build_scenario(ast, index, report, bundle_seed, planned.name, planned.intent, &planned,
                         bundle.layouts, bundle.unresolved, &fold_lookup, &memo));
    planned = PlannedScenario{};  // built: its constraints and witnesses are not read again
  }
  bundle.coverage = boundary_coverage(report);
  bundle.scenario_coverage = plan.coverage.to_dict();
  return bundle;
}

// --- Analysis -------------------------------------------------------------------------------

FixtureAnalysis ProgramFixtureGenerator::analyze_from_file(
    const std::filesystem::path& path,
    const std::optional<std::vector<std::string>>& copybook_paths,
    const std::optional<std::vector<std::string>>& callee_paths) const {
  std::shared_ptr<data::ProgramLayoutIndex> index =
      data::ProgramLayoutIndex::from_file(path, copybook_paths, true);
  std::shared_ptr<models::CobolProgram> program = index->ast;
  const CalleeMaps callees = _resolve_callees(*program, callee_paths);
  data::BoundaryReport report = data::BoundaryInventoryAnalyzer().analyze(
      *program, *index, callees.index_pointers(), callees.asts);
  return FixtureAnalysis{std::move(program), std::move(index), std::move(report)};
}

FixtureAnalysis ProgramFixtureGenerator::analyze_program(
    std::shared_ptr<models::CobolProgram> program,
    const std::optional<std::vector<std::string>>& callee_paths) const {
  std::shared_ptr<data::ProgramLayoutIndex> index = data::ProgramLayoutIndex::build(program);
  const CalleeMaps callees = _resolve_callees(*program, callee_paths);
  data::BoundaryReport report = data::BoundaryInventoryAnalyzer().analyze(
      *program, *index, callees.index_pointers(), callees.asts);
  return FixtureAnalysis{std::move(program), std::move(index), std::move(report)};
}

data::FixtureBundle ProgramFixtureGenerator::generate_from_file(
    const std::filesystem::path& path,
    const std::optional<std::vector<std::string>>& copybook_paths,
    const std::optional<std::vector<std::string>>& callee_paths,
    std::optional<std::int64_t> seed) const {
  FixtureAnalysis analysis = analyze_from_file(path, copybook_paths, callee_paths);
  return generate(*analysis.ast, *analysis.index, analysis.report, seed);
}

data::FixtureBundle ProgramFixtureGenerator::generate_with_scenarios_from_file(
    const std::filesystem::path& path,
    const std::optional<std::vector<std::string>>& copybook_paths,
    const std::optional<std::vector<std::string>>& callee_paths, const std::string& mode,
    std::optional<std::int64_t> seed) const {
  FixtureAnalysis analysis = analyze_from_file(path, copybook_paths, callee_paths);
  return generate_with_scenarios(*analysis.ast, *analysis.index, analysis.report, mode, seed);
}

// --- Boundary fixtures ----------------------------------------------------------------------

FixtureBuild ProgramFixtureGenerator::_build_fixture(
    const Boundary& boundary, data::ProgramLayoutIndex& index, std::int64_t bundle_seed,
    data::LayoutMap& layouts, const std::string& scenario_name, const PlannedScenario* override,
    BundleMemo* memo) const {
  const data::BoundaryRef& ref = boundary.ref;
  support::SeededRandom rng(static_cast<std::uint64_t>(
      _sub_seed(bundle_seed, scenario_name, category_name(ref), ref.key)));
  data::ValueFactory factory(rng, options);
  if (is_call(ref)) return _build_call_fixture(boundary, index, factory, layouts, override, memo);

  FixtureBuild out;
  out.notes = boundary.unresolved;
  if (boundary.direction == data::kDirectionStatus) {
    BoundaryFixture fixture(ref, boundary.direction);
    fixture.status = _status_dict(boundary, index, override);
    out.fixture = std::move(fixture);
    out.expectations.push_back(_call_count_expectation(ref, 1));
    return out;
  }
  if (boundary.direction == data::kDirectionOut) {
    out.expectations.emplace_back("stub", boundary_id(ref), std::nullopt,
                                  std::string(kOutStubNote));
    return out;
  }

  const MemoColumns columns = _memo_fields(boundary.record_names, index, factory, memo);
  const std::vector<FieldSpecPtr>& fields = columns.fields;
  bool has_terminal_invocation = false;
  if (fields.empty()) {
    if (!boundary.record_names.empty()) {
      out.notes.push_back(category_name(ref) + " " + ref.key +
                          ": no generatable fields in resolved layout");
    }
  } else {
    const std::int64_t rows_count = _sequence_length(boundary, override, options.rows);
    BoundaryFixture fixture(ref, boundary.direction);
    // Every scenario's rows stay in the bundle until it is written: no slack.
    if (rows_count > 0)
      fixture.sequence.reserve(static_cast<std::size_t>(std::min(rows_count, kMaxRows)));
    const std::vector<data::DependingLink> links = _depending_links(fields, index);
    for (std::int64_t row = 0; row < rows_count; ++row)
      fixture.sequence.push_back(
          _row_cells(fields, columns.hints, links, index, factory, row, override));
    _register_layout(layouts, boundary, fields);
    bool keyed = false;
    for (const data::BoundaryHandler handler : boundary.handlers) {
      has_terminal_invocation = has_terminal_invocation || handler == data::BoundaryHandler::AT_END;
      keyed = keyed || handler == data::BoundaryHandler::INVALID_KEY;
    }
    // A sequential READ loop without AT END tells end of file by its FILE
    // STATUS alone: after the rows the program reads once more and sees
    // "10" (a read by key has no end of file; an indexed or relative file
    // read in sequential access, the default, ends as a sequential one).
    if (!has_terminal_invocation && !keyed && ref.category == data::BoundaryCategory::READ &&
        boundary.status_field && index.ast &&
        (memo ? memo->loops.repeats(ref) : ReadLoops::of(*index.ast).repeats(ref))) {
      const data::FileFacts* facts = index.file_facts(support::upper(ref.key));
      auto word = [](const std::optional<std::string>& text) {
        return text ? support::ascii_upper(std::string(support::strip(*text))) : std::string();
      };
      const std::string access = facts ? word(facts->access_mode) : std::string();
      has_terminal_invocation = access.empty() || access == "SEQUENTIAL";
    }
    // An input file with no rows ends on its first READ: a program that
    // tells end of file only by its FILE STATUS sees "10" there.
    const bool ends_at_once = rows_count == 0 && data::_is_in_file_category(ref.category);
    const std::optional<std::string> status_field = _resolve_status_field(boundary, index);
    if (ends_at_once && status_field) has_terminal_invocation = true;
    if (has_terminal_invocation && status_field) {
      fixture.terminal = TextMap{{*status_field, "10"}};
    }
    fixture.layout = fields;
    fixture.status = _status_dict(boundary, index, override);
    if (ends_at_once && status_field &&
        !(override && ordered_get(override->status_overrides, boundary_id(ref)))) {
      fixture.status = TextMap{{*status_field, "10"}};
    }
    fixture.unresolved = boundary.unresolved;
    out.fixture = std::move(fixture);
  }
  if (out.fixture) {
    const auto times =
        static_cast<std::int64_t>(out.fixture->sequence.size()) + (has_terminal_invocation ? 1 : 0);
    out.expectations.push_back(_call_count_expectation(ref, times));
  }
  if (boundary.direction == data::kDirectionBoth) {
    out.expectations.emplace_back("stub", boundary_id(ref), std::nullopt,
                                  std::string(kBothStubNote));
  }
  return out;
}

FixtureBuild ProgramFixtureGenerator::_build_call_fixture(
    const Boundary& boundary, data::ProgramLayoutIndex& index, data::ValueFactory& factory,
    data::LayoutMap& layouts, const PlannedScenario* override, BundleMemo* memo) const {
  const data::BoundaryRef& ref = boundary.ref;
  FixtureBuild out;
  out.notes = boundary.unresolved;
  std::vector<Expectation> stubs;
  std::vector<FieldSpecPtr> fields;
  // One column set across the arguments: two arguments never share a cell.
  FixtureColumns columns;
  for (const data::CallArg& arg : boundary.call_args) {
    const std::vector<FieldSpecPtr> arg_fields =
        _memo_fields({arg.name}, index, factory, memo).fields;
    if (arg_fields.empty()) {
      out.notes.push_back(category_name(ref) + " " + ref.key + ": argument " + arg.name +
                          " not resolvable in layout index");
      continue;
    }
    if (arg.direction == data::kDirectionIn || arg.direction == data::kDirectionBoth) {
      for (const FieldSpecPtr& layout_field : arg_fields) {
        if (FieldSpecPtr laid_out = columns.add(layout_field))
          fields.push_back(std::move(laid_out));
      }
    }
    if (arg.direction == data::kDirectionOut) {
      stubs.emplace_back("stub", arg.name, std::nullopt,
                         "value supplied by the program under test, not mock-generated "
                         "(provenance=" +
                             arg.provenance + ")");
    } else if (arg.direction == data::kDirectionBoth) {
      stubs.emplace_back("stub", arg.name, std::nullopt,
                         "bidirectional: the OUT aspect (value the caller supplies) is not "
                         "asserted in v1 (provenance=" +
                             arg.provenance + ")");
    }
  }
  if (fields.empty()) {
    out.expectations = std::move(stubs);
    return out;
  }
  // A column renamed apart from another argument's has hints of its own.
  std::vector<data::ValueFactory::NameHints> hints;
  hints.reserve(fields.size());
  for (const FieldSpecPtr& layout_field : fields)
    hints.push_back(factory.name_hints(*layout_field));
  TextMap row =
      _row_cells(fields, hints, _depending_links(fields, index), index, factory, 0, override);
  _register_layout(layouts, boundary, fields);
  BoundaryFixture fixture(ref, boundary.direction);
  fixture.layout = fields;
  fixture.sequence.push_back(std::move(row));
  fixture.unresolved = boundary.unresolved;
  out.fixture = std::move(fixture);
  out.expectations.push_back(_call_count_expectation(ref, 1));
  for (auto& stub : stubs) out.expectations.push_back(std::move(stub));
  return out;
}

std::int64_t ProgramFixtureGenerator::_sequence_length(const Boundary& boundary,
                                                       const PlannedScenario* override,
                                                       std::int64_t default_rows) {
  if (override) {
    for (const auto& constraint : override->sequence_constraints) {
      if (constraint.boundary.category == boundary.ref.category &&
          constraint.boundary.key == boundary.ref.key && constraint.length) {
        return *constraint.length;
      }
    }
  }
  return boundary.ref.category == data::BoundaryCategory::READ ? default_rows : 1;
}

std::vector<data::DependingLink> ProgramFixtureGenerator::_depending_links(
    const std::vector<FieldSpecPtr>& fields, data::ProgramLayoutIndex& index) {
  if (index.depending_tables().empty()) return {};
  return data::depending_links(fields);
}

TextMap ProgramFixtureGenerator::_row_cells(const std::vector<FieldSpecPtr>& fields,
                                            const std::vector<data::ValueFactory::NameHints>& hints,
                                            const std::vector<data::DependingLink>& links,
                                            data::ProgramLayoutIndex& index,
                                            data::ValueFactory& factory, std::int64_t row,
                                            const PlannedScenario* override) {
  const std::vector<data::DependingOccurrence>& tables = index.depending_tables();
  std::vector<std::string> values;
  values.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& layout_field = *fields[i];
    const std::string* witness =
        override ? ordered_get(override->witnesses, layout_field.qualified_name) : nullptr;
    if (!witness && override && !override->read_views.empty()) {
      // The bytes this scenario's path reads as a number hold one.
      const auto view = std::find_if(
          override->read_views.begin(), override->read_views.end(),
          [&](const auto& entry) { return entry.first_name == layout_field.qualified_name; });
      const FieldSpec* numeric_view =
          view != override->read_views.end() ? view->view.get() : nullptr;
      if (numeric_view) {
        const auto bytes = static_cast<ViewBytes>(view->bytes);
        const std::string* pinned = ordered_get(override->witnesses, numeric_view->qualified_name);
        // A negative value pinned on a view of bare digits has no sign-free
        // digits: the cell stays as drawn for the field. A drawn one gives
        // its digits.
        if (!(bytes == ViewBytes::Zoned && pinned && !pinned->empty() && pinned->front() == '-')) {
          const FieldSpec& numeric = *numeric_view;
          values.push_back(view_cell_text(
              pinned ? *pinned : factory.value_for(numeric, row, factory.name_hints(numeric)),
              numeric, bytes));
          continue;
        }
      }
    }
    values.push_back(witness ? *witness : factory.value_for(layout_field, row, hints[i]));
    if (witness || tables.empty()) continue;
    if (const auto bounds = data::depending_bounds(layout_field, tables))
      values.back() = data::fit_count(values.back(), *bounds, layout_field);
  }
  data::blank_past_counts(links, values);
  // The columns of a fixture are distinct (FixtureColumns): no cell
  // replaces another.
  TextMap cells;
  cells.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i)
    cells.emplace_back(fields[i]->column, std::move(values[i]));
  return cells;
}

std::vector<FieldSpecPtr> ProgramFixtureGenerator::_fields_for_names(
    const std::vector<std::string>& names, data::ProgramLayoutIndex& index) const {
  std::vector<FieldSpecPtr> out;
  FixtureColumns columns;
  for (const std::string& name : names) {
    for (const FieldSpecPtr& layout_field : _fields_for_name(name, index)) {
      if (FieldSpecPtr laid_out = columns.add(layout_field)) out.push_back(std::move(laid_out));
    }
  }
  return out;
}

MemoColumns ProgramFixtureGenerator::_memo_fields(const std::vector<std::string>& names,
                                                  data::ProgramLayoutIndex& index,
                                                  const data::ValueFactory& factory,
                                                  BundleMemo* memo) const {
  // Hints depend on the field and the options alone, never on a draw.
  auto make = [&] {
    MemoColumns out;
    out.fields = _fields_for_names(names, index);
    out.hints.reserve(out.fields.size());
    for (const FieldSpecPtr& layout_field : out.fields)
      out.hints.push_back(factory.name_hints(*layout_field));
    return out;
  };
  if (!memo) return make();
  auto it = memo->fields.find(names);
  if (it == memo->fields.end()) it = memo->fields.emplace(names, make()).first;
  return it->second;
}

std::vector<FieldSpecPtr> ProgramFixtureGenerator::_fields_for_name(
    const std::string& name, data::ProgramLayoutIndex& index) const {
  if (const data::ResolvedField* resolved = index.resolve(name)) {
    if (resolved->field_def) return {resolved->field_def};
    return {};
  }
  if (const models::CobolDataItem* record = index.record_named(name)) {
    return fixture_record_fields(*record, index.ast.get(), options);
  }
  return {};
}

void ProgramFixtureGenerator::_register_layout(data::LayoutMap& layouts, const Boundary& boundary,
                                               const std::vector<FieldSpecPtr>& fields) {
  const std::string& name =
      boundary.record_names.empty() ? boundary.ref.key : boundary.record_names.front();
  for (const auto& entry : layouts) {
    if (entry.first == name) return;
  }
  layouts.emplace_back(name, fields);
}

std::optional<std::string> ProgramFixtureGenerator::_resolve_status_field(
    const Boundary& boundary, data::ProgramLayoutIndex& index) {
  if (boundary.ref.category == data::BoundaryCategory::SQL) return std::string("SQLCODE");
  if (boundary.status_field && !boundary.status_field->empty()) return boundary.status_field;
  if (const data::FileFacts* facts = index.file_facts(boundary.ref.key)) {
    return facts->file_status_field;
  }
  return std::nullopt;
}

TextMap ProgramFixtureGenerator::_status_dict(const Boundary& boundary,
                                              data::ProgramLayoutIndex& index,
                                              const PlannedScenario* override) {
  const std::optional<std::string> field = _resolve_status_field(boundary, index);
  if (!field) return {};
  std::string status = boundary.ref.category == data::BoundaryCategory::SQL ? "0" : "00";
  if (override) {
    if (const std::string* pinned =
            ordered_get(override->status_overrides, boundary_id(boundary.ref))) {
      status = *pinned;
    }
  }
  return TextMap{{*field, std::move(status)}};
}

// --- Callees --------------------------------------------------------------------------------

CalleeMaps ProgramFixtureGenerator::_resolve_callees(
    const models::CobolProgram& ast,
    const std::optional<std::vector<std::string>>& callee_paths) const {
  CalleeMaps out;
  for (const auto& contained : ast.contained_programs) {
    if (!contained) continue;
    const std::string key = support::upper(contained->program_name);
    if (key.empty()) continue;
    out.asts[key] = contained;
    out.indexes[key] = data::ProgramLayoutIndex::build(contained);
  }
  if (!callee_paths || callee_paths->empty()) return out;

  std::set<std::string> keys;
  for (const auto& statement : ast.get_all_statements()) {
    const auto* call = dynamic_cast<const models::statements::CallStatement*>(statement.get());
    if (!call || call->is_dynamic() || !call->called_program || call->called_program->empty()) {
      continue;
    }
    keys.insert(_callee_key(*call->called_program));
  }
  for (const std::string& key : keys) {
    if (key.empty() || out.asts.count(key)) continue;
    const std::optional<std::filesystem::path> file = _find_callee_file(key, *callee_paths);
    if (!file) continue;
    std::shared_ptr<data::ProgramLayoutIndex> index;
    try {
      index = data::ProgramLayoutIndex::from_file(*file);
    } catch (const data::ProgramLayoutError&) {
      continue;  // not a regular file, or no program: the inventory's other rules decide
    }
    out.asts[key] = index->ast;
    out.indexes[key] = std::move(index);
  }
  return out;
}

std::optional<std::filesystem::path> ProgramFixtureGenerator::_find_callee_file(
    const std::string& name, const std::vector<std::string>& callee_paths) {
  const std::string candidates[] = {name, support::lower(name)};
  for (const std::string& directory : callee_paths) {
    // The entry names as listed; the file is found by name, never by a
    // path built from the called name.
    std::set<std::string> entries;
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec);
    if (ec) continue;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      entries.insert(it->path().filename().string());
    }
    if (ec) continue;
    for (const std::string& candidate : candidates) {
      for (const char* suffix : _CALLEE_EXTENSIONS) {
        const auto hit = entries.find(candidate + suffix);
        if (hit != entries.end()) return std::filesystem::path(directory) / *hit;
      }
    }
  }
  return std::nullopt;
}

// --- Expectations ---------------------------------------------------------------------------

std::vector<Expectation> ProgramFixtureGenerator::_tier2_expectations(
    const models::CobolProgram& ast, data::ProgramLayoutIndex& index,
    const data::Scenario& scenario) {
  data::IndexFieldLookup lookup(index);
  return folded_expectations(ast, lookup, fold_seeds(scenario));
}

std::optional<std::string> ProgramFixtureGenerator::_entry_paragraph(
    const models::CobolProgram& ast) {
  const auto division = ast.get_division("PROCEDURE");
  if (!division) return std::nullopt;
  // Statements before the first paragraph header form a procedure of their
  // own, where the run starts: at division level the implicit paragraph,
  // named by the empty text; in a section, the section itself. Declarative
  // sections and the parser's empty DECLARATIVES marker are no entry.
  auto pick =
      [](const std::vector<std::shared_ptr<models::CobolParagraph>>& paragraphs,
         const std::optional<std::string>& section) -> std::optional<std::optional<std::string>> {
    for (const auto& paragraph : paragraphs) {
      if (!paragraph) continue;
      const std::string name = support::upper(paragraph->paragraph_name);
      if (name == "DECLARATIVES" && paragraph->statements.empty()) continue;
      if (!name.empty()) return paragraph->paragraph_name;
      if (!paragraph->statements.empty()) return section ? *section : std::string();
    }
    return std::nullopt;
  };
  if (auto found = pick(division->paragraphs, std::nullopt)) return *found;
  for (const auto& node : division->sections()) {
    const auto* section = dynamic_cast<const models::CobolSection*>(node.get());
    if (!section) continue;
    bool declarative = false;
    for (const auto& paragraph : section->paragraphs) {
      for (const auto& statement : paragraph->statements) {
        declarative = declarative || statement->class_name() == "UseStatement";
      }
    }
    if (declarative) continue;
    if (auto found = pick(section->paragraphs, section->section_name())) return *found;
  }
  return std::nullopt;
}

}  // namespace korvane::generators
