/*
 * Expands glob patterns against the file system, matches names against a pattern, and normalises
 * or resolves paths. A glob is split at its last slash: the directory part is expanded first, by
 * recursion if it holds wildcards, and the last segment is then matched inside each directory
 * found. Name matching compiles the pattern to tokens and runs them with backtracking. Resolving
 * follows links one component at a time, makes the result absolute and finishes with the same
 * textual clean-up that the normalising functions use. File system errors count as "no match" or
 * "not a link" and are not reported.
 */
#include "korvane/support/pypath.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "korvane/support/text.hpp"

namespace korvane::support {

namespace fs = std::filesystem;

namespace {

// --- os.path helpers -----------------------------------------------------------

// os.path.split: the head keeps no trailing slash unless it is all slashes.
std::pair<std::string, std::string> split_path(std::string_view p) {
  // "/usr/lib" gives "/usr" and "lib", "a/" gives "a" and an empty tail, and "//x" keeps its head
  // "//".
  const std::size_t slash = p.rfind('/');
  const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
  std::string head(p.substr(0, cut));
  std::string tail(p.substr(cut));
  if (!head.empty() && head.find_first_not_of('/') != std::string::npos) {
    while (!head.empty() && head.back() == '/') head.pop_back();
  }
  return {std::move(head), std::move(tail)};
}

// os.path.join of two parts.
std::string join_path(std::string_view a, std::string_view b) {
  // An absolute second part replaces the first one entirely.
  if (!b.empty() && b[0] == '/') return std::string(b);
  std::string out(a);
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(b);
  return out;
}

// glob's _join: an empty part leaves the other one as it is.
std::string join_nonempty(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return join_path(a, b);
}

// Does not follow a final link, so a dangling link still counts as existing.
bool lexists(const std::string& p) {
  if (p.empty()) return false;
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool isdir(const std::string& p) {
  if (p.empty()) return false;
  std::error_code ec;
  return fs::is_directory(fs::status(p, ec));
}

// --- glob ----------------------------------------------------------------------

bool has_magic(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }
bool is_hidden(std::string_view name) { return !name.empty() && name[0] == '.'; }
bool is_recursive(std::string_view segment) { return segment == "**"; }

// Names in a directory ("" is the current one), in listing order; with
// `dironly` only those that are directories after following links.
std::vector<std::string> list_dir(const std::string& dirname, bool dironly) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dirname.empty() ? fs::path(".") : fs::path(dirname), ec);
  // A directory that cannot be opened, or a path that is no directory, yields no names. The
  // recursive walk relies on this, as it also descends into plain files.
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code dir_ec;
    if (!dironly || it->is_directory(dir_ec)) names.push_back(it->path().filename().string());
  }
  return names;
}

using DirId = std::pair<dev_t, ino_t>;

// Device and inode identify a directory whatever path led to it, which is what exposes a link back
// to an ancestor.
std::optional<DirId> dir_id(const std::string& dirname) {
  struct stat st;
  if (::stat(dirname.empty() ? "." : dirname.c_str(), &st) != 0) return std::nullopt;
  return DirId{st.st_dev, st.st_ino};
}

// Every non-hidden name below `dirname`, depth first, as paths relative to
// it. The directories being walked are on `walking`, so that a link back up
// the tree is listed but not entered again.
void rlistdir(const std::string& dirname, bool dironly, std::vector<DirId>& walking,
              std::vector<std::string>& out) {
  const auto id = dir_id(dirname);
  if (!id || std::find(walking.begin(), walking.end(), *id) != walking.end()) return;
  walking.push_back(*id);
  for (const std::string& x : list_dir(dirname, dironly)) {
    if (is_hidden(x)) continue;
    out.push_back(x);
    std::vector<std::string> below;
    rlistdir(dirname.empty() ? x : join_nonempty(dirname, x), dironly, walking, below);
    for (const std::string& y : below) out.push_back(join_nonempty(x, y));
  }
  // Only ancestors stay on the list, so a directory reached through two sibling links is walked
  // under both.
  walking.pop_back();
}

std::vector<std::string> glob0(const std::string& dirname, const std::string& basename) {
  if (!basename.empty()) {
    if (lexists(join_nonempty(dirname, basename))) return {basename};
  } else if (isdir(dirname)) {
    return {basename};
  }
  return {};
}

std::vector<std::string> glob1(const std::string& dirname, const std::string& pattern,
                               bool dironly) {
  std::vector<std::string> out;
  for (std::string& name : list_dir(dirname, dironly)) {
    // Hidden names match only a pattern that itself begins with a dot.
    if (!is_hidden(pattern) && is_hidden(name)) continue;
    if (fnmatch(name, pattern)) out.push_back(std::move(name));
  }
  return out;
}

