#include "korvane/analysis/linkage_check.hpp"

#include <algorithm>
#include <unordered_set>

#include "korvane/models/data_access.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

using korvane::ASTNode;
using models::CobolDataItem;
using models::CobolProgram;
using models::CobolSection;
using models::statements::CallStatement;
using models::statements::EntryStatement;
using models::statements::SetStatement;

namespace {

std::string linkage_key(std::string_view name) { return support::upper(support::strip(name)); }

// Every program of the tree, outer first, each before its nested ones.
std::vector<const CobolProgram*> programs_of(const CobolProgram& root) {
  std::vector<const CobolProgram*> out;
  std::vector<const CobolProgram*> stack{&root};
  while (!stack.empty()) {
    const CobolProgram* p = stack.back();
    stack.pop_back();
    out.push_back(p);
    for (auto it = p->contained_programs.rbegin(); it != p->contained_programs.rend(); ++it)
      if (*it) stack.push_back(it->get());
  }
  return out;
}

// Pre-order over children, without recursion.
template <class Visit>
void walk(const ASTNode& root, Visit visit) {
  std::vector<const ASTNode*> stack{&root};
  while (!stack.empty()) {
    const ASTNode* node = stack.back();
    stack.pop_back();
    visit(*node);
    const auto& children = node->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (*it) stack.push_back(it->get());
  }
}

std::string value_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return support::dumps(value, -1);
}

// The names a program's PROCEDURE DIVISION USING lists, in order; empty
// when it has none.
std::vector<std::string> procedure_using_list(const CobolProgram& program) {
  std::vector<std::string> list;
  const auto procedure = program.procedure_division();
  if (!procedure) return list;
  const Json params = procedure->get_metadata("using_parameters");
  if (!params.is_array()) return list;
  for (const Json& param : params) list.push_back(value_text(param));
  return list;
}

// How the program receives each name of that list, "REFERENCE" where the
// header gives no mode for it.
std::vector<std::string> procedure_using_modes(const CobolProgram& program, std::size_t count) {
  std::vector<std::string> modes;
  if (const auto procedure = program.procedure_division()) modes = procedure->using_modes;
  modes.resize(count, "REFERENCE");
  return modes;
}

}  // namespace

std::string_view linkage_violation_kind_name(LinkageViolationKind kind) {
  switch (kind) {
    case LinkageViolationKind::TOO_MANY_ARGS:
      return "TOO_MANY_ARGS";
    case LinkageViolationKind::TOO_FEW_ARGS:
      return "TOO_FEW_ARGS";
    case LinkageViolationKind::VALUE_TO_LINKAGE:
      return "VALUE_TO_LINKAGE";
    case LinkageViolationKind::UNREFERENCED_LINKAGE:
      return "UNREFERENCED_LINKAGE";
    case LinkageViolationKind::UNKNOWN_ENTRY:
      return "UNKNOWN_ENTRY";
  }
  return "UNKNOWN_ENTRY";
}

Json LinkageViolation::to_dict() const {
  Json j = Json::object();
  j["kind"] = std::string(linkage_violation_kind_name(kind));
  j["call_target"] = call_target ? Json(*call_target) : Json(nullptr);
  j["location"] = korvane::line_column_json(location);
  j["message"] = message;
  return j;
}

Json LinkageReport::to_dict() const {
  Json j = Json::object();
  j["has_violations"] = has_violations();
  j["violation_count"] = violations.size();
  Json interfaces = Json::object();
  for (const auto& [name, params] : entry_interfaces) interfaces[name] = params;
  j["entry_interfaces"] = std::move(interfaces);
  j["linkage_items"] = linkage_items;
  Json list = Json::array();
  for (const auto& v : violations) list.push_back(v.to_dict());
  j["violations"] = std::move(list);
  return j;
}

