#pragma once

// The naming steps of the bundle's CSV directory form.
// Only the fixture_bundle module's CSV sources and their tests include this header.

#include <optional>

#include "korvane/generators/data/fixture_bundle_csv.hpp"

namespace korvane::generators::data {

// A scenario name as a folder name: lower case, every run of characters
// other than letters and digits turned into one "-", "-" stripped from both
// ends; "scenario" when nothing is left.
std::string _slugify(std::string_view name);
// A boundary key as a file name stem: every run of "/", "\" and NUL turned
// into one "_", white space stripped from both ends; "boundary" when
// nothing is left. Letter case is kept.
std::string _sanitize_key(std::string_view key);
// `stem` cut to kMaxStemBytes at a character boundary; the uniqueness
// suffixes then keep cut names apart.
std::string _fit_stem(std::string stem);
// `stem` + `suffix`, or `stem` + "-N" + `suffix` with the smallest N from 2
// that `used` does not hold (lower-cased); the name taken is added to it.
std::string _unique_name(const std::string& stem, const std::string& suffix,
                         std::set<std::string>& used);
// The folder of each scenario name, in order, made unique as above.
std::vector<std::string> _unique_slugs(const std::vector<std::string>& names);
// The folder of a program's bundle in a file of several: its name as a file
// key is named, cut as a stem is; "program" for an unnamed program or a
// name that leaves no folder name ("", ".", "..").
std::string _program_folder(const std::optional<std::string>& program_name);

}  // namespace korvane::generators::data
