// Data description entries: the clauses of levels 01-49 and 77, the tree by
// level number, condition names and RENAMES in place, where a section ends,
// and every data copybook of the corpus.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korvane/frontend/parser_source.hpp"
#include "korvane/parsers/divisions/data_entry.hpp"
#include "korvane/parsers/divisions/file_description.hpp"
#include "korvane/parsers/divisions/select_clauses.hpp"
#include "test_paths.hpp"
#include "test_support.hpp"

namespace korvane::testing {
namespace {

using models::CobolDataItem;
using models::ConditionNameItem;
using models::RenamesItem;
using parsers::divisions::DataEntryParser;
using parsers::divisions::parse_data_section;

// Null for a node of another type, which is how the tests tell data items from other entries in a
// section's list. The result shares ownership with the node.
std::shared_ptr<CobolDataItem> as_item(const NodePtr& node) {
  return std::dynamic_pointer_cast<CobolDataItem>(node);
}

// The direct children that are data items, in source order. Condition names hang on an item as
// children too and are dropped here, so sizes of this list count fields and nothing else.
std::vector<std::shared_ptr<CobolDataItem>> data_children(const CobolDataItem& item) {
  std::vector<std::shared_ptr<CobolDataItem>> out;
  for (const auto& child : item.children()) {
    if (auto data = as_item(child)) out.push_back(data);
  }
  return out;
}

// One entry of `source` (the first item) with the host's reports.
struct OneEntry {
  // Null when nothing was read or the first node is no data item, so callers assert it before use.
  std::shared_ptr<CobolDataItem> item;
  std::vector<std::string> warnings;
};

// Reads the source as a WORKING-STORAGE section and expects one top-level node. The source may
// hold subordinate entries, as they belong under the first. The count is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value; on a wrong count the caller
// still gets a result it can test.
OneEntry one_entry(const std::string& source) {
  RecordingHost host;
  auto stream = cobol_stream(source);
  auto items = parse_data_section(stream, &host, "WORKING-STORAGE");
  EXPECT_EQ(items.size(), 1u) << source;
  return {items.empty() ? nullptr : as_item(items[0]), host.warnings};
}

// One entry with the part of its form that matters for the clause under test. Keys that a row does
// not list are not checked.
struct ClauseCase {
  const char* entry;
  const char* expected;  // keys of CobolDataItem::to_dict() that must match
};

// Carries one ClauseCase per run; the item itself is built in the test body from the row's entry.
class DataClauses : public ::testing::TestWithParam<ClauseCase> {};

// Goes through the expected keys and compares each with the item. A row also has to read without a
// warning.
TEST_P(DataClauses, FillTheItem) {
  const OneEntry entry = one_entry(GetParam().entry);
  ASSERT_TRUE(entry.item);
  const Json form = entry.item->to_dict();
  const Json expected = Json::parse(GetParam().expected);
  // Two keys are shorthands of this table: "picture" is compared with the pattern of the picture
  // clause, and "occurs" with single fields of "occurs_clause". Other keys are looked up in the
  // form under their own names.
  for (const auto& [key, value] : expected.items()) {
    if (key == "picture") {
      ASSERT_TRUE(entry.item->picture_clause) << GetParam().entry;
      EXPECT_EQ(entry.item->picture_clause->pattern, value.get<std::string>()) << GetParam().entry;
    } else if (key == "occurs") {
      ASSERT_TRUE(form.contains("occurs_clause")) << GetParam().entry;
      // Field by field, so that a row may name a maximum alone and leave the rest of the clause
      // open.
      for (const auto& [field, field_value] : value.items())
        EXPECT_EQ(form["occurs_clause"][field], field_value) << GetParam().entry << " " << field;
    } else {
      // A key missing from the form is compared as "<absent>", which gives a readable failure
      // instead of an access to a key that is not there.
      EXPECT_EQ(form.contains(key) ? form[key] : Json("<absent>"), value)
          << GetParam().entry << " " << key;
    }
  }
  // The text after << is evaluated when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(entry.warnings.empty()) << GetParam().entry << ": " << entry.warnings.front();
}

// Sizes follow usage and table count. S9(7)V99 in COMP-3 has nine digits and a sign, ten half
// bytes, so 5 bytes. A table of 1 TO 20 items of X(10) counts at its maximum, 200. The national
// group holds 2 and 3 characters at two bytes each, 10 in all. The count of twenty nines is held
// at 9223372036854775807, the largest signed 64-bit value. The raw strings need the delimiter `j`,
// since a picture such as "X(10)" contains the two characters that would otherwise end them.
INSTANTIATE_TEST_SUITE_P(
    Clauses, DataClauses,
    ::testing::Values(
        ClauseCase{"01 WS-NAME PIC x(10).",
                   R"j({"name":"WS-NAME","level":1,"picture":"X(10)","calculated_size":10,
                       "usage":"DISPLAY","is_elementary_item":true})j"},
        ClauseCase{"05 AMT PICTURE IS s9(7)v99 USAGE IS COMP-3 VALUE -12.5.",
                   R"j({"picture":"S9(7)V99","usage":"COMP-3","value_clause":"-12.5",
                       "calculated_size":5})j"},
        ClauseCase{"05 EDITED PIC ZZ,ZZ9.99-.",
                   R"j({"picture":"ZZ,ZZ9.99-","calculated_size":10})j"},
        ClauseCase{"05 MONEY PIC $$$,$$9.99CR.", R"j({"picture":"$$$,$$9.99CR"})j"},
        ClauseCase{"05 DATE-OUT PIC 99/99/99 VALUE ZEROS.",
                   R"j({"picture":"99/99/99","value_clause":"ZEROS","calculated_size":8})j"},
        ClauseCase{"05 D PIC 9.", R"j({"picture":"9","calculated_size":1})j"},
        // A string on the line after PICTURE that starts with digits is the
        // string, not a level number.
        ClauseCase{"05 D PIC\n   9(09).", R"j({"picture":"9(09)","calculated_size":9})j"},
        ClauseCase{"05 D PICTURE IS\n   9V99 VALUE 1.",
                   R"j({"picture":"9V99","value_clause":"1","calculated_size":3})j"},
        ClauseCase{"05 D PIC\n   9\n   VALUE 1.",
                   R"j({"picture":"9","value_clause":"1","calculated_size":1})j"},
        ClauseCase{"05 D PIC\n   99.", R"j({"picture":"99","calculated_size":2})j"},
        ClauseCase{"05 D PIC 9(3)V9 VALUE +1.5.",
                   R"j({"picture":"9(3)V9","value_clause":"+1.5"})j"},
        ClauseCase{"01 B PIC X(10)VALUE SPACES.",
                   R"j({"picture":"X(10)","value_clause":"SPACES"})j"},
        ClauseCase{"05 Q PIC X VALUE 'Q'.", R"j({"value_clause":"\"Q\""})j"},
        ClauseCase{"05 H PIC XX VALUE X'00FF'.", R"j({"value_clause":"X'00FF'"})j"},
        ClauseCase{"05 STARS PIC X(3) VALUE ALL '*'.", R"j({"value_clause":"ALL \"*\""})j"},
        ClauseCase{"05 N PIC S9(4) BINARY.", R"j({"usage":"BINARY"})j"},
        ClauseCase{"05 N PIC S9(9) COMPUTATIONAL-5 SYNC.",
                   R"j({"usage":"COMPUTATIONAL-5","synchronized":true,"calculated_size":4})j"},
        ClauseCase{"05 F1 COMP-1.", R"j({"usage":"COMP-1","is_elementary_item":false})j"},
        ClauseCase{"05 F2 USAGE COMPUTATIONAL-2.", R"j({"usage":"COMPUTATIONAL-2"})j"},
        ClauseCase{"05 P USAGE IS POINTER.", R"j({"usage":"POINTER","calculated_size":4})j"},
        ClauseCase{"05 P PROCEDURE-POINTER.", R"j({"usage":"PROCEDURE-POINTER"})j"},
        ClauseCase{"05 IX INDEX.", R"j({"usage":"INDEX"})j"},
        // An object reference is a pointer-sized handle; the class it names,
        // if any, is no clause.
        ClauseCase{"05 OBJ USAGE OBJECT REFERENCE.",
                   R"j({"usage":"OBJECT REFERENCE","calculated_size":4})j"},
        ClauseCase{"05 OBJ USAGE IS OBJECT\n   REFERENCE Account VALUE NULL.",
                   R"j({"usage":"OBJECT REFERENCE","value_clause":"NULL"})j"},
        ClauseCase{"05 OBJ OBJECT REFERENCE METACLASS OF Account GLOBAL.",
                   R"j({"usage":"OBJECT REFERENCE","is_global":true})j"},
        ClauseCase{"05 OBJS OBJECT REFERENCE Account OCCURS 3.",
                   R"j({"usage":"OBJECT REFERENCE","calculated_size":12})j"},
        ClauseCase{"05 P PIC 9(5) PACKED-DECIMAL.", R"j({"usage":"PACKED-DECIMAL"})j"},
        ClauseCase{"05 K PIC G(5) DISPLAY-1.", R"j({"usage":"DISPLAY-1"})j"},
        ClauseCase{"05 U PIC N(5) USAGE NATIONAL.", R"j({"usage":"NATIONAL"})j"},
        ClauseCase{"05 S PIC S9(3) SIGN IS LEADING SEPARATE CHARACTER.",
                   R"j({"sign_clause":"LEADING SEPARATE"})j"},
        ClauseCase{"05 S PIC S9(3) TRAILING.", R"j({"sign_clause":"TRAILING"})j"},
        ClauseCase{"05 J PIC X(5) JUSTIFIED RIGHT BLANK WHEN ZERO.",
                   R"j({"justified":true,"blank_when_zero":true})j"},
        ClauseCase{"01 EXT-REC PIC X IS EXTERNAL GLOBAL.",
                   R"j({"is_external":true,"is_global":true})j"},
        ClauseCase{"05 ALT REDEFINES\n   ORIG PIC X(4).", R"j({"redefines":"ORIG"})j"},
        ClauseCase{"05 PIC X(4).", R"j({"name":"FILLER","is_filler":true})j"},
        ClauseCase{"05 filler PIC X(4).", R"j({"name":"filler","is_filler":true})j"},
        ClauseCase{"05 T PIC X(10) OCCURS 5 TIMES.",
                   R"j({"occurs":{"min_times":5,"max_times":5,"depending_on":null},
                       "calculated_size":50})j"},
        ClauseCase{"05 T OCCURS 1 TO 20 TIMES DEPENDING ON N-CNT OF HDR\n"
                   "     ASCENDING KEY IS K1 K2 DESCENDING K3\n"
                   "     INDEXED BY IX1 IX2 PIC X(10).",
                   R"j({"occurs":{"min_times":1,"max_times":20,"depending_on":"N-CNT",
                        "indexed_by":"IX1","index_names":["IX1","IX2"],
                        "key_clauses":[{"direction":"ASCENDING","keys":["K1","K2"]},
                                       {"direction":"DESCENDING","keys":["K3"]}]},
                       "calculated_size":200})j"},
        // Without a minimum the count of a DEPENDING ON table starts at one.
        ClauseCase{"05 T PIC X(2) OCCURS 5 DEPENDING ON N-CNT.",
                   R"j({"occurs":{"min_times":1,"max_times":5,"depending_on":"N-CNT"},
                       "calculated_size":10})j"},
        ClauseCase{"05 BIG PIC X(99999999999999999999) OCCURS 99999999999999999999.",
                   R"j({"occurs":{"max_times":9223372036854775807}})j"},
        // A national group: every item under it is national, two bytes a
        // character position.
        ClauseCase{"01 NG GROUP-USAGE IS NATIONAL.\n"
                   "   05 NA PIC N(2).\n"
                   "   05 NN PIC 9(3).",
                   R"j({"usage":"NATIONAL","calculated_size":10})j"},
        // A table without a maximum: its count is the object's value.
        ClauseCase{"05 LT PIC X(10) OCCURS 1 TO UNBOUNDED TIMES DEPENDING ON LN.",
                   R"j({"occurs":{"min_times":1,"max_times":null,"depending_on":"LN"}})j"},
        ClauseCase{"05 V PIC X(4) VOLATILE VALUE 'A'.",
                   R"j({"value_clause":"\"A\"","calculated_size":4})j"}));

