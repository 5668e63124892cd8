#pragma once

// OptionalText: an optional text that costs one pointer when absent;
// OptionalBox<T>: the same for any value a node seldom holds.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvane::support {

// An optional text held behind one pointer. Few tokens carry a raw text
// (typed literals, SQL delimited names), so the absent case costs 8 bytes
// where std::optional<std::string> costs 40 in every token. It reads like
// the optional it replaces: test it, then `*` or `->` for the text.
class OptionalText {
 public:
  OptionalText() = default;
  OptionalText(std::nullopt_t) {}  // NOLINT: reads as the optional it stands for
  explicit OptionalText(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}
  explicit OptionalText(std::optional<std::string> text) {
    if (text) text_ = std::make_unique<std::string>(std::move(*text));
  }
  OptionalText(const OptionalText& other)
      : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  OptionalText(OptionalText&&) noexcept = default;
  OptionalText& operator=(const OptionalText& other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  OptionalText& operator=(OptionalText&&) noexcept = default;
  OptionalText& operator=(std::nullopt_t) {
    text_.reset();
    return *this;
  }
  OptionalText& operator=(std::string text) {
    if (text_)
      *text_ = std::move(text);
    else
      text_ = std::make_unique<std::string>(std::move(text));
    return *this;
  }
  OptionalText& operator=(const char* text) { return *this = std::string(text); }
  ~OptionalText() = default;

  bool has_value() const { return text_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::string& operator*() const { return *text_; }
  std::string& operator*() { return *text_; }
  const std::string* operator->() const { return text_.get(); }
  std::string* operator->() { return text_.get(); }
  const std::string& value() const {
    if (!text_) throw std::bad_optional_access();
    return *text_;
  }
  std::string value_or(std::string_view fallback) const {
    return text_ ? *text_ : std::string(fallback);
  }
  void reset() { text_.reset(); }
  OptionalText& operator=(std::optional<std::string> text) {
    if (text)
      *this = std::move(*text);
    else
      text_.reset();
    return *this;
  }
  // A copy, for interfaces that take the optional it stands for.
  operator std::optional<std::string>() const {  // NOLINT: reads as that optional
    return text_ ? std::optional<std::string>(*text_) : std::nullopt;
  }

  friend bool operator==(const OptionalText& a, const OptionalText& b) {
    if (!a.text_ || !b.text_) return !a.text_ && !b.text_;
    return *a.text_ == *b.text_;
  }
  friend bool operator==(const OptionalText& a, std::nullopt_t) { return !a.text_; }
  // Set and equal to `text`, as an optional compares with a value.
  friend bool operator==(const OptionalText& a, std::string_view text) {
    return a.text_ && *a.text_ == text;
  }
  // Exact overloads, so neither the view nor the optional is the better guess.
  friend bool operator==(const OptionalText& a, const std::string& text) {
    return a == std::string_view(text);
  }
  friend bool operator==(const OptionalText& a, const char* text) {
    return a == std::string_view(text);
  }
  friend bool operator==(const OptionalText& a, const std::optional<std::string>& b) {
    if (!a.text_ || !b) return !a.text_ && !b;
    return *a.text_ == *b;
  }

 private:
  std::unique_ptr<std::string> text_;
};

// An optional value held behind one pointer: 8 bytes when absent, where
// std::optional<T> costs sizeof(T) and more in every object. For fields that
// most nodes leave empty (a clause's statements, a VARYING phrase). It reads
// like the optional it replaces; a copy copies the value.
template <class T>
class OptionalBox {
 public:
  using value_type = T;

  OptionalBox() = default;
  OptionalBox(std::nullopt_t) {}                                           // NOLINT
  OptionalBox(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT
  OptionalBox(std::optional<T> value) {                                    // NOLINT
    if (value) value_ = std::make_unique<T>(std::move(*value));
  }
  OptionalBox(const OptionalBox& other)
      : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  OptionalBox(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(const OptionalBox& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  OptionalBox& operator=(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(std::nullopt_t) {
    value_.reset();
    return *this;
  }
  OptionalBox& operator=(T value) {
    if (value_)
      *value_ = std::move(value);
    else
      value_ = std::make_unique<T>(std::move(value));
    return *this;
  }
  OptionalBox& operator=(std::optional<T> value) {
    if (value)
      *this = std::move(*value);
    else
      value_.reset();
    return *this;
  }
  ~OptionalBox() = default;

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return value_.get(); }
  T* operator->() { return value_.get(); }
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  T& value() {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  template <class U>
  T value_or(U&& fallback) const {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }
  template <class... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() { value_.reset(); }
  // A copy, for interfaces that take the optional it stands for.
  operator std::optional<T>() const {  // NOLINT: reads as that optional
    return value_ ? std::optional<T>(*value_) : std::nullopt;
  }

  friend bool operator==(const OptionalBox& a, std::nullopt_t) { return !a.value_; }
  friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return *a.value_ == *b.value_;
  }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace korvane::support
