// JSON Patch apply: the six operations on a document, edited in place with
// each step recorded in the undo journal, so that a failure undoes the steps
// in reverse, without allocating, and the caller's tree and items are
// exactly as before.
#include <cstring>

#include "internal.h"
#include "jnode/patch.h"
#include "journal.h"
#include "list.h"
#include "patch_equal.h"
#include "pointer.h"

using namespace jnode_detail;

namespace {

bool is_container(const jnode* item) {
  return kind_of(item) == jnode_Array || kind_of(item) == jnode_Object;
}

// Where a path leads: the container that holds (or would hold) the last
// token, and what is there now. For the root, parent is null.
struct location {
  jnode* parent = nullptr;
  jnode* item = nullptr;        // the item named, when there is one
  bool append = false;          // array: the position after the last element
  bool shared = false;          // a reference's list is on the way: read only
  pointer_token last = {nullptr, nullptr};
};

// Resolves `path` (checked pointer text) against the document.
int resolve(jnode* root, const char* path, location* where) {
  *where = location{};
  if (*path == '\0') {
    where->item = root;
    return jnode_PatchOk;
  }
  jnode* current = root;
  bool shared = false;
  const char* cursor = path;
  for (;;) {
    if (current->type & jnode_Reference) shared = true;
    const pointer_token token = next_token(&cursor);
    if (*cursor == '\0') {
      if (!is_container(current)) return jnode_PatchNotFound;
      where->parent = current;
      where->last = token;
      where->shared = shared;
      if (kind_of(current) == jnode_Object) {
        where->item = find_member(current, token);
        return jnode_PatchOk;
      }
      if (token_is_dash(token)) {
        where->append = true;
        return jnode_PatchOk;
      }
      size_t index;
      if (!token_index(token, &index)) return jnode_PatchNotFound;
      size_t position = 0;
      jnode* child = current->child;
      for (; child != nullptr && position < index; child = child->next) ++position;
      where->item = child;
      where->append = child == nullptr && position == index;
      return jnode_PatchOk;
    }
    current = find_child(current, token);
    if (current == nullptr) return jnode_PatchNotFound;
  }
}

// Puts `item` at the location (which must be an add position): a new root,
// a member (replacing the first one under the key in its place) or an array
// element. A made item's key is set directly; a moved item's key change is
// journaled.
int place(undo_journal& journal, const location& where, jnode* item, bool made) {
  if (where.shared) {
    if (made) jnode_Delete(item);
    return jnode_PatchNotFound;
  }
  char* key = nullptr;
  if (where.parent != nullptr && kind_of(where.parent) == jnode_Object) {
    key = token_key(where.last);
    if (key == nullptr) {
      if (made) jnode_Delete(item);
      return jnode_PatchNoMemory;
    }
  }
  if (!journal.reserve(3)) {
    if (key != nullptr) global_hooks.deallocate(key);
    if (made) jnode_Delete(item);
    return jnode_PatchNoMemory;
  }
  if (made) {
    item->string = key;  // a made copy is keyless
  } else if (key != nullptr || item->string != nullptr) {
    journal.set_key(item, key);
  }
  if (where.parent == nullptr) {
    journal.set_root(item, made, true);
    return jnode_PatchOk;
  }
  jnode* prev;
  if (where.item != nullptr) {
    if (kind_of(where.parent) == jnode_Object) {
      prev = journal.unlink(where.parent, where.item, true);
    } else {
      prev = list_prev(where.parent, where.item);
    }
  } else {
    prev = list_last(where.parent);
  }
  journal.link(where.parent, prev, item, made);
  return jnode_PatchOk;
}

int op_add(undo_journal& journal, jnode* root, const char* path, const jnode* value) {
  location where;
  int code = resolve(root, path, &where);
  if (code != jnode_PatchOk) return code;
  if (where.parent != nullptr && kind_of(where.parent) == jnode_Array && where.item == nullptr &&
      !where.append) {
    return jnode_PatchNotFound;
  }
  jnode* copy = copy_value(value);
  if (copy == nullptr) return jnode_PatchNoMemory;
  return place(journal, where, copy, true);
}

int op_remove(undo_journal& journal, jnode* root, const char* path) {
  location where;
  int code = resolve(root, path, &where);
  if (code != jnode_PatchOk) return code;
  if (where.item == nullptr || where.parent == nullptr || where.shared) {
    return jnode_PatchNotFound;
  }
  if (!journal.reserve(1)) return jnode_PatchNoMemory;
  journal.unlink(where.parent, where.item, true);
  return jnode_PatchOk;
}

int op_replace(undo_journal& journal, jnode* root, const char* path, const jnode* value) {
  location where;
  int code = resolve(root, path, &where);
  if (code != jnode_PatchOk) return code;
  if (where.item == nullptr) return jnode_PatchNotFound;
  if (where.shared && where.parent != nullptr) return jnode_PatchNotFound;
  jnode* copy = copy_value(value);
  if (copy == nullptr) return jnode_PatchNoMemory;
  if (where.parent == nullptr) {
    if (!journal.reserve(1)) {
      jnode_Delete(copy);
      return jnode_PatchNoMemory;
    }
    journal.set_root(copy, true, true);
    return jnode_PatchOk;
  }
  if (kind_of(where.parent) == jnode_Object) return place(journal, where, copy, true);
  if (!journal.reserve(2)) {
    jnode_Delete(copy);
    return jnode_PatchNoMemory;
  }
  jnode* prev = journal.unlink(where.parent, where.item, true);
  journal.link(where.parent, prev, copy, true);
  return jnode_PatchOk;
}

int op_move(undo_journal& journal, jnode** document, const char* from, const char* path) {
  location source;
  int code = resolve(*document, from, &source);
  if (code != jnode_PatchOk) return code;
  if (source.item == nullptr) return jnode_PatchNotFound;
  if (std::strcmp(from, path) == 0) return jnode_PatchOk;
  // The root cannot move below itself; a shared list cannot lose an item.
  if (source.parent == nullptr || source.shared) return jnode_PatchNotFound;
  if (!journal.reserve(1)) return jnode_PatchNoMemory;
  jnode* item = source.item;
  journal.unlink(source.parent, item, false);
  location target;
  code = resolve(*document, path, &target);
  if (code != jnode_PatchOk) return code;
  if (target.parent != nullptr && kind_of(target.parent) == jnode_Array &&
      target.item == nullptr && !target.append) {
    return jnode_PatchNotFound;
  }
  return place(journal, target, item, false);
}

int op_copy(undo_journal& journal, jnode* root, const char* from, const char* path) {
  location source;
  int code = resolve(root, from, &source);
  if (code != jnode_PatchOk) return code;
  if (source.item == nullptr) return jnode_PatchNotFound;
  return op_add(journal, root, path, source.item);
}

int op_test(jnode* root, const char* path, const jnode* value) {
  location where;
  int code = resolve(root, path, &where);
  if (code != jnode_PatchOk) return code;
  if (where.item == nullptr) return jnode_PatchNotFound;
  const int equal = equal_values(where.item, value);
  if (equal < 0) return jnode_PatchNoMemory;
  return equal > 0 ? jnode_PatchOk : jnode_PatchTestFailed;
}

// The member of an operation under `name`, or null when it is absent or
// given twice (which of two would count is anybody's guess).
const jnode* operation_member(const jnode* operation, const char* name) {
  const jnode* member = member_named(operation, name);
  if (member == nullptr) return nullptr;
  for (const jnode* later = member->next; later != nullptr; later = later->next) {
    if (later->string != nullptr && std::strcmp(later->string, name) == 0) return nullptr;
  }
  return member;
}

// A member that must be pointer text: Malformed when absent, repeated or
// not a string, InvalidPointer when not a pointer.
int pointer_member(const jnode* operation, const char* name, const char** text) {
  const jnode* member = operation_member(operation, name);
  if (member == nullptr || kind_of(member) != jnode_String || member->valuestring == nullptr) {
    return jnode_PatchMalformed;
  }
  *text = member->valuestring;
  return is_pointer_text(*text) ? jnode_PatchOk : jnode_PatchInvalidPointer;
}

int apply_operation(undo_journal& journal, jnode** document, const jnode* operation) {
  if (kind_of(operation) != jnode_Object) return jnode_PatchMalformed;
  const jnode* op = operation_member(operation, "op");
  if (op == nullptr || kind_of(op) != jnode_String || op->valuestring == nullptr) {
    return jnode_PatchMalformed;
  }
  const char* name = op->valuestring;
  const bool takes_value = std::strcmp(name, "add") == 0 || std::strcmp(name, "replace") == 0 ||
                           std::strcmp(name, "test") == 0;
  const bool takes_from = std::strcmp(name, "move") == 0 || std::strcmp(name, "copy") == 0;
  if (!takes_value && !takes_from && std::strcmp(name, "remove") != 0) {
    return jnode_PatchMalformed;
  }
  const char* path;
  int code = pointer_member(operation, "path", &path);
  if (code != jnode_PatchOk) return code;
  const jnode* value = nullptr;
  const char* from = nullptr;
  if (takes_value) {
    value = operation_member(operation, "value");
    if (value == nullptr) return jnode_PatchMalformed;
  }
  if (takes_from) {
    code = pointer_member(operation, "from", &from);
    if (code != jnode_PatchOk) return code;
  }
  switch (name[0]) {
    case 'a':
      return op_add(journal, *document, path, value);
    case 'r':
      return name[2] == 'm' ? op_remove(journal, *document, path)
                            : op_replace(journal, *document, path, value);
    case 'm':
      return op_move(journal, document, from, path);
    case 'c':
      return op_copy(journal, *document, from, path);
    default:
      return op_test(*document, path, value);
  }
}

}  // namespace

extern "C" {

int jnode_PatchApply(jnode** document, const jnode* patch, size_t* failed_operation) {
  if (document == nullptr || *document == nullptr || patch == nullptr ||
      kind_of(patch) != jnode_Array) {
    if (failed_operation != nullptr) *failed_operation = 0;
    return jnode_PatchMalformed;
  }
  undo_journal journal(document);
  size_t index = 0;
  for (const jnode* operation = patch->child; operation != nullptr;
       operation = operation->next, ++index) {
    const int code = apply_operation(journal, document, operation);
    if (code != jnode_PatchOk) {
      journal.rollback();
      if (failed_operation != nullptr) *failed_operation = index;
      return code;
    }
  }
  journal.commit();
  return jnode_PatchOk;
}

const char* jnode_PatchMessage(int code) {
  switch (code) {
    case jnode_PatchMalformed:
      return "malformed operation";
    case jnode_PatchInvalidPointer:
      return "invalid JSON Pointer";
    case jnode_PatchNotFound:
      return "no such location";
    case jnode_PatchTestFailed:
      return "test failed";
    case jnode_PatchNoMemory:
      return "out of memory";
    default:
      return nullptr;
  }
}

}  // extern "C"
