// Record byte layout: lengths per USAGE and PICTURE, slots of REDEFINES,
// OCCURS footprints, ambiguity after OCCURS DEPENDING ON, level-88 values,
// re-rooted level-77 items and the data-items payload.

#include "korvane/generators/data/byte_positions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "cobc_harness.hpp"
#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/generators/data/byte_positions_internal.hpp"
#include "korvane/support/regex.hpp"
#include "korvane/support/text.hpp"
#include "layout_program.hpp"
#include "test_paths.hpp"

namespace {

using korvane::Json;
using korvane::generators::data::compute_program_field_model;
using korvane::testing::parse_layout_program;

// The payload items of a program whose WORKING-STORAGE holds `lines`.
Json items_of(const std::string& lines) {
  // The lines must be complete fixed-format source lines, each with its line break, because they
  // are pasted directly after the section header. A failed parse is recorded and gives an empty
  // array, on which find_item returns null.
  auto ast = parse_layout_program("       WORKING-STORAGE SECTION.\n" + lines);
  EXPECT_TRUE(ast);
  if (!ast) return Json::array();
  return compute_program_field_model(*ast)["items"];
}

// Looks an entry up by its dotted path from the record, as in REC.GRP.E2, and returns the first
// match or null. The pointer refers into the array passed in, so that array has to stay alive and
// unchanged while the pointer is in use.
const Json* find_item(const Json& items, const std::string& qualified) {
  for (const Json& item : items) {
    if (item["qualified_name"] == qualified) return &item;
  }
  return nullptr;
}

TEST(ByteLength, UsageAndPictureTable) {
  struct Case {
    const char* clause;
    std::int64_t length;
  };
  // Packed items take half a byte per digit plus a sign half, rounded up: S9(4) and S9(5) both
  // take 3 bytes, and S9(7)V99 with nine digits takes 5. Binary items take 2 bytes up to four
  // digits, 4 up to nine and 8 up to eighteen. A separate sign adds a byte, and PIC X(4) keeps its
  // 4 bytes whatever the usage says.
  const Case cases[] = {
      {"PIC X(10)", 10},
      {"PIC 9(5)", 5},
      {"PIC S9(5) COMP-3", 3},
      {"PIC S9(4) COMP-3", 3},
      {"PIC 9 COMP-3", 1},
      {"PIC S9(7)V99 PACKED-DECIMAL", 5},
      {"PIC S9(5) COMPUTATIONAL-3", 3},
      {"PIC S9(4) COMP", 2},
      {"PIC S9(4) BINARY", 2},
      {"PIC S9(4) COMPUTATIONAL", 2},
      {"PIC S9(9) COMP-5", 4},
      {"PIC S9(9) COMP-4", 4},
      {"PIC S9(10) COMPUTATIONAL-4", 8},
      {"PIC 9(18) BINARY", 8},
      {"PIC S9(5) comp-3", 3},
      {"COMP-1", 4},
      {"COMP-2", 8},
      {"USAGE POINTER", 4},
      {"USAGE INDEX", 4},
      {"PIC N(4)", 8},
      {"PIC S9(3) SIGN LEADING SEPARATE", 4},
      {"PIC S9(3) SIGN TRAILING SEPARATE CHARACTER", 4},
      {"PIC S9(3)", 3},
      {"PIC X(4) COMP-3", 4},
      {"PIC S9(4) COMP SYNC", 2},  // no slack bytes
      {"PIC X(3) SYNCHRONIZED", 3},
  };
  // F starts at byte 0, so the offset of G equals the space F takes up. Checking both catches a
  // length that is reported correctly but not used when the next item is placed.
  for (const Case& c : cases) {
    const Json items = items_of(std::string("       01 REC.\n           05 F ") + c.clause +
                                ".\n           05 G PIC X.\n");
    const Json* f = find_item(items, "REC.F");
    ASSERT_NE(f, nullptr) << c.clause;
    EXPECT_EQ((*f)["byte_length"], c.length) << c.clause;
    const Json* g = find_item(items, "REC.G");
    ASSERT_NE(g, nullptr) << c.clause;
    EXPECT_EQ((*g)["byte_offset"], c.length) << c.clause;
  }
}

TEST(RecordLayout, WorkedExampleOffsetsAndAmbiguity) {
  // Traced through: ORDER-ID fills 0 to 5 and CUSTOMER 25 bytes from 6. CUSTOMER-ALT shares that
  // slot and, being shorter, leaves it at 25, so PHONE starts at 31. Three phones end at 61,
  // STATUS-CODE takes one byte and LINE-COUNT two, so ORDER-LINE starts at 64. Five lines of 7
  // bytes and the 8-byte trailer give 107.
  const Json items = items_of(
      "       01 ORDER-REC.\n"
      "           05 ORDER-ID PIC 9(6).\n"
      "           05 CUSTOMER.\n"
      "               10 FIRST-NAME PIC X(10).\n"
      "               10 LAST-NAME PIC X(15).\n"
      "           05 CUSTOMER-ALT REDEFINES CUSTOMER PIC X(20).\n"
      "           05 PHONE PIC X(10) OCCURS 3 TIMES.\n"
      "           05 STATUS-CODE PIC X.\n"
      "               88 STATUS-OPEN VALUE 'O'.\n"
      "           05 LINE-COUNT PIC 99.\n"
      "           05 ORDER-LINE OCCURS 1 TO 5 TIMES DEPENDING ON LINE-COUNT.\n"
      "               10 PRODUCT-CODE PIC X(4).\n"
      "               10 QUANTITY PIC 9(3).\n"
      "           05 TRAILER PIC X(8).\n");
  // The offset is a Json value and not an integer because one row expects null: TRAILER follows a
  // table of variable length and has no fixed position.
  struct Row {
    const char* qualified;
    Json offset;
    std::int64_t length;
  };
  // The rows also fix the order of entries: the record comes first, but a group inside it follows
  // its own members, as CUSTOMER follows FIRST-NAME and LAST-NAME. The length given for a table is
  // that of one occurrence, 10 for PHONE and 7 for ORDER-LINE, while the record counts all
  // occurrences.
  const Row rows[] = {
      {"ORDER-REC", 0, 107},  // ORDER-LINE at its five occurrences
      {"ORDER-REC.ORDER-ID", 0, 6},
      {"ORDER-REC.CUSTOMER.FIRST-NAME", 6, 10},
      {"ORDER-REC.CUSTOMER.LAST-NAME", 16, 15},
      {"ORDER-REC.CUSTOMER", 6, 25},
      {"ORDER-REC.CUSTOMER-ALT", 6, 20},
      {"ORDER-REC.PHONE", 31, 10},
      {"ORDER-REC.STATUS-CODE", 61, 1},
      {"ORDER-REC.STATUS-CODE.STATUS-OPEN", 61, 1},
      {"ORDER-REC.LINE-COUNT", 62, 2},
      {"ORDER-REC.ORDER-LINE.PRODUCT-CODE", 64, 4},
      {"ORDER-REC.ORDER-LINE.QUANTITY", 68, 3},
      {"ORDER-REC.ORDER-LINE", 64, 7},
      {"ORDER-REC.TRAILER", nullptr, 8},
  };
  ASSERT_EQ(items.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(items[i]["qualified_name"], rows[i].qualified) << i;
    EXPECT_EQ(items[i]["byte_offset"], rows[i].offset) << rows[i].qualified;
    EXPECT_EQ(items[i]["byte_length"], rows[i].length) << rows[i].qualified;
  }
  // The numbers are positions in the rows above: 13 is TRAILER, 5 CUSTOMER-ALT, 6 PHONE, 12
  // ORDER-LINE and 8 STATUS-OPEN. A row added to the table shifts them.
  EXPECT_EQ(items[13]["offset_ambiguous"], true);
  EXPECT_EQ(items[5]["redefines_chain"], Json::array({"CUSTOMER"}));
  // A table of fixed size reports the same number as minimum and maximum, so a reader can handle
  // both kinds of OCCURS alike.
  EXPECT_EQ(items[6]["occurs"], (Json{{"min", 3}, {"max", 3}}));
  EXPECT_EQ(items[12]["occurs"], (Json{{"min", 1}, {"max", 5}}));
  EXPECT_EQ(items[8]["condition_values"], Json::array({"O"}));
  EXPECT_EQ(items[8]["parent_qualified_name"], "ORDER-REC.STATUS-CODE");
  EXPECT_EQ(items[0]["parent_qualified_name"], nullptr);
  // Thirteen keys in one order for every entry.
  const std::vector<std::string> keys = {"name",
                                         "qualified_name",
                                         "level",
                                         "is_group",
                                         "picture",
                                         "usage",
                                         "byte_offset",
                                         "byte_length",
                                         "offset_ambiguous",
                                         "redefines_chain",
                                         "occurs",
                                         "condition_values",
                                         "parent_qualified_name"};
  for (const Json& item : items) {
    std::vector<std::string> got;
    for (const auto& [k, v] : item.items()) got.push_back(k);
    EXPECT_EQ(got, keys);
  }
}

TEST(RecordLayout, RedefinesSlotsAndChains) {
  // A, B and C share a slot from byte 0. B is the widest at 10 bytes, so D starts at 10 and the
  // record is 11 long.
  const Json items = items_of(
      "       01 REC.\n"
      "           05 A PIC X(4).\n"
      "           05 B REDEFINES A PIC X(10).\n"
      "           05 C REDEFINES A PIC X(2).\n"
      "           05 D PIC X.\n"
      "       01 R2.\n"
      "           05 X1 PIC X(3).\n"
      "           05 X2 REDEFINES X1 PIC X(3).\n"
      "           05 X3 REDEFINES X2 PIC X(3).\n"
      "       01 TOP-A PIC X(5).\n"
      "       01 TOP-B REDEFINES TOP-A PIC X(5).\n"
      "       01 TOP-C REDEFINES top-b PIC X(5).\n");
  EXPECT_EQ((*find_item(items, "REC"))["byte_length"], 11);
  EXPECT_EQ((*find_item(items, "REC.B"))["byte_offset"], 0);
  EXPECT_EQ((*find_item(items, "REC.C"))["byte_offset"], 0);
  // A REDEFINES larger than its target widens the slot.
  EXPECT_EQ((*find_item(items, "REC.D"))["byte_offset"], 10);
  // The chain runs from the nearest target back to the original item: X3 redefines X2, which
  // redefines X1.
  EXPECT_EQ((*find_item(items, "R2.X3"))["redefines_chain"], Json::array({"X2", "X1"}));
  // The first name keeps the spelling of the REDEFINES clause, top-b, while the search for it
  // ignores case, since the chain goes on to TOP-A.
  EXPECT_EQ((*find_item(items, "TOP-C"))["redefines_chain"], Json::array({"top-b", "TOP-A"}));
}

TEST(RecordLayout, TablesAndVariableLength) {
  // GRP has 3 bytes for E1 and 2 for the packed E2, so two occurrences fill bytes 1 to 10 and
  // LINES starts at 11. T starts at 12, just before the length begins to vary.
  const Json items = items_of(
      "       01 REC.\n"
      "           05 CNT PIC 9.\n"
      "           05 GRP OCCURS 2 TIMES.\n"
      "               10 E1 PIC X(3).\n"
      "               10 E2 PIC 9(2) COMP-3.\n"
      "           05 LINES.\n"
      "               10 N PIC 9.\n"
      "               10 T PIC X OCCURS 0 TO 9 DEPENDING ON N.\n"
      "               10 AFTER-T PIC X.\n"
      "           05 LAST-ONE PIC X.\n");
  EXPECT_EQ((*find_item(items, "REC.GRP"))["byte_length"], 5);
  EXPECT_EQ((*find_item(items, "REC.GRP.E2"))["byte_offset"], 4);
  EXPECT_EQ((*find_item(items, "REC.LINES"))["byte_offset"], 11);
  EXPECT_EQ((*find_item(items, "REC.LINES.T"))["byte_offset"], 12);
  EXPECT_EQ((*find_item(items, "REC.LINES.AFTER-T"))["offset_ambiguous"], true);
  // The uncertainty leaves the group it arises in: LAST-ONE stands outside LINES, yet it has no
  // offset either, because LINES ends at a place that depends on N.
  EXPECT_EQ((*find_item(items, "REC.LAST-ONE"))["byte_offset"], nullptr);
  EXPECT_EQ((*find_item(items, "REC.LAST-ONE"))["offset_ambiguous"], true);
  // Lengths stay defined where offsets are not, since they assume the maximum count: 1 + 9 + 1 for
  // LINES, and 1 + 10 + 11 + 1 = 23 for the record.
  EXPECT_EQ((*find_item(items, "REC.LINES"))["byte_length"], 11);  // T at its 9 occurrences
  EXPECT_EQ((*find_item(items, "REC"))["byte_length"], 23);
}

TEST(RecordLayout, ConditionValuesStayWithTheirOwnEntry) {
  // The values need no comma between them, a doubled quote inside a literal stands for one, and 1
  // THRU 3 is written out as 1, 2, 3. The letter case of 'Y' and 'y' has to survive, as the two
  // are different values.
  const Json items = items_of(
      "       01 REC.\n"
      "           05 A PIC X.\n"
      "               88 A-YES VALUE 'Y' 'y'.\n"
      "               88 A-Q VALUE \"it\"\"s\".\n"
      "           05 N PIC 99.\n"
      "               88 N-LOW VALUES ARE 1 THRU 3, 9.\n");
  EXPECT_EQ((*find_item(items, "REC.A.A-YES"))["condition_values"], Json::array({"Y", "y"}));
  EXPECT_EQ((*find_item(items, "REC.A.A-Q"))["condition_values"], Json::array({"it\"s"}));
  EXPECT_EQ((*find_item(items, "REC.N.N-LOW"))["condition_values"],
            Json::array({"1", "2", "3", "9"}));
  // A condition name has no storage, so it takes the place of the item it belongs to, here N at
  // byte 1.
  EXPECT_EQ((*find_item(items, "REC.N.N-LOW"))["byte_offset"], 1);
}

TEST(ProgramLayout, SectionsInFixedOrderAndNoDataDivision) {
  // The source puts LINKAGE first on purpose. The payload lists WORKING-STORAGE, then
  // LOCAL-STORAGE, then LINKAGE, whatever the order in the program.
  auto ast = parse_layout_program(
      "       LINKAGE SECTION.\n"
      "       01 LK-REC PIC X(2).\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-REC PIC X(3).\n"
      "       LOCAL-STORAGE SECTION.\n"
      "       01 LS-REC PIC X(4).\n");
  ASSERT_TRUE(ast);
  const Json payload = compute_program_field_model(*ast);
  ASSERT_EQ(payload["items"].size(), 3u);
  EXPECT_EQ(payload["items"][0]["name"], "WS-REC");
  EXPECT_EQ(payload["items"][1]["name"], "LS-REC");
  EXPECT_EQ(payload["items"][2]["name"], "LK-REC");
  EXPECT_EQ(payload["unresolved"], Json::array());

  korvane::frontend::ParseResult bare = korvane::frontend::parse_cobol(
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. NODATA.\n"
      "       PROCEDURE DIVISION.\n           STOP RUN.\n",
      "n.cbl");
  ASSERT_TRUE(bare.ast);
  // A program without a DATA DIVISION is no error: both lists are written, and both are empty.
  EXPECT_EQ(compute_program_field_model(*bare.ast).dump(), R"({"items":[],"unresolved":[]})");
}

// Builds the misnesting by hand: the parser does not nest level-77 items,
// but a model handed in by a library caller may.
TEST(ProgramLayout, MisnestedLevel77ItemsAreRerooted) {
  using korvane::models::CobolDataItem;
  using korvane::models::PictureClause;
  // REC holds A and S77, and S77 in turn holds INNER77, so the search has to look inside an item
  // it has already collected and not stop at the first level.
  auto rec = std::make_shared<CobolDataItem>("REC", 1, std::nullopt);
  auto a = std::make_shared<CobolDataItem>("A", 5, std::nullopt);
  a->set_picture_clause(std::make_shared<PictureClause>("X(2)", std::nullopt));
  auto s77 = std::make_shared<CobolDataItem>("S77", 77, std::nullopt);
  s77->set_picture_clause(std::make_shared<PictureClause>("X(3)", std::nullopt));
  auto inner77 = std::make_shared<CobolDataItem>("INNER77", 77, std::nullopt);
  inner77->set_picture_clause(std::make_shared<PictureClause>("X(5)", std::nullopt));
  s77->add_child(inner77);
  rec->add_child(a);
  rec->add_child(s77);
  const auto found = korvane::generators::data::_find_misnested_level_77_items(*rec);
  // The outer item is listed before the one inside it. The size is asserted first because the next
  // lines index the result.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->name, "S77");
  EXPECT_EQ(found[1]->name, "INNER77");
  const auto layout = korvane::generators::data::compute_record_layout(*rec);
  EXPECT_EQ(layout.front().byte_length, 2);  // the 77 adds nothing to its parent
  // Laid out by itself, S77 is an elementary item of 3 bytes. INNER77 below it neither makes it a
  // group nor adds its 5 bytes, just as S77 added nothing to REC.
  const auto s_layout = korvane::generators::data::compute_record_layout(*s77);
  EXPECT_FALSE(s_layout.front().is_group);
  EXPECT_EQ(s_layout.front().byte_length, 3);
}

}  // namespace

