// The program's statement inventory and its queries: statements, procedures,
// data items, embedded blocks, IMS, Language Environment and intrinsic
// functions, and the hook to the dead-code analysis.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/statements/arithmetic.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "korvane/models/statements/expressions.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/support/error.hpp"
#include "test_paths.hpp"
#include "test_program_helpers.hpp"

namespace korvane::models {
namespace {

using statements::CallStatement;
using statements::ComputeStatement;
using statements::DisplayStatement;
using statements::EntryStatement;
using statements::EvaluateStatement;
using statements::IfStatement;
using statements::MoveStatement;
using statements::PerformStatement;
using statements::WhenClause;
using statements::WhenSelector;
using testing::at;
using testing::BlockNode;
using testing::item;
using testing::program_with_statements;
using testing::statement;
using testing::statement_with;

// Checks what a program answers about its own tree, from the flat statement inventory through
// procedures, data items and embedded blocks to calls and intrinsic functions. The tests hang
// hand-built nodes in a program and compare results by address through ids or by name through
// names_of, so order matters as well as membership. The inventory is cached, so trees are finished
// before the first query, except where the cache itself is tested. Some answers combine several
// sources: has_ims is satisfied by an IMS block, a DLITCBL entry or a DL/I call. The dead-code
// analysis is a setting shared by all programs, so its test clears it before and after use.
template <typename T>
std::vector<const ASTNode*> ids(const std::vector<std::shared_ptr<T>>& nodes) {
  std::vector<const ASTNode*> out;
  for (const auto& node : nodes) out.push_back(node.get());
  return out;
}

// Whatever is not a paragraph is read as a section, and a missing section name becomes an empty
// text. An empty string in the result can therefore also stand for a paragraph whose name is
// empty, as in the wildcard test.
std::vector<std::string> names_of(const std::vector<ProcedurePtr>& procedures) {
  std::vector<std::string> out;
  for (const auto& p : procedures) {
    if (auto* paragraph = dynamic_cast<CobolParagraph*>(p.get())) {
      out.push_back(paragraph->paragraph_name);
    } else {
      out.push_back(p->section_name().value_or(""));
    }
  }
  return out;
}

// The program name is handed on exactly as given, with its quotes and blanks, because the
// interface and service tests depend on how such spellings are matched. The USING names are added
// in list order.
std::shared_ptr<CallStatement> call(const std::string& program, bool dynamic = false,
                                    std::vector<std::string> using_names = {}) {
  auto node = std::make_shared<CallStatement>(at(1));
  node->set_called_program(program, dynamic);
  for (const auto& name : using_names) node->add_using_parameter(name);
  return node;
}

// Passing nullopt leaves the entry name unset, which gives the IMS test an ENTRY that is counted
// as a statement but names no program.
std::shared_ptr<EntryStatement> entry(std::optional<std::string> name) {
  auto node = std::make_shared<EntryStatement>(at(1));
  if (name) node->set_entry_name(*name);
  return node;
}

// --- statement inventory -----------------------------------------------------------------

TEST(StatementWalk, EmptyProgramYieldsOneSharedEmptyList) {
  CobolProgram program("DEMO", at(1));
  const auto& first = program.get_all_statements();
  EXPECT_TRUE(first.empty());
  // Addresses are compared rather than contents: two separate empty lists would be equal and still
  // fail here. Callers receive a reference to one list, not a new one per call.
  EXPECT_EQ(&program.get_all_statements(), &first);
}

TEST(StatementWalk, ContainedProgramsFollowTheProceduresOwn) {
  auto s1 = statement("MOVE");
  auto s2 = statement("ADD");
  auto t1 = statement("DISPLAY");
  auto outer = program_with_statements({s1, s2});
  auto inner = program_with_statements({t1});
  outer->add_contained_program(inner);
  EXPECT_EQ(ids(outer->get_all_statements()),
            (std::vector<const ASTNode*>{s1.get(), s2.get(), t1.get()}));
  // The walk only goes downwards, so the inner program does not report the statements of the
  // program that contains it.
  EXPECT_EQ(ids(inner->get_all_statements()), (std::vector<const ASTNode*>{t1.get()}));
}

TEST(StatementWalk, PreOrderOverChildrenThenPhraseFields) {
  auto if_node = std::make_shared<IfStatement>(at(2));
  auto a = statement("MOVE");
  auto b = statement("DISPLAY");
  auto c = statement("ADD");
  auto d = statement("STOP");
  // The branches are filled in mixed order because the walk follows child links in the order of
  // adoption. It yields a, b, c, where a walk branch by branch would yield a, c, b. Since d has no
  // child link, it is found through the phrase field afterwards.
  if_node->add_then_statement(a);
  if_node->add_else_statement(b);
  if_node->add_then_statement(c);
  if_node->then_statements.push_back(d);  // held, never adopted

  auto evaluate = std::make_shared<EvaluateStatement>(at(3));
  auto when = std::make_shared<WhenClause>(std::vector<WhenSelector>{}, at(3));
  auto x = statement("MOVE");
  when->add_statement(x);
  // The clause itself does not appear in the expected list; the walk passes through it and reports
  // only x, straight after the EVALUATE.
  evaluate->add_when_clause(when);
  auto perform = std::make_shared<PerformStatement>(at(4));
  auto y = statement("COMPUTE");
  perform->add_inline_statement(y);
  auto call_node = call("SUBPROG");
  auto z = statement("DISPLAY");
  // Unlike a plain assignment to a phrase field, this also makes z a child of the CALL, so the
  // division query below still finds it.
  call_node->_set_clause("on_exception", statements::StatementList{z});
  // RETURN names its phrases "at_end" and "not_at_end"; WRITE has its NOT
  // AT END-OF-PAGE. Lists held there are walked as READ's are.
  auto return_node = std::make_shared<statements::ReturnStatement>(at(5));
  auto r1 = statement("CLOSE");
  auto r2 = statement("WRITE");
  return_node->at_end = statements::StatementList{r1};      // held, never adopted
  return_node->not_at_end = statements::StatementList{r2};  // held, never adopted
  auto write_node = std::make_shared<statements::IOWriteStatement>(at(6));
  auto w1 = statement("DISPLAY");
  write_node->not_at_eop_clause = statements::StatementList{w1};  // held, never adopted

  auto program =
      program_with_statements({if_node, evaluate, perform, call_node, return_node, write_node});
  EXPECT_EQ(ids(program->get_all_statements()),
            (std::vector<const ASTNode*>{if_node.get(), a.get(), b.get(), c.get(), d.get(),
                                         evaluate.get(), x.get(), perform.get(), y.get(),
                                         call_node.get(), z.get(), return_node.get(), r1.get(),
                                         r2.get(), write_node.get(), w1.get()}));

  // Division queries follow child links only.
  auto in_procedure = program->get_statements_in_division("PROCEDURE");
  // The inventory above has 16 statements. Four of them, d, r1, r2 and w1, are held in phrase
  // fields without a child link, which leaves 16 - 4 = 12.
  EXPECT_EQ(in_procedure.size(), 12u);
  for (const auto& held : {d, r1, r2, w1})
    EXPECT_EQ(std::find(in_procedure.begin(), in_procedure.end(), held), in_procedure.end());
}

TEST(StatementWalk, CacheIsRefreshedByAddDivisionOnly) {
  auto s1 = statement("MOVE");
  auto program = program_with_statements({s1});
  // This first call fills the cache, so the order of the steps that follow matters.
  EXPECT_EQ(program->get_all_statements().size(), 1u);
  program->procedure_division()->paragraphs[0]->add_statement(statement("ADD"));
  // Adding to a paragraph does not reach the program's cache: the tree now has two statements
  // while the stored list still has one. Code that extends a tree after a query must expect the
  // old list.
  EXPECT_EQ(program->get_all_statements().size(), 1u);
  // The new division holds no statements. Its arrival alone discards the stored list, and the next
  // call walks the tree again and finds the ADD as well.
  program->add_division(std::make_shared<CobolDivision>("DATA", at(3)));
  EXPECT_EQ(program->get_all_statements().size(), 2u);
}

// The variable queries ask the read/write query, so a name in an IF
// condition or a DISPLAY item counts, and a longer name that merely begins
// with it does not.
TEST(StatementQueries, ByTypeAndByVariable) {
  auto go = statement_with("GOTO", {"P2"});
  auto move = std::make_shared<MoveStatement>(at(2));
  // WS-AMOUNT begins with WS-A but must not match, so this MOVE is found through its target alone.
  move->set_source("WS-AMOUNT");
  move->add_target("WS-A OF WS-REC");
  auto display = std::make_shared<DisplayStatement>(at(3));
  // WS-A appears here only as a subscript, and that counts as a use of it.
  display->add_display_item("WS-T ( WS-A )");
  auto if_node = std::make_shared<IfStatement>(at(4));
  auto condition =
      std::make_shared<statements::CobolExpression>(statements::ExpressionType::CONDITION, at(4));
  condition->operands.push_back("ws-a > 1");
  if_node->set_condition(condition);
  auto other = std::make_shared<MoveStatement>(at(5));
  other->set_source("WS-A-TOTAL");
  other->add_target("WS-OUT");
  auto program = program_with_statements({go, move, display, if_node, other});
  EXPECT_EQ(program->find_statements(), program->get_all_statements());
  EXPECT_EQ(ids(program->find_statements("GOTO")), (std::vector<const ASTNode*>{go.get()}));
  // Statement types are matched with their exact case, unlike the variable names below, where ws-a
  // and WS-A give the same result.
  EXPECT_TRUE(program->find_statements("goto").empty());
  const std::vector<const ASTNode*> users = {move.get(), display.get(), if_node.get()};
  EXPECT_EQ(ids(program->find_statements_using_variable("WS-A")), users);
  EXPECT_EQ(ids(program->find_statements_using_variable("ws-a")), users);
  // A bare name matches a qualified use, but not the other way round. The DISPLAY and the IF
  // mention WS-A without a qualifier, so asking for WS-A OF WS-REC leaves only the MOVE.
  EXPECT_EQ(ids(program->find_statements_using_variable("WS-A OF WS-REC")),
            (std::vector<const ASTNode*>{move.get()}));
  EXPECT_EQ(ids(program->find_statements_using_variable("WS-OUT")),
            (std::vector<const ASTNode*>{other.get()}));
  // P2 occurs only on the GOTO, whose operand the read/write query does not report as a variable.
  EXPECT_TRUE(program->find_statements_using_variable("P2").empty());
  // A quoted text is a literal, so it uses no variable even though the characters inside it match
  // one.
  EXPECT_TRUE(program->find_statements_using_variable("'WS-A'").empty());
}

TEST(StatementQueries, NodesInDivision) {
  auto outer = program_with_statements({statement("MOVE")});
  auto inner = program_with_statements({statement("ADD")});
  outer->add_contained_program(inner);
  auto nodes = outer->get_nodes_in_division("PROCEDURE");
  ASSERT_FALSE(nodes.empty());
  // The division node itself comes first in the result, ahead of its descendants.
  EXPECT_EQ(nodes[0], outer->procedure_division());
  for (const auto& node : nodes) EXPECT_NE(node.get(), outer.get());
  auto paragraphs = outer->get_nodes_in_division("PROCEDURE", "Paragraph");
  // The query also enters contained programs: one paragraph comes from the outer PROCEDURE
  // division and the second from the inner one.
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[1], inner->procedure_division()->paragraphs[0]);
  EXPECT_EQ(outer->get_statements_in_division("PROCEDURE").size(), 2u);
  // Division names are compared with their exact case, and an unknown name gives an empty result
  // rather than an error.
  EXPECT_TRUE(outer->get_nodes_in_division("procedure").empty());
}

// --- procedures and data items ------------------------------------------------------------

std::shared_ptr<CobolProgram> program_with_procedures(const std::vector<std::string>& paragraphs) {
  auto program = std::make_shared<CobolProgram>("DEMO", at(1));
  auto procedure = std::make_shared<CobolDivision>("PROCEDURE", at(2));
  for (const auto& name : paragraphs) {
    // The paragraphs stand directly in the division, outside any section, and keep the order of
    // the given names. An empty name is accepted, which the wildcard test relies on.
    procedure->add_paragraph(std::make_shared<CobolParagraph>(name, at(3)));
  }
  program->add_division(procedure);
  return program;
}

TEST(ProcedureQueries, GroupedByKind) {
  auto program = std::make_shared<CobolProgram>("DEMO", at(1));
  auto procedure = std::make_shared<CobolDivision>("PROCEDURE", at(2));
  procedure->add_paragraph(std::make_shared<CobolParagraph>("P", at(3)));
  auto s1 = std::make_shared<CobolSection>("S1", at(4));
  s1->add_paragraph(std::make_shared<CobolParagraph>("A", at(5)));
  s1->add_paragraph(std::make_shared<CobolParagraph>("B", at(6)));
  auto s2 = std::make_shared<CobolSection>("S2", at(7));
  s2->add_paragraph(std::make_shared<CobolParagraph>("C", at(8)));
  procedure->add_section(s1);
  procedure->add_section(s2);
  program->add_division(procedure);
  EXPECT_EQ(names_of(program->get_procedures()),
            (std::vector<std::string>{"S1", "S2", "P", "A", "B", "C"}));
  EXPECT_EQ(names_of(program->find_procedures("SECTION")), (std::vector<std::string>{"S1", "S2"}));
  EXPECT_EQ(names_of(program->find_procedures("PARAGRAPH")),
            (std::vector<std::string>{"P", "A", "B", "C"}));
  // An unrecognised kind does not filter at all. In lower case the word is not recognised, so all
  // six procedures come back: two sections and four paragraphs.
  EXPECT_EQ(program->find_procedures("paragraph").size(), 6u);
  EXPECT_TRUE(program_with_procedures({"P"})->find_procedures("SECTION").empty());
  EXPECT_TRUE(CobolProgram("X", at(1)).get_procedures().empty());
}

// The one resolver of procedure names: the qualifier, then a name only one
// procedure bears, then a section, then the reference's own section, else
// every paragraph of the name.
TEST(ProcedureQueries, NamesResolveInTheSectionOfTheReference) {
  auto procedure = std::make_shared<CobolDivision>("PROCEDURE", at(2));
  auto s1 = std::make_shared<CobolSection>("S1", at(3));
  auto s1_x = std::make_shared<CobolParagraph>("X", at(4));
  auto s1_only = std::make_shared<CobolParagraph>("only-here", at(5));
  s1->add_paragraph(s1_x);
  s1->add_paragraph(s1_only);
  auto s2 = std::make_shared<CobolSection>("S2", at(6));
  auto s2_a = std::make_shared<CobolParagraph>("A", at(7));
  auto s2_x = std::make_shared<CobolParagraph>("X", at(8));
  s2->add_paragraph(s2_a);
  s2->add_paragraph(s2_x);
  // This local hides the helper function of the same name. The node is placed in paragraph A of
  // S2, which makes S2 the reference's own section, so a plain X means the X in S2 although S1 has
  // one too.
  auto call = statement("PERFORM", 7);
  s2_a->add_statement(call);
  procedure->add_section(s1);
  procedure->add_section(s2);
  const ProcedureNames names(*procedure);
  using Found = std::vector<const ASTNode*>;
  EXPECT_EQ(names.resolve("X", call.get()), (Found{s2_x.get()}));
  // The reference may be a paragraph as well as a statement. only-here lies in S1, so the same
  // name now leads to the X in S1, and its case does not matter.
  EXPECT_EQ(names.resolve("x", s1_only.get()), (Found{s1_x.get()}));
  // An explicit qualifier wins over the reference's own section, and extra blanks around OF are
  // accepted.
  EXPECT_EQ(names.resolve("X  OF  S1", call.get()), (Found{s1_x.get()}));
  EXPECT_EQ(names.resolve("X IN S2", s1_x.get()), (Found{s2_x.get()}));
  // Only one paragraph bears this name, so it is found from S2 although it lies in S1.
  EXPECT_EQ(names.resolve("ONLY-HERE", call.get()), (Found{s1_only.get()}));
  EXPECT_EQ(names.resolve("S2", call.get()), (Found{s2.get()}));
  // Without a reference there is no own section to prefer, so both paragraphs are returned in
  // source order. resolve_one settles the same tie by taking the first.
  EXPECT_EQ(names.resolve("X", nullptr), (Found{s1_x.get(), s2_x.get()}));
  EXPECT_TRUE(names.resolve("NOWHERE", call.get()).empty());
  EXPECT_EQ(names.resolve_one("X", nullptr), s1_x.get());
  EXPECT_EQ(ProcedureNames::section_of(call.get()), s2.get());
}

TEST(ProcedureQueries, ShellWildcards) {
  // The list includes an empty name and names that contain pattern characters, so a bracket or
  // star can be checked both as a wildcard and as plain text.
  const std::vector<std::string> all = {"INIT-FILES", "INIT-VARS", "MAIN-INIT", "X",    "",
                                        "N2",         "[A",        "A*B",       "Z-END"};
  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  };
  // The empty name is in every expected list, because a procedure without a name passes whatever
  // the pattern. Matching is case-sensitive, so init-* finds nothing else. [!A-M]* drops names
  // that start with A to M, such as INIT-VARS and MAIN-INIT, and keeps N2. An unclosed bracket, as
  // in [A, is plain text; [*] means a real star; and a closing bracket placed first in a set, as
  // in []N]2, belongs to the set.
  const Case cases[] = {
      {"INIT-*", {"INIT-FILES", "INIT-VARS", ""}},
      {"init-*", {""}},
      {"?", {"X", ""}},
      {"[!A-M]*", {"X", "", "N2", "[A", "Z-END"}},
      {"", {""}},
      {"*", all},
      {"[A", {"", "[A"}},
      {"A[*]B", {"", "A*B"}},
      {"*-*S", {"INIT-FILES", "INIT-VARS", ""}},
      {"[]N]2", {"", "N2"}},
  };
  auto program = program_with_procedures(all);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(names_of(program->find_procedures(std::nullopt, std::string(c.pattern))), c.expected);
  }
}

