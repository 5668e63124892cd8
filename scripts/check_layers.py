#!/usr/bin/env python3
"""Checks the library table against the layers and the includes against the table.

Fails (exit 1, one line a fault) when
  - a library's DEPS name a library of a layer it may not use, or a library
    none of its files includes, or the DEPS form a cycle,
  - two libraries share a folder, or a source file under src/ belongs to no
    module of its folder's library,
  - a file under src/ includes a korvane header of a library that is neither
    its own nor among its library's (transitive) DEPS, or of a layer its
    layer may not use (generators may reach the front end's entry points
    only),
  - a test file includes a korvane header of a library its test program does
    not link (the folder's library plus the extras declared in
    tests/CMakeLists.txt with korvane_test_links),
  - an internal header, D/<name>_internal.hpp, belongs to no module <name>
    of folder D, or is included by anything but that module's own files and
    the tests of folder D (tests/<D with / as _>, tests/top for the package
    root),
  - a file under src/, tests/, bench/ or fuzz/ is not clang-formatted
    (skipped with --no-format, or when clang-format is missing and
    KORVANE_REQUIRE_FORMAT is unset).

Usage: check_layers.py [--root DIR] [--no-format]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

# Headers CMake writes into the build tree (configure_file); no module owns them.
GENERATED_HEADERS = {"korvane/version.hpp", "korvane/io_coverage/io_coverage_schema.hpp"}

# Layers from the bottom up: a library may use libraries of its own layer and
# of the layers below it, except those named in FORBIDDEN for its layer.
LAYERS = [
    "support",
    "syntax",  # the AST base and the token layer
    "core",  # the parsing core: token stream, interfaces, node factory
    "models",  # statement and program models, the dialect
    "preprocess",
    "parsers",
    "frontend",  # parse_cobol, parse-with-expansion, batch
    "analysis",
    "generators",
    "cli",
]
RANK = {layer: i for i, layer in enumerate(LAYERS)}
# Analyses read the program model; the commands do the parsing. Generators
# may load a program through the front end's entry points only.
FORBIDDEN = {
    "analysis": {"preprocess", "parsers", "frontend"},
    "generators": {"preprocess", "parsers"},
}
# Front-end modules a generator may use: the parse entry points.
FRONTEND_ENTRY_POINTS = {"parser", "parse_expanded"}

INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def strip_comment(line):
    return line.split("#", 1)[0]


def parse_args_block(text):
    """Splits 'name KEY a b KEY2 c' into (name, {KEY: [...]})."""
    words = text.split()
    name, keyed, key = words[0], {}, None
    for w in words[1:]:
        if w in ("DIR", "LAYER", "MODULES", "DEPS", "LIBS", "SOURCES"):
            key = w
            keyed.setdefault(key, [])
        elif key:
            keyed[key].append(w)
    return name, keyed


class Library:
    def __init__(self, name, folder, layer, modules, deps, line):
        self.name, self.folder, self.layer, self.deps, self.line = name, folder, layer, deps, line
        self.modules = modules


class Module:
    def __init__(self, name, library):
        self.name, self.library = name, library
        self.folder, self.layer = library.folder, library.layer


def read_table(root, faults):
    path = os.path.join(root, "src", "modules.cmake")
    libraries, programs = {}, {}
    text = open(path, encoding="utf-8").read()
    # Join continued calls into one logical line each.
    for m in re.finditer(r"^(korvane_\w+)\(([^)]*)\)", text, re.M):
        call, body = m.group(1), " ".join(strip_comment(l) for l in m.group(2).splitlines())
        line = text.count("\n", 0, m.start()) + 1
        if call == "korvane_library":
            name, keyed = parse_args_block(body)
            layer = (keyed.get("LAYER") or [None])[0]
            if layer not in RANK:
                faults.append(f"src/modules.cmake:{line}: library {name} in unknown layer '{layer}'")
                layer = None
            if name in libraries:
                faults.append(f"src/modules.cmake:{line}: library {name} declared twice")
            folder = (keyed.get("DIR") or ["."])[0]
            lib = Library(name, folder, layer, [], list(keyed.get("DEPS", [])), line)
            lib.modules = [Module(n, lib) for n in keyed.get("MODULES", [])]
            libraries[name] = lib
        elif call == "korvane_program":
            name, keyed = parse_args_block(body)
            programs[name] = (keyed.get("SOURCES", []), keyed.get("DEPS", []), line)
    return libraries, programs


def allowed(user_layer, target):
    """Whether code of user_layer may use `target` (a Library, or a Module
    when a single header is in question)."""
    dep_layer = target.layer
    if dep_layer is None or user_layer is None:
        return True
    if RANK[dep_layer] > RANK[user_layer]:
        return False
    if dep_layer in FORBIDDEN.get(user_layer, set()):
        return False
    if user_layer == "generators" and dep_layer == "frontend":
        # A library may link the front end; its files may include only the
        # entry points' headers.
        return isinstance(target, Library) or target.name in FRONTEND_ENTRY_POINTS
    return True


def closure(names, libraries):
    seen, todo = set(), list(names)
    while todo:
        n = todo.pop()
        if n in seen or n not in libraries:
            continue
        seen.add(n)
        todo.extend(libraries[n].deps)
    return seen


def find_cycle(libraries):
    state = {}
    for start in libraries:
        if state.get(start):
            continue
        stack = [(start, iter(libraries[start].deps))]
        path = [start]
        state[start] = 1
        while stack:
            node, it = stack[-1]
            nxt = next(it, None)
            if nxt is None:
                state[node] = 2
                stack.pop()
                path.pop()
                continue
            if nxt not in libraries:
                continue
            if state.get(nxt) == 1:
                return path[path.index(nxt) :] + [nxt]
            if not state.get(nxt):
                state[nxt] = 1
                stack.append((nxt, iter(libraries[nxt].deps)))
                path.append(nxt)
    return None


def owner_of(relpath, by_folder):
    """(library, module) of a file under src/korvane/: the library of its
    folder, and the module <name> of <name>.* or <name>_*.* there (the longest
    name winning; None for a header of the library no module names). None
    when no library has the folder."""
    folder, base = os.path.split(relpath)
    lib = by_folder.get(folder or ".")
    if lib is None:
        return None
    stem = base.rsplit(".", 1)[0]
    best = None
    for mod in lib.modules:
        if stem == mod.name or stem.startswith(mod.name + "_"):
            if best is None or len(mod.name) > len(best.name):
                best = mod
    return lib, best


def includes_of(path):
    try:
        return INCLUDE_RE.findall(open(path, encoding="utf-8", errors="replace").read())
    except OSError:
        return []


def folders_of(libraries, faults):
    by_folder = {}
    for lib in libraries.values():
        if lib.folder in by_folder:
            faults.append(
                f"src/modules.cmake:{lib.line}: {lib.name} shares folder {lib.folder} "
                f"with {by_folder[lib.folder].name}"
            )
        by_folder[lib.folder] = lib
    return by_folder


def check_src(root, libraries, programs, faults):
    src = os.path.join(root, "src", "korvane")
    by_folder = folders_of(libraries, [])
    program_of = {}
    for pname, (sources, deps, _line) in programs.items():
        for s in sources:
            program_of[os.path.normpath(s)] = (pname, deps)
    deps_closure = {name: closure(libraries[name].deps, libraries) for name in libraries}
    used = {name: set() for name in libraries}
    for lib in libraries.values():
        for mod in lib.modules:
            base = "" if lib.folder == "." else lib.folder + "/"
            if not os.path.exists(os.path.join(src, base + mod.name + ".cpp")):
                faults.append(f"src/modules.cmake:{lib.line}: module {mod.name} has no {base}{mod.name}.cpp")

    for dirpath, _dirs, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".cpp", ".hpp")):
                continue
            full = os.path.join(dirpath, f)
            rel = os.path.relpath(full, src)
            repo_rel = os.path.relpath(full, root)
            prog = program_of.get(os.path.normpath(repo_rel))
            owner = owner_of(rel, by_folder)
            if prog:
                user_name, user_layer = prog[0], "cli"
                reach = closure(prog[1], libraries)
            elif owner is None:
                # A header no library owns is private to its folder.
                if f.endswith(".cpp"):
                    faults.append(f"{repo_rel}: source file of no library")
                    continue
                user_name, user_layer, reach = None, None, None
            else:
                lib, mod = owner
                if mod is None and f.endswith(".cpp"):
                    faults.append(f"{repo_rel}: source file of no module of {lib.name}")
                user_name, user_layer = lib.name, lib.layer
                reach = deps_closure[lib.name] | {lib.name}
            folder = os.path.dirname(rel) or "."
            for inc in includes_of(full):
                if not inc.startswith("korvane/") or inc in GENERATED_HEADERS:
                    continue
                target_rel = inc[len("korvane/") :]
                if not os.path.exists(os.path.join(src, target_rel)):
                    faults.append(f"{repo_rel}: includes missing header {inc}")
                    continue
                target = owner_of(target_rel, by_folder)
                if target is None:
                    tfolder = os.path.dirname(target_rel) or "."
                    if tfolder != folder:
                        faults.append(f"{repo_rel}: includes {inc}, a header private to its folder")
                    continue
                if reach is None:
                    # A folder-private header is checked where it is included.
                    continue
                tlib, tmod = target
                if user_name in used:
                    used[user_name].add(tlib.name)
                if tlib.name not in reach:
                    faults.append(
                        f"{repo_rel}: includes {inc} of library {tlib.name}, "
                        f"which {user_name} does not reach through its DEPS"
                    )
                elif not allowed(user_layer, tmod or tlib):
                    faults.append(
                        f"{repo_rel}: includes {inc} of library {tlib.name} "
                        f"({tlib.layer}), which the {user_layer} layer may not use"
                    )
    for lib in libraries.values():
        for dep in lib.deps:
            if dep in libraries and dep not in used[lib.name]:
                faults.append(
                    f"src/modules.cmake:{lib.line}: {lib.name} lists {dep} in its DEPS, "
                    f"but no file of {lib.name} includes a header of it"
                )


def read_test_links(root, faults):
    path = os.path.join(root, "tests", "CMakeLists.txt")
    if not os.path.exists(path):
        return {}
    text = open(path, encoding="utf-8").read()
    links = {}
    for m in re.finditer(r"^korvane_test_links\(([^)]*)\)", text, re.M):
        words = " ".join(strip_comment(l) for l in m.group(1).splitlines()).split()
        if words:
            links.setdefault(words[0], []).extend(words[1:])
    return links


def test_includes(path, tests_root, seen):
    """Korvane headers a test file reaches through itself and the test
    helper headers it includes."""
    out = []
    todo = [path]
    while todo:
        p = todo.pop()
        if p in seen:
            continue
        seen.add(p)
        for inc in includes_of(p):
            if inc.startswith("korvane/"):
                out.append((p, inc))
                continue
            for base in (os.path.dirname(p), tests_root):
                cand = os.path.normpath(os.path.join(base, inc))
                if os.path.exists(cand) and cand.startswith(tests_root):
                    todo.append(cand)
                    break
    return out


def folder_key(folder):
    """The tests/ folder of a source folder, as tests/CMakeLists.txt names it."""
    return "top" if folder == "." else folder.replace("/", "_")


def check_tests(root, libraries, faults):
    tests_root = os.path.join(root, "tests")
    if not os.path.isdir(tests_root):
        return
    by_folder = folders_of(libraries, [])
    extras = read_test_links(root, faults)
    for key, names in extras.items():
        for n in names:
            if n not in libraries:
                faults.append(f"tests/CMakeLists.txt: test folder {key} links unknown library {n}")
    for entry in sorted(os.listdir(tests_root)):
        folder = os.path.join(tests_root, entry)
        if not os.path.isdir(folder) or entry == "fixtures":
            continue
        own = [lib.name for lib in libraries.values() if folder_key(lib.folder) == entry]
        reach = closure(own + extras.get(entry, []), libraries)
        for f in sorted(os.listdir(folder)):
            if not f.endswith(".cpp"):
                continue
            path = os.path.join(folder, f)
            for where, inc in test_includes(path, tests_root, set()):
                if inc in GENERATED_HEADERS:
                    continue
                target = owner_of(inc[len("korvane/") :], by_folder)
                if target is None or target[0].name in reach:
                    continue
                faults.append(
                    f"{os.path.relpath(where, root)}: includes {inc} of library {target[0].name}, "
                    f"which test_{entry} does not link (add it to korvane_test_links({entry} ...))"
                )


INTERNAL_SUFFIX = "_internal.hpp"


def internal_owner(header_rel, modules):
    """(folder, module name, module or None) of an internal header path
    relative to src/korvane, or None for any other header."""
    folder, base = os.path.split(header_rel)
    if not base.endswith(INTERNAL_SUFFIX):
        return None
    folder = folder or "."
    name = base[: -len(INTERNAL_SUFFIX)]
    mod = modules.get(name)
    return folder, name, mod if mod is not None and mod.folder == folder else None


def check_internal_headers(root, libraries, faults):
    """D/<name>_internal.hpp holds what module <name> (the module of
    D/<name>.hpp) shares between its own files and its tests. Only that
    module's files under src/ and the test files of D's test folder may
    include it, directly or through a test helper header; bench/, fuzz/,
    other modules and other test folders may not."""
    src = os.path.join(root, "src", "korvane")
    by_folder = folders_of(libraries, [])
    modules = {mod.name: mod for lib in libraries.values() for mod in lib.modules}
    seen = set()

    def fault(text):
        if text not in seen:
            seen.add(text)
            faults.append(text)

    def refuse(where, inc, folder, name, through=None):
        via = f" (through {through})" if through and through != where else ""
        fault(
            f"{where}: includes {inc}, internal to module {name}{via}: only {name}'s own "
            f"files and tests/{folder_key(folder)} may include it"
        )

    def owner_or_fault(where, inc):
        """The internal header's (folder, name), after a fault when no module owns it."""
        found = internal_owner(inc[len("korvane/") :], modules)
        if found is None:
            return None
        folder, name, mod = found
        if mod is None:
            fault(f"{where}: includes {inc}, the internal header of no module ({name} in {folder})")
            return None
        return folder, name

    # Every internal header must name a module of its folder.
    for dirpath, _dirs, files in os.walk(src):
        for f in sorted(files):
            rel = os.path.relpath(os.path.join(dirpath, f), src)
            found = internal_owner(rel, modules)
            if found and found[2] is None:
                fault(
                    f"src/korvane/{rel}: internal header of no module: {found[1]} is not "
                    f"a module of {found[0]} in src/modules.cmake"
                )

    for dirpath, _dirs, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".cpp", ".hpp")):
                continue
            full = os.path.join(dirpath, f)
            owned = owner_of(os.path.relpath(full, src), by_folder)
            user = owned[1] if owned else None
            for inc in includes_of(full):
                if not inc.startswith("korvane/"):
                    continue
                owner = owner_or_fault(os.path.relpath(full, root), inc)
                if owner and (user is None or user.name != owner[1]):
                    refuse(os.path.relpath(full, root), inc, *owner)

    tests_root = os.path.join(root, "tests")
    if os.path.isdir(tests_root):
        for dirpath, _dirs, files in os.walk(tests_root):
            entry = os.path.relpath(dirpath, tests_root).split(os.sep)[0]
            if entry == "fixtures":
                continue
            for f in sorted(files):
                if not f.endswith((".cpp", ".hpp")):
                    continue
                path = os.path.join(dirpath, f)
                for where, inc in test_includes(path, tests_root, set()):
                    owner = owner_or_fault(os.path.relpath(where, root), inc)
                    if owner and entry != folder_key(owner[0]):
                        refuse(
                            os.path.relpath(where, root), inc, *owner, os.path.relpath(path, root)
                        )

    for top in ("bench", "fuzz"):
        for dirpath, _dirs, files in os.walk(os.path.join(root, top)):
            for f in sorted(files):
                full = os.path.join(dirpath, f)
                for inc in includes_of(full):
                    if not inc.startswith("korvane/"):
                        continue
                    owner = owner_or_fault(os.path.relpath(full, root), inc)
                    if owner:
                        refuse(os.path.relpath(full, root), inc, *owner)


