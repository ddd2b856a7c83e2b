#include "scan.h"

#include "platform.h"

namespace korvane {
namespace {

// atoi's white space, in the C locale whatever the process's locale is.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// One past the largest magnitude a value can have (that of INT32_MIN); longer runs of digits
// stay here, so leading zeros never overflow and huge numbers saturate.
constexpr std::uint32_t kMagnitudeCap = 0x80000000u;

}  // namespace

std::int32_t parse_token(const char* begin, const char* end) {
  const char* p = begin;
  while (p != end && is_space(*p))
    ++p;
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
  if (negative)
    return magnitude == kMagnitudeCap ? INT32_MIN : -static_cast<std::int32_t>(magnitude);
  return magnitude >= kMagnitudeCap ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

std::uint32_t scan_scalar(char* text, std::int32_t* slots, std::uint32_t capacity) {
  std::uint32_t stored = 0;
  if (text == nullptr)
    return 0;
  char* p = text;
  for (;;) {
    while (*p == ',')
      ++p;
    if (*p == '\0')
      return stored;
    const char* token = p;
    while (*p != ',' && *p != '\0')
      ++p;
    const bool ends_at_comma = *p == ',';
    if (ends_at_comma)
      *p = '\0';
    const std::int32_t value = parse_token(token, p);
    if (stored < capacity)
      slots[stored++] = value;
    if (!ends_at_comma)
      return stored;
    ++p;
  }
}

#if KORVANE_HAVE_SSE2

namespace {

// Converts a non-empty token [begin, end). The common shape, an optional sign and one to eight
// digits, is converted in one SSE2 register: the eight bytes from the first digit are checked,
// shifted so that the bytes past the token fall off and leading zeros come in, then combined
// pairwise. Everything else goes to parse_token. The eight bytes may run past the token, so
// they are read only when they cannot cross into the next page.
KORVANE_READS_PAST_TEXT inline std::int32_t parse_token_fast(const char* begin, const char* end) {
  // Signs are as random as the data, so they are handled without branches.
  const bool negative = *begin == '-';
  const char* digits = begin + (negative | (*begin == '+'));
  const std::uintptr_t length = static_cast<std::uintptr_t>(end - digits);
  const bool word_in_page = (reinterpret_cast<std::uintptr_t>(digits) & (kPageSize - 1)) <=
                            kPageSize - sizeof(std::uint64_t);
  if (length - 1 < 8 && word_in_page) {
    const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(digits));
    const __m128i values = _mm_sub_epi8(raw, _mm_set1_epi8('0'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    const unsigned wanted = (1u << length) - 1;
    if ((static_cast<unsigned>(_mm_movemask_epi8(is_digit)) & wanted) == wanted) {
      const __m128i aligned =
          _mm_sll_epi64(values, _mm_cvtsi32_si128(static_cast<int>(8 - length) * 8));
      const __m128i words = _mm_unpacklo_epi8(aligned, _mm_setzero_si128());
      const __m128i pairs = _mm_madd_epi16(words, _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10));
      const __m128i pairs16 = _mm_packs_epi32(pairs, pairs);
      const __m128i quads = _mm_madd_epi16(pairs16, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
      const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(quads));
      const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(quads, 4)));
      const std::uint32_t sign_mask = 0u - static_cast<std::uint32_t>(negative);
      return static_cast<std::int32_t>(((high * 10000 + low) ^ sign_mask) - sign_mask);
    }
  }
  return parse_token(begin, end);
}

// One bit per byte of a chunk: as wide as a machine word, so that the masks stay in registers.
using ChunkMask = std::uintptr_t;
constexpr unsigned kChunkBytes = sizeof(ChunkMask) * 8;

// Bit i of each mask is set when byte i of the aligned chunk is a comma or a NUL.
KORVANE_READS_PAST_TEXT inline void chunk_masks(const char* chunk, ChunkMask& commas,
                                                ChunkMask& nuls) {
  const __m128i comma_bytes = _mm_set1_epi8(',');
  const __m128i nul_bytes = _mm_setzero_si128();
  commas = 0;
  nuls = 0;
  for (unsigned i = 0; i < kChunkBytes / 16; ++i) {
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(chunk + 16 * i));
    const auto comma_bits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma_bytes)));
    const auto nul_bits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nul_bytes)));
    commas |= static_cast<ChunkMask>(comma_bits) << (16 * i);
    nuls |= static_cast<ChunkMask>(nul_bits) << (16 * i);
  }
}

}  // namespace

// Walks the text in aligned chunks of 32 or 64 bytes, which never cross a page, so the chunk
// holding the NUL may be read whole. Each chunk gives bit masks of its commas and NULs; tokens
// are the non-empty runs between separators.
std::uint32_t scan_fast(char* text, std::int32_t* slots, std::uint32_t capacity) {
  if (text == nullptr)
    return 0;
  std::uint32_t stored = 0;
  const std::uintptr_t misalignment = reinterpret_cast<std::uintptr_t>(text) & (kChunkBytes - 1);
  char* chunk = text - misalignment;
  ChunkMask in_text = ~ChunkMask{0} << misalignment;  // drops the bytes before the text
  const char* token = text;                           // the byte after the last separator

  auto finish_token = [&](const char* separator) {
    const std::int32_t value = parse_token_fast(token, separator);
    if (stored < capacity)
      slots[stored++] = value;
  };

  for (;;) {
    ChunkMask commas;
    ChunkMask nuls;
    chunk_masks(chunk, commas, nuls);
    commas &= in_text;
    nuls &= in_text;
    if (nuls != 0)
      commas &= (nuls & (0 - nuls)) - 1;  // only the commas before the NUL
    while (commas != 0) {
      char* comma = chunk + count_trailing_zeros(commas);
      // The token is read before its comma is overwritten: a word load that overlaps a byte
      // just stored would stall until the store is done.
      if (comma != token) {
        finish_token(comma);
        *comma = '\0';
      }
      token = comma + 1;
      commas &= commas - 1;
    }
    if (nuls != 0) {
      const char* nul = chunk + count_trailing_zeros(nuls);
      if (nul != token)
        finish_token(nul);
      return stored;
    }
    chunk += kChunkBytes;
    in_text = ~ChunkMask{0};
  }
}

#else

std::uint32_t scan_fast(char* text, std::int32_t* slots, std::uint32_t capacity) {
  return scan_scalar(text, slots, capacity);
}

#endif

}  // namespace korvane
