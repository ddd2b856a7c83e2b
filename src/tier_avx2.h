// The AVX2 tier's primitives for the place-value kernel: a chunk in two halves of 32 bytes, its
// classes gathered into general registers by movemask, masks spread back over bytes where the
// weights need them, weights looked up by place with a byte shuffle.
// AVX2 has no byte-masked store: where a chunk is all the text's, each half that ends tokens
// is written back whole with its NULs in, else each NUL is stored alone. Included by
// place_value_avx2.cpp alone, inside its namespace and target region, after <immintrin.h>.

using Mask = PlaceMask;
constexpr unsigned kChunkBits = kPlaceChunkBytes;

// The kernel hands this tier each digit's place in bits (Places::bit0 to bit3).
constexpr bool kAddsByDepth = false;
using Places = PlacesOf<kAddsByDepth>;

// This tier's file builds two scans, the library's, which also cuts a chunk short where it hands
// the text on, and the kernel's alone: left to itself, GCC inlines a chunk's step in neither,
// and both are much slower (docs/performance.md).
#define KORVANE_TAKE_CHUNK_INLINE __attribute__((always_inline)) inline
constexpr unsigned kHalves = kChunkBits / 32;

struct Chunk : ChunkClasses {
  __m256i digit_values[kHalves];  // each byte less '0'
};

inline Mask half_mask(__m256i bytes, unsigned half) {
  const auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
  return static_cast<Mask>(bits) << (32 * half);
}

// Nothing to make once for a call: the compilers keep AVX2's constants in registers.
struct Constants {};

inline Constants make_constants() {
  return {};
}

// Where the kernel's mask arithmetic starts: AVX2 has no mask registers to leave.
inline void leave_mask_registers() {}

// The chunk read in its halves (chunk_in_parts.h).
using Part = __m256i;
constexpr unsigned kParts = kHalves;
constexpr unsigned kPartBytes = 32;
KORVANE_READS_PAST_TEXT inline Part load_part(const char* at) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
}
inline Part splat_part(char value) {
  return _mm256_set1_epi8(value);
}
inline Part zero_part() {
  return _mm256_setzero_si256();
}
inline Part sub_parts(Part a, Part b) {
  return _mm256_sub_epi8(a, b);
}
inline Part equal_parts(Part a, Part b) {
  return _mm256_cmpeq_epi8(a, b);
}
inline Part or_parts(Part a, Part b) {
  return _mm256_or_si256(a, b);
}
inline Part min_parts(Part a, Part b) {
  return _mm256_min_epu8(a, b);
}
inline Mask part_mask(Part bytes, unsigned part) {
  return half_mask(bytes, part);
}

#include "chunk_in_parts.h"

// 0xFF at each byte of the half whose bit is set in `bits`, else 0.
inline __m256i spread(Mask bits, unsigned half) {
  const auto half_bits = static_cast<uint32_t>(bits >> (32 * half));
  const __m256i byte_of_bit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                               2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit_of_byte = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  const __m256i bytes =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(half_bits)), byte_of_bit);
  return _mm256_cmpeq_epi8(_mm256_and_si256(bytes, bit_of_byte), bit_of_byte);
}

// `value` at each byte of the half whose bit is set in `bits`, else 0; where the compiler's
// code pays for the branch (kSkipEmptyMasks), no work where none is.
inline __m256i spread_value(Mask bits, unsigned half, char value) {
  if (kSkipEmptyMasks && static_cast<uint32_t>(bits >> (32 * half)) == 0)
    return _mm256_setzero_si256();
  return _mm256_and_si256(spread(bits, half), _mm256_set1_epi8(value));
}

// One sum of 32-bit lanes for each group of three places.
struct Sums {
  __m256i group[4];
};

inline Sums zero_sums() {
  const __m256i zero = _mm256_setzero_si256();
  return {{zero, zero, zero, zero}};
}

// Adds each counted digit of a half times ±1, ±10 or ±100 into one group's sum: the weight
// looked up by the digit's place in the group's table (a byte with its top bit set, as every
// byte not counted has, looks up 0), negated where the digit is a negative number's.
inline void add_group(__m256i& sum, __m256i digit_values, __m256i place, __m256i negative,
                      __m128i table) {
  __m256i weights = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(table), place);
  weights = _mm256_sub_epi8(_mm256_xor_si256(weights, negative), negative);
  const __m256i pairs = _mm256_maddubs_epi16(digit_values, weights);
  sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
}

