// How the commas that end tokens are overwritten with NUL: one store each, four stores for
// each eight bytes by a table, or one byte-masked store where the CPU has them; each way a
// type, chosen once for a call.
#ifndef KORVANE_SPLIT_COMMAS_H
#define KORVANE_SPLIT_COMMAS_H

#include "block_classes.h"
#include "platform.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// Overwrites the commas at `ends`, which end tokens already converted or not taken.
inline void split_at(char* chunk, ChunkMask ends) {
  for (; ends != 0; ends &= ends - 1)
    chunk[count_trailing_zeros(ends)] = '\0';
}

// A comma that ends a token follows a byte that is no comma, so no two token ends are next to
// each other, and eight bytes hold at most four. For each such set of ends of eight bytes, the
// table gives four offsets of them, repeating the last where there are fewer: four stores
// overwrite them all, with no chain of bit clearing and no branch on how many there are. A
// comma stored twice is still only a token's comma written.
struct GroupEnds {
  uint8_t offsets[256][4];
};

constexpr GroupEnds make_group_ends() {
  GroupEnds table = {};
  for (unsigned bits = 1; bits < 256; ++bits) {
    unsigned found = 0;
    unsigned last = 0;
    for (unsigned offset = 0; offset < 8; ++offset) {
      if ((bits >> offset & 1) != 0) {
        last = offset;
        if (found < 4)
          table.offsets[bits][found++] = static_cast<uint8_t>(offset);
      }
    }
    for (; found < 4; ++found)
      table.offsets[bits][found] = static_cast<uint8_t>(last);
  }
  return table;
}

constexpr GroupEnds kGroupEnds = make_group_ends();

// The two ways a call overwrites the commas that end tokens, each a type, chosen once for the
// call (scan_text_into): the runs and kernels are compiled for the one they are given, so that
// no chunk tests which, and say only how dense the ends are. Plain stores work on every CPU.
struct SplitByStores {
  // Whether the CPU has AVX-512BW and VL, as the masked stores need: then the run of numbers
  // may give way to the AVX-512 place-value kernel (target_choices.h).
  static constexpr bool kAvx512 = false;

  // Where tokens may be long: one store for each end.
  static void split_sparse(char* chunk, ChunkMask ends) { split_at(chunk, ends); }

  // Where tokens are short, as on the ring roads: four stores for each eight bytes that hold
  // ends, quicker there than a store for each.
  static void split_dense(char* chunk, ChunkMask ends) {
    for (unsigned group = 0; group < kChunkBytes / 8; ++group) {
      const unsigned group_ends = static_cast<unsigned>(ends >> (8 * group)) & 0xFF;
      if (group_ends == 0)
        continue;
      const uint8_t* offsets = kGroupEnds.offsets[group_ends];
      char* bytes = chunk + 8 * group;
      bytes[offsets[0]] = '\0';
      bytes[offsets[1]] = '\0';
      bytes[offsets[2]] = '\0';
      bytes[offsets[3]] = '\0';
    }
  }

  static uint32_t count(ChunkMask ends) { return count_set_bits(ends); }
};

// One byte-masked store for a chunk's ends, however dense, and POPCNT for their count, which
// every CPU with the stores has: only where have_byte_masked_stores() said so.
struct SplitByMaskedStores {
  static constexpr bool kAvx512 = true;

  static void split_sparse(char* chunk, ChunkMask ends) { store_nuls_masked(chunk, ends); }
  static void split_dense(char* chunk, ChunkMask ends) { store_nuls_masked(chunk, ends); }
  static uint32_t count(ChunkMask ends) { return count_set_bits_popcnt(ends); }
};

}  // namespace

}  // namespace korvane

#endif  // KORVANE_SPLIT_COMMAS_H
