// Item lifetime and the building side of the document model: the allocation
// hooks, item creation and release, the creators and array creators, adding
// (copied and constant keys), lookups, kind predicates, value access and the
// version text.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "internal.h"
#include "list.h"

namespace jnode_detail {

internal_hooks global_hooks = {std::malloc, std::free, std::realloc};

char* jnode_strdup(const char* string, const internal_hooks* hooks) {
  if (string == nullptr) return nullptr;
  const size_t length = std::strlen(string) + 1;
  auto* copy = static_cast<char*>(hooks->allocate(length));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, string, length);
  return copy;
}

// A reference's list belongs to someone else, and a list whose head does not
// name its last child cannot be appended to in constant time: both refuse,
// so that the caller, who keeps the item, is told.
bool accepts_children(const jnode* container) {
  if (container->type & jnode_Reference) return false;
  return container->child == nullptr || container->child->prev != nullptr;
}

jnode_bool add_item_to_array(jnode* array, jnode* item) {
  if (item == nullptr || array == nullptr || array == item || !accepts_children(array)) return 0;
  list_append(array, item);
  return 1;
}

jnode_bool add_item_to_object(jnode* object, const char* string, jnode* item,
                              const internal_hooks* hooks, jnode_bool constant_key) {
  if (object == nullptr || string == nullptr || item == nullptr || object == item ||
      !accepts_children(object)) {
    return 0;
  }
  char* new_key;
  int new_type;
  if (constant_key) {
    new_key = const_cast<char*>(string);
    new_type = (item->type & ~borrowed_key) | jnode_ConstKey;
  } else {
    new_key = jnode_strdup(string, hooks);
    if (new_key == nullptr) return 0;
    new_type = item->type & ~borrowed_key;
  }
  if (owns_key(item)) hooks->deallocate(item->string);
  item->string = new_key;
  item->type = new_type;
  return add_item_to_array(object, item);
}

jnode* get_array_item(const jnode* array, size_t index) {
  if (array == nullptr) return nullptr;
  jnode* current = array->child;
  while (current != nullptr && index > 0) {
    --index;
    current = current->next;
  }
  return current;
}

namespace {

// tolower of the C locale, which the library never leaves: only A to Z
// change. The runtime's tolower costs a call and a table lookup per byte.
inline int lower_ascii(unsigned char c) {
  return static_cast<unsigned>(c - 'A') < 26u ? c + ('a' - 'A') : c;
}

}  // namespace

// Equal bytes are equal lowered, so lowering waits for the first mismatch;
// only a pair that differs in letter case alone goes on from there.
int case_insensitive_strcmp(const unsigned char* string1, const unsigned char* string2) {
  if (string1 == nullptr || string2 == nullptr) return 1;
  if (string1 == string2) return 0;
  for (;; ++string1, ++string2) {
    const unsigned char a = *string1;
    const unsigned char b = *string2;
    if (a == b) {
      if (a == '\0') return 0;
      continue;
    }
    const int difference = lower_ascii(a) - lower_ascii(b);
    if (difference != 0) return difference;
  }
}

jnode* get_object_item(const jnode* object, const char* name, jnode_bool case_sensitive) {
  if (object == nullptr || name == nullptr) return nullptr;
  jnode* current = object->child;
  if (case_sensitive) {
    while (current != nullptr && current->string != nullptr &&
           std::strcmp(name, current->string) != 0) {
      current = current->next;
    }
  } else {
    // Keys whose first byte differs even lowered cannot match; most members
    // are passed over on that one test.
    const auto* wanted = reinterpret_cast<const unsigned char*>(name);
    const int first = lower_ascii(wanted[0]);
    for (; current != nullptr; current = current->next) {
      const auto* key = reinterpret_cast<const unsigned char*>(current->string);
      if (key == nullptr || lower_ascii(key[0]) != first) continue;
      if (case_insensitive_strcmp(wanted, key) == 0) break;
    }
  }
  if (current == nullptr || current->string == nullptr) return nullptr;
  return current;
}