// After PICTURE [IS] the compiler takes the next character-string as the
// string, on whatever line it stands: digits there (read as a level number)
// are the string when more of it follows without a gap, or the entry's
// period or another clause follows them. Only a name after them opens the
// next entry, the string having been left out (cobc refuses that source).
TEST(DataEntries, PictureStringOnTheLineAfterItsKeyword) {
  // A record whose first field has its PICTURE string on a later line, or none at all. The second
  // field shows whether the next entry survived.
  struct Case {
    const char* source;
    std::vector<std::string> fields;  // REC's items: name=picture/usage/size
    bool valid;                       // the compiler reads the source
  };
  // In the valid rows the digits are the string: `99 COMP` is two bytes, 9(3)V99 in COMP-3 is five
  // digits and a sign in 3 bytes, and 9(4) twice is 8. In the last two rows 05 is followed by the
  // name B, on the same line or the next, so it opens an entry; A is left with no picture, shown
  // as "-", and with size 0.
  const std::vector<Case> cases = {
      {"01 REC.\n   05 A PICTURE IS\n        9(14).\n   05 B PIC X.\n",
       {"A=9(14)/DISPLAY/14", "B=X/DISPLAY/1"},
       true},
      {"01 REC.\n   05 A PICTURE\n        IS 9(3)V99 COMP-3.\n   05 B PIC X.\n",
       {"A=9(3)V99/COMP-3/3", "B=X/DISPLAY/1"},
       true},
      {"01 REC.\n   05 A PIC\n        9.\n   05 B PIC X.\n",
       {"A=9/DISPLAY/1", "B=X/DISPLAY/1"},
       true},
      {"01 REC.\n   05 A PIC\n        99 COMP.\n   05 B PIC X.\n",
       {"A=99/COMP/2", "B=X/DISPLAY/1"},
       true},
      {"01 REC.\n   05 A OCCURS 2 PIC IS\n        9(4).\n   05 B PIC X.\n",
       {"A=9(4)/DISPLAY/8", "B=X/DISPLAY/1"},
       true},
      {"01 REC.\n   05 A PICTURE\n        IS\n        99\n        COMP-3.\n   05 B PIC X.\n",
       {"A=99/COMP-3/2", "B=X/DISPLAY/1"},
       true},
      {"01 REC.\n   05 A PIC\n   05 B PIC X.\n", {"A=-/DISPLAY/0", "B=X/DISPLAY/1"}, false},
      {"01 REC.\n   05 A PIC\n   05\n      B PIC X.\n", {"A=-/DISPLAY/0", "B=X/DISPLAY/1"}, false},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    auto stream = cobol_stream(c.source);
    auto items = parse_data_section(stream, &host, "WORKING-STORAGE");
    // Both fields belong under REC. A digit string wrongly read as a level number could open an
    // extra entry, here or among the fields below.
    ASSERT_EQ(items.size(), 1u) << c.source;
    std::vector<std::string> fields;
    for (const auto& child : data_children(*as_item(items[0]))) {
      // Picture, usage and size go into one text so that a failure shows the whole field at once.
      fields.push_back(child->name + "=" +
                       (child->picture_clause ? child->picture_clause->pattern : "-") + "/" +
                       child->usage + "/" + std::to_string(child->calculate_size()));
    }
    EXPECT_EQ(fields, c.fields) << c.source;
    // A valid source has to be silent, and an invalid one has to give at least one warning; the
    // wording is checked elsewhere.
    EXPECT_EQ(host.warnings.empty(), c.valid) << c.source;
  }
}

