#pragma once

// The test-data commands of `korvane`: `gen-data`.

#include "korvane/cli/parse.hpp"

namespace korvane::cli {

void _build_gen_data_parser(SubParsers& subparsers);
// Synthetic rows for one record of a copybook, as CSV or JSON.
void _cmd_gen_data(const Namespace& args);

}  // namespace korvane::cli
