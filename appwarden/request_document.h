// Reading the request document: the JSON object that the host application
// passes back to "quit", "wait" and "open", normally the reply of an earlier
// "inspect". The text is read once, into a RequestDocument that holds every
// member the run uses; nothing after that looks at the JSON again. Strings are
// kept to be compared exactly, numbers by value, and an absent or ill-typed
// member is nothing.
#ifndef APPWARDEN_REQUEST_DOCUMENT_H_
#define APPWARDEN_REQUEST_DOCUMENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appwarden {

// One element of "processes", as read. An element that is not an object has
// neither member, and so names no process.
struct ListedProcess {
  // "pid" when it is a JSON number that, with any fraction dropped, lies
  // between 1 and the largest 32-bit signed integer; nothing for anything else
  // (zero, negative, beyond 32 bits, not a number).
  std::optional<std::int32_t> pid = std::nullopt;
  // The 64-bit signed integer that "launchedAt" equals in value: an integer, or
  // a double that is integral and within range. Nothing when it is not a JSON
  // number or equals no such integer (a fraction, out of range), so that it
  // compares equal to no launch time.
  std::optional<std::int64_t> launched_at = std::nullopt;
};

struct RequestDocument {
  // The string members; nothing when absent or not a string. Every member has
  // a default, so that designated initializers may name any few of them.
  std::optional<std::string> target = std::nullopt;
  std::optional<std::string> bundle_path = std::nullopt;
  std::optional<std::string> bundle_identifier = std::nullopt;
  std::optional<std::string> identity = std::nullopt;
  // The elements of "processes", in order; empty when the member is absent or
  // not an array.
  std::vector<ListedProcess> processes = {};
  // "timeoutMs", the time limit of "wait". A finite JSON number by value; a
  // string by the decimal number at its start after white space (sign, digits,
  // optional fraction and exponent; nothing else, so "nan", "inf" and
  // hexadecimal forms count as 0, as does a value beyond a finite double); true
  // as 1; false, absent, null, arrays and objects as 0.
  double timeout_milliseconds = 0;
};

// The document when `text` is strict UTF-8 JSON whose top level is an object;
// nothing otherwise.
std::optional<RequestDocument> ParseRequestDocument(std::string_view text);

}  // namespace appwarden

#endif  // APPWARDEN_REQUEST_DOCUMENT_H_
