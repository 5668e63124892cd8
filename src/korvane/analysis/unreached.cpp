/*
 * Finds the procedures of a COBOL program that no control flow reaches and reports them with
 * counts. The analyzer first lists the sections and paragraphs in source order, then gathers the
 * names that statements hand control to, and last adds what becomes live through position or
 * section membership. Whatever is still unmarked is dead. The steps share the analyzer's
 * containers and depend on their order: THRU ranges and fall-through read the positions that the
 * listing fills in. Names are stored and looked up in upper case, so a reference matches its
 * declaration however either is written.
 */
#include "korvane/analysis/unreached.hpp"

#include <algorithm>

#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/markup_node.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

namespace ms = models::statements;

namespace {

bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

int line_of(const std::optional<SourceLocation>& location) { return location ? location->line : 0; }

}  // namespace

// --- records -------------------------------------------------------------------------------

Json DeadCodeItem::to_dict() const {
  Json j = Json::object();
  j["name"] = name;
  j["type"] = procedure_type;
  j["location"] = location.to_dict();
  return j;
}

Json DeadCodeReport::to_dict() const {
  Json items = Json::array();
  for (const DeadCodeItem& item : dead_items) items.push_back(item.to_dict());
  Json summary = Json::object();
  summary["total_procedures"] = total_procedures;
  summary["referenced_procedures"] = referenced_procedures;
  summary["dead_procedures"] = dead_count();
  Json j = Json::object();
  j["unreached"] = std::move(items);
  j["summary"] = std::move(summary);
  return j;
}

// --- analysis ------------------------------------------------------------------------------

DeadCodeReport DeadCodeAnalyzer::analyze(const models::CobolProgram& ast) {
  KORVANE_PROFILE_FUNCTION();
  // Clearing the state lets one analyzer serve several programs in turn. The paragraph pointers
  // kept afterwards do not own their nodes, so they are valid only while the analyzed program is.
  _procedure_names.clear();
  _referenced_names.clear();
  _ordered_procedures.clear();
  _positions.clear();
  _section_paragraphs.clear();
  _paragraph_section.clear();
  _paragraph_nodes.clear();

  DeadCodeReport report;
  const auto division = ast.procedure_division();
  // Without a PROCEDURE DIVISION the report stays empty, with zero counts.
  if (!division) return report;
  _collect_procedures(*division);
  _collect_references(ast);
  // Control enters at the first procedure without any statement naming it. It must be marked
  // before the fall-through pass, which carries liveness on from it.
  if (!_ordered_procedures.empty()) _referenced_names.insert(_ordered_procedures.front());
  _collect_fallthrough_refs();
  _propagate_section_references();

  // The count walks the declared names, not the references, because a reference may name something
  // that is not declared here. With 5 declared names, 3 of them referenced, the report gives 5, 3
  // and 2 dead items.
  report.total_procedures = _procedure_names.size();
  for (const auto& [name, entry] : _procedure_names) {
    if (_referenced_names.count(name) != 0) ++report.referenced_procedures;
  }
  // The ordered list, unlike the hash map, gives the dead items in a stable source order.
  for (const std::string& name : _ordered_procedures) {
    if (_referenced_names.count(name) != 0) continue;
    const auto& [type, location] = _procedure_names.at(name);
    report.dead_items.push_back(DeadCodeItem{name, type, location});
  }
  return report;
}

