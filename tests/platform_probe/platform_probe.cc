// Drives the Foundation half of appwarden's platform layer (canonical paths,
// property lists in XML and binary form, file attributes, the run loop) and
// prints what it saw, one line per case, with paths relative to its own
// temporary folder. It is built against the Linux layer and, by
// scripts/check-macos, against the macOS layer's Objective-C++ file running on
// GNUstep; both outputs must equal expected.txt. Listing, quitting and opening
// applications need the macOS application services and are not run here.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

namespace platform = appwarden::platform;

// A binary property list (248 bytes) holding CFBundleIdentifier
// "com.example.probe", Count 42, Negative -7, Ratio 2.5, Enabled true, Disabled
// false, Name "Probe ✓" (stored as UTF-16), Nested [1, {"a": "b"}], Blob (data)
// and When (a date).
constexpr char kBinaryList[] =
    "62706c6973743030da0102030405060708090a0b0c0d0e0f101112171854426c6f625f1012"
    "434642756e646c654964656e74696669657255436f756e745844697361626c656457456e61"
    "626c6564544e616d65584e65676174697665564e657374656455526174696f545768656e42"
    "00015f1011636f6d2e6578616d706c652e70726f6265102a08096700500072006f00620065"
    "0020271313fffffffffffffff9a213141001d11516516151622340040000000000003341c1"
    "deca92800000081d22373d464e535c63696e718587888998a1a4a6a9abadb6000000000000"
    "01010000000000000019000000000000000000000000000000bf";

// The same entries in XML.
constexpr char kXmlList[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Blob</key><data>AAE=</data>
  <key>CFBundleIdentifier</key><string>com.example.probe</string>
  <key>Count</key><integer>42</integer>
  <key>Disabled</key><false/>
  <key>Enabled</key><true/>
  <key>Name</key><string>Probe &#x2713;</string>
  <key>Negative</key><integer>-7</integer>
  <key>Nested</key><array><integer>1</integer><dict><key>a</key><string>b</string></dict></array>
  <key>Ratio</key><real>2.5</real>
  <key>When</key><date>2020-01-02T03:04:05Z</date>
</dict>
</plist>
)";

int HexDigit(char digit) {
  return digit <= '9' ? digit - '0' : digit - 'a' + 10;
}

