// SELECT entries of FILE-CONTROL: every clause, the dropped-token warning,
// the entry's end, and the record-to-node mapping.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/parsers/divisions/select_clauses.hpp"
#include "test_support.hpp"

namespace korvane::testing {
namespace {

using parsers::divisions::SelectClauseParser;
using parsers::divisions::SelectRecord;

struct SelectCase {
  const char* source;
  const char* expected;  // SelectRecord::to_dict() without "location"
};

// Takes the record by value, so the erase works on a copy. The position is left out to keep the
// expected texts about clauses; the two-entry test further down checks line and column.
Json without_location(Json record) {
  record.erase("location");
  return record;
}

class SelectClauses : public ::testing::TestWithParam<SelectCase> {};

// Parses one entry with a recording host and compares the whole record, so a key that appears
// without its clause fails a case just as a missing one does.
TEST_P(SelectClauses, FillTheRecord) {
  RecordingHost host;
  SelectClauseParser parser(&host);
  auto stream = cobol_stream(GetParam().source);
  auto record = parser.parse_select_statement(stream);
  // Stops the case here when nothing was parsed, because the next lines dereference the record.
  ASSERT_TRUE(record.has_value());
  // The expected text is parsed before the comparison, so its line breaks and indentation do not
  // matter.
  EXPECT_EQ(without_location(record->to_dict()), Json::parse(GetParam().expected))
      << GetParam().source;
  // The message operand is evaluated only when the check fails, and then the list has at least one
  // entry, so front() is not called on an empty vector.
  EXPECT_TRUE(host.warnings.empty()) << host.warnings.front();
}

// Names keep their source case while keywords and devices are raised: ut-s-payroll stays as
// written and its device is UT-S. DA-MASTER yields no device. A literal target is requoted in
// double quotes with inner ones doubled, but a padding literal is stored bare. An unknown
// organization such as KEYED is dropped without a warning. A second status name goes to
// file_status_vsam, unless the word starts another clause, as ORGANIZATION does. RESERVE gives a
// number for 2 and a text for N2.
INSTANTIATE_TEST_SUITE_P(
    Clauses, SelectClauses,
    ::testing::Values(
        SelectCase{"SELECT CUST-FILE.",
                   R"({"type":"SELECT","file_name":"CUST-FILE","is_optional":false})"},
        SelectCase{"select optional In-File assign to disk.",
                   R"({"type":"SELECT","file_name":"In-File","is_optional":true,
                       "assign_to":"disk","assign_device":"DISK"})"},
        SelectCase{"SELECT F ASSIGN TO ut-s-payroll.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,
                       "assign_to":"ut-s-payroll","assign_device":"UT-S"})"},
        SelectCase{
            "SELECT F ASSIGN TO DA-MASTER.",
            R"({"type":"SELECT","file_name":"F","is_optional":false,"assign_to":"DA-MASTER"})"},
        SelectCase{"SELECT F ASSIGN TO 'pay\"roll.dat'.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,
                       "assign_to":"\"pay\"\"roll.dat\""})"},
        SelectCase{"SELECT F ASSIGN TO DISK 'A.DAT' ORGANIZATION IS LINE SEQUENTIAL.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,
                       "assign_to":"DISK \"A.DAT\"","assign_device":"DISK",
                       "organization":"LINE SEQUENTIAL"})"},
        SelectCase{"SELECT F ASSIGN PRINTER ORGANIZATION LINE ACCESS RANDOM.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,"assign_to":"PRINTER",
                       "assign_device":"PRINTER","organization":"LINE","access_mode":"RANDOM"})"},
        SelectCase{
            "SELECT F ORGANIZATION IS KEYED ACCESS MODE IS DYNAMIC.",
            R"({"type":"SELECT","file_name":"F","is_optional":false,"access_mode":"DYNAMIC"})"},
        SelectCase{"SELECT F ORGANIZATION INDEXED RECORD KEY IS CUST-ID\n"
                   "  ALTERNATE RECORD KEY IS K1 WITH DUPLICATES\n"
                   "  ALTERNATE KEY K2 WITH\n"
                   "  FILE STATUS IS FS-1 FS-2.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,"organization":"INDEXED",
                       "record_key":"CUST-ID","file_status":"FS-1","file_status_vsam":"FS-2",
                       "alternate_keys":[
                         {"key":"K1","duplicates_allowed":true,"password":null},
                         {"key":"K2","duplicates_allowed":false,"password":null}]})"},
        SelectCase{"SELECT F RECORD DELIMITER IS STANDARD-1 RELATIVE KEY IS REL-K.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,
                       "record_delimiter":"STANDARD-1","relative_key":"REL-K"})"},
        // KEY IS left out: the data name after RELATIVE is the key, and
        // RELATIVE before another clause is the organisation.
        SelectCase{"SELECT F ASSIGN TO D ORGANIZATION RELATIVE ACCESS RANDOM\n"
                   "  RELATIVE RLF-KEY.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,"assign_to":"D",
                       "organization":"RELATIVE","access_mode":"RANDOM",
                       "relative_key":"RLF-KEY"})"},
        SelectCase{"SELECT F RELATIVE\n  ACCESS DYNAMIC RELATIVE  K1 STATUS S1.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,
                       "organization":"RELATIVE","access_mode":"DYNAMIC","relative_key":"K1",
                       "file_status":"S1"})"},
        // Qualified keys and status fields keep their qualifiers.
        SelectCase{"SELECT F RELATIVE KEY IS K OF GRP FILE STATUS IS S IN G2 V OF G3.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,
                       "relative_key":"K OF GRP","file_status":"S IN G2",
                       "file_status_vsam":"V OF G3"})"},
        SelectCase{"SELECT F FILE STATUS IS S OF GRP SEQUENTIAL.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,
                       "organization":"SEQUENTIAL","file_status":"S OF GRP"})"},
        SelectCase{
            "SELECT F FILE STATUS FS-1 ORGANIZATION SEQUENTIAL.",
            R"({"type":"SELECT","file_name":"F","is_optional":false,"organization":"SEQUENTIAL",
                       "file_status":"FS-1"})"},
        SelectCase{"SELECT F PADDING CHARACTER IS '*' RESERVE 2 AREAS SHARING WITH NO OTHER\n"
                   "  LOCK MODE IS manual WITH LOCK ON MULTIPLE RECORDS WITH ROLLBACK\n"
                   "  PASSWORD IS Pw-Field.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,"padding_character":"*",
                       "reserve_areas":2,"sharing_mode":"NO OTHER","lock_mode":"MANUAL",
                       "lock_on":"MULTIPLE RECORDS","lock_with_rollback":true,"password":"Pw-Field"})"},
        SelectCase{"SELECT F RESERVE N2 AREA SHARING READ ONLY LOCK EXCLUSIVE.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,"reserve_areas":"N2",
                       "sharing_mode":"READ ONLY","lock_mode":"EXCLUSIVE"})"},
        // Clause words split over lines read like clauses on one line.
        SelectCase{"SELECT F ACCESS MODE\n  IS DYNAMIC ORGANIZATION\n IS INDEXED.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,
                       "organization":"INDEXED","access_mode":"DYNAMIC"})"},
        // The organisation written without ORGANIZATION IS, right after
        // ASSIGN, and RECORD SEQUENTIAL for SEQUENTIAL.
        SelectCase{"SELECT F ASSIGN TO OUTDD LINE SEQUENTIAL.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,"assign_to":"OUTDD",
                       "organization":"LINE SEQUENTIAL"})"},
        SelectCase{"SELECT F ASSIGN INDD\n  RECORD SEQUENTIAL STATUS FS.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,"assign_to":"INDD",
                       "organization":"SEQUENTIAL","file_status":"FS"})"},
        SelectCase{"SELECT F ORGANIZATION IS RECORD SEQUENTIAL ACCESS SEQUENTIAL.",
                   R"({"type":"SELECT","file_name":"F","is_optional":false,
                       "organization":"SEQUENTIAL","access_mode":"SEQUENTIAL"})"},
        // The SELECT word cut to its last letters still opens an entry.
        SelectCase{"ECT F.", R"({"type":"SELECT","file_name":"F","is_optional":false})"}));

