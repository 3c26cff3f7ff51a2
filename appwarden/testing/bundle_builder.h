// Real application bundles in a test's temporary folder: a directory with
// Contents/Info.plist (XML) and, when asked, a main executable file.
#ifndef APPWARDEN_TESTING_BUNDLE_BUILDER_H_
#define APPWARDEN_TESTING_BUNDLE_BUILDER_H_

#include <filesystem>
#include <map>
#include <string>

namespace appwarden::testing {

// Info.plist entries; a value is written as a <string> unless it is given as
// raw XML
// ("<integer>3</integer>", "<date>…</date>").
using PlistEntries = std::map<std::string, std::string>;

// Writes an XML property list holding `entries` (values taken as raw XML when
// they start with "<", else as strings).
std::string XmlPropertyList(const PlistEntries& entries);

// Makes the bundle directory `path` with that Info.plist and, when `executable`
// is not empty, the file Contents/MacOS/<executable>. Returns `path`.
std::filesystem::path MakeBundle(const std::filesystem::path& path,
                                 const PlistEntries& entries,
                                 const std::string& executable = "app");

}  // namespace appwarden::testing

#endif  // APPWARDEN_TESTING_BUNDLE_BUILDER_H_
