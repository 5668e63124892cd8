#include "korvane/preprocess/include_engine.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "korvane/preprocess/copy_lexer.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/preprocess/word_swap.hpp"
#include "korvane/support/text.hpp"

namespace korvane::preprocess {

namespace {

std::string chain_text(const std::vector<std::string>& chain) {
  std::string out;
  for (const auto& c : chain) {
    if (!out.empty()) out += " -> ";
    out += c;
  }
  return out;
}

struct Context {
  PathResolver* resolver = nullptr;
  bool free_form = false;
  int current_depth = 0;
  std::int64_t total_bytes = 0;
  std::vector<std::string> stack;
  std::map<std::string, std::string> cache;
  std::vector<std::string>* included = nullptr;
  ExpansionStatistics* stats = nullptr;
};

std::string read_copybook(const std::string& path, std::vector<std::string>& warnings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CopybookError("Failed to read file: " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string bytes = ss.str();
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  if (support::is_valid_utf8(bytes)) return bytes;
  // Undecodable bytes become U+FFFD; the loss is reported.
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t j = i + 1;
    while (j <= bytes.size() && j - i <= 4 && !support::is_valid_utf8(bytes.substr(i, j - i))) ++j;
    if (j <= bytes.size() && j - i <= 4) {
      out.append(bytes, i, j - i);
      i = j;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  warnings.push_back(path + ": bytes that are not UTF-8 were replaced by U+FFFD");
  return out;
}

// Fixed-format lines without comment lines, each cut to columns 7-72 so that
// it starts with its indicator.
std::string strip_fixed(std::string_view text) {
  std::string out;
  for (auto line : split_physical_lines(text)) {
    std::u32string l = support::to_u32(line);
    if (l.size() >= 7 && (l[6] == U'*' || l[6] == U'/')) continue;
    if (l.size() > 72) l.resize(72);
    out += support::from_u32(l.size() > 6 ? l.substr(6) : std::u32string());
    out += '\n';
  }
  return out;
}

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
  if (find.size() < 3 || find.front() != U':' || find.back() != U':') return false;
  for (char32_t c : find)
    if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\'' || c == U'"')
      return false;
  return true;
}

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
      from = at + tag.size();
    }
  }
  out.append(text, p);
  return out;
}

