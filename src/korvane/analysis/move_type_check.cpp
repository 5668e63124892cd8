#include "korvane/analysis/move_type_check.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>
#include <utility>

#include "korvane/analysis/move_type_check_internal.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

using korvane::ASTNode;
using models::CobolDataItem;
using models::CobolProgram;
using models::statements::MoveStatement;

namespace {

constexpr std::array<std::string_view, 13> kFigurativeConstants = {
    "ZERO",      "ZEROS",      "ZEROES", "SPACE",  "SPACES", "HIGH-VALUE", "HIGH-VALUES",
    "LOW-VALUE", "LOW-VALUES", "QUOTE",  "QUOTES", "NULL",   "NULLS"};

using Pair = std::pair<DataCategory, DataCategory>;
// An alphanumeric-edited item holds insertion characters no number reads:
// the compiler refuses it as the sender of a numeric or numeric-edited
// receiver.
constexpr std::array<Pair, 6> kIllegalMoves = {{
    {DataCategory::NUMERIC, DataCategory::ALPHABETIC},
    {DataCategory::NUMERIC_EDITED, DataCategory::ALPHABETIC},
    {DataCategory::ALPHABETIC, DataCategory::NUMERIC},
    {DataCategory::ALPHABETIC, DataCategory::NUMERIC_EDITED},
    {DataCategory::ALPHANUMERIC_EDITED, DataCategory::NUMERIC},
    {DataCategory::ALPHANUMERIC_EDITED, DataCategory::NUMERIC_EDITED},
}};
constexpr std::array<Pair, 3> kWarnMoves = {{
    {DataCategory::ALPHANUMERIC, DataCategory::NUMERIC},
    {DataCategory::ALPHANUMERIC, DataCategory::NUMERIC_EDITED},
    {DataCategory::NUMERIC_EDITED, DataCategory::NUMERIC},
}};

template <std::size_t N>
bool in_table(const std::array<Pair, N>& table, const Pair& pair) {
  return std::find(table.begin(), table.end(), pair) != table.end();
}

std::string move_key(std::string_view name) { return support::upper(support::strip(name)); }

bool is_qualifier_word(const std::string& word) {
  const std::string up = support::ascii_upper(word);
  return up == "OF" || up == "IN";
}

// The upper-cased qualifiers of "A OF B IN C ...": B, C.
std::vector<std::string> qualifiers_of(std::string_view ref) {
  const std::vector<std::string> words = support::split_ws(ref);
  std::vector<std::string> out;
  for (std::size_t i = 1; i + 1 < words.size() && is_qualifier_word(words[i]); i += 2)
    out.push_back(support::upper(words[i + 1]));
  return out;
}

// Every qualifier names an enclosing group, in order from the inside out.
bool qualified_by(const std::vector<std::string>& groups, const std::vector<std::string>& quals) {
  std::size_t g = 0;
  for (const std::string& q : quals) {
    while (g < groups.size() && groups[g] != q) ++g;
    if (g == groups.size()) return false;
    ++g;
  }
  return true;
}

// Digits after the decimal point of a numeric PICTURE: 9V99, or P
// positions before the digits (PP99 holds hundredths of thousandths).
bool picture_has_fraction(const models::PictureClause& pic) {
  if (pic.decimal_digits.value_or(0) > 0) return true;
  const models::PictureScaling scaling = models::picture_scaling(support::strip(pic.pattern));
  return scaling.left && scaling.positions > 0;
}

// A numeric literal with a digit after its decimal point: 1.5, -.25, 1.0,
// and 1,5 under DECIMAL-POINT IS COMMA.
bool literal_has_fraction(std::string_view text) {
  const std::string_view rest = support::lstrip_chars(support::strip(text), "+-");
  const std::size_t dot = rest.find_first_of(".,");
  return dot != std::string_view::npos && dot + 1 < rest.size() &&
         std::isdigit(static_cast<unsigned char>(rest[dot + 1]));
}

// A floating-point literal: a signed mantissa with a decimal point, E and
// a signed exponent (1.5E3, -.25E-2; 1,5E3 under DECIMAL-POINT IS COMMA).
bool is_floating_literal(std::string_view text) {
  std::string_view rest = support::strip(text);
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  const std::size_t e = rest.find_first_of("Ee");
  if (e == std::string_view::npos) return false;
  const std::string_view mantissa = rest.substr(0, e);
  std::string_view exponent = rest.substr(e + 1);
  if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-'))
    exponent.remove_prefix(1);
  const std::size_t point = mantissa.find_first_of(".,");
  if (point == std::string_view::npos || mantissa.size() < 2 || exponent.empty()) return false;
  auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(mantissa.substr(0, point)) && digits(mantissa.substr(point + 1)) &&
         digits(exponent);
}

// The category of the value an intrinsic function returns, or the LENGTH
// OF special register holds, for the functions whose class the compiler
// judges a MOVE by: the text functions are alphanumeric, a length is an
// integer. The numeric functions are left unknown: the compiler takes any
// of them to any receiver. None for a text that calls no function.
std::optional<DataCategory> function_result_category(std::string_view text) {
  const std::vector<std::string> words = support::split_ws(text);
  if (words.size() >= 3 && support::ascii_upper(words[0]) == "LENGTH" &&
      support::ascii_upper(words[1]) == "OF")
    return DataCategory::NUMERIC;
  if (words.size() < 2 || support::ascii_upper(words[0]) != "FUNCTION") return std::nullopt;
  const std::string name = support::ascii_upper(words[1].substr(0, words[1].find('(')));
  if (name == "LENGTH") return DataCategory::NUMERIC;
  static const std::unordered_set<std::string> text_functions = {
      "CHAR", "CURRENT-DATE", "LOWER-CASE", "REVERSE", "TRIM", "UPPER-CASE", "WHEN-COMPILED"};
  if (text_functions.count(name)) return DataCategory::ALPHANUMERIC;
  return DataCategory::UNKNOWN;
}

// An alphanumeric literal, or ALL literal, of digits only: moved to a
// numeric or numeric-edited item it is read as the unsigned integer it
// spells, a legal move.
bool is_digit_literal(std::string_view text) {
  std::string_view rest = support::strip(text);
  if (rest.size() > 4 && support::ascii_upper(rest.substr(0, 4)) == "ALL ")
    rest = support::strip(rest.substr(4));
  if (rest.size() < 3 || (rest.front() != '"' && rest.front() != '\'') ||
      rest.back() != rest.front())
    return false;
  const std::string_view content = rest.substr(1, rest.size() - 2);
  return std::all_of(content.begin(), content.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An internal floating-point item: USAGE COMP-1 or COMP-2 of its own or of
// a group around it.
bool is_floating_point_item(const CobolDataItem& item) {
  for (const ASTNode* at = &item; at != nullptr; at = at->parent()) {
    const auto* entry = dynamic_cast<const CobolDataItem*>(at);
    if (entry == nullptr) break;
    const models::UsageKind usage = models::classify_usage(entry->usage);
    if (usage == models::UsageKind::Float4 || usage == models::UsageKind::Float8) return true;
    if (usage != models::UsageKind::Display) return false;
  }
  return false;
}

std::optional<DataCategory> one_category(const std::vector<MoveTypeChecker::Declaration>& decls) {
  if (decls.empty()) return std::nullopt;
  const DataCategory first = decls.front().category;
  for (const auto& d : decls)
    if (d.category != first) return std::nullopt;
  return first;
}

// How one data item moves: a group as an alphanumeric item of its length,
// whatever it holds; an elementary item by its PICTURE.
MoveTypeChecker::Declaration move_declaration_of(const CobolDataItem& item) {
  MoveTypeChecker::Declaration d{DataCategory::UNKNOWN, item.picture_clause != nullptr, {}};
  if (!item.picture_clause &&
      std::any_of(item.children().begin(), item.children().end(), [](const auto& child) {
        return dynamic_cast<const CobolDataItem*>(child.get()) != nullptr;
      })) {
    d.category = DataCategory::ALPHANUMERIC;
    d.is_group = true;
  }
  if (item.picture_clause) {
    d.category = _classify_picture(item.picture_clause.get());
    // BLANK WHEN ZERO makes a number an edited item: it holds spaces when
    // its value is zero.
    if (d.category == DataCategory::NUMERIC && item.blank_when_zero)
      d.category = DataCategory::NUMERIC_EDITED;
    d.has_fraction =
        d.category == DataCategory::NUMERIC && picture_has_fraction(*item.picture_clause);
  } else if (!d.is_group && is_floating_point_item(item)) {
    // COMP-1 and COMP-2 have no PICTURE: numbers that are no integer.
    d.category = DataCategory::NUMERIC;
    d.has_fraction = true;
  }
  for (const ASTNode* up = item.parent(); up; up = up->parent()) {
    const auto* group = dynamic_cast<const CobolDataItem*>(up);
    if (!group) break;
    d.qualifiers.push_back(move_key(group->name));
  }
  return d;
}

// EXEC SQL INCLUDE SQLCA: the coprocessor supplies the member.
bool includes_sqlca(const models::ExecSQLStatement& sql) {
  const std::vector<std::string> words = support::split_ws(support::upper(sql.sql_text));
  return words.size() == 2 && words[0] == "INCLUDE" && words[1] == "SQLCA";
}

}  // namespace

std::string_view data_category_name(DataCategory category) {
  switch (category) {
    case DataCategory::NUMERIC:
      return "NUMERIC";
    case DataCategory::NUMERIC_EDITED:
      return "NUMERIC_EDITED";
    case DataCategory::ALPHABETIC:
      return "ALPHABETIC";
    case DataCategory::ALPHANUMERIC:
      return "ALPHANUMERIC";
    case DataCategory::ALPHANUMERIC_EDITED:
      return "ALPHANUMERIC_EDITED";
    case DataCategory::FIGURATIVE:
      return "FIGURATIVE";
    case DataCategory::UNKNOWN:
      return "UNKNOWN";
  }
  return "UNKNOWN";
}

std::string_view move_violation_kind_name(MoveViolationKind kind) {
  return kind == MoveViolationKind::ERROR ? "ERROR" : "WARNING";
}

DataCategory _classify_picture(const models::PictureClause* pic) {
  return _classify_picture(pic ? std::string_view(pic->pattern) : std::string_view());
}

DataCategory _classify_picture(std::string_view raw) {
  using models::PictureCategory;
  switch (models::picture_category(support::strip(raw))) {
    case PictureCategory::Alphabetic:
      return DataCategory::ALPHABETIC;
    case PictureCategory::Alphanumeric:
      return DataCategory::ALPHANUMERIC;
    case PictureCategory::AlphanumericEdited:
      return DataCategory::ALPHANUMERIC_EDITED;
    case PictureCategory::Numeric:
      return DataCategory::NUMERIC;
    // A display floating-point item moves as an edited number does.
    case PictureCategory::NumericEdited:
    case PictureCategory::FloatingPoint:
      return DataCategory::NUMERIC_EDITED;
    // The move rules here read no national or DBCS item.
    case PictureCategory::National:
    case PictureCategory::NationalEdited:
    case PictureCategory::Dbcs:
    case PictureCategory::Unknown:
      break;
  }
  return DataCategory::UNKNOWN;
}

DataCategory _classify_literal(std::string_view value) {
  const std::string stripped = support::upper(support::strip(value));
  if (std::find(kFigurativeConstants.begin(), kFigurativeConstants.end(), stripped) !=
      kFigurativeConstants.end())
    return DataCategory::FIGURATIVE;
  // ALL literal is a figurative constant too.
  if (_figurative_sender_category(stripped)) return DataCategory::FIGURATIVE;
  if (!stripped.empty() && (stripped.front() == '"' || stripped.front() == '\'') &&
      stripped.back() == stripped.front())
    return DataCategory::ALPHANUMERIC;
  std::string rest = std::string(support::lstrip_chars(stripped, "+-"));
  // The decimal point is a comma in a number (12,5) under DECIMAL-POINT IS
  // COMMA, the only way one comes into a literal.
  if (auto dot = rest.find_first_of(".,"); dot != std::string::npos) rest.erase(dot, 1);
  if (!rest.empty() && support::isdigit(rest)) return DataCategory::NUMERIC;
  if (is_floating_literal(stripped)) return DataCategory::NUMERIC;
  return DataCategory::UNKNOWN;
}

std::optional<DataCategory> _figurative_sender_category(std::string_view value) {
  std::string text = support::upper(support::strip(value));
  const bool all = text.rfind("ALL ", 0) == 0;
  if (all) text = std::string(support::strip(std::string_view(text).substr(4)));
  // ZERO moves as the number 0 to a numeric receiver and as the character
  // 0 to any other: only an alphabetic item refuses it.
  if (text == "ZERO" || text == "ZEROS" || text == "ZEROES") return DataCategory::NUMERIC;
  // SPACE is of the alphabetic class: no numeric or numeric-edited item
  // takes it.
  if (text == "SPACE" || text == "SPACES") return DataCategory::ALPHABETIC;
  if (text == "HIGH-VALUE" || text == "HIGH-VALUES" || text == "LOW-VALUE" ||
      text == "LOW-VALUES" || text == "QUOTE" || text == "QUOTES")
    return DataCategory::ALPHANUMERIC;
  // ALL 'literal' repeats an alphanumeric literal. NULL belongs to the
  // pointer and index items this check does not catalogue.
  if (all && text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front())
    return DataCategory::ALPHANUMERIC;
  return std::nullopt;
}

// --- records ------------------------------------------------------------------------------

Json MoveTypeViolation::to_dict() const {
  Json j = Json::object();
  j["kind"] = std::string(move_violation_kind_name(kind));
  j["source"] = source_name;
  j["target"] = target_name;
  j["source_category"] = std::string(data_category_name(source_category));
  j["target_category"] = std::string(data_category_name(target_category));
  j["location"] = korvane::line_column_json(location);
  j["message"] = message;
  return j;
}

std::vector<MoveTypeViolation> MoveTypeReport::errors() const {
  std::vector<MoveTypeViolation> out;
  for (const auto& v : violations)
    if (v.kind == MoveViolationKind::ERROR) out.push_back(v);
  return out;
}

std::vector<MoveTypeViolation> MoveTypeReport::warnings() const {
  std::vector<MoveTypeViolation> out;
  for (const auto& v : violations)
    if (v.kind == MoveViolationKind::WARNING) out.push_back(v);
  return out;
}

bool MoveTypeReport::has_errors() const {
  return std::any_of(violations.begin(), violations.end(),
                     [](const auto& v) { return v.kind == MoveViolationKind::ERROR; });
}

Json MoveTypeReport::to_dict() const {
  Json j = Json::object();
  j["error_count"] = errors().size();
  j["warning_count"] = warnings().size();
  j["unresolved_count"] = unresolved_count;
  Json list = Json::array();
  for (const auto& v : violations) list.push_back(v.to_dict());
  j["violations"] = std::move(list);
  return j;
}

// --- checker --------------------------------------------------------------------------------

MoveTypeReport MoveTypeChecker::check(const ASTNode* ast) {
  _catalogs.clear();
  _order.clear();
  _program_index.clear();
  _unresolved_count = 0;
  MoveTypeReport report;
  if (ast == nullptr) return report;
  _build_catalogs(ast);
  _check_moves(ast, report.violations);
  report.unresolved_count = _unresolved_count;
  return report;
}

void MoveTypeChecker::_build_catalogs(const ASTNode* root) {
  struct Global {
    std::size_t program;
    std::string key;
    Declaration declaration;
  };
  std::vector<std::size_t> parent_program{0};
  std::vector<Global> globals;
  std::unordered_set<std::string> ordered;
  _catalogs.emplace_back();
  _program_index[root] = 0;

  // A level-66 entry and the record before it, which holds what it renames.
  struct Renames {
    std::size_t program;
    const models::RenamesItem* item;
    std::string record;
  };
  std::vector<Renames> renames;
  std::string last_record;
  // The programs whose EXEC SQL INCLUDE SQLCA the coprocessor answers.
  std::vector<std::size_t> sqlca_programs;

  std::vector<std::pair<const ASTNode*, std::size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [node, program] = stack.back();
    stack.pop_back();
    if (const auto* entry = dynamic_cast<const models::RenamesItem*>(node)) {
      renames.push_back({program, entry, last_record});
      continue;
    }
    if (const auto* item = dynamic_cast<const CobolDataItem*>(node);
        item && !dynamic_cast<const CobolDataItem*>(item->parent()))
      last_record = move_key(item->name);
    if (node != root && dynamic_cast<const CobolProgram*>(node)) {
      const std::size_t index = _catalogs.size();
      _catalogs.emplace_back();
      parent_program.push_back(program);
      _program_index[node] = index;
      program = index;
    }
    if (const auto* item = dynamic_cast<const CobolDataItem*>(node)) {
      const std::string key = move_key(item->name);
      if (!key.empty()) {
        const Declaration d = move_declaration_of(*item);
        auto& decls = _catalogs[program][key];
        if (decls.empty() && ordered.insert(key).second) _order.push_back(key);
        decls.push_back(d);
        if (models::is_global_item(*item)) globals.push_back({program, key, d});
      }
    }
    if (const auto* sql = dynamic_cast<const models::ExecSQLStatement*>(node);
        sql && includes_sqlca(*sql))
      sqlca_programs.push_back(program);
    const auto& children = node->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (*it) stack.emplace_back(it->get(), program);
  }

  // The coprocessor's SQLCA, in a program that declares no SQLCA of its
  // own: its fields are what the program declared.
  for (const std::size_t program : sqlca_programs) {
    auto& catalog = _catalogs[program];
    if (catalog.count("SQLCA")) continue;
    const std::shared_ptr<CobolDataItem> sqlca = models::coprocessor_sqlca();
    std::vector<const CobolDataItem*> walk{sqlca.get()};
    while (!walk.empty()) {
      const CobolDataItem* item = walk.back();
      walk.pop_back();
      const std::string key = move_key(item->name);
      auto& decls = catalog[key];
      if (decls.empty() && ordered.insert(key).second) _order.push_back(key);
      decls.push_back(move_declaration_of(*item));
      for (const CobolDataItem* member : models::storage_children(*item)) walk.push_back(member);
    }
  }

  // A RENAMES of one item moves as that item does (a group as a group).
  // Its name is qualified by its record.
  for (const Renames& r : renames) {
    const std::string key = move_key(r.item->name);
    if (key.empty()) continue;
    // A THRU range moves as an alphanumeric item of its bytes; the compiler
    // refuses a number with decimals there as in any text item.
    Declaration d{DataCategory::ALPHANUMERIC, false, {r.record}};
    if (!r.item->renames_through) {
      d.category = DataCategory::UNKNOWN;
      const auto& catalog = _catalogs[r.program];
      const std::vector<std::string> quals = qualifiers_of(r.item->renames_from);
      std::vector<Declaration> matching;
      if (auto it = catalog.find(support::upper(base_data_name(r.item->renames_from)));
          it != catalog.end())
        for (const Declaration& renamed : it->second)
          if ((renamed.has_picture || renamed.is_group) &&
              qualified_by(renamed.qualifiers, quals) && !renamed.qualifiers.empty() &&
              renamed.qualifiers.back() == r.record)
            matching.push_back(renamed);
      if (matching.size() == 1) {
        d.category = matching.front().category;
        d.has_picture = matching.front().has_picture;
        d.has_fraction = matching.front().has_fraction;
        d.is_group = matching.front().is_group;
      }
    }
    auto& decls = _catalogs[r.program][key];
    if (decls.empty() && ordered.insert(key).second) _order.push_back(key);
    decls.push_back(std::move(d));
  }

  // A GLOBAL item is seen by every program nested in its own, unless that
  // program declares the name itself; of the programs around it, the
  // nearest with a GLOBAL item of the name holds the one it means.
  std::vector<std::unordered_set<std::string>> own_keys(_catalogs.size());
  for (std::size_t p = 0; p < _catalogs.size(); ++p)
    for (const auto& [key, decls] : _catalogs[p]) own_keys[p].insert(key);
  std::vector<std::vector<const Global*>> globals_of(_catalogs.size());
  for (const Global& g : globals) globals_of[g.program].push_back(&g);
  for (std::size_t p = 1; p < _catalogs.size(); ++p) {
    std::unordered_set<std::string> found;
    for (std::size_t up = parent_program[p];; up = parent_program[up]) {
      std::unordered_set<std::string> here;
      for (const Global* g : globals_of[up]) {
        if (own_keys[p].count(g->key) || found.count(g->key)) continue;
        _catalogs[p][g->key].push_back(g->declaration);
        here.insert(g->key);
      }
      found.insert(here.begin(), here.end());
      if (up == 0) break;
    }
  }
}

DataCategory MoveTypeChecker::_resolve_category(std::string_view name, std::size_t program,
                                                bool* has_fraction, bool* is_group) const {
  if (const std::optional<DataCategory> result = function_result_category(name)) {
    if (has_fraction) *has_fraction = false;
    if (is_group) *is_group = false;
    return *result;
  }
  bool fraction = false;
  bool group = false;
  DataCategory own = _declared_category(name, program, &fraction, &group);
  // A reference-modified item is alphanumeric whatever its item's category
  // (a national one stays national, which these rules do not read).
  if (own != DataCategory::UNKNOWN && own != DataCategory::FIGURATIVE) {
    const std::optional<models::DataRef> ref = models::parse_data_ref(name);
    if (ref && ref->refmod) {
      own = DataCategory::ALPHANUMERIC;
      fraction = false;
    }
  }
  if (has_fraction) *has_fraction = fraction;
  if (is_group) *is_group = group;
  return own;
}

DataCategory MoveTypeChecker::_declared_category(std::string_view name, std::size_t program,
                                                 bool* has_fraction, bool* is_group) const {
  const std::string key = support::upper(base_data_name(name));
  // Every declaration the text may denote has digits after the point (is a
  // group).
  auto fraction_of = [&](const std::vector<Declaration>& decls) {
    *has_fraction = !decls.empty() && std::all_of(decls.begin(), decls.end(),
                                                  [](const auto& d) { return d.has_fraction; });
    *is_group = !decls.empty() &&
                std::all_of(decls.begin(), decls.end(), [](const auto& d) { return d.is_group; });
  };
  if (program < _catalogs.size()) {
    const auto& catalog = _catalogs[program];
    if (auto it = catalog.find(key); it != catalog.end() && !it->second.empty()) {
      if (auto category = one_category(it->second)) {
        fraction_of(it->second);
        return *category;
      }
      // Namesakes disagree: only the qualification can pick one.
      const std::vector<std::string> quals = qualifiers_of(name);
      if (quals.empty()) return DataCategory::UNKNOWN;
      std::vector<Declaration> matching;
      for (const auto& d : it->second)
        if (qualified_by(d.qualifiers, quals)) matching.push_back(d);
      fraction_of(matching);
      return one_category(matching).value_or(DataCategory::UNKNOWN);
    }
  }
  const DataCategory literal = _classify_literal(name);
  // A floating-point literal is no integer, whatever its value.
  *has_fraction =
      literal == DataCategory::NUMERIC && (literal_has_fraction(name) || is_floating_literal(name));
  return literal;
}

Json MoveTypeChecker::get_catalog() const {
  Json out = Json::object();
  for (const std::string& key : _order) {
    std::vector<Declaration> all;
    for (const auto& catalog : _catalogs) {
      auto it = catalog.find(key);
      if (it == catalog.end()) continue;
      for (const auto& d : it->second)
        if (d.has_picture) all.push_back(d);
    }
    if (all.empty()) continue;
    out[key] = std::string(data_category_name(one_category(all).value_or(DataCategory::UNKNOWN)));
  }
  return out;
}

void MoveTypeChecker::_check_moves(const ASTNode* root,
                                   std::vector<MoveTypeViolation>& violations) {
  std::vector<std::pair<const ASTNode*, std::size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [node, program] = stack.back();
    stack.pop_back();
    if (auto it = _program_index.find(node); it != _program_index.end()) program = it->second;
    if (dynamic_cast<const MoveStatement*>(node)) _validate_move(*node, program, violations);
    const auto& children = node->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (*it) stack.emplace_back(it->get(), program);
  }
}

