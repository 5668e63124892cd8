/*
 * Turns a copybook's member name into the path of a file on disk and refuses files outside the
 * configured search directories. A lookup goes from the cache of earlier answers to an index
 * filled one directory at a time, and from there to a full search that probes candidate names
 * directly. Each new answer has passed a containment check or its link-free shortcut, and a size
 * limit, before it is cached. Failures leave as exceptions, and the not-found one carries
 * suggestions drawn from a fresh directory listing. The resolver's cache, index and containment
 * flags change during lookups without any locking here.
 */
#include "korvane/preprocess/path_resolver.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "korvane/support/pypath.hpp"
#include "korvane/support/similarity.hpp"
#include "korvane/support/text.hpp"

namespace fs = std::filesystem;

namespace korvane::preprocess {

namespace {

// Split into whole segments so that containment is compared segment by segment, not character by
// character.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  for (const auto& part : fs::path(path)) out.push_back(part.string());
  return out;
}

// Follows symbolic links. The error-code overload makes a missing or unreadable path answer false
// instead of throwing.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_dir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name less its last suffix; a leading or trailing dot starts none.
std::string stem_of(const std::string& name) {
  // Only the last suffix goes: A.B.cpy gives A.B, while .cpy and A. come back whole.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name;
  return name.substr(0, dot);
}

// An absolute `name` replaces `dir` altogether, as the path operator defines, so a joined path is
// not proof of lying under `dir`; the full search checks containment afterwards.
std::string join(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / fs::path(name)).string();
}

std::string absolute_text(const std::string& path) {
  std::error_code ec;
  fs::path p(path);
  if (p.is_relative()) p = fs::current_path(ec) / p;
  return support::normpath(p.string());
}

// The throwing overload: a file that vanishes between the caller's existence test and this call
// raises a filesystem error.
std::int64_t file_size_of(const std::string& path) {
  return static_cast<std::int64_t>(fs::file_size(fs::path(path)));
}

// The names in a directory with whether each is a regular file once links
// are followed; the listing's own file types spare a status call for every
// entry that is no link. Nothing when the directory cannot be opened.
struct Listed {
  std::string name;
  bool regular = false;
};
std::optional<std::vector<Listed>> list_directory(const std::string& dir) {
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return std::nullopt;
  std::vector<Listed> out;
  while (const dirent* e = ::readdir(handle)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    bool regular = e->d_type == DT_REG;
    // Some file systems report no entry type, so unknown entries need the status call just as
    // links do.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) regular = is_regular(join(dir, e->d_name));
    // The name is copied here because the entry's buffer may be overwritten by the next readdir
    // call.
    out.push_back({std::string(name), regular});
  }
  ::closedir(handle);
  return out;
}

// `dir` made absolute against the current directory, as written otherwise.
std::string absolute_dir(const std::string& dir) {
  if (!dir.empty() && dir.front() == '/') return dir;
  std::error_code ec;
  return (fs::current_path(ec) / fs::path(dir)).string();
}

// On a file system that ignores case, a probe for cust.cpy succeeds when the file is CUST.CPY;
// this lists the parent directory to return the name as stored. If the directory cannot be listed
// or nothing matches, the path comes back unchanged.
std::string on_disk_casing(const std::string& file_path) {
  fs::path p(file_path);
  const std::string last = p.filename().string();
  fs::path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return file_path;
  std::optional<std::string> fallback;
  // Upper-casing before lower-casing also joins letters that lower-casing alone keeps apart, such
  // as long s and s.
  const std::string folded = support::lower(support::upper(last));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return file_path;
    const std::string name = it->path().filename().string();
    // An exact name wins even after a case-folded one was seen, so the scan cannot stop at the
    // first fallback.
    if (name == last) return file_path;
    if (!fallback && support::lower(support::upper(name)) == folded) fallback = name;
  }
  if (fallback) return (p.parent_path() / *fallback).string();
  return file_path;
}

}  // namespace

