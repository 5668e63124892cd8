// CONFIGURATION SECTION with SPECIAL-NAMES, and INPUT-OUTPUT SECTION with
// its FILE-CONTROL paragraphs.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "korvane/parsers/divisions/configuration_section.hpp"
#include "test_support.hpp"

namespace korvane::testing {
namespace {

using parsers::divisions::ConfigurationSectionParser;
using parsers::divisions::DECIMAL_POINT_COMMA_WARNING;
using parsers::divisions::InputOutputSectionParser;
using parsers::divisions::SelectClauseParser;

// Gives the next word in upper case, so `data division` and `DATA DIVISION` are both expected as
// "DATA". It looks past nothing: a line end left in front of the next header would show up as a
// failure. "<end>" stands for a stream with no token left.
std::string word_at(const core::TokenStream& stream) {
  const Token* token = stream.peek(0);
  return token == nullptr ? "<end>" : support::ascii_upper(token->value);
}

// One SPECIAL-NAMES body with the form it must produce. The expected text is parsed as JSON before
// it is compared, so its line breaks and indentation do not matter.
struct SpecialNamesCase {
  const char* paragraph;  // text after "SPECIAL-NAMES."
  const char* expected;   // SpecialNames::to_dict(), "null" for no map
  // Each row in both suites expects 0, so DECIMAL-POINT IS COMMA has to be recorded without a
  // report to the host.
  int comma_warnings;
};

// The fixture holds nothing of its own; it ties the two suites, Paragraph and ListEnds, to the
// same test body.
class SpecialNamesClauses : public ::testing::TestWithParam<SpecialNamesCase> {};

// Reads a whole section around the paragraph under test and checks three things: the recorded
// form, the place where the reader stops, and the reports.
TEST_P(SpecialNamesClauses, AreRecorded) {
  RecordingHost host;
  ConfigurationSectionParser parser(&host);
  // A SOURCE-COMPUTER paragraph in front shows that an earlier paragraph does not disturb
  // SPECIAL-NAMES. The INPUT-OUTPUT header behind gives the reader a place where it must stop,
  // even where a list has no period of its own.
  const std::string source = std::string("CONFIGURATION SECTION.\nSOURCE-COMPUTER. IBM-370.\n") +
                             "SPECIAL-NAMES.\n" + GetParam().paragraph + "\nINPUT-OUTPUT SECTION.";
  auto stream = cobol_stream(source);
  const auto section = parser.parse_configuration_section(stream);
  const Json form = section.to_dict();
  // "null" is a marker of this table and not a JSON value to compare: the key has to be absent
  // from the form altogether.
  if (std::string(GetParam().expected) == "null")
    EXPECT_FALSE(form.contains("special_names")) << form.dump();
  else
    EXPECT_EQ(form["special_names"], Json::parse(GetParam().expected)) << GetParam().paragraph;
  // The header that ends the section must still be in the stream, as it belongs to whoever reads
  // the next section.
  EXPECT_EQ(word_at(stream), "INPUT-OUTPUT");
  // The size is cast because the expected count is a signed int.
  EXPECT_EQ(static_cast<int>(host.warnings.size()), GetParam().comma_warnings);
  for (const auto& warning : host.warnings) EXPECT_EQ(warning, DECIMAL_POINT_COMMA_WARNING);
}

// In class and alphabet lists THRU, THROUGH and ALSO stay as elements in their written form, so
// `'A' THRU 'Z'` gives "A", "THRU", "Z"; this differs from level-88 values, where the upper end
// carries a prefix. `CURRENCY IS SIGN` takes SIGN as the currency text, and `DECIMAL-POINT IS
// PERIOD-X` records nothing, since the word is not COMMA. A REPOSITORY paragraph alone leaves no
// special names at all.
INSTANTIATE_TEST_SUITE_P(
    Paragraph, SpecialNamesClauses,
    ::testing::Values(SpecialNamesCase{"C01 IS TOP-OF-PAGE\n  console IS crt.",
                                       R"({"mnemonic_definitions":[
                              {"environment_name":"C01","mnemonic_name":"TOP-OF-PAGE"},
                              {"environment_name":"console","mnemonic_name":"crt"}]})",
                                       0},
                      SpecialNamesCase{"UPSI-0 IS SW0 OFF STATUS IS SW0-OFF\n  ON SW0-ON.",
                                       R"({"mnemonic_definitions":[
                              {"environment_name":"UPSI-0","mnemonic_name":"SW0",
                               "off_status":"SW0-OFF","on_status":"SW0-ON"}]})",
                                       0},
                      SpecialNamesCase{"CURRENCY SIGN IS '$' WITH PICTURE SYMBOL '$'\n"
                                       "  DECIMAL-POINT IS COMMA\n DECIMAL-POINT COMMA.",
                                       R"({"currency_sign":"$","decimal_point_is_comma":true})", 0},
                      SpecialNamesCase{
                          "CLASS VALID-CHARS IS 'A' THRU 'Z'\n  '0' THROUGH '9'\n"
                          "  ALPHABET ALPHA-1 IS STANDARD-1\n  ALPHABET MINE IS 'A' ALSO 'B'.",
                          R"({"class_definitions":[{"name":"VALID-CHARS",
                               "ranges":["A","THRU","Z","0","THROUGH","9"]}],
                             "alphabet_definitions":[{"name":"ALPHA-1","values":["STANDARD-1"]},
                               {"name":"MINE","values":["A","ALSO","B"]}]})",
                          0},
                      SpecialNamesCase{"CURRENCY IS SIGN. DECIMAL-POINT IS PERIOD-X.",
                                       R"({"currency_sign":"SIGN"})", 0},
                      SpecialNamesCase{"REPOSITORY. FUNCTION ALL INTRINSIC.", "null", 0}));

