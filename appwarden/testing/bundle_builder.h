// Real application bundles in a test's temporary folder: a directory with
// Contents/Info.plist in XML or binary form and, when asked, a main executable
// in Contents/MacOS: a copy of a given program (such as the project's test
// application), or a small placeholder script.
#ifndef APPWARDEN_TESTING_BUNDLE_BUILDER_H_
#define APPWARDEN_TESTING_BUNDLE_BUILDER_H_

#include <filesystem>
#include <optional>
#include <string>

#include "testing/property_list_writer.h"

namespace appwarden_test {

// Every member has a default, so that designated initializers may name any
// few of them.
struct BundleOptions {
  std::string identifier{};  // CFBundleIdentifier; empty leaves it out
  std::optional<std::string> version{};  // CFBundleShortVersionString
  std::optional<std::string> build{};    // CFBundleVersion
  PlistFormat format = PlistFormat::kXml;
  // CFBundleExecutable and the file's name; empty leaves out both.
  std::string executable = "TestApp";
  bool with_executable = true;  // make the file Contents/MacOS/<executable>
  // The program copied there; empty: a placeholder script.
  std::filesystem::path executable_source{};
  // Further Info.plist entries; the members above take precedence.
  PlistEntries extra{};
};

// Makes the bundle directory `path` (parents included) and returns it.
std::filesystem::path MakeBundle(const std::filesystem::path& path,
                                 const BundleOptions& options);

}  // namespace appwarden_test

#endif  // APPWARDEN_TESTING_BUNDLE_BUILDER_H_