TEST(SelectEntry, StaysPutOnOtherWordsAndStopsAfterAFileName) {
  SelectClauseParser parser;
  // Text that does not open an entry gives no record and leaves the cursor at 0, so the caller can
  // offer the same tokens to another parser.
  for (const char* source : {"FD F1.", "ASSIGN TO X."}) {
    auto stream = cobol_stream(source);
    EXPECT_FALSE(parser.parse_select_statement(stream).has_value());
    EXPECT_EQ(stream.position(), 0u) << source;
  }
  // An opening word with no file name behind it also gives no record. Only the missing result is
  // checked here, not the cursor.
  auto cut = cobol_stream("SELECT");
  EXPECT_FALSE(parser.parse_select_statement(cut).has_value());

  // The first call takes its own period and stops on the second SELECT, so a caller can read a
  // list of entries by calling again from where the cursor stands.
  auto stream = cobol_stream("SELECT A. SELECT B.");
  auto first = parser.parse_select_statement(stream);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->location->line, 1);
  EXPECT_EQ(first->location->column, 1);
  EXPECT_EQ(support::ascii_upper(stream.peek(0)->value), "SELECT");
}

// An unknown word costs one warning and one token, and the clauses after it are still read. XYZ
// comes before ASSIGN and RECORD KEY, so both fields being filled shows that parsing went on.
TEST(SelectEntry, WarnsAboutEachDroppedTokenAndReadsOn) {
  RecordingHost host;
  SelectClauseParser parser(&host);
  // A qualified record key is one key; the stray words after it are not.
  auto stream =
      cobol_stream("SELECT F1\n\n\n\n\n\nXYZ ASSIGN TO X RECORD KEY IS K OF REC ODD WORDS.");
  auto record = parser.parse_select_statement(stream);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->assign_to, "X");
  EXPECT_EQ(record->record_key, "K OF REC");
  // The count is asserted first because the lines below index into the list. XYZ, ODD and WORDS
  // give one warning each, while OF REC gives none because it belongs to the key.
  ASSERT_EQ(host.warnings.size(), 3u);
  EXPECT_EQ(host.warnings[0],
            "Unparsed token 'XYZ' at line 7 in SELECT F1 skipped: clause not fully supported; "
            "content dropped from the AST");
  // Only the start is compared: the 15 characters before the quoted word plus 'ODD' with its
  // quotes make 20, and 'WORDS' makes 22.
  EXPECT_EQ(host.warnings[1].substr(0, 20), "Unparsed token 'ODD'");
  EXPECT_EQ(host.warnings[2].substr(0, 22), "Unparsed token 'WORDS'");

  // No line: no position part. No host: nothing happens.
  Token bare(TokenType::IDENTIFIER, "XYZ", SourceLocation(0, 0));
  SelectRecord named;
  named.file_name = "F1";
  // Called directly, since a token from parsed source would carry a line number. The record is
  // needed only for the file name in the message.
  parser._warn_dropped_select_token(&bare, named);
  EXPECT_EQ(host.warnings.back(),
            "Unparsed token 'XYZ' in SELECT F1 skipped: clause not fully supported; content "
            "dropped from the AST");
  SelectClauseParser silent;
  silent._warn_dropped_select_token(&bare, named);
}

