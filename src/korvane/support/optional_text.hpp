#pragma once

// OptionalText: an optional text that costs one pointer when absent.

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

}  // namespace korvane::support
