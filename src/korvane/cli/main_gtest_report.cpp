// The `korvane-gtest-report` executable: GoogleTest JSON reports to the test
// report the coverage tool reads.

#include <string>
#include <vector>

#include "korvane/tools/io_coverage/gtest_report.hpp"

int main(int argc, char** argv) {
  return korvane::tools::io_coverage::gtest_report_main(
      std::vector<std::string>(argv + 1, argv + argc));
}
