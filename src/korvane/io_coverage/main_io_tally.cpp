// The `korvane-io-tally` executable: the coverage reporter run by itself.

#include <iostream>
#include <string>
#include <vector>

#include "korvane/io_coverage/io_tally.hpp"
#include "korvane/support/files.hpp"

// Runs the tally reporter on the command-line words under its own program name; an escaped
// exception becomes an error line and status 1, and finish_standard_output settles the exit
// status.
int main(int argc, char** argv) {
  korvane::support::StandardOutput out;
  std::vector<std::string> words(argv + 1, argv + argc);
  int status = 1;
  try {
    status = korvane::io_coverage::io_tally_main(words, "korvane-io-tally", std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "error: " << e.what() << "\n";
  }
  return korvane::support::finish_standard_output(out, status);
}
