// Paths for walks over trees of any depth. Items have no parent links and a
// tree may be read by several threads at once, so a walk keeps its own path
// from the root down to where it is: a small array on the C stack, grown
// through the hooks when a tree is deeper. Two kinds of path live here:
//
//  - growable_path, for walks that may fail: a push that cannot grow the
//    array fails, and the walk gives up.
//  - bounded_path, for walks that may not fail (or may not allocate): when
//    the array cannot grow it keeps a window of the deepest levels and, for
//    the levels above it, one record per stretch of levels: the stretch's top
//    item, the next record's item ending it. A level that left the window is
//    found again by walking down from its record to that end. Once
//    references may have let one list appear at several places, records also
//    keep the end's position among the items that many levels below the top,
//    and positions rather than items name the way down.
//
// A tree, for bounded_path, is a type with `node` (a small value),
// first_child / next_child that enumerate the children of a node the walk
// descends into, `same`, and `shares`: whether a node the walk descends
// into holds a list that may also be reached elsewhere.
#ifndef JNODE_WALK_H
#define JNODE_WALK_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "arena.h"
#include "internal.h"

namespace jnode_detail {

// The frames of a walk's path: `Inline` of them in place, then doubled
// through the hooks, or through the allocation given (a copy into an arena
// takes its path from the arena too). A push fails only when that
// allocation fails.
template <class Frame, size_t Inline = 64>
class growable_path {
 public:
  growable_path() = default;
  explicit growable_path(const allocation& memory) : memory_(memory) {}
  growable_path(const growable_path&) = delete;
  growable_path& operator=(const growable_path&) = delete;
  ~growable_path() {
    if (frames_ != inline_) memory_.release(frames_);
  }

  bool push(const Frame& frame) {
    if (size_ == capacity_ && !grow()) return false;
    frames_[size_++] = frame;
    return true;
  }
  void pop() { --size_; }
  Frame& top() { return frames_[size_ - 1]; }
  size_t depth() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  bool grow() {
    if (capacity_ > SIZE_MAX / 2 / sizeof(Frame)) return false;
    auto* wider = static_cast<Frame*>(memory_.scratch(2 * capacity_ * sizeof(Frame)));
    if (wider == nullptr) return false;
    std::memcpy(static_cast<void*>(wider), frames_, size_ * sizeof(Frame));
    if (frames_ != inline_) memory_.release(frames_);
    frames_ = wider;
    capacity_ *= 2;
    return true;
  }

  allocation memory_ = heap_allocation();
  Frame inline_[Inline];
  Frame* frames_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = Inline;
};

// A callback for the items of one level: false stops the walk.
template <class Node>
struct level_visitor {
  bool (*call)(void* self, const Node& node);
  void* self;

  template <class F>
  static level_visitor of(F& f) {
    return {[](void* s, const Node& node) { return (*static_cast<F*>(s))(node); }, &f};
  }
  bool operator()(const Node& node) const { return call(self, node); }
};

// Preorder descent from slot(0) to `depth` levels below it, calling `visit`
// on every node at that depth. slot(i) names the storage for level i, so
// that the path is where the caller wants it when the visit stops. False
// when `visit` stopped the walk.
template <class Tree, class Slot, class Visit>
bool walk_to_depth(const Tree& tree, Slot slot, size_t depth, Visit visit) {
  using node = typename Tree::node;
  size_t d = 0;
  for (;;) {
    node below{};
    if (d == depth) {
      if (!visit(slot(d))) return false;
    } else if (tree.first_child(slot(d), &below)) {
      slot(++d) = below;
      continue;
    }
    for (;;) {  // on to the next node, climbing out of finished lists
      if (d == 0) return true;
      if (tree.next_child(slot(d - 1), slot(d), &below)) {
        slot(d) = below;
        break;
      }
      --d;
    }
  }
}

// Two items walked side by side, the node of the comparison's tree; a walk
// over one tree leaves `b` null.
struct walk_pair {
  const jnode* a;
  const jnode* b;
  bool back;
};

#if JNODE_SIZE_FIRST
// Size-first builds keep a single instance of the path code: every walk
// hands its tree over as pairs, with its children reached through pointers.
// `same` and `shares` read both sides, which suits a walk over one tree too.
struct erased_tree {
  using node = walk_pair;
  const void* self;
  bool (*first)(const void* self, const node& parent, node* child);
  bool (*next)(const void* self, const node& parent, const node& child, node* next);

