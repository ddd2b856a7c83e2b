// Texts that end within a few hundred bytes of their start, the calls for few values, read in
// windows up to their NUL rather than by the loop over chunks.
#ifndef KORVANE_SHORT_TEXTS_H
#define KORVANE_SHORT_TEXTS_H

#include "block_classes.h"
#include "chunk_tokens.h"
#include "platform.h"
#include "sinks.h"
#include "token_conversion.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// Texts of calls for few values are read in windows of as many bytes as a chunk (one bit per
// byte in a word-wide mask, so that 32-bit x86 handles no 64-bit masks), each classified in
// 16-byte blocks up to the one with the NUL.
using WindowMask = ChunkMask;
constexpr unsigned kWindowBytes = kChunkBytes;
constexpr unsigned kWindowBlocks = kWindowBytes / 16;

// Bit masks of a window; the bits of bytes before the text, and of blocks not read, are 0.
using WindowBits = BlockBits<WindowMask>;

// Adds the classes of block `i` from `window`, which may lie past the text's NUL.
KORVANE_READS_PAST_TEXT inline void add_window_block(WindowBits& bits, const char* window,
                                                     unsigned i) {
  add_block_bits(bits,
                 classify_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * i))),
                 16 * i);
}

// The classes of the window from `window` up to the block with the NUL, and in `settled_commas`
// the commas of the blocks before the last one read. The blocks must be aligned, or the whole
// window lie in one page.
KORVANE_READS_PAST_TEXT inline WindowBits window_bits(const char* window, WindowMask in_text,
                                                      WindowMask& settled_commas) {
  WindowBits bits = {0, 0, 0, 0};
  settled_commas = 0;
  for (unsigned next = 0; next < kWindowBlocks; ++next) {
    add_window_block(bits, window, next);
    if ((bits.nuls & in_text) != 0)
      break;
    settled_commas = bits.commas & in_text;
  }
  bits.commas &= in_text;
  bits.nuls &= in_text;
  bits.minus_signs &= in_text;
  bits.others &= in_text;
  return bits;
}

// What a scan in windows that found no NUL leaves for one that goes on from the second window:
// the first window's commas and digits, and whether the tokens it read are plain.
struct FirstWindow {
  WindowMask commas;
  WindowMask digits;
  bool simple;
};

