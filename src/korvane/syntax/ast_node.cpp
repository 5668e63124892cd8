/*
 * Keeps a tree of shared-pointer nodes with raw parent links, and walks, searches, serialises and
 * frees it. add_child and remove_child keep the child list and the back link in step, then drop
 * cached searches from the edited node up to the root. The type searches run on the depth-first
 * iterator, and find_all_by_type stores its answers in the lazily made Extras, beside the metadata
 * and the division context. Context lookups climb the parent links. Nested destructors share one
 * pending list, so freeing a deep tree does not recurse level by level.
 */
#include "korvane/syntax/ast_node.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <vector>

#include "korvane/support/error.hpp"

namespace korvane {

// --- SourceLocation ----------------------------------------------------------

std::string SourceLocation::str() const {
  std::string out = "Line " + std::to_string(line) + ", Column " + std::to_string(column);
  if (length) out += " (length " + std::to_string(*length) + ")";
  return out;
}

Json SourceLocation::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

void SourceLocation::write_json(support::JsonSink& sink) const {
  sink.begin_object();
  sink.member("line", line);
  sink.member("column", column);
  // An unset length leaves the key out, while a missing location as a whole is written as null by
  // write_location.
  if (length) sink.member("length", *length);
  sink.end_object();
}

void write_location(support::JsonSink& sink, const std::optional<SourceLocation>& location) {
  if (location) {
    location->write_json(sink);
  } else {
    sink.null_value();
  }
}

// The short form: a known length is dropped here, unlike in to_dict().
Json line_column_json(const std::optional<SourceLocation>& location) {
  if (!location) return nullptr;
  Json out = Json::object();
  out["line"] = location->line;
  out["column"] = location->column;
  return out;
}

// --- walks -------------------------------------------------------------------

DepthFirstRange::iterator::iterator(ASTNode* root) : current_(root) {}

// Each stack entry is a node and the index of its next child. For a root R with children A and B,
// where A has child C, the steps hand out R, A, C, B. When the stack runs dry current_ stays null,
// which equals the default-made end iterator.
DepthFirstRange::iterator& DepthFirstRange::iterator::operator++() {
  if (current_ == nullptr) return *this;
  // Moving on from the current node: its children are read now. Trees are
  // a few levels deep: one block holds the whole walk's stack.
  if (stack_.capacity() == 0) stack_.reserve(16);
  stack_.emplace_back(current_, 0);
  current_ = nullptr;
  while (!stack_.empty()) {
    // Bound by reference, so that next++ below advances the entry on the stack. Without it the
    // walk would hand out the first child again and again.
    auto& [node, next] = stack_.back();
    const auto& kids = node->children();
    if (next < kids.size()) {
      current_ = kids[next++].get();
      return *this;
    }
    stack_.pop_back();
  }
  return *this;
}

BreadthFirstRange::iterator& BreadthFirstRange::iterator::operator++() {
  if (current_ == nullptr) return *this;
  // The children go to the back before the front is taken, so nodes already queued from the same
  // level come first.
  for (const auto& child : current_->children()) queue_.push_back(child.get());
  if (queue_.empty()) {
    current_ = nullptr;
  } else {
    current_ = queue_.front();
    queue_.pop_front();
  }
  return *this;
}

// --- NodeList ------------------------------------------------------------------

void NodeList::reserve(std::size_t count) {
  if (count <= capacity()) return;
  // The header stores size and capacity in 32 bits, so a larger count would be cut short when
  // cast.
  if (count > UINT32_MAX) throw Error("a node cannot hold that many children");
  auto* fresh = static_cast<Rep*>(::operator new(sizeof(Rep) + count * sizeof(NodePtr)));
  fresh->size = 0;
  fresh->capacity = static_cast<std::uint32_t>(count);
  if (rep_) {
    NodePtr* from = rep_->items();
    for (std::size_t i = 0; i < rep_->size; ++i)
      new (fresh->items() + i) NodePtr(std::move(from[i]));
    fresh->size = rep_->size;
    // The old entries are empty after the moves but still have to be destroyed; release does that
    // and frees the old block.
    release(rep_);
  }
  rep_ = fresh;
}

void NodeList::push_back(NodePtr node) {
  // Most nodes that get children get one or two: the block grows from one
  // place, doubling.
  if (size() == capacity()) reserve(capacity() == 0 ? 1 : 2 * capacity());
  // The place is raw memory, so the entry is constructed there rather than assigned. With one push
  // at a time the capacity goes 0, 1, 2, 4, 8.
  new (rep_->items() + rep_->size) NodePtr(std::move(node));
  ++rep_->size;
}

// Needs index < size(), which is not checked. Taking index 1 from [A, B, C] moves B out, shifts C
// into place 1, destroys the emptied place 2 and leaves a size of 2.
NodePtr NodeList::take(std::size_t index) {
  NodePtr* items = rep_->items();
  NodePtr out = std::move(items[index]);
  std::move(items + index + 1, items + rep_->size, items + index);
  --rep_->size;
  items[rep_->size].~NodePtr();
  return out;
}

void NodeList::drain_into(std::vector<NodePtr>& out) {
  if (!rep_) return;
  NodePtr* items = rep_->items();
  out.reserve(out.size() + rep_->size);
  for (std::size_t i = 0; i < rep_->size; ++i) {
    out.push_back(std::move(items[i]));
    items[i].~NodePtr();
  }
  // The entries were destroyed in the loop; a size of 0 keeps release from destroying them a
  // second time.
  rep_->size = 0;
}

void NodeList::release(Rep* rep) noexcept {
  if (!rep) return;
  // Only the first `size` places hold constructed entries; the rest up to `capacity` are raw
  // memory.
  for (std::size_t i = 0; i < rep->size; ++i) rep->items()[i].~NodePtr();
  ::operator delete(rep, sizeof(Rep) + rep->capacity * sizeof(NodePtr));
}

// --- ASTNode -------------------------------------------------------------------

ASTNode::ASTNode(support::InternedName node_type_, std::optional<SourceLocation> location_)
    : node_type(node_type_), location(std::move(location_)) {}

// Counts from the present size, not the capacity: with 3 children, a count of 5 asks for 8 places.
void ASTNode::reserve_children(std::size_t count) { children_.reserve(children_.size() + count); }

namespace {
// The children of nodes being freed, while the outermost destructor drains
// them: a tree as deep as a condition of many thousand terms is freed one
// node at a time instead of one stack frame per level.
std::vector<NodePtr>*& pending_frees() {
  // Null except while an outermost destructor is draining; it then points at that destructor's
  // local list.
  static std::vector<NodePtr>* pending = nullptr;
  return pending;
}
}  // namespace

// In a chain A, B, C, ~A moves B into its own `work` and resets it. ~B finds the pending list set,
// adds C to it and returns, and the loop in ~A then frees C. The nesting therefore stays at two
// destructors however deep the chain is.
ASTNode::~ASTNode() {
  // A child someone else still holds outlives this node: it becomes a root
  // rather than keep a link to freed memory.
  if (children_.empty()) return;
  // This has to come before the drain, which empties the list.
  for (const NodePtr& child : children_) {
    if (child && child->parent_ == this) child->parent_ = nullptr;
  }
  if (std::vector<NodePtr>* pending = pending_frees()) {
    children_.drain_into(*pending);
    return;
  }
  std::vector<NodePtr> work;
  children_.drain_into(work);
  pending_frees() = &work;
  while (!work.empty()) {
    // The last holder's reset runs the child's destructor, which hands its
    // own children to `work`.
    NodePtr child = std::move(work.back());
    // Popped before the reset, because the child's destructor may push onto `work` and reallocate
    // it.
    work.pop_back();
    child.reset();
  }
  // Cleared before `work` goes out of scope; a later destructor would otherwise push into a dead
  // vector.
  pending_frees() = nullptr;
}

std::string ASTNode::class_name() const { return "ASTNode"; }

void ASTNode::set_division_context(std::optional<std::string> division_name,
                                   std::optional<std::string> section_name) {
  Extras& stored = extras();
  stored.division_name = std::move(division_name);
  stored.section_name = std::move(section_name);
}

// An own name is returned even when it is an empty string, whereas an empty stored name counts as
// absent and the search goes on to the parent.
std::optional<std::string> ASTNode::division_name() const {
  if (auto own = _own_division_name()) return own;
  if (extras_ && extras_->division_name && !extras_->division_name->empty())
    return extras_->division_name;
  if (parent_) return parent_->division_name();
  return std::nullopt;
}

std::optional<std::string> ASTNode::section_name() const {
  if (auto own = _own_section_name()) return own;
  if (extras_ && extras_->section_name && !extras_->section_name->empty())
    return extras_->section_name;
  if (parent_) return parent_->section_name();
  return std::nullopt;
}

Json ASTNode::get_division_context() const {
  Json out = Json::object();
  auto division = division_name();
  auto section = section_name();
  out["division"] = support::json_or_null(division);
  out["section"] = support::json_or_null(section);
  return out;
}

const Json& ASTNode::empty_metadata() {
  static const Json empty = Json::object();
  return empty;
}

// Const, over a mutable member, so that a search on a const node can create its cache.
ASTNode::Extras& ASTNode::extras() const {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

// Allocates the Extras even if the caller only reads; the const overload does not.
Json& ASTNode::metadata() {
  Json& stored = extras().metadata;
  if (stored.is_null()) stored = Json::object();
  return stored;
}

void ASTNode::set_metadata(const std::string& key, Json value) {
  extras().metadata[key] = std::move(value);
}

Json ASTNode::get_metadata(const std::string& key, const Json& default_value) const {
  if (!extras_) return default_value;
  const Json& stored = extras_->metadata;
  auto it = stored.find(key);
  return it == stored.end() ? default_value : *it;
}

bool ASTNode::has_metadata(const std::string& key) const {
  return extras_ && extras_->metadata.contains(key);
}

void ASTNode::add_child(NodePtr child) {
  if (!child) throw Error("add_child: the child is null");
  // Climbs from this node to the root looking for the child. It runs before anything is detached,
  // so a refused child stays where it was.
  for (const ASTNode* up = this; up != nullptr; up = up->parent_) {
    if (up == child.get()) {
      throw Error("add_child: a " + child->class_name() +
                  " cannot become a child of itself or of one of its descendants");
    }
  }
  // The `child` parameter holds its own reference, so the node survives its old parent dropping
  // the entry. That call also resets the caches along the old parent's chain; the call at the end
  // covers the new one.
  if (child->parent_ != nullptr) child->parent_->remove_child(child.get());
  child->parent_ = this;
  children_.push_back(std::move(child));
  _invalidate_type_cache();
}

bool ASTNode::remove_child(const ASTNode* child) {
  // Matches by address, not with equals(), so a look-alike sibling is not removed.
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const NodePtr& c) { return c.get() == child; });
  if (it == children_.end()) return false;
  // Keep the child alive until it is fully detached.
  NodePtr keep = children_.take(static_cast<std::size_t>(it - children_.begin()));
  keep->parent_ = nullptr;
  _invalidate_type_cache();
  return true;
}

