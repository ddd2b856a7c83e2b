// The block scanner's road for lists of short numbers: while a chunk is classified, the value of
// every number of one or two digits that ends in it is worked out at once, into a ring of the
// last chunks' bytes, and a block's values are added with psadbw.
#ifndef KORVANE_SHORT_VALUE_RING_H
#define KORVANE_SHORT_VALUE_RING_H

#include "block_classes.h"
#include "platform.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// Lists of short numbers take a quicker road: for every byte of the last chunks, at
// (address & 127), the ring holds the signed value of the number of one or two digits that
// ends there, or kNotShort where no such number ends. A token is then one look-up at its last
// byte. Where numbers may be followed by white space, a white space byte right after a digit
// holds that digit's entry too, so that "5 ," is one look-up as well.
constexpr int8_t kNotShort = -128;

struct ShortValueRing {
  alignas(16) int8_t values[128];
  // The previous 16 bytes' digit values, digit flags, minus flags and entries, for the
  // look-back.
  __m128i digits;
  __m128i is_digit;
  __m128i is_minus;
  __m128i entries;
};

// The 16 bytes ending one (or two) bytes before these, the earlier bytes coming from `before`.
inline __m128i back_one(__m128i bytes, __m128i before) {
  return _mm_or_si128(_mm_slli_si128(bytes, 1), _mm_srli_si128(before, 15));
}
inline __m128i back_two(__m128i bytes, __m128i before) {
  return _mm_or_si128(_mm_slli_si128(bytes, 2), _mm_srli_si128(before, 14));
}

// The classes of an aligned chunk's bytes, as read_chunk gives them, with the chunk's part of
// the ring filled as each block is read. With kTrailingSpaces, white space right after a digit
// takes the digit's entry; without kSigned, the numbers are known to have no minus sign.
template <bool kTrailingSpaces, bool kSigned = true>
KORVANE_READS_PAST_TEXT inline ChunkBits chunk_bits(const char* chunk, ShortValueRing& ring) {
  int8_t* ring_values = ring.values + (reinterpret_cast<uintptr_t>(chunk) & 127);
  return read_chunk(
      chunk, [&ring, ring_values](__m128i bytes, const BlockClasses& classes, unsigned i) {
        const __m128i values = classes.digit_values;
        const __m128i digit = classes.digit;
        const __m128i minus = classes.minus;
        const __m128i digits = _mm_and_si128(values, digit);
        const __m128i digit_before = back_one(digit, ring.is_digit);
        // Ten times the digit before (0 where that is no digit), plus this one.
        const __m128i twice =
            _mm_add_epi8(back_one(digits, ring.digits), back_one(digits, ring.digits));
        const __m128i four_times = _mm_add_epi8(twice, twice);
        const __m128i magnitude =
            _mm_add_epi8(digits, _mm_add_epi8(_mm_add_epi8(four_times, four_times), twice));
        // The sign sits right before the number's first digit.
        __m128i value = magnitude;
        if (kSigned) {
          const __m128i negative =
              _mm_or_si128(_mm_and_si128(digit_before, back_two(minus, ring.is_minus)),
                           _mm_andnot_si128(digit_before, back_one(minus, ring.is_minus)));
          value = _mm_sub_epi8(_mm_xor_si128(magnitude, negative), negative);
        }
        // No short number ends on a non-digit, nor on the third digit of a run or later.
        const __m128i not_short =
            _mm_or_si128(_mm_cmpeq_epi8(digit, _mm_setzero_si128()),
                         _mm_and_si128(digit_before, back_two(digit, ring.is_digit)));
        __m128i entry = _mm_or_si128(_mm_andnot_si128(not_short, value),
                                     _mm_and_si128(not_short, _mm_set1_epi8(kNotShort)));
        if (kTrailingSpaces) {
          const __m128i inherits = _mm_and_si128(space_bytes(bytes), digit_before);
          entry = _mm_or_si128(_mm_andnot_si128(inherits, entry),
                               _mm_and_si128(inherits, back_one(entry, ring.entries)));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(ring_values + 16 * i), entry);
        ring.entries = entry;
        ring.digits = digits;
        ring.is_digit = digit;
        ring.is_minus = minus;
      });
}

// Sets the ring's look-back to the last block before `chunk` again, as that block left it when
// it filled the ring: its digits and minus signs, which splitting leaves as they were. (The
// entries it holds are looked back at only where white space takes a digit's entry.)
KORVANE_READS_PAST_TEXT inline void look_back_again(const char* chunk, ShortValueRing& ring) {
  const BlockClasses before =
      classify_block(_mm_load_si128(reinterpret_cast<const __m128i*>(chunk - 16)));
  ring.digits = _mm_and_si128(before.digit_values, before.digit);
  ring.is_digit = before.digit;
  ring.is_minus = before.minus;
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_SHORT_VALUE_RING_H
