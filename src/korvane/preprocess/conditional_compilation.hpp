#pragma once

// Conditional compilation and compiler-option lines, applied to source text
// before it is normalised and lexed. Both keep every line number: a line
// that is dropped becomes an empty line.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::preprocess {

// Compilation symbols in first-definition order: name -> value text. A
// symbol given without a value holds "TRUE".
using Definitions = std::vector<std::pair<std::string, std::string>>;

// Applies the conditional-compilation directives >>DEFINE, >>IF / >>ELIF / >>ELSE /
// >>END-IF and >>EVALUATE / >>WHEN [OTHER] / >>END-EVALUATE (nested freely)
// with `definitions` as the initial symbols. Directive lines and the lines
// of branches not taken become empty lines; other directives (>>SOURCE,
// >>CALLINTERFACE, ...) stay as written. What cannot be honoured (an
// unbalanced >>END-IF, a condition that cannot be evaluated, an unclosed
// >>IF) is appended to `warnings` as one text each, with its line number.
// `defined_at_end`, when given, receives the symbols in force after the
// last line (those of `definitions` and of the text's own >>DEFINEs).
std::string preprocess_conditional_compilation(std::string_view source,
                                               const Definitions& definitions,
                                               std::vector<std::string>* warnings = nullptr,
                                               Definitions* defined_at_end = nullptr);

// The same directives read one line at a time, their state carried from one
// text into the next: a copybook's >>DEFINE holds in the text after its COPY
// statement, and an >>IF may end in another file than the one it opens in.
// Warnings go to `warnings` (when given), as the function above words them.
class ConditionalCompiler {
 public:
  explicit ConditionalCompiler(const Definitions& definitions,
                               std::vector<std::string>* warnings = nullptr);
  ~ConditionalCompiler();
  ConditionalCompiler(const ConditionalCompiler&) = delete;
  ConditionalCompiler& operator=(const ConditionalCompiler&) = delete;

  // Reads one line (`line_no` its number in its text): true when it is
  // program text that stays, false for a directive line of this pass and
  // the lines of a branch not taken.
  bool feed(std::string_view line, std::size_t line_no);
  // Whether the lines read next are in a branch that is taken.
  bool active() const;
  // Warns of every >>IF and >>EVALUATE still open and closes them.
  void finish();
  // The symbols in force.
  const Definitions& symbols() const;
  // Where the warnings of the lines read next go (none when null).
  void set_warnings(std::vector<std::string>* warnings);
  // The copybook the lines read next come from (empty: the program), which
  // the warnings about those lines name beside their line numbers.
  void set_source(std::string copybook);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Empties the PROCESS and CBL compiler-option lines (the word first on the
// line, after an optional sequence number).
std::string strip_compiler_directives(std::string_view source);

// Blanks, in place, every line that holds a compiler directive: ">>" and a
// word as the first text of the line (>>SOURCE, >>CALLINTERFACE, a >>IF
// left unapplied, ...). The parser reads program text; a directive is an
// instruction to the compiler, and read as text it is a stray ">" that
// drops the statement after it. The listing directives TITLE, *CBL and
// *CONTROL on a line of their own go the same way. Line ends and every other
// byte stay.
void blank_directive_lines_in_place(std::string& text);
// The same, handing back the lines of the result as support::splitlines_view
// cuts them: the lines are cut first and only those that may hold a
// directive are read again.
std::vector<std::string_view> blank_directive_lines_and_split(std::string& text);

}  // namespace korvane::preprocess