void DeadCodeAnalyzer::_collect_procedures(const models::CobolDivision& proc_division) {
  // One of the two pointers is set and the other null, which tells a section from a paragraph that
  // stands outside any section.
  struct Item {
    const models::CobolSection* section;
    const models::CobolParagraph* paragraph;
    int line;
  };
  std::vector<Item> items;
  for (const auto& [key, section] : proc_division._sections) {
    if (section) items.push_back({section.get(), nullptr, line_of(section->location)});
  }
  for (const auto& paragraph : proc_division.paragraphs) {
    if (paragraph) items.push_back({nullptr, paragraph.get(), line_of(paragraph->location)});
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.line < b.line; });

  std::unordered_map<std::string, std::size_t> section_index;
  std::unordered_map<std::string, std::size_t> paragraph_index;
  auto register_name = [&](const std::string& name, const char* type,
                           const std::optional<SourceLocation>& location) {
    // The first declaration of a name wins: a repeat leaves its type, location and position as
    // they are. A position is the index in the ordered list, so the two must grow together.
    if (_procedure_names.count(name) != 0) return false;
    _procedure_names.emplace(
        name, std::make_pair(std::string(type), location.value_or(SourceLocation{})));
    _positions.emplace(name, _ordered_procedures.size());
    _ordered_procedures.push_back(name);
    return true;
  };
  auto add_paragraph = [&](const models::CobolParagraph& paragraph, const std::string& section) {
    if (paragraph.paragraph_name.empty() || !_is_valid_procedure_name(paragraph.paragraph_name))
      return;
    const std::string name = support::upper(paragraph.paragraph_name);
    if (register_name(name, "PARAGRAPH", paragraph.location))
      _paragraph_nodes.emplace(name, &paragraph);
    // Free-standing paragraphs, and those of a section without a name, take no part in section
    // propagation.
    if (section.empty()) return;
    _section_paragraphs[section_index.at(section)].second.push_back(name);
    const auto [it, inserted] = paragraph_index.emplace(name, _paragraph_section.size());
    if (inserted) {
      _paragraph_section.emplace_back(name, section);
    } else {
      _paragraph_section[it->second].second = section;
    }
  };

  for (const Item& item : items) {
    if (item.section != nullptr) {
      std::string section = item.section->section_name().value_or("");
      if (!section.empty()) {
        section = support::upper(section);
        register_name(section, "SECTION", item.section->location);
        // A repeated section name reuses its first entry. The entry exists before the section's
        // paragraphs are added, which the at() lookup in add_paragraph relies on.
        if (section_index.emplace(section, _section_paragraphs.size()).second)
          _section_paragraphs.emplace_back(section, std::vector<std::string>{});
      }
      for (const auto& paragraph : item.section->paragraphs) {
        if (paragraph) add_paragraph(*paragraph, section);
      }
    } else {
      add_paragraph(*item.paragraph, std::string());
    }
  }
}

void DeadCodeAnalyzer::_propagate_section_references() {
  // A live section makes its paragraphs live, and then a live paragraph makes its section live.
  // The order matters: a section that is live only through one paragraph must not revive the
  // others. If only P1 of section S is performed, S becomes live but its sibling P2 does not.
  for (const auto& [section, paragraphs] : _section_paragraphs) {
    if (_referenced_names.count(section) == 0) continue;
    _referenced_names.insert(paragraphs.begin(), paragraphs.end());
  }
  for (const auto& [paragraph, section] : _paragraph_section) {
    if (_referenced_names.count(paragraph) != 0) _referenced_names.insert(section);
  }
}

void DeadCodeAnalyzer::_collect_references(const models::CobolProgram& ast) {
  // A statement counts even when the procedure holding it is itself unreached, so a paragraph
  // named only from dead code is still treated as referenced.
  for (const auto& stmt : ast.get_all_statements()) {
    if (!stmt) continue;
    if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(stmt.get())) {
      _collect_perform_refs(*perform);
    } else if (const auto* go = dynamic_cast<const ms::GoStatement*>(stmt.get())) {
      _collect_goto_refs(*go);
    } else if (const auto* sort = dynamic_cast<const ms::SortStatement*>(stmt.get())) {
      _collect_sort_refs(*sort);
    } else if (const auto* merge = dynamic_cast<const ms::MergeStatement*>(stmt.get())) {
      _collect_merge_refs(*merge);
    } else if (const auto* alter = dynamic_cast<const ms::AlterStatement*>(stmt.get())) {
      _collect_alter_refs(*alter);
    } else if (const auto* entry = dynamic_cast<const ms::EntryStatement*>(stmt.get())) {
      _collect_entry_refs(*entry);
    } else if (const auto* xml = dynamic_cast<const ms::XmlJsonStatement*>(stmt.get())) {
      _collect_xml_refs(*xml);
    }
  }
  for (const auto& block : ast.get_cics_statements()) {
    if (block) _collect_cics_handle_refs(*block);
  }
}