// Each counted digit's place in a half, 0 to 9, as a byte; 0x80 (which looks up 0) at every
// byte not counted.
inline __m256i place_of(const Places& places, unsigned half) {
  __m256i place = _mm256_andnot_si256(spread(places.counted, half), _mm256_set1_epi8(-128));
  place = _mm256_or_si256(place, spread_value(places.bit0, half, 1));
  place = _mm256_or_si256(place, spread_value(places.bit1, half, 2));
  place = _mm256_or_si256(place, spread_value(places.bit2, half, 4));
  return _mm256_or_si256(place, spread_value(places.bit3, half, 8));
}

// Adds each counted digit by its place into the sums of the groups that hold any.
inline void add_places(Sums& sums, const Chunk& chunk, const Places& places, const Constants&) {
  for (unsigned half = 0; half < kHalves; ++half) {
    if (static_cast<uint32_t>(places.counted >> (32 * half)) == 0)
      continue;
    const __m256i place = place_of(places, half);
    const bool any_negative = static_cast<uint32_t>(places.negative >> (32 * half)) != 0;
    const __m256i negative = any_negative ? spread(places.negative, half) : _mm256_setzero_si256();
    const __m256i digit_values = chunk.digit_values[half];
    add_group(sums.group[0], digit_values, place, negative,
              _mm_setr_epi8(1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    if (places.groups > 1)
      add_group(sums.group[1], digit_values, place, negative,
                _mm_setr_epi8(0, 0, 0, 1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    if (places.groups > 2)
      add_group(sums.group[2], digit_values, place, negative,
                _mm_setr_epi8(0, 0, 0, 0, 0, 0, 1, 10, 100, 0, 0, 0, 0, 0, 0, 0));
    if (places.groups > 3)
      add_group(sums.group[3], digit_values, place, negative,
                _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0));
  }
}

// The counted digits above and below the digit of 2147483648 in their place.
struct LimitOrder {
  Mask above;
  Mask below;
};

inline LimitOrder compare_with_limit(const Chunk& chunk, const Places& places, const Constants&) {
  LimitOrder order = {0, 0};
  const __m128i limit_digits = _mm_setr_epi8(8, 4, 6, 3, 8, 4, 7, 4, 1, 2, 0, 0, 0, 0, 0, 0);
  for (unsigned half = 0; half < kHalves; ++half) {
    if (static_cast<uint32_t>(places.counted >> (32 * half)) == 0)
      continue;
    const __m256i limit =
        _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(limit_digits), place_of(places, half));
    // A counted digit's value is 0 to 9, so signed compares order it.
    order.above |= half_mask(_mm256_cmpgt_epi8(chunk.digit_values[half], limit), half);
    order.below |= half_mask(_mm256_cmpgt_epi8(limit, chunk.digit_values[half]), half);
  }
  order.above &= places.counted;
  order.below &= places.counted;
  return order;
}

// The groups' sums, weighted by their places and added across lanes, modulo 2^32.
inline uint32_t total(const Sums& sums) {
  __m256i weighed = sums.group[0];
  weighed = _mm256_add_epi32(weighed, _mm256_mullo_epi32(sums.group[1], _mm256_set1_epi32(1000)));
  weighed =
      _mm256_add_epi32(weighed, _mm256_mullo_epi32(sums.group[2], _mm256_set1_epi32(1000000)));
  weighed =
      _mm256_add_epi32(weighed, _mm256_mullo_epi32(sums.group[3], _mm256_set1_epi32(1000000000)));
  __m128i lanes =
      _mm_add_epi32(_mm256_castsi256_si128(weighed), _mm256_extracti128_si256(weighed, 1));
  lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0x4E));
  lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(lanes));
}

// NUL at each byte of `ends`. Where the chunk is all the text's (`whole`), each half that
// ends tokens is written back whole, its other bytes as they were; else only the NULs are
// stored, so that no byte outside the text is written.
inline void store_nuls(char* at, const Chunk&, Mask ends, bool whole, const Constants&) {
  if (!whole) {
    for (; ends != 0; ends &= ends - 1)
      at[count_trailing_zeros(ends)] = '\0';
    return;
  }
  for (unsigned half = 0; half < kHalves; ++half) {
    if (static_cast<uint32_t>(ends >> (32 * half)) == 0)
      continue;
    auto* bytes = reinterpret_cast<__m256i*>(at + 32 * half);
    _mm256_store_si256(bytes, _mm256_andnot_si256(spread(ends, half), _mm256_load_si256(bytes)));
  }
}

inline uint32_t count_bits(Mask bits) {
  return static_cast<uint32_t>(__builtin_popcountll(bits));
}
