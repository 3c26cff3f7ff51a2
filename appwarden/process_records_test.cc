/*
 * Tests the rounding of launch moments, the record made from a running application, and the two
 * checks that tie a request to a live process and to an inspected bundle. The fixture makes two
 * bundles with the same identifier and puts one fake process into a fake workspace. The matching
 * tests then alter either the request or that shared process and see whether the match still
 * holds. Requests start as JSON and pass through ParseRequestDocument, so the tables also cover
 * members that are missing or of the wrong type.
 */
#include "process_records.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "testing/bundle_builder.h"
#include "testing/fake_workspace.h"

namespace appwarden {
namespace {

using appwarden_test::FakeProcess;
using appwarden_test::FakeWorkspace;

// Goes through the JSON text, so that a test sees the members as the parser leaves them.
RequestDocument Read(const nlohmann::json& request) {
  return ParseRequestDocument(request.dump()).value();
}

TEST(RoundToMillisecondsTest, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(RoundToMilliseconds(1234.5625),
            1234563);  // x1000 is exactly ...562.5
  // Rounding halves upwards would give -1234562 here, so this row fixes the direction below zero.
  EXPECT_EQ(RoundToMilliseconds(-1234.5625), -1234563);
  EXPECT_EQ(RoundToMilliseconds(1734355200.1234), 1734355200123);
  EXPECT_EQ(RoundToMilliseconds(1e300), std::nullopt);
  // NaN fails both range comparisons and must come back as nothing, not as a number.
  EXPECT_EQ(RoundToMilliseconds(std::numeric_limits<double>::quiet_NaN()),
            std::nullopt);
}

class ProcessRecordsTest : public ::testing::Test {
 protected:
  ProcessRecordsTest() {
    // Made canonical because ProcessInfo makes the live path canonical, and the temporary
    // directory may itself lie behind a symbolic link.
    bundle_ = platform::CanonicalPath(
        appwarden_test::MakeBundle(dir_ / "Codex.app",
                                   {.identifier = "com.openai.codex"})
            .string());
    // Has the same identifier as the first bundle, so only the path can tell the two apart.
    other_copy_ = platform::CanonicalPath(
        appwarden_test::MakeBundle(dir_ / "Other.app",
                                   {.identifier = "com.openai.codex"})
            .string());
    // The pointer is kept so that a test can change the process after it was added. The launch
    // date in seconds becomes 1734355200123 in the records.
    process_ = workspace_.AddProcess({.pid = 123,
                                      .bundle_identifier = "com.openai.codex",
                                      .bundle_path = bundle_,
                                      .launch_date = 1734355200.123});
  }

  // A request naming the bundle, holding `process` as its one record.
  nlohmann::json Request(const nlohmann::json& process) const {
    // json::array spells out a list of one; a plain {process} could be taken for a copy of
    // `process` itself.
    return {{"target", "codex-app"},
            {"bundlePath", bundle_},
            {"bundleIdentifier", "com.openai.codex"},
            {"processes", nlohmann::json::array({process})}};
  }

  // Whether the one record of `request` matches, once the request is read.
  bool Matches(const nlohmann::json& request) {
    const RequestDocument read = Read(request);
    // at(0) throws on an empty list, so the row "not an object" also relies on the parser keeping
    // an entry for such an element.
    return MatchingProcess(read.processes.at(0), read, workspace_) != nullptr;
  }

