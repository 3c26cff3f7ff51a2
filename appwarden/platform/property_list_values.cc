// Property-list values from the bytes that spell them, by the rules of
// Foundation's readers (CoreFoundation's CFPropertyList.c and CFBinaryPList.c,
// whose open-source releases describe them) wherever those are known, each
// place says where it departs from them.
#include "platform/property_list_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/binary_list_format.h"
#include "platform/read_steps.h"
#include "platform/text_checks.h"

namespace appwarden::platform {
namespace {

constexpr std::uint64_t kSignedMax = INT64_MAX;
// The magnitude of the most negative integer, -2^63.
constexpr std::uint64_t kNegativeMagnitudeMax = kSignedMax + 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit, or -1.
int HexDigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes `code_point` in UTF-8 at `out`, which has room for four bytes; yields
// the bytes written.
std::size_t EncodeUtf8(std::uint32_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | code_point >> 6);
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | code_point >> 12);
    out[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | code_point >> 18);
  out[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

// Text decoded into a string of room enough, or only checked when there is no
// string: text that is not kept costs no copy.
class TextOut {
 public:
  // `room`: the most bytes that will be written.
  TextOut(std::string* text, std::size_t room)
      : text_(text), start_(text != nullptr ? text->size() : 0) {
    if (text_ != nullptr) text_->resize(start_ + room);
  }
  void Append(std::string_view run) {
    if (text_ != nullptr)
      std::memcpy(text_->data() + start_ + used_, run.data(), run.size());
    used_ += run.size();
  }
  void Put(std::uint32_t code_point) {
    if (text_ != nullptr) {
      used_ += EncodeUtf8(code_point, text_->data() + start_ + used_);
    }
  }
  // Cuts the string to what was written.
  void Finish() {
    if (text_ != nullptr) text_->resize(start_ + used_);
  }

 private:
  std::string* const text_;
  const std::size_t start_;
  std::size_t used_ = 0;
};

bool IsSurrogate(std::uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}

// The character of the reference that begins with "&" at `at`, and the
// reference's length: one of the five entities XML predefines, or a
// character reference ("&#65;", "&#x41;") to a code point that UTF-8 can
// carry, NUL and the controls included, as Foundation converts any (the "&#"
// case of parseEntityReference_pl in CFPropertyList.c). Nothing for anything
// else.
struct Reference {
  std::uint32_t code_point;
  std::size_t length;
};
std::optional<Reference> ReadReference(std::string_view text, std::size_t at) {
  const char* const name = text.data() + at + 1;
  const std::size_t left = text.size() - at - 1;
  // The names of the predefined entities are compared four bytes at a time:
  // a text can be made of little else.
  std::uint32_t head = 0;
  if (left >= 4) std::memcpy(&head, name, 4);
  const auto spells = [head](const char(&entity)[5]) {
    std::uint32_t word;
    std::memcpy(&word, entity, 4);
    return head == word;
  };
  if (spells("amp;")) return Reference{'&', 5};
  if (spells("quot") && left >= 5 && name[4] == ';') return Reference{'"', 6};
  if (spells("apos") && left >= 5 && name[4] == ';') return Reference{'\'', 6};
  if (left >= 3 && name[2] == ';' && name[1] == 't') {
    if (name[0] == 'l') return Reference{'<', 4};
    if (name[0] == 'g') return Reference{'>', 4};
  }
  if (left == 0 || name[0] != '#') return std::nullopt;
  const bool hexadecimal = left > 1 && name[1] == 'x';
  const std::size_t first = hexadecimal ? 2 : 1;
  std::size_t digits = first;
  std::uint32_t code_point = 0;
  for (; digits < left && name[digits] != ';'; ++digits) {
    const char c = name[digits];
    const int digit = hexadecimal  ? HexDigitValue(c)
                      : IsDigit(c) ? c - '0'
                                   : -1;
    if (digit < 0) return std::nullopt;
    code_point = code_point * (hexadecimal ? 16 : 10) + digit;
    if (code_point > 0x10FFFF) return std::nullopt;
  }
  if (digits == left || digits == first || IsSurrogate(code_point)) {
    return std::nullopt;
  }
  return Reference{code_point, digits + 2};
}

// Decodes XML character content into `text`, or only checks it when `text` is
// null. Runs of plain text, line ends included, are found with memchr and
// copied whole; decoding never lengthens the text, since every reference is
// longer than the character it stands for and a CDATA section loses its
// markers.
bool DecodeXmlText(std::string_view content, std::string* text) {
  CountReadSteps(content.size());
  TextOut out(text, content.size());
  std::size_t markup = content.find('<');
  std::size_t at = 0;
  while (at < content.size()) {
    const std::size_t limit = std::min(markup, content.size());
    std::size_t reference = at;
    // References often follow one another: look before calling memchr.
    if (at < limit && content[at] != '&') {
      const void* found = std::memchr(content.data() + at, '&', limit - at);
      reference = found != nullptr
                      ? static_cast<const char*>(found) - content.data()
                      : limit;
      out.Append(content.substr(at, reference - at));
    }
    at = reference;
    if (at < limit) {
      const std::optional<Reference> decoded = ReadReference(content, at);
      if (!decoded) return false;
      out.Put(decoded->code_point);
      at += decoded->length;
      continue;
    }
    if (at == content.size()) break;
    // Foundation takes "<!" in text for the start of a CDATA section and
    // refuses anything else there: comments, processing instructions and
    // elements alike (parseStringTag in CFPropertyList.c).
    constexpr std::string_view kCdataStart = "<![CDATA[";
    if (!content.substr(at).starts_with(kCdataStart)) return false;
    const std::size_t begin = at + kCdataStart.size();
    const std::size_t end = content.find("]]>", begin);
    if (end == std::string_view::npos) return false;
    out.Append(content.substr(begin, end - begin));
    at = end + 3;
    markup = content.find('<', at);
  }
  out.Finish();
  return true;
}

// Foundation's white space before the digits of an XML integer, byte by byte
// (isWhitespace in CFPropertyList.c): every byte below "!", the bytes 0x7F to
// 0xA0, and the first byte of a few three-byte spaces (U+2000 to U+200B,
// U+202F, U+205F, U+3000). Its later bytes are taken one at a time too, which
// is why U+202F ends it on its last byte (0xAF), as U+00A0 does on its
// first (0xC2).
bool IsIntegerWhiteSpace(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x21 || (byte > 0x7E && byte < 0xA1)) return true;
  if ((byte != 0xE2 && byte != 0xE3) || text.size() - at < 3) return false;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  if (byte == 0xE2 && second == 0x80)
    return (third >= 0x80 && third <= 0x8B) || third == 0xAF;
  if (byte == 0xE2 && second == 0x81) return third == 0x9F;
  return byte == 0xE3 && second == 0x80 && third == 0x80;
}

std::size_t SkipIntegerWhiteSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && IsIntegerWhiteSpace(text, at)) ++at;
  return at;
}

