// libFuzzer target for the tokenize pipeline: the bytes are source text,
// lexed on the default road, in free form and in the lexer's own
// fixed-format mode. Invalid UTF-8 is lexed as it is (decoded leniently).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvane/lexer.hpp"
#include "korvane/parser_source.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using korvane::DialectType;
  korvane::_tokenize_source(text);
  korvane::_tokenize_source(text, "<fuzz>", DialectType::IBM_FLAVOR, /*free_form=*/true);
  korvane::_tokenize_source(text, "<fuzz>", DialectType::IBM_FLAVOR, false, true,
                            /*preprocess_fixed=*/false);
  korvane::_tokenize_source(text, "<fuzz>", DialectType::IBM_FLAVOR, false, true,
                            /*preprocess_fixed=*/true);
  return 0;
}