  template <class Tree>
  static erased_tree of(const Tree& tree) {
    return {&tree,
            [](const void* t, const node& parent, node* child) {
              return static_cast<const Tree*>(t)->first_child(parent, child);
            },
            [](const void* t, const node& parent, const node& child, node* next) {
              return static_cast<const Tree*>(t)->next_child(parent, child, next);
            }};
  }
  static bool same(const node& x, const node& y) {
    return x.a == y.a && x.b == y.b && x.back == y.back;
  }
  static bool shares(const node& n) {
    return (n.a != nullptr && (n.a->type & jnode_Reference)) ||
           (n.b != nullptr && (n.b->type & jnode_Reference));
  }
  bool first_child(const node& parent, node* child) const { return first(self, parent, child); }
  bool next_child(const node& parent, const node& child, node* n) const {
    return next(self, parent, child, n);
  }
};
#endif

// Levels a plain descent covers with a path on the C stack.
constexpr size_t level_chunk = 32;

// Visits, in preorder, every node `depth` levels below `top` (0: top itself)
// until `visit` stops; false when it stopped. Deeper than one chunk, the
// descent keeps its path in a bounded_path of its own (defined below).
template <class Tree>
bool visit_level(const Tree& tree, const typename Tree::node& top, size_t depth,
                 level_visitor<typename Tree::node> visit);

// Nodes `depth` levels below `top`.
template <class Tree>
size_t count_level(const Tree& tree, const typename Tree::node& top, size_t depth) {
  size_t count = 0;
  auto tally = [&count](const typename Tree::node&) {
    ++count;
    return true;
  };
  visit_level(tree, top, depth, level_visitor<typename Tree::node>::of(tally));
  return count;
}

// A path that never fails (bounded_path below, the code in
// bounded_path_engine): up to `Inline` frames in place (a power of two),
// grown through the hooks while `may_grow` and allocations succeed, then a
// window over the deepest levels with records for those above it (see the
// top of this file). Frames and records on the C stack are the limit of
// what the walk uses once growth is over; it then re-reads parts of the tree
// instead: each time the walk climbs out of the window it walks down again
// from the last record, passing the nodes of that stretch to the left of its
// path. A straight descent costs little (the 1 000 000 levels of a chain
// cost about D * D / (records * window / 2) steps); a tree with many nodes
// beside every stretch costs up to quadratic time.
//
// Until the walk has passed a node that shares a list (Tree::shares), every
// node it has seen appears once in the tree, and the node that ends a
// stretch names the way down by itself. From then on, records also carry
// positions, counted when a stretch leaves the window.
template <class Tree>
class bounded_path_engine {
 public:
  using node = typename Tree::node;

  bounded_path_engine(const bounded_path_engine&) = delete;
  bounded_path_engine& operator=(const bounded_path_engine&) = delete;
  ~bounded_path_engine() {
    if (frames_ != inline_) global_hooks.deallocate(frames_);
  }

  // Never fails; the result is for walks written for either path.
  bool push(const node& n) {
    if (size_ - low_ == capacity_ && (evicting_ || !grow())) {
      evicting_ = true;
      evict();
    }
    if (Tree::shares(n)) shared_ = true;
    at(size_++) = n;
    return true;
  }
  void pop() {
    --size_;
    if (size_ != 0 && size_ == low_) recover();
  }
  const node& top() const { return frames_[(size_ - 1) & (capacity_ - 1)]; }
  size_t depth() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The top of a stretch of `length` levels from `depth`. The stretch ends
  // at the next record's top, or at the window's bottom for the last
  // record: the end. With `positioned`, `position` is the end's place
  // (0-based, preorder) among all nodes `length` levels below the top.
  struct record {
    node top;
    size_t depth;
    size_t length;
    size_t position;
    bool positioned;
  };

 protected:
  // The storage is the caller's (bounded_path's): `inline_size` frames
  // (a power of two) and `record_size` records. `window` and `records`
  // narrow it as bounded_path says.
  bounded_path_engine(const Tree& tree, bool may_grow, node* inline_frames, size_t inline_size,
                      record* record_storage, size_t record_size, size_t window, size_t records)
      : tree_(tree),
        inline_(inline_frames),
        frames_(inline_frames),
        capacity_(window >= 2 && window <= inline_size && (window & (window - 1)) == 0
                      ? window
                      : inline_size),
        records_(record_storage),
        record_limit_(records >= 2 && records <= record_size ? records : record_size),
        evicting_(!may_grow) {}

