// The `korvane-gtest-report` executable: GoogleTest JSON reports to the test
// report the coverage tool reads.

#include <string>
#include <vector>

#include "korvane/io_coverage/gtest_report.hpp"
#include "korvane/support/files.hpp"

int main(int argc, char** argv) {
  korvane::support::StandardOutput out;
  const int status =
      korvane::io_coverage::gtest_report_main(std::vector<std::string>(argv + 1, argv + argc));
  return korvane::support::finish_standard_output(out, status);
}
