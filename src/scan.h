// The scanners behind the export. They split `text` in place (every comma that ends a token
// becomes NUL) and take the first `capacity` values; they differ only in speed.
#ifndef KORVANE_SCAN_H
#define KORVANE_SCAN_H

#include <cstdint>

namespace korvane {

// Converts the token [begin, end) like atoi, saturating to the int32_t range.
std::int32_t parse_token(const char* begin, const char* end);

// The plain byte-at-a-time definition of the behaviour. Stores the first `capacity` values in
// `slots` and returns how many it stored.
std::uint32_t scan_scalar(char* text, std::int32_t* slots, std::uint32_t capacity);

// The block scanner, storing its values the same way; the same as scan_scalar on every input.
std::uint32_t scan_fast(char* text, std::int32_t* slots, std::uint32_t capacity);

// The block scanner as the export runs it: returns the sum, modulo 2^32, of the first
// `capacity` values, adding them up as they are read.
std::uint32_t sum_fast(char* text, std::uint32_t capacity);

}  // namespace korvane

#endif  // KORVANE_SCAN_H
