// The values of a property list as Foundation reads them: the integer rule
// that every layer applies, and the values read from the bytes that spell
// them (XML character content, XML integers, reals and dates, binary integers
// and UTF-16 text). Pure functions; nothing here depends on the operating
// system.
#ifndef APPWARDEN_PLATFORM_PROPERTY_LIST_VALUES_H_
#define APPWARDEN_PLATFORM_PROPERTY_LIST_VALUES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace appwarden::platform {

// A value that JSON cannot carry, or that is not read: std::monostate, made in
// place (copying an empty variant into the optional makes GCC warn, falsely,
// that it may be uninitialised).
inline std::optional<PropertyValue> NotCarried() {
  return std::optional<PropertyValue>(std::in_place);
}

// The integer rule: a property-list integer lies between -2^63 and 2^64-1 and
// is std::int64_t unless it is 2^63 or more, then std::uint64_t. `high` and
// `low` are the two halves of its 128-bit two's complement, as Foundation
// keeps the largest integers (CFSInt128Struct); an integer that fits in 64
// signed bits has `high` 0 or -1 by its sign. Nothing outside the range.
std::optional<PropertyValue> IntegerValue(std::int64_t high, std::uint64_t low);

// The text of the content of an XML <string> or <key> element, exactly as it
// stands between the tags of a well-formed document: character references and
// the five predefined entities replaced, CDATA sections unwrapped, everything
// else (line ends included) kept byte for byte, as Foundation keeps it. Nothing
// when the content holds a comment, a processing instruction, an element, a
// reference to any other entity, or a character reference to a surrogate or
// past U+10FFFF: NUL and the controls that XML forbids are text, as Foundation
// reads them.
std::optional<std::string> XmlText(std::string_view content);

// The integer spelled by the content of an XML <integer> element as it stands
// between the tags: optional leading white space, an optional sign, then
// decimal digits, or hexadecimal digits after "0x". A leading zero does not
// make the number octal. From -2^63 to 2^64-1, signed unless it is 2^63 or
// more. Nothing for any other text, for a number outside that range, and for
// a reference or markup among the digits.
std::optional<PropertyValue> XmlInteger(std::string_view content);

// The real number spelled by `text`, the decoded content of an XML <real>
// element: optional leading white space, then a decimal number with an
// optional sign, fraction and exponent, and nothing after it; or "nan",
// "inf", "infinity" with or without a sign, in any letter case. A value that
// is not finite (those words, or a number too large for a double) is
// `std::monostate`, since JSON cannot carry it. Nothing for any other text.
std::optional<PropertyValue> XmlReal(std::string_view text);

// True when the content of an XML <date> element is a date as the format
// writes it, YYYY-MM-DDThh:mm:ssZ (the year of any length, with an optional
// minus sign).
bool IsXmlDate(std::string_view content);

// The integer of a binary list stored in `big_endian` (1, 2, 4, 8 or 16
// bytes): unsigned in 1, 2 or 4 bytes, signed in 8, unsigned in 16. Nothing
// for any other width, and for a 16-byte value of 2^64 or more or below 0,
// whose high half Foundation would drop.
std::optional<PropertyValue> BinaryInteger(std::string_view big_endian);

// The UTF-8 form of big-endian UTF-16 code units; every code point is kept,
// NUL included. Nothing for an odd number of bytes or a surrogate without its
// partner.
std::optional<std::string> Utf8OfUtf16(std::string_view big_endian);
// True when Utf8OfUtf16 would yield a text, found without building it.
bool IsUtf16Text(std::string_view big_endian);

}  // namespace appwarden::platform

#endif  // APPWARDEN_PLATFORM_PROPERTY_LIST_VALUES_H_