LinkageReport LinkageChecker::check(const CobolProgram& ast,
                                    const LinkageReport::Interfaces* siblings,
                                    const LinkageReport::Interfaces* sibling_modes) {
  _siblings = siblings;
  _sibling_modes = sibling_modes;
  _entry_interfaces.clear();
  _entry_modes.clear();
  _linkage_items.clear();
  _redefined.clear();
  _subordinates.clear();
  _violations.clear();
  _collect_linkage_items(ast);
  _collect_procedure_using(ast);
  _collect_entry_statements(ast);
  _validate_call_statements(ast);
  _collect_address_settings(ast);
  // The CICS translator passes the EXEC interface block and the COMMAREA to
  // every program that uses EXEC CICS, whatever its USING list says.
  for (const CobolProgram* p : programs_of(ast)) {
    if (!p->has_cics()) continue;
    _mark("DFHEIBLK");
    _mark("DFHCOMMAREA");
  }
  _share_redefined_storage();
  _check_unreferenced_linkage();
  LinkageReport report;
  report.violations = _violations;
  report.entry_interfaces = _entry_interfaces;
  report.entry_modes = _entry_modes;
  for (const auto& [name, flag] : _linkage_items) report.linkage_items.push_back(name);
  std::stable_sort(report.linkage_items.begin(), report.linkage_items.end());
  return report;
}

void LinkageChecker::_set_interface(const std::string& name, std::vector<std::string> params,
                                    std::vector<std::string> modes) {
  modes.resize(params.size(), "REFERENCE");
  for (std::size_t i = 0; i < _entry_interfaces.size(); ++i) {
    if (_entry_interfaces[i].first == name) {
      _entry_interfaces[i].second = std::move(params);
      _entry_modes[i].second = std::move(modes);
      return;
    }
  }
  _entry_interfaces.emplace_back(name, std::move(params));
  _entry_modes.emplace_back(name, std::move(modes));
}

void LinkageChecker::_mark(const std::string& name) {
  const std::string key = support::upper(name);
  for (auto& entry : _linkage_items)
    if (entry.first == key) entry.second = true;
}

void LinkageChecker::_collect_linkage_items(const CobolProgram& ast) {
  for (const CobolProgram* p : programs_of(ast)) {
    auto data = p->data_division();
    if (!data) continue;
    for (const auto& [section_key, section] : data->_sections) {
      if (!section) continue;
      if (support::upper(section_key).find("LINKAGE") == std::string::npos) continue;
      for (const auto& item : section->field_model) {
        if (!item || item->level != 1) continue;
        const std::string key = linkage_key(item->name);
        if (key.empty()) continue;
        const bool known = std::any_of(_linkage_items.begin(), _linkage_items.end(),
                                       [&](const auto& e) { return e.first == key; });
        if (!known) _linkage_items.emplace_back(key, false);
        if (item->redefines && !item->redefines->empty())
          _redefined.emplace(key, linkage_key(*item->redefines));
        // The entries below the record, each with the groups around it.
        std::vector<std::pair<const CobolDataItem*, std::vector<std::string>>> stack{
            {item.get(), {key}}};
        while (!stack.empty()) {
          auto [group, around] = std::move(stack.back());
          stack.pop_back();
          for (const auto& child : group->children()) {
            const auto* sub = dynamic_cast<const CobolDataItem*>(child.get());
            if (!sub) continue;
            const std::string name = linkage_key(sub->name);
            if (!name.empty()) _subordinates[name].push_back({key, around});
            std::vector<std::string> inner{name};
            inner.insert(inner.end(), around.begin(), around.end());
            stack.emplace_back(sub, std::move(inner));
          }
        }
      }
    }
  }
}

void LinkageChecker::_collect_procedure_using(const CobolProgram& ast) {
  for (const CobolProgram* p : programs_of(ast)) {
    auto procedure = p->procedure_division();
    if (!procedure) continue;
    // The RETURNING item carries the program's result to its caller.
    if (procedure->returning_item) _mark(*procedure->returning_item);
    std::vector<std::string> list = procedure_using_list(*p);
    if (list.empty()) continue;
    const std::string name = p->program_name.empty() ? "PROGRAM" : support::upper(p->program_name);
    for (const std::string& param : list) _mark(param);
    std::vector<std::string> modes = procedure_using_modes(*p, list.size());
    _set_interface(name, std::move(list), std::move(modes));
  }
}

