// Reading the request document: the JSON object that the host application
// passes back to "quit", "wait" and "open", normally the reply of an earlier
// "inspect". Strings are compared exactly; numbers by value; an absent or
// ill-typed member equals nothing.
#ifndef APPWARDEN_REQUEST_DOCUMENT_H_
#define APPWARDEN_REQUEST_DOCUMENT_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appwarden {

using RequestDocument = nlohmann::json;

// The document when `text` is strict UTF-8 JSON whose top level is an object;
// nothing otherwise.
std::optional<RequestDocument> ParseRequestDocument(std::string_view text);

// The member `name` when it is a string; nothing when absent or of another
// type.
const std::string* StringMember(const RequestDocument& document,
                                std::string_view name);

// The elements of "processes": empty when the member is absent or not an array.
std::vector<const RequestDocument*> ProcessElements(
    const RequestDocument& document);

// The process id of a process record: its "pid" as a JSON number with any
// fraction dropped, when that lies between 1 and the largest 32-bit signed
// integer; nothing for anything else (not an object, no number, zero, negative,
// beyond 32 bits).
std::optional<std::int32_t> RecordPid(const RequestDocument& record);

// True when the record's "launchedAt" is a JSON number equal in value to
// `launched_at`: an integer equal to it, or a double that is integral and
// exactly equal.
bool LaunchedAtEquals(const RequestDocument& record, std::int64_t launched_at);

// The time limit of "wait" in milliseconds. A finite JSON number by value; a
// string by the decimal number at its start after white space (sign, digits,
// optional fraction and exponent; nothing else, so "nan", "inf" and hexadecimal
// forms count as 0); true as 1; false, absent, null, arrays and objects as 0.
double TimeoutMilliseconds(const RequestDocument& document);

// The decimal number at the start of `text`, after leading white space, as
// above; 0 when there is none or it does not fit a finite double.
double LeadingDecimal(std::string_view text);

}  // namespace appwarden

#endif  // APPWARDEN_REQUEST_DOCUMENT_H_
