#pragma once

// Naming rules and the failure of the bundle's CSV directory form
// (FixtureBundle::write_csv_dir): one folder per scenario named by its slug,
// one CSV per file-shaped fixture named by its file key, MANIFEST.json last.
//
// Names are unique within their folder, compared without regard to letter
// case: a second scenario with the same slug gets "<slug>-2", a second
// fixture with the same file key "<key>-2.csv", and so on in write order.
// Nothing is written through a symbolic link under the root.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/support/error.hpp"

namespace korvane::generators::data {

// A file-system failure while writing the directory; the text names the
// path (a symbolic link in the way, a folder that cannot be made, ...).
class BundleDirError : public Error {
 public:
  explicit BundleDirError(const std::string& message);
  ~BundleDirError() override;
};

// A scenario name as a folder name: lower case, every run of characters
// other than letters and digits turned into one "-", "-" stripped from both
// ends; "scenario" when nothing is left.
std::string _slugify(std::string_view name);
// A boundary key as a file name stem: every run of "/", "\" and NUL turned
// into one "_", white space stripped from both ends; "boundary" when
// nothing is left. Letter case is kept.
std::string _sanitize_key(std::string_view key);
// Longest stem, in bytes, a folder or file name keeps: with "-N" and
// ".csv" it stays well inside the 255 bytes file systems allow per name.
inline constexpr std::size_t kMaxStemBytes = 200;
// `stem` cut to kMaxStemBytes at a character boundary; the uniqueness
// suffixes then keep cut names apart.
std::string _fit_stem(std::string stem);
// `stem` + `suffix`, or `stem` + "-N" + `suffix` with the smallest N from 2
// that `used` does not hold (lower-cased); the name taken is added to it.
std::string _unique_name(const std::string& stem, const std::string& suffix,
                         std::set<std::string>& used);
// The folder of each scenario name, in order, made unique as above.
std::vector<std::string> _unique_slugs(const std::vector<std::string>& names);

}  // namespace korvane::generators::data
