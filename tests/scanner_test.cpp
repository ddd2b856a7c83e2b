// The block scanner against the plain one: same slots, same buffer, on the behaviour table,
// on random texts at every alignment, and at the edges of inaccessible pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <emmintrin.h>

#include "Korvane.h"
#include "cases.h"
#include "guarded_pages.h"
#include "place_value.h"
#include "scan_entry_points.h"
#include "scanner_build.h"

namespace {

// Says which vector tiers the tests ran on this CPU, and which they could not: a tier the CPU
// lacks is not run, and is not passed either.
class TiersReport : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const korvane::Tier tier :
         {korvane::Tier::kSse2, korvane::Tier::kAvx2, korvane::Tier::kAvx512}) {
      const bool built = tier == korvane::Tier::kSse2 || KORVANE_HAVE_AVX_TIERS ||
                         (tier == korvane::Tier::kAvx512 && KORVANE_HAVE_AVX512_TIER);
      std::printf("tier %-8s %s\n", korvane::tier_name(tier),
                  !built                    ? "NOT RUN: not in this build"
                  : korvane::cpu_runs(tier) ? "run"
                                            : "NOT RUN: this CPU (or its system) lacks it");
    }
  }
};

const auto* const kTiersReport = ::testing::AddGlobalTestEnvironment(new TiersReport);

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

// Runs both scanners, and the summing one in each of its ways to store, on copies of `bytes`
// placed `offset` bytes into an aligned buffer.
void expect_same(const std::string& bytes, std::size_t offset, std::uint32_t capacity) {
  alignas(64) static char plain[4096];
  alignas(64) static char fast[4096];
  ASSERT_LE(offset + bytes.size(), sizeof plain);
  std::memcpy(plain + offset, bytes.data(), bytes.size());
  std::memcpy(fast + offset, bytes.data(), bytes.size());
  const ScanResult expected = run(korvane::scan_scalar, plain + offset, bytes.size(), capacity);
  const ScanResult actual = run(korvane::scan_fast, fast + offset, bytes.size(), capacity);
  EXPECT_EQ(actual.slots, expected.slots) << "offset " << offset << " capacity " << capacity;
  EXPECT_EQ(actual.buffer, expected.buffer) << "offset " << offset << " capacity " << capacity;

  std::uint32_t sum = 0;
  for (std::int32_t value : expected.slots)
    sum += static_cast<std::uint32_t>(value);
  for (const korvane::SumWay& way : korvane::every_sum_way()) {
    std::memcpy(fast + offset, bytes.data(), bytes.size());
    EXPECT_EQ(korvane::sum_by(way, fast + offset, capacity), sum)
        << "offset " << offset << ", " << way.name();
    EXPECT_EQ(std::string(fast + offset, bytes.size()), expected.buffer)
        << "offset " << offset << ", " << way.name();
  }
}

// A list of the shape the quickest roads take: numbers of one or two digits, some negative,
// with now and then a longer number, an empty field, or an unusual byte.
std::string short_number_list(std::mt19937& random, std::size_t length) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  static const char kUnusual[] = " +x.\t\x80";
  std::string text;
  while (text.size() < length) {
    const int kind = percent(random);
    if (kind < 3) {
      text += kUnusual[static_cast<std::size_t>(percent(random)) % (sizeof kUnusual - 1)];
    } else if (kind < 8) {
      text += ',';  // an empty field
    } else {
      if (percent(random) < 30)
        text += '-';
      const int digits = kind < 15 ? 3 + percent(random) % 8 : 1 + percent(random) % 2;
      for (int i = 0; i < digits; ++i)
        text += static_cast<char>('0' + digit(random));
    }
    text += ',';
  }
  text.resize(length);
  text += '\0';
  text += "12,-3,45";  // past the NUL: must stay as it is
  return text;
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

// Numbers of one to ten digits between single commas, each with a '-', a '+', a space or
// nothing before it.
std::string signed_number_list(std::mt19937& random, std::size_t length) {
  std::uniform_int_distribution<int> digits(1, 10);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> sign(0, 3);
  std::string text;
  while (text.size() < length) {
    if (!text.empty())
      text += ',';
    text += "-+  "[sign(random)];
    for (int i = digits(random); i > 0; --i)
      text += static_cast<char>('0' + digit(random));
  }
  return text + '\0';
}

