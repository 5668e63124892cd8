#pragma once

// Boundary inventory: every place where one program meets the outside world
// and a test would put a mock (file verbs, static and dynamic CALLs with the
// direction of each argument, EXEC SQL / CICS / DLI blocks, ACCEPT from the
// terminal, console or job input).
//
// Contract read by the constraint extractor and the fixture generator:
// - `BoundaryReport::boundaries` is in source visiting order (paragraphs in
//   order, nested statements depth-first, pre-order).
// - A site is identified by the pair (`ref.category`, `ref.key`).
//   Categories: "READ", "WRITE", "REWRITE", "OPEN", "CLOSE", "DELETE",
//   "START", "UNLOCK", "CALL", "DYNCALL", "SQL", "CICS", "DLI", "ACCEPT".
//   Keys: file and record names, dynamic CALL identifiers and ACCEPT
//   targets upper-cased; a static CALL keeps the literal as written; SQL,
//   CICS and DLI keys are the shortest leading run of words of the site's
//   command text that no other site of the category shares.
// - `direction` is seen from the program: "IN", "OUT", "BIDIRECTIONAL",
//   "STATUS_ONLY", or "" for CALL/DYNCALL, whose arguments carry their own.
// - `CallArg::provenance` names the rule that decided a direction:
//   "giving-parameter", "by-content-rule", "callee-source",
//   "caller-dataflow", "assumed-bidirectional".
// - `handlers`: "AT_END", "INVALID_KEY", "ON_EXCEPTION", "ON_OVERFLOW",
//   "AT_EOP" in that order; NOT clauses and ON SIZE ERROR give none.
// - The first of `record_names`, else `ref.key`, names the layout to use.
// - What could not be named or placed is a text in `unresolved` (the
//   report's, or a CICS/DLI boundary's own); nothing here throws on odd
//   input.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/analysis/constraints.hpp"
#include "korvane/generators/data/program_layout.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::generators::data {

using analysis::boundary_category_value;
using analysis::BoundaryCategory;

struct BoundaryRef {
  BoundaryCategory category = BoundaryCategory::READ;
  std::string key;
  std::optional<std::string> paragraph;
  std::optional<std::int64_t> line;

  bool operator==(const BoundaryRef&) const = default;
  auto operator<=>(const BoundaryRef&) const = default;
};

// An exception phrase a boundary's statement declares; written as its name.
enum class BoundaryHandler { AT_END, INVALID_KEY, ON_EXCEPTION, ON_OVERFLOW, AT_EOP };
std::string_view handler_value(BoundaryHandler handler);

struct CallArg {
  std::string name;
  std::string passing_mode;  // "REFERENCE", "CONTENT" or "VALUE"
  std::string direction;     // "IN", "OUT" or "BIDIRECTIONAL"
  std::string provenance;

  bool operator==(const CallArg&) const = default;
  // {"name", "passing_mode", "direction", "provenance"}
  Json to_dict() const;
};

struct Boundary {
  Boundary() = default;
  Boundary(BoundaryRef ref_, std::string direction_)
      : ref(std::move(ref_)), direction(std::move(direction_)) {}

  BoundaryRef ref;
  std::string direction;
  std::vector<std::string> record_names;
  std::optional<std::string> status_field;
  std::vector<BoundaryHandler> handlers;
  std::vector<CallArg> call_args;
  std::vector<std::string> unresolved;
  // Not serialised, not compared: the statement of the site, owned by the
  // program the report was taken of (null in a report built by hand).
  const korvane::ASTNode* site = nullptr;

  bool operator==(const Boundary& other) const;
  // {"category", "key", "paragraph", "line", "direction", "record_names",
  //  "status_field", "handlers", "call_args", "unresolved"}; every key always
  // present, null for an absent value.
  Json to_dict() const;
};

struct BoundaryReport {
  std::optional<std::string> program_name;
  std::vector<Boundary> boundaries;
  std::vector<std::string> unresolved;

  bool operator==(const BoundaryReport&) const = default;
  // {"program_name", "boundaries", "unresolved"}
  Json to_dict() const;
};

// Called-program name (upper case) -> its layout index / its program tree.
using CalleeIndexes = std::map<std::string, ProgramLayoutIndex*>;
using CalleeAsts = std::map<std::string, std::shared_ptr<models::CobolProgram>>;

class BoundaryInventoryAnalyzer {
 public:
  // Runs the dynamic-CALL value tracker over `ast` (it writes the possible
  // targets into the dynamic CALL nodes), then walks the PROCEDURE DIVISION.
  // `index` must be built for the same program. A callee is consulted for
  // argument directions only when both maps hold it.
  BoundaryReport analyze(models::CobolProgram& ast, ProgramLayoutIndex& index,
                         const CalleeIndexes& callee_indexes = {},
                         const CalleeAsts& callee_asts = {});

  // Shortest leading run of `match_text`'s words that begins none of
  // `others`; the others are compared whitespace-normalised too, so sites
  // differing only after a line break still get distinct keys.
  static std::string _unique_prefix(const std::string& match_text,
                                    const std::vector<std::string>& others);

 private:
  // Category ("SQL", "CICS", "DLI") -> command text of every site, in
  // visiting order; rebuilt by every analyze that reaches the walk.
  std::map<BoundaryCategory, std::vector<std::string>> _exec_texts;
};

// The boundary kinds' fixed texts, shared with readers of the report.
inline constexpr const char* kDirectionIn = "IN";
inline constexpr const char* kDirectionOut = "OUT";
inline constexpr const char* kDirectionBoth = "BIDIRECTIONAL";
inline constexpr const char* kDirectionStatus = "STATUS_ONLY";

}  // namespace korvane::generators::data
