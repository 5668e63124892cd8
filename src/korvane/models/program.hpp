#pragma once

// The program skeleton: a program with its divisions and nested programs,
// divisions with their sections and paragraphs, sections holding paragraphs
// or data items, paragraphs holding statements, and FD/SD entries. Besides
// the containers, the program answers whole-program queries (statement
// inventory, procedures, data items, embedded blocks, IMS, Language
// Environment), its statistics, a structural check and its JSON form.
//
// Names are stored as the parsers give them and compared exactly, letter case
// included; a caller that takes a name from a user upper-cases it first.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::analysis {
// Filled in by the dead-code analysis, which builds on this module.
class DeadCodeReport;
}  // namespace korvane::analysis

namespace korvane::models {

class CobolDataItem;

using statements::CobolStatement;
using statements::SerializationConfig;
using StatementPtr = std::shared_ptr<CobolStatement>;

// A paragraph holds its statements in source order. It answers its own name
// as its section, so everything below it reports the paragraph, not the
// enclosing section.
//
// Statements that stand before the first paragraph header (of the
// division, or of a section) form the implicit paragraph: a paragraph whose
// name is the empty text. is_implicit() is the one test for it.
class CobolParagraph : public ASTNode {
 public:
  CobolParagraph(std::string paragraph_name, std::optional<SourceLocation> location);
  ~CobolParagraph() override;

  std::string class_name() const override;
  std::optional<std::string> section_name() const override;

  void add_statement(NodePtr statement);
  // Room for `count` more statements (and children), to be added in turn.
  void reserve_statements(std::size_t count);
  // True for the implicit paragraph, which no header names.
  bool is_implicit() const { return paragraph_name.empty(); }
  // {"node_type", "paragraph_name", "location", "statements", "metadata"}
  Json to_dict() const override;
  void write_json(support::JsonSink& out) const override;

  std::string paragraph_name;
  // Statement nodes, or any node with a form that stands among them. They
  // are the paragraph's children, held once: this is the children list.
  const NodeList& statements;
  // Positions in `statements` of the statements a period closes, ascending
  // (NEXT SENTENCE goes on after the next of them). The parser records
  // them; when empty, as in a model built by hand, each statement counts as
  // a sentence of its own. Not part of the serialised form.
  std::vector<std::size_t> sentence_ends;

 protected:
  // A paragraph stands for its own name as the section context of what it holds.
  std::optional<std::string> _own_section_name() const override { return paragraph_name; }
};

// A PROCEDURE DIVISION section holds paragraphs; a DATA DIVISION section
// holds data items, with its level-66 RENAMES entries as plain children.
class CobolSection : public ASTNode {
 public:
  CobolSection(std::string section_name, std::optional<SourceLocation> location);
  ~CobolSection() override;

  std::string class_name() const override;

  void add_paragraph(std::shared_ptr<CobolParagraph> paragraph);
  void add_data_item(std::shared_ptr<CobolDataItem> data_item);
  // First paragraph of exactly that name, or null.
  std::shared_ptr<CobolParagraph> get_paragraph_by_name(std::string_view name) const;
  // {"node_type", "section_name", "location", "paragraphs", "field_model",
  // "metadata"} and "renames_items" last, only when there are any.
  Json to_dict() const override;
  void write_json(support::JsonSink& out) const override;

  std::vector<std::shared_ptr<CobolParagraph>> paragraphs;
  std::vector<std::shared_ptr<CobolDataItem>> field_model;

 protected:
  std::optional<std::string> _own_section_name() const override { return own_section_name_; }

 private:
  std::string own_section_name_;
};

// A paragraph or a section: the element type of the procedure queries.
using CobolProcedure = ASTNode;
using ProcedurePtr = std::shared_ptr<ASTNode>;

// One SAME clause of the I-O-CONTROL paragraph: the files it names, as
// written, and which storage they share.
struct SameAreaClause {
  enum class Kind { Area, RecordArea, SortArea, SortMergeArea };
  Kind kind = Kind::Area;
  std::vector<std::string> files;
  // SAME AREA shares all the files' storage, their record areas included;
  // SAME RECORD AREA shares the record area only. The sort forms share
  // storage used while sorting, never a record area the program sees.
  bool shares_record_area() const { return kind == Kind::Area || kind == Kind::RecordArea; }
  bool operator==(const SameAreaClause&) const = default;
};

// One division. It keeps its sections in a registry by name and, apart from
// them, the paragraphs that belong to the division itself. Only the exact
// name "PROCEDURE" lets a division-level paragraph stand in for a section.
class CobolDivision : public ASTNode {
 public:
  using SectionEntry = std::pair<std::string, std::shared_ptr<CobolSection>>;

