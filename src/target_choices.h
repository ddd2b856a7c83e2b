// What differs between targets in how the block scanner takes a text, in one place: the kernel
// for each shape of chunk, and the roads each target takes or leaves. Most of it follows from
// the width of general registers: with 64 bits the masks and pointers of the quicker roads stay
// in registers; with 32 they spill, and the plainer roads win.
#ifndef KORVANE_TARGET_CHOICES_H
#define KORVANE_TARGET_CHOICES_H

#include <stdint.h>

#include "sinks.h"

namespace korvane {

// What a chunk is, as far as the choice of its kernel goes (see shape_of). "Plain" chunks hold
// only digits, commas and leading minus signs, as does the chunk before, and end no page;
// "counted at once" means that the sink takes all of the chunk's tokens, in any order.
enum class Shape : unsigned {
  kPastCount,     // past the values the call takes
  kShortNumbers,  // short numbers, plain or spaced, in the ring; no NUL; counted at once
  kPlain,         // any other plain chunk
  kAny,           // any other chunk
};
constexpr unsigned kShapes = static_cast<unsigned>(Shape::kAny) + 1;

enum class PlainShortNumbers { kSigned, kAll };

struct TargetChoices {
  Road kernel_for[kShapes];  // by Shape; one of the kernels for one chunk (sinks.h)
  // Lists with no minus sign fill the ring without working out signs.
  bool unsigned_ring;
  // Where the run of any chunks sends runs of chunks of numbers too long for the ring: to the
  // run of plain chunks, or into the run of long numbers.
  Road long_numbers_go_to;
  // Whether the run of numbers with white space and signs leaves chunks of short numbers
  // with white space or a '+' before them to the ring, or only plain ones.
  bool spaced_short_numbers_to_ring;
  // Whether a call for one value reads a short number with byte loads.
  bool one_number_by_bytes;
  // Whether the run of plain chunks counts the bytes before the text and past its NUL as
  // separators, which saves the first and last chunk of a call from going one by one.
  bool outside_bytes_as_separators;
  // Which plain chunks of short numbers (digits, commas and minus signs alone, no empty field)
  // a sum's runs leave to the run of short numbers rather than the SSE2 place-value kernel,
  // which takes other chunks of short numbers.
  PlainShortNumbers plain_short_numbers_to_run;
  // Whether the SSE2 place-value kernel takes short numbers with white space and a '+' before
  // them too, or leaves them to the run of numbers.
  bool spaced_plus_by_place_value;
  // Whether the SSE2 runs split with byte-masked stores where the CPU has them. On x86-64 every
  // CPU that has them takes the AVX-512 kernel instead, as the system says or the call asks the
  // CPU, so there the runs are built with plain stores alone and ask the CPU nothing.
  bool runs_split_by_masked_stores;
  // Whether, in a call that splits with byte-masked stores (so on a CPU with AVX-512BW), the
  // SSE2 runs hand the chunks the run of numbers takes to the AVX-512 place-value kernel.
  bool numbers_by_avx512_kernel;

  constexpr Road kernel(Shape shape) const { return kernel_for[static_cast<unsigned>(shape)]; }
};

// x86-64: every road that needs registers for its masks.
constexpr TargetChoices kWideTarget = {
    {
        Road::kSplitOnly,      // kPastCount
        Road::kRing,           // kShortNumbers
        Road::kPlainOneByOne,  // kPlain
        Road::kOneByOne,       // kAny
    },
    true,                        // unsigned_ring
    Road::kPlainChunks,          // long_numbers_go_to
    true,                        // spaced_short_numbers_to_ring
    true,                        // one_number_by_bytes
    true,                        // outside_bytes_as_separators
    PlainShortNumbers::kSigned,  // plain_short_numbers_to_run
    true,                        // spaced_plus_by_place_value
    false,                       // runs_split_by_masked_stores
    false,                       // numbers_by_avx512_kernel
};

// i686: the ring, and tokens one by one for the rest.
constexpr TargetChoices kNarrowTarget = {
    {
        Road::kSplitOnly,      // kPastCount
        Road::kRing,           // kShortNumbers
        Road::kPlainOneByOne,  // kPlain
        Road::kOneByOne,       // kAny
    },
    false,                    // unsigned_ring
    Road::kLongNumbers,       // long_numbers_go_to
    false,                    // spaced_short_numbers_to_ring
    false,                    // one_number_by_bytes
    false,                    // outside_bytes_as_separators
    PlainShortNumbers::kAll,  // plain_short_numbers_to_run
    false,                    // spaced_plus_by_place_value
    true,                     // runs_split_by_masked_stores
    true,                     // numbers_by_avx512_kernel
};

constexpr TargetChoices kTarget = sizeof(uintptr_t) == 8 ? kWideTarget : kNarrowTarget;

}  // namespace korvane

#endif  // KORVANE_TARGET_CHOICES_H
