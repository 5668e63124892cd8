#include "korvane/analysis/unused_variables.hpp"

#include <unordered_map>
#include <utility>
#include <variant>

#include "korvane/analysis/unused_variables_internal.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/statements/arithmetic.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/expressions.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

namespace {

bool word_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c >= 0x80;
}

// Every word of `text` outside quoted literals.
void add_words(std::string_view text, std::unordered_set<std::string>& words) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) return;
      i = close + 1;
      continue;
    }
    if (!word_char(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && word_char(static_cast<unsigned char>(text[end]))) ++end;
    words.insert(support::upper(text.substr(i, end - i)));
    i = end;
  }
}

// Every text value of a JSON document; keys are not read.
void add_json_words(const Json& doc, std::unordered_set<std::string>& words) {
  std::vector<const Json*> stack{&doc};
  while (!stack.empty()) {
    const Json* value = stack.back();
    stack.pop_back();
    if (value->is_string()) {
      add_words(value->get_ref<const std::string&>(), words);
    } else if (value->is_object() || value->is_array()) {
      for (const auto& element : *value) stack.push_back(&element);
    }
  }
}

using MemberUses = UnusedVariableAnalyzer::MemberUses;

// The item an unqualified reference names, for the uses of an item whole;
// a qualified one ("A OF B") is left to the words: its qualifiers are no
// item used whole.
void add_whole_name(std::string_view text, std::unordered_set<std::string>& whole) {
  const std::optional<models::DataRef> ref = models::parse_data_ref(text);
  if (ref && !ref->name.empty() && ref->qualifiers.empty()) whole.insert(support::upper(ref->name));
}

// The group pairs of MOVE, ADD and SUBTRACT CORRESPONDING (the sending
// group with each receiving group) and the host variables of EXEC SQL.
void add_member_uses(const korvane::ASTNode& node, const models::DataAccess& access,
                     MemberUses& members) {
  if (dynamic_cast<const models::ExecSQLStatement*>(&node) != nullptr) {
    for (const auto* refs : {&access.reads, &access.writes})
      members.host_structures.insert(members.host_structures.end(), refs->begin(), refs->end());
    return;
  }
  std::optional<models::DataRef> from;
  const support::TextList* targets = nullptr;
  if (const auto* move = dynamic_cast<const models::statements::MoveStatement*>(&node)) {
    if (!move->is_corresponding) return;
    from = models::parse_data_ref(move->source);
    targets = &move->targets;
  } else if (const auto* arithmetic =
                 dynamic_cast<const models::statements::ArithmeticStatement*>(&node)) {
    if (!arithmetic->is_corresponding || arithmetic->source_operands.empty()) return;
    from = models::parse_data_ref(arithmetic->source_operands.front());
    targets = &arithmetic->targets;
  }
  if (!from || targets == nullptr) return;
  for (const std::string& target : *targets) {
    if (auto to = models::parse_data_ref(target))
      members.corresponding.emplace_back(*from, std::move(*to));
  }
}

// The data names one PROCEDURE DIVISION statement names, the statements
// nested in it included: what the statement read/write query answers for
// each, EXEC blocks included. A qualified reference names the one item its
// qualifiers single out, so it goes to `qualified` whole; the words of
// subscripts and reference modifications stay words.
void add_statement_references(const korvane::ASTNode& statement,
                              std::unordered_set<std::string>& words, MemberUses& members,
                              std::vector<models::DataRef>& qualified) {
  std::vector<const korvane::ASTNode*> stack{&statement};
  while (!stack.empty()) {
    const korvane::ASTNode* node = stack.back();
    stack.pop_back();
    // Conditions and expressions belong to the statement holding them.
    if (dynamic_cast<const models::statements::CobolExpression*>(node) != nullptr) continue;
    // ENTRY USING names the parameters of an entry point, as PROCEDURE
    // DIVISION USING does for the program: no statement reads or writes
    // them there, yet the items are the interface.
    if (const auto* entry = dynamic_cast<const models::statements::EntryStatement*>(node))
      for (const std::string& name : entry->using_parameters) {
        add_words(name, words);
        add_whole_name(name, members.whole);
      }
    const korvane::models::DataAccess access = korvane::models::data_access(*node);
    const std::size_t paired = members.corresponding.size();
    add_member_uses(*node, access, members);
    // CORRESPONDING moves only the members it pairs, not its groups whole.
    std::unordered_set<std::string> paired_groups;
    for (std::size_t i = paired; i < members.corresponding.size(); ++i) {
      paired_groups.insert(support::upper(members.corresponding[i].first.name));
      paired_groups.insert(support::upper(members.corresponding[i].second.name));
    }
    // SEARCH moves the table's index; it reads only what its WHENs name.
    std::optional<std::string> searched;
    if (const auto* search = dynamic_cast<const models::statements::SearchStatement*>(node);
        search && search->table_name)
      searched = support::upper(*search->table_name);
    for (const auto* refs : {&access.reads, &access.writes}) {
      for (const korvane::models::DataRef& ref : *refs) {
        if (ref.qualifiers.empty()) {
          const std::string upper_name = support::upper(ref.name);
          words.insert(upper_name);
          if (upper_name != searched && paired_groups.count(upper_name) == 0)
            members.whole.insert(upper_name);
        } else {
          models::DataRef named{support::upper(ref.name), {}, {}, std::nullopt};
          for (const std::string& qualifier : ref.qualifiers)
            named.qualifiers.push_back(support::upper(qualifier));
          if (named.name == searched || paired_groups.count(named.name) != 0)
            members.not_whole_qualified.push_back(named);
          qualified.push_back(std::move(named));
        }
        for (const std::string& subscript : ref.subscripts) add_words(subscript, words);
        if (ref.refmod) add_words(*ref.refmod, words);
      }
    }
    for (const auto& child : node->children()) {
      if (child) stack.push_back(child.get());
    }
  }
}

