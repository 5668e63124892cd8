#pragma once

// The model's node base.
//
// Every model node (program, divisions, sections, paragraphs, data items,
// statements, WHEN clauses, EXEC blocks, expressions) derives from ASTNode.
// Nodes are owned through std::shared_ptr; `parent` is a raw, non-owning
// back link kept in step with the parent's `children` by add_child and
// remove_child, which are the only ways to edit the tree; a node whose
// parent is released becomes a root. A parse makes its nodes with make_node,
// from the arena the parse holds open (see below).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvane/support/arena.hpp"
#include "korvane/support/interned_name.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/source_location.hpp"

namespace korvane {

class ASTNode;
using NodePtr = std::shared_ptr<ASTNode>;

// A node's children: one pointer in the node, and one block holding the
// size, the capacity and the entries, made with the first child (most
// nodes never get one, most that do get one or two). Reads as a vector of
// NodePtr: iterate it (pointers are its iterators), index it, view it as a
// std::span. Edited by ASTNode alone, which keeps `parent` in step.
class NodeList {
 public:
  using value_type = NodePtr;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = NodePtr&;
  using const_reference = const NodePtr&;
  using pointer = NodePtr*;
  using const_pointer = const NodePtr*;
  using iterator = NodePtr*;
  using const_iterator = const NodePtr*;
  using const_reverse_iterator = std::reverse_iterator<const NodePtr*>;

  NodeList() noexcept = default;
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;
  ~NodeList() { release(rep_); }

  std::size_t size() const noexcept { return rep_ ? rep_->size : 0; }
  std::size_t capacity() const noexcept { return rep_ ? rep_->capacity : 0; }
  bool empty() const noexcept { return size() == 0; }

  const NodePtr* data() const noexcept { return rep_ ? rep_->items() : nullptr; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  const NodePtr& operator[](std::size_t i) const { return data()[i]; }
  const NodePtr& front() const { return data()[0]; }
  const NodePtr& back() const { return data()[size() - 1]; }

  std::vector<NodePtr> to_vector() const { return {begin(), end()}; }

  friend bool operator==(const NodeList& a, const std::vector<NodePtr>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  friend class ASTNode;

  // The block: this header, then `capacity` places, `size` of them made.
  struct Rep {
    std::uint32_t size;
    std::uint32_t capacity;
    NodePtr* items() { return reinterpret_cast<NodePtr*>(this + 1); }
    const NodePtr* items() const { return reinterpret_cast<const NodePtr*>(this + 1); }
  };
  static_assert(sizeof(Rep) % alignof(NodePtr) == 0);

  NodePtr* items() noexcept { return rep_ ? rep_->items() : nullptr; }
  void reserve(std::size_t count);
  void push_back(NodePtr node);
  // Takes the entry at `index` out, the later ones moving up.
  NodePtr take(std::size_t index);
  // Moves every entry out, leaving the list empty (its block kept).
  void drain_into(std::vector<NodePtr>& out);
  static void release(Rep* rep) noexcept;

  Rep* rep_ = nullptr;
};

// Pre-order walk of a subtree. Lazy: a node's children are read only when the
// walk moves on from that node, so a consumer that stops early visits nothing
// more. The tree must not lose nodes while a walk is in progress.
class DepthFirstRange {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ASTNode*;
    using difference_type = std::ptrdiff_t;
    using pointer = ASTNode* const*;
    using reference = ASTNode*;

    iterator() = default;
    explicit iterator(ASTNode* root);
    ASTNode* operator*() const { return current_; }
    iterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(const iterator& other) const { return current_ == other.current_; }

   private:
    ASTNode* current_ = nullptr;
    // Nodes whose children are still being walked, with the next child index.
    std::vector<std::pair<ASTNode*, std::size_t>> stack_;
  };

  explicit DepthFirstRange(ASTNode* root) : root_(root) {}
  iterator begin() const { return iterator(root_); }
  iterator end() const { return iterator(); }

 private:
  ASTNode* root_;
};

// Level-order walk of a subtree; a node's children join the queue only after
// the node itself has been handed out and the consumer asks for more.
class BreadthFirstRange {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ASTNode*;
    using difference_type = std::ptrdiff_t;
    using pointer = ASTNode* const*;
    using reference = ASTNode*;

