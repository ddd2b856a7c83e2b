// The SSE2 tier's primitives for the place-value kernel: a chunk in four quarters of 16 bytes,
// its classes gathered into general registers by movemask, masks spread back over bytes by
// unpacking. SSE2 has no byte shuffle to look weights up by place, so this tier adds digits by
// depth instead: the digits followed by at least k digits of their number, summed with one
// psadbw for each k, and the k-th sum weighted by 10^k - 10^(k-1) once, at the end. Included by
// place_value_sse2.cpp alone, inside its namespace, after <emmintrin.h>.

using Mask = PlaceMask;
constexpr unsigned kChunkBits = kPlaceChunkBytes;

// The kernel hands this tier the nested masks of digits by depth (Places::deeper), not the bits
// of each digit's place.
constexpr bool kAddsByDepth = true;
using Places = PlacesOf<kAddsByDepth>;

#define KORVANE_TAKE_CHUNK_INLINE __attribute__((always_inline)) inline
constexpr unsigned kQuarters = kChunkBits / 16;

// Kept to the size the compilers copy in vector registers: larger, GCC copied each chunk with a
// string instruction, several times slower.
struct Chunk : ChunkClasses {
  __m128i digit_values[kQuarters];  // each byte less '0'
};

inline Mask quarter_mask(__m128i bytes, unsigned quarter) {
  const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
  return static_cast<Mask>(bits) << (16 * quarter);
}

inline uint32_t quarter_bits(Mask bits, unsigned quarter) {
  return static_cast<uint32_t>(bits >> (16 * quarter)) & 0xFFFF;
}

// Nothing to make once for a call.
struct Constants {};

inline Constants make_constants() {
  return {};
}

// Where the kernel's mask arithmetic starts: SSE2 has no mask registers to leave.
inline void leave_mask_registers() {}

// The chunk read in its quarters (chunk_in_parts.h).
using Part = __m128i;
constexpr unsigned kParts = kQuarters;
constexpr unsigned kPartBytes = 16;
KORVANE_READS_PAST_TEXT inline Part load_part(const char* at) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(at));
}
inline Part splat_part(char value) {
  return _mm_set1_epi8(value);
}
inline Part zero_part() {
  return _mm_setzero_si128();
}
inline Part sub_parts(Part a, Part b) {
  return _mm_sub_epi8(a, b);
}
inline Part equal_parts(Part a, Part b) {
  return _mm_cmpeq_epi8(a, b);
}
inline Part or_parts(Part a, Part b) {
  return _mm_or_si128(a, b);
}
inline Part min_parts(Part a, Part b) {
  return _mm_min_epu8(a, b);
}
inline Mask part_mask(Part bytes, unsigned part) {
  return quarter_mask(bytes, part);
}

#include "chunk_in_parts.h"

// A quarter's digits and commas as a byte mask, compared again rather than spread from the
// chunk's masks, where those are as read (ChunkClasses::in_text).
inline __m128i digit_bytes(const Chunk& chunk, unsigned quarter) {
  return at_most(chunk.digit_values[quarter], 9);
}

inline __m128i comma_bytes(const Chunk& chunk, unsigned quarter) {
  return _mm_cmpeq_epi8(chunk.digit_values[quarter], _mm_set1_epi8(',' - '0'));
}

// 0xFF at each byte of the quarter whose bit is set in `bits`, else 0: each of the quarter's two
// bytes of bits copied over eight bytes, and each byte's own bit tested.
inline __m128i spread(Mask bits, unsigned quarter) {
  __m128i copies = _mm_cvtsi32_si128(static_cast<int>(quarter_bits(bits, quarter)));
  copies = _mm_unpacklo_epi8(copies, copies);
  copies = _mm_unpacklo_epi16(copies, copies);
  copies = _mm_unpacklo_epi32(copies, copies);
  const __m128i bit_of_byte = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  return _mm_cmpeq_epi8(_mm_and_si128(copies, bit_of_byte), bit_of_byte);
}

// For each depth k, the sum of the digits with at least k digits after them in their number
// (less twice those of negative numbers), in 32-bit lanes.
struct Sums {
  __m128i depth[kPlaces];
};

inline Sums zero_sums() {
  Sums sums;
  for (__m128i& sum : sums.depth)
    sum = _mm_setzero_si128();
  return sums;
}