// Tokens of every shape atoi reads: any leading white space, a sign or none, no digits to
// twenty (leading zeros included, and numbers past the int32_t range), then nothing, a decimal
// part, letters or high bytes; with empty fields between some of them.
std::string atoi_shape_list(std::mt19937& random, std::size_t length) {
  static const char kSpaces[] = " \t\n\v\f\r";
  static const char* const kSigns[] = {"", "", "-", "+"};
  static const char* const kTails[] = {"", "", "", ".45", ".0", "abc", "\x80\xff", " ", "-3"};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  std::string text;
  while (text.size() < length) {
    if (percent(random) < 10)
      text += ',';  // an empty field
    for (int spaces = percent(random) < 30 ? 1 + percent(random) % 4 : 0; spaces > 0; --spaces)
      text += kSpaces[percent(random) % 6];
    text += kSigns[percent(random) % 4];
    const int kind = percent(random);
    const int digits = kind < 5    ? 0
                       : kind < 60 ? 1 + kind % 10
                       : kind < 90 ? 9 + kind % 3
                                   : 12 + kind % 9;
    if (percent(random) < 10)
      text += "000";
    for (int i = 0; i < digits; ++i)
      text += static_cast<char>('0' + digit(random));
    text += kTails[percent(random) % 9];
    text += ',';
  }
  text.resize(length);
  return text + '\0';
}

// A list of `length` bytes: tokens written by `write_token`, each followed by a comma, and now
// and then (`oddity_percent` of the tokens) one of `oddities` in place of a token.
template <std::size_t kOddityCount, typename WriteToken>
std::string list_with_oddities(std::mt19937& random, std::size_t length,
                               const char* const (&oddities)[kOddityCount], int oddity_percent,
                               WriteToken write_token) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  while (text.size() < length) {
    const int kind = percent(random);
    if (kind < oddity_percent) {
      text += oddities[static_cast<std::size_t>(percent(random)) % kOddityCount];
    } else {
      write_token(text, kind);
    }
    text += ',';
  }
  text.resize(length);
  return text + '\0';
}

// Dense lists of short numbers written by hand: white space before most numbers, after some,
// ", " between some, a sign before some, and now and then a token that only looks like one:
// white space inside the number or followed by more, a sign after white space, doubled, alone
// or after the digits.
std::string spaced_short_list(std::mt19937& random, std::size_t length) {
  static const char kSpaces[] = " \t\n\r";
  static const char* const kOddities[] = {"5 ",  "1 2", "- 5", "--5",  "+5",   " ",    "-",
                                          "3-4", "12 ", "5 6", "7 -1", "5  6", "12 x", "5 +",
                                          "5+3", "++5", "+-5", "-+5",  "+ 5",  "+",    "7+"};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  return list_with_oddities(random, length, kOddities, 3, [&](std::string& text, int kind) {
    for (int spaces = kind < 60 ? 1 + kind % 2 : 0; spaces > 0; --spaces)
      text += kSpaces[percent(random) % 4];
    const int sign = percent(random);
    if (sign < 30)
      text += sign < 20 ? '-' : '+';
    const int digits = kind < 10 ? 3 + kind % 4 : 1 + kind % 2;
    for (int i = 0; i < digits; ++i)
      text += static_cast<char>('0' + digit(random));
    for (int spaces = kind >= 60 && kind < 80 ? 1 + kind / 78 : 0; spaces > 0; --spaces)
      text += kSpaces[percent(random) % 4];
  });
}

