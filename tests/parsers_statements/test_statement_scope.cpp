// Where a statement ends inside the statements around it: a statement
// without its END- word stops at the words with which an enclosing one goes
// on (ELSE, WHEN, NOT AT END, END-x, a period), procedure headers stand in
// Area A, and the names the compiler takes for paragraphs are paragraphs.
// A seeded generator of nested programs checks that the tree does not depend
// on the scope terminators that a period or an enclosing statement's words
// make optional, and cobc runs both forms of a few of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cobc_harness.hpp"
#include "korvane/core/token_stream.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/frontend/parser_source.hpp"
#include "korvane/models/program.hpp"
#include "korvane/parsers/divisions/procedure_division.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/random.hpp"
#include "korvane/support/text.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace korvane::testing {
namespace {

constexpr const char* kHead =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. T.\n"
    "       ENVIRONMENT DIVISION.\n"
    "       INPUT-OUTPUT SECTION.\n"
    "       FILE-CONTROL.\n"
    "           SELECT F ASSIGN TO 'F.DAT' ORGANIZATION LINE SEQUENTIAL.\n"
    "       DATA DIVISION.\n"
    "       FILE SECTION.\n"
    "       FD F.\n"
    "       01 R PIC X(4).\n"
    "       WORKING-STORAGE SECTION.\n"
    "       01 A PIC 9 VALUE 1.\n"
    "       01 X PIC 9 VALUE 2.\n"
    "       01 S PIC X.\n"
    "       01 TB.\n"
    "          05 TE PIC 9 OCCURS 3 INDEXED BY IX.\n"
    "       PROCEDURE DIVISION.\n";

frontend::ParseResult parse_fixed(const std::string& source) {
  return frontend::parse_cobol(source, "t.cbl", DialectType::IBM_FLAVOR,
                               ErrorRecoveryMode::COLLECT_ALL);
}

bool holds_statement(const Json& value) {
  if (value.is_object()) {
    if (value.contains("statement_type")) return true;
    for (const auto& [key, member] : value.items())
      if (holds_statement(member)) return true;
  } else if (value.is_array()) {
    for (const Json& member : value)
      if (holds_statement(member)) return true;
  }
  return false;
}

// A statement tree in one line: TYPE(field[...] ...), with only the fields
// that hold statements; paragraphs as NAME: and their statements.
std::string shape(const Json& node) {
  std::string out;
  if (node.contains("paragraph_name")) {
    out = node["paragraph_name"].get<std::string>() + ":";
    for (const Json& statement : node.value("statements", Json::array()))
      out += (out.back() == ':' ? "" : " ") + shape(statement);
    return out;
  }
  if (node.contains("statement_type")) out += node["statement_type"].get<std::string>();
  std::string parts;
  for (const auto& [key, value] : node.items()) {
    if (!holds_statement(value)) continue;
    std::string inner;
    if (value.is_array()) {
      for (const Json& item : value) {
        if (!item.is_object() || !holds_statement(item)) continue;
        if (!inner.empty()) inner += ' ';
        inner += shape(item);
      }
    } else if (value.is_object()) {
      inner = shape(value);
    }
    if (!parts.empty()) parts += ' ';
    parts += key + "[" + inner + "]";
  }
  if (!parts.empty()) out += "(" + parts + ")";
  return out;
}

// The paragraphs of the PROCEDURE DIVISION, each as shape() draws it.
std::string procedure_shape(const frontend::ParseResult& r) {
  std::string out;
  const Json tree = r.ast->to_dict();
  // Paragraphs in document order: a walk with an explicit stack.
  std::vector<const Json*> stack{&tree};
  while (!stack.empty()) {
    const Json* node = stack.back();
    stack.pop_back();
    if (node->is_object() && node->contains("paragraph_name")) {
      if (!out.empty()) out += " ";
      out += shape(*node);
      continue;
    }
    std::vector<const Json*> children;
    if (node->is_object() || node->is_array())
      for (const auto& [key, value] : node->items()) children.push_back(&value);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// --- small programs ----------------------------------------------------------------

struct Reading {
  const char* name;
  const char* procedure;  // fixed-format lines after PROCEDURE DIVISION
  const char* shape;      // procedure_shape of the parse
};

class ScopeReadings : public ::testing::TestWithParam<Reading> {};

TEST_P(ScopeReadings, TreeIsTheCompilersReading) {
  const Reading& c = GetParam();
  const std::string source = std::string(kHead) + c.procedure;
  const frontend::ParseResult r = parse_fixed(source);
  ASSERT_TRUE(r.ast);
  for (const ParseError& e : r.errors) ADD_FAILURE() << "error: " << e.text();
  for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
  EXPECT_EQ(procedure_shape(r), c.shape);
  if (cobc_available()) {
    static const std::filesystem::path dir = make_scratch_dir("korvane_scope_readings");
    const CobcRun run = cobc(dir, c.name, source, "", /*run=*/false);
    EXPECT_TRUE(run.compiled) << run.output;
  }
}

const Reading kReadings[] = {
    // The ELSE, END-IF and the rest of the sentence belong to the IF.
    {"evalelse",
     "       P1.\n"
     "           IF A = 1\n"
     "              EVALUATE X\n"
     "                 WHEN 1 DISPLAY 'ONE'\n"
     "           ELSE DISPLAY 'NOT A'\n"
     "           END-IF\n"
     "           DISPLAY 'AFTER'.\n",
     "P1:IF(then_statements[EVALUATE(when_clauses[(statements[DISPLAY])])] "
     "else_statements[DISPLAY]) DISPLAY"},
    // END-PERFORM closes the EVALUATE of its body.
    {"evalperf",
     "       P1.\n"
     "           PERFORM 2 TIMES\n"
     "              EVALUATE X WHEN 1 DISPLAY 'ONE'\n"
     "              WHEN OTHER DISPLAY 'OTHER'\n"
     "           END-PERFORM\n"
     "           DISPLAY 'AFTER'.\n",
     "P1:PERFORM(inline_statements[EVALUATE(when_clauses[(statements[DISPLAY])] "
     "default_when[(statements[DISPLAY])])]) DISPLAY"},
    // NOT AT END and END-READ close the EVALUATE and SEARCH of an AT END.
    {"evalread",
     "       P1.\n"
     "           READ F AT END\n"
     "              EVALUATE X WHEN 1 DISPLAY 'ONE'\n"
     "           NOT AT END DISPLAY 'REC'\n"
     "           END-READ\n"
     "           DISPLAY 'AFTER'.\n",
     "P1:READ(at_end_clause[EVALUATE(when_clauses[(statements[DISPLAY])])] "
     "not_at_end_clause[DISPLAY]) DISPLAY"},
    {"searchread",
     "       P1.\n"
     "           SET IX TO 1\n"
     "           READ F AT END\n"
     "              SEARCH TE WHEN TE (IX) = 2 DISPLAY 'FOUND'\n"
     "           NOT AT END DISPLAY 'REC'\n"
     "           END-READ.\n",
     "P1:SET READ(at_end_clause[SEARCH(when_clauses[(statements[DISPLAY])])] "
     "not_at_end_clause[DISPLAY])"},
    // The innermost statement that can take a phrase takes it (cobc runs
    // the inner ADD's NOT ON SIZE ERROR).
    {"sizeinner",
     "       P1.\n"
     "           ADD 1 TO A ON SIZE ERROR\n"
     "              ADD 1 TO X\n"
     "              NOT ON SIZE ERROR DISPLAY 'NOT SIZE'.\n",
     "P1:ADD(on_size_error[ADD(not_on_size_error[DISPLAY])])"},
    // The NOT ON SIZE ERROR of an ADD closes an IF of its ON SIZE ERROR.
    {"sizeif",
     "       P1.\n"
     "           ADD 1 TO A ON SIZE ERROR\n"
     "              IF X = 1 DISPLAY 'ONE'\n"
     "           NOT ON SIZE ERROR DISPLAY 'FITS'\n"
     "           END-ADD.\n",
     "P1:ADD(on_size_error[IF(then_statements[DISPLAY])] not_on_size_error[DISPLAY])"},
    // An inner READ takes the NOT AT END (cobc runs it when the inner READ
    // finds a record); after its END-READ the phrase is the outer one's.
    {"readinner",
     "       P1.\n"
     "           READ F AT END\n"
     "              READ F AT END DISPLAY 'A'\n"
     "           NOT AT END DISPLAY 'N'.\n"
     "       P2.\n"
     "           READ F AT END\n"
     "              READ F AT END DISPLAY 'A'\n"
     "              END-READ\n"
     "           NOT AT END DISPLAY 'N'.\n",
     "P1:READ(at_end_clause[READ(at_end_clause[DISPLAY] not_at_end_clause[DISPLAY])]) "
     "P2:READ(at_end_clause[READ(at_end_clause[DISPLAY])] not_at_end_clause[DISPLAY])"},
    // So do an inner STRING in an UNSTRING's ON OVERFLOW and an inner CALL
    // in a CALL's ON EXCEPTION.
    {"overflowinner",
     "       P1.\n"
     "           UNSTRING S INTO R ON OVERFLOW\n"
     "              STRING 'A' DELIMITED SIZE INTO S ON OVERFLOW DISPLAY 'A'\n"
     "           NOT ON OVERFLOW DISPLAY 'N'.\n"
     "           CALL 'NOPE' ON EXCEPTION\n"
     "              CALL 'NOPE2' ON EXCEPTION DISPLAY 'A'\n"
     "           NOT ON EXCEPTION DISPLAY 'N'.\n",
     "P1:UNSTRING(on_overflow[STRING(on_overflow[DISPLAY] not_on_overflow[DISPLAY])]) "
     "CALL(on_exception[CALL(on_exception[DISPLAY] not_on_exception[DISPLAY])])"},
    // An inner statement that has read both its phrases leaves a second NOT
    // phrase to the outer one (cobc runs it when the outer CALL finds its
    // program); read again, it lost the inner body and the outer phrase.
    // So do JSON and XML GENERATE and PARSE.
    {"phrasetwice",
     "       P1.\n"
     "           CALL 'NOPE' ON EXCEPTION DISPLAY 'E'\n"
     "              CALL 'NOPE2' ON EXCEPTION MOVE 1 TO X\n"
     "              NOT ON EXCEPTION MOVE 2 TO X\n"
     "           NOT ON EXCEPTION DISPLAY 'N'\n"
     "           END-CALL\n"
     "           STRING 'A' DELIMITED SIZE INTO S ON OVERFLOW DISPLAY 'E'\n"
     "              STRING 'B' DELIMITED SIZE INTO S ON OVERFLOW MOVE 1 TO X\n"
     "              NOT ON OVERFLOW MOVE 2 TO X\n"
     "           NOT ON OVERFLOW DISPLAY 'N'\n"
     "           END-STRING\n"
     "           UNSTRING S INTO R OVERFLOW DISPLAY 'E'\n"
     "              UNSTRING S INTO R OVERFLOW MOVE 1 TO X\n"
     "              NOT OVERFLOW MOVE 2 TO X\n"
     "           NOT OVERFLOW DISPLAY 'N'.\n"
     "       P2.\n"
     "           JSON GENERATE R FROM A ON EXCEPTION DISPLAY 'E'\n"
     "              JSON GENERATE R FROM X ON EXCEPTION MOVE 1 TO X\n"
     "              NOT ON EXCEPTION MOVE 2 TO X\n"
     "           NOT ON EXCEPTION DISPLAY 'N'.\n",
     "P1:CALL(on_exception[DISPLAY CALL(on_exception[MOVE] not_on_exception[MOVE])] "
     "not_on_exception[DISPLAY]) "
     "STRING(on_overflow[DISPLAY STRING(on_overflow[MOVE] not_on_overflow[MOVE])] "
     "not_on_overflow[DISPLAY]) "
     "UNSTRING(on_overflow[DISPLAY UNSTRING(on_overflow[MOVE] not_on_overflow[MOVE])] "
     "not_on_overflow[DISPLAY]) "
     "P2:JSON GENERATE(on_exception[DISPLAY JSON GENERATE(on_exception[MOVE] "
     "not_on_exception[MOVE])] not_on_exception[DISPLAY])"},
    // The first ELSE pairs with the IF of the NOT AT END; the second one
    // ends it and the READ, and is the outer IF's.
    {"elsepairs",
     "       P1.\n"
     "           IF A = 1\n"
     "              READ F AT END DISPLAY 'E'\n"
     "              NOT AT END\n"
     "                 IF X = 2 DISPLAY 'Y'\n"
     "                 ELSE DISPLAY 'Z'\n"
     "           ELSE DISPLAY 'B'.\n",
     "P1:IF(then_statements[READ(at_end_clause[DISPLAY] not_at_end_clause[IF(then_statements["
     "DISPLAY] else_statements[DISPLAY])])] else_statements[DISPLAY])"},
    // NEXT SENTENCE in a handler, a WHEN of EVALUATE and of SEARCH is a
    // statement of that phrase.
    {"nextsentence",
     "       P1.\n"
     "           READ F AT END NEXT SENTENCE\n"
     "           END-READ\n"
     "           EVALUATE X WHEN 1 NEXT SENTENCE\n"
     "           END-EVALUATE\n"
     "           SET IX TO 1\n"
     "           SEARCH TE AT END NEXT SENTENCE\n"
     "              WHEN TE (IX) = 2 NEXT SENTENCE\n"
     "           END-SEARCH\n"
     "           DISPLAY 'SAME'.\n",
     "P1:READ(at_end_clause[NEXT SENTENCE]) "
     "EVALUATE(when_clauses[(statements[NEXT SENTENCE])]) SET "
     "SEARCH(when_clauses[(statements[NEXT SENTENCE])] at_end_clause[NEXT SENTENCE]) DISPLAY"},
    // A name on a continuation line right of Area A is an operand.
    {"gotonext",
     "       P1.\n"
     "           IF A = 1 DISPLAY 'A' ELSE GO TO\n"
     "           P2.\n"
     "           MOVE 1\n"
     "             TO X.\n"
     "       P2.\n"
     "           PERFORM P3 UNTIL\n"
     "           A = 1.\n"
     "       P3.\n"
     "           DISPLAY 'X'\n"
     "           A.\n",
     "P1:IF(then_statements[DISPLAY] else_statements[GOTO]) MOVE P2:PERFORM P3:DISPLAY"},
    // A verb in any case knows its END- word and its own phrases.
    {"verbcase",
     "       P1.\n"
     "           read F at end\n"
     "              evaluate X when 1 display 'ONE'\n"
     "           not at end Display 'REC'\n"
     "           End-Read\n"
     "           Add 1 TO A on size error\n"
     "              if X = 1 display 'ONE'\n"
     "           not on size error display 'FITS'\n"
     "           end-add.\n",
     "P1:READ(at_end_clause[EVALUATE(when_clauses[(statements[DISPLAY])])] "
     "not_at_end_clause[DISPLAY]) "
     "ADD(on_size_error[IF(then_statements[DISPLAY])] not_on_size_error[DISPLAY])"},
    // END-READ is no paragraph: the statement before it keeps its period.
    {"endread",
     "       P1.\n"
     "           READ F AT END\n"
     "              DISPLAY 'E'\n"
     "           END-READ.\n"
     "           DISPLAY 'N'.\n",
     "P1:READ(at_end_clause[DISPLAY]) DISPLAY"},
    // The number after SECTION is a segment number.
    {"segment",
     "       S1 SECTION.\n"
     "       P1.\n"
     "           PERFORM S2.\n"
     "       S2 SECTION 07.\n"
     "       P2.\n"
     "           DISPLAY 'P2'.\n",
     "P1:PERFORM P2:DISPLAY"},
    // RECOVER, NOTE and EXAMINE name paragraphs; so does GOTO, which cobc
    // -std=ibm knows as no statement.
    {"oldverbs",
     "       P1.\n"
     "           PERFORM RECOVER\n"
     "           PERFORM NOTE THRU EXAMINE\n"
     "           PERFORM GOTO\n"
     "           STOP RUN.\n"
     "       RECOVER.\n"
     "           DISPLAY 'R'.\n"
     "       NOTE.\n"
     "           DISPLAY 'N'.\n"
     "       EXAMINE.\n"
     "           DISPLAY 'E'.\n"
     "       GOTO.\n"
     "           DISPLAY 'G'.\n",
     "P1:PERFORM PERFORM PERFORM STOP RECOVER:DISPLAY NOTE:DISPLAY EXAMINE:DISPLAY GOTO:DISPLAY"},
};

INSTANTIATE_TEST_SUITE_P(Scope, ScopeReadings, ::testing::ValuesIn(kReadings),
                         [](const auto& info) { return std::string(info.param.name); });

// The old verbs cobc -std=ibm leaves unreserved name data items where the
// DATA DIVISION declares them: in operands, conditions and receiving fields.
TEST(ScopeReadings, DeclaredOldVerbsAreDataNames) {
  constexpr const char* kDataHead =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. T.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 NOTE PIC 9.\n"
      "       01 EXAMINE PIC X.\n"
      "       01 RECOVER PIC X.\n"
      "       01 GOTO PIC X.\n"
      "       PROCEDURE DIVISION.\n"
      "       P1.\n";
  struct Case {
    const char* statement;  // one sentence in Area B
    const char* field;      // a field of the paragraph's first statement
    const char* value;      // its JSON
  };
  const Case cases[] = {
      {"MOVE 'A' TO EXAMINE", "targets", R"(["EXAMINE"])"},
      {"MOVE EXAMINE TO RECOVER GOTO", "targets", R"(["RECOVER","GOTO"])"},
      {"MOVE NOTE TO GOTO", "source", R"("NOTE")"},
      {"DISPLAY GOTO NOTE", "display_items", R"(["GOTO","NOTE"])"},
      {"IF NOTE = 0 DISPLAY 'S' END-IF", "then_statements", nullptr},
      {"EVALUATE RECOVER WHEN 'A' CONTINUE END-EVALUATE", "subjects", R"(["RECOVER"])"},
      {"PERFORM P2 UNTIL EXAMINE = 'X'", "until_condition", nullptr},
      {"COMPUTE NOTE = 1", "targets", R"(["NOTE"])"},
      {"ADD NOTE TO NOTE", "targets", R"(["NOTE"])"},
      {"INITIALIZE RECOVER GOTO", "targets", R"(["RECOVER","GOTO"])"},
      {"STRING RECOVER EXAMINE DELIMITED BY SIZE INTO GOTO", "sending_items",
       R"(["RECOVER","EXAMINE"])"},
      {"SET NOTE UP BY 1", "targets", R"(["NOTE"])"},
      {"CALL 'X' USING NOTE GOTO", "using_parameters",
       R"([{"name":"NOTE","mode":"REFERENCE"},{"name":"GOTO","mode":"REFERENCE"}])"},
      {"INSPECT GOTO TALLYING NOTE FOR ALL 'X'", "tallying_clauses", nullptr},
  };
  static const std::filesystem::path dir = make_scratch_dir("korvane_old_verb_data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string source = std::string(kDataHead) + "           " + c.statement +
                               ".\n           STOP RUN.\n       P2.\n           DISPLAY 'P2'.\n";
    const frontend::ParseResult r = parse_fixed(source);
    ASSERT_TRUE(r.ast);
    for (const ParseError& e : r.errors) ADD_FAILURE() << "error: " << e.text();
    for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
    const Json tree = r.ast->to_dict();
    const Json& statements = tree["divisions"]["PROCEDURE"]["paragraphs"][0]["statements"];
    ASSERT_EQ(statements.size(), 2U) << statements.dump();
    const Json& field = statements[0][c.field];
    if (c.value != nullptr) {
      EXPECT_EQ(field.dump(), c.value);
    } else {
      EXPECT_FALSE(field.is_null() || field.empty()) << statements[0].dump();
    }
    if (cobc_available()) {
      const CobcRun run = cobc(dir, "T", source, "", /*run=*/false);
      EXPECT_TRUE(run.compiled) << run.output;
    }
  }
  // At a statement's start the word is still the old verb, which no parser
  // reads: it is reported and skipped up to the period, as without the item.
  const frontend::ParseResult r = parse_fixed(std::string(kDataHead) +
                                              "           MOVE 'A' TO NOTE.\n"
                                              "           NOTE THIS IS A COMMENT.\n"
                                              "           STOP RUN.\n");
  ASSERT_TRUE(r.ast);
  EXPECT_TRUE(r.errors.empty());
  ASSERT_EQ(r.warnings.size(), 1U);
  EXPECT_NE(r.warnings[0].find("Unsupported statement 'NOTE'"), std::string::npos);
  EXPECT_EQ(procedure_shape(r), "P1:MOVE STOP");
}

// Wherever an identifier may stand (SET, CALL USING, INSPECT TALLYING,
// WRITE FROM, READ INTO, STRING and UNSTRING phrases, SEARCH VARYING,
// EVALUATE, SORT keys, GIVING, subscripts and reference modifications, file
// names of OPEN, READ, CLOSE and SORT ...), an old verb the program declares
// as a name (of a data item, condition, index or file) reads as that name: each
// fixture parses to the tree of the same program with ordinary names.
TEST(ScopeReadings, OldVerbNamesReadAsOrdinaryNames) {
  const std::pair<std::string, std::string> kRenames[] = {
      {"NOTE", "NOTX"}, {"EXAMINE", "EXAMINX"}, {"RECOVER", "RECOVEX"}, {"GOTO", "GOTX"}};
  const auto word_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  };
  // Whole words only: NOTE-X and TNOTE stay.
  const auto rename = [&](std::string text, bool back) {
    for (const auto& [word, other] : kRenames) {
      const std::string& from = back ? other : word;
      const std::string& to = back ? word : other;
      for (std::size_t at = text.find(from); at != std::string::npos;
           at = text.find(from, at + 1)) {
        const std::size_t end = at + from.size();
        if ((at > 0 && word_char(text[at - 1])) || (end < text.size() && word_char(text[end])))
          continue;
        text.replace(at, from.size(), to);
      }
    }
    return text;
  };
  static const std::filesystem::path dir = make_scratch_dir("korvane_old_verb_names");
  for (const char* fixture :
       {"old_verb_names.cbl", "old_verb_names_keyed.cbl", "old_verb_names_files.cbl"}) {
    SCOPED_TRACE(fixture);
    const std::string source = read_file(fixtures_dir() / "parsers_statements" / fixture);
    const frontend::ParseResult named = parse_fixed(source);
    const frontend::ParseResult plain = parse_fixed(rename(source, false));
    ASSERT_TRUE(named.ast && plain.ast);
    for (const ParseError& e : named.errors) ADD_FAILURE() << "error: " << e.text();
    for (const std::string& w : named.warnings) ADD_FAILURE() << "warning: " << w;
    EXPECT_EQ(named.ast->to_dict().dump(1), rename(plain.ast->to_dict().dump(1), true));
    if (cobc_available()) {
      const CobcRun run = cobc(dir, "OLDVERB", source, "", /*run=*/false);
      EXPECT_TRUE(run.compiled) << run.output;
    }
  }
}

TEST(ScopeReadings, ProgramIdAttributesDrawNoWarning) {
  for (const char* id :
       {"T IS RECURSIVE", "T IS INITIAL PROGRAM", "T IS COMMON INITIAL", "T RECURSIVE"}) {
    const std::string source = std::string("       IDENTIFICATION DIVISION.\n       PROGRAM-ID. ") +
                               id + ".\n       PROCEDURE DIVISION.\n           GOBACK.\n";
    const frontend::ParseResult r = parse_fixed(source);
    ASSERT_TRUE(r.ast);
    EXPECT_EQ(r.ast->program_name, "T") << id;
    EXPECT_TRUE(r.warnings.empty()) << id << ": " << r.warnings.front();
    EXPECT_TRUE(r.errors.empty()) << id;
  }
}

// --- generated programs ----------------------------------------------------------------

// One word of a generated program; a scope terminator knows its verb.
struct Word {
  std::string text;
  bool line_start = false;
  // For an END- word: the verb it closes.
  std::string closes;
};

// Nested statements with every scope terminator written, each body a label
// DISPLAY so a run shows which branch ran.
class ProgramGenerator {
 public:
  explicit ProgramGenerator(std::uint64_t seed) : random_(seed) {}

  std::vector<Word> sentence() {
    std::vector<Word> words;
    const int count = static_cast<int>(random_.integer(1, 3));
    for (int i = 0; i < count; ++i) statement(words, 0);
    words.push_back({".", false, {}});
    return words;
  }

 private:
  void line(std::vector<Word>& words, std::string text) {
    words.push_back({std::move(text), true, {}});
  }
  void more(std::vector<Word>& words, std::string text) {
    words.push_back({std::move(text), false, {}});
  }
  void end(std::vector<Word>& words, const std::string& verb) {
    words.push_back({"END-" + verb, true, verb});
  }
  void body(std::vector<Word>& words, int depth) {
    const int count = static_cast<int>(random_.integer(1, 2));
    for (int i = 0; i < count; ++i) statement(words, depth + 1);
  }
  std::string label() { return "'L" + std::to_string(++labels_) + "'"; }

  void statement(std::vector<Word>& words, int depth) {
    const std::int64_t kind = depth >= 3 ? 0 : random_.integer(0, 8);
    switch (kind) {
      case 0:
        line(words, random_.integer(0, 1) ? "DISPLAY " + label() : "ADD 1 TO A");
        return;
      case 1:
        line(words, random_.integer(0, 1) ? "IF A > 4" : "IF X = 2");
        body(words, depth);
        if (random_.integer(0, 1)) {
          line(words, "ELSE");
          body(words, depth);
        }
        end(words, "IF");
        return;
      case 2:
        line(words, "EVALUATE A");
        more(words, "WHEN 1");
        body(words, depth);
        line(words, "WHEN 2 THRU 5");
        body(words, depth);
        if (random_.integer(0, 1)) {
          line(words, "WHEN OTHER");
          body(words, depth);
        }
        end(words, "EVALUATE");
        return;
      case 3:
        line(words, "READ F AT END");
        body(words, depth);
        if (random_.integer(0, 1)) {
          line(words, "NOT AT END");
          body(words, depth);
        }
        end(words, "READ");
        return;
      case 4:
        line(words, "SEARCH TE AT END");
        body(words, depth);
        line(words, "WHEN TE (IX) = 2");
        body(words, depth);
        end(words, "SEARCH");
        return;
      case 5:
        line(words, "ADD 3 TO X ON SIZE ERROR");
        body(words, depth);
        if (random_.integer(0, 1)) {
          line(words, "NOT ON SIZE ERROR");
          body(words, depth);
        }
        end(words, "ADD");
        return;
      case 6:
        line(words, "STRING 'AB' DELIMITED BY SIZE INTO S ON OVERFLOW");
        body(words, depth);
        if (random_.integer(0, 1)) {
          line(words, "NOT ON OVERFLOW");
          body(words, depth);
        }
        end(words, "STRING");
        return;
      case 7:
        // No such program: the call raises its exception.
        line(words, "CALL 'NOSUCHPG' ON EXCEPTION");
        body(words, depth);
        if (random_.integer(0, 1)) {
          line(words, "NOT ON EXCEPTION");
          body(words, depth);
        }
        end(words, "CALL");
        return;
      default:
        // END-PERFORM is never optional.
        line(words, "PERFORM 2 TIMES");
        body(words, depth);
        words.push_back({"END-PERFORM", true, {}});
        return;
    }
  }

  support::SeededRandom random_;
  int labels_ = 0;
};

// Whether verb `verb`, left open, or the plain ADD before its terminator
// would take the word that follows the terminator.
bool takes(const std::string& verb, const std::vector<Word>& words, std::size_t at) {
  const std::string& next = words[at].text;
  if (at >= 2 && words[at - 2].text == "ADD 1 TO A" &&
      (next == "END-ADD" || next == "NOT ON SIZE ERROR"))
    return true;
  // cobc's DISPLAY has exception phrases of its own.
  if (at >= 2 && words[at - 2].text.starts_with("DISPLAY") && next == "NOT ON EXCEPTION")
    return true;
  if (next.starts_with("END-")) return next == "END-" + verb;
  if (next == "ELSE") return verb == "IF";
  if (next.starts_with("WHEN")) return verb == "EVALUATE" || verb == "SEARCH";
  if (next == "NOT AT END") return verb == "READ";
  if (next == "NOT ON SIZE ERROR") return verb == "ADD";
  if (next == "NOT ON OVERFLOW") return verb == "STRING";
  if (next == "NOT ON EXCEPTION") return verb == "CALL";
  return true;  // a statement or a phrase of its own: keep the terminator
}

// The sentence with the terminators left out that the period makes
// optional, and with `enclosing`, also those directly followed by a word
// that only an enclosing statement takes. Each left-out word becomes blanks,
// so every other word keeps its place.
std::vector<Word> without_optional_ends(std::vector<Word> words, bool enclosing) {
  // The run of terminators before the period.
  std::size_t at = words.size() - 1;
  while (at > 0 && !words[at - 1].closes.empty()) {
    --at;
    words[at].text = std::string(words[at].text.size(), ' ');
    words[at].closes.clear();
  }
  if (!enclosing) return words;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].closes.empty() || words[i + 1].text == "." || words[i + 1].text.front() == ' ')
      continue;
    // The statements inside this one are all closed by their own words.
    if (i > 0 && words[i - 1].text.front() == ' ') continue;
    if (takes(words[i].closes, words, i + 1)) continue;
    words[i].text = std::string(words[i].text.size(), ' ');
    words[i].closes.clear();
  }
  return words;
}

