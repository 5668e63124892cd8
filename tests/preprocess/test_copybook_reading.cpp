// Reading copybooks: encoding detection, decoding policies and code pages,
// the process-wide file cache, and the 72-column re-fit of expanded lines.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/preprocess/copybook_expansion.hpp"
#include "korvane/preprocess/copybook_expansion_internal.hpp"
#include "korvane/support/text.hpp"

namespace fs = std::filesystem;

namespace korvane::preprocess {
namespace {

using namespace include_engine_detail;

// The tail starts with a blank and follows a count directly, so tests can check a whole warning as
// prefix, number and this constant. It must match the decoder's wording character for character.
const std::string kLossTail =
    " byte(s) could not be mapped and were replaced with U+FFFD. Set CopybookSearchPath.encoding "
    "explicitly to silence this warning.";

// The file cache outlives a single test, so both ends of the fixture empty it and put the maximum
// back to 2048. Without that, a test that lowers the maximum to 1 would change the hit and
// eviction counts seen by the next one.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps runs in parallel processes out of each other's directories.
    // The removal below clears leftovers from an earlier run that had the same id.
    dir_ = fs::temp_directory_path() /
           ("korvane_read_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    clear_file_cache();
    // Clearing empties the entries and counters but keeps the maximum, so the size has to be set
    // separately.
    set_file_cache_size(2048);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    clear_file_cache();
    set_file_cache_size(2048);
  }
  // Binary mode keeps line ends and odd bytes exactly as given. The temporary stream closes at the
  // end of its statement, so the bytes are on disk before the path is returned. Reusing a name
  // overwrites the earlier file.
  std::string file(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  fs::path dir_;
};

std::string utf16le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  // The braces build a two-character string, so the zero byte is kept; appending a C string would
  // stop at it. Widening this way holds for ASCII input only.
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}
std::string utf16be(const std::string& ascii) {
  std::string out = "\xFE\xFF";
  for (char c : ascii) out += std::string{'\0', c};
  return out;
}

TEST_F(Files, DetectEncoding) {
  // Code page 037: "       01 REC." and "           05 F PIC X(10)." each
  // ended by the EBCDIC new-line byte.
  const std::string ebcdic = std::string(7, '\x40') + "\xF0\xF1\x40\xD9\xC5\xC3\x4B\x15" +
                             std::string(11, '\x40') +
                             "\xF0\xF5\x40\xC6\x40\xD7\xC9\xC3\x40\xE7\x4D\xF1\xF0\x5D\x4B\x15";
  struct Case {
    const char* name;
    std::string bytes;
    const char* label;
  };
  // Two threshold pairs matter here. "AB:@#" passes as UTF-16 with 3 of 5 characters plausible,
  // and swapping the colon for a percent sign drops it below 0.6. Eighteen letters, a line feed
  // and one control byte give 19 printable of 20, or 0.95. Literals such as "\xFF\xFE" "A" are
  // split because a hex escape would otherwise swallow the following letter as another digit.
  const Case cases[] = {
      {"empty", "", "utf-8"},
      {"bom only", "\xEF\xBB\xBF", "utf-8-sig"},
      {"bom then invalid", "\xEF\xBB\xBF\xFF\xFE", "utf-8-sig"},
      {"utf-16 le", utf16le("       01 REC.\n"), "utf-16"},
      {"utf-16 be, odd byte", utf16be("       01 REC.\n") + "X", "utf-16"},
      {"utf-16 exactly 0.6", utf16le("AB:@#"), "utf-16"},
      {"utf-16 too implausible", utf16le("AB@#%"), "cp037"},
      {"bom alone", "\xFF\xFE", "ascii"},
      {"bom and a letter",
       "\xFF\xFE"
       "A",
       "ascii"},
      {"ascii cobol", "       01 REC.\n", "utf-8"},
      {"carriage returns only", "       01 REC.\r", "utf-8"},
      {"printable ratio 0.95", std::string(18, 'A') + "\n\x01", "utf-8"},
      {"latin-1 byte", std::string(18, 'A') + "\n\xE9", "ascii"},
      {"utf-8 without line end", "01 CAF\xC3\x89.", "utf-8"},
      {"cp037", ebcdic, "cp037"},
      {"cp037 with 0x25 line feeds",
       [&] {
         // Works on a copy, since the case above still needs the 0x15 form.
         std::string s = ebcdic;
         for (auto& c : s)
           if (c == '\x15') c = '\x25';
         return s;
       }(),
       "cp037"},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_encoding(file("f", c.bytes)), c.label) << c.name;

  // A character cut by the 64 KiB sample bound is tolerated only when the
  // file goes on.
  EXPECT_EQ(detect_encoding(file("cut", std::string(65535, 'A') + "\xC3\xA9")), "utf-8");
  // 65,535 letters plus one lead byte make exactly 65,536, so the sample ends where the file does
  // and the cut character is a real error. The file before it has one byte more, which completes
  // the character.
  EXPECT_EQ(detect_encoding(file("end", std::string(65535, 'A') + "\xC3")), "ascii");

  // A directory must fail the same way as a missing path, with the path handed back unchanged in
  // the exception.
  for (const std::string& bad : {(dir_ / "missing").string(), dir_.string()}) {
    try {
      detect_encoding(bad);
      ADD_FAILURE() << bad;
    } catch (const EncodingError& e) {
      EXPECT_EQ(e.path, bad);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // that leaves the system's own error text free.
      EXPECT_EQ(e.message.rfind("Failed to detect encoding: ", 0), 0u) << e.message;
    }
  }
}

TEST(ConvertToUtf8, PoliciesAndCodePages) {
  std::vector<std::string> w;
  EXPECT_EQ(convert_to_utf8("A\xFF"
                            "B",
                            "utf-8", "<content>", &w),
            "A\xEF\xBF\xBD"
            "B");
  EXPECT_EQ(w, std::vector<std::string>{"Lossy decode of '<content>' as utf-8: 1" + kLossTail});
  // Same input without a warning list: the replacement still happens and the caller simply isn't
  // told.
  EXPECT_EQ(convert_to_utf8("A\xFF"
                            "B",
                            "utf-8"),
            "A\xEF\xBF\xBD"
            "B");

  // Code pages by name: configured Latin-1, EBCDIC variants, UTF-16 by BOM.
  struct Case {
    std::string bytes;
    const char* encoding;
    std::string text;
  };
  const Case cases[] = {
      {"CAF\xC9", "latin-1", "CAF\xC3\x89"},
      {"\xC3\x81\xC6\xC5", "cp037", "CaFE"},
      {"\xC1\xF0\x4B", "cp1047", "A0."},
      {"\xC1\xF0\x4B", "cp500", "A0."},
      {utf16le("01 A."), "utf-16", "01 A."},
      {utf16be("01 A."), "utf-16", "01 A."},
      {"\xEF\xBB\xBF"
       "A",
       "utf-8-sig", "A"},
      {"\xEF\xBB\xBF"
       "A",
       "utf-8",
       "\xEF\xBB\xBF"
       "A"},
  };
  // Running under "strict" means any byte without a mapping would throw, so each case also proves
  // a lossless decode. The last two differ only in the codec name: "utf-8-sig" drops the mark,
  // while "utf-8" keeps it as text.
  for (const auto& c : cases) {
    std::vector<std::string> none;
    EXPECT_EQ(convert_to_utf8(c.bytes, c.encoding, "<content>", &none, "strict"), c.text)
        << c.encoding;
    EXPECT_TRUE(none.empty());
  }

  // Returns the exception's message, or "no error" when nothing is thrown; that text matches none
  // of the expected prefixes, so a missing exception fails the comparison.
  auto strict_message = [](const std::string& bytes, const std::string& enc) {
    try {
      convert_to_utf8(bytes, enc, "lbl", nullptr, "strict");
    } catch (const EncodingError& e) {
      EXPECT_EQ(e.path, "lbl");
      return e.message;
    }
    return std::string("no error");
  };
  const std::string m1 = strict_message(
      "A\xFF"
      "B",
      "utf-8");
  EXPECT_EQ(m1.rfind("Cannot decode byte 0xff at offset 1 as utf-8: ", 0), 0u) << m1;
  EXPECT_NE(m1.find("(encoding_errors='strict'). Set CopybookSearchPath.encoding to the correct "
                    "codec, or use encoding_errors='replace' to substitute U+FFFD."),
            std::string::npos);
  // Offset 3 counts the three bytes of the mark, so reported offsets refer to the raw input and
  // not to the text after the mark is dropped.
  const std::string m2 = strict_message("\xEF\xBB\xBF\xFF", "utf-8-sig");
  EXPECT_EQ(m2.rfind("Cannot decode byte 0xff at offset 3 as utf-8-sig: ", 0), 0u) << m2;
  EXPECT_EQ(strict_message("A", "no-such-code")
                .rfind("Unknown encoding 'no-such-code' (encoding_errors='strict'): ", 0),
            0u);

  // An unknown name is reported by name, never passed over silently; the
  // bytes are then read as ASCII.
  w.clear();
  EXPECT_EQ(convert_to_utf8("AB", "no-such-code", "lbl", &w), "AB");
  EXPECT_EQ(w, std::vector<std::string>{
                   "Unknown encoding 'no-such-code' for 'lbl'; decoded as ascii instead"});
  w.clear();
  EXPECT_EQ(convert_to_utf8("A\xE9\xE9", "", "lbl", &w), "A\xEF\xBF\xBD\xEF\xBF\xBD");
  // Fatal on purpose, because the next line indexes the second element. The empty name draws one
  // warning and the two replaced bytes share another.
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[1], "Lossy decode of 'lbl' as ascii: 2" + kLossTail);

