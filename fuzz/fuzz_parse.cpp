// libFuzzer target for the parser front end: the bytes are source text,
// parsed on the default road (detection), in free form, and in FAIL_FAST
// mode. Any crash, sanitizer report, hang or escaping exception is a fault;
// parse_cobol reports problems only through its result.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvane/frontend/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using korvane::DialectType;
  using korvane::ErrorRecoveryMode;
  korvane::frontend::parse_cobol(text, "<fuzz>");
  korvane::frontend::parse_cobol(text, "<fuzz>", DialectType::IBM_FLAVOR,
                                 ErrorRecoveryMode::COLLECT_ALL,
                                 /*free_form=*/true);
  korvane::frontend::parse_cobol(text, "<fuzz>", DialectType::IBM_FLAVOR,
                                 ErrorRecoveryMode::FAIL_FAST);
  return 0;
}
