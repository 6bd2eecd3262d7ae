// I-Regexp (RFC 9485): the checking parser of the pattern syntax, character
// classes as sorted code point ranges (the \p{..} categories taken from the
// generated Unicode table), compilation to a small program, and its
// simulation as a set of states advanced one character at a time.
//
// Matching never backtracks: every state of the program is held at most
// once per position, so a text of n characters costs at most n times the
// program's size, whatever the pattern. Range quantifiers are expanded into
// copies, which is why the program's size is bounded at compile time.
#include <cstring>
#include <new>

#include "query_support.h"

namespace jnode_detail {
namespace {

// Compiles a pattern into a regex and tests texts against it. regex_compile has the parser check
// the pattern and build a node tree, has program_size bound the step count, allocates the buffers
// from that bound, and only then lets generator write the steps. Tree, class ranges, program and
// scratch all come from the regex's arena, so regex_release drops them together. regex_match then
// walks the text with two state lists that swap roles after each character. It writes to the
// scratch held in the regex, so one regex must not run two matches at the same time.
constexpr uint32_t last_code_point = 0x10FFFF;
// As a repeat maximum it means no upper limit; the generator also uses it as the end mark of its
// chains of steps still waiting for a target.
constexpr uint32_t unbounded = UINT32_MAX;
// Groups within groups; the parser and the code generator recurse on it.
constexpr int group_nesting_limit = 32;

// Both ends are inclusive, so a single character c is stored as {c, c}.
struct code_range {
  uint32_t low;
  uint32_t high;
};

// The ranges must be sorted and disjoint, because class_contains does a binary search over them;
// make_class guarantees this by normalizing first.
struct char_class {
  const code_range* ranges;
  size_t count;
};

// Siblings are linked through the nodes themselves, so a node can stand in one child list only. A
// repeat has a single child, and its copies exist only in the generated program.
struct node {
  enum kind_t : uint8_t { empty, literal, klass, any, concat, alternate, repeat } kind;
  uint32_t character;  // literal
  // For klass: the position in regex::classes, given out by make_class in the order the classes
  // are parsed.
  uint32_t class_index;
  uint32_t min, max;  // repeat; max may be unbounded
  node* first;        // children of concat, alternate, repeat
  node* next;         // the following sibling
};

enum opcode : uint8_t { op_char, op_class, op_any, op_split, op_jump, op_match };

struct instruction {
  opcode op;
  uint32_t a;  // the character, class, or (first) target
  uint32_t b;  // the second target of a split
};

}  // namespace

// The compiled form. It is built by placement new in a block from the allocation hooks, so it must
// be released through regex_release and not with delete.
struct regex {
  arena memory;
  instruction* program = nullptr;
  uint32_t size = 0;
  char_class* classes = nullptr;
  // Scratch of the simulation, sized for the program.
  uint32_t* marks = nullptr;
  // The two state lists hold only steps that read a character. The marks let a step enter a list
  // once per generation, so one slot per program step is enough.
  uint32_t* current = nullptr;
  uint32_t* following = nullptr;
  uint32_t* stack = nullptr;
  // The stamp that add_state writes into marks. Raising it empties the visited set without
  // touching the array.
  uint32_t generation = 0;
};

namespace {

// ---- classes

// Ranges collected for one class before they are sorted and merged.
class range_list {
 public:
  range_list() = default;
  range_list(const range_list&) = delete;
  range_list& operator=(const range_list&) = delete;
  ~range_list() {
    if (items_ != nullptr) global_hooks.deallocate(items_);
  }
  // Capacity goes 16, 32, 64 and so on. When allocation fails the old buffer stays in place with
  // its ranges, and the destructor still releases it.
  bool add(uint32_t low, uint32_t high) {
    if (count_ == capacity_) {
      const size_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
      auto* grown = static_cast<code_range*>(global_hooks.allocate(capacity * sizeof(code_range)));
      if (grown == nullptr) return false;
      if (count_ != 0) std::memcpy(grown, items_, count_ * sizeof(code_range));
      if (items_ != nullptr) global_hooks.deallocate(items_);
      items_ = grown;
      capacity_ = capacity;
    }
    items_[count_++] = {low, high};
    return true;
  }
  // Sorted, with overlapping and adjacent ranges joined.
  void normalize() {
    // Sorting by the low end means a range can only touch the last one written, so a single pass
    // merges in place. For a-c and d-f, the low end 0x64 is not above 0x63 + 1, and the two become
    // a-f.
    heap_sort(items_, count_,
              [](const code_range& x, const code_range& y) { return x.low < y.low; });
    size_t out = 0;
    for (size_t i = 0; i < count_; ++i) {
      if (out != 0 && items_[i].low <= items_[out - 1].high + 1) {
        // The high end only ever grows: for a-z followed by c-d the merged range must stay a-z.
        if (items_[i].high > items_[out - 1].high) items_[out - 1].high = items_[i].high;
      } else {
        items_[out++] = items_[i];
      }
    }
    count_ = out;
  }
  // The ranges not covered, once normalized.
  bool complement_into(range_list& out) const {
    // The lowest code point not yet accounted for. For the class b-d the first gap is 0 to 0x61,
    // next becomes 0x65, and the tail is 0x65 to 0x10FFFF. An empty list yields the full range.
    uint32_t next = 0;
    for (size_t i = 0; i < count_; ++i) {
      if (items_[i].low > next && !out.add(next, items_[i].low - 1)) return false;
      // Nothing is left above this range. Going on would set next past the last code point and add
      // a range whose low end exceeds its high end.
      if (items_[i].high == last_code_point) return true;
      next = items_[i].high + 1;
    }
    return out.add(next, last_code_point);
  }
  const code_range* items() const { return items_; }
  size_t count() const { return count_; }