  // U+FFFD in valid input is counted too.
  w.clear();
  convert_to_utf8("\xEF\xBF\xBD", "utf-8", "<content>", &w);
  EXPECT_EQ(w.size(), 1u);

  // Policy names are case-sensitive, and a bad one is rejected even for input that would decode
  // without loss.
  for (const char* policy : {"Replace", "ignore"}) {
    try {
      convert_to_utf8("A", "utf-8", "<content>", nullptr, policy);
      ADD_FAILURE() << policy;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("encoding errors policy must be 'replace' or 'strict', got '") +
                    policy + "'");
    }
  }
}

TEST_F(Files, ReadFileWithEncoding) {
  const std::string p = file("L.cpy", "CAF\xC9");
  std::vector<std::string> w;
  EXPECT_EQ(read_file_with_encoding(p, std::string("latin-1"), &w), "CAF\xC3\x89");
  EXPECT_TRUE(w.empty());
  // An empty override is an override: no detection, and no codec by that name.
  EXPECT_EQ(read_file_with_encoding(file("E", ""), std::string("")), "");
  try {
    read_file_with_encoding((dir_ / "missing").string(), std::string("utf-8"));
    FAIL();
  } catch (const EncodingError& e) {
    EXPECT_EQ(e.message.rfind("Failed to read file: ", 0), 0u);
  }
  // Here the bad policy surfaces as an EncodingError with the read prefix, whereas convert_to_utf8
  // lets std::invalid_argument through.
  try {
    read_file_with_encoding(p, std::string("utf-8"), &w, "ignore");
    FAIL();
  } catch (const EncodingError& e) {
    EXPECT_EQ(e.message,
              "Failed to read file: encoding errors policy must be 'replace' or "
              "'strict', got 'ignore'");
  }
  // The file's last byte is not valid UTF-8, so an empty list shows that the rejected call
  // recorded no loss.
  EXPECT_TRUE(w.empty());
}