void LinkageChecker::_collect_entry_statements(const ASTNode& ast) {
  walk(ast, [&](const ASTNode& node) {
    const auto* entry = dynamic_cast<const EntryStatement*>(&node);
    if (!entry) return;
    const std::string name = linkage_key(entry->entry_name.value_or(""));
    if (name.empty()) return;
    std::vector<std::string> params;
    for (const std::string& param : entry->using_parameters)
      params.push_back(support::upper(param));
    for (const std::string& param : params) _mark(param);
    _set_interface(name, std::move(params), entry->using_modes);
  });
}

void LinkageChecker::_validate_call_statements(const ASTNode& node) {
  walk(node, [&](const ASTNode& n) {
    if (const auto* call = dynamic_cast<const CallStatement*>(&n)) _validate_call(*call);
  });
}

void LinkageChecker::_validate_call(const CallStatement& stmt) {
  const std::string target = linkage_key(stmt.called_program.value_or(""));
  if (target.empty() || stmt.is_dynamic()) return;
  // A program of the file that the calling program cannot reach (one nested
  // elsewhere, not COMMON) is not what the CALL runs: it leaves the file,
  // to an interface nothing here declares.
  const ASTNode* at = stmt.parent();
  while (at != nullptr && dynamic_cast<const CobolProgram*>(at) == nullptr) at = at->parent();
  const auto* caller = dynamic_cast<const CobolProgram*>(at);
  const CobolProgram* callee = caller != nullptr ? caller->called_program(target) : nullptr;
  if (caller != nullptr && callee == nullptr && caller->program_of_file(target) != nullptr) return;
  auto named = [&](const auto& e) { return e.first == target; };
  const std::vector<std::string>* params = nullptr;
  // How the called interface receives each parameter; none when unknown.
  const std::vector<std::string>* modes = nullptr;
  // A program of the file the CALL runs declares its own interface: two
  // programs nested in different outermost programs may share a name.
  std::vector<std::string> callee_using;
  std::vector<std::string> callee_modes;
  if (callee != nullptr) {
    // Another outermost program is checked only when its interfaces are
    // given, as the command gives them.
    if (&callee->outermost_program() != &caller->outermost_program() && _siblings == nullptr)
      return;
    callee_using = procedure_using_list(*callee);
    if (callee_using.empty()) return;
    params = &callee_using;
    callee_modes = procedure_using_modes(*callee, callee_using.size());
    modes = &callee_modes;
  } else if (auto it = std::find_if(_entry_interfaces.begin(), _entry_interfaces.end(), named);
             it != _entry_interfaces.end()) {
    params = &it->second;
    modes = &_entry_modes[static_cast<std::size_t>(it - _entry_interfaces.begin())].second;
  } else if (_siblings != nullptr) {
    // A program after this one in the file, called by its name.
    if (auto at = std::find_if(_siblings->begin(), _siblings->end(), named);
        at != _siblings->end()) {
      params = &at->second;
      if (_sibling_modes != nullptr)
        if (auto m = std::find_if(_sibling_modes->begin(), _sibling_modes->end(), named);
            m != _sibling_modes->end())
          modes = &m->second;
    }
  }
  if (params == nullptr) return;
  const std::size_t declared = params->size();
  const std::size_t passed = stmt.using_parameters.size();
  const std::string counts = "CALL '" + target + "' passes " + std::to_string(passed) +
                             " argument(s) but entry declares " + std::to_string(declared);
  if (passed > declared) {
    _violations.push_back({LinkageViolationKind::TOO_MANY_ARGS, target, stmt.location, counts});
  } else if (passed < declared) {
    _violations.push_back({LinkageViolationKind::TOO_FEW_ARGS, target, stmt.location, counts});
  }
  for (std::size_t i = 0; i < stmt.using_parameters.size(); ++i) {
    const auto& arg = stmt.using_parameters[i];
    if (support::upper(arg.passing_mode) != "VALUE") continue;
    // An interface that takes the parameter BY VALUE is called as it
    // declares: the item's value is what it receives.
    if (modes != nullptr && i < modes->size() && (*modes)[i] == "VALUE") continue;
    const std::string key = support::upper(arg.name);
    const bool linkage = std::any_of(_linkage_items.begin(), _linkage_items.end(),
                                     [&](const auto& e) { return e.first == key; });
    if (!linkage) continue;
    _violations.push_back({LinkageViolationKind::VALUE_TO_LINKAGE, target, stmt.location,
                           "CALL '" + target + "' passes LINKAGE item '" + arg.name +
                               "' BY VALUE (arg " + std::to_string(i + 1) +
                               "); LINKAGE items must be passed BY REFERENCE"});
  }
  for (const auto& arg : stmt.using_parameters) _mark(arg.name);
}

