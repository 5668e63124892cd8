/*
 * Replaces COPY statements in COBOL source with the text of the copybooks they name, going down
 * into nested copybooks. expand_copybooks sets up one Context and calls expand on the main text;
 * expand calls itself for the copybooks it reads, and the Context carries depth, open files, byte
 * total, cache and statistics through the recursion. Fixed-format text is cut to columns 7-72
 * before COPY statements are looked for, so inside the recursion a line starts at its indicator.
 * Only at the end does expand_copybooks put six blanks back in front and refit lines that grew
 * past column 72.
 */
#include "korvane/preprocess/include_engine.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "korvane/preprocess/copy_lexer.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/preprocess/word_swap.hpp"
#include "korvane/support/text.hpp"

namespace korvane::preprocess {

namespace {

// The last column of program text. Since lines are cut from index 6, CODE_AREA_WIDTH - 6 = 66
// characters are kept, columns 7 to 72.
constexpr std::size_t CODE_AREA_WIDTH = 72;
// Text carried to a new line by a multi-line REPLACING match starts in
// column 12 once the sequence area is back.
constexpr std::u32string_view FIXED_LINE_LEAD = U"     ";

// Joins with " -> " between entries only, so a loop reads "<main> -> a.cpy -> b.cpy -> a.cpy".
std::string chain_text(const std::vector<std::string>& chain) {
  std::string out;
  for (const auto& c : chain) {
    if (!out.empty()) out += " -> ";
    out += c;
  }
  return out;
}

// --- text operations on fixed-format copybook text ---------------------------------

bool is_comment_line(std::u32string_view line) {
  // Column 7 is index 6, so a line needs at least 7 characters to have an indicator at all.
  return line.size() >= 7 && (line[6] == U'*' || line[6] == U'/');
}

// Decides whether remove_comments_and_strip keeps its final LF. Empty text has no line end.
bool ends_with_line_boundary(std::string_view text) {
  if (text.empty()) return false;
  const unsigned char last = static_cast<unsigned char>(text.back());
  if (last == '\n' || last == '\r' || last == '\v' || last == '\f' ||
      (last >= 0x1c && last <= 0x1e))
    return true;
  // The UTF-8 forms of U+0085, U+2028 and U+2029, compared as bytes because the text is not
  // decoded here.
  return text.ends_with("\xC2\x85") || text.ends_with("\xE2\x80\xA8") ||
         text.ends_with("\xE2\x80\xA9");
}

// Drops the comment lines ("*" or "/" in column 7) and cuts every other
// line to columns 7-72, so that each line starts with its indicator. Line
// ends become LF. Debugging lines stay: the parser decides about them.
std::string remove_comments_and_strip(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (auto line : support::splitlines_view(text)) {
    // In an ASCII line a byte is a column, so it can be cut without decoding. Any other line is
    // decoded first, otherwise multi-byte characters would shift column 7 and the cut at column
    // 72.
    if (support::is_ascii(line)) {
      if (line.size() >= 7 && (line[6] == '*' || line[6] == '/')) continue;
      if (line.size() > 6) out.append(line.substr(6, CODE_AREA_WIDTH - 6));
    } else {
      const std::u32string l = support::to_u32(line);
      if (is_comment_line(l)) continue;
      if (l.size() > 6)
        out += support::from_u32(std::u32string_view(l).substr(6, CODE_AREA_WIDTH - 6));
    }
    // A line of six characters or fewer still gives an empty line here; a comment line has already
    // been skipped and gives none, so the line count can shrink.
    out += '\n';
  }
  // The last line keeps its missing line end.
  if (!out.empty() && !ends_with_line_boundary(text)) out.pop_back();
  return out;
}

// Control characters other than layout ones in a copybook usually mean it
// was decoded with the wrong code page.
std::optional<std::string> validate_copybook_content(std::string_view content,
                                                     const std::string& path) {
  // Counts bytes below 0x20 apart from tab, LF, CR, form feed and vertical tab, plus 0x7F. The
  // result is one warning with the total, not one per character; the text itself is left as it is.
  std::size_t controls = 0;
  for (unsigned char c : content)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 0x7F)
      ++controls;
  if (!controls) return std::nullopt;
  return "Copybook '" + path + "' contains " + std::to_string(controls) +
         " control character(s); check its encoding";
}

// The first level number standing first on a line, or none.
std::optional<int> first_level_number(std::string_view text, bool last) {
  // With `last` false the scan stops at the first hit; with `last` true it runs to the end and the
  // last hit wins, which gives the level nearest before a COPY statement.
  std::optional<int> found;
  for (auto line : support::splitlines_view(text)) {
    const auto words = support::split_ws(line);
    if (words.empty()) continue;
    const std::string& w = words[0];
    // Only a first word of one or two digits counts: "05" gives 5, while "000100" is passed over.
    // The length and ASCII tests also keep std::stoi within what it can convert.
    if (w.size() > 2 || !support::isdigit(w) || !support::is_ascii(w)) continue;
    found = std::stoi(w);
    if (!last) return found;
  }
  return found;
}

// A copybook that starts below level 01 needs a group item before its COPY
// statement.
std::optional<std::string> validate_level_numbers(std::string_view before, std::string_view content,
                                                  const std::string& path) {
  // Levels 1, 66, 77 and 88 can stand without a group above them. A copybook starting at 05 is
  // reported only when `before` has no level number at all; which level stands there is not
  // compared.
  const auto first = first_level_number(content, false);
  if (!first || *first == 1 || *first == 66 || *first == 77 || *first == 88) return std::nullopt;
  if (first_level_number(before, true)) return std::nullopt;
  return "Copybook '" + path + "' begins at level " + std::to_string(*first) +
         " but no group item precedes its COPY statement";
}

// The prefix is cut by code points before both sides are upper-cased, so a change of length in
// upper-casing cannot move the cut. An empty `p` matches every word, which is why
// apply_replacing_clauses skips an empty find text.
bool starts_ci(std::u32string_view w, std::u32string_view p) {
  return w.size() >= p.size() && support::upper(support::from_u32(w.substr(0, p.size()))) ==
                                     support::upper(support::from_u32(p));
}
bool ends_ci(std::u32string_view w, std::u32string_view p) {
  return w.size() >= p.size() && support::upper(support::from_u32(w.substr(w.size() - p.size()))) ==
                                     support::upper(support::from_u32(p));
}

// A pseudo-text tag such as :PFX: also replaces that part of longer words
// (01 :PFX:-REC.), the convention copybooks use for prefixes.
bool is_colon_tag(std::u32string_view find) {
  // Three characters is the least that leaves something between the two colons. A blank, line end
  // or quote inside means the text is more than a single tag.
  if (find.size() < 3 || find.front() != U':' || find.back() != U':') return false;
  for (char32_t c : find)
    if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\'' || c == U'"')
      return false;
  return true;
}