const jnode* member_named(const jnode* object, const char* name) {
  for (const jnode* member = object->child; member != nullptr; member = member->next) {
    if (member->string != nullptr && std::strcmp(member->string, name) == 0) return member;
  }
  return nullptr;
}

}  // namespace jnode_detail

using namespace jnode_detail;

namespace {

jnode* create_with_type(int type) {
  jnode* item = jnode_New_Item(&global_hooks);
  if (item != nullptr) item->type = type;
  return item;
}

jnode* create_text(int type, const char* text) {
  if (text == nullptr) return nullptr;
  jnode* item = create_with_type(type);
  if (item == nullptr) return nullptr;
  item->valuestring = jnode_strdup(text, &global_hooks);
  if (item->valuestring == nullptr) {
    jnode_Delete(item);
    return nullptr;
  }
  return item;
}

// Builds an array of `count` elements, each made by `make(i)`. Appending
// keeps the list sound at every step, so a failure releases it whole.
template <class Make>
jnode* create_array_of(const void* values, int count, Make make) {
  if (count < 0 || values == nullptr) return nullptr;
  jnode* array = jnode_CreateArray();
  if (array == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    jnode* element = make(i);
    if (element == nullptr) {
      jnode_Delete(array);
      return nullptr;
    }
    add_item_to_array(array, element);
  }
  return array;
}

// Adds a freshly made item under a copied key, or releases it.
jnode* add_new(jnode* object, const char* name, jnode* item) {
  if (add_item_to_object(object, name, item, &global_hooks, 0)) return item;
  jnode_Delete(item);
  return nullptr;
}

// The texts an item owns, then the item itself (not its children); what
// lies in an arena stays there.
void release_item(jnode* item) {
  if (owns_text(item)) global_hooks.deallocate(item->valuestring);
  if (owns_key(item)) global_hooks.deallocate(item->string);
  if (owns_record(item)) global_hooks.deallocate(item);
}

// A constant: a buffer rewritten on every call would race when two threads
// ask for the version.
#define JNODE_TEXT_(x) #x
#define JNODE_TEXT(x) JNODE_TEXT_(x)
constexpr char version_text[] = JNODE_TEXT(JNODE_VERSION_MAJOR) "." JNODE_TEXT(
    JNODE_VERSION_MINOR) "." JNODE_TEXT(JNODE_VERSION_PATCH);
#undef JNODE_TEXT
#undef JNODE_TEXT_

}  // namespace

