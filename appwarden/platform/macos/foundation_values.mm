// Property-list objects to values. A boolean is a CFBoolean: its Objective-C
// type code is a char's, which a number of one byte shares, so the type is
// asked of Core Foundation. An integer of 2^63 or more is a 128-bit number in
// Foundation, whose low half unsignedLongLongValue gives.
#include "foundation_values.h"

#include <cmath>

#include "foundation_text.h"
#include "platform/property_list_values.h"

namespace appwarden::platform::macos_layer {
namespace {

bool IsBoolean(id value) { return CFGetTypeID((__bridge CFTypeRef)value) == CFBooleanGetTypeID(); }

PropertyValue NumberValue(NSNumber* number) {
  if (IsBoolean(number)) return static_cast<bool>(number.boolValue);
  const char type = number.objCType[0];
  if (type == 'd' || type == 'f') {
    const double real = number.doubleValue;
    // JSON has no form for infinities and NaN.
    if (!std::isfinite(real)) return std::monostate();
    return real;
  }
  // Every integer of a property list lies between -2^63 and 2^64-1: a
  // negative one fits in 64 signed bits, a positive one in 64 unsigned bits.
  std::optional<PropertyValue> integer;
  if ([number compare:[NSNumber numberWithInt:0]] == NSOrderedAscending) {
    integer = IntegerValue(-1, static_cast<std::uint64_t>(number.longLongValue));
  } else {
    integer = IntegerValue(0, number.unsignedLongLongValue);
  }
  return integer.value_or(std::monostate());
}

}  // namespace

PropertyValue ValueOf(id value) {
  if ([value isKindOfClass:[NSString class]]) {
    if (std::optional<std::string> text = Utf8Of(value)) return *text;
    return std::monostate();
  }
  if ([value isKindOfClass:[NSNumber class]]) return NumberValue(value);
  return std::monostate();
}

bool StringsAreUtf8(id node) {
  if ([node isKindOfClass:[NSString class]]) return Utf8Of(node).has_value();
  if ([node isKindOfClass:[NSArray class]]) {
    for (id element in (NSArray*)node) {
      if (!StringsAreUtf8(element)) return false;
    }
    return true;
  }
  if ([node isKindOfClass:[NSDictionary class]]) {
    NSDictionary* dictionary = node;
    for (id key in dictionary) {
      if (!StringsAreUtf8(key) || !StringsAreUtf8([dictionary objectForKey:key])) return false;
    }
  }
  return true;
}

}  // namespace appwarden::platform::macos_layer
