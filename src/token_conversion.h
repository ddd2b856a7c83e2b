// The block scanner's conversions: a token's digits turned into its value in SSE2 registers by
// atoi's rules, one token or two at a time, with its sign, saturating to the int32_t range.
#ifndef KORVANE_TOKEN_CONVERSION_H
#define KORVANE_TOKEN_CONVERSION_H

#include "block_classes.h"
#include "platform.h"
#include "scan.h"

namespace korvane {

// The value of a plain token (an optional '-' and digits) of more than 16 digits, defined in
// block_scan.cpp: of up to 32 in registers, of more by parse_token. Like parse_token it is out
// of line and has external linkage, so that the roads that meet such tokens rarely call it as
// they called parse_token and keep their code and registers (inlined, or internal, it changed
// the register allocation of i686's hot loops for the worse).
int32_t long_plain_value(const char* begin, const char* end);

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// Some conversions are quicker only where general registers are 64 bits wide: reading a
// token's digits off the mask, and converting lengths alike. With 32-bit registers the masks
// and pointers they keep spill, and the window wins. (Which kernels each target has is in
// target_choices.h.)
constexpr bool kWideRegisters = sizeof(uintptr_t) == 8;

// Eight 16-bit words holding two numbers' pairs of digits, four each, most significant first,
// combined into fours (below 10000, so they still fit 16 bits) and then eights: the first
// number's value in the lowest 32-bit lane, the second's in the next.
inline __m128i values_of_pairs(__m128i pairs) {
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
  return _mm_madd_epi16(_mm_packs_epi32(fours, fours),
                        _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
}

// The values of two numbers of up to eight digits each, given as digit values in the low and
// the high eight bytes of `digits`, most significant first, with leading zeros in front: the
// first step weighs each number's pairs of digits by its `weights` (ten and one, or their
// negatives for a negative number), and the values come out in the lowest two 32-bit lanes.
inline __m128i values_of_two(__m128i digits, __m128i first_weights, __m128i second_weights) {
  const __m128i zero = _mm_setzero_si128();
  return values_of_pairs(
      _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), first_weights),
                      _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), second_weights)));
}

// The value of one to eight digits, given as digit values in the low eight bytes of `digits`,
// most significant first, with leading zeros in front: combined pairwise in one register.
inline uint32_t digits_value(__m128i digits) {
  const __m128i words = _mm_unpacklo_epi8(digits, _mm_setzero_si128());
  const __m128i pairs = _mm_madd_epi16(words, _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(values_of_pairs(_mm_packs_epi32(pairs, pairs))));
}

// The eight bytes from `digits` turned into digit values and shifted so that the `length`
// (1 to 8) bytes of the token end up last: the bytes past the token fall off the top, leading
// zeros come in at the bottom. The bytes past the token may lie past the text's NUL.
KORVANE_READS_PAST_TEXT inline __m128i load_digits(const char* digits, uintptr_t length) {
  const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(digits));
  const __m128i values = _mm_sub_epi8(raw, _mm_set1_epi8('0'));
  return _mm_sll_epi64(values, _mm_cvtsi32_si128(static_cast<int>(8 - length) * 8));
}

inline int32_t apply_sign(uint32_t magnitude, ByteTest negative) {
  // Signs are as random as the data, so they are applied without branches.
  const uint32_t sign_mask = 0u - static_cast<uint32_t>(negative);
  return static_cast<int32_t>((magnitude ^ sign_mask) - sign_mask);
}

// The value of 9 to 16 digits: the digits before the last eight, and the last eight, each
// converted in a register. All sixteen bytes read lie in the digits.
inline uint64_t long_digits_value(const char* digits, uintptr_t length) {
  const uintptr_t high_length = length - 8;
  const uint64_t high = digits_value(load_digits(digits, high_length));
  return high * 100000000u + digits_value(load_digits(digits + high_length, 8));
}

// The value of 1 to 16 digits with no branch on their count, for lists whose lengths vary: the
// digits before the last eight (none for eight or fewer) and the last eight or fewer, in the
// two halves of one register and one chain of pmaddwd. Reads what convert does: the eight
// bytes from `digits`, and past them only digits.
KORVANE_READS_PAST_TEXT inline uint64_t any_digits_value(const char* digits, uintptr_t length) {
  const uintptr_t high_length = length > 8 ? length - 8 : 0;
  const __m128i both = _mm_unpacklo_epi64(load_digits(digits, high_length),
                                          load_digits(digits + high_length, length - high_length));
  const __m128i tens = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
  const __m128i values = values_of_two(both, tens, tens);
  const auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(values));
  const auto low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(values, 4)));
  return uint64_t{high} * 100000000u + low;
}

// A magnitude of up to 16 digits with its sign, clamped to the int32_t range.
inline int32_t saturate(uint64_t magnitude, ByteTest negative) {
  if (magnitude >= 0x80000000u)
    return negative ? INT32_MIN : INT32_MAX;
  return apply_sign(static_cast<uint32_t>(magnitude), negative);
}

