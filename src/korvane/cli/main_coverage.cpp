// The `korvane-coverage` executable: the I/O coverage tool.

#include <iostream>
#include <string>
#include <vector>

#include "korvane/cli/coverage.hpp"

// Runs the coverage tool on the arguments after the program name; a standard exception becomes an
// error line and exit status 1.
int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  korvane::cli::CoverageConsole io{std::cout, std::cerr, {}};
  try {
    return korvane::cli::coverage_main(words, io);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}
