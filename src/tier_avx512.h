// The AVX-512BW tier's primitives for the place-value kernel: a chunk in one register (64 bytes
// on x86-64; in 32-bit builds 32, with AVX-512VL, as wide as a general register), its classes
// as mask registers, weights chosen and signed under masks, NULs stored with one byte-masked
// store. Included by place_value_avx512.cpp alone, inside its namespace and target region,
// after <immintrin.h>.

using Mask = PlaceMask;
constexpr unsigned kChunkBits = kPlaceChunkBytes;

// The kernel hands this tier each digit's place in bits (Places::bit0 to bit3).
constexpr bool kAddsByDepth = false;
using Places = PlacesOf<kAddsByDepth>;

// A chunk's step is called once in this tier's file, and the compilers inline it as they see
// fit: forced, GCC's code of the scan was the slower (docs/performance.md).
#define KORVANE_TAKE_CHUNK_INLINE inline

// The instructions of the chunk's width: the 512-bit forms, or their 256-bit ones, whose names
// differ in their prefix (KORVANE_WIDE) or, for a few, in their suffix too.
#if defined(__x86_64__)
#define KORVANE_WIDE(operation) _mm512_##operation
using Vector = __m512i;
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
inline __m256i halves_added(Vector a) {
  // The zero-masked extracts: GCC warns of the plain ones' undefined source.
  return _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(0xFF, a, 0),
                          _mm512_maskz_extracti64x4_epi64(0xFF, a, 1));
}
inline uint32_t count_bits(Mask bits) {
  return static_cast<uint32_t>(__builtin_popcountll(bits));
}
#else
#define KORVANE_WIDE(operation) _mm256_##operation
using Vector = __m256i;
inline Vector table_of(__m128i table) {
  return _mm256_broadcastsi128_si256(table);
}
inline Vector zero_vector() {
  return _mm256_setzero_si256();
}
KORVANE_READS_PAST_TEXT inline Vector load_vector(const char* at) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
}
inline void store_vector(void* at, Vector vector) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), vector);
}
inline __m256i halves_added(Vector a) {
  return a;
}
inline uint32_t count_bits(Mask bits) {
  return static_cast<uint32_t>(__builtin_popcount(bits));
}
#endif

inline Vector splat_bytes(char value) {
  return KORVANE_WIDE(set1_epi8)(value);
}
inline Vector splat_words(short value) {
  return KORVANE_WIDE(set1_epi16)(value);
}
inline Vector splat_dwords(int value) {
  return KORVANE_WIDE(set1_epi32)(value);
}
inline Vector sub_bytes(Vector a, Vector b) {
  return KORVANE_WIDE(sub_epi8)(a, b);
}
inline Mask less_or_equal(Vector a, Vector b) {
  return KORVANE_WIDE(cmple_epu8_mask)(a, b);
}
inline Mask equal(Vector a, Vector b) {
  return KORVANE_WIDE(cmpeq_epi8_mask)(a, b);
}
inline Mask zero_bytes(Vector a) {
  return KORVANE_WIDE(testn_epi8_mask)(a, a);
}
inline Vector shuffle_under(Mask mask, Vector table, Vector index) {
  return KORVANE_WIDE(maskz_shuffle_epi8)(mask, table, index);
}
inline Vector sub_under(Vector a, Mask mask, Vector b, Vector c) {
  return KORVANE_WIDE(mask_sub_epi8)(a, mask, b, c);
}
inline Vector add_under(Vector a, Mask mask, Vector b, Vector c) {
  return KORVANE_WIDE(mask_add_epi8)(a, mask, b, c);
}
inline Vector move_under(Mask mask, Vector a) {
  return KORVANE_WIDE(maskz_mov_epi8)(mask, a);
}
inline Vector pair_products(Vector bytes, Vector weights) {
  return KORVANE_WIDE(maddubs_epi16)(bytes, weights);
}
inline Vector word_sums(Vector words, Vector ones) {
  return KORVANE_WIDE(madd_epi16)(words, ones);
}
inline Vector add_dwords(Vector a, Vector b) {
  return KORVANE_WIDE(add_epi32)(a, b);
}
inline Vector multiply_dwords(Vector a, Vector b) {
  return KORVANE_WIDE(mullo_epi32)(a, b);
}
inline Mask greater_under(Mask mask, Vector a, Vector b) {
  return KORVANE_WIDE(mask_cmpgt_epu8_mask)(mask, a, b);
}
inline Mask less_under(Mask mask, Vector a, Vector b) {
  return KORVANE_WIDE(mask_cmplt_epu8_mask)(mask, a, b);
}
inline Vector shuffle_bytes(Vector table, Vector index) {
  return KORVANE_WIDE(shuffle_epi8)(table, index);
}
inline void store_under(char* at, Mask mask, Vector a) {
  KORVANE_WIDE(mask_storeu_epi8)(reinterpret_cast<void*>(at), mask, a);
}
#undef KORVANE_WIDE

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
  chunk.digit_values = sub_bytes(bytes, k.digit_zero);
  chunk.digits = in_general_register(less_or_equal(chunk.digit_values, k.nine));
  chunk.commas = in_general_register(equal(bytes, k.comma));
  chunk.minus = 0;
  chunk.plus = 0;
  chunk.spaces = 0;
  chunk.nuls = 0;
  chunk.in_text = ~Mask{0};
  // A chunk of digits and commas alone, as most of a list of unsigned numbers are, has none of
  // the other classes to tell apart.
  if ((chunk.digits | chunk.commas) == ~Mask{0})
    return chunk;
  chunk.minus = in_general_register(equal(bytes, k.minus));
  chunk.plus = in_general_register(equal(bytes, k.plus));
  chunk.spaces =
      in_general_register(equal(bytes, k.space) | less_or_equal(sub_bytes(bytes, k.tab), k.four));
  chunk.nuls = in_general_register(zero_bytes(bytes));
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
  Vector weights = shuffle_under(places.counted, table, place);
  weights = sub_under(weights, places.negative, k.zero, weights);
  const Vector pairs = pair_products(digit_values, weights);
  sum = add_dwords(sum, word_sums(pairs, k.one_words));
}

// Each counted digit's place, 0 to 9, as a byte.
inline Vector place_of(const Places& places, const Constants& k) {
  Vector place = move_under(places.bit0, k.places[0]);
  if ((places.bit1 | places.bit2 | places.bit3) == 0)
    return place;  // numbers of one or two digits
  place = add_under(place, places.bit1, place, k.places[1]);
  place = add_under(place, places.bit2, place, k.places[2]);
  return add_under(place, places.bit3, place, k.places[3]);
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
  const Vector limit = shuffle_bytes(k.limit_digits, place_of(places, k));
  return {in_general_register(greater_under(places.counted, chunk.digit_values, limit)),
          in_general_register(less_under(places.counted, chunk.digit_values, limit))};
}

// The groups' sums, weighted by their places and added across lanes, modulo 2^32.
inline uint32_t total(const Sums& sums) {
  Vector weighed = sums.group[0];
  weighed = add_dwords(weighed, multiply_dwords(sums.group[1], splat_dwords(1000)));
  weighed = add_dwords(weighed, multiply_dwords(sums.group[2], splat_dwords(1000000)));
  weighed = add_dwords(weighed, multiply_dwords(sums.group[3], splat_dwords(1000000000)));
  const __m256i half = halves_added(weighed);
  __m128i lanes = _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
  lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0x4E));
  lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(lanes));
}

// NUL at each byte of `ends`, the others untouched.
inline void store_nuls(char* at, const Chunk&, Mask ends, bool, const Constants& k) {
  store_under(at, ends, k.zero);
}