 private:
  code_range* items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// The category names I-Regexp allows: a major class alone or with one of
// the letters listed for it (no Cs, no blocks).
bool category_name_allowed(const unsigned char* name, size_t length) {
  // The first letter of each string is the major class, the rest are the minor letters it accepts:
  // "Lu" passes because 'u' occurs in "lmotu", "Lx" does not.
  static const char* const majors[] = {"Llmotu", "Mcen",  "Ndlo", "Pcdefios",
                                       "Zlps",   "Scmko", "Ccfno"};
  if (length == 0 || length > 2) return false;
  for (const char* major : majors) {
    if (name[0] != static_cast<unsigned char>(major[0])) continue;
    if (length == 1) return true;
    // strchr also finds the terminating zero of the string, so a zero byte in the pattern has to
    // be refused before the lookup.
    return name[1] != '\0' && std::strchr(major + 1, name[1]) != nullptr;
  }
  return false;
}

// Adds the ranges of the named category, or of everything else.
bool add_category(range_list& out, const unsigned char* name, size_t length, bool negated) {
  // The table stores only where each range starts; it ends one before the next start, or at the
  // last code point for the final entry. Neighbouring ranges may both be added here, and normalize
  // joins them later.
  for (size_t i = 0; i < unicode_range_count; ++i) {
    const char* category = unicode_category_names[unicode_range_category[i]];
    const bool member = category[0] == static_cast<char>(name[0]) &&
                        (length == 1 || category[1] == static_cast<char>(name[1]));
    // Skips members when negated and non-members otherwise, so one loop serves both \p and \P.
    if (member == negated) continue;
    const uint32_t high =
        i + 1 < unicode_range_count ? unicode_range_first[i + 1] - 1 : last_code_point;
    if (!out.add(unicode_range_first[i], high)) return false;
  }
  return true;
}

// ---- parser

class parser {
 public:
  parser(regex& target, const char* pattern, size_t length)
      : target_(target), p_(reinterpret_cast<const unsigned char*>(pattern)), end_(p_ + length) {}
  ~parser() {
    // Only the list entries are released here, since they come from the hooks; the ranges they
    // point to live in the regex's arena and outlast the parser.
    while (classes_ != nullptr) {
      class_entry* next = classes_->next;
      global_hooks.deallocate(classes_);
      classes_ = next;
    }
  }
  parser(const parser&) = delete;
  parser& operator=(const parser&) = delete;