// A level-88 entry whose period is missing ends where the next entry starts
// on a later line; a VALUE list may still go on over several lines.
TEST(DataEntries, AConditionNameWithoutItsPeriodEndsAtTheNextEntry) {
  // A record with a level-88 entry, in most rows without its period. Conditions and fields are
  // listed apart, because a value list that runs on would lose an entry from one or the other.
  struct Case {
    const char* source;
    std::vector<std::string> conditions;  // name and values, per condition
    std::vector<std::string> fields;      // REC's data items
  };
  // A number at the start of a line may be a value or a level number, and what follows decides. `2
  // THRU 5` and `10 20` go on with the list, while `05 F`, `05 PIC` and `88 E-OFF` end it. `05 PIC
  // X.` has no name and still counts as an entry, which is then called FILLER.
  const std::vector<Case> cases = {
      {"01 REC.\n   05 E PIC 9.\n      88 E-ON VALUE 1\n   05 F PIC X.\n", {"E-ON 1"}, {"E", "F"}},
      {"01 REC.\n   05 E PIC 9.\n      88 E-ON VALUE 1\n      88 E-OFF VALUE 0.\n",
       {"E-ON 1", "E-OFF 0"},
       {"E"}},
      {"01 REC.\n   05 E PIC X.\n      88 E-ON VALUE 'Y'\n   05 PIC X.\n",
       {"E-ON Y"},
       {"E", "FILLER"}},
      {"01 REC.\n   05 E PIC 99.\n      88 E-ON VALUES 1\n         2 THRU 5\n         10 20\n"
       "   05 F PIC X.\n",
       {"E-ON 1 2 THROUGH:5 10 20"},
       {"E", "F"}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    auto stream = cobol_stream(c.source);
    auto items = parse_data_section(stream, &host, "WORKING-STORAGE");
    ASSERT_EQ(items.size(), 1u) << c.source;
    std::vector<std::string> fields, conditions;
    for (const auto& field : data_children(*as_item(items[0]))) {
      fields.push_back(field->name);
      for (const auto& child : field->children()) {
        const auto condition = std::dynamic_pointer_cast<ConditionNameItem>(child);
        // Children of other types are passed over, so the list holds level-88 entries alone.
        if (!condition) continue;
        std::string text = condition->name;
        // The values follow the name with blanks between them, as in "E-ON 1 2 THROUGH:5 10 20",
        // where the prefix marks the upper end of a range.
        for (const std::string& value : condition->values) text += " " + value;
        conditions.push_back(text);
      }
    }
    EXPECT_EQ(fields, c.fields) << c.source;
    EXPECT_EQ(conditions, c.conditions) << c.source;
  }
}

// One source with the level numbers that shape the list: 01 and 77 open top-level items, 88 hangs
// on the item before it, 66 stands in the list by itself, and lower numbers close deeper groups.
TEST(DataEntries, BuildTheTreeByLevel) {
  RecordingHost host;
  auto stream = cobol_stream(
      "01 REC.\n"
      "   05 A PIC X(3).\n"
      "      88 A-YES VALUE 'YES'.\n"
      "      88 A-NO VALUES 'NO ' 'N  '.\n"
      "   05 B.\n"
      "      10 C PIC 9(4) COMP.\n"
      "      10 D PIC X.\n"
      "   05 E PIC X(2).\n"
      "77 COUNTER PIC 9(3) VALUE 0.\n"
      "   88 AT-ZERO VALUE 0.\n"
      "01 OTHER-REC PIC X(5).\n"
      "66 ALIAS RENAMES A THRU E.\n"
      "01 LAST-REC.\n"
      "   03 L1 PIC X.\n"
      "   02 L2 PIC X.\n");
  auto items = parse_data_section(stream, &host, "WORKING-STORAGE");
  EXPECT_TRUE(host.warnings.empty()) << host.warnings.front();
  EXPECT_TRUE(host.errors.empty());
  // REC, COUNTER, OTHER-REC, the renames entry and LAST-REC. The level-88 entries are not among
  // them, as each belongs to an item.
  ASSERT_EQ(items.size(), 5u);

  auto rec = as_item(items[0]);
  ASSERT_TRUE(rec);
  // A takes 3 bytes, B takes 2 for the binary 9(4) and 1 for D, and E takes 2, so 8 in all. The
  // condition names add nothing.
  EXPECT_EQ(rec->calculate_size(), 8);
  const auto fields = data_children(*rec);
  // Has to stop the test on a wrong count, as the three fields are read by index below.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0]->name, "A");
  EXPECT_EQ(fields[1]->name, "B");
  EXPECT_EQ(fields[2]->name, "E");
  // C and D are at level 10 and so belong to B; E at level 05 closes B again and is its sibling.
  EXPECT_EQ(data_children(*fields[1]).size(), 2u);
  const Json a = fields[0]->to_dict();
  // In the written form the level-88 entries stand under "condition_names" of the item they
  // qualify.
  ASSERT_EQ(a["condition_names"].size(), 2u);
  // The blanks at the end of a literal are part of the value: 'NO ' and 'N  ' keep their full
  // three characters.
  EXPECT_EQ(a["condition_names"][1]["values"], Json::parse(R"j(["NO ","N  "])j"));

  auto counter = as_item(items[1]);
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->level, 77);
  // A level-77 item can have condition names too, though it has no fields.
  EXPECT_EQ(counter->to_dict()["condition_names"][0]["name"], "AT-ZERO");
  EXPECT_EQ(as_item(items[2])->name, "OTHER-REC");
  // The renames entry keeps its place in source order. It comes after OTHER-REC although the names
  // A and E are fields of REC, so its position says nothing about the record it refers to.
  auto renames = std::dynamic_pointer_cast<RenamesItem>(items[3]);
  ASSERT_TRUE(renames);
  EXPECT_EQ(renames->renames_through, "E");
  // A lower level closes the deeper one: L2 (02) is L1's sibling.
  EXPECT_EQ(data_children(*as_item(items[4])).size(), 2u);
}