void DeadCodeAnalyzer::_collect_perform_refs(const ms::PerformStatement& stmt) {
  // A PERFORM without a target paragraph adds nothing here.
  if (filled(stmt.target_paragraph)) _add_ref(stmt.target_paragraph);
  if (filled(stmt.thru_paragraph)) {
    _add_ref(stmt.thru_paragraph);
    // Both ends are already added by name; this adds the procedures that lie between them.
    _mark_thru_range(stmt.target_paragraph, stmt.thru_paragraph);
  }
}

void DeadCodeAnalyzer::_collect_goto_refs(const ms::GoStatement& stmt) {
  for (const std::string& target : stmt.target_paragraphs) _add_ref(target);
}

void DeadCodeAnalyzer::_collect_sort_refs(const ms::SortStatement& stmt) {
  if (filled(stmt.input_procedure)) _add_ref(stmt.input_procedure);
  if (filled(stmt.input_procedure_thru)) {
    _add_ref(stmt.input_procedure_thru);
    _mark_thru_range(stmt.input_procedure, stmt.input_procedure_thru);
  }
  // The output procedure of a SORT is handled just as that of a MERGE.
  _collect_merge_refs(stmt);
}

void DeadCodeAnalyzer::_collect_merge_refs(const ms::CollateStatement& stmt) {
  if (filled(stmt.output_procedure)) _add_ref(stmt.output_procedure);
  if (filled(stmt.output_procedure_thru)) {
    _add_ref(stmt.output_procedure_thru);
    _mark_thru_range(stmt.output_procedure, stmt.output_procedure_thru);
  }
}

void DeadCodeAnalyzer::_collect_alter_refs(const ms::AlterStatement& stmt) {
  // ALTER transfers no control itself, but the GO TO it changes can later land on the new target.
  for (const ms::Alteration& alteration : stmt.alterations) _add_ref(alteration.to_paragraph);
}

void DeadCodeAnalyzer::_collect_entry_refs(const ms::EntryStatement& stmt) {
  if (!filled(stmt.entry_name)) return;
  // The quotes are peeled off only to see whether the entry has a name: 'PAY01' leaves PAY01 and
  // goes on, while a literal of blanks or nothing adds no reference. What is marked is the name
  // section_name() gives for the statement, not the entry literal.
  std::string_view literal = *stmt.entry_name;
  while (!literal.empty() && (literal.front() == '\'' || literal.front() == '"'))
    literal.remove_prefix(1);
  while (!literal.empty() && (literal.back() == '\'' || literal.back() == '"'))
    literal.remove_suffix(1);
  if (support::strip(literal).empty()) return;
  const std::optional<std::string> holder = stmt.section_name();
  if (filled(holder)) _add_ref(holder);
}

void DeadCodeAnalyzer::_collect_xml_refs(const ms::XmlJsonStatement& stmt) {
  if (filled(stmt.processing_procedure)) _add_ref(stmt.processing_procedure);
  if (filled(stmt.processing_procedure_thru)) {
    _add_ref(stmt.processing_procedure_thru);
    _mark_thru_range(stmt.processing_procedure, stmt.processing_procedure_thru);
  }
}

void DeadCodeAnalyzer::_collect_cics_handle_refs(const models::ASTNode& block) {
  const Json form = block.to_dict();
  const auto text = [](const Json& object, const char* key) {
    // An absent key or a value that is not text reads as an empty string, so a block without a
    // command fails the HANDLE test instead of throwing.
    return object.contains(key) && object[key].is_string() ? object[key].get<std::string>()
                                                           : std::string();
  };
  if (support::ascii_upper(text(form, "cics_command")) != "HANDLE") return;
  if (!form.contains("options") || !form["options"].is_object()) return;
  const Json& options = form["options"];
  const bool abend = options.contains("ABEND");
  if (!abend && !options.contains("CONDITION") && !options.contains("AID")) return;
  for (const auto& [key, value] : options.items()) {
    // In the ABEND form only LABEL names a paragraph. In the CONDITION and AID forms the labels
    // are the values of the individual options, so each text value is taken.
    if (!value.is_string() || (abend && key != "LABEL")) continue;
    const std::string label(support::strip(value.get<std::string>()));
    if (!label.empty()) _add_ref(label);
  }
}

