// Fuzz target: the streaming reader against the one-shot reader. The first
// byte picks the reader flags (low four bits), tree or event stream, and the
// seed of the piece sizes; the rest is the text, fed in pieces of its own
// heap blocks so that any read past one is a sanitizer finding. Properties:
// the stream succeeds exactly when the one-shot parse does with only blanks
// after the value, gives the same printed tree (events: as many values as a
// walk of that tree has), and fails with the same message at the same offset.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"

namespace {

size_t count_values(const jnode* item) {
  size_t n = 1 + (item->string != nullptr ? 1 : 0);
  const int kind = item->type & 0xFF;
  if (kind == jnode_Array || kind == jnode_Object) {
    ++n;  // the closing event
    for (const jnode* c = item->child; c != nullptr; c = c->next) n += count_values(c);
  }
  return n;
}

jnode_bool count(void* user) {
  ++*static_cast<size_t*>(user);
  return 1;
}
jnode_bool count_bool(void* user, jnode_bool) { return count(user); }
jnode_bool count_int(void* user, int64_t) { return count(user); }
jnode_bool count_double(void* user, double) { return count(user); }
jnode_bool count_text(void* user, const char*, size_t) { return count(user); }

const jnode_Events counting = {count,      count_bool, count_int, count_double, count_text,
                               count_text, count,      count,     count,        count};

std::string print(const jnode* tree) {
  char* text = jnode_PrintUnformatted(tree);
  std::string s = text != nullptr ? text : "";
  jnode_free(text);
  return s;
}

bool blank(unsigned char c, unsigned flags) {
  if ((flags & JNODE_PARSE_STRICT) != 0) return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  return c <= 0x20;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0] & 0xFu;
  const bool events = (data[0] & 0x10u) != 0;
  uint32_t seed = (data[0] >> 5) + 1;
  ++data;
  --size;
  const char* const text = reinterpret_cast<const char*>(data);
  // The stream skips a mark before a short text; the reader does not.
  if (size >= 3 && size < 5 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) return 0;

  // The expectation.
  const char* end = nullptr;
  jnode* expected = jnode_ParseWithFlags(text, size, &end, flags);
  std::string message;
  size_t offset = 0;
  if (expected == nullptr) {
    message = jnode_GetErrorMessage();
    offset = static_cast<size_t>(jnode_GetErrorPtr() - text);
  } else {
    size_t at = static_cast<size_t>(end - text);
    while (at < size && blank(data[at], flags)) ++at;
    if (at < size) {
      jnode_Delete(expected);
      if (data[at] == '/' && (flags & JNODE_PARSE_COMMENTS) != 0) return 0;
      expected = nullptr;
      message = "text after the value";
      offset = at;
    }
  }

  size_t seen = 0;
  jnode_Stream* stream =
      events ? jnode_CreateEventStream(flags, &counting, &seen) : jnode_CreateStream(flags);
  fuzz::require(stream != nullptr, "stream not created");
  jnode* value = nullptr;
  size_t values = 0;
  int status = jnode_StreamOk;
  for (size_t at = 0; at < size && status == jnode_StreamOk;) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 17;
    if (n > size - at) n = size - at;
    auto piece = fuzz::exact_copy(data + at, n);
    status = jnode_StreamFeed(stream, piece.get(), n);
    at += n;
    for (jnode* v; (v = jnode_StreamNext(stream)) != nullptr; ++values) {
      if (value == nullptr) {
        value = v;
      } else {
        jnode_Delete(v);
      }
    }
  }
  if (status == jnode_StreamOk) status = jnode_StreamFinish(stream);
  for (jnode* v; (v = jnode_StreamNext(stream)) != nullptr; ++values) {
    if (value == nullptr) {
      value = v;
    } else {
      jnode_Delete(v);
    }
  }
  fuzz::require(values <= 1, "more than one value without MULTIPLE");
  if (expected != nullptr) {
    fuzz::require(status == jnode_StreamOk, "the stream refused what the reader reads");
    if (events) {
      fuzz::require(seen == count_values(expected), "event count differs from the tree");
    } else {
      fuzz::require(value != nullptr && print(value) == print(expected), "stream tree differs");
    }
  } else {
    fuzz::require(status == jnode_StreamFailed, "the stream read what the reader refuses");
    size_t got_offset = 0;
    const char* got = jnode_StreamError(stream, &got_offset, nullptr, nullptr);
    fuzz::require(got != nullptr && message == got, "failure message differs");
    fuzz::require(got_offset == offset, "failure offset differs");
  }
  jnode_Delete(value);
  jnode_Delete(expected);
  jnode_DeleteStream(stream);
  return 0;
}