TEST(DataItemQueries, EntriesThenDescendants) {
  auto program = std::make_shared<CobolProgram>("DEMO", at(1));
  auto data = std::make_shared<CobolDivision>("DATA", at(2));
  auto a = item("A", 1);
  auto a1 = item("A1", 5);
  auto a11 = item("A11", 10);
  auto a2 = item("A2", 5);
  auto b = item("B", 1);
  auto b1 = item("B1", 5);
  a1->add_child(a11);
  a->add_child(a1);
  a->add_child(a2);
  b->add_child(b1);
  // The condition name is a child of A like the others, yet it appears in none of the results
  // below: these queries return data items only.
  a->add_child(std::make_shared<ConditionNameItem>("A-ON", at(9)));
  data->add_data_item(a);
  data->add_data_item(b);
  program->add_division(data);

  // All top entries come first, then the descendants of each in depth-first order. A and B are
  // followed by A1, A11 and A2 from A, then B1 from B, so this is not the order of declaration.
  EXPECT_EQ(
      ids(program->get_field_model()),
      (std::vector<const ASTNode*>{a.get(), b.get(), a1.get(), a11.get(), a2.get(), b1.get()}));
  EXPECT_EQ(ids(program->find_field_model(std::nullopt, 1)),
            (std::vector<const ASTNode*>{a.get(), b.get()}));
  // Both filters must hold. A* alone fits A, A1, A11 and A2, and level 5 then leaves A1 and A2.
  EXPECT_EQ(ids(program->find_field_model(std::string("A*"), 5)),
            (std::vector<const ASTNode*>{a1.get(), a2.get()}));
  EXPECT_TRUE(CobolProgram("X", at(1)).get_field_model().empty());
}