  CobolDivision(std::string division_name, std::optional<SourceLocation> location);
  ~CobolDivision() override;

  std::string class_name() const override;
  std::optional<std::string> division_name() const override { return own_division_name_; }

  // The registered sections in registry order; for a PROCEDURE DIVISION
  // without sections, its own paragraphs instead.
  std::vector<NodePtr> sections() const;

  // A key already present keeps its place and maps to the new section; the
  // earlier one stays a child but is no longer reached by name.
  void add_section(std::shared_ptr<CobolSection> section);
  void add_paragraph(std::shared_ptr<CobolParagraph> paragraph);
  // Into the section "WORKING-STORAGE", created at line 1, column 1 on first use.
  void add_data_item(std::shared_ptr<CobolDataItem> data_item);
  // Into the last division-level paragraph; the implicit paragraph is
  // created, at the statement's location, when there is none.
  void add_statement(NodePtr statement);
  // A paragraph or a section; anything else is ignored.
  void add_procedure(const NodePtr& procedure);
  // The section of that name; in the PROCEDURE DIVISION, else the first
  // division-level paragraph of that name; else null.
  NodePtr get_section_by_name(std::string_view name) const;
  bool has_section(std::string_view name) const;
  // {"node_type", "division_name", "location", "sections", "paragraphs", "metadata"}
  Json to_dict() const override;
  void write_json(support::JsonSink& out) const override;

  // Section registry in insertion order (read directly by analyses).
  std::vector<SectionEntry> _sections;
  std::vector<std::shared_ptr<CobolParagraph>> paragraphs;
  // The data name of a PROCEDURE DIVISION header's RETURNING phrase: the
  // item that holds the program's result. Not serialised.
  std::optional<std::string> returning_item;
  // How the program receives each name of its PROCEDURE DIVISION USING
  // list, in that list's order: "REFERENCE" or "VALUE". Not serialised.
  std::vector<std::string> using_modes;
  // An ENVIRONMENT DIVISION whose SOURCE-COMPUTER says WITH DEBUGGING MODE:
  // the program's USE FOR DEBUGGING sections are compiled. Not serialised.
  bool debugging_mode = false;
  // The SAME clauses of an ENVIRONMENT DIVISION's I-O-CONTROL paragraph, in
  // source order. Not serialised.
  std::vector<SameAreaClause> same_areas;

 protected:
  std::optional<std::string> _own_division_name() const override { return own_division_name_; }

 private:
  std::shared_ptr<CobolSection> registered_section(std::string_view name) const;

  std::string own_division_name_;
};

// Resolves the procedure names that PERFORM, GO TO, ALTER, SORT, MERGE and
// the other transfers write, the one place that knows the rule: "P OF S" /
// "P IN S" is paragraph P of section S; a name only one procedure bears is
// that procedure; else the paragraph of that name in the section that holds
// the reference; else (an ambiguous reference) every paragraph of that
// name, in source order. A section of the name comes first, before the
// paragraphs that bear it too. Names compare in upper case. Built once per division (linear in its
// procedures); the division must outlive it.
class ProcedureNames {
 public:
  explicit ProcedureNames(const CobolDivision& division);

  // `reference` is the node that writes the name (a statement, or any node
  // inside the paragraph or section that holds it); null for none. Each
  // result is a CobolSection or a CobolParagraph; empty when no procedure
  // bears the name.
  std::vector<const ASTNode*> resolve(std::string_view written, const ASTNode* reference) const;
  // The first of resolve(), or null.
  const ASTNode* resolve_one(std::string_view written, const ASTNode* reference) const;
  // The PROCEDURE DIVISION section that holds `node`, or null.
  static const CobolSection* section_of(const ASTNode* node);