extern "C" {

const char* jnode_Version(void) {
  return version_text;
}

void jnode_InitHooks(jnode_Hooks* hooks) {
  if (hooks == nullptr) {
    global_hooks = {std::malloc, std::free, std::realloc};
    return;
  }
  global_hooks.allocate = hooks->malloc_fn != nullptr ? hooks->malloc_fn : std::malloc;
  global_hooks.deallocate = hooks->free_fn != nullptr ? hooks->free_fn : std::free;
  const bool runtime_pair =
      global_hooks.allocate == std::malloc && global_hooks.deallocate == std::free;
  global_hooks.reallocate = runtime_pair ? std::realloc : nullptr;
}

void* jnode_malloc(size_t size) { return global_hooks.allocate(size); }

void jnode_free(void* object) { global_hooks.deallocate(object); }

// Iterative, so that no tree is too deep to release, and O(1) per item. An
// item goes before its children, and a list before the siblings after its
// parent: those siblings wait on a stack threaded through their own `prev`
// (free to reuse, they are about to go). No list end is searched for, and
// the first child's `prev` is never read: the reader releases partial lists
// whose head does not name the last child yet. Releasing in the order the
// items were made keeps the freed blocks in an order the next parse's
// allocations walk through with good locality.
void jnode_Delete(jnode* item) {
  jnode* waiting = nullptr;
  for (;;) {
    while (item != nullptr) {
      jnode* next = item->next;
      if (!(item->type & jnode_Reference) && item->child != nullptr) {
        if (next != nullptr) {
          next->prev = waiting;
          waiting = next;
        }
        next = item->child;
      }
      release_item(item);
      item = next;
    }
    if (waiting == nullptr) return;
    item = waiting;
    waiting = item->prev;
  }
}

jnode* jnode_CreateNull(void) { return create_with_type(jnode_Null); }

jnode* jnode_CreateTrue(void) { return jnode_CreateBool(1); }

jnode* jnode_CreateFalse(void) { return jnode_CreateBool(0); }

jnode* jnode_CreateBool(jnode_bool boolean) {
  jnode* item = create_with_type(jnode_Bool);
  if (item != nullptr) item->valueint = boolean;
  return item;
}

jnode* jnode_CreateInt(int64_t integer) {
  jnode* item = create_with_type(jnode_Int);
  if (item != nullptr) {
    item->valueint = integer;
    item->valuedouble = static_cast<double>(integer);
  }
  return item;
}

jnode* jnode_CreateNumber(double num) {
  jnode* item = create_with_type(jnode_Number);
  if (item != nullptr) {
    item->valuedouble = num;
    item->valueint = saturate_to_int64(num);
  }
  return item;
}

jnode* jnode_CreateString(const char* string) { return create_text(jnode_String, string); }

jnode* jnode_CreateRaw(const char* raw) { return create_text(jnode_Raw, raw); }

jnode* jnode_CreateArray(void) { return create_with_type(jnode_Array); }

jnode* jnode_CreateObject(void) { return create_with_type(jnode_Object); }

jnode* jnode_CreateIntArray(const int* numbers, int count) {
  return create_array_of(numbers, count, [numbers](int i) { return jnode_CreateInt(numbers[i]); });
}

jnode* jnode_CreateFloatArray(const float* numbers, int count) {
  return create_array_of(numbers, count, [numbers](int i) {
    return jnode_CreateNumber(static_cast<double>(numbers[i]));
  });
}

jnode* jnode_CreateDoubleArray(const double* numbers, int count) {
  return create_array_of(numbers, count,
                         [numbers](int i) { return jnode_CreateNumber(numbers[i]); });
}

jnode* jnode_CreateStringArray(const char* const* strings, int count) {
  return create_array_of(strings, count,
                         [strings](int i) { return jnode_CreateString(strings[i]); });
}

jnode_bool jnode_AddItemToArray(jnode* array, jnode* item) {
  return add_item_to_array(array, item);
}

jnode_bool jnode_AddItemToObject(jnode* object, const char* string, jnode* item) {
  return add_item_to_object(object, string, item, &global_hooks, 0);
}

jnode_bool jnode_AddItemToObjectCS(jnode* object, const char* string, jnode* item) {
  return add_item_to_object(object, string, item, &global_hooks, 1);
}

jnode* jnode_AddNullToObject(jnode* object, const char* name) {
  return add_new(object, name, jnode_CreateNull());
}

jnode* jnode_AddTrueToObject(jnode* object, const char* name) {
  return add_new(object, name, jnode_CreateTrue());
}

jnode* jnode_AddFalseToObject(jnode* object, const char* name) {
  return add_new(object, name, jnode_CreateFalse());
}

jnode* jnode_AddBoolToObject(jnode* object, const char* name, jnode_bool boolean) {
  return add_new(object, name, jnode_CreateBool(boolean));
}

jnode* jnode_AddIntToObject(jnode* object, const char* name, int64_t integer) {
  return add_new(object, name, jnode_CreateInt(integer));
}

jnode* jnode_AddNumberToObject(jnode* object, const char* name, double number) {
  return add_new(object, name, jnode_CreateNumber(number));
}

jnode* jnode_AddStringToObject(jnode* object, const char* name, const char* string) {
  return add_new(object, name, jnode_CreateString(string));
}

jnode* jnode_AddRawToObject(jnode* object, const char* name, const char* raw) {
  return add_new(object, name, jnode_CreateRaw(raw));
}

jnode* jnode_AddObjectToObject(jnode* object, const char* name) {
  return add_new(object, name, jnode_CreateObject());
}

jnode* jnode_AddArrayToObject(jnode* object, const char* name) {
  return add_new(object, name, jnode_CreateArray());
}

int jnode_GetArraySize(const jnode* array) {
  if (array == nullptr) return 0;
  size_t size = 0;
  for (const jnode* child = array->child; child != nullptr; child = child->next) ++size;
  return static_cast<int>(size);
}

jnode* jnode_GetArrayItem(const jnode* array, int index) {
  if (index < 0) return nullptr;
  return get_array_item(array, static_cast<size_t>(index));
}

jnode* jnode_GetObjectItem(const jnode* object, const char* string) {
  return get_object_item(object, string, 0);
}

jnode* jnode_GetObjectItemCaseSensitive(const jnode* object, const char* string) {
  return get_object_item(object, string, 1);
}

jnode_bool jnode_HasObjectItem(const jnode* object, const char* string) {
  return jnode_GetObjectItem(object, string) != nullptr ? 1 : 0;
}

jnode_bool jnode_IsInvalid(const jnode* item) {
  return item != nullptr && kind_of(item) == jnode_Invalid;
}

jnode_bool jnode_IsFalse(const jnode* item) {
  return item != nullptr && kind_of(item) == jnode_Bool && item->valueint == 0;
}

jnode_bool jnode_IsTrue(const jnode* item) {
  return item != nullptr && kind_of(item) == jnode_Bool && item->valueint != 0;
}

jnode_bool jnode_IsBool(const jnode* item) {
  return item != nullptr && kind_of(item) == jnode_Bool;
}

jnode_bool jnode_IsNull(const jnode* item) {
  return item != nullptr && kind_of(item) == jnode_Null;
}

jnode_bool jnode_IsInt(const jnode* item) { return item != nullptr && kind_of(item) == jnode_Int; }

jnode_bool jnode_IsNumber(const jnode* item) {
  return item != nullptr && kind_of(item) == jnode_Number;
}

jnode_bool jnode_IsString(const jnode* item) {
  return item != nullptr && kind_of(item) == jnode_String;
}

jnode_bool jnode_IsArray(const jnode* item) {
  return item != nullptr && kind_of(item) == jnode_Array;
}

jnode_bool jnode_IsObject(const jnode* item) {
  return item != nullptr && kind_of(item) == jnode_Object;
}

jnode_bool jnode_IsRaw(const jnode* item) { return item != nullptr && kind_of(item) == jnode_Raw; }

char* jnode_GetStringValue(const jnode* item) {
  return jnode_IsString(item) ? item->valuestring : nullptr;
}

double jnode_GetNumberValue(const jnode* item) {
  return jnode_IsNumber(item) ? item->valuedouble : std::numeric_limits<double>::quiet_NaN();
}

double jnode_SetNumberHelper(jnode* object, double number) {
  if (object == nullptr) return std::numeric_limits<double>::quiet_NaN();
  object->valueint = saturate_to_int64(number);
  object->valuedouble = number;
  return object->valuedouble;
}

char* jnode_SetValuestring(jnode* object, const char* valuestring) {
  if (object == nullptr || valuestring == nullptr) return nullptr;
  if (!(object->type & jnode_String) || (object->type & jnode_Reference)) return nullptr;
  if (object->valuestring != nullptr) {
    const size_t new_length = std::strlen(valuestring);
    if (new_length <= std::strlen(object->valuestring)) {
      // memmove: the new text may lie inside the present one.
      std::memmove(object->valuestring, valuestring, new_length + 1);
      return object->valuestring;
    }
  }
  char* copy = jnode_strdup(valuestring, &global_hooks);
  if (copy == nullptr) return nullptr;
  if (owns_text(object)) jnode_free(object->valuestring);
  object->valuestring = copy;
  object->type &= ~jnode_ArenaText;
  return copy;
}

}  // extern "C"
