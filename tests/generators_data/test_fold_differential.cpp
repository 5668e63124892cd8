// Constant folding checked against GnuCOBOL: seeded programs are folded,
// compiled with `cobc -std=ibm`, run, and every value the fold claims known
// must be what the program shows at its end. KORVANE_FOLD_PROGRAMS and
// KORVANE_FOLD_SEED widen the run (scripts/fold_differential.sh).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fold_program_gen.hpp"
#include "korvane/analysis/constant_folding.hpp"
#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/generators/data/fold_lookup.hpp"
#include "korvane/generators/data/program_layout.hpp"
#include "korvane/support/decimal.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::support::Decimal;

std::int64_t env_number(const char* name, std::int64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoll(text, nullptr, 10);
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string rstrip(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// A numeric DISPLAY as GnuCOBOL shows it under -std=ibm: digits with the
// implied point left out and the sign, when signed, trailing.
std::optional<Decimal> shown_number(std::string text, int decimals) {
  bool negative = false;
  while (!text.empty() && (text.back() == '-' || text.back() == '+' || text.back() == ' ')) {
    negative = negative || text.back() == '-';
    text.pop_back();
  }
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.erase(0, 1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  if (decimals > 0) text.insert(text.size() - static_cast<std::size_t>(decimals), ".");
  return Decimal::from_string((negative ? "-" : "") + text);
}

struct Tally {
  int programs = 0;
  int claims = 0;
};

TEST(FoldDifferential, EveryClaimMatchesTheRunningProgram) {
  if (std::system("command -v cobc >/dev/null 2>&1") != 0) GTEST_SKIP() << "cobc absent";
  const std::int64_t count = env_number("KORVANE_FOLD_PROGRAMS", 30);
  const std::int64_t seed = env_number("KORVANE_FOLD_SEED", 36);
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-fold-diff-");

  std::vector<std::string> sources;
  for (std::int64_t i = 0; i < count; ++i) {
    korvane::testing::FoldProgramGenerator gen(static_cast<std::uint64_t>(seed * 1000003 + i));
    sources.push_back(gen.program());
    korvane::testing::write_file_at(dir / ("p" + std::to_string(i) + ".cbl"), sources.back());
  }
  // Compile and run three at a time; each program leaves p<i>.out.
  const std::string q = "'";
  const std::string cmd = "cd " + q + dir.string() + q +
                          " && ls p*.cbl | sed 's/\\.cbl$//' | xargs -P 3 -I{} sh -c "
                          "'cobc -std=ibm -x -o {}.bin {}.cbl >{}.log 2>&1 || "
                          "{ echo {} >>failed.txt; exit 0; }; timeout 20 ./{}.bin >{}.out 2>&1; "
                          "s=$?; [ $s -eq 124 ] && echo {} >>looped.txt; "
                          "[ $s -eq 0 ] || [ $s -eq 124 ] || echo {} >>failed.txt'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // A generated program may loop for ever (nested loops on one counter left
  // by GO TO); it never reaches its final DISPLAY, so it has nothing to
  // compare.
  std::set<std::string> looped;
  {
    std::istringstream in(fs::exists(dir / "looped.txt") ? read_text(dir / "looped.txt") : "");
    for (std::string stem; std::getline(in, stem);) looped.insert(stem);
  }
  // Name each program that did not compile or run, with what cobc said.
  std::istringstream failed(fs::exists(dir / "failed.txt") ? read_text(dir / "failed.txt") : "");
  for (std::string stem; std::getline(failed, stem);) {
    ADD_FAILURE() << stem << " failed to compile or run:\n"
                  << read_text(dir / (stem + ".log")) << "\n"
                  << read_text(dir / (stem + ".cbl"));
  }
  if (::testing::Test::HasFailure()) return;

  Tally tally;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string stem = "p" + std::to_string(i);
    if (looped.count(stem)) continue;
    const std::string& source = sources[static_cast<std::size_t>(i)];
    auto parsed = korvane::frontend::parse_cobol_with_expansion(source, stem + ".cbl", {});
    ASSERT_TRUE(parsed.ast) << source;
    auto index = korvane::generators::data::ProgramLayoutIndex::build(parsed.ast);
    korvane::generators::data::IndexFieldLookup lookup(*index);
    const auto folded = korvane::analysis::ConstantFolder().fold(*parsed.ast, lookup);

    std::map<std::string, std::string> shown;
    std::istringstream out(read_text(dir / (stem + ".out")));
    for (std::string line; std::getline(out, line);) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) shown[line.substr(0, eq)] = line.substr(eq + 1);
    }
    ASSERT_FALSE(shown.empty()) << source << read_text(dir / (stem + ".out"));
    ++tally.programs;
    for (const auto& [qualified, value] : folded.known) {
      // A field of a name other records bear too is shown by its record's
      // name and its own; any other by its own.
      const auto& fields = korvane::testing::gen_fields();
      const std::string whole = qualified;
      auto field =
          std::find_if(fields.begin(), fields.end(),
                       [&](const korvane::testing::GenField& f) { return whole == f.name; });
      if (field == fields.end()) {
        const std::string last = whole.substr(whole.rfind('.') + 1);
        field = std::find_if(fields.begin(), fields.end(),
                             [&](const korvane::testing::GenField& f) { return last == f.name; });
      }
      const std::string name = field == fields.end() ? qualified : field->name;
      ASSERT_NE(field, fields.end()) << qualified;
      ASSERT_TRUE(shown.count(name)) << name;
      ++tally.claims;
      if (field->numeric) {
        const auto actual = shown_number(shown[name], field->decimals);
        const auto claimed = Decimal::from_string(value);
        ASSERT_TRUE(actual && claimed) << shown[name] << " / " << value;
        EXPECT_EQ(actual->compare(*claimed), 0)
            << stem << ": " << name << " shown " << shown[name] << ", folded " << value << "\n"
            << source;
      } else {
        EXPECT_EQ(rstrip(shown[name]), rstrip(value)) << stem << ": " << name << "\n" << source;
      }
    }
  }
  std::cout << "fold differential: " << tally.programs << " programs, " << tally.claims
            << " claims compared\n";
  // The check means something only when the fold claims values at all.
  EXPECT_GT(tally.claims, count / 2);
}

}  // namespace