  node* parse() {
    node* root = alternation(0);
    if (root == nullptr) return nullptr;
    // The top-level alternation stops only at the end or at a ')' that no group opened, so
    // leftover input means an unbalanced parenthesis.
    if (p_ != end_) return fail(regex_status::invalid);
    return root;
  }
  regex_status status() const { return status_; }
  // Moves the classes into the pattern's arena, in the order of their indices.
  bool keep_classes() {
    // Must run while the parser is alive, because its entries go with it. At least one element is
    // requested, so a pattern without classes does not depend on a zero-sized allocation.
    target_.classes = target_.memory.make<char_class>(class_count_ == 0 ? 1 : class_count_);
    if (target_.classes == nullptr) return false;
    // The list runs from the newest class to the oldest; storing by index restores the numbering
    // that the klass nodes refer to.
    for (class_entry* entry = classes_; entry != nullptr; entry = entry->next) {
      target_.classes[entry->index] = {entry->ranges, entry->count};
    }
    return true;
  }

 private:
  struct class_entry {
    class_entry* next;
    uint32_t index;
    const code_range* ranges;
    size_t count;
  };

  node* fail(regex_status status) {
    // The first failure wins. Callers may report invalid on top of an earlier no_memory without
    // hiding it.
    if (status_ == regex_status::ok) status_ = status;
    return nullptr;
  }
  node* make(node::kind_t kind) {
    node* made = target_.memory.make<node>();
    if (made == nullptr) return fail(regex_status::no_memory);
    made->kind = kind;
    return made;
  }
  bool at(unsigned char c) const { return p_ != end_ && *p_ == c; }

  node* alternation(int depth) {
    node* first = branch(depth);
    // Without a '|' the branch itself is returned, so no alternate node with a single child is
    // ever built.
    if (first == nullptr || !at('|')) return first;
    node* choice = make(node::alternate);
    if (choice == nullptr) return nullptr;
    choice->first = first;
    node* last = first;
    while (at('|')) {
      ++p_;
      node* next = branch(depth);
      if (next == nullptr) return nullptr;
      last->next = next;
      last = next;
    }
    return choice;
  }

  node* branch(int depth) {
    node* sequence = make(node::concat);
    if (sequence == nullptr) return nullptr;
    node* last = nullptr;
    // Stops before '|' and ')' without consuming them: alternation takes the former, the enclosing
    // group the latter. Each piece therefore starts with at least one byte available.
    while (p_ != end_ && *p_ != '|' && *p_ != ')') {
      node* item = piece(depth);
      if (item == nullptr) return nullptr;
      if (last == nullptr) {
        sequence->first = item;
      } else {
        last->next = item;
      }
      last = item;
    }
    // An empty branch is legal, as in "a|" or "()", and matches the empty text.
    if (last == nullptr) sequence->kind = node::empty;
    return sequence;
  }

  // Digits of a range quantifier, saturated far above any size allowed.
  bool quantity(uint32_t* value) {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    uint32_t result = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
      // At most 100000000 * 10 + 9 can result, which fits 32 bits; any further digit gives
      // 1000000000 again. The value therefore never wraps and never equals unbounded.
      result = result > 100000000 ? 1000000000 : result * 10 + (*p_ - '0');
      ++p_;
    }
    *value = result;
    return true;
  }

  node* piece(int depth) {
    // One quantifier at most is taken per atom. In "a**" the second '*' reaches atom as the start
    // of a new piece and is rejected there.
    node* item = atom(depth);
    if (item == nullptr || p_ == end_) return item;
    uint32_t min, max;
    switch (*p_) {
      case '*':
        min = 0, max = unbounded;
        ++p_;
        break;
      case '+':
        min = 1, max = unbounded;
        ++p_;
        break;
      case '?':
        min = 0, max = 1;
        ++p_;
        break;
      case '{':
        ++p_;
        if (!quantity(&min)) return fail(regex_status::invalid);
        // "{3}" gives 3 to 3, "{2,}" gives 2 to unbounded, and "{2,5}" gives 2 to 5. "{,5}" has
        // already failed, because the lower bound needs a digit.
        max = min;
        if (at(',')) {
          ++p_;
          max = unbounded;
          if (!at('}') && !quantity(&max)) return fail(regex_status::invalid);
        }
        if (!at('}') || max < min) return fail(regex_status::invalid);
        ++p_;
        break;
      default:
        return item;
    }
    node* repeated = make(node::repeat);
    if (repeated == nullptr) return nullptr;
    repeated->first = item;
    repeated->min = min;
    repeated->max = max;
    return repeated;
  }

  // The character of a single-character escape after the backslash, or -1.
  static int32_t single_escape(unsigned char c) {
    switch (c) {
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case '(':
      case ')':
      case '*':
      case '+':
      case '-':
      case '.':
      case '?':
      case '[':
      case '\\':
      case ']':
      case '^':
      case '{':
      case '|':
      case '}':
        return c;
      default:
        return -1;
    }
  }

