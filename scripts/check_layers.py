#!/usr/bin/env python3
"""Checks the module table against the layers and the includes against the table.

Fails (exit 1, one line a fault) when
  - a module's DEPS name a module of a layer it may not use, or a module
    none of its files includes,
  - the DEPS form a cycle,
  - a file under src/ includes a korvane header of a module that is neither
    its own module nor among its module's declared (transitive) DEPS, or of
    a layer its module may not use,
  - a test file includes a korvane header of a module its test program does
    not link (the folder's modules plus the extras declared in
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
GENERATED_HEADERS = {"korvane/version.hpp", "korvane/scripts/io_coverage_schema.hpp"}

# Layers from the bottom up. A module may use modules of its own layer and of
# the layers below it, except those named in FORBIDDEN for its layer.
LAYERS = [
    "support",
    "ast",  # the AST base: SourceLocation, ASTNode
    "token",  # the token layer: lexer, literals, parse errors
    "core",  # the parsing core: token stream, interfaces, node factory
    "models",  # statement and program models
    "preprocess",
    "parsers",
    "frontend",  # parse_cobol, parse-with-expansion, batch
    "analysis",
    "analysis/program_flow",
    "generators",
    "generators/data",
    "cli",
]
# Sections that share one rank: analyses may use each other (downward, which
# the cycle check enforces), and likewise generators.
RANK = {
    "support": 0,
    "ast": 1,
    "token": 2,
    "core": 3,
    "models": 4,
    "preprocess": 5,
    "parsers": 6,
    "frontend": 7,
    "analysis": 8,
    "analysis/program_flow": 8,
    "generators": 9,
    "generators/data": 9,
    "cli": 10,
}
# Analyses read the program model; the commands do the parsing. Generators
# may load a program through the front end's entry points only.
FORBIDDEN = {
    "analysis": {"preprocess", "parsers", "frontend"},
    "analysis/program_flow": {"preprocess", "parsers", "frontend"},
    "generators": {"preprocess", "parsers"},
    "generators/data": {"preprocess", "parsers"},
}
# Front-end modules a generator may use: the parse entry points.
FRONTEND_ENTRY_POINTS = {"parser", "parse_expanded"}
GENERATOR_LAYERS = {"generators", "generators/data"}

INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def strip_comment(line):
    return line.split("#", 1)[0]


def parse_args_block(text):
    """Splits 'name KEY a b KEY2 c' into (name, {KEY: [...]})."""
    words = text.split()
    name, keyed, key = words[0], {}, None
    for w in words[1:]:
        if w in ("DIR", "HEADERS", "DEPS", "LIBS", "SOURCES"):
            key = w
            keyed.setdefault(key, [])
        elif key:
            keyed[key].append(w)
    return name, keyed


class Module:
    def __init__(self, name, folder, headers, deps, layer, line):
        self.name, self.folder, self.deps, self.layer, self.line = name, folder, deps, layer, line
        self.headers = set(headers)


def read_table(root, faults):
    path = os.path.join(root, "src", "modules.cmake")
    modules, programs = {}, {}
    layer = None
    text = open(path, encoding="utf-8").read()
    # Join continued calls into one logical line each.
    for m in re.finditer(r"^(korvane_\w+)\(([^)]*)\)", text, re.M):
        call, body = m.group(1), " ".join(strip_comment(l) for l in m.group(2).splitlines())
        line = text.count("\n", 0, m.start()) + 1
        if call == "korvane_layer":
            layer = body.strip()
            if layer not in RANK:
                faults.append(f"src/modules.cmake:{line}: unknown layer '{layer}'")
        elif call == "korvane_module":
            name, keyed = parse_args_block(body)
            if layer is None:
                faults.append(f"src/modules.cmake:{line}: module {name} outside any layer")
            if name in modules:
                faults.append(f"src/modules.cmake:{line}: module {name} declared twice")
            folder = keyed.get("DIR", ["."])[0]
            modules[name] = Module(
                name, folder, keyed.get("HEADERS", []), list(keyed.get("DEPS", [])), layer, line
            )
        elif call == "korvane_link":
            words = body.split()
            if words and words[0] in modules:
                modules[words[0]].deps.extend(words[1:])
            elif words:
                faults.append(f"src/modules.cmake:{line}: korvane_link to undeclared {words[0]}")
        elif call == "korvane_program":
            name, keyed = parse_args_block(body)
            programs[name] = (keyed.get("SOURCES", []), keyed.get("DEPS", []), line)
    return modules, programs


def allowed(user_layer, dep, modules):
    """Whether a module of user_layer may use module `dep`."""
    dep_layer = modules[dep].layer
    if dep_layer is None or user_layer is None:
        return True
    if RANK[dep_layer] > RANK[user_layer]:
        return False
    if dep_layer in FORBIDDEN.get(user_layer, set()):
        return False
    if user_layer in GENERATOR_LAYERS and dep_layer == "frontend":
        return dep in FRONTEND_ENTRY_POINTS
    return True


def closure(names, modules):
    seen, todo = set(), list(names)
    while todo:
        n = todo.pop()
        if n in seen or n not in modules:
            continue
        seen.add(n)
        todo.extend(modules[n].deps)
    return seen


def find_cycle(modules):
    state = {}
    for start in modules:
        if state.get(start):
            continue
        stack = [(start, iter(modules[start].deps))]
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
            if nxt not in modules:
                continue
            if state.get(nxt) == 1:
                return path[path.index(nxt) :] + [nxt]
            if not state.get(nxt):
                state[nxt] = 1
                stack.append((nxt, iter(modules[nxt].deps)))
                path.append(nxt)
    return None


def owner_of(relpath, by_folder):
    """The module a file under src/korvane/ belongs to: <name>.* or <name>_*.*
    in the module's folder, the longest name winning."""
    folder, base = os.path.split(relpath)
    folder = folder or "."
    stem = base.rsplit(".", 1)[0]
    best = None
    for mod in by_folder.get(folder, []):
        if base.endswith(".hpp") and stem in mod.headers:
            return mod
        if stem == mod.name or stem.startswith(mod.name + "_"):
            if best is None or len(mod.name) > len(best.name):
                best = mod
    return best


