#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/core/token_stream.hpp"
#include "korvane/support/error.hpp"

namespace korvane::core {
namespace {

Token tok(TokenType type, std::string value, int column = 1) {
  return Token(type, std::move(value), SourceLocation(1, column));
}

std::vector<Token> words(std::initializer_list<const char*> values) {
  std::vector<Token> out;
  int column = 1;
  for (const char* v : values) out.push_back(tok(TokenType::IDENTIFIER, v, column++));
  return out;
}

TEST(TokenStream, EmptyStreamHasNothingToGive) {
  TokenStream stream(std::vector<Token>{});
  EXPECT_TRUE(stream.is_empty());
  EXPECT_EQ(stream.peek(), nullptr);
  EXPECT_FALSE(stream.match(TokenType::IDENTIFIER, TokenType::EOF_));
  stream.skip_whitespace_and_comments();
  EXPECT_EQ(stream.position(), 0u);
  EXPECT_THROW(stream.consume(), UnexpectedEndOfInput);
  try {
    stream.expect("DIVISION");
    FAIL() << "expect at the end must throw";
  } catch (const UnexpectedEndOfInput& error) {
    EXPECT_STREQ(error.what(), "Expected 'DIVISION'");
  }
  EXPECT_EQ(stream.position(), 0u);
}

TEST(TokenStream, PeekReachesAnyOffsetInBothDirections) {
  TokenStream stream(words({"A", "B", "C", "D", "E", "F", "G"}), 3);
  EXPECT_EQ(stream.peek(-1), nullptr);
  ASSERT_NE(stream.peek(5), nullptr);  // beyond the recorded look-ahead of 3
  EXPECT_EQ(stream.peek(5)->value, "F");
  EXPECT_EQ(stream.peek(7), nullptr);
  const Token& first = stream.consume();
  EXPECT_EQ(stream.peek(-1), &first);  // handed out as is, not copied
  EXPECT_EQ(stream.peek()->value, "B");
  EXPECT_EQ(stream.position(), 1u);
  EXPECT_EQ(&stream.tokens()[stream.position() - 1], &first);
}

TEST(TokenStream, ExpectComparesIgnoringCaseAndReportsBothTexts) {
  struct Case {
    const char* token_value;
    const char* expected;
    bool matches;
  };
  const Case cases[] = {
      {"DIVISION", "division", true}, {"division", "DIVISION", true},
      {"straße", "STRASSE", true},  // full Unicode upper-casing
      {"DIVISION", "SECTION", false}, {"", "SECTION", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token_value);
    TokenStream stream(std::vector<Token>{tok(TokenType::IDENTIFIER, c.token_value)});
    if (c.matches) {
      EXPECT_EQ(stream.expect(c.expected).value, c.token_value);
      EXPECT_TRUE(stream.is_empty());
      continue;
    }
    try {
      stream.expect(c.expected);
      FAIL() << "expected a mismatch";
    } catch (const TokenMismatch& error) {
      EXPECT_EQ(error.expected, c.expected);
      EXPECT_EQ(error.actual, c.token_value);
    }
    EXPECT_EQ(stream.position(), 0u);  // nothing consumed
  }
}

TEST(TokenStream, SkipsLayoutTokensOnly) {
  std::vector<Token> tokens = {
      tok(TokenType::WHITESPACE, " "),    tok(TokenType::COMMENT, "*> x"),
      tok(TokenType::NEWLINE, "\n"),      tok(TokenType::CONTINUATION, "-"),
      tok(TokenType::IDENTIFIER, "MOVE"), tok(TokenType::NEWLINE, "\n"),
      tok(TokenType::EOF_, ""),
  };
  TokenStream stream(tokens);
  stream.skip_whitespace_and_comments();
  EXPECT_EQ(stream.peek()->value, "MOVE");
  stream.consume();
  stream.skip_whitespace_and_comments();
  // The end-of-file token stops the skip and still counts as a token.
  EXPECT_EQ(stream.peek()->type, TokenType::EOF_);
  EXPECT_FALSE(stream.is_empty());

  TokenStream layout_only(
      std::vector<Token>{tok(TokenType::WHITESPACE, " "), tok(TokenType::NEWLINE, "\n")});
  layout_only.skip_whitespace_and_comments();
  EXPECT_TRUE(layout_only.is_empty());
}

TEST(TokenStream, MatchLooksAtTheNextKindWithoutMoving) {
  TokenStream stream(std::vector<Token>{tok(TokenType::PERIOD, ".")});
  EXPECT_FALSE(stream.match());
  EXPECT_TRUE(stream.match(TokenType::IDENTIFIER, TokenType::PERIOD));
  EXPECT_FALSE(stream.match({TokenType::IDENTIFIER}));
  EXPECT_EQ(stream.position(), 0u);
}

TEST(TokenStream, TransactionRestoresTheCursorOnlyWhenAnErrorLeavesIt) {
  TokenStream stream(words({"A", "B", "C", "D", "E", "F", "G", "H"}));
  stream.consume();

  // Leaves normally: the tokens stay consumed.
  stream.transaction([&] {
    for (int i = 0; i < 3; ++i) stream.consume();
  });
  EXPECT_EQ(stream.position(), 4u);

  // Fails: back to the entry position, and the same error arrives outside.
  EXPECT_THROW(stream.transaction([&] {
    for (int i = 0; i < 3; ++i) stream.consume();
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_EQ(stream.position(), 4u);

  // A failing inner scope caught inside an outer one rewinds to its own entry.
  stream.transaction([&] {
    stream.consume();
    try {
      stream.transaction([&] {
        stream.consume();
        stream.consume();
        stream.expect("NOPE");
      });
    } catch (const TokenMismatch&) {
    }
    EXPECT_EQ(stream.position(), 5u);
  });
  EXPECT_EQ(stream.position(), 5u);

  // The scope object form: running off the end of input inside it rewinds.
  try {
    TokenStream::Transaction scope(stream);
    while (true) stream.consume();
  } catch (const UnexpectedEndOfInput&) {
  }
  EXPECT_EQ(stream.position(), 5u);
}

TEST(TokenStream, SharedSequenceAndContextSlots) {
  auto tokens = std::make_shared<const std::vector<Token>>(words({"A"}));
  TokenStream stream(tokens);
  EXPECT_EQ(&stream.tokens(), tokens.get());
  EXPECT_EQ(stream.lookahead_size(), 3);
  EXPECT_EQ(stream.context(), nullptr);
  auto context = std::make_shared<ParseContext>(nullptr);
  stream.set_context(context);
  EXPECT_EQ(stream.context(), context);
  EXPECT_EQ(stream._context, nullptr);  // separate slot, left to its writers
  EXPECT_EQ(stream._registry, nullptr);
}

// A store of `count` numbered tokens, its blocks filled both ways a parse
// fills them: whole vectors handed over, then tokens one at a time.
TokenStore numbered_store(std::size_t count) {
  TokenStore store;
  std::vector<Token> first;
  for (std::size_t i = 0; i < count; ++i)
    first.push_back(
        tok(TokenType::IDENTIFIER, "T" + std::to_string(i), static_cast<int>(i % 60) + 1));
  const std::size_t whole = std::min(count, 2 * TokenStore::kBlockSize + 5);
  std::vector<Token> rest(
      std::make_move_iterator(first.begin() + static_cast<std::ptrdiff_t>(whole)),
      std::make_move_iterator(first.end()));
  first.erase(first.begin() + static_cast<std::ptrdiff_t>(whole), first.end());
  store.append(std::move(first));
  for (Token& t : rest) store.push_back(std::move(t));
  return store;
}

TEST(TokenStore, AStreamOverBlocksReadsLikeOneOverAVector) {
  constexpr std::size_t kCount = 3 * TokenStore::kBlockSize + 17;
  TokenStream stream(numbered_store(kCount));
  ASSERT_EQ(stream.position(), 0u);
  // Every index, forwards, at block edges from both sides, and backwards.
  for (std::size_t i = 0; i < kCount; ++i)
    ASSERT_EQ(stream.peek(i)->value, "T" + std::to_string(i));
  EXPECT_EQ(stream.peek(kCount), nullptr);
  EXPECT_EQ(stream.peek(-1), nullptr);
  for (std::size_t i = 0; i < TokenStore::kBlockSize + 3; ++i) stream.consume();
  EXPECT_EQ(stream.peek(-4)->value, "T" + std::to_string(TokenStore::kBlockSize - 1));
  EXPECT_EQ(stream.peek(-3)->value, "T" + std::to_string(TokenStore::kBlockSize));
  EXPECT_EQ(&stream.consume(), stream.peek(-1));
  // A copy reads its own tokens.
  TokenStream copy = stream;
  EXPECT_EQ(copy.peek(0)->value, stream.peek(0)->value);
  EXPECT_NE(copy.peek(0), stream.peek(0));
  EXPECT_EQ(copy.peek(-(TokenStore::kBlockSize + 4))->value, "T0");
}

// Reading run after run from any start visits every later token once, in
// order, and the runs are the tokens peek gives.
TEST(TokenStore, RunsFromAnyIndexCoverTheRestInOrder) {
  constexpr std::size_t kCount = 2 * TokenStore::kBlockSize + 9;
  const TokenStream over_store(numbered_store(kCount));
  const TokenStream over_vector(numbered_store(kCount).take_vector());
  for (const TokenStream* stream : {&over_store, &over_vector}) {
    for (std::size_t start : {std::size_t{0}, TokenStore::kBlockSize - 1, TokenStore::kBlockSize,
                              2 * TokenStore::kBlockSize + 8}) {
      std::size_t next = start;
      for (std::span<const Token> run = stream->run_from(next); !run.empty();
           run = stream->run_from(next)) {
        ASSERT_EQ(&run.front(), stream->peek(static_cast<std::ptrdiff_t>(next))) << start;
        for (const Token& t : run) ASSERT_EQ(t.value, "T" + std::to_string(next++)) << start;
      }
      EXPECT_EQ(next, kCount) << start;
    }
    EXPECT_TRUE(stream->run_from(kCount).empty());
  }
  // A run in a block given back is not read.
  TokenStream stream(numbered_store(4 * TokenStore::kBlockSize));
  for (std::size_t i = 0; i < 3 * TokenStore::kBlockSize; ++i) stream.consume();
  stream.forget_before(0, stream.position());
  EXPECT_THROW(stream.run_from(TokenStore::kBlockSize + 1), Error);
  EXPECT_EQ(stream.run_from(2 * TokenStore::kBlockSize).size(), TokenStore::kBlockSize);
}

TEST(TokenStore, ForgettingGivesBackOnlyWholeBlocksBetweenFloorAndPosition) {
  constexpr std::size_t kBlock = TokenStore::kBlockSize;
  constexpr std::size_t kCount = 6 * kBlock;
  TokenStream stream(numbered_store(kCount));
  const std::size_t floor = kBlock / 2;  // inside block 0: block 0 stays
  for (std::size_t i = 0; i < 4 * kBlock + 10; ++i) stream.consume();
  stream.forget_before(floor, stream.position());
  // Blocks 1 and 2 lie wholly between the floor and a block behind the
  // cursor; block 3 is the margin, block 0 holds the floor.
  EXPECT_EQ(stream.peek(-static_cast<std::ptrdiff_t>(stream.position()))->value, "T0");
  EXPECT_EQ(stream
                .peek(static_cast<std::ptrdiff_t>(kBlock - 1) -
                      static_cast<std::ptrdiff_t>(stream.position()))
                ->value,
            "T" + std::to_string(kBlock - 1));
  for (std::size_t gone : {kBlock, 2 * kBlock + 7, 3 * kBlock - 1})
    EXPECT_THROW(stream.peek(static_cast<std::ptrdiff_t>(gone) -
                             static_cast<std::ptrdiff_t>(stream.position())),
                 Error)
        << gone;
  EXPECT_EQ(stream
                .peek(static_cast<std::ptrdiff_t>(3 * kBlock) -
                      static_cast<std::ptrdiff_t>(stream.position()))
                ->value,
            "T" + std::to_string(3 * kBlock));
  // Again from further on: the next block goes too, the rest reads on.
  for (std::size_t i = 0; i < kBlock; ++i) stream.consume();
  stream.forget_before(floor, stream.position());
  EXPECT_THROW(stream.peek(static_cast<std::ptrdiff_t>(3 * kBlock) -
                           static_cast<std::ptrdiff_t>(stream.position())),
               Error);
  while (!stream.is_empty()) stream.consume();
  EXPECT_EQ(stream.peek(-1)->value, "T" + std::to_string(kCount - 1));
  // A stream over a vector keeps everything.
  std::vector<Token> tokens = numbered_store(3 * kBlock).take_vector();
  TokenStream over_vector(tokens);
  for (std::size_t i = 0; i < 3 * kBlock; ++i) over_vector.consume();
  over_vector.forget_before(0, over_vector.position());
  EXPECT_EQ(over_vector.peek(-static_cast<std::ptrdiff_t>(3 * kBlock))->value, "T0");
}

}  // namespace
}  // namespace korvane::core
