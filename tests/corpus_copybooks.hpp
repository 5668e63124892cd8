#pragma once

// The corpus's copybook folders, and a folder of empty stand-ins for the
// system copybooks of the transaction monitor and the message queue product,
// which ship with those products and not with the corpus. Searched last,
// the stand-ins let every corpus program expand.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace korvane::testing {

inline std::vector<std::string> corpus_copybook_dirs() {
  std::vector<std::string> dirs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus_dir())) {
    if (entry.is_directory() && entry.path().filename().string().rfind("cpy", 0) == 0) {
      dirs.push_back(entry.path().string());
    }
  }
  std::sort(dirs.begin(), dirs.end());
  static const std::filesystem::path stubs = make_scratch_dir("korvane-system-copybooks-");
  for (const char* name : {"DFHAID", "DFHATTR", "DFHBMSCA", "CMQV", "CMQODV", "CMQMDV", "CMQPMOV",
                           "CMQGMOV", "CMQTML"}) {
    std::ofstream(stubs / (std::string(name) + ".cpy"));
  }
  dirs.push_back(stubs.string());
  return dirs;
}

}  // namespace korvane::testing
