// libFuzzer target for the tokenize pipeline: the bytes are source text,
// lexed on the default road, in free form and in the lexer's own
// fixed-format mode. Invalid UTF-8 is lexed as it is (decoded leniently).
// The streaming road must hand over exactly the tokens the vector road
// returns, and comments merged into the tokens after lexing must sit where
// the front end's road puts them while lexing; a difference aborts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/frontend/parser_source.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/lexer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using korvane::DialectType;
  korvane::frontend::_tokenize_source(text);
  korvane::frontend::_tokenize_source(text, "<fuzz>", DialectType::IBM_FLAVOR, /*free_form=*/true);
  for (const bool preprocess_fixed : {false, true}) {
    const korvane::frontend::TokenizeResult whole = korvane::frontend::_tokenize_source(
        text, "<fuzz>", DialectType::IBM_FLAVOR, false, true, preprocess_fixed);
    std::vector<korvane::Token> handed;
    const korvane::frontend::TokenizeResult each = korvane::frontend::_tokenize_source_each(
        text,
        [&](std::vector<korvane::Token>& batch) {
          handed.insert(handed.end(), batch.begin(), batch.end());
        },
        "<fuzz>", DialectType::IBM_FLAVOR, false, true, preprocess_fixed);
    if (handed != whole.tokens || each.errors.size() != whole.errors.size() ||
        each.warnings != whole.warnings)
      std::abort();
  }
  // Comment tokens merged into the tokens lexed without them sit where the
  // keep-comments road puts them.
  // The front end skips a leading byte-order mark and applies conditional
  // compilation (a directive line is no comment) before it cuts lines.
  std::string_view source = korvane::preprocess::without_byte_order_mark(text);
  std::string compiled;
  std::vector<std::string> directive_warnings;
  if (korvane::frontend::_apply_conditionals(source, compiled, directive_warnings))
    source = compiled;
  const std::vector<std::string_view> physical = korvane::support::splitlines_view(source);
  // Under WITH DEBUGGING MODE a D line is program text, no comment.
  korvane::preprocess::NormalizeOptions options;
  options.debugging_lines = korvane::preprocess::declares_debugging_mode(physical);
  std::string normalized;
  try {
    normalized = korvane::preprocess::normalize_fixed_format(physical, nullptr, options);
  } catch (const korvane::preprocess::FixedFormatError&) {
    options.merge_continued_literals = false;
    normalized = korvane::preprocess::normalize_fixed_format(physical, nullptr, options);
  }
  const auto paired = korvane::frontend::_merge_comment_tokens(
      korvane::frontend::_tokenize_source(text, "<fuzz>", DialectType::IBM_FLAVOR, false, false,
                                          true)
          .tokens,
      korvane::frontend::_fixed_format_comment_tokens(physical, normalized,
                                                      options.debugging_lines));
  if (paired != korvane::frontend::_tokenize_source(text, "<fuzz>", DialectType::IBM_FLAVOR, false,
                                                    true, true)
                    .tokens)
    std::abort();
  return 0;
}
