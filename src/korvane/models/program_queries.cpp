// Procedure and data item queries, with shell-style name patterns, and the
// entry to the dead-code analysis.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/error.hpp"
#include "korvane/support/text.hpp"

namespace korvane::models {

namespace {

// The data items below `item` in pre-order (the order of get_all_children),
// as the owning pointers their parents hold. Level numbers bound the depth.
void append_data_children(const CobolDataItem& item,
                          std::vector<std::shared_ptr<CobolDataItem>>& out) {
  for (const auto& child : item.children()) {
    if (auto data_item = std::dynamic_pointer_cast<CobolDataItem>(child)) {
      out.push_back(data_item);
      append_data_children(*data_item, out);
    }
  }
}

// Whole-name wildcard match: * any run, ? one character, [set] / [!set]
// with ranges; everything else (the backslash included) matches itself.
// Case-sensitive, by code point.
class WildcardPattern {
 public:
  explicit WildcardPattern(std::string_view pattern) : pattern_(support::to_u32(pattern)) {}

  bool matches(std::string_view name) const {
    const std::u32string text = support::to_u32(name);
    // Iterative matching with one backtrack point for the last star.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star_p = std::u32string::npos;
    std::size_t star_t = 0;
    while (t < text.size()) {
      if (p < pattern_.size() && pattern_[p] == U'*') {
        star_p = p++;
        star_t = t;
        continue;
      }
      if (p < pattern_.size()) {
        std::size_t width = 0;
        if (single_matches(p, text[t], width)) {
          p += width;
          ++t;
          continue;
        }
      }
      if (star_p == std::u32string::npos) return false;
      p = star_p + 1;
      t = ++star_t;
    }
    while (p < pattern_.size() && pattern_[p] == U'*') ++p;
    return p == pattern_.size();
  }

 private:
  // Does the pattern element at p match c? `width` is its length in the pattern.
  bool single_matches(std::size_t p, char32_t c, std::size_t& width) const {
    const char32_t head = pattern_[p];
    if (head == U'?') {
      width = 1;
      return true;
    }
    if (head == U'[') {
      std::size_t close = set_end(p);
      if (close != std::u32string::npos) {
        width = close - p + 1;
        return set_matches(p + 1, close, c);
      }
    }
    width = 1;
    return head == c;
  }

  // Index of the bracket that closes the set opened at p, or npos (then the
  // opening bracket stands for itself).
  std::size_t set_end(std::size_t p) const {
    std::size_t j = p + 1;
    if (j < pattern_.size() && pattern_[j] == U'!') ++j;
    if (j < pattern_.size() && pattern_[j] == U']') ++j;
    while (j < pattern_.size() && pattern_[j] != U']') ++j;
    return j < pattern_.size() ? j : std::u32string::npos;
  }

  bool set_matches(std::size_t begin, std::size_t end, char32_t c) const {
    bool negate = false;
    if (begin < end && pattern_[begin] == U'!') {
      negate = true;
      ++begin;
    }
    bool found = false;
    for (std::size_t k = begin; k < end;) {
      if (k + 2 < end && pattern_[k + 1] == U'-') {
        if (pattern_[k] <= c && c <= pattern_[k + 2]) found = true;
        k += 3;
      } else {
        if (pattern_[k] == c) found = true;
        ++k;
      }
    }
    return found != negate;
  }

  std::u32string pattern_;
};

// paragraph_name when non-empty, else the section name; empty when neither.
std::string procedure_name(const ASTNode& procedure) {
  if (const auto* paragraph = dynamic_cast<const CobolParagraph*>(&procedure)) {
    if (!paragraph->is_implicit()) return paragraph->paragraph_name;
  }
  return procedure.section_name().value_or("");
}

UnreachedAnalysis& unreached_analysis() {
  static UnreachedAnalysis analysis;
  return analysis;
}

}  // namespace

std::vector<ProcedurePtr> CobolProgram::get_procedures() const {
  std::vector<ProcedurePtr> result;
  auto procedure = get_division("PROCEDURE");
  if (!procedure) return result;
  for (const auto& entry : procedure->_sections) result.push_back(entry.second);
  for (const auto& paragraph : procedure->paragraphs) result.push_back(paragraph);
  for (const auto& entry : procedure->_sections) {
    for (const auto& paragraph : entry.second->paragraphs) result.push_back(paragraph);
  }
  return result;
}

std::vector<ProcedurePtr> CobolProgram::find_procedures(
    const std::optional<std::string>& proc_type,
    const std::optional<std::string>& name_pattern) const {
  std::optional<WildcardPattern> pattern;
  if (name_pattern) pattern.emplace(*name_pattern);
  std::vector<ProcedurePtr> result;
  for (auto& procedure : get_procedures()) {
    if (proc_type == "PARAGRAPH" && !dynamic_cast<const CobolParagraph*>(procedure.get())) continue;
    if (proc_type == "SECTION" && !dynamic_cast<const CobolSection*>(procedure.get())) continue;
    if (pattern) {
      // A procedure without a name passes every pattern.
      const std::string name = procedure_name(*procedure);
      if (!name.empty() && !pattern->matches(name)) continue;
    }
    result.push_back(std::move(procedure));
  }
  return result;
}

std::vector<std::shared_ptr<CobolDataItem>> CobolProgram::get_field_model() const {
  std::vector<std::shared_ptr<CobolDataItem>> result;
  auto data = get_division("DATA");
  if (!data) return result;
  for (const auto& entry : data->_sections) {
    const auto& items = entry.second->field_model;
    result.insert(result.end(), items.begin(), items.end());
    for (const auto& item : items) {
      if (item) append_data_children(*item, result);
    }
  }
  return result;
}

std::vector<std::shared_ptr<CobolDataItem>> CobolProgram::find_field_model(
    const std::optional<std::string>& name_pattern, std::optional<std::int64_t> level) const {
  std::optional<WildcardPattern> pattern;
  if (name_pattern) pattern.emplace(*name_pattern);
  std::vector<std::shared_ptr<CobolDataItem>> result;
  for (auto& item : get_field_model()) {
    if (pattern && !pattern->matches(item->name)) continue;
    if (level && item->level != *level) continue;
    result.push_back(std::move(item));
  }
  return result;
}

std::shared_ptr<analysis::DeadCodeReport> CobolProgram::find_unreached() const {
  const UnreachedAnalysis& analysis = unreached_analysis();
  if (!analysis) {
    throw Error("find_unreached: the dead-code analysis is not linked into this program");
  }
  return analysis(*this);
}

void CobolProgram::set_unreached_analysis(UnreachedAnalysis analysis) {
  unreached_analysis() = std::move(analysis);
}

}  // namespace korvane::models
