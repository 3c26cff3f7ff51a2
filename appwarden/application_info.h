// Inspection of one target: which bundle on disk counts as its installation,
// which processes run from exactly that bundle, and how many further copies run
// from other places. The record is both the reply of "inspect" and the fresh
// view that every acting command checks its request against.
#ifndef APPWARDEN_APPLICATION_INFO_H_
#define APPWARDEN_APPLICATION_INFO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle_identity.h"
#include "json_writer.h"
#include "platform/platform.h"
#include "process_records.h"
#include "target_catalog.h"

namespace appwarden {

struct ApplicationRecord {
  // The chosen bundle; nothing when not installed.
  std::optional<BundleRecord> bundle;
  std::string target;
  std::string name;
  std::vector<ProcessRecord> processes;  // those running from the chosen bundle
  std::int64_t other_running_copies = 0;

  // The bundle's five members when installed, then "target", "name",
  // "installed", "processes" and "otherRunningCopies".
  Document ToJson() const;
};

// Inspects target `key` with catalogue entry `entry`. Never fails: whatever
// cannot be read makes a candidate or a running application not count.
ApplicationRecord ApplicationInfo(std::string_view key,
                                  const TargetEntry& entry,
                                  platform::Workspace& workspace);

}  // namespace appwarden

#endif  // APPWARDEN_APPLICATION_INFO_H_
