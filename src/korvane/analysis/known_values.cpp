/*
 * Works out which fields of a COBOL program hold a known value when the run ends, by walking the
 * entry paragraph's statements symbolically rather than running them. ConstantFolder::fold seeds
 * an environment keyed by qualified field name, and the walk updates it statement by statement.
 * Whatever cannot be computed exactly is forgotten, so a missing entry means "unknown". Branches,
 * loops and handler bodies are not executed; the fields they could write are forgotten instead.
 * The paragraph tables have to be built before the walk, because PERFORM looks up its targets
 * there. The result holds the fields that were displayed or written as records and still have a
 * value at the end.
 */
#include "korvane/analysis/known_values.hpp"

#include <algorithm>
#include <array>
#include <climits>

#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/statements/arithmetic.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "korvane/models/statements/expressions.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

using models::ASTNode;
using models::CobolParagraph;
using models::statements::CobolStatement;
using models::statements::NodePtr;
using models::statements::StatementList;
using support::Decimal;
namespace st = models::statements;

FieldLookup::~FieldLookup() = default;

// The "known" key is present even when nothing was found, while "notes" appears only when there is
// a note, so readers of the JSON must treat it as optional.
Json ConstantFoldResult::to_dict() const {
  Json out = Json::object();
  Json k = Json::object();
  for (const auto& [name, value] : known) k[name] = value;
  out["known"] = std::move(k);
  if (!notes.empty()) out["notes"] = notes;
  return out;
}

// --- Value layer -------------------------------------------------------------------------

bool _is_numeric_literal(std::string_view t) {
  // Scans one optional sign, at least one digit, then an optional point with at least one digit
  // after it. "-12.50" passes; "5.", ".5" and "+" do not.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t digits_start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == digits_start) return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    const std::size_t frac_start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == frac_start) return false;
  }
  // Anything left over, such as a trailing letter or a second point, makes the token a name or
  // text rather than a number.
  return i == t.size();
}

// The length test stops a lone quote character from matching itself as both opening and closing
// quote.
bool _is_quoted_literal(std::string_view t) {
  return t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front();
}

// Names that are empty or made up only of spaces and periods stop here and do not reach the index.
// No result covers both a blank name and one the index cannot pin to a field.
std::optional<FoldField> _safe_resolve(FieldLookup& index, const std::optional<std::string>& name) {
  if (!name || name->empty()) return std::nullopt;
  if (support::strip_chars(*name, " .").empty()) return std::nullopt;
  return index.resolve(*name);
}

// Tells whether the field can hold the value without losing a digit or the sign. With two integer
// digits and one decimal, 12.50 normalizes to 12.5 (exponent -1, adjusted 1) and fits; 100 has
// adjusted exponent 2, which is not below 2, so it does not.
bool _fits_exactly(const Decimal& value, const FoldField& field) {
  if (field.category != FoldCategory::Numeric) return false;
  // A negative zero is let through for unsigned fields, since no sign is lost that matters.
  if (value.is_negative() && !value.is_zero() && !field.is_signed) return false;
  // Zero is settled before the digit tests, so its exponent cannot disqualify it.
  if (value.is_zero()) return true;
  const Decimal norm = value.normalized();
  if (norm.exponent() < -field.decimal_digits) return false;
  return norm.adjusted() < field.integer_digits;
}

// Turns the caller's text into a value of the field's category. A numeric field needs text that
// parses as a decimal; a text field takes it unchanged, with no cut to the field size; other
// categories get no seed.
std::optional<KnownValue> _seed_value(const std::string& raw, const FoldField& field) {
  if (field.category == FoldCategory::Numeric) {
    std::optional<Decimal> d = Decimal::from_string(raw);
    if (!d) return std::nullopt;
    return KnownValue(*d);
  }
  if (field.category == FoldCategory::Text) return KnownValue(raw);
  return std::nullopt;
}

// Prints with exactly the field's number of decimals, so 12.5 in a field with two decimals gives
// "12.50". Computed values have already passed _fits_exactly, but seeds have not, so the rounding
// can matter for them: 7.9 in a field without decimals prints as "7".
std::string _render_numeric(const Decimal& value, const FoldField& field) {
  const Decimal magnitude = value.abs();
  const std::string text =
      field.decimal_digits > 0
          ? magnitude.to_fixed(field.decimal_digits, support::Rounding::HalfEven)
          : magnitude.to_fixed(0, support::Rounding::Down);
  // The sign is added by hand because the text was made from the magnitude; a negative zero prints
  // without one.
  return (value.is_negative() && !magnitude.is_zero() ? "-" : "") + text;
}

// Text is returned as stored, without padding to the field size.
std::string _render(const KnownValue& value, const FoldField& field) {
  if (const auto* d = std::get_if<Decimal>(&value)) return _render_numeric(*d, field);
  return std::get<std::string>(value);
}

