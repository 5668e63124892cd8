#pragma once

// The VALUE-clause reading and name splitting behind the value factory.
// Only the value_factory module's sources and its tests include this header.

#include "korvane/generators/data/value_factory.hpp"

namespace korvane::generators::data {

// What a VALUE text declares: a number as written, a literal's characters
// (quotes removed, doubled quotes read as one; X'..' decoded to its bytes),
// or a figurative constant's one character. `repeat` (ALL, or any
// figurative constant) fills the field with it.
struct DeclaredValue {
  std::string text;
  bool repeat = false;
  bool figurative = false;
  bool zero = false;    // ZERO, ZEROS, ZEROES
  bool number = false;  // an unquoted numeric literal
};
// None for a text that declares nothing usable (ALL before a word).
std::optional<DeclaredValue> _declared_value(std::string_view raw);

// A declared value in the field: ZERO is 0 on a numeric field and zeros
// across a text field; SPACES, QUOTES and ALL literals fill the field.
// Bytes a CSV cell cannot carry as text (LOW-VALUES, HIGH-VALUES, NULL,
// control bytes, a hexadecimal literal that is not UTF-8 text) come out as
// the COBOL hexadecimal literal of the field's bytes, X'0000' for
// LOW-VALUES on PIC X(2).
std::string render_declared_value(const FieldSpec& field_def, const DeclaredValue& value);

// Upper-cased pieces of a data name split at runs of '-' and '_'.
std::set<std::string> _name_tokens(std::string_view name);

}  // namespace korvane::generators::data
