// Conditional compilation inside whole programs, checked against the
// compiler: seeded programs of nested >>IF / >>ELIF / >>ELSE / >>END-IF and
// >>DEFINE (a value, OFF, OVERRIDE), in fixed and in free format, each kept
// line a DISPLAY of its own name. The program run shows which lines the
// compiler kept, in order; the parse must keep the same DISPLAY statements.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cobc_harness.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::frontend {
namespace {

// Writes one program. The compiler takes >>ELSE and >>ELIF reliably only in
// an outermost >>IF (deeper, inside a branch not taken, it compiles the
// branch after them), so the programs nest bare >>IFs below that level.
// Comparisons name D and E, which are always defined; DEFINED tests name
// A, B and C, which the program defines and switches off as it goes.
class DirectiveProgram {
 public:
  explicit DirectiveProgram(unsigned seed) : random_(seed), free_(pick(10) < 3) {
    margin_ = free_ ? "" : "       ";
  }

  std::string text(const std::string& name) {
    std::string out = free_ ? "       >>SOURCE FORMAT FREE\n" : "";
    for (const char* symbol : {"A", "B", "C"})
      if (pick(10) < 6) out += line(">>DEFINE " + std::string(symbol) + " AS " + digit());
    out += line(">>DEFINE D AS " + digit()) + line(">>DEFINE E AS " + digit());
    out += line("IDENTIFICATION DIVISION.") + line("PROGRAM-ID. " + name + ".") +
           line("PROCEDURE DIVISION.") + line("P1.");
    block(0, out);
    return out + line("    STOP RUN.");
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }
  std::string digit() { return std::to_string(pick(4)); }
  std::string line(const std::string& text) const { return margin_ + text + "\n"; }

  std::string condition() {
    const std::string defined[] = {"A", "B", "C"};
    switch (pick(4)) {
      case 0:
        return defined[pick(3)] + " IS DEFINED";
      case 1:
        return defined[pick(3)] + " NOT DEFINED";
      default: {
        const char* ops[] = {"=", "<", ">", ">=", "<=", "NOT ="};
        return std::string(pick(2) ? "D " : "E ") + ops[pick(6)] + " " + digit();
      }
    }
  }

  void block(int depth, std::string& out) {
    for (unsigned n = 1 + pick(3); n > 0; --n) {
      const unsigned kind = pick(20);
      if (kind < 8 || depth > 2) {
        out += line("    DISPLAY 'L" + std::to_string(++shown_) + "'");
      } else if (kind < 11) {
        const std::string symbols[] = {"A", "B", "C", "D", "E"};
        const std::string symbol = symbols[pick(5)];
        const bool may_go = symbol < "D" && pick(2);
        out += line(">>DEFINE " + symbol + " AS " + (may_go ? "OFF" : digit() + " OVERRIDE"));
      } else {
        out += line(">>IF " + condition());
        block(depth + 1, out);
        if (depth == 0) {
          for (unsigned k = pick(3); k > 0; --k) {
            out += line(">>ELIF " + condition());
            block(depth + 1, out);
          }
          if (pick(2)) {
            out += line(">>ELSE");
            block(depth + 1, out);
          }
        }
        out += line(">>END-IF");
      }
    }
  }

  std::mt19937 random_;
  bool free_;
  std::string margin_;
  int shown_ = 0;
};

void collect_displays(const Json& value, std::string& out) {
  if (value.is_array()) {
    for (const Json& item : value) collect_displays(item, out);
    return;
  }
  if (!value.is_object()) return;
  if (value.contains("statement_type") && value["statement_type"] == "DISPLAY") {
    std::string item = value["display_items"][0].get<std::string>();
    out += item.substr(1, item.size() - 2) + "\n";
  }
  for (const auto& [key, item] : value.items()) collect_displays(item, out);
}

TEST(DirectivePrograms, KeepTheLinesTheCompilerKeeps) {
  if (!testing::cobc_available()) GTEST_SKIP() << "cobc not installed";
  const std::filesystem::path dir = testing::make_scratch_dir("directive_programs");
  for (unsigned seed = 1; seed <= 40; ++seed) {
    const std::string name = "CC" + std::to_string(seed);
    const std::string source = DirectiveProgram(seed).text(name);
    SCOPED_TRACE(source);
    const testing::CobcRun run = testing::cobc(dir, name, source, "", true);
    ASSERT_TRUE(run.compiled) << run.output;
    const ParseResult r = parse_cobol(source, name + ".cbl");
    ASSERT_TRUE(r.ast);
    EXPECT_TRUE(r.errors.empty() && r.warnings.empty());
    std::string kept;
    collect_displays(r.ast->to_dict()["divisions"]["PROCEDURE"], kept);
    EXPECT_EQ(kept, run.output);
  }
}

}  // namespace
}  // namespace korvane::frontend
