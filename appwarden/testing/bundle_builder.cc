// Test bundles.
#include "testing/bundle_builder.h"

#include "temp_dir.h"

namespace appwarden::testing {

std::string XmlPropertyList(const PlistEntries& entries) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [key, value] : entries) {
    xml += "  <key>" + key + "</key>\n  ";
    xml += value.starts_with("<") ? value : "<string>" + value + "</string>";
    xml += "\n";
  }
  return xml + "</dict>\n</plist>\n";
}

std::filesystem::path MakeBundle(const std::filesystem::path& path,
                                 const PlistEntries& entries,
                                 const std::string& executable) {
  std::filesystem::create_directories(path / "Contents" / "MacOS");
  PlistEntries with_executable = entries;
  if (!executable.empty()) {
    with_executable.emplace("CFBundleExecutable", executable);
    testing_support::WriteFile(path / "Contents" / "MacOS" / executable,
                               "#!/bin/sh\n");
  }
  testing_support::WriteFile(path / "Contents" / "Info.plist",
                             XmlPropertyList(with_executable));
  return path;
}

}  // namespace appwarden::testing
