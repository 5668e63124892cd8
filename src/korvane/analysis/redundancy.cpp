/*
 * Gathers the unreached procedures, the unused variables and the duplicated paragraphs of one
 * program into a single report with ratios and a JSON form. The first two lists come ready from
 * their own analyzers; the clone search is done here. Each named paragraph is turned into one
 * string, its fingerprint, and paragraphs with equal strings fall into one group. A first pass
 * compares the text as written; a second, over the paragraphs that no exact group of two or more
 * has taken, replaces names by numbered placeholders. The numbers follow first use, so the order
 * in which texts are normalised decides which paragraphs match.
 */
#include "korvane/analysis/redundancy.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/analysis/program_flow/condition_text.hpp"
#include "korvane/analysis/redundancy_internal.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/expressions.hpp"
#include "korvane/support/rounding.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

namespace ms = models::statements;

namespace {

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Digits and hyphens continue a token but cannot start one, so a number such as 100 is never taken
// for a name.
bool token_char(char c) { return ascii_letter(c) || (c >= '0' && c <= '9') || c == '-'; }

// Identifier tokens of an unquoted stretch replaced by placeholders.
void normalize_plain(std::string_view text, std::string& out,
                     std::unordered_map<std::string, std::string>& id_map, const _NameSet* names) {
  // With both names replaceable, "WS-A + WS-B * WS-A" becomes "ID1 + ID2 * ID1": the same name
  // gets the same placeholder, which keeps the pattern of use while dropping the spelling.
  std::size_t i = 0;
  while (i < text.size()) {
    if (!ascii_letter(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && token_char(text[end])) ++end;
    const std::string_view token = text.substr(i, end - i);
    const std::string upper = support::ascii_upper(token);
    // Given a name set, only its members are replaced; without one, whatever is not a listed
    // non-identifier word is. The lookup uses the upper-case form, so a set must hold its names in
    // upper case to match. A kept token is copied in its written case.
    if (names != nullptr ? names->count(upper) == 0 : _NON_IDENTIFIER_WORDS().count(upper) != 0) {
      out += token;
    } else {
      // The map outlives this call, so a name met in an earlier text keeps its number here. The
      // size is read before the insertion, hence the first name becomes ID1.
      auto it = id_map.find(upper);
      if (it == id_map.end())
        it = id_map.emplace(upper, "ID" + std::to_string(id_map.size() + 1)).first;
      out += it->second;
    }
    i = end;
  }
}

// A string is given without quotes, where dump() would add them; null becomes the word "None".
std::string json_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "None";
  return value.dump();
}

// A missing key gives empty text, but a key that is present and null gives "None", so the two
// cases stay distinct.
std::string entry_text(const Json& map, const char* key) {
  return map.contains(key) ? json_text(map[key]) : std::string();
}

// The length in bytes goes before the text so that joined texts cannot run into each other: "A"
// then "BC" gives S1:AS2:BC, while "AB" then "C" gives S2:ABS1:C.
void encode(std::string& out, std::string_view text) {
  out += 'S';
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

// The form's members in document order, an open and a close pair around
// each object and list. A long condition is as many levels deep as it has
// terms: the walk keeps its own stack.
void flatten(const Json& root, std::string_view root_tag,
             std::vector<std::pair<std::string, std::string>>& out) {
  // Points into the tree being walked, which must therefore stay alive and unchanged until the
  // walk ends.
  struct Open {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Open> open;
  auto visit = [&](const Json& value, std::string_view tag) {
    if (value.is_object()) {
      out.emplace_back(std::string(tag) + "{", std::string());
      open.push_back({&value, value.begin()});
    } else if (value.is_array()) {
      out.emplace_back(std::string(tag) + "[", std::string());
      open.push_back({&value, value.begin()});
    } else if (value.is_string()) {
      // String values go into the second half of the pair and all other scalars into the tag. The
      // fingerprint normalises only the second half, so a number or flag has to agree exactly, and
      // the number 5 ("x=5", "") differs from the string "5" ("x=", "5").
      out.emplace_back(std::string(tag) + "=", value.get<std::string>());
    } else {
      out.emplace_back(std::string(tag) + "=" + value.dump(), std::string());
    }
  };
  visit(root, root_tag);
  while (!open.empty()) {
    Open& top = open.back();
    const Json& container = *top.container;
    if (top.next == container.end()) {
      out.emplace_back(container.is_object() ? "}" : "]", std::string());
      open.pop_back();
      continue;
    }
    // The iterator must advance before visit() runs: visit() may push onto the stack and
    // reallocate it, after which `top` dangles. `container` refers to the JSON value, not to the
    // stack, and stays valid.
    const auto it = top.next++;
    if (!container.is_object()) {
      // List elements have no key, so their tag is empty; only their order tells them apart.
      visit(*it, {});
      continue;
    }
    // Where a statement stands is no part of what it does.
    if (it.key() == "location" || it.key() == "metadata") continue;
    visit(it.value(), it.key());
  }
}

// The same members as flatten() of the statement's tree, taken as the
// statement writes them: no tree is built for a statement the fingerprint
// reads once.
class FlattenSink final : public support::JsonSink {
 public:
  // Keeps a reference to the caller's list, which must outlive the sink.
  explicit FlattenSink(std::vector<std::pair<std::string, std::string>>& out) : out_(out) {}

  void begin_object() override { open('{', true); }
  void end_object() override { close('}'); }
  void begin_array() override { open('[', false); }
  void end_array() override { close(']'); }
  void string_value(std::string_view text) override {
    if (skipped()) return;
    out_.emplace_back(tag() + "=", std::string(text));
  }
  // Numbers, flags and null pass through Json so that dump() spells them just as flatten() does.
  void int_value(std::int64_t number) override { scalar(Json(number)); }
  void uint_value(std::uint64_t number) override { scalar(Json(number)); }
  void float_value(double number) override { scalar(Json(number)); }
  void bool_value(bool flag) override { scalar(Json(flag)); }
  void null_value() override { scalar(Json(nullptr)); }
  // A ready-made subtree is handed to flatten() under the current key; flatten() then drops the
  // location and metadata keys inside it by itself.
  void tree(const Json& subtree) override {
    if (skipped()) return;
    flatten(subtree, tag(), out_);
  }

 protected:
  void plain_key(std::string_view name) override { take_key(name); }
  void text_key(std::string_view name) override { take_key(name); }

 private:
  // Whether the value that starts now is one flatten() leaves out: inside
  // a left-out container, or the value of a left-out key.
  bool skipped() {
    // Asking has an effect: it uses up the mark set by a left-out key. Each value that starts must
    // therefore ask exactly once, or the mark would be lost or would hit the wrong value.
    if (skipping_ > 0) return true;
    if (!skip_next_) return false;
    skip_next_ = false;
    return true;
  }
  // The key counts only directly inside an object. Within a list key_ still holds the name of the
  // list itself, which flatten() does not repeat on the elements.
  std::string tag() const {
    return !in_object_.empty() && in_object_.back() ? key_ : std::string();
  }
  void open(char bracket, bool object) {
    // For "location": {"line": 3} the key sets the mark, the brace raises the depth to 1, the 3 is
    // dropped, and the closing brace brings the depth back to 0. Containers nested deeper only
    // raise the count further.
    if (skipped()) {
      ++skipping_;
      return;
    }
    out_.emplace_back(tag() + bracket, std::string());
    in_object_.push_back(object);
  }
  void close(char bracket) {
    // A left-out container was never pushed onto in_object_, so closing it must not pop there
    // either.
    if (skipping_ > 0) {
      --skipping_;
      return;
    }
    out_.emplace_back(std::string(1, bracket), std::string());
    in_object_.pop_back();
  }
  void scalar(const Json& value) {
    if (skipped()) return;
    out_.emplace_back(tag() + "=" + value.dump(), std::string());
  }
  void take_key(std::string_view name) {
    // Keys inside a left-out container are ignored, since none of their values is written.
    if (skipping_ > 0) return;
    key_.assign(name);
    // Where a statement stands is no part of what it does.
    skip_next_ = name == "location" || name == "metadata";
  }

  std::vector<std::pair<std::string, std::string>>& out_;
  // One entry for each open container that is being kept, innermost last; true for an object,
  // false for a list.
  std::vector<bool> in_object_;
  std::string key_;
  // How many left-out containers are open; zero means that values are being written.
  int skipping_ = 0;
  bool skip_next_ = false;
};

// A node that is not a CobolStatement has no statement type, so its class name stands in for it.
std::string statement_type_of(const korvane::ASTNode& node) {
  if (const auto* stmt = dynamic_cast<const ms::CobolStatement*>(&node))
    return stmt->statement_type;
  return node.class_name();
}

}  // namespace

std::string _normalize_text(const std::string& text, bool type2,
                            std::unordered_map<std::string, std::string>& id_map,
                            const _NameSet* names) {
  // For an exact comparison the text stays as written, letter case included, and no placeholder is
  // handed out.
  if (text.empty() || !type2) return text;
  std::string out;
  std::size_t last = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Quoted literals are copied unchanged, so WS-X = 'WS-X' becomes ID1 = 'WS-X' and paragraphs
    // with different literals stay apart even in the renamed pass. A doubled quote, as in 'IT''S',
    // reads as two adjacent literals and comes out the same. A quote that is never closed counts
    // as ordinary text.
    const char q = text[i];
    if (q == '\'' || q == '"') {
      const std::size_t close = text.find(q, i + 1);
      if (close != std::string::npos) {
        // `last` marks the first character not yet written; the plain stretch before the literal
        // must go out first to keep the text and the numbering in order.
        normalize_plain(std::string_view(text).substr(last, i - last), out, id_map, names);
        out.append(text, i, close + 1 - i);
        last = i = close + 1;
        continue;
      }
    }
    ++i;
  }
  normalize_plain(std::string_view(text).substr(last), out, id_map, names);
  return out;
}

// The prefix keeps kinds of selector apart that could share the same text: a range from 1 to 5
// gives "RANGE:1..5", a condition gives "COND:" and its text. A selector that is not an object
// gives its bare text.
std::string _selector_text(const Json& selector) {
  if (!selector.is_object()) return json_text(selector);
  const std::string type = entry_text(selector, "type");
  if (type == "Range")
    return "RANGE:" + entry_text(selector, "start") + ".." + entry_text(selector, "end");
  if (type == "Condition") return "COND:" + entry_text(selector, "text");
  return type + ":" + entry_text(selector, "value");
}

// Collects the names that may be replaced in a statement's texts. With `nested` false only the
// statement itself is read; otherwise its descendants are too, using a stack of pending nodes
// instead of recursion. The visiting order does not matter, as the result is a set.
_NameSet _names_of(const korvane::ASTNode& statement, bool nested) {
  _NameSet names;
  std::vector<const korvane::ASTNode*> stack{&statement};
  while (!stack.empty()) {
    const korvane::ASTNode* node = stack.back();
    stack.pop_back();
    // An expression node is passed over together with what lies beneath it, as its children are
    // never pushed.
    if (dynamic_cast<const ms::CobolExpression*>(node) != nullptr) continue;
    const models::DataAccess access = models::data_access(*node);
    for (const auto* refs : {&access.reads, &access.writes}) {
      for (const models::DataRef& ref : *refs) {
        names.insert(ref.name);
        // Qualifiers count as names too, so both parts of a qualified reference are replaced.
        names.insert(ref.qualifiers.begin(), ref.qualifiers.end());
      }
    }
    if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(node)) {
      // Procedure names are put in upper case to match the lookup in normalize_plain(). Including
      // them lets two paragraphs match although they perform or go to differently named
      // procedures.
      if (perform->target_paragraph) names.insert(support::upper(*perform->target_paragraph));
      if (perform->thru_paragraph) names.insert(support::upper(*perform->thru_paragraph));
    }
    if (const auto* go = dynamic_cast<const ms::GoStatement*>(node)) {
      if (go->target_paragraph) names.insert(support::upper(*go->target_paragraph));
      for (const std::string& name : go->target_paragraphs) names.insert(support::upper(name));
    }
    if (!nested) continue;
    for (const auto& child : node->children())
      if (child) stack.push_back(child.get());
  }
  return names;
}