// `p` marks the end of the text already copied, so everything between matches, spacing included,
// comes through unchanged. For "01 :PFX:-REC." with tag ":PFX:" and "WS", the tag is at 3: "01 "
// is copied, "WS" added, `p` becomes 8 and the tail "-REC." follows, giving "01 WS-REC.". Quoted
// literals are left alone, and the match is case-sensitive.
std::u32string replace_tag_in_words(const std::u32string& text, std::u32string_view tag,
                                    std::u32string_view repl) {
  std::u32string out;
  std::size_t p = 0;
  for (const auto& w : word_swap_detail::tokenize_text_words(text)) {
    if (w.text.empty() || w.text[0] == U'\'' || w.text[0] == U'"') continue;
    std::size_t from = 0;
    while (true) {
      const auto at = w.text.find(tag, from);
      if (at == std::u32string::npos) break;
      out.append(text, p, w.start + at - p);
      out += repl;
      p = w.start + at + tag.size();
      // The search goes on behind the tag in the old text, so inserted text is not searched again.
      from = at + tag.size();
    }
  }
  out.append(text, p);
  return out;
}

std::string apply_replacing_clauses(const std::string& content,
                                    const std::vector<CopyReplacing>& clauses, bool fixed) {
  using namespace word_swap_detail;
  std::u32string text = support::to_u32(content);
  const std::u32string_view lead = fixed ? FIXED_LINE_LEAD : std::u32string_view();
  // Clauses run one after the other over the whole text, so a later clause also sees what an
  // earlier one put in. Their order therefore matters.
  for (const auto& r : clauses) {
    const std::u32string find = support::to_u32(support::strip(r.find));
    const std::u32string repl = support::to_u32(support::strip(r.replace));
    if (!r.leading && !r.trailing) {
      text = apply_pairs_to_segment(text, {ReplacePair(find, repl)}, lead);
      if (r.pseudo_text && is_colon_tag(find)) text = replace_tag_in_words(text, find, repl);
      continue;
    }
    // An empty find text would match the start or end of every word and insert the replacement
    // throughout.
    if (find.empty()) continue;
    std::u32string out;
    std::size_t p = 0;
    for (const auto& w : tokenize_text_words(text)) {
      if (!w.text.empty() && (w.text[0] == U'\'' || w.text[0] == U'"')) continue;
      if (r.leading && starts_ci(w.text, find)) {
        out.append(text, p, w.start - p);
        out += repl;
        // Only the prefix is passed over; the rest of the word is copied with the next stretch.
        // LEADING "OLD" by "NEW" turns "OLD-NAME" into "NEW-NAME".
        p = w.start + find.size();
      } else if (r.trailing && ends_ci(w.text, find)) {
        // Copies up to where the suffix begins, so TRAILING "OLD" by "NEW" turns "CUST-OLD" into
        // "CUST-NEW".
        out.append(text, p, w.end - find.size() - p);
        out += repl;
        p = w.end;
      }
    }
    out.append(text, p);
    text = std::move(out);
  }
  return support::from_u32(text);
}

