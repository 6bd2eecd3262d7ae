// JSONPath (RFC 9535): the compiler that checks a query for well-formedness
// and validity (the function type rules included) and turns it into records
// in an arena, and the evaluator that runs those records over a tree.
//
// A query's segments run as a pipeline of generators, one stage per
// segment, each suspended on its position while the stages after it consume
// its current output; a descendant segment keeps its walk on its own stack.
// So evaluation never recurses on the tree's depth, and holds no list of
// intermediate nodes. Filter expressions recurse on the query's nesting
// only, which the compiler bounds.
#include "jnode/query.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "internal.h"
#include "number.h"
#include "scratch.h"
#include "query_support.h"

namespace jnode_detail {

// Every public entry point ends in query_tree, which parses the text into a `compiled` and hands
// its top query to run together with a sink. The run calls the filter evaluator for each candidate
// node (test, then evaluate or exists), and that evaluator calls run again for the queries inside
// the filter, so the two halves are mutually recursive. All records live in the arena of the one
// `compiled` made for the call. Errors are sticky: the parser keeps its first message, the
// evaluator its first ctx.failure, callers unwind on null or false, and query_tree writes the
// outcome to the failure record.
JNODE_ERROR_STORAGE size_t query_work_limit = 0;

namespace {

// Tested in logical_or, which filters, parentheses and function arguments all pass through with a
// depth one greater. The number is also written out in that function's error text, so the two
// change together.
constexpr int nesting_limit = 32;
// 2^53 - 1, that is 9007199254740991. It bounds the integers of index and slice selectors; number
// literals in filters go by the 64-bit range instead.
constexpr int64_t largest_exact = (int64_t{1} << 53) - 1;

// ---- compiled records

struct expr;
struct runner;
struct regex_slot;

enum class selector_kind : uint8_t { name, wildcard, index, slice, filter };

// Which fields count depends on the kind: `start` serves both the index and the slice selector.
// The has_ flags keep an omitted bound apart from a written 0, since the default bounds of a slice
// depend on the array's length and the sign of the step.
struct selector {
  selector_kind kind;
  bool has_start, has_end, has_step;
  bool never;        // a name holding U+0000, which no key can hold
  const char* name;  // NUL-terminated
  int64_t start;     // index selector: the index
  int64_t end;
  int64_t step;
  expr* filter;
  selector* next;  // while parsing
};

struct segment {
  bool descendant;
  bool singular;  // one name or index selector written as a singular query allows
  bool wildcard;  // a lone wildcard selector: the commonest shape gets a lean loop
  selector* selectors;
  uint32_t count;
  segment* next;  // while parsing
};

struct query {
  bool absolute;  // starts at $ rather than @
  bool singular;
  segment* segments;
  uint32_t count;
  runner* run;  // made on first use, kept for the rest of the call
};

// A value of the filter language: a JSON value or Nothing.
struct value {
  // `nothing` has to stay the first enumerator: value{} is zero-filled and is returned throughout
  // the evaluator to mean Nothing.
  enum kind_t : uint8_t { nothing, integer, real, text, boolean, null, structured, opaque } kind;
  bool truth;
  int64_t whole;
  double real_number;
  const char* chars;
  // Bytes, not characters. A text from a query literal may hold U+0000 inside, so texts are
  // compared by this length and not up to the first NUL.
  size_t length;
  const jnode* node;  // structured (array, object) and opaque (Raw, no kind, no text)
};

enum class value_type : uint8_t { logical, value, nodes };

enum class expr_kind : uint8_t {
  any_of,      // ||
  all_of,      // &&
  negation,    // !
  comparison,  // operands: left, right
  test,        // a query as an existence test
  query_ref,   // a query not yet given a role (only while parsing)
  singular,    // a singular query as a value
  literal,
  call
};

enum class comparison_op : uint8_t { eq, ne, lt, le, gt, ge };
enum class function_id : uint8_t { length, count, match, search, value };

// An expression belongs to one operand list at most, because `next` is stored in the expression
// itself. Binary forms have no fields of their own for the two sides: the left one is `operands`
// and the right one `operands->next`.
struct expr {
  expr_kind kind;
  value_type type;
  comparison_op op;
  function_id function;
  expr* operands;  // children, linked by next
  expr* next;
  query* q;
  value literal;
  regex_slot* pattern;  // match() and search()
  size_t position;      // where it was written, for later messages
};

// The compiled pattern of match() or search(): a literal one compiled once,
// or the last one met in the tree, kept while the next one is the same.
struct regex_slot {
  regex* compiled;
  regex_status status;
  bool fixed;  // written in the query
  char* text;  // the tree's pattern compiled last, through the hooks
  size_t length;
  regex_slot* next;  // every slot of the query, for release
};

struct frame {
  const jnode* node;
  size_t index;
};

// One segment's generator over one input node.
struct stage {
  const jnode* target;  // what the selectors apply to (the visited node of a descendant walk)
  const jnode* cursor;  // next child to look at
  size_t position;      // cursor's index
  int64_t at, bound;    // slice position and its limit
  // Which of the segment's selectors is running; `started` tells whether that one has set up its
  // cursor yet. Both go back to their start values whenever `target` changes, or the new target
  // would be read with the old cursor.
  uint32_t selector;
  bool started;
  bool in_object;    // target is an object (wildcard loop)
  const jnode* out;  // the node produced last
  const char* out_key;
  size_t out_index;
  // The block outlives one input: start_stage sets `depth` back to 0 but keeps `frames` and
  // `capacity`, so a stage restarted for many inputs allocates only when a walk goes deeper than
  // before.
  frame* frames;  // descendant walk: frames[0] is the input node
  size_t depth;
  size_t capacity;
};

struct runner {
  stage* stages;
  uint32_t count;
  runner* next;  // every runner of the query, for release
};

struct compiled {
  arena memory;
  query* top = nullptr;
  runner* runners = nullptr;
  regex_slot* slots = nullptr;

