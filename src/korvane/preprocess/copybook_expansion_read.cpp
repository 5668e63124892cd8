// Reading copybook files: encoding detection, decoding through the ICU
// converters, and the process-wide cache of decoded files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "korvane/preprocess/copybook_expansion.hpp"
#include "korvane/preprocess/copybook_expansion_internal.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/text.hpp"

namespace korvane::preprocess {

namespace {

// Turns the bytes of a copybook file into UTF-8 text and keeps the decoded result for reuse. A
// cached read looks up its key first; on a miss the whole file is read, its encoding guessed from
// a bounded prefix unless the caller names one, and the bytes go through an ICU converter.
// Guessing tries byte-order marks, then strict UTF-8, then compares how much the bytes look like
// COBOL when read as ASCII and as cp037. Read failures travel as text in a result struct and
// become EncodingError in the public functions. The cache is one process-wide object that the
// lookup, resize, clear and statistics functions share.
constexpr std::size_t DETECT_PREFIX_BYTES = 65536;
constexpr std::array<std::string_view, 6> COBOL_KEYWORDS{"DIVISION", "SECTION", "PIC",
                                                         "COPY",     "VALUE",   "FILLER"};

// The set is deliberately narrow, because the share of characters inside it is what tells a right
// decoding from a wrong one. The two ranges cover the apostrophe through the slash and the colon
// through the greater-than sign; 0x85 is there because an EBCDIC NL decodes to U+0085.
bool is_cobol_text_char(char32_t c) {
  if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) return true;
  switch (c) {
    case U' ':
    case U'"':
    case U'$':
    case U'\t':
    case U'\n':
    case U'\r':
    case 0x85:
      return true;
    default:
      return (c >= 0x27 && c <= 0x2F) || (c >= 0x3A && c <= 0x3E);
  }
}

// Reads at most `limit` bytes (all when `limit` is 0) in one go; failures
// are the system's, as text.
struct RawRead {
  std::string bytes;
  std::string error;
  bool special = false;  // not a regular file: refused unread
};
// System failures are not thrown: the caller must test `error` before using `bytes`, which may
// hold a partial read when a later read fails.
RawRead read_bytes(const std::string& path, std::size_t limit) {
  RawRead out;
  // c_str() would end at the embedded null, so the system would open a different, shorter path
  // than the one given.
  if (path.find('\0') != std::string::npos) {
    out.error = "embedded null byte";
    return out;
  }
  // A device or FIFO is refused: it could be read for ever (and a FIFO's
  // open waits for a writer, hence the check before it).
  struct stat st {};
  const auto refuse_special = [&] {
    out.error = "not a regular file: '" + path + "'";
    out.special = true;
    return out;
  };
  // Directories pass this check on purpose, so that the test after the open reports them with the
  // system's own EISDIR text instead of as a special file.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return refuse_special();
  // O_NONBLOCK keeps the open from waiting should the path have become a FIFO since the stat, and
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    out.error = std::string(std::strerror(errno)) + ": '" + path + "'";
    return out;
  }
  // The type is taken again from the open descriptor, since the path may name something else by
  // now than it did at the stat.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    out.error = std::string(std::strerror(EISDIR)) + ": '" + path + "'";
    return out;
  }
  // An output file must not replace a copybook the run reads.
  support::note_input_file(fd);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse_special();
  }
  char buf[65536];
  while (limit == 0 || out.bytes.size() < limit) {
    std::size_t want = sizeof buf;
    // Asking for no more than what is left keeps the result from passing `limit`: with 65537 and
    // 65536 bytes already held, the next read asks for one byte.
    if (limit != 0) want = std::min(want, limit - out.bytes.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      // A signal interrupted the read before any data came; nothing is lost, so the same read is
      // tried again.
      if (errno == EINTR) continue;
      // The bytes read so far stay in `out`: read_file_with_encoding uses their number to decide
      // how the failure is worded.
      out.error = std::string(std::strerror(errno)) + ": '" + path + "'";
      break;
    }
    if (n == 0) break;
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string upper_ascii_bytes(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// --- decoding --------------------------------------------------------------------

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// One U+FFFD for each undecodable sequence.
void substitute_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* err) {
  // Reasons above UCNV_IRREGULAR are reset, close and clone notices, not bad input, so nothing may
  // be written for them.
  if (reason > UCNV_IRREGULAR) return;
  static const UChar sub = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &sub, 1, 0, err);
}