 private:
  std::unordered_map<std::string, const CobolSection*> sections_;
  std::unordered_map<std::string, std::vector<const CobolParagraph*>> paragraphs_;
};

// One FD or SD entry of the FILE SECTION with its clause values. Its records
// are listed in data_records but not adopted as children.
class CobolFileDescription : public ASTNode {
 public:
  // LINAGE values are a count or a data name.
  using LinageValue = std::variant<std::int64_t, std::string>;

  CobolFileDescription(std::string file_name, std::optional<SourceLocation> location,
                       std::string record_type = "FD");
  ~CobolFileDescription() override;

  std::string class_name() const override;

  // A minimum and a maximum together set the variable form; otherwise the
  // fixed count is set (null included). The unit is set either way.
  void set_block_contains(std::optional<std::int64_t> count = std::nullopt,
                          std::optional<std::int64_t> min_count = std::nullopt,
                          std::optional<std::int64_t> max_count = std::nullopt,
                          std::optional<std::string> unit = std::nullopt);
  void set_record_contains(std::optional<std::int64_t> count = std::nullopt,
                           std::optional<std::int64_t> min_count = std::nullopt,
                           std::optional<std::int64_t> max_count = std::nullopt,
                           std::optional<std::string> depending_on = std::nullopt);
  void set_label_records(std::string value);
  void set_linage(std::optional<LinageValue> value,
                  std::optional<LinageValue> footing = std::nullopt,
                  std::optional<LinageValue> top = std::nullopt,
                  std::optional<LinageValue> bottom = std::nullopt);
  void set_code_set(std::string code_set,
                    std::optional<std::string> for_alphanumeric = std::nullopt,
                    std::optional<std::string> for_national = std::nullopt);
  // Stored upper-cased.
  void set_recording_mode(std::string_view mode);
  void set_external(bool is_external = true);
  void set_global(bool is_global = true);
  Json to_dict() const override;
  void write_json(support::JsonSink& out) const override;

  std::string file_name;
  std::string record_type;
  std::vector<NodePtr> data_records;
  std::optional<std::int64_t> block_contains;
  std::optional<std::int64_t> block_contains_min;
  std::optional<std::int64_t> block_contains_max;
  std::optional<std::string> block_contains_unit;
  std::optional<std::int64_t> record_contains;
  std::optional<std::int64_t> record_contains_min;
  std::optional<std::int64_t> record_contains_max;
  std::optional<std::string> record_varying_depending_on;
  std::optional<std::string> label_records;
  // Written unchanged; the DATA DIVISION driver chooses their shape.
  std::vector<Json> value_of;
  std::vector<std::string> data_record_names;
  std::optional<LinageValue> linage_value;
  std::optional<LinageValue> linage_footing;
  std::optional<LinageValue> linage_top;
  std::optional<LinageValue> linage_bottom;
  std::optional<std::string> code_set;
  std::optional<std::string> code_set_for_alphanumeric;
  std::optional<std::string> code_set_for_national;
  std::optional<std::string> recording_mode;
  bool is_external = false;
  bool is_global = false;
  std::vector<std::string> report_names;
};

class CobolProgram;

// What a program node stands for. A class definition is read as a program
// whose FACTORY and OBJECT paragraphs are programs contained in it, each
// method a program contained in its FACTORY or OBJECT; the data of a
// FACTORY or OBJECT is GLOBAL to its methods.
enum class ProgramUnit { PROGRAM, CLASS, FACTORY, OBJECT, METHOD };

// The dead-code analysis sits above this module; it registers its entry here
// so that find_unreached can reach it without a link upwards.
using UnreachedAnalysis =
    std::function<std::shared_ptr<analysis::DeadCodeReport>(const CobolProgram&)>;

// The root of one program unit.
class CobolProgram : public ASTNode {
 public:
  using DivisionEntry = std::pair<std::string, std::shared_ptr<CobolDivision>>;

  CobolProgram(std::string program_name, std::optional<SourceLocation> location);
  ~CobolProgram() override;

  std::string class_name() const override;