// A CLASS or ALPHABET list ends where the next clause begins, with no
// period between them.
INSTANTIATE_TEST_SUITE_P(
    ListEnds, SpecialNamesClauses,
    ::testing::Values(
        SpecialNamesCase{
            "CLASS HEX IS \"0\" THRU \"9\" \"A\" THRU \"F\"  C01 IS TOP-OF-PAGE\n"
            "  ALPHABET A1 IS NATIVE UPSI-0 IS SW0 ON STATUS IS SW0-ON\n"
            "  ALPHABET A2 IS 1 THRU 64 ALSO 65 console IS crt.",
            R"({"class_definitions":[{"name":"HEX","ranges":["0","THRU","9","A","THRU","F"]}],
            "alphabet_definitions":[{"name":"A1","values":["NATIVE"]},
              {"name":"A2","values":["1","THRU","64","ALSO","65"]}],
            "mnemonic_definitions":[
              {"environment_name":"C01","mnemonic_name":"TOP-OF-PAGE"},
              {"environment_name":"UPSI-0","mnemonic_name":"SW0","on_status":"SW0-ON"},
              {"environment_name":"console","mnemonic_name":"crt"}]})",
            0},
        // SYMBOLIC CHARACTERS names no mnemonic; words that are neither
        // literals nor a clause's start stay in the list.
        SpecialNamesCase{
            "ALPHABET A3 IS 'A' THRU 'F' SYMBOLIC CHARACTERS BEL IS 8 TAB NUL ARE\n"
            "  10 1 IN A3 C01 IS TOP CLASS K IS XXXXX090 THRU XXXXX091\n"
            "  CLASS K2 IS 'A' UPSI-1 IS SW1 ON STATUS IS U1.",
            R"({"class_definitions":[{"name":"K","ranges":["XXXXX090","THRU","XXXXX091"]},
                                     {"name":"K2","ranges":["A"]}],
                "alphabet_definitions":[{"name":"A3","values":["A","THRU","F"]}],
                "mnemonic_definitions":[
                  {"environment_name":"C01","mnemonic_name":"TOP"},
                  {"environment_name":"UPSI-1","mnemonic_name":"SW1","on_status":"U1"}]})",
            0},
        // A switch may name its conditions without a mnemonic name.
        SpecialNamesCase{"UPSI-2 ON STATUS IS U2 OFF STATUS IS U3 C01 IS TOP.",
                         R"({"mnemonic_definitions":[
                  {"environment_name":"UPSI-2","mnemonic_name":"","on_status":"U2",
                   "off_status":"U3"},
                  {"environment_name":"C01","mnemonic_name":"TOP"}]})",
                         0},
        // IS may be left out between an environment name and its mnemonic
        // name, also where the entry follows a list with no period.
        SpecialNamesCase{"C01 TOP-PAGE\n  sysout printout UPSI-3 SW3 OFF SW3-OFF\n"
                         "  CLASS HEX '0' THRU '9' C02 NEXT-CH.",
                         R"({"class_definitions":[{"name":"HEX","ranges":["0","THRU","9"]}],
                "mnemonic_definitions":[
                  {"environment_name":"C01","mnemonic_name":"TOP-PAGE"},
                  {"environment_name":"sysout","mnemonic_name":"printout"},
                  {"environment_name":"UPSI-3","mnemonic_name":"SW3","off_status":"SW3-OFF"},
                  {"environment_name":"C02","mnemonic_name":"NEXT-CH"}]})",
                         0}));

