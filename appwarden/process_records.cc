// ProcessInfo, MatchingProcess and SameBundle.
#include "process_records.h"

#include <cmath>

namespace appwarden {
namespace {

constexpr double kMillisecondsPerSecond = 1000.0;
// 2^63 is exact as a double, while the largest std::int64_t, 2^63 - 1, is not; hence the strict
// upper bound.
constexpr double kTwoToThe63 = 9223372036854775808.0;

}  // namespace

Document ProcessRecord::ToJson() const {
  return Document{{"pid", pid},
                  {"launchedAt", launched_at},
                  {"bundlePath", bundle_path},
                  {"bundleIdentifier", bundle_identifier}};
}

std::optional<std::int64_t> RoundToMilliseconds(double seconds) {
  // std::round takes halves away from zero.
  const double milliseconds = std::round(seconds * kMillisecondsPerSecond);
  // Negated so that NaN, which fails both comparisons, is refused too. It must precede the cast,
  // which is undefined for a value out of range.
  if (!(milliseconds >= -kTwoToThe63 && milliseconds < kTwoToThe63))
    return std::nullopt;
  return static_cast<std::int64_t>(milliseconds);
}

std::optional<ProcessRecord> ProcessInfo(
    const platform::RunningApplication& application) {
  const std::optional<std::string> bundle_path = application.BundlePath();
  if (!bundle_path || application.IsTerminated()) return std::nullopt;
  const std::optional<double> launch_date = application.LaunchDate();
  if (!launch_date) return std::nullopt;
  const std::optional<std::int64_t> launched_at =
      RoundToMilliseconds(*launch_date);
  if (!launched_at) return std::nullopt;
  // The path is made canonical here, so callers can compare it as plain text.
  return ProcessRecord{
      .pid = application.ProcessIdentifier(),
      .launched_at = *launched_at,
      .bundle_path = platform::CanonicalPath(*bundle_path),
      .bundle_identifier = application.BundleIdentifier().value_or(""),
  };
}

// A pid may since have passed to another process, so the launch moment must agree too. ProcessInfo
// rounds it to whole milliseconds, which makes exact equality usable.
std::unique_ptr<platform::RunningApplication> MatchingProcess(
    const ListedProcess& record, const RequestDocument& request,
    platform::Workspace& workspace) {
  if (!record.pid) return nullptr;
  std::unique_ptr<platform::RunningApplication> application =
      workspace.RunningApplicationWithProcessIdentifier(*record.pid);
  if (!application) return nullptr;
  const std::optional<ProcessRecord> live = ProcessInfo(*application);
  if (!live || record.launched_at != live->launched_at) return nullptr;
  // A request without a bundle path differs from every live path, so it matches nothing.
  if (request.bundle_path != live->bundle_path) return nullptr;
  if (request.bundle_identifier != live->bundle_identifier) return nullptr;
  return application;
}

bool SameBundle(const RequestDocument& request,
                const std::optional<BundleRecord>& fresh) {
  // A missing identity is refused here and not left to the comparison below, so it matches no
  // bundle whatever `fresh` holds.
  if (!request.bundle_path || !request.identity || !fresh) return false;
  return request.bundle_path == fresh->bundle_path &&
         request.bundle_identifier == fresh->bundle_identifier &&
         request.identity == fresh->identity;
}

}  // namespace appwarden
