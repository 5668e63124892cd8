#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvane/support/interned_name.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/optional_text.hpp"
#include "korvane/support/text_list.hpp"

namespace {

using korvane::support::interned;
using korvane::support::InternedName;
using korvane::support::OptionalBox;
using korvane::support::TextList;

TEST(InternedName, EqualTextsShareOneEntryWhateverTheyWereMadeFrom) {
  const std::string built = std::string("MO") + "VE";
  const InternedName from_string(built);
  const InternedName from_view(std::string_view("MOVE-IT").substr(0, 4));
  const InternedName from_literal("MOVE");
  const InternedName& fixed = interned<"MOVE">();
  for (const InternedName* name : {&from_string, &from_view, &from_literal}) {
    EXPECT_EQ(name->c_str(), fixed.c_str());
    EXPECT_TRUE(*name == fixed);
  }
  EXPECT_FALSE(InternedName("MOVES") == fixed);
  EXPECT_FALSE(InternedName("move") == fixed);
  // An assigned text replaces the old one; the empty text is one entry too.
  InternedName changed = fixed;
  changed = "ADD";
  EXPECT_EQ(changed, "ADD");
  EXPECT_EQ(fixed, "MOVE");
  EXPECT_TRUE(InternedName().empty());
  EXPECT_TRUE(InternedName("") == InternedName());
  EXPECT_EQ(InternedName("").c_str(), InternedName().c_str());
}

TEST(InternedName, ReadsAsTheStringItStandsFor) {
  const InternedName name("EXEC_CICS");
  const std::string& text = name;
  EXPECT_EQ(text, "EXEC_CICS");
  EXPECT_EQ(name, std::string("EXEC_CICS"));
  EXPECT_EQ(name, std::string_view("EXEC_CICS"));
  EXPECT_EQ(name.size(), 9u);
  EXPECT_EQ(name.rfind("EXEC_", 0), 0u);
  EXPECT_EQ(name + " block", "EXEC_CICS block");
  EXPECT_EQ("an " + name, "an EXEC_CICS");
  std::set<std::string> kinds;
  kinds.insert(name);
  EXPECT_EQ(kinds.count("EXEC_CICS"), 1u);
  // Written as a JSON string, never as an array of characters.
  const korvane::Json form =
      korvane::support::build_json([&](korvane::support::JsonSink& sink) { sink.value(name); });
  EXPECT_EQ(form, korvane::Json("EXEC_CICS"));
}

TEST(InternedName, ThreadsInterningTheSameTextsAgree) {
  constexpr int kThreads = 4;
  std::vector<std::vector<const char*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < 200; ++i)
        seen[t].push_back(InternedName("THREAD-NAME-" + std::to_string(i % 50)).c_str());
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
}

TEST(OptionalBox, KeepsAbsentApartFromEmptyAndCopiesTheValue) {
  OptionalBox<std::vector<int>> none;
  OptionalBox<std::vector<int>> empty = std::vector<int>{};
  EXPECT_FALSE(none.has_value());
  EXPECT_TRUE(none == std::nullopt);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(none == empty);

  OptionalBox<std::vector<int>> full = std::optional<std::vector<int>>(std::vector<int>{1, 2});
  OptionalBox<std::vector<int>> copy = full;
  copy->push_back(3);
  EXPECT_EQ(full->size(), 2u);
  EXPECT_EQ(copy->size(), 3u);
  EXPECT_FALSE(full == copy);

  // Back to an optional for interfaces that take one, and from nothing again.
  const std::optional<std::vector<int>> as_optional = full;
  EXPECT_EQ(as_optional, (std::vector<int>{1, 2}));
  full = std::nullopt;
  EXPECT_FALSE(full.has_value());
  EXPECT_THROW(full.value(), std::bad_optional_access);
  EXPECT_EQ(full.emplace(4, 7).size(), 4u);
  EXPECT_EQ(full.value_or(std::vector<int>{}), std::vector<int>(4, 7));
  EXPECT_EQ(none.value_or(std::vector<int>{9}), std::vector<int>{9});
  EXPECT_EQ(sizeof(none), sizeof(void*));
}

TEST(OptionalText, AssignsFromAndConvertsToTheOptionalItReplaces) {
  korvane::support::OptionalText text;
  text = std::optional<std::string>("THRU-PARA");
  EXPECT_EQ(text, "THRU-PARA");
  const std::optional<std::string> back = text;
  EXPECT_EQ(back, "THRU-PARA");
  text = std::optional<std::string>();
  EXPECT_FALSE(text.has_value());
  EXPECT_EQ(static_cast<std::optional<std::string>>(text), std::nullopt);
}

}  // namespace

