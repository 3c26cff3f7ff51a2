/*
 * Checks how ParseRequestDocument turns JSON text into plain values: which texts it rejects
 * outright, and what each member becomes when its type or range is unsuitable. The tests go
 * through that public function alone, so the JSON library's own number handling is covered along
 * with the reading rules. Most rules are held in tables of input and expected value, with the
 * input printed on failure; Parse and ReadRecord wrap the steps that the tests share.
 */
#include "request_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace appwarden {
namespace {

// A rejected text is recorded as a failure and an empty document is returned, so the calling test
// carries on without reading an empty optional.
RequestDocument Parse(std::string_view text) {
  std::optional<RequestDocument> document = ParseRequestDocument(text);
  EXPECT_TRUE(document.has_value()) << text;
  return document.value_or(RequestDocument{});
}

// `record` read as the one element of "processes".
ListedProcess ReadRecord(std::string_view record) {
  // A record such as {"pid":1} becomes {"processes":[{"pid":1}]}. The record is pasted in as text,
  // which keeps number spellings such as 1.5e2 and repeated members exactly as the case wrote
  // them.
  const RequestDocument document =
      Parse(R"({"processes":[)" + std::string(record) + "]}");
  EXPECT_EQ(document.processes.size(), 1u) << record;
  return document.processes.empty() ? ListedProcess{} : document.processes[0];
}

// One bad value rejects the whole text, even in a member that is never read: 1e400 does not fit a
// double, so the parser fails. The byte cases are a two-byte UTF-8 sequence cut short and an
// overlong form of the slash.
TEST(ParseRequestDocumentTest, AcceptsOnlyStrictUtf8JsonObjects) {
  EXPECT_TRUE(ParseRequestDocument("{}"));
  EXPECT_TRUE(ParseRequestDocument(" {\"target\":\"\\u00e9\"} "));
  for (std::string_view text :
       {"", "[]", "1", "\"x\"", "null", "{", "{}{}", "{'a':1}", "{\"a\":1,}",
        "{\"a\":\"\xc3\"}", "{\"a\":\"\xc0\xaf\"}", "{\"a\":NaN}",
        "{\"a\":1e400}", "// x\n{}"}) {
    EXPECT_FALSE(ParseRequestDocument(text)) << text;
  }
}

// A member of the wrong type, a null and an absent member all give the same result, and none of
// them makes the document fail.
TEST(RequestDocumentTest, StringMembersAreStringsOrNothing) {
  const RequestDocument document =
      Parse(R"({"target":"codex-app","identity":5,"bundlePath":null})");
  EXPECT_EQ(document.target, "codex-app");
  EXPECT_EQ(document.identity, std::nullopt);
  EXPECT_EQ(document.bundle_path, std::nullopt);
  EXPECT_EQ(document.bundle_identifier, std::nullopt);
}

// An object is not taken as a list of one, even when it looks like a record.
TEST(RequestDocumentTest, ProcessesOtherThanAnArrayAreAnEmptyList) {
  for (std::string_view text :
       {R"({})", R"({"processes":"x"})", R"({"processes":5})",
        R"({"processes":{"pid":1}})", R"({"processes":null})"}) {
    EXPECT_TRUE(Parse(text).processes.empty()) << text;
  }
  // Unusable elements keep their places in the list; they have neither a pid nor a launch time.
  EXPECT_EQ(Parse(R"({"processes":[1,{},null]})").processes.size(), 3u);
}

// The parser stores whole numbers as unsigned or signed integers and anything with a fraction or
// exponent as a double, so the table has cases for each of the three. The fraction goes before the
// range check: 2147483647.9 becomes 2147483647 and passes, while 0.9 becomes 0 and is refused.
TEST(ListedProcessTest, PidIsAPositive32BitIntegerAfterDroppingTheFraction) {
  const struct {
    const char* record;
    std::optional<std::int32_t> pid;
  } cases[] = {
      {R"({"pid":123})", 123},
      {R"({"pid":123.9})", 123},
      {R"({"pid":1})", 1},
      {R"({"pid":1.5e2})", 150},
      {R"({"pid":2147483647})", 2147483647},
      {R"({"pid":2147483647.9})", 2147483647},
      {R"({"pid":2147483648})", std::nullopt},
      {R"({"pid":4294967419})",
       std::nullopt},  // 2^32 + 123: must not wrap to 123
      {R"({"pid":18446744073709551615})", std::nullopt},
      {R"({"pid":1e300})", std::nullopt},
      {R"({"pid":0})", std::nullopt},
      {R"({"pid":0.9})", std::nullopt},
      {R"({"pid":-5})", std::nullopt},
      {R"({"pid":-0.5})", std::nullopt},
      {R"({"pid":null})", std::nullopt},
      {R"({"pid":"123"})", std::nullopt},
      {R"({"pid":true})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(123)", std::nullopt},
      {R"([123])", std::nullopt},
      // A member given twice counts with its last value.
      {R"({"pid":1,"pid":123})", 123},
      {R"({"pid":123,"pid":"123"})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadRecord(c.record).pid, c.pid) << c.record;
  }
}

TEST(ListedProcessTest, LaunchedAtComparesByValueWithoutRounding) {
  constexpr std::int64_t kLive = 1734355200123;
  const struct {
    const char* record;
    bool equal;
  } cases[] = {
      {R"({"launchedAt":1734355200123})", true},
      {R"({"launchedAt":1734355200123.0})", true},
      {R"({"launchedAt":1.734355200123e12})", true},
      {R"({"launchedAt":1734355200124})", false},
      {R"({"launchedAt":1734355200122})", false},
      {R"({"launchedAt":1734355200123.5})", false},
      {R"({"launchedAt":"1734355200123"})", false},
      {R"({"launchedAt":null})", false},
      {R"({"launchedAt":1e300})", false},
      {R"({})", false},
  };
  // An empty optional never equals a number, so false covers both a different launch time and a
  // value that could not be read.
  for (const auto& c : cases) {
    EXPECT_EQ(ReadRecord(c.record).launched_at == kLive, c.equal) << c.record;
  }
  // Beyond 2^53 a double cannot tell neighbours apart: integers are compared
  // exactly.
  const auto big = ReadRecord(R"({"launchedAt":9007199254740993})");
  EXPECT_TRUE(big.launched_at == 9007199254740993);
  EXPECT_FALSE(big.launched_at == 9007199254740992);
  EXPECT_TRUE(ReadRecord(R"({"launchedAt":-1})").launched_at == -1);
  // The value is 2^64 - 1, which a plain cast to a signed 64-bit integer would turn into -1.
  EXPECT_FALSE(
      ReadRecord(R"({"launchedAt":18446744073709551615})").launched_at == -1);
}

// Strings are read up to the first character that cannot continue a decimal number: "2,5" gives 2,
// "0x10" gives the 0 before the x, and "5e+" gives 5 because an exponent without digits is left
// out. Negative values come through unchanged, as the limits are applied in WaitHandler and not
// here.
TEST(TimeoutMillisecondsTest, ReadsNumbersStringsAndLiterals) {
  const struct {
    const char* request;
    double milliseconds;
  } cases[] = {
      {R"({"timeoutMs":5000})", 5000},
      {R"({"timeoutMs":120000.5})", 120000.5},
      {R"({"timeoutMs":-3})", -3},
      {R"({"timeoutMs":"5000"})", 5000},
      {R"({"timeoutMs":" \t\n5000ms"})", 5000},
      {R"({"timeoutMs":"+2.5e3x"})", 2500},
      {R"({"timeoutMs":"-7"})", -7},
      {R"({"timeoutMs":".5e4"})", 5000},
      {R"({"timeoutMs":"5000."})", 5000},
      {R"({"timeoutMs":"5e"})", 5},
      {R"({"timeoutMs":"5e+"})", 5},
      // Read to the nearest double, the point being "." in every locale.
      {R"({"timeoutMs":"0.1"})", 0.1},
      {R"({"timeoutMs":"120000.50000000000000000001"})", 120000.5},
      {R"({"timeoutMs":"2,5"})", 2},
      {R"({"timeoutMs":"1e-400"})", 0},
      {R"({"timeoutMs":"1e999"})", 0},
      {R"({"timeoutMs":"nan"})", 0},
      {R"({"timeoutMs":"NaN"})", 0},
      {R"({"timeoutMs":"inf"})", 0},
      {R"({"timeoutMs":"infinity"})", 0},
      {R"({"timeoutMs":"-inf"})", 0},
      {R"({"timeoutMs":"0x10"})", 0},
      {R"({"timeoutMs":"0x1p20"})", 0},
      {R"({"timeoutMs":"."})", 0},
      {R"({"timeoutMs":"+"})", 0},
      {R"({"timeoutMs":"abc"})", 0},
      {R"({"timeoutMs":""})", 0},
      {R"({"timeoutMs":true})", 1},
      {R"({"timeoutMs":false})", 0},
      {R"({"timeoutMs":null})", 0},
      {R"({"timeoutMs":[5000]})", 0},
      {R"({"timeoutMs":{"v":5000}})", 0},
      {R"({})", 0},
  };
  for (const auto& c : cases) {
    const std::optional<RequestDocument> request =
        ParseRequestDocument(c.request);
    // Ends the test at the first rejected text, because the next line reads through the optional.
    ASSERT_TRUE(request) << c.request;
    // Exact comparison works because text and literal are both rounded to the nearest double; the
    // long tail after 120000.5 is too small to change it.
    EXPECT_EQ(request->timeout_milliseconds, c.milliseconds) << c.request;
  }
}

}  // namespace
}  // namespace appwarden