void add_division_words(const models::CobolDivision& division,
                        std::unordered_set<std::string>& words, MemberUses& members,
                        std::vector<models::DataRef>& qualified) {
  add_json_words(division.metadata(), words);
  // PROCEDURE DIVISION RETURNING names the item the program hands back,
  // as USING names those it takes. The caller's storage is each one whole:
  // its members describe the bytes the caller passes or receives.
  if (division.returning_item) {
    add_words(*division.returning_item, words);
    add_whole_name(*division.returning_item, members.whole);
  }
  if (const Json params = division.get_metadata("using_parameters"); params.is_array())
    for (const Json& param : params)
      if (param.is_string()) add_whole_name(param.get<std::string>(), members.whole);
  auto add_paragraph = [&](const models::CobolParagraph& para) {
    for (const auto& stmt : para.statements) {
      if (stmt) add_statement_references(*stmt, words, members, qualified);
    }
  };
  for (const auto& para : division.paragraphs) {
    if (para) add_paragraph(*para);
  }
  for (const auto& [key, section] : division._sections) {
    if (!section) continue;
    add_json_words(section->metadata(), words);
    for (const auto& para : section->paragraphs) {
      if (para) add_paragraph(*para);
    }
  }
}

// The items the file system reads or writes whole on each I/O statement:
// FILE STATUS (and the VSAM feedback area after it), RECORD KEY, ALTERNATE
// RECORD KEY and RELATIVE KEY.
void add_file_control_wholes(const models::CobolProgram& program,
                             std::unordered_set<std::string>& whole) {
  const auto environment = program.environment_division();
  if (!environment) return;
  const Json& metadata = environment->metadata();
  const auto io = metadata.find("input_output");
  if (io == metadata.end() || !io->is_object()) return;
  const auto selects = io->find("select_statements");
  if (selects == io->end() || !selects->is_array()) return;
  auto add = [&](const Json& select, const char* key) {
    if (const auto value = select.find(key); value != select.end() && value->is_string())
      add_whole_name(value->get_ref<const std::string&>(), whole);
  };
  for (const Json& select : *selects) {
    if (!select.is_object()) continue;
    for (const char* key : {"file_status", "file_status_vsam", "record_key", "relative_key"})
      add(select, key);
    if (const auto alternates = select.find("alternate_keys");
        alternates != select.end() && alternates->is_array())
      for (const Json& alternate : *alternates)
        if (alternate.is_object()) add(alternate, "key");
  }
}

void add_linage_word(const std::optional<models::CobolFileDescription::LinageValue>& value,
                     std::unordered_set<std::string>& words) {
  if (!value) return;
  if (const auto* name = std::get_if<std::string>(&*value)) add_words(*name, words);
}

// Names an FD or SD entry points at: RECORD VARYING DEPENDING ON, the LINAGE
// counts, LABEL RECORDS, VALUE OF and DATA RECORDS. The compiler resolves
// each, so the item they name cannot go.
void add_file_description_words(const models::CobolFileDescription& fd,
                                std::unordered_set<std::string>& words) {
  if (fd.record_varying_depending_on) add_words(*fd.record_varying_depending_on, words);
  add_linage_word(fd.linage_value, words);
  add_linage_word(fd.linage_footing, words);
  add_linage_word(fd.linage_top, words);
  add_linage_word(fd.linage_bottom, words);
  if (fd.label_records) add_words(*fd.label_records, words);
  for (const Json& value_of : fd.value_of) add_json_words(value_of, words);
  for (const std::string& name : fd.data_record_names) add_words(name, words);
}

// The file names of the FILE SECTION records (an FD does not adopt them).
using RecordFiles = std::unordered_map<const models::CobolDataItem*, std::string>;

RecordFiles record_files(const models::CobolProgram& program) {
  RecordFiles files;
  const auto data = program.data_division();
  if (!data) return files;
  for (const auto& [key, section] : data->_sections) {
    if (!section) continue;
    for (const auto& child : section->children()) {
      const auto* fd = dynamic_cast<const models::CobolFileDescription*>(child.get());
      if (fd == nullptr) continue;
      for (const auto& record : fd->data_records) {
        if (const auto* item = dynamic_cast<const models::CobolDataItem*>(record.get()))
          files.emplace(item, support::upper(fd->file_name));
      }
    }
  }
  return files;
}

// Whether `qualifiers` are found in order among `first` (null: none) and
// the groups above it, the file of the record holding `item` last.
bool qualifiers_match(const models::CobolDataItem* first, const models::CobolDataItem& item,
                      const std::vector<std::string>& qualifiers, const RecordFiles& files) {
  std::size_t next = 0;
  const models::CobolDataItem* record = &item;
  for (const models::CobolDataItem* group = first; group != nullptr;
       group = dynamic_cast<const models::CobolDataItem*>(group->parent())) {
    record = group;
    if (next < qualifiers.size() && support::upper(group->name) == qualifiers[next]) ++next;
  }
  if (next < qualifiers.size()) {
    const auto file = files.find(record);
    if (file != files.end() && file->second == qualifiers[next]) ++next;
  }
  return next == qualifiers.size();
}

