#pragma once

// The token stream: the one token cursor of every parse.

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::core {

// A cursor over an immutable token sequence. It never filters tokens: layout
// tokens and an EOF token stay in the sequence. peek, consume, is_empty and
// match are index arithmetic and allocate nothing.
class TokenStream final : public ITokenStream {
 public:
  // `lookahead` is recorded only; peek reaches any offset.
  explicit TokenStream(std::vector<Token> tokens, int lookahead = 3);
  explicit TokenStream(std::shared_ptr<const std::vector<Token>> tokens, int lookahead = 3);
  ~TokenStream() override;

  // In line: with the class final, callers that hold a TokenStream call
  // these without the virtual dispatch.
  const Token* peek(std::ptrdiff_t offset = 0) const override {
    const auto index = static_cast<std::ptrdiff_t>(_pos) + offset;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(_len)) return nullptr;
    return &(*_tokens)[static_cast<std::size_t>(index)];
  }
  const Token& consume() override {
    if (_pos >= _len) throw UnexpectedEndOfInput();
    return (*_tokens)[_pos++];
  }
  const Token& expect(std::string_view value) override;
  bool is_empty() const override { return _pos >= _len; }
  // Consumes the layout tokens at the cursor (skip_whitespace_and_comments
  // in one loop); answers how many.
  std::size_t skip_layout() {
    const std::size_t from = _pos;
    const Token* tokens = _tokens->data();
    while (_pos < _len && is_layout(tokens[_pos].type)) ++_pos;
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
  // The whole sequence, consumed tokens included.
  const std::vector<Token>& tokens() const { return *_tokens; }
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
  std::shared_ptr<const std::vector<Token>> _tokens;
  std::size_t _pos = 0;
  std::size_t _len = 0;
  int _lookahead_size = 3;
  std::shared_ptr<ParseContext> _parse_context;
};

}  // namespace korvane::core