// Fixed-format lines: every statement and phrase opens a line in Area B.
std::string layout(const std::vector<std::vector<Word>>& sentences) {
  std::string out = kHead;
  out += "       P1.\n           OPEN INPUT F\n           SET IX TO 1.\n";
  for (const auto& words : sentences) {
    std::string current;
    for (const Word& word : words) {
      if (word.line_start && !current.empty()) {
        out += current + "\n";
        current.clear();
      }
      if (current.empty()) current = "           ";
      if (current.size() > 11 && word.text != ".") current += ' ';
      current += word.text;
    }
    out += current + "\n";
  }
  out += "           CLOSE F\n           STOP RUN.\n";
  return out;
}

TEST(GeneratedScopes, TreeIsTheSameWithAndWithoutOptionalTerminators) {
  const bool run_cobc = cobc_available();
  static const std::filesystem::path dir = make_scratch_dir("korvane_scope_programs");
  if (run_cobc) write_file_at(dir / "F.DAT", "R1\nR2\nR3\nR4\nR5\nR6\n");
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    ProgramGenerator generator(seed);
    std::vector<std::vector<Word>> sentences;
    for (int i = 0; i < 3; ++i) sentences.push_back(generator.sentence());
    const std::string full = layout(sentences);
    // The full form is parsed, printed and run once, against both shorter forms.
    const frontend::ParseResult a = parse_fixed(full);
    ASSERT_TRUE(a.ast) << "seed " << seed << "\n" << full;
    const std::string a_tree = a.ast->to_dict().dump();
    const auto a_shape = procedure_shape(a);
    const bool run_here = run_cobc && seed <= 6;
    CobcRun ran_full;
    if (run_here) {
      ran_full = cobc(dir, "g" + std::to_string(seed) + "a", full, "", /*run=*/true);
      ASSERT_TRUE(ran_full.compiled) << ran_full.output;
    }
    for (bool enclosing : {false, true}) {
      std::vector<std::vector<Word>> shorter;
      for (const auto& words : sentences)
        shorter.push_back(without_optional_ends(words, enclosing));
      const std::string brief = layout(shorter);
      SCOPED_TRACE("seed " + std::to_string(seed) + (enclosing ? " enclosing" : " period") + "\n" +
                   brief);
      const frontend::ParseResult b = parse_fixed(brief);
      ASSERT_TRUE(b.ast);
      EXPECT_TRUE(a.errors.empty() && b.errors.empty());
      EXPECT_TRUE(a.warnings.empty() && b.warnings.empty())
          << (a.warnings.empty() ? b.warnings : a.warnings).front();
      EXPECT_EQ(a_shape, procedure_shape(b));
      // The whole tree, locations and fields included.
      EXPECT_EQ(a_tree, b.ast->to_dict().dump());
      // cobc reads both forms as one program: the same branches run.
      if (run_here) {
        const CobcRun ran_brief = cobc(dir, "g" + std::to_string(seed) + (enclosing ? "c" : "b"),
                                       brief, "", /*run=*/true);
        ASSERT_TRUE(ran_brief.compiled) << ran_brief.output;
        EXPECT_EQ(ran_full.output, ran_brief.output);
      }
    }
  }
}

