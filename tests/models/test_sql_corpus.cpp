// Every EXEC SQL block of the shared corpus through parse_exec_sql: the
// kinds, tables and host variables found must be true to the source.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/models/sql_nodes.hpp"
#include "test_paths.hpp"

namespace korvane::models {
namespace {

namespace fs = std::filesystem;

// One embedded statement and where it stands: `file` is the bare file name, the key of the
// expected tables below, and `line` is the source line that holds EXEC SQL.
struct Block {
  std::string file;
  int line = 0;
  std::string text;
};

// Works byte for byte and keeps the length, so an offset found in the upper-case copy also fits
// the original. The cast to unsigned char is needed because toupper is undefined for negative char
// values.
std::string upper_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The text between EXEC SQL and END-EXEC of every block of a fixed-format
// source: program area (columns 8-72) only, comment lines left out.
std::vector<Block> sql_blocks(const fs::path& path) {
  std::istringstream in(testing::read_file(path));
  std::string area;
  std::vector<int> line_of;  // source line of each byte of `area`
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Index 6 is column 7, the indicator column. The counter has already moved on, so skipped
    // lines still count in the line numbers.
    if (line.size() > 6 && (line[6] == '*' || line[6] == '/')) continue;
    // 65 characters from index 7 are columns 8 to 72. The length test matters because substr
    // throws when the start lies past the end of a short line.
    std::string text = line.size() > 7 ? line.substr(7, 65) : "";
    area += text + "\n";
    // Gives each byte just added, the line break included, this line's number: after a first line
    // with 10 characters of program text, entries 0 to 10 hold 1.
    line_of.resize(area.size(), number);
  }
  std::vector<Block> blocks;
  // Keywords are searched in the upper-case copy, but the block is cut from `area`, so names keep
  // their case.
  const std::string up = upper_ascii(area);
  std::size_t pos = 0;
  while ((pos = up.find("EXEC SQL", pos)) != std::string::npos) {
    const std::size_t start = pos + 8;
    const std::size_t end = up.find("END-EXEC", start);
    // An open block ends the search; the blocks found before it are kept.
    if (end == std::string::npos) break;
    blocks.push_back({path.filename().string(), line_of[pos], area.substr(start, end - start)});
    pos = end + 8;
  }
  return blocks;
}

// Host variables of a block read independently of the scanner: a colon and
// a letter outside quoted literals start a name of letters, digits, '_', '-'.
std::set<std::string> colon_names(const std::string& text) {
  std::set<std::string> names;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      // A doubled quote inside a literal closes it here and opens it again on the next character,
      // so the rest stays quoted.
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ':' && i + 1 < text.size() &&
               std::isalpha(static_cast<unsigned char>(text[i + 1]))) {
      std::size_t j = i + 1;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) ||
                                 text[j] == '_' || text[j] == '-')) {
        ++j;
      }
      // No need to move i past the name: it holds no colon and no quote, so reading it again finds
      // nothing new.
      names.insert(text.substr(i + 1, j - i - 1));
    }
  }
  return names;
}

TEST(SqlCorpus, TablesAndHostVariablesAreTrueToTheSource) {
  KORVANE_REQUIRE_CORPUS();
  // The tables each source names, read off the corpus by hand.
  const std::map<std::string, std::set<std::string>> expected_tables = {
      {"COPAUS2C.cbl", {"CARDDEMO.AUTHFRDS"}},
      {"COTRTUPC.cbl", {"CARDDEMO.TRANSACTION_TYPE"}},
      {"COBTUPDT.cbl", {"CARDDEMO.TRANSACTION_TYPE"}},
      {"COTRTLIC.cbl", {"CARDDEMO.TRANSACTION_TYPE"}},
      {"CSDB2RPY.cpy", {"SYSIBM.SYSDUMMY1"}},
  };
  std::vector<Block> blocks;
  for (const auto& entry : fs::recursive_directory_iterator(testing::corpus_dir())) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = upper_ascii(entry.path().extension().string());
    if (ext != ".CBL" && ext != ".CPY") continue;
    auto found = sql_blocks(entry.path());
    blocks.insert(blocks.end(), found.begin(), found.end());
  }
  ASSERT_FALSE(blocks.empty());

  std::map<std::string, std::set<std::string>> tables_seen;
  for (const auto& block : blocks) {
    SCOPED_TRACE(block.file + ":" + std::to_string(block.line));
    auto node = parse_exec_sql(block.text, SourceLocation(block.line, 8));
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->sql_type(), "UNKNOWN") << block.text;
    const std::string kind = node->sql_type();
    if (kind == "SELECT" || kind == "INSERT" || kind == "UPDATE" || kind == "DELETE" ||
        kind == "DECLARE CURSOR") {
      // Each of these statements in the corpus must yield exactly one table; a join or a subquery
      // over a second table added there would fail this count.
      EXPECT_EQ(node->tables.size(), 1u) << block.text;
    } else {
      EXPECT_TRUE(node->tables.empty()) << block.text;
    }
    for (const auto& t : node->tables) tables_seen[block.file].insert(t);

    const auto expected_hosts = colon_names(block.text);
    const std::set<std::string> hosts(node->host_variables.begin(), node->host_variables.end());
    EXPECT_EQ(hosts, expected_hosts);
    // The set hides repeats; equal sizes prove that the node lists each host variable once.
    EXPECT_EQ(hosts.size(), node->host_variables.size());
    for (const auto& into : node->into_variables) EXPECT_TRUE(expected_hosts.count(into)) << into;
  }
  // The loop below walks only the files seen, so this count is what notices an expected file that
  // yielded no table.
  EXPECT_EQ(tables_seen.size(), expected_tables.size());
  for (const auto& [file, tables] : tables_seen) {
    auto it = expected_tables.find(file);
    ASSERT_NE(it, expected_tables.end()) << file;
    EXPECT_EQ(tables, it->second) << file;
  }
}

