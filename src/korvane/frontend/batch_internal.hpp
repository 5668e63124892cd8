#pragma once

// The steps of one file's parse inside a batch: reading and decoding the
// file, parsing it, naming its profile dump. Only the batch parser's own
// sources and its tests include this header.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/frontend/batch.hpp"

namespace korvane::frontend {

// Reads and decodes one file: CR LF and lone CR become LF. On failure returns
// none and sets `error` to the reason ("[Errno 2] No such file or directory:
// 'x.cbl'", "'utf-8' codec can't decode byte 0xe9 in position 3: invalid
// continuation byte", "unknown encoding: x").
std::optional<std::string> read_source_file(const std::string& path, std::string_view encoding,
                                            std::string& error);

// Decodes `bytes` from the named encoding to UTF-8, strictly.
std::optional<std::string> decode_text(std::string_view bytes, std::string_view encoding,
                                       std::string& error);

// One file, start to end, in the calling process: what a worker does.
// `prof_file` is where the profile dump goes (profiling only).
// `text_buffer` as for BatchParseResult::from.
BatchFileResult parse_one_file(const std::string& path, const BatchOptions& options,
                               const std::optional<std::string>& prof_file,
                               std::string text_buffer = {});

}  // namespace korvane::frontend
