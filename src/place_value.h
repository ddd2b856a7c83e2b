// The place-value scanner: each digit added by its place, a chunk of text at a time, with no
// look at any one token (place_value_kernel.h). It is compiled once for each vector tier
// (place_value_avx512.cpp, place_value_avx2.cpp, place_value_sse2.cpp), and runs only where the
// system (or, for AVX-512 on Windows and in 32-bit builds, the CPU itself) says that the CPU and
// OS let the process use that tier (text_sum.h, block_scan.h).
#ifndef KORVANE_PLACE_VALUE_H
#define KORVANE_PLACE_VALUE_H

#include <stdint.h>

#include "platform.h"

namespace korvane {

// One bit per byte of a chunk of 64 bytes, as wide as a general register.
using PlaceMask = uintptr_t;
constexpr unsigned kPlaceChunkBytes = sizeof(PlaceMask) * 8;

// A chunk's classes of bytes, one bit per byte, as each tier's reader gives them.
struct ChunkClasses {
  PlaceMask digits;
  PlaceMask commas;
  PlaceMask minus;
  PlaceMask plus;
  PlaceMask spaces;
  PlaceMask nuls;
  // The bytes of the text: from its start, where the chunk holds it, to the NUL, where it holds
  // that. Where all are, every class is as the tier read it.
  PlaceMask in_text;
};

// A number adds digits at places 0 to 9 (a longer one is converted on its own).
constexpr unsigned kPlaces = 10;

// The digits a chunk adds, as the kernel hands them to a tier: each one's place (0 to 9) in
// four bits, which of them are a negative number's, and how many groups of three places (units,
// thousands, millions, billions) hold any; where the tier adds by depth (kAddsByDepth), also the
// nested masks of the digits with at least k digits of their number after them. Each tier's
// Places holds only what that tier takes.
struct PlaceBits {
  PlaceMask bit0;
  PlaceMask bit1;
  PlaceMask bit2;
  PlaceMask bit3;
  PlaceMask counted;
  PlaceMask negative;
  unsigned groups;
};

template <bool kAddsByDepth>
struct PlacesOf : PlaceBits {};

template <>
struct PlacesOf<true> : PlaceBits {
  PlaceMask deeper[kPlaces];
};

// The kernel's notes of depths, which a tier that does not add by depth goes without.
inline void note_depth(PlacesOf<false>&, unsigned, PlaceMask) {}
inline void note_depth(PlacesOf<true>& places, unsigned depth, PlaceMask digits) {
  places.deeper[depth] = digits;
}
inline void keep_depths_of(PlacesOf<false>&, PlaceMask) {}
inline void keep_depths_of(PlacesOf<true>& places, PlaceMask digits) {
  for (PlaceMask& deeper : places.deeper)
    deeper &= digits;
}

// The sum, modulo 2^32, of the first `capacity` values of `text`, which is split in place, as
// the plain scanner does it. Each needs its tier on the CPU; `capacity` is at least 1.
uint32_t place_value_sum_sse2(char* text, uint32_t capacity);
uint32_t place_value_sum_avx2(char* text, uint32_t capacity);
uint32_t place_value_sum_avx512(char* text, uint32_t capacity);

// Where a scan that hands chunks of some shapes on to another scanner stopped: what it added
// (modulo 2^32), the values it has still to take, the first byte of the token from which the
// other scanner goes on, or null where it took the text to its end. It counts no chunks: a count
// kept across the scan's loop cost the AVX-512 tier's code a register (docs/performance.md).
struct PlaceValueEnd {
  uint32_t sum;
  uint32_t remaining;
  char* rest;
};

// The AVX2 tier's scan as the library takes it, from a token's first byte, for any capacity
// (0 too, where another scanner took the values before): chunks of long plain numbers are
// left to the SSE2 run of plain chunks (place_value_avx2.cpp says which).
PlaceValueEnd place_value_scan_avx2(char* text, uint32_t capacity);

// The AVX-512 tier's, in 32-bit builds, to which the SSE2 runs hand the chunks of numbers with
// white space, signs or bytes after them, where the CPU has the tier: plain chunks are left to
// them (place_value_avx512.cpp).
PlaceValueEnd place_value_scan_avx512(char* text, uint32_t capacity);

// The SSE2 tier's, to which the SSE2 runs hand chunks of short numbers, for the same: the chunks
// it is slower on are left to them (place_value_sse2.cpp says which).
PlaceValueEnd place_value_scan_sse2(char* text, uint32_t capacity);

// Whether this build has the AVX2 and AVX-512 tiers as roads of their own: on x86-64. In 32-bit
// x86 builds, with eight general registers, their masks spill, and both were slower there than
// the SSE2 runs on plain lists (docs/performance.md); there the AVX-512 tier, in 32-byte chunks,
// is one of the SSE2 runs' roads instead (KORVANE_HAVE_AVX512_TIER alone). Every build with SSE2
// has the SSE2 tier.
#if defined(__x86_64__)
#define KORVANE_HAVE_AVX_TIERS 1
#else
#define KORVANE_HAVE_AVX_TIERS 0
#endif
#if defined(__x86_64__) || defined(__i386__)
#define KORVANE_HAVE_AVX512_TIER 1
#else
#define KORVANE_HAVE_AVX512_TIER 0
#endif

}  // namespace korvane

#endif  // KORVANE_PLACE_VALUE_H
