// Divisions, sections and paragraphs: the containers below a program.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"

namespace korvane::models {

namespace {

// The node's own metadata map when it has entries, else an empty object.
Json metadata_form(const ASTNode& node) {
  const Json& meta = node.metadata();
  if (meta.is_object() && !meta.empty()) return meta;
  return Json::object();
}

Json location_form(const ASTNode& node) {
  return node.location ? node.location->to_dict() : Json(nullptr);
}

}  // namespace

// --- CobolParagraph ------------------------------------------------------------

CobolParagraph::CobolParagraph(std::string paragraph_name, std::optional<SourceLocation> location)
    : ASTNode("Paragraph", location),
      paragraph_name(std::move(paragraph_name)),
      own_section_name_(this->paragraph_name) {}

CobolParagraph::~CobolParagraph() = default;

std::string CobolParagraph::class_name() const { return "CobolParagraph"; }

std::optional<std::string> CobolParagraph::section_name() const { return own_section_name_; }

void CobolParagraph::add_statement(NodePtr statement) {
  add_child(statement);
  statements.push_back(std::move(statement));
}

Json CobolParagraph::to_dict() const {
  Json form = Json::object();
  form["node_type"] = node_type;
  form["paragraph_name"] = paragraph_name;
  form["location"] = location_form(*this);
  Json list = Json::array();
  for (const auto& statement : statements) list.push_back(statement->to_dict());
  form["statements"] = std::move(list);
  form["metadata"] = metadata_form(*this);
  return form;
}

// --- CobolSection ----------------------------------------------------------------

CobolSection::CobolSection(std::string section_name, std::optional<SourceLocation> location)
    : ASTNode("Section", location), own_section_name_(std::move(section_name)) {}

CobolSection::~CobolSection() = default;

std::string CobolSection::class_name() const { return "CobolSection"; }

void CobolSection::add_paragraph(std::shared_ptr<CobolParagraph> paragraph) {
  add_child(paragraph);
  paragraphs.push_back(std::move(paragraph));
}

void CobolSection::add_data_item(std::shared_ptr<CobolDataItem> data_item) {
  add_child(data_item);
  field_model.push_back(std::move(data_item));
}

std::shared_ptr<CobolParagraph> CobolSection::get_paragraph_by_name(std::string_view name) const {
  for (const auto& paragraph : paragraphs) {
    if (paragraph && paragraph->paragraph_name == name) return paragraph;
  }
  return nullptr;
}

Json CobolSection::to_dict() const {
  Json form = Json::object();
  form["node_type"] = node_type;
  form["section_name"] = own_section_name_;
  form["location"] = location_form(*this);
  Json paragraph_forms = Json::array();
  for (const auto& paragraph : paragraphs) paragraph_forms.push_back(paragraph->to_dict());
  form["paragraphs"] = std::move(paragraph_forms);
  Json item_forms = Json::array();
  for (const auto& item : field_model) item_forms.push_back(item->to_dict());
  form["field_model"] = std::move(item_forms);
  form["metadata"] = metadata_form(*this);
  // RENAMES entries hang below the section as plain children.
  Json renames = Json::array();
  for (const auto& child : children()) {
    if (child->node_type == "RenamesItem") renames.push_back(child->to_dict());
  }
  if (!renames.empty()) form["renames_items"] = std::move(renames);
  return form;
}

// --- CobolDivision ------------------------------------------------------------------

CobolDivision::CobolDivision(std::string division_name, std::optional<SourceLocation> location)
    : ASTNode("Division", location), own_division_name_(std::move(division_name)) {
  set_division_context(own_division_name_, std::nullopt);
}

CobolDivision::~CobolDivision() = default;

std::string CobolDivision::class_name() const { return "CobolDivision"; }

std::shared_ptr<CobolSection> CobolDivision::registered_section(std::string_view name) const {
  for (const auto& [key, section] : _sections) {
    if (key == name) return section;
  }
  return nullptr;
}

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

void CobolDivision::add_section(std::shared_ptr<CobolSection> section) {
  add_child(section);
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

void CobolDivision::add_data_item(std::shared_ptr<CobolDataItem> data_item) {
  if (!has_section("WORKING-STORAGE")) {
    add_section(std::make_shared<CobolSection>("WORKING-STORAGE", SourceLocation(1, 1)));
  }
  if (auto section = registered_section("WORKING-STORAGE")) {
    section->add_data_item(std::move(data_item));
  }
}

void CobolDivision::add_statement(NodePtr statement) {
  if (paragraphs.empty()) {
    add_paragraph(std::make_shared<CobolParagraph>("MAIN", SourceLocation(1, 1)));
  }
  paragraphs.back()->add_statement(std::move(statement));
}

void CobolDivision::add_procedure(const NodePtr& procedure) {
  if (auto paragraph = std::dynamic_pointer_cast<CobolParagraph>(procedure)) {
    add_paragraph(std::move(paragraph));
  } else if (auto section = std::dynamic_pointer_cast<CobolSection>(procedure)) {
    add_section(std::move(section));
  }
}

NodePtr CobolDivision::get_section_by_name(std::string_view name) const {
  if (auto section = registered_section(name)) return section;
  if (own_division_name_ == "PROCEDURE") {
    for (const auto& paragraph : paragraphs) {
      if (paragraph && paragraph->paragraph_name == name) return paragraph;
    }
  }
  return nullptr;
}

bool CobolDivision::has_section(std::string_view name) const {
  for (const auto& entry : _sections) {
    if (entry.first == name) return true;
  }
  return false;
}

Json CobolDivision::to_dict() const {
  Json form = Json::object();
  form["node_type"] = node_type;
  form["division_name"] = own_division_name_;
  form["location"] = location_form(*this);
  Json section_forms = Json::object();
  for (const auto& [key, section] : _sections) section_forms[key] = section->to_dict();
  form["sections"] = std::move(section_forms);
  Json paragraph_forms = Json::array();
  for (const auto& paragraph : paragraphs) paragraph_forms.push_back(paragraph->to_dict());
  form["paragraphs"] = std::move(paragraph_forms);
  form["metadata"] = metadata_form(*this);
  return form;
}

}  // namespace korvane::models
