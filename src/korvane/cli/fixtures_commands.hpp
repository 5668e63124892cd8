#pragma once

// The program fixture command of `korvane`: `gen-fixtures`.

#include "korvane/cli/parse.hpp"

namespace korvane::cli {

void _build_gen_fixtures_parser(SubParsers& subparsers);
// A program's boundary list, or its fixture bundle as JSON or as a CSV
// directory with a manifest.
void _cmd_gen_fixtures(const Namespace& args);

}  // namespace korvane::cli