// Scans a text that ends within kWindows windows from `base` (`in_text` drops the first
// window's bytes before the text), skipping the chunk loop's set-up and its changes of road:
// the windows are classified up to the one with the NUL, then their tokens converted, directly
// where the whole text holds only digits, commas and leading minus signs (and the eight bytes
// from any digit stay in the page), else as convert_token converts any shape. Returns false,
// having done nothing but fill in `first`, for a longer text. With kResume the first window is
// the one `first` holds, and the scan goes on from the second.
template <unsigned kWindows, bool kResume, typename Sink>
KORVANE_READS_PAST_TEXT inline bool scan_windows(char* text, char* base, WindowMask in_text,
                                                 FirstWindow& first, Sink& sink) {
  // Each window's commas up to the NUL and digits, kept for the conversion; whether every
  // token is plain is worked out as the windows are classified.
  WindowMask commas[kWindows];
  WindowMask digits[kWindows];
  WindowMask separator_carry = 1;  // the byte before the text counts as a separator
  bool simple = true;
  unsigned last = 0;
  if (kResume) {
    commas[0] = first.commas;
    digits[0] = first.digits;
    simple = first.simple;
    separator_carry = first.commas >> (kWindowBytes - 1);
    last = 1;
    in_text = ~WindowMask{0};
  }
  WindowMask settled_commas;
  WindowBits bits = window_bits(base + kWindowBytes * last, in_text, settled_commas);
  // A short text usually ends in its first window, a medium one rarely.
  while (__builtin_expect(bits.nuls == 0, kResume)) {
    commas[last] = bits.commas;
    digits[last] = digits_of(bits);
    simple &=
        only_plain_tokens(bits, ~WindowMask{0}, ((bits.commas | ~in_text) << 1) | separator_carry);
    separator_carry = bits.commas >> (kWindowBytes - 1);
    if (++last == kWindows) {
      first = {commas[0], digits[0], simple};
      return false;
    }
    in_text = ~WindowMask{0};
    bits = window_bits(base + kWindowBytes * last, in_text, settled_commas);
  }
  const WindowMask live = (bits.nuls & (0 - bits.nuls)) - 1;
  commas[last] = bits.commas & live;
  digits[last] = digits_of(bits);
  simple &= only_plain_tokens(bits, live, ((commas[last] | ~in_text) << 1) | separator_carry);
  const char* nul = base + kWindowBytes * last + count_trailing_zeros(bits.nuls);
  simple &= (reinterpret_cast<uintptr_t>(nul) & (kPageSize - 1)) <= kPageSize - 8;
  const char* token = text;
  // One test of `simple` for all the windows, not one in each, which lengthened one-value
  // calls. Plain tokens are read from their first byte on both targets. Those of the last
  // window's blocks before the NUL's go first, from a mask of their own: where the host has only
  // just written the text, the load of the NUL's block spans the host's stores still in flight
  // and waits until they reach the cache, and the tokens before that block need not wait with
  // it. Tokens of other shapes, slower to convert, gained nothing from it, but they too take the
  // last window apart from the loop: for a short text's one window that leaves no loop at all,
  // and its tokens with decimals or bytes after them were slower in the loop.
  char* const last_window = base + kWindowBytes * last;
  if (simple) {
    for (unsigned window = 0; window < last; ++window)
      tokens_before_commas<true, false, false, true>(base + kWindowBytes * window, commas[window],
                                                     digits[window], token, sink);
    tokens_before_commas<true, false, false, true>(last_window, settled_commas, digits[last], token,
                                                   sink);
    tokens_before_commas<true, false, false, true>(last_window, commas[last] & ~settled_commas,
                                                   digits[last], token, sink);
  } else {
    for (unsigned window = 0; window < last; ++window)
      tokens_before_commas<false, false>(base + kWindowBytes * window, commas[window],
                                         digits[window], token, sink);
    tokens_before_commas<false, false>(last_window, commas[last], digits[last], token, sink);
  }
  add_last_token<true>(simple, last_window, digits[last], token, nul, sink);
  return true;
}

// Calls for up to kMediumValues values whose text ends within 512 bytes of where the short road
// read it are scanned in windows too, out of line, which is quicker than the chunk loop's
// set-up for so few values. They go on from the short road's first window, rather than read it
// again, unless the windows from there could cross the page's end: unaligned and within 512
// bytes of it, where they are read from the text's aligned block instead. A longer text's first
// 512 bytes the chunk loop then classifies again (such a call for few values, a little slower,
// is rare). The first window comes as words, and the sink goes in and comes back by value, so
// that they stay in registers.
constexpr uint32_t kMediumValues = 32;

template <typename Sink>
struct MediumTextEnd {
  bool scanned;
  Sink sink;
};

template <typename Sink>
__attribute__((noinline)) MediumTextEnd<Sink> scan_medium_text(char* text, char* base,
                                                               WindowMask first_commas,
                                                               WindowMask first_digits,
                                                               bool first_simple, Sink sink) {
  FirstWindow first = {first_commas, first_digits, first_simple};
  const auto where = reinterpret_cast<uintptr_t>(base);
  bool scanned;
  if ((where & 15) == 0 || (where & (kPageSize - 1)) <= kPageSize - 512) {
    scanned = scan_windows<512 / kWindowBytes, true>(text, base, ~WindowMask{0}, first, sink);
  } else {
    const uintptr_t misalignment = where & 15;
    scanned = scan_windows<512 / kWindowBytes, false>(text, base - misalignment,
                                                      ~WindowMask{0} << misalignment, first, sink);
  }
  return {scanned, sink};
}

