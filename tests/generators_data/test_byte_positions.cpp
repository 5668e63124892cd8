// Record byte layout: lengths per USAGE and PICTURE, slots of REDEFINES,
// OCCURS footprints, ambiguity after OCCURS DEPENDING ON, level-88 values,
// re-rooted level-77 items and the data-items payload.

#include "korvane/generators/data/byte_positions.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "korvane/parse_expanded.hpp"
#include "korvane/support/regex.hpp"
#include "layout_program.hpp"
#include "test_paths.hpp"

namespace {

using korvane::Json;
using korvane::generators::data::compute_program_field_model;
using korvane::testing::parse_layout_program;

// The payload items of a program whose WORKING-STORAGE holds `lines`.
Json items_of(const std::string& lines) {
  auto ast = parse_layout_program("       WORKING-STORAGE SECTION.\n" + lines);
  EXPECT_TRUE(ast);
  if (!ast) return Json::array();
  return compute_program_field_model(*ast)["items"];
}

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
  struct Row {
    const char* qualified;
    Json offset;
    std::int64_t length;
  };
  const Row rows[] = {
      {"ORDER-REC", 0, 79},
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
  EXPECT_EQ(items[13]["offset_ambiguous"], true);
  EXPECT_EQ(items[5]["redefines_chain"], Json::array({"CUSTOMER"}));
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
  EXPECT_EQ((*find_item(items, "R2.X3"))["redefines_chain"], Json::array({"X2", "X1"}));
  EXPECT_EQ((*find_item(items, "TOP-C"))["redefines_chain"], Json::array({"top-b", "TOP-A"}));
}

TEST(RecordLayout, TablesAndVariableLength) {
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
  EXPECT_EQ((*find_item(items, "REC.LAST-ONE"))["byte_offset"], nullptr);
  EXPECT_EQ((*find_item(items, "REC.LAST-ONE"))["offset_ambiguous"], true);
  EXPECT_EQ((*find_item(items, "REC"))["byte_length"], 15);
}

TEST(RecordLayout, ConditionValuesStayWithTheirOwnEntry) {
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
  EXPECT_EQ((*find_item(items, "REC.N.N-LOW"))["byte_offset"], 1);
}

TEST(ProgramLayout, SectionsInFixedOrderAndNoDataDivision) {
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

  korvane::ParseResult bare = korvane::parse_cobol(
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. NODATA.\n"
      "       PROCEDURE DIVISION.\n           STOP RUN.\n",
      "n.cbl");
  ASSERT_TRUE(bare.ast);
  EXPECT_EQ(compute_program_field_model(*bare.ast).dump(), R"({"items":[],"unresolved":[]})");
}

// Builds the misnesting by hand: the parser does not nest level-77 items,
// but a model handed in by a library caller may.
TEST(ProgramLayout, MisnestedLevel77ItemsAreRerooted) {
  using korvane::models::CobolDataItem;
  using korvane::models::PictureClause;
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
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->name, "S77");
  EXPECT_EQ(found[1]->name, "INNER77");
  const auto layout = korvane::generators::data::compute_record_layout(*rec);
  EXPECT_EQ(layout.front().byte_length, 2);  // the 77 adds nothing to its parent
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
  const korvane::support::Regex recln(R"(RECLN\s*=?\s*(\d+))");
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(cpy)) {
    const std::string text = korvane::testing::read_file(entry.path());
    const auto m = recln.search(text);
    if (!m) continue;
    const std::int64_t stated = std::stoll(m->str(1));
    const std::string member = entry.path().stem().string();
    const std::string source = korvane::testing::layout_program_text(
        "       WORKING-STORAGE SECTION.\n       COPY " + member + ".\n");
    korvane::ParseResult result =
        korvane::parse_cobol_with_expansion(source, "t.cbl", {cpy.string()});
    ASSERT_TRUE(result.ast) << member;
    const Json items = compute_program_field_model(*result.ast)["items"];
    ASSERT_FALSE(items.empty()) << member;
    EXPECT_EQ(items[0]["byte_length"], stated) << member;
    ++checked;
  }
  EXPECT_GE(checked, 10);
}

}  // namespace

namespace {

// Offsets GnuCOBOL gives for the same record (ADDRESS OF differences).
TEST(RecordLayout, OffsetsAgreeWithGnuCobol) {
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