std::vector<std::string> glob2(const std::string& dirname, bool dironly) {
  std::vector<std::string> out{""};
  std::vector<DirId> walking;
  rlistdir(dirname, dironly, walking, out);
  return out;
}

// Returns paths that still carry the directory part as it was written in the pattern. With
// `dironly`, wildcard segments yield directories alone.
std::vector<std::string> iglob(const std::string& pathname, bool dironly) {
  auto [dirname, basename] = split_path(pathname);
  std::vector<std::string> out;
  if (!has_magic(pathname)) {
    if (!basename.empty() ? lexists(pathname) : isdir(dirname)) out.push_back(pathname);
    return out;
  }
  if (dirname.empty()) {
    return is_recursive(basename) ? glob2("", dironly) : glob1("", basename, dironly);
  }
  std::vector<std::string> dirs;
  if (dirname != pathname && has_magic(dirname)) {
    // Whatever matches here must hold a further segment, so only directories are of use.
    dirs = iglob(dirname, true);
  } else {
    dirs.push_back(dirname);
  }
  for (const std::string& dir : dirs) {
    std::vector<std::string> names;
    if (!has_magic(basename)) {
      names = glob0(dir, basename);
    } else if (is_recursive(basename)) {
      names = glob2(dir, dironly);
    } else {
      names = glob1(dir, basename, dironly);
    }
    for (const std::string& name : names) out.push_back(join_path(dir, name));
  }
  return out;
}

// --- fnmatch -------------------------------------------------------------------

struct GlobToken {
  // STAR takes any run of characters and is handled by fnmatch() itself; the other kinds take
  // exactly one character through matches().
  enum Kind { STAR, ANY, CHAR, SET };
  explicit GlobToken(Kind k, char32_t ch = 0) : kind(k), c(ch) {}
  Kind kind;
  char32_t c;
  bool negate = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive; lo > hi matches nothing

  bool matches(char32_t x) const {
    switch (kind) {
      case ANY:
        return true;
      case CHAR:
        return x == c;
      case SET: {
        bool in = false;
        for (const auto& [lo, hi] : ranges) in = in || (lo <= x && x <= hi);
        return in != negate;
      }
      case STAR:
        break;
    }
    return false;
  }
};

std::vector<GlobToken> compile_glob(std::u32string_view p) {
  std::vector<GlobToken> tokens;
  const std::size_t n = p.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = p[i++];
    if (c == U'*') {
      // Adjacent stars fold into one, so "**" inside a longer segment such as "**.py" acts like a
      // single "*".
      if (tokens.empty() || tokens.back().kind != GlobToken::STAR)
        tokens.emplace_back(GlobToken::STAR);
      continue;
    }
    if (c == U'?') {
      tokens.emplace_back(GlobToken::ANY);
      continue;
    }
    if (c != U'[') {
      tokens.emplace_back(GlobToken::CHAR, c);
      continue;
    }
    // A set runs to the next ']' that is not its first member; without one
    // the '[' is an ordinary character.
    std::size_t j = i;
    // A ']' right after '[' or '[!' is a member, not the end: "[!]a]" is a negated set of ']' and
    // 'a'.
    if (j < n && p[j] == U'!') ++j;
    if (j < n && p[j] == U']') ++j;
    while (j < n && p[j] != U']') ++j;
    // Only the '[' is consumed, so the characters after it are read again as ordinary pattern
    // text.
    if (j >= n) {
      tokens.emplace_back(GlobToken::CHAR, U'[');
      continue;
    }
    GlobToken set(GlobToken::SET);
    std::u32string_view content = p.substr(i, j - i);
    i = j + 1;
    if (!content.empty() && content[0] == U'!') {
      set.negate = true;
      content.remove_prefix(1);
    }
    for (std::size_t k = 0; k < content.size();) {
      // A '-' makes a range only with a character on both sides: "a-c" becomes one range, while
      // "a-" becomes the two members 'a' and '-'.
      if (k + 2 < content.size() && content[k + 1] == U'-') {
        set.ranges.emplace_back(content[k], content[k + 2]);
        k += 3;
      } else {
        set.ranges.emplace_back(content[k], content[k]);
        ++k;
      }
    }
    tokens.push_back(std::move(set));
  }
  return tokens;
}

// --- realpath ------------------------------------------------------------------

