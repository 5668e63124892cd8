// The PROCEDURE DIVISION walk, the division node and the parser object.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/parsers/divisions/procedure_division.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/logger.hpp"
#include "test_support.hpp"

namespace korvane::testing {
namespace {

using parsers::divisions::ParagraphRecord;
using parsers::divisions::ProcedureDivisionContent;
using parsers::divisions::ProcedureDivisionParser;

// "NAME:VERB,VERB" per paragraph ("*" for an implicit one), sections as
// "NAME{...}", separated by blanks.
std::string outline_paragraphs(const std::vector<ParagraphRecord>& paragraphs) {
  std::string out;
  for (const auto& paragraph : paragraphs) {
    // A blank goes in front of each entry but the first. Testing for an empty string is enough,
    // because an entry adds at least its colon, even with no name and no statements.
    if (!out.empty()) out += ' ';
    out += paragraph._is_implicit_paragraph ? "*" : paragraph.name;
    out += ':';
    for (std::size_t i = 0; i < paragraph.statements.size(); ++i) {
      if (i) out += ',';
      // The cast gives null both for a record without a statement and for a node that isn't a
      // TestStatement, so either shows as "?" in the outline instead of crashing the test.
      const auto* statement =
          dynamic_cast<const TestStatement*>(paragraph.statements[i].statement.get());
      out += statement ? statement->statement_type : "?";
    }
  }
  return out;
}

// Paragraphs outside sections come first, then the sections in section_order. Each listed name
// must be found by find_section, as the result is dereferenced unchecked. A section without
// paragraphs gives "INIT{}"; a statement straight after a section header gives an implicit
// paragraph inside the braces, as in "A{*:DISPLAY P1:MOVE}".
std::string outline(const ProcedureDivisionContent& content) {
  std::string out = outline_paragraphs(content.paragraphs);
  for (const auto& name : content.section_order) {
    if (!out.empty()) out += ' ';
    out += name + "{" + outline_paragraphs(content.find_section(name)->paragraphs) + "}";
  }
  return out;
}

// Keeps a drained stream ("<end>") apart from one that still holds its EOF_ token ("<EOF>"). Rows
// that expect "<EOF>" thus also require that the walk leaves that token unread.
std::string cursor_text(const core::TokenStream& stream) {
  const Token* token = stream.peek(0);
  if (token == nullptr) return "<end>";
  if (token->type == TokenType::EOF_) return "<EOF>";
  return token->value;
}

// The registry the walk cases dispatch through.
core::StatementParserRegistry& walk_registry(bool with_exit) {
  static core::StatementParserRegistry plain, exit;
  static bool filled = false;
  if (!filled) {
    filled = true;
    for (auto* registry : {&plain, &exit}) {
      registry->register_parser(std::make_shared<FailingStatementParser>("SORT", true));
      registry->register_parser(std::make_shared<FailingStatementParser>("MERGE", false));
      // These instances are shared by many tests and collect the contexts they see, so a test that
      // counts contexts registers a parser of its own instead.
      registry->register_parser(std::make_shared<WordStatementParser>(
          std::vector<std::string>{"DISPLAY", "MOVE", "STOP"}));
    }
    exit.register_parser(std::make_shared<WordStatementParser>(std::vector<std::string>{"EXIT"}));
  }
  return with_exit ? exit : plain;
}

// A row may stop after the expected outline: the defaults then demand no warnings, no errors, a
// cursor on the EOF_ token and EXIT unclaimed. The rows are filled by position, so a new member
// belongs at the end, with a default.
struct WalkCase {
  const char* label;
  const char* source;
  const char* expected;
  std::size_t warnings = 0;
  std::size_t errors = 0;
  const char* cursor = "<EOF>";
  // Picks the registry that also claims EXIT. With it, "EXIT SECTION." gives "*:EXIT"; without it
  // the same source gives an empty "*:" and one warning.
  bool with_exit = false;
};

// Two TEST_P bodies use this fixture, so each row runs twice: once against its outline and once
// comparing the two ways of building the division.
class WalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, BuildsOutline) {
  const WalkCase& c = GetParam();
  RecordingHost host;
  ProcedureDivisionParser parser(&host);
  parser._statement_registry = &walk_registry(c.with_exit);
  core::TokenStream stream = cobol_stream(c.source);
  // The host is left in its default mode, in which a failing statement is recorded and the walk
  // goes on. That is why rows can expect an error and later paragraphs together.
  ProcedureDivisionContent content = parser.parse_division(stream);
  EXPECT_EQ(outline(content), c.expected);
  // Only the number of warnings is checked here; the first text is printed to help when it is off.
  // The empty test guards the index for a row that expected a warning and got none.
  EXPECT_EQ(host.warnings.size(), c.warnings) << (host.warnings.empty() ? "" : host.warnings[0]);
  EXPECT_EQ(host.errors.size(), c.errors);
  EXPECT_EQ(cursor_text(stream), c.cursor);
}

// Counts follow from what the walk meets next. In failure_without_progress, SORT fails (one
// error), the walk steps past it and then meets X, which no parser claims (one warning). In the
// top-level variant a period follows SORT, so there is no warning. In lone_end_dropped, END goes
// and "FOO." is left to read as a paragraph header, hence "FOO:".
const WalkCase kWalkCases[] = {
    {"empty", "", "", 0, 0, "<EOF>"},
    {"implicit_then_named", "DISPLAY 'A'.\nDISPLAY 'B'.\nMAIN-PARA.\n    STOP RUN.\n",
     "*:DISPLAY,DISPLAY MAIN-PARA:STOP"},
    {"names_upper_cased", "main-para.\n DISPLAY X.\ninit section.\n", "MAIN-PARA:DISPLAY INIT{}"},
    {"section_opens_implicit", "A SECTION.\n DISPLAY X.\nP1.\n MOVE A TO B.\n",
     "A{*:DISPLAY P1:MOVE}"},
    {"duplicate_section_replaces", "A SECTION.\nP1.\n DISPLAY X.\nA SECTION.\nP2.\n MOVE X TO Y.\n",
     "A{P2:MOVE}"},
    {"top_level_unsupported_verb", "EXHIBIT X.\n", "", 1},
    {"top_level_stray_words",
     "ELSE\nEND-IF\nWHEN\nEND-PERFORM\nEND-EVALUATE\n.\nP1.\n DISPLAY X.\n", "P1:DISPLAY"},
    {"stray_word_in_paragraph", "P1.\n DISPLAY X.\n END-IF\n DISPLAY Y.\n", "P1:DISPLAY,DISPLAY"},
    {"unclaimed_data_name_in_paragraph", "P1.\n DISPLAY X.\n WS-TOTAL Y.\n DISPLAY Y.\n",
     "P1:DISPLAY,DISPLAY", 1},
    {"end_program_stops", "P1.\n DISPLAY X.\nEND PROGRAM FOO.\n", "P1:DISPLAY", 0, 0, "END"},
    {"end_division_stops", "P1.\n DISPLAY X.\nEND DIVISION.\n", "P1:DISPLAY", 0, 0, "END"},
    {"lone_end_dropped", "END FOO.\nP1.\n DISPLAY X.\n", "FOO: P1:DISPLAY"},
    {"data_division_stops", "P1.\n DISPLAY X.\nDATA DIVISION.\n", "P1:DISPLAY", 0, 0, "DATA"},
    {"next_program_stops", "P1.\n DISPLAY X.\n identification division.\n", "P1:DISPLAY", 0, 0,
     "identification"},
    {"period_before_header", "P1.\n DISPLAY X.\n .\nP2.\n MOVE A TO B.\n", "P1:DISPLAY P2:MOVE"},
    {"lone_period_between_statements", "P1.\n DISPLAY X. . MOVE A TO B.\n", "P1:DISPLAY,MOVE"},
    {"extra_token_before_section", "A 10 SECTION.\nP1.\n DISPLAY X.\n", "A{P1:DISPLAY}"},
    {"numeric_paragraph_names", "1000-MAIN.\n DISPLAY X.\n2000.\n MOVE A TO B.\n",
     "1000-MAIN:DISPLAY 2000:MOVE"},
    // EXIT SECTION outside a named paragraph is a statement, not a header.
    {"exit_section_statement", "EXIT SECTION.\nP1.\n DISPLAY X.\n", "*:EXIT P1:DISPLAY", 0, 0,
     "<EOF>", true},
    {"exit_section_unclaimed", "EXIT SECTION.\nP1.\n DISPLAY X.\n", "*: P1:DISPLAY", 1},
    // A failed statement leaves its (empty) implicit paragraph when a
    // named paragraph follows, and none when it is the last thing.
    {"failed_then_paragraph", "MERGE X Y.\nP1.\n DISPLAY X.\n", "*: P1:DISPLAY", 0, 1},
    {"failed_last", "MERGE X Y.\n", "", 0, 1},
    // A parser that fails before consuming anything is not dispatched again
    // forever: the walk moves on by one token.
    {"failure_without_progress", "P1.\n SORT X Y.\n DISPLAY Y.\n", "P1:DISPLAY", 1, 1},
    {"failure_without_progress_top_level", "SORT.\nDISPLAY Y.\n", "*:DISPLAY", 0, 1},
    // Sentences of several statements, in a named and in an implicit paragraph.
    {"sentences",
     "P1.\n DISPLAY X\n DISPLAY Y.\n MOVE A TO B.\nS SECTION.\n DISPLAY Z\n MOVE C TO D.\n",
     "P1:DISPLAY,DISPLAY,MOVE S{*:DISPLAY,MOVE}"},
};

// The paragraphs of a division with their sentence ends, which its form
// leaves out: "NAME[0,2]" each, in the order of the division's children.
std::string sentence_ends(const ASTNode& division) {
  std::string out;
  for (const ASTNode* node : division.traverse_depth_first()) {
    const auto* paragraph = dynamic_cast<const models::CobolParagraph*>(node);
    // The traversal also yields the division itself, its sections and its statements, which have
    // no sentence ends.
    if (paragraph == nullptr) continue;
    out += paragraph->paragraph_name + "[";
    // Each end brings its own comma, so ends 0 and 2 of P1 come out as "P1[0,2,]", and an implicit
    // paragraph starts with the bare bracket because its name is empty. Both sides of a comparison
    // go through this function, so the exact layout doesn't affect the result.
    for (std::size_t end : paragraph->sentence_ends) out += std::to_string(end) + ",";
    out += "]";
  }
  return out;
}

// parse builds each paragraph's node as the walk reads it; the division is
// the one the walk's records give, sentence ends and counts included.
TEST_P(WalkTest, BuildsTheRecordsDivisionAsItWalks) {
  // The same source is read twice, each time with a fresh host, parser and stream: reading uses up
  // the stream and the host accumulates reports, so sharing either would mix the two runs.
  const WalkCase& c = GetParam();
  RecordingHost record_host;
  ProcedureDivisionParser record_parser(&record_host);
  record_parser._statement_registry = &walk_registry(c.with_exit);
  core::TokenStream record_stream = cobol_stream(c.source);
  const ProcedureDivisionContent content = record_parser.parse_division(record_stream);
  // Both divisions get the location 3, 8, so a difference between them can't come from the
  // position handed in.
  const NodePtr from_records =
      record_parser._create_ast_node(nullptr, content, SourceLocation(3, 8));

  RecordingHost host;
  ProcedureDivisionParser parser(&host);
  parser._statement_registry = &walk_registry(c.with_exit);
  core::TokenStream stream = cobol_stream(c.source);
  const NodePtr built = parser.parse(stream, nullptr, SourceLocation(3, 8));
  EXPECT_EQ(built->to_json(), from_records->to_json());
  EXPECT_EQ(sentence_ends(*built), sentence_ends(*from_records));
  EXPECT_EQ(host.warnings, record_host.warnings);
  // Warnings are compared by their full text above, errors by number alone.
  EXPECT_EQ(host.errors.size(), record_host.errors.size());
  // The cursor is checked against the row rather than the other stream. In end_program_stops, for
  // example, parse must leave END unread just as parse_division does.
  EXPECT_EQ(cursor_text(stream), c.cursor);
}

// The label becomes the last part of the test name, as in Procedure/WalkTest.BuildsOutline/empty.
// GoogleTest needs these to be unique and made of letters, digits and underscores, so a new row's
// label must keep to that.
INSTANTIATE_TEST_SUITE_P(Procedure, WalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ProcedureWalk, WarningTextNamesVerbAndLine) {
  RecordingHost host;
  ProcedureDivisionParser parser(&host);
  parser._statement_registry = &walk_registry(false);
  // The unclaimed verb stands on the third line in lower case; the message must give it in upper
  // case with that line number. The words after it are dropped with it, and the following DISPLAY
  // is still dispatched, which the outline confirms.
  core::TokenStream stream = cobol_stream("P1.\n DISPLAY X.\n exhibit named X.\n DISPLAY Y.\n");
  EXPECT_EQ(outline(parser.parse_division(stream)), "P1:DISPLAY,DISPLAY");
  // Stops the test here if nothing was reported, since the next check indexes the first warning.
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_EQ(host.warnings[0],
            "Unsupported statement 'EXHIBIT' at line 3 skipped: no parser is registered for this "
            "verb; its tokens were discarded up to the next statement boundary");
}

TEST(ProcedureWalk, FailFastPropagatesAndDiscardsResult) {
  RecordingHost host;
  host.mode = ErrorRecoveryMode::FAIL_FAST;
  ProcedureDivisionParser parser(&host);
  parser._statement_registry = &walk_registry(false);
  core::TokenStream stream = cobol_stream("P1.\n MERGE X.\n DISPLAY Y.\n");
  try {
    parser.parse_division(stream);
    FAIL() << "no error raised";
  } catch (const ParseError& error) {
    EXPECT_EQ(std::string(error.what()), "Unexpected error parsing statement: boom");
    EXPECT_EQ(error.line_number, 2);
  }
  // The host hears of the error once even though it is also thrown.
  ASSERT_EQ(host.errors.size(), 1u);
}

TEST(ProcedureWalk, ContextAndRegistryAttachedPerStatement) {
  RecordingHost host;
  ProcedureDivisionParser parser(&host);
  core::StatementParserRegistry registry;
  auto display = std::make_shared<WordStatementParser>(std::vector<std::string>{"DISPLAY"});
  // A registry and parser made for this test keep seen_contexts free of statements from other
  // tests, so its size equals the number of DISPLAY statements here.
  registry.register_parser(display);
  parser._statement_registry = &registry;
  core::TokenStream stream = cobol_stream("P1.\n DISPLAY X.\n DISPLAY Y.\n");
  parser.parse_division(stream);
  ASSERT_EQ(display->seen_contexts.size(), 2u);
  // Each statement gets a context of its own rather than one that is reused. Both must point to
  // the host and registry of the parser, through which a statement parser can report and dispatch
  // nested statements.
  EXPECT_NE(display->seen_contexts[0], display->seen_contexts[1]);
  EXPECT_EQ(display->seen_contexts[0]->host, &host);
  EXPECT_EQ(display->seen_contexts[0]->registry, &registry);
  EXPECT_EQ(stream._registry, &registry);
  EXPECT_EQ(stream._context, stream.context());
  // After the walk the stream still carries the context of the last statement, the second DISPLAY.
  EXPECT_EQ(stream.context(), display->seen_contexts[1]);

  // A stream that carries a registry keeps it.
  core::StatementParserRegistry other;
  core::TokenStream second = cobol_stream("DISPLAY Z.\n");
  // Set before the walk, so parse_division finds the slot taken. In the first half the slot was
  // unset and received the parser's own registry.
  second._registry = &other;
  parser.parse_division(second);
  EXPECT_EQ(second._registry, &other);
}

// Parsers with and without a host start from the same registry pointer. Tests that assign
// _statement_registry swap the pointer and leave the shared registry's contents alone, so they
// don't disturb this one.
TEST(ProcedureParser, SharesOneRegistryPerProcess) {
  ProcedureDivisionParser first;
  RecordingHost host;
  ProcedureDivisionParser second(&host);
  ASSERT_NE(ProcedureDivisionParser::SHARED_REGISTRY(), nullptr);
  EXPECT_EQ(first._statement_registry, ProcedureDivisionParser::SHARED_REGISTRY());
  EXPECT_EQ(second._statement_registry, first._statement_registry);
  EXPECT_EQ(second.division_name(), "PROCEDURE");
}

TEST(ProcedureParser, KnownDataNamesAreUpperCasedDataItems) {
  RecordingHost host;
  ProcedureDivisionParser parser(&host);
  // The result is dereferenced at once, so with no program the parser must return an empty set and
  // not a null pointer. The same holds below for a program that has no DATA division.
  EXPECT_TRUE(parser._collect_known_data_names()->empty());  // no program

  host.program = std::make_shared<models::CobolProgram>("P", SourceLocation(1, 1));
  EXPECT_TRUE(parser._collect_known_data_names()->empty());  // no DATA DIVISION

  auto data = std::make_shared<models::CobolDivision>("DATA", SourceLocation(1, 1));
  auto group = std::make_shared<models::CobolDataItem>("WS-REC", 1, SourceLocation(2, 1));
  auto total = std::make_shared<models::CobolDataItem>("ws-total", 5, SourceLocation(3, 1));
  auto filler = std::make_shared<models::CobolDataItem>("FILLER", 5, SourceLocation(4, 1));
  auto done = std::make_shared<models::ConditionNameItem>("WS-DONE", SourceLocation(5, 1));
  // Builds WS-REC over ws-total and FILLER, with the condition name WS-DONE under ws-total. Only
  // the group is added to the division, so the other names are found by descending through the
  // children.
  total->add_child(done);
  group->add_child(total);
  group->add_child(filler);
  data->add_data_item(group);
  host.program->add_division(data);
  const auto names = parser._collect_known_data_names();
  // The exact set shows three rules: ws-total is stored in upper case, FILLER is kept like other
  // data items, and WS-DONE is left out because a condition name is not a data item.
  EXPECT_EQ(*names, (core::DataNameSet{"WS-REC", "WS-TOTAL", "FILLER"}));

  // The walk hands them to each statement's context.
  core::StatementParserRegistry registry;
  auto display = std::make_shared<WordStatementParser>(std::vector<std::string>{"DISPLAY"});
  registry.register_parser(display);
  parser._statement_registry = &registry;
  core::TokenStream stream = cobol_stream("DISPLAY X.\n");
  parser.parse_division(stream);
  ASSERT_EQ(display->seen_contexts.size(), 1u);
  // The lookup uses the upper-case form, though the item was declared as ws-total.
  EXPECT_EQ(display->seen_contexts[0]->known_data_names->count("WS-TOTAL"), 1u);
}

TEST(ProcedureParser, SetHostRedirectsReports) {
  RecordingHost first, second;
  ProcedureDivisionParser parser(&first);
  parser._statement_registry = &walk_registry(false);
  // Called after construction but before the walk. EXHIBIT has no parser in this registry, so
  // exactly one warning is due, and it must reach the new host.
  parser.set_host(&second);
  core::TokenStream stream = cobol_stream("EXHIBIT X.\n");
  parser.parse_division(stream);
  EXPECT_TRUE(first.warnings.empty());
  EXPECT_EQ(second.warnings.size(), 1u);
}

// --- the division node ---------------------------------------------------------------

TEST(ProcedureNode, BuildsTreeAndCounts) {
  RecordingHost host;
  ProcedureDivisionParser parser(&host);
  parser._statement_registry = &walk_registry(false);
  // Five paragraphs: the implicit one, P0, P1, P2 and P3. Their statements number 1 + 2 + 1 + 0 +
  // 1 = 5, so the empty P2 counts as a paragraph but adds no statement.
  core::TokenStream stream = cobol_stream(
      "DISPLAY A.\nP0.\n MOVE A TO B.\n DISPLAY B.\nS1 SECTION.\nP1.\n DISPLAY C.\n"
      "S2 SECTION.\nP2.\nP3.\n STOP RUN.\n");
  const ProcedureDivisionContent content = parser.parse_division(stream);
  // The same parser has just read five statements, so a count of 0 shows that the totals of one
  // walk don't carry over into the next.
  NodePtr node = parser.parse(stream, nullptr, SourceLocation(7, 8));  // nothing left to read
  EXPECT_EQ(node->get_metadata("statement_count"), 0);

  auto division = std::dynamic_pointer_cast<models::CobolDivision>(
      parser._create_ast_node(nullptr, content, SourceLocation(7, 8)));
  ASSERT_TRUE(division);
  EXPECT_EQ(division->division_name(), "PROCEDURE");
  // Holds just the paragraphs outside sections, the implicit one with its empty name and P0. P1 to
  // P3 belong to their sections, though the metadata counts them too.
  ASSERT_EQ(division->paragraphs.size(), 2u);
  EXPECT_EQ(division->paragraphs[0]->paragraph_name, "");
  EXPECT_EQ(division->paragraphs[1]->statements.size(), 2u);
  ASSERT_EQ(division->children().size(), 4u);  // two paragraphs, then two sections
  EXPECT_EQ(division->children()[2]->class_name(), "CobolSection");
  ASSERT_EQ(division->_sections.size(), 2u);
  EXPECT_EQ(division->_sections[1].first, "S2");
  EXPECT_EQ(division->_sections[1].second->paragraphs.size(), 2u);
  const Json& metadata = division->metadata();
  // Comparing the dumped text rather than a parsed value also fixes the order of the keys and the
  // spacing.
  EXPECT_EQ(support::dumps(metadata),
            R"({"paragraph_count": 5, "section_count": 2, "statement_count": 5})");
}

TEST(ProcedureNode, NullStatementsCountButAreNotAttached) {
  ProcedureDivisionParser parser;
  ProcedureDivisionContent content;
  ParagraphRecord paragraph;
  paragraph.name = "P";
  // A default StatementRecord holds no statement node. The division counts records, so
  // statement_count is 1 while the paragraph's node has no statements; the two numbers need not
  // agree.
  paragraph.statements.push_back(parsers::divisions::StatementRecord{});
  content.paragraphs.push_back(paragraph);
  auto division = std::dynamic_pointer_cast<models::CobolDivision>(
      parser._create_ast_node(nullptr, content, SourceLocation(1, 1)));
  EXPECT_TRUE(division->paragraphs[0]->statements.empty());
  EXPECT_EQ(division->get_metadata("statement_count"), 1);
  EXPECT_EQ(division->get_metadata("section_count"), 0);

  // Empty content still gives a node, whose counts are present and zero rather than absent.
  auto empty = parser._create_ast_node(nullptr, ProcedureDivisionContent{}, SourceLocation(1, 1));
  EXPECT_TRUE(empty->children().empty());
  EXPECT_EQ(empty->get_metadata("paragraph_count"), 0);
}

}  // namespace
}  // namespace korvane::testing

