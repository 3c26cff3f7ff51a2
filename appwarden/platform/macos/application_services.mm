// The part of the macOS layer that has no C interface of the same meaning, in
// Objective-C++ under ARC. Foundation: canonical paths through NSURL, property
// lists, bundles, and the run loop. AppKit: running applications, the installed
// application for a bundle identifier, and opening one. Every Objective-C
// exception is caught here and becomes "nothing" or "false"; no Objective-C type
// appears in platform.h.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include <unistd.h>

#include <limits.h>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "exit_watch.h"
#include "files.h"
#include "platform/linux/property_list_shape.h"
#include "platform/platform.h"
#include "process_facts.h"
#include "utf8.h"

// The target of the run loop's wake-ups and of its deadline timer: both only
// need to be handled for the loop to return.
@interface AppwardenRunLoopWaker : NSObject
- (void)wake;
- (void)deadlineReached:(NSTimer*)timer;
@end

@implementation AppwardenRunLoopWaker
- (void)wake {
}
- (void)deadlineReached:(NSTimer*)timer {
}
@end

namespace appwarden::platform {
namespace {

using macos_layer::ExitWatch;
using macos_layer::ProcessStart;

constexpr std::size_t kMaxPropertyListBytes = 1 << 20;

// ---------------------------------------------------------------------------
// Strings between the two languages.

// The NSString of UTF-8 `bytes`, or nil when they are not UTF-8.
NSString* StringOf(std::string_view bytes) {
  return [[NSString alloc] initWithBytes:bytes.data()
                                  length:bytes.size()
                                encoding:NSUTF8StringEncoding];
}

// The UTF-8 bytes of `text`, or nothing when it is not a string or holds what
// UTF-8 cannot carry (a lone surrogate). NUL characters are kept.
std::optional<std::string> Utf8Of(id text) {
  if (![text isKindOfClass:[NSString class]]) return std::nullopt;
  NSData* data = [(NSString*)text dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:NO];
  if (data == nil) return std::nullopt;
  std::string bytes(static_cast<const char*>(data.bytes), data.length);
  if (!IsValidUtf8(bytes)) return std::nullopt;
  return bytes;
}

// The path of a file URL, or nothing.
std::optional<std::string> PathOf(NSURL* url) {
  if (url == nil || !url.isFileURL) return std::nullopt;
  return Utf8Of(url.path);
}

// `url` with its symbolic links resolved on the longest prefix that exists and
// the rest appended unchanged. NSURL resolves links only in a path that exists
// as a whole (GNUstep leaves a link before a missing tail unresolved), so the
// missing tail is taken off first.
NSURL* ResolvedOnLongestExistingPrefix(NSURL* url) {
  NSMutableArray* missing = [NSMutableArray array];
  NSURL* prefix = url;
  while (!FileExists(Utf8Of(prefix.path).value_or("/")) && prefix.path.length > 1) {
    [missing insertObject:prefix.lastPathComponent atIndex:0];
    prefix = prefix.URLByDeletingLastPathComponent;
  }
  NSURL* resolved = [prefix URLByResolvingSymlinksInPath];
  for (NSString* component in missing) {
    resolved = [resolved URLByAppendingPathComponent:component];
  }
  return resolved;
}

std::string AbsolutePath(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  char buffer[PATH_MAX];
  std::string absolute = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
  if (!absolute.ends_with('/')) absolute += '/';
  absolute += path;
  return absolute;
}

// ---------------------------------------------------------------------------
// Property lists.

// True when every string and key in `node` converts to UTF-8. The depth was
// bounded before parsing, so the recursion is too.
bool StringsAreUtf8(id node) {
  if ([node isKindOfClass:[NSString class]]) return Utf8Of(node).has_value();
  if ([node isKindOfClass:[NSArray class]]) {
    for (id element in (NSArray*)node) {
      if (!StringsAreUtf8(element)) return false;
    }
    return true;
  }
  if ([node isKindOfClass:[NSDictionary class]]) {
    NSDictionary* dictionary = node;
    for (id key in dictionary) {
      if (!StringsAreUtf8(key) || !StringsAreUtf8([dictionary objectForKey:key])) return false;
    }
  }
  return true;
}

// A boolean is one of the two shared boolean numbers, whatever its encoding
// says (a boolean and a char number share one).
bool IsBoolean(NSNumber* number) {
  return number == [NSNumber numberWithBool:YES] || number == [NSNumber numberWithBool:NO];
}

PropertyValue ValueOf(id value) {
  if ([value isKindOfClass:[NSString class]]) {
    if (std::optional<std::string> text = Utf8Of(value)) return *text;
    return std::monostate();
  }
  if (![value isKindOfClass:[NSNumber class]]) return std::monostate();
  NSNumber* number = value;
  if (IsBoolean(number)) return static_cast<bool>(number.boolValue);
  const char type = number.objCType[0];
  if (type == 'd' || type == 'f') {
    const double real = number.doubleValue;
    // JSON has no form for infinities and NaN.
    if (!std::isfinite(real)) return std::monostate();
    return real;
  }
  if (type == 'Q') {
    return static_cast<std::int64_t>(number.unsignedLongLongValue);
  }
  return static_cast<std::int64_t>(number.longLongValue);
}

std::optional<PropertyList> ParsePropertyList(const std::string& bytes,
                                              std::initializer_list<std::string_view> keys) {
  NSData* data = [NSData dataWithBytesNoCopy:const_cast<char*>(bytes.data())
                                      length:bytes.size()
                                freeWhenDone:NO];
  id root = [NSPropertyListSerialization propertyListWithData:data
                                                      options:NSPropertyListImmutable
                                                       format:nullptr
                                                        error:nullptr];
  if (![root isKindOfClass:[NSDictionary class]] || !StringsAreUtf8(root)) {
    return std::nullopt;
  }
  NSDictionary* dictionary = root;
  PropertyList entries;
  for (id key in dictionary) {
    std::optional<std::string> name = Utf8Of(key);
    if (name && std::find(keys.begin(), keys.end(), *name) != keys.end()) {
      entries.insert_or_assign(std::move(*name), ValueOf([dictionary objectForKey:key]));
    }
  }
  return entries;
}

// ---------------------------------------------------------------------------
// Running applications.

// Wakes the run loop of the thread that made the workspace, from any thread.
// Each wake-up is counted, so that the loop can tell it from other sources.
class RunLoopWaker {
 public:
  RunLoopWaker()
      : thread_([NSThread currentThread]), target_([[AppwardenRunLoopWaker alloc] init]) {}

