// Class definitions: CLASS-ID, FACTORY, OBJECT and METHOD-ID units read as
// programs nested in one another, with or without their IDENTIFICATION
// DIVISION headers, closed by their END markers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/simple_nodes.hpp"

namespace korvane::frontend {
namespace {

using models::CobolProgram;
using models::ProgramUnit;

// "NAME(INNER ...)" for a program and the programs nested in it, then its
// siblings after blanks.
std::string tree_of(const CobolProgram& program) {
  // The recursion carries the whole layout: a class C holding FACTORY with m1 and OBJECT with m2
  // and m3, followed by a program P, gives "C(FACTORY(m1) OBJECT(m2 m3)) P".
  std::string out = program.program_name;
  // A unit with nothing nested gets no parentheses, so an empty FACTORY shows as the bare word.
  if (!program.contained_programs.empty()) {
    out += "(";
    for (std::size_t i = 0; i < program.contained_programs.size(); ++i)
      out += (i ? " " : "") + tree_of(*program.contained_programs[i]);
    out += ")";
  }
  // Siblings are added after the closing parenthesis, which is what sets a program following the
  // class apart from a unit inside it.
  for (const auto& sibling : program.sibling_programs) out += " " + tree_of(*sibling);
  return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

const std::vector<std::string> kClassHead = {
    "IDENTIFICATION DIVISION.",
    "CLASS-ID. C INHERITS B.",
    "ENVIRONMENT DIVISION.",
    "CONFIGURATION SECTION.",
    "REPOSITORY.",
    "    CLASS B IS \"java.lang.Object\"",
    "    CLASS C IS \"C\".",
};

// Works on a copy of the head, so the shared constant stays the same for each case.
std::vector<std::string> with_head(std::vector<std::string> rest) {
  std::vector<std::string> out = kClassHead;
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(ClassUnits, NestAndEndAsWritten) {
  // Both message lists are complete: an empty one means that the source must parse without any
  // such message, not that the messages go unchecked.
  const struct {
    const char* name;
    std::vector<std::string> source;
    // The expected tree matters for the faulty sources too: with END METHOD m9 closing m1, the
    // mismatch is reported but the method still ends, so the tree stays "C(OBJECT(m1))".
    const char* tree;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  } cases[] = {
      {"units without their headers; statements without a period end at END METHOD",
       with_head({"FACTORY.",
                  "PROCEDURE DIVISION.",
                  "METHOD-ID. m1.",
                  "PROCEDURE DIVISION.",
                  "    GOBACK.",
                  "END METHOD m1.",
                  "END FACTORY.",
                  "OBJECT.",
                  "DATA DIVISION.",
                  "WORKING-STORAGE SECTION.",
                  "01 X PIC 9.",
                  "PROCEDURE DIVISION.",
                  "METHOD-ID. m2.",
                  "PROCEDURE DIVISION.",
                  "    MOVE 1 TO X",
                  "END METHOD m2.",
                  "METHOD-ID. m3.",
                  "DATA DIVISION.",
                  "LINKAGE SECTION.",
                  "01 Y PIC 9.",
                  "PROCEDURE DIVISION RETURNING Y.",
                  "    MOVE X TO Y",
                  "END METHOD m3.",
                  "END OBJECT.",
                  "END CLASS C.",
                  "IDENTIFICATION DIVISION.",
                  "PROGRAM-ID. P.",
                  "PROCEDURE DIVISION.",
                  "    GOBACK.",
                  "END PROGRAM P."}),
       "C(FACTORY(m1) OBJECT(m2 m3)) P",
       {},
       {}},
      {"units with their headers; an empty FACTORY; EXIT METHOD",
       with_head({"IDENTIFICATION DIVISION.", "FACTORY.", "END FACTORY.",
                  "IDENTIFICATION DIVISION.", "OBJECT.", "PROCEDURE DIVISION.",
                  "IDENTIFICATION DIVISION.", "METHOD-ID. \"get-it\".", "AUTHOR. ME.",
                  "PROCEDURE DIVISION.", "    EXIT METHOD.", "END METHOD \"get-it\".",
                  "END OBJECT.", "END CLASS C."}),
       "C(FACTORY OBJECT(get-it))",
       {},
       {}},
      {"a class of nothing but its REPOSITORY, after a program",
       {"IDENTIFICATION DIVISION.", "PROGRAM-ID. P.", "PROCEDURE DIVISION.", "    GOBACK.",
        "END PROGRAM P.", "IDENTIFICATION DIVISION.", "CLASS-ID. C.", "ENVIRONMENT DIVISION.",
        "CONFIGURATION SECTION.", "REPOSITORY.", "    CLASS C IS \"C\".", "END CLASS C."},
       "P C",
       {},
       {}},
      {"END METHOD and END CLASS of other names",
       with_head({"OBJECT.", "PROCEDURE DIVISION.", "METHOD-ID. m1.", "PROCEDURE DIVISION.",
                  "    GOBACK.", "END METHOD m9.", "END OBJECT.", "END CLASS D."}),
       "C(OBJECT(m1))",
       {"END METHOD 'm9' does not match METHOD-ID 'm1'",
        "END CLASS 'D' does not match CLASS-ID 'C'"},
       {}},
      {"an END METHOD in a program ends nothing",
       {"IDENTIFICATION DIVISION.", "PROGRAM-ID. P.", "PROCEDURE DIVISION.", "    GOBACK.",
        "END METHOD m.", "END PROGRAM P."},
       "P",
       {},
       {"Unexpected 'END METHOD' at line 5, column 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One case expects two errors from a single parse, so the mode has to go on past the first.
    const ParseResult r = parse_cobol(join_lines(c.source), "c.cbl", DialectType::IBM_FLAVOR,
                                      ErrorRecoveryMode::COLLECT_ALL, true);
    // A tree is required even where errors are expected, and the next check dereferences it.
    ASSERT_TRUE(r.ast);
    EXPECT_EQ(tree_of(*r.ast), c.tree);
    std::vector<std::string> errors;
    for (const auto& e : r.errors) errors.push_back(e.message());
    // Compares count, order and wording. The errors are compared by message text alone, while a
    // warning is a plain string with its position in it.
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(r.warnings, c.warnings);
  }
}

// Checks what the tree's text can't show: the kind of each unit, which data is shared and how EXIT
// METHOD is stored. The method adds to N, which only the OBJECT declares.
TEST(ClassUnits, KindsDataAndExits) {
  const ParseResult r = parse_cobol(
      join_lines(with_head({"OBJECT.", "DATA DIVISION.", "WORKING-STORAGE SECTION.", "01 COUNTS.",
                            "   05 N PIC 9.", "77 M PIC 9.", "PROCEDURE DIVISION.",
                            "METHOD-ID. m1.", "DATA DIVISION.", "LOCAL-STORAGE SECTION.",
                            "01 L PIC 9.", "PROCEDURE DIVISION.", "    ADD 1 TO N",
                            "    EXIT METHOD.", "END METHOD m1.", "END OBJECT.", "END CLASS C."})),
      "c.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(r.ast);
  // Also guards the two lookups below: with this tree, both the class and the OBJECT have a first
  // nested unit.
  ASSERT_EQ(tree_of(*r.ast), "C(OBJECT(m1))");
  // These references point into the tree held by r, so r must outlive them.
  const CobolProgram& object = *r.ast->contained_programs[0];
  const CobolProgram& method = *object.contained_programs[0];
  EXPECT_EQ(r.ast->unit_kind, ProgramUnit::CLASS);
  EXPECT_EQ(object.unit_kind, ProgramUnit::OBJECT);
  EXPECT_EQ(method.unit_kind, ProgramUnit::METHOD);
  // The OBJECT's data is GLOBAL to its methods, the method's own is not.
  for (const auto& item : object.get_field_model())
    EXPECT_TRUE(models::is_global_item(*item)) << item->name;
  for (const auto& item : method.get_field_model())
    EXPECT_FALSE(models::is_global_item(*item)) << item->name;
  // Methods are INVOKEd, never CALLed, yet may always run.
  EXPECT_TRUE(method.may_be_called());
  EXPECT_EQ(r.ast->called_program("m1"), nullptr);
  const auto exits = method.find_statements("EXIT");
  // EXIT METHOD is found under the plain name "EXIT"; the count must be one before the first
  // element is read.
  ASSERT_EQ(exits.size(), 1u);
  // The cast gives null for any other statement type, hence the check before exit_type tells this
  // form of EXIT from the others.
  const auto* exit = dynamic_cast<const models::statements::ExitStatement*>(exits[0].get());
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->exit_type, models::statements::ExitType::METHOD);
}

}  // namespace
}  // namespace korvane::frontend
