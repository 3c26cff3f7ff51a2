// A hand-written JSON writer: the library's own dump neither escapes "/" nor
// offers one fixed rendering of doubles that this program controls.
#include "json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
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

void WriteString(std::string_view text, std::string& out) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (const char* escape = NamedEscape(c)) {
      out += escape;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

template <typename Number>
void WriteNumber(Number value, std::string& out) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void WriteDouble(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest round-trip form: equal values give equal text, different
  // values different text.
  WriteNumber(value, out);
}

void WriteValue(const Document& value, KeyOrder key_order, std::string& out);

void WriteObject(const Document& object, KeyOrder key_order, std::string& out) {
  std::vector<const Document::object_t::value_type*> members;
  members.reserve(object.size());
  for (const auto& member : object.get_ref<const Document::object_t&>()) {
    members.push_back(&member);
  }
  if (key_order == KeyOrder::kSorted) {
    std::ranges::sort(
        members, {},
        [](const auto* member) -> const std::string& { return member->first; });
  }
  out += '{';
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ',';
    WriteString(members[i]->first, out);
    out += ':';
    WriteValue(members[i]->second, key_order, out);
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
      WriteNumber(value.get<std::int64_t>(), out);
      return;
    case Document::value_t::number_unsigned:
      WriteNumber(value.get<std::uint64_t>(), out);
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
  std::string out;
  WriteValue(document, key_order, out);
  return out;
}

}  // namespace appwarden
