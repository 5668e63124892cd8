#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvane/support/interned_name.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/optional_text.hpp"

namespace {

using korvane::support::interned;
using korvane::support::InternedName;
using korvane::support::OptionalBox;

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
