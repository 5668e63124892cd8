#pragma once

// What the file readers, the output file writer and the signal handling
// share (files.cpp, files_output.cpp, files_signals.cpp, files_stdout.cpp).

#include <sys/stat.h>

#include <string>

#include "korvane/support/files.hpp"

namespace korvane::support {

// The refusal of an output at `path` that is one of the run's inputs.
OutputError input_refusal(const std::string& path);

// A write past the file size limit (ulimit -f) fails with EFBIG, to be
// reported as any failed write is, where SIGXFSZ would end the run without
// a word: the signal is ignored from the first write on, unless the program
// set its own handling. Once per process.
void file_size_limit_fails_writes();

}  // namespace korvane::support