 private:
  node& at(size_t depth) { return frames_[depth & (capacity_ - 1)]; }
  size_t stretch() const { return capacity_ / 2; }
  const node& end_of(size_t index) {
    return index + 1 < record_count_ ? records_[index + 1].top : at(low_);
  }

  // Only before the first eviction: the frames still sit at their depths.
  bool grow() {
    if (capacity_ > SIZE_MAX / 2 / sizeof(node)) return false;
    auto* wider = static_cast<node*>(global_hooks.allocate(2 * capacity_ * sizeof(node)));
    if (wider == nullptr) return false;
    std::memcpy(static_cast<void*>(wider), frames_, size_ * sizeof(node));
    if (frames_ != inline_) global_hooks.deallocate(frames_);
    frames_ = wider;
    capacity_ *= 2;
    return true;
  }

  // The window is full: its upper half becomes one record. A position is
  // counted from the path, which the window still holds: below each level,
  // the siblings before the path's node hold the nodes to its left.
  void evict() {
    const size_t length = stretch();
    size_t position = 0;
    for (size_t d = low_; shared_ && d < low_ + length; ++d) {
      const node& parent = at(d);
      const node& on_path = at(d + 1);
      node child{};
      bool more = tree_.first_child(parent, &child);
      while (more && !Tree::same(child, on_path)) {
        position += count_level(tree_, child, low_ + length - d - 1);
        node next{};
        more = tree_.next_child(parent, child, &next);
        child = next;
      }
    }
    if (record_count_ == record_limit_) merge();
    records_[record_count_++] = {at(low_), low_, length, position, shared_};
    low_ += length;
  }

  // The position of a record without one: its end is the first node that
  // far below its top that is the end.
  size_t position_of(const record& r, const node& end) {
    size_t position = 0;
    auto tally = [&](const node& n) {
      if (Tree::same(n, end)) return false;
      ++position;
      return true;
    };
    visit_level(tree_, r.top, r.length, level_visitor<node>::of(tally));
    return position;
  }

  // Joins the two neighbouring records with the shortest total length, so
  // that records stay alike in length and no stretch grows far beyond the
  // others. A joined position adds the nodes below the nodes left of the
  // upper record's end.
  void merge() {
    size_t best = 0;
    for (size_t i = 1; i + 1 < record_count_; ++i) {
      if (records_[i].length + records_[i + 1].length <
          records_[best].length + records_[best + 1].length) {
        best = i;
      }
    }
    record& upper = records_[best];
    const record& lower = records_[best + 1];
    if (upper.positioned || lower.positioned) {
      size_t position =
          lower.positioned ? lower.position : position_of(lower, end_of(best + 1));
      size_t left = upper.positioned ? upper.position : position_of(upper, lower.top);
      auto tally = [&](const node& middle) {
        if (left == 0) return false;
        --left;
        position += count_level(tree_, middle, lower.length);
        return true;
      };
      if (left != 0) visit_level(tree_, upper.top, upper.length, level_visitor<node>::of(tally));
      upper.position = position;
      upper.positioned = true;
    }
    upper.length += lower.length;
    for (size_t i = best + 1; i + 1 < record_count_; ++i) records_[i] = records_[i + 1];
    --record_count_;
  }

  // Walks from `top` (put at `depth`) down `length` levels with the path in
  // the window's frames until `is_end` accepts a node at that depth; true
  // then (the path from `depth` on is in place), false when the nodes ran
  // out first.
  template <class IsEnd>
  bool descend_into_window(const node& top, size_t depth, size_t length, IsEnd& is_end) {
    at(depth) = top;
    auto slot = [this, depth](size_t i) -> node& { return at(depth + i); };
    auto pass = [&is_end](const node& n) { return !is_end(n); };
    return !walk_to_depth(tree_, slot, length, pass);
  }

  // The window is empty and the walk needs the level above it: the last
  // record gives back up to half a window of levels, from its top when it
  // is that short, else from the node that many levels above its end, which
  // becomes the shortened record's end.
  void recover() {
    record& last = records_[record_count_ - 1];
    const node end = at(low_);  // the node just popped
    size_t left = last.position;
    auto is_end = [&](const node& n) {
      if (!last.positioned) return Tree::same(n, end);
      if (left == 0) return true;
      --left;
      return false;
    };
    if (last.length <= stretch()) {
      descend_into_window(last.top, last.depth, last.length, is_end);
      low_ = last.depth;
      --record_count_;
      return;
    }
    const size_t upper = last.length - stretch();
    size_t middle_position = 0;
    auto try_middle = [&](const node& middle) {
      if (descend_into_window(middle, last.depth + upper, stretch(), is_end)) return false;
      ++middle_position;
      return true;
    };
    visit_level(tree_, last.top, upper, level_visitor<node>::of(try_middle));
    last.length = upper;
    last.position = middle_position;
    low_ = last.depth + upper;
  }

