// Running the built appwarden and reading its reply.
#include "appwarden_runner.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace appwarden_test {

// Runs the appwarden program with a chosen home directory and turns its standard output into JSON
// that tests can compare. Envelope checks the form of a reply, and Inspect builds on both to hand
// back the application record, which tests edit and pass to later commands. Failed checks are
// recorded without stopping the test, so callers still get a value to look at.
testing_support::RunResult RunAppwarden(
    const std::vector<std::string>& arguments, const fs::path& home,
    const std::vector<std::string>& environment) {
  std::vector<std::string> argv = {APPWARDEN_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  testing_support::RunOptions options;
  options.environment_overrides = environment;
  options.environment_overrides.push_back("HOME=" + home.string());
  return testing_support::RunProcess(argv, options);
}

nlohmann::json Envelope(const testing_support::RunResult& run) {
  const std::string& out = run.standard_output;
  EXPECT_EQ(run.standard_error, "");
  EXPECT_FALSE(run.timed_out);
  // The last character must be the only newline: "{}" and "{}\n{}\n" are both refused.
  const bool one_line = !out.empty() && out.back() == '\n' &&
                        std::count(out.begin(), out.end(), '\n') == 1;
  EXPECT_TRUE(one_line) << "standard output: " << out;
  if (!one_line) return nlohmann::json(nlohmann::json::value_t::discarded);
  // With exceptions off, text that is not JSON gives a discarded value, for which is_object() is
  // false.
  return nlohmann::json::parse(out, nullptr, false);
}

nlohmann::json Inspect(const std::string& target, const fs::path& home) {
  const testing_support::RunResult run =
      RunAppwarden({"inspect", target}, home);
  EXPECT_EQ(run.exit_status, 0);
  const nlohmann::json envelope = Envelope(run);
  if (!envelope.is_object() || !envelope.contains("application")) {
    ADD_FAILURE() << "no application in " << run.standard_output;
    return nlohmann::json::object();
  }
  EXPECT_EQ(envelope.size(), 3u);
  EXPECT_EQ(envelope["format"], 1);
  EXPECT_EQ(envelope["ok"], true);
  return envelope["application"];
}

fs::path CodexBundle(const fs::path& path, PlistFormat format) {
  // The executable name keeps its default, which MainExecutable relies on.
  return ApplicationBundle(path, {.identifier = "com.openai.codex",
                                  .version = "1.2",
                                  .build = "34",
                                  .format = format});
}

}  // namespace appwarden_test
