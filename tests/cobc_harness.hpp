#pragma once

// Compiling and running small programs with GnuCOBOL (`cobc -std=ibm`) for
// the tests that check an answer against what a program does. Tests call
// cobc_available() first and skip without it.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_dir.hpp"

namespace korvane::testing {

inline bool cobc_available() {
  static const bool found = std::system("command -v cobc >/dev/null 2>&1") == 0;
  return found;
}

struct CobcRun {
  bool compiled = false;
  int status = -1;
  std::string output;  // the program's standard output, or the compiler's messages
};

inline std::string read_whole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes `source` as <stem>.cbl under `dir` and compiles it with `flags`
// added to "cobc -std=ibm"; with `run`, builds an executable and runs it.
inline CobcRun cobc(const std::filesystem::path& dir, const std::string& stem,
                    const std::string& source, const std::string& flags, bool run) {
  const std::string cbl = write_file_at(dir / (stem + ".cbl"), source);
  const std::string q = "'";
  const std::string log = (dir / (stem + ".log")).string();
  std::string command = "cd " + q + dir.string() + q + " && cobc -std=ibm " + flags;
  command += run ? " -x -o " + stem + " " : " -fsyntax-only ";
  command += q + cbl + q + " >" + q + log + q + " 2>&1";
  CobcRun result;
  const int compiled = std::system(command.c_str());
  result.compiled = compiled != -1 && WIFEXITED(compiled) && WEXITSTATUS(compiled) == 0;
  if (!result.compiled || !run) {
    result.output = read_whole(log);
    return result;
  }
  const std::string out = (dir / (stem + ".out")).string();
  const int ran = std::system(
      ("cd " + q + dir.string() + q + " && ./" + stem + " >" + q + out + q + " 2>&1").c_str());
  result.status = ran != -1 && WIFEXITED(ran) ? WEXITSTATUS(ran) : -1;
  result.output = read_whole(out);
  return result;
}

}  // namespace korvane::testing
