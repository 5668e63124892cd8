// One test per I/O statement variation of io-variation-catalog.csv, through
// the front end: a program whose file has the variation's organisation and
// access mode, and the statement under test as the first of its procedure.
// Each test is named by its variation (underscores for hyphens, which
// GoogleTest names cannot hold), so the I/O coverage tool files it there.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/models/statements/select_node.hpp"

namespace korvane::testing {
namespace {

using namespace models::statements;

// Builds one small COBOL program per table row, parses it and compares a one-line text of the
// first statement with the text the row expects. program_for wraps the row's lines in fixed
// divisions, parse_cobol turns the result into a tree, and shape_of flattens the statement node. A
// field that is absent, false or an empty clause is left out of that text, so a row names just
// what its statement should hold. A new variation usually needs only a new row; it also needs a
// change in shape_of when the field that sets it apart is not printed there.
struct Variation {
  const char* name;          // the catalogue identifier, hyphens as underscores
  const char* organization;  // of the file; empty for terminal I/O
  const char* access;
  std::vector<const char*> lines;  // the statement, one source line each
  const char* shape;               // what the statement must hold (see shape_of)
};

// Failure messages name the variation.
void PrintTo(const Variation& v, std::ostream* os) { *os << v.name; }

// A clause that is absent and one that is present but holds no statements both count as 0, so the
// shape cannot tell them apart.
std::size_t size_of(const ClauseField& clause) { return clause ? clause->size() : 0; }

// Presence decides, not content: an optional holding an empty string still prints "key=", while an
// unset one prints nothing.
void add(std::string& out, const char* key, const std::optional<std::string>& value) {
  if (value) out += std::string(" ") + key + "=" + *value;
}
// Zero prints nothing, so rows mention only clauses that hold statements; at_end=1 means one
// statement under AT END. Pass a real std::size_t, as size_of does: a plain int converts equally
// well to this overload and to the bool one, and the call would not compile.
void add(std::string& out, const char* key, std::size_t n) {
  if (n) out += std::string(" ") + key + "=" + std::to_string(n);
}
// Only the key is printed, without a value. A raw const char* passed as the value would also land
// here, since pointer to bool is a standard conversion and beats building a std::string, so text
// has to arrive as std::string or an optional of it.
void add(std::string& out, const char* key, bool flag) {
  if (flag) out += std::string(" ") + key;
}
// Unlike the count overload, this one prints a zero that is set, so line=0 and a missing line give
// different shapes.
void add(std::string& out, const char* key, const std::optional<std::int64_t>& value) {
  if (value) out += std::string(" ") + key + "=" + std::to_string(*value);
}

// The fields that tell the variations apart, in one line.
std::string shape_of(const CobolStatement& s) {
  // The class name comes first, so a statement parsed as the wrong type fails even when it has no
  // other fields. A type that no branch below handles yields its class name alone.
  std::string out = s.class_name();
  if (auto* r = dynamic_cast<const IOReadStatement*>(&s)) {
    add(out, "file", r->file_name);
    add(out, "access", r->access_mode);
    add(out, "into", r->into_target);
    add(out, "key", r->key_name);
    add(out, "lock", r->with_lock);
    // WITH NO LOCK is expected in this field and not as a cleared lock flag: the
    // READ_IDX_WITH_NO_LOCK row has "nowait" and no "lock".
    add(out, "nowait", r->with_nowait);
    add(out, "at_end", size_of(r->at_end_clause));
    add(out, "not_at_end", size_of(r->not_at_end_clause));
    add(out, "invalid", size_of(r->invalid_key_clause));
    add(out, "not_invalid", size_of(r->not_invalid_key_clause));
  } else if (auto* w = dynamic_cast<const IOWriteStatement*>(&s)) {
    add(out, "record", w->record_name);
    add(out, "from", w->from_clause);
    // The clause is JSON and is printed whole, so the rows also pin its key order (type, value,
    // unit) and the kind of its value. ADVANCING 2 LINES gives the number 2, whereas ADVANCING
    // WS-RK LINES gives the quoted string "WS-RK".
    if (w->advancing_clause) out += " advancing=" + w->advancing_clause->dump();
    add(out, "eop", size_of(w->at_eop_clause));
    add(out, "not_eop", size_of(w->not_at_eop_clause));
    add(out, "invalid", size_of(w->invalid_key_clause));
    add(out, "not_invalid", size_of(w->not_invalid_key_clause));
  } else if (auto* rw = dynamic_cast<const IORewriteStatement*>(&s)) {
    add(out, "record", rw->record_name);
    add(out, "from", rw->from_clause);
    add(out, "invalid", size_of(rw->invalid_key_clause));
    add(out, "not_invalid", size_of(rw->not_invalid_key_clause));
  } else if (auto* d = dynamic_cast<const IODeleteStatement*>(&s)) {
    add(out, "file", d->file_name);
    add(out, "invalid", size_of(d->invalid_key_clause));
    add(out, "not_invalid", size_of(d->not_invalid_key_clause));
  } else if (auto* st = dynamic_cast<const IOStartStatement*>(&s)) {
    add(out, "file", st->file_name);
    // The relation is expected in the words or signs of the source, without being reduced to one
    // spelling. KEY >= F-KEY therefore prints as condition=>=, and the long form as
    // condition=GREATER THAN OR EQUAL TO.
    add(out, "condition", st->key_condition);
    add(out, "key", st->key_name);
    add(out, "invalid", size_of(st->invalid_key_clause));
    add(out, "not_invalid", size_of(st->not_invalid_key_clause));
  } else if (auto* u = dynamic_cast<const IOUnlockStatement*>(&s)) {
    add(out, "file", u->file_name);
    // The row that writes RECORDS expects the singular scope=RECORD, and a plain UNLOCK F expects
    // no scope at all.
    add(out, "scope", u->record_scope);
  } else if (auto* o = dynamic_cast<const IOOpenStatement*>(&s)) {
    // The modes are a JSON object keyed by file name, so INPUT F OUTPUT G shows each file with its
    // own mode: {"F":"INPUT","G":"OUTPUT"}.
    out += " " + o->file_modes.dump();
  } else if (auto* c = dynamic_cast<const IOCloseStatement*>(&s)) {
    // Here the false options are printed too, because the whole object is dumped. A CLOSE row must
    // spell out all four flags for each file it closes.
    out += " " + c->close_options.dump();
  } else if (auto* a = dynamic_cast<const IOAcceptStatement*>(&s)) {
    add(out, "target", a->target);
    add(out, "from", a->from_source);
    add(out, "env", a->environment_name);
    add(out, "line", a->at_line);
    add(out, "column", a->at_column);
  } else if (auto* p = dynamic_cast<const DisplayStatement*>(&s)) {
    // The brackets mark where one item ends and the next begins, and they keep blanks at the edges
    // visible: 'TOTAL ' shows as ["TOTAL "] with its trailing space. The inner quotes separate a
    // literal from a data name such as [WS-REC].
    for (const auto& item : p->display_items) out += " [" + item + "]";
    add(out, "upon", p->output_device);
    add(out, "no_advancing", p->no_advancing);
    add(out, "line", p->at_line);
    add(out, "column", p->at_column);
  }
  return out;
}

// Returns the complete source for one row, laid out in fixed-form columns: seven blanks put
// division headers in column 8, area A, and eleven put statements in column 12, area B. A row's
// line therefore has 61 columns before it would run past column 72.
std::string program_for(const Variation& v) {
  std::string org = v.organization;
  std::string select = "           SELECT F ASSIGN TO 'F.DAT'\n";
  // Terminal I/O rows leave the organisation empty. F is still declared for them, just without the
  // ORGANIZATION and ACCESS MODE clauses, and their access text is never used.
  if (!org.empty()) {
    select += "               ORGANIZATION IS " + org + "\n";
    select += std::string("               ACCESS MODE IS ") + v.access + "\n";
    // The record key has to be a field of the file's own record, so it names F-KEY inside F-REC.
    if (org == "INDEXED") select += "               RECORD KEY IS F-KEY\n";
    // A relative key must lie outside the file's record, which is why it names WS-RK in working
    // storage. SEQUENTIAL files get neither key clause.
    if (org == "RELATIVE") select += "               RELATIVE KEY IS WS-RK\n";
  }
  // The period here ends the SELECT entry, so a further clause for F has to be appended before
  // this line.
  select += "               FILE STATUS IS WS-ST.\n";
  std::string body;
  // No period is added after the row's lines, so the statement shares its sentence with the GOBACK
  // that follows. Rows with conditional phrases close them with an explicit END- word; otherwise
  // GOBACK would belong to the last phrase.
  for (const char* line : v.lines) body += std::string("           ") + line + "\n";
  // All rows share these declarations. G is there for the rows that name two files,
  // OPEN_MIXED_MODES and CLOSE_IDX. WS-RK serves both as relative key and as the line count in
  // WRITE_SEQ_ADVANCING_IDENTIFIER.
  return "       IDENTIFICATION DIVISION.\n"
         "       PROGRAM-ID. IOVAR.\n"
         "       ENVIRONMENT DIVISION.\n"
         "       INPUT-OUTPUT SECTION.\n"
         "       FILE-CONTROL.\n" +
         select +
         "           SELECT G ASSIGN TO 'G.DAT'.\n"
         "       DATA DIVISION.\n"
         "       FILE SECTION.\n"
         "       FD F.\n"
         "       01 F-REC.\n"
         "          05 F-KEY PIC X(5).\n"
         "          05 F-DATA PIC X(20).\n"
         "       FD G.\n"
         "       01 G-REC PIC X(25).\n"
         "       WORKING-STORAGE SECTION.\n"
         "       01 WS-ST PIC XX.\n"
         "       01 WS-REC PIC X(25).\n"
         "       01 WS-RK PIC 9(4).\n"
         "       01 WS-K PIC X(5).\n"
         "       PROCEDURE DIVISION.\n"
         "       MAIN-PARA.\n" +
         body + "           GOBACK.\n";
}

// Holds no state of its own; TEST_P needs a fixture class that says which parameter type GetParam
// returns.
class IoVariation : public ::testing::TestWithParam<Variation> {};

// One body serves every row. It first requires a clean parse, then checks that the file
// description reached the tree, and last compares the statement itself.
TEST_P(IoVariation, Parses) {
  const Variation& v = GetParam();
  const std::string source = program_for(v);
  const frontend::ParseResult result = frontend::parse_cobol(source);
  // This must be an ASSERT, because the lines below dereference the tree. The source is printed on
  // failure, since it exists nowhere but in memory.
  ASSERT_TRUE(result.ast) << source;
  // GoogleTest evaluates the streamed message only when the check fails, so front() is reached
  // only when there is at least one error. The warnings line relies on the same rule.
  EXPECT_TRUE(result.errors.empty()) << result.errors.front().message();
  EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
  // Tests the first character: an empty organisation starts with the terminating zero, so terminal
  // rows skip the SELECT checks.
  if (*v.organization) {
    // The search by type returns a single entry, and program_for writes F before G so that this is
    // F. With the two swapped, the comparisons below would look at G, which has neither clause.
    auto select = dynamic_cast<SelectStatement*>(result.ast->find_first_by_type("SelectStatement"));
    ASSERT_TRUE(select);
    EXPECT_EQ(select->organization, v.organization);
    EXPECT_EQ(select->access_mode, v.access);
  }
  const auto& statements = result.ast->get_all_statements();
  // Both front() and back() below need at least one statement, so an empty list has to stop the
  // test here.
  ASSERT_FALSE(statements.empty());
  // The whole text is compared, so a field set by mistake fails the row just as a missing one
  // does.
  EXPECT_EQ(shape_of(*statements.front()), v.shape) << source;
  // Finding GOBACK last shows that parsing went on to the end of the paragraph after the statement
  // under test.
  EXPECT_EQ(statements.back()->class_name(), "GobackStatement");
}

// Each shape lists its fields in the order of the add calls in shape_of, not in source order. For
// READ_SEQ_NOT_AT_END, one DISPLAY follows AT END and two follow NOT AT END, which gives
// "IOReadStatement file=F at_end=1 not_at_end=2". Raw strings are used where the expected text
// contains double quotes.
const Variation kVariations[] = {
    // OPEN
    {"OPEN_INPUT_SEQ",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"OPEN INPUT F"},
     R"(IOOpenStatement {"F":"INPUT"})"},
    {"OPEN_OUTPUT_SEQ",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"OPEN OUTPUT F"},
     R"(IOOpenStatement {"F":"OUTPUT"})"},
    {"OPEN_EXTEND_SEQ",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"OPEN EXTEND F"},
     R"(IOOpenStatement {"F":"EXTEND"})"},
    {"OPEN_I_O_SEQ", "SEQUENTIAL", "SEQUENTIAL", {"OPEN I-O F"}, R"(IOOpenStatement {"F":"I-O"})"},
    {"OPEN_INPUT_IDX", "INDEXED", "DYNAMIC", {"OPEN INPUT F"}, R"(IOOpenStatement {"F":"INPUT"})"},
    {"OPEN_I_O_IDX", "INDEXED", "DYNAMIC", {"OPEN I-O F"}, R"(IOOpenStatement {"F":"I-O"})"},
    {"OPEN_OUTPUT_REL",
     "RELATIVE",
     "RANDOM",
     {"OPEN OUTPUT F"},
     R"(IOOpenStatement {"F":"OUTPUT"})"},
    {"OPEN_I_O_REL", "RELATIVE", "RANDOM", {"OPEN I-O F"}, R"(IOOpenStatement {"F":"I-O"})"},
    {"OPEN_MIXED_MODES",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"OPEN INPUT F", "     OUTPUT G"},
     R"(IOOpenStatement {"F":"INPUT","G":"OUTPUT"})"},
    // CLOSE
    {"CLOSE_SEQ",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"CLOSE F"},
     R"(IOCloseStatement {"F":{"reel":false,"unit":false,"no_rewind":false,"with_lock":false}})"},
    {"CLOSE_SEQ_WITH_LOCK",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"CLOSE F WITH LOCK"},
     R"(IOCloseStatement {"F":{"reel":false,"unit":false,"no_rewind":false,"with_lock":true}})"},
    {"CLOSE_SEQ_NO_REWIND",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"CLOSE F WITH NO REWIND"},
     R"(IOCloseStatement {"F":{"reel":false,"unit":false,"no_rewind":true,"with_lock":false}})"},
    {"CLOSE_SEQ_REEL",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"CLOSE F REEL"},
     R"(IOCloseStatement {"F":{"reel":true,"unit":false,"no_rewind":false,"with_lock":false}})"},
    {"CLOSE_SEQ_UNIT",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"CLOSE F UNIT"},
     R"(IOCloseStatement {"F":{"reel":false,"unit":true,"no_rewind":false,"with_lock":false}})"},
    {"CLOSE_IDX",
     "INDEXED",
     "DYNAMIC",
     {"CLOSE F G"},
     R"(IOCloseStatement {"F":{"reel":false,"unit":false,"no_rewind":false,"with_lock":false},"G":{"reel":false,"unit":false,"no_rewind":false,"with_lock":false}})"},
    // READ
    {"READ_SEQ_AT_END",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"READ F AT END DISPLAY 'E'", "END-READ"},
     "IOReadStatement file=F at_end=1"},
    {"READ_SEQ_NOT_AT_END",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"READ F AT END DISPLAY 'E'", "NOT AT END DISPLAY 'N' DISPLAY 'M'", "END-READ"},
     "IOReadStatement file=F at_end=1 not_at_end=2"},
    {"READ_SEQ_INTO",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"READ F INTO WS-REC", "AT END DISPLAY 'E'", "END-READ"},
     "IOReadStatement file=F into=WS-REC at_end=1"},
    {"READ_IDX_RANDOM_INVALID_KEY",
     "INDEXED",
     "RANDOM",
     {"READ F KEY IS F-KEY", "INVALID KEY DISPLAY 'I'", "END-READ"},
     "IOReadStatement file=F key=F-KEY invalid=1"},
    {"READ_IDX_RANDOM_NOT_INVALID_KEY",
     "INDEXED",
     "RANDOM",
     {"READ F INVALID KEY DISPLAY 'I'", "NOT INVALID KEY DISPLAY 'V'", "END-READ"},
     "IOReadStatement file=F invalid=1 not_invalid=1"},
    {"READ_IDX_DYNAMIC_NEXT_AT_END",
     "INDEXED",
     "DYNAMIC",
     {"READ F NEXT RECORD AT END DISPLAY 'E'", "END-READ"},
     "IOReadStatement file=F access=NEXT at_end=1"},
    {"READ_IDX_DYNAMIC_PREVIOUS",
     "INDEXED",
     "DYNAMIC",
     {"READ F PREVIOUS RECORD AT END DISPLAY 'E'", "END-READ"},
     "IOReadStatement file=F access=PREVIOUS at_end=1"},
    {"READ_IDX_WITH_LOCK",
     "INDEXED",
     "RANDOM",
     {"READ F WITH LOCK", "INVALID KEY DISPLAY 'I'", "END-READ"},
     "IOReadStatement file=F lock invalid=1"},
    {"READ_IDX_WITH_NO_LOCK",
     "INDEXED",
     "RANDOM",
     {"READ F WITH NO LOCK", "INVALID KEY DISPLAY 'I'", "END-READ"},
     "IOReadStatement file=F nowait invalid=1"},
    {"READ_REL_RANDOM_INVALID_KEY",
     "RELATIVE",
     "RANDOM",
     {"READ F INVALID KEY DISPLAY 'I'", "END-READ"},
     "IOReadStatement file=F invalid=1"},
    {"READ_REL_SEQUENTIAL_AT_END",
     "RELATIVE",
     "SEQUENTIAL",
     {"READ F NEXT AT END DISPLAY 'E'", "END-READ"},
     "IOReadStatement file=F access=NEXT at_end=1"},
    // WRITE
    {"WRITE_SEQ_FROM",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"WRITE F-REC FROM WS-REC"},
     "IOWriteStatement record=F-REC from=WS-REC"},
    {"WRITE_SEQ_ADVANCING_LINES",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"WRITE F-REC AFTER ADVANCING 2 LINES"},
     R"(IOWriteStatement record=F-REC advancing={"type":"AFTER","value":2,"unit":"LINES"})"},
    {"WRITE_SEQ_ADVANCING_IDENTIFIER",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"WRITE F-REC AFTER ADVANCING WS-RK LINES"},
     R"(IOWriteStatement record=F-REC advancing={"type":"AFTER","value":"WS-RK","unit":"LINES"})"},
    {"WRITE_SEQ_ADVANCING_MNEMONIC",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"WRITE F-REC AFTER ADVANCING C01"},
     R"(IOWriteStatement record=F-REC advancing={"type":"AFTER","value":"C01","unit":"MNEMONIC"})"},
    {"WRITE_SEQ_ADVANCING_PAGE",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"WRITE F-REC BEFORE ADVANCING PAGE"},
     R"(IOWriteStatement record=F-REC advancing={"type":"BEFORE","value":"PAGE","unit":"CHANNEL"})"},
    {"WRITE_SEQ_AT_END_OF_PAGE",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"WRITE F-REC AT END-OF-PAGE DISPLAY 'P'", "NOT AT END-OF-PAGE DISPLAY 'Q'", "END-WRITE"},
     "IOWriteStatement record=F-REC eop=1 not_eop=1"},
    {"WRITE_IDX_INVALID_KEY",
     "INDEXED",
     "RANDOM",
     {"WRITE F-REC INVALID KEY DISPLAY 'I'", "END-WRITE"},
     "IOWriteStatement record=F-REC invalid=1"},
    {"WRITE_IDX_NOT_INVALID_KEY",
     "INDEXED",
     "RANDOM",
     {"WRITE F-REC FROM WS-REC", "INVALID KEY DISPLAY 'I'", "NOT INVALID KEY DISPLAY 'V'",
      "END-WRITE"},
     "IOWriteStatement record=F-REC from=WS-REC invalid=1 not_invalid=1"},
    {"WRITE_REL_INVALID_KEY",
     "RELATIVE",
     "RANDOM",
     {"WRITE F-REC INVALID KEY DISPLAY 'I'", "END-WRITE"},
     "IOWriteStatement record=F-REC invalid=1"},
    // The inner WRITE has read its NOT INVALID KEY: the next one is the outer
    // WRITE's (cobc displays V and W when the first write succeeds).
    {"WRITE_REL_NESTED_NOT_INVALID_KEY",
     "RELATIVE",
     "RANDOM",
     {"WRITE F-REC INVALID KEY DISPLAY 'I'", "WRITE F-REC NOT INVALID KEY DISPLAY 'J'",
      "NOT INVALID KEY DISPLAY 'V' DISPLAY 'W'", "END-WRITE"},
     "IOWriteStatement record=F-REC invalid=2 not_invalid=2"},
    // REWRITE
    {"REWRITE_SEQ",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"REWRITE F-REC"},
     "IORewriteStatement record=F-REC"},
    {"REWRITE_SEQ_FROM",
     "SEQUENTIAL",
     "SEQUENTIAL",
     {"REWRITE F-REC FROM WS-REC"},
     "IORewriteStatement record=F-REC from=WS-REC"},
    {"REWRITE_IDX_INVALID_KEY",
     "INDEXED",
     "RANDOM",
     {"REWRITE F-REC INVALID KEY DISPLAY 'I'", "END-REWRITE"},
     "IORewriteStatement record=F-REC invalid=1"},
    {"REWRITE_REL_INVALID_KEY",
     "RELATIVE",
     "RANDOM",
     {"REWRITE F-REC INVALID KEY DISPLAY 'I'", "NOT INVALID KEY DISPLAY 'V'", "END-REWRITE"},
     "IORewriteStatement record=F-REC invalid=1 not_invalid=1"},
    // DELETE
    {"DELETE_IDX_INVALID_KEY",
     "INDEXED",
     "RANDOM",
     {"DELETE F RECORD INVALID KEY DISPLAY 'I'", "END-DELETE"},
     "IODeleteStatement file=F invalid=1"},
    {"DELETE_IDX_SEQUENTIAL",
     "INDEXED",
     "SEQUENTIAL",
     {"DELETE F RECORD"},
     "IODeleteStatement file=F"},
    {"DELETE_REL_INVALID_KEY",
     "RELATIVE",
     "RANDOM",
     {"DELETE F INVALID KEY DISPLAY 'I'", "NOT INVALID KEY DISPLAY 'V'", "END-DELETE"},
     "IODeleteStatement file=F invalid=1 not_invalid=1"},
    // START
    {"START_IDX_KEY_EQUAL",
     "INDEXED",
     "DYNAMIC",
     {"START F KEY IS EQUAL TO F-KEY"},
     "IOStartStatement file=F condition=EQUAL TO key=F-KEY"},
    {"START_IDX_KEY_GREATER",
     "INDEXED",
     "DYNAMIC",
     {"START F KEY IS GREATER THAN F-KEY"},
     "IOStartStatement file=F condition=GREATER THAN key=F-KEY"},
    {"START_IDX_KEY_NOT_LESS",
     "INDEXED",
     "DYNAMIC",
     {"START F KEY IS NOT LESS THAN F-KEY"},
     "IOStartStatement file=F condition=NOT LESS THAN key=F-KEY"},
    {"START_IDX_INVALID_KEY",
     "INDEXED",
     "DYNAMIC",
     {"START F KEY >= F-KEY", "INVALID KEY DISPLAY 'I'", "NOT INVALID KEY DISPLAY 'V'",
      "END-START"},
     "IOStartStatement file=F condition=>= key=F-KEY invalid=1 not_invalid=1"},
    {"START_REL_INVALID_KEY",
     "RELATIVE",
     "DYNAMIC",
     {"START F KEY IS GREATER THAN OR EQUAL TO WS-RK", "INVALID KEY DISPLAY 'I'", "END-START"},
     "IOStartStatement file=F condition=GREATER THAN OR EQUAL TO key=WS-RK invalid=1"},
    // UNLOCK
    {"UNLOCK_IDX", "INDEXED", "DYNAMIC", {"UNLOCK F"}, "IOUnlockStatement file=F"},
    {"UNLOCK_IDX_RECORDS",
     "INDEXED",
     "DYNAMIC",
     {"UNLOCK F RECORDS"},
     "IOUnlockStatement file=F scope=RECORD"},
    // ACCEPT
    {"ACCEPT_CONSOLE", "", "", {"ACCEPT WS-REC"}, "IOAcceptStatement target=WS-REC"},
    {"ACCEPT_FROM_DATE",
     "",
     "",
     {"ACCEPT WS-REC FROM DATE YYYYMMDD"},
     "IOAcceptStatement target=WS-REC from=DATE YYYYMMDD"},
    {"ACCEPT_FROM_DAY",
     "",
     "",
     {"ACCEPT WS-REC FROM DAY"},
     "IOAcceptStatement target=WS-REC from=DAY"},
    {"ACCEPT_FROM_DAY_OF_WEEK",
     "",
     "",
     {"ACCEPT WS-REC FROM DAY-OF-WEEK"},
     "IOAcceptStatement target=WS-REC from=DAY-OF-WEEK"},
    {"ACCEPT_FROM_TIME",
     "",
     "",
     {"ACCEPT WS-REC FROM TIME"},
     "IOAcceptStatement target=WS-REC from=TIME"},
    {"ACCEPT_FROM_ENVIRONMENT",
     "",
     "",
     {"ACCEPT WS-REC FROM ENVIRONMENT 'HOME'"},
     "IOAcceptStatement target=WS-REC from=ENVIRONMENT env=HOME"},
    {"ACCEPT_SCREEN_POSITION",
     "",
     "",
     {"ACCEPT WS-REC AT 0510"},
     "IOAcceptStatement target=WS-REC line=5 column=10"},
    // DISPLAY
    {"DISPLAY_ITEMS",
     "",
     "",
     {"DISPLAY 'TOTAL ' WS-REC"},
     R"(DisplayStatement ["TOTAL "] [WS-REC])"},
    {"DISPLAY_UPON_CONSOLE",
     "",
     "",
     {"DISPLAY WS-REC UPON CONSOLE"},
     "DisplayStatement [WS-REC] upon=CONSOLE"},
    {"DISPLAY_NO_ADVANCING",
     "",
     "",
     {"DISPLAY 'X' WITH NO ADVANCING"},
     R"(DisplayStatement ["X"] no_advancing)"},
    {"DISPLAY_SCREEN_POSITION",
     "",
     "",
     {"DISPLAY WS-REC AT LINE 5 COLUMN 10"},
     "DisplayStatement [WS-REC] line=5 column=10"},
};

// The rows are picked up from the array, so adding one there is enough to get it run.
INSTANTIATE_TEST_SUITE_P(Catalogue, IoVariation, ::testing::ValuesIn(kVariations),
                         [](const ::testing::TestParamInfo<Variation>& info) {
                           // Replaces GoogleTest's default numeric suffix, giving full names such
                           // as Catalogue/IoVariation.Parses/OPEN_INPUT_SEQ. Names must be unique
                           // in the table and hold only letters, digits and underscores, or
                           // GoogleTest rejects the suite.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korvane::testing
