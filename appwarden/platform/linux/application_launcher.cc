// Opening an application on Linux: the running application from the bundle
// when there is one, else its executable started with posix_spawn, reported
// from a thread of its own. The child gets default signal dispositions and an
// empty signal mask, none of this program's descriptors, and /dev/null for its
// standard streams, so nothing it prints can reach this program's output.
#include "application_launcher.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <system_error>
#include <thread>
#include <vector>

#include "running_application.h"
#include "system_calls.h"

extern char** environ;

namespace appwarden::platform::linux_layer {
namespace {

constexpr int kFirstInheritedDescriptor = 3;

// The caller's environment with `added` set on top of it.
std::vector<std::string> Environment(
    const std::map<std::string, std::string>& added) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (!added.contains(name)) entries.emplace_back(text);
  }
  for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Owns the two posix_spawn attribute objects for one call.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // Zero when every setting was accepted, else the error.
  int Prepare() {
    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    int error = posix_spawnattr_setflags(
        &attributes_,
        POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes_, &empty);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes_, &all);
    for (int fd = 0; fd <= 2 && error == 0; ++fd) {
      error = posix_spawn_file_actions_addopen(
          &actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (error == 0) {
      error = posix_spawn_file_actions_addclosefrom_np(
          &actions_, kFirstInheritedDescriptor);
    }
    if (error == 0)
      error = posix_spawn_file_actions_addchdir_np(&actions_, "/");
    return error;
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

LaunchResult LaunchExecutable(
    const std::string& executable,
    const std::map<std::string, std::string>& added_environment) {
  SpawnSettings settings;
  if (const int error = settings.Prepare(); error != 0) return {-1, error};
  std::vector<std::string> arguments = {executable};
  std::vector<std::string> environment = Environment(added_environment);
  std::vector<char*> argument_pointers = Pointers(arguments);
  std::vector<char*> environment_pointers = Pointers(environment);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, executable.c_str(), settings.actions(),
                                settings.attributes(), argument_pointers.data(),
                                environment_pointers.data());
  if (error != 0) return {-1, error};
  return {pid, 0};
}

namespace {

// Opens the bundle at `bundle_path` and reports the outcome through
// `completion`. Runs on a thread of its own and touches nothing but what it was
// given.
void OpenOnThread(std::shared_ptr<WorkspaceEvents> events,
                  std::string bundle_path, OpenConfiguration configuration,
                  OpenCompletionHandler completion) {
  std::unique_ptr<RunningApplication> application;
  std::optional<int> error;
  if (!configuration.creates_new_application_instance) {
    const std::string wanted = CanonicalPath(bundle_path);
    for (auto& running : AllRunningApplications(events)) {
      const std::optional<std::string> path = running->BundlePath();
      if (path && CanonicalPath(*path) == wanted && !running->IsTerminated()) {
        application = std::move(running);
        break;
      }
    }
  }
  if (application == nullptr) {
    const std::optional<Bundle> bundle = OpenBundle(bundle_path);
    const std::optional<std::string> executable =
        bundle ? bundle->ExecutablePath() : std::nullopt;
    if (!executable) {
      error = ENOENT;
    } else {
      const LaunchResult launch =
          LaunchExecutable(*executable, configuration.environment);
      if (launch.error != 0) {
        error = launch.error;
      } else {
        // The process is this program's child and cannot be reaped behind its
        // back, so the pidfd is sure to be its own.
        application = LaunchedApplication(launch.pid, OpenPidFd(launch.pid),
                                          bundle_path, events);
      }
    }
  }
  completion(std::move(application), error);
  events->Notify();
}

}  // namespace

void RequestOpen(const std::shared_ptr<WorkspaceEvents>& events,
                 const std::string& bundle_path,
                 const OpenConfiguration& configuration,
                 OpenCompletionHandler completion) {
  // Detached: the request is not awaited once the caller stops waiting for
  // it, and the thread holds its own share of everything it touches.
  try {
    std::thread(OpenOnThread, events, bundle_path, configuration, completion)
        .detach();
  } catch (const std::system_error& failure) {
    // No thread to be had: the request fails at once, reported as it would
    // have been.
    completion(nullptr, failure.code().value());
    events->Notify();
  }
}

}  // namespace appwarden::platform::linux_layer
