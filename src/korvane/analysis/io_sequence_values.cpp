// The values of the items PERFORM ... UNTIL conditions test, as the I/O
// order walk follows them along a path.

#include <utility>
#include <vector>

#include "korvane/analysis/constant_folding.hpp"
#include "korvane/analysis/io_sequence.hpp"
#include "korvane/analysis/io_sequence_internal.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/statements/condition_nodes.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

using korvane::ASTNode;
using models::CobolDataItem;
using models::ConditionNameItem;
using namespace models::statements;

namespace {

// The value a condition name SET TO TRUE has; a literal's value starts "A:"
// (text) or "N:" (number), so none is ever this.
constexpr std::string_view kTrue = "TRUE";

// Conditions nested deeper than this are not looked into (none is sure).
constexpr int kMaxConditionDepth = 64;

bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The characters of a quoted literal, trailing blanks dropped (a shorter
// text compares as if padded with blanks); none for any other text.
std::optional<std::string> text_value(std::string_view literal) {
  if (literal.size() < 2 || (literal.front() != '"' && literal.front() != '\'') ||
      literal.back() != literal.front())
    return std::nullopt;
  std::string_view inner = literal.substr(1, literal.size() - 2);
  while (!inner.empty() && inner.back() == ' ') inner.remove_suffix(1);
  return "A:" + std::string(inner);
}

// The value texts of two literals stand for the same value.
bool same_value(std::string_view a, std::string_view b) {
  if (a.substr(0, 2) != b.substr(0, 2)) return false;
  if (a.substr(0, 2) != "N:") return a == b;
  const auto x = numeric_literal_value(a.substr(2));
  const auto y = numeric_literal_value(b.substr(2));
  return x && y && *x == *y;
}

// The value text of a literal as a condition compares with it.
std::optional<std::string> literal_value(std::string_view literal) {
  if (auto text = text_value(literal)) return text;
  if (numeric_literal_value(literal)) return "N:" + std::string(literal);
  return std::nullopt;
}

// The upper-case name of an operand that is one unsubscripted data
// reference.
std::optional<std::string> plain_name(std::string_view text) {
  const std::optional<models::DataRef> ref = models::parse_data_ref(text);
  if (!ref || !ref->subscripts.empty() || ref->refmod) return std::nullopt;
  return ref->name;
}

// A figurative constant: the same value on every round.
bool is_figurative(std::string_view text) {
  static constexpr std::string_view kNames[] = {
      "SPACE",       "SPACES",    "ZERO",       "ZEROS", "ZEROES", "HIGH-VALUE",
      "HIGH-VALUES", "LOW-VALUE", "LOW-VALUES", "QUOTE", "QUOTES"};
  const std::string upper = support::upper(text);
  for (const std::string_view name : kNames)
    if (upper == name) return true;
  return false;
}

const std::string* operand_text(const std::optional<ExprOperand>& operand) {
  return operand ? std::get_if<std::string>(&*operand) : nullptr;
}

// The condition a wrapper holds.
const ASTNode* unwrapped(const ASTNode* node) {
  for (int depth = 0; node != nullptr && depth < kMaxConditionDepth; ++depth) {
    if (dynamic_cast<const ConditionalExpression*>(node) ||
        dynamic_cast<const LogicalExpression*>(node))
      return node;
    const auto* expression = dynamic_cast<const CobolExpression*>(node);
    if (expression == nullptr) return nullptr;
    node = expression->condition_tree.get();
  }
  return nullptr;
}

// Two conditions written alike: the same connectives over the same simple
// conditions, names in any letter case.
bool same_condition(const ASTNode* a, const ASTNode* b) {
  std::vector<std::pair<const ASTNode*, const ASTNode*>> stack{{a, b}};
  std::size_t budget = 4096;
  while (!stack.empty()) {
    if (budget-- == 0) return false;
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x == nullptr && y == nullptr) continue;
    x = unwrapped(x);
    y = unwrapped(y);
    if (x == nullptr || y == nullptr) return false;
    const auto* lx = dynamic_cast<const LogicalExpression*>(x);
    const auto* ly = dynamic_cast<const LogicalExpression*>(y);
    if (lx != nullptr || ly != nullptr) {
      if (lx == nullptr || ly == nullptr || !(lx->operator_ == ly->operator_)) return false;
      if (!lx->left_condition != !ly->left_condition) return false;
      if (!lx->right_condition != !ly->right_condition) return false;
      stack.emplace_back(lx->left_condition.get(), ly->left_condition.get());
      stack.emplace_back(lx->right_condition.get(), ly->right_condition.get());
      continue;
    }
    const auto* cx = static_cast<const ConditionalExpression*>(x);
    const auto* cy = static_cast<const ConditionalExpression*>(y);
    if (!(cx->operator_ == cy->operator_)) return false;
    for (const auto& [p, q] : {std::pair{&cx->left_operand, &cy->left_operand},
                               std::pair{&cx->right_operand, &cy->right_operand}}) {
      if (!*p && !*q) continue;
      const std::string* tp = operand_text(*p);
      const std::string* tq = operand_text(*q);
      if (tp == nullptr || tq == nullptr || support::ascii_upper(*tp) != support::ascii_upper(*tq))
        return false;
    }
  }
  return true;
}

}  // namespace

