#include "scan.h"

#include "platform.h"
#include "scalar_scan.h"

namespace korvane {
namespace {

// One past the largest magnitude a value can have (that of INT32_MIN); longer runs of digits
// stay here, so leading zeros never overflow and huge numbers saturate.
constexpr std::uint32_t kMagnitudeCap = 0x80000000u;

}  // namespace

std::int32_t parse_token(const char* begin, const char* end) {
  bool negative;
  const char* p = skip_space_and_sign(begin, end, negative);
  std::uint32_t magnitude = 0;
  for (; p != end && is_digit(*p); ++p) {
    const std::uint32_t digit = static_cast<std::uint32_t>(*p - '0');
    magnitude = magnitude > (kMagnitudeCap - digit) / 10 ? kMagnitudeCap : magnitude * 10 + digit;
  }
  if (negative)
    return magnitude == kMagnitudeCap ? INT32_MIN : -static_cast<std::int32_t>(magnitude);
  return magnitude >= kMagnitudeCap ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

KORVANE_ENTRY_ALIGN std::uint32_t scan_scalar(char* text, std::int32_t* slots,
                                              std::uint32_t capacity) {
  SlotSink sink = {slots, capacity};
  scan_scalar_into(text, sink);
  return capacity - sink.remaining;
}

}  // namespace korvane
