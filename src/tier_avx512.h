// The AVX-512BW tier's primitives for the place-value kernel: a chunk of 64 bytes in one
// register, its classes as mask registers, weights chosen and signed under masks, NULs stored
// with one byte-masked store. Included by
// place_value_avx512.cpp alone, inside its namespace and target region, after <immintrin.h>.

using Mask = PlaceMask;
constexpr unsigned kChunkBits = kPlaceChunkBytes;

// The kernel hands this tier each digit's place in bits (Places::bit0 to bit3).
constexpr bool kAddsByDepth = false;
using Places = PlacesOf<kAddsByDepth>;

// A chunk's step is called once in this tier's file, and the compilers inline it as they see
// fit: forced, GCC's code of the scan was the slower (docs/performance.md).
#define KORVANE_TAKE_CHUNK_INLINE inline

using Vector = __m512i;
inline Vector splat_bytes(char value) {
  return _mm512_set1_epi8(value);
}
inline Vector splat_words(short value) {
  return _mm512_set1_epi16(value);
}
inline Vector table_of(__m128i table) {
  // The zero-masked form: GCC warns of the plain one's undefined source.
  return _mm512_maskz_broadcast_i32x4(0xFFFF, table);
}
inline Vector zero_vector() {
  return _mm512_setzero_si512();
}
KORVANE_READS_PAST_TEXT inline Vector load_vector(const char* at) {
  return _mm512_load_si512(reinterpret_cast<const void*>(at));
}
inline void store_vector(void* at, Vector vector) {
  _mm512_store_si512(at, vector);
}

// A mask register's bits in a general register, where the kernel works on them. GCC would
// otherwise keep the masks in mask registers and combine them there, with instructions that
// run on few ports and move back and forth between the two kinds of register.
inline Mask in_general_register(Mask bits) {
  __asm__("" : "+r"(bits));
  return bits;
}

// Where the kernel's mask arithmetic starts: no value may stay in a mask register across it.
inline void leave_mask_registers() {
#if !defined(__clang__)
  __asm__ volatile("" ::: "k1", "k2", "k3", "k4", "k5", "k6", "k7");
#endif
}

struct Chunk : ChunkClasses {
  Vector digit_values;  // each byte less '0'
};

// The vectors a scan compares and weighs with, made once for a call and kept opaque to the
// compiler, which would otherwise make each of them anew in every chunk.
struct Constants {
  Vector zero, nine, four, one_words;
  Vector digit_zero, comma, minus, plus, space, tab;
  Vector tables[4];
  Vector places[4];
  Vector limit_digits;  // by place, the digits of 2147483648
};

inline Vector opaque(Vector vector) {
  __asm__("" : "+v"(vector));
  return vector;
}

inline Constants make_constants() {
  Constants k;
  k.zero = opaque(zero_vector());
  k.nine = opaque(splat_bytes(9));
  k.four = opaque(splat_bytes(4));
  k.one_words = opaque(splat_words(1));
  k.digit_zero = opaque(splat_bytes('0'));
  k.comma = opaque(splat_bytes(','));
  k.minus = opaque(splat_bytes('-'));
  k.plus = opaque(splat_bytes('+'));
  k.space = opaque(splat_bytes(' '));
  k.tab = opaque(splat_bytes('\t'));
  k.tables[0] = opaque(table_of(_mm_setr_epi8(1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)));
  k.tables[1] = opaque(table_of(_mm_setr_epi8(0, 0, 0, 1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)));
  k.tables[2] = opaque(table_of(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 1, 10, 100, 0, 0, 0, 0, 0, 0, 0)));
  k.tables[3] = opaque(table_of(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0)));
  k.places[0] = opaque(splat_bytes(1));
  k.places[1] = opaque(splat_bytes(2));
  k.places[2] = opaque(splat_bytes(4));
  k.places[3] = opaque(splat_bytes(8));
  k.limit_digits = opaque(table_of(_mm_setr_epi8(8, 4, 6, 3, 8, 4, 7, 4, 1, 2, 0, 0, 0, 0, 0, 0)));
  return k;
}

