// The run of plain chunks (digits, commas and leading minus signs), their numbers
// added up by place.
#ifndef KORVANE_RUN_PLAIN_CHUNKS_H
#define KORVANE_RUN_PLAIN_CHUNKS_H

#include "block_classes.h"
#include "chunk_loop.h"
#include "chunk_tokens.h"
#include "platform.h"
#include "sinks.h"
#include "target_choices.h"
#include "token_conversion.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// Adds the tokens that end at the `commas` of a plain chunk, each comma ending one, all of which
// the sink has room for: by place where each of these tokens is at most eight bytes long, the one
// that started in the chunk before too, else one by one (on x86-64 alike whatever their length,
// since where long numbers mix with short ones a choice by length is as random as the data and
// mispredicts). `separators` are the commas and the bytes that are in no token, before the text
// or past its NUL.
template <typename Sink>
inline void add_plain_tokens(char* chunk, ChunkMask commas, ChunkMask separators,
                             const char*& token, Sink& sink, PlaceSums& sums) {
  // A run of nine or more bytes that are no separators is a token of nine bytes or more.
  const bool by_place = commas != 0 &&
                        static_cast<uintptr_t>(chunk + count_trailing_zeros(commas) - token) <= 8 &&
                        !has_nine_digit_run(~separators);
  if (!by_place) {
    tokens_before_commas<true, true, kWideRegisters>(chunk, commas, ChunkMask{0}, token, sink);
    return;
  }
  Sink values = sink;  // local copies stay in registers through the loop
  const char* next = token;
  ChunkMask ends = commas;
  for (ChunkMask rest = ends & (ends - 1); rest != 0; rest = ends & (ends - 1)) {
    char* first_end = chunk + count_trailing_zeros(ends);
    char* second_end = chunk + count_trailing_zeros(rest);
    const char* second = first_end + 1;
    add_by_place(sums, next, first_end, second, second_end);
    values.took(2);
    *first_end = '\0';
    *second_end = '\0';
    next = second_end + 1;
    ends = rest & (rest - 1);
  }
  if (ends != 0) {  // an odd token left
    char* end = chunk + count_trailing_zeros(ends);
    add_by_place(sums, next, end, next, next);
    values.took(1);
    *end = '\0';
    next = end + 1;
  }
  end_chunk_by_place(sums);
  token = next;
  sink = values;
}

// For a sum, runs of chunks that hold only digits, commas and leading minus signs, with no
// empty field, have a run of their own, with fewer steps to classify each chunk and their
// tokens added by place (see PlaceSums). It classifies the text's first chunk as the run of any
// chunks does, as it does the chunk with the NUL, which it takes where its tokens are plain and the
// eight bytes from each stay in the page. It hands the text on before any other chunk, and
// before a chunk with more tokens than the sink still takes, or after a chunk of short numbers
// (the ring's). A chunk with no NUL is followed by more text, so the eight bytes from each of
// its tokens lie in the text or in the page that holds its next byte.
struct PlainChunksRun {
  static constexpr bool kKeepsRing = false;
  PlaceSums sums = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};

  template <typename Sink>
  __attribute__((always_inline)) ChunkStep take(ChunkWalk& walk, const char*& token, Sink& values) {
    const ChunkBits bits = read_chunk(walk.chunk);
    ChunkMask commas = bits.commas;
    ChunkMask minus_signs = bits.minus_signs;
    const char* nul = nullptr;
    ChunkMask outside = 0;
    const ChunkMask others = unplain_bytes(bits) & walk.in_text;
    if ((others | ~walk.in_text) != 0) {
      // The text's first chunk, or one with other bytes: taken if the first of these is the
      // NUL, and the eight bytes from each token stay in the page.
      const bool at_page_end =
          ((reinterpret_cast<uintptr_t>(walk.chunk) + kChunkBytes) & (kPageSize - 1)) == 0;
      if (others != 0) {
        nul = walk.chunk + count_trailing_zeros(others);
        if (*nul != '\0' || at_page_end)
          return ChunkStep::kHandOn;
      }
      const ChunkMask live = walk.in_text & ((others & (0 - others)) - 1);
      commas &= live;
      minus_signs &= live;
      // Counted as separators, so that they make no run of nine for add_plain_tokens, which
      // would send the first and the last chunk of a call one by one. Only where the target
      // has registers for the mask: elsewhere it costs the run more than it saves.
      if (kTarget.outside_bytes_as_separators)
        outside = ~(walk.in_text & live);
      walk.separator_carry |= ~walk.in_text << 1;
      walk.in_text = ~ChunkMask{0};
    }
    const ChunkMask after_separator = (commas << 1) | walk.separator_carry;
    if (((minus_signs & ~after_separator) | (commas & after_separator)) != 0)
      return ChunkStep::kHandOn;
    if (values.remaining < kChunkBytes / 2 && count_set_bits(commas) > values.remaining)
      return ChunkStep::kHandOn;
    const uint32_t remaining_before = values.remaining;
    add_plain_tokens(walk.chunk, commas, commas | outside, token, values, sums);
    values.went(Road::kPlainChunks);
    if (nul != nullptr) {
      add_last_token(true, walk.chunk, ChunkMask{0}, token, nul, values);
      return ChunkStep::kTextEnded;
    }
    walk.next(commas);
    // The count is tested here first too, so that chunks with few tokens skip counting their
    // long ones (in has_short_numbers itself, that test first moved the any-chunks run's code
    // about, to its cost).
    const uint32_t tokens = remaining_before - values.remaining;
    if (tokens >= kChunkBytes / 5 && has_short_numbers(tokens, commas, ~(commas | minus_signs)))
      return ChunkStep::kHandOn;
    return ChunkStep::kGoOn;
  }

  template <typename Sink>
  void end(Sink& values) const {
    values.take(static_cast<int32_t>(sum_by_place(sums)));
  }
};

}  // namespace

}  // namespace korvane

#endif  // KORVANE_RUN_PLAIN_CHUNKS_H
