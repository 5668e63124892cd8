// Dynamic CALL value tracking: VALUE clauses, MOVEs, then the CALL nodes.

#include "korvane/analysis/dynamic_calls.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "korvane/analysis/data_names.hpp"
#include "korvane/analysis/program_flow/reachability.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/saturate.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

using korvane::ASTNode;
using models::CobolDataItem;
using models::ConditionNameItem;
using models::statements::CallStatement;
using models::statements::MoveStatement;
using models::statements::PerformStatement;
using models::statements::SetStatement;
using models::statements::SetType;

namespace {

bool is_quoted_pair(std::string_view s) {
  return s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front();
}

// What is left after dropping every sign and point is one or more digits.
bool digits_after_signs(std::string_view s) {
  bool any = false;
  for (char c : s) {
    if (c == '-' || c == '+' || c == '.') continue;
    if (c < '0' || c > '9') return false;
    any = true;
  }
  return any;
}

std::optional<std::string> figurative_value(std::string_view s) {
  const std::string u = support::ascii_upper(s);
  if (u == "ZERO" || u == "ZEROS" || u == "ZEROES") return "0";
  if (u == "SPACE" || u == "SPACES") return " ";
  if (u == "LOW-VALUE" || u == "LOW-VALUES") return std::string(1, '\0');
  if (u == "HIGH-VALUE" || u == "HIGH-VALUES") return "\u00ff";
  return std::nullopt;
}

// One of the values a figurative constant stores: it stands for the
// character filling the item.
bool is_fill(const std::string& value) {
  return value == " " || value == std::string(1, '\0') || value == "\u00ff";
}

// What a figurative constant repeated over its receiver writes: the literal
// of an ALL literal (ALL 'AB' gives AB), the quotation mark for QUOTE (the
// compiler's default QUOTE option); none for any other text.
std::optional<std::string> all_literal_pattern(std::string_view text) {
  std::string_view s = support::strip(text);
  const bool all = s.size() > 4 && support::iequals_ascii(s.substr(0, 4), "ALL ");
  if (all) s = support::strip(s.substr(4));
  const std::string word = support::ascii_upper(s);
  if (word == "QUOTE" || word == "QUOTES") return std::string("\"");
  if (!all || !is_quoted_pair(s) || s.size() < 3) return std::nullopt;
  return std::string(s.substr(1, s.size() - 2));
}

// A figurative constant written after ALL is the constant itself.
std::string_view without_all(std::string_view text) {
  const std::string_view s = support::strip(text);
  if (s.size() > 4 && support::iequals_ascii(s.substr(0, 4), "ALL ")) {
    const std::string_view rest = support::strip(s.substr(4));
    if (figurative_value(rest)) return rest;
  }
  return s;
}

// The most bytes of an ALL literal's repetition that are spelled out: a
// table of millions of entries (or a size that saturated) would otherwise
// take gigabytes for a text whose first bytes are all a CALL can name.
constexpr std::int64_t kMaxRepeatedBytes = std::int64_t{1} << 20;

// `pattern` repeated from the left over `size` bytes, at most
// kMaxRepeatedBytes of them (the pattern itself when the size is not known).
std::string repeat_over_size(const std::string& pattern, std::int64_t size) {
  if (size <= 0 || pattern.empty()) return pattern;
  const auto n = static_cast<std::size_t>(std::min(size, kMaxRepeatedBytes));
  std::string out;
  out.reserve(n + pattern.size());
  while (out.size() < n) out += pattern;
  out.resize(n);
  return out;
}

std::string operand_key(std::string_view operand) {
  return support::upper(base_data_name(operand));
}

// `root` and its nodes in pre-order, without the programs contained in it:
// a data name means the item its own program declares.
std::vector<ASTNode*> scope_nodes(const ASTNode& root) {
  std::vector<ASTNode*> out{const_cast<ASTNode*>(&root)};
  std::vector<ASTNode*> stack;
  auto push_children = [&stack](const ASTNode& node) {
    const auto& children = node.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (*it && dynamic_cast<const models::CobolProgram*>(it->get()) == nullptr)
        stack.push_back(it->get());
  };
  push_children(root);
  while (!stack.empty()) {
    ASTNode* node = stack.back();
    stack.pop_back();
    out.push_back(node);
    push_children(*node);
  }
  return out;
}

const CobolDataItem* parent_item(const CobolDataItem& item) {
  return dynamic_cast<const CobolDataItem*>(item.parent());
}

// The part of a moved text that lands in an item `length` bytes long at
// `offset` in the receiving group: the text is padded with spaces to the
// group's size, and a program name ends at its first trailing space.
std::string piece_of(const std::string& value, std::int64_t offset, std::int64_t length) {
  std::string piece;
  if (offset >= 0 && static_cast<std::size_t>(offset) < value.size())
    piece = value.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  while (!piece.empty() && piece.back() == ' ') piece.pop_back();
  return piece.empty() ? std::string(" ") : piece;
}

// One occurrence of `item`: what a MOVE into it (or into one element of
// its table) fills.
std::int64_t occurrence_size(const CobolDataItem& item) {
  if (item.is_elementary_item()) return models::elementary_storage_size(item);
  return item.occurs_clause ? -1 : item.calculate_size();
}

bool is_alphanumeric_receiver(const CobolDataItem& item) {
  if (!item.is_elementary_item()) return true;
  if (!item.picture_clause) return false;
  const models::PictureCategory category = models::picture_category(item.picture_clause->pattern);
  return category == models::PictureCategory::Alphanumeric ||
         category == models::PictureCategory::Alphabetic;
}

bool is_numeric_item(const CobolDataItem& item) {
  return item.is_elementary_item() && item.picture_clause &&
         models::picture_category(item.picture_clause->pattern) == models::PictureCategory::Numeric;
}

// What a text moved into an alphanumeric item or a group leaves there: the
// leftmost characters its size holds, or, JUSTIFIED RIGHT, the rightmost
// ones aligned right. Any other receiver keeps the text as given.
std::string fitted(const CobolDataItem& item, const std::string& value) {
  const std::int64_t size = occurrence_size(item);
  if (size <= 0 || !is_alphanumeric_receiver(item)) return value;
  const auto n = static_cast<std::size_t>(size);
  if (item.justified && item.is_elementary_item() && size <= kMaxRepeatedBytes) {
    if (value.size() >= n) return value.substr(value.size() - n);
    return std::string(n - value.size(), ' ') + value;
  }
  return value.size() > n ? value.substr(0, n) : value;
}

// The text an unsigned integer DISPLAY item holding `value` shows (what a
// MOVE of it into an alphanumeric item sends): its digits, zero-filled to
// the PICTURE's. None for any other item or a value that is no such number.
std::optional<std::string> unsigned_integer_text(const CobolDataItem& item,
                                                 const std::string& value) {
  const auto& picture = item.picture_clause;
  if (!picture || picture->is_signed || picture->decimal_digits.value_or(0) != 0 ||
      picture->has_scaling_factor || !picture->integer_digits || *picture->integer_digits <= 0 ||
      models::classify_usage(item.usage) != models::UsageKind::Display)
    return std::nullopt;
  std::string_view digits = value;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  if (*picture->integer_digits > kMaxRepeatedBytes) return std::nullopt;
  const auto n = static_cast<std::size_t>(*picture->integer_digits);
  if (digits.size() >= n) return std::string(digits.substr(digits.size() - n));
  return std::string(n - digits.size(), '0') + std::string(digits);
}

// The MOVEs and SETs of the program in the order a run from the entry
// first meets them: a PERFORMed range's statements where it is performed,
// the rest as control falls through from one procedure into the next.
std::vector<const ASTNode*> run_order(const ASTNode& root) {
  std::vector<const ASTNode*> order;
  const auto* program = dynamic_cast<const models::CobolProgram*>(&root);
  if (program == nullptr) return order;
  const auto division = program->procedure_division();
  if (!division) return order;
  const std::vector<program_flow::ProcedureUnit> units = program_flow::procedure_units(*division);
  // A PERFORM names the procedure the compiler runs: an unqualified
  // paragraph name that several sections bear is the one of the PERFORM's
  // own section, P OF S that of S.
  const models::ProcedureNames resolver(*division);
  std::unordered_map<const ASTNode*, std::size_t> unit_of;
  std::vector<std::size_t> last(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i].node != nullptr) unit_of.emplace(units[i].node, i);
    last[i] = i;
    if (units[i].section) last[*units[i].section] = i;
  }
  auto unit_named = [&](const std::string& name, const ASTNode* at) -> std::optional<std::size_t> {
    const auto it = unit_of.find(resolver.resolve_one(name, at));
    if (it == unit_of.end()) return std::nullopt;
    return it->second;
  };
  // Explicit stack: a unit index to walk, or a statement.
  struct Item {
    std::size_t unit;
    const ASTNode* node;
  };
  std::vector<Item> stack;
  std::vector<char> walked(units.size(), 0);
  for (std::size_t i = units.size(); i-- > 0;) stack.push_back({i, nullptr});
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (item.node == nullptr) {
      if (walked[item.unit]) continue;
      walked[item.unit] = 1;
      const auto& lists = units[item.unit].lists;
      for (auto list = lists.rbegin(); list != lists.rend(); ++list)
        for (auto it = (*list)->rbegin(); it != (*list)->rend(); ++it)
          if (*it) stack.push_back({0, it->get()});
      continue;
    }
    const ASTNode& node = *item.node;
    if (dynamic_cast<const MoveStatement*>(&node) || dynamic_cast<const SetStatement*>(&node))
      order.push_back(&node);
    const auto& children = node.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (*it) stack.push_back({0, it->get()});
    const auto* perform = dynamic_cast<const PerformStatement*>(&node);
    if (perform == nullptr || !perform->target_paragraph || !perform->inline_statements.empty())
      continue;
    const std::optional<std::size_t> start = unit_named(*perform->target_paragraph, &node);
    if (!start) continue;
    std::size_t end = last[*start];
    if (perform->thru_paragraph && !perform->thru_paragraph->empty()) {
      if (const auto thru = unit_named(*perform->thru_paragraph, &node))
        end = std::max(*start, last[*thru]);
    }
    for (std::size_t u = end + 1; u-- > *start;) stack.push_back({u, nullptr});
  }
  return order;
}