// The reader has to stop in front of whatever ends the entries and leave it in the stream for the
// caller.
TEST(DataEntries, StopWhereTheSectionEnds) {
  struct Case {
    const char* source;
    const char* left_at;
  };
  // What ends the list: a section or division header, an FD entry, an END PROGRAM line, or the end
  // of the text. In the FD row the item B behind it must not be read, since it is a record of
  // another file.
  const Case cases[] = {
      {"01 A PIC X.\nLINKAGE SECTION.\n01 B PIC X.", "LINKAGE"},
      {"01 A PIC X.\nPROCEDURE DIVISION.", "PROCEDURE"},
      {"01 A PIC X.\nFD F2.\n01 B PIC X.", "FD"},
      {"01 A PIC X.\nEND PROGRAM P.", "END"},
      // Without the period the entry still ends at the header.
      {"01 A PIC X\nWORKING-STORAGE SECTION.", "WORKING-STORAGE"},
      {"01 A PIC X.", "<end>"},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    auto stream = cobol_stream(c.source);
    auto items = parse_data_section(stream, &host, "FILE");
    // One item in every row: text behind the stopping place must not add a second one.
    EXPECT_EQ(items.size(), 1u) << c.source;
    const Token* next = stream.peek(0);
    // The end may show as no token or as an EOF_ token; both count as "<end>".
    EXPECT_EQ(next == nullptr || next->type == TokenType::EOF_ ? "<end>" : next->value, c.left_at)
        << c.source;
    // Errors are what this test rules out; a warning in one of these rows does not fail it.
    EXPECT_TRUE(host.errors.empty()) << c.source;
  }
}

// Checks the look-ahead tests for headers on tokens built by hand, which allows blanks, line ends
// and non-ASCII letters in places where source text would not easily put them.
TEST(DataEntries, HeaderTestsReadWordsAsUpperCase) {
  using parsers::divisions::at_division_header;
  using parsers::divisions::at_section_header;
  using parsers::divisions::at_section_or_division_header;
  using parsers::divisions::word_is;
  // The tokens in order, with what the section test and the division test must say about the start
  // of the stream.
  struct Case {
    std::vector<std::pair<TokenType, const char*>> tokens;
    bool section;
    bool division;
  };
  constexpr TokenType W = TokenType::IDENTIFIER;
  constexpr TokenType NL = TokenType::NEWLINE;
  // U+017F (long s) upper-cases to S, U+0131 (dotless i) to I.
  const char* long_s = "\xC5\xBF";
  // Joined at run time on purpose of the language: in a single literal the hex escape would run on
  // into the letters e and c, which are hex digits themselves. The rows keep pointers from
  // c_str(), so these strings have to be declared before the table and outlive it.
  const std::string long_s_section = std::string(long_s) + "ection";
  // Here the escape may stand inside the literal, because the S behind it is no hex digit and ends
  // it.
  const std::string dotless_division = "DIV\xC4\xB1SION";
  const std::string mapped_header = std::string("linkage ") + long_s + "ection";
  // A header needs a name in front of its keyword, in the same token or an earlier one, and has to
  // start at the first token: a line end or a period there makes the answer false. `SECTION
  // SECTION` is no header, as the keyword cannot be its own name, yet `DIVISION SECTION` is a
  // section header and `SECTION DIVISION` a division header. The keyword must match as a whole
  // word, so SECTIONS does not count.
  const Case cases[] = {
      {{{W, "LINKAGE"}, {W, "SECTION"}}, true, false},
      {{{W, "data"}, {NL, "\n"}, {NL, "\n"}, {W, "Division"}}, false, true},
      {{{W, "LINKAGE SECTION"}}, true, false},
      {{{W, "procedure division"}}, false, true},
      {{{W, " SECTION"}}, false, false},
      {{{W, "SECTION"}, {W, "SECTION"}}, false, false},
      {{{W, "SECTION"}, {W, "DIVISION"}}, false, true},
      {{{W, "DIVISION"}, {W, "SECTION"}}, true, false},
      {{{TokenType::PERIOD, "."}, {W, "SECTION"}}, false, false},
      {{{NL, "\n"}, {W, "SECTION"}}, false, false},
      {{{W, "PIC"}, {W, "X"}}, false, false},
      {{{W, "A"}, {W, "SECTIONS"}}, false, false},
      {{{W, "A"}}, false, false},
      {{{W, "FILE"}, {W, long_s_section.c_str()}}, true, false},
      {{{W, long_s_section.c_str()}, {W, "SECTION"}}, false, false},
      {{{W, "ENVIRONMENT"}, {W, dotless_division.c_str()}}, false, true},
      {{{W, mapped_header.c_str()}}, true, false},
      {{{W, "\xC3\xA9"}, {W, "SECTION"}}, true, false},
      // Blank tokens between the words: a line end, blanks, a tab, an
      // ideographic space; a control character is no blank.
      {{{W, "FILE"}, {NL, "\n"}, {W, " "}, {W, "\t"}, {W, "\xE3\x80\x80"}, {W, "SECTION"}},
       true,
       false},
      {{{W, "FILE"}, {W, "\x01"}, {W, "SECTION"}}, false, false},
  };
  for (const Case& c : cases) {
    std::vector<Token> tokens;
    std::string text;
    for (const auto& [type, value] : c.tokens) {
      // All tokens get the same location, as the answers checked here do not depend on it.
      tokens.emplace_back(type, value, SourceLocation(1, 1));
      // The words are kept in a text for the trace, since the tokens are moved into the stream
      // before the checks run.
      text += std::string(value) + "|";
    }
    SCOPED_TRACE(text);
    const core::TokenStream stream(std::move(tokens));
    EXPECT_EQ(at_section_header(stream), c.section);
    EXPECT_EQ(at_division_header(stream), c.division);
    // The combined test must agree with the other two on each row, so it cannot drift away from
    // them.
    EXPECT_EQ(at_section_or_division_header(stream), c.section || c.division);
  }

  // A mixed-case word and one with the long s, for the comparison of a single token with an
  // upper-case word.
  const Token plain(W, "Filler", SourceLocation(1, 1));
  const Token mapped(W, long_s_section, SourceLocation(1, 1));
  EXPECT_TRUE(word_is(&plain, "FILLER"));
  // The whole word has to match; a shared beginning is not enough.
  EXPECT_FALSE(word_is(&plain, "FILL"));
  EXPECT_TRUE(word_is(&mapped, "SECTION"));
  // The two bytes of the long s count as the letter S; a comparison that dropped them would
  // wrongly accept "ECTION".
  EXPECT_FALSE(word_is(&mapped, "ECTION"));
  // A null token gives false, so the result of a peek can be passed in without a test.
  EXPECT_FALSE(word_is(nullptr, "FD"));
}

// A PICTURE whose string is missing before the next entry on a later line
// leaves that entry alone.
TEST(DataEntries, APictureWithoutItsStringLeavesTheNextEntry) {
  // Two entries break off after PICTURE, one before another 01 entry and one before a subordinate
  // 05 entry.
  RecordingHost host;
  auto stream = cobol_stream("01 A PIC\n01 B PIC X.\n01 C PICTURE IS\n   05 D PIC X.\n");
  std::vector<std::string> names;
  for (const auto& node : parse_data_section(stream, &host, "WORKING-STORAGE"))
    if (auto item = as_item(node)) names.push_back(item->name);
  // The names are those of the top level. D is missing from the list because it went under C,
  // which shows that C was kept as a group although its picture was not finished.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  int missing = 0;
  // Looks for the one message by its text; other reports may stand in the list and are not counted
  // here.
  for (const std::string& w : host.warnings)
    if (w.find("PICTURE without a character string") != std::string::npos) ++missing;
  // One for A and one for C; the pictures of B and D have their strings.
  EXPECT_EQ(missing, 2);
}

