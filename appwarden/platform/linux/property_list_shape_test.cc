// Measuring property lists before libplist sees them: binary object graphs
// (nesting, shared references, cycles, malformed trailers) and XML nesting.
#include "property_list_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace appwarden::platform::linux_layer {
namespace {

constexpr std::uint64_t kLimit = 1000;

// Builds a binary list from objects given as raw bytes (marker and contents);
// object 0 is the root. Offsets and references are one byte wide, or two when
// there are many objects.
std::string BinaryList(const std::vector<std::string>& objects,
                       unsigned offset_size = 2) {
  std::string bytes = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const std::string& object : objects) {
    offsets.push_back(bytes.size());
    bytes += object;
  }
  const std::uint64_t table = bytes.size();
  for (const std::uint64_t offset : offsets) {
    for (int shift = 8 * (static_cast<int>(offset_size) - 1); shift >= 0;
         shift -= 8) {
      bytes += static_cast<char>(offset >> shift & 0xFF);
    }
  }
  std::string trailer(32, '\0');
  trailer[6] = static_cast<char>(offset_size);
  trailer[7] = 2;  // reference size
  const auto put = [&trailer](int at, std::uint64_t value) {
    for (int i = 7; i >= 0; --i, value >>= 8)
      trailer[at + i] = static_cast<char>(value & 0xFF);
  };
  put(8, objects.size());
  put(16, 0);
  put(24, table);
  return bytes + trailer;
}

// An array object (at most 14 members) referring to the given objects.
std::string Array(const std::vector<unsigned>& references) {
  std::string object(1, static_cast<char>(0xA0 | references.size()));
  for (const unsigned reference : references) {
    object += static_cast<char>(reference >> 8);
    object += static_cast<char>(reference & 0xFF);
  }
  return object;
}

const std::string kTrue = "\x09";

TEST(PropertyListShapeTest, BinaryNestingAndSize) {
  // A dictionary of one key and value: depth 1, three objects.
  std::string dictionary = "\xD1";
  dictionary += std::string("\x00\x01\x00\x02", 4);
  auto shape = MeasureBinaryPropertyList(
      BinaryList({dictionary, "\x51k", kTrue}), kLimit);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->depth, 1u);
  EXPECT_EQ(shape->objects, 3u);

  // Arrays nested 600 deep, each holding the next.
  std::vector<std::string> chain;
  for (unsigned i = 0; i < 600; ++i) chain.push_back(Array({i + 1}));
  chain.push_back(kTrue);
  shape = MeasureBinaryPropertyList(BinaryList(chain), kLimit);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->depth, 600u);
  EXPECT_EQ(shape->objects, 601u);

  // Each level refers to the next twice: 40 levels unfold into 2^41 objects.
  std::vector<std::string> doubling;
  for (unsigned i = 0; i < 40; ++i) doubling.push_back(Array({i + 1, i + 1}));
  doubling.push_back(kTrue);
  shape = MeasureBinaryPropertyList(BinaryList(doubling), kLimit);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->depth, 40u);
  EXPECT_GT(shape->objects, kLimit);
}

TEST(PropertyListShapeTest, CyclesAndMalformedListsAreRefused) {
  const std::string valid = BinaryList({Array({1}), kTrue});
  ASSERT_TRUE(MeasureBinaryPropertyList(valid, kLimit));
  std::string truncated_table = valid;
  truncated_table[truncated_table.size() - 1] =
      120;  // offset table past the end
  std::string bad_root = valid;
  bad_root[bad_root.size() - 9] = 5;  // root index 5 of 2 objects
  const std::vector<std::string> refused = {
      BinaryList({Array({0})}),              // an array that holds itself
      BinaryList({Array({1}), Array({0})}),  // two arrays that hold each other
      BinaryList({Array({7}), kTrue}),       // a reference past the last object
      valid.substr(0, valid.size() - 1),     // trailer cut short
      truncated_table,
      bad_root,
      "bplist00",
      std::string("bplist00") + std::string(32, '\0'),
  };
  for (const std::string& bytes : refused) {
    EXPECT_FALSE(MeasureBinaryPropertyList(bytes, kLimit));
  }
}

TEST(PropertyListShapeTest, DictionaryKeysHoldingNulAreRefused) {
  // A dictionary {key: true}, the key being object 1.
  const auto with_key = [](const std::string& key) {
    return BinaryList({std::string("\xD1\x00\x01\x00\x02", 5), key, kTrue});
  };
  const struct {
    std::string key;
    bool accepted;
  } cases[] = {
      {"\x51k", true},
      {std::string("\x53k\0y", 4), false},           // ASCII
      {std::string("\x61\x00k", 3), true},           // UTF-16 "k"
      {std::string("\x62\x00k\x00\x00", 5), false},  // UTF-16 NUL
      {std::string("\x61\x01\x00", 3), true},        // U+0100: no NUL
      {std::string("\x5F\x10\x03k\0y", 6), false},   // long count
      {std::string("\x10\x00", 2), true},  // not a string: libplist refuses
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(
        MeasureBinaryPropertyList(with_key(entry.key), kLimit).has_value(),
        entry.accepted)
        << testing::PrintToString(entry.key);
  }
  // A key whose count runs past the objects.
  EXPECT_FALSE(MeasureBinaryPropertyList(
      BinaryList({std::string("\xD1\x00\x02\x00\x01", 5), kTrue, "\x59k"}),
      kLimit));
}

TEST(PropertyListShapeTest, XmlNesting) {
  const struct {
    std::string_view text;
    std::uint64_t depth;
  } cases[] = {
      {"<plist><dict><key>a</key><string>b</string></dict></plist>", 1},
      {"<plist><dict><key>a</key><array><dict/><array></array></array></dict></"
       "plist>",
       3},
      {"<plist><dict><array><array><array></array></array></array></dict></"
       "plist>",
       4},
      {"<plist><dict><!-- <array><array> "
       "--><string><![CDATA[<dict><dict>]]></string></dict>",
       1},
      {"<?xml version=\"1.0\"?><!DOCTYPE plist><plist><array /></plist>", 0},
      {"<plist><dictionary><arrays></arrays></dictionary></plist>", 0},
      {"<array><array><array>", 3},  // unclosed: counted all the same
  };
  for (const auto& entry : cases) {
    const auto shape = MeasureXmlPropertyList(entry.text);
    ASSERT_TRUE(shape) << entry.text;
    EXPECT_EQ(shape->depth, entry.depth) << entry.text;
  }
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  EXPECT_EQ(MeasureXmlPropertyList(deep)->depth, 5000u);
}

}  // namespace
}  // namespace appwarden::platform::linux_layer
