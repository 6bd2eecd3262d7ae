// The streaming reader: bytes in pieces of any size, values (trees or
// events) out as they complete, several top-level values in one stream, and
// the failure's offset, line and column counted from the first byte fed.
//
// Design: the stream is a structural state machine with an explicit stack
// (arrays and objects, and what comes next in each: key, colon, value,
// comma or close), so depth costs memory, not recursion. Tokens are not read
// here: every string, number, literal and comment is handed whole to the
// reader's own token functions (read_token.h), so meanings, messages and
// fault positions are the one-shot reader's by construction. A token that
// runs into the end of a piece is the only thing kept across pieces: its
// bytes are copied aside until its end arrives, which bounds an event
// stream's memory by the depth and the longest token. The one-shot reader
// keeps its recursive descent, which is faster on whole texts than any
// resumable machine; the stream pays for resumability only at piece ends.
#include <cstdint>
#include <cstring>
#include <new>

#include "internal.h"
#include "key_set.h"
#include "list.h"
#include "number.h"
#include "read_token.h"
#include "scan.h"
#include "scratch.h"

namespace jnode_detail {
namespace {

constexpr unsigned reader_flags = JNODE_PARSE_STRICT | JNODE_PARSE_UNIQUE_KEYS |
                                  JNODE_PARSE_COMMENTS | JNODE_PARSE_TRAILING_COMMAS |
                                  JNODE_PARSE_RAW_NUMBERS;
constexpr unsigned stream_flags = reader_flags | JNODE_STREAM_MULTIPLE | JNODE_STREAM_ARRAY_ITEMS;

// What the machine expects next, outside tokens.
enum class expect : unsigned char {
  top_value,      // a top-level value
  after_top,      // only blanks, or with MULTIPLE the next value
  first_element,  // after '['
  element,        // after ',' in an array
  array_next,     // ',' or ']'
  first_key,      // after '{'
  key,            // after ',' in an object
  colon,
  member_value,
  object_next,  // ',' or '}'
};

// The kind of the token whose bytes are kept across pieces.
enum class carried : unsigned char {
  none,
  string,
  number,
  literal,
  slash,
  line_comment,
  block_comment
};

struct frame {
  jnode*
      container;  // null in event streams and for the array JNODE_STREAM_ARRAY_ITEMS leaves unbuilt
  jnode* last;    // its last child so far
  key_set* keys;  // the keys seen, with JNODE_PARSE_UNIQUE_KEYS
  size_t held_mark;  // event streams: the first kept key text of this object
  bool object;
};

// The bytes a number literal runs over, as the number scanner takes them.
inline bool is_number_byte(unsigned char c) {
  return is_number_start(c) || c == '.' || c == 'e' || c == 'E';
}

inline const char* literal_of(unsigned char first) {
  return first == 'n' ? "null" : first == 't' ? "true" : "false";
}

// Past the closing quote of a string whose body goes on at p, or null when
// [p, end) ends inside it; `escaped`: the byte before p began an escape.
const unsigned char* string_close(const unsigned char* p, const unsigned char* end, bool* escaped) {
  if (*escaped) {
    if (p == end) return nullptr;
    ++p;
    *escaped = false;
  }
  for (;;) {
    p = find_quote_or_backslash(p, end);
    if (p == end) return nullptr;
    if (*p == '"') return p + 1;
    if (p + 1 == end) {
      *escaped = true;
      return nullptr;
    }
    p += 2;
  }
}

// Past the "*/" that closes a block comment whose body goes on at p, or
// null; `star`: the byte before p was a '*' of the body.
const unsigned char* block_close(const unsigned char* p, const unsigned char* end, bool* star) {
  if (*star && p < end && *p == '/') return p + 1;
  *star = false;
  for (;;) {
    const void* found = std::memchr(p, '*', static_cast<size_t>(end - p));
    if (found == nullptr) return nullptr;
    p = static_cast<const unsigned char*>(found);
    if (p + 1 == end) {
      *star = true;
      return nullptr;
    }
    if (p[1] == '/') return p + 2;
    ++p;
  }
}

// Event streams decode each string into one block of theirs, reused from
// string to string, rather than allocate and release one per text. The
// reader's string code takes its block from hooks, which carry no context:
// the block in use is named per thread (as the failure record is kept) for
// the length of one read.
JNODE_ERROR_STORAGE scratch<char>* text_block = nullptr;
void* text_block_allocate(size_t size) {
  if (!text_block->reserve(size)) return nullptr;
  return text_block->data();
}
void text_block_release(void*) {}
constexpr internal_hooks text_block_hooks = {text_block_allocate, text_block_release, nullptr};

}  // namespace

class stream_reader {
 public:
  stream_reader(unsigned flags, bool tree, const jnode_Events* events, void* user)
      : flags_(flags),
        token_flags_(tree ? flags : flags & ~JNODE_PARSE_RAW_NUMBERS),
        tree_(tree),
        multiple_((flags & JNODE_STREAM_MULTIPLE) != 0),
        array_items_((flags & JNODE_STREAM_ARRAY_ITEMS) != 0),
        strict_((flags & JNODE_PARSE_STRICT) != 0),
        comments_((flags & JNODE_PARSE_COMMENTS) != 0),
        trailing_((flags & JNODE_PARSE_TRAILING_COMMAS) != 0),
        unique_((flags & JNODE_PARSE_UNIQUE_KEYS) != 0),
        user_(user) {
    if (events != nullptr) events_ = *events;
  }
  stream_reader(const stream_reader&) = delete;
  stream_reader& operator=(const stream_reader&) = delete;
  ~stream_reader() {
    release_partial();
    for (size_t i = ready_head_; i < ready_.size(); ++i) jnode_Delete(ready_[i]);
  }

