#pragma once

// The corpus programs the end-to-end tests run the binary over: one of each
// kind. Every corpus program already goes through the front end, the
// analyses and the generators in process (the corpus tests of the other test
// folders); starting the binary once per program and command would add
// nothing but time.

#include <filesystem>
#include <vector>

#include "test_paths.hpp"

namespace korvane::testing {

inline std::vector<std::filesystem::path> cli_corpus_sample() {
  const std::filesystem::path root = corpus_dir();
  return {
      // Batch: sequential and indexed files, copybooks.
      root / "cbl" / "CBTRN02C.cbl",
      // Online: the transaction monitor's commands and system copybooks.
      root / "cbl" / "COSGN00C.cbl",
      // Online with embedded SQL.
      root / "app-authorization-ims-db2-mq" / "cbl" / "COPAUS2C.cbl",
      // Hierarchical database calls, upper-case extension.
      root / "app-authorization-ims-db2-mq" / "cbl" / "PAUDBUNL.CBL",
      // Message queue calls and their copybooks.
      root / "app-vsam-mq" / "cbl" / "COACCT01.cbl",
  };
}

}  // namespace korvane::testing
