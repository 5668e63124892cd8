/*
 * Records the parts of ALLOCATE and FREE statements and writes them as JSON after the base
 * members. A setter that takes a text keeps it in its own field and also hands it to the base as
 * an operand, so assigning the field directly would leave the operands without it.
 */
#include "korvane/models/statements/heap_nodes.hpp"

#include <utility>

namespace korvane::models::statements {

// --- AllocateStatement ---------------------------------------------------------

AllocateStatement::AllocateStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"ALLOCATE">(), std::move(location)) {}

AllocateStatement::~AllocateStatement() = default;

std::string AllocateStatement::class_name() const { return "AllocateStatement"; }

void AllocateStatement::set_size_expr(const std::string& text) {
  size_expr = text;
  // An empty text is still stored, so the field counts as set, but it does not become an operand.
  if (!text.empty()) _add_unique_operand(text);
}

void AllocateStatement::set_data_item(const std::string& text) {
  data_item = text;
  if (!text.empty()) _add_unique_operand(text);
}

void AllocateStatement::set_initialized(bool value) { initialized = value; }

void AllocateStatement::set_returning_target(const std::string& text) {
  returning_target = text;
  if (!text.empty()) _add_unique_operand(text);
}

void AllocateStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("size_expr", size_expr);
  out.member("data_item", data_item);
  out.member("initialized", initialized);
  out.member("returning_target", returning_target);
}

// --- FreeStatement -------------------------------------------------------------

FreeStatement::FreeStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"FREE">(), std::move(location)) {}

FreeStatement::~FreeStatement() = default;

std::string FreeStatement::class_name() const { return "FreeStatement"; }

void FreeStatement::add_pointer_name(const std::string& name) {
  // An empty or repeated name is kept here too, while the operand call below is skipped for an
  // empty one.
  pointer_names.push_back(name);
  if (!name.empty()) _add_unique_operand(name);
}

void FreeStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("pointer_names", pointer_names);
}

}  // namespace korvane::models::statements