  int feed(const unsigned char* bytes, size_t length);
  int finish();
  int answer();
  jnode* next();
  const char* error(size_t* offset, size_t* line, size_t* column) const;

 private:
  bool run(const unsigned char* begin, const unsigned char* end, size_t base, bool closed);
  const unsigned char* scalar(const unsigned char* p, const unsigned char* end, bool closed,
                              bool is_key);
  bool deliver_scalar(jnode* item, size_t string_length);
  bool take_key(jnode* item, size_t string_length, size_t offset);
  bool attach(jnode* item);
  bool open(size_t offset, bool object);
  bool close();
  bool value_done();
  bool begin_carry(carried kind, const unsigned char* p, const unsigned char* end);
  size_t carry_extent(const unsigned char* p, const unsigned char* end, bool* complete);
  bool finish_carry();
  bool fail(size_t offset, int code);
  bool stop() {
    status_ = jnode_StreamStopped;
    release_partial();
    return false;
  }
  void release_partial();
  void count_lines(const unsigned char* p, size_t n, size_t offset);
  size_t offset_of(const unsigned char* p) const { return base_ + static_cast<size_t>(p - span_); }

  const unsigned flags_;
  // Event streams pass numbers as values: raw number texts are for trees.
  const unsigned token_flags_;
  const bool tree_, multiple_, array_items_, strict_, comments_, trailing_, unique_;
  jnode_Events events_{};
  void* const user_;

  int status_ = jnode_StreamOk;
  bool pending_ = false;  // failed, not yet told (see answer)
  bool finished_ = false;
  expect expect_ = expect::top_value;
  scratch<frame, 16> stack_;

  // The span being run: its first byte, its end and the stream offset of its first byte.
  const unsigned char* span_ = nullptr;
  const unsigned char* span_end_ = nullptr;
  size_t base_ = 0;

  size_t total_ = 0;  // bytes fed
  unsigned char last_byte_ = 0;
  unsigned bom_ = 0;  // bytes of a leading byte order mark seen
  bool bom_done_ = false;

