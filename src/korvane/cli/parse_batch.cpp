// The `batch` command: many files parsed by the batch parser's worker
// processes, one JSON list with an entry per file.

#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/batch.hpp"
#include "korvane/cli/parse.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/pypath.hpp"
#include "korvane/support/pyrepr.hpp"

namespace korvane::cli {

// Gathers source paths from arguments and glob patterns, has parse_files parse them, and writes
// one JSON list with an entry per result. _cmd_batch drives the steps: _collect_batch_files drops
// duplicate paths, _batch_document turns results into entries and counts failures, and
// BatchDocument::render makes the text. A document holds two vectors that share an index: entries
// has the JSON objects, programs the AST text kept apart from them. The list is written before
// failures end the command with status 2.
void _build_batch_parser(SubParsers& subparsers) {
  ArgumentParser& p = subparsers.add_parser(
      "batch", "Parse multiple COBOL files in parallel",
      "Examples:\n  korvane batch a.cbl b.cbl c.cbl\n  korvane batch --glob 'src/**/*.cbl' "
      "--workers 4",
      true);
  // Zero files is accepted here because --glob may supply them; _cmd_batch rejects the case where
  // both give nothing.
  p.add_argument({"files"})
      .nargs(support::ArgNargs::ZeroOrMore)
      .default_value(std::vector<std::string>{})
      .help("Paths to COBOL source files");
  p.add_argument({"--glob"})
      .action(support::ArgAction::Append)
      .default_value(std::vector<std::string>{})
      .metavar("PATTERN")
      .help("Glob pattern to collect source files (repeatable, e.g. 'src/**/*.cbl')");
  p.add_argument({"--workers"})
      .type(support::ArgType::Int)
      .metavar("N")
      .help("Number of worker processes (default: CPU count)");
  p.add_argument({"--encoding"})
      .default_value(std::string("utf-8"))
      .help("File encoding (default: utf-8)");
  _add_compact_arg(p);
  _add_dialect_arg(p);
  _add_error_recovery_arg(p);
  _add_output_arg(p);
  p.add_argument({"--errors"})
      .action(support::ArgAction::StoreTrue)
      .help("Include parse errors and warnings per file");
  p.add_argument({"--stats"})
      .action(support::ArgAction::StoreTrue)
      .help("Include parse statistics per file");
  _add_profiling_args(p);
  p.set_defaults_func(_cmd_batch);
}

// Named files come first, then the matches of each pattern in turn, so a file reached both ways
// keeps the spelling of its argument.
std::vector<std::string> _collect_batch_files(const std::vector<std::string>& files,
                                              const std::vector<std::string>& patterns) {
  std::vector<std::string> collected = files;
  for (const std::string& pattern : patterns) {
    std::vector<std::string> matches = support::glob(pattern);
    if (matches.empty()) {
      _write_err("warning: glob pattern " + support::py_repr(pattern) + " matched no files\n");
      continue;
    }
    collected.insert(collected.end(), matches.begin(), matches.end());
  }
  // One entry per file: the key is the absolute, link-resolved path; the
  // entry kept is the first one, as written.
  std::set<std::string> seen;
  std::vector<std::string> unique;
  for (std::string& path : collected) {
    // The path is resolved for the key before it is moved out; a.cbl and ./a.cbl share one key,
    // and only the first is kept.
    if (seen.insert(support::resolve_path(path)).second) unique.push_back(std::move(path));
  }
  return unique;
}

namespace {

// Indented JSON text one level deeper: strings hold no raw line feed, so
// every line feed is a line break of the layout.
void append_indented(std::string& out, std::string_view text, std::string_view pad) {
  // The first line gets no pad, since the caller has already written the key before it. With a pad
  // of four, a closing bracket in column 0 lands under its key.
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.append(text.substr(start));
      return;
    }
    out.append(text.substr(start, nl + 1 - start));
    out.append(pad);
    start = nl + 1;
  }
}

// The one-line form of JSON text indented by two: a line break and its
// indentation vanish, after a comma they become one blank.
void append_compact(std::string& out, std::string_view text) {
  // Layout is dropped only outside strings, so blanks within a value survive. An indented list of
  // 1 and 2 comes out as [1, 2].
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\') {
        // The character after a backslash is copied unexamined, so an escaped quote does not end
        // the string. This relies on the text being complete JSON.
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '\n') {
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      // A comma inside a string is followed by at least its closing quote, so a comma last in the
      // output here is a separator.
      if (!out.empty() && out.back() == ',') out += ' ';
      continue;
    }
    if (c == '"') in_string = true;
    out += c;
  }
}

}  // namespace

