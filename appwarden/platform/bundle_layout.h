// What an application bundle looks like, the same on every platform: a
// directory whose name ends in ".app" (any letter case) with its Info.plist in
// Contents/, whose entries are read as strings, and its executables in
// Contents/MacOS/. The logic and the platform layers both ask these questions;
// this is the one place that answers them.
#ifndef APPWARDEN_PLATFORM_BUNDLE_LAYOUT_H_
#define APPWARDEN_PLATFORM_BUNDLE_LAYOUT_H_

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/platform.h"
#include "platform/text_checks.h"

namespace appwarden::platform {

inline constexpr std::string_view kInfoPlistInBundle = "Contents/Info.plist";
inline constexpr std::string_view kExecutableFolderInBundle = "Contents/MacOS";

// `base` with the relative path `relative` appended, with one "/" between.
inline std::string AppendPath(std::string_view base,
                              std::string_view relative) {
  std::string path(base);
  if (path.empty() || path.back() != '/') path += '/';
  path += relative;
  return path;
}

// The path of the Info.plist of the bundle at `bundle_path`.
inline std::string InfoPlistPath(std::string_view bundle_path) {
  return AppendPath(bundle_path, kInfoPlistInBundle);
}

// The path of the executable `name` in the bundle at `bundle_path`.
inline std::string ExecutableInBundle(std::string_view bundle_path,
                                      std::string_view name) {
  return AppendPath(AppendPath(bundle_path, kExecutableFolderInBundle), name);
}

// The bundle path above `folder` when `folder` ends in "/Contents/MacOS"
// (whether that path is a bundle is the caller's question); nothing otherwise.
inline std::optional<std::string_view> BundleAboveExecutableFolder(
    std::string_view folder) {
  if (!folder.ends_with(kExecutableFolderInBundle)) return std::nullopt;
  folder.remove_suffix(kExecutableFolderInBundle.size());
  if (!folder.ends_with('/')) return std::nullopt;
  folder.remove_suffix(1);
  return folder;
}

// True when the last component of `path` (a bare name is its own last
// component) ends in ".app" in any letter case; ".app" itself counts.
inline bool HasAppExtension(std::string_view path) {
  constexpr std::string_view kExtension = ".app";
  const std::string_view name = path.substr(path.rfind('/') + 1);
  if (name.size() < kExtension.size()) return false;
  return EqualsIgnoringCase(name.substr(name.size() - kExtension.size()),
                            kExtension);
}

// The entries of an Info.plist that appwarden reads: the one place that names
// them.
inline const std::initializer_list<std::string_view> kInfoPlistKeys = {
    "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion",
    "CFBundleExecutable"};

// Those entries of the Info.plist of the bundle at `bundle_path`, by
// ReadPropertyList's rules.
inline std::optional<PropertyList> ReadInfoPlist(std::string_view bundle_path) {
  return ReadPropertyList(InfoPlistPath(bundle_path), kInfoPlistKeys);
}

// The value of `key` in `list` when it is a string; nothing when the key is
// absent or holds another kind of value.
inline std::optional<std::string> StringValue(const PropertyList& list,
                                              std::string_view key) {
  const auto entry = list.find(key);
  if (entry == list.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&entry->second)) return *text;
  return std::nullopt;
}

}  // namespace appwarden::platform

#endif  // APPWARDEN_PLATFORM_BUNDLE_LAYOUT_H_