// The operand after ENTRY of a SET ... TO ENTRY phrase.
std::optional<std::string> entry_operand(const models::statements::SetPhrase& phrase) {
  if (phrase.set_type.value_or(SetType::TO) != SetType::TO || !phrase.value) return std::nullopt;
  const std::string_view value = support::strip(*phrase.value);
  if (value.size() < 6 || !support::iequals_ascii(value.substr(0, 5), "ENTRY") || value[5] != ' ')
    return std::nullopt;
  return std::string(support::strip(value.substr(6)));
}

// Every phrase of the SET is TO ENTRY.
bool sets_entry(const SetStatement& set) {
  const std::vector<models::statements::SetPhrase> phrases = set.phrases();
  return !phrases.empty() && std::all_of(phrases.begin(), phrases.end(), [](const auto& p) {
    return entry_operand(p).has_value();
  });
}

}  // namespace

namespace {

bool is_null_word(std::string_view text) {
  const std::string word = support::ascii_upper(support::strip(text));
  return word == "NULL" || word == "NULLS";
}

// What a VALUE (of the item or of one of its condition names) puts in
// `item`: QUOTE and an ALL literal repeated over it, a figurative constant
// after ALL as the constant itself, else the literal's value.
std::optional<std::string> clause_value(const CobolDataItem& item, std::string_view clause) {
  if (const auto pattern = all_literal_pattern(clause))
    return fitted(item, repeat_over_size(*pattern, occurrence_size(item)));
  if (is_null_word(clause)) return std::nullopt;
  return DynamicCallAnalyzer::_extract_literal_value(without_all(clause));
}

}  // namespace

// Every data item under its upper-cased name with its offset in the group
// that holds it (none when it cannot be known), and each condition name
// with its item and first value.
struct DynamicCallAnalyzer::DataIndex {
  std::unordered_map<std::string, std::vector<const CobolDataItem*>> items;
  std::unordered_map<const CobolDataItem*, std::optional<std::int64_t>> offset;
  std::unordered_map<std::string,
                     std::vector<std::pair<const CobolDataItem*, std::optional<std::string>>>>
      conditions;

  // Items that share storage through REDEFINES, both ways.
  std::unordered_map<const CobolDataItem*, std::vector<const CobolDataItem*>> aliases;
  // The byte layout of each record met, by its record item.
  std::unordered_map<const CobolDataItem*, models::RecordStorage> layouts;

  explicit DataIndex(const ASTNode& root) {
    for (ASTNode* node : scope_nodes(root)) {
      // Records redefine records in a section, items items in a group.
      std::unordered_map<std::string, const CobolDataItem*> siblings;
      for (const auto& child : node->children()) {
        const auto* sub = dynamic_cast<const CobolDataItem*>(child.get());
        if (sub == nullptr) continue;
        if (sub->redefines && !sub->redefines->empty()) {
          const auto it = siblings.find(support::upper(*sub->redefines));
          if (it != siblings.end()) {
            aliases[sub].push_back(it->second);
            aliases[it->second].push_back(sub);
          }
        }
        siblings[support::upper(sub->name)] = sub;
      }
      if (const auto* condition = dynamic_cast<const ConditionNameItem*>(node)) {
        const auto* owner = dynamic_cast<const CobolDataItem*>(condition->parent());
        if (owner == nullptr) continue;
        std::optional<std::string> value;
        if (!condition->values.empty() && condition->values.front().rfind("THROUGH:", 0) != 0)
          value = clause_value(*owner, condition->value_texts().front());
        conditions[support::upper(condition->name)].emplace_back(owner, value);
        continue;
      }
      const auto* item = dynamic_cast<const CobolDataItem*>(node);
      if (item == nullptr) continue;
      if (!item->name.empty()) items[support::upper(item->name)].push_back(item);
      // The children's places, as the record is laid out: a REDEFINES
      // child sits where its sibling does, the slot takes the longer of
      // them, and slack bytes put a SYNCHRONIZED item on its boundary. A
      // child laid out apart (a level-77 entry) has no place in the group.
      const models::RecordStorage* layout = nullptr;
      const models::ItemStorage* own = nullptr;
      for (const auto& child : item->children()) {
        const auto* sub = dynamic_cast<const CobolDataItem*>(child.get());
        if (sub == nullptr) continue;
        if (layout == nullptr) {
          const CobolDataItem& record = models::storage_record_of(*item);
          layout = &layouts.try_emplace(&record, record).first->second;
          own = layout->find(*item);
        }
        const models::ItemStorage* laid = layout->find(*sub);
        offset[sub] = own != nullptr && laid != nullptr
                          ? std::optional<std::int64_t>(laid->offset - own->offset)
                          : std::nullopt;
      }
    }
  }

  // Where `item` starts within `group`; none under a table or an unknown place.
  std::optional<std::int64_t> offset_in(const CobolDataItem* item,
                                        const CobolDataItem* group) const {
    std::int64_t total = 0;
    for (const CobolDataItem* at = item; at != group; at = parent_item(*at)) {
      if (at == nullptr || at->occurs_clause) return std::nullopt;
      const auto it = offset.find(at);
      if (it == offset.end() || !it->second) return std::nullopt;
      total = support::saturating_add(total, *it->second);
    }
    return total;
  }

  // The items whose text a store into `item` changes beyond what is
  // tracked: the groups holding it, and what shares storage with it or with
  // one of them through REDEFINES.
  std::vector<const CobolDataItem*> overlapping(const CobolDataItem& item) const {
    std::vector<const CobolDataItem*> out;
    for (const CobolDataItem* at = &item; at != nullptr; at = parent_item(*at)) {
      if (at != &item) out.push_back(at);
      const auto it = aliases.find(at);
      if (it == aliases.end()) continue;
      for (const CobolDataItem* alias : it->second) {
        out.push_back(alias);
        for (const CobolDataItem* sub : descendants(*alias)) out.push_back(sub);
      }
    }
    return out;
  }

