// SORT, MERGE and INVOKE nodes.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "statement_form_checks.hpp"

namespace korvane::models::statements {
namespace {

using korvane::testing::line;
using korvane::testing::own_part;

using Strings = std::vector<std::string>;

// Only the line number varies, so every location these nodes serialise carries column 12.
SourceLocation at(int line_no) { return SourceLocation(line_no, 12); }

// Pins the exact JSON text, including key order and how an unset field shows: null for a single
// name, [] for a list, false for a flag. SORT is compared whole, MERGE only by its own fields, so
// its statement type needs a separate check.
TEST(SortMergeNodes, FreshForms) {
  SortStatement sort(at(3));
  EXPECT_EQ(sort.class_name(), "SortStatement");
  EXPECT_EQ(line(sort.to_dict()),
            R"({"node_type": "Statement", "statement_type": "SORT", )"
            R"("location": {"line": 3, "column": 12}, "operands": [], "metadata": {}, )"
            R"("file_name": null, "keys": [], "duplicates_in_order": false, )"
            R"("collating_sequence": null, "using_files": [], "giving_files": [], )"
            R"("input_procedure": null, "input_procedure_thru": null, )"
            R"("output_procedure": null, "output_procedure_thru": null})");

  // The MERGE form has no duplicates_in_order and no input procedure keys, which SORT does have.
  MergeStatement merge(at(4));
  EXPECT_EQ(merge.class_name(), "MergeStatement");
  EXPECT_EQ(line(own_part(merge.to_dict())),
            R"({"file_name": null, "keys": [], "collating_sequence": null, )"
            R"("using_files": [], "giving_files": [], )"
            R"("output_procedure": null, "output_procedure_thru": null})");
  EXPECT_EQ(merge.to_dict().at("statement_type"), "MERGE");

  // The analyses tell the two apart by class.
  std::shared_ptr<ASTNode> as_node = std::make_shared<MergeStatement>(at(1));
  // The cast would succeed if MergeStatement derived from SortStatement, so the two must stay
  // unrelated by inheritance, in both directions.
  EXPECT_EQ(std::dynamic_pointer_cast<SortStatement>(as_node), nullptr);
  as_node = std::make_shared<SortStatement>(at(1));
  EXPECT_EQ(std::dynamic_pointer_cast<MergeStatement>(as_node), nullptr);
}

// Each setter has two effects: it fills its own field and offers the name to the shared operand
// list, which drops repeats and empty texts.
TEST(SortMergeNodes, SettersFillFieldsAndOperands) {
  SortStatement sort(at(1));
  sort.set_file_name("SORT-FILE");
  sort.add_key("K1", "ASCENDING");
  sort.add_key("K2", "DESCENDING");
  sort.add_using_file("IN-1");
  sort.add_using_file("IN-1");
  sort.add_giving_file("");
  sort.set_input_procedure("P-IN", "P-IN-EXIT");
  sort.set_output_procedure("P-OUT");
  // These two are plain fields written directly, so neither adds an operand; EBCDIC-SEQ is missing
  // from the list expected below.
  sort.duplicates_in_order = true;
  sort.collating_sequence = "EBCDIC-SEQ";

  EXPECT_EQ(sort.input_procedure, "P-IN");
  EXPECT_EQ(sort.input_procedure_thru, "P-IN-EXIT");
  EXPECT_EQ(sort.output_procedure, "P-OUT");
  // Leaving out the second argument leaves THRU unset, which serialises as null.
  EXPECT_FALSE(sort.output_procedure_thru);
  // Repeats stay in the lists, each name once among the operands, and an
  // empty text is no operand.
  EXPECT_EQ(sort.using_files, (Strings{"IN-1", "IN-1"}));
  EXPECT_EQ(sort.giving_files, (Strings{""}));
  // Operands follow the order of the setter calls. Nine names were offered; the second IN-1 and
  // the empty giving file fall out, leaving seven.
  EXPECT_EQ(sort.operands,
            (Strings{"SORT-FILE", "K1", "K2", "IN-1", "P-IN", "P-IN-EXIT", "P-OUT"}));
  EXPECT_EQ(line(own_part(sort.to_dict())),
            R"({"file_name": "SORT-FILE", "keys": [{"field": "K1", "order": "ASCENDING"}, )"
            R"({"field": "K2", "order": "DESCENDING"}], "duplicates_in_order": true, )"
            R"("collating_sequence": "EBCDIC-SEQ", "using_files": ["IN-1", "IN-1"], )"
            R"("giving_files": [""], "input_procedure": "P-IN", )"
            R"("input_procedure_thru": "P-IN-EXIT", "output_procedure": "P-OUT", )"
            R"("output_procedure_thru": null})");

  // A procedure given again replaces the earlier one, THRU included.
  sort.set_input_procedure("P2");
  // P-IN-EXIT must not survive from the first call, or the node would describe a range from P2 to
  // an exit belonging to another procedure.
  EXPECT_EQ(sort.input_procedure, "P2");
  EXPECT_FALSE(sort.input_procedure_thru);

  MergeStatement merge(at(1));
  merge.set_output_procedure("M-OUT", "M-OUT-EXIT");
  EXPECT_EQ(merge.output_procedure_thru, "M-OUT-EXIT");
  EXPECT_EQ(merge.operands, (Strings{"M-OUT", "M-OUT-EXIT"}));
}

// Follows an INVOKE node from its empty form to a filled one, where the parameter list and the
// operand list treat the same names differently.
TEST(InvokeNode, FormAndOperands) {
  InvokeStatement node(at(7));
  EXPECT_EQ(node.class_name(), "InvokeStatement");
  EXPECT_EQ(line(own_part(node.to_dict())),
            R"({"object_name": null, "method_name": null, "method_is_literal": false, )"
            R"("using_parameters": [], "returning_target": null})");
  EXPECT_EQ(node.to_dict().at("statement_type"), "INVOKE");

  node.set_object_name("SELF");
  // A literal method name still counts as an operand; the flag only changes method_is_literal.
  node.set_method_name("getName", /*is_literal=*/true);
  node.add_using_parameter("WS-A");
  node.add_using_parameter("WS-A", "VALUE");
  node.add_using_parameter("", "CONTENT");
  node.set_returning_target("WS-R");
  // WS-A passed twice with different modes stays as two parameters, but gives one operand. The
  // first call names no mode and gets REFERENCE, as the JSON below shows.
  EXPECT_EQ(node.using_parameters[1], (InvokeParameter{"WS-A", "VALUE"}));
  EXPECT_EQ(node.operands, (Strings{"SELF", "getName", "WS-A", "WS-R"}));
  EXPECT_EQ(line(own_part(node.to_dict())),
            R"({"object_name": "SELF", "method_name": "getName", "method_is_literal": true, )"
            R"("using_parameters": [{"name": "WS-A", "mode": "REFERENCE"}, )"
            R"({"name": "WS-A", "mode": "VALUE"}, {"name": "", "mode": "CONTENT"}], )"
            R"("returning_target": "WS-R"})");
}

}  // namespace
}  // namespace korvane::models::statements
