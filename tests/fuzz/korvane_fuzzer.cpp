// libFuzzer target: arbitrary bytes as a text, with a count and a placement taken from the
// input. Every call is checked against the plain model of the rules, byte for byte.
//
// Input: one byte choosing the kind of count, four bytes for its value, one byte choosing where
// the text lies, then the buffer (the text ends at its first NUL; a NUL is added after the
// input, and any bytes after the first NUL must come out untouched).
//
// The placement byte's top two bits choose the text's place in a reused region between two
// inaccessible pages: 0 or 1, at the offset its low six bits give within a 64-byte block;
// 2, with the buffer's last byte (its added NUL) right before the inaccessible page after the
// region; 3, right after the inaccessible page before it. A read or write past the text's pages
// faults; every byte of the region outside the buffer is poisoned for AddressSanitizer, and the
// 64 bytes either side must come out untouched.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Korvane.h"
#include "guarded_pages.h"
#include "model.h"
#include "scan_entry_points.h"
#include "scanner_build.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define KORVANE_FUZZ_POISON(begin, size) __asan_poison_memory_region((begin), (size))
#define KORVANE_FUZZ_UNPOISON(begin, size) __asan_unpoison_memory_region((begin), (size))
#endif
#endif
#ifndef KORVANE_FUZZ_POISON
#define KORVANE_FUZZ_POISON(begin, size) ((void)(begin), (void)(size))
#define KORVANE_FUZZ_UNPOISON(begin, size) ((void)(begin), (void)(size))
#endif

namespace {

constexpr std::size_t kHeader = 6;
constexpr std::size_t kGuardBytes = 64;   // checked either side of the buffer
constexpr std::size_t kRegionPages = 64;  // 256 KiB: far more than libFuzzer's inputs
constexpr unsigned char kCanary = 0xA5;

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

[[noreturn]] void fail(const char* what, std::int32_t count, std::uint8_t placement) {
  std::fprintf(stderr, "mismatch: %s (count %d, placement 0x%02x)\n", what, count, placement);
  std::abort();
}

// Where the buffer goes in the region, as the placement byte says.
char* place(const korvane_test::GuardedPages& region, std::uint8_t placement, std::size_t size) {
  switch (placement >> 6) {
    case 2:
      return region.end() - size;
    case 3:
      return region.begin();
    default:
      return region.begin() + kGuardBytes + (placement & 63u);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static korvane_test::GuardedPages region(kRegionPages);
  if (size < kHeader || !region.ok())
    return 0;
  std::uint32_t raw;
  std::memcpy(&raw, data + 1, sizeof raw);
  const std::int32_t count = pick_count(data[0], raw);
  const std::uint8_t placement = data[5];
  std::string buffer(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
  buffer.push_back('\0');
  if (buffer.size() + 2 * kGuardBytes + 64 > region.size())
    return 0;
  const korvane_test::ModelCall expected = korvane_test::model_call(buffer, count);

  // The buffer and the canaries either side of it (as far as the region goes), then everything
  // but the buffer poisoned, so that a write anywhere else in the region is caught.
  char* text = place(region, placement, buffer.size());
  char* const low = text - region.begin() >= static_cast<std::ptrdiff_t>(kGuardBytes)
                        ? text - kGuardBytes
                        : region.begin();
  char* const high = std::min(text + buffer.size() + kGuardBytes, region.end());
  KORVANE_FUZZ_UNPOISON(region.begin(), region.size());
  std::memset(low, kCanary, static_cast<std::size_t>(high - low));
  std::memcpy(text, buffer.data(), buffer.size());
  KORVANE_FUZZ_POISON(region.begin(), region.size());
  KORVANE_FUZZ_UNPOISON(text, buffer.size());

  errno = 0;
  const std::int32_t mean = GetImdbAtlag(text, count);
  const int error = errno;
  KORVANE_FUZZ_UNPOISON(region.begin(), region.size());
  if (mean != expected.mean)
    fail("result", count, placement);
  if (std::memcmp(text, expected.buffer.data(), buffer.size()) != 0)
    fail("buffer", count, placement);
  if (error != (expected.fails ? ENOMEM : 0))
    fail("errno", count, placement);
  for (const char* p = low; p != high; ++p) {
    if ((p < text || p >= text + buffer.size()) && static_cast<unsigned char>(*p) != kCanary)
      fail("a byte outside the buffer changed", count, placement);
  }

  // Every way this CPU sums a text, each vector tier's kernel alone among them, agrees with the
  // plain scanner on the sum and the split.
  if (count > 0 && count <= 4096) {
    const auto capacity = static_cast<std::uint32_t>(count);
    std::vector<std::int32_t> values(capacity);
    std::string split = buffer;
    std::uint32_t sum = 0;
    for (std::uint32_t i = korvane::scan_scalar(&split[0], values.data(), capacity); i > 0; --i)
      sum += static_cast<std::uint32_t>(values[i - 1]);
    for (const korvane::SumWay& way : korvane::every_sum_way()) {
      std::string copy = buffer;
      if (korvane::sum_by(way, &copy[0], capacity) != sum)
        fail(("sum, " + way.name()).c_str(), count, placement);
      if (copy != split)
        fail(("buffer, " + way.name()).c_str(), count, placement);
    }
  }

  // The plain scanner on its own splits the text the same way, whatever the count.
  std::string plain = buffer;
  std::int32_t slots[16];
  korvane::scan_scalar(&plain[0], slots, 16);
  if (plain != korvane_test::model_call(buffer, 1).buffer)
    fail("plain scanner buffer", count, placement);
  return 0;
}
