/*
 * Holds tokens either in one shared vector or in a store of fixed-size blocks, and reads them
 * through a stream. A token's index shifted right gives its block and the low bits its place
 * there, so each block must be filled to exactly kBlockSize before the next begins. Reads by index
 * use a window over one contiguous run, which peek_slow moves between blocks. Blocks already
 * passed can be given back, after which reading their tokens throws.
 */
#include "korvane/core/token_stream.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "korvane/support/error.hpp"
#include "korvane/support/text.hpp"

namespace korvane::core {

namespace {

// Python's a.upper() == b.upper(); the ASCII path allocates nothing.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (support::is_ascii(a) && support::is_ascii(b)) return support::iequals_ascii(a, b);
  return support::upper(a) == support::upper(b);
}

}  // namespace

void TokenStore::push_back(Token&& token) {
  // The low bits are zero when the last block is full or none exists, so a new one starts;
  // reserving it whole keeps its tokens from moving as it fills.
  if ((size_ & (kBlockSize - 1)) == 0) {
    blocks_.emplace_back();
    blocks_.back().reserve(kBlockSize);
  }
  blocks_.back().push_back(std::move(token));
  ++size_;
}

// Moves the first kBlockSize tokens into the store and leaves the others in `tokens`. The caller
// needs at least kBlockSize tokens, or the unsigned subtraction wraps, and size_ on a block
// boundary, or later lookups find the wrong block.
void TokenStore::append_block(std::vector<Token>& tokens) {
  std::vector<Token> rest;
  // Room for the rest and a few lines more, so that the lexer's vector
  // (which `tokens` usually is) fills the next block without regrowing.
  rest.reserve(std::max(tokens.size() - kBlockSize, kBlockSize + 1024));
  rest.insert(rest.end(), std::make_move_iterator(tokens.begin() + kBlockSize),
              std::make_move_iterator(tokens.end()));
  tokens.erase(tokens.begin() + kBlockSize, tokens.end());
  blocks_.push_back(std::move(tokens));
  size_ += kBlockSize;
  tokens = std::move(rest);
}

void TokenStore::append(std::vector<Token>&& tokens) {
  // Off a boundary the last block still has room and is filled token by token; on one, a vector of
  // at most kBlockSize tokens becomes a block itself.
  if ((size_ & (kBlockSize - 1)) != 0 || tokens.size() <= kBlockSize) {
    if ((size_ & (kBlockSize - 1)) == 0 && !tokens.empty()) {
      size_ += tokens.size();
      blocks_.push_back(std::move(tokens));
    } else {
      for (Token& t : tokens) push_back(std::move(t));
    }
    tokens.clear();
    return;
  }
  // The vector keeps its first block's tokens; every later one moves once.
  std::vector<std::vector<Token>> later;
  // With 2 * kBlockSize + 5 tokens, the vector keeps kBlockSize and this loop makes blocks of
  // kBlockSize and 5.
  for (std::size_t start = kBlockSize; start < tokens.size(); start += kBlockSize) {
    const std::size_t end = std::min(start + kBlockSize, tokens.size());
    later.emplace_back();
    later.back().reserve(end - start);
    later.back().insert(later.back().end(), std::make_move_iterator(tokens.begin() + start),
                        std::make_move_iterator(tokens.begin() + end));
  }
  tokens.erase(tokens.begin() + kBlockSize, tokens.end());
  size_ += kBlockSize;
  blocks_.push_back(std::move(tokens));
  for (std::vector<Token>& block : later) {
    size_ += block.size();
    blocks_.push_back(std::move(block));
  }
  tokens.clear();
}

// Frees only blocks wholly inside the range: the start rounds up, the end down. In a long enough
// store, 1 to 3 * kBlockSize - 1 gives first = 1 and end = 2, so only block 1 goes. Its emptied
// slot stays, keeping later block indexes valid.
void TokenStore::release(std::size_t from, std::size_t to) {
  const std::size_t first = (from + kBlockSize - 1) >> kBlockShift;
  const std::size_t end = std::min(to, size_) >> kBlockShift;
  // Given back from the end down: a range given back earlier from the same
  // start ends the walk, so each block is visited once.
  for (std::size_t b = end; b > first && !blocks_[b - 1].empty(); --b)
    std::vector<Token>().swap(blocks_[b - 1]);
}

