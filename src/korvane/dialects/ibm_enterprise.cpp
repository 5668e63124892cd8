// IBM Enterprise COBOL dialect: vocabulary, data items and EXEC-block nodes.

#include "korvane/dialects/ibm_enterprise.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>

#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/literals.hpp"

namespace korvane::dialects {

namespace {

// IBMEnterpriseCobol's constructor copies these names into supported_features, and
// get_dialect_info lists that set. A feature added here therefore appears in the dialect info of
// each new dialect object with no further change.
const char* const kFeatures[] = {"comp_3_packed_decimal",
                                 "exec_sql",
                                 "exec_cics",
                                 "exec_ims",
                                 "ibm_intrinsic_functions",
                                 "le_callable_services",
                                 "pointer_data_types",
                                 "object_oriented_cobol",
                                 "zos_file_handling"};

// Only the looked-up text is folded to upper case, so "comp-3" finds "COMP-3". The tables must
// hold their words in upper case, since an entry with a small letter could not be matched.
bool in(const WordSet& table, std::string_view text) {
  return table.find(support::upper(text)) != table.end();
}

// Starting from Json::array() keeps an empty list an array. CURRENT-DATE takes no parameters and
// relies on this to report an empty list.
Json text_list(std::initializer_list<const char*> items) {
  Json list = Json::array();
  for (const char* item : items) list.push_back(item);
  return list;
}

// The range from tab to carriage return takes in line feed, vertical tab and form feed, so block
// text spread over several lines splits like text on one line. Plain comparisons keep the answer
// independent of the locale and need no cast for negative char values.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Answers text.size() when nothing but blanks remains, so a caller has to compare the result with
// the size before it indexes the text.
std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// Index just past the group whose "(" is at `open`: nested groups and quoted
// literals belong to it. The text's end when it never closes.
std::size_t group_end(std::string_view text, std::size_t open) {
  // Counts the groups now open. For "(A(1))" it goes to 1 at index 0, 2 at index 2, back to 1 at
  // index 4 and to 0 at index 5, so the answer is 6.
  int depth = 0;
  for (std::size_t i = open; i < text.size();) {
    const char c = text[i];
    // A literal is jumped over whole, so a parenthesis inside it does not change the depth: the
    // group in "(')')" ends at its last character, not inside the quotes. The loop moves on only
    // if quoted_literal_end answers an index past `i`.
    if (c == '\'' || c == '"') {
      i = quoted_literal_end(text, i);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i + 1;
    ++i;
  }
  // A group that never closes takes the rest of the text. The caller can't tell this from a closed
  // group by the index alone, and so looks at the character before it.
  return text.size();
}

// Splits the block text into its command word and NAME(value) options. A
// value in parentheses is one value whatever blanks, nested parentheses or
// literals it holds, and blanks may stand between a name and its "(".
template <class Node>
void fill_command_node(Node& node, std::string_view text) {
  // The first word becomes the command and each later one an option. "LINK PROGRAM('P1') NOHANDLE"
  // gives the command LINK, then PROGRAM with the value 'P1', quotes included, then NOHANDLE with
  // no value passed. Blank text calls neither setter, so the node keeps its initial state.
  bool command = true;
  for (std::size_t i = skip_blanks(text, 0); i < text.size();) {
    // A word ends at a blank or "(", except inside a literal, which is taken whole. Where the text
    // stands at "(" already, the word is empty and `end` stays at `i`; the loop still advances,
    // because the group branch below then moves past that parenthesis.
    std::size_t end = i;
    while (end < text.size() && !is_blank(text[end]) && text[end] != '(') {
      end = (text[end] == '\'' || text[end] == '"') ? quoted_literal_end(text, end) : end + 1;
    }
    const std::string_view name = text.substr(i, end - i);
    i = skip_blanks(text, end);
    // The command is stored without a look at what follows it. `i` already stands on the next
    // non-blank character, so the next round starts there.
    if (command) {
      node.set_command(name);
      command = false;
      continue;
    }
    // The size test has to come first: after the last word `i` equals text.size() and there is no
    // character to read.
    if (i >= text.size() || text[i] != '(') {
      node.add_option(name);
      continue;
    }
    const std::size_t close = group_end(text, i);
    // Leaves the closing parenthesis out of the value. "(ABC)" gives close = i + 5 and inner_end =
    // i + 4, so the value is ABC; an unclosed "(ABC" has C as its last character, keeps inner_end
    // = close and gives ABC too. For a lone "(" at the end of the text close is i + 1, and the
    // length below comes out as 0 rather than wrapping round.
    const std::size_t inner_end = (close > i + 1 && text[close - 1] == ')') ? close - 1 : close;
    node.add_option(name, std::string(text.substr(i + 1, inner_end - i - 1)));
    i = skip_blanks(text, close);
  }
}

}  // namespace

// The names go into a set held by the object, unlike the word tables below, which are shared by
// all callers. Changing one dialect object's features leaves kFeatures as it is.
IBMEnterpriseCobol::IBMEnterpriseCobol() {
  for (const char* feature : kFeatures) supported_features.insert(feature);
}

// The set is built on the first call and then lives as long as the program, so callers may keep
// the reference. C++ makes the initialisation of a local static thread-safe. The other tables in
// this class are built the same way.
const WordSet& IBMEnterpriseCobol::IBM_RESERVED_WORDS() {
  static const WordSet words = {"COMP-3",
                                "COMP-4",
                                "COMP-5",
                                "PACKED-DECIMAL",
                                "BINARY",
                                "POINTER",
                                "PROCEDURE-POINTER",
                                "FUNCTION-POINTER",
                                "OBJECT",
                                "REFERENCE",
                                "EXEC",
                                "SQL",
                                "CICS",
                                "END-EXEC",
                                "SQLCA",
                                "SQLDA",
                                "DFHCOMMAREA",
                                "DFHEIBLK",
                                "CBL",
                                "PROCESS"};
  return words;
}

// Membership here says only that the name is known. get_intrinsic_function_signature describes
// five of these functions and answers nothing for the others.
const WordSet& IBMEnterpriseCobol::IBM_INTRINSIC_FUNCTIONS() {
  // Every intrinsic function the compiler reads, not only the COBOL 85 set:
  // programs call TRIM, NUMVAL-F, FORMATTED-DATETIME and the like.
  static const WordSet names = {"ABS",
                                "ACOS",
                                "ANNUITY",
                                "ASIN",
                                "ATAN",
                                "BIT-OF",
                                "BIT-TO-CHAR",
                                "BYTE-LENGTH",
                                "CHAR",
                                "COMBINED-DATETIME",
                                "COS",
                                "CURRENT-DATE",
                                "DATE-OF-INTEGER",
                                "DATE-TO-YYYYMMDD",
                                "DAY-OF-INTEGER",
                                "DAY-TO-YYYYDDD",
                                "DISPLAY-OF",
                                "E",
                                "EXP",
                                "EXP10",
                                "FACTORIAL",
                                "FORMATTED-CURRENT-DATE",
                                "FORMATTED-DATE",
                                "FORMATTED-DATETIME",
                                "FORMATTED-TIME",
                                "HEX-OF",
                                "HEX-TO-CHAR",
                                "INTEGER",
                                "INTEGER-OF-DATE",
                                "INTEGER-OF-DAY",
                                "INTEGER-OF-FORMATTED-DATE",
                                "INTEGER-PART",
                                "LENGTH",
                                "LOG",
                                "LOG10",
                                "LOWER-CASE",
                                "MAX",
                                "MEAN",
                                "MEDIAN",
                                "MIDRANGE",
                                "MIN",
                                "MOD",
                                "NATIONAL-OF",
                                "NUMVAL",
                                "NUMVAL-C",
                                "NUMVAL-F",
                                "ORD",
                                "ORD-MAX",
                                "ORD-MIN",
                                "PI",
                                "PRESENT-VALUE",
                                "RANDOM",
                                "RANGE",
                                "REM",
                                "REVERSE",
                                "SECONDS-FROM-FORMATTED-TIME",
                                "SECONDS-PAST-MIDNIGHT",
                                "SIGN",
                                "SIN",
                                "SQRT",
                                "STANDARD-DEVIATION",
                                "SUM",
                                "TAN",
                                "TEST-DATE-YYYYMMDD",
                                "TEST-DAY-YYYYDDD",
                                "TEST-FORMATTED-DATETIME",
                                "TEST-NUMVAL",
                                "TEST-NUMVAL-C",
                                "TEST-NUMVAL-F",
                                "TRIM",
                                "ULENGTH",
                                "UPOS",
                                "UPPER-CASE",
                                "USUBSTR",
                                "USUPPLEMENTARY",
                                "UUID4",
                                "UVALID",
                                "UWIDTH",
                                "VARIANCE",
                                "WHEN-COMPILED",
                                "YEAR-TO-YYYY"};
  return names;
}

// A command of several words is found by its first: HANDLE stands for HANDLE CONDITION and HANDLE
// ABEND. parse_exec_cics does not consult this set, so a statement whose command is missing here
// still gets its node.
const WordSet& IBMEnterpriseCobol::CICS_COMMANDS() {
  // The first words of the commands the translator reads.
  static const WordSet commands = {
      "RECEIVE",    "SEND",       "RETURN",      "XCTL",       "LINK",        "LOAD",
      "RELEASE",    "GETMAIN",    "FREEMAIN",    "READ",       "WRITE",       "REWRITE",
      "DELETE",     "UNLOCK",     "STARTBR",     "READNEXT",   "READPREV",    "RESETBR",
      "ENDBR",      "PUSH",       "POP",         "PUT",        "GET",         "PURGE",
      "RETRIEVE",   "START",      "CANCEL",      "SUSPEND",    "RESUME",      "DELAY",
      "ASKTIME",    "FORMATTIME", "CONVERTTIME", "ENTER",      "HANDLE",      "IGNORE",
      "NOHANDLE",   "ABEND",      "ADDRESS",     "ALLOCATE",   "ASSIGN",      "BIF",
      "CHANGE",     "CONNECT",    "CONVERSE",    "DEFINE",     "DELETEQ",     "DEQ",
      "DOCUMENT",   "DUMP",       "ENDBROWSE",   "ENQ",        "EXTRACT",     "FREE",
      "GETNEXT",    "INQUIRE",    "ISSUE",       "JOURNAL",    "MONITOR",     "MOVE",
      "POST",       "QUERY",      "READQ",       "SET",        "SIGNOFF",     "SIGNON",
      "SPOOLCLOSE", "SPOOLOPEN",  "SPOOLREAD",   "SPOOLWRITE", "STARTBROWSE", "SYNCPOINT",
      "TRACE",      "VERIFY",     "WAIT",        "WAITCICS",   "WEB",         "WRITEQ"};
  return commands;
}

// The one place where a service is tied to its category. IBM_LE_CALLABLE_SERVICES takes its names
// from here and le_service_category scans the rows, so a new service needs just one entry in
// `groups` to be known to both.
const OrderedTable& IBMEnterpriseCobol::IBM_LE_SERVICE_CATEGORIES() {
  static const OrderedTable categories = [] {
    OrderedTable table;
    const std::vector<std::pair<const char*, std::vector<const char*>>> groups = {
        {"datetime",
         {"CEEDATM", "CEEDATE", "CEETIME", "CEEGMT", "CEELOCT", "CEESECS", "CEEFMTDT", "CEEDTTM",
          "CEEDYWK", "CEEGMTO", "CEEGMTCO", "CEEFMTVF", "CEEDAYS"}},
        {"storage", {"CEEGTST", "CEEFRMST", "CEECREH", "CEEDSHP", "CEECRHP", "CEEGSS", "CEESST"}},
        {"string", {"CEEZLNG", "CEEGLS", "CEESG", "CEESQ", "CEECZST"}},
        {"condition",
         {"CEEHDLR", "CEETREC", "CEEHOOK", "CEEMRCR", "CEENDUC", "CEERADR", "CEESGL", "CEEDUMP",
          "CEEABND", "CEE3ABD"}},
        // CEERAN0 (uniform random numbers) stands with CEEGPID among the
        // general services.
        {"environment", {"CEENVST", "CEEENV", "CEEGPID", "CEEGPIL", "CEEGMEM", "CEERAN0"}},
        {"runtime", {"CEETERM", "CEEBINIT", "CEEPCMD", "CEEMSG", "CEEGLOB"}},
        {"ims", {"CEETDLI"}},
    };
    // Flattens the groups into (service, category) rows in the order written above. A service
    // listed under two categories would give two rows, and le_service_category would answer the
    // earlier one.
    for (const auto& [category, services] : groups) {
      for (const char* service : services) table.emplace_back(service, category);
    }
    return table;
  }();
  return categories;
}

// Derived from the category table instead of being listed again, so a name is a callable service
// exactly when it has a category.
const WordSet& IBMEnterpriseCobol::IBM_LE_CALLABLE_SERVICES() {
  static const WordSet services = [] {
    WordSet set;
    for (const auto& [service, category] : IBM_LE_SERVICE_CATEGORIES()) set.insert(service);
    return set;
  }();
  return services;
}

// Details for some of the services only, keyed by upper-case name. The category is written out
// again here, so moving a service to another group in IBM_LE_SERVICE_CATEGORIES means changing its
// entry here as well.
const Json& IBMEnterpriseCobol::IBM_LE_SERVICE_INFO() {
  static const Json info = [] {
    Json table = Json::object();
    // Builds one entry and files it under the service name. Adding the same service twice would
    // replace the first entry, not keep both.
    auto add = [&table](const char* service, const char* category, const char* description,
                        std::initializer_list<const char*> parameters) {
      Json entry = Json::object();
      entry["category"] = category;
      entry["description"] = description;
      entry["parameters"] = text_list(parameters);
      table[service] = std::move(entry);
    };
    add("CEEDATM", "datetime", "Convert Lilian date to character date and time",
        {"seconds", "picture-string", "output-string", "fc"});
    add("CEEGMT", "datetime", "Get current Greenwich Mean Time", {"seconds", "fc"});
    add("CEELOCT", "datetime", "Get current local time", {"seconds", "gregorian-date", "fc"});
    add("CEESECS", "datetime", "Convert date/time to Lilian seconds",
        {"input-string", "picture-string", "seconds", "fc"});
    add("CEEFMTDT", "datetime", "Format date/time",
        {"seconds", "picture-string", "output-string", "fc"});
    add("CEEDYWK", "datetime", "Calculate day of week from Lilian date",
        {"lilian-date", "day-of-week", "fc"});
    add("CEEGTST", "storage", "Get heap storage", {"heap-id", "size", "pointer", "fc"});
    add("CEEFRMST", "storage", "Free heap storage", {"pointer", "fc"});
    add("CEEHDLR", "condition", "Register a condition handler", {"handler-routine", "token", "fc"});
    add("CEETREC", "condition", "Remove a condition handler", {"token", "fc"});
    add("CEETERM", "runtime", "Terminate the run unit", {"termination-code"});
    add("CEETDLI", "ims", "IMS DL/I call through Language Environment",
        {"func-code", "pcb", "io-area", "ssa..."});
    return table;
  }();
  return info;
}

// Besides answering is_ims_command, this set decides whether ExecIMSStatement::set_command fills
// ims_call_type. Adding or removing a word changes the nodes parse_exec_ims produces.
const WordSet& IBMEnterpriseCobol::IMS_COMMANDS() {
  // The DL/I calls, the hold forms of the get calls and the system services.
  static const WordSet commands = {
      "GU",   "GN",   "GNP",  "ISRT", "REPL", "DLET", "CHKP", "ROLLB", "TERM", "ENQUEUE", "DEQUEUE",
      "PURG", "XRST", "XDLT", "XRPL", "GHU",  "GHN",  "GHNP", "ROLB",  "ROLL", "ROLS",    "SYNC",
      "SETS", "SETU", "LOG",  "STAT", "INIT", "INQY", "CHNG", "CMD",   "GCMD", "AUTH",    "DEQ",
      "FLD",  "POS",  "SNAP", "ICAL", "GSCD", "GMSG", "ICMD", "RCMD",  "APSB", "DPSB"};
  return commands;
}

// False means only that the word is not in the IBM table above. A general COBOL verb such as MOVE
// is not listed there, so this is no complete test for reserved words.
bool IBMEnterpriseCobol::is_reserved_word(std::string_view word) {
  return in(IBM_RESERVED_WORDS(), word);
}
bool IBMEnterpriseCobol::is_intrinsic_function(std::string_view function_name) {
  return in(IBM_INTRINSIC_FUNCTIONS(), function_name);
}
bool IBMEnterpriseCobol::is_cics_command(std::string_view command) {
  return in(CICS_COMMANDS(), command);
}
bool IBMEnterpriseCobol::is_ims_command(std::string_view command) {
  return in(IMS_COMMANDS(), command);
}
// True for any service with a category, even one without details: CEEDATE is accepted here while
// get_le_service_info answers null for it.
bool IBMEnterpriseCobol::is_le_callable_service(std::string_view name) {
  return in(IBM_LE_CALLABLE_SERVICES(), name);
}

// The pointer leads into the static table, so it stays valid for the life of the program and the
// caller must not delete it. Null means there are no details, which also happens for services that
// is_le_callable_service accepts.
const Json* IBMEnterpriseCobol::get_le_service_info(std::string_view name) {
  const Json& table = IBM_LE_SERVICE_INFO();
  auto it = table.find(support::upper(name));
  return it == table.end() ? nullptr : &*it;
}

// Folds the name once, then walks the rows until one matches. The table is kept in written order
// rather than keyed by name, so a lookup costs a scan of all rows at worst, which is the case for
// an unknown name.
std::optional<std::string> IBMEnterpriseCobol::le_service_category(std::string_view name) {
  const std::string key = support::upper(name);
  for (const auto& [service, category] : IBM_LE_SERVICE_CATEGORIES()) {
    if (service == key) return category;
  }
  return std::nullopt;
}

// An empty answer does not mean that the function is unknown: TRIM passes is_intrinsic_function
// but has no signature here. Callers should test the two separately.
std::optional<Json> IBMEnterpriseCobol::get_intrinsic_function_signature(
    std::string_view function_name) {
  // The "length" member is left out, not set to null, when no fixed length is given, so a reader
  // must check that it is there.
  auto signature = [](const char* return_type, std::optional<int> length,
                      std::initializer_list<const char*> parameters, const char* description) {
    Json entry = Json::object();
    entry["return_type"] = return_type;
    if (length) entry["length"] = *length;
    entry["parameters"] = text_list(parameters);
    entry["description"] = description;
    return entry;
  };
  const std::string key = support::upper(function_name);
  if (key == "CURRENT-DATE") {
    // The fixed length is 8 characters of date, 8 of time down to hundredths of a second and 5 of
    // offset from Greenwich, 21 in all.
    return signature("alphanumeric", 21, {}, "Returns current date and time");
  }
  if (key == "LENGTH") {
    return signature("numeric", std::nullopt, {"string"}, "Returns length of string argument");
  }
  if (key == "NUMVAL") {
    return signature("numeric", std::nullopt, {"alphanumeric"}, "Convert alphanumeric to numeric");
  }
  if (key == "UPPER-CASE") {
    return signature("alphanumeric", std::nullopt, {"alphanumeric"}, "Convert to uppercase");
  }
  if (key == "LOWER-CASE") {
    return signature("alphanumeric", std::nullopt, {"alphanumeric"}, "Convert to lowercase");
  }
  return std::nullopt;
}

// Reports the size of each vocabulary, not its words. The features come from this object's
// supported_features rather than from kFeatures, so changes made to the set after construction
// show up. The first call also builds any table not used before.
Json IBMEnterpriseCobol::get_dialect_info() const {
  Json info = Json::object();
  info["name"] = "IBM Enterprise COBOL";
  info["version"] = "6.4";
  info["platform"] = "z/OS";
  Json features = Json::array();
  for (const auto& feature : supported_features) features.push_back(feature);
  info["features"] = std::move(features);
  info["reserved_words"] = IBM_RESERVED_WORDS().size();
  info["intrinsic_functions"] = IBM_INTRINSIC_FUNCTIONS().size();
  info["cics_commands"] = CICS_COMMANDS().size();
  info["ims_commands"] = IMS_COMMANDS().size();
  info["le_callable_services"] = IBM_LE_CALLABLE_SERVICES().size();
  return info;
}

// --- operations ----------------------------------------------------------------------

std::vector<std::string> IBMEnterpriseCobol::validate_data_item(
    const models::CobolDataItem& data_item) const {
  // Findings are collected, not thrown, and an item with nothing to report gives an empty list.
  // The packed-decimal and level 77 checks are independent, so one item can get a warning from
  // each.
  std::vector<std::string> warnings;
  // Packed decimal under any of its names (COMP-3, COMPUTATIONAL-3,
  // PACKED-DECIMAL), in any letter case.
  if (models::classify_usage(data_item.usage) == models::UsageKind::Packed) {
    // A missing picture has to be ruled out before the else branch reads its pattern. An item
    // therefore gets at most one of these two warnings.
    if (!data_item.picture_clause) {
      warnings.emplace_back("COMP-3 items should have PICTURE clause");
    } else if (models::picture_category(data_item.picture_clause->pattern) !=
               models::PictureCategory::Numeric) {
      warnings.emplace_back("COMP-3 items should have numeric PICTURE");
    }
  }
  // A section is a 77 item's proper home; only a data item above it is wrong.
  if (data_item.level == 77 &&
      dynamic_cast<const models::CobolDataItem*>(data_item.parent()) != nullptr) {
    // The dynamic_cast gives null both for an item without a parent and for a parent that is no
    // data item, such as a section, so neither case gets here.
    warnings.emplace_back("Level 77 items must be independent");
  }
  return warnings;
}

// Builds a level 1 item with its picture and packed usage both set. The picture is taken as given:
// a non-numeric one raises no error here and is reported when the item is passed to
// validate_data_item.
std::shared_ptr<IBMDataItem> IBMEnterpriseCobol::create_comp3_data_item(
    const std::string& name, const std::string& picture,
    std::optional<SourceLocation> location) const {
  auto item = korvane::make_node<IBMDataItem>(name, 1, location);
  item->set_picture_clause(korvane::make_node<models::PictureClause>(picture, location));
  item->set_ibm_usage(IBMDataType::COMP_3);
  return item;
}

// Nothing here parses SQL grammar. set_sql_text stores the text and sorts the statement by its
// first word, then the loop picks out the names marked with a colon. In "WHERE ID = :CUST-ID" it
// finds CUST-ID.
std::shared_ptr<ExecSQLStatement> IBMEnterpriseCobol::parse_exec_sql(
    std::string_view sql_text, std::optional<SourceLocation> location) const {
  auto node = korvane::make_node<ExecSQLStatement>(location);
  node->set_sql_text(sql_text);
  // ":" then a letter, then letters, digits and hyphens.
  for (std::size_t i = 0; i + 1 < sql_text.size(); ++i) {
    // The loop's `i + 1 < size` bound is what makes reading the next character valid; written as
    // `i < size - 1` it would wrap round on empty text. The casts are needed because isalpha and
    // isalnum are undefined for negative char values.
    if (sql_text[i] != ':' || !std::isalpha(static_cast<unsigned char>(sql_text[i + 1]))) continue;
    // Starts two past the colon, since the character after it has already been found to be a
    // letter. A one-letter name thus ends at once, with end = i + 2.
    std::size_t end = i + 2;
    while (end < sql_text.size() &&
           (std::isalnum(static_cast<unsigned char>(sql_text[end])) || sql_text[end] == '-')) {
      ++end;
    }
    // The colon is dropped from the stored name, and add_host_variable ignores a name the node
    // already holds.
    node->add_host_variable(std::string(sql_text.substr(i + 1, end - i - 1)));
    // Steps back by one because the loop's own increment follows. In ":A:B" the first name ends at
    // index 2, `i` becomes 1 and then 2, and the second colon is seen. Without the step back B
    // would be missed.
    i = end - 1;
  }
  return node;
}

// Shares its splitting with parse_exec_ims through fill_command_node; the setters of the two node
// classes make the difference. Empty text still gives a node, never null.
std::shared_ptr<ExecCICSStatement> IBMEnterpriseCobol::parse_exec_cics(
    std::string_view cics_text, std::optional<SourceLocation> location) const {
  auto node = korvane::make_node<ExecCICSStatement>(location);
  fill_command_node(*node, cics_text);
  return node;
}

// Takes the same NAME(value) form as CICS text. "GU SEGMENT(CUST)" gives the command GU, which
// set_command also records as the call type, and an option SEGMENT with the value CUST.
std::shared_ptr<ExecIMSStatement> IBMEnterpriseCobol::parse_exec_ims(
    std::string_view ims_text, std::optional<SourceLocation> location) const {
  auto node = korvane::make_node<ExecIMSStatement>(location);
  fill_command_node(*node, ims_text);
  return node;
}

std::vector<std::string> IBMEnterpriseCobol::validate_program_structure(
    const models::CobolProgram& program) const {
  std::vector<std::string> issues;
  // ENVIRONMENT is not in the list, so a program without that division gets no message. The
  // messages follow the order of this list.
  for (const char* division : {"IDENTIFICATION", "DATA", "PROCEDURE"}) {
    if (!program.has_division(division)) {
      issues.push_back(std::string("Missing required ") + division + " DIVISION");
    }
  }
  // The advice about WORKING-STORAGE applies only where a DATA DIVISION exists. A program without
  // one has already been told so above and does not get a second message for the same gap.
  auto data = program.get_division("DATA");
  if (data && !data->has_section("WORKING-STORAGE")) {
    issues.emplace_back("Consider adding WORKING-STORAGE SECTION for local variables");
  }
  return issues;
}

// --- IBM data items ------------------------------------------------------------------------

std::string_view ibm_data_type_value(IBMDataType type) {
  // The switch has no default, so a compiler with switch warnings on can point out a new
  // IBMDataType without a case. Each answer views a string literal and so never dangles.
  switch (type) {
    case IBMDataType::COMP:
      return "COMP";
    case IBMDataType::COMP_1:
      return "COMP-1";
    case IBMDataType::COMP_2:
      return "COMP-2";
    case IBMDataType::COMP_3:
      return "COMP-3";
    case IBMDataType::COMP_4:
      return "COMP-4";
    case IBMDataType::COMP_5:
      return "COMP-5";
    case IBMDataType::DISPLAY:
      return "DISPLAY";
    case IBMDataType::POINTER:
      return "POINTER";
    case IBMDataType::PROCEDURE_POINTER:
      return "PROCEDURE-POINTER";
    case IBMDataType::FUNCTION_POINTER:
      return "FUNCTION-POINTER";
    case IBMDataType::OBJECT_REFERENCE:
      return "OBJECT REFERENCE";
  }
  // Reached only for a value that matches none of the cases above.
  return "DISPLAY";
}

IBMDataItem::IBMDataItem(std::string name, std::int64_t level,
                         std::optional<SourceLocation> location)
    : CobolDataItem(std::move(name), level, location) {}

IBMDataItem::~IBMDataItem() = default;

std::string IBMDataItem::class_name() const { return "IBMDataItem"; }

// Keeps the enum and the text in step. validate_data_item classifies the text in `usage`, while
// calculate_storage_size and to_dict read ibm_usage, so setting just one of them would let these
// disagree about the same item.
void IBMDataItem::set_ibm_usage(IBMDataType usage_kind) {
  ibm_usage = usage_kind;
  usage = std::string(ibm_data_type_value(usage_kind));
}

// Passes the IBM usage as text when one is set. Otherwise it passes nothing, which leaves
// elementary_storage_size with the item alone to go by.
std::int64_t IBMDataItem::calculate_storage_size() const {
  return models::elementary_storage_size(
      *this,
      ibm_usage ? std::optional<std::string_view>(ibm_data_type_value(*ibm_usage)) : std::nullopt);
}

// The form rewrites members of the base form in place, so it is written as
// that tree.
void IBMDataItem::write_json(support::JsonSink& sink) const { sink.tree(to_dict()); }

// Starts from the base form and then assigns members by key, so a key the base already wrote is
// replaced and any other is added. The usage and sign members are written as null when unset, so
// both keys are present either way. The storage size is worked out afresh on each call.
Json IBMDataItem::to_dict() const {
  Json form = CobolDataItem::to_dict();
  form["ibm_usage"] =
      ibm_usage ? Json(std::string(ibm_data_type_value(*ibm_usage))) : Json(nullptr);
  form["sign_clause"] = sign_clause ? Json(*sign_clause) : Json(nullptr);
  form["synchronized"] = synchronized;
  form["justified"] = justified;
  form["blank_when_zero"] = blank_when_zero;
  form["storage_size"] = calculate_storage_size();
  return form;
}

// --- EXEC SQL ----------------------------------------------------------------------

ExecSQLStatement::ExecSQLStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"EXEC-SQL">(), location) {}

ExecSQLStatement::~ExecSQLStatement() = default;

std::string ExecSQLStatement::class_name() const { return "ExecSQLStatement"; }

// Stores the text without its outer blanks and derives the statement type in the same step, so the
// two stay in step when the text is replaced through this method.
void ExecSQLStatement::set_sql_text(std::string_view text) {
  sql_text = std::string(support::strip(text));
  static constexpr std::array<std::string_view, 7> kKinds = {"SELECT", "INSERT", "UPDATE", "DELETE",
                                                             "CREATE", "DROP",   "ALTER"};
  const std::vector<std::string> words = support::split_ws(sql_text);
  // Only the first word counts, in any letter case: "select * from T" is a SELECT, while "DECLARE
  // C1 CURSOR FOR SELECT" starts with a word outside the list and becomes UNKNOWN. Blank text has
  // no first word; the guard avoids calling front() on an empty vector, and the empty string also
  // ends as UNKNOWN.
  const std::string first = words.empty() ? std::string() : support::upper(words.front());
  const bool known = std::find(kKinds.begin(), kKinds.end(), first) != kKinds.end();
  _sql_type = known ? first : "UNKNOWN";
}

// Keeps the names in order of first use and compares them as spelled. The search is linear, in
// exchange for a plain list that is written out in that order.
void ExecSQLStatement::add_host_variable(const std::string& variable) {
  if (std::find(host_variables.begin(), host_variables.end(), variable) == host_variables.end()) {
    host_variables.push_back(variable);
  }
}

// The base class writes its members first, so the SQL members follow the common statement members
// in the output.
void ExecSQLStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("sql_text", sql_text);
  out.member("sql_type", _sql_type);
  out.member("host_variables", host_variables);
}