TEST(DeadCodeHook, RunsTheRegisteredAnalysisEachCall) {
  CobolProgram program("DEMO", at(1));
  // The analysis is registered for the class, not for one program, so a registration made
  // elsewhere in the process would prevent the throw expected next.
  CobolProgram::set_unreached_analysis(nullptr);
  EXPECT_THROW(program.find_unreached(), korvane::Error);
  int calls = 0;
  const CobolProgram* seen = nullptr;
  CobolProgram::set_unreached_analysis([&](const CobolProgram& p) {
    ++calls;
    seen = &p;
    return std::shared_ptr<analysis::DeadCodeReport>();
  });
  program.find_unreached();
  program.find_unreached();
  // Two calls run the analysis twice: its result is not cached, unlike the statement list.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, &program);
  // The lambda refers to calls and seen, which end with this test. If it stayed registered, a
  // later find_unreached would write to variables that no longer exist.
  CobolProgram::set_unreached_analysis(nullptr);
}

// --- embedded blocks, ENTRY and IMS -----------------------------------------------------------

TEST(EmbeddedBlocks, EmptyProgramHasNone) {
  CobolProgram program("DEMO", at(1));
  EXPECT_FALSE(program.has_sql());
  EXPECT_FALSE(program.has_cics());
  EXPECT_FALSE(program.has_ims());
  EXPECT_TRUE(program.get_sql_nodes().empty());
  EXPECT_TRUE(program.get_cics_statements().empty());
  EXPECT_TRUE(program.get_ims_statements().empty());
  EXPECT_TRUE(program.get_entry_statements().empty());
}

