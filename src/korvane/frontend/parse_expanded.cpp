#include "korvane/frontend/parse_expanded.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "korvane/frontend/parser_source.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/preprocess/copybook_expansion.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/support/profiler.hpp"

namespace korvane::frontend {

namespace {

using preprocess::CopybookExpansion;
using preprocess::ExpandedLineOrigin;

// --- locations back in the user's file ---------------------------------------------------

class LineMapper {
 public:
  LineMapper(const CopybookExpansion& expansion) : expansion_(expansion) {}

  const ExpandedLineOrigin* origin(int expanded_line) const {
    if (expanded_line < 1 ||
        static_cast<std::size_t>(expanded_line) > expansion_.line_origins.size())
      return nullptr;
    return &expansion_.line_origins[static_cast<std::size_t>(expanded_line) - 1];
  }
  int map(int expanded_line) const {
    const ExpandedLineOrigin* o = origin(expanded_line);
    return o ? o->line : expanded_line;
  }

  // Every "line N" (or "Line N", as fixed-format warnings begin) in a
  // message, N counted in the expanded text.
  std::string map_text(const std::string& text) const {
    static constexpr std::string_view kTail = "ine ";
    static constexpr std::size_t kWordSize = kTail.size() + 1;  // with its l or L
    std::string out;
    std::size_t p = 0;
    for (std::size_t from = 0;;) {
      const std::size_t tail = text.find(kTail, from);
      if (tail == std::string::npos) break;
      from = tail + 1;
      if (tail < p + 1 || (text[tail - 1] != 'l' && text[tail - 1] != 'L')) continue;
      const std::size_t at = tail - 1;
      std::size_t end = at + kWordSize;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      const bool word_start = at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) ||
                                           text[at - 1] == '-');
      const std::size_t digits = end - at - kWordSize;
      if (digits == 0 || !word_start || digits > 9) continue;
      out.append(text, p, at + kWordSize - p);
      out += std::to_string(map(std::stoi(text.substr(at + kWordSize, digits))));
      p = end;
      from = end;
    }
    out.append(text, p);
    return out;
  }

  void map_node(korvane::ASTNode& node) const {
    if (!node.location) return;
    const ExpandedLineOrigin* o = origin(node.location->line);
    if (!o) return;
    node.location->line = o->line;
    map_metadata_locations(node);
    if (o->copybook >= 0 &&
        static_cast<std::size_t>(o->copybook) < expansion_.included_copybooks.size()) {
      const std::string& path =
          expansion_.included_copybooks[static_cast<std::size_t>(o->copybook)];
      const std::size_t slash = path.find_last_of('/');
      node.set_metadata("copybook", slash == std::string::npos ? path : path.substr(slash + 1));
      node.set_metadata("copybook_line", o->copybook_line);
    }
  }

  // The ENVIRONMENT DIVISION keeps its sections as metadata (their SELECT
  // entries and paragraph headers with their locations), outside the nodes.
  void map_metadata_locations(korvane::ASTNode& node) const {
    for (const char* key : {"configuration", "input_output"}) {
      if (!node.has_metadata(key)) continue;
      std::vector<Json*> pending{&node.metadata()[key]};
      while (!pending.empty()) {
        Json* value = pending.back();
        pending.pop_back();
        if (value->is_array()) {
          for (Json& item : *value) pending.push_back(&item);
          continue;
        }
        if (!value->is_object()) continue;
        for (auto& [name, item] : value->items()) {
          if ((name == "location" || name == "file_control_location") && item.is_object()) {
            auto line = item.find("line");
            if (line != item.end() && line->is_number_integer()) *line = map(line->get<int>());
          } else {
            pending.push_back(&item);
          }
        }
      }
    }
  }

  ParseError map_error(const ParseError& error) const {
    std::optional<korvane::SourceLocation> location = error.location;
    if (location) location->line = map(location->line);
    ParseError out(map_text(error.message()),
                   error.line_number ? std::optional<int>(map(*error.line_number)) : std::nullopt,
                   error.column, location);
    out.code = error.code;
    out._already_recorded = error._already_recorded;
    return out;
  }

 private:
  const CopybookExpansion& expansion_;
};

// Moves every location of the parse onto the user's file. Nodes are reached
// through their children and through the program's statement inventory
// (which also follows statements kept in phrase fields); each is mapped once.
void map_parse_locations(ParseResult& result, const CopybookExpansion& expansion) {
  const LineMapper mapper(expansion);
  for (ParseError& error : result.errors) error = mapper.map_error(error);
  for (std::string& warning : result.warnings) warning = mapper.map_text(warning);
  if (!result.ast) return;
  std::unordered_set<const korvane::ASTNode*> seen;
  std::vector<korvane::ASTNode*> roots;
  // Sibling programs stand beside the first one, outside its tree.
  std::vector<models::CobolProgram*> programs{result.ast.get()};
  for (std::size_t i = 0; i < programs.size(); ++i) {
    for (const auto& sibling : programs[i]->sibling_programs) programs.push_back(sibling.get());
    roots.push_back(programs[i]);
    for (const auto& statement : programs[i]->get_all_statements())
      roots.push_back(statement.get());
  }
  for (korvane::ASTNode* root : roots) {
    for (korvane::ASTNode* node : root->traverse_depth_first()) {
      if (seen.insert(node).second) mapper.map_node(*node);
    }
  }
}

