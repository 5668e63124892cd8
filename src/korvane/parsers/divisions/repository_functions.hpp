#pragma once

// The intrinsic functions a REPOSITORY paragraph lets a program name without
// the word FUNCTION (FUNCTION ALL INTRINSIC, or FUNCTION name ... INTRINSIC),
// and the step that writes the word in before such a name so that every
// reader of the PROCEDURE DIVISION sees the function reference it is.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/core/token_stream.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::parsers::divisions {

// What the FUNCTION entries of one REPOSITORY paragraph said.
struct RepositoryFunctions {
  bool all_intrinsic = false;             // FUNCTION ALL INTRINSIC
  std::set<std::string> intrinsic_names;  // FUNCTION name ... INTRINSIC, upper case

  bool empty() const { return !all_intrinsic && intrinsic_names.empty(); }
  // Whether `upper_name` may be written without FUNCTION.
  bool names(const std::string& upper_name) const;
  void merge(const RepositoryFunctions& other);
};

// Reads the entries of a REPOSITORY paragraph from its words, upper-cased,
// literals left out, up to (not including) the period that ends it.
RepositoryFunctions read_repository_entries(const std::vector<std::string>& upper_words);

// Whether `upper_name` is an intrinsic function of the dialect.
bool is_intrinsic_function_name(std::string_view upper_name);
// Whether the function may stand with no argument list (CURRENT-DATE, PI).
bool intrinsic_takes_no_arguments(std::string_view upper_name);

// Where a REPOSITORY paragraph of a program lets it name intrinsic functions
// without FUNCTION, writes a FUNCTION word before each such name in that
// program's PROCEDURE DIVISION: a name followed by its argument list (or one
// of the functions that take none), not declared as a data name in the
// program, and not in an EXEC block. Tokens of programs without such a
// paragraph stay as they are.
void supply_implied_function_words(std::vector<Token>& tokens);
// The same over the tokens of a store (none of them given back yet).
void supply_implied_function_words(core::TokenStore& tokens);

}  // namespace korvane::parsers::divisions