// The declared items by upper-case name, and the items whose condition
// names they are by the condition's name, for resolving many references.
struct NameIndex {
  std::unordered_map<std::string, std::vector<const models::CobolDataItem*>> items;
  std::unordered_map<std::string, std::vector<const models::CobolDataItem*>> condition_holders;

  explicit NameIndex(const std::vector<std::shared_ptr<models::CobolDataItem>>& declared) {
    for (const auto& item : declared) {
      items[support::upper(item->name)].push_back(item.get());
      for (const auto& child : item->children()) {
        if (const auto* condition = dynamic_cast<const models::ConditionNameItem*>(child.get()))
          condition_holders[support::upper(condition->name)].push_back(item.get());
      }
    }
  }

  // The data items `ref` can name: its name, and its qualifiers found in
  // order among the item's ancestors, the file of a record last. Every
  // candidate when the name is ambiguous.
  std::vector<const models::CobolDataItem*> data_items(const models::DataRef& ref,
                                                       const RecordFiles& files) const {
    std::vector<const models::CobolDataItem*> found;
    if (const auto it = items.find(ref.name); it != items.end()) {
      for (const models::CobolDataItem* item : it->second) {
        const auto* parent = dynamic_cast<const models::CobolDataItem*>(item->parent());
        if (qualifiers_match(parent, *item, ref.qualifiers, files)) found.push_back(item);
      }
    }
    return found;
  }

  // The items a qualified reference names: the data items above, and the
  // items of condition names whose qualifiers start at their own
  // conditional variable.
  std::vector<const models::CobolDataItem*> resolve(const models::DataRef& ref,
                                                    const RecordFiles& files) const {
    std::vector<const models::CobolDataItem*> found = data_items(ref, files);
    if (const auto it = condition_holders.find(ref.name); it != condition_holders.end()) {
      for (const models::CobolDataItem* item : it->second) {
        if (qualifiers_match(item, *item, ref.qualifiers, files)) found.push_back(item);
      }
    }
    return found;
  }
};

// The items under `group` that CORRESPONDING can pair, each under the names
// between the group and the item (the item's own name last). FILLER and
// unnamed items, REDEFINES and OCCURS items and everything under them take
// no part; condition names and RENAMES are no data items here.
std::vector<std::pair<std::string, const models::CobolDataItem*>> corresponding_candidates(
    const models::CobolDataItem& group) {
  std::vector<std::pair<std::string, const models::CobolDataItem*>> found;
  std::vector<std::pair<std::string, const models::CobolDataItem*>> stack{{"", &group}};
  while (!stack.empty()) {
    auto [path, item] = std::move(stack.back());
    stack.pop_back();
    for (const auto& child : item->children()) {
      const auto* member = dynamic_cast<const models::CobolDataItem*>(child.get());
      if (member == nullptr || member->is_filler || member->name.empty()) continue;
      const std::string upper_name = support::upper(member->name);
      if (upper_name == "FILLER" || member->occurs_clause ||
          (member->redefines && !member->redefines->empty()))
        continue;
      std::string member_path = path + upper_name + ' ';
      found.emplace_back(member_path, member);
      stack.emplace_back(std::move(member_path), member);
    }
  }
  return found;
}

bool is_elementary(const models::CobolDataItem& item) {
  for (const auto& child : item.children()) {
    if (dynamic_cast<const models::CobolDataItem*>(child.get()) != nullptr) return false;
  }
  return true;
}

// Marks the items a CORRESPONDING statement on `from` and `to` reads or
// writes: the members of the two groups under the same names, one of the
// two elementary. The numeric check of ADD and SUBTRACT is left out, so a
// pair the compiler skips for its category still counts.
void mark_corresponding(const models::CobolDataItem& from, const models::CobolDataItem& to,
                        std::unordered_map<const models::CobolDataItem*, bool>& is_used) {
  std::unordered_map<std::string, const models::CobolDataItem*> receiving;
  for (const auto& [path, item] : corresponding_candidates(to)) receiving.emplace(path, item);
  for (const auto& [path, item] : corresponding_candidates(from)) {
    const auto match = receiving.find(path);
    if (match == receiving.end()) continue;
    if (!is_elementary(*item) && !is_elementary(*match->second)) continue;
    if (is_used.count(item) != 0) is_used[item] = true;
    if (is_used.count(match->second) != 0) is_used[match->second] = true;
  }
}

// A host structure stands for its elementary items (a level-49 pair of a
// variable-length column among them): the block reads or writes each.
void mark_host_structure(const models::CobolDataItem& structure,
                         std::unordered_map<const models::CobolDataItem*, bool>& is_used) {
  std::vector<const models::CobolDataItem*> stack{&structure};
  while (!stack.empty()) {
    const models::CobolDataItem* item = stack.back();
    stack.pop_back();
    for (const auto& child : item->children()) {
      const auto* member = dynamic_cast<const models::CobolDataItem*>(child.get());
      if (member == nullptr) continue;
      if (is_used.count(member) != 0) is_used[member] = true;
      stack.push_back(member);
    }
  }
}

