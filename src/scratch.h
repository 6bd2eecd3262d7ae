// A growable array of plain records through the allocation hooks, for the
// stacks and work lists of the walks that must not recurse and the tables
// they build. Growth fails softly and leaves the contents as they were.
#ifndef JNODE_SCRATCH_H
#define JNODE_SCRATCH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal.h"

namespace jnode_detail {

// A growable array of trivially copyable T through the hooks. The first
// `Inline` records live in the object itself, so that a shallow walk
// allocates nothing; past them the array moves to a block from the hooks.
template <class T, size_t Inline = 0>
class scratch {
 public:
  scratch() = default;
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  ~scratch() {
    if (data_ != nullptr && data_ != local()) global_hooks.deallocate(data_);
  }

  bool reserve(size_t wanted) {
    if (wanted <= capacity_) return true;
    size_t capacity = capacity_ < 8 ? 8 : capacity_;
    while (capacity < wanted) {
      if (capacity > SIZE_MAX / 2 / sizeof(T)) return false;
      capacity *= 2;
    }
    auto* grown = static_cast<T*>(global_hooks.allocate(capacity * sizeof(T)));
    if (grown == nullptr) return false;
    if (size_ != 0) std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(T));
    if (data_ != nullptr && data_ != local()) global_hooks.deallocate(data_);
    data_ = grown;
    capacity_ = capacity;
    return true;
  }
  bool push(const T& value) {
    if (size_ == capacity_ && !reserve(size_ + 1)) return false;
    data_[size_++] = value;
    return true;
  }
  // Only after a successful reserve.
  void push_reserved(const T& value) { data_[size_++] = value; }
  void pop() { --size_; }
  void resize_down(size_t size) { size_ = size; }
  T& back() { return data_[size_ - 1]; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }

 private:
  // A zero-length array is not C++; one record of room is the price of
  // writing the class once.
  T* local() { return Inline > 0 ? local_ : nullptr; }

  T local_[Inline > 0 ? Inline : 1];
  T* data_ = Inline > 0 ? local_ : nullptr;
  size_t size_ = 0;
  size_t capacity_ = Inline;
};

}  // namespace jnode_detail

#endif  // JNODE_SCRATCH_H
