// The Linux platform layer with real files, bundles and processes: canonical
// paths and attributes, property lists (formats, limits, hostile nesting),
// bundles and their main executable, running applications from /proc and their
// pidfds, terminate, open and the run loop.
#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bundle_fixture.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace platform = appwarden::platform;
using appwarden_test::ApplicationOptions;
using appwarden_test::ApplicationProcess;
using appwarden_test::BundleOptions;
using appwarden_test::MakeBundle;
using appwarden_test::PlistData;
using appwarden_test::PlistDate;
using appwarden_test::PlistFormat;
using appwarden_test::WritePropertyList;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Seconds = std::chrono::duration<double>;

// Exercises the platform functions directly, from reading single files up to finding, opening and
// ending applications. Bundle tests write a bundle, start its executable as a real process or
// through OpenApplication, and then look at it through a Workspace. Exits and open results reach
// the test through RunUntil, which returns early when something happens, so many checks measure
// elapsed time as well as results. Tests that change HOME, the working directory or other
// environment variables alter state of the whole process and have to restore it. The constant here
// is the longest wait for a process to react.
constexpr auto kGenerous = std::chrono::seconds(10);

// The steady clock does not jump when the system time is set, so the measured times stay
// meaningful.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

// Each case is a spelling and the path it has to become. Components that do not exist are kept as
// text after the resolved part, so "/link/missing/more/" becomes "/real/missing/more".
TEST(CanonicalPathTest, LexicalThenLinksOnTheLongestExistingPrefix) {
  TempDir dir;
  const std::string root = dir.path().string();
  fs::create_directories(dir / "real" / "inner");
  fs::create_directory_symlink(dir / "real", dir / "link");
  const struct {
    std::string path;
    std::string canonical;
  } cases[] = {
      {root + "/real/inner", root + "/real/inner"},
      {root + "/real/inner/", root + "/real/inner"},
      {root + "//real/./inner/.", root + "/real/inner"},
      {root + "/real/inner/../inner", root + "/real/inner"},
      {root + "/link/inner", root + "/real/inner"},
      {root + "/link/missing/more/", root + "/real/missing/more"},
      // ".." is applied to the text before links are looked at.
      {root + "/link/../real", root + "/real"},
      {"/", "/"},
      {"/..", "/"},
      {"/nonexistent-hostutils/a/../b", "/nonexistent-hostutils/b"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(platform::CanonicalPath(entry.path), entry.canonical)
        << entry.path;
  }
  // current_path changes the whole process, so the old directory is saved and restored before the
  // temporary folder goes away.
  const std::string working_directory = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(platform::CanonicalPath("link/inner/../x"), root + "/real/x");
  EXPECT_EQ(platform::CanonicalPath("."), root);
  fs::current_path(working_directory);
}

// A dangling link separates the two functions: it does not exist for FileExists, which looks at
// its target, yet it has attributes, which are those of the link.
TEST(FileAttributesTest, ExistenceFollowsLinksAttributesDoNot) {
  TempDir dir;
  WriteFile(dir / "file", "12345");
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_symlink(dir / "none", dir / "dangling");
  // Half of the pair is skipped by UTIME_OMIT. The quarter second in the other half shows that
  // fractions of a second survive the conversion to double.
  timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);

  EXPECT_TRUE(platform::FileExists(dir / "file"));
  EXPECT_TRUE(platform::FileExists(dir / "link"));
  EXPECT_FALSE(platform::FileExists(dir / "dangling"));
  EXPECT_FALSE(platform::FileExists(dir / "none"));

  const auto file = platform::AttributesOfItem(dir / "file");
  ASSERT_TRUE(file);
  struct stat status;
  // stat gives the expected device and file number independently of the platform layer.
  ASSERT_EQ(stat((dir / "file").c_str(), &status), 0);
  EXPECT_EQ(file->file_system_number, status.st_dev);
  EXPECT_EQ(file->file_number, status.st_ino);
  EXPECT_EQ(file->size, 5u);
  EXPECT_DOUBLE_EQ(file->modification_time, 1700000000.25);
  const auto link = platform::AttributesOfItem(dir / "link");
  ASSERT_TRUE(link);
  EXPECT_NE(link->file_number, file->file_number);  // the link itself
  EXPECT_TRUE(platform::AttributesOfItem(dir / "dangling"));
  EXPECT_FALSE(platform::AttributesOfItem(dir / "none"));
}