// A decimal number as strtod reads it whole from the characters "+-.0-9eE"
// alone: [sign] (digits [. digits] | . digits) [(e|E) [sign] digits].
bool IsDecimalNumber(std::string_view text) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at - start;
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

std::uint32_t Utf16UnitAt(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]))
             << 8 |
         static_cast<unsigned char>(bytes[at + 1]);
}

// Decodes big-endian UTF-16 into `text`, or only checks it when `text` is
// null. Each unit takes at most three bytes of UTF-8, a pair of them four.
bool DecodeUtf16(std::string_view big_endian, std::string* text) {
  CountReadSteps(big_endian.size());
  if (big_endian.size() % 2 != 0) return false;
  TextOut out(text, big_endian.size() / 2 * 3);
  for (std::size_t at = 0; at < big_endian.size(); at += 2) {
    const std::uint32_t unit = Utf16UnitAt(big_endian, at);
    if (!IsSurrogate(unit)) {
      out.Put(unit);
      continue;
    }
    // A high surrogate followed by a low one makes one code point.
    if (unit > 0xDBFF || at + 4 > big_endian.size()) return false;
    const std::uint32_t low = Utf16UnitAt(big_endian, at + 2);
    if (low < 0xDC00 || low > 0xDFFF) return false;
    out.Put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    at += 2;
  }
  out.Finish();
  return true;
}

}  // namespace

std::optional<PropertyValue> IntegerValue(std::int64_t high,
                                          std::uint64_t low) {
  if (high == 0 && low > kSignedMax) return PropertyValue(low);
  // Two's complement: the high half is the sign of the low one.
  if (high == (low > kSignedMax ? -1 : 0))
    return PropertyValue(static_cast<std::int64_t>(low));
  return std::nullopt;
}

std::optional<std::string> XmlText(std::string_view content) {
  std::string text;
  if (!DecodeXmlText(content, &text)) return std::nullopt;
  return text;
}