namespace {

// --- Walk context ------------------------------------------------------------------------

struct Tables {
  // Upper-cased paragraph names in source order. All three members hold the same set of names and
  // must be filled together.
  std::vector<std::string> ordered_names;
  // The pointers are borrowed from the syntax tree, which has to outlive the fold.
  std::map<std::string, const CobolParagraph*> by_name;
  std::map<std::string, std::size_t> position;  // index in ordered_names
};

struct Fold {
  FieldLookup& index;
  // Current values by qualified name. Absence means the value is unknown, so erasing an entry is
  // the cautious answer to any doubt.
  KnownMap env;
  // Kept apart from env because env entries change during the walk, while READ and ACCEPT need the
  // original seed again.
  std::map<std::string, KnownValue> seeds;  // qualified name -> seed value
  // Qualified names of fields that were displayed or written. Names alone are kept; the value
  // reported is the one in env at the end, not the one at the moment of display.
  std::set<std::string> observed;
  // Set when the straight-line walk can go no further. Without final_stop as well, the program may
  // still run on elsewhere, and fold() then forgets everything the procedure could write.
  bool stopped = false;
  bool final_stop = false;  // STOP RUN, GOBACK, EXIT PROGRAM
  Tables tables;
  // Shared by the walk and by poisoning, so both draw on the same allowance.
  std::int64_t budget = 0;
  bool exhausted = false;

  // Spends one step and tells whether work may go on. A budget of 3 allows three steps; the fourth
  // call takes it to -1 and sets exhausted, which stays set.
  bool step() {
    if (exhausted) return false;
    if (--budget < 0) exhausted = true;
    return !exhausted;
  }

