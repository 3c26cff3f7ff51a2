/*
 * Checks how an argument list becomes an Invocation and which requests Serve accepts. The first
 * test calls the reader alone, with no platform. GateTest runs an inspection in its constructor,
 * and its tests then hand the "application" object of that reply back as the request of a later
 * command, unchanged or altered. A request that passes ends with exit status 0, a refused one with
 * 3.
 */
#include "dispatch.h"

#include <gtest/gtest.h>

#include "application_info.h"
#include "temp_dir.h"
#include "testing/bundle_builder.h"
#include "testing/fake_workspace.h"
#include "testing/isolated_target.h"

namespace appwarden {
namespace {

using namespace std::string_view_literals;
using namespace std::string_literals;

std::optional<Invocation> Read(
    std::initializer_list<std::string_view> arguments) {
  return ReadCommandLine(std::span(arguments.begin(), arguments.size()));
}

TEST(ReadCommandLineTest, NeedsTwoOrThreeArgumentsAKnownTargetAndCommand) {
  EXPECT_TRUE(Read({"inspect", "codex-app"}));
  EXPECT_TRUE(Read({"quit", "antigravity-ide", "{}"}));
  const std::optional<Invocation> invocation =
      Read({"wait", "claude-app", "x"});
  ASSERT_TRUE(invocation);
  EXPECT_EQ(invocation->target, TargetCatalog("claude-app"));
  EXPECT_EQ(invocation->request_text, "x");
  // Two arguments leave request_text without a value, while a third is kept as it stands: "x"
  // above is not JSON and is still read.
  EXPECT_FALSE(Read({"inspect", "codex-app"})->request_text);

  // The first three rows have a wrong count (0, 1 and 4). The other six have two arguments each,
  // so a failure among them prints just "2".
  for (const auto& arguments : std::vector<std::vector<std::string_view>>{
           {},
           {"inspect"},
           {"inspect", "codex-app", "{}", "extra"},
           {"Inspect", "codex-app"},
           {"inspect", "Codex-app"},
           {"stop", "codex-app"},
           {"inspect", "codex"},
           {"codex-app", "inspect"},
           {"inspect", "codex-app\xff"}}) {
    EXPECT_FALSE(ReadCommandLine(arguments)) << arguments.size();
  }
}

// The request gate, against a real bundle that the fake platform names.
class GateTest : public ::testing::Test {
 protected:
  // The bundle must be registered before Serve runs, so inspection_ is assigned in the body, once
  // the other members exist.
  GateTest() {
    workspace_.bundle_for_identifier["com.openai.codex"] =
        appwarden_test::MakeBundle(dir_ / "Codex.app",
                                   {.identifier = "com.openai.codex"})
            .string();
    inspection_ =
        Serve(Isolated({"inspect", "codex-app", "not json"}), workspace_);
  }

  // The command line read, with the target's well-known paths in the test's
  // folder.
  Invocation Isolated(std::initializer_list<std::string_view> arguments) {
    // The optional is dereferenced unchecked, so `arguments` must be a list that Read accepts.
    Invocation invocation = *Read(arguments);
    invocation.target = &codex_.entry();
    return invocation;
  }

  Reply Quit(const std::string& request) {
    return Serve(Isolated({"quit", "codex-app", request}), workspace_);
  }

  // Declared before codex_, whose initializer takes this folder's path.
  testing_support::TempDir dir_;
  const appwarden_test::IsolatedTarget codex_{"codex-app", dir_.path()};
  appwarden_test::FakeWorkspace workspace_;
  Reply inspection_;
};

TEST_F(GateTest, InspectIgnoresTheThirdArgument) {
  EXPECT_EQ(inspection_.exit_status, 0);
  EXPECT_EQ(inspection_.envelope["application"]["installed"], true);
}

TEST_F(GateTest, TheUnchangedInspectionPasses) {
  const std::string record = WriteJson(inspection_.envelope["application"]);
  const Reply reply = Quit(record);
  EXPECT_EQ(WriteJson(reply.envelope),
            R"({"format":1,"ok":true,"requested":true})");
  EXPECT_EQ(reply.exit_status, 0);
}

TEST_F(GateTest, RefusesWithStatus3) {
  Document other_target = inspection_.envelope["application"];
  other_target["target"] = "chatgpt-app";
  Document numeric_target = inspection_.envelope["application"];
  numeric_target["target"] = 1;
  Document changed_identity = inspection_.envelope["application"];
  // Sixty-four characters, as many as a SHA-256 has in hex.
  changed_identity["identity"] = std::string(64, '0');
  for (const std::string& request :
       {"[]"s, "{}"s, "1"s, "{"s, "{\"target\":\"\xff\"}"s,
        WriteJson(other_target), WriteJson(numeric_target),
        WriteJson(changed_identity)}) {
    const Reply reply = Quit(request);
    EXPECT_EQ(WriteJson(reply.envelope), R"({"format":1,"ok":false})")
        << request;
    EXPECT_EQ(reply.exit_status, 3) << request;
  }
  // Two arguments make a valid command line for "open", yet without a request it is refused like a
  // bad one.
  const Reply no_request = Serve(Isolated({"open", "codex-app"}), workspace_);
  EXPECT_EQ(no_request.exit_status, 3);
}

TEST_F(GateTest, ATargetThatIsNotInstalledIsRefused) {
  const std::string record = WriteJson(inspection_.envelope["application"]);
  // The record was taken while the platform still named the bundle, and the bundle stays on disk;
  // just the platform's answer changes.
  workspace_.bundle_for_identifier.clear();
  EXPECT_EQ(Quit(record).exit_status, 3);
}

}  // namespace
}  // namespace appwarden
