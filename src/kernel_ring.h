// The kernel for chunks of short numbers: their values taken from the ring of short values
// (short_value_ring.h) that the run of any chunks filled while it read them, all of a block at
// once.
#ifndef KORVANE_KERNEL_RING_H
#define KORVANE_KERNEL_RING_H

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

// For a sum, the short numbers of a chunk with no NUL, whose ring entries are filled as are the
// previous chunk's, are added a block at once: the entry before each comma that ends a token is
// the value of its number, and psadbw adds up those of a block (biased by 128, since it adds
// unsigned bytes). Returns the commas ending tokens that are not short, for one by one.
template <typename Sink>
inline ChunkMask add_short_values(const char* chunk, const ShortValueRing& ring, Sink& sink) {
  const __m128i commas = _mm_set1_epi8(',');
  const __m128i not_short = _mm_set1_epi8(kNotShort);
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const auto ring_block = [&ring](const char* block) {
    return _mm_load_si128(
        reinterpret_cast<const __m128i*>(ring.values + (reinterpret_cast<uintptr_t>(block) & 127)));
  };
  // A comma at the chunk's first byte is taken to end a token, without a look at the byte
  // before: the previous chunk's commas have just been overwritten, and a load over those
  // stores would wait for them. Where it follows another comma, its token is empty: the entry
  // before it is not short, so it adds nothing here, and the caller drops it from the commas
  // returned.
  __m128i comma_before = _mm_setzero_si128();
  __m128i entry_before = ring_block(chunk - 16);
  __m128i sums = _mm_setzero_si128();
  ChunkMask long_ends = 0;
  for (unsigned i = 0; i < kChunkBytes / 16; ++i) {
    const char* block = chunk + 16 * i;
    const __m128i comma =
        _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), commas);
    const __m128i entry = ring_block(block);
    const __m128i value = back_one(entry, entry_before);
    const __m128i ends = _mm_andnot_si128(back_one(comma, comma_before), comma);
    const __m128i is_long = _mm_cmpeq_epi8(value, not_short);
    long_ends |= static_cast<ChunkMask>(
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(is_long, ends))))
                 << (16 * i);
    const __m128i short_values = _mm_and_si128(_mm_andnot_si128(is_long, ends), value);
    sums =
        _mm_add_epi64(sums, _mm_sad_epu8(_mm_xor_si128(short_values, bias), _mm_setzero_si128()));
    comma_before = comma;
    entry_before = entry;
  }
  const uint32_t biased = static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) +
                          static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  sink.take(static_cast<int32_t>(biased - 128u * kChunkBytes));
  return long_ends;
}

// Converts and adds the tokens that end at `long_ends`, the commas after the numbers that the
// ring has no value for, already counted, each from the comma before it (or from `token`). With
// kSimple the tokens are known to be plain, as for tokens_before_commas.
template <bool kSimple, typename Sink>
inline void long_tokens_before_commas(char* chunk, ChunkMask commas, ChunkMask digits,
                                      ChunkMask long_ends, const char*& token, Sink& sink) {
  Sink values = sink;  // a local copy stays in registers through the loop
  for (; long_ends != 0; long_ends &= long_ends - 1) {
    const ChunkMask offset = count_trailing_zeros(long_ends);
    const ChunkMask commas_before = commas & ((ChunkMask{1} << offset) - 1);
    const char* begin = commas_before != 0 ? chunk + highest_set_bit(commas_before) + 1 : token;
    values.take(convert_token<kSimple>(chunk, digits, begin, chunk + offset));
  }
  sink = values;
  if (commas != 0)
    token = chunk + highest_set_bit(commas) + 1;
}

// A chunk with no NUL whose short numbers, plain or spaced, are in the ring, as are the chunk
// before's, all of whose tokens the sink takes in any order: they are counted at once, one for
// each comma that ends one, their short values added a block at once, and the long ones
// converted one by one.
template <typename Splitter, typename Sink>
inline void ring_at_once(const ChunkRecord& record, const ShortValueRing& ring, const char*& token,
                         Sink& sink) {
  char* chunk = record.chunk;
  sink.took(Splitter::count(record.token_ends));
  const ChunkMask long_ends = add_short_values(chunk, ring, sink) & record.token_ends;
  // The commas go at once, before the long numbers are read: a load that overlaps them waits
  // for the stores, but long numbers are few here, and the stores are quicker in one run.
  Splitter::split_dense(chunk, record.token_ends);
  if (record.plain) {
    long_tokens_before_commas<true>(chunk, record.commas, record.digits, long_ends, token, sink);
  } else {
    long_tokens_before_commas<false>(chunk, record.commas, record.digits, long_ends, token, sink);
  }
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_KERNEL_RING_H
