// BundleInfo, FileToken and the identity digest.
#include "bundle_identity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/bundle_layout.h"
#include "platform/utf8.h"

namespace appwarden {
namespace {

using platform::AppendPath;

// A version value as the record carries it: what JSON can hold, otherwise "".
Document VersionValue(const platform::PropertyList& plist,
                      std::string_view key) {
  const auto found = plist.find(key);
  if (found == plist.end()) return "";
  return std::visit(
      [](const auto& value) -> Document {
        using Kind = std::decay_t<decltype(value)>;
        // An entry that holds no value gives the same result as an absent key.
        if constexpr (std::is_same_v<Kind, std::monostate>) {
          return "";
        } else if constexpr (std::is_same_v<Kind, double>) {
          // JSON has no infinity or NaN, so a number that is not finite becomes "".
          return std::isfinite(value) ? Document(value) : Document("");
        } else {
          // Other values keep their type: an integer 7 stays the number 7 and does not become "7".
          return value;
        }
      },
      found->second);
}

// Lower-case hexadecimal, two digits a byte; by table, as a formatted print
// costs as much as the digest itself.
std::string HexDigits(const platform::Sha256Digest& digest) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // The high half of the byte comes first: 0xA7 gives "a7".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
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
  // An unreadable item still yields a token, so a file that disappears changes the digest instead
  // of stopping the inspection.
  if (!attributes) return Document::array({path, "missing"});
  return Document::array({path, attributes->file_system_number,
                          attributes->file_number, attributes->size,
                          attributes->modification_time});
}

std::string IdentityDigest(const std::string& bundle_path,
                           const platform::Bundle& bundle) {
  // The order of the tokens is part of what is hashed; reordering them would change the identity
  // of every bundle.
  Document tokens = Document::array();
  tokens.push_back(FileToken(platform::InfoPlistPath(bundle_path)));
  if (const std::optional<std::string> executable = bundle.ExecutablePath()) {
    // Resolved first, so a linked main executable is described by its target. The other tokens
    // describe a final link itself.
    tokens.push_back(FileToken(platform::CanonicalPath(*executable)));
  }
  for (std::string_view auxiliary : kAuxiliaryExecutables) {
    const std::string path = AppendPath(bundle_path, auxiliary);
    // An absent auxiliary adds no "missing" token, so its later appearance lengthens the list and
    // changes the digest.
    if (platform::FileExists(path)) tokens.push_back(FileToken(path));
  }
  return HexDigits(platform::Sha256(WriteJson(tokens, KeyOrder::kSorted)));
}

std::optional<BundleRecord> BundleInfo(
    const std::optional<std::string>& candidate_path,
    const TargetEntry& entry) {
  if (!candidate_path) return std::nullopt;
  // Resolved before the checks, so the extension that counts is that of a link's target, not of
  // the link.
  std::string bundle_path = platform::CanonicalPath(*candidate_path);
  // The path is written into the reply, which must stay valid UTF-8.
  if (!platform::HasAppExtension(bundle_path) ||
      !platform::IsValidUtf8(bundle_path))
    return std::nullopt;

  const std::optional<platform::Bundle> bundle =
      platform::OpenBundle(bundle_path);
  if (!bundle || !bundle->info()) return std::nullopt;
  const platform::PropertyList& plist = *bundle->info();

  std::optional<std::string> identifier =
      platform::StringValue(plist, "CFBundleIdentifier");
  // The comparison is exact: "com.openai.Codex" does not match "com.openai.codex".
  if (!identifier ||
      std::ranges::find(entry.ids, *identifier) == entry.ids.end()) {
    return std::nullopt;
  }

  BundleRecord record;
  // Must come before the next line, which moves bundle_path away.
  record.identity = IdentityDigest(bundle_path, *bundle);
  record.bundle_path = std::move(bundle_path);
  record.bundle_identifier = std::move(*identifier);
  record.version = VersionValue(plist, "CFBundleShortVersionString");
  record.build = VersionValue(plist, "CFBundleVersion");
  return record;
}

}  // namespace appwarden