// The items of `record` a RENAMES entry stands for: from its first item to
// its last one (THRU) and all under that, in the order they are declared.
std::vector<const models::CobolDataItem*> renamed_span(const models::CobolDataItem& record,
                                                       const models::RenamesItem& renames) {
  std::vector<std::pair<const models::CobolDataItem*, std::size_t>> order;  // item, depth
  std::vector<std::pair<const models::CobolDataItem*, std::size_t>> stack{{&record, 0}};
  while (!stack.empty()) {
    const auto [item, depth] = stack.back();
    stack.pop_back();
    order.emplace_back(item, depth);
    const auto& children = item->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (const auto* child = dynamic_cast<const models::CobolDataItem*>(it->get()))
        stack.emplace_back(child, depth + 1);
    }
  }
  // The name before any OF/IN qualifier.
  auto base = [](const std::string& text) {
    std::string word;
    for (char ch : support::strip(text)) {
      if (ch == ' ') break;
      word += ch;
    }
    return support::upper(word);
  };
  auto find = [&](const std::string& name, std::size_t from) -> std::optional<std::size_t> {
    for (std::size_t i = from; i < order.size(); ++i)
      if (support::upper(order[i].first->name) == name) return i;
    return std::nullopt;
  };
  const auto first = find(base(renames.renames_from), 0);
  if (!first) return {};
  std::size_t last = *first;
  if (renames.renames_through) {
    const auto through = find(base(*renames.renames_through), *first);
    if (!through) return {};
    last = *through;
  }
  std::size_t end = last + 1;
  while (end < order.size() && order[end].second > order[last].second) ++end;
  std::vector<const models::CobolDataItem*> out;
  for (std::size_t i = *first; i < end; ++i) out.push_back(order[i].first);
  return out;
}

}  // namespace

std::unordered_set<std::string> _declaration_references(const models::CobolProgram& program) {
  std::unordered_set<std::string> words;
  // FILE-CONTROL (RECORD KEY, ALTERNATE RECORD KEY, RELATIVE KEY, FILE
  // STATUS, PASSWORD ...) and SPECIAL-NAMES.
  if (const auto environment = program.environment_division()) {
    add_json_words(environment->metadata(), words);
    for (const auto& [key, section] : environment->_sections) {
      if (section) add_json_words(section->metadata(), words);
    }
  }
  const auto data = program.data_division();
  if (!data) return words;
  for (const auto& [key, section] : data->_sections) {
    if (!section) continue;
    for (const auto& child : section->children()) {
      if (const auto* renames = dynamic_cast<const models::RenamesItem*>(child.get())) {
        // Either end may be qualified ("A OF GRP").
        add_words(renames->renames_from, words);
        if (renames->renames_through) add_words(*renames->renames_through, words);
      } else if (const auto* sql = dynamic_cast<const models::ExecSQLStatement*>(child.get())) {
        // A cursor declared among the data entries reads its host
        // variables each time the cursor is opened.
        for (const std::string& name : sql->host_variables) words.insert(support::upper(name));
      } else if (const auto* fd = dynamic_cast<const models::CobolFileDescription*>(child.get())) {
        add_file_description_words(*fd, words);
        // An FD or SD cannot stand without a record description.
        if (fd->data_records.size() == 1) {
          if (const auto* record =
                  dynamic_cast<const models::CobolDataItem*>(fd->data_records.front().get()))
            words.insert(support::upper(record->name));
        }
      }
    }
  }
  for (const auto& item : collect_declared_items(program)) {
    if (item->redefines && !item->redefines->empty())
      words.insert(support::upper(*item->redefines));
    if (!item->occurs_clause) continue;
    const models::OccursClause& occurs = *item->occurs_clause;
    if (occurs.depending_on) add_words(*occurs.depending_on, words);
    // ASCENDING/DESCENDING KEY names are what SEARCH ALL compares.
    for (const auto& clause : occurs.key_clauses) {
      for (const std::string& key : clause.keys) add_words(key, words);
    }
  }
  return words;
}

namespace {

// The words of a report clause's texts: a qualifier (the word after OF or
// IN) names the group that holds the item, which is not read whole by it.
void add_report_words(const Json& value, ReportReferences& out) {
  std::unordered_set<std::string> words;
  add_json_words(value, words);
  out.words.insert(words.begin(), words.end());
  std::vector<std::string> texts;
  if (value.is_string()) texts.push_back(value.get<std::string>());
  if (value.is_array())
    for (const Json& element : value)
      if (element.is_string()) texts.push_back(element.get<std::string>());
  for (const std::string& text : texts) {
    bool qualifier = false;
    for (const std::string& word : support::split_ws(text)) {
      const std::string upper_word = support::upper(word);
      if (upper_word == "OF" || upper_word == "IN") {
        qualifier = true;
        continue;
      }
      std::unordered_set<std::string> parts;
      add_words(word, parts);
      if (!qualifier) out.whole.insert(parts.begin(), parts.end());
      qualifier = false;
    }
  }
}

}  // namespace

