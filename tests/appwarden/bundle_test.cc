// Bundles through the Linux platform layer: opening one and finding its main
// executable, and the installed bundle for an identifier in /Applications (in
// a private mount namespace) and $HOME/Applications.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "facility_skip.h"
#include "platform/bundle_layout.h"
#include "platform/platform.h"
#include "private_namespaces.h"
#include "temp_dir.h"
#include "testing/bundle_builder.h"

namespace {

namespace fs = std::filesystem;
namespace platform = appwarden::platform;
using appwarden_test::BundleOptions;
using appwarden_test::MakeBundle;
using appwarden_test::PlistFormat;
using appwarden_test::WritePropertyList;
using testing_support::TempDir;
using testing_support::WriteFile;

// Each table case builds its own bundle and must open, even where no main executable is expected.
// A usable CFBundleExecutable decides the file; when the entry or the whole list is absent, or the
// value is empty or not a string, the expected file is named after the bundle, Sample for
// Sample.app. A name that is given but matches no file yields nothing, although Sample exists.
TEST(BundleTest, OpenAndMainExecutable) {
  TempDir dir;
  EXPECT_FALSE(platform::OpenBundle(dir / "missing.app"));
  WriteFile(dir / "file.app", "");
  EXPECT_FALSE(platform::OpenBundle(dir / "file.app"));
  WriteFile(dir / "outside", "");

  using Entries = appwarden_test::PlistEntries;
  // An absent `info` writes no list, while an empty `Entries{}` writes a list without entries;
  // both are expected to lead to the same fallback.
  const struct {
    std::string name;
    std::optional<Entries> info;            // nothing: no Info.plist at all
    std::vector<std::string> files;         // made inside the bundle
    std::optional<std::string> executable;  // expected, relative to the bundle
  } cases[] = {
      {"named",
       Entries{{"CFBundleExecutable", std::string("Main")}},
       {"Contents/MacOS/Main"},
       "Contents/MacOS/Main"},
      {"unnamed",
       Entries{},
       {"Contents/MacOS/Sample"},
       "Contents/MacOS/Sample"},
      {"no Info.plist",
       std::nullopt,
       {"Contents/MacOS/Sample"},
       "Contents/MacOS/Sample"},
      {"empty name",
       Entries{{"CFBundleExecutable", std::string()}},
       {"Contents/MacOS/Sample"},
       "Contents/MacOS/Sample"},
      {"name not a string",
       Entries{{"CFBundleExecutable", std::int64_t{5}}},
       {"Contents/MacOS/Sample"},
       "Contents/MacOS/Sample"},
      {"named file missing",
       Entries{{"CFBundleExecutable", std::string("Main")}},
       {"Contents/MacOS/Sample"},
       std::nullopt},
      {"dot",
       Entries{{"CFBundleExecutable", std::string(".")}},
       {},
       std::nullopt},
      {"dot dot",
       Entries{{"CFBundleExecutable", std::string("..")}},
       {},
       std::nullopt},
      {"leaves the bundle",
       Entries{{"CFBundleExecutable", std::string("../../../outside")}},
       {},
       std::nullopt},
      {"two components",
       Entries{{"CFBundleExecutable", std::string("a/b")}},
       {"Contents/MacOS/a/b"},
       std::nullopt},
  };
  for (const auto& entry : cases) {
    // The case name becomes a parent folder, so cases stay apart while every bundle is called
    // Sample.app, the name the fallback cases rely on.
    const fs::path bundle = dir / (entry.name + "/Sample.app");
    // Made even for cases without files, so "." and ".." lead to directories that exist
    // (Contents/MacOS and Contents) and must still not count as an executable.
    fs::create_directories(bundle / "Contents/MacOS");
    if (entry.info)
      WritePropertyList(bundle / "Contents/Info.plist", *entry.info,
                        PlistFormat::kXml);
    for (const std::string& file : entry.files) {
      // "Contents/MacOS/a/b" needs the extra folder a; with b really there, the case shows that a
      // name of two components is refused rather than just not found.
      fs::create_directories((bundle / file).parent_path());
      WriteFile(bundle / file, "");
    }
    const auto opened = platform::OpenBundle(bundle);
    // Stops the test here, because `opened` is dereferenced next.
    ASSERT_TRUE(opened) << entry.name;
    const std::optional<std::string> executable = opened->ExecutablePath();
    const std::optional<std::string> expected =
        entry.executable ? std::optional((bundle / *entry.executable).string())
                         : std::nullopt;
    EXPECT_EQ(executable, expected) << entry.name;
  }
}

// Only bundles whose identifier matches exactly compete, and the first name in byte order wins:
// "B" is 0x42, "a" 0x61 and "b" 0x62.
TEST(UrlForApplicationTest, HomeApplicationsInByteOrder) {
  TempDir home;
  const char* saved = getenv("HOME");
  // Copied because setenv may invalidate the text `saved` points to; afterwards `saved` serves
  // only to tell whether HOME was set.
  const std::string saved_home = saved != nullptr ? saved : "";
  setenv("HOME", home.path().c_str(), 1);
  fs::create_directories(home / "Applications");
  BundleOptions options;
  options.identifier = "com.example.shared";
  options.with_executable = false;
  MakeBundle(home / "Applications/b.app", options);
  MakeBundle(home / "Applications/a.APP", options);
  MakeBundle(home / "Applications/B.app",
             options);  // "B" sorts before "a" and "b"
  // "0" (0x30) sorts before every letter, so this directory would win if its extension were
  // accepted.
  MakeBundle(home / "Applications/0.notapp", options);
  options.identifier = "com.example.other";
  // Also sorts first but carries another identifier, so a search that took the first bundle
  // without comparing identifiers would fail.
  MakeBundle(home / "Applications/0.app", options);
  const auto workspace = platform::MakeWorkspace();
  EXPECT_EQ(
      workspace->UrlForApplicationWithBundleIdentifier("com.example.shared"),
      (home / "Applications/B.app").string());
  EXPECT_EQ(
      workspace->UrlForApplicationWithBundleIdentifier("com.example.other"),
      (home / "Applications/0.app").string());
  // Identifiers are compared with their case.
  EXPECT_FALSE(
      workspace->UrlForApplicationWithBundleIdentifier("COM.EXAMPLE.SHARED"));
  EXPECT_FALSE(
      workspace->UrlForApplicationWithBundleIdentifier("com.example.none"));
  // An unset HOME is unset again, since an empty value is not the same as none.
  if (saved != nullptr) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST(UrlForApplicationTest, AListChangedAfterTheSearchIsReadAgain) {
  // The search keeps the Info.plist it found, and opening that bundle uses it
  // only while the file is unchanged: replaced by another file, rewritten to
  // another size, or given another modification time, it is read again.
  TempDir home;
  const char* saved = getenv("HOME");
  const std::string saved_home = saved != nullptr ? saved : "";
  setenv("HOME", home.path().c_str(), 1);
  const fs::path bundle = home / "Applications/Sample.app";
  BundleOptions options;
  options.identifier = "com.example.sample";
  options.with_executable = false;
  // The lambdas capture `options` by reference, so the version each one sets is also the value
  // expected after the bundle is opened.
  const struct {
    const char* change;
    std::function<void()> make;
  } changes[] = {
      {"replaced",
       [&] {
         // "2.0" is as long as "1.0", so the size of the list does not give the change away.
         options.version = "2.0";
         const fs::path other = home / "other.app";
         MakeBundle(other, options);
         // Both paths lie in the same temporary folder, so the rename puts a different file in
         // place without rewriting the old one.
         fs::rename(other / "Contents/Info.plist",
                    bundle / "Contents/Info.plist");
       }},
      {"another size",
       [&] {
         // One character longer than "1.0", so the XML list grows.
         options.version = "10.0";
         MakeBundle(bundle, options);
       }},
      {"another time",
       [&] {
         // Same length as "1.0", which leaves the size as it was.
         options.version = "9.0";
         const fs::path info = bundle / "Contents/Info.plist";
         const auto time = fs::last_write_time(info);
         MakeBundle(bundle, options);
         // Set explicitly from the time read before the rewrite, so the two times differ even if
         // both writes fall within one clock tick.
         fs::last_write_time(info, time + std::chrono::seconds(5));
       }},
  };
  for (const auto& c : changes) {
    // The bundle is reused by all rounds, so each starts by putting version 1.0 back.
    options.version = "1.0";
    MakeBundle(bundle, options);
    const auto workspace = platform::MakeWorkspace();
    // This search has to run before the change, as it is what reads the 1.0 list.
    ASSERT_EQ(
        workspace->UrlForApplicationWithBundleIdentifier("com.example.sample"),
        bundle.string());
    c.make();
    const std::optional<platform::Bundle> opened =
        platform::OpenBundle(bundle.string());
    ASSERT_TRUE(opened && opened->info()) << c.change;
    // A result of "1.0" would mean that the list from the search was used although the file had
    // changed.
    EXPECT_EQ(
        platform::StringValue(*opened->info(), "CFBundleShortVersionString"),
        options.version)
        << c.change;
  }
  if (saved != nullptr) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

// By name alone A.app would come before Z.app, so finding Z.app shows that the folder order
// outranks the name order.
TEST(UrlForApplicationTest, SystemApplicationsComeBeforeHome) {
  TempDir home, system;
  BundleOptions options;
  options.identifier = "com.example.shared";
  options.with_executable = false;
  MakeBundle(home / "Applications/A.app", options);
  MakeBundle(system / "Z.app", options);
  const std::string home_path = home.path();
  const auto run =
      appwarden_test::RunWithPrivateApplications(system.path(), [&] {
        // Changes only the forked child's environment, so the test has no HOME to restore.
        setenv("HOME", home_path.c_str(), 1);
        const auto found =
            platform::MakeWorkspace()->UrlForApplicationWithBundleIdentifier(
                "com.example.shared");
        // A failed search travels back as "none" and fails the comparison in the parent.
        return found.value_or("none");
      });
  if (!run.available)
    SKIP_WITHOUT_FACILITY("a private mount namespace: " << run.reason);
  // The path is the one seen inside the namespace, not that of the temporary folder the bundle was
  // copied from.
  EXPECT_EQ(run.output, "/Applications/Z.app");
}

}  // namespace
