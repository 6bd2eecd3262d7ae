// Numbers as the file wrote them. fmt, get and query read every number as a
// Raw item holding its literal, so that 1.0, -0 or 18446744073709551615 come
// out as they went in; this file keeps that text valid JSON after a lenient
// read, and lets a query see the same items as the numbers they are.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "cli.h"

namespace jnode_cli {
namespace {

// Calls `visit` on every item of `tree`, the root included, with a stack of
// siblings still to visit rather than recursion. False when the stack could
// not grow.
template <class Visit>
bool each_item(jnode* tree, Visit visit) {
  if (tree == nullptr) return true;
  try {
    std::vector<jnode*> pending{tree};
    while (!pending.empty()) {
      jnode* item = pending.back();
      pending.pop_back();
      if (item != tree && item->next != nullptr) pending.push_back(item->next);
      if (item->child != nullptr) pending.push_back(item->child);
      if (!visit(item)) return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool is_raw(const jnode* item) { return (item->type & 0xFF) == jnode_Raw; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The kind the reader gives the literal of `raw` without the raw flag: an
// Int when it has no fraction or exponent and fits in 64 bits. A Number
// written as an integer holds a saturated valueint, so only at the two
// limits do the digits decide.
int number_kind(const jnode* raw) {
  const char* text = raw->valuestring;
  if (std::strpbrk(text, ".eE") != nullptr) return jnode_Number;
  if (raw->valueint != INT64_MAX && raw->valueint != INT64_MIN) return jnode_Int;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  while (*text == '0' && is_digit(text[1])) ++text;
  const char* limit = negative ? "9223372036854775808" : "9223372036854775807";
  return std::strcmp(text, limit) == 0 ? jnode_Int : jnode_Number;
}

}  // namespace

bool is_json_number(const char* text) {
  const char* p = text;
  if (*p == '-') ++p;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (is_digit(*p)) ++p;
  } else {
    return false;
  }
  if (*p == '.') {
    if (!is_digit(*++p)) return false;
    while (is_digit(*p)) ++p;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!is_digit(*p)) return false;
    while (is_digit(*p)) ++p;
  }
  return *p == '\0';
}

bool settle_lenient_literals(jnode* tree) {
  return each_item(tree, [](jnode* item) {
    if (is_raw(item) && item->valuestring != nullptr && !is_json_number(item->valuestring)) {
      item->type = number_kind(item);
      jnode_free(item->valuestring);
      item->valuestring = nullptr;
    }
    return true;
  });
}

NumbersAsValues::NumbersAsValues(jnode* tree) {
  ok_ = each_item(tree, [this](jnode* item) {
    if (!is_raw(item) || item->valuestring == nullptr) return true;
    literals_.push_back({item, item->valuestring});  // may throw: nothing changed yet
    item->type = number_kind(item);
    item->valuestring = nullptr;
    return true;
  });
  if (!ok_) restore();
}

NumbersAsValues::~NumbersAsValues() { restore(); }

void NumbersAsValues::restore() {
  for (const Literal& literal : literals_) {
    literal.item->type = jnode_Raw;
    literal.item->valuestring = literal.text;
  }
  literals_.clear();
}

}  // namespace jnode_cli
