#pragma once

// What the file readers and the output file writer share (files.cpp,
// files_output.cpp).

#include <sys/stat.h>

namespace korvane::support {

// Whether the file `st` describes was noted as one of this run's inputs.
bool is_input_file(const struct stat& st);

}  // namespace korvane::support