// The magnitude of 17 to 32 digits, clamped: that of the last 16 where every digit before them
// is a zero, else at least 2^31, which saturates whatever the last 16 are. Long runs are ids
// and timestamps (19 digits for nanoseconds), rarely zeros, so the test is well predicted. All
// the bytes read lie in the digits.
inline uint64_t very_long_digits_value(const char* digits, uintptr_t length) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
  const auto zeros =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(first, _mm_set1_epi8('0'))));
  const unsigned leading = (1u << (length - 16)) - 1;  // the digits before the last 16
  if ((zeros & leading) != leading)
    return 0x80000000u;
  return long_digits_value(digits + length - 16, 16);
}

// One bit for each of 16 bytes that is a digit.
inline unsigned digit_bits(__m128i bytes) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(digit_bytes(_mm_sub_epi8(bytes, _mm_set1_epi8('0')))));
}

// Tokens' values added up by the places of their digits, not one by one, for lists of plain
// tokens of at most eight bytes each, sign included: each token's bytes are shifted so that its
// last digit lands in the last byte of its half of a register, taking away '0' with saturation
// turns its '-' and the shifted-in zeros into 0, and the digits are added up by place, those of
// negative tokens also apart. A chunk ends at most 16 tokens in each half, so that the byte sums
// stay below 256; at the chunk's end they are weighted into sums of pairs of places, and at the
// run's end into one sum, modulo 2^32 as the sink's.
struct PlaceSums {
  __m128i digits;           // the chunk's digit sums by place, two tokens to a register
  __m128i negative_digits;  // the same for its negative tokens alone
  __m128i place_pairs;      // 32-bit sums of pairs of places, worth 10^6, 10^4, 100 and 1
};

// The eight bytes from the first byte of a token [token, end) of up to eight bytes, shifted so
// that the token's come last. The bytes past the token may lie past the text's NUL.
KORVANE_READS_PAST_TEXT inline __m128i token_bytes(const char* token, const char* end) {
  const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(token));
  return _mm_sll_epi64(raw, _mm_cvtsi32_si128(static_cast<int>(token - end) * 8 + 64));
}

// Adds the digits of two tokens [first, first_end) and [second, second_end) by place (for one
// token alone, the second is empty). Without kSigned neither token holds a '-'.
template <bool kSigned = true>
KORVANE_READS_PAST_TEXT inline void add_by_place(PlaceSums& sums, const char* first,
                                                 const char* first_end, const char* second,
                                                 const char* second_end) {
  const __m128i both =
      _mm_unpacklo_epi64(token_bytes(first, first_end), token_bytes(second, second_end));
  const __m128i digits = _mm_subs_epu8(both, _mm_set1_epi8('0'));
  if (kSigned) {
    // A negative token's '-' is the lowest of its bytes in its half: that byte's lowest bit,
    // taken from zero as a 64-bit number, sets every bit from there up, the token's bytes.
    const __m128i minus_bits =
        _mm_and_si128(_mm_cmpeq_epi8(both, _mm_set1_epi8('-')), _mm_set1_epi8(1));
    const __m128i negative = _mm_sub_epi64(_mm_setzero_si128(), minus_bits);
    sums.negative_digits = _mm_add_epi8(sums.negative_digits, _mm_and_si128(negative, digits));
  }
  sums.digits = _mm_add_epi8(sums.digits, digits);
}

// Weighs a chunk's digit sums into the sums of pairs of places, the negative tokens' digits
// taken away twice, once for having been added and once for their sign.
inline void end_chunk_by_place(PlaceSums& sums) {
  const __m128i zero = _mm_setzero_si128();
  const auto halves_added = [zero](__m128i bytes) {
    return _mm_add_epi16(_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero));
  };
  const __m128i negative = halves_added(sums.negative_digits);
  const __m128i places =
      _mm_sub_epi16(_mm_sub_epi16(halves_added(sums.digits), negative), negative);
  sums.place_pairs = _mm_add_epi32(
      sums.place_pairs, _mm_madd_epi16(places, _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10)));
  sums.digits = sums.negative_digits = zero;
}

// The sum, modulo 2^32, of the values added by place.
inline uint32_t sum_by_place(const PlaceSums& sums) {
  alignas(16) uint32_t pairs[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(pairs), sums.place_pairs);
  return pairs[0] * 1000000u + pairs[1] * 10000u + pairs[2] * 100u + pairs[3];
}

// How far past a token's first byte convert_window may read.
constexpr uintptr_t kWindowReach = 32;