TEST_F(Files, FileCacheCountsEvictsAndReplaysWarnings) {
  const std::string a = file("A", "AAA\n");
  const std::string b = file("B", "BBB\n");
  const std::string c = file("C", "CCC\n");
  set_file_cache_size(2);
  EXPECT_EQ(cached_read_file(a), "AAA\n");
  cached_read_file(b);
  // With the file gone, the next read can succeed only from the cache. That hit also makes A more
  // recent than B, which decides the eviction that follows.
  fs::remove(a);
  EXPECT_EQ(cached_read_file(a), "AAA\n");  // a hit never touches the file
  cached_read_file(c);                      // evicts B, the least recently used
  auto s = get_file_cache_stats();
  EXPECT_EQ(s.to_dict().dump(), R"({"size":2,"max_size":2,"hits":1,"misses":3,"evictions":1})");
  // B was evicted, so this is the fourth miss after A, B and C.
  cached_read_file(b);
  EXPECT_EQ(get_file_cache_stats().misses, 4);

  // Different policies and overrides are different entries; an empty
  // override shares the key of none.
  set_file_cache_size(10);
  const std::string l = file("LOSSY", "A\xFF\n");
  std::vector<std::string> w1;
  cached_read_file(l, std::nullopt, nullptr);  // miss without a list still stores the warning
  cached_read_file(l, std::string(""), &w1);
  EXPECT_EQ(w1.size(), 1u);
  cached_read_file(l, std::string("cp037"), &w1);
  EXPECT_EQ(w1.size(), 1u);  // nothing lost in code page 037
  const auto before = get_file_cache_stats();
  // Naming the default policy gives the same key as leaving it out, so this is a hit. The stored
  // warning is appended again, taking the list from 1 to 2.
  cached_read_file(l, std::nullopt, &w1, "replace");
  EXPECT_EQ(get_file_cache_stats().hits, before.hits + 1);
  EXPECT_EQ(w1.size(), 2u);

  // A failed read is a miss and stores nothing.
  const auto misses = get_file_cache_stats().misses;
  const auto size = get_file_cache_stats().size;
  EXPECT_THROW(cached_read_file((dir_ / "nope").string()), EncodingError);
  // The second attempt would count as a hit if the first failure had been cached.
  EXPECT_THROW(cached_read_file((dir_ / "nope").string()), EncodingError);
  EXPECT_EQ(get_file_cache_stats().misses, misses + 2);
  EXPECT_EQ(get_file_cache_stats().size, size);

  // Lowering the maximum trims at once; invalid sizes change nothing.
  set_file_cache_size(1);
  s = get_file_cache_stats();
  EXPECT_EQ(s.size, 1);
  for (std::int64_t bad : {0, -3}) {
    try {
      set_file_cache_size(bad);
      FAIL();
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()),
                "File cache size must be at least 1, got " + std::to_string(bad));
    }
  }
  EXPECT_EQ(get_file_cache_stats().max_size, 1);
  clear_file_cache();
  s = get_file_cache_stats();
  EXPECT_EQ(s.to_dict().dump(), R"({"size":0,"max_size":1,"hits":0,"misses":0,"evictions":0})");
}