std::string BatchDocument::render(bool compact) const {
  // Without this, the indented form of an empty list would hold a blank line between its brackets.
  if (entries.empty()) return "[]";
  std::size_t size = 0;
  // Only an estimate to limit reallocation: a quarter extra for deeper indentation, so 4000
  // characters of AST reserve 5000, plus 256 per entry.
  for (const auto& program : programs) size += program ? program->size() + program->size() / 4 : 0;
  std::string out;
  out.reserve(size + entries.size() * 256);
  out += compact ? "[" : "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += compact ? "{" : "  {\n";
    std::size_t k = 0;
    for (const auto& [key, value] : entries[i].items()) {
      if (!compact) out += "    ";
      out += support::dumps(Json(key));
      out += ": ";
      // The stored AST text is already JSON, so it is fitted to the layout here instead of being
      // dumped as a value.
      if (key == "ast" && programs[i]) {
        if (compact) {
          append_compact(out, *programs[i]);
        } else {
          append_indented(out, *programs[i], "    ");
        }
      } else if (compact) {
        out += support::dumps(value, -1);
      } else {
        append_indented(out, support::dumps(value, 2), "    ");
      }
      // k counts the members written, so the last one gets no comma.
      if (++k < entries[i].size()) out += compact ? ", " : ",\n";
    }
    out += compact ? "}" : "\n  }";
    if (i + 1 < entries.size()) out += compact ? ", " : ",\n";
  }
  out += compact ? "]" : "\n]";
  return out;
}

BatchDocument _batch_document(std::vector<BatchFileResult> results, bool errors, bool stats,
                              bool profile) {
  BatchDocument doc;
  doc.entries.reserve(results.size());
  for (BatchFileResult& r : results) {
    Json entry = Json::object();
    std::optional<std::string> program;
    entry["path"] = r.path;
    // An empty read_error counts as none, and the entry is then judged by its result.
    if (r.read_error && !r.read_error->empty()) {
      entry["read_error"] = *r.read_error;
      ++doc.failed;
    } else if (!r.result) {
      // Neither read nor parsed (its worker died without a word): a failure,
      // never a silent gap in the list.
      entry["read_error"] = "file was not parsed: no result came back from its worker process";
      ++doc.failed;
    } else {
      BatchParseResult& parsed = *r.result;
      entry["success"] = parsed.success;
      if (!parsed.success) ++doc.failed;
      // A failed parse can still carry an AST, so this does not depend on success. A missing or
      // empty program name becomes null.
      if (parsed.ast_json) {
        entry["program_id"] = parsed.program_name && !parsed.program_name->empty()
                                  ? Json(*parsed.program_name)
                                  : Json(nullptr);
        // Placeholder that gives the entry its key; render puts the text from programs in its
        // place.
        entry["ast"] = nullptr;
        program = std::move(parsed.ast_json);
      }
      if (errors) {
        entry["errors"] = parsed.errors;
        entry["warnings"] = parsed.warnings;
      }
      if (stats && parsed.statistics) entry["statistics"] = _stats_dict(*parsed.statistics);
      if (profile && r.profiling) entry["profiling"] = r.profiling->to_dict();
    }
    doc.entries.push_back(std::move(entry));
    // Pushed for failed files too, as an empty optional, because render looks up both vectors with
    // one index.
    doc.programs.push_back(std::move(program));
  }
  return doc;
}

void _cmd_batch(const Namespace& args) {
  const std::vector<std::string> files =
      _collect_batch_files(args.list("files"), args.list("glob"));
  if (files.empty()) _fail("No input files specified. Provide file arguments or use --glob.");

  BatchOptions options;
  options.dialect = dialect_for(args.text_or("dialect", "ibm-enterprise"));
  options.error_recovery = _get_error_recovery(args);
  options.enable_profiling = args.flag("profile");
  options.top_n = args.integer_or("profile_top_n", 20);
  options.prof_output = args.text("profile_output");
  const std::string out = options.prof_output.value_or("");
  // The size test comes first because size() - 5 is unsigned and would wrap for a shorter or
  // absent name. "out/run.prof" is refused, "out/prof" passes.
  if (options.prof_output && out.size() >= 5 && out.compare(out.size() - 5, 5, ".prof") == 0)
    _fail("--profile-output in batch mode must be a directory path, not a .prof file");
  // Without --workers the default in BatchOptions stands.
  if (args.has("workers")) {
    if (const auto* n = std::get_if<std::int64_t>(&args.get("workers"))) options.workers = *n;
  }
  options.encoding = args.text_or("encoding", "utf-8");

  std::vector<BatchFileResult> results = parse_files(files, options);
  // Taken now because results is moved from in the next statement, and the warning below needs the
  // total.
  const std::size_t count = results.size();
  const BatchDocument doc = _batch_document(std::move(results), args.flag("errors"),
                                            args.flag("stats"), options.enable_profiling);
  // _text_out ends the text with one line feed, as _json_out would.
  _text_out(doc.render(args.flag("compact")), args.text("output"));
  if (doc.failed > 0) {
    _write_err("warning: " + std::to_string(doc.failed) + " of " + std::to_string(count) +
               " file(s) failed to parse cleanly (see JSON output for details)\n");
    // Thrown last, so the entries of the files that did parse are already written.
    throw CliExit{2};
  }
}

}  // namespace korvane::cli
