// The Language Environment inventory: FUNCTION references and service CALLs.

#include "korvane/analysis/runtime_services.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "korvane/models/statements/call.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

using dialects::IBMEnterpriseCobol;
using models::statements::CallStatement;
using models::statements::CobolStatement;

namespace {

// Plain range tests keep the scanner independent of the locale and of the sign of char: a byte
// outside ASCII is no letter, where std::isalpha would need a cast to unsigned char first.
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
// The hyphen and the underscore join a word here, so a FUNCTION that follows either of them is the
// tail of a longer name and starts no reference.
bool word_char(char c) { return ascii_letter(c) || ascii_digit(c) || c == '-' || c == '_'; }
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// An absent location becomes an explicit null, so the "location" key stands in every record's
// form.
Json location_form(const std::optional<SourceLocation>& location) {
  return location ? location->to_dict() : Json(nullptr);
}

// The size test keeps a lone quote from serving as its own opening and closing mark.
bool quoted_literal(std::string_view text) {
  return text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
         text.back() == text.front();
}

// A std::set already iterates in ascending order without repeats, so the copy into a vector gives
// a stable list for output.
std::vector<std::string> sorted_distinct(std::set<std::string> names) {
  return {names.begin(), names.end()};
}

}  // namespace

// --- tables ------------------------------------------------------------------------------

const dialects::WordSet& _IBM_INTRINSIC_FUNCTIONS() {
  // The table is built on the first call and lives until the program ends, so callers may keep the
  // reference. Initialising a local static is also thread-safe.
  static const dialects::WordSet table = IBMEnterpriseCobol::IBM_INTRINSIC_FUNCTIONS();
  return table;
}

const dialects::WordSet& _IBM_LE_SERVICES() {
  static const dialects::WordSet table = IBMEnterpriseCobol::IBM_LE_CALLABLE_SERVICES();
  return table;
}

// Kept as an ordered list of (service, category) pairs, which _check_le_service_call searches from
// the front.
const dialects::OrderedTable& _LE_SERVICE_CATEGORY() {
  static const dialects::OrderedTable table = IBMEnterpriseCobol::IBM_LE_SERVICE_CATEGORIES();
  return table;
}

// Scans once from left to right and returns the word after each FUNCTION keyword, in text order,
// with repeats and with the spelling as written. Folding case and counting repeats are left to
// _check_intrinsic_functions.
std::vector<std::string> _find_function_names(std::string_view text) {
  static constexpr std::string_view kWord = "FUNCTION";
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      // A literal runs to its closing quote (a doubled quote reopens it on
      // the next turn); an unclosed one runs to the end.
      const std::size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    // Looks one character back, so MY-FUNCTION TOTAL yields nothing, while the FUNCTION in
    // (FUNCTION ABS(X)) counts.
    const bool starts_word = i == 0 || !word_char(text[i - 1]);
    // The length test must come before the index: it guarantees a character behind the keyword for
    // blank() to read. A FUNCTION that ends the text has no name and is passed over.
    if (!starts_word || i + kWord.size() >= text.size() ||
        !support::iequals_ascii(text.substr(i, kWord.size()), kWord) ||
        !blank(text[i + kWord.size()])) {
      ++i;
      continue;
    }
    std::size_t name = i + kWord.size();
    while (name < text.size() && blank(text[name])) ++name;
    // No letter follows, so there is no name. The scan resumes on the character found, not behind
    // it: in FUNCTION 'X' the quote is then seen by the literal branch, which skips the whole
    // literal.
    if (name >= text.size() || !ascii_letter(text[name])) {
      i = name;
      continue;
    }
    std::size_t end = name + 1;
    while (end < text.size() &&
           (ascii_letter(text[end]) || ascii_digit(text[end]) || text[end] == '-')) {
      ++end;
    }
    names.emplace_back(text.substr(name, end - name));
    // Resuming right behind the name, not behind its arguments, finds nested references: FUNCTION
    // MAX(FUNCTION ABS(X) 1) gives MAX, then ABS.
    i = end;
  }
  return names;
}

// --- records ----------------------------------------------------------------------------------

Json LEFunctionUsage::to_dict() const {
  Json form = Json::object();
  form["function_name"] = function_name;
  form["is_ibm_function"] = is_ibm_function;
  form["statement_type"] = statement_type;
  form["context_text"] = context_text ? Json(*context_text) : Json(nullptr);
  form["location"] = location_form(location);
  return form;
}

