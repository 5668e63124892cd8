#include "korvane/parsers/divisions/verb_table.hpp"

#include <array>
#include <span>
#include <string_view>

#include "korvane/parsers/statements/accept_statement.hpp"
#include "korvane/parsers/statements/allocate_free_statements.hpp"
#include "korvane/parsers/statements/arithmetic_statements.hpp"
#include "korvane/parsers/statements/call_statement.hpp"
#include "korvane/parsers/statements/close_statement.hpp"
#include "korvane/parsers/statements/delete_statement.hpp"
#include "korvane/parsers/statements/display_statement.hpp"
#include "korvane/parsers/statements/entry_statement.hpp"
#include "korvane/parsers/statements/evaluate_statement.hpp"
#include "korvane/parsers/statements/exec_statements.hpp"
#include "korvane/parsers/statements/go_to_statement.hpp"
#include "korvane/parsers/statements/if_statement.hpp"
#include "korvane/parsers/statements/initialize_scan_statements.hpp"
#include "korvane/parsers/statements/invoke_statement.hpp"
#include "korvane/parsers/statements/move_statement.hpp"
#include "korvane/parsers/statements/open_statement.hpp"
#include "korvane/parsers/statements/perform_statement.hpp"
#include "korvane/parsers/statements/read_statement.hpp"
#include "korvane/parsers/statements/rewrite_statement.hpp"
#include "korvane/parsers/statements/search_statement.hpp"
#include "korvane/parsers/statements/set_statement.hpp"
#include "korvane/parsers/statements/simple_statements.hpp"
#include "korvane/parsers/statements/sort_merge_statements.hpp"
#include "korvane/parsers/statements/start_statement.hpp"
#include "korvane/parsers/statements/stop_statement.hpp"
#include "korvane/parsers/statements/string_unstring_statements.hpp"
#include "korvane/parsers/statements/unlock_statement.hpp"
#include "korvane/parsers/statements/write_statement.hpp"
#include "korvane/parsers/statements/xml_json_statements.hpp"

namespace korvane::parsers::divisions {

namespace {

using MakeParser = std::shared_ptr<const core::IStatementParser> (*)();

template <class Parser>
std::shared_ptr<const core::IStatementParser> make() {
  return std::make_shared<const Parser>();
}

// A parser and the first words of the statements its matches() can accept
// (upper case; none: it decides by token kinds or later words, so it is
// asked for every statement). The registry asks only the parsers of the
// statement's first word.
struct Entry {
  MakeParser make_parser;
  std::array<std::string_view, 3> words;  // the first words, then empty views

  constexpr std::span<const std::string_view> first_words() const {
    std::size_t count = 0;
    while (count < words.size() && !words[count].empty()) ++count;
    return std::span<const std::string_view>(words.data(), count);
  }
};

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
//            SkipStatementParser (SKIP1/2/3), TraceStatementParser (READY
//            or RESET, then TRACE), ServiceStatementParser (SERVICE
//            LABEL or RELOAD), EnterStatementParser, GobackStatementParser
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
// Built at compile time: a one-file command's first parse does not pay for it.
constexpr Entry kParserTable[] = {
    {make<statements::ExecSqlStatementParser>, {"EXEC"}},
    {make<statements::ExecCicsStatementParser>, {"EXEC"}},
    {make<statements::ExecImsStatementParser>, {"EXEC"}},
    {make<statements::XmlJsonStatementParser>, {"XML", "JSON"}},
    {make<statements::IfStatementParser>, {"IF"}},
    {make<statements::PerformStatementParser>, {"PERFORM"}},
    {make<statements::EvaluateStatementParser>, {"EVALUATE"}},
    {make<statements::DisplayStatementParser>, {"DISPLAY"}},
    {make<statements::MoveStatementParser>, {"MOVE"}},
    {make<statements::CallStatementParser>, {"CALL"}},
    {make<statements::StopStatementParser>, {"STOP"}},
    {make<statements::EntryStatementParser>, {"ENTRY"}},
    {make<statements::InvokeStatementParser>, {"INVOKE"}},
    {make<statements::GoStatementParser>, {"GO"}},
    {make<statements::ExitStatementParser>, {"EXIT"}},
    {make<statements::ContinueStatementParser>, {"CONTINUE"}},
    {make<statements::NextSentenceStatementParser>, {"NEXT"}},
    {make<statements::EjectStatementParser>, {"EJECT"}},
    {make<statements::SkipStatementParser>, {"SKIP1", "SKIP2", "SKIP3"}},
    {make<statements::TraceStatementParser>, {"READY", "RESET"}},
    {make<statements::ServiceStatementParser>, {"SERVICE"}},
    {make<statements::EnterStatementParser>, {"ENTER"}},
    {make<statements::GobackStatementParser>, {"GOBACK"}},
    {make<statements::AcceptStatementParser>, {"ACCEPT"}},
    {make<statements::ReadStatementParser>, {"READ"}},
    {make<statements::OpenStatementParser>, {"OPEN"}},
    {make<statements::CloseStatementParser>, {"CLOSE"}},
    {make<statements::RewriteStatementParser>, {"REWRITE"}},
    {make<statements::DeleteStatementParser>, {"DELETE"}},
    {make<statements::StartStatementParser>, {"START"}},
    {make<statements::WriteStatementParser>, {"WRITE"}},
    {make<statements::UnlockStatementParser>, {"UNLOCK"}},
    {make<statements::InitializeStatementParser>, {"INITIALIZE"}},
    {make<statements::SetStatementParser>, {"SET"}},
    {make<statements::StringStatementParser>, {"STRING"}},
    {make<statements::UnstringStatementParser>, {"UNSTRING"}},
    {make<statements::InspectStatementParser>, {"INSPECT"}},
    {make<statements::SearchStatementParser>, {"SEARCH"}},
    {make<statements::SortStatementParser>, {"SORT"}},
    {make<statements::MergeStatementParser>, {"MERGE"}},
    {make<statements::ReleaseStatementParser>, {"RELEASE"}},
    {make<statements::ReturnStatementParser>, {"RETURN"}},
    {make<statements::ComputeStatementParser>, {"COMPUTE"}},
    {make<statements::AddStatementParser>, {"ADD"}},
    {make<statements::SubtractStatementParser>, {"SUBTRACT"}},
    {make<statements::MultiplyStatementParser>, {"MULTIPLY"}},
    {make<statements::DivideStatementParser>, {"DIVIDE"}},
    {make<statements::AlterStatementParser>, {"ALTER"}},
    {make<statements::CancelStatementParser>, {"CANCEL"}},
    {make<statements::GenerateStatementParser>, {"GENERATE"}},
    {make<statements::UseStatementParser>, {"USE"}},
    {make<statements::AllocateStatementParser>, {"ALLOCATE"}},
    {make<statements::FreeStatementParser>, {"FREE"}},
    {make<statements::CommitStatementParser>, {"COMMIT"}},
    {make<statements::RollbackStatementParser>, {"ROLLBACK"}},
};

}  // namespace

std::unique_ptr<core::StatementParserRegistry> create_statement_registry() {
  auto registry = std::make_unique<core::StatementParserRegistry>();
  for (const Entry& entry : kParserTable)
    registry->register_parser(entry.make_parser(), entry.first_words());
  return registry;
}

}  // namespace korvane::parsers::divisions
