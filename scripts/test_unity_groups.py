#!/usr/bin/env python3
"""Writes the unit groups of the test programs for a KORVANE_UNITY build.

    scripts/test_unity_groups.py OUT GROUP_SIZE FOLDER_DIR ...

tests/CMakeLists.txt runs it at configure time, for every test folder, and
includes OUT, which gives each test file of a group the group's UNITY_GROUP;
a file in no group compiles alone. A new file joins a group by itself.

Any two files of one unit see each other's names, so the files of a group
declare no name alike at namespace scope: a file-local helper, constant, type
or alias of one name in two files would fail the unit, or, as an overload,
quietly take the other file's calls. The names are read from the sources as
clang-format lays them out: a declaration at namespace scope starts in the
first column (namespaces are not indented), and the name is the identifier
before its first parenthesis, brace, bracket, '=' or ';'. Each file then
joins the first group of its folder that declares none of its names.

A namespace name may mean another namespace after a file that declares a
nearer one of that name: `testing::` in a file inside `namespace korvane`
means GoogleTest's namespace until a file of the unit has included the
harness headers, which declare `korvane::testing`. So a file that writes
`N::` unqualified shares no unit with a file that declares (itself or
through the test headers it includes) a namespace N the first file does not
declare too. A file with the line `// korvane: compiles alone` compiles
alone.
"""

import collections
import os
import re
import sys

ALONE_MARK = "// korvane: compiles alone"
IDENT = r"[A-Za-z_][A-Za-z0-9_]*"
# Lines at namespace scope that declare no name of the file's own: the
# GoogleTest macros (each test's class is named after its suite and test,
# which GoogleTest keeps unique), namespace blocks and aliases, using
# declarations and directives, closing braces, preprocessor lines other than
# #define, static assertions, template heads and access specifiers.
SKIP = re.compile(r"^(TEST|TYPED_TEST|INSTANTIATE_|REGISTER_TYPED|namespace\b|using\s+namespace\b|"
                  r"using\s+[A-Za-z_:]+::[A-Za-z_0-9]+\s*;|\}|#(?!define)|static_assert\b|"
                  r"template\s*<|extern\s*\{|public:|private:|protected:|$)")
TYPE_DECL = re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)"
                       r"\s+(?:\[\[[^\]]*\]\]\s*)?(" + IDENT + r")")
ALIAS = re.compile(r"^using\s+(" + IDENT + r")\s*=")
DEFINE = re.compile(r"^#define\s+(" + IDENT + r")")
QUALIFIER = re.compile(r"(?<![:\w])(" + IDENT + r")\s*::")
INCLUDE = re.compile(r'^#include\s+"([^"]+)"', re.M)
NAMESPACE_OR_BRACE = re.compile(r"\bnamespace\s+(" + IDENT + r"(?:\s*::\s*" + IDENT + r")*)?\s*\{|[{}]")