Json LEServiceCall::to_dict() const {
  Json form = Json::object();
  form["service_name"] = service_name;
  form["is_known_service"] = is_known_service;
  form["is_dynamic"] = is_dynamic;
  form["using_params"] = using_params;
  form["category"] = category;
  form["location"] = location_form(location);
  return form;
}

// The analyzer stores names in upper case, so one function written in two spellings is listed
// once.
std::vector<std::string> LEAnalysisResult::unique_functions() const {
  std::set<std::string> names;
  for (const auto& usage : intrinsic_usages) names.insert(usage.function_name);
  return sorted_distinct(std::move(names));
}

std::vector<std::string> LEAnalysisResult::unique_services() const {
  std::set<std::string> names;
  for (const auto& call : le_service_calls) names.insert(call.service_name);
  return sorted_distinct(std::move(names));
}

std::set<std::string> LEAnalysisResult::service_categories() const {
  std::set<std::string> categories;
  for (const auto& call : le_service_calls) categories.insert(call.category);
  return categories;
}

Json LEAnalysisResult::to_dict() const {
  Json form = Json::object();
  form["uses_intrinsic_functions"] = uses_intrinsic_functions();
  form["uses_language_environment"] = uses_language_environment();
  form["unique_functions"] = unique_functions();
  form["unique_services"] = unique_services();
  form["service_categories"] = sorted_distinct(service_categories());
  Json usages = Json::array();
  for (const auto& usage : intrinsic_usages) usages.push_back(usage.to_dict());
  form["intrinsic_usages"] = std::move(usages);
  Json calls = Json::array();
  for (const auto& call : le_service_calls) calls.push_back(call.to_dict());
  form["le_service_calls"] = std::move(calls);
  return form;
}

// --- helpers -----------------------------------------------------------------------------------

bool _is_le_service(std::string_view name) {
  // The lookup folds the name to upper case, so callers may pass any spelling.
  return _IBM_LE_SERVICES().count(support::upper(name)) > 0;
}

// rfind with position 0 can match only at the start, which makes it a prefix test that does not
// search the rest of the name.
bool _is_cee_prefixed(std::string_view name) { return support::upper(name).rfind("CEE", 0) == 0; }

namespace {

// The type test comes first because get<std::string> throws on a value that is not a string.
bool is_function_word(const Json& v) {
  return v.is_string() && support::iequals_ascii(v.get<std::string>(), "FUNCTION");
}

// The texts of one statement's own form, in the order of its keys: every
// operand, expression and condition leaf, WHEN selector and DISPLAY item.
// Nested statements (IF and WHEN arms, inline PERFORM bodies, handlers)
// are statements of their own and are left out. A list whose items split
// a FUNCTION reference apart (DISPLAY items) is read as one text.
void collect_texts(const Json& value, bool root, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    // Joining needs every item to be a string. The items FUNCTION, UPPER-CASE and (X) become
    // "FUNCTION UPPER-CASE (X)"; read one by one, none of them would hold both the keyword and its
    // name.
    const bool split_reference =
        std::any_of(value.begin(), value.end(), is_function_word) &&
        std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
    if (split_reference) {
      std::string joined;
      for (const Json& v : value) {
        // The single blank between items is also the blank _find_function_names demands behind the
        // keyword.
        if (!joined.empty()) joined += ' ';
        joined += v.get<std::string>();
      }
      out.push_back(std::move(joined));
      return;
    }
    for (const Json& v : value) collect_texts(v, false, out);
  } else if (value.is_object()) {
    // Only the outermost call passes root as true. Without that exception a statement's own form
    // would be taken for a nested one and yield no texts.
    if (!root && value.contains("node_type") && value["node_type"] == "Statement") return;
    for (const auto& [key, v] : value.items()) {
      // These keys describe the node, not its operands; a string below them would otherwise be
      // collected as operand text.
      if (key == "location" || key == "metadata" || key == "node_type" || key == "statement_type") {
        continue;
      }
      collect_texts(v, false, out);
    }
  }
}

}  // namespace

