// Behaviour of the argument parser, checked against the texts and statuses
// that Python's argparse gives for the same parser and words (layout for a
// width of 80 columns).

#include "korvane/support/argparse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/support/json.hpp"
#include "korvane/support/pyrepr.hpp"

namespace korvane::support {
namespace {

// Registration order matters here: the usage line, the help listing and the rendered fields in
// kCases all follow it, so moving or adding an argument changes many expected texts.
void add_run_options(ArgumentParser& r) {
  r.add_argument({"file"}).help("Input file");
  // Left out, this positional renders as None; it is shown in brackets in the usage, while a
  // missing file is reported as a required argument.
  r.add_argument({"extra"}).nargs(ArgNargs::Optional).help("Optional extra");
  // The help text spells out the default by hand, so it has to change together with default_value.
  // N replaces the name-derived placeholder in usage and help.
  r.add_argument({"--count"})
      .type(ArgType::Int)
      .default_value(std::int64_t{20})
      .metavar("N")
      .help("How many (default: 20)");
  // Without a metavar the placeholder comes from the option name, hence "--rate RATE". A value
  // such as -.5 is taken as a negative number and not as an option, giving rate=-0.5.
  r.add_argument({"--rate"}).type(ArgType::Float).default_value(0.0).help("A rate");
  // The usage joins the two members as "[--mode {fast,slow} | --legacy]". Giving both fails in
  // either order, and the error names the later one as not allowed with the earlier.
  auto& g = r.add_mutually_exclusive_group();
  // Naming the default explicitly still counts as using the option: "--mode fast --legacy" is
  // rejected just as "--legacy --mode slow" is, while leaving --mode out gives 'fast' and no
  // conflict.
  g.add_argument({"--mode"})
      .choices({"fast", "slow"})
      .default_value(std::string("fast"))
      .help("Mode");
  g.add_argument({"--legacy"}).action(ArgAction::StoreTrue).help("Legacy switch");
  // Each use adds one element, so "--tag x --tag=y" gives ['x', 'y'], and no use gives [] in the
  // rendering. A following word like -x looks like an option, so --tag then fails for want of an
  // argument.
  r.add_argument({"--tag"}).action(ArgAction::Append).metavar("T").help("Tag (repeatable)");
  // The long name comes first and gives the field its name, output; errors list both spellings in
  // this order, as "--output/-o". The short form also takes an attached value: -oOUT yields 'OUT'.
  // A lone "-" is an ordinary value.
  r.add_argument({"--output", "-o"}).metavar("FILE").help("Output");
  // This and the next two options share prefixes on purpose of the abbreviation cases: --verbo can
  // only be --verbose, --ver matches all three and is refused, and --verif matches the last two
  // and is refused.
  r.add_argument({"--verbose"}).action(ArgAction::StoreTrue).help("Verbose");
  // An exact name wins over a prefix match, so --verify is accepted although it also begins
  // --verify-all.
  r.add_argument({"--verify"}).action(ArgAction::StoreTrue).help("Verify");
  // Having no help text, this option is listed in the help as a bare name. Its field is
  // verify_all, with the hyphen turned into an underscore.
  r.add_argument({"--verify-all"}).action(ArgAction::StoreTrue);
  // The handler does nothing and no test calls it; its presence makes has_func() true, which
  // render() shows as " +func".
  r.set_defaults_func([](const Namespace&) {});
}

void add_show_options(ArgumentParser& s) {
  // The empty list as default makes "show" alone render names=[] and not None. Words after "--"
  // are collected here too, so "a b -- -c" gives ['a', 'b', '-c'].
  s.add_argument({"names"})
      .nargs(ArgNargs::ZeroOrMore)
      .default_value(std::vector<std::string>{})
      .help("Names");
  // The name is too long for the help column, so its help starts on the next line, and the usage
  // has to break around it. The text wraps over three lines, with "1-6" kept whole.
  s.add_argument({"--long-option-name-that-is-long"})
      .help(
          "A long option whose help text wraps around more than once because it keeps going and "
          "going, with hyphenated-words and 1-6 ranges");
  s.set_defaults_func([](const Namespace&) {});
}

// With `named`, only the commands named among those words are built.
std::unique_ptr<ArgumentParser> build_tool(const std::vector<std::string>* named = nullptr) {
  // The program name is fixed here so that the texts do not depend on the test binary's name;
  // commands extend it, as in "tool run: error: ...".
  ArgumentParser::Options o;
  o.prog = "tool";
  o.description =
      "A small tool that exercises the argument parser; its description is long enough to be "
      "wrapped at the width.";
  // The options are moved from, so o must not be read after this line.
  auto p = std::make_unique<ArgumentParser>(std::move(o));
  // The %(prog)s in the text is replaced by the program name, so --version prints "tool 1.2" and
  // ends with status 0.
  p->add_version({"--version"}, "%(prog)s 1.2");
  // The chosen command is stored in the field "command". Choosing none is not an error: empty
  // words give command=None and status 0.
  SubParsers& sub = p->add_subparsers("command");
  // This has to precede the add_parser calls, since their results are asked below whether they are
  // placeholders.
  if (named) sub.build_only_named(*named);
  // The examples close the command's help with their line breaks kept, unlike the tool's
  // description, which is rewrapped to the width.
  ArgumentParser& r = sub.add_parser(
      "run", "Run something", "Examples:\n  tool run a.txt\n  tool run a.txt --count 3", true);
  // A placeholder gets no options, but the command's name and short help are still registered.
  // That is why "-h" alone, which names no command, must list both run and show even when building
  // lazily.
  if (!r.placeholder()) add_run_options(r);
  ArgumentParser& s = sub.add_parser("show", "Show things");
  if (!s.placeholder()) add_show_options(s);
  return p;
}

// The fields as "name=repr, ..." (Python's rendering of the namespace).
std::string render(const Namespace& ns) {
  std::string out = "FIELDS ";
  bool first = true;
  // The order of fields() is itself under test: command comes first, then the command's arguments
  // as they were added.
  for (const auto& [name, value] : ns.fields()) {
    if (!first) out += ", ";
    first = false;
    out += name + "=";
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // The branches compare exact types, so a bool prints as True or False and can't fall
          // into the integer branch.
          if constexpr (std::is_same_v<T, std::monostate>) {
            out += "None";
          } else if constexpr (std::is_same_v<T, bool>) {
            out += v ? "True" : "False";
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            out += std::to_string(v);
          } else if constexpr (std::is_same_v<T, double>) {
            // The result must look like Python's repr: zero prints as 0.0, where plain stream
            // output would give 0.
            out += float_repr(v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            out += py_repr(v);
          } else {
            // This branch takes whatever type the ones above did not name, and relies on it being
            // a sequence of strings. A new kind of field value would need a branch of its own
            // above.
            out += "[";
            for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + py_repr(v[i]);
            out += "]";
          }
        },
        value);
  }
  // Only a command's parser sets a handler, so the suffix is absent when no command was given.
  if (ns.has_func()) out += " +func";
  return out + "\n";
}

// One command line and what it must produce. The words leave out the program name, and each case
// is run against both the full and the lazily built parser.
struct Case {
  std::vector<std::string> words;
  int status;
  // Holds one of two things: the text the parser printed if it ended the run itself (help or
  // version, empty on a usage error), or else the render() line of the parsed fields.
  std::string out;
  std::string err;
};

// Expected texts produced by Python 3.11's argparse with COLUMNS=80.
const Case kCases[] = {
    {{}, 0, "FIELDS command=None\n", ""},
    {{"-h"},
     0,
     "usage: tool [-h] [--version] {run,show} ...\n\nA small tool that exercises the argument "
     "parser; its description is long\nenough to be wrapped at the width.\n\npositional "
     "arguments:\n  {run,show}\n    run       Run something\n    show      Show "
     "things\n\noptions:\n  -h, --help  show this help message and exit\n  --version   show "
     "program's version number and exit\n",
     ""},
    {{"--version"}, 0, "tool 1.2\n", ""},
    {{"run", "-h"},
     0,
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\n\npositional arguments:\n  file                  Input file\n  extra   "
     "              Optional extra\n\noptions:\n  -h, --help            show this help message and "
     "exit\n  --count N             How many (default: 20)\n  --rate RATE           A rate\n  "
     "--mode {fast,slow}    Mode\n  --legacy              Legacy switch\n  --tag T               "
     "Tag (repeatable)\n  --output FILE, -o FILE\n                        Output\n  --verbose      "
     "       Verbose\n  --verify              Verify\n  --verify-all\n\nExamples:\n  tool run "
     "a.txt\n  tool run a.txt --count 3\n",
     ""},
    {{"show", "-h"},
     0,
     "usage: tool show [-h]\n                 [--long-option-name-that-is-long "
     "LONG_OPTION_NAME_THAT_IS_LONG]\n                 [names ...]\n\npositional arguments:\n  "
     "names                 Names\n\noptions:\n  -h, --help            show this help message and "
     "exit\n  --long-option-name-that-is-long LONG_OPTION_NAME_THAT_IS_LONG\n                      "
     "  A long option whose help text wraps around more than\n                        once because "
     "it keeps going and going, with\n                        hyphenated-words and 1-6 ranges\n",
     ""},
    {{"run", "a"},
     0,
     "FIELDS command='run', file='a', extra=None, count=20, rate=0.0, mode='fast', legacy=False, "
     "tag=[], output=None, verbose=False, verify=False, verify_all=False +func\n",
     ""},
    {{"run", "a", "b", "--count", "-5", "--rate=2.5", "--tag", "x", "--tag=y", "-oOUT", "--verbo",
      "--legacy"},
     0,
     "FIELDS command='run', file='a', extra='b', count=-5, rate=2.5, mode='fast', legacy=True, "
     "tag=['x', 'y'], output='OUT', verbose=True, verify=False, verify_all=False +func\n",
     ""},
    {{"run", "a", "--co=7", "--mode", "slow", "--output", "-", "--verify"},
     0,
     "FIELDS command='run', file='a', extra=None, count=7, rate=0.0, mode='slow', legacy=False, "
     "tag=[], output='-', verbose=False, verify=True, verify_all=False +func\n",
     ""},
    {{"run", "a", "--ver"},
     2,
     "",
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\ntool run: error: ambiguous option: --ver could match --verbose, "
     "--verify, --verify-all\n"},
    {{"run", "a", "--verif"},
     2,
     "",
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\ntool run: error: ambiguous option: --verif could match --verify, "
     "--verify-all\n"},
    {{"run", "a", "--mode", "fast", "--legacy"},
     2,
     "",
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\ntool run: error: argument --legacy: not allowed with argument "
     "--mode\n"},
    {{"run", "a", "--legacy", "--mode", "slow"},
     2,
     "",
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\ntool run: error: argument --mode: not allowed with argument "
     "--legacy\n"},
    {{"run", "a", "--mode", "x"},
     2,
     "",
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\ntool run: error: argument --mode: invalid choice: 'x' (choose from "
     "'fast', 'slow')\n"},
    {{"run", "a", "--count", "five"},
     2,
     "",
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\ntool run: error: argument --count: invalid int value: 'five'\n"},
    {{"run"},
     2,
     "",
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\ntool run: error: the following arguments are required: file\n"},
    {{"run", "--count", "x", "-h"},
     2,
     "",
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\ntool run: error: argument --count: invalid int value: 'x'\n"},
    {{"run", "-h", "--count", "x"},
     0,
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\n\npositional arguments:\n  file                  Input file\n  extra   "
     "              Optional extra\n\noptions:\n  -h, --help            show this help message and "
     "exit\n  --count N             How many (default: 20)\n  --rate RATE           A rate\n  "
     "--mode {fast,slow}    Mode\n  --legacy              Legacy switch\n  --tag T               "
     "Tag (repeatable)\n  --output FILE, -o FILE\n                        Output\n  --verbose      "
     "       Verbose\n  --verify              Verify\n  --verify-all\n\nExamples:\n  tool run "
     "a.txt\n  tool run a.txt --count 3\n",
     ""},
    {{"run", "a", "--bogus", "c", "d"},
     2,
     "",
     "usage: tool [-h] [--version] {run,show} ...\ntool: error: unrecognized arguments: --bogus c "
     "d\n"},
    {{"nope"},
     2,
     "",
     "usage: tool [-h] [--version] {run,show} ...\ntool: error: argument command: invalid choice: "
     "'nope' (choose from 'run', 'show')\n"},
    {{"show"},
     0,
     "FIELDS command='show', names=[], long_option_name_that_is_long=None +func\n",
     ""},
    {{"show", "a", "b", "--", "-c"},
     0,
     "FIELDS command='show', names=['a', 'b', '-c'], long_option_name_that_is_long=None +func\n",
     ""},
    {{"run", "a", "--output"},
     2,
     "",
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\ntool run: error: argument --output/-o: expected one argument\n"},
    {{"run", "a", "--verbose=1"},
     2,
     "",
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\ntool run: error: argument --verbose: ignored explicit argument '1'\n"},
    {{"run", "a", "-o"},
     2,
     "",
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\ntool run: error: argument --output/-o: expected one argument\n"},
    {{"run", "a", "--rate", "-.5"},
     0,
     "FIELDS command='run', file='a', extra=None, count=20, rate=-0.5, mode='fast', legacy=False, "
     "tag=[], output=None, verbose=False, verify=False, verify_all=False +func\n",
     ""},
    {{"run", "a", "--tag", "-x"},
     2,
     "",
     "usage: tool run [-h] [--count N] [--rate RATE] [--mode {fast,slow} | --legacy]\n             "
     "   [--tag T] [--output FILE] [--verbose] [--verify]\n                [--verify-all]\n        "
     "        file [extra]\ntool run: error: argument --tag: expected one argument\n"},
    {{"--bogus"},
     2,
     "",
     "usage: tool [-h] [--version] {run,show} ...\ntool: error: unrecognized arguments: --bogus\n"},
    {{"run", "a", "--count", "9223372036854775807"},
     0,
     "FIELDS command='run', file='a', extra=None, count=9223372036854775807, rate=0.0, "
     "mode='fast', legacy=False, tag=[], output=None, verbose=False, verify=False, "
     "verify_all=False +func\n",
     ""},
    {{"run", "a", "--count", "-9223372036854775808"},
     0,
     "FIELDS command='run', file='a', extra=None, count=-9223372036854775808, rate=0.0, "
     "mode='fast', legacy=False, tag=[], output=None, verbose=False, verify=False, "
     "verify_all=False +func\n",
     ""},
};

TEST(ArgumentParser, BehavesLikePythonArgparse) {
  for (const Case& c : kCases) {
    std::string joined;
    // Brackets mark where each word starts and ends, so an empty word or one with spaces can be
    // told apart in a failure message.
    for (const auto& w : c.words) joined += "[" + w + "]";
    SCOPED_TRACE("words: " + joined);
    // Building only the commands the words name changes nothing.
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(lazy ? "only named commands built" : "every command built");
      auto parser = build_tool(lazy ? &c.words : nullptr);
      // Words are handled from left to right: "run -h --count x" stops at the help with status 0,
      // while "run --count x -h" fails on x with status 2.
      auto outcome = parser->parse_args(c.words);
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.err, c.err);
      // Fields are rendered only when the parser did not end the run; after help, version or an
      // error the printed text is compared instead.
      if (outcome.exited) {
        EXPECT_EQ(outcome.out, c.out);
      } else {
        EXPECT_EQ(render(outcome.args), c.out);
      }
    }
  }
}

TEST(ArgumentParser, CommandWithoutAnOptionHasNoFieldForIt) {
  auto parser = build_tool();
  auto outcome = parser->parse_args({"show", "x"});
  // Stops the test here on failure, since the checks below read the parsed fields.
  ASSERT_FALSE(outcome.exited);
  EXPECT_FALSE(outcome.args.has("count"));
  // The fallback 7 must come back, not the 20 that run declares for its own --count.
  EXPECT_EQ(outcome.args.integer_or("count", 7), 7);
  EXPECT_EQ(outcome.args.list("names"), std::vector<std::string>{"x"});
}

TEST(ArgumentParser, RepeatableDefaultsAreNotShared) {
  // Both parses must go through this one parser; a fresh one for each would hide a default list
  // altered by the first.
  auto parser = build_tool();
  auto first = parser->parse_args({"run", "a", "--tag", "x"});
  auto second = parser->parse_args({"run", "a"});
  EXPECT_EQ(first.args.list("tag"), std::vector<std::string>{"x"});
  // If --tag appended to the stored default itself, the "x" from the first parse would show up
  // here.
  EXPECT_TRUE(second.args.list("tag").empty());
}

// Integers are sign and ASCII digits within 64 bits; floats plain decimals.
// Forms Python's int()/float() also take are usage errors here.
TEST(ArgumentParser, NumbersAreStrict) {
  // The two longest entries lie one past either end of the 64-bit range; the end values themselves
  // are accepted in kCases. The empty string counts as a given but invalid value, not as a missing
  // argument.
  const char* bad_ints[] = {"five",
                            "1_000",
                            "\xd9\xa3",
                            " 5",
                            "5 ",
                            "+",
                            "",
                            "9223372036854775808",
                            "-9223372036854775809",
                            "0x10",
                            "1.0"};
  for (const char* text : bad_ints) {
    SCOPED_TRACE(text);
    // The parser is a temporary destroyed at the end of this statement, so the outcome must not
    // depend on it afterwards.
    auto outcome = build_tool()->parse_args({"run", "a", "--count", text});
    EXPECT_EQ(outcome.status, 2);
    // The usage text comes before the message, hence a search and not a comparison. The closing
    // newline makes sure that nothing follows the quoted value.
    EXPECT_NE(outcome.err.find(
                  "tool run: error: argument --count: invalid int value: " + py_repr(text) + "\n"),
              std::string::npos)
        << outcome.err;
  }
  const char* bad_floats[] = {"1e5", "nan", "inf", "1_0.5", "--1", "."};
  for (const char* text : bad_floats) {
    SCOPED_TRACE(text);
    // The value is attached with "=" so that "--1" reaches the number check and is not taken for
    // an option.
    auto outcome = build_tool()->parse_args({"run", "a", "--rate=" + std::string(text)});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("invalid float value: " + py_repr(text)), std::string::npos);
  }
  // Leading zeros are plain decimal digits here, not a sign of octal.
  EXPECT_EQ(parse_int_strict("-0042"), -42);
  EXPECT_EQ(parse_int_strict("+7"), 7);
  // Digits on one side of the point are enough, while the lone "." above is refused. Both expected
  // values are exact in binary, so comparing with == is sound.
  EXPECT_EQ(parse_float_strict("3."), 3.0);
  EXPECT_EQ(parse_float_strict("-.25"), -0.25);
}

// In the first check the line up to "pretty-" is 52 characters long; adding "printed" would make
// 59, over the width of 54, so the word is split after its hyphen.
TEST(ArgumentParser, WrapsLikeTextwrap) {
  // Hyphenated words may break after the hyphen; digits around a hyphen and
  // leading double dashes never do.
  EXPECT_EQ(wrap_text("Output compact (single-line) JSON instead of pretty-printed", 54),
            (std::vector<std::string>{"Output compact (single-line) JSON instead of pretty-",
                                      "printed"}));
  // "columns 1-" would fill exactly 10 columns, so this fails if a break after the hyphen in "1-6"
  // is ever allowed.
  EXPECT_EQ(wrap_text("columns 1-6 are stripped", 10),
            (std::vector<std::string>{"columns", "1-6 are", "stripped"}));
  // A word longer than the width is cut into pieces of full width: 16 letters give 5, 5, 5 and 1.
  EXPECT_EQ(wrap_text("abcdefghijklmnop", 5),
            (std::vector<std::string>{"abcde", "fghij", "klmno", "p"}));
  // Runs of blanks, tabs and newlines shrink to one space, and those at either end disappear.
  EXPECT_EQ(wrap_text("  spaced \n\t out  ", 40), (std::vector<std::string>{"spaced out"}));
}

}  // namespace
}  // namespace korvane::support
