// Property-list values from their bytes: XML text, integers, reals and dates,
// binary integers and UTF-16, each read to the value Foundation reads or
// refused, never clamped or mended.
#include "platform/property_list_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace appwarden::platform {
namespace {

using Value = std::optional<PropertyValue>;

// A variant equals another only when both hold the same alternative, so these helpers fix the type
// as well as the number: a case that expects Signed(5) also fails when the reader yields an
// unsigned 5.
Value Signed(std::int64_t value) { return PropertyValue(value); }
Value Unsigned(std::uint64_t value) { return PropertyValue(value); }
Value Real(double value) { return PropertyValue(value); }

// The content goes in undecoded, which is why "&#49;" is refused although it would spell 1. The
// rows around 2^63 pin the change of type: 9223372036854775807 is the last signed value, and one
// more is the first unsigned one.
TEST(PropertyListValuesTest, XmlIntegers) {
  const struct {
    std::string content;
    Value value;
  } cases[] = {
      {"42", Signed(42)},
      {"010", Signed(10)},  // a leading zero is not octal
      {"-0", Signed(0)},
      {"000", Signed(0)},
      {"0x1F", Signed(31)},
      {"-0x10", Signed(-16)},
      {"0x00ff", Signed(255)},
      {" \t\n+7", Signed(7)},
      {"- 7", Signed(-7)},
      {"\xE2\x80\x83"
       "5",
       Signed(5)},  // U+2003 before the digits
      {"9223372036854775807", Signed(INT64_MAX)},
      {"9223372036854775808", Unsigned(std::uint64_t{1} << 63)},
      {"18446744073709551615", Unsigned(UINT64_MAX)},
      {"0xFFFFFFFFFFFFFFFF", Unsigned(UINT64_MAX)},
      {"-9223372036854775808", Signed(INT64_MIN)},
      {"18446744073709551616", std::nullopt},  // 2^64
      {"-9223372036854775809", std::nullopt},  // -2^63-1
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"12 ", std::nullopt},
      {"1a", std::nullopt},
      {"1.5", std::nullopt},
      {"00x5", std::nullopt},
      {"&#49;", std::nullopt},
      {"<!-- -->1", std::nullopt},
      {"\xC2\xA0"
       "1",
       std::nullopt},  // U+00A0 is no white space here
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(XmlInteger(entry.content), entry.value) << entry.content;
  }
}

// Doubles are compared exactly here, with no tolerance: "+1E-2" must give the very double that the
// literal 0.01 gives.
TEST(PropertyListValuesTest, XmlReals) {
  const struct {
    std::string text;
    // std::nullopt stands for a refused text, while NotCarried() is an optional that does hold a
    // value, std::monostate. The two compare unequal, so "1e999" (a number, but too large) and
    // "1e" (no number) cannot be mixed up.
    Value value;
  } cases[] = {
      {"2.5", Real(2.5)},          {"-1e3", Real(-1000)},
      {".5", Real(0.5)},           {"5.", Real(5)},
      {"+1E-2", Real(0.01)},       {" \n3", Real(3)},
      {"1e999", NotCarried()},     {"NaN", NotCarried()},
      {"-Infinity", NotCarried()}, {"+inf", NotCarried()},
      {"", std::nullopt},          {".", std::nullopt},
      {"1e", std::nullopt},        {"3 ", std::nullopt},
      {"0x1p3", std::nullopt},     {"-nan", std::nullopt},
      {"1,5", std::nullopt},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(XmlReal(entry.text), entry.value) << entry.text;
  }
}

TEST(PropertyListValuesTest, XmlDates) {
  EXPECT_TRUE(IsXmlDate("2020-01-02T03:04:05Z"));
  EXPECT_TRUE(IsXmlDate("-44-03-15T12:00:00Z"));
  // Each of these breaks the form in one way: no text, a month of one digit, no final Z, a space
  // in place of the T, and a trailing space.
  for (const char* date : {"", "2020-1-02T03:04:05Z", "2020-01-02T03:04:05",
                           "2020-01-02 03:04:05Z", "2020-01-02T03:04:05Z "}) {
    EXPECT_FALSE(IsXmlDate(date)) << date;
  }
}

TEST(PropertyListValuesTest, XmlText) {
  const struct {
    std::string content;
    // An empty text and a refusal are different results: "" reads as "". The expected text that
    // starts with a NUL is built with its length, 6 bytes, since a string made from the bare
    // literal would end at that NUL and be empty.
    std::optional<std::string> text;
  } cases[] = {
      {"plain", "plain"},
      {"a &amp; b &lt;&gt;&apos;&quot;", "a & b <>'\""},
      {"&#65;&#x263A;&#x1F600;", "A\xE2\x98\xBA\xF0\x9F\x98\x80"},
      {"x<![CDATA[<&>]]>y", "x<&>y"},
      {"line\r\nend", "line\r\nend"},  // kept as written
      {"", ""},
      {"a<!-- c -->b", std::nullopt},
      {"a<?pi?>b", std::nullopt},
      {"a<b/>c", std::nullopt},
      {"&unknown;", std::nullopt},
      {"&am", std::nullopt},
      {"&#xD800;", std::nullopt},
      // Foundation converts any code point that UTF-8 can carry, NUL and the
      // controls that XML forbids included, and keeps raw controls.
      {"&#0;&#x1;&#xFFFE;\x01", std::string("\0\x01\xEF\xBF\xBE\x01", 6)},
      {"&#x110000;", std::nullopt},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(XmlText(entry.content), entry.text) << entry.content;
  }
}

