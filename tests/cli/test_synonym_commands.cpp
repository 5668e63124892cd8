// The same program written with each name of a USAGE, figurative constant
// or clause keyword (COMP-3 / PACKED-DECIMAL / COMPUTATIONAL-3, ZERO /
// ZEROS / ZEROES, THRU / THROUGH, PIC / PICTURE, ...), in any letter case,
// gets the same answers from every command that reads those words.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/support/text.hpp"
#include "run_korvane.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

struct SynonymGroup {
  const char* placeholder;         // @NAME@ in the template
  std::vector<std::string> words;  // the first is the form the baseline uses
};

const std::vector<SynonymGroup>& synonym_groups() {
  static const std::vector<SynonymGroup> groups = {
      {"PIC", {"PIC", "PICTURE", "pic", "Picture"}},
      {"PACKED",
       {"COMP-3", "PACKED-DECIMAL", "COMPUTATIONAL-3", "comp-3", "packed-decimal",
        "Computational-3"}},
      {"BINARY",
       {"COMP", "BINARY", "COMPUTATIONAL", "COMP-4", "COMPUTATIONAL-4", "COMP-5", "COMPUTATIONAL-5",
        "comp", "binary", "Comp-5"}},
      {"COMP1", {"COMP-1", "COMPUTATIONAL-1", "comp-1"}},
      {"COMP2", {"COMP-2", "COMPUTATIONAL-2", "comp-2"}},
      {"SYNC", {"SYNC", "SYNCHRONIZED", "sync", "synchronized"}},
      {"JUST", {"JUST", "JUSTIFIED", "just", "justified RIGHT"}},
      {"THRU", {"THRU", "THROUGH", "thru", "through"}},
      {"SPACE", {"SPACE", "SPACES", "spaces", "Space"}},
      {"ZERO", {"ZERO", "ZEROS", "ZEROES", "zeros", "zeroes", "Zero"}},
      {"HIGH", {"HIGH-VALUE", "HIGH-VALUES", "high-values"}},
      {"LOW", {"LOW-VALUE", "LOW-VALUES", "low-values"}},
      {"QUOTE", {"QUOTE", "QUOTES", "quotes"}},
      {"NULL", {"NULL", "NULLS", "nulls"}},
  };
  return groups;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Variant k writes the k-th word of every group (round the group when it is
// shorter): variants 1..9 between them use every word of every group.
std::map<std::string, std::string> variant_choice(std::size_t k) {
  std::map<std::string, std::string> choice;
  for (const SynonymGroup& g : synonym_groups())
    choice[g.placeholder] = g.words[k % g.words.size()];
  return choice;
}

std::string fill_template(const std::string& tmpl, const std::map<std::string, std::string>& c) {
  std::string out = tmpl;
  for (const auto& [name, word] : c) out = replace_all(out, "@" + name + "@", word);
  return out;
}

// A report quotes some words as the program wrote them (the usage text of
// data-items, the sender of a MOVE): those quoted words are put back to the
// baseline's before the comparison.
std::string as_baseline(std::string out, const std::map<std::string, std::string>& c) {
  const std::map<std::string, std::string> base = variant_choice(0);
  for (const auto& [name, word] : c) {
    const std::string& to = base.at(name);
    if (word == to) continue;
    for (const std::string& form : {word, support::ascii_upper(word)}) {
      out = replace_all(out, "\"" + form + "\"", "\"" + to + "\"");
      out = replace_all(out, "'" + form + "'", "'" + to + "'");
    }
  }
  return out;
}

TEST(SynonymCommands, EverySynonymGetsTheBaselineAnswers) {
  const std::string tmpl =
      testing::read_file(testing::fixtures_dir() / "cli" / "synonyms" / "synonyms.cbl.in");
  ASSERT_FALSE(tmpl.empty());
  const std::vector<std::vector<std::string>> commands = {
      {"data-items"},
      {"move-type-check"},
      {"linkage-check"},
      {"io-sequence"},
      {"gen-data", "--record", "IN-REC", "--rows", "3", "--seed", "1"},
      {"gen-data", "--record", "IN-REC", "--describe", "--seed", "1"},
      {"gen-fixtures", "--scenarios", "all", "--seed", "1"},
  };
  // Each variant in a folder of its own under one file name, so that the
  // reports name the same source file.
  auto run_variant = [&](std::size_t k, std::vector<std::string>& outputs) {
    const fs::path dir = testing::cli_scratch() / ("synonyms-" + std::to_string(k));
    fs::create_directories(dir);
    const auto choice = variant_choice(k);
    std::ofstream(dir / "SYNTEST.cbl") << fill_template(tmpl, choice);
    for (const auto& command : commands) {
      std::vector<std::string> args{command.front(), "SYNTEST.cbl"};
      args.insert(args.end(), command.begin() + 1, command.end());
      const testing::KorvaneRun r = testing::run_korvane(args, testing::cli_scratch(), dir);
      EXPECT_EQ(r.status, 0) << command.front() << ": " << r.err;
      outputs.push_back(as_baseline(r.out, choice));
    }
  };
  std::vector<std::string> baseline;
  run_variant(0, baseline);
  // The baseline finds what the template plants: an illegal MOVE of SPACE
  // to a numeric item and of ZERO to an alphabetic one, a READ after the
  // CLOSE, and a binary length before the text of a level-49 pair.
  EXPECT_NE(baseline[1].find("FIGURATIVE item 'SPACE' to NUMERIC"), std::string::npos);
  EXPECT_NE(baseline[1].find("FIGURATIVE item 'ZERO' to ALPHABETIC"), std::string::npos);
  EXPECT_NE(baseline[3].find("READ_BEFORE_OPEN"), std::string::npos);
  std::istringstream rows(baseline[4]);
  std::string row;
  // The rows end in CR LF.
  std::getline(rows, row);
  ASSERT_EQ(row, "IN-KEY,IN-AMT,IN-CNT,IN-TXT-LEN,IN-TXT-VAL\r");
  while (std::getline(rows, row)) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    const std::string text = row.substr(row.rfind(',') + 1);
    const std::string before = row.substr(0, row.rfind(','));
    EXPECT_EQ(before.substr(before.rfind(',') + 1), std::to_string(text.size())) << row;
  }
  for (std::size_t k = 1; k < 10; ++k) {
    std::vector<std::string> outputs;
    run_variant(k, outputs);
    std::string written;
    for (const auto& [name, word] : variant_choice(k)) written += " " + name + "=" + word;
    for (std::size_t i = 0; i < commands.size(); ++i)
      EXPECT_EQ(outputs[i], baseline[i]) << commands[i].front() << " with" << written;
  }
}

}  // namespace
}  // namespace korvane
