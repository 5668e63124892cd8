#pragma once

// The edge-kind sets by which flow readers pick edges, and EdgeCollector,
// which turns PERFORM, GO TO, ALTER, SORT, MERGE, CALL and CANCEL statements
// into flow edges, external-call and program-cancellation records.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/analysis/program_flow/flow_models.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/models/statements/sort_invoke_nodes.hpp"

namespace korvane::analysis::program_flow {

using EdgeTypeSet = std::set<FlowEdgeType>;

// Every kind but CALL and CALL_DYNAMIC.
const EdgeTypeSet& INTERNAL_EDGE_TYPES();
// PERFORM and the SORT/MERGE procedure kinds, with their _THRU forms.
const EdgeTypeSet& PERFORM_EDGE_TYPES();
// GOTO, GOTO_DEPENDING, ALTER.
const EdgeTypeSet& GOTO_EDGE_TYPES();

// Appends to lists its creator owns. Targets are upper-cased; the `source`
// argument is used as given.
class EdgeCollector {
 public:
  EdgeCollector(std::vector<FlowEdge>& edges, const std::vector<std::string>& ordered_procedures,
                std::vector<Json>& external_calls, std::vector<Json>& program_cancellations);

  // start..end inclusive in source order; [start] when equal; [start, end]
  // when either is missing or end precedes start. First occurrences count.
  std::vector<std::string> range_members(const std::string& start, const std::string& end) const;

  // Resolves the procedure names statements write through the division's
  // one resolver; `positions` places each procedure node in
  // ordered_procedures, and `keys` (when given) holds the node key of each
  // of its places, which the edges' procedure ends then carry. All must
  // outlive the collector. Without them names are taken as written.
  void resolve_with(const models::ProcedureNames* names,
                    const std::unordered_map<const korvane::ASTNode*, std::size_t>* positions,
                    const std::vector<std::string>* keys = nullptr);
  // The node name of the procedure a name written at `at` denotes ("P OF S"
  // is P), upper case; the name as written when it resolves to none.
  std::string procedure_name(const std::string& written, const korvane::ASTNode* at) const;
  // The key of that procedure; empty when it resolves to none or no keys
  // were given.
  std::string procedure_key(const std::string& written, const korvane::ASTNode* at) const;

  void process_perform(const models::statements::PerformStatement& stmt, const std::string& source);
  void process_goto(const models::statements::GoStatement& stmt, const std::string& source);
  void process_call(const models::statements::CallStatement& stmt, const std::string& source);
  void process_sort(const models::statements::SortStatement& stmt, const std::string& source);
  void process_merge(const models::statements::MergeStatement& stmt, const std::string& source);
  void process_cancel(const models::statements::CancelStatement& stmt, const std::string& source);
  void process_alter(const models::statements::AlterStatement& stmt, const std::string& source);

  // A procedure reference with an optional THRU: the base edge, then the
  // _THRU edge when `thru` is non-empty, both carrying the range. Serves
  // SORT/MERGE procedures and the XML PARSE processing procedure.
  void add_procedure_reference(FlowEdgeType base, FlowEdgeType thru_kind,
                               const std::string& procedure, const std::optional<std::string>& thru,
                               const std::string& source,
                               const std::optional<SourceLocation>& location,
                               const korvane::ASTNode* at = nullptr);

 private:
  std::optional<std::size_t> position_of(const std::string& written,
                                         const korvane::ASTNode* at) const;
  // The range a PERFORM ... THRU written at `at` spans, by the places its
  // ends resolve to.
  std::vector<std::string> members_at(const std::string& start, const std::string& end,
                                      const korvane::ASTNode* at) const;
  // The node keys of that range; empty when an end resolves to none or no
  // keys were given.
  std::vector<std::string> keys_at(const std::string& start, const std::string& end,
                                   const korvane::ASTNode* at) const;

  std::vector<FlowEdge>& _edges;
  const std::vector<std::string>& _ordered_procedures;
  std::vector<Json>& _external_calls;
  std::vector<Json>& _program_cancellations;
  const models::ProcedureNames* _names = nullptr;
  const std::unordered_map<const korvane::ASTNode*, std::size_t>* _positions = nullptr;
  const std::vector<std::string>* _keys = nullptr;
};

// Leading and trailing apostrophes and quotation marks removed.
std::string _strip_quotes(const std::string& name);

}  // namespace korvane::analysis::program_flow