  // Line feeds counted in [0, counted_): the line of counted_, where it
  // starts, and where the line before it starts.
  size_t counted_ = 0;
  size_t line_ = 1;
  size_t line_start_ = 0;
  size_t previous_line_start_ = 0;

  carried carry_kind_ = carried::none;
  size_t carry_start_ = 0;
  bool escaped_ = false;  // a carried string ends inside an escape
  bool star_ = false;     // a carried block comment ends on a '*'
  scratch<unsigned char> carry_;

  // Tree streams: the value being built, the key waiting for its value,
  // and finished values not taken yet (from ready_head_ on).
  jnode* root_ = nullptr;
  char* pending_key_ = nullptr;
  scratch<jnode*> ready_;
  size_t ready_head_ = 0;
  // Event streams with unique keys: the key texts of the open objects.
  scratch<char*> held_;
  // Event streams: the block string texts are decoded into.
  scratch<char> text_;

  int code_ = jnode_ErrorNone;
  size_t fail_offset_ = 0;
  size_t fail_line_ = 1, fail_column_ = 1;  // at fail_offset_
  size_t last_line_ = 1, last_column_ = 1;  // at the last byte fed, for a failure past it
};

void stream_reader::count_lines(const unsigned char* p, size_t n, size_t offset) {
  const unsigned char* const end = p + n;
  for (;;) {
    const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (found == nullptr) break;
    const auto* line_feed = static_cast<const unsigned char*>(found);
    previous_line_start_ = line_start_;
    line_start_ = offset + static_cast<size_t>(line_feed - p) + 1;
    ++line_;
    offset += static_cast<size_t>(line_feed + 1 - p);
    p = line_feed + 1;
  }
  counted_ += n;
}

bool stream_reader::fail(size_t offset, int code) {
  status_ = jnode_StreamFailed;
  code_ = code;
  fail_offset_ = offset;
  // The line feeds of the span before the failure; every earlier byte is counted.
  const size_t span_end = base_ + static_cast<size_t>(span_end_ - span_);
  const size_t upto = offset < span_end ? offset : span_end;
  // (Only out of memory fails while bytes before the span are uncounted.)
  if (upto > counted_ && counted_ >= base_) {
    count_lines(span_ + (counted_ - base_), upto - counted_, counted_);
  }
  fail_line_ = line_;
  fail_column_ = offset - line_start_ + 1;
  if (total_ > 0) {
    // Only used when the failure lies past the last byte, so all is counted.
    if (last_byte_ == '\n') {
      last_line_ = line_ - 1;
      last_column_ = total_ - previous_line_start_;
    } else {
      last_line_ = line_;
      last_column_ = total_ - line_start_;
    }
  }
  release_partial();
  return false;
}

void stream_reader::release_partial() {
  if (root_ != nullptr) jnode_Delete(root_);
  root_ = nullptr;
  if (pending_key_ != nullptr) global_hooks.deallocate(pending_key_);
  pending_key_ = nullptr;
  for (size_t i = 0; i < stack_.size(); ++i) {
    if (stack_[i].keys != nullptr) {
      stack_[i].keys->~key_set();
      global_hooks.deallocate(stack_[i].keys);
    }
  }
  stack_.resize_down(0);
  for (size_t i = 0; i < held_.size(); ++i) global_hooks.deallocate(held_[i]);
  held_.resize_down(0);
}

const char* stream_reader::error(size_t* offset, size_t* line, size_t* column) const {
  if (status_ != jnode_StreamFailed || pending_) return nullptr;
  // As the one-shot reader, a failure past the text names its last byte;
  // strict reading names the end itself when the text ended too early.
  const bool past = fail_offset_ >= total_ && !(strict_ && code_ == jnode_ErrorEndOfText);
  if (offset != nullptr) *offset = !past ? fail_offset_ : total_ > 0 ? total_ - 1 : 0;
  if (line != nullptr) *line = past ? last_line_ : fail_line_;
  if (column != nullptr) *column = past ? last_column_ : fail_column_;
  return jnode_ErrorMessage(code_);
}

jnode* stream_reader::next() {
  if (ready_head_ == ready_.size()) return nullptr;
  jnode* const value = ready_[ready_head_++];
  if (ready_head_ == ready_.size()) {
    ready_head_ = 0;
    ready_.resize_down(0);
  }
  return value;
}

// ---------------------------------------------------------------- values

bool stream_reader::attach(jnode* item) {
  if (pending_key_ != nullptr) {
    item->string = pending_key_;
    pending_key_ = nullptr;
  }
  if (stack_.empty() || stack_.back().container == nullptr) {
    root_ = item;
    return true;
  }
  frame& parent = stack_.back();
  if (parent.last == nullptr) {
    parent.container->child = item;
  } else {
    list_chain(parent.last, item);
  }
  parent.last = item;
  return true;
}

// After a value: deliver it when it is a whole top-level value or an
// element of the unbuilt array, and expect what its container expects.
bool stream_reader::value_done() {
  const bool top = stack_.empty();
  if (tree_ && root_ != nullptr && (top || stack_.back().container == nullptr)) {
    if (!ready_.push(root_)) return fail(base_, jnode_ErrorOutOfMemory);
    root_ = nullptr;
  }
  if (top) {
    expect_ = expect::after_top;
  } else {
    expect_ = stack_.back().object ? expect::object_next : expect::array_next;
  }
  return true;
}

bool stream_reader::deliver_scalar(jnode* item, size_t string_length) {
  if (tree_) {
    attach(item);
    return value_done();
  }
  jnode_bool go = 1;
  switch (kind_of(item)) {
    case jnode_Null:
      if (events_.null_value != nullptr) go = events_.null_value(user_);
      break;
    case jnode_Bool:
      if (events_.bool_value != nullptr) go = events_.bool_value(user_, item->valueint != 0);
      break;
    case jnode_Int:
      if (events_.int_value != nullptr) go = events_.int_value(user_, item->valueint);
      break;
    case jnode_Number:
      if (events_.number_value != nullptr) go = events_.number_value(user_, item->valuedouble);
      break;
    default:  // a string
      if (events_.string_value != nullptr) {
        go = events_.string_value(user_, item->valuestring, string_length);
      }
      break;
  }
  if (!go) return stop();
  return value_done();
}

// A member's key, read into `item`'s valuestring: checked against the
// object's keys, then kept for its value (trees) or passed on (events).
bool stream_reader::take_key(jnode* item, size_t string_length, size_t offset) {
  char* const text = item->valuestring;
  if (tree_) pending_key_ = text;
  if (unique_) {
    frame& object = stack_.back();
    const int inserted = object.keys->insert(text, string_length, nullptr);
    if (inserted <= 0) {
      if (!tree_) global_hooks.deallocate(text);  // owned: see scalar
      return fail(inserted == 0 ? offset : base_,
                  inserted == 0 ? jnode_ErrorDuplicateKey : jnode_ErrorOutOfMemory);
    }
    if (!tree_ && !held_.push(text)) {
      global_hooks.deallocate(text);
      return fail(base_, jnode_ErrorOutOfMemory);
    }
  }
  expect_ = expect::colon;
  if (tree_) return true;
  const jnode_bool go = events_.key == nullptr || events_.key(user_, text, string_length);
  return go ? true : stop();
}

bool stream_reader::open(size_t offset, bool object) {
  if (stack_.size() >= JNODE_NESTING_LIMIT) return fail(offset, jnode_ErrorNestingTooDeep);
  frame f{nullptr, nullptr, nullptr, held_.size(), object};
  if (tree_ && !(array_items_ && stack_.empty() && !object)) {
    jnode* const item = jnode_New_Item(&global_hooks);
    if (item == nullptr) return fail(offset, jnode_ErrorOutOfMemory);
    item->type = object ? jnode_Object : jnode_Array;
    attach(item);
    f.container = item;
  }
  if (object && unique_) {
    void* const block = global_hooks.allocate(sizeof(key_set));
    if (block == nullptr) return fail(offset, jnode_ErrorOutOfMemory);
    f.keys = new (block) key_set(heap_allocation(), nullptr, 0);
  }
  if (!stack_.push(f)) {
    if (f.keys != nullptr) {
      f.keys->~key_set();
      global_hooks.deallocate(f.keys);
    }
    return fail(offset, jnode_ErrorOutOfMemory);
  }
  expect_ = object ? expect::first_key : expect::first_element;
  if (tree_) return true;
  jnode_bool (*const handler)(void*) = object ? events_.start_object : events_.start_array;
  return handler == nullptr || handler(user_) ? true : stop();
}

bool stream_reader::close() {
  const frame f = stack_.back();
  stack_.pop();
  if (f.container != nullptr) list_close(f.container->child, f.last);
  if (f.keys != nullptr) {
    f.keys->~key_set();
    global_hooks.deallocate(f.keys);
  }
  for (size_t i = f.held_mark; i < held_.size(); ++i) global_hooks.deallocate(held_[i]);
  held_.resize_down(f.held_mark);
  if (!tree_) {
    jnode_bool (*const handler)(void*) = f.object ? events_.end_object : events_.end_array;
    if (handler != nullptr && !handler(user_)) return stop();
  }
  return value_done();
}

// The scalar (or key) starting at p. Returns past it; null when its bytes
// were carried to the next piece, or the stream failed or stopped.
const unsigned char* stream_reader::scalar(const unsigned char* p, const unsigned char* end,
                                           bool closed, bool is_key) {
  const unsigned char first = *p;
  if (!closed) {
    if (first == 'n' || first == 't' || first == 'f') {
      const char* const literal = literal_of(first);
      const size_t available = static_cast<size_t>(end - p);
      if (available < std::strlen(literal) && std::memcmp(p, literal, available) == 0) {
        return begin_carry(carried::literal, p, end), nullptr;
      }
    }
  }
  // Strings and numbers are tried in place: one whose bytes run to the end
  // of the piece is carried instead.
  jnode local{};
  jnode* item = &local;
  // A key needs no item of its own: its text moves to its value's.
  if (tree_ && !is_key) {
    item = jnode_New_Item(&global_hooks);
    if (item == nullptr) return fail(offset_of(p), jnode_ErrorOutOfMemory), nullptr;
  }
  size_t string_length = 0;
  // Texts of trees, and keys kept to check later keys against, are owned.
  const bool owned = tree_ || (is_key && unique_);
  text_block = &text_;
  const token_read read =
      read_scalar_token(p, static_cast<size_t>(end - p), token_flags_, item, &string_length,
                        owned ? global_hooks : text_block_hooks);
  if (!closed && is_number_start(first)) {
    // The number scanner takes the whole run of number bytes, usually just
    // what it converted.
    const unsigned char* run = p + (read.ok ? read.end : 1);
    while (run < end && is_number_byte(*run)) ++run;
    if (run == end) {
      if (item != &local) jnode_Delete(item);  // with the raw text it may hold
      return begin_carry(carried::number, p, end), nullptr;
    }
  }
  if (!read.ok) {
    if (item != &local) global_hooks.deallocate(item);
    bool escaped = false;
    if (first == '"' && !closed && string_close(p + 1, end, &escaped) == nullptr &&
        read.code != jnode_ErrorOutOfMemory) {
      return begin_carry(carried::string, p, end), nullptr;
    }
    return fail(offset_of(p) + read.end, read.code), nullptr;
  }
  bool going;
  if (is_key) {
    going = take_key(item, string_length, offset_of(p));
  } else {
    going = deliver_scalar(item, string_length);
  }
  return going ? p + read.end : nullptr;
}

// ---------------------------------------------------------------- the machine

// Runs [begin, end), whose first byte is at stream offset `base`. `closed`:
// nothing can follow that would extend a token reaching `end`. False when
// the stream failed or stopped; a token carried to the next piece ends the
// run with true.
bool stream_reader::run(const unsigned char* begin, const unsigned char* end, size_t base,
                        bool closed) {
  span_ = begin;
  span_end_ = end;
  base_ = base;
  const unsigned char* p = begin;
  while (p < end) {
    const unsigned char c = *p;
    if (strict_ ? is_strict_blank(c) : c <= 0x20) {
      p = strict_ ? skip_strict_blank_run(p, end) : skip_blank_run(p, end);
      continue;
    }
    if (c == '/' && comments_) {
      if (end - p < 2) {
        if (!closed) return begin_carry(carried::slash, p, end);
      } else if (p[1] == '/' || p[1] == '*') {
        const unsigned char* stop;
        if (p[1] == '/') {
          stop = static_cast<const unsigned char*>(
              std::memchr(p + 2, '\n', static_cast<size_t>(end - p - 2)));
        } else {
          bool star = false;
          stop = block_close(p + 2, end, &star);
        }
        if (stop == nullptr) {
          if (!closed) {
            return begin_carry(p[1] == '/' ? carried::line_comment : carried::block_comment, p,
                               end);
          }
          stop = end;
        }
        const token_read read = skip_comment_token(p, static_cast<size_t>(stop - p), flags_);
        if (!read.ok) return fail(offset_of(p) + read.end, read.code);
        p += read.end;
        continue;
      }
      // A lone '/' is no comment: it fails below like any stray byte.
    }
    switch (expect_) {
      case expect::after_top:
        if (!multiple_) return fail(offset_of(p), jnode_ErrorTextAfterValue);
        expect_ = expect::top_value;
        [[fallthrough]];
      case expect::top_value:
      case expect::first_element:
      case expect::element:
      case expect::member_value:
        if (c == ']' &&
            (expect_ == expect::first_element || (expect_ == expect::element && trailing_))) {
          if (!close()) return false;
          ++p;
          continue;
        }
        if (c == '[' || c == '{') {
          if (!open(offset_of(p), c == '{')) return false;
          ++p;
          continue;
        }
        p = scalar(p, end, closed, false);
        if (p == nullptr) return status_ == jnode_StreamOk;
        continue;
      case expect::first_key:
      case expect::key:
        if (c == '}' && (expect_ == expect::first_key || trailing_)) {
          if (!close()) return false;
          ++p;
          continue;
        }
        // The default reader places this one past the byte, strict reading on it.
        if (c != '"') return fail(offset_of(p) + (strict_ ? 0 : 1), jnode_ErrorExpectedKey);
        p = scalar(p, end, closed, true);
        if (p == nullptr) return status_ == jnode_StreamOk;
        continue;
      case expect::colon:
        if (c != ':') return fail(offset_of(p), jnode_ErrorExpectedColon);
        expect_ = expect::member_value;
        ++p;
        continue;
      case expect::array_next:
      case expect::object_next: {
        const bool object = expect_ == expect::object_next;
        if (c == ',') {
          expect_ = object ? expect::key : expect::element;
        } else if (c == (object ? '}' : ']')) {
          if (!close()) return false;
        } else {
          return fail(offset_of(p),
                      object ? jnode_ErrorExpectedMemberEnd : jnode_ErrorExpectedElementEnd);
        }
        ++p;
        continue;
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------- carried tokens

bool stream_reader::begin_carry(carried kind, const unsigned char* p, const unsigned char* end) {
  const size_t n = static_cast<size_t>(end - p);
  if (!carry_.reserve(n)) return fail(offset_of(p), jnode_ErrorOutOfMemory);
  carry_.resize_down(0);
  std::memcpy(carry_.data(), p, n);
  carry_.resize_down(n);
  carry_kind_ = kind;
  carry_start_ = offset_of(p);
  escaped_ = false;
  star_ = false;
  if (kind == carried::string) string_close(p + 1, end, &escaped_);
  if (kind == carried::block_comment) star_ = n >= 3 && end[-1] == '*';
  return true;
}

// How many bytes at p still belong to the carried token; `complete` when it
// ends among them.
size_t stream_reader::carry_extent(const unsigned char* p, const unsigned char* end,
                                   bool* complete) {
  *complete = true;
  const size_t available = static_cast<size_t>(end - p);
  switch (carry_kind_) {
    case carried::string: {
      const unsigned char* const close = string_close(p, end, &escaped_);
      if (close != nullptr) return static_cast<size_t>(close - p);
      break;
    }
    case carried::number: {
      const unsigned char* q = p;
      while (q < end && is_number_byte(*q)) ++q;
      if (q < end) return static_cast<size_t>(q - p);
      break;
    }
    case carried::literal: {
      const char* const literal = literal_of(carry_[0]);
      const size_t held = carry_.size();
      const size_t want = std::strlen(literal) - held;
      size_t n = 0;
      // Up to the literal's length, or the first byte that breaks it.
      while (n < want && n < available) {
        if (p[n] != static_cast<unsigned char>(literal[held + n])) return n + 1;
        ++n;
      }
      if (n == want) return n;
      break;
    }
    case carried::slash:
      if (*p == '/' || *p == '*') {
        carry_kind_ = *p == '/' ? carried::line_comment : carried::block_comment;
        return 1 + carry_extent(p + 1, end, complete);
      }
      return 0;
    case carried::line_comment: {
      const void* line_feed = std::memchr(p, '\n', available);
      if (line_feed != nullptr)
        return static_cast<size_t>(static_cast<const unsigned char*>(line_feed) - p);
      break;
    }
    case carried::block_comment: {
      const unsigned char* const close = block_close(p, end, &star_);
      if (close != nullptr) return static_cast<size_t>(close - p);
      break;
    }
    case carried::none:
      return 0;
  }
  *complete = false;
  return available;
}

// Runs the carried token, now whole, and forgets it.
bool stream_reader::finish_carry() {
  carry_kind_ = carried::none;
  const unsigned char* const begin = carry_.data();
  const size_t n = carry_.size();
  if (!run(begin, begin + n, carry_start_, true)) return false;
  if (counted_ < carry_start_ + n) {
    count_lines(begin + (counted_ - carry_start_), carry_start_ + n - counted_, counted_);
  }
  return true;
}

// A failure placed on the byte after the last one fed (a key that is not a
// string) is told when that byte arrives or the input ends: the one-shot
// reader names the last byte when the text ends there.
int stream_reader::answer() {
  if (status_ == jnode_StreamFailed && fail_offset_ >= total_ && !finished_) {
    pending_ = true;
    return jnode_StreamOk;
  }
  return status_;
}

int stream_reader::feed(const unsigned char* bytes, size_t length) {
  if (status_ != jnode_StreamOk) {
    total_ += length;
    if (length != 0) pending_ = false;
    return pending_ ? jnode_StreamOk : status_;
  }
  if (length == 0) return status_;
  if (finished_) {
    span_ = span_end_ = nullptr;
    base_ = total_;
    fail(total_, jnode_ErrorTextAfterValue);
    total_ += length;
    return status_;
  }
  const size_t chunk_base = total_;
  total_ += length;
  last_byte_ = bytes[length - 1];
  const unsigned char* p = bytes;
  const unsigned char* const end = bytes + length;

  if (!bom_done_) {
    static const unsigned char mark[] = {0xEF, 0xBB, 0xBF};
    while (bom_ < 3 && p < end && *p == mark[bom_]) {
      ++bom_;
      ++p;
    }
    if (bom_ == 3) {
      bom_done_ = true;
      counted_ = 3;
    } else if (p == end) {
      return answer();  // all so far may still be a mark
    } else {
      bom_done_ = true;
      // The bytes taken for a mark are text after all.
      if (bom_ > 0 && !run(mark, mark + bom_, 0, false)) return answer();
    }
  }

  if (carry_kind_ != carried::none) {
    bool complete = false;
    const size_t n = carry_extent(p, end, &complete);
    const size_t held = carry_.size();
    if (!carry_.reserve(held + n)) {
      span_ = span_end_ = p;
      base_ = chunk_base + static_cast<size_t>(p - bytes);
      fail(base_, jnode_ErrorOutOfMemory);
      return answer();
    }
    std::memcpy(carry_.data() + held, p, n);
    carry_.resize_down(held + n);
    if (!complete) return answer();
    if (!finish_carry()) return answer();
    p += n;
  }
  if (!run(p, end, chunk_base + static_cast<size_t>(p - bytes), false)) return answer();
  const size_t upto = carry_kind_ != carried::none ? carry_start_ : total_;
  if (upto > counted_) count_lines(bytes + (counted_ - chunk_base), upto - counted_, counted_);
  return answer();
}

int stream_reader::finish() {
  pending_ = false;
  if (status_ != jnode_StreamOk || finished_) return status_;
  finished_ = true;
  if (!bom_done_ && bom_ > 0) {
    static const unsigned char mark[] = {0xEF, 0xBB, 0xBF};
    bom_done_ = true;
    if (!run(mark, mark + bom_, 0, true)) return status_;
  }
  if (carry_kind_ != carried::none && !finish_carry()) return status_;
  span_ = span_end_ = nullptr;
  base_ = total_;
  if (!stack_.empty() || (expect_ == expect::top_value && !multiple_)) {
    fail(total_, jnode_ErrorEndOfText);
  }
  return status_;
}

}  // namespace jnode_detail

using namespace jnode_detail;

struct jnode_Stream {
  stream_reader reader;
  jnode_Stream(unsigned flags, bool tree, const jnode_Events* events, void* user)
      : reader(flags, tree, events, user) {}
};

namespace {

jnode_Stream* create(unsigned flags, bool tree, const jnode_Events* events, void* user) {
  if ((flags & ~stream_flags) != 0) return nullptr;
  void* const block = global_hooks.allocate(sizeof(jnode_Stream));
  if (block == nullptr) return nullptr;
  return new (block) jnode_Stream(flags, tree, events, user);
}

}  // namespace

extern "C" {

jnode_Stream* jnode_CreateStream(unsigned flags) { return create(flags, true, nullptr, nullptr); }

jnode_Stream* jnode_CreateEventStream(unsigned flags, const jnode_Events* events, void* user) {
  if ((flags & JNODE_STREAM_ARRAY_ITEMS) != 0) return nullptr;
  return create(flags, false, events, user);
}

int jnode_StreamFeed(jnode_Stream* stream, const char* bytes, size_t length) {
  if (stream == nullptr) return jnode_StreamFailed;
  if (bytes == nullptr) length = 0;
  return stream->reader.feed(reinterpret_cast<const unsigned char*>(bytes), length);
}

int jnode_StreamFinish(jnode_Stream* stream) {
  if (stream == nullptr) return jnode_StreamFailed;
  return stream->reader.finish();
}

jnode* jnode_StreamNext(jnode_Stream* stream) {
  if (stream == nullptr) return nullptr;
  return stream->reader.next();
}

const char* jnode_StreamError(const jnode_Stream* stream, size_t* offset, size_t* line,
                              size_t* column) {
  if (stream == nullptr) return nullptr;
  return stream->reader.error(offset, line, column);
}

void jnode_DeleteStream(jnode_Stream* stream) {
  if (stream == nullptr) return;
  stream->~jnode_Stream();
  global_hooks.deallocate(stream);
}

}  // extern "C"
