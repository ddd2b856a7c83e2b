// The block scanner against the plain one: same slots, same buffer, on the behaviour table,
// on random texts at every alignment, and at the edges of inaccessible pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Korvane.h"
#include "cases.h"
#include "guarded_page.h"
#include "scan.h"

namespace {

struct ScanResult {
  std::vector<std::int32_t> slots;
  std::string buffer;
};

template <typename Scanner>
ScanResult run(Scanner scanner, char* text, std::size_t buffer_size, std::uint32_t capacity) {
  std::vector<std::int32_t> slots(capacity + 1, 0x5a5a5a5a);
  const std::uint32_t stored = scanner(text, slots.data(), capacity);
  EXPECT_LE(stored, capacity);
  EXPECT_EQ(slots[capacity], 0x5a5a5a5a) << "wrote past the last slot";
  slots.resize(stored);
  return {slots, std::string(text, buffer_size)};
}

// Runs both scanners on copies of `bytes` placed `offset` bytes into an aligned buffer.
void expect_same(const std::string& bytes, std::size_t offset, std::uint32_t capacity) {
  alignas(16) char plain[512];
  alignas(16) char fast[512];
  ASSERT_LE(offset + bytes.size(), sizeof plain);
  std::memcpy(plain + offset, bytes.data(), bytes.size());
  std::memcpy(fast + offset, bytes.data(), bytes.size());
  const ScanResult expected = run(korvane::scan_scalar, plain + offset, bytes.size(), capacity);
  const ScanResult actual = run(korvane::scan_fast, fast + offset, bytes.size(), capacity);
  EXPECT_EQ(actual.slots, expected.slots) << "offset " << offset << " capacity " << capacity;
  EXPECT_EQ(actual.buffer, expected.buffer) << "offset " << offset << " capacity " << capacity;
}

TEST(FastPath, MatchesPlainOnTheBehaviourTable) {
  for (const auto& c : korvane_test::behaviour_cases()) {
    SCOPED_TRACE(c.name);
    const std::uint32_t capacity = c.count > 0 ? static_cast<std::uint32_t>(c.count) : 0;
    for (std::size_t offset = 0; offset < 16; ++offset)
      expect_same(c.before, offset, capacity);
    // The plain scanner is the definition; it must also give the table's buffer.
    std::string copy = c.before;
    if (c.count > 0) {
      const ScanResult plain = run(korvane::scan_scalar, &copy[0], copy.size(), capacity);
      EXPECT_EQ(plain.buffer, c.after);
    }
  }
}

// Random texts drawn from the bytes that matter, followed by more random bytes past the NUL.
std::string random_text(std::mt19937& random, std::size_t length) {
  static const char kAlphabet[] =
      "0123456789012345678901234567890123456789,,,,,,,,,,---++ \t\n\v\f\r.x\x80\xa0\xff\x2f\x3a";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::uniform_int_distribution<int> style(0, 3);
  std::string text;
  while (text.size() < length) {
    if (style(random) == 0) {
      // A run of digits long enough to saturate, sometimes with leading zeros.
      std::uniform_int_distribution<std::size_t> run_length(1, 30);
      const char first = style(random) == 0 ? '0' : '9';
      text += std::string(run_length(random), first);
    } else {
      text += kAlphabet[pick(random)];
    }
  }
  text.resize(length);
  text += '\0';
  std::uniform_int_distribution<std::size_t> tail_length(0, 20);
  for (std::size_t i = tail_length(random); i > 0; --i)
    text += kAlphabet[pick(random)];
  return text;
}

TEST(FastPath, MatchesPlainOnRandomTexts) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::size_t> length(0, 96);
  std::uniform_int_distribution<std::uint32_t> capacity(0, 40);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random_text(random, length(random));
    expect_same(text, static_cast<std::size_t>(round) % 16, capacity(random));
    if (HasFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
  }
}

TEST(FastPath, MatchesPlainOnWellFormedLists) {
  // The fast path's common shape: signed numbers of one to ten digits between single commas.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> digits(1, 10);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> sign(0, 3);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    while (text.size() < 200) {
      if (!text.empty())
        text += ',';
      text += "-+  "[sign(random)];
      for (int i = digits(random); i > 0; --i)
        text += static_cast<char>('0' + digit(random));
    }
    text += '\0';
    expect_same(text, static_cast<std::size_t>(round) % 16, 100);
    if (HasFailure())
      return;
  }
}

// parse_token against the C library's own conversion, clamped to 32 bits.
TEST(ParseToken, AgreesWithStrtollClamped) {
  std::mt19937 random(99);
  static const char kAlphabet[] = "0000123456789 \t-+x";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::uniform_int_distribution<std::size_t> length(0, 25);
  for (int round = 0; round < 50000; ++round) {
    std::string token;
    for (std::size_t i = length(random); i > 0; --i)
      token += kAlphabet[pick(random)];
    errno = 0;
    const long long wide = std::strtoll(token.c_str(), nullptr, 10);
    const long long expected = std::min<long long>(std::max<long long>(wide, INT32_MIN), INT32_MAX);
    ASSERT_EQ(korvane::parse_token(token.data(), token.data() + token.size()), expected)
        << "token \"" << token << "\"";
  }
}

// Every text length up to 64 bytes, ending right before an inaccessible page and starting
// right after one: the scan reads past the NUL only where it cannot fault.
TEST(PageBoundary, NoReadOutsideTheTextsPages) {
  korvane_test::GuardedPage page;
  ASSERT_TRUE(page.ok());
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 13);
  for (std::size_t length = 0; length <= 64; ++length) {
    for (int placement = 0; placement < 2; ++placement) {
      for (int variant = 0; variant < 8; ++variant) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
          const int b = byte(random);
          text += b < 10 ? static_cast<char>('0' + b) : b < 12 ? ',' : b == 12 ? '-' : ' ';
        }
        text += '\0';
        char* where = placement == 0 ? page.end() - text.size() : page.begin();
        std::memcpy(where, text.data(), text.size());
        std::string plain_copy = text;
        const ScanResult expected =
            run(korvane::scan_scalar, &plain_copy[0], plain_copy.size(), 70);
        const ScanResult actual = run(korvane::scan_fast, where, text.size(), 70);
        EXPECT_EQ(actual.slots, expected.slots) << "length " << length;
        EXPECT_EQ(actual.buffer, expected.buffer) << "length " << length;
        std::memcpy(where, text.data(), text.size());
        GetImdbAtlag(where, static_cast<std::int32_t>(length / 2 + 1));
        EXPECT_EQ(std::string(where, text.size()), expected.buffer);
      }
    }
  }
}

}  // namespace
