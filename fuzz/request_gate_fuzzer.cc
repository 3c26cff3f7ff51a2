// appwarden's request gate and the handlers behind it on arbitrary request
// documents, against a fake workspace whose running applications are a mix of
// the right process and near misses: two processes of the installed bundle (one
// reached through a symbolic link), a copy of the application in another
// bundle, a process of the bundle with another identifier, a terminated one
// and one without a launch date. The bundles themselves are real directories.
// For every input the target checks:
// - the reply is one of the documented envelopes with its exit status: the
//   failure envelope with 2 or 3, or "format" 1, "ok" true and the one payload
//   member of the command with 0 (or, for "open" not opened, 4);
// - the gate lets the document through exactly when it is a JSON object whose
//   "target" is the key and whose "bundlePath", "bundleIdentifier" and
//   "identity" are those of the installed bundle;
// - an application is asked to quit only by "quit", only after the gate, and
//   exactly once for each element of "processes" whose "pid" and "launchedAt"
//   name it, when it runs from the document's bundle with its identifier;
// - "open" asks to open only the document's "bundlePath", after the gate.
//
// Input layout: one byte choosing the command (low two bits: quit, wait, open,
// inspect), whether the target key is another, uninstalled one (bit 2), and
// whether "open" reports an application or an error (bit 3); then the request
// document, in which "@P" stands for the installed bundle's path, "@C" for the
// other copy's and "@I" for the installed bundle's identity digest.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "dispatch.h"
#include "json_writer.h"
#include "testing/fake_workspace.h"

