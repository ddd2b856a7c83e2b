// The block scanner's first stage: aligned blocks of 16 bytes classified with SSE2 into one bit
// per byte for each class of byte it tells apart (digits, commas, minus signs, NULs, others, and
// white space and '+' where they are looked for). A chunk is read by one reader, read_chunk; the
// short texts' windows, which may start anywhere, by add_block_bits.
#ifndef KORVANE_BLOCK_CLASSES_H
#define KORVANE_BLOCK_CLASSES_H

#include "byte_classes.h"
#include "platform.h"
#include "scan.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// One bit per byte of a chunk: as wide as a machine word, so that the masks stay in registers.
using ChunkMask = uintptr_t;
constexpr unsigned kChunkBytes = kBlockBytes;
static_assert(sizeof(ChunkMask) * 8 == kChunkBytes, "one mask bit per byte of a chunk");

// One bit per byte of a stretch of blocks for each class of byte the short texts' windows tell
// apart.
template <typename Mask>
struct BlockBits {
  Mask commas;
  Mask nuls;
  Mask minus_signs;
  Mask others;  // bytes that are none of a digit, ',', '-' or NUL
};

// The digits are the bytes of no other class.
template <typename Mask>
inline Mask digits_of(const BlockBits<Mask>& bits) {
  return ~(bits.commas | bits.nuls | bits.minus_signs | bits.others);
}

template <typename Mask>
inline Mask others_of(const BlockBits<Mask>& bits) {
  return bits.others;
}

// One bit per byte of a chunk for each class of byte the runs over chunks tell apart.
struct ChunkBits {
  ChunkMask digits;
  ChunkMask commas;
  ChunkMask minus_signs;
  ChunkMask nuls;
};

// The bytes that are none of a digit, ',' or '-', NULs among them: what ends a run of plain
// chunks, for the runs that need not tell the NUL from the others until then.
inline ChunkMask unplain_bytes(const ChunkBits& bits) {
  return ~(bits.digits | bits.commas | bits.minus_signs);
}

// The bytes that are none of a digit, ',', '-' or NUL.
inline ChunkMask others_of(const ChunkBits& bits) {
  return unplain_bytes(bits) & ~bits.nuls;
}

// The classes of the 16 bytes of one aligned block, as byte masks.
struct BlockClasses {
  __m128i digit_values;  // each byte less '0'
  __m128i digit;
  __m128i comma;
  __m128i minus;
  __m128i nul;
};

inline BlockClasses classify_block(__m128i bytes) {
  BlockClasses classes;
  classes.digit_values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  classes.digit = digit_bytes(classes.digit_values);
  classes.comma = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','));
  classes.minus = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'));
  classes.nul = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
  return classes;
}

// Adds the block's classes to the bits of the stretch, the block's first byte at bit `shift`.
template <typename Mask>
inline void add_block_bits(BlockBits<Mask>& bits, const BlockClasses& classes, unsigned shift) {
  const auto bits_of = [shift](__m128i bytes) {
    return static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(bytes))) << shift;
  };
  const __m128i known = _mm_or_si128(_mm_or_si128(classes.digit, classes.comma),
                                     _mm_or_si128(classes.minus, classes.nul));
  bits.commas |= bits_of(classes.comma);
  bits.nuls |= bits_of(classes.nul);
  bits.minus_signs |= bits_of(classes.minus);
  bits.others |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(known)) ^ 0xFFFFu)
                 << shift;
}

// Whether the bytes at `live` hold only digits, commas, NULs and minus signs right after a
// separator: then every token there is plain, an optional '-' and digits.
template <typename Bits, typename Mask>
inline bool only_plain_tokens(const Bits& bits, Mask live, Mask after_separator) {
  return ((others_of(bits) & live) | (bits.minus_signs & live & ~after_separator)) == 0;
}

// One bit per byte of an aligned chunk, set where `in_class` (16 bytes to a byte mask) says so.
template <typename ByteClass>
KORVANE_READS_PAST_TEXT inline ChunkMask chunk_mask(const char* chunk, ByteClass in_class) {
  ChunkMask found = 0;
  for (unsigned i = 0; i < kChunkBytes / 16; ++i) {
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(chunk + 16 * i));
    found |= static_cast<ChunkMask>(static_cast<unsigned>(_mm_movemask_epi8(in_class(bytes))))
             << (16 * i);
  }
  return found;
}

// The white space of an aligned chunk, for chunks that hold unusual bytes.
KORVANE_READS_PAST_TEXT inline ChunkMask chunk_spaces(const char* chunk) {
  return chunk_mask(chunk, [](__m128i bytes) { return space_bytes(bytes); });
}

// The bytes of an aligned chunk that are `value`.
KORVANE_READS_PAST_TEXT inline ChunkMask chunk_bytes(const char* chunk, char value) {
  return chunk_mask(chunk,
                    [value](__m128i bytes) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(value)); });
}

// The one reader of an aligned chunk: the classes of its bytes, one bit per byte each, with
// `each_block` shown each block's bytes and classes as they are read (so the ring of short
// values is filled). Only a chunk that holds a NUL, where the text ends, is looked at again for
// where its NULs are; a run that never asks for them (one where a NUL is one of the other
// bytes) pays for none of it.
template <typename EachBlock>
KORVANE_READS_PAST_TEXT inline ChunkBits read_chunk(const char* chunk, EachBlock each_block) {
  ChunkBits bits = {0, 0, 0, 0};
  __m128i nuls = _mm_setzero_si128();
  for (unsigned i = 0; i < kChunkBytes / 16; ++i) {
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(chunk + 16 * i));
    const auto bits_of = [i](__m128i in_class) {
      return static_cast<ChunkMask>(static_cast<unsigned>(_mm_movemask_epi8(in_class))) << (16 * i);
    };
    BlockClasses classes;
    classes.digit_values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    classes.digit = digit_bytes(classes.digit_values);
    bits.digits |= bits_of(classes.digit);
    classes.comma = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','));
    bits.commas |= bits_of(classes.comma);
    classes.minus = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'));
    bits.minus_signs |= bits_of(classes.minus);
    classes.nul = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
    nuls = _mm_or_si128(nuls, classes.nul);
    each_block(bytes, classes, i);
  }
  if (_mm_movemask_epi8(nuls) != 0)
    bits.nuls = chunk_bytes(chunk, '\0');
  return bits;
}

KORVANE_READS_PAST_TEXT inline ChunkBits read_chunk(const char* chunk) {
  return read_chunk(chunk, [](__m128i, const BlockClasses&, unsigned) {});
}

// The white space and the '+' signs of an aligned chunk, for chunks whose tokens do not all
// start with a digit or '-'.
struct LeadBytes {
  ChunkMask spaces;
  ChunkMask pluses;
};

KORVANE_READS_PAST_TEXT inline LeadBytes chunk_lead_bytes(const char* chunk) {
  LeadBytes lead = {0, 0};
  for (unsigned i = 0; i < kChunkBytes / 16; ++i) {
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(chunk + 16 * i));
    const auto bits_of = [i](__m128i in_class) {
      return static_cast<ChunkMask>(static_cast<unsigned>(_mm_movemask_epi8(in_class))) << (16 * i);
    };
    lead.spaces |= bits_of(space_bytes(bytes));
    lead.pluses |= bits_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
  }
  return lead;
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_BLOCK_CLASSES_H
