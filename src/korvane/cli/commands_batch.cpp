// The `batch` command: many files parsed by the batch parser's worker
// processes, one JSON list with an entry per file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/cli/commands.hpp"
#include "korvane/cli/commands_internal.hpp"
#include "korvane/frontend/batch.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/pypath.hpp"
#include "korvane/support/pyrepr.hpp"

namespace korvane::cli {

void _build_batch_parser(SubParsers& subparsers) {
  ArgumentParser& p = subparsers.add_parser(
      "batch", "Parse multiple COBOL files in parallel",
      "Examples:\n  korvane batch a.cbl b.cbl c.cbl\n  korvane batch --glob 'src/**/*.cbl' "
      "--workers 4",
      true);
  if (p.placeholder()) return;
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

namespace {

// The absolute, link-resolved form of `path`. A glob's matches share a few
// folders: each folder is resolved once, and a file name that is no link
// then only joins its folder's form.
std::string resolved_key(const std::string& path,
                         std::map<std::string, std::string, std::less<>>& folders) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  struct stat st;
  if (name.empty() || name == "." || name == ".." ||
      (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
    return support::resolve_path(path);
  std::string_view folder;  // the working folder
  if (slash != std::string::npos)
    folder = slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
  auto it = folders.find(folder);
  if (it == folders.end())
    it = folders.emplace(std::string(folder), support::resolve_path(folder)).first;
  std::string key = it->second;
  if (key.empty() || key.back() != '/') key += '/';
  key += name;
  return key;
}

}  // namespace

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
  std::map<std::string, std::string, std::less<>> folders;
  for (std::string& path : collected) {
    if (seen.insert(resolved_key(path, folders)).second) unique.push_back(std::move(path));
  }
  return unique;
}

namespace {

// Indented JSON text one level deeper: strings hold no raw line feed, so
// every line feed is a line break of the layout.
void append_indented(std::string& out, std::string_view text, std::string_view pad) {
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
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\') {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '\n') {
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      if (!out.empty() && out.back() == ',') out += ' ';
      continue;
    }
    if (c == '"') in_string = true;
    out += c;
  }
}

}  // namespace

frontend::BatchEntry _batch_entry(const frontend::BatchFileResult& r,
                                  const BatchEntryOptions& options, std::size_t index) {
  frontend::BatchEntry out;
  Json entry = Json::object();
  const std::string* program = nullptr;
  int program_indent = 2;
  entry["path"] = r.path;
  if (r.read_error && !r.read_error->empty()) {
    entry["read_error"] = *r.read_error;
    out.failed = true;
  } else if (!r.result) {
    // Neither read nor parsed (its worker died without a word): a failure,
    // never a silent gap in the list.
    entry["read_error"] = "file was not parsed: no result came back from its worker process";
    out.failed = true;
  } else {
    const frontend::BatchParseResult& parsed = *r.result;
    entry["success"] = parsed.success;
    out.failed = !parsed.success;
    if (parsed.ast_json) {
      entry["program_id"] = parsed.program_name && !parsed.program_name->empty()
                                ? Json(*parsed.program_name)
                                : Json(nullptr);
      entry["ast"] = nullptr;
      program = &*parsed.ast_json;
      program_indent = parsed.ast_indent;
    }
    if (options.errors) {
      entry["errors"] = parsed.errors;
      entry["warnings"] = parsed.warnings;
    }
    if (options.stats && parsed.statistics)
      entry["statistics"] = frontend::statistics_json(*parsed.statistics);
    if (options.profile && r.profiling) entry["profiling"] = r.profiling->to_dict();
  }

  const bool compact = options.compact;
  std::string& text = out.bytes;
  text.reserve((program ? program->size() + program->size() / 4 : 0) + 256);
  if (index == 0) {
    text += compact ? "[{" : "[\n  {\n";
  } else {
    text += compact ? ", {" : ",\n  {\n";
  }
  std::size_t k = 0;
  for (const auto& [key, value] : entry.items()) {
    if (!compact) text += "    ";
    text += support::dumps(Json(key));
    text += ": ";
    if (key == "ast" && program) {
      if (compact) {
        // The workers write the one-line form straight away when the
        // document is compact; the other form is folded here.
        if (program_indent < 0) {
          text += *program;
        } else {
          append_compact(text, *program);
        }
      } else if (program_indent == 2) {
        append_indented(text, *program, "    ");
      } else {
        append_indented(text, support::dumps(support::loads(*program), 2), "    ");
      }
    } else if (compact) {
      text += support::dumps(value, -1);
    } else {
      append_indented(text, support::dumps(value, 2), "    ");
    }
    if (++k < entry.size()) text += compact ? ", " : ",\n";
  }
  text += compact ? "}" : "\n  }";
  return out;
}

void BatchListWriter::add(const frontend::BatchEntry& entry) {
  if (!entry.written) write_(entry.bytes);
  ++count_;
  if (entry.failed) ++failed_;
}

void BatchListWriter::finish() {
  if (count_ == 0) {
    write_("[]\n");
  } else {
    write_(compact_ ? "]\n" : "\n]\n");
  }
}