namespace {

// Every CardDemo record copybook whose header states its record length
// ("RECLN nnn" or "RECLN = nnn") lays out to exactly that length.
TEST(ByteLengthCorpus, RecordCopybooksMatchTheirStatedLength) {
  KORVANE_REQUIRE_CORPUS();
  const auto cpy = korvane::testing::corpus_dir() / "cpy";
  // The equals sign is optional, so both header forms match, and the digits are the first capture
  // group.
  const korvane::support::Regex recln(R"(RECLN\s*=?\s*(\d+))");
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(cpy)) {
    const std::string text = korvane::testing::read_file(entry.path());
    const auto m = recln.search(text);
    // Copybooks that state no length are passed over, as there is nothing to compare them with.
    // The final count makes sure enough of them did state one.
    if (!m) continue;
    const std::int64_t stated = std::stoll(m->str(1));
    const std::string member = entry.path().stem().string();
    // The copybook is pulled in by a COPY statement inside a small program, so its text goes
    // through expansion like that of a real program. The search folder given to the parser is the
    // one being walked.
    const std::string source = korvane::testing::layout_program_text(
        "       WORKING-STORAGE SECTION.\n       COPY " + member + ".\n");
    korvane::frontend::ParseResult result =
        korvane::frontend::parse_cobol_with_expansion(source, "t.cbl", {cpy.string()});
    ASSERT_TRUE(result.ast) << member;
    const Json items = compute_program_field_model(*result.ast)["items"];
    ASSERT_FALSE(items.empty()) << member;
    // The record itself is the first entry of the payload, so its length is that of the whole
    // copybook record.
    EXPECT_EQ(items[0]["byte_length"], stated) << member;
    ++checked;
  }
  // Without a lower limit, a pattern that stopped matching would skip all files and the test would
  // pass without checking a single one.
  EXPECT_GE(checked, 10);
}

}  // namespace