void MoveTypeChecker::_validate_move(const ASTNode& node, std::size_t program,
                                     std::vector<MoveTypeViolation>& violations) {
  const auto& stmt = static_cast<const MoveStatement&>(node);
  if (stmt.is_corresponding) return;
  const std::string source(support::strip(stmt.source));
  if (source.empty()) return;
  bool source_fraction = false;
  const DataCategory source_cat = _resolve_category(source, program, &source_fraction);
  // A figurative constant is judged by the class it moves as.
  const std::optional<DataCategory> sender = source_cat == DataCategory::FIGURATIVE
                                                 ? _figurative_sender_category(source)
                                                 : std::optional<DataCategory>(source_cat);
  if (source_cat == DataCategory::UNKNOWN || !sender) {
    ++_unresolved_count;
    return;
  }
  const std::string source_name(data_category_name(source_cat));
  for (const std::string& raw : stmt.targets) {
    const std::string target(support::strip(raw));
    if (target.empty()) continue;
    bool target_group = false;
    const DataCategory target_cat = _resolve_category(target, program, nullptr, &target_group);
    if (target_cat == DataCategory::UNKNOWN) {
      ++_unresolved_count;
      continue;
    }
    const std::string target_name(data_category_name(target_cat));
    const bool numeric_target =
        target_cat == DataCategory::NUMERIC || target_cat == DataCategory::NUMERIC_EDITED;
    const Pair pair{
        numeric_target && *sender == DataCategory::ALPHANUMERIC && is_digit_literal(source)
            ? DataCategory::NUMERIC
            : *sender,
        target_cat};
    // Only an integer moves to an alphanumeric or alphanumeric-edited item;
    // a group takes any value's digits as they stand.
    const bool fraction_to_text = source_fraction && !target_group &&
                                  (target_cat == DataCategory::ALPHANUMERIC ||
                                   target_cat == DataCategory::ALPHANUMERIC_EDITED);
    if (in_table(kIllegalMoves, pair) || fraction_to_text) {
      violations.push_back({MoveViolationKind::ERROR, source, target, source_cat, target_cat,
                            stmt.location,
                            "Illegal MOVE: cannot move " + source_name + " item '" + source +
                                "' to " + target_name + " item '" + target + "'"});
    } else if (in_table(kWarnMoves, pair)) {
      violations.push_back(
          {MoveViolationKind::WARNING, source, target, source_cat, target_cat, stmt.location,
           "Suspicious MOVE: moving " + source_name + " item '" + source + "' to " + target_name +
               " item '" + target + "' may lose data or cause runtime error"});
    }
  }
}

}  // namespace korvane::analysis