// --- the corpus ------------------------------------------------------------------------

using Place = std::pair<int, int>;

// Where each statement node of the tree stands, with how many stand there.
void statement_places(const Json& node, std::map<Place, int>& places) {
  std::vector<const Json*> stack{&node};
  while (!stack.empty()) {
    const Json* at = stack.back();
    stack.pop_back();
    // An EXEC block is a node of its own kind (EXEC_SQL, EXEC_CICS, ...).
    const bool statement =
        at->is_object() && (at->contains("statement_type") ||
                            (at->contains("node_type") && (*at)["node_type"].is_string() &&
                             (*at)["node_type"].get<std::string>().starts_with("EXEC")));
    if (statement && at->contains("location") && (*at)["location"].is_object())
      ++places[{(*at)["location"]["line"].get<int>(), (*at)["location"]["column"].get<int>()}];
    if (at->is_object() || at->is_array())
      for (const auto& [key, value] : at->items()) stack.push_back(&value);
  }
}

// The same places, read as the tree writes its JSON: a large division's
// JSON tree is never built (which costs most of a parse again).
class StatementPlaces final : public support::JsonSink {
 public:
  explicit StatementPlaces(std::map<Place, int>& places) : places_(places) {}

  void begin_object() override { open(true); }
  void end_object() override {
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame.statement && frame.location)
      ++places_[{static_cast<int>(frame.line), static_cast<int>(frame.column)}];
    if (frame.is_location && !frames_.empty()) {
      Frame& owner = frames_.back();
      owner.location = true;
      owner.line = frame.line;
      owner.column = frame.column;
    }
    done_value();
  }
  void begin_array() override { open(false); }
  void end_array() override {
    frames_.pop_back();
    done_value();
  }
  void string_value(std::string_view text) override {
    if (in_object() && frames_.back().key == "node_type" && text.starts_with("EXEC"))
      frames_.back().statement = true;
    done_value();
  }
  void int_value(std::int64_t number) override { number_value(number); }
  void uint_value(std::uint64_t number) override {
    number_value(static_cast<std::int64_t>(number));
  }
  void float_value(double) override { done_value(); }
  void bool_value(bool) override { done_value(); }
  void null_value() override { done_value(); }
  void tree(const Json& subtree) override {
    if (in_object() && frames_.back().key == "location" && subtree.is_object()) {
      Frame& owner = frames_.back();
      owner.location = true;
      owner.line = subtree["line"].get<std::int64_t>();
      owner.column = subtree["column"].get<std::int64_t>();
    }
    if (in_object() && frames_.back().key == "node_type" && subtree.is_string() &&
        subtree.get<std::string>().starts_with("EXEC"))
      frames_.back().statement = true;
    statement_places(subtree, places_);
    done_value();
  }

 protected:
  void plain_key(std::string_view name) override { member_key(name); }
  void text_key(std::string_view name) override { member_key(name); }

 private:
  struct Frame {
    bool object = false;
    std::string key;           // the key of the member being written
    bool statement = false;    // has statement_type, or an EXEC node_type
    bool location = false;     // has a location object
    bool is_location = false;  // is its owner's location object
    std::int64_t line = 0;
    std::int64_t column = 0;
  };

  bool in_object() const { return !frames_.empty() && frames_.back().object; }
  void open(bool object) {
    Frame frame;
    frame.object = object;
    frame.is_location = object && in_object() && frames_.back().key == "location";
    frames_.push_back(std::move(frame));
  }
  void member_key(std::string_view name) {
    Frame& frame = frames_.back();
    frame.key = name;
    if (name == "statement_type") frame.statement = true;
  }
  void number_value(std::int64_t number) {
    if (in_object()) {
      Frame& frame = frames_.back();
      if (frame.key == "line") frame.line = number;
      if (frame.key == "column") frame.column = number;
    }
    done_value();
  }
  void done_value() {
    if (in_object()) frames_.back().key.clear();
  }

  std::map<Place, int>& places_;
  std::vector<Frame> frames_;
};