ReportReferences _report_references(const models::CobolProgram& program) {
  ReportReferences out;
  const auto data = program.data_division();
  if (!data) return out;
  // The report clauses that name items the report writer reads.
  static constexpr const char* kReadingClauses[] = {
      "source", "sum", "reset_on", "present_when", "present_after", "upon", "control"};
  for (const auto& [key, section] : data->_sections) {
    if (!section || support::upper(key) != "REPORT") continue;
    std::vector<const models::CobolDataItem*> stack;
    for (const auto& item : section->field_model) stack.push_back(item.get());
    while (!stack.empty()) {
      const models::CobolDataItem* item = stack.back();
      stack.pop_back();
      if (item == nullptr) continue;
      out.report_items.insert(item);
      const Json& metadata = item->metadata();
      if (const auto clauses = metadata.find("report_clauses");
          clauses != metadata.end() && clauses->is_object()) {
        for (const char* clause : kReadingClauses) {
          if (const auto value = clauses->find(clause); value != clauses->end())
            add_report_words(*value, out);
        }
      }
      if (const auto rd = metadata.find("rd_clauses"); rd != metadata.end() && rd->is_object()) {
        if (const auto controls = rd->find("controls"); controls != rd->end())
          add_report_words(*controls, out);
      }
      for (const auto& child : item->children())
        if (const auto* member = dynamic_cast<const models::CobolDataItem*>(child.get()))
          stack.push_back(member);
    }
  }
  return out;
}

const std::unordered_set<std::string>& _NON_IDENTIFIER_WORDS() {
  static const std::unordered_set<std::string> words = {
      "ACCEPT",       "ADD",          "ADDRESS",       "ADVANCING",   "AFTER",
      "ALL",          "ALPHABETIC",   "ALSO",          "ALTER",       "AND",
      "ANY",          "ARE",          "AREA",          "AREAS",       "ASCENDING",
      "ASSIGN",       "AT",           "BEFORE",        "BINARY",      "BY",
      "CALL",         "CANCEL",       "CHARACTER",     "CHARACTERS",  "CLOSE",
      "COMP",         "COMP-3",       "COMPUTATIONAL", "COMPUTE",     "CONTINUE",
      "CONVERTING",   "CORR",         "CORRESPONDING", "COUNT",       "DELETE",
      "DELIMITED",    "DELIMITER",    "DEPENDING",     "DESCENDING",  "DISPLAY",
      "DIVIDE",       "DOWN",         "ELSE",          "END",         "END-ADD",
      "END-CALL",     "END-COMPUTE",  "END-DELETE",    "END-DIVIDE",  "END-EVALUATE",
      "END-EXEC",     "END-IF",       "END-MULTIPLY",  "END-PERFORM", "END-READ",
      "END-RETURN",   "END-REWRITE",  "END-SEARCH",    "END-START",   "END-STRING",
      "END-SUBTRACT", "END-UNSTRING", "END-WRITE",     "ENTRY",       "EOP",
      "EQUAL",        "ERROR",        "EVALUATE",      "EXCEPTION",   "EXEC",
      "EXIT",         "EXTEND",       "FALSE",         "FILE",        "FIRST",
      "FOR",          "FROM",         "FUNCTION",      "GIVING",      "GO",
      "GOBACK",       "GREATER",      "HIGH-VALUE",    "HIGH-VALUES", "IF",
      "IN",           "INDEX",        "INITIALIZE",    "INPUT",       "INPUT-OUTPUT",
      "INSPECT",      "INTO",         "INVALID",       "IS",          "KEY",
      "LEADING",      "LENGTH",       "LESS",          "LOW-VALUE",   "LOW-VALUES",
      "MERGE",        "MOVE",         "MULTIPLY",      "NEGATIVE",    "NEXT",
      "NOT",          "NULL",         "NULLS",         "NUMERIC",     "OF",
      "OMITTED",      "ON",           "OPEN",          "OR",          "ORDER",
      "OTHER",        "OUTPUT",       "OVERFLOW",      "PERFORM",     "POINTER",
      "POSITIVE",     "PROCEDURE",    "PROGRAM",       "QUOTE",       "QUOTES",
      "READ",         "RECORD",       "REDEFINES",     "REFERENCE",   "RELEASE",
      "REMAINDER",    "REPLACING",    "RETURN",        "RETURNING",   "REWRITE",
      "ROUNDED",      "RUN",          "SEARCH",        "SECTION",     "SENTENCE",
      "SET",          "SIZE",         "SORT",          "SPACE",       "SPACES",
      "START",        "STOP",         "STRING",        "SUBTRACT",    "TALLYING",
      "TEST",         "THAN",         "THEN",          "THROUGH",     "THRU",
      "TIMES",        "TO",           "TRUE",          "UNTIL",       "UNSTRING",
      "UP",           "UPON",         "USING",         "VALUE",       "VALUES",
      "VARYING",      "WHEN",         "WITH",          "WRITE",       "ZERO",
      "ZEROES",       "ZEROS"};
  return words;
}

std::vector<std::shared_ptr<models::CobolDataItem>> collect_declared_items(
    const models::CobolProgram& program) {
  std::vector<std::shared_ptr<models::CobolDataItem>> items;
  const auto data = program.data_division();
  if (!data) return items;
  for (const auto& [key, section] : data->_sections) {
    if (!section) continue;
    std::vector<std::shared_ptr<models::CobolDataItem>> stack(section->field_model.rbegin(),
                                                              section->field_model.rend());
    while (!stack.empty()) {
      std::shared_ptr<models::CobolDataItem> item = std::move(stack.back());
      stack.pop_back();
      if (!item) continue;
      const auto& children = item->children();
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto child = std::dynamic_pointer_cast<models::CobolDataItem>(*it))
          stack.push_back(std::move(child));
      }
      items.push_back(std::move(item));
    }
  }
  return items;
}

