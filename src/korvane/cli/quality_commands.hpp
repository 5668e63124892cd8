#pragma once

// The reachability and quality commands: `dead-code`, `recursion-check`,
// `complexity`, `health`, `unused-variables`, `analyze`.

#include "korvane/cli/parse.hpp"

namespace korvane::cli {

void _build_analyze_parser(SubParsers& subparsers);
void _build_dead_code_parser(SubParsers& subparsers);
void _build_recursion_check_parser(SubParsers& subparsers);
void _build_complexity_parser(SubParsers& subparsers);
void _build_health_parser(SubParsers& subparsers);
void _build_unused_variables_parser(SubParsers& subparsers);

void _cmd_analyze(const Namespace& args);
void _cmd_unreached(const Namespace& args);
void _cmd_recursion_check(const Namespace& args);
void _cmd_complexity(const Namespace& args);
void _cmd_health(const Namespace& args);
void _cmd_unused_variables(const Namespace& args);

// The same file parsed again without copybook expansion and without
// profiling; its conditional-compilation warnings are not shown.
frontend::ParseResult _parse_without_copybook_expansion(const Namespace& args);

}  // namespace korvane::cli
