/*
 * Checks which bundle ApplicationInfo chooses, which processes it lists for that bundle and how
 * many other running places it counts. The fixture builds bundle directories in a temporary folder
 * and feeds the platform side from a fake workspace: the bundle_for_identifier map gives the
 * platform's choice, and the added processes are the running applications. A test arranges both,
 * calls Inspect and compares the chosen path, the pids and the count. Inspect scans the workspace
 * anew, so a test may change it between two calls.
 */
#include "application_info.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"
#include "testing/bundle_builder.h"
#include "testing/fake_workspace.h"
#include "testing/isolated_target.h"

namespace appwarden {
namespace {

using appwarden_test::FakeProcess;
using appwarden_test::FakeWorkspace;

constexpr char kCodexId[] = "com.openai.codex";

class ApplicationInfoTest : public ::testing::Test {
 protected:
  // A Codex bundle named `name` in the test's folder; its canonical path.
  std::string Bundle(const std::string& name,
                     const std::string& identifier = kCodexId) {
    // Records carry canonical paths, so the expected path must be canonical too, or a temporary
    // folder reached through a link would break the comparisons.
    return platform::CanonicalPath(
        appwarden_test::MakeBundle(dir_ / name, {.identifier = identifier})
            .string());
  }

  std::shared_ptr<FakeProcess> Run(pid_t pid, const std::string& bundle_path,
                                   const std::string& identifier = kCodexId) {
    // The process is returned so that a test can still clear or set its fields before Inspect.
    // Distinct pids also get distinct launch dates: pid 10 gives 1734355210.0.
    return workspace_.AddProcess({.pid = pid,
                                  .bundle_identifier = identifier,
                                  .bundle_path = bundle_path,
                                  .launch_date = 1734355200.0 + pid});
  }

  ApplicationRecord Inspect() {
    return ApplicationInfo("codex-app", codex_.entry(), workspace_);
  }

  // Keeps the record's order, so comparing the result also checks that processes stay in the
  // platform's order.
  static std::vector<pid_t> Pids(const ApplicationRecord& record) {
    std::vector<pid_t> pids;
    for (const ProcessRecord& process : record.processes)
      pids.push_back(process.pid);
    return pids;
  }

  // A record without a bundle gives a readable mismatch here, where dereferencing the empty
  // optional would be undefined.
  static std::string ChosenPath(const ApplicationRecord& record) {
    return record.bundle ? record.bundle->bundle_path : "(none)";
  }

