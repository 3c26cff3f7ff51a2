// A hand-written JSON writer: the library's own dump neither escapes "/" nor
// offers one fixed rendering of doubles that this program controls.
#include "json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace appwarden {
namespace {

// The two-character escape of `c`, or nullptr when it has none.
const char* NamedEscape(char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '/':
      return "\\/";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

// Whether `c` is written as it is, without an escape.
bool IsPlain(char c) {
  return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\' &&
         c != '/';
}

void WriteString(std::string_view text, std::string& out) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  out += '"';
  size_t at = 0;
  while (at < text.size()) {
    // Characters without an escape are copied a run at a time.
    size_t end = at;
    while (end < text.size() && IsPlain(text[end])) ++end;
    out.append(text, at, end - at);
    if (end == text.size()) break;
    const char c = text[end];
    const auto byte = static_cast<unsigned char>(c);
    if (const char* escape = NamedEscape(c)) {
      out += escape;
    } else {
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    }
    at = end + 1;
  }
  out += '"';
}

// Integers only: std::to_chars for integers is in every C++ library that
// appwarden targets, unlike its floating-point overloads.
template <typename Integer>
void WriteInteger(Integer value, std::string& out) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A positive finite double as significant digits d1 d2 ... dn and the exponent
// E of d1.d2...dn x 10^E.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The longest "%.*e" text of a double: sign, 17 digits, point, "e-308".
constexpr int kMaxSignificantDigits = 17;
constexpr size_t kScientificBufferSize = 40;

// Reads the text of printf's "%e": digits around the point, then "e" and the
// exponent. Only the digits count, so the point may be any character.
Decimal ParseScientific(const char* text) {
  Decimal decimal;
  const char* at = text;
  for (; *at != '\0' && *at != 'e'; ++at) {
    if (*at >= '0' && *at <= '9') decimal.digits += *at;
  }
  if (*at == 'e') decimal.exponent = atoi(at + 1);
  return decimal;
}

Decimal WithoutTrailingZeros(Decimal decimal) {
  while (decimal.digits.size() > 1 && decimal.digits.back() == '0') {
    decimal.digits.pop_back();
  }
  return decimal;
}

// The decimal one unit of its last digit above `decimal`.
Decimal NextUp(Decimal decimal) {
  std::string& digits = decimal.digits;
  size_t at = digits.size();
  while (at > 0 && digits[at - 1] == '9') digits[--at] = '0';
  if (at == 0) {
    digits.insert(digits.begin(), '1');
    ++decimal.exponent;
  } else {
    ++digits[at - 1];
  }
  return decimal;
}

// The double that `decimal` reads as.
double ValueOf(const Decimal& decimal) {
  // At most eighteen digits (one more than printf gives, after NextUp), the
  // point, "e" and the exponent.
  char text[kScientificBufferSize];
  char* at = text;
  *at++ = decimal.digits[0];
  // "1." is read as 1 by strtod, so a single digit needs no special case.
  *at++ = '.';
  at = std::copy(decimal.digits.begin() + 1, decimal.digits.end(), at);
  *at++ = 'e';
  at = std::to_chars(at, text + sizeof text - 1, decimal.exponent).ptr;
  *at = '\0';
  return strtod(text, nullptr);
}

// `value` (positive, finite) as printf's correctly rounded "%.*e" gives it
// with `digits` significant digits.
Decimal Printed(double value, int digits) {
  char text[kScientificBufferSize];
  snprintf(text, sizeof text, "%.*e", digits - 1, value);
  return ParseScientific(text);
}

// The decimal of `digits` significant digits nearest to a value, rounded from
// `full`, its correctly rounded text of kMaxSignificantDigits digits. That text
// tells the rounding whenever what it drops is not exactly half a unit: then
// the value may lie on either side of the half, and nothing is returned.
std::optional<Decimal> RoundedFrom(const Decimal& full, int digits) {
  Decimal rounded{full.digits.substr(0, static_cast<size_t>(digits)),
                  full.exponent};
  const std::string_view dropped =
      std::string_view(full.digits).substr(static_cast<size_t>(digits));
  if (dropped.empty() || dropped[0] < '5') return rounded;
  if (dropped.find_first_not_of('0', 1) != std::string_view::npos ||
      dropped[0] > '5') {
    return NextUp(std::move(rounded));
  }
  return std::nullopt;
}

// The decimal of `digits` significant digits that reads back as `value`
// (positive, finite, and `full` its text as for RoundedFrom), if one does: the
// nearest one, or else the next one up, since just above a power of two the
// doubles lie twice as far apart as just below it, so that the nearest decimal
// may miss below while the next one up still reads back. Built from the C
// library's correctly rounded "%.*e" and strtod, in the C locale, which
// appwarden never changes; printf is called only where `full` cannot tell.
std::optional<Decimal> DecimalReadingBack(double value, int digits,
                                          const Decimal& full) {
  std::optional<Decimal> nearest = RoundedFrom(full, digits);
  if (!nearest) nearest = Printed(value, digits);
  const double read = ValueOf(*nearest);
  if (read == value) return nearest;
  if (read < value) {
    Decimal above = NextUp(std::move(*nearest));
    if (ValueOf(above) == value) return above;
  }
  return std::nullopt;
}

// The shortest decimal that reads back as `value` (positive, finite), and of
// those the nearest to it, as std::to_chars finds it. A decimal of n digits
// that reads back is one of n + 1 digits too, and when one does, the nearest
// or the next one up does, so whether a length has one grows with the length:
// the least length is found by halving. Seventeen digits always read back,
// and sixteen are tried first: the times that appwarden writes, with their
// fractions of a second, need sixteen or seventeen, which one try then tells.
Decimal ShortestDecimal(double value) {
  const Decimal full = Printed(value, kMaxSignificantDigits);
  int shortest = kMaxSignificantDigits - 1;
  std::optional<Decimal> found = DecimalReadingBack(value, shortest, full);
  if (!found) return WithoutTrailingZeros(full);
  for (int low = 1; low < shortest;) {
    const int middle = low + (shortest - low) / 2;
    if (std::optional<Decimal> decimal =
            DecimalReadingBack(value, middle, full)) {
      shortest = middle;
      found = std::move(decimal);
    } else {
      low = middle + 1;
    }
  }
  return WithoutTrailingZeros(std::move(*found));
}

// The shortest round-trip form, byte for byte as std::to_chars(first, last,
// double) writes it: the decimal in fixed notation when that is not longer
// than scientific notation, else scientific with a signed exponent of at least
// two digits. A whole number in fixed notation is written exactly, as printf
// writes it, even where that takes more digits than the decimal has.
void WriteDouble(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out += '-';
  if (value == 0) {
    out += '0';
    return;
  }
  const double magnitude = std::fabs(value);
  const Decimal decimal = ShortestDecimal(magnitude);
  const std::string& digits = decimal.digits;
  const int count = static_cast<int>(digits.size());
  const int exponent = decimal.exponent;
  // The power of ten of the last digit.
  const int last = exponent - count + 1;
  const int exponent_width = std::abs(exponent) >= 100 ? 3 : 2;
  const int scientific_length =
      count + (count > 1 ? 1 : 0) + 2 + exponent_width;
  int fixed_length;
  if (last >= 0) {
    fixed_length = count + last;
  } else if (exponent >= 0) {
    fixed_length = count + 1;
  } else {
    fixed_length = count + 1 - exponent;
  }
  if (fixed_length > scientific_length) {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    if (std::abs(exponent) < 10) out += '0';
    WriteInteger(std::abs(exponent), out);
  } else if (last >= 0) {
    char whole[32];
    snprintf(whole, sizeof whole, "%.0f", magnitude);
    out += whole;
  } else if (exponent >= 0) {
    out.append(digits, 0, static_cast<size_t>(exponent) + 1);
    out += '.';
    out.append(digits, static_cast<size_t>(exponent) + 1);
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  }
}

void WriteValue(const Document& value, KeyOrder key_order, std::string& out);

void WriteMember(const Document::object_t::value_type& member,
                 KeyOrder key_order, std::string& out) {
  WriteString(member.first, out);
  out += ':';
  WriteValue(member.second, key_order, out);
}

void WriteObject(const Document& object, KeyOrder key_order, std::string& out) {
  out += '{';
  if (key_order == KeyOrder::kAsBuilt) {
    bool first = true;
    for (const auto& member : object.get_ref<const Document::object_t&>()) {
      if (!first) out += ',';
      first = false;
      WriteMember(member, key_order, out);
    }
    out += '}';
    return;
  }
  std::vector<const Document::object_t::value_type*> members;
  members.reserve(object.size());
  for (const auto& member : object.get_ref<const Document::object_t&>()) {
    members.push_back(&member);
  }
  std::ranges::sort(members, {}, [](const auto* member) -> const std::string& {
    return member->first;
  });
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ',';
    WriteMember(*members[i], key_order, out);
  }
  out += '}';
}