  compiled() = default;
  compiled(const compiled&) = delete;
  compiled& operator=(const compiled&) = delete;
  ~compiled();
};

// Releases what the arena does not hold: compiled patterns, copied pattern texts and the stacks of
// descendant walks. The lists being followed are themselves arena records, which works because a
// destructor's body runs before the members, `memory` among them, are destroyed.
compiled::~compiled() {
  for (regex_slot* slot = slots; slot != nullptr; slot = slot->next) {
    regex_release(slot->compiled);
    if (slot->text != nullptr) global_hooks.deallocate(slot->text);
  }
  for (runner* r = runners; r != nullptr; r = r->next) {
    for (uint32_t i = 0; i < r->count; ++i) {
      if (r->stages[i].frames != nullptr) global_hooks.deallocate(r->stages[i].frames);
    }
  }
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int kind_code(const jnode* item) { return kind_of(item); }
bool is_array(const jnode* item) { return kind_code(item) == jnode_Array; }
bool is_object(const jnode* item) { return kind_code(item) == jnode_Object; }

// The first child that is a node: members without a key are not.
const jnode* first_node(const jnode* container) {
  const jnode* child = container->child;
  if (is_object(container)) {
    while (child != nullptr && child->string == nullptr) child = child->next;
  }
  return child;
}
const jnode* next_node(const jnode* child, const jnode* container) {
  child = child->next;
  if (is_object(container)) {
    while (child != nullptr && child->string == nullptr) child = child->next;
  }
  return child;
}

// Walks the whole sibling list, so the cost is linear in the container. For an object the members
// without a key are left out, which makes this the count that length() and deep_equal see; in an
// array every element counts.
size_t node_count(const jnode* container) {
  size_t count = 0;
  for (const jnode* c = first_node(container); c != nullptr; c = next_node(c, container)) ++count;
  return count;
}

// ---- parser

class parser {
 public:
  parser(compiled& out, const char* path)
      : out_(out),
        start_(reinterpret_cast<const unsigned char*>(path)),
        p_(start_),
        end_(start_ + std::strlen(path)) {}

  // parse_query gives back any blanks it could not use, so blanks at the very end show up here and
  // are an error: "$.a " fails at position 3. Blanks followed by something else report that
  // something as the unexpected character.
  bool parse() {
    if (!at('$'))
      return fail(p_, at('@') ? "a query starts with '$', '@' only in a filter"
                              : "a query starts with '$'");
    out_.top = parse_query(0);
    if (out_.top == nullptr) return false;
    if (p_ == end_) return true;
    const unsigned char* blank = p_;
    skip_blank();
    if (p_ == end_) return fail(blank, "blank space after the query");
    return fail(p_, "unexpected character");
  }
  size_t error_position() const { return error_position_; }
  const char* error_message() const { return error_message_; }

 private:
  // Only the first failure is kept. It is the innermost and most exact one, and the callers that
  // unwind through their own failure paths cannot overwrite it. Returning false lets a bool
  // function return the call directly, while pointer functions add ", nullptr".
  bool fail(const unsigned char* where, const char* message) {
    if (error_message_ == nullptr) {
      error_message_ = message;
      error_position_ = static_cast<size_t>(where - start_);
    }
    return false;
  }
  bool out_of_memory() { return fail(start_, "out of memory"); }
  template <class T>
  T* make() {
    // The parser sets just the fields that differ from zero, so it relies on the arena handing out
    // zeroed records: unset flags must read false and unset links null.
    T* made = out_.memory.make<T>();
    if (made == nullptr) out_of_memory();
    return made;
  }

  bool at(unsigned char c) const { return p_ != end_ && *p_ == c; }
  bool at_two(unsigned char c, unsigned char d) const {
    return end_ - p_ >= 2 && p_[0] == c && p_[1] == d;
  }
  void skip_blank() {
    while (p_ != end_ && is_blank(*p_)) ++p_;
  }

  // ---- queries and segments

  query* parse_query(int depth) {
    query* q = make<query>();
    if (q == nullptr) return nullptr;
    // The caller has already seen '$' or '@' here, so the first character is read without a check
    // against the end.
    q->absolute = *p_ == '$';
    ++p_;
    q->singular = true;
    segment* last = nullptr;
    for (;;) {
      const unsigned char* before = p_;
      skip_blank();
      segment* s = nullptr;
      if (at('[')) {
        s = bracketed(depth, false);
      } else if (at_two('.', '.')) {
        p_ += 2;
        s = descendant(depth);
      } else if (at('.')) {
        ++p_;
        s = dotted(false);
      } else {
        // Blanks are allowed between segments but do not belong to the query when no segment
        // follows. Giving them back lets the top level reject them, while a filter skips them
        // before its next operator.
        p_ = before;
        break;
      }
      if (s == nullptr) return nullptr;
      q->singular = q->singular && s->singular;
      if (last == nullptr) {
        q->segments = s;
      } else {
        last->next = s;
      }
      last = s;
      ++q->count;
    }
    // The pipeline indexes its stages: the segments as an array.
    if (q->count != 0) {
      // The list nodes are copied into one block and left behind in the arena. The copied `next`
      // fields still point at the old nodes, so from here on segments are reached by index and
      // `count` alone.
      segment* list = q->segments;
      q->segments = out_.memory.make<segment>(q->count);
      if (q->segments == nullptr) return out_of_memory(), nullptr;
      for (uint32_t i = 0; i < q->count; ++i, list = list->next) q->segments[i] = *list;
    }
    return q;
  }

  segment* single(selector* s, bool descendant_segment, bool singular) {
    segment* made = make<segment>();
    if (made == nullptr) return nullptr;
    made->descendant = descendant_segment;
    // A descendant segment can give many nodes even for one name, so it is not singular whatever
    // the caller passes.
    made->singular = singular && !descendant_segment;
    made->selectors = s;
    made->count = 1;
    made->wildcard = s->kind == selector_kind::wildcard;
    return made;
  }

  // After "." or "..": a wildcard or a member name.
  segment* dotted(bool descendant_segment) {
    if (at('*')) {
      ++p_;
      selector* s = make<selector>();
      if (s == nullptr) return nullptr;
      s->kind = selector_kind::wildcard;
      return single(s, descendant_segment, false);
    }
    const char* name = member_name();
    if (name == nullptr) return nullptr;
    selector* s = make<selector>();
    if (s == nullptr) return nullptr;
    s->kind = selector_kind::name;
    s->name = name;
    return single(s, descendant_segment, true);
  }

  segment* descendant(int depth) {
    if (at('[')) return bracketed(depth, true);
    return dotted(true);
  }

  // member-name-shorthand: ALPHA / "_" / non-ASCII, then digits too.
  const char* member_name() {
    const unsigned char* begin = p_;
    while (p_ != end_) {
      const unsigned char c = *p_;
      // A digit is taken only after the first character: ".a1" is a name, while ".1a" stops at
      // once with nothing read and fails below as a missing member name.
      if (is_alpha(c) || c == '_' || (is_digit(c) && p_ != begin)) {
        ++p_;
      } else if (c >= 0x80) {
        uint32_t code_point;
        const size_t length = utf8_sequence(p_, end_, &code_point);
        if (length == 0) return fail(p_, "invalid UTF-8 sequence"), nullptr;
        p_ += length;
      } else {
        break;
      }
    }
    if (p_ == begin) return fail(p_, "expected a member name or '*'"), nullptr;
    const auto length = static_cast<size_t>(p_ - begin);
    // One byte more than the name, and memcpy does not fill it: the terminator is the zero the
    // arena block already holds. Name selectors are compared with strcmp, so this byte matters.
    char* name = out_.memory.make<char>(length + 1);
    if (name == nullptr) return out_of_memory(), nullptr;
    std::memcpy(name, begin, length);
    return name;
  }

  segment* bracketed(int depth, bool descendant_segment) {
    ++p_;  // '['
    const unsigned char* first_at = p_;
    skip_blank();
    const bool blank_before = p_ != first_at;
    selector* first = nullptr;
    selector* last = nullptr;
    uint32_t count = 0;
    bool blank_after = false;
    for (;;) {
      selector* s = parse_selector(depth);
      if (s == nullptr) return nullptr;
      if (last == nullptr) {
        first = s;
      } else {
        last->next = s;
      }
      last = s;
      ++count;
      const unsigned char* after = p_;
      // Consumed blanks are remembered, since they decide below whether the segment still counts
      // as singular. With several selectors the answer no longer matters, as the count alone rules
      // that out.
      skip_blank();
      blank_after = p_ != after;
      if (at(',')) {
        ++p_;
        skip_blank();
        continue;
      }
      if (at(']')) {
        ++p_;
        break;
      }
      return fail(p_, p_ == end_ ? "unterminated brackets" : "expected ',' or ']'"), nullptr;
    }
    segment* made = make<segment>();
    if (made == nullptr) return nullptr;
    made->descendant = descendant_segment;
    // The grammar of a singular query has no blanks inside the brackets. So @[0] may stand in a
    // comparison, while @[ 0 ] selects the same node but is turned down there as non-singular.
    made->singular = !descendant_segment && count == 1 && !blank_before && !blank_after &&
                     (first->kind == selector_kind::name || first->kind == selector_kind::index);
    made->count = count;
    made->wildcard = count == 1 && first->kind == selector_kind::wildcard;
    made->selectors = out_.memory.make<selector>(count);
    if (made->selectors == nullptr) return out_of_memory(), nullptr;
    for (uint32_t i = 0; i < count; ++i, first = first->next) made->selectors[i] = *first;
    return made;
  }

  selector* parse_selector(int depth) {
    if (p_ == end_) return fail(p_, "unterminated brackets"), nullptr;
    const unsigned char c = *p_;
    selector* s = make<selector>();
    if (s == nullptr) return nullptr;
    if (c == '\'' || c == '"') {
      size_t length = 0;
      const char* name = string_literal(&length);
      if (name == nullptr) return nullptr;
      s->kind = selector_kind::name;
      s->name = name;
      s->never = std::strlen(name) != length;
      return s;
    }
    if (c == '*') {
      ++p_;
      s->kind = selector_kind::wildcard;
      return s;
    }
    if (c == '?') {
      ++p_;
      skip_blank();
      const unsigned char* begin = p_;
      // The body of a filter is one level deeper than the query that holds it. This is how a
      // filter inside a query inside a filter uses up the nesting limit.
      expr* e = logical_or(depth + 1);
      if (e == nullptr) return nullptr;
      e = as_logical(e, begin);
      if (e == nullptr) return nullptr;
      s->kind = selector_kind::filter;
      s->filter = e;
      return s;
    }
    if (c == '-' || is_digit(c) || c == ':') return index_or_slice(s);
    fail(p_, "expected a selector");
    return nullptr;
  }

  // int = "0" / ["-"] DIGIT1 *DIGIT, within the I-JSON exact range.
  bool integer(int64_t* result) {
    const unsigned char* begin = p_;
    const bool negative = at('-');
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail(p_, "expected an integer");
    if (*p_ == '0') {
      ++p_;
      if (negative) return fail(begin, "-0 is not an integer here");
      if (p_ != end_ && is_digit(*p_)) return fail(begin, "leading zeros are not allowed");
      *result = 0;
      return true;
    }
    int64_t magnitude = 0;
    while (p_ != end_ && is_digit(*p_)) {
      // Digits stop being added once the value has passed the limit. The largest value that can
      // arise is about 9 * 10^16, far inside int64_t, so a literal of any length ends in "integer
      // out of range" rather than in overflow.
      if (magnitude <= largest_exact) magnitude = magnitude * 10 + (*p_ - '0');
      ++p_;
    }
    if (magnitude > largest_exact) return fail(begin, "integer out of range");
    *result = negative ? -magnitude : magnitude;
    return true;
  }

  bool starts_integer() const { return p_ != end_ && (*p_ == '-' || is_digit(*p_)); }

  selector* index_or_slice(selector* s) {
    if (starts_integer()) {
      if (!integer(&s->start)) return nullptr;
      s->has_start = true;
    }
    const unsigned char* before = p_;
    skip_blank();
    if (!at(':')) {
      // Without a ':' this is an index, and the blanks just skipped go back so that bracketed can
      // see them: it needs to know that "[0 ]" has a blank before the bracket.
      p_ = before;
      if (!s->has_start) return fail(p_, "expected a selector"), nullptr;
      s->kind = selector_kind::index;
      return s;
    }
    s->kind = selector_kind::slice;
    ++p_;
    skip_blank();
    if (starts_integer()) {
      if (!integer(&s->end)) return nullptr;
      s->has_end = true;
      before = p_;
      skip_blank();
      // As above, the blanks are kept consumed only when a second ':' follows them. A colon with
      // no number after it is accepted, so "1:5:" is a slice with the default step.
      if (!at(':')) p_ = before;
    }
    if (at(':')) {
      ++p_;
      before = p_;
      skip_blank();
      if (starts_integer()) {
        if (!integer(&s->step)) return nullptr;
        s->has_step = true;
      } else {
        p_ = before;
      }
    }
    return s;
  }

  static int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Four hex digits after "\u" at p; -1 when they are not there.
  int32_t hex4(const unsigned char* p) const {
    // The bound is the end of the query and not the closing quote. That is enough, because a quote
    // is no hex digit and so ends the run by itself.
    if (end_ - p < 4) return -1;
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(p[i]);
      if (digit < 0) return -1;
      v = v * 16 + digit;
    }
    return v;
  }

  // Writes one to four bytes and returns how many. U+00E9 takes the second branch: 0xC0 | 3 gives
  // 0xC3 and 0x80 | 0x29 gives 0xA9. The caller has ruled out surrogates and provides the room.
  static size_t put_utf8(uint32_t c, char* out) {
    if (c < 0x80) {
      out[0] = static_cast<char>(c);
      return 1;
    }
    if (c < 0x800) {
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      return 2;
    }
    if (c < 0x10000) {
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
  }

  // A quoted string at the cursor, unescaped into a new NUL-terminated text
  // (which may hold U+0000 too: *length counts every byte).
  const char* string_literal(size_t* length) {
    const unsigned char quote = *p_;
    const unsigned char* begin = ++p_;
    // Find the closing quote first, so that the text gets a block of its size.
    const unsigned char* close = begin;
    while (close != end_ && *close != quote) close += *close == '\\' && close + 1 != end_ ? 2 : 1;
    if (close == end_) return fail(begin - 1, "unterminated string"), nullptr;
    char* text = out_.memory.make<char>(static_cast<size_t>(close - begin) + 1);
    if (text == nullptr) return out_of_memory(), nullptr;
    size_t n = 0;
    while (p_ != close) {
      const unsigned char c = *p_;
      if (c < 0x20) return fail(p_, "control character in string"), nullptr;
      if (c >= 0x80) {
        uint32_t code_point;
        const size_t bytes = utf8_sequence(p_, close, &code_point);
        if (bytes == 0) return fail(p_, "invalid UTF-8 sequence"), nullptr;
        std::memcpy(text + n, p_, bytes);
        n += bytes;
        p_ += bytes;
        continue;
      }
      if (c != '\\') {
        text[n++] = static_cast<char>(c);
        ++p_;
        continue;
      }
      // Reading one byte ahead stays inside the literal: the search for the closing quote stepped
      // over each backslash together with the character after it, so a backslash is never the last
      // byte before `close`.
      const unsigned char e = p_[1];
      char simple = 0;
      switch (e) {
        case 'b':
          simple = '\b';
          break;
        case 'f':
          simple = '\f';
          break;
        case 'n':
          simple = '\n';
          break;
        case 'r':
          simple = '\r';
          break;
        case 't':
          simple = '\t';
          break;
        case '/':
          simple = '/';
          break;
        case '\\':
          simple = '\\';
          break;
        case '\'':
        case '"':
          // Only the quote that delimits the string may be escaped. In a single-quoted string \"
          // leaves `simple` at 0 and ends up as an invalid escape.
          if (e == quote) simple = static_cast<char>(e);
          break;
        default:
          break;
      }
      if (simple != 0) {
        text[n++] = simple;
        p_ += 2;
        continue;
      }
      if (e != 'u') return fail(p_, "invalid escape"), nullptr;
      int32_t unit = hex4(p_ + 2);
      if (unit < 0) return fail(p_, "invalid escape"), nullptr;
      uint32_t code_point = static_cast<uint32_t>(unit);
      if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(p_, "lone surrogate escape"), nullptr;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // Twelve bytes must remain for both halves of the pair, so the look at p_[6] and p_[7]
        // cannot pass the closing quote. The -1 for anything else falls below 0xDC00 and is
        // rejected by the same test as a wrong unit.
        const int32_t low = close - p_ >= 12 && p_[6] == '\\' && p_[7] == 'u' ? hex4(p_ + 8) : -1;
        if (low < 0xDC00 || low > 0xDFFF) return fail(p_, "lone surrogate escape"), nullptr;
        code_point = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                     (static_cast<uint32_t>(low) - 0xDC00);
        p_ += 6;
      }
      p_ += 6;
      n += put_utf8(code_point, text + n);
    }
    ++p_;  // the closing quote
    text[n] = '\0';
    *length = n;
    return text;
  }

  // ---- filter expressions

  expr* make_expr(expr_kind kind, value_type type, const unsigned char* where) {
    expr* e = make<expr>();
    if (e == nullptr) return nullptr;
    e->kind = kind;
    e->type = type;
    e->position = static_cast<size_t>(where - start_);
    return e;
  }

  // A logical-or-expr, or (for a function argument) one bare operand that
  // is still to be given its role.
  expr* logical_or(int depth) {
    // Counted from 1 for a filter of the top query: its body may hold 31 parentheses inside one
    // another, and the next one arrives here with depth 33 and fails. Recursion that did not come
    // through this function would escape the limit.
    if (depth > nesting_limit) return fail(p_, "query nesting deeper than 32 levels"), nullptr;
    return chain(depth, true);
  }

  // Operands joined by "||" (or by "&&" one level down).
  expr* chain(int depth, bool disjunction) {
    const unsigned char* begin = p_;
    // "&&" binds tighter because each operand of "||" is itself a whole "&&" chain. Both run at
    // the same depth, so "a && b || c" costs no nesting.
    expr* first = disjunction ? chain(depth, false) : basic(depth);
    if (first == nullptr) return nullptr;
    const unsigned char op = disjunction ? '|' : '&';
    const unsigned char* before = p_;
    skip_blank();
    if (!at_two(op, op)) {
      p_ = before;
      // A lone operand goes back untouched, without a role. A function argument may still need it
      // as a value or a nodelist; the caller decides with as_logical or as_parameter.
      return first;
    }
    expr* joined =
        make_expr(disjunction ? expr_kind::any_of : expr_kind::all_of, value_type::logical, begin);
    if (joined == nullptr) return nullptr;
    // Only now is it certain that the first operand is joined to another, so only now must it be a
    // test. This is where "1 && @.a" is rejected.
    first = as_logical(first, begin);
    if (first == nullptr) return nullptr;
    joined->operands = first;
    expr* last = first;
    while (at_two(op, op)) {
      p_ += 2;
      skip_blank();
      const unsigned char* operand_at = p_;
      expr* next = disjunction ? chain(depth, false) : basic(depth);
      if (next == nullptr) return nullptr;
      next = as_logical(next, operand_at);
      if (next == nullptr) return nullptr;
      last->next = next;
      last = next;
      before = p_;
      skip_blank();
      // Blanks after the last operand are given back, so that the position reported by whoever
      // reads on, and the choice to allow blanks at all, stay with the caller.
      if (!at_two(op, op)) p_ = before;
    }
    return joined;
  }

  expr* basic(int depth) {
    const unsigned char* begin = p_;
    if (at('!')) {
      ++p_;
      skip_blank();
      const unsigned char* operand_at = p_;
      expr* operand;
      if (at('(')) {
        operand = parenthesized(depth);
      } else {
        // Of the characters that can begin an operand only these may follow '!'. A second '!' is
        // refused, so negations cannot pile up and recurse without adding depth.
        if (!at('@') && !at('$') && !(p_ != end_ && *p_ >= 'a' && *p_ <= 'z')) {
          return fail(p_, "'!' applies to a query, a function or parentheses"), nullptr;
        }
        operand = primary(depth);
        // The test on the first letter also lets the words true, false and null through; as
        // literals they are turned away here.
        if (operand != nullptr && operand->kind == expr_kind::literal) {
          return fail(operand_at, "'!' applies to a query, a function or parentheses"), nullptr;
        }
      }
      if (operand == nullptr) return nullptr;
      operand = as_logical(operand, operand_at);
      if (operand == nullptr) return nullptr;
      expr* negated = make_expr(expr_kind::negation, value_type::logical, begin);
      if (negated == nullptr) return nullptr;
      negated->operands = operand;
      return negated;
    }
    // Returned without looking for a comparison operator, since a parenthesized expression is
    // already a logical one. In "(@.a) == 1" the "==" is therefore left over and becomes a syntax
    // error further up.
    if (at('(')) return parenthesized(depth);
    expr* left = primary(depth);
    if (left == nullptr) return nullptr;
    const unsigned char* before = p_;
    skip_blank();
    const unsigned char* op_at = p_;
    comparison_op op;
    if (at_two('=', '=')) {
      op = comparison_op::eq;
    } else if (at_two('!', '=')) {
      op = comparison_op::ne;
    } else if (at_two('<', '=')) {
      op = comparison_op::le;
    } else if (at_two('>', '=')) {
      op = comparison_op::ge;
    } else if (at('<')) {
      op = comparison_op::lt;
    } else if (at('>')) {
      op = comparison_op::gt;
    } else {
      p_ = before;
      return left;
    }
    p_ += (op == comparison_op::lt || op == comparison_op::gt) ? 1 : 2;
    skip_blank();
    const unsigned char* right_at = p_;
    expr* right = primary(depth);
    if (right == nullptr) return nullptr;
    // The roles are given after both sides have been read, so a syntax error on the right is
    // reported before a type error on the left.
    left = as_comparable(left, begin);
    if (left == nullptr) return nullptr;
    right = as_comparable(right, right_at);
    if (right == nullptr) return nullptr;
    expr* comparison = make_expr(expr_kind::comparison, value_type::logical, op_at);
    if (comparison == nullptr) return nullptr;
    comparison->op = op;
    comparison->operands = left;
    left->next = right;
    return comparison;
  }

  expr* parenthesized(int depth) {
    const unsigned char* begin = p_;
    ++p_;  // '('
    skip_blank();
    const unsigned char* inner_at = p_;
    expr* inner = logical_or(depth + 1);
    if (inner == nullptr) return nullptr;
    inner = as_logical(inner, inner_at);
    if (inner == nullptr) return nullptr;
    skip_blank();
    // When the text ends, the error points at the '(' that was never closed, which is more use
    // than the end of the query.
    if (!at(')')) return fail(p_ == end_ ? begin : p_, "expected ')'"), nullptr;
    ++p_;
    return inner;
  }

  // A literal, a query or a function call.
  expr* primary(int depth) {
    const unsigned char* begin = p_;
    if (p_ == end_) return fail(p_, "expected an expression"), nullptr;
    const unsigned char c = *p_;
    if (c == '@' || c == '$') {
      query* q = parse_query(depth);
      if (q == nullptr) return nullptr;
      expr* e = make_expr(expr_kind::query_ref, value_type::nodes, begin);
      if (e != nullptr) e->q = q;
      return e;
    }
    if (c == '\'' || c == '"') {
      size_t length = 0;
      const char* text = string_literal(&length);
      if (text == nullptr) return nullptr;
      expr* e = make_expr(expr_kind::literal, value_type::value, begin);
      if (e == nullptr) return nullptr;
      e->literal.kind = value::text;
      e->literal.chars = text;
      e->literal.length = length;
      return e;
    }
    if (c == '-' || is_digit(c)) return number(begin);
    if (c >= 'a' && c <= 'z') {
      while (p_ != end_ && ((*p_ >= 'a' && *p_ <= 'z') || is_digit(*p_) || *p_ == '_')) ++p_;
      const auto length = static_cast<size_t>(p_ - begin);
      // The parenthesis must follow the name directly: "count (@.*)" is not a call, and the word
      // then fails as an unknown literal.
      if (at('(')) return call(begin, length, depth);
      auto word = [&](const char* w) {
        return std::strlen(w) == length && std::memcmp(begin, w, length) == 0;
      };
      expr* e = nullptr;
      if (word("true") || word("false")) {
        e = make_expr(expr_kind::literal, value_type::value, begin);
        if (e != nullptr) {
          e->literal.kind = value::boolean;
          e->literal.truth = word("true");
        }
        return e;
      }
      if (word("null")) {
        e = make_expr(expr_kind::literal, value_type::value, begin);
        if (e != nullptr) e->literal.kind = value::null;
        return e;
      }
      return fail(begin, "expected a literal, a query or a function"), nullptr;
    }
    return fail(p_, "expected an expression"), nullptr;
  }

  // number = (int / "-0") [ frac ] [ exp ]
  expr* number(const unsigned char* begin) {
    const bool negative = at('-');
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail(begin, "invalid number"), nullptr;
    const unsigned char* int_begin = p_;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && is_digit(*p_)) return fail(begin, "leading zeros are not allowed"), nullptr;
    } else {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    const unsigned char* int_end = p_;
    bool integral = true;
    // A fraction or exponent makes the literal a real whatever its value: 1.0 is stored as a
    // double and 1 as an integer. Comparison treats them as equal all the same, through
    // compare_numbers.
    if (at('.')) {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return fail(p_, "invalid number"), nullptr;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      integral = false;
    }
    if (at('e') || at('E')) {
      ++p_;
      if (at('+') || at('-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return fail(p_, "invalid number"), nullptr;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      integral = false;
    }
    expr* e = make_expr(expr_kind::literal, value_type::value, begin);
    if (e == nullptr) return nullptr;
    if (integral) {
      uint64_t magnitude = 0;
      bool fits = true;
      for (const unsigned char* d = int_begin; d != int_end; ++d) {
        // Tested before multiplying: above (UINT64_MAX - 9) / 10 the next digit could wrap. The
        // loop goes on with a meaningless magnitude, but `fits` stays false and sends the literal
        // to the double conversion.
        if (magnitude > (UINT64_MAX - 9) / 10) fits = false;
        magnitude = magnitude * 10 + (*d - '0');
      }
      // The negative side reaches one further. For -9223372036854775808 the magnitude is 2^63, and
      // 0 - magnitude in unsigned arithmetic is again 2^63, which becomes INT64_MIN; negating it
      // as a signed number would overflow.
      const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
      if (fits && magnitude <= limit) {
        e->literal.kind = value::integer;
        e->literal.whole =
            negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        return e;
      }
    }
    // The grammar is checked above; the number module converts the literal.
    e->literal.kind = value::real;
    e->literal.real_number = scan_number(begin, p_, number_mode::strict).number;
    return e;
  }

  struct function_info {
    const char* name;
    function_id id;
    uint32_t arity;
    value_type parameters[2];
    value_type result;
  };

  expr* call(const unsigned char* name, size_t length, int depth) {
    static const function_info functions[] = {
        {"length", function_id::length, 1, {value_type::value}, value_type::value},
        {"count", function_id::count, 1, {value_type::nodes}, value_type::value},
        {"match",
         function_id::match,
         2,
         {value_type::value, value_type::value},
         value_type::logical},
        {"search",
         function_id::search,
         2,
         {value_type::value, value_type::value},
         value_type::logical},
        {"value", function_id::value, 1, {value_type::nodes}, value_type::value},
    };
    const function_info* info = nullptr;
    for (const function_info& f : functions) {
      if (std::strlen(f.name) == length && std::memcmp(f.name, name, length) == 0) info = &f;
    }
    if (info == nullptr) return fail(name, "unknown function"), nullptr;
    ++p_;  // '('
    skip_blank();
    expr* e = make_expr(expr_kind::call, info->result, name);
    if (e == nullptr) return nullptr;
    e->function = info->id;
    expr* last = nullptr;
    uint32_t count = 0;
    if (!at(')')) {
      for (;;) {
        const unsigned char* argument_at = p_;
        expr* argument = logical_or(depth + 1);
        if (argument == nullptr) return nullptr;
        // Surplus arguments are still parsed but have no parameter type to be checked against. The
        // count is compared after the ')', so too many and too few give the same message.
        if (count < info->arity) {
          argument = as_parameter(argument, info->parameters[count], argument_at);
          if (argument == nullptr) return nullptr;
        }
        if (last == nullptr) {
          e->operands = argument;
        } else {
          last->next = argument;
        }
        last = argument;
        ++count;
        skip_blank();
        if (!at(',')) break;
        ++p_;
        skip_blank();
      }
    }
    if (!at(')')) return fail(p_ == end_ ? name : p_, "expected ',' or ')'"), nullptr;
    ++p_;
    if (count != info->arity) return fail(name, "wrong number of arguments"), nullptr;
    if (info->id == function_id::match || info->id == function_id::search) {
      if (!attach_pattern(e)) return nullptr;
    }
    return e;
  }

  // match() and search() get a slot; a literal pattern is compiled now.
  bool attach_pattern(expr* e) {
    regex_slot* slot = make<regex_slot>();
    if (slot == nullptr) return false;
    // The slot joins the release list before anything is compiled into it, so the destructor finds
    // the pattern even when parsing fails later.
    slot->next = out_.slots;
    out_.slots = slot;
    e->pattern = slot;
    const expr* pattern = e->operands->next;
    if (pattern->kind != expr_kind::literal) return true;
    slot->fixed = true;
    // A pattern that is not a string does not make the query invalid. The call is well typed and
    // simply yields false for each node, as it does for a string that is no valid pattern.
    if (pattern->literal.kind != value::text) {
      slot->status = regex_status::invalid;
      return true;
    }
    slot->status = regex_compile(pattern->literal.chars, pattern->literal.length, &slot->compiled);
    if (slot->status == regex_status::no_memory) return out_of_memory();
    // Only running out of memory or size stops the query here. A literal that fails to compile for
    // another reason keeps its status in the slot, and regex_call answers false from it.
    if (slot->status == regex_status::too_large) {
      return fail(start_ + pattern->position, "regular expression too large");
    }
    return true;
  }

  // ---- the type rules

  expr* as_logical(expr* e, const unsigned char* where) {
    switch (e->kind) {
      case expr_kind::query_ref:
        e->kind = expr_kind::test;
        e->type = value_type::logical;
        return e;
      case expr_kind::literal:
        return fail(where, "a literal is not a test; compare it"), nullptr;
      case expr_kind::call:
        if (e->type == value_type::value) {
          return fail(where, "a function of ValueType is not a test; compare it"), nullptr;
        }
        return e;
      default:
        return e;
    }
  }

  expr* as_comparable(expr* e, const unsigned char* where) {
    switch (e->kind) {
      case expr_kind::literal:
        return e;
      case expr_kind::query_ref:
        // A comparison needs at most one value on each side, so @.a is accepted and @.* or @..a is
        // not. The accepted query becomes `singular`, the kind that evaluate reads as the value of
        // its node.
        if (!e->q->singular) return fail(where, "non-singular query in a comparison"), nullptr;
        e->kind = expr_kind::singular;
        e->type = value_type::value;
        return e;
      case expr_kind::call:
        if (e->type != value_type::value) {
          return fail(where, "a function of LogicalType cannot be compared"), nullptr;
        }
        return e;
      default:
        return fail(where, "only literals, singular queries and functions compare"), nullptr;
    }
  }

  // A value parameter takes what a comparison takes, while a nodes parameter leaves the query as
  // `query_ref`, so that count() and value() can run it themselves. A query in parentheses was
  // made a test before it got here, so neither accepts it.
  expr* as_parameter(expr* e, value_type parameter, const unsigned char* where) {
    switch (parameter) {
      case value_type::value:
        if (e->kind == expr_kind::query_ref && !e->q->singular) {
          return fail(where, "non-singular query where a value is expected"), nullptr;
        }
        if (e->kind == expr_kind::literal || e->kind == expr_kind::query_ref ||
            (e->kind == expr_kind::call && e->type == value_type::value)) {
          return as_comparable(e, where);
        }
        return fail(where, "argument is not a value"), nullptr;
      case value_type::nodes:
        if (e->kind == expr_kind::query_ref ||
            (e->kind == expr_kind::call && e->type == value_type::nodes)) {
          return e;
        }
        return fail(where, "argument is not a query"), nullptr;
      case value_type::logical:
        return as_logical(e, where);
    }
    return e;
  }

  compiled& out_;
  const unsigned char* start_;
  const unsigned char* p_;
  const unsigned char* end_;
  const char* error_message_ = nullptr;
  size_t error_position_ = 0;
};

// ---- evaluation

struct context {
  const jnode* root;
  compiled* query;
  // Null while all is well. Many functions return false or null both for a plain "no" and for a
  // failure, so this field is the only thing that tells the two apart.
  const char* failure;  // why evaluation stopped: out of memory or over budget
  size_t work;
  size_t limit;  // query_work_limit, read once
};

// Adds to the work done and fails once the total passes the limit; a limit of 0 switches the count
// off. Loops charge one unit for each child they touch, or the length of a scan in one sum. A
// caller must return on false at once, as the reason is already recorded.
bool charge(context& ctx, size_t amount) {
  if (ctx.limit == 0) return true;
  ctx.work += amount;
  if (ctx.work > ctx.limit) {
    if (ctx.failure == nullptr) ctx.failure = "evaluation budget exhausted";
    return false;
  }
  return true;
}

void out_of_memory(context& ctx) {
  if (ctx.failure == nullptr) ctx.failure = "out of memory";
}

// The value the filter language sees at a node.
value value_of(const jnode* item) {
  value v{};
  switch (kind_code(item)) {
    case jnode_Int:
      v.kind = value::integer;
      v.whole = item->valueint;
      return v;
    case jnode_Number:
      v.kind = value::real;
      v.real_number = item->valuedouble;
      return v;
    case jnode_String:
      // A string item without text is not an empty string: it becomes opaque, equal to no text and
      // without a length.
      if (item->valuestring == nullptr) break;
      v.kind = value::text;
      v.chars = item->valuestring;
      v.length = std::strlen(item->valuestring);
      return v;
    case jnode_Bool:
      v.kind = value::boolean;
      v.truth = item->valueint != 0;
      return v;
    case jnode_Null:
      v.kind = value::null;
      return v;
    case jnode_Array:
    case jnode_Object:
      v.kind = value::structured;
      v.node = item;
      return v;
    default:
      break;
  }
  v.kind = value::opaque;
  v.node = item;
  return v;
}

// -1, 0 or 1, or 2 when unordered (NaN). An integer meets a double exactly.
int compare_numbers(const value& a, const value& b) {
  if (a.kind == value::integer && b.kind == value::integer) {
    return a.whole < b.whole ? -1 : a.whole > b.whole ? 1 : 0;
  }
  if (a.kind == value::real && b.kind == value::real) {
    if (a.real_number < b.real_number) return -1;
    if (a.real_number > b.real_number) return 1;
    return a.real_number == b.real_number ? 0 : 2;
  }
  // The mixed case is worked out as integer against double, and the sign is turned round at the
  // end if the double came first. NaN returns 2 before that, so it is never negated.
  const bool swapped = a.kind == value::real;
  const int64_t i = swapped ? b.whole : a.whole;
  const double d = swapped ? a.real_number : b.real_number;
  int order;
  if (std::isnan(d)) return 2;
  // The range tests come before the cast, which is undefined for a double outside int64_t. The
  // upper test includes 2^63 itself, one more than INT64_MAX, while -2^63 is representable and
  // goes on to the cast.
  if (d >= 9223372036854775808.0) {
    order = -1;
  } else if (d < -9223372036854775808.0) {
    order = 1;
  } else {
    // |d| < 2^63: its integer part converts exactly, and so back.
    const auto t = static_cast<int64_t>(d);
    if (i != t) {
      order = i < t ? -1 : 1;
    } else {
      // The cast truncates toward zero, so the fraction carries the sign of d. With i = 3 and d =
      // 3.5 it is 0.5 and the integer is smaller; with i = -3 and d = -3.5 it is -0.5 and the
      // integer is larger.
      const double fraction = d - static_cast<double>(t);
      order = fraction > 0 ? -1 : fraction < 0 ? 1 : 0;
    }
  }
  return swapped ? -order : order;
}

bool is_number(const value& v) { return v.kind == value::integer || v.kind == value::real; }

bool deep_equal(const jnode* a, const jnode* b, context& ctx);

// Equality of two values; structured ones are compared by deep_equal.
bool equal_values(const value& a, const value& b, context& ctx) {
  if (is_number(a) && is_number(b)) return compare_numbers(a, b) == 0;
  // Numbers were dealt with above, so that integer and real may meet; for all other values a
  // different kind means unequal. Nothing equals Nothing, which makes two missing members compare
  // equal, but it does not equal null.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case value::nothing:
    case value::null:
      return true;
    case value::text:
      return a.length == b.length && std::memcmp(a.chars, b.chars, a.length) == 0;
    case value::boolean:
      return a.truth == b.truth;
    case value::structured:
      return deep_equal(a.node, b.node, ctx);
    case value::opaque:
      return kind_code(a.node) == jnode_Raw && kind_code(b.node) == jnode_Raw &&
             a.node->valuestring != nullptr && b.node->valuestring != nullptr &&
             std::strcmp(a.node->valuestring, b.node->valuestring) == 0;
    default:
      return false;
  }
}

// Only two numbers or two texts have an order; any other pair is false in both directions. Texts
// compare byte by byte, which for UTF-8 is the order of the code points, and a text that is a
// prefix of the other comes first: "ab" < "abc".
bool less_values(const value& a, const value& b) {
  if (is_number(a) && is_number(b)) return compare_numbers(a, b) == -1;
  if (a.kind != value::text || b.kind != value::text) return false;
  const size_t shorter = a.length < b.length ? a.length : b.length;
  const int order = std::memcmp(a.chars, b.chars, shorter);
  return order < 0 || (order == 0 && a.length < b.length);
}

struct member_entry {
  const char* key;
  size_t ordinal;
  const jnode* node;
};

bool member_before(const member_entry& x, const member_entry& y) {
  const int order = std::strcmp(x.key, y.key);
  return order < 0 || (order == 0 && x.ordinal < y.ordinal);
}

// Structural equality without recursion: pairs still to compare wait on a
// stack; objects are matched by sorting their members by key (and, within
// one key, by position), so a key held twice must be held as often.
bool deep_equal(const jnode* a, const jnode* b, context& ctx) {
  struct pair {
    const jnode* x;
    const jnode* y;
  };
  scratch<pair> pending;
  scratch<member_entry> members;
  if (!pending.push({a, b})) return out_of_memory(ctx), false;
  while (!pending.empty()) {
    const pair p = pending.back();
    pending.pop();
    // The same node on both sides is equal without a look inside. This also holds for a NaN, which
    // would fail if its value were compared with itself.
    if (p.x == p.y) continue;
    if (!charge(ctx, 1)) return false;
    const value vx = value_of(p.x);
    const value vy = value_of(p.y);
    if (vx.kind != value::structured || vy.kind != value::structured) {
      if (vx.kind == value::structured || vy.kind == value::structured) return false;
      // Neither side is structured here, so equal_values cannot come back into deep_equal and the
      // C++ stack stays flat.
      if (!equal_values(vx, vy, ctx)) return false;
      continue;
    }
    if (kind_code(p.x) != kind_code(p.y)) return false;
    if (is_array(p.x)) {
      const jnode* cx = p.x->child;
      const jnode* cy = p.y->child;
      for (; cx != nullptr && cy != nullptr; cx = cx->next, cy = cy->next) {
        if (!pending.push({cx, cy})) return out_of_memory(ctx), false;
      }
      // The loop ends with the shorter array. A remainder on either side means different lengths,
      // and the pairs already pushed are dropped with the stack.
      if (cx != nullptr || cy != nullptr) return false;
      continue;
    }
    const size_t count = node_count(p.x);
    if (node_count(p.y) != count) return false;
    // One buffer holds the members of both objects, those of x in the first `count` places and
    // those of y behind them. It is reserved up front because push_reserved does not check for
    // room, and it is kept for the next pair of objects.
    if (!members.reserve(2 * count)) return out_of_memory(ctx), false;
    members.resize_down(0);
    size_t ordinal = 0;
    for (const jnode* c = first_node(p.x); c != nullptr; c = next_node(c, p.x)) {
      members.push_reserved({c->string, ordinal++, c});
    }
    for (const jnode* c = first_node(p.y); c != nullptr; c = next_node(c, p.y)) {
      members.push_reserved({c->string, ordinal++, c});
    }
    // Sorting the halves apart lines up equal keys by place. The ordinal breaks ties, since heap
    // sort does not keep the order of equals: {"a":1,"a":2} against {"a":2,"a":1} pairs 1 with 2
    // and is unequal.
    heap_sort(members.data(), count, member_before);
    heap_sort(members.data() + count, count, member_before);
    if (!pending.reserve(pending.size() + count)) return out_of_memory(ctx), false;
    for (size_t i = 0; i < count; ++i) {
      const member_entry& mx = members[i];
      const member_entry& my = members[count + i];
      if (std::strcmp(mx.key, my.key) != 0) return false;
      pending.push_reserved({mx.node, my.node});
    }
  }
  return true;
}

// ---- the pipeline

// A sink: takes each node a run produces (the runner and query tell its
// path); false stops the run. Runs are templates over their sink, so that
// the sink is inlined where the nodes are produced.
using emit_fn = bool (*)(void* user, const jnode* node, const runner& r, const query& q);

// The stages are reused each time a filter runs its query for another node. One set is enough
// because a query cannot contain itself, so it is never started again while a run of it is still
// going on. At least one stage is requested even for an empty query.
runner* runner_for(query* q, context& ctx) {
  if (q->run != nullptr) return q->run;
  runner* made = ctx.query->memory.make<runner>();
  stage* stages = ctx.query->memory.make<stage>(q->count == 0 ? 1 : q->count);
  if (made == nullptr || stages == nullptr) return out_of_memory(ctx), nullptr;
  made->stages = stages;
  made->count = q->count;
  made->next = ctx.query->runners;
  ctx.query->runners = made;
  q->run = made;
  return made;
}

bool test(expr* e, const jnode* current, context& ctx);

// Resolves a slice against an array of `length` elements: the first index,
// and the bound the index must stay below (step > 0) or above (step < 0).
void slice_bounds(const selector& s, int64_t length, int64_t* first, int64_t* bound) {
  const int64_t step = s.has_step ? s.step : 1;
  auto normalize = [length](int64_t i) { return i >= 0 ? i : length + i; };
  auto clamp = [](int64_t v, int64_t low, int64_t high) {
    return v < low ? low : v > high ? high : v;
  };
  if (step >= 0) {
    const int64_t start = s.has_start ? normalize(s.start) : 0;
    const int64_t end = s.has_end ? normalize(s.end) : length;
    *first = clamp(start, 0, length);
    *bound = clamp(end, 0, length);
  } else {
    const int64_t start = s.has_start ? normalize(s.start) : length - 1;
    // The default must not pass through normalize, where a written -1 means the last element.
    // -length - 1 lies below every index and is clamped to -1, the place before the first element.
    const int64_t end = s.has_end ? normalize(s.end) : -length - 1;
    *first = clamp(start, -1, length - 1);
    *bound = clamp(end, -1, length - 1);
  }
}

// Moves `cursor` by `count` elements, forward along next or backward along
// prev (never before the first: the caller stays within the array).
const jnode* move_by(const jnode* cursor, int64_t count) {
  for (; count > 0; --count) cursor = cursor->next;
  for (; count < 0; ++count) cursor = cursor->prev;
  return cursor;
}

void produce(stage& s, const jnode* node, const char* key, size_t index) {
  s.out = node;
  s.out_key = key;
  s.out_index = index;
}

// The next node the segment's selectors give for s.target; false when they
// have given all.
bool select_next(stage& s, const segment& seg, context& ctx) {
  const jnode* t = s.target;
  while (s.selector < seg.count) {
    const selector& sel = seg.selectors[s.selector];
    switch (sel.kind) {
      case selector_kind::name:
        if (!s.started) {
          s.started = true;
          s.cursor = is_object(t) && !sel.never ? t->child : nullptr;
        }
        while (s.cursor != nullptr) {
          const jnode* c = s.cursor;
          // The cursor moves on before the match is returned. The next call then continues behind
          // it, and an object holding the key twice gives both members.
          s.cursor = c->next;
          if (!charge(ctx, 1)) return false;
          if (c->string != nullptr && std::strcmp(c->string, sel.name) == 0) {
            produce(s, c, c->string, 0);
            return true;
          }
        }
        break;
      case selector_kind::wildcard:
      case selector_kind::filter:
        if (!s.started) {
          s.started = true;
          s.cursor = is_array(t) || is_object(t) ? first_node(t) : nullptr;
          s.position = 0;
        }
        while (s.cursor != nullptr) {
          const jnode* c = s.cursor;
          const size_t index = s.position++;
          s.cursor = next_node(c, t);
          if (!charge(ctx, 1)) return false;
          // The child becomes '@' inside the filter. A false result may also mean that the
          // evaluation failed, so the failure is looked at before going on to the next child.
          if (sel.kind == selector_kind::filter && !test(sel.filter, c, ctx)) {
            if (ctx.failure != nullptr) return false;
            continue;
          }
          produce(s, c, is_object(t) ? c->string : nullptr, index);
          return true;
        }
        break;
      case selector_kind::index:
        if (!s.started && is_array(t)) {
          s.started = true;
          int64_t index = sel.start;
          if (index < 0) {
            // Counting is needed for negative indices only: in five elements -1 becomes 4, while
            // -6 becomes -1 and selects nothing. Indices from the front stop walking at their
            // element.
            const auto length = static_cast<int64_t>(node_count(t));
            if (!charge(ctx, static_cast<size_t>(length))) return false;
            index += length;
          }
          if (index >= 0) {
            const jnode* c = t->child;
            int64_t i = 0;
            for (; c != nullptr && i < index; ++i) c = c->next;
            if (!charge(ctx, static_cast<size_t>(i) + 1)) return false;
            if (c != nullptr) {
              produce(s, c, nullptr, static_cast<size_t>(index));
              return true;
            }
          }
        }
        break;
      case selector_kind::slice: {
        const int64_t step = sel.has_step ? sel.step : 1;
        if (!s.started) {
          s.started = true;
          s.cursor = nullptr;
          // A step of 0 selects nothing. It is sorted out here, because moving on by 0 would give
          // the same element for ever.
          if (is_array(t) && step != 0) {
            const auto length = static_cast<int64_t>(node_count(t));
            if (!charge(ctx, static_cast<size_t>(length))) return false;
            slice_bounds(sel, length, &s.at, &s.bound);
            const bool any = step > 0 ? s.at < s.bound : s.bound < s.at;
            if (any) s.cursor = move_by(t->child, s.at);
          }
        } else if (s.cursor != nullptr) {
          // Past the element produced last.
          const int64_t next = s.at + step;
          // `cursor` stays on the element given last and moves only when another is wanted. For
          // [::2] on five elements `at` runs 0, 2, 4; then 6 is not below the bound 5, and the
          // list is not followed past its end.
          const bool inside = step > 0 ? next < s.bound : s.bound < next;
          if (inside && !charge(ctx, static_cast<size_t>(step > 0 ? step : -step))) return false;
          s.cursor = inside ? move_by(s.cursor, step) : nullptr;
          s.at = next;
        }
        if (s.cursor != nullptr) {
          produce(s, s.cursor, nullptr, static_cast<size_t>(s.at));
          return true;
        }
        break;
      }
    }
    ++s.selector;
    s.started = false;
  }
  return false;
}

bool grow_frames(stage& s, context& ctx);

inline bool push_frame(stage& s, const jnode* node, size_t index, context& ctx) {
  if (s.depth == s.capacity && !grow_frames(s, ctx)) return false;
  s.frames[s.depth++] = {node, index};
  return true;
}

// Starts at 16 frames and doubles, copying the `depth` frames in use. The old block is released
// only after the copy, so a failed allocation leaves the stage intact for the destructor to
// release.
bool grow_frames(stage& s, context& ctx) {
  const size_t capacity = s.capacity == 0 ? 16 : s.capacity * 2;
  if (capacity > SIZE_MAX / sizeof(frame)) return out_of_memory(ctx), false;
  auto* grown = static_cast<frame*>(global_hooks.allocate(capacity * sizeof(frame)));
  if (grown == nullptr) return out_of_memory(ctx), false;
  if (s.depth != 0) std::memcpy(grown, s.frames, s.depth * sizeof(frame));
  if (s.frames != nullptr) global_hooks.deallocate(s.frames);
  s.frames = grown;
  s.capacity = capacity;
  return true;
}

// Whether any selector can give something at `node`: only an array or
// object with a child that is a node can.
inline bool has_children(const jnode* node) {
  return (is_array(node) || is_object(node)) && first_node(node) != nullptr;
}

// Moves the walk on to the next node, parents before children and arrays
// in order, that has children: every other node gives no output to any
// selector, so the walk passes over it (counting it in its parent's index).
// The search starts at `cursor`, a child of the node visited last at
// position `index` (null when none of its children has children).
bool walk_from(stage& s, context& ctx, const jnode* cursor, size_t index) {
  const jnode* parent = s.frames[s.depth - 1].node;
  for (;;) {
    const bool in_object = is_object(parent);
    size_t scanned = 0;
    for (; cursor != nullptr; cursor = cursor->next) {
      if (in_object && cursor->string == nullptr) continue;
      ++scanned;
      if (has_children(cursor)) return charge(ctx, scanned) && push_frame(s, cursor, index, ctx);
      ++index;
    }
    // frames[0] is the input itself and is not dropped: its siblings lie outside the walk, so
    // reaching the end of its children ends everything.
    if (!charge(ctx, scanned) || s.depth == 1) return false;
    const frame done = s.frames[--s.depth];
    parent = s.frames[s.depth - 1].node;
    cursor = done.node->next;
    index = done.index + 1;
  }
}

bool walk_next(stage& s, context& ctx) {
  const jnode* top = s.frames[s.depth - 1].node;
  // The top of the stack is the node whose selectors have just run dry, so its first child is the
  // next place to look. A node without children passes null, which makes walk_from climb at once.
  return walk_from(s, ctx, has_children(top) ? first_node(top) : nullptr, 0);
}

// A lone wildcard: every child of the target in turn.
inline bool wildcard_next(stage& s, context& ctx) {
  if (!s.started) {
    s.started = true;
    const jnode* t = s.target;
    s.in_object = is_object(t);
    s.cursor = s.in_object || is_array(t) ? first_node(t) : nullptr;
    s.position = 0;
  }
  const jnode* c = s.cursor;
  if (c == nullptr) return false;
  const jnode* next = c->next;
  if (s.in_object) {
    while (next != nullptr && next->string == nullptr) next = next->next;
  }
  s.cursor = next;
  s.out = c;
  // Set for elements of arrays too, where it may be null; put_step looks at the parent's kind
  // first and ignores the key there.
  s.out_key = c->string;
  s.out_index = s.position++;
  return charge(ctx, 1);
}

void start_stage(stage& s, const segment& seg, const jnode* input, context& ctx) {
  s.target = input;
  s.selector = 0;
  s.started = false;
  s.depth = 0;
  // The input is the first node of its own walk: `..` applies the selectors to it before any of
  // its descendants. Should the push fail, ctx.failure is set and run's loop ends on it.
  if (seg.descendant) push_frame(s, input, 0, ctx);
}

// For a descendant segment, all selectors finish on one node before the walk moves to the next, so
// for $..['a','b'] the matches of one object stay together. Each move has to reset the selector
// state, as start_stage does for a new input.
bool stage_next(stage& s, const segment& seg, context& ctx) {
  if (!seg.descendant) return seg.wildcard ? wildcard_next(s, ctx) : select_next(s, seg, ctx);
  while (ctx.failure == nullptr) {
    if (seg.wildcard ? wildcard_next(s, ctx) : select_next(s, seg, ctx)) return true;
    if (ctx.failure != nullptr || !walk_next(s, ctx)) return false;
    s.target = s.frames[s.depth - 1].node;
    s.selector = 0;
    s.started = false;
  }
  return false;
}

// The last stage when it is a lone wildcard: every output goes straight to
// `emit`, in a loop of its own rather than through the generator, since
// "$..*" and "$.a[*]" hand over nearly every node they touch. The stage's
// fields still tell the path of each output. False when `emit` stopped or
// evaluation failed.
bool emit_paths(void* user, const jnode* node, const runner& r, const query& q);

// The same for a descendant segment when nothing asks for paths: a plain
// depth-first walk that touches each node once. The containers among a
// node's children are stacked in order as they are handed over, then that
// run of the stack is reversed so that they come off it in order.
template <emit_fn emit>
bool drain_descendants(stage& s, context& ctx, void* user, const runner& r, const query& q) {
  // The stack holds containers still to be opened, not a path, which is why this loop cannot serve
  // emit_paths. start_stage has pushed the input as the first of them.
  while (s.depth != 0) {
    const jnode* t = s.frames[--s.depth].node;
    const bool in_object = is_object(t);
    const size_t base = s.depth;
    for (const jnode* c = t->child; c != nullptr;) {
      // Everything this loop reads of a node is read before the sink runs,
      // so that fetching the next node overlaps the sink.
      const jnode* next = c->next;
      if (in_object && c->string == nullptr) {
        c = next;
        continue;
      }
      // Worked out before the sink is called, like `next`, and used after it.
      const bool container = has_children(c);
      if (!charge(ctx, 1) || !emit(user, c, r, q)) return false;
      if (container && !push_frame(s, c, 0, ctx)) return false;
      c = next;
    }
    // Children A, B, C pushed in order would be popped as C, B, A. Reversing the part above `base`
    // puts A on top, so document order holds, and the entries below, which belong to levels
    // further up, are not touched.
    for (size_t low = base, high = s.depth; low + 1 < high; ++low, --high) {
      const frame swapped = s.frames[low];
      s.frames[low] = s.frames[high - 1];
      s.frames[high - 1] = swapped;
    }
  }
  return ctx.failure == nullptr;
}

template <emit_fn emit>
bool drain_wildcard(stage& s, const segment& seg, context& ctx, void* user, const runner& r,
                    const query& q) {
  // Decided at compile time for each sink. emit_paths needs the ancestors on the stack and takes
  // the loop below; the other sinks ignore the path and can use the cheaper walk.
  if constexpr (emit != emit_paths) {
    if (seg.descendant) return drain_descendants<emit>(s, ctx, user, r, q);
  }
  for (;;) {
    const jnode* t = s.target;
    const bool in_object = is_object(t);
    // The walk goes on at the first child that has children of its own.
    const jnode* descend = nullptr;
    size_t descend_index = 0;
    if (in_object || is_array(t)) {
      size_t index = 0;
      for (const jnode* c = t->child; c != nullptr; c = c->next) {
        if (in_object && c->string == nullptr) continue;
        // Remembered during the same pass that hands the children over, so that walk_from need not
        // scan them again from the start. If none qualifies it stays null, and the walk climbs
        // straight away.
        if (descend == nullptr && has_children(c)) {
          descend = c;
          descend_index = index;
        }
        s.out = c;
        s.out_key = c->string;
        s.out_index = index++;
        if (!charge(ctx, 1) || !emit(user, c, r, q)) return false;
      }
    }
    if (!seg.descendant || !walk_from(s, ctx, descend, descend_index)) {
      return ctx.failure == nullptr;
    }
    s.target = s.frames[s.depth - 1].node;
  }
}

// Runs `q` from `current` (or the root), handing each node to `emit` until
// it returns false. False when evaluation failed (ctx.failure says why).
template <emit_fn emit>
bool run(query* q, const jnode* current, context& ctx, void* user) {
  const jnode* input = q->absolute ? ctx.root : current;
  if (q->count == 0) {
    // A query without segments selects its start node. The empty runner has no stages, and the
    // path is then just "$", since its builder loops over the segment count of 0.
    emit(user, input, runner{}, *q);
    return ctx.failure == nullptr;
  }
  runner* r = runner_for(q, ctx);
  if (r == nullptr) return false;
  stage* stages = r->stages;
  const uint32_t last = q->count - 1;
  uint32_t k = 0;
  start_stage(stages[0], q->segments[0], input, ctx);
  while (ctx.failure == nullptr) {
    // Traced for $.a[*].b on {"a":[{"b":1},{"b":2}]}: stage 0 gives the array, stage 1 the first
    // object, stage 2 the 1. Stage 2 then runs dry, k drops to 1 for the second object, and stage
    // 2 restarts to give the 2. Only a lone wildcard in last place takes the shortcut here.
    if (k == last && q->segments[k].wildcard) {
      if (!drain_wildcard<emit>(stages[k], q->segments[k], ctx, user, *r, *q)) break;
      if (k == 0) break;
      --k;
      continue;
    }
    if (stage_next(stages[k], q->segments[k], ctx)) {
      if (k == last) {
        // A sink that wants no more ends the run without a failure, so run still returns true. The
        // sink has to keep its own note of why it stopped.
        if (!emit(user, stages[k].out, *r, *q)) break;
      } else {
        start_stage(stages[k + 1], q->segments[k + 1], stages[k].out, ctx);
        ++k;
      }
    } else {
      if (k == 0) break;
      --k;
    }
  }
  return ctx.failure == nullptr;
}

// ---- sinks for sub-queries

bool emit_exists(void* user, const jnode*, const runner&, const query&) {
  *static_cast<bool*>(user) = true;
  return false;
}

bool emit_count(void* user, const jnode*, const runner&, const query&) {
  ++*static_cast<size_t*>(user);
  return true;
}

struct first_two {
  const jnode* first;
  size_t count;
};
bool emit_first_two(void* user, const jnode* node, const runner&, const query&) {
  auto* seen = static_cast<first_two*>(user);
  if (seen->count++ == 0) seen->first = node;
  // Two nodes are enough to know that there is not exactly one, so the run stops there instead of
  // visiting the rest.
  return seen->count < 2;
}

// The node a singular query selects, or null. Follows the first match at
// each step; *several tells that a key held twice made more than one path
// possible, which the general run then settles.
const jnode* follow(const query* q, const jnode* start, bool* several, context& ctx) {
  const jnode* node = start;
  for (uint32_t i = 0; i < q->count && node != nullptr; ++i) {
    const selector& sel = q->segments[i].selectors[0];
    const jnode* parent = node;
    node = nullptr;
    if (sel.kind == selector_kind::name) {
      if (!is_object(parent) || sel.never) return nullptr;
      for (const jnode* c = parent->child; c != nullptr; c = c->next) {
        if (!charge(ctx, 1)) return nullptr;
        if (c->string == nullptr || std::strcmp(c->string, sel.name) != 0) continue;
        // The search goes on after the first match to find this case. A key held twice does not
        // settle the result: in $.a.b perhaps only one of the two "a" has a "b", so the caller has
        // to run the whole query.
        if (node != nullptr) {
          *several = true;
          return nullptr;
        }
        node = c;
      }
    } else {
      if (!is_array(parent)) return nullptr;
      int64_t index = sel.start;
      if (index < 0) index += static_cast<int64_t>(node_count(parent));
      if (index < 0) return nullptr;
      node = parent->child;
      int64_t j = 0;
      for (; node != nullptr && j < index; ++j) node = node->next;
      if (!charge(ctx, static_cast<size_t>(j) + 1)) return nullptr;
    }
  }
  return node;
}

// The one node of a nodelist (singular or not), or null for none or several.
const jnode* only_node(query* q, const jnode* current, context& ctx) {
  if (q->singular) {
    bool several = false;
    const jnode* found = follow(q, q->absolute ? ctx.root : current, &several, ctx);
    if (!several) return found;
  }
  first_two seen{nullptr, 0};
  if (!run<emit_first_two>(q, current, ctx, &seen)) return nullptr;
  // None and several look the same to the caller: both become Nothing in evaluate.
  return seen.count == 1 ? seen.first : nullptr;
}

bool exists(query* q, const jnode* current, context& ctx) {
  if (q->singular) {
    bool several = false;
    const jnode* found = follow(q, q->absolute ? ctx.root : current, &several, ctx);
    if (!several) return found != nullptr;
  }
  bool found = false;
  // The result of run is not needed: on a failure `found` stays false, and ctx.failure stops
  // whoever is driving the evaluation.
  run<emit_exists>(q, current, ctx, &found);
  return found;
}

// ---- expressions

value evaluate(expr* e, const jnode* current, context& ctx);

value integer_value(uint64_t n) {
  value v{};
  v.kind = value::integer;
  v.whole = n > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n);
  return v;
}

// Texts are counted in characters through next_character, not in bytes, and a container by its
// nodes, which leaves keyless members out. Numbers, booleans, null and Nothing have no length and
// give Nothing, so length(@.a) > 0 is false for them.
value length_of(const value& v) {
  switch (v.kind) {
    case value::text: {
      size_t count = 0;
      const auto* p = reinterpret_cast<const unsigned char*>(v.chars);
      const unsigned char* end = p + v.length;
      while (p != end) {
        next_character(&p, end);
        ++count;
      }
      return integer_value(count);
    }
    case value::structured:
      return integer_value(node_count(v.node));
    default:
      return value{};
  }
}

// match() and search(): false unless both are texts and the pattern an I-Regexp.
bool regex_call(expr* e, const jnode* current, context& ctx) {
  const value subject = evaluate(e->operands, current, ctx);
  if (subject.kind != value::text) return false;
  regex_slot* slot = e->pattern;
  if (!slot->fixed) {
    const value pattern = evaluate(e->operands->next, current, ctx);
    if (pattern.kind != value::text) return false;
    // Filters tend to meet the same pattern node after node, so the last one is kept with its
    // status. A pattern that failed to compile is remembered too and is not tried again while the
    // text stays the same.
    const bool same = slot->text != nullptr && slot->length == pattern.length &&
                      std::memcmp(slot->text, pattern.chars, pattern.length) == 0;
    if (!same) {
      regex_release(slot->compiled);
      slot->compiled = nullptr;
      if (slot->text != nullptr) global_hooks.deallocate(slot->text);
      slot->text = static_cast<char*>(global_hooks.allocate(pattern.length + 1));
      if (slot->text == nullptr) return out_of_memory(ctx), false;
      std::memcpy(slot->text, pattern.chars, pattern.length);
      slot->length = pattern.length;
      if (!charge(ctx, pattern.length)) return false;
      slot->status = regex_compile(pattern.chars, pattern.length, &slot->compiled);
      if (slot->status == regex_status::no_memory) {
        // The text is dropped along with the failed pattern. Clearing the pointer keeps the
        // destructor from freeing it a second time.
        global_hooks.deallocate(slot->text);
        slot->text = nullptr;
        return out_of_memory(ctx), false;
      }
    }
  }
  // A pattern from the tree that is invalid or too large makes the call false and lets the query
  // go on, whereas a literal that is too large was already refused by the parser.
  if (slot->status != regex_status::ok) return false;
  if (!charge(ctx, subject.length)) return false;
  return regex_match(slot->compiled, subject.chars, subject.length,
                     e->function == function_id::match);
}

// Yields a value for literals, singular queries and the three functions of ValueType. Logical
// expressions never reach it through the type rules and would give Nothing; they are decided by
// test instead.
value evaluate(expr* e, const jnode* current, context& ctx) {
  switch (e->kind) {
    case expr_kind::literal:
      return e->literal;
    case expr_kind::singular:
    case expr_kind::query_ref: {
      const jnode* node = only_node(e->q, current, ctx);
      return node != nullptr ? value_of(node) : value{};
    }
    case expr_kind::call:
      switch (e->function) {
        case function_id::length:
          return length_of(evaluate(e->operands, current, ctx));
        case function_id::count: {
          size_t count = 0;
          run<emit_count>(e->operands->q, current, ctx, &count);
          return integer_value(count);
        }
        case function_id::value: {
          const jnode* node = only_node(e->operands->q, current, ctx);
          return node != nullptr ? value_of(node) : value{};
        }
        default:
          break;
      }
      break;
    default:
      break;
  }
  return value{};
}

bool compare(expr* e, const jnode* current, context& ctx) {
  const value a = evaluate(e->operands, current, ctx);
  const value b = evaluate(e->operands->next, current, ctx);
  switch (e->op) {
    case comparison_op::eq:
      return equal_values(a, b, ctx);
    case comparison_op::ne:
      return !equal_values(a, b, ctx);
    case comparison_op::lt:
      return less_values(a, b);
    case comparison_op::le:
      // Being equal is enough for <= and >=, even where no order exists: true <= true holds
      // although true < true does not. A NaN fails both parts, so its comparison is false.
      return less_values(a, b) || equal_values(a, b, ctx);
    case comparison_op::gt:
      return less_values(b, a);
    case comparison_op::ge:
      return less_values(b, a) || equal_values(a, b, ctx);
  }
  return false;
}

bool test(expr* e, const jnode* current, context& ctx) {
  switch (e->kind) {
    case expr_kind::any_of:
      for (expr* operand = e->operands; operand != nullptr; operand = operand->next) {
        if (test(operand, current, ctx)) return true;
        // False may mean that evaluation has failed, and trying further operands would then be
        // wasted work. The "&&" loop needs no such check, as it leaves on the first false anyway.
        if (ctx.failure != nullptr) return false;
      }
      return false;
    case expr_kind::all_of:
      for (expr* operand = e->operands; operand != nullptr; operand = operand->next) {
        if (!test(operand, current, ctx)) return false;
      }
      return true;
    case expr_kind::negation:
      return !test(e->operands, current, ctx);
    case expr_kind::comparison:
      return compare(e, current, ctx);
    case expr_kind::test:
      return exists(e->q, current, ctx);
    case expr_kind::call:
      if (e->function == function_id::match || e->function == function_id::search) {
        return regex_call(e, current, ctx);
      }
      return false;
    default:
      return false;
  }
}

// ---- results

// A deep copy of a selected node, without its key: a result is an element.
jnode* copy_tree(const jnode* item) {
  jnode* copy = jnode_Duplicate(item, 1);
  if (copy == nullptr || copy->string == nullptr) return copy;
  // A key flagged as constant is not the copy's to free, so it is only detached. The flag goes as
  // well, since it would otherwise describe a key that is no longer there.
  if (!(copy->type & jnode_ConstKey)) global_hooks.deallocate(copy->string);
  copy->string = nullptr;
  copy->type &= ~jnode_ConstKey;
  return copy;
}

// Normalized path text, built up step by step.
class path_builder {
 public:
  // Stays false after the first failed push, and clear() does not reset it. The many put calls can
  // thus go unchecked, with one look at the end of build.
  bool ok = true;
  void clear() { bytes_.resize_down(0); }
  void put(char c) { ok = ok && bytes_.push(c); }
  void put_index(size_t index) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + index % 10);
      index /= 10;
    } while (index != 0);
    put('[');
    while (n != 0) put(digits[--n]);
    put(']');
  }
  void put_key(const char* key) {
    static const char hex[] = "0123456789abcdef";
    put('[');
    put('\'');
    for (const char* c = key; *c != '\0'; ++c) {
      const auto u = static_cast<unsigned char>(*c);
      switch (u) {
        case '\b':
          put('\\'), put('b');
          break;
        case '\f':
          put('\\'), put('f');
          break;
        case '\n':
          put('\\'), put('n');
          break;
        case '\r':
          put('\\'), put('r');
          break;
        case '\t':
          put('\\'), put('t');
          break;
        case '\'':
          put('\\'), put('\'');
          break;
        case '\\':
          put('\\'), put('\\');
          break;
        default:
          if (u < 0x20) {
            put('\\'), put('u'), put('0'), put('0'), put(hex[u >> 4]), put(hex[u & 15]);
          } else {
            put(*c);
          }
      }
    }
    put('\'');
    put(']');
  }
  void put_step(const jnode* parent, const char* key, size_t index) {
    if (is_array(parent)) {
      put_index(index);
    } else {
      put_key(key != nullptr ? key : "");
    }
  }
  // The path of the node the runner produced last.
  bool build(const runner& r, const query& q) {
    clear();
    put('$');
    for (uint32_t k = 0; k < q.count; ++k) {
      const stage& s = r.stages[k];
      if (q.segments[k].descendant) {
        // Starts at 1, because frame 0 is the input, whose path the earlier stages have already
        // written. For $..b on {"a":[{"b":1}]} the frames add ['a'] and [0], and the stage's own
        // output adds ['b'], giving $['a'][0]['b'].
        for (size_t f = 1; f < s.depth; ++f) {
          put_step(s.frames[f - 1].node, s.frames[f].node->string, s.frames[f].index);
        }
      }
      put_step(s.target, s.out_key, s.out_index);
    }
    put('\0');
    return ok;
  }
  const char* text() { return bytes_.data(); }

 private:
  scratch<char> bytes_;
};