  // The items a reference names: those of its data name whose groups
  // hold its OF/IN qualifiers in order, inner to outer (subscripts and a
  // reference modification do not change the item). Every item of the name
  // when the qualifiers single out none, or none are written.
  std::vector<const CobolDataItem*> named(std::string_view reference) const {
    const auto found = items.find(operand_key(reference));
    if (found == items.end()) return {};
    if (found->second.size() == 1) return found->second;
    const std::optional<models::DataRef> ref = models::parse_data_ref(reference);
    if (!ref || ref->qualifiers.empty()) return found->second;
    std::vector<const CobolDataItem*> chosen;
    for (const CobolDataItem* item : found->second) {
      std::size_t next = 0;
      for (const CobolDataItem* group = parent_item(*item);
           group != nullptr && next < ref->qualifiers.size(); group = parent_item(*group))
        if (support::upper(group->name) == support::upper(ref->qualifiers[next])) ++next;
      if (next == ref->qualifiers.size()) chosen.push_back(item);
    }
    return chosen.empty() ? found->second : chosen;
  }

  static std::vector<const CobolDataItem*> descendants(const CobolDataItem& group) {
    std::vector<const CobolDataItem*> out;
    std::vector<const CobolDataItem*> stack{&group};
    while (!stack.empty()) {
      const CobolDataItem* at = stack.back();
      stack.pop_back();
      for (const auto& child : at->children()) {
        const auto* sub = dynamic_cast<const CobolDataItem*>(child.get());
        if (sub == nullptr) continue;
        out.push_back(sub);
        stack.push_back(sub);
      }
    }
    return out;
  }
};

namespace {

// Every phrase of the SET is TO a data name, and the items of that name and
// those of each target are pointers: the targets get what the source points
// at. ADDRESS OF either side is no such copy.
bool copies_pointers(
    const std::unordered_map<std::string, std::vector<const CobolDataItem*>>& named,
    const SetStatement& set) {
  auto all_pointers = [&named](const std::string& operand) {
    const auto items = named.find(operand_key(operand));
    return items != named.end() && !items->second.empty() &&
           std::all_of(items->second.begin(), items->second.end(), [](const CobolDataItem* item) {
             return !item->is_group_item() &&
                    models::classify_usage(item->usage) == models::UsageKind::Pointer;
           });
  };
  const std::vector<models::statements::SetPhrase> phrases = set.phrases();
  return !phrases.empty() &&
         std::all_of(phrases.begin(), phrases.end(), [&](const models::statements::SetPhrase& p) {
           if (p.set_type.value_or(SetType::TO) != SetType::TO || !p.value || p.is_address_of ||
               p.targets_address_of || p.targets.empty() || is_null_word(*p.value) ||
               entry_operand(p) || !all_pointers(*p.value))
             return false;
           return std::all_of(p.targets.begin(), p.targets.end(), all_pointers);
         });
}

}  // namespace

void DynamicCallAnalyzer::_store_item(const CobolDataItem& item, const std::string& value) {
  if (_shared_names.count(support::upper(item.name)) > 0) _item_values[&item].insert(value);
}

void DynamicCallAnalyzer::_store(const DataIndex& data, const std::string& key,
                                 const std::set<std::string>& values, bool incomplete, bool fills,
                                 const std::vector<const CobolDataItem*>* only) {
  if (incomplete) _incomplete_variables.insert(key);
  const auto items = data.items.find(key);
  if (items == data.items.end()) {
    _variable_values[key].insert(values.begin(), values.end());
    _stored_values[key].insert(values.begin(), values.end());
    return;
  }
  for (const CobolDataItem* item : items->second) {
    if (only != nullptr && std::find(only->begin(), only->end(), item) == only->end()) continue;
    // The item keeps what its size and alignment let through; a
    // figurative constant fills it whole, as its one character stands for.
    auto& own = _variable_values[key];
    auto& stored = _stored_values[key];
    for (const std::string& value : values) {
      own.insert(fills ? value : fitted(*item, value));
      stored.insert(fills ? value : fitted(*item, value));
      _store_item(*item, fills ? value : fitted(*item, value));
    }
    // A group holding the item, or what redefines it, now holds text no
    // value shows.
    for (const CobolDataItem* other : data.overlapping(*item))
      _incomplete_variables.insert(support::upper(other->name));
    for (const CobolDataItem* sub : DataIndex::descendants(*item)) {
      const std::string sub_key = support::upper(sub->name);
      const std::optional<std::int64_t> at = data.offset_in(sub, item);
      if (!at) {
        _incomplete_variables.insert(sub_key);
        continue;
      }
      auto& into = _variable_values[sub_key];
      auto& stored_into = _stored_values[sub_key];
      for (const std::string& value : values) {
        // A figurative constant fills every byte.
        const std::string piece = fills ? value : piece_of(value, *at, sub->calculate_size());
        into.insert(piece);
        stored_into.insert(piece);
        _store_item(*sub, piece);
      }
      if (incomplete) _incomplete_variables.insert(sub_key);
    }
  }
}

void DynamicCallAnalyzer::_mark_incomplete(const DataIndex& data, const std::string& key) {
  _incomplete_variables.insert(key);
  const auto items = data.items.find(key);
  if (items == data.items.end()) return;
  for (const CobolDataItem* item : items->second) {
    for (const CobolDataItem* other : data.overlapping(*item))
      _incomplete_variables.insert(support::upper(other->name));
    for (const CobolDataItem* sub : DataIndex::descendants(*item))
      _incomplete_variables.insert(support::upper(sub->name));
  }
}

void DynamicCallAnalyzer::analyze(ASTNode* ast) {
  KORVANE_PROFILE_FUNCTION();
  _variable_values.clear();
  _incomplete_variables.clear();
  if (ast == nullptr) return;
  _analyze_trees({ast});
}

void DynamicCallAnalyzer::analyze_file(ASTNode* program) {
  KORVANE_PROFILE_FUNCTION();
  _variable_values.clear();
  _incomplete_variables.clear();
  const auto* any = dynamic_cast<const models::CobolProgram*>(program);
  if (any == nullptr) {
    if (program != nullptr) _analyze_trees({program});
    return;
  }
  const models::CobolProgram& first = any->first_program_of_file();
  std::vector<ASTNode*> trees{const_cast<models::CobolProgram*>(&first)};
  for (const auto& sibling : first.sibling_programs)
    if (sibling) trees.push_back(sibling.get());
  _analyze_trees(trees);
}

void DynamicCallAnalyzer::_analyze_trees(const std::vector<ASTNode*>& trees) {
  // The names each program declares GLOBAL, and those of its EXTERNAL
  // records, found once.
  std::unordered_map<const ASTNode*, std::unordered_set<std::string>> globals_of;
  auto globals = [&globals_of](const ASTNode& program) -> const std::unordered_set<std::string>& {
    const auto [at, added] = globals_of.try_emplace(&program);
    if (added)
      for (const ASTNode* node : scope_nodes(program))
        if (const auto* item = dynamic_cast<const CobolDataItem*>(node);
            item != nullptr && models::is_global_item(*item))
          at->second.insert(support::upper(item->name));
    return at->second;
  };
  std::unordered_map<const ASTNode*, std::unordered_set<std::string>> externals_of;
  auto externals =
      [&externals_of](const ASTNode& program) -> const std::unordered_set<std::string>& {
    const auto [at, added] = externals_of.try_emplace(&program);
    if (!added) return at->second;
    const auto* model = dynamic_cast<const models::CobolProgram*>(&program);
    const auto division = model != nullptr ? model->get_division("DATA") : nullptr;
    if (division)
      for (const auto& [section_name, section] : division->_sections) {
        if (!section) continue;
        for (const auto& record : section->field_model) {
          if (!record || !record->is_external) continue;
          at->second.insert(support::upper(record->name));
          for (const CobolDataItem* sub : DataIndex::descendants(*record))
            at->second.insert(support::upper(sub->name));
        }
      }
    return at->second;
  };
  // The values programs nested in another move into the GLOBAL items of the
  // programs around them, by the program that declares the item: a CALL of
  // the container sees what they left there. What any program moves into
  // an EXTERNAL item, every program of the run unit with that item may
  // find in it. Another round over the trees takes them in.
  Shared shared;
  std::optional<std::pair<decltype(_variable_values), decltype(_incomplete_variables)>> first;
  for (int round = 0; round < 3; ++round) {
    bool gave = false;
    for (ASTNode* tree : trees) {
      if (_analyze_scopes(tree, globals, externals, shared)) gave = true;
      // The queries answer for the first tree.
      if (tree == trees.front()) first.emplace(_variable_values, _incomplete_variables);
    }
    if (!gave) break;
  }
  std::tie(_variable_values, _incomplete_variables) = std::move(*first);
}