// --- fingerprints --------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> _statement_operands(const korvane::ASTNode& node) {
  // The pairs come in the order in which the statement writes itself, which is also the order in
  // which its names are numbered.
  std::vector<std::pair<std::string, std::string>> out;
  FlattenSink sink(out);
  node.write_json(sink);
  return out;
}

std::string _Fingerprinter::fingerprint_paragraph(const models::CobolParagraph& para) {
  // The output is a list of chunks so that an inline PERFORM can reserve
  // the place of its UNTIL text, which is normalised after the body.
  struct Task {
    // Emit adds fixed text, Norm normalises a text at its turn, Stmt expands a statement, and Fill
    // writes into a chunk reserved earlier. Texts that follow nested statements are queued as
    // Norm, because normalising them at once would number their names too early.
    enum Kind { Emit, Norm, Stmt, Fill } kind;
    std::string text;
    const korvane::ASTNode* node = nullptr;
    std::size_t slot = 0;
    // The names the text of a Norm or Fill task may replace: those of the
    // statement it belongs to, which nested statements must not change.
    std::shared_ptr<const _NameSet> names = nullptr;
  };
  std::vector<std::string> chunks{"("};
  std::vector<Task> stack;
  // The names the texts of the statement at hand may replace.
  auto names = std::make_shared<const _NameSet>();
  // The length is taken after normalisation, so names of different length, once replaced by the
  // same placeholder, still give equal output.
  auto norm = [&](const std::string& text, const _NameSet* own) {
    std::string out;
    encode(out, _normalize_text(text, _type2, _id_map, own));
    return out;
  };
  // Tasks are pushed in reverse; `later` collects one construct's tasks in
  // order first.
  auto push_all = [&](std::vector<Task>& later) {
    // The stack pops from the back, so pushing in reverse makes the first task run first. The
    // tasks are moved out, which leaves the list unfit for further use.
    for (auto it = later.rbegin(); it != later.rend(); ++it) stack.push_back(std::move(*it));
  };
  auto statements = [](std::vector<Task>& later, const ms::StatementList& list) {
    // The parentheses are written for an empty list too, which keeps the place of each list fixed:
    // an IF without ELSE still ends in "()".
    later.push_back({Task::Emit, "(", nullptr, 0});
    for (const auto& s : list) {
      if (s) later.push_back({Task::Stmt, "", s.get(), 0});
    }
    later.push_back({Task::Emit, ")", nullptr, 0});
  };
  std::vector<Task> top;
  for (const auto& s : para.statements) {
    if (s) top.push_back({Task::Stmt, "", s.get(), 0});
  }
  top.push_back({Task::Emit, ")", nullptr, 0});
  push_all(top);

  while (!stack.empty()) {
    Task task = std::move(stack.back());
    stack.pop_back();
    switch (task.kind) {
      case Task::Emit:
        chunks.push_back(std::move(task.text));
        continue;
      case Task::Norm:
        chunks.push_back(norm(task.text, task.names.get()));
        continue;
      case Task::Fill:
        // The body's tasks lie above this one on the stack and have all run by now. With a body
        // using WS-A and an UNTIL naming WS-B and WS-A, the body gives ID1 to WS-A and the UNTIL
        // text then reads ID2 and ID1.
        chunks[task.slot] = norm(task.text, task.names.get());
        continue;
      case Task::Stmt:
        break;
    }
    const korvane::ASTNode& node = *task.node;
    const std::string type = statement_type_of(node);
    // A PERFORM without inline statements is not compound; it is written as a leaf, with its
    // operands.
    const bool compound =
        dynamic_cast<const ms::IfStatement*>(&node) != nullptr ||
        dynamic_cast<const ms::EvaluateStatement*>(&node) != nullptr ||
        dynamic_cast<const ms::SearchStatement*>(&node) != nullptr ||
        (dynamic_cast<const ms::PerformStatement*>(&node) != nullptr &&
         !static_cast<const ms::PerformStatement&>(node).inline_statements.empty());
    // A compound statement offers only its own names, since its nested statements bring theirs
    // when their turn comes; a leaf includes its descendants. Tasks already queued keep the older
    // set through their shared pointer. The exact pass needs no names.
    if (_type2) names = std::make_shared<const _NameSet>(_names_of(node, !compound));
    std::vector<Task> later;
    std::string head = "(";
    if (const auto* if_stmt = dynamic_cast<const ms::IfStatement*>(&node)) {
      encode(head, "IF");
      // The condition is normalised before either branch, so its names take the lower numbers.
      head += norm(program_flow::render_predicate_words(if_stmt->condition.get()), names.get());
      chunks.push_back(std::move(head));
      statements(later, if_stmt->then_statements);
      statements(later, if_stmt->else_statements);
    } else if (const auto* evaluate = dynamic_cast<const ms::EvaluateStatement*>(&node)) {
      encode(head, "EVALUATE");
      head += "(";
      for (const auto& subject : evaluate->subjects) {
        if (const auto* text = std::get_if<std::string>(&subject)) {
          head += norm(*text, names.get());
        } else {
          head +=
              norm(program_flow::render_predicate_words(std::get<ms::ExpressionPtr>(subject).get()),
                   names.get());
        }
      }
      head += ")";
      chunks.push_back(std::move(head));
      later.push_back({Task::Emit, "(", nullptr, 0});
      for (const auto& clause : evaluate->when_clauses) {
        if (!clause) continue;
        later.push_back({Task::Emit, "((", nullptr, 0});
        for (const ms::WhenSelector& selector : clause->selectors)
          later.push_back({Task::Norm, _selector_text(selector.to_json()), nullptr, 0, names});
        later.push_back({Task::Emit, ")", nullptr, 0});
        statements(later, clause->statements);
        later.push_back({Task::Emit, ")", nullptr, 0});
      }
      later.push_back({Task::Emit, ")", nullptr, 0});
      if (evaluate->default_when) {
        statements(later, evaluate->default_when->statements);
      } else {
        // No default branch gives "N", while a default branch without statements gives "()", so
        // the two do not match.
        later.push_back({Task::Emit, "N", nullptr, 0});
      }
    } else if (const auto* search = dynamic_cast<const ms::SearchStatement*>(&node)) {
      encode(head, "SEARCH");
      chunks.push_back(std::move(head));
      later.push_back({Task::Emit, "(", nullptr, 0});
      for (const auto& entry : search->when_clauses) {
        later.push_back({Task::Emit, "(", nullptr, 0});
        later.push_back({Task::Norm, entry.condition, nullptr, 0, names});
        statements(later, entry.statements);
        later.push_back({Task::Emit, ")", nullptr, 0});
      }
      later.push_back({Task::Emit, ")", nullptr, 0});
      // A missing AT END is written like an empty one, as "()".
      statements(later, search->at_end_clause.value_or(ms::StatementList{}));
    } else if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(&node);
               perform != nullptr && !perform->inline_statements.empty()) {
      encode(head, "PERFORM_INLINE");
      encode(head, std::string(ms::perform_type_value(perform->perform_type)));
      chunks.push_back(std::move(head));
      // The place is kept as an index, since `chunks` grows while the body is written and may move
      // its elements.
      const std::size_t slot = chunks.size();
      chunks.emplace_back();
      statements(later, perform->inline_statements);
      // Without an UNTIL condition the text is empty and the slot becomes "S0:", which no
      // condition with text can produce.
      later.push_back({Task::Fill,
                       perform->until_condition
                           ? program_flow::render_predicate_words(perform->until_condition.get())
                           : std::string(),
                       nullptr, slot, names});
    } else {
      // Only leaves are counted: an IF holding two MOVE statements adds two, not three. This count
      // becomes the group's statement count.
      ++leaf_count;
      encode(head, type);
      head += "(";
      for (const auto& [tag, text] : _statement_operands(node)) {
        // The tag is encoded as it stands and only the operand text is normalised, so keys,
        // brackets and non-string values must agree in both passes.
        encode(head, tag);
        head += norm(text, names.get());
      }
      head += "))";
      chunks.push_back(std::move(head));
      // The leaf has already closed its own parentheses, so the closing task queued below for
      // compound statements must be skipped.
      continue;
    }
    later.push_back({Task::Emit, ")", nullptr, 0});
    push_all(later);
  }
  // Joining waits until the stack is empty, because a reserved slot may be filled long after the
  // chunks that follow it.
  std::string out;
  for (const std::string& chunk : chunks) out += chunk;
  return out;
}

