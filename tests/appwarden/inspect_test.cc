// appwarden end to end, with the real platform layer: the command line and the
// request gate, and inspect with real bundles (identity digest, bundle
// acceptance, running processes). The platform finds installed applications in
// $HOME/Applications, which each test points at a temporary folder;
// /Applications is used only inside a private mount namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "appwarden_runner.h"
#include "facility_skip.h"
#include "private_namespaces.h"
#include "temp_dir.h"
#include "testing/binary_list_writer.h"

namespace appwarden_test {
namespace {

using nlohmann::json;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs the appwarden program against bundles made in a temporary home and compares its exit status
// and JSON answer with what was put there. A test first fills the Applications folder, sometimes
// through links into a second temporary folder, then calls Inspect for the parsed application
// record or Run for the raw result. Tests that change a bundle or start processes inspect again
// and compare the two records. Since the home belongs to the fixture object, no test sees bundles
// that another one installed there.
class InspectTest : public ::testing::Test {
 protected:
  // Only the path is computed here. A test that merely places a link in the folder has to create
  // the folder first.
  fs::path Applications() const { return home_ / "Applications"; }
  // The member hides the free function of the same name, so the call has to be qualified or it
  // would not reach it.
  json Inspect(const std::string& target = "codex-app") const {
    return appwarden_test::Inspect(target, home_.path());
  }
  // Gives the untouched exit status and output, for tests that look at failures or at the raw text
  // of an answer.
  testing_support::RunResult Run(
      const std::vector<std::string>& arguments) const {
    return RunAppwarden(arguments, home_.path());
  }