namespace {

// Offsets GnuCOBOL gives for the same record (ADDRESS OF differences).
TEST(RecordLayout, OffsetsAgreeWithGnuCobol) {
  // Much like the record of TablesAndVariableLength, but T has a fixed count, so the items after
  // it have definite offsets. PK follows at 21 with 5 bytes. BN stands at 26 although that is no
  // multiple of 4, because it is not synchronized. SS takes 4 bytes with its separate sign, which
  // puts LAST-ONE at 34.
  const Json items = items_of(
      "       01 REC.\n"
      "           05 CNT PIC 9.\n"
      "           05 GRP OCCURS 2 TIMES.\n"
      "               10 E1 PIC X(3).\n"
      "               10 E2 PIC 9(2) COMP-3.\n"
      "           05 LNS.\n"
      "               10 N PIC 9.\n"
      "               10 T PIC X OCCURS 9.\n"
      "           05 PK PIC S9(7)V99 COMP-3.\n"
      "           05 BN PIC S9(9) COMP.\n"
      "           05 SS PIC S9(3) SIGN LEADING SEPARATE.\n"
      "           05 LAST-ONE PIC X.\n");
  const std::pair<const char*, std::int64_t> offsets[] = {
      {"REC.GRP.E2", 4}, {"REC.LNS", 11}, {"REC.PK", 21},
      {"REC.BN", 26},    {"REC.SS", 30},  {"REC.LAST-ONE", 34},
  };
  for (const auto& [name, offset] : offsets) {
    const Json* item = find_item(items, name);
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ((*item)["byte_offset"], offset) << name;
  }
  EXPECT_EQ(items[0]["byte_length"], 35);
}

}  // namespace

