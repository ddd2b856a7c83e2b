// The scanners as the tests and the fuzzer call them: the plain one and the block one storing
// their values in slots, and the block one's sum with its way of splitting forced. They live in
// the tests' own library (scan_entry_points.cpp), not in the modules that ship. Each realigns the
// stack on entry where the platform's callers may not have it aligned (KORVANE_ENTRY_ALIGN), as
// the export does.
#ifndef KORVANE_TESTS_SCAN_ENTRY_POINTS_H
#define KORVANE_TESTS_SCAN_ENTRY_POINTS_H

#include <stdint.h>

#include "scan.h"

namespace korvane {

// The plain byte-at-a-time definition of the behaviour. Stores the first `capacity` values in
// `slots` and returns how many it stored.
KORVANE_ENTRY_ALIGN uint32_t scan_scalar(char* text, int32_t* slots, uint32_t capacity);

// The block scanner, storing its values the same way; the same as scan_scalar on every input.
KORVANE_ENTRY_ALIGN uint32_t scan_fast(char* text, int32_t* slots, uint32_t capacity);

// The block scanner's sum, as the export runs it (sum_fast_on_aligned_stack).
KORVANE_ENTRY_ALIGN uint32_t sum_fast(char* text, uint32_t capacity,
                                      MaskedStores masked_stores = MaskedStores::kForLongCalls);

}  // namespace korvane

#endif  // KORVANE_TESTS_SCAN_ENTRY_POINTS_H
