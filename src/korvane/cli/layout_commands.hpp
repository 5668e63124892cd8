#pragma once

// The program-layout commands of `korvane`: `data-items`.

#include "korvane/cli/parse.hpp"

namespace korvane::cli {

void _build_data_items_parser(SubParsers& subparsers);
// Offsets, lengths, REDEFINES chains and level-88 values of every data item.
void _cmd_field_model(const Namespace& args);

}  // namespace korvane::cli
