// The run of chunks of numbers written with white space or a sign before them or
// bytes after them, added up by place.
#ifndef KORVANE_RUN_NUMBERS_H
#define KORVANE_RUN_NUMBERS_H

#include "block_classes.h"
#include "chunk_loop.h"
#include "chunk_tokens.h"
#include "platform.h"
#include "sinks.h"
#include "split_commas.h"
#include "target_choices.h"
#include "token_conversion.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// Adds by place the numbers that start at the bits of `own` in a chunk and end before the bits
// of `past`, two at a time, and returns how many there were. Without kSigned none is negative.
template <bool kSigned>
inline uint32_t add_numbers_by_place(PlaceSums& sums, const char* chunk, ChunkMask own,
                                     ChunkMask past) {
  uint32_t count = 0;
  for (; (own & (own - 1)) != 0; own &= own - 1, past &= past - 1) {
    const char* first = chunk + count_trailing_zeros(own);
    const char* first_end = chunk + count_trailing_zeros(past);
    own &= own - 1;
    past &= past - 1;
    add_by_place<kSigned>(sums, first, first_end, chunk + count_trailing_zeros(own),
                          chunk + count_trailing_zeros(past));
    count += 2;
  }
  if (own != 0) {  // an odd number left
    const char* first = chunk + count_trailing_zeros(own);
    add_by_place<kSigned>(sums, first, chunk + count_trailing_zeros(past), first, first);
    count += 1;
  }
  return count;
}

// For a sum, runs of chunks whose tokens each hold a number, written with white space or a sign
// before it or bytes after it (" 7.5", "+7 ", "\t-12kg", empty fields among them), have a run
// of their own, which adds their numbers up by place (see PlaceSums). A token's value
// ends at its first byte that is no digit, so each token's number, its sign and digits, is found
// from the chunk's masks alone, and the bytes after it decide nothing: the white space that
// leads a token is the run of white space from its first byte, and its number runs from the
// byte after that run over a sign and the digits that follow. A sign with no digit after it is
// a number of value 0, as atoi reads it. A number may start in one chunk and end in the next.
// The run hands the text on before a chunk with a token of another shape ("x5", " "), with a number
// of more than eight bytes or a run of nine digits, with more tokens than the sink still takes,
// with the NUL where the eight bytes from a number could cross the page's end, or of short numbers
// that are their tokens alone, which the ring takes quicker. A chunk with no NUL is followed by
// more text, so the eight bytes from each of its numbers lie in the text or in the page that holds
// its next byte.
template <typename Splitter>
struct NumbersRun {
  static constexpr bool kKeepsRing = false;
  PlaceSums sums = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  // For a token that started in a chunk before: its number's first byte, or null where the
  // white space that leads it ran on to that chunk's end; and the number's end, or null where
  // its digits may run on.
  const char* number = nullptr;
  const char* number_end = nullptr;

