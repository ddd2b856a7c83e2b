// How the commas that end tokens are overwritten with NUL: one store each, four stores for
// each eight bytes by a table, or one byte-masked store where the CPU has them, chosen once
// for a call.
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

// How a call overwrites the commas that end tokens, chosen once for the call: with byte-masked
// stores where the CPU has them and the call is long enough to ask (see
// have_byte_masked_stores), else with plain stores. The runs and kernels say only how dense the
// ends are.
class CommaSplitter {
 public:
  explicit CommaSplitter(bool masked_stores) : masked_stores_(masked_stores) {}

  // Where tokens may be long: one store for each end.
  void split_sparse(char* chunk, ChunkMask ends) const {
    if (masked_stores_) {
      store_nuls_masked(chunk, ends);
    } else {
      split_at(chunk, ends);
    }
  }

  // Where tokens are short, as on the ring roads: four stores for each eight bytes that hold
  // ends, quicker there than a store for each.
  void split_dense(char* chunk, ChunkMask ends) const {
    if (masked_stores_) {
      store_nuls_masked(chunk, ends);
      return;
    }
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

  // How many ends there are: with POPCNT where the masked stores are, since every CPU that has
  // them has it.
  uint32_t count(ChunkMask ends) const {
    return masked_stores_ ? count_set_bits_popcnt(ends) : count_set_bits(ends);
  }

 private:
  bool masked_stores_;
};

}  // namespace

}  // namespace korvane

#endif  // KORVANE_SPLIT_COMMAS_H
