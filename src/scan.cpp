#include "scan.h"

#include "platform.h"

namespace korvane {
namespace {

// atoi's white space, in the C locale whatever the process's locale is.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One past the largest magnitude a value can have (that of INT32_MIN); longer runs of digits
// stay here, so leading zeros never overflow and huge numbers saturate.
constexpr std::uint32_t kMagnitudeCap = 0x80000000u;

}  // namespace

std::int32_t parse_token(const char* begin, const char* end) {
  const char* p = begin;
  while (p != end && is_space(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  std::uint32_t magnitude = 0;
  for (; p != end && is_digit(*p); ++p) {
    const std::uint32_t digit = static_cast<std::uint32_t>(*p - '0');
    magnitude = magnitude > (kMagnitudeCap - digit) / 10 ? kMagnitudeCap : magnitude * 10 + digit;
  }
  if (negative) return magnitude == kMagnitudeCap ? INT32_MIN : -static_cast<std::int32_t>(magnitude);
  return magnitude >= kMagnitudeCap ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

std::uint32_t scan_scalar(char* text, std::int32_t* slots, std::uint32_t capacity) {
  std::uint32_t stored = 0;
  if (text == nullptr) return 0;
  char* p = text;
  for (;;) {
    while (*p == ',') ++p;
    if (*p == '\0') return stored;
    const char* token = p;
    while (*p != ',' && *p != '\0') ++p;
    const bool ends_at_comma = *p == ',';
    if (ends_at_comma) *p = '\0';
    const std::int32_t value = parse_token(token, p);
    if (stored < capacity) slots[stored++] = value;
    if (!ends_at_comma) return stored;
    ++p;
  }
}

#if KORVANE_HAVE_SSE2

namespace {

constexpr std::uint64_t kAsciiZeros = 0x3030303030303030ull;

// True when each of the eight bytes is '0'..'9'. A byte of 0xFA or more carries into its
// neighbour on the addition, but it already fails the first test.
inline bool all_digits(std::uint64_t word) {
  constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
  return (word & kHighNibbles) == kAsciiZeros &&
         ((word + 0x0606060606060606ull) & kHighNibbles) == kAsciiZeros;
}

// The value of eight decimal digits, the first one in the lowest byte.
inline std::uint32_t eight_digits_value(std::uint64_t word) {
  constexpr std::uint64_t kLowBytePairs = 0x000000FF000000FFull;
  constexpr std::uint64_t kMulHundreds = 100 + (1000000ull << 32);
  constexpr std::uint64_t kMulUnits = 1 + (10000ull << 32);
  word -= kAsciiZeros;
  word = word * 10 + (word >> 8);
  word = ((word & kLowBytePairs) * kMulHundreds + ((word >> 16) & kLowBytePairs) * kMulUnits) >> 32;
  return static_cast<std::uint32_t>(word);
}

// Converts a non-empty token [begin, end). The common shape, an optional sign and one to eight
// digits, is read as one word; everything else goes to parse_token. The word may run past the
// token, so it is read only when it cannot cross into the next page.
KORVANE_NO_SANITIZE_ADDRESS inline std::int32_t parse_token_fast(const char* begin,
                                                                  const char* end) {
  const char* digits = begin;
  const bool negative = *digits == '-';
  if (negative || *digits == '+') ++digits;
  const std::uintptr_t length = static_cast<std::uintptr_t>(end - digits);
  const bool word_in_page = (reinterpret_cast<std::uintptr_t>(digits) & (kPageSize - 1)) <=
                            kPageSize - sizeof(std::uint64_t);
  if (length - 1 < 8 && word_in_page) {
    std::uint64_t word = load_u64_little_endian(digits);
    const unsigned pad_bits = static_cast<unsigned>(8 - length) * 8;
    // Bytes past the token become '0' for the digit test, then leading zeros of the value.
    const std::uint64_t token_bytes = ~0ull >> pad_bits;
    word = (word & token_bytes) | (kAsciiZeros & ~token_bytes);
    if (all_digits(word)) {
      word = (word << pad_bits) | kAsciiZeros;  // digits keep their bits, the rest become '0'
      const std::uint32_t magnitude = eight_digits_value(word);
      return negative ? -static_cast<std::int32_t>(magnitude) : static_cast<std::int32_t>(magnitude);
    }
  }
  return parse_token(begin, end);
}

}  // namespace

// Walks the text in aligned 16-byte blocks, which never cross a page, so the block holding the
// NUL may be read whole. Each block gives a bit mask of its commas and NULs; tokens are the
// non-empty runs between separators.
KORVANE_NO_SANITIZE_ADDRESS std::uint32_t scan_fast(char* text, std::int32_t* slots,
                                                    std::uint32_t capacity) {
  if (text == nullptr) return 0;
  std::uint32_t stored = 0;
  const std::uintptr_t misalignment = reinterpret_cast<std::uintptr_t>(text) & 15;
  char* block = text - misalignment;
  std::uint32_t in_text = 0xFFFFu << misalignment;  // drops the bytes before the text
  const char* token = text;                          // the byte after the last separator
  const __m128i comma_bytes = _mm_set1_epi8(',');
  const __m128i nul_bytes = _mm_setzero_si128();

  auto finish_token = [&](char* separator) {
    if (separator != token) {
      const std::int32_t value = parse_token_fast(token, separator);
      if (stored < capacity) slots[stored++] = value;
    }
    token = separator + 1;
  };

  for (;;) {
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    std::uint32_t commas =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma_bytes))) &
        in_text;
    const std::uint32_t nuls =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nul_bytes))) & in_text;
    if (nuls != 0) commas &= (nuls & (0u - nuls)) - 1;  // only the commas before the NUL
    while (commas != 0) {
      char* comma = block + count_trailing_zeros(commas);
      if (comma != token) *comma = '\0';
      finish_token(comma);
      commas &= commas - 1;
    }
    if (nuls != 0) {
      finish_token(block + count_trailing_zeros(nuls));
      return stored;
    }
    block += 16;
    in_text = 0xFFFFu;
  }
}

#else

std::uint32_t scan_fast(char* text, std::int32_t* slots, std::uint32_t capacity) {
  return scan_scalar(text, slots, capacity);
}

#endif

}  // namespace korvane