// --- the expansion -----------------------------------------------------------------

struct Context {
  // Not owned. `resolver`, `included` and `stats` must be set before expand runs, as they are used
  // without a null test.
  PathResolver* resolver = nullptr;
  bool free_form = false;
  bool validate_content = true;
  bool validate_levels = false;
  bool process_conditionals = false;
  int current_depth = 0;
  std::string current_file = "<main>";
  // The files being expanded right now, outermost first; expand searches it to find a copybook
  // that copies itself.
  std::vector<std::string> stack;
  Definitions defined_symbols;
  // Bytes brought in by COPY statements so far, cache hits included; the main source does not
  // count towards the limit.
  std::int64_t total_bytes = 0;
  std::unordered_map<std::string, std::string> cache;
  std::size_t max_cache_size = 0;
  std::vector<std::string>* included = nullptr;
  ExpansionStatistics* stats = nullptr;

  // The same copybook under different REPLACING clauses gives different text, so the clauses are
  // part of the key. Path "a.cpy" with pseudo-text LEADING OLD by NEW gives "a.cpy", 0x1F,
  // "PLOLD", 0x1E, "NEW".
  static std::string cache_key(const std::string& path, const std::vector<CopyReplacing>& rs) {
    std::string key = path;
    for (const auto& r : rs) {
      key += '\x1f';
      key += r.pseudo_text ? 'P' : 'W';
      key += r.leading ? 'L' : (r.trailing ? 'T' : '-');
      key += r.find;
      key += '\x1e';
      key += r.replace;
    }
    return key;
  }
  void cache_put(std::string key, const std::string& text) {
    // A full cache keeps what it has; later copies are expanded again.
    if (cache.size() >= max_cache_size && !cache.count(key)) return;
    cache[std::move(key)] = text;
  }
  // The sum is updated before the test, so reaching the limit exactly is allowed and the exception
  // carries the total that broke it.
  void count(std::int64_t bytes) {
    total_bytes += bytes;
    stats->total_bytes_processed = total_bytes;
    const auto limit = resolver->search_config().max_total_size;
    if (total_bytes > limit) throw TotalExpansionSizeExceededError(total_bytes, limit);
  }
};

