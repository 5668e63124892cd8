// Divisions, sections and paragraphs: the containers below a program.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/text.hpp"

namespace korvane::models {

namespace {

// The node's own metadata map when it has entries, else an empty object.
void write_metadata_form(support::JsonSink& sink, const ASTNode& node) {
  // Metadata that is not an object, such as null, is written as an empty object, so readers of the
  // form can rely on an object under "metadata".
  const Json& meta = node.metadata();
  if (meta.is_object() && !meta.empty()) {
    sink.tree(meta);
  } else {
    sink.begin_object();
    sink.end_object();
  }
}

}  // namespace

// --- CobolParagraph ------------------------------------------------------------

CobolParagraph::CobolParagraph(std::string paragraph_name, std::optional<SourceLocation> location)
    : ASTNode(support::interned<"Paragraph">(), location),
      paragraph_name(std::move(paragraph_name)),
      statements(_children_storage()) {}

CobolParagraph::~CobolParagraph() = default;

std::string CobolParagraph::class_name() const { return "CobolParagraph"; }

// For the implicit paragraph this is a present but empty text, not an absent value.
std::optional<std::string> CobolParagraph::section_name() const { return paragraph_name; }

void CobolParagraph::reserve_statements(std::size_t count) { reserve_children(count); }

// Adding the child is enough: `statements` refers to the children list itself, so a second push
// would list the statement twice.
void CobolParagraph::add_statement(NodePtr statement) { add_child(std::move(statement)); }

// The tree is built by the same writer as the streamed text, so the two forms cannot drift apart.
// The qualified call bypasses virtual dispatch and writes this class's form even for a derived
// object.
Json CobolParagraph::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { CobolParagraph::write_json(sink); });
}

void CobolParagraph::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_type", node_type);
  out.member("paragraph_name", paragraph_name);
  out.key("location");
  write_location(out, location);
  out.key("statements");
  out.begin_array();
  for (const auto& statement : statements) statement->write_json(out);
  out.end_array();
  out.key("metadata");
  write_metadata_form(out, *this);
  out.end_object();
}

// --- CobolSection ----------------------------------------------------------------

CobolSection::CobolSection(std::string section_name, std::optional<SourceLocation> location)
    : ASTNode(support::interned<"Section">(), location),
      own_section_name_(std::move(section_name)) {}

CobolSection::~CobolSection() = default;

std::string CobolSection::class_name() const { return "CobolSection"; }

// The paragraph is held twice, as a child for tree walks and in the typed list for lookups. The
// move comes last because add_child still needs the pointer.
void CobolSection::add_paragraph(std::shared_ptr<CobolParagraph> paragraph) {
  add_child(paragraph);
  paragraphs.push_back(std::move(paragraph));
}

void CobolSection::add_data_item(std::shared_ptr<CobolDataItem> data_item) {
  add_child(data_item);
  field_model.push_back(std::move(data_item));
}

// When several paragraphs share the name, the later ones can be reached only through `paragraphs`.
// An empty name finds the section's implicit paragraph, if it has one.
std::shared_ptr<CobolParagraph> CobolSection::get_paragraph_by_name(std::string_view name) const {
  for (const auto& paragraph : paragraphs) {
    if (paragraph && paragraph->paragraph_name == name) return paragraph;
  }
  return nullptr;
}

Json CobolSection::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { CobolSection::write_json(sink); });
}

void CobolSection::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_type", node_type);
  out.member("section_name", own_section_name_);
  out.key("location");
  write_location(out, location);
  out.key("paragraphs");
  out.begin_array();
  for (const auto& paragraph : paragraphs) paragraph->write_json(out);
  out.end_array();
  out.key("field_model");
  out.begin_array();
  for (const auto& item : field_model) item->write_json(out);
  out.end_array();
  out.key("metadata");
  write_metadata_form(out, *this);
  // RENAMES entries hang below the section as plain children.
  auto is_renames = [](const NodePtr& child) { return child->node_type == "RenamesItem"; };
  // A first pass decides whether the key appears at all; a section without RENAMES entries gets no
  // empty array.
  if (std::any_of(children().begin(), children().end(), is_renames)) {
    out.key("renames_items");
    out.begin_array();
    for (const auto& child : children()) {
      if (is_renames(child)) child->write_json(out);
    }
    out.end_array();
  }
  out.end_object();
}

// --- CobolDivision ------------------------------------------------------------------

