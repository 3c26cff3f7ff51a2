// Test bundles.
#include "testing/bundle_builder.h"

#include "temp_dir.h"

namespace appwarden_test {

std::filesystem::path MakeBundle(const std::filesystem::path& path,
                                 const BundleOptions& options) {
  namespace fs = std::filesystem;
  const fs::path executables = path / "Contents" / "MacOS";
  // Creates Contents on the way to MacOS. This has to come before the list is written, since
  // opening an output file makes no directories.
  fs::create_directories(executables);
  // The extra entries go in first, so that the assignments below overwrite any with the same key.
  PlistEntries entries = options.extra;
  if (!options.identifier.empty())
    entries["CFBundleIdentifier"] = options.identifier;
  if (options.version) entries["CFBundleShortVersionString"] = *options.version;
  if (options.build) entries["CFBundleVersion"] = *options.build;
  if (!options.executable.empty())
    entries["CFBundleExecutable"] = options.executable;
  WritePropertyList(path / "Contents" / "Info.plist", entries, options.format);
  if (options.with_executable && !options.executable.empty()) {
    const fs::path executable = executables / options.executable;
    if (options.executable_source.empty()) {
      testing_support::WriteFile(executable, "#!/bin/sh\n");
    } else {
      // Without overwrite_existing, making a bundle a second time at the same path would throw
      // here.
      fs::copy_file(options.executable_source, executable,
                    fs::copy_options::overwrite_existing);
    }
  }
  return path;
}

}  // namespace appwarden_test