// Lists of longer numbers written by hand with ", " between them, and now and then a token
// whose white space or sign is not just one byte before the number: none, two, a sign alone, a
// sign before the white space, a stray byte or a point before or after the digits, a control
// byte next to atoi's white space (backspace, shift out) before them, an empty field.
std::string spaced_number_list(std::mt19937& random, std::size_t length) {
  static const char kSpaces[] = "  \t\n\r";
  static const char* const kOddities[] = {
      " ",     "",    "5",    "57",   "-57", "+57", "  57", " -",     " +57",          "- 57",
      " 5.75", " x5", " 57x", " 5 7", "x57", ".57", "\b57", "\x0e-5", " 1234567890123"};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  return list_with_oddities(random, length, kOddities, 4, [&](std::string& text, int kind) {
    text += kSpaces[percent(random) % 5];
    if (percent(random) < 40)
      text += '-';
    const int digits = kind < 10 ? 9 + kind % 2 : 3 + kind % 6;
    for (int i = 0; i < digits; ++i)
      text += static_cast<char>('0' + digit(random));
  });
}

// Numbers written by hand with one white space byte before each and, after many, bytes that
// end the value (a decimal part, white space, a unit), a quarter of the fields empty, and now
// and then a token whose lead is not one white space byte before a digit or '-'.
std::string spaced_tail_list(std::mt19937& random, std::size_t length) {
  static const char kSpaces[] = " \t\n\r";
  static const char* const kTails[] = {"", "", ".5", ".25", " ", "  ", "kg", "\x80"};
  static const char* const kOddities[] = {"5", "-5", "+5",   " +5",         "  5",           " -",
                                          " ", "x5", " - 5", " 1234567890", "\t0000000012.5"};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  return list_with_oddities(random, length, kOddities, 3, [&](std::string& text, int kind) {
    if (kind < 28)
      return;  // an empty field
    text += kSpaces[percent(random) % 4];
    if (percent(random) < 30)
      text += '-';
    for (int digits = 1 + kind % 8; digits > 0; --digits)
      text += static_cast<char>('0' + digit(random));
    text += kTails[percent(random) % 8];
  });
}

// Lists of numbers with no sign, so that most chunks and the ones before them hold no minus
// sign, each followed by one of `tails`; now and then a token of another shape, a signed one
// among them.
template <std::size_t kTailCount>
std::string unsigned_list(std::mt19937& random, std::size_t length,
                          const char* const (&tails)[kTailCount]) {
  static const char* const kOddities[] = {"-5",   "-12.5", "+7", " 5",         "",
                                          "x3.5", ".5",    "-",  "1234567890", "0000000012.5"};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  return list_with_oddities(random, length, kOddities, 2, [&](std::string& text, int kind) {
    const int digits = kind < 10 ? 7 + kind % 3 : 1 + kind % 6;
    for (int i = 0; i < digits; ++i)
      text += static_cast<char>('0' + digit(random));
    text += tails[static_cast<std::size_t>(percent(random)) % kTailCount];
  });
}

// Plain numbers with no sign.
std::string unsigned_plain_list(std::mt19937& random, std::size_t length) {
  static const char* const kNoTail[] = {""};
  return unsigned_list(random, length, kNoTail);
}

// Numbers with no sign whose value mostly ends before the comma ("123.45", "7kg", a high byte),
// as measurements are written.
std::string unsigned_tail_list(std::mt19937& random, std::size_t length) {
  static const char* const kTails[] = {".45", ".0", "kg", "\x80\xff", "", "."};
  return unsigned_list(random, length, kTails);
}

// Plain lists whose numbers come in stretches of short ones (one or two digits) and of long
// ones (three to eight, now and then nine or ten), half of them negative, so that runs of
// chunks of long numbers start and end among chunks of short ones; now and then a token of
// another shape or an empty field.
std::string plain_stretches_list(std::mt19937& random, std::size_t length) {
  static const char* const kOddities[] = {"", "-", "+5", " 7", "-0000012", "12.5"};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  bool long_numbers = false;
  return list_with_oddities(random, length, kOddities, 1, [&](std::string& text, int kind) {
    if (kind < 8)
      long_numbers = !long_numbers;
    if (percent(random) < 50)
      text += '-';
    const int digits = !long_numbers ? 1 + kind % 2 : kind < 15 ? 9 + kind % 2 : 3 + kind % 6;
    for (int i = 0; i < digits; ++i)
      text += static_cast<char>('0' + digit(random));
  });
}

