// Fuzz target: tree surgery. The input bytes drive a sequence of create, add,
// insert, detach, replace, reference, duplicate, delete and value calls on a
// forest of four root slots, always within the rules of use (an item is added
// only while it belongs to no list, a reference points only into a pool tree
// that outlives it). After every call every tree's sibling lists are sound and
// the pool, reached only through references, is unchanged.
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz_support.h"

namespace {

// Doubles as the "no slot" answer of occupied(), since valid slot indexes stop at kSlots - 1.
constexpr size_t kSlots = 4;
constexpr size_t kMaxSteps = 512;
// Copies double a forest quickly; beyond this many items they are skipped.
constexpr size_t kMaxItems = 4096;

// "a" and "A" differ only in case, so lookups that ignore case and lookups that respect it can
// reach different members. The empty key and the non-ASCII one are ordinary keys here as well.
const char* const kKeys[] = {"a", "A", "b", "key", "", "\xc3\xa9t\xc3\xa9"};
const char* const kTexts[] = {"", "x", "short", "a somewhat longer text than the others"};
// The last entry, 2^53 + 1, has no exact double, so an integer that passes through a double on its
// way comes back changed.
const int64_t kInts[] = {0,
                         1,
                         -1,
                         std::numeric_limits<int64_t>::max(),
                         std::numeric_limits<int64_t>::min(),
                         (int64_t{1} << 53) + 1};
// Both zeros and NaN are here because == cannot judge them, which is why set_value() compares
// bits. Infinities print as null, so comparable() rules them out before duplicate() compares
// trees.
const double kNumbers[] = {0.0,
                           -0.0,
                           1.5,
                           0.1,
                           1e300,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
// This table and the next three hold three entries each, and make() asks for value % 4 of them, so
// counts run from 0 (an empty array) to 3 and never read past the end.
const int kIntArray[] = {1, -2, 3};
const float kFloatArray[] = {0.5f, -1.25f, 3e38f};
const double kDoubleArray[] = {0.25, -0.0, 1e-300};
const char* const kStringArray[] = {"one", "two", "three"};

// N is deduced from the table, so any byte gives a valid index and a table can grow without
// touching the callers. With the six kKeys, byte 8 gives 8 % 6 = 2, the key "b".
template <typename T, size_t N>
const T& pick(const T (&table)[N], uint8_t byte) {
  return table[byte % N];
}

// Owns four root slots and the pool. A slot is either null or holds a root that belongs to no
// list, and no item is owned by two trees. Each operation must restore this before it returns: a
// root moved into another tree has its slot cleared, and an item taken out of a tree goes through
// keep(). Operations draw their choices from the shared input, so adding or dropping a read
// changes what every later byte means.
class Forest {
 public:
  // Keeps a reference to the reader, which must therefore outlive the forest. The pool is printed
  // once here, and that text is the yardstick for the check at the end of each step.
  explicit Forest(fuzz::Bytes& in) : in_(in) {
    pool_ = jnode_Parse(
        "{\"list\":[1,2.5,\"s\",{\"k\":null}],\"obj\":{\"x\":true,\"y\":[]},"
        "\"text\":\"pooled\"}");
    fuzz::require(pool_ != nullptr, "pool does not parse");
    pool_text_ = print(pool_);
  }
  // Slots go first because their trees may hold references into the pool, which has to stay alive
  // until the last of them is gone.
  ~Forest() {
    for (jnode*& root : roots_) jnode_Delete(root);
    jnode_Delete(pool_);
  }
  // A copy would hold the same raw pointers, and both destructors would delete the same trees.
  Forest(const Forest&) = delete;
  Forest& operator=(const Forest&) = delete;

  // One byte selects the operation: 0 to 9 have their own case and 10 falls to the default. An
  // operation that finds nothing suitable returns early, and the checks below still run.
  void step() {
    switch (in_.next() % 11) {
      case 0:
        create();
        break;
      case 1:
        add();
        break;
      case 2:
        add_new();
        break;
      case 3:
        insert();
        break;
      case 4:
        detach();
        break;
      case 5:
        replace();
        break;
      case 6:
        reference();
        break;
      case 7:
        duplicate();
        break;
      case 8:
        remove();
        break;
      case 9:
        set_value();
        break;
      default:
        print_and_read();
        break;
    }
    for (jnode* root : roots_) fuzz::require(fuzz::lists_are_sound(root), "broken sibling list");
    fuzz::require(print(pool_) == pool_text_, "the pool changed through a reference");
  }

 private:
  // take_text() frees the printed buffer and reports a null result through ok, so a failed print
  // stops the run instead of passing as an empty text.
  static std::string print(const jnode* tree) {
    bool ok = false;
    std::string text = fuzz::take_text(jnode_PrintUnformatted(tree), &ok);
    fuzz::require(ok, "printing a tree failed");
    return text;
  }

  jnode*& slot() { return roots_[in_.next() % kSlots]; }

  // Puts a new root into a slot, releasing what the slot held.
  void keep(jnode* item) {
    // Links left over from a former list would let a later add or delete reach siblings this root
    // no longer has, so detach() relies on this check for what it took out.
    fuzz::require(item == nullptr || (item->next == nullptr && item->prev == nullptr),
                  "a new root is linked into a list");
    jnode*& s = slot();
    // The chosen slot may be the very one a detached item came from. Deleting its old tree is
    // still right then, because the item has already left that tree.
    jnode_Delete(s);
    s = item;
  }

  // Index of an occupied slot other than `except`, or kSlots.
  size_t occupied(size_t except) {
    // Starts at a drawn slot and wraps round, so start 3 tries 3, 0, 1, 2. Passing kSlots as
    // `except` excludes nothing, as no index equals it.
    const size_t start = in_.next() % kSlots;
    for (size_t i = 0; i < kSlots; ++i) {
      const size_t s = (start + i) % kSlots;
      if (s != except && roots_[s] != nullptr) return s;
    }
    return kSlots;
  }

  // Two distinct occupied slots: a tree to work on and a root to move into it.
  bool two_trees(size_t* to, size_t* from) {
    *to = occupied(kSlots);
    // The two slots must differ, otherwise a root could be moved into its own tree and form a
    // cycle.
    if (*to == kSlots) return false;
    *from = occupied(*to);
    return *from != kSlots;
  }

  // Any item of the tree in slot `s` (owned lists only), with its parent.
  fuzz::Visit any_item(size_t s, bool containers_only, bool children_only) {
    // walk() does not descend into references, so items borrowed from the pool never become
    // candidates.
    std::vector<fuzz::Visit> all = fuzz::walk(roots_[s]);
    std::vector<fuzz::Visit> fit;
    for (const fuzz::Visit& v : all) {
      const int k = fuzz::kind(v.item);
      // A reference shares its child list with the pool, so adding to it would edit the pool. Only
      // containers that own their list qualify.
      if (containers_only &&
          ((k != jnode_Array && k != jnode_Object) || (v.item->type & jnode_Reference)))
        continue;
      if (children_only && v.parent == nullptr) continue;
      fit.push_back(v);
    }
    // Without filters the root of an occupied slot always fits, which is why duplicate() and
    // set_value() use the result unchecked. Callers that set a filter must test for null.
    if (fit.empty()) return {nullptr, nullptr};
    return fit[in_.next() % fit.size()];
  }

  // Whether a case-sensitive lookup of `item`'s key under `parent` finds a
  // member: that walk gives up at the first keyless child.
  static bool found_case_sensitive(const jnode* parent, const jnode* item) {
    // Predicts what the case-sensitive calls will do. With children "a", one without a key, then
    // "b", looking for "b" gives false although it is there. The item must have a key, and a true
    // answer may come from an earlier member with the same key.
    for (const jnode* c = parent->child; c != nullptr; c = c->next) {
      if (c->string == nullptr) return false;
      if (std::strcmp(c->string, item->string) == 0) return true;
    }
    return false;
  }

  // The item must be a child of the parent: the loop has no end test and would run off the list
  // otherwise.
  static int index_in(const jnode* parent, const jnode* item) {
    int i = 0;
    for (const jnode* c = parent->child; c != item; c = c->next) ++i;
    return i;
  }

  jnode* make() {
    // Read before the kind is chosen, so each call uses two bytes whether or not the kind needs a
    // value.
    const uint8_t value = in_.next();
    switch (in_.next() % 14) {
      case 0:
        return jnode_CreateNull();
      case 1:
        return jnode_CreateTrue();
      case 2:
        return jnode_CreateFalse();
      case 3:
        return jnode_CreateBool(value);
      case 4:
        return jnode_CreateInt(pick(kInts, value));
      case 5:
        return jnode_CreateNumber(pick(kNumbers, value));
      case 6:
        return jnode_CreateString(pick(kTexts, value));
      case 7:
        // The raw text is valid JSON in itself, as is the "null" in add_new(), so that a tree
        // containing it can still be parsed in print_and_read().
        return jnode_CreateRaw("[1,{}]");
      case 8:
        return jnode_CreateArray();
      case 9:
        return jnode_CreateObject();
      case 10:
        return jnode_CreateIntArray(kIntArray, value % 4);
      case 11:
        return jnode_CreateFloatArray(kFloatArray, value % 4);
      case 12:
        return jnode_CreateDoubleArray(kDoubleArray, value % 4);
      default:
        return jnode_CreateStringArray(kStringArray, value % 4);
    }
  }

  void create() {
    jnode* item = make();
    fuzz::require(item != nullptr, "create failed");
    keep(item);
  }

  // Moves the root of one slot into a container of another tree.
  void add() {
    size_t to = 0, from = 0;
    if (!two_trees(&to, &from)) return;
    // Arrays and objects are both accepted, whichever add call follows. Objects can thus gain
    // members without keys and arrays can gain keyed ones, which is why other operations test
    // `string` for null.
    jnode* container = any_item(to, true, false).item;
    if (container == nullptr) return;
    jnode* item = roots_[from];
    const char* key = pick(kKeys, in_.next());
    jnode_bool ok = 0;
    switch (in_.next() % 3) {
      case 0:
        ok = jnode_AddItemToArray(container, item);
        break;
      case 1:
        ok = jnode_AddItemToObject(container, key, item);
        break;
      default:
        ok = jnode_AddItemToObjectCS(container, key, item);
        break;
    }
    fuzz::require(ok == 1, "adding a free item failed");
    // The container's tree owns the item now. Leaving the pointer in the slot would have it
    // deleted twice.
    roots_[from] = nullptr;
    // Must be refused, since a container that is its own child would make every walk endless.
    fuzz::require(jnode_AddItemToArray(container, container) == 0, "added a container to itself");
  }

  void add_new() {
    const size_t to = occupied(kSlots);
    if (to == kSlots) return;
    jnode* object = any_item(to, true, false).item;
    if (object == nullptr) return;
    const char* key = pick(kKeys, in_.next());
    const uint8_t value = in_.next();
    const int before = jnode_GetArraySize(object);
    jnode* added = nullptr;
    switch (in_.next() % 10) {
      case 0:
        added = jnode_AddNullToObject(object, key);
        break;
      case 1:
        added = jnode_AddTrueToObject(object, key);
        break;
      case 2:
        added = jnode_AddFalseToObject(object, key);
        break;
      case 3:
        added = jnode_AddBoolToObject(object, key, value);
        break;
      case 4:
        added = jnode_AddIntToObject(object, key, pick(kInts, value));
        break;
      case 5:
        added = jnode_AddNumberToObject(object, key, pick(kNumbers, value));
        break;
      case 6:
        added = jnode_AddStringToObject(object, key, pick(kTexts, value));
        break;
      case 7:
        added = jnode_AddRawToObject(object, key, "null");
        break;
      case 8:
        added = jnode_AddObjectToObject(object, key);
        break;
      default:
        added = jnode_AddArrayToObject(object, key);
        break;
    }
    // The first child's `prev` points at the last child, so this checks the append without walking
    // the list. For a first member, the item's `prev` is the item itself.
    fuzz::require(added != nullptr && jnode_GetArraySize(object) == before + 1 &&
                      object->child->prev == added,
                  "create-and-add did not append");
  }

  void insert() {
    size_t to = 0, from = 0;
    if (!two_trees(&to, &from)) return;
    jnode* array = any_item(to, true, false).item;
    if (array == nullptr) return;
    const uint8_t where = in_.next();
    // The top bit asks for the invalid index -1; other bytes give 0 to 5, which may lie past the
    // end of the list. Byte 0x85 gives -1 and byte 11 gives 5. Any index from 0 up must be
    // accepted, and after a refusal the item stays in its slot.
    const int which = (where & 0x80) ? -1 : where % 6;
    const jnode_bool ok = jnode_InsertItemInArray(array, which, roots_[from]);
    fuzz::require(ok == (which >= 0 ? 1 : 0), "insert gave the wrong answer");
    if (ok) roots_[from] = nullptr;
  }

  void detach() {
    const size_t s = occupied(kSlots);
    if (s == kSlots) return;
    fuzz::Visit v = any_item(s, false, true);
    if (v.item == nullptr) return;
    jnode* out = nullptr;
    switch (in_.next() % 4) {
      case 0:
        out = jnode_DetachItemViaPointer(v.parent, v.item);
        break;
      case 1:
        out = jnode_DetachItemFromArray(v.parent, index_in(v.parent, v.item));
        break;
      case 2:
        // The lookup goes by key and keys may repeat, so the member that comes out need not be
        // v.item. Some member must come out, though, because v.item itself carries the key.
        out = v.item->string ? jnode_DetachItemFromObject(v.parent, v.item->string)
                             : jnode_DetachItemViaPointer(v.parent, v.item);
        break;
      default:
        if (v.item->string == nullptr) {
          out = jnode_DetachItemViaPointer(v.parent, v.item);
        } else {
          // Worked out before the call, while the list is still whole. When the lookup gives up
          // early nothing was detached, so there is nothing to keep and the general check below is
          // skipped.
          const bool found = found_case_sensitive(v.parent, v.item);
          out = jnode_DetachItemFromObjectCaseSensitive(v.parent, v.item->string);
          fuzz::require((out != nullptr) == found, "case-sensitive detach found the wrong member");
          if (!found) return;
        }
        break;
    }
    fuzz::require(out != nullptr, "detaching an existing child failed");
    keep(out);
  }

  void replace() {
    size_t s = 0, from = 0;
    if (!two_trees(&s, &from)) return;
    fuzz::Visit v = any_item(s, false, true);
    if (v.item == nullptr) return;
    jnode* replacement = roots_[from];
    jnode_bool ok = 0;
    jnode_bool expected = 1;
    const uint8_t mode = in_.next() % 4;
    // A child without a key cannot be found by name, so it is replaced by pointer whatever the
    // mode says.
    if (mode == 0 || v.item->string == nullptr) {
      ok = jnode_ReplaceItemViaPointer(v.parent, v.item, replacement);
    } else if (mode == 1) {
      ok = jnode_ReplaceItemInArray(v.parent, index_in(v.parent, v.item), replacement);
    } else {
      // The key is copied first: the member carrying it is released.
      const std::string key = v.item->string;
      if (mode == 2) {
        ok = jnode_ReplaceItemInObject(v.parent, key.c_str(), replacement);
      } else {
        // Has to come before the call, which may release v.item.
        expected = found_case_sensitive(v.parent, v.item) ? 1 : 0;
        ok = jnode_ReplaceItemInObjectCaseSensitive(v.parent, key.c_str(), replacement);
      }
    }
    fuzz::require(ok == expected, "replace gave the wrong answer");
    // A replacement that found no member stays with its slot, key and all.
    if (ok) roots_[from] = nullptr;
  }

  // References point into the pool only, which outlives every slot.
  void reference() {
    std::vector<fuzz::Visit> pool = fuzz::walk(pool_);
    // May be any pool item, the root included. It is used only by the last two of the five
    // choices.
    jnode* target = pool[in_.next() % pool.size()].item;
    jnode* list = jnode_GetObjectItem(pool_, "list");
    jnode* obj = jnode_GetObjectItem(pool_, "obj");
    const char* key = pick(kKeys, in_.next());
    switch (in_.next() % 5) {
      case 0:
        keep(jnode_CreateStringReference(pick(kTexts, in_.next())));
        return;
      case 1:
        // Wraps the pool's own child list without taking it over, so releasing the slot later must
        // leave that list alone; the pool check in step() would show a change.
        keep(jnode_CreateArrayReference(list->child));
        return;
      case 2:
        keep(jnode_CreateObjectReference(obj->child));
        return;
      default:
        break;
    }
    const size_t to = occupied(kSlots);
    if (to == kSlots) return;
    jnode* container = any_item(to, true, false).item;
    if (container == nullptr) return;
    const jnode_bool ok = (in_.next() & 1) ? jnode_AddItemReferenceToArray(container, target)
                                           : jnode_AddItemReferenceToObject(container, key, target);
    fuzz::require(ok == 1, "adding a reference failed");
  }

  void duplicate() {
    const size_t s = occupied(kSlots);
    if (s == kSlots) return;
    size_t items = 0;
    // Counts all slots, not just the source, because repeated copies spread over the whole forest.
    for (jnode* root : roots_) items += fuzz::walk(root).size();
    if (items > kMaxItems) return;
    jnode* item = any_item(s, false, false).item;
    const bool recurse = (in_.next() & 1) != 0;
    jnode* copy = jnode_Duplicate(item, recurse);
    fuzz::require(copy != nullptr && fuzz::lists_are_sound(copy), "duplicate failed");
    // The copy must own its contents, even when the source was a reference into the pool.
    fuzz::require((copy->type & jnode_Reference) == 0, "duplicate kept the reference flag");
    // A shallow copy lacks the children, and comparable() screens out trees that would not equal
    // even a faithful copy, such as those with NaN or repeated keys.
    if (recurse && fuzz::comparable(item, true)) {
      fuzz::require(jnode_Compare(copy, item, 1) == 1, "duplicate compares unequal");
    }
    keep(copy);
  }

  void remove() {
    const uint8_t mode = in_.next() % 4;
    if (mode == 0) {
      // Empties a drawn slot, deleting the whole tree in it.
      keep(nullptr);
      return;
    }
    const size_t s = occupied(kSlots);
    if (s == kSlots) return;
    fuzz::Visit v = any_item(s, false, true);
    if (v.item == nullptr) return;
    const int before = jnode_GetArraySize(v.parent);
    int expected = before - 1;
    if (mode == 1 || v.item->string == nullptr) {
      jnode_DeleteItemFromArray(v.parent, index_in(v.parent, v.item));
    } else {
      // Copied because the call may release the member that holds the key while the key is still
      // in use.
      const std::string key = v.item->string;
      if (mode == 2) {
        jnode_DeleteItemFromObject(v.parent, key.c_str());
      } else {
        // A lookup that gives up at a keyless child deletes nothing. With a keyless child followed
        // by "b", deleting "b" must leave the count at 2.
        if (!found_case_sensitive(v.parent, v.item)) expected = before;
        jnode_DeleteItemFromObjectCaseSensitive(v.parent, key.c_str());
      }
    }
    fuzz::require(jnode_GetArraySize(v.parent) == expected, "delete removed the wrong count");
  }

  void set_value() {
    const size_t s = occupied(kSlots);
    if (s == kSlots) return;
    jnode* item = any_item(s, false, false).item;
    const int k = fuzz::kind(item);
    // The text of a string reference belongs to kTexts or the pool, so it must not be replaced or
    // freed through this item.
    if (k == jnode_String && !(item->type & jnode_Reference)) {
      const char* text = pick(kTexts, in_.next());
      char* stored = jnode_SetValuestring(item, text);
      fuzz::require(
          stored != nullptr && std::strcmp(stored, text) == 0 && item->valuestring == stored,
          "set valuestring failed");
      // Setting a suffix of the present text reads from the text it replaces.
      const size_t length = std::strlen(item->valuestring);
      // Saved as a separate string, since the call may overwrite or free the old text. For "short"
      // the length is 5, the offset 5 / 2 = 2 and the expected result "ort".
      const std::string tail = item->valuestring + length / 2;
      stored = jnode_SetValuestring(item, item->valuestring + length / 2);
      fuzz::require(stored != nullptr && tail == stored, "set valuestring from itself failed");
    } else if (k == jnode_Number) {
      const double number = pick(kNumbers, in_.next());
      jnode_SetNumberHelper(item, number);
      // Compares bits because NaN is unequal to itself under == and -0.0 equals 0.0.
      fuzz::require(std::memcmp(&item->valuedouble, &number, sizeof number) == 0,
                    "set number stored another value");
    }
  }

  void print_and_read() {
    const size_t s = occupied(kSlots);
    if (s == kSlots) return;
    // Printing must succeed at any depth; only the parse below is limited. The parsed tree is not
    // compared with the original, since values such as infinity do not survive printing.
    const std::string text = print(roots_[s]);
    if (fuzz::depth(roots_[s]) > JNODE_NESTING_LIMIT) return;  // beyond the reader's limit
    jnode* back = jnode_Parse(text.c_str());
    fuzz::require(back != nullptr, "printed forest tree does not parse");
    jnode_Delete(back);
  }

  fuzz::Bytes& in_;
  // Null marks an empty slot, and all slots start empty.
  std::array<jnode*, kSlots> roots_{};
  jnode* pool_ = nullptr;
  std::string pool_text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  Forest forest(in);
  // Input is tested only between steps, so a step that runs out midway finishes on zero bytes. The
  // forest is declared after the reader and so is destroyed before it, releasing all trees.
  for (size_t steps = 0; in.more() && steps < kMaxSteps; ++steps) forest.step();
  return 0;
}