// --- EXEC CICS ---------------------------------------------------------------------

ExecCICSStatement::ExecCICSStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"EXEC-CICS">(), location) {}

ExecCICSStatement::~ExecCICSStatement() = default;

std::string ExecCICSStatement::class_name() const { return "ExecCICSStatement"; }

// Stored in upper case, the form CICS_COMMANDS uses, whatever case the source was written in.
void ExecCICSStatement::set_command(std::string_view command) {
  _cics_command = support::upper(command);
}

// Names are folded, so "program" and "PROGRAM" are one option, and a repeated option keeps the
// value given last. The value itself is stored as written, since letter case can matter inside a
// literal.
void ExecCICSStatement::add_option(std::string_view option, const std::string& value) {
  cics_options[support::upper(option)] = value;
}

void ExecCICSStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("cics_command", _cics_command);
  out.member("cics_options", Json(cics_options));
}

// --- EXEC IMS / DLI ------------------------------------------------------------------

ExecIMSStatement::ExecIMSStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"EXEC-IMS">(), location) {}

ExecIMSStatement::~ExecIMSStatement() = default;

std::string ExecIMSStatement::class_name() const { return "ExecIMSStatement"; }

// The command is kept whether it is known or not, but the call type is set only for a word in
// IMS_COMMANDS and is otherwise left as it was. "gu" sets both to GU. The set is searched directly
// because the command has already been folded.
void ExecIMSStatement::set_command(std::string_view command) {
  _ims_command = support::upper(command);
  if (IBMEnterpriseCobol::IMS_COMMANDS().count(_ims_command) > 0) ims_call_type = _ims_command;
}

// Follows the same rule as the CICS options: the name is folded, the value kept as written, and a
// later duplicate replaces the earlier one.
void ExecIMSStatement::add_option(std::string_view option, const std::string& value) {
  ims_options[support::upper(option)] = value;
}

// Writes the command and the call type as separate members, so a reader of the output can still
// see a command that was not recognised as a call.
void ExecIMSStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("ims_command", _ims_command);
  out.member("ims_call_type", Json(ims_call_type));
  out.member("ims_options", Json(ims_options));
}

}  // namespace korvane::dialects
