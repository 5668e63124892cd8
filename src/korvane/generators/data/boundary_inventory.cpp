/*
 * Lists the points where a COBOL program meets the outside (file verbs, CALLs, SQL, CICS and DLI
 * blocks, ACCEPTs), each with a key, a direction, the records it moves and its handlers. analyze()
 * walks the PROCEDURE DIVISION twice: the first walk gathers the texts of the embedded blocks,
 * since a block's key is the shortest start no other block of its category shares, and the second
 * builds the boundaries. The direction of a CALL argument comes from its passing mode, else from
 * the callee's source, else from the caller's statements around the CALL. A name the layout index
 * cannot resolve does not stop the analysis.
 */
#include "korvane/generators/data/boundary_inventory.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string_view>

#include "korvane/analysis/data_names.hpp"
#include "korvane/analysis/dynamic_calls.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/expressions.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

namespace st = models::statements;
using korvane::ASTNode;
using NodePtr = std::shared_ptr<ASTNode>;
using Lists = std::vector<const st::StatementList*>;

namespace {

Json opt_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

std::string upper(std::string_view s) { return support::ascii_upper(std::string(s)); }

// Runs of blanks separate once and blanks at the ends add no empty word: "  READ   FILE " gives
// READ and FILE. The clear() after the move is needed because a moved-from string has no specified
// content.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (!cur.empty()) words.push_back(std::move(cur)), cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

// Joins the first `n` words with single blanks; an `n` past the end takes them all.
std::string join_words(const std::vector<std::string>& words, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n && i < words.size(); ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

std::string trim(std::string_view s) {
  const auto ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  // Text of blanks only ends here: substr() would throw for a start of npos.
  if (b == std::string_view::npos) return "";
  const auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// RETURN keeps its AT END and NOT AT END bodies under "at_end" and
// "not_at_end": a CALL or a file verb there is met as in a READ's phrases.
constexpr std::array<std::string_view, 17> kNestedAttrs = {
    "then_statements",        "else_statements", "inline_statements", "at_end_clause",
    "not_at_end_clause",      "at_end",          "not_at_end",        "invalid_key_clause",
    "not_invalid_key_clause", "at_eop_clause",   "not_at_eop_clause", "on_exception",
    "not_on_exception",       "on_overflow",     "not_on_overflow",   "on_size_error",
    "not_on_size_error"};

// The clause of each handler, in the order a boundary lists them.
constexpr std::array<std::pair<std::string_view, BoundaryHandler>, 5> kHandlerClauses = {{
    {"at_end_clause", BoundaryHandler::AT_END},
    {"invalid_key_clause", BoundaryHandler::INVALID_KEY},
    {"on_exception", BoundaryHandler::ON_EXCEPTION},
    {"on_overflow", BoundaryHandler::ON_OVERFLOW},
    {"at_eop_clause", BoundaryHandler::AT_EOP},
}};

// handler_value() indexes this table with the enumerator's value, so the names must stand in the
// order BoundaryHandler declares them.
constexpr std::string_view kHandlerNames[] = {"AT_END", "INVALID_KEY", "ON_EXCEPTION",
                                              "ON_OVERFLOW", "AT_EOP"};
// Stops the build when the number of names differs from the value of AT_EOP plus one. It compares
// counts only, so the order of the names is still the maintainer's to keep.
static_assert(std::size(kHandlerNames) == static_cast<std::size_t>(BoundaryHandler::AT_EOP) + 1);

// Sources whose ACCEPT fetches a run-time value rather than outside input.
const std::set<std::string, std::less<>>& non_interactive_sources() {
  static const std::set<std::string, std::less<>> s = {
      "DATE",          "DAY",         "DAY-OF-WEEK",       "TIME",
      "COMMAND-LINE",  "ENVIRONMENT", "ENVIRONMENT-VALUE", "ARGUMENT-NUMBER",
      "ARGUMENT-VALUE"};
  return s;
}

// Null for a node that is no CobolStatement. Callers also test the field behind the pointer and
// the list in it, so that an absent clause and an empty one count alike.
const st::ClauseField* clause(const ASTNode& node, std::string_view name) {
  const auto* stmt = dynamic_cast<const st::CobolStatement*>(&node);
  return stmt ? stmt->find_clause(name) : nullptr;
}

// The statement lists held directly by `node`, empty ones left out: first those of kNestedAttrs in
// table order, then the WHEN bodies of an EVALUATE with its default last, or those of a SEARCH.
// The pointers lead into the node itself, so they hold only while it lives unchanged.
Lists nested_lists(const ASTNode& node) {
  Lists out;
  const auto* if_stmt = dynamic_cast<const st::IfStatement*>(&node);
  const auto* perform = dynamic_cast<const st::PerformStatement*>(&node);
  for (auto name : kNestedAttrs) {
    // IF and PERFORM keep their lists as plain fields.
    if (if_stmt && name == "then_statements") {
      if (!if_stmt->then_statements.empty()) out.push_back(&if_stmt->then_statements);
      continue;
    }
    if (if_stmt && name == "else_statements") {
      if (!if_stmt->else_statements.empty()) out.push_back(&if_stmt->else_statements);
      continue;
    }
    if (perform && name == "inline_statements") {
      if (!perform->inline_statements.empty()) out.push_back(&perform->inline_statements);
      continue;
    }
    const auto* c = clause(node, name);
    if (c && *c && !(*c)->empty()) out.push_back(&**c);
  }
  if (const auto* ev = dynamic_cast<const st::EvaluateStatement*>(&node)) {
    for (const auto& w : ev->when_clauses)
      if (w && !w->statements.empty()) out.push_back(&w->statements);
    if (ev->default_when && !ev->default_when->statements.empty())
      out.push_back(&ev->default_when->statements);
  }
  if (const auto* se = dynamic_cast<const st::SearchStatement*>(&node)) {
    for (const auto& w : se->when_clauses)
      if (!w.statements.empty()) out.push_back(&w.statements);
  }
  return out;
}

// A handler counts only when its clause holds statements. The result follows the order of
// kHandlerClauses, not that of the source, and the NOT forms are not listed.
std::vector<BoundaryHandler> handlers_present(const ASTNode& node) {
  std::vector<BoundaryHandler> out;
  for (const auto& [name, handler] : kHandlerClauses) {
    const auto* c = clause(node, name);
    if (c && *c && !(*c)->empty()) out.push_back(handler);
  }
  return out;
}

// The division's own paragraphs, then each section's.
std::vector<std::shared_ptr<models::CobolParagraph>> all_paragraphs(
    const models::CobolDivision& division) {
  // A copy of the list, so that appending the sections' paragraphs leaves the division itself
  // unchanged.
  auto out = division.paragraphs;
  for (const auto& entry : division.sections()) {
    if (auto sec = std::dynamic_pointer_cast<models::CobolSection>(entry))
      out.insert(out.end(), sec->paragraphs.begin(), sec->paragraphs.end());
  }
  return out;
}

// Iterative pre-order walk over paragraphs and nested statement lists,
// handing each statement with its enclosing list and position.
template <typename Fn>
void walk(const models::CobolDivision& division, Fn&& fn) {
  // One level of nesting: a statement list and the next position in it. The explicit stack keeps
  // deep nesting off the call stack.
  struct Frame {
    std::span<const NodePtr> list;
    std::size_t pos;
  };
  for (const auto& para : all_paragraphs(division)) {
    if (!para) continue;
    std::vector<Frame> stack{{para->statements, 0}};
    while (!stack.empty()) {
      auto& top = stack.back();
      if (top.pos >= top.list.size()) {
        stack.pop_back();
        continue;
      }
      // List and position are copied out and the position moved on before anything is pushed:
      // `top` refers into the stack, and a push may move its storage.
      const std::span<const NodePtr> list = top.list;
      const std::size_t pos = top.pos++;
      const NodePtr& node = list[pos];
      if (!node) continue;
      fn(*node, para->paragraph_name, list, pos);
      auto nested = nested_lists(*node);
      // Pushed in reverse so that the first nested list is on top. An IF with A and B in THEN, C
      // in ELSE and D after it is walked as IF, A, B, C, D.
      for (auto it = nested.rbegin(); it != nested.rend(); ++it) stack.push_back({**it, 0});
    }
  }
}

bool is_cics(const ASTNode& n) { return n.class_name() == "ExecCicsStatement"; }
bool is_ims(const ASTNode& n) { return n.class_name() == "ExecImsStatement"; }

// Both walks must build a block's text through this function, since exec_key() finds the block
// among the gathered texts by equality.
std::string sql_match_text(const models::ExecSQLStatement& s) {
  if (!s.sql_text.empty()) return s.sql_text;
  return upper(s.sql_type());
}

// An absent key counts as empty text, and the trim then takes the joining blank away: command READ
// without text gives just "READ".
std::string block_match_text(const Json& d, const char* command, const char* text) {
  return trim(d.value(command, std::string()) + " " + d.value(text, std::string()));
}

std::optional<std::string> resolve_display_name(const std::string& name,
                                                ProgramLayoutIndex& index) {
  // Fields are tried before records, so a name that is known as both is shown by the field's
  // qualified name.
  if (const auto* f = index.resolve(name); f && f->field_def) return f->field_def->qualified_name;
  if (const auto* r = index.record_named(name)) return r->name;
  return std::nullopt;
}

// Data name of a reference with qualification and subscripts dropped.
std::string base_name(std::string_view ref) {
  std::string b = analysis::base_data_name(ref);
  // A parenthesis still left in the name is cut with all that follows, and the trim takes the
  // blank before it: `ws-tab (2)` ends as WS-TAB. The result is in upper case so that names
  // compare without regard to case.
  if (auto p = b.find('('); p != std::string::npos) b = trim(b.substr(0, p));
  return upper(b);
}

// What a statement and the statements nested in it read and write, each
// reference by its text. Conditions and expressions belong to the statement
// that holds them.
struct Touches {
  std::vector<models::DataRef> reads;
  std::vector<models::DataRef> writes;
};

// A compound statement counts with all it holds: a write in one branch of an IF is a write of the
// whole IF, whether or not the branch would run.
Touches touches_of(const ASTNode& statement) {
  Touches out;
  std::vector<const ASTNode*> stack{&statement};
  while (!stack.empty()) {
    const ASTNode* node = stack.back();
    stack.pop_back();
    if (dynamic_cast<const st::CobolExpression*>(node) != nullptr) continue;
    const models::DataAccess access = models::data_access(*node);
    out.reads.insert(out.reads.end(), access.reads.begin(), access.reads.end());
    out.writes.insert(out.writes.end(), access.writes.begin(), access.writes.end());
    const auto& children = node->children();
    // Reversed so that the first child is taken from the stack first and the references keep the
    // order of the tree.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (*it) stack.push_back(it->get());
  }
  return out;
}

// The names from the record down to the item when the layout knows it, else the upper-case name
// alone. The result has at least one element, which is_prefix() relies on: an empty path would
// match everything.
std::vector<std::string> path_of(const std::string& name, ProgramLayoutIndex& index) {
  if (const auto* f = index.resolve(name); f && f->field_def && !f->field_def->path.empty())
    return f->field_def->path;
  return {upper(name)};
}

// Works both ways, the shorter path against the start of the longer. {REC, GRP} and {REC, GRP,
// FLD} match, since a group and its field share storage; {REC, A} and {REC, B} do not.
bool is_prefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const auto& s = a.size() <= b.size() ? a : b;
  const auto& l = a.size() <= b.size() ? b : a;
  return std::equal(s.begin(), s.end(), l.begin());
}

// A reference with its subscripts and reference modification dropped: a
// write to one element of a table or to part of a field writes the item.
std::string without_parentheses(std::string_view ref) {
  // Nested parentheses are followed by depth, so TAB(IX(2)) OF REC gives TAB OF REC. A closing one
  // without its opening is dropped and does not take the depth below zero, which would lose the
  // text after it.
  std::string out;
  int depth = 0;
  for (char ch : ref) {
    if (ch == '(') {
      ++depth;
    } else if (ch == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      out += ch;
    }
  }
  return trim(out);
}

// What each statement read so far touches: every argument of every CALL
// in a list looks at the same statements after it.
using TouchCache = std::map<const ASTNode*, Touches>;

// Judges an argument from the statements around the CALL, OUT meaning from caller to callee. Only
// the list that holds the CALL is looked at: for a CALL in a branch of an IF that is the branch,
// not what stands before or after the IF. The second member of the result says how the direction
// was found.
std::pair<std::string, std::string> caller_dataflow(const std::string& arg,
                                                    ProgramLayoutIndex& index,
                                                    std::span<const NodePtr> list,
                                                    std::size_t position, TouchCache& cache) {
  // Names reduce to their base item on both sides, as in the callee: a
  // subscripted element or a qualified name touches the argument it is part
  // of, or that is part of it.
  const std::string arg_item = without_parentheses(arg);
  const auto arg_path = path_of(arg_item, index);
  const auto arg_base = base_name(arg);
  // A field qualified by the argument is part of it, even where the
  // layout of the record is unknown.
  auto touches = [&](const models::DataRef& ref) {
    // Equal base names are enough, whatever the qualifiers; the layout paths are compared only
    // when neither the name nor a qualifier has matched.
    if (ref.name == arg_base) return true;
    if (std::find(ref.qualifiers.begin(), ref.qualifiers.end(), arg_base) != ref.qualifiers.end())
      return true;
    return is_prefix(path_of(without_parentheses(ref.text()), index), arg_path);
  };
  auto touches_any = [&](const std::vector<models::DataRef>& refs) {
    return std::any_of(refs.begin(), refs.end(), touches);
  };
  auto touches_at = [&](std::size_t i) -> const Touches& {
    auto cached = cache.find(list[i].get());
    // Worked out on first use. References into a std::map stay valid when more entries are added,
    // so the caller may hold the result while other statements are looked up.
    if (cached == cache.end()) cached = cache.emplace(list[i].get(), touches_of(*list[i])).first;
    return cached->second;
  };
  bool wrote_before = false, read_after = false, write_after = false;
  for (std::size_t i = 0; i < position && i < list.size() && !wrote_before; ++i)
    if (list[i]) wrote_before = touches_any(touches_at(i).writes);
  // The first later statement that touches the argument decides: one that
  // reads it (ADD 1 TO it included) takes what the callee left there.
  for (std::size_t i = position + 1; i < list.size(); ++i) {
    if (!list[i]) continue;
    const Touches& later = touches_at(i);
    // Reads are tested before writes, so a statement that does both counts as a read. The search
    // ends at the first hit: with MOVE 0 TO A and then DISPLAY A after the CALL, the value the
    // callee left is lost before the DISPLAY, and only the write counts.
    if (touches_any(later.reads)) {
      read_after = true;
      break;
    }
    if (touches_any(later.writes)) {
      write_after = true;
      break;
    }
  }
  // For MOVE 1 TO A, CALL 'P' USING A with no read of A behind it, the argument goes out only; a
  // DISPLAY A as the next statement makes it both ways.
  if (wrote_before && !read_after) return {kDirectionOut, "caller-dataflow"};
  if (!wrote_before && read_after) return {kDirectionIn, "caller-dataflow"};
  if (wrote_before && read_after) return {kDirectionBoth, "caller-dataflow"};
  // Here nothing was written before and nothing read after. A later overwrite gives IN; an
  // argument no statement around the CALL touches is taken as going both ways, with a provenance
  // that marks this as an assumption.
  if (write_after) return {kDirectionIn, "caller-dataflow"};
  return {kDirectionBoth, "assumed-bidirectional"};
}

// The names the callee receives its arguments as, in order: an ENTRY's
// USING list when the CALL names that entry, else the PROCEDURE DIVISION
// USING list; none when the program declares no USING list at all.
using UsingList = std::optional<std::vector<std::string>>;

// `key` must already be in upper case, as only the entry's name is converted here. The first match
// in statement order is returned, null when there is none.
const st::EntryStatement* entry_named(const models::CobolProgram& program, const std::string& key) {
  for (const auto& s : program.get_all_statements())
    if (const auto* e = dynamic_cast<const st::EntryStatement*>(s.get()))
      if (e->entry_name && upper(*e->entry_name) == key) return e;
  return nullptr;
}

UsingList using_list_of(const models::CobolProgram& program, const st::EntryStatement* entry) {
  if (entry) return entry->using_parameters;
  const std::shared_ptr<models::CobolDivision> proc = program.get_division("PROCEDURE");
  const Json list = proc ? proc->get_metadata("using_parameters") : Json(nullptr);
  // An absent or empty list gives no value rather than an empty list. callee_source_direction()
  // then goes by LINKAGE order, whereas an empty list would place no argument at all.
  if (!list.is_array() || list.empty()) return std::nullopt;
  std::vector<std::string> names;
  // An element that is no string keeps its place as an empty name, so that the positions after it
  // still match the CALL's arguments.
  for (const auto& n : list) names.push_back(n.is_string() ? n.get<std::string>() : "");
  return names;
}

// A called program as the direction rules need it. Layout and tree are borrowed from the maps
// given to analyze() and must outlive it.
struct Callee {
  ProgramLayoutIndex* index = nullptr;
  models::CobolProgram* ast = nullptr;
  UsingList using_list;
};

// The program a static CALL reaches under `key`: the one registered under
// that name, else the only registered program with an ENTRY of that name.
// Several programs declaring the entry leave the callee unknown.
std::optional<Callee> find_callee(const std::string& key, const CalleeIndexes& indexes,
                                  const CalleeAsts& asts) {
  auto registered = [&](const std::string& name) -> std::optional<Callee> {
    auto ii = indexes.find(name);
    auto ai = asts.find(name);
    // A callee is of use only with both its layout and its tree; one without the other counts as
    // not registered.
    if (ii == indexes.end() || ai == asts.end() || !ii->second || !ai->second) return std::nullopt;
    return Callee{ii->second, ai->second.get(), std::nullopt};
  };
  if (auto callee = registered(key)) {
    // A program may be registered under a key that is not its own name. The key is then looked for
    // among its ENTRY statements, and when none bears it the PROCEDURE DIVISION list is used after
    // all.
    const bool is_program = upper(callee->ast->program_name) == key;
    callee->using_list =
        using_list_of(*callee->ast, is_program ? nullptr : entry_named(*callee->ast, key));
    return callee;
  }
  std::optional<Callee> found;
  for (const auto& [name, ast] : asts) {
    if (!ast) continue;
    const auto* entry = entry_named(*ast, key);
    if (!entry) continue;
    if (found) return std::nullopt;
    // The program with the entry must be registered with a layout as well. If it is not, the
    // search ends without a callee instead of trying the programs after it.
    found = registered(name);
    if (!found) return std::nullopt;
    found->using_list = using_list_of(*ast, entry);
  }
  return found;
}

// "IN" when some callee statement writes the LINKAGE record the argument
// lands in, "OUT" when none does; null when no record is found for it. The
// argument's position maps through the callee's USING list when it has one,
// else through its LINKAGE order.
std::optional<std::string> callee_source_direction(std::size_t position, const Callee& callee) {
  const models::CobolDataItem* record = nullptr;
  if (callee.using_list) {
    // More arguments than the callee names: no answer, and the caller's own data flow decides for
    // this one.
    if (position >= callee.using_list->size()) return std::nullopt;
    const std::string wanted = upper((*callee.using_list)[position]);
    for (const auto* r : callee.index->linkage_records())
      if (r && upper(r->name) == wanted) record = r;
  } else {
    const auto records = callee.index->linkage_records();
    if (position < records.size()) record = records[position];
  }
  if (!record) return std::nullopt;
  // A write to any item below the record returns data through the argument too: with L-REC holding
  // L-CODE, MOVE 1 TO L-CODE in the callee makes the argument IN.
  std::set<std::string> names{upper(record->name)};
  for (const auto* child : record->get_all_children())
    if (child) names.insert(upper(child->name));
  for (const auto& s : callee.ast->get_all_statements()) {
    if (!s) continue;
    for (const models::DataRef& ref : models::data_access(*s).writes)
      if (names.count(base_name(ref.text()))) return std::string(kDirectionIn);
  }
  // No write was found, so the callee at most reads the argument and nothing comes back through
  // it.
  return std::string(kDirectionOut);
}

// The place of one statement. Each boundary made for it gets its reference here, so the files of
// one OPEN share paragraph and line.
struct Ctx {
  std::optional<std::string> paragraph;
  std::optional<std::int64_t> line;
  BoundaryRef ref(BoundaryCategory category, std::string key) const {
    return {category, std::move(key), paragraph, line};
  }
};

}  // namespace

std::string_view handler_value(BoundaryHandler handler) {
  return kHandlerNames[static_cast<std::size_t>(handler)];
}

Json CallArg::to_dict() const {
  Json d = Json::object();
  d["name"] = name;
  d["passing_mode"] = passing_mode;
  d["direction"] = direction;
  d["provenance"] = provenance;
  return d;
}

// Optional values that are absent are written as null, so the set of keys is the same for each
// boundary.
Json Boundary::to_dict() const {
  Json d = Json::object();
  d["category"] = boundary_category_value(ref.category);
  d["key"] = ref.key;
  d["paragraph"] = opt_text(ref.paragraph);
  d["line"] = ref.line ? Json(*ref.line) : Json(nullptr);
  d["direction"] = direction;
  d["record_names"] = record_names;
  d["status_field"] = opt_text(status_field);
  Json names = Json::array();
  for (BoundaryHandler handler : handlers) names.push_back(handler_value(handler));
  d["handlers"] = std::move(names);
  Json args = Json::array();
  for (const auto& a : call_args) args.push_back(a.to_dict());
  d["call_args"] = std::move(args);
  d["unresolved"] = unresolved;
  return d;
}

// `site` is not compared: it is the address of a tree node, which differs between two trees parsed
// from the same source.
bool Boundary::operator==(const Boundary& other) const {
  return ref == other.ref && direction == other.direction && record_names == other.record_names &&
         status_field == other.status_field && handlers == other.handlers &&
         call_args == other.call_args && unresolved == other.unresolved;
}

Json BoundaryReport::to_dict() const {
  Json d = Json::object();
  d["program_name"] = opt_text(program_name);
  Json list = Json::array();
  for (const auto& b : boundaries) list.push_back(b.to_dict());
  d["boundaries"] = std::move(list);
  d["unresolved"] = unresolved;
  return d;
}

// Adds a word at a time until no other text starts the same way. "SELECT A FROM T" beside "SELECT
// B FROM T" gives "SELECT A", as SELECT alone is shared. Both sides are reduced to single blanks
// first, so layout in the source does not matter, but letter case does.
std::string BoundaryInventoryAnalyzer::_unique_prefix(const std::string& match_text,
                                                      const std::vector<std::string>& others) {
  const auto words = split_words(match_text);
  if (words.empty()) return "";
  std::vector<std::string> normalised;
  normalised.reserve(others.size());
  for (const auto& o : others) {
    const auto w = split_words(o);
    normalised.push_back(join_words(w, w.size()));
  }
  for (std::size_t n = 1; n <= words.size(); ++n) {
    const std::string prefix = join_words(words, n);
    bool shared = false;
    // The comparison goes by characters, not words: "SELECT A" counts as shared with "SELECT AB".
    // A text shorter than the prefix never matches.
    for (const auto& o : normalised)
      if (o.compare(0, prefix.size(), prefix) == 0) {
        shared = true;
        break;
      }
    if (!shared) return prefix;
  }
  // Each prefix is shared, as for two identical blocks or a text that another one continues. The
  // whole text is then the key, and keys may repeat; paragraph and line still tell the places
  // apart.
  return join_words(words, words.size());
}

BoundaryReport BoundaryInventoryAnalyzer::analyze(models::CobolProgram& ast,
                                                  ProgramLayoutIndex& index,
                                                  const CalleeIndexes& callee_indexes,
                                                  const CalleeAsts& callee_asts) {
  BoundaryReport report;
  report.program_name = ast.program_name;
  // The list starts with the layout index's own notes, so they are reported even for a program
  // without a PROCEDURE DIVISION.
  report.unresolved = index.unresolved;
  const auto proc = ast.get_division("PROCEDURE");
  if (!proc) return report;

  // The whole file is read, so the CALLs see what the programs around
  // this one and those sharing its EXTERNAL items store as well. Each
  // program of the file reads it again, so a file of very many programs
  // side by side has each read on its own (with those it contains).
  constexpr std::size_t kMaxProgramsReadTogether = 64;
  // Comes before the second walk, which asks each dynamic CALL for its possible values and notes
  // those without any. With 63 siblings the file is read together, with 64 each program alone.
  if (ast.first_program_of_file().sibling_programs.size() < kMaxProgramsReadTogether)
    analysis::DynamicCallAnalyzer().analyze_file(&ast);
  else
    analysis::DynamicCallAnalyzer().analyze(&ast);

  // Replaced as a whole on each run, since texts left from an earlier program would lengthen the
  // keys of this one. As the texts are kept in the analyzer, two runs on one analyzer must not
  // overlap.
  _exec_texts = {
      {BoundaryCategory::SQL, {}}, {BoundaryCategory::CICS, {}}, {BoundaryCategory::DLI, {}}};
  // A separate walk, because the key of the first block already depends on the last one.
  walk(*proc, [&](const ASTNode& node, const std::string&, std::span<const NodePtr>, std::size_t) {
    if (const auto* sql = dynamic_cast<const models::ExecSQLStatement*>(&node))
      _exec_texts[BoundaryCategory::SQL].push_back(sql_match_text(*sql));
    else if (is_cics(node))
      _exec_texts[BoundaryCategory::CICS].push_back(
          block_match_text(node.to_dict(), "cics_command", "cics_text"));
    else if (is_ims(node))
      _exec_texts[BoundaryCategory::DLI].push_back(
          block_match_text(node.to_dict(), "ims_command", "ims_text"));
  });

  auto exec_key = [&](BoundaryCategory category, const std::string& text,
                      const std::string& fallback) {
    if (text.empty()) return fallback;
    // Works on a copy and takes out one occurrence, the block itself. A second block with the same
    // text stays in the list, so two COMMIT blocks are both keyed by their full text.
    auto others = _exec_texts[category];
    if (auto it = std::find(others.begin(), others.end(), text); it != others.end())
      others.erase(it);
    return _unique_prefix(text, others);
  };

  // Shared by the CALLs of this run. It is keyed by node address, so the tree must not change
  // while the walk goes on.
  TouchCache words_of;
  auto visit = [&](const ASTNode& node, const std::string& paragraph,
                   std::span<const NodePtr> enclosing, std::size_t position) {
    Ctx ctx{paragraph,
            node.location ? std::optional<std::int64_t>(node.location->line) : std::nullopt};
    // File verbs.
    auto file_status = [&](const std::string& file) -> std::optional<std::string> {
      const auto* facts = index.file_facts(file);
      return facts ? facts->file_status_field : std::nullopt;
    };
    auto open_close = [&](BoundaryCategory verb, const std::vector<std::string>& files) {
      const auto handlers = handlers_present(node);
      // One OPEN or CLOSE gives a boundary per file, each with that file's status field and with
      // the handlers of the statement as a whole.
      for (const auto& f : files) {
        if (f.empty()) continue;
        Boundary b{ctx.ref(verb, upper(f)), kDirectionStatus};
        b.status_field = file_status(f);
        b.handlers = handlers;
        report.boundaries.push_back(std::move(b));
      }
    };
    auto write_like = [&](BoundaryCategory verb, const std::optional<std::string>& record) {
      const std::string verb_name(boundary_category_value(verb));
      // Without a name there is nothing to key a boundary by, so only a note is left. A name the
      // layout does not know still gives a boundary below, with the note beside it and no record
      // names.
      if (!record || record->empty()) {
        report.unresolved.push_back(verb_name + " in " + paragraph + ": no record name");
        return;
      }
      Boundary b{ctx.ref(verb, upper(*record)), kDirectionOut};
      if (const auto* r = index.record_named(*record))
        b.record_names.push_back(r->name);
      else
        report.unresolved.push_back(verb_name + " " + *record +
                                    ": record not resolvable in layout index");
      b.handlers = handlers_present(node);
      report.boundaries.push_back(std::move(b));
    };
    auto keyed_file = [&](BoundaryCategory verb, const std::optional<std::string>& file) {
      if (!file || file->empty()) {
        report.unresolved.push_back(std::string(boundary_category_value(verb)) + ": no file name");
        return;
      }
      Boundary b{ctx.ref(verb, upper(*file)), kDirectionStatus};
      const auto* facts = index.file_facts(*file);
      b.status_field = facts ? facts->file_status_field : std::nullopt;
      // For DELETE, START and UNLOCK `record_names` holds the file's record key, not the name of a
      // record.
      if (facts && facts->record_key && !facts->record_key->empty())
        b.record_names.push_back(*facts->record_key);
      b.handlers = handlers_present(node);
      report.boundaries.push_back(std::move(b));
    };

    if (const auto* rd = dynamic_cast<const st::IOReadStatement*>(&node)) {
      if (!rd->file_name || rd->file_name->empty()) {
        report.unresolved.push_back("READ: no file name");
        return;
      }
      Boundary b{ctx.ref(BoundaryCategory::READ, upper(*rd->file_name)), kDirectionIn};
      b.status_field = file_status(*rd->file_name);
      // An INTO target is used only when it names a whole record; for any other target the list
      // stays empty and the file's own record is taken below.
      if (rd->into_target && !rd->into_target->empty())
        if (const auto* r = index.record_named(*rd->into_target)) b.record_names.push_back(r->name);
      // The records of one FD share its record area: the first lays out the
      // bytes a READ fills, the others are views of them.
      if (b.record_names.empty())
        if (const auto* r = index.record_for_file(*rd->file_name))
          b.record_names.push_back(r->name);
      if (b.record_names.empty())
        report.unresolved.push_back("READ " + *rd->file_name + ": no record layout resolvable");
      b.handlers = handlers_present(node);
      report.boundaries.push_back(std::move(b));
    } else if (const auto* wr = dynamic_cast<const st::IOWriteStatement*>(&node)) {
      write_like(BoundaryCategory::WRITE, wr->record_name);
    } else if (const auto* rw = dynamic_cast<const st::IORewriteStatement*>(&node)) {
      write_like(BoundaryCategory::REWRITE, rw->record_name);
    } else if (const auto* op = dynamic_cast<const st::IOOpenStatement*>(&node)) {
      open_close(BoundaryCategory::OPEN, op->file_names);
    } else if (const auto* cl = dynamic_cast<const st::IOCloseStatement*>(&node)) {
      open_close(BoundaryCategory::CLOSE, cl->file_names);
    } else if (const auto* de = dynamic_cast<const st::IODeleteStatement*>(&node)) {
      keyed_file(BoundaryCategory::DELETE, de->file_name);
    } else if (const auto* sa = dynamic_cast<const st::IOStartStatement*>(&node)) {
      keyed_file(BoundaryCategory::START, sa->file_name);
    } else if (const auto* un = dynamic_cast<const st::IOUnlockStatement*>(&node)) {
      keyed_file(BoundaryCategory::UNLOCK, un->file_name);
    } else if (const auto* call = dynamic_cast<const st::CallStatement*>(&node)) {
      const bool dynamic = call->is_dynamic();
      const std::string captured = call->called_program.value_or("");
      // The key of a dynamic CALL is a data name and goes to upper case, while a static one keeps
      // the text as captured. The direction stays empty because each argument carries its own.
      Boundary b{ctx.ref(dynamic ? BoundaryCategory::DYNCALL : BoundaryCategory::CALL,
                         dynamic ? upper(captured) : captured),
                 ""};
      b.handlers = handlers_present(node);
      // Arguments, each up the ladder of direction rules.
      std::optional<Callee> callee;
      // Only a static CALL names its callee in the source; the arguments of a dynamic one go on to
      // the caller's data flow.
      if (!dynamic && !captured.empty()) {
        // Brings the name to the form find_callee() expects. Quotes go before blanks, as the
        // padding stands inside them: 'suba   ' becomes SUBA.
        std::string key = upper(captured);
        while (!key.empty() && (key.front() == '"' || key.front() == '\'')) key.erase(0, 1);
        while (!key.empty() && (key.back() == '"' || key.back() == '\'')) key.pop_back();
        // CALL 'SUBA    ' calls SUBA: the name ends at its trailing blanks.
        while (!key.empty() && key.back() == ' ') key.pop_back();
        callee = find_callee(key, callee_indexes, callee_asts);
      }
      // `i` counts all USING arguments, those passed by content or value included, because the
      // callee's list is matched by position.
      for (std::size_t i = 0; i < call->using_parameters.size(); ++i) {
        const auto& p = call->using_parameters[i];
        const std::string mode = p.passing_mode.empty() ? "REFERENCE" : upper(p.passing_mode);
        // The callee works on a copy here, so nothing can come back and its source need not be
        // looked at.
        if (mode == "CONTENT" || mode == "VALUE") {
          b.call_args.push_back({p.name, mode, kDirectionOut, "by-content-rule"});
          continue;
        }
        if (callee) {
          if (auto dir = callee_source_direction(i, *callee)) {
            b.call_args.push_back({p.name, mode, *dir, "callee-source"});
            continue;
          }
        }
        auto [dir, prov] = caller_dataflow(p.name, index, enclosing, position, words_of);
        b.call_args.push_back({p.name, mode, dir, prov});
      }
      // The item that takes the returned value is written by the CALL alone, so it is IN without
      // further search. It follows the USING arguments in the list.
      for (const auto& g : {call->returning_parameter, call->giving_parameter})
        if (g && !g->empty())
          b.call_args.push_back({*g, "REFERENCE", kDirectionIn, "giving-parameter"});
      if (dynamic && captured.empty())
        report.unresolved.push_back("dynamic CALL with no identifier captured");
      else if (dynamic && call->possible_values().empty())
        report.unresolved.push_back("dynamic CALL " + captured +
                                    ": no possible target values resolved");
      else if (!dynamic && captured.empty())
        report.unresolved.push_back("CALL with no program name captured");
      report.boundaries.push_back(std::move(b));
    } else if (const auto* sql = dynamic_cast<const models::ExecSQLStatement*>(&node)) {
      const std::string type = upper(sql->sql_type());
      std::vector<std::string> names;
      std::set<std::string> seen;
      // A variable may stand in both lists, and with or without its colon: :WS-ID and WS-ID give
      // one entry, at the place where the name is first met.
      for (const auto* list : {&sql->host_variables, &sql->into_variables})
        for (const auto& raw : *list) {
          if (raw.empty()) continue;
          std::string n = raw;
          while (!n.empty() && n.front() == ':') n.erase(0, 1);
          if (seen.insert(n).second) names.push_back(n);
        }
      Boundary b{ctx.ref(BoundaryCategory::SQL,
                         exec_key(BoundaryCategory::SQL, sql_match_text(*sql), type)),
                 ""};
      // Each variable that does not resolve leaves a note in the report; the boundary is made all
      // the same with the names that do.
      for (const auto& n : names) {
        if (auto d = resolve_display_name(n, index); d && !d->empty())
          b.record_names.push_back(*d);
        else
          report.unresolved.push_back("SQL host variable " + n + " not resolvable in layout index");
      }
      // The node's class is asked as well as its type text, so a FetchStatement is IN whatever its
      // type says.
      const bool fetch = dynamic_cast<const models::FetchStatement*>(&node) != nullptr;
      // Rows coming into the program are IN and changes to tables OUT; the other types, such as
      // COMMIT, are listed for their status alone.
      b.direction = (type == "SELECT" || type == "FETCH" || fetch)               ? kDirectionIn
                    : (type == "INSERT" || type == "UPDATE" || type == "DELETE") ? kDirectionOut
                                                                                 : kDirectionStatus;
      b.status_field = "SQLCODE";
      report.boundaries.push_back(std::move(b));
    } else if (is_cics(node) || is_ims(node)) {
      const bool cics = is_cics(node);
      const Json d = node.to_dict();
      const std::string command = d.value(cics ? "cics_command" : "ims_command", std::string());
      const std::string text = block_match_text(d, cics ? "cics_command" : "ims_command",
                                                cics ? "cics_text" : "ims_text");
      const BoundaryCategory category = cics ? BoundaryCategory::CICS : BoundaryCategory::DLI;
      // The direction is BOTH for each CICS and DLI block, whatever its command; what it reads and
      // writes only settles the order of the names below.
      Boundary b{ctx.ref(category, exec_key(category, text, command)), kDirectionBoth};
      // The data the block moves names the layout: whole records first (a
      // map, a COMMAREA, the record read INTO), the one stored into before
      // the one sent; then single fields (names, keys, RESP), which blocks
      // write with the received ones last.
      const models::DataAccess access = models::data_access(node);
      // A subscript picks the element; it is no data the block moves.
      std::set<std::string> subscripts;
      // Gathered from both lists before a name is chosen: in TAB(IX) the IX may stand among the
      // reads by itself and would then be listed beside TAB.
      for (const auto* refs : {&access.writes, &access.reads})
        for (const models::DataRef& ref : *refs)
          for (const std::string& text : ref.subscripts)
            for (const models::DataRef& inner : models::data_refs_in_text(text))
              subscripts.insert(inner.text());
      std::vector<std::pair<int, std::string>> named;
      for (const bool written : {true, false}) {
        for (const models::DataRef& ref : written ? access.writes : access.reads) {
          if (subscripts.count(ref.text())) continue;
          std::string name = ref.name;
          // Rebuilds the qualified form for the lookup: FLD with the qualifiers GRP and REC
          // becomes "FLD OF GRP OF REC".
          for (const std::string& q : ref.qualifiers) name += " OF " + q;
          const auto n = resolve_display_name(name, index);
          if (!n || n->empty()) continue;
          const bool record = index.record_named(name) != nullptr;
          // Ranks: 0 a record written, 1 a record read, 2 a field read, 3 a field written. A block
          // that writes the field RC and the record MAP-REC and reads the field KEY-ID lists
          // MAP-REC, KEY-ID, RC.
          named.emplace_back(record ? (written ? 0 : 1) : (written ? 3 : 2), *n);
        }
      }
      // The sort must be stable so that names of equal rank keep the order in which the block
      // refers to them.
      std::stable_sort(named.begin(), named.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      // A name met twice stays at its best rank: a record both written and read is listed once,
      // among the written ones.
      for (const auto& [rank, n] : named)
        if (std::find(b.record_names.begin(), b.record_names.end(), n) == b.record_names.end())
          b.record_names.push_back(n);
      // This note goes to the boundary's own list, not to the report's as for the other kinds.
      if (b.record_names.empty())
        b.unresolved.push_back(
            cics ? "CICS command data-transfer operand not resolvable (best-effort v1: no fixed "
                   "INTO/FROM attribute to key off)"
                 : "DLI call argument not resolvable to a layout field (best-effort v1: "
                   "positional arguments, no fixed role)");
      report.boundaries.push_back(std::move(b));
    } else if (const auto* acc = dynamic_cast<const st::IOAcceptStatement*>(&node)) {
      // A run-time source (FROM DATE YYYYMMDD, FROM TIME ...) is told by its
      // first word.
      const auto from_words = split_words(upper(acc->from_source.value_or("")));
      // Such an ACCEPT is no boundary and leaves no trace in the report. Without a FROM there are
      // no words, and the statement counts as outside input.
      if (!from_words.empty() && non_interactive_sources().count(from_words.front())) return;
      const std::string target = upper(acc->target.value_or(""));
      if (target.empty()) {
        report.unresolved.push_back("ACCEPT with no target captured");
        return;
      }
      Boundary b{ctx.ref(BoundaryCategory::ACCEPT, target), kDirectionIn};
      // OMITTED stands for no data item, so nothing is looked up and no note is made.
      if (target != "OMITTED") {
        if (auto n = resolve_display_name(target, index); n && !n->empty())
          b.record_names.push_back(*n);
        else
          report.unresolved.push_back("ACCEPT target " + target +
                                      " not resolvable in layout index");
      }
      report.boundaries.push_back(std::move(b));
    }
  };
  walk(*proc, [&](const ASTNode& node, const std::string& paragraph,
                  std::span<const NodePtr> enclosing, std::size_t position) {
    // visit() may add no boundary, one or several, and may return early; the count taken before it
    // marks which are new. An index is used because the list may move as it grows. `site` points
    // into the tree, so it is valid only as long as the tree is.
    const std::size_t before = report.boundaries.size();
    visit(node, paragraph, enclosing, position);
    for (std::size_t i = before; i < report.boundaries.size(); ++i)
      report.boundaries[i].site = &node;
  });
  return report;
}

}  // namespace korvane::generators::data