// --- records -------------------------------------------------------------------------------

Json CloneMember::to_dict() const {
  Json j = Json::object();
  j["name"] = name;
  j["location"] = location.to_dict();
  return j;
}

Json CloneGroup::to_dict() const {
  Json list = Json::array();
  for (const CloneMember& m : members) list.push_back(m.to_dict());
  Json j = Json::object();
  j["clone_type"] = clone_type;
  j["statement_count"] = statement_count;
  j["members"] = std::move(list);
  return j;
}

double RedundancyReport::dead_ratio() const {
  // A program without procedures gives 0 rather than a division by zero; otherwise 3 unreached out
  // of 40 give 0.075.
  if (total_procedures == 0) return 0.0;
  return static_cast<double>(dead_items.size()) / static_cast<double>(total_procedures);
}

double RedundancyReport::unused_ratio() const {
  if (total_variables == 0) return 0.0;
  return static_cast<double>(unused_items.size()) / static_cast<double>(total_variables);
}

// Every copy counts, the first included: a group of 3 paragraphs with 5 statements each adds 15.
std::size_t RedundancyReport::cloned_statement_count() const {
  std::size_t total = 0;
  for (const CloneGroup& g : clone_groups) total += g.statement_count * g.members.size();
  return total;
}

Json RedundancyReport::summary_dict() const {
  Json s = Json::object();
  s["total_procedures"] = total_procedures;
  s["dead_procedure_count"] = dead_items.size();
  // Ratios are rounded to four decimals only in the written form, so 1 of 3 appears as 0.3333
  // while dead_ratio() keeps full precision.
  s["dead_ratio"] = support::round_to(dead_ratio(), 4);
  s["total_variables"] = total_variables;
  s["unused_variable_count"] = unused_items.size();
  s["unused_ratio"] = support::round_to(unused_ratio(), 4);
  s["clone_group_count"] = clone_groups.size();
  s["cloned_statement_count"] = cloned_statement_count();
  return s;
}