bool DynamicCallAnalyzer::_analyze_scopes(ASTNode* ast, const Names& globals,
                                          const Names& externals, Shared& shared) {
  auto& given = shared.given;
  bool gave = false;
  // What each program's own GLOBAL items hold after its reading.
  std::unordered_map<const ASTNode*, std::unordered_map<std::string, std::set<std::string>>> held;
  std::unordered_set<const ASTNode*> read;
  // Each program of the tree is read on its own, the containing one first:
  // a program contained in another sees the values its container gives
  // the GLOBAL items it does not hide with names of its own.
  struct Scope {
    ASTNode* program;
    std::unordered_map<std::string, std::set<std::string>> values;
    std::unordered_set<std::string> incomplete;
  };
  std::vector<Scope> stack{{ast, {}, {}}};
  std::optional<std::pair<decltype(_variable_values), decltype(_incomplete_variables)>> outermost;
  while (!stack.empty()) {
    Scope scope = std::move(stack.back());
    stack.pop_back();
    read.insert(scope.program);
    const std::vector<ASTNode*> nodes = scope_nodes(*scope.program);
    std::unordered_set<std::string> own;
    for (const ASTNode* node : nodes)
      if (const auto* item = dynamic_cast<const CobolDataItem*>(node))
        own.insert(support::upper(item->name));
    _variable_values.clear();
    _incomplete_variables.clear();
    for (auto& [key, values] : scope.values)
      if (own.count(key) == 0) _variable_values.emplace(key, std::move(values));
    for (const std::string& key : scope.incomplete)
      if (own.count(key) == 0) _incomplete_variables.insert(key);
    _collect_initial_values(*scope.program);
    // What the VALUE clauses give, apart from what stores give later.
    _initial_values = _variable_values;
    _stored_values.clear();
    if (const auto it = given.find(scope.program); it != given.end())
      for (const auto& [key, values] : it->second) {
        _variable_values[key].insert(values.begin(), values.end());
        _stored_values[key].insert(values.begin(), values.end());
      }
    const std::unordered_set<std::string>& external_names = externals(*scope.program);
    for (const std::string& key : external_names)
      if (const auto it = shared.external.find(key); it != shared.external.end()) {
        _variable_values[key].insert(it->second.begin(), it->second.end());
        _stored_values[key].insert(it->second.begin(), it->second.end());
      }
    _track_move_statements(*scope.program);
    for (const std::string& key : external_names)
      if (const auto it = _variable_values.find(key); it != _variable_values.end())
        for (const std::string& value : it->second)
          if (shared.external[key].insert(value).second) gave = true;
    _populate_dynamic_calls(*scope.program);
    // What this program leaves in the GLOBAL items of a program around it:
    // the nearest that declares the name GLOBAL holds the item.
    for (const auto& [key, values] : _variable_values) {
      if (own.count(key) != 0 || values.empty()) continue;
      for (const auto* outer = dynamic_cast<const models::CobolProgram*>(scope.program->parent());
           outer != nullptr; outer = dynamic_cast<const models::CobolProgram*>(outer->parent())) {
        if (globals(*outer).count(key) == 0) continue;
        // A program above the tree read here is not read again.
        if (read.count(outer) == 0) break;
        const std::set<std::string>& there = held[outer][key];
        auto& into = given[outer][key];
        for (const std::string& value : values)
          if (into.insert(value).second && there.count(value) == 0) gave = true;
        break;
      }
    }
    const auto* program = dynamic_cast<const models::CobolProgram*>(scope.program);
    if (program != nullptr && !program->contained_programs.empty()) {
      Scope inner{nullptr, {}, {}};
      for (const auto& [key, values] : _variable_values)
        if (own.count(key) == 0) inner.values.emplace(key, values);
      for (const std::string& key : _incomplete_variables)
        if (own.count(key) == 0) inner.incomplete.insert(key);
      // A name this program declares without GLOBAL is its own only: the
      // programs it contains still see the outer item of that name.
      const std::unordered_set<std::string>& global_names = globals(*scope.program);
      for (const std::string& key : global_names)
        if (const auto it = _variable_values.find(key); it != _variable_values.end())
          held[scope.program][key] = it->second;
      for (const auto& [key, values] : scope.values)
        if (own.count(key) != 0 && global_names.count(key) == 0) inner.values.emplace(key, values);
      for (const std::string& key : scope.incomplete)
        if (own.count(key) != 0 && global_names.count(key) == 0) inner.incomplete.insert(key);
      for (const std::string& key : global_names) {
        if (const auto it = _variable_values.find(key); it != _variable_values.end())
          inner.values[key] = it->second;
        if (_incomplete_variables.count(key) != 0) inner.incomplete.insert(key);
      }
      for (auto it = program->contained_programs.rbegin(); it != program->contained_programs.rend();
           ++it) {
        if (*it) stack.push_back({it->get(), inner.values, inner.incomplete});
      }
    }
    // What the outermost program's names hold stays for the queries.
    if (!outermost) outermost.emplace(_variable_values, _incomplete_variables);
  }
  std::tie(_variable_values, _incomplete_variables) = std::move(*outermost);
  return gave;
}

void DynamicCallAnalyzer::_collect_initial_values(const ASTNode& node) {
  _item_values.clear();
  _shared_names.clear();
  std::unordered_set<std::string> met;
  for (ASTNode* current : scope_nodes(node)) {
    const auto* item = dynamic_cast<const CobolDataItem*>(current);
    if (item == nullptr || item->name.empty()) continue;
    const std::string key = support::upper(item->name);
    if (!met.insert(key).second) _shared_names.insert(key);
  }
  for (ASTNode* current : scope_nodes(node)) {
    const auto* item = dynamic_cast<const CobolDataItem*>(current);
    if (item == nullptr || !item->value_clause || item->name.empty()) continue;
    const std::string& clause = *item->value_clause;
    if (is_null_word(clause)) continue;  // a pointer's null: no program name
    std::optional<std::string> value = clause_value(*item, clause);
    if (!value) value = std::string(support::strip_chars(clause, "\"'"));
    _variable_values[support::upper(item->name)].insert(*value);
    _store_item(*item, *value);
  }
  _collect_record_images(node);
}

namespace {

// The bytes a VALUE clause puts in `item`'s `size` bytes: an alphanumeric
// or alphabetic item's or a group's text padded with blanks (a figurative
// constant's character over all of them), an unsigned integer's digits;
// none when the bytes cannot be told (other usages, other numbers).
std::optional<std::string> value_bytes_of(const CobolDataItem& item, std::int64_t size) {
  if (!item.value_clause || size <= 0) return std::nullopt;
  const std::string& clause = *item.value_clause;
  if (is_null_word(clause)) return std::nullopt;
  std::optional<std::string> value = clause_value(item, clause);
  if (!value) return std::nullopt;
  const auto n = static_cast<std::size_t>(size);
  if (is_numeric_item(item)) {
    std::optional<std::string> digits = unsigned_integer_text(item, *value);
    if (digits && digits->size() == n) return digits;
    return std::nullopt;
  }
  if (!is_alphanumeric_receiver(item)) return std::nullopt;
  if (*value == "\u00ff") return std::nullopt;
  if (*value == " " || *value == std::string(1, '\0')) return std::string(n, (*value)[0]);
  std::string text = fitted(item, *value);
  text.resize(n, ' ');
  return text;
}

// Only the program itself stores into the item: other programs of the run
// unit write GLOBAL and EXTERNAL storage by name.
bool is_program_own_storage(const CobolDataItem& item) {
  return !models::is_global_item(item) && !models::storage_record_of(item).is_external;
}

bool is_in_table(const CobolDataItem& item) {
  for (const CobolDataItem* at = &item; at != nullptr; at = parent_item(*at))
    if (at->occurs_clause) return true;
  return false;
}

}  // namespace

