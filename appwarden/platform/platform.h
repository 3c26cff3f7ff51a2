// The platform operations that appwarden's logic is written against: paths,
// bundles, property lists, file attributes and SHA-256 as plain functions, and
// the application services (running applications, opening an application, the
// run loop) behind the `Workspace` interface, which tests can replace with a
// fake. The Linux layer lives in platform/linux/, the macOS layer that
// implements this same header beside it in platform/macos/.
#ifndef APPWARDEN_PLATFORM_PLATFORM_H_
#define APPWARDEN_PLATFORM_PLATFORM_H_

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace appwarden::platform {

// ---------------------------------------------------------------------------------
// Paths and files.

// The canonical form of a path: absolute, "." and ".." components removed,
// symbolic links resolved on the longest prefix that exists, no trailing "/"
// (the root stays "/"). Every bundle and executable path that is stored or
// compared comes from this function, so that one item reached through different
// spellings yields one string.
std::string CanonicalPath(std::string_view path);

// True when an item exists at `path`, following symbolic links.
bool FileExists(const std::string& path);

// The attributes of the item itself (a final symbolic link is not followed).
struct FileAttributes {
  std::uint64_t file_system_number = 0;  // the device that holds the item
  std::uint64_t file_number = 0;         // the inode number
  std::uint64_t size = 0;                // bytes
  // Seconds since 1970, with the fraction.
  double modification_time = 0;
};
// Nothing when the attributes cannot be read (no such item, no access).
std::optional<FileAttributes> AttributesOfItem(const std::string& path);

// ---------------------------------------------------------------------------------
// Property lists and bundles.

// A value of a property list's top-level dictionary as far as JSON can carry
// it. Kinds that JSON cannot carry (dates, raw data) and nested arrays and
// dictionaries are `std::monostate`. An integer is `std::int64_t` unless it is
// 2^63 or more.
using PropertyValue = std::variant<std::monostate, std::string, std::int64_t,
                                   std::uint64_t, double, bool>;
using PropertyList = std::map<std::string, PropertyValue, std::less<>>;

// The values of `keys` in the top-level dictionary of the property-list file
// at `path` (XML or binary); a key that the dictionary lacks has no entry.
// Nothing when the file is absent, unreadable, not a regular file, too large,
// not a property list, holds a string that is not valid UTF-8 or that cannot be
// read whole, is not a dictionary at its top level, or is refused by the bounds
// that keep any list cheap to read (nesting, number of objects, markup
// declarations). The whole list is checked, whatever the keys. Never blocks on
// a FIFO or device and never crashes on hostile nesting.
std::optional<PropertyList> ReadPropertyList(
    const std::string& path, std::initializer_list<std::string_view> keys);

// An application bundle directory that could be opened, with what its
// Info.plist says, read once when the bundle was opened, as the system's
// bundle object keeps its information dictionary: nothing later reads the
// list again.
class Bundle {
 public:
  Bundle(std::string path, std::optional<PropertyList> info)
      : path_(std::move(path)), info_(std::move(info)) {}
  const std::string& path() const { return path_; }

  // The entries of the bundle's Info.plist that appwarden reads (ReadInfoPlist
  // in bundle_layout.h), or nothing when ReadPropertyList refused the list or
  // there is none.
  const std::optional<PropertyList>& info() const { return info_; }

  // The path of the bundle's main executable, when the bundle names one that
  // exists; the path is not canonicalised. Nothing otherwise.
  std::optional<std::string> ExecutablePath() const;

 private:
  std::string path_;
  std::optional<PropertyList> info_;
};

// The bundle at `path` with its Info.plist read, or nothing when the path does
// not name a directory that can be opened.
std::optional<Bundle> OpenBundle(const std::string& path);

// ---------------------------------------------------------------------------------
// SHA-256.

using Sha256Digest = std::array<std::uint8_t, 32>;
Sha256Digest Sha256(std::string_view bytes);

// ---------------------------------------------------------------------------------
// Time. Points in time that the logic waits for are on a monotonic clock, so
// that a step of the wall clock cannot stretch or cut a wait.

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// The deadline `seconds` from now, on the monotonic clock.
inline Deadline DeadlineFromNow(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds));
}
// The seconds from now until `deadline`: zero or less once it has come.
inline double TimeIntervalSinceNow(Deadline deadline) {
  return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// ---------------------------------------------------------------------------------
// Application services.

// One running application, as the platform saw it when the object was made. The
// object stays tied to that very process: whatever is done through it later
// reaches this process or nothing, never a process that reused its id. While it
// exists, the run loop of its `Workspace` returns early when the process
// terminates.
class RunningApplication {
 public:
  virtual ~RunningApplication() = default;

  virtual pid_t ProcessIdentifier() const = 0;
  // The bundle identifier, or nothing when it has none.
  virtual std::optional<std::string> BundleIdentifier() const = 0;
  // The path of the bundle it was launched from (not canonicalised), or
  // nothing.
  virtual std::optional<std::string> BundlePath() const = 0;
  // True once the application has terminated (asked afresh on every call).
  virtual bool IsTerminated() const = 0;
  // The launch moment in seconds since 1970, or nothing when it is not known.
  // One process yields the same value on every run.
  virtual std::optional<double> LaunchDate() const = 0;
  // Asks the application to quit in the normal way of the platform and returns
  // at once: true when the request was delivered. Nothing stronger is ever
  // sent.
  virtual bool Terminate() = 0;
};

// How an application is to be opened.
struct OpenConfiguration {
  bool activates = true;
  bool creates_new_application_instance = false;
  // Variables added for the application.
  std::map<std::string, std::string> environment;
};

// Called once with the outcome of an open request, on a thread of the
// platform's choosing: the running application, or nothing, and an error
// number, or nothing.
using OpenCompletionHandler = std::function<void(
    std::unique_ptr<RunningApplication> application, std::optional<int> error)>;

class Workspace {
 public:
  virtual ~Workspace() = default;

  // The applications running for the current user, in the platform's order.
  virtual std::vector<std::unique_ptr<RunningApplication>>
  RunningApplications() = 0;

  // The running application with that process id, or nothing when there is none
  // (or it is not an application of the current user).
  virtual std::unique_ptr<RunningApplication>
  RunningApplicationWithProcessIdentifier(pid_t pid) = 0;

  // The path of the installed application that the platform would launch for
  // the bundle identifier, or nothing.
  virtual std::optional<std::string> UrlForApplicationWithBundleIdentifier(
      std::string_view bundle_identifier) = 0;

  // Asks the platform to open the application bundle at `bundle_path` and
  // returns at once; `completion` is called later with the outcome, on another
  // thread, or never.
  virtual void OpenApplication(const std::string& bundle_path,
                               const OpenConfiguration& configuration,
                               OpenCompletionHandler completion) = 0;

  // Runs the calling thread's run loop until `deadline`, or sooner: it returns
  // as soon as an open request reports its outcome or a process of a live
  // `RunningApplication` object terminates.
  virtual void RunUntil(Deadline deadline) = 0;
};

// The workspace of the platform this program was built for.
std::unique_ptr<Workspace> MakeWorkspace();

}  // namespace appwarden::platform

#endif  // APPWARDEN_PLATFORM_PLATFORM_H_