// The entry parser is given the owning division parser instead of a host. It has to ask the owner
// for its host at the moment of the warning; reading it in the constructor would find none and
// lose the message.
TEST(SelectEntry, OwnerHostIsLookedUpWhenWarning) {
  // A minimal owner that supplies the parse override. Its result plays no part here; what matters
  // is the host member it inherits.
  struct Owner : korvane::core::BaseDivisionParser {
    NodePtr parse(core::ITokenStream&, const Token*, const SourceLocation&) override {
      return nullptr;
    }
  } owner;
  SelectClauseParser parser(&owner);
  RecordingHost host;
  owner.host = &host;  // attached after the entry parser was built
  // JUNK is the single unknown word, so exactly one warning must reach the host.
  auto stream = cobol_stream("SELECT F JUNK.");
  parser.parse_select_statement(stream);
  EXPECT_EQ(host.warnings.size(), 1u);
}

// A missing operand or period never takes the entry's period or pulls the
// next entry, section or division into this one.
TEST(SelectEntry, EndsAtItsPeriodAndAtTheNextEntryOrHeader) {
  struct Case {
    const char* source;
    // The word the cursor must rest on after the call, in upper case.
    const char* left_at;
  };
  // The first eight entries leave out an operand, so the period directly after the clause words
  // must end the entry and not be stored as a key, status or count. The last four have no period
  // of their own and must stop in front of SELECT, DATA, FILE or I-O-CONTROL. In the FILE SECTION
  // case the operand is missing as well, so FILE must not be taken as the record key.
  const Case cases[] = {
      {"SELECT A RECORD KEY IS. SELECT B.", "SELECT"},
      {"SELECT A FILE STATUS. SELECT B.", "SELECT"},
      {"SELECT A ALTERNATE RECORD KEY. SELECT B.", "SELECT"},
      {"SELECT A RELATIVE KEY. SELECT B.", "SELECT"},
      {"SELECT A ORGANIZATION IS. SELECT B.", "SELECT"},
      {"SELECT A PADDING CHARACTER. SELECT B.", "SELECT"},
      {"SELECT A RESERVE. SELECT B.", "SELECT"},
      {"SELECT A PASSWORD. SELECT B.", "SELECT"},
      {"SELECT A ASSIGN TO X\n SELECT B ASSIGN TO Y.", "SELECT"},
      {"SELECT A ASSIGN TO X\n DATA DIVISION.", "DATA"},
      {"SELECT A RECORD KEY IS\n FILE SECTION.", "FILE"},
      {"SELECT A ASSIGN X\n I-O-CONTROL.", "I-O-CONTROL"},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    SelectClauseParser parser(&host);
    auto stream = cobol_stream(c.source);
    auto record = parser.parse_select_statement(stream);
    ASSERT_TRUE(record) << c.source;
    EXPECT_EQ(record->file_name, "A");
    // A clause without its operand leaves its field empty. The assign target is not in this list
    // because some of the cases set it on purpose.
    EXPECT_FALSE(record->record_key || record->file_status || record->alternate_keys ||
                 record->relative_key || record->organization || record->padding_character ||
                 record->reserve_areas || record->password)
        << c.source;
    // The next token must be the word itself, so neither the period nor a line break may be left
    // in front of it.
    EXPECT_EQ(support::ascii_upper(stream.peek(0)->value), c.left_at) << c.source;
    // An omitted operand is accepted quietly; only stray words are reported as dropped.
    EXPECT_TRUE(host.warnings.empty()) << c.source << ": " << host.warnings.front();
  }
}

