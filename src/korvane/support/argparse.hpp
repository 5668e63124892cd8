#pragma once

// A command-line parser that behaves like Python's argparse: long options
// by any unambiguous prefix (an exact match wins), --opt=value and -ovalue,
// negative numbers taken as values, repeatable options, one mutually
// exclusive group per call, {a,b} choice placeholders, subcommands in
// registration order, raw epilogs and help pages laid out for 80 columns.
//
// Parsing never prints or exits: -h/--help, --version and usage errors come
// back as an Outcome holding the text for each stream and the exit status.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvane::support {

// One parsed value. monostate is Python's None.
using ArgValue =
    std::variant<std::monostate, bool, std::int64_t, double, std::string, std::vector<std::string>>;

class Namespace;
using ArgHandler = std::function<void(const Namespace&)>;

// The parsed arguments: one field per destination of the chosen parsers,
// in the order they were first set. An option a command lacks has no field.
class Namespace {
 public:
  bool has(const std::string& dest) const;
  // Throws korvane::Error when the field is missing.
  const ArgValue& get(const std::string& dest) const;
  void set(const std::string& dest, ArgValue value);
  const std::vector<std::pair<std::string, ArgValue>>& fields() const { return fields_; }

  // Typed readers with the fallback used when the field is missing or None.
  bool flag(const std::string& dest, bool fallback = false) const;
  std::optional<std::string> text(const std::string& dest) const;
  std::string text_or(const std::string& dest, const std::string& fallback) const;
  std::int64_t integer_or(const std::string& dest, std::int64_t fallback) const;
  std::optional<double> real(const std::string& dest) const;
  std::vector<std::string> list(const std::string& dest) const;

  // The handler bound by the chosen command (set_defaults(func=...)).
  const ArgHandler& func() const { return func_; }
  bool has_func() const { return static_cast<bool>(func_); }
  void set_func(ArgHandler f) { func_ = std::move(f); }

 private:
  std::vector<std::pair<std::string, ArgValue>> fields_;
  ArgHandler func_;
};

enum class ArgAction { Store, StoreTrue, Append, Help, Version, SubParsers };
enum class ArgNargs { One, Optional, ZeroOrMore, Zero, Parser };
enum class ArgType { Text, Int, Float };

class ArgumentParser;

// One argument. Setters return *this so a declaration reads as one line.
class Argument {
 public:
  Argument();
  ~Argument();
  Argument(const Argument&) = delete;
  Argument& operator=(const Argument&) = delete;

  Argument& action(ArgAction a);
  Argument& nargs(ArgNargs n);
  Argument& type(ArgType t);
  Argument& default_value(ArgValue v);
  Argument& choices(std::vector<std::string> c);
  Argument& metavar(std::string m);
  Argument& help(std::string h);
  Argument& required(bool r = true);
  Argument& dest(std::string d);

  // Read side, used by the parser and the help formatter.
  const std::vector<std::string>& option_strings() const { return option_strings_; }
  bool is_positional() const { return option_strings_.empty(); }
  const std::string& dest_name() const { return dest_; }
  ArgNargs nargs_kind() const { return nargs_; }

 private:
  friend class ArgumentParser;
  friend class HelpFormatter;
  friend class SubParsers;
  std::vector<std::string> option_strings_;
  std::string dest_;
  ArgAction action_ = ArgAction::Store;
  ArgNargs nargs_ = ArgNargs::One;
  ArgType type_ = ArgType::Text;
  ArgValue default_;
  std::optional<std::vector<std::string>> choices_;
  std::optional<std::string> metavar_;
  std::optional<std::string> help_;
  bool required_ = false;
  bool suppress_default_ = false;  // -h, --version: no field in the namespace
  std::string version_;
  // Subcommands (ArgAction::SubParsers): name, help, parser; in order.
  struct Choice {
    std::string name;
    std::optional<std::string> help;
    std::unique_ptr<ArgumentParser> parser;
  };
  std::vector<Choice> subcommands_;
};

// Options of which at most one may be given.
class MutuallyExclusiveGroup {
 public:
  explicit MutuallyExclusiveGroup(ArgumentParser& parser) : parser_(&parser) {}
  Argument& add_argument(std::vector<std::string> names);

 private:
  friend class ArgumentParser;
  friend class HelpFormatter;
  ArgumentParser* parser_;
  std::vector<Argument*> actions_;
};

