// JSON Pointer: checking and reading pointer text token by token, finding
// the item a pointer names, and writing the pointer of an item found by a
// walk of the tree. Both directions are iterative: a pointer is read left to
// right, and the search for a target keeps its path on a scratch stack.
#include <cstring>

#include "internal.h"
#include "jnode/patch.h"
#include "pointer.h"

namespace jnode_detail {

bool path_text::push_key(const char* key) {
  if (!push_byte('/')) return false;
  for (const char* c = key; *c != '\0'; ++c) {
    bool pushed;
    if (*c == '~') {
      pushed = push_byte('~') && push_byte('0');
    } else if (*c == '/') {
      pushed = push_byte('~') && push_byte('1');
    } else {
      pushed = push_byte(*c);
    }
    if (!pushed) return false;
  }
  return true;
}

bool path_text::push_index(size_t index) {
  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index != 0);
  if (!push_byte('/')) return false;
  while (count != 0) {
    if (!push_byte(digits[--count])) return false;
  }
  return true;
}

bool is_pointer_text(const char* pointer) {
  if (*pointer == '\0') return true;
  if (*pointer != '/') return false;
  for (const char* c = pointer; *c != '\0'; ++c) {
    if (*c == '~' && c[1] != '0' && c[1] != '1') return false;
  }
  return true;
}

pointer_token next_token(const char** cursor) {
  const char* begin = *cursor + 1;  // past the '/'
  const char* end = begin;
  while (*end != '\0' && *end != '/') ++end;
  *cursor = end;
  return {begin, end};
}

bool token_equals(pointer_token token, const char* key) {
  const char* c = token.begin;
  for (; c != token.end; ++c, ++key) {
    char wanted = *c;
    if (wanted == '~') {
      ++c;
      wanted = *c == '0' ? '~' : '/';
    }
    if (*key != wanted) return false;
  }
  return *key == '\0';
}

bool token_index(pointer_token token, size_t* index) {
  const auto length = static_cast<size_t>(token.end - token.begin);
  if (length == 0 || (length > 1 && token.begin[0] == '0')) return false;
  size_t value = 0;
  for (const char* c = token.begin; c != token.end; ++c) {
    if (*c < '0' || *c > '9') return false;
    const auto digit = static_cast<size_t>(*c - '0');
    if (value > (SIZE_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *index = value;
  return true;
}

char* token_key(pointer_token token) {
  const auto length = static_cast<size_t>(token.end - token.begin);
  auto* key = static_cast<char*>(global_hooks.allocate(length + 1));
  if (key == nullptr) return nullptr;
  char* out = key;
  for (const char* c = token.begin; c != token.end; ++c) {
    if (*c == '~') {
      ++c;
      *out++ = *c == '0' ? '~' : '/';
    } else {
      *out++ = *c;
    }
  }
  *out = '\0';
  return key;
}

jnode* find_member(const jnode* object, pointer_token token) {
  for (jnode* member = object->child; member != nullptr; member = member->next) {
    if (member->string != nullptr && token_equals(token, member->string)) return member;
  }
  return nullptr;
}

jnode* find_child(const jnode* container, pointer_token token) {
  switch (kind_of(container)) {
    case jnode_Object:
      return find_member(container, token);
    case jnode_Array: {
      size_t index;
      if (!token_index(token, &index)) return nullptr;
      return get_array_item(container, index);
    }
    default:
      return nullptr;
  }
}

}  // namespace jnode_detail

using namespace jnode_detail;

namespace {

// One level of the search path: the item and its position among siblings.
struct search_frame {
  const jnode* item;
  size_t index;
};

}  // namespace

extern "C" {

jnode* jnode_PointerGet(jnode* root, const char* pointer) {
  if (root == nullptr || pointer == nullptr || !is_pointer_text(pointer)) return nullptr;
  jnode* current = root;
  const char* cursor = pointer;
  while (*cursor != '\0' && current != nullptr) {
    current = find_child(current, next_token(&cursor));
  }
  return current;
}

// Depth first, in document order, without recursion: the stack holds the
// path from the root to the item being looked at, so that when the target
// turns up, the stack spells its pointer.
char* jnode_PointerOf(const jnode* root, const jnode* target) {
  if (root == nullptr || target == nullptr) return nullptr;
  scratch<search_frame> path;
  bool found = root == target;
  const bool container = kind_of(root) == jnode_Array || kind_of(root) == jnode_Object;
  if (!found && container && root->child != nullptr && !path.push({root->child, 0})) {
    return nullptr;
  }
  while (!found && !path.empty()) {
    search_frame& top = path.back();
    if (top.item == target) {
      found = true;
      break;
    }
    if (top.item->child != nullptr && (kind_of(top.item) == jnode_Array ||
                                       kind_of(top.item) == jnode_Object)) {
      if (!path.push({top.item->child, 0})) return nullptr;
      continue;
    }
    // Next sibling, climbing while a list is done.
    while (!path.empty()) {
      search_frame& level = path.back();
      if (level.item->next != nullptr) {
        level.item = level.item->next;
        ++level.index;
        break;
      }
      path.pop();
    }
  }
  if (!found) return nullptr;

  path_text text;
  if (!text.ok()) return nullptr;
  const jnode* parent = root;
  for (size_t i = 0; i < path.size(); ++i) {
    const search_frame& level = path[i];
    bool pushed;
    if (kind_of(parent) == jnode_Object) {
      // A member behind an earlier one under the same key has no pointer.
      const char* key = level.item->string;
      if (key == nullptr) return nullptr;
      for (const jnode* before = parent->child; before != level.item; before = before->next) {
        if (before->string != nullptr && std::strcmp(before->string, key) == 0) return nullptr;
      }
      pushed = text.push_key(key);
    } else {
      pushed = text.push_index(level.index);
    }
    if (!pushed) return nullptr;
    parent = level.item;
  }
  return jnode_strdup(text.c_str(), &global_hooks);
}

}  // extern "C"