namespace korvane::testing {
namespace {

TEST(ProcedureWalk, DebugLines) {
  std::vector<std::string> lines;
  // Level and sink are global to the process, so both are put back below. Until then the sink
  // writes into the local vector by reference, so it must be removed before this function returns;
  // a fatal assertion in between would skip that.
  support::set_log_level(support::LogLevel::DEBUG);
  support::set_log_sink([&](support::LogLevel, const std::string& logger, std::string_view text) {
    // Lines from other loggers, such as those of the token stream or the registry, are ignored, so
    // the list depends on the walk's own messages.
    if (logger == "korvane.parsers.divisions.procedure_division") lines.emplace_back(text);
  });
  RecordingHost host;
  ProcedureDivisionParser parser(&host);
  core::StatementParserRegistry registry;
  registry.register_parser(
      std::make_shared<WordStatementParser>(std::vector<std::string>{"DISPLAY"}));
  parser._statement_registry = &registry;
  core::TokenStream stream = cobol_stream("DISPLAY A.\nP1.\n DISPLAY B.\n EXHIBIT C.\n");
  parser.parse_division(stream);
  support::set_log_sink(nullptr);
  support::set_log_level(support::LogLevel::OFF);
  // DISPLAY A stands before any paragraph header, where the walk logs a single line with the verb
  // unquoted. Inside P1 it logs the search first and then the outcome: a quoted dispatch for
  // DISPLAY, a skip for EXHIBIT. The whole list is compared in order, so an added or reworded
  // debug line in this logger fails the test.
  const std::vector<std::string> expected = {
      "Dispatch DISPLAY -> WordStatementParser",
      "Looking for parser for token DISPLAY='DISPLAY'",
      "Dispatch 'DISPLAY' -> WordStatementParser",
      "Looking for parser for token EXHIBIT='EXHIBIT'",
      "No statement parser matched EXHIBIT='EXHIBIT'; skipping",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace korvane::testing
