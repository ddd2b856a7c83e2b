// The export's behaviour, through the public header, on every target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "Korvane.h"
#include "cases.h"

namespace {

using korvane_test::BehaviourCase;

std::string printable(const std::string& bytes) {
  std::string out;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

class Behaviour : public testing::TestWithParam<BehaviourCase> {};

TEST_P(Behaviour, ResultAndWholeBuffer) {
  const BehaviourCase& c = GetParam();
  std::vector<char> buffer(c.before.begin(), c.before.end());
  errno = 0;
  EXPECT_EQ(GetImdbAtlag(buffer.data(), c.count), c.mean);
  EXPECT_EQ(errno, 0) << "a call that succeeds leaves errno alone";
  EXPECT_EQ(printable(std::string(buffer.begin(), buffer.end())), printable(c.after));
}

INSTANTIATE_TEST_SUITE_P(Table, Behaviour, testing::ValuesIn(korvane_test::behaviour_cases()),
                         [](const testing::TestParamInfo<BehaviourCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

TEST(NullText, CountZeroReturnsZero) {
  errno = 0;
  EXPECT_EQ(GetImdbAtlag(nullptr, 0), 0);
  EXPECT_EQ(errno, 0);
}

TEST(NullText, HoldsNoValueAndNeverResumesAnEarlierScan) {
  // A call that stopped short of its text's end would, with a shared tokenizer, leave a scan
  // that a following null text continued.
  char text[] = "4,8,12";
  EXPECT_EQ(GetImdbAtlag(text, 1), 4);
  EXPECT_EQ(GetImdbAtlag(nullptr, 1), 0);
  EXPECT_EQ(GetImdbAtlag(nullptr, 5), 0);
  char expected[] =
      "4\0"
      "8\0"
      "12";
  EXPECT_EQ(std::memcmp(text, expected, sizeof text), 0);
}

// A count whose buffer cannot be had fails cleanly: 0, ENOMEM, and the text untouched.
class FailingCount : public testing::TestWithParam<std::int32_t> {};

TEST_P(FailingCount, ReturnsZeroSetsEnomemLeavesText) {
  char text[] = "1,2,3";
  char before[sizeof text];
  std::memcpy(before, text, sizeof text);
  errno = 0;
  EXPECT_EQ(GetImdbAtlag(text, GetParam()), 0);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(std::memcmp(text, before, sizeof text), 0);
  errno = 0;
  EXPECT_EQ(GetImdbAtlag(nullptr, GetParam()), 0);
  EXPECT_EQ(errno, ENOMEM);
}

INSTANTIATE_TEST_SUITE_P(Counts, FailingCount,
                         testing::Values(-1, -3, INT32_MIN, INT32_MAX, 0x40000000, 0x40000001));

// A count whose buffer fits in 32 bits but that the heap refuses fails the same way, before the
// text is touched. The C library's malloc sets ENOMEM itself, so only the untouched text shows
// that the library checked the allocation.
[[maybe_unused]] bool heap_refusal_is_clean(std::int32_t count) {
  char text[] = "1,2,3";
  errno = 0;
  const std::int32_t mean = GetImdbAtlag(text, count);
  return mean == 0 && errno == ENOMEM && std::memcmp(text, "1,2,3", sizeof text) == 0;
}

#if !defined(_WIN32)
[[noreturn]] void refuse_in_small_address_space(std::int32_t count) {
  const rlim_t limit = rlim_t{1} << 30;
  const rlimit address_space = {limit, limit};
  if (setrlimit(RLIMIT_AS, &address_space) != 0)
    std::_Exit(2);
  std::_Exit(heap_refusal_is_clean(count) ? 0 : 1);
}
#endif

// 0x3FFFFFFF slots: 4 GiB less 4 bytes.
[[maybe_unused]] constexpr std::int32_t kRefusedCount = 0x3FFFFFFF;

TEST(HeapRefusal, ReturnsZeroSetsEnomemLeavesText) {
#if defined(_WIN32) && !defined(_WIN64)
  // No 32-bit process can have that much in one piece.
  EXPECT_TRUE(heap_refusal_is_clean(kRefusedCount));
#elif defined(_WIN32)
  GTEST_SKIP() << "a 64-bit Windows heap may grant 4 GiB; the 32-bit module is tested instead";
#else
  // A child process whose address space is limited to 1 GiB, so that the heap refuses.
  EXPECT_EXIT(refuse_in_small_address_space(kRefusedCount), testing::ExitedWithCode(0), "");
#endif
}

TEST(Errno, UnchangedBySuccessfulCalls) {
  char text[] = "1,2";
  errno = EDOM;
  EXPECT_EQ(GetImdbAtlag(text, 2), 1);
  EXPECT_EQ(errno, EDOM);
  errno = ERANGE;
  EXPECT_EQ(GetImdbAtlag(nullptr, 0), 0);
  EXPECT_EQ(errno, ERANGE);
}

TEST(HostTokenizer, ScanSurvivesACall) {
  // The host's strtok scan is in progress on this thread when it calls the library.
  char host_text[] = "alpha beta gamma";
  char* token = std::strtok(host_text, " ");
  ASSERT_STREQ(token, "alpha");
  char values[] = "10,20,30,40";
  EXPECT_EQ(GetImdbAtlag(values, 4), 25);
  EXPECT_STREQ(std::strtok(nullptr, " "), "beta");
  EXPECT_STREQ(std::strtok(nullptr, " "), "gamma");
  EXPECT_EQ(std::strtok(nullptr, " "), nullptr);
}

TEST(LongText, MillionValuesMatchTheirMean) {
  // Values 0..999 a thousand times over: the sum fits, and the mean is 499.
  std::string text;
  for (int i = 0; i < 1000000; ++i) {
    text += std::to_string(i % 1000);
    text += ',';
  }
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  EXPECT_EQ(GetImdbAtlag(buffer.data(), 1000000), 499);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), ','), 0);
  EXPECT_STREQ(buffer.data(), "0");
}

// Programs compare the numbers; people read the string: the two must not drift apart.
TEST(Version, StringSpellsTheNumbers) {
  const std::string numbers = std::to_string(KORVANE_VERSION_MAJOR) + "." +
                              std::to_string(KORVANE_VERSION_MINOR) + "." +
                              std::to_string(KORVANE_VERSION_PATCH);
  EXPECT_EQ(numbers, KORVANE_VERSION_STRING);
}

}  // namespace