def strip_literals(text):
    """The text with comments, string and character literals blanked out
    (raw strings too), keeping the line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i) and (i == 0 or text[i - 1] in "u8LU"
                                           or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            close = text.find(")" + delim + '"', open_paren)
            j = n if close < 0 else close + len(delim) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def declared_names(path):
    """The names the file declares at namespace scope (each with the text of
    its alias declaration, None for any other name), and whether it must
    compile alone."""
    with open(path, encoding="utf-8") as f:
        raw = f.read()
    if ALONE_MARK in raw:
        return {}, True
    text = strip_literals(raw)
    lines = text.split("\n")
    names = {}  # name: the alias declaration, or None
    alone = False
    for k, line in enumerate(lines):
        if not line or line[0].isspace():
            continue
        m = DEFINE.match(line)
        if m:
            names[m.group(1)] = None
            continue
        if SKIP.match(line):
            continue
        m = ALIAS.match(line)
        if m:
            # The same alias of the same type in two files is one
            # declaration again, which a unit may hold.
            decl = line
            j = k
            while ";" not in decl and j + 1 < len(lines) and j - k < 8:
                j += 1
                decl += " " + lines[j]
            names[m.group(1)] = " ".join(decl.split(";")[0].split())
            continue
        m = TYPE_DECL.match(line)
        if m:
            names[m.group(1)] = None
            continue
        # A function or variable: the declaration up to its first ( { [ = ;,
        # over as many lines as it takes.
        decl = line
        j = k
        while not re.search(r"[({\[=;]", decl) and j + 1 < len(lines) and j - k < 8:
            j += 1
            decl += " " + lines[j]
        head = re.split(r"[({\[=;]", decl, maxsplit=1)[0]
        head = re.sub(r"\boperator\b.*$", "", head)
        m = re.search(r"(::\s*)?(" + IDENT + r")\s*$", head)
        if m and not m.group(1):
            names[m.group(2)] = None
    return names, alone


def local_headers(path, tests, seen):
    """The test headers a file includes, directly or through each other."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for inc in INCLUDE.findall(text):
        for base in (os.path.dirname(path), tests):
            cand = os.path.normpath(os.path.join(base, inc))
            if os.path.isfile(cand):
                if cand not in seen:
                    seen.add(cand)
                    local_headers(cand, tests, seen)
                break
    return seen


def namespaces_declared(path):
    """The full names of the namespaces a file opens."""
    with open(path, encoding="utf-8") as f:
        text = strip_literals(f.read())
    out = set()
    stack = []  # (name or None, brace depth it opened at)
    depth = 0
    for m in NAMESPACE_OR_BRACE.finditer(text):
        tok = m.group(0)
        if tok == "{":
            depth += 1
        elif tok == "}":
            depth -= 1
            while stack and stack[-1][1] > depth:
                stack.pop()
        else:
            depth += 1
            parts = [p.strip() for p in m.group(1).split("::")] if m.group(1) else [None]
            for part in parts:
                stack.append((part, depth))
            named = [n for n, _ in stack if n]
            if parts[0] is not None:
                out.add("::".join(named))
    return out


class Source:
    def __init__(self, path, tests):
        self.names, self.alone = declared_names(path)
        with open(path, encoding="utf-8") as f:
            self.qualifiers = set(QUALIFIER.findall(strip_literals(f.read())))
        self.namespaces = collections.defaultdict(set)  # last name: full names
        self.namespaces["testing"].add("testing")  # GoogleTest's, in every file
        for p in [path] + sorted(local_headers(path, tests, set())):
            for full in namespaces_declared(p):
                self.namespaces[full.split("::")[-1]].add(full)

    def shadows(self, other):
        """Whether a namespace this file declares would change what a
        qualifier of the other file names."""
        return any(self.namespaces[n] - other.namespaces[n] for n in other.qualifiers
                   if n in self.namespaces)


def clash(source, group):
    names = group["names"]
    if any(name in names and (kind is None or names[name] != kind)
           for name, kind in source.names.items()):
        return True
    return any(source.shadows(other) or other.shadows(source) for other in group["sources"])


def groups_of(folder, size):
    tests = os.path.dirname(os.path.normpath(folder))
    files = sorted(f for f in os.listdir(folder) if f.endswith(".cpp"))
    made = []
    for name in files:
        source = Source(os.path.join(folder, name), tests)
        if source.alone:
            continue
        for group in made:
            if len(group["files"]) < size and not clash(source, group):
                group["files"].append(name)
                group["names"].update(source.names)
                group["sources"].append(source)
                break
        else:
            made.append({"files": [name], "names": dict(source.names), "sources": [source]})
    return [g["files"] for g in made if len(g["files"]) > 1]


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    out, size, folders = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    text = "# Made by scripts/test_unity_groups.py at configure time.\n"
    for folder in folders:
        key = os.path.basename(os.path.normpath(folder))
        for i, group in enumerate(groups_of(folder, size)):
            text += "set_source_files_properties(\n"
            text += "".join("  " + os.path.join(folder, name) + "\n" for name in group)
            text += "  PROPERTIES UNITY_GROUP " + key + "_" + str(i) + ")\n"
    old = None
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
