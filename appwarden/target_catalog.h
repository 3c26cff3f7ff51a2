// The constant catalogue of the applications that appwarden manages, and the
// command words it accepts. Both are fixed when the program is built; nothing
// at run time adds to them or changes them.
#ifndef APPWARDEN_TARGET_CATALOG_H_
#define APPWARDEN_TARGET_CATALOG_H_

#include <span>
#include <string_view>

namespace appwarden {

// One managed application.
struct TargetEntry {
  std::string_view name;  // display name, copied into the record
  std::span<const std::string_view>
      ids;  // bundle identifiers that belong to it
  std::span<const std::string_view>
      paths;  // well-known install locations, in order
  // The executables that its bundles carry besides the main one, relative to
  // the bundle directory, in order; empty for most targets.
  std::span<const std::string_view> auxiliary_executables = {};
};

// The entry for a target key, compared exactly (no case folding, prefix or
// alias), or nullptr when the key is not in the catalogue.
const TargetEntry* TargetCatalog(std::string_view key);

// The auxiliary executables of every target, in catalogue order. The identity
// digest of a bundle covers each of them that exists, whichever target the
// bundle belongs to: one list for every bundle, so that what a bundle's
// identity covers does not depend on the target that asks.
std::span<const std::string_view> AllAuxiliaryExecutables();

// True when `word` is exactly one of "inspect", "quit", "wait" and "open".
bool IsCommandWord(std::string_view word);

}  // namespace appwarden

#endif  // APPWARDEN_TARGET_CATALOG_H_