def includes_of(path):
    try:
        return INCLUDE_RE.findall(open(path, encoding="utf-8", errors="replace").read())
    except OSError:
        return []


def check_src(root, modules, programs, faults):
    src = os.path.join(root, "src", "korvane")
    by_folder = {}
    for mod in modules.values():
        by_folder.setdefault(mod.folder, []).append(mod)
    program_of = {}
    for pname, (sources, deps, _line) in programs.items():
        for s in sources:
            program_of[os.path.normpath(s)] = (pname, deps)
    deps_closure = {name: closure(modules[name].deps, modules) for name in modules}
    used = {name: set() for name in modules}

    for dirpath, _dirs, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".cpp", ".hpp")):
                continue
            full = os.path.join(dirpath, f)
            rel = os.path.relpath(full, src)
            repo_rel = os.path.relpath(full, root)
            prog = program_of.get(os.path.normpath(repo_rel))
            if prog:
                user_name, user_layer = prog[0], "cli"
                reach = closure(prog[1], modules)
            else:
                mod = owner_of(rel, by_folder)
                if mod is None:
                    # A header no module owns is private to its folder.
                    if f.endswith(".cpp"):
                        faults.append(f"{repo_rel}: source file of no module")
                        continue
                    user_name, user_layer, reach = None, None, None
                else:
                    user_name, user_layer = mod.name, mod.layer
                    reach = deps_closure[mod.name] | {mod.name}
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
                if user_name in used:
                    used[user_name].add(target.name)
                if target.name not in reach:
                    faults.append(
                        f"{repo_rel}: includes {inc} of module {target.name}, "
                        f"which {user_name} does not list in its DEPS"
                    )
                elif not allowed(user_layer, target.name, modules):
                    faults.append(
                        f"{repo_rel}: includes {inc} of module {target.name} "
                        f"({target.layer}), which the {user_layer} layer may not use"
                    )
    for mod in modules.values():
        for dep in mod.deps:
            if dep in modules and dep not in used[mod.name]:
                faults.append(
                    f"src/modules.cmake:{mod.line}: {mod.name} lists {dep} in its DEPS, "
                    f"but no file of {mod.name} includes a header of it"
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


def check_tests(root, modules, faults):
    tests_root = os.path.join(root, "tests")
    if not os.path.isdir(tests_root):
        return
    by_folder = {}
    for mod in modules.values():
        by_folder.setdefault(mod.folder, []).append(mod)
    extras = read_test_links(root, faults)
    for key, names in extras.items():
        for n in names:
            if n not in modules:
                faults.append(f"tests/CMakeLists.txt: test folder {key} links unknown module {n}")
    for entry in sorted(os.listdir(tests_root)):
        folder = os.path.join(tests_root, entry)
        if not os.path.isdir(folder) or entry == "fixtures":
            continue
        own = [m.name for m in modules.values() if folder_key(m.folder) == entry]
        reach = closure(own + extras.get(entry, []), modules)
        for f in sorted(os.listdir(folder)):
            if not f.endswith(".cpp"):
                continue
            path = os.path.join(folder, f)
            for where, inc in test_includes(path, tests_root, set()):
                if inc in GENERATED_HEADERS:
                    continue
                target = owner_of(inc[len("korvane/") :], by_folder)
                if target is None or target.name in reach:
                    continue
                faults.append(
                    f"{os.path.relpath(where, root)}: includes {inc} of module {target.name}, "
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


def check_internal_headers(root, modules, faults):
    """D/<name>_internal.hpp holds what module <name> (the module of
    D/<name>.hpp) shares between its own files and its tests. Only that
    module's files under src/ and the test files of D's test folder may
    include it, directly or through a test helper header; bench/, fuzz/,
    other modules and other test folders may not."""
    src = os.path.join(root, "src", "korvane")
    by_folder = {}
    for mod in modules.values():
        by_folder.setdefault(mod.folder, []).append(mod)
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
            user = owner_of(os.path.relpath(full, src), by_folder)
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
    modules, programs = read_table(root, faults)
    for mod in modules.values():
        for dep in mod.deps:
            if dep not in modules:
                faults.append(f"src/modules.cmake:{mod.line}: {mod.name} depends on unknown module {dep}")
            elif not allowed(mod.layer, dep, modules):
                faults.append(
                    f"src/modules.cmake:{mod.line}: {mod.name} ({mod.layer}) depends on "
                    f"{dep} ({modules[dep].layer})"
                )
    cycle = find_cycle(modules)
    if cycle:
        faults.append("src/modules.cmake: dependency cycle " + " -> ".join(cycle))
    check_src(root, modules, programs, faults)
    check_tests(root, modules, faults)
    check_internal_headers(root, modules, faults)
    if not args.no_format:
        check_format(root, faults)
    for f in faults:
        print(f"layer check: {f}", file=sys.stderr)
    if faults:
        return 1
    print(f"layer check: {len(modules)} modules, layers and includes in order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
