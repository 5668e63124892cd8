#pragma once

// TextList: a list of texts that costs one pointer in the object that holds
// it, for the operand lists of statement nodes.
//
// A statement node keeps several such lists (its operands, targets, sending
// items), most of them short and many empty; a std::vector<std::string>
// pays three pointers for each in every node. Here the size and capacity
// sit in the one block that holds the texts, in front of them, and an empty
// list holds no block. The entries are std::string objects stored one after
// the other, so the list reads as the vector it replaces: iterate it
// (pointers are its iterators), index it, edit it, compare it with a
// vector, convert it to one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvane::support {

class TextList {
 public:
  using value_type = std::string;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = std::string&;
  using const_reference = const std::string&;
  using pointer = std::string*;
  using const_pointer = const std::string*;
  using iterator = std::string*;
  using const_iterator = const std::string*;

  TextList() noexcept = default;
  TextList(std::initializer_list<std::string> texts) { assign(texts.begin(), texts.end()); }
  TextList(const std::vector<std::string>& texts) {  // NOLINT: stands for the vector
    assign(texts.begin(), texts.end());
  }
  TextList(const TextList& other) { assign(other.begin(), other.end()); }
  TextList(TextList&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
  TextList& operator=(const TextList& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  TextList& operator=(TextList&& other) noexcept {
    std::swap(rep_, other.rep_);
    return *this;
  }
  TextList& operator=(const std::vector<std::string>& texts) {
    assign(texts.begin(), texts.end());
    return *this;
  }
  TextList& operator=(std::initializer_list<std::string> texts) {
    assign(texts.begin(), texts.end());
    return *this;
  }
  ~TextList() { release(rep_); }

  std::size_t size() const noexcept { return rep_ ? rep_->size : 0; }
  std::size_t capacity() const noexcept { return rep_ ? rep_->capacity : 0; }
  bool empty() const noexcept { return size() == 0; }

  std::string* data() noexcept { return rep_ ? rep_->items() : nullptr; }
  const std::string* data() const noexcept { return rep_ ? rep_->items() : nullptr; }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size(); }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }

  std::string& operator[](std::size_t i) { return data()[i]; }
  const std::string& operator[](std::size_t i) const { return data()[i]; }
  const std::string& at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("TextList::at");
    return data()[i];
  }
  std::string& front() { return data()[0]; }
  const std::string& front() const { return data()[0]; }
  std::string& back() { return data()[size() - 1]; }
  const std::string& back() const { return data()[size() - 1]; }

  void reserve(std::size_t count) {
    if (count > capacity()) regrow(count);
  }
  void push_back(const std::string& text) { emplace_back(text); }
  void push_back(std::string&& text) { emplace_back(std::move(text)); }
  template <class... Args>
  std::string& emplace_back(Args&&... args) {
    if (size() < capacity()) {
      std::string* slot = new (end()) std::string(std::forward<Args>(args)...);
      ++rep_->size;
      return *slot;
    }
    // Made before the entries move, from arguments that may be one of them.
    std::string text(std::forward<Args>(args)...);
    regrow(grown());
    std::string* slot = new (end()) std::string(std::move(text));
    ++rep_->size;
    return *slot;
  }
  // Puts `text` before `pos`; answers the new entry.
  iterator insert(const_iterator pos, std::string text) {
    const std::size_t at = static_cast<std::size_t>(pos - begin());
    emplace_back(std::move(text));
    std::rotate(begin() + at, end() - 1, end());
    return begin() + at;
  }
  template <class It>
  iterator insert(const_iterator pos, It first, It last) {
    const std::size_t at = static_cast<std::size_t>(pos - begin());
    const std::size_t before = size();
    // Copied first: the range may be this list's own entries.
    std::vector<std::string> texts(first, last);
    reserve(before + texts.size());
    for (std::string& text : texts) emplace_back(std::move(text));
    std::rotate(begin() + at, begin() + before, end());
    return begin() + at;
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const std::size_t from = static_cast<std::size_t>(first - begin());
    const std::size_t count = static_cast<std::size_t>(last - first);
    if (count == 0) return begin() + from;
    std::move(begin() + from + count, end(), begin() + from);
    for (std::size_t i = 0; i < count; ++i) pop_back();
    return begin() + from;
  }
  void pop_back() {
    --rep_->size;
    rep_->items()[rep_->size].~basic_string();
  }
  // Drops the entries past `count`, or appends empty texts up to it.
  void resize(std::size_t count) {
    while (size() > count) pop_back();
    reserve(count);
    while (size() < count) emplace_back();
  }
  void clear() noexcept {
    if (!rep_) return;
    for (std::size_t i = 0; i < rep_->size; ++i) rep_->items()[i].~basic_string();
    rep_->size = 0;
  }
  template <class It>
  void assign(It first, It last) {
    clear();
    reserve(static_cast<std::size_t>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
  }

  std::vector<std::string> to_vector() const { return {begin(), end()}; }
  operator std::vector<std::string>() const { return to_vector(); }  // NOLINT

  friend bool operator==(const TextList& a, const TextList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const TextList& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // The block: this header, then `capacity` strings, `size` of them made.
  struct Rep {
    std::uint32_t size;
    std::uint32_t capacity;
    std::string* items() { return reinterpret_cast<std::string*>(this + 1); }
    const std::string* items() const { return reinterpret_cast<const std::string*>(this + 1); }
  };
  static_assert(sizeof(Rep) % alignof(std::string) == 0);

  static std::size_t bytes_for(std::size_t capacity) {
    return sizeof(Rep) + capacity * sizeof(std::string);
  }
  std::size_t grown() const { return capacity() == 0 ? 1 : 2 * capacity(); }
  // Moves the entries to a block of `count` places.
  void regrow(std::size_t count) {
    if (count > UINT32_MAX) throw std::length_error("TextList: too many entries");
    auto* fresh = static_cast<Rep*>(::operator new(bytes_for(count)));
    fresh->size = 0;
    fresh->capacity = static_cast<std::uint32_t>(count);
    if (rep_) {
      for (std::size_t i = 0; i < rep_->size; ++i) {
        new (fresh->items() + i) std::string(std::move(rep_->items()[i]));
      }
      fresh->size = rep_->size;
      release(rep_);
    }
    rep_ = fresh;
  }
  static void release(Rep* rep) noexcept {
    if (!rep) return;
    for (std::size_t i = 0; i < rep->size; ++i) rep->items()[i].~basic_string();
    ::operator delete(rep, bytes_for(rep->capacity));
  }

  Rep* rep_ = nullptr;
};

}  // namespace korvane::support