    iterator() = default;
    explicit iterator(ASTNode* root) : current_(root) {}
    ASTNode* operator*() const { return current_; }
    iterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(const iterator& other) const { return current_ == other.current_; }

   private:
    ASTNode* current_ = nullptr;
    std::deque<ASTNode*> queue_;
  };

  explicit BreadthFirstRange(ASTNode* root) : root_(root) {}
  iterator begin() const { return iterator(root_); }
  iterator end() const { return iterator(); }

 private:
  ASTNode* root_;
};

// Abstract base of every model node. Concrete classes supply to_dict() and
// class_name() (their own exact class name, the vocabulary of type search).
//
// The type searches (find_first_by_type / find_all_by_type) answer plain
// pointers: the nodes they find are owned by the tree, and stay valid for
// as long as it holds them. A node keeps no reference to itself.
class ASTNode {
 public:
  // The node factory reports this when asked to build a class whose
  // constructor does not take the location first.
  static constexpr std::string_view kFirstInitParam = "node_type";

  // A class that makes many nodes passes its type as support::interned<"Type">().
  ASTNode(support::InternedName node_type, std::optional<SourceLocation> location);
  virtual ~ASTNode();

  ASTNode(const ASTNode&) = delete;
  ASTNode& operator=(const ASTNode&) = delete;

  // The most-derived class's own name ("CallStatement", "CobolDataItem").
  virtual std::string class_name() const;

  // --- division and section context -----------------------------------------
  // Stores both names on this node only; a call without a section clears it.
  void set_division_context(std::optional<std::string> division_name,
                            std::optional<std::string> section_name = std::nullopt);
  // Own name, else the stored non-empty context, else the parent's answer.
  virtual std::optional<std::string> division_name() const;
  virtual std::optional<std::string> section_name() const;
  // {"division": ..., "section": ...} as the two accessors answer them.
  Json get_division_context() const;

  // --- metadata (an insertion-ordered JSON object) ----------------------------
  // The node's own map, not a copy. Most nodes never get an entry, so the
  // map is made on the first write; until then the node reads as empty.
  Json& metadata();
  const Json& metadata() const {
    return extras_ && !extras_->metadata.is_null() ? extras_->metadata : empty_metadata();
  }
  void set_metadata(const std::string& key, Json value);
  // The stored value (a stored null included), else `default_value`.
  Json get_metadata(const std::string& key, const Json& default_value = nullptr) const;
  bool has_metadata(const std::string& key) const;

  // --- tree links --------------------------------------------------------------
  ASTNode* parent() const { return parent_; }
  const NodeList& children() const { return children_; }

  // Detaches `child` from its earlier parent (moving it to the end when that
  // parent is this node) and appends it. Throws korvane::Error for a null
  // child or when the child is this node or one of its ancestors, since a
  // cycle would make every walk endless.
  void add_child(NodePtr child);
  // Room for `count` more children, for a caller that knows how many it adds.
  void reserve_children(std::size_t count);
  // True and detached when `child` is one of this node's children.
  bool remove_child(const ASTNode* child);
  bool remove_child(const NodePtr& child) { return remove_child(child.get()); }
  // The child at `index` (from 0), or null outside 0..size-1.
  NodePtr get_child_at(std::ptrdiff_t index) const;
  // Direct children whose node type equals `node_type` (class names ignored).
  std::vector<NodePtr> get_children_by_type(std::string_view node_type) const;

  ASTNode* get_root();
  const ASTNode* get_root() const;
  // Root first, this node last.
  std::vector<ASTNode*> get_path_from_root();

  // --- walks and type search ----------------------------------------------------
  DepthFirstRange traverse_depth_first() const {
    return DepthFirstRange(const_cast<ASTNode*>(this));
  }
  BreadthFirstRange traverse_breadth_first() const {
    return BreadthFirstRange(const_cast<ASTNode*>(this));
  }
  // Exact match of the node type or of the most-derived class name.
  bool _matches_type(std::string_view node_type) const;
  // First match of the pre-order walk (this node included); stops there.
  ASTNode* find_first_by_type(std::string_view node_type) const;
  // Every match of the subtree in pre-order, answered from the per-node cache
  // once a name was searched; the list is the caller's own copy.
  std::vector<ASTNode*> find_all_by_type(std::string_view node_type) const;
  // Drops the cached search results of this node and every ancestor.
  void _invalidate_type_cache();

