// Measuring property lists before Foundation reads them: binary object graphs
// (nesting, shared references, cycles, malformed trailers, strings UTF-8
// cannot carry) and XML nesting, which nothing can hide.
#include "platform/property_list_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/binary_list_writer.h"

namespace appwarden::platform {
namespace {

using appwarden_test::BinaryListWriter;

constexpr std::uint64_t kLimit = 1000;
const std::string kTrue = "\x09";

// Arrays nested `levels` deep from the root, each level referring `fan` times
// to the next; the innermost holds true.
std::string Nested(unsigned levels, unsigned fan) {
  BinaryListWriter writer;
  for (unsigned level = 0; level < levels; ++level) {
    writer.Add(
        BinaryListWriter::Array(std::vector<std::uint32_t>(fan, level + 1)));
  }
  writer.Add(kTrue);
  return writer.Finish();
}

TEST(PropertyListShapeTest, BinaryNestingAndSize) {
  BinaryListWriter dictionary;
  dictionary.Add(BinaryListWriter::Dictionary({1}, {2}));
  dictionary.Add(BinaryListWriter::Ascii("k"));
  dictionary.Add(kTrue);
  std::string list = dictionary.Finish();
  auto shape = MeasureBinaryPropertyList(list, kLimit);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->depth, 1u);
  EXPECT_EQ(shape->objects, 3u);
  // Foundation reads "bplist0" and any eighth byte.
  list[7] = '1';
  EXPECT_TRUE(MeasureBinaryPropertyList(list, kLimit));

  shape = MeasureBinaryPropertyList(Nested(500, 1), kLimit);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->depth, 500u);
  EXPECT_EQ(shape->objects, 501u);
  // Far deeper than Foundation reads: the walk stops.
  EXPECT_FALSE(MeasureBinaryPropertyList(Nested(600, 1), kLimit));

  // Each level refers to the next twice: 40 levels unfold into 2^41 objects.
  shape = MeasureBinaryPropertyList(Nested(40, 2), kLimit);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->depth, 40u);
  EXPECT_GT(shape->objects, kLimit);
}

TEST(PropertyListShapeTest, CyclesAndMalformedListsAreRefused) {
  const std::string valid = Nested(1, 1);
  ASSERT_TRUE(MeasureBinaryPropertyList(valid, kLimit));
  std::string table_past_end = valid;
  table_past_end[table_past_end.size() - 1] = 120;
  std::string bad_root = valid;
  bad_root[bad_root.size() - 9] = 5;  // root index 5 of 2 objects
  const auto list = [](std::vector<std::string> objects) {
    BinaryListWriter writer;
    for (std::string& object : objects) writer.Add(std::move(object));
    return writer.Finish();
  };
  const std::vector<std::string> refused = {
      list({BinaryListWriter::Array({0})}),  // an array that holds itself
      list({BinaryListWriter::Array({1}), BinaryListWriter::Array({0})}),
      list({BinaryListWriter::Array({7}), kTrue}),  // past the last object
      valid.substr(0, valid.size() - 1),            // trailer cut short
      table_past_end,
      bad_root,
      "bplist00",
      std::string("bplist00") + std::string(32, '\0'),
  };
  for (const std::string& bytes : refused) {
    EXPECT_FALSE(MeasureBinaryPropertyList(bytes, kLimit));
  }
}

// Objects that share bytes are refused however many spare bytes the list
// holds, as the Linux reader refuses them; offsets and references wider than
// eight bytes are read, as Foundation reads them.
TEST(PropertyListShapeTest, OverlapsAreRefusedAndWideReferencesRead) {
  for (const std::uint64_t spare : {0, 1, 40}) {
    BinaryListWriter writer;
    writer.Add(BinaryListWriter::Dictionary({1}, {2}));
    writer.AddInside(writer.Add(BinaryListWriter::Ascii("k")), 0);
    writer.Add(std::string(spare, '\0'));
    EXPECT_FALSE(MeasureBinaryPropertyList(writer.Finish(), kLimit)) << spare;
  }
  BinaryListWriter dictionary;
  dictionary.Add(BinaryListWriter::Dictionary({1}, {2}));
  dictionary.Add(BinaryListWriter::Ascii("k"));
  dictionary.Add(kTrue);
  std::string list = dictionary.Finish();
  // The same list with 9-byte offsets and references: widen each.
  std::string wide = list.substr(0, 9);
  for (std::size_t at = 9; at < 9 + 8; at += 4) {
    wide += std::string(5, '\0');
    wide += list.substr(at, 4);
  }
  wide += list.substr(17, 3);  // "k" and true
  const std::uint64_t table = wide.size();
  for (const std::uint64_t offset : {8, 27, 29}) {
    wide += BinaryListWriter::BigEndian(offset, 9);
  }
  wide +=
      std::string(6, '\0') + "\x09\x09" + BinaryListWriter::BigEndian(3, 8) +
      BinaryListWriter::BigEndian(0, 8) + BinaryListWriter::BigEndian(table, 8);
  const auto shape = MeasureBinaryPropertyList(wide, kLimit);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->objects, 3u);
}

