// The key hash set and the member index built on it.
#include "key_set.h"

#include <cstring>

namespace jnode_detail {

// FNV-1a over the key's bytes.
size_t key_hash(const char* key, size_t length) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(key[i]);
    hash *= 0x100000001b3ULL;
  }
  return static_cast<size_t>(hash);
}

namespace {

void clear_slots(key_slot* slots, size_t capacity) {
  for (size_t i = 0; i < capacity; ++i) slots[i] = {nullptr, 0, 0, nullptr};
}

void place(key_slot* slots, size_t capacity, const key_slot& entry) {
  size_t i = entry.hash & (capacity - 1);
  while (slots[i].key != nullptr) i = (i + 1) & (capacity - 1);
  slots[i] = entry;
}

}  // namespace

key_set::key_set(const internal_hooks* hooks, key_slot* slots, size_t capacity)
    : hooks_(hooks), slots_(slots), capacity_(capacity) {
  clear_slots(slots_, capacity_);
}

key_set::~key_set() {
  if (owned_) hooks_->deallocate(slots_);
}

bool key_set::grow(size_t capacity) {
  if (capacity > SIZE_MAX / sizeof(key_slot)) return false;
  auto* slots = static_cast<key_slot*>(hooks_->allocate(capacity * sizeof(key_slot)));
  if (slots == nullptr) return false;
  clear_slots(slots, capacity);
  for (size_t i = 0; i < capacity_; ++i) {
    if (slots_[i].key != nullptr) place(slots, capacity, slots_[i]);
  }
  if (owned_) hooks_->deallocate(slots_);
  slots_ = slots;
  capacity_ = capacity;
  owned_ = true;
  return true;
}

bool key_set::reserve(size_t count) {
  size_t capacity = 16;
  while (capacity < count * 2) {
    if (capacity > SIZE_MAX / 4) return false;
    capacity *= 2;
  }
  return capacity <= capacity_ || grow(capacity);
}

key_slot* key_set::find(const char* key, size_t length) const {
  if (capacity_ == 0) return nullptr;
  const size_t hash = key_hash(key, length);
  for (size_t i = hash & (capacity_ - 1); slots_[i].key != nullptr; i = (i + 1) & (capacity_ - 1)) {
    key_slot& slot = slots_[i];
    if (slot.hash == hash && slot.length == length && std::memcmp(slot.key, key, length) == 0) {
      return &slot;
    }
  }
  return nullptr;
}

int key_set::insert(const char* key, size_t length, const jnode* member, key_slot** held) {
  key_slot* found = find(key, length);
  if (found != nullptr) {
    if (held != nullptr) *held = found;
    return 0;
  }
  if (2 * (count_ + 1) > capacity_ && !grow(capacity_ < 8 ? 16 : 2 * capacity_)) return -1;
  place(slots_, capacity_, {key, length, key_hash(key, length), member});
  ++count_;
  return 1;
}

bool key_index::build(const jnode* object) {
  object_ = object;
  count_ = 0;
  irregular_ = false;
  for (const jnode* member = object->child; member != nullptr; member = member->next) {
    ++count_;
    if (member->string == nullptr) irregular_ = true;
  }
  if (irregular_) return true;
  if (count_ <= scan_limit) {
    for (const jnode* member = object->child; member != nullptr; member = member->next) {
      for (const jnode* before = object->child; before != member; before = before->next) {
        if (std::strcmp(before->string, member->string) == 0) irregular_ = true;
      }
    }
    return true;
  }
  if (!set_.reserve(count_)) return false;
  for (const jnode* member = object->child; member != nullptr; member = member->next) {
    // A repeat keeps the first member under its key.
    if (set_.insert(member->string, std::strlen(member->string), member) == 0) irregular_ = true;
  }
  return true;
}

const jnode* key_index::find(const char* key) const {
  if (count_ <= scan_limit || set_.size() == 0) return member_named(object_, key);
  const key_slot* slot = set_.find(key, std::strlen(key));
  return slot != nullptr ? slot->member : nullptr;
}

}  // namespace jnode_detail
