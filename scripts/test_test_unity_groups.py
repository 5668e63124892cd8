#!/usr/bin/env python3
"""Tests of test_unity_groups.py on scratch test folders: files that declare
a namespace-scope name alike, or whose namespace qualifiers another file's
namespaces would change, never share a unit; files that only look alike
(the same alias, names inside string literals, comments or classes) do."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_unity_groups.py")

HEAD = "#include <gtest/gtest.h>\n\nnamespace korvane {\nnamespace {\n\n"
TAIL = "\n}  // namespace\n}  // namespace korvane\n"


def groups(files, size=16, headers=None):
    """The groups the script makes of one folder's files, as sets of names."""
    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "tests", "things")
        os.makedirs(folder)
        for name, text in (headers or {}).items():
            with open(os.path.join(root, "tests", name), "w", encoding="utf-8") as f:
                f.write(text)
        for name, body in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(body if body.startswith("#include") else HEAD + body + TAIL)
        out = os.path.join(root, "groups.cmake")
        subprocess.run([sys.executable, SCRIPT, out, str(size), folder], check=True)
        with open(out, encoding="utf-8") as f:
            text = f.read()
    made = []
    for block in text.split("set_source_files_properties(")[1:]:
        lines = [line.strip() for line in block.splitlines()]
        made.append({os.path.basename(line) for line in lines if line.endswith(".cpp")})
    return made


def together(made, a, b):
    return any(a in g and b in g for g in made)


class Groups(unittest.TestCase):
    def test_a_name_declared_in_two_files_keeps_them_apart(self):
        cases = {
            "function": ("std::string run(int x) { return {}; }\n",
                         "int run(const char* s) { return 0; }\n"),
            "constant": ("constexpr int kSize = 3;\n", "const char* kSize = \"x\";\n"),
            "type": ("struct Reading {\n  int a;\n};\n", "class Reading {};\n"),
            "different aliases": ("using Names = std::vector<std::string>;\n",
                                  "using Names = std::set<std::string>;\n"),
            "alias and function": ("using check = int;\n", "void check() {}\n"),
            "declaration over two lines": ("std::map<std::string,\n         int>\n"
                                           "    table = {};\n", "int table() { return 1; }\n"),
            "macro": ("#define SAMPLE 1\n", "#define SAMPLE 2\n"),
        }
        for case, (a, b) in cases.items():
            with self.subTest(case):
                made = groups({"test_a.cpp": a, "test_b.cpp": b, "test_c.cpp": "void other() {}\n"})
                self.assertFalse(together(made, "test_a.cpp", "test_b.cpp"), made)
                self.assertTrue(together(made, "test_a.cpp", "test_c.cpp")
                                or together(made, "test_b.cpp", "test_c.cpp"), made)

    def test_files_that_only_look_alike_share_a_unit(self):
        cases = {
            "same alias": ("using Names = std::vector<std::string>;\n",
                           "using Names =\n    std::vector<std::string>;\n"),
            "raw string text in the first column": (
                'const char* kA = R"(\nrun(x)\nMAIN-PARA.\n)";\n', "int run() { return 0; }\n"),
            "comment": ("// int run() {}\n/* int run()\nint run() */\n", "int run() { return 0; }\n"),
            "members and locals": ("struct A {\n  int run() { return 1; }\n};\n",
                                   "int run() { return 0; }\n"),
            "test names": ("TEST(Suite, Run) {}\n", "TEST(Suite, Walk) {}\n"),
        }
        for case, (a, b) in cases.items():
            with self.subTest(case):
                self.assertEqual(groups({"test_a.cpp": a, "test_b.cpp": b}),
                                 [{"test_a.cpp", "test_b.cpp"}])

    def test_a_nearer_namespace_of_a_qualifier_keeps_files_apart(self):
        harness = {"harness.hpp": "#pragma once\nnamespace korvane::testing {\nint cobc();\n}\n"}
        uses_harness = '#include "harness.hpp"\nnamespace korvane {\nint a = testing::cobc();\n}\n'
        uses_gtest = "namespace korvane {\nvoid b() { testing::Message m; }\n}\n"
        made = groups({"test_a.cpp": uses_harness, "test_b.cpp": uses_gtest}, headers=harness)
        self.assertEqual(made, [])
        # Two files that both mean the harness share a unit.
        made = groups({"test_a.cpp": uses_harness, "test_b.cpp": uses_harness.replace("a =", "b =")},
                      headers=harness)
        self.assertEqual(made, [{"test_a.cpp", "test_b.cpp"}])
        # A folder's own nested `testing` hides the harness's from a file
        # that reads it.
        nested = "#include <string>\nnamespace korvane::models::testing {\nint item();\n}\n"
        reader = '#include "harness.hpp"\nnamespace korvane::models {\nint r = testing::cobc();\n}\n'
        made = groups({"test_a.cpp": nested, "test_b.cpp": reader}, headers=harness)
        self.assertEqual(made, [])

    def test_marked_files_compile_alone_and_groups_keep_their_size(self):
        files = {f"test_{i}.cpp": f"int f{i}() {{ return {i}; }}\n" for i in range(5)}
        files["test_9.cpp"] = "// korvane: compiles alone\nint g() { return 9; }\n"
        made = groups(files, size=2)
        self.assertEqual(sorted(len(g) for g in made), [2, 2])
        self.assertFalse(any("test_9.cpp" in g for g in made))


if __name__ == "__main__":
    unittest.main()