  // "\p{Name}" or "\P{Name}" at the cursor (on the backslash): its ranges.
  bool category_escape(range_list& out) {
    // The caller must have checked is_category_escape, which guarantees that both bytes read here
    // exist.
    const bool negated = p_[1] == 'P';
    p_ += 2;
    if (!at('{')) return false;
    const unsigned char* name = ++p_;
    while (p_ != end_ && *p_ != '}') ++p_;
    if (p_ == end_) return false;
    const auto length = static_cast<size_t>(p_ - name);
    ++p_;
    if (!category_name_allowed(name, length)) return false;
    if (!add_category(out, name, length, negated)) {
      // Set directly because the callers answer false with fail(invalid), which leaves a status
      // that is already set alone.
      status_ = regex_status::no_memory;
      return false;
    }
    return true;
  }

  bool is_category_escape() const {
    return end_ - p_ >= 2 && p_[0] == '\\' && (p_[1] == 'p' || p_[1] == 'P');
  }

  // One character of a class (CCchar): not '-', '[', ']' or '\' unless
  // escaped; -1 when there is none at the cursor.
  int64_t class_character() {
    if (p_ == end_) return -1;
    const unsigned char c = *p_;
    if (c == '\\') {
      if (end_ - p_ < 2) return -1;
      // 'p' and 'P' are not single-character escapes, so a category cannot be the upper end of a
      // range: "[a-\p{L}]" is invalid.
      const int32_t escaped = single_escape(p_[1]);
      if (escaped < 0) return -1;
      p_ += 2;
      return escaped;
    }
    if (c == '-' || c == '[' || c == ']') return -1;
    uint32_t code_point;
    const size_t length = utf8_sequence(p_, end_, &code_point);
    if (length == 0) return -1;
    p_ += length;
    return code_point;
  }

  // "[" [ "^" ] ( "-" / CCE1 ) *CCE1 [ "-" ] "]", the cursor past "[".
  node* class_expression() {
    range_list items;
    const bool negated = at('^');
    if (negated) ++p_;
    bool first = true;
    for (;;) {
      if (p_ == end_) return fail(regex_status::invalid);
      // A ']' in first place does not close the class; it falls through to class_character, which
      // refuses it, so "[]" and "[^]" are invalid.
      if (*p_ == ']' && !first) break;
      // A bare '-' stands for itself only right after the opening (or the '^') or right before the
      // closing bracket. In "[a-c-e]" the second '-' is neither, and class_character rejects it.
      if (*p_ == '-' && (first || (end_ - p_ >= 2 && p_[1] == ']'))) {
        ++p_;
        if (!items.add('-', '-')) return fail(regex_status::no_memory);
        first = false;
        continue;
      }
      first = false;
      if (is_category_escape()) {
        if (!category_escape(items)) return fail(regex_status::invalid);
        continue;
      }
      const int64_t low = class_character();
      if (low < 0) return fail(regex_status::invalid);
      int64_t high = low;
      // A '-' before ']' is left for the next round, which adds it as a literal: "[a-]" holds 'a'
      // and '-'.
      if (at('-') && end_ - p_ >= 2 && p_[1] != ']') {
        ++p_;
        high = class_character();
        if (high < 0 || high < low) return fail(regex_status::invalid);
      }
      if (!items.add(static_cast<uint32_t>(low), static_cast<uint32_t>(high))) {
        return fail(regex_status::no_memory);
      }
    }
    ++p_;  // past ']'
    return make_class(items, negated);
  }

  // A class node over the ranges (complemented when negated).
  node* make_class(range_list& items, bool negated) {
    // Must come before the complement, which walks the ranges in ascending order, and before the
    // copy that matching searches.
    items.normalize();
    range_list complement;
    const range_list* chosen = &items;
    if (negated) {
      if (!items.complement_into(complement)) return fail(regex_status::no_memory);
      chosen = &complement;
    }
    const size_t count = chosen->count();
    auto* ranges = target_.memory.make<code_range>(count == 0 ? 1 : count);
    auto* entry = static_cast<class_entry*>(global_hooks.allocate(sizeof(class_entry)));
    if (ranges == nullptr || entry == nullptr) {
      // The ranges need no release of their own, as the arena keeps them until the regex goes; the
      // entry came from the hooks and is not in the list yet.
      if (entry != nullptr) global_hooks.deallocate(entry);
      return fail(regex_status::no_memory);
    }
    if (count != 0) std::memcpy(ranges, chosen->items(), count * sizeof(code_range));
    *entry = {classes_, class_count_, ranges, count};
    classes_ = entry;
    node* made = make(node::klass);
    if (made == nullptr) return nullptr;
    // Gives the node the index already stored in its entry, and only then moves on to the next
    // one.
    made->class_index = class_count_++;
    return made;
  }