bool IOSequenceAnalyzer::LoopValues::false_in_arm(const PerformStatement& perform,
                                                  const ASTNode& branch, const StatementList* arm) {
  const auto* branch_if = dynamic_cast<const IfStatement*>(&branch);
  if (branch_if == nullptr || perform.perform_type != PerformType::UNTIL ||
      !perform.until_condition || !branch_if->condition)
    return false;
  const ASTNode* until = perform.until_condition.get();
  if (arm == &branch_if->else_statements) return same_condition(branch_if->condition.get(), until);
  if (arm != &branch_if->then_statements) return false;
  const auto* negated =
      dynamic_cast<const LogicalExpression*>(unwrapped(branch_if->condition.get()));
  return negated != nullptr && negated->operator_ == "NOT" && !negated->left_condition &&
         same_condition(negated->right_condition.get(), until);
}

IOSequenceAnalyzer::LoopValues::LoopValues(const models::CobolProgram& program) {
  const auto data = program.get_division("DATA");
  if (!data) return;
  std::size_t records = 0;
  for (const auto& [section_name, section] : data->_sections) {
    if (!section) continue;
    const bool own = section_name == "WORKING-STORAGE" || section_name == "LOCAL-STORAGE";
    const bool linkage = section_name == "LINKAGE";
    // Entry name -> its record, for a REDEFINES of a whole record.
    std::unordered_map<std::string, std::size_t> entries;
    for (const auto& entry : section->field_model) {
      if (!entry) continue;
      std::size_t record = records++;
      if (entry->redefines) {
        const auto it = entries.find(support::upper(*entry->redefines));
        if (it != entries.end()) record = it->second;
      }
      entries.emplace(support::upper(entry->name), record);
      const bool followed = own && !entry->is_external && !entry->is_global;
      // The record's items and condition names, each with the item it
      // stands under, without recursion.
      std::vector<std::pair<const ASTNode*, std::string>> stack{{entry.get(), ""}};
      while (!stack.empty()) {
        const auto [node, above] = stack.back();
        stack.pop_back();
        Item item;
        item.record = record;
        item.linkage = linkage;
        std::string name;
        if (const auto* data_item = dynamic_cast<const CobolDataItem*>(node)) {
          name = data_item->name;
          item.followed = followed && !data_item->is_filler;
          const auto& picture = data_item->picture_clause;
          const models::UsageKind usage = models::classify_usage(data_item->usage);
          if (picture && picture->size && !data_item->is_group_item()) {
            const models::PictureCategory category = models::picture_category(picture->pattern);
            item.text = usage == models::UsageKind::Display && !data_item->justified &&
                        (category == models::PictureCategory::Alphanumeric ||
                         category == models::PictureCategory::Alphabetic);
            item.number =
                category == models::PictureCategory::Numeric && !picture->has_scaling_factor &&
                (usage == models::UsageKind::Display || usage == models::UsageKind::Binary ||
                 usage == models::UsageKind::Packed);
            item.size = *picture->size;
            item.integer_digits = picture->integer_digits.value_or(0);
            item.decimal_digits = picture->decimal_digits.value_or(0);
            item.is_signed = picture->is_signed;
          }
          // An index is storage of its own.
          if (data_item->occurs_clause) {
            for (const std::string& index : data_item->occurs_clause->index_names) {
              Item own;
              own.record = records++;
              items_[support::upper(index)].push_back(own);
            }
          }
        } else if (const auto* condition = dynamic_cast<const ConditionNameItem*>(node)) {
          name = condition->name;
          item.followed = followed;
          item.condition = true;
          item.parent = above;
          for (std::size_t i = 0; i < condition->values.size(); ++i) {
            std::string_view value = condition->values[i];
            constexpr std::string_view kThrough = "THROUGH:";
            if (value.substr(0, kThrough.size()) == kThrough) value.remove_prefix(kThrough.size());
            std::optional<std::string> text;
            if (i < condition->quoted_values.size() && condition->quoted_values[i]) {
              while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
              text = "A:" + std::string(value);
            } else if (numeric_literal_value(value)) {
              text = "N:" + std::string(value);
            }
            if (i == 0) item.first_value = text;
            if (text) item.values.push_back(std::move(*text));
          }
        }
        const std::string upper = support::upper(name);
        if (!name.empty()) items_[upper].push_back(item);
        for (const NodePtr& child : node->children())
          if (child) stack.emplace_back(child.get(), item.condition ? std::string() : upper);
      }
    }
  }
}