// Stretches of long plain numbers, which a scanner may hand to another that takes them
// quicker, between stretches of numbers with bytes around them (decimals, white space, a
// '+', units, empty fields), each stretch a few chunks long or less, so that the text changes
// hands at every place of a chunk.
std::string long_numbers_between_others(std::mt19937& random, std::size_t length) {
  static const char* const kOthers[] = {"12.5", " 7", "+88", "3kg", "", " -41", "0.25"};
  std::uniform_int_distribution<int> stretch(1, 200);
  std::uniform_int_distribution<int> digits(5, 10);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> other(0, sizeof kOthers / sizeof kOthers[0] - 1);
  std::string text;
  bool long_numbers = true;
  while (text.size() < length) {
    const std::size_t end = text.size() + static_cast<std::size_t>(stretch(random));
    while (text.size() < end) {
      if (!long_numbers) {
        text += kOthers[other(random)];
      } else {
        if (percent(random) < 40)
          text += '-';
        for (int i = digits(random); i > 0; --i)
          text += static_cast<char>('0' + digit(random));
      }
      text += ',';
    }
    long_numbers = !long_numbers;
  }
  text.resize(length);
  return text + '\0';
}

// Ten-digit numbers at and around 2^31, each of which saturates or not by one digit, with a
// sign, a space or nothing before it.
std::string near_limit_list(std::mt19937& random, std::size_t length) {
  static const char* const kNumbers[] = {"2147483647", "2147483648", "2147483649", "2147483646",
                                         "2147483657", "2147483638", "2147484647", "2147383647",
                                         "1147483648", "3147483647", "2047483647", "2247483647",
                                         "9999999999", "1000000000", "0147483648", "2147483650"};
  static const char* const kLeads[] = {"", "", "-", "+", " "};
  std::uniform_int_distribution<std::size_t> number(0, sizeof kNumbers / sizeof kNumbers[0] - 1);
  std::uniform_int_distribution<std::size_t> lead(0, sizeof kLeads / sizeof kLeads[0] - 1);
  std::string text;
  while (text.size() < length) {
    text += kLeads[lead(random)];
    text += kNumbers[number(random)];
    text += ',';
  }
  text.resize(length);
  return text + '\0';
}

TEST(FastPath, MatchesPlainOnRandomTexts) {
  struct Kind {
    const char* name;
    std::string (*make)(std::mt19937&, std::size_t);
    std::size_t max_length;
    std::uint32_t max_capacity;
    std::size_t offsets;  // the text starts at every offset below this within an aligned buffer
    int rounds;
  };
  const Kind kinds[] = {
      {"any bytes", random_text, 96, 40, 16, 20000},
      {"signed numbers", signed_number_list, 200, 100, 16, 5000},
      {"short number lists", short_number_list, 1500, 700, 64, 3000},
      {"atoi shapes", atoi_shape_list, 600, 200, 64, 4000},
      {"spaced short lists", spaced_short_list, 1500, 700, 64, 3000},
      {"spaced number lists", spaced_number_list, 1500, 400, 64, 3000},
      {"spaced lists with tails", spaced_tail_list, 1500, 400, 64, 3000},
      {"unsigned plain lists", unsigned_plain_list, 1500, 400, 64, 3000},
      {"unsigned lists with tails", unsigned_tail_list, 1500, 400, 64, 3000},
      {"plain stretches of short and long numbers", plain_stretches_list, 1500, 400, 64, 3000},
      {"numbers near 2^31", near_limit_list, 800, 100, 64, 3000},
      {"long numbers between other shapes", long_numbers_between_others, 3000, 500, 64, 3000},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::size_t> length(0, kind.max_length);
    std::uniform_int_distribution<std::uint32_t> capacity(0, kind.max_capacity);
    for (int round = 0; round < kind.rounds; ++round) {
      const std::string text = kind.make(random, length(random));
      expect_same(text, static_cast<std::size_t>(round) % kind.offsets, capacity(random));
      if (HasFailure()) {
        ADD_FAILURE() << "round " << round;
        return;
      }
    }
  }
}