// The verbs of the PROCEDURE DIVISIONs: the words a registered statement
// parser claims where they stand (so READ NEXT's NEXT and the verbs no parser
// reads are left out), outside EXEC blocks.
std::map<Place, std::string> verb_places(const std::vector<Token>& all) {
  std::vector<Token> tokens;
  for (const Token& token : all)
    if (!is_layout(token.type)) tokens.push_back(token);
  const core::FixedStatementRegistry* registry =
      parsers::divisions::ProcedureDivisionParser::SHARED_REGISTRY();
  std::map<Place, std::string> verbs;
  bool procedure = false;
  bool exec = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    // The header in Area A (a comment entry may quote one further right),
    // also written with several blanks.
    const bool header =
        token.type == TokenType::PROCEDURE_DIVISION ||
        (support::iequals_ascii(token.value, "PROCEDURE") && i + 1 < tokens.size() &&
         support::iequals_ascii(tokens[i + 1].value, "DIVISION"));
    if (header && token.location.column <= 11) procedure = true;
    if (token.type == TokenType::IDENTIFICATION_DIVISION) procedure = false;
    if (!procedure || parsers::statements::is_literal_token(&token)) continue;
    const std::string word = support::ascii_upper(token.value);
    if (exec) {
      exec = word != "END-EXEC";
      continue;
    }
    if (!parsers::statements::STATEMENT_KEYWORDS.contains(word)) continue;
    // Head of a statement after a period, past a verb's phrase words: what
    // the parsers claim decides, on the token and the two after it.
    std::vector<Token> window(
        tokens.begin() + static_cast<std::ptrdiff_t>(i),
        tokens.begin() + static_cast<std::ptrdiff_t>(std::min(i + 3, tokens.size())));
    core::TokenStream stream(std::move(window));
    if (registry == nullptr || registry->find_parser(stream) == nullptr) continue;
    if (word == "NEXT" &&
        (i + 1 >= tokens.size() || !support::iequals_ascii(tokens[i + 1].value, "SENTENCE")))
      continue;
    verbs[{token.location.line, token.location.column}] = word;
    exec = word == "EXEC";
  }
  return verbs;
}