// Puts many kinds of trouble into one source and checks that the reader reports each and still
// finds the good entries. The order of the reports is checked as well.
TEST(DataEntries, ReportProblemsAndGoOn) {
  RecordingHost host;
  // The messages below name lines of this text, counted from 1, so a line added or removed here
  // shifts the numbers expected there.
  auto stream = cobol_stream(
      "88 ORPHAN VALUE 'X'.\n"
      "01 A PIC X(2) FROBNICATE.\n"
      "55 BAD PIC X.\n"
      "01 B PIC X(3)\n"
      "01 C PIC X.\n"
      "STRAY WORDS HERE.\n"
      "01 D VALUE.\n"
      "66 R REDEFINES A.\n"
      "01 E PIC X.\n"
      // A level-78 constant is no IBM data entry (cobc -std=ibm-strict refuses
      // it too): it is refused whole, its VALUE attached to nothing.
      "   05 E1 PIC X.\n"
      "78 K VALUE 5.\n"
      "   05 E2 PIC X.\n");
  auto items = parse_data_section(stream, &host, "WORKING-STORAGE");
  std::vector<std::string> names;
  for (const auto& node : items) {
    if (auto item = as_item(node)) names.push_back(item->name);
  }
  // D stays although its VALUE has no literal. ORPHAN, BAD, K and the malformed renames entry have
  // left nothing behind in the list.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  // Errors are kept for entries skipped because of their level number or a malformed RENAMES. The
  // lesser troubles are warnings, the dropped condition name among them.
  ASSERT_EQ(host.errors.size(), 3u);
  EXPECT_EQ(host.errors[0].message(),
            "Invalid level number '55' at line 3 in WORKING-STORAGE SECTION; entry skipped");
  // The line is also held as a number, so it can be used without taking the message apart.
  EXPECT_EQ(host.errors[0].line_number, 3);
  EXPECT_EQ(host.errors[1].message(),
            "Malformed level 66 RENAMES entry at line 8 in WORKING-STORAGE SECTION skipped");
  EXPECT_EQ(host.errors[2].message(),
            "Invalid level number '78' at line 11 in WORKING-STORAGE SECTION; entry skipped");
  // Shows what the skipped level-78 entry leaves alone: E1 gets no value from it, and E2 behind it
  // still finds its group E.
  std::vector<std::string> under_e;
  for (const auto& child : data_children(*as_item(items.back())))
    under_e.push_back(child->name + "=" + child->value_clause.value_or("-"));
  EXPECT_EQ(under_e, (std::vector<std::string>{"E1=-", "E2=-"}));
  const std::vector<std::string> expected_warnings = {
      "Condition name 'ORPHAN' at line 1 in WORKING-STORAGE SECTION has no data item to "
      "qualify; dropped",
      "Unrecognised clause word 'FROBNICATE' at line 2 in WORKING-STORAGE SECTION in data "
      "description entry 'A' skipped",
      "Missing period after data description entry 'B' at line 4 in WORKING-STORAGE SECTION",
      "Unexpected token 'STRAY' at line 6 in WORKING-STORAGE SECTION in data description "
      "entries; skipped to the next entry",
      "VALUE without a literal at line 7 in WORKING-STORAGE SECTION in data description entry "
      "'D'",
  };
  // The full list in order, so an extra report for text that was already skipped would fail.
  EXPECT_EQ(host.warnings, expected_warnings);
}