  void Wake() {
    wakes_.fetch_add(1);
    @autoreleasepool {
      @try {
        [target_ performSelector:@selector(wake) onThread:thread_ withObject:nil waitUntilDone:NO];
      } @catch (...) {
        // The loop then returns at its deadline.
      }
    }
  }

  std::uint64_t Wakes() const { return wakes_.load(); }
  AppwardenRunLoopWaker* target() const { return target_; }

 private:
  NSThread* const thread_;
  AppwardenRunLoopWaker* const target_;
  std::atomic<std::uint64_t> wakes_{0};
};

// One application as NSWorkspace reported it. Its process is watched for its
// exit from before its start time is read: a start time that matches a record
// then proves that the watch is on that very process. The launch date is that
// start time, which every process has; NSRunningApplication's launchDate is
// known only for applications that the system's launch services started.
class MacRunningApplication final : public RunningApplication {
 public:
  MacRunningApplication(NSRunningApplication* application, std::shared_ptr<ExitWatch> watch)
      : application_(application),
        pid_(application.processIdentifier),
        watch_(std::move(watch)),
        watched_(watch_->Watch(pid_)),
        start_(macos_layer::StartOfProcess(pid_)) {}

  ~MacRunningApplication() override {
    if (watched_) watch_->Unwatch(pid_);
  }

  pid_t ProcessIdentifier() const override { return pid_; }

  std::optional<std::string> BundleIdentifier() const override {
    @autoreleasepool {
      @try {
        return Utf8Of(application_.bundleIdentifier);
      } @catch (...) {
        return std::nullopt;
      }
    }
  }

  std::optional<std::string> BundlePath() const override {
    @autoreleasepool {
      @try {
        return PathOf(application_.bundleURL);
      } @catch (...) {
        return std::nullopt;
      }
    }
  }

