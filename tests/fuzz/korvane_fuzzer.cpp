// libFuzzer target: arbitrary bytes as a text, with a count taken from the input. Every call is
// checked against the plain model of the rules, byte for byte.
//
// Input: one byte choosing the kind of count, four bytes for its value, then the buffer (the
// text ends at its first NUL; a NUL is added after the input, and any bytes after the first
// NUL must come out untouched).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Korvane.h"
#include "model.h"
#include "scan.h"

namespace {

std::int32_t pick_count(std::uint8_t kind, std::uint32_t raw) {
  switch (kind % 6) {
    case 0:
      return 0;
    case 1:
      return static_cast<std::int32_t>(raw % 8 + 1);  // small
    case 2:
      return static_cast<std::int32_t>(raw % 4096);  // often more than the text holds
    case 3:
      return -static_cast<std::int32_t>(raw % 1000) - 1;  // negative
    case 4:
      return static_cast<std::int32_t>(0x40000000u + raw % 0x40000000u);  // too many slots
    default:
      // Any 32-bit value, but not a buffer so large that the fuzzer's memory limit trips.
      if (raw >= 0x100000u && raw < 0x40000000u)
        raw %= 0x100000u;
      return static_cast<std::int32_t>(raw);
  }
}

[[noreturn]] void fail(const char* what, std::int32_t count) {
  std::fprintf(stderr, "mismatch: %s (count %d)\n", what, count);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5)
    return 0;
  std::uint32_t raw;
  std::memcpy(&raw, data + 1, sizeof raw);
  const std::int32_t count = pick_count(data[0], raw);
  std::string buffer(reinterpret_cast<const char*>(data + 5), size - 5);
  buffer.push_back('\0');
  const korvane_test::ModelCall expected = korvane_test::model_call(buffer, count);

  // An exact-size heap copy, so that a write past the buffer is caught.
  char* text = static_cast<char*>(std::malloc(buffer.size()));
  std::memcpy(text, buffer.data(), buffer.size());
  errno = 0;
  const std::int32_t mean = GetImdbAtlag(text, count);
  if (mean != expected.mean)
    fail("result", count);
  if (std::memcmp(text, expected.buffer.data(), buffer.size()) != 0)
    fail("buffer", count);
  if (errno != (expected.fails ? ENOMEM : 0))
    fail("errno", count);

  // The plain scanner on its own splits the text the same way, whatever the count.
  std::memcpy(text, buffer.data(), buffer.size());
  std::int32_t slots[16];
  korvane::scan_scalar(text, slots, 16);
  const std::string split = korvane_test::model_call(buffer, 1).buffer;
  if (std::memcmp(text, split.data(), buffer.size()) != 0)
    fail("plain scanner buffer", count);
  std::free(text);
  return 0;
}
