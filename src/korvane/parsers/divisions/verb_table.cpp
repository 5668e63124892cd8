#include "korvane/parsers/divisions/verb_table.hpp"

#include <vector>

// Each statement parser module adds its include here and one line to the
// table below, at its place in the priority order.

namespace korvane::parsers::divisions {

namespace {

using MakeParser = std::shared_ptr<const core::IStatementParser> (*)();

template <class Parser>
std::shared_ptr<const core::IStatementParser> make() {
  return std::make_shared<const Parser>();
}

// Priority order, first match wins: parsers that decide by more than the
// first word come first, then the groups below. Only the EXEC parsers share
// a first word, and they exclude one another by the second.
//
//   group 1  ExecSqlStatementParser, ExecCicsStatementParser,
//            ExecImsStatementParser (EXEC SQL / CICS / IMS or DLI),
//            XmlJsonStatementParser (XML or JSON, then GENERATE or PARSE)
//   group 2  IfStatementParser, PerformStatementParser, EvaluateStatementParser
//   group 3  DisplayStatementParser, MoveStatementParser, CallStatementParser,
//            StopStatementParser, EntryStatementParser, InvokeStatementParser,
//            GoStatementParser, ExitStatementParser, ContinueStatementParser,
//            NextSentenceStatementParser, EjectStatementParser,
//            SkipStatementParser (SKIP1/2/3), GobackStatementParser
//   group 4  AcceptStatementParser, ReadStatementParser, OpenStatementParser,
//            CloseStatementParser, RewriteStatementParser,
//            DeleteStatementParser, StartStatementParser,
//            WriteStatementParser, UnlockStatementParser
//   group 5  InitializeStatementParser, SetStatementParser,
//            StringStatementParser, UnstringStatementParser,
//            InspectStatementParser
//   group 6  SearchStatementParser
//   group 7  SortStatementParser, MergeStatementParser,
//            ReleaseStatementParser, ReturnStatementParser
//   group 8  ComputeStatementParser, AddStatementParser,
//            SubtractStatementParser, MultiplyStatementParser,
//            DivideStatementParser
//   group 9  AlterStatementParser, CancelStatementParser,
//            GenerateStatementParser, UseStatementParser,
//            AllocateStatementParser, FreeStatementParser
//   group 10 CommitStatementParser, RollbackStatementParser
//
// A verb whose parser is not in the table is reported by the recovery as an
// unsupported statement and skipped.
const std::vector<MakeParser>& parser_table() {
  static const std::vector<MakeParser> table = {
      // one line per registered parser, in the order above, e.g.
      //   make<IfStatementParser>,
  };
  return table;
}

}  // namespace

std::unique_ptr<core::StatementParserRegistry> create_statement_registry() {
  auto registry = std::make_unique<core::StatementParserRegistry>();
  for (MakeParser make_parser : parser_table()) registry->register_parser(make_parser());
  return registry;
}

}  // namespace korvane::parsers::divisions
