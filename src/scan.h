// The byte scanners under the readers: runs of blanks, runs of strict
// blanks, and the bytes a string scan has to stop at. Each is written twice,
// sixteen bytes at a time with SSE2 and as portable loops (eight bytes at a
// time where the byte order allows); the two must agree byte for byte.
//
// JNODE_PORTABLE_SCAN (the CMake option of the same name) makes an x86
// build take the portable loops, so that the code every other target runs
// is also tested and sanitised where development happens. Size-first
// builds (JNODE_SIZE_FIRST) imply it and leave out the eight-byte words as
// well, keeping one byte loop per job.
#ifndef JNODE_SCAN_H
#define JNODE_SCAN_H

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(JNODE_SIZE_FIRST) && JNODE_SIZE_FIRST
#if !defined(JNODE_PORTABLE_SCAN)
#define JNODE_PORTABLE_SCAN 1
#endif
#define JNODE_SCAN_WORDS 0
#else
#define JNODE_SCAN_WORDS 1
#endif

#if defined(__SSE2__) && !defined(JNODE_PORTABLE_SCAN)
#define JNODE_SCAN_SSE2 1
#include <emmintrin.h>
#endif

namespace jnode_detail {

// First byte in [p, end) above 0x20, or end; sixteen bytes at a time where
// SSE2 exists (a byte is blank when its unsigned minimum with 0x20 is itself).
inline const unsigned char* skip_blank_run(const unsigned char* p, const unsigned char* end) {
#if defined(JNODE_SCAN_SSE2)
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blank = _mm_cmpeq_epi8(_mm_min_epu8(chunk, space), chunk);
    const unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFF;
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p < end && *p <= 0x20) ++p;
  return p;
}

// The blanks of strict mode: space, tab, line feed and carriage return.
constexpr uint64_t strict_blanks =
    (uint64_t{1} << ' ') | (uint64_t{1} << '\t') | (uint64_t{1} << '\n') | (uint64_t{1} << '\r');
inline bool is_strict_blank(unsigned char c) {
  return c <= 0x20 && ((strict_blanks >> c) & 1) != 0;
}

// First byte in [p, end) that is not a strict blank, or end. Indentation is
// mostly a line feed and a few blanks, settled before the wide loop.
inline const unsigned char* skip_strict_blank_run(const unsigned char* p,
                                                  const unsigned char* end) {
  for (int i = 0; i < 4; ++i) {
    if (p == end || !is_strict_blank(*p)) return p;
    ++p;
  }
#if defined(JNODE_SCAN_SSE2)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blank = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, space), _mm_cmpeq_epi8(chunk, tab)),
        _mm_or_si128(_mm_cmpeq_epi8(chunk, line_feed), _mm_cmpeq_epi8(chunk, carriage_return)));
    const unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFF;
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p < end && is_strict_blank(*p)) ++p;
  return p;
}

// First byte in [p, end) that a string scan must stop at, or end: '"' or a
// backslash; with `Checked` (the strict reader) also a byte below 0x20 or
// above 0x7F, which it looks at one by one. Sixteen bytes at a time where
// SSE2 exists (a signed compare with 0x20 catches both the control bytes and
// the high ones), then eight: a zero byte in (word ^ pattern) marks a match;
// the lowest flagged byte is always a true match (borrows only spread
// upwards), so the first one is found exactly.
template <bool Checked>
const unsigned char* find_string_stop(const unsigned char* p, const unsigned char* end) {
#if defined(JNODE_SCAN_SSE2)
  {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash));
      if constexpr (Checked) stop = _mm_or_si128(stop, _mm_cmplt_epi8(chunk, space));
      const int mask = _mm_movemask_epi8(stop);
      if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
      p += 16;
    }
  }
#endif
  if constexpr (JNODE_SCAN_WORDS && std::endian::native == std::endian::little) {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const uint64_t quote = word ^ (ones * '"');
      const uint64_t backslash = word ^ (ones * '\\');
      uint64_t found = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash);
      if constexpr (Checked) found |= ((word - ones * 0x20) & ~word) | word;
      found &= highs;
      if (found != 0) return p + (std::countr_zero(found) >> 3);
      p += 8;
    }
  }
  auto stops = [](unsigned char c) {
    return c == '"' || c == '\\' || (Checked && (c < 0x20 || c >= 0x80));
  };
  while (p < end && !stops(*p)) ++p;
  return p;
}
inline const unsigned char* find_quote_or_backslash(const unsigned char* p,
                                                    const unsigned char* end) {
  return find_string_stop<false>(p, end);
}
inline const unsigned char* find_string_special(const unsigned char* p, const unsigned char* end) {
  return find_string_stop<true>(p, end);
}

}  // namespace jnode_detail

#endif  // JNODE_SCAN_H
