// The run that takes chunks of any shape: each chunk's tokens go to the kernel that this
// target has for the chunk's shape (choose_kernel.h), and it hands runs of chunks of long
// numbers to the run this target has for them.
#ifndef KORVANE_RUN_ANY_CHUNKS_H
#define KORVANE_RUN_ANY_CHUNKS_H

#include "block_classes.h"
#include "choose_kernel.h"
#include "chunk_loop.h"
#include "chunk_tokens.h"
#include "platform.h"
#include "run_long_numbers.h"
#include "short_value_ring.h"
#include "sinks.h"
#include "split_commas.h"
#include "target_choices.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// What a chunk's white space says about its tokens, for the ring of short values.
struct SpacedCheck {
  bool spaced;               // white space only at a token's start, or at its end (see below)
  bool trailing_spaces;      // white space right after a number somewhere in the chunk
  ChunkMask trailing_carry;  // a run of white space after a number reaches the chunk's end
};

// Checks a chunk with unusual bytes, not the text's first, for being spaced: every unusual
// byte is white space or '+', and white space and signs only follow a comma or white space, or
// else the white space is a run right after a digit that reaches the token's comma (or the
// NUL). Then every token ending in a digit, or in one white space byte after one, is white
// space, an optional sign, digits and that byte, and the ring holds its value. The byte before
// the chunk is read again rather than carried: it is in the text, and a comma there may have
// been overwritten already.
inline SpacedCheck check_spaced(const char* chunk, const ChunkBits& bits, ChunkMask live,
                                ChunkMask commas, ChunkMask nuls, ChunkMask trailing_carry) {
  const ChunkMask spaces = chunk_spaces(chunk) & live;
  const char before = chunk[-1];
  const ChunkMask lead_carry = before == ',' || before == '\0' || is_space(before);
  const ChunkMask digit_carry = is_digit(before);
  const ChunkMask after_lead = ((commas | spaces) << 1) | lead_carry;
  const ChunkMask trailing_starts = spaces & (((bits.digits & live) << 1) | digit_carry);
  SpacedCheck check;
  check.trailing_spaces = trailing_starts != 0;
  check.trailing_carry = 0;
  ChunkMask trailing = 0;
  bool trailing_reach_commas = true;
  if ((trailing_starts | trailing_carry) != 0) {
    // Adding each run's first bit carries through the run to the byte past it, and on into
    // the next chunk where the run reaches this one's end.
    const ChunkMask past_starts = spaces + trailing_starts;
    const ChunkMask past_trailing = past_starts + trailing_carry;
    trailing = spaces & ~past_trailing;
    trailing_reach_commas = (past_trailing & ~spaces & ~(commas | nuls)) == 0;
    check.trailing_carry = (past_starts < spaces) | (past_trailing < past_starts);
  }
  // A '+' may stand where a '-' may: the ring's values are those of its digits.
  ChunkMask unusual = others_of(bits) & live & ~spaces;
  ChunkMask signs = bits.minus_signs & live;
  if (__builtin_expect(unusual != 0, 0)) {
    const ChunkMask pluses = chunk_bytes(chunk, '+') & unusual;
    unusual &= ~pluses;
    signs |= pluses;
  }
  check.spaced = trailing_reach_commas &&
                 (unusual | (signs & ~after_lead) | (spaces & ~after_lead & ~trailing)) == 0;
  return check;
}

// The run of chunks of any shape. The text is read in aligned chunks of 32 or 64 bytes, which
// never cross a page, so the chunk holding the NUL may be read whole. Each chunk gives bit masks
// of its separators and of its unusual bytes; tokens are the non-empty runs between separators.
// Where the chunk and the one before it hold only digits, commas and leading minus signs, and
// the chunk is not the last of its page, its tokens skip the digit and page checks; where both
// are also dense with commas, the ring gives short numbers directly. Where `hand_over` allows,
// it hands runs of long plain numbers on.
template <typename Splitter>
struct AnyChunksRun {
  static constexpr bool kKeepsRing = true;
  bool hand_over;
  // No token starts before the first chunk. Its bytes before the text may be anything, and so
  // may the ring entries derived from them, so neither it nor the next chunk uses the ring.
  bool previous_simple = true;
  bool previous_spaced = true;
  bool previous_filled = false;
  bool short_numbers = false;  // whether the last chunk's numbers were short enough for the ring
  bool fill_ring = false;
  bool signed_numbers = true;    // whether the last chunk had a minus sign (where looked for)
  bool trailing_spaces = false;  // whether the last chunk had white space after a number
  ChunkMask trailing_carry = 0;  // whether it is in a run of white space after a number
  ShortValueRing& ring;          // its values are written before they are read

  AnyChunksRun(ShortValueRing& ring_memory, bool may_hand_over)
      : hand_over(may_hand_over), ring(ring_memory) {
    ring.digits = ring.is_digit = ring.is_minus = ring.entries = _mm_setzero_si128();
  }