// SQL TYPE IS declares a DB2 host variable: the entry reads as what the SQL
// coprocessor puts in its place, with or without USAGE IS, in any of the
// type's spellings; the clauses after the type still belong to the entry.
TEST(DataEntries, SqlHostTypesBecomeTheCoprocessorsDeclarations) {
  // The expected type text is tidied: `CLOB (10 K)` becomes "CLOB(10K)". Lengths are worked out
  // with K as 1024, so 10K is 10240 and 1M is 1048576. 2G gives 2147483648, one more than a signed
  // 32-bit number can hold. A DBCLOB of 40 keeps 40 in its G picture. Locators and BINARY make a
  // single item, while LOBs, files, ROWID and VARBINARY make a group with members.
  const struct {
    const char* entry;
    const char* sql_type;
    const char* shape;  // picture/usage of the item, or its members
  } cases[] = {
      {"01 W-LOB USAGE IS SQL TYPE IS CLOB(1M).", "CLOB(1M)",
       "W-LOB-LENGTH S9(9)/COMP-5, W-LOB-DATA X(1048576)/DISPLAY"},
      {"01 W-LOB SQL TYPE CLOB (10 K).", "CLOB(10K)",
       "W-LOB-LENGTH S9(9)/COMP-5, W-LOB-DATA X(10240)/DISPLAY"},
      {"01 B USAGE SQL TYPE IS BLOB(2G).", "BLOB(2G)",
       "B-LENGTH S9(9)/COMP-5, B-DATA X(2147483648)/DISPLAY"},
      {"01 B SQL TYPE IS BINARY LARGE OBJECT(300).", "BINARY LARGE OBJECT(300)",
       "B-LENGTH S9(9)/COMP-5, B-DATA X(300)/DISPLAY"},
      {"01 D SQL TYPE IS DBCLOB(40).", "DBCLOB(40)",
       "D-LENGTH S9(9)/COMP-5, D-DATA G(40)/DISPLAY-1"},
      {"01 X SQL TYPE IS XML AS CLOB(5K).", "XML AS CLOB(5K)",
       "X-LENGTH S9(9)/COMP-5, X-DATA X(5120)/DISPLAY"},
      {"01 X SQL TYPE IS XML AS BLOB-FILE.", "XML AS BLOB-FILE",
       "X-NAME-LENGTH S9(9)/COMP-5, X-DATA-LENGTH S9(9)/COMP-5, X-FILE-OPTIONS S9(9)/COMP-5, "
       "X-NAME X(255)/DISPLAY"},
      {"01 F USAGE IS SQL TYPE IS CLOB-FILE.", "CLOB-FILE",
       "F-NAME-LENGTH S9(9)/COMP-5, F-DATA-LENGTH S9(9)/COMP-5, F-FILE-OPTIONS S9(9)/COMP-5, "
       "F-NAME X(255)/DISPLAY"},
      {"01 R SQL TYPE IS ROWID.", "ROWID", "R-LEN S9(4)/COMP-5, R-TEXT X(40)/DISPLAY"},
      {"01 V SQL TYPE IS VARBINARY(32).", "VARBINARY(32)",
       "V-LEN S9(4)/COMP-5, V-TEXT X(32)/DISPLAY"},
      {"01 N SQL TYPE IS BINARY(8).", "BINARY(8)", "X(8)/DISPLAY"},
      {"01 L SQL TYPE IS BLOB-LOCATOR.", "BLOB-LOCATOR", "S9(9)/COMP-5"},
      {"01 L USAGE IS SQL TYPE IS DBCLOB-LOCATOR.", "DBCLOB-LOCATOR", "S9(9)/COMP-5"},
      {"01 L SQL TYPE IS RESULT-SET-LOCATOR VARYING.", "RESULT-SET-LOCATOR VARYING",
       "S9(9)/COMP-5"},
      {"01 L SQL TYPE IS TABLE LIKE MY-TAB AS LOCATOR.", "TABLE LIKE MY-TAB AS LOCATOR",
       "S9(9)/COMP-5"},
      // The clauses after the type are the entry's own.
      {"01 T SQL TYPE IS CLOB(4) OCCURS 3 TIMES.", "CLOB(4)",
       "T-LENGTH S9(9)/COMP-5, T-DATA X(4)/DISPLAY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const OneEntry one = one_entry(c.entry);
    ASSERT_TRUE(one.item);
    // Compared with an empty list instead of tested for emptiness, so that a failure prints the
    // warnings.
    EXPECT_EQ(one.warnings, std::vector<std::string>{});
    EXPECT_EQ(one.item->sql_type.value_or("-"), c.sql_type);
    // Picture and usage of one item as a text, with "-" where there is no picture.
    auto shape_of = [](const CobolDataItem& item) {
      return (item.picture_clause ? item.picture_clause->pattern : std::string("-")) + "/" +
             item.usage;
    };
    std::string shape;
    for (const auto& member : data_children(*one.item)) {
      // The members are not in the source, so each carries a mark that it was made for the type.
      // Their level of 49 is the highest an ordinary entry can have, which places them under an
      // entry of any lower level.
      EXPECT_TRUE(member->coprocessor_member) << member->name;
      EXPECT_EQ(member->level, 49) << member->name;
      if (!shape.empty()) shape += ", ";
      shape += member->name + " " + shape_of(*member);
    }
    // A type that makes no members is described by the entry itself: `BINARY(8)` gives
    // "X(8)/DISPLAY".
    if (shape.empty()) shape = shape_of(*one.item);
    EXPECT_EQ(shape, c.shape);
    // The entry was written in the source and must not carry the mark, whether it has members or
    // not.
    EXPECT_FALSE(one.item->coprocessor_member);
  }
  // Reads the entry with OCCURS once more, because the shape compared above does not show the
  // table count. The clause after the type has to land on the entry.
  EXPECT_EQ(one_entry("01 T SQL TYPE IS CLOB(4) OCCURS 3 TIMES.").item->occurs_clause->times(), 3);
}

// A type the coprocessor does not know, or a LOB without its length, is
// reported; the entry is kept without storage and the next one is read.
TEST(DataEntries, UnknownSqlHostTypesWarn) {
  // Three entries with a type that cannot be read, then a plain one that shows the reader went on.
  RecordingHost host;
  auto stream = cobol_stream(
      "01 A SQL TYPE IS FROB(3).\n"
      "01 B USAGE IS SQL TYPE IS CLOB.\n"
      "01 D SQL TYPE IS BLOB(2X).\n"
      "01 C PIC X.\n");
  std::vector<std::string> names;
  for (const auto& node : parse_data_section(stream, &host, "WORKING-STORAGE"))
    if (auto item = as_item(node)) {
      names.push_back(item->name);
      // No members may be made where the type or its length is not known.
      EXPECT_TRUE(data_children(*item).empty()) << item->name;
    }
  // The faulty entries keep their places in the list, so the program's names can still be found.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "D", "C"}));
  // The message tells two troubles apart: FROB is no known type at all, while CLOB and BLOB are
  // known and lack a usable length, since none is given or X is no unit. The type is quoted as it
  // was read, `BLOB(2X)` included.
  const std::vector<std::string> expected = {
      "SQL TYPE IS FROB(3) is no host type the SQL coprocessor knows at line 1 in "
      "WORKING-STORAGE SECTION in data description entry 'A'",
      "SQL TYPE IS CLOB without a valid length at line 2 in WORKING-STORAGE SECTION in data "
      "description entry 'B'",
      "SQL TYPE IS BLOB(2X) without a valid length at line 3 in WORKING-STORAGE SECTION in data "
      "description entry 'D'",
  };
  EXPECT_EQ(host.warnings, expected);
}

// A numeric item holds at most 31 digit positions, P positions counted
// (cobc -std=ibm takes up to 38: a limit of its own), a binary one 18; the
// item is kept and a warning says so. Edited and alphanumeric pictures are
// not counted here.
TEST(DataEntries, NumericPictureOverTheDigitLimitWarns) {
  // The count adds the digits on both sides of the V and the P positions, and leaves out the sign
  // and the V: S9(20)V9(12) is 32, 9(30)PP is 32, and 9(19)V9(12) is 31 and passes. COMP-3 has the
  // general limit, while COMP and BINARY have the lower one, so S9(19) COMP is reported. The
  // pictures Z(30)9.99 and X(40) are over 31 characters and stay silent.
  const struct {
    const char* entry;
    const char* warning;  // "" for none
  } cases[] = {
      {"01 A PIC S9(31).", ""},
      {"01 A PIC 9(19)V9(12) COMP-3.", ""},
      {"01 A PIC S9(32).",
       "PICTURE 'S9(32)' at line 1 in WORKING-STORAGE SECTION in data description entry 'A' "
       "has 32 digit positions; at most 31 are allowed"},
      {"01 A PIC s9(20)v9(12) COMP-3.",
       "PICTURE 'S9(20)V9(12)' at line 1 in WORKING-STORAGE SECTION in data description entry "
       "'A' has 32 digit positions; at most 31 are allowed"},
      {"01 A PIC 9(30)PP.",
       "PICTURE '9(30)PP' at line 1 in WORKING-STORAGE SECTION in data description entry 'A' "
       "has 32 digit positions; at most 31 are allowed"},
      {"01 A PIC X(40).", ""},
      {"01 A PIC Z(30)9.99.", ""},
      // A binary item holds 18 digits under any option; cobc -std=ibm
      // refuses more too. The usage may come from the group.
      {"01 A PIC S9(18) COMP-5.", ""},
      {"01 A PIC S9(19) COMP.",
       "PICTURE 'S9(19)' at line 1 in WORKING-STORAGE SECTION in data description entry 'A' "
       "has 19 digit positions; at most 18 are allowed for USAGE COMP"},
      {"01 G USAGE BINARY.\n   05 A PIC 9(20).",
       "PICTURE '9(20)' at line 2 in WORKING-STORAGE SECTION in data description entry 'A' "
       "has 20 digit positions; at most 18 are allowed for USAGE BINARY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const OneEntry entry = one_entry(c.entry);
    ASSERT_TRUE(entry.item);
    // An empty text in the table means that no warning may come at all. The picture is quoted in
    // upper case, so `s9(20)v9(12)` is expected as "S9(20)V9(12)".
    EXPECT_EQ(entry.warnings,
              *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
  }
}

// Malformed text of every kind ends: the reader never stands still.
TEST(DataEntries, NeverLoopOnBrokenText) {
  // Most of the sources stop in the middle of a clause, at a point where the reader expects
  // another word. Others put in surplus periods, parentheses, literals or level numbers, which
  // belong to no entry and still have to be consumed.
  const char* sources[] = {
      "01",
      "01 A PIC",
      "01 A OCCURS",
      "01 A OCCURS 1 TO",
      "01 A OCCURS 2 DEPENDING ON",
      "01 A REDEFINES",
      "01 A VALUE ALL",
      "01 A USAGE",
      "01 A SIGN",
      "01 A BLANK WHEN",
      "88",
      "66 X RENAMES",
      ". . . 01 A.",
      "01 A PIC X. 05 05 05 05",
      "EXEC SQL",
      "01 A PIC X(5) VALUE 'A' 'B' 'C'.",
      ")))((( 01 A.",
      "01 A PIC X.\n 88 B VALUE 1 THRU",
  };
  for (const char* source : sources) {
    RecordingHost host;
    auto stream = cobol_stream(source);
    // The items are not looked at, since the point is that the call returns. The section name is
    // empty, which has to work as well.
    parse_data_section(stream, &host, "");
    // All the text has to be used up. A reader that gave up early would leave a token here, and
    // one that stood still would not get this far.
    const Token* next = stream.peek(0);
    EXPECT_TRUE(next == nullptr || next->type == TokenType::EOF_) << source;
  }
}

// Every data copybook of the corpus reads without a report, and the record
// sizes agree with the lengths the copybooks state ("RECLN 300").
TEST(DataEntriesCorpus, CarddemoCopybooks) {
  // Comes first because the rest of the test reads files below corpus_dir().
  KORVANE_REQUIRE_CORPUS();
  // Counted so that the test cannot pass on a directory in which nothing was read; the check
  // stands at the end.
  int parsed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir() / "cpy")) {
    // The text is kept beside the tokens, as it is searched for tabs and for the stated record
    // length later on.
    const std::string text = read_file(entry.path());
    std::vector<Token> tokens;
    // Blanks and comments are left out before the stream is built. Line ends stay in, because the
    // reader uses them to tell a number that opens the next entry from one that belongs to a
    // clause.
    for (Token& token : frontend::_tokenize_source(text, entry.path().filename().string()).tokens) {
      if (token.type == TokenType::WHITESPACE || token.type == TokenType::COMMENT) continue;
      tokens.push_back(std::move(token));
    }
    // Copybooks of PROCEDURE DIVISION code are no data descriptions.
    auto first = std::find_if(tokens.begin(), tokens.end(),
                              [](const Token& t) { return t.type != TokenType::NEWLINE; });
    // A copybook of data descriptions starts with a level number once the line ends are passed; an
    // empty one or one that starts with another word is skipped and not counted.
    if (first == tokens.end() || first->type != TokenType::LEVEL_NUMBER) continue;
    ++parsed;
    const std::string name = entry.path().filename().string();
    RecordingHost host;
    // The tokens are moved into the stream, so `first` must not be used from here on.
    core::TokenStream stream(std::move(tokens));
    auto items = parse_data_section(stream, &host, "WORKING-STORAGE");
    EXPECT_TRUE(host.errors.empty()) << name << ": " << host.errors.front().text();
    const Token* next = stream.peek(0);
    // The whole copybook has to be read, which rules out a quiet stop at an entry the reader could
    // not place.
    EXPECT_TRUE(next == nullptr || next->type == TokenType::EOF_) << name;
    // Needed for the use of items.front() in the length check at the end of the loop.
    ASSERT_FALSE(items.empty()) << name;
    // Tab-indented lines expand past column 72 and lose their ends in fixed
    // format; such a copybook is only required to read through.
    if (text.find('\t') != std::string::npos && !host.warnings.empty()) continue;
    // Reached by copybooks without tabs, and by those with tabs that gave no warning.
    EXPECT_TRUE(host.warnings.empty()) << name << ": " << host.warnings.front();

    for (const auto& node : items) {
      auto item = as_item(node);
      if (!item) continue;
      // Plain pointers into the tree, which stays alive as long as `item` and `items` hold it.
      std::vector<CobolDataItem*> all = item->get_all_children();
      // The item is added by hand, so that a record which has a picture of its own is checked as
      // well.
      all.push_back(item.get());
      for (const CobolDataItem* field : all) {
        if (!field->picture_clause) continue;
        EXPECT_TRUE(field->picture_clause->is_valid)
            << name << " " << field->name << " " << field->picture_clause->pattern;
        // A picture without a size counts as 0 and fails, the same as a size of 0.
        EXPECT_GT(field->picture_clause->size.value_or(0), 0)
            << name << " " << field->name << " " << field->picture_clause->pattern;
      }
    }
    // "(RECLN 300)" or "(RECLN = 50)" states the first record's length.
    const auto at = text.find("RECLN");
    if (at != std::string::npos) {
      // Starts at the first digit after the word, so an equals sign or a blank in between makes no
      // difference: "(RECLN = 50)" gives 50.
      std::size_t pos = text.find_first_of("0123456789", at);
      const long stated =
          std::stol(text.substr(pos, text.find_first_not_of("0123456789", pos) - pos));
      // The stated length is compared with the first item alone; a copybook may hold further
      // records that it says nothing about.
      EXPECT_EQ(as_item(items.front())->calculate_size(), stated) << name;
    }
  }
  // A lower bound and not an exact number, so a copybook can be added without a change here.
  EXPECT_GT(parsed, 20);
}

}  // namespace
}  // namespace korvane::testing