std::string FromHex(std::string_view hex) {
  std::string bytes(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] =
        static_cast<char>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
  }
  return bytes;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class Probe {
 public:
  explicit Probe(std::string root) : root_(std::move(root)) {}

  // `path` with the probe's folder written as "R".
  std::string Relative(const std::string& path) const {
    if (path.compare(0, root_.size(), root_) != 0) return path;
    std::string relative = "R";
    relative.append(path, root_.size());
    return relative;
  }

  void CanonicalPaths() const {
    mkdir((root_ + "/dir").c_str(), 0755);
    Write(root_ + "/dir/file", "hello");
    symlink("dir", (root_ + "/link").c_str());
    const struct {
      const char* name;
      std::string path;
    } cases[] = {
        {"plain", root_ + "/dir/file"},
        {"trailing slash", root_ + "/dir/"},
        {"dot and dot-dot", root_ + "/dir/./../dir/file"},
        {"through a link", root_ + "/link/file"},
        {"the link itself", root_ + "/link"},
        {"dot-dot after a link", root_ + "/link/../dir/file"},
        {"missing tail", root_ + "/dir/missing/child"},
        {"missing tail through a link", root_ + "/link/missing"},
        {"relative", "dir/file"},
        {"root", "/"},
    };
    for (const auto& c : cases) {
      std::cout << "canonical " << c.name << ": "
                << Relative(platform::CanonicalPath(c.path)) << "\n";
    }
  }

  void PropertyLists() const {
    Write(root_ + "/binary.plist", FromHex(kBinaryList));
    Write(root_ + "/xml.plist", kXmlList);
    Write(root_ + "/array.plist",
          "<?xml version=\"1.0\"?><plist "
          "version=\"1.0\"><array><string>a</string></array>"
          "</plist>");
    Write(root_ + "/garbage.plist", "not a property list");
    Write(root_ + "/empty.plist", "");
    Write(root_ + "/not-utf8.plist",
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Name</key>"
          "<string>\xff\xfe</string></dict></plist>");
    // Far deeper than any parser's recursion should be trusted with, well
    // within 1 MiB.
    std::string deep =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Deep</key>";
    for (int i = 0; i < 50000; ++i) deep += "<array>";
    for (int i = 0; i < 50000; ++i) deep += "</array>";
    Write(root_ + "/deep.plist", deep + "</dict></plist>");
    mkfifo((root_ + "/fifo.plist").c_str(), 0600);
    const char* names[] = {"binary",   "xml",  "array", "garbage", "empty",
                           "not-utf8", "deep", "fifo",  "dir",     "missing"};
    for (const char* name : names) {
      const std::string path = std::string(name) == "dir"
                                   ? root_ + "/dir"
                                   : root_ + "/" + name + ".plist";
      std::cout << "property list " << name << ": "
                << Describe(platform::ReadPropertyList(path)) << "\n";
    }
  }

  void Attributes() const {
    symlink("dir/file", (root_ + "/file-link").c_str());
    const char* names[] = {"dir/file", "file-link", "dir", "missing"};
    for (const char* name : names) {
      const std::string path = root_ + "/" + name;
      const std::optional<platform::FileAttributes> attributes =
          platform::AttributesOfItem(path);
      std::cout << "attributes " << name << ": ";
      struct stat status;
      if (!attributes || lstat(path.c_str(), &status) != 0) {
        std::cout << (attributes ? "given" : "none") << "\n";
        continue;
      }
      const double modified = static_cast<double>(status.st_mtim.tv_sec) +
                              static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
      // A folder's size depends on the file system; a file's and a link's do
      // not.
      const std::string size =
          S_ISDIR(status.st_mode) ? "given" : std::to_string(attributes->size);
      std::cout << "size " << size << ", file system number "
                << Same(attributes->file_system_number == status.st_dev)
                << ", file number "
                << Same(attributes->file_number == status.st_ino)
                << ", modification time "
                << Same(attributes->modification_time == modified) << "\n";
      std::cout << "exists " << name << ": "
                << (platform::FileExists(path) ? "yes" : "no") << "\n";
    }
  }

  // A pause sleeps rather than spins, and a report from another thread ends a
  // wait long before its deadline.
  void RunLoop() const {
    const std::unique_ptr<platform::Workspace> workspace =
        platform::MakeWorkspace();

    const auto started = std::chrono::steady_clock::now();
    const std::clock_t cpu_started = std::clock();
    workspace->RunUntil(platform::DeadlineFromNow(0.3));
    const double slept = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    const double cpu =
        static_cast<double>(std::clock() - cpu_started) / CLOCKS_PER_SEC;
    std::cout << "run loop pause: "
              << (slept >= 0.25 && cpu < 0.2 ? "slept" : "did not sleep")
              << "\n";

    struct Outcome {
      std::atomic<bool> done{false};
      bool application = false;
      bool error = false;
      bool other_thread = false;
    };
    auto outcome = std::make_shared<Outcome>();
    const std::thread::id main_thread = std::this_thread::get_id();
    workspace->OpenApplication(
        root_ + "/Missing.app", platform::OpenConfiguration(),
        [outcome, main_thread](
            std::unique_ptr<platform::RunningApplication> application,
            std::optional<int> error) {
          outcome->application = application != nullptr;
          outcome->error = error.has_value();
          outcome->other_thread = std::this_thread::get_id() != main_thread;
          outcome->done = true;
        });
    const auto waited = std::chrono::steady_clock::now();
    const platform::Deadline deadline = platform::DeadlineFromNow(20);
    while (!outcome->done && platform::TimeIntervalSinceNow(deadline) > 0) {
      workspace->RunUntil(deadline);
    }
    const double wait =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - waited)
            .count();
    std::cout << "run loop open report: "
              << (outcome->done ? "reported" : "not reported")
              << (outcome->other_thread ? " from another thread"
                                        : " on the main thread")
              << ", application " << (outcome->application ? "given" : "none")
              << ", error " << (outcome->error ? "given" : "none") << ", wait "
              << (wait < 10 ? "ended early" : "lasted to its deadline") << "\n";
  }

 private:
  static const char* Same(bool same) {
    return same ? "as lstat" : "differs from lstat";
  }

  static std::string Describe(
      const std::optional<platform::PropertyList>& list) {
    if (!list) return "none";
    std::ostringstream text;
    const char* separator = "";
    for (const auto& [key, value] : *list) {
      text << separator << key << "=";
      separator = ", ";
      if (const auto* string = std::get_if<std::string>(&value)) {
        text << "string \"" << *string << "\"";
      } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        text << "integer " << *integer;
      } else if (const auto* real = std::get_if<double>(&value)) {
        text << "real " << *real;
      } else if (const auto* boolean = std::get_if<bool>(&value)) {
        text << "boolean " << (*boolean ? "true" : "false");
      } else {
        text << "nothing";
      }
    }
    return text.str();
  }

  const std::string root_;
};

}  // namespace

int main() {
  char pattern[] = "/tmp/platform-probe-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  char* resolved = realpath(pattern, nullptr);
  const std::string root = resolved;
  free(resolved);
  if (chdir(root.c_str()) != 0) return 1;

  const Probe probe(root);
  probe.CanonicalPaths();
  probe.PropertyLists();
  probe.Attributes();
  probe.RunLoop();

  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