// The REPOSITORY paragraph, before or after SPECIAL-NAMES: its FUNCTION
// entries say which intrinsic functions go without the word FUNCTION; its
// CLASS entries are no SPECIAL-NAMES classes.
struct RepositoryCase {
  const char* paragraphs;  // the section's body
  // Set by FUNCTION ALL INTRINSIC, in which case the set of names stays empty; the two are
  // separate ways to say which functions are meant.
  bool all_intrinsic;
  // The names are held in upper case, so `upper-case` in the source is expected as "UPPER-CASE".
  // As this is a set, their order in the source does not matter.
  std::set<std::string> names;
  const char* special_names;  // SpecialNames::to_dict(), "null" for no map
};

// Carries one RepositoryCase per run; the setup is in the test body.
class RepositoryEntries : public ::testing::TestWithParam<RepositoryCase> {};

// Checks that the two paragraphs do not leak into one another, whichever comes first: functions go
// to section.repository, mnemonics and the decimal point to the special names.
TEST_P(RepositoryEntries, AreReadApartFromSpecialNames) {
  RecordingHost host;
  ConfigurationSectionParser parser(&host);
  auto stream = cobol_stream(std::string("CONFIGURATION SECTION.\n") + GetParam().paragraphs +
                             "\nINPUT-OUTPUT SECTION.");
  const auto section = parser.parse_configuration_section(stream);
  // The repository is read from the section object itself, because to_dict() does not write it, as
  // the check on "repository" below pins.
  EXPECT_EQ(section.repository.all_intrinsic, GetParam().all_intrinsic) << GetParam().paragraphs;
  EXPECT_EQ(section.repository.intrinsic_names, GetParam().names) << GetParam().paragraphs;
  const Json form = section.to_dict();
  if (std::string(GetParam().special_names) == "null")
    EXPECT_FALSE(form.contains("special_names")) << form.dump();
  else
    EXPECT_EQ(form["special_names"], Json::parse(GetParam().special_names)) << form.dump();
  // The repository entries must not change the written form of the section, so a reader of that
  // form sees no new key.
  EXPECT_FALSE(form.contains("repository"));
  EXPECT_EQ(word_at(stream), "INPUT-OUTPUT");
}

