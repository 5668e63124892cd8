// The `korvane` executable.

#include <string>
#include <vector>

#include "korvane/cli/commands.hpp"
#include "korvane/support/files.hpp"

// Drops the program name from the arguments, and finish_standard_output turns the command's status
// into the exit status.
int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  const int status = korvane::cli::main(words);
  return korvane::support::finish_standard_output(status);
}
