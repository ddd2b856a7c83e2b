// Where the scanners put the first `capacity` values of a text, shared by both scanners.
#ifndef KORVANE_SINKS_H
#define KORVANE_SINKS_H

#include <stdint.h>

namespace korvane {

// The roads of the block scanner that a text's tokens can take: the short texts' windows, each
// run over chunks, and each kernel that the run of chunks of any shape hands a chunk to
// (target_choices.h says which shape goes to which on each target). A sink is told of each road
// that took tokens, once for each chunk, or for a scan that takes many at once (the place-value
// kernel) with the text it took, from its start to where it handed on (null: to the text's
// end); the library's sinks forget it, the tests' record it, so that a test can name the road a
// text must reach.
enum class Road : unsigned {
  kOneNumber,     // a text of one plain number of up to eight bytes, read byte by byte
  kShortText,     // a text that ends within 64 bytes, read in windows
  kMediumText,    // a call for few values whose text ends within 512 bytes, read in windows
  kPlainChunks,   // runs of plain chunks, their numbers added by place
  kShortNumbers,  // runs of plain chunks of one- and two-digit numbers, added by digit weights
  kNumbers,       // runs of chunks of numbers with white space, signs or bytes after them
  kLongNumbers,   // runs of chunks of numbers too long for the ring
  kPlaceValue,    // chunks of short numbers the runs hand the place-value kernel
  // The kernels for one chunk (kernel_ring.h, kernel_one_by_one.h).
  kRing,           // its short numbers from the ring, a block at once
  kPlainOneByOne,  // its plain tokens one by one
  kOneByOne,       // its tokens one by one
  kSplitOnly,      // past the values taken: its tokens only split off
};
constexpr unsigned kRoads = static_cast<unsigned>(Road::kSplitOnly) + 1;

// Where a scan puts the first `capacity` values: the library's only adds them up; the tests'
// also store them one by one (tests/scan_entry_points.cpp), where kOrderMatters. Each counts
// down the values it still takes. Where a block cannot hold as many values as are still to be
// taken, its values go in through take() with no test each, and took() counts them all down at
// once.
struct SumSink {
  uint32_t remaining;
  uint32_t sum;  // wraps modulo 2^32, as the mean's sum does
  void add(int32_t value) {
    if (remaining != 0) {
      take(value);
      --remaining;
    }
  }
  void take(int32_t value) { sum += static_cast<uint32_t>(value); }
  void took(uint32_t values) { remaining -= values; }
  bool full() const { return remaining == 0; }
  void went(Road) {}
  void went(Road, const char*, const char*) {}
  // Values may be added in any order, a block's at once.
  static constexpr bool kOrderMatters = false;
};

// Adds one value of a block, with or without the test of whether the sink still takes it.
// With kRoomForAll the value is not counted down: the block's values were counted at once.
template <bool kRoomForAll, typename Sink>
inline void add_to(Sink& sink, int32_t value) {
  if (kRoomForAll) {
    sink.take(value);
  } else {
    sink.add(value);
  }
}

// The same for a road that counts its values one by one: with kRoomForAll the value is taken
// and counted down with no test.
template <bool kRoomForAll, typename Sink>
inline void add_counted(Sink& sink, int32_t value) {
  add_to<kRoomForAll>(sink, value);
  if (kRoomForAll)
    sink.took(1);
}

}  // namespace korvane

#endif  // KORVANE_SINKS_H