// Lists of enough values for the export to ask the CPU for byte-masked stores (256 Ki values
// or more), clean, spaced, and with longer numbers, empty fields and unusual bytes among them;
// the bytes before and after the text must stay as they are.
TEST(FastPath, LongListsMatchPlainWhicheverStores) {
  std::mt19937 random(20261224);
  const auto clean = [&random](std::size_t length) {
    std::uniform_int_distribution<int> value(-99, 99);
    std::string text;
    while (text.size() < length)
      text += std::to_string(value(random)) + ',';
    text.resize(length);
    return text + '\0';
  };
  const std::string texts[] = {clean(2000000), spaced_short_list(random, 2000000),
                               short_number_list(random, 2000000)};
  for (const std::string& text : texts) {
    const std::string framed = "7,8," + text + "9,";
    std::string plain = framed;
    std::vector<std::int32_t> slots(text.size());
    const std::uint32_t stored =
        korvane::scan_scalar(&plain[4], slots.data(), static_cast<std::uint32_t>(slots.size()));
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < stored; ++i)
      sum += static_cast<std::uint32_t>(slots[i]);
    for (const korvane::SumWay& way : korvane::every_sum_way()) {
      std::string fast = framed;
      EXPECT_EQ(korvane::sum_by(way, &fast[4], stored), sum) << way.name();
      EXPECT_TRUE(fast == plain) << way.name();
    }
    std::string exported = framed;
    ASSERT_GE(stored, 256u * 1024u) << "too few values for the export to ask";
    const auto count = static_cast<std::int32_t>(stored);
    EXPECT_EQ(GetImdbAtlag(&exported[4], count), static_cast<std::int32_t>(sum) / count);
    EXPECT_TRUE(exported == plain);
  }
}

// Tokens longer than two chunks: where a chunk and the one before hold only digits, a token
// ending there may still start further back with any bytes (a point, a sign, white space, a
// letter), and runs of digits too long to convert in registers saturate or, after leading
// zeros, are the value of their last digits.
TEST(FastPath, TokensLongerThanTwoChunks) {
  for (const char* head : {"8.9", "x", " +", "\t-", "-", "+0", "-0000000000"}) {
    for (const std::size_t run :
         {std::size_t{17}, std::size_t{60}, std::size_t{64}, std::size_t{65}, std::size_t{100},
          std::size_t{130}, std::size_t{200}}) {
      for (const char digit : {'9', '0'}) {
        for (const char* tail : {"", ",5", "1,12,-3", "7.5,8"}) {
          const std::string text =
              "1,2," + std::string(head) + std::string(run, digit) + tail + '\0';
          for (std::size_t offset = 0; offset < 64; offset += 7)
            expect_same(text, offset, 50);
          if (HasFailure()) {
            ADD_FAILURE() << "\"" << head << "\" then " << run << " of '" << digit << "'";
            return;
          }
        }
      }
    }
  }
}

// A text of at least 400 bytes that repeats `items`.
std::string repeated_list(std::initializer_list<const char*> items) {
  std::string list;
  while (list.size() < 400) {
    for (const char* item : items)
      list += item;
  }
  return list + '\0';
}

// A list of one shape with one token of another placed at every byte of its first 256, and the
// list going on after it as it was or as another: each oddity meets every chunk boundary, where
// the state carried from one chunk to the next decides which road a chunk may take, those of the
// text's first chunks too, where the runs start.
struct OddTokenCase {
  const char* what;
  std::string list;
  std::vector<const char*> oddities;
  std::vector<std::string> rests;  // what follows the oddity, from the same place on
};

