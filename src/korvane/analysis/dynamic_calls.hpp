#pragma once

// The program names a dynamic CALL (CALL data-name) can reach: the literals
// of the data item's VALUE clause (or, for an item without one, the text
// the VALUE clauses of its record lay out over its bytes: a group's items,
// the group holding it, what it REDEFINEs), the entry a SET ... TO ENTRY
// or SET pointer TO pointer gives a pointer, those MOVE statements carry into it,
// directly, through other data items, or through a group that holds it (the
// part of the moved text at the item's place), and the first value of a
// condition name of the item that SET ... TO TRUE sets. MOVEs are read in
// the order a run first meets them (a PERFORMed paragraph where it is
// performed, whatever its place in the source), then those no run from the
// entry meets. The values are written into the CALL nodes; a CALL whose
// data item may also receive values the tracker cannot follow (a MOVE from a
// data item without known values at that point, a group MOVE whose place of
// the item is not known, SET ... TO FALSE, or any other statement that
// stores into it, a group holding it or an item within it, a MOVE
// CORRESPONDING, a reference-modified receiver whose part or text around
// it is not known (one at literal places gets each known text with the
// part replaced), and storage that others
// write: the LINKAGE SECTION, EXTERNAL records (read over a whole file,
// what any of its programs moves into an EXTERNAL item of a name counts
// for every such item), GLOBAL items contained programs write, RENAMES
// names) gets the metadata mark
// "possible_values_incomplete". A value is the text the item keeps: cut to
// its size, aligned right when it is JUSTIFIED, a number as its PICTURE
// shows it, an ALL literal repeated over it; the CALL lists the name it
// loads, that text without its leading and trailing blanks. Where several
// items bear a name, a qualified reference (CALL W-P OF W-H, a MOVE from
// W-P OF W-K) reads the values of the item its qualifiers single out: its
// own VALUE and what is stored into it or a group holding it. When they
// single out none, for GLOBAL or EXTERNAL storage, and when a store the
// tracker does not follow reaches the name, it reads every item's values.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvane/syntax/ast_node.hpp"

namespace korvane::models {
class CobolDataItem;
}

namespace korvane::analysis {

class DynamicCallAnalyzer {
 public:
  // Resets the state, then collects VALUE clauses, MOVEs and fills the
  // dynamic CALLs of the whole tree, in three passes over each program of
  // it: a program's names are its own items, and the GLOBAL items of the
  // programs containing it that it does not hide; what the programs it
  // contains move into its GLOBAL items it may hold after a CALL too. The
  // queries below answer for the outermost program.
  void analyze(korvane::ASTNode* ast);
  // The same over every program of the file `program` belongs to (the
  // first, the programs after it, and all they contain), where what one
  // program moves into an EXTERNAL item reaches the CALLs of that item in
  // the others as well. The queries answer for the first program.
  void analyze_file(korvane::ASTNode* program);

  // Quoted literal, number or figurative constant: never a data name.
  static bool _is_definite_literal(std::string_view source);
  // What a MOVE source gives: a quoted literal's content, a figurative
  // constant's value, a number or a word as written; none for anything else.
  static std::optional<std::string> _extract_literal_value(std::string_view source);

  // Ascending; empty for a name without values.
  std::vector<std::string> get_variable_values(std::string_view variable_name) const;
  std::vector<std::string> get_all_tracked_variables() const;

 private:
  using Names = std::function<const std::unordered_set<std::string>&(const korvane::ASTNode&)>;
  // What the programs read leave for others: by the program declaring a
  // GLOBAL item, what contained programs move into it; by name, what any
  // program moves into an EXTERNAL item.
  struct Shared {
    std::unordered_map<const korvane::ASTNode*,
                       std::unordered_map<std::string, std::set<std::string>>>
        given;
    std::unordered_map<std::string, std::set<std::string>> external;
  };
  // Reads the trees (each a program with those it contains) until what
  // they leave each other no longer grows.
  void _analyze_trees(const std::vector<korvane::ASTNode*>& trees);
  // One reading of every program of the tree; `globals` and `externals`
  // give a program's GLOBAL names and the names of its EXTERNAL records.
  // Adds to `shared` what the programs leave, and tells whether any of
  // that is new.
  bool _analyze_scopes(korvane::ASTNode* ast, const Names& globals, const Names& externals,
                       Shared& shared);
  void _collect_initial_values(const korvane::ASTNode& node);
  void _collect_record_images(const korvane::ASTNode& node);
  void _track_move_statements(const korvane::ASTNode& node);
  void _populate_dynamic_calls(korvane::ASTNode& node) const;

  struct DataIndex;
  // Gives `key` the values, and the items of a group of that name the part
  // of each value at their place (the whole value when it `fills` every
  // byte, as a figurative constant does). `only`, when given, holds the
  // items of that name the store reaches (a qualified receiver names one).
  void _store(const DataIndex& data, const std::string& key, const std::set<std::string>& values,
              bool incomplete, bool fills,
              const std::vector<const models::CobolDataItem*>* only = nullptr);
  // Adds `value` to the values of `item` itself when another item of the
  // program bears its name.
  void _store_item(const models::CobolDataItem& item, const std::string& value);
  void _mark_incomplete(const DataIndex& data, const std::string& key);
  // Gives `key` its values with the part a reference modification
  // `refmod` names replaced by each of `values`; false (nothing stored)
  // when the part or the item's text around it is not known.
  bool _store_part(const DataIndex& data, const std::string& key, const std::string& refmod,
                   const std::set<std::string>& values, bool incomplete, bool fills);
  // Marks the items whose storage others write as well: the LINKAGE
  // SECTION's, EXTERNAL records, GLOBAL items a contained program writes,
  // and RENAMES names.
  void _mark_outside_storage(const DataIndex& data, const korvane::ASTNode& node);

  // Upper-cased data name -> the values found for it.
  std::unordered_map<std::string, std::set<std::string>> _variable_values;
  // Upper-cased data names whose values may be incomplete.
  std::unordered_set<std::string> _incomplete_variables;
  // The values of each item of the program read whose name other items
  // bear as well (those names in `_shared_names`): a qualified reference
  // reads what its own item holds, not what every item of the name does.
  std::unordered_map<const models::CobolDataItem*, std::set<std::string>> _item_values;
  // Of the program read, what its VALUE clauses gave each name, and what
  // stores (its MOVEs and SETs, other programs' stores) gave it.
  std::unordered_map<std::string, std::set<std::string>> _initial_values;
  std::unordered_map<std::string, std::set<std::string>> _stored_values;
  std::unordered_set<std::string> _shared_names;
};

}  // namespace korvane::analysis