// One INTRINSIC closes a list of several names: `FUNCTION upper-case MAX INTRINSIC` gives both.
// `FUNCTION MYFUNC AS 'MYF'` has no INTRINSIC, so in the last row TRIM alone is recorded, although
// both stand in the same paragraph.
INSTANTIATE_TEST_SUITE_P(
    Paragraph, RepositoryEntries,
    ::testing::Values(RepositoryCase{"REPOSITORY.\n    FUNCTION ALL INTRINSIC.", true, {}, "null"},
                      RepositoryCase{"SPECIAL-NAMES. C01 IS TOP-OF-PAGE.\nREPOSITORY.\n"
                                     "    FUNCTION upper-case MAX INTRINSIC\n"
                                     "    CLASS JSTR IS 'java.lang.String'.",
                                     false,
                                     {"UPPER-CASE", "MAX"},
                                     R"({"mnemonic_definitions":[
                           {"environment_name":"C01","mnemonic_name":"TOP-OF-PAGE"}]})"},
                      // A user-defined function's prototype lets no intrinsic go bare.
                      RepositoryCase{
                          "REPOSITORY. FUNCTION MYFUNC AS 'MYF' FUNCTION TRIM INTRINSIC.\n"
                          "SPECIAL-NAMES. DECIMAL-POINT IS COMMA.",
                          false,
                          {"TRIM"},
                          R"({"decimal_point_is_comma":true})"}));

// Covers the loose forms of the header and the ways a section can end, with paragraphs that leave
// nothing in the written form.
TEST(ConfigurationSection, ReadsTheHeaderAndStopsAtTheNextSectionOrDivision) {
  struct Case {
    const char* source;
    const char* left_at;
  };
  // The word SECTION or the period after it may be left out. In the second row DATA-AREA must not
  // pass for the start of the DATA DIVISION, though it begins with the same letters; the reader
  // goes on to `data division`. The last row has no header behind it and simply runs to the end.
  const Case cases[] = {
      {"CONFIGURATION SECTION. INPUT-OUTPUT SECTION.", "INPUT-OUTPUT"},
      {"CONFIGURATION. OBJECT-COMPUTER. X DATA-AREA. data division.", "DATA"},
      {"CONFIGURATION SECTION\n SOURCE-COMPUTER. IBM.\nPROCEDURE DIVISION.", "PROCEDURE"},
      {"CONFIGURATION SECTION. SOURCE-COMPUTER. IBM.", "<end>"},
  };
  // One parser without a host reads all the rows in turn, so nothing of an earlier section may
  // show up in a later one.
  ConfigurationSectionParser parser;
  for (const Case& c : cases) {
    auto stream = cobol_stream(c.source);
    const auto section = parser.parse_configuration_section(stream);
    EXPECT_EQ(section.to_dict().size(), 2u) << c.source;  // type and location
    EXPECT_FALSE(section.special_names) << c.source;
    // The location is optional, so it is tested before its line is read.
    ASSERT_TRUE(section.location);
    EXPECT_EQ(section.location->line, 1);
    EXPECT_EQ(word_at(stream), c.left_at) << c.source;
  }
  // A stream with no token at all is an error, as there is no header to read. That differs from a
  // source that ends after its header, which the last row above reads without an exception.
  auto empty = core::TokenStream(std::vector<Token>{});
  EXPECT_THROW(parser.parse_configuration_section(empty), UnexpectedEndOfInput);
}

