/*
 * Pins the bytes that WriteJson produces, since readers and digests depend on them. Tables pair a
 * document or a double with its exact text, and a separate test compares the two key orders on one
 * document. The last test checks values instead of text, by parsing the output with the JSON
 * library.
 */
#include "json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace appwarden {
namespace {

struct WriteCase {
  const char* description;
  Document document;
  std::string expected;
};

TEST(WriteJsonTest, WritesExactBytes) {
  // The control-character string is given its length, 3, because its last character is a NUL, at
  // which a plain literal would end.
  const WriteCase cases[] = {
      {"solidus escaped", Document{{"a/b", "/x/y"}}, R"({"a\/b":"\/x\/y"})"},
      {"named escapes", "\"\\\b\f\n\r\t", R"("\"\\\b\f\n\r\t")"},
      {"other control characters", std::string("\x01\x1f\x00", 3),
       R"("\u0001\u001f\u0000")"},
      {"DEL and non-ASCII as bytes", "\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\"\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"integers",
       Document::array({0, -5, std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::uint64_t>::max()}),
       "[0,-5,-9223372036854775808,18446744073709551615]"},
      {"shortest round-trip doubles",
       Document::array(
           {1.5, 0.1, 1700000000.123456789, 5.0, -0.0, 1e300, 2.5e-8}),
       "[1.5,0.1,1700000000.1234567,5,-0,1e+300,2.5e-08]"},
      {"non-finite double", std::numeric_limits<double>::quiet_NaN(), "null"},
      {"literals and nesting",
       Document{{"t", true},
                {"f", false},
                {"n", nullptr},
                {"e", Document::array()},
                {"o", Document::object()}},
       R"({"t":true,"f":false,"n":null,"e":[],"o":{}})"},
      {"members in the order built",
       Document{{"b", 1}, {"a", Document{{"d", 1}, {"c", 2}}}},
       R"({"b":1,"a":{"d":1,"c":2}})"},
  };
  for (const WriteCase& c : cases) {
    EXPECT_EQ(WriteJson(c.document), c.expected) << c.description;
  }
}

TEST(WriteJsonTest, SortsKeysAtEveryLevelOnlyWhenAsked) {
  const Document document{
      {"b", 1}, {"a", Document::array({Document{{"d", 1}, {"c", 2}}})}};
  EXPECT_EQ(WriteJson(document, KeyOrder::kSorted),
            R"({"a":[{"c":2,"d":1}],"b":1})");
  // Sorting orders pointers to the members, so the document itself keeps its order after the
  // sorted write.
  EXPECT_EQ(WriteJson(document), R"({"b":1,"a":[{"d":1,"c":2}]})");
}

TEST(WriteJsonTest, DoublesInTheShortestFormOfEveryCLibrary) {
  // The text that std::to_chars gives on Linux, where the fuzzer compares the
  // two on any bit pattern.
  const struct {
    double value;
    // A tie in length goes to fixed notation: 10000 takes five characters either way, while 100000
    // would take six against the five of "1e+05". For 5e-324 the 17-digit text begins 4.94, so one
    // digit rounds up to 5, which reads back.
    const char* text;
  } cases[] = {
      // Fixed notation while it is not longer than scientific notation.
      {100000.0, "1e+05"},
      {10000.0, "10000"},
      {123456.0, "123456"},
      {1e-4, "1e-04"},
      {1e-3, "0.001"},
      {0.000123, "0.000123"},
      {1.5e-5, "1.5e-05"},
      // A whole number in fixed notation is written exactly.
      {1.2345678901234568e20, "123456789012345683968"},
      {1e21, "1e+21"},
      // The nearest decimal of 16 digits misses below this power of two; the
      // next one up reads back.
      {0x1p-791, "7.678447687145631e-239"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-2.5, "-2.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WriteJson(c.value), c.text) << c.text;
  }
}

TEST(WriteJsonTest, DoublesReadBackAsTheSameValue) {
  for (double value :
       {0.1 + 0.2, 1734355200.000000001, 1e-310, 123456789.987654321}) {
    const std::string text = WriteJson(value);
    // The comparison is exact, with no tolerance. 1734355200.000000001 is stored as 1734355200, so
    // its text has no point and parses as an integer before get<double> converts it.
    EXPECT_EQ(nlohmann::json::parse(text).get<double>(), value) << text;
  }
}

}  // namespace
}  // namespace appwarden