void DynamicCallAnalyzer::_collect_record_images(const ASTNode& node) {
  // A group without a VALUE of its own holds the text its items' VALUEs
  // give it, and an item REDEFINEing another the bytes of what it
  // redefines: each record of WORKING-STORAGE and LOCAL-STORAGE is laid
  // out byte by byte from its VALUE clauses. An item without a VALUE of its
  // own that some of those bytes fall in gets their text when every byte
  // of it is told, else the mark.
  const auto* program = dynamic_cast<const models::CobolProgram*>(&node);
  const auto division = program != nullptr ? program->get_division("DATA") : nullptr;
  if (!division) return;
  for (const auto& [section_name, section] : division->_sections) {
    const std::string upper_section = support::upper(section_name);
    if (!section || (upper_section != "WORKING-STORAGE" && upper_section != "LOCAL-STORAGE"))
      continue;
    // Each record's bytes, by its name, for a record that redefines it.
    // 0: no VALUE reaches the byte, 1: one does but its text is not known,
    // 2: known.
    std::unordered_map<std::string, std::pair<std::string, std::vector<char>>> images;
    for (const auto& record : section->field_model) {
      if (!record || record->is_external) continue;
      const models::RecordStorage layout(*record);
      const models::ItemStorage* whole = layout.find(*record);
      if (whole == nullptr || whole->length <= 0 || whole->length > (1 << 20)) continue;
      const auto size = static_cast<std::size_t>(whole->length);
      std::string bytes(size, ' ');
      std::vector<char> state(size, 0);
      bool any_value = false;
      if (record->redefines) {
        if (const auto it = images.find(support::upper(*record->redefines)); it != images.end()) {
          const std::size_t n = std::min(size, it->second.first.size());
          std::copy_n(it->second.first.begin(), n, bytes.begin());
          std::copy_n(it->second.second.begin(), n, state.begin());
          any_value = std::any_of(state.begin(), state.end(), [](char c) { return c != 0; });
        }
      }
      // The items in source order: a later clause over the same bytes wins.
      std::vector<const CobolDataItem*> items;
      std::vector<const CobolDataItem*> pending{record.get()};
      while (!pending.empty()) {
        const CobolDataItem* at = pending.back();
        pending.pop_back();
        items.push_back(at);
        const auto& children = at->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
          if (const auto* sub = dynamic_cast<const CobolDataItem*>(it->get()))
            pending.push_back(sub);
      }
      auto span =
          [&](const CobolDataItem& item) -> std::optional<std::pair<std::size_t, std::size_t>> {
        const models::ItemStorage* at = layout.find(item);
        if (at == nullptr || at->offset < 0 || at->length <= 0 ||
            at->offset + at->length > whole->length)
          return std::nullopt;
        return std::make_pair(static_cast<std::size_t>(at->offset),
                              static_cast<std::size_t>(at->length));
      };
      for (const CobolDataItem* item : items) {
        if (!item->value_clause) continue;
        const auto place = span(*item);
        if (!place) continue;
        any_value = true;
        const std::optional<std::string> text =
            is_in_table(*item) ? std::nullopt
                               : value_bytes_of(*item, static_cast<std::int64_t>(place->second));
        for (std::size_t i = 0; i < place->second; ++i) {
          state[place->first + i] = text ? 2 : 1;
          if (text) bytes[place->first + i] = (*text)[i];
        }
      }
      if (!any_value) continue;
      if (!record->redefines) images[support::upper(record->name)] = {bytes, state};
      for (const CobolDataItem* item : items) {
        if (item->value_clause || item->name.empty() ||
            support::iequals_ascii(item->name, "FILLER"))
          continue;
        const auto place = span(*item);
        if (!place) continue;
        const auto from = state.begin() + static_cast<std::ptrdiff_t>(place->first);
        const auto to = from + static_cast<std::ptrdiff_t>(place->second);
        if (std::all_of(from, to, [](char c) { return c == 0; })) continue;
        const std::string key = support::upper(item->name);
        const bool told = std::all_of(from, to, [](char c) { return c == 2; });
        if (!told || is_in_table(*item) ||
            (!is_alphanumeric_receiver(*item) &&
             !(is_numeric_item(*item) &&
               models::classify_usage(item->usage) == models::UsageKind::Display))) {
          _incomplete_variables.insert(key);
          continue;
        }
        const std::string piece = piece_of(bytes.substr(place->first, place->second), 0,
                                           static_cast<std::int64_t>(place->second));
        _variable_values[key].insert(piece);
        _store_item(*item, piece);
      }
    }
  }
}