NodePtr ASTNode::get_child_at(std::ptrdiff_t index) const {
  const NodeList& kids = children();
  if (index < 0 || static_cast<std::size_t>(index) >= kids.size()) return nullptr;
  return kids[static_cast<std::size_t>(index)];
}

std::vector<NodePtr> ASTNode::get_children_by_type(std::string_view type) const {
  std::vector<NodePtr> out;
  for (const auto& child : children()) {
    if (child->node_type == type) out.push_back(child);
  }
  return out;
}

ASTNode* ASTNode::get_root() {
  ASTNode* node = this;
  while (node->parent_ != nullptr) node = node->parent_;
  return node;
}

const ASTNode* ASTNode::get_root() const { return const_cast<ASTNode*>(this)->get_root(); }

std::vector<ASTNode*> ASTNode::get_path_from_root() {
  std::vector<ASTNode*> path;
  for (ASTNode* node = this; node != nullptr; node = node->parent_) path.push_back(node);
  std::reverse(path.begin(), path.end());
  return path;
}

// A node of class MoveStatement with type "Statement" answers to both names.
bool ASTNode::_matches_type(std::string_view type) const {
  return node_type == type || class_name() == type;
}

ASTNode* ASTNode::find_first_by_type(std::string_view type) const {
  for (ASTNode* node : traverse_depth_first()) {
    if (node->_matches_type(type)) return node;
  }
  return nullptr;
}

