// The `korvane-coverage` executable: the I/O coverage tool.

#include <iostream>
#include <string>
#include <vector>

#include "korvane/io_coverage/coverage.hpp"
#include "korvane/support/files.hpp"

// Turns the command line into a word list, runs the coverage tool on it and turns an escaped
// exception into an error line and status 1, before finish_standard_output settles the exit
// status.
int main(int argc, char** argv) {
  korvane::support::StandardOutput out;
  std::vector<std::string> words(argv + 1, argv + argc);
  korvane::io_coverage::CoverageConsole io{std::cout, std::cerr, {}};
  int status = 1;
  try {
    status = korvane::io_coverage::coverage_main(words, io);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "error: " << e.what() << "\n";
  }
  return korvane::support::finish_standard_output(out, status);
}