Json UnusedItem::to_dict() const {
  Json j = Json::object();
  j["name"] = name;
  j["level"] = level;
  j["location"] = location ? location->to_dict() : Json(nullptr);
  j["from_copybook"] = from_copybook ? Json(*from_copybook) : Json(nullptr);
  return j;
}

Json UnusedVariableReport::to_dict() const {
  Json items = Json::array();
  for (const UnusedItem& item : unused_items) items.push_back(item.to_dict());
  Json j = Json::object();
  j["program_name"] = program_name;
  j["total_variables"] = total_variables;
  j["unused_count"] = unused_count();
  j["copybook_origin_known"] = copybook_origin_known;
  j["excluded_copybook_items"] = excluded_copybook_items;
  j["unused_items"] = std::move(items);
  return j;
}

UnusedVariableAnalyzer::ReferencedWords UnusedVariableAnalyzer::_referenced_words(
    const models::CobolProgram& program) {
  ReferencedWords words;
  if (const auto division = program.procedure_division())
    add_division_words(*division, words.own, words.own_members, words.own_qualified);
  add_file_control_wholes(program, words.own_members.whole);
  struct Frame {
    const models::CobolProgram* program;
    std::shared_ptr<const std::unordered_set<std::string>> hidden;
  };
  std::vector<Frame> programs;
  const auto none = std::make_shared<const std::unordered_set<std::string>>();
  for (const auto& inner : program.contained_programs) {
    if (inner) programs.push_back({inner.get(), none});
  }
  while (!programs.empty()) {
    const Frame frame = std::move(programs.back());
    programs.pop_back();
    const models::CobolProgram& current = *frame.program;
    // The names this program declares hide the outer items of those names
    // from its own code; from the programs it contains only its GLOBAL ones
    // do (they cannot see the others, so the outer item reaches them).
    auto hidden = std::make_shared<std::unordered_set<std::string>>(*frame.hidden);
    auto hidden_inside = std::make_shared<std::unordered_set<std::string>>(*frame.hidden);
    const auto current_items = collect_declared_items(current);
    for (const auto& item : current_items) {
      const bool global = models::is_global_item(*item);
      auto hide = [&](const std::string& name) {
        const std::string upper_name = support::upper(name);
        hidden->insert(upper_name);
        if (global) hidden_inside->insert(upper_name);
      };
      hide(item->name);
      for (const auto& child : item->children()) {
        if (const auto* condition = dynamic_cast<const models::ConditionNameItem*>(child.get()))
          hide(condition->name);
      }
    }
    std::unordered_set<std::string> own;
    MemberUses members;
    std::vector<models::DataRef> qualified;
    if (const auto division = current.procedure_division())
      add_division_words(*division, own, members, qualified);
    add_file_control_wholes(current, members.whole);
    own.merge(_declaration_references(current));
    for (const std::string& word : own) {
      if (!hidden->count(word)) words.from_contained.insert(word);
    }
    for (auto& ref : qualified) {
      if (!hidden->count(ref.name)) words.qualified_from_contained.push_back(std::move(ref));
    }
    std::optional<NameIndex> current_index;
    std::optional<RecordFiles> current_files;
    for (auto& pair : members.corresponding) {
      const bool from_hidden = hidden->count(pair.first.name) != 0;
      const bool to_hidden = hidden->count(pair.second.name) != 0;
      if (!from_hidden && !to_hidden) {
        words.members_from_contained.corresponding.push_back(std::move(pair));
        continue;
      }
      if (from_hidden == to_hidden) continue;
      // One group is the contained program's own: its members pair with
      // those of the outer group under the same names.
      if (!current_index) {
        current_index.emplace(current_items);
        current_files.emplace(record_files(current));
      }
      const models::DataRef& own_ref = from_hidden ? pair.first : pair.second;
      const models::DataRef& outer_ref = from_hidden ? pair.second : pair.first;
      for (const models::CobolDataItem* own : current_index->data_items(own_ref, *current_files))
        words.members_from_contained.corresponding_with_own.emplace_back(outer_ref, own);
    }
    for (auto& structure : members.host_structures) {
      if (!hidden->count(structure.name))
        words.members_from_contained.host_structures.push_back(std::move(structure));
    }
    for (const std::string& word : members.whole) {
      if (!hidden->count(word)) words.members_from_contained.whole.insert(word);
    }
    for (auto& ref : members.not_whole_qualified) {
      if (!hidden->count(ref.name))
        words.members_from_contained.not_whole_qualified.push_back(std::move(ref));
    }
    for (const auto& inner : current.contained_programs) {
      if (inner) programs.push_back({inner.get(), hidden_inside});
    }
  }
  return words;
}

