// The one place that chooses how a chunk's tokens are taken: shape_of names the chunk's shape
// from its record, and this target's table (target_choices.h) gives the kernel for that shape.
#ifndef KORVANE_CHOOSE_KERNEL_H
#define KORVANE_CHOOSE_KERNEL_H

#include "chunk_tokens.h"
#include "kernel_one_by_one.h"
#include "kernel_ring.h"
#include "platform.h"
#include "short_value_ring.h"
#include "sinks.h"
#include "split_commas.h"
#include "target_choices.h"

namespace korvane {

// Included by block_scan.h alone, where SSE2 is there; its helpers have internal linkage.
namespace {

// The shape of a chunk the sink still takes values from, as `name` names it. With kCountedAtOnce
// the sink takes every token of the chunk, in any order, so that the kernel that counts a
// chunk's tokens at once may have it. Each shape is named where it is found, so that where
// `name` is the target's table, the compiler sees which kernel each test leads to, and builds no
// kernel the target's table never gives.
template <bool kCountedAtOnce, typename Name>
inline auto shape_of(const ChunkRecord& record, Name name) {
  if (kCountedAtOnce && record.spaced && record.ring_filled && record.no_nul)
    return name(Shape::kShortNumbers);
  return record.plain ? name(Shape::kPlain) : name(Shape::kAny);
}

// Takes the tokens that end at the commas of one chunk, by the kernel this target has for its
// shape. With kRoomForAll the sink takes every token the chunk may hold.
template <typename Splitter, bool kRoomForAll, typename Sink>
inline void take_chunk(const ChunkRecord& record, const ShortValueRing& ring, const char*& token,
                       Sink& sink) {
  constexpr bool kCountedAtOnce = kRoomForAll && !Sink::kOrderMatters;
  const auto kernel_for = [](Shape shape) { return kTarget.kernel(shape); };
  const Road kernel = !kRoomForAll && sink.full() ? kernel_for(Shape::kPastCount)
                                                  : shape_of<kCountedAtOnce>(record, kernel_for);
  sink.went(kernel);
  // The kernel that counts a chunk's tokens at once is built only where shape_of may name its
  // shape.
  if constexpr (kCountedAtOnce) {
    if (kernel == Road::kRing)
      return ring_at_once<Splitter>(record, ring, token, sink);
  }
  switch (kernel) {
    case Road::kSplitOnly:
      return split_only(record, ring, token, sink);
    case Road::kPlainOneByOne:
      return plain_one_by_one<kRoomForAll>(record, ring, token, sink);
    default:
      return one_by_one<kRoomForAll>(record, ring, token, sink);
  }
}

}  // namespace

}  // namespace korvane

#endif  // KORVANE_CHOOSE_KERNEL_H