  // Must stay declared before codex_, whose initializer calls dir_.path(): members are initialized
  // in declaration order.
  testing_support::TempDir dir_;
  FakeWorkspace workspace_;
  // The well-known paths lie in the test's folder, empty unless a test fills
  // them.
  const appwarden_test::IsolatedTarget codex_{"codex-app", dir_.path()};
};

TEST_F(ApplicationInfoTest, NothingInstalledGivesTheFiveAlwaysPresentMembers) {
  const appwarden_test::IsolatedTarget target("antigravity-ide", dir_.path());
  const ApplicationRecord record =
      ApplicationInfo("antigravity-ide", target.entry(), workspace_);
  // Without a bundle ToJson starts from an empty object, so the bundle's members are left out, not
  // written as empty values.
  EXPECT_EQ(
      WriteJson(record.ToJson()),
      R"({"target":"antigravity-ide","name":"Antigravity IDE","installed":false,)"
      R"("processes":[],"otherRunningCopies":0})");
}

TEST_F(ApplicationInfoTest, InstalledRecordCopiesTheBundleMembers) {
  workspace_.bundle_for_identifier[kCodexId] = Bundle("Codex.app");
  const Document record = Inspect().ToJson();
  EXPECT_EQ(record["bundlePath"],
            platform::CanonicalPath((dir_ / "Codex.app").string()));
  EXPECT_EQ(record["bundleIdentifier"], kCodexId);
  EXPECT_EQ(record["version"], "");
  EXPECT_EQ(record["build"], "");
  // SHA-256 gives 32 bytes, written as two digits each.
  EXPECT_EQ(record["identity"].get<std::string>().size(), 64u);
  EXPECT_EQ(record["installed"], true);
  // Five members from the bundle record plus the five that are present in either case.
  EXPECT_EQ(record.size(), 10u);
}

TEST_F(ApplicationInfoTest, OneRunningPlaceComesBeforeThePlatformsChoice) {
  workspace_.bundle_for_identifier[kCodexId] = Bundle("Installed.app");
  const std::string running = Bundle("Running.app");
  // Both spellings resolve to one canonical path, so the scan holds a single place and
  // ChooseBundle returns it without asking for the platform's choice.
  Run(10, running);
  Run(11,
      (dir_ / "Running.app/").string());  // the same bundle, spelt otherwise
  const ApplicationRecord record = Inspect();
  EXPECT_EQ(ChosenPath(record), running);
  EXPECT_EQ(Pids(record), (std::vector<pid_t>{10, 11}));
  EXPECT_EQ(record.other_running_copies, 0);
}

TEST_F(ApplicationInfoTest, SeveralRunningPlacesDeferToThePlatformsChoice) {
  const std::string first = Bundle("First.app");
  const std::string second = Bundle("Second.app");
  const std::string third = Bundle("Third.app");
  Run(10, first);
  Run(11, second);
  Run(12, first);
  workspace_.bundle_for_identifier[kCodexId] = second;
  ApplicationRecord record = Inspect();
  EXPECT_EQ(ChosenPath(record), second);
  EXPECT_EQ(Pids(record), (std::vector<pid_t>{11}));
  // Places are counted, not processes: pids 10 and 12 share First.app, so it adds one.
  EXPECT_EQ(record.other_running_copies, 1);

  Run(13, third);
  record = Inspect();
  EXPECT_EQ(ChosenPath(record), second);
  // First.app and Third.app; the chosen Second.app is left out.
  EXPECT_EQ(record.other_running_copies, 2);
}

TEST_F(ApplicationInfoTest,
       RunningCopiesOutsideTheChosenBundleAreCountedNotListed) {
  // The chosen bundle does not run: every running place is another copy.
  Run(10, Bundle("First.app"));
  Run(11, Bundle("Second.app"));
  workspace_.bundle_for_identifier[kCodexId] = Bundle("Installed.app");
  ApplicationRecord record = Inspect();
  EXPECT_EQ(ChosenPath(record),
            platform::CanonicalPath((dir_ / "Installed.app").string()));
  EXPECT_TRUE(record.processes.empty());
  EXPECT_EQ(record.other_running_copies, 2);

  // Once it runs too, it is not counted among the others.
  Run(12, Bundle("Installed.app"));
  record = Inspect();
  EXPECT_EQ(Pids(record), (std::vector<pid_t>{12}));
  // Three places now run, and leaving out the chosen one gives two again.
  EXPECT_EQ(record.other_running_copies, 2);
}

// The well-known paths (here in the test's folder) come after the platform's
// choice and before the places that running copies were launched from.
TEST_F(ApplicationInfoTest, WellKnownPathsComeBetween) {
  // Codex's second well-known place is ChatGPT's path.
  const std::string well_known = Bundle("Applications/ChatGPT.app");
  // Two running places are needed here: a single one would be returned before any well-known path
  // is tried.
  Run(10, Bundle("First.app"));
  Run(11, Bundle("Second.app"));
  EXPECT_EQ(ChosenPath(Inspect()), well_known);
  workspace_.bundle_for_identifier[kCodexId] = Bundle("Chosen.app");
  // The bundle at the well-known path still exists, but the platform's choice is tried first.
  EXPECT_EQ(ChosenPath(Inspect()), workspace_.bundle_for_identifier[kCodexId]);
}

TEST_F(ApplicationInfoTest, RunningCopiesOwnPlacesComeLast) {
  // No platform choice and nothing at the well-known paths: the first running
  // match's own bundle is chosen.
  const std::string first = Bundle("First.app");
  // Second.app is started first on purpose. The map of running bundles is sorted by path and would
  // begin with First.app, so this fails if the choice follows the map instead of the platform's
  // order.
  Run(10, Bundle("Second.app"));
  Run(11, first);
  Run(12, Bundle("Second.app"));
  const ApplicationRecord record = Inspect();
  EXPECT_EQ(ChosenPath(record),
            platform::CanonicalPath((dir_ / "Second.app").string()));
  EXPECT_EQ(Pids(record), (std::vector<pid_t>{10, 12}));
  EXPECT_EQ(record.other_running_copies, 1);
}

TEST_F(ApplicationInfoTest,
       ApplicationsThatFailTheFilterAreNeitherListedNorCounted) {
  const std::string installed = Bundle("Installed.app");
  workspace_.bundle_for_identifier[kCodexId] = installed;
  Run(10, installed);
  Run(11, Bundle("Terminated.app"))->terminated = true;
  Run(12, installed)->bundle_path.reset();
  // The process claims the target's identifier, but the bundle's own Info.plist does not; the next
  // line has it the other way round. Both must match.
  Run(13, Bundle("Chat.app", "com.openai.chat"));  // BundleInfo refuses it
  Run(14, Bundle("Mislabelled.app"), "com.openai.chat");  // not the target's id
  Run(15, (dir_ / "Missing.app").string());               // no bundle there
  Run(16, installed)->bundle_identifier.reset();
  const ApplicationRecord record = Inspect();
  EXPECT_EQ(ChosenPath(record), installed);
  // Pid 16 points at the chosen bundle, so if it slipped through the filter it would show up here
  // and not in the count below.
  EXPECT_EQ(Pids(record), (std::vector<pid_t>{10}));
  EXPECT_EQ(record.other_running_copies, 0);
}

TEST_F(ApplicationInfoTest, AMatchWithoutALaunchDateCountsButIsNotListed) {
  const std::string first = Bundle("First.app");
  // The scan does not look at the launch date, so First.app still counts as a running place; the
  // process drops out later, when ProcessesOfBundle asks for its record.
  Run(10, first)->launch_date.reset();
  Run(11, Bundle("Second.app"));
  workspace_.bundle_for_identifier[kCodexId] = first;
  const ApplicationRecord record = Inspect();
  EXPECT_EQ(ChosenPath(record), first);
  EXPECT_TRUE(record.processes.empty());
  EXPECT_EQ(record.other_running_copies, 1);
}

TEST_F(ApplicationInfoTest, ALinkAndItsTargetAreOneBundle) {
  const std::string real = Bundle("Real.app");
  std::filesystem::create_directory_symlink(real, dir_ / "Link.app");
  workspace_.bundle_for_identifier[kCodexId] = (dir_ / "Link.app").string();
  // The link and the real path end up under one key, so one place runs and neither process counts
  // as another copy.
  Run(10, (dir_ / "Link.app").string());
  Run(11, real);
  const ApplicationRecord record = Inspect();
  EXPECT_EQ(ChosenPath(record), real);
  EXPECT_EQ(Pids(record), (std::vector<pid_t>{10, 11}));
  EXPECT_EQ(record.other_running_copies, 0);
}

TEST_F(ApplicationInfoTest, ABundleOfAnotherIdentifierIsNotInstalled) {
  workspace_.bundle_for_identifier[kCodexId] =
      Bundle("ChatGPT.app", "com.openai.chat");
  // The platform's choice is checked like every other candidate, and here no later place holds a
  // bundle to fall back on.
  EXPECT_FALSE(Inspect().bundle);
}

}  // namespace
}  // namespace appwarden
