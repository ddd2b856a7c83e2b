// The scanners as the tests and the fuzzer call them: the plain one and the block one storing
// their values in slots, and the block one's sum with its way of splitting forced. They live in
// the tests' own library (scan_entry_points.cpp), not in the modules that ship. Each realigns the
// stack on entry where the platform's callers may not have it aligned (KORVANE_ENTRY_ALIGN), as
// the export does.
#ifndef KORVANE_TESTS_SCAN_ENTRY_POINTS_H
#define KORVANE_TESTS_SCAN_ENTRY_POINTS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "scan.h"
#include "sinks.h"

namespace korvane {

// Whether the SSE2 runs split lists of short numbers with byte-masked stores where the CPU has
// them: in calls for many values (as the export runs them), never, or in every call. Where the
// target's runs split with plain stores alone (target_choices.h), sum_fast splits with them
// whichever is asked; sum_fast_traced and run_alone force the masked stores all the same.
enum class MaskedStores { kForLongCalls, kNever, kAtOnce };

// The plain byte-at-a-time definition of the behaviour. Stores the first `capacity` values in
// `slots` and returns how many it stored.
KORVANE_ENTRY_ALIGN uint32_t scan_scalar(char* text, int32_t* slots, uint32_t capacity);

// The block scanner, storing its values the same way; the same as scan_scalar on every input.
KORVANE_ENTRY_ALIGN uint32_t scan_fast(char* text, int32_t* slots, uint32_t capacity);

// The block scanner's sum, as the export runs it (sum_fast_on_aligned_stack), in a vector tier
// of the caller's choice, and with the SSE2 runs' stores forced where asked.
KORVANE_ENTRY_ALIGN uint32_t sum_fast(char* text, uint32_t capacity, Tier tier,
                                      MaskedStores masked_stores = MaskedStores::kForLongCalls);

// One way the library may sum a text: as the export does it with the widest tier it may use
// (and for SSE2 a way to store NULs), or that tier's place-value kernel alone on any text,
// short ones included, which the export reads in windows.
struct SumWay {
  Tier tier;
  MaskedStores masked_stores;
  bool kernel_alone;
  std::string name() const;
};

// Every way this CPU can run: the SSE2 scanner with each way to store, and where this build has
// the place-value kernel and the system says the CPU has its tier, each tier's kernel alone
// and the AVX-512 one as the library takes it.
const std::vector<SumWay>& every_sum_way();

// The sum of the first `capacity` values of `text` the way `way` takes it.
KORVANE_ENTRY_ALIGN uint32_t sum_by(const SumWay& way, char* text, uint32_t capacity);

// The tiers' names, and whether this CPU runs each.
const char* tier_name(Tier tier);
bool cpu_runs(Tier tier);

// How many times each road of the scanner (sinks.h) took tokens: once for each chunk, or
// each short text.
struct Roads {
  uint32_t times[kRoads];
  // The road that took the most, the first of them where several took as many.
  Road most() const {
    unsigned best = 0;
    for (unsigned road = 1; road < sizeof times / sizeof times[0]; ++road)
      best = times[road] > times[best] ? road : best;
    return static_cast<Road>(best);
  }
};

// The block scanner's sum with its SSE2 runs alone (as scan_fast), and the roads the text's
// tokens took.
KORVANE_ENTRY_ALIGN uint32_t sum_fast_traced(char* text, uint32_t capacity, Roads& roads,
                                             MaskedStores masked_stores = MaskedStores::kNever);

// scan_fast, and the roads the text's tokens took.
KORVANE_ENTRY_ALIGN uint32_t scan_fast_traced(char* text, int32_t* slots, uint32_t capacity,
                                              Roads& roads);

// The block scanner's runs over chunks, each of which the scanner may hand the rest of a text.
enum class ChunkRun { kPlainChunks, kShortNumbers, kNumbers, kAnyChunks };

// What one run did to a text: the sum of the values it took and how many, where the rest of the
// text starts (a token's first byte, or null where it reached the text's end), and the roads
// its tokens took.
struct RunOutcome {
  uint32_t sum;
  uint32_t taken;
  char* rest;
  Roads roads;
};

// One run alone on `text`, from its first byte, for a sum of up to `capacity` values; the rest
// of the text is left as it was, for another scanner to go on with.
KORVANE_ENTRY_ALIGN RunOutcome run_alone(ChunkRun run, char* text, uint32_t capacity,
                                         bool masked_stores = false);

}  // namespace korvane

#endif  // KORVANE_TESTS_SCAN_ENTRY_POINTS_H