// `known` false means no converter was opened, and `ok` is then false too. With `known` true and
// `ok` false, `text` holds what was decoded before the failure, and `error_offset` and `reason`
// describe the bad sequence.
struct Decoded {
  bool known = true;  // a converter answers to the name
  bool ok = true;     // no undecodable input (strict)
  std::string text;
  std::size_t error_offset = 0;
  std::string reason;
};

std::string reason_text(UErrorCode e) {
  switch (e) {
    case U_INVALID_CHAR_FOUND:
      return "unmapped byte sequence";
    case U_ILLEGAL_CHAR_FOUND:
      return "invalid byte sequence";
    case U_TRUNCATED_CHAR_FOUND:
      return "truncated byte sequence at end of input";
    default:
      return u_errorName(e);
  }
}

void append_utf16(std::string& out, const UChar* s, std::int32_t n) {
  std::int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U16_NEXT(s, i, n, c);
    // Only a strict decode could leave a lone surrogate, and it stops first.
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    support::append_utf8(out, static_cast<char32_t>(c));
  }
}

// Decodes with the converter named `name`; `strict` stops at the first
// undecodable sequence.
Decoded icu_decode(std::string_view bytes, const std::string& name, bool strict) {
  Decoded d;
  std::string icu_name = name;
  std::size_t skipped = 0;
  if (support::ascii_upper(name) == "UTF-8-SIG" || support::ascii_upper(name) == "UTF_8_SIG") {
    icu_name = "UTF-8";
    // The mark is optional under this name: without it the bytes are decoded from the start. Its
    // three bytes are remembered in `skipped` so that an error offset still counts from the start
    // of the caller's content.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
      bytes.remove_prefix(3);
      skipped = 3;
    }
  }
  UErrorCode err = U_ZERO_ERROR;
  // An empty name must not reach ucnv_open, which would open the platform's default converter for
  // it instead of failing.
  Converter cnv(icu_name.empty() ? nullptr : ucnv_open(icu_name.c_str(), &err));
  if (!cnv || U_FAILURE(err)) {
    d.known = false;
    d.ok = false;
    d.reason = icu_name.empty() ? "empty encoding name" : u_errorName(err);
    return d;
  }
  err = U_ZERO_ERROR;
  if (strict)
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  else
    ucnv_setToUCallBack(cnv.get(), substitute_fffd, nullptr, nullptr, nullptr, &err);
  d.text.reserve(bytes.size());
  const char* const begin = bytes.data();
  const char* src = begin;
  const char* const end = begin + bytes.size();
  UChar buf[4096];
  while (true) {
    UChar* target = buf;
    // ICU functions return at once when handed a failed status, so the overflow left by the
    // previous pass has to be cleared first.
    err = U_ZERO_ERROR;
    // The flush argument is true because the whole input is at hand; a sequence cut off at the end
    // is then reported instead of being held back for a later call.
    ucnv_toUnicode(cnv.get(), &target, buf + 4096, &src, end, nullptr, true, &err);
    append_utf16(d.text, buf, static_cast<std::int32_t>(target - buf));
    // The output buffer filled up before the input ran out. `src` has advanced and the converter
    // keeps its state, so the next pass carries on from there.
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(err)) {
      char invalid[32];
      int8_t len = sizeof invalid;
      UErrorCode e2 = U_ZERO_ERROR;
      ucnv_getInvalidChars(cnv.get(), invalid, &len, &e2);
      if (U_FAILURE(e2)) len = 0;
      d.ok = false;
      // `src` already stands after the offending bytes, so their count is taken off to reach the
      // start of the sequence. If `src` is 12 bytes in and 2 bytes were invalid, the offset is 10,
      // or 13 when a three-byte mark was skipped.
      d.error_offset =
          static_cast<std::size_t>(src - begin) - static_cast<std::size_t>(len) + skipped;
      d.reason = reason_text(err);
    }
    break;
  }
  return d;
}

