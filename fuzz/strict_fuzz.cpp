// Fuzz target: strict reading against an independent strict parser, the
// simdjson DOM parser. The verdicts must agree, and when both accept, the
// trees must hold the same values in the same order. The intended
// differences, each skipped on purpose:
//  - nesting: jnode stops at JNODE_NESTING_LIMIT levels, simdjson at 1024,
//    so a text that jnode refuses for its depth is not compared;
//  - very large integers: both refuse a number beyond the double range
//    (1e400), but simdjson also refuses an integer outside the 64-bit range,
//    which jnode reads as a Number;
//  - an escaped NUL: jnode refuses "\u0000", which its NUL-terminated texts
//    cannot hold, and simdjson reads it;
//  - a leading byte order mark: jnode skips it (as its default reader
//    does); simdjson leaves it to the caller.
// Also: strict acceptance with the duplicate-key check implies acceptance
// without it, and a refusal it adds is for a duplicate key.
#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <string_view>

#include "fuzz_support.h"

namespace {

bool same_number(const jnode* item, simdjson::dom::element value) {
  switch (value.type()) {
    case simdjson::dom::element_type::INT64: {
      int64_t n = 0;
      if (value.get_int64().get(n) != simdjson::SUCCESS) return false;
      return (item->type & 0xFF) == jnode_Int && item->valueint == n;
    }
    case simdjson::dom::element_type::UINT64: {
      // Above the signed range: compare the correctly rounded values.
      uint64_t n = 0;
      if (value.get_uint64().get(n) != simdjson::SUCCESS) return false;
      return item->valuedouble == static_cast<double>(n);
    }
    case simdjson::dom::element_type::DOUBLE: {
      double d = 0;
      if (value.get_double().get(d) != simdjson::SUCCESS) return false;
      return item->valuedouble == d;
    }
    default:
      return false;
  }
}

// Strict reading refuses "\u0000", so an accepted text holds no NUL.
bool same_text(const char* mine, std::string_view theirs) {
  const size_t length = std::strlen(mine);
  return theirs.size() == length && std::memcmp(mine, theirs.data(), length) == 0;
}

bool same_value(const jnode* item, simdjson::dom::element value) {
  const int kind = item->type & 0xFF;
  switch (value.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
      return kind == jnode_Null;
    case simdjson::dom::element_type::BOOL: {
      bool b = false;
      if (value.get_bool().get(b) != simdjson::SUCCESS) return false;
      return kind == jnode_Bool && (item->valueint != 0) == b;
    }
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE:
      return (kind == jnode_Int || kind == jnode_Number) && same_number(item, value);
    case simdjson::dom::element_type::STRING: {
      std::string_view text;
      if (value.get_string().get(text) != simdjson::SUCCESS) return false;
      return kind == jnode_String && same_text(item->valuestring, text);
    }
    case simdjson::dom::element_type::ARRAY: {
      simdjson::dom::array array;
      if (kind != jnode_Array || value.get_array().get(array) != simdjson::SUCCESS) return false;
      const jnode* child = item->child;
      for (simdjson::dom::element element : array) {
        if (child == nullptr || !same_value(child, element)) return false;
        child = child->next;
      }
      return child == nullptr;
    }
    case simdjson::dom::element_type::OBJECT: {
      simdjson::dom::object object;
      if (kind != jnode_Object || value.get_object().get(object) != simdjson::SUCCESS) {
        return false;
      }
      const jnode* child = item->child;
      for (simdjson::dom::key_value_pair member : object) {
        if (child == nullptr || !same_text(child->string, member.key) ||
            !same_value(child, member.value)) {
          return false;
        }
        child = child->next;
      }
      return child == nullptr;
    }
  }
  return false;
}

// Whether the tree holds a number simdjson may refuse: a Number of 2^63 or
// more in magnitude, which an integer literal outside the 64-bit range reads
// as.
bool has_huge_number(const jnode* item) {
  for (; item != nullptr; item = item->next) {
    if ((item->type & 0xFF) == jnode_Number && std::fabs(item->valuedouble) >= 9223372036854775808.0) {
      return true;
    }
    if (has_huge_number(item->child)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static simdjson::dom::parser other;
  auto exact = fuzz::exact_copy(data, size);

  jnode* tree = jnode_ParseWithFlags(exact.get(), size, nullptr, JNODE_PARSE_STRICT);
  const char* message = jnode_GetErrorMessage();
  const int code = jnode_GetErrorCode();
  if (tree != nullptr) {
    fuzz::require(message == nullptr, "message left set after a successful parse");
    fuzz::require(fuzz::lists_are_sound(tree), "parsed tree has broken sibling lists");
  } else {
    fuzz::require(message != nullptr, "failed parse left no message");
  }

  jnode* unique = jnode_ParseWithFlags(exact.get(), size, nullptr,
                                       JNODE_PARSE_STRICT | JNODE_PARSE_UNIQUE_KEYS);
  if (unique != nullptr) {
    fuzz::require(tree != nullptr, "accepted only with the duplicate-key check");
  } else if (tree != nullptr) {
    fuzz::require(std::strcmp(jnode_GetErrorMessage(), "duplicate key") == 0,
                  "the duplicate-key check refused for another reason");
  }
  jnode_Delete(unique);

  const bool byte_order_mark = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0;
  const bool too_deep = tree == nullptr && code == jnode_ErrorNestingTooDeep;
  const bool escaped_nul = tree == nullptr && code == jnode_ErrorEscapedNul;
  if (byte_order_mark || too_deep || escaped_nul) {
    jnode_Delete(tree);
    return 0;
  }

  simdjson::dom::element root;
  const simdjson::error_code error =
      other.parse(reinterpret_cast<const char*>(data), size).get(root);
  if (error == simdjson::NUMBER_ERROR && tree != nullptr && has_huge_number(tree)) {
    jnode_Delete(tree);
    return 0;  // a number beyond the double range
  }
  if (error == simdjson::MEMALLOC || error == simdjson::CAPACITY) {
    jnode_Delete(tree);
    return 0;  // the other parser could not try
  }
  fuzz::require((error == simdjson::SUCCESS) == (tree != nullptr),
                tree != nullptr ? "jnode accepts a text simdjson refuses"
                                : "jnode refuses a text simdjson accepts");
  if (tree != nullptr) {
    fuzz::require(same_value(tree, root), "the two parsers read different values");
  }
  jnode_Delete(tree);
  return 0;
}