// `depth` is the deepest level reported for this text. `normalised` tells whether the lines begin
// at column 7 and need their sequence area back; free-form text can carry it too, so
// expand_copybooks also checks the format.
struct Expanded {
  std::string text;
  int depth = 0;
  bool normalised = false;
};

// Returns `source` with its COPY statements replaced. `already_stripped` says the caller has cut
// the lines, as the recursive call does; cutting them twice would lose six more columns.
// Exceptions leave the stack and depth as they stand, which is fine only because the Context ends
// with the failed expansion.
Expanded expand(const std::string& source, const std::string& source_file, Context& ctx,
                bool already_stripped) {
  const auto& cfg = ctx.resolver->search_config();
  // The main text is depth 0, so a limit of 5 lets copybooks nest five deep and throws at the
  // sixth.
  if (ctx.current_depth > cfg.max_nesting_depth)
    throw NestingDepthError(ctx.current_depth, cfg.max_nesting_depth);
  if (std::find(ctx.stack.begin(), ctx.stack.end(), source_file) != ctx.stack.end()) {
    auto chain = ctx.stack;
    chain.push_back(source_file);
    throw CircularReferenceError(std::move(chain));
  }
  // Continuation lines keep their layout: the fixed-format reader of the
  // parse joins them once the sequence area is back.
  const std::string working8 =
      (already_stripped || ctx.free_form) ? source : remove_comments_and_strip(source);
  CopyStatementLexer lexer(working8, source_file);
  const auto statements = lexer.tokenize_copy_statements();
  auto& warnings = ctx.stats->warnings;
  warnings.insert(warnings.end(), lexer.warnings.begin(), lexer.warnings.end());
  // Without a COPY statement the text goes back as it came, not the stripped copy, so a main
  // source keeps its sequence numbers and comment lines.
  if (statements.empty()) return {source, ctx.current_depth, already_stripped};

  ctx.stack.push_back(source_file);
  int deepest = ctx.current_depth;
  // The statement indices count code points, so slicing is done on the decoded text.
  const std::u32string working = support::to_u32(working8);
  std::vector<std::string> inserts(statements.size());
  // Runs from the last statement to the first, so warnings and included paths are collected in
  // that order. `inserts` is indexed by statement, which keeps the assembly below in source order.
  for (std::size_t n = statements.size(); n-- > 0;) {
    const CopyStatement& st = statements[n];
    const std::string path = ctx.resolver->resolve(st.member_name.value_or(""), st.library);
    const std::string key = Context::cache_key(path, st.replacing);
    int depth = ctx.current_depth + 1;
    if (auto hit = ctx.cache.find(key); hit != ctx.cache.end()) {
      // A cached copy is charged at its full expanded size, so many copies of one copybook still
      // run into the total limit.
      ctx.count(static_cast<std::int64_t>(hit->second.size()));
      inserts[n] = hit->second;
    } else {
      const std::string raw = include_engine_detail::cached_read_file(path, cfg.encoding, &warnings,
                                                                      cfg.encoding_errors);
      ctx.count(static_cast<std::int64_t>(raw.size()));
      std::string content = ctx.free_form ? raw : remove_comments_and_strip(raw);
      if (ctx.validate_content) {
        if (auto w = validate_copybook_content(content, path)) warnings.push_back(std::move(*w));
      }
      if (ctx.validate_levels) {
        const std::u32string_view original =
            std::u32string_view(working).substr(st.start_index, st.end_index - st.start_index);
        const auto at = working.find(original);
        if (at != std::u32string::npos) {
          if (auto w =
                  validate_level_numbers(support::from_u32(working.substr(0, at)), content, path))
            warnings.push_back(std::move(*w));
        }
      }
      // Conditionals come first, then REPLACING, then the nested expansion. REPLACING can thus
      // change a COPY statement inside this copybook, but not the text that statement brings in
      // later.
      if (ctx.process_conditionals)
        content = preprocess_conditional_compilation(content, ctx.defined_symbols, &warnings);
      if (std::find(ctx.included->begin(), ctx.included->end(), path) == ctx.included->end())
        ctx.included->push_back(path);
      if (!st.replacing.empty())
        content = apply_replacing_clauses(content, st.replacing, !ctx.free_form);
      ++ctx.current_depth;
      ctx.current_file = path;
      Expanded nested = expand(content, path, ctx, true);
      --ctx.current_depth;
      ctx.current_file = source_file;
      depth = nested.depth;
      // Must come before the move below, which empties `nested.text`.
      ctx.cache_put(key, nested.text);
      inserts[n] = std::move(nested.text);
    }
    deepest = std::max(deepest, depth);
  }
  // Once popped, the same file may be copied again by a sibling; only a file still open counts as
  // circular.
  ctx.stack.pop_back();

  // Copies the gaps between statements and puts each insert where its statement stood. This relies
  // on the statements being in ascending order without overlap. In "AB COPY X. CD" with the
  // statement at 3 to 10, the result is "AB ", the copybook text, then " CD".
  std::string out;
  out.reserve(working8.size());
  const std::u32string_view view(working);
  std::size_t c = 0;
  for (std::size_t n = 0; n < statements.size(); ++n) {
    out += support::from_u32(view.substr(c, statements[n].start_index - c));
    out += inserts[n];
    c = statements[n].end_index;
  }
  out += support::from_u32(view.substr(c));
  return {std::move(out), deepest, true};
}

}  // namespace