TEST(PropertyListShapeTest, StringsThatUtf8CannotCarryAreRefused) {
  // A dictionary {key: true}.
  const auto with_key = [](const std::string& key) {
    BinaryListWriter writer;
    writer.Add(BinaryListWriter::Dictionary({1}, {2}));
    writer.Add(key);
    writer.Add(kTrue);
    return writer.Finish();
  };
  const struct {
    std::string key;
    bool accepted;
  } cases[] = {
      {BinaryListWriter::Ascii("k"), true},
      {BinaryListWriter::Ascii(std::string("k\0y", 3)), true},  // NUL is text
      {BinaryListWriter::Utf16({'k', 0}), true},
      {BinaryListWriter::Utf16({0xD83D, 0xDE00}), true},
      {BinaryListWriter::Utf16({'k', 0xD800}), false},
      {BinaryListWriter::Utf16({0xDC00, 'k'}), false},
      {"\x5F\x10\x09k", false},  // a count that runs past the objects
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(
        MeasureBinaryPropertyList(with_key(entry.key), kLimit).has_value(),
        entry.accepted)
        << testing::PrintToString(entry.key);
  }
}

// Integers outside the integer rule's range, which Foundation would cut to
// their low 64 bits, and integers of no width the format knows.
TEST(PropertyListShapeTest, IntegersOutsideTheRuleAreRefused) {
  const auto with_integer = [](const std::string& integer) {
    BinaryListWriter writer;
    writer.Add(BinaryListWriter::Dictionary({1}, {2}));
    writer.Add(BinaryListWriter::Ascii("k"));
    writer.Add(integer);
    return writer.Finish();
  };
  const std::string zero8(8, '\0');
  EXPECT_TRUE(MeasureBinaryPropertyList(
      with_integer("\x14" + zero8 + std::string(8, '\xFF')), kLimit));
  EXPECT_FALSE(MeasureBinaryPropertyList(
      with_integer(std::string("\x14") + BinaryListWriter::BigEndian(1, 8) +
                   BinaryListWriter::BigEndian(5, 8)),
      kLimit));
  EXPECT_FALSE(
      MeasureBinaryPropertyList(with_integer("\x15" + zero8 + zero8), kLimit));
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
      {"<?xml version=\"1.0\" encoding='UTF-8'?><?x a ?><plist><array>", 1},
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

// Foundation's reader stops at the end of the document element and passes
// over whatever follows; the measure refuses anything there but white space,
// comments and processing instructions.
TEST(PropertyListShapeTest, NothingButMarkupFollowsTheDocumentElement) {
  const struct {
    std::string_view text;
    bool measured;
  } cases[] = {
      {"<plist><dict/></plist>\n<!-- c --><?p ?>\n", true},
      {"<dict><key>a</key><true/></dict> ", true},
      {"<dict/>\n", true},
      {"<plist><dict/></plist>garbage", false},
      {"<plist><dict/></plist><plist/>", false},
      {"<dict/><dict/>", false},
      {"<plist><dict/></plist></plist>", false},
      {"<plist><dict/></plist><![CDATA[x]]>", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MeasureXmlPropertyList(c.text).has_value(), c.measured) << c.text;
  }
}

// A processing instruction that one reader could end where another does not
// would hide what follows it from one of them: such a list is refused.
TEST(PropertyListShapeTest,
     ProcessingInstructionsThatReadersCouldEndElsewhere) {
  for (const std::string_view text : {
           // A reader that skips quoted text ends it at the second "?>", past
           // the "<!--" that would hide the arrays from this measure.
           "<?x \" ?> <!-- \" ?><plist><array><array> -->",
           "<?x ' ?> ' ?><plist/>",
           // A reader that ends it at the first ">" finds the arrays.
           "<?x > <array><array> ?><plist/>",
           "<?x <array> ?><plist/>",
           "<?x never closed <plist/>",
       }) {
    EXPECT_FALSE(MeasureXmlPropertyList(text)) << text;
  }
}

}  // namespace
}  // namespace appwarden::platform