// A search without matches is cached too, as an empty list. Each searched name has its own entry,
// and an edit at or below this node drops them all.
std::vector<ASTNode*> ASTNode::find_all_by_type(std::string_view type) const {
  std::unique_ptr<TypeCache>& cache = extras().type_cache;
  if (!cache) cache = std::make_unique<TypeCache>();
  auto it = cache->find(type);
  if (it == cache->end()) {
    std::vector<ASTNode*> found;
    for (ASTNode* node : traverse_depth_first()) {
      if (node->_matches_type(type)) found.push_back(node);
    }
    it = cache->emplace(std::string(type), std::move(found)).first;
  }
  return it->second;
}

// Goes upward only: the subtrees below an edited node have not changed, so their caches still
// hold.
void ASTNode::_invalidate_type_cache() {
  for (ASTNode* node = this; node != nullptr; node = node->parent_) {
    if (node->extras_) node->extras_->type_cache.reset();
  }
}

// A class whose to_dict() is built on write_json has to override this one, or the two would call
// each other without end.
void ASTNode::write_json(support::JsonSink& sink) const { sink.tree(to_dict()); }

void write_node(support::JsonSink& sink, const ASTNode* node) {
  if (node) {
    node->write_json(sink);
  } else {
    sink.null_value();
  }
}

