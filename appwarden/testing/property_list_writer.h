// Property-list files for tests, written in XML or binary form,
// holding the kinds of value that Info.plist entries take, including the ones
// that JSON cannot carry.
#ifndef APPWARDEN_TESTING_PROPERTY_LIST_WRITER_H_
#define APPWARDEN_TESTING_PROPERTY_LIST_WRITER_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <variant>

namespace appwarden_test {

// Property-list values that JSON cannot carry.
struct PlistDate {};
struct PlistData {};
using PlistValue =
    std::variant<std::string, std::int64_t, double, bool, PlistDate, PlistData>;
using PlistEntries = std::map<std::string, PlistValue>;
enum class PlistFormat { kXml, kBinary };

// Writes a property list whose top level is a dictionary of `entries`; fails
// the test when it cannot.
void WritePropertyList(const std::filesystem::path& path,
                       const PlistEntries& entries, PlistFormat format);

}  // namespace appwarden_test

#endif  // APPWARDEN_TESTING_PROPERTY_LIST_WRITER_H_