std::vector<OddTokenCase> odd_token_cases() {
  const std::string unsigned_list = repeated_list({"5,", "12,", "7,", "42,", "9,"});
  const std::string spaced = repeated_list({"5 ,", "12,", " -3 ,", "7,", "42 ,", "-8,", " 9,"});
  const std::string short_plain = repeated_list({"5,", "12,", "-3,", "7,", "42,", "-8,", "9,"});
  const std::string written =
      repeated_list({" 7.5,", "+12 ,", "\t-3kg,", "  +45,", ",", "-6,", "128.25,"});
  const std::string long_plain = repeated_list({"51234,", "-1234567,", "300,", "-42,"});
  return {
      // The ring of a list with no minus sign is filled without working out signs: the chunk
      // with the list's first sign is filled again with signs, from the chunk before.
      {"a first minus sign in a list with none",
       unsigned_list,
       {"-3,", "-12,", "-,", "7-1,"},
       {unsigned_list}},
      // Short numbers with white space before and after some: a number after white space that
      // follows another, a sign after it, a letter.
      {"a token that only looks like the spaced list's",
       spaced,
       {"12 5,", "5  6,", "7 -1,", "5 x,", "3-4,", "- 5,", "  ,", "5 \t,", "12 ", "3 \t"},
       {spaced, short_plain}},
      // Tokens with white space, a sign or both before their digits and bytes after them: a sign
      // with no digit after it (at a chunk's end too), white space alone, a stray byte first,
      // numbers of eight bytes and more, a long run of white space (across a chunk's end too).
      {"a token of another shape among numbers with leads and tails",
       written,
       {"+.5,", "- 5,", "+,", "-", " ,", "x5,", "12345678 ,", "-12345678,", "+1234567.5,",
        "123456789,", " +-5,", "             7,", "+\t5,"},
       {written, short_plain, long_plain}},
  };
}

TEST(FastPath, OddTokensAtEveryPlaceOfTheFirstChunks) {
  for (const OddTokenCase& row : odd_token_cases()) {
    for (const char* oddity : row.oddities) {
      for (std::size_t place = 0; place < 256; ++place) {
        for (const std::string& rest : row.rests) {
          expect_same(row.list.substr(0, place) + oddity + rest.substr(place), 0, 1000);
          if (HasFailure()) {
            ADD_FAILURE() << row.what << ": \"" << oddity << "\" at " << place;
            return;
          }
        }
      }
    }
  }
}

// Calls for few values whose plain text runs past 64 bytes, with empty fields (which are no
// values) or none, at every capacity around their count of values, at every offset in a block,
// and near a page's end (where such a text is read from its aligned block) and at its start,
// with and without a comma first: a sum must count only the tokens, so that a call for exactly
// as many values as there are still takes the last.
TEST(FastPath, PlainCallsForFewValuesCountOnlyTheirTokens) {
  korvane_test::GuardedPages page;
  ASSERT_TRUE(page.ok());
  std::mt19937 random(11);
  std::uniform_int_distribution<int> value(-9999999, 9999999);
  for (int empties = 0; empties <= 3; ++empties) {
    for (const char* lead : {"", ","}) {
      std::string text = lead;
      int values = 0;
      for (int i = 0; i < 20; ++i) {
        text += std::to_string(value(random)) + ',';
        ++values;
        if (i % 7 < empties)
          text += ',';  // an empty field
      }
      text += "42";
      ++values;
      text += '\0';
      for (int capacity = values - 3; capacity <= values + 2; ++capacity) {
        const auto count = static_cast<std::uint32_t>(capacity);
        for (std::size_t offset = 0; offset < 64; ++offset)
          expect_same(text, offset, count);
        for (std::size_t gap = 0; gap <= 24; ++gap) {
          char* where = gap < 24 ? page.end() - text.size() - gap : page.begin();
          std::memcpy(where, text.data(), text.size());
          std::string plain = text;
          std::vector<std::int32_t> slots(count);
          std::uint32_t sum = 0;
          for (std::uint32_t i = korvane::scan_scalar(&plain[0], slots.data(), count); i > 0; --i)
            sum += static_cast<std::uint32_t>(slots[i - 1]);
          for (const korvane::SumWay& way : korvane::every_sum_way()) {
            std::memcpy(where, text.data(), text.size());
            EXPECT_EQ(korvane::sum_by(way, where, count), sum)
                << "at a page's edge, " << way.name();
          }
        }
        if (HasFailure()) {
          ADD_FAILURE() << "\"" << text.c_str() << "\" capacity " << capacity;
          return;
        }
      }
    }
  }
}