std::vector<Token> TokenStore::take_vector() {
  std::vector<Token> out;
  if (blocks_.size() == 1) {
    out = std::move(blocks_[0]);
  } else {
    out.reserve(size_);
    for (std::vector<Token>& block : blocks_)
      out.insert(out.end(), std::make_move_iterator(block.begin()),
                 std::make_move_iterator(block.end()));
  }
  blocks_.clear();
  size_ = 0;
  return out;
}

TokenStream::TokenStream(std::vector<Token> tokens, int lookahead)
    : TokenStream(std::make_shared<const std::vector<Token>>(std::move(tokens)), lookahead) {}

// A null pointer becomes an empty vector, so _tokens can be read unchecked.
TokenStream::TokenStream(std::shared_ptr<const std::vector<Token>> tokens, int lookahead)
    : _tokens(tokens ? std::move(tokens) : std::make_shared<const std::vector<Token>>()),
      _len(_tokens->size()),
      _lookahead_size(lookahead) {
  // The vector is one run: peek never leaves it.
  _window.size = _len;
  _window.first = _tokens->data();
}

TokenStream::TokenStream(TokenStore tokens, int lookahead)
    : _tokens(std::make_shared<const std::vector<Token>>()),
      _store(std::move(tokens)),
      _len(_store.size()),
      _lookahead_size(lookahead) {}

TokenStream::~TokenStream() = default;

const Token* TokenStream::peek_slow(std::ptrdiff_t index) const {
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(_len)) return nullptr;
  const auto i = static_cast<std::size_t>(index);
  if (_store.empty()) {
    _window.start = 0;
    _window.size = _len;
    _window.first = _tokens->data();
    return _window.first + i;
  }
  const std::size_t block = i >> TokenStore::kBlockShift;
  const Token* first = _store.blocks()[block].data();
  if (_store.blocks()[block].empty())
    throw Error("token " + std::to_string(index) + " was read after the stream gave it back");
  _window.start = static_cast<std::ptrdiff_t>(block << TokenStore::kBlockShift);
  // The last block may be partly filled, so the window stops at _len.
  _window.size = std::min(TokenStore::kBlockSize, _len - (block << TokenStore::kBlockShift));
  _window.first = first;
  return first + (i & (TokenStore::kBlockSize - 1));
}

// A run ends with its block, so a caller wanting more asks again from index plus the run's length.
std::span<const Token> TokenStream::run_from(std::size_t index) const {
  if (index >= _len) return {};
  if (_store.empty()) return {_tokens->data() + index, _len - index};
  const std::vector<Token>& block = _store.blocks()[index >> TokenStore::kBlockShift];
  if (block.empty())
    throw Error("token " + std::to_string(index) + " was read after the stream gave it back");
  const std::size_t at = index & (TokenStore::kBlockSize - 1);
  return {block.data() + at, block.size() - at};
}

void TokenStream::forget_before(std::size_t floor, std::size_t position) {
  // Below kBlockSize the subtraction would wrap. Stopping that far short of `position` keeps as
  // many tokens readable behind it.
  if (position < TokenStore::kBlockSize || _store.empty()) return;
  _store.release(floor, position - TokenStore::kBlockSize);
  // The window may have been one of them.
  _window.size = 0;
}

// Compares before consuming, so a mismatch leaves the cursor where it was.
const Token& TokenStream::expect(std::string_view value) {
  const Token* token = peek(0);
  if (token == nullptr) throw UnexpectedEndOfInput("Expected '" + std::string(value) + "'");
  if (!same_ignoring_case(token->value, value)) {
    throw TokenMismatch(std::string(value), token->value);
  }
  return consume();
}

bool TokenStream::match(std::initializer_list<TokenType> types) const {
  const Token* token = peek(0);
  if (token == nullptr) return false;
  for (TokenType type : types) {
    if (token->type == type) return true;
  }
  return false;
}

void TokenStream::skip_whitespace_and_comments() { skip_layout(); }

}  // namespace korvane::core
