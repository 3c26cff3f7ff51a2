// The one JSON writer of appwarden. Its bytes are part of the program's
// contracts: the reply line that the host application reads, and the token list
// whose SHA-256 is a bundle's identity digest, so the same document must always
// give the same bytes.
#ifndef APPWARDEN_JSON_WRITER_H_
#define APPWARDEN_JSON_WRITER_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace appwarden {

// Documents that appwarden writes keep their members in the order they were
// set.
using Document = nlohmann::ordered_json;

enum class KeyOrder { kAsBuilt, kSorted };

// Writes `document` as compact JSON: no white space; "/" written as "\/"; '"',
// '\\' and control characters escaped (\b \f \n \r \t, else \u00XX); every
// other character as its own bytes, so strings must already be UTF-8; integers
// in plain decimal; doubles in the shortest form that reads back as the same
// value (a non-finite double, which JSON cannot carry, as null). Object members
// in the order built, or sorted by key.
std::string WriteJson(const Document& document,
                      KeyOrder key_order = KeyOrder::kAsBuilt);

}  // namespace appwarden

#endif  // APPWARDEN_JSON_WRITER_H_
