#include "korvane/parsers/divisions/verb_table.hpp"

#include <vector>

#include "korvane/parsers/statements/attach_verb.hpp"
#include "korvane/parsers/statements/branch_verb.hpp"
#include "korvane/parsers/statements/calc_verbs.hpp"
#include "korvane/parsers/statements/case_verb.hpp"
#include "korvane/parsers/statements/collate_verbs.hpp"
#include "korvane/parsers/statements/concat_verbs.hpp"
#include "korvane/parsers/statements/embedded_blocks.hpp"
#include "korvane/parsers/statements/fill_scan_verbs.hpp"
#include "korvane/parsers/statements/gateway_verb.hpp"
#include "korvane/parsers/statements/halt_verb.hpp"
#include "korvane/parsers/statements/heap_verbs.hpp"
#include "korvane/parsers/statements/input_verb.hpp"
#include "korvane/parsers/statements/jump_verb.hpp"
#include "korvane/parsers/statements/lookup_verb.hpp"
#include "korvane/parsers/statements/loop_verb.hpp"
#include "korvane/parsers/statements/markup_verbs.hpp"
#include "korvane/parsers/statements/method_verb.hpp"
#include "korvane/parsers/statements/output_verb.hpp"
#include "korvane/parsers/statements/plain_verbs.hpp"
#include "korvane/parsers/statements/position_verb.hpp"
#include "korvane/parsers/statements/remove_verb.hpp"
#include "korvane/parsers/statements/retrieve_verb.hpp"
#include "korvane/parsers/statements/setting_verb.hpp"
#include "korvane/parsers/statements/shift_verb.hpp"
#include "korvane/parsers/statements/show_verb.hpp"
#include "korvane/parsers/statements/shut_verb.hpp"
#include "korvane/parsers/statements/subprogram_verb.hpp"
#include "korvane/parsers/statements/unpin_verb.hpp"
#include "korvane/parsers/statements/update_verb.hpp"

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
      make<statements::ExecSqlStatementParser>,      make<statements::ExecCicsStatementParser>,
      make<statements::ExecImsStatementParser>,      make<statements::XmlJsonStatementParser>,
      make<statements::IfStatementParser>,           make<statements::PerformStatementParser>,
      make<statements::EvaluateStatementParser>,     make<statements::DisplayStatementParser>,
      make<statements::MoveStatementParser>,         make<statements::CallStatementParser>,
      make<statements::StopStatementParser>,         make<statements::EntryStatementParser>,
      make<statements::InvokeStatementParser>,       make<statements::GoStatementParser>,
      make<statements::ExitStatementParser>,         make<statements::ContinueStatementParser>,
      make<statements::NextSentenceStatementParser>, make<statements::EjectStatementParser>,
      make<statements::SkipStatementParser>,         make<statements::GobackStatementParser>,
      make<statements::AcceptStatementParser>,       make<statements::ReadStatementParser>,
      make<statements::OpenStatementParser>,         make<statements::CloseStatementParser>,
      make<statements::RewriteStatementParser>,      make<statements::DeleteStatementParser>,
      make<statements::StartStatementParser>,        make<statements::WriteStatementParser>,
      make<statements::UnlockStatementParser>,       make<statements::InitializeStatementParser>,
      make<statements::SetStatementParser>,          make<statements::StringStatementParser>,
      make<statements::UnstringStatementParser>,     make<statements::InspectStatementParser>,
      make<statements::SearchStatementParser>,       make<statements::SortStatementParser>,
      make<statements::MergeStatementParser>,        make<statements::ReleaseStatementParser>,
      make<statements::ReturnStatementParser>,       make<statements::ComputeStatementParser>,
      make<statements::AddStatementParser>,          make<statements::SubtractStatementParser>,
      make<statements::MultiplyStatementParser>,     make<statements::DivideStatementParser>,
      make<statements::AlterStatementParser>,        make<statements::CancelStatementParser>,
      make<statements::GenerateStatementParser>,     make<statements::UseStatementParser>,
      make<statements::AllocateStatementParser>,     make<statements::FreeStatementParser>,
      make<statements::CommitStatementParser>,       make<statements::RollbackStatementParser>,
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