namespace {

// One record laid out both here and by GnuCOBOL: each check names the
// entry, the COBOL reference that reaches it, and IBM Enterprise COBOL's
// offset and length. Where cobc lays the entry out differently the check
// says so, and only IBM's figure is tested.
struct LayoutCheck {
  // The dotted name under which the payload lists the entry. It is also printed by the measuring
  // program, so that its output can be matched to the check.
  const char* qualified;
  // The name as COBOL must write it to reach the item, with a subscript where there is a table, as
  // in T(1). The first occurrence is used because the payload gives the offset of that one.
  const char* reference;
  std::int64_t offset;
  std::int64_t length;
  // Defaults to true, so just the entries on which the two compilers differ have to say so.
  bool cobc_agrees = true;
};

// One record with its checks. The prelude exists for OCCURS DEPENDING ON, where BYTE-LENGTH
// depends on the current count: the case sets N to 5 so that the running program sees the maximum
// that the layout assumes.
struct LayoutCase {
  const char* title;
  const char* record;   // the lines of 01 REC and what follows it
  const char* prelude;  // statements run before measuring
  std::vector<LayoutCheck> checks;
};

// Built once and shared by the tests that walk it. PayloadStreamsAsItsTreeReads takes the last
// case and expects its last item to be a level-66 entry, so a RENAMES case has to stay at the end
// of the list.
const std::vector<LayoutCase>& layout_cases() {
  // Slack bytes in numbers, from the first case: A1 takes byte 0, and H needs an even offset, so
  // byte 1 is slack and H sits at 2. A2 is at 4, and F needs a multiple of 4, so it moves to 8. K
  // is packed and follows A7 directly at 49.
  static const std::vector<LayoutCase> cases = {
      {"synchronized items get slack bytes before them",
       "       01 REC.\n"
       "           05 A1 PIC X.\n"
       "           05 H PIC S9(4) COMP SYNC.\n"
       "           05 A2 PIC X.\n"
       "           05 F PIC S9(9) BINARY SYNC.\n"
       "           05 A3 PIC X.\n"
       "           05 C1 COMP-1 SYNC.\n"
       "           05 A4 PIC X.\n"
       "           05 C2 COMP-2 SYNC.\n"
       "           05 A5 PIC X.\n"
       "           05 IX USAGE INDEX SYNC.\n"
       "           05 A6 PIC X.\n"
       "           05 U PIC S9(9) COMP-5 SYNCHRONIZED.\n"
       "           05 A7 PIC X.\n"
       "           05 K PIC S9(9) COMP-3 SYNC.\n"
       "           05 A8 PIC X.\n",
       "",
       {{"REC.H", "H", 2, 2},
        {"REC.A2", "A2", 4, 1},
        {"REC.F", "F", 8, 4},
        {"REC.C1", "C1", 16, 4},
        {"REC.C2", "C2", 24, 8},
        {"REC.A5", "A5", 32, 1},
        {"REC.IX", "IX", 36, 4},
        {"REC.U", "U", 44, 4},
        {"REC.K", "K", 49, 5},  // packed decimal is never aligned
        {"REC.A8", "A8", 54, 1},
        {"REC", "REC", 0, 55}}},
      // IBM puts binary items of 10 to 18 digits on a fullword; cobc on a
      // doubleword.
      {"eight-byte binary on a fullword",
       "       01 REC.\n"
       "           05 A PIC X.\n"
       "           05 B PIC S9(18) COMP SYNC.\n"
       "           05 Z PIC X.\n",
       "",
       {{"REC.B", "B", 4, 8, false}, {"REC.Z", "Z", 12, 1, false}, {"REC", "REC", 0, 13, false}}},
      // IBM: POINTER and FUNCTION-POINTER 4 bytes, PROCEDURE-POINTER 8, all
      // on a fullword when synchronized. cobc on a 64-bit host makes every
      // pointer 8 bytes on a doubleword and has no FUNCTION-POINTER.
      {"pointers",
       "       01 REC.\n"
       "           05 A PIC X.\n"
       "           05 P USAGE POINTER.\n"
       "           05 Q USAGE PROCEDURE-POINTER.\n"
       "           05 R USAGE FUNCTION-POINTER.\n"
       "           05 B PIC X.\n"
       "           05 PSYNC USAGE POINTER SYNC.\n"
       "           05 C PIC X.\n"
       "           05 QS USAGE PROCEDURE-POINTER SYNC.\n"
       "           05 Z PIC X.\n",
       "",
       {{"REC.P", "P", 1, 4, false},
        {"REC.Q", "Q", 5, 8, false},
        {"REC.R", "R", 13, 4, false},
        {"REC.PSYNC", "PSYNC", 20, 4, false},
        {"REC.QS", "QS", 28, 8, false},
        {"REC", "REC", 0, 37, false}}},
      {"a procedure pointer is 8 bytes",
       "       01 REC.\n"
       "           05 A PIC X.\n"
       "           05 Q USAGE PROCEDURE-POINTER.\n"
       "           05 Z PIC X.\n",
       "",
       {{"REC.Q", "Q", 1, 8}, {"REC.Z", "Z", 9, 1}, {"REC", "REC", 0, 10}}},
      // The clause on a group governs every signed number under it that has
      // none of its own; unsigned items and text are left alone.
      {"a SIGN SEPARATE clause on a group applies to its signed items",
       "       01 REC SIGN IS LEADING SEPARATE.\n"
       "           05 A PIC S9(3).\n"
       "           05 G.\n"
       "               10 B PIC S99.\n"
       "               10 U PIC 99.\n"
       "           05 C PIC S9 SIGN TRAILING.\n"
       "           05 Z PIC X.\n",
       "",
       {{"REC.A", "A", 0, 4},
        {"REC.G.B", "B", 4, 3},
        {"REC.G.U", "U", 7, 2},
        {"REC.C", "C", 9, 1},
        {"REC.Z", "Z", 10, 1},
        {"REC", "REC", 0, 11}}},
      {"slack bytes belong to the group holding the item",
       "       01 REC.\n"
       "           05 A PIC X.\n"
       "           05 G.\n"
       "               10 B PIC S9(9) COMP SYNC.\n"
       "               10 C PIC X.\n"
       "           05 G2.\n"
       "               10 D PIC X.\n"
       "               10 E PIC S9(4) COMP SYNC.\n"
       "           05 Z PIC X.\n",
       "",
       {{"REC.G", "G", 1, 8},
        {"REC.G.B", "B", 4, 4},
        {"REC.G.C", "C", 8, 1},
        {"REC.G2", "G2", 9, 3},
        {"REC.G2.E", "E", 10, 2},
        {"REC.Z", "Z", 12, 1},
        {"REC", "REC", 0, 13}}},
      // Each occurrence ends with the slack bytes that align the next. IBM
      // aligns the first occurrence's items from the record's start; cobc
      // from the table's.
      {"tables of synchronized items",
       "       01 REC.\n"
       "           05 A PIC X.\n"
       "           05 T OCCURS 3.\n"
       "               10 C PIC X.\n"
       "               10 B PIC S9(9) COMP SYNC.\n"
       "           05 Z PIC X.\n",
       "",
       {{"REC.T", "T(1)", 1, 8},
        {"REC.T.B", "B(1)", 4, 4, false},
        {"REC.Z", "Z", 25, 1},
        {"REC", "REC", 0, 26}}},
      // The length the program sees with the count at its maximum.
      {"a group holding OCCURS DEPENDING ON at its maximum",
       "       01 REC.\n"
       "           05 N PIC 9.\n"
       "           05 G.\n"
       "               10 T PIC X(3) OCCURS 1 TO 5 DEPENDING ON N.\n",
       "           MOVE 5 TO N\n",
       {{"REC.G", "G", 1, 15}, {"REC.G.T", "T(1)", 1, 3}, {"REC", "REC", 0, 16}}},
      // A national character is two bytes; the PICTURE counts characters.
      {"national items",
       "       01 REC.\n"
       "           05 A PIC X.\n"
       "           05 NA PIC N(4) USAGE NATIONAL.\n"
       "           05 NB PIC N(3).\n"
       "           05 Z PIC X.\n",
       "",
       {{"REC.NA", "NA", 1, 8},
        {"REC.NB", "NB", 9, 6},
        {"REC.Z", "Z", 15, 1},
        {"REC", "REC", 0, 16}}},
      {"a REDEFINES longer than what it redefines widens the slot",
       "       01 REC.\n"
       "           05 A PIC X(2).\n"
       "           05 B REDEFINES A PIC X(5).\n"
       "           05 G.\n"
       "               10 C PIC X.\n"
       "               10 D REDEFINES C PIC X(3).\n"
       "           05 Z PIC X.\n",
       "",
       {{"REC.B", "B", 0, 5},
        {"REC.G", "G", 5, 3},
        {"REC.G.D", "D", 5, 3},
        {"REC.Z", "Z", 8, 1},
        {"REC", "REC", 0, 9}}},
      // A redefining entry lies on the first byte of what it redefines: past
      // that item's slack bytes, and with none of its own even when it is
      // synchronized (the item it redefines must be aligned for it).
      {"a REDEFINES starts on the byte of the item it redefines",
       "       01 REC.\n"
       "           05 A PIC X.\n"
       "           05 H PIC S9(4) COMP SYNC.\n"
       "           05 HG REDEFINES H.\n"
       "               10 H1 PIC X.\n"
       "               10 H2 PIC X.\n"
       "           05 B PIC X(4).\n"
       "           05 F REDEFINES B PIC S9(9) COMP SYNC.\n"
       "           05 C PIC X.\n"
       "           05 W PIC S9(9) COMP SYNC.\n"
       "           05 WG REDEFINES W.\n"
       "               10 W1 PIC X.\n"
       "               10 W2 PIC S9(4) COMP SYNC.\n"
       "           05 Z PIC X.\n",
       "",
       {{"REC.H", "H", 2, 2},
        {"REC.HG", "HG", 2, 2},
        {"REC.HG.H1", "H1", 2, 1},
        {"REC.B", "B", 4, 4},
        {"REC.F", "F", 4, 4},
        {"REC.C", "C", 8, 1},
        {"REC.W", "W", 12, 4},
        {"REC.WG", "WG", 12, 4},
        {"REC.WG.W2", "W2", 14, 2},
        {"REC.Z", "Z", 16, 1},
        {"REC", "REC", 0, 17}}},
      {"a synchronized REDEFINES of an item out of line",
       "       01 REC.\n"
       "           05 A PIC X.\n"
       "           05 B PIC X(4).\n"
       "           05 F REDEFINES B PIC S9(9) COMP SYNC.\n"
       "           05 Z PIC X.\n",
       "",
       {{"REC.F", "F", 1, 4}, {"REC.Z", "Z", 5, 1}, {"REC", "REC", 0, 6}}},
      {"level-66 RENAMES entries",
       "       01 REC.\n"
       "           05 A PIC X(2).\n"
       "           05 B PIC X(3).\n"
       "           05 C PIC 9(4).\n"
       "       66 AB RENAMES A THRU B.\n"
       "       66 RC RENAMES C.\n",
       "",
       {{"REC.AB", "AB", 0, 5}, {"REC.RC", "RC", 5, 4}}},
      // Qualified ends name the entry under the groups they name.
      {"level-66 RENAMES with qualified names",
       "       01 REC.\n"
       "           05 G1.\n"
       "               10 A PIC X(2).\n"
       "               10 B PIC X(3).\n"
       "           05 G2.\n"
       "               10 A PIC X(4).\n"
       "               10 B PIC X.\n"
       "       66 AB2 RENAMES A OF G2 THRU B IN G2.\n"
       "       66 B1 RENAMES B OF G1 IN REC.\n"
       "       66 AB RENAMES A IN G1 THRU A OF G2.\n",
       "",
       {{"REC.AB2", "AB2", 5, 5}, {"REC.B1", "B1", 2, 3}, {"REC.AB", "AB", 0, 9}}},
  };
  return cases;
}

// The measuring program: each reference's distance from REC and its
// FUNCTION BYTE-LENGTH, one line "qualified offset length" each.
std::string measuring_program(const LayoutCase& c) {
  // COBOL cannot subtract pointers, so each pointer is overlaid with an 18-digit native binary
  // number and the numbers are subtracted. This needs 8-byte pointers, as cobc has on a 64-bit
  // host. OFS and LEN hold four digits, so a case must stay below 10000 bytes; the longest here
  // has 3180.
  std::string data = std::string("       WORKING-STORAGE SECTION.\n") + c.record +
                     "       01 PS.\n"
                     "           05 P1 USAGE POINTER.\n"
                     "           05 N1 REDEFINES P1 PIC S9(18) COMP-5.\n"
                     "           05 P2 USAGE POINTER.\n"
                     "           05 N2 REDEFINES P2 PIC S9(18) COMP-5.\n"
                     "       01 OFS PIC 9(4).\n"
                     "       01 LEN PIC 9(4).\n";
  // The prelude goes first, because the lengths measured below can depend on the values it sets.
  // Its statements end without a period, like the rest of the generated text, which runs as one
  // sentence up to STOP RUN.
  std::string procedure = c.prelude;
  // One base address serves all the checks, as every case has the single record REC. The seeded
  // test has several records and sets P1 again for each item.
  procedure += "           SET P1 TO ADDRESS OF REC\n";
  // All checks are measured, including those where cobc is known to differ. The test that reads
  // the output skips those.
  for (const LayoutCheck& check : c.checks) {
    procedure += std::string("           SET P2 TO ADDRESS OF ") + check.reference + "\n";
    procedure += "           COMPUTE OFS = N2 - N1\n";
    // Bytes: FUNCTION LENGTH counts a national item's characters.
    procedure +=
        std::string("           MOVE FUNCTION BYTE-LENGTH(") + check.reference + ") TO LEN\n";
    // Name, offset and length are separated by blanks so that stream extraction can read them
    // back. The name comes from the check and not from COBOL, which makes it the map key directly.
    procedure += std::string("           DISPLAY \"") + check.qualified + " \" OFS \" \" LEN\n";
  }
  procedure += "           STOP RUN.\n";
  return korvane::testing::layout_program_text(data, procedure);
}

TEST(RecordLayout, IbmOffsetsAndLengthsCheckedAgainstGnuCobol) {
  // Static, so the scratch folder is created once and the cases reuse it, each overwriting the
  // program of the one before.
  static const auto dir = korvane::testing::make_scratch_dir("korvane-layout-");
  const bool cobc = korvane::testing::cobc_available();
  for (const LayoutCase& c : layout_cases()) {
    SCOPED_TRACE(c.title);
    const Json items = items_of(c.record);
    // These comparisons come first and do not need cobc, so IBM's figures are tested on machines
    // without the compiler as well.
    for (const LayoutCheck& check : c.checks) {
      const Json* item = find_item(items, check.qualified);
      ASSERT_NE(item, nullptr) << check.qualified;
      EXPECT_EQ((*item)["byte_offset"], check.offset) << check.qualified;
      EXPECT_EQ((*item)["byte_length"], check.length) << check.qualified;
    }
    // A case on which cobc agrees nowhere is not compiled at all. The pointer case depends on
    // this, since it uses FUNCTION-POINTER, which cobc does not have.
    const bool any_agrees = std::any_of(c.checks.begin(), c.checks.end(),
                                        [](const LayoutCheck& check) { return check.cobc_agrees; });
    if (!cobc || !any_agrees) continue;
    const auto run = korvane::testing::cobc(dir, "layout", measuring_program(c), "", true);
    ASSERT_TRUE(run.compiled) << run.output;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> measured;
    // The numbers arrive with leading zeros, such as 0024. Stream extraction reads decimal by
    // default, so they are not taken as octal. Reading stops at the first line of another form.
    std::istringstream lines(run.output);
    std::string name;
    std::int64_t offset = 0, length = 0;
    while (lines >> name >> offset >> length) measured[name] = {offset, length};
    for (const LayoutCheck& check : c.checks) {
      if (!check.cobc_agrees) continue;
      // The name is looked for before the map is indexed, because indexing would insert a pair of
      // zeros and report a wrong offset where the real trouble is a line that was not printed.
      ASSERT_TRUE(measured.count(check.qualified)) << run.output;
      EXPECT_EQ(measured[check.qualified], std::make_pair(check.offset, check.length))
          << check.qualified << " under cobc";
    }
  }
  // Placed after the loop, so the checks without cobc have run by then. Marking the test as
  // skipped shows that the second half did not take place.
  if (!cobc) GTEST_SKIP() << "cobc absent: IBM figures checked, not run";
}

// DB2 host variables declared with SQL TYPE IS take the storage the SQL
// coprocessor declares in their place. cobc knows no SQL TYPE IS, so it
// measures the same record written out as the coprocessor writes it (a
// DBCLOB's DBCS characters as national ones: two bytes each either way).
struct SqlLayoutCase {
  // Both records use the same names, because one list of checks serves both: our layout works on
  // sql_record, and cobc measures plain_record. The level-49 names in the plain record are the
  // ones the layout has to produce by itself for the SQL form.
  const char* title;
  const char* sql_record;
  const char* plain_record;
  std::vector<LayoutCheck> checks;
};

TEST(RecordLayout, SqlHostVariablesTakeTheCoprocessorsStorage) {
  // Large objects are a 4-byte length followed by the data: CLOB(1K) takes 4 + 1024 = 1028 and
  // DBCLOB(40) takes 4 + 80 = 84. ROWID and VARBINARY have a 2-byte length, so ROWID takes 42.
  // BINARY(6) is just its 6 bytes, and locators are 4-byte binaries. A file reference has three
  // 4-byte numbers and a 255-byte name, 267 in all.
  const SqlLayoutCase cases[] = {
      {"large objects",
       "       01 REC.\n"
       "           05 A PIC X.\n"
       "           05 W-CLOB USAGE IS SQL TYPE IS CLOB(1K).\n"
       "           05 W-BLOB SQL TYPE IS BLOB(10).\n"
       "           05 W-DBCLOB SQL TYPE DBCLOB(40).\n"
       "           05 W-XML USAGE SQL TYPE IS XML AS CLOB(2K).\n"
       "           05 Z PIC X.\n",
       "       01 REC.\n"
       "           05 A PIC X.\n"
       "           05 W-CLOB.\n"
       "               49 W-CLOB-LENGTH PIC S9(9) COMP-5.\n"
       "               49 W-CLOB-DATA PIC X(1024).\n"
       "           05 W-BLOB.\n"
       "               49 W-BLOB-LENGTH PIC S9(9) COMP-5.\n"
       "               49 W-BLOB-DATA PIC X(10).\n"
       "           05 W-DBCLOB.\n"
       "               49 W-DBCLOB-LENGTH PIC S9(9) COMP-5.\n"
       "               49 W-DBCLOB-DATA PIC N(40) USAGE NATIONAL.\n"
       "           05 W-XML.\n"
       "               49 W-XML-LENGTH PIC S9(9) COMP-5.\n"
       "               49 W-XML-DATA PIC X(2048).\n"
       "           05 Z PIC X.\n",
       {{"REC.W-CLOB", "W-CLOB", 1, 1028},
        {"REC.W-CLOB.W-CLOB-LENGTH", "W-CLOB-LENGTH", 1, 4},
        {"REC.W-CLOB.W-CLOB-DATA", "W-CLOB-DATA", 5, 1024},
        {"REC.W-BLOB", "W-BLOB", 1029, 14},
        {"REC.W-BLOB.W-BLOB-DATA", "W-BLOB-DATA", 1033, 10},
        {"REC.W-DBCLOB", "W-DBCLOB", 1043, 84},
        {"REC.W-DBCLOB.W-DBCLOB-DATA", "W-DBCLOB-DATA", 1047, 80},
        {"REC.W-XML", "W-XML", 1127, 2052},
        {"REC.W-XML.W-XML-DATA", "W-XML-DATA", 1131, 2048},
        {"REC.Z", "Z", 3179, 1},
        {"REC", "REC", 0, 3180}}},
      {"locators, ROWID and binary strings",
       "       01 REC.\n"
       "           05 A PIC X.\n"
       "           05 L1 SQL TYPE IS CLOB-LOCATOR.\n"
       "           05 L2 SQL TYPE IS RESULT-SET-LOCATOR VARYING.\n"
       "           05 L3 SQL TYPE IS TABLE LIKE T1 AS LOCATOR.\n"
       "           05 RID SQL TYPE IS ROWID.\n"
       "           05 BN SQL TYPE IS BINARY(6).\n"
       "           05 VB SQL TYPE IS VARBINARY(7).\n"
       "           05 Z PIC X.\n",
       "       01 REC.\n"
       "           05 A PIC X.\n"
       "           05 L1 PIC S9(9) COMP-5.\n"
       "           05 L2 PIC S9(9) COMP-5.\n"
       "           05 L3 PIC S9(9) COMP-5.\n"
       "           05 RID.\n"
       "               49 RID-LEN PIC S9(4) COMP-5.\n"
       "               49 RID-TEXT PIC X(40).\n"
       "           05 BN PIC X(6).\n"
       "           05 VB.\n"
       "               49 VB-LEN PIC S9(4) COMP-5.\n"
       "               49 VB-TEXT PIC X(7).\n"
       "           05 Z PIC X.\n",
       {{"REC.L1", "L1", 1, 4},
        {"REC.L2", "L2", 5, 4},
        {"REC.L3", "L3", 9, 4},
        {"REC.RID", "RID", 13, 42},
        {"REC.RID.RID-TEXT", "RID-TEXT", 15, 40},
        {"REC.BN", "BN", 55, 6},
        {"REC.VB", "VB", 61, 9},
        {"REC.VB.VB-TEXT", "VB-TEXT", 63, 7},
        {"REC.Z", "Z", 70, 1},
        {"REC", "REC", 0, 71}}},
      {"a file reference and a table of LOBs",
       "       01 REC.\n"
       "           05 F SQL TYPE IS BLOB-FILE.\n"
       "           05 T SQL TYPE IS CLOB(3) OCCURS 2 TIMES.\n"
       "           05 Z PIC X.\n",
       "       01 REC.\n"
       "           05 F.\n"
       "               49 F-NAME-LENGTH PIC S9(9) COMP-5.\n"
       "               49 F-DATA-LENGTH PIC S9(9) COMP-5.\n"
       "               49 F-FILE-OPTIONS PIC S9(9) COMP-5.\n"
       "               49 F-NAME PIC X(255).\n"
       "           05 T OCCURS 2 TIMES.\n"
       "               49 T-LENGTH PIC S9(9) COMP-5.\n"
       "               49 T-DATA PIC X(3).\n"
       "           05 Z PIC X.\n",
       {{"REC.F", "F", 0, 267},
        {"REC.F.F-DATA-LENGTH", "F-DATA-LENGTH", 4, 4},
        {"REC.F.F-FILE-OPTIONS", "F-FILE-OPTIONS", 8, 4},
        {"REC.F.F-NAME", "F-NAME", 12, 255},
        {"REC.T", "T(1)", 267, 7},
        {"REC.T.T-DATA", "T-DATA(1)", 271, 3},
        {"REC.Z", "Z", 281, 1},
        {"REC", "REC", 0, 282}}},
  };
  static const auto dir = korvane::testing::make_scratch_dir("korvane-sql-layout-");
  const bool cobc = korvane::testing::cobc_available();
  for (const SqlLayoutCase& c : cases) {
    SCOPED_TRACE(c.title);
    const Json items = items_of(c.sql_record);
    for (const LayoutCheck& check : c.checks) {
      const Json* item = find_item(items, check.qualified);
      ASSERT_NE(item, nullptr) << check.qualified;
      EXPECT_EQ((*item)["byte_offset"], check.offset) << check.qualified;
      EXPECT_EQ((*item)["byte_length"], check.length) << check.qualified;
    }
    // The SQL form has been checked by now. What follows compiles the plain form, so without cobc
    // it is left out for this case and the loop goes on to the next.
    if (!cobc) continue;
    // Wrapping the plain record in a LayoutCase lets measuring_program serve both tests. The
    // prelude is empty because no table here has a variable count.
    const LayoutCase plain{c.title, c.plain_record, "", c.checks};
    const auto run = korvane::testing::cobc(dir, "sqllayout", measuring_program(plain), "", true);
    ASSERT_TRUE(run.compiled) << run.output;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> measured;
    std::istringstream lines(run.output);
    std::string name;
    std::int64_t offset = 0, length = 0;
    while (lines >> name >> offset >> length) measured[name] = {offset, length};
    // No entry is skipped here, unlike in the test above: the checks of these cases all keep the
    // default that cobc agrees.
    for (const LayoutCheck& check : c.checks) {
      ASSERT_TRUE(measured.count(check.qualified)) << run.output;
      EXPECT_EQ(measured[check.qualified], std::make_pair(check.offset, check.length))
          << check.qualified << " under cobc";
    }
  }
  if (!cobc) GTEST_SKIP() << "cobc absent: IBM figures checked, not run";
}

// Seeded records of every storage form on which IBM Enterprise COBOL and
// cobc agree: DISPLAY, edited and separately signed numbers, binary, packed,
// floating and national items, synchronized items outside tables, nested
// tables and REDEFINES. Left out are what cobc lays out its own way (pointers
// and indexes of 8 bytes, COMP-5 of one or two digits in one byte, 8-byte
// binary on a doubleword, tables of synchronized items without the slack that
// ends each occurrence); the hand-written cases above pin those down.
struct GeneratedItem {
  std::string name;
  int subscripts = 0;  // OCCURS clauses on the item and above it
};

// Collects COBOL source in lines and, in the same order, one entry per declared item in items. The
// caller depends on that order to tell which record an item belongs to. The random draws follow
// one another, so an added or removed draw changes everything a seed generates after it.
struct RecordGenerator {
  std::mt19937_64 rng;
  std::string lines;
  std::vector<GeneratedItem> items;
  int count = 0;