// it in free format (directive lines themselves are not). Empty when none.
std::vector<bool> expansion_free_lines_of(std::string_view text) {
  std::vector<bool> lines;
  if (text.find(">>") == std::string_view::npos) return lines;
  bool free_now = false;
  bool any = false;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    const std::optional<bool> directive = line.find(">>") == std::string_view::npos
                                              ? std::nullopt
                                              : preprocess::source_format_directive(line);
    lines.push_back(free_now && !directive);
    any = any || lines.back();
    if (directive) free_now = *directive;
    if (end == text.size()) break;
    at = end + 1;
  }
  if (!any) lines.clear();
  return lines;
}

// The free lines of a fixed-format program's expanded text, by the lines
// each comes from: the program's own lines after >>SOURCE FORMAT FREE, and
// a copybook's lines after its own. The expansion leaves out a copybook's
// directive lines, so the expanded text alone no longer tells. Empty when
// no line is free.
std::vector<bool> expanded_free_lines(std::string_view source,
                                      const preprocess::CopybookExpansion& expansion) {
  std::vector<std::vector<bool>> copybooks(expansion.included_copybooks.size());
  bool any = false;
  for (std::size_t i = 0; i < copybooks.size(); ++i) {
    std::ifstream in(expansion.included_copybooks[i], std::ios::binary);
    if (!in) continue;
    std::ostringstream content;
    content << in.rdbuf();
    copybooks[i] = expansion_free_lines_of(content.str());
    any = any || !copybooks[i].empty();
  }
  const std::vector<bool> own = expansion_free_lines_of(source);
  if (!any && own.empty()) return {};
  const auto free_in = [](const std::vector<bool>& lines, int line) {
    return line >= 1 && static_cast<std::size_t>(line) <= lines.size() &&
           lines[static_cast<std::size_t>(line) - 1];
  };
  std::vector<bool> out;
  out.reserve(expansion.line_origins.size());
  for (const preprocess::ExpandedLineOrigin& origin : expansion.line_origins) {
    if (origin.copybook < 0 || static_cast<std::size_t>(origin.copybook) >= copybooks.size())
      out.push_back(free_in(own, origin.line));
    else
      out.push_back(
          free_in(copybooks[static_cast<std::size_t>(origin.copybook)], origin.copybook_line));
  }
  return out;
}

}  // namespace

ParseResult parse_cobol_with_expansion(std::string_view source_code, std::string_view filename,
                                       const std::vector<std::string>& copybook_paths,
                                       int max_nesting_depth, bool process_conditionals,
                                       const preprocess::Definitions& defined_symbols,
                                       DialectType dialect, ErrorRecoveryMode error_recovery,
                                       bool free_form, std::optional<bool> preprocess_fixed,
                                       std::optional<preprocess::CopybookNotFoundError>* missing,
                                       std::vector<std::string>* main_conditional_warnings) {
  KORVANE_PROFILE_FUNCTION();
  source_code = preprocess::without_byte_order_mark(source_code);
  preprocess::ExpansionOptions options;
  options.max_nesting_depth = max_nesting_depth;
  options.process_conditionals = process_conditionals;
  options.defined_symbols = defined_symbols;
  options.source_name = std::string(filename);
  options.main_conditional_warnings = main_conditional_warnings;
  // The format is decided once, on the user's text: the expansion keeps
  // columns for whatever is not fixed format, and the parse reads the
  // expanded text the same way. Guessing again on the expanded text could
  // flip it (one odd column-7 letter in a copybook is enough) and cut the
  // program's continued literals.
  // (The text as compiled: lines of branches not taken do not vote.)
  std::string compiled;
  if (process_conditionals && source_code.find(">>") != std::string_view::npos)
    compiled = preprocess::preprocess_conditional_compilation(source_code, defined_symbols);
  const SourceFormat format = _decide_source_format(
      compiled.empty() ? source_code : std::string_view(compiled), free_form, preprocess_fixed);
  // Text read in free format, from its first line or up to a >>SOURCE
  // directive that switches it to fixed, keeps its columns through the
  // expansion and comes out free format throughout: every line read in
  // fixed format (the program's own after the switch, a copybook's after
  // its own directive or copied where fixed format is in force) is written
  // as a free-format line, its sequence and identification areas gone and
  // its continued literals joined, before any REPLACING moves its text. The
  // parse then reads the whole expanded text as free format; each line
  // still maps to the line it was read from.
  options.free_form = !format.normalise || format.start_free;
  const bool reads_free = format.start_free || (!format.normalise && format.lex_free);
  options.free_layout_throughout = reads_free;
  options.go_on_past_missing_copybooks = missing != nullptr;
  preprocess::CopybookExpansion expansion =
      preprocess::expand_copybooks(source_code, copybook_paths, options);
  if (missing) *missing = std::move(expansion.missing_copybooks);
  const std::vector<bool> free_lines =
      format.normalise && !format.start_free && !expansion.included_copybooks.empty()
          ? expanded_free_lines(source_code, expansion)
          : std::vector<bool>();
  const parsers::statements::FreeFormatSource copied_layout(
      false, free_lines.empty() ? nullptr : &free_lines);
  ParseResult result = parse_cobol(expansion.expanded_source, filename, dialect, error_recovery,
                                   reads_free, !reads_free && format.normalise);
  // Lines are counted in the expanded text; the user reads the file given.
  if (!expansion.included_copybooks.empty()) map_parse_locations(result, expansion);
  for (const auto& w : expansion.statistics.warnings)
    if (std::find(result.warnings.begin(), result.warnings.end(), w) == result.warnings.end())
      result.warnings.push_back(w);
  return result;
}

}  // namespace korvane::frontend