CobolDivision::CobolDivision(std::string division_name, std::optional<SourceLocation> location)
    : ASTNode(support::interned<"Division">(), location),
      own_division_name_(std::move(division_name)) {
  // This uses the member, not the constructor's parameter, which has already been moved from at
  // this point.
  set_division_context(own_division_name_, std::nullopt);
}

CobolDivision::~CobolDivision() = default;

std::string CobolDivision::class_name() const { return "CobolDivision"; }

// A linear scan, since the registry is a vector that keeps insertion order. Unlike
// get_section_by_name, it does not fall back to paragraphs.
std::shared_ptr<CobolSection> CobolDivision::registered_section(std::string_view name) const {
  for (const auto& [key, section] : _sections) {
    if (key == name) return section;
  }
  return nullptr;
}

// Two paragraphs and no section give two nodes in the PROCEDURE DIVISION; once one section is
// registered, the result is that section alone and the division's own paragraphs are left out.
std::vector<NodePtr> CobolDivision::sections() const {
  std::vector<NodePtr> result;
  if (own_division_name_ == "PROCEDURE" && _sections.empty()) {
    result.assign(paragraphs.begin(), paragraphs.end());
    return result;
  }
  result.reserve(_sections.size());
  for (const auto& entry : _sections) result.push_back(entry.second);
  return result;
}

// Adding sections A, B and then another A leaves two registry entries, the new A still ahead of B,
// while the division keeps all three as children.
void CobolDivision::add_section(std::shared_ptr<CobolSection> section) {
  add_child(section);
  // The key must be taken before the section pointer is moved into the registry.
  std::string key = section->section_name().value_or("");
  for (auto& entry : _sections) {
    if (entry.first == key) {
      entry.second = std::move(section);
      return;
    }
  }
  _sections.emplace_back(std::move(key), std::move(section));
}

void CobolDivision::add_paragraph(std::shared_ptr<CobolParagraph> paragraph) {
  add_child(paragraph);
  paragraphs.push_back(std::move(paragraph));
}

// The item becomes a child of the section, not of the division, so the section has to be
// registered first.
void CobolDivision::add_data_item(std::shared_ptr<CobolDataItem> data_item) {
  if (!has_section("WORKING-STORAGE")) {
    add_section(korvane::make_node<CobolSection>("WORKING-STORAGE", SourceLocation(1, 1)));
  }
  if (auto section = registered_section("WORKING-STORAGE")) {
    section->add_data_item(std::move(data_item));
  }
}

void CobolDivision::add_statement(NodePtr statement) {
  if (paragraphs.empty()) {
    const std::optional<SourceLocation> at =
        statement && statement->location ? statement->location : SourceLocation(1, 1);
    add_paragraph(korvane::make_node<CobolParagraph>("", at));
  }
  paragraphs.back()->add_statement(std::move(statement));
}

// A null pointer fails both casts and is ignored too.
void CobolDivision::add_procedure(const NodePtr& procedure) {
  if (auto paragraph = std::dynamic_pointer_cast<CobolParagraph>(procedure)) {
    add_paragraph(std::move(paragraph));
  } else if (auto section = std::dynamic_pointer_cast<CobolSection>(procedure)) {
    add_section(std::move(section));
  }
}

// A registered section wins over a paragraph of the same name.
NodePtr CobolDivision::get_section_by_name(std::string_view name) const {
  if (auto section = registered_section(name)) return section;
  if (own_division_name_ == "PROCEDURE") {
    for (const auto& paragraph : paragraphs) {
      if (paragraph && paragraph->paragraph_name == name) return paragraph;
    }
  }
  return nullptr;
}

// Only registry keys count, so this can be false for a PROCEDURE DIVISION name that
// get_section_by_name resolves to a paragraph.
bool CobolDivision::has_section(std::string_view name) const {
  for (const auto& entry : _sections) {
    if (entry.first == name) return true;
  }
  return false;
}

Json CobolDivision::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { CobolDivision::write_json(sink); });
}

void CobolDivision::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_type", node_type);
  out.member("division_name", own_division_name_);
  out.key("location");
  write_location(out, location);
  // Section keys are unique: add_section replaces an entry of the same name.
  out.key("sections");
  out.begin_object();
  // This walks the registry rather than sections(), which could return paragraphs and so write
  // them here as well as below.
  for (const auto& [key, section] : _sections) {
    out.key(key);
    section->write_json(out);
  }
  out.end_object();
  out.key("paragraphs");
  out.begin_array();
  for (const auto& paragraph : paragraphs) paragraph->write_json(out);
  out.end_array();
  out.key("metadata");
  write_metadata_form(out, *this);
  out.end_object();
}

