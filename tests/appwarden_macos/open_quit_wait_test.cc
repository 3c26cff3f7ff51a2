// appwarden end to end on macOS, through the system's own services: a real
// bundle made in a temporary folder (its executable the test's own AppKit
// application) and registered with Launch Services, then inspected, opened
// through the workspace, asked to quit and waited for. Run by the Mac
// workflow; compile-checked on Linux.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_process.h"
#include "temp_dir.h"
#include "testing/bundle_builder.h"

namespace appwarden_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::RunOptions;
using testing_support::RunProcess;
using testing_support::RunResult;

// Launch Services' own tool: it records a bundle found anywhere on disk, so
// that the system names it for its identifier, and forgets it again.
constexpr char kRegister[] =
    "/System/Library/Frameworks/CoreServices.framework/Frameworks/"
    "LaunchServices.framework/Support/lsregister";
constexpr char kIdentifier[] = "com.openai.codex";
// How long the test application may take to quit once asked.
constexpr int kQuitWaitMs = 20000;

// The reply of one run of appwarden, which must be one JSON line.
json Appwarden(const std::vector<std::string>& arguments, int expected_status) {
  std::vector<std::string> argv = {APPWARDEN_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.time_limit = std::chrono::seconds(60);
  const RunResult run = RunProcess(argv, options);
  EXPECT_EQ(run.exit_status, expected_status) << run.standard_output;
  EXPECT_EQ(run.standard_error, "");
  const json reply = json::parse(run.standard_output, nullptr, false);
  EXPECT_TRUE(reply.is_object()) << run.standard_output;
  EXPECT_EQ(reply.value("ok", false), true) << run.standard_output;
  return reply;
}

json Inspect() { return Appwarden({"inspect", "codex-app"}, 0)["application"]; }

// The bundle, registered with Launch Services while the object lives; the
// processes that a failed test leaves running from it are killed.
class RegisteredBundle {
 public:
  explicit RegisteredBundle(const fs::path& path) : path_(path) {
    MakeBundle(path, {.identifier = kIdentifier,
                      .version = "1.2",
                      .build = "34",
                      .executable_source = TEST_APPLICATION_PATH,
                      .extra = {{"CFBundlePackageType", std::string("APPL")},
                                {"LSUIElement", true}}});
    EXPECT_EQ(RunProcess({kRegister, "-f", path.string()}).exit_status, 0);
  }
  ~RegisteredBundle() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    RunProcess({kRegister, "-u", path_.string()});
  }
  RegisteredBundle(const RegisteredBundle&) = delete;
  RegisteredBundle& operator=(const RegisteredBundle&) = delete;

  void KillLater(const json& processes) {
    for (const json& process : processes) pids_.push_back(process["pid"]);
  }

 private:
  fs::path path_;
  std::vector<pid_t> pids_;
};

TEST(AppwardenMacos, InspectOpenQuitWait) {
  testing_support::TempDir dir;
  RegisteredBundle bundle(dir / "Codex.app");

  const json installed = Inspect();
  ASSERT_EQ(installed.value("installed", false), true) << installed.dump();
  EXPECT_EQ(installed["bundleIdentifier"], kIdentifier);
  EXPECT_EQ(installed["version"], "1.2");
  EXPECT_EQ(installed["build"], "34");
  EXPECT_TRUE(
      installed["bundlePath"].get<std::string>().ends_with("/Codex.app"));
  EXPECT_EQ(installed["processes"], json::array());

  EXPECT_EQ(Appwarden({"open", "codex-app", installed.dump()}, 0)["opened"],
            true);
  const json running = Inspect();
  bundle.KillLater(running["processes"]);
  ASSERT_EQ(running["processes"].size(), 1u) << running.dump();
  EXPECT_EQ(running["identity"], installed["identity"]);

  // The quit is an Apple event: when macOS holds it for the user's Automation
  // consent, terminate is accepted but the application stays, and the bounded
  // wait below ends with "closed": false rather than running into the test's
  // time limit.
  EXPECT_EQ(Appwarden({"quit", "codex-app", running.dump()}, 0)["requested"],
            true);
  json request = running;
  request["timeoutMs"] = kQuitWaitMs;
  const json waited = Appwarden({"wait", "codex-app", request.dump()}, 0);
  ASSERT_EQ(waited["closed"], true)
      << "the application was asked to quit and was still running "
      << kQuitWaitMs / 1000
      << " s later: the Quit event was likely held by macOS's Automation "
         "consent check (System Settings > Privacy & Security > Automation), "
         "which no one can answer on this machine; "
      << waited.dump();
  EXPECT_EQ(Inspect()["processes"], json::array());
}

}  // namespace
}  // namespace appwarden_test
