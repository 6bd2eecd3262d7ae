// Fuzz target: the streaming reader against the one-shot reader. The first
// byte picks the reader flags (low four bits), tree or event stream, several
// values (top bit, for the lenient reader without comments, whose value ends
// the one-shot parse finds) and the seed of the piece sizes; the rest is the
// text, fed in pieces of their own heap blocks so that any read past one is
// a sanitizer finding. Properties: the stream gives the values the one-shot
// parse gives (one, with only blanks after it; or, for several, the values of
// parse after parse from each end), the same printed trees (events: as many
// as a walk of those trees has), and fails exactly when the one-shot parse
// does, with its message at its offset.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
  const bool several =
      (data[0] & 0x80u) != 0 && (flags & (JNODE_PARSE_STRICT | JNODE_PARSE_COMMENTS)) == 0;
  uint32_t seed = ((data[0] >> 5) & 3u) + 1;
  ++data;
  --size;
  const char* const text = reinterpret_cast<const char*>(data);

  // The expectation: printed values, their event count, or the failure.
  std::vector<std::string> expected;
  size_t expected_events = 0;
  bool fails = false;
  std::string message;
  size_t offset = 0;
  // With several values the stream's own mark rule decides: the mark goes.
  size_t first = 0;
  if (several && size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) first = 3;
  for (size_t at = first;;) {
    if (several) {
      while (at < size && blank(data[at], flags)) ++at;
      if (at == size) break;
      // A remainder's own mark would be skipped by the one-shot reader.
      if (at > 0 && size - at >= 3 && std::memcmp(text + at, "\xEF\xBB\xBF", 3) == 0) return 0;
    }
    const char* end = nullptr;
    jnode* value = jnode_ParseWithFlags(text + at, size - at, &end, flags);
    if (value == nullptr) {
      fails = true;
      message = jnode_GetErrorMessage();
      offset = at + static_cast<size_t>(jnode_GetErrorPtr() - (text + at));
      break;
    }
    expected.push_back(print(value));
    expected_events += count_values(value);
    jnode_Delete(value);
    at = static_cast<size_t>(end - text);
    if (several) continue;
    while (at < size && blank(data[at], flags)) ++at;
    if (at < size) {
      if (data[at] == '/' && (flags & JNODE_PARSE_COMMENTS) != 0) return 0;
      fails = true;
      message = "text after the value";
      offset = at;
    }
    break;
  }
  const unsigned stream_flags = flags | (several ? JNODE_STREAM_MULTIPLE : 0u);

  size_t seen = 0;
  jnode_Stream* stream = events ? jnode_CreateEventStream(stream_flags, &counting, &seen)
                                : jnode_CreateStream(stream_flags);
  fuzz::require(stream != nullptr, "stream not created");
  std::vector<std::string> got;
  auto take = [&] {
    for (jnode* v; (v = jnode_StreamNext(stream)) != nullptr; jnode_Delete(v)) {
      got.push_back(print(v));
    }
  };
  int status = jnode_StreamOk;
  for (size_t at = 0; at < size && status == jnode_StreamOk;) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 17;
    if (n > size - at) n = size - at;
    auto piece = fuzz::exact_copy(data + at, n);
    status = jnode_StreamFeed(stream, piece.get(), n);
    at += n;
    take();
  }
  if (status == jnode_StreamOk) status = jnode_StreamFinish(stream);
  take();
  if (!fails) {
    fuzz::require(status == jnode_StreamOk, "the stream refused what the reader reads");
    if (events) {
      fuzz::require(seen == expected_events, "event count differs from the trees");
    } else {
      fuzz::require(got == expected, "stream trees differ");
    }
  } else {
    fuzz::require(status == jnode_StreamFailed, "the stream read what the reader refuses");
    size_t got_offset = 0;
    const char* why = jnode_StreamError(stream, &got_offset, nullptr, nullptr);
    fuzz::require(why != nullptr && message == why, "failure message differs");
    fuzz::require(got_offset == offset, "failure offset differs");
    // (A single value may come before the text after it fails.)
    if (!events && several) {
      fuzz::require(
          got.size() <= expected.size() && std::equal(got.begin(), got.end(), expected.begin()),
          "values before the failure differ");
    }
  }
  jnode_DeleteStream(stream);
  return 0;
}