TEST(EmbeddedBlocks, SqlNodesOfEveryKindAndExactStatementTypes) {
  auto plain = std::make_shared<ExecSQLStatement>(at(2));
  auto cursor = std::make_shared<DeclareCursorStatement>(at(3));
  // Plain statements count as SQL only under the exact type EXEC-SQL. These two near spellings
  // stay out of the result, and on their own they do not make an SQL program.
  auto lower = statement("exec-sql");
  auto underscore = statement("EXEC_SQL");
  auto if_node = std::make_shared<IfStatement>(at(4));
  if_node->add_then_statement(plain);
  auto inner_sql = statement("EXEC-SQL");
  auto outer = program_with_statements({if_node, lower, underscore, cursor});
  outer->add_contained_program(program_with_statements({inner_sql}));
  EXPECT_TRUE(outer->has_sql());
  // The result follows the tree: first the block inside the IF, then the cursor at the end of the
  // outer program, then the statement of the contained program.
  EXPECT_EQ(ids(outer->get_sql_nodes()),
            (std::vector<const ASTNode*>{plain.get(), cursor.get(), inner_sql.get()}));

  // A specialised SQL node alone still makes an SQL program.
  EXPECT_TRUE(program_with_statements({std::make_shared<FetchStatement>(at(5))})->has_sql());
  EXPECT_FALSE(program_with_statements({lower, underscore})->has_sql());

  auto first = outer->get_sql_nodes();
  // The caller's vector is its own, so emptying it leaves the program's answer at three nodes.
  first.clear();
  EXPECT_EQ(outer->get_sql_nodes().size(), 3u);
}