// WITH DEBUGGING MODE in SOURCE-COMPUTER is kept for the flow analyses,
// never written to the section's form; the rest of the section reads as
// before.
TEST(ConfigurationSection, RecordsTheDebuggingModeOfSourceComputer) {
  // A section with the flag it must yield. The place where reading stops is part of each row, so a
  // flag found at the cost of lost text would still fail.
  struct Case {
    const char* source;
    bool debugging;
    const char* left_at;
  };
  // What counts is the paragraph, not the words. WITH may be missing, the words may stand on
  // another line, and the computer name may be left out, and the flag is still set. The same words
  // under OBJECT-COMPUTER, or as a mnemonic in SPECIAL-NAMES, leave it false, also when a
  // SOURCE-COMPUTER paragraph without them comes first.
  const Case cases[] = {
      {"CONFIGURATION SECTION. SOURCE-COMPUTER. IBM-370 WITH DEBUGGING MODE.\n"
       "OBJECT-COMPUTER. IBM-370.\nDATA DIVISION.",
       true, "DATA"},
      {"CONFIGURATION SECTION.\n source-computer.\n ibm-370\n debugging mode.", true, "<end>"},
      {"CONFIGURATION SECTION. SOURCE-COMPUTER. WITH DEBUGGING MODE. INPUT-OUTPUT SECTION.", true,
       "INPUT-OUTPUT"},
      {"CONFIGURATION SECTION. SOURCE-COMPUTER. IBM-370.\n"
       "SPECIAL-NAMES. C01 IS DEBUGGING MODE.\nINPUT-OUTPUT SECTION.",
       false, "INPUT-OUTPUT"},
      {"CONFIGURATION SECTION. OBJECT-COMPUTER. IBM-370 WITH DEBUGGING MODE. DATA DIVISION.", false,
       "DATA"},
      {"CONFIGURATION SECTION. SOURCE-COMPUTER. IBM-370. OBJECT-COMPUTER. DEBUGGING MODE.", false,
       "<end>"},
  };
  // The parser is shared and the rows that set the flag come first, so a flag kept from one
  // section to the next would fail the later rows.
  ConfigurationSectionParser parser;
  for (const Case& c : cases) {
    auto stream = cobol_stream(c.source);
    const auto section = parser.parse_configuration_section(stream);
    EXPECT_EQ(section.debugging_mode, c.debugging) << c.source;
    EXPECT_EQ(word_at(stream), c.left_at) << c.source;
    // The flag is a field of the section object; its key is absent from the form whether it is set
    // or not.
    EXPECT_FALSE(section.to_dict().contains("debugging_mode")) << c.source;
  }
}

// The host is optional. Recording the clause must not depend on having one to report to.
TEST(ConfigurationSection, DecimalPointCommaWithoutHostIsStillRecorded) {
  ConfigurationSectionParser parser;
  auto stream = cobol_stream("CONFIGURATION SECTION. SPECIAL-NAMES. DECIMAL-POINT IS COMMA.");
  const auto section = parser.parse_configuration_section(stream);
  // The special names are optional and are dereferenced on the next line.
  ASSERT_TRUE(section.special_names);
  EXPECT_TRUE(section.special_names->decimal_point_is_comma);
}

// Two FILE-CONTROL paragraphs, a stray paragraph before them and an I-O-CONTROL after them: the
// SELECT entries of both have to end up in one list, in source order.
TEST(InputOutputSection, CollectsTheSelectEntriesOfEveryControlParagraph) {
  RecordingHost host;
  // The host is given to the SELECT parser, and the section parser is then built from that parser,
  // so the host's lists show what came up while the entries were read.
  SelectClauseParser select(&host);
  InputOutputSectionParser parser(select);
  auto stream = cobol_stream(
      "INPUT-OUTPUT SECTION.\n"
      "STRAY.\n"
      "file-control.\n"
      "    select a-file assign to A.\n"
      "    SELECT B-FILE ASSIGN TO B.\n"
      "FILE-CONTROL.\n"
      "    SELECT C-FILE ASSIGN TO C.\n"
      "I-O-CONTROL.\n"
      "    SAME RECORD AREA FOR A-FILE B-FILE.\n"
      "DATA DIVISION.\n");
  const auto section = parser.parse_input_output_section(stream);
  // Two entries come from the first paragraph and one from the second. The test must end here if
  // the count is wrong, because entries 0 and 2 are read below.
  ASSERT_EQ(section.select_statements.size(), 3u);
  // File names keep the case they are written in, although the keywords around them are matched in
  // any case.
  EXPECT_EQ(section.select_statements[0].file_name, "a-file");
  EXPECT_EQ(section.select_statements[2].file_name, "C-FILE");
  ASSERT_TRUE(section.file_control_location);
  EXPECT_EQ(section.file_control_location->line, 6);
  EXPECT_EQ(word_at(stream), "DATA");
  EXPECT_TRUE(host.warnings.empty());
  // The written form carries the entries as well, under the type name "input_output".
  const Json form = section.to_dict();
  EXPECT_EQ(form["type"], "input_output");
  EXPECT_EQ(form["select_statements"].size(), 3u);
}

