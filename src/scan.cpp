#include "scan.h"

#include "platform.h"

namespace korvane {
namespace {

// One past the largest magnitude a value can have (that of INT32_MIN): a run of digits that
// reaches it saturates, and no digit after it can change the value, so the rest of the run is
// not read. Leading zeros never overflow.
constexpr uint64_t kMagnitudeCap = 0x80000000u;

}  // namespace

int32_t parse_token(const char* begin, const char* end) {
  const char* p = begin;
  while (p != end && is_space(*p))
    ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  uint64_t magnitude = 0;
  for (; p != end && is_digit(*p); ++p) {
    magnitude = magnitude * 10 + static_cast<uint32_t>(*p - '0');
    if (magnitude >= kMagnitudeCap)
      return negative ? INT32_MIN : INT32_MAX;
  }
  return negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
}

}  // namespace korvane