// parseIntegerTag in CFPropertyList.c: the same text is accepted and read to
// the same value, 2^63 to 2^64-1 included (Foundation keeps those as 128-bit
// numbers).
std::optional<PropertyValue> XmlInteger(std::string_view content) {
  std::size_t at = SkipIntegerWhiteSpace(content, 0);
  bool negative = false;
  if (at < content.size() && (content[at] == '-' || content[at] == '+')) {
    negative = content[at] == '-';
    at = SkipIntegerWhiteSpace(content, at + 1);
  }
  bool hexadecimal = false;
  bool zeros = false;
  if (at + 1 < content.size() && content[at] == '0' &&
      (content[at + 1] == 'x' || content[at + 1] == 'X')) {
    hexadecimal = true;
    at += 2;
  }
  while (at < content.size() && content[at] == '0') {
    zeros = true;
    ++at;
  }
  if (at == content.size()) {
    if (!zeros) return std::nullopt;  // no digit at all
    return PropertyValue(std::int64_t{0});
  }
  const std::uint64_t base = hexadecimal ? 16 : 10;
  std::uint64_t magnitude = 0;
  for (; at < content.size(); ++at) {
    const int digit = HexDigitValue(content[at]);
    if (digit < 0 || static_cast<std::uint64_t>(digit) >= base)
      return std::nullopt;
    if (magnitude > (UINT64_MAX - digit) / base) return std::nullopt;
    magnitude = magnitude * base + digit;
    if (negative && magnitude > kNegativeMagnitudeMax) return std::nullopt;
  }
  // A sign and a magnitude, at most 2^63 when negative: always in range.
  return *IntegerValue(negative && magnitude != 0 ? -1 : 0,
                       negative ? 0 - magnitude : magnitude);
}

// parseRealTag in CFPropertyList.c: the words for NaN and the infinities, or
// white space and then only the characters "+-.0-9eE", which strtod must read
// to the end. strtod reads "." as the decimal point here since appwarden keeps
// the C locale, which is the locale Foundation's scanner asks for.
std::optional<PropertyValue> XmlReal(std::string_view text) {
  for (std::string_view word :
       {"nan", "inf", "+inf", "-inf", "infinity", "+infinity", "-infinity"}) {
    if (EqualsIgnoringCase(text, word)) return NotCarried();
  }
  const std::size_t start = text.find_first_not_of(" \t\n\r");
  if (start == std::string_view::npos || !IsDecimalNumber(text.substr(start)))
    return std::nullopt;
  const std::string digits(text.substr(start));
  const double value = std::strtod(digits.c_str(), nullptr);
  if (!std::isfinite(value)) return NotCarried();
  return PropertyValue(value);
}

// parseDateTag in CFPropertyList.c.
bool IsXmlDate(std::string_view content) {
  std::size_t at = content.starts_with('-') ? 1 : 0;
  while (at < content.size() && IsDigit(content[at])) ++at;
  // After the year, the shape is fixed.
  constexpr std::string_view kShape = "-00-00T00:00:00Z";
  const std::string_view rest = content.substr(at);
  if (rest.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == '0' ? !IsDigit(rest[i]) : rest[i] != kShape[i])
      return false;
  }
  return true;
}

// In CFBinaryPList.c, 1-, 2- and 4-byte integers are unsigned and 8-byte ones
// signed. Of a 16-byte integer Foundation keeps only the low 64 bits, as a
// number of 2^63 or more would be (CFSInt128Struct with a high half of 0):
// 2^64 + 5 would read 5, and -1 would read 2^64 - 1. A high half other than 0
// makes the value read differ from the value written, so it is refused.
std::optional<PropertyValue> BinaryInteger(std::string_view big_endian) {
  switch (big_endian.size()) {
    case 1:
    case 2:
    case 4:
    case 8:
      // Within four bytes the value is below 2^32; eight bytes hold it in two's
      // complement.
      return PropertyValue(static_cast<std::int64_t>(
          binary_list::ReadBigEndian(big_endian, 0, big_endian.size())));
    case 16:
      if (binary_list::ReadBigEndian(big_endian, 0, 8) != 0)
        return std::nullopt;
      return IntegerValue(0, binary_list::ReadBigEndian(big_endian, 8, 8));
    default:
      return std::nullopt;
  }
}

std::optional<std::string> Utf8OfUtf16(std::string_view big_endian) {
  std::string text;
  if (!DecodeUtf16(big_endian, &text)) return std::nullopt;
  return text;
}

bool IsUtf16Text(std::string_view big_endian) {
  return DecodeUtf16(big_endian, nullptr);
}

}  // namespace appwarden::platform
