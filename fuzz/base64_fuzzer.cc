// The strict base64 decoder against the plain reference decoder: for any text
// both must agree on whether it is valid and on the bytes it gives, and the
// size that the decoder predicts from the text alone must be the size it
// decodes to. The input is also taken as bytes, encoded by the reference and
// decoded back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base64.h"
#include "check.h"
#include "reference_base64.h"

namespace {

void CheckAgainstReference(std::string_view text) {
  const std::optional<std::string> decoded = ptyhost::DecodeBase64(text);
  const std::optional<std::string> expected =
      fuzzing::ReferenceDecodeBase64(text);
  FUZZ_CHECK(decoded.has_value() == expected.has_value());
  if (!decoded) return;
  FUZZ_CHECK(*decoded == *expected);
  FUZZ_CHECK(ptyhost::DecodedBase64Size(text) == decoded->size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckAgainstReference(input);

  const std::string encoded = fuzzing::ReferenceEncodeBase64(input);
  const std::optional<std::string> round_trip = ptyhost::DecodeBase64(encoded);
  FUZZ_CHECK(round_trip.has_value() && *round_trip == input);
  CheckAgainstReference(encoded);
  return 0;
}
