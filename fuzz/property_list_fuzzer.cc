// The property-list reader's parsing on arbitrary bytes of up to 1 MiB, XML or
// binary, deep nesting included: it must never crash and never hang (libFuzzer
// reports a run past its time limit), and a list it accepts must carry only
// what JSON can: keys and strings of valid UTF-8 and finite numbers, with
// unsigned integers only past the signed range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "check.h"
#include "platform/linux/property_list.h"
#include "reference_utf8.h"

namespace {

// The reader takes files of at most this size; larger ones never reach the
// parser.
constexpr std::size_t kMaxBytes = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size > kMaxBytes) return 0;
  const std::optional<appwarden::platform::PropertyList> list =
      appwarden::platform::linux_layer::ParsePropertyList(
          std::string_view(reinterpret_cast<const char*>(data), size));
  if (!list) return 0;
  for (const auto& [key, value] : *list) {
    FUZZ_CHECK(fuzzing::ReferenceIsValidUtf8(key));
    if (const auto* text = std::get_if<std::string>(&value)) {
      FUZZ_CHECK(fuzzing::ReferenceIsValidUtf8(*text));
    }
    if (const auto* number = std::get_if<double>(&value)) {
      FUZZ_CHECK(std::isfinite(*number));
    }
    // Integers that fit the signed range come out signed.
    if (const auto* number = std::get_if<std::uint64_t>(&value)) {
      FUZZ_CHECK(*number > static_cast<std::uint64_t>(INT64_MAX));
    }
  }
  return 0;
}