void DynamicCallAnalyzer::_track_move_statements(const ASTNode& node) {
  const DataIndex data(node);
  _mark_outside_storage(data, node);
  // Any other statement that stores into an item (ACCEPT, READ INTO, a
  // CALL argument, STRING INTO, an EXEC block's INTO ...) gives it values
  // no literal shows; marked first, so a MOVE copying the item passes the
  // mark on.
  for (ASTNode* current : scope_nodes(node)) {
    if (dynamic_cast<const MoveStatement*>(current) != nullptr) continue;
    if (const auto* set = dynamic_cast<const SetStatement*>(current);
        set && (sets_entry(*set) || copies_pointers(data.items, *set)))
      continue;
    if (dynamic_cast<const models::statements::CobolStatement*>(current) == nullptr &&
        current->node_type.rfind("EXEC_", 0) != 0)
      continue;
    for (const korvane::models::DataRef& ref : korvane::models::data_access(*current).writes)
      _mark_incomplete(data, support::upper(ref.name));
  }
  // The order a run meets them, then any the walk from the entry does not
  // meet (another program's, a procedure nothing reaches).
  std::vector<const ASTNode*> order = run_order(node);
  std::unordered_set<const ASTNode*> seen(order.begin(), order.end());
  for (ASTNode* current : scope_nodes(node)) {
    if ((dynamic_cast<const MoveStatement*>(current) ||
         dynamic_cast<const SetStatement*>(current)) &&
        seen.insert(current).second)
      order.push_back(current);
  }
  // The part moves made, to be made again on texts stored after them.
  struct PartMove {
    std::string key;
    std::string refmod;
    std::set<std::string> values;
    bool incomplete;
    bool fills;
  };
  std::vector<PartMove> part_moves;
  // The copies made: source, its number of texts and mark then, targets.
  struct Copy {
    std::string source;
    std::size_t texts;
    bool open;
    std::vector<std::string> targets;
  };
  std::vector<Copy> copies;
  for (const ASTNode* current : order) {
    if (const auto* set = dynamic_cast<const SetStatement*>(current)) {
      // SET pointer TO ENTRY 'PGM' gives the pointer the program a CALL
      // through it reaches; SET pointer TO ENTRY item, what the item holds.
      if (sets_entry(*set)) {
        for (const models::statements::SetPhrase& phrase : set->phrases()) {
          const std::optional<std::string> entry = entry_operand(phrase);
          if (!entry) continue;
          std::set<std::string> values;
          bool incomplete = true;
          if (_is_definite_literal(*entry)) {
            std::optional<std::string> name = _extract_literal_value(*entry);
            if (name && !name->empty()) {
              values.insert(*name);
              incomplete = false;
            }
          } else if (const auto known = _variable_values.find(operand_key(*entry));
                     known != _variable_values.end()) {
            values = known->second;
            incomplete = _incomplete_variables.count(operand_key(*entry)) > 0;
            // A copy like a MOVE's: the item may gain values after it.
            copies.push_back({operand_key(*entry), values.size(), incomplete, {}});
            for (const std::string& target : phrase.targets)
              copies.back().targets.push_back(operand_key(target));
          }
          for (const std::string& target : phrase.targets) {
            const std::vector<const CobolDataItem*> reached = data.named(target);
            if (values.empty())
              _mark_incomplete(data, operand_key(target));
            else
              _store(data, operand_key(target), values, incomplete, false, &reached);
          }
        }
        continue;
      }
      // SET pointer TO pointer copies what the source points at.
      if (copies_pointers(data.items, *set)) {
        for (const models::statements::SetPhrase& phrase : set->phrases()) {
          const std::string source_key = operand_key(*phrase.value);
          const auto known = _variable_values.find(source_key);
          const bool open = known == _variable_values.end() || known->second.empty() ||
                            _incomplete_variables.count(source_key) > 0;
          if (known != _variable_values.end() && !known->second.empty()) {
            copies.push_back({source_key, known->second.size(), open, {}});
            for (const std::string& target : phrase.targets)
              copies.back().targets.push_back(operand_key(target));
          }
          for (const std::string& target : phrase.targets) {
            const std::vector<const CobolDataItem*> reached = data.named(target);
            if (known == _variable_values.end() || known->second.empty())
              _mark_incomplete(data, operand_key(target));
            else
              _store(data, operand_key(target), known->second, open, false, &reached);
          }
        }
        continue;
      }
      const SetType type = set->set_type.value_or(SetType::TO);
      if (type != SetType::TO_TRUE && type != SetType::TO_FALSE) continue;
      for (const std::string& target : set->targets) {
        const auto conditions = data.conditions.find(operand_key(target));
        if (conditions == data.conditions.end()) continue;
        for (const auto& [owner, value] : conditions->second) {
          const std::string owner_key = support::upper(owner->name);
          // SET ... TO TRUE moves the condition's first value into its item.
          if (type == SetType::TO_TRUE && value && !value->empty()) {
            const std::vector<const CobolDataItem*> reached{owner};
            _store(data, owner_key, {*value}, false, false, &reached);
          } else {
            _mark_incomplete(data, owner_key);
          }
        }
      }
      continue;
    }
    const auto* move = static_cast<const MoveStatement*>(current);
    if (move->source.empty() || move->targets.empty()) continue;
    // What the source sends: its values, none when they are not known.
    std::optional<std::set<std::string>> sent;
    bool open = false;
    bool fills = false;
    const std::string source_key = operand_key(move->source);
    if (const auto known = _variable_values.find(source_key); known != _variable_values.end()) {
      // A copy: a target may be the source itself.
      sent = known->second;
      // A qualified source that singles out one item of a shared name
      // sends that item's values, unless a store the tracker does not
      // follow may have changed it: then those of every item of the name.
      if (_shared_names.count(source_key) > 0 && _incomplete_variables.count(source_key) == 0) {
        const std::vector<const CobolDataItem*> from = data.named(move->source);
        if (from.size() == 1 && is_program_own_storage(*from.front()))
          if (const auto own = _item_values.find(from.front()); own != _item_values.end())
            sent = own->second;
      }
      open = _incomplete_variables.count(source_key) > 0;
      copies.push_back({source_key, known->second.size(), open, {}});
      for (const auto& target : move->targets) copies.back().targets.push_back(operand_key(target));
      // A number sends the digits its PICTURE shows.
      const auto source_items = data.items.find(source_key);
      if (source_items != data.items.end() &&
          std::any_of(source_items->second.begin(), source_items->second.end(),
                      [](const CobolDataItem* item) { return is_numeric_item(*item); })) {
        std::set<std::string> shown;
        for (const CobolDataItem* item : source_items->second) {
          for (const std::string& value : *sent) {
            const std::optional<std::string> text =
                is_numeric_item(*item) ? unsigned_integer_text(*item, value) : value;
            if (text)
              shown.insert(*text);
            else
              open = true;
          }
        }
        sent = std::move(shown);
      } else if (source_items != data.items.end()) {
        // An alphanumeric item sends its whole size, the blanks that pad
        // it too (a JUSTIFIED receiver keeps them at its right end).
        std::optional<std::int64_t> size;
        for (const CobolDataItem* item : source_items->second) {
          const std::int64_t each = is_alphanumeric_receiver(*item) ? occurrence_size(*item) : -1;
          size = !size || *size == each ? each : -1;
        }
        if (size && *size > 0 && *size <= kMaxRepeatedBytes) {
          std::set<std::string> padded;
          for (const std::string& value : *sent)
            padded.insert(
                is_fill(value) || value.size() >= static_cast<std::size_t>(*size)
                    ? value
                    : value + std::string(static_cast<std::size_t>(*size) - value.size(), ' '));
          sent = std::move(padded);
        }
      }
    } else if (const auto pattern = all_literal_pattern(move->source)) {
      // ALL 'AB' (or QUOTE) repeats over each receiver, group or item; a
      // part of an item, or item by item, is not followed.
      bool parts = move->is_corresponding;
      for (const models::DataRef& ref : models::data_access(*move).writes)
        parts = parts || ref.refmod.has_value();
      for (const auto& target : move->targets) {
        const std::string key = operand_key(target);
        const auto items = data.items.find(key);
        if (parts || items == data.items.end() || items->second.size() != 1 ||
            occurrence_size(*items->second.front()) <= 0) {
          _mark_incomplete(data, key);
          continue;
        }
        _store(data, key, {repeat_over_size(*pattern, occurrence_size(*items->second.front()))},
               false, false);
      }
      if (parts) {
        for (const models::DataRef& ref : models::data_access(*move).writes)
          _mark_incomplete(data, support::upper(ref.name));
      }
      continue;
    } else if (_is_definite_literal(without_all(move->source))) {
      const std::string_view source = without_all(move->source);
      std::string value = _extract_literal_value(source).value_or("");
      if (value.empty()) continue;
      fills = figurative_value(source).has_value();
      // A signed integer literal sends its digits without the sign.
      if (!is_quoted_pair(source) && !fills && (value.front() == '-' || value.front() == '+'))
        value.erase(0, 1);
      sent = std::set<std::string>{value};
    }
    // MOVE CORRESPONDING moves item by item: no value shows what it leaves.
    // A reference-modified receiver keeps the bytes around the part it
    // names.
    std::unordered_map<std::string, std::optional<std::string>> part;
    for (const models::DataRef& ref : models::data_access(*move).writes) {
      if (!ref.refmod) continue;
      const auto [at, added] = part.emplace(support::upper(ref.name), ref.refmod);
      if (!added && at->second != ref.refmod) at->second.reset();  // two different parts
    }
    for (const auto& target : move->targets) {
      const std::string key = operand_key(target);
      const auto partial = part.find(key);
      if (move->is_corresponding || !sent ||
          (partial != part.end() &&
           !(partial->second && _store_part(data, key, *partial->second, *sent, open, fills)))) {
        _mark_incomplete(data, key);
        continue;
      }
      const std::vector<const CobolDataItem*> reached = data.named(target);
      if (partial == part.end())
        _store(data, key, *sent, open, fills, &reached);
      else
        part_moves.push_back({key, *partial->second, *sent, open, fills});
    }
  }
  // A loop or a later perform may run a part move again after any store
  // of the item: make them again until no text is new (a text the run
  // cannot make as well costs precision, never a value it shows).
  for (bool grew = !part_moves.empty(); grew;) {
    grew = false;
    for (const PartMove& each : part_moves) {
      const auto current = _variable_values.find(each.key);
      const std::size_t before = current == _variable_values.end() ? 0 : current->second.size();
      if (!_store_part(data, each.key, each.refmod, each.values, each.incomplete, each.fills)) {
        _mark_incomplete(data, each.key);
        continue;
      }
      grew = grew || _variable_values[each.key].size() > before;
    }
  }
  // A copy a loop or a later perform may run again sends what its source
  // got after it too: its targets are left open (one mark may open others).
  for (bool marked = !copies.empty(); marked;) {
    marked = false;
    for (Copy& copy : copies) {
      const auto now = _variable_values.find(copy.source);
      const bool open = _incomplete_variables.count(copy.source) > 0;
      if ((now == _variable_values.end() || now->second.size() == copy.texts) && open == copy.open)
        continue;
      copy.texts = now == _variable_values.end() ? 0 : now->second.size();
      copy.open = open;
      for (const std::string& target : copy.targets) {
        if (_incomplete_variables.count(target) > 0) continue;
        _mark_incomplete(data, target);
        marked = true;
      }
    }
  }
}