TEST(Sha256Test, KnownDigest) {
  const platform::Sha256Digest digest = platform::Sha256("abc");
  std::string hex;
  for (const std::uint8_t byte : digest) {
    // "%02x" keeps the leading zero of small bytes, so 0x01 prints as "01" and the text is always
    // 64 characters long.
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  EXPECT_EQ(hex,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Strings, integers, reals and booleans arrive with their own types, and std::get throws if a
// value has another one. Dates and data keep their key but hold std::monostate, so all six entries
// are counted.
TEST(PropertyListTest, BothFormatsYieldTheTopLevelValues) {
  for (const PlistFormat format : {PlistFormat::kXml, PlistFormat::kBinary}) {
    TempDir dir;
    WritePropertyList(dir / "Info.plist",
                      {{"s", std::string("caf\xC3\xA9 / \"x\"")},
                       {"i", std::int64_t{42}},
                       {"r", 2.5},
                       {"b", true},
                       {"d", PlistDate{}},
                       {"x", PlistData{}}},
                      format);
    const auto list = platform::ReadPropertyList(dir / "Info.plist");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 6u);
    EXPECT_EQ(std::get<std::string>(list->at("s")), "caf\xC3\xA9 / \"x\"");
    EXPECT_EQ(std::get<std::int64_t>(list->at("i")), 42);
    EXPECT_EQ(std::get<double>(list->at("r")), 2.5);
    EXPECT_EQ(std::get<bool>(list->at("b")), true);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(list->at("d")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(list->at("x")));
  }
}

// XML text of a dictionary holding `inner` under the key "k".
std::string XmlDictionary(const std::string& inner) {
  // The inner text is not escaped or checked, which lets the tests pass broken markup and invalid
  // UTF-8.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
         "version=\"1.0\"><dict><key>k</key>" +
         inner + "</dict></plist>\n";
}

// A binary list: a dictionary whose value is `depth` arrays nested in one
// another, each level referring to the next `fan` times.
std::string NestedBinaryList(unsigned depth, unsigned fan) {
  std::string bytes = "bplist00";
  std::vector<std::uint32_t> offsets;
  // Object 0 is the dictionary, 1 the key, 2 to depth + 1 the arrays and depth + 2 the leaf. With
  // depth 1 that makes 4 objects.
  const unsigned objects = depth + 3;  // dictionary, key, arrays, leaf
  offsets.push_back(bytes.size());
  // 0xD1 is a dictionary with one pair. References are three bytes wide, and the string is built
  // with an explicit length because the bytes contain zeros.
  bytes += "\xD1";
  bytes += std::string("\x00\x00\x01\x00\x00\x02",
                       6);  // key: object 1, value: object 2
  offsets.push_back(bytes.size());
  // 0x51 marks an ASCII string of one character.
  bytes += "\x51k";
  for (unsigned level = 0; level < depth; ++level) {
    offsets.push_back(bytes.size());
    // The low four bits of the marker hold the number of elements, so fan has to stay below 15;
    // that last value would announce a separate count.
    bytes += static_cast<char>(0xA0 | fan);
    // Level 0 is object 2 and refers to object 3. The last level, depth - 1, refers to object
    // depth + 2, the leaf.
    const unsigned next = level + 3;
    for (unsigned i = 0; i < fan; ++i) {
      // Three bytes, high byte first, reach up to 16,777,215. Two would end at 65,535, too few for
      // the 90,003 objects of the deepest list.
      bytes += static_cast<char>(next >> 16 & 0xFF);
      bytes += static_cast<char>(next >> 8 & 0xFF);
      bytes += static_cast<char>(next & 0xFF);
    }
  }
  offsets.push_back(bytes.size());
  bytes += "\x09";
  const std::size_t table = bytes.size();
  // The table gives each object's position in the order of its number. With 90,000 levels the
  // objects end at byte 360,018, so these entries need three bytes as well.
  for (const std::uint32_t offset : offsets) {
    bytes += static_cast<char>(offset >> 16 & 0xFF);
    bytes += static_cast<char>(offset >> 8 & 0xFF);
    bytes += static_cast<char>(offset & 0xFF);
  }
  // The 32-byte trailer holds the width of offsets in byte 6, the width of references in byte 7,
  // the object count in bytes 8 to 15, the top object in 16 to 23 and the table's position in 24
  // to 31. The top object stays 0, the dictionary.
  std::string trailer(32, '\0');
  trailer[6] = 3;
  trailer[7] = 3;
  // Writes both numbers from their lowest byte backwards, which gives the big-endian order of the
  // format.
  for (int i = 0; i < 8; ++i) {
    trailer[15 - i] = static_cast<char>(
        static_cast<std::uint64_t>(objects) >> (8 * i) & 0xFF);
    trailer[31 - i] =
        static_cast<char>(static_cast<std::uint64_t>(table) >> (8 * i) & 0xFF);
  }
  return bytes + trailer;
}

// A binary list {"a\0": true} whose key is UTF-16 text holding a NUL
// character, which libplist can only hand back by aborting the program.
std::string BinaryListWithNulKey() {
  // The pieces are separate literals so that a hex escape cannot run on into the next byte's text.
  // Zero bytes inside are the reason why the length is taken from the array.
  const char objects[] =
      "bplist00"
      "\xD1\x01\x02"          // object 0 at 8: the dictionary
      "\x62\x00\x61\x00\x00"  // object 1 at 11: the key, two UTF-16 units
      "\x09"                  // object 2 at 16: true
      "\x08\x0B\x10";         // the offset table, at 17
  std::string trailer(32, '\0');
  trailer[6] = 1;    // offset size
  trailer[7] = 1;    // reference size
  trailer[15] = 3;   // objects
  trailer[31] = 17;  // where the offset table begins
  // sizeof counts the NUL that ends the literal, which is not part of the list, so one byte is
  // dropped.
  return std::string(objects, sizeof objects - 1) + trailer;
}

// Each case has to give no list at all rather than the part that could be read, and has to do so
// quickly. Smaller lists of the same shapes follow, so a reader that refuses all nesting fails
// too.
TEST(PropertyListTest, RefusedListsYieldNothing) {
  TempDir dir;
  std::string deep_xml;
  for (int i = 0; i < 200000; ++i) deep_xml += "<array>";
  // The case with 60 levels and two references each takes only 659 bytes, but following every
  // reference visits 2^60 leaves. The 90,000-level list takes 630,059 bytes, below 1 MiB, so its
  // length is no reason to refuse it. In the last case the string alone fills 1 MiB and the
  // surrounding tags take it over.
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"top-level array", "<plist><array><string>a</string></array></plist>"},
      {"not a property list", "hello"},
      {"empty", ""},
      {"invalid UTF-8 in a nested string",
       XmlDictionary(
           "<array><string>ok</string><string>\xC3(</string></array>")},
      {"invalid UTF-8 in a key", XmlDictionary("<key>\xFF</key><true/>")},
      {"surrogate from a character reference",
       XmlDictionary("<string>&#xD800;</string>")},
      {"XML nested 200000 deep", XmlDictionary(deep_xml)},
      {"binary nested 90000 deep", NestedBinaryList(90000, 1)},
      {"binary unfolding into 2^60 objects", NestedBinaryList(60, 2)},
      {"binary key holding a NUL character", BinaryListWithNulKey()},
      {"larger than 1 MiB",
       XmlDictionary("<string>" + std::string(1 << 20, 'a') + "</string>")},
  };
  for (const auto& entry : cases) {
    WriteFile(dir / "list", entry.bytes);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::ReadPropertyList(dir / "list")) << entry.name;
    // The refusal has to come in time as well: a reader that gave up only after long work would
    // fail here.
    EXPECT_LT(SecondsSince(start), 10.0) << entry.name;
  }
  // Within the limits the same shapes are read.
  std::string nested;
  // 400 levels, opened and properly closed, lie within the accepted depth.
  for (int i = 0; i < 400; ++i) nested += "<array>";
  for (int i = 0; i < 400; ++i) nested += "</array>";
  WriteFile(dir / "list", XmlDictionary(nested));
  EXPECT_TRUE(platform::ReadPropertyList(dir / "list"));
  WriteFile(dir / "list", NestedBinaryList(400, 1));
  EXPECT_TRUE(platform::ReadPropertyList(dir / "list"));
  // Twelve levels of two references unfold into 2^12 = 4096 leaves, so sharing objects is not
  // refused as such.
  WriteFile(dir / "list", NestedBinaryList(12, 2));
  EXPECT_TRUE(platform::ReadPropertyList(dir / "list"));
}

