// appwarden's JSON writer on documents built from the input: strings of any
// valid UTF-8 with control characters, quotes, backslashes and "/", integers
// of both signs and widths, doubles of any bit pattern, arrays and objects
// nested in one another. The written text, in either key order, must read back
// with nlohmann-json as the same document (members in the order built, or
// sorted), be one line, hold no raw control character and no "/" without its
// backslash; a double must be written byte for byte as std::to_chars writes
// it. The raw input also checks the program's two UTF-8 checks against
// a reference.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "json_writer.h"
#include "platform/utf8.h"
#include "reference_utf8.h"

namespace {

using appwarden::Document;
using appwarden::KeyOrder;
using ReadBack = nlohmann::ordered_json;

constexpr int kMaxDepth = 24;
constexpr std::size_t kMaxElements = 8;
constexpr std::size_t kMaxStringCharacters = 24;

void AppendUtf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | code_point >> 6);
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | code_point >> 12);
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code_point >> 18);
    out += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// A string of valid UTF-8, weighted towards the characters that need escapes.
std::string BuildString(FuzzedDataProvider& input) {
  std::string text;
  const std::size_t count =
      input.ConsumeIntegralInRange<std::size_t>(0, kMaxStringCharacters);
  for (std::size_t i = 0; i < count; ++i) {
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        text += static_cast<char>(input.ConsumeIntegralInRange<int>(0, 0x1F));
        break;
      case 1:
        text += '/';
        break;
      case 2:
        text += input.ConsumeBool() ? '"' : '\\';
        break;
      case 3:
        text +=
            static_cast<char>(input.ConsumeIntegralInRange<int>(0x20, 0x7F));
        break;
      default: {
        char32_t code_point =
            input.ConsumeIntegralInRange<char32_t>(0x80, 0x10FFFF);
        if (code_point >= 0xD800 && code_point <= 0xDFFF) code_point += 0x800;
        AppendUtf8(code_point, text);
      }
    }
  }
  return text;
}

Document BuildValue(FuzzedDataProvider& input, int depth) {
  const int last_kind = depth >= kMaxDepth ? 5 : 7;
  switch (input.ConsumeIntegralInRange<int>(0, last_kind)) {
    case 0:
      return nullptr;
    case 1:
      return input.ConsumeBool();
    case 2:
      return input.ConsumeIntegral<std::int64_t>();
    case 3:
      return input.ConsumeIntegral<std::uint64_t>();
    case 4: {
      // Any bit pattern: subnormals, negative zero, infinities and NaN too.
      const auto bits = input.ConsumeIntegral<std::uint64_t>();
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case 5:
      return BuildString(input);
    case 6: {
      Document array = Document::array();
      const std::size_t count =
          input.ConsumeIntegralInRange<std::size_t>(0, kMaxElements);
      for (std::size_t i = 0; i < count; ++i)
        array.push_back(BuildValue(input, depth + 1));
      return array;
    }
    default: {
      Document object = Document::object();
      const std::size_t count =
          input.ConsumeIntegralInRange<std::size_t>(0, kMaxElements);
      for (std::size_t i = 0; i < count; ++i) {
        std::string key = BuildString(input);
        object[key] = BuildValue(input, depth + 1);
      }
      return object;
    }
  }
}

bool SameInteger(const Document& written, const ReadBack& read) {
  if (!read.is_number_integer()) return false;
  const bool negative = written.is_number_integer() &&
                        !written.is_number_unsigned() &&
                        written.get<std::int64_t>() < 0;
  if (negative) {
    return !read.is_number_unsigned() &&
           read.get<std::int64_t>() == written.get<std::int64_t>();
  }
  return read.is_number_unsigned() &&
         read.get<std::uint64_t>() == written.get<std::uint64_t>();
}

bool Same(const Document& written, const ReadBack& read, KeyOrder order) {
  switch (written.type()) {
    case Document::value_t::null:
      return read.is_null();
    case Document::value_t::boolean:
      return read.is_boolean() && read.get<bool>() == written.get<bool>();
    case Document::value_t::number_integer:
    case Document::value_t::number_unsigned:
      return SameInteger(written, read);
    case Document::value_t::number_float: {
      const double value = written.get<double>();
      // JSON cannot carry infinities and NaN: they are written as null.
      if (!std::isfinite(value)) return read.is_null();
      return read.is_number() && read.get<double>() == value;
    }
    case Document::value_t::string:
      return read.is_string() && read.get_ref<const std::string&>() ==
                                     written.get_ref<const std::string&>();
    case Document::value_t::array: {
      if (!read.is_array() || read.size() != written.size()) return false;
      for (std::size_t i = 0; i < written.size(); ++i) {
        if (!Same(written[i], read[i], order)) return false;
      }
      return true;
    }
    case Document::value_t::object: {
      if (!read.is_object() || read.size() != written.size()) return false;
      std::vector<std::string> keys;
      for (const auto& [key, value] : written.items()) keys.push_back(key);
      if (order == KeyOrder::kSorted) std::ranges::sort(keys);
      auto member = read.items().begin();
      for (const std::string& key : keys) {
        if (member.key() != key || !Same(written[key], member.value(), order))
          return false;
        ++member;
      }
      return true;
    }
    default:
      return false;
  }
}

// No byte below 0x20 anywhere (so no line break either), and inside strings no
// "/" without the backslash of its escape.
void CheckText(std::string_view text) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    if (!in_string) {
      FUZZ_CHECK(c != '/');
      if (c == '"') in_string = true;
    } else if (c == '\\') {
      ++i;  // the escaped character, "/" included
    } else {
      FUZZ_CHECK(c != '/');
      if (c == '"') in_string = false;
    }
  }
  FUZZ_CHECK(!in_string);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const bool valid = fuzzing::ReferenceIsValidUtf8(raw);
  FUZZ_CHECK(appwarden::platform::IsValidUtf8(raw) == valid);

  FuzzedDataProvider input(data, size);
  const Document document = BuildValue(input, 0);
  if (document.is_number_float() && std::isfinite(document.get<double>())) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, document.get<double>()).ptr;
    FUZZ_CHECK(appwarden::WriteJson(document) == std::string(text, end));
  }
  for (const KeyOrder order : {KeyOrder::kAsBuilt, KeyOrder::kSorted}) {
    const std::string text = appwarden::WriteJson(document, order);
    CheckText(text);
    FUZZ_CHECK(fuzzing::ReferenceIsValidUtf8(text));
    const ReadBack read = ReadBack::parse(text, nullptr, false);
    FUZZ_CHECK(!read.is_discarded());
    FUZZ_CHECK(Same(document, read, order));
  }
  return 0;
}