UnusedVariableReport UnusedVariableAnalyzer::analyze(
    const models::CobolProgram& program, bool include_copybook_variables,
    const std::optional<std::unordered_set<std::string>>& copybook_item_names) const {
  KORVANE_PROFILE_FUNCTION();
  UnusedVariableReport report;
  report.program_name = program.program_name;
  report.copybook_origin_known = copybook_item_names.has_value();

  const auto items = collect_declared_items(program);
  ReferencedWords referenced = _referenced_words(program);
  std::unordered_set<std::string> used = std::move(referenced.own);
  // The report writer reads what the report clauses name, as a statement
  // does, each item whole.
  const ReportReferences report_references = _report_references(program);
  used.insert(report_references.words.begin(), report_references.words.end());
  referenced.own_members.whole.insert(report_references.whole.begin(),
                                      report_references.whole.end());
  // Names the ENVIRONMENT and DATA divisions themselves point at.
  const std::unordered_set<std::string> declared = _declaration_references(program);
  // A contained program sees only GLOBAL items (an item under a GLOBAL
  // record or file is global too), and only where no name of its own hides
  // them.
  // A qualified reference names the items its qualifiers single out (every
  // one of them where they still leave several); one that singles out none
  // counts by its words, as an unqualified one does.
  const RecordFiles files = record_files(program);
  std::vector<const models::CobolDataItem*> qualified_hits;
  const NameIndex index(items);
  auto resolve_qualified = [&](const std::vector<models::DataRef>& refs, bool global_only,
                               std::unordered_set<std::string>& fallback) {
    std::unordered_set<std::string> seen;
    for (const models::DataRef& ref : refs) {
      if (!seen.insert(ref.text()).second) continue;
      bool any = false;
      for (const models::CobolDataItem* item : index.resolve(ref, files)) {
        if (global_only && !models::is_global_item(*item)) continue;
        qualified_hits.push_back(item);
        any = true;
      }
      if (any) continue;
      fallback.insert(ref.name);
      for (const std::string& qualifier : ref.qualifiers) fallback.insert(qualifier);
    }
  };
  resolve_qualified(referenced.own_qualified, false, used);
  resolve_qualified(referenced.qualified_from_contained, true, referenced.from_contained);
  // By a statement, or by the other divisions.
  auto named_in_code = [&](const std::string& upper_name) { return used.count(upper_name) != 0; };
  auto named = [&](const std::string& upper_name) {
    return named_in_code(upper_name) || declared.count(upper_name) != 0;
  };
  auto named_inside = [&](const models::CobolDataItem& item, const std::string& upper_name) {
    return models::is_global_item(item) && referenced.from_contained.count(upper_name) != 0;
  };

  // An item is used by name or through its condition names; then groups
  // take the use of their members (children come after their group, so a
  // backward pass sees every member before its group).
  auto named_whole = [&](const models::CobolDataItem& item, const std::string& upper_name) {
    return referenced.own_members.whole.count(upper_name) != 0 ||
           (models::is_global_item(item) &&
            referenced.members_from_contained.whole.count(upper_name) != 0);
  };
  // A statement naming a group reads or writes every byte of it: the items
  // under it (those redefining one another among them) are used with it, as
  // the values they hold and the layout they give are what the statement
  // moves. A name the other divisions give (REDEFINES, a key, the one
  // record of an FD) keeps only the item itself.
  std::unordered_map<const models::CobolDataItem*, bool> is_used;
  std::unordered_set<const models::CobolDataItem*> used_whole;
  for (const auto& item : items) {
    const std::string upper_name = support::upper(item->name);
    const bool has_name = !item->name.empty();
    bool whole = has_name && named_whole(*item, upper_name);
    bool hit = has_name && (named(upper_name) || named_inside(*item, upper_name));
    for (const auto& child : item->children()) {
      if (whole) break;
      if (const auto* condition = dynamic_cast<const models::ConditionNameItem*>(child.get())) {
        const std::string condition_name = support::upper(condition->name);
        whole = named_whole(*item, condition_name);
        hit = hit || named(condition_name) || named_inside(*item, condition_name);
      }
    }
    // The report writer presents every report item of a group it prints.
    if (report_references.report_items.count(item.get()) != 0) hit = true;
    // A table declares its INDEXED BY indexes: a used index keeps it.
    if (item->occurs_clause)
      for (const std::string& index_name : item->occurs_clause->index_names) {
        const std::string upper_index = support::upper(index_name);
        hit = hit || named(upper_index) || named_inside(*item, upper_index);
      }
    is_used[item.get()] = hit;
    if (whole) used_whole.insert(item.get());
  }
  std::unordered_set<const models::CobolDataItem*> not_whole;
  for (const MemberUses* members : {&referenced.own_members, &referenced.members_from_contained})
    for (const models::DataRef& ref : members->not_whole_qualified)
      for (const models::CobolDataItem* item : index.resolve(ref, files)) not_whole.insert(item);
  for (const models::CobolDataItem* item : qualified_hits) {
    is_used[item] = true;
    if (not_whole.count(item) == 0) used_whole.insert(item);
  }
  // A RENAMES name in code stands for every item it spans. The RENAMES
  // entries nothing names are unused themselves; they follow their record.
  std::unordered_map<const models::CobolDataItem*, std::vector<const models::RenamesItem*>>
      unused_renames;
  std::size_t renames_count = 0;
  if (const auto data = program.data_division()) {
    for (const auto& [key, section] : data->_sections) {
      if (!section) continue;
      const models::CobolDataItem* record = nullptr;
      for (const auto& child : section->children()) {
        if (const auto* item = dynamic_cast<const models::CobolDataItem*>(child.get())) {
          record = item;
          continue;
        }
        const auto* renames = dynamic_cast<const models::RenamesItem*>(child.get());
        if (renames == nullptr || record == nullptr) continue;
        const std::string renames_name = support::upper(renames->name);
        if (!renames->name.empty()) ++renames_count;
        if (!named_in_code(renames_name)) {
          if (!renames->name.empty() && referenced.from_contained.count(renames_name) == 0)
            unused_renames[record].push_back(renames);
          continue;
        }
        for (const models::CobolDataItem* item : renamed_span(*record, *renames)) {
          is_used[item] = true;
          used_whole.insert(item);
        }
      }
    }
  }
  // READ and RETURN fill every record of their file, whatever INTO adds.
  // SORT and MERGE with USING or GIVING read and write whole records: those
  // of the sort file and of each file they name.
  std::unordered_set<std::string> filled_files;
  for (const auto& stmt : program.get_all_statements()) {
    std::optional<std::string> file;
    if (const auto* read = dynamic_cast<const models::statements::IOReadStatement*>(stmt.get()))
      file = read->file_name;
    else if (const auto* ret = dynamic_cast<const models::statements::ReturnStatement*>(stmt.get()))
      file = ret->file_name;
    else if (const auto* collate =
                 dynamic_cast<const models::statements::CollateStatement*>(stmt.get())) {
      for (const auto* files_named : {&collate->using_files, &collate->giving_files})
        for (const std::string& named : *files_named) filled_files.insert(support::upper(named));
      if (!collate->using_files.empty() || !collate->giving_files.empty())
        file = collate->file_name;
    }
    if (file) filled_files.insert(support::upper(*file));
  }
  for (const auto& [record, file] : files) {
    if (filled_files.count(file) == 0) continue;
    is_used[record] = true;
    used_whole.insert(record);
  }
  // Groups come before their members.
  for (const auto& item : items) {
    const auto* parent = dynamic_cast<const models::CobolDataItem*>(item->parent());
    if (parent == nullptr || used_whole.count(parent) == 0) continue;
    is_used[item.get()] = true;
    used_whole.insert(item.get());
  }
  // A contained program reaches only GLOBAL groups.
  auto mark_members = [&](const MemberUses& members, bool global_only) {
    auto reachable = [&](const models::CobolDataItem& item) {
      return !global_only || models::is_global_item(item);
    };
    for (const auto& [from_ref, to_ref] : members.corresponding) {
      for (const models::CobolDataItem* from : index.data_items(from_ref, files)) {
        if (!reachable(*from)) continue;
        for (const models::CobolDataItem* to : index.data_items(to_ref, files)) {
          if (reachable(*to)) mark_corresponding(*from, *to, is_used);
        }
      }
    }
    for (const auto& [outer_ref, own] : members.corresponding_with_own) {
      for (const models::CobolDataItem* outer : index.data_items(outer_ref, files)) {
        if (reachable(*outer)) mark_corresponding(*outer, *own, is_used);
      }
    }
    for (const models::DataRef& ref : members.host_structures) {
      for (const models::CobolDataItem* structure : index.data_items(ref, files)) {
        if (reachable(*structure)) mark_host_structure(*structure, is_used);
      }
    }
  };
  mark_members(referenced.own_members, false);
  mark_members(referenced.members_from_contained, true);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!is_used[it->get()]) continue;
    const auto* parent = dynamic_cast<const models::CobolDataItem*>((*it)->parent());
    if (parent != nullptr && is_used.count(parent) != 0) is_used[parent] = true;
  }

  auto from_copybook_of = [&](const std::string& upper_name) -> std::optional<bool> {
    if (!copybook_item_names) return std::nullopt;
    return copybook_item_names->count(upper_name) != 0;
  };
  auto report_unused = [&](const std::string& name, std::int64_t level,
                           const std::optional<korvane::SourceLocation>& location,
                           std::optional<bool> from_copybook) {
    if (!include_copybook_variables && from_copybook.value_or(false)) {
      ++report.excluded_copybook_items;
      return;
    }
    report.unused_items.push_back(UnusedItem{name, level, location, from_copybook});
  };
  // A RENAMES entry comes from the copybook its record comes from.
  auto report_renames_of = [&](const models::CobolDataItem* record) {
    if (record == nullptr) return;
    const auto found = unused_renames.find(record);
    if (found == unused_renames.end()) return;
    for (const models::RenamesItem* renames : found->second)
      report_unused(renames->name, renames->level, renames->location,
                    from_copybook_of(support::upper(record->name)));
  };
  const models::CobolDataItem* record = nullptr;
  for (const auto& item : items) {
    if (dynamic_cast<const models::CobolDataItem*>(item->parent()) == nullptr) {
      report_renames_of(record);
      record = item.get();
    }
    const std::string upper_name = support::upper(item->name);
    if (item->is_filler || item->name.empty() || upper_name == "FILLER") continue;
    // The length and data fields the SQL coprocessor declares under a SQL
    // TYPE IS item are not the program's to remove: the item stands for
    // them.
    if (item->coprocessor_member) continue;
    ++report.total_variables;
    if (is_used[item.get()]) continue;
    report_unused(item->name, item->level, item->location, from_copybook_of(upper_name));
  }
  report_renames_of(record);
  report.total_variables += renames_count;
  return report;
}

}  // namespace korvane::analysis