// A FIFO, a folder, a missing file and an endless device all give nothing. The last line shows
// that a link is followed, so the kind of file at its end decides.
TEST(PropertyListTest, OnlyRegularFilesAreRead) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directory(dir / "folder");
  WritePropertyList(dir / "real", {{"a", std::string("b")}}, PlistFormat::kXml);
  fs::create_symlink(dir / "real", dir / "link");
  // Opening a FIFO for reading normally waits for a writer, and there is none here. The time limit
  // checks that the reader does not wait.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::ReadPropertyList(dir / "fifo"));
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_FALSE(platform::ReadPropertyList(dir / "folder"));
  EXPECT_FALSE(platform::ReadPropertyList(dir / "missing"));
  EXPECT_FALSE(platform::ReadPropertyList("/dev/zero"));
  EXPECT_TRUE(platform::ReadPropertyList(dir / "link"));
}

// A name that is missing, empty or not a string falls back to the bundle's own name, here
// "Sample". A name that is given is final: if it is unusable there is no executable, even when a
// file called Sample exists. It has to be a single component other than "." and "..".
TEST(BundleTest, OpenAndMainExecutable) {
  TempDir dir;
  EXPECT_FALSE(platform::OpenBundle(dir / "missing.app"));
  WriteFile(dir / "file.app", "");
  EXPECT_FALSE(platform::OpenBundle(dir / "file.app"));
  WriteFile(dir / "outside", "");

  using Entries = appwarden_test::PlistEntries;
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
    // Each case gets a parent folder of its own, while the bundle is called Sample.app throughout,
    // since the fallback name comes from it.
    const fs::path bundle = dir / (entry.name + "/Sample.app");
    // Made for every case, so that "." and ".." lead to folders that really exist and are refused
    // all the same.
    fs::create_directories(bundle / "Contents/MacOS");
    if (entry.info)
      WritePropertyList(bundle / "Contents/Info.plist", *entry.info,
                        PlistFormat::kXml);
    for (const std::string& file : entry.files) {
      // Needed for "a/b", whose file lies one folder deeper. For the others the folder exists
      // already and the call does nothing.
      fs::create_directories((bundle / file).parent_path());
      WriteFile(bundle / file, "");
    }
    const auto opened = platform::OpenBundle(bundle);
    // Opening needs neither an Info.plist nor an executable; what is missing shows only in
    // ExecutablePath.
    ASSERT_TRUE(opened) << entry.name;
    const std::optional<std::string> executable = opened->ExecutablePath();
    // The expected path is made absolute, because ExecutablePath returns the full path and not one
    // relative to the bundle.
    const std::optional<std::string> expected =
        entry.executable ? std::optional((bundle / *entry.executable).string())
                         : std::nullopt;
    EXPECT_EQ(executable, expected) << entry.name;
  }
}

