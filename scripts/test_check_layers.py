#!/usr/bin/env python3
"""Tests of check_layers.py on small scratch trees: a sound tree passes, and
each kind of fault (a wrong include, a DEPS entry up the layers, a forbidden
layer, a cycle, a test include its program does not link, an internal header
included from outside its module and its tests, an unformatted file) makes it
fail with a line naming the fault."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

TABLE = """\
korvane_layer(support)
korvane_module(text DIR support)
korvane_layer(ast)
korvane_module(node_root DIR models HEADERS source_location DEPS text)
korvane_layer(token)
korvane_module(lexer DIR . DEPS node_root text)
korvane_layer(models)
korvane_module(program DIR models DEPS node_root)
korvane_layer(preprocess)
korvane_module(word_swap DIR preprocess DEPS text)
korvane_layer(parsers)
korvane_module(procedure DIR parsers/divisions DEPS lexer program)
korvane_layer(frontend)
korvane_module(parser DIR . DEPS procedure word_swap)
korvane_module(parse_expanded DIR . DEPS parser word_swap)
korvane_module(batch DIR . DEPS parser)
korvane_layer(analysis)
korvane_module(flow DIR analysis DEPS program)
korvane_layer(analysis/program_flow)
korvane_module(paths DIR analysis/program_flow DEPS flow)
korvane_layer(generators)
korvane_module(charts DIR generators DEPS paths parser)
korvane_layer(generators/data)
korvane_module(layouts DIR generators/data DEPS charts parse_expanded)
korvane_layer(cli)
korvane_module(parse DIR cli DEPS layouts batch)
korvane_program(korvane SOURCES src/korvane/cli/main.cpp DEPS parse)
"""

TEST_LINKS = """\
function(korvane_test_links folder)
endfunction()
korvane_test_links(analysis parser)
"""


def module_files(table):
    """(folder, name, deps) of every module in a table."""
    out = []
    for line in table.splitlines():
        if line.startswith("korvane_module("):
            words = line[len("korvane_module(") : -1].split()
            deps = words[words.index("DEPS") + 1 :] if "DEPS" in words else []
            out.append((words[words.index("DIR") + 1], words[0], deps))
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
        self.write("src/korvane/models/source_location.hpp", "#pragma once\n")
        # Every module's source includes its own header and one of each DEPS.
        modules = module_files(TABLE)
        folder_of = {name: folder for folder, name, _deps in modules}
        for folder, name, deps in modules:
            own = header_of(folder, name)
            self.write("src/" + own, "#pragma once\n")
            text = "".join(f'#include "{h}"\n' for h in [own] + [header_of(folder_of[d], d) for d in deps])
            self.write("src/" + own[: -len(".hpp")] + ".cpp", text)
        self.write(
            "tests/analysis/test_flow.cpp",
            '#include "korvane/analysis/flow.hpp"\n#include "program_fixture.hpp"\n',
        )
        self.write("tests/program_fixture.hpp", '#pragma once\n#include "korvane/parser.hpp"\n')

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

    def test_include_of_undeclared_module_fails(self):
        # program does not link lexer: the include would only build by chance.
        self.append("src/korvane/models/program.cpp", '#include "korvane/lexer.hpp"\n')
        self.assert_fails(
            "src/korvane/models/program.cpp: includes korvane/lexer.hpp of module lexer, "
            "which program does not list in its DEPS"
        )

    def test_include_through_transitive_deps_passes(self):
        # parser reaches program through procedure.
        self.append("src/korvane/parser.cpp", '#include "korvane/models/program.hpp"\n')
        self.assertEqual(self.run_check("--no-format").returncode, 0)

    def test_deps_entry_no_file_uses_fails(self):
        self.write("src/korvane/models/program.cpp", '#include "korvane/models/program.hpp"\n')
        self.assert_fails("program lists node_root in its DEPS, but no file of program includes")

    def test_deps_up_the_layers_fail(self):
        table = TABLE.replace(
            "korvane_module(word_swap DIR preprocess DEPS text)",
            "korvane_module(word_swap DIR preprocess DEPS text parser)",
        )
        self.write("src/modules.cmake", table)
        self.assert_fails("word_swap (preprocess) depends on parser (frontend)", "dependency cycle")

    def test_analysis_may_not_use_the_front_end_or_parsers(self):
        for dep in ("parser", "procedure", "word_swap"):
            with self.subTest(dep=dep):
                table = TABLE.replace(
                    "korvane_module(flow DIR analysis DEPS program)",
                    f"korvane_module(flow DIR analysis DEPS program {dep})",
                )
                self.write("src/modules.cmake", table)
                self.assert_fails(f"flow (analysis) depends on {dep}")

    def test_generators_use_entry_points_only(self):
        cases = [("procedure", False), ("word_swap", False), ("batch", False), ("parser", True)]
        for dep, ok in cases:
            with self.subTest(dep=dep):
                table = TABLE.replace(
                    "korvane_module(charts DIR generators DEPS paths parser)",
                    f"korvane_module(charts DIR generators DEPS paths {dep})",
                )
                self.write("src/modules.cmake", table)
                r = self.run_check("--no-format")
                self.assertEqual(r.returncode, 0 if ok else 1, r.stderr)

    def test_generator_including_a_parser_header_fails(self):
        # Reachable through parser's DEPS, but not a layer generators may use.
        self.append(
            "src/korvane/generators/charts.cpp", '#include "korvane/parsers/divisions/procedure.hpp"\n'
        )
        self.assert_fails("which the generators layer may not use")

    def test_test_include_outside_its_links_fails(self):
        self.append("tests/analysis/test_flow.cpp", '#include "korvane/cli/parse.hpp"\n')
        self.assert_fails("tests/analysis/test_flow.cpp: includes korvane/cli/parse.hpp")

    def test_test_helper_needs_the_declared_link(self):
        self.write("tests/CMakeLists.txt", "")
        self.assert_fails("tests/program_fixture.hpp: includes korvane/parser.hpp")

    def test_internal_header_reaches_its_module_and_its_tests_only(self):
        # parser_internal.hpp belongs to parser (folder "."), whose tests are tests/top.
        self.write("src/korvane/parser_internal.hpp", "#pragma once\n")
        inc = '#include "korvane/parser_internal.hpp"\n'
        refused = "includes korvane/parser_internal.hpp, internal to module parser"
        cases = [
            ("src/korvane/parser.cpp", None),  # the module's own source
            ("src/korvane/parser_tokens.cpp", None),  # one of its split sources
            ("tests/top/test_parser.cpp", None),  # its test folder
            ("src/korvane/parse_expanded.cpp", "src/korvane/parse_expanded.cpp: " + refused),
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