namespace korvane::testing {
namespace {

// The DATA DIVISION sections of every corpus program, FD entries included,
// read to their ends without errors. COPY statements stay unexpanded here
// (the front end blanks them), so only their warnings are allowed.
TEST(DataEntriesCorpus, CarddemoProgramSections) {
  // Comes before the directory is walked, as the programs are read from disk.
  KORVANE_REQUIRE_CORPUS();
  // Counts section headers over all programs, for the check at the end that enough of them were
  // met.
  int sections = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus_dir())) {
    // The extension is put in upper case, so files ending in .cbl and .CBL are both taken.
    const std::string extension = support::ascii_upper(entry.path().extension().string());
    if (extension != ".CBL") continue;
    const std::string name = entry.path().filename().string();
    std::vector<Token> tokens;
    for (Token& token : frontend::_tokenize_source(read_file(entry.path()), name).tokens) {
      if (token.type == TokenType::WHITESPACE || token.type == TokenType::COMMENT) continue;
      tokens.push_back(std::move(token));
    }
    // One stream per program. It is read on from section to section, so a reader that takes too
    // much or too little in one section disturbs the next.
    core::TokenStream stream(std::move(tokens));
    RecordingHost host;
    // Walks through the program token by token until a data section starts; the divisions before
    // and after are passed over unread.
    while (!stream.is_empty()) {
      const Token& token = stream.consume();
      const bool data_section = token.type == TokenType::FILE_SECTION ||
                                token.type == TokenType::WORKING_STORAGE_SECTION ||
                                token.type == TokenType::LOCAL_STORAGE_SECTION ||
                                token.type == TokenType::LINKAGE_SECTION;
      // The section's keyword alone is not enough: the word SECTION has to follow, so the same
      // word used elsewhere in the program does not start a read.
      if (!data_section || support::ascii_upper(stream.peek(0)->value) != "SECTION") continue;
      stream.consume();
      // The period is taken if it is there, so that the reader starts at the first entry.
      if (stream.peek(0)->value == ".") stream.consume();
      ++sections;
      // In the FILE SECTION records and FD entries take turns. The first call finds the FD, the
      // clauses are then read, and the next round reads the records of that file. Any other token
      // ends the section; in the sections without FD entries that is after the first round.
      for (;;) {
        parse_data_section(stream, &host, token.value);
        const Token* next = stream.peek(0);
        if (next == nullptr || (next->type != TokenType::FD && next->type != TokenType::SD)) break;
        // Two tokens are passed: the word FD or SD, and the file name behind it. The clause reader
        // then starts at the first clause.
        stream.consume();
        stream.consume();
        parsers::divisions::FileDescriptionClauseParser().parse_fd_clauses(stream);
      }
    }
    EXPECT_TRUE(host.errors.empty()) << name << ": " << host.errors.front().text();
    // A search from the end limited to position 0 is a test of the beginning, so a warning passes
    // if it starts with the text about COPY.
    for (const auto& warning : host.warnings)
      EXPECT_EQ(warning.rfind("Unexpected token 'COPY'", 0), 0u) << name << ": " << warning;
  }
  // Guards against a pass in which hardly any section header was recognised.
  EXPECT_GT(sections, 40);
}