  // GoogleTest makes a new fixture object for each test, so every test starts with a new home.
  TempDir home_;
};

// Status 2 stands for a command line that is not understood: a wrong number of arguments, or an
// unknown command or target, both matched exactly. Status 3 stands for a known command and target
// whose record is missing, malformed or does not fit the installed application.
TEST_F(InspectTest, CommandLineAndGateFailures) {
  CodexBundle(Applications() / "Codex.app");
  const json record = Inspect();
  // Each altered record differs from a genuine one in a single field, so a refusal can only come
  // from that field.
  json other_target = record;
  other_target["target"] = "chatgpt-app";
  json numeric_target = record;
  numeric_target["target"] = 1;
  json other_identity = record;
  other_identity["identity"] = std::string(64, '0');
  const struct {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{}, 2},
      {{"inspect"}, 2},
      {{"inspect", "codex-app", "{}", "extra"}, 2},
      {{"INSPECT", "codex-app"}, 2},
      {{"inspect", "Codex-app"}, 2},
      {{"inspect", "codex"}, 2},
      {{"inspect", "codex-app "}, 2},
      {{"inspect", ""}, 2},
      {{"stop", "codex-app"}, 2},
      {{"quit", "unknown-app", record.dump()}, 2},
      {{"quit", "codex-app"}, 3},
      {{"wait", "codex-app", "not json"}, 3},
      {{"open", "codex-app", "[]"}, 3},
      {{"quit", "codex-app", "{}"}, 3},
      {{"quit", "codex-app", "\"text\""}, 3},
      {{"quit", "codex-app", "{\"target\":\"codex-app\"} x"}, 3},
      {{"quit", "codex-app", "{\"target\":\"codex-\xFF\"}"}, 3},
      {{"quit", "codex-app", other_target.dump()}, 3},
      {{"quit", "codex-app", numeric_target.dump()}, 3},
      {{"open", "codex-app", other_identity.dump()}, 3},
      {{"quit", "chatgpt-app", other_target.dump()}, 3},  // not installed
  };
  for (const auto& entry : cases) {
    const testing_support::RunResult run = Run(entry.arguments);
    // The brackets make an empty argument or a trailing space, as in "codex-app ", visible in a
    // failure message.
    std::string shown;
    for (const std::string& argument : entry.arguments)
      shown += "[" + argument + "] ";
    // The output is the same line for both kinds of failure and standard error stays empty, so the
    // exit status alone tells them apart.
    EXPECT_EQ(run.exit_status, entry.status) << shown;
    EXPECT_EQ(run.standard_output, kFailureLine) << shown;
    EXPECT_EQ(run.standard_error, "") << shown;
  }
  // inspect ignores a third argument, whatever it holds.
  const testing_support::RunResult run =
      Run({"inspect", "codex-app", "not json \xFF"});
  EXPECT_EQ(run.exit_status, 0);
  // The record was taken before all the refused requests, so equality also shows that none of them
  // changed what inspect reports.
  EXPECT_EQ(Envelope(run)["application"], record);
}

TEST_F(InspectTest, NotInstalled) {
  // The whole object is compared, so a record that carried a path, identifier, version or identity
  // for a missing application would fail here.
  const json application = Inspect("antigravity-ide");
  EXPECT_EQ(application,
            json::parse(R"({"target":"antigravity-ide","name":"Antigravity IDE",
      "installed":false,"processes":[],"otherRunningCopies":0})"));
}

TEST_F(InspectTest, InstalledBundleInBothFormats) {
  // Both formats go through the same bundle path, one after the other, and have to give the same
  // values.
  for (const PlistFormat format : {PlistFormat::kXml, PlistFormat::kBinary}) {
    const fs::path bundle = CodexBundle(Applications() / "Codex.app", format);
    // The raw result is kept because parsing turns "\/" into "/", after which the escaping could
    // no longer be checked.
    const testing_support::RunResult run = Run({"inspect", "codex-app"});
    // Paths are written with escaped slashes.
    EXPECT_NE(run.standard_output.find("\\/Applications\\/Codex.app"),
              std::string::npos);
    const json application = Envelope(run)["application"];
    EXPECT_EQ(application["installed"], true);
    EXPECT_EQ(application["bundlePath"], bundle.string());
    EXPECT_EQ(application["bundleIdentifier"], "com.openai.codex");
    EXPECT_EQ(application["version"], "1.2");
    EXPECT_EQ(application["build"], "34");
    const std::string identity = application["identity"];
    EXPECT_EQ(identity.size(), 64u);
    EXPECT_EQ(identity.find_first_not_of("0123456789abcdef"),
              std::string::npos);
    EXPECT_EQ(application["name"], "Codex");
    EXPECT_EQ(application["processes"], json::array());
    // Five fields that a missing application has too (target, name, installed, processes,
    // otherRunningCopies) and five that need a bundle (bundlePath, bundleIdentifier, version,
    // build, identity). A new field has to be counted here.
    EXPECT_EQ(application.size(), 10u);
    // Removes the XML bundle so that the binary round cannot be answered from files left behind by
    // it.
    fs::remove_all(bundle);
  }
}

// Each case makes one candidate for codex-app in an emptied folder and asks only whether it counts
// as installed. The extension may be in any mix of case that is tried here, but the identifier has
// to match exactly.
TEST_F(InspectTest, AcceptanceOfBundles) {
  TempDir elsewhere;
  BundleOptions plain;
  plain.identifier = "com.openai.codex";
  BundleOptions wrong_case = plain;
  wrong_case.identifier = "com.OpenAI.codex";
  BundleOptions no_identifier = plain;
  no_identifier.identifier = "";
  const struct {
    std::string name;
    std::function<void(const fs::path& applications)> make;
    bool installed;
  } cases[] = {
      {".APP extension",
       [&](const fs::path& a) { MakeBundle(a / "Codex.APP", plain); }, true},
      {"link to a folder without extension",
       [&](const fs::path& a) {
         // The link is called Codex.app but leads to a folder called plain Codex. The case expects
         // a refusal, so the name after resolving the link is what counts; a link to Real.app is
         // accepted in a later test.
         MakeBundle(elsewhere / "Codex", plain);
         fs::create_directory_symlink(elsewhere / "Codex", a / "Codex.app");
       },
       false},
      {"no Info.plist",
       [&](const fs::path& a) {
         MakeBundle(a / "Codex.app", plain);
         fs::remove(a / "Codex.app/Contents/Info.plist");
       },
       false},
      {"no identifier",
       [&](const fs::path& a) { MakeBundle(a / "Codex.app", no_identifier); },
       false},
      {"identifier in another case",
       [&](const fs::path& a) { MakeBundle(a / "Codex.app", wrong_case); },
       false},
      {"Info.plist is a FIFO",
       [&](const fs::path& a) {
         MakeBundle(a / "Codex.app", plain);
         // mkfifo fails when the path exists, so the regular Info.plist has to go first.
         fs::remove(a / "Codex.app/Contents/Info.plist");
         // A failed ASSERT leaves only this lambda, which is allowed because it returns void. The
         // loop would still go on to its own expectation.
         ASSERT_EQ(mkfifo((a / "Codex.app/Contents/Info.plist").c_str(), 0644),
                   0);
       },
       false},
  };
  for (const auto& entry : cases) {
    // Both places are emptied before each case, so a bundle accepted earlier, such as Codex.APP
    // from the first case, cannot answer for a later one.
    fs::remove_all(Applications());
    fs::remove_all(elsewhere / "Codex");
    fs::create_directories(Applications());
    entry.make(Applications());
    EXPECT_EQ(Inspect()["installed"], entry.installed) << entry.name;
  }
  // Without version and build, both are "".
  fs::remove_all(Applications());
  MakeBundle(Applications() / "Codex.app", plain);
  const json application = Inspect();
  // The bundle is still installed without these values, and the fields are present as empty
  // strings instead of being left out or null.
  EXPECT_EQ(application["version"], "");
  EXPECT_EQ(application["build"], "");
}

// Info.plists built to hurt a reader: each is answered at once, even on a stack
// of 256 KiB, and the bundle counts as not installed; values are read as the
// system reads them.
TEST_F(InspectTest, HostileInfoPlistsOnASmallStack) {
  // The valid identifier comes first and the body is inserted as it is. The bundle would match
  // codex-app if the list were readable, so a refusal is due to the body.
  const auto xml = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><dict>"
           "<key>CFBundleIdentifier</key><string>com.openai.codex</string>" +
           body + "</dict></plist>";
  };
  // Joins n copies of a unit. 149,000 times the 7 characters of "<array>" is 1,043,000 bytes.
  const auto repeat = [](std::string_view unit, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += unit;
    return text;
  };
  // {"CFBundleIdentifier": "com.openai.codex", "k": [[[...]]]}.
  BinaryListWriter chain;
  // Objects are numbered in the order they are added. Object 0 maps key 1 to value 3, the
  // identifier, and key 2 to value 4, the first array of the chain.
  chain.Add(BinaryListWriter::Dictionary({1, 2}, {3, 4}));
  chain.Add(BinaryListWriter::Ascii("CFBundleIdentifier"));
  chain.Add(BinaryListWriter::Ascii("k"));
  chain.Add(BinaryListWriter::Ascii("com.openai.codex"));
  // Array number level holds only object level + 1: 4 holds 5, 5 holds 6, and the last, 99999,
  // holds 100000, which is the leaf added after the loop.
  for (std::uint32_t level = 4; level < 100000; ++level) {
    chain.Add(BinaryListWriter::Array({level + 1}));
  }
  chain.Add("\x09");
  // The XML sizes stay just below 1 MiB (1,048,576 bytes): 149,000 opening tags take 1,043,000
  // bytes, and 69,000 pairs of 7 and 8 characters take 1,035,000. The nesting is thus what gets
  // tested, not the length. A null version marks a case in which the bundle has to be refused.
  const struct {
    const char* name;
    std::string info;
    json version;  // nothing: the bundle is refused
  } cases[] = {
      {"XML, 149,000 arrays never closed",
       xml("<key>k</key>" + repeat("<array>", 149000)), nullptr},
      // A reader that skips quoted text in a processing instruction reads the
      // arrays that a comment seems to hide.
      {"XML, 149,000 arrays behind a processing instruction",
       "<?x \" ?> <!-- \" ?>" +
           xml("<key>k</key>" + repeat("<array>", 149000)) + " -->",
       nullptr},
      {"XML, 69,000 arrays nested",
       xml("<key>k</key>" + repeat("<array>", 69000) +
           repeat("</array>", 69000)),
       nullptr},
      {"binary, 100,000 arrays nested", chain.Finish(), nullptr},
      {"XML, integer version with a leading zero",
       xml("<key>CFBundleShortVersionString</key><integer>010</integer>"
           "<key>CFBundleVersion</key>"
           "<integer>18446744073709551615</integer>"),
       10},
  };
  for (const auto& entry : cases) {
    fs::remove_all(Applications());
    const fs::path bundle = MakeBundle(Applications() / "Codex.app",
                                       {.identifier = "com.openai.codex"});
    // Replaces the sound list that MakeBundle wrote, leaving the rest of the bundle in order.
    WriteFile(bundle / "Contents/Info.plist", entry.info);
    testing_support::RunOptions options;
    options.environment_overrides = {"HOME=" + home_.path().string()};
    // Resource limits survive exec, so a stack limit set beforehand holds for appwarden itself.
    // Both the soft and the hard limit are set to 256 << 10 = 262,144 bytes. The result says
    // whether the limit could be set.
    options.before_exec = [] {
      const rlimit stack = {256 << 10, 256 << 10};
      return setrlimit(RLIMIT_STACK, &stack) == 0;
    };
    const testing_support::RunResult run = testing_support::RunProcess(
        {APPWARDEN_PATH, "inspect", "codex-app"}, options);
    // An unreadable list is not a failure of the command: the status is 0 and the answer says "not
    // installed". A stack overflow would show up here as a signal.
    EXPECT_EQ(run.exit_status, 0)
        << entry.name << ", signal " << run.term_signal;
    const json application = Envelope(run)["application"];
    EXPECT_EQ(application["installed"], !entry.version.is_null()) << entry.name;
    // A refused bundle has no version or build to compare.
    if (entry.version.is_null()) continue;
    // The text 010 has to be read as decimal 10, not as octal 8, and it stays a JSON number.
    EXPECT_EQ(application["version"], entry.version) << entry.name;
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. A reader limited to
    // signed numbers would lose it.
    EXPECT_EQ(application["build"], json(UINT64_MAX)) << entry.name;
  }
}

