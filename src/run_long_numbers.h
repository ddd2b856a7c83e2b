// The run of chunks of numbers too long for the ring of short values, on i686.
#ifndef KORVANE_RUN_LONG_NUMBERS_H
#define KORVANE_RUN_LONG_NUMBERS_H

#include "block_classes.h"
#include "chunk_loop.h"
#include "chunk_tokens.h"
#include "platform.h"
#include "sinks.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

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

// On i686, chunks whose numbers are too long for the ring have a run of their own, which the
// run of chunks of any shape goes into and comes back from: with eight general registers, that
// run's state for the ring and the white space crowds out the conversions'. It takes the roads
// that run takes where the ring is not in use, and hands the text back before the chunk with
// the NUL, after a chunk of short numbers, or once the sink is full. No run of white space
// after a number is followed here, so a chunk is spaced where it is simple.
struct LongNumbersRun {
  static constexpr bool kKeepsRing = false;
  bool previous_simple;  // whether the chunk before was simple
  bool short_numbers;    // whether the last chunk had short numbers after all

  template <typename Sink>
  __attribute__((always_inline)) ChunkStep take(ChunkWalk& walk, const char*& token, Sink& values) {
    if (values.full())
      return ChunkStep::kHandOn;
    const ChunkBits bits = read_chunk(walk.chunk);
    if (bits.nuls != 0)
      return ChunkStep::kHandOn;
    const ChunkMask after_separator = (bits.commas << 1) | walk.separator_carry;
    const bool simple = only_plain_tokens(bits, ~ChunkMask{0}, after_separator);
    const ChunkMask digits = bits.digits;
    const uint32_t remaining_before = values.remaining;
    // The text goes on past the chunk, so the eight bytes from a plain token's digits lie in the
    // text or in the page that holds its next byte, even where the chunk ends a page.
    const bool plain = simple && previous_simple;
    if (values.remaining >= kChunkBytes / 2) {
      long_number_tokens<true>(walk.chunk, bits.commas, digits, plain, token, values);
    } else {
      long_number_tokens<false>(walk.chunk, bits.commas, digits, plain, token, values);
    }
    values.went(Road::kLongNumbers);
    walk.next(bits.commas);
    previous_simple = simple;
    short_numbers = has_short_numbers(remaining_before - values.remaining,
                                      bits.commas & ~after_separator, digits);
    return short_numbers ? ChunkStep::kHandOn : ChunkStep::kGoOn;
  }
};

// The run of long numbers from the chunk where `walk` stands, whose bytes are all in the text;
// returns what it leaves for the run it came from.
template <typename Sink>
__attribute__((noinline)) LongNumbersRun scan_long_numbers(ChunkWalk& walk, const char*& token,
                                                           Sink& sink, bool previous_simple) {
  LongNumbersRun run = {previous_simple, false};
  // Local copies stay in registers through the loop.
  ChunkWalk here = walk;
  const char* next = token;
  Sink values = sink;
  take_chunks(run, here, next, values);
  walk = here;
  token = next;
  sink = values;
  return run;
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_RUN_LONG_NUMBERS_H
