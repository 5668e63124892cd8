#pragma once

// The reference scan of the ENVIRONMENT and DATA divisions the unused-item finder uses.
// Only the unused_variables module's sources and its tests include this header.

#include "korvane/analysis/unused_variables.hpp"

namespace korvane::analysis {

// Upper-cased words the ENVIRONMENT and DATA divisions name where a data
// item is expected (the clauses the module header lists), outside literals.
std::unordered_set<std::string> _declaration_references(const models::CobolProgram& program);

// Upper-cased words the REPORT SECTION's clauses name where a data item is
// read (see the module header), and the report items themselves.
struct ReportReferences {
  std::unordered_set<std::string> words;
  // Of those, the names read whole: all but the qualifiers after OF or IN.
  std::unordered_set<std::string> whole;
  std::unordered_set<const models::CobolDataItem*> report_items;
};
ReportReferences _report_references(const models::CobolProgram& program);

}  // namespace korvane::analysis
