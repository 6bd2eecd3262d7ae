// The writer: print buffer and its growth rule, the formatted, compact and
// indented layouts, numbers, strings, and the print entry points. One
// iterative walk prints every layout, with its path in walk.h's paths, so
// that no tree is too deep to print.
//
// Every step writes its text at buffer + offset and, except for opening
// brackets, tabs and the colon after a key, a NUL behind it. Numbers advance
// the offset themselves; the other leaf printers and the closing brackets
// leave that to their caller and return the length to advance by, so no text
// is measured twice. The sizes requested from ensure are part of the contract:
// they decide how small a caller's preallocated buffer may be.
#include <climits>
#include <cstdint>
#include <cstring>

#include "internal.h"
#include "number.h"
#include "walk.h"

namespace jnode_detail {
namespace {

struct printbuffer {
  unsigned char* buffer;
  size_t length;
  size_t offset;
  size_t depth;
  jnode_bool noalloc;
  jnode_bool format;
  internal_hooks hooks;
  // The indented layout: `indent` spaces per level, one element per line.
  jnode_bool indented;
  size_t indent;
};

constexpr size_t default_buffer_size = 256;

// Gives up the storage after a failed growth so that the entry point, which
// frees only what is still held, releases it exactly once.
unsigned char* drop_storage(printbuffer* p) {
  p->hooks.deallocate(p->buffer);
  p->buffer = nullptr;
  p->length = 0;
  return nullptr;
}

// The slow half of ensure, kept out of line so the common case inlines.
[[gnu::noinline]] unsigned char* grow(printbuffer* p, size_t required) {
  if (p->noalloc) return nullptr;
  size_t new_size;
  if (required > static_cast<size_t>(INT_MAX / 2)) {
    if (required > static_cast<size_t>(INT_MAX)) return nullptr;
    new_size = INT_MAX;
  } else {
    new_size = required * 2;
  }
  unsigned char* block;
  if (p->hooks.reallocate != nullptr) {
    block = static_cast<unsigned char*>(p->hooks.reallocate(p->buffer, new_size));
    if (block == nullptr) return drop_storage(p);
  } else {
    block = static_cast<unsigned char*>(p->hooks.allocate(new_size));
    if (block == nullptr) return drop_storage(p);
    const size_t keep = p->offset + 1 < p->length ? p->offset + 1 : p->length;
    std::memcpy(block, p->buffer, keep);
    p->hooks.deallocate(p->buffer);
  }
  p->length = new_size;
  p->buffer = block;
  return block + p->offset;
}

// Room for `needed` bytes plus one spare at the offset, or null.
inline unsigned char* ensure(printbuffer* p, size_t needed) {
  if (p == nullptr || p->buffer == nullptr) return nullptr;
  if (p->length > 0 && p->offset >= p->length) return nullptr;
  if (needed > static_cast<size_t>(INT_MAX)) return nullptr;
  const size_t required = needed + p->offset + 1;
  if (required <= p->length) return p->buffer + p->offset;
  return grow(p, required);
}

// What a value printer returns: the length of the NUL-terminated text it
// left at the offset (0 once the offset is already past it, as for numbers),
// or `print_failed`. The caller advances by that length, which is what
// measuring the text there would give: no printer writes a NUL inside its
// text.
using pending = ptrdiff_t;
constexpr pending print_failed = -1;

inline void update_offset(printbuffer* buffer, pending length) {
  buffer->offset += static_cast<size_t>(length);
}

// Writes `size` bytes of `text` and a NUL after asking for `request` bytes;
// the offset stays where it is.
inline pending print_literal(printbuffer* p, const char* text, size_t size, size_t request) {
  unsigned char* out = ensure(p, request);
  if (out == nullptr) return print_failed;
  std::memcpy(out, text, size);
  out[size] = '\0';
  return static_cast<pending>(size);
}

// Writes `size` bytes without a NUL (more output always follows) and
// advances past them.
inline jnode_bool print_open(printbuffer* p, const char* text, size_t size, size_t request) {
  unsigned char* out = ensure(p, request);
  if (out == nullptr) return 0;
  std::memcpy(out, text, size);
  p->offset += size;
  return 1;
}

// Copies exactly `length` bytes, at most 32, in two overlapping fixed-size
// moves; for numbers and short keys a libc call costs more than the copy.
inline void copy_short(unsigned char* out, const void* source, size_t length) {
  const auto* text = static_cast<const unsigned char*>(source);
  const auto copy_pair = [&](auto word) {
    constexpr size_t size = sizeof word;
    std::memcpy(&word, text, size);
    std::memcpy(out, &word, size);
    std::memcpy(&word, text + length - size, size);
    std::memcpy(out + length - size, &word, size);
  };
  if (length >= 16) {
    struct block {
      uint64_t half[2];
    };
    copy_pair(block{});
  } else if (length >= 8) {
    copy_pair(uint64_t{});
  } else if (length >= 4) {
    copy_pair(uint32_t{});
  } else {
    for (size_t i = 0; i < length; ++i) out[i] = text[i];
  }
}

// ---- numbers ---------------------------------------------------------------

// Room for a number text and its NUL, the text written there directly, and
// the offset moved past it.
template <class Write>
pending print_number_text(printbuffer* output_buffer, size_t length, Write write) {
  unsigned char* out = ensure(output_buffer, length + 1);
  if (out == nullptr) return print_failed;
  write(reinterpret_cast<char*>(out));
  out[length] = '\0';
  output_buffer->offset += length;
  return 0;
}

// A number text from `format` (at most longest_number_text bytes), asking
// ensure for exactly its length and NUL as always. While the buffer already
// has room for the longest text, it is formatted in place: a copy from a work
// area built byte by byte stalls on store forwarding.
template <class Format>
pending print_formatted(printbuffer* p, Format format) {
  if (p->buffer != nullptr && p->offset < p->length &&
      p->length - p->offset > longest_number_text + 1) {
    char* const in_place = reinterpret_cast<char*>(p->buffer + p->offset);
    const size_t length = format(in_place);
    // Cannot fail or grow: the room was there.
    if (ensure(p, length + 1) == nullptr) return print_failed;
    in_place[length] = '\0';
    p->offset += length;
    return 0;
  }
  char text[longest_number_text];
  const size_t length = format(text);
  return print_number_text(p, length, [&](char* out) {
    copy_short(reinterpret_cast<unsigned char*>(out), text, length);
  });
}

// The texts are the number module's (format_int64, format_number); an Int's
// length is known before its text, so it is written straight into place.
pending print_number(const jnode* item, printbuffer* output_buffer) {
  if (output_buffer == nullptr) return print_failed;
  if (kind_of(item) == jnode_Int) {
    const int64_t value = item->valueint;
    return print_number_text(output_buffer, int64_text_length(value),
                             [value](char* out) { format_int64(value, out); });
  }
  const double d = item->valuedouble;
  return print_formatted(output_buffer, [d](char* out) { return format_number(d, out); });
}

// ---- strings ---------------------------------------------------------------

// Bytes an input byte adds to the output: 1 for a two-byte escape, 5 for a
// \u00XX escape, 0 for a byte copied as it is.
struct escape_table {
  unsigned char extra[256];
};

constexpr escape_table make_escape_table() {
  escape_table t{};
  for (int c = 1; c < 32; ++c) t.extra[c] = 5;
  t.extra[static_cast<unsigned char>('"')] = 1;
  t.extra[static_cast<unsigned char>('\\')] = 1;
  t.extra[static_cast<unsigned char>('\b')] = 1;
  t.extra[static_cast<unsigned char>('\t')] = 1;
  t.extra[static_cast<unsigned char>('\n')] = 1;
  t.extra[static_cast<unsigned char>('\f')] = 1;
  t.extra[static_cast<unsigned char>('\r')] = 1;
  return t;
}

constexpr escape_table escape_extra = make_escape_table();

// Bytes that end a run copied as it is: the terminator and every byte that
// has an escape, so the short-text pass tests each byte once.
struct run_end_table {
  bool ends[256];
};

constexpr run_end_table make_run_end_table() {
  run_end_table t{};
  for (int c = 0; c < 256; ++c) t.ends[c] = c == 0 || escape_extra.extra[c] != 0;
  return t;
}

constexpr run_end_table run_end = make_run_end_table();

// True when one of the eight bytes is below 32, a quote or a backslash.
// These bit tests are exact about whether such a byte exists.
[[maybe_unused]] inline bool word_needs_escape(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const uint64_t below_32 = (w - ones * 32) & ~w;
  const uint64_t q = w ^ (ones * '"');
  const uint64_t b = w ^ (ones * '\\');
  return ((below_32 | ((q - ones) & ~q) | ((b - ones) & ~b)) & highs) != 0;
}

// Texts up to this length are measured byte by byte and copied inline;
// size-first builds take the general path for every text.
#if JNODE_SIZE_FIRST
constexpr size_t short_text = 0;
#else
constexpr size_t short_text = 16;
#endif

// The first byte in [p, end) that needs an escape, or end: eight bytes at a
// time, except in size-first builds, which keep the byte loop alone.
inline const unsigned char* next_special(const unsigned char* p, const unsigned char* end) {
#if !JNODE_SIZE_FIRST
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (word_needs_escape(w)) break;
    p += 8;
  }
#endif
  while (p < end && escape_extra.extra[*p] == 0) ++p;
  return p;
}

inline unsigned char* write_escape(unsigned char* out, unsigned char c) {
  *out++ = '\\';
  switch (c) {
    case '\\':
    case '"':
      *out++ = c;
      break;
    case '\b':
      *out++ = 'b';
      break;
    case '\f':
      *out++ = 'f';
      break;
    case '\n':
      *out++ = 'n';
      break;
    case '\r':
      *out++ = 'r';
      break;
    case '\t':
      *out++ = 't';
      break;
    default: {
      static constexpr char hex[] = "0123456789abcdef";
      out[0] = 'u';
      out[1] = '0';
      out[2] = '0';
      out[3] = static_cast<unsigned char>(hex[c >> 4]);
      out[4] = static_cast<unsigned char>(hex[c & 15]);
      out += 5;
    }
  }
  return out;
}

pending print_string_ptr(const unsigned char* input, printbuffer* output_buffer) {
  if (output_buffer == nullptr) return print_failed;
  if (input == nullptr) return print_literal(output_buffer, "\"\"", 2, 3);

  // Short plain texts (most keys) are measured in one byte pass; a longer
  // one, or one with a byte to escape, goes on with strlen and word scans
  // from where the pass stopped.
  size_t plain = 0;
  while (plain < short_text && !run_end.ends[input[plain]]) ++plain;
  size_t input_length = plain;
  size_t escape_characters = 0;
  if (input[plain] != '\0') {
    input_length += std::strlen(reinterpret_cast<const char*>(input + plain));
    const unsigned char* const end = input + input_length;
    for (const unsigned char* p = next_special(input + plain, end); p < end;
         p = next_special(p + 1, end)) {
      escape_characters += escape_extra.extra[*p];
    }
  }
  const size_t output_length = input_length + escape_characters;

  unsigned char* out = ensure(output_buffer, output_length + 3);
  if (out == nullptr) return print_failed;
  *out++ = '"';
  if (escape_characters == 0) {
    if (input_length <= short_text) {
      copy_short(out, input, input_length);
    } else {
      std::memcpy(out, input, input_length);
    }
    out += input_length;
  } else {
    const unsigned char* const end = input + input_length;
    const unsigned char* run = input;
    for (const unsigned char* p = next_special(input, end); p < end;
         run = ++p, p = next_special(p, end)) {
      std::memcpy(out, run, static_cast<size_t>(p - run));
      out = write_escape(out + (p - run), *p);
    }
    std::memcpy(out, run, static_cast<size_t>(end - run));
    out += end - run;
  }
  out[0] = '"';
  out[1] = '\0';
  return static_cast<pending>(output_length + 2);
}

inline pending print_string(const jnode* item, printbuffer* p) {
  return print_string_ptr(reinterpret_cast<const unsigned char*>(item->valuestring), p);
}

// ---- containers ------------------------------------------------------------
//
// One walk prints every layout, its path holding the open containers above
// the one being printed. The steps below write what a recursive printer
// would write around each member, in the same order and with the same
// requests to ensure, so texts and the preallocated size rule are unchanged.

// The deepest level the indented layout prints; beyond it the indentation
// alone would pass the 2 GiB limit of a printed text for every width.
constexpr size_t deepest_indented_level = 1u << 26;

// A line break and the indentation of `level`, without a NUL: an element, a
// member or a closing bracket always follows.
jnode_bool print_break(printbuffer* p, size_t level) {
  if (level > deepest_indented_level) return 0;
  const size_t width = level * p->indent;
  unsigned char* out = ensure(p, width + 1);
  if (out == nullptr) return 0;
  out[0] = '\n';
  std::memset(out + 1, ' ', width);
  p->offset += width + 1;
  return 1;
}

inline bool is_container(const jnode* item) {
  return kind_of(item) == jnode_Array || kind_of(item) == jnode_Object;
}

inline bool is_object(const jnode* item) { return kind_of(item) == jnode_Object; }

// Containers with children are what the walk descends into.
struct item_tree {
  using node = const jnode*;
  static bool same(node a, node b) { return a == b; }
  // A reference's list may be printed at more than one place.
  static bool shares(node n) { return (n->type & jnode_Reference) != 0; }
  bool first_child(node parent, node* child) const {
    if (!is_container(parent) || parent->child == nullptr) return false;
    *child = parent->child;
    return true;
  }
  bool next_child(node, node child, node* next) const {
    if (child->next == nullptr) return false;
    *next = child->next;
    return true;
  }
};

// The three layouts, fixed at compile time so that the walk's inner loop
// carries no test of them.
enum class layout { compact, formatted, indented };

// The opening bracket, and one level more.
template <layout L>
bool print_opener(bool object, printbuffer* p) {
  bool written;
  if constexpr (L == layout::indented) {
    written = print_open(p, object ? "{" : "[", 1, 1);
  } else if constexpr (L == layout::formatted) {
    written = object ? print_open(p, "{\n", 2, 3) : print_open(p, "[", 1, 1);
  } else {
    written = object ? print_open(p, "{", 1, 2) : print_open(p, "[", 1, 1);
  }
  if (!written) return false;
  ++p->depth;
  return true;
}

// The closing bracket, one level less; the pending length as for values.
template <layout L>
pending print_closer(bool object, printbuffer* p) {
  const size_t depth = p->depth;
  pending closing;
  if constexpr (L == layout::indented) {
    if (!print_break(p, depth - 1)) return print_failed;
    closing = print_literal(p, object ? "}" : "]", 1, 2);
  } else {
    if (L == layout::formatted && object) {
      unsigned char* out = ensure(p, depth + 1);
      if (out == nullptr) return print_failed;
      std::memset(out, '\t', depth - 1);
      out[depth - 1] = '}';
      out[depth] = '\0';
      closing = static_cast<pending>(depth);
    } else {
      closing = print_literal(p, object ? "}" : "]", 1, 2);
    }
  }
  if (closing < 0) return print_failed;
  --p->depth;
  return closing;
}

// What comes before a child: the line break and indentation, and for a
// member its key and colon.
template <layout L>
bool print_member_start(bool object, const jnode* member, printbuffer* p) {
  if constexpr (L == layout::indented) {
    if (!print_break(p, p->depth)) return false;
  }
  if (!object) return true;
  if constexpr (L == layout::formatted) {
    unsigned char* out = ensure(p, p->depth);
    if (out == nullptr) return false;
    std::memset(out, '\t', p->depth);
    p->offset += p->depth;
  }
  const pending key =
      print_string_ptr(reinterpret_cast<const unsigned char*>(member->string), p);
  if (key < 0) return false;
  update_offset(p, key);
  if constexpr (L == layout::indented) return print_open(p, ": ", 2, 2);
  if constexpr (L == layout::formatted) return print_open(p, ":\t", 2, 2);
  return print_open(p, ":", 1, 1);
}

// What comes after a child: the separator, and in objects of the formatted
// layout the line break (the compact layout still asks for its NUL after the
// last member).
template <layout L>
bool print_member_end(bool object, const jnode* member, printbuffer* p) {
  if constexpr (L == layout::indented) {
    return member->next == nullptr || print_open(p, ",", 1, 1);
  }
  if (!object) {
    if (member->next == nullptr) return true;
    constexpr size_t separator = L == layout::formatted ? 2 : 1;
    if (print_literal(p, ", ", separator, separator + 1) < 0) return false;
    p->offset += separator;
    return true;
  }
  char trailer[2] = {};
  size_t trailer_length = 0;
  if (member->next != nullptr) trailer[trailer_length++] = ',';
  if (L == layout::formatted) trailer[trailer_length++] = '\n';
  if (print_literal(p, trailer, trailer_length, trailer_length + 1) < 0) return false;
  p->offset += trailer_length;
  return true;
}

// A value the walk does not descend into: a scalar, a Raw text or an empty
// container.
template <layout L>
pending print_leaf(const jnode* item, printbuffer* output_buffer) {
  switch (kind_of(item)) {
    case jnode_Null:
      return print_literal(output_buffer, "null", 4, 5);
    case jnode_Bool:
      return item->valueint != 0 ? print_literal(output_buffer, "true", 4, 6)
                                 : print_literal(output_buffer, "false", 5, 6);
    case jnode_Int:
    case jnode_Number:
      return print_number(item, output_buffer);
    case jnode_String:
      return print_string(item, output_buffer);
    case jnode_Array:
    case jnode_Object: {
      const bool object = is_object(item);
      if constexpr (L == layout::indented) {
        return print_literal(output_buffer, object ? "{}" : "[]", 2, 3);
      }
      if (!print_opener<L>(object, output_buffer)) return print_failed;
      return print_closer<L>(object, output_buffer);
    }
    case jnode_Raw: {
      if (item->valuestring == nullptr) return print_failed;
      const size_t length = std::strlen(item->valuestring);
      return print_literal(output_buffer, item->valuestring, length, length + 1);
    }
    default:
      return print_failed;
  }
}

// The whole tree in preorder. `container` is the open container whose
// children are being printed; the path holds the containers above it, so a
// container of scalars never touches the path. `Path` is growable_path (a
// push may fail) or bounded_path (it may not).
template <layout L, class Path>
bool print_walk(const jnode* root, printbuffer* p, Path& path) {
  if (root == nullptr || p == nullptr) return false;
  const jnode* item = root;
  const jnode* container = nullptr;
  bool object = false;
  for (;;) {
    while (is_container(item) && item->child != nullptr) {
      const bool opens_object = is_object(item);
      if (!print_opener<L>(opens_object, p)) return false;
      if (container != nullptr && !path.push(container)) return false;
      container = item;
      object = opens_object;
      item = item->child;
      if (!print_member_start<L>(object, item, p)) return false;
    }
    const pending value = print_leaf<L>(item, p);
    if (value < 0) return false;
    update_offset(p, value);
    for (;;) {  // `item` is done: on to its next sibling, closing finished lists
      if (container == nullptr) return true;
      if (!print_member_end<L>(object, item, p)) return false;
      if (item->next != nullptr) {
        item = item->next;
        if (!print_member_start<L>(object, item, p)) return false;
        break;
      }
      const pending closing = print_closer<L>(object, p);
      if (closing < 0) return false;
      update_offset(p, closing);
      item = container;
      if (path.empty()) {
        container = nullptr;
      } else {
        container = path.top();
        path.pop();
        object = is_object(container);
      }
    }
  }
}

template <class Path>
bool print_walk(const jnode* root, printbuffer* p, Path& path) {
  if (p != nullptr && p->indented) return print_walk<layout::indented>(root, p, path);
  if (p != nullptr && p->format) return print_walk<layout::formatted>(root, p, path);
  return print_walk<layout::compact>(root, p, path);
}

// `indent` below 0 selects the formatted or compact layout by `format`; 0 or
// more the indented layout with that many spaces per level.
unsigned char* print(const jnode* item, jnode_bool format, int indent,
                     const internal_hooks* hooks) {
  printbuffer buffer{};
  buffer.buffer = static_cast<unsigned char*>(hooks->allocate(default_buffer_size));
  buffer.length = default_buffer_size;
  buffer.format = format;
  buffer.hooks = *hooks;
  buffer.indented = indent >= 0 ? 1 : 0;
  buffer.indent = indent >= 0 ? static_cast<size_t>(indent) : 0;

  growable_path<const jnode*> path;
  if (buffer.buffer != nullptr && print_walk(item, &buffer, path)) {
    const size_t size = buffer.offset + 1;
    if (buffer.hooks.reallocate != nullptr) {
      auto* printed = static_cast<unsigned char*>(buffer.hooks.reallocate(buffer.buffer, size));
      if (printed != nullptr) return printed;
    } else {
      auto* printed = static_cast<unsigned char*>(buffer.hooks.allocate(size));
      if (printed != nullptr) {
        std::memcpy(printed, buffer.buffer, size < buffer.length ? size : buffer.length);
        printed[buffer.offset] = '\0';
        buffer.hooks.deallocate(buffer.buffer);
        return printed;
      }
    }
  }
  if (buffer.buffer != nullptr) buffer.hooks.deallocate(buffer.buffer);
  return nullptr;
}

}  // namespace