const IOSequenceAnalyzer::LoopValues::Item* IOSequenceAnalyzer::LoopValues::followed(
    std::string_view upper_name) const {
  const auto it = items_.find(std::string(upper_name));
  if (it == items_.end() || it->second.size() != 1 || !it->second.front().followed) return nullptr;
  return &it->second.front();
}

const IOSequenceAnalyzer::LoopValues::Item* IOSequenceAnalyzer::LoopValues::followed_parent(
    const Item& condition) const {
  if (!condition.condition || condition.parent.empty()) return nullptr;
  const Item* parent = followed(condition.parent);
  return parent != nullptr && (parent->text || parent->number) ? parent : nullptr;
}

std::optional<std::string> IOSequenceAnalyzer::LoopValues::fitted(const Item& item,
                                                                  std::string_view literal) const {
  if (item.text) {
    const std::optional<std::string> value = text_value(literal);
    // Kept whole: the item holds the characters and blanks after them.
    if (value && is_ascii(literal) && static_cast<std::int64_t>(literal.size()) - 2 <= item.size)
      return value;
    return std::nullopt;
  }
  if (!item.number || !numeric_literal_value(literal)) return std::nullopt;
  // Digits on each side of the point, leading and trailing zeros apart: a
  // MOVE keeps the number only when the PICTURE has room for them all.
  std::string_view digits = literal;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const std::size_t point = digits.find_first_of(".,");
  std::string_view whole = digits.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : digits.substr(point + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (static_cast<std::int64_t>(whole.size()) > item.integer_digits ||
      static_cast<std::int64_t>(fraction.size()) > item.decimal_digits ||
      (negative && !item.is_signed && !(whole.empty() && fraction.empty())))
    return std::nullopt;
  return "N:" + std::string(literal);
}

void IOSequenceAnalyzer::LoopValues::watch(const PerformStatement& perform) {
  // The names of the condition's simple conditions, without recursion.
  std::vector<const ASTNode*> stack{perform.until_condition.get()};
  std::size_t budget = 4096;
  // Whether the condition tests nothing but followed names and constants.
  bool plain = perform.until_condition != nullptr;
  std::vector<std::string> tested;
  while (!stack.empty()) {
    if (budget-- == 0) {
      plain = false;
      break;
    }
    const ASTNode* node = stack.back();
    stack.pop_back();
    if (node == nullptr) {
      plain = false;
      continue;
    }
    if (const auto* simple = dynamic_cast<const ConditionalExpression*>(node)) {
      for (const auto& operand : {simple->left_operand, simple->right_operand}) {
        // A missing operand is a subject the condition names elsewhere.
        if (!operand) continue;
        const std::string* text = operand_text(operand);
        if (text == nullptr) {
          plain = false;
          continue;
        }
        if (literal_value(*text) || is_figurative(*text)) continue;
        const std::optional<std::string> name = plain_name(*text);
        const Item* item = name ? followed(*name) : nullptr;
        if (item == nullptr) {
          plain = false;
          continue;
        }
        tested.push_back(*name);
        watched_.insert(*name);
        if (followed_parent(*item) != nullptr) watched_.insert(item->parent);
      }
      continue;
    }
    if (const auto* logical = dynamic_cast<const LogicalExpression*>(node)) {
      if (logical->left_condition) stack.push_back(logical->left_condition.get());
      if (logical->right_condition) stack.push_back(logical->right_condition.get());
      continue;
    }
    if (const auto* expression = dynamic_cast<const CobolExpression*>(node)) {
      stack.push_back(expression->condition_tree.get());
      continue;
    }
    plain = false;
  }
  if (plain && !tested.empty())
    tested_[&perform] = std::move(tested);
  else
    tested_[&perform] = std::nullopt;
}

void IOSequenceAnalyzer::LoopValues::begin_round(const ASTNode& perform, bool known_false,
                                                 FileState& state) const {
  end_loop(perform, state);
  const auto it = tested_.find(&perform);
  if (!known_false || it == tested_.end() || !it->second) return;
  for (const std::string& name : *it->second) state.unwritten.emplace(&perform, name);
}

void IOSequenceAnalyzer::LoopValues::end_loop(const ASTNode& perform, FileState& state) {
  auto it = state.unwritten.lower_bound({&perform, std::string()});
  while (it != state.unwritten.end() && it->first == &perform) it = state.unwritten.erase(it);
}

bool IOSequenceAnalyzer::LoopValues::still_fails(const ASTNode& perform,
                                                 const FileState& state) const {
  const auto it = tested_.find(&perform);
  if (it == tested_.end() || !it->second) return false;
  for (const std::string& name : *it->second)
    if (state.unwritten.count({&perform, name}) == 0) return false;
  return true;
}

const IOSequenceAnalyzer::LoopValues::Effect& IOSequenceAnalyzer::LoopValues::effect_of(
    const ASTNode& statement) {
  auto [it, added] = effects_.try_emplace(&statement);
  if (!added) return it->second;
  Effect& effect = it->second;
  for (const models::DataRef& written : models::data_access(statement).writes) {
    const auto items = items_.find(written.name);
    // A name no entry of the DATA DIVISION bears (a RENAMES, one of a
    // missing copybook) may stand for any storage.
    if (items == items_.end()) {
      effect.any = true;
      continue;
    }
    for (const Item& item : items->second) {
      if (item.linkage) effect.any = true;
      effect.records.push_back(item.record);
    }
  }
  if (const auto* move = dynamic_cast<const MoveStatement*>(&statement)) {
    if (move->is_corresponding || !literal_value(move->source)) return effect;
    for (const std::string& target : move->targets) {
      const std::optional<std::string> name = plain_name(target);
      const Item* item = name ? followed(*name) : nullptr;
      if (item == nullptr || item->condition) continue;
      if (std::optional<std::string> value = fitted(*item, move->source))
        effect.values.emplace_back(*name, std::move(*value));
    }
  } else if (const auto* set = dynamic_cast<const SetStatement*>(&statement)) {
    const auto set_true = [&](const auto& targets, std::optional<SetType> type) {
      if (type != SetType::TO_TRUE) return;
      for (const std::string& target : targets) {
        const std::optional<std::string> name = plain_name(target);
        const Item* item = name ? followed(*name) : nullptr;
        if (item == nullptr || !item->condition) continue;
        effect.values.emplace_back(*name, kTrue);
        // The item then holds the condition's first value.
        if (followed_parent(*item) != nullptr && item->first_value)
          effect.values.emplace_back(item->parent, *item->first_value);
      }
    };
    set_true(set->targets, set->set_type);
    for (const SetPhrase& phrase : set->further_settings) set_true(phrase.targets, phrase.set_type);
  }
  return effect;
}

void IOSequenceAnalyzer::LoopValues::apply(const ASTNode& statement, FileState& state) {
  if (watched_.empty()) return;
  const Effect& effect = effect_of(statement);
  if (effect.any) {
    state.values.clear();
    state.unwritten.clear();
  } else if (!effect.records.empty()) {
    const auto written = [&](const std::string& name) {
      const Item* item = followed(name);
      bool hit = item == nullptr;
      for (std::size_t record : effect.records) hit = hit || record == item->record;
      return hit;
    };
    for (auto it = state.values.begin(); it != state.values.end();)
      it = written(it->first) ? state.values.erase(it) : std::next(it);
    for (auto it = state.unwritten.begin(); it != state.unwritten.end();)
      it = written(it->second) ? state.unwritten.erase(it) : std::next(it);
  }
  for (const auto& [name, value] : effect.values)
    if (watched_.count(name) != 0) state.values[name] = value;
}

bool IOSequenceAnalyzer::LoopValues::holds(const ASTNode* condition, const FileState& state,
                                           int depth) const {
  if (condition == nullptr || depth > kMaxConditionDepth) return false;
  if (const auto* logical = dynamic_cast<const LogicalExpression*>(condition)) {
    if (logical->operator_ == "AND")
      return holds(logical->left_condition.get(), state, depth + 1) &&
             holds(logical->right_condition.get(), state, depth + 1);
    if (logical->operator_ == "OR")
      return holds(logical->left_condition.get(), state, depth + 1) ||
             holds(logical->right_condition.get(), state, depth + 1);
    return false;
  }
  if (const auto* simple = dynamic_cast<const ConditionalExpression*>(condition)) {
    const std::string* left = operand_text(simple->left_operand);
    if (left == nullptr) return false;
    if (simple->operator_ == "CONDITION_NAME") {
      const std::optional<std::string> name = plain_name(*left);
      const auto it = name ? state.values.find(*name) : state.values.end();
      if (it != state.values.end()) return it->second == kTrue;
      // Or its item holds one of its values.
      const Item* item = name ? followed(*name) : nullptr;
      if (item == nullptr || followed_parent(*item) == nullptr) return false;
      const auto held = state.values.find(item->parent);
      if (held == state.values.end()) return false;
      for (const std::string& value : item->values)
        if (same_value(held->second, value)) return true;
      return false;
    }
    const std::string* right = operand_text(simple->right_operand);
    if (simple->operator_ != "EQUAL" || right == nullptr) return false;
    // NAME = literal, either way round.
    for (const auto& [name_text, literal] : {std::pair{left, right}, std::pair{right, left}}) {
      const std::optional<std::string> name = plain_name(*name_text);
      const std::optional<std::string> value = literal_value(*literal);
      const auto it = name && value ? state.values.find(*name) : state.values.end();
      if (it != state.values.end() && same_value(it->second, *value)) return true;
    }
    return false;
  }
  if (const auto* expression = dynamic_cast<const CobolExpression*>(condition))
    return holds(expression->condition_tree.get(), state, depth + 1);
  return false;
}

bool IOSequenceAnalyzer::LoopValues::done(const PerformStatement& perform,
                                          const FileState& state) const {
  if (perform.perform_type != PerformType::UNTIL || state.values.empty()) return false;
  return holds(perform.until_condition.get(), state, 0);
}

}  // namespace korvane::analysis
