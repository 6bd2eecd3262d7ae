// The byte scanners against one-byte-at-a-time references: for every length
// up to a few wide steps, every start offset and every position of the first
// stopping byte, each scanner must return exactly that position. The text
// sits in a block of its own exact size, so reads past the end are caught
// under the sanitizers. The asan-portable preset runs the same cases on the
// portable loops.
#include "scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Scanner = const unsigned char* (*)(const unsigned char*, const unsigned char*);

struct Case {
  const char* name;
  Scanner scan;
  bool (*stops)(unsigned char);        // the reference: does the scan stop here?
  std::vector<unsigned char> passed;   // bytes the scan runs over
  std::vector<unsigned char> stopped;  // bytes it stops at
};

bool blank_stop(unsigned char c) { return c > 0x20; }
bool strict_blank_stop(unsigned char c) {
  return !(c == ' ' || c == '\t' || c == '\n' || c == '\r');
}
bool quote_stop(unsigned char c) { return c == '"' || c == '\\'; }
bool special_stop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

std::vector<Case> cases() {
  return {
      {"skip_blank_run",
       jnode_detail::skip_blank_run,
       blank_stop,
       {' ', '\t', '\n', '\r', 0x00, 0x01, 0x1F, 0x20},
       {0x21, '"', '/', '0', 0x7F, 0x80, 0xFF}},
      {"skip_strict_blank_run",
       jnode_detail::skip_strict_blank_run,
       strict_blank_stop,
       {' ', '\t', '\n', '\r'},
       {0x00, 0x0B, 0x0C, 0x1F, 0x21, '/', 0x80, 0xA0, 0xFF}},
      {"find_quote_or_backslash",
       jnode_detail::find_quote_or_backslash,
       quote_stop,
       {'a', ' ', 0x00, 0x1F, 0x21, 0x23, '[', ']', 0x7F, 0x80, 0xA2, 0xDC, 0xFF},
       {'"', '\\'}},
      {"find_string_special",
       jnode_detail::find_string_special,
       special_stop,
       {'a', ' ', 0x21, 0x23, '[', ']', '~', 0x7F},
       {'"', '\\', 0x00, 0x01, 0x1F, 0x80, 0xA2, 0xDC, 0xFF}},
  };
}

// The reference position of the first stopping byte in [p, end).
size_t reference(const Case& c, const unsigned char* p, size_t length) {
  size_t i = 0;
  while (i < length && !c.stops(p[i])) ++i;
  return i;
}

TEST(Scanners, ByteClassesAgreeWithTheirReference) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    for (unsigned char b : c.passed) EXPECT_FALSE(c.stops(b)) << int{b};
    for (unsigned char b : c.stopped) EXPECT_TRUE(c.stops(b)) << int{b};
    // Every byte value, alone in an exact block.
    for (int b = 0; b < 256; ++b) {
      std::unique_ptr<unsigned char[]> block(new unsigned char[1]);
      block[0] = static_cast<unsigned char>(b);
      const size_t got = static_cast<size_t>(c.scan(block.get(), block.get() + 1) - block.get());
      EXPECT_EQ(got, reference(c, block.get(), 1)) << "byte " << b;
    }
  }
}

TEST(Scanners, StopAtTheFirstStoppingByteAtEveryPosition) {
  constexpr size_t longest = 70;  // past four sixteen-byte steps and their tails
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    for (size_t length = 0; length <= longest; ++length) {
      // A run of passed bytes (cycling through the class), with at most one
      // stopping byte at `stop` and, behind it, another that must not count.
      for (size_t stop = 0; stop <= length; ++stop) {
        const unsigned char stopper = c.stopped[(length + stop) % c.stopped.size()];
        std::unique_ptr<unsigned char[]> block(new unsigned char[length == 0 ? 1 : length]);
        for (size_t i = 0; i < length; ++i) block[i] = c.passed[(i * 7 + length) % c.passed.size()];
        if (stop < length) block[stop] = stopper;
        if (stop + 3 < length) block[stop + 3] = c.stopped[0];
        for (size_t from = 0; from <= length && from <= 17; ++from) {
          const unsigned char* const begin = block.get() + from;
          const unsigned char* const end = block.get() + length;
          const size_t got = static_cast<size_t>(c.scan(begin, end) - begin);
          ASSERT_EQ(got, reference(c, begin, length - from))
              << "length " << length << ", stop " << stop << ", from " << from;
        }
      }
    }
  }
}

// An empty range, and a range ending right before a stopping byte that lies
// inside the same block: the scan must not look past its end.
TEST(Scanners, NeverLookPastTheEnd) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    for (size_t length = 0; length <= 40; ++length) {
      std::unique_ptr<unsigned char[]> block(new unsigned char[length + 1]);
      for (size_t i = 0; i < length; ++i) block[i] = c.passed[i % c.passed.size()];
      block[length] = c.stopped[0];
      const unsigned char* const end = block.get() + length;
      EXPECT_EQ(c.scan(block.get(), end), end) << "length " << length;
    }
  }
}

}  // namespace
