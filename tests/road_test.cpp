// Each road of the block scanner, forced: a table of texts, each naming the road that must take
// the most of its chunks on this target. Every text goes through the scanner as the export runs
// it, which must send it down that road, and through each run over chunks alone, each of which
// takes what it can and leaves the rest, which the plain scanner then reads: either way, the sum
// and every byte of the buffer must be the plain scanner's.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"
#include "scan_entry_points.h"
#include "scanner_build.h"
#include "target_choices.h"

namespace {

using korvane::ChunkRun;
using korvane::Road;

constexpr bool kWide = sizeof(void*) == 8;

// A list of `count` values, the i-th written by `value(i)`, with `separator` between them.
std::string list(int count, const std::function<std::string(int)>& value,
                 const char* separator = ",") {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i != 0)
      text += separator;
    text += value(i);
  }
  return text;
}

// Numbers that look random but are the same on every run.
int scrambled(int i, int modulus) {
  return static_cast<int>((static_cast<unsigned>(i) * 2654435761u >> 7) %
                          static_cast<unsigned>(modulus));
}

struct RoadCase {
  const char* shape;
  std::string text;  // without its NUL
  std::uint32_t count;
  Road road;  // the road that must take the most of its chunks on this target
  // Whether the text goes through the scanner that stores the values in order, not the sum, for
  // a kernel that a sum's quicker roads leave only the chunks where the count runs out.
  bool in_order = false;
  // Where a sum that splits with byte-masked stores takes another road, on a CPU that has them:
  // on x86, such a call's runs hand the AVX-512 kernel what the run of numbers would take.
  std::optional<Road> with_masked_stores = std::nullopt;
};

std::vector<RoadCase> road_cases() {
  const auto number = [](int i) { return std::to_string(scrambled(i, 2000001) - 1000000); };
  const auto digit = [](int i) { return std::to_string(scrambled(i, 10)); };
  // What the AVX-512 kernel takes in x86 calls that split with byte-masked stores.
  const std::optional<Road> avx512_on_x86 =
      kWide ? std::nullopt : std::optional<Road>(Road::kPlaceValue);
  return {
      {"one number", "-1234567", 1, kWide ? Road::kOneNumber : Road::kShortText},
      {"one number of eight digits", "12345678", 1, kWide ? Road::kOneNumber : Road::kShortText},
      {"one decimal", "-42.5", 1, kWide ? Road::kOneNumber : Road::kShortText},
      {"one decimal of eight bytes", "42.50000", 1, kWide ? Road::kOneNumber : Road::kShortText},
      {"one number, nine digits", "123456789", 1, Road::kShortText},
      {"one number and a comma", "42,", 1, Road::kShortText},
      {"one number of eight digits and a sign", "-12345678", 1, Road::kShortText},
      {"a few values", "7,-8,9", 3, Road::kShortText},
      {"20 values to a million", list(20, number), 20, Road::kMediumText},
      {"plain numbers to a million", list(2000, number), 2000, Road::kPlainChunks},
      {"plain numbers 0..99", list(2000, [](int i) { return std::to_string(scrambled(i, 100)); }),
       2000, kWide ? Road::kPlaceValue : Road::kShortNumbers},
      {"decimals after a space",
       list(2000, [](int i) { return " " + std::to_string(scrambled(i, 1000)) + ".5"; }), 2000,
       Road::kNumbers, false, avx512_on_x86},
      {"digits with empty fields",
       list(2000, [&](int i) { return i % 3 == 0 ? digit(i) + "," : digit(i); }), 2000,
       Road::kPlaceValue},
      // Where the run of chunks of any shape has the text, it keeps short numbers for the ring.
      {"digits with empty fields after long numbers with empty fields",
       list(200,
            [](int i) { return i % 4 == 0 ? std::string() : std::to_string(1000000000 + i); }) +
           "," + list(2000, [&](int i) { return i % 3 == 0 ? digit(i) + "," : digit(i); }),
       2600, Road::kRing},
      {"plain numbers 0..99, stored in order",
       list(2000, [](int i) { return std::to_string(scrambled(i, 100)); }), 2000,
       Road::kPlainOneByOne, true},
      {"decimals of eight-digit negatives",
       list(2000,
            [](int i) { return "-" + std::to_string(10000000 + scrambled(i, 89999999)) + ".5"; }),
       2000, kWide ? Road::kOneByOne : Road::kLongNumbers, false, avx512_on_x86},
      {"eight-digit negatives with empty fields",
       list(2000,
            [](int i) {
              return i % 4 == 0 ? std::string()
                                : "-" + std::to_string(10000000 + scrambled(i, 89999999));
            }),
       2000, kWide ? Road::kPlainOneByOne : Road::kLongNumbers},
      {"eight-digit negatives after a space",
       list(2000, [](int i) { return " -" + std::to_string(10000000 + scrambled(i, 89999999)); }),
       2000, kWide ? Road::kOneByOne : Road::kLongNumbers, false, avx512_on_x86},
      {"ten-digit numbers with empty fields",
       list(2000,
            [](int i) {
              return i % 4 == 0 ? std::string()
                                : std::to_string(1000000000 + scrambled(i, 1000000000));
            }),
       2000, kWide ? Road::kPlainOneByOne : Road::kLongNumbers},
      {"tokens that are no numbers among digits",
       list(2000, [&](int i) { return i % 4 == 0 ? "x" + digit(i) : digit(i); }), 2000,
       Road::kPlaceValue},
      {"digits after a space and a plus", list(2000, [&](int i) { return " +" + digit(i) + ".5"; }),
       2000, kWide ? Road::kPlaceValue : Road::kNumbers, false, avx512_on_x86},
      {"tokens that are no numbers among digits, stored in order",
       list(2000, [&](int i) { return i % 4 == 0 ? "x" + digit(i) : digit(i); }), 2000,
       Road::kOneByOne, true},
      {"tokens that are no numbers among long numbers",
       list(2000, [](int i) { return (i % 4 == 0 ? "x" : "") + std::to_string(100000 + i); }), 2000,
       kWide ? Road::kOneByOne : Road::kLongNumbers, false, avx512_on_x86},
      {"more values than the count", list(2000, number), 10, Road::kPlaceValue},
      {"more values than the count, stored in order", list(2000, number), 10, Road::kSplitOnly,
       true},
      {"full-range numbers after a space",
       list(
           2000,
           [](int i) {
             return std::to_string(
                 static_cast<std::int32_t>(2654435761u * static_cast<unsigned>(i)));
           },
           ", "),
       2000, kWide ? Road::kOneByOne : Road::kLongNumbers, false, avx512_on_x86},
  };
}