std::string apply_replacing(const std::string& content, const std::vector<CopyReplacing>& rs) {
  using namespace word_swap_detail;
  std::u32string text = support::to_u32(content);
  for (const auto& r : rs) {
    const std::u32string find = support::to_u32(support::strip(r.find));
    const std::u32string repl = support::to_u32(support::strip(r.replace));
    if (!r.leading && !r.trailing) {
      text = apply_pairs_to_segment(text, {ReplacePair(find, repl)});
      if (r.pseudo_text && is_colon_tag(find)) text = replace_tag_in_words(text, find, repl);
      continue;
    }
    if (find.empty()) continue;
    std::u32string out;
    std::size_t p = 0;
    for (const auto& w : tokenize_text_words(text)) {
      if (!w.text.empty() && (w.text[0] == U'\'' || w.text[0] == U'"')) continue;
      if (r.leading && starts_ci(w.text, find)) {
        out.append(text, p, w.start - p);
        out += repl;
        p = w.start + find.size();
      } else if (r.trailing && ends_ci(w.text, find)) {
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

std::string expand(const std::string& source, const std::string& source_file, Context& ctx,
                   bool already_stripped, int& depth_out, bool& normalised) {
  const auto& cfg = ctx.resolver->search_config();
  if (ctx.current_depth > cfg.max_nesting_depth)
    throw NestingDepthError(ctx.current_depth, cfg.max_nesting_depth);
  for (const auto& s : ctx.stack) {
    if (s == source_file) {
      auto chain = ctx.stack;
      chain.push_back(source_file);
      throw CircularReferenceError(std::move(chain));
    }
  }
  const std::string working8 = (already_stripped || ctx.free_form) ? source : strip_fixed(source);
  CopyStatementLexer lexer(working8, source_file);
  const auto statements = lexer.tokenize_copy_statements();
  ctx.stats->warnings.insert(ctx.stats->warnings.end(), lexer.warnings.begin(),
                             lexer.warnings.end());
  depth_out = ctx.current_depth;
  if (statements.empty()) {
    normalised = already_stripped;
    return source;
  }
  ctx.stack.push_back(source_file);
  std::u32string working = support::to_u32(working8);
  for (auto it = statements.rbegin(); it != statements.rend(); ++it) {
    const std::string path = ctx.resolver->resolve(*it->member_name, it->library);
    std::string key = path;
    for (const auto& r : it->replacing)
      key += "\x1f" + std::to_string(r.leading) + std::to_string(r.trailing) + r.find + "\x1e" +
             r.replace;
    std::string expanded;
    int depth = ctx.current_depth + 1;
    if (auto hit = ctx.cache.find(key); hit != ctx.cache.end()) {
      expanded = hit->second;
      ctx.total_bytes += static_cast<std::int64_t>(expanded.size());
      ctx.stats->total_bytes_processed = ctx.total_bytes;
      if (ctx.total_bytes > cfg.max_total_size)
        throw TotalExpansionSizeExceededError(ctx.total_bytes, cfg.max_total_size);
    } else {
      const std::string raw = read_copybook(path, ctx.stats->warnings);
      ctx.total_bytes += static_cast<std::int64_t>(raw.size());
      ctx.stats->total_bytes_processed = ctx.total_bytes;
      if (ctx.total_bytes > cfg.max_total_size)
        throw TotalExpansionSizeExceededError(ctx.total_bytes, cfg.max_total_size);
      std::string content = ctx.free_form ? raw : strip_fixed(raw);
      if (std::find(ctx.included->begin(), ctx.included->end(), path) == ctx.included->end())
        ctx.included->push_back(path);
      if (!it->replacing.empty()) content = apply_replacing(content, it->replacing);
      ++ctx.current_depth;
      bool ignored = false;
      expanded = expand(content, path, ctx, true, depth, ignored);
      --ctx.current_depth;
      ctx.cache[key] = expanded;
    }
    depth_out = std::max(depth_out, depth);
    const std::u32string ins = support::to_u32(expanded);
    working = working.substr(0, it->start_index) + ins + working.substr(it->end_index);
  }
  ctx.stack.pop_back();
  normalised = true;
  return support::from_u32(working);
}

}  // namespace

NestingDepthError::NestingDepthError(int d, int l)
    : CopybookError("COPY nesting depth " + std::to_string(d) + " exceeds the limit of " +
                    std::to_string(l)),
      depth(d),
      limit(l) {}
NestingDepthError::~NestingDepthError() = default;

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
  CopybookSearchPath cfg;
  cfg.directories = copybook_paths;
  cfg.max_nesting_depth = options.max_nesting_depth;
  cfg.max_file_size = options.max_file_size;
  cfg.max_total_size = options.max_total_size;
  std::unique_ptr<PathResolver> own;
  PathResolver* resolver = options.lib_finder;
  if (!resolver) {
    own = std::make_unique<PathResolver>(cfg);
    resolver = own.get();
  }
  CopybookExpansion result;
  result.statistics.file_count = 1;
  result.statistics.total_bytes_processed = static_cast<std::int64_t>(source_code.size());
  Context ctx;
  ctx.resolver = resolver;
  ctx.free_form = options.free_form;
  ctx.included = &result.included_copybooks;
  ctx.stats = &result.statistics;
  int depth = 0;
  bool normalised = false;
  const std::string expanded =
      expand(std::string(source_code), "<main>", ctx, false, depth, normalised);
  result.max_depth_reached = depth;
  result.statistics.parse_time_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  result.statistics.file_count = static_cast<std::int64_t>(result.included_copybooks.size()) + 1;
  const auto lines = split_physical_lines(expanded);
  result.statistics.total_lines = static_cast<std::int64_t>(lines.size());
  if (!normalised || options.free_form) {
    result.expanded_source = expanded;
    return result;
  }
  // Back to fixed-format lines: six blanks for the sequence area.
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    if (!lines[i].empty()) out += "      " + std::string(lines[i]);
  }
  if (!expanded.empty() && expanded.back() == '\n') out += '\n';
  result.expanded_source = std::move(out);
  return result;
}

}  // namespace korvane::preprocess