// The rule every layer applies to an integer given as the two halves of its
// 128-bit two's complement.
TEST(PropertyListValuesTest, IntegerRule) {
  // The number meant is high * 2^64 + low, with `low` unsigned. So {-1, 2^63} is -2^64 + 2^63 =
  // -2^63, the smallest integer accepted, and {-1, INT64_MAX} is one less and refused.
  const struct {
    std::int64_t high;
    std::uint64_t low;
    Value value;
  } cases[] = {
      {0, 0, Signed(0)},
      {0, INT64_MAX, Signed(INT64_MAX)},
      {0, std::uint64_t{1} << 63, Unsigned(std::uint64_t{1} << 63)},
      {0, UINT64_MAX, Unsigned(UINT64_MAX)},
      {-1, UINT64_MAX, Signed(-1)},
      {-1, std::uint64_t{1} << 63, Signed(INT64_MIN)},
      {-1, INT64_MAX, std::nullopt},  // -2^63 - 1
      {1, 5, std::nullopt},           // 2^64 + 5
      {-2, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntegerValue(c.high, c.low), c.value) << c.high << " " << c.low;
  }
}

TEST(PropertyListValuesTest, BinaryIntegers) {
  // Takes ints because 0xFF in a braced list of char would be a narrowing error where char is
  // signed.
  const auto bytes = [](std::initializer_list<int> values) {
    std::string text;
    for (const int value : values) text += static_cast<char>(value);
    return text;
  };
  // Eight bytes of one value serve both as a whole 8-byte integer and as either half of a 16-byte
  // one, where a high half of FF bytes makes the number negative.
  const std::string ff8(8, '\xFF');
  const std::string zero8(8, '\0');
  // Signed in the expected values names the type of the result, not how the bytes are read: FF FF
  // is read as unsigned, 65535, and is held as std::int64_t because it is below 2^63.
  const struct {
    std::string big_endian;
    Value value;
  } cases[] = {
      {bytes({0x7F}), Signed(127)},
      {bytes({0xFF, 0xFF}), Signed(65535)},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF}), Signed(4294967295)},  // unsigned
      {ff8, Signed(-1)},                                      // signed
      {zero8 + ff8, Unsigned(UINT64_MAX)},
      {zero8 + bytes({0x80, 0, 0, 0, 0, 0, 0, 0}),
       Unsigned(std::uint64_t{1} << 63)},
      {zero8 + bytes({0, 0, 0, 0, 0, 0, 0, 5}), Signed(5)},
      // Foundation keeps the low 64 bits of 16 bytes: -1 would read 2^64-1,
      // -2^63 would read 2^63, 2^64 + 5 would read 5.
      {ff8 + ff8, std::nullopt},
      {ff8 + bytes({0x80, 0, 0, 0, 0, 0, 0, 0}), std::nullopt},
      {bytes({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5}), std::nullopt},
      // -2^63 - 1.
      {ff8 + bytes({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       std::nullopt},
      {bytes({1, 2, 3}), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(BinaryInteger(entry.big_endian), entry.value)
        << testing::PrintToString(entry.big_endian);
  }
}

TEST(PropertyListValuesTest, Utf16) {
  // Writes each unit high byte first, so 0x263A becomes 26 3A. The result has an even length, so
  // the case of half a unit has to be built without this helper.
  const auto units = [](std::initializer_list<std::uint16_t> values) {
    std::string text;
    for (const std::uint16_t unit : values) {
      text += static_cast<char>(unit >> 8);
      text += static_cast<char>(unit & 0xFF);
    }
    return text;
  };
  // The pair D83D DE00 stands for 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes
  // in UTF-8. The refused rows leave a surrogate alone before a letter, at the end, or before
  // another high one.
  const struct {
    std::string big_endian;
    std::optional<std::string> text;
  } cases[] = {
      {units({'a', 0x00E9, 0x263A}), "a\xC3\xA9\xE2\x98\xBA"},
      {units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {units({'a', 0, 'b'}), std::string("a\0b", 3)},  // NUL kept
      {units({}), ""},
      {units({'a', 0xD800, 'b'}), std::nullopt},
      {units({'a', 0xDC00}), std::nullopt},
      {units({'a', 0xD800}), std::nullopt},
      {units({0xD800, 0xD800}), std::nullopt},
      {std::string(1, '\0'), std::nullopt},  // half a unit
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(Utf8OfUtf16(entry.big_endian), entry.text)
        << testing::PrintToString(entry.big_endian);
    // The check that builds no text must agree with the conversion on every row, refusals
    // included.
    EXPECT_EQ(IsUtf16Text(entry.big_endian), entry.text.has_value());
  }
}

}  // namespace
}  // namespace appwarden::platform
