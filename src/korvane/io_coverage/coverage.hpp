#pragma once

// The I/O coverage tool, korvane's second program: `status`, `generate`,
// `validate` and `render` over the coverage artifact "io-coverage.json".

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "korvane/io_coverage/io_tally.hpp"
#include "korvane/support/argparse.hpp"

namespace korvane::io_coverage {

// Where a run prints, and the clock its time stamps come from.
struct CoverageConsole {
  std::ostream& out;
  std::ostream& err;
  CoverageClock clock;
};

std::unique_ptr<support::ArgumentParser> create_parser();

// Each handler prints its results and its own failure messages on `out` and
// returns the exit status; failures it does not handle are thrown.
int cmd_status(const support::Namespace& args, CoverageConsole& io);
int cmd_generate(const support::Namespace& args, CoverageConsole& io);
int cmd_validate(const support::Namespace& args, CoverageConsole& io);
int cmd_render(const support::Namespace& args, CoverageConsole& io);

// Parses `words` (the command line after the program name) and runs the
// chosen command. Failures nothing handles are thrown to the caller.
int coverage_main(const std::vector<std::string>& words, CoverageConsole& io);

}  // namespace korvane::io_coverage