KORVANE_READS_PAST_TEXT inline Chunk read_chunk(const char* at, const Constants& k) {
  const Vector bytes = load_vector(at);
  Chunk chunk;
  chunk.digit_values = _mm512_sub_epi8(bytes, k.digit_zero);
  const auto digits = _mm512_cmple_epu8_mask(chunk.digit_values, k.nine);
  const auto commas = _mm512_cmpeq_epi8_mask(bytes, k.comma);
  chunk.digits = in_general_register(digits);
  chunk.commas = in_general_register(commas);
  chunk.minus = 0;
  chunk.plus = 0;
  chunk.spaces = 0;
  chunk.nuls = 0;
  chunk.in_text = ~Mask{0};
  // A chunk of digits and commas alone, as most of a list of unsigned numbers are, has none of
  // the other classes to tell apart.
  if ((chunk.digits | chunk.commas) == ~Mask{0})
    return chunk;
  chunk.minus = in_general_register(_mm512_cmpeq_epi8_mask(bytes, k.minus));
  chunk.plus = in_general_register(_mm512_cmpeq_epi8_mask(bytes, k.plus));
  chunk.spaces = in_general_register(_mm512_cmpeq_epi8_mask(bytes, k.space) |
                                     _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, k.tab), k.four));
  chunk.nuls = in_general_register(_mm512_testn_epi8_mask(bytes, bytes));
  return chunk;
}

// One sum of 32-bit lanes for each group of three places.
struct Sums {
  Vector group[4];
};

inline Sums zero_sums() {
  const Vector zero = zero_vector();
  return {{zero, zero, zero, zero}};
}

// Adds each counted digit times ±1, ±10 or ±100 into one group's sum: the weight looked up by
// the digit's place in the group's table, negated under the negative digits' mask.
inline void add_group(Vector& sum, Vector digit_values, Vector place, const Places& places,
                      Vector table, const Constants& k) {
  Vector weights = _mm512_maskz_shuffle_epi8(places.counted, table, place);
  weights = _mm512_mask_sub_epi8(weights, places.negative, k.zero, weights);
  const Vector pairs = _mm512_maddubs_epi16(digit_values, weights);
  sum = _mm512_add_epi32(sum, _mm512_madd_epi16(pairs, k.one_words));
}

// Each counted digit's place, 0 to 9, as a byte.
inline Vector place_of(const Places& places, const Constants& k) {
  Vector place = _mm512_maskz_mov_epi8(places.bit0, k.places[0]);
  if ((places.bit1 | places.bit2 | places.bit3) == 0)
    return place;  // numbers of one or two digits
  place = _mm512_mask_add_epi8(place, places.bit1, place, k.places[1]);
  place = _mm512_mask_add_epi8(place, places.bit2, place, k.places[2]);
  return _mm512_mask_add_epi8(place, places.bit3, place, k.places[3]);
}

// Adds each counted digit by its place into the sums of the groups that hold any.
inline void add_places(Sums& sums, const Chunk& chunk, const Places& places, const Constants& k) {
  const Vector place = place_of(places, k);
  add_group(sums.group[0], chunk.digit_values, place, places, k.tables[0], k);
  if (places.groups > 1)
    add_group(sums.group[1], chunk.digit_values, place, places, k.tables[1], k);
  if (places.groups > 2)
    add_group(sums.group[2], chunk.digit_values, place, places, k.tables[2], k);
  if (places.groups > 3)
    add_group(sums.group[3], chunk.digit_values, place, places, k.tables[3], k);
}

// The counted digits above and below the digit of 2147483648 in their place.
struct LimitOrder {
  Mask above;
  Mask below;
};

inline LimitOrder compare_with_limit(const Chunk& chunk, const Places& places, const Constants& k) {
  const Vector limit = _mm512_shuffle_epi8(k.limit_digits, place_of(places, k));
  return {
      in_general_register(_mm512_mask_cmpgt_epu8_mask(places.counted, chunk.digit_values, limit)),
      in_general_register(_mm512_mask_cmplt_epu8_mask(places.counted, chunk.digit_values, limit))};
}

// The groups' sums, weighted by their places and added across lanes, modulo 2^32.
inline uint32_t total(const Sums& sums) {
  Vector weighed = sums.group[0];
  weighed = _mm512_add_epi32(weighed, _mm512_mullo_epi32(sums.group[1], _mm512_set1_epi32(1000)));
  weighed =
      _mm512_add_epi32(weighed, _mm512_mullo_epi32(sums.group[2], _mm512_set1_epi32(1000000)));
  weighed =
      _mm512_add_epi32(weighed, _mm512_mullo_epi32(sums.group[3], _mm512_set1_epi32(1000000000)));
  // The zero-masked extracts: GCC warns of the plain ones' undefined source.
  const __m256i half = _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(0xFF, weighed, 0),
                                        _mm512_maskz_extracti64x4_epi64(0xFF, weighed, 1));
  __m128i lanes = _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
  lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0x4E));
  lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(lanes));
}

// NUL at each byte of `ends`, the others untouched.
inline void store_nuls(char* at, const Chunk&, Mask ends, bool, const Constants& k) {
  _mm512_mask_storeu_epi8(reinterpret_cast<void*>(at), ends, k.zero);
}

inline uint32_t count_bits(Mask bits) {
  return static_cast<uint32_t>(__builtin_popcountll(bits));
}
