#include "scan_entry_points.h"

#include "block_scan.h"
#include "scalar_scan.h"
#include "sinks.h"

namespace korvane {

KORVANE_ENTRY_ALIGN uint32_t scan_scalar(char* text, int32_t* slots, uint32_t capacity) {
  SlotSink sink = {slots, capacity};
  scan_scalar_into(text, sink);
  return capacity - sink.remaining;
}

KORVANE_ENTRY_ALIGN uint32_t scan_fast(char* text, int32_t* slots, uint32_t capacity) {
  SlotSink sink = {slots, capacity};
  scan_fast_into(text, sink, [] { return false; });
  return capacity - sink.remaining;
}

KORVANE_ENTRY_ALIGN uint32_t sum_fast(char* text, uint32_t capacity, MaskedStores masked_stores) {
  return sum_fast_on_aligned_stack(text, capacity, masked_stores);
}

}  // namespace korvane
