#!/usr/bin/env python3
"""Tests of check_layers.py on small scratch trees: a sound tree passes, and
each kind of fault (a wrong include, a DEPS entry up the layers, a forbidden
layer, a cycle, a shared folder, a test include its program does not link,
an internal header included from outside its module and tests, an
unformatted file) makes it fail with a line naming the fault."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

TABLE = """\
korvane_library(support DIR support LAYER support MODULES text)
korvane_library(syntax DIR . LAYER syntax MODULES node_root lexer DEPS support)
korvane_library(models DIR models LAYER models MODULES program DEPS syntax)
korvane_library(preprocess DIR preprocess LAYER preprocess MODULES word_swap DEPS support)
korvane_library(division_parsers DIR parsers/divisions LAYER parsers MODULES procedure DEPS models)
korvane_library(frontend DIR frontend LAYER frontend MODULES parser parse_expanded batch DEPS division_parsers preprocess)
korvane_library(program_flow DIR analysis/program_flow LAYER analysis MODULES paths DEPS models)
korvane_library(analysis DIR analysis LAYER analysis MODULES flow DEPS program_flow)
korvane_library(generators DIR generators LAYER generators MODULES charts DEPS analysis frontend)
korvane_library(cli DIR cli LAYER cli MODULES parse DEPS generators)
korvane_program(korvane SOURCES src/korvane/cli/main.cpp DEPS cli)
"""

TEST_LINKS = """\
function(korvane_test_links folder)
endfunction()
korvane_test_links(analysis frontend)
"""


def library_files(table):
    """(folder, modules, deps) of every library in a table."""
    out = []
    for line in table.splitlines():
        if line.startswith("korvane_library("):
            words = line[len("korvane_library(") : -1].split()
            keyed, key = {}, None
            for w in words[1:]:
                if w in ("DIR", "LAYER", "MODULES", "DEPS"):
                    key = w
                    keyed[key] = []
                else:
                    keyed[key].append(w)
            out.append((words[0], keyed["DIR"][0], keyed["MODULES"], keyed.get("DEPS", [])))
    return out


def header_of(folder, name):
    return "korvane/" + ("" if folder == "." else folder + "/") + name + ".hpp"


class LayerCheckTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="layer-check-")
        self.addCleanup(shutil.rmtree, self.root)
        shutil.copy(
            os.path.join(os.path.dirname(CHECK), "..", ".clang-format"),
            os.path.join(self.root, ".clang-format"),
        )
        self.write("src/modules.cmake", TABLE)
        self.write("tests/CMakeLists.txt", TEST_LINKS)
        self.write("src/korvane/cli/main.cpp", '#include "korvane/cli/parse.hpp"\n')
        self.write("src/korvane/source_location.hpp", "#pragma once\n")
        # Every module's source includes its own header and the first header
        # of each library in its library's DEPS.
        libraries = library_files(TABLE)
        first = {name: header_of(folder, modules[0]) for name, folder, modules, _deps in libraries}
        for _name, folder, modules, deps in libraries:
            for module in modules:
                own = header_of(folder, module)
                self.write("src/" + own, "#pragma once\n")
                text = "".join(f'#include "{h}"\n' for h in [own] + [first[d] for d in deps])
                self.write("src/" + own[: -len(".hpp")] + ".cpp", text)
        self.write(
            "tests/analysis/test_flow.cpp",
            '#include "korvane/analysis/flow.hpp"\n#include "program_fixture.hpp"\n',
        )
        self.write("tests/program_fixture.hpp", '#pragma once\n#include "korvane/frontend/parser.hpp"\n')

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def append(self, rel, text):
        with open(os.path.join(self.root, rel), "a", encoding="utf-8") as f:
            f.write(text)

    def run_check(self, *extra):
        return subprocess.run(
            [sys.executable, CHECK, "--root", self.root, *extra], capture_output=True, text=True
        )

    def assert_fails(self, *needles, extra=("--no-format",)):
        r = self.run_check(*extra)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        for n in needles:
            self.assertIn(n, r.stderr)

    def test_sound_tree_passes(self):
        r = self.run_check("--no-format")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("in order", r.stdout)

    def test_include_of_unreached_library_fails(self):
        # models does not link the preprocessor: the include would only build by chance.
        self.append("src/korvane/models/program.cpp", '#include "korvane/preprocess/word_swap.hpp"\n')
        self.assert_fails(
            "src/korvane/models/program.cpp: includes korvane/preprocess/word_swap.hpp of library "
            "preprocess, which models does not reach through its DEPS"
        )

    def test_include_through_transitive_deps_passes(self):
        # frontend reaches models through division_parsers; a library-wide
        # header with no module of its own belongs to its folder's library.
        self.append("src/korvane/frontend/parser.cpp", '#include "korvane/models/program.hpp"\n')
        self.write("src/korvane/support/optional_text.hpp", "#pragma once\n")
        self.append("src/korvane/models/program.cpp", '#include "korvane/support/optional_text.hpp"\n')
        self.assertEqual(self.run_check("--no-format").returncode, 0)

    def test_deps_entry_no_file_uses_fails(self):
        self.write("src/korvane/models/program.cpp", '#include "korvane/models/program.hpp"\n')
        self.assert_fails("models lists syntax in its DEPS, but no file of models includes")

    def test_table_faults(self):
        cases = [
            # A library up the layers, which also closes a cycle.
            (
                "korvane_library(preprocess DIR preprocess LAYER preprocess MODULES word_swap DEPS support)",
                "korvane_library(preprocess DIR preprocess LAYER preprocess MODULES word_swap DEPS support frontend)",
                ["preprocess (preprocess) depends on frontend (frontend)", "dependency cycle"],
            ),
            # Two libraries in one folder.
            (
                "korvane_library(analysis DIR analysis LAYER",
                "korvane_library(analysis DIR analysis/program_flow LAYER",
                ["analysis shares folder analysis/program_flow with program_flow"],
            ),
            # A module without its source file.
            (
                "MODULES parse DEPS generators",
                "MODULES parse ghost DEPS generators",
                ["module ghost has no cli/ghost.cpp"],
            ),
        ]
        for old, new, needles in cases:
            with self.subTest(new=new):
                self.write("src/modules.cmake", TABLE.replace(old, new))
                self.assert_fails(*needles)

    def test_source_of_no_module_fails(self):
        self.write("src/korvane/models/stray.cpp", "")
        self.assert_fails("src/korvane/models/stray.cpp: source file of no module of models")

    def test_analysis_may_not_use_the_front_end_or_parsers(self):
        for dep in ("frontend", "division_parsers", "preprocess"):
            with self.subTest(dep=dep):
                table = TABLE.replace("MODULES flow DEPS program_flow", f"MODULES flow DEPS program_flow {dep}")
                self.write("src/modules.cmake", table)
                self.assert_fails(f"analysis (analysis) depends on {dep}")

    def test_generators_include_entry_points_only(self):
        cases = [
            ("korvane/frontend/parser.hpp", True),
            ("korvane/frontend/parse_expanded.hpp", True),
            ("korvane/frontend/batch.hpp", False),
            ("korvane/parsers/divisions/procedure.hpp", False),
        ]
        for header, ok in cases:
            with self.subTest(header=header):
                self.write("src/korvane/generators/charts.cpp", f'#include "{header}"\n#include "korvane/analysis/flow.hpp"\n')
                r = self.run_check("--no-format")
                self.assertEqual(r.returncode, 0 if ok else 1, r.stderr)
                if not ok:
                    self.assertIn("which the generators layer may not use", r.stderr)

    def test_test_include_outside_its_links_fails(self):
        self.append("tests/analysis/test_flow.cpp", '#include "korvane/cli/parse.hpp"\n')
        self.assert_fails("tests/analysis/test_flow.cpp: includes korvane/cli/parse.hpp")

    def test_test_helper_needs_the_declared_link(self):
        self.write("tests/CMakeLists.txt", "")
        self.assert_fails("tests/program_fixture.hpp: includes korvane/frontend/parser.hpp")

    def test_internal_header_reaches_its_module_and_its_tests_only(self):
        # parser_internal.hpp belongs to parser (folder frontend), whose tests are tests/frontend.
        self.write("src/korvane/frontend/parser_internal.hpp", "#pragma once\n")
        inc = '#include "korvane/frontend/parser_internal.hpp"\n'
        refused = "includes korvane/frontend/parser_internal.hpp, internal to module parser"
        cases = [
            ("src/korvane/frontend/parser.cpp", None),  # the module's own source
            ("src/korvane/frontend/parser_tokens.cpp", None),  # one of its split sources
            ("tests/frontend/test_parser.cpp", None),  # its test folder
            ("src/korvane/frontend/parse_expanded.cpp", "src/korvane/frontend/parse_expanded.cpp: " + refused),
            ("src/korvane/cli/main.cpp", "src/korvane/cli/main.cpp: " + refused),
            ("tests/analysis/test_flow.cpp", "tests/analysis/test_flow.cpp: " + refused),
            ("fuzz/fuzz_parse.cpp", "fuzz/fuzz_parse.cpp: " + refused),
            ("bench/bench_parse.cpp", "bench/bench_parse.cpp: " + refused),
            # A test helper passes it on to every test that includes the helper.
            ("tests/program_fixture.hpp", "tests/program_fixture.hpp: " + refused),
        ]
        for where, fault in cases:
            with self.subTest(where=where):
                path = os.path.join(self.root, where)
                before = None
                if os.path.exists(path):
                    with open(path, encoding="utf-8") as f:
                        before = f.read()
                self.write(where, (before or "") + inc)
                try:
                    if fault is None:
                        r = self.run_check("--no-format")
                        self.assertEqual(r.returncode, 0, r.stderr)
                    else:
                        self.assert_fails(fault)
                finally:
                    if before is None:
                        os.remove(path)
                    else:
                        self.write(where, before)

    def test_internal_header_of_no_module_fails(self):
        # charts lives in generators/, so a charts_internal.hpp elsewhere has no owner.
        self.write("src/korvane/analysis/charts_internal.hpp", "#pragma once\n")
        self.append("src/korvane/analysis/flow.cpp", '#include "korvane/analysis/charts_internal.hpp"\n')
        self.assert_fails(
            "src/korvane/analysis/charts_internal.hpp: internal header of no module",
            "src/korvane/analysis/flow.cpp: includes korvane/analysis/charts_internal.hpp, "
            "the internal header of no module",
        )

    @unittest.skipUnless(shutil.which("clang-format"), "clang-format missing")
    def test_unformatted_file_fails(self):
        self.write("src/korvane/support/text.cpp", "int   f( ){return 1;}\n")
        self.assert_fails("src/korvane/support/text.cpp: not clang-formatted", extra=())


if __name__ == "__main__":
    unittest.main()
