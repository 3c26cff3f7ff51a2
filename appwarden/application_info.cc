// ApplicationInfo: one snapshot of the running applications, the candidate
// locations in their fixed order, the first acceptable bundle, and the
// processes that run from it.
#include "application_info.h"

#include <algorithm>
#include <map>
#include <memory>

namespace appwarden {
namespace {

using RunningList = std::vector<std::unique_ptr<platform::RunningApplication>>;

// The running applications of the target whose bundle BundleInfo accepts, in
// the platform's order, and the records of those bundles by their distinct
// canonical paths.
struct RunningMatches {
  RunningList applications;
  std::map<std::string, BundleRecord> bundles;
};

bool HasTargetIdentifier(const platform::RunningApplication& application,
                         const TargetEntry& entry) {
  const std::optional<std::string> identifier = application.BundleIdentifier();
  return identifier &&
         std::ranges::find(entry.ids, *identifier) != entry.ids.end();
}

RunningMatches ScanRunningApplications(const TargetEntry& entry,
                                       platform::Workspace& workspace) {
  RunningMatches matches;
  for (auto& application : workspace.RunningApplications()) {
    if (!HasTargetIdentifier(*application, entry) ||
        application->IsTerminated()) {
      continue;
    }
    const std::optional<std::string> bundle_path = application->BundlePath();
    if (!bundle_path) continue;
    const std::optional<BundleRecord> bundle = BundleInfo(bundle_path, entry);
    if (!bundle) continue;
    matches.bundles.emplace(bundle->bundle_path, *bundle);
    matches.applications.push_back(std::move(application));
  }
  return matches;
}

// The first place that BundleInfo accepts, in order of preference: the one
// place the target runs from, the platform's choice for each identifier, the
// well-known paths, then wherever running copies were launched from. A place is
// looked up only when every place before it was refused, so that a target that
// runs from one place costs no search of the installed applications; and that
// one place, which the scan of the running applications has just accepted, is
// not opened again.
std::optional<BundleRecord> ChooseBundle(const RunningMatches& running,
                                         const TargetEntry& entry,
                                         platform::Workspace& workspace) {
  if (running.bundles.size() == 1) return running.bundles.begin()->second;
  for (std::string_view identifier : entry.ids) {
    if (auto bundle = BundleInfo(
            workspace.UrlForApplicationWithBundleIdentifier(identifier), entry))
      return bundle;
  }
  for (std::string_view path : entry.paths) {
    if (auto bundle = BundleInfo(std::string(path), entry)) return bundle;
  }
  for (const auto& application : running.applications) {
    if (auto bundle = BundleInfo(application->BundlePath(), entry))
      return bundle;
  }
  return std::nullopt;
}

std::vector<ProcessRecord> ProcessesOfBundle(const RunningList& running,
                                             const std::string& bundle_path) {
  std::vector<ProcessRecord> processes;
  for (const auto& application : running) {
    std::optional<ProcessRecord> record = ProcessInfo(*application);
    if (record && record->bundle_path == bundle_path) {
      processes.push_back(std::move(*record));
    }
  }
  return processes;
}

}  // namespace

Document ApplicationRecord::ToJson() const {
  Document record = bundle ? bundle->ToJson() : Document::object();
  record["target"] = target;
  record["name"] = name;
  record["installed"] = bundle.has_value();
  record["processes"] = Document::array();
  for (const ProcessRecord& process : processes) {
    record["processes"].push_back(process.ToJson());
  }
  record["otherRunningCopies"] = other_running_copies;
  return record;
}

ApplicationRecord ApplicationInfo(std::string_view key,
                                  const TargetEntry& entry,
                                  platform::Workspace& workspace) {
  const RunningMatches running = ScanRunningApplications(entry, workspace);
  ApplicationRecord record;
  record.bundle = ChooseBundle(running, entry, workspace);
  record.target = key;
  record.name = entry.name;
  if (record.bundle) {
    record.processes =
        ProcessesOfBundle(running.applications, record.bundle->bundle_path);
  }
  // The copies besides the chosen bundle: every running place but its own,
  // whether or not the chosen bundle runs.
  record.other_running_copies = static_cast<std::int64_t>(
      std::ranges::count_if(running.bundles, [&record](const auto& place) {
        return !record.bundle || place.first != record.bundle->bundle_path;
      }));
  return record;
}

}  // namespace appwarden
