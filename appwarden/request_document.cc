// The reading rules of the request document, one member each, applied once to
// the parsed JSON. The parser is strict and reports failure as a value, never
// as an exception.
#include "request_document.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace appwarden {
namespace {

using Json = nlohmann::json;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The white space that a C library's number reading skips.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The length of the run of digits at `position`.
std::size_t DigitsAt(std::string_view text, std::size_t position) {
  std::size_t end = position;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - position;
}

// 2^63 as a double: the first value beyond a signed 64-bit integer.
constexpr double kTwoToThe63 = 9223372036854775808.0;

// The member `name` when it is a string, taken out of `document`; nothing when
// absent or of another type.
std::optional<std::string> StringMember(Json& document, std::string_view name) {
  const auto member = document.find(name);
  if (member == document.end() || !member->is_string()) return std::nullopt;
  return std::move(member->get_ref<std::string&>());
}

std::optional<std::int32_t> RecordPid(const Json& record) {
  const auto pid = record.find("pid");
  if (pid == record.end() || !pid->is_number()) return std::nullopt;
  constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
  if (pid->is_number_unsigned()) {
    const auto value = pid->get<std::uint64_t>();
    if (value < 1 || value > kLargest) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  if (pid->is_number_integer()) {
    const auto value = pid->get<std::int64_t>();
    if (value < 1 || value > kLargest) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  // A double: its fraction is dropped, and a value beyond 32 bits names no
  // process rather than wrapping round to one.
  const double value = std::trunc(pid->get<double>());
  if (!(value >= 1 && value <= static_cast<double>(kLargest)))
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int64_t> RecordLaunchedAt(const Json& record) {
  const auto member = record.find("launchedAt");
  if (member == record.end() || !member->is_number()) return std::nullopt;
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    if (value >
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
  }
  if (member->is_number_integer()) return member->get<std::int64_t>();
  // Taken as an integer only when it is one, so no value is rounded to meet a
  // launch time.
  const double value = member->get<double>();
  if (!(value >= -kTwoToThe63 && value < kTwoToThe63) ||
      std::trunc(value) != value) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

ListedProcess ReadListedProcess(const Json& element) {
  if (!element.is_object()) return {};
  return {.pid = RecordPid(element), .launched_at = RecordLaunchedAt(element)};
}

std::vector<ListedProcess> ReadProcesses(const Json& document) {
  std::vector<ListedProcess> processes;
  const auto member = document.find("processes");
  if (member == document.end() || !member->is_array()) return processes;
  processes.reserve(member->size());
  for (const Json& element : *member)
    processes.push_back(ReadListedProcess(element));
  return processes;
}

// The decimal number at the start of `text`, after leading white space; 0 when
// there is none or it does not fit a finite double.
double LeadingDecimal(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsSpace(text[start])) ++start;
  std::size_t end = start;
  bool negative = false;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) {
    negative = text[end] == '-';
    ++end;
  }
  const std::size_t mantissa_start = end;
  const std::size_t integer_digits = DigitsAt(text, end);
  end += integer_digits;
  std::size_t fraction_digits = 0;
  if (end < text.size() && text[end] == '.') {
    fraction_digits = DigitsAt(text, end + 1);
    if (integer_digits > 0 || fraction_digits > 0) end += 1 + fraction_digits;
  }
  if (integer_digits == 0 && fraction_digits == 0) return 0;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t exponent = end + 1;
    if (exponent < text.size() &&
        (text[exponent] == '+' || text[exponent] == '-')) {
      ++exponent;
    }
    const std::size_t exponent_digits = DigitsAt(text, exponent);
    if (exponent_digits > 0) end = exponent + exponent_digits;
  }
  // strtod reads the digits in the C locale, the only one appwarden ever has
  // (it never calls setlocale), and every C library has it for double
  // (from_chars for double is missing from some C++ libraries). An overflow
  // gives infinity, read as 0 like every other unusable value.
  const std::string digits(text.substr(mantissa_start, end - mantissa_start));
  const double value = std::strtod(digits.c_str(), nullptr);
  if (!std::isfinite(value)) return 0;
  return negative ? -value : value;
}

double TimeoutMilliseconds(const Json& document) {
  const auto member = document.find("timeoutMs");
  if (member == document.end()) return 0;
  if (member->is_boolean()) return member->get<bool>() ? 1 : 0;
  if (member->is_string())
    return LeadingDecimal(member->get_ref<const std::string&>());
  if (!member->is_number()) return 0;
  const double value = member->get<double>();
  return std::isfinite(value) ? value : 0;
}

}  // namespace

std::optional<RequestDocument> ParseRequestDocument(std::string_view text) {
  Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  return RequestDocument{
      .target = StringMember(document, "target"),
      .bundle_path = StringMember(document, "bundlePath"),
      .bundle_identifier = StringMember(document, "bundleIdentifier"),
      .identity = StringMember(document, "identity"),
      .processes = ReadProcesses(document),
      .timeout_milliseconds = TimeoutMilliseconds(document),
  };
}

}  // namespace appwarden