// Adds the counted digits at each depth that holds any.
// Inlined: clang otherwise calls it for every chunk, at a cost.
__attribute__((always_inline)) inline void add_places(Sums& sums, const Chunk& chunk,
                                                      const Places& places, const Constants&) {
  const __m128i zero = _mm_setzero_si128();
  const bool any_negative = places.negative != 0;
  __m128i negative[kQuarters];
  for (unsigned quarter = 0; quarter < kQuarters; ++quarter)
    negative[quarter] = any_negative ? spread(places.negative, quarter) : zero;
#if defined(__clang__)
#pragma clang loop unroll(full)
#else
#pragma GCC unroll 10
#endif
  for (unsigned depth = 0; depth < kPlaces; ++depth) {
    const Mask digits = places.deeper[depth];
    if (digits == 0)
      break;
    // A byte of each sum adds up at most four digits, 36.
    __m128i all = zero;
    __m128i negatives = zero;
    // Every digit of a list of plain numbers counts.
    const bool as_read = depth == 0 && chunk.in_text == ~Mask{0} && digits == chunk.digits;
    for (unsigned quarter = 0; quarter < kQuarters; ++quarter) {
      if (kSkipEmptyMasks && quarter_bits(digits, quarter) == 0)
        continue;
      const __m128i bytes = as_read ? digit_bytes(chunk, quarter) : spread(digits, quarter);
      const __m128i values = _mm_and_si128(bytes, chunk.digit_values[quarter]);
      all = _mm_add_epi8(all, values);
      if (any_negative)
        negatives = _mm_add_epi8(negatives, _mm_and_si128(values, negative[quarter]));
    }
    __m128i sum = _mm_add_epi32(sums.depth[depth], _mm_sad_epu8(all, zero));
    if (any_negative) {
      const __m128i negative_sum = _mm_sad_epu8(negatives, zero);
      sum = _mm_sub_epi32(_mm_sub_epi32(sum, negative_sum), negative_sum);
    }
    sums.depth[depth] = sum;
  }
}

// The counted digits above and below the digit of 2147483648 in their place: with no shuffle to
// look that digit up, every digit counts as above, and the kernel checks each ten-digit number on
// its own.
struct LimitOrder {
  Mask above;
  Mask below;
};

inline LimitOrder compare_with_limit(const Chunk&, const Places& places, const Constants&) {
  return {places.counted, 0};
}

// The sums by depth weighted and added across lanes, modulo 2^32: a digit at place p is in the
// sums of depths 0 to p, whose weights 1, 9, 90, 900, ... add up to 10^p.
inline uint32_t total(const Sums& sums) {
  uint32_t result = 0;
  uint32_t weight = 1;
  uint32_t power = 1;
  for (unsigned depth = 0; depth < kPlaces; ++depth) {
    const __m128i lanes =
        _mm_add_epi32(sums.depth[depth], _mm_shuffle_epi32(sums.depth[depth], 0x4E));
    result += weight * static_cast<uint32_t>(_mm_cvtsi128_si32(lanes));
    weight = 9 * power;
    power *= 10;
  }
  return result;
}

// NUL at each byte of `ends`. Where the chunk is all the text's (`whole`), each quarter that
// ends tokens is written back whole, its other bytes as they were; else only the NULs are
// stored, so that no byte outside the text is written.
inline void store_nuls(char* at, const Chunk& chunk, Mask ends, bool whole, const Constants&) {
  if (!whole) {
    for (; ends != 0; ends &= ends - 1)
      at[count_trailing_zeros(ends)] = '\0';
    return;
  }
  // Where no field is empty, every comma ends a token; a chunk that is all the text's has its
  // commas as read.
  const bool as_read = ends == chunk.commas;
  for (unsigned quarter = 0; quarter < kQuarters; ++quarter) {
    if (quarter_bits(ends, quarter) == 0)
      continue;
    auto* bytes = reinterpret_cast<__m128i*>(at + 16 * quarter);
    const __m128i nuls = as_read ? comma_bytes(chunk, quarter) : spread(ends, quarter);
    _mm_store_si128(bytes, _mm_andnot_si128(nuls, _mm_load_si128(bytes)));
  }
}

// SSE2 CPUs need not have POPCNT: the bits counted in halves, nibbles and bytes.
inline uint32_t count_bits(Mask bits) {
  constexpr auto kOdd = static_cast<Mask>(0x5555555555555555ull);
  constexpr auto kPairs = static_cast<Mask>(0x3333333333333333ull);
  constexpr auto kNibbles = static_cast<Mask>(0x0F0F0F0F0F0F0F0Full);
  constexpr auto kBytes = static_cast<Mask>(0x0101010101010101ull);
  bits -= (bits >> 1) & kOdd;
  bits = (bits & kPairs) + ((bits >> 2) & kPairs);
  bits = (bits + (bits >> 4)) & kNibbles;
  // The sum of the bytes, in the top one.
  return static_cast<uint32_t>((bits * kBytes) >> (8 * sizeof(Mask) - 8));
}