TEST(CorpusStatements, EveryVerbBecomesExactlyOneStatementNode) {
  const std::filesystem::path root = source_dir() / ".." / "shared" / "corpus";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "corpus absent";
  std::vector<std::filesystem::path> programs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string ext = support::ascii_upper(entry.path().extension().string());
    if (entry.is_regular_file() && ext == ".CBL") programs.push_back(entry.path());
  }
  std::sort(programs.begin(), programs.end());
  ASSERT_FALSE(programs.empty());
  int checked = 0;
  for (const auto& path : programs) {
    const std::string source = read_file(path);
    const std::vector<Token> tokens = frontend::_tokenize_source(source, path.string()).tokens;
    // REPLACE and COPY REPLACING change the text the parser reads.
    if (std::any_of(tokens.begin(), tokens.end(), [](const Token& token) {
          return support::iequals_ascii(token.value, "REPLACE") ||
                 support::iequals_ascii(token.value, "REPLACING");
        }))
      continue;
    const frontend::ParseResult r = parse_fixed(source);
    if (!r.ast) continue;
    // The PROCEDURE DIVISIONs alone: the data entries are most of a tree.
    std::map<Place, int> statements;
    std::vector<std::shared_ptr<models::CobolProgram>> todo{r.ast};
    while (!todo.empty()) {
      const std::shared_ptr<models::CobolProgram> program = todo.back();
      todo.pop_back();
      if (const auto division = program->procedure_division()) {
        StatementPlaces sink(statements);
        division->write_json(sink);
      }
      for (const auto& contained : program->contained_programs) todo.push_back(contained);
      for (const auto& sibling : program->sibling_programs) todo.push_back(sibling);
    }
    const std::map<Place, std::string> verbs = verb_places(tokens);
    std::string faults;
    for (const auto& [place, verb] : verbs) {
      const auto found = statements.find(place);
      const int count = found == statements.end() ? 0 : found->second;
      if (count != 1)
        faults += " " + verb + "@" + std::to_string(place.first) + ":" +
                  std::to_string(place.second) + "x" + std::to_string(count);
    }
    for (const auto& [place, count] : statements)
      if (!verbs.contains(place))
        faults += " node@" + std::to_string(place.first) + ":" + std::to_string(place.second);
    EXPECT_TRUE(faults.empty()) << path.filename().string() << ":" << faults.substr(0, 400);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace korvane::testing
