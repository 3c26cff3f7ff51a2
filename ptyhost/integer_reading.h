// Reading a window dimension from a control message member, which the host may
// send as a number or as a string of digits.
#ifndef PTYHOST_INTEGER_READING_H_
#define PTYHOST_INTEGER_READING_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace ptyhost {

// The decimal integer that `text` begins with, after leading white space and an
// optional sign; 0 when it begins with none. Values past the 64-bit range
// saturate.
int64_t LeadingInteger(std::string_view text);

// The member `name` of `message` as a signed 64-bit integer: a number by its
// integer part (the fraction dropped, values past the range saturated), a
// string by LeadingInteger, true as 1, and false, null, arrays, objects and a
// missing member as 0. Nothing is narrowed, so a caller's range test sees the
// value as sent.
int64_t ReadInteger(const nlohmann::json& message, std::string_view name);

}  // namespace ptyhost

#endif  // PTYHOST_INTEGER_READING_H_
