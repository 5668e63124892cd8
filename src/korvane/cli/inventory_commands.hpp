#pragma once

// The interface inventory commands: `language-env` (intrinsic functions and
// Language Environment services) and `ims-dli` (DL/I calls, entry points and
// segments).

#include "korvane/cli/parse.hpp"

namespace korvane::cli {

void _build_language_env_parser(SubParsers& subparsers);
void _build_ims_dli_parser(SubParsers& subparsers);

void _cmd_language_env(const Namespace& args);
void _cmd_ims_dli(const Namespace& args);

}  // namespace korvane::cli
