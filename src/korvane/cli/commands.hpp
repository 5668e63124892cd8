#pragma once

// The `korvane` command line: main() runs one command (parse, batch, the
// analyses, the generators) and returns its exit status. What it writes goes
// to the console channels, standard output and error unless pointed elsewhere.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/support/files.hpp"
#include "korvane/syntax/parse_errors.hpp"

namespace korvane::cli {

// --- Tables --------------------------------------------------------------------

// Every command word of the tool, in declaration order. A first word that is
// none of these means `parse`.
inline constexpr std::array<std::string_view, 20> SUBCOMMANDS = {
    "parse",           "batch",           "tokenize",     "preprocess", "expand",
    "gen-data",        "gen-fixtures",    "analyze",      "dead-code",  "unused-variables",
    "program-flow",    "recursion-check", "complexity",   "health",     "io-sequence",
    "move-type-check", "linkage-check",   "language-env", "ims-dli",    "data-items"};
bool is_subcommand(std::string_view word);

// --dialect text -> the parser front end's dialect.
inline constexpr std::array<std::pair<std::string_view, DialectType>, 1> DIALECT_MAP = {
    {{"ibm-enterprise", DialectType::IBM_FLAVOR}}};
DialectType dialect_for(std::string_view text);

// --- Entry ---------------------------------------------------------------------------

// Runs one command line (the words after the program name) and returns the
// exit status. Errors escaping a handler end as a description on standard
// error and status 1.
int main(const std::vector<std::string>& words);

// A first word that does not begin with "-" and is no command word gets
// "parse" put in front; an empty line becomes "parse".
std::vector<std::string> rewrite_words(std::vector<std::string> words);

// --- Console channels ------------------------------------------------------------------

// Where the channels write; tests point them at string streams.
struct Console {
  support::TextSink* out;
  support::TextSink* err;
};
Console& console();

// Ends the run the orderly way: main() catches it and returns `status`.
// Deliberately no std::exception, so no "any other error" handler takes it.
struct CliExit {
  int status;
};

}  // namespace korvane::cli