// The collection of subcommands (argparse's add_subparsers()).
class SubParsers {
 public:
  // Registers a command; its help page keeps the epilog's line breaks when
  // raw_epilog is true.
  ArgumentParser& add_parser(const std::string& name, std::optional<std::string> help,
                             std::optional<std::string> epilog = std::nullopt,
                             bool raw_epilog = false);

  // From now on a command whose name is none of `words` is registered with
  // its name and help only (its parser is a placeholder(), which its builder
  // leaves empty): parsing these words can never reach it, and the command
  // list shows no more than name and help.
  void build_only_named(std::vector<std::string> words) { named_ = std::move(words); }

 private:
  friend class ArgumentParser;
  SubParsers(ArgumentParser& owner, Argument& action) : owner_(&owner), action_(&action) {}
  ArgumentParser* owner_;
  Argument* action_;
  std::optional<std::vector<std::string>> named_;
  // What add_parser answers for every command not built: one parser that
  // nothing reads.
  std::unique_ptr<ArgumentParser> placeholder_;
};

class ArgumentParser {
 public:
  struct Options {
    std::string prog;
    std::optional<std::string> description;
    std::optional<std::string> epilog;
    // RawDescriptionHelpFormatter: description and epilog printed as written.
    bool raw_description = false;
    // Columns the help is laid out for (argparse takes the terminal width
    // minus two; we never read the environment).
    int width = 78;
  };

  // What a parse ended with. `exited` is set for help, version and usage
  // errors; then `status`, `out` (standard output) and `err` hold the rest.
  struct Outcome {
    Namespace args;
    bool exited = false;
    int status = 0;
    std::string out;
    std::string err;
  };

  explicit ArgumentParser(Options options);
  ~ArgumentParser();
  ArgumentParser(const ArgumentParser&) = delete;
  ArgumentParser& operator=(const ArgumentParser&) = delete;

  // Adds -h/--help automatically (first), as argparse does.
  Argument& add_argument(std::vector<std::string> names);
  MutuallyExclusiveGroup& add_mutually_exclusive_group();
  // --version: prints `version` ("%(prog)s" is replaced by the program name).
  Argument& add_version(std::vector<std::string> names, std::string version);
  // `help` is shown beside the command list's {a,b} line, as argparse does.
  SubParsers& add_subparsers(const std::string& dest,
                             std::optional<std::string> help = std::nullopt);
  void set_defaults_func(ArgHandler func) { func_ = std::move(func); }

  Outcome parse_args(const std::vector<std::string>& words) const;

  std::string format_usage() const;
  std::string format_help() const;
  const std::string& prog() const { return options_.prog; }
  // A command registered by name and help only (see
  // SubParsers::build_only_named); its builder adds nothing to it.
  bool placeholder() const { return placeholder_; }

 private:
  friend class SubParsers;
  friend class HelpFormatter;
  friend class MutuallyExclusiveGroup;
  struct OptionTuple {
    const Argument* action;  // nullptr: unknown option
    std::string option_string;
    std::optional<std::string> explicit_arg;
  };
  struct Exit {
    int status;
    std::string out;
    std::string err;
  };

  Argument& register_argument(std::vector<std::string> names);
  // What a help or version action prints.
  std::string exit_text(const Argument& action) const;
  // Returns the extras (words not consumed) for the top-level report.
  std::vector<std::string> parse_known(const std::vector<std::string>& words, Namespace& ns) const;
  std::optional<OptionTuple> parse_optional(const std::string& word) const;
  std::vector<OptionTuple> option_tuples(const std::string& word) const;
  ArgValue convert(const Argument& action, const std::string& word) const;
  void check_choice(const Argument& action, const std::string& value) const;
  [[noreturn]] void error(const std::string& message) const;

  Options options_;
  std::vector<std::unique_ptr<Argument>> actions_;
  std::vector<std::unique_ptr<MutuallyExclusiveGroup>> groups_;
  std::unique_ptr<SubParsers> subparsers_;
  ArgHandler func_;
  bool placeholder_ = false;
};

// Parses a whole-string integer: optional sign and ASCII digits within 64
// bits (no blanks, underscores or other digit scripts).
std::optional<std::int64_t> parse_int_strict(const std::string& text);
// A plain decimal: optional sign, digits with an optional fraction.
std::optional<double> parse_float_strict(const std::string& text);

// Python textwrap.wrap(text, width) after argparse's whitespace collapsing.
std::vector<std::string> wrap_text(const std::string& text, int width);

}  // namespace korvane::support
