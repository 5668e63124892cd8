#pragma once

// Handlers of the file I/O ordering, MOVE compatibility and linkage checks.

#include "korvane/support/argparse.hpp"

namespace korvane::cli {

void _cmd_io_order(const support::Namespace& args);
void _cmd_move_type_check(const support::Namespace& args);
void _cmd_linkage_check(const support::Namespace& args);

}  // namespace korvane::cli