// --- procedure names -------------------------------------------------------------------

ProcedureNames::ProcedureNames(const CobolDivision& division) {
  auto add = [this](const std::shared_ptr<CobolParagraph>& paragraph) {
    // Implicit paragraphs are not indexed, as no reference can name them.
    if (!paragraph || paragraph->paragraph_name.empty()) return;
    paragraphs_[support::upper(paragraph->paragraph_name)].push_back(paragraph.get());
  };
  // Division-level paragraphs go in before those of the sections, which fixes the order in which
  // resolve() lists an ambiguous name.
  for (const auto& paragraph : division.paragraphs) add(paragraph);
  for (const auto& [name, section] : division._sections) {
    if (!section) continue;
    // Registry keys are case-sensitive, so "Init" and "INIT" can both be there; the first keeps
    // the upper-cased key. The paragraphs of both are indexed.
    sections_.try_emplace(support::upper(name), section.get());
    for (const auto& paragraph : section->paragraphs) add(paragraph);
  }
}

// The walk starts at the node itself, so a section yields itself. It stops at the division, so
// anything under a division-level paragraph yields null.
const CobolSection* ProcedureNames::section_of(const ASTNode* node) {
  for (; node != nullptr; node = node->parent()) {
    if (const auto* section = dynamic_cast<const CobolSection*>(node)) return section;
    if (dynamic_cast<const CobolDivision*>(node) != nullptr) return nullptr;
  }
  return nullptr;
}

std::vector<const ASTNode*> ProcedureNames::resolve(std::string_view written,
                                                    const ASTNode* reference) const {
  const std::vector<std::string> words = support::split_ws(support::upper(written));
  if (words.empty()) return {};
  std::string name = words.front();
  std::optional<std::string> qualifier;
  // Only exactly three words form a qualified name: " p  of s" gives name P and qualifier S. Any
  // other run of words is looked up as one name joined by single blanks.
  if (words.size() == 3 && (words[1] == "OF" || words[1] == "IN")) {
    qualifier = words[2];
  } else if (words.size() != 1) {
    name = support::join(words, " ");
  }

  // A qualified name can denote only a paragraph, so the section lookup is skipped and end()
  // stands for "no section" in the tests below.
  const auto section = qualifier ? sections_.end() : sections_.find(name);
  const auto found = paragraphs_.find(name);
  const std::size_t count = found == paragraphs_.end() ? 0 : found->second.size();
  if (section != sections_.end() && count == 0) return {section->second};
  if (count == 0) return {};
  const std::vector<const CobolParagraph*>& all = found->second;
  // A sole bearer of the name is returned without consulting the qualifier or the reference.
  if (count == 1 && section == sections_.end()) return {all.front()};

  // A section and paragraphs of one name: the section first, then the
  // paragraphs the name may still denote.
  std::vector<const ASTNode*> chosen;
  if (section != sections_.end()) chosen.push_back(section->second);
  // Zero or one, depending on whether a section was chosen; compared below to see if any paragraph
  // matched.
  const std::size_t candidates = chosen.size();
  const CobolSection* own = nullptr;
  if (qualifier) {
    const auto named = sections_.find(*qualifier);
    if (named != sections_.end()) own = named->second;
  } else {
    own = section_of(reference);
  }
  for (const CobolParagraph* paragraph : all) {
    if (own != nullptr && paragraph->parent() == own) chosen.push_back(paragraph);
  }
  // With P in S1 and S2, a reference inside S1 gives only the P of S1. A reference from S3, a null
  // reference or an unknown qualifier matches neither, so both are returned.
  if (chosen.size() == candidates) chosen.insert(chosen.end(), all.begin(), all.end());
  return chosen;
}

// Where a section and a paragraph share the name, this gives the section; for an ambiguous name it
// gives the first paragraph indexed. Callers that must consider every candidate need resolve().
const ASTNode* ProcedureNames::resolve_one(std::string_view written,
                                           const ASTNode* reference) const {
  const std::vector<const ASTNode*> found = resolve(written, reference);
  return found.empty() ? nullptr : found.front();
}

}  // namespace korvane::models