Json RedundancyReport::to_dict() const {
  Json dead = Json::array();
  for (const auto& item : dead_items) dead.push_back(item.to_dict());
  Json unused = Json::array();
  for (const auto& item : unused_items) unused.push_back(item.to_dict());
  Json groups = Json::array();
  for (const auto& g : clone_groups) groups.push_back(g.to_dict());
  Json j = Json::object();
  j["program_name"] = program_name;
  j["unreached"] = std::move(dead);
  j["unused_variables"] = std::move(unused);
  j["clone_groups"] = std::move(groups);
  j["summary"] = summary_dict();
  return j;
}

// --- analysis ------------------------------------------------------------------------------

RedundancyReport RedundancyAnalyzer::analyze(const models::CobolProgram& ast,
                                             std::size_t min_clone_statements) const {
  DeadCodeReport dead = DeadCodeAnalyzer().analyze(ast);
  UnusedVariableReport unused = UnusedVariableAnalyzer().analyze(ast);
  RedundancyReport report;
  report.program_name = ast.program_name;
  // Only the list is moved out; the total read next is a separate member and still holds its
  // value.
  report.dead_items = std::move(dead.dead_items);
  report.total_procedures = dead.total_procedures;
  report.unused_items = std::move(unused.unused_items);
  report.total_variables = unused.total_variables;
  // Without a procedure division the clone groups stay empty.
  if (const auto division = ast.procedure_division())
    report.clone_groups = _find_clone_groups(*division, min_clone_statements);
  return report;
}