bool validate_path_within_directory(std::string_view file_path, std::string_view base_directory) {
  std::string segments(file_path);
  std::replace(segments.begin(), segments.end(), '\\', '/');
  // Whole segments are compared, so lib\..\X is refused but A..B.cpy is not. The test runs on the
  // text as given, so lib/../lib/X is refused too, although it leads back inside.
  for (const auto& seg : support::split(segments, "/"))
    if (seg == "..") throw PathTraversalError(std::string(file_path));
  try {
    if (file_path.find('\0') != std::string_view::npos ||
        base_directory.find('\0') != std::string_view::npos)
      throw Error("embedded null byte");
    // Both sides are resolved: a base directory that is itself a link still matches its files, and
    // a link inside it that points elsewhere does not.
    const std::string resolved_file = support::resolve_path(file_path);
    const std::string resolved_base = support::resolve_path(base_directory);
    const auto f = components(resolved_file);
    const auto b = components(resolved_base);
    // The base must be a leading run of the file's segments: /lib/copy holds /lib/copy/A but not
    // /lib/copybooks/A. The length test comes first because std::equal would otherwise read past
    // the end of the shorter file path.
    if (b.size() > f.size() || !std::equal(b.begin(), b.end(), f.begin()))
      throw PathTraversalError(std::string(file_path), "Resolved path '" + resolved_file +
                                                           "' is outside search directory '" +
                                                           resolved_base + "'");
  } catch (const PathTraversalError&) {
    // Rethrown as it is, so that the general handler below does not wrap its message a second
    // time.
    throw;
  } catch (const std::exception& e) {
    // A path that cannot be resolved counts as a refusal, so callers need not handle resolution
    // errors separately.
    throw PathTraversalError(std::string(file_path),
                             std::string("Path validation failed: ") + e.what());
  }
  return true;
}

std::string normalize_path(std::string_view path) { return support::pure_path(path); }

std::string find_copybook_file(const std::string& member_name,
                               const CopybookSearchPath& search_config,
                               const std::optional<std::string>& library_qualifier) {
  std::vector<std::string> names{member_name};
  for (const auto& ext : search_config.extensions)
    if (!ext.empty()) names.push_back(member_name + ext);
  // With member custRec and extension .cpy the order is custRec, custRec.cpy, CUSTREC,
  // CUSTREC.cpy, custrec, custrec.cpy, Custrec, Custrec.cpy. Extensions keep their configured
  // case.
  if (!search_config.case_sensitive) {
    std::string cap = support::lower(member_name);
    if (!cap.empty()) {
      std::size_t pos = 0;
      // Steps over one whole code point, so a first letter of several bytes is upper-cased as a
      // unit rather than cut in the middle.
      support::decode_utf8(cap, pos);
      cap = support::upper(cap.substr(0, pos)) + cap.substr(pos);
    }
    // Keeps the first position of a repeated name, so an already upper-case member is not probed
    // twice.
    auto add = [&names](const std::string& n) {
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    };
    for (const std::string& variant :
         {support::upper(member_name), support::lower(member_name), cap}) {
      add(variant);
      for (const auto& ext : search_config.extensions)
        if (!ext.empty()) add(variant + ext);
    }
  }
  for (const auto& dir : search_config.directories) {
    std::vector<std::string> search_dirs;
    if (library_qualifier && !library_qualifier->empty())
      search_dirs.push_back(join(dir, *library_qualifier));
    search_dirs.push_back(dir);
    for (const auto& sdir : search_dirs) {
      for (const auto& name : names) {
        const std::string candidate = normalize_path(join(sdir, name));
        if (!is_regular(candidate)) continue;
        // The check is against the configured directory, not the library subdirectory, so a
        // qualifier that climbs out with ".." is caught. A refused or oversized file ends the
        // search with an exception; later candidates are not tried.
        validate_path_within_directory(candidate, dir);
        const std::int64_t size = file_size_of(candidate);
        if (size > search_config.max_file_size)
          throw CopybookSizeExceededError(candidate, size, search_config.max_file_size);
        return on_disk_casing(absolute_text(candidate));
      }
    }
  }
  throw CopybookNotFoundError(member_name, search_config.directories,
                              suggest_similar_copybooks(member_name, search_config));
}