bool DynamicCallAnalyzer::_store_part(const DataIndex& data, const std::string& key,
                                      const std::string& refmod,
                                      const std::set<std::string>& values, bool incomplete,
                                      bool fills) {
  // Past this many texts a run of part moves stops being worth listing.
  constexpr std::size_t kMaxValues = 64;
  const auto items = data.items.find(key);
  if (items == data.items.end() || items->second.size() != 1) return false;
  const CobolDataItem& item = *items->second.front();
  if (!item.is_elementary_item() || !is_alphanumeric_receiver(item)) return false;
  const std::int64_t size = occurrence_size(item);
  const auto current = _variable_values.find(key);
  if (size <= 0 || size > kMaxRepeatedBytes || current == _variable_values.end() ||
      current->second.empty())
    return false;
  // "( start : length )" with literal numbers only.
  const std::string_view inner = support::strip(support::strip_chars(refmod, "()"));
  const std::size_t colon = inner.find(':');
  if (colon == std::string_view::npos) return false;
  // A place written as digits (a data name or an expression is no known place).
  auto place = [](std::string_view text) -> std::optional<std::int64_t> {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return std::stoll(std::string(text));
  };
  const std::optional<std::int64_t> start = place(support::strip(inner.substr(0, colon)));
  const std::string_view length_text = support::strip(inner.substr(colon + 1));
  const std::optional<std::int64_t> length =
      length_text.empty() ? (start ? std::optional<std::int64_t>(size - *start + 1) : std::nullopt)
                          : place(length_text);
  if (!start || !length || *start < 1 || *length < 1 || *start - 1 + *length > size) return false;
  const auto n = static_cast<std::size_t>(size);
  const auto from = static_cast<std::size_t>(*start - 1);
  const auto count = static_cast<std::size_t>(*length);
  std::set<std::string> made;
  for (const std::string& old : current->second) {
    if (old == "\u00ff") return false;
    std::string base = is_fill(old) ? std::string(n, old[0]) : old;
    base.resize(n, ' ');
    for (const std::string& value : values) {
      if (value == "\u00ff") return false;
      // The part is an alphanumeric receiver of its own: JUSTIFIED does not
      // reach it.
      std::string piece = fills ? std::string(count, value[0]) : value.substr(0, count);
      piece.resize(count, ' ');
      made.insert(base.substr(0, from) + piece + base.substr(from + count));
    }
  }
  if (current->second.size() + made.size() > kMaxValues) return false;
  current->second.insert(made.begin(), made.end());
  _stored_values[key].insert(made.begin(), made.end());
  if (incomplete) _incomplete_variables.insert(key);
  for (const CobolDataItem* other : data.overlapping(item))
    _incomplete_variables.insert(support::upper(other->name));
  return true;
}

void DynamicCallAnalyzer::_mark_outside_storage(const DataIndex& data, const ASTNode& node) {
  const auto* program = dynamic_cast<const models::CobolProgram*>(&node);
  if (program == nullptr) return;
  // Names the programs contained in this one (at any depth) write: a
  // GLOBAL item of this program they write holds what they leave in it.
  std::unordered_set<std::string> written_inside;
  std::vector<const ASTNode*> stack;
  for (const auto& inner : program->contained_programs)
    if (inner) stack.push_back(inner.get());
  while (!stack.empty()) {
    const ASTNode* at = stack.back();
    stack.pop_back();
    if (dynamic_cast<const models::statements::CobolStatement*>(at) != nullptr)
      for (const models::DataRef& ref : models::data_access(*at).writes) {
        const std::string key = support::upper(ref.name);
        written_inside.insert(key);
        // SET condition TO TRUE writes the condition's item.
        if (const auto it = data.conditions.find(key); it != data.conditions.end())
          for (const auto& [owner, value] : it->second)
            written_inside.insert(support::upper(owner->name));
      }
    for (const auto& child : at->children())
      if (child) stack.push_back(child.get());
  }
  const auto division = program->get_division("DATA");
  if (division) {
    for (const auto& [section_name, section] : division->_sections) {
      if (!section) continue;
      // The caller's storage holds what the caller put there.
      const bool linkage = support::upper(section_name) == "LINKAGE";
      for (const auto& record : section->field_model) {
        if (!record) continue;
        std::vector<const CobolDataItem*> items{record.get()};
        for (const CobolDataItem* sub : DataIndex::descendants(*record)) items.push_back(sub);
        for (const CobolDataItem* item : items) {
          const std::string key = support::upper(item->name);
          // Every program of the run unit shares an EXTERNAL record.
          if (linkage || record->is_external ||
              (models::is_global_item(*item) && written_inside.count(key) > 0))
            _mark_incomplete(data, key);
        }
      }
    }
  }
  // A RENAMES name stands for the text of the items it spans, which no
  // value tracked here shows.
  for (const ASTNode* at : scope_nodes(node))
    if (const auto* renames = dynamic_cast<const models::RenamesItem*>(at))
      _incomplete_variables.insert(support::upper(renames->name));
}

