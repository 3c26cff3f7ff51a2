// Bundle identity: whether a candidate location holds an installed copy of a
// target, and if so its record, with an identity digest built from the
// file-system identity (path, device, inode, size, modification time) of the
// bundle's key files. No file content is read, so a large bundle costs no more
// than a small one.
#ifndef APPWARDEN_BUNDLE_IDENTITY_H_
#define APPWARDEN_BUNDLE_IDENTITY_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "json_writer.h"
#include "platform/platform.h"
#include "target_catalog.h"

namespace appwarden {

// The executables inside a bundle, besides its main one, whose identity enters
// the digest when they exist. One list for every target, deliberately: a
// bundle of any target that holds one of them has it covered, so the identity
// of a given bundle never depends on which target it was inspected for.
inline constexpr std::array<std::string_view, 3> kAuxiliaryExecutables{
    "Contents/Resources/codex-cli/bin/codex",
    "Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex",
    "Contents/Resources/codex",
};

struct BundleRecord {
  std::string bundle_path;        // canonical
  std::string bundle_identifier;  // one of the target's ids
  Document version;               // property-list value, or "" when absent
  Document build;                 // property-list value, or "" when absent
  std::string identity;           // 64 lower-case hexadecimal digits

  // The five members "bundlePath", "bundleIdentifier", "version", "build",
  // "identity".
  Document ToJson() const;
};

// The token of the item at `path`: [path, device, inode, size, mtime] when its
// own attributes (a final symbolic link not followed) can be read, else [path,
// "missing"]. The path is written as given. Never fails.
Document FileToken(const std::string& path);

// The identity digest of the bundle at the canonical `bundle_path`: SHA-256 of
// the written token list (Info.plist, the main executable when the bundle names
// one, then each auxiliary executable that exists), as 64 lower-case
// hexadecimal digits.
std::string IdentityDigest(const std::string& bundle_path,
                           const platform::Bundle& bundle);

// The record of the bundle at `candidate_path` when it is an application bundle
// of `entry`: the extension of its canonical path is "app" in any letter case,
// the directory can be opened, and its Info.plist's "CFBundleIdentifier" is
// exactly one of `entry.ids`. Nothing for an absent path and on every refusal.
std::optional<BundleRecord> BundleInfo(
    const std::optional<std::string>& candidate_path, const TargetEntry& entry);

}  // namespace appwarden

#endif  // APPWARDEN_BUNDLE_IDENTITY_H_
