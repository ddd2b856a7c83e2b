// atoi's classes of bytes, each written once as a test of one byte and, where SSE2 is there,
// beside it as the same test of the 16 bytes of a block (a byte mask, 0xFF where it holds). The
// plain scanner and the conversions use the first, the block scanner's readers the second; a
// test checks that the two agree on every byte value, and with the C library's "C" locale.
#ifndef KORVANE_BYTE_CLASSES_H
#define KORVANE_BYTE_CLASSES_H

#include "platform.h"

namespace korvane {

// atoi's white space, in the C locale whatever the process's locale is: tab, LF, VT, FF and CR,
// which are '\t' to '\t' + 4, and the space.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

#if KORVANE_HAVE_SSE2

// The bytes of a block that are digits, given each byte less '0' (which the readers keep, as
// the digits' values).
inline __m128i digit_bytes(__m128i digit_values) {
  return _mm_cmpeq_epi8(_mm_min_epu8(digit_values, _mm_set1_epi8(9)), digit_values);
}

// The bytes of a block that are atoi's white space.
inline __m128i space_bytes(__m128i bytes) {
  const __m128i past_tab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
  return _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(past_tab, _mm_set1_epi8(4)), past_tab),
                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
}

#endif

}  // namespace korvane

#endif  // KORVANE_BYTE_CLASSES_H
