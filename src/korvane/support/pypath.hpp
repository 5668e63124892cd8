#pragma once

// Path texts the way Python's glob, fnmatch, os.path and pathlib give them
// on POSIX systems.

#include <string>
#include <string_view>
#include <vector>

namespace korvane::support {

// glob.glob(pattern, recursive=True) sorted by character code. "**" as a
// whole segment matches any number of directory levels, none included;
// "*", "?", "[seq]" and "[!seq]" never match a name that begins with "."
// unless the pattern segment does; files and directories alike; a relative
// pattern is taken relative to the current directory and gives relative
// paths. Unreadable directories are skipped; a symbolic link back to a
// directory being walked is not followed again.
std::vector<std::string> glob(std::string_view pattern);

// fnmatch.fnmatchcase(name, pattern): "*", "?", "[seq]", "[!seq]" over code
// points, case-sensitive.
bool fnmatch(std::string_view name, std::string_view pattern);

// str(PurePosixPath(path)): repeated and trailing slashes and "." segments
// dropped, ".." kept, exactly two leading slashes kept, "" gives ".".
std::string pure_path(std::string_view path);

// os.path.normpath(path): like pure_path, but ".." also removes the segment
// before it.
std::string normpath(std::string_view path);

// os.path.realpath(path) (non-strict, what Path.resolve() returns): the
// absolute path with symbolic links resolved as far as the path exists; a
// missing tail is appended as written; a link loop stays unresolved.
std::string resolve_path(std::string_view path);

}  // namespace korvane::support