  // --- forms ---------------------------------------------------------------------
  virtual Json to_dict() const = 0;
  // Writes the serialised form into `sink` (a text stream or a tree). The
  // default writes to_dict(); the program model's classes write themselves
  // and build to_dict() on this, so each has one serialisation.
  virtual void write_json(support::JsonSink& sink) const;
  // The serialised form as JSON text; one line without an indent.
  virtual std::string to_json(std::optional<int> indent = std::nullopt) const;
  // Same node type, same number of children, children pairwise equal.
  virtual bool equals(const ASTNode* other) const;
  // "Statement at Line 12, Column 8 (length 4)"
  std::string str() const;
  // "MoveStatement(type=Statement, location=Line 12, Column 8, children=0)"
  std::string repr() const;

  // --- reflection for the node factory's validators ---------------------------------
  // The value of the named public field in its serialised shape, or nullopt
  // when the class has no such field. The default reads "node_type",
  // "location" and otherwise the key of that name in to_dict().
  virtual std::optional<Json> field_value(std::string_view name) const;

  // One of a few dozen texts ("Statement", "Paragraph", ...), held once.
  support::InternedName node_type;
  std::optional<SourceLocation> location;

 protected:
  // The children list itself: for a class whose own list of children it is
  // (a paragraph's statements).
  const NodeList& _children_storage() const { return children_; }
  // A class that names its own division or section (divisions, sections,
  // paragraphs) answers it here; such a name wins over any stored context.
  virtual std::optional<std::string> _own_division_name() const { return std::nullopt; }
  virtual std::optional<std::string> _own_section_name() const { return std::nullopt; }

 private:
  ASTNode* parent_ = nullptr;
  // No block until the first child: most nodes are statements that have none.
  NodeList children_;
  // Type name -> matching nodes of the subtree; reset on every edit at or
  // below this node. Raw pointers: a node never owns itself.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  using TypeCache =
      std::unordered_map<std::string, std::vector<ASTNode*>, NameHash, std::equal_to<>>;
  // What few nodes carry: metadata entries (null until the first), the
  // division and section context that divisions, sections and paragraphs
  // store, and the search cache of a searched subtree. Kept apart so that
  // every other node pays one pointer for the three.
  struct Extras {
    Json metadata;
    std::optional<std::string> division_name;
    std::optional<std::string> section_name;
    std::unique_ptr<TypeCache> type_cache;
  };
  mutable std::unique_ptr<Extras> extras_;
  Extras& extras() const;

  static const Json& empty_metadata();
};

// Makes a node of class T. While a parse holds an arena open on this thread
// (support::ArenaScope), the node and its control block come from that
// arena, and the node keeps the arena alive for as long as anyone holds it;
// otherwise it comes from the process allocator, as std::make_shared does.
template <class T, class... Args>
std::shared_ptr<T> make_node(Args&&... args) {
  if (support::ArenaScope::current() != nullptr) {
    return std::allocate_shared<T>(support::NodeAllocator<T>(), std::forward<Args>(args)...);
  }
  return std::make_shared<T>(std::forward<Args>(args)...);
}

// A node's form, or null for a null pointer.
void write_node(support::JsonSink& sink, const ASTNode* node);
inline void write_node(support::JsonSink& sink, const std::shared_ptr<ASTNode>& node) {
  write_node(sink, node.get());
}

// Error and warning texts of a model check; errors alone decide validity.
class ValidationResult {
 public:
  ValidationResult() = default;
  virtual ~ValidationResult();

  bool is_valid() const { return errors.empty(); }
  void add_error(std::string message) { errors.push_back(std::move(message)); }
  void add_warning(std::string message) { warnings.push_back(std::move(message)); }
  // {"is_valid", "errors", "warnings"}
  Json to_dict() const;

  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

// Walks a tree and reports nodes without a node type. Subclasses replace
// _validate_node, which also owns the descent into the children.
class ASTValidator {
 public:
  ASTValidator() = default;
  virtual ~ASTValidator();

  ValidationResult validate(const ASTNode& node);
  virtual void _validate_node(const ASTNode& node, ValidationResult& result);

  // "CobolParagraph@140234567" : class name and a number fixed for the node.
  static std::string node_label(const ASTNode& node);
};

}  // namespace korvane