// A bundle holding the test application, with the identifier "com.example.app".
fs::path SampleBundle(const fs::path& path,
                      PlistFormat format = PlistFormat::kXml) {
  BundleOptions options;
  options.identifier = "com.example.app";
  options.format = format;
  return MakeBundle(path, options);
}

// Only builds the path, without checking it. It has to agree with the name that MakeBundle gives
// the test application.
fs::path ExecutableOf(const fs::path& bundle) {
  return bundle / "Contents/MacOS/TestApp";
}

// The result points into the given vector, so it is valid only as long as the vector is. It is
// null if no application has the pid.
const platform::RunningApplication* Find(
    const std::vector<std::unique_ptr<platform::RunningApplication>>&
        applications,
    pid_t pid) {
  for (const auto& application : applications) {
    if (application->ProcessIdentifier() == pid) return application.get();
  }
  return nullptr;
}

// Three processes run the same program: two from bundles, one of them in a subfolder with the
// extension in capitals, and one from a bare file. Only the first two may be listed.
TEST(RunningApplicationsTest, ListsProcessesThatRunFromABundle) {
  TempDir dir;
  const fs::path xml_bundle = SampleBundle(dir / "Xml.app");
  const fs::path binary_bundle =
      SampleBundle(dir / "nested/Binary.APP", PlistFormat::kBinary);
  fs::copy_file(appwarden_test::TestApplicationPath(), dir / "loose");
  ApplicationProcess first =
      ApplicationProcess::Start(ExecutableOf(xml_bundle));
  ApplicationProcess second =
      ApplicationProcess::Start(ExecutableOf(binary_bundle));
  ApplicationProcess loose = ApplicationProcess::Start(dir / "loose");

  const auto workspace = platform::MakeWorkspace();
  const auto applications = workspace->RunningApplications();
  // Strictly ascending pids also rule out a process that is listed twice.
  for (size_t i = 1; i < applications.size(); ++i) {
    EXPECT_LT(applications[i - 1]->ProcessIdentifier(),
              applications[i]->ProcessIdentifier());
  }
  EXPECT_EQ(Find(applications, loose.pid()), nullptr);
  // The test program itself does not run from a bundle.
  EXPECT_EQ(Find(applications, getpid()), nullptr);
  // Pairs each process with its bundle by pointer, since the process objects have to stay where
  // they are until the test ends.
  for (const auto& [process, bundle] :
       {std::pair{&first, xml_bundle}, std::pair{&second, binary_bundle}}) {
    const platform::RunningApplication* application =
        Find(applications, process->pid());
    ASSERT_NE(application, nullptr) << bundle;
    EXPECT_EQ(application->BundlePath(), bundle.string());
    EXPECT_EQ(application->BundleIdentifier(), "com.example.app");
    EXPECT_FALSE(application->IsTerminated());
  }
}