// Fills the record through parsing, turns it into a node and reads the values back from the node's
// dictionary form, so a field lost in the mapping shows up here even when the clause was parsed
// correctly.
TEST(SelectNode, CarriesTheRecord) {
  SelectClauseParser parser;
  auto stream = cobol_stream(
      "SELECT OPTIONAL F ASSIGN TO UT-S-F ORGANIZATION IS INDEXED ACCESS DYNAMIC\n"
      " RECORD KEY K RELATIVE KEY R FILE STATUS S1 S2 ALTERNATE KEY A1 DUPLICATES\n"
      " RESERVE 3 PADDING '#' SHARING ALL LOCK AUTOMATIC WITH LOCK ON RECORD PASSWORD P.");
  auto record = parser.parse_select_statement(stream);
  ASSERT_TRUE(record);
  auto node = parser.create_select_statement_node(*record);
  EXPECT_EQ(node->class_name(), "SelectStatement");
  EXPECT_EQ(node->statement_type, "SELECT");
  // The node takes over the entry's own position.
  EXPECT_EQ(node->location, record->location);
  const Json form = node->to_dict();
  EXPECT_EQ(form["file_name"], "F");
  EXPECT_EQ(form["is_optional"], true);
  EXPECT_EQ(form["assign_to"], "UT-S-F");
  EXPECT_EQ(form["assign_device"], "UT-S");
  EXPECT_EQ(form["organization"], "INDEXED");
  EXPECT_EQ(form["access_mode"], "DYNAMIC");
  EXPECT_EQ(form["record_key"], "K");
  EXPECT_EQ(form["relative_key"], "R");
  EXPECT_EQ(form["file_status"], "S1");
  EXPECT_EQ(form["file_status_vsam"], "S2");
  EXPECT_EQ(form["alternate_keys"],
            Json::parse(R"([{"key":"A1","duplicates_allowed":true,"password":null}])"));
  // A numeric RESERVE stays a number on its way through the node, so this compares with 3 and not
  // with a text.
  EXPECT_EQ(form["reserve_areas"], 3);
  EXPECT_EQ(form["padding_character"], "#");
  EXPECT_EQ(form["sharing_mode"], "ALL");
  EXPECT_EQ(form["lock_mode"], "AUTOMATIC");
  EXPECT_EQ(form["lock_on"], "RECORD");
  // LOCK ON RECORD was written without ROLLBACK, and the key is then absent instead of present
  // with the value false.
  EXPECT_FALSE(form.contains("lock_with_rollback"));
  EXPECT_EQ(form["password"], "P");

  // A record filled by hand reaches states the source text above does not: no location and empty
  // texts. The missing location becomes 0, 0, and an empty organization counts as none.
  SelectRecord bare;
  bare.organization = "";
  bare.padding_character = "";
  // The field holds either a number or a text; the text form carries a data name and must arrive
  // unchanged in the dictionary.
  bare.reserve_areas = std::string("N2");
  auto fallback = parser.create_select_statement_node(bare);
  EXPECT_EQ(fallback->location, SourceLocation(0, 0));
  EXPECT_FALSE(fallback->organization);
  EXPECT_EQ(fallback->padding_character, "");  // an empty text still reaches the node
  EXPECT_EQ(fallback->to_dict()["reserve_areas"], "N2");
}

}  // namespace
}  // namespace korvane::testing