void WriteArray(const Document& array, KeyOrder key_order, std::string& out) {
  out += '[';
  bool first = true;
  for (const Document& element : array) {
    if (!first) out += ',';
    first = false;
    WriteValue(element, key_order, out);
  }
  out += ']';
}

void WriteValue(const Document& value, KeyOrder key_order, std::string& out) {
  switch (value.type()) {
    case Document::value_t::object:
      WriteObject(value, key_order, out);
      return;
    case Document::value_t::array:
      WriteArray(value, key_order, out);
      return;
    case Document::value_t::string:
      WriteString(value.get_ref<const std::string&>(), out);
      return;
    case Document::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Document::value_t::number_integer:
      WriteInteger(value.get<std::int64_t>(), out);
      return;
    case Document::value_t::number_unsigned:
      WriteInteger(value.get<std::uint64_t>(), out);
      return;
    case Document::value_t::number_float:
      WriteDouble(value.get<double>(), out);
      return;
    case Document::value_t::null:
    case Document::value_t::binary:
    case Document::value_t::discarded:
      out += "null";
      return;
  }
}

}  // namespace

std::string WriteJson(const Document& document, KeyOrder key_order) {
  // Room for a usual reply line or token list at once, rather than regrowing
  // the text five or six times on its way there.
  constexpr std::size_t kUsualLength = 512;
  std::string out;
  out.reserve(kUsualLength);
  WriteValue(document, key_order, out);
  return out;
}

}  // namespace appwarden