void DeadCodeAnalyzer::_collect_fallthrough_refs() {
  // One forward pass is enough for a chain, since a procedure is marked before the loop gets to
  // it: with A live and A, B and C in order, A marks B and then B marks C, unless one of them
  // terminates. Writing the bound as i + 1 keeps an empty list from wrapping around.
  for (std::size_t i = 0; i + 1 < _ordered_procedures.size(); ++i) {
    const std::string& name = _ordered_procedures[i];
    if (_referenced_names.count(name) != 0 && !_terminates(name))
      _referenced_names.insert(_ordered_procedures[i + 1]);
  }
}

bool DeadCodeAnalyzer::_terminates(const std::string& name) const {
  const auto it = _paragraph_nodes.find(name);
  // Sections have no paragraph node, so a live section always runs on into the procedure after it,
  // normally its own first paragraph.
  if (it == _paragraph_nodes.end()) return false;
  // Only the paragraph's direct statements are tested. One nested inside another statement may not
  // run, so it does not stop the fall-through.
  return std::any_of(it->second->statements.begin(), it->second->statements.end(),
                     [](const models::NodePtr& stmt) { return stmt && _is_terminator(*stmt); });
}

bool DeadCodeAnalyzer::_is_terminator(const models::ASTNode& stmt) {
  if (dynamic_cast<const ms::GobackStatement*>(&stmt) != nullptr) return true;
  // Only STOP RUN ends the run; after another kind of STOP control can go on to the next
  // statement.
  if (const auto* stop = dynamic_cast<const ms::StopStatement*>(&stmt))
    return stop->stop_type == "RUN";
  // A plain EXIT does nothing, so control still falls through; EXIT PROGRAM counts as leaving.
  if (const auto* exit = dynamic_cast<const ms::ExitStatement*>(&stmt))
    return exit->exit_type && *exit->exit_type == "PROGRAM";
  // GO TO with DEPENDING ON continues with the next statement when the value selects no target, so
  // only the unconditional form terminates.
  if (const auto* go = dynamic_cast<const ms::GoStatement*>(&stmt))
    return filled(go->target_paragraph) && !filled(go->depending_on_variable);
  return false;
}

bool DeadCodeAnalyzer::_is_valid_procedure_name(const std::string& name) {
  return !name.empty() && name != ".";
}

void DeadCodeAnalyzer::_add_ref(const std::optional<std::string>& name) {
  if (filled(name)) _referenced_names.insert(support::upper(*name));
}

void DeadCodeAnalyzer::_mark_thru_range(const std::optional<std::string>& start,
                                        const std::optional<std::string>& end) {
  if (!filled(start) || !filled(end)) return;
  const auto first = _positions.find(support::upper(*start));
  const auto last = _positions.find(support::upper(*end));
  if (first == _positions.end() || last == _positions.end()) return;
  // A range written backwards, or one with an undeclared end, marks nothing here. Otherwise both
  // ends are included: positions 2 to 5 mark four procedures.
  if (first->second > last->second) return;
  for (std::size_t i = first->second; i <= last->second; ++i)
    _referenced_names.insert(_ordered_procedures[i]);
}

// --- find_unreached ------------------------------------------------------------------------

void install_unreached_analysis() {
  models::CobolProgram::set_unreached_analysis([](const models::CobolProgram& program) {
    // Each call uses a fresh analyzer, so queries share no working state, and the report holds
    // copies of names and locations rather than pointers into the program.
    return std::make_shared<DeadCodeReport>(DeadCodeAnalyzer().analyze(program));
  });
}

namespace {
// Linking the module is enough for find_unreached to work.
[[maybe_unused]] const bool kInstalled = (install_unreached_analysis(), true);
}  // namespace

}  // namespace korvane::analysis