// parse_token against the C library's own conversion, clamped to 32 bits.
// atoi's byte classes, tested byte by byte and block by block, agree with each other and with
// the C library's "C" locale on every byte value, wherever the byte lies in a block.
TEST(ByteClasses, ScalarAndBlockFormsAgreeOnEveryByte) {
  alignas(16) unsigned char bytes[256];
  for (unsigned value = 0; value < 256; ++value)
    bytes[value] = static_cast<unsigned char>(value * 7 + 3);  // every value, at every lane
  for (unsigned block = 0; block < 256; block += 16) {
    const __m128i loaded = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + block));
    alignas(16) unsigned char spaces[16];
    alignas(16) unsigned char digits[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(spaces), korvane::space_bytes(loaded));
    _mm_store_si128(reinterpret_cast<__m128i*>(digits),
                    korvane::digit_bytes(_mm_sub_epi8(loaded, _mm_set1_epi8('0'))));
    for (unsigned lane = 0; lane < 16; ++lane) {
      const unsigned char byte = bytes[block + lane];
      const char c = static_cast<char>(byte);
      const bool c_space = byte < 0x80 && std::isspace(byte) != 0;  // "C": no high byte is
      const bool c_digit = byte < 0x80 && std::isdigit(byte) != 0;
      EXPECT_EQ(korvane::is_space(c), c_space) << "byte " << unsigned{byte};
      EXPECT_EQ(korvane::is_digit(c), c_digit) << "byte " << unsigned{byte};
      EXPECT_EQ(spaces[lane] == 0xFF, c_space) << "byte " << unsigned{byte};
      EXPECT_EQ(digits[lane] == 0xFF, c_digit) << "byte " << unsigned{byte};
      EXPECT_TRUE(spaces[lane] == 0 || spaces[lane] == 0xFF);
      EXPECT_TRUE(digits[lane] == 0 || digits[lane] == 0xFF);
    }
  }
}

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

// Every text length up to 64 bytes, and longer lists that reach the quicker roads, ending right
// before an inaccessible page and starting right after one: the scan reads past the NUL only
// where it cannot fault; and ending eight bytes before the page's end, where plain tokens may
// be read eight bytes on. Before a text near the page's end lie numbers and commas, which a
// scan that reads the text from its aligned block must not take for the text's own.
// A text whose tokens end at its NUL, or that holds no token, has nothing to split: every way
// reads it in a read-only page, at its start and at its end, and writes nothing.
TEST(PageBoundary, TextsWithNothingToSplitInReadOnlyPages) {
  korvane_test::GuardedPages page;
  ASSERT_TRUE(page.ok());
  const std::string long_token = std::string(3000, '0') + "1234567";
  const std::string texts[] = {"",
                               "42",
                               " -7",
                               ",,,5",
                               ",,",
                               "2147483648",
                               "-1234567890",
                               "123456789012345",
                               long_token,
                               std::string(200, ' ') + "+3.5kg"};
  for (const std::string& text : texts) {
    std::string plain = text + '\0';
    std::int32_t slot = 0;
    std::uint32_t sum = 0;
    if (korvane::scan_scalar(&plain[0], &slot, 1) == 1)
      sum = static_cast<std::uint32_t>(slot);
    for (const bool at_end : {false, true}) {
      ASSERT_TRUE(page.set_writable(true));
      char* where = at_end ? page.end() - text.size() - 1 : page.begin();
      std::memcpy(where, text.c_str(), text.size() + 1);
      ASSERT_TRUE(page.set_writable(false));
      for (const korvane::SumWay& way : korvane::every_sum_way()) {
        EXPECT_EQ(korvane::sum_by(way, where, 1), sum)
            << "\"" << text.substr(0, 20) << "\" " << way.name() << (at_end ? ", at the end" : "");
        // Calls for more values than the text holds take the roads of longer texts.
        EXPECT_EQ(korvane::sum_by(way, where, 100), sum) << way.name();
      }
    }
  }
  ASSERT_TRUE(page.set_writable(true));
}