std::size_t count_replacements(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("\xEF\xBF\xBD"); at != std::string_view::npos;
       at = text.find("\xEF\xBF\xBD", at + 3))
    ++n;
  return n;
}

// --- the file cache --------------------------------------------------------------

struct CacheEntry {
  std::string key;
  std::string text;
  std::vector<std::string> warnings;
};

struct FileCache {
  // List iterators stay valid when entries are moved or others are erased, which lets `map` point
  // straight into this list. Each key in `map` must have its entry here, and the reverse.
  std::list<CacheEntry> order;  // least recently used first
  std::unordered_map<std::string, std::list<CacheEntry>::iterator> map;
  std::int64_t max = 2048;
  std::int64_t hits = 0;
  std::int64_t misses = 0;
  std::int64_t evictions = 0;

  void evict_front() {
    // The map entry goes first, because its key is read from the list node that the next line
    // destroys. The list must not be empty.
    map.erase(order.front().key);
    order.pop_front();
    ++evictions;
  }
};

FileCache& file_cache() {
  static FileCache cache;
  return cache;
}

}  // namespace

// --- detection ---------------------------------------------------------------------

namespace include_engine_detail {

// The score is the share of characters in the COBOL set, plus 0.1 for each distinct keyword found
// up to three, plus 0.05 for the newline bonus. It can therefore pass 1: "COPY X." has all 7
// characters in the set and one keyword, giving 1.1 without the bonus. Empty text scores 0.
double score_cobol_plausibility(std::u32string_view text, bool newline_bonus) {
  if (text.empty()) return 0.0;
  std::size_t in_charset = 0;
  for (char32_t c : text)
    if (is_cobol_text_char(c)) ++in_charset;
  double score = static_cast<double>(in_charset) / static_cast<double>(text.size());
  const std::string upper = support::upper(support::from_u32(text));
  int hits = 0;
  for (auto kw : COBOL_KEYWORDS)
    if (upper.find(kw) != std::string::npos) ++hits;
  score += 0.1 * std::min(hits, 3);
  if (newline_bonus) score += 0.05;
  return score;
}

}  // namespace include_engine_detail

namespace {

std::optional<std::string> try_strict_utf8(std::string_view prefix, bool truncated) {
  if (support::is_valid_utf8(prefix)) return std::string(prefix);
  // Offset of the first ill-formed or incomplete sequence.
  const Decoded d = icu_decode(prefix, "UTF-8", true);
  if (d.ok) return std::string(prefix);
  // A prefix cut at the size limit may end inside a character, which is no sign of another
  // encoding. An error is forgiven if it starts within the last four bytes: in a 65536-byte prefix
  // offset 65533 passes, while 65531 gives 65535 and is rejected. The text before the error is
  // then returned.
  if (truncated && d.error_offset + 4 >= prefix.size()) {
    const std::string_view head = prefix.substr(0, d.error_offset);
    if (support::is_valid_utf8(head)) return std::string(head);
  }
  return std::nullopt;
}

}  // namespace

