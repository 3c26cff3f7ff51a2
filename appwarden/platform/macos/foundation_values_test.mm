// Foundation's objects as property-list values, with the objects Foundation
// itself makes: numbers of 2^63 and more stay unsigned, a boolean is told
// from a one-byte number, and text that UTF-8 cannot carry is nothing. Runs on
// a Mac and, built by scripts/check-macos, on GNUstep.
#include "foundation_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace appwarden::platform::macos_layer {
namespace {

TEST(FoundationValuesTest, ValuesOfFoundationObjects) {
  @autoreleasepool {
    const struct {
      const char* name;
      id object;
      PropertyValue value;
    } cases[] = {
        {"2^63", [NSNumber numberWithUnsignedLongLong : std::uint64_t{1} << 63],
         std::uint64_t { 1 } << 63},
        {"2^64-1", [NSNumber numberWithUnsignedLongLong:UINT64_MAX], UINT64_MAX},
        {"2^63-1", [NSNumber numberWithLongLong : INT64_MAX], std::int64_t { INT64_MAX }},
        {"-1", [NSNumber numberWithLongLong : -1], std::int64_t { -1 }},
        {"-2^63", [NSNumber numberWithLongLong : INT64_MIN], std::int64_t { INT64_MIN }},
        {"a small unsigned number", [NSNumber numberWithUnsignedInt : 7], std::int64_t { 7 }},
        {"true", [NSNumber numberWithBool:YES], true},
        {"false", [NSNumber numberWithBool:NO], false},
        {"a one-byte number", [NSNumber numberWithChar : 1], std::int64_t { 1 }},
        {"an integer 1", [NSNumber numberWithInt : 1], std::int64_t { 1 }},
        {"a real", [NSNumber numberWithDouble:2.5], 2.5},
        {"a single-precision real", [NSNumber numberWithFloat:1.5f], 1.5},
        {"an infinity", [NSNumber numberWithDouble:INFINITY], std::monostate()},
        {"a string", @"caf\u00e9", std::string("caf\xC3\xA9")},
        {"data", [NSData data], std::monostate()},
        {"an array", [NSArray array], std::monostate()},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueOf(c.object), c.value) << c.name;
  }
}

// Text that UTF-8 cannot carry, at any depth, refuses the list; GNUstep's
// NSString cannot hold a lone surrogate at all, a Mac's can.
TEST(FoundationValuesTest, TextThatUtf8CannotCarry) {
  @autoreleasepool {
    const unichar lone_surrogate = 0xDC00;
    NSString* bad = [NSString stringWithCharacters:&lone_surrogate length:1];
    EXPECT_TRUE(StringsAreUtf8(@{@"k" : @[ @"v", @{@"a" : @"b"} ]}));
    if (bad == nil) GTEST_SKIP() << "this Foundation makes no string of a lone surrogate";
    EXPECT_EQ(ValueOf(bad), PropertyValue(std::monostate()));
    EXPECT_FALSE(StringsAreUtf8(@{@"k" : @[ @"v", @{@"a" : bad} ]}));
    EXPECT_FALSE(StringsAreUtf8(@{bad : @"v"}));
  }
}

}  // namespace
}  // namespace appwarden::platform::macos_layer