  // The kernel is asked afresh: NSRunningApplication's own flag changes only
  // when the main run loop turns.
  bool IsTerminated() const override {
    if (!start_ || macos_layer::StartOfProcess(pid_) != start_) return true;
    @autoreleasepool {
      @try {
        return application_.terminated;
      } @catch (...) {
        return false;
      }
    }
  }

  std::optional<double> LaunchDate() const override {
    if (!start_) return std::nullopt;
    return macos_layer::SecondsSince1970(*start_);
  }

  // The platform's polite quit: the application may ask to save or refuse.
  bool Terminate() override {
    @autoreleasepool {
      @try {
        return [application_ terminate];
      } @catch (...) {
        return false;
      }
    }
  }

 private:
  NSRunningApplication* const application_;
  const pid_t pid_;
  const std::shared_ptr<ExitWatch> watch_;
  const bool watched_;
  const std::optional<ProcessStart> start_;
};

std::unique_ptr<RunningApplication> Wrap(NSRunningApplication* application,
                                         const std::shared_ptr<ExitWatch>& watch) {
  if (application == nil) return nullptr;
  return std::make_unique<MacRunningApplication>(application, watch);
}

NSDictionary* EnvironmentOf(const OpenConfiguration& configuration) {
  NSMutableDictionary* environment = [NSMutableDictionary dictionary];
  for (const auto& [name, value] : configuration.environment) {
    NSString* key = StringOf(name);
    NSString* text = StringOf(value);
    if (key != nil && text != nil) [environment setObject:text forKey:key];
  }
  return environment;
}

// The outcome of one open request, reported at most once.
struct OpenRequest {
  OpenCompletionHandler completion;
  std::atomic<bool> reported{false};

  void Report(std::unique_ptr<RunningApplication> application, std::optional<int> error) {
    if (reported.exchange(true)) return;
    try {
      completion(std::move(application), error);
    } catch (...) {
      // The handler's failure must not end the thread that reports.
    }
  }
};

class MacWorkspace final : public Workspace {
 public:
  MacWorkspace()
      : waker_(std::make_shared<RunLoopWaker>()),
        watch_(std::make_shared<ExitWatch>([waker = waker_] { waker->Wake(); })) {}

  std::vector<std::unique_ptr<RunningApplication>> RunningApplications() override {
    std::vector<std::unique_ptr<RunningApplication>> applications;
    @autoreleasepool {
      @try {
        for (NSRunningApplication* application in [NSWorkspace sharedWorkspace]
                 .runningApplications) {
          if (auto wrapped = Wrap(application, watch_)) applications.push_back(std::move(wrapped));
        }
      } @catch (...) {
        applications.clear();
      }
    }
    return applications;
  }

  std::unique_ptr<RunningApplication> RunningApplicationWithProcessIdentifier(pid_t pid) override {
    @autoreleasepool {
      @try {
        return Wrap([NSRunningApplication runningApplicationWithProcessIdentifier:pid], watch_);
      } @catch (...) {
        return nullptr;
      }
    }
  }

  std::optional<std::string> UrlForApplicationWithBundleIdentifier(
      std::string_view bundle_identifier) override {
    @autoreleasepool {
      @try {
        NSString* identifier = StringOf(bundle_identifier);
        if (identifier == nil) return std::nullopt;
        return PathOf(
            [[NSWorkspace sharedWorkspace] URLForApplicationWithBundleIdentifier:identifier]);
      } @catch (...) {
        return std::nullopt;
      }
    }
  }

  void OpenApplication(const std::string& bundle_path, const OpenConfiguration& configuration,
                       OpenCompletionHandler completion) override {
    auto request = std::make_shared<OpenRequest>();
    request->completion = std::move(completion);
    const std::shared_ptr<ExitWatch> watch = watch_;
    const std::shared_ptr<RunLoopWaker> waker = waker_;
    @autoreleasepool {
      @try {
        NSString* path = StringOf(bundle_path);
        if (path == nil || path.length == 0) {
          request->Report(nullptr, EINVAL);
          waker->Wake();
          return;
        }
        NSWorkspaceOpenConfiguration* settings = [NSWorkspaceOpenConfiguration configuration];
        settings.activates = configuration.activates;
        settings.createsNewApplicationInstance = configuration.creates_new_application_instance;
        settings.environment = EnvironmentOf(configuration);
        // The handler runs on a concurrent queue of the platform's.
        [[NSWorkspace sharedWorkspace]
            openApplicationAtURL:[NSURL fileURLWithPath:path]
                   configuration:settings
               completionHandler:^(NSRunningApplication* application, NSError* error) {
                 @autoreleasepool {
                   std::unique_ptr<RunningApplication> opened;
                   std::optional<int> code;
                   @try {
                     opened = Wrap(application, watch);
                     if (error != nil) code = static_cast<int>(error.code);
                   } @catch (...) {
                     opened = nullptr;
                     code = EIO;
                   }
                   request->Report(std::move(opened), code);
                 }
                 waker->Wake();
               }];
      } @catch (...) {
        request->Report(nullptr, EIO);
        waker->Wake();
      }
    }
  }

