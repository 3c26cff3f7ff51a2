// The one UTF-8 check: well-formed sequences of every length, and each way a
// sequence can be malformed.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace appwarden::platform {
namespace {

TEST(IsValidUtf8Test, AcceptsWellFormedAndRefusesTheRest) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain /path", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last code point
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", true},
      {"\x80", false},              // lone continuation byte
      {"\xc3", false},              // truncated
      {"ok\xC3(", false},           // truncated inside the text
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong "/"
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace appwarden::platform
