// The Linux workspace: running applications from /proc, the installed
// application for a bundle identifier from /Applications and ~/Applications,
// opening an application on a thread of its own, and the run loop.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "application_launcher.h"
#include "platform/bundle_layout.h"
#include "platform/platform.h"
#include "proc_text.h"
#include "property_list.h"
#include "running_application.h"
#include "system_calls.h"
#include "workspace_events.h"

namespace appwarden::platform {
namespace {

using linux_layer::WorkspaceEvents;

// The folders searched for an installed application, in this order.
constexpr std::string_view kSystemApplications = "/Applications";
// Inside the home folder.
constexpr std::string_view kUserApplications = "Applications";
constexpr std::size_t kPasswdLimit = 1 << 24;

// HOME, or the home folder of the caller's user when HOME is unset.
std::optional<std::string> HomeFolder() {
  if (const char* home = getenv("HOME"); home != nullptr && *home != '\0')
    return home;
  const auto passwd =
      linux_layer::ReadSmallFile(AT_FDCWD, "/etc/passwd", kPasswdLimit);
  if (!passwd) return std::nullopt;
  return linux_layer::HomeOfUser(*passwd, getuid());
}

// The "*.app" entries directly inside `folder`, in byte order of their names.
std::vector<std::string> BundlesIn(const std::string& folder) {
  std::vector<std::string> names;
  const UniqueDirectory directory(opendir(folder.c_str()));
  if (directory == nullptr) return names;
  while (const dirent* entry = readdir(directory.get())) {
    if (HasAppExtension(entry->d_name)) names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Lists that cannot hold the identifier anywhere are passed over unparsed, so
// that a search past many unrelated bundles costs little more than reading
// them.
bool HasIdentifier(const std::string& bundle, std::string_view identifier,
                   std::string& buffer) {
  // Every entry that an inspection reads is kept, so that the list found need
  // not be read again when the bundle is opened.
  const std::optional<PropertyList> info = linux_layer::ReadPropertyListHolding(
      InfoPlistPath(bundle), identifier, kInfoPlistKeys, buffer);
  return info && StringValue(*info, "CFBundleIdentifier") == identifier;
}

class LinuxWorkspace final : public Workspace {
 public:
  explicit LinuxWorkspace(std::shared_ptr<WorkspaceEvents> events)
      : events_(std::move(events)) {}

  std::vector<std::unique_ptr<RunningApplication>> RunningApplications()
      override {
    return linux_layer::AllRunningApplications(events_);
  }

  std::unique_ptr<RunningApplication> RunningApplicationWithProcessIdentifier(
      pid_t pid) override {
    return linux_layer::ApplicationWithProcessIdentifier(pid, events_);
  }

  std::optional<std::string> UrlForApplicationWithBundleIdentifier(
      std::string_view bundle_identifier) override {
    std::vector<std::string> folders = {std::string(kSystemApplications)};
    if (const std::optional<std::string> home = HomeFolder()) {
      folders.push_back(*home + "/" + std::string(kUserApplications));
    }
    std::string buffer;
    for (const std::string& folder : folders) {
      for (const std::string& name : BundlesIn(folder)) {
        std::string bundle = folder + "/" + name;
        if (HasIdentifier(bundle, bundle_identifier, buffer)) return bundle;
      }
    }
    return std::nullopt;
  }

  void OpenApplication(const std::string& bundle_path,
                       const OpenConfiguration& configuration,
                       OpenCompletionHandler completion) override {
    linux_layer::RequestOpen(events_, bundle_path, configuration,
                             std::move(completion));
  }

  void RunUntil(Deadline deadline) override { events_->WaitUntil(deadline); }

 private:
  const std::shared_ptr<WorkspaceEvents> events_;
};

}  // namespace

std::unique_ptr<Workspace> MakeWorkspace() {
  return std::make_unique<LinuxWorkspace>(WorkspaceEvents::Make());
}

}  // namespace appwarden::platform