jnode_bool print_preallocated(const jnode* item, char* buffer, int length, jnode_bool format,
                              size_t window, size_t records) {
  if (length < 0 || buffer == nullptr) return 0;
  printbuffer p{};
  p.buffer = reinterpret_cast<unsigned char*>(buffer);
  p.length = static_cast<size_t>(length);
  p.noalloc = 1;
  p.format = format;
  p.hooks = global_hooks;
  const item_tree tree;
  bounded_path<item_tree, preallocated_window, preallocated_records> path(tree, false, window,
                                                                           records);
  return print_walk(item, &p, path) ? 1 : 0;
}

}  // namespace jnode_detail

using namespace jnode_detail;

extern "C" {

char* jnode_Print(const jnode* item) {
  return reinterpret_cast<char*>(print(item, 1, -1, &global_hooks));
}

char* jnode_PrintUnformatted(const jnode* item) {
  return reinterpret_cast<char*>(print(item, 0, -1, &global_hooks));
}

char* jnode_PrintIndented(const jnode* item, int spaces) {
  if (spaces < 0 || spaces > JNODE_MAX_INDENT) return nullptr;
  return reinterpret_cast<char*>(print(item, 1, spaces, &global_hooks));
}

char* jnode_PrintBuffered(const jnode* item, int prebuffer, jnode_bool fmt) {
  if (prebuffer < 0) return nullptr;
  printbuffer p{};
  p.buffer = static_cast<unsigned char*>(global_hooks.allocate(static_cast<size_t>(prebuffer)));
  if (p.buffer == nullptr) return nullptr;
  p.length = static_cast<size_t>(prebuffer);
  p.format = fmt;
  p.hooks = global_hooks;
  growable_path<const jnode*> path;
  if (!print_walk(item, &p, path)) {
    if (p.buffer != nullptr) p.hooks.deallocate(p.buffer);
    return nullptr;
  }
  return reinterpret_cast<char*>(p.buffer);
}

jnode_bool jnode_PrintPreallocated(const jnode* item, char* buffer, int length, jnode_bool format) {
  return print_preallocated(item, buffer, length, format, preallocated_window,
                            preallocated_records);
}

}  // extern "C"