std::string ASTNode::to_json(std::optional<int> indent) const {
  std::string text;
  support::JsonStream stream(text, indent ? *indent : -1);
  write_json(stream);
  return text;
}

// Locations, metadata and division context play no part. The children are compared through their
// own virtual equals, so a subclass can be stricter for its part of the tree.
bool ASTNode::equals(const ASTNode* other) const {
  if (other == nullptr) return false;
  if (node_type != other->node_type) return false;
  const NodeList& mine = children();
  const NodeList& theirs = other->children();
  if (mine.size() != theirs.size()) return false;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    if (!mine[i]->equals(theirs[i].get())) return false;
  }
  return true;
}

std::string ASTNode::str() const {
  return node_type + " at " + (location ? location->str() : std::string("None"));
}

std::string ASTNode::repr() const {
  return class_name() + "(type=" + node_type +
         ", location=" + (location ? location->str() : std::string("None")) +
         ", children=" + std::to_string(children().size()) + ")";
}

// A node without a location yields a JSON null, which differs from nullopt, the answer for an
// unknown name. Any name but the first two builds the whole to_dict() form to read one key.
std::optional<Json> ASTNode::field_value(std::string_view name) const {
  if (name == "node_type") return Json(node_type.str());
  if (name == "location") return location ? location->to_dict() : Json(nullptr);
  Json form = to_dict();
  auto it = form.find(std::string(name));
  if (it == form.end()) return std::nullopt;
  return *it;
}

// --- ValidationResult / ASTValidator --------------------------------------------

ValidationResult::~ValidationResult() = default;

Json ValidationResult::to_dict() const {
  Json out = Json::object();
  out["is_valid"] = is_valid();
  out["errors"] = errors;
  out["warnings"] = warnings;
  return out;
}

ASTValidator::~ASTValidator() = default;

ValidationResult ASTValidator::validate(const ASTNode& node) {
  ValidationResult result;
  _validate_node(node, result);
  return result;
}

// The recursive call is virtual, so a subclass's override sees every node it descends to. All
// levels add to the one result, parents before their children.
void ASTValidator::_validate_node(const ASTNode& node, ValidationResult& result) {
  // Every node built on ASTNode has a location member, so only an empty node
  // type can be reported; a null location is allowed.
  if (node.node_type.empty()) result.add_error("Node missing node_type: " + node_label(node));
  for (const auto& child : node.children()) _validate_node(*child, result);
}

// The number is the node's address in decimal, so it differs from run to run and may recur once
// the node is freed.
std::string ASTValidator::node_label(const ASTNode& node) {
  return node.class_name() + "@" + std::to_string(reinterpret_cast<std::uintptr_t>(&node));
}

}  // namespace korvane
