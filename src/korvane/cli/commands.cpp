/*
 * Turns one command line into an exit status. main puts an implied "parse" before the words where
 * needed, builds the argument parser and calls the handler that the parsed arguments carry.
 * Handlers here read source through _read_source and send results to standard output or a named
 * file through shared writers. A failure leaves a handler as an exception: CliExit when its
 * message is already written, otherwise one that main describes. Two values last through a run and
 * are reset at the start of the next: the word "parse" was put in front of, and failed_at_end,
 * which makes a completed run return 1.
 */
#include "korvane/cli/commands.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "korvane/cli/commands_internal.hpp"
#include "korvane/frontend/parser_source.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/pyrepr.hpp"
#include "korvane/support/similarity.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/lexer.hpp"
#include "korvane/version.hpp"

namespace korvane::cli {

using support::ArgAction;
using support::ArgNargs;
using support::ArgType;

// Exact match, letter case included. rewrite_words relies on it to tell a command word from a file
// name.
bool is_subcommand(std::string_view word) {
  for (auto w : SUBCOMMANDS)
    if (w == word) return true;
  return false;
}

// The first table entry with the name wins. The throw is no CliExit, so nothing is printed here;
// unless a caller catches it, main describes it and returns 1.
DialectType dialect_for(std::string_view text) {
  for (const auto& [name, dialect] : DIALECT_MAP)
    if (name == text) return dialect;
  // The option admits no other text.
  throw Error("unknown dialect " + support::py_repr(text));
}

// --- Console channels ----------------------------------------------------------------

Console& console() {
  // Built on first use and then shared, so results and messages go to the same pair of sinks for
  // the whole process.
  static Console c{&support::standard_output(), &support::standard_error()};
  return c;
}

namespace {

using support::os_error;

// Flushing after each write keeps output and error text in the order they were produced, and gets
// a message out before the exception that often follows it.
void write_out(support::TextSink& sink, std::string_view text) {
  sink.write(text);
  sink.flush();
}

// Writes `bytes` as the whole output file; fails through _fail.
void write_file(const std::string& path, const std::string& bytes) {
  // Only OutputError becomes a command failure here; other exceptions travel on to main.
  try {
    support::write_output_file(path, bytes);
  } catch (const support::OutputError& e) {
    _fail_output(e);
  }
}

}  // namespace

namespace {
// Declared early because _fail_at_end needs it; the body stands near main. Both unnamed namespaces
// are the same one within this source, so this is one function.
std::string describe(const std::exception& e);
// Set by _fail_at_end for the run in progress.
bool failed_at_end = false;
}  // namespace

// Reports the failure but does not throw, so the handler carries on and can still write the rest
// of its output. The flag makes main return 1 afterwards, even when a later CliExit carries
// another status.
void _fail_at_end(const std::exception& e) {
  write_out(*console().err, describe(e) + "\n");
  failed_at_end = true;
}

// Does not return, since _fail throws. Catch blocks that call it therefore need no return of their
// own.
void _fail_output(const support::OutputError& e) {
  _fail(std::string("Cannot write output file: ") + e.what());
}

// The message must be written before the throw: main prints nothing for a CliExit and takes only
// its status.
void _fail(const std::string& message) {
  write_out(*console().err, "error: " + message + "\n");
  throw CliExit{1};
}

// Only a missing tree counts as failure. A result that holds both a tree and errors passes, so a
// caller that cares about those errors has to look at them itself. On failure each error goes on
// its own line below the heading.
void _fail_unless_parsed(const frontend::ParseResult& result, const std::string& file) {
  if (result.ast) return;
  std::vector<std::string> texts;
  for (const ParseError& e : result.errors) texts.push_back(e.text());
  _fail("Parse failed for " + file + "\n" + support::join(texts, "\n"));
}

// Like _fail but with status 2, which lets a script tell a wrong command line from a run that
// failed with 1.
void _usage_fail(const std::string& message) {
  write_out(*console().err, "error: " + message + "\n");
  throw CliExit{2};
}

// Adds neither the "error: " prefix nor a newline; the caller supplies both where it wants them.
void _write_err(const std::string& text) { write_out(*console().err, text); }

// Either returns the text or leaves through CliExit, so callers need no error check. The UTF-8
// test runs on the raw bytes, before the newline conversion, and a file that fails it is refused
// rather than repaired.
std::string _read_source(const std::string& filepath) {
  KORVANE_PROFILE_FUNCTION();
  int err = 0;
  bool not_regular = false;
  std::optional<std::string> read = support::read_regular_file_bytes(filepath, err, not_regular);
  if (!read) {
    // A device or FIFO could be read for ever.
    if (not_regular) _fail("Cannot read file (not a regular file): " + filepath);
    // Only a file that does not exist can be a mistyped command. A permission or other read error
    // means the path was found or could not be judged, so it is reported as it is.
    if (err == ENOENT) {
      // A missing file that the command line took for the program because
      // it is no command word, and that is close to one, was most likely
      // meant as that command.
      if (const auto meant = _mistyped_command(filepath))
        _usage_fail(support::py_repr(filepath) + " is not a command nor a file (did you mean " +
                    support::py_repr(*meant) + "?)");
      _fail("File not found: " + filepath);
    }
    _fail("Cannot read file: " + os_error(err, filepath));
  }
  std::string bytes = std::move(*read);
  if (!support::is_valid_utf8(bytes)) _fail("Cannot read file (not valid UTF-8): " + filepath);
  return support::universal_newlines(std::move(bytes));
}

// An empty output path counts as no path, here and in the writers below, and the text then goes to
// standard output.
void _json_out(const Json& data, bool compact, const std::optional<std::string>& output_path) {
  // The whole text exists before any destination is touched.
  std::string text = support::dumps(data, compact ? -1 : 2);
  text += '\n';
  if (output_path && !output_path->empty()) {
    write_file(*output_path, text);
  } else {
    write_out(*console().out, text);
  }
}

// Takes text that is already serialised, so compact or indented form was settled by whoever built
// it; only the final newline is added.
void _json_text_out(std::string text, const std::optional<std::string>& output_path) {
  text += '\n';
  if (output_path && !output_path->empty()) {
    write_file(*output_path, text);
  } else {
    write_out(*console().out, text);
  }
}

// For documents too large to hold as one string. `write` fills the stream, whose text leaves in
// pieces through emit, for a file and for standard output alike. Unlike _json_out, a failure
// midway can come after part of the document has already reached standard output.
void _json_stream_out(bool compact, const std::optional<std::string>& output_path,
                      const std::function<void(support::JsonStream&)>& write) {
  std::optional<support::OutputFile> file;
  if (output_path && !output_path->empty()) file.emplace(*output_path);
  auto emit = [&](std::string_view bytes) {
    if (!file) {
      write_out(*console().out, bytes);
      return;
    }
    try {
      file->write(bytes);
    } catch (const support::OutputError& e) {
      _fail_output(e);
    }
  };
  std::string text;
  // The stream writes into `text`, which is declared first so that it outlives the stream.
  support::JsonStream stream(text, compact ? -1 : 2);
  // Pieces of a few pages: the same heap pages carry every piece, where a
  // larger buffer would make the kernel hand out fresh pages as it fills.
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  // That is 64 KiB plus 16 KiB. Text that runs somewhat past the piece size before it is handed
  // over still fits without a reallocation.
  text.reserve(kPiece + kPiece / 4);
  stream.flush_every(kPiece, [&](std::string_view piece) { emit(piece); });
  write(stream);
  // What the stream has not handed over yet is still in `text`. The emit after this is needed even
  // for a document smaller than one piece, which may never have reached the threshold.
  text += '\n';
  emit(text);
  if (file) {
    try {
      // Comes after the last piece, so a `write` that throws never reaches the commit.
      file->commit();
    } catch (const support::OutputError& e) {
      _fail_output(e);
    }
  }
}

// The two destinations differ in the final newline. A file gets one only when the text lacks it,
// so "a" and "a\n" both give "a\n", and empty text gives a single newline; standard output gets
// one in every case.
void _text_out(const std::string& text, const std::optional<std::string>& output_path) {
  if (output_path && !output_path->empty()) {
    std::string bytes = text;
    if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
    write_file(*output_path, bytes);
  } else {
    write_out(*console().out, text + "\n");
  }
}

// Three cases for program_id: without `ast` the member is left out, with an `ast` whose name is
// absent or empty it is null, otherwise it is the name. A reader can so tell "not looked up" from
// "has no name".
Json _identification(const Namespace& args, const ProgramIdentity* ast) {
  Json header = Json::object();
  header["source_file"] = args.text_or("file", "");
  if (ast) {
    header["program_id"] =
        ast->program_name && !ast->program_name->empty() ? Json(*ast->program_name) : Json(nullptr);
  }
  return header;
}

// The report's members are laid over the identification header, so a report member called
// source_file or program_id replaces the header's value.
void _emit_report(const Json& data, const Namespace& args, const frontend::ProfilingResult* prof,
                  const ProgramIdentity* ast) {
  Json envelope = _identification(args, ast);
  for (const auto& [key, value] : data.items()) envelope[key] = value;
  if (prof) {
    // `prof` switches the member on and serves as the fallback; a profile that _finish_profile
    // returns takes precedence over it.
    const std::optional<frontend::ProfilingResult> finished = _finish_profile();
    envelope["profiling"] = (finished ? *finished : *prof).to_dict();
  }
  _json_out(envelope, args.flag("compact"), args.text("output"));
}

// Streaming counterpart of _emit_report. `members` must write only key and value pairs, because
// the object is opened and closed here. It must not repeat a header key: nothing is merged, so the
// later value does not replace the earlier one as it does in _emit_report.
void _emit_report_members(const std::function<void(support::JsonSink&)>& members,
                          const Namespace& args, const frontend::ProfilingResult* prof,
                          const ProgramIdentity* ast) {
  // The profile is finished before the first byte is written, as the
  // whole-document form does.
  std::optional<Json> profile;
  if (prof) {
    const std::optional<frontend::ProfilingResult> finished = _finish_profile();
    profile = (finished ? *finished : *prof).to_dict();
  }
  const Json header = _identification(args, ast);
  _json_stream_out(args.flag("compact"), args.text("output"), [&](support::JsonStream& doc) {
    doc.begin_object();
    for (const auto& [key, value] : header.items()) doc.member(key, value);
    members(doc);
    if (profile) doc.member("profiling", *profile);
    doc.end_object();
  });
}

Json _loc(const std::optional<korvane::SourceLocation>& loc) {
  return korvane::line_column_json(loc);
}

// --- Option helpers ----------------------------------------------------------------------

SourceFormatKwargs _source_format_kwargs(const Namespace& args) {
  // The pair is free_form and preprocess_fixed. "free" and "fixed" settle both; under "auto" the
  // second stays unset, which leaves the layout to detection, with --free-form as no more than a
  // hint.
  const std::string format = args.text_or("source_format", "auto");
  if (format == "free") return {true, false};
  if (format == "fixed") return {false, true};
  return {args.flag("free_form"), std::nullopt};
}

// Here --free-form means "free" outright, while _source_format_kwargs passes it on as a hint. The
// two functions are not interchangeable.
std::string _resolve_source_format(const Namespace& args) {
  if (args.flag("free_form")) return "free";
  return args.text_or("source_format", "auto");
}

// Whatever is not "fail-fast" gives COLLECT_ALL, which also covers a command that never registered
// the option.
ErrorRecoveryMode _get_error_recovery(const Namespace& args) {
  return args.text_or("error_recovery", "collect-all") == "fail-fast"
             ? ErrorRecoveryMode::FAIL_FAST
             : ErrorRecoveryMode::COLLECT_ALL;
}

// Keeps the symbols in the order they first appear, with one entry per name. For the words "A=1",
// "B" and "A = 2" the result is A with "2", then B with "TRUE": the repeated A changes the value
// but keeps its place. "A=" gives an empty value, not "TRUE". No words at all give no map.
std::optional<preprocess::Definitions> _parse_defines(
    const std::optional<std::vector<std::string>>& defines) {
  if (!defines || defines->empty()) return std::nullopt;
  preprocess::Definitions map;
  auto set = [&](std::string name, std::string value) {
    for (auto& entry : map) {
      if (entry.first == name) {
        entry.second = std::move(value);
        return;
      }
    }
    map.emplace_back(std::move(name), std::move(value));
  };
  for (const auto& item : *defines) {
    // The first '=' splits the word, so "A=B=C" defines A as "B=C". Without one, eq is npos and
    // the substr below takes the whole word as the name.
    auto eq = item.find('=');
    std::string name(support::strip(std::string_view(item).substr(0, eq)));
    // An empty name would define a symbol no directive can test.
    if (name.empty()) _usage_fail("--define needs a symbol name: " + support::py_repr(item));
    if (eq != std::string::npos) {
      set(std::move(name), std::string(support::strip(std::string_view(item).substr(eq + 1))));
    } else {
      set(std::move(name), "TRUE");
    }
  }
  return map;
}

// --- Shared option adders ---------------------------------------------------------------

void _add_dialect_arg(ArgumentParser& parser) {
  // Each choice offered here must also be a name in DIALECT_MAP, or dialect_for throws on text the
  // parser has accepted.
  parser.add_argument({"--dialect"})
      .default_value(std::string("ibm-enterprise"))
      .choices({"ibm-enterprise"})
      .help("COBOL dialect (default: ibm-enterprise)");
}

void _add_compact_arg(ArgumentParser& parser) {
  parser.add_argument({"--compact"})
      .action(ArgAction::StoreTrue)
      .help("Output compact (single-line) JSON instead of pretty-printed");
}

void _add_source_format_args(ArgumentParser& parser) {
  // The two options exclude each other, so --free-form on its own leaves source_format at "auto"
  // and _source_format_kwargs reaches its last case.
  auto& group = parser.add_mutually_exclusive_group();
  group.add_argument({"--source-format"})
      .default_value(std::string("auto"))
      .choices({"auto", "fixed", "free"})
      .help(
          "How to interpret source columns (default: auto). 'fixed' forces fixed-format "
          "normalization -- columns 1-6 are stripped even when they hold change-tracking tags "
          "rather than blanks or sequence numbers; 'free' disables normalization entirely");
  group.add_argument({"--free-form"})
      .action(ArgAction::StoreTrue)
      .help(
          "Legacy free-form hint; auto-detection may still normalize source it classifies as "
          "fixed-format. Use --source-format=free to disable normalization outright");
}

void _add_error_recovery_arg(ArgumentParser& parser) {
  parser.add_argument({"--error-recovery"})
      .default_value(std::string("collect-all"))
      .choices({"fail-fast", "collect-all"})
      .help("Error recovery mode (default: collect-all)");
}

void _add_copybook_args(ArgumentParser& parser) {
  parser.add_argument({"--copybook-path"})
      .action(ArgAction::Append)
      .default_value(std::vector<std::string>{})
      .metavar("DIR")
      .help("Directory to search for copybooks (repeatable)");
}

void _add_define_args(ArgumentParser& parser) {
  // The default is an empty list, which _parse_defines treats the same as an absent one.
  parser.add_argument({"--define"})
      .action(ArgAction::Append)
      .default_value(std::vector<std::string>{})
      .metavar("SYMBOL[=VALUE]")
      .help("Define a conditional compilation symbol (repeatable)");
}

void _add_output_arg(ArgumentParser& parser) {
  parser.add_argument({"--output", "-o"})
      .metavar("FILE")
      .help("Write output to FILE instead of stdout");
}

void _add_profiling_args(ArgumentParser& parser) {
  parser.add_argument({"--profile"})
      .action(ArgAction::StoreTrue)
      .help(
          "Profile reading and parsing the source and the command's analysis, and include "
          "timing/memory metrics in output");
  parser.add_argument({"--profile-top-n"})
      .type(ArgType::Int)
      .default_value(std::int64_t{20})
      .metavar("N")
      .help("Number of top functions to include in profiling output (default: 20)");
  parser.add_argument({"--profile-output"})
      .metavar("PATH")
      .help("Write kvprof binary to PATH (.prof for single file, directory for batch)");
}

// --- Builders -------------------------------------------------------------------------------

void _add_parse_options(ArgumentParser& p) {
  // The full set for commands that parse a program. tokenize and preprocess add just the options
  // they read instead of calling this.
  _add_compact_arg(p);
  _add_source_format_args(p);
  _add_dialect_arg(p);
  _add_error_recovery_arg(p);
  _add_copybook_args(p);
  _add_define_args(p);
  _add_output_arg(p);
}

// Registers a command that takes one source file and the parse options. `examples` holds the
// indented example lines without a heading; a line break among them selects the plural heading.
void _build_analyzer_parser(SubParsers& subparsers, const std::string& name,
                            const std::string& help, support::ArgHandler func,
                            const std::string& examples, bool profiling) {
  const std::string heading = examples.find('\n') != std::string::npos ? "Examples:" : "Example:";
  ArgumentParser& p = subparsers.add_parser(name, help, heading + "\n" + examples, true);
  // A command the words do not name gets a placeholder, for which building options and a handler
  // would be wasted work. Builders that register a command themselves need the same check before
  // adding arguments.
  if (p.placeholder()) return;
  p.add_argument({"file"}).help("Path to the COBOL source file");
  _add_parse_options(p);
  if (profiling) _add_profiling_args(p);
  p.set_defaults_func(std::move(func));
}

void _build_tokenize_parser(SubParsers& subparsers) {
  ArgumentParser& p = subparsers.add_parser(
      "tokenize", "Tokenize a COBOL source file",
      "Examples:\n  korvane tokenize program.cbl\n  korvane tokenize program.cbl --free-form",
      true);
  if (p.placeholder()) return;
  p.add_argument({"file"}).help("Path to the COBOL source file");
  _add_compact_arg(p);
  _add_source_format_args(p);
  _add_dialect_arg(p);
  _add_output_arg(p);
  p.set_defaults_func(_cmd_tokenize);
}

void _build_preprocess_parser(SubParsers& subparsers) {
  ArgumentParser& p =
      subparsers.add_parser("preprocess", "Preprocess fixed-format COBOL to free-form",
                            "Examples:\n  korvane preprocess program.cbl\n  korvane preprocess "
                            "program.cbl --define DEBUG",
                            true);
  if (p.placeholder()) return;
  p.add_argument({"file"}).help("Path to the COBOL source file");
  _add_source_format_args(p);
  _add_define_args(p);
  p.add_argument({"--strip-directives"})
      .action(ArgAction::StoreTrue)
      .help("Strip PROCESS/CBL compiler directives before normalizing");
  p.set_defaults_func(_cmd_preprocess);
}

// With null `words` every command is built in full. With words, the others are only registered,
// which keeps start-up short.
std::unique_ptr<ArgumentParser> _build_parser(const std::vector<std::string>* words) {
  const std::string version = korvane::__version__;
  ArgumentParser::Options options;
  options.prog = "korvane";
  options.description = "Parse, tokenize, preprocess, and analyze COBOL source files.";
  auto parser = std::make_unique<ArgumentParser>(std::move(options));
  parser->add_version({"--version"}, "%(prog)s " + version);
  SubParsers& subparsers = parser->add_subparsers("command");
  // Has to come before the builders below, since each one asks for placeholder() at the moment it
  // registers its command.
  if (words) subparsers.build_only_named(*words);
  // Registration order is the order of the help page's command list:
  // parse, batch, tokenize, preprocess, expand, gen-data, gen-fixtures,
  // analyze, dead-code, unused-variables, program-flow, recursion-check,
  // complexity, health, io-sequence, move-type-check, linkage-check,
  // language-env, ims-dli, data-items. Each command is registered here once
  // its handler exists.
  _build_parse_parser(subparsers);
  _build_batch_parser(subparsers);
  _build_tokenize_parser(subparsers);
  _build_preprocess_parser(subparsers);
  _build_expand_parser(subparsers);
  _build_gen_data_parser(subparsers);
  _build_gen_fixtures_parser(subparsers);
  _build_analyze_parser(subparsers);
  _build_dead_code_parser(subparsers);
  _build_unused_variables_parser(subparsers);
  _build_program_flow_parser(subparsers);
  _build_recursion_check_parser(subparsers);
  _build_complexity_parser(subparsers);
  _build_health_parser(subparsers);
  _build_analyzer_parser(subparsers, "io-sequence",
                         "Validate file I/O operation ordering (OPEN/READ/WRITE/CLOSE lifecycle)",
                         _cmd_io_order, "  korvane io-sequence program.cbl");
  _build_analyzer_parser(subparsers, "move-type-check",
                         "Check MOVE statement data category compatibility", _cmd_move_type_check,
                         "  korvane move-type-check program.cbl");
  _build_analyzer_parser(subparsers, "linkage-check",
                         "Validate LINKAGE SECTION items against CALL/ENTRY USING clauses",
                         _cmd_linkage_check, "  korvane linkage-check program.cbl");
  _build_language_env_parser(subparsers);
  _build_ims_dli_parser(subparsers);
  _build_data_items_parser(subparsers);
  return parser;
}

// --- Handlers ---------------------------------------------------------------------------------

void _cmd_tokenize(const Namespace& args) {
  // Source and options are settled before the stream opens, so an unreadable file or unknown
  // dialect fails before any JSON has been written.
  const std::string file = args.text_or("file", "");
  const std::string source = _read_source(file);
  const DialectType dialect = dialect_for(args.text_or("dialect", "ibm-enterprise"));
  const SourceFormatKwargs format = _source_format_kwargs(args);
  // Lexical errors and warnings are not this command's output. Each line's
  // tokens are written as the lexer hands them over, row by row: holding
  // every token, or a Json tree of them, would cost many times the source.
  _json_stream_out(args.flag("compact"), args.text("output"), [&](support::JsonStream& json) {
    json.begin_object();
    json.key("source_file");
    json.value(file);
    json.key("tokens");
    json.begin_array();
    // Each token is written completely inside the callback, so no view into the batch is kept once
    // it returns.
    frontend::_tokenize_source_each(
        source,
        [&](std::vector<Token>& batch) {
          for (const Token& t : batch) {
            json.begin_object();
            json.key("type");
            json.value(token_type_name(t.type));
            json.key("value");
            json.value(t.value.view());
            json.key("line");
            json.value(static_cast<std::int64_t>(t.location.line));
            json.key("column");
            json.value(static_cast<std::int64_t>(t.location.column));
            json.end_object();
          }
        },
        file, dialect, format.free_form, true, format.preprocess_fixed);
    json.end_array();
    json.end_object();
  });
}

// Rewrites `source` in place and returns the symbols then in force: those from --define, plus what
// the source's own directives change. `symbols` is handed over both as the starting set and as the
// place for the result. Text without ">>" can hold no such directive, so it skips the pass and
// stays as it is.
preprocess::Definitions _compile_conditionals(std::string& source, const Namespace& args) {
  std::optional<preprocess::Definitions> defines = _parse_defines(args.list("define"));
  preprocess::Definitions symbols = defines ? std::move(*defines) : preprocess::Definitions{};
  if (source.find(">>") != std::string::npos) {
    std::vector<std::string> warnings;
    // The symbols the source defines go on to hold in its copybooks.
    source = preprocess::preprocess_conditional_compilation(source, symbols, &warnings, &symbols);
    for (const std::string& w : warnings) write_out(*console().err, "warning: " + w + "\n");
  }
  return symbols;
}

// The order of the steps matters. Directives are stripped and conditional code is resolved first,
// so the layout is judged on the lines that remain; normalisation follows, and debugging lines
// come last. Warnings go to the error channel, which keeps standard output pure source text.
void _cmd_preprocess(const Namespace& args) {
  const std::string file = args.text_or("file", "");
  std::string text = _read_source(file);
  if (args.flag("strip_directives")) text = preprocess::strip_compiler_directives(text);
  _compile_conditionals(text, args);
  const SourceFormatKwargs format = _source_format_kwargs(args);
  // Filled with views into `text`, which must therefore not be changed between the layout decision
  // and the end of normalisation.
  std::vector<std::string_view> lines;
  const frontend::SourceFormat layout =
      frontend::_decide_source_format(text, format.free_form, format.preprocess_fixed, lines);
  if (layout.normalise) {
    std::vector<std::string> warnings;
    frontend::NormalisedSource normalised = frontend::_normalise_source(lines, layout, warnings);
    // Raised before anything goes to standard output, so a failed run leaves no partial source
    // there.
    if (normalised.error)
      throw preprocess::FixedFormatError(normalised.error->first, normalised.error->second);
    // Before the text the lines point into is replaced.
    _comment_entry_lines_as_comments(normalised.text, lines, layout.start_free);
    text = std::move(normalised.text);
    for (const auto& w : warnings) write_out(*console().err, "warning: " + w + "\n");
  }
  // Also needed for source that is read as free-form without normalisation. Text that is neither
  // normalised nor read as free-form goes out without this step.
  if (layout.normalise || layout.lex_free) frontend::_settle_debugging_lines(text);
  write_out(*console().out, text);
}

// --- Entry
// ----------------------------------------------------------------------------------------

namespace {
// The word "parse" was put in front of, when it was.
std::optional<std::string>& implied_parse_word() {
  // Carries the word from rewrite_words to _mistyped_command, which is reached much later, from
  // inside a handler's file read.
  static std::optional<std::string> word;
  return word;
}
}  // namespace

// Looks only at the first word that does not begin with '-'. {"--compact", "prog.cbl"} becomes
// {"parse", "--compact", "prog.cbl"}, {"health", "prog.cbl"} stays as it is, and so do words that
// are all options, such as {"--version"}. No words at all become {"parse"}.
std::vector<std::string> rewrite_words(std::vector<std::string> words) {
  // Cleared first, so a second run in the same process does not see the word of the one before.
  implied_parse_word().reset();
  if (words.empty()) return {"parse"};
  for (const auto& w : words) {
    if (!w.empty() && w[0] == '-') continue;
    if (!is_subcommand(w)) {
      // `w` refers into `words`, and the insert below invalidates it. The copy has to be taken
      // first, and the loop must end without touching `w` again.
      implied_parse_word() = w;
      words.insert(words.begin(), "parse");
    }
    break;
  }
  return words;
}

// For the words {"helth"}, rewrite_words records "helth" and runs parse on it; when that file
// turns out to be missing, this can offer "health".
std::optional<std::string> _mistyped_command(const std::string& missing_file) {
  const std::optional<std::string>& word = implied_parse_word();
  // With "parse helth" typed in full, no word was recorded, so the user meant a file and gets the
  // plain "File not found".
  if (!word || *word != missing_file) return std::nullopt;
  // A name with a folder or an extension is a file name ("health.cbl"),
  // whatever command word it resembles.
  if (missing_file.find_first_of("./") != std::string::npos) return std::nullopt;
  const std::vector<std::string> commands(SUBCOMMANDS.begin(), SUBCOMMANDS.end());
  // Asks for a single match with a score of at least 0.75, so a name that resembles no command
  // yields no suggestion.
  const std::vector<std::string> close = support::close_matches(missing_file, commands, 1, 0.75);
  if (close.empty()) return std::nullopt;
  return close.front();
}

namespace {

// The command's parser is needed until the process ends, and freeing it
// costs more than building it; sanitizer builds free it so that the leak
// checker still sees every block released.
void keep_until_exit(std::unique_ptr<ArgumentParser> parser) {
#ifndef KORVANE_LEAK_CHECKED
  // Static, so the parser stays reachable after the function returns.
  static ArgumentParser* parked = nullptr;
  delete parked;  // a second run in one process frees the first's
  parked = parser.release();
#else
  (void)parser;
#endif
}

// Builds the line main and _fail_at_end print, without a newline. A std::runtime_error saying "x"
// gives "error: runtime_error: x".
std::string describe(const std::exception& e) {
  int status = 0;
  // typeid on the reference yields the class actually thrown, not std::exception. The demangled
  // name is malloc memory, so it is copied before the free; on failure the raw name is used
  // instead, and freeing null does nothing.
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string type = status == 0 && name ? name : typeid(e).name();
  std::free(name);
  // The class name alone: the namespace is ours, not the user's business.
  if (const std::size_t colon = type.rfind("::"); colon != std::string::npos)
    type.erase(0, colon + 2);
  // The base class names no kind of failure: "error: Error: ..." says
  // nothing more than "error: ...".
  if (type == "Error") return std::string("error: ") + e.what();
  return "error: " + type + ": " + e.what();
}
}  // namespace

// Returns the status instead of ending the process, so it can be called more than once. A handler
// that finishes gives 0, or 1 when _fail_at_end was called; a CliExit gives its own status;
// another standard exception gives 1.
int main(const std::vector<std::string>& argv_words) {
  const std::vector<std::string> words = rewrite_words(argv_words);
  // Only the command the words name is built in full.
  std::unique_ptr<ArgumentParser> parser = _build_parser(&words);
  ArgumentParser::Outcome outcome = parser->parse_args(words);
  // The parser has dealt with the words by itself and no handler is to run; its texts are passed
  // on unchanged with its status.
  if (outcome.exited) {
    write_out(*console().out, outcome.out);
    write_out(*console().err, outcome.err);
    return outcome.status;
  }
  // rewrite_words adds no "parse" to words that are options alone, so parsing can end without a
  // command and its handler.
  if (!outcome.args.has_func()) {
    write_out(*console().out, parser->format_help());
    return 1;
  }
  // Nothing may use the parser after this. With KORVANE_LEAK_CHECKED defined it is destroyed by
  // the end of this call, before the handler runs.
  keep_until_exit(std::move(parser));
  // Reset for each run, or a failure in an earlier run would turn this one's status into 1.
  failed_at_end = false;
  try {
    outcome.args.func()(outcome.args);
    // A profile the command did not print (program-flow's text forms)
    // still ends here, and writes --profile-output.
    _finish_profile();
  } catch (const CliExit& e) {
    // The message was written before the throw, so only the status is left to settle. An earlier
    // _fail_at_end wins over it: a usage error's 2 then becomes 1.
    _abandon_profile();
    return failed_at_end ? 1 : e.status;
  } catch (const std::exception& e) {
    _abandon_profile();
    // Pushes out whatever the handler had written, so that the error text follows it.
    console().out->flush();
    write_out(*console().err, describe(e) + "\n");
    return 1;
  }
  return failed_at_end ? 1 : 0;
}

}  // namespace korvane::cli