namespace {

// The detection proper, from the file's first DETECT_PREFIX_BYTES + 1 bytes
// (or all of a shorter file).
std::string detect_encoding_of(std::string_view head) {
  // Callers pass one byte more than the prefix, and that extra byte is how a longer file is told
  // from one that ends exactly at the limit.
  const bool truncated = head.size() > DETECT_PREFIX_BYTES;
  const std::string_view prefix = head.substr(0, DETECT_PREFIX_BYTES);
  if (prefix.empty()) return "utf-8";
  if (prefix.substr(0, 3) == "\xEF\xBB\xBF") return "utf-8-sig";
  if (prefix.substr(0, 2) == "\xFF\xFE" || prefix.substr(0, 2) == "\xFE\xFF") {
    // An odd last byte is dropped, since half a UTF-16 unit would make the strict decode fail.
    const std::string_view probe = prefix.substr(0, prefix.size() & ~std::size_t{1});
    const Decoded d = icu_decode(probe, "UTF-16", true);
    const std::u32string decoded = d.ok ? support::to_u32(d.text) : std::u32string();
    // The two mark bytes alone do not prove UTF-16; the decoded text must also look like COBOL.
    // Otherwise the byte tests below decide.
    if (!decoded.empty() && include_engine_detail::score_cobol_plausibility(decoded, false) >= 0.6)
      return "utf-16";
  }
  std::size_t ascii_printable = 0;
  std::size_t ascii_cobol_chars = 0;
  bool has_ascii_newline = false;
  bool has_ebcdic_newline = false;
  for (unsigned char b : prefix) {
    if ((b >= 0x20 && b <= 0x7E) || b == 0x09 || b == 0x0A || b == 0x0D) ++ascii_printable;
    // These flags feed the 0.05 newline bonus of each reading: LF or CR for ASCII, 0x15 or 0x25
    // for EBCDIC.
    if (b == 0x0A || b == 0x0D) has_ascii_newline = true;
    if (b == 0x15 || b == 0x25) has_ebcdic_newline = true;
    if (b < 0x80 && b != 0x85 && is_cobol_text_char(b)) ++ascii_cobol_chars;
  }
  const double n = static_cast<double>(prefix.size());
  const double printable_ratio = static_cast<double>(ascii_printable) / n;
  const std::optional<std::string> utf8_text = try_strict_utf8(prefix, truncated);
  // Line ends plus 95 percent printable bytes settle on an ASCII-based encoding without scoring.
  // Valid UTF-8 is named "utf-8" even when it is pure ASCII, so "ascii" here means that some bytes
  // are not valid UTF-8.
  if (has_ascii_newline && printable_ratio >= 0.95) return utf8_text ? "utf-8" : "ascii";
  // Valid multi-byte sequences are strong evidence for UTF-8. Text made of ASCII bytes alone
  // proves nothing yet and goes on to the scoring.
  if (utf8_text) {
    for (unsigned char c : *utf8_text)
      if (c >= 0x80) return "utf-8";
  }
  // This is the same formula as score_cobol_plausibility, worked out on raw bytes so that it also
  // serves a prefix that is not valid UTF-8. The two scores are compared directly, so their
  // weights must be changed together.
  double ascii_score = static_cast<double>(ascii_cobol_chars) / n;
  const std::string upper_bytes = upper_ascii_bytes(prefix);
  int keyword_hits = 0;
  for (auto kw : COBOL_KEYWORDS)
    if (upper_bytes.find(kw) != std::string::npos) ++keyword_hits;
  ascii_score += 0.1 * std::min(keyword_hits, 3);
  if (has_ascii_newline) ascii_score += 0.05;
  // The decode is lenient because a byte without a mapping should lower the score, as U+FFFD is
  // outside the COBOL set, and not end the comparison.
  const Decoded ebcdic = icu_decode(prefix, "cp037", false);
  const double ebcdic_score = include_engine_detail::score_cobol_plausibility(
      support::to_u32(ebcdic.text), has_ebcdic_newline);
  // A tie goes to the ASCII side; cp037 has to score strictly higher.
  if (ebcdic_score > ascii_score) return "cp037";
  return utf8_text ? "utf-8" : "ascii";
}

}  // namespace

std::string detect_encoding(const std::string& file_path) {
  const RawRead raw = read_bytes(file_path, DETECT_PREFIX_BYTES + 1);
  if (!raw.error.empty()) throw EncodingError(file_path, "Failed to detect encoding: " + raw.error);
  return detect_encoding_of(raw.bytes);
}

// --- decoding ------------------------------------------------------------------------