TEST(RunningApplicationsTest,
     ByProcessIdentifierTheSameApplicationAndLaunchDate) {
  TempDir dir;
  const fs::path bundle = SampleBundle(dir / "Sample.app");
  ApplicationOptions options;
  options.report = dir / "report";
  options.second_thread = true;
  ApplicationProcess process =
      ApplicationProcess::Start(ExecutableOf(bundle), options);
  const auto report = appwarden_test::ReadApplicationReport(dir / "report");
  ASSERT_TRUE(report);
  // The application reports the id of its second thread. Linux gives threads ids from the same
  // range as processes, and /proc/<tid> can be opened although listing /proc does not show it.
  const pid_t thread = std::stoi(report->at("thread"));
  ASSERT_NE(thread, process.pid());

  const auto workspace = platform::MakeWorkspace();
  const auto first =
      workspace->RunningApplicationWithProcessIdentifier(process.pid());
  // A second workspace shares nothing with the first, so equal dates have to come from the process
  // itself.
  const auto second =
      platform::MakeWorkspace()->RunningApplicationWithProcessIdentifier(
          process.pid());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->BundlePath(), bundle.string());
  ASSERT_TRUE(first->LaunchDate() && second->LaunchDate());
  // Compared exactly, not nearly: a date worked out from the current time at each call could
  // differ slightly between the two.
  EXPECT_EQ(*first->LaunchDate(), *second->LaunchDate());
  const double now = std::chrono::duration<double>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_NEAR(*first->LaunchDate(), now, 60.0);
  // A thread of the application is not a process; nor are these.
  for (const pid_t pid :
       {thread, pid_t{0}, pid_t{-1}, getpid(), pid_t{1} << 30}) {
    EXPECT_EQ(workspace->RunningApplicationWithProcessIdentifier(pid), nullptr)
        << pid;
  }
}

