// UTF-8 and \u decoding against references written from the definition:
// the sequence length for every lead and second byte (with third and fourth
// bytes from each class), find_invalid_utf8 over mixed runs, and the \u
// decoder for every code unit and a spread of surrogate pairs.
#include "utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The well-formed length at `p` by decoding: the scalar value must need
// exactly that many bytes and be neither a surrogate nor above U+10FFFF.
size_t reference_sequence(const unsigned char* p, size_t available) {
  const unsigned char lead = p[0];
  size_t length;
  uint32_t value;
  if (lead >= 0xC0 && lead < 0xE0) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    length = 4, value = lead & 0x07;
  } else {
    return 0;
  }
  if (available < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  return length;
}

TEST(Utf8, SequenceLengthsMatchTheDefinition) {
  const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  // One exact block per cut, so that a read past the end is caught.
  std::unique_ptr<unsigned char[]> blocks[5];
  for (size_t available = 1; available <= 4; ++available) {
    blocks[available].reset(new unsigned char[available]);
  }
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int second = 0; second < 0x100; ++second) {
      for (unsigned char third : tails) {
        for (unsigned char fourth : tails) {
          const unsigned char bytes[4] = {static_cast<unsigned char>(lead),
                                          static_cast<unsigned char>(second), third, fourth};
          // Every cut: a sequence may not run past the end.
          for (size_t available = 1; available <= 4; ++available) {
            unsigned char* const block = blocks[available].get();
            std::memcpy(block, bytes, available);
            ASSERT_EQ(jnode_detail::utf8_sequence(block, block + available),
                      reference_sequence(bytes, available))
                << std::hex << lead << " " << second << " " << int{third} << " " << int{fourth}
                << " in " << available;
          }
        }
      }
    }
  }
}

TEST(Utf8, FirstInvalidByteOfARun) {
  struct Row {
    std::string text;
    long fault;  // -1: valid
  };
  const Row rows[] = {
      {"", -1},
      {"plain ascii", -1},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", -1},
      {"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", -1},  // around the surrogates, the top
      {"ab\x80", 2},                                     // stray continuation
      {"a\xC0\xAF", 1},                                  // overlong '/'
      {"\xE0\x9F\xBF", 0},                               // overlong three-byte form
      {"ok\xED\xA0\x80", 2},                             // encoded surrogate
      {"\xF4\x90\x80\x80", 0},                           // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"xyz\xE2\x82", 3},  // cut short by the end
      {"\xC3\xA9\xC3", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::unique_ptr<unsigned char[]> block(new unsigned char[row.text.size() + 1]);
    std::memcpy(block.get(), row.text.data(), row.text.size());
    const unsigned char* const got =
        jnode_detail::find_invalid_utf8(block.get(), block.get() + row.text.size());
    EXPECT_EQ(got == nullptr ? -1 : got - block.get(), row.fault);
  }
}

// The UTF-8 form of a scalar value, from the definition.
std::string encode(uint32_t v) {
  std::string s;
  if (v < 0x80) {
    s += static_cast<char>(v);
  } else if (v < 0x800) {
    s += static_cast<char>(0xC0 | (v >> 6));
    s += static_cast<char>(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    s += static_cast<char>(0xE0 | (v >> 12));
    s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (v >> 18));
    s += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (v & 0x3F));
  }
  return s;
}

// The escape text through the decoder from an exact block: consumed bytes
// and the decoded text.
std::pair<int, std::string> decode(const std::string& escape) {
  std::unique_ptr<unsigned char[]> block(new unsigned char[escape.size() + 1]);
  std::memcpy(block.get(), escape.data(), escape.size());
  unsigned char out[8] = {};
  unsigned char* cursor = out;
  const int consumed =
      jnode_detail::utf16_literal_to_utf8(block.get(), block.get() + escape.size(), &cursor);
  return {consumed, std::string(reinterpret_cast<char*>(out), static_cast<size_t>(cursor - out))};
}

std::string escape_of(unsigned unit, bool upper) {
  char text[8];
  std::snprintf(text, sizeof text, upper ? "\\u%04X" : "\\u%04x", unit);
  return text;
}

TEST(Utf8, EveryCodeUnitDecodes) {
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    const auto [consumed, text] = decode(escape_of(unit, unit % 2 == 0));
    if (surrogate) {
      ASSERT_EQ(consumed, 0) << unit;  // alone, neither half is a character
    } else {
      ASSERT_EQ(consumed, 6) << unit;
      ASSERT_EQ(text, encode(unit)) << unit;
    }
  }
}

TEST(Utf8, SurrogatePairsAndMalformedEscapes) {
  for (unsigned high = 0xD800; high <= 0xDBFF; high += 0x3F) {
    for (unsigned low = 0xDC00; low <= 0xDFFF; low += 0x3F) {
      const uint32_t value = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
      const auto [consumed, text] = decode(escape_of(high, true) + escape_of(low, false));
      ASSERT_EQ(consumed, 12) << high << " " << low;
      ASSERT_EQ(text, encode(value));
    }
  }
  const char* const malformed[] = {
      "\\u",        "\\u12",          "\\u12G4",        "\\uD800",       "\\uD800\\u0041",
      "\\uD800\\n", "\\uD800\\uD800", "\\uDC00\\uD800", "\\uD83D\\uDE0", "\\uD83D",
  };
  for (const char* text : malformed) {
    EXPECT_EQ(decode(text).first, 0) << text;
  }
}

}  // namespace
