#include "Korvane.h"

#include <cerrno>
#include <cstdlib>

#include "platform.h"
#include "scan.h"

namespace {

// The value buffer holds 4 * count bytes, and that request must fit in 32 bits on every target.
constexpr std::uint32_t kMaxSlots = 0x40000000u;

}  // namespace

extern "C" KORVANE_ENTRY_ALIGN int32_t KORVANE_CALL GetImdbAtlag(char* text, int32_t count) {
  if (count == 0)
    return 0;
  const std::uint32_t capacity = static_cast<std::uint32_t>(count);
  if (capacity >= kMaxSlots) {
    errno = ENOMEM;
    return 0;
  }
  auto* slots = static_cast<std::int32_t*>(std::malloc(capacity * sizeof(std::int32_t)));
  if (slots == nullptr) {
    errno = ENOMEM;
    return 0;
  }
  const std::uint32_t stored = korvane::scan_fast(text, slots, capacity);
  // Slots no value filled count as 0. The sum wraps modulo 2^32, so unsigned arithmetic gives
  // it exactly.
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < stored; ++i)
    sum += static_cast<std::uint32_t>(slots[i]);
  std::free(slots);
  return static_cast<std::int32_t>(sum) / count;
}
