// The kernels that convert a chunk's tokens two at a time, their digits in one register.
#ifndef KORVANE_KERNEL_PAIRS_H
#define KORVANE_KERNEL_PAIRS_H

#include "block_classes.h"
#include "chunk_tokens.h"
#include "platform.h"
#include "short_value_ring.h"
#include "sinks.h"
#include "split_commas.h"
#include "token_conversion.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// The first step's weights for a token's pairs of digits: ten and one, or, for a negative
// token, their negatives, so that the sign is in the value from the start.
alignas(16) constexpr int16_t kPairWeights[2][8] = {{10, 1, 10, 1, 10, 1, 10, 1},
                                                    {-10, -1, -10, -1, -10, -1, -10, -1}};

// For a sum, the tokens of a chunk two at a time: where both have one to eight digits, their
// digits share one register and one chain of pmaddwd, and their values are added in a vector
// register. Other tokens go one by one, as in tokens_before_commas. Each token is counted down.
// Without kNumberLed the tokens are known to be plain, an optional '-' and digits; with it,
// tokens that start in the chunk start with a digit or '-', and their value ends at the first
// byte that is no digit ("123.45", "7kg"), found from the chunk's `digits` (or, for a token
// that started in the chunk before, from the 16 bytes at its digits). Either way the eight
// bytes from their first digit are known to be readable (see convert), and every load of a
// pair comes before the pair's commas are overwritten. With kLeadBytes 1 (and kNumberLed),
// each token that starts in the chunk starts with a white space byte, and its digits are
// looked for after it, past a '-' if there is one: a token with more white space, or '+',
// has no run of digits there and goes one by one.
template <bool kNumberLed, unsigned kLeadBytes, bool kEmptyFields = false, typename Sink>
inline void add_token_pairs(char* chunk, ChunkMask commas, ChunkMask token_ends, ChunkMask starts,
                            ChunkMask digits, const char*& token, Sink& sink) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  Sink values = sink;  // a local copy stays in registers through the loop
  // Without kEmptyFields every comma ends a token but perhaps the first, and the loop visits
  // them all, a token starting right after the comma before it. With it the chunk has commas
  // that end no token ("5,,7"), and the loop visits only `token_ends`: tokens start at
  // `starts`, the bytes after a separator that are no comma, in the order in which they end,
  // so that the n-th end is that of the n-th start's token, or of the one that started in the
  // chunk before. A start at the chunk's last byte, after every other, keeps the look-up
  // defined once the starts run out, where no token is left to convert.
  ChunkMask ends = kEmptyFields ? token_ends : commas;
  starts |= ChunkMask{1} << (kChunkBytes - 1);
  const auto next_start = [chunk, &starts]() {
    const char* start = chunk + count_trailing_zeros(starts);
    starts &= starts - 1;
    return start;
  };
  const char* next = kEmptyFields && token >= chunk ? next_start() : token;
  while (ends != 0) {
    char* first_end = chunk + count_trailing_zeros(ends);
    const ChunkMask rest = ends & (ends - 1);
    if (rest != 0) {
      char* second_end = chunk + count_trailing_zeros(rest);
      const char* second = kEmptyFields ? chunk + count_trailing_zeros(starts) : first_end + 1;
      const ByteTest first_negative = is_byte<'-'>(next[kLeadBytes]);
      const ByteTest second_negative = is_byte<'-'>(second[kLeadBytes]);
      const char* first_digits = next + kLeadBytes + first_negative;
      const char* second_digits = second + kLeadBytes + second_negative;
      const auto run_length = [chunk, digits](const char* run) {
        return static_cast<uintptr_t>(count_trailing_zeros(
            ~(digits >> static_cast<unsigned>(run - chunk))));  // the run ends in the chunk
      };
      // The run of a token that started in the chunk before is found from the 16 bytes at it,
      // where its lead byte is the road's (a token led by anything else has none there).
      const bool first_led = kLeadBytes == 0 || is_space(next[0]);
      const auto first_length = !kNumberLed     ? static_cast<uintptr_t>(first_end - first_digits)
                                : next >= chunk ? run_length(first_digits)
                                : first_led     ? window_run_length(first_digits)
                                                : 0;
      const auto second_length = kNumberLed ? run_length(second_digits)
                                            : static_cast<uintptr_t>(second_end - second_digits);
      if ((first_length - 1 < 8) & (second_length - 1 < 8)) {
        const __m128i both = _mm_unpacklo_epi64(load_digits(first_digits, first_length),
                                                load_digits(second_digits, second_length));
        const auto weights = [](ByteTest negative) {
          return _mm_load_si128(reinterpret_cast<const __m128i*>(kPairWeights[negative]));
        };
        sums = _mm_add_epi32(
            sums, values_of_two(both, weights(first_negative), weights(second_negative)));
        values.took(2);
        *first_end = '\0';
        *second_end = '\0';
        if (kEmptyFields) {
          starts &= starts - 1;
          next = next_start();
        } else {
          next = second_end + 1;
        }
        ends = rest & (rest - 1);
        continue;
      }
    }
    if (kEmptyFields || first_end != next) {  // with kEmptyFields no token is empty
      add_counted<true>(values, convert_token<!kNumberLed>(chunk, digits, next, first_end));
      *first_end = '\0';
    }
    next = kEmptyFields ? next_start() : first_end + 1;
    ends = rest;
  }
  values.take(_mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 4))));
  if (kEmptyFields)
    next = chunk + highest_set_bit(commas) + 1;  // the chunk has commas
  token = next;
  sink = values;
}

// The pair roads for chunks with empty fields (plain, number-led, else space-led), kept out of
// line so that they do not crowd the chunk loop's registers. The sink and the next token's start go
// in and come back by value, so that the caller's stay in registers rather than in memory whose
// address escapes.
template <typename Sink>
struct PairsEnd {
  const char* token;
  Sink sink;
};

template <typename Sink>
__attribute__((noinline)) PairsEnd<Sink> empty_field_pairs(char* chunk, ChunkMask commas,
                                                           ChunkMask token_ends, ChunkMask starts,
                                                           ChunkMask digits, bool plain,
                                                           bool number_led, const char* token,
                                                           Sink sink) {
  if (plain) {
    add_token_pairs<false, 0, true>(chunk, commas, token_ends, starts, digits, token, sink);
  } else if (number_led) {
    add_token_pairs<true, 0, true>(chunk, commas, token_ends, starts, digits, token, sink);
  } else {
    add_token_pairs<true, 1, true>(chunk, commas, token_ends, starts, digits, token, sink);
  }
  return {token, sink};
}

// A chunk of numbers of up to eight digits with no empty field, all of whose tokens the sink
// takes in any order: number-led, or space-led (kLeadBytes 1) (see add_token_pairs).
template <unsigned kLeadBytes, typename Sink>
inline void token_pairs(const ChunkRecord& record, const CommaSplitter&, const ShortValueRing&,
                        const char*& token, Sink& sink) {
  add_token_pairs<true, kLeadBytes>(record.chunk, record.commas, record.token_ends, record.starts,
                                    record.digits, token, sink);
}

// The same for a chunk with empty fields, plain, number-led or else space-led.
template <typename Sink>
inline void token_pairs_among_empty_fields(const ChunkRecord& record, const CommaSplitter&,
                                           const ShortValueRing&, const char*& token, Sink& sink) {
  const PairsEnd<Sink> end =
      empty_field_pairs(record.chunk, record.commas, record.token_ends, record.starts,
                        record.digits, record.plain, record.number_led, token, sink);
  token = end.token;
  sink = end.sink;
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_KERNEL_PAIRS_H