struct collect {
  jnode* result;
  path_builder* paths;  // for emit_paths
  bool failed;
};

// Takes the new item into the result array. A null item means that making it failed; the flag
// carries that past run, which only sees a sink that wanted no more.
bool keep(collect* c, jnode* item) {
  if (item == nullptr) {
    c->failed = true;
    return false;
  }
  add_item_to_array(c->result, item);
  return true;
}

bool emit_values(void* user, const jnode* node, const runner&, const query&) {
  return keep(static_cast<collect*>(user), copy_tree(node));
}

bool emit_paths(void* user, const jnode*, const runner& r, const query& q) {
  auto* c = static_cast<collect*>(user);
  return keep(c, c->paths->build(r, q) ? jnode_CreateString(c->paths->text()) : nullptr);
}

struct each {
  jnode_bool (*fn)(const jnode* node, void* user);
  void* user;
  long calls;
};

bool emit_each(void* user, const jnode* node, const runner&, const query&) {
  auto* e = static_cast<each*>(user);
  ++e->calls;
  // The node for which the callback returns 0 has already been counted. The run also ends when the
  // counter reaches LONG_MAX, as one more call would overflow it.
  return e->fn(node, e->user) != 0 && e->calls != LONG_MAX;
}

// Compiles and runs `path` over `root`; false with the record set on failure
// (an invalid query where it was found, else why evaluation stopped).
template <emit_fn emit>
bool query_tree(const jnode* root, const char* path, void* user, const bool* sink_failed) {
  compiled c;
  parser reader(c, path);
  if (!reader.parse()) {
    record_failure(path, reader.error_position(), reader.error_message());
    return false;
  }
  context ctx{root, &c, nullptr, 0, query_work_limit};
  run<emit>(c.top, root, ctx, user);
  // Translates a sink's own failure into the evaluator's, but only if no earlier reason is
  // recorded. jnode_QueryEach passes null here, since a callback that stops early is no error.
  if (ctx.failure == nullptr && sink_failed != nullptr && *sink_failed)
    ctx.failure = "out of memory";
  if (ctx.failure != nullptr) {
    record_failure(path, 0, ctx.failure);
    return false;
  }
  // Success clears the record too, so that an old message does not linger after a query that
  // worked.
  record_failure(nullptr, 0, nullptr);
  return true;
}

