// BundleInfo, FileToken and the identity digest.
#include "bundle_identity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <variant>

#include "utf8.h"

namespace appwarden {
namespace {

constexpr std::string_view kInfoPlist = "Contents/Info.plist";
constexpr std::string_view kBundleExtension = "app";

// `base` with `relative` appended as path components.
std::string AppendPath(const std::string& base, std::string_view relative) {
  std::string path = base;
  if (path.empty() || path.back() != '/') path += '/';
  path += relative;
  return path;
}

bool HasBundleExtension(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  return std::ranges::equal(extension, kBundleExtension, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
  });
}

// A version value as the record carries it: what JSON can hold, otherwise "".
Document VersionValue(const platform::PropertyList& plist,
                      std::string_view key) {
  const auto found = plist.find(key);
  if (found == plist.end()) return "";
  return std::visit(
      [](const auto& value) -> Document {
        using Kind = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Kind, std::monostate>) {
          return "";
        } else if constexpr (std::is_same_v<Kind, double>) {
          return std::isfinite(value) ? Document(value) : Document("");
        } else {
          return value;
        }
      },
      found->second);
}

std::string HexDigits(const platform::Sha256Digest& digest) {
  std::string hex(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    std::snprintf(&hex[i * 2], 3, "%02x", digest[i]);
  }
  return hex;
}

}  // namespace

Document BundleRecord::ToJson() const {
  return Document{{"bundlePath", bundle_path},
                  {"bundleIdentifier", bundle_identifier},
                  {"version", version},
                  {"build", build},
                  {"identity", identity}};
}

Document FileToken(const std::string& path) {
  const std::optional<platform::FileAttributes> attributes =
      platform::AttributesOfItem(path);
  if (!attributes) return Document::array({path, "missing"});
  return Document::array({path, attributes->file_system_number,
                          attributes->file_number, attributes->size,
                          attributes->modification_time});
}

std::string IdentityDigest(const std::string& bundle_path,
                           const platform::Bundle& bundle) {
  Document tokens = Document::array();
  tokens.push_back(FileToken(AppendPath(bundle_path, kInfoPlist)));
  if (const std::optional<std::string> executable = bundle.ExecutablePath()) {
    tokens.push_back(FileToken(platform::CanonicalPath(*executable)));
  }
  for (std::string_view auxiliary : kAuxiliaryExecutables) {
    const std::string path = AppendPath(bundle_path, auxiliary);
    if (platform::FileExists(path)) tokens.push_back(FileToken(path));
  }
  return HexDigits(platform::Sha256(WriteJson(tokens, KeyOrder::kSorted)));
}

std::optional<BundleRecord> BundleInfo(
    const std::optional<std::string>& bundle_url, const TargetEntry& entry) {
  if (!bundle_url) return std::nullopt;
  std::string bundle_path = platform::CanonicalPath(*bundle_url);
  // The path is written into the reply, which must stay valid UTF-8.
  if (!HasBundleExtension(bundle_path) || !IsValidUtf8(bundle_path))
    return std::nullopt;

  const std::optional<platform::Bundle> bundle =
      platform::OpenBundle(bundle_path);
  const std::optional<platform::PropertyList> plist =
      platform::ReadPropertyList(AppendPath(bundle_path, kInfoPlist));
  if (!bundle || !plist) return std::nullopt;

  const auto identifier = plist->find("CFBundleIdentifier");
  if (identifier == plist->end()) return std::nullopt;
  const auto* identifier_text = std::get_if<std::string>(&identifier->second);
  if (identifier_text == nullptr ||
      std::ranges::find(entry.ids, *identifier_text) == entry.ids.end()) {
    return std::nullopt;
  }

  BundleRecord record;
  record.identity = IdentityDigest(bundle_path, *bundle);
  record.bundle_path = std::move(bundle_path);
  record.bundle_identifier = *identifier_text;
  record.version = VersionValue(*plist, "CFBundleShortVersionString");
  record.build = VersionValue(*plist, "CFBundleVersion");
  return record;
}

}  // namespace appwarden