  template <typename Sink>
  __attribute__((always_inline)) ChunkStep take(ChunkWalk& walk, const char*& token, Sink& sink) {
    const uint32_t remaining_before = sink.remaining;
    // Where the target has it, lists with no minus sign fill the ring without working out
    // signs, which shortens the run for lists of short numbers. The chunk before had none, so no
    // sign of this chunk's numbers lies before it; where this one has one after all, its part of
    // the ring is filled again, with the look-back at the chunk before taken again from that
    // chunk's last block.
    const bool unsigned_ring =
        kTarget.unsigned_ring && fill_ring && !trailing_spaces && !signed_numbers;
    ChunkBits bits = !fill_ring        ? read_chunk(walk.chunk)
                     : trailing_spaces ? chunk_bits<true>(walk.chunk, ring)
                     : !unsigned_ring  ? chunk_bits<false>(walk.chunk, ring)
                                       : chunk_bits<false, false>(walk.chunk, ring);
    if (unsigned_ring && bits.minus_signs != 0) {
      look_back_again(walk.chunk, ring);
      bits = chunk_bits<false>(walk.chunk, ring);
    }
    if (kTarget.unsigned_ring)
      signed_numbers = bits.minus_signs != 0;
    const ChunkMask nuls = bits.nuls & walk.in_text;
    const ChunkMask before_nul = nuls != 0 ? (nuls & (0 - nuls)) - 1 : ~ChunkMask{0};
    const ChunkMask live = walk.in_text & before_nul;
    const ChunkMask commas = bits.commas & live;
    const ChunkMask after_separator = walk.after_separator(commas);
    const ChunkMask others = others_of(bits) & live;
    const bool simple = only_plain_tokens(bits, live, after_separator);
    // Plain chunks are spaced, unless a run of white space after a number reaches them; other
    // chunks are checked only where they may fill the ring. The first chunk never is.
    const ChunkMask digits = bits.digits;
    bool spaced = simple && trailing_carry == 0;
    bool trailing_spaces_here = false;
    ChunkMask trailing_carry_out = 0;
    if (short_numbers && others != 0) {
      const SpacedCheck check = check_spaced(walk.chunk, bits, live, commas, nuls, trailing_carry);
      spaced = check.spaced;
      trailing_spaces_here = check.trailing_spaces;
      trailing_carry_out = check.trailing_carry;
    }
    const bool at_page_end =
        ((reinterpret_cast<uintptr_t>(walk.chunk) + kChunkBytes) & (kPageSize - 1)) == 0;
    const bool fast = simple && previous_simple && !at_page_end;
    const ChunkMask token_ends = commas & ~after_separator;  // commas right after a token
    const ChunkRecord record = {walk.chunk,
                                commas,
                                token_ends,
                                digits,
                                fast,
                                spaced && previous_spaced,
                                fill_ring && previous_filled,
                                nuls == 0};
    // A token-ending comma follows a byte that is no comma, so a chunk holds at most one for
    // every two bytes: where the sink takes that many, the kernels count them down with no test.
    if (sink.remaining >= kChunkBytes / 2) {
      take_chunk<Splitter, true>(record, ring, token, sink);
    } else {
      take_chunk<Splitter, false>(record, ring, token, sink);
    }
    if (nuls != 0) {
      add_last_token(fast, walk.chunk, digits, token, walk.chunk + count_trailing_zeros(nuls),
                     sink);
      return ChunkStep::kTextEnded;
    }
    walk.separator_carry = commas >> (kChunkBytes - 1);
    previous_simple = simple;
    previous_spaced = spaced;
    previous_filled = fill_ring;
    short_numbers = has_short_numbers(remaining_before - sink.remaining, token_ends, digits);
    fill_ring = short_numbers && spaced;
    trailing_spaces = trailing_spaces_here;
    trailing_carry = trailing_carry_out;
    // The rest of walk.next(), whose carry went first: moved here whole, it changes how the
    // compiler lays out the loop's registers.
    walk.chunk += kChunkBytes;
    walk.in_text = ~ChunkMask{0};
    // Where the target sends them to the run of plain chunks, for a sum, runs of plain chunks
    // of numbers too long for the ring, with no empty field, go there, and it takes the text
    // from the next token. The chunk had a comma, so that token starts past the text's first
    // byte and the two runs never hand the same text back and forth.
    if (kTarget.long_numbers_go_to == Road::kPlainChunks && !Sink::kOrderMatters && hand_over &&
        fast && !short_numbers && token_ends == commas && commas != 0)
      return ChunkStep::kHandOn;
    if constexpr (kTarget.long_numbers_go_to == Road::kLongNumbers) {
      // Or the chunks of long numbers that follow go through a run of their own, which needs
      // fewer registers than this one. The last of them filled no ring, and is spaced where it
      // is simple.
      if (!short_numbers && trailing_carry == 0 && !sink.full()) {
        const LongNumbersRun end = scan_long_numbers(walk, token, sink, previous_simple);
        previous_simple = previous_spaced = end.previous_simple;
        short_numbers = end.short_numbers;
        fill_ring = short_numbers && previous_simple;
        previous_filled = false;
      }
    }
    return ChunkStep::kGoOn;
  }

  template <typename Sink>
  void end(Sink&) const {}
};

}  // namespace

}  // namespace korvane

#endif  // KORVANE_RUN_ANY_CHUNKS_H