namespace {

// One pointer in the node that holds it: what it is for.
static_assert(sizeof(TextList) == sizeof(void*));

// Every edit a caller makes, applied to a TextList and to the vector it
// stands for, in a seeded random order: the two hold the same texts after
// each step. Texts are short (inline in a string) and long (a block of
// their own), and some edits take an entry of the list itself as the value,
// which must survive the list regrowing under it.
TEST(TextList, EditsAsTheVectorItStandsFor) {
  std::mt19937_64 random(47);
  auto pick = [&](std::size_t bound) { return static_cast<std::size_t>(random() % bound); };
  const std::vector<std::string> words = {"A", "WS-N01", "", "A-NAME-LONGER-THAN-A-STRING-HOLDS",
                                          "'LIT'"};
  TextList list;
  std::vector<std::string> model;
  for (int step = 0; step < 4000; ++step) {
    const std::string word = words[pick(words.size())] + std::to_string(pick(3));
    switch (pick(9)) {
      case 0:
        list.push_back(word);
        model.push_back(word);
        break;
      case 1:
        if (!model.empty()) {  // an entry of the list itself
          const std::size_t i = pick(model.size());
          list.push_back(list[i]);
          model.push_back(model[i]);
        }
        break;
      case 2: {  // at any place, the value an entry of the list when there are some
        const std::size_t at = pick(model.size() + 1);
        const std::size_t from = model.empty() ? 0 : pick(model.size());
        const std::string value = model.empty() ? word : model[from];
        EXPECT_EQ(*list.insert(list.begin() + at, model.empty() ? word : list[from]), value);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), value);
        break;
      }
      case 3:
        if (!model.empty()) {
          const std::size_t from = pick(model.size());
          const std::size_t to = from + pick(model.size() - from + 1);
          list.erase(list.begin() + from, list.begin() + to);
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(from),
                      model.begin() + static_cast<std::ptrdiff_t>(to));
        }
        break;
      case 4: {  // a range of its own entries, put back in
        const std::size_t at = pick(model.size() + 1);
        list.insert(list.begin() + at, list.begin(), list.begin() + at);
        const std::vector<std::string> head(model.begin(),
                                            model.begin() + static_cast<std::ptrdiff_t>(at));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), head.begin(), head.end());
        break;
      }
      case 5:
        if (!model.empty()) {
          list.pop_back();
          model.pop_back();
        }
        break;
      case 6: {
        TextList copy = list;
        EXPECT_EQ(copy, list);
        TextList moved = std::move(copy);
        list = moved;
        break;
      }
      case 7:
        if (pick(20) == 0) {
          list.clear();
          model.clear();
        } else if (pick(4) == 0) {
          const std::size_t count = pick(model.size() + 3);
          list.resize(count);
          model.resize(count);
        } else {
          list.reserve(model.size() + pick(4));
        }
        break;
      default:
        if (!model.empty()) {
          const std::size_t i = pick(model.size());
          list[i] = word;
          model[i] = word;
        }
        break;
    }
    ASSERT_EQ(list, model) << "step " << step;
    ASSERT_EQ(list.size(), model.size());
    ASSERT_GE(list.capacity(), list.size());
    if (model.size() > 64) {
      list.erase(list.begin() + 32, list.end());
      model.resize(32);
    }
  }
}

// It reads, converts and writes as the vector: callers that take a vector,
// compare with one or write it as JSON see no difference.
TEST(TextList, ReadsConvertsAndWritesAsTheVector) {
  const std::vector<std::string> texts = {"WS-A", "\"Q\"", "", "B-VERY-LONG-NAME-OF-AN-ITEM"};
  TextList list = texts;
  EXPECT_EQ(static_cast<std::vector<std::string>>(list), texts);
  EXPECT_EQ(list.to_vector(), texts);
  EXPECT_EQ(list.front(), "WS-A");
  EXPECT_EQ(list.back(), "B-VERY-LONG-NAME-OF-AN-ITEM");
  EXPECT_EQ(list.at(1), "\"Q\"");
  EXPECT_THROW(list.at(4), std::out_of_range);
  EXPECT_EQ(korvane::support::build_json([&](korvane::support::JsonSink& sink) {
              sink.value(list);
            }).dump(),
            korvane::Json(texts).dump());
  TextList empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(empty, std::vector<std::string>{});
  empty = {"X"};
  EXPECT_EQ(empty, std::vector<std::string>{"X"});
  EXPECT_FALSE(empty == list);
}

}  // namespace
