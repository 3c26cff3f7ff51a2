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
  // Bundle identifiers that belong to it.
  std::span<const std::string_view> ids;
  // Well-known install locations, in order.
  std::span<const std::string_view> paths;
};

// The entry for a target key, compared exactly (no case folding, prefix or
// alias), or nullptr when the key is not in the catalogue.
const TargetEntry* TargetCatalog(std::string_view key);

// True when `word` is exactly one of "inspect", "quit", "wait" and "open".
bool IsCommandWord(std::string_view word);

}  // namespace appwarden

#endif  // APPWARDEN_TARGET_CATALOG_H_
