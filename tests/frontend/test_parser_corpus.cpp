// Every program of the shared corpus parses: no crash, no hang, a program,
// and no warning besides statements whose parsers come later.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"
#include "test_paths.hpp"

namespace korvane::frontend {
namespace {

TEST(ParserCorpus, EveryProgramParses) {
  KORVANE_REQUIRE_CORPUS();
  int programs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::corpus_dir())) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cbl" && ext != ".CBL")) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const frontend::ParseResult r =
        frontend::parse_cobol(testing::read_file(entry.path()), entry.path().filename().string());
    ASSERT_TRUE(r.ast);
    EXPECT_FALSE(r.ast->program_name.empty());
    EXPECT_TRUE(r.ast->identification_division());
    EXPECT_TRUE(r.ast->procedure_division());
    for (const ParseError& e : r.errors) ADD_FAILURE() << "error: " << e.text();
    for (const std::string& w : r.warnings) {
      // Verbs whose statement parsers have not landed, the tokens the
      // statement recovery passes over after them, and COPY statements that
      // nothing expands in a plain parse.
      if (w.rfind("Unsupported statement", 0) == 0) continue;
      if (w.rfind("Unparsed tokens starting at '", 0) == 0) continue;
      if (w.rfind("Unexpected token 'COPY'", 0) == 0) continue;
      if (w.rfind("COPY ", 0) == 0 &&
          w.ends_with(" was not expanded; its content is omitted from the parsed program"))
        continue;
      ADD_FAILURE() << "warning: " << w;
    }
    ++programs;
  }
  EXPECT_GT(programs, 0);
}

// The program form streamed as text and the one built as a Json tree come
// from the same writer: the text must be the tree's dumps() at each indent
// and with either option off (a key written twice would show here).
TEST(ParserCorpus, StreamedProgramFormIsTheTreeForm) {
  KORVANE_REQUIRE_CORPUS();
  int programs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::corpus_dir())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cbl") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const frontend::ParseResult r =
        frontend::parse_cobol(testing::read_file(entry.path()), entry.path().filename().string());
    ASSERT_TRUE(r.ast);
    for (const models::SerializationConfig config :
         {models::SerializationConfig{}, models::SerializationConfig{false, false}}) {
      const Json tree = r.ast->to_dict(config);
      for (int indent : {-1, 2}) {
        EXPECT_EQ(r.ast->to_json_text(config, indent), support::dumps(tree, indent));
      }
    }
    ++programs;
  }
  EXPECT_GT(programs, 0);
}

}  // namespace
}  // namespace korvane::frontend