def check_format(root, faults):
    tool = shutil.which("clang-format-14") or shutil.which("clang-format")
    if tool is None:
        if os.environ.get("KORVANE_REQUIRE_FORMAT"):
            faults.append("clang-format not found")
        return
    files = []
    for top in ("src", "tests", "bench", "fuzz"):
        for dirpath, _dirs, names in os.walk(os.path.join(root, top)):
            files += [os.path.join(dirpath, n) for n in names if n.endswith((".cpp", ".hpp"))]
    for i in range(0, len(files), 64):
        batch = sorted(files)[i : i + 64]
        r = subprocess.run(
            [tool, "--dry-run", "-Werror", "--style=file"] + batch,
            cwd=root,
            capture_output=True,
            text=True,
        )
        if r.returncode != 0:
            bad = sorted({l.split(":", 1)[0] for l in r.stderr.splitlines() if ": error:" in l})
            for b in bad:
                faults.append(f"{os.path.relpath(b, root)}: not clang-formatted")


def main():
    ap = argparse.ArgumentParser(description="Checks the module layers and includes.")
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--no-format", action="store_true", help="skip the clang-format check")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    faults = []
    libraries, programs = read_table(root, faults)
    folders_of(libraries, faults)
    for lib in libraries.values():
        for dep in lib.deps:
            if dep not in libraries:
                faults.append(f"src/modules.cmake:{lib.line}: {lib.name} depends on unknown library {dep}")
            elif not allowed(lib.layer, libraries[dep]):
                faults.append(
                    f"src/modules.cmake:{lib.line}: {lib.name} ({lib.layer}) depends on "
                    f"{dep} ({libraries[dep].layer})"
                )
    cycle = find_cycle(libraries)
    if cycle:
        faults.append("src/modules.cmake: dependency cycle " + " -> ".join(cycle))
    check_src(root, libraries, programs, faults)
    check_tests(root, libraries, faults)
    check_internal_headers(root, libraries, faults)
    if not args.no_format:
        check_format(root, faults)
    for f in faults:
        print(f"layer check: {f}", file=sys.stderr)
    if faults:
        return 1
    print(f"layer check: {len(libraries)} libraries, layers and includes in order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