// Follows one process from running, through exited but not reaped, to gone. The application object
// has to answer correctly at each stage.
TEST(RunningApplicationsTest, ZombieIsTerminatedAndWakesTheRunLoop) {
  TempDir dir;
  const fs::path bundle = SampleBundle(dir / "Sample.app");
  ApplicationProcess process = ApplicationProcess::Start(ExecutableOf(bundle));
  const auto workspace = platform::MakeWorkspace();
  auto application =
      workspace->RunningApplicationWithProcessIdentifier(process.pid());
  ASSERT_TRUE(application);
  EXPECT_FALSE(application->IsTerminated());

  // The process quits on SIGTERM; it stays a zombie until the test reaps it.
  EXPECT_TRUE(application->Terminate());
  const auto start = std::chrono::steady_clock::now();
  // The wait may last 30 seconds, so returning in less than 20 shows that the exit ended it and
  // not the deadline.
  workspace->RunUntil(platform::DateWithTimeIntervalSinceNow(30));
  EXPECT_LT(SecondsSince(start), 20.0);
  ASSERT_TRUE(process.WaitForExit(kGenerous));
  // The pid still exists while the process is a zombie, so testing for the pid alone would not be
  // enough.
  EXPECT_TRUE(application->IsTerminated());
  EXPECT_EQ(workspace->RunningApplicationWithProcessIdentifier(process.pid()),
            nullptr);
  // An exit wakes the loop once: the next wait lasts until its deadline.
  const auto again = std::chrono::steady_clock::now();
  // If the exit were still reported as news, this wait would end at once. The 0.01 seconds of
  // slack allow for rounding of the timeout.
  workspace->RunUntil(platform::DateWithTimeIntervalSinceNow(0.2));
  EXPECT_GE(SecondsSince(again), 0.19);

  process.End();
  EXPECT_TRUE(application->IsTerminated());
  // With the process gone there is nothing to signal, and Terminate has to say so instead of
  // reaching another process that may get the same pid.
  EXPECT_FALSE(application->Terminate());
}

// Both processes run from the same bundle, so picking a process by path or identifier would hit
// the wrong one or both.
TEST(RunningApplicationsTest, TerminateReachesOnlyItsOwnProcess) {
  TempDir dir;
  const fs::path bundle = SampleBundle(dir / "Sample.app");
  ApplicationOptions stubborn;
  // The target ignores SIGTERM apart from logging it, so it survives to be asked a second time.
  stubborn.ignore_sigterm = true;
  stubborn.signal_log = dir / "target.log";
  ApplicationOptions recording;
  recording.signal_log = dir / "bystander.log";
  ApplicationProcess target =
      ApplicationProcess::Start(ExecutableOf(bundle), stubborn);
  ApplicationProcess bystander =
      ApplicationProcess::Start(ExecutableOf(bundle), recording);
  const auto workspace = platform::MakeWorkspace();
  const auto application =
      workspace->RunningApplicationWithProcessIdentifier(target.pid());
  ASSERT_TRUE(application);
  // Asked twice, it gets the signal twice (the second after the first was
  // handled, since a pending signal is not queued again).
  for (const std::string expected : {"SIGTERM\n", "SIGTERM\nSIGTERM\n"}) {
    EXPECT_TRUE(application->Terminate());
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    // Signals are handled in their own time, so the log is polled every 5 ms until it shows the
    // expected text or 10 seconds have passed. The check after the loop decides.
    while (ReadFile(dir / "target.log") != expected &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ReadFile(dir / "target.log"), expected);
  }
  EXPECT_TRUE(target.Running());
  EXPECT_TRUE(bystander.Running());
  // An empty log for the bystander shows that neither request reached it.
  EXPECT_EQ(appwarden_test::SignalsReceived(bystander, dir / "bystander.log"),
            "");
}

TEST(RunLoopTest, ReturnsAtItsDeadlineWhenNothingHappens) {
  const auto workspace = platform::MakeWorkspace();
  const auto start = std::chrono::steady_clock::now();
  workspace->RunUntil(platform::DateWithTimeIntervalSinceNow(0.15));
  // The loop must not return before its deadline; one millisecond of slack is allowed for
  // rounding.
  EXPECT_GE(SecondsSince(start), 0.149);
  EXPECT_LT(SecondsSince(start), 5.0);
  const auto past = std::chrono::steady_clock::now();
  // A deadline that has already passed has to return at once. A negative wait handed on to a
  // system call could mean waiting without end.
  workspace->RunUntil(platform::DateWithTimeIntervalSinceNow(-1));
  EXPECT_LT(SecondsSince(past), 0.5);
}