  node* atom(int depth) {
    const unsigned char c = *p_;
    switch (c) {
      case '(': {
        // Counts open groups, not groups in total: the 33rd level is refused as too_large,
        // although the syntax may be valid. This bounds the recursion here and in the passes over
        // the tree.
        if (depth + 1 > group_nesting_limit) return fail(regex_status::too_large);
        ++p_;
        node* inner = alternation(depth + 1);
        if (inner == nullptr) return nullptr;
        if (!at(')')) return fail(regex_status::invalid);
        ++p_;
        // Groups capture nothing, so the inner node stands in directly and a following quantifier
        // applies to it as a whole.
        return inner;
      }
      case '.':
        ++p_;
        return make(node::any);
      case '[':
        ++p_;
        return class_expression();
      case '\\': {
        if (is_category_escape()) {
          range_list items;
          if (!category_escape(items)) return fail(regex_status::invalid);
          return make_class(items, false);
        }
        if (end_ - p_ < 2) return fail(regex_status::invalid);
        const int32_t escaped = single_escape(p_[1]);
        if (escaped < 0) return fail(regex_status::invalid);
        p_ += 2;
        node* made = make(node::literal);
        if (made != nullptr) made->character = static_cast<uint32_t>(escaped);
        return made;
      }
      case ')':
      case '*':
      case '+':
      case '?':
      case ']':
      case '{':
      case '}':
      case '|':
        return fail(regex_status::invalid);
      default: {
        uint32_t code_point;
        const size_t length = utf8_sequence(p_, end_, &code_point);
        if (length == 0) return fail(regex_status::invalid);
        p_ += length;
        node* made = make(node::literal);
        if (made != nullptr) made->character = code_point;
        return made;
      }
    }
  }

  regex& target_;
  const unsigned char* p_;
  const unsigned char* end_;
  regex_status status_ = regex_status::ok;
  class_entry* classes_ = nullptr;
  uint32_t class_count_ = 0;
};

// ---- code generation

// Program steps for `n`, saturated just above the limit.
size_t program_size(const node* n) {
  // Sums and products stop at this value, so huge counts cannot overflow, and regex_compile still
  // sees a size beyond the limit.
  constexpr size_t over = regex_program_limit + 1;
  auto add = [](size_t a, size_t b) { return a + b > over ? over : a + b; };
  auto times = [](size_t a, size_t count) { return a != 0 && count > over / a ? over : a * count; };
  switch (n->kind) {
    case node::empty:
      return 0;
    case node::literal:
    case node::klass:
    case node::any:
      return 1;
    case node::concat: {
      size_t total = 0;
      for (const node* c = n->first; c != nullptr; c = c->next) total = add(total, program_size(c));
      return total;
    }
    case node::alternate: {
      size_t total = 0;
      for (const node* c = n->first; c != nullptr; c = c->next) {
        total = add(total, program_size(c));
        if (c->next != nullptr) total = add(total, 2);  // a split before, a jump after
      }
      return total;
    }
    case node::repeat: {
      const size_t body = program_size(n->first);
      const size_t fixed = times(body, n->min);
      // The two extra steps are the split and the jump back: "a+" counts 1 + (1 + 2) = 4.
      if (n->max == unbounded) return add(fixed, add(body, 2));
      // Each optional copy costs its body and one split: "a{1,3}" counts 1 + 2 * 2 = 5.
      return add(fixed, times(add(body, 1), n->max - n->min));
    }
  }
  return over;
}

// Writes without bounds checks, relying on program_size never counting fewer steps than emit
// produces. Any change to what emit puts out must be matched there.
class generator {
 public:
  explicit generator(instruction* program) : program_(program) {}
  uint32_t size() const { return size_; }

