// The dialect's vocabulary tables, data items with storage sizes, and its
// operations (EXEC text parsing, validators, packed-decimal factory).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvane/dialects/ibm_enterprise.hpp"
#include "korvane/models/program.hpp"

namespace korvane::dialects {
namespace {

using models::PictureClause;
using Names = std::vector<std::string>;

// Table sizes are pinned, so adding or removing an entry means changing the number here and, for
// the tables that get_dialect_info counts, in the next test too.
TEST(DialectVocabulary, TableSizesAndMembers) {
  EXPECT_EQ(IBMEnterpriseCobol::IBM_RESERVED_WORDS().size(), 20u);
  EXPECT_EQ(IBMEnterpriseCobol::IBM_INTRINSIC_FUNCTIONS().size(), 81u);
  EXPECT_EQ(IBMEnterpriseCobol::CICS_COMMANDS().size(), 78u);
  EXPECT_EQ(IBMEnterpriseCobol::IBM_LE_CALLABLE_SERVICES().size(), 47u);
  EXPECT_EQ(IBMEnterpriseCobol::IBM_LE_SERVICE_INFO().size(), 12u);
  EXPECT_EQ(IBMEnterpriseCobol::IBM_LE_SERVICE_CATEGORIES().size(), 47u);
  EXPECT_EQ(IBMEnterpriseCobol::IMS_COMMANDS().size(), 43u);

  std::map<std::string, int> per_category;
  Names keys;
  // Tallies the services by category and checks that each categorised name is also a callable
  // service. The tallies below add up to the table size: 13 + 7 + 5 + 10 + 6 + 5 + 1 = 47.
  for (const auto& [service, category] : IBMEnterpriseCobol::IBM_LE_SERVICE_CATEGORIES()) {
    ++per_category[category];
    keys.push_back(service);
    EXPECT_TRUE(IBMEnterpriseCobol::is_le_callable_service(service)) << service;
  }
  EXPECT_EQ(per_category, (std::map<std::string, int>{{"datetime", 13},
                                                      {"storage", 7},
                                                      {"string", 5},
                                                      {"condition", 10},
                                                      {"environment", 6},
                                                      {"runtime", 5},
                                                      {"ims", 1}}));
  // The table keeps its own order instead of sorting by name: CEEDATM comes before CEEDATE.
  EXPECT_EQ(Names(keys.begin(), keys.begin() + 3), (Names{"CEEDATM", "CEEDATE", "CEETIME"}));
  EXPECT_EQ(keys.back(), "CEETDLI");
  // A service described in the info table carries its category there as well as in the category
  // table, so a change to one has to be made in the other.
  for (const auto& [service, info] : IBMEnterpriseCobol::IBM_LE_SERVICE_INFO().items()) {
    EXPECT_EQ(IBMEnterpriseCobol::le_service_category(service), info["category"].get<std::string>())
        << service;
  }
  for (const char* word : {"YEAR-TO-YYYY", "NUMVAL-C", "WHEN-COMPILED", "ACOS"}) {
    EXPECT_TRUE(IBMEnterpriseCobol::is_intrinsic_function(word)) << word;
  }
}

TEST(DialectVocabulary, LookupsUpperCaseAndCompareWhole) {
  struct Case {
    // The predicates share one signature, so a plain function pointer lets a single table drive
    // them all.
    bool (*lookup)(std::string_view);
    const char* text;
    bool expected;
  };
  // A lookup upper-cases its text but neither trims nor splits it. "length" is found, while "
  // LENGTH" and "FUNCTION LENGTH" are not, and "EXEC CICS READ" fails although READ alone is a
  // command. A listed word does not bring in its relatives either: COMP-3 is reserved here, COMP
  // is not.
  const Case cases[] = {
      {IBMEnterpriseCobol::is_reserved_word, "comp-3", true},
      {IBMEnterpriseCobol::is_reserved_word, "BINARY", true},
      {IBMEnterpriseCobol::is_reserved_word, "COMP", false},
      {IBMEnterpriseCobol::is_reserved_word, "COMP-1", false},
      {IBMEnterpriseCobol::is_reserved_word, "COMP-2", false},
      {IBMEnterpriseCobol::is_cics_command, "read", true},
      {IBMEnterpriseCobol::is_cics_command, "EXEC CICS READ", false},
      {IBMEnterpriseCobol::is_cics_command, "assign", true},
      {IBMEnterpriseCobol::is_cics_command, "SYNCPOINT", true},
      {IBMEnterpriseCobol::is_cics_command, "WRITEQ", true},
      {IBMEnterpriseCobol::is_cics_command, "PROGRAM", false},
      {IBMEnterpriseCobol::is_ims_command, "gu", true},
      {IBMEnterpriseCobol::is_ims_command, "XRPL", true},
      // The hold forms are DL/I calls too (GHU before REPL or DLET).
      {IBMEnterpriseCobol::is_ims_command, "GHU", true},
      {IBMEnterpriseCobol::is_ims_command, "ghnp", true},
      {IBMEnterpriseCobol::is_ims_command, "ROLB", true},
      {IBMEnterpriseCobol::is_ims_command, "SEGMENT", false},
      {IBMEnterpriseCobol::is_le_callable_service, "ceedatm", true},
      {IBMEnterpriseCobol::is_intrinsic_function, "length", true},
      // The functions added since COBOL 85 are the compiler's too.
      {IBMEnterpriseCobol::is_intrinsic_function, "trim", true},
      {IBMEnterpriseCobol::is_intrinsic_function, "NUMVAL-F", true},
      {IBMEnterpriseCobol::is_intrinsic_function, "FORMATTED-DATETIME", true},
      {IBMEnterpriseCobol::is_intrinsic_function, "FUNCTION LENGTH", false},
      {IBMEnterpriseCobol::is_intrinsic_function, " LENGTH", false},
      {IBMEnterpriseCobol::is_intrinsic_function, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lookup(c.text), c.expected) << c.text;

  const Json* gmt = IBMEnterpriseCobol::get_le_service_info("ceegmt");
  ASSERT_NE(gmt, nullptr);
  EXPECT_EQ(gmt->dump(),
            R"({"category":"datetime","description":"Get current Greenwich Mean Time",)"
            R"("parameters":["seconds","fc"]})");
  // CEEDATE is a known service with a category, yet it has no entry in the much smaller info
  // table. Callers must therefore test for null even after is_le_callable_service has said yes.
  EXPECT_EQ(IBMEnterpriseCobol::get_le_service_info("CEEDATE"), nullptr);
  EXPECT_EQ((*IBMEnterpriseCobol::get_le_service_info("CEETDLI"))["parameters"].back(), "ssa...");

  // The signature comes back by value in an optional. Changing the parameters of this copy must
  // not reach the table, which the fresh lookup after the change confirms with a still empty
  // array.
  auto date = IBMEnterpriseCobol::get_intrinsic_function_signature("current-date");
  ASSERT_TRUE(date);
  EXPECT_EQ(date->dump(), R"({"return_type":"alphanumeric","length":21,"parameters":[],)"
                          R"("description":"Returns current date and time"})");
  (*date)["parameters"].push_back("changed");
  EXPECT_EQ((*IBMEnterpriseCobol::get_intrinsic_function_signature("CURRENT-DATE"))["parameters"],
            Json::array());
  EXPECT_EQ(IBMEnterpriseCobol::get_intrinsic_function_signature("LENGTH")->dump(),
            R"({"return_type":"numeric","parameters":["string"],)"
            R"("description":"Returns length of string argument"})");
  // A function without a recorded signature gives an empty optional, not an exception.
  EXPECT_FALSE(IBMEnterpriseCobol::get_intrinsic_function_signature("MAX"));

  IBMEnterpriseCobol dialect;
  EXPECT_EQ(dialect.dialect_type, DialectType::IBM_FLAVOR);
  const Json info = dialect.get_dialect_info();
  Names keys;
  for (const auto& [key, value] : info.items()) keys.push_back(key);
  // The order of the keys is part of the expected form, not only their names.
  EXPECT_EQ(keys, (Names{"name", "version", "platform", "features", "reserved_words",
                         "intrinsic_functions", "cics_commands", "ims_commands",
                         "le_callable_services"}));
  EXPECT_EQ(info["features"].size(), 9u);
  // From here on the entries are counts, not word lists, and they have to agree with the table
  // sizes pinned in the first test.
  EXPECT_EQ(info["reserved_words"], 20);
  EXPECT_EQ(info["intrinsic_functions"], 81);
  EXPECT_EQ(info["cics_commands"], 78);
  EXPECT_EQ(info["ims_commands"], 43);
  EXPECT_EQ(info["le_callable_services"], 47);
}

// Builds an item with either part left out: a null picture or an empty usage skips its setter, so
// the cases can tell an absent clause from a given one.
std::shared_ptr<IBMDataItem> item_with(const char* picture, std::optional<IBMDataType> usage) {
  auto item = std::make_shared<IBMDataItem>("X", 5, korvane::SourceLocation(1, 1));
  if (picture) item->set_picture_clause(std::make_shared<PictureClause>(picture, std::nullopt));
  if (usage) item->set_ibm_usage(*usage);
  return item;
}

// Packed decimal holds two digits a byte with half a byte for the sign, so n digits take n / 2 + 1
// bytes in whole-number division: 4 digits give 3, 7 give 4, 10 give 6 and 18 give 10. Binary
// items grow in steps: 4 digits fit 2 bytes, 5 and 9 digits take 4, and 10 and 18 digits take 8. A
// leading S adds no byte in either form.
TEST(DialectDataItems, StorageSizes) {
  using T = IBMDataType;
  struct Case {
    const char* picture;
    std::optional<T> usage;
    std::int64_t size;
  };
  // Floats, pointers and object references take their size from the usage alone, so X(10) with
  // COMP_1 is 4 bytes. Packed decimal needs a numeric picture: with X(10) the ten characters
  // count, and with no picture the size is 0.
  const Case cases[] = {
      {nullptr, std::nullopt, 0},
      {"S9(5)", T::COMP_3, 3},
      {"9(4)", T::COMP_3, 3},
      {"9(7)", T::COMP_3, 4},
      {"9(10)", T::COMP_3, 6},
      {"9", T::COMP_3, 1},
      {"9(18)", T::COMP_3, 10},
      {"9(4)", T::COMP, 2},
      {"9(5)", T::COMP_4, 4},
      {"9(9)", T::COMP_5, 4},
      {"9(10)", T::COMP, 8},
      {"S9(18)", T::COMP_5, 8},
      {"9(5)", T::COMP_1, 4},
      {"9(5)", T::COMP_2, 8},
      {"X(10)", T::COMP_3, 10},
      {"X(10)", T::DISPLAY, 10},
      {"X(10)", std::nullopt, 10},
      {nullptr, T::POINTER, 4},
      {"X(4)", T::POINTER, 4},
      // One USAGE rule with the data item model: floats and pointers by usage.
      {nullptr, T::COMP_1, 4},
      {nullptr, T::COMP_2, 8},
      {"X(10)", T::COMP_1, 4},
      // An entry address and its environment.
      {nullptr, T::PROCEDURE_POINTER, 8},
      {nullptr, T::FUNCTION_POINTER, 4},
      // An object reference is a pointer-sized handle, whatever PICTURE.
      {nullptr, T::OBJECT_REFERENCE, 4},
      {"X(10)", T::OBJECT_REFERENCE, 4},
      {nullptr, T::COMP_3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.picture ? c.picture : "-") + " " +
                 (c.usage ? std::string(ibm_data_type_value(*c.usage)) : "none"));
    EXPECT_EQ(item_with(c.picture, c.usage)->calculate_storage_size(), c.size);
  }
  // Without an IBM usage the usage text counts, synonyms and case included.
  auto packed = item_with("9(5)", std::nullopt);
  // Writing the field directly leaves the IBM usage unset, so the size has to come from this text.
  // Five packed digits give 5 / 2 + 1 = 3 bytes, and the general size calculation must agree.
  packed->usage = "computational-3";
  EXPECT_EQ(packed->calculate_storage_size(), 3);
  EXPECT_EQ(packed->calculate_storage_size(), packed->calculate_size());
}

TEST(DialectDataItems, SerialisedForm) {
  auto item = item_with(nullptr, std::nullopt);
  Json form = item->to_dict();
  EXPECT_EQ(form["usage"], "DISPLAY");
  Names keys;
  for (const auto& [key, value] : form.items()) keys.push_back(key);
  // Guards the step back of six keys below, which would be invalid on a shorter list.
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(Names(keys.end() - 6, keys.end()),
            (Names{"ibm_usage", "sign_clause", "synchronized", "justified", "blank_when_zero",
                   "storage_size"}));
  // An unset IBM usage is written as null although the plain usage text reads DISPLAY, so a reader
  // can tell a default from a choice.
  EXPECT_EQ(form["ibm_usage"], nullptr);
  EXPECT_EQ(form["storage_size"], 0);

  auto sync = item_with("S9(5)", IBMDataType::COMP_3);
  // Setting the flag changes the key order: synchronized now comes ahead of ibm_usage, whereas in
  // the unset form above it follows ibm_usage.
  sync->synchronized = true;
  form = sync->to_dict();
  keys.clear();
  for (const auto& [key, value] : form.items()) keys.push_back(key);
  // Gives the index of a key, or the number of keys when it is absent.
  auto at = [&keys](const char* key) {
    return std::find(keys.begin(), keys.end(), key) - keys.begin();
  };
  EXPECT_LT(at("synchronized"), at("ibm_usage"));
  EXPECT_GT(at("justified"), at("ibm_usage"));
  EXPECT_EQ(form["usage"], "COMP-3");
  EXPECT_EQ(form["ibm_usage"], "COMP-3");
  EXPECT_EQ(form["storage_size"], 3);
  // set_ibm_usage also fills the plain usage text, here with a blank between the words where the
  // enumerator has an underscore.
  EXPECT_EQ(item_with(nullptr, IBMDataType::OBJECT_REFERENCE)->usage, "OBJECT REFERENCE");
}

TEST(DialectOperations, ParseExecTexts) {
  IBMEnterpriseCobol dialect;
  const korvane::SourceLocation at(2, 3);
  // Host variables are the names after a colon, without the colon, each listed once in order of
  // first appearance. :WS-ID occurs twice and gives one entry, while :ws-id differs in case and
  // gives another. A name has to start with a letter, so '12:30' adds nothing, and it ends at a
  // character outside its set, so :WS_A gives WS.
  auto sql = dialect.parse_exec_sql(
      "SELECT NAME INTO :WS-NAME :WS-IND FROM T WHERE ID = :WS-ID AND X = :WS-ID "
      "AND T = '12:30' AND :ws-id = 'A:B' AND :WS_A = 1",
      at);
  EXPECT_EQ(sql->sql_type(), "SELECT");
  EXPECT_EQ(sql->host_variables, (Names{"WS-NAME", "WS-IND", "WS-ID", "ws-id", "B", "WS"}));
  EXPECT_EQ(sql->location, at);
  // Blank text still yields a node, with empty text and the default kind, so the result can be
  // used without a null test.
  auto blank = dialect.parse_exec_sql("   ", at);
  EXPECT_EQ(blank->sql_text, "");
  EXPECT_EQ(blank->sql_type(), "UNKNOWN");

  // CICS and IMS cases share this shape. Options are compared as dumped JSON, so their order
  // counts as well as their content.
  struct Case {
    const char* text;
    const char* command;
    const char* options;
  };
  // The first word is the command and the rest are options, with names in upper case and values as
  // written. A name without parentheses gets an empty string, as ERASE does. Inner parentheses are
  // balanced, so RIDFLD keeps WS-KEY(1), and those inside quotes do not count, so FROM keeps
  // 'A)(B' with its trailing blank. The raw strings marked j need that delimiter because their
  // text contains a closing parenthesis followed by a quote.
  const Case cics[] = {
      {"send map(MAP1) mapset('SET1') erase", "SEND",
       R"({"MAP":"MAP1","MAPSET":"'SET1'","ERASE":""})"},
      {"READ FILE(F1) INTO(WS-REC) RIDFLD(WS-KEY(1))", "READ",
       R"j({"FILE":"F1","INTO":"WS-REC","RIDFLD":"WS-KEY(1)"})j"},
      {"RECEIVE INTO (WS-REC)", "RECEIVE", R"({"INTO":"WS-REC"})"},
      {"SEND FROM('A B')", "SEND", R"({"FROM":"'A B'"})"},
      {"SEND TEXT FROM('A)(B' ) LENGTH(LEN OF X)", "SEND",
       R"({"TEXT":"","FROM":"'A)(B' ","LENGTH":"LEN OF X"})"},
      {"HANDLE CONDITION ERROR(ERR-PARA)", "HANDLE", R"({"CONDITION":"","ERROR":"ERR-PARA"})"},
      {"EXEC CICS RETURN END-EXEC", "EXEC", R"({"CICS":"","RETURN":"","END-EXEC":""})"},
      {"  ", "", "{}"},
  };
  for (const auto& c : cics) {
    SCOPED_TRACE(c.text);
    auto node = dialect.parse_exec_cics(c.text, at);
    EXPECT_EQ(node->cics_command(), c.command);
    EXPECT_EQ(node->cics_options.dump(), c.options);
  }
  // The same option rules hold for IMS text. Blanks may stand between a name and its parenthesis,
  // a line break may separate options, and WHERE keeps its nested condition whole, losing only the
  // outer pair of parentheses.
  const Case ims_cases[] = {
      {"gu seg1", "GU", R"({"SEG1":""})"},
      {"GU SEGMENT(A) WHERE(KEY = 5)", "GU", R"({"SEGMENT":"A","WHERE":"KEY = 5"})"},
      {"GN SEGMENT (ROOT) INTO (IO-AREA)\n   WHERE (K = 'A B' AND (X = 1))", "GN",
       R"j({"SEGMENT":"ROOT","INTO":"IO-AREA","WHERE":"K = 'A B' AND (X = 1)"})j"},
  };
  for (const auto& c : ims_cases) {
    SCOPED_TRACE(c.text);
    auto ims = dialect.parse_exec_ims(c.text, at);
    EXPECT_EQ(ims->ims_command(), c.command);
    // The call type equals the command here because GU and GN are both recognised commands.
    EXPECT_EQ(ims->ims_call_type, c.command);
    EXPECT_EQ(ims->ims_options.dump(), c.options);
  }
  // Empty text sets no recognised command, so the call type stays at its default.
  EXPECT_EQ(dialect.parse_exec_ims("", at)->ims_call_type, "UNKNOWN");
}

TEST(DialectOperations, Validators) {
  IBMEnterpriseCobol dialect;
  // The factory yields a level 1 item with no parent and the usage already set. What it builds
  // from a numeric picture has to pass the dialect's own validator without a warning.
  auto comp3 =
      dialect.create_comp3_data_item("CUST-BAL", "S9(7)V99", korvane::SourceLocation(1, 1));
  EXPECT_EQ(comp3->level, 1);
  EXPECT_EQ(comp3->usage, "COMP-3");
  EXPECT_EQ(comp3->picture_clause->pattern, "S9(7)V99");
  EXPECT_EQ(comp3->parent(), nullptr);
  EXPECT_TRUE(dialect.validate_data_item(*comp3).empty());

  struct Case {
    const char* picture;
    const char* usage;
    Names warnings;
  };
  // For packed decimal a picture made of S, 9, V and P passes, as SV999 and 999PPP do, while the
  // editing symbol Z counts as not numeric. A missing picture has its own warning. The check is
  // tied to the usage, so X(5) under DISPLAY or COMP gives none.
  const Case cases[] = {
      {"X(5)", "COMP-3", {"COMP-3 items should have numeric PICTURE"}},
      {nullptr, "COMP-3", {"COMP-3 items should have PICTURE clause"}},
      {"SV999", "COMP-3", {}},
      {"999PPP", "COMP-3", {}},
      {"Z(4)9", "COMP-3", {"COMP-3 items should have numeric PICTURE"}},
      {"X(5)", "DISPLAY", {}},
      {"X(5)", "COMP", {}},
      // Every name of packed decimal, in any letter case, is checked alike.
      {"X(5)", "PACKED-DECIMAL", {"COMP-3 items should have numeric PICTURE"}},
      {nullptr, "COMPUTATIONAL-3", {"COMP-3 items should have PICTURE clause"}},
      {"X(5)", "comp-3", {"COMP-3 items should have numeric PICTURE"}},
      {"S9(5)", "packed-decimal", {}},
  };
  for (const auto& c : cases) {
    models::CobolDataItem item("A", 5, std::nullopt);
    if (c.picture)
      item.set_picture_clause(std::make_shared<PictureClause>(c.picture, std::nullopt));
    // Assigned as plain text, so the validator sees the spelling and letter case exactly as the
    // table has them.
    item.usage = c.usage;
    EXPECT_EQ(dialect.validate_data_item(item), c.warnings)
        << c.usage << " " << (c.picture ? c.picture : "-");
  }

  // A 77 item belongs in its section; only a data item above it is wrong.
  auto section = std::make_shared<models::CobolSection>("WORKING-STORAGE", std::nullopt);
  auto level77 = std::make_shared<models::CobolDataItem>("COUNTER", 77, std::nullopt);
  section->add_data_item(level77);
  EXPECT_TRUE(dialect.validate_data_item(*level77).empty());
  auto group = std::make_shared<models::CobolDataItem>("GRP", 1, std::nullopt);
  auto nested77 = std::make_shared<models::CobolDataItem>("BAD", 77, std::nullopt);
  // This gives the item a data item as its parent, which is what the level 77 rule looks for; the
  // section above did not count as one.
  group->add_child(nested77);
  EXPECT_EQ(dialect.validate_data_item(*nested77), (Names{"Level 77 items must be independent"}));
  auto nested5 = std::make_shared<models::CobolDataItem>("FINE", 5, std::nullopt);
  // Same parent, different level: the warning depends on both, so a level 5 child passes.
  group->add_child(nested5);
  EXPECT_TRUE(dialect.validate_data_item(*nested5).empty());

  models::CobolProgram program("P", std::nullopt);
  program.add_division(std::make_shared<models::CobolDivision>("IDENTIFICATION", std::nullopt));
  // Missing divisions are reported together, DATA before PROCEDURE. The advice on WORKING-STORAGE
  // does not appear, because it is only given once there is a DATA division to look in.
  EXPECT_EQ(dialect.validate_program_structure(program),
            (Names{"Missing required DATA DIVISION", "Missing required PROCEDURE DIVISION"}));
  auto data = std::make_shared<models::CobolDivision>("DATA", std::nullopt);
  program.add_division(data);
  program.add_division(std::make_shared<models::CobolDivision>("PROCEDURE", std::nullopt));
  EXPECT_EQ(dialect.validate_program_structure(program),
            (Names{"Consider adding WORKING-STORAGE SECTION for local variables"}));
  // The division already belongs to the program, and the section added through this shared pointer
  // is seen there, so no second add_division is needed.
  data->add_section(std::make_shared<models::CobolSection>("WORKING-STORAGE", std::nullopt));
  EXPECT_TRUE(dialect.validate_program_structure(program).empty());
}

}  // namespace
}  // namespace korvane::dialects