// The application folder holds nothing but a link, and the bundle lies outside the home. Inspect
// has to find the bundle through the link and still name the real folder.
TEST_F(InspectTest, BundleReachedThroughALinkReportsTheResolvedPath) {
  TempDir elsewhere;
  const fs::path real = CodexBundle(elsewhere / "Real.app");
  fs::create_directories(Applications());
  fs::create_directory_symlink(real, Applications() / "Codex.app");
  const json application = Inspect();
  EXPECT_EQ(application["bundlePath"], real.string());
  // The tokens lie under the resolved path: a link of another name yields the
  // same identity.
  fs::remove(Applications() / "Codex.app");
  fs::create_directory_symlink(real, Applications() / "Other.app");
  const json again = Inspect();
  EXPECT_EQ(again["bundlePath"], real.string());
  EXPECT_EQ(again["identity"], application["identity"]);
}

// The changes build on one another, and each identity is compared with the one just before it.
// Each step therefore has to alter the identity by itself, whatever earlier steps did.
TEST_F(InspectTest, IdentityFollowsTheKeyFiles) {
  const fs::path bundle = CodexBundle(Applications() / "Codex.app");
  const fs::path executable = MainExecutable(bundle);
  // Runs the program anew at each call, so equal results come from the files and not from anything
  // kept in memory.
  const auto identity = [this] {
    return Inspect()["identity"].get<std::string>();
  };
  const std::string original = identity();
  EXPECT_EQ(identity(), original);
  // Reading the files changes nothing.
  testing_support::ReadFile(executable);
  testing_support::ReadFile(bundle / "Contents/Info.plist");
  EXPECT_EQ(identity(), original);

  // Moving the bundle has to stay last, because the other changes use paths below its first
  // location.
  const struct {
    std::string name;
    std::function<void()> change;
  } changes[] = {
      {"touch the executable",
       [&] {
         // The access time is left out, so the modification time is the only one of the two that
         // is set.
         const timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
         utimensat(AT_FDCWD, executable.c_str(), times, 0);
       }},
      {"resize the executable",
       [&] { fs::resize_file(executable, fs::file_size(executable) + 1); }},
      {"replace the executable with a copy of itself",
       [&] {
         // The copy exists beside the original, so it must have another file number. After the
         // rename and the restored modification time, the content, size and time are as before,
         // and the file number shows the replacement.
         fs::copy_file(executable, bundle / "copy");
         const auto time = fs::last_write_time(executable);
         fs::rename(bundle / "copy", executable);
         fs::last_write_time(executable, time);
       }},
      {"change Info.plist",
       [&] {
         // Only the version moves, from 1.2 to 1.3. The executable is left out of the request so
         // that the step is about Info.plist alone.
         BundleOptions options;
         options.identifier = "com.openai.codex";
         options.version = "1.3";
         options.build = "34";
         options.with_executable = false;
         MakeBundle(bundle, options);
       }},
      {"create an auxiliary executable",
       [&] {
         fs::create_directories(bundle / "Contents/Resources");
         // An empty file is enough: its appearance has to change the identity, not its content.
         WriteFile(bundle / "Contents/Resources/codex", "");
       }},
      {"create another auxiliary executable",
       [&] {
         fs::create_directories(bundle / "Contents/Resources/codex-cli/bin");
         WriteFile(bundle / "Contents/Resources/codex-cli/bin/codex", "");
       }},
      {"move the bundle",
       [&] { fs::rename(bundle, Applications() / "Moved.app"); }},
  };
  std::string before = original;
  for (const auto& entry : changes) {
    entry.change();
    const json application = Inspect();
    // Stops at the first change that makes the bundle unacceptable, since there would be no
    // identity to compare.
    ASSERT_EQ(application["installed"], true) << entry.name;
    EXPECT_NE(application["identity"], before) << entry.name;
    before = application["identity"];
  }
  EXPECT_EQ(Inspect()["bundlePath"], (Applications() / "Moved.app").string());
}