namespace {

// The statement lists a statement holds: IF and EVALUATE arms, SEARCH
// phrases, condition phrases, an inline PERFORM's body. A run enters each
// at its start.
std::vector<const models::statements::StatementList*> call_nested_lists(const ASTNode& node) {
  namespace st = models::statements;
  static constexpr std::array<std::string_view, 14> kPhrases = {
      "at_end_clause",      "not_at_end_clause",      "at_end",        "not_at_end",
      "invalid_key_clause", "not_invalid_key_clause", "at_eop_clause", "not_at_eop_clause",
      "on_exception",       "not_on_exception",       "on_overflow",   "not_on_overflow",
      "on_size_error",      "not_on_size_error"};
  std::vector<const st::StatementList*> out;
  if (const auto* i = dynamic_cast<const st::IfStatement*>(&node)) {
    out.push_back(&i->then_statements);
    out.push_back(&i->else_statements);
  }
  if (const auto* e = dynamic_cast<const st::EvaluateStatement*>(&node)) {
    for (const auto& w : e->when_clauses)
      if (w) out.push_back(&w->statements);
    if (e->default_when) out.push_back(&e->default_when->statements);
  }
  if (const auto* s = dynamic_cast<const st::SearchStatement*>(&node))
    for (const auto& w : s->when_clauses) out.push_back(&w.statements);
  if (const auto* p = dynamic_cast<const PerformStatement*>(&node))
    out.push_back(&p->inline_statements);
  if (const auto* stmt = dynamic_cast<const st::CobolStatement*>(&node)) {
    for (std::string_view name : kPhrases) {
      const auto* clause = stmt->find_clause(name);
      if (clause && *clause) out.push_back(&**clause);
    }
  }
  return out;
}

bool holds_next_sentence(const ASTNode& node, int depth = 0) {
  if (dynamic_cast<const models::statements::NextSentenceStatement*>(&node)) return true;
  if (depth > 256) return true;
  for (const auto* list : call_nested_lists(node))
    for (const auto& inner : *list)
      if (inner && holds_next_sentence(*inner, depth + 1)) return true;
  return false;
}

// Whether `node` may go on at the end of its paragraph or section, or past
// a period, without running the statements after it.
bool holds_skip(const ASTNode& node, int depth = 0) {
  namespace st = models::statements;
  if (dynamic_cast<const st::NextSentenceStatement*>(&node)) return true;
  if (const auto* x = dynamic_cast<const st::ExitStatement*>(&node);
      x && x->exit_type &&
      (*x->exit_type == st::ExitType::PARAGRAPH || *x->exit_type == st::ExitType::SECTION))
    return true;
  if (depth > 256) return true;
  for (const auto* list : call_nested_lists(node))
    for (const auto& inner : *list)
      if (inner && holds_skip(*inner, depth + 1)) return true;
  return false;
}

// The upper-case names a MOVE among `statements` stores into whole (no
// subscript, no reference modification).
void add_whole_move_targets(const ASTNode& stmt, std::set<std::string>& out) {
  const auto* move = dynamic_cast<const MoveStatement*>(&stmt);
  if (!move || move->is_corresponding) return;
  for (const models::DataRef& ref : models::data_access(*move).writes)
    if (ref.subscripts.empty() && !ref.refmod) out.insert(support::upper(ref.name));
}

// Per dynamic CALL, the upper-case names of the items a MOVE stores into
// whole on every way to the CALL: earlier in a statement list the CALL
// stands in or is held in, or in a paragraph a plain PERFORM there runs
// before any statement that may skip to its end. A NEXT SENTENCE goes on
// past a period, so a MOVE after one in its paragraph may be passed over.
// A program with an ENTRY point has other ways in: none.
std::unordered_map<const ASTNode*, std::set<std::string>> writes_before_calls(
    const ASTNode& program) {
  std::unordered_map<const ASTNode*, std::set<std::string>> out;
  const std::vector<ASTNode*> nodes = scope_nodes(program);
  for (const ASTNode* node : nodes)
    if (dynamic_cast<const models::statements::EntryStatement*>(node)) return out;
  struct Item {
    std::span<const models::statements::NodePtr> list;
    std::set<std::string> written;
    bool paragraph;
    int depth;
  };
  std::vector<Item> work;
  // What each paragraph of a name no other paragraph bears surely stores
  // before its end.
  std::unordered_map<std::string, std::optional<std::set<std::string>>> performed;
  for (const ASTNode* node : nodes) {
    const auto* p = dynamic_cast<const models::CobolParagraph*>(node);
    if (!p) continue;
    work.push_back({p->statements, {}, true, 0});
    std::set<std::string> sure;
    for (const auto& stmt : p->statements) {
      if (!stmt) continue;
      if (holds_skip(*stmt)) break;
      add_whole_move_targets(*stmt, sure);
    }
    const auto [at, added] = performed.emplace(support::upper(p->paragraph_name), sure);
    if (!added) at->second.reset();
  }
  // A section bears its name too.
  for (const ASTNode* node : nodes)
    if (const auto* section = dynamic_cast<const models::CobolSection*>(node))
      if (const auto it = performed.find(support::upper(section->section_name().value_or("")));
          it != performed.end())
        it->second.reset();
  while (!work.empty()) {
    Item item = std::move(work.back());
    work.pop_back();
    bool skipped = false;
    for (const auto& stmt : item.list) {
      if (!stmt) continue;
      if (const auto* call = dynamic_cast<const CallStatement*>(stmt.get());
          call && call->is_dynamic())
        out[call] = item.written;
      if (item.depth < 256)
        for (const auto* list : call_nested_lists(*stmt))
          if (!list->empty()) work.push_back({*list, item.written, false, item.depth + 1});
      if (item.paragraph && holds_next_sentence(*stmt)) skipped = true;
      if (skipped) continue;
      add_whole_move_targets(*stmt, item.written);
      const auto* perform = dynamic_cast<const PerformStatement*>(stmt.get());
      if (perform && perform->perform_type == models::statements::PerformType::SIMPLE &&
          perform->inline_statements.empty() && perform->target_paragraph &&
          (!perform->thru_paragraph || perform->thru_paragraph->empty())) {
        const auto it =
            performed.find(support::upper(std::string(support::strip(*perform->target_paragraph))));
        if (it != performed.end() && it->second)
          item.written.insert(it->second->begin(), it->second->end());
      }
    }
  }
  return out;
}

}  // namespace

void DynamicCallAnalyzer::_populate_dynamic_calls(ASTNode& node) const {
  // The items qualified CALLs name, where the qualifiers single out one of
  // several items of the name. An item a store the tracker does not follow
  // may change (the name's values incomplete) lists the values of every
  // item of the name, as an unqualified reference does.
  std::optional<DataIndex> data;
  const auto written_before = writes_before_calls(node);
  for (ASTNode* current : scope_nodes(node)) {
    auto* call = dynamic_cast<CallStatement*>(current);
    if (call == nullptr || !call->is_dynamic() || !call->called_program ||
        call->called_program->empty()) {
      continue;
    }
    const std::string key = support::upper(*call->called_program);
    const auto named_values = _variable_values.find(key);
    const std::set<std::string>* values =
        named_values == _variable_values.end() ? nullptr : &named_values->second;
    if (call->called_reference && _shared_names.count(key) > 0 &&
        _incomplete_variables.count(key) == 0) {
      if (!data) data.emplace(node);
      const std::vector<const CobolDataItem*> reached = data->named(*call->called_reference);
      if (reached.size() == 1 && is_program_own_storage(*reached.front())) {
        const auto own = _item_values.find(reached.front());
        values = own == _item_values.end() ? nullptr : &own->second;
      }
    }
    // Where every way to the CALL stores into its one item, what the item's
    // VALUE gave (and no store gives) is gone by then.
    std::set<std::string> stored_only;
    const auto before = written_before.find(call);
    if (values != nullptr && before != written_before.end() && before->second.count(key) &&
        _shared_names.count(key) == 0) {
      if (!data) data.emplace(node);
      const auto items = data->items.find(key);
      const auto initial = _initial_values.find(key);
      if (items != data->items.end() && items->second.size() == 1 &&
          initial != _initial_values.end()) {
        const auto stored = _stored_values.find(key);
        for (const std::string& value : *values)
          if (!initial->second.count(value) ||
              (stored != _stored_values.end() && stored->second.count(value)))
            stored_only.insert(value);
        if (stored_only.size() < values->size() &&
            (!stored_only.empty() || _incomplete_variables.count(key) > 0))
          values = &stored_only;
      }
    }
    if (values != nullptr) {
      // The program called is the name without the blanks that pad the
      // item ('PGMA    ' calls PGMA); an all-blank value stays one blank.
      // A JUSTIFIED item's leading blanks are dropped as well ('   PGMA'
      // calls PGMA).
      std::set<std::string> names;
      for (const std::string& value : *values) {
        std::string name(support::strip_chars(value, " "));
        names.insert(name.empty() && !value.empty() ? std::string(" ") : std::move(name));
      }
      call->set_possible_values({names.begin(), names.end()});
    }
    if (_incomplete_variables.count(key) > 0)
      call->set_metadata("possible_values_incomplete", true);
  }
}

bool DynamicCallAnalyzer::_is_definite_literal(std::string_view source) {
  if (source.empty()) return false;
  const std::string_view s = support::strip(source);
  if (is_quoted_pair(s)) return true;
  if (!s.empty() && digits_after_signs(s)) return true;
  return figurative_value(s).has_value();
}

std::optional<std::string> DynamicCallAnalyzer::_extract_literal_value(std::string_view source) {
  if (source.empty()) return std::nullopt;
  const std::string_view s = support::strip(source);
  if (!s.empty() && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.size() >= 2 ? std::string(s.substr(1, s.size() - 2)) : std::string();
  }
  if (digits_after_signs(s)) return std::string(s);
  if (auto figurative = figurative_value(s)) return figurative;
  if (s.find('-') != std::string_view::npos) return std::string(s);
  const std::string without_hyphens = support::replace_all(s, "-", "");
  if (!without_hyphens.empty() && support::isalnum(without_hyphens)) return std::string(s);
  return std::nullopt;
}

std::vector<std::string> DynamicCallAnalyzer::get_variable_values(
    std::string_view variable_name) const {
  auto it = _variable_values.find(support::upper(variable_name));
  if (it == _variable_values.end()) return {};
  return {it->second.begin(), it->second.end()};
}

std::vector<std::string> DynamicCallAnalyzer::get_all_tracked_variables() const {
  std::vector<std::string> names;
  names.reserve(_variable_values.size());
  for (const auto& [name, values] : _variable_values) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace korvane::analysis