NestingDepthError::NestingDepthError(int d, int l)
    : CopybookError("COPY nesting depth " + std::to_string(d) + " exceeds the limit of " +
                    std::to_string(l)),
      depth(d),
      limit(l) {}
NestingDepthError::~NestingDepthError() = default;

// The base class is initialised before the member, so chain_text reads `c` before it is moved
// from.
CircularReferenceError::CircularReferenceError(std::vector<std::string> c)
    : CopybookError("Circular COPY reference: " + chain_text(c)), chain(std::move(c)) {}
CircularReferenceError::~CircularReferenceError() = default;

TotalExpansionSizeExceededError::TotalExpansionSizeExceededError(std::int64_t t, std::int64_t l)
    : CopybookError("Total copybook expansion of " + std::to_string(t) +
                    " bytes exceeds the limit of " + std::to_string(l) + " bytes"),
      total(t),
      limit(l) {}
TotalExpansionSizeExceededError::~TotalExpansionSizeExceededError() = default;

CopybookExpansion expand_copybooks(std::string_view source_code,
                                   const std::vector<std::string>& copybook_paths,
                                   const ExpansionOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> main_warnings;
  std::string main_text(source_code);
  // Runs on the source as written, before any columns are cut.
  if (options.process_conditionals)
    main_text =
        preprocess_conditional_compilation(main_text, options.defined_symbols, &main_warnings);

  CopybookSearchPath cfg;
  cfg.directories = copybook_paths;
  cfg.max_nesting_depth = options.max_nesting_depth;
  cfg.max_file_size = options.max_file_size;
  cfg.max_total_size = options.max_total_size;
  cfg.encoding = options.encoding;
  cfg.encoding_errors = options.encoding_errors;
  std::unique_ptr<PathResolver> own;
  // expand reads the depth, size and encoding settings from the resolver's own search_config, so
  // with a caller's lib_finder they come from that object. `own` keeps a resolver made here alive
  // until the function returns.
  PathResolver* resolver = options.lib_finder;
  if (!resolver) {
    own = std::make_unique<PathResolver>(cfg);
    resolver = own.get();
  }

  CopybookExpansion result;
  Context ctx;
  ctx.resolver = resolver;
  ctx.free_form = options.free_form;
  ctx.validate_content = options.validate_content;
  ctx.validate_levels = options.validate_levels;
  ctx.process_conditionals = options.process_conditionals;
  ctx.defined_symbols = options.defined_symbols;
  ctx.max_cache_size = cfg.max_cache_entries;
  // The Context writes straight into `result`, which must stay in place until expand has returned.
  ctx.included = &result.included_copybooks;
  ctx.stats = &result.statistics;
  result.statistics.file_count = 1;
  result.statistics.total_bytes_processed = static_cast<std::int64_t>(main_text.size());
  result.statistics.warnings = std::move(main_warnings);

  Expanded expanded = expand(main_text, "<main>", ctx, false);
  result.max_depth_reached = expanded.depth;
  result.statistics.parse_time_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // Each copybook path is listed once however often it is copied; the 1 is the main source.
  result.statistics.file_count = static_cast<std::int64_t>(result.included_copybooks.size()) + 1;
  if (options.preserve_source_locations) result.source_location_map = Json::array();

  const auto lines = support::splitlines_view(expanded.text);
  // `lines` holds views into `expanded.text`, so its size is taken before the text is moved and
  // the views are not used afterwards.
  if (!expanded.normalised || options.free_form) {
    // Free-format text keeps its columns: nothing to re-pad or re-fit.
    result.statistics.total_lines = static_cast<std::int64_t>(lines.size());
    result.expanded_source = std::move(expanded.text);
    return result;
  }
  // Back to fixed-format lines: six blanks for the sequence area, and lines
  // that REPLACING pushed past column 72 fitted back.
  std::string out;
  out.reserve(expanded.text.size() + lines.size() * 7);
  std::int64_t count = 0;
  // Puts the LF before every line but the first, so the text does not end in one. `count` also
  // takes in the extra lines that fitting produces.
  auto emit = [&](std::string_view line) {
    if (count++) out += '\n';
    out += line;
  };
  for (const auto line : lines) {
    if (line.empty()) {
      emit(line);
      continue;
    }
    std::string padded = "      ";
    padded += line;
    // A line never has more code points than bytes, so the byte test settles most lines cheaply. A
    // line of 70 code points taking 75 bytes fails it but passes the second test.
    if (padded.size() <= CODE_AREA_WIDTH || support::cp_length(padded) <= CODE_AREA_WIDTH) {
      emit(padded);
      continue;
    }
    for (const auto& fitted : include_engine_detail::fit_fixed_format_width(padded)) emit(fitted);
  }
  // Restores the final line end, which emit leaves off.
  if (!expanded.text.empty() && expanded.text.back() == '\n') out += '\n';
  result.statistics.total_lines = count;
  result.expanded_source = std::move(out);
  return result;
}

Json CopybookExpansion::to_dict() const {
  Json out = Json::object();
  out["expanded_source"] = expanded_source;
  out["included_copybooks"] = included_copybooks;
  out["max_depth_reached"] = max_depth_reached;
  // Null when no location map was asked for, so the key is present either way.
  out["source_location_map"] = source_location_map ? *source_location_map : Json(nullptr);
  Json st = Json::object();
  st["file_count"] = statistics.file_count;
  st["total_bytes_processed"] = statistics.total_bytes_processed;
  st["parse_time_ms"] = statistics.parse_time_ms;
  st["total_lines"] = statistics.total_lines;
  st["warnings"] = statistics.warnings;
  out["statistics"] = std::move(st);
  return out;
}

}  // namespace korvane::preprocess