TEST(PageBoundary, NoReadOutsideTheTextsPages) {
  constexpr std::size_t kAfterAGuard = ~std::size_t{0};  // the text starts right after a guard
  korvane_test::GuardedPages page;
  ASSERT_TRUE(page.ok());
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 13);
  std::vector<std::string> texts;
  for (std::size_t length = 0; length <= 64; ++length) {
    for (int variant = 0; variant < 8; ++variant) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) {
        const int b = byte(random);
        text += b < 10 ? static_cast<char>('0' + b) : b < 12 ? ',' : b == 12 ? '-' : ' ';
      }
      texts.push_back(text + '\0');
    }
  }
  for (std::size_t length = 100; length < 1200; length += 37) {
    std::string text = short_number_list(random, length);
    texts.push_back(text.substr(0, text.find('\0') + 1));
    texts.push_back(atoi_shape_list(random, length / 4));
    texts.push_back(spaced_short_list(random, length));
    texts.push_back(spaced_number_list(random, length));
  }
  // Clean lists, short numbers or long, whose last number has each length from 1 to 9 digits.
  for (const char* item : {"7,", "-42,", "1234567,", "-765432,"}) {
    std::string list;
    while (list.size() < 300)
      list += item;
    for (std::size_t digits = 1; digits <= 9; ++digits) {
      texts.push_back(list + std::string("-987654321").substr(0, 1 + digits) + '\0');
      texts.push_back(list + std::string("123456789").substr(0, digits) + '\0');
    }
  }
  // Lists written with ", " whose last tokens, short and ending at commas, end a few bytes
  // before the NUL.
  for (const char* item : {", 1234567", ", -7"}) {
    std::string list = "1";
    while (list.size() < 300)
      list += item;
    for (const char* tail : {", 5,", ", 12, 3,", ", -5, 6,", ", 5, 6", ", 1, 2, 3,,"})
      texts.push_back(list + tail + '\0');
  }
  for (const std::string& text : texts) {
    for (const std::size_t gap_to_end : {std::size_t{0}, std::size_t{8}, kAfterAGuard}) {
      char* where =
          gap_to_end == kAfterAGuard ? page.begin() : page.end() - gap_to_end - text.size();
      if (gap_to_end != kAfterAGuard) {
        for (char* before = where - 64; before < where; ++before)
          *before = (where - before) % 2 == 0 ? '7' : ',';
      }
      std::memcpy(where, text.data(), text.size());
      std::string plain_copy = text;
      const ScanResult expected = run(korvane::scan_scalar, &plain_copy[0], plain_copy.size(), 700);
      const ScanResult actual = run(korvane::scan_fast, where, text.size(), 700);
      EXPECT_EQ(actual.slots, expected.slots) << "length " << text.size() - 1;
      EXPECT_EQ(actual.buffer, expected.buffer) << "length " << text.size() - 1;
      // A call for few values reads a text of up to a few hundred bytes whole before it
      // converts any of it.
      std::memcpy(where, text.data(), text.size());
      const ScanResult few = run(korvane::scan_fast, where, text.size(), 20);
      std::vector<std::int32_t> first_values(
          expected.slots.begin(),
          expected.slots.begin() +
              std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(expected.slots.size()), 20));
      EXPECT_EQ(few.slots, first_values) << "length " << text.size() - 1;
      EXPECT_EQ(few.buffer, expected.buffer) << "length " << text.size() - 1;
      // A call for one value reads a text of one number byte by byte, nine bytes at most.
      std::memcpy(where, text.data(), text.size());
      const ScanResult one = run(korvane::scan_fast, where, text.size(), 1);
      EXPECT_EQ(one.slots, std::vector<std::int32_t>(
                               expected.slots.begin(),
                               expected.slots.begin() +
                                   std::min<std::ptrdiff_t>(
                                       static_cast<std::ptrdiff_t>(expected.slots.size()), 1)))
          << "length " << text.size() - 1;
      EXPECT_EQ(one.buffer, expected.buffer) << "length " << text.size() - 1;
      std::memcpy(where, text.data(), text.size());
      GetImdbAtlag(where, static_cast<std::int32_t>(text.size() / 2 + 1));
      EXPECT_EQ(std::string(where, text.size()), expected.buffer);
      for (const korvane::SumWay& way : korvane::every_sum_way()) {
        std::memcpy(where, text.data(), text.size());
        korvane::sum_by(way, where, 700);
        EXPECT_EQ(std::string(where, text.size()), expected.buffer) << way.name();
      }
    }
  }
}

}  // namespace
