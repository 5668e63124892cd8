// The `korvane` executable.

#include <string>
#include <vector>

#include "korvane/cli/parse.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  return korvane::cli::main(words);
}