  template <typename Sink>
  __attribute__((always_inline)) ChunkStep take(ChunkWalk& walk, const char*& token, Sink& values) {
    const ChunkBits bits = read_chunk(walk.chunk);
    const ChunkMask nuls = bits.nuls & walk.in_text;
    const ChunkMask first_nul = nuls & (0 - nuls);
    const ChunkMask live = walk.in_text & (first_nul - 1);
    const bool at_page_end =
        ((reinterpret_cast<uintptr_t>(walk.chunk) + kChunkBytes) & (kPageSize - 1)) == 0;
    if (first_nul != 0 && at_page_end)
      return ChunkStep::kHandOn;
    const ChunkMask digits = bits.digits & live;
    const ChunkMask commas = bits.commas & live;
    const ChunkMask after_separator = walk.after_separator(commas);
    const ChunkMask ends = (commas | first_nul) & ~after_separator;  // a token's comma or NUL
    // A token whose white space ran on to this chunk is looked at as if it started here.
    const bool carried = token < walk.chunk && number != nullptr;
    const ChunkMask starts =
        (after_separator & live & ~commas) | static_cast<ChunkMask>(token < walk.chunk && !carried);
    ChunkMask spaces = 0;
    ChunkMask all_signs = bits.minus_signs;
    const bool plain_leads = (starts & ~(digits | all_signs)) == 0;
    if (!plain_leads) {
      const LeadBytes lead = chunk_lead_bytes(walk.chunk);
      spaces = lead.spaces & live;
      all_signs |= lead.pluses;
    }
    // Adding a run's first bit carries through the run: what is left of the runs of white space
    // from a token's first byte is the white space that leads the token.
    const ChunkMask lead_spaces = spaces & ~(spaces + (starts & spaces));
    const ChunkMask number_starts = ((lead_spaces << 1) | starts) & ~lead_spaces;
    const ChunkMask numbers = digits | (number_starts & all_signs);
    if ((number_starts & ~numbers) != 0 || has_nine_digit_run(numbers))
      return ChunkStep::kHandOn;
    if (carried) {
      if (number_end == nullptr)  // its digits ran on to this chunk
        number_end = walk.chunk + count_trailing_zeros(~digits);
      if (number_end - number > 8)
        return ChunkStep::kHandOn;
    }
    if (values.remaining < kChunkBytes / 2 && count_set_bits(ends) > values.remaining)
      return ChunkStep::kHandOn;
    const auto end_of = [chunk = walk.chunk, numbers](const char* begin) {
      return begin + count_trailing_zeros(~(numbers >> static_cast<unsigned>(begin - chunk)));
    };
    if (ends != 0) {
      // The numbers of the tokens that start here and end here, and the byte past each.
      const ChunkMask below_last_end = (ChunkMask{1} << highest_set_bit(ends)) - 1;
      const ChunkMask own = number_starts & below_last_end;
      const ChunkMask past = (numbers + own) & ~numbers;
      // Short numbers that are their tokens alone, each ending at the token's end, are quicker
      // on the ring of short values (the number of tokens is counted last, where the rest
      // holds: the threshold stands in for it first). On some targets only plain ones are: with
      // white space or a '+' before them, this run is the quicker there.
      const ChunkMask scope = (below_last_end | (below_last_end + 1)) & (0 - (own & (0 - own)));
      const ChunkMask token_ends = ends & commas;
      if ((kTarget.spaced_short_numbers_to_ring || plain_leads) && own != 0 &&
          ((past ^ ends) & scope) == 0 && has_short_numbers(kChunkBytes / 5, token_ends, digits) &&
          count_set_bits(token_ends) >= kChunkBytes / 5)
        return ChunkStep::kHandOn;
      if (carried) {
        add_by_place(sums, number, number_end, number, number);
        values.took(1);
      }
      if ((numbers & bits.minus_signs) != 0) {
        values.took(add_numbers_by_place<true>(sums, walk.chunk, own, past));
      } else {
        values.took(add_numbers_by_place<false>(sums, walk.chunk, own, past));
      }
      end_chunk_by_place(sums);
      values.went(Road::kNumbers);
      Splitter::split_sparse(walk.chunk, token_ends);
    }
    if (first_nul != 0)
      return ChunkStep::kTextEnded;
    // The token that goes on into the next chunk: where it started in this one, or its white
    // space ran on to this one, its number as far as it is here.
    if (commas != 0)
      token = walk.chunk + highest_set_bit(commas) + 1;
    if (token >= walk.chunk || !carried) {
      const ChunkMask after_last_comma =
          commas != 0 ? ~((ChunkMask{2} << highest_set_bit(commas)) - 1) : ~ChunkMask{0};
      const ChunkMask trailing = number_starts & after_last_comma;
      number = trailing != 0 ? walk.chunk + count_trailing_zeros(trailing) : nullptr;
      number_end = nullptr;
      if (number != nullptr && end_of(number) < walk.chunk + kChunkBytes)
        number_end = end_of(number);
    }
    walk.next(commas);
    return ChunkStep::kGoOn;
  }

  template <typename Sink>
  void end(Sink& values) const {
    values.take(static_cast<int32_t>(sum_by_place(sums)));
  }
};

}  // namespace

}  // namespace korvane

#endif  // KORVANE_RUN_NUMBERS_H
