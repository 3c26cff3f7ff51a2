// Runs the built appwarden for end-to-end tests and reads its one-line reply.
#ifndef TESTS_APPWARDEN_APPWARDEN_RUNNER_H_
#define TESTS_APPWARDEN_APPWARDEN_RUNNER_H_

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "application_process.h"
#include "run_process.h"

namespace appwarden_test {

// Runs appwarden with `arguments` and HOME set to `home` (so that
// `home`/Applications is where the platform looks for installed applications),
// plus `environment` entries.
testing_support::RunResult RunAppwarden(
    const std::vector<std::string>& arguments, const fs::path& home,
    const std::vector<std::string>& environment = {});

// The envelope of a run that wrote exactly one line and nothing on standard
// error; fails the test and yields a discarded value otherwise.
nlohmann::json Envelope(const testing_support::RunResult& run);

// The "application" of a successful inspect of `target`.
nlohmann::json Inspect(const std::string& target, const fs::path& home);

// A Codex bundle ("com.openai.codex", version "1.2", build "34") at `path`,
// holding the test application as its main executable.
fs::path CodexBundle(const fs::path& path,
                     PlistFormat format = PlistFormat::kXml);

// The failure envelope, exactly as written.
inline constexpr std::string_view kFailureLine =
    "{\"format\":1,\"ok\":false}\n";

}  // namespace appwarden_test

#endif  // TESTS_APPWARDEN_APPWARDEN_RUNNER_H_
