// Process records and the checks that tie a request to the present: the record
// of one running application, the live application that a record of the request
// still names, and whether the request names the bundle that this run's
// inspection found. They make sure no action falls on a reused process id,
// another copy of the application, or a bundle that changed since the
// inspection.
#ifndef APPWARDEN_PROCESS_RECORDS_H_
#define APPWARDEN_PROCESS_RECORDS_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bundle_identity.h"
#include "json_writer.h"
#include "platform/platform.h"
#include "request_document.h"

namespace appwarden {

struct ProcessRecord {
  pid_t pid = 0;
  std::int64_t launched_at = 0;   // whole milliseconds since 1970
  std::string bundle_path;        // canonical
  std::string bundle_identifier;  // "" when the application has none

  // The four members "pid", "launchedAt", "bundlePath", "bundleIdentifier".
  Document ToJson() const;
};

// `seconds` in whole milliseconds, rounded to nearest with halves away from
// zero; nothing when that does not fit 64 bits.
std::optional<std::int64_t> RoundToMilliseconds(double seconds);

// The record of `application`; nothing when it has no bundle path, has
// terminated, or its launch moment is unknown.
std::optional<ProcessRecord> ProcessInfo(
    const platform::RunningApplication& application);

// The live application that `record` (one element of the request's
// "processes") names, only when it is still the same process, running from the
// request's bundle: same pid, same "launchedAt", and the request's top-level
// "bundlePath" and "bundleIdentifier". The record's own copies of those two are
// not read. Nothing otherwise.
std::unique_ptr<platform::RunningApplication> MatchingProcess(
    const ListedProcess& record, const RequestDocument& request,
    platform::Workspace& workspace);

// True when the request's "bundlePath", "bundleIdentifier" and "identity" equal
// those of `fresh`, the bundle that this run's inspection chose; false when it
// found none.
bool SameBundle(const RequestDocument& request,
                const std::optional<BundleRecord>& fresh);

}  // namespace appwarden

#endif  // APPWARDEN_PROCESS_RECORDS_H_