// In a call for one value, the call hosts make most, a text whose number has up to eight
// digits after an optional '-' and which ends within its first nine bytes, with no comma before
// its NUL ("-1234567", "42.5", "7kg"), is read byte by byte, classified in one vector register
// and converted there. A host that has only just written the text may still hold its bytes in
// stores that have not reached the cache: byte loads take them from those stores at once, where
// a wider load waits until they are done. The nine bytes read stay in the text's page. Returns
// false, having done nothing, for any other text.
template <typename Sink>
KORVANE_READS_PAST_TEXT inline bool scan_one_number(const char* text, Sink& sink) {
  if ((reinterpret_cast<uintptr_t>(text) & (kPageSize - 1)) > kPageSize - 9)
    return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const uint32_t first = load_byte_alone(bytes);
  uint64_t word = first;
  for (unsigned i = 1; i < 8; ++i)
    word |= uint64_t{load_byte_alone(bytes + i)} << (8 * i);
  // The ninth byte, where an eight-byte number's NUL must be; the bytes after it are zeros.
  const __m128i nine = _mm_set_epi64x(load_byte_alone(bytes + 8), static_cast<long long>(word));
  const BlockClasses classes = classify_block(nine);
  const auto bits_of = [](__m128i class_bytes) {
    return static_cast<unsigned>(_mm_movemask_epi8(class_bytes));
  };
  const unsigned digits = bits_of(classes.digit);
  const unsigned nuls = bits_of(classes.nul);
  const unsigned commas = bits_of(classes.comma);
  const unsigned negative = first == '-';
  // Where the digits after the optional '-' end: with none, as for white space, '+' or a comma
  // first, the text goes to the windows, as it does with a ninth digit, which leaves no NUL
  // among the nine bytes.
  const unsigned end = count_trailing_zeros(~(digits | negative));
  if (end == negative)
    return false;
  // The text must end before any comma and within the nine bytes (the zeros after them are no
  // NUL of the text's).
  const unsigned stops = nuls | commas;
  if ((stops & (0 - stops) & nuls & 0x1FF) == 0)
    return false;
  // The digits last in the low eight bytes, the bytes from the number's end on shifted out; the
  // '-' turns into a leading zero.
  const __m128i number = _mm_sll_epi64(nine, _mm_cvtsi32_si128(static_cast<int>(8 - end) * 8));
  const __m128i values = _mm_subs_epu8(number, _mm_set1_epi8('0'));
  sink.add(apply_sign(digits_value(values), negative));
  sink.went(Road::kOneNumber);
  return true;
}

// Texts that end within 64 bytes of their start, the calls with a few values and the most
// common of all, are scanned in windows inline; longer texts of calls for few values by
// scan_medium_text. Returns false, having done nothing, for the others.
template <typename Sink>
inline bool scan_short_text(char* text, Sink& sink) {
  // The blocks are read from the text's first byte, so that how many are read depends on the
  // text's length alone, not on where it lies, which shortens one- and three-value calls;
  // reading from the aligned block the text starts in may take one block more. Within 64 bytes of
  // its page's end, a text is read from that aligned block, as no block past the NUL's is read.
  const uintptr_t page_offset = reinterpret_cast<uintptr_t>(text) & (kPageSize - 1);
  char* base = text;
  WindowMask in_text = ~WindowMask{0};
  if (__builtin_expect(page_offset > kPageSize - 64, 0)) {
    base = text - (page_offset & 15);
    in_text <<= page_offset & 15;
  }
  FirstWindow first;
  if (scan_windows<64 / kWindowBytes, false>(text, base, in_text, first, sink)) {
    sink.went(Road::kShortText);
    return true;
  }
  if (sink.remaining > kMediumValues)
    return false;
  const MediumTextEnd<Sink> end =
      scan_medium_text(text, base, first.commas, first.digits, first.simple, sink);
  sink = end.sink;
  if (end.scanned)
    sink.went(Road::kMediumText);
  return end.scanned;
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_SHORT_TEXTS_H