const char* road_name(Road road) {
  static const char* const kNames[korvane::kRoads] = {
      "one number",    "short text",       "medium text",  "plain chunks",
      "short numbers", "numbers",          "long numbers", "place value",
      "ring",          "plain one by one", "one by one",   "split only"};
  return kNames[static_cast<unsigned>(road)];
}

std::string road_names(const korvane::Roads& roads) {
  std::string names;
  for (unsigned road = 0; road < korvane::kRoads; ++road) {
    if (roads.times[road] != 0) {
      names += std::string(names.empty() ? "" : ", ") + road_name(static_cast<Road>(road)) + " " +
               std::to_string(roads.times[road]);
    }
  }
  return names.empty() ? "none" : names;
}

// What the plain scanner makes of a text: the sum of its first `count` values and the buffer.
struct Plain {
  std::uint32_t sum;
  std::string buffer;
};

// The sum of the first `count` values that `scan` stores from `from`, as the mean's sum wraps.
template <typename Scan>
std::uint32_t sum_of_stored(char* from, std::uint32_t count, Scan scan) {
  std::vector<std::int32_t> slots(count + 1);
  const std::uint32_t stored = scan(from, slots.data(), count);
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < stored; ++i)
    sum += static_cast<std::uint32_t>(slots[i]);
  return sum;
}

// What the plain scanner sums from `from` for up to `count` values.
std::uint32_t plain_sum(char* from, std::uint32_t count) {
  return sum_of_stored(from, count, korvane::scan_scalar);
}

// What the block scanner that stores the values in order sums, and the roads it took.
std::uint32_t stored_sum(char* from, std::uint32_t count, korvane::Roads& roads) {
  return sum_of_stored(from, count, [&roads](char* text, std::int32_t* slots, std::uint32_t n) {
    return korvane::scan_fast_traced(text, slots, n, roads);
  });
}