TEST(SqlCorpus, CutBlocksNeverBreakTheAnalysis) {
  KORVANE_REQUIRE_CORPUS();
  // Blocks cut anywhere leave literals, comments and parentheses open.
  const fs::path path = testing::corpus_dir() / "app-transaction-type-db2" / "cbl" / "COTRTLIC.cbl";
  if (!fs::exists(path)) GTEST_SKIP() << "COTRTLIC.cbl absent";
  for (const auto& block : sql_blocks(path)) {
    // A cut equal to the length is legal: substr then returns an empty rest. A cut of 0 pairs an
    // empty head with the whole block.
    for (std::size_t cut = 0; cut <= block.text.size(); cut += 5) {
      const std::string text = block.text.substr(0, cut);
      auto node = parse_exec_sql(text, SourceLocation(block.line, 8));
      ASSERT_NE(node, nullptr);
      EXPECT_NO_THROW(node->to_dict());
      EXPECT_NO_THROW(parse_exec_sql(block.text.substr(cut), std::nullopt));
    }
  }
}

TEST(SqlCorpus, CursorDeclarationsAndFetchesOfTheTypeList) {
  KORVANE_REQUIRE_CORPUS();
  const fs::path path = testing::corpus_dir() / "app-transaction-type-db2" / "cbl" / "COTRTLIC.cbl";
  if (!fs::exists(path)) GTEST_SKIP() << "COTRTLIC.cbl absent";
  std::vector<std::shared_ptr<ExecSQLStatement>> nodes;
  for (const auto& block : sql_blocks(path)) {
    nodes.push_back(parse_exec_sql(block.text, SourceLocation(block.line, 8)));
  }
  std::vector<std::string> cursors;
  for (const auto& n : nodes) {
    if (auto dc = std::dynamic_pointer_cast<DeclareCursorStatement>(n)) {
      cursors.push_back(dc->cursor_name.value_or("?"));
      EXPECT_EQ(dc->tables, std::vector<std::string>{"CARDDEMO.TRANSACTION_TYPE"});
      // The cursor's columns stay inside select_statement; select_columns is expected empty for a
      // declaration.
      EXPECT_EQ(dc->select_columns, std::vector<std::string>{});
      ASSERT_TRUE(dc->select_statement.has_value());
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(dc->select_statement->rfind("SELECT TR_TYPE", 0), 0u);
      EXPECT_TRUE(dc->where_present);
    } else if (auto f = std::dynamic_pointer_cast<FetchStatement>(n)) {
      EXPECT_EQ(f->into_variables, (std::vector<std::string>{"DCL-TR-TYPE", "DCL-TR-DESCRIPTION"}));
      EXPECT_EQ(f->fetch_direction, "NEXT");
      EXPECT_EQ(f->get_structured_output().cursor,
                "FETCH :DCL-TR-TYPE,DCL-TR-DESCRIPTION FROM " + f->cursor_name.value_or("?"));
    }
  }
  // Source order counts here, since the names are gathered block by block.
  EXPECT_EQ(cursors, (std::vector<std::string>{"C-TR-TYPE-FORWARD", "C-TR-TYPE-BACKWARD"}));
}

}  // namespace
}  // namespace korvane::models
