#include "Korvane.h"

#include <stdlib.h>

#include "platform.h"
#include "scan.h"

namespace {

// The value buffer holds 4 * count bytes, and that request must fit in 32 bits on every target.
constexpr uint32_t kMaxSlots = 0x40000000u;

}  // namespace

extern "C" KORVANE_ENTRY_ALIGN int32_t KORVANE_CALL GetImdbAtlag(char* text, int32_t count) {
  if (count == 0)
    return 0;
  const uint32_t capacity = static_cast<uint32_t>(count);
  if (capacity >= kMaxSlots) {
    korvane::report_out_of_memory();
    return 0;
  }
  // A call owns a buffer of one 32-bit slot per value, and a count whose buffer the heap refuses
  // fails before the text is touched. The values are added as they are read rather than kept
  // in the slots, so the buffer's pages are never written: only its reservation is needed.
  void* slots = malloc(capacity * sizeof(int32_t));
  korvane::keep_allocation(slots);
  if (slots == nullptr) {
    korvane::report_out_of_memory();
    return 0;
  }
  // Slots no value filled would count as 0, so the sum of the values found is the mean's sum.
  const uint32_t sum = korvane::sum_fast_on_aligned_stack(text, capacity, korvane::Tier::kWidest);
  free(slots);
  return static_cast<int32_t>(sum) / count;
}
