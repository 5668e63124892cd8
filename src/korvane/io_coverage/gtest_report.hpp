#pragma once

// Turns GoogleTest JSON reports (--gtest_output=json, one file per test
// program run) into the test report the coverage reporter reads: one
// "tests" entry per test that ran, with "nodeid"
// "tests/<folder>/<file>::<Suite>.<Name>", "status" ("passed", "failed" or
// "skipped"), "duration" in seconds, "file" and "line_number".

#include <string>
#include <vector>

#include "korvane/support/json.hpp"

namespace korvane::io_coverage {

// GoogleTest names cannot hold a hyphen, so a name segment made of
// upper-case words joined by underscores (READ_SEQ_AT_END) names an I/O
// variation and is written with hyphens (READ-SEQ-AT-END).
std::string variation_name(const std::string& gtest_name);

// The report of the GoogleTest reports `reports` (parsed JSON documents);
// source paths under `root` are written relative to it. Entries are sorted
// by file, line and identifier so the report does not depend on the order
// the files were read in.
Json convert_gtest_reports(const std::vector<Json>& reports, const std::string& root);

// The command line: korvane-gtest-report [--root DIR] [-o FILE] PATH ...
// where a PATH that is a directory stands for its *.json files.
int gtest_report_main(const std::vector<std::string>& words);

}  // namespace korvane::io_coverage