// The text with its NUL, `offset` bytes into an aligned buffer with room after it.
struct Placed {
  Placed(const std::string& text, std::size_t offset) : bytes(text.size() + 1 + 64 + 128, '\0') {
    const auto misalignment = reinterpret_cast<std::uintptr_t>(bytes.data()) & 63;
    begin = bytes.data() + (64 - misalignment) % 64 + offset;
    std::memcpy(begin, text.c_str(), text.size() + 1);
  }
  std::string contents(std::size_t size) const { return std::string(begin, size); }
  std::vector<char> bytes;
  char* begin;
};

class RoadTable : public ::testing::TestWithParam<RoadCase> {};

TEST_P(RoadTable, TheScannerTakesTheRoadAndAgreesWithThePlainScanner) {
  const RoadCase& row = GetParam();
  const std::size_t size = row.text.size() + 1;
  for (const std::size_t offset : {std::size_t{0}, std::size_t{13}}) {
    Placed plain(row.text, offset);
    const std::uint32_t expected = plain_sum(plain.begin, row.count);
    Placed fast(row.text, offset);
    korvane::Roads roads = {};
    EXPECT_EQ(row.in_order ? stored_sum(fast.begin, row.count, roads)
                           : korvane::sum_fast_traced(fast.begin, row.count, roads),
              expected)
        << "offset " << offset;
    EXPECT_EQ(fast.contents(size), plain.contents(size)) << "offset " << offset;
    EXPECT_EQ(roads.most(), row.road) << "offset " << offset << ": wanted " << road_name(row.road)
                                      << " most, took " << road_names(roads);
    if (!row.in_order && korvane::have_byte_masked_stores()) {
      Placed masked(row.text, offset);
      EXPECT_EQ(
          korvane::sum_fast_traced(masked.begin, row.count, roads, korvane::MaskedStores::kAtOnce),
          expected);
      EXPECT_EQ(masked.contents(size), plain.contents(size)) << "masked stores";
      const Road masked_road = row.with_masked_stores.value_or(row.road);
      EXPECT_EQ(roads.most(), masked_road)
          << "offset " << offset << ", masked stores: wanted " << road_name(masked_road)
          << " most, took " << road_names(roads);
    }
  }
}

// Each run alone, from the text's first byte, whether or not its first chunk is of its shape:
// what it took and what the plain scanner then reads from where it handed the text on add up to
// the plain scanner's sum, and the buffer comes out the same.
TEST_P(RoadTable, EachRunAloneLeavesTheRestForAnotherScanner) {
  const RoadCase& row = GetParam();
  const std::size_t size = row.text.size() + 1;
  Placed plain(row.text, 0);
  const std::uint32_t expected = plain_sum(plain.begin, row.count);
  for (const ChunkRun chunk_run : {ChunkRun::kPlainChunks, ChunkRun::kShortNumbers,
                                   ChunkRun::kNumbers, ChunkRun::kAnyChunks}) {
    for (const bool masked_stores : {false, korvane::have_byte_masked_stores()}) {
      Placed fast(row.text, 0);
      const korvane::RunOutcome run =
          korvane::run_alone(chunk_run, fast.begin, row.count, masked_stores);
      ASSERT_LE(run.taken, row.count);
      std::uint32_t sum = run.sum;
      if (run.rest != nullptr) {
        ASSERT_GE(run.rest, fast.begin);
        ASSERT_LT(run.rest, fast.begin + size);
        sum += plain_sum(run.rest, row.count - run.taken);
      }
      EXPECT_EQ(sum, expected) << "run " << static_cast<int>(chunk_run) << ", took "
                               << road_names(run.roads);
      EXPECT_EQ(fast.contents(size), plain.contents(size)) << "run " << static_cast<int>(chunk_run);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RoadTable, ::testing::ValuesIn(road_cases()),
                         [](const ::testing::TestParamInfo<RoadCase>& row) {
                           std::string name;
                           for (const char* c = row.param.shape; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// Every kernel this target's table gives some shape is one that a row of the table above must
// reach, so that a kernel added to the table cannot go untested.
TEST(RoadTable, ARowReachesEveryKernelOfTheTargetsTable) {
  const std::vector<RoadCase> rows = road_cases();
  for (const Road kernel : korvane::kTarget.kernel_for) {
    bool reached = false;
    for (const RoadCase& row : rows)
      reached = reached || row.road == kernel;
    EXPECT_TRUE(reached) << "no row reaches " << road_name(kernel);
  }
}

}  // namespace