  // --- container ------------------------------------------------------------------
  // The divisions in the order each name was first added.
  std::vector<std::shared_ptr<CobolDivision>> divisions() const;
  std::shared_ptr<CobolDivision> identification_division() const;
  std::shared_ptr<CobolDivision> environment_division() const;
  std::shared_ptr<CobolDivision> data_division() const;
  std::shared_ptr<CobolDivision> procedure_division() const;
  // Stored under its division_name; a name already present keeps its place
  // and maps to the new division. Clears the statement inventory.
  void add_division(std::shared_ptr<CobolDivision> division);
  void add_contained_program(std::shared_ptr<CobolProgram> program);
  // A program that follows this one in its source, after this one's END
  // PROGRAM: its own program, neither contained in this one nor part of
  // its tree or statements.
  void add_sibling_program(std::shared_ptr<CobolProgram> program);
  std::shared_ptr<CobolDivision> get_division(std::string_view name) const;
  bool has_division(std::string_view name) const;

  // --- programs of the file ---------------------------------------------------------------
  // The program of this one's file that a CALL of `name` written in this
  // program runs (`name` compared in upper case, blanks and quotes around
  // it dropped): this program itself; a program directly contained in it; a
  // COMMON program directly contained in a program that contains this one;
  // or an outermost program of the file (the first or one after it), which
  // every program reaches by its name. A program nested elsewhere is out of
  // reach: a CALL of its name leaves the file (none). A class or method is
  // no program a CALL runs.
  const CobolProgram* called_program(std::string_view name) const;
  // Whether a run may enter this program: always for an outermost one; a
  // nested one only when a CALL written in a program of the file that
  // reaches it names it, or is a dynamic CALL whose values are not all
  // known. (A dynamic CALL's known values are those the dynamic-call
  // tracker wrote; before it runs, none are known.) A unit of a class
  // definition may always be entered: its methods are INVOKEd.
  bool may_be_called() const;
  // Any program of this one's file of that name (compared as above), in
  // reach or not; none when the file has none.
  const CobolProgram* program_of_file(std::string_view name) const;
  // The outermost program that holds this one (this one when it is
  // outermost), and the first program of the file.
  const CobolProgram& outermost_program() const;
  const CobolProgram& first_program_of_file() const;

  // --- procedures and data items ------------------------------------------------------
  // The DATA DIVISION's section entries, then each entry's descendants.
  std::vector<std::shared_ptr<CobolDataItem>> get_field_model() const;
  // Shell-style wildcard on the whole name (case-sensitive) and/or level.
  std::vector<std::shared_ptr<CobolDataItem>> find_field_model(
      const std::optional<std::string>& name_pattern = std::nullopt,
      std::optional<std::int64_t> level = std::nullopt) const;
  // proc_type "PARAGRAPH" or "SECTION" filters by kind; other texts filter nothing.
  std::vector<ProcedurePtr> find_procedures(
      const std::optional<std::string>& proc_type = std::nullopt,
      const std::optional<std::string>& name_pattern = std::nullopt) const;

  // --- statement inventory -------------------------------------------------------------
  // Every statement of the PROCEDURE DIVISION in depth-first pre-order,
  // nested phrases included, each once; then those of the contained
  // programs. Computed once and shared until add_division or
  // add_contained_program.
  const std::vector<StatementPtr>& get_all_statements() const;
  std::vector<StatementPtr> find_statements(
      const std::optional<std::string>& stmt_type = std::nullopt) const;
  // Statements that read or write the data item (as the read/write query
  // answers, so conditions, expressions and subscripts count): names
  // compared in upper case, "A OF B" matching only references qualified by B.
  std::vector<StatementPtr> find_statements_using_variable(std::string_view variable_name) const;

  // A fresh dead-code report each call. Throws korvane::Error when no
  // dead-code analysis has been registered.
  std::shared_ptr<analysis::DeadCodeReport> find_unreached() const;
  // Installs (or, with an empty function, removes) the dead-code analysis.
  static void set_unreached_analysis(UnreachedAnalysis analysis);

  // --- embedded blocks, ENTRY and IMS ------------------------------------------------------
  // Embedded blocks are statements of the types "EXEC-SQL", "EXEC-CICS" and
  // "EXEC-IMS", and besides: every embedded-SQL model node for SQL, and the
  // EXEC CICS and EXEC DLI/IMS block nodes (node types "EXEC_CICS",
  // "EXEC_IMS"), which stand among the statements without being statements.
  bool has_sql() const;
  bool has_cics() const;
  // Also true for a DL/I batch program (an ENTRY 'DLITCBL') and for one that
  // CALLs the DL/I interface.
  bool has_ims() const;
  std::vector<NodePtr> get_sql_nodes() const;
  std::vector<NodePtr> get_cics_statements() const;
  std::vector<NodePtr> get_ims_statements() const;
  // CALLs whose called program is CBLTDLI, AIBTDLI or CEETDLI.
  bool uses_ims_interface() const;
  std::vector<StatementPtr> get_ims_interface_calls() const;
  std::vector<StatementPtr> get_entry_statements() const;
  bool is_ims_dlitcbl_program() const;

