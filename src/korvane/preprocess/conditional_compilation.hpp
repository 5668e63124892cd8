#pragma once

// Conditional compilation and compiler-option lines, applied to source text
// before it is normalised and lexed. Both keep every line number: a line
// that is dropped becomes an empty line.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::preprocess {

// Compilation symbols in first-definition order: name -> value text. A
// symbol given without a value holds "TRUE".
using Definitions = std::vector<std::pair<std::string, std::string>>;

// Applies the IBM Enterprise COBOL directives >>DEFINE, >>IF / >>ELSE /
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

}  // namespace korvane::preprocess