namespace {

// An EBCDIC file ends its lines with NL (0x15), which decodes to U+0085: a
// line end there, where in any other text U+0085 is a character of its line.
// A code page that reads 0x25 as a line feed is an EBCDIC one.
std::string ebcdic_lines_ended(std::string text, const std::string& encoding) {
  if (text.find("\xC2\x85") == std::string::npos) return text;
  // The probe asks the converter itself, so no list of EBCDIC names is needed: cp037 turns 0x25
  // into a line feed, while ASCII and UTF-8 read it as a percent sign and leave the text as it is.
  const Decoded lf = icu_decode("\x25", encoding, false);
  if (!lf.known || lf.text != "\n") return text;
  return support::replace_all(text, "\xC2\x85", "\n");
}

}  // namespace

std::string convert_to_utf8(std::string_view content, const std::string& detected_encoding,
                            const std::string& source_label, std::vector<std::string>* warnings,
                            const std::string& errors) {
  if (errors != "replace" && errors != "strict")
    throw std::invalid_argument("encoding errors policy must be 'replace' or 'strict', got '" +
                                errors + "'");
  if (errors == "strict") {
    const Decoded d = icu_decode(content, detected_encoding, true);
    if (!d.known)
      throw EncodingError(source_label, "Unknown encoding '" + detected_encoding +
                                            "' (encoding_errors='strict'): " + d.reason);
    if (!d.ok) {
      static const char* hex = "0123456789abcdef";
      // The offset can equal the content size when there is no byte to show; zero is reported then
      // instead of reading past the end.
      const auto byte = d.error_offset < content.size()
                            ? static_cast<unsigned char>(content[d.error_offset])
                            : static_cast<unsigned char>(0);
      std::string msg = "Cannot decode byte 0x";
      msg += hex[byte >> 4];
      msg += hex[byte & 15];
      msg += " at offset " + std::to_string(d.error_offset) + " as " + detected_encoding + ": " +
             d.reason +
             " (encoding_errors='strict'). Set CopybookSearchPath.encoding to the correct codec, "
             "or use encoding_errors='replace' to substitute U+FFFD.";
      throw EncodingError(source_label, msg);
    }
    return ebcdic_lines_ended(d.text, detected_encoding);
  }
  // ASCII bytes read as ASCII or UTF-8 are the text already.
  if ((detected_encoding == "utf-8" || detected_encoding == "ascii") && support::is_ascii(content))
    return std::string(content);
  std::string name = detected_encoding;
  Decoded d = icu_decode(content, name, false);
  if (!d.known) {
    // A name no converter answers to must not pass silently: say so, then
    // read the bytes as ASCII.
    if (warnings)
      warnings->push_back("Unknown encoding '" + detected_encoding + "' for '" + source_label +
                          "'; decoded as ascii instead");
    // The later steps must use the encoding really applied, both in the lossy-decode warning and
    // in the EBCDIC probe.
    name = "ascii";
    d = icu_decode(content, "US-ASCII", false);
  }
  if (warnings && d.text.find("\xEF\xBF\xBD") != std::string::npos)
    warnings->push_back("Lossy decode of '" + source_label + "' as " + name + ": " +
                        std::to_string(count_replacements(d.text)) +
                        " byte(s) could not be mapped and were replaced with U+FFFD. Set "
                        "CopybookSearchPath.encoding explicitly to silence this warning.");
  return ebcdic_lines_ended(std::move(d.text), name);
}