namespace {

namespace fs = std::filesystem;
using appwarden_test::FakeProcess;
using appwarden_test::FakeWorkspace;

constexpr std::string_view kTargetKey = "codex-app";
constexpr std::string_view kUninstalledKey = "chatgpt-app";
constexpr std::string_view kIdentifier = "com.openai.codex";
constexpr std::string_view kCommands[] = {"quit", "wait", "open", "inspect"};

// The bundles on disk, made once for the whole run.
struct Fixture {
  fs::path folder;
  std::string installed;  // canonical path of the installed bundle
  std::string copy;       // canonical path of the other copy
  std::string link;       // a symbolic link to the installed bundle
  std::string identity;   // the installed bundle's identity digest
};
Fixture* fixture = nullptr;

void MakeBundle(const fs::path& path) {
  fs::create_directories(path / "Contents" / "MacOS");
  std::ofstream(path / "Contents" / "MacOS" / "Codex") << "#!/bin/sh\n";
  std::ofstream(path / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
         "version=\"1.0\">\n<dict>\n<key>CFBundleIdentifier</key><string>"
      << kIdentifier
      << "</string>\n<key>CFBundleExecutable</key><string>Codex</string>\n"
         "<key>CFBundleShortVersionString</key><string>1.2</string>\n"
         "</dict>\n</plist>\n";
}

void RemoveFixture() {
  std::error_code ignored;
  if (fixture != nullptr) fs::remove_all(fixture->folder, ignored);
}

// The near misses and the right processes, as listed above.
struct Process {
  FakeProcess fake;
  bool canonical_path_is_installed;  // runs from the installed bundle
};

std::vector<Process> Processes() {
  const auto process = [](pid_t pid, std::string identifier, std::string path,
                          std::optional<double> launch_date,
                          bool terminated = false) {
    FakeProcess fake{.pid = pid,
                     .bundle_identifier = std::move(identifier),
                     .bundle_path = path,
                     .launch_date = launch_date,
                     .terminated = terminated};
    return Process{fake, fs::canonical(path).string() == fixture->installed};
  };
  return {
      process(4242, std::string(kIdentifier), fixture->installed,
              1700000000.123),
      process(4343, std::string(kIdentifier), fixture->link, 1700000100.5),
      process(4444, std::string(kIdentifier), fixture->copy, 1700000200.25),
      process(4545, "com.openai.codex.helper", fixture->installed,
              1700000300.0),
      process(4646, std::string(kIdentifier), fixture->installed, 1700000400.0,
              true),
      process(4747, std::string(kIdentifier), fixture->installed, std::nullopt),
  };
}

std::string Substitute(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@' && i + 1 < text.size()) {
      const char which = text[i + 1];
      const std::string* replacement = which == 'P'   ? &fixture->installed
                                       : which == 'C' ? &fixture->copy
                                       : which == 'I' ? &fixture->identity
                                                      : nullptr;
      if (replacement != nullptr) {
        out += *replacement;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool IsString(const nlohmann::json& document, const char* name,
              std::string_view value) {
  const auto member = document.find(name);
  return member != document.end() && member->is_string() &&
         member->get_ref<const std::string&>() == value;
}

// Whether the gate must let `document` through for target `key`.
bool PassesGate(const nlohmann::json& document, std::string_view key) {
  return key == kTargetKey && document.is_object() &&
         IsString(document, "target", key) &&
         IsString(document, "bundlePath", fixture->installed) &&
         IsString(document, "bundleIdentifier", kIdentifier) &&
         IsString(document, "identity", fixture->identity);
}

// Whether the process element `element` names `process` by pid and launch
// time, and the process runs from the document's bundle with its identifier.
bool Names(const nlohmann::json& element, const nlohmann::json& document,
           const FakeProcess& process, bool runs_from_installed) {
  if (!element.is_object() || process.terminated || !process.launch_date ||
      !runs_from_installed ||
      !IsString(document, "bundleIdentifier", *process.bundle_identifier)) {
    return false;
  }
  const auto pid = element.find("pid");
  const auto launched_at = element.find("launchedAt");
  if (pid == element.end() || !pid->is_number() ||
      launched_at == element.end() || !launched_at->is_number()) {
    return false;
  }
  const double pid_value = std::trunc(pid->get<double>());
  const bool pid_matches =
      pid->is_number_float()
          ? pid_value >= 1 &&
                pid_value <= std::numeric_limits<std::int32_t>::max() &&
                pid_value == process.pid
      : pid->is_number_unsigned()
          ? pid->get<std::uint64_t>() == static_cast<std::uint64_t>(process.pid)
          : pid->get<std::int64_t>() == process.pid;
  const std::int64_t milliseconds = std::llround(*process.launch_date * 1000);
  const bool launch_matches =
      launched_at->is_number_float()
          ? launched_at->get<double>() == static_cast<double>(milliseconds)
      : launched_at->is_number_unsigned()
          ? launched_at->get<std::uint64_t>() ==
                static_cast<std::uint64_t>(milliseconds)
          : launched_at->get<std::int64_t>() == milliseconds;
  return pid_matches && launch_matches;
}

int ExpectedTerminations(const nlohmann::json& document,
                         const Process& process) {
  const auto elements = document.find("processes");
  if (elements == document.end() || !elements->is_array()) return 0;
  int count = 0;
  for (const nlohmann::json& element : *elements) {
    if (Names(element, document, process.fake,
              process.canonical_path_is_installed)) {
      ++count;
    }
  }
  return count;
}

// The reply as the host application reads it: one line, then the checks of
// its members.
void CheckReply(const appwarden::Reply& reply, std::string_view command,
                bool passes_gate, bool open_reports_application) {
  const std::string line = appwarden::WriteJson(reply.envelope);
  FUZZ_CHECK(line.find('\n') == std::string::npos);
  const nlohmann::json envelope = nlohmann::json::parse(line, nullptr, false);
  FUZZ_CHECK(envelope.is_object());
  FUZZ_CHECK(envelope.value("format", nlohmann::json()) == 1);
  const nlohmann::json ok = envelope.value("ok", nlohmann::json());
  FUZZ_CHECK(ok.is_boolean());
  if (!ok.get<bool>()) {
    FUZZ_CHECK(envelope.size() == 2);
    FUZZ_CHECK(reply.exit_status == 3 ||
               (reply.exit_status == 2 && command == "wait"));
    FUZZ_CHECK(passes_gate == (reply.exit_status == 2));
    return;
  }
  FUZZ_CHECK(envelope.size() == 3);
  FUZZ_CHECK(command == "inspect" || passes_gate);
  if (command == "inspect") {
    FUZZ_CHECK(envelope.contains("application") &&
               envelope["application"].is_object());
    FUZZ_CHECK(reply.exit_status == 0);
    return;
  }
  const char* member = command == "quit"   ? "requested"
                       : command == "wait" ? "closed"
                                           : "opened";
  FUZZ_CHECK(envelope.contains(member) && envelope[member].is_boolean());
  const bool value = envelope[member].get<bool>();
  if (command == "open") {
    FUZZ_CHECK(value == open_reports_application);
    FUZZ_CHECK(reply.exit_status == (value ? 0 : 4));
  } else {
    // Every quit request is delivered, and "wait" finds the processes gone
    // after its first pause.
    FUZZ_CHECK(value);
    FUZZ_CHECK(reply.exit_status == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/request_gate_fuzzer.XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  fixture = new Fixture;
  fixture->folder = fs::canonical(folder);
  std::atexit(RemoveFixture);
  MakeBundle(fixture->folder / "Codex.app");
  MakeBundle(fixture->folder / "Copy" / "Codex.app");
  fs::create_directory_symlink(fixture->folder / "Codex.app",
                               fixture->folder / "Link.app");
  fixture->installed = (fixture->folder / "Codex.app").string();
  fixture->copy = (fixture->folder / "Copy" / "Codex.app").string();
  fixture->link = (fixture->folder / "Link.app").string();

  // The identity digest comes from an inspection by the code itself.
  FakeWorkspace workspace;
  workspace.bundle_for_identifier[std::string(kIdentifier)] =
      fixture->installed;
  const std::string_view arguments[] = {"inspect", kTargetKey};
  const std::optional<appwarden::Invocation> invocation =
      appwarden::ReadCommandLine(arguments);
  FUZZ_CHECK(invocation.has_value());
  const appwarden::Reply inspection = appwarden::Serve(*invocation, workspace);
  const auto& record = inspection.envelope["application"];
  FUZZ_CHECK(record["bundlePath"] == fixture->installed);
  fixture->identity = record["identity"].get<std::string>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) return 0;
  const std::string_view command = kCommands[data[0] & 3];
  const std::string_view key = (data[0] & 4) ? kUninstalledKey : kTargetKey;
  const bool open_reports_application = (data[0] & 8) == 0;
  const std::string text = Substitute(
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  FakeWorkspace workspace;
  workspace.bundle_for_identifier[std::string(kIdentifier)] =
      fixture->installed;
  const std::vector<Process> processes = Processes();
  std::vector<std::shared_ptr<FakeProcess>> fakes;
  for (const Process& process : processes)
    fakes.push_back(workspace.AddProcess(process.fake));
  std::vector<std::string> opened_paths;
  workspace.open = [&](const std::string& bundle_path,
                       const appwarden::platform::OpenConfiguration&,
                       appwarden::platform::OpenCompletionHandler completion) {
    opened_paths.push_back(bundle_path);
    if (open_reports_application) {
      completion(appwarden_test::MakeFakeApplication(fakes[0]), std::nullopt);
    } else {
      completion(nullptr, 2);
    }
  };
  // The listed processes go as soon as "wait" pauses.
  workspace.run_until = [&](appwarden::platform::Deadline) {
    for (const auto& fake : fakes) fake->terminated = true;
  };

  const std::string_view arguments[] = {command, key, text};
  const std::optional<appwarden::Invocation> invocation =
      appwarden::ReadCommandLine(arguments);
  FUZZ_CHECK(invocation.has_value());
  const appwarden::Reply reply = appwarden::Serve(*invocation, workspace);

  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  const bool passes_gate =
      !document.is_discarded() && PassesGate(document, key);
  CheckReply(reply, command, passes_gate, open_reports_application);

  for (std::size_t i = 0; i < processes.size(); ++i) {
    const int expected = command == "quit" && passes_gate
                             ? ExpectedTerminations(document, processes[i])
                             : 0;
    FUZZ_CHECK(fakes[i]->terminate_requests == expected);
  }
  if (command == "open" && passes_gate) {
    FUZZ_CHECK(opened_paths.size() == 1 &&
               opened_paths[0] == fixture->installed);
  } else {
    FUZZ_CHECK(opened_paths.empty());
  }
  return 0;
}