// Converts a token of any shape by atoi's rules from the 16 bytes at its start: leading white
// space, a sign and the digits up to the first other byte are found with a few vector
// compares, and the digits converted in registers. The value depends on no byte past the
// first that is none of these, so the token's end need not be known; bytes past it, and past
// the text's NUL, are read but decide nothing. Returns false, leaving the token to parse_token,
// where the 16 bytes do not reach the end of the digits.
KORVANE_READS_PAST_TEXT inline bool convert_window(const char* begin, int32_t& value) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
  const unsigned digits = digit_bits(bytes);
  const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(space_bytes(bytes)));
  const unsigned lead = count_trailing_zeros(~spaces);  // bits 16 and up of ~spaces are set
  if (lead >= 15)
    return false;
  const char sign = begin[lead];
  const ByteTest negative = is_byte<'-'>(sign);
  const unsigned first_digit = lead + (negative | is_byte<'+'>(sign));
  const unsigned length = count_trailing_zeros(~(digits >> first_digit));
  if (first_digit + length >= 16)
    return false;
  const char* digit = begin + first_digit;
  if (length <= 8) {
    // An empty run gives 0, as atoi does: the eight bytes shifted out entirely.
    const uint32_t magnitude = length == 0 ? 0 : digits_value(load_digits(digit, length));
    value = apply_sign(magnitude, negative);
  } else {
    value = saturate(long_digits_value(digit, length), negative);
  }
  return true;
}

// Converts a non-empty token [begin, end). With kChecked the token may have any shape: it goes
// to convert_window where that cannot read into the next page, else to parse_token. Without
// it the token is known to be an optional '-' and digits, and its eight bytes from the first
// digit are known to be readable (see scan_fast_into): up to 16 digits are converted in
// registers (with kAnyLength, with no branch on how many), longer runs out of line. With
// kFromFirstByte a token of up to eight bytes, sign included, is read from its first byte (which
// reads no further), so that the load waits for no test of the sign. It is the default where
// registers are 64 bits wide; with 32-bit registers it slows the long lists of mixed lengths,
// and there only the windows of calls for few values, whose latency it shortens, ask for it.
template <bool kChecked, bool kAnyLength = false, bool kFromFirstByte = kWideRegisters>
inline int32_t convert(const char* begin, const char* end) {
  if (kChecked) {
    int32_t value;
    const bool window_in_page =
        (reinterpret_cast<uintptr_t>(begin) & (kPageSize - 1)) <= kPageSize - kWindowReach;
    if (window_in_page && convert_window(begin, value))
      return value;
    return parse_token(begin, end);
  }
  const ByteTest negative = is_byte<'-'>(*begin);
  if (kFromFirstByte && !kAnyLength && static_cast<uintptr_t>(end - begin) - 1 < 8) {
    // The '-' and the shifted-in bytes become leading zeros.
    const __m128i digit_values = _mm_subs_epu8(token_bytes(begin, end), _mm_set1_epi8('0'));
    return apply_sign(digits_value(digit_values), negative);
  }
  const char* digits = begin + negative;
  const uintptr_t length = static_cast<uintptr_t>(end - digits);
  if (kAnyLength && length - 1 < 16)
    return saturate(any_digits_value(digits, length), negative);
  if (length - 1 < 8)
    return apply_sign(digits_value(load_digits(digits, length)), negative);
  if (length - 1 < 16)
    return saturate(long_digits_value(digits, length), negative);
  return long_plain_value(begin, end);
}

// Converts a token [begin, end) of any shape that starts in the blocks from `base`, whose
// digits are the set bits of `digits`, by atoi's rules: white space and a sign are skipped byte
// by byte, and the length of the digit run is read off the mask, so that the value ends at the
// first other byte ("123.45", "7kg") with no test of each digit. The byte at `end` is the
// token's comma or NUL, in the blocks too.
template <typename Mask>
inline int32_t convert_run(const char* base, Mask digits, const char* begin, const char* end) {
  const char* digit = begin;
  while (is_space(*digit))
    ++digit;  // stops at `end` at the latest
  const ByteTest negative = is_byte<'-'>(*digit);
  digit += negative | is_byte<'+'>(*digit);
  const auto length = static_cast<uintptr_t>(
      count_trailing_zeros(~(digits >> static_cast<unsigned>(digit - base))));
  // The eight bytes load_digits reads for a short run must stay in the page.
  const bool eight_in_page =
      (reinterpret_cast<uintptr_t>(digit) & (kPageSize - 1)) <= kPageSize - 8;
  if (length - 1 < 2) {
    // One or two digits, common in dense lists, in fewer steps than a load into a register.
    const uint32_t first = static_cast<uint32_t>(digit[0] - '0');
    const uint32_t magnitude =
        length == 1 ? first : first * 10 + static_cast<uint32_t>(digit[1] - '0');
    return apply_sign(magnitude, negative);
  }
  if (length - 1 < 8 && eight_in_page)
    return apply_sign(digits_value(load_digits(digit, length)), negative);
  if (length - 9 < 8)
    return saturate(long_digits_value(digit, length), negative);
  // No digits where atoi looks for them ("x5", "-", " ") give 0; more than 16 digits, or eight
  // bytes that would cross the page's end, take the plain conversion.
  if (length == 0)
    return 0;
  return parse_token(begin, end);
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_TOKEN_CONVERSION_H