// The two smallest sections: a header with neither SECTION nor period, and a section with no
// FILE-CONTROL in it.
TEST(InputOutputSection, HeaderAloneOrOnlyIOControl) {
  SelectClauseParser select;
  InputOutputSectionParser parser(select);
  {
    auto stream = cobol_stream("INPUT-OUTPUT");
    const auto section = parser.parse_input_output_section(stream);
    EXPECT_TRUE(section.select_statements.empty());
    // The section has a place of its own as soon as the header is read, even where there is no
    // control paragraph to point to.
    EXPECT_TRUE(section.location);
    EXPECT_FALSE(section.file_control_location);
    EXPECT_EQ(section.to_dict().size(), 3u);  // type, select_statements, location
  }
  {
    auto stream =
        cobol_stream("INPUT-OUTPUT SECTION.\nI-O-CONTROL.\n APPLY X.\nCONFIGURATION SECTION.");
    const auto section = parser.parse_input_output_section(stream);
    EXPECT_TRUE(section.select_statements.empty());
    ASSERT_TRUE(section.file_control_location);
    EXPECT_EQ(section.file_control_location->line, 2);
    // A CONFIGURATION header ends the section too, although that section normally comes earlier in
    // a program.
    EXPECT_EQ(word_at(stream), "CONFIGURATION");
  }
}

// The SAME clauses of I-O-CONTROL, wherever the paragraph stands, with and
// without the optional words, whatever separates the entries; RERUN,
// MULTIPLE FILE TAPE and APPLY entries give no clause and end the file list
// before them.
TEST(InputOutputSection, ReadsTheSameClausesOfIOControl) {
  using Kind = korvane::models::SameAreaClause::Kind;
  // One arrangement of control paragraphs with the SAME clauses and the number of SELECT entries
  // it must yield.
  struct Case {
    const char* what;
    const char* paragraphs;
    // In source order, as the vectors are compared element by element; the file names keep their
    // case, as in `c-3`.
    std::vector<korvane::models::SameAreaClause> expected;
    // Counted beside the clauses, so that a file list which runs on into a following SELECT shows
    // as a missing entry.
    std::size_t selects;
  };
  // The kind follows from the words after SAME, and AREA and FOR change nothing: `SAME A, B` is a
  // plain Area of A and B, and `SAME RECORD C D` is a RecordArea of C and D. The separators are
  // dropped. In the row with RERUN the names A and B also stand in other entries, and those must
  // not be added to the one clause found.
  const std::vector<Case> cases = {
      {"after FILE-CONTROL",
       "FILE-CONTROL.\n SELECT A ASSIGN X.\nI-O-CONTROL.\n SAME RECORD AREA FOR A B c-3.\n",
       {{Kind::RecordArea, {"A", "B", "c-3"}}},
       1},
      {"before FILE-CONTROL",
       "I-O-CONTROL.\n SAME RECORD AREA FOR A B.\nFILE-CONTROL.\n SELECT A ASSIGN X.\n",
       {{Kind::RecordArea, {"A", "B"}}},
       1},
      {"every form, the optional words left out, commas and semicolons",
       "I-O-CONTROL.\n SAME A, B; SAME SORT AREA S A\n same sort-merge area for M A\n"
       " SAME RECORD C D.\n",
       {{Kind::Area, {"A", "B"}},
        {Kind::SortArea, {"S", "A"}},
        {Kind::SortMergeArea, {"M", "A"}},
        {Kind::RecordArea, {"C", "D"}}},
       0},
      {"beside RERUN, MULTIPLE FILE TAPE and APPLY",
       "I-O-CONTROL.\n RERUN ON CHK EVERY 10 RECORDS OF A\n SAME RECORD AREA A B\n"
       " MULTIPLE FILE TAPE CONTAINS A POSITION 2 B\n APPLY WRITE-ONLY ON A.\n",
       {{Kind::RecordArea, {"A", "B"}}},
       0},
      {"a period after each entry",
       "I-O-CONTROL.\n SAME AREA A B.\n SAME RECORD AREA C D.\n",
       {{Kind::Area, {"A", "B"}}, {Kind::RecordArea, {"C", "D"}}},
       0},
      {"a SELECT after the paragraph ends the last list",
       "FILE-CONTROL.\nI-O-CONTROL.\n SAME AREA A B\n SELECT C ASSIGN X.\n",
       {{Kind::Area, {"A", "B"}}},
       1},
      {"no I-O-CONTROL", "FILE-CONTROL.\n SELECT A ASSIGN X.\n", {}, 1},
  };
  SelectClauseParser select;
  InputOutputSectionParser parser(select);
  for (const Case& c : cases) {
    // Names the row in the output of a failed check, as the paragraphs by themselves are hard to
    // tell apart.
    SCOPED_TRACE(c.what);
    auto stream =
        cobol_stream(std::string("INPUT-OUTPUT SECTION.\n") + c.paragraphs + "DATA DIVISION.\n");
    const auto section = parser.parse_input_output_section(stream);
    // Kind and file names are compared together, so a list put under the wrong kind fails as well.
    EXPECT_EQ(section.same_areas, c.expected);
    EXPECT_EQ(section.select_statements.size(), c.selects);
    EXPECT_EQ(word_at(stream), "DATA");
    // The clauses are kept on the section object and stay out of its written form.
    EXPECT_FALSE(section.to_dict().contains("same_areas"));
  }
}

