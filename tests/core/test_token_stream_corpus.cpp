#include <gtest/gtest.h>

#include <filesystem>

#include "korvane/core/token_stream.hpp"
#include "korvane/frontend/parser_source.hpp"
#include "test_paths.hpp"

namespace korvane::core {
namespace {

// Walks every corpus program the way the division parsers do: skip layout,
// then expect each significant token by its own text in lower case. Every
// token must come out of the stream in place and in order.
TEST(TokenStreamCorpus, WalksRealProgramsEndToEnd) {
  KORVANE_REQUIRE_CORPUS();
  int programs = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(korvane::testing::corpus_dir())) {
    const auto ext = entry.path().extension().string();
    if (ext != ".cbl" && ext != ".CBL") continue;
    SCOPED_TRACE(entry.path().string());
    frontend::TokenizeResult lexed = frontend::_tokenize_source(
        korvane::testing::read_file(entry.path()), entry.path().filename().string());
    TokenStream stream(std::move(lexed.tokens));
    std::size_t significant = 0;
    while (true) {
      stream.skip_whitespace_and_comments();
      if (stream.is_empty()) break;
      const Token* next = stream.peek();
      ASSERT_NE(next, nullptr);
      std::string lowered = next->value;
      for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      const Token& got = stream.expect(lowered);
      ASSERT_EQ(&got, next);
      ASSERT_EQ(stream.peek(-1), next);
      ++significant;
    }
    EXPECT_EQ(stream.position(), stream.tokens().size());
    EXPECT_GT(significant, 0u);
    ++programs;
  }
  EXPECT_GT(programs, 0);
}

}  // namespace
}  // namespace korvane::core
