// The strict base64 decoder: what it accepts, and the damaged texts that the
// usual decoders let through but that must be refused here.
#include "base64.h"

#include <gtest/gtest.h>

#include <string>

#include "base64_encode.h"

namespace ptyhost {
namespace {

TEST(DecodeBase64, DecodesValidText) {
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"aGVsbG8gd29ybGQK", "hello world\n"},
      {"AP8A", std::string("\0\xff\0", 3)},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> decoded = DecodeBase64(c.text);
    ASSERT_TRUE(decoded.has_value()) << c.text;
    EXPECT_EQ(*decoded, c.bytes) << c.text;
    EXPECT_EQ(DecodedBase64Size(c.text), c.bytes.size()) << c.text;
  }
}

TEST(DecodeBase64, RefusesDamagedText) {
  const char* cases[] = {
      "YQ",           // padding missing
      "YQ=",          // padding short
      "YWJ",          // last group short
      "Y===",         // three padding characters
      "====",         // padding alone
      "YQ==YQ==",     // padding inside the text
      "Y=Q=",         // padding between digits
      "YW Jj",        // a space
      "YWJj\n",       // a line break at the end
      "YW\r\nJj",     // a line break inside
      " YWJj",        // leading white space
      "YW-j",         // the URL-safe alphabet
      "YW_j",         //
      "YW.j",         // outside every alphabet
      "YWJ\xc3\xa9",  // a non-ASCII character
  };
  for (const char* text : cases) {
    EXPECT_FALSE(DecodeBase64(text).has_value()) << '"' << text << '"';
  }
  EXPECT_FALSE(DecodeBase64(std::string("YW\0j", 4)).has_value());
}

TEST(DecodeBase64, RefusesAForeignCharacterAnywhere) {
  // Groups are decoded four characters at a time and the last one apart, so
  // every position of a whole group and of both kinds of padded group counts.
  for (const std::string valid :
       {"YWJjZGVmYWJj", "YWJjZGVmYQ==", "YWJjZGVmYWI="}) {
    ASSERT_TRUE(DecodeBase64(valid).has_value()) << valid;
    for (size_t position = 0; position < valid.size(); ++position) {
      for (const char foreign : {'.', '=', '\0', '\x80'}) {
        std::string text = valid;
        if (text[position] == '=' || foreign == text[position]) continue;
        text[position] = foreign;
        // "=" that ends the text, or comes right before a final one, is
        // padding, and the text is valid.
        const bool padding =
            position == text.size() - 1 ||
            (position == text.size() - 2 && text.back() == '=');
        if (foreign == '=' && padding) continue;
        EXPECT_FALSE(DecodeBase64(text).has_value()) << text;
      }
    }
  }
}

TEST(DecodeBase64, LargeTextRoundTrip) {
  // Every byte value, many times over, through the whole alphabet.
  std::string bytes;
  for (int i = 0; i < 3 * 65536 + 1; ++i)
    bytes.push_back(static_cast<char>(i * 7));
  const std::string text = testing_support::Base64(bytes);
  EXPECT_EQ(DecodedBase64Size(text), bytes.size());
  EXPECT_EQ(DecodeBase64(text), bytes);
}

TEST(DecodeBase64, ReusedMemoryHoldsEachMessageExactly) {
  // Longer, shorter, refused, empty and longer again, into one string: each
  // result is that message's bytes alone, whatever the memory held before.
  const std::string long_bytes(1000, 'x');
  const struct {
    std::string text;
    std::optional<std::string> bytes;
  } messages[] = {
      {testing_support::Base64(long_bytes), long_bytes},
      {"aGk=", "hi"},
      {"aGk", std::nullopt},
      {"", ""},
      {testing_support::Base64(long_bytes + "y"), long_bytes + "y"},
  };
  std::string reused;
  for (const auto& message : messages) {
    const bool decoded = DecodeBase64Into(message.text, reused);
    EXPECT_EQ(decoded, message.bytes.has_value()) << message.text;
    if (decoded) {
      EXPECT_EQ(reused, *message.bytes) << message.text;
    }
  }
}

}  // namespace
}  // namespace ptyhost
