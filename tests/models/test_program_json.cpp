// The program JSON form and reading it back.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "korvane/models/program.hpp"
#include "korvane/support/error.hpp"
#include "korvane/support/json.hpp"
#include "test_program_helpers.hpp"

namespace korvane::models {
namespace {

using testing::at;
using testing::item;
using testing::statement;

// Builds small programs in memory, writes them with to_dict and to_json, and reads text back with
// from_json, checking both directions. Member names are compared as ordered vectors through
// keys_of, so a changed order fails a test just as a missing member does. sample_program supplies
// the full tree for the default-option test and the round trip; the other tests use a bare program
// or literal JSON text. Reading back restores a skeleton only, so the expectations also cover what
// is dropped, such as location lengths, statements and nested programs.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// A small but complete program: all four divisions, a data item, a paragraph
// with a statement, a nested program and metadata of its own.
std::shared_ptr<CobolProgram> sample_program() {
  auto program = std::make_shared<CobolProgram>("PAYROLL", SourceLocation(1, 8, 7));
  program->add_division(std::make_shared<CobolDivision>("IDENTIFICATION", at(1)));
  program->add_division(std::make_shared<CobolDivision>("ENVIRONMENT", at(3)));
  auto data = std::make_shared<CobolDivision>("DATA", at(5));
  data->add_data_item(item("WS-TOTAL", 1, 7));
  program->add_division(data);
  program->add_division(testing::procedure_with({{"MAIN-PARA", {statement("STOP", 12)}}}));
  // INNER has one division against the outer program's four, so statistics taken from the wrong
  // program would show 4 where 1 is expected.
  auto inner = std::make_shared<CobolProgram>("INNER", at(20));
  inner->add_division(std::make_shared<CobolDivision>("IDENTIFICATION", at(20)));
  program->add_contained_program(inner);
  program->set_metadata("source_file", "PAYROLL.cbl");
  // The writer supplies parser_version itself, as 1.0.0, when a program has no such entry. This
  // value differs from that default so the tests can tell which one was written.
  program->set_metadata("parser_version", "9.9");
  return program;
}

TEST(ProgramJson, MembersAndOrderWithDefaultOptions) {
  auto program = sample_program();
  Json form = program->to_dict();
  EXPECT_EQ(keys_of(form),
            (std::vector<std::string>{"node_type", "program_name", "divisions",
                                      "contained_programs", "location", "metadata"}));
  EXPECT_EQ(form["node_type"], "Program");
  EXPECT_EQ(form["program_name"], "PAYROLL");
  EXPECT_EQ(keys_of(form["divisions"]),
            (std::vector<std::string>{"IDENTIFICATION", "ENVIRONMENT", "DATA", "PROCEDURE"}));
  EXPECT_EQ(form["divisions"]["DATA"], program->data_division()->to_dict());
  EXPECT_EQ(form["location"], (Json{{"line", 1}, {"column", 8}, {"length", 7}}));

  const Json& meta = form["metadata"];
  // Metadata is not written in insertion order. sample_program sets source_file before
  // parser_version, yet parser_version keeps the writer's second place and source_file comes after
  // created_at.
  EXPECT_EQ(keys_of(meta), (std::vector<std::string>{"statistics", "parser_version", "created_at",
                                                     "source_file", "source_locations"}));
  EXPECT_EQ(keys_of(meta["statistics"]),
            (std::vector<std::string>{"total_lines", "data_item_count", "procedure_count",
                                      "statement_count", "division_count"}));
  EXPECT_EQ(meta["statistics"]["division_count"], 4);
  EXPECT_EQ(meta["parser_version"], "9.9");  // the program's own entry, in second place
  EXPECT_EQ(meta["created_at"], "2024-01-01T00:00:00Z");
  EXPECT_EQ(meta["source_locations"], true);

  // The nested program is written with the same options and its own statistics.
  ASSERT_EQ(form["contained_programs"].size(), 1u);
  const Json& nested = form["contained_programs"][0];
  EXPECT_EQ(nested["program_name"], "INNER");
  EXPECT_EQ(nested["metadata"]["statistics"]["division_count"], 1);
  EXPECT_EQ(nested["metadata"]["parser_version"], "1.0.0");
}

TEST(ProgramJson, OptionFlagsDecideLocationAndMetadata) {
  CobolProgram bare("DEMO", at(1));
  // The first flag governs locations and the second metadata. With both off, an empty
  // contained_programs list is left out, while an empty divisions object is still written.
  EXPECT_EQ(bare.to_dict(SerializationConfig{false, false}).dump(),
            R"({"node_type":"Program","program_name":"DEMO","divisions":{}})");

  Json meta_only = bare.to_dict(SerializationConfig{false, true});
  EXPECT_FALSE(meta_only.contains("location"));
  // source_locations goes away together with the location flag, so a program without entries of
  // its own is left with the three members the writer supplies.
  EXPECT_EQ(keys_of(meta_only["metadata"]),
            (std::vector<std::string>{"statistics", "parser_version", "created_at"}));
  EXPECT_EQ(meta_only["metadata"]["parser_version"], "1.0.0");

  // Divisions always carry their location.
  auto program = std::make_shared<CobolProgram>("DEMO", at(1));
  program->add_division(std::make_shared<CobolDivision>("DATA", at(4, 8)));
  Json form = program->to_dict(SerializationConfig{false, false});
  EXPECT_EQ(form["divisions"]["DATA"]["location"], (Json{{"line", 4}, {"column", 8}}));
}

TEST(ProgramJson, TextIndent) {
  CobolProgram program("DEMO", at(1));
  const SerializationConfig plain{false, false};
  EXPECT_EQ(program.to_json(plain),
            "{\n  \"node_type\": \"Program\",\n  \"program_name\": \"DEMO\",\n"
            "  \"divisions\": {}\n}");
  std::string four = program.to_json(4);
  EXPECT_NE(four.find("\n    \"node_type\": \"Program\","), std::string::npos);
  std::string zero = program.to_json(0);
  // An indent of 0 still breaks lines and only drops the leading blanks, so the key follows the
  // newline directly. This is not the one-line form that dump() gives.
  EXPECT_NE(zero.find("\n\"node_type\": \"Program\",\n"), std::string::npos);
  EXPECT_EQ(program.to_json(), program.to_json(2));
  EXPECT_NE(program.to_json().back(), '\n');
}

TEST(ProgramJson, ReadsBackTheSkeleton) {
  auto program = sample_program();
  auto copy = CobolProgram::from_json(program->to_json());
  EXPECT_EQ(copy->program_name, "PAYROLL");
  EXPECT_EQ(copy->location, SourceLocation(1, 8));  // the length is not read
  ASSERT_EQ(copy->divisions().size(), 4u);
  EXPECT_EQ(copy->data_division()->location, SourceLocation(5, 8));
  EXPECT_TRUE(copy->data_division()->sections().empty());
  EXPECT_TRUE(copy->contained_programs.empty());
  // Reserved metadata names are the writer's own and are not taken back.
  EXPECT_EQ(copy->metadata(), (Json{{"source_file", "PAYROLL.cbl"}}));
  // Statistics are computed afresh from the restored tree.
  EXPECT_EQ(copy->get_statistics()["division_count"], 4);
  // The sample holds one STOP statement, so a count of 0 shows that the reader restores divisions
  // without their contents.
  EXPECT_EQ(copy->get_statistics()["statement_count"], 0);
}

TEST(ProgramJson, ReaderDefaultsAndDocumentOrder) {
  auto empty = CobolProgram::from_json("{}");
  EXPECT_EQ(empty->program_name, "");
  EXPECT_EQ(empty->location, SourceLocation(1, 1));
  EXPECT_TRUE(empty->divisions().empty());
  EXPECT_TRUE(empty->metadata().empty());

  auto ordered = CobolProgram::from_json(
      R"({"divisions": {"PROCEDURE": {}, "DATA": {"location": {"line": 9, "column": 8}}},
          "metadata": {"statistics": {"total_lines": 3}, "owner": [1, 2]}})");
  ASSERT_EQ(ordered->divisions().size(), 2u);
  // Divisions keep the order of the document, so PROCEDURE stays ahead of DATA here.
  EXPECT_EQ(*ordered->divisions()[0]->division_name(), "PROCEDURE");
  EXPECT_EQ(ordered->divisions()[0]->location, SourceLocation(1, 1));
  EXPECT_EQ(ordered->divisions()[1]->location, SourceLocation(9, 8));
  EXPECT_EQ(ordered->metadata(), (Json{{"owner", {1, 2}}}));
  // Coordinates beyond the int range saturate instead of wrapping.
  auto far =
      CobolProgram::from_json(R"({"location": {"line": 99999999999, "column": -99999999999}})");
  EXPECT_EQ(far->location, SourceLocation(INT_MAX, INT_MIN));

  const Json& stats = ordered->get_statistics();
  EXPECT_EQ(stats["division_count"], 2);
  // The document claims 3 lines, but that entry is ignored. The fresh count is 9, which matches
  // the highest line in the restored tree, that of DATA.
  EXPECT_EQ(stats["total_lines"], 9);
}

TEST(ProgramJson, ReaderRejectsMalformedDocuments) {
  // A location must carry both line and column when it is present, on the program and on a
  // division alike. A null member does not pass for an absent one, and a wrong JSON type is an
  // error rather than a reason to use the default.
  const char* bad[] = {
      "not json",
      "[1, 2]",
      R"({"divisions": []})",
      R"({"divisions": null})",
      R"({"divisions": {"DATA": 3}})",
      R"({"metadata": "x"})",
      R"({"location": null})",
      R"({"location": {"line": 3}})",
      R"({"divisions": {"DATA": {"location": {"column": 3}}}})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(CobolProgram::from_json(text), korvane::Error);
  }
}

}  // namespace
}  // namespace korvane::models