// Keeps the first of equal texts in walk order, which decides the context_text a usage later
// reports.
std::vector<std::string> _collect_text_fields(const CobolStatement& statement) {
  std::vector<std::string> all;
  collect_texts(statement.to_dict(), true, all);
  std::vector<std::string> texts;
  for (auto& text : all) {
    // A text that is one quoted literal is data, so a FUNCTION inside it is no reference.
    if (text.empty() || quoted_literal(text)) continue;
    if (std::find(texts.begin(), texts.end(), text) != texts.end()) continue;
    texts.push_back(std::move(text));
  }
  return texts;
}

// --- analyzer ------------------------------------------------------------------------------------

LEAnalysisResult LanguageEnvironmentAnalyzer::analyze(const models::CobolProgram& program) const {
  LEAnalysisResult result;
  // Both checks see every statement, so one CALL can add a service record and function usages as
  // well.
  for (const auto& statement : program.get_all_statements()) {
    _check_intrinsic_functions(*statement, result);
    _check_le_service_call(*statement, result);
  }
  return result;
}

void LanguageEnvironmentAnalyzer::_check_intrinsic_functions(const CobolStatement& statement,
                                                             LEAnalysisResult& result) const {
  // The same reference can stand in several texts of one form (an operand
  // and the condition leaf built from it): each name counts as often as the
  // text naming it most often does, found in the first such text.
  std::map<std::string, std::size_t> counted;
  for (const auto& text : _collect_text_fields(statement)) {
    std::map<std::string, std::size_t> here;
    for (const auto& name : _find_function_names(text)) {
      const std::string upper = support::upper(name);
      // `here` restarts with each text, while `counted` lasts for the statement. With "FUNCTION
      // ABS(A) + FUNCTION ABS(B)" followed by "FUNCTION ABS(A)", the first text raises counted to
      // 2 and adds two usages; the second reaches only 1, which is not above 2, and adds none.
      if (++here[upper] <= counted[upper]) continue;
      ++counted[upper];
      LEFunctionUsage usage;
      usage.function_name = upper;
      // A name missing from the table is still recorded, with the flag false.
      usage.is_ibm_function = _IBM_INTRINSIC_FUNCTIONS().count(usage.function_name) > 0;
      usage.statement_type = statement.statement_type;
      usage.context_text = text;
      usage.location = statement.location;
      result.intrinsic_usages.push_back(std::move(usage));
    }
  }
}

void LanguageEnvironmentAnalyzer::_check_le_service_call(const CobolStatement& statement,
                                                         LEAnalysisResult& result) const {
  if (statement.statement_type != "CALL") return;
  const auto* call = dynamic_cast<const CallStatement*>(&statement);
  // The type text alone does not prove the class; a statement labelled CALL that is no
  // CallStatement is left out.
  if (call == nullptr) return;
  auto service_name = [](std::string_view value) {
    // A literal target such as 'ceeday' is compared as CEEDAY.
    return support::upper(support::strip_chars(value, "\"'"));
  };
  std::vector<std::string> candidates;
  auto consider = [&](std::string_view value) {
    if (value.empty()) return;
    std::string name = service_name(value);
    // The prefix test keeps CEE names the service table does not hold; CALLs to other programs
    // drop out here.
    if (!_is_le_service(name) && !_is_cee_prefixed(name)) return;
    if (std::find(candidates.begin(), candidates.end(), name) == candidates.end()) {
      candidates.push_back(std::move(name));
    }
  };
  // A dynamic CALL may have several possible targets, and each distinct one that qualifies gets a
  // record of its own. A static CALL gives one record at most.
  if (call->is_dynamic()) {
    for (const auto& value : call->possible_values()) consider(value);
  } else {
    if (!call->called_program || call->called_program->empty()) return;
    consider(*call->called_program);
  }
  // The arguments belong to the CALL, not to a target, so every candidate's record carries the
  // same list.
  std::vector<std::string> params;
  for (const auto& parameter : call->using_parameters) params.push_back(parameter.name);
  for (const auto& name : candidates) {
    LEServiceCall record;
    record.service_name = name;
    // False marks a name that was kept for its CEE prefix alone.
    record.is_known_service = _is_le_service(name);
    record.is_dynamic = call->is_dynamic();
    record.using_params = params;
    record.location = call->location;
    // The first matching pair wins; a service without a pair keeps the record's default category.
    for (const auto& [service, category] : _LE_SERVICE_CATEGORY()) {
      if (service == name) {
        record.category = category;
        break;
      }
    }
    result.le_service_calls.push_back(std::move(record));
  }
}

}  // namespace korvane::analysis
