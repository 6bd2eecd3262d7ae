// vskdef: the conversion steps every converter is made of, one per member
// kind, chosen by the compiler from the member's declared type. A converter
// is then a straight list of steps in declaration order:
//
//   jnode* struct_to_json_PointT(void* struct_obj) {
//     const auto& rec = *static_cast<const PointT*>(struct_obj);
//     vsk::Writer out;
//     out.put(VSK_MEMBER(rec, x));
//     out.put(VSK_MEMBER(rec, y));
//     return out.release();
//   }
//   void* json_to_struct_PointT(jnode* json_obj) {
//     auto* rec = vsk::new_record<PointT>();
//     if (rec == nullptr) return nullptr;
//     const vsk::Reader in(json_obj, __func__);
//     in.get(VSK_MEMBER(*rec, x));
//     in.get(VSK_MEMBER(*rec, y));
//     return rec;
//   }
//
// A record type that other records nest is bound to its converter pair with
//   template <> struct vsk::record<PointT>
//       : vsk::converters<struct_to_json_PointT, json_to_struct_PointT> {};
//
// This header also owns the two warning formats the converters and the
// self-tests print.
#ifndef VSK_VSKDEF_H
#define VSK_VSKDEF_H

#ifndef __cplusplus
#error "vskdef.h holds the C++ conversion steps; C code includes vsk.h"
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <source_location>
#include <type_traits>

#include "jnode/jnode.h"
#include "vsk.h"

// The key and the member of one step: the member's name is its key, so it is
// written once.
#define VSK_MEMBER(record, member) #member, (record).member

namespace vsk {

// Names the converter pair of a record type; specialise it (deriving from
// `converters`) for every record type that is nested in another one.
template <class T>
struct record {};

template <jnode* (*ToJson)(void*), void* (*ToStruct)(jnode*)>
struct converters {
  // The writers take a modifiable pointer by convention only; none of them
  // writes to the record.
  static jnode* to_json(const void* rec) { return ToJson(const_cast<void*>(rec)); }
  static void* to_struct(jnode* json) { return ToStruct(json); }
};

// The place of a step, for the warnings: std::source_location where the
// standard library offers it, else the same from the compiler's builtins
// (libstdc++ withholds it from compilers without __builtin_source_location,
// such as clang 14, which builds the fuzz targets).
#if defined(__cpp_lib_source_location)
using source_place = std::source_location;
#else
struct source_place {
  static constexpr source_place current(const char* file = __builtin_FILE(),
                                        unsigned line = __builtin_LINE()) noexcept {
    return source_place{file, line};
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  const char* file_;
  unsigned line_;
};
#endif

// "\nWARNING: Invalid json element(...)": a nested record's key is missing.
inline void warn_invalid_element(const char* key, const char* function, const source_place& where) {
  std::printf("\nWARNING: Invalid json element(%s). [FUNCTION:%s, FILE:%s, LINE:%d]\n", key,
              function, where.file_name(), static_cast<int>(where.line()));
}

// "\nWARNING: Null pointer accured(...)": a value the caller needs is null.
inline void warn_null_pointer(const char* name, const char* function,
                              const source_place& where = source_place::current()) {
  std::printf("\nWARNING: Null pointer accured(%s). [FUNCTION:%s, FILE:%s, LINE:%d]\n", name,
              function, where.file_name(), static_cast<int>(where.line()));
}

namespace detail {

template <class T>
inline constexpr bool is_record = requires {
  record<T>::to_json;
  record<T>::to_struct;
};

template <class T>
inline constexpr bool is_integer =
    std::is_same_v<T, unsigned char> || std::is_same_v<T, char> || std::is_same_v<T, short> ||
    std::is_same_v<T, int> || std::is_same_v<T, long long>;

template <class T>
inline constexpr bool is_enum32 = std::is_enum_v<T> && sizeof(T) == sizeof(std::uint32_t);

template <class T>
inline constexpr bool is_floating = std::is_same_v<T, float> || std::is_same_v<T, double>;

template <class T>
inline constexpr bool is_text = std::is_bounded_array_v<T>&& std::rank_v<T> == 1 &&
                                std::is_same_v<std::remove_extent_t<T>, char>;

// One item each: the scalar kinds and text.
template <class T>
inline constexpr bool is_element =
    is_integer<T> || is_enum32<T> || std::is_pointer_v<T> || is_floating<T> || is_text<T>;

template <class T>
inline constexpr bool is_array =
    std::is_bounded_array_v<T> && !is_text<T> &&
    (is_element<std::remove_extent_t<T>> || is_record<std::remove_extent_t<T>>);

template <class T>
constexpr void require_supported() {
  static_assert(is_element<T> || is_record<T> || is_array<T>,
                "vsk: unsupported member type. A member must be unsigned char, char, short, int, "
                "long long, a 4-byte enum, a pointer, float, double, char[N], a record type bound "
                "with vsk::record, or a one-dimensional array of one of these (char[M][N] is an "
                "array of texts)");
}

// Text up to the first zero byte or N - 1 bytes: the record is only read,
// never terminated in place.
template <std::size_t N>
jnode* make_text(const char (&text)[N]) {
  static_assert(N > 0);
  const void* end = std::memchr(text, 0, N - 1);
  const std::size_t length = end != nullptr ? static_cast<const char*>(end) - text : N - 1;
  char copy[N];
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return jnode_CreateString(copy);
}

// At most N - 1 bytes, the rest of those zeroed; byte N - 1 keeps the zero of
// the freshly filled record, so the text stays terminated.
template <std::size_t N>
void read_text(char (&member)[N], const char* text) {
  if (text == nullptr) return;
  std::size_t length = 0;
  while (length < N - 1 && text[length] != '\0') ++length;
  std::memcpy(member, text, length);
  std::memset(member + length, 0, N - 1 - length);
}

template <class T>
std::int64_t as_int(const T& value) {
  if constexpr (is_enum32<T>) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  } else if constexpr (std::is_pointer_v<T>) {
    return static_cast<std::int64_t>(std::bit_cast<std::uintptr_t>(value));
  } else if constexpr (std::is_same_v<T, char>) {
    // Plain char sign-extends on every target, also where char is unsigned
    // (ARM, s390x), so a record prints the same everywhere.
    return static_cast<signed char>(value);
  } else {
    return value;  // unsigned char zero-extends, the signed kinds sign-extend
  }
}

// A new item for a member of any supported kind, or null.
template <class T>
jnode* make_member(const T& member) {
  if constexpr (is_text<T>) {
    return make_text(member);
  } else if constexpr (is_floating<T>) {
    return jnode_CreateNumber(member);
  } else if constexpr (is_element<T>) {
    return jnode_CreateInt(as_int(member));
  } else if constexpr (is_record<T>) {
    return record<T>::to_json(&member);
  } else if constexpr (is_array<T>) {
    jnode* array = jnode_CreateArray();
    if (array == nullptr) return nullptr;
    // Every element is written; one that cannot be made is left out.
    for (const auto& element : member) jnode_AddItemToArray(array, make_member(element));
    return array;
  } else {
    return nullptr;  // refused by require_supported; keeps the error to one message
  }
}

// Sets a member from a found item. The item's kind is not looked at: integer
// and pointer members take valueint (narrowed to their width), floating ones
// valuedouble, text ones valuestring.
template <class T>
void read_member(T& member, jnode* item) {
  if constexpr (is_text<T>) {
    read_text(member, item->valuestring);
  } else if constexpr (is_floating<T>) {
    member = static_cast<T>(item->valuedouble);
  } else if constexpr (is_enum32<T>) {
    // Stored as bits: a value outside the enumerators is not forced through
    // the enum type.
    const auto bits = static_cast<std::uint32_t>(item->valueint);
    std::memcpy(&member, &bits, sizeof bits);
  } else if constexpr (std::is_pointer_v<T>) {
    member = std::bit_cast<T>(static_cast<std::uintptr_t>(item->valueint));
  } else if constexpr (is_element<T>) {
    member = static_cast<T>(item->valueint);
  } else if constexpr (is_record<T>) {
    void* converted = record<T>::to_struct(item);
    if (converted == nullptr) return;
    std::memcpy(&member, converted, sizeof member);
    vskHook.free_fn(converted);
  } else if constexpr (is_array<T>) {
    // The first min(N, children) elements; surplus items are ignored.
    std::size_t index = 0;
    for (jnode* element = item->child; element != nullptr && index < std::extent_v<T>;
         element = element->next) {
      read_member(member[index++], element);
    }
  }
}

}  // namespace detail

// A new record of type T from vskHook, every byte zero; null when it cannot
// be obtained. The caller releases it with vskHook.free_fn.
template <class T>
T* new_record() {
  static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>,
                "vsk: a converted record must be a plain structure");
  void* block = vskHook.malloc_fn(sizeof(T));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(T));
  return static_cast<T*>(block);
}