void LinkageChecker::_collect_address_settings(const ASTNode& ast) {
  // SET ADDRESS OF L TO P gives a LINKAGE record its storage, and taking
  // the address of a record or of an entry in it hands that storage on: the
  // program uses the record, and deleting it breaks the compile.
  walk(ast, [&](const ASTNode& node) {
    if (const auto* set = dynamic_cast<const SetStatement*>(&node)) {
      for (const auto& phrase : set->phrases()) {
        if (phrase.targets_address_of) {
          for (const std::string& target : phrase.targets) _mark_addressed(target);
        }
        if (phrase.is_address_of && phrase.value) _mark_addressed(*phrase.value);
      }
      return;
    }
    if (const auto* call = dynamic_cast<const CallStatement*>(&node)) {
      // Whatever the called program: the address leaves with the CALL.
      for (const auto& arg : call->using_parameters) _mark_address_of_operand(arg.name);
      return;
    }
    // EXEC CICS GETMAIN, ADDRESS, READ, RECEIVE and the other commands with
    // SET(ADDRESS OF L), and ADDRESS with CWA(ADDRESS OF L) and the like, give
    // the record its storage as SET ADDRESS OF does.
    if (node.node_type == "EXEC_CICS") {
      const std::optional<Json> options = node.field_value("options");
      if (!options || !options->is_object()) return;
      for (const auto& [key, value] : options->items())
        if (value.is_string()) _mark_address_of_operand(value.get<std::string>());
    }
  });
}

void LinkageChecker::_mark_address_of_operand(std::string_view operand) {
  const std::vector<std::string> words = support::split_ws(operand);
  if (words.size() < 3 || support::ascii_upper(words[0]) != "ADDRESS" ||
      support::ascii_upper(words[1]) != "OF")
    return;
  _mark_addressed(operand.substr(operand.find(words[2])));
}

void LinkageChecker::_mark_addressed(std::string_view reference) {
  const std::optional<models::DataRef> ref = models::parse_data_ref(reference);
  if (!ref || ref->name.empty()) return;
  if (ref->qualifiers.empty()) _mark(ref->name);
  const auto found = _subordinates.find(ref->name);
  if (found == _subordinates.end()) return;
  // Each qualifier names an enclosing group, from the inside out; every
  // record that holds a matching entry is marked.
  for (const Subordinate& entry : found->second) {
    std::size_t g = 0;
    bool matches = true;
    for (const std::string& qualifier : ref->qualifiers) {
      while (g < entry.groups.size() && entry.groups[g] != qualifier) ++g;
      if (g == entry.groups.size()) {
        matches = false;
        break;
      }
      ++g;
    }
    if (matches) _mark(entry.record);
  }
}

void LinkageChecker::_share_redefined_storage() {
  // The first record of each one's chain; a chain is at most as long as the
  // records are many, which also ends a loop of REDEFINES.
  auto root_of = [&](const std::string& name) {
    std::string root = name;
    for (std::size_t hops = 0; hops <= _redefined.size(); ++hops) {
      const auto it = _redefined.find(root);
      if (it == _redefined.end()) break;
      root = it->second;
    }
    return root;
  };
  std::unordered_set<std::string> used_roots;
  for (const auto& [name, referenced] : _linkage_items)
    if (referenced) used_roots.insert(root_of(name));
  for (auto& [name, referenced] : _linkage_items)
    if (!referenced && used_roots.count(root_of(name))) referenced = true;
}

void LinkageChecker::_check_unreferenced_linkage() {
  for (const auto& [name, referenced] : _linkage_items) {
    if (referenced) continue;
    _violations.push_back({LinkageViolationKind::UNREFERENCED_LINKAGE, std::nullopt, std::nullopt,
                           "LINKAGE SECTION item '" + name +
                               "' is declared but never referenced by any ENTRY or CALL USING "
                               "clause"});
  }
}

}  // namespace korvane::analysis