TEST(EmbeddedBlocks, CicsAndImsBlockNodesAndStatements) {
  // The two forms are spelled differently: a block node has an underscore in its type and a
  // statement has a hyphen. The CICS query gathers both, in tree order.
  auto cics_node = std::make_shared<BlockNode>("EXEC_CICS", at(2));
  auto cics_statement = statement("EXEC-CICS");
  auto perform = std::make_shared<PerformStatement>(at(3));
  perform->add_inline_statement(cics_statement);
  auto program = program_with_statements({cics_node, perform});
  EXPECT_TRUE(program->has_cics());
  EXPECT_EQ(ids(program->get_cics_statements()),
            (std::vector<const ASTNode*>{cics_node.get(), cics_statement.get()}));
  EXPECT_FALSE(program->has_ims());
  // Block nodes are no statements.
  EXPECT_EQ(program->get_all_statements().size(), 2u);

  auto ims_node = std::make_shared<BlockNode>("EXEC_IMS", at(2));
  auto ims = program_with_statements({ims_node, statement("EXEC-IMS")});
  EXPECT_TRUE(ims->has_ims());
  EXPECT_EQ(ims->get_ims_statements().size(), 2u);
  EXPECT_FALSE(ims->has_cics());
}

TEST(ImsInterface, DlitcblEntryPrograms) {
  struct Case {
    std::vector<std::optional<std::string>> entries;
    bool dlitcbl;
  };
  // One matching ENTRY among several is enough, and case is ignored. Otherwise the whole name must
  // agree: a longer name or a leading blank fails. An ENTRY without a name and a program without
  // any ENTRY are both plain negatives.
  const Case cases[] = {
      {{std::string("DLITCBL")}, true},
      {{std::string("OTHER"), std::string("dlitcbl")}, true},
      {{std::string("DLITCBLX")}, false},
      {{std::string(" DLITCBL")}, false},
      {{std::nullopt}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::vector<NodePtr> nodes;
    for (const auto& name : c.entries) nodes.push_back(entry(name));
    auto program = program_with_statements(nodes);
    EXPECT_EQ(program->is_ims_dlitcbl_program(), c.dlitcbl);
    // These programs contain nothing but ENTRY statements, so a true answer here can only come
    // from the DLITCBL name.
    EXPECT_EQ(program->has_ims(), c.dlitcbl);
    EXPECT_EQ(program->get_entry_statements().size(), c.entries.size());
  }
}

TEST(ImsInterface, DliCallsNameTheInterfaceProgram) {
  struct Case {
    const char* name;
    std::shared_ptr<CallStatement> node;
    bool dli;
  };
  auto dynamic_with_value = call("WS-DLI", true, {"WS-PCB"});
  // A possible value does not count for the IMS query: the name in the CALL is WS-DLI, so this
  // case is expected to be false. The Language Environment query further down does take possible
  // values into account.
  dynamic_with_value->set_possible_values({"CBLTDLI"});
  // The called name must match as a whole once its quotes are removed, in either case, so XCBLTDLI
  // fails. Arguments are not searched, so an interface name inside a USING parameter has no
  // effect.
  const Case cases[] = {
      {"quoted", call("'CBLTDLI'", false, {"GU", "PCB", "IO-AREA"}), true},
      {"unquoted", call("CBLTDLI"), true},
      {"lower case", call("cbltdli"), true},
      {"AIB", call("AIBTDLI"), true},
      {"CEE", call("\"CEETDLI\""), true},
      {"argument names the interface", call("MYPROG", false, {"WS-CBLTDLI-AREA"}), false},
      {"prefix", call("XCBLTDLI"), false},
      {"dynamic with possible value", dynamic_with_value, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = program_with_statements({c.node});
    EXPECT_EQ(program->uses_ims_interface(), c.dli);
    // A DL/I CALL makes an IMS program without ENTRY 'DLITCBL'.
    EXPECT_EQ(program->has_ims(), c.dli);
    EXPECT_EQ(program->get_ims_interface_calls().size(), c.dli ? 1u : 0u);
  }

  // The name occurs both as the target and within an argument, and the CALL is nested in an IF. It
  // must still be reported exactly once.
  auto nested = call("CBLTDLI", false, {"CBLTDLI-FUNC"});
  auto if_node = std::make_shared<IfStatement>(at(2));
  if_node->add_then_statement(nested);
  auto program = program_with_statements({if_node});
  EXPECT_EQ(ids(program->get_ims_interface_calls()), (std::vector<const ASTNode*>{nested.get()}));
}

// --- Language Environment and intrinsic functions ----------------------------------------------

TEST(LanguageEnvironment, CeeServiceCalls) {
  struct Case {
    const char* name;
    std::shared_ptr<CallStatement> node;
    bool listed;
  };
  auto after_tracker = call("WS-SERVICE", true);
  // One service among the possible values is enough, even when it is not the first. Without such
  // values the data name WS-SERVICE says nothing about the target, and the call is not listed.
  after_tracker->set_possible_values({"MYPROG", "CEEDATE"});
  auto other_values = call("WS-SERVICE", true);
  other_values->set_possible_values({"MYPROG"});
  auto both = call("CEE-SERVICE-NAME", true);
  both->set_possible_values({"CEEDATE"});
  // The test is on the prefix CEE, so the three letters alone pass and XCEEDATE does not. Quotes
  // are ignored, but a leading blank is not trimmed. The last case has CEE at the start of both
  // its data name and its value, and is still listed once.
  const Case cases[] = {
      {"quoted", call("'CEEDATE'", false, {"WS-LILIAN"}), true},
      {"unquoted", call("CEEDATE"), true},
      {"lower case", call("ceedate"), true},
      {"exactly CEE", call("CEE"), true},
      {"leading blank", call(" CEEDATE"), false},
      {"CEE later", call("XCEEDATE"), false},
      {"dynamic before the tracker", call("WS-SERVICE", true), false},
      {"dynamic after the tracker", after_tracker, true},
      {"dynamic with other values", other_values, false},
      {"data name begins with CEE", both, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = program_with_statements({c.node});
    EXPECT_EQ(program->get_le_callable_service_calls().size(), c.listed ? 1u : 0u);
    EXPECT_EQ(program->uses_language_environment(), c.listed);
  }
  EXPECT_FALSE(program_with_statements({statement("MOVE")})->uses_language_environment());
}

// Any operand text can be tried through the source. The fixed target contains no function
// reference, so whatever the query finds comes from that text.
std::shared_ptr<MoveStatement> move_from(const std::string& source) {
  auto node = std::make_shared<MoveStatement>(at(1));
  node->set_source(source);
  node->add_target("WS-OUT");
  return node;
}

TEST(IntrinsicFunctions, NamesAfterTheWordFunction) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  // Names are reported in upper case, and one text may yield several. Blanks or a tab may separate
  // the word from the name, but there must be a gap. In WS-FUNCTION CURRENT-DATE the word is the
  // tail of a longer data name, so nothing is found. A name that starts with a digit or a hyphen
  // is not accepted.
  const Case cases[] = {
      {"FUNCTION UPPER-CASE(WS-NAME)", {"UPPER-CASE"}},
      {"function upper-case(ws-name)", {"UPPER-CASE"}},
      {"FUNCTION  MAX(A B) + FUNCTION\tMIN(C D)", {"MAX", "MIN"}},
      {"FUNCTIONCURRENT-DATE", {}},  // FUNCTION must be a word of its own
      {"WS-FUNCTIONAL-AREA", {}},
      {"WS-FUNCTION CURRENT-DATE", {}},
      {"FUNCTION 9X", {}},
      {"FUNCTION -X", {}},
      {"'FUNCTION LENGTH'", {}},  // a literal calls nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto program = program_with_statements({move_from(c.text)});
    EXPECT_EQ(program->get_intrinsic_function_usages(), c.names);
    EXPECT_EQ(program->uses_intrinsic_functions(), !c.names.empty());
  }
}

// Every field the read/write query reads counts, in its order: the
// expression text or tree, the receiving fields, an IF's condition, the
// DISPLAY items; a text repeated in two fields counts once.
TEST(IntrinsicFunctions, EveryFieldOfEveryStatementInOrder) {
  auto compute = std::make_shared<ComputeStatement>(at(2));
  compute->add_target("WS-X");
  // The same function is called twice within one text, and both calls are reported.
  compute->set_expression(std::string("FUNCTION MAX(A B) + FUNCTION MAX(C D)"));
  auto by_node = std::make_shared<ComputeStatement>(at(3));
  // The function sits in the subscript of a receiving field. It is reported after SQRT although
  // the target is set first, because the expression is read before the targets.
  by_node->add_target("WS-T ( FUNCTION ORD-MAX ( A B ) )");
  auto expression =
      std::make_shared<statements::CobolExpression>(statements::ExpressionType::ARITHMETIC, at(3));
  expression->operands.push_back("FUNCTION SQRT(A)");
  by_node->set_expression(ComputeStatement::Expression(expression));
  auto same_text = std::make_shared<ComputeStatement>(at(4));
  same_text->add_target("WS-Y");
  same_text->set_expression(std::string("FUNCTION RANDOM"));
  auto if_node = std::make_shared<IfStatement>(at(5));
  auto condition =
      std::make_shared<statements::CobolExpression>(statements::ExpressionType::CONDITION, at(5));
  condition->operands.push_back("FUNCTION LENGTH ( A ) > 1");
  if_node->set_condition(condition);
  auto display = std::make_shared<DisplayStatement>(at(6));
  display->add_display_item("FUNCTION CURRENT-DATE");
  auto program =
      program_with_statements({compute, by_node, same_text, if_node, display, move_from("A")});
  // The list follows the statements and, within each, the order in which its fields are read.
  // Repeats are kept, so MAX appears twice, and the final MOVE from A adds nothing.
  EXPECT_EQ(program->get_intrinsic_function_usages(),
            (std::vector<std::string>{"MAX", "MAX", "SQRT", "ORD-MAX", "RANDOM", "LENGTH",
                                      "CURRENT-DATE"}));
  EXPECT_TRUE(
      program_with_statements({statement("MOVE")})->get_intrinsic_function_usages().empty());
}

// Every line of the corpus as an operand text: real FUNCTION references are
// found, and data names that merely contain the word (CCARD-FUNCTION, a
// comment's "malfunction") give nothing.
TEST(IntrinsicFunctions, CorpusLines) {
  KORVANE_REQUIRE_CORPUS();
  std::vector<NodePtr> nodes;
  for (const auto& file :
       std::filesystem::recursive_directory_iterator(korvane::testing::corpus_dir())) {
    const auto ext = file.path().extension();
    // The extension is compared with its exact case, so files ending in .CBL or .CPY are passed
    // over.
    if (!file.is_regular_file() || (ext != ".cbl" && ext != ".cpy")) continue;
    std::istringstream in(korvane::testing::read_file(file.path()));
    for (std::string line; std::getline(in, line);) {
      // In fixed-format COBOL the first 7 columns hold the sequence number and the indicator, and
      // the text runs from column 8 to 72, which is 65 characters from offset 7. The length check
      // matters because substr throws when the offset lies beyond the end of the line. Dropping
      // the indicator also means that comment lines are read as operand text.
      if (line.size() > 7) nodes.push_back(move_from(line.substr(7, 65)));
    }
  }
  // Stops here if no line was collected, since the checks on an empty list of names would say
  // nothing about the corpus.
  ASSERT_FALSE(nodes.empty());
  auto names = program_with_statements(nodes)->get_intrinsic_function_usages();
  auto has = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const char* expected : {"TRIM", "UPPER-CASE", "CURRENT-DATE", "NUMVAL-C", "LENGTH"}) {
    EXPECT_TRUE(has(expected)) << expected;
  }
  // A data name ending in FUNCTION is normally followed by PIC in its declaration. If the word
  // were matched inside longer names, PIC would be reported as a function.
  EXPECT_FALSE(has("PIC"));
}

}  // namespace
}  // namespace korvane::models