// A word that begins with ECT but is no SELECT comes back without a record;
// the paragraph must move past it rather than hand it over again forever.
TEST(InputOutputSection, MovesPastAnEctWordWithoutARecord) {
  SelectClauseParser select;
  InputOutputSectionParser parser(select);
  auto stream = cobol_stream(
      "INPUT-OUTPUT SECTION.\nFILE-CONTROL.\n ECTOPLASM.\n ECT F1 ASSIGN X.\nDATA DIVISION.");
  const auto section = parser.parse_input_output_section(stream);
  // `ECTOPLASM.` gives no record and is passed over, while `ECT F1 ASSIGN X` is read as a SELECT
  // entry. One record is left, and a reader that stopped at the first word would have none.
  ASSERT_EQ(section.select_statements.size(), 1u);
  EXPECT_EQ(section.select_statements[0].file_name, "F1");
  EXPECT_EQ(word_at(stream), "DATA");
}

// The first entry breaks off after FILE STATUS IS with neither a name nor a period. The next
// SELECT has to open a new entry instead of being read as the missing name.
TEST(InputOutputSection, AMissingPeriodDoesNotMergeEntries) {
  RecordingHost host;
  SelectClauseParser select(&host);
  InputOutputSectionParser parser(select);
  auto stream = cobol_stream(
      "INPUT-OUTPUT SECTION.\nFILE-CONTROL.\n"
      " SELECT F1 ASSIGN TO A FILE STATUS IS\n"
      " SELECT F2 ASSIGN TO B.\n"
      "DATA DIVISION.");
  const auto section = parser.parse_input_output_section(stream);
  ASSERT_EQ(section.select_statements.size(), 2u);
  EXPECT_EQ(section.select_statements[0].assign_to, "A");
  // No status is recorded: the word that follows IS opens the next entry, so the clause stays
  // without a value.
  EXPECT_FALSE(section.select_statements[0].file_status);
  EXPECT_EQ(section.select_statements[1].assign_to, "B");
  // The entry that breaks off is not reported to the host given to the SELECT parser.
  EXPECT_TRUE(host.warnings.empty());
}

}  // namespace
}  // namespace korvane::testing
