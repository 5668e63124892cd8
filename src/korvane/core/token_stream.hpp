#pragma once

// The token stream: the one token cursor of every parse.

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::core {

// Tokens in blocks of a fixed size: appending never moves a token, and the
// blocks at the front can be given back while the rest are read, so a parse
// that has passed the first half of a large program no longer holds it.
// Every block but the last holds kBlockSize tokens.
class TokenStore {
 public:
  static constexpr std::size_t kBlockShift = 14;  // 16,384 tokens, 1 MiB
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockShift;

  void push_back(Token&& token);
  // Appends the first kBlockSize tokens of `tokens` as a block: the vector
  // itself becomes the block, without moving them, and `tokens` is left
  // with the rest. Requires a store whose last block is full and
  // tokens.size() >= kBlockSize.
  void append_block(std::vector<Token>& tokens);
  // Appends all of `tokens` (moved from): the vector itself becomes a block
  // where it can, the other tokens move once.
  void append(std::vector<Token>&& tokens);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Requires a token that was not given back.
  Token& operator[](std::size_t index) {
    return blocks_[index >> kBlockShift][index & (kBlockSize - 1)];
  }
  const Token& operator[](std::size_t index) const {
    return blocks_[index >> kBlockShift][index & (kBlockSize - 1)];
  }
  // Gives back the blocks wholly inside tokens [from, to); they read as
  // empty from then on.
  void release(std::size_t from, std::size_t to);
  // The tokens in order, moved out; the store is left empty. Requires that
  // none was given back.
  std::vector<Token> take_vector();
  const std::vector<std::vector<Token>>& blocks() const { return blocks_; }

 private:
  std::vector<std::vector<Token>> blocks_;
  std::size_t size_ = 0;
};

// A cursor over an immutable token sequence. It never filters tokens: layout
// tokens and an EOF token stay in the sequence. peek, consume, is_empty and
// match are index arithmetic and allocate nothing.
class TokenStream final : public ITokenStream {
 public:
  // `lookahead` is recorded only; peek reaches any offset.
  explicit TokenStream(std::vector<Token> tokens, int lookahead = 3);
  explicit TokenStream(std::shared_ptr<const std::vector<Token>> tokens, int lookahead = 3);
  // A stream over a store may give back the tokens behind it (forget_before).
  explicit TokenStream(TokenStore tokens, int lookahead = 3);
  ~TokenStream() override;

  // In line: with the class final, callers that hold a TokenStream call
  // these without the virtual dispatch.
  const Token* peek(std::ptrdiff_t offset = 0) const override {
    // Tokens of the block read last are one subtraction away; any other
    // index (another block, outside the sequence) takes peek_slow.
    const auto at =
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(_pos) + offset - _window.start);
    if (at < _window.size) return _window.first + at;
    return peek_slow(static_cast<std::ptrdiff_t>(_pos) + offset);
  }
  const Token& consume() override {
    const Token* token = peek(0);
    if (token == nullptr) throw UnexpectedEndOfInput();
    ++_pos;
    return *token;
  }
  const Token& expect(std::string_view value) override;
  bool is_empty() const override { return _pos >= _len; }
  // The tokens in the sequence, consumed ones included.
  std::size_t size() const { return _len; }
  // Consumes the layout tokens at the cursor (skip_whitespace_and_comments
  // in one loop); answers how many.
  std::size_t skip_layout() {
    const std::size_t from = _pos;
    for (const Token* t = peek(0); t != nullptr && is_layout(t->type); t = peek(0)) ++_pos;
    return _pos - from;
  }
  // Whether the next token has one of `types`; false at the end or for none.
  bool match(std::initializer_list<TokenType> types) const;
  template <class... Types>
  requires(std::is_same_v<Types, TokenType>&&...) bool match(Types... types) const {
    return match({types...});
  }
  void skip_whitespace_and_comments() override;

  std::shared_ptr<ParseContext> context() const override { return _parse_context; }
  ParseContext* context_ptr() const override { return _parse_context.get(); }
  TokenStream* as_token_stream() override { return this; }
  const TokenStream* as_token_stream() const override { return this; }
  void set_context(std::shared_ptr<ParseContext> value) override {
    _parse_context = std::move(value);
  }

  // The cursor: index of the next token and count of tokens consumed. The
  // token at position() - 1 is the one consumed last.
  std::size_t position() const { return _pos; }
  // The whole sequence, consumed tokens included, of a stream made from a
  // vector (empty for a stream over a TokenStore).
  const std::vector<Token>& tokens() const { return *_tokens; }
  // The tokens from `index` to the end of the run they are stored in (the
  // vector's end, or the end of the store's block holding `index`); empty
  // past the last token. A scan over every token reads run after run
  // instead of peeking at each one. Throws korvane::Error for a token given
  // back.
  std::span<const Token> run_from(std::size_t index) const;
  // Nothing before `floor` and nothing more than a block behind `position`
  // will be read again: a stream over a store gives back the blocks wholly
  // between the two. A peek at a token given back throws korvane::Error.
  void forget_before(std::size_t floor, std::size_t position);
  int lookahead_size() const { return _lookahead_size; }

  // Backtracking scope: runs `body`; when an exception leaves it the cursor
  // goes back to where it stood on entry and the exception continues.
  template <class F>
  decltype(auto) transaction(F&& body) {
    Transaction scope(*this);
    return std::forward<F>(body)();
  }

  // The same scope as an object: restores the cursor when it is destroyed by
  // an exception passing through, keeps it otherwise.
  class Transaction {
   public:
    explicit Transaction(TokenStream& stream)
        : stream_(stream), saved_(stream._pos), uncaught_(std::uncaught_exceptions()) {}
    ~Transaction() {
      if (std::uncaught_exceptions() > uncaught_) stream_._pos = saved_;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

   private:
    TokenStream& stream_;
    std::size_t saved_;
    int uncaught_;
  };

  // Slots the procedure-division parser writes before each statement and the
  // CALL parser reads; the stream itself never touches them.
  const IStatementParserRegistry* _registry = nullptr;
  std::shared_ptr<ParseContext> _context;

 private:
  const Token* peek_slow(std::ptrdiff_t index) const;

  std::shared_ptr<const std::vector<Token>> _tokens;
  TokenStore _store;  // empty for a stream made from a vector
  // The run of tokens peek reads directly: the whole vector, or the store's
  // block read last. A copy of the stream starts without one (its store's
  // blocks are its own), and peek_slow finds it again.
  struct Window {
    std::ptrdiff_t start = 0;
    std::size_t size = 0;
    const Token* first = nullptr;
    Window() = default;
    Window(const Window&) {}
    Window& operator=(const Window&) {
      size = 0;
      return *this;
    }
  };
  mutable Window _window;
  std::size_t _pos = 0;
  std::size_t _len = 0;
  int _lookahead_size = 3;
  std::shared_ptr<ParseContext> _parse_context;
};

}  // namespace korvane::core