// Paragraphs inside sections come first, then those directly under the division. This order
// decides the order of members within a group. The pointers are borrowed from the tree and last
// only as long as it does.
std::vector<const models::CobolParagraph*> RedundancyAnalyzer::_collect_paragraphs(
    const models::CobolDivision& proc_division) {
  std::vector<const models::CobolParagraph*> paragraphs;
  for (const auto& [key, section] : proc_division._sections) {
    if (!section) continue;
    for (const auto& para : section->paragraphs) {
      if (para) paragraphs.push_back(para.get());
    }
  }
  for (const auto& para : proc_division.paragraphs) {
    if (para) paragraphs.push_back(para.get());
  }
  return paragraphs;
}

std::vector<CloneGroup> RedundancyAnalyzer::_group_by_fingerprint(
    const std::vector<const models::CobolParagraph*>& paragraphs, bool type2) {
  // Maps a fingerprint to its index in `groups`; an index stays right when the vector grows, a
  // pointer would not.
  std::unordered_map<std::string, std::size_t> bucket_of;
  std::vector<CloneGroup> groups;
  for (const models::CobolParagraph* para : paragraphs) {
    if (para->paragraph_name.empty()) continue;
    // A new fingerprinter for each paragraph restarts both the placeholder numbers and the leaf
    // count. Sharing one would let names from an earlier paragraph shift the numbers and hide
    // matches.
    _Fingerprinter fingerprinter(type2);
    std::string fingerprint = fingerprinter.fingerprint_paragraph(*para);
    // Paragraphs without a leaf statement are dropped; otherwise the empty ones would all form one
    // group.
    if (fingerprinter.leaf_count == 0) continue;
    // A known fingerprint keeps its old index, and groups.size() is used only when the entry is
    // new, just before the group is added.
    const auto [it, fresh] = bucket_of.emplace(std::move(fingerprint), groups.size());
    if (fresh) groups.push_back(CloneGroup{type2 ? "TYPE_2" : "TYPE_1", 0, {}});
    CloneGroup& group = groups[it->second];
    group.statement_count = fingerprinter.leaf_count;
    group.members.push_back(CloneMember{support::upper(para->paragraph_name),
                                        para->location.value_or(korvane::SourceLocation{})});
  }
  // Larger groups come first, ties go by the name of the first member, and groups equal in both
  // keep the order in which they were found. Every group gets a member when it is made, so front()
  // is valid. Groups of one are still in the list.
  std::stable_sort(groups.begin(), groups.end(), [](const CloneGroup& a, const CloneGroup& b) {
    if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
    return a.members.front().name < b.members.front().name;
  });
  return groups;
}