  testing_support::TempDir dir_;
  std::string bundle_;
  std::string other_copy_;
  FakeWorkspace workspace_;
  std::shared_ptr<FakeProcess> process_;
};

TEST_F(ProcessRecordsTest, ProcessInfoDescribesALiveApplication) {
  auto application = workspace_.RunningApplicationWithProcessIdentifier(123);
  const std::optional<ProcessRecord> record = ProcessInfo(*application);
  ASSERT_TRUE(record);
  // Comparing the written text fixes the order of the members and the launch moment as a whole
  // number. The path goes through WriteJson so that it is escaped alike on both sides.
  EXPECT_EQ(WriteJson(record->ToJson()),
            R"({"pid":123,"launchedAt":1734355200123,"bundlePath":)" +
                WriteJson(bundle_) +
                R"(,"bundleIdentifier":"com.openai.codex"})");
}

TEST_F(ProcessRecordsTest, ProcessInfoRefusesWhatCannotBeDescribed) {
  // These are copies, each short of one thing a record needs, so process_ itself stays as it was.
  FakeProcess terminated = *process_;
  terminated.terminated = true;
  FakeProcess no_bundle = *process_;
  no_bundle.bundle_path.reset();
  FakeProcess no_launch_date = *process_;
  no_launch_date.launch_date.reset();
  for (const FakeProcess& process : {terminated, no_bundle, no_launch_date}) {
    auto application = appwarden_test::MakeFakeApplication(
        std::make_shared<FakeProcess>(process));
    EXPECT_FALSE(ProcessInfo(*application));
  }
  FakeProcess no_identifier = *process_;
  // A missing identifier is no reason to refuse: it is recorded as "". The path is spelt with
  // "/./" and a final slash to show that the record holds the canonical form.
  no_identifier.bundle_identifier.reset();
  no_identifier.bundle_path = (dir_ / "." / "Codex.app").string() + "/";
  auto application = appwarden_test::MakeFakeApplication(
      std::make_shared<FakeProcess>(no_identifier));
  const auto record = ProcessInfo(*application);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bundle_identifier, "");
  EXPECT_EQ(record->bundle_path, bundle_);  // canonical
}

TEST_F(ProcessRecordsTest, MatchingProcessTable) {
  // The pid 4294967419 is 2^32 + 123: cut to 32 bits it would be 123 and match the fake process. A
  // fraction is dropped, so 123.9 names process 123, while a launch moment that is off by 1 ms is
  // already another process.
  const struct {
    const char* description;
    nlohmann::json record;
    bool matches;
  } cases[] = {
      {"the inspected process",
       {{"pid", 123}, {"launchedAt", 1734355200123}},
       true},
      {"pid with a fraction",
       {{"pid", 123.9}, {"launchedAt", 1734355200123}},
       true},
      {"launchedAt as an integral double",
       {{"pid", 123}, {"launchedAt", 1734355200123.0}},
       true},
      {"own bundlePath ignored",
       {{"pid", 123},
        {"launchedAt", 1734355200123},
        {"bundlePath", "/elsewhere"},
        {"bundleIdentifier", "x"}},
       true},
      {"pid 0", {{"pid", 0}, {"launchedAt", 1734355200123}}, false},
      {"negative pid", {{"pid", -123}, {"launchedAt", 1734355200123}}, false},
      {"null pid", {{"pid", nullptr}, {"launchedAt", 1734355200123}}, false},
      {"pid as a string",
       {{"pid", "123"}, {"launchedAt", 1734355200123}},
       false},
      {"pid beyond 32 bits",
       {{"pid", 4294967419LL}, {"launchedAt", 1734355200123}},
       false},
      {"no pid", {{"launchedAt", 1734355200123}}, false},
      {"launched 1 ms later",
       {{"pid", 123}, {"launchedAt", 1734355200124}},
       false},
      {"launched 1 ms earlier",
       {{"pid", 123}, {"launchedAt", 1734355200122}},
       false},
      {"launchedAt as a string",
       {{"pid", 123}, {"launchedAt", "1734355200123"}},
       false},
      {"no launchedAt", {{"pid", 123}}, false},
      {"no such process", {{"pid", 124}, {"launchedAt", 1734355200123}}, false},
      {"not an object", nlohmann::json::array({123, 1734355200123}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Matches(Request(c.record)), c.matches) << c.description;
  }
}

TEST_F(ProcessRecordsTest, MatchingProcessJudgesAgainstTheRequestsBundle) {
  const nlohmann::json record{{"pid", 123}, {"launchedAt", 1734355200123}};
  nlohmann::json other_copy = Request(record);
  other_copy["bundlePath"] = other_copy_;
  EXPECT_FALSE(Matches(other_copy));
  nlohmann::json trailing_slash = Request(record);
  // The request's path is compared as written and not made canonical first, so even a final slash
  // that names the same bundle is refused.
  trailing_slash["bundlePath"] = bundle_ + "/";
  EXPECT_FALSE(Matches(trailing_slash));
  nlohmann::json other_identifier = Request(record);
  other_identifier["bundleIdentifier"] = "com.openai.chat";
  EXPECT_FALSE(Matches(other_identifier));
  nlohmann::json no_identifier = Request(record);
  // A missing identifier does not stand for any identifier.
  no_identifier.erase("bundleIdentifier");
  EXPECT_FALSE(Matches(no_identifier));

  // From here on the request stays right and the process changes.
  process_->bundle_path = other_copy_;
  EXPECT_FALSE(Matches(Request(record)))
      << "the process runs from another copy";
  // The path is put back first, so that only the termination can cause the refusal that follows.
  process_->bundle_path = bundle_;
  process_->terminated = true;
  EXPECT_FALSE(Matches(Request(record))) << "the process has gone";
}

TEST_F(ProcessRecordsTest, SameBundleTable) {
  const std::optional<BundleRecord> fresh =
      BundleRecord{.bundle_path = bundle_,
                   .bundle_identifier = "com.openai.codex",
                   .version = "1",
                   .build = "2",
                   .identity = std::string(64, 'a')};
  // Version and build are left out on purpose: SameBundle does not compare them.
  const nlohmann::json same{{"bundlePath", bundle_},
                            {"bundleIdentifier", "com.openai.codex"},
                            {"identity", std::string(64, 'a')}};
  // Shows that the unchanged request matches, so each refusal below is due to its one change.
  EXPECT_TRUE(SameBundle(Read(same), fresh));

  // Paths and identity are compared byte for byte, so another letter case is refused even where
  // the file system would find the same bundle.
  const struct {
    const char* description;
    const char* member;
    nlohmann::json value;  // null removes the member
  } changes[] = {
      {"no identity", "identity", nullptr},
      {"identity as a number", "identity", 5},
      {"identity in upper case", "identity", std::string(64, 'A')},
      {"bundlePath with a trailing /", "bundlePath", bundle_ + "/"},
      {"bundlePath in another case", "bundlePath",
       bundle_.substr(0, bundle_.size() - 4) + ".APP"},
      {"no bundlePath", "bundlePath", nullptr},
      {"no bundleIdentifier", "bundleIdentifier", nullptr},
      {"another bundleIdentifier", "bundleIdentifier", "com.openai.chat"},
  };
  for (const auto& change : changes) {
    // A new copy for each row keeps the changes from adding up.
    nlohmann::json request = same;
    if (change.value.is_null()) {
      request.erase(change.member);
    } else {
      request[change.member] = change.value;
    }
    EXPECT_FALSE(SameBundle(Read(request), fresh)) << change.description;
  }
  EXPECT_FALSE(SameBundle(Read(same), std::nullopt)) << "nothing installed";
}

}  // namespace
}  // namespace appwarden
