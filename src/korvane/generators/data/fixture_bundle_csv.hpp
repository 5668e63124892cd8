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

// Longest stem, in bytes, a folder or file name keeps: with "-N" and
// ".csv" it stays well inside the 255 bytes file systems allow per name.
inline constexpr std::size_t kMaxStemBytes = 200;

}  // namespace korvane::generators::data
