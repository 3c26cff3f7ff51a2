// ApplicationInfo: one snapshot of the running applications, the candidate
// locations in their fixed order, the first acceptable bundle, and the
// processes that run from it.
#include "application_info.h"

#include <algorithm>
#include <memory>
#include <set>

namespace appwarden {
namespace {

using RunningList = std::vector<std::unique_ptr<platform::RunningApplication>>;

// The running applications of the target whose bundle BundleInfo accepts, in
// the platform's order, and the distinct canonical paths of those bundles.
struct RunningMatches {
  RunningList applications;
  std::set<std::string> paths;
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
    matches.paths.insert(bundle->bundle_path);
    matches.applications.push_back(std::move(application));
  }
  return matches;
}

// The places to look for the installed bundle, in order of preference: the one
// place the target runs from, the platform's choice for each identifier, the
// well-known paths, then wherever running copies were launched from. Not
// de-duplicated.
std::vector<std::string> CandidateLocations(const RunningMatches& running,
                                            const TargetEntry& entry,
                                            platform::Workspace& workspace) {
  std::vector<std::string> candidates;
  if (running.paths.size() == 1) candidates.push_back(*running.paths.begin());
  for (std::string_view identifier : entry.ids) {
    if (auto url =
            workspace.UrlForApplicationWithBundleIdentifier(identifier)) {
      candidates.push_back(std::move(*url));
    }
  }
  for (std::string_view path : entry.paths) candidates.emplace_back(path);
  for (const auto& application : running.applications) {
    if (auto url = application->BundlePath())
      candidates.push_back(std::move(*url));
  }
  return candidates;
}

std::optional<BundleRecord> ChooseBundle(
    const std::vector<std::string>& candidates, const TargetEntry& entry) {
  for (const std::string& candidate : candidates) {
    if (auto bundle = BundleInfo(candidate, entry)) return bundle;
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
  record.bundle =
      ChooseBundle(CandidateLocations(running, entry, workspace), entry);
  record.target = key;
  record.name = entry.name;
  if (record.bundle) {
    record.processes =
        ProcessesOfBundle(running.applications, record.bundle->bundle_path);
  }
  // The copies besides the chosen bundle: every running place but its own,
  // whether or not the chosen bundle runs.
  record.other_running_copies = static_cast<std::int64_t>(
      std::ranges::count_if(running.paths, [&record](const std::string& path) {
        return !record.bundle || path != record.bundle->bundle_path;
      }));
  return record;
}

}  // namespace appwarden
