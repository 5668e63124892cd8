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
#include <filesystem>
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

struct FixtureBundle;

// The bundles of the programs of one file, each in a folder of its own
// directly under `path`: the folder is named by the program's name (a
// PROGRAM-ID as a boundary key is named, "program" for an unnamed one),
// names made unique as above, and holds what write_csv_dir writes of that
// bundle. Every bundle is checked and written under temporary names before
// any is put in place, so a bundle refused (a folder that holds what
// korvane did not write, a symbolic link in the way) leaves every folder
// as it was. Throws BundleDirError, or std::invalid_argument for a key
// that would escape its folder.
void write_program_csv_dirs(const std::filesystem::path& path,
                            const std::vector<const FixtureBundle*>& bundles);

// Longest stem, in bytes, a folder or file name keeps: with "-N" and
// ".csv" it stays well inside the 255 bytes file systems allow per name.
inline constexpr std::size_t kMaxStemBytes = 200;

}  // namespace korvane::generators::data
