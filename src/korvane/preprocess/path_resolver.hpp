#pragma once

// Copybook member names to files: containment guard, the full search by
// name variants and extensions, and a caching resolver.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/preprocess/copybook_errors.hpp"

namespace korvane::preprocess {

// Raises PathTraversalError when `file_path` has a ".." segment ("\" counts
// as a separator) or, with symbolic links followed, lies outside
// `base_directory`. Returns true otherwise.
bool validate_path_within_directory(std::string_view file_path, std::string_view base_directory);

// Lexical normal form with "/" separators; ".." kept, "" gives ".".
std::string normalize_path(std::string_view path);

// The uncached full search: directories in order (library subdirectory
// first when a library is named), then name variants and extensions.
// Raises CopybookNotFoundError, CopybookSizeExceededError or
// PathTraversalError.
std::string find_copybook_file(const std::string& member_name,
                               const CopybookSearchPath& search_config,
                               const std::optional<std::string>& library_qualifier = std::nullopt);

// Upper-cased stems of the copybooks in the configured directories, sorted.
std::vector<std::string> get_available_copybooks(const CopybookSearchPath& search_config);

std::vector<std::string> suggest_similar_copybooks(const std::string& member_name,
                                                   const CopybookSearchPath& search_config,
                                                   int max_suggestions = 3, double cutoff = 0.6);

// Resolves member names through a cache of earlier answers and a one-time
// index of the search directories, falling back to the full search. The
// index answers in a fixed order: in each directory in turn the full file
// name, then the name with each configured extension in order; only when
// no directory has either, the bare stem. An indexed file removed since the
// index was built is left to the full search. An indexed file must lie
// inside the directory it was listed in once symbolic links are followed;
// one that is no link, in a directory whose written and resolved forms
// agree, is inside without resolving its path again.
class PathResolver {
 public:
  explicit PathResolver(CopybookSearchPath search_config);
  virtual ~PathResolver();

  std::string resolve(const std::string& member_name,
                      const std::optional<std::string>& library_qualifier = std::nullopt);
  std::string normalize(std::string_view path) const;
  bool validate(std::string_view file_path, std::string_view base_directory) const;
  std::vector<std::string> get_suggestions(const std::string& member_name) const;
  std::vector<std::string> list_available() const;

  const CopybookSearchPath& search_config() const { return search_config_; }
  std::size_t cache_size() const { return resolution_cache_.size(); }
  bool index_built() const { return dir_index_.has_value(); }

 private:
  struct Entry {
    std::string path;
    // The configured directory the file was listed in.
    std::size_t directory = 0;
  };
  struct Index {
    // Full file names, one map per configured directory listed so far, in
    // search order: a directory is listed when a lookup first reaches it.
    std::vector<std::map<std::string, Entry>> full;
    // Stems across the directories listed; the first directory wins, and
    // within a directory the first name in sorted order, so a backup copy
    // never shadows the copybook by listing order. Read only once every
    // directory is listed.
    std::map<std::string, Entry> stem;
  };
  // Lists the next configured directory into `index`.
  void index_next_directory(Index& index) const;
  // True when a file that is no symbolic link, listed in configured
  // directory `directory`, is inside it with links followed (computed once).
  bool plain_files_inside(std::size_t directory);
  std::string key_of(std::string_view text) const;

  CopybookSearchPath search_config_;
  std::map<std::string, std::string> resolution_cache_;
  std::optional<Index> dir_index_;
  std::vector<std::optional<bool>> plain_inside_;
};

}  // namespace korvane::preprocess
