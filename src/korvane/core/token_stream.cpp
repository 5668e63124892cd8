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

TokenStore::~TokenStore() { clear(); }

TokenStore::TokenStore(TokenStore&& other) noexcept
    : blocks_(std::exchange(other.blocks_, {})), size_(std::exchange(other.size_, 0)) {}

TokenStore& TokenStore::operator=(TokenStore&& other) noexcept {
  if (this != &other) {
    clear();
    blocks_ = std::exchange(other.blocks_, {});
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

namespace {
constexpr std::size_t kBlockBytes = TokenStore::kBlockSize * sizeof(Token);

void free_block(Token* block, std::size_t count) noexcept {
  std::destroy_n(block, count);
  ::operator delete(static_cast<void*>(block), kBlockBytes);
}
}  // namespace

void TokenStore::add_block() {
  // Room in the table first, so that a failure leaks no block.
  blocks_.reserve(blocks_.size() + 1);
  blocks_.push_back(static_cast<Token*>(::operator new(kBlockBytes)));
}

void TokenStore::clear() noexcept {
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    if (blocks_[b] == nullptr) continue;
    free_block(blocks_[b], std::min(kBlockSize, size_ - (b << kBlockShift)));
  }
  blocks_.clear();
  size_ = 0;
}

void TokenStore::release(std::size_t from, std::size_t to) {
  const std::size_t first = (from + kBlockSize - 1) >> kBlockShift;
  const std::size_t end = std::min(to, size_) >> kBlockShift;
  // Given back from the end down: a range given back earlier from the same
  // start ends the walk, so each block is visited once.
  for (std::size_t b = end; b > first && blocks_[b - 1] != nullptr; --b) {
    free_block(blocks_[b - 1], kBlockSize);
    blocks_[b - 1] = nullptr;
  }
}

std::vector<Token> TokenStore::take_vector() {
  std::vector<Token> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) out.push_back(std::move((*this)[i]));
  clear();
  return out;
}

TokenStream::TokenStream(std::vector<Token> tokens, int lookahead)
    : TokenStream(std::make_shared<const std::vector<Token>>(std::move(tokens)), lookahead) {}

TokenStream::TokenStream(std::shared_ptr<const std::vector<Token>> tokens, int lookahead)
    : _tokens(tokens ? std::move(tokens) : std::make_shared<const std::vector<Token>>()),
      _len(_tokens->size()),
      _lookahead_size(lookahead) {
  point_blocks_at_vector();
}

TokenStream::TokenStream(TokenStore tokens, int lookahead)
    : _tokens(std::make_shared<const std::vector<Token>>()),
      _store(std::move(tokens)),
      _len(_store.size()),
      _lookahead_size(lookahead) {
  _blocks = _store.blocks();
}

TokenStream::~TokenStream() = default;

void TokenStream::point_blocks_at_vector() {
  // The vector read as blocks of the store's size, so that peek reads both
  // kinds of stream the same way.
  const Token* data = _tokens->data();
  for (std::size_t i = 0; i < _len; i += TokenStore::kBlockSize) _vector_blocks.push_back(data + i);
  _blocks = _vector_blocks.data();
}

void TokenStream::given_back(std::ptrdiff_t index) {
  throw Error("token " + std::to_string(index) + " was read after the stream gave it back");
}

const Token& TokenStream::consume() {
  const Token* token = peek(0);
  if (token == nullptr) throw UnexpectedEndOfInput();
  ++_pos;
  return *token;
}

void TokenStream::forget_before(std::size_t floor, std::size_t position) {
  if (position < TokenStore::kBlockSize) return;
  _store.release(floor, position - TokenStore::kBlockSize);
}

const Token& TokenStream::expect(std::string_view value) {
  const Token* token = peek(0);
  if (token == nullptr) throw UnexpectedEndOfInput("Expected '" + std::string(value) + "'");
  if (!same_ignoring_case(token->value, value)) {
    throw TokenMismatch(std::string(value), token->value);
  }
  return consume();
}

bool TokenStream::is_empty() const { return _pos >= _len; }

bool TokenStream::match(std::initializer_list<TokenType> types) const {
  const Token* token = peek(0);
  if (token == nullptr) return false;
  for (TokenType type : types) {
    if (token->type == type) return true;
  }
  return false;
}

void TokenStream::skip_whitespace_and_comments() {
  while (!is_empty()) {
    const Token* token = peek(0);
    if (token == nullptr || !is_layout(token->type)) return;
    consume();
  }
}

}  // namespace korvane::core
