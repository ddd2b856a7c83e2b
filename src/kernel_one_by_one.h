// The kernels that convert a chunk's tokens one by one, for chunks no other kernel takes, and
// the one that only splits a chunk's tokens off, past the values the call takes.
#ifndef KORVANE_KERNEL_ONE_BY_ONE_H
#define KORVANE_KERNEL_ONE_BY_ONE_H

#include "block_classes.h"
#include "chunk_tokens.h"
#include "platform.h"
#include "short_value_ring.h"
#include "sinks.h"
#include "split_commas.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// A chunk of any shape: each token converted from the chunk's digits where it starts in it.
template <bool kRoomForAll, typename Sink>
inline void one_by_one(const ChunkRecord& record, const ShortValueRing&, const char*& token,
                       Sink& sink) {
  tokens_before_commas<false, kRoomForAll>(record.chunk, record.commas, record.digits, token, sink);
}

// A plain chunk: each token converted with no test of its bytes.
template <bool kRoomForAll, typename Sink>
inline void plain_one_by_one(const ChunkRecord& record, const ShortValueRing&, const char*& token,
                             Sink& sink) {
  tokens_before_commas<true, kRoomForAll>(record.chunk, record.commas, ChunkMask{0}, token, sink);
}

// A chunk past the values the call takes: its tokens are only split off.
template <typename Sink>
inline void split_only(const ChunkRecord& record, const ShortValueRing&, const char*& token,
                       Sink&) {
  split_at(record.chunk, record.token_ends);
  if (record.commas != 0)
    token = record.chunk + highest_set_bit(record.commas) + 1;
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_KERNEL_ONE_BY_ONE_H