std::vector<CloneGroup> RedundancyAnalyzer::_find_clone_groups(
    const models::CobolDivision& proc_division, std::size_t min_clone_statements) const {
  const auto paragraphs = _collect_paragraphs(proc_division);
  std::vector<CloneGroup> type1 = _group_by_fingerprint(paragraphs, false);
  // A paragraph already in an exact group is left out of the renamed ones;
  // a namesake of it in another section is another paragraph and stays.
  // Each is told by its name and place.
  auto place_of_member = [](const std::string& name, const korvane::SourceLocation& at) {
    return name + '\n' + std::to_string(at.line) + ':' + std::to_string(at.column);
  };
  std::unordered_set<std::string> in_type1;
  for (const CloneGroup& g : type1) {
    // A group of one is no clone, and its paragraph must stay available for the renamed pass. The
    // minimum size is not applied here, so small exact groups also hold their members back.
    if (g.members.size() < 2) continue;
    for (const CloneMember& m : g.members) in_type1.insert(place_of_member(m.name, m.location));
  }
  std::vector<const models::CobolParagraph*> remaining;
  for (const models::CobolParagraph* para : paragraphs) {
    if (para->paragraph_name.empty()) continue;
    // The key is built exactly as for the group members, with the upper-case name and the default
    // location where none is set; any difference would let an exact clone slip into the second
    // pass.
    const std::string place = place_of_member(support::upper(para->paragraph_name),
                                              para->location.value_or(korvane::SourceLocation{}));
    if (in_type1.count(place) == 0) remaining.push_back(para);
  }
  std::vector<CloneGroup> type2 = _group_by_fingerprint(remaining, true);
  std::vector<CloneGroup> result;
  // Exact groups come before renamed ones, each list in its sorted order. Groups of one and groups
  // below the minimum statement count are dropped only now.
  for (auto* list : {&type1, &type2}) {
    for (CloneGroup& g : *list) {
      if (g.members.size() > 1 && g.statement_count >= min_clone_statements)
        result.push_back(std::move(g));
    }
  }
  return result;
}

}  // namespace korvane::analysis
