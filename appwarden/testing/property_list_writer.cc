// Property lists written by hand, as the system writes them: XML with the
// standard header, or binary through BinaryListWriter. No property-list library
// is needed, so the tests build wherever the programs do.
#include "testing/property_list_writer.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "testing/binary_list_writer.h"

namespace appwarden_test {
namespace {

// The dates and data that the lists hold: any fixed value does.
constexpr double kDateSecondsSince2001 = 700000000;
// The binary writer uses the raw form and the XML writer the base64 form. They must change
// together, or the two formats would hold different data.
constexpr char kDataBytes[] = "\x01\x02";
constexpr char kDataBase64[] = "AQI=";

// Seventeen significant digits are enough to read back the same double, at the price of longer
// text: 0.1 becomes 0.10000000000000001. The longest result, with sign and exponent, fits the
// buffer.
std::string FormatReal(double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", number);
  return text;
}

// A single pass over the input, so the ampersands it adds are not escaped again: "a<b&c" becomes
// "a&lt;b&amp;c". Quotes stay as they are, which suits element content but not attribute values.
std::string EscapedXml(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string XmlValue(const PlistValue& value) {
  // std::visit passes each alternative with its own type, so a bool matches its overload exactly
  // instead of being converted to a number.
  struct Visitor {
    std::string operator()(const std::string& text) const {
      return "<string>" + EscapedXml(text) + "</string>";
    }
    std::string operator()(std::int64_t number) const {
      return "<integer>" + std::to_string(number) + "</integer>";
    }
    std::string operator()(double number) const {
      return "<real>" + FormatReal(number) + "</real>";
    }
    std::string operator()(bool flag) const {
      return flag ? "<true/>" : "<false/>";
    }
    std::string operator()(PlistDate) const {
      // The same moment as kDateSecondsSince2001: 700000000 seconds are 8101 days and 73600
      // seconds after the start of 2001, which gives 20:26:40 on 8 March 2023. Change both
      // together.
      return "<date>2023-03-08T20:26:40Z</date>";
    }
    std::string operator()(PlistData) const {
      return std::string("<data>") + kDataBase64 + "</data>";
    }
  };
  return std::visit(Visitor{}, value);
}

std::string XmlList(const PlistEntries& entries) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [key, value] : entries) {
    xml += "\t<key>" + EscapedXml(key) + "</key>\n\t" + XmlValue(value) + "\n";
  }
  return xml + "</dict>\n</plist>\n";
}

// UTF-8 as UTF-16 code units; the tests only write valid UTF-8.
std::vector<std::uint16_t> Utf16Of(std::string_view text) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone decides the length, so a stray continuation byte would be taken for the
    // start of a two-byte sequence.
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                                             : 4;
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. For C3 A9, 0xC3 gives 3, and the loop makes that 3 << 6 | 0x29 = 0xE9.
    std::uint32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    // The second condition stops a sequence cut off by the end of the text from reading past it.
    for (std::size_t j = 1; j < length && i + j < text.size(); ++j) {
      code_point =
          code_point << 6 | (static_cast<unsigned char>(text[i + j]) & 0x3F);
    }
    i += length;
    if (code_point < 0x10000) {
      units.push_back(static_cast<std::uint16_t>(code_point));
    } else {
      // Code points past 0xFFFF need a surrogate pair. U+1F600 leaves 0xF600, whose upper bits
      // give 0xD83D and whose low ten bits give 0xDE00.
      code_point -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 | code_point >> 10));
      units.push_back(
          static_cast<std::uint16_t>(0xDC00 | (code_point & 0x3FF)));
    }
  }
  return units;
}

// A string is ASCII in a binary list when it can be, UTF-16 otherwise.
std::string BinaryString(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 is negative; without the cast it would pass for
    // ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) {
      return BinaryListWriter::Utf16(Utf16Of(text));
    }
  }
  return BinaryListWriter::Ascii(text);
}

// Serves reals and dates alike, as both are eight-byte big-endian doubles that differ only in the
// marker. memcpy takes the bit pattern without breaking aliasing rules: 1.5 becomes 3F F8 and six
// zero bytes.
std::string BinaryReal(unsigned marker, double number) {
  std::uint64_t bits;
  std::memcpy(&bits, &number, sizeof bits);
  return std::string(1, static_cast<char>(marker)) +
         BinaryListWriter::BigEndian(bits, 8);
}

// Non-negative integers take the narrowest width; negative ones take eight
// bytes, as the binary format stores them.
std::string BinaryInteger(std::int64_t number) {
  // The conversion keeps the two's complement pattern, so -1 is written as eight FF bytes.
  const auto bits = static_cast<std::uint64_t>(number);
  if (number < 0) return BinaryListWriter::Integer(bits, 8);
  // 255 takes one byte, 256 two, 65536 four, and 2 to the 32 falls through to eight. A value such
  // as 200 may fill the top bit of its byte because the format reads these narrow widths as
  // unsigned.
  for (const unsigned size : {1u, 2u, 4u}) {
    if (bits >> (8 * size) == 0) return BinaryListWriter::Integer(bits, size);
  }
  return BinaryListWriter::Integer(bits, 8);
}

std::string BinaryValue(const PlistValue& value) {
  struct Visitor {
    std::string operator()(const std::string& text) const {
      return BinaryString(text);
    }
    std::string operator()(std::int64_t number) const {
      return BinaryInteger(number);
    }
    std::string operator()(double number) const {
      return BinaryReal(0x23, number);
    }
    std::string operator()(bool flag) const {
      return std::string(1, flag ? '\x09' : '\x08');
    }
    std::string operator()(PlistDate) const {
      return BinaryReal(0x33, kDateSecondsSince2001);
    }
    std::string operator()(PlistData) const {
      // The array ends in a NUL from its literal, so one is subtracted from both the count and the
      // contents. The two must agree, or a reader would misjudge where the object ends.
      return BinaryListWriter::Marker(0x4, sizeof kDataBytes - 1) +
             std::string(kDataBytes, sizeof kDataBytes - 1);
    }
  };
  return std::visit(Visitor{}, value);
}

std::string BinaryList(const PlistEntries& entries) {
  BinaryListWriter writer;
  writer.Add("");  // the dictionary, once its keys and values have indexes
  std::vector<std::uint32_t> keys;
  std::vector<std::uint32_t> values;
  // Objects alternate while references are grouped: two entries yield keys {1, 3} and values {2,
  // 4}. The vectors must stay parallel, since Dictionary writes all key references first and a
  // reader pairs them by position.
  for (const auto& [key, value] : entries) {
    keys.push_back(writer.Add(BinaryString(key)));
    values.push_back(writer.Add(BinaryValue(value)));
  }
  writer.Set(0, BinaryListWriter::Dictionary(keys, values));
  return writer.Finish();
}

}  // namespace

void WritePropertyList(const std::filesystem::path& path,
                       const PlistEntries& entries, PlistFormat format) {
  const std::string bytes =
      format == PlistFormat::kXml ? XmlList(entries) : BinaryList(entries);
  // Binary mode keeps line feeds and raw bytes from being translated, which would shift the
  // offsets in a binary list.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so it is reported here too. The
  // failure is non-fatal: the test is marked as failed but carries on.
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace appwarden_test