  // The deadline is a timer on the loop: without a source or timer the loop
  // would return at once, and a pause would spin.
  void RunUntil(Deadline deadline) override {
    watch_->StartReporting();
    const std::uint64_t seen = waker_->Wakes();
    @autoreleasepool {
      @try {
        NSRunLoop* loop = [NSRunLoop currentRunLoop];
        NSDate* limit =
            [NSDate dateWithTimeIntervalSinceNow:std::max(0.0, TimeIntervalSinceNow(deadline))];
        NSTimer* timer = [[NSTimer alloc] initWithFireDate:limit
                                                  interval:0
                                                    target:waker_->target()
                                                  selector:@selector(deadlineReached:)
                                                  userInfo:nil
                                                   repeats:NO];
        [loop addTimer:timer forMode:NSDefaultRunLoopMode];
        while (waker_->Wakes() == seen && TimeIntervalSinceNow(deadline) > 0) {
          [loop runMode:NSDefaultRunLoopMode beforeDate:limit];
        }
        [timer invalidate];
      } @catch (...) {
        // Returning early is allowed; the callers loop until their deadline.
      }
    }
  }

 private:
  const std::shared_ptr<RunLoopWaker> waker_;
  const std::shared_ptr<ExitWatch> watch_;
};

}  // namespace

// ---------------------------------------------------------------------------
// platform.h

std::string CanonicalPath(std::string_view path) {
  const std::string absolute = AbsolutePath(path);
  @autoreleasepool {
    @try {
      NSString* text = StringOf(absolute);
      if (text != nil && absolute.find('\0') == std::string::npos) {
        NSURL* url =
            ResolvedOnLongestExistingPrefix([NSURL fileURLWithPath:text].URLByStandardizingPath);
        if (std::optional<std::string> canonical = PathOf(url)) return *canonical;
      }
    } @catch (...) {
    }
  }
  // Bytes that name no file the system could hold stay as they are.
  return absolute;
}

std::optional<PropertyList> ReadPropertyList(const std::string& path,
                                             std::initializer_list<std::string_view> keys) {
  const std::optional<std::string> bytes =
      macos_layer::ReadRegularFile(path, kMaxPropertyListBytes);
  if (!bytes || bytes->empty() || !linux_layer::ShapeIsWithinBounds(*bytes)) return std::nullopt;
  @autoreleasepool {
    @try {
      return ParsePropertyList(*bytes, keys);
    } @catch (...) {
      return std::nullopt;
    }
  }
}

std::optional<std::string> Bundle::ExecutablePath() const {
  @autoreleasepool {
    @try {
      NSString* path = StringOf(path_);
      if (path == nil) return std::nullopt;
      std::optional<std::string> executable = PathOf([NSBundle bundleWithPath:path].executableURL);
      if (!executable || !FileExists(*executable)) return std::nullopt;
      return executable;
    } @catch (...) {
      return std::nullopt;
    }
  }
}

std::optional<Bundle> OpenBundle(const std::string& path) {
  @autoreleasepool {
    @try {
      // NSBundle takes absolute paths only.
      NSString* text = StringOf(path);
      if (text == nil || !path.starts_with('/') || path.find('\0') != std::string::npos ||
          [NSBundle bundleWithPath:text] == nil) {
        return std::nullopt;
      }
      return Bundle(path);
    } @catch (...) {
      return std::nullopt;
    }
  }
}

std::unique_ptr<Workspace> MakeWorkspace() { return std::make_unique<MacWorkspace>(); }

}  // namespace appwarden::platform
