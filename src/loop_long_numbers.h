// The loop for runs of chunks of numbers too long for the ring of short values, on i686.
#ifndef KORVANE_LOOP_LONG_NUMBERS_H
#define KORVANE_LOOP_LONG_NUMBERS_H

#include "block_classes.h"
#include "chunk_tokens.h"
#include "platform.h"
#include "sinks.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// Where it stands after the chunks of long numbers: the next chunk, whether the byte before it
// is a separator, and whether the last chunk was simple and had short numbers after all.
struct LongNumbersEnd {
  char* chunk;
  ChunkMask separator_carry;
  bool previous_simple;
  bool short_numbers;
};

// The tokens of a chunk of long numbers, plain or of any shape, each counted down (with
// kRoomForAll, with no test).
template <bool kRoomForAll, typename Sink>
inline void long_number_tokens(char* chunk, ChunkMask commas, ChunkMask digits, bool plain,
                               const char*& token, Sink& sink) {
  if (plain) {
    tokens_before_commas<true, kRoomForAll>(chunk, commas, ChunkMask{0}, token, sink);
  } else {
    tokens_before_commas<false, kRoomForAll>(chunk, commas, digits, token, sink);
  }
}

// On i686, chunks whose numbers are too long for the ring are scanned by a loop of their own:
// with eight general registers, the chunk loop's state for the ring and the white space crowds
// out the conversions'. It takes the roads the chunk loop takes where the ring is not in use,
// and stops before the chunk with the NUL, after a chunk
// of short numbers, or once the sink is full. No run of white space after a number is
// followed here, so a chunk is spaced where it is simple.
template <typename Sink>
__attribute__((noinline)) LongNumbersEnd scan_long_numbers(char* chunk, const char*& token,
                                                           Sink& sink, ChunkMask separator_carry,
                                                           bool previous_simple) {
  Sink values = sink;  // local copies stay in registers through the loop
  const char* next = token;
  bool short_numbers = false;
  while (!values.full()) {
    const ChunkBits bits = read_chunk(chunk);
    if (bits.nuls != 0)
      break;
    const ChunkMask after_separator = (bits.commas << 1) | separator_carry;
    const bool simple = only_plain_tokens(bits, ~ChunkMask{0}, after_separator);
    const ChunkMask digits = bits.digits;
    const uint32_t remaining_before = values.remaining;
    // The text goes on past the chunk, so the eight bytes from a plain token's digits lie in the
    // text or in the page that holds its next byte, even where the chunk ends a page.
    const bool plain = simple && previous_simple;
    if (values.remaining >= kChunkBytes / 2) {
      long_number_tokens<true>(chunk, bits.commas, digits, plain, next, values);
    } else {
      long_number_tokens<false>(chunk, bits.commas, digits, plain, next, values);
    }
    values.went(Road::kLongNumbers);
    separator_carry = bits.commas >> (kChunkBytes - 1);
    previous_simple = simple;
    chunk += kChunkBytes;
    short_numbers = has_short_numbers(remaining_before - values.remaining,
                                      bits.commas & ~after_separator, digits);
    if (short_numbers)
      break;
  }
  token = next;
  sink = values;
  return {chunk, separator_carry, previous_simple, short_numbers};
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_LOOP_LONG_NUMBERS_H