TEST_F(InspectTest, RunningProcessesAreListedWithStableRecords) {
  const fs::path bundle = CodexBundle(Applications() / "Codex.app");
  ApplicationProcess first = ApplicationProcess::Start(MainExecutable(bundle));
  ApplicationProcess second = ApplicationProcess::Start(MainExecutable(bundle));
  const json application = Inspect();
  ASSERT_EQ(application["processes"].size(), 2u);
  const std::vector<pid_t> pids = {application["processes"][0]["pid"],
                                   application["processes"][1]["pid"]};
  // The processes are listed by ascending pid. The test sorts its two pids itself because a
  // process started later can get the smaller number when the kernel's counter wraps round.
  EXPECT_EQ(pids, (std::vector<pid_t>{std::min(first.pid(), second.pid()),
                                      std::max(first.pid(), second.pid())}));
  for (const json& process : application["processes"]) {
    EXPECT_EQ(process["bundlePath"], bundle.string());
    EXPECT_EQ(process["bundleIdentifier"], "com.openai.codex");
    EXPECT_TRUE(process["launchedAt"].is_number_integer());
    const double now_ms =
        std::chrono::duration<double, std::milli>(
            std::chrono::system_clock::now().time_since_epoch())
            .count();
    // launchedAt counts milliseconds since 1970, so the tolerance of 60000 is one minute. A value
    // in seconds would be far outside it.
    EXPECT_NEAR(process["launchedAt"].get<double>(), now_ms, 60000.0);
  }
  EXPECT_EQ(application["otherRunningCopies"], 0);
  // A second run has to give identical records, launch times included, even though another process
  // works them out.
  EXPECT_EQ(Inspect()["processes"], application["processes"]);
}