// Builds the object tree of one record. A member whose item cannot be built
// is left out; when the root object itself cannot be made every step does
// nothing and release() gives null.
class Writer {
 public:
  Writer() : object_(jnode_CreateObject()), owner_(true) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    if (owner_) jnode_Delete(object_);
  }

  template <class T>
  void put(const char* key, const T& member) const {
    detail::require_supported<T>();
    if (object_ == nullptr) return;
    attach(key, detail::make_member(member));
  }

  // A child object under `key` for a record converted inline (one without a
  // converter pair of its own). The child belongs to this tree.
  Writer child(const char* key) const {
    if (object_ == nullptr) return Writer(nullptr);
    jnode* object = jnode_CreateObject();
    return Writer(attach(key, object) ? object : nullptr);
  }

  // Hands the tree to the caller (null when the root could not be made).
  jnode* release() {
    owner_ = false;
    return object_;
  }

 private:
  explicit Writer(jnode* borrowed) : object_(borrowed), owner_(false) {}

  bool attach(const char* key, jnode* item) const {
    if (item == nullptr) return false;
    if (jnode_AddItemToObject(object_, key, item)) return true;
    jnode_Delete(item);
    return false;
  }

  jnode* object_;
  bool owner_;
};

// Fills one record from an object tree, looking each key up ignoring letter
// case. A missing key leaves the member zero; for a nested record or an array
// of records it also prints the invalid-element warning, naming `function`
// and the place of the step in the converter.
class Reader {
 public:
  Reader(const jnode* object, const char* function) : object_(object), function_(function) {}

  template <class T>
  void get(const char* key, T& member, const source_place& where = source_place::current()) const {
    detail::require_supported<T>();
    jnode* item = jnode_GetObjectItem(object_, key);
    if (item != nullptr) {
      detail::read_member(member, item);
    } else if constexpr (detail::is_record<T> || detail::is_record<std::remove_extent_t<T>>) {
      warn_invalid_element(key, function_, where);
    }
  }

  // The child object under `key` of a record converted inline. A missing
  // child finds no members: they stay zero, and only the nested records
  // among them warn, as get() does for any missing key.
  Reader child(const char* key) const {
    return Reader(jnode_GetObjectItem(object_, key), function_);
  }

 private:
  const jnode* object_;
  const char* function_;
};

}  // namespace vsk

#endif  // VSK_VSKDEF_H
