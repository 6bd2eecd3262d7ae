// The keyed hash, the process's seed for it, the key hash set and the
// member index built on it.
#include "key_set.h"

#include <cstring>
#if !JNODE_BARE_METAL
#include <ctime>
#endif

#if defined(__has_include)
#if defined(__linux__) && __has_include(<sys/random.h>)
#include <sys/random.h>
#define JNODE_HAVE_GETRANDOM 1
#elif (defined(__APPLE__) || defined(__OpenBSD__) || defined(__FreeBSD__)) && \
    __has_include(<sys/random.h>)
#include <sys/random.h>
#include <unistd.h>
#define JNODE_HAVE_GETENTROPY 1
#endif
#endif

namespace jnode_detail {

namespace {

uint64_t rotate(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct sip_state {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotate(v1, 13) ^ v0;
    v0 = rotate(v0, 32);
    v2 += v3;
    v3 = rotate(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotate(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotate(v1, 17) ^ v2;
    v2 = rotate(v2, 32);
  }
  void absorb(uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

// The seed once it is made: state 0 while nobody made it, 1 while a thread
// writes it, 2 once it may be read. Atomics of int size need no library on
// any target the library builds for; where they would, there are no threads.
unsigned seed_state = 0;
hash_seed shared_seed = {0, 0};

#if defined(__GCC_ATOMIC_INT_LOCK_FREE) && __GCC_ATOMIC_INT_LOCK_FREE == 2
unsigned load_state() { return __atomic_load_n(&seed_state, __ATOMIC_ACQUIRE); }
bool claim_state(unsigned* seen) {
  *seen = 0;
  return __atomic_compare_exchange_n(&seed_state, seen, 1u, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_ACQUIRE);
}
void publish_state() { __atomic_store_n(&seed_state, 2u, __ATOMIC_RELEASE); }
#else
unsigned load_state() { return seed_state; }
bool claim_state(unsigned* seen) {
  *seen = seed_state;
  if (seed_state != 0) return false;
  seed_state = 1;
  return true;
}
void publish_state() { seed_state = 2; }
#endif

// Sixteen bytes from the operating system, or false where it has no
// random source or the source fails.
bool system_random(hash_seed* seed) {
#if defined(JNODE_HAVE_GETRANDOM)
  unsigned char* out = reinterpret_cast<unsigned char*>(seed);
  size_t got = 0;
  while (got < sizeof *seed) {
    const ssize_t n = getrandom(out + got, sizeof *seed - got, GRND_NONBLOCK);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
#elif defined(JNODE_HAVE_GETENTROPY)
  return getentropy(seed, sizeof *seed) == 0;
#else
  (void)seed;
  return false;
#endif
}

hash_seed fresh_seed() {
  hash_seed seed;
  if (system_random(&seed)) return seed;
  // No random source: what address-space layout randomisation and the clock
  // give. Weaker, but it still differs between processes and runs. Bare metal
  // has neither (and time() or clock() would need system calls a firmware
  // may not provide), so there the seed is fixed by the firmware image.
  int on_stack = 0;
  const hash_seed mixed = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&on_stack)),
                           static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&shared_seed))};
#if JNODE_BARE_METAL
  uint64_t words[4] = {0, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&fresh_seed)),
                       0x9e3779b97f4a7c15ULL};
#else
  uint64_t words[4] = {static_cast<uint64_t>(std::time(nullptr)),
                       static_cast<uint64_t>(std::clock()),
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&fresh_seed)),
                       0x9e3779b97f4a7c15ULL};
#endif
  seed.k0 = keyed_hash(mixed, words, sizeof words);
  words[3] = seed.k0;
  seed.k1 = keyed_hash(mixed, words, sizeof words);
  return seed;
}

}  // namespace

hash_seed process_seed() {
  if (load_state() == 2) return shared_seed;
  const hash_seed seed = fresh_seed();
  unsigned seen;
  if (claim_state(&seen)) {
    shared_seed = seed;
    publish_state();
  } else if (seen == 2) {
    return shared_seed;
  }
  return seed;
}

// Words are read in the machine's byte order: the hash only has to agree
// with itself within one process.
uint64_t keyed_hash(const hash_seed& seed, const void* data, size_t length) {
  sip_state s = {seed.k0 ^ 0x736f6d6570736575ULL, seed.k1 ^ 0x646f72616e646f6dULL,
                 seed.k0 ^ 0x6c7967656e657261ULL, seed.k1 ^ 0x7465646279746573ULL};
  const auto* bytes = static_cast<const unsigned char*>(data);
  const size_t whole = length & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    s.absorb(word);
  }
  uint64_t last = static_cast<uint64_t>(length) << 56;
  for (size_t i = whole; i < length; ++i) {
    last |= static_cast<uint64_t>(bytes[i]) << (8 * (i - whole));
  }
  s.absorb(last);
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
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

key_set::key_set(const allocation& memory, key_slot* slots, size_t capacity)
    : memory_(memory), seed_(process_seed()), slots_(slots), capacity_(capacity) {
  clear_slots(slots_, capacity_);
}

key_set::~key_set() {
  if (owned_) memory_.release(slots_);
}

bool key_set::grow(size_t capacity) {
  if (capacity > SIZE_MAX / sizeof(key_slot)) return false;
  auto* slots = static_cast<key_slot*>(memory_.scratch(capacity * sizeof(key_slot)));
  if (slots == nullptr) return false;
  clear_slots(slots, capacity);
  for (size_t i = 0; i < capacity_; ++i) {
    if (slots_[i].key != nullptr) place(slots, capacity, slots_[i]);
  }
  if (owned_) memory_.release(slots_);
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
  const size_t hash = key_hash(seed_, key, length);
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
  place(slots_, capacity_, {key, length, key_hash(seed_, key, length), member});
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
