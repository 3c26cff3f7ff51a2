// A target of the catalogue whose well-known install locations are moved into
// a test's own folder: its "/Applications/Codex.app" becomes
// "<folder>/Applications/Codex.app". Unit tests inspect through it, so that
// no test ever sees the bundles of the machine's real /Applications.
#ifndef APPWARDEN_TESTING_ISOLATED_TARGET_H_
#define APPWARDEN_TESTING_ISOLATED_TARGET_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "target_catalog.h"

namespace appwarden_test {

class IsolatedTarget {
 public:
  // The catalogue's entry for `key`, which must be one, with its paths under
  // `folder`.
  IsolatedTarget(std::string_view key, const std::filesystem::path& folder)
      : entry_(*appwarden::TargetCatalog(key)) {
    for (const std::string_view path : entry_.paths)
      paths_.push_back(folder.string() + std::string(path));
    views_.assign(paths_.begin(), paths_.end());
    entry_.paths = views_;
  }
  IsolatedTarget(const IsolatedTarget&) = delete;
  IsolatedTarget& operator=(const IsolatedTarget&) = delete;

  const appwarden::TargetEntry& entry() const { return entry_; }

 private:
  appwarden::TargetEntry entry_;
  std::vector<std::string> paths_;
  std::vector<std::string_view> views_;
};

}  // namespace appwarden_test

#endif  // APPWARDEN_TESTING_ISOLATED_TARGET_H_