std::vector<std::string> get_available_copybooks(const CopybookSearchPath& search_config) {
  // The set merges stems across directories and extensions: CUST.cpy in one and cust.cpy in
  // another yield a single CUST.
  std::set<std::u32string> names;
  for (const auto& dir : search_config.directories) {
    if (!is_dir(dir)) continue;
    const auto listing = list_directory(dir);
    if (!listing) {
      // An unreadable directory fails as the library's own listing does.
      const fs::directory_iterator probe(dir);
      // Reached when the probe could open the directory after all; its files are then left out of
      // this listing.
      continue;
    }
    for (const auto& ext : search_config.extensions) {
      for (const auto& entry : *listing) {
        // An empty extension admits every regular file, while an empty extension list yields no
        // names at all.
        if (!ext.empty() && !support::fnmatch(entry.name, "*" + ext)) continue;
        if (!entry.regular) continue;
        names.insert(support::to_u32(support::upper(stem_of(entry.name))));
      }
    }
  }
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(support::from_u32(n));
  return out;
}

std::vector<std::string> suggest_similar_copybooks(const std::string& member_name,
                                                   const CopybookSearchPath& search_config,
                                                   int max_suggestions, double cutoff) {
  // The member is upper-cased because the available names are, so case does not lower the
  // similarity.
  return support::close_matches(support::upper(member_name), get_available_copybooks(search_config),
                                max_suggestions, cutoff);
}

PathResolver::PathResolver(CopybookSearchPath search_config)
    : search_config_(std::move(search_config)) {}

PathResolver::~PathResolver() = default;

// Index keys and lookups must both pass through here, or names would miss each other when case is
// ignored.
std::string PathResolver::key_of(std::string_view text) const {
  return search_config_.case_sensitive ? std::string(text) : support::upper(text);
}

void PathResolver::index_next_directory(Index& index) const {
  const std::size_t d = index.full.size();
  const std::string& dir = search_config_.directories[d];
  // The map is added before the early returns, so a missing or unreadable directory still takes
  // its slot and positions in `full` stay equal to those in the configured list.
  auto& full = index.full.emplace_back();
  if (!is_dir(dir)) return;
  auto listing = list_directory(dir);
  if (!listing) return;
  std::vector<std::string> files;
  for (auto& entry : *listing)
    if (entry.regular) files.push_back(std::move(entry.name));
  // The maps keep the first entry for a key, so sorting settles ties: when case is ignored,
  // CUST.cpy sorts before cust.cpy and wins whatever order the system lists them in.
  std::sort(files.begin(), files.end());
  // A listed name is one plain segment, so the normal form of the joined
  // path is the directory's normal form and the name.
  std::string prefix = support::normpath(absolute_dir(dir));
  if (prefix == ".")
    prefix.clear();
  else if (prefix.back() != '/')
    prefix += '/';
  for (const auto& name : files) {
    const std::string path = prefix + name;
    full.emplace(key_of(name), Entry{path, d});
    index.stem.emplace(key_of(stem_of(name)), Entry{path, d});
  }
}

bool PathResolver::plain_files_inside(std::size_t directory) {
  const auto& dirs = search_config_.directories;
  // An empty slot means not yet computed, which differs from a stored false.
  if (plain_inside_.size() < dirs.size()) plain_inside_.resize(dirs.size());
  std::optional<bool>& known = plain_inside_[directory];
  if (!known) {
    // Indexed paths sit under the directory's absolute normal form; a file
    // there that is no link resolves inside the directory exactly when that
    // form resolves to where the directory as written does.
    const std::string& dir = dirs[directory];
    // False does not refuse the directory's files; it sends each of them through the full
    // containment check.
    bool inside = false;
    if (dir.find('\0') == std::string::npos) {
      const std::string listed = support::normpath(absolute_dir(dir));
      inside = listed == dir || support::resolve_path(listed) == support::resolve_path(dir);
    }
    known = inside;
  }
  return *known;
}