// What a completion handler was given, and on which thread.
struct Outcome {
  // Guards the fields below, which the handler writes on one thread while Open reads them on
  // another.
  std::mutex mutex;
  bool done = false;
  // Stays 0 when the handler was given no application.
  pid_t pid = 0;
  std::optional<int> error;
  std::thread::id thread;
};

// The handler shares ownership of the outcome, so a report that comes after Open has given up
// still writes to live memory.
platform::OpenCompletionHandler Recorder(
    const std::shared_ptr<Outcome>& outcome) {
  return [outcome](std::unique_ptr<platform::RunningApplication> application,
                   std::optional<int> error) {
    const std::lock_guard<std::mutex> lock(outcome->mutex);
    outcome->done = true;
    // Only the pid is kept; the application object is owned by the handler and ends with the call.
    outcome->pid = application ? application->ProcessIdentifier() : 0;
    outcome->error = error;
    outcome->thread = std::this_thread::get_id();
  };
}

// Opens `bundle` and runs the loop until the outcome is reported (or a generous
// limit).
std::shared_ptr<Outcome> Open(platform::Workspace& workspace,
                              const fs::path& bundle,
                              double* seconds = nullptr) {
  auto outcome = std::make_shared<Outcome>();
  const auto start = std::chrono::steady_clock::now();
  workspace.OpenApplication(bundle, platform::OpenConfiguration(),
                            Recorder(outcome));
  // One fixed deadline for the whole loop, so that early returns of RunUntil do not extend the
  // limit.
  const platform::Deadline deadline =
      platform::DateWithTimeIntervalSinceNow(20);
  for (;;) {
    {
      // The inner scope releases the lock before RunUntil. If it were held during the wait, the
      // handler could not record its result and the loop would sleep until the deadline.
      const std::lock_guard<std::mutex> lock(outcome->mutex);
      if (outcome->done || platform::TimeIntervalSinceNow(deadline) <= 0) break;
    }
    // One long wait: it ends early only because the report woke it.
    workspace.RunUntil(deadline);
  }
  // Lets the caller tell a prompt report from one that was noticed only when the limit ran out.
  if (seconds != nullptr) *seconds = SecondsSince(start);
  return outcome;
}