  explicit RecordGenerator(std::uint64_t seed) : rng(seed) {}
  // Gives a number from 0 to n - 1, so n has to be positive. The engine's output is fixed by the
  // C++ standard and a plain remainder is taken, so the number sequence does not depend on the
  // library, as it would with the standard distributions.
  int pick(int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  // Counts up before formatting, so the first name is F001. Names are unique across all records of
  // a seed, which lets the test find an entry by its simple name without a path.
  std::string next_name() {
    char buf[8];
    std::snprintf(buf, sizeof buf, "F%03d", ++count);
    return buf;
  }
  // Level 1 is indented by 7 blanks, which puts it in column 8 where a record must begin. The
  // integer division then adds 3 blanks for each five levels: 10 for level 6 and 13 for level 11.
  void line(int level, const std::string& text) {
    lines += std::string(static_cast<std::size_t>(7 + level / 5 * 3), ' ');
    char lv[4];
    std::snprintf(lv, sizeof lv, "%02d", level);
    // The brackets make a std::string first. Without them the compiler would be asked to add a
    // char array and a string literal.
    lines += lv + (" " + text) + ".\n";
  }

  // One elementary entry; answers whether it is a table.
  bool elementary(int level, int tables) {
    // The name is taken before anything else in the entry. The group code relies on this when it
    // works out the name of a REDEFINES target ahead of the call.
    const std::string name = next_name();
    // Up to 18 digits for packed items, and a smaller size of 1 to 9 for text, display and
    // national items. Both are drawn on each call, whether or not the chosen form uses them.
    const std::string d = std::to_string(1 + pick(18));
    const std::string small = std::to_string(1 + pick(9));
    std::string clauses;
    bool alignable = false;
    // Twelve equal chances: binary and packed items have two of them each, and the default branch
    // takes the last one, 11.
    switch (pick(12)) {
      case 0:
        clauses = " PIC X(" + small + ")";
        break;
      case 1:
        clauses = " PIC S9(" + small + ")V99";
        break;
      case 2:
        clauses = " PIC S9(" + small + ") SIGN " + (chance(50) ? "LEADING" : "TRAILING") +
                  (chance(70) ? " SEPARATE" : "");
        break;
      case 3: {
        // In an edited picture the inserted characters take a byte each: ZZ,ZZ9.99- is 10 bytes,
        // -(5)9 is 6, and 9(3)CR is 5 because CR counts as two. The bound of the draw must match
        // the eight entries of the array.
        static const char* const edited[] = {"ZZ,ZZ9.99-", "-(5)9",    "$(4)9.99", "9(3)CR",
                                             "+ZZ9",       "**9.99DB", "99/99/99", "XXBXX0X"};
        clauses = std::string(" PIC ") + edited[pick(8)];
        break;
      }
      case 4:
      case 5: {
        static const char* const usages[] = {"COMP", "BINARY", "COMP-4", "COMP-5"};
        const char* usage = usages[pick(4)];
        int digits = 1 + pick(18);
        // A COMP-5 item drawn with one or two digits is raised to three, which gives 2 bytes under
        // both compilers.
        if (std::string(usage) == "COMP-5") digits = std::max(digits, 3);
        clauses = " PIC S9(" + std::to_string(digits) + ") " + usage;
        // From ten digits on the item has 8 bytes, and the two compilers align it differently when
        // synchronized, so such items do not get SYNC.
        alignable = digits <= 9;
        break;
      }
      case 6:
      case 7:
        clauses = " PIC " + std::string(chance(50) ? "S" : "") + "9(" + d + ")" +
                  (chance(50) ? " COMP-3" : " PACKED-DECIMAL");
        break;
      case 8:
        clauses = " COMP-1";
        alignable = true;
        break;
      case 9:
        clauses = " COMP-2";
        alignable = true;
        break;
      case 10:
        clauses = " PIC N(" + small + ")";
        break;
      default:
        clauses = " PIC 9(" + small + ")";
        break;
    }
    // The tables argument counts the OCCURS clauses above this item. Inside a table SYNC is left
    // out, since cobc does not add the slack that ends each occurrence.
    if (alignable && tables == 0 && chance(50)) clauses += " SYNC";
    const bool table = chance(15);
    if (table) clauses += " OCCURS " + std::to_string(2 + pick(2));
    line(level, name + clauses);
    // The item's own OCCURS needs a subscript too, so an item with OCCURS inside one table is
    // recorded with two.
    items.push_back({name, tables + (table ? 1 : 0)});
    return table;
  }

  void group(int level, int tables, int depth) {
    const std::string name = next_name();
    // Depth 0 is the level-01 record, where COBOL allows no OCCURS. Deeper groups become tables of
    // 2 to 4 occurrences three times in ten.
    const bool table = depth > 0 && chance(30);
    line(level, name + (table ? " OCCURS " + std::to_string(2 + pick(3)) : std::string()));
    // The parameter is a copy, so the higher count reaches the members of this group and the
    // groups below it, but not the caller's next member.
    tables += table ? 1 : 0;
    items.push_back({name, tables});
    // At least one member, because a group with nothing under it would be an elementary item
    // without a PICTURE.
    const int members = 1 + pick(4);
    for (int i = 0; i < members; ++i) {
      // Groups stop nesting at depth 3, which bounds the recursion. Levels rise by five at a time,
      // so the deepest group is level 16 and its members are level 21.
      if (depth < 3 && chance(30)) {
        group(level + 5, tables, depth + 1);
        continue;
      }
      // Works out the name the next call to elementary will take, before it takes it, so that a
      // REDEFINES can refer to it. The padding must give the same text as next_name, and it works
      // for numbers up to 999.
      const std::string target =
          "F" + std::string(3 - std::to_string(count + 1).size(), '0') + std::to_string(count + 1);
      // The entry is written in either case; what follows is just the optional REDEFINES. A table
      // gets none, as COBOL does not allow an item with OCCURS to be redefined.
      if (elementary(level + 5, tables) || !chance(20)) continue;
      const std::string name2 = next_name();
      // With 1 to 12 bytes the new entry can be shorter or longer than its target, so both the
      // unchanged and the widened slot occur.
      line(level + 5,
           name2 + " REDEFINES " + target + " PIC X(" + std::to_string(1 + pick(12)) + ")");
      items.push_back({name2, tables});
    }
  }
};

TEST(RecordLayout, SeededRecordsAgreeWithGnuCobol) {
  // Skips at once, unlike the tests above, because there are no written figures here: cobc's
  // output is the sole source of the expected values.
  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-seeded-layout-");
  // Fixed seeds make a failure repeatable, and the seed is part of the trace, so a failing record
  // can be generated again.
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RecordGenerator gen(seed);
    std::vector<std::pair<std::string, std::size_t>> records;  // name, first item
    for (int r = 0; r < 8; ++r) {
      // Stores the name the record is about to get together with the index of its first item. Both
      // must be taken before group runs, since it raises the count and adds to the list.
      records.emplace_back("F" + std::string(3 - std::to_string(gen.count + 1).size(), '0') +
                               std::to_string(gen.count + 1),
                           gen.items.size());
      gen.group(1, 0, 0);
    }
    const Json items = items_of(gen.lines);
    std::string procedure;
    std::size_t record = 0;
    // Items come in the order of declaration, so the record moves forward when i reaches the first
    // item of the next one. With records starting at 0 and 5, item 4 still belongs to the first
    // and item 5 to the second. The bound on record + 1 keeps the last record in place.
    for (std::size_t i = 0; i < gen.items.size(); ++i) {
      while (record + 1 < records.size() && records[record + 1].second <= i) ++record;
      const GeneratedItem& item = gen.items[i];
      std::string ref = item.name;
      // One subscript for each table level, separated by blanks: an item below two tables becomes
      // F007(1 1). The first occurrence is the one whose offset the layout gives.
      if (item.subscripts > 0) {
        ref += "(1";
        for (int k = 1; k < item.subscripts; ++k) ref += " 1";
        ref += ")";
      }
      // The base is set again for each item, as eight records follow one another in storage and
      // the offset is counted from the item's own record.
      procedure += "           SET P1 TO ADDRESS OF " + records[record].first + "\n";
      procedure += "           SET P2 TO ADDRESS OF " + ref + "\n";
      procedure += "           COMPUTE OFS = N2 - N1\n";
      procedure += "           MOVE FUNCTION BYTE-LENGTH(" + ref + ") TO LEN\n";
      procedure += "           DISPLAY \"" + item.name + " \" OFS \" \" LEN\n";
    }
    procedure += "           STOP RUN.\n";
    const std::string data = "       WORKING-STORAGE SECTION.\n" + gen.lines +
                             "       01 PS.\n"
                             "           05 P1 USAGE POINTER.\n"
                             "           05 N1 REDEFINES P1 PIC S9(18) COMP-5.\n"
                             "           05 P2 USAGE POINTER.\n"
                             "           05 N2 REDEFINES P2 PIC S9(18) COMP-5.\n"
                             "       01 OFS PIC 9(5).\n"
                             "       01 LEN PIC 9(5).\n";
    const auto run =
        korvane::testing::cobc(dir, "seeded" + std::to_string(seed),
                               korvane::testing::layout_program_text(data, procedure), "", true);
    ASSERT_TRUE(run.compiled) << run.output;
    // Maps simple names to entries of items, which is safe to do by simple name because the
    // generator repeats none. The pointers refer into items, which lives until the end of the
    // round.
    std::map<std::string, const Json*> ours;
    for (const Json& entry : items) ours.emplace(entry["name"].get<std::string>(), &entry);
    std::istringstream lines(run.output);
    std::string name;
    std::int64_t offset = 0, length = 0;
    std::size_t measured = 0;
    while (lines >> name >> offset >> length) {
      ++measured;
      // Checked before the lookup below, which would otherwise insert a null pointer for an
      // unknown name and then dereference it.
      ASSERT_TRUE(ours.count(name)) << name;
      EXPECT_EQ((*ours[name])["byte_offset"], offset) << name << "\n" << gen.lines;
      EXPECT_EQ((*ours[name])["byte_length"], length) << name;
    }
    // Reading stops quietly at a line of another form, so the count is compared with the number of
    // generated items. Output that breaks off early then fails instead of passing on the part that
    // was read.
    EXPECT_EQ(measured, gen.items.size()) << run.output;
  }
}

// The parse document's calculated_size and the model's calculate_size are
// the layout's length of one occurrence times the table's maximum, for
// every item of every case: one size rule.
TEST(RecordLayout, ModelSizesAreTheLayoutsLengths) {
  // Walks the model and its dictionary form side by side and looks each item up in the payload by
  // its path. The struct holds a reference to the payload items, so they have to outlive it.
  struct Walk {
    const Json& items;
    void item(const korvane::models::CobolDataItem& data, const Json& form,
              const std::string& path) {
      const std::string qualified = path.empty() ? data.name : path + "." + data.name;
      const Json* entry = find_item(items, qualified);
      ASSERT_NE(entry, nullptr) << qualified;
      // The payload gives the length of one occurrence, the model that of the whole table. For the
      // synchronized table T with 3 occurrences of 8 bytes the expected size is 24; for the 3-byte
      // T with OCCURS 1 TO 5 it is 15. Without OCCURS the factor is 1.
      const std::int64_t times =
          (*entry)["occurs"].is_null() ? 1 : (*entry)["occurs"]["max"].get<std::int64_t>();
      const std::int64_t expected = (*entry)["byte_length"].get<std::int64_t>() * times;
      EXPECT_EQ(form["calculated_size"], expected) << qualified;
      EXPECT_EQ(data.calculate_size(), expected) << qualified;
      // Counts just the children that are data items, because the dictionary form lists those. A
      // child of another kind is passed over without moving the index, or the two sides would
      // drift apart.
      std::size_t k = 0;
      for (const auto& child : data.children()) {
        const auto* below = dynamic_cast<const korvane::models::CobolDataItem*>(child.get());
        if (below == nullptr) continue;
        // Guards the index on the next line. In a member function ASSERT leaves this call alone,
        // so the walk goes on with the siblings of the item.
        ASSERT_LT(k, form["children"].size()) << qualified;
        item(*below, form["children"][k++], qualified);
      }
    }
  };
  for (const LayoutCase& c : layout_cases()) {
    SCOPED_TRACE(c.title);
    auto ast = parse_layout_program("       WORKING-STORAGE SECTION.\n" + std::string(c.record));
    ASSERT_TRUE(ast);
    const Json items = compute_program_field_model(*ast)["items"];
    const auto data = ast->get_division("DATA");
    ASSERT_TRUE(data);
    const auto section = std::dynamic_pointer_cast<korvane::models::CobolSection>(
        data->get_section_by_name("WORKING-STORAGE"));
    ASSERT_TRUE(section);
    Walk walk{items};
    // The empty path marks a record at the top, whose qualified name is its plain name. The
    // temporary dictionary lives until the call returns, which covers the whole recursion.
    for (const auto& record : section->field_model) walk.item(*record, record->to_dict(), "");
  }
}

// A level-66 entry whose names the record does not hold is listed, not
// dropped silently.
TEST(ProgramLayout, UnresolvedRenamesAreListed) {
  // R1 fails because A exists but not under G2, and R2 because its end C does not exist although
  // its start does. R3 has both ends and covers A and B, 3 bytes. The messages quote the names
  // with their qualifiers as written.
  auto ast = parse_layout_program(
      "       WORKING-STORAGE SECTION.\n"
      "       01 REC.\n"
      "           05 G1.\n"
      "               10 A PIC X(2).\n"
      "           05 B PIC X.\n"
      "       66 R1 RENAMES A OF G2.\n"
      "       66 R2 RENAMES A OF G1 THRU C.\n"
      "       66 R3 RENAMES A OF G1 THRU B.\n");
  ASSERT_TRUE(ast);
  const Json payload = compute_program_field_model(*ast);
  EXPECT_EQ(payload["unresolved"],
            (Json{"level-66 'R1' RENAMES 'A OF G2', not found in record 'REC'",
                  "level-66 'R2' RENAMES 'A OF G1' THRU 'C', not found in record 'REC'"}));
  const Json* r3 = find_item(payload["items"], "REC.R3");
  ASSERT_NE(r3, nullptr);
  EXPECT_EQ((*r3)["byte_length"], 3);
  // An entry that could not be resolved is left out of the items altogether, so no item appears
  // with a made-up offset or length.
  EXPECT_EQ(find_item(payload["items"], "REC.R1"), nullptr);
}

// A RENAMES cannot start or end at a table or inside one (which
// occurrence would it name?): the compiler refuses each such entry, and the
// payload lists it instead of giving it the bytes of the first occurrence.
// A range over a whole table, or over a group holding one, stands.
TEST(ProgramLayout, RenamesOfATableOrPartOfOneAreListed) {
  struct Case {
    const char* entry;
    const char* unresolved;  // "" when the entry stands
  };
  // Two messages are told apart: an end that is itself the OCCURS item, and an end that lies
  // inside a table. G2-X is two levels below T2, so the enclosing groups have to be searched
  // upwards. The last two entries pass over a complete table, which leaves no doubt about the
  // bytes.
  const std::vector<Case> cases = {
      {"66 R-T1 RENAMES T1.",
       "level-66 'R-T1' RENAMES 'T1', starts or ends at the OCCURS item "
       "'T1' in record 'REC'"},
      {"66 R-T1A RENAMES T1A.",
       "level-66 'R-T1A' RENAMES 'T1A', part of the table 'T1' in "
       "record 'REC'"},
      {"66 R-AT RENAMES A1 THRU T1.",
       "level-66 'R-AT' RENAMES 'A1' THRU 'T1', starts or ends at "
       "the OCCURS item 'T1' in record 'REC'"},
      {"66 R-TB RENAMES T1B THRU B1.",
       "level-66 'R-TB' RENAMES 'T1B' THRU 'B1', part of the "
       "table 'T1' in record 'REC'"},
      {"66 R-G2 RENAMES G2-X.",
       "level-66 'R-G2' RENAMES 'G2-X', part of the table 'T2' in "
       "record 'REC'"},
      {"66 R-AB RENAMES A1 THRU B1.", ""},
      {"66 R-G1 RENAMES G1.", ""},
  };
  const std::string record =
      "       01 REC.\n"
      "           05 A1 PIC X(2).\n"
      "           05 T1 OCCURS 3 TIMES.\n"
      "               10 T1A PIC X.\n"
      "               10 T1B PIC X.\n"
      "           05 G1.\n"
      "               10 T2 OCCURS 2 TIMES.\n"
      "                   15 G2.\n"
      "                       20 G2-X PIC X.\n"
      "           05 B1 PIC X(2).\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // The entry follows the complete record, where COBOL expects level 66. Each program has one
    // such entry, so the unresolved list can be compared as a whole.
    const std::string data =
        "       WORKING-STORAGE SECTION.\n" + record + "       " + c.entry + "\n";
    auto ast = parse_layout_program(data);
    ASSERT_TRUE(ast);
    const Json payload = compute_program_field_model(*ast);
    // The words are 66, the entry's name and RENAMES, so index 1 is the name. The payload lists it
    // directly under REC.
    const std::string name = korvane::support::split_ws(c.entry).at(1);
    // Tests the first character, since comparing the pointer with a literal would not compare the
    // text.
    if (*c.unresolved != '\0') {
      EXPECT_EQ(payload["unresolved"], Json{c.unresolved});
      EXPECT_EQ(find_item(payload["items"], "REC." + name), nullptr);
    } else {
      EXPECT_EQ(payload["unresolved"], Json::array());
      EXPECT_NE(find_item(payload["items"], "REC." + name), nullptr);
    }
    // An extra check, not a condition for the test: the expectations above have run already, so
    // nothing is skipped without cobc.
    if (korvane::testing::cobc_available()) {
      static const auto dir = korvane::testing::make_scratch_dir("korvane-renames-");
      const auto compiled = korvane::testing::cobc(
          dir, "renames", korvane::testing::layout_program_text(data, "           STOP RUN.\n"), "",
          false);
      // The compiler must accept exactly the entries that the table marks as standing, which ties
      // our verdict to cobc's for each case.
      EXPECT_EQ(compiled.compiled, *c.unresolved == '\0') << compiled.output;
    }
  }
}

// Two ways to the same document: written piece by piece to a string, or built as a tree and
// dumped. The texts have to be identical, indentation included, so both use an indent of 2.
TEST(ProgramLayout, PayloadStreamsAsItsTreeReads) {
  auto ast = parse_layout_program(std::string("       WORKING-STORAGE SECTION.\n") +
                                  layout_cases().back().record);
  ASSERT_TRUE(ast);
  std::string text;
  {
    // write_program_field_model writes the members and not the braces around them, so the caller
    // opens and closes the object. The inner block ends the stream's life before the text is
    // compared.
    korvane::support::JsonStream doc(text, 2);
    doc.begin_object();
    korvane::generators::data::write_program_field_model(*ast, doc);
    doc.end_object();
  }
  EXPECT_EQ(text, korvane::support::dumps(compute_program_field_model(*ast), 2));
  // The case used here declares its level-66 entries after the record's other items, and the
  // payload keeps them at the end.
  EXPECT_EQ(compute_program_field_model(*ast)["items"].back()["level"], 66);
}

}  // namespace