std::string read_file_with_encoding(const std::string& file_path,
                                    const std::optional<std::string>& encoding_override,
                                    std::vector<std::string>* warnings,
                                    const std::string& encoding_errors) {
  // One read serves the detection and the decoding. A failure before the
  // detection had its bytes is the detection's.
  const RawRead raw = read_bytes(file_path, 0);
  if (!raw.error.empty()) {
    // Up to 65536 bytes the detection would not have had its full 65537, so the message blames it.
    // A named encoding, a special file or a later failure gives the plain read error.
    if (!encoding_override && !raw.special && raw.bytes.size() <= DETECT_PREFIX_BYTES)
      throw EncodingError(file_path, "Failed to detect encoding: " + raw.error);
    throw EncodingError(file_path, "Failed to read file: " + raw.error);
  }
  // The slice has the length detect_encoding reads, so both give the same answer for the same file
  // content.
  const std::string encoding =
      encoding_override
          ? *encoding_override
          : detect_encoding_of(std::string_view(raw.bytes).substr(0, DETECT_PREFIX_BYTES + 1));
  // Decode into a private list so that a failure appends nothing.
  std::vector<std::string> fresh;
  std::string text;
  try {
    text = convert_to_utf8(raw.bytes, encoding, file_path, warnings ? &fresh : nullptr,
                           encoding_errors);
  } catch (const EncodingError&) {
    // These already carry the file path and a precise message; wrapping them below would bury
    // both. Other exceptions, such as the invalid_argument for a bad policy, leave as
    // EncodingError.
    throw;
  } catch (const std::exception& e) {
    throw EncodingError(file_path, std::string("Failed to read file: ") + e.what());
  }
  if (warnings) warnings->insert(warnings->end(), fresh.begin(), fresh.end());
  return text;
}

// --- the file cache ------------------------------------------------------------------

Json FileCacheStats::to_dict() const {
  Json out = Json::object();
  out["size"] = size;
  out["max_size"] = max_size;
  out["hits"] = hits;
  out["misses"] = misses;
  out["evictions"] = evictions;
  return out;
}

void clear_file_cache() {
  FileCache& c = file_cache();
  c.map.clear();
  c.order.clear();
  // The counters start again from zero, but `max` keeps the configured size.
  c.hits = c.misses = c.evictions = 0;
}

void set_file_cache_size(std::int64_t max_entries) {
  if (max_entries < 1)
    throw std::invalid_argument("File cache size must be at least 1, got " +
                                std::to_string(max_entries));
  FileCache& c = file_cache();
  // Shrinking drops the least recently used entries at once, and they count as evictions.
  c.max = max_entries;
  while (static_cast<std::int64_t>(c.order.size()) > c.max) c.evict_front();
}

FileCacheStats get_file_cache_stats() {
  const FileCache& c = file_cache();
  return {static_cast<std::int64_t>(c.order.size()), c.max, c.hits, c.misses, c.evictions};
}

namespace include_engine_detail {

std::string cached_read_file(const std::string& file_path,
                             const std::optional<std::string>& encoding_override,
                             std::vector<std::string>* warnings,
                             const std::string& encoding_errors) {
  FileCache& c = file_cache();
  // The encoding and the error policy are part of the key because the same file decodes to
  // different text under each. A detected read of a.cpy is stored as a.cpy::auto::replace.
  const std::string key =
      file_path +
      "::" + (encoding_override && !encoding_override->empty() ? *encoding_override : "auto") +
      "::" + encoding_errors;
  if (auto hit = c.map.find(key); hit != c.map.end()) {
    // Moving the node to the back marks it as most recently used without copying it, and the
    // iterator in the map stays valid. The file is not looked at again on a hit, so a change on
    // disk shows after the entry is evicted or the cache cleared.
    c.order.splice(c.order.end(), c.order, hit->second);
    ++c.hits;
    const CacheEntry& e = *hit->second;
    if (warnings) warnings->insert(warnings->end(), e.warnings.begin(), e.warnings.end());
    return e.text;
  }
  ++c.misses;
  std::vector<std::string> fresh;
  // Warnings are collected even when the caller wants none, since a later hit may have to replay
  // them. If the read throws, the miss stays counted and nothing is cached.
  std::string text = read_file_with_encoding(file_path, encoding_override, &fresh, encoding_errors);
  if (warnings) warnings->insert(warnings->end(), fresh.begin(), fresh.end());
  // Making room before the insert keeps the cache within `max`. As `max` is at least 1, reaching
  // it means there is an entry to evict.
  if (static_cast<std::int64_t>(c.order.size()) >= c.max) c.evict_front();
  c.order.push_back({key, text, std::move(fresh)});
  c.map[key] = std::prev(c.order.end());
  return text;
}

}  // namespace include_engine_detail

}  // namespace korvane::preprocess