  void emit(const node* n) {
    switch (n->kind) {
      case node::empty:
        return;
      case node::literal:
        put(op_char, n->character, 0);
        return;
      case node::klass:
        put(op_class, n->class_index, 0);
        return;
      case node::any:
        put(op_any, 0, 0);
        return;
      case node::concat:
        for (const node* c = n->first; c != nullptr; c = c->next) emit(c);
        return;
      case node::alternate: {
        // split L1, next; L1: first; jump end; next: split L2, ... ; last
        uint32_t pending_jumps = unbounded;  // a chain through the jumps' targets
        for (const node* c = n->first; c != nullptr; c = c->next) {
          if (c->next == nullptr) {
            emit(c);
            break;
          }
          const uint32_t split = put(op_split, 0, 0);
          program_[split].a = size_;
          emit(c);
          const uint32_t jump = put(op_jump, pending_jumps, 0);
          // Until the end is known, each jump's target holds the previous waiting jump. "a|b"
          // becomes 0: split 1, 3; 1: a; 2: jump 4; 3: b, with the 4 filled in by the loop below.
          pending_jumps = jump;
          program_[split].b = size_;
        }
        while (pending_jumps != unbounded) {
          const uint32_t previous = program_[pending_jumps].a;
          program_[pending_jumps].a = size_;
          pending_jumps = previous;
        }
        return;
      }
      case node::repeat: {
        // An empty body adds nothing to the computed size however often it repeats, so
        // "(){1000000000}" passes the limit; without this return the loop below would still run
        // that many times.
        if (program_size(n->first) == 0) return;  // repeating nothing matches nothing more
        for (uint32_t i = 0; i < n->min; ++i) emit(n->first);
        if (n->max == unbounded) {
          // The split sits in front of the body so that zero further rounds are possible. "a+"
          // becomes 0: a; 1: split 2, 4; 2: a; 3: jump 1, and whatever follows starts at 4.
          const uint32_t split = put(op_split, 0, 0);
          program_[split].a = size_;
          emit(n->first);
          put(op_jump, split, 0);
          program_[split].b = size_;
          return;
        }
        // Each optional copy may be skipped to the end: x? nested max - min deep.
        uint32_t pending_splits = unbounded;
        for (uint32_t i = n->min; i < n->max; ++i) {
          // The second target serves as the chain link until the end is known. "a{1,3}" becomes 0:
          // a; 1: split 2, 5; 2: a; 3: split 4, 5; 4: a.
          const uint32_t split = put(op_split, 0, pending_splits);
          pending_splits = split;
          program_[split].a = size_;
          emit(n->first);
        }
        while (pending_splits != unbounded) {
          const uint32_t previous = program_[pending_splits].b;
          program_[pending_splits].b = size_;
          pending_splits = previous;
        }
        return;
      }
    }
  }
  uint32_t put(opcode op, uint32_t a, uint32_t b) {
    program_[size_] = {op, a, b};
    return size_++;
  }

 private:
  instruction* program_;
  uint32_t size_ = 0;
};

bool class_contains(const char_class& klass, uint32_t c) {
  // Searches the half-open interval from low to high; a class without ranges leaves it empty and
  // contains nothing.
  size_t low = 0, high = klass.count;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (klass.ranges[middle].high < c) {
      low = middle + 1;
    } else if (klass.ranges[middle].low > c) {
      high = middle;
    } else {
      return true;
    }
  }
  return false;
}

// Adds the state `pc` and every state reachable from it without reading a
// character to `list`; reaching the end of the program sets *matched.
void add_state(regex& r, uint32_t* list, uint32_t* count, uint32_t pc, bool* matched) {
  uint32_t top = 0;
  r.stack[top++] = pc;
  while (top != 0) {
    const uint32_t at = r.stack[--top];
    // Besides keeping states unique, this ends the walk on loops that read nothing: in "(a*)*" the
    // outer jump leads back to a split already marked.
    if (r.marks[at] == r.generation) continue;
    r.marks[at] = r.generation;
    const instruction& step = r.program[at];
    switch (step.op) {
      case op_jump:
        r.stack[top++] = step.a;
        break;
      case op_split:
        // Each marked step pushes at most two entries and is expanded once per generation, so the
        // stack allocated in regex_compile with 2 * size + 2 slots cannot overflow.
        r.stack[top++] = step.b;
        r.stack[top++] = step.a;
        break;
      case op_match:
        *matched = true;
        break;
      default:
        list[(*count)++] = at;
        break;
    }
  }
}

void next_generation(regex& r) {
  // When the counter wraps, old marks could equal new generations, so they are cleared and
  // counting resumes at 1, keeping 0 as a value no current mark has.
  if (++r.generation == 0) {
    std::memset(r.marks, 0, (r.size) * sizeof(uint32_t));
    r.generation = 1;
  }
}

}  // namespace