  // Forgets every field a write through `name` can change.
  void forget(const std::string& name) {
    if (name.empty() || support::strip_chars(name, " .").empty()) return;
    // Erases through the index rather than by name alone, because fields sharing storage with the
    // written one change with it.
    for (const std::string& q : index.overlapped_fields(name)) env.erase(q);
  }
  void forget_all(const std::vector<std::string>& names) {
    for (const std::string& n : names) forget(n);
  }
  // A field filled from outside: its seed when the caller gave one.
  void refill(const std::string& qualified) {
    // Touches just the one field given. Callers pass the full list of affected fields, so overlays
    // are handled there.
    const auto it = seeds.find(qualified);
    if (it != seeds.end()) {
      env.insert_or_assign(qualified, it->second);
    } else {
      env.erase(qualified);
    }
  }
  // Stores `value` into the field `name` denotes, after forgetting what the
  // write overlays.
  void store(const std::string& name, const FoldField& field, KnownValue value) {
    // Forgetting has to come first: the overlapped fields can include the target itself, and the
    // reverse order would erase the value just stored.
    forget(name);
    env.insert_or_assign(field.qualified_name, std::move(value));
  }
};

// --- Decimal operations: any fault or lost digit gives nothing -------------------------

template <class Op>
std::optional<Decimal> exact(Op op) {
  // Runs one decimal operation and drops the result if it was rounded or raised a DecimalError. A
  // rounded value might differ from what the program itself computes.
  bool inexact = false;
  try {
    Decimal r = op(&inexact);
    if (inexact) return std::nullopt;
    return r;
  } catch (const support::DecimalError&) {
    return std::nullopt;
  }
}

std::optional<Decimal> d_add(const Decimal& a, const Decimal& b) {
  return exact([&](bool* f) { return Decimal::add(a, b, support::kDecimal28, f); });
}
std::optional<Decimal> d_sub(const Decimal& a, const Decimal& b) {
  return exact([&](bool* f) { return Decimal::subtract(a, b, support::kDecimal28, f); });
}
std::optional<Decimal> d_mul(const Decimal& a, const Decimal& b) {
  return exact([&](bool* f) { return Decimal::multiply(a, b, support::kDecimal28, f); });
}
std::optional<Decimal> d_div(const Decimal& a, const Decimal& b) {
  // A zero divisor gives an unknown result before any division is tried.
  if (b.is_zero()) return std::nullopt;
  return exact([&](bool* f) { return Decimal::divide(a, b, support::kDecimal28, f); });
}
// A quotient tested in the wide context: kept only when exact there.
std::optional<Decimal> exact_divide(const Decimal& a, const Decimal& b) {
  // 1 divided by 8 is exact and yields 0.125, whereas 1 divided by 3 is inexact in any decimal
  // precision and yields nothing.
  if (b.is_zero()) return std::nullopt;
  return exact([&](bool* f) { return Decimal::divide(a, b, support::kDecimal80, f); });
}

// --- Operands and writes -----------------------------------------------------------------

std::optional<Decimal> resolve_operand(Fold& fold, const std::string& token) {
  // Literals are tried before names. A field that holds text counts as unknown here, even if the
  // text looks like a number.
  if (_is_numeric_literal(token)) return Decimal::from_string(token);
  const auto field = _safe_resolve(fold.index, token);
  if (!field) return std::nullopt;
  const auto it = fold.env.find(field->qualified_name);
  if (it == fold.env.end()) return std::nullopt;
  if (const auto* d = std::get_if<Decimal>(&it->second)) return *d;
  return std::nullopt;
}

// A computed number into a target: stored when it fits exactly, otherwise
// the target and what it overlays are forgotten. A name that denotes no one
// elementary field (a group, a subscripted table entry) forgets all under it.
void write_numeric(Fold& fold, const std::string& name, const std::optional<Decimal>& value) {
  const auto field = _safe_resolve(fold.index, name);
  // An oversized result is forgotten, not truncated: 1234 for a field with three integer digits
  // has adjusted exponent 3, so the field becomes unknown.
  if (!field || !value || !_fits_exactly(*value, *field)) {
    fold.forget(name);
    return;
  }
  fold.store(name, *field, *value);
}

// Marks up to two lists of receivers as unknown; the second is for statements that carry a GIVING
// list beside their targets.
void poison(Fold& fold, const std::vector<std::string>& a, const std::vector<std::string>& b = {}) {
  fold.forget_all(a);
  fold.forget_all(b);
}

// --- MOVE --------------------------------------------------------------------------------

std::optional<KnownValue> move_source(Fold& fold, const std::string& source) {
  // Finds the value to be moved: a numeric literal, a quoted literal, or the current value of a
  // field, which may be a number or text. Anything else is unknown.
  if (_is_numeric_literal(source)) {
    auto d = Decimal::from_string(source);
    if (!d) return std::nullopt;
    return KnownValue(*d);
  }
  if (_is_quoted_literal(source)) {
    const char q = source.front();
    std::string out;
    const std::string_view body = std::string_view(source).substr(1, source.size() - 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
      out += body[i];
      // A doubled quote inside the literal stands for one: in 'it''s' the first inner quote is
      // copied and the second skipped, giving it's.
      if (body[i] == q && i + 1 < body.size() && body[i + 1] == q) ++i;
    }
    return KnownValue(out);
  }
  const auto field = _safe_resolve(fold.index, source);
  if (!field) return std::nullopt;
  const auto it = fold.env.find(field->qualified_name);
  if (it == fold.env.end()) return std::nullopt;
  return it->second;
}

void apply_move_target(Fold& fold, const std::string& target,
                       const std::optional<KnownValue>& source) {
  // Values are stored only when sender and receiver agree in kind, number to numeric or text to
  // text. Mixed moves would need conversion rules, so the target is forgotten instead.
  const auto field = _safe_resolve(fold.index, target);
  if (!field || !source) {
    fold.forget(target);
    return;
  }
  if (const auto* d = std::get_if<Decimal>(&*source)) {
    if (field->category == FoldCategory::Numeric && _fits_exactly(*d, *field)) {
      fold.store(target, *field, *d);
    } else {
      fold.forget(target);
    }
    return;
  }
  const std::string& text = std::get<std::string>(*source);
  if (field->category != FoldCategory::Text) {
    fold.forget(target);
    return;
  }
  std::string kept = text;
  // A size of zero or less leaves the text whole. Shorter text is kept as it is, without padding.
  if (field->size > 0) {
    // Cut to `size` characters (code points), never inside one.
    std::size_t pos = 0;
    // With size 3, "ABCDE" becomes "ABC". Counting decoded characters rather than bytes keeps a
    // multi-byte character from being split.
    std::int64_t count = 0;
    while (pos < kept.size() && count < field->size) {
      support::decode_utf8(kept, pos);
      ++count;
    }
    kept.resize(pos);
  }
  fold.store(target, *field, kept);
}

void fold_move(Fold& fold, const st::MoveStatement& stmt) {
  // The matching subordinate fields are not paired up, so each target group is forgotten as a
  // whole.
  if (stmt.is_corresponding) {
    poison(fold, stmt.targets);
    return;
  }
  // The source is read once before any target is written, so a target that overlaps the source
  // does not change what later targets receive.
  const std::optional<KnownValue> source =
      stmt.source.empty() ? std::nullopt : move_source(fold, stmt.source);
  for (const std::string& t : stmt.targets) apply_move_target(fold, t, source);
}

// --- ADD and SUBTRACT --------------------------------------------------------------------

void fold_add_subtract(Fold& fold, const st::ArithmeticStatement& stmt, bool add) {
  // ROUNDED and CORRESPONDING forms are not computed; both receiver lists are forgotten.
  if (stmt.rounded || stmt.is_corresponding) {
    poison(fold, stmt.targets, stmt.givings);
    return;
  }
  // The sending operands as written, repeats kept: ADD 1 1 TO B adds 2.
  std::optional<Decimal> total = Decimal();
  // Without sending operands the sum is unknown; leaving it at zero would make the statement look
  // like a known no-op.
  if (stmt.source_operands.empty()) total.reset();
  for (const std::string& s : stmt.source_operands) {
    const auto v = resolve_operand(fold, s);
    if (!v || !total) {
      total.reset();
      break;
    }
    total = d_add(*total, *v);
  }
  if (!stmt.givings.empty()) {
    // With GIVING the target is merely read as the base value. SUBTRACT 3 FROM B GIVING C with B
    // at 10 gives base 10, total 3 and C = 7; without a target the base is zero, so ADD 1 2 GIVING
    // C stores 3.
    if (!total || stmt.targets.size() > 1) {
      poison(fold, stmt.givings);
      return;
    }
    std::optional<Decimal> base = Decimal();
    if (!stmt.targets.empty()) base = resolve_operand(fold, stmt.targets.front());
    if (!base) {
      poison(fold, stmt.givings);
      return;
    }
    // Computed once before the writes, so the first GIVING field cannot influence the next.
    const auto result = add ? d_add(*base, *total) : d_sub(*base, *total);
    for (const std::string& g : stmt.givings) write_numeric(fold, g, result);
    return;
  }
  if (!total) {
    poison(fold, stmt.targets);
    return;
  }
  // Each target is combined with its own current value and the total fixed above. ADD A TO A B
  // with A = 2 and B = 5 uses total 2 throughout, giving A = 4 and B = 7.
  for (const std::string& t : stmt.targets) {
    const auto current = resolve_operand(fold, t);
    if (!current) {
      fold.forget(t);
      continue;
    }
    write_numeric(fold, t, add ? d_add(*current, *total) : d_sub(*current, *total));
  }
}

// --- MULTIPLY and DIVIDE -----------------------------------------------------------------

void fold_multiply(Fold& fold, const st::MultiplyStatement& stmt) {
  // Exactly two operands are needed, because the code below reads them by position.
  if (stmt.rounded || stmt.source_operands.size() != 2) {
    poison(fold, stmt.targets, stmt.givings);
    return;
  }
  // Read before any target is written, so a multiplier that is also a receiver keeps its old value
  // for the whole statement.
  const auto first = resolve_operand(fold, stmt.source_operands[0]);
  if (!stmt.givings.empty()) {
    const auto second = resolve_operand(fold, stmt.source_operands[1]);
    if (!first || !second) {
      poison(fold, stmt.givings);
      return;
    }
    const auto product = d_mul(*first, *second);
    for (const std::string& g : stmt.givings) write_numeric(fold, g, product);
    return;
  }
  if (!first) {
    poison(fold, stmt.targets);
    return;
  }
  // MULTIPLY A BY B C: each receiver is multiplied by A.
  for (const std::string& t : stmt.targets) {
    // An unknown receiver is passed on as an empty product, which write_numeric turns into
    // forgetting it.
    const auto current = resolve_operand(fold, t);
    write_numeric(fold, t, current ? d_mul(*first, *current) : std::nullopt);
  }
}

void fold_divide(Fold& fold, const st::DivideStatement& stmt) {
  // The remainder is not computed, only forgotten. This happens before the operands are read, so
  // an operand that overlaps it counts as unknown.
  if (stmt.remainder && !stmt.remainder->empty()) fold.forget(*stmt.remainder);
  const std::string mode = stmt.division_mode.value_or("");
  if (stmt.rounded || (mode != "BY" && mode != "INTO") || stmt.source_operands.size() != 2) {
    poison(fold, stmt.targets, stmt.givings);
    return;
  }
  const auto first = resolve_operand(fold, stmt.source_operands[0]);
  if (!stmt.givings.empty()) {
    const auto second = resolve_operand(fold, stmt.source_operands[1]);
    std::optional<Decimal> quotient;
    if (first && second) {
      // The mode decides which operand is the dividend: DIVIDE 8 BY 2 and DIVIDE 2 INTO 8 both
      // give 4.
      quotient = mode == "BY" ? exact_divide(*first, *second) : exact_divide(*second, *first);
    }
    if (!quotient) {
      poison(fold, stmt.givings);
      return;
    }
    for (const std::string& g : stmt.givings) write_numeric(fold, g, quotient);
    return;
  }
  // BY is evaluated only together with GIVING; without it the targets are forgotten.
  if (mode == "BY" || !first) {
    poison(fold, stmt.targets);
    return;
  }
  // Here each target is its own dividend and receives the quotient: DIVIDE 2 INTO A with A = 8
  // stores 4.
  for (const std::string& t : stmt.targets) {
    const auto dividend = resolve_operand(fold, t);
    write_numeric(fold, t, dividend ? exact_divide(*dividend, *first) : std::nullopt);
  }
}

// --- COMPUTE -----------------------------------------------------------------------------

constexpr int kMaxExpressionDepth = 256;

// Declared ahead because eval_node and eval_expr call each other while descending the tree.
std::optional<Decimal> eval_expr(Fold& fold, const st::ExprOperand& node, int depth);

// Evaluates one expression node, or gives nothing as soon as a part is unknown. The depth limit
// bounds the recursion so that a deeply nested expression ends as unknown instead of exhausting
// the stack.
std::optional<Decimal> eval_node(Fold& fold, const ASTNode* node, int depth) {
  if (!node || depth > kMaxExpressionDepth) return std::nullopt;
  if (dynamic_cast<const st::FunctionCall*>(node)) return std::nullopt;
  if (const auto* a = dynamic_cast<const st::ArithmeticExpression*>(node)) {
    // Negation has just a right operand, so it is handled before the check that demands both
    // sides.
    if (a->operator_ == "NEGATE") {
      if (!a->right_operand) return std::nullopt;
      const auto r = eval_expr(fold, *a->right_operand, depth + 1);
      if (!r) return std::nullopt;
      return r->negated();
    }
    if (!a->left_operand || !a->right_operand) return std::nullopt;
    const auto l = eval_expr(fold, *a->left_operand, depth + 1);
    const auto r = eval_expr(fold, *a->right_operand, depth + 1);
    if (!l || !r) return std::nullopt;
    if (a->operator_ == "+") return d_add(*l, *r);
    if (a->operator_ == "-") return d_sub(*l, *r);
    if (a->operator_ == "*") return d_mul(*l, *r);
    // Intermediate quotients must be exact too: 1 / 3 * 3 yields nothing rather than 1, because
    // the first step already loses digits.
    if (a->operator_ == "/") return d_div(*l, *r);
    if (a->operator_ == "**") {
      // Powers are computed only for whole exponents that fit in 64 bits; a fractional exponent
      // such as 0.5 leaves the result unknown.
      if (!r->is_integer()) return std::nullopt;
      const auto n = r->to_int64();
      if (!n) return std::nullopt;
      return exact([&](bool* f) { return Decimal::power(*l, *n, support::kDecimal28, f); });
    }
    return std::nullopt;
  }
  if (const auto* e = dynamic_cast<const st::CobolExpression*>(node)) {
    if (e->expression_type == "OPERAND" && !e->operands.empty()) {
      return resolve_operand(fold, e->operands.front());
    }
  }
  return std::nullopt;
}

// An operand is either plain text or a child node. A null child is passed on and rejected in
// eval_node, and depth is passed unchanged because the callers have already added one.
std::optional<Decimal> eval_expr(Fold& fold, const st::ExprOperand& node, int depth) {
  if (const auto* text = std::get_if<std::string>(&node)) return resolve_operand(fold, *text);
  return eval_node(fold, std::get<NodePtr>(node).get(), depth);
}

void fold_compute(Fold& fold, const st::ComputeStatement& stmt) {
  if (stmt.rounded || !stmt.expression_tree) {
    poison(fold, stmt.targets);
    return;
  }
  // Evaluated once for all targets, so COMPUTE A B = A + 1 gives both fields the same value even
  // though A is written first.
  const auto value = eval_node(fold, stmt.expression_tree.get(), 0);
  if (!value) {
    poison(fold, stmt.targets);
    return;
  }
  for (const std::string& t : stmt.targets) write_numeric(fold, t, value);
}

// --- Paragraph tables --------------------------------------------------------------------

const CobolParagraph* entry_paragraph(const models::CobolProgram& ast) {
  // Paragraphs that stand directly in the division take precedence; otherwise the first section
  // that has a paragraph supplies it. Null means there is nothing to walk.
  const auto proc = ast.get_division("PROCEDURE");
  if (!proc) return nullptr;
  if (!proc->paragraphs.empty()) return proc->paragraphs.front().get();
  for (const auto& [name, section] : proc->_sections) {
    if (section && !section->paragraphs.empty()) return section->paragraphs.front().get();
  }
  return nullptr;
}

// Merges sections and free-standing paragraphs into one sequence by source line, which
// perform_body needs to expand a THRU range.
Tables ordered_paragraphs(const models::CobolProgram& ast) {
  Tables t;
  const auto proc = ast.get_division("PROCEDURE");
  if (!proc) return t;
  struct Item {
    std::int64_t line;
    const models::CobolSection* section;
    const CobolParagraph* paragraph;
  };
  std::vector<Item> items;
  for (const auto& [name, section] : proc->_sections) {
    if (!section) continue;
    items.push_back({section->location ? section->location->line : 0, section.get(), nullptr});
  }
  for (const auto& p : proc->paragraphs) {
    items.push_back({p->location ? p->location->line : 0, nullptr, p.get()});
  }
  // Stability matters for equal lines: they keep the order of insertion, sections before
  // free-standing paragraphs.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.line < b.line; });
  auto reg = [&t](const CobolParagraph* p) {
    if (p->paragraph_name.empty()) return;
    std::string name = support::upper(p->paragraph_name);
    // The first paragraph with a given name wins; later duplicates are left out of all three
    // tables.
    if (t.by_name.count(name)) return;
    // The position is the list size before the name is appended, so these two lines must keep
    // their order.
    t.position.emplace(name, t.ordered_names.size());
    t.ordered_names.push_back(name);
    t.by_name.emplace(std::move(name), p);
  };
  for (const Item& item : items) {
    if (item.paragraph) {
      reg(item.paragraph);
    } else {
      for (const auto& p : item.section->paragraphs) reg(p.get());
    }
  }
  return t;
}

// Collects the statements a PERFORM would run as one flat list. An empty list can mean a missing
// target, an unknown start or a range that ends before it starts.
StatementList perform_body(const st::PerformStatement& stmt, const Tables& t) {
  StatementList out;
  if (!stmt.target_paragraph || stmt.target_paragraph->empty()) return out;
  const std::string start = support::upper(*stmt.target_paragraph);
  const std::string end = stmt.thru_paragraph && !stmt.thru_paragraph->empty()
                              ? support::upper(*stmt.thru_paragraph)
                              : start;
  const auto first = t.position.find(start);
  const auto last = t.position.find(end);
  // When just the end of the range is unknown, the start paragraph alone is used.
  if (first == t.position.end() || last == t.position.end()) {
    const auto it = t.by_name.find(start);
    if (it != t.by_name.end()) out = it->second->statements;
    return out;
  }
  if (last->second < first->second) return out;
  // Both ends are included: with A, B, C at positions 0, 1, 2, PERFORM A THRU C joins all three
  // bodies.
  for (std::size_t i = first->second; i <= last->second; ++i) {
    const auto p = t.by_name.find(t.ordered_names[i]);
    if (p == t.by_name.end()) continue;
    out.insert(out.end(), p->second->statements.begin(), p->second->statements.end());
  }
  return out;
}

// --- Poisoning ---------------------------------------------------------------------------

// EXEC CICS and EXEC DLI blocks stand among the statements without being
// statement nodes; any data name among their options or arguments may be
// written (RECEIVE INTO, RESP, GU ... INTO), so each is forgotten.
void forget_block_arguments(Fold& fold, const ASTNode& node) {
  // The node is inspected through its JSON form because its type is not distinguished here.
  // Non-string values cannot be data names and are skipped.
  const Json form = node.to_dict();
  for (const char* key : {"options", "arguments"}) {
    if (!form.contains(key)) continue;
    for (const auto& [k, v] : form.at(key).items()) {
      if (v.is_string()) fold.forget(v.get<std::string>());
    }
  }
}

// Attribute names under which a statement may carry a conditional body. nested_lists and walk_one
// both go through this list, so a clause missing here is seen by neither.
constexpr std::array<std::string_view, 12> kHandlerBodyAttrs = {
    "at_end_clause", "not_at_end_clause", "invalid_key_clause", "not_invalid_key_clause",
    "at_eop_clause", "not_at_eop_clause", "on_size_error",      "not_on_size_error",
    "on_overflow",   "not_on_overflow",   "on_exception",       "not_on_exception"};

// Control variables of VARYING and its AFTER clauses. The loop itself changes them, even if no
// statement in the body does.
std::vector<std::string> loop_variables(const st::PerformStatement& p) {
  std::vector<std::string> out;
  if (p.varying_clause && !p.varying_clause->variable.empty()) {
    out.push_back(p.varying_clause->variable);
  }
  for (const auto& a : p.after_clauses) {
    if (!a.variable.empty()) out.push_back(a.variable);
  }
  return out;
}

// The names a statement could write, for code that is not executed.
void forget_written(Fold& fold, const ASTNode& node) {
  const auto* stmt = dynamic_cast<const CobolStatement*>(&node);
  if (!stmt) {
    forget_block_arguments(fold, node);
    return;
  }
  if (const auto* m = dynamic_cast<const st::MoveStatement*>(stmt)) {
    fold.forget_all(m->targets);
  } else if (const auto* d = dynamic_cast<const st::DivideStatement*>(stmt)) {
    poison(fold, d->targets, d->givings);
    if (d->remainder && !d->remainder->empty()) fold.forget(*d->remainder);
  } else if (const auto* a = dynamic_cast<const st::ArithmeticStatement*>(stmt)) {
    poison(fold, a->targets, a->givings);
  } else if (const auto* c = dynamic_cast<const st::ComputeStatement*>(stmt)) {
    fold.forget_all(c->targets);
  } else if (const auto* r = dynamic_cast<const st::IOReadStatement*>(stmt)) {
    if (r->into_target && !r->into_target->empty()) fold.forget(*r->into_target);
    if (r->file_name && !r->file_name->empty()) {
      for (const std::string& q : fold.index.file_record_fields(*r->file_name)) fold.env.erase(q);
    }
    if (!r->into_target || r->into_target->empty()) fold.forget_all(r->operands);
  } else if (const auto* call = dynamic_cast<const st::CallStatement*>(stmt)) {
    for (const auto& p : call->using_parameters) fold.forget(p.name);
    if (call->returning_parameter) fold.forget(*call->returning_parameter);
    if (call->giving_parameter) fold.forget(*call->giving_parameter);
  } else {
    // Statements without a case of their own have their operands treated as possible receivers.
    // That may forget too much, which costs a result but does not produce a wrong one.
    fold.forget_all(stmt->operands);
    if (const auto* sql = dynamic_cast<const models::ExecSQLStatement*>(stmt)) {
      fold.forget_all(sql->host_variables);
    }
  }
}

// The statement lists nested directly in a statement.
std::vector<const StatementList*> nested_lists(const ASTNode& node) {
  // The returned pointers refer into the node itself, so the node must stay alive while they are
  // used.
  std::vector<const StatementList*> out;
  if (const auto* i = dynamic_cast<const st::IfStatement*>(&node)) {
    out.push_back(&i->then_statements);
    out.push_back(&i->else_statements);
  }
  if (const auto* p = dynamic_cast<const st::PerformStatement*>(&node)) {
    out.push_back(&p->inline_statements);
  }
  if (const auto* stmt = dynamic_cast<const CobolStatement*>(&node)) {
    for (std::string_view attr : kHandlerBodyAttrs) {
      const auto* clause = stmt->find_clause(attr);
      if (clause && *clause) out.push_back(&**clause);
    }
  }
  if (const auto* e = dynamic_cast<const st::EvaluateStatement*>(&node)) {
    for (const auto& w : e->when_clauses) {
      if (w) out.push_back(&w->statements);
    }
    if (e->default_when) out.push_back(&e->default_when->statements);
  }
  return out;
}

// Forgets everything `statements` could write: directly, in nested blocks
// and through the paragraphs they perform. A paragraph is poisoned once per
// call: forgetting is idempotent, and re-poisoning would make programs
// whose paragraphs perform one another repeatedly cost exponential time.
void poison_written(Fold& fold, const StatementList& statements) {
  std::set<std::string> done;
  // Explicit stack of list copies with the next index, in place of recursion, so deep nesting does
  // not use up the call stack.
  std::vector<std::pair<StatementList, std::size_t>> frames;
  frames.push_back({statements, 0});
  while (!frames.empty()) {
    if (fold.exhausted) return;
    auto& top = frames.back();
    if (top.second >= top.first.size()) {
      frames.pop_back();
      continue;
    }
    // The node is copied out and the index advanced before anything is pushed, since push_back may
    // reallocate the vector and leave `top` dangling.
    const NodePtr node = top.first[top.second++];
    if (!node || !fold.step()) continue;
    if (const auto* p = dynamic_cast<const st::PerformStatement*>(node.get())) {
      fold.forget_all(loop_variables(*p));
      if (!p->inline_statements.empty()) {
        frames.push_back({p->inline_statements, 0});
      } else if (p->target_paragraph && !p->target_paragraph->empty()) {
        const std::string name = support::upper(*p->target_paragraph);
        if (done.insert(name).second) {
          StatementList body = perform_body(*p, fold.tables);
          // A THRU range covers the paragraphs inside it as well.
          frames.push_back({std::move(body), 0});
        }
      }
      // Handler bodies of a PERFORM are none; nothing else to do.
      continue;
    }
    forget_written(fold, *node);
    for (const StatementList* list : nested_lists(*node)) {
      if (!list->empty()) frames.push_back({*list, 0});
    }
  }
}

// --- Statement walk ----------------------------------------------------------------------

void mark_observed(Fold& fold, const std::string& operand) {
  // Display items that do not resolve to a field, such as literals, are ignored.
  const auto field = _safe_resolve(fold.index, operand);
  if (field) fold.observed.insert(field->qualified_name);
}

// A field filled by READ or ACCEPT takes its seed, or is forgotten.
void refill_all(Fold& fold, const std::vector<std::string>& qualified_names) {
  for (const std::string& q : qualified_names) fold.refill(q);
}

struct Pushed {
  std::optional<std::string> name;
  StatementList body;
};

std::optional<Pushed> walk_perform(Fold& fold, const st::PerformStatement& stmt) {
  // Handles loops by poisoning and hands a simple body back to walk_statements to be walked in
  // sequence. No result means there is nothing to push.
  if (stmt.perform_type != "SIMPLE") {
    // A loop: its body runs any number of times, none included, and its
    // control variables change as it runs.
    fold.forget_all(loop_variables(stmt));
    const StatementList body =
        !stmt.inline_statements.empty() ? stmt.inline_statements : perform_body(stmt, fold.tables);
    poison_written(fold, body);
    return std::nullopt;
  }
  // An inline body carries no name, so it takes no part in the recursion check.
  if (!stmt.inline_statements.empty()) return Pushed{std::nullopt, stmt.inline_statements};
  if (!stmt.target_paragraph || stmt.target_paragraph->empty()) return std::nullopt;
  return Pushed{support::upper(*stmt.target_paragraph), perform_body(stmt, fold.tables)};
}

// Applies the effect of one statement to the environment and returns a body to walk next, if there
// is one. The specific types must be tested before the general CobolStatement branch, which would
// otherwise catch them.
std::optional<Pushed> dispatch_one(Fold& fold, const ASTNode& node) {
  if (const auto* m = dynamic_cast<const st::MoveStatement*>(&node)) {
    fold_move(fold, *m);
  } else if (const auto* a = dynamic_cast<const st::AddStatement*>(&node)) {
    fold_add_subtract(fold, *a, true);
  } else if (const auto* s = dynamic_cast<const st::SubtractStatement*>(&node)) {
    fold_add_subtract(fold, *s, false);
  } else if (const auto* mu = dynamic_cast<const st::MultiplyStatement*>(&node)) {
    fold_multiply(fold, *mu);
  } else if (const auto* d = dynamic_cast<const st::DivideStatement*>(&node)) {
    fold_divide(fold, *d);
  } else if (const auto* c = dynamic_cast<const st::ComputeStatement*>(&node)) {
    fold_compute(fold, *c);
  } else if (const auto* disp = dynamic_cast<const st::DisplayStatement*>(&node)) {
    for (const std::string& item : disp->display_items) mark_observed(fold, item);
  } else if (const auto* w = dynamic_cast<const st::IOWriteStatement*>(&node)) {
    if (w->record_name && !w->record_name->empty()) {
      // WRITE ... FROM moves the sender into the record first.
      if (w->from_clause && !w->from_clause->empty()) fold.forget(*w->record_name);
      mark_observed(fold, *w->record_name);
    }
  } else if (const auto* acc = dynamic_cast<const st::IOAcceptStatement*>(&node)) {
    if (acc->target && !acc->target->empty()) {
      // Each field sharing storage with the target gets its own seed back or is forgotten, because
      // the input replaces the whole area.
      refill_all(fold, fold.index.overlapped_fields(*acc->target));
    }
  } else if (const auto* rd = dynamic_cast<const st::IOReadStatement*>(&node)) {
    if (rd->file_name && !rd->file_name->empty()) {
      refill_all(fold, fold.index.file_record_fields(*rd->file_name));
    }
    if (rd->into_target && !rd->into_target->empty()) {
      refill_all(fold, fold.index.overlapped_fields(*rd->into_target));
    }
  } else if (const auto* p = dynamic_cast<const st::PerformStatement*>(&node)) {
    return walk_perform(fold, *p);
  } else if (const auto* i = dynamic_cast<const st::IfStatement*>(&node)) {
    // The condition is not evaluated, so either branch may run. Both are poisoned, and a field
    // displayed inside them is not marked as observed.
    poison_written(fold, i->then_statements);
    poison_written(fold, i->else_statements);
  } else if (const auto* e = dynamic_cast<const st::EvaluateStatement*>(&node)) {
    for (const auto& wc : e->when_clauses) {
      if (wc) poison_written(fold, wc->statements);
    }
    if (e->default_when) poison_written(fold, e->default_when->statements);
  } else if (dynamic_cast<const st::GoStatement*>(&node)) {
    // The jump is not followed. final_stop stays false, so fold() afterwards forgets all the
    // procedure could write.
    fold.stopped = true;
  } else if (const auto* stop = dynamic_cast<const st::StopStatement*>(&node)) {
    fold.stopped = true;
    // Only STOP RUN ends the program; after another form of STOP execution may continue, so it is
    // treated like a jump.
    fold.final_stop = support::ascii_upper(stop->stop_type) == "RUN";
  } else if (dynamic_cast<const st::GobackStatement*>(&node)) {
    fold.stopped = true;
    fold.final_stop = true;
  } else if (const auto* x = dynamic_cast<const st::ExitStatement*>(&node);
             x && x->exit_type && *x->exit_type == "PROGRAM") {
    fold.stopped = true;
    fold.final_stop = true;
  } else if (const auto* other = dynamic_cast<const CobolStatement*>(&node)) {
    fold.forget_all(other->operands);
    if (const auto* sql = dynamic_cast<const models::ExecSQLStatement*>(other)) {
      fold.forget_all(sql->host_variables);
    }
  } else {
    forget_block_arguments(fold, node);
  }
  return std::nullopt;
}

std::optional<Pushed> walk_one(Fold& fold, const ASTNode& node) {
  std::optional<Pushed> pushed = dispatch_one(fold, node);
  if (const auto* stmt = dynamic_cast<const CobolStatement*>(&node)) {
    // Handler bodies may or may not run after the statement, so they are poisoned after its own
    // effect. An ADD that stores A and has ON SIZE ERROR MOVE 0 TO A must end with A unknown; the
    // reverse order would keep the sum.
    for (std::string_view attr : kHandlerBodyAttrs) {
      const auto* clause = stmt->find_clause(attr);
      if (clause && *clause && !(*clause)->empty()) poison_written(fold, **clause);
    }
  }
  return pushed;
}

// Walks the statements in execution order on an explicit stack, pushing the body of each simple
// PERFORM so that it finishes before the next statement of its caller.
void walk_statements(Fold& fold, const StatementList& statements, std::set<std::string>& visiting) {
  struct Frame {
    StatementList list;
    std::size_t next = 0;
    std::optional<std::string> name;
  };
  std::vector<Frame> frames;
  frames.push_back({statements, 0, std::nullopt});
  while (!frames.empty()) {
    if (fold.stopped || fold.exhausted) return;
    Frame& top = frames.back();
    if (top.next >= top.list.size()) {
      // The name is released when the body ends, so a later PERFORM of the same paragraph is
      // walked again.
      if (top.name) visiting.erase(*top.name);
      frames.pop_back();
      continue;
    }
    // Copied before the push below, which may reallocate the frames and invalidate `top`.
    const NodePtr node = top.list[top.next++];
    if (!node || !fold.step()) continue;
    std::optional<Pushed> pushed = walk_one(fold, *node);
    if (!pushed) continue;
    if (pushed->name) {
      // A paragraph still being walked is not entered again, which keeps paragraphs that perform
      // one another from looping.
      if (visiting.count(*pushed->name)) continue;
      visiting.insert(*pushed->name);
    }
    frames.push_back({std::move(pushed->body), 0, std::move(pushed->name)});
  }
}

// Everything the PROCEDURE DIVISION could write, for a walk that does not
// end the run: execution goes on past where the walk stopped.
void poison_whole_procedure(Fold& fold, const models::CobolProgram& ast) {
  const auto proc = ast.get_division("PROCEDURE");
  if (!proc) return;
  // Gathers free-standing paragraphs and those in sections into one list, so a single poisoning
  // pass covers them.
  StatementList all;
  auto add = [&all](const CobolParagraph& p) {
    all.insert(all.end(), p.statements.begin(), p.statements.end());
  };
  for (const auto& p : proc->paragraphs) add(*p);
  for (const auto& [name, section] : proc->_sections) {
    if (!section) continue;
    for (const auto& p : section->paragraphs) add(*p);
  }
  poison_written(fold, all);
}

}  // namespace

