// Runs one test program. When KORVANE_GTEST_JSON_DIR names a folder, the
// test process writes its GoogleTest JSON report there, under a name made of
// the program and the test filter, so that the parallel per-test processes
// of a ctest run never write the same file. The I/O coverage tool reads the
// reports (scripts/test.sh).

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARG ...]\n", argv[0]);
    return 2;
  }
  const char* dir = std::getenv("KORVANE_GTEST_JSON_DIR");
  if (dir && *dir) {
    std::string filter;
    bool listing = false;
    for (int i = 2; i < argc; ++i) {
      if (std::strncmp(argv[i], "--gtest_filter=", 15) == 0) filter = argv[i] + 15;
      if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    }
    if (!listing) {
      std::string program = argv[1];
      program = program.substr(program.rfind('/') + 1);
      std::string name = program + "." + (filter.empty() ? std::to_string(::getpid()) : filter);
      for (char& c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
          c = '_';
      const std::string output = "json:" + std::string(dir) + "/" + name + ".json";
      ::setenv("GTEST_OUTPUT", output.c_str(), 1);
    }
  }
  ::execv(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