regex_status regex_compile(const char* pattern, size_t length, regex** compiled) {
  *compiled = nullptr;
  void* block = global_hooks.allocate(sizeof(regex));
  if (block == nullptr) return regex_status::no_memory;
  regex* r = new (block) regex();
  regex_status status = regex_status::ok;
  {
    // The parser lives in its own block, so its class entries are released before the function
    // finishes, whether compilation worked or not.
    parser reader(*r, pattern, length);
    const node* root = reader.parse();
    if (root == nullptr) {
      status = reader.status();
    } else if (!reader.keep_classes()) {
      status = regex_status::no_memory;
    } else {
      const size_t size = program_size(root) + 1;  // and the final match
      // Checked before anything is allocated or emitted, so a short pattern such as
      // "(a{1000}){1000}" cannot expand first and be refused afterwards.
      if (size > regex_program_limit) {
        status = regex_status::too_large;
      } else {
        r->program = r->memory.make<instruction>(size);
        r->marks = r->memory.make<uint32_t>(size);
        r->current = r->memory.make<uint32_t>(size);
        r->following = r->memory.make<uint32_t>(size);
        r->stack = r->memory.make<uint32_t>(2 * size + 2);
        if (r->program == nullptr || r->marks == nullptr || r->current == nullptr ||
            r->following == nullptr || r->stack == nullptr) {
          status = regex_status::no_memory;
        } else {
          generator out(r->program);
          out.emit(root);
          // The match step comes last, which means every step that reads a character has a
          // successor at its index plus one, as regex_match assumes.
          out.put(op_match, 0, 0);
          r->size = out.size();
        }
      }
    }
  }
  if (status != regex_status::ok) {
    // Releases the half-built regex with all its arena contents; *compiled is still null at this
    // point.
    regex_release(r);
    return status;
  }
  *compiled = r;
  return regex_status::ok;
}

void regex_release(regex* compiled) {
  if (compiled == nullptr) return;
  // The destructor is called by hand because the block came from the hooks; it has to run before
  // the block that holds the object is given back.
  compiled->~regex();
  global_hooks.deallocate(compiled);
}

bool regex_match(regex* compiled, const char* text, size_t length, bool whole) {
  regex& r = *compiled;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = p + length;
  uint32_t* current = r.current;
  uint32_t* following = r.following;
  uint32_t count = 0;
  bool matched = false;
  next_generation(r);
  // Seeds the list with what is reachable before any character, so a pattern that accepts the
  // empty text has already matched here.
  add_state(r, current, &count, 0, &matched);
  while (p != end) {
    // A search is done at the first match, while a whole match has to wait for the end of the
    // text.
    if (matched && !whole) return true;
    // With no live state a whole match can no longer succeed. A search must go on, since it starts
    // afresh after each character.
    if (count == 0 && whole) return false;
    const uint32_t c = next_character(&p, end);
    next_generation(r);
    uint32_t next_count = 0;
    // Forgets a match reached before this character, so for a whole match only one that ends
    // exactly with the text counts.
    matched = false;
    for (uint32_t i = 0; i < count; ++i) {
      const instruction& step = r.program[current[i]];
      bool taken;
      switch (step.op) {
        case op_char:
          taken = step.a == c;
          break;
        case op_class:
          taken = class_contains(r.classes[step.a], c);
          break;
        case op_any:
          taken = c != '\n' && c != '\r';
          break;
        default:
          taken = false;
          break;
      }
      if (taken) add_state(r, following, &next_count, current[i] + 1, &matched);
    }
    // A substring may also start after this character.
    if (!whole) add_state(r, following, &next_count, 0, &matched);
    // Only the local pointers swap; the regex keeps its own, and since both buffers have the same
    // size either can serve first in the next call.
    uint32_t* swapped = current;
    current = following;
    following = swapped;
    count = next_count;
  }
  return matched;
}

}  // namespace jnode_detail
