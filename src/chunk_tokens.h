// What the runs over chunks share: where a run stands in the text, the record of a chunk it
// hands a kernel, the conversion of a chunk's tokens one by one and of the token that ends at the
// NUL, the tests of a chunk's numbers for length, and what a run hands on.
#ifndef KORVANE_CHUNK_TOKENS_H
#define KORVANE_CHUNK_TOKENS_H

#include "block_classes.h"
#include "platform.h"
#include "sinks.h"
#include "token_conversion.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// Converts a non-empty token [begin, end) that ends at a comma or the NUL in the blocks from
// `base`. With kSimple it is known to be an optional '-' and digits, readable 8 bytes on, and
// converted as convert converts it; otherwise it is converted from the blocks' `digits` mask
// where it starts in them, and from its window where it started before.
template <bool kSimple, bool kAnyLength = false, bool kFromFirstByte = kWideRegisters,
          typename Mask>
inline int32_t convert_token(const char* base, Mask digits, const char* begin, const char* end) {
  if (kSimple)
    return convert<false, kAnyLength, kFromFirstByte>(begin, end);
  if (kWideRegisters && begin >= base)
    return convert_run(base, digits, begin, end);
  return convert<true>(begin, end);
}

// Adds the token that ends at the text's NUL, if it is not empty and the sink still takes it.
// Always inlined: clang's i686 build put it out of line once the short and the medium texts
// both called it, which moved Korvane.dll's hot loops about and slowed its long lists.
template <bool kFromFirstByte = kWideRegisters, typename Mask, typename Sink>
__attribute__((always_inline)) inline void add_last_token(bool simple, const char* base,
                                                          Mask digits, const char* token,
                                                          const char* nul, Sink& sink) {
  if (nul != token && !sink.full()) {
    sink.add(simple ? convert_token<true, false, kFromFirstByte>(base, digits, token, nul)
                    : convert_token<false>(base, digits, token, nul));
  }
}

// Converts and adds every token that ends at one of `commas`, then overwrites the comma. The
// token is read before its comma is overwritten: a load that overlapped a byte just stored
// would stall until the store is done. With kRoomForAll each token is counted down here.
// Always inlined: where GCC put it out of line, for the short texts and the chunk loop at once,
// its token and sink went through memory, and calls of a few values slowed.
template <bool kSimple, bool kRoomForAll, bool kAnyLength = false,
          bool kFromFirstByte = kWideRegisters, typename Mask, typename Sink>
__attribute__((always_inline)) inline void tokens_before_commas(char* chunk, Mask commas,
                                                                Mask digits, const char*& token,
                                                                Sink& sink) {
  // Local copies stay in registers through the loop.
  Sink values = sink;
  const char* next = token;
  while (commas != 0) {
    char* comma = chunk + count_trailing_zeros(commas);
    if (comma != next) {
      add_counted<kRoomForAll>(
          values, convert_token<kSimple, kAnyLength, kFromFirstByte>(chunk, digits, next, comma));
      *comma = '\0';
    }
    next = comma + 1;
    commas &= commas - 1;
  }
  token = next;
  sink = values;
}

// Whether a chunk's digits hold a run of nine or more: such numbers are converted one by one.
// A run that started in the chunk before is not seen, and its token takes the single road
// when it comes.
inline bool has_nine_digit_run(ChunkMask digits) {
  const ChunkMask two = digits & (digits >> 1);
  const ChunkMask four = two & (two >> 2);
  const ChunkMask eight = four & (four >> 4);
  return (eight & (digits >> 8)) != 0;
}

// Whether a chunk's numbers are short enough for the ring of short values to pay off in the
// next: a token in every five bytes or more, no more than one in three of them with three
// digits or more before its comma (longer numbers are quicker in order). The long ones are
// counted up to the limit by clearing their lowest bits. Where the chunks are also plain or
// spaced, the shapes whose tokens the ring gives, the next chunk fills it.
inline bool has_short_numbers(uint32_t tokens, ChunkMask token_ends, ChunkMask digits) {
  ChunkMask long_ends = token_ends & (digits << 1) & (digits << 2) & (digits << 3);
  for (unsigned i = 0; i < kChunkBytes / 16; ++i)
    long_ends &= long_ends - 1;
  return tokens >= kChunkBytes / 5 && long_ends == 0;
}

// What a run over chunks leaves: the sink, and where the text's rest starts (the next token's
// first byte) for the next run, or null where the text's end was reached.
template <typename Sink>
struct ChunksEnd {
  Sink sink;
  char* rest;
};

// Where a run over chunks stands in the text: the aligned chunk it reads, the bits of that
// chunk's bytes that are in the text (the first chunk's bytes before the text are not), and
// whether the byte before the chunk is a separator (the byte before the text counts as one).
struct ChunkWalk {
  char* chunk;
  ChunkMask in_text;
  ChunkMask separator_carry;

  // The chunk's bytes that follow a comma, and those before the text.
  ChunkMask after_separator(ChunkMask commas) const {
    return ((commas | ~in_text) << 1) | separator_carry;
  }

  // On to the next chunk, past this one's `commas`.
  void next(ChunkMask commas) {
    separator_carry = commas >> (kChunkBytes - 1);
    chunk += kChunkBytes;
    in_text = ~ChunkMask{0};
  }
};

// What the run of chunks of any shape found out about one chunk, for the kernel that takes its
// tokens: its masks, and what its shape and the chunk before's allow.
struct ChunkRecord {
  char* chunk;
  ChunkMask commas;      // the commas before the NUL
  ChunkMask token_ends;  // the commas right after a token
  ChunkMask digits;
  bool plain;        // it and the one before hold only digits, commas and leading minus signs,
                     // and it is not the last of its page, so its tokens are readable 8 bytes on
  bool spaced;       // it and the one before may also hold leading white space
  bool ring_filled;  // it and the one before filled the ring of short values
  bool no_nul;
};

// A walk from the aligned chunk that holds the text's first byte.
inline ChunkWalk walk_from(char* text) {
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(text) & (kChunkBytes - 1);
  return {text - misalignment, ~ChunkMask{0} << misalignment, 1};
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_CHUNK_TOKENS_H