TEST(OpenApplicationTest, StartsTheMainExecutableInASessionOfItsOwn) {
  // A subreaper becomes the parent of descendants whose own parent has ended. It has to be set
  // before the application starts, so that the test can adopt and reap it.
  appwarden_test::BecomeSubreaper();
  TempDir dir;
  const fs::path bundle = SampleBundle(dir / "Sample.app");
  // The application inherits the caller's environment unchanged.
  setenv("TEST_APPLICATION_REPORT", (dir / "report").c_str(), 1);
  // A value the application sends back in its report, which proves that it saw the caller's
  // environment.
  setenv("TEST_APPLICATION_ECHO", "inherited", 1);
  const auto workspace = platform::MakeWorkspace();
  double seconds = 0;
  const auto outcome = Open(*workspace, bundle, &seconds);
  // The application has been started by now and has its own copy of the variables. Removing them
  // keeps later applications from writing to the same report.
  unsetenv("TEST_APPLICATION_REPORT");
  unsetenv("TEST_APPLICATION_ECHO");

  ASSERT_TRUE(outcome->done);
  EXPECT_LT(seconds, 15.0);  // woken by the report, not by the 20-second limit
  // The handler runs on another thread than the caller, which is why Outcome needs its mutex.
  EXPECT_NE(outcome->thread, std::this_thread::get_id());
  EXPECT_FALSE(outcome->error);
  ASSERT_GT(outcome->pid, 0);
  ApplicationProcess started = ApplicationProcess::Adopt(outcome->pid);
  const auto report = appwarden_test::ReadApplicationReport(dir / "report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->at("pid"), std::to_string(outcome->pid));
  // A session's id is the pid of its leader, so equality means that the application leads a
  // session of its own.
  EXPECT_EQ(report->at("sid"), std::to_string(outcome->pid));
  EXPECT_EQ(report->at("cwd"), "/");
  EXPECT_EQ(report->at("argv0"), ExecutableOf(bundle).string());
  EXPECT_EQ(report->at("echo"), "inherited");
  for (const char* stream : {"stdin", "stdout", "stderr"}) {
    EXPECT_EQ(report->at(stream), "/dev/null") << stream;
  }

  // Already running from that bundle (reached through another spelling):
  // reported as it is, and no second process is started.
  ASSERT_TRUE(appwarden_test::WaitUntilReady(outcome->pid));
  // The extra "." and the trailing slash have to be normalised before the path is compared with
  // that of the running process. The same pid shows that the comparison succeeded.
  const auto again = Open(*workspace, dir / "." / "Sample.app/");
  EXPECT_EQ(again->pid, outcome->pid);
  EXPECT_FALSE(again->error);
}

// Four ways to fail: no executable, one without execute permission, no bundle at all, and a folder
// that is not itself a bundle. Each still has to call the handler, with an error and without an
// application.
TEST(OpenApplicationTest, BundleWithoutAStartableExecutableReportsAnError) {
  TempDir dir;
  BundleOptions no_executable;
  no_executable.identifier = "com.example.app";
  no_executable.with_executable = false;
  MakeBundle(dir / "Empty.app", no_executable);
  const fs::path not_executable = SampleBundle(dir / "Plain.app");
  // With no execute bit set for anyone, even root cannot run the file.
  fs::permissions(ExecutableOf(not_executable),
                  fs::perms::owner_read | fs::perms::owner_write);
  const auto workspace = platform::MakeWorkspace();
  for (const fs::path& bundle :
       {dir / "Empty.app", not_executable, dir / "Missing.app",
        fs::path(dir / "Empty.app/Contents")}) {
    const auto outcome = Open(*workspace, bundle);
    ASSERT_TRUE(outcome->done) << bundle;
    EXPECT_EQ(outcome->pid, 0) << bundle;
    EXPECT_TRUE(outcome->error) << bundle;
  }
}

TEST(UrlForApplicationTest, HomeApplicationsInByteOrder) {
  TempDir home;
  const char* saved = getenv("HOME");
  // Copied, because the text behind getenv may change or vanish once setenv is called.
  const std::string saved_home = saved != nullptr ? saved : "";
  setenv("HOME", home.path().c_str(), 1);
  fs::create_directories(home / "Applications");
  BundleOptions options;
  options.identifier = "com.example.shared";
  options.with_executable = false;
  // Three bundles share an identifier, and the first name in byte order wins: "B" is 0x42, "a"
  // 0x61 and "b" 0x62. They are made in another order, so creation order cannot give the right
  // answer by chance.
  MakeBundle(home / "Applications/b.app", options);
  MakeBundle(home / "Applications/a.APP", options);
  MakeBundle(home / "Applications/B.app",
             options);  // "B" sorts before "a" and "b"
  // "0" sorts before the letters, so this folder would win if its extension were not checked.
  MakeBundle(home / "Applications/0.notapp", options);
  options.identifier = "com.example.other";
  // Comes first of all the valid names but has another identifier, so the search has to go on past
  // it.
  MakeBundle(home / "Applications/0.app", options);
  const auto workspace = platform::MakeWorkspace();
  EXPECT_EQ(
      workspace->UrlForApplicationWithBundleIdentifier("com.example.shared"),
      (home / "Applications/B.app").string());
  EXPECT_EQ(
      workspace->UrlForApplicationWithBundleIdentifier("com.example.other"),
      (home / "Applications/0.app").string());
  EXPECT_FALSE(
      workspace->UrlForApplicationWithBundleIdentifier("COM.EXAMPLE.SHARED"));
  EXPECT_FALSE(
      workspace->UrlForApplicationWithBundleIdentifier("com.example.none"));
  // A HOME that was not set is removed again instead of being left empty, since the two are not
  // the same.
  if (saved != nullptr) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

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
        setenv("HOME", home_path.c_str(), 1);
        const auto found =
            platform::MakeWorkspace()->UrlForApplicationWithBundleIdentifier(
                "com.example.shared");
        // A failed search becomes a readable "none" in the comparison, since only a string can be
        // handed back.
        return found.value_or("none");
      });
  // Private mount namespaces may be forbidden on a machine, which says nothing about the search
  // order, so the test is skipped and not failed.
  if (!run.available)
    GTEST_SKIP() << "no private mount namespace: " << run.reason;
  EXPECT_EQ(run.output, "/Applications/Z.app");
}

}  // namespace
