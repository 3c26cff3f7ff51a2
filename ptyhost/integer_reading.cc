// Integer reading of window dimensions.
#include "integer_reading.h"

#include <cmath>
#include <limits>

namespace ptyhost {
namespace {

// Turns a JSON member of whatever kind into an int64_t. ReadInteger chooses by the stored kind,
// passing floats to FromDouble and strings to LeadingInteger. Values that do not fit are clamped
// to kMin or kMax on each path, so a huge number cannot wrap into a plausible small one.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// 2^63: the first double past the range; every double below it converts
// exactly.
constexpr double kRangeEnd = 9223372036854775808.0;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

int64_t FromDouble(double value) {
  const double whole = std::trunc(value);
  if (whole >= kRangeEnd) return kMax;
  // Casting a double outside the range is undefined, so both tests precede the cast. -2^63 is kMin
  // itself and fits, hence < here but >= above.
  if (whole < -kRangeEnd) return kMin;
  return static_cast<int64_t>(whole);
}

}  // namespace

int64_t LeadingInteger(std::string_view text) {
  size_t position = 0;
  while (position < text.size() && IsSpace(text[position])) ++position;
  bool negative = false;
  if (position < text.size() &&
      (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }
  // Accumulated as a negative number, whose range is one larger, so that the
  // minimum itself is read exactly.
  int64_t value = 0;
  for (;
       position < text.size() && text[position] >= '0' && text[position] <= '9';
       ++position) {
    const int digit = text[position] - '0';
    // Tested before the multiplication, which could overflow. With value at -922337203685477580,
    // digit 8 gives that same bound and passes, ending exactly at kMin; digit 9 gives
    // -922337203685477579 and saturates.
    if (value < (kMin + digit) / 10) return negative ? kMin : kMax;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // +9223372036854775808 also ends at kMin, whose negation would overflow.
  return value == kMin ? kMax : -value;
}

int64_t ReadInteger(const nlohmann::json& message, std::string_view name) {
  const auto member = message.find(name);
  if (member == message.end()) return 0;
  switch (member->type()) {
    case nlohmann::json::value_t::number_integer:
      return member->get<int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
      const uint64_t value = member->get<uint64_t>();
      return value > static_cast<uint64_t>(kMax) ? kMax
                                                 : static_cast<int64_t>(value);
    }
    case nlohmann::json::value_t::number_float:
      return FromDouble(member->get<double>());
    case nlohmann::json::value_t::string:
      return LeadingInteger(member->get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean:
      return member->get<bool>() ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace ptyhost