ConstantFoldResult ConstantFolder::fold(
    const models::CobolProgram& ast, FieldLookup& index,
    const std::optional<std::vector<std::pair<std::string, std::string>>>& seed_values,
    std::int64_t step_budget) const {
  KORVANE_PROFILE_FUNCTION();
  // Initialized by position: the order here must match the member order of Fold.
  Fold fold{index, {}, {}, {}, false, false, {}, step_budget, false};
  if (seed_values) {
    for (const auto& [name, raw] : *seed_values) {
      const auto field = _safe_resolve(index, name);
      // Seeds for unresolved names or with unusable values are skipped silently. If two seeds name
      // the same field, the later one wins.
      if (!field) continue;
      auto value = _seed_value(raw, *field);
      if (!value) continue;
      fold.env.insert_or_assign(field->qualified_name, *value);
      fold.seeds.insert_or_assign(field->qualified_name, std::move(*value));
    }
  }
  ConstantFoldResult result;
  const CobolParagraph* entry = entry_paragraph(ast);
  // Without an entry paragraph the result is empty and carries no note.
  if (!entry) return result;
  fold.tables = ordered_paragraphs(ast);
  std::set<std::string> visiting;
  // The entry paragraph counts as being walked from the start, so a PERFORM of it from within is
  // not entered.
  if (!entry->paragraph_name.empty()) visiting.insert(support::upper(entry->paragraph_name));
  walk_statements(fold, entry->statements, visiting);
  // Only the entry paragraph is walked in sequence. If it ends without a final stop, control may
  // go on into other paragraphs, so their possible writes are forgotten too.
  if (!fold.exhausted && !fold.final_stop) poison_whole_procedure(fold, ast);
  // Checked after the poisoning, which spends budget as well. An interrupted pass may have left
  // stale values in env, so nothing is reported, not even a partial result.
  if (fold.exhausted) {
    result.notes.push_back("constant folding stopped after " + std::to_string(step_budget) +
                           " steps; no value is reported");
    return result;
  }
  for (const std::string& name : fold.observed) {
    const auto it = fold.env.find(name);
    // An observed field that was forgotten by the end is left out of the result rather than
    // reported as empty.
    if (it == fold.env.end()) continue;
    const auto field = _safe_resolve(index, name);
    if (!field) continue;
    result.known.emplace(name, _render(it->second, *field));
  }
  return result;
}

}  // namespace korvane::analysis
