#pragma once

// The `program-flow` command: a program's flow graph as JSON, a Mermaid
// flowchart or a Graphviz DOT graph.

#include "korvane/cli/parse.hpp"

namespace korvane::cli {

void _build_program_flow_parser(SubParsers& subparsers);
void _cmd_program_flow(const Namespace& args);

}  // namespace korvane::cli