// Report group entries: every number a report clause takes (COLUMN 57,
// LINE PLUS 1, NEXT GROUP 2 ...) is the clause's value, also on the line
// after its keyword, never the level number of a next entry.
TEST(ReportSection, GroupClausesTakeTheirNumbers) {
  // One report group entry with the clauses that must be stored for it, and nothing beyond them.
  struct Case {
    const char* entry;
    const char* clauses;  // the entry's "report_clauses"
  };
  // The short forms are written out: DE becomes DETAIL, CF becomes CONTROL FOOTING. NUMBER and IS
  // are dropped, while PLUS and ON NEXT PAGE are part of the value. Numbers are stored as text
  // here, as in "57". Words of an operand are joined by one blank, also across a line end, so
  // `WS-SHOW =` and `1` on the next line give "WS-SHOW = 1". Picture, VALUE and JUSTIFIED are
  // ordinary clauses and do not appear in this form.
  const Case cases[] = {
      {"01 DL TYPE DE LINE PLUS 1.", R"({"type":"DETAIL","line":"PLUS 1"})"},
      {"01 TYPE IS PAGE HEADING LINE NUMBER IS 1 NEXT GROUP PLUS 2.",
       R"({"type":"PAGE HEADING","line":"1","next_group":"PLUS 2"})"},
      {"01 CH-1 TYPE CONTROL HEADING WS-DEPT LINE 5 ON NEXT PAGE.",
       R"({"type":"CONTROL HEADING","control":"WS-DEPT","line":"5 ON NEXT PAGE"})"},
      {"01 TYPE CF FINAL NEXT GROUP NEXT PAGE.",
       R"({"type":"CONTROL FOOTING","control":"FINAL","next_group":"NEXT PAGE"})"},
      {"01 TYPE RF LINE 57.", R"({"type":"REPORT FOOTING","line":"57"})"},
      {"05 PIC 9 COLUMN NUMBER IS 65 SOURCE LINE-COUNTER.",
       R"({"column":"65","source":"LINE-COUNTER"})"},
      {"05 COLUMN 57 PIC Z9 SOURCE WS-T (WS-I) OF WS-REC.",
       R"({"column":"57","source":"WS-T ( WS-I ) OF WS-REC"})"},
      {"05 TOT COLUMN 25 PIC ZZZ9 SUM WS-A, WS-B UPON DL RESET ON FINAL.",
       R"({"column":"25","sum":["WS-A","WS-B"],"upon":["DL"],"reset_on":"FINAL"})"},
      {"05 COLUMN 10 PIC X(10) SOURCE WS-NAME PRESENT WHEN WS-SHOW =\n 1 GROUP INDICATE.",
       R"({"column":"10","source":"WS-NAME","present_when":"WS-SHOW = 1","group_indicate":true})"},
      {"05 PIC X PRESENT AFTER NEW WS-DEPT OR PAGE COLUMN 3.",
       R"({"present_after":"WS-DEPT OR PAGE","column":"3"})"},
      {"05 COLUMN\n 57 PIC X(6) VALUE 'TOTAL' JUSTIFIED.", R"({"column":"57"})"},
      {"05 LINE 3 COLUMN 1 VALUE 'A'.", R"({"line":"3","column":"1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    RecordingHost host;
    auto stream = cobol_stream(c.entry);
    // The section name REPORT makes the reader accept these words as clauses; the last check of
    // the test shows the other side.
    auto items = parse_data_section(stream, &host, "REPORT");
    EXPECT_TRUE(host.warnings.empty()) << host.warnings.front();
    EXPECT_TRUE(host.errors.empty());
    ASSERT_EQ(items.size(), 1u);
    // The whole object is compared, so a clause stored without being in the entry fails too.
    EXPECT_EQ(as_item(items[0])->metadata()["report_clauses"], Json::parse(c.clauses));
  }
  // The words are report clauses in the REPORT SECTION only.
  RecordingHost host;
  // The same word in WORKING-STORAGE is skipped with a warning, as any unknown clause word is.
  auto stream = cobol_stream("01 A PIC X SOURCE B.");
  parse_data_section(stream, &host, "WORKING-STORAGE");
  ASSERT_FALSE(host.warnings.empty());
  EXPECT_EQ(host.warnings.front(),
            "Unrecognised clause word 'SOURCE' at line 1 in WORKING-STORAGE SECTION in data "
            "description entry 'A' skipped");
}

// RD entries open reports; their clauses go with each level-01 group of the
// report. A wrong level number where an entry starts stays an error.
TEST(ReportSection, ReportDescriptionsAndTheirGroups) {
  // Two reports in one section, with a faulty entry between them, to check that each group gets
  // the name and clauses of the RD it stands under.
  RecordingHost host;
  auto stream = cobol_stream(
      "RD SALES-REPORT\n"
      "    CONTROLS ARE FINAL WS-DEPT OF WS-REC\n"
      "    PAGE LIMIT IS 60 LINES\n"
      "    HEADING 1 FIRST DETAIL 5\n"
      "    LAST DETAIL 55 FOOTING 58.\n"
      "01 TYPE PH.\n"
      "   05 LINE 1.\n"
      "      10 COLUMN 1 PIC X VALUE 'A'.\n"
      "01 DL TYPE DE.\n"
      "   05 LINE PLUS 1 COLUMN 2 PIC X SOURCE WS-A.\n"
      "55 BAD PIC X.\n"
      "RD SECOND PAGE 30\n"
      "01 S-DL TYPE DETAIL LINE PLUS 1\n"
      "   05 COLUMN 3 PIC X.\n");
  auto items = parse_data_section(stream, &host, "REPORT");
  std::vector<std::string> groups;
  for (const auto& node : items) {
    const auto item = as_item(node);
    ASSERT_TRUE(item);
    // The report's name is read from the metadata of the group itself. A group without a name
    // shows as FILLER.
    groups.push_back(item->name + "@" + item->metadata()["rd_report_name"].get<std::string>());
  }
  EXPECT_EQ(groups,
            (std::vector<std::string>{"FILLER@SALES-REPORT", "DL@SALES-REPORT", "S-DL@SECOND"}));
  // The limits are stored as numbers, unlike the LINE and COLUMN values of a group, which are
  // text. A control keeps its qualifier, so `WS-DEPT OF WS-REC` is one entry in the list.
  EXPECT_EQ(as_item(items[0])->metadata()["rd_clauses"],
            Json::parse(R"({"controls":["FINAL","WS-DEPT OF WS-REC"],"page_limit":60,
                            "heading":1,"first_detail":5,"last_detail":55,"footing":58})"));
  // The clauses of the second RD stand alone; the controls and the heading of the first report
  // must not carry over.
  EXPECT_EQ(as_item(items[2])->metadata()["rd_clauses"], Json::parse(R"({"page_limit":30})"));
  // The tree by level: the heading's line under it, its column under that.
  const auto lines = data_children(*as_item(items[0]));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(data_children(*lines[0]).size(), 1u);
  // The wrong level number is an error, yet DL before it and the RD after it are both read.
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].message(),
            "Invalid level number '55' at line 11 in REPORT SECTION; entry skipped");
  // Without their periods the RD and the group end at the next entry.
  EXPECT_EQ(data_children(*as_item(items[2])).size(), 1u);
  // The two entries that lack a period are named with their own lines, and nothing else in the
  // source gives a warning.
  EXPECT_EQ(host.warnings,
            (std::vector<std::string>{
                "Missing period after RD entry 'SECOND' at line 12 in REPORT SECTION",
                "Missing period after data description entry 'S-DL' at line 13 in REPORT "
                "SECTION"}));
}

}  // namespace
}  // namespace korvane::testing
