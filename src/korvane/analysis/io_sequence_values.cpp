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
#include "korvane/models/statements/select_node.hpp"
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

// The cast matters where plain char is signed: a byte such as 0xC3 would compare as negative and
// pass for ASCII. fitted() needs this test because it counts a literal's bytes against an item's
// size, and the two counts agree only for one-byte characters.
bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The characters of a quoted literal, trailing blanks dropped (a shorter
// text compares as if padded with blanks); none for any other text.
std::optional<std::string> text_value(std::string_view literal) {
  // The size test comes first, so front() and back() are not called on an empty text, and a lone
  // quote mark does not count as both opening and closing quote.
  if (literal.size() < 2 || (literal.front() != '"' && literal.front() != '\'') ||
      literal.back() != literal.front())
    return std::nullopt;
  // Dropping the trailing blanks here lets value texts be compared with a plain ==: 'AB' and 'AB
  // ' both give "A:AB", and a literal of blanks alone gives "A:".
  std::string_view inner = literal.substr(1, literal.size() - 2);
  while (!inner.empty() && inner.back() == ' ') inner.remove_suffix(1);
  return "A:" + std::string(inner);
}

// The value texts of two literals stand for the same value.
bool same_value(std::string_view a, std::string_view b) {
  // The two-character tag is compared first, so the text '1' ("A:1") and the number 1 ("N:1") do
  // not count as the same value. A false result may therefore mean a difference of kind; callers
  // that want "surely differs" check the tags themselves.
  if (a.substr(0, 2) != b.substr(0, 2)) return false;
  if (a.substr(0, 2) != "N:") return a == b;
  // Numbers are compared by value because their texts are kept as written: "N:7" and "N:007" are
  // the same value. A text that does not parse makes the result false.
  const auto x = numeric_literal_value(a.substr(2));
  const auto y = numeric_literal_value(b.substr(2));
  return x && y && *x == *y;
}

// The value text of a literal as a condition compares with it.
std::optional<std::string> literal_value(std::string_view literal) {
  // The quoted form is tried first, so a quoted '12' becomes text and an unquoted 12 a number. The
  // number keeps its spelling, leading zeros included, which is why comparisons go through
  // same_value().
  if (auto text = text_value(literal)) return text;
  if (numeric_literal_value(literal)) return "N:" + std::string(literal);
  return std::nullopt;
}

// The upper-case name of an operand that is one unsubscripted data
// reference.
std::optional<std::string> plain_name(std::string_view text) {
  const std::optional<models::DataRef> ref = models::parse_data_ref(text);
  // A subscript or reference modification names only one element or a part of the item, and the
  // values held per name say nothing of such a part, so these count as no plain name.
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

// The pointer leads into the operand passed in and is valid only as long as that operand. Null
// means there is no operand, or one that is not held as text.
const std::string* operand_text(const std::optional<ExprOperand>& operand) {
  return operand ? std::get_if<std::string>(&*operand) : nullptr;
}

// The condition a wrapper holds.
const ASTNode* unwrapped(const ASTNode* node) {
  // Peels CobolExpression layers until a simple or a logical condition shows. A wrapper without a
  // condition tree, a node of another kind and a nesting of more than 64 layers all give null,
  // which same_condition() takes as "not alike".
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
  // Walks both trees in step with a stack of node pairs instead of recursion. Running out of the
  // 4096 pairs gives false: callers take true as proof that the conditions are alike, so giving up
  // must not look like a match.
  std::vector<std::pair<const ASTNode*, const ASTNode*>> stack{{a, b}};
  std::size_t budget = 4096;
  while (!stack.empty()) {
    if (budget-- == 0) return false;
    auto [x, y] = stack.back();
    stack.pop_back();
    // A NOT has no left side, so a pair of two nulls is normal and counts as alike. This test has
    // to stand before unwrapped(), after which a null means a node that cannot be read.
    if (x == nullptr && y == nullptr) continue;
    x = unwrapped(x);
    y = unwrapped(y);
    if (x == nullptr || y == nullptr) return false;
    const auto* lx = dynamic_cast<const LogicalExpression*>(x);
    const auto* ly = dynamic_cast<const LogicalExpression*>(y);
    if (lx != nullptr || ly != nullptr) {
      if (lx == nullptr || ly == nullptr || !(lx->operator_ == ly->operator_)) return false;
      // Both trees must have the same sides present. With operators already equal, this keeps a
      // node with one side missing from being paired with one that has both.
      if (!lx->left_condition != !ly->left_condition) return false;
      if (!lx->right_condition != !ly->right_condition) return false;
      stack.emplace_back(lx->left_condition.get(), ly->left_condition.get());
      stack.emplace_back(lx->right_condition.get(), ly->right_condition.get());
      continue;
    }
    // The static casts hold because unwrapped() returns only logical or simple conditions, and the
    // logical ones were dealt with above.
    const auto* cx = static_cast<const ConditionalExpression*>(x);
    const auto* cy = static_cast<const ConditionalExpression*>(y);
    if (!(cx->operator_ == cy->operator_)) return false;
    // Operands match when both are missing or both are text that agrees in any letter case. An
    // operand that is no plain text cannot be compared here and makes the conditions differ.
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

// True as soon as `hit` is true of an operand's text (null where the operand is
// no plain text) in one of the simple conditions of `condition`. With `strict`,
// a node of another kind, or a tree larger than the walk takes, counts as a hit.
template <typename Hit>
bool any_simple_condition_operand(const ASTNode* condition, bool strict, Hit hit) {
  // `strict` picks the side on which doubt falls. tests_status() passes false, so a node it cannot
  // read is no evidence of a status test; tests_called_items() passes true, so the same node
  // counts as something a called program may have changed.
  std::vector<const ASTNode*> stack{condition};
  std::size_t budget = 4096;
  while (!stack.empty()) {
    if (budget-- == 0) return strict;
    const ASTNode* node = stack.back();
    stack.pop_back();
    if (node == nullptr) continue;
    if (const auto* simple = dynamic_cast<const ConditionalExpression*>(node)) {
      // The braced list holds copies of the two operands, so the text pointer given to `hit` dies
      // with the loop. A callback must not keep it.
      for (const auto& operand : {simple->left_operand, simple->right_operand})
        if (operand && hit(operand_text(operand))) return true;
    } else if (const auto* logical = dynamic_cast<const LogicalExpression*>(node)) {
      stack.push_back(logical->left_condition.get());
      stack.push_back(logical->right_condition.get());
    } else if (const auto* expression = dynamic_cast<const CobolExpression*>(node)) {
      stack.push_back(expression->condition_tree.get());
    } else if (strict) {
      return true;
    }
  }
  return false;
}

// AND or OR of two sides that may be unknown: either side settles it alone
// (false for AND, true for OR); else both must be known.
std::optional<bool> joined_known(bool is_and, std::optional<bool> left, std::optional<bool> right) {
  // For AND (`is_and` true) a known false differs from is_and and settles the result as false; for
  // OR a known true settles it as true. Past this test, two known sides both equal is_and, so that
  // is the result. Example: false AND unknown is false, while true AND unknown stays unknown.
  if ((left && *left != is_and) || (right && *right != is_and)) return !is_and;
  if (left && right) return is_and;
  return std::nullopt;
}
}  // namespace

bool IOSequenceAnalyzer::LoopValues::false_in_arm(const PerformStatement& perform,
                                                  const ASTNode& branch, const StatementList* arm) {
  // Arms are told apart by the address of their statement list, so `arm` must point into this very
  // IF. Anything but a PERFORM ... UNTIL with a condition gives false, meaning "not known".
  const auto* branch_if = dynamic_cast<const IfStatement*>(&branch);
  if (branch_if == nullptr || perform.perform_type != PerformType::UNTIL ||
      !perform.until_condition || !branch_if->condition)
    return false;
  const ASTNode* until = perform.until_condition.get();
  if (arm == &branch_if->else_statements) return same_condition(branch_if->condition.get(), until);
  if (arm != &branch_if->then_statements) return false;
  // For the THEN arm the IF must read NOT c, with c written like the UNTIL condition: the arm runs
  // only where c is false. Only the outermost NOT is looked at, so a condition that means the same
  // but is written otherwise is not recognised.
  const auto* negated =
      dynamic_cast<const LogicalExpression*>(unwrapped(branch_if->condition.get()));
  return negated != nullptr && negated->operator_ == "NOT" && !negated->left_condition &&
         same_condition(negated->right_condition.get(), until);
}

IOSequenceAnalyzer::LoopValues::LoopValues(const models::CobolProgram& program) {
  // The program's own files and items, then the GLOBAL ones of the
  // programs it is nested in (a name it declares itself hides those): a
  // nested program reads its container's files and their status items.
  std::size_t records = 0;
  std::set<std::string> files;
  // Starts with the program itself and goes outward for as long as the direct parent is a program
  // too. The inner program has to be read first, because `files` lets the first file of a name
  // hide later ones.
  for (const auto* at = &program; at != nullptr;
       at = dynamic_cast<const models::CobolProgram*>(at->parent())) {
    scan(*at, at == &program, records, files);
  }
}

void IOSequenceAnalyzer::LoopValues::scan(const models::CobolProgram& program, bool own_program,
                                          std::size_t& records, std::set<std::string>& files) {
  // The SELECT entries are read before the DATA DIVISION because the item walk below looks each
  // name up in status_parts_. In the other order no status item would get its real length, its
  // parts or its entries in status_writes_.
  if (const auto environment = program.get_division("ENVIRONMENT")) {
    for (const ASTNode* node : environment->find_all_by_type("Statement")) {
      const auto* select = dynamic_cast<const SelectStatement*>(node);
      if (select == nullptr || !select->file_name || select->file_name->empty()) continue;
      // The name goes into `files` even when the SELECT has no FILE STATUS. A file of the inner
      // program thus hides the container's file of the same name, and that file's status item is
      // not taken for it.
      if (!files.insert(support::upper(*select->file_name)).second || !select->file_status)
        continue;
      const std::optional<std::string> status = plain_name(*select->file_status);
      if (!status) continue;
      file_status_[support::upper(*select->file_name)] = *status;
      // Two characters from offset 0 is the starting assumption until the item's own entry is
      // found. Several files may name the same status item; try_emplace then leaves the first
      // entry as it is.
      status_parts_.try_emplace(*status, StatusPart{*status, 0, 2});
    }
  }
  const auto data = program.get_division("DATA");
  if (!data) return;
  for (const auto& [section_name, section] : data->_sections) {
    if (!section) continue;
    // Items of other sections are still entered, only not followed. They have to be known, since
    // effect_of() takes a written name without an entry to mean that any storage may have changed.
    const bool own = section_name == "WORKING-STORAGE" || section_name == "LOCAL-STORAGE";
    const bool linkage = section_name == "LINKAGE";
    // Entry name -> its record, for a REDEFINES of a whole record.
    std::unordered_map<std::string, std::size_t> entries;
    for (const auto& entry : section->field_model) {
      if (!entry || (!own_program && !entry->is_global)) continue;
      // Record numbers only need to differ from each other; gaps do no harm. An entry that
      // redefines another uses up a number here and then takes the other's record.
      std::size_t record = records++;
      if (entry->redefines) {
        // Items that share storage must share a record number, or a write to one would leave stale
        // values for the other. If A has record 3, B REDEFINES A gets 3 as well, and C REDEFINES B
        // gets 3 through B's entry.
        const auto it = entries.find(support::upper(*entry->redefines));
        if (it != entries.end()) record = it->second;
      }
      entries.emplace(support::upper(entry->name), record);
      const bool followed = own && !entry->is_external && !entry->is_global;
      // The record's items and condition names, each with the item it
      // stands under, without recursion.
      std::vector<std::pair<const ASTNode*, std::string>> stack{{entry.get(), ""}};
      while (!stack.empty()) {
        // The pair is copied out, not bound by reference, because pop_back() destroys the element
        // and the pushes further down may move the stack.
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
            // A JUSTIFIED item is left out because a MOVE aligns its text to the right, so it
            // would not hold the literal with blanks after it, as a value text assumes.
            item.text = usage == models::UsageKind::Display && !data_item->justified &&
                        (category == models::PictureCategory::Alphanumeric ||
                         category == models::PictureCategory::Alphabetic);
            // Pictures with a scaling factor are left out because their digit counts do not show
            // which digits the item can keep. Usages other than display, binary and packed are not
            // treated as numbers either, so no value is held for them.
            item.number =
                category == models::PictureCategory::Numeric && !picture->has_scaling_factor &&
                (usage == models::UsageKind::Display || usage == models::UsageKind::Binary ||
                 usage == models::UsageKind::Packed);
            item.size = *picture->size;
            item.integer_digits = picture->integer_digits.value_or(0);
            item.decimal_digits = picture->decimal_digits.value_or(0);
            item.is_signed = picture->is_signed;
          }
          // An item with OCCURS gets no initial value, since its name stands for many elements.
          // fitted() also checks the VALUE literal: PIC X(2) VALUE 'N' gives "A:N", and a literal
          // that does not fit leaves the start value unknown.
          if (item.followed && (item.text || item.number) && data_item->value_clause &&
              !data_item->occurs_clause)
            item.initial = fitted(item, *data_item->value_clause);
          // A FILE STATUS item's own length, and where the items directly
          // under it lie in it.
          if (const auto found = status_parts_.find(support::upper(name));
              found != status_parts_.end() && found->second.status == found->first) {
            // Adding its parts may move the map's nodes about, not the
            // entry itself.
            StatusPart& own_part = found->second;
            // Copied because it is stored in the parts and in status_writes_ while entries are
            // being added to the same map.
            const std::string status = found->first;
            if (picture && picture->size && !data_item->is_group_item()) {
              own_part.size = static_cast<std::size_t>(*picture->size);
              own_part.number =
                  models::picture_category(picture->pattern) == models::PictureCategory::Numeric;
            }
            // Offsets are summed over the direct children in order. For a status group of two PIC
            // X items the first lies at offset 0 and the second at offset 1, each of size 1.
            std::size_t offset = 0;
            bool laid_out = true;
            for (const NodePtr& child : data_item->children()) {
              const auto* part = dynamic_cast<const CobolDataItem*>(child.get());
              if (part == nullptr) continue;
              const auto& part_picture = part->picture_clause;
              // A nested group, a REDEFINES or a child without a known size ends the layout, as
              // the offset of what follows would be a guess. Parts entered before that point stay,
              // because their offsets depend only on the children ahead of them.
              if (part->is_group_item() || part->redefines || !part_picture ||
                  !part_picture->size) {
                laid_out = false;
                break;
              }
              const auto size = static_cast<std::size_t>(*part_picture->size);
              const bool number = models::picture_category(part_picture->pattern) ==
                                  models::PictureCategory::Numeric;
              // A FILLER cannot be named in a condition, so it gets no entry, but its size is
              // still added below so that the next item's offset is right.
              if (!part->is_filler)
                status_parts_.try_emplace(support::upper(part->name),
                                          StatusPart{status, offset, size, number});
              offset += size;
            }
            // A group not laid out here is of no known length.
            if (data_item->is_group_item()) own_part.size = laid_out ? offset : 0;
            // A write to it, to an item under it or to a group holding it
            // changes the status.
            std::vector<std::string> names{status};
            for (const ASTNode* above = data_item->parent();
                 const auto* group = dynamic_cast<const CobolDataItem*>(above);
                 above = above->parent())
              names.push_back(support::upper(group->name));
            // Breadth-first walk over everything below the status item. `under` grows while it is
            // being read, hence the index in place of an iterator; at most 4096 entries are
            // expanded.
            std::vector<const ASTNode*> under{data_item};
            for (std::size_t i = 0; i < under.size() && i < 4096; ++i) {
              for (const NodePtr& child : under[i]->children()) {
                const auto* item_under = dynamic_cast<const CobolDataItem*>(child.get());
                if (item_under == nullptr) continue;
                names.push_back(support::upper(item_under->name));
                under.push_back(item_under);
              }
            }
            for (const std::string& written : names)
              if (!written.empty()) status_writes_[written].push_back(status);
          }
          // An index is storage of its own.
          if (data_item->occurs_clause) {
            // The index gets an entry and a record number of its own. Setting it then neither
            // forgets the values of the table's record nor counts as a write to an unknown name,
            // which would forget everything.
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
          // The condition name shares the record number of the item above it, so a write to that
          // item's record forgets both what was known of the item and that the condition was SET
          // TO TRUE.
          item.parent = above;
          // Builds the value texts of the VALUE clause. With a value marked THROUGH:, both ends
          // are kept but the values between them are not, so `range` stops value_in() from
          // concluding that a value missing from the list is excluded.
          for (std::size_t i = 0; i < condition->values.size(); ++i) {
            std::string_view value = condition->values[i];
            constexpr std::string_view kThrough = "THROUGH:";
            if (value.substr(0, kThrough.size()) == kThrough) {
              value.remove_prefix(kThrough.size());
              item.range = true;
            }
            std::optional<std::string> text;
            // quoted_values runs beside `values` and tells text from number: a quoted 1 becomes
            // "A:1", an unquoted one "N:1". The bounds test covers a quoted_values shorter than
            // `values`.
            if (i < condition->quoted_values.size() && condition->quoted_values[i]) {
              while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
              text = "A:" + std::string(value);
            } else if (numeric_literal_value(value)) {
              text = "N:" + std::string(value);
            }
            // Set for the first value only, even when it has no value text. SET TO TRUE moves
            // exactly this one, so a later value must not stand in for it.
            if (i == 0) item.first_value = text;
            if (text) {
              item.values.push_back(std::move(*text));
            } else {
              // A value with no value text is treated like a range: the list is incomplete, and
              // not finding an item's value in it proves nothing.
              item.range = true;
            }
          }
        }
        const std::string upper = support::upper(name);
        // Entries of the same name gather in one list. More than one makes the name ambiguous, and
        // followed() then refuses it, while effect_of() still counts a write to it as a write to
        // each of their records.
        if (!name.empty()) items_[upper].push_back(item);
        for (const NodePtr& child : node->children())
          if (child) stack.emplace_back(child.get(), item.condition ? std::string() : upper);
      }
    }
  }
}

const IOSequenceAnalyzer::LoopValues::Item* IOSequenceAnalyzer::LoopValues::followed(
    std::string_view upper_name) const {
  // Null covers three cases: no entry, several entries, and an entry whose storage others may
  // write. The pointer stays valid after construction, because items_ is filled only by scan(),
  // which the constructor runs.
  const auto it = items_.find(std::string(upper_name));
  if (it == items_.end() || it->second.size() != 1 || !it->second.front().followed) return nullptr;
  return &it->second.front();
}

const IOSequenceAnalyzer::LoopValues::Item* IOSequenceAnalyzer::LoopValues::followed_parent(
    const Item& condition) const {
  // The item must also be text or a number, since only for those does fitted() produce values. A
  // condition name on a group therefore has no parent here and can be known only through SET TO
  // TRUE.
  if (!condition.condition || condition.parent.empty()) return nullptr;
  const Item* parent = followed(condition.parent);
  return parent != nullptr && (parent->text || parent->number) ? parent : nullptr;
}

std::optional<std::string> IOSequenceAnalyzer::LoopValues::fitted(const Item& item,
                                                                  std::string_view literal) const {
  if (item.text) {
    // The length is the literal's size less its two quotes, trailing blanks included. For PIC
    // X(2), 'N' gives "A:N", while 'ABC' would be cut to two characters and gives none.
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
  // A point or a comma is taken as the decimal separator. Without one, substr(0, npos) yields all
  // the digits as the whole part and the fraction is empty.
  const std::size_t point = digits.find_first_of(".,");
  std::string_view whole = digits.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : digits.substr(point + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // With room for two whole digits and one decimal, 007.50 is trimmed to 7 and 5 and fits, while
  // 123 has three whole digits and does not. An unsigned item refuses a negative number unless its
  // digits are all zeros.
  if (static_cast<std::int64_t>(whole.size()) > item.integer_digits ||
      static_cast<std::int64_t>(fraction.size()) > item.decimal_digits ||
      (negative && !item.is_signed && !(whole.empty() && fraction.empty())))
    return std::nullopt;
  // The literal is returned as written, not trimmed. Later users parse it or inspect its
  // characters: runs() and apply() both look at whether it consists of digits alone.
  return "N:" + std::string(literal);
}

void IOSequenceAnalyzer::LoopValues::watch(const PerformStatement& perform) {
  // A TIMES count a path may have given.
  if (perform.perform_type == PerformType::TIMES) {
    // A count given as a data name is followed so that runs() can tell zero from more. Nothing
    // goes into tested_, so begin_round() sets no marks for a TIMES loop.
    if (perform.times_count)
      if (const auto* count = std::get_if<std::string>(&*perform.times_count))
        if (const auto name = plain_name(*count); name && followed(*name)) watched_.insert(*name);
    return;
  }
  // The names of the condition's simple conditions, without recursion.
  std::vector<const ASTNode*> stack{perform.until_condition.get()};
  // Bounds the walk over the condition. Running out only clears `plain`: names already watched
  // stay watched and can still settle the condition through value_of(), but still_fails() will not
  // vouch for the loop.
  std::size_t budget = 4096;
  // Whether the condition tests nothing but followed names and constants.
  bool plain = perform.until_condition != nullptr;
  // Only the names the condition itself mentions go here, not the item behind a condition name.
  // That is enough for the marks, since the two share a record and forget() works by record.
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
        // Literals and figurative constants cannot change between rounds, so they neither need
        // watching nor make the condition less plain.
        if (literal_value(*text) || is_figurative(*text)) continue;
        const std::optional<std::string> name = plain_name(*text);
        const Item* item = name ? followed(*name) : nullptr;
        if (item == nullptr) {
          plain = false;
          continue;
        }
        tested.push_back(*name);
        watched_.insert(*name);
        // The item behind a condition name is watched too, because a MOVE to that item can make
        // the condition true or false without any SET.
        if (followed_parent(*item) != nullptr) watched_.insert(item->parent);
      }
      continue;
    }
    if (const auto* logical = dynamic_cast<const LogicalExpression*>(node)) {
      // Missing sides are not pushed, as a null node on the stack clears `plain`. Otherwise a NOT,
      // which has no left side, could not be plain.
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
  // A condition that tests no name at all is stored as none as well. still_fails() loops over the
  // names, and an empty list would make it answer true without evidence.
  if (plain && !tested.empty())
    tested_[&perform] = std::move(tested);
  else
    tested_[&perform] = std::nullopt;
}

void IOSequenceAnalyzer::LoopValues::begin_round(const ASTNode& perform, bool known_false,
                                                 FileState& state) const {
  // Marks left from the round before are dropped first, even when the condition is not known to be
  // false now. Otherwise a mark set for an earlier round could vouch for this one.
  end_loop(perform, state);
  const auto it = tested_.find(&perform);
  if (!known_false || it == tested_.end() || !it->second) return;
  // Each mark is a pair of loop and name, so nested loops testing the same item keep separate
  // marks. A write to the item's record removes the marks of all of them through forget().
  for (const std::string& name : *it->second) state.unwritten.emplace(&perform, name);
}

void IOSequenceAnalyzer::LoopValues::end_loop(const ASTNode& perform, FileState& state) {
  // The marks are ordered by loop and then name, and the empty string sorts before any name, so
  // lower_bound lands on this loop's first mark.
  auto it = state.unwritten.lower_bound({&perform, std::string()});
  while (it != state.unwritten.end() && it->first == &perform) it = state.unwritten.erase(it);
}

bool IOSequenceAnalyzer::LoopValues::still_fails(const ASTNode& perform,
                                                 const FileState& state) const {
  const auto it = tested_.find(&perform);
  if (it == tested_.end() || !it->second) return false;
  // One missing mark is enough to give up: that item may have been written since the round began.
  // The list is not empty here, as watch() stores none in place of an empty one.
  for (const std::string& name : *it->second)
    if (state.unwritten.count({&perform, name}) == 0) return false;
  return true;
}

const IOSequenceAnalyzer::LoopValues::Effect& IOSequenceAnalyzer::LoopValues::effect_of(
    const ASTNode& statement) {
  // The effect depends only on the statement, not on the path, so it is worked out once per node.
  // The key is the node's address, so the tree must outlive this object. References to the entries
  // stay valid when the map grows.
  auto [it, added] = effects_.try_emplace(&statement);
  if (!added) return it->second;
  Effect& effect = it->second;
  for (const models::DataRef& written : models::data_access(statement).writes) {
    // Status items are recorded apart from the records, because apply() has to drop what it knows
    // of their OPENs even where no value is held for them.
    if (const auto it = status_writes_.find(written.name); it != status_writes_.end())
      effect.statuses.insert(effect.statuses.end(), it->second.begin(), it->second.end());
    const auto items = items_.find(written.name);
    // A name no entry of the DATA DIVISION bears (a RENAMES, one of a
    // missing copybook) may stand for any storage.
    if (items == items_.end()) {
      effect.any = true;
      continue;
    }
    // An ambiguous name may mean any of its entries, so all their records count as written, and
    // one LINKAGE entry among them is enough for `any`.
    for (const Item& item : items->second) {
      if (item.linkage) effect.any = true;
      effect.records.push_back(item.record);
    }
  }
  if (const auto* move = dynamic_cast<const MoveStatement*>(&statement)) {
    // A MOVE from another item, or MOVE CORRESPONDING, leaves only the writes noted above: the
    // targets are forgotten and get no new value.
    if (move->is_corresponding || !literal_value(move->source)) return effect;
    for (const std::string& target : move->targets) {
      const std::optional<std::string> name = plain_name(target);
      const Item* item = name ? followed(*name) : nullptr;
      if (item == nullptr || item->condition) continue;
      // Where the literal would be cut or its digits lost, no value is added. The target's record
      // is still among the writes, so its old value goes and the item becomes unknown.
      if (std::optional<std::string> value = fitted(*item, move->source))
        effect.values.emplace_back(*name, std::move(*value));
    }
  } else if (const auto* set = dynamic_cast<const SetStatement*>(&statement)) {
    // Both the first targets and the further settings of a SET go through here. Settings other
    // than TO TRUE give no value; what they write was already noted from data_access().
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
  // Nothing would be gained from working out the effect: no name is followed and no status is on
  // record. Marks in `unwritten` need no test of their own, since watch() follows each name it
  // lists for a loop.
  if (watched_.empty() && state.opened_status.empty() && state.used_status.empty() &&
      state.status_copies.empty() && state.sure_status.empty())
    return;
  const Effect& effect = effect_of(statement);
  // Forgetting comes before the new values are stored further down. In the other order a MOVE
  // would wipe out the value it has just given, as its target lies in a record it writes.
  if (effect.any) {
    state.sure_status.clear();
    state.values.clear();
    state.unwritten.clear();
    state.status_copies.clear();
  } else if (!effect.records.empty()) {
    forget(effect.records, state);
  }
  for (const std::string& status : effect.statuses) {
    state.sure_status.erase(status);
    state.opened_status.erase(status);
    state.used_status.erase(status);
    state.deciding.erase(status);
  }
  for (const auto& [name, value] : effect.values) {
    // Only followed names are stored, which keeps the states small and alike. effect_of() reports
    // values for other names too, which is why a name can be added by watch() later without the
    // cached effects going stale.
    if (watched_.count(name) != 0) state.values[name] = value;
    // A literal given in an arm that a test of a status after its OPEN
    // decides: the item now tells of that OPEN. Only a text or a whole
    // number, which the item compares as written.
    if (state.deciding.empty() || value == kTrue ||
        (value.substr(0, 2) == "N:" &&
         value.find_first_not_of("0123456789", 2) != std::string::npos))
      continue;
    // The copies are rebuilt from nothing, since the item no longer holds what an earlier arm gave
    // it. Both "A:E" and "N:1" get this far; "N:-1" and "N:1.5" do not.
    auto& copies = state.status_copies[name];
    copies.clear();
    // `deciding` holds the status items whose test led to this arm. One that has no OPEN on record
    // in opened_status is passed over, as the copy would tell nothing about an OPEN.
    for (const auto& [status, failed] : state.deciding)
      if (state.opened_status.count(status) != 0) copies.emplace(value, status, failed);
    if (copies.empty()) state.status_copies.erase(name);
  }
}

std::optional<bool> IOSequenceAnalyzer::LoopValues::value_in(const ASTNode* condition,
                                                             const FileState& state,
                                                             int depth) const {
  if (condition == nullptr || depth > kMaxConditionDepth) return std::nullopt;
  if (const auto* logical = dynamic_cast<const LogicalExpression*>(condition)) {
    // The right side is evaluated before the operator is known because NOT keeps its operand
    // there. A NOT that also has a left side is malformed and gives none.
    const std::optional<bool> right = value_in(logical->right_condition.get(), state, depth + 1);
    if (logical->operator_ == "NOT") {
      if (logical->left_condition || !right) return std::nullopt;
      return !*right;
    }
    const bool is_and = logical->operator_ == "AND";
    if (!is_and && logical->operator_ != "OR") return std::nullopt;
    const std::optional<bool> left = value_in(logical->left_condition.get(), state, depth + 1);
    return joined_known(is_and, left, right);
  }
  if (const auto* simple = dynamic_cast<const ConditionalExpression*>(condition)) {
    const std::string* left = operand_text(simple->left_operand);
    if (left == nullptr) return std::nullopt;
    if (simple->operator_ == "CONDITION_NAME") {
      const std::optional<std::string> name = plain_name(*left);
      const auto it = name ? state.values.find(*name) : state.values.end();
      // SET TO TRUE settles the condition directly. This is the only source for a condition name
      // whose item has no followed value, such as a group.
      if (it != state.values.end() && it->second == kTrue) return true;
      // Or its item holds one of its values, or surely none of them.
      const Item* item = name ? followed(*name) : nullptr;
      if (item == nullptr || followed_parent(*item) == nullptr) return std::nullopt;
      const auto held = state.values.find(item->parent);
      if (held == state.values.end()) return std::nullopt;
      // Example: for a condition with the single value 'Y', an item holding "A:Y" gives true and
      // one holding "A:N" gives false. With values 1 THRU 5 an item holding 3 gives none, because
      // only the two ends are in the list.
      for (const std::string& value : item->values)
        if (same_value(held->second, value)) return true;
      if (item->range) return std::nullopt;
      // A text against a number is not judged, so false needs every listed value to be of the same
      // kind as the one held.
      for (const std::string& value : item->values)
        if (value.substr(0, 2) != held->second.substr(0, 2)) return std::nullopt;
      return false;
    }
    const std::string* right = operand_text(simple->right_operand);
    if (right == nullptr) return std::nullopt;
    const std::string_view op = simple->operator_.view();
    const bool equal = op == "EQUAL";
    // NAME = literal, either way round: the same value, or one of the same
    // kind that differs; a number against a number in order.
    for (const auto& [name_text, literal] : {std::pair{left, right}, std::pair{right, left}}) {
      // Each side is tried as the name with the other as the literal. Two names, or a name without
      // a known value, pass both rounds without a match and end in none.
      const std::optional<std::string> name = plain_name(*name_text);
      const std::optional<std::string> value = literal_value(*literal);
      const auto it = name && value ? state.values.find(*name) : state.values.end();
      if (it == state.values.end()) continue;
      if (!equal && op != "NOT_EQUAL") {
        // Order is told only between two numbers. The order of texts depends on the collating
        // sequence, which is not known here; equality does not, and is handled below.
        if (it->second.substr(0, 2) != "N:" || value->substr(0, 2) != "N:") return std::nullopt;
        const auto held = numeric_literal_value(std::string_view(it->second).substr(2));
        const auto other = numeric_literal_value(std::string_view(*value).substr(2));
        if (!held || !other) return std::nullopt;
        // As written: the item on the left.
        int order = held->compare(*other);
        // This compares pointers, to see whether the name stood on the right. For 10 > N with N
        // holding 3, 3 against 10 gives a negative order; turned round it is positive, and GREATER
        // is true.
        if (name_text == right) order = -order;
        if (op == "GREATER") return order > 0;
        if (op == "LESS") return order < 0;
        if (op == "GREATER_OR_EQUAL") return order >= 0;
        if (op == "LESS_OR_EQUAL") return order <= 0;
        return std::nullopt;
      }
      if (same_value(it->second, *value)) return equal;
      if (it->second.substr(0, 2) != value->substr(0, 2)) return std::nullopt;
      // same_value() also says false for a number it cannot parse, so both must parse before the
      // two count as different.
      if (it->second.substr(0, 2) == "N:" && (!numeric_literal_value(it->second.substr(2)) ||
                                              !numeric_literal_value(value->substr(2))))
        return std::nullopt;
      return !equal;
    }
    return std::nullopt;
  }
  if (const auto* expression = dynamic_cast<const CobolExpression*>(condition))
    return value_in(expression->condition_tree.get(), state, depth + 1);
  return std::nullopt;
}

std::optional<bool> IOSequenceAnalyzer::LoopValues::value_of(const ASTNode* condition,
                                                             const FileState& state) const {
  // With no values held, even a condition made of constants alone is not looked into; none is
  // always an allowed answer.
  if (state.values.empty()) return std::nullopt;
  return value_in(condition, state, 0);
}

bool IOSequenceAnalyzer::LoopValues::done(const PerformStatement& perform,
                                          const FileState& state) const {
  if (perform.perform_type != PerformType::UNTIL) return false;
  // Compared with an engaged true, so an unknown condition counts as "may go round again" and not
  // as done.
  return value_of(perform.until_condition.get(), state) == std::optional<bool>(true);
}

std::optional<bool> IOSequenceAnalyzer::LoopValues::runs(const PerformStatement& perform,
                                                         const FileState& state) const {
  if (perform.perform_type == PerformType::TIMES && perform.times_count) {
    std::optional<std::int64_t> count;
    if (const auto* number = std::get_if<std::int64_t>(&*perform.times_count)) {
      count = *number;
    } else if (const auto name = plain_name(std::get<std::string>(*perform.times_count))) {
      const auto it = state.values.find(*name);
      if (it == state.values.end() || it->second.substr(0, 2) != "N:") return std::nullopt;
      const std::string digits = it->second.substr(2);
      // A count with a sign or a decimal point is left undecided; only plain digits are judged.
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
      // Only zero or not zero matters, so the digits are not converted and a long count cannot
      // overflow: "000" gives 0, and "25" gives 1.
      count = digits.find_first_not_of('0') == std::string::npos ? 0 : 1;
    }
    if (!count) return std::nullopt;
    return *count > 0;
  }
  if (perform.perform_type != PerformType::UNTIL) return std::nullopt;
  // WITH TEST AFTER runs the body before the condition is first looked at, so the answer is true
  // whatever the values are.
  if (support::ascii_upper(perform.test_timing.view()) == "AFTER") return true;
  const std::optional<bool> holds = value_of(perform.until_condition.get(), state);
  if (!holds) return std::nullopt;
  return !*holds;
}

void IOSequenceAnalyzer::LoopValues::seed(const ASTNode& procedure, FileState& state) {
  // All loops are watched first and the values set afterwards, because an item may be named by a
  // loop near the end of the procedure and must hold its VALUE from the start.
  for (const ASTNode* node : procedure.find_all_by_type("PerformStatement")) {
    const auto* perform = dynamic_cast<const PerformStatement*>(node);
    if (perform == nullptr) continue;
    if ((perform->perform_type == PerformType::UNTIL && perform->until_condition) ||
        perform->perform_type == PerformType::TIMES)
      watch(*perform);
  }
  // Items without a usable VALUE stay unknown. Condition names have no initial value of their own;
  // value_in() judges them by the item they test, which watch() follows as well.
  for (const std::string& name : watched_)
    if (const Item* item = followed(name); item != nullptr && item->initial)
      state.values[name] = *item->initial;
}

// --- FILE STATUS tests ----------------------------------------------------------------

bool IOSequenceAnalyzer::LoopValues::names_status(std::string_view text) const {
  const std::optional<std::string> name = plain_name(text);
  if (!name) return false;
  // status_writes_ covers the status item, the items under it and the groups that hold it, so one
  // lookup answers for all of them. Condition names are not in that map and are found through
  // their parent below.
  if (status_writes_.count(*name) != 0) return true;
  const auto items = items_.find(*name);
  if (items == items_.end()) return false;
  for (const Item& item : items->second)
    if (item.condition && !item.parent.empty() && status_writes_.count(item.parent) != 0)
      return true;
  return false;
}

bool IOSequenceAnalyzer::LoopValues::tests_status(const ASTNode* condition) const {
  return any_simple_condition_operand(condition, false, [&](const std::string* text) {
    return text != nullptr && names_status(*text);
  });
}

bool IOSequenceAnalyzer::LoopValues::tests_called_items(const ASTNode* condition,
                                                        const std::set<std::string>& passed) const {
  // The records the passed items lie in: a called program may write any
  // item of a group passed, and a part passed may share storage with the
  // rest of its record.
  std::set<std::size_t> records;
  // The names are turned into record numbers, so passing one item of a record makes a test of its
  // other items count too, as well as tests of items that redefine it.
  for (const std::string& name : passed)
    if (const auto it = items_.find(name); it != items_.end())
      for (const Item& item : it->second) records.insert(item.record);
  return any_simple_condition_operand(condition, true, [&](const std::string* text) {
    if (text == nullptr) return true;
    if (literal_value(*text) || is_figurative(*text)) return false;
    const std::optional<std::string> name = plain_name(*text);
    if (!name || passed.count(support::upper(*name)) != 0) return true;
    const Item* item = followed(*name);
    // An item that is not followed may be written from outside this program, so it counts even
    // when it was not passed.
    return item == nullptr || records.count(item->record) != 0;
  });
}

void IOSequenceAnalyzer::LoopValues::watch_status_flags(const ASTNode& procedure) {
  if (file_status_.empty()) return;
  // Gathers the IFs and EVALUATEs that test a status; the statements inside them are searched
  // afterwards.
  std::vector<const ASTNode*> tests;
  for (const ASTNode* node : procedure.find_all_by_type("IfStatement"))
    if (const auto* branch = dynamic_cast<const IfStatement*>(node);
        branch != nullptr && tests_status(branch->condition.get()))
      tests.push_back(node);
  for (const ASTNode* node : procedure.find_all_by_type("EvaluateStatement")) {
    const auto* evaluate = dynamic_cast<const EvaluateStatement*>(node);
    if (evaluate == nullptr) continue;
    for (const EvaluateStatement::Subject& subject : evaluate->subjects) {
      const bool status =
          std::holds_alternative<std::string>(subject)
              ? names_status(std::get<std::string>(subject))
              : tests_status(std::get<models::statements::ExpressionPtr>(subject).get());
      if (status) {
        tests.push_back(node);
        // One subject on a status is enough; going on could enter the same EVALUATE twice.
        break;
      }
    }
  }
  for (const ASTNode* test : tests) {
    for (const char* type : {"MoveStatement", "SetStatement"}) {
      for (const ASTNode* statement : test->find_all_by_type(type)) {
        // effect_of() already keeps only literals that fit a followed item. The mark of a SET TO
        // TRUE is skipped, but the value that SET gives the tested item comes as a pair of its
        // own, so a flag set through its condition name is watched too.
        for (const auto& [name, value] : effect_of(*statement).values) {
          if (value == kTrue) continue;
          const Item* item = followed(name);
          if (item != nullptr && !item->condition) watched_.insert(name);
        }
      }
    }
  }
}

void IOSequenceAnalyzer::LoopValues::forget(const std::vector<std::size_t>& records,
                                            FileState& state) const {
  // A name that followed() no longer resolves counts as written. The hit is then true from the
  // start, and the || keeps item->record from being read through a null pointer.
  const auto written = [&](const std::string& name) {
    const Item* item = followed(name);
    bool hit = item == nullptr;
    for (std::size_t record : records) hit = hit || record == item->record;
    return hit;
  };
  // The loops have no step of their own: erase() returns the next element, and advancing after an
  // erase would skip one or use a dead iterator.
  for (auto it = state.values.begin(); it != state.values.end();)
    it = written(it->first) ? state.values.erase(it) : std::next(it);
  for (auto it = state.unwritten.begin(); it != state.unwritten.end();)
    it = written(it->second) ? state.unwritten.erase(it) : std::next(it);
  for (auto it = state.status_copies.begin(); it != state.status_copies.end();)
    it = written(it->first) ? state.status_copies.erase(it) : std::next(it);
}

void IOSequenceAnalyzer::LoopValues::io_done(const std::vector<std::string>& files, bool opened,
                                             const std::set<std::string>* normal,
                                             FileState& state) {
  // Every file's status is set before the OPEN's files are known opened
  // (files may share one status item).
  std::vector<std::pair<std::string, std::string>> set;
  // Two passes are needed. If files A and B share a status item, one pass would record A as opened
  // and then erase it while clearing the item for B; with two, both A and B end up on record.
  for (const std::string& file : files) {
    const auto it = file_status_.find(support::upper(support::strip(file)));
    if (it == file_status_.end()) continue;
    set.emplace_back(it->second, it->first);
    std::vector<std::size_t> records;
    if (const auto items = items_.find(it->second); items != items_.end())
      for (const Item& item : items->second) records.push_back(item.record);
    state.sure_status.erase(it->second);
    state.opened_status.erase(it->second);
    state.used_status.erase(it->second);
    state.deciding.erase(it->second);
    // What was copied from the status tells of an earlier statement.
    for (auto copy = state.status_copies.begin(); copy != state.status_copies.end();) {
      // One entry that came from this status item makes the whole copy stale, even if other
      // entries refer to other status items.
      bool stale = false;
      for (const auto& entry : copy->second) stale = stale || std::get<1>(entry) == it->second;
      copy = stale ? state.status_copies.erase(copy) : std::next(copy);
    }
    if (!records.empty()) forget(records, state);
  }
  for (const auto& [status, file] : set) {
    // A CLOSE passes neither `opened` nor `normal`, so its status item ends up cleared, with
    // nothing on record.
    if (opened) {
      state.opened_status[status].insert(file);
    } else if (normal != nullptr) {
      auto& used = state.used_status[status];
      // Files and outcomes add up over the files of this statement that share the item. Nothing
      // older remains, because the first pass erased the entry.
      used.first.insert(file);
      used.second.insert(normal->begin(), normal->end());
    }
  }
}

std::optional<std::string> IOSequenceAnalyzer::LoopValues::status_item(
    std::string_view file) const {
  const auto it = file_status_.find(support::upper(support::strip(file)));
  if (it == file_status_.end()) return std::nullopt;
  return it->second;
}

void IOSequenceAnalyzer::LoopValues::succeeded(const std::string& file, FileState& state) const {
  const auto it = file_status_.find(support::upper(support::strip(file)));
  // To last, this has to come after io_done() for the same statement, which forgets the status
  // item's value. A status item that no test watches is left alone.
  if (it == file_status_.end() || watched_.count(it->second) == 0) return;
  const Item* item = followed(it->second);
  // Only a two-character text item gets the value; a group or a numeric status item stays unknown
  // here.
  if (item != nullptr && item->text && item->size == 2) state.values[it->second] = "A:00";
}

std::optional<std::string> IOSequenceAnalyzer::LoopValues::value_held(std::string_view operand,
                                                                      const std::string& status,
                                                                      std::size_t width) const {
  // The literal lost its trailing blanks in text_value(), so it is padded again up to `width`, the
  // length of the other side. A literal longer than that keeps its length.
  if (const std::optional<std::string> text = text_value(operand)) {
    std::string out = text->substr(2);
    out.resize(std::max(out.size(), width), ' ');
    return out;
  }
  const std::string upper = support::upper(operand);
  if (upper == "ZERO" || upper == "ZEROS" || upper == "ZEROES") return std::string(width, '0');
  if (upper == "SPACE" || upper == "SPACES") return std::string(width, ' ');
  // Unquoted digits are returned as written. Whether they compare by value or as text is decided
  // in compares_held(), depending on the item on the other side.
  if (!operand.empty() && operand.find_first_not_of("0123456789") == std::string_view::npos)
    return std::string(operand);
  const std::optional<models::DataRef> ref = models::parse_data_ref(operand);
  if (!ref || !ref->subscripts.empty()) return std::nullopt;
  const StatusPart* part = part_named(ref->name, status);
  if (part == nullptr) return std::nullopt;
  if (part->whole) {
    // An item a status test was copied into holds the whole of held_, and its layout is not known,
    // so a reference modification on it cannot be answered.
    if (ref->refmod) return std::nullopt;
    return held_;
  }
  // A FILE STATUS is two characters long. A part of unknown size or one that reaches past the
  // second character gives none. With held_ "35", a part at offset 0 of size 1 gives "3".
  if (part->size == 0 || part->offset + part->size > 2) return std::nullopt;
  if (held_.size() < part->offset + part->size) return std::nullopt;
  std::string value = held_.substr(part->offset, part->size);
  if (!ref->refmod) return value;
  // "( start : length )" or "( start )".
  std::vector<std::string> words = support::split_ws(*ref->refmod);
  if (words.size() < 3 || words.front() != "(" || words.back() != ")") return std::nullopt;
  const auto start = numeric_literal_value(words[1]);
  if (!start || words[1].find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const std::size_t from = std::stoul(words[1]);
  // Without a length the part runs to the end: start 2 in a two-character item leaves 1. The min()
  // keeps the unsigned subtraction from wrapping when the start lies past the end; the length is
  // then 0 and is refused below.
  std::size_t length = value.size() + 1 - std::min(from, value.size() + 1);
  if (words.size() == 5 && words[2] == ":" &&
      words[3].find_first_not_of("0123456789") == std::string::npos && !words[3].empty()) {
    length = std::stoul(words[3]);
  } else if (words.size() != 3) {
    return std::nullopt;
  }
  // A start of 0 is refused first, so from - 1 cannot wrap round in the tests after it.
  if (from < 1 || from - 1 + length > value.size() || length == 0) return std::nullopt;
  return value.substr(from - 1, length);
}

const IOSequenceAnalyzer::LoopValues::StatusPart* IOSequenceAnalyzer::LoopValues::part_named(
    const std::string& name, const std::string& status) const {
  // A name in status_parts_ belongs to exactly one status item, and asking about another one gives
  // null: its content says nothing of that other item.
  if (const auto it = status_parts_.find(name); it != status_parts_.end())
    return it->second.status == status ? &it->second : nullptr;
  if (name != status) return nullptr;
  // An item a status test was copied into, followed as it holds text or a
  // number.
  if (const auto it = copy_parts_.find(name); it != copy_parts_.end()) return &it->second;
  const Item* item = followed(name);
  if (item == nullptr || item->condition || (!item->text && !item->number)) return nullptr;
  // Offset and size are not used for a `whole` part, as value_held() returns held_ before it looks
  // at them. The entry is kept in copy_parts_ so that the pointer returned outlives this call.
  StatusPart part{status, 0, 0, item->number};
  part.whole = true;
  return &copy_parts_.emplace(name, part).first->second;
}

std::optional<bool> IOSequenceAnalyzer::LoopValues::compares_held(std::string_view left,
                                                                  std::string_view op,
                                                                  std::string_view right,
                                                                  const std::string& status) const {
  // One side a part of the status item, the other a constant.
  const auto part_of = [&](std::string_view text) -> const StatusPart* {
    const std::optional<models::DataRef> ref = models::parse_data_ref(text);
    // A quoted literal is ruled out explicitly, so that it cannot pass for an item through its
    // text.
    if (!ref || text_value(text)) return nullptr;
    return part_named(ref->name, status);
  };
  const StatusPart* part = part_of(left);
  const bool swapped = part == nullptr;
  if (swapped) part = part_of(right);
  // With both sides in the status item, or neither, there is no constant to compare with, and the
  // answer is none.
  if (part == nullptr || part_of(swapped ? left : right) != nullptr) return std::nullopt;
  std::optional<std::string> a = value_held(swapped ? right : left, status, 0);
  if (!a) return std::nullopt;
  const std::string_view other = swapped ? left : right;
  // The status side is read first because its length is the width that ZERO, SPACE and shorter
  // literals are filled up to. Against a two-character item, ZERO becomes "00".
  std::optional<std::string> b = value_held(other, status, a->size());
  if (!b) return std::nullopt;
  const bool digits = a->find_first_not_of("0123456789") == std::string::npos &&
                      b->find_first_not_of("0123456789 ") == std::string::npos;
  int order = 0;
  if (part->number && !text_value(other) && digits &&
      b->find_first_not_of("0123456789") == std::string::npos) {
    // A numeric item against a whole number: by value.
    std::string_view x = *a;
    std::string_view y = *b;
    while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
    while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
    // Without leading zeros the longer number is the greater, and at equal length the text order
    // is the numeric order. A status of "07" against 7 compares "7" with "7" and gives 0.
    order = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : (x < y ? -1 : y < x ? 1 : 0);
  } else {
    // As text, the shorter padded with blanks.
    const std::size_t size = std::max(a->size(), b->size());
    a->resize(size, ' ');
    b->resize(size, ' ');
    // Three results are possible so far: less, equal and greater. The value 2 set below adds a
    // fourth, "differs, but the order is not known".
    order = a->compare(*b) < 0 ? -1 : a->compare(*b) > 0 ? 1 : 0;
    // Digits and blanks order alike in every code page; letters do not.
    if (order != 0 && !digits) order = 2;
  }
  // `order` was worked out with the status item first. When it stood on the right the sign is
  // turned, except for the marker 2, which has no direction.
  if (swapped && order != 2) order = -order;
  if (op == "EQUAL") return order == 0;
  if (op == "NOT_EQUAL") return order != 0;
  // Stands after the two equality answers, as those hold whatever the collating sequence. A status
  // "35" against '3A' is surely not equal, but whether it is less stays open.
  if (order == 2) return std::nullopt;
  if (op == "GREATER") return order > 0;
  if (op == "LESS") return order < 0;
  if (op == "GREATER_OR_EQUAL") return order >= 0;
  if (op == "LESS_OR_EQUAL") return order <= 0;
  return std::nullopt;
}

std::optional<bool> IOSequenceAnalyzer::LoopValues::condition_held(
    std::string_view name, const std::string& status) const {
  const std::optional<std::string> upper = plain_name(name);
  if (!upper) return std::nullopt;
  const auto items = items_.find(*upper);
  // Unlike followed(), this accepts an item in any section, since a status item's content is given
  // by the caller and not by what the path wrote. The name must still be unambiguous.
  if (items == items_.end() || items->second.size() != 1) return std::nullopt;
  const Item& item = items->second.front();
  // A range or a value without a value text makes the list incomplete, so not even a match on one
  // of its values is looked for here.
  if (!item.condition || item.range || item.values.empty()) return std::nullopt;
  if (part_named(item.parent, status) == nullptr) return std::nullopt;
  bool any = false;
  for (const std::string& value : item.values) {
    // The value as a literal of its kind.
    const std::string literal =
        value.substr(0, 2) == "A:" ? "'" + value.substr(2) + "'" : value.substr(2);
    // The quotes put back above matter: compares_held() takes quoted text as characters and bare
    // digits as a number when the item is numeric.
    const std::optional<bool> equal = compares_held(item.parent, "EQUAL", literal, status);
    // One comparison that cannot be told makes the whole answer none, even if another value
    // matched.
    if (!equal) return std::nullopt;
    any = any || *equal;
  }
  return any;
}

std::optional<bool> IOSequenceAnalyzer::LoopValues::holds_held(const ASTNode* condition,
                                                               const std::string& status,
                                                               int depth) const {
  // Same shape as value_in(), but the names are answered from held_ and not from a path's state. A
  // condition that mixes the status with other items is still settled when the status side decides
  // it alone, as in a false side of an AND.
  if (condition == nullptr || depth > kMaxConditionDepth) return std::nullopt;
  if (const auto* logical = dynamic_cast<const LogicalExpression*>(condition)) {
    const std::optional<bool> right = holds_held(logical->right_condition.get(), status, depth + 1);
    if (logical->operator_ == "NOT") {
      if (logical->left_condition) return std::nullopt;
      return right ? std::optional<bool>(!*right) : std::nullopt;
    }
    const std::optional<bool> left = holds_held(logical->left_condition.get(), status, depth + 1);
    const bool is_and = logical->operator_ == "AND";
    if (!is_and && logical->operator_ != "OR") return std::nullopt;
    return joined_known(is_and, left, right);
  }
  if (const auto* simple = dynamic_cast<const ConditionalExpression*>(condition)) {
    const std::string* left = operand_text(simple->left_operand);
    if (left == nullptr) return std::nullopt;
    if (simple->operator_ == "CONDITION_NAME") return condition_held(*left, status);
    const std::string* right = operand_text(simple->right_operand);
    if (right == nullptr) return std::nullopt;
    return compares_held(*left, simple->operator_.view(), *right, status);
  }
  if (const auto* expression = dynamic_cast<const CobolExpression*>(condition))
    return holds_held(expression->condition_tree.get(), status, depth + 1);
  return std::nullopt;
}

namespace {

// The words of a selector's text, a quoted literal one word.
std::vector<std::string> selector_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (const char ch : text) {
    // Blanks split words only outside quotes, so 'A B' stays one word with its quotes on. A quote
    // of the other kind inside a literal does not end it.
    if (quote == 0 && (ch == ' ' || ch == '\t')) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no set content, so it is cleared before it collects the next word.
      word.clear();
      continue;
    }
    if (quote == 0 && (ch == '\'' || ch == '"')) {
      quote = ch;
    } else if (ch == quote) {
      quote = 0;
    }
    word += ch;
  }
  // Also keeps a last word whose quote was not closed.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The relation words at `at` ("=", "NOT =", "IS NOT EQUAL TO", ">" ...) as
// a relation kind; `at` moves past them. None for anything else.
std::optional<std::string> relation_words(const std::vector<std::string>& words, std::size_t& at) {
  const auto word = [&](std::size_t i) {
    // Past the end this gives an empty word, so the tests below can look ahead without checking
    // bounds.
    return i < words.size() ? support::upper(words[i]) : std::string();
  };
  if (word(at) == "IS") ++at;
  bool negated = false;
  if (word(at) == "NOT") {
    negated = true;
    ++at;
  }
  std::string op;
  const std::string w = word(at++);
  if (w == "=" || w == "EQUAL") op = "EQUAL";
  if (w == ">" || w == "GREATER") op = "GREATER";
  if (w == "<" || w == "LESS") op = "LESS";
  if (w == ">=") op = "GREATER_OR_EQUAL";
  if (w == "<=") op = "LESS_OR_EQUAL";
  if (w == "<>") op = "NOT_EQUAL";
  if (op.empty()) return std::nullopt;
  if (word(at) == "THAN") ++at;
  // Turns GREATER THAN OR EQUAL TO, and > OR EQUAL, into the one combined kind. An OR followed by
  // anything else begins another condition, which this does not read.
  if ((op == "GREATER" || op == "LESS") && word(at) == "OR") {
    if (word(at + 1) != "EQUAL") return std::nullopt;
    at += 2;
    op += "_OR_EQUAL";
  }
  if (word(at) == "TO") ++at;
  // A negated order becomes its complement: NOT GREATER is LESS_OR_EQUAL, not LESS. NOT in front
  // of <> has no entry and gives none.
  if (!negated) return op;
  if (op == "EQUAL") return std::string("NOT_EQUAL");
  if (op == "GREATER") return std::string("LESS_OR_EQUAL");
  if (op == "LESS") return std::string("GREATER_OR_EQUAL");
  if (op == "GREATER_OR_EQUAL") return std::string("LESS");
  if (op == "LESS_OR_EQUAL") return std::string("GREATER");
  return std::nullopt;
}

}  // namespace

std::optional<bool> IOSequenceAnalyzer::LoopValues::selects_held(const EvaluateStatement& evaluate,
                                                                 const WhenClause& when,
                                                                 const std::string& status) const {
  // With several subjects or selectors a phrase depends on more than one comparison, and such
  // phrases are left undecided.
  if (evaluate.subjects.size() != 1 || when.selectors.size() != 1) return std::nullopt;
  const auto* subject = std::get_if<std::string>(&evaluate.subjects.front());
  if (subject == nullptr) return std::nullopt;
  const WhenSelector& selector = when.selectors.front();
  if (selector.kind == WhenSelector::Kind::Any) return true;
  const std::string upper_subject = support::upper(support::strip(*subject));
  // Here the selectors are conditions in text form and not values, so they are split into words
  // and read as one condition name or one relation.
  if (upper_subject == "TRUE" || upper_subject == "FALSE") {
    if (selector.kind != WhenSelector::Kind::Condition &&
        selector.kind != WhenSelector::Kind::Literal)
      return std::nullopt;
    // A condition name, or one relation, either perhaps under NOT.
    const std::vector<std::string> words = selector_words(selector.text);
    std::size_t at = 0;
    bool negated = false;
    // Each NOT flips the flag, so two of them cancel out.
    while (at < words.size() && support::upper(words[at]) == "NOT") {
      negated = !negated;
      ++at;
    }
    std::optional<bool> result;
    // A single word left over must be a condition name; condition_held() gives none for anything
    // else. For a relation, exactly one word must remain after the operator, so a compound
    // condition is refused.
    if (at + 1 == words.size()) {
      result = condition_held(words[at], status);
    } else if (at < words.size()) {
      const std::string& left = words[at++];
      const std::optional<std::string> op = relation_words(words, at);
      if (!op || at + 1 != words.size()) return std::nullopt;
      result = compares_held(left, *op, words[at], status);
    }
    if (!result) return std::nullopt;
    // For EVALUATE FALSE the phrase selects where its condition is false. With WHEN NOT X and X
    // true, `negated` and the result are both true, NOT X is false, and the phrase selects.
    return upper_subject == "TRUE" ? *result != negated : *result == negated;
  }
  // The selectors of a subject lost their quotes: a value is text, as the
  // status item holds it.
  const auto quoted = [](const std::string& text) {
    return text_value(text) ? text : "'" + text + "'";
  };
  if (selector.kind == WhenSelector::Kind::Literal) {
    std::string value = selector.text;
    bool negated = false;
    // substr() from 0 is allowed on a text shorter than four characters and just returns what is
    // there.
    if (support::upper(value.substr(0, 4)) == "NOT ") {
      negated = true;
      value = std::string(support::strip(std::string_view(value).substr(4)));
    }
    const std::optional<bool> equal = compares_held(*subject, "EQUAL", quoted(value), status);
    if (!equal) return std::nullopt;
    return *equal != negated;
  }
  if (selector.kind == WhenSelector::Kind::Range && selector.end) {
    std::string start = selector.text;
    bool negated = false;
    if (support::upper(start.substr(0, 4)) == "NOT ") {
      negated = true;
      start = std::string(support::strip(std::string_view(start).substr(4)));
    }
    // Both ends belong to the range. With the status at "35", '30' THRU '39' passes both tests and
    // selects; a leading NOT turns the joint result, not the single tests.
    const std::optional<bool> low =
        compares_held(*subject, "GREATER_OR_EQUAL", quoted(start), status);
    const std::optional<bool> high =
        compares_held(*subject, "LESS_OR_EQUAL", quoted(std::string(*selector.end)), status);
    if (!low || !high) return std::nullopt;
    return (*low && *high) != negated;
  }
  if (selector.kind == WhenSelector::Kind::Condition) {
    const std::vector<std::string> words = selector_words(selector.text);
    // Takes the two-word form NOT value. Where the comparison cannot be told, control falls
    // through to none.
    if (words.size() == 2 && support::upper(words[0]) == "NOT") {
      const std::optional<bool> equal = compares_held(*subject, "EQUAL", quoted(words[1]), status);
      if (equal) return !*equal;
    }
  }
  return std::nullopt;
}

bool IOSequenceAnalyzer::LoopValues::rules_out(const ASTNode& node, const StatementList* arm,
                                               const std::string& status,
                                               std::string_view value) const {
  // The other *_held functions read this member, so it must be set before they are called. As it
  // is shared and mutable, two calls on the same object must not run at the same time.
  held_ = std::string(value);
  if (const auto* branch = dynamic_cast<const IfStatement*>(&node)) {
    if (!branch->condition) return false;
    const std::optional<bool> holds = holds_held(branch->condition.get(), status, 0);
    // An undecided condition rules nothing out: the arm may still run. The same holds for an arm
    // that belongs to neither branch of this IF.
    if (!holds) return false;
    if (arm == &branch->then_statements) return !*holds;
    if (arm == &branch->else_statements) return *holds;
    return false;
  }
  const auto* evaluate = dynamic_cast<const EvaluateStatement*>(&node);
  if (evaluate == nullptr) return false;
  // The arm runs where one of its phrases selects and no phrase before
  // them does; WHEN OTHER, and no arm, where none selects.
  const bool other =
      arm == nullptr || (evaluate->default_when && arm == &evaluate->default_when->statements);
  // Entry i is the clause whose statements run when phrase i selects. Several phrases may lead to
  // the same statements, so an arm can have more than one phrase of its own.
  const std::vector<const WhenClause*> running = evaluate->running_clauses();
  bool own_may = false;
  bool found = other;
  for (std::size_t i = 0; i < running.size() && !found; ++i)
    found = running[i] != nullptr && &running[i]->statements == arm;
  // The arm is not one of this EVALUATE's, so nothing can be said about it.
  if (!found) return false;
  for (std::size_t i = 0; i < running.size(); ++i) {
    const WhenClause* phrase = evaluate->when_clauses[i].get();
    if (phrase == nullptr || running[i] == nullptr) return false;
    const bool own = !other && &running[i]->statements == arm;
    const std::optional<bool> selects = selects_held(*evaluate, *phrase, status);
    if (own) {
      // An own phrase that selects, or might, keeps the arm possible, and later phrases no longer
      // matter. Example: with WHEN '00' and WHEN '10' and a status of "10", the first arm's phrase
      // surely fails, then the second surely selects, and the first arm is ruled out.
      own_may = own_may || !selects || *selects;
      continue;
    }
    // An earlier phrase that surely selects leaves this arm out.
    if (!own_may && selects && *selects) return true;
  }
  // For WHEN OTHER or no arm, getting here means no phrase surely selects, so that path stays
  // possible. For an ordinary arm it means the arm is out only if all its own phrases surely fail.
  return !other && !own_may;
}

}  // namespace korvane::analysis