  // --- Language Environment and intrinsic functions ----------------------------------------
  // CALLs of a CEE... service, by called program or, for a dynamic CALL, by
  // the possible values the dynamic-call tracker wrote.
  std::vector<StatementPtr> get_le_callable_service_calls() const;
  bool uses_language_environment() const;
  // Upper-cased intrinsic function names, one entry per call, statement by
  // statement, as the read/write query lists each statement's calls.
  std::vector<std::string> get_intrinsic_function_usages() const;
  bool uses_intrinsic_functions() const;

  // Sections in map order, then the division's own paragraphs, then each
  // section's paragraphs.
  std::vector<ProcedurePtr> get_procedures() const;

  // --- division queries over child links ------------------------------------------------------
  std::vector<NodePtr> get_nodes_in_division(
      std::string_view division_name,
      const std::optional<std::string>& node_type = std::nullopt) const;
  std::vector<StatementPtr> get_statements_in_division(std::string_view division_name) const;

  // --- validation -------------------------------------------------------------------------------
  ValidationResult validate() const;
  ValidationResult _validate_division(const CobolDivision& division) const;

  // --- statistics -------------------------------------------------------------------------------
  // {"total_lines", "data_item_count", "procedure_count", "statement_count",
  // "division_count"}, computed on the first call and kept for good.
  const Json& get_statistics() const;
  void _calculate_statistics() const;

  // --- JSON -------------------------------------------------------------------------------------
  Json to_dict() const override;
  Json to_dict(const SerializationConfig& config) const;
  // The same form written straight into a sink (a text stream needs no tree).
  void write_json(support::JsonSink& sink) const override;
  void write_json(support::JsonSink& sink, const SerializationConfig& config) const;
  // The members of that form, into an object the caller has opened.
  void write_members(support::JsonSink& sink, const SerializationConfig& config) const;
  // Default options; no indent given means 2.
  std::string to_json(std::optional<int> indent = std::nullopt) const override;
  // Given options, always indented by 2.
  std::string to_json(const SerializationConfig& config) const;
  // The program form as JSON text (indent < 0: one line), written as the
  // tree is walked, without a Json value of the whole program.
  std::string to_json_text(const SerializationConfig& config, int indent) const;
  // Name, location, one empty division per name and the program's own
  // metadata. Malformed documents raise korvane::Error.
  static std::shared_ptr<CobolProgram> from_json(const std::string& text);

  std::string program_name;
  // The PROGRAM-ID attributes: RECURSIVE (the program may call itself),
  // INITIAL (its storage starts afresh at every call), COMMON (the programs
  // contained in its container may call it). Not written to JSON.
  bool is_recursive = false;
  bool is_initial = false;
  bool is_common = false;
  // PROGRAM-ID, CLASS-ID, FACTORY, OBJECT or METHOD-ID. Not written to JSON.
  ProgramUnit unit_kind = ProgramUnit::PROGRAM;
  // Division registry in insertion order.
  std::vector<DivisionEntry> _divisions;
  std::vector<std::shared_ptr<CobolProgram>> contained_programs;
  std::vector<std::shared_ptr<CobolProgram>> sibling_programs;

 private:
  // Statements and EXEC block nodes together, in walk order.
  const std::vector<NodePtr>& embedded_inventory() const;
  void compute_inventories() const;
  bool any_block(std::string_view statement_type, std::string_view block_node_type) const;
  std::vector<NodePtr> blocks(std::string_view statement_type,
                              std::string_view block_node_type) const;

  // Set on a program after the first one's end: the file's first program
  // (not owned; it owns this one).
  const CobolProgram* first_of_file_ = nullptr;

  mutable std::optional<Json> _statistics;
  mutable std::optional<std::vector<StatementPtr>> _cached_all_statements;
  mutable std::optional<std::vector<NodePtr>> cached_block_nodes_;
};

}  // namespace korvane::models