jnode* collect_nodes(const jnode* root, const char* path, bool paths) {
  // Null arguments return before the failure record is touched, so it still tells of the call
  // before.
  if (root == nullptr || path == nullptr) return nullptr;
  path_builder builder;
  collect sink{jnode_CreateArray(), paths ? &builder : nullptr, false};
  if (sink.result == nullptr) {
    record_failure(path, 0, "out of memory");
    return nullptr;
  }
  const bool ok = paths ? query_tree<emit_paths>(root, path, &sink, &sink.failed)
                        : query_tree<emit_values>(root, path, &sink, &sink.failed);
  // Results gathered before a failure are thrown away: the caller gets the whole list or null. A
  // query that selects nothing is no failure and returns an empty array.
  if (!ok) {
    jnode_Delete(sink.result);
    return nullptr;
  }
  return sink.result;
}

}  // namespace
}  // namespace jnode_detail

using namespace jnode_detail;

extern "C" {

jnode* jnode_Query(const jnode* root, const char* path) { return collect_nodes(root, path, false); }

jnode* jnode_QueryPaths(const jnode* root, const char* path) {
  return collect_nodes(root, path, true);
}

long jnode_QueryEach(const jnode* root, const char* path,
                     jnode_bool (*fn)(const jnode* node, void* user), void* user) {
  // -1 stands for bad arguments, an invalid query and a stopped evaluation alike; 0 means that the
  // query ran and selected nothing. Calls made to `fn` before a failure are not undone.
  if (root == nullptr || path == nullptr || fn == nullptr) return -1;
  each sink{fn, user, 0};
  if (!query_tree<emit_each>(root, path, &sink, nullptr)) return -1;
  return sink.calls;
}

}  // extern "C"