std::string PathResolver::resolve(const std::string& member_name,
                                  const std::optional<std::string>& library_qualifier) {
  // Only successes are stored, so a failed lookup is searched again next time. A hit returns at
  // once, without looking at the disk again.
  const std::string cache_key = member_name + "::" + library_qualifier.value_or("");
  if (auto hit = resolution_cache_.find(cache_key); hit != resolution_cache_.end())
    return hit->second;
  // The index holds just the files directly in each configured directory, so a name with a library
  // goes to the full search.
  if (!library_qualifier) {
    if (!dir_index_) dir_index_.emplace();
    const std::string lookup = key_of(member_name);
    const Entry* result = nullptr;
    const std::size_t directories = search_config_.directories.size();
    for (std::size_t d = 0; d < directories; ++d) {
      // Directories are visited in order and each call adds one map, so `d` never runs ahead of
      // the index; a hit in an early directory leaves later ones unlisted.
      if (d == dir_index_->full.size()) index_next_directory(*dir_index_);
      const auto& full = dir_index_->full[d];
      if (auto f = full.find(lookup); f != full.end()) {
        result = &f->second;
        break;
      }
      for (const auto& ext : search_config_.extensions) {
        if (ext.empty()) continue;
        // Directory order outranks extension order: with .cpy before .cbl, CUST.cbl in the first
        // directory beats CUST.cpy in the second.
        if (auto f = full.find(lookup + key_of(ext)); f != full.end()) {
          result = &f->second;
          break;
        }
      }
      if (result) break;
    }
    if (!result) {
      // Every directory has been listed by now, as the loop ran to its end. This finds CUST.txt
      // for CUST even when .txt is not a configured extension.
      if (auto f = dir_index_->stem.find(lookup); f != dir_index_->stem.end()) result = &f->second;
    }
    if (result) {
      const std::string& path = result->path;
      // Both routes below end here; the size test precedes the cache write, so an oversized file
      // is never remembered and its exception ends the lookup.
      const auto accept = [&](std::int64_t size) {
        if (size > search_config_.max_file_size)
          throw CopybookSizeExceededError(path, size, search_config_.max_file_size);
        resolution_cache_[cache_key] = path;
        return path;
      };
      // A regular file that is no link needs no containment walk when its
      // directory is known to hold such files inside it; a backslash could
      // still spell a parent segment, which the full check refuses.
      struct stat st {};
      // lstat does not follow links, so a link fails the regular-file test and takes the checked
      // route below. The directory test stands last because its first call may resolve paths.
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          path.find('\\') == std::string::npos && plain_files_inside(result->directory))
        return accept(static_cast<std::int64_t>(st.st_size));
      // A file removed since the index was built is left to the full search.
      if (is_regular(path)) {
        validate_path_within_directory(path, search_config_.directories[result->directory]);
        std::error_code ec;
        const auto size = fs::file_size(fs::path(path), ec);
        if (!ec) return accept(static_cast<std::int64_t>(size));
      }
    }
  }
  // Also reached by members containing a slash, since index keys are plain file names.
  std::string found = find_copybook_file(member_name, search_config_, library_qualifier);
  resolution_cache_[cache_key] = found;
  return found;
}

std::string PathResolver::normalize(std::string_view path) const { return normalize_path(path); }

bool PathResolver::validate(std::string_view file_path, std::string_view base_directory) const {
  return validate_path_within_directory(file_path, base_directory);
}

std::vector<std::string> PathResolver::get_suggestions(const std::string& member_name) const {
  return suggest_similar_copybooks(member_name, search_config_);
}

// Reads the directories afresh instead of the index, so files added since the index was built
// appear.
std::vector<std::string> PathResolver::list_available() const {
  return get_available_copybooks(search_config_);
}

}  // namespace korvane::preprocess
