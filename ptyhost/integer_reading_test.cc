// Integer reading of "cols" and "rows": every JSON kind, fractions, signs,
// leading digits of strings, and values past the 64-bit range.
#include "integer_reading.h"

#include <gtest/gtest.h>

#include <limits>

namespace ptyhost {
namespace {

// Checks ReadInteger through parsed JSON text, so each literal arrives as the kind that the parser
// gives it, and LeadingInteger directly at the edges of the 64-bit range.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The parser stores non-negative whole numbers as unsigned, so 9223372036854775807 and
// 9223372036854775808 test both sides of that clamp, while 1e2 is a float despite its whole value.
TEST(ReadInteger, EveryKindOfValue) {
  const struct {
    const char* json;
    int64_t expected;
  } cases[] = {
      {R"({"n": 80})", 80},
      {R"({"n": -3})", -3},
      {R"({"n": 0})", 0},
      {R"({"n": 80.9})", 80},
      {R"({"n": -80.9})", -80},
      {R"({"n": 1e2})", 100},
      {R"({"n": -0.5})", 0},
      {R"({"n": 9223372036854775807})", kMax},
      {R"({"n": 9223372036854775808})", kMax},
      {R"({"n": 18446744073709551615})", kMax},
      {R"({"n": 1e300})", kMax},
      {R"({"n": -9223372036854775808})", kMin},
      {R"({"n": -1e300})", kMin},
      {R"({"n": "120"})", 120},
      {R"({"n": "  42x"})", 42},
      {R"({"n": "\t\n+7"})", 7},
      {R"({"n": "-5"})", -5},
      {R"({"n": "80.9"})", 80},
      {R"({"n": "x80"})", 0},
      {R"({"n": ""})", 0},
      {R"({"n": "-"})", 0},
      {R"({"n": "99999999999999999999"})", kMax},
      {R"({"n": "-99999999999999999999"})", kMin},
      {R"({"n": true})", 1},
      {R"({"n": false})", 0},
      {R"({"n": null})", 0},
      {R"({"n": [100]})", 0},
      {R"({"n": {"v": 100}})", 0},
      {R"({"other": 100})", 0},
  };
  for (const auto& c : cases) {
    // With exceptions off, a malformed literal yields a discarded value, which the assertion
    // reports along with its text.
    const nlohmann::json message =
        nlohmann::json::parse(c.json, nullptr, false);
    ASSERT_FALSE(message.is_discarded()) << c.json;
    EXPECT_EQ(ReadInteger(message, "n"), c.expected) << c.json;
  }
}

// 9223372036854775808 passes the loop and is clamped on return, whereas -9223372036854775809
// saturates inside the loop at its last digit. Leading zeros leave the accumulator at 0, so length
// alone never saturates. Only one sign is consumed, so "+-1" has no digits to read.
TEST(LeadingInteger, RangeLimitsExactly) {
  EXPECT_EQ(LeadingInteger("9223372036854775807"), kMax);
  EXPECT_EQ(LeadingInteger("9223372036854775808"), kMax);
  EXPECT_EQ(LeadingInteger("-9223372036854775808"), kMin);
  EXPECT_EQ(LeadingInteger("-9223372036854775809"), kMin);
  EXPECT_EQ(LeadingInteger("00000000000000000000000042"), 42);
  EXPECT_EQ(LeadingInteger("+-1"), 0);
}

}  // namespace
}  // namespace ptyhost