namespace {

// Where the batch document goes, written piece by piece as the entries come
// in order. An output file is written the OutputFile way: it is examined at
// the first write (or when the batch parser asks for the descriptor, as its
// first result comes), so a run that fails before any result leaves the
// path untouched, and the old file stays whole until the document is.
// Standard output is written through its descriptor too, once the stream is
// flushed, so that entries can go there straight from the workers; a failed
// write to it (or standard output on an input of the run) ends the run at
// once, the workers stopped, and standard output's finish reports it.
class BatchOutput {
 public:
  explicit BatchOutput(const std::optional<std::string>& path) {
    if (path && !path->empty()) file_.emplace(*path);
  }
  BatchOutput(const BatchOutput&) = delete;
  BatchOutput& operator=(const BatchOutput&) = delete;

  // The descriptor the document goes to, or -1 when it goes to a stream
  // that is not standard output's.
  int fd() {
    if (file_) {
      try {
        return file_->fd();
      } catch (const support::OutputError& e) {
        _fail_output(e);
      }
    }
    if (fd_ >= 0) return fd_;
    if (console().out != &support::standard_output()) return -1;
    if (support::standard_output().claim() != 0) throw CliExit{1};
    fd_ = STDOUT_FILENO;
    return fd_;
  }

  void write(std::string_view bytes) {
    if (file_) {
      try {
        file_->write(bytes);
      } catch (const support::OutputError& e) {
        _fail_output(e);
      }
      return;
    }
    if (fd() < 0) {
      console().out->write(bytes);
      return;
    }
    if (const int err = support::write_all_fd(fd_, bytes); err != 0) {
      support::standard_output().failed(err);
      throw CliExit{1};
    }
  }

  void close() {
    if (file_) {
      try {
        file_->commit();
      } catch (const support::OutputError& e) {
        _fail_output(e);
      }
      return;
    }
    if (fd_ < 0) console().out->flush();
  }

 private:
  std::optional<support::OutputFile> file_;
  int fd_ = -1;
};

}  // namespace

void _cmd_batch(const Namespace& args) {
  const std::vector<std::string> files =
      _collect_batch_files(args.list("files"), args.list("glob"));
  if (files.empty()) _fail("No input files specified. Provide file arguments or use --glob.");
  // The workers read them; -o must not name one.
  for (const std::string& file : files) support::note_input_file(file);

  frontend::BatchOptions options;
  options.dialect = dialect_for(args.text_or("dialect", "ibm-enterprise"));
  options.error_recovery = _get_error_recovery(args);
  options.enable_profiling = args.flag("profile");
  options.top_n = args.integer_or("profile_top_n", 20);
  options.prof_output = args.text("profile_output");
  const std::string out = options.prof_output.value_or("");
  if (options.prof_output && out.size() >= 5 && out.compare(out.size() - 5, 5, ".prof") == 0)
    _fail("--profile-output in batch mode must be a directory path, not a .prof file");
  // A dump over the document (or the document over the dumps' folder) would
  // leave one of the two without a word: refused before anything is written.
  if (const std::optional<std::string> output = args.text("output");
      options.enable_profiling && options.prof_output && !out.empty() && output &&
      !output->empty()) {
    if (support::same_file(*output, out))
      _usage_fail("--output names the --profile-output folder: " + support::py_repr(*output));
    // Only a document in the dumps' folder (or one with other names) can
    // be one of them.
    const std::filesystem::path out_folder =
        std::filesystem::path(support::canonical_place(*output)).parent_path();
    struct stat st {};
    const bool linked = ::stat(output->c_str(), &st) == 0 && st.st_nlink > 1;
    if (linked || out_folder == std::filesystem::path(support::canonical_place(out))) {
      for (const std::string& dump : frontend::profile_dump_paths(files, out))
        if (support::same_file(*output, dump))
          _usage_fail("--output and --profile-output name the same file: " +
                      support::py_repr(dump));
    }
  }
  if (args.has("workers")) {
    if (const auto* n = std::get_if<std::int64_t>(&args.get("workers"))) options.workers = *n;
  }
  options.encoding = args.text_or("encoding", "utf-8");

  BatchEntryOptions entry_options;
  entry_options.compact = args.flag("compact");
  entry_options.errors = args.flag("errors");
  entry_options.stats = args.flag("stats");
  entry_options.profile = options.enable_profiling;
  // Each worker writes its program's JSON in the document's own form.
  options.ast_indent = entry_options.compact ? -1 : 2;

  // The entries go out in input order as they come: the parent holds only
  // those that finished ahead of an earlier file, never the whole document.
  // An entry whose turn has come when it arrives goes from its worker's pipe
  // straight to the output; the others come through here.
  BatchOutput output(args.text("output"));
  options.output_fd = [&] { return output.fd(); };
  BatchListWriter list([&](std::string_view bytes) { output.write(bytes); }, entry_options.compact);
  frontend::stream_files(
      files, options,
      [&](std::size_t index, frontend::BatchFileResult&& result) {
        // Each file's own line, written by the worker that parsed it: the
        // document on standard output stays the list alone.
        if (result.result) {
          _write_err(_unexpanded_copy_warning(result.result->warnings, "batch expands no copybooks",
                                              result.path));
        }
        return _batch_entry(result, entry_options, index);
      },
      [&](std::size_t, frontend::BatchEntry&& entry) { list.add(entry); });
  list.finish();
  output.close();
  if (list.failed() > 0) {
    _write_err("warning: " + std::to_string(list.failed()) + " of " + std::to_string(list.count()) +
               " file(s) failed to parse cleanly (see JSON output for details)\n");
    throw CliExit{2};
  }
}

}  // namespace korvane::cli