// A line over 72 columns first loses surplus blanks, from the rightmost run leftwards, and is
// wrapped only if that isn't enough.
TEST(FitFixedFormatWidth, SqueezeThenWrap) {
  const std::string pre(7, ' ');
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> expected;
  };
  const std::string word70(70, 'W');
  std::string call = pre + "    CALL";
  // Zero padding makes every argument six columns with its blank, so the line is 7 + 8 + 174 + 1 =
  // 190 wide.
  for (int i = 1; i <= 29; ++i)
    call += std::string(" ARG") + (i < 10 ? "0" : "") + std::to_string(i);
  call += ".";
  // Squeezing takes only the excess: 74 columns is 2 over, so the run of 5 becomes 3 and the run
  // of 3 stays. Wrapped text restarts at column 12. "AB " plus the 70-letter word is 80 wide, but
  // carrying the word would need 11 + 70 = 81, so the line stays whole. Results may therefore
  // exceed 72 when no useful break exists.
  const Case cases[] = {
      {"trailing blanks only",
       pre + std::string(60, 'X') + std::string(10, ' '),
       {pre + std::string(60, 'X') + std::string(10, ' ')}},
      {"rightmost run of 4 squeezed",
       pre + std::string(62, 'A') + "    B.",
       {pre + std::string(62, 'A') + " B."}},
      {"runs of 3 and 5, excess 2",
       pre + std::string(52, 'A') + "   B" + "     " + std::string(5, 'C') + ".",
       {pre + std::string(52, 'A') + "   B" + "   " + std::string(5, 'C') + "."}},
      {"blanks in literals stay",
       pre + "MOVE 'A    B' TO" + std::string(46, ' ') + "X" + std::string(5, 'Y'),
       {pre + "MOVE 'A    B' TO" + std::string(43, ' ') + "X" + std::string(5, 'Y')}},
      {"three lines",
       call,
       {pre + " CALL ARG01 ARG02 ARG03 ARG04 ARG05 ARG06 ARG07 ARG08 ARG09 ARG10",
        std::string(11, ' ') + "ARG11 ARG12 ARG13 ARG14 ARG15 ARG16 ARG17 ARG18 ARG19 ARG20",
        std::string(11, ' ') + "ARG21 ARG22 ARG23 ARG24 ARG25 ARG26 ARG27 ARG28 ARG29."}},
      {"no break", pre + "    " + word70, {pre + " " + word70}},
      {"literal carried whole",
       pre + "    MOVE '" + std::string(62, 'L') + "' TO X.",
       {pre + " MOVE", std::string(11, ' ') + "'" + std::string(62, 'L') + "' TO X."}},
      {"break would not shorten", pre + "AB " + word70, {pre + "AB " + word70}},
      // A debugging line stays one on every carried line.
      {"debugging line",
       std::string(6, ' ') + "D    DISPLAY '" + std::string(60, 'M') + "' WS-A WS-B.",
       {std::string(6, ' ') + "D DISPLAY",
        std::string(6, ' ') + "D    '" + std::string(60, 'M') + "' WS-A WS-B."}},
  };
  for (const auto& c : cases) {
    const auto out = fit_fixed_format_width(c.line);
    EXPECT_EQ(out, c.expected) << c.name;
  }
  // The first line is 12 columns up to CALL plus ten arguments of 6, exactly 72, so the limit
  // itself is allowed.
  EXPECT_EQ(fit_fixed_format_width(call)[0].size(), 72u);
  // Quote handling of the scanners.
  EXPECT_TRUE(blank_runs_outside_literals(U"\"A'  B\"  X", 0) ==
              (std::vector<std::pair<std::size_t, std::size_t>>{{7, 2}}));
  // The doubled quote doesn't end the literal, so the blanks at 6 and 7 are skipped and only the
  // pair at offset 10, length 2, is reported.
  EXPECT_TRUE(blank_runs_outside_literals(U"'IT''S  X'  Y", 0) ==
              (std::vector<std::pair<std::size_t, std::size_t>>{{10, 2}}));
  // The literal is never closed, so the blank at 6 still counts as inside it and 3 is the last
  // usable one.
  EXPECT_EQ(rightmost_safe_blank(U"A B 'C D", 0, 0, 100), std::optional<std::size_t>(3));
  // Blanks sit at 1 and 3; the upper bound of 2 rules out the second.
  EXPECT_EQ(rightmost_safe_blank(U"A B C", 0, 0, 2), std::optional<std::size_t>(1));
}

}  // namespace
}  // namespace korvane::preprocess
