/*
 * Checks the nodes for file and terminal statements, from READ and WRITE to ACCEPT, through their
 * setters. A table of factories builds each class fresh and filled and compares its JSON text in
 * full; the later cases then look at single effects of the setters. A setter may touch several
 * things at once: its own field, the operand list, the child and parent links, and a metadata
 * flag. The cases pin which of these change and which stay, above all that a raised flag is not
 * lowered again. Text is compared instead of parsed JSON so that key order counts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/models/statements/io.hpp"
#include "korvane/support/json.hpp"

namespace korvane::models::statements {
namespace {

const SourceLocation kAt(5, 8);

// A plain statement to put inside clauses. It is a bare CobolStatement, so its form has the base
// keys alone, and column 12 tells it apart from the node under test.
std::shared_ptr<CobolStatement> display(int line) {
  return std::make_shared<CobolStatement>("DISPLAY", SourceLocation(line, 12));
}

// Gives one-line text in which the key order is still visible; comparing two Json values would not
// be a sure check of that order.
std::string form(const ASTNode& node) { return support::dumps(node.to_dict()); }

// Walks the metadata in its stored order, so a caller can check names and order without caring
// about the values.
std::vector<std::string> metadata_keys(const ASTNode& node) {
  std::vector<std::string> keys;
  for (auto it = node.metadata().begin(); it != node.metadata().end(); ++it) {
    keys.push_back(it.key());
  }
  return keys;
}

// The serialised form of every class, fresh and filled, key order included.
TEST(IONodeForms, EveryClassSerialisesInItsFixedKeyOrder) {
  struct Case {
    const char* name;
    // The node is built when its row runs and not when the table is filled, so filled nodes can be
    // put together by several setter calls inside the row.
    std::function<NodePtr()> make;
    const char* expected;
  };
  // The rows come in pairs, fresh and then filled. The fresh row pins the defaults, including the
  // metadata flags that exist as false from the start; the filled row shows what the setters add.
  const Case
      cases[] =
          {
              {"fresh READ", [] { return std::make_shared<IOReadStatement>(kAt); },
               R"({"node_type": "Statement", "statement_type": "READ", "location": {"line": 5, "column": 8}, "operands": [], "metadata": {"has_invalid_key": false, "has_at_end": false, "uses_lock": false}, "file_name": null, "record_name": null, "into_target": null, "key_name": null, "access_mode": null, "lock_scope": null, "with_lock": false, "with_nowait": false, "at_end_clause": null, "not_at_end_clause": null, "invalid_key_clause": null, "not_invalid_key_clause": null, "retry_count": null})"},
              {"filled READ",
               [] {
                 // A length is passed here, so this is the row whose own location carries a
                 // "length" key.
                 auto n = std::make_shared<IOReadStatement>(SourceLocation(5, 8, 4));
                 n->set_file_name("CUST-FILE");
                 n->set_into("WS-REC");
                 // The key name fills its field but is not an operand, unlike the file name and
                 // the INTO target.
                 n->set_key("CUST-ID");
                 // The mode is stored in upper case: "next" is written as NEXT.
                 n->set_access_mode("next");
                 // One call sets with_lock, gives lock_scope the value "record" and raises
                 // uses_lock.
                 n->set_lock_mode(true);
                 n->set_at_end_clause(StatementList{display(6)});
                 // An empty list is written as [], while the clauses that were not set stay null.
                 // The form thus keeps an empty clause apart from a missing one.
                 n->set_not_invalid_key_clause(StatementList{});
                 n->set_retry(3);
                 return n;
               },
               R"({"node_type": "Statement", "statement_type": "READ", "location": {"line": 5, "column": 8, "length": 4}, "operands": ["CUST-FILE", "WS-REC"], "metadata": {"has_invalid_key": false, "has_at_end": true, "uses_lock": true}, "file_name": "CUST-FILE", "record_name": null, "into_target": "WS-REC", "key_name": "CUST-ID", "access_mode": "NEXT", "lock_scope": "record", "with_lock": true, "with_nowait": false, "at_end_clause": [{"node_type": "Statement", "statement_type": "DISPLAY", "location": {"line": 6, "column": 12}, "operands": [], "metadata": {}}], "not_at_end_clause": null, "invalid_key_clause": null, "not_invalid_key_clause": [], "retry_count": 3})"},
              {"fresh WRITE",
               [] { return std::make_shared<IOWriteStatement>(kAt); }, R"({"node_type": "Statement", "statement_type": "WRITE", "location": {"line": 5, "column": 8}, "operands": [], "metadata": {"has_invalid_key": false, "uses_advancing": false, "uses_lock": false}, "file_name": null, "record_name": null, "from_clause": null, "advancing_clause": null, "advancing_mode": null, "lock_scope": null, "delete_record": false, "with_lock": false, "at_eop_clause": null, "not_at_eop_clause": null, "invalid_key_clause": null, "not_invalid_key_clause": null, "retry_count": null})"},
              {"filled WRITE",
               [] {
                 // For WRITE the record name is the first operand and the FROM name the second;
                 // file_name stays null.
                 auto n = std::make_shared<IOWriteStatement>(kAt);
                 n->set_record_name("PRT-LINE");
                 n->set_from("WS-LINE");
                 n->set_advancing("after", 2);
                 // set_advancing fills advancing_clause and leaves this field alone, so it is
                 // assigned by hand to appear in the form.
                 n->advancing_mode = "AFTER";
                 n->set_lock();
                 n->set_delete();
                 // The clause raises has_invalid_key, and its statement is written out in full
                 // inside the array.
                 n->set_invalid_key_clause(StatementList{display(7)});
                 return n;
               },
               R"({"node_type": "Statement", "statement_type": "WRITE", "location": {"line": 5, "column": 8}, "operands": ["PRT-LINE", "WS-LINE"], "metadata": {"has_invalid_key": true, "uses_advancing": true, "uses_lock": true}, "file_name": null, "record_name": "PRT-LINE", "from_clause": "WS-LINE", "advancing_clause": {"type": "AFTER", "value": 2, "unit": "LINES"}, "advancing_mode": "AFTER", "lock_scope": "record", "delete_record": true, "with_lock": true, "at_eop_clause": null, "not_at_eop_clause": null, "invalid_key_clause": [{"node_type": "Statement", "statement_type": "DISPLAY", "location": {"line": 7, "column": 12}, "operands": [], "metadata": {}}], "not_invalid_key_clause": null, "retry_count": null})"},
              {"fresh REWRITE", [] { return std::make_shared<IORewriteStatement>(kAt); },
               R"({"node_type": "Statement", "statement_type": "REWRITE_STATEMENT", "location": {"line": 5, "column": 8}, "operands": [], "metadata": {"has_invalid_key": false, "uses_lock": false}, "file_name": null, "record_name": null, "from_clause": null, "invalid_key_clause": [], "not_invalid_key_clause": [], "with_lock": false})"},
              {"filled REWRITE",
               [] {
                 auto n = std::make_shared<IORewriteStatement>(kAt);
                 // The file name is stored but does not become an operand; the record and FROM
                 // names do.
                 n->set_file_name("MASTER");
                 n->set_record_name("MASTER-REC");
                 n->set_from("WS-MASTER");
                 // The clauses were not set, yet they are written as [] because REWRITE starts
                 // them as empty lists where READ and WRITE start with null.
                 n->set_lock();
                 return n;
               },
               R"({"node_type": "Statement", "statement_type": "REWRITE_STATEMENT", "location": {"line": 5, "column": 8}, "operands": ["MASTER-REC", "WS-MASTER"], "metadata": {"has_invalid_key": false, "uses_lock": true}, "file_name": "MASTER", "record_name": "MASTER-REC", "from_clause": "WS-MASTER", "invalid_key_clause": [], "not_invalid_key_clause": [], "with_lock": true})"},
              {"fresh OPEN", [] { return std::make_shared<IOOpenStatement>(kAt); },
               R"({"node_type": "Statement", "statement_type": "OPEN", "location": {"line": 5, "column": 8}, "operands": [], "metadata": {"has_reel_unit": false}, "open_mode": null, "file_names": [], "file_modes": {}, "with_reposition": false, "reel_unit_control": null})"},
              {"filled OPEN",
               [] {
                 auto n = std::make_shared<IOOpenStatement>(kAt);
                 // Modes are stored in upper case, so "i-o" becomes I-O.
                 n->set_open_mode("i-o");
                 n->add_file("A", "input");
                 // A file without a mode of its own is listed in file_names but gets no entry in
                 // file_modes.
                 n->add_file("B");
                 // Naming A again replaces its mode, INPUT giving way to OUTPUT, while the name
                 // stays listed once and in first place.
                 n->add_file("A", "output");
                 n->set_reposition();
                 // The word is stored in upper case, and the call raises has_reel_unit.
                 n->set_reel_unit_control("reel");
                 return n;
               },
               R"({"node_type": "Statement", "statement_type": "OPEN", "location": {"line": 5, "column": 8}, "operands": ["A", "B"], "metadata": {"has_reel_unit": true}, "open_mode": "I-O", "file_names": ["A", "B"], "file_modes": {"A": "OUTPUT"}, "with_reposition": true, "reel_unit_control": "REEL"})"},
              {"fresh CLOSE", [] { return std::make_shared<IOCloseStatement>(kAt); },
               R"({"node_type": "Statement", "statement_type": "CLOSE", "location": {"line": 5, "column": 8}, "operands": [], "metadata": {"has_lock": false, "has_reel_unit": false}, "file_names": [], "close_options": {}})"},
              {"filled CLOSE",
               [] {
                 auto n = std::make_shared<IOCloseStatement>(kAt);
                 // The flags after the name are reel, unit, no rewind and lock, in that order;
                 // this call sets the lock alone.
                 n->add_file("A", false, false, false, true);
                 // For CLOSE the first call for a file wins, the opposite of the modes in OPEN:
                 // the reel flag is dropped, A keeps its lock option, and has_reel_unit stays
                 // false.
                 n->add_file("A", true);
                 // No rewind shows up in the options of B but has no metadata flag.
                 n->add_file("B", false, false, true);
                 return n;
               },
               R"({"node_type": "Statement", "statement_type": "CLOSE", "location": {"line": 5, "column": 8}, "operands": ["A", "B"], "metadata": {"has_lock": true, "has_reel_unit": false}, "file_names": ["A", "B"], "close_options": {"A": {"reel": false, "unit": false, "no_rewind": false, "with_lock": true}, "B": {"reel": false, "unit": false, "no_rewind": true, "with_lock": false}}})"},
              {"fresh START", [] { return std::make_shared<IOStartStatement>(kAt); },
               R"({"node_type": "Statement", "statement_type": "START_STATEMENT", "location": {"line": 5, "column": 8}, "operands": [], "metadata": {"has_invalid_key": false}, "file_name": null, "key_condition": null, "key_name": null, "invalid_key_clause": [], "not_invalid_key_clause": []})"},
              {"filled START",
               [] {
                 auto n = std::make_shared<IOStartStatement>(kAt);
                 n->set_file_name("IDX-FILE");
                 // The relation is kept as text in upper case, so "not less" becomes NOT LESS.
                 n->set_key_condition("not less");
                 n->set_key_name("IDX-KEY");
                 // The repeated call must not add a second operand. In START the key name is the
                 // operand, whereas READ leaves it out.
                 n->set_key_name("IDX-KEY");
                 return n;
               },
               R"({"node_type": "Statement", "statement_type": "START_STATEMENT", "location": {"line": 5, "column": 8}, "operands": ["IDX-KEY"], "metadata": {"has_invalid_key": false}, "file_name": "IDX-FILE", "key_condition": "NOT LESS", "key_name": "IDX-KEY", "invalid_key_clause": [], "not_invalid_key_clause": []})"},
              {"fresh DELETE", [] { return std::make_shared<IODeleteStatement>(kAt); },
               R"({"node_type": "Statement", "statement_type": "DELETE_STATEMENT", "location": {"line": 5, "column": 8}, "operands": [], "metadata": {"has_invalid_key": false, "uses_lock": false}, "file_name": null, "invalid_key_clause": [], "not_invalid_key_clause": [], "with_lock": false})"},
              {"filled DELETE",
               [] {
                 auto n = std::make_shared<IODeleteStatement>(kAt);
                 n->set_file_name("MASTER");
                 // This clause is written with its statement but leaves has_invalid_key false;
                 // that flag belongs to the INVALID KEY clause alone.
                 n->set_not_invalid_key_clause(StatementList{display(8)});
                 n->set_lock();
                 return n;
               },
               R"({"node_type": "Statement", "statement_type": "DELETE_STATEMENT", "location": {"line": 5, "column": 8}, "operands": [], "metadata": {"has_invalid_key": false, "uses_lock": true}, "file_name": "MASTER", "invalid_key_clause": [], "not_invalid_key_clause": [{"node_type": "Statement", "statement_type": "DISPLAY", "location": {"line": 8, "column": 12}, "operands": [], "metadata": {}}], "with_lock": true})"},
              {"fresh UNLOCK", [] { return std::make_shared<IOUnlockStatement>(kAt); },
               R"({"node_type": "Statement", "statement_type": "UNLOCK_STATEMENT", "location": {"line": 5, "column": 8}, "operands": [], "metadata": {"has_record_scope": false}, "file_name": null, "record_scope": null})"},
              {"filled UNLOCK",
               [] {
                 auto n = std::make_shared<IOUnlockStatement>(kAt);
                 n->set_file_name("F");
                 // The scope is stored in upper case as RECORD and raises its flag. The lock_scope
                 // of READ and WRITE, by contrast, is written in lower case.
                 n->set_record_scope("record");
                 return n;
               },
               R"({"node_type": "Statement", "statement_type": "UNLOCK_STATEMENT", "location": {"line": 5, "column": 8}, "operands": [], "metadata": {"has_record_scope": true}, "file_name": "F", "record_scope": "RECORD"})"},
              {"fresh ACCEPT", [] { return std::make_shared<IOAcceptStatement>(kAt); },
               R"({"node_type": "Statement", "statement_type": "ACCEPT", "location": {"line": 5, "column": 8}, "operands": [], "metadata": {"has_environment_name": false, "has_position": false}, "target": null, "from_source": null, "environment_name": null, "at_line": null, "at_column": null, "with_cursor": false, "color_attribute": null, "with_beep": false, "with_no_echo": false, "secure": false, "timeout_value": null, "auto_skip": false, "upper": false})"},
              {"filled ACCEPT",
               [] {
                 auto n = std::make_shared<IOAcceptStatement>(kAt);
                 n->set_target("WS-IN");
                 // Setting the same target twice leaves one operand.
                 n->set_target("WS-IN");
                 // The source is stored in upper case, while the colour given below is kept as
                 // written.
                 n->set_from("environment");
                 n->set_environment_name("HOME");
                 n->set_position(5, 10);
                 n->set_color("red");
                 n->set_beep();
                 // The second call takes the beep back, so the form shows false: this is a plain
                 // switch without a metadata flag behind it.
                 n->set_beep(false);
                 n->set_secure();
                 n->set_timeout(30);
                 n->set_upper();
                 return n;
               },
               R"({"node_type": "Statement", "statement_type": "ACCEPT", "location": {"line": 5, "column": 8}, "operands": ["WS-IN"], "metadata": {"has_environment_name": true, "has_position": true}, "target": "WS-IN", "from_source": "ENVIRONMENT", "environment_name": "HOME", "at_line": 5, "at_column": 10, "with_cursor": false, "color_attribute": "red", "with_beep": false, "with_no_echo": false, "secure": true, "timeout_value": 30, "auto_skip": false, "upper": true})"},
          };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The node lives just for this expression, which is enough because form returns its text by
    // value.
    EXPECT_EQ(form(*c.make()), c.expected);
  }
}

TEST(IONodes, ClassNamesStatementTypesAndMixins) {
  struct Case {
    NodePtr node;
    const char* class_name;
    const char* statement_type;
    // These say which mixins the class is expected to derive from, not which clauses it can take.
    bool invalid_key, lock, retry;
  };
  // READ and WRITE have lock fields of their own without deriving from LockClauseMixin, so their
  // lock column is false; REWRITE and DELETE do derive from it. The retry mixin goes with READ and
  // WRITE alone.
  const Case cases[] = {
      {std::make_shared<IOReadStatement>(kAt), "IOReadStatement", "READ", true, false, true},
      {std::make_shared<IOWriteStatement>(kAt), "IOWriteStatement", "WRITE", true, false, true},
      {std::make_shared<IORewriteStatement>(kAt), "IORewriteStatement", "REWRITE_STATEMENT", true,
       true, false},
      {std::make_shared<IOOpenStatement>(kAt), "IOOpenStatement", "OPEN", false, false, false},
      {std::make_shared<IOCloseStatement>(kAt), "IOCloseStatement", "CLOSE", false, false, false},
      {std::make_shared<IOStartStatement>(kAt), "IOStartStatement", "START_STATEMENT", true, false,
       false},
      {std::make_shared<IODeleteStatement>(kAt), "IODeleteStatement", "DELETE_STATEMENT", true,
       true, false},
      {std::make_shared<IOUnlockStatement>(kAt), "IOUnlockStatement", "UNLOCK_STATEMENT", false,
       false, false},
      {std::make_shared<IOAcceptStatement>(kAt), "IOAcceptStatement", "ACCEPT", false, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.class_name);
    EXPECT_EQ(c.node->class_name(), c.class_name);
    // Type search sees these nodes as "Statement"; the name of the C++ base class is not a match.
    EXPECT_TRUE(c.node->_matches_type("Statement"));
    EXPECT_FALSE(c.node->_matches_type("CobolStatement"));
    auto* statement = dynamic_cast<CobolStatement*>(c.node.get());
    // An ASSERT is needed here because the next check dereferences the pointer.
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(statement->statement_type, c.statement_type);
    // A dynamic_cast from the node to a mixin looks through the whole object and gives null when
    // the class does not derive from it, so the result can be compared with the table directly.
    EXPECT_EQ(dynamic_cast<InvalidKeyClauseMixin*>(c.node.get()) != nullptr, c.invalid_key);
    EXPECT_EQ(dynamic_cast<LockClauseMixin*>(c.node.get()) != nullptr, c.lock);
    EXPECT_EQ(dynamic_cast<RetryClauseMixin*>(c.node.get()) != nullptr, c.retry);
  }
}

TEST(IONodes, ClauseSettersAdoptAndDetach) {
  auto node = std::make_shared<IODeleteStatement>(kAt);
  auto first = display(10);
  auto other_parent = std::make_shared<IOReadStatement>(kAt);
  auto second = display(11);
  auto third = display(12);
  // The second statement starts out under another parent, so that the move to this node can be
  // seen from both sides.
  other_parent->set_at_end_clause(StatementList{second});

  // No value and an empty list are different states of the field, yet neither raises the flag: it
  // takes at least one statement.
  node->set_invalid_key_clause(std::nullopt);
  EXPECT_FALSE(node->invalid_key_clause.has_value());
  EXPECT_EQ(node->get_metadata("has_invalid_key"), Json(false));
  node->set_invalid_key_clause(StatementList{});
  EXPECT_TRUE(node->invalid_key_clause->empty());
  EXPECT_EQ(node->get_metadata("has_invalid_key"), Json(false));

  // Two statements: children in list order; one leaves its earlier parent.
  node->set_invalid_key_clause(StatementList{first, second});
  EXPECT_EQ(node->children(), (std::vector<NodePtr>{first, second}));
  EXPECT_EQ(second->parent(), node.get());
  // Adopting a statement has to take it out of the old parent's children, otherwise two trees
  // would claim the same node.
  EXPECT_TRUE(other_parent->children().empty());
  EXPECT_EQ(node->get_metadata("has_invalid_key"), Json(true));

  // NOT INVALID KEY adopts without touching metadata.
  node->set_not_invalid_key_clause(StatementList{third});
  EXPECT_EQ(node->children().back(), third);
  EXPECT_EQ(support::dumps(node->metadata()), R"({"has_invalid_key": true, "uses_lock": false})");

  // A second call detaches what it replaces; the flag stays raised.
  node->set_invalid_key_clause(StatementList{second});
  EXPECT_EQ(first->parent(), nullptr);
  // Setting the list again detaches first and second and then adds second anew, so it moves behind
  // third, which was not touched.
  EXPECT_EQ(node->children(), (std::vector<NodePtr>{third, second}));
  node->set_invalid_key_clause(StatementList{});
  // An empty list detaches what was there and adds nothing; the statement of the other clause
  // stays.
  EXPECT_EQ(node->children(), std::vector<NodePtr>{third});
  EXPECT_EQ(node->get_metadata("has_invalid_key"), Json(true));

  // The statement walk reaches the fields by name.
  EXPECT_EQ(node->find_clause("not_invalid_key_clause"), &node->not_invalid_key_clause);
  // DELETE has no AT END field, so the lookup gives a null pointer instead of an error.
  EXPECT_EQ(node->find_clause("at_end_clause"), nullptr);
  // The result is the address of the field in that very node, so a walk that uses it reads the
  // live clause.
  EXPECT_EQ(other_parent->find_clause("at_end_clause"), &other_parent->at_end_clause);
}

TEST(IONodes, PhraseClausesOfReadAndWriteRaiseOnlyTheirFlags) {
  auto read = std::make_shared<IOReadStatement>(kAt);
  // The NOT form adopts its statement without raising has_at_end.
  read->set_not_at_end_clause(StatementList{display(1)});
  EXPECT_EQ(read->get_metadata("has_at_end"), Json(false));
  // An empty list does not raise the flag either; the next call, with statements, does.
  read->set_at_end_clause(StatementList{});
  EXPECT_EQ(read->get_metadata("has_at_end"), Json(false));
  read->set_at_end_clause(StatementList{display(2), display(3)});
  EXPECT_EQ(read->get_metadata("has_at_end"), Json(true));
  // One statement from NOT AT END and two from AT END; the empty list in between added none.
  EXPECT_EQ(read->children().size(), 3u);

  auto write = std::make_shared<IOWriteStatement>(kAt);
  write->set_at_eop_clause(StatementList{display(4)});
  write->set_not_at_eop_clause(StatementList{display(5)});
  // There is no flag for end of page, so the metadata must look the same as on a fresh WRITE even
  // though both clauses are filled.
  EXPECT_EQ(support::dumps(write->metadata()),
            R"({"has_invalid_key": false, "uses_advancing": false, "uses_lock": false})");
  EXPECT_EQ(write->children().size(), 2u);
}

TEST(IONodes, LockFlagsOnlyRise) {
  auto rewrite = std::make_shared<IORewriteStatement>(kAt);
  // Switching off a lock that was never on leaves the flag at false.
  rewrite->set_lock(false);
  EXPECT_FALSE(rewrite->with_lock);
  EXPECT_EQ(rewrite->get_metadata("uses_lock"), Json(false));
  rewrite->set_lock();
  rewrite->set_lock(false);
  EXPECT_FALSE(rewrite->with_lock);
  // The field follows the last call and the flag does not: after on and off, with_lock is false
  // and uses_lock still true. The flag tells that a lock was set at some point, not that it is set
  // now.
  EXPECT_EQ(rewrite->get_metadata("uses_lock"), Json(true));

  auto read = std::make_shared<IOReadStatement>(kAt);
  // The second argument is NOWAIT. Without the lock itself it sets its own field alone, with no
  // scope and no flag.
  read->set_lock_mode(false, true);
  EXPECT_TRUE(read->with_nowait);
  EXPECT_EQ(read->lock_scope, std::nullopt);
  EXPECT_EQ(read->get_metadata("uses_lock"), Json(false));
  read->set_lock_mode(true);
  read->set_lock_mode(false);
  EXPECT_FALSE(read->with_lock);
  // NOWAIT was on before these two calls. Leaving the argument out counts as false, so it does not
  // carry over.
  EXPECT_FALSE(read->with_nowait);
  // Switching the lock off does not clear the scope, so the scope alone does not tell whether
  // with_lock is set.
  EXPECT_EQ(read->lock_scope, "record");
  EXPECT_EQ(read->get_metadata("uses_lock"), Json(true));

  read->set_retry(3);
  EXPECT_EQ(read->retry_count, 3);
  // Neither the lock nor the retry count is an operand.
  EXPECT_TRUE(read->operands.empty());
}

TEST(IONodes, AdvancingPhrase) {
  struct Case {
    // The node is passed by reference, and each row makes a single set_advancing call on it.
    std::function<void(IOWriteStatement&)> call;
    const char* clause;
  };
  // The rows show which argument wins. A count is used when given, even together with the page
  // flag, which then just turns the unit into CHANNEL. The page flag without a count gives the
  // value PAGE. With no count and no page flag a data name is the value, in LINES, and a call with
  // the direction alone leaves value and unit null.
  const Case cases[] = {
      {[](auto& w) { w.set_advancing("after", 2); },
       R"({"type": "AFTER", "value": 2, "unit": "LINES"})"},
      {[](auto& w) { w.set_advancing("before", std::nullopt, true); },
       R"({"type": "BEFORE", "value": "PAGE", "unit": "CHANNEL"})"},
      {[](auto& w) { w.set_advancing("after", std::nullopt, false, "WS-LINE-COUNT"); },
       R"({"type": "AFTER", "value": "WS-LINE-COUNT", "unit": "LINES"})"},
      {[](auto& w) {
         // With both a data name and a mnemonic name given, the mnemonic wins and the unit becomes
         // MNEMONIC.
         w.set_advancing("after", std::nullopt, false, "WS-LINE-COUNT", "TOP-OF-PAGE");
       },
       R"({"type": "AFTER", "value": "TOP-OF-PAGE", "unit": "MNEMONIC"})"},
      {[](auto& w) { w.set_advancing("after", 3, true); },
       R"({"type": "AFTER", "value": 3, "unit": "CHANNEL"})"},
      // ADVANCING 0 LINES keeps its count: only a missing count is none.
      {[](auto& w) { w.set_advancing("after", 0); },
       R"({"type": "AFTER", "value": 0, "unit": "LINES"})"},
      {[](auto& w) { w.set_advancing("after", 0, true); },
       R"({"type": "AFTER", "value": 0, "unit": "CHANNEL"})"},
      {[](auto& w) { w.set_advancing("before"); },
       R"({"type": "BEFORE", "value": null, "unit": null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clause);
    IOWriteStatement write(kAt);
    // Set beforehand so that the last check can show set_advancing leaving this field alone, even
    // in rows whose type is AFTER.
    write.advancing_mode = "BEFORE";
    c.call(write);
    // The optional is dereferenced next, so the test has to stop here if it is empty.
    ASSERT_TRUE(write.advancing_clause.has_value());
    EXPECT_EQ(support::dumps(*write.advancing_clause), c.clause);
    // The flag goes up even for a call without any amount.
    EXPECT_EQ(write.get_metadata("uses_advancing"), Json(true));
    EXPECT_EQ(write.advancing_mode, "BEFORE");
  }
}

TEST(IONodes, OperandRegistration) {
  auto read = std::make_shared<IOReadStatement>(kAt);
  read->set_file_name("F");
  read->set_file_name("F");
  read->set_key("K");
  read->set_into("T1");
  read->set_into("T2");
  // Going back to T1 changes into_target again but not the operands, where T1 and T2 both stay in
  // the order they first came.
  read->set_into("T1");
  EXPECT_EQ(read->operands, (std::vector<std::string>{"F", "T1", "T2"}));
  EXPECT_EQ(read->into_target, "T1");

  auto rewrite = std::make_shared<IORewriteStatement>(kAt);
  rewrite->set_file_name("F");
  EXPECT_TRUE(rewrite->operands.empty());
  // The nodes are held through their common base, and the loop checks for each of them that a file
  // name is not an operand.
  for (auto node : std::vector<std::shared_ptr<CobolStatement>>{
           std::make_shared<IOStartStatement>(kAt), std::make_shared<IODeleteStatement>(kAt),
           std::make_shared<IOUnlockStatement>(kAt)}) {
    // The setter is called on the concrete class, so each cast tries one; it gives null for the
    // other nodes, and one of the three calls runs per node.
    if (auto* s = dynamic_cast<IOStartStatement*>(node.get())) s->set_file_name("F");
    if (auto* d = dynamic_cast<IODeleteStatement*>(node.get())) d->set_file_name("F");
    if (auto* u = dynamic_cast<IOUnlockStatement*>(node.get())) u->set_file_name("F");
    // The class name is added to the message, as the loop has no trace of its own.
    EXPECT_TRUE(node->operands.empty()) << node->class_name();
  }

  auto open = std::make_shared<IOOpenStatement>(kAt);
  open->add_file("B");
  // An empty mode counts as no mode: file_modes stays empty for C just as it does for B.
  open->add_file("C", "");
  EXPECT_EQ(open->operands, (std::vector<std::string>{"B", "C"}));
  EXPECT_TRUE(open->file_modes.empty());
  EXPECT_EQ(open->get_metadata("has_reel_unit"), Json(false));

  auto close = std::make_shared<IOCloseStatement>(kAt);
  // The unit flag alone is enough to raise has_reel_unit, and it leaves has_lock as it was.
  close->add_file("U", false, true);
  EXPECT_EQ(close->get_metadata("has_reel_unit"), Json(true));
  EXPECT_EQ(close->get_metadata("has_lock"), Json(false));
}

TEST(IONodes, AcceptPositionAndEchoFlags) {
  IOAcceptStatement accept(kAt);
  // A call without line and column is accepted but does not raise the flag.
  accept.set_position();
  EXPECT_EQ(accept.get_metadata("has_position"), Json(false));
  // A column alone is a position; the line stays without a value.
  accept.set_position(std::nullopt, 10);
  EXPECT_EQ(accept.at_line, std::nullopt);
  EXPECT_EQ(accept.at_column, 10);
  EXPECT_EQ(accept.get_metadata("has_position"), Json(true));
  // Leaving both out clears the stored values, but the flag stays up, as the lock flags do.
  accept.set_position();
  EXPECT_EQ(accept.at_column, std::nullopt);
  EXPECT_EQ(accept.get_metadata("has_position"), Json(true));

  accept.set_no_echo();
  EXPECT_TRUE(accept.with_no_echo);
  // No echo and secure are separate switches; setting one does not imply the other.
  EXPECT_FALSE(accept.secure);
  accept.set_environment_name("PATH");
  // An environment name does not fill in the source, so a caller who wants both has to set both.
  EXPECT_EQ(accept.from_source, std::nullopt);
  // Echo and the other switches add no metadata: after all these calls the keys are the same two
  // that a fresh ACCEPT has.
  EXPECT_EQ(metadata_keys(accept),
            (std::vector<std::string>{"has_environment_name", "has_position"}));
}

}  // namespace
}  // namespace korvane::models::statements