// Two copies with the same identifier exist, one in the home's Applications folder and one
// elsewhere, and the answer depends on which of them is running.
TEST_F(InspectTest, CopiesRunningFromSeveralPlaces) {
  TempDir elsewhere;
  const fs::path installed = CodexBundle(Applications() / "Codex.app");
  const fs::path copy = CodexBundle(elsewhere / "Codex.app");
  // Running only from a place outside the catalogue: that copy is chosen.
  ApplicationProcess outside = ApplicationProcess::Start(MainExecutable(copy));
  json application = Inspect();
  EXPECT_EQ(application["bundlePath"], copy.string());
  ASSERT_EQ(application["processes"].size(), 1u);
  EXPECT_EQ(application["processes"][0]["pid"], outside.pid());
  // The installed copy is not running, so it does not count as another running copy.
  EXPECT_EQ(application["otherRunningCopies"], 0);
  // Running from two places: the platform's choice wins, and only its processes
  // are listed.
  ApplicationProcess inside =
      ApplicationProcess::Start(MainExecutable(installed));
  application = Inspect();
  EXPECT_EQ(application["bundlePath"], installed.string());
  ASSERT_EQ(application["processes"].size(), 1u);
  EXPECT_EQ(application["processes"][0]["pid"], inside.pid());
  // The process outside is still alive. It is counted here and no longer listed among the
  // processes.
  EXPECT_EQ(application["otherRunningCopies"], 1);
}