// posixpath._joinrealpath: `seen` maps a link to its resolution, or to
// nullopt while it is being resolved (a loop).
bool join_realpath(std::string& path, std::string_view rest,
                   std::map<std::string, std::optional<std::string>>& seen) {
  if (!rest.empty() && rest[0] == '/') {
    rest.remove_prefix(1);
    path = "/";
  }
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!path.empty()) {
        auto [head, tail] = split_path(path);
        // The components in `path` are already resolved, so dropping the last one gives the real
        // parent. A path that ends in ".." cannot be shortened and grows instead: ".." becomes
        // "../..".
        path = tail == ".." ? join_path(join_path(head, ".."), "..") : head;
      } else {
        path = "..";
      }
      continue;
    }
    const std::string newpath = join_path(path, name);
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(newpath, ec))) {
      path = newpath;
      continue;
    }
    if (auto it = seen.find(newpath); it != seen.end()) {
      if (it->second) {
        path = *it->second;
        continue;
      }
      path = join_path(newpath, rest);  // a loop: keep the rest unresolved
      return false;
    }
    // Marked before descending, so that meeting the same link again while its target is being
    // resolved is recognised as a loop.
    seen[newpath] = std::nullopt;
    const fs::path target = fs::read_symlink(newpath, ec);
    if (ec) {
      path = newpath;
      continue;
    }
    // `path` does not yet include the link's name, so a relative target is resolved from the
    // directory that holds the link; an absolute one restarts at "/".
    if (!join_realpath(path, target.string(), seen)) {
      path = join_path(path, rest);
      return false;
    }
    seen[newpath] = path;
  }
  return true;
}

}  // namespace

std::vector<std::string> glob(std::string_view pattern) {
  std::vector<std::string> out = iglob(std::string(pattern), false);
  // A leading "**" first yields the empty path of "no directory level".
  if ((pattern.empty() || pattern.substr(0, 2) == "**") && !out.empty() && out.front().empty()) {
    out.erase(out.begin());
  }
  // Directory listing order is unspecified; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// The whole name must match, and '*' also matches '/'.
bool fnmatch(std::string_view name, std::string_view pattern) {
  // Matching works on char32_t units, so '?' takes a whole decoded character rather than one byte.
  const std::u32string n = to_u32(name);
  const std::vector<GlobToken> tokens = compile_glob(to_u32(pattern));
  // Greedy with backtracking to the last '*': every other token takes
  // exactly one character.
  std::size_t ni = 0;
  std::size_t ti = 0;
  std::size_t star = std::string::npos;
  std::size_t star_ni = 0;
  while (ni < n.size()) {
    if (ti < tokens.size() && tokens[ti].kind == GlobToken::STAR) {
      star = ti++;
      star_ni = ni;
    } else if (ti < tokens.size() && tokens[ti].matches(n[ni])) {
      ++ti;
      ++ni;
    } else if (star != std::string::npos) {
      // Lets the last star take one more character and retries after it. For "abcb" against "*b",
      // the 'b' at index 1 matches but leaves "cb" over, so the star grows until the final 'b'
      // matches.
      ti = star + 1;
      ni = ++star_ni;
    } else {
      return false;
    }
  }
  while (ti < tokens.size() && tokens[ti].kind == GlobToken::STAR) ++ti;
  return ti == tokens.size();
}

namespace {

std::string normalise(std::string_view path, bool collapse_dotdot) {
  std::size_t leading = 0;
  while (leading < path.size() && path[leading] == '/') ++leading;
  // Exactly two leading slashes are kept, as POSIX gives them a meaning of their own; three or
  // more become one.
  const std::size_t root = leading == 2 ? 2 : (leading > 0 ? 1 : 0);
  std::vector<std::string_view> parts;
  std::size_t pos = leading;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (collapse_dotdot && part == "..") {
      // A ".." with nothing to cancel is kept in a relative path and dropped at the root:
      // "a/../../b" becomes "../b", while "/../a" becomes "/a".
      if ((root == 0 && parts.empty()) || (!parts.empty() && parts.back() == "..")) {
        parts.push_back(part);
      } else if (!parts.empty()) {
        parts.pop_back();
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out(root, '/');
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k != 0) out += '/';
    out.append(parts[k]);
  }
  // An empty path, or one whose parts all cancel out, becomes ".".
  return out.empty() ? "." : out;
}

}  // namespace

// Keeps "..", because "link/.." depends on where the link points and cannot be reduced by text
// alone.
std::string pure_path(std::string_view path) { return normalise(path, false); }

std::string normpath(std::string_view path) { return normalise(path, true); }

std::string resolve_path(std::string_view path) {
  std::string resolved;
  std::map<std::string, std::optional<std::string>> seen;
  // The result flag is not needed: after a loop `resolved` still holds the path as far as it could
  // be worked out.
  join_realpath(resolved, path, seen);
  // os.path.abspath
  if (resolved.empty() || resolved[0] != '/') {
    std::error_code ec;
    // If the current directory cannot be read, its path is empty and the result stays relative.
    resolved = join_path(fs::current_path(ec).string(), resolved);
  }
  // Collapses the ".." that resolving had to leave: "../y" under "/w/x" is joined to "/w/x/../y"
  // and becomes "/w/y".
  return normpath(resolved);
}

}  // namespace korvane::support
