// The scanners behind the export. Both split `text` in place and store the first `capacity`
// values into `slots`, returning how many they stored; they differ only in speed.
#ifndef KORVANE_SCAN_H
#define KORVANE_SCAN_H

#include <cstdint>

namespace korvane {

// Converts the token [begin, end) like atoi, saturating to the int32_t range.
std::int32_t parse_token(const char* begin, const char* end);

// The plain byte-at-a-time definition of the behaviour.
std::uint32_t scan_scalar(char* text, std::int32_t* slots, std::uint32_t capacity);

// The block scanner the export uses; the same as scan_scalar on every input.
std::uint32_t scan_fast(char* text, std::int32_t* slots, std::uint32_t capacity);

}  // namespace korvane

#endif  // KORVANE_SCAN_H
