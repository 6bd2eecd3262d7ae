// Optional C++ face of jnode: owner types (trees, texts, arenas) that
// release through the right C function, parse and print helpers returning
// them, and range-for over an item's children. Header-only and behaviour-free: every call goes to the C
// interface in jnode.h, so a tree made here can be handed to C code and back.
//
// The namespace is `jnpp`: the item record owns the global name `jnode`, and
// the C library's Bessel function owns `jn`.
#ifndef JNODE_JNODE_HPP
#define JNODE_JNODE_HPP

#include <cstddef>
#include <iterator>
#include <memory>
#include <string_view>

#include "jnode/jnode.h"

namespace jnpp {

// Releases a whole tree; give it roots and detached items only.
struct tree_deleter {
  void operator()(jnode* item) const noexcept { jnode_Delete(item); }
};

// Releases text returned by the print functions.
struct text_deleter {
  void operator()(char* text) const noexcept { jnode_free(text); }
};

// Releases an arena: its blocks, and with them every tree made in it.
struct arena_deleter {
  void operator()(jnode_Arena* arena) const noexcept { jnode_DeleteArena(arena); }
};

// Owns a root (or detached) item and everything below it.
using tree = std::unique_ptr<jnode, tree_deleter>;

// Owns an arena (from jnode_CreateArena or jnode_CreateArenaInBuffer). Trees
// made in it are not owned by a `tree`: they end with the arena's reset or
// release (after jnode_Delete of a root that was given heap items).
using arena = std::unique_ptr<jnode_Arena, arena_deleter>;

// Owns printed text.
using text = std::unique_ptr<char, text_deleter>;

// Parses exactly the bytes of `json`; no terminator is needed. An empty tree
// on failure, with the failure position available from jnode_GetErrorPtr
// (it points into `json`, which must still be alive); a view with no data
// pointer records none. Trailing bytes after the value are not examined, as
// with jnode_ParseWithLength.
[[nodiscard]] inline tree parse(std::string_view json) {
  return tree(jnode_ParseWithLength(json.data(), json.size()));
}

// The tree as formatted (`formatted` true) or compact text; empty on the
// failures of jnode_Print.
[[nodiscard]] inline text print(const jnode* item, bool formatted = true) {
  return text(formatted ? jnode_Print(item) : jnode_PrintUnformatted(item));
}

// Forward range over the children of an array or object, in list order.
// `Item` is `jnode` or `const jnode`. The range does not own anything;
// detaching or deleting the child under the iterator invalidates it.
template <class Item>
class child_range {
 public:
  class iterator {
   public:
    // A multi-pass range whose elements are pointers handed out by value:
    // forward in the C++20 sense, input in the older one.
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = Item*;
    using difference_type = std::ptrdiff_t;
    using pointer = Item* const*;
    using reference = Item*;

    iterator() = default;
    explicit iterator(Item* item) : item_(item) {}

    reference operator*() const { return item_; }
    iterator& operator++() {
      item_ = item_->next;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.item_ == b.item_; }
    friend bool operator!=(const iterator& a, const iterator& b) { return a.item_ != b.item_; }

   private:
    Item* item_ = nullptr;
  };

  explicit child_range(Item* parent) : first_(parent != nullptr ? parent->child : nullptr) {}

  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(); }
  bool empty() const { return first_ == nullptr; }

 private:
  Item* first_;
};

// Children of `parent` (none for a null parent or a scalar item).
[[nodiscard]] inline child_range<jnode> children(jnode* parent) {
  return child_range<jnode>(parent);
}
[[nodiscard]] inline child_range<const jnode> children(const jnode* parent) {
  return child_range<const jnode>(parent);
}
[[nodiscard]] inline child_range<jnode> children(const tree& parent) {
  return child_range<jnode>(parent.get());
}

}  // namespace jnpp

#endif  // JNODE_JNODE_HPP