  const Tree& tree_;
  node* inline_;
  node* frames_;
  size_t capacity_;
  size_t size_ = 0;  // nodes on the path
  size_t low_ = 0;   // shallowest depth the window holds
  record* records_;
  size_t record_count_ = 0;
  size_t record_limit_;
  bool evicting_;
  bool shared_ = false;  // a node that shares a list was pushed
};

template <class Node, class Record, size_t Inline, size_t Records>
struct bounded_path_storage {
  Node frames[Inline];
  Record records[Records];
};

// The storage in place around the one engine per tree type, so that paths
// of different sizes share their code.
template <class Tree, size_t Inline, size_t Records>
class bounded_path
    : private bounded_path_storage<typename Tree::node, typename bounded_path_engine<Tree>::record,
                                   Inline, Records>,
      public bounded_path_engine<Tree> {
  using storage = bounded_path_storage<typename Tree::node,
                                       typename bounded_path_engine<Tree>::record, Inline, Records>;

 public:
  static_assert(Inline >= 2 && (Inline & (Inline - 1)) == 0, "a power of two");
  static_assert(Records >= 2, "merging needs two records");

  // `window` (a power of two, at most Inline) and `records` (2..Records)
  // narrow the storage, so that tests reach every step with small trees;
  // other values leave it whole.
  bounded_path(const Tree& tree, bool may_grow, size_t window = Inline, size_t records = Records)
      : bounded_path_engine<Tree>(tree, may_grow, storage::frames, Inline, storage::records,
                                  Records, window, records) {}
};

// The path of a long visit_level descent. Its records span at most about an
// eighth of the descent each, so the descents it starts to find its way back
// are shorter by that much: the nesting stays below ten for any depth.
constexpr size_t level_window = 32;
constexpr size_t level_records = 16;

template <class Tree>
bool visit_level(const Tree& tree, const typename Tree::node& top, size_t depth,
                 level_visitor<typename Tree::node> visit) {
  using node = typename Tree::node;
  if (depth <= level_chunk) {
    node path[level_chunk + 1];
    path[0] = top;
    return walk_to_depth(
        tree, [&path](size_t i) -> node& { return path[i]; }, depth, visit);
  }
  bounded_path<Tree, level_window, level_records> path(tree, false);
  path.push(top);
  node done{};
  bool returning = false;  // `done` is the top's child just finished
  for (;;) {
    const node parent = path.top();
    node child{};
    bool more = false;
    if (path.depth() == depth) {  // the parent's children are the level
      for (bool found = tree.first_child(parent, &child); found;) {
        if (!visit(child)) return false;
        node next{};
        found = tree.next_child(parent, child, &next);
        child = next;
      }
    } else {
      more = returning ? tree.next_child(parent, done, &child) : tree.first_child(parent, &child);
    }
    if (more) {
      path.push(child);
      returning = false;
      continue;
    }
    done = parent;
    path.pop();
    if (path.empty()) return true;
    returning = true;
  }
}

#if JNODE_SIZE_FIRST
// The one instance lives in compare.cpp; other sources call it.
extern template class bounded_path_engine<erased_tree>;
extern template bool visit_level<erased_tree>(const erased_tree&, const walk_pair&, size_t,
                                              level_visitor<walk_pair>);
#endif

// The comparison's path: 64 pairs in place, grown through the hooks, and the
// records it falls back on. compare_trees (compare.cpp) is jnode_Compare
// with the storage narrowed for tests: a `window` below compare_window also
// turns growth off.
constexpr size_t compare_window = 64;
constexpr size_t compare_records = 128;
jnode_bool compare_trees(const jnode* a, const jnode* b, jnode_bool case_sensitive, size_t window,
                         size_t records);

// The preallocated printer's path, which never allocates, and the same
// narrowing for tests (write.cpp).
constexpr size_t preallocated_window = 256;
constexpr size_t preallocated_records = 256;
jnode_bool print_preallocated(const jnode* item, char* buffer, int length, jnode_bool format,
                              size_t window, size_t records);

}  // namespace jnode_detail

#endif  // JNODE_WALK_H