TEST_F(InspectTest, WellKnownLocationsInAPrivateMountNamespace) {
  TempDir system;
  BundleOptions chatgpt;
  chatgpt.identifier = "com.openai.chat";
  // A bundle without an executable still counts as installed, so the test can do without one.
  chatgpt.with_executable = false;
  MakeBundle(system / "ChatGPT.app", chatgpt);
  const std::string home = home_.path();
  const auto run = RunWithPrivateApplications(system.path(), [&] {
    std::string output;
    // Each run prints one line of JSON. Both lines travel back through the single string that the
    // callback returns.
    for (const char* target : {"codex-app", "chatgpt-app"}) {
      output += RunAppwarden({"inspect", target}, home).standard_output;
    }
    return output;
  });
  if (!run.available)
    SKIP_WITHOUT_FACILITY("a private mount namespace: " << run.reason);
  const size_t newline = run.output.find('\n');
  ASSERT_NE(newline, std::string::npos) << run.output;
  // Parsing without exceptions gives a discarded value for bad text. That is no object, so the
  // ASSERT below fails and prints the raw output.
  const json codex =
      json::parse(run.output.substr(0, newline + 1), nullptr, false);
  const json chat = json::parse(run.output.substr(newline + 1), nullptr, false);
  ASSERT_TRUE(codex.is_object() && chat.is_object()) << run.output;
  // Neither the private /Applications nor the empty home holds Codex, which makes this the
  // counterpart to the ChatGPT answer.
  EXPECT_EQ(codex["application"]["installed"], false);
  EXPECT_EQ(chat["application"]["installed"], true);
  EXPECT_EQ(chat["application"]["bundlePath"], "/Applications/ChatGPT.app");
}

}  // namespace
}  // namespace appwarden_test
